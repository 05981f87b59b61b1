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
// The running records are still the least form: demos are DemoRecords (a
// test may fill them); Tick advances their time. Play looks the demo up in
// the index, loads its stream and preloads its models before it starts the
// record; such a record lasts its stream's frame count (else its DemoData's
// length) and finishes 1/15 s after it, or wraps when it loops.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <map>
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
#include "render/scene/camera.h"

namespace hv {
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

// A character model of a running demo as the frame loop's render trace reads
// it: shown when both display bytes are 1; model-space bone matrices.
struct DemoModel {
  std::string name;
  std::uint8_t visible = 1;
  std::uint8_t drawn = 1;
  const anim::Skeleton* skeleton = nullptr;
  std::uint64_t modelKey = 0;
  glm::mat4 transform{1.0f};
  std::vector<glm::mat4> bones;
};

class Game;
class Stage;

struct DemoRecord {
  std::string name;
  bool known = true;
  bool started = false;
  bool finished = false;
  bool holdsPlayer = false;
  bool drivesCamera = false;
  Camera camera;
  float time = 0.0f;
  float length = 10.0f;
  bool loop = false;
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 position{0.0f};
  std::vector<DemoModel> models;
  double sceneryFrame = -1.0;  // held still at this frame as scenery; below 0 not held
  // Set by Play for an indexed demo: its record (kept alive while the demo
  // plays, even when its stage is forgotten) and its stream (null without a
  // readable one).
  std::shared_ptr<DemoInfo> info;
  std::shared_ptr<DemoStream> stream;
  std::string playerCharacterId;  // the control character whose "characterId" is "Player"
  bool bodyVisible = false;       // the player's body stays visible (mesh functor)
  bool keepPlayerMeshes = false;  // player mesh show and hide requests are ignored
};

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

class DemoPlayer {
 public:
  // `vfs` and `models` may be null (then nothing is read or loaded).
  explicit DemoPlayer(Game* game, Vfs* vfs = nullptr, ModelCache* models = nullptr);
  ~DemoPlayer();
  DemoPlayer(const DemoPlayer&) = delete;
  DemoPlayer& operator=(const DemoPlayer&) = delete;

  // ---- Running demos (least form) -----------------------------------------

  void Tick(float tickLength);
  // Skips the named demo, every running one for an empty name.
  void Skip(std::string_view name);
  void Interrupt();
  const DemoRecord* DemoHoldingPlayer() const;
  bool IsPlaying(std::string_view name) const;
  // The frame (60 per second of its time) of the named demo while it plays; -1 otherwise.
  double CurrentFrame(std::string_view name) const;
  // Plays the named demo and holds it still at `frame` as scenery.
  bool HoldAsScenery(std::string_view name, double frame);
  // A demo held as scenery has reached its hold frame.
  bool SceneryReady() const;
  // The named demo's play time in seconds; 0 when it does not play.
  float PlayTime(std::string_view name) const;
  // Skips the named demo to its end with a fade of `fadeSeconds`.
  void SkipToEnd(std::string_view name, float fadeSeconds);
  bool AnyPlaying() const;
  bool MakeCamera(Camera& camera) const;
  // Places the named demo; for one without a record yet the placement is
  // kept (replacing an earlier one) for its next Play.
  void SetTransform(std::string_view name, const glm::quat& rotation, const glm::vec3& position);
  // Starts the named demo: an indexed one gets its stream and its models
  // loaded first; a record a test filled starts as it is. False, with
  // "demo: {} has no DemoData", when neither exists.
  bool Play(std::string_view name);
  // Turns looping on (or off) for the named demo; Play turns it off.
  void SetLoop(std::string_view name, bool on = true);
  // The frame's lens values, kept for the cutscenes' depth of field.
  void SetLensState(float focusDistance, float aperture, float shutter);
  // The first record of that name, or null.
  DemoRecord* FindRecord(std::string_view name);
  // The index knows the demo, or a record of that name exists.
  bool Knows(std::string_view name) const;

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
  std::string PartsFileOf(const DemoRecord& demo, const std::string& model);
  // The help-bone file of a demo model: "helpBoneFiles", else the
  // "helpBoneFile" of its parts file's "ModelDescription"; empty when none.
  std::string HelpBoneFileOf(const DemoRecord& demo, const std::string& model);
  // The actor name of a model event: the name registered for its first
  // 64-bit value in `demoNames`, else the last stream track whose name hashes
  // to it; empty when neither.
  std::string ActorNameOf(const DemoRecord& demo, const DemoEvent& node) const;
  // The model file of an actor; the skinned player character always wears
  // the player's own model.
  DemoActorModel ResolveActorModel(const DemoRecord& demo, const std::string& name, bool skinned);
  // The model file the actor's parts file names, else its "modelFiles"
  // entry, else `fallback`.
  std::string ModelFileFromParts(const DemoRecord& demo, const std::string& name, const std::string& fallback);
  // Loads the models, skeletons, help bones and simulations of the stream's
  // "CreateModel" events ahead of playback.
  void PreloadModels(DemoRecord& demo);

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
  void SetPlayerMeshVisible(DemoRecord& demo, std::uint64_t meshHash, bool visible, bool fromMeshFunctor);

  // ---- State ---------------------------------------------------------------

  std::vector<DemoRecord> demos;
  int skips = 0;
  int interrupts = 0;
  float lastSkipFade = 0.0f;
  float lensFocusDistance = 0.0f;
  float lensAperture = 0.0f;
  float lensShutter = 0.0f;

  std::map<std::string, std::shared_ptr<DemoInfo>, std::less<>> index;
  // Placements given before a demo's first Play: rotation, position.
  std::map<std::string, std::pair<glm::quat, glm::vec3>, std::less<>> pendingPlacements;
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

 private:
  // Registers the names a record lists in `demoNames`.
  void RegisterDemoNames(const DemoInfo& info);

  Game* game_;
  Vfs* vfs_;
  ModelCache* models_;
};

}  // namespace hv::game
