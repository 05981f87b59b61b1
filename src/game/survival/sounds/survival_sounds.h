// The survival mode's own sounds as media: WAVE files that the player puts in
// the folder survival/sounds below the working folder (not the program's
// folder), float samples made into a media, and takes of a media played at a
// gain and a rate.
//
// A sound named N is the file N + ".wav" in the sound folder; N may hold a
// forward slash and then names a file in a sub-folder ("voice/Hello").
// Numbered variants are N + "_" + k + ".wav" for k = 1, 2, 3, ... without
// leading zeros. The file format is in sound_wave.h.
//
// Every media made here is immutable and shares its samples with all of its
// readers; each reader is used by one thread at a time (the mixing thread),
// so readers of one media may run on several threads at once. Loading runs
// on the thread that loads the night's media and takes no locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/media/media.h"

namespace hv::game::survival_sounds {

using MediaPtr = std::shared_ptr<const hv::audio::Media>;

// The current working folder joined with "survival" and "sounds".
std::filesystem::path SoundFolder();

// The file sounds/<name>.wav as a media, or null. A missing or unreadable
// file gives null without a message (the caller's fallback takes over); a
// refused file logs its warning (sound_wave.h); a loaded one logs "survival:
// sound <name> recorded (<seconds, 2 decimals> s, <n> channel[s])".
MediaPtr LoadSound(std::string_view name);

// The numbered variants <name>_1, <name>_2, ... up to the first number whose
// file does not exist (a present but refused file is skipped and the search
// goes on); when none loaded, the plain file <name> when it loads; may be
// empty.
std::vector<MediaPtr> LoadVariants(std::string_view name);

// Every regular file with the extension ".wav" (in that case) in
// sounds/<folder>, loaded as <folder>/<stem> and keyed by its stem. A missing
// or unreadable folder, and an entry whose status cannot be read, are passed
// over.
std::map<std::string, MediaPtr> LoadFolder(std::string_view folder);

// A 48 kHz media of interleaved `samples` with `channels` channels (frame
// count samples / channels, the default channel mask), whose readers all
// share the one sample vector; null for 0 channels.
MediaPtr Make(std::vector<float> samples, std::uint32_t channels);

// A media with, when decoded, all of its frames in memory.
struct Take {
  MediaPtr media;                                     // may be null
  std::shared_ptr<const std::vector<float>> samples;  // interleaved; null when not decoded
  std::uint32_t channels = 1;                         // the media's, at least 1
};

// A take of `media`. With `decode`, and only for a media of exactly 48000 Hz,
// its frames are read in reads of at most 4096 frames until its frame count,
// the end of its reader or a reader that cannot be opened; the samples hold
// what was read.
Take MakeTake(MediaPtr media, bool decode);

// The take played at `gain` (a factor) and `rate` (clamped to 0.25 .. 4):
// - decoded: a 48 kHz media of floor((F - 1) / rate) frames (F the take's
//   frames) read by linear interpolation between the samples;
// - not decoded, with a gain other than exactly 1 (NaN included): a media of
//   the take's own rate and length whose reader scales the take's reader;
//   the rate is ignored;
// - not decoded, gain 1: the take's own media;
// - no media: null.
MediaPtr Varied(const Take& take, float gain, float rate);

}  // namespace hv::game::survival_sounds
