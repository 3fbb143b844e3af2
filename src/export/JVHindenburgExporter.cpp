// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVHindenburgExporter.h"

#include "core/TextFile.h"
#include "document/JVChapterDocument.h"
#include "export/JVExportFormatting.h"
#include "export/JVExportPanels.h"
#include "export/JVXmlEscaping.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <charconv>
#include <limits>

namespace {

// A session file is XML text; one far larger is no session, and is not read whole.
constexpr qint64 kLargestSession = qint64(256) * 1024 * 1024;

const QLatin1String markersName("Markers");
const QLatin1String sessionName("Session");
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

// A tag of the session's markup: where it stands in the text and how long it is.
struct Tag
{
    qsizetype start;
    qsizetype length;
};

// Past the '>' that closes the declaration at `from` ("<!DOCTYPE ..."), over quoted literals
// and an internal subset with its comments; -1 when it never closes.
qsizetype pastDeclaration(QStringView text, qsizetype from)
{
    const qsizetype size = text.size();
    int depth = 0;
    QChar quote;
    for (qsizetype i = from + 2; i < size; ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (text.mid(i).startsWith(u"<!--")) {
            const qsizetype end = text.indexOf(u"-->", i + 4);
            if (end < 0)
                return -1;
            i = end + 2;
        } else if (c == u'[') {
            ++depth;
        } else if (c == u']') {
            --depth;
        } else if (c == u'>' && depth <= 0) {
            return i + 1;
        }
    }
    return -1;
}

// The session's tags in text order. What stands in comments, CDATA sections, processing
// instructions and the document type is text, however much it looks like a tag, and a '>'
// inside a quoted attribute value does not end its tag: the merge must only ever act on real
// tags, or a title holding "--" lands in a comment, "]]>" in a CDATA section.
QList<Tag> markupTags(QStringView text)
{
    QList<Tag> tags;
    const qsizetype size = text.size();
    qsizetype i = 0;
    const auto skipPast = [&](QStringView end, qsizetype from) {
        const qsizetype found = text.indexOf(end, from);
        i = found < 0 ? size : found + end.size();
    };
    while ((i = text.indexOf(u'<', i)) >= 0) {
        const QStringView rest = text.mid(i);
        if (rest.startsWith(u"<!--")) {
            skipPast(u"-->", i + 4);
        } else if (rest.startsWith(u"<![CDATA[")) {
            skipPast(u"]]>", i + 9);
        } else if (rest.startsWith(u"<?")) {
            skipPast(u"?>", i + 2);
        } else if (rest.startsWith(u"<!")) {
            i = pastDeclaration(text, i);
            if (i < 0)
                break;
        } else {
            QChar quote;
            qsizetype end = i + 1;
            for (; end < size; ++end) {
                const QChar c = text[end];
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'>') {
                    break;
                }
            }
            if (end == size)
                break;
            tags.append({i, end + 1 - i});
            i = end + 1;
        }
    }
    return tags;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// "<Markers ...>" or "<Markers/>", an element named exactly so.
bool opensElement(QStringView tag, QLatin1String name)
{
    if (!tag.startsWith(u'<') || !tag.mid(1).startsWith(name))
        return false;
    const QChar next = tag.at(1 + name.size());
    return next == u'>' || next == u'/' || isBlank(next);
}

// "</Markers>", also with blanks before the '>'.
bool closesElement(QStringView tag, QLatin1String name)
{
    if (!tag.startsWith(u"</") || !tag.mid(2).startsWith(name))
        return false;
    for (const QChar c : tag.mid(2 + name.size()).chopped(1)) {
        if (!isBlank(c))
            return false;
    }
    return tag.endsWith(u'>');
}

// Empty when the UTF-8 bytes as they would be written are well-formed XML; otherwise where
// and why not, for a person to find it.
QString xmlProblem(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return QString();
    QString why = reader.errorString();
    if (why.endsWith(u'.'))
        why.chop(1);
    return QStringLiteral("line %1, column %2: %3")
        .arg(reader.lineNumber())
        .arg(reader.columnNumber())
        .arg(why);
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
    panels.beginOpenPanel(QStringLiteral("Export %1").arg(name()),
                          QStringLiteral("nhsx"),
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
    QString reason;
    // A device or a pipe is no session to merge into, and reading one may never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        panels.showAlert(QStringLiteral("The session could not be read."),
                         QStringLiteral("\u201C%1\u201D is not a regular file.")
                             .arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (!TextFile::readAll(path, &bytes, &reason, {kLargestSession, true})) {
        panels.showAlert(QStringLiteral("The session could not be read."),
                         QStringLiteral("\u201C%1\u201D could not be read: %2")
                             .arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    const std::optional<QString> session = decodeSession(bytes);
    if (!session)
        return notASession();

    const JVChapterManager::ChapterList chapters =
        document ? document->chapterManager().allChapters() : JVChapterManager::ChapterList();
    const MergeResult merged = mergeChaptersIntoSession(*session, chapters);
    const QString shown = QDir::toNativeSeparators(path);
    // A merge refused leaves the session as it was, and says so.
    const auto leftUnchanged = [&panels](const QString &message, const QString &why) {
        panels.showAlert(message, why + QStringLiteral(" The file was left unchanged."));
    };
    const QString listNotMerged = QStringLiteral("The session's marker list could not be merged.");
    switch (merged.outcome) {
    case MergeResult::Outcome::NoSessionTag:
        return notASession();
    case MergeResult::Outcome::UnclosedMarkerList:
        leftUnchanged(listNotMerged,
                      QStringLiteral("The marker list in \u201C%1\u201D is not closed by "
                                     "</Markers>.")
                          .arg(shown));
        return;
    case MergeResult::Outcome::IdsUsedUp:
        leftUnchanged(listNotMerged,
                      QStringLiteral("The markers in \u201C%1\u201D already use the largest Id a "
                                     "marker can have.")
                          .arg(shown));
        return;
    case MergeResult::Outcome::NotWellFormed:
        leftUnchanged(QStringLiteral("The session could not be merged."),
                      QStringLiteral("\u201C%1\u201D %2.").arg(shown, merged.problem));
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
    // Tags can only be told from text in a well-formed session.
    const QString problemBefore = xmlProblem(session.toUtf8());
    if (!problemBefore.isEmpty()) {
        result.outcome = MergeResult::Outcome::NotWellFormed;
        result.problem = QStringLiteral("is not well-formed XML (%1)").arg(problemBefore);
        return result;
    }

    const QList<Tag> tags = markupTags(session);
    const auto tagText = [&session](const Tag &tag) {
        return QStringView(session).mid(tag.start, tag.length);
    };
    const auto firstTag = [&](qsizetype from, const auto &matches) -> const Tag * {
        for (const Tag &tag : tags) {
            if (tag.start >= from && matches(tagText(tag)))
                return &tag;
        }
        return nullptr;
    };
    const auto isMarkersStart = [](QStringView tag) {
        return opensElement(tag, markersName);
    };
    const auto isMarkersEnd = [](QStringView tag) {
        return closesElement(tag, markersName);
    };
    const auto isSessionEnd = [](QStringView tag) {
        return closesElement(tag, sessionName);
    };
    const auto isMarkersEmpty = [](QStringView tag) {
        return tag == markersEmpty;
    };

    if (!firstTag(0, isSessionEnd)) {
        result.outcome = MergeResult::Outcome::NoSessionTag;
        return result;
    }

    // An empty "<Markers/>" counts as no section: a new one goes before "</Session>".
    const Tag *const sectionStart = firstTag(0, isMarkersStart);
    const bool newSection = !sectionStart || firstTag(0, isMarkersEmpty);
    std::int32_t id = 0;
    if (!newSection) {
        const Tag *const sectionEnd = firstTag(sectionStart->start, isMarkersEnd);
        // Without a closing tag there is no safe place for the new markers.
        if (!sectionEnd) {
            result.outcome = MergeResult::Outcome::UnclosedMarkerList;
            return result;
        }
        id = highestMarkerId(
            QStringView(session).mid(sectionStart->start, sectionEnd->start - sectionStart->start));
    }

    const auto enabled = JVExportFormatting::enabledChapters(chapters);
    // Negative Ids, wrapped past the largest 32-bit number, are no Ids to write into another
    // program's session.
    if (static_cast<std::int64_t>(id) + static_cast<std::int64_t>(enabled.size()) >
        std::numeric_limits<std::int32_t>::max()) {
        result.outcome = MergeResult::Outcome::IdsUsedUp;
        return result;
    }
    QString block;
    if (newSection)
        block += markersOpen + QLatin1Char('\n');
    for (const auto &chapter : enabled)
        block += markerLine(*chapter, ++id);
    block += markersClose + QLatin1Char('\n');
    if (newSection)
        block += sessionClose;

    // Tag by tag; everything between them passes as it was.
    QString text;
    text.reserve(session.size() + block.size() + 16);
    qsizetype copied = 0;
    for (const Tag &tag : tags) {
        const QStringView original = tagText(tag);
        text += QStringView(session).mid(copied, tag.start - copied);
        copied = tag.start + tag.length;
        if (original == markersOpen)
            text += markersOpen + QLatin1Char('\n');
        else if (!newSection && isMarkersEnd(original))
            text += block;
        else if (newSection && isMarkersEmpty(original))
            continue;
        else if (newSection && isSessionEnd(original))
            text += block;
        else
            text += original;
    }
    text += QStringView(session).mid(copied);

    // The last word before anything is written: a session that no reader could open is
    // worse than one without the new markers.
    const QString problem = xmlProblem(text.toUtf8());
    if (!problem.isEmpty()) {
        result.outcome = MergeResult::Outcome::NotWellFormed;
        result.problem =
            QStringLiteral("would not be well-formed XML with the markers (%1)").arg(problem);
        return result;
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
    // The attribute values are between double quotes: an apostrophe can stay as it is.
    const auto escaped = [](const QString &text) {
        return JVXmlEscaping::xmlEncodeString(text, JVXmlEscaping::Apostrophe::AsIs);
    };
    return QLatin1String("<Marker Id=\"") + QString::number(id) + QLatin1String("\" Name=\"") +
           escaped(chapter.title()) + QLatin1String("\" Time=\"") +
           markerTime(chapter.timeStamp()) +
           QLatin1String("\" Type=\"Chapter\" Title=\"\" URL=\"") + escaped(chapter.link()) +
           QLatin1String("\"/>\n");
}
