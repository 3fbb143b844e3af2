// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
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
    };

    virtual ~JVExporter() = default;

    virtual QString name() const { return QString(); }
    // Starts the export and returns; the work finishes in the panel's completion. The
    // document may be null (no document open). The panels must outlive their completions; the
    // exporter object need not.
    virtual void exportChapters(std::shared_ptr<JVChapterDocument> document,
                                JVExportPanels &panels);

    template<typename T>
    static void registerExporter()
    {
        if constexpr (!std::is_same_v<T, JVExporter>)
            registerExporterClass({T().name(), [] {
                                       return std::make_unique<T>();
                                   }});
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
