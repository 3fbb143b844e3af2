// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/PlistValue.h"

// Holds one of nine kinds of value in a variant and answers typed reads by asking which
// alternative is present. The factories name the alternative outright, so a value cannot slide
// into a neighbouring kind, and they put arrays and dictionaries behind shared pointers to const.
// The type is the variant's index, so Type and Storage must list the kinds in the same order.
PlistValue::PlistValue(Storage storage)
    : m_storage(std::move(storage))
{}

PlistValue PlistValue::boolean(bool value)
{
    return PlistValue(Storage(std::in_place_type<bool>, value));
}

PlistValue PlistValue::integer(qint64 value)
{
    return PlistValue(Storage(std::in_place_type<qint64>, value));
}

PlistValue PlistValue::real(double value)
{
    return PlistValue(Storage(std::in_place_type<double>, value));
}

PlistValue PlistValue::string(const QString &value)
{
    return PlistValue(Storage(std::in_place_type<QString>, value));
}

PlistValue PlistValue::date(PlistDate value)
{
    return PlistValue(Storage(std::in_place_type<PlistDate>, value));
}

PlistValue PlistValue::data(const QByteArray &value)
{
    return PlistValue(Storage(std::in_place_type<QByteArray>, value));
}

PlistValue PlistValue::array(Array value)
{
    return PlistValue(Storage(std::make_shared<const Array>(std::move(value))));
}

PlistValue PlistValue::dictionary(Dictionary value)
{
    return PlistValue(Storage(std::make_shared<const Dictionary>(std::move(value))));
}

PlistValue::Type PlistValue::type() const
{
    // A real sits at index 3, and Type::Real is 3. A kind added to one list alone would shift the
    // answers after it.
    return static_cast<Type>(m_storage.index());
}

std::optional<bool> PlistValue::toBoolean() const
{
    if (const auto *b = std::get_if<bool>(&m_storage))
        return *b;
    if (const auto *i = std::get_if<qint64>(&m_storage))
        return *i != 0;
    if (const auto *r = std::get_if<double>(&m_storage))
        return *r != 0.0;
    return std::nullopt;
}

std::optional<qint64> PlistValue::toInteger() const
{
    if (const auto *i = std::get_if<qint64>(&m_storage))
        return *i;
    if (const auto *b = std::get_if<bool>(&m_storage))
        return *b ? 1 : 0;
    // A real is refused, even 3.0.
    return std::nullopt;
}

std::optional<double> PlistValue::toReal() const
{
    if (const auto *r = std::get_if<double>(&m_storage))
        return *r;
    // Integers beyond 2^53 may be rounded here.
    if (const auto *i = std::get_if<qint64>(&m_storage))
        return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<QString> PlistValue::toString() const
{
    if (const auto *s = std::get_if<QString>(&m_storage))
        return *s;
    return std::nullopt;
}

std::optional<PlistDate> PlistValue::toDate() const
{
    if (const auto *d = std::get_if<PlistDate>(&m_storage))
        return *d;
    return std::nullopt;
}

std::optional<QByteArray> PlistValue::toData() const
{
    if (const auto *d = std::get_if<QByteArray>(&m_storage))
        return *d;
    return std::nullopt;
}

const PlistValue::Array *PlistValue::toArray() const
{
    // The pointer is borrowed: it lasts only while some PlistValue still shares the tree.
    if (const auto *a = std::get_if<std::shared_ptr<const Array>>(&m_storage))
        return a->get();
    return nullptr;
}

const PlistValue::Dictionary *PlistValue::toDictionary() const
{
    if (const auto *d = std::get_if<std::shared_ptr<const Dictionary>>(&m_storage))
        return d->get();
    return nullptr;
}

bool PlistValue::operator==(const PlistValue &other) const
{
    // No conversion as in the typed reads: integer 1 differs from real 1.0. The check also
    // guarantees that other holds the container dereferenced below.
    if (type() != other.type())
        return false;
    // The variant would compare the shared pointers, so equal trees built separately would differ.
    if (const Array *a = toArray())
        return *a == *other.toArray();
    if (const Dictionary *d = toDictionary())
        return *d == *other.toDictionary();
    return m_storage == other.m_storage;
}
