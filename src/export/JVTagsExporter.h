// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// All titles on one line, each followed by a comma and a blank, to paste as tags.
class JVTagsExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("Titles as Tags"); }
    QString commandLineWord() const override { return QStringLiteral("tags"); }
    QString fileExtension() const override { return QStringLiteral("txt"); }
    QByteArray fileData(const Content &content) const override;

protected:
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVTagsExporter>(*this);
    }
};
