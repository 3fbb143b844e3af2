// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVOSCPreferencesWidget.h"
#include "core/UserDefaults.h"
#include "remote/JVOSCController.h"
#include "settings/JVSettingsManager.h"

#include "../TestWait.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// Drives the OSC preferences widget through its named child controls and checks what reaches the
// settings, the controller and the visible texts. Each test starts from a fresh settings file,
// with a controller built on it and a widget built on that controller. Edits go in through the
// controls and are checked in JVSettingsManager and the controller; status changes come back as
// row texts, which the tests poll because they may arrive later.
class OscPreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings must point into the temporary directory before anything reads or writes
        // them, so a test neither sees nor changes the user's own.
        UserDefaults::setStandardFile(settingsDir.filePath(QStringLiteral("settings.ini")));
        JVSettingsManager::registerDefaults();
        // Port 0 makes the system pick a free port, so runs do not collide. The setting stays 0
        // while inPort() gives the port really bound.
        JVSettingsManager::setOSCPort(0);
        controller = std::make_unique<JVOSCController>(nullptr, [] { return nullptr; });
        widget = std::make_unique<JVOSCPreferencesWidget>(controller.get());
    }

    // A missing child is reported by name but does not stop the test: the null pointer is still
    // returned, and callers use it unchecked.
    template<typename T>
    T *child(const char *name)
    {
        T *found = widget->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // Reads the rows afresh at each call, so a waiting lambda that calls it sees status changes.
    QStringList listTexts()
    {
        QStringList texts;
        auto *list = child<QListWidget>("outputsList");
        for (int k = 0; k < list->count(); ++k)
            texts << list->item(k)->text();
        return texts;
    }

    void addOutput(const QString &entry)
    {
        child<QLineEdit>("newOutputEdit")->setText(entry);
        QTest::mouseClick(child<QPushButton>("addOutputButton"), Qt::LeftButton);
    }

    // Members are destroyed in reverse order: the widget goes before the controller it was given
    // as a raw pointer, and the directory goes last.
    QTemporaryDir settingsDir;
    std::unique_ptr<JVOSCController> controller;
    std::unique_ptr<JVOSCPreferencesWidget> widget;
};

TEST_F(OscPreferencesTest, ShowsTheAddressAndTheBoundPort)
{
    const QString text = child<QLabel>("addressLabel")->text();
    EXPECT_TRUE(text.contains(QString::number(controller->inPort()))) << text.toStdString();
    EXPECT_TRUE(text.contains(JVOSCPreferencesWidget::localAddresses().first()));
    EXPECT_FALSE(JVOSCPreferencesWidget::localAddresses().isEmpty());
    EXPECT_EQ(child<QSpinBox>("portSpinBox")->value(), 0);
}

TEST_F(OscPreferencesTest, PortEditGoesToTheSettingsAndReopensThePort)
{
    // Binding to port 0 yields a port that is free now. The inner scope closes the probe again,
    // since the controller could not bind the port while the probe held it.
    quint16 freePort = 0;
    {
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        freePort = probe.localPort();
    }
    child<QSpinBox>("portSpinBox")->setValue(freePort);
    EXPECT_EQ(JVSettingsManager::oscPort(), freePort);
    EXPECT_EQ(controller->inPort(), freePort);
    EXPECT_TRUE(child<QLabel>("addressLabel")->text().contains(QString::number(freePort)));
}

TEST_F(OscPreferencesTest, OutputsAreAddedWithTheirStatusAndRemoved)
{
    addOutput(QStringLiteral("127.0.0.1:9000"));
    // The .invalid domain is reserved and never resolves, so this entry is well formed and stored,
    // yet must end in an error status.
    addOutput(QStringLiteral("nonexistent.invalid:9000"));
    EXPECT_EQ(JVSettingsManager::oscOutputs(),
              QStringList({"127.0.0.1:9000", "nonexistent.invalid:9000"}));
    EXPECT_TRUE(child<QLineEdit>("newOutputEdit")->text().isEmpty());

    // The lookup can take long to fail, hence the 20 seconds. The size is tested first so that
    // texts[1] exists.
    const bool reported = QTest::qWaitFor(
        [&] {
            const QStringList texts = listTexts();
            return texts.size() == 2 && texts[1].contains(QStringLiteral("cannot resolve host"));
        },
        20000);
    EXPECT_TRUE(reported) << listTexts().join(" | ").toStdString();
    EXPECT_TRUE(listTexts().value(0).contains(QStringLiteral("ready")));

    // Not an entry: refused with a hint, nothing stored.
    addOutput(QStringLiteral("just-a-host"));
    EXPECT_EQ(JVSettingsManager::oscOutputs().size(), 2);
    EXPECT_FALSE(child<QLabel>("outputsNote")->text().isEmpty());

    child<QListWidget>("outputsList")->setCurrentRow(0);
    QTest::mouseClick(child<QPushButton>("removeOutputButton"), Qt::LeftButton);
    EXPECT_EQ(JVSettingsManager::oscOutputs(), QStringList{"nonexistent.invalid:9000"});
    EXPECT_EQ(listTexts().size(), 1);
}

// Outputs given on the command line are where the status goes in this run: listed with their
// state, beside the stored ones that wait for the next run.
TEST_F(OscPreferencesTest, CommandLineOutputsAreListedForTheirRun)
{
    JVSettingsManager::setOSCOutputs({QStringLiteral("127.0.0.1:9100")});
    // The widget goes first, because the assignment below destroys the controller it was built on.
    widget.reset();
    controller = std::make_unique<JVOSCController>(
        nullptr,
        [] { return nullptr; },
        JVOSCController::Overrides{std::nullopt, QStringList{QStringLiteral("127.0.0.1:9200")}});
    widget = std::make_unique<JVOSCPreferencesWidget>(controller.get());
    ASSERT_TRUE(jvtest::waitUntil([&] {
        return listTexts() ==
               QStringList({"127.0.0.1:9100 \u2014 not used in this run (outputs set on the "
                            "command line)",
                            "127.0.0.1:9200 (command line, this run) \u2014 ready"});
    })) << listTexts().join(" | ").toStdString();
    // Row 1 is the command line output, which has no stored entry to remove.
    child<QListWidget>("outputsList")->setCurrentRow(1);
    EXPECT_FALSE(child<QPushButton>("removeOutputButton")->isEnabled());
}

TEST_F(OscPreferencesTest, AcceptFromNetworkCheckboxFollowsAndWritesTheSetting)
{
    auto *box = child<QCheckBox>("acceptFromNetworkCheckBox");
    EXPECT_TRUE(box->isChecked());
    box->click();
    EXPECT_FALSE(JVSettingsManager::oscAcceptFromNetwork());
    EXPECT_FALSE(controller->manager().acceptsFromNetwork());
    EXPECT_TRUE(child<QLabel>("addressLabel")->text().startsWith(QStringLiteral("127.0.0.1,")));

    // The other direction: a change made outside the widget must reach the box, with no event loop
    // run in between.
    JVSettingsManager::setOSCAcceptFromNetwork(true);
    EXPECT_TRUE(box->isChecked());
}

// A send that fails shows beside the output as soon as it happens, and "ready" comes back with
// the next send that gets through.
TEST_F(OscPreferencesTest, AFailedSendShowsBesideTheOutputUntilOneGetsThrough)
{
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(receiver.localPort());
    addOutput(entry);
    // Compares the whole row, so a leftover error text fails it; value(0) gives an empty string if
    // there is no row.
    const auto shows = [&](const QString &text) {
        return jvtest::waitUntil([&] { return listTexts().value(0) == text; });
    };
    ASSERT_TRUE(shows(entry + QStringLiteral(" — ready"))) << listTexts().join(" | ").toStdString();

    // Beyond what one UDP datagram holds.
    controller->sendMessageToAllOutputs(QStringLiteral("/jv/lastChapterTitle"),
                                        {QString(70000, QLatin1Char('x'))});
    // 70000 characters exceed the 65507 bytes that an IPv4 UDP datagram can carry, so the send
    // itself fails, with no answer needed from the receiver.
    EXPECT_TRUE(shows(entry + QStringLiteral(" — sending failed: Attempted to send message in "
                                             "excess of maximum message size")))
        << listTexts().join(" | ").toStdString();

    controller->sendMessageToAllOutputs(QStringLiteral("/jv/isRecording"), {true});
    EXPECT_TRUE(shows(entry + QStringLiteral(" — ready"))) << listTexts().join(" | ").toStdString();
    // Confirms that the row's "ready" stands for a datagram that did reach the receiver's socket.
    EXPECT_TRUE(jvtest::waitUntil([&] { return receiver.hasPendingDatagrams(); }));
}

} // namespace
