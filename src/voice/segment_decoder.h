// One closed segment of speech turned into text and judged: the segment is
// levelled, padded to 1.5 s, optionally dumped as a WAV file, decoded once
// with p(word) measured on the first decoding step, and, when it is short,
// unclear and not plainly the word, decoded a second time ("second look")
// as the tuning's rescue mode says.
//
// Decoding is bounded for the CPU: one segment of at most 16 tokens without
// timestamps, and an encoder context cut to the audio's length.
//
// Threads: DecodeSegment and RunWhisper run on the recogniser's worker; the
// cancel flag is raised by the thread that stops the recogniser and makes a
// running decode give up. The dump counter is shared by every recogniser.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "voice/speech_models.h"
#include "voice/voice_tuning.h"

namespace hv {

struct DecodeResult {
  std::string text;
  float p = 0.0f;  // p(word) at the first decoding step
  bool ok = false;
};

// One decoded utterance.
struct VoiceResult {
  std::string text;
  float p = 0.0f;         // p(word) of the first decode
  float duration = 0.0f;  // seconds of captured audio, before padding
  float decodeMs = 0.0f;  // time spent decoding and deciding; 0 when nothing was decoded
  bool heard = false;     // the utterance counts as the word
};

// Decodes and judges `samples` (16 kHz mono). A segment too quiet to hold
// speech, a failed decode and a cancelled one give an empty text and
// decodeMs 0. With HV_VOICE_DUMP naming a folder, the levelled and padded
// samples are written there first (WriteSegmentWav).
VoiceResult DecodeSegment(const SpeechModels& models, const VoiceTuning& tuning, const std::atomic<bool>& cancel,
                          std::vector<float> samples);

// One whisper_full on `context` with the recogniser's fixed settings, the
// given prompt (null or empty: none), beam (2 or more: beam search of that
// size, else greedy), temperature, greedy best-of and the tuning's
// suppression of non-speech tokens. p(word) is the first step's
// probability mass on `wordTokens`. A failure logs
// "voice: whisper_full failed" unless `cancel` is raised.
DecodeResult RunWhisper(const SpeechModels& models, const std::atomic<bool>& cancel, whisper_context* context,
                        const std::vector<whisper_token>& wordTokens, std::span<const float> samples,
                        const char* prompt, int beam, float temperature, int bestOf, bool suppressNonSpeech);

// The encoder context for `samples` samples: 384 below 320 frames of 20 ms,
// frames + 64 below 1437, else the whole 1500.
int AudioContextFor(std::size_t samples);

// Writes `samples` as voice_segment_NNNN.wav (16 kHz mono 16-bit PCM) into
// `folder`, NNNN the process-wide dump counter, which every call advances.
// A file that cannot be opened is skipped without a word.
void WriteSegmentWav(const std::filesystem::path& folder, std::span<const float> samples);

}  // namespace hv
