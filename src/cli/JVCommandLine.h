// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

#include <optional>

class QIODevice;
class QProcessEnvironment;

// The command line: export and new documents without a display.
class JVCommandLine
{
public:
    // Whether these arguments (without the program name) ask for a command rather than the
    // application's windows; an unknown command word counts, to be refused.
    static bool handles(const QStringList &arguments);
    // Runs the command and answers its exit status: 0 done, 1 failed, 2 bad arguments.
    static int run(const QStringList &arguments, QIODevice &out, QIODevice &err);
    // run on the process's standard output and error; a standard output that could not be
    // written, flushed or closed fails the command.
    static int runOnStandardStreams(const QStringList &arguments);

    // Whether the windows have somewhere to go: a display, or a platform that needs none.
    static bool hasDisplay(const QProcessEnvironment &environment);
    // One line for standard error, saying which words work without a display.
    static QString noDisplayMessage(const QProcessEnvironment &environment);
    // The commands that need no display, for both messages about a missing one.
    static QString commandsWithoutDisplay();

    // What the application's own run takes: OSC and recorder overrides for this run and the
    // documents.
    struct ApplicationArguments
    {
        std::optional<int> oscPort;
        std::optional<QStringList> oscOutputs;
        // "--follow obs[:HOST:PORT] | reaper[:LISTEN_PORT:REAPER_PORT] | ardour[:HOST:PORT]" as
        // given; the application reads it.
        std::optional<QString> follow;
        QStringList documents;
        // Open the windows in compact mode.
        bool compact = false;
        // Qt's "-platform" from the command line, which Qt prefers to QT_QPA_PLATFORM.
        std::optional<QString> platform;
        // Qt's "-display", the X server to use in place of DISPLAY's.
        std::optional<QString> display;
    };
    static std::optional<ApplicationArguments>
    parseApplicationArguments(const QStringList &arguments, QString *errorMessage);

    static QString usage();
    static QString versionText();
};
