// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// The chapter list of a video description, opened in a text editor to copy from.
class JVYouTubeExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("YouTube"); }
    QString commandLineWord() const override { return QStringLiteral("youtube"); }
    QString fileExtension() const override { return QStringLiteral("txt"); }
    QByteArray fileData(const Content &content) const override;
    // YouTube's rules for chapters in a description.
    QStringList problemsIn(const Content &content) const override;

    // mm:ss below an hour, else hh:mm:ss; whole seconds of the absolute time.
    static QString timeStringForChapter(const JVChapter &chapter);

protected:
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVYouTubeExporter>(*this);
    }
    void didWriteFile(const QString &path, JVExportPanels &panels) const override;
};
