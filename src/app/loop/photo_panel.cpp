/*
 * Runs the photo panel: a cursor over numbered rows, the settings those rows edit, and the view
 * the UI draws. HandleInput turns held directions into single steps, Act moves the cursor or hands
 * over to StepValue, and StepValue works on a row's value as an index from 0 to its count less 1.
 * RowValue is the reverse mapping from settings to index, and BuildView uses it for the arrows.
 * The row number ties together kRows, IsActionRow, Switch, Wraps, PhotoRowValueCount, StepValue,
 * RowValue and RowValueText, so adding or moving a row means changing them together.
 */
#include "app/loop/photo_panel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/loop/photo_framing.h"
#include "app/loop/photo_lens.h"
#include "game/audio_interface/game_audio.h"
#include "text/localize.h"

namespace hv {
namespace {

constexpr std::uint32_t kPrevious = 0x1000, kNext = 0x2000, kLower = 0x4000, kHigher = 0x8000;
constexpr std::uint32_t kDirections = kPrevious | kNext | kLower | kHigher;
// The timer has to climb from here to kRepeatSeconds, so the first repeat comes after 0.5 s of
// holding and later ones every 0.1 s.
constexpr float kFirstRepeatDelay = -0.4f;  // the repeat timer at a new press
constexpr float kRepeatSeconds = 0.1f;

constexpr std::string_view kCursorSound = "Play_sys_cursor_01";
constexpr std::string_view kChangeSound = "Play_sys_change_01";

// The three strings are keys for Localize, not text to show.
struct RowText {
  std::string_view label;
  std::string_view section;  // empty unless the row opens a section
  std::string_view note;
};

// An entry's position is its row number, the one used in the switches below.
constexpr std::array<RowText, kPhotoRowCount> kRows = {{
    {"pc_photo_take", "pc_photo_section_camera", "pc_note_photo_take"},
    {"pc_photo_focal_length", "", "pc_note_photo_focal_length"},
    {"pc_photo_roll", "", "pc_note_photo_roll"},
    {"pc_photo_speed", "", "pc_note_photo_speed"},
    {"pc_photo_reset", "", "pc_note_photo_reset"},
    {"pc_dof", "pc_photo_section_lens", "pc_note_photo_dof"},
    {"pc_photo_focus", "", "pc_note_photo_focus"},
    {"pc_photo_aperture", "", "pc_note_photo_aperture"},
    {"pc_photo_exposure", "", "pc_note_photo_exposure"},
    {"pc_bloom", "pc_photo_section_image", "pc_note_bloom"},
    {"pc_lens_distortion", "", "pc_note_lens_distortion"},
    {"pc_film_grain", "", "pc_note_photo_grain"},
    {"pc_photo_grading", "", "pc_note_photo_grading"},
    {"pc_photo_aspect", "", "pc_note_photo_aspect"},
    {"pc_photo_grid", "", "pc_note_photo_grid"},
    {"pc_photo_resolution", "", "pc_note_photo_resolution"},
    {"pc_photo_filter", "", "pc_note_photo_filter"},
    {"pc_photo_body", "", "pc_note_photo_body"},
    {"pc_photo_flashlight", "", "pc_note_photo_flashlight"},
    {"pc_photo_reset_settings", "", "pc_note_photo_reset_settings"},
}};

// In step with kFNumbers in photo_lens.cpp: aperture choice n shows entry n - 1.
constexpr std::array<std::string_view, 8> kFNumberTexts = {"f/1.4", "f/2", "f/2.8", "f/4",
                                                           "f/5.6", "f/8", "f/11",  "f/16"};
// Entry n - 1 names aspect preset n of PhotoAspectRatio.
constexpr std::array<std::string_view, 5> kRatioTexts = {"2.39:1", "1.85:1", "4:3", "3:2", "1:1"};
constexpr std::array<std::string_view, 4> kGridTexts = {"pc_off", "pc_photo_grid_thirds", "pc_photo_grid_golden",
                                                        "pc_photo_grid_center"};
constexpr std::array<std::string_view, 5> kFilterTexts = {"pc_off", "pc_photo_filter_bw", "pc_photo_filter_warm",
                                                          "pc_photo_filter_cool", "pc_photo_filter_muted"};

// These are the rows with a value count of 1: they react to confirm and not to lower or higher.
bool IsActionRow(int row) { return row == 0 || row == 4 || row == 19; }

// The switches of the rows with two values that are not indexes (for a
// const or a changeable record).
template <class Settings>
auto Switch(Settings& s, int row) -> decltype(&s.bloom) {
  // Gives a pointer to the row's flag, const when the record is const, so that reading and
  // changing share one mapping. Null tells the caller that the row is no switch.
  switch (row) {
    case 5:
      return &s.depthOfField;
    case 9:
      return &s.bloom;
    case 10:
      return &s.lensEffect;
    case 11:
      return &s.filmGrain;
    case 12:
      return &s.grading;
    case 17:
      return &s.bodyShown;
    case 18:
      return &s.flashlight;
    default:
      return nullptr;
  }
}

bool Wraps(int row) {
  // Switches and short lists go round; focal length, roll, focus, aperture and exposure stop at
  // their ends.
  return PhotoRowValueCount(row) == 2 || row == 3 || row == 13 || row == 14 || row == 15 || row == 16;
}

void Post(game::GameAudio* audio, std::string_view event) {
  if (audio != nullptr) audio->PostEvent(event, nullptr);
}

// Brings these fields onto values the rows can show; a focal length of 30 becomes 28. Speed,
// focus, aperture and exposure are not touched here.
void Normalise(PhotoSettings& s) {
  s.focalLength = StandardFocalLength(NearestStandardFocalIndex(s.focalLength));
  s.roll = std::clamp(s.roll, -90, 90);
  s.aspect = std::clamp(s.aspect, 0, 5);
  s.grid = std::clamp(s.grid, 0, 3);
  s.resolution = s.resolution != 0 ? 1 : 0;
  s.filter = std::min<std::uint8_t>(s.filter, 4);
}

}  // namespace

// The number of index values a row has. Roll has 37, from -90 to 90 in steps of 5; focus and
// aperture have their 14 and 8 choices plus automatic; exposure has 13, from -3 to +3 in half
// steps.
std::int32_t PhotoRowValueCount(int row) {
  switch (row) {
    case 0:
    case 4:
    case 19:
      return 1;
    case 1:
      return 12;
    case 2:
      return 37;
    case 3:
      return 3;
    case 6:
      return 15;
    case 7:
      return 9;
    case 8:
      return 13;
    case 13:
      return 6;
    case 14:
      return 4;
    case 16:
      return 5;
    // The on/off rows and the resolution row.
    default:
      return 2;
  }
}

std::string FormatTrimmed(float value) {
  std::string text = fmt::format("{:.2f}", value);
  // Text without a point, such as "inf", has no decimals to trim. With one, the point stops the
  // loop below: "10.00" shrinks to "10." and then "10", while "2.50" becomes "2.5".
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

void PhotoMode::Begin(const PhotoSettings& start) {
  // Replaced on each call, so the reset row returns to the values of the latest entry, while
  // `settings` lasts from one photo session to the next.
  start_ = start;
  Normalise(start_);
  if (!initialised_) {
    settings = start_;
    initialised_ = true;
  }
  // `settings` can be written from outside the class, so kept values are brought into range again.
  Normalise(settings);
  cursor_ = 0;
  // A direction still held from before counts as a new press on the next input.
  heldDirections_ = 0;
  repeatTimer_ = 0.0f;
  highlightClock_ = 0.0f;
}

int PhotoMode::HandleInput(game::GameAudio* audio, const PhotoPanelInput& input, float seconds) {
  // The clock counts in sixtieths of a second and restarts when the cursor moves or an action row
  // is confirmed.
  highlightClock_ += 60.0f * seconds;
  const std::uint32_t bits = input.directions & kDirections;
  // The bits that are down now and were not at the last call.
  const std::uint32_t pressed = bits & ~heldDirections_;
  if (pressed != 0) {
    repeatTimer_ = kFirstRepeatDelay;
    heldDirections_ = bits;
    // Only the new directions act here, so pressing a second key does not repeat the first.
    Act(audio, pressed);
  } else if (bits != 0) {
    repeatTimer_ += seconds;
    heldDirections_ = bits;
    if (repeatTimer_ >= kRepeatSeconds) {
      // Subtracting instead of clearing keeps the remainder, so the repeat rate holds over uneven
      // frames. One call makes at most one repeat step.
      repeatTimer_ -= kRepeatSeconds;
      Act(audio, bits);
    }
  } else {
    heldDirections_ = 0;
  }
  // Tested after the directions, so confirm applies to the row the cursor has just reached.
  if (!input.confirm || !IsActionRow(cursor_)) return kNone;
  highlightClock_ = 0.0f;
  Post(audio, kChangeSound);
  if (cursor_ == 19) {
    settings = start_;
    return kSettingsReset;
  }
  // The panel only reports these two; taking the photo or resetting the camera is left to the
  // caller.
  return cursor_ == 0 ? kTakePhoto : kResetCamera;
}

void PhotoMode::Act(game::GameAudio* audio, std::uint32_t bits) {
  // One step per call: moving between rows wins over changing a value, previous over next, and
  // lower over higher.
  if ((bits & (kPrevious | kNext)) != 0) {
    const int step = (bits & kPrevious) != 0 ? -1 : 1;
    // Adding the row count keeps the sum from going negative: previous on row 0 gives 19, the last
    // row.
    cursor_ = (cursor_ + step + kPhotoRowCount) % kPhotoRowCount;
    highlightClock_ = 0.0f;
    Post(audio, kCursorSound);
  } else if ((bits & kLower) != 0) {
    StepValue(audio, -1);
  } else if ((bits & kHigher) != 0) {
    StepValue(audio, 1);
  }
}

void PhotoMode::StepValue(game::GameAudio* audio, int delta) {
  const int row = cursor_;
  const std::int32_t n = PhotoRowValueCount(row);
  if (n < 2) return;
  const std::int32_t current = RowValue(row);
  // The second modulo handles a step below 0: lower on filter 0 gives -1 % 5 = -1, then 4. A
  // clamped row at its end stays put, and the return below then skips the sound as well.
  const std::int32_t next = Wraps(row) ? ((current + delta) % n + n) % n : std::clamp(current + delta, 0, n - 1);
  if (next == current) return;
  PhotoSettings& s = settings;
  if (bool* on = Switch(s, row)) {
    *on = next == 1;
  } else {
    switch (row) {
      case 1:
        s.focalLength = StandardFocalLength(next);
        break;
      case 2:
        // Index 18 is level and 20 is +10 degrees; RowValue does the inverse.
        s.roll = 5 * next - 90;
        break;
      case 3:
        s.speed = static_cast<std::uint32_t>(next);
        break;
      case 6:
        s.focus = static_cast<std::uint32_t>(next);
        break;
      case 7:
        s.aperture = static_cast<std::uint32_t>(next);
        break;
      case 8:
        s.exposure = next;
        break;
      case 13:
        s.aspect = next;
        break;
      case 14:
        s.grid = next;
        break;
      case 15:
        s.resolution = static_cast<std::uint8_t>(next);
        break;
      case 16:
        s.filter = static_cast<std::uint8_t>(next);
        break;
      default:
        return;
    }
  }
  Post(audio, kCursorSound);
}

std::int32_t PhotoMode::RowValue(int row) const {
  const PhotoSettings& s = settings;
  switch (row) {
    case 1:
      return NearestStandardFocalIndex(s.focalLength);
    case 2:
      // Integer division drops a remainder: a roll of 12 reads as index 20, and a step up sets 15.
      return (s.roll + 90) / 5;
    case 3:
      // Capped before the cast so that a huge unsigned value does not turn negative.
      return static_cast<std::int32_t>(std::min<std::uint32_t>(s.speed, INT32_MAX));
    case 6:
      return static_cast<std::int32_t>(std::min<std::uint32_t>(s.focus, INT32_MAX));
    case 7:
      return static_cast<std::int32_t>(std::min<std::uint32_t>(s.aperture, INT32_MAX));
    case 8:
      return s.exposure;
    case 13:
      return std::clamp(s.aspect, 0, 5);
    case 14:
      return std::clamp(s.grid, 0, 3);
    case 15:
      return s.resolution;
    case 16:
      return s.filter;
    default:
      break;
  }
  if (const bool* on = Switch(s, row)) return *on ? 1 : 0;
  return 0;
}

std::string PhotoMode::RowValueText(int row, int language) const {
  const PhotoSettings& s = settings;
  const auto text = [language](std::string_view key) { return std::string(Localize(key, language)); };
  // Must come before the general switch test, which also matches row 17 and would say on or off.
  if (row == 17) return text(s.bodyShown ? "pc_photo_shown" : "pc_photo_hidden");
  if (const bool* on = Switch(s, row)) return text(*on ? "pc_on" : "pc_off");
  switch (row) {
    case 0:
      return text("pc_photo_capture");
    case 1:
      return fmt::format("{} mm", std::lround(s.focalLength));
    case 2:
      // Only the plus sign is added by hand; a negative number brings its own.
      return s.roll > 0 ? fmt::format("+{}", s.roll) : fmt::format("{}", s.roll);
    case 3:
      return text(s.speed == 0 ? "pc_photo_speed_slow" : s.speed == 2 ? "pc_photo_speed_fast" : "pc_photo_speed_normal");
    case 4:
    case 19:
      return text("pc_reset_value");
    case 6: {
      if (s.focus == 0) return text("pc_photo_auto");
      std::string metres = text("pc_photo_metres");
      // The translation decides where the number goes; the 7 is the length of "{value}". A text
      // without the placeholder is returned unchanged.
      if (const std::size_t at = metres.find("{value}"); at != std::string::npos)
        metres.replace(at, 7, FormatTrimmed(FocusDistance()));
      return metres;
    }
    case 7:
      if (s.aperture < 1 || s.aperture > 8) return text("pc_photo_auto");
      return std::string(kFNumberTexts[s.aperture - 1]);
    case 8: {
      // Exposure 9 shows "+1.5 EV", 4 shows "-1.0 EV" and 6 shows "0.0 EV".
      const float ev = static_cast<float>(s.exposure - 6) * 0.5f;
      return fmt::format("{}{:.1f} EV", ev > 0.0f ? "+" : "", ev);
    }
    case 13: {
      const std::int32_t aspect = RowValue(13);
      return aspect == 0 ? text("pc_off") : std::string(kRatioTexts[aspect - 1]);
    }
    case 14:
      return text(kGridTexts[RowValue(14)]);
    case 15:
      return text(s.resolution == 1 ? "pc_photo_resolution_4k" : "pc_photo_resolution_native");
    case 16:
      return text(s.filter <= 4 ? kFilterTexts[s.filter] : kFilterTexts[0]);
    default:
      return {};
  }
}

void PhotoMode::BuildView(PhotoPanelView& out, int language, std::string_view status, float screenRatio) const {
  // Clears a view the caller may reuse; otherwise the rows would pile up from frame to frame.
  out = PhotoPanelView{};
  out.language = language;
  out.highlightClock = highlightClock_;
  const CropRect crop = LetterboxRect(screenRatio, AspectRatio(screenRatio));
  out.crop = {crop.x, crop.y, crop.width, crop.height};
  out.grid = RowValue(14);
  // The extra three are the section headings.
  out.rows.reserve(kPhotoRowCount + 3);
  for (int row = 0; row < kPhotoRowCount; ++row) {
    const RowText& t = kRows[static_cast<std::size_t>(row)];
    // A heading takes a place of its own, so positions in out.rows run ahead of row numbers: row 5
    // ends up at position 7.
    if (!t.section.empty()) {
      PhotoPanelRow heading;
      heading.label = std::string(Localize(t.section, language));
      heading.heading = true;
      out.rows.push_back(std::move(heading));
    }
    const std::int32_t count = PhotoRowValueCount(row);
    const std::int32_t value = RowValue(row);
    const bool wraps = count >= 2 && Wraps(row);
    PhotoPanelRow line;
    line.label = std::string(Localize(t.label, language));
    line.value = RowValueText(row, language);
    line.adjustable = count >= 2;
    // A wrapping row offers both arrows even at its ends, matching what StepValue does there.
    line.canDecrease = line.adjustable && (value > 0 || wraps);
    line.canIncrease = line.adjustable && (value + 1 < count || wraps);
    line.selected = row == cursor_;
    out.rows.push_back(std::move(line));
  }
  // A status text takes the place of the selected row's note while it is not empty.
  out.message = !status.empty() ? std::string(status)
                                : std::string(Localize(kRows[static_cast<std::size_t>(cursor_)].note, language));
  out.hint = std::string(Localize("pc_photo_hint", language));
}

float PhotoMode::FocusDistance() const {
  // The range is tested on the unsigned value, before the cast. 0 stands for automatic here, as in
  // Aperture.
  return settings.focus >= 1 && settings.focus <= 14 ? PhotoFocusDistance(static_cast<std::int32_t>(settings.focus))
                                                     : 0.0f;
}

float PhotoMode::Aperture() const {
  return settings.aperture >= 1 && settings.aperture <= 8 ? PhotoFNumber(static_cast<std::int32_t>(settings.aperture))
                                                          : 0.0f;
}

float PhotoMode::SpeedFactor() const {
  switch (settings.speed) {
    case 0:
      return 0.35f;
    case 2:
      return 2.5f;
    // Speed 1 is the normal pace, and an unknown value falls back to it.
    default:
      return 1.0f;
  }
}

float PhotoMode::AspectRatio(float screenRatio) const { return PhotoAspectRatio(settings.aspect, screenRatio); }

}  // namespace hv
