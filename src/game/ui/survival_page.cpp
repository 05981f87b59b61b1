// The survival page's layout, texts, input and drawing.
#include "game/ui/survival_page.h"

#include <algorithm>
#include <cmath>

#include "game/audio_interface/game_audio.h"
#include "game/session/game.h"
#include "game/ui/ui_input.h"
#include "game/ui_assets/ui_assets.h"
#include "text/localize.h"

namespace hv::game {
namespace {

namespace dir = ui_direction;
using Card = PcSettingsSource::SurvivalCard;

// Seconds, in the same unit as the dt handed to repeat.Step: the first repeat waits 0.3, later
// ones 0.12.
constexpr float kRepeatDelay = 0.3f, kRepeatInterval = 0.12f;
constexpr std::uint32_t kUpDown = dir::kUp | dir::kDown;
// The pointer's hit range in canvas x, edges included. The highlight bar is drawn 2 wider on both
// sides.
constexpr float kRowLeft = 60.0f, kRowRight = 544.0f;

void Post(Game& game, std::string_view event) {
  if (GameAudio* audio = game.Audio(); audio != nullptr) audio->PostEvent(event, nullptr);
}
bool Flag(const UiInput& input, int flag) { return input.flags[static_cast<std::size_t>(flag)] != 0; }

glm::vec4 White(float a) { return {1.0f, 1.0f, 1.0f, a}; }

// Does not clamp: t must already lie in 0..1, since t = 2 would give -4.
float Smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// Values carry an explicit key flag instead of the "pc_" test of ResolveText, so a plain value
// that happens to begin with "pc_" is shown as it is.
std::string ValueText(const std::string& value, bool isKey, int language) {
  return isKey ? LocalizeFormatted(value, language) : value;
}

}  // namespace

// With lastPointer empty, the first pointer seen afterwards counts as moved, so a pointer already
// resting on a row takes the cursor on that tick.
void SurvivalPage::Reset() {
  cursor = 0;
  hoveredRow = -1;
  pulseClock = 0.0f;
  repeat.Reset();
  lastPointer.reset();
}

// Update and Record both call this, which keeps the hit boxes and the drawn rows the same. The
// rows point at the cards inside `menu`, so the menu must outlive the layout. With sections of 2
// and 3 cards, the first header is at 112..140 and its rows start at 150 and 194; y is then 238,
// and the gap puts the second header at 260 and its first row at 298.
SurvivalLayout SurvivalPage::BuildLayout(const PcSettingsSource::SurvivalMenuModel& menu) {
  std::size_t entries = 0;
  for (const auto& section : menu.sections) entries += section.cards.size();
  const bool compact = entries > 9;
  const float headerHeight = compact ? 24.0f : 28.0f, headerStep = compact ? 30.0f : 38.0f;
  const float rowHeight = compact ? 34.0f : 40.0f, rowStep = compact ? 36.0f : 44.0f;
  const float gap = compact ? 14.0f : 22.0f;

  SurvivalLayout layout;
  float y = 112.0f;
  for (const auto& section : menu.sections) {
    if (section.cards.empty()) continue;
    // Tests the headers placed so far rather than the section's position, so empty sections at the
    // front do not push the first header down.
    if (!layout.headers.empty()) y += gap;
    layout.headers.push_back({section.title, y, y + headerHeight});
    y += headerStep;
    for (const Card& card : section.cards) {
      // The size before the push is the row's own position, so the cursor can index `rows`
      // directly.
      layout.rows.push_back({static_cast<int>(layout.rows.size()), &card, y, y + rowHeight});
      y += rowStep;
    }
  }
  return layout;
}

std::string SurvivalPage::ResolveText(std::string_view text, int language) {
  if (text.size() > 2 && text.starts_with("pc_")) return LocalizeFormatted(text, language);
  return std::string(text);
}

std::string SurvivalPage::RecordLine(std::string_view bestText, int bestWave, int credits, int language) {
  std::string line = std::string(Localize("pc_armory_credits", language)) + "  $" + std::to_string(credits);
  if (bestWave <= 0) return line;
  std::string best(bestText);
  const std::size_t slot = best.find("{}");
  if (best.size() < 2 || slot == std::string::npos) {
    // The record text in the player's language when it has the wave's
    // place, else the English one, which has it.
    best = std::string(Localize("pc_survival_best", language));
    if (best.find("{}") == std::string::npos) best = std::string(Localize("pc_survival_best", kLanguageEnglish));
    // If even the English text has no "{}", it stays as it is and the line shows no wave number.
    if (const std::size_t at = best.find("{}"); at != std::string::npos) best.replace(at, 2, std::to_string(bestWave));
  } else {
    best.replace(slot, 2, std::to_string(bestWave));
  }
  return best + "    /    " + line;
}

// ---------------------------------------------------------------- input

int SurvivalPage::Update(Game& game, PcSettingsSource* source, const UiInput& input, float dt) {
  pulseClock += 60.0f * dt;
  // Comes before the source and row checks, so the player can leave even when there is no source
  // or the menu is empty.
  if (Flag(input, ui_flag::kBack) || Flag(input, ui_flag::kClose)) {
    Post(game, "Play_sys_cursor_01");
    return 1;
  }
  if (source == nullptr) return 0;
  const PcSettingsSource::SurvivalMenuModel menu = source->SurvivalMenu();
  const SurvivalLayout layout = BuildLayout(menu);
  const int rows = static_cast<int>(layout.rows.size());
  if (rows == 0) return 0;
  // The menu is fetched anew each tick and may have shrunk since the cursor was set. The return
  // above guarantees at least one row, which the clamp and the modulo below both need.
  cursor = std::clamp(cursor, 0, rows - 1);

  // repeat.held is read before Step receives this tick's hold. Taps, fresh holds, flags and
  // repeats are merged into one mask, so several of them in one tick still move the cursor by a
  // single row.
  std::uint32_t pressed = (input.directionTap | (input.directionHold & ~repeat.held)) & kUpDown;
  if (Flag(input, ui_flag::kUp)) pressed |= dir::kUp;
  if (Flag(input, ui_flag::kDown)) pressed |= dir::kDown;
  pressed |= repeat.Step(input.directionHold & kUpDown, dt, kRepeatDelay, kRepeatInterval);
  if ((pressed & kUpDown) != 0) {
    // Up wins when both directions are set. Adding `rows` first keeps the left side from going
    // negative: with 5 rows, up from 0 gives 4 and down from 4 gives 0.
    cursor = (pressed & dir::kUp) != 0 ? (rows + cursor - 1) % rows : (cursor + 1) % rows;
    pulseClock = 0.0f;
    Post(game, "Play_sys_cursor_01");
  }

  hoveredRow = -1;
  if (input.hasPointer != 0) {
    // A pointer exists every tick while the window does; only one that moved
    // since the last tick, or a click, may take the cursor from the keys.
    const glm::vec2 at(input.pointerX, input.pointerY);
    const bool click = input.clicks[ui_click::kClick] != 0;
    // Compared in raw input units, before lastPointer is overwritten; the converted position is
    // used only for the hit test.
    const bool moved = !lastPointer.has_value() || *lastPointer != at;
    lastPointer = at;
    const glm::vec2 p = PcScreenPointer(input.pointerX, input.pointerY);
    for (const SurvivalLayout::Row& row : layout.rows) {
      // Rows are spaced further apart than they are high, so at most one can match and the loop
      // may stop there. A pointer in the strip between two rows hovers neither.
      if (p.x < kRowLeft || p.x > kRowRight || p.y < row.top || p.y > row.bottom) continue;
      hoveredRow = row.index;
      if (row.index != cursor && (moved || click)) {
        cursor = row.index;
        pulseClock = 0.0f;
        Post(game, "Play_sys_cursor_01");
      }
      // Returning here keeps an accept flag in the same tick from activating an entry a second
      // time.
      if (click) {
        Post(game, "Play_sys_change_01");
        source->ActivateRow(row.card->id);
        return 2;
      }
      break;
    }
  }
  // Runs after the key and pointer moves, so it activates the row the cursor reached in this tick.
  if (Flag(input, ui_flag::kAccept)) {
    Post(game, "Play_sys_change_01");
    source->ActivateRow(layout.rows[static_cast<std::size_t>(cursor)].card->id);
    return 2;
  }
  return 0;
}

// ---------------------------------------------------------------- drawing

void SurvivalPage::Record(ui::UiDrawList& list, const ui::UiCanvas& canvas, const PcScreenContext& context) {
  if (context.resources == nullptr || context.source == nullptr) return;
  const int language = context.language;
  const ui::BitmapFont* font = context.resources->Font(2, language);
  if (font == nullptr) return;
  const PcSettingsSource::SurvivalMenuModel menu = context.source->SurvivalMenu();
  const SurvivalLayout layout = BuildLayout(menu);
  PcScreenPainter paint(list, canvas, font, language, 9.0f);

  paint.Fill({0.0f, 0.0f, 1280.0f, 720.0f}, {0.008f, 0.009f, 0.012f, 0.96f});
  paint.Text(Localize("pc_survival", language), 28.0f, {76.0f, 32.0f, 620.0f, 78.0f}, 0, {0.98f, 0.98f, 1.0f, 0.96f});
  paint.Text(RecordLine(Localize("pc_survival_best", language), menu.bestWave, menu.credits, language), 15.5f,
             {680.0f, 38.0f, 1204.0f, 78.0f}, 2, {0.82f, 0.84f, 0.88f, 0.72f});
  paint.Rule(86.0f, 76.0f, 1204.0f, 0.24f);
  // The vertical divider is two gradients that meet at y 380 with the same alpha, fading out
  // towards both ends.
  paint.FillDown({580.0f, 112.0f, 581.0f, 380.0f}, White(0.0f), White(0.16f));
  paint.FillDown({580.0f, 380.0f, 581.0f, 636.0f}, White(0.16f), White(0.0f));

  for (const SurvivalLayout::Header& header : layout.headers) {
    paint.Text(Localize(header.title, language), 15.0f, {76.0f, header.top, 532.0f, header.bottom - 2.0f}, 0,
               {0.78f, 0.8f, 0.84f, 0.64f});
    paint.Rule(header.bottom, 76.0f, 532.0f, 0.2f);
  }

  const int rows = static_cast<int>(layout.rows.size());
  // Clamped into a local because this menu is fetched separately from the one Update saw; drawing
  // leaves the cursor itself alone. With no rows it is -1, so no row is highlighted and no details
  // are drawn.
  const int current = rows > 0 ? std::clamp(cursor, 0, rows - 1) : -1;
  // A single flash after a cursor move, not a loop: alpha is 0.26 at clock 0, 0.22 at 3 and stays
  // at 0.18 from 6 on, a tenth of a second later.
  const float pulse = 0.18f + (1.0f - Smoothstep(std::clamp(pulseClock / 6.0f, 0.0f, 1.0f))) * 0.08f;
  for (const SurvivalLayout::Row& row : layout.rows) {
    const bool isCursor = row.index == current;
    const glm::vec4 bar{58.0f, row.top + 2.0f, 546.0f, row.bottom - 2.0f};
    if (isCursor) paint.Bar(bar, pulse, 0.2f);
    if (!isCursor && row.index == hoveredRow) paint.Bar(bar, 0.1f, 0.2f);
    const Card& card = *row.card;
    const bool hasValue = !card.value.empty();
    // The title gives up its right end only when a value needs the space from 404 on.
    paint.Text(ResolveText(card.title, language), 19.0f, {84.0f, row.top, hasValue ? 398.0f : 524.0f, row.bottom}, 0,
               White(isCursor ? 1.0f : 0.72f));
    if (hasValue) {
      paint.Text(ValueText(card.value, card.valueIsKey, language), 14.5f, {404.0f, row.top, 524.0f, row.bottom}, 2,
                 {0.92f, 0.94f, 0.96f, isCursor ? 0.94f : 0.48f});
    }
  }
  if (current >= 0) DrawDetails(paint, *layout.rows[static_cast<std::size_t>(current)].card);

  paint.Rule(648.0f, 76.0f, 1204.0f, 0.2f);
  if (context.promptStyle != nullptr) {
    const std::string prompt = "{accept} " + std::string(Localize("pc_ok", language)) + "      {back} " +
                               std::string(Localize("pc_back", language));
    paint.Prompt(*context.resources, *context.promptStyle, prompt, 15.5f, {76.0f, 656.0f, 1204.0f, 710.0f},
                 {0.88f, 0.9f, 0.94f, 0.86f});
  }
}

// Lays the panel out from top to bottom: `next` carries the y where the following block may start,
// and an empty note or detail leaves it unchanged.
void SurvivalPage::DrawDetails(PcScreenPainter& paint, const Card& card) {
  const int language = paint.Language();
  const bool hasValue = !card.value.empty();
  paint.Text(ResolveText(card.title, language), 26.0f, {626.0f, 148.0f, hasValue ? 1044.0f : 1204.0f, 186.0f}, 0,
             White(0.98f));
  if (hasValue) {
    paint.Text(ValueText(card.value, card.valueIsKey, language), 17.0f, {1050.0f, 152.0f, 1204.0f, 186.0f}, 2,
               {0.9f, 0.92f, 0.95f, 0.78f});
  }
  paint.Rule(196.0f, 626.0f, 1204.0f, 0.28f);
  float next = 220.0f;
  if (!card.note.empty()) {
    next = paint.Paragraph(ResolveText(card.note, language), 17.5f, {626.0f, next, 1192.0f, 400.0f},
                           {0.88f, 0.9f, 0.93f, 0.86f}) +
           18.0f;
  }
  if (!card.detail.empty()) {
    next = paint.Paragraph(ResolveText(card.detail, language), 15.5f, {626.0f, next, 1192.0f, next + 120.0f},
                           {0.78f, 0.8f, 0.84f, 0.7f}) +
           18.0f;
  }
  if (card.lines.empty()) return;
  // The table starts at 340 under short texts and moves down under long ones: next = 360 gives
  // 368.
  float y = std::max(340.0f, next + 8.0f);
  // A row may start no lower than 592, so its 44 units end by 636, above the footer rule at 648.
  // Starting at 340, six rows fit (340 to 560) and further facts are dropped. Returning here also
  // avoids drawing the closing rule without any rows.
  if (y > 592.0f) return;
  for (const PcSettingsSource::SurvivalCardLine& fact : card.lines) {
    if (y > 592.0f) break;
    paint.Rule(y, 626.0f, 1204.0f, 0.14f);
    paint.Text(ResolveText(fact.label, language), 15.0f, {626.0f, y + 6.0f, 906.0f, y + 40.0f}, 0,
               {0.74f, 0.76f, 0.8f, 0.66f});
    paint.Text(ValueText(fact.value, fact.valueIsKey, language), 16.5f, {912.0f, y + 6.0f, 1204.0f, y + 40.0f}, 2,
               {0.98f, 0.98f, 1.0f, 0.94f});
    y += 44.0f;
  }
  // y is already one step past the last row drawn, so this rule closes the table whether the facts
  // ran out or the space did.
  paint.Rule(y, 626.0f, 1204.0f, 0.14f);
}

}  // namespace hv::game
