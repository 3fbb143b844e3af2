// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The one escaping of every XML format we write, for attribute values between double quotes.
namespace JVXmlEscaping {

enum class Apostrophe { AsEntity, AsIs };

// The five entities XML predefines (the apostrophe's optional); tabs and non-ASCII pass.
// What XML 1.0 cannot hold at all (controls, U+FFFE, U+FFFF, unpaired surrogates) becomes a
// blank, and so does a line break (CR LF counting as one): a reader would turn it into a blank
// anyway, and a running order with Windows line ends leaves a CR on every title.
QString xmlEncodeString(const QString &text, Apostrophe apostrophe = Apostrophe::AsEntity);

} // namespace JVXmlEscaping
