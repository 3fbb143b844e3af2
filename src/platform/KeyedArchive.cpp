/*
 * Turns a dictionary of PlistValue into a binary NSKeyedArchiver property list and back. Writing
 * flattens the value tree into one numbered object table, in which containers refer to their
 * members by UID. Reading passes four stages in a fixed order: quick tests of size and signature,
 * a walk over the raw bytes that bounds depth and size, libplist's parser, and a decoder that
 * follows the UIDs from the top-level dictionary. The walk must precede the parser, which recurses
 * over whatever it gets. A failed read yields an empty optional and a message.
 */
#include "platform/KeyedArchive.h"

#include <QHash>

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Far beyond any real archive (a document nests about six levels deep) and far below what
// the recursive readers, libplist's and ours, survive on a thread's stack.
constexpr uint32_t maxNesting = 512;
// Each level of value nesting costs the decoder two calls: the reference and its object.
constexpr int maxDecodeCalls = 2 * static_cast<int>(maxNesting) + 2;

// Written as $version; the reader does not compare it.
constexpr uint64_t archiveVersion = 100000;

namespace Fault {
// BinaryPlistCheck passes these on as bare pointers, with nullptr for no fault, so they have to be
// static text that outlives the checker.
const char empty[] = "The file is empty.";
const char notKeyedArchive[] = "The file is not a keyed archive.";
const char damaged[] = "The file is truncated or damaged.";
const char tooLarge[] = "The file is too large to read.";
const char tooDeep[] = "The archive is nested too deeply.";
const char tooManyNodes[] = "The archive expands to too many objects.";
const char noTopLevel[] = "The archive has no top-level objects.";
const char noObjectTable[] = "The archive has no object table.";
const char missingObject[] = "The archive refers to an object that does not exist.";
const char cycle[] = "The archive refers to itself in a cycle.";
const char badClass[] = "The archive has an object with a malformed class.";
const char keyNotText[] = "The archive has a dictionary key that is not text.";
} // namespace Fault

QString malformedObject(const QString &className)
{
    return QStringLiteral("The archive has a malformed %1 object.").arg(className);
}

// plist_t is a plain void pointer, hence the unique_ptr to void. plist_free() releases a whole
// tree, so only a root may be held this way; a node that was attached belongs to its parent.
struct PlistDeleter
{
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// ---------------------------------------------------------------------------------------
// Writing

class Archiver
{
public:
    // An Archiver serves one call. Afterwards m_objects is empty while the string and class tables
    // still hold numbers into it, so a second run would write wrong references.
    QByteArray archive(const PlistValue::Dictionary &topLevel)
    {
        // Takes number 0, which encode() returns for null values and the reader's resolve() turns
        // back into null.
        m_objects.push_back(plist_new_string("$null"));
        PlistPtr top(plist_new_dict());
        for (auto it = topLevel.cbegin(); it != topLevel.cend(); ++it)
            plist_dict_set_item(top.get(), it.key().toUtf8().constData(), uid(encode(*it)));

        PlistPtr root(plist_new_dict());
        plist_t objects = plist_new_array();
        // Until this loop nobody owns the nodes in m_objects. The array takes them over in order,
        // so that the position of each one equals the UID given out for it.
        for (plist_t object : m_objects)
            plist_array_append_item(objects, object);
        m_objects.clear();
        plist_dict_set_item(root.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_dict_set_item(root.get(), "$objects", objects);
        // The root dictionary becomes the owner; without the release, the node would be freed
        // twice.
        plist_dict_set_item(root.get(), "$top", top.release());
        plist_dict_set_item(root.get(), "$version", plist_new_uint(archiveVersion));

        char *bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(root.get(), &bytes, &length);
        // The QByteArray copies the bytes, so libplist's buffer can be freed right after.
        QByteArray result(bytes, static_cast<qsizetype>(length));
        plist_to_bin_free(bytes);
        return result;
    }

private:
    static plist_t uid(uint64_t value) { return plist_new_uid(value); }

    uint64_t add(plist_t node)
    {
        m_objects.push_back(node);
        return m_objects.size() - 1;
    }

    // Containers take their number before their members, as Foundation's archiver does.
    uint64_t reserve() { return add(nullptr); }

    // Adds the value and its members to the object table and returns its number. For a top level
    // of one array holding "x", "$null" is 0, the array 1, the text 2 and the NSArray class entry
    // 3; $top then refers to 1.
    uint64_t encode(const PlistValue &value)
    {
        switch (value.type()) {
        case PlistValue::Type::Null:
            return 0;
        case PlistValue::Type::Boolean:
            return add(plist_new_bool(*value.toBoolean() ? 1 : 0));
        case PlistValue::Type::Integer:
            // libplist has no signed node; the 64-bit pattern is written as a signed integer.
            return add(plist_new_uint(static_cast<uint64_t>(*value.toInteger())));
        case PlistValue::Type::Real:
            return add(plist_new_real(*value.toReal()));
        case PlistValue::Type::String:
            return encodeString(*value.toString());
        case PlistValue::Type::Data: {
            // The local copy keeps the buffer alive while libplist reads from its pointer.
            const QByteArray data = *value.toData();
            return add(plist_new_data(data.constData(), static_cast<uint64_t>(data.size())));
        }
        case PlistValue::Type::Date: {
            const uint64_t self = reserve();
            plist_t node = plist_new_dict();
            plist_dict_set_item(node, "$class", uid(classEntry("NSDate")));
            plist_dict_set_item(
                node, "NS.time", plist_new_real(value.toDate()->secondsSinceReferenceDate));
            // The slot is addressed by number, not by a reference taken earlier, because the calls
            // in between may have grown m_objects and moved its storage.
            m_objects[self] = node;
            return self;
        }
        case PlistValue::Type::Array: {
            const uint64_t self = reserve();
            plist_t members = plist_new_array();
            for (const PlistValue &member : *value.toArray())
                plist_array_append_item(members, uid(encode(member)));
            plist_t node = plist_new_dict();
            plist_dict_set_item(node, "$class", uid(classEntry("NSArray")));
            plist_dict_set_item(node, "NS.objects", members);
            m_objects[self] = node;
            return self;
        }
        case PlistValue::Type::Dictionary: {
            const uint64_t self = reserve();
            const PlistValue::Dictionary &dictionary = *value.toDictionary();
            plist_t keys = plist_new_array();
            // Keys and values go into two parallel lists, matched by position, so both loops must
            // run in the same order. With two integer entries and no text or class seen before,
            // the dictionary is 1, the keys 2 and 3, the values 4 and 5, the class 6.
            for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
                plist_array_append_item(keys, uid(encodeString(it.key())));
            plist_t members = plist_new_array();
            for (const PlistValue &member : dictionary)
                plist_array_append_item(members, uid(encode(member)));
            plist_t node = plist_new_dict();
            plist_dict_set_item(node, "$class", uid(classEntry("NSDictionary")));
            plist_dict_set_item(node, "NS.keys", keys);
            plist_dict_set_item(node, "NS.objects", members);
            m_objects[self] = node;
            return self;
        }
        }
        // Reached only for a type the switch does not name; it is written as a reference to
        // "$null".
        return 0;
    }

    // Equal texts share one entry, whether they appear as keys or as values, which keeps repeated
    // dictionary keys from swelling the archive.
    uint64_t encodeString(const QString &text)
    {
        if (const auto it = m_strings.constFind(text); it != m_strings.cend())
            return *it;
        const uint64_t self = add(plist_new_string(text.toUtf8().constData()));
        m_strings.insert(text, self);
        return self;
    }

    // Describes a class once, on first use, and returns the same number afterwards. $classes lists
    // the inheritance from the class itself up to NSObject.
    uint64_t classEntry(const char *name)
    {
        const QByteArray key(name);
        if (const auto it = m_classes.constFind(key); it != m_classes.cend())
            return *it;
        plist_t chain = plist_new_array();
        plist_array_append_item(chain, plist_new_string(name));
        plist_array_append_item(chain, plist_new_string("NSObject"));
        plist_t node = plist_new_dict();
        plist_dict_set_item(node, "$classname", plist_new_string(name));
        plist_dict_set_item(node, "$classes", chain);
        const uint64_t self = add(node);
        m_classes.insert(key, self);
        return self;
    }

    // Indexed by UID. A null entry is a reserved container that has not been finished; none is
    // left once the outermost encode() returns.
    std::vector<plist_t> m_objects;
    QHash<QString, uint64_t> m_strings;
    QHash<QByteArray, uint64_t> m_classes;
};

// ---------------------------------------------------------------------------------------
// Checking the binary property list before libplist reads it

uint64_t readBigEndian(const uchar *bytes, unsigned size)
{
    // The bytes 0x01 0x2C give 1 * 256 + 44 = 300. Callers pass sizes of at most 8, which is what
    // the result can hold, and check beforehand that the bytes exist.
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// libplist's reader recurses once per nesting level, follows shared references anew each
// time and trusts the references it is given. This walks the same object graph with an
// explicit stack and measures what the reader would build, so that hostile nesting, cycles
// and exponential sharing are refused before libplist sees them.
class BinaryPlistCheck
{
public:
    // Only pointers into the bytes are kept, so the array must outlive the check. A file of 1000
    // bytes may expand to 2 * 1000 + 65536 = 67536 nodes.
    explicit BinaryPlistCheck(const QByteArray &bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_size(static_cast<uint64_t>(bytes.size()))
        // A plain writer stores each reference once: the tree is no larger than the file.
        , m_nodeLimit(2 * m_size + 65536)
    {}

    // Answers the fault, or nullptr when libplist can be trusted with the bytes.
    const char *fault()
    {
        if (!readTrailer())
            return Fault::damaged;
        // These tables have one entry per object. readTrailer() has made sure that the offset
        // table for m_count objects fits in the file, so a forged count cannot cause a huge
        // allocation.
        m_usableKey.assign(m_count, false);
        m_state.assign(m_count, State::Unvisited);
        m_height.assign(m_count, 0);
        m_nodes.assign(m_count, 0);

        std::vector<Frame> stack;
        // A top object without references is finished inside enter(); the stack then stays empty
        // and the loop is skipped.
        if (const char *f = enter(m_top, stack))
            return f;
        while (!stack.empty()) {
            Frame &frame = stack.back();
            // All references have been followed, so height and node count of this object are
            // final: a leaf has height 1, an array of leaves 2.
            if (frame.next == frame.object.refCount) {
                // Copied out first, since pop_back() destroys the frame that the reference points
                // to.
                const uint64_t index = frame.index;
                const uint32_t height = frame.childHeight + 1;
                const uint64_t nodes = saturatedAdd(frame.childNodes, 1);
                stack.pop_back();
                if (height > maxNesting)
                    return Fault::tooDeep;
                if (nodes > m_nodeLimit)
                    return Fault::tooManyNodes;
                m_state[index] = State::Done;
                m_height[index] = height;
                m_nodes[index] = nodes;
                if (!stack.empty())
                    accumulate(stack.back(), index);
                continue;
            }
            // Advanced before the child is entered, so that the walk goes on with the next
            // reference when it comes back to this frame.
            const uint64_t n = frame.next++;
            // A dictionary lists its keys first: with three entries refCount is 6, and references
            // 0 to 2 are keys.
            const bool isKey = frame.object.type == 0xD && n < frame.object.refCount / 2;
            const uint64_t child =
                readBigEndian(m_data + frame.object.refs + n * m_refSize, m_refSize);
            if (child >= m_count)
                return Fault::damaged;
            // `frame` dangles once enter() pushes; nothing below uses it.
            if (const char *f = enter(child, stack))
                return f;
            // enter() has recorded by now whether the child is usable text, on this visit or on an
            // earlier one. A container as key fails here as well.
            if (isKey && !m_usableKey[child])
                return Fault::damaged;
            // Counts leaves and objects finished earlier. A child that was just pushed is not Done
            // yet and is added when its frame is popped, so each reference counts once.
            if (m_state[child] == State::Done)
                accumulate(stack.back(), child);
        }
        return nullptr;
    }

private:
    // OnStack marks the objects on the path now being walked, which is what tells a cycle from
    // harmless sharing.
    enum class State : uint8_t { Unvisited, OnStack, Done };

    struct Object
    {
        uint8_t type = 0;       // high nibble of the marker byte
        bool usableKey = false; // text without NUL: libplist asserts on keys that hold one
        uint64_t refs = 0;      // file position of its references
        uint64_t refCount = 0;  // two per dictionary entry: all keys, then all values
    };

    struct Frame
    {
        uint64_t index = 0;
        Object object;
        // Number of the next reference to follow; the two fields after it gather the greatest
        // height and the sum of nodes of the children so far.
        uint64_t next = 0;
        uint32_t childHeight = 0;
        uint64_t childNodes = 0;
    };

    uint64_t saturatedAdd(uint64_t a, uint64_t b) const
    {
        // With a limit of 67536, adding 67537 and 67537 gives 67537 again: still over the limit,
        // and too small to wrap in later sums.
        return std::min(a + b, m_nodeLimit + 1); // both operands stay at most limit + 1
    }

    // Adds a finished child once per reference, without walking it again. If each of 20 levels
    // refers twice to the next, a handful of objects counts as 2^21 - 1 = 2097151 nodes, which is
    // what the parser would build.
    void accumulate(Frame &parent, uint64_t child) const
    {
        parent.childHeight = std::max(parent.childHeight, m_height[child]);
        parent.childNodes = saturatedAdd(parent.childNodes, m_nodes[child]);
    }

    // Starts the visit of an object: leaves are completed at once, containers are pushed for the
    // loop in fault(). Pushing may move the frames, so references into the stack do not survive
    // this call.
    const char *enter(uint64_t index, std::vector<Frame> &stack)
    {
        if (m_state[index] == State::OnStack)
            return Fault::cycle;
        if (m_state[index] == State::Done)
            return nullptr;
        Object object;
        if (!readObject(index, object))
            return Fault::damaged;
        m_usableKey[index] = object.usableKey;
        // Besides scalars this covers empty containers, which also count as one level and one
        // node.
        if (object.refCount == 0) {
            m_state[index] = State::Done;
            m_height[index] = 1;
            m_nodes[index] = 1;
            return nullptr;
        }
        // Bounds the path being walked and thereby the stack's memory. Depth that comes from
        // children finished earlier is caught by the height test in fault().
        if (stack.size() >= maxNesting)
            return Fault::tooDeep;
        m_state[index] = State::OnStack;
        stack.push_back({index, object, 0, 0, 0});
        return nullptr;
    }

    bool readTrailer()
    {
        constexpr uint64_t headerSize = 8;
        constexpr uint64_t trailerSize = 32;
        // The smallest possible file has the 8-byte header, one object byte and the 32-byte
        // trailer, 41 bytes in all. Passing this test keeps the subtractions below from wrapping.
        if (m_size < headerSize + 1 + trailerSize)
            return false;
        const uchar *trailer = m_data + m_size - trailerSize;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = readBigEndian(trailer + 8, 8);
        m_top = readBigEndian(trailer + 16, 8);
        m_tableStart = readBigEndian(trailer + 24, 8);
        const uint64_t tableEnd = m_size - trailerSize;
        // The order matters: m_offsetSize is known to be at least 1 before it divides. Dividing
        // instead of multiplying the count avoids overflow; 100 bytes of table with 2-byte offsets
        // hold at most 50 objects.
        return m_offsetSize >= 1 && m_offsetSize <= 8 && m_refSize >= 1 && m_refSize <= 8 &&
               m_count >= 1 && m_top < m_count && m_tableStart > headerSize &&
               m_tableStart <= tableEnd && (tableEnd - m_tableStart) / m_offsetSize >= m_count;
    }

    // Reads a length: the low nibble of the marker, or an integer object after it.
    bool readCount(uint64_t &pos, uint8_t info, uint64_t &count) const
    {
        // Marker 0xA3 is an array of 3. Marker 0xAF says that an integer follows: 0x10 0x14 is a
        // one-byte integer, so the array has 20 members and pos moves past both bytes.
        if (info != 0xF) {
            count = info;
            return true;
        }
        if (pos >= m_tableStart)
            return false;
        const uint8_t marker = m_data[pos];
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3)
            return false;
        const unsigned size = 1u << (marker & 0xF);
        // pos is below m_tableStart here, so the subtraction cannot wrap. On success pos is at
        // most m_tableStart, on which the callers' own subtractions rely.
        if (m_tableStart - pos - 1 < size)
            return false;
        count = readBigEndian(m_data + pos + 1, size);
        pos += 1 + size;
        return true;
    }

    // Checks that the object lies wholly inside the object area and is of a kind that a
    // keyed archive can hold.
    bool readObject(uint64_t index, Object &object) const
    {
        // The index must be below m_count; readTrailer() has checked that the table entry then
        // lies inside the file.
        const uint64_t offset =
            readBigEndian(m_data + m_tableStart + index * m_offsetSize, m_offsetSize);
        // Objects live between the 8-byte header and the offset table; an offset outside would
        // make the parser read something else as an object.
        if (offset < 8 || offset >= m_tableStart)
            return false;
        const uint8_t marker = m_data[offset];
        const uint8_t info = marker & 0xF;
        object.type = marker >> 4;
        uint64_t pos = offset + 1;
        uint64_t count = 0;
        uint64_t payload = 0;
        switch (object.type) {
        case 0x0: // false, true
            if (info != 0x8 && info != 0x9)
                return false;
            break;
        case 0x1: // integer of 1, 2, 4, 8 or 16 bytes
            if (info > 4)
                return false;
            // The size is a power of two: an info of 3 means 1 << 3 = 8 bytes.
            payload = uint64_t(1) << info;
            break;
        case 0x2: // real of 4 or 8 bytes
            if (info != 2 && info != 3)
                return false;
            payload = uint64_t(1) << info;
            break;
        case 0x3: // date
            if (info != 3)
                return false;
            payload = 8;
            break;
        case 0x4: // data
        case 0x5: // ASCII text
            if (!readCount(pos, info, count))
                return false;
            payload = count;
            break;
        case 0x6: // UTF-16 text
            // Dividing the remaining space bounds the count before it is doubled, as a count near
            // the 64-bit limit would wrap to a small payload.
            if (!readCount(pos, info, count) || count > (m_tableStart - pos) / 2)
                return false;
            payload = 2 * count;
            break;
        case 0x8: // UID
            if (info > 7)
                return false;
            // A UID stores its length minus one, so an info of 0 means one byte. It counts as a
            // leaf in this walk, because its target is an entry of the object table and not a
            // child in the file.
            payload = info + 1u;
            break;
        case 0xA: // array
        case 0xC: // set
            if (!readCount(pos, info, count) || count > (m_tableStart - pos) / m_refSize)
                return false;
            object.refCount = count;
            payload = count * m_refSize;
            break;
        case 0xD: // dictionary
            // Each entry needs two references: 100 bytes left with 2-byte references have room for
            // 100 / 2 / 2 = 25 entries.
            if (!readCount(pos, info, count) || count > (m_tableStart - pos) / m_refSize / 2)
                return false;
            object.refCount = 2 * count;
            payload = object.refCount * m_refSize;
            break;
        default:
            return false;
        }
        object.refs = pos;
        // The final bound for every kind, and the only one for the length of data and ASCII text.
        // It compares with the space left, since pos + payload could overflow.
        if (pos > m_tableStart || payload > m_tableStart - pos)
            return false;
        if (object.type == 0x5 || object.type == 0x6) {
            const uchar *text = m_data + pos;
            const uchar *end = text + payload;
            const unsigned unit = object.type == 0x5 ? 1 : 2;
            object.usableKey = true;
            // In UTF-16 a unit is NUL only when both bytes are zero: the letter A is 0x00 0x41 and
            // passes. Empty text counts as usable.
            for (; text != end && object.usableKey; text += unit)
                object.usableKey = text[0] != 0 || (unit == 2 && text[1] != 0);
        }
        return true;
    }

    const uchar *m_data;
    uint64_t m_size;
    uint64_t m_nodeLimit;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    uint64_t m_count = 0;
    uint64_t m_top = 0;
    uint64_t m_tableStart = 0;
    // These four run parallel, indexed by object number. Height and node count are meaningful only
    // once the state is Done.
    std::vector<bool> m_usableKey;
    std::vector<State> m_state;
    std::vector<uint32_t> m_height;
    std::vector<uint64_t> m_nodes;
};

// ---------------------------------------------------------------------------------------
// Reading the keyed archive's object graph

std::vector<plist_t> arrayItems(plist_t array)
{
    // Iterating keeps long arrays linear; indexing may walk the list each time.
    std::vector<plist_t> items;
    // The pointers are borrowed from the array and stay valid only while the parsed tree lives.
    items.reserve(plist_array_get_size(array));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        if (!item)
            break;
        items.push_back(item);
    }
    // libplist allocates the iterator and leaves it to the caller to free.
    free(iter);
    return items;
}

bool isType(plist_t node, plist_type type)
{
    // Accepts null, so the result of a dictionary lookup can be tested without first asking
    // whether the key exists.
    return node && plist_get_node_type(node) == type;
}

std::optional<QString> stringValue(plist_t node)
{
    if (!isType(node, PLIST_STRING))
        return std::nullopt;
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    // The length is passed on explicitly and the text is copied, so the string does not depend on
    // the node.
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

enum class ClassKind { Dictionary, Array, String, Date, Data, Null, Other };

// Sets are read as arrays, and mutable classes like their plain counterparts. A name not in the
// table becomes Other, which decodeObject() reads as plain fields.
ClassKind classKind(const QString &className)
{
    static const QHash<QString, ClassKind> kinds{
        {QStringLiteral("NSDictionary"), ClassKind::Dictionary},
        {QStringLiteral("NSMutableDictionary"), ClassKind::Dictionary},
        {QStringLiteral("NSArray"), ClassKind::Array},
        {QStringLiteral("NSMutableArray"), ClassKind::Array},
        {QStringLiteral("NSSet"), ClassKind::Array},
        {QStringLiteral("NSMutableSet"), ClassKind::Array},
        {QStringLiteral("NSOrderedSet"), ClassKind::Array},
        {QStringLiteral("NSMutableOrderedSet"), ClassKind::Array},
        {QStringLiteral("NSString"), ClassKind::String},
        {QStringLiteral("NSMutableString"), ClassKind::String},
        {QStringLiteral("NSDate"), ClassKind::Date},
        {QStringLiteral("NSData"), ClassKind::Data},
        {QStringLiteral("NSMutableData"), ClassKind::Data},
        {QStringLiteral("NSNull"), ClassKind::Null},
    };
    return kinds.value(className, ClassKind::Other);
}

uint64_t uidValue(plist_t node)
{
    // Both callers have checked that the node is a UID, so the initial 0 is never mistaken for a
    // reference to "$null".
    uint64_t uid = 0;
    plist_get_uid_val(node, &uid);
    return uid;
}

// Kept out of the recursive decoder so that its frames stay small.
std::optional<PlistValue> scalarValue(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PlistValue::boolean(value != 0);
    }
    case PLIST_UINT: {
        // Foundation writes negative numbers as their 64-bit pattern.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // The cast restores the sign: a pattern with all 64 bits set becomes -1.
        return PlistValue::integer(static_cast<qint64>(value));
    }
    case PLIST_REAL: {
        double value = 0.0;
        plist_get_real_val(node, &value);
        return PlistValue::real(value);
    }
    case PLIST_STRING:
        return PlistValue::string(*stringValue(node));
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Both sides count from the start of 2001, so no offset is added: 5 seconds and 250000
        // microseconds give 5.25.
        return PlistValue::date({seconds + microseconds / 1e6});
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *bytes = plist_get_data_ptr(node, &length);
        return PlistValue::data(QByteArray(bytes, static_cast<qsizetype>(length)));
    }
    default:
        return std::nullopt;
    }
}

// Decodes entries of the object table as they are referred to, starting from $top. Each is decoded
// once and kept in its slot, so shared objects cost no second pass. The first failure sets m_error
// and ends the whole read, and the nodes are borrowed from a tree that must outlive this object.
class Unarchiver
{
public:
    // m_slots takes its size from the member, since the parameter has been moved from by then;
    // this needs m_objects to be declared before m_slots.
    explicit Unarchiver(std::vector<plist_t> objects)
        : m_objects(std::move(objects))
        , m_slots(m_objects.size())
    {}

    std::optional<PlistValue::Dictionary> topLevel(plist_t top)
    {
        const auto decoded = decodeFields(top, 0, false);
        if (!decoded)
            return std::nullopt;
        // decodeFields() yields a dictionary whenever it succeeds, so the access cannot miss.
        return *decoded->value.toDictionary();
    }

    const QString &error() const { return m_error; }

private:
    // A value with the depth of its nesting, so that sharing cannot hide a deep tree.
    struct Decoded
    {
        PlistValue value;
        uint32_t height = 0;
    };
    using Result = std::optional<Decoded>;

    enum class State : uint8_t { Pending, Decoding, Done };
    struct Slot
    {
        // Decoding marks an entry whose members are still being read. Meeting it again in that
        // state means that it contains itself.
        State state = State::Pending;
        Decoded decoded;
    };

    // The empty result lets callers record a message and return in one statement.
    Result fail(const QString &message)
    {
        m_error = message;
        return std::nullopt;
    }
    Result fail(const char *message) { return fail(QString::fromLatin1(message)); }

    Result container(PlistValue value, uint32_t childHeight)
    {
        // Scalars have height 0, an empty array 1, an array within an array 2. The heights come
        // along with cached values, so depth built up from shared objects is counted in full.
        if (childHeight + 1 > maxNesting)
            return fail(Fault::tooDeep);
        return Decoded{std::move(value), childHeight + 1};
    }

    Result decode(plist_t node, int calls)
    {
        // calls is passed by value and thus measures the depth of the present path, not the total
        // work. It also stops a long chain of UIDs that lead to UIDs, which adds no height and
        // would escape the test in container().
        if (++calls > maxDecodeCalls)
            return fail(Fault::tooDeep);
        switch (plist_get_node_type(node)) {
        case PLIST_UID:
            return resolve(uidValue(node), calls);
        case PLIST_ARRAY:
            return decodeList(node, calls);
        case PLIST_DICT:
            // A $class field marks an archived object; a dictionary without one is taken as it
            // stands.
            if (plist_dict_get_item(node, "$class"))
                return decodeObject(node, calls);
            return decodeFields(node, calls, false);
        default:
            if (auto value = scalarValue(node))
                return Decoded{std::move(*value)};
            return fail(Fault::damaged);
        }
    }

    Result resolve(uint64_t uid, int calls)
    {
        if (uid == 0) // "$null"
            return Decoded{};
        if (uid >= m_slots.size())
            return fail(Fault::missingObject);
        // The reference stays valid across the nested decoding below, because m_slots is not
        // resized after construction.
        Slot &slot = m_slots[uid];
        // Cycles through UIDs have to be found here: to BinaryPlistCheck a UID is a leaf, and it
        // does not follow it.
        if (slot.state == State::Decoding)
            return fail(Fault::cycle);
        if (slot.state == State::Pending) {
            slot.state = State::Decoding;
            Result decoded = decode(m_objects[uid], calls);
            // The slot is left in Decoding, which does no harm, since a failure is passed up
            // through all callers and no further entry is read.
            if (!decoded)
                return decoded;
            slot.decoded = std::move(*decoded);
            slot.state = State::Done;
        }
        // Returns a copy, so that the slot can serve the next reference to the same object.
        return slot.decoded;
    }

    Result decodeList(plist_t array, int calls)
    {
        PlistValue::Array values;
        uint32_t height = 0;
        for (plist_t item : arrayItems(array)) {
            Result member = decode(item, calls);
            if (!member)
                return member;
            // Only the deepest member counts; container() then adds the level of the list itself.
            height = std::max(height, member->height);
            values.append(std::move(member->value));
        }
        return container(PlistValue::array(std::move(values)), height);
    }

    // A dictionary without a class, or an object of a class this reader does not know: its
    // fields with references resolved, so that unknown classes read as data, never fail.
    Result decodeFields(plist_t dict, int calls, bool skipClass)
    {
        PlistValue::Dictionary values;
        uint32_t height = 0;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(dict, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(dict, iter, &key, &item);
            // A null item marks the end. The key is a copy made by libplist for each step and has
            // to be freed whether the entry is used or skipped.
            if (!item) {
                free(key);
                break;
            }
            const QString name = QString::fromUtf8(key);
            free(key);
            // Set for objects of unknown classes, where $class would otherwise appear among the
            // fields as data.
            if (skipClass && name == QLatin1String("$class"))
                continue;
            Result member = decode(item, calls);
            if (!member) {
                // The iterator has no owner that would free it, so an early return must do so.
                free(iter);
                return member;
            }
            height = std::max(height, member->height);
            values.insert(name, std::move(member->value));
        }
        free(iter);
        return container(PlistValue::dictionary(std::move(values)), height);
    }

    Result decodeObject(plist_t dict, int calls)
    {
        const std::optional<QString> name = className(dict);
        // className() has already recorded the message; calling fail() here would replace it.
        if (!name)
            return std::nullopt;
        // Each kind in its own function, so that only the one in use sits on the stack.
        switch (classKind(*name)) {
        case ClassKind::Dictionary:
            return decodeDictionary(dict, *name, calls);
        case ClassKind::Array:
            return decodeArray(dict, *name, calls);
        case ClassKind::String:
            return decodeString(dict, *name, calls);
        case ClassKind::Date:
            return decodeDate(dict, *name, calls);
        case ClassKind::Data:
            return decodeData(dict, *name, calls);
        case ClassKind::Null:
            return Decoded{};
        case ClassKind::Other:
            break;
        }
        return decodeFields(dict, calls, true);
    }

    std::optional<QString> className(plist_t dict)
    {
        const plist_t classRef = plist_dict_get_item(dict, "$class");
        if (!isType(classRef, PLIST_UID)) {
            fail(Fault::badClass);
            return std::nullopt;
        }
        const uint64_t classUid = uidValue(classRef);
        if (classUid >= m_objects.size()) {
            fail(Fault::missingObject);
            return std::nullopt;
        }
        const plist_t entry = m_objects[classUid];
        // Entry 0 is "$null" and can never describe a class. A missing $classname gives an empty
        // optional, because stringValue() accepts null.
        auto name = isType(entry, PLIST_DICT) && classUid != 0
                        ? stringValue(plist_dict_get_item(entry, "$classname"))
                        : std::nullopt;
        if (!name)
            fail(Fault::badClass);
        return name;
    }

    Result decodeString(plist_t dict, const QString &className, int calls)
    {
        std::optional<PlistValue> text;
        std::optional<PlistValue> bytes;
        // field() fails only when a field is present but cannot be decoded. A missing field leaves
        // its optional empty, and the choice between the two forms is made below.
        if (!field(dict, "NS.string", calls, text) || !field(dict, "NS.bytes", calls, bytes))
            return std::nullopt;
        // Text is preferred; NS.bytes is used as UTF-8 only when there is no NS.string that holds
        // text.
        if (text && text->toString())
            return Decoded{*text};
        if (bytes && bytes->toData())
            return Decoded{PlistValue::string(QString::fromUtf8(*bytes->toData()))};
        return malformed(className);
    }

    Result decodeDate(plist_t dict, const QString &className, int calls)
    {
        std::optional<PlistValue> time;
        if (!field(dict, "NS.time", calls, time))
            return std::nullopt;
        // An integer is accepted too, for dates stored as a whole number of seconds.
        if (time &&
            (time->type() == PlistValue::Type::Real || time->type() == PlistValue::Type::Integer))
            return Decoded{PlistValue::date({*time->toReal()})};
        return malformed(className);
    }

    Result decodeData(plist_t dict, const QString &className, int calls)
    {
        std::optional<PlistValue> data;
        std::optional<PlistValue> bytes;
        if (!field(dict, "NS.data", calls, data) || !field(dict, "NS.bytes", calls, bytes))
            return std::nullopt;
        // The same pattern as in decodeString(): NS.data first, NS.bytes second, and malformed if
        // neither holds data.
        if (data && data->toData())
            return Decoded{*data};
        if (bytes && bytes->toData())
            return Decoded{*bytes};
        return malformed(className);
    }

    // Leaves value empty when the field is missing; answers false when it cannot be decoded.
    bool field(plist_t dict, const char *key, int calls, std::optional<PlistValue> &value)
    {
        const plist_t node = plist_dict_get_item(dict, key);
        if (!node)
            return true;
        Result decoded = decode(node, calls);
        if (!decoded)
            return false;
        value = std::move(decoded->value);
        return true;
    }

    Result malformed(const QString &className) { return fail(malformedObject(className)); }

    Result decodeArray(plist_t dict, const QString &className, int calls)
    {
        // An object without NS.objects is read as an empty array; one whose NS.objects is not a
        // list is malformed.
        const plist_t members = plist_dict_get_item(dict, "NS.objects");
        if (!members)
            return container(PlistValue::array({}), 0);
        if (!isType(members, PLIST_ARRAY))
            return malformed(className);
        return decodeList(members, calls);
    }

    Result decodeDictionary(plist_t dict, const QString &className, int calls)
    {
        const plist_t keyList = plist_dict_get_item(dict, "NS.keys");
        const plist_t valueList = plist_dict_get_item(dict, "NS.objects");
        // Only when both lists are missing is the dictionary empty. If just one is there, the type
        // test below sees a null node and refuses the object.
        if (!keyList && !valueList)
            return container(PlistValue::dictionary({}), 0);
        if (!isType(keyList, PLIST_ARRAY) || !isType(valueList, PLIST_ARRAY))
            return malformed(className);
        const std::vector<plist_t> keys = arrayItems(keyList);
        const std::vector<plist_t> values = arrayItems(valueList);
        // Keys and values belong together by position, so lists of 3 and 2 leave a key without a
        // value and are refused instead of being cut short.
        if (keys.size() != values.size())
            return malformed(className);

        PlistValue::Dictionary result;
        uint32_t height = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            // A key goes through decode() like any value, since it is normally a UID that leads to
            // the text. Its height is ignored below, because text has height 0.
            const Result key = decode(keys[i], calls);
            if (!key)
                return key;
            const auto name = key->value.toString();
            if (!name)
                return fail(Fault::keyNotText);
            Result value = decode(values[i], calls);
            if (!value)
                return value;
            height = std::max(height, value->height);
            result.insert(*name, std::move(value->value));
        }
        return container(PlistValue::dictionary(std::move(result)), height);
    }

    // Borrowed nodes, indexed by UID; m_slots holds the decoded value under the same index.
    std::vector<plist_t> m_objects;
    std::vector<Slot> m_slots;
    QString m_error;
};

// Runs the stages of reading from the cheapest to the most costly and stops at the first that
// fails, with the reason in error. On success error is left untouched.
std::optional<PlistValue::Dictionary> unarchive(const QByteArray &bytes, QString &error)
{
    const auto fail = [&error](const char *message) {
        error = QString::fromLatin1(message);
        return std::nullopt;
    };
    if (bytes.isEmpty())
        return fail(Fault::empty);
    if (!bytes.startsWith("bplist00"))
        return fail(Fault::notKeyedArchive);
    // plist_from_bin() takes a 32-bit length; a larger size would be cut off by the cast below.
    if (static_cast<uint64_t>(bytes.size()) > std::numeric_limits<uint32_t>::max())
        return fail(Fault::tooLarge);
    if (const char *fault = BinaryPlistCheck(bytes).fault())
        return fail(fault);

    plist_t parsed = nullptr;
    plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &parsed);
    // Owns the whole parsed tree until the function returns. The nodes used below are borrowed
    // from it, while the decoded values are copies and may outlive it.
    const PlistPtr root(parsed);
    if (!root)
        return fail(Fault::damaged);
    // A missing $archiver gives an empty optional, which differs from any text and so is refused
    // as well.
    if (!isType(root.get(), PLIST_DICT) ||
        stringValue(plist_dict_get_item(root.get(), "$archiver")) !=
            QLatin1String("NSKeyedArchiver"))
        return fail(Fault::notKeyedArchive);
    const plist_t top = plist_dict_get_item(root.get(), "$top");
    if (!isType(top, PLIST_DICT))
        return fail(Fault::noTopLevel);
    const plist_t objects = plist_dict_get_item(root.get(), "$objects");
    if (!isType(objects, PLIST_ARRAY))
        return fail(Fault::noObjectTable);

    Unarchiver unarchiver(arrayItems(objects));
    auto result = unarchiver.topLevel(top);
    if (!result)
        error = unarchiver.error();
    return result;
}

} // namespace

QByteArray KeyedArchive::archivedData(const PlistValue::Dictionary &topLevel)
{
    // A fresh Archiver for each call, because its tables must start empty.
    return Archiver().archive(topLevel);
}

// errorMessage may be null. Otherwise it is written in either case: with the reason on failure,
// and emptied on success, so that no older text remains in it.
std::optional<PlistValue::Dictionary> KeyedArchive::unarchiveTopLevel(const QByteArray &bytes,
                                                                      QString *errorMessage)
{
    QString error;
    auto result = unarchive(bytes, error);
    if (errorMessage)
        *errorMessage = result ? QString() : error;
    return result;
}
