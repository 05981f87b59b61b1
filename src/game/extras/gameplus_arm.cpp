/*
 * Puts hsh0's left side on Nerith by drawing her as two skinned meshes, her body with the flank
 * opened and the creature's part. Prepare builds both through the model cache once and records
 * bone maps, joints and length ratios; later calls look for the static model and fit her pose to
 * it. AddDraws works from that record: it turns static draws into posed ones, then splits her
 * draws in two. The draws point into palettes kept here, so they must be used before the next
 * AddDraws call.
 */
#include "game/extras/gameplus_arm.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "game/extras/arm_geometry.h"
#include "game/extras/nerith_pose_fit.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {

namespace {

static_assert(std::endian::native == std::endian::little, "the skin dump is written as little-endian");

constexpr char kNeckBone[] = "SKL_003_NECK";
constexpr char kUpperArmBone[] = "SKL_011_LUARM";
constexpr char kForearmBone[] = "SKL_012_LFARM";
constexpr char kHandBone[] = "SKL_013_LHAND";
constexpr char kFingerBone[] = "SKL_109_LF33";

// The material pairs of the static Nerith: her material, the static model's.
constexpr MaterialPair kStaticPairs[] = {
    {"heel", "urethane_coat_a_nr"},       {"fabric_mid_glossy", "fabric_mid_glossy2"},
    {"hair", "skin_white_male2"},         {"mout", "skin_white_male3"},
    {"ANIME_EYE", "eye_lens_a1"},         {"ocho_body", "skin_white_male"},
    {"ocho_face", "skin_white_male1"},
};

std::atomic<bool> staticNoticeShown{false};

const std::string& SkinDumpSetting() {
  static const std::string path = [] {
    const char* text = std::getenv("HV_GAMEPLUS_SKIN_DUMP");
    return std::string(text != nullptr ? text : "");
  }();
  return path;
}

// The bind position of the first bone named `name`, or null.
const glm::vec3* BindOf(const anim::Skeleton& s, std::string_view name) {
  const std::int32_t i = s.FindBone(name);
  if (i < 0 || static_cast<std::size_t>(i) >= s.bindPositions.size()) return nullptr;
  return &s.bindPositions[static_cast<std::size_t>(i)];
}

// Distance between two named bones, or -1 when one is missing.
float BoneDistance(const anim::Skeleton& s, std::string_view a, std::string_view b) {
  const glm::vec3* pa = BindOf(s, a);
  const glm::vec3* pb = BindOf(s, b);
  if (pa == nullptr || pb == nullptr) return -1.0f;
  return glm::length(*pb - *pa);
}

// Her vertices that creature vertices take their weights from: the torso
// around the left flank, without the left arm past the upper-arm limit and
// without the head.
std::vector<arm::TorsoPoint> TorsoPoints(const FmdlModel& model, std::span<const std::string> shortNames,
                                         float upperArmLimit) {
  std::vector<arm::TorsoPoint> points;
  for (const Vertex& v : model.vertices) {
    const glm::vec3 p = v.position;
    if (!(p.x > -0.05f && p.x < 0.6f && p.y > -0.25f && p.y < 0.75f)) continue;
    const std::string_view n = arm::DominantShortName(v, shortNames);
    // Of the left arm only upper-arm vertices inside the limit pass: with a limit of 0.26, one at
    // x 0.22 stays and one at 0.30 goes, as does a forearm vertex.
    if (arm::IsLeftArmBone(n) && !(arm::IsUpperArmBone(n) && p.x < upperArmLimit)) continue;
    if (arm::IsHeadBone(n)) continue;
    arm::TorsoPoint t;
    t.position = p;
    const float len = glm::length(v.normal);
    // A zero normal gives no direction to push along: the point pushes nothing.
    t.normal = len > 0.0f ? v.normal / len : glm::vec3(0.0f);
    t.bones = v.boneIndices;
    t.weights = v.boneWeights;
    points.push_back(t);
  }
  return points;
}

// The root turns a ratio of areas into a linear density: 4 over 1 gives 2. Without area the result
// is 0, which the caller takes as no density.
float Density(const arm::DensitySums& s) { return s.area > 0.0f ? std::sqrt(s.texture / s.area) : 0.0f; }

glm::vec3 Apply(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

}  // namespace

GamePlusArm::GamePlusArm() : skinDumpPath(SkinDumpSetting()) {}

// Gives back each reference Hold took. The cache is kept as a plain pointer, so it must outlive
// this object once something is held.
GamePlusArm::~GamePlusArm() {
  if (cache_ != nullptr)
    for (const std::string& key : held_) cache_->Release(key);
}

bool GamePlusArm::StaticNoticeShown() { return staticNoticeShown.load(); }

void GamePlusArm::Hold(ModelCache& cache, const std::string& key) {
  cache_ = &cache;
  cache.AddRef(key);
  held_.push_back(key);
}

// The preparation is tried once, so a failure is final for this object. After a success, later
// calls search the cache's keys only at multiples of kStaticSearchPeriod, until the static model
// turns up.
bool GamePlusArm::Prepare(ModelCache& cache) {
  if (!tried) {
    tried = true;
    ready = RunPreparation(cache);
    // The mesh pointers taken in the preparation are raw, so the three cache entries behind them
    // are referenced for as long as this object lives.
    if (ready) {
      Hold(cache, kNerithModelPath);
      Hold(cache, std::string(kCreatureModelPath) + kCreatureSideSuffix);
      Hold(cache, std::string(kNerithModelPath) + kOpenedSideSuffix);
    }
    return ready;
  }
  if (ready && !staticSearchDone) {
    ++calls;
    if (calls % kStaticSearchPeriod == 0) {
      const std::set<std::string> keys = cache.CachedKeys();
      if (keys.contains(kStaticNerithPath)) {
        staticSearchDone = true;  // before the fit: a failed fit is not repeated
        FitStaticNerith(cache);
      }
    }
  }
  return ready;
}

// The order matters: both edits need values from the skeletons, and the opened mesh also needs the
// creature's material and density. After a false return AddDraws changes no draws.
bool GamePlusArm::RunPreparation(ModelCache& cache) {
  const ModelEntry* her = cache.Get(kNerithModelPath);
  const ModelEntry* hsh = cache.Get(kCreatureModelPath);
  if (her == nullptr || hsh == nullptr || !her->skinned || !hsh->skinned) {
    LogWarn("game+: Nerith's hsh0 side needs {} and {}", kNerithModelPath, kCreatureModelPath);
    return false;
  }
  const anim::Skeleton& herSkeleton = her->skeleton;
  const anim::Skeleton& hshSkeleton = hsh->skeleton;
  const std::vector<std::string> herNames = arm::ShortBoneNames(herSkeleton.names);
  const std::vector<std::string> hshNames = arm::ShortBoneNames(hshSkeleton.names);

  // Her neck at or below her origin would give no scale (and palettes of
  // infinite stretch): the scale then stays as it is, as without a neck.
  if (const glm::vec3 *a = BindOf(herSkeleton, kNeckBone), *b = BindOf(hshSkeleton, kNeckBone);
      a != nullptr && b != nullptr && b->y > 0.0f && a->y > 0.0f)
    torsoScale = a->y / b->y;

  const glm::vec3* herShoulder = BindOf(herSkeleton, kUpperArmBone);
  const glm::vec3* hshShoulder = BindOf(hshSkeleton, kUpperArmBone);
  // Without her upper-arm bone the limit lies below any real position, so the whole left arm is
  // left out. A bone at x 0.15 gives 0.26.
  const float upperArmLimit = herShoulder != nullptr ? herShoulder->x + 0.11f : -1e9f;

  FmdlModel herModel;
  std::vector<arm::TorsoPoint> torso;
  const bool herRead = cache.ReadModel(kNerithModelPath, herModel);
  if (herRead) torso = TorsoPoints(herModel, herNames, upperArmLimit);

  // A missing hsh0 shoulder is put far outside the body. With both bones the offset closes the
  // gap: hers at x 0.20 and the mapped one at 0.17 give 0.03.
  const glm::vec3 mappedShoulder =
      hshShoulder != nullptr ? arm::ToNerithFrame(*hshShoulder, torsoScale) : glm::vec3(1e9f);
  shoulderOffset = herShoulder != nullptr && hshShoulder != nullptr ? *herShoulder - mappedShoulder : glm::vec3(0.0f);
  const glm::vec3 nerithShoulder = mappedShoulder + shoulderOffset;

  const std::size_t herBoneCount = herSkeleton.BoneCount();
  const std::size_t hshBoneCount = hshSkeleton.BoneCount();
  // Creature vertices index hsh0's bones first and hers after them, in single bytes, so both
  // counts must fit together: 120 and 130 pass, 120 and 140 do not. Without torso points there is
  // nothing to take weights from.
  if (torso.empty() || herBoneCount + hshBoneCount > 255) {
    LogWarn("game+: Nerith's hsh0 side: no weights to transfer");
    return false;
  }

  // The creature side: hsh0's left side placed on her, her torso's weights.
  const arm::CreatureSideFilter creatureFilter{hshNames};
  arm::CreatureSideEdit creatureEdit;
  creatureEdit.torsoScale = torsoScale;
  creatureEdit.shortNames = hshNames;
  creatureEdit.torsoPoints = torso;
  creatureEdit.creatureBones = static_cast<std::uint32_t>(hshBoneCount);
  creatureEdit.creatureShoulder = mappedShoulder;
  creatureEdit.nerithShoulder = nerithShoulder;
  creatureEdit.shoulderOffset = shoulderOffset;
  const ModelEntry* creature = cache.GetSubset(
      kCreatureModelPath, std::string(kCreatureModelPath) + kCreatureSideSuffix,
      [&](const Vertex& v, const FmdlMaterial&) { return creatureFilter(v); },
      [&](Vertex& v, const FmdlMaterial&) { creatureEdit(v); });

  // The creature's skin goes on the material of its largest submesh.
  std::uint32_t creatureMaterial = 0;
  // The first of equal submeshes wins: index counts of 300, 900 and 900 choose the second. Without
  // a mesh or submeshes the material stays 0.
  if (creature != nullptr && creature->mesh != nullptr) {
    std::uint32_t most = 0;
    bool any = false;
    for (const SubMesh& sm : creature->mesh->submeshes) {
      if (!any || sm.indexCount > most) {
        most = sm.indexCount;
        creatureMaterial = sm.material;
        any = true;
      }
    }
  }

  // Texture densities: her second texture coordinates take hsh0's texels per metre.
  float creatureDensity = 0.0f;
  if (FmdlModel hshModel; cache.ReadModel(kCreatureModelPath, hshModel))
    creatureDensity = Density(arm::CreatureDensity(hshModel, creatureFilter, torsoScale));
  const std::vector<arm::DensitySums> herSums = arm::NerithDensity(herModel);
  arm::RatioTable ratios;
  for (const SubMesh& sm : herModel.submeshes) {
    const float own = sm.material < herSums.size() ? Density(herSums[sm.material]) : 0.0f;
    // A density of 600 for hsh0 against 300 for her gives 2. If either is missing, the ratio falls
    // back to 1.
    const float ratio = creatureDensity > 0.0f && own > 0.0f ? creatureDensity / own : 1.0f;
    for (std::uint32_t k = 0; k < sm.indexCount; ++k) {
      const std::size_t at = std::size_t{sm.firstIndex} + k;
      if (at >= herModel.indices.size()) break;
      const std::size_t vi = std::size_t{sm.baseVertex} + herModel.indices[at];
      // The key is made from the vertex itself because the edit gets no index. emplace keeps the
      // first ratio, so a vertex shared by two materials takes the earlier submesh's.
      if (vi < herModel.vertices.size()) ratios.emplace(arm::VertexKey(herModel.vertices[vi]), ratio);
    }
  }
  LogInfo("game+: Nerith's creature skin: hsh0's texture at {:.3f} per metre on her", creatureDensity);

  // The opened side: her body without the left arm, the flank opened.
  const arm::OpenedSideFilter openedFilter{herNames, upperArmLimit};
  const arm::OpenedSideEdit openedEdit{herNames, creatureMaterial, &ratios};
  const ModelEntry* opened = cache.GetSubset(
      kNerithModelPath, std::string(kNerithModelPath) + kOpenedSideSuffix,
      [&](const Vertex& v, const FmdlMaterial&) { return openedFilter(v); },
      [&](Vertex& v, const FmdlMaterial&) { openedEdit(v); });
  if (creature == nullptr || opened == nullptr) return false;

  nerithMesh = her->mesh.get();
  openedMesh = opened->mesh.get();
  creatureMesh = creature->mesh.get();
  nerithBones = herSkeleton.bindPositions;
  nerithBones.resize(herBoneCount, glm::vec3(0.0f));
  creatureBones = hshSkeleton.bindPositions;
  creatureBones.resize(hshBoneCount, glm::vec3(0.0f));
  creatureParents.assign(hshBoneCount, -1);
  for (std::size_t j = 0; j < hshBoneCount && j < hshSkeleton.parents.size(); ++j)
    creatureParents[j] = hshSkeleton.parents[j];

  // Each hsh0 bone follows her bone of the same name, else that of its
  // nearest ancestor she has.
  boneMap.assign(hshBoneCount, -1);
  // Climbs from the bone itself towards the root until a name matches one of hers; -1 remains if
  // none does. The step count ends the climb even if the parents form a loop.
  for (std::size_t j = 0; j < hshBoneCount; ++j) {
    std::int32_t at = static_cast<std::int32_t>(j);
    for (std::size_t steps = 0; at >= 0 && steps <= hshBoneCount; ++steps) {
      const std::int32_t found = herSkeleton.FindBone(hshSkeleton.names[static_cast<std::size_t>(at)]);
      if (found >= 0) {
        boneMap[j] = found;
        break;
      }
      at = creatureParents[static_cast<std::size_t>(at)];
      if (at >= static_cast<std::int32_t>(hshBoneCount)) break;
    }
  }
  creatureArmBones.assign(hshBoneCount, false);
  creatureBonesOnNerith.assign(hshBoneCount, glm::vec3(0.0f));
  for (std::size_t j = 0; j < hshBoneCount; ++j) {
    creatureArmBones[j] = arm::IsLeftArmBone(hshNames[j]);
    creatureBonesOnNerith[j] =
        arm::ToNerithFrame(creatureBones[j], torsoScale) + (creatureArmBones[j] ? shoulderOffset : glm::vec3(0.0f));
  }

  const std::pair<const char*, const char*> segments[] = {
      {kUpperArmBone, kForearmBone}, {kForearmBone, kHandBone}, {kHandBone, kFingerBone}};
  bool armComplete = true;
  // Her segment length over hsh0's: 0.24 against 0.30 gives 0.8. A missing bone or zero length
  // gives 0, and the negated test also catches NaN.
  for (std::size_t s = 0; s < 3; ++s) {
    const float herLength = BoneDistance(herSkeleton, segments[s].first, segments[s].second);
    const float hshLength = BoneDistance(hshSkeleton, segments[s].first, segments[s].second);
    armRatios[s] = herLength >= 0.0f && hshLength > 0.0f ? herLength / hshLength : 0.0f;
    if (!(armRatios[s] > 0.0f)) armComplete = false;
  }
  if (!armComplete) {
    LogWarn("game+: Nerith's hsh0 side: arm bones missing");
    return false;
  }
  armSegments.assign(hshBoneCount, 0);
  for (std::size_t j = 0; j < hshBoneCount; ++j)
    if (creatureArmBones[j]) armSegments[j] = arm::ArmSegment(hshNames[j]);

  const bool meshes = nerithMesh != nullptr && openedMesh != nullptr && creatureMesh != nullptr;
  LogInfo(
      "game+: Nerith's hsh0 left side ready ({} of hsh0's bones mapped, torso scale {:.2f}, arm {:.3f} {:.3f} {:.3f} "
      "of hsh0's)",
      boneMap.size(), torsoScale, armRatios[0], armRatios[1], armRatios[2]);
  return meshes;
}

void GamePlusArm::FitStaticNerith(ModelCache& cache) {
  NerithPoseFit fit = FitNerithStaticPose(cache, kStaticNerithPath, kStaticPairs, 0.9, 0.01, "the static Nerith");
  // The static mesh pointer is set only after a successful fit, so AddDraws can test it alone to
  // know the pose is there.
  if (!fit.fitted) return;
  const ModelEntry* entry = cache.Get(kStaticNerithPath);
  if (entry == nullptr || entry->mesh == nullptr) return;
  staticMesh = entry->mesh.get();
  staticPose = std::move(fit.boneMatrices);
  Hold(cache, kStaticNerithPath);
}

// Static draws come first because they then carry her mesh and a palette, and so can pass the
// second loop's test and get the creature side too. The previous call's matrices go even when
// nothing is ready.
void GamePlusArm::AddDraws(std::vector<DrawItem>& draws) {
  palettes.clear();
  if (!ready) return;

  if (staticMesh != nullptr) {
    for (DrawItem& d : draws) {
      if (d.mesh != staticMesh) continue;
      if (!staticNoticeShown.exchange(true)) {
        const glm::vec3 centre = Apply(d.world, 0.5f * (staticMesh->boundsMin + staticMesh->boundsMax));
        const glm::vec3 axis(d.world[2]);
        const float len = glm::length(axis);
        const glm::vec3 facing = len > 0.0f ? axis / len : axis;
        LogInfo("game+: the static Nerith at ({:.3f} {:.3f} {:.3f}) facing ({:.3f} {:.3f} {:.3f})", centre.x,
                centre.y, centre.z, facing.x, facing.y, facing.z);
      }
      // The renderer skins in world space (a draw with a palette ignores its
      // world matrix), so her fitted pose, which is in her model's space,
      // goes through this draw's placement; the bare pose would draw her at
      // the world's origin.
      std::vector<glm::mat4>& placed = palettes.emplace_back(staticPose.size());
      for (std::size_t j = 0; j < staticPose.size(); ++j) placed[j] = d.world * staticPose[j];
      d.mesh = nerithMesh;
      d.bones = placed.data();
      d.boneCount = static_cast<std::uint32_t>(placed.size());
      d.boneStamp = 0;
    }
  }

  // The count is fixed here so that the creature draws appended below are not visited themselves.
  const std::size_t count = draws.size();
  const std::size_t n = nerithBones.size();
  const std::size_t h = creatureBones.size();
  std::vector<glm::mat4> frames(h);
  for (std::size_t i = 0; i < count; ++i) {
    const DrawItem d = draws[i];  // a copy: appending may move the list
    // Leaves out other meshes and palettes too short for all her bones, which the copy below reads
    // in full; draws with a nonzero armExclusion also stay whole.
    if (d.mesh != nerithMesh || d.bones == nullptr || d.boneCount < n || d.armExclusion != 0) continue;

    // hsh0's h matrices come first and hers start at index h, the same offset the creature edit
    // adds to her bone indices.
    std::vector<glm::mat4>& palette = palettes.emplace_back(h + n);
    std::copy(d.bones, d.bones + n, palette.begin() + static_cast<std::ptrdiff_t>(h));
    const glm::mat4* pose = d.bones;
    for (std::size_t j = 0; j < h; ++j) {
      const std::int32_t u = boneMap[j] >= 0 && static_cast<std::size_t>(boneMap[j]) < n ? boneMap[j] : -1;
      std::int32_t v = creatureParents[j];
      if (v >= static_cast<std::int32_t>(h)) v = -1;
      // Bones outside the arm, and an arm bone without a parent, take her bone's matrix unchanged,
      // since their vertices were already placed on her.
      if (v < 0 || !creatureArmBones[j]) {
        if (u >= 0) {
          frames[j] = pose[u] * glm::translate(glm::mat4(1.0f), nerithBones[static_cast<std::size_t>(u)]);
          palette[j] = pose[u];
        } else {
          // No bone of hers to follow: the bind pose where her draw stands
          // (her palette is in the world, as the renderer skins).
          frames[j] = d.world;
          palette[j] = d.world;
        }
        continue;
      }
      // An arm bone: her arm's rotation, hsh0's joint offsets lengthened to her proportions.
      glm::mat4 g = glm::mat4(glm::mat3(u >= 0 ? pose[u] : d.world));
      const std::size_t parent = static_cast<std::size_t>(v);
      glm::vec3 joint;
      // The arm's first bone hangs from the torso, so its joint goes through her matrix. Further
      // joints are measured in the parent's frame, which must be filled already: hsh0's parents
      // have to come before their children.
      if (!creatureArmBones[parent]) {
        joint = Apply(u >= 0 ? pose[u] : d.world, creatureBonesOnNerith[j]);
      } else {
        const int parentSegment = armSegments[parent];
        // The offset to this joint spans the parent bone, so the parent's segment sets the scale:
        // a forearm ratio of 0.8 turns 0.30 to the hand into 0.24.
        const float k = parentSegment >= 1 && parentSegment <= 3 ? armRatios[parentSegment - 1] : 1.0f;
        joint = Apply(frames[parent], k * (creatureBones[j] - creatureBones[parent]));
      }
      g[3] = glm::vec4(joint, 1.0f);
      frames[j] = g;
      const int segment = armSegments[j];
      // The vertices took the torso scale when they were placed on her, so it is divided out: a
      // ratio of 0.9 and a torso scale of 1.2 give 0.75. Upper arm and forearm stretch along x
      // only and keep their thickness; the hand scales evenly.
      const float a = (segment >= 1 && segment <= 3 ? armRatios[segment - 1] : 1.0f) / torsoScale;
      const float b = segment == 3 ? a : 1.0f;
      // Read from the right: the vertex is shifted so that its joint is the origin, stretched
      // there, then turned and carried to the posed joint. Stretching before the shift would move
      // the joint itself.
      palette[j] = g * glm::scale(glm::mat4(1.0f), glm::vec3(a, b, b)) *
                   glm::translate(glm::mat4(1.0f), -creatureBonesOnNerith[j]);
    }

    // Each split draw appends one record: a 32-bit matrix count, then that many 64-byte matrices
    // from her own palette, without the creature's.
    if (!skinDumpPath.empty()) {
      if (std::FILE* f = std::fopen(skinDumpPath.c_str(), "ab")) {
        const std::uint32_t matrices = d.boneCount;
        std::fwrite(&matrices, sizeof(matrices), 1, f);
        std::fwrite(d.bones, sizeof(glm::mat4), matrices, f);
        std::fclose(f);
      }
    }

    draws[i].mesh = openedMesh;
    draws[i].tint.w = 2.0f;
    DrawItem side = d;
    side.mesh = creatureMesh;
    // Later growth of the palette list leaves these matrices where they are, so the pointer holds
    // until the next call clears them.
    side.bones = palette.data();
    side.boneCount = static_cast<std::uint32_t>(palette.size());
    side.boneStamp = 0;  // new matrices, named by no stamp
    side.tint = glm::vec4(glm::vec3(d.tint) * 1.5f, d.tint.w);
    draws.push_back(side);
  }
}

}  // namespace hv::game
