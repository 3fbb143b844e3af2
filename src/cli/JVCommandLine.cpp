// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JVCommandLine.h"

#include "core/TextFile.h"
#include "document/JVChapterDocument.h"
#include "export/JVExportPanels.h"
#include "export/JVExporter.h"
#include "export/JVPlatformChecks.h"
#include "media/JVAudioChapters.h"
#include "media/JVChapterImport.h"
#include "model/JVTimeText.h"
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
#include <optional>
#include <utility>

namespace {

// The exit statuses of every command: usageError returns BadArguments, failure returns Failure,
// and run passes the result of runExport, runNew, runEmbed, runImport or runCheck straight back to
// its caller. A script can so tell a mistyped command line (2) from work that could not be done
// (1). runCheck also returns Failure when a rule is broken, and runOnStandardStreams turns Success
// into Failure when standard output could not be written.
enum ExitStatus { Success = 0, Failure = 1, BadArguments = 2 };

// As a chapter list to import: a running order far longer is no text file someone typed.
constexpr qint64 kLargestRunningOrder = 16 * 1024 * 1024;

// Looks the word up among the registered exporters and hands the caller a new one to own. The
// comparison is exact, including case, and an unknown word gives nullptr, which runExport reports
// as a usage error. The exporters must be registered first, as run does.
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
    // The option is known only to an exporter itself, not to its entry in the list, so each one is
    // created for the question and dropped at once. The cost does not matter, since only an error
    // message asks.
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
    // stat follows symbolic links, so a link is compared by its target. A path that cannot be
    // examined counts as a different file, which is what lets an OUTPUT that does not exist yet
    // pass the checks made with this.
    if (::stat(QFile::encodeName(a).constData(), &first) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    // Inode numbers are unique within one file system only, so the device has to match as well.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Something that exists and is neither a regular file nor a folder: a device, a pipe, a socket.
bool isSpecialFile(const QString &path)
{
    struct stat status;
    // A link such as /dev/stdout is judged by what it leads to. A path that does not exist gives
    // false, so a new OUTPUT takes the ordinary way of being exported.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
           !S_ISDIR(status.st_mode);
}

// A name of one of this process's open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N).
// Opened again by that name, a descriptor redirected to a file would be a new file in its
// place, and whatever else the script writes there would be lost: it is written into instead.
std::optional<int> namedDescriptor(const QString &path)
{
    if (path == QLatin1String("/dev/stdout"))
        return 1;
    if (path == QLatin1String("/dev/stderr"))
        return 2;
    // Both folders hold one entry for each open descriptor, named by its number. For "/dev/fd/3"
    // the folder is 8 characters long, mid(8) leaves "3", and the result is 3.
    for (const QLatin1String folder :
         {QLatin1String("/dev/fd/"), QLatin1String("/proc/self/fd/")}) {
        if (!path.startsWith(folder))
            continue;
        bool ok = false;
        const int fd = path.mid(folder.size()).toInt(&ok);
        // A rest that is not a plain number, such as "3/x", fails the conversion, and a negative
        // one is no descriptor. Either way the path is then treated like an ordinary file name.
        if (ok && fd >= 0)
            return fd;
    }
    return std::nullopt;
}

// Writes all the bytes at the descriptor's current position, without opening, truncating or
// closing it, so what the script wrote there before stays. With no bytes it writes nothing and
// succeeds.
bool writeToDescriptor(int fd, const QByteArray &bytes, QString *error)
{
    for (qsizetype written = 0; written < bytes.size();) {
        // A pipe or a device may take only part of the bytes. If 4096 of 10000 are taken, the next
        // turn starts at offset 4096 with 5904 left.
        const ssize_t count = ::write(fd, bytes.constData() + written, bytes.size() - written);
        // A signal arrived before anything was written; the same bytes are tried again.
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 would repeat forever without progress, so it ends the loop too. It sets no
        // errno, which is why ENOSPC stands in for the reason.
        if (count <= 0) {
            *error = QString::fromLocal8Bit(std::strerror(count < 0 ? errno : ENOSPC));
            return false;
        }
        written += count;
    }
    return true;
}

// A word such as a mistyped command: no option, no path, no extension, and no file of that
// name here.
bool looksLikeCommandWord(const QString &argument)
{
    // "exprot" passes and is answered as an unknown command, while "show.txt" and "./show" are
    // left to be opened as documents. The existence test is relative to the current folder, so a
    // file there without an extension can still be opened by its bare name.
    return !argument.isEmpty() && !argument.startsWith(u'-') && !argument.contains(u'/') &&
           !argument.contains(u'.') && !QFileInfo::exists(argument);
}

// Writes UTF-8 whatever the locale, and adds no line end: the callers bring their own. The result
// of the write is not looked at here; for standard output runOnStandardStreams asks the device for
// errors at the end.
void print(QIODevice &device, const QString &text)
{
    device.write(text.toUtf8());
}

// Returns the status so that a command can report and leave in one statement. It is for mistakes
// in the arguments; work that fails goes through failure, without the hint at --help.
int usageError(QIODevice &err, const QString &message)
{
    print(err, QStringLiteral("jelvane: %1\n").arg(message));
    print(err, QStringLiteral("Try 'jelvane --help' for more information.\n"));
    return BadArguments;
}

// For arguments that were understood but could not be carried out, such as an unreadable file or
// an output that already exists.
int failure(QIODevice &err, const QString &message)
{
    print(err, QStringLiteral("jelvane: %1\n").arg(message));
    return Failure;
}

// Fills the caller's document from the file in two steps, reading the bytes and then parsing them.
// Both failures give the same form of message with the path as it was typed; on false the callers
// give the document up.
bool readDocument(const QString &path, JVChapterDocument &document, QString *error)
{
    QByteArray bytes;
    QString reason;
    if (!JVChapterDocument::readFile(path, &bytes, &reason)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, reason);
        return false;
    }
    if (!document.readDocumentData(bytes, &reason)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, reason);
        return false;
    }
    // Set only once the content is in. The absolute form keeps the path valid whatever the current
    // folder becomes.
    document.setFilePath(QFileInfo(path).absoluteFilePath());
    return true;
}

// The panels answered at once from the command line's arguments. The export's alerts become
// the command's error message; nothing is opened in an editor from a script.
class CommandLinePanels : public JVExportPanels
{
public:
    // Both values are fixed for the one export the object serves: the OUTPUT as typed, and whether
    // the format's own option was given.
    CommandLinePanels(QString path, bool optionOn)
        : m_path(std::move(path))
        , m_optionOn(optionOn)
    {}

    void beginSavePanel(const SavePanelRequest &,
                        std::function<void(const SavePanelResult &)> completion) override
    {
        // The completion runs before this call returns. runExport depends on that: it asks for the
        // error as soon as exportChapters is back, and the panels live on its stack.
        completion({true, m_path, m_optionOn});
    }
    void beginOpenPanel(const QString &,
                        const QString &,
                        std::function<void(const OpenPanelResult &)> completion) override
    {
        // The same OUTPUT answers an open panel as a save panel, so a format that asks for an
        // existing session file gets the one named on the command line.
        completion({true, m_path});
    }
    void showAlert(const QString &messageText, const QString &informativeText) override
    {
        // The first alert is kept and later ones are dropped, since the command prints a single
        // error message. An empty m_error means that no alert was shown, and runExport takes that
        // for success.
        if (m_error.isEmpty())
            m_error =
                informativeText.isEmpty() ? messageText : messageText + u' ' + informativeText;
    }
    // The command has printed the problems already; a script's export is written as before.
    void beginProblemsConfirmation(const QString &,
                                   const QStringList &,
                                   std::function<void(bool)> completion) override
    {
        completion(true);
    }
    void openInTextEditor(const QString &) override {}

    QString error() const { return m_error; }

private:
    QString m_path;
    bool m_optionOn;
    QString m_error;
};

// What the format's platform would refuse, on standard error; the export goes on.
void warnOfProblems(const JVExporter &exporter, JVChapterDocument *document, QIODevice &err)
{
    for (const QString &line : exporter.problems(document))
        print(err, QStringLiteral("jelvane: warning: %1\n").arg(line));
}

// Parses every argument first, then checks them against each other and against the format, and
// only then reads the document. The bytes leave by one of four ways: the out device, an open
// descriptor, a special file, or the exporter's own file handling through CommandLinePanels. The
// order of these tests matters, as each way relies on the earlier ones having been ruled out.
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
            // --list prints and leaves at once, so anything beside it is refused rather than
            // ignored. Each line is the word to type after --format, a tab and the readable name.
            if (arguments.size() != 1)
                return usageError(err, QStringLiteral("--list takes no other arguments"));
            for (const auto &exporterClass : JVExporter::allExporters())
                print(out, exporterClass.commandLineWord + u'\t' + exporterClass.name + u'\n');
            return Success;
        }
        if (argument == QLatin1String("--format")) {
            // The value is the next argument whatever it looks like, and the increment makes the
            // loop step over it. As the last argument, --format has nothing to take. A repeated
            // --format replaces the earlier one.
            if (++i == arguments.size())
                return usageError(err, QStringLiteral("--format needs a FORMAT"));
            format = arguments.at(i);
        } else if (argument.startsWith(QLatin1String("--format="))) {
            // 9 is the length of "--format=". An empty rest leaves format empty and is reported
            // below as a missing --format.
            format = argument.mid(9);
        } else if (argument == timestampsFlag) {
            timestamps = true;
        } else if (argument == allMarkersFlag) {
            allMarkers = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            return usageError(err, QStringLiteral("unknown option %1").arg(argument));
        } else {
            // Only two dashes make an option here, so the "-" that stands for standard output
            // arrives as a positional argument.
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
    // A format has a single option of its own, so a flag that differs from it is refused instead
    // of silently doing nothing. Giving both flags always fails here, because one option cannot
    // equal both.
    for (const auto &[given, flag] :
         {std::pair{timestamps, timestampsFlag}, std::pair{allMarkers, allMarkersFlag}}) {
        if (given && exporter->commandLineOption() != flag)
            return usageError(err,
                              QStringLiteral("%1 applies to the %2 format only")
                                  .arg(flag, wordOwningOption(flag)));
    }
    const QString output = positional.at(1);
    const std::optional<int> descriptor = namedDescriptor(output);
    // "-", /dev/stdout and /dev/fd/1 all go through the out device. They then share its buffer and
    // the check for write errors that runOnStandardStreams makes at the end. For "-" the
    // descriptor itself stays unset.
    const bool toStandardOutput = output == QLatin1String("-") || descriptor == 1;
    // A merging format needs a session to read and change, which a stream cannot offer. This is
    // refused before the document is read.
    if ((toStandardOutput || descriptor) && exporter->mergesIntoExistingFile())
        return usageError(err,
                          QStringLiteral("the %1 format merges into a session file").arg(format));
    // Writing the export over the document would lose every chapter in it.
    if (!toStandardOutput && isSameFile(positional.at(0), output))
        return usageError(
            err,
            QStringLiteral("OUTPUT %1 is the DOCUMENT itself; choose another file").arg(output));

    // Shared, because exportChapters is given the shared pointer; the other calls below use it for
    // their own duration only.
    auto document = std::make_shared<JVChapterDocument>();
    QString error;
    if (!readDocument(positional.at(0), *document, &error))
        return failure(err, error);
    // The loop above has let through only the flag that belongs to this format, so whichever one
    // is set means that the format's option is on.
    const bool optionOn = timestamps || allMarkers;
    // Comes before all the ways of writing, so that each of them warns once. The warnings go to
    // err and so never mix with an export sent to standard output.
    warnOfProblems(*exporter, document.get(), err);

    if (toStandardOutput) {
        // A stream has no file name to offer, so the exporter gets an empty one.
        if (const auto bytes = exporter->newFileData(document.get(), QString(), optionOn))
            out.write(*bytes);
        return Success;
    }
    // Descriptor 1 has been dealt with above, so this is another one, such as 2 for /dev/stderr or
    // 3 for /dev/fd/3.
    if (descriptor) {
        const QByteArray bytes =
            exporter->newFileData(document.get(), QString(), optionOn).value_or(QByteArray());
        if (!writeToDescriptor(*descriptor, bytes, &error))
            return failure(err, QStringLiteral("cannot write %1: %2").arg(output, error));
        return Success;
    }
    // A device or a pipe (/dev/stdout, a process substitution) is written to, never replaced
    // by a file of the same name as an atomic write would. The session of a merging format is
    // checked by its merge.
    if (!exporter->mergesIntoExistingFile() && isSpecialFile(output)) {
        const QByteArray bytes =
            exporter->newFileData(document.get(), output, optionOn).value_or(QByteArray());
        QFile file(output);
        // QFile buffers, so a full device may show only at the flush. The three steps stop at the
        // first that fails, and errorString then tells of that one.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
            return failure(err,
                           QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
        return Success;
    }

    // What is left is an ordinary file, or the session of a merging format. The exporter runs as
    // it would behind real panels, and whatever it would have shown as an alert becomes the
    // command's failure.
    CommandLinePanels panels(output, optionOn);
    exporter->exportChapters(document, panels);
    if (!panels.error().isEmpty())
        return failure(err, panels.error());
    return Success;
}

// Builds the document in memory and writes it as the last step. A bad option, an existing DOCUMENT
// or a running order that cannot be taken therefore leaves no file behind.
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
            // Kept apart from the path, so that an empty value after --templates is still read as
            // a file and can fail, instead of passing for no running order at all.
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
    // Tested before the running order is read, so an existing DOCUMENT is reported first and stays
    // untouched.
    if (QFileInfo::exists(path))
        return failure(err, QStringLiteral("%1 already exists; not overwriting it").arg(path));

    JVChapterDocument document;
    if (haveRunningOrder) {
        QByteArray bytes;
        QString reason;
        // Reading is bounded by kLargestRunningOrder, 16 * 1024 * 1024 = 16777216 bytes, so a
        // wrong path to something huge is not taken in as templates.
        if (!TextFile::readAll(runningOrder, &bytes, &reason, {kLargestRunningOrder, false}))
            return failure(err, QStringLiteral("cannot read %1: %2").arg(runningOrder, reason));
        // Refused as an import refuses it, rather than turned into replacement characters.
        const std::optional<QString> text = TextFile::utf8Text(bytes);
        if (!text)
            return failure(err, QStringLiteral("cannot read %1: not UTF-8 text").arg(runningOrder));
        QString refusal;
        const qsizetype taken =
            document.templateViewController().importFromStrings({*text}, &refusal);
        // The refusal is looked at before the count: if nothing was taken because of it, the user
        // learns the actual reason and not the general hint about the format.
        if (!refusal.isEmpty())
            return failure(err, QStringLiteral("cannot take %1: %2").arg(runningOrder, refusal));
        // A running order typed in another form would make a show without its topics.
        if (taken == 0)
            return failure(err,
                           QStringLiteral("%1 holds no templates. %2")
                               .arg(runningOrder, JVTemplatesViewController::runningOrderFormat()));
    }
    QString reason;
    if (!TextFile::writeAtomically(path, document.documentData(), &reason))
        return failure(err, QStringLiteral("cannot write %1: %2").arg(path, reason));
    return Success;
}

// embed DOCUMENT AUDIO [--output NEW]
int runEmbed(const QStringList &arguments, QIODevice &err)
{
    // Stays empty without --output. writeChapters is handed it in that state too, and the chapters
    // then go into AUDIO itself.
    QString output;
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--output")) {
            if (++i == arguments.size())
                return usageError(err, QStringLiteral("--output needs a NEW file"));
            output = arguments.at(i);
        } else if (argument.startsWith(QLatin1String("--output="))) {
            output = argument.mid(9);
        } else if (argument.startsWith(QLatin1String("--"))) {
            return usageError(err, QStringLiteral("unknown option %1").arg(argument));
        } else {
            positional << argument;
        }
    }
    if (positional.size() != 2)
        return usageError(err, QStringLiteral("embed needs a DOCUMENT and an AUDIO file"));
    const QString &documentPath = positional.at(0);
    const QString &audio = positional.at(1);
    // Both files that could be written are compared with the DOCUMENT, since audio chapters
    // written over it would destroy it. The test is by file and not by name, so a link to the
    // DOCUMENT is caught as well.
    for (const QString &target : {audio, output}) {
        if (!target.isEmpty() && isSameFile(documentPath, target))
            return usageError(
                err, QStringLiteral("%1 is the DOCUMENT itself; choose another file").arg(target));
    }
    // AUDIO is left as it is with --output: a NEW that is AUDIO would change it.
    if (!output.isEmpty() && isSameFile(audio, output))
        return usageError(err,
                          QStringLiteral("--output %1 is AUDIO itself; leave --output out to write "
                                         "the chapters into AUDIO")
                              .arg(output));

    JVChapterDocument document;
    QString error;
    if (!readDocument(documentPath, document, &error))
        return failure(err, error);
    // Chapters that are switched off in the document stay out of the audio file.
    const QList<JVChapterMark> marks =
        JVChapterMark::enabledMarks(document.chapterManager().allChapters());
    if (!JVAudioChapters::writeChapters(audio, marks, output, &error))
        return failure(err, error);
    return Success;
}

// import FILE DOCUMENT
int runImport(const QStringList &arguments, QIODevice &err)
{
    // import has no options of its own, so anything with two dashes is refused, before the
    // arguments are counted. A file whose name starts that way can still be given as "./--name".
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("--")))
            return usageError(err, QStringLiteral("unknown option %1").arg(argument));
    }
    if (arguments.size() != 2)
        return usageError(err, QStringLiteral("import needs a FILE and a new DOCUMENT"));
    const QString &source = arguments.at(0);
    const QString &path = arguments.at(1);
    if (QFileInfo::exists(path))
        return failure(err, QStringLiteral("%1 already exists; not overwriting it").arg(path));

    QString error;
    // Recognising the file's format is left to the importer; here it gives either a list of
    // chapters or an error that is printed as it is.
    const auto imported = JVChapterImport::importFile(source, &error);
    if (!imported)
        return failure(err, error);
    JVChapterDocument document;
    // The document is asked whether it takes that many chapters before any is handed over. An
    // empty answer means yes.
    if (const QString refusal = document.refusalToTake(imported->chapters.size());
        !refusal.isEmpty())
        return failure(err, QStringLiteral("cannot import %1: %2").arg(source, refusal));
    document.importChapters(imported->chapters);
    // The clock stands at the last chapter, so that the recording covers every one.
    document.setDuration(JVTimeText::secondsOfMilliseconds(imported->chapters.last().startMs));
    QString reason;
    if (!TextFile::writeAtomically(path, document.documentData(), &reason))
        return failure(err, QStringLiteral("cannot write %1: %2").arg(path, reason));
    return Success;
}

// check [--platform youtube|spotify|apple|all] DOCUMENT: the broken rules on standard output.
int runCheck(const QStringList &arguments, QIODevice &out, QIODevice &err)
{
    // The default stands for every platform. The word is looked up after the loop, so the last
    // --platform given is the one that counts.
    QString platformWord = QStringLiteral("all");
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--platform")) {
            if (++i == arguments.size())
                return usageError(err, QStringLiteral("--platform needs a PLATFORM"));
            platformWord = arguments.at(i);
        } else if (argument.startsWith(QLatin1String("--platform="))) {
            // 11 is the length of "--platform=".
            platformWord = argument.mid(11);
        } else if (argument.startsWith(QLatin1String("--"))) {
            return usageError(err, QStringLiteral("unknown option %1").arg(argument));
        } else {
            positional << argument;
        }
    }
    QList<JVPlatformChecks::Platform> platforms;
    if (platformWord == QLatin1String("all")) {
        platforms = JVPlatformChecks::allPlatforms();
    } else if (const auto platform = JVPlatformChecks::platformForWord(platformWord)) {
        platforms = {*platform};
    } else {
        return usageError(err,
                          QStringLiteral("unknown platform '%1'; the platforms are youtube, "
                                         "spotify, apple and all")
                              .arg(platformWord));
    }
    if (positional.size() != 1)
        return usageError(err, QStringLiteral("check needs one DOCUMENT"));

    JVChapterDocument document;
    QString error;
    if (!readDocument(positional.first(), document, &error))
        return failure(err, error);
    bool broken = false;
    for (const auto platform : platforms) {
        // The broken rules are this command's result and go to standard output, unlike the
        // warnings of an export. The duration is passed along with the chapters, as the document
        // has it.
        for (const QString &line : JVPlatformChecks::problems(
                 platform, document.chapterManager().allChapters(), document.duration())) {
            print(out, line + u'\n');
            broken = true;
        }
    }
    // A broken rule and an unreadable document both end with 1. They differ in where the text
    // went: the rules to standard output, the error to standard error.
    return broken ? Failure : Success;
}

// Qt's own options (QGuiApplication, its X11 platform and QApplication), which Qt takes from
// the command line itself: with one dash or two, a value after them or after "=".
enum class QtOption { None, Flag, WithValue };

// Tells the caller how many arguments to step over. "-platform" gives WithValue, so the next
// argument belongs to it; "--platform=xcb" gives Flag, as its value is already inside; "-sync"
// gives Flag; anything unknown gives None.
QtOption qtOption(const QString &argument)
{
    // Names without their dashes, since one or two are stripped before the lookup. A name missing
    // here makes its value look like a document to open.
    static const QStringList withValue = {QStringLiteral("platform"),
                                          QStringLiteral("platformpluginpath"),
                                          QStringLiteral("platformtheme"),
                                          QStringLiteral("plugin"),
                                          QStringLiteral("qwindowgeometry"),
                                          QStringLiteral("qwindowicon"),
                                          QStringLiteral("qwindowtitle"),
                                          QStringLiteral("session"),
                                          QStringLiteral("display"),
                                          QStringLiteral("geometry"),
                                          QStringLiteral("name"),
                                          QStringLiteral("title"),
                                          QStringLiteral("style"),
                                          QStringLiteral("stylesheet"),
                                          QStringLiteral("qmljsdebugger")};
    static const QStringList flags = {QStringLiteral("reverse"),
                                      QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"),
                                      QStringLiteral("dograb"),
                                      QStringLiteral("sync")};
    if (!argument.startsWith(u'-'))
        return QtOption::None;
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(u'=');
    // Only names that take a value may have "=": "-style=x" is Qt's, "-sync=x" is not.
    if (equals >= 0)
        return withValue.contains(name.left(equals)) ? QtOption::Flag : QtOption::None;
    if (withValue.contains(name))
        return QtOption::WithValue;
    return flags.contains(name) ? QtOption::Flag : QtOption::None;
}

} // namespace

// Sorts the arguments of a start with windows into settings and documents. The first mistake ends
// it with nullopt and a message for the caller to show. The program's own options are compared
// before Qt's, and only what neither knows can become an unknown option or a document.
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
                // 0 is accepted and means any free port. 65535 is the largest number a port can
                // have, and text that is no number fails the conversion.
                if (!ok || port < 0 || port > 65535) {
                    *errorMessage = QStringLiteral("'%1' is not a port number").arg(value);
                    return std::nullopt;
                }
                result.oscPort = port;
            } else {
                const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
                bool ok = false;
                // The colon has to come after at least one character: ":9000" and "localhost" skip
                // the conversion, leave ok false and are refused. Port 0 is refused too, as it
                // names no destination to send to.
                const int port = colon > 0 ? value.mid(colon + 1).toInt(&ok) : 0;
                if (!ok || port <= 0 || port > 65535) {
                    *errorMessage = QStringLiteral("'%1' is not HOST:PORT").arg(value);
                    return std::nullopt;
                }
                // The list comes into being with the first --osc-output, so an unset one still
                // says that the option was not given. Each further one adds a destination.
                if (!result.oscOutputs)
                    result.oscOutputs = QStringList();
                result.oscOutputs->append(value);
            }
        } else if (argument == QLatin1String("--follow")) {
            if (++i == arguments.size()) {
                *errorMessage = QStringLiteral("--follow needs a value");
                return std::nullopt;
            }
            // Kept as typed; its form is not checked here.
            result.follow = arguments.at(i);
        } else if (argument == QLatin1String("--compact")) {
            result.compact = true;
        } else if (const QtOption option = qtOption(argument); option != QtOption::None) {
            // Qt acts on it; it names no document.
            if (option == QtOption::WithValue && ++i == arguments.size()) {
                *errorMessage = QStringLiteral("%1 needs a value").arg(argument);
                return std::nullopt;
            }
            // The index has already moved on to the value. Matching the end covers both
            // "-platform" and "--platform", while "-platformtheme" does not match.
            if (option == QtOption::WithValue && argument.endsWith(QLatin1String("-platform")))
                result.platform = arguments.at(i);
            if (option == QtOption::WithValue && argument.endsWith(QLatin1String("-display")))
                result.display = arguments.at(i);
        } else if (argument.startsWith(QLatin1String("--"))) {
            *errorMessage = QStringLiteral("unknown option %1").arg(argument);
            return std::nullopt;
        } else {
            result.documents << argument;
        }
    }
    return result;
}

// Decides between running a command and opening windows. Without arguments it says no, so a bare
// start opens a window, although run itself would answer an empty list with the usage.
bool JVCommandLine::handles(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return false;
    // They run on their own wherever they stand.
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h")) ||
        arguments.contains(QLatin1String("--version")))
        return true;
    const QString &first = arguments.first();
    // A word that is no command is answered with the usage, not with a window trying to
    // open it as a document.
    return first == QLatin1String("export") || first == QLatin1String("new") ||
           first == QLatin1String("embed") || first == QLatin1String("import") ||
           first == QLatin1String("check") || first == QLatin1String("--help") ||
           first == QLatin1String("-h") || first == QLatin1String("--version") ||
           looksLikeCommandWord(first);
}

// Judges from the environment alone whether Qt could open a window, without trying it. A variable
// that is set but empty counts as not set.
bool JVCommandLine::hasDisplay(const QProcessEnvironment &environment)
{
    const bool x11 = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    const QString platforms = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // Without a chosen platform, either kind of display will do.
    if (platforms.isEmpty())
        return x11 || wayland;
    const auto available = [&](const QString &name) {
        // Matching the start also covers variants such as "wayland-egl".
        if (name.startsWith(QLatin1String("xcb")))
            return x11;
        if (name.startsWith(QLatin1String("wayland")))
            return wayland;
        return true; // offscreen, minimal, vnc, eglfs, ... need no display server
    };
    // Qt tries each platform of the list in turn ("wayland;xcb"); options follow a colon.
    for (const QString &platform : platforms.split(u';', Qt::SkipEmptyParts)) {
        // One usable platform is enough. For "wayland;xcb" with only DISPLAY set, wayland is
        // turned down and xcb gives true. The section before the first colon drops options, as in
        // "offscreen:option".
        if (available(platform.section(u':', 0, 0)))
            return true;
    }
    return false;
}

// Meant for when hasDisplay has said no for the same environment; it reads QT_QPA_PLATFORM again
// only to word the reason. A chosen platform is named, because setting the other display variable
// would not help it.
QString JVCommandLine::noDisplayMessage(const QProcessEnvironment &environment)
{
    const QString platforms = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    const QString missing =
        platforms.isEmpty()
            ? QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")
            : QStringLiteral("the platform %1 wants a display that is not set (DISPLAY for xcb, "
                             "WAYLAND_DISPLAY for wayland)")
                  .arg(platforms);
    return QStringLiteral("jelvane: no display to open a window on (%1); ").arg(missing) +
           commandsWithoutDisplay() + u'\n';
}

// Completes a sentence: "one" is the display that the text before it has to mention, as
// noDisplayMessage does.
QString JVCommandLine::commandsWithoutDisplay()
{
    return QStringLiteral("export, new, embed, import, check, --help and --version work without "
                          "one");
}

// Runs the command on the process's real streams and makes sure that the output has arrived before
// reporting success. Standard output is closed on return, so nothing can be printed there
// afterwards.
int JVCommandLine::runOnStandardStreams(const QStringList &arguments)
{
    QFile out;
    QFile err;
    // DontCloseHandle keeps the descriptors out of QFile's hands. Standard output can then be
    // closed by hand below and the result seen, and standard error stays open for the message
    // about it.
    out.open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    err.open(STDERR_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    int status = run(arguments, out, err);

    // A full disk, a full device or a closed descriptor only shows when the bytes leave: a
    // script must not take a truncated export for a whole one.
    QString problem;
    // The flush sends what is still buffered; the error state also remembers a write that failed
    // earlier, during the command. Both have to be asked before close.
    if (!out.flush() || out.error() != QFileDevice::NoError)
        problem = out.errorString();
    out.close();
    // Some file systems report a failed write only on close. EBADF means that the descriptor was
    // not open to begin with, which is no failure for a command that printed nothing; had it
    // printed, the flush would have failed already. An earlier problem is kept, being closer to
    // the cause.
    if (::close(STDOUT_FILENO) != 0 && problem.isEmpty() && errno != EBADF)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    // A command that has already failed keeps its own status and message.
    if (!problem.isEmpty() && status == Success) {
        print(err, QStringLiteral("jelvane: cannot write standard output: %1\n").arg(problem));
        status = Failure;
    }
    return status;
}

// Registers the exporters itself, so that the list of formats is filled even when run has not been
// called. On --help run has done so just before, so the registration has to bear being repeated.
QString JVCommandLine::usage()
{
    JVExporter::registerBuiltInExporters();
    QString formats;
    for (const auto &exporterClass : JVExporter::allExporters())
        formats +=
            QStringLiteral("  %1\t%2\n").arg(exporterClass.commandLineWord, exporterClass.name);
    return QStringLiteral(
               "Usage:\n"
               "  jelvane [--compact] [--osc-port PORT] [--osc-output HOST:PORT]...\n"
               "          [--follow RECORDER] [DOCUMENT...]\n"
               "  jelvane export --format FORMAT [--timestamps] [--all-markers] DOCUMENT OUTPUT\n"
               "  jelvane export --list\n"
               "  jelvane new [--templates RUNNING_ORDER] DOCUMENT\n"
               "  jelvane embed DOCUMENT AUDIO [--output NEW]\n"
               "  jelvane import FILE DOCUMENT\n"
               "  jelvane check [--platform youtube|spotify|apple|all] DOCUMENT\n"
               "  jelvane --help | --version\n"
               "\n"
               "Sets chapter marks live while a show is recorded, and exports them.\n"
               "\n"
               "Without a command, Jelvane opens its windows with the DOCUMENTs. --osc-port\n"
               "and --osc-output set where OSC arrives (0: any free port) and where the status\n"
               "goes, for this run only. --follow lets a recorder drive the clock for this run:\n"
               "obs[:HOST:PORT], reaper[:LISTEN_PORT:REAPER_PORT] or ardour[:HOST:PORT].\n"
               "--compact opens the windows in compact mode: a small window with the clock\n"
               "that stays above the others.\n"
               "\n"
               "export writes DOCUMENT's chapters in FORMAT to OUTPUT ('-' for standard output).\n"
               "For hindenburg, OUTPUT is an existing session file; the chapters are merged\n"
               "into it as markers. --timestamps adds times to markdown; --all-markers writes\n"
               "every fcpxml chapter as a plain marker. OUTPUT may not be DOCUMENT itself.\n"
               "A youtube export warns on standard error of what YouTube would refuse.\n"
               "\n"
               "new writes an empty DOCUMENT with its clock stopped at 0, taking its templates\n"
               "from the lines \"- Title\" of the text file RUNNING_ORDER. It never overwrites.\n"
               "\n"
               "embed writes DOCUMENT's enabled chapters into the MP3 or MP4/M4A file AUDIO,\n"
               "replacing the chapters it has and keeping its audio and other tags; into NEW\n"
               "instead with --output, leaving AUDIO as it is.\n"
               "\n"
               "import writes a new DOCUMENT with the chapters of FILE: Podlove Simple\n"
               "Chapters, Podcasting 2.0 JSON, Audacity labels, FFmpeg metadata, WebVTT,\n"
               "timestamp lines (\"12:34 Title\"), or an MP3 or MP4 file. It never overwrites.\n"
               "\n"
               "check lists every rule of the platform's description chapters (all three by\n"
               "default) that DOCUMENT's chapters break, one line each; exit 1 when any is.\n"
               "\n"
               "Formats:\n") +
           formats +
           QStringLiteral(
               "\nExit status: 0 done, 1 failed (nothing written) or a rule broken (check),\n"
               "2 bad arguments.\n");
}

// Both macros must be string literals, since QStringLiteral accepts nothing else. They are filled
// in together, so a percent sign in one could not be taken for a placeholder.
QString JVCommandLine::versionText()
{
    return QStringLiteral("Jelvane %1 (%2)\n")
        .arg(QStringLiteral(JELVANE_VERSION), QStringLiteral(JELVANE_BUILD_NUMBER));
}

// The exporters are registered first, because export looks its format up in their list. Help is
// answered before the version and both before any command, wherever they stand: "export -h" prints
// the usage and exports nothing.
int JVCommandLine::run(const QStringList &arguments, QIODevice &out, QIODevice &err)
{
    JVExporter::registerBuiltInExporters();
    if (arguments.isEmpty() || arguments.contains(QLatin1String("--help")) ||
        arguments.contains(QLatin1String("-h"))) {
        print(out, usage());
        return Success;
    }
    if (arguments.contains(QLatin1String("--version"))) {
        print(out, versionText());
        return Success;
    }
    const QString command = arguments.first();
    // The commands get their arguments without their own name, so index 0 is the first thing typed
    // after it.
    const QStringList rest = arguments.mid(1);
    if (command == QLatin1String("export"))
        return runExport(rest, out, err);
    if (command == QLatin1String("new"))
        return runNew(rest, err);
    if (command == QLatin1String("embed"))
        return runEmbed(rest, err);
    if (command == QLatin1String("import"))
        return runImport(rest, err);
    if (command == QLatin1String("check"))
        return runCheck(rest, out, err);
    // Mistyped words end up here, since handles claims anything that looks like a command.
    return usageError(err,
                      QStringLiteral("unknown command '%1'; the commands are export, new, embed, "
                                     "import and check")
                          .arg(command));
}
