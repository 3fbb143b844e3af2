// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVExporterRegistry.h"
#include "export/JVExporter.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Keeps order and duplicates, so comparing the lists checks the position of the entries as well as
// their presence.
QStringList namesOf(const QList<JVExporter::Class> &classes)
{
    QStringList names;
    for (const auto &exporterClass : classes)
        names.append(exporterClass.name);
    return names;
}

// Entries with equal names are told apart by what their factories make.
class TaggedExporter : public JVExporter
{
public:
    explicit TaggedExporter(int tag = 0)
        : tag(tag)
    {}
    QString name() const override { return QStringLiteral("Tagged"); }
    int tag;
};

JVExporter::Class taggedClass(const QString &name, int tag)
{
    // The tag is captured by value, so the factory can be called long after this function has
    // returned. menuSection is not given and keeps its default.
    return {
        name, [tag] { return std::make_unique<TaggedExporter>(tag); }, QStringLiteral("tagged")};
}

int tagOf(const JVExporter::Class &exporterClass)
{
    const auto exporter = exporterClass.create();
    // The cast is unchecked, so this must be used on entries made by taggedClass alone. The tag is
    // returned as a copy, since the exporter is destroyed on return.
    return static_cast<TaggedExporter &>(*exporter).tag;
}

} // namespace

TEST(JVExporterRegistry, BuiltInsRegisterOnceInMenuOrder)
{
    JVExporter::registerBuiltInExporters();
    // The second call must add nothing; otherwise the list below would hold each built-in twice.
    JVExporter::registerBuiltInExporters();
    const auto classes = JVExporter::allExporters();
    // Two runs, each sorted within itself: "Audacity Labels" follows "YouTube" because its group
    // comes later, not because of its name.
    EXPECT_EQ(namesOf(classes),
              QStringList({"Auphonic",
                           "Final Cut Pro X",
                           "Hindenburg",
                           "JSON",
                           "Markdown",
                           "Podlove Simple Chapters",
                           "Titles as Tags",
                           "YouTube",
                           // The later formats follow, in name order of their own.
                           "Audacity Labels",
                           "Cue Sheet",
                           "FFmpeg Metadata",
                           "Podcasting 2.0 Chapters",
                           "WebVTT Chapters"}));
    // A menu item makes its exporter from its position: the factory must match the name.
    for (const auto &exporterClass : classes)
        EXPECT_EQ(exporterClass.create()->name(), exporterClass.name);
}

TEST(JVExporterRegistry, BaseClassIsNotRegistered)
{
    // Called here too, so this test does not rely on another having run first. Registering again
    // is harmless, as the test above shows.
    JVExporter::registerBuiltInExporters();
    // Compares before and after instead of a fixed list, so this test need not change when a
    // format is added.
    const QStringList before = namesOf(JVExporter::allExporters());
    JVExporter::registerExporter<JVExporter>();
    EXPECT_EQ(namesOf(JVExporter::allExporters()), before);
    EXPECT_EQ(JVExporter().name(), QString());
}

TEST(JVExporterRegistry, SortsByCharacterCodeStablyAndKeepsDuplicates)
{
    // A registry of its own, apart from the one behind JVExporter's static functions, so it starts
    // empty and the entries below do not reach other tests.
    JVExporterRegistry registry;
    EXPECT_TRUE(registry.allExporters().isEmpty());

    registry.registerExporterClass(taggedClass("beta", 1));
    registry.registerExporterClass(taggedClass("\u00C9clair", 2));
    registry.registerExporterClass(taggedClass("alpha", 3));
    registry.registerExporterClass(taggedClass("Zeta", 4));
    // The same name as the first entry, with another tag. Both must be kept, and the tag is what
    // tells them apart after sorting.
    registry.registerExporterClass(taggedClass("beta", 5));

    const auto classes = registry.allExporters();
    // Upper case before lower case and accented letters last, whatever the locale says.
    EXPECT_EQ(namesOf(classes), QStringList({"Zeta", "alpha", "beta", "beta", "\u00C9clair"}));
    // Equal names stay in the order of registration: tag 1 was added first and tag 5 last. An
    // unstable sort could swap them without changing the list of names.
    EXPECT_EQ(tagOf(classes[2]), 1);
    EXPECT_EQ(tagOf(classes[3]), 5);
}

TEST(JVExporterRegistry, ALaterMenuSectionComesAfterTheWholeFirst)
{
    JVExporterRegistry registry;
    auto later = taggedClass("Alpha", 1);
    // Section 1 outranks the name: "Alpha" would come first by name alone and was also registered
    // first, yet it ends up last. The other two keep the default section and are sorted by name
    // before it.
    later.menuSection = 1;
    registry.registerExporterClass(later);
    registry.registerExporterClass(taggedClass("Zeta", 2));
    registry.registerExporterClass(taggedClass("Beta", 3));
    EXPECT_EQ(namesOf(registry.allExporters()), QStringList({"Beta", "Zeta", "Alpha"}));
}
