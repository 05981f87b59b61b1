// The voice tool runs: --voice-test runs recorded files through the speech
// recogniser and reports per file what it heard; --voice-listen runs the
// microphone through it for a given time while the console asks the player
// to say the word and other words, so that a listening run can be recorded
// and its log sent back. Both report through the log (and the listen run
// through the console) and their exit code.
//
// The recogniser, the console, the clock and the sleep are reached through
// VoiceToolServices, so a test can script utterances and run a long listen
// at once. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "voice/segment_decoder.h"

namespace hv {

// The word both runs listen for.
inline constexpr const char* kVoiceToolWord = "jack";

// The recogniser as the tool runs use it (voice/voice_recognizer.h).
class ToolRecognizer {
 public:
  virtual ~ToolRecognizer() = default;
  // Starts the worker with the models of `folder`; false when it cannot.
  virtual bool Start(const std::filesystem::path& folder, const std::string& word) = 0;
  // Whether the models are loaded and it listens.
  virtual bool Ready() = 0;
  virtual bool Drain() = 0;
  virtual void Reset() = 0;
  virtual bool Feed(std::span<const std::int16_t> samples) = 0;
  virtual bool Flush() = 0;
  virtual std::vector<VoiceResult> TakeUtterances() = 0;
};

// hv::VoiceRecognizer behind ToolRecognizer.
std::unique_ptr<ToolRecognizer> MakeRuntimeRecognizer();

struct VoiceToolServices {
  std::function<std::unique_ptr<ToolRecognizer>()> makeRecognizer = MakeRuntimeRecognizer;
  // The voice folder: "voice" in the working folder when it is one, else
  // "data/voice" there.
  std::filesystem::path voiceFolder;
  // The listen run's console (standard output) and its flush.
  std::function<void(std::string_view text)> print;
  std::function<void()> flush;
  // Milliseconds of a steady clock, and the sleep between two passes.
  std::function<std::uint64_t()> milliseconds;
  std::function<void(int milliseconds)> sleep;
};

// The real recogniser, folder, console, clock and sleep.
VoiceToolServices ProgramVoiceToolServices();

// The files --voice-test runs: a folder's own ".wav" entries (compared
// exactly; sub-folders left out) sorted by path; a ".txt" list read line by line, each line cut of
// trailing blanks and carriage returns and kept when not empty then (an
// unreadable list gives none); any other path alone. A folder that cannot be
// listed raises the file system's error.
std::vector<std::filesystem::path> VoiceTestFiles(const std::filesystem::path& path);

// One utterance as the voice test writes it: "[text|p|duration s|decode ms]".
std::string VoiceTestUtterance(const VoiceResult& utterance);

// The level of one block of samples in dBFS: 10 log10(max(1, mean square) x
// 2^-30), so silence gives about -90.3.
float VoiceBlockLevelDb(std::span<const std::int16_t> block);

struct VoicePrompt {
  float seconds;
  const char* text;
};
// The listen run's 21 prompts in time order.
std::span<const VoicePrompt> VoiceListenPrompts();

// --voice-test: 0 when there was at least one file and every file was
// loaded and run through the recogniser; 1 otherwise, also when audio or the
// recogniser cannot start or the path cannot be read.
int RunVoiceTest(const std::filesystem::path& path, const VoiceToolServices& services = ProgramVoiceToolServices());

// --voice-listen: 0 after the whole listening time; 1 when audio, the
// recogniser or the microphone cannot start.
int RunVoiceListen(float seconds, const std::string& device,
                   const VoiceToolServices& services = ProgramVoiceToolServices());

}  // namespace hv
