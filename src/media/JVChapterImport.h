// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/JVChapterTextFormats.h"

#include <QString>

#include <optional>

// Chapters from any file Jelvane reads them from: the text formats of other tools, or an MP3
// or MP4 file. The format is recognised from the content.
namespace JVChapterImport {

// The file's chapters in time order, or a message saying why there are none: not a format
// Jelvane reads, damaged (and where), or without chapters.
std::optional<JVChapterTextFormats::Result> importFile(const QString &path, QString *errorMessage);

} // namespace JVChapterImport
