// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/BinaryPropertyList.h"

#include <QChar>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>

namespace {

constexpr uint64_t headerSize = 8; // "bplist00"
constexpr uint64_t trailerSize = 32;

// The widths an integer object may take; UIDs keep to them too, as Foundation's do.
unsigned widthOf(uint64_t value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFF)
        return 4;
    return 8;
}

// References and offsets may take any width; the fewest bytes that hold the largest.
unsigned bytesFor(uint64_t value)
{
    unsigned bytes = 1;
    while (bytes < 8 && value >> (8 * bytes) != 0)
        ++bytes;
    return bytes;
}

uint8_t log2Width(unsigned width)
{
    return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
}

void putBigEndian(char *out, uint64_t value, unsigned size)
{
    for (unsigned i = size; i-- > 0; value >>= 8)
        out[i] = static_cast<char>(value & 0xFF);
}

uint64_t readBigEndian(const uchar *in, unsigned size)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value = value << 8 | in[i];
    return value;
}

// A count of 15 or more does not fit the marker's low nibble: an integer object follows.
uint64_t markerSize(uint64_t count)
{
    return count < 15 ? 1 : 2 + widthOf(count);
}

constexpr size_t maxMarkerSize = 10;

char *putMarker(char *out, uint8_t type, uint64_t count)
{
    if (count < 15) {
        *out = static_cast<char>(type << 4 | count);
        return out + 1;
    }
    const unsigned width = widthOf(count);
    out[0] = static_cast<char>(type << 4 | 0xF);
    out[1] = static_cast<char>(0x10 | log2Width(width));
    putBigEndian(out + 2, count, width);
    return out + 2 + width;
}

// Calls f with the width as a constant, so that the loops it holds are unrolled for it.
template<typename F>
void withWidth(unsigned width, F f)
{
    switch (width) {
    case 1:
        return f(std::integral_constant<unsigned, 1>());
    case 2:
        return f(std::integral_constant<unsigned, 2>());
    case 3:
        return f(std::integral_constant<unsigned, 3>());
    case 4:
        return f(std::integral_constant<unsigned, 4>());
    default:
        return f(width);
    }
}

// A surrogate without its partner is no character, and other readers refuse UTF-16 holding
// one: it goes as U+FFFD, as in Qt's own conversions. Calls put for each unit of the result,
// which is as long as the text.
template<typename Put>
void forEachValidUnit(const char16_t *units, size_t length, Put put)
{
    for (size_t i = 0; i < length; ++i) {
        const char16_t unit = units[i];
        if (QChar::isHighSurrogate(unit) && i + 1 < length && QChar::isLowSurrogate(units[i + 1])) {
            put(unit);
            put(units[++i]);
        } else {
            put(QChar::isSurrogate(unit) ? char16_t(QChar::ReplacementCharacter) : unit);
        }
    }
}

// Places scalars in the writer's table. Probing is linear, so every input bit must reach
// the low bits: the words are mixed in, then the whole is avalanched (MurmurHash3's finish).
uint64_t hashOf(std::string_view bytes)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
    const char *p = bytes.data();
    size_t n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = std::rotl(h ^ word, 27) * 0x9E3779B97F4A7C15ull;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    h ^= tail;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Writing

template<typename T>
void BinaryPlistWriter::PodArray<T>::grow(size_t n)
{
    static_assert(std::is_trivially_copyable_v<T>);
    constexpr size_t most = std::numeric_limits<size_t>::max() / sizeof(T);
    if (n > most - m_size)
        throw std::bad_alloc();
    const size_t doubled = m_capacity <= most / 2 ? 2 * m_capacity : most;
    const size_t capacity = std::max({doubled, m_size + n, 4096 / sizeof(T)});
    void *data = std::realloc(m_data, capacity * sizeof(T));
    if (!data)
        throw std::bad_alloc();
    m_data = static_cast<T *>(data);
    m_capacity = capacity;
}

void BinaryPlistWriter::reserve(size_t objects, size_t references)
{
    m_where.reserve(objects);
    m_refs.reserve(references);
    m_uids.reserve(objects);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addScalar(size_t begin)
{
    m_where.push_back(begin);
    return m_where.size() - 1;
}

void BinaryPlistWriter::growTable()
{
    std::vector<Slot> table(std::max<size_t>(1024, 2 * m_table.size()));
    const size_t mask = table.size() - 1;
    for (const Slot &slot : m_table) {
        if (slot.ref == Slot::empty)
            continue;
        size_t i = slot.hash & mask;
        while (table[i].ref != Slot::empty)
            i = (i + 1) & mask;
        table[i] = slot;
    }
    m_table = std::move(table);
}

// The scalar just encoded from begin to the end of m_scalars becomes an object, unless an
// equal one exists: then its bytes are dropped and that one is answered.
BinaryPlistWriter::Ref BinaryPlistWriter::intern(size_t begin)
{
    if (m_where.size() >= Slot::empty)
        return addScalar(begin);
    if (2 * (m_tableUsed + 1) > m_table.size())
        growTable();
    const char *bytes = m_scalars.data() + begin;
    const size_t length = m_scalars.size() - begin;
    const auto hash = static_cast<uint32_t>(hashOf({bytes, length}) >> 32);
    const size_t mask = m_table.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot &slot = m_table[i];
        if (slot.ref == Slot::empty) {
            ++m_tableUsed;
            slot = {static_cast<uint32_t>(addScalar(begin)), hash};
            return slot.ref;
        }
        // An earlier scalar has at least `length` bytes after it, and equal leading bytes
        // (the marker and count) mean an equal length.
        if (slot.hash == hash &&
            std::memcmp(m_scalars.data() + m_where[slot.ref], bytes, length) == 0) {
            m_scalars.truncate(begin);
            return slot.ref;
        }
    }
}

BinaryPlistWriter::Ref BinaryPlistWriter::boolean(bool value)
{
    const size_t begin = m_scalars.size();
    char *out = m_scalars.room(1);
    *out++ = value ? '\x09' : '\x08';
    m_scalars.commit(out);
    return intern(begin);
}

BinaryPlistWriter::Ref BinaryPlistWriter::integer(qint64 value)
{
    const size_t begin = m_scalars.size();
    const auto bits = static_cast<uint64_t>(value);
    // Narrower integers read as unsigned; only the 8-byte form is signed.
    const unsigned width = value < 0 ? 8 : widthOf(bits);
    char *out = m_scalars.room(9);
    *out++ = static_cast<char>(0x10 | log2Width(width));
    putBigEndian(out, bits, width);
    m_scalars.commit(out + width);
    return intern(begin);
}

BinaryPlistWriter::Ref BinaryPlistWriter::real(double value)
{
    const size_t begin = m_scalars.size();
    char *out = m_scalars.room(9);
    *out++ = '\x23';
    putBigEndian(out, std::bit_cast<uint64_t>(value), 8);
    m_scalars.commit(out + 8);
    return intern(begin);
}

BinaryPlistWriter::Ref BinaryPlistWriter::string(const QString &text)
{
    const size_t begin = m_scalars.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    const auto length = static_cast<size_t>(text.size());
    char16_t all = 0;
    for (size_t i = 0; i < length; ++i)
        all |= units[i];
    if (all < 0x80) {
        char *out = putMarker(m_scalars.room(maxMarkerSize + length), 0x5, length);
        for (size_t i = 0; i < length; ++i)
            out[i] = static_cast<char>(units[i]);
        m_scalars.commit(out + length);
    } else {
        char *out = putMarker(m_scalars.room(maxMarkerSize + 2 * length), 0x6, length);
        forEachValidUnit(units, length, [&out](char16_t unit) {
            *out++ = static_cast<char>(unit >> 8);
            *out++ = static_cast<char>(unit & 0xFF);
        });
        m_scalars.commit(out);
    }
    return intern(begin);
}

BinaryPlistWriter::Ref BinaryPlistWriter::data(const QByteArray &bytes)
{
    const size_t begin = m_scalars.size();
    const auto length = static_cast<size_t>(bytes.size());
    char *out = putMarker(m_scalars.room(maxMarkerSize + length), 0x4, length);
    if (length != 0)
        std::memcpy(out, bytes.constData(), length);
    m_scalars.commit(out + length);
    return intern(begin);
}

BinaryPlistWriter::Ref BinaryPlistWriter::uid(uint64_t value)
{
    if (value >= m_uids.size())
        m_uids.resize(value + 1, noRef);
    Ref &ref = m_uids[value];
    if (ref == noRef) {
        const size_t begin = m_scalars.size();
        const unsigned width = widthOf(value);
        char *out = m_scalars.room(9);
        *out++ = static_cast<char>(0x80 | (width - 1));
        putBigEndian(out, value, width);
        m_scalars.commit(out + width);
        ref = addScalar(begin);
    }
    return ref;
}

BinaryPlistWriter::Ref BinaryPlistWriter::array(std::span<const Ref> members)
{
    m_where.push_back(containerBit | m_containers.size());
    m_containers.push_back({m_refs.size(), members.size(), 0xA});
    m_refs.append(members);
    return m_where.size() - 1;
}

BinaryPlistWriter::Ref BinaryPlistWriter::dictionary(std::span<const Ref> keys,
                                                     std::span<const Ref> values)
{
    Q_ASSERT(keys.size() == values.size());
    m_where.push_back(containerBit | m_containers.size());
    m_containers.push_back({m_refs.size(), 2 * keys.size(), 0xD});
    m_refs.append(keys);
    m_refs.append(values);
    return m_where.size() - 1;
}

// The scalars in one block, as encoded, then the containers, then where each object starts.
QByteArray BinaryPlistWriter::bytes(Ref top) const
{
    Q_ASSERT(top < m_where.size());
    const uint64_t objectCount = m_where.size();
    const unsigned refSize = bytesFor(objectCount - 1);
    const auto members = [](const Container &c) {
        return c.type == 0xD ? c.count / 2 : c.count;
    };

    std::vector<uint64_t> containerOffsets;
    containerOffsets.reserve(m_containers.size());
    uint64_t tableStart = headerSize + m_scalars.size();
    for (const Container &container : m_containers) {
        containerOffsets.push_back(tableStart);
        tableStart += markerSize(members(container)) + container.count * refSize;
    }
    const auto offsetOf = [&](uint64_t where) {
        return where & containerBit ? containerOffsets[where & ~containerBit] : headerSize + where;
    };
    uint64_t lastOffset = 0;
    for (const uint64_t where : m_where)
        lastOffset = std::max(lastOffset, offsetOf(where));
    const unsigned offsetSize = bytesFor(lastOffset);

    QByteArray result(static_cast<qsizetype>(tableStart + objectCount * offsetSize + trailerSize),
                      Qt::Uninitialized);
    char *const base = result.data();
    std::memcpy(base, "bplist00", headerSize);
    if (m_scalars.size() != 0)
        std::memcpy(base + headerSize, m_scalars.data(), m_scalars.size());
    char *out = base + headerSize + m_scalars.size();
    withWidth(refSize, [&](auto size) {
        for (const Container &container : m_containers) {
            out = putMarker(out, container.type, members(container));
            const Ref *refs = m_refs.data() + container.begin;
            for (uint64_t n = 0; n < container.count; ++n, out += size)
                putBigEndian(out, refs[n], size);
        }
    });
    Q_ASSERT(out == base + tableStart);
    withWidth(offsetSize, [&](auto size) {
        for (const uint64_t where : m_where) {
            putBigEndian(out, offsetOf(where), size);
            out += size;
        }
    });

    char *trailer = out;
    std::memset(trailer, 0, 6); // unused, and the sort version
    trailer[6] = static_cast<char>(offsetSize);
    trailer[7] = static_cast<char>(refSize);
    putBigEndian(trailer + 8, objectCount, 8);
    putBigEndian(trailer + 16, top, 8);
    putBigEndian(trailer + 24, tableStart, 8);
    return result;
}

// ---------------------------------------------------------------------------------------
// Reading

BinaryPlistReader::BinaryPlistReader(QByteArrayView bytes)
    : m_data(reinterpret_cast<const uchar *>(bytes.data()))
    , m_size(static_cast<uint64_t>(bytes.size()))
{}

uint64_t BinaryPlistReader::bigEndianSlowly(const uchar *p, unsigned size)
{
    uint64_t value = 0;
    for (const uchar *end = p + size; p != end; ++p)
        value = (value << 8) | *p;
    return value;
}

bool BinaryPlistReader::readTrailer()
{
    if (m_size < headerSize + 1 + trailerSize)
        return false;
    const uint64_t trailer = m_size - trailerSize;
    const unsigned offsetSize = m_data[trailer + 6];
    const unsigned refSize = m_data[trailer + 7];
    const uint64_t count = bigEndian(trailer + 8, 8);
    const uint64_t top = bigEndian(trailer + 16, 8);
    const uint64_t tableStart = bigEndian(trailer + 24, 8);
    // Each object takes at least its marker byte and its entry in the table: a count the
    // file cannot hold is refused before anything is allocated for it.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count < 1 ||
        top >= count || tableStart <= headerSize || tableStart > trailer ||
        (trailer - tableStart) / offsetSize < count || tableStart - headerSize < count)
        return false;
    m_offsetSize = offsetSize;
    m_refSize = refSize;
    m_count = count;
    m_top = top;
    m_tableStart = tableStart;
    return true;
}

// Reads a length: the low nibble of the marker, or an integer object after it.
bool BinaryPlistReader::readCount(uint64_t &pos, uint8_t info, uint64_t &count) const
{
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
    if (m_tableStart - pos - 1 < size)
        return false;
    count = bigEndian(pos + 1, size);
    pos += 1 + size;
    return true;
}

// Checks that the object lies wholly inside the object area and is of a kind that a keyed
// archive can hold.
bool BinaryPlistReader::parse(uint64_t index, Object &object, uint64_t *end) const
{
    if (index >= m_count)
        return false;
    const uint64_t offset = offsetOf(index);
    if (offset < headerSize || offset >= m_tableStart)
        return false;
    const uint8_t marker = m_data[offset];
    const uint8_t type = marker >> 4;
    const uint8_t info = marker & 0xF;
    uint64_t pos = offset + 1;
    uint64_t count = 0;
    // What follows the marker and count. The file is at most 4 GiB (check() makes sure), so
    // a count no larger than the room left cannot overflow when multiplied by a width.
    uint64_t payload = 0;
    Kind kind = Kind::Boolean;
    switch (type) {
    case 0x0: // false, true; null and fill never occur in an archive
        if (info != 0x8 && info != 0x9)
            return false;
        break;
    case 0x1: // integer of 1, 2, 4, 8 or 16 bytes
        if (info > 4)
            return false;
        kind = Kind::Integer;
        payload = uint64_t(1) << info;
        break;
    case 0x2: // real of 4 or 8 bytes
        if (info != 2 && info != 3)
            return false;
        kind = Kind::Real;
        payload = uint64_t(1) << info;
        break;
    case 0x3: // date
        if (info != 3)
            return false;
        kind = Kind::Date;
        payload = 8;
        break;
    case 0x8: // UID
        if (info > 7)
            return false;
        kind = Kind::Uid;
        payload = info + 1u;
        break;
    case 0x4: // data
    case 0x5: // ASCII text
    case 0x6: // UTF-16 text
    case 0xA: // array
    case 0xC: // set, read as an array
    case 0xD: // dictionary
        if (!readCount(pos, info, count))
            return false;
        if (count > m_tableStart - pos)
            return false;
        kind = type == 0x4   ? Kind::Data
               : type <= 0x6 ? Kind::Text
               : type == 0xD ? Kind::Dictionary
                             : Kind::Array;
        payload = type == 0x4 || type == 0x5 ? count
                  : type == 0x6              ? 2 * count
                  : type == 0xD              ? 2 * count * m_refSize
                                             : count * m_refSize;
        break;
    default:
        return false;
    }
    if (payload > m_tableStart - pos)
        return false;
    // UIDs are at most 32 bits, as in Foundation; libplist refuses wider values too.
    if (kind == Kind::Uid && bigEndian(pos, info + 1u) > std::numeric_limits<uint32_t>::max())
        return false;
    if (end)
        *end = pos + payload;
    object.pos = static_cast<uint32_t>(pos);
    object.count = static_cast<uint32_t>(count);
    object.kind = kind;
    object.info = info;
    object.utf16 = type == 0x6;
    return true;
}

std::optional<uint64_t> BinaryPlistReader::find(const Object &dictionary,
                                                QLatin1StringView key) const
{
    for (uint64_t i = 0; i < dictionary.count; ++i) {
        if (isText(reference(dictionary, i), key))
            return reference(dictionary, dictionary.count + i);
    }
    return std::nullopt;
}

bool BinaryPlistReader::isText(uint64_t index, QLatin1StringView text) const
{
    Object found;
    return object(index, found) && found.kind == Kind::Text && textEquals(found, text);
}

bool BinaryPlistReader::textEquals(const Object &object, QLatin1StringView text) const
{
    if (object.count != static_cast<uint64_t>(text.size()))
        return false;
    const uchar *p = m_data + object.pos;
    if (!object.utf16)
        return std::memcmp(p, text.data(), object.count) == 0;
    for (uint64_t i = 0; i < object.count; ++i, p += 2) {
        if (p[0] != 0 || p[1] != static_cast<uchar>(text[static_cast<qsizetype>(i)].toLatin1()))
            return false;
    }
    return true;
}

// Foundation never writes a key holding NUL, and libplist-based tools abort on one: such a
// file is refused rather than read differently from them.
bool BinaryPlistReader::usableKey(const Object &object) const
{
    return object.kind == Kind::Text && !holdsNul(object);
}

bool BinaryPlistReader::holdsNul(const Object &text) const
{
    const uchar *p = m_data + text.pos;
    if (!text.utf16)
        return std::memchr(p, 0, text.count) != nullptr;
    for (const uchar *end = p + 2 * uint64_t(text.count); p != end; p += 2) {
        if (p[0] == 0 && p[1] == 0)
            return true;
    }
    return false;
}

qint64 BinaryPlistReader::integer(const Object &object) const
{
    // Foundation writes unsigned values above the signed range as 16 bytes, the upper half
    // zero; negative numbers come as their 64-bit pattern.
    const unsigned width = 1u << object.info;
    const uint64_t value =
        width == 16 ? bigEndian(object.pos + 8, 8) : bigEndian(object.pos, width);
    return static_cast<qint64>(value);
}

double BinaryPlistReader::real(const Object &object) const
{
    if (object.kind == Kind::Real && object.info == 2)
        return std::bit_cast<float>(static_cast<uint32_t>(bigEndian(object.pos, 4)));
    return std::bit_cast<double>(bigEndian(object.pos, 8));
}

QString BinaryPlistReader::text(const Object &object) const
{
    const auto length = static_cast<qsizetype>(object.count);
    const uchar *p = m_data + object.pos;
    // "ASCII" text from other writers may hold UTF-8; taking it as such reads it best.
    if (!object.utf16) {
        const auto *text = reinterpret_cast<const char *>(p);
        if (std::all_of(p, p + length, [](uchar c) { return c < 0x80; }))
            return QString::fromLatin1(text, length); // the same, only quicker
        return QString::fromUtf8(text, length);
    }
    QString result(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(result.data());
    bool surrogates = false;
    for (qsizetype i = 0; i < length; ++i, p += 2) {
        out[i] = static_cast<char16_t>(p[0] << 8 | p[1]);
        surrogates |= QChar::isSurrogate(out[i]);
    }
    if (surrogates) {
        qsizetype n = 0;
        forEachValidUnit(out, static_cast<size_t>(length), [&](char16_t unit) { out[n++] = unit; });
    }
    return result;
}

QByteArray BinaryPlistReader::data(const Object &object) const
{
    return QByteArray(reinterpret_cast<const char *>(m_data + object.pos),
                      static_cast<qsizetype>(object.count));
}

uint64_t BinaryPlistReader::uid(const Object &object) const
{
    return bigEndian(object.pos, object.info + 1u);
}

// ---------------------------------------------------------------------------------------
// Checking the graph

// One bit for each byte before the offset table, set where an object lies. With no byte in two
// objects, the work on all of them together (their texts, their references) is bounded by the
// size of the file, however many numbers a hostile table gives one object.
class BinaryPlistReader::Claims
{
public:
    explicit Claims(uint64_t size)
        : m_bits((size + 63) / 64)
    {}

    // Answers false if any byte of [begin, end) is taken already.
    bool claim(uint64_t begin, uint64_t end)
    {
        for (uint64_t i = begin; i < end;) {
            const uint64_t bit = i % 64;
            const uint64_t n = std::min<uint64_t>(64 - bit, end - i);
            const uint64_t mask = (n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1) << bit;
            uint64_t &word = m_bits[i / 64];
            if (word & mask)
                return false;
            word |= mask;
            i += n;
        }
        return true;
    }

private:
    std::vector<uint64_t> m_bits;
};

// A walk over everything the top object reaches, with an explicit stack, measuring what a
// recursive reader would go through: how deep it nests and how many objects it meets when
// shared ones are met anew through each reference. Hostile nesting, cycles and exponential
// sharing are refused before anything recurses.
class BinaryPlistReader::Walk
{
public:
    Walk(BinaryPlistReader &reader, uint32_t maxNesting)
        : m_reader(reader)
        , m_maxNesting(maxNesting)
        , m_nodeLimit(reader.nodeLimit())
        , m_marks(reader.m_count)
        , m_claims(reader.m_tableStart)
    {}

    Fault run()
    {
        std::vector<Frame> stack;
        if (const Fault f = enter(m_reader.m_top, stack); f != Fault::None)
            return f;
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.next == frame.refCount) {
                Mark &mark = m_marks[frame.index];
                const uint64_t nodes = saturatedAdd(frame.childNodes, 1);
                const uint32_t height = frame.childHeight + 1;
                stack.pop_back();
                if (height > m_maxNesting)
                    return Fault::TooDeep;
                if (nodes > m_nodeLimit)
                    return Fault::TooManyObjects;
                mark.height = static_cast<uint16_t>(height);
                mark.nodes = static_cast<uint32_t>(nodes);
                mark.state = State::Done;
                if (!stack.empty())
                    accumulate(stack.back(), mark);
                continue;
            }
            const uint64_t n = frame.next++;
            const bool isKey = frame.isDictionary && n < frame.refCount / 2;
            const uint64_t child =
                m_reader.bigEndian(frame.refs + n * m_reader.m_refSize, m_reader.m_refSize);
            if (child >= m_reader.m_count)
                return Fault::Damaged;
            // `frame` dangles once enter() pushes; nothing below uses it.
            if (const Fault f = enter(child, stack); f != Fault::None)
                return f;
            const Mark &mark = m_marks[child];
            if (isKey && !mark.usableKey)
                return Fault::Damaged;
            if (mark.state == State::Done)
                accumulate(stack.back(), mark);
        }
        return Fault::None;
    }

private:
    enum class State : uint8_t { Unvisited, OnStack, Done };

    // One for every object in the table, so kept to eight bytes.
    struct Mark
    {
        uint32_t nodes = 0; // what a recursive reader meets from here, shared objects anew
        uint16_t height = 0;
        State state = State::Unvisited;
        bool usableKey = false;
    };

    struct Frame
    {
        uint64_t index = 0;
        uint64_t refs = 0;
        uint64_t refCount = 0; // two per dictionary entry: all keys, then all values
        uint64_t next = 0;
        uint64_t childNodes = 0;
        uint32_t childHeight = 0;
        bool isDictionary = false;
    };

    uint64_t saturatedAdd(uint64_t a, uint64_t b) const
    {
        return std::min(a + b, m_nodeLimit + 1); // both operands stay at most limit + 1
    }
    static_assert(BinaryPlistReader::maxNodeLimit < std::numeric_limits<uint32_t>::max());

    void accumulate(Frame &parent, const Mark &child) const
    {
        parent.childHeight = std::max<uint32_t>(parent.childHeight, child.height);
        parent.childNodes = saturatedAdd(parent.childNodes, child.nodes);
    }

    Fault enter(uint64_t index, std::vector<Frame> &stack)
    {
        Mark &mark = m_marks[index];
        if (mark.state == State::OnStack)
            return Fault::Cycle;
        if (mark.state == State::Done)
            return Fault::None;
        // Each object is parsed here once; the reader answers from this table afterwards.
        Object &object = m_reader.m_parsed[index];
        uint64_t end = 0;
        if (!m_reader.parse(index, object, &end)) {
            object = Object();
            return Fault::Damaged;
        }
        if (!m_claims.claim(m_reader.offsetOf(index), end))
            return Fault::Overlap;
        mark.usableKey = m_reader.usableKey(object);
        const uint64_t refCount = object.kind == Kind::Array        ? object.count
                                  : object.kind == Kind::Dictionary ? 2 * uint64_t(object.count)
                                                                    : 0;
        if (refCount == 0) {
            mark.state = State::Done;
            mark.height = 1;
            mark.nodes = 1;
            return Fault::None;
        }
        if (stack.size() >= m_maxNesting)
            return Fault::TooDeep;
        mark.state = State::OnStack;
        Frame frame;
        frame.index = index;
        frame.refs = object.pos;
        frame.refCount = refCount;
        frame.isDictionary = object.kind == Kind::Dictionary;
        stack.push_back(frame);
        return Fault::None;
    }

    BinaryPlistReader &m_reader;
    uint32_t m_maxNesting;
    uint64_t m_nodeLimit;
    std::vector<Mark> m_marks;
    Claims m_claims;
};

// The quick way for a table whose objects refer only to earlier ones, the top last, as this
// writer lays them out: no cycle is possible, and heights and sizes follow in one pass in
// table order. Answers false on anything amiss anywhere in the table, reachable or not; the
// walk then decides. (Apple's writer puts the top first, but shared objects break any order.)
bool BinaryPlistReader::checkInOrder(uint32_t maxNesting)
{
    if (m_top != m_count - 1)
        return false;
    const uint64_t limit = nodeLimit();
    // One for every object, so kept to eight bytes.
    struct Measure
    {
        uint32_t nodes = 0;
        uint16_t height = 0;
        uint8_t key = 0; // 0 unread, 1 usable as a key, 2 not
    };
    std::vector<Measure> measures(m_count);
    Claims claims(m_tableStart);
    bool ordered = true;
    withWidth(m_refSize, [&](auto refSize) {
        for (uint64_t index = 0; index < m_count; ++index) {
            Object &object = m_parsed[index];
            uint64_t end = 0;
            if (!parse(index, object, &end) || !claims.claim(offsetOf(index), end)) {
                object = Object();
                ordered = false;
                return;
            }
            const uint64_t keyCount = object.kind == Kind::Dictionary ? object.count : 0;
            const uint64_t refCount = object.kind == Kind::Array ? object.count : 2 * keyCount;
            const uchar *refs = m_data + object.pos;
            uint32_t height = 0;
            uint64_t size = 1;
            for (uint64_t n = 0; n < refCount; ++n, refs += refSize) {
                const uint64_t child = readBigEndian(refs, refSize);
                if (child >= index) {
                    ordered = false;
                    return;
                }
                Measure &measure = measures[child];
                if (n < keyCount) {
                    if (measure.key == 0)
                        measure.key = usableKey(m_parsed[child]) ? 1 : 2;
                    if (measure.key == 2) {
                        ordered = false;
                        return;
                    }
                }
                height = std::max<uint32_t>(height, measure.height);
                size = std::min(size + measure.nodes, limit + 1);
            }
            if (height + 1 > maxNesting || size > limit) {
                ordered = false;
                return;
            }
            measures[index].height = static_cast<uint16_t>(height + 1);
            measures[index].nodes = static_cast<uint32_t>(size);
        }
    });
    return ordered;
}

BinaryPlistReader::Fault BinaryPlistReader::check(uint32_t maxNesting)
{
    if (m_size > std::numeric_limits<uint32_t>::max())
        return Fault::TooLarge;
    if (!readTrailer())
        return Fault::Damaged;
    // Heights are kept in 16 bits.
    maxNesting = std::min<uint32_t>(maxNesting, std::numeric_limits<uint16_t>::max() - 1);
    m_parsed.assign(m_count, Object());
    if (checkInOrder(maxNesting))
        return Fault::None;
    const Fault fault = Walk(*this, maxNesting).run();
    if (fault != Fault::None) {
        m_count = 0; // nothing is readable
        m_parsed.clear();
    }
    return fault;
}
