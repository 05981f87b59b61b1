// The command keys of demo light events. A light event carries, as its
// functor kind, the 48-bit name hash of "<class>_<command>", where the class
// is "DemoLightFunctor" (every light kind but point lights) or
// "DemoPointLightFunctor" (point lights). Each class has its own table of ten
// keys; four further keys with no known names act on lights of either kind.
//
// Threads: the tables are built once under a thread-safe static
// initialisation and are read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hv::game {

// The commands in table slot order.
enum class DemoLightCommand : std::uint8_t {
  kCreateLight = 0,
  kSetColor = 1,
  kSetWorldMatrix = 2,
  kSetEnable = 3,
  kSetShadow = 4,
  kSetRange = 5,
  kSetShadowAngularAttenuation = 6,
  kSetViewBias = 7,
  kSetBias = 8,
  kSetAngle = 9,
};
inline constexpr std::size_t kDemoLightCommandCount = 10;

// The command names of the slots, in slot order.
inline constexpr std::array<std::string_view, kDemoLightCommandCount> kDemoLightCommandNames = {
    "CreateLight", "SetColor", "SetWorldMatrix", "SetEnable", "SetShadow",
    "SetRange", "SetShadowAngularAttenuation", "SetViewBias", "SetBias", "SetAngle"};

// Light command keys without a table: the first two share one effect.
inline constexpr std::uint64_t kDemoLightExtraKeyA = 0x85de4f60a97aull;
inline constexpr std::uint64_t kDemoLightExtraKeyB = 0x86f8b0a3ddc3ull;
inline constexpr std::uint64_t kDemoLightExtraKeyC = 0x9e9941d23878ull;
inline constexpr std::uint64_t kDemoLightExtraKeyD = 0xcdc4b0257160ull;

struct DemoLightCommandKeys {
  std::array<std::uint64_t, kDemoLightCommandCount> keys{};

  bool Contains(std::uint64_t key) const;
  // The first slot holding `key`, or none.
  std::optional<DemoLightCommand> Find(std::uint64_t key) const;
};

// HashName48 of `className` + "_" + `command`.
std::uint64_t DemoCommandKey(std::string_view className, std::string_view command);
// Fills the ten slots with the keys of `className`'s commands.
void MakeDemoLightCommandKeys(DemoLightCommandKeys& keys, std::string_view className);

// The tables of "DemoLightFunctor" and "DemoPointLightFunctor", built on first use.
const DemoLightCommandKeys& DemoLightKeys();
const DemoLightCommandKeys& DemoPointLightKeys();

// The key is one of the four further keys or a slot of either table.
bool IsDemoLightCommand(std::uint64_t key);

// What a light command key means for a light of the given kind: a slot of
// that kind's table (the point table for point lights), or one of the
// further keys. `extra` receives the further key matched (0 when a slot matched).
// None when the key means nothing to this light.
struct DemoLightCommandMatch {
  std::optional<DemoLightCommand> command;
  std::uint64_t extra = 0;
  bool matched() const { return command.has_value() || extra != 0; }
};
DemoLightCommandMatch MatchDemoLightCommand(std::uint64_t key, bool pointLight);

}  // namespace hv::game
