// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JVCommandLine.h"

#include "core/TextFile.h"
#include "document/JVChapterDocument.h"
#include "export/JVExportPanels.h"
#include "export/JVExporter.h"
#include "templates/JVTemplatesViewController.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace {

enum ExitStatus { Success = 0, Failure = 1, BadArguments = 2 };

std::unique_ptr<JVExporter> exporterForWord(const QString &word)
{
    for (const auto &exporterClass : JVExporter::allExporters()) {
        if (exporterClass.commandLineWord == word)
            return exporterClass.create();
    }
    return nullptr;
}

// The word of the format whose option the flag switches on.
QString wordOwningOption(const QString &flag)
{
    for (const auto &exporterClass : JVExporter::allExporters()) {
        if (exporterClass.create()->commandLineOption() == flag)
            return exporterClass.commandLineWord;
    }
    return QString();
}

// The same file, however it is named: another path, a symbolic link, a hard link.
bool isSameFile(const QString &a, const QString &b)
{
    struct stat first;
    struct stat second;
    if (::stat(QFile::encodeName(a).constData(), &first) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Something that exists and is neither a regular file nor a folder: a device, a pipe, a socket.
bool isSpecialFile(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
           !S_ISDIR(status.st_mode);
}

// A word such as a mistyped command: no option, no path, no extension, and no file of that
// name here.
bool looksLikeCommandWord(const QString &argument)
{
    return !argument.isEmpty() && !argument.startsWith(u'-') && !argument.contains(u'/') &&
           !argument.contains(u'.') && !QFileInfo::exists(argument);
}

void print(QIODevice &device, const QString &text)
{
    device.write(text.toUtf8());
}

int usageError(QIODevice &err, const QString &message)
{
    print(err, QStringLiteral("jelvane: %1\n").arg(message));
    print(err, QStringLiteral("Try 'jelvane --help' for more information.\n"));
    return BadArguments;
}

int failure(QIODevice &err, const QString &message)
{
    print(err, QStringLiteral("jelvane: %1\n").arg(message));
    return Failure;
}

bool readDocument(const QString &path, JVChapterDocument &document, QString *error)
{
    QByteArray bytes;
    QString reason;
    if (!TextFile::readAll(path, &bytes, &reason)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, reason);
        return false;
    }
    if (!document.readDocumentData(bytes, &reason)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, reason);
        return false;
    }
    document.setFilePath(QFileInfo(path).absoluteFilePath());
    return true;
}

// The panels answered at once from the command line's arguments. The export's alerts become
// the command's error message; nothing is opened in an editor from a script.
class CommandLinePanels : public JVExportPanels
{
public:
    CommandLinePanels(QString path, bool optionOn)
        : m_path(std::move(path))
        , m_optionOn(optionOn)
    {}

    void beginSavePanel(const SavePanelRequest &,
                        std::function<void(const SavePanelResult &)> completion) override
    {
        completion({true, m_path, m_optionOn});
    }
    void beginOpenPanel(const QString &,
                        std::function<void(const OpenPanelResult &)> completion) override
    {
        completion({true, m_path});
    }
    void showAlert(const QString &messageText, const QString &informativeText) override
    {
        if (m_error.isEmpty())
            m_error =
                informativeText.isEmpty() ? messageText : messageText + u' ' + informativeText;
    }
    void openInTextEditor(const QString &) override {}

    QString error() const { return m_error; }

private:
    QString m_path;
    bool m_optionOn;
    QString m_error;
};

int runExport(const QStringList &arguments, QIODevice &out, QIODevice &err)
{
    QString format;
    bool timestamps = false;
    bool allMarkers = false;
    QStringList positional;
    const QString timestampsFlag = QStringLiteral("--timestamps");
    const QString allMarkersFlag = QStringLiteral("--all-markers");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--list")) {
            if (arguments.size() != 1)
                return usageError(err, QStringLiteral("--list takes no other arguments"));
            for (const auto &exporterClass : JVExporter::allExporters())
                print(out, exporterClass.commandLineWord + u'\t' + exporterClass.name + u'\n');
            return Success;
        }
        if (argument == QLatin1String("--format")) {
            if (++i == arguments.size())
                return usageError(err, QStringLiteral("--format needs a FORMAT"));
            format = arguments.at(i);
        } else if (argument.startsWith(QLatin1String("--format="))) {
            format = argument.mid(9);
        } else if (argument == timestampsFlag) {
            timestamps = true;
        } else if (argument == allMarkersFlag) {
            allMarkers = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            return usageError(err, QStringLiteral("unknown option %1").arg(argument));
        } else {
            positional << argument;
        }
    }
    if (format.isEmpty())
        return usageError(err, QStringLiteral("export needs --format FORMAT"));
    std::unique_ptr<JVExporter> exporter = exporterForWord(format);
    if (!exporter)
        return usageError(err, QStringLiteral("unknown format '%1'").arg(format));
    if (positional.size() != 2)
        return usageError(err, QStringLiteral("export needs a DOCUMENT and an OUTPUT"));
    for (const auto &[given, flag] :
         {std::pair{timestamps, timestampsFlag}, std::pair{allMarkers, allMarkersFlag}}) {
        if (given && exporter->commandLineOption() != flag)
            return usageError(err,
                              QStringLiteral("%1 applies to the %2 format only")
                                  .arg(flag, wordOwningOption(flag)));
    }
    const QString output = positional.at(1);
    const bool toStandardOutput = output == QLatin1String("-");
    if (toStandardOutput && exporter->mergesIntoExistingFile())
        return usageError(err,
                          QStringLiteral("the %1 format merges into a session file").arg(format));
    // Writing the export over the document would lose every chapter in it.
    if (!toStandardOutput && isSameFile(positional.at(0), output))
        return usageError(
            err,
            QStringLiteral("OUTPUT %1 is the DOCUMENT itself; choose another file").arg(output));

    auto document = std::make_shared<JVChapterDocument>();
    QString error;
    if (!readDocument(positional.at(0), *document, &error))
        return failure(err, error);
    const bool optionOn = timestamps || allMarkers;

    if (toStandardOutput) {
        if (const auto bytes =
                exporter->newFileData(document.get(), document->displayName(), optionOn))
            out.write(*bytes);
        return Success;
    }
    // A device or a pipe (/dev/stdout, a process substitution) is written to, never replaced
    // by a file of the same name as an atomic write would. The session of a merging format is
    // checked by its merge.
    if (!exporter->mergesIntoExistingFile() && isSpecialFile(output)) {
        const QByteArray bytes =
            exporter->newFileData(document.get(), output, optionOn).value_or(QByteArray());
        QFile file(output);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
            return failure(err,
                           QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
        return Success;
    }

    CommandLinePanels panels(output, optionOn);
    exporter->exportChapters(document, panels);
    if (!panels.error().isEmpty())
        return failure(err, panels.error());
    return Success;
}

int runNew(const QStringList &arguments, QIODevice &err)
{
    QString runningOrder;
    bool haveRunningOrder = false;
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--templates")) {
            if (++i == arguments.size())
                return usageError(err, QStringLiteral("--templates needs a RUNNING_ORDER file"));
            runningOrder = arguments.at(i);
            haveRunningOrder = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            return usageError(err, QStringLiteral("unknown option %1").arg(argument));
        } else {
            positional << argument;
        }
    }
    if (positional.size() != 1)
        return usageError(err, QStringLiteral("new needs one DOCUMENT"));
    const QString path = positional.first();
    if (QFileInfo::exists(path))
        return failure(err, QStringLiteral("%1 already exists; not overwriting it").arg(path));

    JVChapterDocument document;
    if (haveRunningOrder) {
        QByteArray bytes;
        QString reason;
        if (!TextFile::readAll(runningOrder, &bytes, &reason))
            return failure(err, QStringLiteral("cannot read %1: %2").arg(runningOrder, reason));
        document.templateViewController().importFromStrings({QString::fromUtf8(bytes)});
    }
    QString reason;
    if (!TextFile::writeAtomically(path, document.documentData(), &reason))
        return failure(err, QStringLiteral("cannot write %1: %2").arg(path, reason));
    return Success;
}

} // namespace

std::optional<JVCommandLine::ApplicationArguments>
JVCommandLine::parseApplicationArguments(const QStringList &arguments, QString *errorMessage)
{
    ApplicationArguments result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--osc-port") || argument == QLatin1String("--osc-output")) {
            if (++i == arguments.size()) {
                *errorMessage = QStringLiteral("%1 needs a value").arg(argument);
                return std::nullopt;
            }
            const QString value = arguments.at(i);
            if (argument == QLatin1String("--osc-port")) {
                bool ok = false;
                const int port = value.toInt(&ok);
                if (!ok || port < 0 || port > 65535) {
                    *errorMessage = QStringLiteral("'%1' is not a port number").arg(value);
                    return std::nullopt;
                }
                result.oscPort = port;
            } else {
                const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
                bool ok = false;
                const int port = colon > 0 ? value.mid(colon + 1).toInt(&ok) : 0;
                if (!ok || port <= 0 || port > 65535) {
                    *errorMessage = QStringLiteral("'%1' is not HOST:PORT").arg(value);
                    return std::nullopt;
                }
                if (!result.oscOutputs)
                    result.oscOutputs = QStringList();
                result.oscOutputs->append(value);
            }
        } else if (argument == QLatin1String("--compact")) {
            result.compact = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            *errorMessage = QStringLiteral("unknown option %1").arg(argument);
            return std::nullopt;
        } else {
            result.documents << argument;
        }
    }
    return result;
}

bool JVCommandLine::handles(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return false;
    const QString &first = arguments.first();
    // A word that is no command is answered with the usage, not with a window trying to
    // open it as a document.
    return first == QLatin1String("export") || first == QLatin1String("new") ||
           first == QLatin1String("--help") || first == QLatin1String("-h") ||
           first == QLatin1String("--version") || looksLikeCommandWord(first);
}

bool JVCommandLine::hasDisplay(const QProcessEnvironment &environment)
{
    const bool x11 = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    const QString platforms = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (platforms.isEmpty())
        return x11 || wayland;
    const auto available = [&](const QString &name) {
        if (name.startsWith(QLatin1String("xcb")))
            return x11;
        if (name.startsWith(QLatin1String("wayland")))
            return wayland;
        return true; // offscreen, minimal, vnc, eglfs, ... need no display server
    };
    // Qt tries each platform of the list in turn ("wayland;xcb"); options follow a colon.
    for (const QString &platform : platforms.split(u';', Qt::SkipEmptyParts)) {
        if (available(platform.section(u':', 0, 0)))
            return true;
    }
    return false;
}

QString JVCommandLine::noDisplayMessage()
{
    return QStringLiteral("jelvane: no display to open a window on (neither DISPLAY nor "
                          "WAYLAND_DISPLAY is set); export, new, --help and --version work "
                          "without one\n");
}

int JVCommandLine::runOnStandardStreams(const QStringList &arguments)
{
    QFile out;
    QFile err;
    out.open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    err.open(STDERR_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    int status = run(arguments, out, err);

    // A full disk, a full device or a closed descriptor only shows when the bytes leave: a
    // script must not take a truncated export for a whole one.
    QString problem;
    if (!out.flush() || out.error() != QFileDevice::NoError)
        problem = out.errorString();
    out.close();
    if (::close(STDOUT_FILENO) != 0 && problem.isEmpty() && errno != EBADF)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    if (!problem.isEmpty() && status == Success) {
        print(err, QStringLiteral("jelvane: cannot write standard output: %1\n").arg(problem));
        status = Failure;
    }
    return status;
}

QString JVCommandLine::usage()
{
    JVExporter::registerBuiltInExporters();
    QString formats;
    for (const auto &exporterClass : JVExporter::allExporters())
        formats +=
            QStringLiteral("  %1\t%2\n").arg(exporterClass.commandLineWord, exporterClass.name);
    return QStringLiteral(
               "Usage:\n"
               "  jelvane [--compact] [--osc-port PORT] [--osc-output HOST:PORT]... [DOCUMENT...]\n"
               "  jelvane export --format FORMAT [--timestamps] [--all-markers] DOCUMENT OUTPUT\n"
               "  jelvane export --list\n"
               "  jelvane new [--templates RUNNING_ORDER] DOCUMENT\n"
               "  jelvane --help | --version\n"
               "\n"
               "Sets chapter marks live while a show is recorded, and exports them.\n"
               "\n"
               "Without a command, Jelvane opens its windows with the DOCUMENTs. --osc-port\n"
               "and --osc-output set where OSC arrives (0: any free port) and where the status\n"
               "goes, for this run only. --compact opens the windows in compact mode: a small\n"
               "window with the clock that stays above the others.\n"
               "\n"
               "export writes DOCUMENT's chapters in FORMAT to OUTPUT ('-' for standard output).\n"
               "For hindenburg, OUTPUT is an existing session file; the chapters are merged\n"
               "into it as markers. --timestamps adds times to markdown; --all-markers writes\n"
               "every fcpxml chapter as a plain marker. OUTPUT may not be DOCUMENT itself.\n"
               "\n"
               "new writes an empty DOCUMENT with its clock stopped at 0, taking its templates\n"
               "from the lines \"- Title\" of the text file RUNNING_ORDER. It never overwrites.\n"
               "\n"
               "Formats:\n") +
           formats +
           QStringLiteral("\nExit status: 0 done, 1 failed (nothing written), 2 bad arguments.\n");
}

QString JVCommandLine::versionText()
{
    return QStringLiteral("Jelvane %1 (%2)\n")
        .arg(QStringLiteral(JELVANE_VERSION), QStringLiteral(JELVANE_BUILD_NUMBER));
}

int JVCommandLine::run(const QStringList &arguments, QIODevice &out, QIODevice &err)
{
    JVExporter::registerBuiltInExporters();
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") ||
        arguments.first() == QLatin1String("-h")) {
        print(out, usage());
        return Success;
    }
    const QString command = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (command == QLatin1String("--version")) {
        print(out, versionText());
        return Success;
    }
    if (command == QLatin1String("export"))
        return runExport(rest, out, err);
    if (command == QLatin1String("new"))
        return runNew(rest, err);
    return usageError(
        err, QStringLiteral("unknown command '%1'; the commands are export and new").arg(command));
}
