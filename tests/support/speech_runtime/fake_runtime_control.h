// What the fake speech runtime's libraries (fake_*.cpp here) share with the
// tests that load them: the record a fake CPU variant registers, and the
// control record of the fake libwhisper.so, through which a test scripts its
// answers and reads what the program handed it.
//
// The fake libwhisper.so is a scripted decoder: a model is "loaded" by
// reading it whole through the caller's loader (its CRC-32 and size kept),
// tokenising looks texts up in a script, and each whisper_full call takes
// the next scripted decode, records its parameters and samples, feeds the
// logits filter the scripted rows, polls the abort callback and returns the
// scripted segments or failure. The record is plain C++ shared between the
// test and the fake, which are built by one compiler in one build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voice/whisper_abi.h"

namespace hv::test {

// A fake variant's registration: the API version its build was given, then
// the file it was loaded from (the copy in the voice folder).
struct FakeCpuRegistration {
  std::int32_t api_version;
  const char* library;
};

// One model the fake read through a loader, speech (whisper_init_with_params)
// or VAD (whisper_vad_init_with_params), in the order of the calls.
struct FakeModelRecord {
  bool vad = false;
  bool created = false;    // a context was handed out for it
  std::uint32_t crc = 0;   // CRC-32 (IEEE) of the bytes read
  std::uint64_t bytes = 0;
  bool sawEof = false;     // the loader's eof answered true after the last byte
  bool closed = false;     // the loader's close was called
  whisper_context_params params{};
  whisper_vad_context_params vadParams{};
  int vadResets = 0;  // whisper_vad_reset_state calls on this context
  int frees = 0;      // whisper_free or whisper_vad_free calls on this context
};

// whisper_tokenize of `text` on the context of model `model` (-1: any)
// answers `tokens`; a text no entry names gives -1.
struct FakeTokens {
  int model = -1;
  std::string text;
  std::vector<whisper_token> tokens;
};

// One call of the logits filter: the tokens decoded so far (their count)
// and the row of n_vocab logits it is handed.
struct FakeFilterStep {
  int tokensSoFar = 0;
  std::vector<float> row;
};

// One scripted whisper_full: its return code, then (on 0) its segments.
struct FakeDecode {
  int result = 0;
  std::vector<FakeFilterStep> steps;
  std::vector<std::string> segments;
};

// What one whisper_full call was handed.
struct FakeDecodeCall {
  int model = -1;  // the index of the context's FakeModelRecord
  whisper_full_params params{};
  std::string prompt;    // initial_prompt as text ("" when null)
  bool promptSet = false;  // initial_prompt was not null
  std::string language;  // "" when null
  std::vector<float> samples;
  std::vector<std::vector<float>> rowsAfterFilter;  // each step's row as the filter left it
  bool aborted = false;  // the abort callback answered true
};

struct FakeWhisperScript {
  int failInitAt = -1;     // this whisper_init_with_params call (0 first) gives null
  bool failVadInit = false;
  // Called inside every whisper_init_with_params before it answers.
  void (*onInit)(void* user) = nullptr;
  void* onInitUser = nullptr;
  int nVocab = 0;
  std::vector<FakeTokens> tokens;
  std::vector<FakeDecode> decodes;  // taken in order; past the end a decode is empty and succeeds
};

struct FakeWhisperSeen {
  std::vector<FakeModelRecord> models;
  int initCalls = 0;
  std::vector<FakeDecodeCall> calls;
};

// The fake libwhisper.so's state, one per loaded copy.
struct FakeWhisperControl {
  // What whisper_log_set received last, and how often it was called.
  ggml_log_callback logCallback = nullptr;
  void* logUserData = nullptr;
  int logSetCalls = 0;
  FakeWhisperScript script;
  FakeWhisperSeen seen;
};

}  // namespace hv::test

extern "C" {
// libggml-base.so: notes a variant whose initialisers ran (its file name),
// and lists those notes joined with ',' in order.
void HvFakeGgmlBaseNoteLoad(const char* file);
const char* HvFakeGgmlBaseLoads();
// libggml.so: the registration ggml_backend_register received last (null:
// none) and how many it received.
const hv::ggml_backend_reg* HvFakeGgmlRegistered();
int HvFakeGgmlRegistrations();
// libwhisper.so: its control record.
hv::test::FakeWhisperControl* HvFakeWhisperControl();
}
