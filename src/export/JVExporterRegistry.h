// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVExporter.h"

#include <QList>

// An ordered list of exporter classes. The process has one (behind JVExporter's class
// functions); tests make their own so that they leave the process's list alone.
class JVExporterRegistry
{
public:
    static JVExporterRegistry &processRegistry();

    // No check for a class registered twice: it is then listed twice.
    void registerExporterClass(JVExporter::Class exporterClass);
    // Sorted by menu section, then by name comparing UTF-16 code units, never the locale, so
    // the menu order is the same everywhere; equal names keep their registration order.
    QList<JVExporter::Class> allExporters() const;

private:
    QList<JVExporter::Class> m_classes;
};
