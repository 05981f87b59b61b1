// One game session: the hallway loop with its stages, player, scripts,
// traps, puzzles, cutscenes and sound hooks. The frame loop creates the main
// session and ticks it; the archive theater creates a secondary one per
// replay. A creator constructs the session, calls Init once and ticks it only
// when Init returned true.
//
// Threads: main thread only. Stage collision may be built on a worker of the
// stage manager; the session takes the result over at a tick.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "ui/crosshair/crosshair.h"
#include "formats/params/parameter_tables.h"
#include "game/audio_interface/game_audio.h"
#include "game/captions/sound_captions.h"
#include "game/cutscenes/demo_player.h"
#include "game/extras/archive_keys.h"
#include "game/extras/gameplus_arm.h"
#include "game/extras/speedrun_timer.h"
#include "game/save/game_options.h"
#include "game/save/progress_record.h"
#include "game/save/save_store.h"
#include "game/scripts/game_objects.h"
#include "game/scripts/gimmick_anim.h"
#include "game/scripts/nazo.h"
#include "game/scripts/script_host.h"
#include "game/session/trap_system.h"
#include "game/session/blur_sway.h"
#include "game/session/ocho_logic.h"
#include "render/scene/camera.h"
#include "game/session/session_parts.h"
#include "game/session/view_state.h"
#include "game/stages/collision_mesh.h"
#include "game/stages/player_controller.h"
#include "game/stages/stage_manager.h"
#include "ui/subtitles/sound_place.h"
#include "game/survival/survival_night.h"
#include "game/date/nerith_date.h"
#include "game/date/nerith_date_pcm.h"
#include "game/scene_build/game_lights.h"
#include "game/scripts/linear_curve.h"
#include "input/state/input_state.h"

namespace hv {
class DataPack;
class Vfs;
class ModelCache;
class ModLua;
struct DrawItem;
struct ModelEntry;
struct GpuMesh;
}  // namespace hv

namespace hv::mods {
class ModSet;
}

namespace hv::game {

// What the creator hands to Init; the session keeps a copy.
struct GameConfig {
  std::filesystem::path savePath;  // the save file; empty for a session that never saves
  bool savingAllowed = false;
  bool optionsMenu = false;
  std::string startFloor;  // "fNNN", empty for the normal start
  std::uint32_t seed = 0;  // 0: none
  bool trapLog = false;
  int f160LightRoll = 0;  // 0 none, else 1..100
  int bugScreen = -1;     // -1 none, else 0..6
  int streetOffer = 0;    // 0 ask, 1 walk, 2 restart, -1 never
  bool releaseLocks = false;
  bool secondary = false;  // an archive replay
};

// Where the session saves: a folder and the save folder's name. An empty path
// means the session never saves.
struct SaveLocation {
  std::filesystem::path path;
  std::string folderName = "HV_Save_Data";
};

// The folder a save path lies in: the path up to its last separator ('\' or
// '/') without the run of separators before it; the root alone (empty for a
// relative path) when there is none.
std::filesystem::path SaveFolderOf(const std::filesystem::path& savePath);

// One step of the tick's noise generator: a 32-bit xorshift (13, 17, 5); the
// new state times 2^-32.
float XorShiftUnit(std::uint32_t& state);

// A save or load dialog: the key of its text and whether closing it repeats
// the save (0: no).
struct SaveDialog {
  std::string textKey;
  int retryOnClose = 0;
};

// The player tick options the session builds each tick, in the order it builds them.
struct PlayerTickOptions {
  bool puzzleHold = false;
  bool otherHold = false;  // the date's portrait hold or the doors' big zoom
  bool fullScreenBlur = false;
  bool reverseSecondAxis = false;
  bool reverseFirstAxis = false;
  bool lookLock = false;
  std::uint8_t fastWalk = 0;
  bool hasLookDirection = false;
  float lookDirection = 0.0f;
};

// The world matrix of the player's body.
glm::mat4& PlayerBodyMatrix(const PlayerController& controller, glm::mat4& out);

// The survival panic shake: a function of the tick counter only (seconds at
// 60 ticks per second), scaled by 0.018 times the panic level squared.
void PanicShake(float panicLevel, std::uint64_t tickCount, float& yaw, float& pitch);

// A subtitle to show: its text key, the start time within the voice line
// (seconds), the playing id of the voice that speaks it and where that voice
// plays (no place: a voice without one).
struct PendingSubtitle {
  std::string name;
  float start = 0.0f;
  PlayingId playingId = 0;
  SoundPlace place;
};

class Game {
 public:
  // Builds every member; reads "HV_THIRD_ORBIT" and, once per run,
  // "HV_CONTROLLER_SLIDE". Never fails.
  Game(Vfs& vfs, ModelCache* models);
  // Clears the stage callbacks first, so that nothing calls back while the
  // members go.
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Sets the session up; false only when the resident package is missing.
  bool Init(const GameConfig& config);
  // Runs the mods' "init.lua" scripts in the mods' own Lua state.
  void LoadModScripts(const mods::ModSet& mods);
  // One fixed tick.
  void Update(float tickLength, const InputState& input);

  // Stage callbacks.
  void RegisterStage(Stage& stage);
  void UnregisterStage(Stage& stage);
  void PlacePlayerFromStage(Stage& stage);

  // Appends the game's draws of the frame; never removes what `out` holds.
  void CollectDraws(std::vector<DrawItem>& out);

  // Cameras.
  Camera& CurrentCamera(Camera& out) const;
  Camera& ViewCamera(Camera& out, bool applyFovOffset) const;
  Camera& ComposeViewCamera(Camera& out, bool applyFovOffset) const;
  // A running night's part of the view camera: its zoom and look offsets,
  // the kick, the run bob, the view after the fall, the eye cleared of walls,
  // the panic shake and the chest-light dip, in that order.
  void ApplyNightView(SurvivalNight& night, Camera& out) const;
  void ApplyPeepholeLook(Camera& out, const Camera& camera) const;

  // Sound posting; every request is logged.
  PlayingId PlaySound(std::string_view eventName, const std::optional<glm::vec3>& position = std::nullopt);
  PlayingId PlaySoundId(std::uint32_t eventId);
  PlayingId PlaySoundIdAt(std::uint32_t eventId, const glm::vec3& position);
  PlayingId PlaySoundIdOnNerith(std::uint32_t eventId, const glm::vec3& position);
  void PlaceNerithEmitter(const glm::vec3& position);
  // Stops the sound with a fade when there is one; clears `playing` always.
  void StopSound(PlayingId& playing, float fadeSeconds);
  // Makes `audio` the session's sound front end (null: none); the one it
  // replaces loses its caption callback, the new one gets it when the
  // sound captions are on.
  void SetAudio(GameAudio* audio);
  // The caption setting: switches the sound captions and, with a front end,
  // hands it the callback that shows a caption for every posted event (an
  // empty one when off).
  void SetSoundCaptions(bool on);
  GameAudio* Audio() const { return audio_; }

  // Small services.
  int GamePlusTier() const;
  // HV_GAMEPLUS_TIER read once as a decimal integer from its leading digits;
  // -1 when unset or empty.
  static int GamePlusTierOverride();
  // The player's Game+ setting takes effect from this loop.
  void ApplyGamePlusSetting();
  // The tier (1..4) whose notice is due this frame, or 0.
  int GamePlusNoticeDue();
  void GamePlusNoticeGiven(std::uint32_t shownTier);
  // The finish of a run: the finished tag, and a finish counted toward Game+.
  void CountGamePlusFinish();
  // The save right after a finish: progress back to "f000", Game+ fields kept.
  void SaveGamePlusFinish();
  void SetGamePlus(bool on, bool now);
  void RegisterAnimSound(std::string_view keyText, std::string name);
  // Music the scripts start and stop by event name; `bgmNames` holds the
  // names started and not yet stopped. From Game+ tier 3 herald01 on f060
  // and corridor_f110 play a substitute instead, which then answers for them.
  void CallBgm(std::string_view name);
  // Stops "Play_x" when named "Play_x" or "Stop_x" (and its substitute, with
  // a 2 s fade); posts the event itself.
  void StopBgm(std::string_view name);
  bool IsBgmPlaying(std::string_view name) const;
  void StopSubstituteMusic(PlayingId& playing, float fadeSeconds);
  // Forgets both substitutes without stopping them, for the session resets
  // (ClearSession after its sound reset, which stops every sound, and the
  // ResetSession that follows it): their ids no longer answer for the pieces.
  void ForgetSubstituteMusic();
  // From Game+ tier 4 three trap cutscenes bring a second one, placed at the
  // trap (its world transform).
  void PlayGamePlusPartnerDemo(std::string_view demo, const glm::mat4& trapWorld, bool loop);
  // Whether the tub ghost stands in an active stage and its model is held.
  bool GamePlusTubShown() const;
  // A viewpoint above the tub ghost, leaning toward the baby; false when the
  // ghost is not shown (eye and target untouched).
  bool GamePlusTubView(glm::vec3& eye, glm::vec3& target) const;
  int RandomInt(int upper, int lower);
  void UpdateBlurSway();

  // Game+ tick hooks.
  void UpdateGamePlus();
  void UpdateGamePlusSounds();
  void UpdateGamePlusDemos();
  // The Game+ intercom (game_intercom.cpp), from tier 2: the hallway's
  // monitor shown in place of two pictures, a seeded roll per floor and pass
  // whether walking into its light area rings it, the chime, the lit screen
  // and the crackles before the ghost's herald and chase. Once per tick.
  void UpdateGamePlusIntercom(float dt);
  // The input script's "sintercom": "never", "ring", "auto" set the ring
  // mode; "crackle" and "now" act on the intercom nearest to the player.
  void SintercomCommand(std::string_view argument);
  // The screen's light while it glows: position, direction, the light area
  // with its flag, and the level; false in idle and chime and while the glow
  // is at most 0.002.
  bool IntercomLight(glm::vec3& position, glm::vec3& direction, glm::mat4& area, bool& areaValid, float& level) const;
  // The same as the scene builder's pose (lit false when there is no light).
  AccentLightPose IntercomLightPose() const;
  // Appends the lit monitor while the screen glows and its model loaded.
  void CollectIntercomDraws(std::vector<DrawItem>& out) const;
  // Sites whose monitor was found and whose stage is loaded and active.
  int CountActiveIntercoms() const;
  struct IntercomSite {
    std::int32_t stageId = 0;
    bool found = false;
    glm::mat4 monitor{1.0f};
    glm::mat4 lightArea{1.0f};
    bool hasLightArea = false;
  };
  struct IntercomState {
    std::uint32_t seed = 0;    // 0: not seeded yet
    std::int32_t ringMode = -1;  // -1 as rolled, 0 never, 1 every loop
    bool litModelLoaded = false;
    const ModelEntry* litModel = nullptr;
    std::vector<IntercomSite> sites;
    std::string floor;
    std::int32_t pass = -1;
    bool rolled = false, rollsToRing = false, rang = false, inLightArea = false, chaseTellGiven = false;
    // The event.
    std::int32_t phase = 0;  // 0 idle, 1 chime, 2 lit, 3 crackle
    float time = 0.0f;
    LinearCurve envelope;
    float litSeconds = 0.0f;
    std::uint32_t eventSeed = 0;
    IntercomSite site;
    bool ringAfter = false;
    float glow = 0.0f;
    PlayingId chime = 0, hum = 0, crackle = 0;
    glm::vec3 screenPoint{0.0f};  // the sounds follow it; lives as long as they play
    glm::vec3 tellPoint{0.0f};    // where a tell's lone crackle plays
    PlayingId tellCrackle = 0;
    // The clocks and tells.
    double clock = 0.0;
    double tellTime = -1.0;
    bool heraldTellGiven = false;
    std::int32_t previousHeraldState = -1;
    std::int32_t previousGhostMode = -1;
    bool chaseTellPending = false;
    // Read once per session.
    bool gainsRead = false;
    std::array<float, 3> gains{0.095f, 0.065f, 0.075f};  // chime, hum, crackle
    bool traceRead = false;
    bool trace = false;
  } intercom;
  // The exposure as the input script sets it: manual with `exposureValue`,
  // else automatic.
  bool manualExposure = false;
  float exposureValue = 0.0f;
  // The exposure the frame loop hands over from the scene renderer whenever
  // the renderer's output changed: its multiplier, the multiplier's inverse
  // and its EV, with the reset flag raised and the timer at 0 then.
  struct ExposureState {
    float exposure = 1.0f;
    float inverse = 1.0f;
    float ev = 0.0f;
    bool reset = false;
    float timer = 0.0f;
  } exposureState;

  // --- view: third person, sprint, flashlight aim (the tick calls them) ----------
  // Switches the third-person view; a repeated value changes nothing.
  void SetThirdPerson(bool on);
  // The camera roll share (camera.roll): the share of the head's roll that
  // the camera takes, 1 as in the console game, 0 keeps the camera level;
  // clamped to 0..1 (not a number gives 1). It acts from the next tick.
  void SetCameraRollShare(float share);
  float CameraRollShare() const;
  // The per-tick third-person solver: offsets kept inside the walls and off
  // other characters, and the weight the view blends in with.
  void UpdateThirdPerson(float dt);
  // How much of the body a survival night shows (0..1).
  float ThirdPersonBodyWeight() const;
  // How far the view has moved out to show the player's body (0..1): with
  // the free camera 1 in the draw-pose view, else 0; without it the
  // third-person draw-pose view's eased blend-in, else 0.
  float OutsideViewLevel() const;
  glm::vec3 ThirdPersonPivot() const;
  glm::vec3 ThirdPersonPosition(float yaw, float pitch) const;
  void UpdateSprint(float dt, const InputState& input);
  float SprintBlend() const;
  void UpdateHandyAim(float dt);
  void UpdateHandyReflection(float dt);
  // The accessibility field-of-view offset in radians (0 while zoomed in,
  // under an override, a peephole or a cutscene camera).
  float FieldOfViewOffset() const;
  // The player controller's camera with the field-of-view offset.
  Camera& PlayerCamera(Camera& out) const;
  // The player's eye camera as a cutscene blends in from it: PlayerCamera
  // with its field of view kept within 20 to 120 degrees.
  Camera& PlayerEyeCamera(Camera& out) const;
  // The frame loop's transforms while third person blends in.
  Camera& ReanchorCamera(Camera& out, const Camera& a, const Camera& b) const;
  glm::mat4& ThirdPersonTurn(glm::mat4& out, const Camera& a, const Camera& b) const;
  // Appends the player's posed body (mirrors, third person, body view, path
  // tracing) and the lit flashlight's prop and lens: 0 to 3 draws.
  void AddMirrorBody(std::vector<DrawItem>& out);
  // The floor material under a point (0: none; the street's default on the street).
  std::uint32_t SurfaceAt(const glm::vec3& position) const;
  // Where gimmick `index` stands and faces: the translation and the third
  // column of its record's world matrix; zero for an index no record has.
  struct GimmickTransform {
    glm::vec3 position{0.0f};
    glm::vec3 direction{0.0f};
  };
  GimmickTransform GimmickTransformAt(std::uint8_t index) const;
  // Clears the sound captions on screen.
  void ClearCaptionState() { soundCaptions.Clear(); }

  void ClearSession();

  // --- resets and the session state text (game_reset.cpp) --------------------
  // The player's "start over": deletes both save slots and the Game+
  // progress, saving goes on into fresh slots. False when saving is off or a
  // slot cannot be deleted; nothing of the progress changes then. A reset
  // raises `confirmedReset`, which restarts the session at the next tick.
  bool ResetProgress();
  // Puts the session back into its state right after the program started.
  void ResetSession();
  // A compact text of that state, one "name: content" line per part; the
  // input script stores and compares it.
  std::string SessionStateText() const;
  std::set<std::uint64_t> bootInvisibleMeshes;  // the demo player's hidden body meshes at the first step

  // --- the game flow's calls into the rest of the session --------------------
  // Least form until the saves, loop browser, street, credits, Game+, unlocks
  // and resets land: nothing, or false where the caller branches.

  // --- the street walk after the ending (game_street.cpp) ---------------------
  // The street is the ending stage with the ending held still as scenery,
  // walls around a rectangle of it and the house behind the player. False
  // (nothing changed) off the ending floor or without the stage "current".
  // On the ending floor without the ending's stage (its cutscene unknown)
  // outside the ending's steps it asks for those steps, which load the stage
  // and start the walk, and returns true.
  bool StartStreetWalk();
  // The heading with which the game puts the player on the street: up the
  // street, toward +z.
  float StreetHeading() const { return 0.0f; }
  // One tick of the street step: fade-in once the scenery is ready, rain,
  // the house's door, a pending night, and the way back from outside.
  void UpdateStreet(float dt);
  void ToggleFlashlight();
  // The F key; a running night may hold the light.
  void PressFlashlight();
  void StartSurvivalNight();

  // --- the input script's UI operations (game/ui/ui_script_commands.cpp) -------
  // Carries out one `ui` op of the input script against the game and the
  // loaded game UI (`GameUi::Active`): menus, menu keys, pointer and wheel,
  // PC rows, notices, subtitles, fades, captions, demo UI graphs and more.
  // False (nothing done, nothing logged) when the word names no op; true for
  // every op it knows, also when there was nothing to act on, after the
  // line "ui script: {op} {argument}". Defined with the game UI, so a
  // caller links the game UI's library.
  bool RunUiCommand(std::string_view op, std::string_view argument, std::span<const float> numbers);
  // Whether `op` (its exact bytes) names one of RunUiCommand's ops: also
  // known where no game UI is linked, so that a script's op is no typing
  // error there.
  static bool IsUiCommand(std::string_view op);
  SurvivalNight* EnsureSurvivalNight();
  // The ghost's body as the survival night takes it for its mothers and
  // Nerith: the "Ocho" gimmick record's model name, path and model (null
  // when the game has none), and the bones whose meshes the night hides.
  struct GhostModelInfo {
    std::string name;
    std::string path;
    const ModelEntry* model = nullptr;
    std::set<std::uint64_t> hiddenBones;  // name codes; none yet
  };
  GhostModelInfo GhostModel() const;
  // The player leaves the street: the ending restart follows.
  void LeaveStreet();
  // Ends street mode without choosing the next step.
  void EndStreetMode();
  void StopSurvivalNight();
  // The best survival result since the last call (and `survivalBest` raised to it).
  std::int32_t TakeSurvivalBest();
  void ResetViewEffects();

  // The "Game" developer window (Dear ImGui, inside a debug-UI frame): step,
  // floor, player, locks, fade, stages, demos, puzzles and gimmicks, with the
  // buttons "skip demos", "next floor" and "game over". Keeps nothing.
  void DrawDebugWindow();
  // Whether (x, z) lies strictly inside the street's rectangle.
  static bool InStreetArea(const glm::vec3& p);

  glm::vec3 streetSafePosition{-1.15f, 0.05f, 27.0f};
  float streetSafeTimer = 0.0f;
  PlayingId rainSoundId = 0;
  std::int32_t survivalBest = 0;
  std::int32_t survivalBestPending = 0;
  std::uint8_t survivalMode = 0;
  std::int32_t streetOffer = 0;  // 0 none, 1 open, 2 walk chosen, 3 restart chosen

  // --- the ending's skip hold, the port credits page and the street offer ----
  // (game_ending.cpp) Once per frame: `pressed` on the frame the skip button
  // goes down, `held` while it is down, `blocked` while a menu owns the input.
  // 1.5 s of continuous hold during the ending skips it.
  void UpdateEndingSkipHold(bool pressed, bool held, float dt, bool blocked);
  void StartZedaCredits();
  // True when the page does not run, has finished or was skipped.
  bool UpdateZedaCredits(float dt);
  void SkipZedaCredits();
  // False: no offer (street mode, or `--street-offer never`); the restart follows.
  bool OfferStreetWalk();
  void AnswerStreetOffer(bool walk);
  // Each tick of the offer step: goes on to the street or the restart once answered.
  void UpdateStreetOffer();
  void ReturnToMenuFromOffer();

  bool skipHoldActive = false;
  float skipHoldTime = 0.0f;
  float skipHoldFill = 0.0f;  // the hold indicator, 0..1
  float zedaCreditsTime = -1.0f;  // below 0: the page does not run
  bool zedaCreditsSkipped = false;
  // One-shot: close the whole option menu and resume (an answered street
  // offer, a survival night started or stopped). Read and cleared by the game UI.
  bool closeMenuRequest = false;
  // The option menu's other requests of the game, read by the game UI:
  // 1 asks for the menu on its PC page while it holds (a pending street
  // offer, answered there; cleared as the offer ends); the one-shot asks for
  // the PC page when the PC settings agree (cleared by the reader): reload
  // on the survival results screen sets it, for the survival page opened
  // from the game.
  std::int32_t pcPageRequest = 0;
  bool pcSettingsRequest = false;
  // The menus may open on their own (the first-boot menu): a window exists
  // or --options-menu was given. Set by the frame loop once the UI is up.
  bool menusEnabled = false;
  // The free camera flies (kept by the frame loop's extras), and the HUD
  // values the game UI copies for its recording each tick.
  bool freeCamera = false;
  std::array<float, 8> hudValues{};
  // Set when the player confirms quitting in the option menu; the frame loop
  // ends the run on it.
  bool quitRequest = false;

  // --- releasing unused models and textures ---------------------------------
  // Takes the tub ghost out of the stages, then lets the model cache free
  // what no stage uses; logs the device memory before and after.
  void ReleaseUnusedAssets(std::string_view reason);
  // Used device-local memory above 80 % of the budget, or `vramTight`.
  bool IsVideoMemoryShort() const;
  // Whether HV_TEST_VRAM_TIGHT is set (any value); read once.
  static bool VramTightForced();

  // --- loop browser ----------------------------------------------------------
  // A pick fades out, restarts the session at the start room before the
  // entry's loop and keeps saves suspended until the loop is reached and a
  // real checkpoint follows. False (and nothing changes) when refused.
  bool PickLoop(int entry);
  // Entry 1's start room, whose door leads onto the street into a night.
  bool PickSurvivalNight();
  // The archive theater's start of an entry while it plays.
  void EnterTheaterLoop(int entry);
  // After the restart's unload; false: the before floor loads normally.
  bool EnterPickedLoop();
  // Each tick of play while an entry above 0 is pending: the player is put
  // at the start room's exit door.
  void PlaceAtStartRoomDoor();
  // The next floor was entered: the entry's floor and pass take over.
  void OnPickedLoopEntered();
  void ResumeSaving(std::string_view reason);
  void OnBasementProgress();
  bool OpenBrowserNightDoor();
  // The ending's door opens onto the night from Game+ tier 4 (not in a
  // speedrun); true also while its fade runs.
  bool OpenNightExitDoor();
  bool FinishGamePlusNight();
  // Whether the floor lies after "f060" (the flashlight) up to "f110".
  bool IsAfterFlashlightFloor(std::string_view floor) const;
  // Whether HV_BROWSE_DOOR is set; read once.
  static bool BrowseDoorSet();

  // --- Archive and loop browser unlocks (game_unlocks.cpp) -------------------
  // Every change of the loop browser's or the archive's unlocks moves
  // `loopUnlockCount` or `archiveUnlockCount`; the frame loop writes the
  // progress to hv.ini when either moved. A theater session records nothing.
  void MarkArchiveReached(std::string_view key);
  void MarkFloorReached(std::string_view floor, int pass);
  void MarkLoopReached(int entry);
  void MarkLoopBrowserFinished();
  void UnlockSurvivalEntry(std::string_view reason);
  bool SurvivalNightUnlocked() const;
  bool IsArchiveUnlocked(const ArchiveEntry& entry) const;
  // Grants the keys every finished game reaches to a profile finished before
  // the Archive kept track; returns the keys granted, sorted.
  std::vector<std::string> RetroactiveArchiveUnlock(std::uint32_t finishCount);

  int archiveUnlockCount = 0;
  std::int32_t loopEntryInPlay = -1;
  // The survival profile (hv.ini's game.survival_profile); the frame loop
  // parses it once and writes it back when `survivalProfileChanged` is set.
  ProgressRecord survivalProfile;
  ui::CrosshairStyle crosshairStyle;  // survival mode's crosshair, from hv.ini
  // Keeps the crosshair style that survival mode draws.
  void SetCrosshair(const ui::CrosshairStyle& style) { crosshairStyle = style; }
  bool survivalProfileChanged = false;

  // --- save and load policy --------------------------------------------------
  // The checkpoint save: held while the date runs, suppressed while a loop
  // browser pick plays; a failed write leaves a dialog in `saveDialog`.
  // `retry`: the dialog's retry. After a failed finish save it writes that
  // finish save's progress again rather than the progress in play, whose
  // puzzles of the finished run stay set until the restart resets them;
  // other retries save the progress in play.
  void RequestSave(bool retry = false);
  // The options save: the current options with the progress of the last save.
  void SaveOptions();
  // The load at the start (the first step, after NewGameDefaults).
  void LoadSave();
  void OnSaveWritten(bool written);
  // The game UI closed the shown save dialog; some dialogs retry the save.
  void CloseSaveDialog();
  // Shows `textKey` in the message dialog in the plain mode (closing it does
  // nothing further), replacing a dialog text already set.
  void OpenDialog(std::string textKey);
  void NewGameDefaults();
  // The date ended: the save held during it is made now.
  void EndDateSaves();
  // The options save the quit makes: quitting does not end a running date, so
  // this also writes what the date held instead of holding the options too.
  void SaveOptionsBeforeQuit();
  // The program ends while the date still runs: the saves the date holds are
  // written now (nothing when it holds none), and the date keeps running.
  void WriteDateHeldSaves();
  // The program ends however the run ended (the window closed, the update's
  // quit): a save a level script asked for that no tick made yet is made;
  // otherwise options changed since the last save (the option menu writes
  // them live and saves them only as it closes) are saved as the menu's Quit
  // saves them; otherwise the saves a running date holds are written.
  // Nothing is written before a save was built or loaded.
  void SaveAtProgramEnd();

  // --- floor look and view services --------------------------------------------
  // The screen look of the floor just entered; on "f160" the hand-held
  // light's colour by a roll (`handyLightRoll`, else a random one).
  void SetupFloorHandyLight();
  std::uint32_t ShowCaption(std::uint32_t id);
  void ClearCaptions();
  void SetSubtitleVisible(std::string_view name, bool visible);
  bool IsSoundPlaying(PlayingId playing) const;
  // Whether the point lies within `limit` of the player camera's view centre
  // (in half-screen units, 16:9) between the eye and the far distance.
  bool IsInView(const glm::vec3& point, float limit) const;
  void SetMirrorViewportBit(int bit, bool on);
  void SetLightingRow(int row) { lightingRow = row; }
  // The loop origin becomes the placement of the stage "next", else "current".
  void TakeLoopOrigin();
  void StartSpeedrun();
  void SplitSpeedrun(std::string_view floor, int loop);
  void FinishSpeedrun();
  // An integer from `b` to `a` - 1 from the game's generator (`RandomInt`).
  int NextRandom(int a, int b) { return RandomInt(a, b); }

  // The reflection-trap pass over the loaded stages but the resident one:
  // raises `kind0` or `otherKind` for each trap box the point lies in.
  // Nothing runs when `extent` is 0 or less.
  void RunReflectionTraps(const glm::vec3& point, float extent, bool& kind0, bool& otherKind);
  // HV_REFLECT_TRAP_EXTENT as a number, 1 when unset; read once.
  static float ReflectTrapExtent();
  // Whether HV_REFLECT_LOG is set; read once.
  static bool ReflectLogEnabled();

  // --- diagnostics for mod authors and captures (game_mod_overview.cpp) --------------
  // Logs the stage and stage-space point the player stands at, the model in
  // front of the camera and the four lights nearest to the point looked at.
  void LogModInspect(const Camera& camera) const;
  // Logs the camera and the player in the forms the input script's route and
  // camera commands take, and the flashlight, view and demo state.
  void LogCapturePose(const Camera& camera) const;

  // --- the input script's calls (game_script.cpp) -----------------------------
  // Turns the player from the eye toward `point`: view and body yaw, and the
  // view pitch clamped to -55..70 degrees.
  void LookAt(const glm::vec3& point);
  // Fixes the camera at `position` looking along `forwardFov` (x, y, z) with
  // the vertical field of view in degrees (w; 0 or less keeps the current
  // one); `up` longer than 0.5 sets the roll. Logged.
  void SetFixedCamera(const glm::vec3& position, const glm::vec4& forwardFov, const glm::vec3& up, bool flag);
  // Appends a model placed by a script; drawn until the list is cleared.
  // With the model's cache key, its cache entry is held (a reference) while
  // it stands, since its draws are collected without fetching it again.
  void AddScriptModel(GpuMesh* model, const glm::mat4& world, std::string_view key = {});
  // Removes every script model and lets go of the cache entries held for them.
  void ClearScriptModels();
  // The date starts from the pending request; a newer one replaces it.
  void RequestNerithDate(std::string_view reason);

  // --- the ghost date's rush count and portrait hints (game_date_hints.cpp) -----
  // A rush of the ghost ("dash" or "kill"): from Game+ tier 4 on "f160", one
  // per loop counts, up to 3 (the portrait opens).
  void NoteNerithRush(std::string_view what);
  // After a move to the next floor: the loop's flag and the zoom time clear;
  // leaving "f160" puts the glint out; the count survives only "f160" to "f160".
  void NerithRushFloorChange(std::string_view from, std::string_view to);
  // The input script's rush count: clamped to 0..3, ignored below Game+ tier 4.
  void SetNerithRushes(int count);
  // The wedding portrait of the loaded, active stages nearest to the eye, and
  // its facing turned toward the eye; false when none is loaded.
  bool NerithPortraitPosition(glm::vec3& position, glm::vec3* facing) const;
  // One tick of the zoom watch: true while the zoom is held on the open
  // portrait (the player's zoom then goes deeper); 10 s of it request the date.
  bool UpdateNerithPortraitZoom(float dt);
  // Whether the point lies within `margin` of the view centre (16:9, at the
  // zoom limit 1.35 whatever zoom is in force), ahead of the eye and nearer
  // than the far distance.
  bool NerithPortraitInView(const glm::vec3& point, float margin) const;
  // The frame loop's word that a date runs (true) or is gone (false): saves
  // are held meanwhile and the held one is made when it goes false.
  void SetDateRunning(bool running);
  // The portrait's point in its entity's frame; HV_NERITH_DATE_PORTRAIT
  // ("x,y,z", fields that do not scan keep theirs) replaces it; read once.
  static glm::vec3 NerithPortraitOffset();
  // The offset from the variable's text (null: unset).
  static glm::vec3 ParseNerithPortraitOffset(const char* text);
  // After a counted rush: its sting is queued and, at 3, the portrait glints.
  void RaiseNerithRushHint(int rush);
  // Puts the portrait's glint out; `sad`: the sad note follows.
  void FadeNerithGlint(std::string_view reason, bool sad);
  // One tick of the date hints, right after the zoom watch: the room light's
  // tint, the glint's rise and fall, the queued sting or sad note once the
  // hallway is quiet for 0.8 s, the heartbeat and pink edges while zooming.
  void UpdateNerithHints(float dt);
  // The glint's place, facing and intensity for the scene's light; false
  // while it is (all but) out or the portrait is not loaded.
  bool NerithHintGlint(glm::vec3& position, glm::vec3& facing, float& intensity) const;
  // The same as the scene builder takes it.
  AccentLightPose NerithHintGlintPose() const;
  // Makes the five hint sounds once: the three stings from the data pack's
  // music (silent without it), the heartbeat and the sad note.
  void BuildNerithHintSounds();
  // Plays hint `kind` (0 the sting `number`, 1 the heartbeat, 2 the sad
  // note) as a stream without an emitter and posts its caption.
  void PlayNerithHint(int kind, int number);
  // The tint steps of levels 0 to 3: 0, 0.15173602, 0.45997757, 0.88, the
  // last three replaced by up to three comma-separated numbers of `text`.
  static std::array<float, 4> ParseNerithHintSteps(const char* text);
  // The pink (1, 0.42, 0.7), or "r,g,b" of `text` (fields that do not scan keep theirs).
  static glm::vec3 ParseNerithHintPink(const char* text);
  // The room light's colour at tint `level`: towards `pink` by the level's
  // step, scaled back to the luminance of the untinted `room` colour.
  static glm::vec3 NerithTintColour(int level, const glm::vec3& room, const std::array<float, 4>& steps,
                                    const glm::vec3& pink);
  std::int32_t nerithRushCount = 0;  // 0..3
  bool nerithRushCounted = false;    // this f160 loop has counted its rush
  float nerithPortraitZoomTime = 0.0f;
  bool nerithZoomArmed = false;
  float nerithOutOfViewTime = 0.0f;  // seconds the armed zoom has lost the portrait
  bool nerithZoomLatch = false;      // the zoom started the date; cleared once it is let go
  PlayingId nerithHeartbeatId = 0;   // the zoom's heartbeat sound (the hints play it)
  std::int32_t nerithHeartbeats = 0;
  bool nerithGlintLit = false;
  float nerithGlintLevel = 0.0f;
  float nerithPinkEdge = 0.0f;
  std::int32_t nerithPendingSound = 0;  // 1..3 the sting of that rush, -1 the sad note
  float nerithPendingWait = 0.0f;
  // Seconds the glint has breathed, grown every tick wherever the player is:
  // a double, so that it keeps its pace after days of unpaused play.
  double nerithGlintTime = 0.0;
  glm::vec3 nerithGlintPosition{0.0f};
  glm::vec3 nerithGlintFacing{0.0f, 0.0f, 1.0f};
  bool nerithGlintVisible = false;
  std::int32_t nerithTintLevel = 0;  // 0..3
  // The room light's colour while the game's own is white (the frame loop hands it on).
  glm::vec3 nerithTintColour{1.0f};
  bool nerithTintAside = false;  // the game's own room light is not white
  float nerithHeartbeatTimer = 0.0f;
  float nerithBeatPulse = 0.0f;
  bool nerithHintSoundsBuilt = false;
  // WAVE images: stings 1 to 3, the heartbeat, the sad note.
  std::array<std::vector<std::uint8_t>, 5> nerithHintSounds;
  // The data pack the stings take their music from; null: the program's.
  const DataPack* nerithHintPack = nullptr;
  // The running date, started and destroyed by the frame loop; null while
  // none runs.
  std::unique_ptr<NerithDate> date;
  // The frame loop holds the game's sounds ("Pause_All") for a date.
  bool soundHeld = false;
  std::optional<std::string> dateRequest;
  // The pause menu's leave action while a date runs: the frame loop leaves
  // the date after the frame's ticks.
  bool leaveDateRequest = false;
  bool fixedCameraFlag = false;
  std::vector<std::string> shotQueue;  // screenshot paths waiting for the frame loop
  void QueueScreenshot(std::string path) { shotQueue.push_back(std::move(path)); }
  std::uint64_t visibilityChanges = 0;  // bumped when a script switches stage entities

  // --- state, read by the other parts of the game and by tests ---------------
  Camera overrideCamera;
  bool overrideCameraOn = false;
  // The angle (radians) by which game logic turned the player since the VR
  // view last looked (the player's Spawn, Warp and SetView add to it, so
  // every spawn, warp, look-at and demo placing does); the view takes it
  // and sets it to 0.
  float pendingTurn = 0.0f;
  bool fastWalk = false;
  std::array<float, 4> thirdOrbit{0.0f, 0.0f, 0.0f, 0.6f};

  Vfs& vfs;
  ModelCache* models;
  GameConfig config;
  GameOptions options;
  std::unique_ptr<StageManager> stages;
  std::string requestedStage;
  std::int32_t requestedStageLoads = 0;
  CollisionMesh walkCollision, lineCollision, thirdCollision;
  std::vector<MaterialTriangle> materialSurfaces;
  std::uint64_t stageSetSeen = 0;
  std::uint64_t collisionApplied = 0;
  std::uint64_t takeOverTick = 0;
  std::unique_ptr<GpuMesh> mirrorBodyMesh;
  std::unique_ptr<PlayerController> player;
  std::unique_ptr<GameObjects> objects;
  std::unique_ptr<FloorProgress> floors;
  std::unique_ptr<Nazo> puzzles;
  std::unique_ptr<GameStepController> steps;
  std::unique_ptr<MessageSystem> messages;
  std::unique_ptr<TrapSystem> traps;
  std::unique_ptr<DemoPlayer> demos;
  ScreenLook fade = ScreenLook::Boot();
  ScreenLook secondFade;  // the boot copy of `fade`, taken at the first step
  std::unique_ptr<ScriptHost> scripts;
  std::unique_ptr<ModLua> modLua;
  std::set<std::string> sessionFlags;
  std::optional<std::string> shownSaveDialog;
  InputState tickInput;
  std::uint64_t tickCount = 0;
  double totalTime = 0.0;
  float lastTickLength = 1.0f / 60.0f;
  double clock30 = 0.0;
  bool step30 = false;
  bool zoomReleaseLatch = false;
  std::uint32_t noiseState = 0x6c078965u;
  ParameterTables playerParameters;
  SaveLocation saveLocation;
  std::uint64_t stepEventsHandled = 0;
  std::uint64_t footstepsSounded = 0;
  bool footFlag = true;
  std::map<std::uint64_t, std::string> animSounds;
  std::set<std::string, std::less<>> bgmNames;
  PlayingId unrestSubstituteId = 0;  // unrest01 playing for herald01
  bool unrestSubstituteActive = false;
  PlayingId mysterySubstituteId = 0;  // mystery01 playing for corridor_f110
  const ModelEntry* tubGhostModel = nullptr;
  bool timedResetArmed = false;
  float timedResetSeconds = 0.0f;
  bool confirmedReset = false;
  bool streetMode = false;
  bool houseSprint = false;
  float sprintFactor = 1.0f;
  float smoothedEyeHeight = 0.0f;
  bool smoothedEyeValid = false;
  // View state: third person, sprint, flashlight aim and reflection.
  ThirdPersonState third;
  SprintState sprint;
  HandyAim handyAim;
  HandyReflection reflection;
  bool flashlightOn = false;
  bool bodyView = false;
  bool showBody = false;
  float fieldOfViewSetting = 0.0f;  // degrees, "accessibility.field_of_view"
  // The player's body in mirrors and outside views, with the flashlight prop.
  bool pathTraced = false;     // copied from the renderer settings each frame
  bool mirrorCapture = false;  // the floor's mirror capture
  MirrorBody mirrorBody;
  // The hand pose of the flashlight hold: the left hand's bone matrix in body
  // space in; the hand's target (body space), the hand-prop matrix and the
  // prop frame (hand space) out. Unset: the game's own hold (HoldLeftHand).
  std::function<bool(const glm::mat4& hand, glm::mat4& target, glm::mat4& handProp, glm::mat4& propFrame)> holdPose;
  // The left hand holding the light toward the look point (hold_pose.h);
  // always poses the hand.
  bool HoldLeftHand(const glm::mat4& hand, glm::mat4& target, glm::mat4& handProp, glm::mat4& propFrame) const;
  // Which left-hand target the body's posing gets this frame: a running
  // night that plays the player in a demo places the hand itself; else the
  // light's hold while the flashlight is on and the look point is known.
  enum class LeftHandSource { kNone, kHold, kNight };
  LeftHandSource LeftHandSourceNow() const;
  // The night's left-hand target in the body's model space; false (target
  // untouched) when the night gives none.
  bool NightLeftHand(glm::mat4& target) const;
  bool mirrorBodyRebuild = false;  // read and cleared by AddMirrorBody
  float viewFovScale = 1.0f;       // the view effects' field-of-view scale
  glm::vec3 beamIntensity{0.0f};  // published each frame by scene building
  // The stage draw cache and the switch revision it was built for.
  std::vector<DrawItem> stageDrawCache;
  std::uint64_t stageDrawGeneration = 0;
  std::unique_ptr<SurvivalNight> night;
  std::unique_ptr<StreetHouse> streetHouse;
  SpeedrunTimer speedrun;
  bool gamePlusChoice = false;
  bool gamePlusInForce = false;  // Game+ as it applies to the current loop
  bool gamePlusNoticePending = false;
  struct GamePlusState {
    PlayingId streetAmbience = 0, f110Sound = 0, f060Sound = 0, heartbeat = 0, radioLine = 0, laugh = 0;
    bool f060Companion = false;
    bool heartbeatArmed = false;
    std::string radioFloor;
    std::int32_t radioLoop = -1;
    int radioLines = 0;
    bool broadcastHeard = false;
    bool laughLatch = false;
    int laughCount = 0;
    std::string demoFloor;
    std::int32_t demoLoop = -1;
    std::uint64_t demoEntryTick = 0;
    bool demoTried = false;
    GamePlusArm arm;
  } gamePlus;
  std::vector<std::pair<GpuMesh*, glm::mat4>> scriptModels;
  // The cache keys held for script models (ClearScriptModels lets go of them).
  std::vector<std::string> scriptModelKeys;
  // The bind-pose palettes of the skinned script models, one per entry of
  // scriptModels (by position): the model's world matrix for every bone, as
  // the renderer skins in the world. Their draws point into them until the
  // next CollectDraws.
  struct ScriptModelPalette {
    glm::mat4 world{1.0f};
    std::vector<glm::mat4> bones;
    std::uint64_t stamp = 0;  // names `bones` (NewBoneStamp); 0 before the first write
  };
  std::vector<ScriptModelPalette> scriptModelPalettes;
  bool stageReleased = false;
  // The replay switches of a secondary session: the trap system and the
  // gimmicks' own behaviour (the ghost's logic) run only while they are set.
  bool trapPermission = true;
  bool gimmickPermission = true;
  // The archive theater's free camera flies: the player does not move while
  // either flag is set.
  std::array<bool, 2> freeCameraInput{};
  BlurSway blurSway;
  std::uint32_t seed = 0x6c078965u;
  bool paused = false;
  float trapTime = 0.0f;
  std::uint64_t collisionFlagApplies = 0;
  // Progress the frame loop keeps in hv.ini: the save's flags, the loop
  // browser's and the archive's unlocks; and the stop request that ends the run.
  bool saveLoaded = false;
  bool saveFinished = false;
  std::uint32_t loopReachedBits = 0;
  bool loopBrowserFinished = false;
  bool survivalEntryUnlocked = false;
  std::set<std::string> archiveReached;
  int loopUnlockCount = 0;
  bool stopRequested = false;
  // Where the debug calls may write their files (the log's folder); empty: nowhere.
  std::filesystem::path outputFolder;

  // --- game flow state ---------------------------------------------------------
  OptionHolds disabledOptions;
  OchoLogic ocho{this};
  std::unique_ptr<GimmickAnim> gimmickAnim;  // reads the records of `objects`
  std::optional<SaveDialog> saveDialog;  // a save or load dialog waits for the player
  SaveStore saveStore;
  bool finished = false;
  std::uint32_t finishes = 0;
  std::uint32_t tier = 0;
  std::optional<SaveData> lastSaved;  // the progress of the last save built or loaded, and the options last saved
  bool lastSaveWasFinish = false;    // the last save built was the Game+ finish save
  // A progress reset deleted both slots and no save has been written since:
  // the program's end must write the fresh game, or the options are lost.
  bool resetUnsaved = false;
  double lastSaveTime = -1e9;
  std::int32_t saveCount = 0;
  bool justLoaded = false;
  bool dateRunning = false;
  bool saveHeldForDate = false;
  bool optionsSaveHeldForDate = false;
  std::int32_t noSpaceDialogs = 0;
  bool thresholdOverlap = false;
  bool knownFinished = false;  // hv.ini's progress.game_finished
  // hv.ini's progress.reset_since_finish: the progress reset deleted the
  // finished game's save, so a save at f120 is the fresh run's checkpoint and
  // no finish that missed its save. The progress reset sets it, the next
  // finish (MarkLoopBrowserFinished) clears it; the frame loop keeps it in hv.ini.
  bool resetSinceFinish = false;
  bool returnToMenu = false;
  // The loop browser's pick (-1: none) and the night doors' fades (-1: idle).
  std::int32_t pickedEntry = -1;
  bool pickFading = false;
  float pickFadeTime = 0.0f;
  bool savesSuspended = false;
  bool entryPending = false;
  bool doorPlaced = false;
  std::int32_t doorWaitTicks = 0;
  bool pickReached = true;
  bool nightPick = false;
  float browserNightDoorTime = -1.0f;
  float endingNightDoorTime = -1.0f;
  bool survivalStreetRequest = false;
  bool pendingSurvivalNight = false;
  int endingTierSnapshot = 0;
  int survivalDifficulty = 0;
  // The fixed seed of survival nights (0: none, each night seeds anew); tests set it.
  std::uint32_t survivalSeed = 0;
  bool startOptionOpen = false;  // the start option screen shows
  bool theaterPlaying = false;   // the archive theater plays
  bool browseDoor = BrowseDoorSet();
  bool vramTight = VramTightForced();
  bool theaterSession = false;
  int theaterEntryKind = 0;
  bool streetFromBrowser = false;
  bool optionMenuOpen = false;
  int finishedRunTier = 0;
  int lightingRow = 0;
  int handyLightRoll = 0;  // 0 random, else the roll 1..100
  std::uint32_t mirrorViewportBits = 0;
  // Voice subtitles waiting for the game UI, which takes them whole each tick.
  std::vector<PendingSubtitle> speechQueue;
  bool speechClearPending = false;
  SoundCaptions soundCaptions;
  bool reflectLog = ReflectLogEnabled();

 private:
  GameAudio* audio_ = nullptr;  // not owned; null without sound

  bool RunSetupScript(std::string_view path);
  // The zoom watch back to idle: no zoom time, not armed, nothing out of view.
  void ResetNerithZoom();
  // The flashlight prop and its lens (the last part of AddMirrorBody);
  // `handFrame` places the prop when the hand was posed.
  void AddHandyProp(std::vector<DrawItem>& out, std::uint8_t hideMask, bool handPosed, const glm::mat4& handFrame);
  void TickCollision();
  void TickPlayer(float tickLength);
  // The night's carried gun into both animators' right-hand chest hold and
  // elbow poles while the body is seen from outside; cleared once after.
  void HandOverCarriedGun();
  bool carriedGunHandedOver = false;
  void TickFootsteps();
  void TickTraps(float tickLength, bool demoHolds);
  void TickLoopBrowser(float tickLength);
  void TubPass(Stage& stage, bool babyShown, const glm::vec3& babyPosition);
  // The intercom's private steps (game_intercom.cpp).
  const IntercomSite* PickIntercom(bool lightAreaTest) const;
  void StartIntercomEvent(int kind, const IntercomSite& site, std::string_view reason);
  void StopIntercomEvent(std::string_view reason);
  PlayingId PlayIntercomSound(const NerithDatePcm& pcm, const glm::vec3& at);
  void RequestIntercomModel();
  void ReadIntercomGains();
  void SetUpEntryStart(int entry);
};

}  // namespace hv::game
