// A first-run surface for tests: answers from queues, and a record of what
// the screen showed.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "vfs/game_dir/first_run.h"

namespace hv::test {

// Stands in for the player in tests of the first-run flow: a test fills the queues before the run
// and reads the records after it. Answers leave the queues from the front, and the folder and
// package dialogs share one pick queue, so picks must be queued in the order the flow opens
// dialogs.
class FakeFirstRunUi final : public FirstRunUi {
 public:
  std::deque<Choice> choices;  // Quit once empty
  std::deque<Pick> picks;      // a cancelled pick once empty
  bool cancelAtProgress = false;

  std::vector<Question> questions;
  std::vector<std::string> pickTitles;
  std::vector<std::string> told;
  int progressCalls = 0;
  int progressEnds = 0;

  Choice Ask(const Question& question) override {
    questions.push_back(question);
    if (choices.empty()) return Choice::Quit;
    const Choice c = choices.front();
    choices.pop_front();
    return c;
  }
  Pick PickFolder(const std::string& title) override { return NextPick(title); }
  Pick PickPackage(const std::string& title, const std::string&, const std::string&) override {
    return NextPick(title);
  }
  void Tell(const std::string&, const std::string& text, const std::string&) override { told.push_back(text); }
  bool Progress(const std::string&, const std::string&, std::uint64_t, std::uint64_t) override {
    ++progressCalls;
    return !cancelAtProgress;
  }
  void EndProgress() override { ++progressEnds; }

 private:
  Pick NextPick(const std::string& title) {
    pickTitles.push_back(title);
    // True with no path is a dialog that opened and was closed without a choice; a test that wants
    // an unavailable dialog queues {false, std::nullopt}.
    if (picks.empty()) return {true, std::nullopt};
    const Pick p = picks.front();
    picks.pop_front();
    return p;
  }
};

}  // namespace hv::test
