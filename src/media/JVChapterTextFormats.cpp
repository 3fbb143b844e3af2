// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/JVChapterTextFormats.h"

#include "core/TextFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace {

using Marks = std::optional<QList<JVChapterMark>>;

// Elements are matched by this URI, not by their prefix, so a file may bind the namespace to a
// prefix other than psc.
const QString kPodloveNamespace = QStringLiteral("http://podlove.org/simple-chapters");
// Some thirty years: anything later is a damaged number, not a place in a recording.
constexpr double kLatestSeconds = 1.0e9;
// The same limit for the parsers that compute in whole milliseconds and so bypass secondsToMs:
// 1,000,000,000,000. That is past 32 bits, so the cast has to come before the multiplication.
constexpr std::int64_t kLatestMs = static_cast<std::int64_t>(kLatestSeconds) * 1000;

// Gives back the empty optional, so a parser can report and leave in one return statement. The
// caller may pass a null errorMessage when it wants no text.
Marks failure(QString *errorMessage, const QString &message)
{
    if (errorMessage)
        *errorMessage = message;
    return std::nullopt;
}

// The way out of each parser once its input has been read without error. An empty list turns into
// a failure here, so a successful result holds at least one mark, and the marks are in time order
// even if the file's were not.
Marks finished(QList<JVChapterMark> marks, QString *errorMessage)
{
    if (marks.isEmpty())
        return failure(errorMessage, QStringLiteral("The file holds no chapters."));
    JVChapterMark::sortByStart(marks);
    return marks;
}

std::optional<std::int64_t> secondsToMs(double seconds)
{
    // Written as a negated comparison because NaN compares false with everything and would slip
    // through "seconds < 0". The upper limit also turns away infinity and keeps llround within its
    // range. 12.3456 becomes 12346.
    if (!(seconds >= 0.0) || seconds > kLatestSeconds)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

// Lines without their ends (LF, CRLF or CR), the text decoded from UTF-8.
QStringList textLines(const QString &text)
{
    QString unified = text;
    // CR LF has to go before the lone CR: the other way round it would turn into two line ends,
    // and the line numbers in the messages would run ahead. The list has at least one entry, since
    // splitting an empty text gives one empty line; parseWebVtt relies on that for lines.first().
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    unified.replace(u'\r', u'\n');
    return unified.split(u'\n');
}

Marks notUtf8(QString *errorMessage)
{
    return failure(errorMessage, QStringLiteral("The file is not UTF-8 text."));
}

QString quoted(const QString &text)
{
    // Damaged input can be one very long line; the message shows its first 60 characters and an
    // ellipsis.
    constexpr qsizetype kShown = 60;
    return u'\u201c' + (text.size() > kShown ? text.left(kShown) + u'\u2026' : text) + u'\u201d';
}

// Whole numbers of up to nine digits: a clock field, never an overflow.
std::optional<std::int64_t> digits(QStringView text)
{
    // An empty field is refused, so "1::2" is no time. With nine digits at most, the three fields
    // that nptMs combines stay far inside 64 bits even as milliseconds.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    std::int64_t value = 0;
    for (const QChar c : text) {
        // Compared with the ASCII digits on purpose: QChar::isDigit also accepts digits of other
        // scripts, for which subtracting '0' gives nonsense.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// A fraction of a second as milliseconds: ".4" is 400, digits past the third are dropped.
std::optional<std::int64_t> fractionMs(QStringView text)
{
    // A point with nothing after it is an error, so nptMs refuses "12.".
    if (text.isEmpty())
        return std::nullopt;
    std::int64_t ms = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Digits past the third are still checked although they do not count: "1239" gives 123,
        // but "123x" is refused.
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        if (i < 3)
            ms = ms * 10 + (text[i].unicode() - u'0');
    }
    // Short fractions are filled up to three places: "05" leaves the loop as 5 and one more step
    // makes it 50.
    for (qsizetype i = text.size(); i < 3; ++i)
        ms *= 10;
    return ms;
}

// Normal Play Time as Podlove uses it: [[HH:]MM:]SS[.fraction].
std::optional<std::int64_t> nptMs(const QString &text)
{
    QStringView clock = QStringView(text).trimmed();
    std::int64_t fraction = 0;
    // Splits at the first point. A second one ends up in the fraction, where fractionMs refuses
    // it.
    if (const qsizetype dot = clock.indexOf(u'.'); dot >= 0) {
        const auto ms = fractionMs(clock.mid(dot + 1));
        if (!ms)
            return std::nullopt;
        fraction = *ms;
        clock = clock.left(dot);
    }
    // A missing or empty attribute still gives one empty part, which digits refuses, so it does
    // not turn into time zero.
    const QList<QStringView> parts = clock.split(u':');
    if (parts.size() > 3)
        return std::nullopt;
    std::int64_t seconds = 0;
    for (const QStringView part : parts) {
        const auto value = digits(part);
        if (!value)
            return std::nullopt;
        // Each further field lifts what came before by a factor of sixty, so one loop serves one,
        // two or three fields: "01:02:03" goes 1, 62, 3723. The fields are not held below 60:
        // "90:00" is 5400 seconds.
        seconds = seconds * 60 + *value;
    }
    return seconds * 1000 + fraction;
}

// &amp;, &lt;, &gt;, &quot;, &apos;, &nbsp;, the direction marks and numeric references.
QString decodeCharacterReferences(const QString &text)
{
    static const QList<std::pair<QString, QString>> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("nbsp"), QString(QChar(0x00A0))},
        {QStringLiteral("lrm"), QString(QChar(0x200E))},
        {QStringLiteral("rlm"), QString(QChar(0x200F))},
    };
    QString result;
    qsizetype i = 0;
    // One pass from left to right that does not look at its own output again, so "&amp;lt;"
    // becomes "&lt;" and not "<".
    while (i < text.size()) {
        const qsizetype semicolon = text[i] == u'&' ? text.indexOf(u';', i + 1) : -1;
        // A semicolon further away belongs to the sentence, not to a reference. The longest code
        // point forms, such as "&#x10FFFF;", have theirs nine places after the ampersand and still
        // fit.
        if (semicolon < 0 || semicolon - i > 10) {
            result += text[i++];
            continue;
        }
        const QString name = text.mid(i + 1, semicolon - i - 1);
        QString replacement;
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
            const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            // Zero, the surrogate range and values past the end of Unicode are no characters. The
            // replacement then stays empty and the reference is kept as it was written.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
                replacement = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        } else {
            for (const auto &[key, value] : named) {
                if (key == name)
                    replacement = value;
            }
        }
        // Nothing known by that name: just the ampersand is copied and the scan goes on right
        // behind it, so a reference further along is still found. "&x&amp;" gives "&x&".
        if (replacement.isEmpty()) {
            result += text[i++];
            continue;
        }
        result += replacement;
        i = semicolon + 1;
    }
    return result;
}

// Qt's messages end in a full stop of their own; ours are added after them.
QString withoutFullStop(QString message)
{
    while (message.endsWith(u'.'))
        message.chop(1);
    return message;
}

bool isBlank(const QString &line)
{
    return line.trimmed().isEmpty();
}

// Captures the start, the end and the label text; the text and the tab before it may be missing. A
// decimal comma is accepted as well as a point. Negative numbers match too, so that
// parseAudacityLabels can refuse them with its own message. Also used by parse to recognise the
// format.
const QRegularExpression &audacityLine()
{
    static const QRegularExpression expression(
        QStringLiteral("^(-?\\d+(?:[.,]\\d*)?)\\t(-?\\d+(?:[.,]\\d*)?)(?:\\t(.*))?$"));
    return expression;
}

// A time at the start of a line, in brackets or not: M:SS, MM:SS, H:MM:SS, with an optional
// fraction (the Auphonic lines carry milliseconds).
const QRegularExpression &timestampLine()
{
    // Captures hours, minutes, seconds, fraction and the rest of the line. The lookahead wants a
    // line end, a space or a separator behind the time, so "12:345" is refused; it consumes
    // nothing, and a separator is still at the front of the rest. A colon is a separator too, but
    // the hours group is tried first, so "1:02:03" is read with hours and not as 1:02 followed by
    // text.
    static const QRegularExpression expression(QStringLiteral(
        "^\\s*[\\(\\[]?(?:(\\d{1,3}):)?(\\d{1,3}):(\\d{2})(?:\\.(\\d{1,3}))?[\\)\\]]?(?=$|[\\s\\-"
        "\u2013\u2014:|])(.*)$"));
    return expression;
}

} // namespace

Marks JVChapterTextFormats::parsePodloveSimpleChapters(const QByteArray &bytes,
                                                       QString *errorMessage)
{
    // Read as the text it is: a UTF-16 file arrives here already decoded, so an encoding its
    // declaration names no longer applies.
    const auto text = TextFile::utf8Text(bytes);
    if (!text)
        return notUtf8(errorMessage);
    QXmlStreamReader reader(*text);
    QList<JVChapterMark> marks;
    // Tells a file without any chapters element from one whose list is empty; the two get
    // different messages.
    bool sawChapters = false;
    // Only the first list counts: in a feed, the items after the newest are other episodes.
    int depth = 0;
    int firstChaptersDepth = 0;
    bool inFirstChapters = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // The depth is lowered after this test because it was raised before firstChaptersDepth
            // was stored. In rss, channel, item, chapters the list opens at depth 4, and its own
            // end tag is met while depth is still 4; the end of a chapter inside it comes at 5.
            if (inFirstChapters && depth == firstChaptersDepth)
                inFirstChapters = false;
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Counted before the namespace test: end tags lower the depth for elements of any
        // namespace, so start tags have to raise it for the same ones.
        ++depth;
        if (reader.namespaceUri() != kPodloveNamespace)
            continue;
        if (reader.name() == QLatin1String("chapters")) {
            if (!sawChapters) {
                inFirstChapters = true;
                firstChaptersDepth = depth;
            }
            sawChapters = true;
            continue;
        }
        if (reader.name() != QLatin1String("chapter") || !inFirstChapters)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString start = attributes.value(QLatin1String("start")).toString();
        const auto ms = nptMs(start);
        if (!ms)
            return failure(errorMessage,
                           QStringLiteral("Chapter %1 (line %2) has no start time such as "
                                          "00:01:02.500, but %3.")
                               .arg(marks.size() + 1)
                               .arg(reader.lineNumber())
                               .arg(quoted(start)));
        // nptMs sets no upper limit of its own, so it is set here.
        if (*ms > kLatestMs)
            return failure(errorMessage,
                           QStringLiteral("Chapter %1 (line %2) starts at an impossible time: %3.")
                               .arg(marks.size() + 1)
                               .arg(reader.lineNumber())
                               .arg(quoted(start)));
        // An absent title or href gives an empty string, not an error.
        marks.append({*ms,
                      attributes.value(QLatin1String("title")).toString(),
                      attributes.value(QLatin1String("href")).toString(),
                      true});
    }
    // atEnd is also true after an error, so the loop stops at the damage and only this test tells
    // it from a proper end. It comes before the sawChapters test, since broken XML may end before
    // the list is reached, and the marks read so far are dropped.
    if (reader.hasError())
        return failure(errorMessage,
                       QStringLiteral("The XML is not well-formed at line %1: %2.")
                           .arg(reader.lineNumber())
                           .arg(withoutFullStop(reader.errorString())));
    if (!sawChapters)
        return failure(errorMessage,
                       QStringLiteral("The XML holds no Podlove Simple Chapters (psc:chapters)."));
    return finished(std::move(marks), errorMessage);
}

namespace {

QString jsonError(const QJsonParseError &error)
{
    return QStringLiteral("The JSON is not valid at byte %1: %2.")
        .arg(error.offset)
        .arg(error.errorString());
}

} // namespace

Marks JVChapterTextFormats::parsePodcastingJson(const QByteArray &bytes, QString *errorMessage)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return failure(errorMessage, jsonError(error));
    // object() gives an empty object when the document holds something else, so the lookup may
    // come before the isObject test.
    const QJsonValue chapters = document.object().value(QLatin1String("chapters"));
    if (!document.isObject() || !chapters.isArray())
        return failure(errorMessage, QStringLiteral("The JSON holds no \"chapters\" list."));
    QList<JVChapterMark> marks;
    const QJsonArray list = chapters.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An entry that is not an object becomes an empty one here. It then fails for want of a
        // startTime rather than being skipped.
        const QJsonObject chapter = list.at(i).toObject();
        const QJsonValue startTime = chapter.value(QLatin1String("startTime"));
        const auto ms = startTime.isDouble() ? secondsToMs(startTime.toDouble()) : std::nullopt;
        if (!ms)
            return failure(
                errorMessage,
                QStringLiteral("Chapter %1 has no \"startTime\" in seconds.").arg(i + 1));
        // A missing "toc" reads as undefined, which is not equal to false. Only a literal false
        // disables the chapter.
        marks.append({*ms,
                      chapter.value(QLatin1String("title")).toString(),
                      chapter.value(QLatin1String("url")).toString(),
                      chapter.value(QLatin1String("toc")) != QJsonValue(false)});
    }
    return finished(std::move(marks), errorMessage);
}

Marks JVChapterTextFormats::parseJelvaneJson(const QByteArray &bytes, QString *errorMessage)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return failure(errorMessage, jsonError(error));
    // The list is the top level itself, unlike in parsePodcastingJson, where it sits under a key
    // of an object. That is what lets parse tell the two apart by their first character.
    if (!document.isArray())
        return failure(errorMessage, QStringLiteral("The JSON is not a list of chapters."));
    QList<JVChapterMark> marks;
    const QJsonArray list = document.array();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject chapter = list.at(i).toObject();
        const QJsonValue startTime = chapter.value(QLatin1String("start-time"));
        const auto ms = startTime.isDouble() ? secondsToMs(startTime.toDouble()) : std::nullopt;
        if (!ms)
            return failure(
                errorMessage,
                QStringLiteral("Chapter %1 has no \"start-time\" in seconds.").arg(i + 1));
        const QJsonValue titles = chapter.value(QLatin1String("titles"));
        // The first entry of "titles" names the chapter. If the list is missing or empty, each
        // step of the chain gives an empty value and the title is empty. No link is read from this
        // format.
        marks.append({*ms,
                      titles.toArray().at(0).toObject().value(QLatin1String("title")).toString(),
                      QString(),
                      true});
    }
    return finished(std::move(marks), errorMessage);
}

Marks JVChapterTextFormats::parseAudacityLabels(const QByteArray &bytes, QString *errorMessage)
{
    const auto text = TextFile::utf8Text(bytes);
    if (!text)
        return notUtf8(errorMessage);
    const QStringList lines = textLines(*text);
    QList<JVChapterMark> marks;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // A continuation line holds a label's frequency range.
        if (isBlank(line) || line.startsWith(u'\\'))
            continue;
        const QRegularExpressionMatch match = audacityLine().match(line);
        const auto seconds = [&](int group) {
            return match.captured(group).replace(u',', u'.').toDouble();
        };
        const auto ms = match.hasMatch() ? secondsToMs(seconds(1)) : std::nullopt;
        // The end is checked but not kept, as a mark holds a start and nothing else. The start -1
        // passes the expression and is refused by secondsToMs.
        if (!ms || !(seconds(2) >= 0.0))
            return failure(errorMessage,
                           QStringLiteral("Line %1 is not an Audacity label (start, tab, end, "
                                          "tab, text): %2.")
                               .arg(i + 1)
                               .arg(quoted(line)));
        marks.append({*ms, match.captured(3), QString(), true});
    }
    return finished(std::move(marks), errorMessage);
}

Marks JVChapterTextFormats::parseFfmetadata(const QByteArray &bytes, QString *errorMessage)
{
    const auto text = TextFile::utf8Text(bytes);
    if (!text)
        return notUtf8(errorMessage);
    if (!text->startsWith(QLatin1String(";FFMETADATA")))
        return failure(errorMessage,
                       QStringLiteral("The file does not start with \";FFMETADATA1\"."));

    // Logical lines: a backslash takes the next character as it is, a line end included.
    struct Line
    {
        QString text;
        // The line of the file on which the logical line begins, for the messages.
        int number;
        // The first character came after a backslash, so a ';', '#' or '[' there is text and not
        // syntax.
        bool escapedStart;
    };
    QList<Line> lines;
    {
        QString current;
        int number = 1;
        int startNumber = 1;
        bool escapedStart = false;
        const QString &source = *text;
        for (qsizetype i = 0; i < source.size(); ++i) {
            const QChar c = source[i];
            // A backslash that ends the file has nothing to take and is kept as an ordinary
            // character.
            if (c == u'\\' && i + 1 < source.size()) {
                // Has to be noted before the character is added: afterwards current is no longer
                // empty, and "\\;" would look the same as ";".
                if (current.isEmpty())
                    escapedStart = true;
                const QChar next = source[++i];
                if (next == u'\n' || next == u'\r') {
                    // An escaped line end continues the logical line but is still a line of the
                    // file, so the count goes on.
                    ++number;
                    // A file's CR LF line end is one line break, as LF is; a CR alone stays CR.
                    if (next == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n') {
                        ++i;
                        current += u'\n';
                        continue;
                    }
                }
                current += next;
                continue;
            }
            if (c == u'\n' || c == u'\r') {
                // Steps over the LF of a CR LF pair, which would otherwise add an empty line and
                // shift the numbers.
                if (c == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n')
                    ++i;
                lines.append({current, startNumber, escapedStart});
                current.clear();
                escapedStart = false;
                startNumber = ++number;
                continue;
            }
            current += c;
        }
        // What follows the last line end is a line as well. If it is empty, the loop below passes
        // over it.
        lines.append({current, startNumber, escapedStart});
    }

    struct Chapter
    {
        int line = 0;
        // A time in the file counts units of num/den seconds. With the defaults a START of
        // 5000000000 is five seconds.
        qint64 num = 1;
        qint64 den = 1000000000; // FFmpeg 5.1's default, whatever its manual says
        // Optional, so that a START of 0 differs from none at all.
        std::optional<qint64> start;
        std::optional<qint64> end;
        QString title;
    };
    QList<Chapter> chapters;
    bool inChapter = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        if (line.text.isEmpty() ||
            (!line.escapedStart && (line.text.startsWith(u';') || line.text.startsWith(u'#'))))
            continue;
        if (!line.escapedStart && line.text.startsWith(u'[')) {
            // Any other section switches this off, so that its keys do not land in the chapter
            // before it. Keys above the first section are passed over in the same way, among them
            // the title of the whole recording.
            inChapter = line.text == QLatin1String("[CHAPTER]");
            if (inChapter) {
                Chapter chapter;
                chapter.line = line.number;
                chapters.append(chapter);
            }
            continue;
        }
        if (!inChapter)
            continue;
        Chapter &chapter = chapters.last();
        // Splits at the first '=', so a value may hold more of them: "title=a=b" gives "a=b".
        // Without any, left(-1) gives the whole line as the key and the value is empty.
        const qsizetype equals = line.text.indexOf(u'=');
        const QString key = line.text.left(equals);
        const QString value = equals < 0 ? QString() : line.text.mid(equals + 1);
        // Stays true for keys that are not handled below, so they are passed over without an
        // error.
        bool ok = true;
        if (key == QLatin1String("TIMEBASE")) {
            const QStringList parts = value.split(u'/');
            bool numOk = false;
            bool denOk = false;
            // value() gives an empty string for a part that is not there, so "1" without a slash
            // fails in denOk instead of reading past the list. A den of zero is refused, as the
            // start is divided by it later.
            chapter.num = parts.value(0).toLongLong(&numOk);
            chapter.den = parts.value(1).toLongLong(&denOk);
            ok = parts.size() == 2 && numOk && denOk && chapter.num > 0 && chapter.den > 0;
        } else if (key == QLatin1String("START")) {
            chapter.start = value.toLongLong(&ok);
        } else if (key == QLatin1String("END")) {
            chapter.end = value.toLongLong(&ok);
        } else if (key == QLatin1String("title")) {
            chapter.title = value;
        }
        if (!ok)
            return failure(errorMessage,
                           QStringLiteral("Line %1 holds no valid %2: %3.")
                               .arg(line.number)
                               .arg(key, quoted(value)));
    }

    QList<JVChapterMark> marks;
    // The times are worked out only now, with each section read to its end, so TIMEBASE may come
    // after START.
    for (const Chapter &chapter : chapters) {
        if (!chapter.start || !chapter.end)
            return failure(
                errorMessage,
                QStringLiteral("The chapter at line %1 has no %2.")
                    .arg(chapter.line)
                    .arg(chapter.start ? QStringLiteral("END") : QStringLiteral("START")));
        // Worked out in doubles, since the product of two 64-bit numbers can overflow. With
        // TIMEBASE=1/1000 a START of 12500 gives 12.5 seconds. Negative starts get this far and
        // are refused by secondsToMs.
        const double seconds = static_cast<double>(*chapter.start) *
                               static_cast<double>(chapter.num) / static_cast<double>(chapter.den);
        const auto ms = secondsToMs(seconds);
        if (!ms)
            return failure(errorMessage,
                           QStringLiteral("The chapter at line %1 starts at an impossible time.")
                               .arg(chapter.line));
        marks.append({*ms, chapter.title, QString(), true});
    }
    return finished(std::move(marks), errorMessage);
}

Marks JVChapterTextFormats::parseWebVtt(const QByteArray &bytes, QString *errorMessage)
{
    const auto text = TextFile::utf8Text(bytes);
    if (!text)
        return notUtf8(errorMessage);
    const QStringList lines = textLines(*text);
    const QString &signature = lines.first();
    // The signature has to stand alone or be followed by a space or a tab; "WEBVTTX" is refused.
    if (!signature.startsWith(QLatin1String("WEBVTT")) ||
        (signature.size() > 6 && signature[6] != u' ' && signature[6] != u'\t'))
        return failure(errorMessage, QStringLiteral("The file does not start with \"WEBVTT\"."));

    // Nine hour digits at most keep the sum below inside 64 bits. The hours may be missing: their
    // capture is then empty and counts as 0, so "01:02.500" is 62500.
    static const QRegularExpression timestamp(
        QStringLiteral("^(?:(\\d{2,9}):)?([0-5]\\d):([0-5]\\d)\\.(\\d{3})$"));
    const auto parseTimestamp = [](const QString &value) -> std::optional<std::int64_t> {
        const QRegularExpressionMatch match = timestamp.match(value);
        if (!match.hasMatch())
            return std::nullopt;
        return ((match.captured(1).toLongLong() * 60 + match.captured(2).toLongLong()) * 60 +
                match.captured(3).toLongLong()) *
                   1000 +
               match.captured(4).toLongLong();
    };

    QList<JVChapterMark> marks;
    qsizetype i = 1;
    // The header's own lines run to the first blank line.
    while (i < lines.size() && !isBlank(lines.at(i)))
        ++i;
    while (i < lines.size()) {
        if (isBlank(lines.at(i))) {
            ++i;
            continue;
        }
        // A block is a run of lines without a blank one: an optional identifier, the timing, then
        // the text.
        const qsizetype blockStart = i;
        qsizetype blockEnd = i;
        while (blockEnd < lines.size() && !isBlank(lines.at(blockEnd)))
            ++blockEnd;
        // Moved on before anything is decided about the block, so that the continue for comments
        // does not meet the same block again.
        i = blockEnd;
        const QString &first = lines.at(blockStart);
        const bool comment = [&] {
            for (const QLatin1String word :
                 {QLatin1String("NOTE"), QLatin1String("STYLE"), QLatin1String("REGION")}) {
                // The word must end there: a first line of "NOTES" is an identifier, not a
                // comment.
                if (first.startsWith(word) &&
                    (first.size() == word.size() || first[word.size()].isSpace()))
                    return true;
            }
            return false;
        }();
        if (comment)
            continue;
        // An identifier line may come before the timing.
        const bool identified = !first.contains(QLatin1String("-->")) &&
                                blockStart + 1 < blockEnd &&
                                lines.at(blockStart + 1).contains(QLatin1String("-->"));
        const qsizetype timing = identified ? blockStart + 1 : blockStart;
        const QString timingLine = timing < blockEnd ? lines.at(timing) : QString();
        const qsizetype arrow = timingLine.indexOf(QLatin1String("-->"));
        const QString startText = timingLine.left(std::max<qsizetype>(arrow, 0)).trimmed();
        // Cue settings may follow the end time after white space; only the first word counts, so
        // "00:01:00.000 align:start" gives "00:01:00.000".
        const QString endText = timingLine.mid(arrow + 3).trimmed().section(
            QRegularExpression(QStringLiteral("\\s")), 0, 0);
        // Without an arrow, or with one at the very start of the line, the texts cut out above
        // mean nothing and are not parsed.
        const auto start = arrow > 0 ? parseTimestamp(startText) : std::nullopt;
        const auto end = arrow > 0 ? parseTimestamp(endText) : std::nullopt;
        if (!start || !end || *end <= *start)
            return failure(errorMessage,
                           QStringLiteral("Line %1 is not a cue timing such as "
                                          "00:00:12.500 --> 00:01:00.000: %2.")
                               .arg(timing + 1)
                               .arg(quoted(timingLine)));
        // Testing the end is enough, as the start was found to be earlier.
        if (*end > kLatestMs)
            return failure(errorMessage,
                           QStringLiteral("Line %1 holds an impossible time: %2.")
                               .arg(timing + 1)
                               .arg(quoted(timingLine)));
        QStringList payload;
        for (qsizetype line = timing + 1; line < blockEnd; ++line)
            payload << lines.at(line).trimmed();
        // Several text lines become one title with spaces between them, and a cue without text
        // gets an empty title. "Q&amp;A" is stored as "Q&A".
        marks.append({*start, decodeCharacterReferences(payload.join(u' ')), QString(), true});
    }
    return finished(std::move(marks), errorMessage);
}

Marks JVChapterTextFormats::parseTimestampList(const QByteArray &bytes, QString *errorMessage)
{
    const auto text = TextFile::utf8Text(bytes);
    if (!text)
        return notUtf8(errorMessage);
    const QStringList lines = textLines(*text);
    QList<JVChapterMark> marks;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (isBlank(line))
            continue;
        const QRegularExpressionMatch match = timestampLine().match(line);
        const bool hasHours = match.capturedLength(1) > 0;
        const std::int64_t hours = match.captured(1).toLongLong();
        const std::int64_t minutes = match.captured(2).toLongLong();
        const std::int64_t seconds = match.captured(3).toLongLong();
        // Without hours the minutes may go past 59, so "75:30" is 75 minutes and 30 seconds; with
        // hours they may not. The numbers taken from a failed match are all 0, which is why
        // hasMatch is tested as well.
        if (!match.hasMatch() || seconds > 59 || (hasHours && minutes > 59))
            return failure(errorMessage,
                           QStringLiteral("Line %1 does not start with a time such as 12:34 or "
                                          "1:02:03: %2.")
                               .arg(i + 1)
                               .arg(quoted(line)));
        JVChapterMark mark;
        // "1:02:03.5" gives 3723 seconds and 500 ms, so 3723500. The expression lets only one to
        // three digits into the fourth capture, so fractionMs has a value whenever that capture is
        // not empty.
        mark.startMs = ((hours * 60 + minutes) * 60 + seconds) * 1000 +
                       (match.capturedLength(4) ? *fractionMs(match.capturedView(4)) : 0);

        // "0:00 Intro", "0:00 - Intro", "(0:00) Intro", "0:00-Intro".
        QString rest = match.captured(5);
        static const QString separators = QStringLiteral("-\u2013\u2014:|");
        // A separator right behind the time goes in any case. One that comes after a space goes
        // only if white space follows it too, so "0:00 -5 degrees" keeps its minus sign.
        if (!rest.isEmpty() && separators.contains(rest[0])) {
            rest.remove(0, 1);
        } else {
            rest = rest.trimmed();
            if (rest.size() >= 2 && separators.contains(rest[0]) && rest[1].isSpace())
                rest.remove(0, 1);
        }
        rest = rest.trimmed();
        // "Title <https://…>": the exporters' way of adding the link.
        if (rest.endsWith(u'>')) {
            const qsizetype open = rest.lastIndexOf(u'<');
            const QString link = rest.mid(open + 1, rest.size() - open - 2);
            // The '<' must open the text or follow white space, and there must be no white space
            // inside the brackets. "a<b>" and "Title <two words>" therefore stay titles as they
            // are.
            if (open >= 0 && (open == 0 || rest[open - 1].isSpace()) && !link.isEmpty() &&
                !link.contains(QRegularExpression(QStringLiteral("\\s")))) {
                mark.link = link;
                rest = rest.left(open).trimmed();
            }
        }
        mark.title = rest;
        marks.append(mark);
    }
    return finished(std::move(marks), errorMessage);
}

std::optional<JVChapterTextFormats::Result> JVChapterTextFormats::parse(const QByteArray &bytes,
                                                                        QString *errorMessage)
{
    // Decoded here just to recognise the format; the parser chosen is given the bytes and starts
    // from them again.
    const auto text = TextFile::utf8Text(bytes);
    if (!text) {
        notUtf8(errorMessage);
        return std::nullopt;
    }
    const QString start = text->trimmed().left(16);
    // Runs the one parser that was chosen. If it fails, its message stands and no other format is
    // tried, so the user learns what is wrong in the file.
    const auto read = [&](Marks (*parser)(const QByteArray &, QString *),
                          const QString &name) -> std::optional<Result> {
        Marks marks = parser(bytes, errorMessage);
        if (!marks)
            return std::nullopt;
        return Result{std::move(*marks), name};
    };
    // This signature and the next are looked for in the untrimmed text, because their parsers want
    // them at the very start of the file too.
    if (text->startsWith(QLatin1String(";FFMETADATA")))
        return read(parseFfmetadata, QStringLiteral("FFmpeg metadata"));
    if (text->startsWith(QLatin1String("WEBVTT")))
        return read(parseWebVtt, QStringLiteral("WebVTT"));
    const QStringList lines = textLines(*text);
    const auto firstLine = std::find_if(
        lines.begin(), lines.end(), [](const QString &line) { return !isBlank(line); });
    // "[00:00] Intro" opens a timestamp list: in JSON no colon can follow a number in a list.
    const bool timestamps =
        firstLine != lines.end() && timestampLine().match(*firstLine).hasMatch();
    if (start.startsWith(u'{'))
        return read(parsePodcastingJson, QStringLiteral("Podcasting 2.0 Chapters"));
    // A timestamp list in brackets falls through to the tests on its first line below.
    if (start.startsWith(u'[') && !timestamps)
        return read(parseJelvaneJson, QStringLiteral("JSON"));
    if (start.startsWith(u'<'))
        return read(parsePodloveSimpleChapters, QStringLiteral("Podlove Simple Chapters"));
    if (firstLine != lines.end()) {
        // The order of these two tests does not matter: a label has a tab behind its first number,
        // a timestamp a colon.
        if (audacityLine().match(*firstLine).hasMatch())
            return read(parseAudacityLabels, QStringLiteral("Audacity labels"));
        if (timestampLine().match(*firstLine).hasMatch())
            return read(parseTimestampList, QStringLiteral("timestamp list"));
    }
    if (errorMessage)
        *errorMessage = QStringLiteral(
            "The file is in none of the chapter formats Jelvane reads: Podlove Simple Chapters, "
            "Podcasting 2.0 JSON, Audacity labels, FFmpeg metadata, WebVTT, timestamp lines "
            "(\"12:34 Title\"), MP3 or MP4.");
    return std::nullopt;
}
