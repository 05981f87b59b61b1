/*
 * Helpers that give tests a fake speech runtime and predictable inputs. One runs checks in a
 * forked child with the voice variables unset; the others load the fake runtime, reset its control
 * record, fill in its token script, and compute model bytes and score rows from their arguments
 * alone.
 */
#include "scripted_whisper.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/common/scratch.h"
#include "voice/speech_runtime.h"

namespace hv::test {

void InChild(const std::function<void()>& body) {
  std::fflush(nullptr);
  // Output still buffered at the fork would be printed by both processes.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << "no fork";
  if (child == 0) {
    ::unsetenv("HV_VOICE_DUMP");
    ::unsetenv("HV_VOICE_RESCUE_LOG");
    ::unsetenv("HV_VOICE_MODEL");
    ::unsetenv("HV_VOICE_CPU");
    ::unsetenv("HV_VOICE_LOAD_STALL_MS");
    body();
    // _exit flushes no stdio buffers, so the child's failure messages must go out first.
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal fails here too, as WIFEXITED is then false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child's checks failed (above) or it ended with status " << status;
}

FakeWhisperControl* LoadScriptedRuntime(const std::filesystem::path& folder) {
  PlaceSpeechBase(folder);
  PlaceCpuVariant(folder, "haswell", FakeCpuVariant::Score3);
  VoiceDetail detail = VoiceDetail::Loading;
  if (!LoadSpeechRuntime(folder, detail)) {
    ADD_FAILURE() << "the fake runtime did not load";
    return nullptr;
  }
  FakeWhisperControl* control = WhisperControl(folder);
  if (control == nullptr) {
    ADD_FAILURE() << "no control record";
    return nullptr;
  }
  control->script = {};
  control->seen = {};
  return control;
}

std::vector<unsigned char> WriteModelFile(const std::filesystem::path& path, std::size_t size, unsigned seed) {
  std::vector<unsigned char> bytes(size);
  // Unsigned wraparound makes the bytes repeat exactly for the same seed and size.
  unsigned state = seed * 2654435761u + 1u;
  for (unsigned char& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<unsigned char>(state >> 16);
  }
  WriteFileBytes(path, bytes);
  return bytes;
}

void ScriptWordTokens(FakeWhisperControl& control) {
  control.script.tokens = {
      {kSpeechModel, " Jack", {11}},       {kSpeechModel, " jack", {12}}, {kSpeechModel, " JACK", {13, 14}},
      {kSecondModel, " Jack", {21}},       {kSecondModel, " jack", {22}}, {kSecondModel, " JACK", {21}},
  };
}

std::vector<float> RowWithWordMass(int vocab, const std::vector<int>& tokens, double p) {
  // k e^x / (vocab - k + k e^x) = p
  const double k = static_cast<double>(tokens.size());
  // With vocab 100, two tokens and p 0.5, ex is 49, and softmax gives 98 / (98 + 98). Needs 0 < p
  // < 1 and distinct tokens, at least one and fewer than vocab.
  const double ex = p * (vocab - k) / (k * (1.0 - p));
  std::vector<float> row(static_cast<std::size_t>(vocab), 0.0f);
  for (const int token : tokens) row[static_cast<std::size_t>(token)] = static_cast<float>(std::log(ex));
  return row;
}

}  // namespace hv::test
