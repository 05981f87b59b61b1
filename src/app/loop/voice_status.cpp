/*
 * Turns the state of voice input into what a page shows: a pair of status keys, a level in dB and
 * a shortened text. VoicePeakDb measures the samples, and its peak feeds both the level and the
 * silence timer, which in turn can change the status. The caller holds the previous level and
 * timer and passes them back in.
 */
#include "app/loop/voice_status.h"

#include <algorithm>
#include <cmath>

namespace hv {

VoiceStatusKeys VoiceStatusFor(const VoiceSituation& s) {
  // The first match wins, so a microphone problem hides whatever the recogniser reports.
  if (!s.inputOn) return {"pc_mic_disabled", "pc_off"};
  if (s.openPending) return {"pc_mic_waiting", "pc_mic_st_loading"};
  if (s.micFailed) return {"pc_mic_unavailable", "pc_mic_st_nomic"};
  if (s.recognizerState == kRecognizerReady) {
    if (s.silentSeconds >= 3.0 && !s.heardText) return {"pc_mic_err_silent", "pc_mic_st_silent"};
    return {"pc_mic_say_jack", "pc_mic_no_word"};
  }
  if (s.recognizerState == kRecognizerFailed) {
    switch (s.failureReason) {
      case 1: return {"pc_mic_err_files", "pc_mic_st_files"};
      case 3: return {"pc_mic_err_cpu", "pc_mic_st_cpu"};
      case 4: return {"pc_mic_err_model", "pc_mic_st_model"};
      default: return {"pc_mic_err_runtime", "pc_mic_st_runtime"};
    }
  }
  return {"pc_mic_waiting", "pc_mic_st_loading"};
}

float VoicePeakDb(std::span<const std::int16_t> samples) {
  constexpr std::size_t kWindow = kVoiceLevelWindow;
  float peak = kSilentLevelDb;
  // Whole windows only: leftover samples are ignored, and input shorter than one window gives
  // kSilentLevelDb.
  for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
    double sum = 0.0;
    for (std::size_t i = at; i < at + kWindow; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    const double mean = sum / kWindow;
    // The factor 2^-30 is 1/32768 squared, so full scale is 0 dB and a steady 16384 gives about
    // -6. The floor of 1 keeps log10 away from zero on digital silence.
    const float db = static_cast<float>(10.0 * std::log10(std::max(1.0, mean) * std::ldexp(1.0, -30)));
    peak = std::max(peak, db);
  }
  return peak;
}

float NextVoiceLevelDb(float previousDb, float peakDb, double seconds) {
  // Rises at once but falls by 60 dB a second: from -20, a quiet frame of 0.1 s shows -26.
  return std::max({kSilentLevelDb, peakDb, static_cast<float>(previousDb - 60.0 * seconds)});
}

double NextSilenceSeconds(double timer, bool samples, float peakDb, double seconds) {
  // A frame without samples counts as silence; one louder peak starts the timer again from zero.
  return !samples || peakDb <= -75.0f ? timer + seconds : 0.0;
}

std::string ShortHeardText(std::string_view text) {
  if (text.size() < 33) return std::string(text);
  // Leaves room for the dots, so the result is at most 33 bytes. If a two-byte character spans
  // bytes 29 and 30, the cut moves back to 29 and drops it whole.
  std::size_t keep = 30;
  // Byte `keep` starts the next character unless it is a continuation byte.
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return std::string(text.substr(0, keep)) + "...";
}

}  // namespace hv
