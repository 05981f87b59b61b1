// The sound records that the game sound front end reads out of a stage's
// entity data sets, and the pure rules over them:
//   "SoundSource"     -> StageSoundSource: an event that sounds while the
//                        listener is within its play range (20 m by default),
//                        from its position or the nearest point of its boxes;
//   "SoundAreaGroup"  -> StageSoundArea: boxes (of its "members") with an
//                        ambience, an ambient game parameter and aux sends;
//   "SoundAreaEdge"   -> StageAreaEdge: how long one area's ambience takes
//                        to fade into the next's;
//   "SoundAreaGlobal" -> the name of the area volume game parameter;
//   "FxLocatorData"   -> StageVfxSound: the start and stop events of the
//                        effect file it names (VfxSoundInfo).
// Positions are world space: the stage's placement matrix times the entity's
// world transform. A shape is such a matrix over the unit box -0.5..0.5.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/audio_interface/game_audio.h"

namespace hv {
class Vfs;
}  // namespace hv

namespace hv::zelk2 {
struct Entity;
}  // namespace hv::zelk2

namespace hv::game {

// One auxiliary send of a sound area: bus name and level.
struct AuxSend {
  std::string bus;
  float level = 0.0f;
};

// A sound area of a loaded stage. Its shapes are world matrices of the unit
// box -0.5..0.5; the smaller priority wins where areas overlap.
struct StageSoundArea {
  std::int32_t stageId = 0;
  std::string name;
  std::int32_t priority = 0;
  std::vector<glm::mat4> shapes;
  std::string ambientEvent;
  std::string ambientRtpcName;
  float ambientRtpcValue = 0.0f;
  std::vector<AuxSend> auxSends;
};

// A stage's sound source.
struct StageSoundSource {
  std::int32_t stageId = 0;
  std::uint64_t object = 0;
  std::string eventName;
  Vec3 position{0.0f};
  Vec3 front{0.0f, 0.0f, 1.0f};
  std::vector<glm::mat4> shapes;  // empty: it sounds from its position
  float playRange = 20.0f;        // metres
  PlayingId playing = 0;
  bool on = false;
};

// The sound of one effect file, read once and cached.
struct VfxSoundInfo {
  std::string playEvent;
  std::string stopEvent;
  bool stopByFade = false;
  bool emissionDriven = false;  // sounds while the effect's emitter emits
  float fadeSeconds = 0.0f;
  std::int32_t fadeCurve = 4;
};

// The sound of an effect locator; `stageId` and `entity` key the entity's
// switches and its emitter in the effects scene.
struct StageVfxSound {
  std::int32_t stageId = 0;
  const zelk2::Entity* entity = nullptr;
  std::string playEvent;
  std::string stopEvent;
  bool stopByFade = false;
  float fadeSeconds = 0.0f;
  std::int32_t fadeCurve = 4;  // 0 to 9
  Vec3 position{0.0f};
  Vec3 front{0.0f, 0.0f, 1.0f};
  std::uint64_t object = 0;
  PlayingId playing = 0;
  bool on = false;
  bool emissionDriven = false;
};

// How long the ambience takes from one area to the next (either way).
struct StageAreaEdge {
  std::int32_t stageId = 0;
  std::string previousArea;
  std::string nextArea;
  float fadeMilliseconds = 0.0f;
};

// One ambience event fading in or out as the listener moves between areas.
struct AmbienceLayer {
  std::string eventName;
  std::uint64_t object = 0;
  PlayingId playing = 0;
  float gain = 0.0f;     // 0 to 1
  float rate = 1000.0f;  // gain change per second
};

// Whether `position` lies in the unit box under `shape`.
bool InsideShape(const glm::mat4& shape, const Vec3& position);
// The area that contains `position`: among the areas (in load order) with a
// shape around it, the one of the smallest priority, the earlier on ties;
// areas without shapes never contain. Null when none does.
const StageSoundArea* FindArea(const std::vector<StageSoundArea>& areas, const Vec3& position);
// The point of the boxes nearest to `point` (the first of equally near ones).
// A box flattened to zero on one axis counts as the rectangle it is; one
// without extent on two axes gives no point. Nothing when no box gives one.
std::optional<Vec3> NearestPointOnShapes(std::span<const glm::mat4> shapes, const Vec3& point);
// The matrix's third column normalised, or (0, 0, 1) below a length of 1e-6.
Vec3 FrontFromMatrix(const glm::mat4& matrix);

// The sound of the effect file at `path`, read through `vfs`: what the effect
// reader finds in its sound node, else (for a file it rejects under
// "/vfx_data/sound/") the first length-prefixed "Play_" and "Stop_" names of
// its bytes, stopping by a 0.3 s fade when there is no stop name. None when
// the file cannot be read or carries no sound.
std::optional<VfxSoundInfo> ReadVfxSoundInfo(const Vfs& vfs, std::string_view path);

// The floor material of a surface code: its log name and the value id of the
// footstep material switch group.
inline constexpr std::uint32_t kMaterialSwitchGroup = 0xE6640542;
struct FloorMaterial {
  std::string_view name;
  std::uint32_t switchValue = 0;
};
FloorMaterial MaterialForSurface(std::uint32_t surface);
inline constexpr std::uint32_t kWoodMaterialSwitch = 0x7AAB588A;

}  // namespace hv::game
