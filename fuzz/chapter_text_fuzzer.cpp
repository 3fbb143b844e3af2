// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a chapter file from another tool: every reader either refuses it with a message
// or gives chapters in time order that start at 0 or later.
#include "media/JVChapterTextFormats.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

void check(const std::optional<QList<JVChapterMark>> &marks, const QString &error)
{
    if (!marks) {
        if (error.isEmpty())
            __builtin_trap();
        return;
    }
    if (marks->isEmpty())
        __builtin_trap();
    std::int64_t previous = 0;
    for (const JVChapterMark &mark : *marks) {
        if (mark.startMs < previous)
            __builtin_trap();
        previous = mark.startMs;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString error;
    const auto result = JVChapterTextFormats::parse(bytes, &error);
    check(result ? std::optional(result->chapters) : std::nullopt, error);
    for (const auto parser : {JVChapterTextFormats::parsePodloveSimpleChapters,
                              JVChapterTextFormats::parsePodcastingJson,
                              JVChapterTextFormats::parseJelvaneJson,
                              JVChapterTextFormats::parseAudacityLabels,
                              JVChapterTextFormats::parseFfmetadata,
                              JVChapterTextFormats::parseWebVtt,
                              JVChapterTextFormats::parseTimestampList}) {
        error.clear();
        check(parser(bytes, &error), error);
    }
    return 0;
}
