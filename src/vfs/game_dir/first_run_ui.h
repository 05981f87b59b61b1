// The two surfaces of the first-run screen: SDL's message boxes and file
// dialogs for the player, and the scripted answers of HV_TEST_FIRST_RUN for
// automated runs.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "vfs/game_dir/first_run.h"

struct SDL_Window;

namespace hv {

// Message boxes for the question and the messages, the open-file and
// open-folder dialogs for the picks, and a small window whose title shows the
// unpacking's progress (closing it cancels). Main thread only.
class SdlFirstRunUi final : public FirstRunUi {
 public:
  SdlFirstRunUi() = default;
  ~SdlFirstRunUi() override;
  Choice Ask(const Question& question) override;
  Pick PickFolder(const std::string& title) override;
  Pick PickPackage(const std::string& title, const std::string& packageFilter,
                   const std::string& allFilesFilter) override;
  void Tell(const std::string& title, const std::string& text, const std::string& button) override;
  bool Progress(const std::string& title, const std::string& text, std::uint64_t done,
                std::uint64_t expected) override;
  void EndProgress() override;

 private:
  SDL_Window* window_ = nullptr;
  bool videoStarted_ = false;
  bool windowFailed_ = false;
};

// Answers from the value of HV_TEST_FIRST_RUN, without any window: "quit"
// quits at the question; any other value is the path the player picks (the
// folder button for a folder, the package button otherwise). A refusal is
// logged and the next question is answered with quit, so a run never loops.
class ScriptedFirstRunUi final : public FirstRunUi {
 public:
  explicit ScriptedFirstRunUi(std::string answer) : answer_(std::move(answer)) {}
  Choice Ask(const Question& question) override;
  Pick PickFolder(const std::string& title) override;
  Pick PickPackage(const std::string& title, const std::string& packageFilter,
                   const std::string& allFilesFilter) override;
  void Tell(const std::string& title, const std::string& text, const std::string& button) override;
  bool Progress(const std::string& title, const std::string& text, std::uint64_t done,
                std::uint64_t expected) override;
  void EndProgress() override {}

 private:
  std::string answer_;
  bool asked_ = false;
};

}  // namespace hv
