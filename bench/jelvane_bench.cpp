// SPDX-License-Identifier: GPL-3.0-or-later
// Timings of what grows with a long show: the document file, every export, ordered reads.
#include "document/JVChapterDocument.h"
#include "export/JVExporter.h"
#include "export/JVHindenburgExporter.h"
#include "export/JVSavePanelExporter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Builds one fixed set of synthetic chapters and uses Google Benchmark to time saving, reading,
// exporting, indexed reads and sorting on it. Each benchmark fills its own document before its
// timing loop, so only the loop body is measured. The exporters must be registered before the
// benchmarks run, because the render benchmark looks them up by index.
constexpr int kChapters = 10000;

void fill(JVChapterDocument &document)
{
    for (int i = 0; i < kChapters; ++i) {
        auto chapter = JVChapter::create();
        // Times rise with i, so chapters are added in time order. The last one starts at 9999 *
        // 7.25 = 72492.75, just inside the duration of 72500 set after the loop.
        chapter->setTimeStamp(i * 7.25);
        chapter->setTitle(QStringLiteral("Chapter %1 & more").arg(i));
        // Links go to the indexes divisible by 3 and disabled chapters are those divisible by 10,
        // so index 30 has a link and is disabled while index 31 has neither property.
        chapter->setLink(i % 3 ? QString() : QStringLiteral("https://example.org/%1").arg(i));
        chapter->setEnabled(i % 10 != 0);
        chapter->setRealDate(PlistDate{700000000.0 + i});
        document.chapterManager().addChapter(chapter);
    }
    document.setDuration(kChapters * 7.25);
}

void BM_WriteDocument(benchmark::State &state)
{
    JVChapterDocument document;
    fill(document);
    for (auto _ : state)
        benchmark::DoNotOptimize(document.documentData());
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State &state)
{
    JVChapterDocument written;
    fill(written);
    const QByteArray bytes = written.documentData();
    for (auto _ : state) {
        // A fresh document for each pass keeps one read from building on the last; creating and
        // destroying it is part of the measured time.
        JVChapterDocument document;
        if (!document.readDocumentData(bytes, nullptr))
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

void BM_Render(benchmark::State &state)
{
    const auto classes = JVExporter::allExporters();
    // The index comes from DenseRange(0, 12), so thirteen exporters must be registered. One added
    // after index 12 is not timed until that bound is raised.
    const auto &exporterClass = classes.at(state.range(0));
    state.SetLabel(exporterClass.name.toStdString());
    JVChapterDocument document;
    fill(document);
    const auto exporter = exporterClass.create();
    if (const auto *savePanel = dynamic_cast<JVSavePanelExporter *>(exporter.get())) {
        // The content is gathered once outside the loop, which leaves only the making of the
        // file's bytes in the figure.
        const auto content = savePanel->contentOf(&document, "Show.out", true);
        for (auto _ : state)
            benchmark::DoNotOptimize(savePanel->fileData(content));
    } else {
        // An exporter without a save panel is timed as a merge into this smallest session,
        // whichever exporter it is.
        const QString session = QStringLiteral("<Session>\n<Markers>\n</Markers>\n</Session>");
        const auto chapters = document.chapterManager().allChapters();
        for (auto _ : state)
            benchmark::DoNotOptimize(
                JVHindenburgExporter::mergeChaptersIntoSession(session, chapters));
    }
}
BENCHMARK(BM_Render)->DenseRange(0, 12)->Unit(benchmark::kMillisecond);

// 100,000 cell reads of an unchanged sorted list, against one sort of it.
void BM_ChapterAtIndexSorted(benchmark::State &state)
{
    JVChapterDocument document;
    fill(document);
    JVChapterManager &list = document.chapterManager();
    for (auto _ : state) {
        // With 10,000 chapters this walks the whole list ten times per iteration.
        for (int i = 0; i < 100000; ++i)
            benchmark::DoNotOptimize(list.chapterAtIndex(i % kChapters));
    }
}
BENCHMARK(BM_ChapterAtIndexSorted)->Unit(benchmark::kMillisecond);

void BM_OneStableSort(benchmark::State &state)
{
    JVChapterDocument document;
    fill(document);
    const auto chapters = document.chapterManager().allChapters();
    for (auto _ : state) {
        auto copy = chapters;
        // Reversing a new copy gives every sort descending input; the copy and the reversal count
        // in the time too.
        std::reverse(copy.begin(), copy.end());
        std::stable_sort(copy.begin(), copy.end(), [](const auto &a, const auto &b) {
            return a->timeStamp() < b->timeStamp();
        });
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_OneStableSort)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    JVExporter::registerBuiltInExporters();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
