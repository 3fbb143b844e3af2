// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVWebVTTExporter.h"

#include "export/JVExportFormatting.h"

#include <algorithm>

namespace {

// Cue text is HTML-like: "&" and "<" start markup, and escaping ">" as well keeps "-->" out.
QString cueText(const QString &title)
{
    QString text;
    for (const QChar c : JVExportFormatting::singleLine(title)) {
        if (c == u'&')
            text += QLatin1String("&amp;");
        else if (c == u'<')
            text += QLatin1String("&lt;");
        else if (c == u'>')
            text += QLatin1String("&gt;");
        else
            text += c;
    }
    return text;
}

} // namespace

QByteArray JVWebVTTExporter::fileData(const Content &content) const
{
    QString text = QStringLiteral("WEBVTT\n");
    qint64 number = 1;
    for (const auto &timed :
         JVExportFormatting::timedChapters(content.chapters, content.duration)) {
        // A cue must end after it starts; chapters at the same moment nest in one another.
        const std::uint64_t end = std::max(timed.endMs, timed.startMs + 1);
        text += QLatin1Char('\n') + QString::number(number++) + QLatin1Char('\n') +
                JVExportFormatting::clockText(timed.startMs) + QLatin1String(" --> ") +
                JVExportFormatting::clockText(end) + QLatin1Char('\n') +
                cueText(timed.chapter->title()) + QLatin1Char('\n');
    }
    return text.toUtf8();
}
