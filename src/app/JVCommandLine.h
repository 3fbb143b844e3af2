#pragma once

#include <QStringList>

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

    static QString usage();
    static QString versionText();
};
