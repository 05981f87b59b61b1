#include "updater/wizard/frame_event_gate.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace hv::setup {
namespace {

// "d:A" a press of the key A, "u:A" its release, "t" a typed text, "m" a
// mouse button's press: one SDL event each.
SDL_Event EventOf(const std::string& name) {
  SDL_Event e{};
  if (name == "t") {
    e.type = SDL_TEXTINPUT;
  } else if (name == "m") {
    e.type = SDL_MOUSEBUTTONDOWN;
  } else {
    e.type = name[0] == 'd' ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = name.substr(2) == "A" ? SDL_SCANCODE_A : SDL_SCANCODE_TAB;
  }
  return e;
}

// The frames the events fall into when they all wait at once: each frame
// takes events from the front until the gate holds one back.
std::vector<std::vector<std::string>> Frames(const std::vector<std::string>& names) {
  std::deque<std::string> held(names.begin(), names.end());
  FrameEventGate gate;
  std::vector<std::vector<std::string>> frames;
  while (!held.empty()) {
    gate.NextFrame();
    std::vector<std::string>& frame = frames.emplace_back();
    while (!held.empty() && gate.Admit(EventOf(held.front()))) {
      frame.push_back(held.front());
      held.pop_front();
    }
  }
  return frames;
}

// A key's press and release never share a frame; what follows a Tab's
// press waits until the frame where the focus has moved (only the Tab's
// release goes in the frame between); the events keep their order; other
// events and other keys pass in the same frame.
TEST(FrameEventGate, AKeyPressedAndReleasedBetweenTwoFramesIsDownForOneOfThem) {
  using Frames_ = std::vector<std::vector<std::string>>;
  const struct {
    std::vector<std::string> events;
    Frames_ frames;
  } cases[] = {
      {{"d:A", "u:A"}, {{"d:A"}, {"u:A"}}},
      {{"d:A", "t", "u:A", "d:A", "t", "u:A"}, {{"d:A", "t"}, {"u:A", "d:A", "t"}, {"u:A"}}},
      {{"d:Tab", "u:Tab", "t", "d:A"}, {{"d:Tab"}, {"u:Tab"}, {"t", "d:A"}}},
      {{"d:Tab", "u:Tab", "d:Tab", "u:Tab"}, {{"d:Tab"}, {"u:Tab"}, {"d:Tab"}, {"u:Tab"}}},
      {{"d:Tab", "d:A", "u:A", "t", "u:Tab"}, {{"d:Tab"}, {}, {"d:A"}, {"u:A", "t", "u:Tab"}}},
      {{"d:A", "d:Tab", "t"}, {{"d:A", "d:Tab"}, {}, {"t"}}},
      // A release whose press came in an earlier frame, and non-key events.
      {{"u:A", "t", "m", "t"}, {{"u:A", "t", "m", "t"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Frames(c.events), c.frames) << ::testing::PrintToString(c.events);
  }
}

}  // namespace
}  // namespace hv::setup
