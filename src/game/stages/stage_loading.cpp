// Turning a parsed stage into a complete stage on the main thread, and the
// three ways of placing and storing one: current, resident, connected.
#include <chrono>
#include <cmath>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/log.h"
#include "formats/model/fmdl.h"
#include "game/stages/stage_manager.h"
#include "render/models/model_cache.h"
#include "render/textures/texture_manager.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fraction: 1500 microseconds give 1.5, where a cast to whole milliseconds would give 1.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr std::uint32_t kTwoSidedLeaf = 0x200;
// Both capacities are only printed beside the use counts in LoadStageRecord's debug line; no load
// here is refused because of them.
constexpr std::uint32_t kTextureCapacity = 8192;
constexpr std::uint32_t kMaterialCapacity = 16384;

// Keeps the corner order it is given, and that order decides which side is the front, so the
// callers must wind the corners correctly.
GeomTriangle AddedTriangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
  GeomTriangle t;
  t.a = a;
  t.b = b;
  t.c = c;
  t.leafAttribute = kTwoSidedLeaf;
  return t;
}

// Whether every element of `m` is a finite number.
bool FiniteMatrix(const glm::mat4& m) {
  // A single NaN or infinity refuses the matrix. LoadConnectedStage relies on this, because
  // glm::inverse divides by the determinant and a singular matrix therefore yields such elements.
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  return true;
}

// The twelve triangles of a model's bounding box, each facing out of the box.
// The sphere queries only see a triangle's front side, so faces turned
// inward would let a body walk in and then hold it inside.
std::vector<GeomTriangle> BoxTriangles(const glm::vec3& lo, const glm::vec3& hi) {
  // Corners 0 to 3 lie at lo.z and 4 to 7 at hi.z in the same x/y order, so corner i + 4 is
  // straight across from corner i.
  const glm::vec3 corner[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                               {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  // The face order is low z, high z, low y, high y, low x, high x. For {0, 1, 2, 3} on a unit box
  // the first triangle is 0, 2, 1: (1,1,0) cross (1,0,0) gives (0,0,-1), which points out of the
  // low z side.
  static constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
                                       {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
  std::vector<GeomTriangle> out;
  for (const auto& f : kFaces) {
    // The corner lists run counter-clockwise seen from inside: the triangles
    // take them the other way round.
    out.push_back(AddedTriangle(corner[f[0]], corner[f[2]], corner[f[1]]));
    out.push_back(AddedTriangle(corner[f[0]], corner[f[3]], corner[f[2]]));
  }
  return out;
}

// Turns the index lists of the model's submeshes into separate triangles in model space; the
// caller's piece carries the transform.
std::vector<GeomTriangle> MeshTriangles(const FmdlModel& model) {
  std::vector<GeomTriangle> out;
  // An index past the vertex list gives the origin instead of reading out of bounds. The callers
  // add baseVertex in 64 bits, so a large sum cannot wrap round into the valid range.
  const auto position = [&](std::uint64_t v) {
    return v < model.vertices.size() ? model.vertices[v].position : glm::vec3(0.0f);
  };
  for (const SubMesh& sub : model.submeshes) {
    // One or two left-over indices are ignored: with indexCount 7 the loop takes i = 0 and 3, then
    // stops because 6 + 2 is not below 7.
    for (std::uint64_t i = 0; i + 2 < sub.indexCount; i += 3) {
      const std::uint64_t at = std::uint64_t{sub.firstIndex} + i;
      // Ends only this submesh when its range runs past the index list; the triangles already made
      // stay and the next submesh is still read.
      if (at + 2 >= model.indices.size()) break;
      out.push_back(AddedTriangle(position(std::uint64_t{sub.baseVertex} + model.indices[at]),
                                  position(std::uint64_t{sub.baseVertex} + model.indices[at + 1]),
                                  position(std::uint64_t{sub.baseVertex} + model.indices[at + 2])));
    }
  }
  return out;
}

}  // namespace

// The cache key is the geometry path alone. The model path, bytes and triangles of the first call
// therefore decide the result, and later pieces with the same geometry file share that one object.
std::shared_ptr<GeomTriangles> StageManager::MaterialSurfacesFor(const std::string& geomPath,
                                                                 const std::string& modelPath,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 const GeomTriangles& triangles, bool needsPositions) {
  const auto it = materialSurfaceCache.find(geomPath);
  if (it != materialSurfaceCache.end()) return it->second;
  auto built = BuildMaterialSurfaces(vfs, modelPath, bytes, triangles, needsPositions, nullptr);
  materialSurfaceCache.emplace(geomPath, built);
  return built;
}

std::shared_ptr<GeomTriangles> StageManager::LineTrianglesFor(const std::string& geomPath,
                                                              std::span<const std::uint8_t> bytes,
                                                              const ModelEntry* entry) {
  const auto it = lineTriangleCache.find(geomPath);
  if (it != lineTriangleCache.end()) return it->second;
  // Without a model entry, or with an entry that has no model, the builder gets an empty span. The
  // span only views the model's own positions, so the entry must stay alive during the call.
  const std::span<const glm::vec3> positions =
      entry != nullptr && entry->model != nullptr ? std::span<const glm::vec3>(entry->model->streamPositions)
                                                  : std::span<const glm::vec3>();
  auto built = BuildLineCheckTriangles(bytes, positions);
  lineTriangleCache.emplace(geomPath, built);
  return built;
}

// Returns a stage with its models and collision pieces filled in, but inactive, unplaced and not
// stored, or null when the parse gave no stage. The result already holds model references, so a
// caller that gives it up must pass it to DiscardStage.
std::unique_ptr<Stage> StageManager::LoadStageRecord(const std::string& path, const std::string& label) {
  const Clock::time_point start = Clock::now();
  // Counted before the parse, so a load that fails is included.
  ++loadCount;
  ParsedStage parsed;
  std::string suffix;
  if (prefetch != nullptr && prefetchPath == path) {
    // The worker writes `parsed` at the end of its run, so nothing may be read from it before this
    // wait returns.
    prefetch->task->Wait();
    parsed = std::move(prefetch->parsed);
    prefetch.reset();
    prefetchPath.clear();
    suffix = " taken from the prefetch";
  } else {
    // A prefetch of another path is given up first, which may wait for its running parse. This
    // parse then runs on the main thread and gets no list of known assets.
    CancelPrefetch();
    ParseStage(parsed, vfs, path, nullptr);
  }
  const Clock::time_point parsedAt = Clock::now();
  for (const std::string& error : parsed.errors) LogError("{}", error);
  for (const std::string& message : parsed.modMessages) LogInfo("{}", message);
  // Tested after the logging, so the parse errors that explain a missing stage still reach the
  // log.
  if (parsed.stage == nullptr) return nullptr;

  std::unique_ptr<Stage> stage = std::move(parsed.stage);
  for (const auto& content : stage->contents) LogStageContentCounts(*content);
  // Taken only once the parse has succeeded, so failed loads use up no id. Resident and labelled
  // stages draw from the same counter, which lets FindStageById search both.
  stage->id = nextStageId++;
  stage->label = label;
  stage->name = label;
  // LoadCurrentStage and LoadResidentStage switch the stage on themselves; a connected stage stays
  // off until something activates it.
  stage->active = false;

  for (const auto& content : stage->contents) {
    const zelk2::DataSetFile& set = *content->dataSet;
    for (const zelk2::Entity& e : set.entities) {
      if (e.FindDynamicProperty("targetStageLabel") == nullptr || e.FindDynamicProperty("hijackerStageLabel") == nullptr) {
        continue;
      }
      Stage::Swap swap{set.GetString(e, "targetStageLabel", 0), set.GetString(e, "hijackerStageLabel", 0)};
      // A swap needs two different, non-empty labels; a stage cannot take its own place.
      if (swap.target.empty() || swap.hijacker.empty() || swap.target == swap.hijacker) continue;
      bool known = false;
      // The pair is compared in order: (a, b), (a, b), (b, a) leaves two swaps, (a, b) and (b, a).
      for (const Stage::Swap& s : stage->swaps) known = known || (s.target == swap.target && s.hijacker == swap.hijacker);
      if (!known) stage->swaps.push_back(std::move(swap));
    }
  }
  for (const auto& content : stage->contents) {
    for (const StageContent::Model& record : content->models) stage->EntitySwitches(record.entity);
  }

  // Textures decoded ahead join the texture manager as finished decodes; the
  // ones no model takes are given back below.
  std::vector<std::string> handedTextures;
  if (modelCache != nullptr) {
    for (auto& [texturePath, texture] : parsed.textures) {
      // Only the names the texture manager accepted are noted, so the clean-up after the loop
      // names no texture that was turned down.
      if (modelCache->textures().AddDecodedTexture(texturePath, texture)) handedTextures.push_back(texturePath);
    }
  }
  const std::uint32_t loadsBefore = modelCache != nullptr ? modelCache->built + modelCache->failed : 0;
  const double texReadBefore = modelCache != nullptr ? modelCache->textures().readMilliseconds : 0.0;
  const double texUploadBefore = modelCache != nullptr ? modelCache->textures().uploadMilliseconds : 0.0;
  // Raised across the whole model loop and lowered after it. No return may be added in between, or
  // the count would stay up.
  if (modelCache != nullptr) ++modelCache->hold;
  Clock::duration modelTime{}, geomTime{};
  std::set<std::string> referenced;
  // How many records still use each pre-read geometry file: the last one takes
  // its triangles instead of copying them.
  std::unordered_map<std::string, int> geomUses;
  for (const auto& content : stage->contents) {
    for (const StageContent::Model& record : content->models) {
      // Counts records, not files, to match the one decrement per record below. With three records
      // on one file the count runs 2, 1, 0: two copies, then a move.
      if (!record.geomFile.empty()) ++geomUses[record.geomFile];
    }
  }
  for (const auto& content : stage->contents) {
    for (const StageContent::Model& record : content->models) {
      const Clock::time_point m0 = Clock::now();
      const ModelEntry* entry = nullptr;
      if (modelCache != nullptr && !record.modelFile.empty()) {
        std::shared_ptr<const FmdlModel> preRead;
        if (const auto pre = parsed.models.find(record.modelFile); pre != parsed.models.end()) preRead = pre->second;
        entry = modelCache->Get(record.modelFile, preRead);
        // A stage takes one reference per model path, however many records use it, and lists the
        // path once in modelPaths. DestroyStage and DiscardStage release once per listed path, so
        // the two must stay in step. The reference is taken even when Get returned null.
        if (referenced.insert(record.modelFile).second) {
          modelCache->AddRef(record.modelFile);
          stage->modelPaths.push_back(record.modelFile);
        }
      }
      if (entry != nullptr) {
        stage->models.push_back({content.get(), record.entity, entry, record.transform, record.color});
        // These pieces come from the model itself and get neither an entity nor a geometry path,
        // unlike the pieces built from a geometry file below.
        if (record.collision == "mesh" || record.collision == "box") {
          Stage::CollisionPiece piece;
          piece.transform = record.transform;
          piece.modelPath = record.modelFile;
          if (record.collision == "box") {
            piece.triangles = BoxTriangles(entry->boundsMin, entry->boundsMax);
          } else {
            FmdlModel model;
            // A model that cannot be read leaves the triangle list empty, and the emptiness test
            // below then drops the piece.
            if (modelCache->ReadModel(record.modelFile, model)) piece.triangles = MeshTriangles(model);
          }
          // A mirroring transform turns every face inside out: the triangles
          // take their corners the other way round so they face out again.
          if (glm::determinant(glm::mat3(record.transform)) < 0.0f) {
            // A scale of (-1, 1, 1) has determinant -1, so a, b, c becomes a, c, b; a plain
            // rotation has determinant 1 and keeps its order.
            for (GeomTriangle& t : piece.triangles) std::swap(t.b, t.c);
          }
          if (!piece.triangles.empty()) stage->collisionPieces.push_back(std::move(piece));
        }
      }
      const Clock::time_point g0 = Clock::now();
      modelTime += g0 - m0;
      if (!record.geomFile.empty()) {
        Stage::CollisionPiece piece;
        piece.entity = record.entity;
        piece.transform = record.transform;
        piece.modelPath = record.modelFile;
        piece.geometryPath = record.geomFile;
        const auto pre = parsed.geoms.find(record.geomFile);
        // A path present with a null entry gets no piece and is not read again; only a path absent
        // from the parse result reaches the file read in the else branch.
        if (pre != parsed.geoms.end()) {
          if (pre->second != nullptr) {
            PreGeom& geom = *pre->second;
            if (geom.built) {
              // emplace keeps an entry that is already there, so surfaces shared by earlier stages
              // are not replaced. The two calls below then find their result in the caches instead
              // of building it here.
              materialSurfaceCache.emplace(record.geomFile, geom.materialSurfaces);
              lineTriangleCache.emplace(record.geomFile, geom.lineTriangles);
            }
            if (--geomUses[record.geomFile] == 0) {
              piece.triangles = std::move(pre->second->triangles);
            } else {
              piece.triangles = geom.triangles;
            }
            // Passes piece.triangles rather than geom.triangles, because the last record has just
            // moved the latter out.
            piece.materialSurfaces =
                MaterialSurfacesFor(record.geomFile, record.modelFile, geom.bytes, piece.triangles, geom.needsPositions);
            piece.lineTriangles = LineTrianglesFor(record.geomFile, geom.bytes, entry);
            stage->collisionPieces.push_back(std::move(piece));
          }
        } else if (const std::optional<std::vector<std::uint8_t>> bytes = vfs.Read(record.geomFile)) {
          // The parse did not hand this file over, so it is read here for each record that names
          // it. The surfaces and line triangles still come from the caches when another piece has
          // built them.
          bool needs = false;
          if (ReadGeomFile(bytes->data(), bytes->size(), nullptr, 0, piece.triangles, &needs)) {
            piece.materialSurfaces = MaterialSurfacesFor(record.geomFile, record.modelFile, *bytes, piece.triangles, needs);
            piece.lineTriangles = LineTrianglesFor(record.geomFile, *bytes, entry);
            stage->collisionPieces.push_back(std::move(piece));
          }
        }
      }
      geomTime += Clock::now() - g0;
    }
  }
  if (modelCache != nullptr) {
    modelCache->textures().ForgetDecodedTextures(handedTextures);
    --modelCache->hold;
  }

  const Clock::duration total = Clock::now() - start;
  if (Ms(total) > 5.0) {
    // The counters run over the manager's whole life, so only the difference to the values taken
    // before the loop belongs to this stage. Failed models count as new ones too.
    const std::uint32_t loadsAfter = modelCache != nullptr ? modelCache->built + modelCache->failed : 0;
    const double texRead = modelCache != nullptr ? modelCache->textures().readMilliseconds - texReadBefore : 0.0;
    const double texUpload = modelCache != nullptr ? modelCache->textures().uploadMilliseconds - texUploadBefore : 0.0;
    LogInfo("stage: {} loaded in {:.1f} ms main thread (parse {:.1f}{}, models {:.1f}, {} new: tex read {:.1f}, tex "
            "upload {:.1f}; geoms {:.1f})",
            path, Ms(total), Ms(parsedAt - start), suffix, Ms(modelTime), loadsAfter - loadsBefore, texRead, texUpload,
            Ms(geomTime));
  }
  if (modelCache != nullptr) {
    LogDebug("stage: {} textures of {}, {} materials of {} in use", modelCache->textures().LoadedTextureNames().size(),
             kTextureCapacity, modelCache->textures().MaterialsInUse(), kMaterialCapacity);
  }
  return stage;
}

// A depth rather than a flag: if the callback loads another stage, the depth goes 1, 2, 1, 0, and
// UnloadAllFromScript keeps postponing until the outermost callback has returned.
void StageManager::NotifyStageLoaded(Stage& stage) {
  if (!onStageLoaded) return;
  ++stageLoadedDepth;
  onStageLoaded(stage);
  --stageLoadedDepth;
}

Stage* StageManager::LoadCurrentStage(const std::string& path) {
  std::unique_ptr<Stage> stage = LoadStageRecord(path, "current");
  if (stage == nullptr) return nullptr;
  // Using the stage's own origin as its world makes the placement origin * inverse(origin), the
  // identity, so the stage stays at its file coordinates.
  PlaceStage(*stage, stage->origin);
  stage->active = true;
  Stage* stored = StoreStage(std::move(stage), "current");
  // Called last, so the callback sees a stage that is placed, active and already found under its
  // label.
  NotifyStageLoaded(*stored);
  LogInfo("stage: {} set as current (id {})", path, stored->id);
  return stored;
}

Stage* StageManager::LoadResidentStage(const std::string& path) {
  std::unique_ptr<Stage> stage = LoadStageRecord(path, kResidentLabel);
  if (stage == nullptr) return nullptr;
  stage->resident = true;
  stage->active = true;
  PlaceStage(*stage, stage->origin);
  // The old resident stage goes only after the new one has loaded. A failed load leaves it in
  // place, and models that both use keep a reference throughout.
  if (residentStage != nullptr) DestroyStage(std::move(residentStage));
  residentStage = std::move(stage);
  NotifyStageLoaded(*residentStage);
  LogInfo("stage: resident {} loaded ({} files, {} scripts)", path, residentStage->contents.size(),
          residentStage->scripts.size());
  return residentStage.get();
}

// Places the stage so that its connector meets the base stage's connector, facing the other way.
// The base is checked before anything is loaded; failures after the load discard the new stage and
// leave the stored ones as they were.
Stage* StageManager::LoadConnectedStage(const std::string& path, const std::string& label,
                                        const std::string& connector, const std::string& baseLabel,
                                        const std::string& baseConnector) {
  const Stage* base = FindStage(baseLabel);
  const std::optional<glm::mat4> baseMatrix = base != nullptr ? base->FindConnector(baseConnector) : std::nullopt;
  if (!baseMatrix) {
    LogError("stage: base {}:{} not found for {}", baseLabel, baseConnector, path);
    return nullptr;
  }
  std::unique_ptr<Stage> stage = LoadStageRecord(path, label);
  if (stage == nullptr) return nullptr;
  const auto own = stage->mainContent->connectors.find(connector);
  if (own == stage->mainContent->connectors.end()) {
    LogError("stage: {} has no connector {}", path, connector);
    DiscardStage(std::move(stage));
    return nullptr;
  }
  // Half a turn about Y, with the single-precision sine of pi.
  constexpr float kSinPi = 8.742278e-08f;
  // The four vectors are columns: x goes to -x and z to -z, while y stays.
  const glm::mat4 halfTurn(glm::vec4(-1.0f, 0.0f, kSinPi, 0.0f), glm::vec4(0.0f, 1.0f, 0.0f, 0.0f),
                           glm::vec4(-kSinPi, 0.0f, -1.0f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  // Solves placement * own connector = base connector * half turn, where placement is world *
  // inverse(origin). With an identity origin, the own connector at z = -5 and the base at z = 10,
  // the connector lands at 10 and the stage's z = 0 at 5.
  const glm::mat4 world = *baseMatrix * halfTurn * glm::inverse(glm::inverse(stage->origin) * own->second);
  // A flat (zero-scale) connector or origin has no inverse: its stage would be
  // placed at NaN, so it is refused like a missing connector.
  if (!FiniteMatrix(world) || !FiniteMatrix(world * glm::inverse(stage->origin))) {
    LogError("stage: {} connector {} cannot be placed", path, connector);
    DiscardStage(std::move(stage));
    return nullptr;
  }
  // Must be read before PlaceStage, which raises layoutRevision and so ends the equality. A label
  // in use also rules it out, since StoreStage would then destroy the stage that holds it.
  const bool deferrable = layoutRevision == collisionLayoutRevision && stages.count(label) == 0;
  PlaceStage(*stage, world);
  Stage* stored = StoreStage(std::move(stage), label);
  NotifyStageLoaded(*stored);
  // Set after PlaceStage, which clears it, and after the callback, which may have activated the
  // stage.
  collisionDeferred = deferrable && !stored->active;

  // Falls back to the stage's own path, so a stage that names no successor has itself parsed ahead
  // for the next load.
  std::string next = path;
  for (const auto& content : stored->contents) {
    const zelk2::DataSetFile& set = *content->dataSet;
    for (const zelk2::Entity& e : set.entities) {
      if (e.FindDynamicProperty("nextMazeFloor") == nullptr || e.FindDynamicProperty("targetFpk") == nullptr) continue;
      std::string target = set.GetString(e, "targetFpk", 0);
      // There is no break: the last non-empty name wins.
      if (!target.empty()) next = std::move(target);
    }
  }
  // Only noted here; Update starts the prefetch once no regular collision build is pending and
  // prefetching is allowed.
  deferredPrefetchPath = next;
  LogInfo("stage: {} loaded as {} (id {}) at {}:{} (connector {})", path, label, stored->id, baseLabel, baseConnector,
          connector);
  return stored;
}

}  // namespace hv::game
