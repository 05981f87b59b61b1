// The synthetic game's title as a first boot plays it, from the start logo
// to play, with nothing of the console game's: the preface that the start
// logo plays (kSyntheticPrefaceDemo, the cutscene the game asks for by that
// name) ends the preface when it has played; the opening that the game
// controller then asks for ("PlayFirstOpeningDemo", or "PlayOpeningDemo"
// on a later floor) is a cutscene of our own (kSyntheticOpeningDemo) whose
// end starts play. Neither shows anything or takes the player: they only
// take their time, as a title does. The opening runs, and starts play, only
// while the title does (from the controller's set-up of the opening to the
// start of play): a run that starts play itself (an input script's
// "sgamestep StartGame") skips it. A run that starts on a floor of its own
// (--start-floor) or after a save has no preface; a loop browser's pick
// skips the opening as the game does, and the start room's door (the first
// hallway's doorway) then leads on to the picked loop's floor.
//
// All of it lives in the resident package: its entity file carries the two
// cutscenes' DemoData and the title's message scripts, its data package
// the title's script (kSyntheticTitleScript), and the game script a block
// that keeps the title's flag. Our own content.
#pragma once

#include <cstdint>
#include <string>

namespace hv::test {

struct SyntheticGame;

inline constexpr char kSyntheticPrefaceDemo[] = "gc_p02_500";
inline constexpr char kSyntheticOpeningDemo[] = "syn_opening";
inline constexpr std::int32_t kSyntheticPrefaceFrames = 480;
inline constexpr std::int32_t kSyntheticOpeningFrames = 600;
inline constexpr char kSyntheticTitleScript[] = "/Assets/qorv/level/common/resident/syn_title.lua";

// The block that the first hallway's trap script (hall_a_trap) carries: after
// a start that skipped the opening, its doorway leads on to the next floor,
// as a start room's door does, so that a loop browser's pick reaches its
// loop through it. Without the title in the game it does nothing.
std::string PickedStartDoorwayBlock();

// Adds the title to `game` (written by DefaultSyntheticGame): the two
// cutscene streams, and the resident package written again with the rest.
void AddSyntheticTitle(SyntheticGame& game);

}  // namespace hv::test
