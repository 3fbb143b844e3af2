/*
 * Checks the command line mostly by calling JVCommandLine::run() inside the test process, with
 * buffers in place of the output streams; one test starts the built program, and the last checks
 * only how application arguments are parsed. The fixture writes the same small document into a
 * fresh temporary folder for each of its tests, and the expected exports are derived from its
 * three chapters. Throughout, status 0 means done, 1 that a well-formed command could not be
 * carried out, and 2 that the arguments themselves were wrong.
 */
#include "app/JVCommandLine.h"
#include "document/JVChapterDocument.h"
#include "platform/TextFile.h"
#include "templates/JVTemplatesViewController.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Result
{
    int status;
    QByteArray out;
    QByteArray err;
};

// Gathers status, output and error text of one call, so a test can check all three. The buffers
// have to be open before the call, as a closed device accepts no writes.
Result run(const QStringList &arguments)
{
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    const int status = JVCommandLine::run(arguments, out, err);
    return {status, out.data(), err.data()};
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened yields a marker text, so a failed comparison tells it apart
    // from an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running without its folder or
        // document.
        ASSERT_TRUE(dir.isValid());
        JVChapterDocument document;
        document.setDuration(90.5);
        // Each chapter has a purpose: the second has an ampersand in title and link, to show the
        // escaping, and a time with half a second, to show how fractions are written; the third is
        // disabled and has to be absent from the exports.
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
        // The name without its ending is expected later as the Final Cut project's name.
        documentPath = path("Episode 42.jelvane");
        ASSERT_TRUE(TextFile::writeAtomically(documentPath, document.dataOfType({}), nullptr));
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Deletes the folder and all test files in it when the fixture is destroyed after each test.
    QTemporaryDir dir;
    QString documentPath;
};

TEST_F(CommandLineTest, ListsTheFormatsInMenuOrder)
{
    const Result r = run({"export", "--list"});
    EXPECT_EQ(r.status, 0);
    // One line per format: the name that --format takes, a tab, and the title. The whole output is
    // compared, so a new format has to be added here in its place.
    EXPECT_EQ(r.out,
              "auphonic\tAuphonic\n"
              "fcpxml\tFinal Cut Pro X\n"
              "hindenburg\tHindenburg\n"
              "json\tJSON\n"
              "markdown\tMarkdown\n"
              "psc\tPodlove Simple Chapters\n"
              "tags\tTitles as Tags\n"
              "youtube\tYouTube\n");
}

TEST_F(CommandLineTest, ExportsToStandardOutputAndToFiles)
{
    // The cases cover both spellings, "--format x" and "--format=x". 62.5 seconds become 01:02,
    // the half second being cut and not rounded up to 01:03. The tags end in a comma and a space,
    // as each title is followed by them. The escaped bytes are an en dash in UTF-8.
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
        // The second run writes to a file and has to give the same bytes as standard output. The
        // cases share one target, so from the second on an existing file is replaced as well.
        const QString target = path("out.txt");
        const Result f = run(QStringList{"export"} + c.options + QStringList{documentPath, target});
        EXPECT_EQ(f.status, 0) << f.err.constData();
        EXPECT_EQ(contents(target), c.expected);
    }
}

// The names come from the output path without its ending, with the ampersand escaped for XML. The
// duration of 90.5 seconds is written as a fraction, 90500/1000s.
TEST_F(CommandLineTest, FinalCutProjectIsNamedAfterTheOutputFile)
{
    const QString target = path("Tom & Jerry.fcpxml");
    ASSERT_EQ(run({"export", "--format", "fcpxml", "--all-markers", documentPath, target}).status,
              0);
    const QByteArray file = contents(target);
    EXPECT_TRUE(file.contains("<project name=\"Tom &amp; Jerry\">")) << file.constData();
    EXPECT_TRUE(file.contains("<clip name=\"Tom &amp; Jerry\" duration=\"90500/1000s\""));
    // With --all-markers no chapter markers are written; the export below, without the option, has
    // one at 62.5 seconds, as 62500/1000s.
    EXPECT_FALSE(file.contains("chapter-marker"));

    // Standard output has no file name, so the project is named after the document.
    const Result r = run({"export", "--format", "fcpxml", documentPath, "-"});
    EXPECT_TRUE(r.out.contains("<project name=\"Episode 42\">")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("<chapter-marker start=\"62500/1000s\""));
}

TEST_F(CommandLineTest, HindenburgMergesInPlaceOrLeavesTheSessionAlone)
{
    const QString session = path("show.nhsx");
    // This format adds to an existing session, so one has to be there before the export.
    ASSERT_TRUE(TextFile::writeAtomically(session, "<Session>\n</Session>", nullptr));
    ASSERT_EQ(run({"export", "--format", "hindenburg", documentPath, session}).status, 0);
    // The markers go in before the closing tag and what was there stays. They are numbered from 1,
    // with times in seconds to three decimals.
    EXPECT_EQ(
        contents(session),
        "<Session>\n<Markers>\n"
        "<Marker Id=\"1\" Name=\"Intro\" Time=\"0.000\" Type=\"Chapter\" Title=\"\" URL=\"\"/>\n"
        "<Marker Id=\"2\" Name=\"Q&amp;A\" Time=\"62.500\" Type=\"Chapter\" Title=\"\" "
        "URL=\"https://example.org/?a=1&amp;b=2\"/>\n"
        "</Markers>\n</Session>");

    // Well-formed XML with another root element is refused. It replaces the session of the first
    // half, so the final comparison shows that the failed export changed no byte.
    const QByteArray notASession = "<Project></Project>";
    ASSERT_TRUE(TextFile::writeAtomically(session, notASession, nullptr));
    const Result r = run({"export", "--format", "hindenburg", documentPath, session});
    EXPECT_EQ(r.status, 1);
    // The message has to be exactly one line.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    EXPECT_EQ(contents(session), notASession);
}

TEST_F(CommandLineTest, FailuresWriteNothingAndSayWhy)
{
    // Upper-case words stand for paths known only once the temporary folder exists, and the loop
    // below fills them in. The name only labels a failed check.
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
    const QString broken = path("broken.jelvane");
    ASSERT_TRUE(TextFile::writeAtomically(broken, "bplist00 but not really", nullptr));
    // Taken by value, because the table is constant and the arguments are rewritten. The
    // replacement works inside a string too, so "MISSING/out.json" becomes a path below the folder
    // "missing".
    for (auto c : cases) {
        c.arguments.replaceInStrings("BROKEN", broken);
        c.arguments.replaceInStrings("OUT", path("out.psc"));
        c.arguments.replaceInStrings("MISSING", path("missing"));
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.name;
        // Nothing may reach standard output, even when "-" was the target, so a reader at the
        // other end of a pipe never gets part of an export.
        EXPECT_TRUE(r.out.isEmpty()) << c.name;
        EXPECT_TRUE(r.err.startsWith("jelvane: ")) << c.name << r.err.constData();
    }
    // Checked after all cases: a failed export leaves no empty file and does not create the folder
    // it lacked.
    EXPECT_FALSE(QFile::exists(path("out.psc")));
    EXPECT_FALSE(QFile::exists(path("missing")));
}

TEST_F(CommandLineTest, NewWritesATemplatedDocumentAndNeverOverwrites)
{
    // The first line has no hyphen and gives no template, so three are expected from four lines.
    const QString order = path("order.txt");
    ASSERT_TRUE(TextFile::writeAtomically(
        order, "Show notes\n- Intro\n- News https://example.org\n- Outro\n", nullptr));
    const QString created = path("new.jelvane");
    const Result r = run({"new", "--templates", order, created});
    ASSERT_EQ(r.status, 0) << r.err.constData();

    JVChapterDocument document;
    // Also kept for the end of the test, where it shows that a second "new" left the file
    // untouched.
    QByteArray bytes;
    ASSERT_TRUE(TextFile::readAll(created, &bytes, nullptr));
    ASSERT_TRUE(document.readFromDataOfType(bytes, {}, nullptr));
    EXPECT_EQ(document.chapterManager().count(), 0);
    EXPECT_EQ(document.duration(), 0.0);
    const auto templates = document.templateViewController().chapterManager().allChapters();
    ASSERT_EQ(templates.size(), 3);
    // The address becomes the link and also stays in the title.
    EXPECT_EQ(templates.at(1)->title(), QStringLiteral("News https://example.org"));
    EXPECT_EQ(templates.at(1)->link(), QStringLiteral("https://example.org"));

    // A document without chapters still exports as a complete, empty element.
    EXPECT_EQ(run({"export", "--format", "psc", created, "-"}).out,
              "<psc:chapters version=\"1.2\" xmlns:psc=\"http://podlove.org/simple-chapters\">\n"
              "</psc:chapters>\n");

    // An existing file is refused with status 1, even without templates to read.
    const Result again = run({"new", created});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(contents(created), bytes);
    EXPECT_EQ(run({"new"}).status, 2);
    // An unreadable template file stops the command before any document is written.
    EXPECT_EQ(run({"new", "--templates", path("none.txt"), path("x.jelvane")}).status, 1);
    EXPECT_FALSE(QFile::exists(path("x.jelvane")));
}

TEST_F(CommandLineTest, TheExecutableAnswersHelpVersionAndStatus)
{
    // Starts the real program, which also covers the way from its main function to the status it
    // exits with. EXPECT is used because ASSERT works only in functions that return nothing.
    const auto exec = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral(JELVANE_BINARY), arguments);
        // Ends the program's standard input, so it cannot wait for any.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30000));
        return std::pair{process.exitCode(), process.readAllStandardOutput()};
    };
    const auto [helpStatus, help] = exec({"--help"});
    EXPECT_EQ(helpStatus, 0);
    EXPECT_TRUE(help.contains("jelvane export --format FORMAT"));
    const auto [versionStatus, version] = exec({"--version"});
    EXPECT_EQ(versionStatus, 0);
    EXPECT_TRUE(version.startsWith("Jelvane "));
    // Times are plain numbers of seconds, 0 and 62.5, and the enabled chapters are numbered from
    // 1.
    EXPECT_EQ(exec({"export", "--format", "json", documentPath, "-"}).second,
              R"([{"chapter":1,"start-time":0,"titles":[{"language":"und","title":"Intro"}]},)"
              R"({"chapter":2,"start-time":62.5,"titles":[{"language":"und","title":"Q&A"}]}])");
    EXPECT_EQ(exec({"export", "--bogus"}).first, 2);
}

} // namespace

namespace {

// Only parses, so the named documents need not exist. Options and documents may be mixed; each
// group keeps its order, and a repeated --osc-output adds to the list.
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
    EXPECT_EQ(parsed->oscPort, 0);
    EXPECT_EQ(parsed->oscOutputs, QStringList({"127.0.0.1:9000", "mixer.local:53000"}));
    EXPECT_EQ(parsed->documents, QStringList({"a.jelvane", "b.jelvane"}));

    // No arguments are valid too, and leave both OSC settings unset.
    const auto plain = JVCommandLine::parseApplicationArguments({}, &error);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->oscPort || plain->oscOutputs);

    // In turn: a missing value, a port above 65535, a port that is no number, an output without a
    // port, one without a host, output port 0, and an unknown option. Port 0 is refused only for
    // outputs; --osc-port took it above.
    for (const QStringList &bad : {QStringList{"--osc-port"},
                                   QStringList{"--osc-port", "70000"},
                                   QStringList{"--osc-port", "x"},
                                   QStringList{"--osc-output", "nohost"},
                                   QStringList{"--osc-output", ":9000"},
                                   QStringList{"--osc-output", "host:0"},
                                   QStringList{"--loud"}}) {
        // Cleared each time, so a message left from the case before cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(JVCommandLine::parseApplicationArguments(bad, &error))
            << bad.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
