// The vudodede devev's weapon and prop models: one GunRig per armory slot
// (meshes, anchor points, hand poses, travels, skin slots and carried
// poses), the chest flashlight and the pickups, and the skin slots with the
// triangles a skin is baked on.
//
// Survival data files (survival_files.h) fill these records from
// survival/guns.json, carry_poses.json, hand_press.json and reloads.json;
// what the files do not give keeps the record's value. Units and axes are
// those of the gun builder and the arms' posing: gun space in metres, +Z
// along the barrel, +Y up; turns in radians. The mesh pointers are
// read-only views of meshes owned by the model cache or by the record's
// builders.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "game/survival/models/street_backdrop.h"
#include "render/scene/gpu_mesh.h"
#include "render/textures/texture_manager.h"

namespace hv::game {

// The triangles of one submesh of an imported node on which a skin is baked:
// three corners per triangle in each list (equal lengths).
struct SkinBakeSource {
  std::string name;  // "<node>_<material-table index>"
  std::int32_t channel = 0;
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::string image;  // the decoded material's image name; empty without one

  std::size_t Triangles() const { return uvs.size() / 3; }
};

// A material slot of a gun or of the chest flashlight that a skin repaints.
struct SkinSlot {
  std::uint32_t material = 0;  // material-table index
  std::uint8_t channel = 0;    // 0 metal, 1 wood or grip, 2 accent (hammers, plain parts)
  MaterialRecord base;         // the record as it was when the slot was made
  std::shared_ptr<SkinBakeSource> source;  // may be null
};

// A hand's five fingers (thumb, index, middle, ring, little), four values
// each as the player animator takes them; `set` says the pose is given.
struct FingerPose {
  std::array<glm::vec4, 5> fingers{};
  bool set = false;
};

// A timed press of a hand: its time first, then five values in file order.
struct HandPressKey {
  std::array<float, 6> values{};
  float time() const { return values[0]; }
};

// One key of a gun's keyed reload (survival/reloads.json): where the gun and
// the left hand are, how the palm is turned, the left fingers and what the
// held item does at time t. Keys are played in list order.
struct ReloadKey {
  float t = 0.0f;
  glm::vec3 at{0.0f};
  glm::vec3 turn{0.0f};
  float hand = 0.0f;
  glm::vec3 left{0.0f};                    // the left hand's position
  glm::quat palm{1.0f, 0.0f, 0.0f, 0.0f};  // identity (the constructor takes w first)
  float away = 0.0f;
  float elbow = 0.2f;
  FingerPose fingers;  // the left hand's
  float thumb = 0.0f;
  glm::vec4 right_thumb{0.0f};
  float item = 0.0f;
  float seat = 0.0f;
  float spent = 0.0f;
  float open = 0.0f;
};

// The gun's frame in the chest bone's model space with the elbow poles.
struct CarryPose {
  glm::mat4 gun{1.0f};  // 16 numbers in file order (column-major)
  glm::vec3 right_pole{0.0f};
  glm::vec3 left_pole{0.0f};
};

struct CarryPoses {
  bool present = false;
  CarryPose ready;
  CarryPose run;
};

// One armory slot's gun.
struct GunRig {
  const GpuMesh* body = nullptr;
  const GpuMesh* moving = nullptr;  // slide, pump, bolt or cylinder
  const GpuMesh* hammer = nullptr;
  const GpuMesh* magazine = nullptr;
  glm::vec3 muzzle{0.0f};
  glm::vec3 ejection{0.0f};
  glm::vec3 cylinder_axis{0.0f};
  glm::vec3 cylinder_swing{0.0f};
  glm::vec3 hammer_pivot{0.0f};
  glm::vec3 sight_rear{0.0f};
  glm::vec3 sight_front{0.0f, 0.0f, 1.0f};
  glm::vec3 wrist{0.0f};
  float rake = 0.0f;
  glm::vec3 grip_turn{0.0f};
  FingerPose fingers;
  glm::vec4 trigger_index{0.0f};
  bool trigger_index_present = false;
  glm::vec3 support{0.0f};
  glm::vec3 support_turn{0.0f};
  FingerPose support_fingers;
  std::vector<HandPressKey> right_press;  // sorted by time
  std::vector<HandPressKey> left_press;   // sorted by time
  float slide_travel = 0.0f;
  glm::vec3 magazine_base{0.0f};
  glm::vec3 magazine_drop{0.0f, -1.0f, 0.0f};  // a unit direction
  glm::vec3 pump_grip{0.0f};
  float pump_travel = 0.0f;
  glm::vec3 loading_zeda{0.0f};
  glm::vec3 lever_pivot{0.0f};
  glm::vec3 hinge{0.0f};
  float barrel_side = 0.0f;
  std::vector<ReloadKey> reload_keys;  // empty: the gun reloads in place
  glm::vec3 item_at{0.0f};             // the held item's point in the left hand's frame
  glm::vec3 item_turn{0.0f};
  float eject = 0.0f;
  std::vector<SkinSlot> skin_slots;
  CarryPoses carried;
  bool from_file = false;  // read from survival/guns.json
};

struct ChestFlashlight {
  const GpuMesh* mesh = nullptr;
  glm::vec3 lens{0.0f};
  glm::vec3 clip{0.0f};
  glm::vec3 mount{0.0f};
  glm::vec3 mount_turn{0.0f};
  std::vector<SkinSlot> skin_slots;
};

// Armory slots: 1 handgun, 2 shotgun, 3 revolver, 4 lever, 5 double, 6 the
// chest flashlight.
inline constexpr std::array<const char*, 6> kGunNames = {"", "handgun", "shotgun", "revolver", "lever", "double"};
inline constexpr int kFlashlightSlot = 6;

struct ArmoryModels;

// The first armory slot 1..5 whose gun wears the same skin slots as slot
// `slot`'s: the lever and the double drawn as the shotgun share its
// materials, so only the shotgun's skin may go on them (a second slot's skin
// 0 would take the shotgun's skin off again). `slot` itself when no earlier
// slot shares them, when it has no skin slots or lies outside 1..5.
int SkinOwnerSlot(const ArmoryModels& armory, int slot);

struct ArmoryModels {
  std::array<GunRig, 6> guns;  // by armory slot; slot 0 stays as made
  // Ammunition by armory slot (0 and 1 the handgun's, 5 the shotgun's).
  std::array<const GpuMesh*, 6> ammo{};
  const GpuMesh* medkit = nullptr;
  const GpuMesh* pipe = nullptr;
  const GpuMesh* pipe_a = nullptr;
  const GpuMesh* pipe_b = nullptr;
  const GpuMesh* flare = nullptr;
  const GpuMesh* casing = nullptr;
  const GpuMesh* shell = nullptr;
  ChestFlashlight flashlight;
  // Bit k (1-5) once armory slot k was looked up in guns.json, bit 6 once
  // the chest flashlight was; a set bit makes later reads skip it.
  std::uint8_t read_flags = 0;

  // ---- the gun builder's (gun_models.h)
  // The chest flashlight's lens glow: its material, the record as created
  // (torch colours are applied to it and taken off again) and its mesh.
  std::uint32_t lens_glow_material = 0;
  MaterialRecord lens_glow_record;
  std::unique_ptr<GpuMesh> lens_glow_mesh;
  // The mote and bar of the mythic skins, with their shared material.
  std::uint32_t mythic_material = 0;
  std::unique_ptr<GpuMesh> mythic_mote_mesh;
  std::unique_ptr<GpuMesh> mythic_bar_mesh;
  // Every mesh of a gun built in code; the guns' mesh pointers point here.
  std::vector<std::unique_ptr<GpuMesh>> gun_meshes;

  // ---- the prop builder's (survival_props.h); the pointers above fall back
  // to these where the survival files give none.
  std::unique_ptr<GpuMesh> ammo_can_mesh, medkit_mesh, muzzle_flash_mesh, tracer_mesh, casing_mesh, shell_mesh;
  std::unique_ptr<GpuMesh> pipe_mesh, pipe_a_mesh, pipe_b_mesh, flare_mesh, flare_tip_mesh;
  std::unique_ptr<GpuMesh> fuse_box_mesh, fuse_lever_mesh, fuse_lamp_out_mesh, fuse_lamp_on_mesh;
  std::unique_ptr<GpuMesh> radio_mesh, photo_piece_mesh;
  std::array<std::unique_ptr<GpuMesh>, 2> lantern_mesh;  // 0 intact, 1 broken
  std::unique_ptr<GpuMesh> door_frame_mesh, door_leaf_mesh, door_dark_mesh;
  // Materials of the prop set that the night draws with directly.
  std::uint32_t steel_material = 0, nitride_material = 0, stainless_material = 0, red_lamp_material = 0;
  std::array<std::unique_ptr<GpuMesh>, 3> blood_meshes;  // one per blood-pool variant
  std::unique_ptr<GpuMesh> wound_mesh, droplet_mesh;
  // Blood mist, flare glow, round contact, car contact.
  std::array<std::uint32_t, 4> effect_textures{};
  std::unique_ptr<GpuMesh> bullet_hole_mesh, spark_mesh;
  std::unique_ptr<GpuMesh> speed_loader_mesh, speed_loader_empty_mesh, cylinder_rounds_mesh;
  std::uint8_t armory_built = 0;  // every slot was built
  std::uint8_t props_built = 0;
  std::unique_ptr<GpuMesh> backdrop_mesh;
  std::vector<BackdropBox> backdrop_boxes;

  // Calls `f` with every mesh this record owns (the built guns', the glows'
  // and the props'), so that their owner can hand the GPU buffers back.
  template <typename F>
  void ForEachOwnedMesh(F&& f) {
    const auto one = [&](std::unique_ptr<GpuMesh>& mesh) {
      if (mesh != nullptr) f(*mesh);
    };
    for (std::unique_ptr<GpuMesh>* mesh :
         {&lens_glow_mesh, &mythic_mote_mesh, &mythic_bar_mesh, &ammo_can_mesh, &medkit_mesh, &muzzle_flash_mesh,
          &tracer_mesh, &casing_mesh, &shell_mesh, &pipe_mesh, &pipe_a_mesh, &pipe_b_mesh, &flare_mesh,
          &flare_tip_mesh, &fuse_box_mesh, &fuse_lever_mesh, &fuse_lamp_out_mesh, &fuse_lamp_on_mesh, &radio_mesh,
          &photo_piece_mesh, &door_frame_mesh, &door_leaf_mesh, &door_dark_mesh, &wound_mesh, &droplet_mesh,
          &bullet_hole_mesh, &spark_mesh, &speed_loader_mesh, &speed_loader_empty_mesh, &cylinder_rounds_mesh,
          &backdrop_mesh})
      one(*mesh);
    for (std::unique_ptr<GpuMesh>& mesh : gun_meshes) one(mesh);
    for (std::unique_ptr<GpuMesh>& mesh : lantern_mesh) one(mesh);
    for (std::unique_ptr<GpuMesh>& mesh : blood_meshes) one(mesh);
  }
};

inline int SkinOwnerSlot(const ArmoryModels& armory, int slot) {
  if (slot < 1 || slot > 5) return slot;
  const std::vector<SkinSlot>& own = armory.guns[static_cast<std::size_t>(slot)].skin_slots;
  if (own.empty()) return slot;
  for (int earlier = 1; earlier < slot; ++earlier) {
    const std::vector<SkinSlot>& other = armory.guns[static_cast<std::size_t>(earlier)].skin_slots;
    if (!other.empty() && other.front().material == own.front().material) return earlier;
  }
  return slot;
}

}  // namespace hv::game
