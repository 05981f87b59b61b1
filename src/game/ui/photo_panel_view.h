// What the game UI draws of the photo mode: the panel's lines (section
// headings and option rows with their value texts and arrows), the message
// and controls lines, the photo's crop rectangle and the framing grid; and
// the two small framing helpers the UI's bars and guide lines read. The
// frame loop's PhotoMode builds the view every frame.
//
// Plain data and pure functions; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hv {

// One line of the panel: a section heading or an option row.
struct PhotoPanelRow {
  std::string label;
  std::string value;
  bool heading = false;
  bool adjustable = false;  // the row has two or more values
  bool canDecrease = false;
  bool canIncrease = false;
  bool selected = false;
};

struct PhotoPanelView {
  // Set by the frame loop while the panel is not hidden and no photo is
  // taken in the frame, so the panel is never in a photo.
  bool visible = false;
  // x, y, width, height as fractions of the frame, origin at the top left.
  std::array<float, 4> crop{0.0f, 0.0f, 1.0f, 1.0f};
  std::int32_t grid = 0;  // 0 off, 1 thirds, 2 golden ratio, 3 centre cross
  std::int32_t language = 0;
  std::vector<PhotoPanelRow> rows;
  std::string message;  // the status text, else the cursor row's note
  std::string hint;     // the controls line
  float highlightClock = 0.0f;  // sixtieths of a second since the cursor last moved
};

// The guide lines of a grid as fractions of the crop rectangle, used on both
// axes: thirds 1/3 and 2/3, golden ratio 0.381966 and 0.618034, centre cross
// 0.5; none for off or any other value.
std::span<const float> PhotoGridLines(std::int32_t grid);

// The letterbox bars' aspect of the "display.letterbox" setting: 2.39 for 1,
// 1.85 for 2, 0 (no bars) otherwise.
float LetterboxAspect(std::int32_t letterbox);

}  // namespace hv
