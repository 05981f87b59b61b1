// Survival data files: the guns pass and the node loads.
#include "game/survival/models/survival_files.h"

#include <cmath>
#include <span>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "core/log.h"
#include "mods/gltf/gltf_import.h"
#include "mods/modset/override_file.h"
#include "render/models/model_cache.h"

namespace hv::game::survival_files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kModelRoot = "/Assets/hv_zeda/survival/";

// `name` joined onto the folder and made canonical (links resolved), when
// that lies strictly inside the canonical folder. The canonical path is the
// one read, so what was checked is what is opened.
std::optional<fs::path> InsideFolder(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(folder, ec);
  if (ec) return std::nullopt;
  fs::path target = fs::weakly_canonical(folder / fs::path(name), ec);
  if (ec) return std::nullopt;
  const fs::path rel = target.lexically_relative(root);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return target;
}

// The elements of an array of exactly `n` elements as numbers (others 0).
template <std::size_t N>
bool Numbers(const json::Value* v, std::array<float, N>& out) {
  if (v == nullptr || v->kind != json::Kind::Array || v->array.size() != N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    const json::Value& e = v->array[i];
    out[i] = e.kind == json::Kind::Number ? static_cast<float>(e.number) : 0.0f;
  }
  return true;
}

void Vec3Key(const json::Value& entry, const char* key, glm::vec3& field) {
  std::array<float, 3> n{};
  if (Numbers(entry.Find(key), n)) field = glm::vec3(n[0], n[1], n[2]);
}

void NumberKey(const json::Value& entry, const char* key, float& field) {
  const json::Value* v = entry.Find(key);
  if (v != nullptr && v->kind == json::Kind::Number) field = static_cast<float>(v->number);
}

void FingerKey(const json::Value& entry, const char* key, FingerPose& pose) {
  const json::Value* v = entry.Find(key);
  if (v == nullptr || v->kind != json::Kind::Array || v->array.size() != 5) return;
  FingerPose read;
  for (std::size_t f = 0; f < 5; ++f) {
    std::array<float, 4> n{};
    if (!Numbers(&v->array[f], n)) return;
    read.fingers[f] = glm::vec4(n[0], n[1], n[2], n[3]);
  }
  pose = read;
}

bool ReadPose(const json::Value* v, CarryPose& pose) {
  if (v == nullptr || v->kind != json::Kind::Object) return false;
  std::array<float, 16> gun{};
  std::array<float, 3> right{}, left{};
  if (!Numbers(v->Find("gun"), gun) || !Numbers(v->Find("right_pole"), right) ||
      !Numbers(v->Find("left_pole"), left))
    return false;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) pose.gun[c][r] = gun[static_cast<std::size_t>(c * 4 + r)];
  pose.right_pole = glm::vec3(right[0], right[1], right[2]);
  pose.left_pole = glm::vec3(left[0], left[1], left[2]);
  return true;
}

// Step 4 of a gun: both poses or nothing.
void ReadCarryPoses(const json::Value* carry, const char* gunName, GunRig& gun) {
  if (carry == nullptr) return;
  const json::Value* g = carry->Find(gunName);
  if (g == nullptr) return;
  CarryPoses read;
  if (!ReadPose(g->Find("ready"), read.ready) || !ReadPose(g->Find("run"), read.run)) return;
  read.present = true;
  gun.carried = read;
  LogInfo("survival: the {}'s carried poses from survival/carry_poses.json", gunName);
}

void ReadGunKeys(const json::Value& e, GunRig& gun) {
  Vec3Key(e, "muzzle", gun.muzzle);
  Vec3Key(e, "ejection", gun.ejection);
  Vec3Key(e, "cylinder_axis", gun.cylinder_axis);
  Vec3Key(e, "cylinder_swing", gun.cylinder_swing);
  Vec3Key(e, "hammer_pivot", gun.hammer_pivot);
  Vec3Key(e, "sight_rear", gun.sight_rear);
  Vec3Key(e, "sight_front", gun.sight_front);
  Vec3Key(e, "wrist", gun.wrist);
  NumberKey(e, "rake", gun.rake);
  Vec3Key(e, "grip_turn", gun.grip_turn);
  FingerKey(e, "fingers", gun.fingers);
  std::array<float, 4> trigger{};
  if (Numbers(e.Find("trigger_index"), trigger)) {
    gun.trigger_index = glm::vec4(trigger[0], trigger[1], trigger[2], trigger[3]);
    gun.trigger_index_present = true;
  }
  Vec3Key(e, "support", gun.support);
  Vec3Key(e, "support_turn", gun.support_turn);
  FingerKey(e, "support_fingers", gun.support_fingers);
  NumberKey(e, "slide_travel", gun.slide_travel);
  Vec3Key(e, "magazine_base", gun.magazine_base);
  Vec3Key(e, "magazine_drop", gun.magazine_drop);
  const float length = glm::length(gun.magazine_drop);
  if (length > 0.0001f) gun.magazine_drop /= length;
  Vec3Key(e, "pump_grip", gun.pump_grip);
  NumberKey(e, "pump_travel", gun.pump_travel);
  Vec3Key(e, "loading_zeda", gun.loading_zeda);
  Vec3Key(e, "lever_pivot", gun.lever_pivot);
  Vec3Key(e, "hinge", gun.hinge);
  NumberKey(e, "barrel_side", gun.barrel_side);
}

const char* YesNo(const void* p) { return p != nullptr ? "yes" : "no"; }

}  // namespace

SurvivalFolder DefaultSurvivalFolder() {
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  return {here / "survival", [](const fs::path& path) { return mods::ReadOverrideFile(path); }};
}

std::uint8_t SkinChannel(const std::string& name) {
  if (name.size() >= 4 &&
      (name.find("wood") != std::string::npos || name.find("grip") != std::string::npos))
    return 1;
  if (name.find("hammer") != std::string::npos || name.find("plain") != std::string::npos) return 2;
  return 0;
}

std::vector<std::shared_ptr<SkinBakeSource>> GatherBakeSources(const FmdlModel& decoded) {
  std::vector<std::shared_ptr<SkinBakeSource>> sources;
  const std::uint64_t vertexCount = decoded.vertices.size();
  const std::uint64_t indexCount = decoded.indices.size();
  for (const SubMesh& s : decoded.submeshes) {
    auto source = std::make_shared<SkinBakeSource>();
    for (std::uint64_t u = 0; u + 2 < s.indexCount; u += 3) {
      const std::uint64_t at = std::uint64_t{s.firstIndex} + u;
      if (at + 2 >= indexCount) break;
      std::uint64_t corner[3];
      bool inside = true;
      for (std::uint64_t j = 0; j < 3; ++j) {
        corner[j] = std::uint64_t{decoded.indices[at + j]} + s.baseVertex;
        inside = inside && corner[j] < vertexCount;
      }
      if (!inside) continue;
      for (const std::uint64_t c : corner) {
        const Vertex& v = decoded.vertices[c];
        source->positions.push_back(v.position);
        source->normals.push_back(v.normal);
        source->uvs.push_back(v.uv0);
      }
    }
    if (s.material < decoded.materials.size()) {
      const std::string& image = decoded.materials[s.material].baseTexture;
      if (!mods::IsColourTexture(image)) source->image = image;
    }
    sources.push_back(std::move(source));
  }
  return sources;
}

const GpuMesh* LoadNode(NodeFileCache& files, ModelCache& models, const json::Value& entry, const char* part,
                        std::vector<SkinSlot>* slots) {
  const std::string file = entry.String("file", "");
  std::string node;
  if (const json::Value* parts = entry.Find("parts"); parts != nullptr) node = parts->String(part, "");
  if (file.empty() || node.empty()) return nullptr;

  if (file != files.name) {
    files.bytes.reset();
    files.failure = "missing";
    if (const std::optional<fs::path> path = InsideFolder(files.source.folder, file)) {
      if (files.source.read) files.bytes = files.source.read(*path);
    } else {
      files.failure = "outside the survival folder";
    }
    files.name = file;
  }

  std::string error = files.failure;
  const std::string modelPath = std::string(kModelRoot) + file;
  auto decoded = std::make_shared<FmdlModel>();
  bool imported = false;
  if (files.bytes) {
    imported = mods::ImportGltf(std::span<const std::uint8_t>(files.bytes->data(), files.bytes->size()), modelPath,
                                nullptr, *decoded, &error, node);
  }
  if (!imported || decoded->vertices.empty()) {
    LogWarn("survival: survival/{} node {} not read ({})", file, node, error);
    return nullptr;
  }

  std::vector<std::shared_ptr<SkinBakeSource>> sources;
  if (slots != nullptr) sources = GatherBakeSources(*decoded);

  std::vector<std::string> submeshMaterial;
  for (const SubMesh& s : decoded->submeshes)
    submeshMaterial.push_back(s.material < decoded->materials.size() ? decoded->materials[s.material].name : "");

  const std::string key = modelPath + "#" + node;
  const ModelEntry* cached = models.Get(key, decoded);
  if (cached == nullptr || cached->mesh == nullptr) return nullptr;
  // The armory keeps the mesh pointer for as long as it lives: one held
  // reference keeps a release of unused models from freeing it.
  if (cached->stageRefs == 0) models.AddRef(key);
  const GpuMesh* mesh = cached->mesh.get();

  if (slots != nullptr) {
    const std::vector<MaterialRecord>& table = models.textures().Materials();
    const std::size_t n = std::min(mesh->submeshes.size(), sources.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t m = mesh->submeshes[i].material;
      if (m == 0) continue;
      SkinBakeSource* source = sources[i].get();
      bool merged = false;
      for (SkinSlot& slot : *slots) {
        if (slot.material != m) continue;
        if (slot.source != nullptr && source != nullptr) {
          slot.source->positions.insert(slot.source->positions.end(), source->positions.begin(),
                                        source->positions.end());
          slot.source->normals.insert(slot.source->normals.end(), source->normals.begin(), source->normals.end());
          slot.source->uvs.insert(slot.source->uvs.end(), source->uvs.begin(), source->uvs.end());
        }
        merged = true;
        break;
      }
      if (merged || m >= table.size()) continue;
      const std::string& materialName = submeshMaterial[i];
      const std::uint8_t channel = SkinChannel(materialName);
      if (source != nullptr) {
        source->channel = channel;
        source->name = fmt::format("{}_{}", node, m);
      }
      LogInfo("survival: skin surface {} ({}) channel {}: {} triangles, image {}",
              source != nullptr ? source->name : std::string("-"), materialName, channel,
              source != nullptr ? source->Triangles() : std::size_t{0},
              source != nullptr && !source->image.empty() ? source->image : std::string("none"));
      slots->push_back(SkinSlot{m, channel, table[m], sources[i]});
    }
  }
  return mesh;
}

void ReadSurvivalFiles(ModelCache& models, ArmoryModels& armory, bool guns, bool pickups, int slot) {
  ReadSurvivalFiles(DefaultSurvivalFolder(), models, armory, guns, pickups, slot);
}

void ReadSurvivalFiles(const SurvivalFolder& source, ModelCache& models, ArmoryModels& armory, bool guns,
                       bool /*pickups*/, int slot) {
  const FileBytes root = source.read ? source.read(source.folder / "guns.json") : std::nullopt;
  if (!root) {
    LogWarn("survival: no survival/guns.json beside the game, the guns are built");
    return;
  }
  json::Value doc;
  std::string error;
  if (!json::Parse(std::string_view(reinterpret_cast<const char*>(root->data()), root->size()), doc, &error)) {
    LogWarn("survival: survival/guns.json unreadable ({}), the guns are built", error);
    return;
  }
  NodeFileCache files(source);
  if (!guns) return;

  constexpr std::uint8_t kFlashlightBit = 1u << kFlashlightSlot;
  if ((slot == 0 || slot == kFlashlightSlot) && (armory.read_flags & kFlashlightBit) == 0) {
    if (const json::Value* e = doc.Find("flashlight"); e != nullptr) {
      ChestFlashlight& light = armory.flashlight;
      light.skin_slots.clear();
      light.mesh = LoadNode(files, models, *e, "body", &light.skin_slots);
      Vec3Key(*e, "lens", light.lens);
      Vec3Key(*e, "clip", light.clip);
      Vec3Key(*e, "mount", light.mount);
      Vec3Key(*e, "mount_turn", light.mount_turn);
      LogInfo("survival: the chest flashlight from survival/guns.json ({}, {} mats)",
              light.mesh != nullptr ? "read" : "missing", light.skin_slots.size());
    }
    armory.read_flags |= kFlashlightBit;
  }

  json::Value carry;
  bool carryRead = false;
  if (const FileBytes bytes = source.read ? source.read(source.folder / "carry_poses.json") : std::nullopt) {
    std::string carryError;
    carryRead = json::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), carry,
                            &carryError);
    if (!carryRead) LogWarn("survival: survival/carry_poses.json unreadable ({})", carryError);
  }

  for (int k = 1; k <= 5; ++k) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << k);
    if ((slot != 0 && slot != k) || (armory.read_flags & bit) != 0) continue;
    armory.read_flags |= bit;
    const char* name = kGunNames[static_cast<std::size_t>(k)];
    const json::Value* e = doc.Find(name);
    if (e == nullptr) continue;
    GunRig& gun = armory.guns[static_cast<std::size_t>(k)];
    std::vector<SkinSlot> found;
    const GpuMesh* body = LoadNode(files, models, *e, "body", &found);
    if (body == nullptr) continue;
    gun.body = body;
    gun.moving = LoadNode(files, models, *e, "moving", &found);
    gun.hammer = LoadNode(files, models, *e, "hammer", &found);
    gun.magazine = LoadNode(files, models, *e, "magazine", &found);
    gun.skin_slots = std::move(found);
    ReadCarryPoses(carryRead ? &carry : nullptr, name, gun);
    ReadGunKeys(*e, gun);
    gun.from_file = true;
    LogInfo("survival: the {} from survival/guns.json (moving part {}, hammer {}, magazine {})", name,
            YesNo(gun.moving), YesNo(gun.hammer), YesNo(gun.magazine));
  }
}

}  // namespace hv::game::survival_files
