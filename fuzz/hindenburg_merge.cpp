// SPDX-License-Identifier: GPL-3.0-or-later
// Merges chapters into any session text. The last bytes of the input choose the chapters
// (FuzzedDataProvider takes numbers from the end); the rest is the session file.
#include "export/JVHindenburgExporter.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Titles and links that the session's XML must survive.
const char *const texts[] = {"",
                             "Intro",
                             "&amp; <b>\"'",
                             "]]><!--",
                             "Grüße 😀",
                             "Id=\"7\"",
                             "</Markers></Session>",
                             "\t\n\r",
                             "https://example.org/?a=1&b=2"};

QString pick(FuzzedDataProvider &input)
{
    return QString::fromUtf8(texts[input.ConsumeIntegralInRange<size_t>(0, std::size(texts) - 1)]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    JVChapterManager::ChapterList chapters;
    const int count = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
        auto chapter = std::make_shared<JVChapter>();
        // Any finite time a file may hold; the document reader turns the others into 0.
        const double time = input.ConsumeFloatingPoint<double>();
        chapter->setTimeStamp(std::isfinite(time) ? time : 0.0);
        chapter->setEnabled(input.ConsumeBool());
        chapter->setTitle(pick(input));
        chapter->setLink(pick(input));
        chapters.append(chapter);
    }
    std::stable_sort(chapters.begin(), chapters.end(), [](const auto &a, const auto &b) {
        return a->timeStamp() < b->timeStamp();
    });

    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
    const std::optional<QString> session = JVHindenburgExporter::decodeSession(QByteArray(
        reinterpret_cast<const char *>(rest.data()), static_cast<qsizetype>(rest.size())));
    if (!session)
        return 0;
    const auto result = JVHindenburgExporter::mergeChaptersIntoSession(*session, chapters);
    if (result.outcome != JVHindenburgExporter::MergeResult::Outcome::Merged)
        return 0;
    // The markers go inside the session, never in place of its end.
    if (!result.text.contains(QLatin1String("</Session>")))
        std::abort();
    return 0;
}
