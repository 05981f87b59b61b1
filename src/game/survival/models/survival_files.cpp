// Survival data files: the guns pass, the pickups pass with the reload and
// hand-press keys, and the node loads.
#include "game/survival/models/survival_files.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "mods/gltf/gltf_import.h"
#include "mods/modset/override_file.h"
#include "render/models/model_cache.h"

namespace hv::game::survival_files {
namespace {

namespace fs = std::filesystem;

// The virtual path prefix under which LoadNode hands an imported file to the importer and forms
// its model cache key. It is no folder on disk: the bytes come from the survival folder.
constexpr std::string_view kModelRoot = "/Assets/hv_zeda/survival/";

// `name` joined onto the folder and made canonical (links resolved), when
// that lies strictly inside the canonical folder. The canonical path is the
// one read, so what was checked is what is opened.
std::optional<fs::path> InsideFolder(const fs::path& folder, const std::string& name) {
  // Both paths are canonical before they are compared, because lexically_relative looks at the
  // text alone. With the folder /g/survival, "a/../b.glb" becomes "b.glb" and passes, while
  // "../c.glb" keeps a leading ".." and is refused, as is a name that resolves to the folder
  // itself. weakly_canonical accepts a file that does not exist, so a missing file still gets a
  // path here and fails later at the read.
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(folder, ec);
  if (ec) return std::nullopt;
  fs::path target = fs::weakly_canonical(folder / fs::path(name), ec);
  if (ec) return std::nullopt;
  const fs::path rel = target.lexically_relative(root);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return target;
}

// A JSON number as a float; beyond the float range it is the largest float
// of its sign (a plain conversion of such a double is undefined).
float ToFloat(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(d, -kMax, kMax));
}

// The elements of an array of exactly `n` elements as numbers (others 0).
template <std::size_t N>
bool Numbers(const json::Value* v, std::array<float, N>& out) {
  // A failed check leaves `out` untouched, and an element of another kind does not fail it: [1,
  // "x", 3] gives 1, 0, 3 and true.
  if (v == nullptr || v->kind != json::Kind::Array || v->array.size() != N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    const json::Value& e = v->array[i];
    out[i] = e.kind == json::Kind::Number ? ToFloat(e.number) : 0.0f;
  }
  return true;
}

// An absent key or one of the wrong length leaves the field as it was. Gun keys keep their
// defaults that way, and reload keys carry over the value of the key before.
void Vec3Key(const json::Value& entry, const char* key, glm::vec3& field) {
  std::array<float, 3> n{};
  if (Numbers(entry.Find(key), n)) field = glm::vec3(n[0], n[1], n[2]);
}

// Unlike an array element in Numbers, a value that is not a number is ignored here rather than
// read as 0.
void NumberKey(const json::Value& entry, const char* key, float& field) {
  const json::Value* v = entry.Find(key);
  if (v != nullptr && v->kind == json::Kind::Number) field = ToFloat(v->number);
}

// Five fingers of four numbers each, all or nothing: they are gathered in a local pose, so a
// malformed fourth finger cannot leave the first three changed.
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

// `pose` is written after all three arrays have passed, so a false return leaves it as it was.
bool ReadPose(const json::Value* v, CarryPose& pose) {
  if (v == nullptr || v->kind != json::Kind::Object) return false;
  std::array<float, 16> gun{};
  std::array<float, 3> right{}, left{};
  if (!Numbers(v->Find("gun"), gun) || !Numbers(v->Find("right_pole"), right) ||
      !Numbers(v->Find("left_pole"), left))
    return false;
  // The 16 numbers are in column order, as glm indexes a matrix: element 13 lands in column 3, row
  // 1, which is the y of the translation.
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
  // Read into a local so that a gun with a valid "ready" but a broken "run" keeps the poses it
  // had.
  CarryPoses read;
  if (!ReadPose(g->Find("ready"), read.ready) || !ReadPose(g->Find("run"), read.run)) return;
  read.present = true;
  gun.carried = read;
  LogInfo("survival: the {}'s carried poses from survival/carry_poses.json", gunName);
}

// Copies a gun's keys over the values already in the rig; what the file leaves out stays. Its
// support fingers are also the starting shape of the reload keys, so this has to run before
// ReadReload for the same gun.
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
    // The flag goes up with a well-formed value and not otherwise, so a reader can tell a trigger
    // finger given as four zeros from one that was not given.
    gun.trigger_index = glm::vec4(trigger[0], trigger[1], trigger[2], trigger[3]);
    gun.trigger_index_present = true;
  }
  Vec3Key(e, "support", gun.support);
  Vec3Key(e, "support_turn", gun.support_turn);
  FingerKey(e, "support_fingers", gun.support_fingers);
  NumberKey(e, "slide_travel", gun.slide_travel);
  Vec3Key(e, "magazine_base", gun.magazine_base);
  Vec3Key(e, "magazine_drop", gun.magazine_drop);
  // The drop is kept as a direction: (0, -2, 0) in the file becomes (0, -1, 0). A vector of 0.0001
  // or shorter is left as it is, since dividing by its length could give infinities or NaN.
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

// A file of the survival folder read whole and parsed; Broken leaves the
// parser's text in `error`.
enum class FileState { Parsed, Missing, Broken };
FileState ReadJson(const SurvivalFolder& source, const char* name, json::Value& doc, std::string& error) {
  // A source without a read function, an absent file and one the function returns nothing for all
  // count as Missing; `error` is then left alone, so callers have to supply their own wording.
  const FileBytes bytes = source.read ? source.read(source.folder / name) : std::nullopt;
  if (!bytes) return FileState::Missing;
  if (!json::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), doc, &error))
    return FileState::Broken;
  return FileState::Parsed;
}

// A pickup part; a part that does not load keeps the pointer it had (the
// prop builder fills what is still null with its built meshes).
const GpuMesh* LoadPickup(NodeFileCache& files, ModelCache& models, const json::Value& entry, const char* part,
                          const GpuMesh*& field) {
  // No skin slots are collected for pickups, hence the null. The mesh is returned as well as
  // stored because a null return tells a failed load apart from a field that still holds an older
  // pointer.
  const GpuMesh* mesh = LoadNode(files, models, entry, part, nullptr);
  if (mesh != nullptr) field = mesh;
  return mesh;
}

void ReadPickups(NodeFileCache& files, ModelCache& models, const json::Value& e, ArmoryModels& armory) {
  // The double barrel takes shotgun shells; slot 0 shares the handgun's.
  if (const GpuMesh* m = LoadNode(files, models, e, "ammo_handgun", nullptr)) armory.ammo[0] = armory.ammo[1] = m;
  if (const GpuMesh* m = LoadNode(files, models, e, "ammo_shotgun", nullptr)) armory.ammo[2] = armory.ammo[5] = m;
  LoadPickup(files, models, e, "ammo_revolver", armory.ammo[3]);
  LoadPickup(files, models, e, "ammo_lever", armory.ammo[4]);
  // The medkit's result stands for the whole pass in the log line below; the other parts report
  // their own failures from LoadNode.
  const GpuMesh* medkit = LoadPickup(files, models, e, "medkit", armory.medkit);
  LoadPickup(files, models, e, "pipe", armory.pipe);
  LoadPickup(files, models, e, "pipe_a", armory.pipe_a);
  LoadPickup(files, models, e, "pipe_b", armory.pipe_b);
  LoadPickup(files, models, e, "flare", armory.flare);
  LoadPickup(files, models, e, "casing", armory.casing);
  LoadPickup(files, models, e, "shell", armory.shell);
  LogInfo("survival: the pickups from survival/guns.json ({})", medkit != nullptr ? "read" : "missing");
}

void ReadHandPresses(const SurvivalFolder& source, ArmoryModels& armory) {
  json::Value doc;
  std::string error;
  const FileState state = ReadJson(source, "hand_press.json", doc, error);
  // This file is optional: a missing one passes without a message, a broken one is logged, and in
  // both cases the rigs' press lists stay as they are.
  if (state == FileState::Broken) LogWarn("survival: survival/hand_press.json unreadable ({})", error);
  if (state != FileState::Parsed) return;
  for (int k = 1; k <= 5; ++k) {
    const json::Value* g = doc.Find(kGunNames[static_cast<std::size_t>(k)]);
    if (g == nullptr) continue;
    GunRig& gun = armory.guns[static_cast<std::size_t>(k)];
    // The pairs hold pointers to the gun's own lists, so one loop body fills and sorts both hands.
    for (const auto& [hand, list] : {std::pair{"right", &gun.right_press}, std::pair{"left", &gun.left_press}}) {
      const json::Value* keys = g->Find(hand);
      if (keys == nullptr || keys->kind != json::Kind::Array) continue;
      for (const json::Value& element : keys->array) {
        HandPressKey key;
        // An element that is not an array of the exact length is dropped alone; the rest of the
        // list is still read.
        if (Numbers(&element, key.values)) list->push_back(key);
      }
      // The file may list keys in any order. The stable sort puts them in time order and leaves
      // keys with equal times in the order they were added.
      std::stable_sort(list->begin(), list->end(),
                       [](const HandPressKey& a, const HandPressKey& b) { return a.time() < b.time(); });
    }
  }
}

// A vec3 key that is present: its value, or `fallback` when malformed.
glm::vec3 PresentVec3(const json::Value& v, glm::vec3 fallback) {
  std::array<float, 3> n{};
  return Numbers(&v, n) ? glm::vec3(n[0], n[1], n[2]) : fallback;
}

// The finger shape named by the key's "fingers", over the running fingers.
void ApplyShape(const json::Value& key, const json::Value* shapes, FingerPose& pose) {
  // More lenient than FingerKey, since a shape is laid over the running fingers: a finger given as
  // [0.5, 0.2] changes its first two values and keeps the other two, a finger that is not an array
  // is kept whole, and numbers past the fourth are ignored. An unknown shape name changes nothing.
  const json::Value* name = key.Find("fingers");
  if (name == nullptr || name->kind != json::Kind::String || name->string.empty() || shapes == nullptr) return;
  const json::Value* shape = shapes->Find(name->string);
  if (shape == nullptr || shape->kind != json::Kind::Array || shape->array.size() != 5) return;
  for (std::size_t j = 0; j < 5; ++j) {
    const json::Value& finger = shape->array[j];
    if (finger.kind != json::Kind::Array) continue;
    const std::size_t n = std::min<std::size_t>(finger.array.size(), 4);
    for (std::size_t i = 0; i < n; ++i) {
      const json::Value& e = finger.array[i];
      pose.fingers[j][static_cast<glm::length_t>(i)] = e.kind == json::Kind::Number ? ToFloat(e.number) : 0.0f;
    }
  }
}

// The palm turned so that its forward is "fingers_to" and its second axis
// points away from "palm_to"; kept when the two are parallel.
void ApplyPalm(const json::Value& key, glm::quat& palm) {
  // Both keys are needed; with one of them absent the palm carries over from the key before. A key
  // that is present but malformed takes the fallback given below instead.
  const json::Value* fingersTo = key.Find("fingers_to");
  const json::Value* palmTo = key.Find("palm_to");
  if (fingersTo == nullptr || palmTo == nullptr) return;
  glm::vec3 f = PresentVec3(*fingersTo, glm::vec3(0, 0, 1));
  const float fl = glm::length(f);
  f = fl > 0.0001f ? f / fl : glm::vec3(0, 0, 1);
  const glm::vec3 p = PresentVec3(*palmTo, glm::vec3(0, 1, 0));
  // Removes from p its part along f, leaving the part square to the fingers. With f = (0, 0, 1)
  // and p = (0, 1, 1) the dot product is 1, u is (0, 1, 0), a is (0, -1, 0) and the third axis f x
  // a is (1, 0, 0).
  const glm::vec3 u = p - f * glm::dot(f, p);
  const float ul = glm::length(u);
  // Written as a negated comparison so that a NaN length returns here too.
  if (!(ul > 0.0001f)) return;
  const glm::vec3 a = -u / ul;
  // Three unit axes square to each other, the third being the cross product of the first two, make
  // a proper rotation without mirroring, which QuatFromRotation needs.
  palm = QuatFromRotation(glm::mat3(f, a, glm::cross(f, a)));
}

// Builds the gun's reload track. One running key is updated by each element and stored whole, so
// an element states just what changes: after {"t": 0, "hand": 1}, the element {"t": 0.5} still has
// hand 1.
void ReadReload(const json::Value& g, const json::Value* shapes, const char* name, GunRig& gun) {
  Vec3Key(g, "item_at", gun.item_at);
  Vec3Key(g, "item_turn", gun.item_turn);
  NumberKey(g, "eject", gun.eject);
  ReloadKey running;
  // The hand starts in the gun's own support grip, so fingers stay there until an element names a
  // shape.
  running.fingers = gun.support_fingers;
  // Dereferenced without a check: ReadReloadKeys skips guns whose entry has no "keys".
  const json::Value& keys = *g.Find("keys");
  if (keys.kind == json::Kind::Array) {
    for (const json::Value& k : keys.array) {
      if (k.kind == json::Kind::Object) {
        NumberKey(k, "t", running.t);
        Vec3Key(k, "at", running.at);
        Vec3Key(k, "turn", running.turn);
        NumberKey(k, "hand", running.hand);
        Vec3Key(k, "left", running.left);
        NumberKey(k, "away", running.away);
        NumberKey(k, "elbow", running.elbow);
        NumberKey(k, "thumb", running.thumb);
        std::array<float, 4> thumb{};
        if (Numbers(k.Find("right_thumb"), thumb))
          running.right_thumb = glm::vec4(thumb[0], thumb[1], thumb[2], thumb[3]);
        NumberKey(k, "item", running.item);
        NumberKey(k, "seat", running.seat);
        NumberKey(k, "spent", running.spent);
        NumberKey(k, "open", running.open);
        ApplyShape(k, shapes, running.fingers);
        // The palm has to be settled before "item_to" is handled, because the hand position worked
        // out from it depends on this key's palm.
        ApplyPalm(k, running.palm);
        // Gives the hand's place through the item it holds, and overrides "left" from the same
        // element. The turned item offset is subtracted from the target: with an unturned palm,
        // item_at (0, 0, 0.1) and item_to (0, 1, 0.5), the hand goes to (0, 1, 0.4). Later
        // elements inherit the resulting position, not the target, so a palm turned there does not
        // move the hand by itself.
        if (const json::Value* itemTo = k.Find("item_to"); itemTo != nullptr)
          running.left = PresentVec3(*itemTo, glm::vec3(0.0f)) - running.palm * gun.item_at;
      }
      // Outside the object test: an element of another kind still adds a key, a repeat of the
      // running one.
      gun.reload_keys.push_back(running);
    }
  }
  LogInfo("survival: the {}'s reload in {} keys", name, gun.reload_keys.size());
}

}  // namespace

// Converts a rotation matrix by working out its largest quaternion component first and dividing
// the others by it. A half turn about X has w = 0, so dividing by w would fail; its terms are -1,
// 3, -1, -1, which picks x = 1 instead. The matrix has to be a pure rotation, without scale or
// mirroring.
glm::quat QuatFromRotation(const glm::mat3& m) {
  // m[column][row]. The largest of 4w^2 - 1, 4x^2 - 1, 4y^2 - 1, 4z^2 - 1
  // gives the component divided by; it is at least 1/4 of the whole.
  const float terms[4] = {m[0][0] + m[1][1] + m[2][2], m[0][0] - m[1][1] - m[2][2], m[1][1] - m[0][0] - m[2][2],
                          m[2][2] - m[0][0] - m[1][1]};
  const int big = static_cast<int>(std::max_element(std::begin(terms), std::end(terms)) - std::begin(terms));
  // The clamp at 0 keeps a slightly negative sum from rounding out of the square root.
  const float root = std::sqrt(std::max(terms[big] + 1.0f, 0.0f)) * 0.5f;
  const float mult = 0.25f / root;
  glm::quat q;
  // The quaternion constructor takes w first, so `root` moves one place to the right with each
  // case. The differences of mirrored elements give products with w, the sums give products of two
  // of x, y and z.
  switch (big) {
    case 0:
      q = glm::quat(root, (m[1][2] - m[2][1]) * mult, (m[2][0] - m[0][2]) * mult, (m[0][1] - m[1][0]) * mult);
      break;
    case 1:
      q = glm::quat((m[1][2] - m[2][1]) * mult, root, (m[0][1] + m[1][0]) * mult, (m[2][0] + m[0][2]) * mult);
      break;
    case 2:
      q = glm::quat((m[2][0] - m[0][2]) * mult, (m[0][1] + m[1][0]) * mult, root, (m[1][2] + m[2][1]) * mult);
      break;
    default:
      q = glm::quat((m[0][1] - m[1][0]) * mult, (m[2][0] + m[0][2]) * mult, (m[1][2] + m[2][1]) * mult, root);
      break;
  }
  // Takes up the rounding left in the matrix, so that the result has unit length.
  return glm::normalize(q);
}

// Fills the reload tracks of guns 1 to 5. Without a readable file no key is added to any gun, and
// the log says how they reload then.
void ReadReloadKeys(const SurvivalFolder& source, ArmoryModels& armory) {
  json::Value doc;
  std::string error;
  const FileState state = ReadJson(source, "reloads.json", doc, error);
  if (state != FileState::Parsed) {
    LogWarn("survival: survival/reloads.json {}, the guns reload in place",
            state == FileState::Missing ? std::string("missing") : error);
    return;
  }
  // May be null when the file names no shapes; ApplyShape then leaves the fingers alone.
  const json::Value* shapes = doc.Find("shapes");
  for (int k = 1; k <= 5; ++k) {
    const char* name = kGunNames[static_cast<std::size_t>(k)];
    const json::Value* g = doc.Find(name);
    // ReadReload relies on this test for "keys"; a gun that fails it is skipped and the others go
    // on.
    if (g == nullptr || g->kind != json::Kind::Object || g->Find("keys") == nullptr) continue;
    ReadReload(*g, shapes, name, armory.guns[static_cast<std::size_t>(k)]);
  }
}

SurvivalFolder DefaultSurvivalFolder() {
  std::error_code ec;
  // The working directory is looked up at each call. If that fails the path is empty, and the
  // folder becomes the relative "survival".
  fs::path here = fs::current_path(ec);
  return {here / "survival", [](const fs::path& path) { return mods::ReadOverrideFile(path); }};
}

// Picks the skin channel from a material name. The order decides when several words match:
// "hammer_grip" is 1, not 2. The search is case-sensitive, so "Wood" falls through to 0.
std::uint8_t SkinChannel(const std::string& name) {
  if (name.size() >= 4 &&
      (name.find("wood") != std::string::npos || name.find("grip") != std::string::npos))
    return 1;
  if (name.find("hammer") != std::string::npos || name.find("plain") != std::string::npos) return 2;
  return 0;
}

// Returns one source per submesh, in submesh order and even when it has no triangles, because
// LoadNode pairs sources with the mesh's submeshes by index.
std::vector<std::shared_ptr<SkinBakeSource>> GatherBakeSources(const FmdlModel& decoded) {
  std::vector<std::shared_ptr<SkinBakeSource>> sources;
  const std::uint64_t vertexCount = decoded.vertices.size();
  const std::uint64_t indexCount = decoded.indices.size();
  for (const SubMesh& s : decoded.submeshes) {
    auto source = std::make_shared<SkinBakeSource>();
    // Whole triangles alone are taken: 7 indices give two and the last index is dropped. The
    // 64-bit counters keep the sums of first index, offset and base vertex from wrapping.
    for (std::uint64_t u = 0; u + 2 < s.indexCount; u += 3) {
      const std::uint64_t at = std::uint64_t{s.firstIndex} + u;
      // Indices rise with u, so once one triangle runs past the end all later ones would too.
      if (at + 2 >= indexCount) break;
      std::uint64_t corner[3];
      bool inside = true;
      for (std::uint64_t j = 0; j < 3; ++j) {
        corner[j] = std::uint64_t{decoded.indices[at + j]} + s.baseVertex;
        inside = inside && corner[j] < vertexCount;
      }
      // A triangle with one bad corner is left out whole, which keeps the three lists equally long
      // and a multiple of three.
      if (!inside) continue;
      // Corners are written out without sharing vertices, so every three entries in a row are one
      // triangle and sources can be merged by plain appending.
      for (const std::uint64_t c : corner) {
        const Vertex& v = decoded.vertices[c];
        source->positions.push_back(v.position);
        source->normals.push_back(v.normal);
        source->uvs.push_back(v.uv0);
      }
    }
    if (s.material < decoded.materials.size()) {
      const std::string& image = decoded.materials[s.material].baseTexture;
      // The image stays empty for a name that IsColourTexture accepts, as it does for a material
      // index out of range; LoadNode logs such a source as "none".
      if (!mods::IsColourTexture(image)) source->image = image;
    }
    sources.push_back(std::move(source));
  }
  return sources;
}

// Loads one named node of a file as a mesh of its own and returns null when any stage fails. With
// `slots` it also adds the node's skin surfaces there; callers pass the same list for several
// parts of a gun so that shared materials meet in one slot.
const GpuMesh* LoadNode(NodeFileCache& files, ModelCache& models, const json::Value& entry, const char* part,
                        std::vector<SkinSlot>* slots) {
  const std::string file = entry.String("file", "");
  std::string node;
  if (const json::Value* parts = entry.Find("parts"); parts != nullptr) node = parts->String(part, "");
  if (file.empty() || node.empty()) return nullptr;

  // `files` remembers one file, so loading several nodes of it in a row reads the disk once. The
  // name is stored even when the read fails, so the next node of that file fails without another
  // attempt. Going from one file to a second and back reads the first again.
  if (file != files.name) {
    files.bytes.reset();
    // Set ahead of the read, so a read that returns nothing is reported as missing; a refused path
    // replaces it below.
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
  // A node that imports without any vertices is treated like one that failed.
  if (!imported || decoded->vertices.empty()) {
    LogWarn("survival: survival/{} node {} not read ({})", file, node, error);
    return nullptr;
  }

  std::vector<std::shared_ptr<SkinBakeSource>> sources;
  if (slots != nullptr) sources = GatherBakeSources(*decoded);

  // Names are gathered by the decoded model's material numbers. The cached mesh's submeshes carry
  // numbers into the texture table instead, so the names could not be looked up with those later.
  std::vector<std::string> submeshMaterial;
  for (const SubMesh& s : decoded->submeshes)
    submeshMaterial.push_back(s.material < decoded->materials.size() ? decoded->materials[s.material].name : "");

  // The node is part of the key because each node of a file is a separate mesh: "guns.glb" with
  // nodes "a" and "b" makes two cache entries.
  const std::string key = modelPath + "#" + node;
  const ModelEntry* cached = models.Get(key, decoded);
  if (cached == nullptr || cached->mesh == nullptr) return nullptr;
  // The armory keeps the mesh pointer for as long as it lives: one held
  // reference keeps a release of unused models from freeing it.
  if (cached->stageRefs == 0) models.AddRef(key);
  const GpuMesh* mesh = cached->mesh.get();

  if (slots != nullptr) {
    const std::vector<MaterialRecord>& table = models.textures().Materials();
    // The smaller count bounds the loop, since the mesh comes from the cache and the sources from
    // this call's decode.
    const std::size_t n = std::min(mesh->submeshes.size(), sources.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t m = mesh->submeshes[i].material;
      // Material 0 gets no skin slot.
      if (m == 0) continue;
      SkinBakeSource* source = sources[i].get();
      bool merged = false;
      // Submeshes with the same material share one slot, also across earlier calls with this list.
      // Their triangles are appended to the slot's source, which keeps the channel, name and image
      // of the first submesh found.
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
      // The bound protects the table[m] below; a submesh whose material is not in the table gets
      // no slot.
      if (merged || m >= table.size()) continue;
      const std::string& materialName = submeshMaterial[i];
      const std::uint8_t channel = SkinChannel(materialName);
      if (source != nullptr) {
        source->channel = channel;
        // Node and material number together name the surface, for example "body_7".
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

namespace {

// Reads the flashlight and guns 1 to 5, or the one that `slot` names; 0 means all. Each has a bit
// in read_flags, and a set bit skips it, so repeated calls do not load it twice.
void ReadGuns(const SurvivalFolder& source, const json::Value& doc, NodeFileCache& files, ModelCache& models,
              ArmoryModels& armory, int slot) {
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
      LogInfo(
          "survival: the chest flashlight from survival/guns.json ({}, {} "
          "mats)",
          light.mesh != nullptr ? "read" : "missing", light.skin_slots.size());
    }
    // Set whether or not the entry or its mesh was found, so a failed flashlight is not tried
    // again.
    armory.read_flags |= kFlashlightBit;
  }

  json::Value carry;
  std::string carryError;
  // Read once for all guns. A missing file is not logged, and the guns are loaded without carried
  // poses either way.
  const FileState carryState = ReadJson(source, "carry_poses.json", carry, carryError);
  if (carryState == FileState::Broken) LogWarn("survival: survival/carry_poses.json unreadable ({})", carryError);
  const bool carryRead = carryState == FileState::Parsed;

  for (int k = 1; k <= 5; ++k) {
    // Slot 3 uses bit 3, the value 8. The bit is set before the entry is looked up, so a gun that
    // is missing or fails to load is not retried either.
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << k);
    if ((slot != 0 && slot != k) || (armory.read_flags & bit) != 0) continue;
    armory.read_flags |= bit;
    const char* name = kGunNames[static_cast<std::size_t>(k)];
    const json::Value* e = doc.Find(name);
    if (e == nullptr) continue;
    GunRig& gun = armory.guns[static_cast<std::size_t>(k)];
    // Collected in a local because the body decides: if it does not load, the rig keeps its
    // previous meshes, skin slots and keys.
    std::vector<SkinSlot> found;
    const GpuMesh* body = LoadNode(files, models, *e, "body", &found);
    if (body == nullptr) continue;
    gun.body = body;
    // Assigned even when null, unlike the pickups: once the body comes from the file, a part the
    // file lacks must not stay behind from the earlier rig.
    gun.moving = LoadNode(files, models, *e, "moving", &found);
    gun.hammer = LoadNode(files, models, *e, "hammer", &found);
    gun.magazine = LoadNode(files, models, *e, "magazine", &found);
    gun.skin_slots = std::move(found);
    ReadCarryPoses(carryRead ? &carry : nullptr, name, gun);
    ReadGunKeys(*e, gun);
    gun.from_file = true;
    LogInfo(
        "survival: the {} from survival/guns.json (moving part {}, hammer "
        "{}, magazine {})",
        name, YesNo(gun.moving), YesNo(gun.hammer), YesNo(gun.magazine));
  }
}

}  // namespace

// Needs guns.json for everything: when it is missing or broken, the reload and hand-press files
// are not read either. `slot` narrows the guns pass and has no effect on the pickups pass.
void ReadSurvivalFiles(const SurvivalFolder& source, ModelCache& models, ArmoryModels& armory, bool guns, bool pickups,
                       int slot) {
  json::Value doc;
  std::string error;
  const FileState state = ReadJson(source, "guns.json", doc, error);
  if (state == FileState::Missing) {
    LogWarn("survival: no survival/guns.json beside the game, the guns are built");
    return;
  }
  if (state == FileState::Broken) {
    LogWarn("survival: survival/guns.json unreadable ({}), the guns are built", error);
    return;
  }
  // Shared by both passes, so a pickup in the file read last for the guns needs no second read.
  NodeFileCache files(source);
  // The guns come first because the reload tracks start from the support fingers this pass reads,
  // and use the rig's item offset.
  if (guns) ReadGuns(source, doc, files, models, armory, slot);
  if (pickups) {
    if (const json::Value* e = doc.Find("pickups"); e != nullptr) ReadPickups(files, models, *e, armory);
    ReadReloadKeys(source, armory);
    ReadHandPresses(source, armory);
  }
}

}  // namespace hv::game::survival_files
