// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// WebVTT chapter cues for a web player's <track kind="chapters">, each lasting until the next.
class JVWebVTTExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("WebVTT Chapters"); }
    int menuSection() const override { return 1; }
    QString commandLineWord() const override { return QStringLiteral("webvtt"); }
    QString fileExtension() const override { return QStringLiteral("vtt"); }
    QByteArray fileData(const Content &content) const override;

protected:
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVWebVTTExporter>(*this);
    }
};
