// The ghost date's session.
// Least form until the date mini-game lands: the game never starts one (the
// frame loop refuses the request), so no object exists in a run. The object
// carries the interface the input script drives, keeps what it was asked and
// answers from fields a test may set. Its data side is real: the texts and
// pictures come from the program's data pack.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "ui/canvas/ui_canvas.h"
#include "game/date/date_text.h"
#include "ui/draw/ui_draw_list.h"

namespace hv {
class DataPack;
}

namespace hv::game {

// A picture of the date as the UI draws it.
struct NerithDatePicture {
  std::uint32_t image = 0;        // UI image id, 0 for none
  float aspect = 16.0f / 9.0f;    // width / height
};

class NerithDate {
 public:
  // Loads a data pack picture as a UI image from its "pack:" path; the id,
  // 0 when it cannot be loaded. The game UI's preview loader in the program.
  using PackImageLoader = std::function<std::uint32_t(std::string_view path)>;

  // The data pack the date reads (null: the program's); it must outlive the
  // date. For tools and tests.
  void SetDataPack(const DataPack* pack) { pack_ = pack; }
  void SetPackImages(PackImageLoader loader) { packImages_ = std::move(loader); }

  // The entry's bytes as a string; empty when it is absent, cannot be read or
  // the data pack is not open.
  std::string ReadDataFile(std::string_view name) const;
  // Replaces the English table with "text/eng.txt" and, for a language index
  // above 0, the language table with that language's file (Polish above 13);
  // English leaves the language table empty. A missing file leaves its table
  // empty.
  void LoadTexts();
  // The picture `name` + ".png", else + ".jpg", as a UI image. The first
  // entry present decides: its header gives the aspect, the UI loader the id
  // (0 when it cannot decode it). None present: id 0, aspect 16/9.
  NerithDatePicture LoadPicture(std::string_view name);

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

  int language = 0;  // the text language index (0 English .. 13)
  DateText texts;

 private:
  const DataPack& Pack() const;

  const DataPack* pack_ = nullptr;
  PackImageLoader packImages_;
};

}  // namespace hv::game
