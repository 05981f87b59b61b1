/*
 * Decides whether a stretch of recorded speech holds the wanted word. DecodeSegment brings the
 * samples to a common loudness, pads short ones, has RunWhisper decode them, and may ask
 * SecondLook for another decode when the first is not accepted. During each decode a logits
 * callback measures how likely the first token is to be one of the word's tokens, and an abort
 * callback polls the caller's cancel flag. Both the decoded text and that probability feed the
 * verdict. The dump counter is the one piece of state kept here between segments.
 */
#include "voice/segment_decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"
#include "voice/speech_runtime.h"
#include "voice/word_decision.h"

namespace hv {

namespace {

constexpr std::size_t kMinDecodeSamples = 24000;  // 1.5 s: shorter segments are padded with silence
constexpr float kSilentLevel = 0.00001f;          // below this the segment holds no speech
constexpr float kTargetLevel = 0.7f;
constexpr float kMaxGain = 3000.0f;
constexpr int kMaxTokens = 16;

// Atomic so that dumps written from different threads get different file numbers.
std::atomic<std::uint32_t> gDumpCounter{0};

// The logits filter's own record. The library may run several decoders at
// once; only the first to reach its first step measures.
struct WordProbability {
  // Borrowed: the list must outlive the whisper_full call that uses this record.
  const std::vector<whisper_token>* tokens = nullptr;
  float p = 0.0f;
  std::atomic<bool> done{false};
};

void FirstTokenWordProbability(whisper_context* ctx, whisper_state*, const whisper_token_data*, int nTokens,
                               float* logits, void* userData) {
  // Reads the logits without changing them, so measuring has no effect on what is decoded.
  auto& record = *static_cast<WordProbability*>(userData);
  if (nTokens > 0 || record.done.load(std::memory_order_relaxed)) return;
  // The exchange lets a single decoder through, which makes the plain float `p` safe to write
  // without a lock; RunWhisper reads it after whisper_full has returned.
  if (record.done.exchange(true)) return;
  const int n = Whisper().whisper_n_vocab(ctx);
  if (n <= 0 || logits == nullptr) return;
  // Softmax relative to the largest logit: every exponent is at most 0, so exp cannot overflow.
  // With logits 2, 1, 0 and the word's token at index 1, the total is 1 + 0.368 + 0.135 = 1.503
  // and p is 0.368 / 1.503, about 0.245.
  const float m = *std::max_element(logits, logits + n);
  double total = 0.0;
  for (int i = 0; i < n; ++i) total += std::exp(static_cast<double>(logits[i]) - m);
  double mass = 0.0;
  for (const whisper_token token : *record.tokens) {
    // An id the vocabulary lacks would read outside the row.
    if (token >= 0 && token < n) mass += std::exp(static_cast<double>(logits[token]) - m);
  }
  record.p = total > 0.0 ? static_cast<float>(mass / total) : 0.0f;
}

bool AbortWhenCancelled(void* data) { return static_cast<const std::atomic<bool>*>(data)->load(); }

// The 99.9th percentile of the absolute sample values.
float SegmentLevel(const std::vector<float>& samples) {
  // Needs at least one sample, as `count - 1` would wrap on an empty vector; DecodeSegment returns
  // before calling for one.
  std::vector<float> magnitudes(samples.size());
  std::transform(samples.begin(), samples.end(), magnitudes.begin(), [](float x) { return std::fabs(x); });
  const std::size_t count = magnitudes.size();
  // 24000 samples give index 23976, leaving 23 larger values out, so a few clicks do not set the
  // level. Up to 1000 samples the index is the last one, which is the plain maximum.
  const std::size_t at = std::min(static_cast<std::size_t>(static_cast<std::uint64_t>(count) * 999 / 1000), count - 1);
  std::nth_element(magnitudes.begin(), magnitudes.begin() + static_cast<std::ptrdiff_t>(at), magnitudes.end());
  return magnitudes[at];
}

void PutU16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xff));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

void PutU32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>((v >> shift) & 0xff));
}

void PutText(std::vector<unsigned char>& out, const char* text) {
  out.insert(out.end(), text, text + std::strlen(text));
}

// The second decode of a short unclear utterance as the rescue mode says;
// ok false when the mode has no model to ask.
DecodeResult SecondLook(const SpeechModels& models, const VoiceTuning& tuning, const std::atomic<bool>& cancel,
                        std::span<const float> samples, const char* prompt) {
  // Each mode changes one thing about the decode: 4 the model and its token list, 2 the sampling
  // (temperature 0.4, best of 5), 1 the prompt, and any other value the search (beam of 5).
  switch (tuning.rescue) {
    case 4:
      if (models.secondOpinion == nullptr) return {};
      return RunWhisper(models, cancel, models.secondOpinion, models.secondOpinionTokens, samples, prompt, 0, 0.0f, 1,
                        tuning.nst);
    case 2:
      return RunWhisper(models, cancel, models.speech, models.wordTokens, samples, prompt, 0, 0.4f, 5, tuning.nst);
    case 1:
      return RunWhisper(models, cancel, models.speech, models.wordTokens, samples, "Jack.", 0, 0.0f, 1, tuning.nst);
    default:
      return RunWhisper(models, cancel, models.speech, models.wordTokens, samples, prompt, 5, 0.0f, 1, tuning.nst);
  }
}

}  // namespace

int AudioContextFor(std::size_t samples) {
  // One frame per 320 samples, computed in 64 bits so the product cannot overflow. 160000 samples
  // give 500 frames and a context of 564. The steps join without a jump: 320 frames give 384, and
  // 1436 give 1500, the model's full context.
  const std::uint64_t frames = static_cast<std::uint64_t>(samples) * 50 / 128 / 125;
  if (frames < 320) return 384;
  if (frames < 1437) return static_cast<int>(frames) + 64;
  return 1500;
}

DecodeResult RunWhisper(const SpeechModels& models, const std::atomic<bool>& cancel, whisper_context* context,
                        const std::vector<whisper_token>& wordTokens, std::span<const float> samples,
                        const char* prompt, int beam, float temperature, int bestOf, bool suppressNonSpeech) {
  DecodeResult result;
  const WhisperApi& api = Whisper();
  // whisper_full takes the sample count as an int.
  if (samples.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    LogWarn("voice: whisper_full failed");
    return result;
  }
  whisper_full_params params =
      api.whisper_full_default_params(beam >= 2 ? WHISPER_SAMPLING_BEAM_SEARCH : WHISPER_SAMPLING_GREEDY);
  // A beam of 0 or 1 means greedy decoding, where `bestOf` applies instead.
  if (beam >= 2) params.beam_search.beam_size = beam;
  params.n_threads = models.threadsInUse;
  // Keeps text decoded from an earlier segment from steering this one.
  params.no_context = true;
  params.no_timestamps = true;
  params.single_segment = true;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.max_tokens = kMaxTokens;
  params.language = "en";
  params.detect_language = false;
  params.suppress_blank = true;
  params.suppress_nst = suppressNonSpeech;
  params.temperature = temperature;
  // No increment turns off the library's retries at higher temperatures, so a call decodes at just
  // the temperature asked for.
  params.temperature_inc = 0.0f;
  params.greedy.best_of = bestOf;
  if (prompt != nullptr && *prompt != '\0') params.initial_prompt = prompt;
  params.audio_ctx = AudioContextFor(samples.size());
  params.abort_callback = &AbortWhenCancelled;
  // The cast only satisfies the callback's void pointer; AbortWhenCancelled restores the const and
  // just loads the flag.
  params.abort_callback_user_data = const_cast<std::atomic<bool>*>(&cancel);
  WordProbability probability;
  probability.tokens = &wordTokens;
  params.logits_filter_callback = &FirstTokenWordProbability;
  params.logits_filter_callback_user_data = &probability;

  // Both callback records live on this stack or with the caller, which is enough because the call
  // returns only when decoding is over. A cancelled decode also ends here, without a warning and
  // with `ok` false.
  if (api.whisper_full(context, params, samples.data(), static_cast<int>(samples.size())) != 0) {
    if (!cancel.load()) LogWarn("voice: whisper_full failed");
    return result;
  }
  const int segments = api.whisper_full_n_segments(context);
  for (int i = 0; i < segments; ++i) {
    if (const char* text = api.whisper_full_get_segment_text(context, i); text != nullptr) result.text += text;
  }
  // When the text is empty or all blanks the search gives npos, which min cuts to the text's size,
  // so the whole text is erased.
  result.text.erase(0, std::min(result.text.find_first_not_of(' '), result.text.size()));
  result.p = probability.p;
  result.ok = true;
  return result;
}

VoiceResult DecodeSegment(const SpeechModels& models, const VoiceTuning& tuning, const std::atomic<bool>& cancel,
                          std::vector<float> samples) {
  VoiceResult result;
  // Taken before the padding below, so the `rescuesec` limit compares the real length of the
  // speech.
  result.duration = static_cast<float>(samples.size()) / static_cast<float>(kVoiceSampleRate);
  const auto start = std::chrono::steady_clock::now();
  if (samples.empty()) return result;

  const float level = SegmentLevel(samples);
  // Written as a negation so that a NaN level is turned away too.
  if (!(level >= kSilentLevel)) return result;
  // A level of 0.1 gives a gain of 7, and samples beyond about 0.143 are then clipped. Below
  // roughly 0.00023 the cap of 3000 takes over, so near silence is not raised to the full target.
  const float gain = std::min(kMaxGain, kTargetLevel / level);
  for (float& x : samples) x = std::clamp(x * gain, -1.0f, 1.0f);
  if (samples.size() < kMinDecodeSamples) samples.resize(kMinDecodeSamples, 0.0f);

  // Dumped after gain and padding, so the file holds what the model is given.
  if (const std::string dump = GetEnv("HV_VOICE_DUMP"); !dump.empty()) {
    WriteSegmentWav(std::filesystem::path(std::u8string(dump.begin(), dump.end())), samples);
  }

  const char* prompt = tuning.prompt.empty() ? nullptr : tuning.prompt.c_str();
  const DecodeResult first = RunWhisper(models, cancel, models.speech, models.wordTokens, samples, prompt,
                                        tuning.beam, 0.0f, 1, tuning.nst);
  if (first.ok) {
    result.text = first.text;
    result.p = first.p;
    std::int32_t words = 0;
    const bool accepted = AcceptsWord(first.text, tuning.maxwords, words);
    result.heard = accepted;
    // A rejected text of under four words still counts when the first-token probability reaches
    // `jackp`; this is tried before the costlier second decode.
    if (!accepted && words < 4 && first.p >= tuning.jackp) {
      result.heard = true;
    } else if (!accepted && tuning.rescue > 0 && words <= tuning.rescuewords && result.duration <= tuning.rescuesec &&
               first.p >= tuning.rescuep) {
      const DecodeResult second = SecondLook(models, tuning, cancel, samples, prompt);
      if (second.ok) {
        std::int32_t words2 = 0;
        bool secondHeard = AcceptsWord(second.text, 3, words2);
        if (!secondHeard && words2 < 4) secondHeard = second.p >= tuning.rescuejackp;
        if (VoiceDiagnosticsOn() || EnvIsSet("HV_VOICE_RESCUE_LOG")) {
          LogInfo("voice: second look '{}' -> '{}' p {:.3f}{}", first.text, second.text, second.p,
                  secondHeard ? ": the word" : "");
        }
        if (secondHeard) {
          result.heard = true;
          // Both texts are kept, but `result.p` stays that of the first decode.
          result.text = first.text + " | " + second.text;
        }
      }
    }
    result.decodeMs =
        static_cast<float>(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return result;
}

void WriteSegmentWav(const std::filesystem::path& folder, std::span<const float> samples) {
  const std::uint32_t number = gDumpCounter.fetch_add(1);
  const std::filesystem::path path = folder / fmt::format("voice_segment_{:04}.wav", number);
  // A dump holds a segment of a few seconds; the RIFF sizes are 32-bit.
  const std::uint64_t dataBytes = static_cast<std::uint64_t>(samples.size()) * 2;
  // The RIFF size field counts the data plus 36 header bytes, and the sum must fit in 32 bits.
  if (dataBytes > std::numeric_limits<std::uint32_t>::max() - 36) return;
  std::vector<unsigned char> out;
  out.reserve(44 + dataBytes);
  PutText(out, "RIFF");
  PutU32(out, static_cast<std::uint32_t>(dataBytes) + 36);
  PutText(out, "WAVEfmt ");
  PutU32(out, 16);
  PutU16(out, 1);
  PutU16(out, 1);
  PutU32(out, kVoiceSampleRate);
  PutU32(out, kVoiceSampleRate * 2);
  PutU16(out, 2);
  PutU16(out, 16);
  PutText(out, "data");
  PutU32(out, static_cast<std::uint32_t>(dataBytes));
  for (const float x : samples) {
    // Full scale maps to 32767 and -32767, so the rounded value always fits in 16 bits.
    const long value = std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
    PutU16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return;
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}


}  // namespace hv
