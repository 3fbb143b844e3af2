// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/KeyedArchive.h"

#include <QFile>

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

// --- libplist nodes, for archives in layouts our writer never produces -------------------

plist_t uid(uint64_t value)
{
    // The value is an index into the archive's "$objects" array, so uid(1) refers to its second
    // entry. A UID is a node type of its own in a binary property list; a plain integer node with
    // the same number would not act as a reference.
    return plist_new_uid(value);
}

plist_t str(const char *text)
{
    return plist_new_string(text);
}

// Appending hands each node over to the new array, so freeing the outermost container later frees
// the whole tree. A node can therefore go into just one container; an object that is to be shared
// has to be referred to by UID instead.
plist_t array(const std::vector<plist_t> &items)
{
    plist_t node = plist_new_array();
    for (plist_t item : items)
        plist_array_append_item(node, item);
    return node;
}

// As with array(), the values now belong to the returned node and must not be freed or inserted
// elsewhere by the caller. The keys are plain C strings.
plist_t dict(const std::vector<std::pair<const char *, plist_t>> &items)
{
    plist_t node = plist_new_dict();
    for (const auto &[key, value] : items)
        plist_dict_set_item(node, key, value);
    return node;
}

// The chain runs from the class itself up to its root class and must not be empty, because its
// front also becomes "$classname". {"NSArray", "NSObject"} gives "$classname" NSArray and
// "$classes" [NSArray, NSObject].
plist_t classEntry(const std::vector<const char *> &chain)
{
    std::vector<plist_t> names;
    for (const char *name : chain)
        names.push_back(str(name));
    return dict({{"$classname", str(chain.front())}, {"$classes", array(names)}});
}

// An object of a class: the class entry's UID followed by its fields.
plist_t object(uint64_t classUid, std::vector<std::pair<const char *, plist_t>> fields)
{
    // The vector was taken by value, so putting "$class" in front leaves the caller's own list as
    // it was.
    fields.insert(fields.begin(), {"$class", uid(classUid)});
    return dict(fields);
}

// Consumes the tree: root is freed here along with everything placed in it, so no node that went
// into it may be used again. The bytes are copied into the QByteArray before libplist's buffer is
// released.
QByteArray binary(plist_t root)
{
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray result(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    plist_free(root);
    return result;
}

// Builds the four entries of a Foundation keyed archive. Positions in the objects vector are the
// numbers that uid() refers to, so by convention position 0 has to be "$null".
QByteArray keyedArchive(plist_t top, const std::vector<plist_t> &objects)
{
    return binary(dict({{"$archiver", str("NSKeyedArchiver")},
                        {"$version", plist_new_uint(100000)},
                        {"$top", top},
                        {"$objects", array(objects)}}));
}

// A root dictionary whose "root" entry is object 1 and whose class entry is object 2.
QByteArray archiveOfOneClass(const char *className, std::vector<plist_t> objectsFromThree)
{
    // Slot 1 starts as a null placeholder so that the class entry lands at index 2, and is then
    // filled with the first element passed in. The remaining elements follow from index 3: passing
    // {object, "key"} gives "$null", object, class entry, "key". The list must have at least one
    // element, and its first one normally names class 2.
    std::vector<plist_t> objects{str("$null"), nullptr, classEntry({className, "NSObject"})};
    objects[1] = objectsFromThree.front();
    objects.insert(objects.end(), objectsFromThree.begin() + 1, objectsFromThree.end());
    return keyedArchive(dict({{"root", uid(1)}}), objects);
}

// An NSArray chain: object i holds object i + 1, the last is empty; class entry at 1.
std::vector<plist_t> arrayChain(int length)
{
    // The arrays start at index 2, since "$null" and the class entry take the first two places. A
    // chain of 600 thus occupies objects 2 to 601, and uid(2) is its outermost array.
    std::vector<plist_t> objects{str("$null"), classEntry({"NSArray", "NSObject"})};
    for (int i = 0; i < length; ++i) {
        // The size before the push is the index this array is about to get, which makes self + 1
        // the index of the array pushed in the next round.
        const uint64_t self = objects.size();
        objects.push_back(object(
            1,
            {{"NS.objects",
              array(i + 1 < length ? std::vector{uid(self + 1)} : std::vector<plist_t>{})}}));
    }
    return objects;
}

// --- raw bplist00 bytes, for structures libplist refuses to write ------------------------

QByteArray bigEndian(uint64_t value, int size)
{
    // Fills from the last byte backwards, taking the lowest 8 bits each time, so bigEndian(0x1234,
    // 4) gives 00 00 12 34. A value too wide for the size silently loses its high bytes.
    QByteArray bytes(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[i] = static_cast<char>(value & 0xFF);
    return bytes;
}

// A container object with 4-byte references.
QByteArray rawContainer(uint8_t type, const std::vector<uint32_t> &refs, size_t count)
{
    // The count is a separate argument because it is not always the number of references: a
    // dictionary counts its pairs, while refs lists its keys followed by its values. One pair is
    // thus two references with a count of 1.
    QByteArray bytes;
    if (count < 15) {
        bytes.append(static_cast<char>(type << 4 | count));
    } else {
        // A low nibble of 15 means that the count did not fit and follows as an integer object,
        // here marker 0x12 with four bytes. An array of 20 members begins AF 12 00 00 00 14.
        bytes.append(static_cast<char>(type << 4 | 0xF));
        bytes.append('\x12').append(bigEndian(count, 4));
    }
    for (uint32_t ref : refs)
        bytes.append(bigEndian(ref, 4));
    return bytes;
}

// For an array the count equals the number of references, so this covers the ordinary case; a
// caller that needs a dictionary goes to rawContainer directly.
QByteArray rawArray(const std::vector<uint32_t> &refs)
{
    return rawContainer(0xA, refs, refs.size());
}

// Short text keeps its length in the marker byte; longer text gets 5F, then 10 and a one-byte
// length, which limits it to 255 characters. "NSKeyedArchiver" has exactly 15 characters and so
// already takes the long form, 5F 10 0F.
QByteArray rawAscii(const QByteArray &text)
{
    QByteArray bytes;
    if (text.size() < 15)
        bytes.append(static_cast<char>(0x50 | text.size()));
    else
        bytes.append('\x5f').append('\x10').append(static_cast<char>(text.size()));
    return bytes.append(text);
}

// Objects are laid out in the order given, and references between them are positions in that list.
// The first object starts at offset 8, right after the header, and is the top object because the
// trailer names object 0.
QByteArray rawBinaryPlist(const std::vector<QByteArray> &objects)
{
    QByteArray bytes("bplist00");
    QByteArray offsets;
    for (const QByteArray &object : objects) {
        offsets.append(bigEndian(bytes.size(), 4));
        bytes.append(object);
    }
    const uint64_t tableStart = bytes.size();
    bytes.append(offsets);
    // The trailer is 32 bytes: six zeros, the two widths, then object count, top object and table
    // start in 8 bytes each. Both widths are 4 to match the offsets written above and the
    // references written by rawContainer; changing one side alone makes the bytes unreadable.
    bytes.append(QByteArray(6, '\0')).append('\4').append('\4');
    bytes.append(bigEndian(objects.size(), 8)).append(bigEndian(0, 8));
    return bytes.append(bigEndian(tableStart, 8));
}

// Object i is an array of `fanOut` references to object i + 1.
QByteArray rawNestedArrays(int depth, int fanOut = 1)
{
    // Makes exactly depth objects, the last being an empty array. With a fan-out of 2 the object
    // count stays the same while the number of paths doubles per level, so 64 small objects stand
    // for 2^64 - 1 arrays when expanded.
    std::vector<QByteArray> objects;
    for (int i = 0; i + 1 < depth; ++i)
        objects.push_back(rawArray(std::vector<uint32_t>(fanOut, i + 1)));
    objects.push_back(rawArray({}));
    return rawBinaryPlist(objects);
}

// --- reading ------------------------------------------------------------------------------

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(JELVANE_FIXTURES_DIR "/keyed-archive/") + QLatin1String(name));
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one. The file name in the message shows which fixture could
    // not be opened.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Checks both halves of a successful read, a value and an untouched error text. On failure it
// records the reader's message and yields an empty dictionary, so the calling test goes on and
// reports its own mismatches as well.
PlistValue::Dictionary decode(const QByteArray &bytes)
{
    QString error;
    const auto top = KeyedArchive::unarchiveTopLevel(bytes, &error);
    EXPECT_TRUE(top) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    return top.value_or(PlistValue::Dictionary());
}

// Takes one named entry out of the top level, since archives do not all call their root "root".
// The dictionary is returned by value because top ends with this function; a missing entry, or one
// of another kind, fails the test and gives an empty dictionary.
PlistValue::Dictionary decodeRoot(const QByteArray &bytes, const char *key = "root")
{
    const PlistValue::Dictionary top = decode(bytes);
    const PlistValue::Dictionary *root = top.value(key).toDictionary();
    EXPECT_TRUE(root) << key;
    return root ? *root : PlistValue::Dictionary();
}

// Sample used for the round trip and as the intact archive that other tests cut up or corrupt. It
// mixes kinds that are easily confused: real 0.0 beside integer 0, both ends of the 64-bit integer
// range, empty containers inside a container, and the text "$null", which has to come back as text
// and not as null.
PlistValue::Dictionary everyKind()
{
    using V = PlistValue;
    // The same chapter is placed twice in "Chapters" below, so the writer meets equal content at
    // two positions and the reader has to return both.
    const V chapter = V::dictionary({
        {"TimeStamp", V::real(-12.25)},
        {"Enabled", V::boolean(false)},
        {"Title", V::string(QString::fromUtf8("Grüße, 世界 😀"))},
        {"Link", V::string("")},
        {"Date", V::date({620737053.764021})},
        {"UUID", V::string("71DC068E-3420-45FF-919E-3A267D55EC22")},
    });
    return {
        {"root",
         V::dictionary({
             {"Chapters", V::array({chapter, chapter})},
             {"Duration", V::real(0.0)},
             {"Integers",
              V::array({V::integer(0),
                        V::integer(-1),
                        V::integer(255),
                        V::integer(-4294967296),
                        V::integer(std::numeric_limits<qint64>::min()),
                        V::integer(std::numeric_limits<qint64>::max())})},
             {"True", V::boolean(true)},
             {"Data", V::data(QByteArray("\0\1\xff", 3))},
             {"Nothing", V()},
             {"DistantPast", V::date(PlistDate::distantPast())},
             {"Empty", V::array({V::array({}), V::dictionary({})})},
             {"Nested", V::array({V::array({V::string("Title")}), V::dictionary({{"", V()}})})},
             {"NullText", V::string("$null")},
         })},
        {"other", V::real(1.0)},
    };
}

// Besides comparing values, the test archives the same input twice and expects identical bytes, so
// the writer may not depend on anything that varies between calls. The last check covers an
// archive whose top level has no entries.
TEST(KeyedArchiveTest, RoundTripKeepsEveryValueKindExactly)
{
    const PlistValue::Dictionary top = everyKind();
    const QByteArray bytes = KeyedArchive::archivedData(top);
    EXPECT_TRUE(bytes.startsWith("bplist00"));
    EXPECT_EQ(decode(bytes), top); // equality is by kind as well: 0.0 stays a real
    EXPECT_EQ(KeyedArchive::archivedData(top), bytes);
    EXPECT_EQ(decode(KeyedArchive::archivedData({})), PlistValue::Dictionary());
}

// Inspects the written bytes with libplist instead of our own reader, because a layout mistake
// made alike by writer and reader would cancel out in a round trip.
TEST(KeyedArchiveTest, WritesFoundationLayoutWithSharedStringsAndClasses)
{
    using V = PlistValue;
    const QByteArray bytes = KeyedArchive::archivedData(
        {{"root",
          V::dictionary({{"a", V::string("same")},
                         {"b", V::dictionary({{"same", V::string("same")}})},
                         {"c", V::array({V::date({0.5}), V::date({1.5}), V()})}})}});
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    ASSERT_TRUE(root);
    // Returns a null QString for a missing node or one that is not text, so the loops below can
    // pass any object through it; such a result compares unequal to "same".
    const auto text = [](plist_t node) {
        uint64_t length = 0;
        const char *ptr = node && plist_get_node_type(node) == PLIST_STRING
                              ? plist_get_string_ptr(node, &length)
                              : nullptr;
        return ptr ? QString::fromUtf8(ptr, static_cast<qsizetype>(length)) : QString();
    };
    // A node of another type fails the test and yields 0, which is the index of "$null", so the
    // lookup that follows still has an entry to return.
    const auto uidOf = [](plist_t node) {
        uint64_t value = 0;
        EXPECT_EQ(plist_get_node_type(node), PLIST_UID);
        plist_get_uid_val(node, &value);
        return value;
    };

    EXPECT_EQ(text(plist_dict_get_item(root, "$archiver")), "NSKeyedArchiver");
    uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(root, "$version"), &version);
    EXPECT_EQ(version, 100000u);
    plist_t objects = plist_dict_get_item(root, "$objects");
    EXPECT_EQ(text(plist_array_get_item(objects, 0)), "$null");
    // Follows one reference: members of "$top", "NS.keys" and "NS.objects" are UIDs, and the real
    // node sits at that index of "$objects".
    const auto at = [&](plist_t ref) {
        return plist_array_get_item(objects, uidOf(ref));
    };

    // The input uses "same" three times, twice as a value and once as a key, yet the table should
    // hold it once. Classes are counted the same way: two dictionaries and two dates must share
    // one class entry per class.
    int sameStrings = 0;
    QMap<QString, int> classEntries;
    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
        plist_t item = plist_array_get_item(objects, i);
        sameStrings += text(item) == "same";
        plist_t name = plist_get_node_type(item) == PLIST_DICT
                           ? plist_dict_get_item(item, "$classname")
                           : nullptr;
        if (name) {
            ++classEntries[text(name)];
            plist_t chain = plist_dict_get_item(item, "$classes");
            EXPECT_EQ(text(plist_array_get_item(chain, 0)), text(name));
            EXPECT_EQ(text(plist_array_get_item(chain, 1)), "NSObject");
        }
    }
    EXPECT_EQ(sameStrings, 1);
    EXPECT_EQ(classEntries,
              (QMap<QString, int>{{"NSArray", 1}, {"NSDate", 1}, {"NSDictionary", 1}}));

    plist_t rootObject = at(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"));
    EXPECT_EQ(
        text(plist_dict_get_item(at(plist_dict_get_item(rootObject, "$class")), "$classname")),
        "NSDictionary");
    plist_t keys = plist_dict_get_item(rootObject, "NS.keys");
    plist_t values = plist_dict_get_item(rootObject, "NS.objects");
    // Stops the test if the size is wrong, since the lines below use fixed indexes. Keys and
    // values pair up by position, so value 2 belongs to key "c", the array of two dates and a
    // null.
    ASSERT_EQ(plist_array_get_size(keys), 3u);
    EXPECT_EQ(text(at(plist_array_get_item(keys, 0))), "a");
    plist_t list = at(plist_array_get_item(values, 2));
    plist_t members = plist_dict_get_item(list, "NS.objects");
    ASSERT_EQ(plist_array_get_size(members), 3u);
    EXPECT_EQ(uidOf(plist_array_get_item(members, 2)), 0u); // null is "$null"
    plist_t date = at(plist_array_get_item(members, 1));
    double seconds = 0.0;
    // The type is checked before the number is read, so that a date written as an integer is
    // noticed and not just reported as a wrong value.
    ASSERT_EQ(plist_get_node_type(plist_dict_get_item(date, "NS.time")), PLIST_REAL);
    plist_get_real_val(plist_dict_get_item(date, "NS.time"), &seconds);
    EXPECT_EQ(seconds, 1.5);
    // Frees the whole tree. The nodes fetched above are borrowed from it and are invalid from here
    // on.
    plist_free(root);
}

// The trailer's widths: of an offset, then of a reference.
std::pair<int, int> widths(const QByteArray &bytes)
{
    // The trailer is the last 32 bytes, and the two widths follow its first six, hence 32 - 6 = 26
    // and 25 bytes from the end. The input has to be a complete binary property list.
    return {bytes[bytes.size() - 26], bytes[bytes.size() - 25]};
}

// What libplist makes of our bytes, written again by libplist.
QByteArray throughLibplist(const QByteArray &bytes)
{
    // Shows two things at once: that libplist accepts our bytes, and, when the result is decoded
    // again, that it understood them as we do. binary() frees the tree.
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    EXPECT_TRUE(root);
    return root ? binary(root) : QByteArray();
}

TEST(KeyedArchiveTest, LibplistReadsWhatWeWriteAsWeDo)
{
    using V = PlistValue;
    // Values either side of where an encoding changes: counts leave the marker at 15,
    // integers and counts widen past 255 and 65535, references widen with the object count.
    V::Array texts;
    // Lengths 14 and 15 lie on either side of the marker limit, 255 and 256 on either side of a
    // one-byte count, and 65536 needs more than two bytes. The letter varies with the length, for
    // example 14 gives 'o' and 15 gives 'p'.
    for (const int length : {0, 14, 15, 255, 256, 65536})
        texts.append(V::string(QString(length, QChar(u'a' + length % 26))));
    // Text outside ASCII is stored as UTF-16 and its count is in 16-bit units, not characters.
    // Each 😀 takes two units, so a row of them reaches the 15 limit at half as many characters.
    for (const char16_t *text : {u"é", u"ééééééééééééééé", u"Grüße, 世界 😀", u"😀😀😀😀😀😀😀😀"})
        texts.append(V::string(QString::fromUtf16(text)));
    V::Array integers;
    // Pairs around one, two and four bytes, then the extremes. The negative values matter because
    // the format treats shorter integers as unsigned: -1 has to be written in eight bytes to keep
    // its sign.
    for (const qint64 n : {qint64(0),
                           qint64(255),
                           qint64(256),
                           qint64(65535),
                           qint64(65536),
                           qint64(4294967295),
                           qint64(4294967296),
                           std::numeric_limits<qint64>::max(),
                           qint64(-1),
                           std::numeric_limits<qint64>::min()})
        integers.append(V::integer(n));
    V::Array reals;
    // 5e-324 is the smallest positive double and 0.1 has no exact binary form, so a detour through
    // float or through decimal text with too few digits would change them.
    for (const double r : {0.0, -2.5, 1e300, 5e-324, 0.1})
        reals.append(V::real(r));
    V::Array blobs;
    for (const int length : {0, 15, 300})
        blobs.append(V::data(QByteArray(length, '\x5a')));
    V::Array many;
    V::Dictionary wide;
    // The 300 different strings push the object count past 255, which forces wider references. The
    // 20 entries of wide take a dictionary's count past 15, and their keys "0" to "19" also occur
    // as strings in many, so keys and values share objects.
    for (int i = 0; i < 300; ++i) {
        many.append(V::string(QString::number(i)));
        if (i < 20)
            wide.insert(QString::number(i), V::integer(i));
    }
    const V::Dictionary top{{"root",
                             V::dictionary({{"texts", V::array(texts)},
                                            {"integers", V::array(integers)},
                                            {"reals", V::array(reals)},
                                            {"blobs", V::array(blobs)},
                                            {"many", V::array(many)},
                                            {"wide", V::dictionary(wide)},
                                            {"dates", V::array({V::date({-1.5})})}})}};

    const QByteArray bytes = KeyedArchive::archivedData(top);
    // Our own reader first, then the copy rewritten by libplist. If just the second fails, the two
    // disagree about the encoding even though the round trip looks right.
    EXPECT_EQ(decode(bytes), top);
    EXPECT_EQ(decode(throughLibplist(bytes)), top);
    // The 65,536 characters put offsets past two bytes; 300 strings, references past one.
    EXPECT_EQ(widths(bytes), (std::pair{3, 2}));
    // The smallest archive has few objects and is short, so one byte is enough for offsets and for
    // references.
    EXPECT_EQ(widths(KeyedArchive::archivedData({})), (std::pair{1, 1}));
}

TEST(KeyedArchiveTest, LibplistReadsReferencesOfThreeBytes)
{
    // Over 65,536 objects: references take three bytes, which only some writers use.
    PlistValue::Array numbers;
    // The numbers differ, so sharing equal values cannot reduce them. Each number is one object
    // and the reference to it in the array is a UID object of its own, so 40,000 numbers already
    // give about 80,000 objects in the file, more than two-byte references can address.
    for (int i = 0; i < 40000; ++i)
        numbers.append(PlistValue::integer(i));
    const PlistValue::Dictionary top{{"root", PlistValue::array(numbers)}};
    const QByteArray bytes = KeyedArchive::archivedData(top);
    EXPECT_EQ(widths(bytes).second, 3);
    EXPECT_EQ(decode(bytes), top);

    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    ASSERT_TRUE(root);
    plist_t objects = plist_dict_get_item(root, "$objects");
    ASSERT_EQ(plist_array_get_size(objects), 40003u); // "$null", the array, its class, numbers
    // The root array sits at index 1, directly after "$null", so it is taken from the table
    // without following "$top".
    plist_t list = plist_dict_get_item(plist_array_get_item(objects, 1), "NS.objects");
    ASSERT_EQ(plist_array_get_size(list), 40000u);
    uint64_t uid = 0;
    // Checks the last member by following its UID, since that one depends on high object indexes
    // being read correctly; the index itself is not assumed.
    plist_get_uid_val(plist_array_get_item(list, 39999), &uid);
    uint64_t last = 0;
    plist_get_uint_val(plist_array_get_item(objects, static_cast<uint32_t>(uid)), &last);
    EXPECT_EQ(last, 39999u);
    plist_free(root);
}

TEST(KeyedArchiveTest, KeepsNulInTextAndNegativeZero)
{
    using V = PlistValue;
    // The length is passed explicitly because without it fromUtf16 would stop at the NUL. This
    // text stays within ASCII, while the next one needs UTF-16: é, NUL and the two units of 😀 make
    // 4. Both encodings are thus tried with an embedded NUL, the first also as a key.
    const QString withNul = QString::fromUtf16(u"a\0b", 3);
    const QString wideWithNul = QString::fromUtf16(u"é\0😀", 4);
    const V::Dictionary top{{"root",
                             V::dictionary({{withNul, V::string(withNul)},
                                            {"wide", V::string(wideWithNul)},
                                            {"0", V::real(0.0)}, // written before "zero"
                                            {"zero", V::real(-0.0)}})}};
    const PlistValue::Dictionary root = decodeRoot(KeyedArchive::archivedData(top));
    EXPECT_EQ(root.value(withNul).toString(), withNul);
    EXPECT_EQ(root.value("wide").toString(), wideWithNul);
    // Equality cannot tell -0.0 from 0.0: a writer sharing equal numbers by value would.
    ASSERT_TRUE(root.value("zero").toReal());
    // Only the sign bit tells the two zeros apart, and the line above makes sure that there is a
    // real to look at before it is dereferenced.
    EXPECT_TRUE(std::signbit(*root.value("zero").toReal()));
}

TEST(KeyedArchiveTest, WritesLoneSurrogatesAsReplacementCharacters)
{
    // Other readers refuse UTF-16 that does not pair its surrogates, or drop them unseen.
    const QChar high(char16_t(0xD83D));
    const QChar low(char16_t(0xDE00));
    // Seven units: high, a, low, low, high, low, high. The fifth and sixth form a valid pair, D83D
    // DE00, which is 😀; the other four surrogates have no partner.
    const QString text = QString(high) + "a" + low + low + QString(high) + low + high;
    const QString repaired = QString::fromUtf16(u"\uFFFDa\uFFFD\uFFFD😀\uFFFD");
    const QByteArray bytes = KeyedArchive::archivedData({{"root", PlistValue::string(text)}});
    EXPECT_EQ(decode(bytes).value("root").toString(), repaired);
    // After libplist has rewritten the bytes the text must still be the repaired one, so nothing
    // was dropped on the way.
    EXPECT_EQ(decode(throughLibplist(bytes)).value("root").toString(), repaired);
}

TEST(KeyedArchiveTest, ReadsDeviceCapturedDictionaryWithDate)
{
    const PlistValue::Dictionary root = decodeRoot(fixture("ax_statechange.bin"));
    // The total is checked so that lost or extra entries are noticed, although just some of the
    // entries are compared below.
    EXPECT_EQ(root.size(), 11);
    EXPECT_EQ(root.value("state"), PlistValue::integer(2));
    EXPECT_EQ(root.value("elevated_state"), PlistValue::integer(2));
    EXPECT_EQ(root.value("elevated_state_description").toString(), "Background Task Suspended");
    // This number does not fit in 32 bits, so reading it checks the eight-byte integer path with
    // real data.
    EXPECT_EQ(root.value("mach_absolute_time").toInteger(), 2374870072663);
    EXPECT_EQ(root.value("timestamp"), PlistValue::date({620737053.76402}));
}

TEST(KeyedArchiveTest, ReadsMutableArrayAndKeySharedWithValue)
{
    // The root of this archive is stored under "$0". In the expected result the text "string" is
    // both a key and its own value, and the mutable array comes out as an ordinary array.
    EXPECT_EQ(decodeRoot(fixture("dict.bin"), "$0"),
              (PlistValue::Dictionary{{"array",
                                       PlistValue::array({PlistValue::boolean(true),
                                                          PlistValue::string("Hello, World!"),
                                                          PlistValue::integer(42)})},
                                      {"int", PlistValue::integer(1)},
                                      {"string", PlistValue::string("string")}}));
}

TEST(KeyedArchiveTest, ReadsPrimitivesStoredOutOfOrder)
{
    const PlistValue::Dictionary top = decode(fixture("primitives.bin"));
    // Three of the twelve entries are merely counted here. The others are compared by kind as well
    // as value, which keeps integer 1, real 1.0 and boolean true distinct.
    ASSERT_EQ(top.size(), 12);
    EXPECT_EQ(top.value("$0"), PlistValue::integer(1));
    EXPECT_EQ(top.value("$1"), PlistValue::integer(1));
    EXPECT_EQ(top.value("$2"), PlistValue::real(1.0));
    EXPECT_EQ(top.value("$3"), PlistValue::real(1.5));
    EXPECT_EQ(top.value("$4"), PlistValue::data("asdfasdfadsfadsf"));
    EXPECT_EQ(top.value("$5"), PlistValue::boolean(true));
    EXPECT_EQ(top.value("$8"), PlistValue::string("Hello, World!"));
    EXPECT_EQ(top.value("$10"), PlistValue::boolean(false));
    EXPECT_EQ(top.value("$11"), PlistValue::integer(42));
}

TEST(KeyedArchiveTest, ReadsUnknownClassesAsTheirFields)
{
    // An object whose class the reader does not model comes back as a dictionary of its fields,
    // without "$class". Nothing is lost that a caller might want to interpret, such as the raw
    // bytes of a UUID.
    const PlistValue::Dictionary root = decodeRoot(fixture("NSKeyedUnarchiver-ComplexTest.plist"));
    EXPECT_EQ(root.value("string").toString(), "hello");
    const PlistValue::Array *array = root.value("array").toArray();
    // The pointer is null if the entry is missing or not an array, so the test has to stop before
    // dereferencing it.
    ASSERT_TRUE(array);
    EXPECT_EQ(*array,
              (PlistValue::Array{PlistValue(),
                                 PlistValue::string("hello"),
                                 PlistValue::integer(34545),
                                 PlistValue::dictionary({{"key", PlistValue::string("val")}})}));
    const QByteArray uuid = QByteArray::fromHex("71DC068E342045FF919E3A267D55EC22");
    EXPECT_EQ(root.value("uuid"),
              PlistValue::dictionary({{"NS.uuidbytes", PlistValue::data(uuid)}}));
    // The base of the URL is itself an object of the same unmodelled class, so fields are resolved
    // recursively; its own base is null.
    const PlistValue base = PlistValue::dictionary(
        {{"NS.base", PlistValue()}, {"NS.relative", PlistValue::string("https://www.swift.org")}});
    EXPECT_EQ(root.value("url"),
              PlistValue::dictionary(
                  {{"NS.base", base}, {"NS.relative", PlistValue::string("index.xml")}}));
}

TEST(KeyedArchiveTest, ReadsFoundationMutableClassesAndSharedObjects)
{
    const QByteArray uuid = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
    // The numbers in the trailing comments are table indexes. Keys 2 to 8 pair by position with
    // values 9, 10, 13, 2, 14, 15 and 23. Object 2 serves as a key, as the value of "name" and as
    // an array member; the last entry, 24, is a dictionary inside that array. Inserting an object
    // in the middle shifts all the UIDs after it.
    const QByteArray bytes = keyedArchive(
        dict({{"root", uid(1)}}),
        {
            str("$null"),
            object(16,
                   {{"NS.keys", array({uid(2), uid(3), uid(4), uid(5), uid(6), uid(7), uid(8)})},
                    {"NS.objects",
                     array({uid(9), uid(10), uid(13), uid(2), uid(14), uid(15), uid(23)})}}),
            str("title"), // 2: a key, and also a value
            str("flags"),
            str("when"),
            str("name"),
            str("blob"),
            str("nothing"),
            str("id"),                                 // 8
            object(17, {{"NS.string", str("Intro")}}), // 9
            object(18, {{"NS.objects", array({uid(11), uid(12), uid(2), uid(9), uid(24)})}}),
            plist_new_bool(1),                                                    // 11
            plist_new_bool(0),                                                    // 12
            object(19, {{"NS.time", plist_new_uint(600)}}),                       // 13
            object(20, {{"NS.data", plist_new_data("\1\2", 2)}}),                 // 14
            object(21, {}),                                                       // 15
            classEntry({"NSMutableDictionary", "NSDictionary", "NSObject"}),      // 16
            classEntry({"NSMutableString", "NSString", "NSObject"}),              // 17
            classEntry({"NSMutableArray", "NSArray", "NSObject"}),                // 18
            classEntry({"NSDate", "NSObject"}),                                   // 19
            classEntry({"NSMutableData", "NSData", "NSObject"}),                  // 20
            classEntry({"NSNull", "NSObject"}),                                   // 21
            classEntry({"NSUUID", "NSObject"}),                                   // 22
            object(22, {{"NS.uuidbytes", plist_new_data(uuid.constData(), 16)}}), // 23
            object(16, {{"NS.keys", array({uid(5)})}, {"NS.objects", array({uid(0)})}}),
        });

    using V = PlistValue;
    // The mutable classes decode to the same kinds as the immutable ones, and the date given as
    // integer 600 becomes 600.0. A reference to 0 and an NSNull object both give null.
    EXPECT_EQ(decodeRoot(bytes),
              (V::Dictionary{
                  {"title", V::string("Intro")},
                  {"flags",
                   V::array({V::boolean(true),
                             V::boolean(false),
                             V::string("title"),
                             V::string("Intro"),
                             V::dictionary({{"name", V()}})})},
                  {"when", V::date({600.0})},
                  {"name", V::string("title")},
                  {"blob", V::data("\1\2")},
                  {"nothing", V()},
                  {"id", V::dictionary({{"NS.uuidbytes", V::data(uuid)}})},
              }));
}

// A binary property list assembled object by object, with references and offsets of any
// width, for encodings that neither writer here produces.
struct RawPlist
{
    // Set this before adding the first container. Containers encode their references with the
    // width in force at that moment, while bytes() records the final value in the trailer, so a
    // later change would make the two disagree.
    int refSize = 1;
    std::vector<QByteArray> objects;

    // The returned index is what other objects use as a reference to this one. It stays valid
    // because objects are not reordered or removed, apart from the scratch object in set().
    uint64_t add(const QByteArray &object)
    {
        objects.push_back(object);
        return objects.size() - 1;
    }
    uint64_t ascii(const QByteArray &text) { return add(rawAscii(text)); }
    uint64_t utf16(const QString &text)
    {
        // The low nibble counts 16-bit units, not bytes or characters: "Grüße 😀" is 8 units and
        // starts with 68. Each unit follows in big-endian order, and surrogates are written as
        // they are, paired or not.
        QByteArray bytes(1, static_cast<char>(0x60 | text.size())); // under 15 units
        for (const QChar c : text)
            bytes.append(bigEndian(c.unicode(), 2));
        return add(bytes);
    }
    // Marker 80 means a UID of one byte, so values above 255 would be cut off.
    uint64_t uid(uint64_t value) { return add(QByteArray(1, '\x80') + bigEndian(value, 1)); }
    uint64_t container(uint8_t type, const std::vector<uint64_t> &refs)
    {
        // For a dictionary, marker 0xD, refs holds all keys and then all values, so the number of
        // pairs is half its length. Other containers count every reference.
        const size_t count = type == 0xD ? refs.size() / 2 : refs.size();
        QByteArray bytes(1, static_cast<char>(type << 4 | count)); // under 15 members
        for (const uint64_t ref : refs)
            bytes.append(bigEndian(ref, refSize));
        return add(bytes);
    }
    // Objects are added before what they refer to is known; this fills one in afterwards.
    void set(uint64_t index, uint8_t type, const std::vector<uint64_t> &refs)
    {
        // Encodes the container at the end of the list, moves it over the placeholder and drops
        // the extra slot. Objects created inside the argument list were added before this body
        // runs, so their indexes are settled and the pop removes just the scratch copy.
        container(type, refs);
        objects[index] = objects.back();
        objects.pop_back();
    }

    QByteArray bytes(int offsetSize) const
    {
        // Same layout as rawBinaryPlist, with the two widths left open. The offset width has to be
        // large enough for the position of the last object, since bigEndian would otherwise cut it
        // off.
        QByteArray result("bplist00");
        QByteArray offsets;
        for (const QByteArray &object : objects) {
            offsets.append(bigEndian(result.size(), offsetSize));
            result.append(object);
        }
        const uint64_t tableStart = result.size();
        result.append(offsets).append(QByteArray(6, '\0'));
        result.append(static_cast<char>(offsetSize)).append(static_cast<char>(refSize));
        result.append(bigEndian(objects.size(), 8)).append(bigEndian(0, 8));
        return result.append(bigEndian(tableStart, 8));
    }
};

TEST(KeyedArchiveTest, ReadsEncodingsOfOtherWriters)
{
    // Reference width, then offset width. Widths such as 3 and 5 match no native integer type, so
    // a reader that handles just 1, 2, 4 and 8 would fail here, and 8-byte references are far
    // wider than this small file needs.
    for (const auto &[refSize, offsetSize] : {std::pair{1, 2}, {3, 3}, {8, 5}}) {
        RawPlist plist;
        plist.refSize = refSize;
        const uint64_t root = plist.add({}); // the top object must be the first
        // These are empty placeholders that reserve an index, so that a dictionary can name its
        // children before they are written. set() replaces each one below; any left over would be
        // an object of zero bytes.
        const uint64_t top = plist.add({});
        const uint64_t objects = plist.add({});
        const uint64_t set = plist.add({});
        const uint64_t setClass = plist.add({});
        const uint64_t fields = plist.add({});
        // Some keys are stored as UTF-16 although ASCII would do, so the lookup has to compare
        // text and not encoded bytes. There is no "$version" entry, and the archive is still
        // expected to be read.
        plist.set(root,
                  0xD,
                  {plist.utf16("$archiver"),
                   plist.utf16("$top"),
                   plist.ascii("$objects"),
                   plist.ascii("NSKeyedArchiver"),
                   top,
                   objects});
        plist.set(top, 0xD, {plist.ascii("root"), plist.uid(1)});
        // Table indexes run from 0 for "$null" to 8 for the lone surrogate. The 16-byte integer
        // has a zero upper half and a lower half of 2^63 + 5; taken as a signed 64-bit number that
        // is the minimum plus 5, the value expected below. The date is a native property list
        // date, not an NSDate object.
        plist.set(
            objects,
            0xA,
            {plist.ascii("$null"),
             set,
             setClass,
             // 16 bytes, as Foundation writes values above the signed range
             plist.add(QByteArray("\x14", 1) + bigEndian(0, 8) + bigEndian(0x8000000000000005, 8)),
             plist.add(QByteArray("\x22\x3f\xc0\0\0", 5)),                        // 1.5 as a float
             plist.add(QByteArray("\x33", 1) + bigEndian(0x4059100000000000, 8)), // date
             plist.utf16(QString::fromUtf16(u"Grüße 😀")),
             fields,
             plist.utf16(QString(QChar(char16_t(0xD83D))) + "!")}); // a lone surrogate
        plist.set(set, // its members as a set, marker 0xC
                  0xD,
                  {plist.utf16("$class"),
                   plist.ascii("NS.objects"),
                   plist.uid(2),
                   plist.container(0xC,
                                   {plist.uid(3),
                                    plist.uid(4),
                                    plist.uid(5),
                                    plist.uid(6),
                                    plist.uid(7),
                                    plist.uid(8)})});
        // The chain names no NSSet, so the object has to be recognised as a set by NSMutableSet
        // itself. It is expected to decode to an array of its members in stored order.
        plist.set(setClass,
                  0xD,
                  {plist.ascii("$classname"),
                   plist.ascii("$classes"),
                   plist.ascii("NSMutableSet"),
                   plist.container(0xA, {plist.ascii("NSMutableSet"), plist.ascii("NSObject")})});
        // A plain dictionary with a UTF-16 key
        plist.set(fields, 0xD, {plist.utf16(QString::fromUtf16(u"clé")), plist.uid(0)});

        using V = PlistValue;
        EXPECT_EQ(decode(plist.bytes(offsetSize)),
                  (V::Dictionary{{"root",
                                  V::array({V::integer(std::numeric_limits<qint64>::min() + 5),
                                            V::real(1.5),
                                            V::date({100.25}),
                                            V::string(QString::fromUtf16(u"Grüße 😀")),
                                            V::dictionary({{QString::fromUtf16(u"clé"), V()}}),
                                            V::string(QString::fromUtf16(u"\uFFFD!"))})}}))
            << refSize << " " << offsetSize;
    }
}

TEST(KeyedArchiveTest, SharedObjectsAreDecodedOnce)
{
    // Each array holds the next one twice: 2^16 leaves once sharing is expanded, all of them
    // the one string decoded once.
    std::vector<plist_t> objects{str("$null"), classEntry({"NSArray", "NSObject"})};
    const int depth = 16;
    for (int i = 0; i < depth; ++i) {
        // The size is the index this array will get, so size + 1 is the one after it. The arrays
        // take indexes 2 to 17, and the last of them points at 18, where the leaf is added after
        // the loop.
        const uint64_t next = objects.size() + 1;
        objects.push_back(object(1, {{"NS.objects", array({uid(next), uid(next)})}}));
    }
    objects.push_back(str("leaf"));
    const PlistValue::Dictionary top = decode(keyedArchive(dict({{"root", uid(2)}}), objects));
    PlistValue value = top.value("root");
    // Follows one path of 16 steps. Comparing the whole value would visit all 65,536 leaves and
    // undo the benefit of sharing.
    for (int i = 0; i < depth; ++i) {
        ASSERT_TRUE(value.toArray()) << i;
        ASSERT_EQ(value.toArray()->size(), 2);
        value = value.toArray()->last();
    }
    EXPECT_EQ(value.toString(), "leaf");
}

struct BadInput
{
    const char *name;
    // A function rather than finished bytes, so that an input is encoded when its case runs; some
    // of them are large.
    std::function<QByteArray()> bytes;
    const char *error;
};

TEST(KeyedArchiveTest, BadInputGivesSpecificError)
{
    const char *notArchive = "The file is not a keyed archive.";
    const char *damaged = "The file is truncated or damaged.";
    const char *tooDeep = "The archive is nested too deeply.";
    const char *missing = "The archive refers to an object that does not exist.";
    const char *cycle = "The archive refers to itself in a cycle.";
    const char *badClass = "The archive has an object with a malformed class.";
    const QByteArray valid = KeyedArchive::archivedData(everyKind());
    // The copied entries are pointers to nodes, and binary() frees them, so a function returned
    // here may be called once. The loop at the end does exactly that; calling it again would use
    // freed nodes.
    const auto withRoot = [](std::vector<std::pair<const char *, plist_t>> entries) {
        return [entries] {
            return binary(dict(entries));
        };
    };
    // The array is object 1 and its class is object 2, so a member uid(1) makes the array hold
    // itself and uid(9) points outside the table. As with withRoot, the nodes are consumed by the
    // first call.
    const auto nsArrayHolding = [](std::vector<plist_t> members) {
        return [members] {
            return archiveOfOneClass("NSArray", {object(2, {{"NS.objects", array(members)}})});
        };
    };

    const BadInput cases[] = {
        {"empty", [] { return QByteArray(); }, "The file is empty."},
        {"text", [] { return QByteArray("Chapter 1\n00:00:00"); }, notArchive},
        {"XML property list",
         [] { return QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>"); },
         notArchive},
        {"header only", [] { return QByteArray("bplist00"); }, damaged},
        {"last byte missing", [&] { return valid.chopped(1); }, damaged},
        {"second half missing", [&] { return valid.left(valid.size() / 2); }, damaged},
        {"offset table beyond the end",
         [&] { return QByteArray(valid).replace(valid.size() - 8, 8, bigEndian(1u << 30, 8)); },
         damaged},
        {"reference beyond the object table",
         [] { return rawBinaryPlist({rawArray({7})}); },
         damaged},
        {"dictionary key that is an array",
         [] {
             // One pair whose key and value are both object 1, an empty array. The references are
             // valid, so the type of the key is the sole reason to reject it.
             return rawBinaryPlist({rawContainer(0xD, {1, 1}, 1), rawArray({})});
         },
         damaged},
        // libplist aborts on reading such a key (written as UTF-16).
        {"top-level key holding NUL",
         [] {
             // Object 0 has keys 1 to 3 and values 4 to 6. Object 5 is "$top" with key 7 and value
             // 8, and object 6 is "$objects" holding object 9. Everything but the NUL in key 7 is
             // well formed, so the error can be put down to that key.
             return rawBinaryPlist({rawContainer(0xD, {1, 2, 3, 4, 5, 6}, 3),
                                    rawAscii("$archiver"),
                                    rawAscii("$top"),
                                    rawAscii("$objects"),
                                    rawAscii("NSKeyedArchiver"),
                                    rawContainer(0xD, {7, 8}, 1),
                                    rawArray({9}),
                                    QByteArray("\x63\0a\0\0\0b", 7), // UTF-16 "a", NUL, "b"
                                    QByteArray("\x80\0", 2),         // UID 0
                                    rawAscii("$null")});
         },
         damaged},
        {"array of 200,000 nested arrays", [] { return rawNestedArrays(200000); }, tooDeep},
        {"array of 600 nested arrays", [] { return rawNestedArrays(600); }, tooDeep},
        {"array of 400 nested arrays", [] { return rawNestedArrays(400); }, notArchive},
        {"array that contains itself", [] { return rawBinaryPlist({rawArray({0})}); }, cycle},
        // Foundation's UIDs are 32-bit; libplist refuses wider ones too.
        {"UID of 2^32", [] { return rawBinaryPlist({QByteArray("\x84\1\0\0\0\0", 6)}); }, damaged},
        {"two arrays that contain each other",
         [] {
             // Object 0 refers to 1 and 1 back to 0, a cycle that a check for direct
             // self-reference alone would miss.
             return rawBinaryPlist({rawArray({1}), rawArray({0})});
         },
         cycle},
        {"arrays sharing their members 2^64 times",
         [] { return rawNestedArrays(64, 2); },
         "The archive expands to too many objects."},
        {"arrays sharing their members 2^300 times by reference",
         [] {
             // Like the test for shared objects but with 300 levels, so decoding each object once
             // is not enough: the expanded size has to be limited too. The expected message shows
             // that 300 levels do not yet count as too deep.
             std::vector<plist_t> objects{str("$null"), classEntry({"NSArray", "NSObject"})};
             for (int i = 0; i < 300; ++i) {
                 const uint64_t next = objects.size() + 1;
                 objects.push_back(object(1, {{"NS.objects", array({uid(next), uid(next)})}}));
             }
             objects.push_back(str("leaf"));
             return keyedArchive(dict({{"root", uid(2)}}), objects);
         },
         "The archive holds more than 2000000 values once its shared objects are expanded."},
        {"plain array", [] { return binary(array({str("$null")})); }, notArchive},
        {"no $archiver", withRoot({{"$top", dict({})}, {"$objects", array({})}}), notArchive},
        {"other archiver",
         withRoot({{"$archiver", str("NSArchiver")}, {"$top", dict({})}, {"$objects", array({})}}),
         notArchive},
        {"no $top",
         withRoot({{"$archiver", str("NSKeyedArchiver")}, {"$objects", array({})}}),
         "The archive has no top-level objects."},
        {"$top is an array",
         withRoot({{"$archiver", str("NSKeyedArchiver")},
                   {"$top", array({uid(0)})},
                   {"$objects", array({})}}),
         "The archive has no top-level objects."},
        {"$objects is a dictionary",
         withRoot(
             {{"$archiver", str("NSKeyedArchiver")}, {"$top", dict({})}, {"$objects", dict({})}}),
         "The archive has no object table."},
        {"top entry beyond $objects",
         [] {
             // The table has a single entry, so index 1 is the first one out of range.
             return keyedArchive(dict({{"root", uid(1)}}), {str("$null")});
         },
         missing},
        {"member beyond $objects", nsArrayHolding({uid(9)}), missing},
        {"array that holds itself", nsArrayHolding({uid(1)}), cycle},
        {"dictionary and array holding each other",
         [] {
             // Object 1 is a dictionary whose value is object 2, an array whose member is object
             // 1. The cycle passes through two classes, so it is found only if both kinds of
             // container are tracked together.
             return keyedArchive(
                 dict({{"root", uid(1)}}),
                 {str("$null"),
                  object(4, {{"NS.keys", array({uid(3)})}, {"NS.objects", array({uid(2)})}}),
                  object(5, {{"NS.objects", array({uid(1)})}}),
                  str("key"),
                  classEntry({"NSDictionary", "NSObject"}),
                  classEntry({"NSArray", "NSObject"})});
         },
         cycle},
        {"objects that are references to the next one",
         [] {
             // Each entry from 1 to 99,999 is just a reference to the next, and the chain does end
             // at object 100,000. It is therefore no cycle, but following it by recursion would
             // need a stack frame per link, so it has to count as nesting.
             std::vector<plist_t> objects{str("$null")};
             for (uint64_t i = 1; i < 100000; ++i)
                 objects.push_back(uid(i + 1));
             objects.push_back(str("end"));
             return keyedArchive(dict({{"root", uid(1)}}), objects);
         },
         tooDeep},
        {"1,000 nested arrays by reference",
         [] {
             return keyedArchive(dict({{"root", uid(2)}}), arrayChain(1000));
         },
         tooDeep},
        // The lower half is decoded first, at little depth; the whole chain is still too deep.
        {"600 nested arrays entered in the middle",
         [] {
             // The arrays are objects 2 to 601. Entry "a" starts at 302 and decodes the 300 inner
             // arrays; "b" then starts at 2 and meets 302 already decoded. The depth of a result
             // that is reused has to count towards what holds it, or the full 600 levels would
             // slip through.
             return keyedArchive(dict({{"a", uid(302)}, {"b", uid(2)}}), arrayChain(600));
         },
         tooDeep},
        {"$class that is text",
         [] {
             return archiveOfOneClass("NSArray", {dict({{"$class", str("NSArray")}})});
         },
         badClass},
        {"$class pointing at text",
         [] {
             // Here the UID is in range, but object 2 is plain text and not a class entry.
             return keyedArchive(dict({{"root", uid(1)}}),
                                 {str("$null"), object(2, {}), str("NSArray")});
         },
         badClass},
        {"$class pointing at $null",
         [] { return archiveOfOneClass("NSArray", {object(0, {})}); },
         badClass},
        {"class entry without $classname",
         [] {
             // The class entry is a dictionary and has a chain, yet the missing "$classname" alone
             // must make it malformed.
             return keyedArchive(
                 dict({{"root", uid(1)}}),
                 {str("$null"), object(2, {}), dict({{"$classes", array({str("NSArray")})}})});
         },
         badClass},
        {"$class beyond $objects",
         [] { return archiveOfOneClass("NSArray", {object(9, {})}); },
         missing},
        {"keys and values of different length",
         [] {
             // One key and no values: the lengths must be compared before pairing, or the key
             // would look for a value past the end of the array.
             return archiveOfOneClass(
                 "NSDictionary",
                 {object(2, {{"NS.keys", array({uid(3)})}, {"NS.objects", array({})}}),
                  str("key")});
         },
         "The archive has a malformed NSDictionary object."},
        {"key that is a number",
         [] {
             // The key's UID resolves to the number 7. The reference itself is fine, so this error
             // is distinct from the one for a missing object.
             return archiveOfOneClass(
                 "NSDictionary",
                 {object(2, {{"NS.keys", array({uid(3)})}, {"NS.objects", array({uid(3)})}}),
                  plist_new_uint(7)});
         },
         "The archive has a dictionary key that is not text."},
        {"date without a time",
         [] { return archiveOfOneClass("NSDate", {object(2, {})}); },
         "The archive has a malformed NSDate object."},
        {"date with a boolean time",
         [] {
             // An integer time is accepted elsewhere in these tests, but a boolean is not to be
             // taken for the number 1.
             return archiveOfOneClass("NSDate", {object(2, {{"NS.time", plist_new_bool(1)}})});
         },
         "The archive has a malformed NSDate object."},
        {"string without text",
         [] {
             return archiveOfOneClass("NSString", {object(2, {{"NS.string", plist_new_uint(1)}})});
         },
         "The archive has a malformed NSString object."},
        {"string whose text is itself",
         [] {
             // "NS.string" may be a reference, and here it leads back to object 1 itself, so the
             // cycle check has to cover text objects as well as containers.
             return archiveOfOneClass("NSString", {object(2, {{"NS.string", uid(1)}})});
         },
         cycle},
    };
    for (const BadInput &c : cases) {
        // The preset text shows whether the reader really wrote a message: if it failed without
        // setting one, "unset" would not match the expected text.
        QString error = "unset";
        const auto top = KeyedArchive::unarchiveTopLevel(c.bytes(), &error);
        EXPECT_FALSE(top) << c.name;
        EXPECT_EQ(error.toStdString(), c.error) << c.name;
    }
}

TEST(KeyedArchiveTest, DamagedBytesGiveAnErrorOrAValueButNeverCrash)
{
    const QByteArray inputs[] = {KeyedArchive::archivedData(everyKind()),
                                 fixture("NSKeyedUnarchiver-ComplexTest.plist")};
    for (const QByteArray &valid : inputs) {
        // Covers each proper prefix, from no bytes at all to one byte short. The trailer is at the
        // very end, so a cut at any point must be refused with a message.
        for (qsizetype length = 0; length < valid.size(); ++length) {
            QString error;
            EXPECT_FALSE(KeyedArchive::unarchiveTopLevel(valid.left(length), &error)) << length;
            EXPECT_FALSE(error.isEmpty()) << length;
        }
        for (qsizetype i = 0; i < valid.size(); ++i) {
            // Five replacements per byte: the fixed ones hit zero lengths, the long-count nibble,
            // large values and sign bits. The fixed ones may happen to equal the original byte,
            // but its complement always differs.
            for (const char replacement : {'\0', '\x0f', '\x7f', '\xff', char(~valid[i])}) {
                QByteArray bytes = valid;
                bytes[i] = replacement;
                QString error;
                const auto top = KeyedArchive::unarchiveTopLevel(bytes, &error);
                // A changed byte does not have to be an error; inside text it may just give
                // another letter. What must hold is that there is a value exactly when the error
                // is empty.
                EXPECT_EQ(bool(top), error.isEmpty()) << i;
            }
        }
    }
}

} // namespace
