// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportTestSupport.h"

#include "export/JVExporter.h"
#include "export/JVSavePanelExporter.h"
#include "media/JVChapterMark.h"
#include "media/JVChapterTextFormats.h"
#include "model/JVTimeText.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every exporter whose files carry titles and times, read back by the importer. A format joins
// with its command-line word, the precision of its times, and what it carries besides.
struct RoundTrip
{
    const char *word;
    std::int64_t precisionMs; // times come back truncated to this
    bool carriesLinks;
    bool keepsDisabled; // written as silent chapters rather than left out
};

const RoundTrip kRoundTrips[] = {
    {"psc", 1, true, false},
    {"json", 1, false, false},
    {"auphonic", 1, true, false},
    {"youtube", 1000, true, false},
    {"json-chapters", 1, true, true},
    {"audacity", 1, false, false},
    {"webvtt", 1, false, false},
    {"ffmetadata", 1, false, false},
};

std::unique_ptr<JVSavePanelExporter> exporterForWord(const QString &word)
{
    JVExporter::registerBuiltInExporters();
    for (const auto &exporterClass : JVExporter::allExporters()) {
        if (exporterClass.commandLineWord == word) {
            std::unique_ptr<JVExporter> exporter = exporterClass.create();
            if (auto *savePanel = dynamic_cast<JVSavePanelExporter *>(exporter.get())) {
                exporter.release();
                return std::unique_ptr<JVSavePanelExporter>(savePanel);
            }
        }
    }
    return nullptr;
}

TEST(ImportRoundTrip, EveryExporterWithTitlesAndTimesReadsBackAsTheSameChapters)
{
    // Times that binary floating point holds exactly, so that only the format's precision
    // shows; titles with what each format must escape.
    const JVChapterManager::ChapterList chapters = {
        makeChapter(0, QStringLiteral("Intro")),
        makeChapter(62.5,
                    QStringLiteral("Q&A <live> \"quoted\" \u00e4\u00f6\u00fc \U0001F600"),
                    QStringLiteral("https://example.org/?a=1&b=2")),
        makeChapter(1000, QStringLiteral("Left out"), QString(), false),
        makeChapter(3723.25, QStringLiteral("One hour, two minutes; three = 3#")),
        makeChapter(5000.125, QStringLiteral("Outro"), QStringLiteral("https://example.org/o")),
    };
    for (const RoundTrip &roundTrip : kRoundTrips) {
        SCOPED_TRACE(roundTrip.word);
        const auto exporter = exporterForWord(QString::fromUtf8(roundTrip.word));
        ASSERT_TRUE(exporter);
        const QByteArray bytes = exporter->fileData(contentWith(chapters, false, 5100.0));

        QString error;
        const auto imported = JVChapterTextFormats::parse(bytes, &error);
        ASSERT_TRUE(imported) << error.toStdString() << "\n" << bytes.toStdString();

        QList<JVChapterMark> expected;
        for (const auto &chapter : chapters) {
            if (!chapter->enabled() && !roundTrip.keepsDisabled)
                continue;
            const auto ms = static_cast<std::int64_t>(chapter->timeStamp() * 1000.0);
            expected.append({ms / roundTrip.precisionMs * roundTrip.precisionMs,
                             chapter->title(),
                             roundTrip.carriesLinks ? chapter->link() : QString(),
                             chapter->enabled()});
        }
        EXPECT_EQ(imported->chapters, expected) << bytes.toStdString();
    }
}

// A time read from a file is written back as it was by every export, which truncates to the
// millisecond: 1.001 s is 1.000999... as a double, and came back as 1.000.
TEST(ImportRoundTrip, TimesReadFromAFileAreWrittenBackToTheMillisecond)
{
    for (std::int64_t ms = 0; ms < 4 * 3600 * 1000; ++ms) {
        const double t = JVTimeText::secondsOfMilliseconds(ms);
        if (static_cast<std::int64_t>(t * 1000.0) != ms) {
            ADD_FAILURE() << ms << " ms comes back as " << static_cast<std::int64_t>(t * 1000.0);
            break;
        }
    }
    EXPECT_EQ(static_cast<std::int64_t>(JVTimeText::secondsOfMilliseconds(-1001) * 1000.0), -1001);

    const QByteArray file = "<psc:chapters version=\"1.2\" "
                            "xmlns:psc=\"http://podlove.org/simple-chapters\">\n"
                            "<psc:chapter start=\"00:00:01.001\" title=\"B\" />\n"
                            "<psc:chapter start=\"01:09:37.266\" title=\"D\" />\n"
                            "</psc:chapters>\n";
    QString error;
    const auto imported = JVChapterTextFormats::parse(file, &error);
    ASSERT_TRUE(imported) << error.toStdString();
    const auto exporter = exporterForWord(QStringLiteral("psc"));
    ASSERT_TRUE(exporter);
    const QByteArray bytes =
        exporter->fileData(contentWith(JVChapterMark::chapters(imported->chapters), false, 5000.0));
    EXPECT_TRUE(bytes.contains("start=\"00:00:01.001\"")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("start=\"01:09:37.266\"")) << bytes.toStdString();
}

} // namespace
