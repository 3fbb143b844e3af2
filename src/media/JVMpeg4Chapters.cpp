// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/JVAudioChapterFormats.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The Nero list counts its chapters in one byte; FFmpeg writes the first 255 of any more.
constexpr qsizetype kMaximumChapters = 255;
// The most that the chapter list of Nero's kind keeps of a title.
constexpr qsizetype kLongestTitleBytes = 255;

// Copies an MP4 file's audio and pictures into a new file with a given set of chapters, and reads
// the chapters of an existing one, through FFmpeg's libavformat. Both entry points open their
// input through one helper, which refuses other formats. Packets are copied without re-encoding:
// streams, metadata and chapters are set up first, then come the header, the packets and the
// trailer, in the order the muxer needs. Library objects sit in owning pointers, so that an early
// return releases them, and failures are reported as a message that names the file.
bool fail(QString *errorMessage, const QString &message)
{
    if (errorMessage)
        *errorMessage = message;
    return false;
}

// av_strerror fills the buffer with a generic text even for a code it does not know, so its result
// need not be checked.
QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The library would print its own view of every problem on standard error; the messages here
// say it once, naming the file.
void quietLibrary()
{
    // A static local is initialised once, even with several threads. The log level is global to
    // the process, so this silences other users of the library as well.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    Q_UNUSED(quiet)
}

// avformat_close_input closes the file as well as freeing the context. It wants the address of a
// pointer to clear, and the by-value parameter serves for that.
struct InputClose
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputClose>;

// Freeing an output context does not close its file, so that comes first. After a successful remux
// pb is already null, and only the context is left to free.
struct OutputFree
{
    void operator()(AVFormatContext *context) const
    {
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputFree>;

// Freeing the packet also drops the reference to any data it still holds.
struct PacketFree
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

// The demuxer of the QuickTime family reads MP4, M4A, M4B and MOV alike.
bool isMpeg4(const AVFormatContext *context)
{
    // The demuxer's name is a comma-separated list of formats, hence the substring search rather
    // than a comparison.
    return context->iformat && std::strstr(context->iformat->name, "mp4") != nullptr;
}

// Opens the file and checks its format; null means that errorMessage, if given, has been set. The
// library detects the format from the content, so a file of another kind can open well and has to
// be turned away by isMpeg4.
Input openMpeg4(const QString &path, const QString &displayName, QString *errorMessage)
{
    quietLibrary();
    AVFormatContext *context = nullptr;
    const int status =
        avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (status < 0) {
        fail(errorMessage,
             QStringLiteral("%1 is not a readable MP4 file: %2").arg(displayName, avError(status)));
        return nullptr;
    }
    // Ownership starts only after a successful open: on failure avformat_open_input has already
    // freed the context.
    Input input(context);
    if (!isMpeg4(context)) {
        fail(errorMessage, QStringLiteral("%1 is not an MP4 file.").arg(displayName));
        return nullptr;
    }
    return input;
}

} // namespace

bool JVAudioChapterFormats::remuxMpeg4WithChapters(const QString &source,
                                                   const QString &destination,
                                                   const QString &displayName,
                                                   const QList<JVChapterMark> &given,
                                                   QString *errorMessage)
{
    // The chapter track's first sample plays from 0 whatever its time: a first chapter later
    // than 0 would show from 0 in the players that read the track. An untitled chapter holds
    // the time before it, and reading leaves it out.
    QList<JVChapterMark> marks = given;
    const bool lead = !marks.isEmpty() && marks.first().startMs > 0;
    if (lead)
        marks.prepend(JVChapterMark{0, QString(), QString(), true});
    if (marks.size() > kMaximumChapters)
        return fail(
            errorMessage,
            QStringLiteral("An MP4 file holds at most %1 chapters; there are %2%3.")
                .arg(kMaximumChapters)
                .arg(marks.size())
                .arg(lead ? QStringLiteral(" with the untitled one before the first") : QString()));
    Input input = openMpeg4(source, displayName, errorMessage);
    if (!input)
        return false;
    AVFormatContext *in = input.get();
    int status = avformat_find_stream_info(in, nullptr);
    if (status < 0)
        return fail(
            errorMessage,
            QStringLiteral("%1 is not a readable MP4 file: %2").arg(displayName, avError(status)));

    const QByteArray destinationName = QFile::encodeName(destination);
    // The muxer follows the extension (.m4a and .m4b are the iPod variant); a name without one
    // of the family's extensions still gets an MP4.
    const AVOutputFormat *format = av_guess_format(nullptr, destinationName.constData(), nullptr);
    if (!format ||
        (std::strcmp(format->name, "mp4") != 0 && std::strcmp(format->name, "ipod") != 0 &&
         std::strcmp(format->name, "mov") != 0))
        format = av_guess_format("mp4", nullptr, nullptr);
    AVFormatContext *outContext = nullptr;
    status =
        avformat_alloc_output_context2(&outContext, format, nullptr, destinationName.constData());
    if (status < 0 || !outContext)
        return fail(errorMessage,
                    QStringLiteral("Cannot write an MP4 file: %1").arg(avError(status)));
    Output output(outContext);
    AVFormatContext *out = outContext;

    // Audio and pictures go across; an old chapter track (a data or text stream) would make
    // the muxer fail, and the new chapters replace it anyway.
    std::vector<int> streamMap(in->nb_streams, -1);
    bool hasAudio = false;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream *inStream = in->streams[i];
        const AVMediaType type = inStream->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO)
            continue;
        hasAudio = hasAudio || type == AVMEDIA_TYPE_AUDIO;
        AVStream *outStream = avformat_new_stream(out, nullptr);
        if (!outStream || avcodec_parameters_copy(outStream->codecpar, inStream->codecpar) < 0)
            return fail(errorMessage, QStringLiteral("Out of memory copying %1.").arg(displayName));
        outStream->codecpar->codec_tag = 0;
        outStream->time_base = inStream->time_base;
        outStream->disposition = inStream->disposition;
        av_dict_copy(&outStream->metadata, inStream->metadata, 0);
        streamMap[i] = outStream->index;
    }
    if (!hasAudio)
        return fail(
            errorMessage,
            QStringLiteral("%1 is not a readable MP4 file: it holds no audio.").arg(displayName));
    av_dict_copy(&out->metadata, in->metadata, 0);

    // The audio's own length: the file's may hold an earlier chapter track that ran past it.
    std::int64_t durationMs = in->duration > 0 ? av_rescale(in->duration, 1000, AV_TIME_BASE) : -1;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream *stream = in->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream->duration > 0) {
            durationMs = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
            break;
        }
    }
    if (durationMs >= 0 && marks.last().startMs >= durationMs)
        return fail(errorMessage, chapterAfterTheEnd(marks.last(), durationMs, displayName));
    if (durationMs < 0)
        durationMs = marks.last().startMs;
    // Allocated with the library's allocators, so that freeing the context frees them.
    out->chapters = static_cast<AVChapter **>(av_calloc(marks.size(), sizeof(AVChapter *)));
    if (!out->chapters)
        return fail(errorMessage, QStringLiteral("Out of memory copying %1.").arg(displayName));
    for (qsizetype k = 0; k < marks.size(); ++k) {
        auto *chapter = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
        if (!chapter)
            return fail(errorMessage, QStringLiteral("Out of memory copying %1.").arg(displayName));
        out->chapters[k] = chapter;
        out->nb_chapters = static_cast<unsigned>(k + 1);
        chapter->id = k;
        chapter->time_base = AVRational{1, 1000};
        chapter->start = marks.at(k).startMs;
        chapter->end = k + 1 < marks.size() ? marks.at(k + 1).startMs
                                            : std::max(durationMs, marks.at(k).startMs);
        // The chapter list of Nero's kind holds 255 bytes of a title: cut where a character
        // ends, or readers refuse the file's tags.
        QByteArray title = marks.at(k).title.toUtf8();
        if (title.size() > kLongestTitleBytes) {
            qsizetype cut = kLongestTitleBytes;
            while (cut > 0 && (static_cast<unsigned char>(title.at(cut)) & 0xC0) == 0x80)
                --cut;
            title.truncate(cut);
        }
        av_dict_set(&chapter->metadata, "title", title.constData(), 0);
    }

    if (!(out->oformat->flags & AVFMT_NOFILE)) {
        status = avio_open(&out->pb, destinationName.constData(), AVIO_FLAG_WRITE);
        if (status < 0)
            return fail(
                errorMessage,
                QStringLiteral("Cannot write beside %1: %2").arg(displayName, avError(status)));
    }
    AVDictionary *options = nullptr;
    // The index in front, so that players can start before the whole file has arrived.
    av_dict_set(&options, "movflags", "+faststart", 0);
    status = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (status < 0)
        return fail(errorMessage,
                    QStringLiteral("Cannot write %1 as MP4: %2").arg(displayName, avError(status)));

    // A file cut short still opens, its index promising more than is there: counting the
    // packets tells, so that a partial copy never replaces a whole file.
    std::vector<std::int64_t> packetCounts(in->nb_streams, 0);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet)
        return fail(errorMessage, QStringLiteral("Out of memory copying %1.").arg(displayName));
    while ((status = av_read_frame(in, packet.get())) >= 0) {
        const int index = packet->stream_index;
        const int target = index >= 0 && index < static_cast<int>(streamMap.size())
                               ? streamMap[static_cast<size_t>(index)]
                               : -1;
        if (target < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        ++packetCounts[static_cast<size_t>(index)];
        av_packet_rescale_ts(
            packet.get(), in->streams[index]->time_base, out->streams[target]->time_base);
        packet->stream_index = target;
        packet->pos = -1;
        status = av_interleaved_write_frame(out, packet.get());
        if (status < 0)
            return fail(errorMessage,
                        QStringLiteral("Cannot copy the audio of %1: %2")
                            .arg(displayName, avError(status)));
    }
    if (status != AVERROR_EOF)
        return fail(errorMessage,
                    QStringLiteral("%1 is damaged: %2").arg(displayName, avError(status)));
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const std::int64_t expected = in->streams[i]->nb_frames;
        if (streamMap[i] >= 0 && expected > 0 && packetCounts[i] < expected &&
            !(in->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return fail(errorMessage,
                        QStringLiteral("%1 is damaged: its audio ends before its index says.")
                            .arg(displayName));
    }
    status = av_write_trailer(out);
    if (status < 0)
        return fail(
            errorMessage,
            QStringLiteral("Cannot finish writing %1: %2").arg(displayName, avError(status)));
    if (!(out->oformat->flags & AVFMT_NOFILE)) {
        status = avio_closep(&out->pb);
        if (status < 0)
            return fail(
                errorMessage,
                QStringLiteral("Cannot finish writing %1: %2").arg(displayName, avError(status)));
    }
    return true;
}

std::optional<QList<JVChapterMark>> JVAudioChapterFormats::readMpeg4Chapters(
    const QString &path, const QString &displayName, QString *errorMessage)
{
    Input input = openMpeg4(path, displayName, errorMessage);
    if (!input)
        return std::nullopt;
    QList<JVChapterMark> marks;
    for (unsigned i = 0; i < input->nb_chapters; ++i) {
        const AVChapter *chapter = input->chapters[i];
        JVChapterMark mark;
        mark.startMs = av_rescale_q(chapter->start, chapter->time_base, AVRational{1, 1000});
        if (const AVDictionaryEntry *title = av_dict_get(chapter->metadata, "title", nullptr, 0))
            mark.title = QString::fromUtf8(title->value);
        marks.append(mark);
    }
    // The untitled chapter written before a first chapter later than 0.
    if (marks.size() > 1 && marks.first().startMs == 0 && marks.first().title.isEmpty() &&
        marks.at(1).startMs > 0)
        marks.removeFirst();
    return marks;
}
