// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/JVAudioFormatsModule.h"

#include "media/JVAudioChapterFormats.h"

namespace {

// Gives the program, through one exported function, a constant table of the chapter functions,
// which lives as long as the module stays loaded.
constexpr JVAudioFormatsApi kApi = {
    kJVAudioFormatsAbiVersion,
    static_cast<int>(sizeof(JVChapterMark)),
    &JVAudioChapterFormats::writeId3Chapters,
    &JVAudioChapterFormats::readId3Chapters,
    &JVAudioChapterFormats::remuxMpeg4WithChapters,
    &JVAudioChapterFormats::readMpeg4Chapters,
};

} // namespace

// Returns null for another version, so the caller never sees a foreign layout.
const JVAudioFormatsApi *jelvane_audio_formats(int abiVersion)
{
    return abiVersion == kJVAudioFormatsAbiVersion ? &kApi : nullptr;
}
