// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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
        int menuSection = 0;
    };

    virtual ~JVExporter() = default;

    virtual QString name() const { return QString(); }
    // The menu lists its sections one after the other, each in name order: the formats added
    // later come after the first eight, which keep their places.
    virtual int menuSection() const { return 0; }
    // The format's word after "export --format"; fixed, since scripts depend on it.
    virtual QString commandLineWord() const { return QString(); }
    // The command-line flag that switches the format's option on; empty without an option.
    virtual QString commandLineOption() const { return QString(); }
    // Whether the format places its chapters into a file the user already has, which must
    // therefore exist and be a regular file.
    virtual bool mergesIntoExistingFile() const { return false; }
    // The rules of the platform the format is made for that the document's chapters break,
    // one line each; the export asks before writing such a file, the command line warns.
    virtual QStringList problems(JVChapterDocument *document) const;
    // The bytes of a new file of this format with the document's chapters at this moment,
    // for targets that are written to rather than replaced (standard output, a pipe); nothing
    // for a format that merges into an existing file. An empty path is standard output.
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
            registerExporterClass({T().name(),
                                   [] { return std::make_unique<T>(); },
                                   T().commandLineWord(),
                                   T().menuSection()});
    }
    static void registerExporterClass(Class exporterClass);
    // Sorted by menu section, then by name by character code; empty before any registration.
    static QList<Class> allExporters();
    // Registers the built-in formats once per process.
    static void registerBuiltInExporters();

protected:
    // Atomic, so a failure leaves the target as it was; the failure is shown in an alert.
    static bool
    writeFileReportingFailure(const QString &path, const QByteArray &bytes, JVExportPanels &panels);
};
