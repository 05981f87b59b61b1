// The effects on the named parts of two animated gimmicks: the freezer
// (slot 3, whose parts go off once their effect has played out) and the
// ceiling lamp (slot 2). The gimmick's entity file says which effect each
// part plays and where it hangs (skeleton bones, connect points); every tick
// the parts follow the gimmick's part switches and animated bones.
//
// Instance keys: owner kGimmickEffectOwnerBase + slot, part x 16 + connection.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "formats/anim/fmdl_skeleton.h"
#include "formats/entity/zelk2.h"
#include "game/cutscenes/demo_effects.h"
#include "game/effects/vfx_scene.h"
#include "game/scripts/game_objects.h"
#include "game/scripts/gimmick_anim.h"
#include "game/session/game.h"
#include "game/sound/game_sound.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// The position of a name is the part's index, which also selects its effect flag and its instance
// keys. The name array is padded with empty strings, so loops go by `count`.
struct PartTable {
  std::size_t slot;
  bool finishesParts;
  std::array<std::string_view, 3> names;
  std::size_t count;
};

// In the order the slots are processed.
constexpr PartTable kPartTables[] = {
    {3, true, {"FreezerBloodTop", "FreezerBloodEye", ""}, 2},
    {2, false, {"CeilLampGlass", "CeilLampFlareLight", "CeilLampFlareLightRed"}, 3},
};

const PartTable* TableOf(std::size_t slot) {
  for (const PartTable& t : kPartTables)
    if (t.slot == slot) return &t;
  return nullptr;
}

// Part 1, connection 2 gives 16 + 2 = 18. Keys stay distinct only while the connection is below
// kMaxPartConnections, which the loader enforces.
vfx::InstanceKey PartKey(std::size_t slot, std::size_t part, std::size_t connection) {
  return {kGimmickEffectOwnerBase + slot, part * kMaxPartConnections + connection};
}

// Bit 32 marks a seed as given: seed 5 becomes 0x100000005. Seed 0 stays plain 0, without the
// mark.
std::uint64_t SeedOption(std::uint32_t seed) { return seed != 0 ? ((std::uint64_t{1} << 32) | seed) : 0; }

// A rotation from a quaternion of the data (x, y, z, w), normalised; a zero
// length gives none.
glm::mat4 Rotation(const glm::vec4& q) {
  const float length = glm::length(q);
  if (!(length > 0.0f) || !std::isfinite(length)) return glm::mat4(1.0f);
  const glm::vec4 n = q / length;
  // The glm constructor takes w first, unlike the data's order.
  return glm::mat4_cast(glm::quat(n.w, n.x, n.y, n.z));
}

const GimmickRecord* RecordOf(const Game& game, std::size_t slot) {
  if (game.objects == nullptr || slot >= game.objects->records.size()) return nullptr;
  return &game.objects->records[slot];
}

}  // namespace

// Rebuilds one slot from its entity file. Old instances go first, because their keys can only be
// worked out from the old part list that the reset throws away.
void VfxScene::LoadGimmickPartEffects(Game& game, std::size_t slot, const std::string& path) {
  GimmickEffects& g = gimmicks.at(slot);
  for (std::size_t i = 0; i < g.parts.size(); ++i)
    for (std::size_t j = 0; j < g.parts[i].connections.size(); ++j) runtime.RemoveInstance(PartKey(slot, i, j));
  g = GimmickEffects{};
  // Stored before the early returns: SyncGimmickSlot compares it with the record's path, so a file
  // that cannot be read is not tried again on each tick.
  g.entityFile = path;
  const PartTable* table = TableOf(slot);
  if (table == nullptr || path.empty()) return;
  const auto bytes = game.vfs.Read(path);
  if (!bytes) return;
  zelk2::DataSetFile set;
  if (!set.Load(path, *bytes)) return;

  g.finishesParts = table->finishesParts;
  // Parts are created up front in table order, so their indices do not depend on the order of
  // entities in the file.
  for (std::size_t i = 0; i < table->count; ++i) g.parts.push_back({.name = std::string(table->names[i])});
  for (const zelk2::Entity& entity : set.entities) {
    if (entity.className == "EffectDescription") {
      const std::string partName = set.GetString(entity, "partName", 0);
      const auto part = std::find_if(g.parts.begin(), g.parts.end(),
                                     [&](const GimmickPartEffect& p) { return p.name == partName; });
      if (part == g.parts.end()) continue;
      part->effectFile = set.GetString(entity, "effectFileFromFilePtr", 0);
      if (part->effectFile.empty()) part->effectFile = set.GetString(entity, "effectFileFromVfxFileLoader", 0);
      part->seed = set.GetUInt(entity, "effectRandomSeed", 0, 0);
      if (!part->effectFile.empty()) {
        if (const auto effect = game.vfs.Read(part->effectFile)) {
          vfx::SoundCall call;
          if (vfx::ReadSoundEvents(*effect, call)) part->soundEvents = std::move(call);
        }
      }
      const std::int32_t kind = set.GetInt(entity, "effectKind", 0, 0);
      bool dropped = false;
      const auto addConnections = [&](std::uint8_t connectionKind, std::string_view names, std::string_view offsets,
                                      std::string_view parameters) {
        // The names property decides how many connections there are; offsets and parameters are
        // read at the same index.
        const zelk2::Property* property = set.FindProperty(entity, names);
        if (property == nullptr) return;
        for (std::size_t j = 0; j < property->Count(); ++j) {
          if (part->connections.size() >= kMaxPartConnections) {
            dropped = true;
            return;
          }
          part->connections.push_back({connectionKind, set.StringElement(*property, j),
                                       glm::vec3(set.GetVector(entity, offsets, j)), set.GetVector(entity, parameters, j),
                                       kind});
        }
      };
      // Bones are added before connect points, so connection 0 is a bone whenever the part names
      // one. That connection places the part's sound and decides when the effect has played out.
      addConnections(0, "connectDestinationSkelNames", "offsetSkelPositions", "generalSkelParameters");
      addConnections(1, "connectDestinationCnpNames", "offsetCnpPositions", "generalCnpParameters");
      // Keys part x 16 + j would reach the next part's.
      if (dropped)
        LogWarn("vfx: gimmick part {} has more than {} connections; the first {} are used", part->name,
                kMaxPartConnections, kMaxPartConnections);
      if (!part->effectFile.empty() && !IsSoundEffectName(part->effectFile)) preloadList.push_back(part->effectFile);
      LogInfo("vfx: gimmick part {} effect {} ({} connections){}", part->name, part->effectFile,
              part->connections.size(), part->soundEvents ? " sound " + part->soundEvents->soundEvent : std::string());
    } else if (entity.className == "ModelDescription") {
      if (const auto model = game.vfs.Read(set.GetString(entity, "modelFile", 0)))
        anim::ReadFmdlSkeleton(g.skeleton, *model);
      const std::string points = set.GetString(entity, "connectPointFile", 0);
      if (!points.empty()) {
        if (const auto file = game.vfs.Read(points)) anim::ReadConnectPoints(*file, g.connectPoints);
      }
    }
  }
}

// Builds world x bone x connect point x offset, then applies the parameters according to the
// effect kind. Gives nothing when a named bone or a connect point is not found; an empty bone name
// hangs the effect on the gimmick itself.
std::optional<glm::mat4> VfxScene::ConnectionMatrix(Game& game, std::size_t slot, const PartConnection& c) const {
  const GimmickRecord* record = RecordOf(game, slot);
  const glm::mat4 world = record != nullptr ? record->world : glm::mat4(1.0f);
  const GimmickEffects& g = gimmicks.at(slot);
  const anim::Skeleton& skeleton = g.skeleton;
  std::span<const glm::mat4> bones;
  if (game.gimmickAnim != nullptr) bones = SlotBoneMatrices(*game.gimmickAnim, static_cast<int>(slot));
  const auto placement = [&](std::int32_t b) {
    const std::size_t index = static_cast<std::size_t>(b);
    // The shift to the bind position comes first, then the animated matrix acts on it. Without an
    // animated matrix for the bone, the effect rests at the bind position.
    const glm::vec3 bind = index < skeleton.bindPositions.size() ? skeleton.bindPositions[index] : glm::vec3(0.0f);
    const glm::mat4 t = glm::translate(glm::mat4(1.0f), bind);
    return index < bones.size() ? bones[index] * t : t;
  };
  glm::mat4 b = world;
  if (c.kind == 0) {
    const std::int32_t bone = skeleton.FindBone(c.destination);
    if (bone >= 0) {
      b = world * placement(bone);
    } else if (!c.destination.empty()) {
      return std::nullopt;
    }
  } else {
    const auto point = std::find_if(g.connectPoints.begin(), g.connectPoints.end(),
                                    [&](const anim::ConnectPoint& p) { return p.name == c.destination; });
    if (point == g.connectPoints.end()) return std::nullopt;
    const std::int32_t bone = skeleton.FindBone(point->boneName);
    // A connect point whose bone is not in the skeleton is placed relative to the gimmick's world
    // matrix.
    if (bone >= 0) b = world * placement(bone);
    b = b * glm::translate(glm::mat4(1.0f), point->position) * Rotation(point->rotation);
  }
  glm::mat4 m = b * glm::translate(glm::mat4(1.0f), c.offset);
  if (c.effectKind == 1) {
    // Added to the translation column, so this shift runs along world axes, whereas c.offset above
    // follows the bone's axes. The zero leaves w untouched.
    m[3] += glm::vec4(glm::vec3(c.generalParameters), 0.0f);
  } else if (c.effectKind == 2) {
    // Multiplied on the right, after the offset: it turns the effect in place without moving it.
    m = m * Rotation(c.generalParameters);
  }
  return m;
}

// Ends a sound only if it is still playing, either by fading the playing id or by posting the stop
// event where the sound was started. The id is cleared in either case, so a second call does
// nothing.
void VfxScene::StopPartSound(Game& game, GimmickPartEffect& part) const {
  if (part.soundPlayingId != 0 && part.soundEvents) {
    auto* sound = dynamic_cast<GameSound*>(game.Audio());
    if (sound != nullptr && sound->Ready() && sound->System().IsPlaying(part.soundPlayingId)) {
      const vfx::SoundCall& s = *part.soundEvents;
      if (s.flag1) {
        // The stored curve is a signed value in the file: a negative one is curve 0.
        sound->System().StopPlayingId(part.soundPlayingId, s.value,
                                      DemoEffectFadeCurve(static_cast<std::int32_t>(s.count)));
      } else if (!s.soundStop.empty()) {
        game.PlaySound(s.soundStop, part.soundPosition);
      }
    }
  }
  part.soundPlayingId = 0;
}

void VfxScene::SyncGimmickEffects(Game& game) {
  for (const PartTable& table : kPartTables) SyncGimmickSlot(game, table.slot);
}

// One tick of a slot: reload if the entity file changed, then create, move or remove the instances
// of each part. A part's wasOn holds last tick's state, so comparing it with `on` finds the
// switch-on.
void VfxScene::SyncGimmickSlot(Game& game, std::size_t slot) {
  const GimmickRecord* record = RecordOf(game, slot);
  if (record == nullptr) return;
  if (record->partsPath != gimmicks[slot].entityFile) LoadGimmickPartEffects(game, slot, record->partsPath);
  GimmickEffects& g = gimmicks[slot];
  // The freezer's hold flag ("strong") keeps its effect from restarting.
  const bool live = record->enabled && record->shown && record->active;
  // Motion time running backwards, say from 3.2 to 0.1, means the animation began again. The
  // comparison needs last tick's value, so lastMotionTime is updated only afterwards.
  const bool restart = g.finishesParts && g.lastMotionTime > record->motionTime && !record->strong;
  g.lastMotionTime = record->motionTime;
  for (std::size_t i = 0; i < g.parts.size(); ++i) {
    GimmickPartEffect& part = g.parts[i];
    const bool on = live && i < 3 && record->effectFlags[i] == 1;
    // A restart replays the first part only; the others need their flag to go off and on again.
    const bool create = on && (!part.wasOn || (i == 0 && restart));
    const bool connected = !part.connections.empty();
    if (connected && create) {
      const std::optional<glm::mat4> first = ConnectionMatrix(game, slot, part.connections[0]);
      // The old instance and its sound are cleared before the new ones start, since a restart
      // reuses the same key while the effect may still be running.
      runtime.RemoveInstance(PartKey(slot, i, 0));
      StopPartSound(game, part);
      if (first) {
        runtime.CreateInstance(PartKey(slot, i, 0), part.effectFile, *first, SeedOption(part.seed));
        if (part.soundEvents) {
          // Remembered because a stop event is later played at this spot, even if the gimmick has
          // moved since.
          part.soundPosition = glm::vec3((*first)[3]);
          part.soundPlayingId = game.PlaySound(part.soundEvents->soundEvent, part.soundPosition);
        }
      }
      for (std::size_t j = 1; j < part.connections.size(); ++j) {
        const std::optional<glm::mat4> m = ConnectionMatrix(game, slot, part.connections[j]);
        runtime.RemoveInstance(PartKey(slot, i, j));
        if (m) {
          // Gives the connections different but repeatable seeds: a part seed of 7 yields 7, 8, 9.
          // Zero is kept at zero so that SeedOption still reports no seed.
          const std::uint32_t seed = part.seed != 0 ? part.seed + static_cast<std::uint32_t>(j) : 0u;
          runtime.CreateInstance(PartKey(slot, i, j), part.effectFile, *m, SeedOption(seed));
        }
      }
    } else if (connected) {
      for (std::size_t j = 0; j < part.connections.size(); ++j) {
        // A part that is off takes the same path as one whose destination is missing: no matrix,
        // so the instance is removed.
        const std::optional<glm::mat4> m = on ? ConnectionMatrix(game, slot, part.connections[j]) : std::nullopt;
        if (m) {
          runtime.SetInstanceTransform(PartKey(slot, i, j), *m);
        } else {
          runtime.RemoveInstance(PartKey(slot, i, j));
          // The sound belongs to connection 0, so losing another connection leaves it playing.
          if (j == 0) StopPartSound(game, part);
        }
      }
    }
    // Requiring wasOn and no creation this tick limits the test to instances started on an earlier
    // tick.
    if (on && part.wasOn && !create && connected && g.finishesParts &&
        !runtime.IsInstanceActive(PartKey(slot, i, 0))) {
      // Played out: the next switch-on plays it again.
      if (game.objects != nullptr) game.objects->SetPartEnabled(static_cast<int>(slot), static_cast<int>(i), false);
      StopPartSound(game, part);
      // Set here because `continue` skips the assignment at the end of the loop. With wasOn false,
      // setting the flag again counts as a fresh switch-on.
      part.wasOn = false;
      continue;
    }
    if (on != part.wasOn) {
      // The matrix is worked out only for the log line, which appears when the state changes;
      // unconnected parts report the gimmick's position.
      glm::mat4 m = record->world;
      if (connected) {
        if (const std::optional<glm::mat4> first = ConnectionMatrix(game, slot, part.connections[0])) m = *first;
      }
      LogDebug("vfx: gimmick {} part {} {} at ({:.2f} {:.2f} {:.2f})", record->name, part.name, on ? "on" : "off",
               m[3].x, m[3].y, m[3].z);
    }
    part.wasOn = on;
  }
}

}  // namespace hv::game
