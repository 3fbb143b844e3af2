// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/PlistDate.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

// One property-list value: what a keyed archive holds and what a chapter dictionary is made of.
// Arrays and dictionaries are shared immutable trees, so copies are cheap.
class PlistValue
{
public:
    enum class Type { Null, Boolean, Integer, Real, String, Date, Data, Array, Dictionary };
    using Array = QList<PlistValue>;
    using Dictionary = QMap<QString, PlistValue>;

    PlistValue() = default;
    static PlistValue boolean(bool value);
    static PlistValue integer(qint64 value);
    static PlistValue real(double value);
    static PlistValue string(const QString &value);
    static PlistValue date(PlistDate value);
    static PlistValue data(const QByteArray &value);
    static PlistValue array(Array value);
    static PlistValue dictionary(Dictionary value);

    Type type() const;
    bool isNull() const { return type() == Type::Null; }

    // Typed reads answer nothing for a value of another kind; numbers read as reals and
    // booleans as they would from a number object, since archives mix the three freely.
    std::optional<bool> toBoolean() const;
    std::optional<qint64> toInteger() const;
    std::optional<double> toReal() const;
    std::optional<QString> toString() const;
    std::optional<PlistDate> toDate() const;
    std::optional<QByteArray> toData() const;
    const Array *toArray() const;
    const Dictionary *toDictionary() const;

    bool operator==(const PlistValue &other) const;

private:
    using Storage = std::variant<std::monostate,
                                 bool,
                                 qint64,
                                 double,
                                 QString,
                                 PlistDate,
                                 QByteArray,
                                 std::shared_ptr<const Array>,
                                 std::shared_ptr<const Dictionary>>;
    explicit PlistValue(Storage storage);
    Storage m_storage;
};
