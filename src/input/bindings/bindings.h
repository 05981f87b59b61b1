// The one table of bindings from action ids to keys and mouse buttons. It
// starts from 52 built-in defaults; the fourteen named actions can be rebound
// (the binding page, hv.ini's [keys] section) and a rebinding swaps inside
// the action's group, so no two actions of a group share a key.
//
// Binding texts: "key:<SDL scancode name>", "key:#<scancode>" for a key whose
// SDL name is empty or names another key, or "mouse:<1..5>"; empty: unbound.
//
// The table is made on first use (thread-safe); every other use is on the
// main thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

struct Binding {
  std::uint8_t action = 0;
  std::uint16_t scancode = 0;  // 0: none
  std::uint8_t mouse = 0;      // 0 none, 1 left, 2 middle, 3 right, 4 and 5 side buttons
  bool operator==(const Binding&) const = default;
};

// Action ids the sampler reads by name.
namespace action {
inline constexpr std::uint8_t kWalkForward = 0, kWalkBack = 1, kWalkLeft = 2, kWalkRight = 3;
inline constexpr std::uint8_t kUp = 4, kDown = 5, kLeft = 6, kRight = 7, kZoom = 8, kAct = 9;
inline constexpr std::uint8_t kPause = 10, kConfirm = 11, kBack = 12, kPanel = 13, kFastWalk = 17;
inline constexpr std::uint8_t kSurvivalFire = 35, kSurvivalUse = 41, kSurvivalInfo = 45;
}  // namespace action

// The whole table, in order.
const std::vector<Binding>& Bindings();
// The first entry of the action (with `needKey`, the first with a key).
std::optional<Binding> FindBinding(std::uint8_t action, bool needKey);
std::string BindingString(const Binding& entry);
// (scancode, mouse button) of a binding text; empty when it does not parse.
std::optional<std::pair<std::uint16_t, std::uint8_t>> ParseBindingString(const std::string& text);
// The id of one of the fourteen named actions.
std::optional<std::uint8_t> ActionFromName(const std::string& name);
bool Rebind(std::uint8_t action, std::uint16_t scancode, std::uint8_t mouse);
void ResetBindings();
// Resets the table, then rebinds every [keys] entry that names an action and
// parses; each other entry is skipped with one warning that names the line
// and why ("keys: line \"act = banana\" in hv.ini ignored: ...").
void LoadBindings(const std::map<std::string, std::string>& keys);
// The named actions whose primary binding differs from its default.
std::map<std::string, std::string> SaveBindings();
// The text that prompts and the binding page show for an entry.
std::string KeyDisplayName(const Binding& entry);

// The input script's key names: "Digit_5" is "5", other underscores are
// spaces, the rest is SDL's scancode name ("Left_Shift", "F5"); 0 when SDL
// does not know it.
int ScancodeFromScriptName(std::string_view name);
// The input script's mouse buttons: "left" 1, "middle" 2, "right" 3, else 0.
int MouseButtonFromName(std::string_view name);

}  // namespace hv
