// The frame loop's rules for the voice status of the microphone page: the
// note and state keys of each situation, the input level meter, the
// silence timer and the shortened recognised text.
//
// Pure functions; main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hv {

struct VoiceStatusKeys {
  std::string_view note;
  std::string_view state;
  bool operator==(const VoiceStatusKeys&) const = default;
};

// Recogniser states and failure reasons as the recogniser reports them.
inline constexpr int kRecognizerReady = 2;
inline constexpr int kRecognizerFailed = 3;

struct VoiceSituation {
  bool inputOn = false;
  bool openPending = false;  // the microphone's open has not finished
  bool micFailed = false;    // the device could not be opened
  int recognizerState = 0;   // 2 ready, 3 failed, else loading
  int failureReason = 0;     // 1 files missing, 3 processor, 4 model, else engine
  double silentSeconds = 0.0;
  bool heardText = false;    // the published recognised text is not empty
};
VoiceStatusKeys VoiceStatusFor(const VoiceSituation& s);

inline constexpr float kSilentLevelDb = -80.0f;
inline constexpr std::size_t kVoiceLevelWindow = 160;  // 10 ms at 16 kHz
// The loudest 10 ms window (kVoiceLevelWindow samples) in dBFS: 10 log10(max(1, mean
// square) 2^-30); -80 when there is no whole window.
float VoicePeakDb(std::span<const std::int16_t> samples);
// The published level: the peak, or the previous level falling by 60 dB per
// second, never below -80.
float NextVoiceLevelDb(float previousDb, float peakDb, double seconds);
// The silence timer: grows while no samples came or the peak stayed at or
// below -75 dB, else 0.
double NextSilenceSeconds(double timer, bool samples, float peakDb, double seconds);
// The recognised text as the page shows it: from 33 bytes on, at most 30
// bytes that do not cut a UTF-8 character, then "...".
std::string ShortHeardText(std::string_view text);

}  // namespace hv
