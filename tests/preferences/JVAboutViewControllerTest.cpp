// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVAboutViewController.h"
#include "preferences/JVGeneralPrefsViewController.h"

#include <QLabel>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

// Checks the texts on the about pane, its version label and its credits, and that both preference
// panes supply the identifier, label and image for their toolbar items.
TEST(JVAboutViewControllerTest, VersionLabelShowsVersionAndBuild)
{
    JVAboutViewController pane;
    // The macro must expand to a string literal, as QStringLiteral accepts nothing else.
    EXPECT_EQ(pane.versionLabel()->text(), QStringLiteral(JELVANE_EXPECTED_VERSION_LABEL));
}

TEST(JVAboutViewControllerTest, CreditsComeFromTheResource)
{
    JVAboutViewController pane;
    const QString credits = pane.readmeView()->toPlainText();
    // What the product links; libplist is only the tests' reference reader.
    for (const char *library : {"Qt 6", "liblo", "xcb-keysyms"})
        EXPECT_TRUE(credits.contains(QLatin1String(library))) << library;
    EXPECT_FALSE(credits.contains(QLatin1String("libplist")));
}

TEST(JVPreferencePaneTest, PanesNameTheirToolbarItems)
{
    JVAboutViewController about;
    // The general pane asks a callback for its audio devices; an empty list will do, since no
    // device matters here.
    JVGeneralPrefsViewController general([] { return QList<QVariantMap>(); });
    const struct
    {
        // A base class pointer lets one loop check both panes through the interface they share.
        JVPreferencePane *pane;
        const char *identifier;
        const char *label;
    } rows[] = {
        {&general, "GeneralPreferences", "General"},
        {&about, "About", "About"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(row.pane->identifier(), row.identifier);
        EXPECT_EQ(row.pane->toolbarItemLabel(), row.label);
        // A null image would leave the toolbar item without a picture.
        EXPECT_FALSE(row.pane->toolbarItemImage().isNull()) << row.identifier;
    }
}

} // namespace
