#pragma once

#include <QStringList>

#include <optional>

class QIODevice;

// The command line: export and new documents without a display.
class JVCommandLine
{
public:
    // Whether these arguments (without the program name) ask for a command rather than the
    // application's windows.
    static bool handles(const QStringList &arguments);
    // Runs the command and answers its exit status: 0 done, 1 failed, 2 bad arguments.
    static int run(const QStringList &arguments, QIODevice &out, QIODevice &err);

    // What the application's own run takes: OSC overrides for this run and the documents.
    struct ApplicationArguments
    {
        std::optional<int> oscPort;
        std::optional<QStringList> oscOutputs;
        QStringList documents;
    };
    static std::optional<ApplicationArguments>
    parseApplicationArguments(const QStringList &arguments, QString *errorMessage);

    static QString usage();
    static QString versionText();
};
