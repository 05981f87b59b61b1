// The gamepad manager's way to SDL: the platform layer's SDL3-shaped calls.
#include "input/pads/gamepad_manager.h"

#include "platform/sdl.h"

namespace hv {
namespace {

// The handle is the gamepad pointer itself in another type and is cast back unchecked, so it must
// come from Open and not have been closed.
sdl::Gamepad* AsPad(PadHandle pad) { return reinterpret_cast<sdl::Gamepad*>(pad); }

// Keeps no state of its own: each call goes straight to SDL, and the caller owns the handles and
// must pair Open with Close.
class SdlPadLayer final : public PadLayer {
 public:
  std::vector<sdl::JoystickId> Gamepads() override { return sdl::GetGamepads(); }
  PadHandle Open(sdl::JoystickId id, std::string& error) override {
    sdl::Gamepad* pad = sdl::OpenGamepad(id);
    // The text is written only on failure, so the caller should judge by the returned handle and
    // not by an error string left from before.
    if (pad == nullptr) error = sdl::GetError();
    return reinterpret_cast<PadHandle>(pad);
  }
  void Close(PadHandle pad) override { sdl::CloseGamepad(AsPad(pad)); }
  sdl::PadProperties Properties(PadHandle pad) override { return sdl::GetGamepadProperties(AsPad(pad)); }
  bool Button(PadHandle pad, int button) override { return sdl::GetGamepadButton(AsPad(pad), button); }
  std::int16_t Axis(PadHandle pad, int axis) override { return sdl::GetGamepadAxis(AsPad(pad), axis); }
  std::vector<sdl::TouchFinger> TouchFingers(PadHandle pad) override { return sdl::GetGamepadTouchFingers(AsPad(pad)); }
  void Rumble(PadHandle pad, std::uint16_t low, std::uint16_t high, std::uint32_t ms) override {
    sdl::RumbleGamepad(AsPad(pad), low, high, ms);
  }
  void RumbleTriggers(PadHandle pad, std::uint16_t left, std::uint16_t right, std::uint32_t ms) override {
    sdl::RumbleGamepadTriggers(AsPad(pad), left, right, ms);
  }
  bool SetGyro(PadHandle pad, bool on, std::string& error) override {
    if (sdl::SetGamepadGyroEnabled(AsPad(pad), on)) return true;
    error = sdl::GetError();
    return false;
  }
  // Whole milliseconds, rounded down: 1,999,999 ns reads as 1.
  std::uint64_t NowMs() override { return sdl::TicksNs() / 1000000u; }
};

}  // namespace

std::unique_ptr<PadLayer> MakeSdlPadLayer() { return std::make_unique<SdlPadLayer>(); }

}  // namespace hv
