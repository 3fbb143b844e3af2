// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// Podcasting 2.0 JSON chapters 1.2, as podcast apps read them from <podcast:chapters>: every
// chapter on the timeline, a disabled one silent ("toc": false) rather than dropped.
class JVPodcastChaptersExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("Podcasting 2.0 Chapters"); }
    int menuSection() const override { return 1; }
    QString commandLineWord() const override { return QStringLiteral("json-chapters"); }
    QString fileExtension() const override { return QStringLiteral("json"); }
    QByteArray fileData(const Content &content) const override;

protected:
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVPodcastChaptersExporter>(*this);
    }
};
