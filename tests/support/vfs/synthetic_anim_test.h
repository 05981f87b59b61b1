// What the animation self-test reads of a synthetic game folder beyond the
// player body (synthetic_player.h, which it needs): the gimmick motion
// archive with two motions of our own, the player's common motion package,
// the seven other models of the skeleton check (small skeletons of twelve
// bones made with the fmdl writer) and the cutscene stream "gc_p00_010.fsm"
// whose skeleton actor "HM_plr0_main0_def" poses the player at frame 64:
// the neck raised by 0.05 (head at 1.65), the feet at their bind height 0.08.
// Our own content.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/vfs/synthetic_game.h"

namespace hv::test {

inline constexpr std::string_view kGimmickMotionFile = "/Assets/qorv/motion/mtar/gimmick/QorvGimmick_layers.mtar";
inline constexpr std::string_view kPlayerCommonMotionPackage =
    "/Assets/qorv/level_asset/chara/player/game_object/player2_common_motion.fpk";
inline constexpr std::string_view kPlayerPoseStreamFile = "/Assets/qorv/demo/demo_stream/gc_p00_010.fsm";
// The gimmick motions: one named by its path, one by the id 0x2f.
inline constexpr std::string_view kGimmickMotionPath = "/Assets/qorv/motion/gimmick/door_open.gani";
inline constexpr std::uint64_t kGimmickMotionId = 0x2f;

// The player-pose stream; `head` is the bone code of the neck binding (an
// unknown code leaves it unresolved).
Bytes PlayerPoseStream(std::uint32_t neckCode);
// A model of twelve bones in two chains.
Bytes SmallSkeletonModel();

// Adds the archive, the package (in place of the core package's placeholder),
// the seven models and the stream. A game that holds Nerith's model
// (synthetic_nerith.h, at och0's path) keeps her: the check reads her rig.
void AddAnimTestData(SyntheticGame& game);

}  // namespace hv::test
