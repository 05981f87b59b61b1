// Turns the loaded stages into the lighting record of each rendered view:
// the stages' lights and occluder polygons, the resident stage's render
// settings (exposure, bloom, colour correction, grading tables, tonemap), the
// atmosphere (fog, moon, sky) and the colour-grading crossfade. The frame
// loop owns one builder for the run; main thread only.
//
// Light probes and occluder polygons are cached per entity under the stage
// transform they were built with. The caches are keyed by stage id, content
// place and entity index, never by addresses, and emptied whenever the stage
// manager's load count or its set of stage contents changes: a reload may
// reuse the address of a freed data set, and a key that stayed equal would
// keep stale records.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/params/parameter_tables.h"
#include "game/blend/tick_blend.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"
#include "game/scene_build/game_lights.h"
#include "game/scene_build/probe_file.h"
#include "game/scene_build/stage_lights.h"

namespace hv {
class Vfs;
}

namespace hv::game {

class CollisionMesh;
class StageManager;
class Stage;
struct StageContent;

// Values of the resident stage's settings entities.
struct ResidentRenderSettings {
  bool read = false;
  float tonemapSpeed = 1.6f;
  float minExposure = -10.0f;
  float maxExposure = 1.0f;
  float exposureCompensation = 0.0f;
  float keyValue = 1.0f;
  std::array<float, 3> addExpComp{-4.8f, -3.8f, -2.4f};
  std::array<float, 3> addExpCompEv{0.0f, -3.0f, -5.0f};
  float workingTonemapSpeed = 1.6f;
  float bloomWeight = 1.2f;
  float bloomBrightnessExtraction = 3.0f;
  float bloomSize = 2.0f;
  std::array<std::uint8_t, 3> bytes{};
  glm::vec3 colorScale{1.0f, 1.12f, 1.3f};
  float startSlope = 0.4f;
  float endSlope = 0.6f;
  std::map<std::string, std::string, std::less<>> lookupTextures;  // LUT name -> texture path
  bool tonemapEnable = true;
  float tonemapThreshold = 0.3f;
  float tonemapRange = 8.0f;
  std::uint32_t pluginFlags = 0x907;  // bit 2 motion blur, 3 depth of field, 5 local reflections, 7 passed on
  std::string reflectionTexture;
};

// A texture path of a loader entity without its extension: the part from the
// last '.' on is dropped when the path has a '/' before that '.'.
std::string LookupTexturePath(std::string_view path);

// The frame's camera between two ticks: the previous tick's camera eased
// towards the current one by `alpha`, yaw and roll along the short arc. A
// jump over 1.0, a yaw or pitch turn over 0.5 rad, no blend or alpha 1 give
// `current` unchanged.
Camera BlendViewCamera(const Camera& current, const TickBlend* blend);
// The same from the previous tick's camera and a blend factor.
Camera BlendViewCamera(const Camera& current, const Camera& previous, float alpha);

// The game's look values a build copies into the record; the defaults are
// the game's at its start.
struct SceneLook {
  bool filmGrain = true;
  float grainStrength = 1.0f;
  std::array<float, 2> grainValues{};
  bool endingFloor = false;  // the current floor is "ending"
  bool distortion = true;
  bool blur = false;     // "StartFullScreenBlur" .. "StopFullScreenBlur"
  bool banding = false;  // the colour banding canceller (a cutscene's switch)
  float blurBlend = 0.85f;
  float blurBand = 2.5f;
  bool peephole = false;  // bit 3 of the game's view flags
  float zoom = 1.0f;      // the player controller's
  std::uint8_t lookFlag = 0;
  std::uint8_t lookByte = 0;
  float lookValue = 0.0f;
  std::array<float, 2> endingLookValues{1.0f, 0.0f};
  std::array<std::uint8_t, 3> endingLookBytes{};
  bool streetMode = false;
  float focalLength = 35.0f;  // the player camera parameters' focalLength
};

// A survival night's scene values while it runs.
struct NightLook {
  bool active = false;
  bool thirdPersonView = false;  // third person with its camera engaged, free camera off
  float time = 0.0f;             // the night's running time
  float pulseStart = 0.0f;
  float pulseStrength = 0.0f;
  float intensity = 0.0f;
  float hitFlash = 0.0f;
};

// The frame's lens values as the build hands them to the cutscene player.
struct LensState {
  float focusDistance = 0.0f;
  float aperture = 0.0f;
  float shutter = 0.0f;
};

// What a build reads of the game besides its stages.
struct SceneBuildInputs {
  const Camera* camera = nullptr;  // the frame's view camera
  float seconds = 0.0f;            // since the previous build
  const TickBlend* blend = nullptr;
  CollisionMesh* collision = nullptr;  // the focus ray's target; null: the ray misses
  // The game's current colour-correction table; the game starts with this one.
  std::string_view lutName = "common_saturation";
  // The game's lights; null: none this frame. The hand-held light's radiant
  // colour is written back into `handy`.
  HandyLightInputs* handy = nullptr;
  const AccentLightPose* hintGlint = nullptr;
  const AccentLightPose* intercom = nullptr;
  // The street house's porch light while the street walk runs; empty otherwise.
  std::function<void(std::vector<SceneLight>&)> porchLight;
  // A running survival night's own lights for this view (muzzle flash,
  // street lamps, flares...), appended after the porch light; empty
  // otherwise.
  std::function<void(SceneLighting&)> nightLights;
  // A running survival night's grade of the whole lighting for this view,
  // after the atmosphere; empty otherwise.
  std::function<void(SceneLighting&)> nightGrade;
  const DemoState* demo = nullptr;
  // The game asks for the mirror capture; bit 1 of the bits is the second
  // mirror.
  bool mirrorCaptureRequested = false;
  std::uint32_t mirrorBits = 0;
  SceneLook look;
  const NightLook* night = nullptr;  // null: no survival night
  // The current floor's lighting parameters: the kLightingFieldCount values
  // of its row of the parameter tables (ParameterTables::LightingRow),
  // exposure, bloom and shutter; null when the floor has none.
  const float* floorLighting = nullptr;
  // Receives the frame's focus distance, aperture and shutter (the cutscene
  // player's lens state); null: nobody takes them.
  LensState* lensOut = nullptr;
  // For the lens line: the game's frame counter and the current floor's name.
  std::uint64_t frame = 0;
  std::string_view floorName;
};

// A floor's lighting parameters over the resident exposure and bloom values
// (minimum exposure to bloom size; the tonemap speed and the resident bytes
// stay).
void ApplyFloorLighting(std::span<const float, kLightingFieldCount> row, SceneLighting& lighting);

// The build's profile samples: six stage durations summed over 120 builds.
struct BuildProfileSums {
  std::array<double, 6> ms{};
  int samples = 0;
};

// The lens line for `lighting` ("lens: frame {} floor {} auto ...").
std::string LensLine(const SceneBuildInputs& inputs, float autoFocus, const SceneLighting& lighting);
// Adds one build's six durations; on the 120th sample returns the profile
// line and starts over.
std::optional<std::string> AddBuildProfile(BuildProfileSums& sums, const std::array<double, 6>& ms,
                                           std::size_t lights, std::size_t probes);

class RenderSceneBuilder {
 public:
  RenderSceneBuilder();

  // Overwrites `lighting` with this frame's record.
  void Build(StageManager& stages, const SceneBuildInputs& inputs, SceneLighting& lighting);

  // The model viewer's lighting of one stage content without a game: its
  // enabled lights tagged 1, 2, 3 ... in record order and its probes, at the
  // identity; no film grain, distortion or depth of field.
  void BuildContentLighting(const StageContent& content, Vfs& vfs, SceneLighting& lighting);

  // The hand-held light for this frame's camera (its tint fades even while
  // it is off), then its reflections.
  void AddHandyLight(HandyLightInputs& game, const Camera& camera, float seconds, SceneLighting& lighting,
                     const TickBlend* blend);
  // One record per placed instance of each "Mirror" entity's model in the
  // loaded stages (invisible instances left out).
  void AddMirrors(StageManager& stages, SceneLighting& lighting) const;
  const HandyTintFade& HandyTint() const { return handyTint_; }

  // Reads the resident stage's settings once, the first time it exists.
  void ReadResidentSettings(StageManager& stages);
  // Fog, moon and sky from the loaded stages, and the resident tonemap values;
  // `tracks` (the running cutscene's scene parameters, may be null) animate
  // some of the fog values.
  void AddQuonAtmosphere(StageManager& stages, SceneLighting& lighting, const DemoSceneParameters* tracks = nullptr);
  // The grading tables' crossfade: a new table fades in over one second.
  void UpdateGrading(std::string_view lutName, float seconds, SceneLighting& lighting);

  // The probes of a probe file, read and reported once per path for the
  // builder's life (empty when the file is missing or invalid).
  const ProbeMap& LoadProbeFile(const std::string& path, Vfs& vfs);
  // A "QorvLightProbe" entity as a probe record; none when it lacks its box,
  // its coefficient data or its file entry, or its box is flat.
  std::optional<SceneProbe> MakeProbe(Vfs& vfs, const zelk2::DataSetFile& set, const zelk2::Entity& probe,
                                      const glm::mat4& stageTransform);

  // The focus distance of the frame: the hit distance of the focus ray (none
  // for a miss) eased in from the last frame's, or taken at once on a cut (the
  // first view, a jump over 3, a turn over 45 degrees).
  float UpdateFocus(std::optional<float> hitDistance, const Camera& camera, float seconds);
  // The focus ray from just ahead of the eye along the view, at most 1500
  // long; its distance from the eye.
  static std::optional<float> FocusRay(CollisionMesh* collision, const Camera& camera);

  const ResidentRenderSettings& Resident() const { return resident_; }

  // Set by the frame loop on a frame it wants traced: the next build writes
  // the lens line and clears it.
  bool lensLogRequest = false;
  bool traceLens;  // HV_TRACE_LENS: the lens line every 30 frames
  bool profile;    // HV_BUILD_PROFILE: the profile line every 120 builds
  // Probe records made since the builder was made (cache misses).
  std::uint64_t ProbeBuilds() const { return probeBuilds_; }
  // Times the occluder cache was emptied (a content was loaded or unloaded).
  std::uint64_t CacheClears() const { return cacheClears_; }
  // Occluder polygons read since the builder was made (cache misses).
  std::uint64_t OccluderReads() const { return occluderReads_; }

  StageLightOptions lightOptions;  // the environment's, unless a caller sets its own
  std::string forceLightsText;
  bool darkProbes;  // HV_DARK_PROBES: on unless its integer value is 0
  bool legacySh;    // HV_SH_LEGACY: on when its integer value is not 0
  GameLightOptions gameLightOptions = GameLightOptionsFromEnv();

 private:
  // A probe or occluder entity of a content with its "enable" and whether
  // its record (kept beside, in the content's record list) is built and
  // valid. `made` numbers the record: a new number every time it is
  // (re)made, so equal numbers mean an equal record. The flags are apart
  // from the records, which are only read when they go into a list.
  struct CachedEntity {
    std::uint32_t index = 0;
    bool enable = true;
    bool built = false;
    bool valid = false;
    std::uint64_t made = 0;
  };
  // A list of the record filled from cached entries. Probes and occluders
  // are a few hundred bytes each and rarely change between frames, so a
  // build into the same record as last time rewrites only the entries whose
  // cached record was made anew, dropped or moved in the list. The list
  // counts as the one the last build left when it is the same record's, at
  // the same storage and of the same length; anything else (another record,
  // a list the caller emptied, moved away or resized) is filled whole. The
  // renderer only reads the record, as the frame loop's contract says.
  template <typename T>
  class CachedList {
   public:
    // At the start of a build: empties `list` unless it is as the last
    // build into `record` left it.
    void Begin(const SceneLighting* record, std::vector<T>& list) {
      position_ = 0;
      if (record != record_ || list.data() != data_ || list.size() != size_) {
        list.clear();
        made_.clear();
      }
      kept_ = std::min(made_.size(), list.size());
    }
    // The next entry of the list: the cached `value`, made as `made`.
    void Put(std::vector<T>& list, std::uint64_t made, const T& value) {
      if (position_ < kept_ && made_[position_] == made) {
        ++position_;
        return;
      }
      Replace(list, made, value);
    }
    // The next entries of the list, when they are already the records
    // numbered `made`, in order: steps over them and says true. False, with
    // nothing done, otherwise.
    bool Keep(std::span<const std::uint64_t> made) {
      if (position_ + made.size() > kept_ ||
          !std::equal(made.begin(), made.end(), made_.begin() + static_cast<std::ptrdiff_t>(position_)))
        return false;
      position_ += made.size();
      return true;
    }
    // After the last entry: drops what the last build had beyond it.
    void End(std::vector<T>& list) {
      if (list.size() > position_) list.erase(list.begin() + static_cast<std::ptrdiff_t>(position_), list.end());
      made_.resize(position_);
    }
    // At the end of the build: the list as this build leaves it.
    void Leave(const SceneLighting* record, const std::vector<T>& list) {
      record_ = record;
      data_ = list.data();
      size_ = list.size();
    }

   private:
    void Replace(std::vector<T>& list, std::uint64_t made, const T& value) {
      if (position_ < list.size()) {
        list[position_] = value;
      } else {
        list.push_back(value);
      }
      if (position_ >= made_.size()) made_.resize(position_ + 1);
      made_[position_] = made;
      ++position_;
    }

    std::vector<std::uint64_t> made_;  // per entry of the list, its cached record's number
    std::size_t kept_ = 0;             // entries left by the last build, to compare
    std::size_t position_ = 0;
    const SceneLighting* record_ = nullptr;
    const T* data_ = nullptr;
    std::size_t size_ = 0;
  };
  // An entity of a loaded content: stage id, the content's place in its
  // stage and the entity's index in the data set.
  struct EntityKey {
    std::uint32_t stageId = 0;
    std::uint32_t content = 0;
    std::uint32_t entity = 0;
    bool operator==(const EntityKey&) const = default;
  };
  struct EntityKeyHash {
    std::size_t operator()(const EntityKey& key) const {
      return std::hash<std::uint64_t>()((std::uint64_t{key.stageId} << 40) ^ (std::uint64_t{key.content} << 32) ^
                                        key.entity);
    }
  };
  struct SetKeyEntry {
    std::uint32_t stageId = 0;
    const StageContent* content = nullptr;
    bool operator==(const SetKeyEntry&) const = default;
  };

  void AddStageLights(StageManager& stages, SceneLighting& lighting);
  void UpdateStageSetKey(StageManager& stages);
  void AddProbesAndOccluders(StageManager& stages, SceneLighting& lighting);
  void CopyResidentValues(SceneLighting& lighting) const;
  void AddGameLights(StageManager& stages, const SceneBuildInputs& inputs, const Camera& camera,
                     SceneLighting& lighting);
  void CopyLook(const SceneBuildInputs& inputs, float focus, SceneLighting& lighting) const;

  ResidentRenderSettings resident_;
  std::int32_t setGeneration_ = -1;
  std::vector<SetKeyEntry> setKey_;
  std::unordered_map<std::string, ProbeMap> probeFiles_;
  // Per content (stage id and content place): its probe and occluder
  // entities with their cached records, the indices of its atmosphere
  // entities (the fog, moon and sky classes, in data-set order), and its
  // light records' entities as read once. Emptied with the stage-set key.
  struct ContentEntities {
    std::vector<CachedEntity> probes;
    std::vector<SceneProbe> probeRecords;  // beside `probes`, one per entry
    std::vector<CachedEntity> occluders;
    std::vector<OccluderPolygon> polygons;  // beside `occluders`, one per entry
    // The numbers of the records this content put into the lists at its last
    // build. `listed` says they still hold: the content has no entity switches
    // and no forced names to test, and nothing was rebuilt since, so its next
    // build would put the same records again.
    bool listed = false;
    std::vector<std::uint64_t> listedProbes, listedOccluders;
    // The stage transform the probes and occluders were built under.
    bool placed = false;
    glm::mat4 placement{1.0f};
    std::vector<std::uint32_t> atmosphere;
    std::vector<StageLightSource> lights;
  };
  ContentEntities& EntitiesOf(std::uint32_t stageId, std::uint32_t place, const zelk2::DataSetFile& set);
  std::unordered_map<EntityKey, ContentEntities, EntityKeyHash> contentEntities_;
  // The sizes of the last record's lists, reserved up front in the next.
  std::size_t lastLights_ = 0, lastProbes_ = 0, lastOccluders_ = 0;
  std::uint64_t probeBuilds_ = 0;
  std::uint64_t lastMade_ = 0;  // the last number given to a cached record
  CachedList<SceneProbe> probeList_;
  CachedList<OccluderPolygon> occluderList_;
  std::uint64_t cacheClears_ = 0;
  std::uint64_t occluderReads_ = 0;
  float focus_ = 3.0f;
  glm::vec3 previousEye_{0.0f};
  glm::vec3 previousForward_{0.0f};
  bool hasPrevious_ = false;
  std::string currentLut_;
  std::string previousLut_;
  float lutWeight_ = 1.0f;
  HandyTintFade handyTint_;
};

}  // namespace hv::game
