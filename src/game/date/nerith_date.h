// The ghost date's session.
// Least form until the date mini-game lands: the game never starts one (the
// frame loop refuses the request), so no object exists in a run. The object
// carries the interface the input script drives, keeps what it was asked and
// answers from fields a test may set.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::game {

class NerithDate {
 public:
  // A stage direction handed to the date: kind 3 sets the ghost's expression.
  struct Effect {
    int kind = 0;
    std::string text;
  };

  // Advances the dialogue by `steps`.
  void Advance(int steps) { advanced += steps; }
  bool ChoiceShown() const { return choiceOptions > 0; }
  // Picks option `index` (from 0); false when the choice has no such option.
  bool PickChoice(int index) {
    if (index < 0 || index >= choiceOptions) return false;
    picked.push_back(index);
    choiceOptions = 0;
    return true;
  }
  // Remembers the line to reach and advances one step toward it.
  void GoToLine(const std::string& name) {
    lineWanted = name;
    Advance(1);
  }
  bool SelfiePanelUp() const { return state == 1 && mode == 7 && selfiePanel == 1; }
  // While the selfie panel is up: the framing (each value clamped to -2..2)
  // and, with `take`, the picture.
  void SetSelfie(int a, int b, int c, int d, bool take) {
    if (!SelfiePanelUp()) return;
    selfie = {std::clamp(a, -2, 2), std::clamp(b, -2, 2), std::clamp(c, -2, 2), std::clamp(d, -2, 2)};
    if (take) ++selfiesTaken;
  }
  void ApplyEffect(const Effect& effect) { effects.push_back(effect); }
  // The player chose to quit from the option menu while the date runs.
  void RequestQuit() { quitRequested = true; }
  // The date's own UI on the game UI's draw list; `state` carries the noise
  // picture, its normal map and the window's ratio relative to 16:9. Draws
  // nothing until the date mini-game lands; counts its calls and keeps the
  // last state.
  void RecordUi(ui::UiDrawList&, const ui::UiCanvas&, glm::vec2 /*windowSize*/, const ui::UiDrawState& state) {
    ++uiRecordings;
    lastUiState = state;
  }
  void SetTwitch(float amount, float second) {
    twitch = amount;
    twitchSecond = second;
  }

  std::int32_t state = 0;
  std::int32_t mode = 0;
  std::int32_t selfiePanel = 0;
  std::string currentLine;
  int choiceOptions = 0;  // options of the choice on screen; 0: none
  // What the date was asked.
  int advanced = 0;
  std::vector<int> picked;
  std::string lineWanted;
  std::array<int, 4> selfie{};
  int selfiesTaken = 0;
  std::vector<Effect> effects;
  float twitch = 0.0f, twitchSecond = 0.0f;
  int uiRecordings = 0;
  bool quitRequested = false;
  ui::UiDrawState lastUiState{0};
};

}  // namespace hv::game
