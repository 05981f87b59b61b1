/*
 * Picks the game on screen and copies what the renderer needs from it into plain input structures.
 * ShownGame makes the choice; the caption pulse calls it directly, while the tint, scene and hand
 * light readers take the game they are given. Small values are copied at once, but larger parts
 * are handed over as pointers and callbacks into the game and into ShownSceneState, so both have
 * to stay in place until the scene build has run.
 */
#include "app/loop/shown_game.h"

#include "game/cutscenes/demo_player.h"
#include "game/extras/archive_theater.h"
#include "game/session/demo_camera_state.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "game/survival/grade/survival_grade.h"
#include "game/survival/lights/survival_night_lights.h"
#include "game/session/street_house.h"
#include "game/survival/survival_frame_parts.h"

namespace hv {

game::Game& ShownGame(game::Game& main, game::ArchiveTheater* theater) {
  // A theater without a session, or a session whose ShownGame is null, falls through to the main
  // game.
  if (theater != nullptr && theater->session() != nullptr) {
    if (game::Game* replay = theater->session()->ShownGame()) return *replay;
  }
  return main;
}

std::optional<RumbleLevels> ShownCaptionPulse(game::Game& main, game::ArchiveTheater* theater, double frameDelta) {
  game::SoundCaptions& captions = ShownGame(main, theater).soundCaptions;
  // Returning before Rumble means the frame's delta is not applied while captions are off.
  if (!captions.Enabled()) return std::nullopt;
  const std::array<std::uint8_t, 2> levels = captions.Rumble(static_cast<float>(frameDelta));
  return RumbleLevels{levels[0], levels[1]};
}

std::array<float, 4> ShownScreenTint(const game::Game& shown, const game::ArchiveTheater* theater) {
  if (theater != nullptr && !theater->ShowsPicture()) return {0.0f, 0.0f, 0.0f, 1.0f};
  const game::ScreenFade::Colour& fade = shown.fade.shown;
  return {fade[0], fade[1], fade[2], 0.0f};
}

// Several inputs are set only under a condition and are not reset otherwise, so what the caller
// passed in remains: without a lit intercom, an active night or a running demo player the matching
// pointer is left as it came.
void ReadShownScene(game::Game& shown, ShownSceneState& state, game::SceneBuildInputs& inputs) {
  inputs.collision = &shown.walkCollision;
  inputs.lutName = shown.fade.colorCorrectionTable;
  // The Game+ intercom's screen while it glows, the date hint's glint on the
  // open wedding portrait.
  state.intercom = shown.IntercomLightPose();
  // Points into `state`, not at a temporary, because the pose is returned by value and the build
  // reads it later.
  if (state.intercom.lit) inputs.intercom = &state.intercom;
  state.hintGlint = shown.NerithHintGlintPose();
  if (state.hintGlint.lit) inputs.hintGlint = &state.hintGlint;
  if (shown.streetMode && shown.streetHouse) {
    // The callback holds the house by plain pointer and the level by value: the house must outlive
    // the build, while the light level is fixed at this moment. Without an active night the level
    // is 1.
    const game::StreetHouse* house = shown.streetHouse.get();
    // The porch light follows the street's light while a night runs.
    const float level =
        shown.night != nullptr && shown.night->active ? shown.night->streetLamps.StreetLightLevel() : 1.0f;
    inputs.porchLight = [house, level](std::vector<SceneLight>& lights) { house->AddPorchLight(lights, level); };
  }
  if (shown.night != nullptr && shown.night->active) {
    // The two callbacks read the night when the build calls them, whereas the look below copies
    // the clock, pulse, intensity and hit flash now.
    const game::SurvivalNight* night = shown.night.get();
    inputs.nightLights = [night](SceneLighting& lighting) {
      game::SurvivalNightLights::Add(game::LightsPartsOf(*night), lighting);
    };
    inputs.nightGrade = [night](SceneLighting& lighting) {
      game::SurvivalGrade::GradeLighting(game::GradePartsOf(*night), lighting);
    };
    game::NightLook& look = state.night;
    look.active = true;
    look.thirdPersonView = shown.third.on && shown.third.shown && !shown.freeCamera;
    look.time = static_cast<float>(night->clock);
    look.pulseStart = night->pulseStart;
    look.pulseStrength = night->pulseStrength;
    look.intensity = night->intensity;
    look.hitFlash = night->hitFlash;
    inputs.night = &look;
  }
  inputs.mirrorBits = shown.mirrorViewportBits;
  // Any set bit asks for a capture; bits of 0 ask for none.
  inputs.mirrorCaptureRequested = shown.mirrorViewportBits != 0;
  // Has to come before the ending floor test and the floor name input below, which both read it.
  // Without floors the name is empty and the ending look's floor flag is false.
  state.floorName = shown.floors ? shown.floors->CurrentFloorName() : std::string();
  const game::ScreenLook& screen = shown.fade;
  inputs.look.blur = screen.fullScreenBlur;
  inputs.look.grainStrength = screen.grainAmount;
  inputs.look.distortion = screen.distortionOn;
  inputs.look.banding = screen.bandingOn;
  inputs.look.endingLookValues = screen.endingLook;
  // The two switches go to bytes 0 and 2, and byte 1 stays 0: switches {true, false} give {1, 0,
  // 0}.
  inputs.look.endingLookBytes = {screen.endingSwitches[0] ? std::uint8_t{1} : std::uint8_t{0}, 0,
                                 screen.endingSwitches[1] ? std::uint8_t{1} : std::uint8_t{0}};
  inputs.look.streetMode = shown.streetMode;
  inputs.look.endingFloor = state.floorName == "ending";
  if (shown.player) inputs.look.zoom = shown.player->zoom;
  // The player camera's focal length when the parameter script gave one.
  if (shown.playerParameters.focalLength > 0.0f) inputs.look.focalLength = shown.playerParameters.focalLength;
  inputs.floorLighting = shown.playerParameters.LightingRow(shown.lightingRow);
  inputs.frame = shown.tickCount;
  inputs.floorName = state.floorName;
  inputs.lensOut = &state.lens;
  // The running cutscenes' colour grade and recorded functor values, their
  // camera state and lights.
  if (shown.demos) {
    if (const game::RunningDemo* grade = shown.demos->ColorGradeDemo()) {
      // emplace starts from fresh parameters, so tracks from an earlier read into the same state
      // do not linger.
      game::DemoSceneParameters& p = state.demo.sceneParameters.emplace();
      // A demo whose colour grade is not set still hands over its scales, slopes and tracks, with
      // active at 0.
      p.active = grade->colorGradeSet ? 1 : 0;
      p.colorScale = glm::vec3(grade->colorScale);
      p.startSlope = grade->startSlope;
      p.endSlope = grade->endSlope;
      p.tracks.insert(grade->functorValues.begin(), grade->functorValues.end());
    }
    // Camera state and lights are filled whenever a demo player exists, even if no demo supplies a
    // grade.
    game::FillDemoCameraState(*shown.demos, state.demo);
    game::FillDemoLights(*shown.demos, state.demo);
    inputs.demo = &state.demo;
  }
}

void ReadHandyLight(const game::Game& shown, const Camera& view, game::HandyLightInputs& handy) {
  const auto& p = shown.playerParameters;
  // The player is tested first because the switch is read through its pointer; the light also
  // stays off until the parameters are loaded.
  handy.on = shown.player != nullptr && shown.player->handyLightEnabled != 0 && p.loaded;
  handy.parameters = {{p.colorR, p.colorG, p.colorB}, p.temperature, p.lumen, p.lightSize, p.innerRange,
                      p.outerRange, p.umbraAngle, p.penumbraAngle, p.attenuationExponent, p.dimmer, p.powerScale};
  handy.tint = {shown.fade.handyColour[0], shown.fade.handyColour[1], shown.fade.handyColour[2]};
  // The date hints' pinker light, in force while the game's own tint is white.
  handy.fallbackTint = shown.nerithTintColour;
  handy.street = shown.streetMode;
  handy.frame = shown.tickCount;
  // The flashlight's aim, the hand that holds it and its reflection probe.
  const game::HandyAim& aim = shown.handyAim;
  // Without a valid aim the target lies 10 units ahead of the view: from (0, 0, 0) facing (0, 0,
  // 1) it is (0, 0, 10).
  handy.aimTarget = aim.valid ? aim.point : view.position + 10.0f * view.Forward();
  handy.holdBlend = aim.openingWeight;
  handy.loweredBlend = aim.cameraDemoWeight;
  handy.breathClock = aim.swayClock;
  handy.breathWeight = aim.idleWeight;
  handy.fixedPose = aim.explicitOn;
  handy.fixedPosition = aim.explicitOrigin;
  handy.fixedDirection = aim.explicitDirection;
  handy.bodyFlash = shown.mirrorBody.handLightValid;
  handy.bodyFlashPoint = shown.mirrorBody.handLightPoint;
  handy.thirdPerson = shown.third.on;
  handy.thirdPersonBody = shown.third.shown;
  const game::HandyReflection& r = shown.reflection;
  handy.reflection.present = r.valid;
  // The new point comes first and the old one second, the same order as the weights below;
  // swapping one list alone would pair each hit with the other's weight.
  handy.reflection.hits = {r.newPoint, r.oldPoint};
  handy.reflection.bounce = r.normal;
  handy.reflection.weights = {r.newWeight, r.oldWeight};
  handy.reflection.attenuations = {r.attenuation[0], r.attenuation[1]};
  handy.reflection.spotShare = r.spotShare;
}

}  // namespace hv
