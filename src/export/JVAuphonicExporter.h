// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// A plain-text chapter list with millisecond times, as Auphonic reads it.
class JVAuphonicExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("Auphonic"); }
    QString commandLineWord() const override { return QStringLiteral("auphonic"); }
    QString fileExtension() const override { return QStringLiteral("txt"); }
    QByteArray fileData(const Content &content) const override;

protected:
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVAuphonicExporter>(*this);
    }
};
