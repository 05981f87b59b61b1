// The survival page: the PC page from which the player starts a night. On
// the left the source's sections ("pc_survival_choose", "pc_survival_runs",
// "pc_survival_gear") with their entries, on the right the details of the
// entry under the cursor (title, value, one or two descriptions and a short
// table of facts), the best wave and the credits in the header and a prompt
// line. It never scrolls: a menu long enough to pass the footer draws its
// last rows over it.
//
// A view and controller only: the card menu comes from the settings source
// every tick and frame (SurvivalMenu), and pressing an entry is the source's
// (ActivateRow with the entry's id): it starts a night, opens the armory or
// the crosshair page. The page keeps only its cursor, hover, pulse clock,
// repeat and last pointer, which the option menu resets when the page is
// left. Without a sound interface the page is silent; without the UI font it
// draws nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "game/ui/pc_screen_draw.h"

namespace hv::ui {
class UiDrawList;
struct UiCanvas;
}  // namespace hv::ui

namespace hv::game {

class Game;
struct UiInput;

// Where the page's headers and rows go, in canvas pixels; rows are counted
// from 0 over every section and point into the menu they were built from.
struct SurvivalLayout {
  struct Header {
    std::string_view title;
    float top = 0.0f, bottom = 0.0f;
  };
  struct Row {
    int index = 0;
    const PcSettingsSource::SurvivalCard* card = nullptr;
    float top = 0.0f, bottom = 0.0f;
  };
  std::vector<Header> headers;
  std::vector<Row> rows;
};

class SurvivalPage {
 public:
  virtual ~SurvivalPage() = default;
  virtual void Reset();
  // One tick of the page's input: 1 when the player left it, 2 when an entry
  // was activated, else 0.
  virtual int Update(Game& game, PcSettingsSource* source, const UiInput& input, float dt);
  virtual void Record(ui::UiDrawList& list, const ui::UiCanvas& canvas, const PcScreenContext& context);

  // From y 112: a header per section with entries (28 high, 38 on) and its
  // rows (40 high, 44 on), sections 22 apart; with more than 9 entries in
  // all 24 / 30, 34 / 36 and 14. Sections without entries take no room.
  static SurvivalLayout BuildLayout(const PcSettingsSource::SurvivalMenuModel& menu);
  // A text longer than 2 characters that begins with "pc_" is a key, looked
  // up with its packed arguments filled; anything else shows as it is.
  static std::string ResolveText(std::string_view text, int language);
  // The header's record line: the credits text ("pc_armory_credits", two
  // blanks, "$" and the credits), after the best text and "    /    " when
  // the best wave is above 0. The best text is `bestText` (the localised
  // "pc_survival_best") with its first "{}" filled, or, when it is shorter
  // than 2 characters or has no "{}", "pc_survival_best" in the language
  // (or in English when that has no "{}" either) with the wave filled in.
  static std::string RecordLine(std::string_view bestText, int bestWave, int credits, int language);

  // The page state, in its order.
  std::int32_t cursor = 0;
  std::int32_t hoveredRow = -1;
  float pulseClock = 0.0f;  // 60 a second; 0 whenever the cursor moves
  DirectionRepeat repeat;  // the held directions' key repeat
  // The pointer of the last tick that had one (menu input units), none after
  // Reset: a pointer resting over a row leaves the cursor where the keys put
  // it; only one that moved (or a click) takes the cursor to its row.
  std::optional<glm::vec2> lastPointer;

 private:
  void DrawDetails(PcScreenPainter& paint, const PcSettingsSource::SurvivalCard& card);
};

}  // namespace hv::game
