// Plays the game's cutscenes ("demos").
//
// The demo index: every "DemoData" entity of a loaded stage (or of a pack that
// IndexDemo names) becomes a shared DemoInfo under its demo id, forgotten with
// its stage. A demo's DEMO stream is read once, at its first Play, and kept
// with its DemoInfo (a failed read is not tried again). Skeletons, help-bone
// tables and simulation rigs of demo models are cached by path, failures
// included, so that each file is read once per key. The player character's
// default parts file gives the model the player wears in demos and the meshes
// hidden on it.
//
// Playback: Play starts an indexed demo; Update, once per game tick, runs
// each demo's stream wait, lead-in and clock (the tick's, or its sound
// stream's audio output), dispatches its due events in order, loops, follows
// a parent demo and finishes it normally, skipped or interrupted, posting its
// messages through the hooks the game fills. The running demos are owned
// through unique pointers, so a reference to one stays valid while demos are
// appended during a pass.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/demo/demo_info.h"
#include "game/cutscenes/running_demo.h"
#include "render/scene/camera.h"

namespace hv {
namespace audio {
class SoundSystem;
}  // namespace audio
struct DrawItem;
class DemoStream;
struct DemoEvent;
class ModelCache;
class Vfs;
namespace anim {
struct Skeleton;
class HelpBones;
class SimRig;
}  // namespace anim
}  // namespace hv

namespace hv::game {

class GameAudio;
class Game;
class Stage;

// Where a demo actor's model comes from (ResolveActorModel).
struct DemoActorModel {
  std::string path;
  bool drawn = false;       // the actor has a model file to draw
  bool playerBody = false;  // the actor is the player character's own body
};

// Fixed paths of the player character's parts.
inline constexpr const char* kPlayerPartsPackage =
    "/Assets/qorv/level_asset/chara/player/game_object/plparts_normal.fpk";
inline constexpr const char* kPlayerPartsDataPackage =
    "/Assets/qorv/level_asset/chara/player/game_object/plparts_normal.fpkd";
inline constexpr const char* kPlayerPartsFile = "/Assets/qorv/parts/chara/plr/plr0_main0_def_v00.parts";
// The 48-bit kind of the message functor, whose "message" names what it posts.
inline constexpr std::uint64_t kMessageFunctor = 0xcee2edd67199ull;

// One UI functor of a demo, queued for the game UI's graph player.
struct DemoUiCommand {
  std::string demoName;
  std::uint64_t kind = 0;     // create, text or start
  std::uint64_t graphId = 0;  // the UI graph the command addresses
  std::uint64_t fileId = 0;
  std::string filePath;  // empty when the id names no file
  std::uint64_t textId = 0;
  std::int32_t frame = 0;
};
// The most UI commands kept before the game UI takes them; older ones drop.
inline constexpr std::size_t kMaxDemoUiCommands = 256;

// The game's screen settings that demo functors write; each pointer may be
// null (then that setting is absent and its functor changes nothing).
struct DemoScreenTargets {
  bool* fullScreenBlur = nullptr;
  float* blurValue1 = nullptr;
  float* blurValue2 = nullptr;
  float* grainAmount = nullptr;
  bool* bandingOn = nullptr;
  bool* handyLightOn = nullptr;
  float* handyLumen = nullptr;
};

// What a camera-parameter functor writes into: the demo and its node, the
// tick's progress and whether the functor starts now.
struct CameraParamWrite {
  RunningDemo& demo;
  const DemoEvent& node;
  float t = 1.0f;
  bool start = false;
};
// Writes the float parameter `key` of the node into `slot` of the demo's
// camera parameters and sets `bit` in their flag word, whether or not the
// node has the parameter. A relative node (flag 8) with two value sets moves
// the slot from the value it had when the functor started towards its
// second set; any other node blends its own sets by t.
void WriteCameraParam(const CameraParamWrite& context, std::uint32_t key, std::size_t slot, std::uint32_t bit);

// The models a running survival night wears the player's demo body in.
struct DemoNightModels {
  const ModelEntry* body = nullptr;
  const ModelEntry* arms = nullptr;
};

class DemoPlayer {
 public:
  // `vfs` and `models` may be null (then nothing is read or loaded).
  explicit DemoPlayer(Game* game, Vfs* vfs = nullptr, ModelCache* models = nullptr);
  virtual ~DemoPlayer();
  DemoPlayer(const DemoPlayer&) = delete;
  DemoPlayer& operator=(const DemoPlayer&) = delete;

  // ---- Playing ---------------------------------------------------------------

  // Starts the demo `name` of the index: true when started or already
  // playing ("demo: {} is already playing, Play ignored"), false with the
  // warning "demo: {} has no DemoData" when the index lacks it. A quiet demo
  // logs its messages without posting them.
  bool Play(std::string_view name, bool quiet = false);
  // The first unfinished demo of that name gets the placement; without one
  // the placement waits (replacing an earlier one) for the name's next Play.
  void SetTransform(std::string_view name, const glm::quat& rotation, const glm::vec3& position);
  // Toggles looping of every demo of that name ("demo: {} loop {}").
  void SetLoop(std::string_view name);
  // Ends every demo at once: "Interrupt" only, the camera is not handed back.
  void Interrupt();
  // Every unfinished, not yet skipping demo of that name (every one for an
  // empty name) finishes as skipped at the next Update.
  void Skip(std::string_view name);
  // Leaves the screen fade as the demo's remaining events would leave it,
  // then skips it. False when no unfinished, non-skipping demo has the name.
  bool SkipToEnd(std::string_view name, float fadeSeconds);
  // Plays the demo and holds it at `frame` (at least 0) as scenery.
  bool HoldAsScenery(std::string_view name, double frame);
  // The per-tick step; `dt` in seconds of game time.
  void Update(float dt);
  // For every unfinished demo of that name: keep makes its player mesh
  // requests ignored and its player body visible (the player's parts loaded
  // first); not keep lets mesh requests apply again.
  void KeepPlayerMeshes(std::string_view name, bool keep);
  // Re-synchronises the named demo's stream sound with its frame.
  void MoveSound(std::string_view name);
  // The values copied into slots 1 to 3 of the camera parameters of every
  // demo started afterwards.
  void SetCameraParamDefaults(float first, float aperture, float shutterSpeed);
  // The newest unfinished demo with a colour grade or recorded functor
  // values (its colorGradeSet, colorScale, slopes and functorValues), or null.
  const RunningDemo* ColorGradeDemo() const;

  // ---- Queries --------------------------------------------------------------

  bool IsPlaying(std::string_view name) const;
  // A demo has started, has not finished and its frame lies within its length.
  bool AnyPlaying() const;
  // Seconds played by the first demo of that name, finished or not; 0 when none.
  double DemoDuration(std::string_view name) const;
  // The frame of the first unfinished demo of that name; -1 when none.
  double CurrentFrame(std::string_view name) const;
  const RunningDemo* DemoHoldingPlayer() const;
  // The first started, unfinished demo held as scenery that has reached its hold frame.
  const RunningDemo* HeldSceneryDemo() const;
  bool IsHeldAsScenery(std::string_view name) const;
  const DemoCameraParams* HeldSceneryCameraParams() const;

  // ---- The demo camera -------------------------------------------------------

  // The most recently started unfinished demo whose camera is current and
  // that is not held as scenery, or null.
  const RunningDemo* CameraDemo() const;
  // The camera of CameraDemo, else the kept camera while it is in use; the
  // vertical field of view from the focal length (at least 1 mm). False
  // when neither drives the camera.
  bool CameraPose(glm::vec3& position, glm::quat& rotation, float& fieldOfView) const;
  // Fills `camera` from CameraPose: position, yaw, pitch, roll, field of
  // view and a near plane of 0.05; the far plane from the parameters only
  // when a functor set it. False, `camera` untouched, when no demo drives
  // the camera.
  bool MakeCamera(Camera& camera) const;
  // The camera parameters of CameraDemo, else of the kept camera while it is
  // in use, else null.
  const DemoCameraParams* CameraSettings() const;
  // The camera parameters of the newest history slot at least 1/30 s old
  // (two ticks ago at 60 Hz); null when that slot is not valid or none is
  // old enough.
  const DemoCameraParams* DelayedCameraParams() const;
  // The first demo of that name in any state, or null.
  RunningDemo* FindRecord(std::string_view name);
  // The index knows the demo.
  bool Knows(std::string_view name) const;

  // ---- Steps of a demo (also used by the event functors) --------------------

  // Logs the message at the demo's frame and, unless the demo is quiet, posts it.
  void PostMessage(RunningDemo& demo, std::string_view message);
  void StartPlayback(RunningDemo& demo);
  void Finish(RunningDemo& demo, bool skipped);
  void Loop(RunningDemo& demo);
  // Dispatches the events due at the demo's frame, ordered by start frame,
  // then by priority, then as the stream lists them.
  void ProcessEvents(RunningDemo& demo);
  void UpdateRangedFunctors(RunningDemo& demo);
  void GatherLightsAndEffects();

  // The event dispatchers; virtual so that a test can watch the dispatch.
  virtual void RunEvent(RunningDemo& demo, const DemoEvent& node);
  virtual void RunFunctor(RunningDemo& demo, const DemoEvent& node, float t, bool start);
  // The camera and the player hand-over, poses and effect sounds.
  void UpdatePoses(RunningDemo& demo);
  // The demo camera of this tick from the stream's camera track, blended in
  // from the player's eye camera when the demo asks for a blend.
  void UpdateCamera(RunningDemo& demo);
  // After the release the view follows the demo camera until the hand-back;
  // while held, the player character stands at the demo's pose.
  void UpdatePlayerFollow(RunningDemo& demo);
  // Gives the held player character back, once: placed at the demo pose at
  // `frame` (none when negative), else at its control character's
  // placement, else at the pose of the current frame, else where it is.
  void ReleasePlayer(RunningDemo& demo, std::string_view reason, double frame = -1.0);
  // Hands the view back to the player controller at the demo camera, once,
  // for a shown camera of a demo with a player character.
  void HandBackCamera(RunningDemo& demo);
  // The "DeleteCamera" event: one more camera update, then the camera
  // lingers 1/30 s of demo time; handed back unless the demo holds the player.
  void DeleteCamera(RunningDemo& demo);
  // Keeps the camera demo's camera, so that it stays current after that demo
  // ends while another demo still holds the player.
  void KeepLastCamera();
  // Shifts the camera history by a tick of `dt` seconds and records this
  // tick's camera parameters.
  void PushCameraHistory(float dt);
  void StopEffectSound(DemoEffect& effect, float fadeSeconds);
  // The actor events ("CreateModel", "DeleteModel", "VisibleModel", "VisibleMesh").
  void RunActorEvent(RunningDemo& demo, const DemoEvent& node);
  // "CreateModel": a new actor with its model, skeleton, bone channels, help
  // bones, simulation rig and the sections its simulation is suspended in;
  // nothing for a name nothing knows or an actor that exists.
  void CreateActor(RunningDemo& demo, const DemoEvent& node);
  // One simulation step of a posed actor at the demo's frame: suspended
  // inside its sections, restarted from the pose after a suspension or a
  // jump back.
  void StepActorSimulation(RunningDemo& demo, DemoActor& actor);
  // Starts an effect's sound once its start frame has passed: on the next of
  // the 32 demo effect sound objects (taken over from an effect that still
  // holds it), placed at the effect with its zone's sends. Without a running
  // sound system the game's own positioned post plays it, unfollowed.
  virtual void StartEffectSound(RunningDemo& demo, DemoEffect& effect);
  // Stops an effect's sound by its own rule (a fade, its stop event, or left
  // to finish) when it is killed or reaches its end frame.
  virtual void FinishEffectSound(DemoEffect& effect);
  // Effect create, kill, move (at their start) and attach (every call) functors.
  void RunEffectFunctor(RunningDemo& demo, const DemoEvent& node, float t, bool start);
  // A light's constraint to an actor or locator.
  void RunLightConstraint(RunningDemo& demo, const DemoEvent& node, float t);
  // A light command: finds or creates the light the node addresses and applies it.
  void RunLightCommand(RunningDemo& demo, const DemoEvent& node, float t);
  // A functor addressing a live effect by its id: its vector parameters override the effect's.
  void ApplyEffectOverrides(RunningDemo& demo, DemoEffect& effect, const DemoEvent& node, float t);

  // ---- Index ---------------------------------------------------------------

  // Called when a stage has loaded: registers the names of its entities in
  // `eventNames` and indexes every entity of class exactly "DemoData".
  void IndexStageDemos(const Stage& stage);
  // Called when a stage unloads: forgets the demos indexed for its id. A
  // running demo keeps its record alive.
  void ForgetStage(const Stage& stage);
  // Indexes the demo `name` from the ".zelk2" entries of the pack's ".fpkd"
  // (`packPath` + "d"). True when indexed or already known.
  bool IndexDemo(std::string_view packPath, std::string_view name, std::int32_t stage);
  // Makes the demo `name` of the package ready for the stage: IndexDemo,
  // true at once when the demo is known.
  bool Prepare(std::string_view name, std::string_view packPath, std::int32_t stage) {
    return IndexDemo(packPath, name, stage);
  }
  // The player meshes demos hide go back to the default set.
  void ResetShownEntities() { hiddenMeshes = defaultHiddenMeshes; }
  // The index entry of the demo, or null.
  DemoInfo* FindDemoInfo(std::string_view name);
  // The registered name of a 48-bit hash, else the hash as "{:#x}".
  std::string NameOfHash(std::uint64_t hash) const;

  // ---- Loading -------------------------------------------------------------

  // The demo's stream, read and parsed at the first call and kept in `info`;
  // null without a stream path or when it is missing or malformed (then
  // never read again for this record).
  std::shared_ptr<DemoStream> LoadStream(DemoInfo& info);
  // The skeleton of a model file; null when it is missing, unreadable or has
  // no bones. Cached per path, failures included.
  std::shared_ptr<anim::Skeleton> LoadSkeleton(const std::string& path);
  // A help-bone table; null for an empty path (nothing cached) or a file that
  // is missing or does not read (cached).
  std::shared_ptr<anim::HelpBones> LoadHelpBones(const std::string& path);
  // The simulation rig of a model: from the first ".sim" string of its parts
  // file, else "A/Zelk_Files/<stem>_s00.sim" beside "A/B/<stem>.<ext>". Null
  // (nothing cached) when simulation is off or the model path is empty;
  // cached per parts and model path otherwise.
  std::shared_ptr<anim::SimRig> LoadSimulation(const std::string& partsPath, const std::string& modelPath);

  // ---- Companion files of demo models --------------------------------------

  // The parts file of a demo model: through "modelPartsDictionary" and
  // "partsFiles"; the player character falls back to the player's default
  // parts. Empty when none.
  std::string PartsFileOf(const RunningDemo& demo, const std::string& model);
  // The help-bone file of a demo model: "helpBoneFiles", else the
  // "helpBoneFile" of its parts file's "ModelDescription"; empty when none.
  std::string HelpBoneFileOf(const RunningDemo& demo, const std::string& model);
  // The actor name of a model event: the name registered for its first
  // 64-bit value in `demoNames`, else the last stream track whose name hashes
  // to it; empty when neither.
  std::string ActorNameOf(const RunningDemo& demo, const DemoEvent& node) const;
  // The model file of an actor; the skinned player character always wears
  // the player's own model.
  DemoActorModel ResolveActorModel(const RunningDemo& demo, const std::string& name, bool skinned);
  // The model file the actor's parts file names, else its "modelFiles"
  // entry, else `fallback`.
  std::string ModelFileFromParts(const RunningDemo& demo, const std::string& name, const std::string& fallback);
  // Loads the models, skeletons, help bones and simulations of the stream's
  // "CreateModel" events ahead of playback.
  void PreloadModels(RunningDemo& demo);

  // ---- The player's parts --------------------------------------------------

  // Reads the player's default parts file, once per session.
  void LoadPlayerParts();
  const std::string& PlayerModelFile();
  // The 48-bit hashes of the player meshes hidden in demos by default.
  const std::set<std::uint64_t>& PlayerInvisibleMeshes();
  std::shared_ptr<anim::HelpBones> PlayerHelpBones();
  std::shared_ptr<anim::SimRig> PlayerSimulation();
  // Shows or hides a player mesh (a 48-bit hash) for the mesh functors; a
  // demo that keeps the player's meshes changes nothing.
  void SetPlayerMeshVisible(RunningDemo& demo, std::uint64_t meshHash, bool visible, bool fromMeshFunctor);
  // The file path a demo's parameter id names: the first "fileParams" value
  // (in key order) whose key hashes to the id, else the name registered for
  // the id; empty when neither.
  std::string FileParamPath(const RunningDemo& demo, std::uint64_t id) const;
  // ---- What the game reads of the actors -----------------------------------

  // Appends the draws of every drawn, visible actor of the running demos (a
  // demo held as scenery draws its static actors only; the player's body only
  // while a demo shows it).
  void CollectDraws(std::vector<DrawItem>& out) const;
  // The world matrices of the drawn, visible actors whose model path
  // contains `text` (every one for an empty text).
  std::vector<glm::mat4> ActorMatricesByModel(std::string_view text) const;
  // The world matrix of a bone of the player's body in the running demo of
  // that name; false without the body or the bone.
  bool ActorBoneMatrix(std::string_view demo, std::string_view bone, glm::mat4& out) const;
  // Among the visible actors named `model` of the started, unfinished demos,
  // the world matrix of the bone (actor world × bone matrix) of the first
  // posed one whose skeleton has it; false (out untouched) when none has.
  bool ModelBoneMatrix(std::string_view model, std::string_view bone, glm::mat4& out) const;

  // The world pose of the player character in the demo at `frame` (the
  // demo's current frame when negative); false without a stream, a player
  // character, its motion track or a sample.
  bool PlayerPose(const RunningDemo& demo, glm::vec3& position, glm::quat& rotation, double frame) const;

  // ---- State ---------------------------------------------------------------

  // What the player reaches of the game; each hook may be empty (then that
  // service is absent). The game fills them at construction.
  struct Hooks {
    std::function<void(std::string_view demo, std::string_view message)> postMessage;
    std::function<void(std::string_view key)> markReached;
    std::function<void(int r, int g, int b, int a)> setFadeColor;
    std::function<void(float seconds)> fadeIn;
    std::function<void(float seconds)> fadeOut;
    std::function<void(std::uint32_t id)> showCaption;
    std::function<std::uint32_t()> currentCaption;
    std::function<void(float seconds)> setCaptionTime;
    std::function<double()> gameClock;
    std::function<double()> lastSaveTime;
    std::function<std::uint64_t()> gameFrame;
    // The three values of the current floor's lighting row (min, max exposure,
    // compensation), or null when the floor has none.
    std::function<const float*()> floorRow;
    std::function<GameAudio*()> audio;
    // Plays a sound event by its id.
    std::function<void(std::uint32_t id)> playSoundId;
    // The player character's feet and yaw (radians); false without one.
    std::function<bool(glm::vec3& position, float& yaw)> playerPlacement;
    // The player's eye camera with the game's field-of-view offset; false
    // without a player.
    std::function<bool(Camera& out)> eyeCamera;
    // Puts the player character at a position facing a heading (radians),
    // keeping its walk state.
    std::function<void(const glm::vec3& position, float yaw)> placePlayer;
    // Gives the player's view the eye position, yaw and pitch; `anchored`
    // keeps the eye there until after the next tick's movement step.
    std::function<void(const glm::vec3& eye, float yaw, float pitch, bool anchored)> takeView;
    // Turns the player's view.
    std::function<void(float yaw, float pitch)> setViewAngles;
    // Moves a sound game object to a position facing `front`.
    std::function<void(std::uint64_t object, const glm::vec3& position, const glm::vec3& front)> moveSoundObject;
    // The sound system of the game's sound front end while it is
    // initialised, else null: demo effect sounds play on their own objects
    // there.
    std::function<audio::SoundSystem*()> effectSoundSystem;
    // Gives a sound object the sends of the sound zone around a position.
    std::function<void(std::uint64_t object, const glm::vec3& position)> applyZoneSends;
    // The game's positioned post of a sound event by name (Game::PlaySound).
    std::function<std::uint32_t(std::string_view event, const glm::vec3& position)> playSound;
    // The running survival night's first-person body and arm models (each
    // null while the night has not made it); both null while no night runs.
    std::function<DemoNightModels()> nightModels;
    DemoScreenTargets screen;
  };
  Hooks hooks;

  float rate = 1.0f;
  std::vector<std::unique_ptr<RunningDemo>> demos;
  // The name of every demo that has finished (played out or skipped) in this
  // session; finished demos leave `demos` at the end of their tick.
  std::set<std::string, std::less<>> finishedNames;
  std::vector<QueuedDemoPlay> queuedPlays;
  std::vector<DemoUiCommand> uiCommands;  // oldest first; the game UI takes them
  std::vector<DemoLight> currentLights;
  std::vector<DemoEffect> currentEffects;
  std::array<float, 3> cameraParamDefaults{1.0f, 100.0f, 1.0f / 120.0f};

  // The last camera of a camera demo, current while `inUse`.
  struct KeptCamera {
    bool valid = false;
    std::string name;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float focalLength = 13.0f;
    DemoCameraParams params;
    bool inUse = false;
  };
  KeptCamera keptCamera;
  // The camera parameters of the last ticks, slot 0 the newest.
  struct CameraHistorySlot {
    bool valid = false;
    double age = 0.0;  // seconds
    DemoCameraParams params;
  };
  std::array<CameraHistorySlot, 4> cameraHistory{};

  std::map<std::string, std::shared_ptr<DemoInfo>, std::less<>> index;
  // Placements given before a demo's first Play.
  std::map<std::string, DemoPlacement, std::less<>> pendingPlacements;
  std::unordered_map<std::uint64_t, std::string> eventNames;  // message and entity names by 48-bit hash
  std::unordered_map<std::uint64_t, std::string> demoNames;   // names the indexed records list
  std::map<std::string, std::shared_ptr<anim::Skeleton>> skeletonCache;
  std::map<std::string, std::shared_ptr<anim::HelpBones>> helpBoneCache;
  std::map<std::string, std::shared_ptr<anim::SimRig>> simulationCache;
  bool simulationEnabled;  // anim::SimEnabled() at construction

  bool playerPartsLoaded = false;
  std::string playerModelFile;
  std::string playerHelpBoneFile;
  std::set<std::uint64_t> defaultHiddenMeshes;
  std::set<std::uint64_t> hiddenMeshes;  // now; starts as defaultHiddenMeshes
  std::uint64_t effectSoundCounter = 0;  // effect sounds started; picks the next of the 32 sound objects

 private:
  // The audio clock: corrects the demo's frame from the audio output's
  // count, `d` being the tick's demo time.
  void FollowAudio(RunningDemo& demo, double d);
  // The first demo of that name in any state, or null.
  RunningDemo* FirstDemo(std::string_view name) const;
  // Registers the names a record lists in `demoNames`.
  void RegisterDemoNames(const DemoInfo& info);
  // The functor groups of RunFunctor.
  bool RunScreenFunctor(RunningDemo& demo, const DemoEvent& node, float t, bool start);
  bool RunPlayerFunctor(RunningDemo& demo, const DemoEvent& node, bool start);
  void TakePlayer(RunningDemo& demo);
  void PlayNestedDemo(RunningDemo& demo, const DemoEvent& node);
  void QueueUiCommand(RunningDemo& demo, const DemoEvent& node);
  void RecordFunctor(RunningDemo& demo, const DemoEvent& node, float t, bool start);

  Game* game_;
  Vfs* vfs_;
  ModelCache* models_;
};

}  // namespace hv::game
