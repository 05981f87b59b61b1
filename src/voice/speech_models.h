// The speech models of a recogniser: the VAD model, the speech model with
// the tokens of the word, and in second-look mode 4 a second-opinion model
// with its own tokens, all read from the voice folder and handed to the
// speech library through an in-memory loader.
//
// Files in the voice folder: kVadModelFile, the speech model
// (SpeechModelName(), "ggml-base.en-q5_1.bin" by default) and the
// second-opinion model (VoiceTuning::rescueModel, else
// kDefaultSecondOpinionModel). Only a missing second-opinion model is not
// fatal: short unclear utterances are then decoded once.
//
// Threads: everything here runs on the recogniser's worker thread; the
// detail code is the recogniser's atomic, read by its owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "voice/voice_detail.h"
#include "voice/voice_tuning.h"
#include "voice/whisper_abi.h"

namespace hv {

inline constexpr const char* kVadModelFile = "ggml-silero-v6.2.0.bin";
inline constexpr const char* kDefaultSecondOpinionModel = "ggml-small.en-q5_1.bin";

// The spellings of the word whose single tokens p(word) sums, each with the
// blank that precedes a word inside a transcript.
inline constexpr const char* kWordForms[] = {" Jack", " jack", " JACK"};

// The library's handles (null when not loaded) and what decoding needs of
// them. Owned by the recogniser; FreeSpeechModels releases the handles.
struct SpeechModels {
  whisper_context* speech = nullptr;
  whisper_context* secondOpinion = nullptr;
  std::vector<whisper_token> secondOpinionTokens;
  whisper_vad_context* vad = nullptr;
  std::int32_t threadsInUse = 1;  // decoding threads, once loaded
  std::vector<whisper_token> wordTokens;
};

// A model file held in memory while the library reads it through a
// BufferLoader.
struct ModelBuffer {
  std::vector<unsigned char> bytes;
  std::uint64_t position = 0;  // the next byte to hand out
};

// Reads the whole file into `buffer` (position 0). False when it cannot be
// opened, sized or read to its end; `buffer` is then empty.
bool ReadWholeFile(const std::filesystem::path& path, ModelBuffer& buffer);

// The library's model reader over `buffer`: read copies at most the bytes
// left and advances, eof answers whether everything was read, close does
// nothing (the buffer belongs to the caller and must outlive the reads).
whisper_model_loader BufferLoader(ModelBuffer& buffer);

// Decoding threads: `threads` when above 0; otherwise from the hardware
// thread count n: 1 below 4, n / 4 up to 19, 4 from 20 on.
std::int32_t DecodingThreads(std::int32_t threads, unsigned hardwareThreads);

// The single-token ids of kWordForms on `context`, each id once, in the
// order of the forms; a form of several tokens adds nothing.
std::vector<whisper_token> WordTokens(whisper_context* context);

// Loads the speech runtime from `folder` (LoadSpeechRuntime), then the
// models from it. `detail` becomes the runtime's code when the runtime
// fails, Loading while the models load and stays so when one fails, None on
// success. Each failure logs one error line. On failure every handle made
// so far stays in `models` for FreeSpeechModels. `hardwareThreads` is
// std::thread::hardware_concurrency() but in tests.
bool LoadSpeechModels(SpeechModels& models, const VoiceTuning& tuning, const std::filesystem::path& folder,
                      std::atomic<VoiceDetail>& detail, unsigned hardwareThreads);
bool LoadSpeechModels(SpeechModels& models, const VoiceTuning& tuning, const std::filesystem::path& folder,
                      std::atomic<VoiceDetail>& detail);

// Frees each handle present once and nulls it; the token lists and thread
// count stay. Safe on empty models.
void FreeSpeechModels(SpeechModels& models);

}  // namespace hv
