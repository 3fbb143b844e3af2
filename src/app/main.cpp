// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVApplication.h"
#include "app/JVSingleInstance.h"
#include "cli/JVCommandLine.h"
#include "core/EventLoop.h"
#include "recorder/JVRecorderSetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler g_qtMessageHandler = nullptr;

// Qt aborts, leaving a core dump and advice to reinstall, when no platform starts: a DISPLAY
// that no X server answers on, say. Jelvane says what it tried and ends with status 1.
void endWhenNoPlatformStarts(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        g_qtMessageHandler(type, context, text);
        return;
    }
    const QString shown = text.section(QStringLiteral(". "), 0, 0);
    std::fprintf(stderr,
                 "jelvane: cannot open a window on DISPLAY=\"%s\" WAYLAND_DISPLAY=\"%s\": %s\n%s\n",
                 qgetenv("DISPLAY").constData(),
                 qgetenv("WAYLAND_DISPLAY").constData(),
                 qPrintable(shown),
                 qPrintable(JVCommandLine::commandsWithoutDisplay()));
    std::_Exit(1);
}

// Options for the run that a running Jelvane does not take with the documents: said, rather
// than lost, so that nobody counts on outputs or a recorder that were never set.
void tellOptionsNotHandedOver(const JVCommandLine::ApplicationArguments &arguments)
{
    QStringList options;
    if (arguments.oscPort)
        options << QStringLiteral("--osc-port");
    if (arguments.oscOutputs)
        options << QStringLiteral("--osc-output");
    if (arguments.follow)
        options << QStringLiteral("--follow");
    if (arguments.compact)
        options << QStringLiteral("--compact");
    if (options.isEmpty())
        return;
    std::fprintf(stderr,
                 "jelvane: Jelvane is already running and keeps its own settings; not applied: %s "
                 "(quit it first to start with them)\n",
                 qPrintable(options.join(QStringLiteral(", "))));
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    if (JVCommandLine::handles(arguments)) {
        QCoreApplication app(argc, argv);
        return JVCommandLine::runOnStandardStreams(QCoreApplication::arguments().mid(1));
    }

    QString error;
    const auto parsed = JVCommandLine::parseApplicationArguments(arguments, &error);
    std::optional<JVSettingsManager::RecorderSettings> follow;
    if (parsed && parsed->follow) {
        follow = JVRecorderSetup::parseFollow(*parsed->follow, &error);
    }
    if (!parsed || (parsed->follow && !follow)) {
        QFile err;
        err.open(stderr, QIODevice::WriteOnly);
        err.write(QStringLiteral("jelvane: %1\nTry 'jelvane --help' for more information.\n")
                      .arg(error)
                      .toUtf8());
        return 2;
    }
    // Qt would abort with its platform message; say what is missing and what works anyway.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (parsed->platform)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), *parsed->platform);
    // The programs Jelvane starts (a browser for a link) open on the same display.
    if (parsed->display) {
        environment.insert(QStringLiteral("DISPLAY"), *parsed->display);
        qputenv("DISPLAY", parsed->display->toLocal8Bit());
    }
    if (!JVCommandLine::hasDisplay(environment)) {
        QFile err;
        err.open(stderr, QIODevice::WriteOnly);
        err.write(JVCommandLine::noDisplayMessage(environment).toUtf8());
        return 1;
    }
    // One instance per session: a later launch hands its documents over and ends, before it
    // starts anything heavy (windows, the OSC port, hotkeys).
    const QStringList documents = JVSingleInstance::absolutePaths(parsed->documents);
    JVSingleInstance::HandOver handOver;
    {
        QCoreApplication probe(argc, argv);
        handOver = JVSingleInstance::handOver(documents);
    }
    if (handOver == JVSingleInstance::HandOver::Done) {
        tellOptionsNotHandedOver(*parsed);
        return 0;
    }
    g_qtMessageHandler = qInstallMessageHandler(endWhenNoPlatformStarts);
    const bool loopChosen = EventLoop::chooseQtsOwn();
    JVApplication app(argc, argv, {parsed->oscPort, parsed->oscOutputs}, follow);
    EventLoop::forgetChoice(loopChosen);
    qInstallMessageHandler(g_qtMessageHandler);
    JVSingleInstance instance;
    if (!instance.start(app, documents, handOver)) {
        tellOptionsNotHandedOver(*parsed);
        return 0;
    }
    app.applicationDidFinishLaunching(documents, instance.ownsAutosaves(), parsed->compact);
    if (app.hasQuit())
        return 0;
    instance.tellWhenAutosavesAreElsewhere();
    return app.exec();
}
