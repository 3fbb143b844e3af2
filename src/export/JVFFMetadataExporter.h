// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// An FFmpeg metadata file, for ffmpeg -i audio -i this -map_chapters 1: every chapter with its
// time base and end, since FFmpeg 5.1 reads nanoseconds without one and fails without an end.
class JVFFMetadataExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("FFmpeg Metadata"); }
    int menuSection() const override { return 1; }
    QString commandLineWord() const override { return QStringLiteral("ffmetadata"); }
    QString fileExtension() const override { return QStringLiteral("txt"); }
    QByteArray fileData(const Content &content) const override;

protected:
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVFFMetadataExporter>(*this);
    }
};
