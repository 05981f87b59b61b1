// MakeMenuInput: each source of the input state set alone and the record it
// gives, the zoom edges over a run of ticks, and the stick's hysteresis.
// The expected records are written out by hand from the field map, not from
// the conversion's own table.
#include "game/ui/menu_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hv::game {
namespace {

using Setter = std::function<void(InputState&)>;
using Expect = std::function<void(UiInput&)>;

// One row of the table: `set` changes a default InputState and `expect` a default UiInput, so both
// state only what differs from the defaults. `source` is the label printed when the row fails.
struct FieldCase {
  std::string source;
  Setter set;
  Expect expect;  // what the record holds beyond all zero
  // Passed to MakeMenuInput as the buttons of the tick before. Zero suits the rows that need no
  // history; the zoom rows set it, because an edge needs two ticks.
  std::uint32_t previousButtons = 0;
};

// Builds an expectation from bare flag indices. The list is captured by value because the returned
// function runs long after the argument is gone.
Expect Flags(std::vector<int> on) {
  return [on](UiInput& r) {
    for (int i : on) r.flags[i] = 1;
  };
}
// Assigns the whole word rather than ORing a bit in, so a row built with this has exactly the
// given buttons pressed.
Setter Pressed(std::uint32_t bits) {
  return [bits](InputState& s) { s.raw_pressed = bits; };
}
Setter Shortcut(std::uint32_t bits) {
  return [bits](InputState& s) { s.extra2_pressed = bits; };
}

// Rows are independent of each other and can be added in any order. Where several sources share a
// target, each has its own row, so losing one of them shows up under its own label.
std::vector<FieldCase> FieldCases() {
  std::vector<FieldCase> c;
  const auto none = [](UiInput&) {};
  // The d-pad pressed this tick: flags 0 to 3.
  c.push_back({"raw_pressed up", Pressed(0x1000), Flags({0})});
  c.push_back({"raw_pressed down", Pressed(0x2000), Flags({1})});
  c.push_back({"raw_pressed left", Pressed(0x4000), Flags({2})});
  c.push_back({"raw_pressed right", Pressed(0x8000), Flags({3})});
  // Face buttons, shoulders and triggers.
  c.push_back({"raw_pressed square", Pressed(0x1), [](UiInput& r) {
                 // Square lands in two places of the record, a flag and an armory entry; flag 5 is
                 // also reached by back_pressed below, which leaves the armory alone.
                 r.flags[5] = 1;
                 r.armory[1] = 1;
               }});
  // Cross alone gives both 9 and 11. The row that adds confirm_pressed keeps 9 and loses 11.
  c.push_back({"raw_pressed cross", Pressed(0x2), Flags({9, 11})});
  c.push_back({"raw_pressed circle", Pressed(0x4), Flags({10})});
  c.push_back({"raw_pressed triangle", Pressed(0x8), [](UiInput& r) {
                 r.flags[4] = 1;
                 r.armory[2] = 1;
               }});
  c.push_back({"raw_pressed l2", Pressed(0x10), [](UiInput& r) { r.armory[0] = 1; }});
  // R2 shares armory[0] with L2 and with shortcut bit 0x80, but of these three it alone also
  // raises flag 20.
  c.push_back({"raw_pressed r2", Pressed(0x20), [](UiInput& r) {
                 r.flags[20] = 1;
                 r.armory[0] = 1;
               }});
  // L1 and R1 both give flag 12; flag 18 tells them apart, and h_pressed reaches 18 as well.
  c.push_back({"raw_pressed l1", Pressed(0x40), Flags({12, 18})});
  c.push_back({"raw_pressed r1", Pressed(0x80), Flags({12})});
  c.push_back({"raw_pressed start", Pressed(0x100), none});
  c.push_back({"raw_pressed select", Pressed(0x200), none});
  c.push_back({"raw_pressed l3", Pressed(0x400), Flags({19})});
  c.push_back({"raw_pressed r3", Pressed(0x800), none});
  // The zoom game bit's edges; the other game bits give nothing.
  c.push_back({"held zoom, clear before", [](InputState& s) { s.held = 0x1; }, Flags({6})});
  c.push_back({"held zoom, held before", [](InputState& s) { s.held = 0x1; }, none, 0x1});
  // The setter is empty on purpose: held stays 0 while the previous buttons have bit 0, which is
  // the release edge and gives flag 7.
  c.push_back({"zoom clear, held before", [](InputState&) {}, Flags({7}), 0x1});
  // 0x7FE is bits 1 to 10, that is, without the zoom bit 0, and it is held on both ticks.
  c.push_back({"held other game bits", [](InputState& s) { s.held = 0x7FE; }, none, 0x7FE});
  // 0xFFF includes bit 0 and still gives no zoom: the edge comes from comparing `held` with the
  // previous buttons, not from `pressed`.
  c.push_back({"pressed game bits", [](InputState& s) { s.pressed = 0xFFF; }, none});
  // The flag bytes, alone: what they reach where no press decides.
  c.push_back({"pause_pressed", [](InputState& s) { s.pause_pressed = 1; }, Flags({8})});
  c.push_back({"confirm_pressed", [](InputState& s) { s.confirm_pressed = 1; }, Flags({4})});
  // One byte stands in for two buttons: flag 5 is otherwise square's and flag 10 circle's.
  c.push_back({"back_pressed", [](InputState& s) { s.back_pressed = 1; }, Flags({5, 10})});
  c.push_back({"h_pressed", [](InputState& s) { s.h_pressed = 1; }, Flags({18})});
  // The pc flag is cross without the confirm key.
  c.push_back({"cross with confirm_pressed",
               [](InputState& s) {
                 // Cross supplies flag 9 and confirm supplies flag 4, while flag 11, which cross
                 // alone would give, has to stay 0.
                 s.raw_pressed = 0x2;
                 s.confirm_pressed = 1;
               },
               Flags({4, 9})});
  // A press wins over its fallback's absence and presence alike.
  c.push_back({"triangle with confirm_pressed",
               [](InputState& s) {
                 // Both sources aim at flag 4, which must still be 1 and not a sum; armory[2]
                 // comes from triangle alone.
                 s.raw_pressed = 0x8;
                 s.confirm_pressed = 1;
               },
               [](UiInput& r) {
                 r.flags[4] = 1;
                 r.armory[2] = 1;
               }});
  // The shortcut word.
  c.push_back({"extra2_pressed 0x1", Shortcut(0x1), Flags({13})});
  c.push_back({"extra2_pressed 0x2", Shortcut(0x2), Flags({14})});
  // The order crosses here: 0x4 gives flag 16 and 0x8 gives flag 15, so the flag index cannot be
  // computed by counting bits.
  c.push_back({"extra2_pressed 0x4", Shortcut(0x4), Flags({16})});
  c.push_back({"extra2_pressed 0x8", Shortcut(0x8), Flags({15})});
  c.push_back({"extra2_pressed 0x10", Shortcut(0x10), Flags({17})});
  c.push_back({"extra2_pressed 0x20", Shortcut(0x20), Flags({19})});
  // Reaches the same flag as R2 but without armory[0], which has its own shortcut bit, 0x80.
  c.push_back({"extra2_pressed 0x40", Shortcut(0x40), Flags({20})});
  c.push_back({"extra2_pressed 0x80", Shortcut(0x80), [](UiInput& r) { r.armory[0] = 1; }});
  c.push_back({"extra2_pressed 0x100", Shortcut(0x100), [](UiInput& r) { r.armory[1] = 1; }});
  c.push_back({"extra2_pressed 0x200", Shortcut(0x200), [](UiInput& r) { r.armory[2] = 1; }});
  // 0xFFFFFC00 is bits 10 to 31, everything above the last mapped shortcut 0x200.
  c.push_back({"extra2_pressed 0xFFFFFC00", Shortcut(0xFFFFFC00u), none});
  // Copied values.
  c.push_back({"extra_pressed", [](InputState& s) { s.extra_pressed = 0x9; }, [](UiInput& r) { r.music = 0x9; }});
  c.push_back({"left_click", [](InputState& s) { s.left_click = 1; }, [](UiInput& r) { r.clicks[0] = 1; }});
  c.push_back({"left_button", [](InputState& s) { s.left_button = 1; }, [](UiInput& r) { r.clicks[1] = 1; }});
  c.push_back({"right_click", [](InputState& s) { s.right_click = 1; }, [](UiInput& r) { r.clicks[2] = 1; }});
  c.push_back({"wheel", [](InputState& s) { s.wheel = -2.5f; }, [](UiInput& r) { r.wheel = -2.5f; }});
  // The two values differ so that swapped axes would show, and both are exact in binary, so
  // comparing records for equality is sound.
  c.push_back({"look", [](InputState& s) { s.look = {0.25f, 0.75f}; },
               [](UiInput& r) {
                 r.axisX = 0.25f;
                 r.axisY = -0.75f;  // look has y down, the record y up
               }});
  // Held d-pad bits reach directionHold; the other held bits nothing.
  c.push_back({"raw d-pad", [](InputState& s) { s.raw = 0xF000; }, [](UiInput& r) { r.directionHold = 0xF000; }});
  // The complement of 0xF000: the same word with the four d-pad bits left out.
  c.push_back({"raw other bits", [](InputState& s) { s.raw = 0xFFFF0FFFu; }, none});
  // What the conversion does not read.
  c.push_back({"unread bytes and words",
               [](InputState& s) {
                 s.pause_held = s.panel_toggle = s.device_used = s.pad_active = s.stick_move = s.fast_walk = 1;
                 s.x_pressed = s.triggers_pressed = s.auto_pressed = s.skip_pressed = s.p_pressed = 1;
                 s.capture_pose = s.headset_pose = 1;
                 s.survival = s.survival_pressed = 0xFFFFFFFFu;
                 s.mouse = {3.0f, 4.0f};
                 s.gyro_look = {0.1f, 0.2f};
                 s.extra_look = {0.5f, 0.5f};
               },
               none});
  // The input's own pointer is not carried over. The record's pointer fields are expected at their
  // defaults even though the test fills them beforehand.
  c.push_back({"pointer of the input", [](InputState& s) {
                 s.pointer_set = 1;
                 s.pointer = {100.0f, 200.0f};
               },
               none});
  return c;
}

TEST(MakeMenuInput, EachSourceReachesItsFieldsAndNothingElse) {
  for (const FieldCase& c : FieldCases()) {
    // Created anew for each row, so nothing set by one case leaks into the next.
    InputState in;
    c.set(in);
    UiInput expected;
    c.expect(expected);
    // Whatever the record held before is overwritten, the fields other
    // producers fill (directionTap, the pointer) included.
    UiInput out;
    out.flags.fill(1);
    out.directionTap = 0xF000;
    out.hasPointer = 1;
    out.pointerX = out.pointerY = 9.0f;
    out.armory.fill(1);
    MakeMenuInput(out, in, c.previousButtons, 0);
    EXPECT_EQ(out, expected) << c.source;
    // The comparison above already covers the flags; this loop repeats them one by one so that a
    // failure names the index that differs.
    for (int i = 0; i < ui_flag::kCount; ++i) {
      EXPECT_EQ(out.flags[i], expected.flags[i]) << c.source << ": flag " << i;
    }
  }
}

TEST(MakeMenuInput, FlagBytesAboveOneStillGiveFlagsOfOne) {
  InputState in;
  in.raw_pressed = raw_button::kCross;
  // With a value of 2, computing 1 - 2 and storing it in a byte would give 255, so the input has
  // to be reduced to 0 or 1 first.
  in.confirm_pressed = 2;
  in.pause_pressed = 7;
  UiInput out;
  MakeMenuInput(out, in, 0, 0);
  EXPECT_EQ(out.flags[ui_flag::kPc], 0) << "1 - confirm must not wrap";
  EXPECT_EQ(out.flags[ui_flag::kClose], 1);
  EXPECT_EQ(out.flags[ui_flag::kVertical], 1);
}

// Runs the conversion as a sequence. Going from 0x1 to 0x21 and back changes another bit while bit
// 0 stays held, so neither edge may fire; the following 0x0 then gives the single unzoom.
TEST(MakeMenuInput, ZoomEdgesFollowTheHeldGameBitAcrossTicks) {
  struct Tick {
    std::uint32_t held;
    std::uint8_t zoom, unzoom;
  };
  const Tick ticks[] = {{0x0, 0, 0}, {0x1, 1, 0}, {0x1, 0, 0}, {0x21, 0, 0}, {0x1, 0, 0},
                        {0x0, 0, 1}, {0x0, 0, 0}, {0x1, 1, 0}, {0x0, 0, 1}};
  std::uint32_t previous = 0;
  int n = 0;
  for (const Tick& t : ticks) {
    InputState in;
    in.held = t.held;
    UiInput out;
    MakeMenuInput(out, in, previous, 0);
    EXPECT_EQ(out.flags[ui_flag::kZoom], t.zoom) << "tick " << n;
    EXPECT_EQ(out.flags[ui_flag::kUnzoom], t.unzoom) << "tick " << n;
    // Updated after the conversion. Done before it, the tick would be compared with itself and no
    // edge would ever appear.
    previous = in.held;
    ++n;
  }
}

// A direction starts only beyond 0.5 and then lasts while the stick stays beyond 0.35, both limits
// excluded. So 0.4 gives nothing from rest, but after 0.6 it keeps the direction, and 0.3 drops
// it.
TEST(MakeMenuInput, StickDirectionsHaveHysteresis) {
  constexpr std::uint32_t U = ui_direction::kUp, D = ui_direction::kDown, L = ui_direction::kLeft,
                          R = ui_direction::kRight;
  struct Tick {
    const char* what;
    // Positive x is right and positive y is up.
    float x, y;
    std::uint32_t heldDpad;  // raw bits 12 to 15
    // The complete mask, so a row also fails if the opposite direction is left set, as when the
    // stick jumps from -0.6 straight to 0.6.
    std::uint32_t expected;
  };
  // Each tick's previous directions are the tick before's result.
  const Tick ticks[] = {
      {"rest", 0.0f, 0.0f, 0, 0},
      {"y 0.4 from rest", 0.0f, 0.4f, 0, 0},
      {"y 0.6", 0.0f, 0.6f, 0, U},
      {"y back to 0.4 keeps up", 0.0f, 0.4f, 0, U},
      {"y 0.36 keeps up", 0.0f, 0.36f, 0, U},
      {"y 0.3 clears", 0.0f, 0.3f, 0, 0},
      {"y exactly 0.5 from rest", 0.0f, 0.5f, 0, 0},
      {"y 0.5 again", 0.0f, 0.5f, 0, 0},
      {"up", 0.0f, 0.6f, 0, U},
      {"y 0.35 exactly clears", 0.0f, 0.35f, 0, 0},
      {"y -0.4 from rest", 0.0f, -0.4f, 0, 0},
      {"y -0.5 exactly from rest", 0.0f, -0.5f, 0, 0},
      {"y -0.6", 0.0f, -0.6f, 0, D},
      {"y -0.4 keeps down", 0.0f, -0.4f, 0, D},
      {"y -0.35 exactly clears", 0.0f, -0.35f, 0, 0},
      {"down again", 0.0f, -0.6f, 0, D},
      {"straight to up from down", 0.0f, 0.6f, 0, U},
      {"0.4 after that keeps up", 0.0f, 0.4f, 0, U},
      {"x 0.4 from rest", 0.4f, 0.0f, 0, 0},
      {"x 0.5 exactly from rest", 0.5f, 0.0f, 0, 0},
      {"x 0.6", 0.6f, 0.0f, 0, R},
      {"x 0.4 keeps right", 0.4f, 0.0f, 0, R},
      {"x 0.3 clears", 0.3f, 0.0f, 0, 0},
      {"x -0.5 exactly from rest", -0.5f, 0.0f, 0, 0},
      {"x -0.6", -0.6f, 0.0f, 0, L},
      {"x -0.4 keeps left", -0.4f, 0.0f, 0, L},
      {"x -0.35 exactly clears", -0.35f, 0.0f, 0, 0},
      {"a diagonal sets both axes", 0.6f, -0.6f, 0, R | D},
      {"both axes keep theirs", 0.4f, -0.4f, 0, R | D},
      {"each axis clears alone", 0.3f, -0.4f, 0, D},
      {"rest again", 0.0f, 0.0f, 0, 0},
      // The held d-pad is ORed in before the stick, and counts as held for
      // the next tick's hysteresis.
      {"d-pad up with the stick down", 0.0f, -0.6f, U, U | D},
      {"d-pad left and right", 0.0f, 0.0f, L | R, L | R},
      {"d-pad up", 0.0f, 0.0f, U, U},
      {"d-pad released, stick 0.4", 0.0f, 0.4f, 0, U},
      {"stick 0.3", 0.0f, 0.3f, 0, 0},
  };
  std::uint32_t previous = 0;
  for (const Tick& t : ticks) {
    InputState in;
    in.move = {t.x, t.y};
    in.raw = t.heldDpad;
    UiInput out;
    MakeMenuInput(out, in, 0, previous);
    EXPECT_EQ(out.directionHold, t.expected) << t.what;
    // Feeds back the whole result, d-pad bits included. That is why releasing d-pad up with the
    // stick at 0.4 still yields up, though 0.4 from rest would not.
    previous = out.directionHold;
  }
}

TEST(MakeMenuInput, AnAxisGivesOneDirectionEvenWhenBothWereHeld) {
  // Previous directions with all four set (the d-pad held): each axis keeps
  // the one direction its stick still holds.
  InputState in;
  // 0.4 lies between the two limits, so a direction can come only from the previous mask. Up and
  // down are both in it, and the sign of y picks up; x picks right the same way.
  in.move = {0.4f, 0.4f};
  UiInput out;
  MakeMenuInput(out, in, 0, ui_direction::kAll);
  EXPECT_EQ(out.directionHold, ui_direction::kUp | ui_direction::kRight);
  in.move = {-0.4f, -0.4f};
  // The record is reused and the previous mask is again all four, so up and right from the first
  // call must be replaced, not added to.
  MakeMenuInput(out, in, 0, ui_direction::kAll);
  EXPECT_EQ(out.directionHold, ui_direction::kDown | ui_direction::kLeft);
}

}  // namespace
}  // namespace hv::game
