// The lights and effects of running demos: finding them by name and id, the
// kinds of the effect functors, the sound name scan of sound-folder effect
// files, and the demo effect sound objects.
//
// Threads: main thread only (the functions are pure and may run anywhere).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "game/cutscenes/running_demo.h"

namespace hv::game {

// Demo effect sounds play on the 32 game objects from this id, taken round
// robin, each registered under kDemoEffectSoundName.
inline constexpr std::uint64_t kDemoEffectSoundObjectBase = 0x7d000000ull;
inline constexpr std::uint64_t kDemoEffectSoundObjects = 32;
inline constexpr char kDemoEffectSoundName[] = "DemoEffect";
// The fade of a sound-folder effect whose file only names its sound.
inline constexpr float kDemoSoundFileFadeSeconds = 0.3f;

// The first light of that exact name, or null.
DemoLight* FindDemoLight(RunningDemo& demo, std::string_view name);
// The first effect with that id; null for id 0 and for the hash of the empty
// name, which name no instance.
DemoEffect* FindDemoEffect(RunningDemo& demo, std::uint64_t id);
// One of the six functor kinds that create effects.
bool IsEffectKind(std::uint64_t kind);

// The sound event name stored in a sound effect file as a uint16 length and
// its bytes: the stage sounds' scan (vfx::FindLengthPrefixedName) over the
// prefixes "Play_", "Stop_" and "Set_", so a file names the same event to a
// cutscene as to a stage locator. Empty when none qualifies.
std::string FindSoundEventName(std::span<const std::uint8_t> bytes);

// The fade curve a stored effect curve stops with: 0 to 9, a value below or
// above that range clamped to its nearer end.
int DemoEffectFadeCurve(std::int32_t stored);

// The end frame `seconds` after `startFrame` at 60 frames a second, rounded
// half away from zero and held inside the int32 range; -1 for NaN.
std::int32_t DemoEffectEndFrame(std::int32_t startFrame, float seconds);

}  // namespace hv::game
