#include "app/JVApplication.h"
#include "app/JVCommandLine.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    if (JVCommandLine::handles(arguments)) {
        QCoreApplication app(argc, argv);
        QFile out;
        QFile err;
        out.open(stdout, QIODevice::WriteOnly);
        err.open(stderr, QIODevice::WriteOnly);
        return JVCommandLine::run(QCoreApplication::arguments().mid(1), out, err);
    }

    QString error;
    const auto parsed = JVCommandLine::parseApplicationArguments(arguments, &error);
    if (!parsed) {
        QFile err;
        err.open(stderr, QIODevice::WriteOnly);
        err.write(QStringLiteral("jelvane: %1\nTry 'jelvane --help' for more information.\n")
                      .arg(error)
                      .toUtf8());
        return 2;
    }
    JVApplication app(argc, argv, {parsed->oscPort, parsed->oscOutputs});
    app.applicationDidFinishLaunching(parsed->documents);
    return app.exec();
}
