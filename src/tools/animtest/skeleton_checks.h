// The two fixed checks that close an animation self-test run without a
// filter: the skeleton reader against the full model reader on eight models
// (and the bind pose rebuilding itself), and the player's pose in one frame
// of one cutscene. Each logs its lines and returns whether it passed.
#pragma once

#include <array>
#include <string_view>

namespace hv {
class Vfs;
}

namespace hv::animtest {

inline constexpr std::array<std::string_view, 8> kSkeletonCheckModels = {
    "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl", "/Assets/qorv/chara/och/Scenes/och0_main0_def.fmdl",
    "/Assets/qorv/chara/coc/Scenes/coc0_main0_def.fmdl", "/Assets/qorv/chara/bab/Scenes/bab0_main0_def.fmdl",
    "/Assets/qorv/chara/lte/Scenes/lte0_main0_def.fmdl", "/Assets/qorv/chara/frz/Scenes/frz0_main0_def.fmdl",
    "/Assets/qorv/chara/pab/Scenes/pab0_main0_def.fmdl", "/Assets/qorv/item/lig/Scenes/qorvl0_main0_def.fmdl",
};

inline constexpr char kPlayerPoseStream[] = "/Assets/qorv/demo/demo_stream/gc_p00_010.fsm";
inline constexpr char kPlayerPoseActor[] = "HM_plr0_main0_def";

// Per model one line "anim test: skeleton {path} bones {n} matches fmdl
// loader {yes|NO} bind error {:.2e}" (or a warning when the file is
// missing). True when every model is found, both readers agree on every
// bone's name, parent and position (within 1e-6) and the bind pose rebuilds
// each bone's position within 1e-4.
bool CheckSkeletonLoaders(const Vfs& vfs);

// Poses the player's skeleton from the bindings of the cutscene's actor at
// frame 64 and checks the head (between 1.4 and 1.9) and the feet (below
// 0.25) in model space, with every binding resolved to a bone. False without
// a line when the model, the stream or the actor is missing.
bool CheckPlayerPoseFrame64(const Vfs& vfs);

}  // namespace hv::animtest
