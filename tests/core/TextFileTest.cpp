// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A file size limit stands in for a full disk: writes past it fail as they do on one (the
// signal the kernel sends for it is ignored, so the write just returns short).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_saved{};
    void (*m_signal)(int) = nullptr;
};

TEST(TextFileTest, AWriteThatDoesNotFitFailsAndLeavesTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("episode.jelvane"));
    const QByteArray old("the episode as it was");
    ASSERT_TRUE(TextFile::writeAtomically(path, old, nullptr));

    // Below and above the size of the write buffer, where the loss used to go unreported.
    for (const int size : {4000, 40000, 400000}) {
        SCOPED_TRACE(size);
        QString reason;
        bool written = false;
        {
            FileSizeLimit limit(1000);
            written = TextFile::writeAtomically(path, QByteArray(size, 'x'), &reason);
        }
        EXPECT_FALSE(written);
        EXPECT_FALSE(reason.isEmpty());
        QByteArray bytes;
        ASSERT_TRUE(TextFile::readAll(path, &bytes, nullptr));
        EXPECT_EQ(bytes, old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"episode.jelvane"})
            << "no temporary file is left behind";
    }

    FileSizeLimit limit(1000);
    EXPECT_TRUE(TextFile::writeAtomically(path, QByteArray(999, 'y'), nullptr));
}

// A read never waits for a writer and never takes more than its limit: a FIFO, /dev/zero or a
// recording named in place of a document would freeze a show or fill the memory.
TEST(TextFileTest, ReadsRefuseWhatTheyAreNotMeantForWithoutWaiting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("pipe.jelvane"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = dir.filePath(QStringLiteral("recording.wav"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(3 * 1024 * 1024));
    }
    const QString small = dir.filePath(QStringLiteral("order.txt"));
    ASSERT_TRUE(TextFile::writeAtomically(small, "- Intro\n", nullptr));

    const qint64 mb = 1024 * 1024;
    const struct
    {
        const char *name;
        QString path;
        TextFile::ReadLimits limits;
        bool read;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"a FIFO as a document", fifo, {mb, true}, false, {}, "It is not a regular file."},
        {"a FIFO without a writer, as text", fifo, {mb, false}, true, {}, ""},
        {"a device as a document", "/dev/zero", {mb, true}, false, {}, "It is not a regular file."},
        {"an endless device", "/dev/zero", {mb, false}, false, {}, "The file is larger than 1 MB."},
        {"a file over the limit",
         large,
         {2 * mb, true},
         false,
         {},
         "The file is larger than 2 MB."},
        {"a file within it", small, {mb, true}, true, "- Intro\n", ""},
        {"a folder", dir.path(), {}, false, {}, "Is a directory"},
        {"nothing there", dir.filePath("missing"), {}, false, {}, "No such file or directory"},
    };
    for (const auto &c : cases) {
        QByteArray bytes("unchanged");
        QString reason;
        EXPECT_EQ(TextFile::readAll(c.path, &bytes, &reason, c.limits), c.read) << c.name;
        EXPECT_EQ(reason.toStdString(), c.reason) << c.name;
        if (c.read)
            EXPECT_EQ(bytes, c.bytes) << c.name;
        else
            EXPECT_EQ(bytes, QByteArray("unchanged")) << c.name;
    }
}

} // namespace
