// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/JVAudioChapterFormats.h"

#include <QFile>
#include <QUrl>

#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/urllinkframe.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// CTOC counts its entries in one byte.
constexpr qsizetype kMaximumChapters = 255;
// In an ID3v2 chapter frame a byte offset with all bits set is to be ignored, and the times in
// milliseconds count instead.
constexpr unsigned kIgnoredOffset = 0xFFFFFFFFu;

TagLib::String tagString(const QString &text)
{
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

QString qString(const TagLib::String &text)
{
    // to8Bit(true) asks for UTF-8, which is what fromStdString expects.
    return QString::fromStdString(text.to8Bit(true));
}

unsigned milliseconds32(std::int64_t ms)
{
    // A time out of range is held at the limit, since a plain cast would wrap it round. The limit
    // is one below the value with all bits set, so no time takes that value.
    return static_cast<unsigned>(std::clamp<std::int64_t>(ms, 0, 0xFFFFFFFEll));
}

// The URL field is Latin-1: anything else goes percent-encoded.
QByteArray encodedLink(const QString &link)
{
    return QUrl(link, QUrl::TolerantMode).toEncoded();
}

// A link as it was written, not as the field holds it: the most readable form that encodes to
// the same URL, else the field's text.
QString readableLink(const QString &stored)
{
    // The fully decoded form is tried first, then Qt's own. "caf%C3%A9" in a path comes back as
    // "café", but a "%2F" decoded to a slash encodes to another URL, so that form is refused.
    const QByteArray encoded = encodedLink(stored);
    const QString pretty = QUrl(stored, QUrl::TolerantMode).toString();
    for (const QString &candidate : {QUrl::fromPercentEncoding(pretty.toUtf8()), pretty}) {
        if (encodedLink(candidate) == encoded)
            return candidate;
    }
    return stored;
}

bool fail(QString *errorMessage, const QString &message)
{
    if (errorMessage)
        *errorMessage = message;
    return false;
}

QString notReadable(const QString &displayName)
{
    return QStringLiteral("%1 is not a readable MP3 file: no MPEG audio was found in it.")
        .arg(displayName);
}

bool hasAudio(TagLib::MPEG::File &file)
{
    // The properties are tested for null before their length is asked for. The offset is negative
    // when no MPEG frame was found.
    return file.isValid() && file.audioProperties() &&
           file.audioProperties()->lengthInMilliseconds() > 0 && file.firstFrameOffset() >= 0;
}

} // namespace

// Replaces the chapters in the file's ID3v2 tag. The marks have to come in time order: the last is
// taken for the latest, and each chapter ends where the next one starts. The checks come before
// the first change to the tag, so a refused call leaves the file as it was.
bool JVAudioChapterFormats::writeId3Chapters(const QString &path,
                                             const QString &displayName,
                                             const QList<JVChapterMark> &marks,
                                             QString *errorMessage)
{
    if (marks.size() > kMaximumChapters)
        return fail(errorMessage,
                    QStringLiteral("An MP3 file holds at most %1 chapters; there are %2.")
                        .arg(kMaximumChapters)
                        .arg(marks.size()));
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!hasAudio(file))
        return fail(errorMessage, notReadable(displayName));
    const unsigned length = milliseconds32(file.audioProperties()->lengthInMilliseconds());
    // A mark exactly at the length is refused too, as nothing would be left to play after it.
    if (!marks.isEmpty() && marks.last().startMs >= length)
        return fail(errorMessage, chapterAfterTheEnd(marks.last(), length, displayName));

    // A file tagged in ID3v2.3 stays in 2.3 for the players that read nothing newer.
    const bool hadTag = file.hasID3v2Tag();
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    // A file that had no tag, or one in another version, gets 2.4.
    const TagLib::ID3v2::Version version =
        hadTag && tag->header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    // The old chapters and tables of contents go first, otherwise the new ones would be added
    // beside them. Other frames, such as the title and the cover, stay in the tag.
    tag->removeFrames("CHAP");
    tag->removeFrames("CTOC");

    TagLib::ByteVectorList children;
    // The ids "chp0", "chp1" and so on tie the table of contents to its chapters. The chapter
    // frames below take theirs from this same list, so the two sides agree.
    for (qsizetype i = 0; i < marks.size(); ++i)
        children.append(TagLib::ByteVector(QByteArray("chp" + QByteArray::number(i)).constData()));
    auto *toc = new TagLib::ID3v2::TableOfContentsFrame("toc", children);
    toc->setIsTopLevel(true);
    toc->setIsOrdered(true);
    // The tag owns the frame from here on, and a chapter owns the frames embedded in it; that is
    // why nothing made with new is deleted here.
    tag->addFrame(toc);

    for (qsizetype i = 0; i < marks.size(); ++i) {
        const JVChapterMark &mark = marks.at(i);
        const unsigned start = milliseconds32(mark.startMs);
        // The last chapter runs to the end of the audio. Starts of 0 and 60000 in a file of 90000
        // ms give 0 to 60000 and 60000 to 90000.
        const unsigned end = i + 1 < marks.size() ? milliseconds32(marks.at(i + 1).startMs)
                                                  : std::max(start, length);
        auto *chapter = new TagLib::ID3v2::ChapterFrame(
            children[static_cast<unsigned>(i)], start, end, kIgnoredOffset, kIgnoredOffset);
        if (!mark.title.isEmpty()) {
            auto *title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
            title->setText(tagString(mark.title));
            chapter->addEmbeddedFrame(title);
        }
        if (!mark.link.isEmpty()) {
            auto *link = new TagLib::ID3v2::UserUrlLinkFrame(TagLib::String::UTF8);
            link->setUrl(
                TagLib::String(encodedLink(mark.link).toStdString(), TagLib::String::Latin1));
            chapter->addEmbeddedFrame(link);
        }
        tag->addFrame(chapter);
    }

    // Writes the ID3v2 tag alone: other tags in the file are neither removed nor filled with
    // copies of its values.
    if (!file.save(TagLib::MPEG::File::ID3v2,
                   TagLib::File::StripNone,
                   version,
                   TagLib::File::DoNotDuplicate))
        return fail(errorMessage,
                    QStringLiteral("Cannot write the chapters into %1.").arg(displayName));
    return true;
}

// A file without a tag or without chapters gives an empty list, not an error; no value means that
// the file could not be read as MP3 audio. The marks come in the order of the tag's frames, not
// sorted by time.
std::optional<QList<JVChapterMark>> JVAudioChapterFormats::readId3Chapters(
    const QString &path, const QString &displayName, QString *errorMessage)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!hasAudio(file)) {
        fail(errorMessage, notReadable(displayName));
        return std::nullopt;
    }
    QList<JVChapterMark> marks;
    if (TagLib::ID3v2::Tag *tag = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr) {
        // Chapters that no table of contents lists are there for players that show images
        // along the audio, not for the chapter list.
        std::set<std::string> listed;
        bool hasTableOfContents = false;
        for (TagLib::ID3v2::Frame *frame : tag->frameList("CTOC")) {
            if (auto *toc = dynamic_cast<TagLib::ID3v2::TableOfContentsFrame *>(frame)) {
                hasTableOfContents = true;
                // The entries of several tables, nested ones included, go into one set. The
                // strings are built with their size so that a zero byte in an id does not cut it
                // short.
                for (const TagLib::ByteVector &child : toc->childElements())
                    listed.insert(std::string(child.data(), child.size()));
            }
        }
        for (TagLib::ID3v2::Frame *frame : tag->frameList("CHAP")) {
            auto *chapter = dynamic_cast<TagLib::ID3v2::ChapterFrame *>(frame);
            if (!chapter)
                continue;
            JVChapterMark mark;
            mark.startMs = chapter->startTime();
            const TagLib::ID3v2::FrameList titles = chapter->embeddedFrameList("TIT2");
            if (!titles.isEmpty())
                mark.title = qString(titles.front()->toString());
            for (TagLib::ID3v2::Frame *embedded : chapter->embeddedFrameList()) {
                // The cast also accepts the user-defined link frame that writeId3Chapters embeds,
                // as its class derives from this one. The first link wins.
                if (auto *link = dynamic_cast<TagLib::ID3v2::UrlLinkFrame *>(embedded)) {
                    mark.link = readableLink(qString(link->url()));
                    break;
                }
            }
            const TagLib::ByteVector id = chapter->elementID();
            // Without a table of contents there is nothing to be missing from, so each chapter
            // counts as enabled. Otherwise an unlisted chapter is kept in the result, but
            // disabled.
            mark.enabled =
                !hasTableOfContents || listed.count(std::string(id.data(), id.size())) > 0;
            marks.append(mark);
        }
    }
    return marks;
}
