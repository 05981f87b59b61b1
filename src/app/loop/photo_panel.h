// The photo mode's panel and its settings: twenty option rows in three
// sections (Camera: take photo, focal length, roll, speed, reset camera;
// Lens: depth of field, focus, aperture, exposure; Image: bloom, lens
// effect, film grain, colour grading, aspect, grid, resolution, filter,
// player body, flashlight, reset settings), each with its values, step and
// wrap rule and value text; the panel's direction input with key repeat and
// menu sounds; and the view the game UI draws.
//
// The frame loop owns one PhotoMode for the whole run: Begin at every
// activation, HandleInput and BuildView every frame while the mode runs. The
// values carry over from one activation to the next; only the first adopts
// its start values. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/ui/photo_panel_view.h"

namespace hv {

namespace game {
class GameAudio;
}

// The option values. The fields keep this order: an activation's start
// values are copied over the current ones as one block.
struct PhotoSettings {
  float focalLength = 12.0f;     // millimetres, one of the twelve standard lengths
  std::int32_t roll = 0;         // degrees, -90..90 in steps of 5
  std::uint32_t speed = 1;       // 0 slow, 1 normal, 2 fast
  bool depthOfField = true;
  std::uint32_t focus = 0;       // 0 auto, 1..14 a distance
  std::uint32_t aperture = 0;    // 0 auto, 1..8 f/1.4 .. f/16
  std::int32_t exposure = 6;     // (index - 6) x 0.5 EV
  bool lensEffect = true;        // the game's lens distortion and colour fringing
  bool bloom = true;
  bool filmGrain = true;
  bool grading = true;           // the game's colour look
  std::int32_t aspect = 0;       // 0 off, 1 "2.39:1", 2 "1.85:1", 3 "4:3", 4 "3:2", 5 "1:1"
  std::uint8_t resolution = 0;   // 0 native, 1 4K
  std::uint8_t filter = 0;       // 0 off, 1 black and white, 2 warm, 3 cool, 4 muted
  bool bodyShown = true;
  bool flashlight = true;        // the flashlight's light stays on
  std::int32_t grid = 0;         // 0 off, 1 thirds, 2 golden ratio, 3 centre cross
  bool operator==(const PhotoSettings&) const = default;
};

// One frame of the panel's input.
struct PhotoPanelInput {
  // Held directions: 0x1000 previous row, 0x2000 next row, 0x4000 lower
  // value, 0x8000 higher value; other bits are ignored.
  std::uint32_t directions = 0;
  bool confirm = false;  // the confirm button went down in this frame
};

inline constexpr int kPhotoRowCount = 20;

// The number of values of a row: 1 for the three action rows (0, 4, 19),
// 12 focal lengths, 37 rolls, 3 speeds, 15 focus choices, 9 apertures, 13
// exposures, 6 aspects, 4 grids, 5 filters, 2 for every other row.
std::int32_t PhotoRowValueCount(int row);

// A value with two decimals, its trailing zeros and a bare point removed
// (0.3, 0.75, 1, 15).
std::string FormatTrimmed(float value);

class PhotoMode {
 public:
  // What HandleInput asks of the frame loop.
  enum Action : int { kNone = 0, kTakePhoto = 1, kResetCamera = 2, kSettingsReset = 3 };

  // An activation with its start values: they are normalised (the nearest
  // standard focal length, a tie to the shorter; roll within -90..90, aspect
  // 0..5, grid 0..3, resolution 0 or 1, filter at most 4) and kept for
  // "Reset settings"; the first activation also makes them the current
  // values. The current values are normalised alike and the cursor, held
  // directions and both clocks go back to 0.
  void Begin(const PhotoSettings& start);
  // One frame of `seconds`: the highlight clock, the directions (a new press
  // acts at once; a held one again once the repeat timer, set to -0.4 s at
  // the press, reaches 0.1 s, and then every 0.1 s), then the confirm on an
  // action row. Up and down move the cursor and take precedence over left
  // and right, and lower over higher. Menu sounds go to `audio` (null: none).
  int HandleInput(game::GameAudio* audio, const PhotoPanelInput& input, float seconds);
  // Moves the cursor row's value by `delta` (-1 or +1), wrapping or held at
  // the ends as the row has it; a value that stays plays no sound.
  void StepValue(game::GameAudio* audio, int delta);
  // The view of this frame (visible left false): the crop of the aspect on a
  // screen of `screenRatio` (width / height), the grid, the 23 lines, the
  // message (`status` when not empty, else the cursor row's note) and the
  // controls hint, in `language`.
  void BuildView(PhotoPanelView& out, int language, std::string_view status, float screenRatio) const;

  // The row's value index: the focal length's among the twelve, (roll + 90)
  // / 5, 0 or 1 for the switches, aspect and grid clamped to their ranges, 0
  // for the action rows, the stored index for the others.
  std::int32_t RowValue(int row) const;
  // The row's value as shown; empty for a row past the last.
  std::string RowValueText(int row, int language) const;

  // Metres of the focus choice; 0 for auto and any index outside 1..14.
  float FocusDistance() const;
  // The f-number of the aperture choice; 0 for auto and any index outside 1..8.
  float Aperture() const;
  // The free camera's speed factor: 0.35 slow, 2.5 fast, 1.0 otherwise.
  float SpeedFactor() const;
  // The aspect's width / height (of the field's low byte), `screenRatio`
  // for off and any other value.
  float AspectRatio(float screenRatio) const;

  // The current values: what the panel shows and the frame loop applies.
  PhotoSettings settings;

  const PhotoSettings& startSettings() const { return start_; }
  bool initialised() const { return initialised_; }
  std::int32_t cursor() const { return cursor_; }
  float highlightClock() const { return highlightClock_; }

 private:
  void Act(game::GameAudio* audio, std::uint32_t bits);

  PhotoSettings start_;
  bool initialised_ = false;
  std::int32_t cursor_ = 0;
  std::uint32_t heldDirections_ = 0;
  float repeatTimer_ = 0.0f;
  float highlightClock_ = 0.0f;  // sixtieths of a second
};

}  // namespace hv
