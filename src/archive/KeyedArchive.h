// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/PlistValue.h"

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

    // What a file may make the reader build, so that a few bytes of references to one
    // chapter cannot open as a million chapters.
    struct Limits
    {
        // Every value counts, keys too, and a shared one again each time it is referred to.
        // A chapter dictionary is some sixteen.
        uint64_t values;
        // Entries of one array or dictionary: a document's chapter list is the longest.
        uint64_t entries;
    };
    // Far beyond any show for a file of ordinary size, within about 100 MB once a reader has
    // made chapters of it.
    static constexpr Limits defaultLimits{2'000'000, 100'000};
    // What a file of this size may hold: the default, or more for a larger file, as each
    // chapter written takes a hundred bytes and more, so that every document this program
    // writes reads back, however long, and memory stays in proportion to the file.
    static Limits limitsForFileOf(qsizetype bytes);

    // Decodes the whole "$top" dictionary. On any fault, and beyond the limits (by default
    // those of the file's size), answers nothing and sets errorMessage; never crashes or hangs
    // on bad bytes.
    static std::optional<PlistValue::Dictionary>
    unarchiveTopLevel(const QByteArray &bytes,
                      QString *errorMessage,
                      std::optional<Limits> limits = std::nullopt);
};
