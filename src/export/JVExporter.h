// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class JVChapterDocument;
class JVExportPanels;

// One export format. Exporters are created for one export and carry no state.
class JVExporter
{
public:
    struct Class
    {
        QString name;
        std::function<std::unique_ptr<JVExporter>()> create;
        QString commandLineWord;
    };

    virtual ~JVExporter() = default;

    virtual QString name() const { return QString(); }
    // The format's word after "export --format"; fixed, since scripts depend on it.
    virtual QString commandLineWord() const { return QString(); }
    // The command-line flag that switches the format's option on; empty without an option.
    virtual QString commandLineOption() const { return QString(); }
    // Whether the format places its chapters into a file the user already has, which must
    // therefore exist and be a regular file.
    virtual bool mergesIntoExistingFile() const { return false; }
    // The bytes of a new file of this format with the document's chapters at this moment,
    // for targets that are written to rather than replaced (standard output, a pipe); nothing
    // for a format that merges into an existing file.
    virtual std::optional<QByteArray>
    newFileData(JVChapterDocument *document, const QString &targetPath, bool optionOn) const;
    // Starts the export and returns; the work finishes in the panel's completion. The
    // document may be null (no document open). The panels must outlive their completions; the
    // exporter object need not.
    virtual void exportChapters(std::shared_ptr<JVChapterDocument> document,
                                JVExportPanels &panels);

    template<typename T>
    static void registerExporter()
    {
        if constexpr (!std::is_same_v<T, JVExporter>)
            registerExporterClass(
                {T().name(), [] { return std::make_unique<T>(); }, T().commandLineWord()});
    }
    static void registerExporterClass(Class exporterClass);
    // Sorted by name, by character code; empty before any registration.
    static QList<Class> allExporters();
    // Registers the eight built-in formats once per process.
    static void registerBuiltInExporters();

protected:
    // Atomic, so a failure leaves the target as it was; the failure is shown in an alert.
    static bool
    writeFileReportingFailure(const QString &path, const QByteArray &bytes, JVExportPanels &panels);
};
