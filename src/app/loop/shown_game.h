// The game a frame shows and what its scene build reads of it. While an
// archive theater replays an entry, the replay's own session is the shown
// game: its collision, hand light, screen look, zoom, floor lighting,
// cutscenes and fade make the picture, and the main game, frozen behind it,
// lends none of its own. Otherwise the main game is shown.
//
// Main thread only.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/loop/session_upkeep.h"
#include "game/scene_build/game_lights.h"
#include "game/scene_build/render_scene_builder.h"
#include "render/scene/camera.h"

namespace hv {

namespace game {
class ArchiveTheater;
class Game;
}  // namespace game

// The running theater's session game (when it has one), else `main`.
game::Game& ShownGame(game::Game& main, game::ArchiveTheater* theater);

// The sound captions' pulse of the shown game (a replay's own captions while
// it runs) while they are on, run down by `frameDelta`; empty while they are
// off. The game not shown keeps its pulse untouched.
std::optional<RumbleLevels> ShownCaptionPulse(game::Game& main, game::ArchiveTheater* theater, double frameDelta);

// The composite's screen tint (colour and amount) of the frame: the shown
// game's fade colour with no amount (the game UI draws the fade itself), or
// black with amount 1 while a running replay has nothing to show yet.
std::array<float, 4> ShownScreenTint(const game::Game& shown, const game::ArchiveTheater* theater);

// What the scene build's inputs point into, kept until the build has run.
struct ShownSceneState {
  std::string floorName;
  game::AccentLightPose intercom, hintGlint;
  game::DemoState demo;
  game::LensState lens;
  game::NightLook night;
};

// The scene build's inputs of `shown`: the walk collision, its colour
// correction, its Game+ intercom and date-hint glint, the street's porch
// light, a running night's lights, grade and look, the mirror requests, the screen look (blur, grain, distortion,
// ending look, street and ending floor), zoom and focal length, the floor's
// lighting row, the frame counter, the floor's name, the running cutscenes'
// grade, camera state and lights, and where the lens state goes. The camera,
// time, blend and hand light are the caller's.
void ReadShownScene(game::Game& shown, ShownSceneState& state, game::SceneBuildInputs& inputs);

// The hand-held light as `shown` holds it: its switch, the player parameter
// script's light values, the screen's tint and the date hints' fallback
// tint, the street, the aim (`view` aims it when the game has no aim), the
// hand that holds it, the third-person view and the reflection probe. What
// the game does not hold here stays as it was.
void ReadHandyLight(const game::Game& shown, const Camera& view, game::HandyLightInputs& handy);

}  // namespace hv
