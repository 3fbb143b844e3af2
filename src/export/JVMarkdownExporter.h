// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVSavePanelExporter.h"

// A Markdown bullet list, links as Markdown links, times on request.
class JVMarkdownExporter : public JVSavePanelExporter
{
public:
    QString name() const override { return QStringLiteral("Markdown"); }
    QString commandLineWord() const override { return QStringLiteral("markdown"); }
    QString commandLineOption() const override { return QStringLiteral("--timestamps"); }
    QString fileExtension() const override { return QStringLiteral("mdown"); }
    QString optionTitle() const override
    {
        return QStringLiteral("Include timestamps in markdown");
    }
    QByteArray fileData(const Content &content) const override;

    // Always hh:mm:ss; whole seconds of the absolute time.
    static QString timeStringForChapter(const JVChapter &chapter);

protected:
    std::unique_ptr<JVSavePanelExporter> clone() const override
    {
        return std::make_unique<JVMarkdownExporter>(*this);
    }
};
