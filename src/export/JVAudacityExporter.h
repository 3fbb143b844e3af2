// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// An Audacity label track: one point label per enabled chapter, tab-separated.
class JVAudacityExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("Audacity Labels"); }
    // The list of formats is sorted by this number before the name, so 1 places the format behind
    // those that keep the default 0.
    int menuSection() const override { return 1; }
    QString commandLineWord() const override { return QStringLiteral("audacity"); }
    QString fileExtension() const override { return QStringLiteral("txt"); }
    QByteArray fileData(const Content &content) const override;

protected:
    // Copies the object as its concrete type, and the caller owns the copy.
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVAudacityExporter>(*this);
    }
};
