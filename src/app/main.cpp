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

    JVApplication app(argc, argv);
    app.applicationDidFinishLaunching(QCoreApplication::arguments().mid(1));
    return app.exec();
}
