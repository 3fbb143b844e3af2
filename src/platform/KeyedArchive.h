#pragma once

#include "platform/PlistValue.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The keyed-archive codec (NSKeyedArchiver's object graph in a "bplist00" binary property
// list). Writes only standard kinds: dictionaries, arrays, strings, numbers, booleans, dates.
class KeyedArchive
{
public:
    // Encodes each entry of topLevel under its key in "$top" (a document uses "root").
    static QByteArray archivedData(const PlistValue::Dictionary &topLevel);

    // Decodes the whole "$top" dictionary. On any fault answers nothing and sets errorMessage;
    // never crashes or hangs on bad bytes.
    static std::optional<PlistValue::Dictionary> unarchiveTopLevel(const QByteArray &bytes,
                                                                   QString *errorMessage);
};
