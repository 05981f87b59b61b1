// The "--anim-test" run: compares the program's readings of the game's
// animation data (motion archives, cutscene streams, help-bone tables, rigs,
// skeletons) with the reference files of one folder, writes one result line
// per test and a summary to the log, and gives the process's exit code.
//
// Reference files are the folder's entries named "gc_*.json" (cutscene
// stream test), "helpbones_*.json" (help-bone pose test) and
// "motion_*.json" (motion track test, then the rig test when the file has a
// rig section), run in file-name order. Without a filter the run ends with
// the two fixed checks of skeleton_checks.h. Runs on the caller's thread.
#pragma once

#include <string>
#include <string_view>

namespace hv {
class Vfs;
}

namespace hv::animtest {

inline constexpr char kDefaultReferenceFolder[] = "dump/demo";
inline constexpr char kGimmickMotionArchive[] = "/Assets/qorv/motion/mtar/gimmick/QorvGimmick_layers.mtar";
inline constexpr char kPlayerMotionArchive[] = "/Assets/qorv/motion/mtar/player/QorvPlayer_layers.mtar";
inline constexpr char kResidentPackage[] = "/Assets/qorv/level/common/resident.fpk";
inline constexpr char kPlayerMotionPackage[] =
    "/Assets/qorv/level_asset/chara/player/game_object/player2_common_motion.fpk";

struct AnimTestArguments {
  bool on = false;
  std::string folder = kDefaultReferenceFolder;
  std::string filter;
};

// "--anim-test" turns the run on and takes the next argument as the folder
// unless it begins with "--" (a single "-" is a folder); "--anim-only" takes
// the next argument as the filter. A later occurrence wins.
AnimTestArguments ReadAnimTestArguments(int argc, char** argv);

// The game path of the cutscene stream of a "gc_" reference stem: a stem
// ending in "_Eng" reads the English stream without that ending from the
// "#Eng" folder.
std::string DemoStreamPathOf(std::string_view stem);

// -1 when "--anim-test" is not among the arguments (nothing else happens),
// 1 without the reference folder, 0 when every test and check passed, 2
// otherwise. A filter leaves the fixed checks out, and a filter that lets no
// reference file through fails the run. Loads the two packages the
// references read by path into `vfs`.
int RunAnimTests(int argc, char** argv, Vfs& vfs);

}  // namespace hv::animtest
