// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// A cue sheet for the recording beside it with the same name: one track per enabled chapter,
// times in CD frames of 1/75 s.
class JVCueSheetExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("Cue Sheet"); }
    int menuSection() const override { return 1; }
    QString commandLineWord() const override { return QStringLiteral("cue"); }
    QString fileExtension() const override { return QStringLiteral("cue"); }
    QByteArray fileData(const Content &content) const override;
    // More tracks than a cue sheet numbers: written on the host's word, as YouTube's are.
    QStringList problemsIn(const Content &content) const override;

protected:
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVCueSheetExporter>(*this);
    }
};
