// The numbers that shape voice recognition: one record with fixed defaults,
// adjustable for testing through HV_VOICE_TUNE, and the functions that turn
// its times into the chunk and sample counts the recogniser works in.
//
// Audio is 16 kHz mono, processed in chunks of 512 samples (32 ms). Every
// conversion of a tuning value to an integer goes through TuningInt, which
// keeps the rounding each count is defined with and saturates to the 32-bit
// range (NaN gives 0): values are otherwise not limited, so "start=1e30" or
// "threads=nan" must give a usable number, not undefined behaviour.
//
// Threads: the record is plain data. ApplyVoiceTune writes it before a
// recogniser's worker starts; the worker reads it without locking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

inline constexpr int kVoiceSampleRate = 16000;  // samples per second
inline constexpr int kVoiceChunkSamples = 512;  // the unit of voice activity detection

// The default speech model file in the voice folder.
inline constexpr const char* kDefaultSpeechModel = "ggml-base.en-q5_1.bin";

// Times are seconds of 16 kHz audio; probabilities are 0 to 1.
struct VoiceTuning {
  float startp = 0.5f;        // chunk counts as speech while no segment is open
  float endp = 0.35f;         // chunk counts as speech inside an open segment
  float start = 0.064f;       // speech needed to open a segment (StartChunks)
  float end = 0.35f;          // silence that closes a segment (EndChunks)
  float preroll = 0.3f;       // audio kept ahead of a segment (WaitingBufferSamples)
  float minspeech = 0.1f;     // least voiced length of a kept segment (MinSpeechChunks)
  float maxsegment = 5.0f;    // longest segment (MaxSegmentSamples)
  float floor = -62.0f;       // dBFS to which the automatic gain lifts the noise floor
  float maxgain = 30.0f;      // largest automatic gain in dB
  std::int32_t maxwords = 12; // most distinct words of an utterance holding an exact form
  float jackp = 0.04f;        // p(word) that makes a short utterance (< 4 words) the word
  std::int32_t threads = 0;   // decoding threads; 0 or less: automatic
  std::int32_t prio = 0;      // worker priority: negative is below normal
  bool bridge = true;         // one weak chunk may bridge the run that opens a segment
  std::int32_t beam = 0;      // first decode's beam size; 2 or more: beam search
  std::string prompt;         // initial decoding prompt (HV_VOICE_PROMPT); empty: none
  bool nst = true;            // suppress non-speech tokens
  std::int32_t rescue = 4;    // second-look mode; 0 or less: off
  std::string rescueModel;    // second-opinion model file (HV_VOICE_RESCUE_MODEL)
  float rescuejackp = 0.04f;  // p(word) of the second decode that makes it the word
  float rescuep = 0.0f;       // least p(word) of the first decode for a second look
  std::int32_t rescuewords = 3;  // most distinct words of the first result for a second look
  float rescuesec = 3.0f;     // longest utterance in seconds for a second look
};

enum class TuningRounding {
  HalfAwayFromZero,  // 1.5 -> 2, -1.5 -> -2
  Floor,             // toward minus infinity
  TowardZero,        // truncation
};

// `value` rounded as asked, saturated to [INT32_MIN, INT32_MAX]; NaN gives 0.
std::int32_t TuningInt(float value, TuningRounding rounding);

// Chunks at or above startp that open a segment: at least 1 (2 by default).
std::int32_t StartChunks(const VoiceTuning& tuning);
// Chunks below endp that close a segment: at least 1 (11 by default).
std::int32_t EndChunks(const VoiceTuning& tuning);
// Least voiced chunks of a segment that is kept: at least 1 (3 by default).
std::int32_t MinSpeechChunks(const VoiceTuning& tuning);
// Samples the waiting buffer keeps ahead of a segment: the pre-roll plus one
// chunk (5312 by default). Not limited: 0 or less (a pre-roll of -0.032 s
// or lower) keeps nothing.
std::int64_t WaitingBufferSamples(const VoiceTuning& tuning);
// Samples at which a segment is cut (80000 by default). Not limited below:
// 0 or less cuts a segment at its first chunk.
std::int64_t MaxSegmentSamples(const VoiceTuning& tuning);

// Applies HV_VOICE_TUNE ("key=value" pairs separated by ',') to `tuning`:
// see ApplyVoiceTuneText. Unset or empty changes nothing.
void ApplyVoiceTune(VoiceTuning& tuning);

// Applies the pairs of `text` in order, so a later pair for a key wins. A
// piece is split at its first '='; pieces without one, and keys that are not
// exactly (case and blanks included) a field's key, are skipped silently.
// The value is read as strtof reads it (leading blanks skipped, trailing
// junk ignored, 0 when nothing parses); integer fields take it truncated,
// bool fields become value != 0. Each applied pair logs
// "voice: HV_VOICE_TUNE {key}={value}" at info. Fields the text does not
// name keep their values: the record is not reset to the defaults.
void ApplyVoiceTuneText(VoiceTuning& tuning, std::string_view text);

// HV_VOICE_MODEL when set and not empty, else kDefaultSpeechModel.
std::string SpeechModelName();

// Whether HV_VOICE_DIAGNOSTICS is defined (any value, empty included).
// Asked once per process, on the first call, and kept: defining it later
// has no effect until the next run. Safe from any thread.
bool VoiceDiagnosticsOn();

}  // namespace hv
