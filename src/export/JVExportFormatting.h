// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/JVChapterManager.h"
#include "model/JVTimeText.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>

// Number and text pieces shared by several formats. Every conversion saturates, so a
// nonsensical time stamp (huge, infinite, NaN) gives a nonsensical number, never undefined
// behaviour.
namespace JVExportFormatting {

inline JVChapterManager::ChapterList enabledChapters(const JVChapterManager::ChapterList &chapters)
{
    JVChapterManager::ChapterList enabled;
    for (const auto &chapter : chapters) {
        if (chapter->enabled())
            enabled.append(chapter);
    }
    return enabled;
}

// |seconds| in whole milliseconds, truncated.
inline std::uint64_t absoluteWholeMilliseconds(double seconds)
{
    return JVTimeText::truncatedUnsigned(std::fabs(seconds) * 1000.0);
}

// A value already made whole (trunc, floor), held at the 32-bit limits.
inline std::int32_t saturatedInt32(double whole)
{
    if (std::isnan(whole))
        return 0;
    if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(whole);
}

inline std::int64_t saturatedInt64(double whole)
{
    if (std::isnan(whole))
        return 0;
    if (whole < -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    if (whole >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(whole);
}

// What the hardware does for a double beyond float's range, without relying on it.
inline float toFloat(double value)
{
    if (value > static_cast<double>(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (value < -static_cast<double>(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// "%02ld": at least two digits, more in full.
inline QString twoDigits(std::uint64_t value)
{
    return JVTimeText::padded(value, 2);
}

} // namespace JVExportFormatting
