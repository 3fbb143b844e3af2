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
// (layout, indentation, what a parser would not keep) passes through unchanged.
class JVHindenburgExporter : public JVExporter
{
public:
    struct MergeResult
    {
        enum class Outcome {
            Merged,
            NoSessionTag,       // no "</Session>": not a session we can place markers in
            UnclosedMarkerList, // a marker list we would damage, for instance "<Markers />"
        };
        Outcome outcome = Outcome::Merged;
        QString text; // the merged session, for Merged only
    };

    QString name() const override { return QStringLiteral("Hindenburg"); }
    void exportChapters(std::shared_ptr<JVChapterDocument> document,
                        JVExportPanels &panels) override;

    // Pure: the session's text with the enabled chapters of `chapters` (ascending time)
    // merged in.
    static MergeResult mergeChaptersIntoSession(const QString &session,
                                                const JVChapterManager::ChapterList &chapters);
    // Strict: nothing for bytes that are not UTF-8. A byte-order mark is kept so that it is
    // written back.
    static std::optional<QString> decodeSession(const QByteArray &bytes);
    // "&" as "&amp;", and the quote and angle brackets too, so that the session stays
    // well-formed.
    static QString urlEncodeString(const QString &text);
    // The highest value after any `Id="` in the marker section; 0 when there is none.
    static std::int32_t highestMarkerId(QStringView sectionText);
    static QString markerLine(const JVChapter &chapter, std::int32_t id);

private:
    static void
    mergeChaptersIntoFile(JVChapterDocument *document, const QString &path, JVExportPanels &panels);
};
