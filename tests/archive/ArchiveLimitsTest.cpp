// SPDX-License-Identifier: GPL-3.0-or-later
// Small hostile files must be refused (or read) within memory and time that the file can
// justify, whatever counts they claim or however often they share one object.
#include "archive/BinaryPropertyList.h"
#include "archive/KeyedArchive.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <vector>

namespace {

using Ref = BinaryPlistWriter::Ref;

// Growth of resident memory since construction, from the kernel's peak count: what a user's
// machine has to provide, whether the memory came from new, malloc or Qt.
class PeakMemory
{
public:
    PeakMemory()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        m_available = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        m_start = peakKiB();
    }
    bool available() const { return m_available && m_start >= 0; }
    double grownMiB() const { return static_cast<double>(peakKiB() - m_start) / 1024.0; }

private:
    static qint64 peakKiB()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

    bool m_available = false;
    qint64 m_start = -1;
};

// A keyed archive assembled object by object with the real writer, for shapes that no
// archiver would produce: members shared many times, "$objects" listing unused entries.
class HostileArchive
{
public:
    HostileArchive() { add(m_plist.string(QStringLiteral("$null"))); }

    uint64_t add(Ref object)
    {
        m_objects.push_back(object);
        return m_objects.size() - 1;
    }
    uint64_t text(const char *value) { return add(m_plist.string(QString::fromUtf8(value))); }
    Ref uid(uint64_t entry) { return m_plist.uid(entry); }
    // Objects of the property list itself, referred to without a UID.
    Ref plainText(const QString &value) { return m_plist.string(value); }
    uint64_t plainArray(const std::vector<Ref> &members) { return add(m_plist.array(members)); }

    uint64_t array(const std::vector<Ref> &members)
    {
        const Ref fields[] = {m_plist.string(QStringLiteral("$class")),
                              m_plist.string(QStringLiteral("NS.objects"))};
        const Ref values[] = {uid(classEntry(m_arrayClass, "NSArray")), m_plist.array(members)};
        return add(m_plist.dictionary(fields, values));
    }
    uint64_t utf8String(uint64_t bytesEntry)
    {
        const Ref fields[] = {m_plist.string(QStringLiteral("$class")),
                              m_plist.string(QStringLiteral("NS.bytes"))};
        const Ref values[] = {uid(classEntry(m_stringClass, "NSString")), uid(bytesEntry)};
        return add(m_plist.dictionary(fields, values));
    }
    uint64_t data(const QByteArray &bytes) { return add(m_plist.data(bytes)); }
    uint64_t dictionary(const std::vector<Ref> &keys, const std::vector<Ref> &values)
    {
        const Ref fields[] = {m_plist.string(QStringLiteral("$class")),
                              m_plist.string(QStringLiteral("NS.keys")),
                              m_plist.string(QStringLiteral("NS.objects"))};
        const Ref members[] = {uid(classEntry(m_dictionaryClass, "NSDictionary")),
                               m_plist.array(keys),
                               m_plist.array(values)};
        return add(m_plist.dictionary(fields, members));
    }
    // "$objects" as assembled, then extra references to "$null" that nothing uses.
    QByteArray bytes(uint64_t rootEntry, size_t unusedEntries = 0)
    {
        std::vector<Ref> objects = m_objects;
        objects.insert(objects.end(), unusedEntries, m_objects.front());
        const Ref topKeys[] = {m_plist.string(QStringLiteral("root"))};
        const Ref topValues[] = {uid(rootEntry)};
        const Ref keys[] = {m_plist.string(QStringLiteral("$archiver")),
                            m_plist.string(QStringLiteral("$objects")),
                            m_plist.string(QStringLiteral("$top")),
                            m_plist.string(QStringLiteral("$version"))};
        const Ref values[] = {m_plist.string(QStringLiteral("NSKeyedArchiver")),
                              m_plist.array(objects),
                              m_plist.dictionary(topKeys, topValues),
                              m_plist.integer(100000)};
        return m_plist.bytes(m_plist.dictionary(keys, values));
    }

private:
    uint64_t classEntry(uint64_t &entry, const char *name)
    {
        if (entry == 0) {
            const Ref title = m_plist.string(QString::fromLatin1(name));
            const Ref chain[] = {title, m_plist.string(QStringLiteral("NSObject"))};
            const Ref fields[] = {m_plist.string(QStringLiteral("$classname")),
                                  m_plist.string(QStringLiteral("$classes"))};
            const Ref values[] = {title, m_plist.array(chain)};
            entry = add(m_plist.dictionary(fields, values));
        }
        return entry;
    }

    BinaryPlistWriter m_plist;
    std::vector<Ref> m_objects;
    uint64_t m_arrayClass = 0;
    uint64_t m_dictionaryClass = 0;
    uint64_t m_stringClass = 0;
};

// A document whose chapter list refers to one chapter `count` times.
QByteArray oneChapterRepeated(size_t count)
{
    HostileArchive archive;
    const uint64_t chapter =
        archive.dictionary({archive.uid(archive.text("Title"))}, {archive.uid(archive.text("x"))});
    const uint64_t chapters = archive.array(std::vector<Ref>(count, archive.uid(chapter)));
    const uint64_t root =
        archive.dictionary({archive.uid(archive.text("Chapters"))}, {archive.uid(chapters)});
    return archive.bytes(root);
}

// Each array holds the next one twice: 2^depth leaves once sharing is expanded.
QByteArray doublingArrays(int depth)
{
    HostileArchive archive;
    uint64_t next = archive.text("leaf");
    for (int i = 0; i < depth; ++i)
        next = archive.array({archive.uid(next), archive.uid(next)});
    return archive.bytes(next);
}

QByteArray bigEndian(uint64_t value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[i] = static_cast<char>(value & 0xFF);
    return bytes;
}

// A property list laid out by hand, for tables no writer makes: several numbers for one
// object, objects that start inside others. Offsets and references take four bytes.
class RawTable
{
public:
    uint64_t put(const QByteArray &object)
    {
        m_offsets.push_back(m_body.size());
        m_body.append(object);
        return m_offsets.size() - 1;
    }
    uint64_t at(uint64_t offset)
    {
        m_offsets.push_back(offset);
        return m_offsets.size() - 1;
    }
    uint64_t alias(uint64_t index) { return at(m_offsets[index]); }
    uint64_t size() const { return m_body.size(); }
    void append(const QByteArray &bytes) { m_body.append(bytes); }

    static QByteArray array(const std::vector<uint64_t> &members)
    {
        QByteArray bytes("\xAF\x12", 2);
        bytes.append(bigEndian(members.size(), 4));
        for (const uint64_t member : members)
            bytes.append(bigEndian(member, 4));
        return bytes;
    }

    // The last object is the top, as this reader's own writer lays it out.
    QByteArray bytes() const
    {
        QByteArray result = m_body;
        const uint64_t tableStart = result.size();
        for (const uint64_t offset : m_offsets)
            result.append(bigEndian(offset, 4));
        result.append(QByteArray(6, '\0')).append('\4').append('\4');
        result.append(bigEndian(m_offsets.size(), 8)).append(bigEndian(m_offsets.size() - 1, 8));
        return result.append(bigEndian(tableStart, 8));
    }

private:
    QByteArray m_body{"bplist00"};
    std::vector<uint64_t> m_offsets;
};

// Checked as one table of references each, 200,000 of them would be two billion steps.
QByteArray oneArrayUnder200000Numbers()
{
    RawTable table;
    const uint64_t text = table.put("\x51x");
    const uint64_t array = table.put(RawTable::array(std::vector<uint64_t>(10'000, text)));
    std::vector<uint64_t> numbers;
    for (int i = 0; i < 200'000; ++i)
        numbers.push_back(table.alias(array));
    table.append(QByteArray(200'000, '\0')); // room, so that the count looks justified
    table.put(RawTable::array(numbers));
    return table.bytes();
}

// 2,000 texts of 65,520 characters, each starting six bytes after the one before: 130 MB of
// text out of 80 KB, once decoded.
QByteArray texts2000StartingInsideOneAnother()
{
    RawTable table;
    const uint64_t start = table.size();
    const QByteArray unit("\x5F\x12\0\0\xFF\xF0", 6);
    std::vector<uint64_t> texts;
    for (int i = 0; i < 2000; ++i) {
        texts.push_back(table.at(start + 6 * i));
        table.append(unit);
    }
    table.append(QByteArray(65520, 'a'));
    table.put(RawTable::array(texts));
    return table.bytes();
}

// An offset table of `count` one-byte entries, all pointing at the single object there is.
QByteArray tableClaiming(uint64_t count)
{
    QByteArray bytes("bplist00");
    bytes.append('\x09'); // true
    const uint64_t tableStart = bytes.size();
    bytes.append(QByteArray(static_cast<qsizetype>(count), '\x08'));
    bytes.append(QByteArray(6, '\0')).append('\1').append('\1');
    bytes.append(bigEndian(count, 8)).append(bigEndian(count - 1, 8));
    return bytes.append(bigEndian(tableStart, 8));
}

struct HostileCase
{
    const char *name;
    std::function<QByteArray()> bytes;
    const char *error; // empty: the file is read
    double maxMiB;     // growth of resident memory while it is decoded
};

TEST(ArchiveLimitsTest, HostileFilesAreDecidedQuicklyWithinBoundedMemory)
{
    const char *tooManyValues =
        "The archive holds more than 2000000 values once its shared objects are expanded.";
    const HostileCase cases[] = {
        // Before the bound on the count, this took 12 bytes and more for each claimed object.
        {"4 MB offset table for 4 million objects in one byte",
         [] { return tableClaiming(4'000'000); },
         "The file is truncated or damaged.",
         8},
        {"one chapter listed a million times",
         [] { return oneChapterRepeated(1'000'000); },
         "The archive holds a list of more than 100000 entries.",
         8},
        {"one chapter listed 100,000 times in 20 lists",
         [] {
             HostileArchive archive;
             const uint64_t chapter = archive.dictionary({archive.uid(archive.text("Title"))},
                                                         {archive.uid(archive.text("x"))});
             const uint64_t chapters =
                 archive.array(std::vector<Ref>(100'000, archive.uid(chapter)));
             return archive.bytes(archive.array(std::vector<Ref>(20, archive.uid(chapters))));
         },
         tooManyValues,
         8},
        // Copied for each reference, this would be 200 MB of text.
        {"a text of 1,000 characters listed 100,000 times without UIDs",
         [] {
             HostileArchive archive;
             const Ref text = archive.plainText(QString(1000, QLatin1Char('x')));
             return archive.bytes(archive.plainArray(std::vector<Ref>(100'000, text)));
         },
         "",
         8},
        {"200,000 numbers for one array of 10,000 references",
         oneArrayUnder200000Numbers,
         "The file has objects that share their bytes.",
         16},
        {"texts starting inside one another",
         texts2000StartingInsideOneAnother,
         "The file has objects that share their bytes.",
         8},
        // Converted for each string, this would be 200 MB of text.
        {"2,000 strings sharing the UTF-8 bytes of 50,000 characters",
         [] {
             HostileArchive archive;
             const uint64_t bytes = archive.data(QByteArray(50'000, 'y'));
             std::vector<Ref> strings;
             for (int i = 0; i < 2000; ++i)
                 strings.push_back(archive.uid(archive.utf8String(bytes)));
             return archive.bytes(archive.array(strings));
         },
         "",
         8},
        {"arrays sharing a leaf 2^40 times", [] { return doublingArrays(40); }, tooManyValues, 8},
        {"$objects listing 4 million entries, one of them used",
         [] {
             HostileArchive archive;
             return archive.bytes(archive.text("only"), 4'000'000);
         },
         "",
         24},
    };
    // Where the kernel keeps no peak count for us, the rest still holds.
    const bool measured = PeakMemory().available();
    if (!measured)
        std::cerr << "No resettable peak memory in /proc/self: memory is not checked.\n";
    for (const HostileCase &c : cases) {
        const QByteArray bytes = c.bytes();
        QString error = QStringLiteral("unset");
        const PeakMemory memory;
        QElapsedTimer timer;
        timer.start();
        const auto top = KeyedArchive::unarchiveTopLevel(bytes, &error);
        const qint64 elapsedMs = timer.elapsed();
        EXPECT_EQ(error.toStdString(), c.error) << c.name;
        EXPECT_EQ(top.has_value(), *c.error == '\0') << c.name;
        // Generous for a busy machine or a sanitizer build; expanding would take far longer.
        EXPECT_LT(elapsedMs, 5000) << c.name;
        if (measured) {
            EXPECT_LT(memory.grownMiB(), c.maxMiB) << c.name << ", file of " << bytes.size();
        }
    }
}

// The budget counts a shared object again at every reference to it, so that it measures what
// a reader expanding the tree would hold; one short of what a file needs refuses it.
TEST(ArchiveLimitsTest, SharedObjectsCountAtEveryReference)
{
    const auto neededValues = [](const QByteArray &bytes) {
        uint64_t low = 1;
        uint64_t high = 100000;
        while (low < high) {
            const uint64_t middle = (low + high) / 2;
            if (KeyedArchive::unarchiveTopLevel(bytes, nullptr, KeyedArchive::Limits{middle, 100}))
                high = middle;
            else
                low = middle + 1;
        }
        return low;
    };
    const QByteArray three = oneChapterRepeated(3);
    const QByteArray six = oneChapterRepeated(6);
    const uint64_t forThree = neededValues(three);
    // Each repetition is the chapter's dictionary with one key and one value.
    EXPECT_EQ(neededValues(six) - forThree, 3u * 3u);

    QString error;
    EXPECT_FALSE(
        KeyedArchive::unarchiveTopLevel(three, &error, KeyedArchive::Limits{forThree - 1, 100}));
    EXPECT_EQ(error.toStdString(),
              "The archive holds more than " + std::to_string(forThree - 1) +
                  " values once its shared objects are expanded.");
    EXPECT_FALSE(KeyedArchive::unarchiveTopLevel(three, &error, KeyedArchive::Limits{forThree, 2}));
    EXPECT_EQ(error.toStdString(), "The archive holds a list of more than 2 entries.");
    const auto top =
        KeyedArchive::unarchiveTopLevel(three, &error, KeyedArchive::Limits{forThree, 3});
    ASSERT_TRUE(top);
    EXPECT_TRUE(error.isEmpty());
    const PlistValue::Dictionary *root = top->value("root").toDictionary();
    ASSERT_TRUE(root);
    const PlistValue::Array *chapters = root->value("Chapters").toArray();
    ASSERT_TRUE(chapters);
    ASSERT_EQ(chapters->size(), 3);
    for (const PlistValue &chapter : *chapters)
        EXPECT_EQ(chapter, PlistValue::dictionary({{"Title", PlistValue::string("x")}}));
}

} // namespace
