// Placing the fake speech runtime (fake_runtime_control.h) in a scratch
// voice folder, and reading back, in the process that loaded it, what its
// libraries were handed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/speech_runtime/fake_runtime_control.h"

namespace hv::test {

// The built fakes.
enum class FakeWhisper { Complete, WithoutVadReset };
enum class FakeCpuVariant { Score0, Score1, Score3, Score5, Version3, NoInit };

// Copies libggml-base.so, libggml.so (unless `withGgml` is false) and the
// chosen libwhisper.so into `folder`.
void PlaceSpeechBase(const std::filesystem::path& folder, bool withGgml = true,
                     FakeWhisper whisper = FakeWhisper::Complete);
// Copies a variant build into `folder` as libggml-cpu-<name>.so. Each copy
// is a file of its own, so two names of one build load as two libraries.
void PlaceCpuVariant(const std::filesystem::path& folder, const std::string& name, FakeCpuVariant build);

// Read back from the fakes loaded from `folder` (nothing when not loaded):
// the file name of the variant whose registration libggml.so holds (empty:
// none) and its API version;
struct FakeRegistration {
  std::string library;
  int apiVersion = 0;
  int count = 0;
};
FakeRegistration RegisteredCpuVariant(const std::filesystem::path& folder);
// the variant files whose code ran, in order;
std::vector<std::string> CpuVariantsLoaded(const std::filesystem::path& folder);
// the control record of libwhisper.so (null when it is not loaded).
FakeWhisperControl* WhisperControl(const std::filesystem::path& folder);

}  // namespace hv::test
