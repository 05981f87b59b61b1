// The synthetic game's route from the start to the credits: the content that
// turns the two hallway stages into a miniature game played through. All of
// it is Lua run through the game's script API (the engine has no case for
// it):
// - the first hallway's doorway activates the second hallway;
// - the second hallway's doorway trap: entered on floor f000 it sounds the
//   phone (kPhoneEventName, 660 Hz) and goes on to the next floor with a
//   save; entered again on the next floor it leads to the ending;
// - the game script's ending phases: the floor "ending", every stage unloaded, the ending stage
//   (kEndingStage, a hallway without sound sources, with the synthetic
//   cutscene's DemoData) loaded as current, and the cutscene played moved
//   kEndingDemoOffsetZ on, so that the player's walk in it ends in the
//   ending stage's doorway;
// - the ending stage's doorway trap, which finishes the ending and so starts
//   the credits;
// - on the ending stage, the street of our own (synthetic_street.h) with the
//   cutscene the street walk holds as its scenery.
// Our own content.
#pragma once

#include <string>
#include <vector>

#include "support/vfs/synthetic_stages.h"
#include "support/vfs/synthetic_street.h"

namespace hv::test {

struct SyntheticGame;

inline constexpr char kEndingStage[] = "/Assets/qorv/level/hallway/hall_end.fpk";
// The ending's cutscene that the street walk holds as its scenery.
inline constexpr char kStreetSceneryDemo[] = "gc_p06_010_final";
// The floor the first pass through the second hallway's doorway leads to.
inline constexpr char kPlaythroughNextFloor[] = "f010";
// Where the doorway boxes stand along +z: the second hallway's (it is placed
// at the first one's door, 10 m on) and the ending stage's.
inline constexpr float kPlaythroughTrapZ = 20.0f;
inline constexpr float kEndingTrapZ = 10.0f;
// The cutscene's player walks from z 2 towards 5 and is released at 4.4:
// moved 5.5 on, the walk passes into the ending doorway's box and the
// release leaves the player standing in the doorway.
inline constexpr float kEndingDemoOffsetZ = 5.5f;

// The first hallway's scripts with the playthrough's block added to its trap
// script: entering its doorway activates the next hallway, whose traps then
// run.
std::vector<StageScript> WithPlaythroughDoorway(std::vector<StageScript> scripts);
// The second hallway's trap script.
StageScript PlaythroughTrapScript();
// The ending stage's trap script.
StageScript EndingTrapScript();
// The game script's ending phases, appended to SyntheticGameScript's text.
std::string PlaythroughGameScriptBlock();

// Adds the ending stage to `game` (the two hallway stages are written by
// DefaultSyntheticGame with the second one's trap script).
void AddPlaythroughContent(SyntheticGame& game);

// The car that ParkCarAcrossTheWalk parks: across the street between the
// street walk's start (-1.15, 27), facing up the street, and the point 8 m
// ahead of it, 4.5 m long (x -3.6..0.9), 1.8 m wide (z 30.4..32.2), 1.45 m
// tall.
inline constexpr StreetBox kCarAcrossTheWalk{{-3.6f, 0.0f, 30.4f}, {0.9f, 1.45f, 32.2f}};
// Writes the ending stage that AddPlaythroughContent added to `game` again,
// on the street with kCarAcrossTheWalk parked besides its own boxes.
void ParkCarAcrossTheWalk(SyntheticGame& game);

}  // namespace hv::test
