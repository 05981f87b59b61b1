// The 12 fpk packages that every loop of the game needs: a game folder whose
// chunk1.psarc lacks any of them is not a complete copy of the game.
#pragma once

#include <array>
#include <string_view>

namespace hv {

inline constexpr std::array<std::string_view, 12> kCorePackagePaths = {
    "/Assets/qorv/level/common/resident.fpk",
    "/Assets/qorv/level/promotion/hv_2014/start/hv14_start.fpk",
    "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk",
    // The three maze stages and the ending stage: their paths are not known
    // from the game's own references yet; correct them here when they are.
    "/Assets/qorv/level/promotion/hv_2014/maze1/hv14_maze1.fpk",
    "/Assets/qorv/level/promotion/hv_2014/maze2/hv14_maze2.fpk",
    "/Assets/qorv/level/promotion/hv_2014/maze3/hv14_maze3.fpk",
    "/Assets/qorv/level/promotion/hv_2014/ending/hv14_ending.fpk",
    "/Assets/qorv/level_asset/chara/player/game_object/player2_common_motion.fpk",
    "/Assets/qorv/level_asset/chara/player/game_object/plparts_normal.fpk",
    "/Assets/qorv/ui/ui_default_data.fpk",
    "/Assets/qorv/ui/ui_default_lang.fpkd",
    "/Assets/qorv/level/ui/subtitles/EngVoice/EngText/subtitle.fpk",
};

}  // namespace hv
