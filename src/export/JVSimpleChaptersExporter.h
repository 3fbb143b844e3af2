// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// Podlove Simple Chapters 1.2: one element per enabled chapter, the link when present.
class JVSimpleChaptersExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("Podlove Simple Chapters"); }
    QString commandLineWord() const override { return QStringLiteral("psc"); }
    QString fileExtension() const override { return QStringLiteral("psc"); }
    QByteArray fileData(const Content &content) const override;

protected:
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVSimpleChaptersExporter>(*this);
    }
};
