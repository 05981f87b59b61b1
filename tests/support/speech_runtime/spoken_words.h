// Real speech for the recogniser's end-to-end tests, made by espeak-ng and
// sox as 16 kHz mono 16-bit files.
#pragma once

#include <filesystem>

namespace hv::test {

// Whether espeak-ng and sox are on the path (scripts/install-deps.sh
// installs them).
bool HaveSpeechTools();

// Writes jack.wav ("jack"), hello.wav ("hello there") and quiet.wav (1.5 s
// of quiet white noise) into `folder`, from which a test composes its own
// sound with sox; false when a tool fails.
bool MakeSpokenWords(const std::filesystem::path& folder);

}  // namespace hv::test
