// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/JVChapterManager.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rules that YouTube, Spotify and Apple Podcasts apply to chapter timestamps in an
// episode's or video's description: a list that breaks one is shown without chapters. The
// export dialog and the command line both ask here.
namespace JVPlatformChecks {

enum class Platform { YouTube, Spotify, ApplePodcasts };

// In the order a check of all of them lists them.
QList<Platform> allPlatforms();
// "YouTube", "Spotify", "Apple Podcasts".
QString platformName(Platform platform);
// "youtube", "spotify", "apple": the words after "check --platform".
QString commandLineWord(Platform platform);
std::optional<Platform> platformForWord(const QString &word);

// Every rule of the platform that the enabled chapters (given in time order, as allChapters
// gives them) break, one line each naming the chapter, as "YouTube: chapter 2 "News" at
// 00:12 lasts 5 s; ...". The recording's duration in seconds bounds the last chapter; 0 when
// unknown. Empty when the list passes.
QStringList
problems(Platform platform, const JVChapterManager::ChapterList &chapters, double duration);

} // namespace JVPlatformChecks
