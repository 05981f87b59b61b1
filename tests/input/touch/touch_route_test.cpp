// The touch controls' route: HV_TOUCH, SDL's events in the controls' shape,
// the real-pad rule, and the whole chain on SDL itself: a finger on "X" and
// a stick drag reach the gamepad manager's sample through the virtual pad
// in slot 3, "ZOOM" is the game's zoom, the pad's own events never suspend
// the controls, and a real pad's button drops the touches and hides the
// overlay.
#include "input/touch/touch_route.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "input/pads/gamepad_list.h"
#include "input/pads/gamepad_manager.h"
#include "input/pads/virtual_pads.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

TEST(TouchRoute, WantedSwitch) {
  struct Case {
    const char* value;
    bool on;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"0x", false},
                        Case{"1", true}, Case{"yes", true}}) {
    EXPECT_EQ(TouchControlsWanted(c.value), c.on) << (c.value ? c.value : "unset");
  }
}

SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

SDL_Event WindowEvent(Uint8 what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  return e;
}

SDL_Event PadAxis(SDL_JoystickID which, Sint16 value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = which;
  e.caxis.value = value;
  return e;
}

SDL_Event PadButton(SDL_JoystickID which) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = which;
  return e;
}

std::optional<TouchEvent::Kind> KindOf(const SDL_Event& e, bool padIsVirtual) {
  const auto out = TouchEventFor(sdl::TranslateTouchEvent(e), [&](sdl::JoystickId) { return padIsVirtual; });
  if (!out) return std::nullopt;
  return out->kind;
}

TEST(TouchRoute, PlatformEventsInTheControlsShape) {
  using K = TouchEvent::Kind;
  struct Case {
    const char* name;
    SDL_Event event;
    bool padIsVirtual;
    std::optional<K> kind;
  };
  SDL_Event background{};
  background.type = SDL_APP_WILLENTERBACKGROUND;
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  const Case cases[] = {
      {"finger down", Finger(SDL_FINGERDOWN, 7, 0.5f, 0.5f), false, K::kFingerDown},
      {"finger up", Finger(SDL_FINGERUP, 7, 0.5f, 0.5f), false, K::kFingerUp},
      {"finger motion", Finger(SDL_FINGERMOTION, 7, 0.5f, 0.5f), false, K::kFingerMotion},
      {"background", background, false, K::kReleaseAll},
      {"size changed", WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED), false, K::kReleaseAll},
      {"focus lost", WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), false, K::kReleaseAll},
      {"focus gained", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), false, std::nullopt},
      {"real axis at 16000", PadAxis(0, 16000), false, std::nullopt},
      {"real axis at 16001", PadAxis(0, 16001), false, K::kRealPadUse},
      {"real axis at -16001", PadAxis(0, -16001), false, K::kRealPadUse},
      {"virtual axis at 32767", PadAxis(0, 32767), true, std::nullopt},
      {"real button", PadButton(0), false, K::kRealPadUse},
      {"virtual button", PadButton(0), true, std::nullopt},
      {"a key", key, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindOf(c.event, c.padIsVirtual), c.kind);
  }
  const auto down = TouchEventFor(sdl::TranslateTouchEvent(Finger(SDL_FINGERDOWN, 0x2a, 0.25f, 0.75f)),
                                  [](sdl::JoystickId) { return false; });
  ASSERT_TRUE(down);
  EXPECT_EQ(down->finger, 0x2a);
  EXPECT_EQ(down->x, 0.25f);
  EXPECT_EQ(down->y, 0.75f);
}

TEST(TouchRoute, LookMotionScalesTheDragBySensitivity) {
  EXPECT_EQ(TouchLookMotion({0.5f, -0.25f}, 2.0f), (std::array<float, 2>{2.6f, -1.3f}));
}

class TouchChain : public testing::Test {
 protected:
  void SetUp() override {
    DisableRealJoysticks();
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }

  // The platform's event through the route, as the event pump hands it on.
  static void Feed(TouchControls& touch, const SDL_Event& e) {
    if (const auto t = TouchEventFor(sdl::TranslateTouchEvent(e), sdl::IsVirtualJoystick)) touch.HandleEvent(*t);
  }
  static InputState Sample(GamepadManager& m) {
    SDL_GameControllerUpdate();
    InputState s;
    m.Sample(s, false, 1, true);
    return s;
  }
};

TEST_F(TouchChain, FingersDriveTheGamesPadInputThroughSlotThree) {
  test::LogCapture log;
  VirtualPads pads;
  TouchControls touch(AttachTouchPad(pads, kTouchPadSlot));
  EXPECT_EQ(log.LinesStartingWith("touch controls: "), std::vector<std::string>{"touch controls: on (virtual pad 3)"});
  ASSERT_TRUE(touch.IsActive());
  touch.SetWindow(1920.0f, 1080.0f, {});
  auto layer = MakeSdlPadLayer();
  GamepadManager m(*layer);
  m.OpenConnected();
  ASSERT_EQ(m.PadCount(), 1u);

  // "X" sits 1.9 u from the right and 2.0 u from the bottom (u = 108 px).
  Feed(touch, Finger(SDL_FINGERDOWN, 1, (1920.0f - 1.9f * 108.0f) / 1920.0f, (1080.0f - 2.0f * 108.0f) / 1080.0f));
  InputState s = Sample(m);
  EXPECT_NE(s.raw & raw_button::kCross, 0u);
  // A stick drag of 1.2 u to the right on the left side: a full stick.
  Feed(touch, Finger(SDL_FINGERDOWN, 2, 0.1f, 0.5f));
  Feed(touch, Finger(SDL_FINGERMOTION, 2, (0.1f * 1920.0f + 1.2f * 108.0f) / 1920.0f, 0.5f));
  s = Sample(m);
  EXPECT_NEAR(s.move[0], 1.0f, 0.02f);

  // The touch pad's own button and axis events come back through SDL's
  // queue: they are virtual and leave the controls as they are.
  SDL_PumpEvents();
  SDL_Event e;
  int padEvents = 0;
  while (SDL_PollEvent(&e) == 1) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERAXISMOTION) ++padEvents;
    Feed(touch, e);
  }
  EXPECT_GT(padEvents, 0);
  EXPECT_TRUE(touch.IsActive());
  EXPECT_EQ(touch.fingers(), 2u);

  // A real pad's button (an id SDL does not know as virtual): every touch
  // is dropped, the pad released, the overlay hidden until the next finger.
  Feed(touch, PadButton(1000));
  EXPECT_FALSE(touch.IsActive());
  EXPECT_EQ(touch.fingers(), 0u);
  s = Sample(m);
  EXPECT_EQ(s.raw & raw_button::kCross, 0u);
  EXPECT_NEAR(s.move[0], 0.0f, 0.02f);
  Feed(touch, Finger(SDL_FINGERDOWN, 3, 0.9f, 0.2f));
  EXPECT_TRUE(touch.IsActive());
}

SDL_Event MouseEvent(Uint32 type, Uint32 which) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEBUTTONDOWN) {
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
  } else if (type == SDL_MOUSEMOTION) {
    e.motion.which = which;
    e.motion.xrel = 40;
  } else {
    e.wheel.which = which;
    e.wheel.y = 1;
    e.wheel.preciseY = 1.0f;
  }
  return e;
}

// SDL makes a left click of every touch unless told not to: once the
// controls attach, a finger drives only them. The mouse events SDL made of
// touches before that (still queued) are dropped; a real mouse's stay.
TEST_F(TouchChain, OnceTheControlsAttachATouchIsNoMouse) {
  using K = sdl::InputEvent::Kind;
  ASSERT_EQ(sdl::TranslateEvent(MouseEvent(SDL_MOUSEBUTTONDOWN, SDL_TOUCH_MOUSEID)).kind, K::kMouseButtonDown)
      << "without the controls a touch is the mouse's, as SDL makes it";
  VirtualPads pads;
  TouchControls touch(AttachTouchPad(pads, kTouchPadSlot));
  ASSERT_TRUE(touch.IsActive());
  const char* hint = SDL_GetHint(SDL_HINT_TOUCH_MOUSE_EVENTS);
  ASSERT_NE(hint, nullptr);
  EXPECT_STREQ(hint, "0");

  struct Case {
    const char* name;
    SDL_Event event;
    K kind;
  };
  const Case cases[] = {
      {"touch click", MouseEvent(SDL_MOUSEBUTTONDOWN, SDL_TOUCH_MOUSEID), K::kNone},
      {"touch drag", MouseEvent(SDL_MOUSEMOTION, SDL_TOUCH_MOUSEID), K::kNone},
      {"touch wheel", MouseEvent(SDL_MOUSEWHEEL, SDL_TOUCH_MOUSEID), K::kNone},
      {"mouse click", MouseEvent(SDL_MOUSEBUTTONDOWN, 0), K::kMouseButtonDown},
      {"mouse motion", MouseEvent(SDL_MOUSEMOTION, 0), K::kMouseMotion},
      {"mouse wheel", MouseEvent(SDL_MOUSEWHEEL, 0), K::kMouseWheel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sdl::TranslateEvent(c.event).kind, c.kind);
  }

  // A queued touch click reaching the manager: no act, no click, and the
  // prompts stay the pad's.
  auto layer = MakeSdlPadLayer();
  GamepadManager m(*layer);
  m.OpenConnected();
  ASSERT_EQ(m.PadCount(), 1u);
  (void)Sample(m);
  ASSERT_EQ(Sample(m).prompts.family, PromptFamily::kPlayStation);
  m.HandleEvent(sdl::TranslateEvent(MouseEvent(SDL_MOUSEBUTTONDOWN, SDL_TOUCH_MOUSEID)));
  const InputState s = Sample(m);
  EXPECT_EQ(s.raw & raw_button::kCross, 0u);
  EXPECT_EQ(s.left_click, 0);
  EXPECT_EQ(s.prompts.family, PromptFamily::kPlayStation);
}

// "ZOOM" is the pad's R3, the button the game zooms with on every device;
// R1 would be the menus' column flag and, in survival, a melee shove.
TEST_F(TouchChain, ZoomHeldIsTheGamesZoomAndNoMelee) {
  VirtualPads pads;
  TouchControls touch(AttachTouchPad(pads, kTouchPadSlot));
  touch.SetWindow(1920.0f, 1080.0f, {});
  auto layer = MakeSdlPadLayer();
  GamepadManager m(*layer);
  m.OpenConnected();
  ASSERT_EQ(m.PadCount(), 1u);

  // "ZOOM" sits 1.6 u from the right and 4.3 u from the bottom (u = 108 px).
  Feed(touch, Finger(SDL_FINGERDOWN, 1, (1920.0f - 1.6f * 108.0f) / 1920.0f, (1080.0f - 4.3f * 108.0f) / 1080.0f));
  ASSERT_EQ(touch.fingers(), 1u);
  InputState s = Sample(m);
  EXPECT_NE(s.held & game_button::kZoom, 0u);
  EXPECT_EQ(s.held & game_button::kR1, 0u);
  EXPECT_NE(s.raw & raw_button::kR3, 0u);
  EXPECT_EQ(s.raw & raw_button::kR1, 0u);
  EXPECT_EQ(s.survival & survival_button::kMelee, 0u);
  EXPECT_EQ(s.survival_pressed & survival_button::kMelee, 0u);

  // Still held on the next sample; let go and the zoom ends.
  s = Sample(m);
  EXPECT_NE(s.held & game_button::kZoom, 0u);
  Feed(touch, Finger(SDL_FINGERUP, 1, (1920.0f - 1.6f * 108.0f) / 1920.0f, (1080.0f - 4.3f * 108.0f) / 1080.0f));
  s = Sample(m);
  EXPECT_EQ(s.held & game_button::kZoom, 0u);
  EXPECT_EQ(s.raw & raw_button::kR3, 0u);
}

}  // namespace
}  // namespace hv
