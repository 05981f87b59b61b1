// The tags of the night's draw items, by which the renderer matches an item
// with the same thing's item of the frame before (its motion history).
//
//   bits 63..32  "SURV" (0x53555256)
//   bits 31..28  the group (DrawGroup below)
//   bits 27..0   the thing's index inside its group, taken modulo 2^28
//
// An index never leaves its group, however far the night's id counter
// (`nextId`, shared by debris, decals, flares, phantoms and enemies) runs:
// it wraps inside the group instead. Two things of one frame share a tag
// only when their ids differ by a whole multiple of the group's span (2^28
// ids for a body, a piece of debris, a decal or a phantom; 2^27 for a
// flare; 2^26 for a prop; 2^24 for an enemy's wounds), which a night, whose
// live things are made within a few thousand ids of each other, never
// reaches.
//
// The street's city shell carries its own "CITY" tags
// (street/survival_street.h); tracers and the chest flashlight carry 0 (no
// history).
//
// Pure constants and one function; any thread.
#pragma once

#include <cstdint>

namespace hv::game {

// The upper half of every night draw tag: "SURV".
inline constexpr std::uint64_t kNightDrawTag = 0x53555256ull << 32;

enum class DrawGroup : std::uint32_t {
  kEnemy = 0,       // an enemy's body: its id
  kProp = 1,        // a prop: id * 4, + 1..3 for a gun's moving part, hammer, magazine
  kHeldItem = 2,    // the held item: held weapon * 16 + part (0 body .. 4 muzzle flash)
  kDebris = 3,      // a piece of debris: its id
  kDecal = 4,       // a decal: its id
  kWound = 5,       // a wound: the enemy's id * 16 + the wound's serial on its enemy (0..15)
  kFlare = 6,       // a thrown flare: id * 2, + 1 for its burning tip
  kPhantom = 7,     // a phantom: its id
  kHand = 8,        // the hands' items: kPipeInHand .. kReloadItem + index
  kDroppedGun = 9,  // the gun the fallen player dropped: 0.. one per present part
  kTask = 10,       // the task's things: the task things' own index
  kArms = 11,       // the first-person arms and the flare they hold: their number
};

inline constexpr std::uint32_t kDrawTagIndexBits = 28;
inline constexpr std::uint32_t kDrawTagIndexMask = (1u << kDrawTagIndexBits) - 1u;

// The tag of thing `index` of `group`; the index wraps inside the group.
constexpr std::uint64_t NightDrawTag(DrawGroup group, std::uint32_t index) {
  return kNightDrawTag | static_cast<std::uint64_t>(static_cast<std::uint32_t>(group) << kDrawTagIndexBits) |
         (index & kDrawTagIndexMask);
}

// The group a night draw tag names (its upper half not checked).
constexpr DrawGroup DrawGroupOf(std::uint64_t tag) {
  return static_cast<DrawGroup>(static_cast<std::uint32_t>(tag) >> kDrawTagIndexBits);
}

// The hands' items' indices (DrawGroup::kHand).
inline constexpr std::uint32_t kPipeInHand = 0x10, kFlareInHand = 0x11, kFlareTipInHand = 0x12, kReloadItem = 0x20;

}  // namespace hv::game
