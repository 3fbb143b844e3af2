#pragma once

#include "platform/PlistValue.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The keyed-archive codec (NSKeyedArchiver's object graph in a "bplist00" binary property
// list). Writes only standard kinds: dictionaries, arrays, strings, numbers, booleans, dates.
class KeyedArchive
{
public:
    // Encodes each entry of topLevel under its key in "$top" (a document uses "root").
    static QByteArray archivedData(const PlistValue::Dictionary &topLevel);

    // About 125,000 chapters (a chapter dictionary is some sixteen values): far beyond any
    // show, and still within about 100 MB once a reader has made chapters of them.
    static constexpr uint64_t defaultValueLimit = 2'000'000;

    // Decodes the whole "$top" dictionary. On any fault answers nothing and sets errorMessage;
    // never crashes or hangs on bad bytes. An archive holding more than maxValues values is
    // refused, every value counted, keys too, and shared ones each time they are referred to:
    // a few bytes of references to one chapter must not open as a million chapters.
    static std::optional<PlistValue::Dictionary> unarchiveTopLevel(
        const QByteArray &bytes, QString *errorMessage, uint64_t maxValues = defaultValueLimit);
};
