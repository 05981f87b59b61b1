// The HDR page (19): the output levels, the shape of the HDR picture and its
// colour grading, and the two overlays opened from it that walk the page's
// rows one at a time: the calibration over the renderer's test patterns and
// the look preview over the running game. A row looks and behaves the same
// on the page and in an overlay because both are built by BuildHdrRow and
// both change values through ApplyChoice.
//
// Rows 151, 153 and 164 are row-table entries; the level, picture, look and
// grading rows have handlers here. The grading rows regrade through the
// common end of a value change.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/log.h"
#include "settings/settings.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

using Item = game::PcSettingsSource::Item;

// The seven grading keys: exposure, contrast, highlights, shadows,
// saturation, highlight saturation, blowout.
using Grade = std::array<std::int32_t, 7>;
// The values stand in the order GradeOf reads and SetGrade writes. Exposure is in tenths of a stop
// and the other six are percentages, so 0 is neutral for exposure and 100 for contrast.
constexpr Grade kOriginalGrade = {0, 100, 100, 100, 100, 100, 0};
constexpr Grade kRichGrade = {0, 105, 120, 100, 130, 110, 0};

Grade GradeOf(const Settings::Display& d) {
  // The order must match SetGrade and both preset arrays. A swap in only one place would still
  // compile, since all seven are plain integers, and would write one key's value into another.
  return {d.hdr_exposure,   d.hdr_contrast,   d.hdr_highlights,          d.hdr_shadows,
          d.hdr_saturation, d.hdr_highlight_saturation, d.hdr_blowout};
}

void SetGrade(Settings::Display& d, const Grade& g) {
  d.hdr_exposure = g[0];
  d.hdr_contrast = g[1];
  d.hdr_highlights = g[2];
  d.hdr_shadows = g[3];
  d.hdr_saturation = g[4];
  d.hdr_highlight_saturation = g[5];
  d.hdr_blowout = g[6];
}

// A level list ends with the current value when the fixed values lack it, so
// a hand-edited level can be shown and kept.
std::vector<std::int32_t> WithCurrent(std::vector<std::int32_t> levels, std::int32_t current) {
  // An extra level goes at the end and is not sorted in, so the indices of the fixed levels stay
  // put: a paper white of 85 comes after 500, at index 43. It disappears from the list once
  // another level is chosen and the row is rebuilt.
  if (std::find(levels.begin(), levels.end(), current) == levels.end()) levels.push_back(current);
  return levels;
}

std::vector<std::int32_t> NitsFrom80(std::vector<std::int32_t> levels) {
  // Appends to what it is given, so the caller may put special entries first. With {0} in front,
  // index 1 is 80 nits; with an empty list, index 0 is.
  for (std::int32_t nits = 80; nits <= 500; nits += 10) levels.push_back(nits);
  return levels;
}

// The three list makers are shared by the row builder and by ApplyHdrValueRow. Both pass the
// stored level, which makes an index mean the same level when it is shown and when it is chosen.
std::vector<std::int32_t> PaperWhiteLevels(std::int32_t current) { return WithCurrent(NitsFrom80({}), current); }
std::vector<std::int32_t> PeakLevels(std::int32_t current) {
  return WithCurrent({0, 400, 500, 600, 700, 800, 900, 1000, 1200, 1400, 1600, 1800, 2000, 2500, 3000, 3500, 4000},
                     current);
}
std::vector<std::int32_t> UiWhiteLevels(std::int32_t current) { return WithCurrent(NitsFrom80({0}), current); }

// A level row: each level "{} nits", 0 as `zeroKey` (when given).
Item LevelRow(std::int32_t id, const char* label, const char* note, const std::vector<std::int32_t>& levels,
              std::int32_t current, const char* zeroKey) {
  Item row(id, label, {}, 0, note);
  row.wraps = false;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // The word stands in only for a level of 0. Paper white passes no key, as its fixed levels
    // start at 80.
    row.choices.push_back(levels[i] == 0 && zeroKey != nullptr ? std::string(zeroKey)
                                                               : fmt::format("{} nits", levels[i]));
    // WithCurrent has made sure the level is in the list, so the row always finds its index here.
    if (levels[i] == current) row.value = static_cast<std::int32_t>(i);
  }
  return row;
}

// Percent rows step by 5 from 0 to `top`; a value off the steps shows 0%.
constexpr std::int32_t kPercentStep = 5;

Item PercentRow(std::int32_t id, const char* label, const char* note, std::int32_t top, std::int32_t current) {
  Item row(id, label, {}, 0, note);
  row.wraps = false;
  for (std::int32_t v = 0; v <= top; v += kPercentStep) row.choices.push_back(fmt::format("{}%", v));
  // Index and value differ by the step alone: a contrast of 105 is index 21, and ApplyHdrValueRow
  // multiplies by the same step to get back.
  if (current >= 0 && current <= top && current % kPercentStep == 0) row.value = current / kPercentStep;
  return row;
}

// One entry describes a percent row completely. The member pointer lets BuildHdrRow read and
// ApplyHdrValueRow write the same key, so a new percent row needs no case in either switch, only a
// place on the page.
struct PercentKey {
  std::int32_t id;
  const char* label;
  const char* note;
  std::int32_t top;
  std::int32_t Settings::Display::*field;
};
constexpr PercentKey kPercentRows[] = {
    {157, "pc_hdr_contrast", "pc_note_hdr_contrast", 200, &Settings::Display::hdr_contrast},
    {158, "pc_hdr_highlights", "pc_note_hdr_highlights", 200, &Settings::Display::hdr_highlights},
    {159, "pc_hdr_shadows", "pc_note_hdr_shadows", 200, &Settings::Display::hdr_shadows},
    {160, "pc_hdr_saturation", "pc_note_hdr_saturation", 200, &Settings::Display::hdr_saturation},
    {161, "pc_hdr_highlight_saturation", "pc_note_hdr_highlight_saturation", 200,
     &Settings::Display::hdr_highlight_saturation},
    {162, "pc_hdr_blowout", "pc_note_hdr_blowout", 100, &Settings::Display::hdr_blowout},
};

const PercentKey* FindPercentRow(std::int32_t id) {
  // A null result tells the callers that the row is not a percent row and that their switch should
  // handle it.
  for (const PercentKey& k : kPercentRows)
    if (k.id == id) return &k;
  return nullptr;
}

constexpr std::int32_t kExposureRange = 30;  // tenths of a stop either way

Item ButtonRow(std::int32_t id, const char* label, const char* note) {
  Item row(id, label, {"pc_graphics_value"}, 0, note);
  // Marks the row as a button: pressing it goes to ActivateHdrRow instead of stepping through
  // values.
  row.isAction = true;
  return row;
}

// The overlays' steps.
struct CalibrationStep {
  std::int32_t row;
  std::int32_t pattern;
  const char* instruction;
};
// Array order is the order of the walk. The pattern number is independent of it: the third step,
// row 151, shows pattern 4.
constexpr CalibrationStep kCalibrationSteps[] = {
    {7, 1, "pc_hdr_calibrate_peak"},
    {6, 2, "pc_hdr_calibrate_paper"},
    {151, 4, "pc_hdr_calibrate_shadows"},
    {8, 3, "pc_hdr_calibrate_menus"},
};
// The order of the preview. Each id has to be one BuildHdrRow knows, because the overlay does not
// check its result. The step count follows from the array size.
constexpr std::int32_t kPreviewRows[] = {9, 153, 154, 155, 156, 158, 159, 157, 160, 161, 162};
constexpr std::int32_t kCalibrationStepCount = static_cast<std::int32_t>(std::size(kCalibrationSteps));
constexpr std::int32_t kPreviewStepCount = static_cast<std::int32_t>(std::size(kPreviewRows));

const char* OverlayName(std::int32_t mode) { return mode == 1 ? "calibration" : "look preview"; }

bool Blocked(const Item& row, std::int32_t index) {
  const auto i = static_cast<std::size_t>(index);
  // The list of notes may be shorter than the list of choices. A choice with no note, or with an
  // empty one, is free.
  return i < row.blockedNotes.size() && !row.blockedNotes[i].empty();
}

}  // namespace

bool BuildHdrRow(const Settings& settings, Item& out, std::int32_t rowId) {
  const Settings::Display& d = settings.display;
  // Percent rows are settled by the table first; the switch covers the rest. An unknown id returns
  // false and leaves `out` as it was.
  if (const PercentKey* key = FindPercentRow(rowId)) {
    out = PercentRow(key->id, key->label, key->note, key->top, d.*(key->field));
    return true;
  }
  switch (rowId) {
    case 6:
      out = LevelRow(6, "pc_hdr_paper_white", "pc_note_hdr_paper_white", PaperWhiteLevels(d.hdr_paper_white),
                     d.hdr_paper_white, nullptr);
      return true;
    case 7:
      out = LevelRow(7, "pc_hdr_peak", "pc_note_hdr_peak", PeakLevels(d.hdr_peak), d.hdr_peak, "pc_hdr_peak_auto");
      return true;
    case 8:
      out = LevelRow(8, "pc_hdr_ui_white", "pc_note_hdr_ui_white", UiWhiteLevels(d.hdr_ui_white), d.hdr_ui_white,
                     "pc_hdr_ui_white_same");
      return true;
    case 9:
      out = Item(9, "pc_hdr_reach", {"pc_hdr_reach_natural", "pc_hdr_reach_bright", "pc_hdr_reach_intense"},
                 d.hdr_reach >= 175 ? 2 : d.hdr_reach >= 125 ? 1 : 0, "pc_note_hdr_reach");
      out.wraps = false;
      return true;
    case 151:
    case 153:
    case 164:
      // These rows come from the row table. If the entry is not found the row is reported as
      // unknown, and BuildHdrPage leaves it out.
      if (const RowEntry* entry = FindRowEntry(rowId)) {
        out = RowItem(*entry, settings);
        return true;
      }
      return false;
    case 154: {
      // Stored 2 is Wide (shown second), stored 1 Extended (shown third).
      const std::int32_t shown = d.hdr_colour_range == 2 ? 1 : d.hdr_colour_range == 1 ? 2 : 0;
      const char* notes[] = {"pc_note_hdr_colour_range_game", "pc_note_hdr_colour_range_wide",
                             "pc_note_hdr_colour_range"};
      out = Item(154, "pc_hdr_colour_range",
                 {"pc_hdr_colour_range_game", "pc_hdr_colour_range_wide", "pc_hdr_colour_range_extended"}, shown,
                 notes[shown]);
      out.wraps = false;
      return true;
    }
    case 155: {
      // The grade is not stored as a name: all seven keys are compared with the two presets.
      // Custom is added only when neither matches, so the list has two or three entries. Raising
      // contrast alone from 100 to 105 makes it custom.
      const Grade grade = GradeOf(d);
      out = Item(155, "pc_hdr_grade", {"pc_hdr_grade_original", "pc_hdr_grade_rich"}, 0, "pc_note_hdr_grade");
      out.wraps = false;
      if (grade == kRichGrade) {
        out.value = 1;
      } else if (grade != kOriginalGrade) {
        out.choices.push_back("pc_quality_custom");
        out.value = 2;
      }
      return true;
    }
    case 156: {
      out = Item(156, "pc_hdr_exposure", {}, 0, "pc_note_hdr_exposure");
      out.wraps = false;
      // One choice for each tenth of a stop, 61 in all. Index = stored value + 30, so a stored 0
      // is index 30 and reads "+0.0 EV", and -30 is index 0.
      for (std::int32_t v = -kExposureRange; v <= kExposureRange; ++v)
        out.choices.push_back(fmt::format("{:+.1f} EV", v * 0.1));
      if (d.hdr_exposure >= -kExposureRange && d.hdr_exposure <= kExposureRange)
        out.value = d.hdr_exposure + kExposureRange;
      return true;
    }
    default: return false;
  }
}

void PcSettings::BuildHdrPage(std::vector<Page>& out) {
  const Settings& settings = app_.AppSettings();
  auto section = [&](const char* title, std::initializer_list<std::int32_t> ids) {
    Page page;
    page.title = title;
    for (const std::int32_t id : ids) {
      Item row;
      switch (id) {
        case 150: row = ButtonRow(150, "pc_hdr_calibrate", "pc_note_hdr_calibrate"); break;
        case 152: row = ButtonRow(152, "pc_hdr_preview", "pc_note_hdr_preview"); break;
        case 163: row = ButtonRow(163, "pc_hdr_grade_reset", "pc_note_hdr_grade_reset"); break;
        default:
          // The continue belongs to the loop, not the switch: a row that cannot be built is
          // skipped and no blank one is added.
          if (!BuildHdrRow(settings, row, id)) continue;
          break;
      }
      page.items.push_back(std::move(row));
    }
    out.push_back(std::move(page));
  };
  section("pc_hdr_levels", {150, 7, 6, 151, 8});
  section("pc_hdr_picture", {152, 9, 153, 154, 164});
  // The ids follow the order on screen, which is not numeric: contrast (157) comes after
  // highlights and shadows, as it does in the preview.
  section("pc_hdr_grading", {155, 156, 158, 159, 157, 160, 161, 162, 163});
}

std::optional<PcSettings::ValueChange> PcSettings::ApplyHdrValueRow(std::int32_t rowId, std::int32_t value) {
  Settings::Display& d = app_.AppSettings().display;
  // Takes an index into the row's choices and turns it back into the stored value, the reverse of
  // BuildHdrRow. A change to a row's list has to be made on both sides.
  if (const PercentKey* key = FindPercentRow(rowId)) {
    // Clamped into the row's own list: an index past it must not store a
    // value the row cannot show (a contrast of 500).
    d.*(key->field) = std::clamp(value, 0, key->top / kPercentStep) * kPercentStep;
    return ValueChange::Common;
  }
  auto setLevel = [&](std::int32_t& level, const std::vector<std::int32_t>& levels) {
    // The list was built from the old level before this assignment, so an index to the extra last
    // entry stores the same level again. An index outside the list keeps the stored level; the app
    // is still handed all three levels.
    if (value >= 0 && static_cast<std::size_t>(value) < levels.size()) level = levels[static_cast<std::size_t>(value)];
    app_.SetHdrLevels(d.hdr_paper_white, d.hdr_peak, d.hdr_ui_white);
    return ValueChange::Common;
  };
  switch (rowId) {
    case 6: return setLevel(d.hdr_paper_white, PaperWhiteLevels(d.hdr_paper_white));
    case 7: return setLevel(d.hdr_peak, PeakLevels(d.hdr_peak));
    case 8: return setLevel(d.hdr_ui_white, UiWhiteLevels(d.hdr_ui_white));
    case 9:
      // Stored in percent and passed on as a factor: choice 1 stores 150 and sends 1.5.
      d.hdr_reach = value == 2 ? 200 : value == 1 ? 150 : 100;
      app_.SetHighlightReach(static_cast<float>(d.hdr_reach) / 100.0f);
      return ValueChange::Common;
    // Wide and extended are swapped between screen and storage, the same swap BuildHdrRow makes.
    // Shown 1 stores 2, and shown 2 stores 1.
    case 154: d.hdr_colour_range = value == 1 ? 2 : value == 2 ? 1 : 0; return ValueChange::Common;
    case 155:
      // The third choice, Custom, only shows that neither preset is in force.
      if (value <= 0) SetGrade(d, kOriginalGrade);
      // Choice 2 passes both tests without a write, so the custom grade stays as it is.
      if (value == 1) SetGrade(d, kRichGrade);
      return ValueChange::Common;
    case 156:
      // The reverse of the shift in BuildHdrRow: index 45 stores 15, which is +1.5 stops.
      d.hdr_exposure = std::clamp(value, 0, 2 * kExposureRange) - kExposureRange;
      return ValueChange::Common;
    case 163: SetGrade(d, kOriginalGrade); return ValueChange::Common;
    default: return std::nullopt;
  }
}

bool PcSettings::ActivateHdrRow(std::int32_t rowId) {
  switch (rowId) {
    case 150:
    case 152:
      // 1 is the calibration, 2 the look preview, and 0 means that no overlay is open. The step is
      // reset with it, so each opening begins at the first row.
      hdrCalibrationMode = rowId == 150 ? 1 : 2;
      hdrCalibrationStep = 0;
      keepFocus = true;
      LogInfo("hdr: {} opened", OverlayName(hdrCalibrationMode));
      return true;
    case 163:
      // Not written here: the reset values reach hv.ini with the next whole write.
      SetGrade(app_.AppSettings().display, kOriginalGrade);
      // The reset writes the keys directly and does not pass through ApplyChoice, so the new grade
      // has to be computed here or the picture would keep the old one.
      app_.RecomputeHdrGrade();
      keepFocus = true;
      return true;
    default: return false;
  }
}

bool PcSettings::PageSeeThrough() {
  switch (currentPage) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 19: {
      const Settings::Display& d = app_.AppSettings().display;
      // The graphics pages and the HDR page need all three: HDR on, the see-through option on, and
      // HDR active in Windows. Page 23 is see-through regardless.
      return d.hdr && d.hdr_see_through && app_.WindowsHdrOn();
    }
    case 23: return true;
    default: return false;
  }
}

bool PcSettings::HdrOverlayInForce() {
  // A chosen mode is not enough. Off page 19, or with HDR switched off in the settings or in
  // Windows, the overlay neither draws nor takes input. This only tests; it does not clear the
  // mode.
  return currentPage == 19 && hdrCalibrationMode != 0 && app_.AppSettings().display.hdr && app_.WindowsHdrOn();
}

bool PcSettings::HdrOverlayActive() { return HdrOverlayInForce(); }

PcSettings::HdrStep PcSettings::HdrCalibration() {
  HdrStep out;
  // Outside the overlay the caller gets a default step.
  if (!HdrOverlayInForce()) return out;
  const bool calibration = hdrCalibrationMode == 1;
  const std::int32_t count = calibration ? kCalibrationStepCount : kPreviewStepCount;
  // Clamped in a local copy, so drawing does not change the state; HdrCalibrationInput clamps the
  // stored step itself. The clamp also keeps the array access below in range, as the two overlays
  // have different lengths.
  const std::int32_t step = std::clamp(hdrCalibrationStep, 0, count - 1);
  const auto at = static_cast<std::size_t>(step);
  Item row;
  // The row is built afresh from the settings on each call, so the text shows a change as soon as
  // it is stored.
  BuildHdrRow(app_.AppSettings(), row, calibration ? kCalibrationSteps[at].row : kPreviewRows[at]);

  // The text key and its two numbers are joined by the unit separator character. On the first
  // calibration step the parts are the key, 1 and 4.
  out.stepText = fmt::format("{}{}{}{}{}", calibration ? "pc_hdr_calibrate_step" : "pc_hdr_preview_step", '\x1F',
                             step + 1, '\x1F', count);
  out.label = row.label;
  const std::int32_t choices = static_cast<std::int32_t>(row.choices.size());
  // A row that was not built has no choices, so its value 0 must not be used as an index.
  if (row.value >= 0 && row.value < choices) out.valueText = row.choices[static_cast<std::size_t>(row.value)];
  if (calibration) {
    out.title = kCalibrationSteps[at].instruction;
    out.hint = step + 1 == count ? "pc_hdr_calibrate_hint_last" : "pc_hdr_calibrate_hint";
    out.pattern = kCalibrationSteps[at].pattern;
  } else {
    out.title = row.note;
    out.hint = "pc_hdr_preview_hint";
    out.preview = true;
  }
  // Left is possible when at least one choice below the current one is free. Blocked ones in
  // between do not matter, since the input handler jumps over them.
  out.leftPossible = false;
  if (row.value >= 1 && row.value <= choices) {
    for (std::int32_t i = 0; i < row.value; ++i) out.leftPossible = out.leftPossible || !Blocked(row, i);
  }
  out.rightPossible = false;
  // The same test for the choices above. The start is kept at 0 or more because Blocked turns the
  // index into an unsigned number.
  for (std::int32_t i = std::max(row.value + 1, 0); i < choices; ++i)
    out.rightPossible = out.rightPossible || !Blocked(row, i);
  return out;
}

void PcSettings::HdrCalibrationInput(std::int32_t stepDirection, std::int32_t previewMove, std::int32_t accept,
                                     std::int32_t back) {
  // Each call carries out one action at most. A value step comes first and returns, so an accept
  // or back arriving with it is dropped.
  if (!HdrOverlayInForce()) return;
  const bool calibration = hdrCalibrationMode == 1;
  const std::int32_t count = calibration ? kCalibrationStepCount : kPreviewStepCount;
  hdrCalibrationStep = std::clamp(hdrCalibrationStep, 0, count - 1);
  const auto at = static_cast<std::size_t>(hdrCalibrationStep);

  if (stepDirection != 0) {
    const std::int32_t direction = stepDirection > 0 ? 1 : -1;
    Item row;
    BuildHdrRow(app_.AppSettings(), row, calibration ? kCalibrationSteps[at].row : kPreviewRows[at]);
    const std::int32_t choices = static_cast<std::int32_t>(row.choices.size());
    // Blocked choices are skipped in the direction of travel: from 1, with 2 blocked, right goes
    // to 3. If all the remaining ones are blocked the index runs off the end and the value stays.
    std::int32_t index = row.value + direction;
    while (index >= 0 && index < choices && Blocked(row, index)) index += direction;
    // Past either end the value stops.
    if (index >= 0 && index < choices) ApplyChoice(row.id, index);
    return;
  }
  // The calibration walks straight through: accept on the last step and back on the first both
  // close it. If both arrive, accept wins. The preview move has no effect here.
  if (calibration) {
    if (accept != 0) {
      if (hdrCalibrationStep + 1 >= count) {
        CloseHdrOverlay();
      } else {
        ++hdrCalibrationStep;
      }
    } else if (back != 0) {
      if (hdrCalibrationStep == 0) {
        CloseHdrOverlay();
      } else {
        --hdrCalibrationStep;
      }
    }
    return;
  }
  if (previewMove != 0) {
    // The preview goes round in a circle. Adding the count first keeps the sum from being
    // negative, since % keeps the sign in C++: from step 0, a move back gives (0 - 1 + 11) % 11 =
    // 10, the last row.
    hdrCalibrationStep = (hdrCalibrationStep + (previewMove > 0 ? 1 : -1) + count) % count;
  } else if (accept != 0 || back != 0) {
    CloseHdrOverlay();
  }
}

void PcSettings::CloseHdrOverlay() {
  // Logged before the mode is cleared, because OverlayName reads it: with 0 it would report the
  // look preview even when the calibration closes. The settings changed on the way stay as chosen.
  LogInfo("hdr: {} closed", OverlayName(hdrCalibrationMode));
  hdrCalibrationMode = 0;
  hdrCalibrationStep = 0;
}

}  // namespace hv
