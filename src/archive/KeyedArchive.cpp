// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/KeyedArchive.h"

#include "archive/BinaryPropertyList.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

namespace {

// Far beyond any real archive (a document nests about six levels deep) and far below what
// the recursive decoder survives on a thread's stack.
constexpr uint32_t maxNesting = 512;
// Each level of value nesting costs the decoder two calls: the reference and its object.
constexpr int maxDecodeCalls = 2 * static_cast<int>(maxNesting) + 2;

constexpr qint64 archiveVersion = 100000;

namespace Fault {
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
const char overlap[] = "The file has objects that share their bytes.";
const char badClass[] = "The archive has an object with a malformed class.";
const char keyNotText[] = "The archive has a dictionary key that is not text.";
} // namespace Fault

QString tooManyValues(uint64_t limit)
{
    return QStringLiteral("The archive holds more than %1 values once its shared objects are "
                          "expanded.")
        .arg(limit);
}

QString tooManyEntries(uint64_t limit)
{
    return QStringLiteral("The archive holds a list of more than %1 entries.").arg(limit);
}

QString malformedObject(const QString &className)
{
    return QStringLiteral("The archive has a malformed %1 object.").arg(className);
}

// ---------------------------------------------------------------------------------------
// Writing

class Archiver
{
public:
    QByteArray archive(const PlistValue::Dictionary &topLevel)
    {
        // Room up front, so that a long document is not copied as its tables grow. Bounds,
        // not counts: a value takes up to three objects, a key one, and every entry of
        // "$objects" one more for the UID that refers to it.
        Size size;
        for (const PlistValue &value : topLevel)
            measure(value, size);
        const size_t objectBound = 4 * size.values + 2 * size.keys + 64;
        m_objects.reserve(size.values + size.keys + 4);
        m_stringEntries.reserve(objectBound);
        m_plist.reserve(objectBound, 7 * size.values + 3 * size.keys + 64);

        m_objects.push_back(m_plist.string(QStringLiteral("$null")));
        std::vector<Ref> keys;
        std::vector<Ref> values;
        for (auto it = topLevel.cbegin(); it != topLevel.cend(); ++it) {
            // Readers refuse a property-list key holding NUL; such a key is cut there, as
            // it always has been. Keys further down are archived strings, kept whole.
            keys.push_back(m_plist.string(it.key().left(it.key().indexOf(QChar()))));
            values.push_back(m_plist.uid(encode(*it)));
        }
        const Ref top = m_plist.dictionary(keys, values);
        const Ref objects = m_plist.array(m_objects);
        const Ref rootKeys[] = {m_plist.string(QStringLiteral("$archiver")),
                                m_plist.string(QStringLiteral("$objects")),
                                m_plist.string(QStringLiteral("$top")),
                                m_plist.string(QStringLiteral("$version"))};
        const Ref rootValues[] = {m_plist.string(QStringLiteral("NSKeyedArchiver")),
                                  objects,
                                  top,
                                  m_plist.integer(archiveVersion)};
        return m_plist.bytes(m_plist.dictionary(rootKeys, rootValues));
    }

private:
    using Ref = BinaryPlistWriter::Ref;
    static constexpr Ref noRef = ~Ref(0);

    uint64_t add(Ref object)
    {
        m_objects.push_back(object);
        return m_objects.size() - 1;
    }

    struct Size
    {
        size_t values = 0;
        size_t keys = 0;
    };

    static void measure(const PlistValue &value, Size &size)
    {
        ++size.values;
        if (const PlistValue::Array *array = value.toArray()) {
            for (const PlistValue &member : *array)
                measure(member, size);
        } else if (const PlistValue::Dictionary *dictionary = value.toDictionary()) {
            size.keys += static_cast<size_t>(dictionary->size());
            for (const PlistValue &member : *dictionary)
                measure(member, size);
        }
    }

    // Containers take their number before their members, as Foundation's archiver does.
    uint64_t reserve() { return add(noRef); }

    // Field names recur in every object: each is looked up once.
    Ref name(Ref &cached, const QString &text)
    {
        if (cached == noRef)
            cached = m_plist.string(text);
        return cached;
    }
    Ref classField() { return name(m_classField, QStringLiteral("$class")); }
    Ref objectsField() { return name(m_objectsField, QStringLiteral("NS.objects")); }

    uint64_t encode(const PlistValue &value)
    {
        switch (value.type()) {
        case PlistValue::Type::Null:
            return 0;
        case PlistValue::Type::Boolean:
            return add(m_plist.boolean(*value.toBoolean()));
        case PlistValue::Type::Integer:
            return add(m_plist.integer(*value.toInteger()));
        case PlistValue::Type::Real:
            return add(m_plist.real(*value.toReal()));
        case PlistValue::Type::String:
            return encodeString(*value.toString());
        case PlistValue::Type::Data:
            return add(m_plist.data(*value.toData()));
        case PlistValue::Type::Date: {
            const uint64_t self = reserve();
            const Ref fields[] = {classField(), name(m_timeField, QStringLiteral("NS.time"))};
            const Ref values[] = {m_plist.uid(classEntry(m_dateClass, "NSDate")),
                                  m_plist.real(value.toDate()->secondsSinceReferenceDate)};
            m_objects[self] = m_plist.dictionary(fields, values);
            return self;
        }
        case PlistValue::Type::Array: {
            const uint64_t self = reserve();
            const size_t base = m_refs.size();
            for (const PlistValue &member : *value.toArray())
                m_refs.push_back(m_plist.uid(encode(member)));
            const Ref members = m_plist.array(std::span(m_refs).subspan(base));
            m_refs.resize(base);
            const Ref fields[] = {classField(), objectsField()};
            const Ref values[] = {m_plist.uid(classEntry(m_arrayClass, "NSArray")), members};
            m_objects[self] = m_plist.dictionary(fields, values);
            return self;
        }
        case PlistValue::Type::Dictionary: {
            const uint64_t self = reserve();
            const PlistValue::Dictionary &dictionary = *value.toDictionary();
            // One pass over the map: the values wait while the keys take their numbers.
            const size_t base = m_refs.size();
            const size_t pending = m_pending.size();
            for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
                m_refs.push_back(m_plist.uid(encodeString(it.key())));
                m_pending.push_back(&it.value());
            }
            const size_t count = m_pending.size() - pending;
            for (size_t i = 0; i < count; ++i)
                m_refs.push_back(m_plist.uid(encode(*m_pending[pending + i])));
            m_pending.resize(pending);
            const std::span refs = std::span(m_refs).subspan(base);
            const Ref keys = m_plist.array(refs.first(count));
            const Ref members = m_plist.array(refs.last(count));
            m_refs.resize(base);
            const Ref fields[] = {
                classField(), name(m_keysField, QStringLiteral("NS.keys")), objectsField()};
            const Ref values[] = {
                m_plist.uid(classEntry(m_dictionaryClass, "NSDictionary")), keys, members};
            m_objects[self] = m_plist.dictionary(fields, values);
            return self;
        }
        }
        return 0;
    }

    // Equal strings are one object. The writer already shares equal text, so its object
    // number finds the entry: 0 until there is one, since entry 0 is "$null" itself.
    //
    // Most strings are the same few keys, each one QString shared by every dictionary: known
    // by where their characters lie, they skip encoding and the writer's table. The tree is
    // not changed while it is archived, so an equal place and length mean equal text.
    uint64_t encodeString(const QString &text)
    {
        const auto place = reinterpret_cast<uintptr_t>(text.constData());
        Recent &recent = m_recent[(place >> 4) % m_recent.size()];
        if (recent.place == place && recent.length == text.size())
            return recent.entry;
        const Ref object = m_plist.string(text);
        if (object >= m_stringEntries.size())
            m_stringEntries.resize(object + 1, 0);
        uint64_t &entry = m_stringEntries[object];
        if (entry == 0)
            entry = add(object);
        recent = {place, text.size(), entry};
        return entry;
    }

    struct Recent
    {
        uintptr_t place = 0;
        qsizetype length = -1;
        uint64_t entry = 0;
    };

    // entry is 0 until the class has one: object 0 is always "$null".
    uint64_t classEntry(uint64_t &entry, const char *className)
    {
        if (entry != 0)
            return entry;
        const Ref title = m_plist.string(QString::fromLatin1(className));
        const Ref chain[] = {title, m_plist.string(QStringLiteral("NSObject"))};
        const Ref fields[] = {m_plist.string(QStringLiteral("$classname")),
                              m_plist.string(QStringLiteral("$classes"))};
        const Ref values[] = {title, m_plist.array(chain)};
        entry = add(m_plist.dictionary(fields, values));
        return entry;
    }

    BinaryPlistWriter m_plist;
    std::vector<Ref> m_objects;            // "$objects", each entry an object of m_plist
    std::vector<uint64_t> m_stringEntries; // by object of m_plist
    std::array<Recent, 64> m_recent;
    // Stacks shared by the nested containers being encoded, each using what lies above the
    // size it found; saves two allocations for every container.
    std::vector<Ref> m_refs;
    std::vector<const PlistValue *> m_pending;
    uint64_t m_arrayClass = 0;
    uint64_t m_dateClass = 0;
    uint64_t m_dictionaryClass = 0;
    Ref m_classField = noRef;
    Ref m_objectsField = noRef;
    Ref m_keysField = noRef;
    Ref m_timeField = noRef;
};

// ---------------------------------------------------------------------------------------
// Reading the keyed archive's object graph

using Object = BinaryPlistReader::Object;
using Kind = BinaryPlistReader::Kind;

enum class ClassKind { Dictionary, Array, String, Date, Data, Null, Other };

ClassKind classKind(const QString &className)
{
    // Not worth hashing a long name: none of these is.
    if (className.size() > 32)
        return ClassKind::Other;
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

// Kept out of the recursive decoder so that its frames stay small.
PlistValue scalarValue(const BinaryPlistReader &reader, const Object &object)
{
    switch (object.kind) {
    case Kind::Boolean:
        return PlistValue::boolean(reader.boolean(object));
    case Kind::Integer:
        return PlistValue::integer(reader.integer(object));
    case Kind::Real:
        return PlistValue::real(reader.real(object));
    case Kind::Date:
        return PlistValue::date({reader.real(object)});
    case Kind::Data:
        return PlistValue::data(reader.data(object));
    case Kind::Text:
        return PlistValue::string(reader.text(object));
    case Kind::Uid:
    case Kind::Array:
    case Kind::Dictionary:
        break;
    }
    return {};
}

class Unarchiver
{
public:
    // objects is the "$objects" array; a UID is a position in it.
    Unarchiver(const BinaryPlistReader &reader,
               const Object &objects,
               const KeyedArchive::Limits &limits)
        : m_reader(reader)
        , m_objects(objects)
        , m_slotOf(reader.objectCount(), noSlot)
        , m_names(reader.objectCount(), Name::Unread)
        , m_limits(limits)
        , m_remaining(limits.values)
    {}

    std::optional<PlistValue::Dictionary> topLevel(const Object &top)
    {
        Decoded decoded;
        if (!decodeFields(top, 0, false, decoded))
            return std::nullopt;
        return *decoded.value.toDictionary();
    }

    const QString &error() const { return m_error; }

private:
    // A value with the depth of its nesting and its size with shared objects counted anew
    // each time, so that sharing can hide neither a deep tree nor a huge one.
    struct Decoded
    {
        PlistValue value;
        uint32_t height = 0;
        uint64_t nodes = 1;
    };

    enum class State : uint8_t { Decoding, Done };
    struct Slot
    {
        State state = State::Decoding;
        Decoded decoded;
    };
    static constexpr uint32_t noSlot = ~uint32_t(0);

    // Built directly, so that entries move in and, as archives list keys in order, each
    // goes in at the end without a search. A repeated key keeps its last value.
    using Entries = std::map<QString, PlistValue>;

    struct ClassInfo
    {
        QString name;
        ClassKind kind = ClassKind::Other;
    };

    // The names this reader looks for. Objects name their fields with shared text objects,
    // so each object is compared with the names once, not at every lookup.
    enum class Name : uint8_t {
        Unread,
        Other,
        Class,
        ClassName,
        Keys,
        Objects,
        String,
        Bytes,
        Time,
        Data
    };

    // Every decoder answers false with m_error set, or true with out set.
    bool fail(const QString &message)
    {
        m_error = message;
        return false;
    }
    bool fail(const char *message) { return fail(QString::fromLatin1(message)); }
    bool malformed(const QString &className) { return fail(malformedObject(className)); }

    // Every value is paid for as it is made or met again, so that decoding stops as soon as
    // the archive proves larger than the budget, not after building all of it.
    bool spend(uint64_t values)
    {
        if (values > m_remaining)
            return fail(tooManyValues(m_limits.values));
        m_remaining -= values;
        return true;
    }

    // Checked before anything is decoded: the count alone may claim millions.
    bool acceptEntries(uint64_t count)
    {
        return count <= m_limits.entries || fail(tooManyEntries(m_limits.entries));
    }

    bool container(PlistValue value, uint32_t childHeight, uint64_t childNodes, Decoded &out)
    {
        if (childHeight + 1 > maxNesting)
            return fail(Fault::tooDeep);
        if (!spend(1))
            return false;
        out.value = std::move(value);
        out.height = childHeight + 1;
        out.nodes = childNodes + 1; // each was paid for, so no more than the budget
        return true;
    }

    Name nameOf(uint64_t index)
    {
        static const std::pair<Name, QLatin1StringView> names[] = {
            {Name::Class, QLatin1StringView("$class")},
            {Name::ClassName, QLatin1StringView("$classname")},
            {Name::Keys, QLatin1StringView("NS.keys")},
            {Name::Objects, QLatin1StringView("NS.objects")},
            {Name::String, QLatin1StringView("NS.string")},
            {Name::Bytes, QLatin1StringView("NS.bytes")},
            {Name::Time, QLatin1StringView("NS.time")},
            {Name::Data, QLatin1StringView("NS.data")},
        };
        if (index >= m_names.size())
            return Name::Other;
        Name &name = m_names[index];
        if (name == Name::Unread) {
            name = Name::Other;
            for (const auto &[known, text] : names) {
                if (m_reader.isText(index, text)) {
                    name = known;
                    break;
                }
            }
        }
        return name;
    }

    // The value of the dictionary's first entry of that name.
    std::optional<uint64_t> find(const Object &dictionary, Name name)
    {
        for (uint64_t i = 0; i < dictionary.count; ++i) {
            if (nameOf(m_reader.reference(dictionary, i)) == name)
                return m_reader.reference(dictionary, dictionary.count + i);
        }
        return std::nullopt;
    }

    // The object a field holds, left empty when the dictionary lacks the field.
    bool field(const Object &dictionary, Name key, std::optional<Object> &value)
    {
        const std::optional<uint64_t> index = find(dictionary, key);
        if (!index)
            return true;
        value.emplace();
        return m_reader.object(*index, *value) || fail(Fault::damaged);
    }

    bool decode(uint64_t index, int calls, Decoded &out)
    {
        const Decoded *decoded = decodeShared(index, calls, out);
        if (decoded && decoded != &out)
            out = *decoded;
        return decoded;
    }

    // A reference answers the decoded object where it is kept, sparing a copy; a number,
    // boolean or date is decoded into scratch. Null on failure.
    const Decoded *decodeShared(uint64_t index, int calls, Decoded &scratch)
    {
        if (++calls > maxDecodeCalls) {
            fail(Fault::tooDeep);
            return nullptr;
        }
        Object object;
        if (!m_reader.object(index, object)) {
            fail(Fault::damaged);
            return nullptr;
        }
        switch (object.kind) {
        case Kind::Boolean:
        case Kind::Integer:
        case Kind::Real:
        case Kind::Date:
            if (!spend(1))
                return nullptr;
            scratch = {scalarValue(m_reader, object), 0, 1};
            return &scratch;
        case Kind::Data:
        case Kind::Text:
        case Kind::Uid:
        case Kind::Array:
        case Kind::Dictionary:
            break;
        }
        return decodeOnce(index, object, calls);
    }

    // Texts, data, references and containers are decoded once for each object of the file,
    // however many references lead there, through UIDs or plain ones, and shared after that:
    // a long text referred to a million times is one text, not a million copies.
    const Decoded *decodeOnce(uint64_t index, const Object &object, int calls)
    {
        uint32_t &slotIndex = m_slotOf[index];
        if (slotIndex != noSlot) {
            const Slot &slot = m_slots[slotIndex];
            if (slot.state == State::Decoding) {
                fail(Fault::cycle);
                return nullptr;
            }
            return spend(slot.decoded.nodes) ? &slot.decoded : nullptr;
        }
        slotIndex = static_cast<uint32_t>(m_slots.size());
        // A deque, so that the slot stays where it is while what it holds adds others.
        Slot &slot = m_slots.emplace_back();
        bool decoded = true;
        switch (object.kind) {
        case Kind::Uid: {
            Decoded scratch;
            const Decoded *target = resolve(m_reader.uid(object), calls, scratch);
            decoded = target;
            if (target)
                slot.decoded = *target;
            break;
        }
        case Kind::Array:
            decoded = decodeList(object, calls, slot.decoded);
            break;
        case Kind::Dictionary:
            if (const std::optional<uint64_t> classRef = find(object, Name::Class))
                decoded = decodeObject(object, *classRef, calls, slot.decoded);
            else
                decoded = decodeFields(object, calls, false, slot.decoded);
            break;
        default:
            decoded = spend(1);
            if (decoded)
                slot.decoded = {scalarValue(m_reader, object), 0, 1};
            break;
        }
        if (!decoded)
            return nullptr;
        slot.state = State::Done;
        return &slot.decoded;
    }

    const Decoded *resolve(uint64_t uid, int calls, Decoded &scratch)
    {
        static const Decoded null; // "$null"
        if (uid == 0)
            return spend(1) ? &null : nullptr;
        if (uid >= m_objects.count) {
            fail(Fault::missingObject);
            return nullptr;
        }
        return decodeShared(m_reader.reference(m_objects, uid), calls, scratch);
    }

    // The value to keep: moved out of scratch, or copied from where it is shared.
    static PlistValue take(const Decoded &decoded, Decoded &scratch)
    {
        return &decoded == &scratch ? std::move(scratch.value) : decoded.value;
    }

    bool decodeList(const Object &array, int calls, Decoded &out)
    {
        if (!acceptEntries(array.count))
            return false;
        PlistValue::Array values;
        values.reserve(static_cast<qsizetype>(array.count));
        uint32_t height = 0;
        uint64_t nodes = 0;
        Decoded scratch;
        for (uint64_t i = 0; i < array.count; ++i) {
            const Decoded *member = decodeShared(m_reader.reference(array, i), calls, scratch);
            if (!member)
                return false;
            height = std::max(height, member->height);
            nodes += member->nodes;
            values.append(take(*member, scratch));
        }
        return container(PlistValue::array(std::move(values)), height, nodes, out);
    }

    // A dictionary without a class, or an object of a class this reader does not know: its
    // fields with references resolved, so that unknown classes read as data, never fail.
    bool decodeFields(const Object &dictionary, int calls, bool skipClass, Decoded &out)
    {
        if (!acceptEntries(dictionary.count))
            return false;
        Entries values;
        uint32_t height = 0;
        uint64_t nodes = 0;
        Decoded keyScratch;
        Decoded member;
        for (uint64_t i = 0; i < dictionary.count; ++i) {
            const uint64_t keyIndex = m_reader.reference(dictionary, i);
            Object key;
            if (!m_reader.object(keyIndex, key) || key.kind != Kind::Text)
                return fail(Fault::damaged);
            if (skipClass && nameOf(keyIndex) == Name::Class)
                continue;
            // Through the shared texts: one long key may name the entries of many objects.
            const Decoded *name = decodeShared(keyIndex, calls, keyScratch);
            if (!name ||
                !decode(m_reader.reference(dictionary, dictionary.count + i), calls, member))
                return false;
            height = std::max(height, member.height);
            nodes += name->nodes + member.nodes;
            values.insert_or_assign(values.end(), *name->value.toString(), std::move(member.value));
        }
        return container(
            PlistValue::dictionary(PlistValue::Dictionary(std::move(values))), height, nodes, out);
    }

    bool decodeObject(const Object &dictionary, uint64_t classRef, int calls, Decoded &out)
    {
        const ClassInfo *info = classOf(classRef);
        if (!info)
            return false;
        // Each kind in its own function, so that only the one in use sits on the stack.
        switch (info->kind) {
        case ClassKind::Dictionary:
            return decodeDictionary(dictionary, info->name, calls, out);
        case ClassKind::Array:
            return decodeArray(dictionary, info->name, calls, out);
        case ClassKind::String:
            return decodeString(dictionary, info->name, calls, out);
        case ClassKind::Date:
            return decodeDate(dictionary, info->name, calls, out);
        case ClassKind::Data:
            return decodeData(dictionary, info->name, calls, out);
        case ClassKind::Null:
            out = {};
            return spend(1);
        case ClassKind::Other:
            break;
        }
        return decodeFields(dictionary, calls, true, out);
    }

    // Remembered by class entry: every object of a class names the same one, and looking a
    // large entry up anew for each would take time in the square of the file's size.
    const ClassInfo *classOf(uint64_t classRef)
    {
        Object reference;
        if (!m_reader.object(classRef, reference)) {
            fail(Fault::damaged);
            return nullptr;
        }
        if (reference.kind != Kind::Uid) {
            fail(Fault::badClass);
            return nullptr;
        }
        const uint64_t classUid = m_reader.uid(reference);
        if (const auto it = m_classes.constFind(classUid); it != m_classes.cend())
            return &*it;
        if (classUid >= m_objects.count) {
            fail(Fault::missingObject);
            return nullptr;
        }
        Object entry;
        if (!m_reader.object(m_reader.reference(m_objects, classUid), entry)) {
            fail(Fault::damaged);
            return nullptr;
        }
        std::optional<Object> name;
        if (entry.kind == Kind::Dictionary && classUid != 0 && !field(entry, Name::ClassName, name))
            return nullptr;
        if (!name || name->kind != Kind::Text) {
            fail(Fault::badClass);
            return nullptr;
        }
        // Through the shared texts: many class entries may name one long text.
        Decoded scratch;
        const Decoded *text = decodeShared(*find(entry, Name::ClassName), 0, scratch);
        if (!text)
            return nullptr;
        ClassInfo info;
        info.name = *text->value.toString();
        info.kind = classKind(info.name);
        return &*m_classes.insert(classUid, std::move(info));
    }

    // Leaves value empty when the field is missing; answers false when it cannot be decoded.
    bool member(const Object &dictionary, Name key, int calls, std::optional<PlistValue> &value)
    {
        const std::optional<uint64_t> index = find(dictionary, key);
        if (!index)
            return true;
        Decoded decoded;
        if (!decode(*index, calls, decoded))
            return false;
        value = std::move(decoded.value);
        return true;
    }

    bool decodeString(const Object &dictionary, const QString &className, int calls, Decoded &out)
    {
        std::optional<PlistValue> text;
        std::optional<PlistValue> bytes;
        if (!member(dictionary, Name::String, calls, text) ||
            !member(dictionary, Name::Bytes, calls, bytes))
            return false;
        if (text && text->toString())
            out = {*text, 0};
        else if (bytes && bytes->toData())
            out = {PlistValue::string(utf8Text(*bytes->toData())), 0};
        else
            return malformed(className);
        return true;
    }

    // Converted once for each bytes object, however many strings share it: the bytes come
    // from where that object was decoded, so the same object means the same storage.
    QString utf8Text(const QByteArray &bytes)
    {
        QString &text = m_utf8Texts[bytes.constData()];
        if (text.isNull())
            text = QString::fromUtf8(bytes);
        return text;
    }

    bool decodeDate(const Object &dictionary, const QString &className, int calls, Decoded &out)
    {
        std::optional<PlistValue> time;
        if (!member(dictionary, Name::Time, calls, time))
            return false;
        if (!time ||
            (time->type() != PlistValue::Type::Real && time->type() != PlistValue::Type::Integer))
            return malformed(className);
        out = {PlistValue::date({*time->toReal()}), 0};
        return true;
    }

    bool decodeData(const Object &dictionary, const QString &className, int calls, Decoded &out)
    {
        std::optional<PlistValue> data;
        std::optional<PlistValue> bytes;
        if (!member(dictionary, Name::Data, calls, data) ||
            !member(dictionary, Name::Bytes, calls, bytes))
            return false;
        if (data && data->toData())
            out = {*data, 0};
        else if (bytes && bytes->toData())
            out = {*bytes, 0};
        else
            return malformed(className);
        return true;
    }

    bool decodeArray(const Object &dictionary, const QString &className, int calls, Decoded &out)
    {
        std::optional<Object> members;
        if (!field(dictionary, Name::Objects, members))
            return false;
        if (!members)
            return container(PlistValue::array({}), 0, 0, out);
        if (members->kind != Kind::Array)
            return malformed(className);
        return decodeList(*members, calls, out);
    }

    bool
    decodeDictionary(const Object &dictionary, const QString &className, int calls, Decoded &out)
    {
        std::optional<Object> keys;
        std::optional<Object> values;
        if (!field(dictionary, Name::Keys, keys) || !field(dictionary, Name::Objects, values))
            return false;
        if (!keys && !values)
            return container(PlistValue::dictionary({}), 0, 0, out);
        if (!keys || !values || keys->kind != Kind::Array || values->kind != Kind::Array ||
            keys->count != values->count)
            return malformed(className);
        if (!acceptEntries(keys->count))
            return false;

        Entries result;
        uint32_t height = 0;
        uint64_t nodes = 0;
        Decoded keyScratch;
        Decoded valueScratch;
        for (uint64_t i = 0; i < keys->count; ++i) {
            const Decoded *key = decodeShared(m_reader.reference(*keys, i), calls, keyScratch);
            if (!key)
                return false;
            std::optional<QString> name = key->value.toString();
            if (!name)
                return fail(Fault::keyNotText);
            const Decoded *value =
                decodeShared(m_reader.reference(*values, i), calls, valueScratch);
            if (!value)
                return false;
            height = std::max(height, value->height);
            nodes += key->nodes + value->nodes;
            result.insert_or_assign(result.end(), std::move(*name), take(*value, valueScratch));
        }
        return container(
            PlistValue::dictionary(PlistValue::Dictionary(std::move(result))), height, nodes, out);
    }

    const BinaryPlistReader &m_reader;
    Object m_objects;
    // By object number: where in m_slots, or noSlot. Four bytes for each object of the file,
    // where a slot for each would take fifty.
    std::vector<uint32_t> m_slotOf;
    std::deque<Slot> m_slots;
    QHash<uint64_t, ClassInfo> m_classes;
    QHash<const char *, QString> m_utf8Texts;
    std::vector<Name> m_names; // by object number
    KeyedArchive::Limits m_limits;
    uint64_t m_remaining;
    QString m_error;
};

const char *faultMessage(BinaryPlistReader::Fault fault)
{
    switch (fault) {
    case BinaryPlistReader::Fault::None:
        break;
    case BinaryPlistReader::Fault::TooLarge:
        return Fault::tooLarge;
    case BinaryPlistReader::Fault::Damaged:
        return Fault::damaged;
    case BinaryPlistReader::Fault::TooDeep:
        return Fault::tooDeep;
    case BinaryPlistReader::Fault::TooManyObjects:
        return Fault::tooManyNodes;
    case BinaryPlistReader::Fault::Cycle:
        return Fault::cycle;
    case BinaryPlistReader::Fault::Overlap:
        return Fault::overlap;
    }
    return nullptr;
}

std::optional<PlistValue::Dictionary>
unarchive(const QByteArray &bytes, const KeyedArchive::Limits &limits, QString &error)
{
    const auto fail = [&error](const char *message) {
        error = QString::fromLatin1(message);
        return std::nullopt;
    };
    if (bytes.isEmpty())
        return fail(Fault::empty);
    if (!bytes.startsWith("bplist00"))
        return fail(Fault::notKeyedArchive);
    BinaryPlistReader reader(bytes);
    if (const char *fault = faultMessage(reader.check(maxNesting)))
        return fail(fault);

    Object root;
    if (!reader.object(reader.top(), root))
        return fail(Fault::damaged);
    const auto entry = [&](const char *key, Kind kind) {
        Object found;
        const std::optional<uint64_t> index = root.kind == Kind::Dictionary
                                                  ? reader.find(root, QLatin1StringView(key))
                                                  : std::nullopt;
        return index && reader.object(*index, found) && found.kind == kind
                   ? std::optional<Object>(found)
                   : std::nullopt;
    };
    const std::optional<Object> archiver = entry("$archiver", Kind::Text);
    if (!archiver || reader.text(*archiver) != QLatin1String("NSKeyedArchiver"))
        return fail(Fault::notKeyedArchive);
    const std::optional<Object> top = entry("$top", Kind::Dictionary);
    if (!top)
        return fail(Fault::noTopLevel);
    const std::optional<Object> objects = entry("$objects", Kind::Array);
    if (!objects)
        return fail(Fault::noObjectTable);

    Unarchiver unarchiver(reader, *objects, limits);
    auto result = unarchiver.topLevel(*top);
    if (!result)
        error = unarchiver.error();
    return result;
}

} // namespace

QByteArray KeyedArchive::archivedData(const PlistValue::Dictionary &topLevel)
{
    return Archiver().archive(topLevel);
}

KeyedArchive::Limits KeyedArchive::limitsForFileOf(qsizetype bytes)
{
    const auto size = static_cast<uint64_t>(std::max<qsizetype>(bytes, 0));
    return {std::max(defaultLimits.values, size / 4), std::max(defaultLimits.entries, size / 16)};
}

std::optional<PlistValue::Dictionary> KeyedArchive::unarchiveTopLevel(const QByteArray &bytes,
                                                                      QString *errorMessage,
                                                                      std::optional<Limits> limits)
{
    QString error;
    auto result = unarchive(bytes, limits.value_or(limitsForFileOf(bytes.size())), error);
    if (errorMessage)
        *errorMessage = result ? QString() : error;
    return result;
}
