// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVExporter.h"
#include "model/JVChapterManager.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// Adds the enabled chapters as chapter markers to an existing Hindenburg session, in place.
// The merge works on the text, not on a parsed tree, so everything else in the session
// (layout, indentation, what a parser would not keep) passes through unchanged; it acts on
// real tags only, and a result that is not well-formed XML is never written.
class JVHindenburgExporter : public JVExporter
{
public:
    struct MergeResult
    {
        enum class Outcome {
            Merged,
            NoSessionTag,       // no "</Session>": not a session we can place markers in
            UnclosedMarkerList, // a marker list we would damage, for instance "<Markers />"
            NotWellFormed,      // no well-formed session would come of it
            IdsUsedUp,          // the new markers' Ids would pass the largest 32-bit number
        };
        Outcome outcome = Outcome::Merged;
        QString text;    // the merged session, for Merged only
        QString problem; // for NotWellFormed: where and why, for the user
    };

    QString name() const override { return QStringLiteral("Hindenburg"); }
    QString commandLineWord() const override { return QStringLiteral("hindenburg"); }
    bool mergesIntoExistingFile() const override { return true; }
    void exportChapters(std::shared_ptr<JVChapterDocument> document,
                        JVExportPanels &panels) override;

    // Pure: the session's text with the enabled chapters of `chapters` (ascending time)
    // merged in.
    static MergeResult mergeChaptersIntoSession(const QString &session,
                                                const JVChapterManager::ChapterList &chapters);
    // Strict: nothing for bytes that are not UTF-8. A byte-order mark is kept so that it is
    // written back.
    static std::optional<QString> decodeSession(const QByteArray &bytes);
    // The highest value after any `Id="` in the marker section; 0 when there is none.
    static std::int32_t highestMarkerId(QStringView sectionText);
    static QString markerLine(const JVChapter &chapter, std::int32_t id);

private:
    static void
    mergeChaptersIntoFile(JVChapterDocument *document, const QString &path, JVExportPanels &panels);
};
