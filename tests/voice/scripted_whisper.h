// The voice tests' scripted speech library: the fake runtime of
// tests/support/speech_runtime loaded from a scratch voice folder, its
// control record, and model files of our own bytes. The runtime is
// process-wide and its loading final, so every test that loads it runs its
// body in a forked child (InChild), which reports through its exit status
// and its own test output.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "support/speech_runtime/fake_speech_runtime.h"

namespace hv::test {

// Runs `body` in a child process and fails the test when the child's
// assertions failed or it did not end normally.
void InChild(const std::function<void()>& body);

// Places the fake runtime with one CPU variant in `folder` and loads it;
// the control record with its script and records cleared, or null (with a
// failure) when it does not load.
FakeWhisperControl* LoadScriptedRuntime(const std::filesystem::path& folder);

// Writes `size` bytes of a pattern of `seed` as a model file; the bytes.
std::vector<unsigned char> WriteModelFile(const std::filesystem::path& path, std::size_t size, unsigned seed);

// Indices of the models in the fake's records after a full load: the VAD
// model, the speech model, the second-opinion model.
inline constexpr int kVadModel = 0;
inline constexpr int kSpeechModel = 1;
inline constexpr int kSecondModel = 2;

// The word forms' tokens on the speech model (" Jack" 11, " jack" 12,
// " JACK" the two tokens 13 14) and on the second-opinion model (21, 22).
void ScriptWordTokens(FakeWhisperControl& control);

// A row of `vocab` logits on which the word tokens `tokens` hold the
// probability mass `p` (0 < p < 1), the others all 0.
std::vector<float> RowWithWordMass(int vocab, const std::vector<int>& tokens, double p);

}  // namespace hv::test
