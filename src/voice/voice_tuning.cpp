#include "voice/voice_tuning.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/log.h"
#include "platform/env.h"

namespace hv {

namespace {

// One key of HV_VOICE_TUNE and the field it sets; exactly one member pointer
// is not null.
struct TuneKey {
  std::string_view key;
  float VoiceTuning::* real = nullptr;
  std::int32_t VoiceTuning::* integer = nullptr;
  bool VoiceTuning::* flag = nullptr;
};

constexpr TuneKey Real(std::string_view key, float VoiceTuning::* field) { return {key, field, nullptr, nullptr}; }
constexpr TuneKey Integer(std::string_view key, std::int32_t VoiceTuning::* field) {
  return {key, nullptr, field, nullptr};
}
constexpr TuneKey Flag(std::string_view key, bool VoiceTuning::* field) { return {key, nullptr, nullptr, field}; }

// The prompt and the second-opinion model are strings with variables of
// their own, so they have no key here.
constexpr TuneKey kTuneKeys[] = {
    Real("startp", &VoiceTuning::startp),
    Real("endp", &VoiceTuning::endp),
    Real("start", &VoiceTuning::start),
    Real("end", &VoiceTuning::end),
    Real("preroll", &VoiceTuning::preroll),
    Real("minspeech", &VoiceTuning::minspeech),
    Real("maxsegment", &VoiceTuning::maxsegment),
    Real("floor", &VoiceTuning::floor),
    Real("maxgain", &VoiceTuning::maxgain),
    Integer("maxwords", &VoiceTuning::maxwords),
    Real("jackp", &VoiceTuning::jackp),
    Integer("threads", &VoiceTuning::threads),
    Integer("prio", &VoiceTuning::prio),
    Flag("bridge", &VoiceTuning::bridge),
    Integer("beam", &VoiceTuning::beam),
    Flag("nst", &VoiceTuning::nst),
    Integer("rescue", &VoiceTuning::rescue),
    Real("rescuejackp", &VoiceTuning::rescuejackp),
    Real("rescuep", &VoiceTuning::rescuep),
    Integer("rescuewords", &VoiceTuning::rescuewords),
    Real("rescuesec", &VoiceTuning::rescuesec),
};

const TuneKey* FindTuneKey(std::string_view key) {
  for (const TuneKey& entry : kTuneKeys) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// Seconds as a count of samples, in single precision as the fields are:
// a value just below a whole count in double (0.35f x 16000 is
// 5599.9999...) is that count in float, as written.
float SecondsToSamples(float seconds) { return seconds * static_cast<float>(kVoiceSampleRate); }
float SecondsToChunks(float seconds) { return SecondsToSamples(seconds) / static_cast<float>(kVoiceChunkSamples); }

}  // namespace

std::int32_t TuningInt(float value, TuningRounding rounding) {
  if (std::isnan(value)) return 0;
  double rounded = value;  // exact: every float is a double
  switch (rounding) {
    case TuningRounding::HalfAwayFromZero: rounded = std::round(rounded); break;
    case TuningRounding::Floor: rounded = std::floor(rounded); break;
    case TuningRounding::TowardZero: rounded = std::trunc(rounded); break;
  }
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  if (rounded >= kMax) return std::numeric_limits<std::int32_t>::max();
  if (rounded <= kMin) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

std::int32_t StartChunks(const VoiceTuning& tuning) {
  return std::max(1, TuningInt(SecondsToChunks(tuning.start), TuningRounding::HalfAwayFromZero));
}

std::int32_t EndChunks(const VoiceTuning& tuning) {
  return std::max(1, TuningInt(SecondsToChunks(tuning.end), TuningRounding::HalfAwayFromZero));
}

std::int32_t MinSpeechChunks(const VoiceTuning& tuning) {
  return std::max(1, TuningInt(SecondsToChunks(tuning.minspeech), TuningRounding::Floor));
}

std::int64_t WaitingBufferSamples(const VoiceTuning& tuning) {
  // 64-bit: a saturated pre-roll plus the chunk must not wrap.
  return std::int64_t{TuningInt(SecondsToSamples(tuning.preroll), TuningRounding::TowardZero)} + kVoiceChunkSamples;
}

std::int64_t MaxSegmentSamples(const VoiceTuning& tuning) {
  return TuningInt(SecondsToSamples(tuning.maxsegment), TuningRounding::TowardZero);
}

void ApplyVoiceTune(VoiceTuning& tuning) { ApplyVoiceTuneText(tuning, GetEnv("HV_VOICE_TUNE")); }

void ApplyVoiceTuneText(VoiceTuning& tuning, std::string_view text) {
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);

    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;  // an empty piece has none either
    const std::string_view key = piece.substr(0, equals);
    const TuneKey* entry = FindTuneKey(key);
    if (!entry) continue;

    const std::string valueText(piece.substr(equals + 1));  // strtof needs the terminator
    const float value = std::strtof(valueText.c_str(), nullptr);
    if (entry->real) {
      tuning.*entry->real = value;
    } else if (entry->integer) {
      tuning.*entry->integer = TuningInt(value, TuningRounding::TowardZero);
    } else {
      tuning.*entry->flag = value != 0.0f;
    }
    LogInfo("voice: HV_VOICE_TUNE {}={}", key, value);
  }
}

std::string SpeechModelName() {
  std::string name = GetEnv("HV_VOICE_MODEL");
  return name.empty() ? std::string(kDefaultSpeechModel) : name;
}

bool VoiceDiagnosticsOn() {
  static const bool on = EnvIsSet("HV_VOICE_DIAGNOSTICS");
  return on;
}

}  // namespace hv
