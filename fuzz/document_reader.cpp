// SPDX-License-Identifier: GPL-3.0-or-later
// Opens any bytes as a document file, then shows and saves what it read as a window would.
#include "core/UserDefaults.h"
#include "document/JVChapterDocument.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QString columns[] = {QStringLiteral("number"),
                           QStringLiteral("enabled"),
                           QStringLiteral("time"),
                           QStringLiteral("title"),
                           QStringLiteral("link"),
                           QStringLiteral("duration")};

void showEveryCell(JVChapterDocument &document)
{
    for (qsizetype row = 0; row < document.chapterManager().count(); ++row) {
        for (const QString &column : columns)
            document.cellValue(column, row);
    }
    // The time column in absolute mode, without switching the setting: writing it for every
    // input would make the fuzzer many times slower.
    for (JVChapterManager *list :
         {&document.chapterManager(), &document.templateViewController().chapterManager()}) {
        for (const JVChapterPtr &chapter : list->allChapters()) {
            if (const std::optional<PlistDate> date = chapter->realDate())
                JVChapterDocument::absoluteTimeText(*date);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // Never the user's own settings.
    static QTemporaryDir settingsDir;
    UserDefaults::setStandardFile(settingsDir.filePath(QStringLiteral("settings.ini")));
    JVSettingsManager::registerDefaults(13.0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    JVChapterDocument document;
    QString error;
    if (!document.readDocumentData(bytes, &error)) {
        if (error.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    showEveryCell(document);
    // What was read must save, and the saved file must open again.
    JVChapterDocument reopened;
    if (!reopened.readDocumentData(document.documentData(), &error) ||
        reopened.chapterManager().count() != document.chapterManager().count())
        std::abort();
    return 0;
}
