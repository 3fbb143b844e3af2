#pragma once

#include <QString>

namespace JVXmlEscaping {
// The five entities XML predefines; everything else (line feeds, tabs, non-ASCII) passes.
QString xmlEncodeString(const QString &text);
} // namespace JVXmlEscaping
