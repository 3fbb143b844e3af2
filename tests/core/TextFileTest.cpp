// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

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

} // namespace
