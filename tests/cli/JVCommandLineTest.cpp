// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JVCommandLine.h"
#include "cli/CommandLineTestSupport.h"
#include "core/TextFile.h"
#include "document/JVChapterDocument.h"
#include "templates/JVTemplatesViewController.h"

#include "TestWait.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using clitest::Result;
using clitest::run;

// What one run of the executable left behind. The way it ended is kept apart from its exit code,
// so that a crash cannot pass for an ordinary failure with the same number.
struct ProcessResult
{
    bool exitedNormally;
    // Means something only when exitedNormally is true; QProcess gives no valid exit code for a
    // process that crashed or was killed.
    int status;
    // Stays empty when runBinary sends standard output to a file; such tests read that file with
    // contents() instead.
    QByteArray out;
    QByteArray err;
};

// The real program, with exactly the environment given and, if named, its standard output
// going to that file.
ProcessResult runBinary(const QStringList &arguments,
                        const QProcessEnvironment &environment,
                        const QString &standardOutputFile = QString(),
                        QIODevice::OpenMode mode = QIODevice::Truncate)
{
    QProcess process;
    // Replaces the inherited environment as a whole. A test that wants the caller's variables has
    // to pass systemEnvironment() itself.
    process.setProcessEnvironment(environment);
    // The mode matters for a file that already holds something: the default Truncate empties it as
    // the process starts, while Append keeps it and adds at the end.
    if (!standardOutputFile.isEmpty())
        process.setStandardOutputFile(standardOutputFile, mode);
    process.start(QStringLiteral(JELVANE_BINARY), arguments);
    // The program sees the end of its standard input at once, so a read from it cannot hold up the
    // test.
    process.closeWriteChannel();
    // A window that opened by mistake would never end by itself.
    if (!process.waitForFinished(jvtest::kDefaultDeadlineMs)) {
        // The second wait lets the killed process be reaped before its status and output are
        // collected. The test is marked as failed but goes on, and the result then shows
        // exitedNormally as false.
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "still running: " << arguments.join(' ').toStdString();
    }
    return {process.exitStatus() == QProcess::NormalExit,
            process.exitCode(),
            process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// A file that cannot be opened gives a marker text instead of an empty array, so a comparison with
// empty or expected contents fails visibly rather than confusing "not there" with "there but
// empty".
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Gives each test a scratch folder of its own with one saved document in it. The expected outputs
// below are worked out from its three chapters and its duration, so a change to them changes
// nearly all of those texts.
class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with paths
        // in a folder that was never made.
        ASSERT_TRUE(dir.isValid());
        JVChapterDocument document;
        // The end of the last chapter comes from this: 62.5 s to 90.5 s gives Q&A the 28 s that
        // the check test expects, and END=90500 in the FFmpeg metadata.
        document.setDuration(90.5);
        // The values are picked to show distinctions: 62.5 has a fraction that formats round, cut
        // or keep, the ampersands need escaping in XML but not in plain text, and the disabled
        // chapter shows which formats leave such chapters out.
        const struct
        {
            double time;
            const char *title;
            const char *link;
            bool enabled;
        } chapters[] = {{0.0, "Intro", "", true},
                        {62.5, "Q&A", "https://example.org/?a=1&b=2", true},
                        {70.0, "Skipped", "", false}};
        for (const auto &c : chapters) {
            auto chapter = JVChapter::create();
            chapter->setTimeStamp(c.time);
            chapter->setTitle(QString::fromUtf8(c.title));
            chapter->setLink(QString::fromUtf8(c.link));
            chapter->setEnabled(c.enabled);
            document.chapterManager().addChapter(chapter);
        }
        // The space is deliberate input too: formats that name the show take "Episode 42" from
        // this file name, without its suffix.
        documentPath = path("Episode 42.jelvane");
        ASSERT_TRUE(TextFile::writeAtomically(documentPath, document.documentData(), nullptr));
    }

    // Only joins the name to the scratch folder; nothing is created, so it also serves for files
    // that must not exist.
    QString path(const QString &name) const { return dir.filePath(name); }

    // Owns the folder and removes it with everything in it when the fixture goes, including files
    // a failed test left there.
    QTemporaryDir dir;
    QString documentPath;
};

// Compares the whole list, so adding, renaming or moving a format has to be matched here. The text
// before the tab is what --format takes. The order is two alphabetical runs, Auphonic to YouTube
// and then Audacity to WebVTT, not one sorted list.
TEST_F(CommandLineTest, ListsTheFormatsInMenuOrder)
{
    const Result r = run({"export", "--list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "auphonic\tAuphonic\n"
              "fcpxml\tFinal Cut Pro X\n"
              "hindenburg\tHindenburg\n"
              "json\tJSON\n"
              "markdown\tMarkdown\n"
              "psc\tPodlove Simple Chapters\n"
              "tags\tTitles as Tags\n"
              "youtube\tYouTube\n"
              "audacity\tAudacity Labels\n"
              "cue\tCue Sheet\n"
              "ffmetadata\tFFmpeg Metadata\n"
              "json-chapters\tPodcasting 2.0 Chapters\n"
              "webvtt\tWebVTT Chapters\n");
}

// Runs each case twice, to standard output and to a file, and expects the same bytes from both.
// The disabled chapter is absent in all three formats, and 62.5 s is cut to 01:02 rather than
// rounded up.
TEST_F(CommandLineTest, ExportsToStandardOutputAndToFiles)
{
    const struct
    {
        QStringList options;
        QByteArray expected;
    } cases[] = {
        {{"--format", "youtube"}, "00:00 Intro\n01:02 Q&A <https://example.org/?a=1&b=2>\n"},
        {{"--format", "markdown", "--timestamps"},
         "*   00:00:00 \xE2\x80\x93 Intro\n"
         "*   00:01:02 \xE2\x80\x93 [Q&A](https://example.org/?a=1&b=2)\n"},
        {{"--format=tags"}, "Intro, Q&A, "},
    };
    for (const auto &c : cases) {
        const Result r = run(QStringList{"export"} + c.options + QStringList{documentPath, "-"});
        EXPECT_EQ(r.status, 0) << r.err.constData();
        EXPECT_EQ(r.out, c.expected);
        // The cases share this file, so from the second on the export replaces an existing one.
        // The tags text is the shortest and comes last: anything left over from the longer
        // Markdown text would show up after it.
        const QString target = path("out.txt");
        const Result f = run(QStringList{"export"} + c.options + QStringList{documentPath, target});
        EXPECT_EQ(f.status, 0) << f.err.constData();
        EXPECT_EQ(contents(target), c.expected);
    }
}

// The project's name comes from the output file when there is one, and from the document when the
// output is "-". The ampersand in the file name has to arrive as &amp; in the XML.
TEST_F(CommandLineTest, FinalCutProjectIsNamedAfterTheOutputFile)
{
    const QString target = path("Tom & Jerry.fcpxml");
    ASSERT_EQ(run({"export", "--format", "fcpxml", "--all-markers", documentPath, target}).status,
              0);
    const QByteArray file = contents(target);
    EXPECT_TRUE(file.contains("<project name=\"Tom &amp; Jerry\">")) << file.constData();
    // Times are fractions with a denominator of 1000: the duration of 90.5 s becomes 90500/1000s.
    EXPECT_TRUE(file.contains("<clip name=\"Tom &amp; Jerry\" duration=\"90500/1000s\""));
    // With --all-markers no chapter-marker element may appear; the second export, without that
    // option, does contain one for Q&A at 62500/1000s.
    EXPECT_FALSE(file.contains("chapter-marker"));

    const Result r = run({"export", "--format", "fcpxml", documentPath, "-"});
    EXPECT_TRUE(r.out.contains("<project name=\"Episode 42\">")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("<chapter-marker start=\"62500/1000s\""));
}

// Unlike the other formats, this one reads its output file first and puts the markers into it. A
// file it cannot merge into has to come through the failure byte for byte.
TEST_F(CommandLineTest, HindenburgMergesInPlaceOrLeavesTheSessionAlone)
{
    const QString session = path("show.nhsx");
    ASSERT_TRUE(TextFile::writeAtomically(session, "<Session>\n</Session>", nullptr));
    ASSERT_EQ(run({"export", "--format", "hindenburg", documentPath, session}).status, 0);
    // The markers go in just before the closing tag and the rest of the session stays. Ids count
    // from 1 over the enabled chapters, so the disabled one neither appears nor uses up a number.
    EXPECT_EQ(
        contents(session),
        "<Session>\n<Markers>\n"
        "<Marker Id=\"1\" Name=\"Intro\" Time=\"0.000\" Type=\"Chapter\" Title=\"\" URL=\"\"/>\n"
        "<Marker Id=\"2\" Name=\"Q&amp;A\" Time=\"62.500\" Type=\"Chapter\" Title=\"\" "
        "URL=\"https://example.org/?a=1&amp;b=2\"/>\n"
        "</Markers>\n</Session>");

    const QByteArray notASession = "<Project></Project>";
    ASSERT_TRUE(TextFile::writeAtomically(session, notASession, nullptr));
    const Result r = run({"export", "--format", "hindenburg", documentPath, session});
    EXPECT_EQ(r.status, 1);
    // One line break means one message: the reason is given once, not again by a caller further
    // up.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    EXPECT_EQ(contents(session), notASession);
}

// Holds the split between the two failing statuses: 2 for a command line that is wrong in itself,
// 1 for a sound command line whose files cannot be read or written. In both cases standard output
// stays empty, so a script that pipes it never receives half a result.
TEST_F(CommandLineTest, FailuresWriteNothingAndSayWhy)
{
    const struct
    {
        const char *name;
        QStringList arguments;
        int status;
    } cases[] = {
        {"no format", {"export", documentPath, "-"}, 2},
        {"unknown format", {"export", "--format", "mp3", documentPath, "-"}, 2},
        {"missing output", {"export", "--format", "psc", documentPath}, 2},
        {"option of another format",
         {"export", "--format", "psc", "--timestamps", documentPath, "-"},
         2},
        {"unknown option", {"export", "--format", "psc", "--loud", documentPath, "-"}, 2},
        {"unknown command", {"burn"}, 2},
        {"hindenburg to standard output",
         {"export", "--format", "hindenburg", documentPath, "-"},
         2},
        {"missing document", {"export", "--format", "psc", "nope.jelvane", "-"}, 1},
        {"document that is not one", {"export", "--format", "psc", "BROKEN", "OUT"}, 1},
        {"output folder missing",
         {"export", "--format", "json", documentPath, "MISSING/out.json"},
         1},
    };
    // Starts like a binary property list but is none, so a check of the first bytes alone would
    // let it through; the failure has to come from actually reading it.
    const QString broken = path("broken.jelvane");
    ASSERT_TRUE(TextFile::writeAtomically(broken, "bplist00 but not really", nullptr));
    // Each row is copied because the table is const and the placeholders are replaced in place.
    // BROKEN, OUT and MISSING are matched as substrings, which is how "MISSING/out.json" becomes a
    // path below a folder that does not exist.
    for (auto c : cases) {
        c.arguments.replaceInStrings("BROKEN", broken);
        c.arguments.replaceInStrings("OUT", path("out.psc"));
        c.arguments.replaceInStrings("MISSING", path("missing"));
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_TRUE(r.out.isEmpty()) << c.name;
        EXPECT_TRUE(r.err.startsWith("jelvane: ")) << c.name << r.err.constData();
    }
    // Neither the unreadable document nor the absent folder may leave a trace: no empty output
    // file, and no folder created to make the write succeed.
    EXPECT_FALSE(QFile::exists(path("out.psc")));
    EXPECT_FALSE(QFile::exists(path("missing")));
}

// Follows one good running order through to the saved document, then goes through the ways the
// command must refuse. The refusals share the name x.jelvane, and its absence is checked after
// each, so a file left by one would be noticed there.
TEST_F(CommandLineTest, NewWritesATemplatedDocumentAndNeverOverwrites)
{
    // The heading has no "- " in front and so is no template: four lines give three.
    const QString order = path("order.txt");
    ASSERT_TRUE(TextFile::writeAtomically(
        order, "Show notes\n- Intro\n- News https://example.org\n- Outro\n", nullptr));
    const QString created = path("new.jelvane");
    const Result r = run({"new", "--templates", order, created});
    ASSERT_EQ(r.status, 0) << r.err.constData();

    JVChapterDocument document;
    // Kept beyond the parsing, as the later attempt to write over the file is compared with these
    // bytes.
    QByteArray bytes;
    ASSERT_TRUE(TextFile::readAll(created, &bytes, nullptr));
    ASSERT_TRUE(document.readDocumentData(bytes, nullptr));
    // The topics become templates, not chapters: the document starts with an empty chapter list
    // and no duration.
    EXPECT_EQ(document.chapterManager().count(), 0);
    EXPECT_EQ(document.duration(), 0.0);
    const auto templates = document.templateViewController().chapterManager().allChapters();
    ASSERT_EQ(templates.size(), 3);
    // The address is copied into the link but not cut out of the title, so the same text is
    // expected in both places.
    EXPECT_EQ(templates.at(1)->title(), QStringLiteral("News https://example.org"));
    EXPECT_EQ(templates.at(1)->link(), QStringLiteral("https://example.org"));

    // A document without chapters is valid input for an export and gives an empty element, not an
    // error.
    EXPECT_EQ(run({"export", "--format", "psc", created, "-"}).out,
              "<psc:chapters version=\"1.2\" xmlns:psc=\"http://podlove.org/simple-chapters\">\n"
              "</psc:chapters>\n");

    // An existing file is a failure of status 1, as the command line itself is right; "new"
    // without a file name below is a usage error with status 2.
    const Result again = run({"new", created});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(contents(created), bytes);
    EXPECT_EQ(run({"new"}).status, 2);
    EXPECT_EQ(run({"new", "--templates", path("none.txt"), path("x.jelvane")}).status, 1);
    EXPECT_FALSE(QFile::exists(path("x.jelvane")));
    // Latin-1 is refused, not read as replacement characters.
    ASSERT_TRUE(TextFile::writeAtomically(path("latin1.txt"), "- Caf\xe9\n", nullptr));
    const Result latin1 = run({"new", "--templates", path("latin1.txt"), path("x.jelvane")});
    EXPECT_EQ(latin1.status, 1);
    EXPECT_TRUE(latin1.err.contains("not UTF-8 text")) << latin1.err.constData();
    EXPECT_FALSE(QFile::exists(path("x.jelvane")));
    // A running order in another form ("* Intro", "1. Intro") would make a show without topics.
    ASSERT_TRUE(TextFile::writeAtomically(path("stars.txt"), "* Intro\n1. News\n", nullptr));
    const Result stars = run({"new", "--templates", path("stars.txt"), path("x.jelvane")});
    EXPECT_EQ(stars.status, 1);
    EXPECT_TRUE(stars.err.contains("holds no templates. One line per topic"))
        << stars.err.constData();
    EXPECT_FALSE(QFile::exists(path("x.jelvane")));
    // So many templates are a wrong file, not a running order.
    QByteArray tooLong;
    // The bound is inclusive, so the loop writes one line more than maximumEntries, the smallest
    // number that has to be refused. The message is expected to give the limit as 100000.
    for (qsizetype i = 0; i <= JVChapterDocument::maximumEntries; ++i)
        tooLong += "- T\n";
    ASSERT_TRUE(TextFile::writeAtomically(path("long.txt"), tooLong, nullptr));
    const Result tooMany = run({"new", "--templates", path("long.txt"), path("x.jelvane")});
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_TRUE(tooMany.err.contains("at most 100000")) << tooMany.err.constData();
    EXPECT_FALSE(QFile::exists(path("x.jelvane")));
}

TEST_F(CommandLineTest, TheExecutableAnswersHelpVersionAndStatus)
{
    // Runs the executable in the environment the test itself has, without the control runBinary
    // gives. EXPECT is used in it because ASSERT returns without a value, which a lambda that
    // returns a pair cannot do.
    const auto exec = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral(JELVANE_BINARY), arguments);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30000));
        return std::pair{process.exitCode(), process.readAllStandardOutput()};
    };
    const auto [helpStatus, help] = exec({"--help"});
    EXPECT_EQ(helpStatus, 0);
    EXPECT_TRUE(help.contains("jelvane export --format FORMAT"));
    const auto [versionStatus, version] = exec({"--version"});
    EXPECT_EQ(versionStatus, 0);
    // Only the name is compared, so a new version number does not break the test.
    EXPECT_TRUE(version.startsWith("Jelvane "));
    // The chapter number and start time are plain JSON numbers: 0 without a decimal point, 62.5
    // with one. The text is compared to its end, so a trailing line break would fail.
    EXPECT_EQ(exec({"export", "--format", "json", documentPath, "-"}).second,
              R"([{"chapter":1,"start-time":0,"titles":[{"language":"und","title":"Intro"}]},)"
              R"({"chapter":2,"start-time":62.5,"titles":[{"language":"und","title":"Q&A"}]}])");
    EXPECT_EQ(exec({"export", "--bogus"}).first, 2);
}

// A write to standard output may be buffered and fail only when it is flushed. A program that does
// not look at the result of that would report success with its output lost, hence the five kinds
// of output tried here.
TEST_F(CommandLineTest, StandardOutputThatCannotBeWrittenFails)
{
    // The device can be opened like any file but refuses what is written to it as if the disk were
    // full. Not every system has it.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const QList<QStringList> cases = {
        {"export", "--format", "json", documentPath, "-"},
        {"export", "--format", "psc", documentPath, "-"},
        {"export", "--list"},
        {"--help"},
        {"--version"},
    };
    for (const auto &arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProcessResult r =
            runBinary(arguments, QProcessEnvironment::systemEnvironment(), "/dev/full");
        EXPECT_TRUE(r.exitedNormally);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.startsWith("jelvane: ")) << r.err.constData();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    }
    // The same export into a file that can be written succeeds, to the last byte.
    const QString target = path("out.json");
    const ProcessResult ok = runBinary({"export", "--format", "json", documentPath, "-"},
                                       QProcessEnvironment::systemEnvironment(),
                                       target);
    EXPECT_EQ(ok.status, 0) << ok.err.constData();
    // Looks at the tail, because output cut short would still begin correctly.
    EXPECT_TRUE(contents(target).endsWith("}]}]"));
}

// A pipe (or a device such as /dev/stdout) named as OUTPUT is written into; an atomic write
// would put a regular file in its place.
TEST_F(CommandLineTest, WritesIntoAPipeRatherThanReplacingIt)
{
    const QString pipe = path("pipe");
    const QByteArray pipeName = QFile::encodeName(pipe);
    ASSERT_EQ(::mkfifo(pipeName.constData(), 0600), 0);
    // Open for reading first, without waiting, so that the program's open for writing does not
    // wait either.
    const int reader = ::open(pipeName.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Nothing is read until the program has ended, so the whole export has to fit into the pipe's
    // buffer. A much larger document here would block the program's write until runBinary gives
    // up.
    const ProcessResult r = runBinary({"export", "--format", "psc", documentPath, pipe},
                                      QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(r.status, 0) << r.err.constData();
    QByteArray received;
    char buffer[4096];
    // The program has exited and no other writer is left, so once the buffered bytes are taken
    // read returns 0 and the loop ends instead of waiting.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    ::close(reader);
    // Asked of the name, not of the open descriptor: the descriptor would still be the old pipe
    // even if a regular file had taken over the name.
    struct stat status;
    ASSERT_EQ(::stat(pipeName.constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(received, run({"export", "--format", "psc", documentPath, "-"}).out);

    // Named by its descriptor, a standard output sent to a file (`> log`) is written into: what
    // else the script wrote there stays, where a new file in its place would drop it.
    const QString log = path("log.txt");
    ASSERT_TRUE(TextFile::writeAtomically(log, "before\n", nullptr));
    const QByteArray psc = run({"export", "--format", "psc", documentPath, "-"}).out;
    // Three names for the same descriptor, run one after the other on one log. A run that started
    // at the beginning of the file or replaced it would lose "before" or an earlier copy, so the
    // final comparison expects the first line and three copies.
    for (const char *name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        const ProcessResult r =
            runBinary({"export", "--format", "psc", documentPath, QString::fromLatin1(name)},
                      QProcessEnvironment::systemEnvironment(),
                      log,
                      QIODevice::Append);
        EXPECT_EQ(r.status, 0) << name << r.err.constData();
    }
    EXPECT_EQ(contents(log), "before\n" + psc + psc + psc);

    // Nor is a pipe a session to merge into: refused at once rather than read from forever.
    const ProcessResult h = runBinary({"export", "--format", "hindenburg", documentPath, pipe},
                                      QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(h.status, 1);
    EXPECT_TRUE(h.err.contains("not a regular file")) << h.err.constData();
}

TEST_F(CommandLineTest, RefusesAnOutputThatIsTheDocumentItself)
{
    // The folder has to exist for "sub/../" to resolve; otherwise that path would lead nowhere
    // instead of to the document.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    const QString symlink = path("link.jelvane");
    const QString hardLink = path("hard.jelvane");
    ASSERT_TRUE(QFile::link(documentPath, symlink));
    // A hard link is a second name of equal rank for the same file, so no resolving of paths
    // reveals it; only the identity of the file on disk does.
    ASSERT_EQ(::link(QFile::encodeName(documentPath).constData(),
                     QFile::encodeName(hardLink).constData()),
              0);
    // Taken before the first attempt and compared after all twelve, so damage is caught at the
    // combination of name and format that caused it.
    const QByteArray before = contents(documentPath);
    const struct
    {
        const char *name;
        QString output;
    } cases[] = {
        {"the same path", documentPath},
        {"another path to it", path("sub/../Episode 42.jelvane")},
        {"a symbolic link to it", symlink},
        {"a hard link to it", hardLink},
    };
    for (const auto &c : cases) {
        // Hindenburg is among them because it merges into its output instead of replacing it, and
        // so handles the file differently from the other two.
        for (const char *format : {"psc", "json", "hindenburg"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + format);
            const Result r = run({"export", "--format", format, documentPath, c.output});
            // Naming the document as its own output counts as a wrong command line, hence 2 and
            // not the 1 of a failed write.
            EXPECT_EQ(r.status, 2);
            // Its own line, after any of Qt's warnings.
            EXPECT_TRUE(r.err.startsWith("jelvane: ") || r.err.contains("\njelvane: "))
                << r.err.constData();
            EXPECT_EQ(contents(documentPath), before);
        }
    }
    // Through a link, the document may be named as the document; only the output matters.
    EXPECT_EQ(run({"export", "--format", "psc", symlink, path("out.psc")}).status, 0);
}

// A merge needs a session that is already there. If it is not, the message has to name the file
// instead of complaining about the contents of a session that was never read, and the file must
// not be created.
TEST_F(CommandLineTest, MissingSessionHasItsOwnMessage)
{
    const Result r = run({"export", "--format", "hindenburg", documentPath, path("missing.nhsx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.contains("Sessions tag")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("missing.nhsx")) << r.err.constData();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    EXPECT_FALSE(QFile::exists(path("missing.nhsx")));
}

// Each row gives an environment, arguments and the expected ending: 1 for what needs a window, 2
// for a word that is no command, 0 for commands that do their work without a display. Run from a
// desktop session, the test still sees none, because runBinary passes on only what is inserted
// here.
TEST_F(CommandLineTest, WithoutADisplayOnlyTheCommandsRun)
{
    // Nothing that names a display or forces a platform; settings and data in the scratch
    // folder, should anything get that far.
    QProcessEnvironment scrubbed;
    scrubbed.insert("PATH", qEnvironmentVariable("PATH"));
    scrubbed.insert("HOME", path("home"));
    scrubbed.insert("XDG_CONFIG_HOME", path("config"));
    scrubbed.insert("XDG_DATA_HOME", path("data"));
    // Points to the scratch folder, which holds no Wayland socket. The real directory could lead
    // to a running compositor even with no display variable set.
    scrubbed.insert("XDG_RUNTIME_DIR", dir.path());
    QProcessEnvironment forcedX11 = scrubbed;
    forcedX11.insert("QT_QPA_PLATFORM", "xcb");
    // A platform that needs no display. It shows that a mistyped command is refused for itself,
    // and not merely because no window could be opened.
    QProcessEnvironment offscreen = scrubbed;
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    // A display that names no X server: Qt's platform cannot start there.
    QProcessEnvironment unanswered = scrubbed;
    unanswered.insert("DISPLAY", ":7431");
    // Display number 7431 belongs to the socket X7431. If a server did listen there, the program
    // would open its window and run until the deadline, so the test stops here with a clear
    // reason.
    ASSERT_FALSE(QFileInfo::exists("/tmp/.X11-unix/X7431")) << "an X server runs on :7431";

    const struct
    {
        const char *name;
        QProcessEnvironment environment;
        QStringList arguments;
        int status;
        // A piece of text that standard error has to contain. The empty one is found in any text,
        // so the rows that succeed check nothing about their messages.
        const char *saying;
    } cases[] = {
        {"no arguments", scrubbed, {}, 1, "display"},
        {"a document", scrubbed, {documentPath}, 1, "display"},
        {"a document not there yet", scrubbed, {path("sub/new.jelvane")}, 1, "display"},
        {"an X11 platform without its display", forcedX11, {documentPath}, 1, "display"},
        {"a display no X server answers on", unanswered, {documentPath}, 1, "DISPLAY=\":7431\""},
        // Qt's own option names the display in place of DISPLAY.
        {"Qt's -display", scrubbed, {"-display", ":7431", documentPath}, 1, "DISPLAY=\":7431\""},
        {"an X11 platform named", forcedX11, {}, 1, "the platform xcb wants a display"},
        {"a mistyped command",
         scrubbed,
         {"exprot", "--format", "psc", documentPath, "-"},
         2,
         "--help"},
        {"an unknown command", scrubbed, {"embed", documentPath}, 2, "--help"},
        {"a mistyped command with a platform", offscreen, {"exprot"}, 2, "--help"},
        {"export", scrubbed, {"export", "--format", "tags", documentPath, "-"}, 0, ""},
        {"new", scrubbed, {"new", path("fresh.jelvane")}, 0, ""},
        {"version", scrubbed, {"--version"}, 0, ""},
        // They run on their own wherever they stand.
        {"help after a document", scrubbed, {documentPath, "--help"}, 0, ""},
        {"help of a command", scrubbed, {"export", "--help"}, 0, ""},
        {"version after a document", scrubbed, {documentPath, "--version"}, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = runBinary(c.arguments, c.environment);
        EXPECT_TRUE(r.exitedNormally) << r.err.constData();
        EXPECT_EQ(r.status, c.status) << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.saying)) << r.err.constData();
        if (c.status == 1) {
            // It says what works without a display.
            EXPECT_TRUE(r.err.contains("export")) << r.err.constData();
            // Its own line, after any of Qt's warnings.
            EXPECT_TRUE(r.err.startsWith("jelvane: ") || r.err.contains("\njelvane: "))
                << r.err.constData();
        }
    }
    // Proves that the "new" row did its work and did not merely return 0. The settings folder must
    // not have appeared in any of the runs.
    EXPECT_TRUE(QFile::exists(path("fresh.jelvane")));
    EXPECT_FALSE(QFile::exists(path("config")));
}

} // namespace

namespace {

// Tests the parsing for the windowed program: options may stand before, between and after
// documents, and both lists keep the order of the command line.
TEST(CommandLineApplicationArguments, OscOverridesAndDocuments)
{
    QString error;
    const auto parsed = JVCommandLine::parseApplicationArguments({"--osc-port",
                                                                  "0",
                                                                  "a.jelvane",
                                                                  "--osc-output",
                                                                  "127.0.0.1:9000",
                                                                  "--osc-output",
                                                                  "mixer.local:53000",
                                                                  "b.jelvane"},
                                                                 &error);
    ASSERT_TRUE(parsed) << error.toStdString();
    // Port 0 is an accepted value and has to survive as one, distinct from no port being given.
    EXPECT_EQ(parsed->oscPort, 0);
    EXPECT_EQ(parsed->oscOutputs, QStringList({"127.0.0.1:9000", "mixer.local:53000"}));
    EXPECT_EQ(parsed->documents, QStringList({"a.jelvane", "b.jelvane"}));
    EXPECT_FALSE(parsed->compact);

    const auto plain = JVCommandLine::parseApplicationArguments({}, &error);
    ASSERT_TRUE(plain);
    // Without arguments neither override may count as set.
    EXPECT_FALSE(plain->oscPort || plain->oscOutputs);

    const auto compact =
        JVCommandLine::parseApplicationArguments({"a.jelvane", "--compact"}, &error);
    ASSERT_TRUE(compact);
    EXPECT_TRUE(compact->compact);
    EXPECT_EQ(compact->documents, QStringList{"a.jelvane"});

    // Qt's own options are Qt's, with their values: no document is named after them.
    const auto qt = JVCommandLine::parseApplicationArguments({"-platform",
                                                              "xcb",
                                                              "a.jelvane",
                                                              "--style=Fusion",
                                                              "-reverse",
                                                              "--display",
                                                              ":1",
                                                              "-qwindowgeometry",
                                                              "800x600",
                                                              "-b.jelvane"},
                                                             &error);
    ASSERT_TRUE(qt) << error.toStdString();
    // An unknown word with a single dash is kept as a document, so "-b.jelvane" can be opened.
    // With two dashes it is an error, as "--loud" shows below.
    EXPECT_EQ(qt->documents, QStringList({"a.jelvane", "-b.jelvane"}));
    EXPECT_EQ(qt->platform, QStringLiteral("xcb"));

    // Options without their value, a port above 65535 or not a number, an output lacking its port
    // or its host, and an unknown option. Port 0 is refused for an output, though --osc-port
    // accepts it above.
    for (const QStringList &bad : {QStringList{"--osc-port"},
                                   QStringList{"-platform"},
                                   QStringList{"--osc-port", "70000"},
                                   QStringList{"--osc-port", "x"},
                                   QStringList{"--osc-output", "nohost"},
                                   QStringList{"--osc-output", ":9000"},
                                   QStringList{"--osc-output", "host:0"},
                                   QStringList{"--loud"}}) {
        // Without this the message of the row before would still be there, and the check that an
        // error was reported could pass for a row that gave none.
        error.clear();
        EXPECT_FALSE(JVCommandLine::parseApplicationArguments(bad, &error))
            << bad.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace

// Findings are the result of this command, so they go to standard output with status 1 and
// standard error stays empty. No --platform means the same as "all", in the order YouTube,
// Spotify, Apple Podcasts.
TEST_F(CommandLineTest, ChecksThePlatformsRules)
{
    // Two enabled chapters, the second 28 s before the recording's end.
    const QByteArray youtube = "YouTube: 2 chapters; at least 3 are needed\n";
    // Q&A runs from 62.5 s to the duration of 90.5 s, which is 28 s. The disabled chapter at 70 s
    // neither ends it nor counts as a third chapter.
    const QByteArray spotify = "Spotify: 2 chapters; at least 3 are needed\n"
                               "Spotify: chapter 2 \"Q&A\" at 00:01:02 lasts 28 s; Spotify "
                               "recommends at least 30 s\n";
    const QByteArray apple = "Apple Podcasts: 2 chapters; at least 3 are needed\n";
    const struct
    {
        QStringList arguments;
        QByteArray expected;
    } cases[] = {
        {{"check", documentPath}, youtube + spotify + apple},
        {{"check", "--platform", "all", documentPath}, youtube + spotify + apple},
        {{"check", "--platform", "youtube", documentPath}, youtube},
        {{"check", "--platform=spotify", documentPath}, spotify},
        {{"check", "--platform", "apple", documentPath}, apple},
    };
    for (const auto &c : cases) {
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.err, "");
    }

    // A list every platform takes.
    const QString good = path("good.jelvane");
    JVChapterDocument document;
    for (const double time : {0.0, 40.0, 80.0}) {
        auto chapter = JVChapter::create();
        chapter->setTimeStamp(time);
        chapter->setTitle(QStringLiteral("Part"));
        document.chapterManager().addChapter(chapter);
    }
    // The last chapter ends here, so all three last 40 s, above the 30 s Spotify asks for. Three
    // chapters also meet the minimum of every platform.
    document.setDuration(120);
    ASSERT_TRUE(TextFile::writeAtomically(good, document.documentData(), nullptr));
    const Result passed = run({"check", good});
    EXPECT_EQ(passed.status, 0) << passed.out.constData();
    EXPECT_EQ(passed.out, "");

    for (const QStringList &bad : {QStringList{"check"},
                                   QStringList{"check", "--platform", "vimeo", documentPath},
                                   QStringList{"check", "--platform"},
                                   QStringList{"check", documentPath, good}})
        EXPECT_EQ(run(bad).status, 2) << bad.join(' ').toStdString();
    // Status 1 stands both for findings and for a document that cannot be read; only the output
    // tells them apart.
    EXPECT_EQ(run({"check", path("missing.jelvane")}).status, 1);
}

// The platform's rules advise and do not block: the warning goes to standard error while the
// status stays 0 and the file is complete.
TEST_F(CommandLineTest, AYouTubeExportWarnsAndStillWrites)
{
    const QString target = path("yt.txt");
    const Result r = run({"export", "--format", "youtube", documentPath, target});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "jelvane: warning: YouTube: 2 chapters; at least 3 are needed\n");
    EXPECT_EQ(contents(target), "00:00 Intro\n01:02 Q&A <https://example.org/?a=1&b=2>\n");
    // Formats without a platform's rules say nothing.
    EXPECT_EQ(run({"export", "--format", "psc", documentPath, "-"}).err, "");
}

TEST_F(CommandLineTest, NewFormatsNameTheShowAfterTheDocument)
{
    const Result json = run({"export", "--format", "json-chapters", documentPath, "-"});
    EXPECT_EQ(json.status, 0) << json.err.constData();
    // This format keeps the disabled chapter and marks it with "toc": false, where the other
    // formats in this test leave it out.
    EXPECT_EQ(json.out,
              "{\n"
              "  \"version\": \"1.2.0\",\n"
              "  \"title\": \"Episode 42\",\n"
              "  \"chapters\": [\n"
              "    {\"startTime\": 0, \"title\": \"Intro\"},\n"
              "    {\"startTime\": 62.5, \"title\": \"Q&A\", \"url\": "
              "\"https://example.org/?a=1&b=2\"},\n"
              "    {\"startTime\": 70, \"title\": \"Skipped\", \"toc\": false}\n"
              "  ]\n"
              "}\n");
    const Result cue = run({"export", "--format", "cue", documentPath, "-"});
    // The last field of an INDEX counts frames, 75 to the second: 62.5 s is 1 min 2 s and 37.5
    // frames, rounded to 38. The audio file's name is formed from the document's name with .mp3
    // added.
    EXPECT_EQ(cue.out,
              "TITLE \"Episode 42\"\n"
              "FILE \"Episode 42.mp3\" MP3\n"
              "  TRACK 01 AUDIO\n    TITLE \"Intro\"\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    TITLE \"Q&A\"\n    INDEX 01 01:02:38\n");
    const Result ffmetadata = run({"export", "--format", "ffmetadata", documentPath, "-"});
    // Times are whole milliseconds. A chapter ends where the next enabled one starts, and the last
    // at the duration, so Intro ends at 62500 and Q&A at 90500.
    EXPECT_EQ(ffmetadata.out,
              ";FFMETADATA1\ntitle=Episode 42\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=62500\ntitle=Intro\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=62500\nEND=90500\ntitle=Q&A\n");
    // Start and end are the same, which makes these labels points in time rather than ranges.
    EXPECT_EQ(run({"export", "--format", "audacity", documentPath, "-"}).out,
              "0.000000\t0.000000\tIntro\n62.500000\t62.500000\tQ&A\n");
    // Cues need an end, taken from the next chapter or the duration: 90.5 s becomes 00:01:30.500.
    // The ampersand is escaped here, unlike in the other text formats above.
    EXPECT_EQ(run({"export", "--format", "webvtt", documentPath, "-"}).out,
              "WEBVTT\n\n1\n00:00:00.000 --> 00:01:02.500\nIntro\n"
              "\n2\n00:01:02.500 --> 00:01:30.500\nQ&amp;A\n");

    // A name with a dot of its own keeps all of it as the project's name.
    const QString target = path("Show 1.2");
    ASSERT_EQ(run({"export", "--format", "fcpxml", documentPath, target}).status, 0);
    EXPECT_TRUE(contents(target).contains("<project name=\"Show 1.2\">"));
}
