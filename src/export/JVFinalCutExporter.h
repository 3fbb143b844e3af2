// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// An fcpxml 1.3 project: one clip as long as the recording with a marker per chapter.
class JVFinalCutExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("Final Cut Pro X"); }
    QString commandLineWord() const override { return QStringLiteral("fcpxml"); }
    QString commandLineOption() const override { return QStringLiteral("--all-markers"); }
    QString fileExtension() const override { return QStringLiteral("fcpxml"); }
    QString optionTitle() const override
    {
        return QStringLiteral("Export all chapters as <marker> elements");
    }
    QByteArray fileData(const Content &content) const override;

protected:
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVFinalCutExporter>(*this);
    }
};
