// The device side of the input script: the pad, key and mouse drivers behind
// the script's device commands, the pad bot that walks the sequence queue
// through a virtual pad, the expectations, and the window focus the script
// asks of the frame loop.
//
// Nothing here writes the game's input record: pad commands press buttons
// and move axes of SDL virtual gamepads, key and mouse commands go to the
// gamepad manager as synthetic events, so everything reaches the game
// through the same sampling, bindings and dead zones as a player's devices.
//
// Both devices are borrowed and may be null: the frame loop hands over its
// gamepad manager always and the virtual pads only with --virtual-pads.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/input_script/input_script.h"
#include "game/script_devices/expectations.h"

namespace hv {
class GamepadManager;
class VirtualPads;
}  // namespace hv

namespace hv::game {

class PromptTextures;

// Where the window focus the script asks for comes from: the last "focus"
// command up to a frame, indexed once so that a per-frame question does not
// walk every command.
class FocusIndex {
 public:
  // The focus the script asks for at `frame`; none when it asks nothing.
  std::optional<bool> At(const InputScript& script, std::uint64_t frame);

 private:
  struct Entry {
    std::uint64_t frame;
    bool focused;
  };
  void Rebuild(const InputScript& script);
  std::vector<Entry> focus_;  // the "focus" commands by frame
  std::size_t builtFor_ = static_cast<std::size_t>(-1);
  bool builtShifted_ = false;
  // The entries at or before the frame asked last: the frame loop asks
  // frame after frame, so the next answer is a step or two further on.
  std::size_t passed_ = 0;
  std::uint64_t lastFrame_ = 0;
};

class PadScriptDevices final : public ScriptDevices {
 public:
  PadScriptDevices(VirtualPads* pads, GamepadManager* manager);

  // The game state the expectations read; the default is built over the game
  // each call.
  void SetWorld(ExpectWorld* world) { world_ = world; }
  // The label textures the "prompt" expectation reads; may be null.
  void SetPromptTextures(const PromptTextures* prompts) { promptTextures_ = prompts; }

  void BeginCall(InputScript& script, std::uint64_t frame) override;
  void RunPadCommand(InputScript& script, const std::string& name, const std::vector<std::string>& words,
                     const std::vector<float>& numbers, std::uint64_t frame, Game& game, InputState& input) override;
  bool RunKeyMouseCommand(InputScript& script, const std::string& name, const std::vector<std::string>& words,
                          const std::vector<float>& numbers, std::uint64_t frame) override;
  void CompareSessionState(InputScript& script, Game& game, const std::string& argument,
                           std::uint64_t frame) override;
  bool PadBotRuns() const override { return botPad_ >= 0 && pads_ != nullptr; }
  void RunPadBot(InputScript& script, std::uint64_t frame, Game& game, InputState& input) override;
  int ExpectationsCounted() const override { return expectations_.Counted(); }
  int ExpectationsFailed() const override { return expectations_.Failed(); }

  // The window focus the script asks for at `frame` (the frame loop asks
  // every frame); none when it asks nothing.
  std::optional<bool> FocusAt(const InputScript& script, std::uint64_t frame) { return focus_.At(script, frame); }

  // Writes one pad-bot output to the bot's pad: only what changed since the
  // last output, everything after the bot was (re)started.
  void SendBotOutput(const InputScript::BotOutput& output);

  int BotPad() const { return botPad_; }

 private:
  struct PadTap {
    std::uint64_t release = 0;
    int pad = 0;
    std::string button;
  };
  struct KeyTap {
    std::uint64_t release = 0;
    std::uint32_t code = 0;  // a scancode, or a mouse button + kMouseCode
  };
  static constexpr std::uint32_t kMouseCode = 0x10000;

  void PostSound(const std::vector<std::string>& words, std::uint64_t frame, Game& game);
  void SwitchPadBot(int pad, std::uint64_t frame);
  bool Expect(const std::vector<std::string>& words, const std::vector<float>& numbers, std::uint64_t frame,
              Game& game, const InputState& input);

  VirtualPads* pads_;
  GamepadManager* manager_;
  ExpectWorld* world_ = nullptr;
  const PromptTextures* promptTextures_ = nullptr;
  Expectations expectations_;
  FocusIndex focus_;
  std::vector<PadTap> padTaps_;
  std::vector<KeyTap> keyTaps_;

  // The pad bot.
  int botPad_ = -1;
  bool zoom_ = false;
  int actionFrames_ = 0;
  InputScript::BotOutput sent_;
  bool outputSent_ = false;
};

}  // namespace hv::game
