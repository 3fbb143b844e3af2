// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

// Apple's binary property list ("bplist00"): objects stored once each and referring to one
// another by number, then a table of where each starts and a trailer that says how wide the
// numbers are. Only the kinds a keyed archive uses are written.

// Collects objects, then lays them out at once: the widths of references and offsets depend
// on how many objects there are and how large the file becomes.
class BinaryPlistWriter
{
public:
    using Ref = uint64_t;

    // Equal scalars share one object, as Foundation's writer does, which keeps files small.
    Ref boolean(bool value);
    Ref integer(qint64 value);
    Ref real(double value);
    Ref string(const QString &text);
    Ref data(const QByteArray &bytes);
    // value is an object number of the archive being written, so it stays small.
    Ref uid(uint64_t value);

    // Containers are never shared: each call is a new object.
    Ref array(std::span<const Ref> members);
    Ref dictionary(std::span<const Ref> keys, std::span<const Ref> values);

    // Room for about this many objects and references, so that a large archive is not
    // copied as it grows; room never used costs no memory the system has to provide.
    void reserve(size_t objects, size_t references);

    QByteArray bytes(Ref top) const;

private:
    static constexpr Ref noRef = ~Ref(0);
    // Marks an entry of m_where as a container's number rather than a scalar's position.
    static constexpr uint64_t containerBit = uint64_t(1) << 63;

    struct Container
    {
        uint64_t begin = 0; // in m_refs
        uint64_t count = 0; // references: a dictionary's keys, then its values
        uint8_t type = 0;   // the marker's high nibble
    };

    // A growing array of plain values kept with realloc: a large block can then grow where
    // it is, or be moved by the system, without being copied and its pages touched anew;
    // for the megabytes of a long document that is much of the time. Values are appended
    // straight into room at the end, which is not cleared first.
    template<typename T>
    class PodArray
    {
    public:
        PodArray() = default;
        PodArray(const PodArray &) = delete;
        PodArray &operator=(const PodArray &) = delete;
        ~PodArray() { std::free(m_data); }

        size_t size() const { return m_size; }
        const T *data() const { return m_data; }
        const T *begin() const { return m_data; }
        const T *end() const { return m_data + m_size; }
        T &operator[](size_t i) { return m_data[i]; }
        const T &operator[](size_t i) const { return m_data[i]; }
        // Room for n more values; those written become contents with commit().
        T *room(size_t n)
        {
            if (m_capacity - m_size < n)
                grow(n);
            return m_data + m_size;
        }
        void commit(const T *end) { m_size = static_cast<size_t>(end - m_data); }
        void truncate(size_t size) { m_size = size; }
        void reserve(size_t n)
        {
            if (n > m_size)
                room(n - m_size);
        }
        void push_back(T value)
        {
            *room(1) = value;
            ++m_size;
        }
        void append(std::span<const T> values)
        {
            if (values.empty())
                return;
            std::memcpy(room(values.size()), values.data(), values.size_bytes());
            m_size += values.size();
        }

    private:
        void grow(size_t n);
        T *m_data = nullptr;
        size_t m_size = 0;
        size_t m_capacity = 0;
    };

    // Half a cache line holds four, which keeps probing quick. Objects past 2^32 - 1 are not
    // shared, which no document comes near.
    struct Slot
    {
        static constexpr uint32_t empty = ~uint32_t(0);
        uint32_t ref = empty;
        uint32_t hash = 0; // kept, so that growing the table need not read the scalars again
    };

    Ref addScalar(size_t begin);
    Ref intern(size_t begin);
    void growTable();

    // Scalars are final once encoded, so they are kept as the file will hold them, one after
    // another; containers wait for the width of references, known only at the end.
    PodArray<char> m_scalars;
    PodArray<uint64_t> m_where; // by object: its position in m_scalars, or a container
    std::vector<Container> m_containers;
    PodArray<Ref> m_refs;
    // Every scalar by its encoded bytes, open addressing: equal bytes are an equal value, so
    // -0.0 stays apart from 0.0 and 1 from true.
    std::vector<Slot> m_table;
    size_t m_tableUsed = 0;
    std::vector<Ref> m_uids; // by value; noRef until written
};

// Reads objects where they lie in the bytes, which must outlive the reader. An object it hands
// out lies wholly within the bytes, so the accessors taking one need no checks of their own.
// check() also refuses graphs too deep, cyclic or too large when expanded, so that a
// recursive walk over the objects is safe once it has passed.
class BinaryPlistReader
{
public:
    enum class Fault : uint8_t { None, TooLarge, Damaged, TooDeep, TooManyObjects, Cycle, Overlap };
    enum class Kind : uint8_t { Boolean, Integer, Real, Date, Data, Text, Uid, Array, Dictionary };

    // Small, since check() keeps one for every object: files are at most 4 GiB.
    struct Object
    {
        uint32_t pos = 0;   // where the value, text, bytes or references start; never 0
        uint32_t count = 0; // characters, bytes, members or dictionary entries
        Kind kind = Kind::Boolean;
        uint8_t info = 0;   // low nibble of the marker: the width of numbers, true or false
        bool utf16 = false; // text in UTF-16 big-endian rather than one byte a character
    };

    explicit BinaryPlistReader(QByteArrayView bytes);

    // Reads the trailer and walks everything the top object reaches. Nothing is readable
    // before it answers None. Files larger than 4 GiB are refused as TooLarge, objects that
    // share bytes (two numbers for one object, or one starting inside another) as Overlap:
    // no writer makes them, and they would let a small file claim work without end.
    Fault check(uint32_t maxNesting);
    uint64_t top() const { return m_top; }
    uint64_t objectCount() const { return m_count; }

    // Answers false for an object number out of range or an object that does not fit.
    bool object(uint64_t index, Object &object) const
    {
        if (index < m_parsed.size() && m_parsed[index].pos != 0) {
            object = m_parsed[index];
            return true;
        }
        return parse(index, object);
    }
    // The nth reference of an array, or of a dictionary: its keys, then its values.
    uint64_t reference(const Object &container, uint64_t n) const
    {
        Q_ASSERT(n < (container.kind == Kind::Dictionary ? 2 * uint64_t(container.count)
                                                         : container.count));
        return bigEndian(container.pos + n * m_refSize, m_refSize);
    }
    // The value of the first entry whose key is this text.
    std::optional<uint64_t> find(const Object &dictionary, QLatin1StringView key) const;
    bool isText(uint64_t index, QLatin1StringView text) const;

    bool boolean(const Object &object) const { return object.info == 0x9; }
    qint64 integer(const Object &object) const;
    double real(const Object &object) const; // a Real or a Date
    QString text(const Object &object) const;
    QByteArray data(const Object &object) const;
    uint64_t uid(const Object &object) const;

private:
    class Walk;
    class Claims;

    bool readTrailer();
    // end, when given, is where the object's last byte lies, plus one.
    bool parse(uint64_t index, Object &object, uint64_t *end = nullptr) const;
    uint64_t offsetOf(uint64_t index) const
    {
        return bigEndian(m_tableStart + index * m_offsetSize, m_offsetSize);
    }
    bool readCount(uint64_t &pos, uint8_t info, uint64_t &count) const;
    bool checkInOrder(uint32_t maxNesting);
    bool textEquals(const Object &object, QLatin1StringView text) const;
    bool usableKey(const Object &object) const;
    bool holdsNul(const Object &text) const;
    // What a recursive reader may meet, shared objects counted anew through each reference.
    // A plain writer stores each reference once, so this is no more than the file allows.
    // Held below 2^32, so that the counts kept for every object take 32 bits.
    static constexpr uint64_t maxNodeLimit = 0xFFFFFFF0;
    uint64_t nodeLimit() const { return std::min(2 * m_size + 65536, maxNodeLimit); }
    // Inline, since references and offsets are read for every object.
    [[gnu::always_inline]] uint64_t bigEndian(uint64_t pos, unsigned size) const
    {
        const uchar *p = m_data + pos;
        switch (size) {
        case 1:
            return p[0];
        case 2:
            return qFromBigEndian<quint16>(p);
        case 3:
            return uint64_t(p[0]) << 16 | uint64_t(p[1]) << 8 | p[2];
        case 4:
            return qFromBigEndian<quint32>(p);
        case 8:
            return qFromBigEndian<quint64>(p);
        default:
            return bigEndianSlowly(p, size);
        }
    }
    static uint64_t bigEndianSlowly(const uchar *p, unsigned size);

    const uchar *m_data;
    uint64_t m_size;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    uint64_t m_count = 0; // zero until the trailer has been read
    uint64_t m_top = 0;
    uint64_t m_tableStart = 0;
    std::vector<Object> m_parsed; // by object number, filled by check(); pos 0 where unread
};
