// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// A compact JSON array: chapter number, start time in seconds and the title tagged "und".
class JVJSONExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("JSON"); }
    QString commandLineWord() const override { return QStringLiteral("json"); }
    QString fileExtension() const override { return QStringLiteral("json"); }
    QByteArray fileData(const Content &content) const override;

protected:
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVJSONExporter>(*this);
    }
};
