// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVFFMetadataExporter.h"

#include "export/JVExportFormatting.h"

namespace {

// FFmpeg takes "=", ";", "#", "\" and line breaks literally after a backslash; a NUL would
// end its line, so it is left out.
QString metadataValue(const QString &value)
{
    QString text;
    for (const QChar c : value) {
        if (c == u'=' || c == u';' || c == u'#' || c == u'\\' || c == u'\n' || c == u'\r')
            text += QLatin1Char('\\');
        if (!c.isNull())
            text += c;
    }
    return text;
}

} // namespace

QByteArray JVFFMetadataExporter::fileData(const Content &content) const
{
    QString text = QStringLiteral(";FFMETADATA1\n");
    if (!content.documentName.isEmpty())
        text += QLatin1String("title=") + metadataValue(content.documentName) + QLatin1Char('\n');
    for (const auto &timed :
         JVExportFormatting::timedChapters(content.chapters, content.duration)) {
        text += QLatin1String("[CHAPTER]\nTIMEBASE=1/1000\nSTART=") +
                QString::number(timed.startMs) + QLatin1String("\nEND=") +
                QString::number(timed.endMs) + QLatin1String("\ntitle=") +
                metadataValue(timed.chapter->title()) + QLatin1Char('\n');
    }
    return text.toUtf8();
}
