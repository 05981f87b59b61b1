// The date's music: an original tune made here note by note (electric
// piano, bass, bells, a soft kit) and encoded as Ogg Vorbis.
//
// Form, at 48 kHz stereo: a short pickup, then bars of 2.2096 s (four beats
// at about 108.6 per minute) over an eight-bar progression: 7 bars of intro,
// 8 of groove, the loop of 24 bars (melody, a second melody, the groove
// again) from 33.553 s to 86.583 s, then an outro bar and a ringing final
// chord, some 93 s in all. The loop's last bars are the groove bars before
// the loop note for note, so the player's crossfade from the loop's end into
// the music just before its start mixes the same sound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hv::tools {

inline constexpr int kMusicRate = 48000;
inline constexpr double kLoopStart = 33.553;
inline constexpr double kLoopEnd = 86.583;

// The whole tune, interleaved stereo floats in -1..1.
std::vector<float> RenderDateMusic();

// Encodes interleaved stereo floats as Ogg Vorbis (fixed stream serial, so
// the same samples give the same file). False with the reason in `error`.
bool EncodeOggVorbis(const std::vector<float>& stereo, int rate, std::vector<std::uint8_t>& out, std::string& error);

bool WriteDateMusic(const std::filesystem::path& path, std::string& error);

}  // namespace hv::tools
