#include "export/JVHindenburgExporter.h"

#include "document/JVChapterDocument.h"
#include "export/JVExportFormatting.h"
#include "export/JVExportPanels.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QStringDecoder>

#include <charconv>
#include <limits>

namespace {

const QString markersStart = QStringLiteral("<Markers");
const QString markersOpen = QStringLiteral("<Markers>");
const QString markersEmpty = QStringLiteral("<Markers/>");
const QString markersClose = QStringLiteral("</Markers>");
const QString sessionClose = QStringLiteral("</Session>");

// Leading blanks, an optional sign, digits; 0 without digits; held at the 32-bit limits.
std::int32_t leadingIntValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::int64_t magnitude = 0;
    const std::int64_t limit = negative ? std::int64_t(1) << 31 : (std::int64_t(1) << 31) - 1;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        magnitude = std::min(limit, magnitude * 10 + (text[i].unicode() - u'0'));
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// "%1.3f" of the time stamp in single precision, rounded as printf rounds, in any locale.
QString markerTime(double timeStamp)
{
    char buffer[64];
    const double value = JVExportFormatting::toFloat(timeStamp);
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace

void JVHindenburgExporter::exportChapters(std::shared_ptr<JVChapterDocument> document,
                                          JVExportPanels &panels)
{
    JVExportPanels *const panelsPointer = &panels;
    panels.beginOpenPanel(QStringLiteral("nhsx"),
                          [document, panelsPointer](const JVExportPanels::OpenPanelResult &result) {
                              if (!result.ok)
                                  return;
                              mergeChaptersIntoFile(document.get(), result.path, *panelsPointer);
                          });
}

void JVHindenburgExporter::mergeChaptersIntoFile(JVChapterDocument *document,
                                                 const QString &path,
                                                 JVExportPanels &panels)
{
    const auto notASession = [&panels] {
        panels.showAlert(QStringLiteral("HALP!"),
                         QStringLiteral("I couldn't find the Sessions tag. Please provide a well "
                                        "formatted Hindenburg File!"));
    };
    QByteArray bytes;
    if (!TextFile::readAll(path, &bytes, nullptr))
        return notASession();
    const std::optional<QString> session = decodeSession(bytes);
    if (!session)
        return notASession();

    const JVChapterManager::ChapterList chapters =
        document ? document->chapterManager().allChapters() : JVChapterManager::ChapterList();
    const MergeResult merged = mergeChaptersIntoSession(*session, chapters);
    switch (merged.outcome) {
    case MergeResult::Outcome::NoSessionTag:
        return notASession();
    case MergeResult::Outcome::UnclosedMarkerList:
        panels.showAlert(QStringLiteral("The session's marker list could not be merged."),
                         QStringLiteral("The marker list in \u201C%1\u201D is not closed by "
                                        "</Markers>. The file was left unchanged.")
                             .arg(QDir::toNativeSeparators(path)));
        return;
    case MergeResult::Outcome::Merged:
        writeFileReportingFailure(path, merged.text.toUtf8(), panels);
        return;
    }
}

JVHindenburgExporter::MergeResult
JVHindenburgExporter::mergeChaptersIntoSession(const QString &session,
                                               const JVChapterManager::ChapterList &chapters)
{
    MergeResult result;
    if (!session.contains(sessionClose)) {
        result.outcome = MergeResult::Outcome::NoSessionTag;
        return result;
    }

    // An empty "<Markers/>" counts as no section: a new one goes before "</Session>".
    const bool newSection = !session.contains(markersStart) || session.contains(markersEmpty);
    std::int32_t id = 0;
    if (!newSection) {
        const qsizetype start = session.indexOf(markersStart);
        const qsizetype end = session.indexOf(markersClose, start);
        // Without a closing tag there is no safe place for the new markers.
        if (end < 0) {
            result.outcome = MergeResult::Outcome::UnclosedMarkerList;
            return result;
        }
        id = highestMarkerId(QStringView(session).mid(start, end - start));
    }

    QString block;
    if (newSection)
        block += markersOpen + QLatin1Char('\n');
    for (const auto &chapter : JVExportFormatting::enabledChapters(chapters)) {
        // Wraps like the 32-bit counter it is rather than overflowing.
        id = static_cast<std::int32_t>(static_cast<std::uint32_t>(id) + 1u);
        block += markerLine(*chapter, id);
    }
    block += markersClose + QLatin1Char('\n');
    if (newSection)
        block += sessionClose;

    QString text = session;
    text.replace(markersOpen, markersOpen + QLatin1Char('\n'));
    if (newSection) {
        text.remove(markersEmpty);
        text.replace(sessionClose, block);
    } else {
        text.replace(markersClose, block);
    }
    result.text = text;
    return result;
}

std::optional<QString> JVHindenburgExporter::decodeSession(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString JVHindenburgExporter::urlEncodeString(const QString &text)
{
    QString encoded;
    encoded.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            encoded += QLatin1String("&amp;");
            break;
        case u'"':
            encoded += QLatin1String("&quot;");
            break;
        case u'<':
            encoded += QLatin1String("&lt;");
            break;
        case u'>':
            encoded += QLatin1String("&gt;");
            break;
        default:
            encoded += c;
        }
    }
    return encoded;
}

std::int32_t JVHindenburgExporter::highestMarkerId(QStringView sectionText)
{
    // Every `Id="` in the section counts, whatever element it belongs to. The value runs to
    // the next `" `; the search for the next `Id="` continues from there.
    static const QString idStart = QStringLiteral("Id=\"");
    static const QString valueEnd = QStringLiteral("\" ");
    std::int32_t highest = 0;
    qsizetype position = 0;
    const qsizetype size = sectionText.size();
    while (position < size) {
        const qsizetype found = sectionText.indexOf(idStart, position);
        if (found < 0)
            break;
        position = found + idStart.size();
        while (position < size && sectionText[position].isSpace())
            ++position;
        qsizetype stop = sectionText.indexOf(valueEnd, position);
        if (stop < 0)
            stop = size;
        if (stop == position)
            break;
        highest = std::max(highest, leadingIntValue(sectionText.mid(position, stop - position)));
        position = stop;
    }
    return highest;
}

QString JVHindenburgExporter::markerLine(const JVChapter &chapter, std::int32_t id)
{
    return QLatin1String("<Marker Id=\"") + QString::number(id) + QLatin1String("\" Name=\"") +
           urlEncodeString(chapter.title()) + QLatin1String("\" Time=\"") +
           markerTime(chapter.timeStamp()) +
           QLatin1String("\" Type=\"Chapter\" Title=\"\" URL=\"") +
           urlEncodeString(chapter.link()) + QLatin1String("\"/>\n");
}
