// The PC menu's input side over the PC menu's fixtures: a recording game
// audio (the sound events in order), a table source that records what the
// menu asks of it, and frame times given by each test.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/ui/ui_input.h"
#include "support/game/recording_audio.h"
#include "ui/choice/choice_dialog.h"
#include "ui/pc_menu/pc_menu_fixture.h"

namespace hv::game::test_pc_menu {
namespace {

// The recording audio writes one string per call, and Sounds() keeps those that start with
// "PostEvent". The expected strings therefore carry that prefix, and the lists are compared whole
// and in order, so one extra or missing sound fails a test.
constexpr const char* kCursor = "PostEvent Play_sys_cursor_01";
constexpr const char* kChange = "PostEvent Play_sys_change_01";
// One frame is far shorter than the half second before a held direction repeats. Two frames in a
// row with the same direction held therefore count as one press unless a test passes longer times.
constexpr float kFrame = 1.0f / 30.0f;

// The table source with the calls the input side makes recorded too.
class InputSource : public TableSource {
 public:
  // The call is recorded before the depth is looked at, so a refused step back at depth 0 still
  // leaves "back" in the list. False tells the menu that there is no page left to return to, and a
  // normal page then answers the input by leaving, with result 1.
  bool GoBack() override {
    calls.push_back("back");
    if (depth == 0) return false;
    --depth;
    return true;
  }
  // When this is false, running an action row sends the focus back to row 0. Tests that check the
  // focus after an action set keepFocus so that the row stays put.
  bool KeepsFocusAfterAction() override { return keepFocus; }
  // Besides recording the call, this stores the tab, so a later step starts from it: previous from
  // tab 0 of three gives 2, and next from there gives 0.
  void SelectTab(std::int32_t t) override {
    calls.push_back("tab " + std::to_string(t));
    tab = t;
  }
  void OpenSupportPage() override { calls.push_back("support"); }
  // While this is true the menu hands its input to HdrCalibrationInput instead of moving a focus
  // or changing rows.
  bool HdrOverlayActive() override { return ownsInput; }
  // The four numbers are the horizontal step, the vertical step, accept and cancel. Left arrives
  // as "-1 0 0 0", down as "0 1 0 0", and a click counts as accept.
  void HdrCalibrationInput(std::int32_t h, std::int32_t v, std::int32_t a, std::int32_t c) override {
    calls.push_back("page input " + std::to_string(h) + " " + std::to_string(v) + " " + std::to_string(a) + " " +
                    std::to_string(c));
  }
  // std::to_string writes a float with six decimals, so a seek of -10 is recorded as "-10.000000"
  // and a quarter as "0.250000". The expected strings have to be spelled the same way.
  void ArchiveMusicControl(std::int32_t rowId, std::int32_t command, float value) override {
    calls.push_back("music " + std::to_string(rowId) + " " + std::to_string(command) + " " + std::to_string(value));
  }
  // The answer is put together from the three id sets on each call, so a test can make a row
  // music, locked or playing just by inserting its id. The other fields keep their defaults.
  Row RowPreview(std::int32_t rowId) override {
    Row row;
    row.isMusic = music.count(rowId) != 0;
    row.locked = locked.count(rowId) != 0;
    row.playing = playing.count(rowId) != 0;
    return row;
  }

  // The calls other than "stop preview", which most moves make.
  std::vector<std::string> Changes() const {
    // This copies the list and leaves the recorded calls in place; the rig's own Changes() also
    // empties them. A test that wants to see "stop preview" has to compare source.calls itself.
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c != "stop preview") out.push_back(c);
    return out;
  }

  int depth = 0;  // pages GoBack can still leave
  bool keepFocus = false;
  bool ownsInput = false;
  // These hold row ids. On the museum pages built by Cards() the ids match the row indexes, so {2}
  // means the third exhibit.
  std::set<std::int32_t> music, locked, playing;
};

// Everything one menu needs, held together. The menu is given pointers to this rig's source and
// text instance, so a rig must stay where it is once Open() has run; a copy's menu would still
// point into the old rig.
struct Rig {
  ui::UifModel model = OptionMenuModel();
  PcMenu menu;
  InputSource source;
  test::RecordingAudio audio;
  // Optional because it is built from the model in the constructor body; it is filled there,
  // before Open() takes its address.
  std::optional<FixedMetricsInstance> instance;

  Rig() {
    menu.BuildElements(model, 0, 1);
    instance.emplace(model);
  }
  // Opens the menu with nothing held: one empty frame after opening, since
  // the directions held at the first frame are taken as held from before.
  void Start() {
    // The empty frame lasts zero seconds, so it releases the directions without adding any time on
    // the page. The support shortcut test counts its half second from exactly this point. The
    // calls made by opening and by this frame are then dropped.
    Open();
    Frame({}, 0.0f);
    source.calls.clear();
  }
  // This can be called again on the same rig to open the menu anew, which puts the focus back on
  // row 0. It clears the source's calls but not the audio's. Use it in place of Start() when the
  // first frame itself is under test.
  void Open() {
    menu.Attach(&source);
    menu.SetTextContext(&*instance, 0);
    source.calls.clear();
  }
  // The result is 0 while the menu stays open and 1 when the input leaves it.
  std::int32_t Frame(const UiInput& input, float seconds = kFrame) { return menu.HandleInput(&audio, input, seconds); }
  // The sound events since the last call.
  std::vector<std::string> Sounds() {
    // Clearing drops every recorded audio call, including those that are not sound events. A bare
    // call to Sounds() is how the tests throw away the sounds of their own set-up.
    std::vector<std::string> out = audio.Starting("PostEvent");
    audio.calls.clear();
    return out;
  }
  std::vector<std::string> Changes() {
    // The source is emptied after the copy, so two calls in a row give the changes of separate
    // steps. The "stop preview" entries that were filtered out are lost with them.
    std::vector<std::string> out = source.Changes();
    source.calls.clear();
    return out;
  }
};

using Sounds = std::vector<std::string>;
using Calls = std::vector<std::string>;

// The flag is an index into the flags array, not a bit, so one call sets one flag.
UiInput Flagged(int flag) {
  UiInput in;
  in.flags[static_cast<std::size_t>(flag)] = 1;
  return in;
}
// The directions are bits and can be joined, as in kDown | kRight. This describes what is held
// during a frame; the menu finds new presses by comparing it with the frame before, hence the
// empty frames between two presses of one key.
UiInput Held(std::uint32_t directions) {
  UiInput in;
  in.directionHold = directions;
  return in;
}
// A pointer at root units (x before the -7.5 of the canvas centre).
UiInput PointerAt(glm::vec2 root, bool click = false, bool secondary = false) {
  // Entry 0 of the clicks is the primary button and entry 2 the secondary one. The shift of 7.5
  // turns a root x into the pointer's own x, so root x 7.5 is pointer x 0, while y is used as it
  // is.
  UiInput in;
  in.hasPointer = 1;
  in.pointerX = root.x - 7.5f;
  in.pointerY = root.y;
  in.clicks[0] = click ? 1 : 0;
  in.clicks[2] = secondary ? 1 : 0;
  return in;
}
// Pixels of a 1280 by 720 screen are turned into pointer units: the origin is at (640, 360), ten
// pixels make one unit and y points up. Pixel (950, 670) becomes (31, -31).
UiInput PointerAtPixel(glm::vec2 p, bool click = false) {
  UiInput in;
  in.hasPointer = 1;
  in.pointerX = (p.x - 640.0f) / 10.0f;
  in.pointerY = (360.0f - p.y) / 10.0f;
  in.clicks[0] = click ? 1 : 0;
  return in;
}

// Pages of plain two-choice items, one per count, ids counted on.
std::vector<Page> Pages(std::initializer_list<int> counts) {
  std::vector<Page> pages;
  std::int32_t id = 0;
  for (int n : counts) {
    // The size is read before the page is added, so it is the new page's own index. Counts of {3,
    // 2} would give ids 0 to 2 on page 0 and 3 to 4 on page 1.
    pages.push_back(MakePage(n, id, static_cast<std::int32_t>(pages.size())));
    id += n;
  }
  return pages;
}

// ---- MoveFocus -----------------------------------------------------------

TEST(PcMenuInputFocus, MovesWrapOverTabStripRowsAndBackRow) {
  // With tabs the ring is -1, 0, 1, 2, 3, and without them it is 0 to 3. Down from the back row at
  // 3 thus reaches -1 or 0 depending on the tabs. The last case moves by 9 from row 0, runs past
  // the back row and lands on the tab strip.
  struct Case {
    bool tabs;
    std::int32_t from;
    std::int32_t delta;
    std::int32_t to;
  };
  // Three rows: the back row is 3, the tab strip -1.
  const Case cases[] = {
      {true, 2, 1, 3},  {true, 3, 1, -1}, {true, -1, 1, 0}, {true, 0, -1, -1},
      {true, -1, -1, 3}, {true, 3, -1, 2}, {false, 2, 1, 3}, {false, 3, 1, 0},
      {false, 0, -1, 3}, {true, 0, 9, -1},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.source.pages = Pages({3});
    if (c.tabs) rig.source.tabs = {"t_a", "t_b"};
    rig.Start();
    rig.menu.SetFocus(c.from);
    // A preview and an open confirmation are set up so that the move has something to clear.
    // Neither call may add a sound or a source call of its own, because the exact lists below have
    // room for the move's entries only.
    rig.menu.SetPreview(0, 1);
    rig.menu.OpenConfirmation(false);
    rig.menu.MoveFocus(&rig.audio, c.delta);
    EXPECT_EQ(rig.menu.Focus(), c.to) << c.tabs << " " << c.from << " " << c.delta;
    EXPECT_FALSE(rig.menu.ConfirmationOpen());
    EXPECT_EQ(rig.menu.PreviewItem(), -1);
    EXPECT_EQ(rig.menu.AnimationClock(), 0.0f);
    // This compares the raw calls, since Changes() would filter out the one entry expected here.
    EXPECT_EQ(rig.source.calls, Calls{"stop preview"});
    EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
  }
}

// The focus goes 0, 1, 2 and back to 1. The empty frames in between release the key; without the
// first one the second Down would be the same press still held. The menu's own counter and the
// posted events must both come to three.
TEST(PcMenuInputFocus, UpAndDownMoveTheFocusAndCountTheCursorSound) {
  Rig rig;
  rig.source.pages = Pages({3});
  rig.Start();
  rig.Frame(Held(ui_direction::kDown));
  rig.Frame({});
  rig.Frame(Held(ui_direction::kDown));
  EXPECT_EQ(rig.menu.Focus(), 2);
  rig.Frame({});
  rig.Frame(Held(ui_direction::kUp));
  EXPECT_EQ(rig.menu.Focus(), 1);
  EXPECT_EQ(rig.menu.CursorSounds(), 3);
  EXPECT_EQ(rig.Sounds(), (Sounds{kCursor, kCursor, kCursor}));
}

// A walk key still held as the menu opens (the menus read the walk keys as
// directions) is no press and does not repeat; released and pressed again it
// acts. A tap (the input script's) is a press even over it.
TEST(PcMenuInputFocus, DirectionsHeldAsTheMenuOpensActOnlyOncePressedAgain) {
  // This test uses Open() and not Start(), because the empty frame in Start() would release the
  // keys and turn the next hold into a press.
  Rig rig;
  rig.source.pages = Pages({3});
  rig.Open();
  // Thirty frames of 1/30 s make one second, well past the half second at which a real press would
  // begin to repeat. The unchanged focus therefore rules out a late repeat as well as a first
  // press.
  for (int i = 0; i < 30; ++i) rig.Frame(Held(ui_direction::kRight | ui_direction::kDown));
  EXPECT_EQ(rig.menu.Focus(), 0);
  EXPECT_EQ(rig.Changes(), Calls{});
  EXPECT_EQ(rig.Sounds(), Sounds{});

  rig.Frame({});
  rig.Frame(Held(ui_direction::kDown));
  EXPECT_EQ(rig.menu.Focus(), 1);
  rig.Frame({});
  rig.Frame(Held(ui_direction::kRight));
  EXPECT_EQ(rig.Changes(), Calls{"apply 1 1"});
  EXPECT_EQ(rig.Sounds(), (Sounds{kCursor, kCursor}));

  // Opened again with Down held: a tap of Down still moves the focus.
  rig.Open();
  // The first frame after opening takes Down as held from before. The tap then comes on top of the
  // hold in the second frame. Ending on row 1 also shows that opening again had put the focus back
  // on row 0; from row 1 the tap would have reached row 2.
  rig.Frame(Held(ui_direction::kDown));
  UiInput tap = Held(ui_direction::kDown);
  tap.directionTap = ui_direction::kDown;
  rig.Frame(tap);
  EXPECT_EQ(rig.menu.Focus(), 1);
}

// ---- ChangeValue ---------------------------------------------------------

struct ValueCase {
  const char* what;
  int choices;
  std::int32_t value;
  // When set, a step past either end goes round to the other; when not, it does nothing there.
  bool wraps;
  std::int32_t direction;
  // True stands for accept or a click on the row, false for a left or right step. Plain rows treat
  // both alike, but action and confirm rows do not.
  bool activate;
  Calls calls;
  std::int32_t value_after;
  std::int32_t preview;  // preview choice, -1 none
  Sounds sounds;
};

// With three choices and wrapping, a step back from 0 applies 2 and a step forward from 2 applies
// 0. Where the step is clamped, or the only choice leads back to itself, the value does not
// change, and then there must be neither an apply call nor a sound.
TEST(PcMenuInputValue, PlainRowsStepWrapClampAndPreviewBlockedChoices) {
  // Item 0; choice 2 of each blocked item carries a blocked note.
  const ValueCase cases[] = {
      {"step forward", 3, 0, true, 1, false, {"apply 0 1"}, 1, -1, {kCursor}},
      {"step back wraps", 3, 0, true, -1, false, {"apply 0 2"}, 2, -1, {kCursor}},
      {"step forward wraps", 3, 2, true, 1, false, {"apply 0 0"}, 0, -1, {kCursor}},
      {"clamped at the end: nothing", 3, 2, false, 1, false, {}, 2, -1, {}},
      {"clamped at the start: nothing", 3, 0, false, -1, false, {}, 0, -1, {}},
      {"activating steps forward too", 3, 0, false, 1, true, {"apply 0 1"}, 1, -1, {kCursor}},
      {"one choice: nothing", 1, 0, true, 1, false, {}, 0, -1, {}},
  };
  for (const ValueCase& c : cases) {
    Rig rig;
    rig.source.pages = {MakePage(1)};
    rig.source.pages[0].items[0] = MakeItem(0, c.choices);
    rig.source.pages[0].items[0].value = c.value;
    rig.source.pages[0].items[0].wraps = c.wraps;
    rig.Start();
    rig.menu.ChangeValue(&rig.audio, c.direction, c.activate);
    EXPECT_EQ(rig.Changes(), c.calls) << c.what;
    EXPECT_EQ(rig.menu.RowItem(0)->value, c.value_after) << c.what;
    EXPECT_EQ(rig.Sounds(), c.sounds) << c.what;
  }
}

// The step is counted from the previewed choice, not from the value. From value 0 the first step
// previews blocked choice 1 without applying it, and the second goes from 1 to 2 and applies that.
// If it counted from the value, the row could never get past a blocked choice.
TEST(PcMenuInputValue, ABlockedChoiceIsOnlyPreviewedAndSteppingOnAppliesTheNext) {
  Rig rig;
  rig.source.pages = {MakePage(2)};
  Item& item = rig.source.pages[0].items[0];
  // The item is replaced before Start(), so the menu's first build already sees the new choices
  // and notes.
  item = MakeItem(0, 4);
  item.wraps = false;
  item.blockedNotes = {"", "blocked_1", ""};
  rig.Start();
  rig.menu.ChangeValue(&rig.audio, 1, false);
  EXPECT_EQ(rig.Changes(), Calls{});
  EXPECT_EQ(rig.menu.PreviewItem(), 0);
  EXPECT_EQ(rig.menu.PreviewChoice(), 1);
  EXPECT_EQ(rig.menu.HelpTextKey(*rig.menu.RowItem(0)), "blocked_1");
  EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
  rig.menu.ChangeValue(&rig.audio, 1, false);
  EXPECT_EQ(rig.Changes(), Calls{"apply 0 2"});
  EXPECT_EQ(rig.menu.PreviewItem(), -1);
  // Back onto the blocked choice, then back to the current one: the preview
  // drops and nothing is applied.
  rig.menu.ChangeValue(&rig.audio, -1, false);
  EXPECT_EQ(rig.menu.PreviewChoice(), 1);
  rig.menu.ChangeValue(&rig.audio, 1, false);
  EXPECT_EQ(rig.Changes(), Calls{});
  EXPECT_EQ(rig.menu.PreviewItem(), -1);
  // Moving away drops a preview too.
  rig.menu.ChangeValue(&rig.audio, -1, false);
  rig.menu.MoveFocus(&rig.audio, 1);
  EXPECT_EQ(rig.menu.PreviewItem(), -1);
}

TEST(PcMenuInputValue, ActionConfirmAndListRows) {
  // Activating a confirm row opens its question, while a step changes its value directly. Its step
  // back from 0 is clamped but still posts the cursor sound, unlike a clamped plain row, which is
  // silent. A list row opens for activation and for a step in either direction, and a disabled row
  // ignores everything.
  struct Case {
    const char* what;
    bool action, confirms, list, defaultYes, keepFocus, enabled;
    int choices;
    std::int32_t direction;
    bool activate;
    Calls calls;
    bool confirmOpen;
    // Choice 0 is yes and 1 is no. The value is compared only in the cases where the confirmation
    // is open.
    std::int32_t confirmChoice;
    bool listOpen;
    std::int32_t focusAfter;
    Sounds sounds;
  };
  // The focused row is row 1 (item 1) of three.
  const Case cases[] = {
      {"action runs when activated", true, false, false, false, false, true, 0, 1, true, {"activate 1"}, false, 1, false, 0, {kChange}},
      {"action keeps the focus", true, false, false, false, true, true, 0, 1, true, {"activate 1"}, false, 1, false, 1, {kChange}},
      {"action ignores steps", true, false, false, false, false, true, 0, 1, false, {}, false, 1, false, 1, {}},
      {"confirm opens on no", false, true, false, false, false, true, 2, 1, true, {}, true, 1, false, 1, {kCursor}},
      {"confirm opens on yes", false, true, false, true, false, true, 2, 1, true, {}, true, 0, false, 1, {kCursor}},
      {"confirm steps and applies", false, true, false, false, false, true, 2, 1, false, {"apply 1 1"}, false, 1, false, 1, {kCursor}},
      {"confirm step clamped", false, true, false, false, false, true, 2, -1, false, {}, false, 1, false, 1, {kCursor}},
      {"list opens", false, false, true, false, false, true, 5, 1, true, {}, false, 1, true, 1, {kCursor}},
      {"list opens on a step", false, false, true, false, false, true, 5, -1, false, {}, false, 1, true, 1, {kCursor}},
      {"disabled row: nothing", true, false, false, false, false, false, 0, 1, true, {}, false, 1, false, 1, {}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.source.pages = {MakePage(3)};
    Item& item = rig.source.pages[0].items[1];
    item = MakeItem(1, c.choices);
    item.isAction = c.action;
    item.confirms = c.confirms;
    item.listPicker = c.list;
    item.confirmDefaultYes = c.defaultYes;
    item.enabled = c.enabled;
    rig.source.keepFocus = c.keepFocus;
    rig.Start();
    rig.menu.SetFocus(1);
    // The count is taken after Start(), so a higher one later can only come from ChangeValue,
    // which has to build the page again after a call that may have altered it.
    const int builds = rig.source.builds;
    rig.menu.ChangeValue(&rig.audio, c.direction, c.activate);
    EXPECT_EQ(rig.Changes(), c.calls) << c.what;
    EXPECT_EQ(rig.menu.ConfirmationOpen(), c.confirmOpen) << c.what;
    if (c.confirmOpen) {
      EXPECT_EQ(rig.menu.ConfirmationChoice(), c.confirmChoice) << c.what;
    }
    EXPECT_EQ(rig.menu.ListOpen(), c.listOpen) << c.what;
    EXPECT_EQ(rig.menu.Focus(), c.focusAfter) << c.what;
    EXPECT_EQ(rig.Sounds(), c.sounds) << c.what;
    if (!c.calls.empty()) {
      EXPECT_GT(rig.source.builds, builds) << c.what;  // reloaded
    }
  }
}

// The list shows up to eight entries and tries to put the current one fifth, so the first shown is
// the value less 4, kept between 0 and the choices less 8. For 12 choices, value 5 gives 1, value
// 2 gives 0, and value 11 gives 7, which is cut to 4. With eight choices or fewer it is 0.
TEST(PcMenuInputValue, AListOpensWithTheHoverOnTheCurrentChoice) {
  struct Case {
    int choices;
    std::int32_t value;
    std::int32_t first;
  };
  const Case cases[] = {{12, 5, 1}, {12, 2, 0}, {12, 11, 4}, {7, 6, 0}, {8, 7, 0}, {9, 8, 1}};
  for (const Case& c : cases) {
    Rig rig;
    rig.source.pages = {MakePage(1)};
    rig.source.pages[0].items[0] = MakeItem(0, c.choices);
    rig.source.pages[0].items[0].listPicker = true;
    rig.source.pages[0].items[0].value = c.value;
    rig.Start();
    rig.menu.ChangeValue(&rig.audio, 1, true);
    // The geometry exists only while a list is open, so both checks stop the test before the
    // optional is read.
    ASSERT_TRUE(rig.menu.ListOpen());
    const std::optional<PcMenu::DropdownList> list = rig.menu.DropdownGeometry();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->hovered, c.value) << c.choices << " " << c.value;
    EXPECT_EQ(list->firstShown, c.first) << c.choices << " " << c.value;
  }
}

// ---- The pointer on rows ---------------------------------------------------

TEST(PcMenuInputPointer, ClicksOnRowsAndTheirArrows) {
  // One frame with a click has to move the focus from row 0 to row 1 and then act on that row. The
  // reach of the decrease arrow ends between 9.8 and 10.2 left of the value; outside it a primary
  // click anywhere on the row steps forward. A confirm row with a single choice has nothing to
  // step to, so its arrows open the question.
  struct Case {
    const char* what;
    int kind;          // 0 plain, 1 action, 2 confirm
    int choices;
    float atValue;     // pointer x relative to the value x
    bool secondary;
    Calls calls;
    bool confirmOpen;
  };
  const Case cases[] = {
      {"plain: on the label", 0, 3, -40.0f, false, {"apply 1 1"}, false},
      {"plain: on the value", 0, 3, 0.0f, false, {"apply 1 1"}, false},
      {"plain: on the increase arrow", 0, 3, 12.0f, false, {"apply 1 1"}, false},
      {"plain: just past the decrease arrow's reach", 0, 3, -9.8f, false, {"apply 1 1"}, false},
      {"plain: on the decrease arrow", 0, 3, -12.0f, false, {"apply 1 2"}, false},
      {"plain: near the decrease arrow", 0, 3, -10.2f, false, {"apply 1 2"}, false},
      {"plain: secondary click", 0, 3, 0.0f, true, {"apply 1 2"}, false},
      {"action: click runs it", 1, 0, 0.0f, false, {"activate 1"}, false},
      {"action: its decrease arrow runs it too", 1, 0, -12.0f, false, {"activate 1"}, false},
      {"action: secondary click does nothing", 1, 0, 0.0f, true, {}, false},
      {"confirm of 2: click opens", 2, 2, 0.0f, false, {}, true},
      {"confirm of 2: increase arrow steps", 2, 2, 12.0f, false, {"apply 1 1"}, false},
      {"confirm of 1: increase arrow opens", 2, 1, 12.0f, false, {}, true},
      {"confirm of 1: decrease arrow opens", 2, 1, -12.0f, false, {}, true},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.source.pages = {MakePage(3)};
    Item& item = rig.source.pages[0].items[1];
    item = MakeItem(1, c.choices);
    item.isAction = c.kind == 1;
    item.confirms = c.kind == 2;
    // Without this an action would send the focus back to row 0, and the shared focus check below
    // would fail for the action cases.
    rig.source.keepFocus = true;
    rig.Start();
    // The arrows sit d = 14 from the value on wide pages, 12 otherwise; the
    // table's offsets are for 12.
    const float d = rig.menu.Wide() ? 14.0f : 12.0f;
    const PcMenu::VisibleRow& row = rig.menu.Rows()[1];
    // On a wide page the arrows are 2 further out, so an offset of 12 becomes 14 and -10.2 becomes
    // -12.2. An offset of 0 is the value itself and is not moved.
    const float shift = c.atValue > 0.0f ? d - 12.0f : c.atValue < 0.0f ? 12.0f - d : 0.0f;
    // Offsets below -30 do not measure from the value; they mean the start of the label.
    const float x = c.atValue < -30.0f ? row.labelX + 1.0f : row.valueX + c.atValue + shift;
    rig.Frame(PointerAt({x, row.y}, !c.secondary, c.secondary));
    EXPECT_EQ(rig.menu.Focus(), 1) << c.what;
    EXPECT_EQ(rig.Changes(), c.calls) << c.what;
    EXPECT_EQ(rig.menu.ConfirmationOpen(), c.confirmOpen) << c.what;
  }
}

// The menu has to compare the pointer with where it was in the last frame. If it took the row
// under the pointer each frame, a resting mouse would undo every move made with the keys.
TEST(PcMenuInputPointer, OnlyAMovingPointerTakesTheFocus) {
  Rig rig;
  rig.source.pages = {MakePage(3)};
  rig.Start();
  // The rows are copied, not held by reference, because the frames that follow may build the
  // menu's rows again.
  const PcMenu::VisibleRow row1 = rig.menu.Rows()[1];
  const PcMenu::VisibleRow row2 = rig.menu.Rows()[2];
  rig.Frame(PointerAt({row1.labelX + 1.0f, row1.y}));
  EXPECT_EQ(rig.menu.Focus(), 1);
  EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
  EXPECT_EQ(rig.source.calls, Calls{"stop preview"});
  // The keys move the focus away; the still pointer does not take it back.
  UiInput down = PointerAt({row1.labelX + 1.0f, row1.y});
  // The pointer is at the same place as in the frame before, so Down is the only thing that
  // changed.
  down.directionHold = ui_direction::kDown;
  rig.Frame(down);
  EXPECT_EQ(rig.menu.Focus(), 2);
  rig.Sounds();
  rig.Frame(PointerAt({row1.labelX + 1.0f, row1.y}));
  EXPECT_EQ(rig.menu.Focus(), 2);
  EXPECT_EQ(rig.Sounds(), Sounds{});
  // Moving within row 2 keeps it without a sound.
  rig.Frame(PointerAt({row2.labelX + 2.0f, row2.y}));
  EXPECT_EQ(rig.Sounds(), Sounds{});
}

// A still pointer does not take the focus, but a click must act on the row under it and not on the
// row the keys reached. The click therefore first moves the focus as a pointer move would, and
// only then steps the row.
TEST(PcMenuInputPointer, AClickOnARowTheKeysLeftTakesTheFocusLikeAMove) {
  Rig rig;
  rig.source.pages = {MakePage(3)};
  rig.source.keepFocus = true;
  rig.Start();
  const PcMenu::VisibleRow row1 = rig.menu.Rows()[1];
  rig.Frame(PointerAt({row1.labelX + 1.0f, row1.y}));
  UiInput down = PointerAt({row1.labelX + 1.0f, row1.y});
  down.directionHold = ui_direction::kDown;
  rig.Frame(down);
  ASSERT_EQ(rig.menu.Focus(), 2);
  rig.Sounds();
  rig.source.calls.clear();
  // The pointer has not moved; the click brings the focus back to row 1 and
  // stops row 2's preview before the row acts.
  rig.Frame(PointerAt({row1.labelX + 1.0f, row1.y}, true));
  EXPECT_EQ(rig.menu.Focus(), 1);
  // The order matters: the preview belongs to row 2 and has to stop before row 1 applies its
  // value.
  EXPECT_EQ(rig.source.calls, (Calls{"stop preview", "apply 1 1"}));
  // Only the first sound is fixed here, the one of the focus move; what the step posts after it is
  // left open.
  EXPECT_EQ(rig.Sounds().front(), kCursor);
}

// ---- Leaving -------------------------------------------------------------

TEST(PcMenuInputLeave, CancelBackAndTheBackRow) {
  // The outcome hangs on whether the source can still go back. At depth 0 the menu leaves with
  // result 1 and no sound. At depth 1 it returns to the page above with result 0; the back input
  // and the back icon then post the cursor sound, while accept on the back row is silent.
  struct Case {
    const char* what;
    UiInput input;
    bool focusBackRow;
    int depth;
    std::int32_t result;
    Sounds sounds;
  };
  const Case cases[] = {
      {"cancel at the top", Flagged(ui_flag::kClose), false, 0, 1, {}},
      {"back at the top", Flagged(ui_flag::kBack), false, 0, 1, {}},
      {"back below the top", Flagged(ui_flag::kBack), false, 1, 0, {kCursor}},
      {"accept on the back row at the top", Flagged(ui_flag::kAccept), true, 0, 1, {}},
      {"accept on the back row below the top", Flagged(ui_flag::kAccept), true, 1, 0, {}},
      {"the back icon at the top", PointerAt({-50.0f, -31.0f}, true), false, 0, 1, {}},
      {"the back icon below the top", PointerAt({-50.0f, -31.0f}, true), false, 1, 0, {kCursor}},
      {"the quit label is no target", PointerAt({50.0f, -31.0f}, true), false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.source.pages = {MakePage(3)};
    rig.source.depth = c.depth;
    rig.Start();
    // The back row comes right after the rows, so with three rows its index is 3.
    if (c.focusBackRow) rig.menu.SetFocus(3);
    rig.source.pageFocus = -1;
    EXPECT_EQ(rig.Frame(c.input), c.result) << c.what;
    EXPECT_EQ(rig.Sounds(), c.sounds) << c.what;
    if (c.depth == 1) {
      EXPECT_EQ(rig.Changes(), Calls{"back"}) << c.what;
      EXPECT_EQ(rig.menu.Focus(), 0) << c.what;  // a new page starts at the top
    }
  }
}

// ---- Shortcuts -------------------------------------------------------------

TEST(PcMenuInputShortcuts, SupportAfterHalfASecondOnThePages) {
  Rig rig;
  rig.source.pages = {MakePage(3)};
  rig.source.tabs = {"t_a", "t_b"};
  rig.Start();
  const UiInput support = Flagged(ui_flag::kDonate);
  // Both 0.25 and their sum are exact in binary, so the page time is exactly half a second here
  // and must not be enough. The further 0.01 takes it past the limit.
  rig.Frame(support, 0.25f);
  rig.Frame(support, 0.25f);
  EXPECT_EQ(rig.Changes(), Calls{});
  EXPECT_EQ(rig.menu.SupportActivations(), 0);
  rig.Frame(support, 0.01f);
  EXPECT_EQ(rig.Changes(), Calls{"support"});
  EXPECT_EQ(rig.menu.SupportActivations(), 1);
  EXPECT_EQ(rig.Sounds(), Sounds{kChange});

  // Without tabs on a settings page the entry is hidden: no shortcut.
  Rig plain;
  plain.source.pages = {MakePage(3)};
  plain.Start();
  plain.Frame(support, 1.0f);
  EXPECT_EQ(plain.Changes(), Calls{});

  // A click on the entry: at once, whatever the time on the page.
  rig.menu.Attach(&rig.source);
  // The rectangle is given in pixels as left, top, right, bottom. The pointer at y 640 is above it
  // and the one at y 670 inside.
  rig.menu.SetSupportRect(glm::vec4(900, 660, 1000, 680));
  rig.Changes();
  rig.Frame(PointerAtPixel({950, 640}));
  EXPECT_FALSE(rig.menu.Hover().support);
  rig.Frame(PointerAtPixel({950, 670}));
  EXPECT_TRUE(rig.menu.Hover().support);
  rig.Frame(PointerAtPixel({950, 670}, true));
  EXPECT_EQ(rig.Changes(), Calls{"support"});
  // The total is 2 because the count made by the shortcut lives on when the menu is attached
  // again.
  EXPECT_EQ(rig.menu.SupportActivations(), 2);
  // On a picture page without tabs the entry shows and takes the click.
  Rig picture;
  picture.source.pages = {MakePage(3)};
  picture.source.picturePage = true;
  picture.Start();
  picture.menu.SetSupportRect(glm::vec4(900, 660, 1000, 680));
  picture.Frame(PointerAtPixel({950, 670}, true));
  EXPECT_EQ(picture.Changes(), Calls{"support"});
  // The rectangle is set here too, so a click landing inside it shows that the hidden entry is
  // refused for being hidden and not for want of a place.
  plain.menu.SetSupportRect(glm::vec4(900, 660, 1000, 680));
  plain.Frame(PointerAtPixel({950, 670}, true));
  EXPECT_EQ(plain.Changes(), Calls{});
}

// The update item is not one of the page's rows. While its confirmation is open, FocusedRow() has
// to return it all the same, which is why id 90 is expected although the page holds three rows.
// Its confirmation opens on yes, so a single accept runs it.
TEST(PcMenuInputShortcuts, UpdateOpensTheConfirmationFromTheButton) {
  Rig rig;
  rig.source.pages = {MakePage(3)};
  rig.source.tabs = {"t_a", "t_b"};
  rig.source.update = MakeItem(90, 2, "pc_update");
  rig.source.update->confirms = true;
  rig.source.update->confirmDefaultYes = true;
  rig.Start();
  rig.Frame(Flagged(ui_flag::kUpdate));
  ASSERT_TRUE(rig.menu.ConfirmationOpen());
  EXPECT_TRUE(rig.menu.ConfirmationFromButton());
  ASSERT_NE(rig.menu.FocusedRow(), nullptr);
  EXPECT_EQ(rig.menu.FocusedRow()->id, 90);
  EXPECT_EQ(rig.menu.ConfirmationChoice(), 0);
  EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
  // Yes runs it.
  rig.Frame(Flagged(ui_flag::kAccept));
  EXPECT_EQ(rig.Changes(), Calls{"activate 90"});
  EXPECT_FALSE(rig.menu.ConfirmationOpen());
  EXPECT_EQ(rig.Sounds(), Sounds{kChange});

  // A click on the button does the same; without tabs the shortcut does nothing.
  rig.menu.SetUpdateButtonRect(glm::vec4(1000, 100, 1100, 120));
  rig.Frame(PointerAtPixel({1050, 110}, true));
  EXPECT_TRUE(rig.menu.ConfirmationFromButton());
  Rig plain;
  plain.source.pages = {MakePage(3)};
  // The same item is used again, so the missing tabs are what makes the difference.
  plain.source.update = rig.source.update;
  plain.Start();
  plain.Frame(Flagged(ui_flag::kUpdate));
  EXPECT_FALSE(plain.menu.ConfirmationOpen());
}

// With three tabs the steps from 0 are previous to 2, next to 0 and next to 1. Selecting the tab
// that is already current must neither call the source nor post a sound.
TEST(PcMenuInputShortcuts, TabsStepCyclicallyInDisplayOrder) {
  Rig rig;
  rig.source.pages = {MakePage(3)};
  rig.source.tabs = {"t_a", "t_b", "t_c"};
  rig.Start();
  rig.Frame(Flagged(ui_flag::kTabPrev));
  EXPECT_EQ(rig.source.tab, 2);
  rig.Frame(Flagged(ui_flag::kTabNext));
  rig.Frame(Flagged(ui_flag::kTabNext));
  EXPECT_EQ(rig.source.tab, 1);
  EXPECT_EQ(rig.Changes(), (Calls{"tab 2", "tab 0", "tab 1"}));
  EXPECT_EQ(rig.Sounds(), (Sounds{kCursor, kCursor, kCursor}));
  rig.menu.SelectTab(&rig.audio, 1);
  EXPECT_EQ(rig.Changes(), Calls{});
  EXPECT_EQ(rig.Sounds(), Sounds{});
  // On the tab strip, left and right step tabs and the focus stays there.
  rig.menu.SetFocus(-1);
  rig.Frame(Held(ui_direction::kRight));
  EXPECT_EQ(rig.source.tab, 2);
  EXPECT_EQ(rig.menu.Focus(), -1);
  // A click on a tab selects it.
  const auto [left, right] = rig.menu.TabSpans()[0];
  rig.Frame(PointerAt({(left + right) * 0.5f, rig.menu.TitlePosition().y}, true));
  EXPECT_EQ(rig.source.tab, 0);

  // Right to left, the display order is reversed: next goes to the lower index.
  Rig rtl;
  rtl.source.pages = {MakePage(3)};
  rtl.source.tabs = {"t_a", "t_b", "t_c"};
  rtl.source.tab = 1;
  // The menu is opened by hand because Open() passes language 0, and the order of the tabs depends
  // on the language given here.
  rtl.menu.Attach(&rtl.source);
  rtl.menu.SetTextContext(&*rtl.instance, PcMenu::kRightToLeftLanguage);
  rtl.menu.StepTab(&rtl.audio, 1);
  EXPECT_EQ(rtl.source.tab, 0);
}

// ---- Key repeat ------------------------------------------------------------

TEST(PcMenuInputRepeat, AHeldDirectionActsAtThePressAfterHalfASecondThenEveryTenth) {
  Rig rig;
  // Thirty rows leave room for the five moves, so none of them can wrap round and hide a step.
  rig.source.pages = {MakePage(30)};
  rig.Start();
  const float step = 0.05f;
  std::vector<int> movedAt;
  for (int frame = 0; frame < 17; ++frame) {  // 0 .. 0.8 s
    const std::int32_t before = rig.menu.Focus();
    // The first frame adds no time, so frame n stands n times 0.05 s after the press and frame 10
    // at 0.5 s.
    rig.Frame(Held(ui_direction::kDown), frame == 0 ? 0.0f : step);
    if (rig.menu.Focus() != before) movedAt.push_back(frame);
  }
  // The press, then 0.5 s later (frame 10), then every 0.1 s (frames 12, 14, 16).
  EXPECT_EQ(movedAt, (std::vector<int>{0, 10, 12, 14, 16}));

  // A second direction pressed while one is held acts at once.
  UiInput both = Held(ui_direction::kDown | ui_direction::kRight);
  const std::int32_t focus = rig.menu.Focus();
  // This is 0.85 s after the press, between the repeats at 0.8 and 0.9, so Down has nothing to do
  // in this frame and any change must come from Right. The five moves left the focus on row 5,
  // which gives "apply 5 1".
  rig.Frame(both, step);
  EXPECT_EQ(rig.menu.Focus(), focus);  // down was not new
  EXPECT_EQ(rig.Changes(), Calls{"apply " + std::to_string(focus) + " 1"});
}

// ---- Scrolling -------------------------------------------------------------

TEST(PcMenuInputScroll, WheelArrowsAndTrack) {
  // A wheel notch moves the view by one row, or 3, and a click on an arrow by two rows, or 6. Two
  // notches up from 9 therefore give 3, as does one click on the up arrow. The results are kept
  // within 0 and 22.4. The margin case clicks at x 10.8, a little outside the drawn arrow.
  struct Case {
    const char* what;
    float startScroll;
    UiInput input;
    float scroll;
  };
  // Twenty rows 3 apart; the view scrolls from 0 to 22.4; the up arrow spans
  // x 2.9..10.1 and y 24.3..26.5, the down one y -14.4..-12, the track x 65..65.9.
  auto wheel = [](glm::vec2 root, float w) {
    UiInput in = PointerAt(root);
    in.wheel = w;
    return in;
  };
  const Case cases[] = {
      {"wheel down over the down arrow", 0.0f, wheel({6.0f, -13.0f}, -1.0f), 3.0f},
      {"wheel up over the up arrow", 9.0f, wheel({6.0f, 25.0f}, 2.0f), 3.0f},
      {"click on the down arrow", 0.0f, PointerAt({6.0f, -13.0f}, true), 6.0f},
      {"click by the down arrow's margin", 0.0f, PointerAt({10.8f, -14.3f}, true), 6.0f},
      {"click on the up arrow", 9.0f, PointerAt({6.0f, 25.0f}, true), 3.0f},
      {"click on the up arrow at the top", 0.0f, PointerAt({6.0f, 25.0f}, true), 0.0f},
      {"click on the track below the thumb", 0.0f, PointerAt({65.5f, -10.0f}, true), 22.4f},
      {"click on the track above the thumb", 22.4f, PointerAt({65.5f, 22.0f}, true), 0.0f},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.source.pages = Pages({20});
    rig.Start();
    rig.menu.ScrollBy(c.startScroll);
    // Moving to the starting scroll may already have moved the focus and posted a sound, so that
    // is dropped first.
    rig.Sounds();
    rig.Frame(c.input);
    EXPECT_NEAR(rig.menu.Scroll(), c.scroll, 1e-4f) << c.what;
  }
}

TEST(PcMenuInputScroll, AFocusLeavingTheViewMovesWithTheCursorSound) {
  Rig rig;
  rig.source.pages = Pages({20});
  rig.Start();
  UiInput in = PointerAt({65.5f, -10.0f}, true);
  rig.Frame(in);
  EXPECT_EQ(rig.menu.Focus(), 7);  // the first fully shown row at the end
  EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
  EXPECT_FALSE(rig.menu.Hover().scrollDown);
  // A scroll that keeps the focus in view is silent.
  UiInput up = PointerAt({6.0f, 25.0f});
  // A tenth of a notch moves the view up by only 0.3, which leaves row 7 in sight.
  up.wheel = 0.1f;
  rig.Frame(up);
  EXPECT_EQ(rig.Sounds(), Sounds{});
  EXPECT_TRUE(rig.menu.Hover().scrollUp);
}

// ---- The drop-down list ----------------------------------------------------

struct ListRig : Rig {
  // With the default 12 choices and value 5 the list opens with entries 1 to 8 shown and the hover
  // on 5. The numbers in the drop-down tests rest on this.
  explicit ListRig(int choices = 12, std::int32_t value = 5) {
    source.pages = {MakePage(2)};
    source.pages[0].items[0] = MakeItem(0, choices);
    source.pages[0].items[0].listPicker = true;
    source.pages[0].items[0].value = value;
    Start();
    menu.ChangeValue(&audio, 1, true);
    EXPECT_TRUE(menu.ListOpen());
    // Inside the class this name is the member function, not the alias for a list of strings. The
    // call drops the sound made by opening the list.
    Sounds();
  }
  // A pointer on entry k of the shown ones.
  UiInput OnEntry(std::int32_t k, bool click = false) {
    const PcMenu::DropdownList list = *menu.DropdownGeometry();
    // The entries start 8 pixels below the top of the list and are 34 pixels high, so 17 more
    // reaches the middle. Entry 2 of the shown ones is hit at top + 8 + 68 + 17, or 93 pixels
    // down.
    return PointerAtPixel({list.left + 20.0f, list.top + 8.0f + 34.0f * static_cast<float>(k) + 17.0f}, click);
  }
};

// Each block opens a list of its own, so the steps of one do not carry over into the next. A hover
// move and closing without a choice post the cursor sound, applying a new choice posts the change
// sound, and scrolling is silent.
TEST(PcMenuInputDropdown, WheelHoverClicksAndKeys) {
  {
    ListRig rig;  // first shown 1
    UiInput in;
    // A wheel value this small does not scroll. At -0.5 each frame moves the list by one entry,
    // from 1 to 3 in two frames.
    in.wheel = 0.01f;
    rig.Frame(in);
    EXPECT_EQ(rig.menu.DropdownGeometry()->firstShown, 1);
    in.wheel = -0.5f;
    rig.Frame(in);
    rig.Frame(in);
    EXPECT_EQ(rig.menu.DropdownGeometry()->firstShown, 3);
    in.wheel = 3.0f;
    // Five frames are more than are needed to come back from 3, so the end at 0 shows that the
    // list stops at its first entry.
    for (int i = 0; i < 5; ++i) rig.Frame(in);
    EXPECT_EQ(rig.menu.DropdownGeometry()->firstShown, 0);
    EXPECT_EQ(rig.Sounds(), Sounds{});
  }
  {
    ListRig rig;
    rig.Frame(rig.OnEntry(2));  // entry 3
    EXPECT_EQ(rig.menu.DropdownGeometry()->hovered, 3);
    EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
    rig.Frame(rig.OnEntry(2));  // still
    EXPECT_EQ(rig.Sounds(), Sounds{});
    // A click on the current entry (5): the hover follows, nothing is applied.
    rig.Frame(rig.OnEntry(4, true));
    EXPECT_FALSE(rig.menu.ListOpen());
    EXPECT_EQ(rig.Changes(), Calls{});
    EXPECT_EQ(rig.Sounds(), (Sounds{kCursor, kCursor}));
  }
  {
    ListRig rig;
    rig.Frame(rig.OnEntry(6, true));  // entry 7
    EXPECT_EQ(rig.Changes(), Calls{"apply 0 7"});
    EXPECT_EQ(rig.Sounds(), (Sounds{kCursor, kChange}));
  }
  {
    ListRig rig;
    rig.Frame(PointerAtPixel({20.0f, 20.0f}, true));
    EXPECT_FALSE(rig.menu.ListOpen());
    EXPECT_EQ(rig.Changes(), Calls{});
    EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
  }
  {
    // Down repeats and keeps the hover within the 8 shown; accept applies.
    ListRig rig;  // hover 5, first 1
    // The press at 0 s moves the hover to 6, the repeat after 0.5 s to 7 and the one after another
    // 0.1 s to 8. That is the last entry shown when the first is 1, so the list has not scrolled
    // yet; the next press makes it 9 and the first 2.
    rig.Frame(Held(ui_direction::kDown), 0.0f);
    rig.Frame(Held(ui_direction::kDown), 0.5f);
    rig.Frame(Held(ui_direction::kDown), 0.1f);
    EXPECT_EQ(rig.menu.DropdownGeometry()->hovered, 8);
    EXPECT_EQ(rig.menu.DropdownGeometry()->firstShown, 1);
    rig.Frame({});
    rig.Frame(Held(ui_direction::kDown));
    EXPECT_EQ(rig.menu.DropdownGeometry()->hovered, 9);
    EXPECT_EQ(rig.menu.DropdownGeometry()->firstShown, 2);
    // No empty frame is needed before this one: Up was not held before, so it is a new press even
    // straight after Down.
    rig.Frame(Held(ui_direction::kUp));
    EXPECT_EQ(rig.menu.DropdownGeometry()->hovered, 8);
    rig.Sounds();
    rig.Frame(Flagged(ui_flag::kAccept));
    EXPECT_EQ(rig.Changes(), Calls{"apply 0 8"});
    EXPECT_EQ(rig.Sounds(), Sounds{kChange});
    EXPECT_FALSE(rig.menu.ListOpen());
  }
  {
    // The current entry: only the cursor sound. Cancel closes.
    ListRig rig;
    rig.Frame(Flagged(ui_flag::kAccept));
    EXPECT_EQ(rig.Changes(), Calls{});
    EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
    ListRig cancel;
    cancel.Frame(Flagged(ui_flag::kBack));
    EXPECT_FALSE(cancel.menu.ListOpen());
    EXPECT_EQ(cancel.Sounds(), Sounds{kCursor});
  }
}

// ---- Confirmation and question list ----------------------------------------

TEST(PcMenuInputDialogs, TheConfirmationAnswers) {
  // The confirmation opens on no, so a quick accept must not run the row. Left moves to yes and
  // Right back to no. Closing with no or with cancel posts the cursor sound, and only yes posts
  // the change sound.
  struct Case {
    const char* what;
    std::vector<UiInput> inputs;
    Calls calls;
    Sounds sounds;
  };
  UiInput right = Held(ui_direction::kRight);
  UiInput left = Held(ui_direction::kLeft);
  const Case cases[] = {
      {"accept on no", {Flagged(ui_flag::kAccept)}, {}, {kCursor}},
      {"left to yes, accept", {left, UiInput{}, Flagged(ui_flag::kAccept)}, {"activate 1"}, {kCursor, kChange}},
      {"yes, right back to no, accept", {left, UiInput{}, right, UiInput{}, Flagged(ui_flag::kAccept)}, {},
       {kCursor, kCursor, kCursor}},
      {"cancel", {Flagged(ui_flag::kClose)}, {}, {kCursor}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.source.pages = {MakePage(3)};
    rig.source.pages[0].items[1].confirms = true;
    rig.Start();
    rig.menu.SetFocus(1);
    rig.menu.ChangeValue(&rig.audio, 1, true);
    rig.Sounds();
    ASSERT_TRUE(rig.menu.ConfirmationOpen());
    // Each input must give 0, the cancel included: it closes the confirmation and not the menu.
    for (const UiInput& in : c.inputs) EXPECT_EQ(rig.Frame(in), 0) << c.what;
    EXPECT_FALSE(rig.menu.ConfirmationOpen()) << c.what;
    EXPECT_EQ(rig.Changes(), c.calls) << c.what;
    EXPECT_EQ(rig.Sounds(), c.sounds) << c.what;
  }

  // The item vanished or was disabled: the confirmation closes, nothing runs.
  for (int variant = 0; variant < 2; ++variant) {
    Rig rig;
    rig.source.pages = {MakePage(3)};
    rig.source.pages[0].items[1].confirms = true;
    rig.Start();
    rig.menu.SetFocus(1);
    rig.menu.ChangeValue(&rig.audio, 1, true);
    if (variant == 0) {
      // With item 1 gone, row index 1 holds item 2. The open confirmation must not pass to that
      // item, so it has to close without running anything.
      rig.source.pages[0].items.erase(rig.source.pages[0].items.begin() + 1);
    } else {
      rig.source.pages[0].items[1].enabled = false;
    }
    rig.menu.Reload(true);
    rig.Frame(UiInput{});
    EXPECT_FALSE(rig.menu.ConfirmationOpen()) << variant;
    EXPECT_EQ(rig.Changes(), Calls{}) << variant;
  }
}

// A page with a question turns its action rows into the buttons of a dialog. Down and accept work
// as on a normal page. With a depth of 1 the first back input returns to the page above and gives
// 0, and the second finds nothing above and gives 1.
TEST(PcMenuInputDialogs, TheQuestionList) {
  Rig rig;
  rig.source.pages = {MakePage(3)};
  for (Item& item : rig.source.pages[0].items) item.isAction = true;
  rig.source.question = "pc_q_update";
  rig.source.depth = 1;
  rig.source.keepFocus = true;
  rig.Start();
  ASSERT_TRUE(rig.menu.HasQuestionList());
  rig.Frame(Held(ui_direction::kDown));
  EXPECT_EQ(rig.menu.Focus(), 1);
  EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
  EXPECT_EQ(rig.source.calls, Calls{"stop preview"});
  rig.source.calls.clear();
  rig.Frame(Flagged(ui_flag::kAccept));
  EXPECT_EQ(rig.Changes(), Calls{"activate 1"});
  EXPECT_EQ(rig.Sounds(), Sounds{kChange});
  // Cancel goes back like the back input: a page, then out.
  EXPECT_EQ(rig.Frame(Flagged(ui_flag::kBack)), 0);
  EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
  EXPECT_EQ(rig.Frame(Flagged(ui_flag::kBack)), 1);
}

TEST(PcMenuInputDialogs, AStillPointerDoesNotTakeTheFocusOfANewQuestion) {
  // A confirmation answered with the mouse leaves the dialogs' pointer behind;
  // a question opened later, by a new page or a new opening of the menu, must
  // not read the pointer resting over its second button as a move.
  const auto centre = [](int k, int n) {
    const ui::ChoiceRect r = ui::ChoiceButtonRect(k, n, 0);
    return glm::vec2((r.x0 + r.x1) / 2.0f, (r.y0 + r.y1) / 2.0f);
  };
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "the menu opened again" : "a new page");
    Rig rig;
    rig.source.pages = {MakePage(3)};
    rig.source.pages[0].items[1].confirms = true;
    rig.Start();
    rig.menu.SetFocus(1);
    rig.menu.ChangeValue(&rig.audio, 1, true);
    ASSERT_TRUE(rig.menu.ConfirmationOpen());
    // The pointer first moves onto "no" and clicks it in the next frame, so the dialogs have a
    // last pointer position on record when the confirmation closes.
    rig.Frame(PointerAtPixel(centre(1, 2)));
    rig.Frame(PointerAtPixel(centre(1, 2), true));  // "no"
    ASSERT_FALSE(rig.menu.ConfirmationOpen());

    // The rows and the question are changed in the source only. The menu learns of them through
    // Attach() or ReloadAfterPageChange() below, the two ways a new question can appear.
    for (Item& item : rig.source.pages[0].items) item.isAction = true;
    rig.source.question = "pc_q_street";
    if (reopened) {
      rig.menu.Attach(&rig.source);
    } else {
      rig.menu.ReloadAfterPageChange();
    }
    ASSERT_TRUE(rig.menu.HasQuestionList());
    rig.Sounds();
    // This point differs from the last one clicked. If that old position were still kept, the
    // frame would look like a move and take the focus to row 1.
    rig.Frame(PointerAtPixel(centre(1, 3)));
    EXPECT_EQ(rig.menu.Focus(), 0);
    EXPECT_EQ(rig.Sounds(), Sounds{});
    // Moved, it takes the focus.
    rig.Frame(PointerAtPixel(centre(1, 3) + glm::vec2(2.0f, 0.0f)));
    EXPECT_EQ(rig.menu.Focus(), 1);
    EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
  }
}

// ---- Museum ---------------------------------------------------------------

Page Cards(int cards, int lines) {
  Page page = MakePage(cards + lines);
  for (int i = 0; i < cards; ++i) page.items[static_cast<std::size_t>(i)].isAction = true;
  return page;
}

TEST(PcMenuInputMuseum, GridAndShelfMoves) {
  // Mode 1 is the grid and mode 2 the shelf. The grid puts the cards in two rows, with the first
  // one taking the odd card: 8 cards make four columns, so down from 1 gives 5, and 9 make five,
  // so down from 1 gives 6. Down from 4 would be 9, past the last card, and is cut to 8. The grid
  // stops at its ends, while the shelf wraps.
  struct Case {
    const char* what;
    std::int32_t mode;
    int cards;
    std::int32_t from;
    std::uint32_t button;
    // True also covers a move that was taken but had nowhere to go, such as left on the first
    // card. False leaves the direction for the caller to deal with.
    bool handled;
    std::int32_t to;
  };
  using namespace ui_direction;
  const Case cases[] = {
      {"grid: right", 1, 8, 2, kRight, true, 3},
      {"grid: right on the last card stays", 1, 8, 7, kRight, true, 7},
      {"grid: left on the first card stays", 1, 8, 0, kLeft, true, 0},
      {"grid: down from the first row", 1, 8, 1, kDown, true, 5},
      {"grid: down from the last card row", 1, 8, 5, kDown, true, 8},
      {"grid: up from the first row stays", 1, 8, 2, kUp, true, 2},
      {"grid: up from the second row", 1, 8, 6, kUp, true, 2},
      {"grid of 9: five columns", 1, 9, 1, kDown, true, 6},
      {"grid of 9: down clamps to the last card", 1, 9, 4, kDown, true, 8},
      {"grid: past the cards up", 1, 8, 8, kUp, true, 7},
      {"grid: past the cards down to the back row", 1, 8, 9, kDown, true, 10},
      {"grid: past the cards left is not handled", 1, 8, 9, kLeft, false, 9},
      {"shelf: left wraps", 2, 6, 0, kLeft, true, 5},
      {"shelf: right wraps", 2, 6, 5, kRight, true, 0},
      {"shelf: down leaves the cards", 2, 6, 2, kDown, true, 6},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.source.pages = {Cards(c.cards, 2)};
    rig.source.archiveMode = c.mode;
    rig.Start();
    rig.menu.SetFocus(c.from);
    rig.Sounds();
    EXPECT_EQ(rig.menu.MoveInGrid(&rig.audio, c.button), c.handled) << c.what;
    EXPECT_EQ(rig.menu.Focus(), c.to) << c.what;
    // A sound goes with a change of focus only, so a handled move that stays put is silent.
    EXPECT_EQ(rig.Sounds().size(), c.to != c.from ? 1u : 0u) << c.what;
  }
}

TEST(PcMenuInputMuseum, ShelfCommandsReachTheMusicOnlyOnAnUnlockedMusicExhibit) {
  // The commands are 0 for play or pause, 1 for a seek in seconds, 2 for a place given as a
  // fraction of the whole, 3 for restart and 4 for loop. If the exhibit is not music or is locked,
  // the controls are not there and the click runs the card beneath; if the row is disabled,
  // neither happens.
  struct Case {
    const char* what;
    bool music, locked, enabled;
    glm::vec2 pixel;
    Calls calls;
  };
  const Case cases[] = {
      {"button 1: back 10 s", true, false, true, {500, 384}, {"music 2 1 -10.000000"}},
      {"button 2: play/pause", true, false, true, {570, 384}, {"music 2 0 0.000000"}},
      {"button 3: forward 10 s", true, false, true, {640, 384}, {"music 2 1 10.000000"}},
      {"button 5: restart", true, false, true, {780, 384}, {"music 2 3 0.000000"}},
      {"button 6: loop", true, false, true, {840, 384}, {"music 2 4 0.000000"}},
      // Off the buttons the click falls to the exhibit under it, which it runs.
      {"between buttons", true, false, true, {470, 384}, {"activate 2"}},
      {"progress bar at a quarter", true, false, true, {500, 336}, {"music 2 2 0.250000"}},
      {"not music", false, false, true, {570, 384}, {"activate 2"}},
      {"locked", true, true, true, {570, 384}, {"activate 2"}},
      {"disabled", true, false, false, {570, 384}, {}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.source.pages = {Cards(6, 0)};
    rig.source.archiveMode = 2;
    if (c.music) rig.source.music = {2};
    if (c.locked) rig.source.locked = {2};
    rig.source.pages[0].items[2].enabled = c.enabled;
    rig.source.keepFocus = true;
    rig.Start();
    rig.menu.SetFocus(2);
    rig.menu.SetPreview(-1, 0);
    rig.Frame(PointerAtPixel(c.pixel, true));
    EXPECT_EQ(rig.Changes(), c.calls) << c.what;
    EXPECT_EQ(rig.menu.Focus(), 2) << c.what;
  }

  // Buttons 0 and 4 move between exhibits; the shortcuts reach the music too.
  Rig rig;
  rig.source.pages = {Cards(6, 0)};
  rig.source.archiveMode = 2;
  rig.source.music = {0, 1, 2, 3, 4, 5};
  rig.Start();
  rig.menu.SetFocus(2);
  // Button 0 takes the focus from 2 to 1 and button 4 takes it back to 2.
  rig.Frame(PointerAtPixel({430, 384}, true));
  EXPECT_EQ(rig.menu.Focus(), 1);
  rig.Frame(PointerAtPixel({700, 384}, true));
  EXPECT_EQ(rig.menu.Focus(), 2);
  // The card strip's arrows: six cards from x 226 to 1054; the previous
  // arrow from 166 to 210, the next one from 1070 to 1114.
  rig.Frame(PointerAtPixel({200, 540}, true));
  EXPECT_EQ(rig.menu.Focus(), 1);
  // The next arrow is clicked near both its ends, x 1110 and x 1072, so the whole width from 1070
  // to 1114 must react.
  rig.Frame(PointerAtPixel({1110, 540}, true));
  rig.Frame(PointerAtPixel({1072, 540}, true));
  EXPECT_EQ(rig.menu.Focus(), 3);
  rig.Frame(PointerAtPixel({215, 540}, true));  // between the arrow and the first card
  EXPECT_EQ(rig.menu.Focus(), 3);
  rig.menu.SetFocus(2);
  // The calls made by all the moves above are dropped, so that only those of the shortcuts are
  // compared.
  rig.Changes();
  UiInput shortcuts;
  // Both bits are set in one frame, and both must be carried out, the seek back before the loop.
  shortcuts.music = ui_music::kBack | ui_music::kLoop;
  rig.Frame(shortcuts);
  EXPECT_EQ(rig.Changes(), (Calls{"music 2 1 -10.000000", "music 2 4 0.000000"}));
}

TEST(PcMenuInputMuseum, MovingFromPlayingMusicRestartsTheNextExhibit) {
  // Music carries on from one exhibit to the next: the restart is sent only when the one being
  // left was playing and the next is unlocked music that is not playing yet. Each later case
  // breaks just one of these conditions and must send nothing.
  struct Case {
    const char* what;
    bool fromPlaying, toMusic, toPlaying, toLocked;
    Calls calls;
  };
  const Case cases[] = {
      {"restart the next", true, true, false, false, {"music 3 3 0.000000"}},
      {"the previous one was silent", false, true, false, false, {}},
      {"the next plays already", true, true, true, false, {}},
      {"the next is no music", true, false, false, false, {}},
      {"the next is locked", true, true, false, true, {}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.source.pages = {Cards(6, 0)};
    rig.source.archiveMode = 2;
    rig.source.music = {2};
    if (c.toMusic) rig.source.music.insert(3);
    if (c.fromPlaying) rig.source.playing.insert(2);
    if (c.toPlaying) rig.source.playing.insert(3);
    if (c.toLocked) rig.source.locked.insert(3);
    rig.Start();
    rig.menu.SetFocus(2);
    rig.Frame(Held(ui_direction::kRight));
    EXPECT_EQ(rig.menu.Focus(), 3) << c.what;
    EXPECT_EQ(rig.Changes(), c.calls) << c.what;
  }
}

// ---- Viewing mode and page-owned input -----------------------------------

TEST(PcMenuInputViewing, LeftRightCycleAndAnyConfirmGoesBack) {
  // The page is a grid, where right on the last card would stay. In viewing mode the cards form a
  // ring instead, so right from 3 gives 0 and left from 0 gives 3.
  Rig rig;
  rig.source.pages = {Cards(4, 0)};
  rig.source.archiveMode = 1;
  rig.source.viewing = true;
  rig.Start();
  rig.menu.SetFocus(3);
  rig.Frame(Held(ui_direction::kRight));
  EXPECT_EQ(rig.menu.Focus(), 0);
  rig.Frame({});
  rig.Frame(Held(ui_direction::kLeft));
  EXPECT_EQ(rig.menu.Focus(), 3);
  rig.Frame(Held(ui_direction::kLeft));  // held, not new
  EXPECT_EQ(rig.menu.Focus(), 3);
  EXPECT_EQ(rig.Sounds(), (Sounds{kCursor, kCursor}));
  rig.Frame({});
  EXPECT_EQ(rig.Sounds(), Sounds{});

  for (const UiInput& leave : {Flagged(ui_flag::kClose), Flagged(ui_flag::kBack), Flagged(ui_flag::kAccept),
                               PointerAtPixel({10, 10}, true)}) {
    rig.source.calls.clear();
    // The first pass cuts the page from four rows to two while the focus is on 3. Going back
    // builds the page again, and the focus has to be brought within what is left, at most 2, the
    // back row.
    rig.source.pages[0].items.resize(2);  // fewer rows after going back: clamped
    rig.source.viewing = true;
    // The source is at depth 0 and answers false to GoBack(), yet the result must be 0: leaving
    // viewing mode does not leave the menu.
    EXPECT_EQ(rig.Frame(leave), 0);
    EXPECT_EQ(rig.source.calls, Calls{"back"});
    EXPECT_EQ(rig.Sounds(), Sounds{kCursor});
    EXPECT_LE(rig.menu.Focus(), 2);
  }
}

TEST(PcMenuInputPage, OwnedInputIsForwarded) {
  // A frame with no input sends the page nothing at all. Left and accept post the change sound,
  // while vertical moves and cancel post the cursor sound. The secondary click works as cancel
  // without any pointer position.
  struct Case {
    const char* what;
    UiInput input;
    Calls calls;
    Sounds sounds;
  };
  UiInput secondary;
  secondary.clicks[2] = 1;
  const Case cases[] = {
      {"nothing", UiInput{}, {}, {}},
      {"left", Held(ui_direction::kLeft), {"page input -1 0 0 0"}, {kChange}},
      {"down", Held(ui_direction::kDown), {"page input 0 1 0 0"}, {kCursor}},
      {"accept", Flagged(ui_flag::kAccept), {"page input 0 0 1 0"}, {kChange}},
      {"click", PointerAtPixel({10, 10}, true), {"page input 0 0 1 0"}, {kChange}},
      {"cancel", Flagged(ui_flag::kBack), {"page input 0 0 0 1"}, {kCursor}},
      {"secondary click", secondary, {"page input 0 0 0 1"}, {kCursor}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.source.pages = {MakePage(2)};
    rig.source.ownsInput = true;
    rig.Start();
    EXPECT_EQ(rig.Frame(c.input), 0) << c.what;
    EXPECT_EQ(rig.Changes(), c.calls) << c.what;
    EXPECT_EQ(rig.Sounds(), c.sounds) << c.what;
  }

  // Left held repeats; down held does not.
  Rig rig;
  rig.source.pages = {MakePage(2)};
  rig.source.ownsInput = true;
  rig.Start();
  // Both directions are new in the first frame and are sent together as "-1 1 0 0". Half a second
  // later only the horizontal one is sent again, so the vertical part is 0.
  rig.Frame(Held(ui_direction::kLeft | ui_direction::kDown), 0.0f);
  rig.Frame(Held(ui_direction::kLeft | ui_direction::kDown), 0.5f);
  EXPECT_EQ(rig.Changes(), (Calls{"page input -1 1 0 0", "page input -1 0 0 0"}));
}

// ---- Without sound -----------------------------------------------------------

TEST(PcMenuInputSilent, EveryPathRunsWithoutASoundInterface) {
  // The same kinds of input run with a null audio pointer, so each place that posts a sound has to
  // check for it. The list of calls must come out complete, which shows that no step is skipped
  // along with its sound.
  Rig rig;
  rig.source.pages = {MakePage(4)};
  rig.source.pages[0].items[1].isAction = true;
  rig.source.pages[0].items[2].confirms = true;
  rig.source.pages[0].items[3] = MakeItem(3, 12);
  rig.source.pages[0].items[3].listPicker = true;
  rig.source.tabs = {"t_a", "t_b"};
  rig.source.keepFocus = true;
  rig.Start();
  // Step row 0, run the action, confirm row 2 with yes, pick entry 1 of the
  // list, the next tab, the support shortcut.
  const UiInput down = Held(ui_direction::kDown), accept = Flagged(ui_flag::kAccept);
  // Frames of 0.3 s stay below the half second of the repeat, and the accept frames between the
  // directions release them. Accept on row 2 opens the confirmation on no, left turns it to yes
  // and the next accept runs it. The list on row 3 opens on entry 0, so one Down and an accept
  // apply entry 1.
  const std::vector<UiInput> script = {Held(ui_direction::kRight), UiInput{}, down, accept, down, accept,
                                       Held(ui_direction::kLeft), accept, down, accept, down, accept,
                                       Flagged(ui_flag::kTabNext), Flagged(ui_flag::kDonate)};
  for (const UiInput& in : script) EXPECT_EQ(rig.menu.HandleInput(nullptr, in, 0.3f), 0);
  EXPECT_EQ(rig.Changes(), (Calls{"apply 0 1", "activate 1", "activate 2", "apply 3 1", "tab 1", "support"}));
  // The counter goes up even when there is no audio to post to.
  EXPECT_GT(rig.menu.CursorSounds(), 0);
  EXPECT_EQ(rig.audio.calls.size(), 0u);

  // Without a source the menu still moves its focus and cancel leaves.
  PcMenu alone;
  EXPECT_EQ(alone.HandleInput(&rig.audio, Held(ui_direction::kDown), kFrame), 0);
  EXPECT_EQ(alone.HandleInput(&rig.audio, Flagged(ui_flag::kAccept), kFrame), 1);  // on the back row
  EXPECT_EQ(alone.HandleInput(&rig.audio, Flagged(ui_flag::kClose), kFrame), 1);
}

}  // namespace
}  // namespace hv::game::test_pc_menu
