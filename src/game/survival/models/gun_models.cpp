/*
 * Fills the armory's gun rigs slot by slot: the shared glow meshes come first, then the survival
 * files, and slots 1 to 5 that still have no body get a fallback, a gun assembled here or a copy
 * of the shotgun. The gun builders make one ModelPiece per part that moves on its own, finish it
 * into the armory's mesh store and keep the returned pointer in the rig. Progress lives in the
 * armory itself (armory_built, read_flags, null mesh pointers), which is what makes repeated calls
 * cheap. In gun space z runs along the barrel towards the muzzle and y is up.
 */
#include "game/survival/models/gun_models.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <numbers>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "game/survival/models/model_piece.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"

namespace hv::game {
namespace {

using V2 = glm::vec2;
using V3 = glm::vec3;

constexpr float kPi = std::numbers::pi_v<float>;

// A self-lit record: no textures, flags 0.
MaterialRecord GlowRecord(glm::vec4 colour, float intensity, float extra) {
  // The fields not assigned below keep MaterialRecord's defaults, and the "no textures, flags 0"
  // promise rests on them.
  MaterialRecord record;
  record.shadingKind = 1;
  record.color = colour;
  record.selfIntensity = intensity;
  record.selfExtra = extra;
  return record;
}

// Makes the meshes shared by the whole armory rather than by one gun. A mesh pointer that is
// already set skips its block, so every slot build can call this without appending the materials
// again.
void BuildGlowMeshes(ArmoryModels& armory, TextureManager& textures, const MeshUpload& upload) {
  if (armory.lens_glow_mesh == nullptr) {
    armory.lens_glow_record = GlowRecord({1.0f, 0.96f, 0.88f, 1.0f}, 60.0f, 0.0f);
    // The record is also kept in the armory next to its index. AddMaterial answers 0 for a full
    // table, and the disc would then be drawn with the default material.
    armory.lens_glow_material = textures.AddMaterial(armory.lens_glow_record);
    ModelPiece lens;
    const int glow = lens.Subset(armory.lens_glow_material, true);
    lens.builder.AddDisc(glow, glm::mat4(1.0f), 0.0158f, 24);
    lens.FinishInto(armory.lens_glow_mesh, upload, "survival_lens_glow");
  }
  if (armory.mythic_mote_mesh == nullptr) {
    // One material serves both the mote and the bar, and the mote's pointer alone guards the
    // block. The bar therefore has to be built in here too: outside, it would need its own check
    // and could run before mythic_material is set.
    armory.mythic_material = textures.AddMaterial(GlowRecord({1.0f, 0.25f, 0.2f, 0.92f}, 8.0f, 2.2f));
    ModelPiece mote;
    const int glow = mote.Subset(armory.mythic_material, true);
    // 0.78 radians is about 45 degrees, turned around the diagonal between x and y, so the small
    // box stands askew to all three axes.
    const glm::mat4 tilt = glm::rotate(glm::mat4(1.0f), 0.78f, glm::normalize(V3(1.0f, 1.0f, 0.0f)));
    mote.builder.AddBox(glow, tilt, {0.0022f, 0.0022f, 0.0045f}, 0.0f, 20.0f);
    mote.FinishInto(armory.mythic_mote_mesh, upload, "survival_mythic_mote");
    // A subset index belongs to the piece that returned it, so the bar asks for its own instead of
    // reusing the mote's.
    ModelPiece bar;
    const int barGlow = bar.Subset(armory.mythic_material, true);
    bar.builder.AddBox(barGlow, glm::mat4(1.0f), {0.0014f, 0.0011f, 0.012f}, 0.0f, 20.0f);
    bar.FinishInto(armory.mythic_bar_mesh, upload, "survival_mythic_bar");
  }
}

}  // namespace

// Pairs a folder with an upload function that sends meshes to the cache's scene renderer. The
// function holds a reference to that renderer, so the sources must not be used after it is gone.
ArmorySources ArmorySourcesOf(ModelCache& cache, survival_files::SurvivalFolder folder) {
  SceneRenderer& scene = cache.scene();
  return {std::move(folder), [&scene](const MeshData& data) { return scene.UploadMesh(data); }};
}

ArmorySources DefaultArmorySources(ModelCache& cache) {
  return ArmorySourcesOf(cache, survival_files::DefaultSurvivalFolder());
}

// Tests the flag before the other overload does, so that a finished armory does not have its
// default folder and upload function put together for nothing.
bool BuildArmoryModels(ArmoryModels& armory, ModelCache& cache) {
  if (armory.armory_built != 0) return true;
  return BuildArmoryModels(armory, cache, DefaultArmorySources(cache));
}

bool BuildArmoryModels(ArmoryModels& armory, ModelCache& cache, const ArmorySources& sources) {
  if (armory.armory_built != 0) return true;
  // Set before the loop and never cleared here: the build of all slots is tried once, and a slot
  // that ends up without a model is not tried again through this function.
  armory.armory_built = 1;
  // Ascending order means the shotgun in slot 2 is ready before slots 4 and 5 may want to borrow
  // it.
  for (int slot = 1; slot <= kFlashlightSlot; ++slot) BuildArmorySlot(armory, cache, sources, slot);
  return true;
}

bool BuildArmorySlot(ArmoryModels& armory, ModelCache& cache, int slot) {
  return BuildArmorySlot(armory, cache, DefaultArmorySources(cache), slot);
}

// Every path returns true, even when the slot ends without a model, so a caller that needs to know
// has to look at the rig's body.
bool BuildArmorySlot(ArmoryModels& armory, ModelCache& cache, const ArmorySources& sources, int requested) {
  // Runs ahead of the early returns, so the glow meshes exist after any call, including one for
  // the flashlight or for a slot already read.
  BuildGlowMeshes(armory, cache.textures(), sources.upload);
  // Out-of-range requests go to the nearest end: -2 becomes slot 1, and anything above
  // kFlashlightSlot becomes the flashlight. It also keeps the shift and the array index below from
  // going negative.
  const int slot = std::clamp(requested, 1, kFlashlightSlot);
  // One bit per slot, so slot 2 tests the value 4. A set bit skips the fallbacks as well as the
  // file.
  if ((armory.read_flags & (1u << slot)) != 0) return true;
  survival_files::ReadSurvivalFiles(sources.folder, cache, armory, true, false, slot);
  if (slot == kFlashlightSlot) return true;  // the chest flashlight comes only from the file

  GunRig& gun = armory.guns[static_cast<std::size_t>(slot)];
  // The file has priority: the coded guns are built only if reading left the body null. Testing
  // the request instead of the slot makes no difference, since requests below 1 were clamped to
  // slot 1 and also pass.
  if (requested <= 3 && gun.body == nullptr) {
    SurvivalMaterials materials;
    survival_materials::BuildMaterials(materials, cache.textures());
    if (slot == 1) BuildHandgun(sources.upload, materials, gun, armory.gun_meshes);
    if (slot == 2) BuildShotgun(sources.upload, materials, gun, armory.gun_meshes);
    if (slot == 3) BuildRevolver(sources.upload, materials, gun, armory.gun_meshes);
    // Has to follow both steps above: it walks the submeshes of the finished meshes and copies
    // records that BuildMaterials put into the table.
    AddBuiltInSkinSlots(cache.textures().Materials(), materials, gun);
  } else if ((slot == 4 || slot == 5) && gun.body == nullptr) {
    // Makes sure the shotgun exists when slot 4 or 5 is asked for on its own. The recursion is one
    // level deep, because slot 2 never enters this branch.
    BuildArmorySlot(armory, cache, sources, 2);
    const GunRig& shotgun = armory.guns[2];
    if (shotgun.body != nullptr) {
      // The pointers are copied, not the meshes, so up to three rigs can refer to the same ones.
      // If the shotgun has no body either, the slot stays empty and nothing is logged.
      gun = shotgun;  // every field; the meshes are shared
      LogWarn("survival: gun {} has no model in survival/guns.json, drawn as the shotgun", slot);
    }
  }
  return true;
}

// Finds which materials of a coded gun can take a skin by walking the submeshes of its parts. Each
// such material gets one slot holding its index, its pattern channel and a copy of its record as
// it is now. With distinct indices the handgun gets four, for polymer, grip, steel and nitride,
// while its dark, bore, glow and brass ranges get none.
void AddBuiltInSkinSlots(const std::vector<MaterialRecord>& table, const SurvivalMaterials& m, GunRig& gun) {
  struct Kind {
    std::uint32_t material;
    std::uint8_t channel;
  };
  // The polymer shells (the handgun's frame, the shotgun's stock and pump)
  // take the metal pattern, as a file gun's parts not named for wood or grip
  // do; the grips and the butt pad the grip pattern.
  const Kind kinds[] = {{m.nitride, 0}, {m.steel, 0}, {m.stainless, 0}, {m.polymer, 0}, {m.grip, 1}, {m.rubber, 1}};
  // Emptying the list first lets the function run again on the same rig without doubling its
  // slots.
  gun.skin_slots.clear();
  // Parts the gun does not have are null and skipped; BuildShotgun, for one, sets neither a hammer
  // nor a magazine.
  for (const GpuMesh* mesh : {gun.body, gun.moving, gun.hammer, gun.magazine}) {
    if (mesh == nullptr) continue;
    for (const SubMesh& range : mesh->submeshes) {
      // The size check also protects the table[material] read further down.
      const std::uint32_t material = range.material;
      // 0 is the default material: a full table gave it for a record that did not fit.
      if (material == 0 || material >= table.size()) continue;
      const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                     [&](const Kind& k) { return k.material == material; });
      if (kind == std::end(kinds)) continue;
      // The same material often recurs across parts, such as steel in the handgun's frame, slide
      // and magazine, and must still give a single slot.
      const bool slotted = std::any_of(gun.skin_slots.begin(), gun.skin_slots.end(),
                                       [&](const SkinSlot& slot) { return slot.material == material; });
      if (!slotted) gun.skin_slots.push_back(SkinSlot{material, kind->channel, table[material], nullptr});
    }
  }
}

// ---------------------------------------------------------------- handgun

void BuildHandgun(const MeshUpload& upload, const SurvivalMaterials& m, GunRig& gun, GunMeshes& meshes) {
  {
    // The calls show the conventions for all three guns: an outline point is (z, y) and the number
    // after the outline is half the width in x; a box takes its centre and half sizes; a cylinder
    // starts at its point and runs forward by its length.
    ModelPiece p;
    const int polymer = p.Subset(m.polymer), grip = p.Subset(m.grip), steel = p.Subset(m.steel),
              dark = p.Subset(m.dark);
    p.Extrude(polymer,
              {{-0.024f, 0.03f}, {-0.031f, 0.02f}, {-0.03f, 0.008f}, {0.01f, 0.006f}, {0.068f, 0.008f},
               {0.074f, 0.013f}, {0.152f, 0.015f}, {0.153f, 0.03f}},
              0.0118f, 0.0016f);
    p.Extrude(grip,
              {{-0.03f, 0.01f}, {-0.036f, -0.02f}, {-0.042f, -0.06f}, {-0.047f, -0.1f}, {-0.012f, -0.103f},
               {-0.006f, -0.075f}, {-0.002f, -0.05f}, {0.004f, -0.03f}, {0.012f, -0.012f}, {0.012f, 0.008f}},
              0.0128f, 0.0022f, 260.0f);
    // The trigger guard is one concave outline: it goes round the outer edge, then comes back
    // along the inner one. Its bottom bar lies between y -0.031 and -0.024, leaving room for the
    // trigger, which ends at -0.019.
    p.Extrude(polymer,
              {{0.066f, 0.008f}, {0.071f, -0.01f}, {0.064f, -0.026f}, {0.048f, -0.031f}, {0.018f, -0.031f},
               {0.008f, -0.024f}, {0.012f, -0.016f}, {0.02f, -0.024f}, {0.046f, -0.024f}, {0.058f, -0.02f},
               {0.063f, -0.008f}, {0.06f, 0.008f}},
              0.0082f, 0.001f);
    for (int k = 0; k < 4; ++k)
      p.Box(polymer, {0.0f, 0.0128f, 0.093f + 0.014f * static_cast<float>(k)}, {0.0105f, 0.0016f, 0.0045f}, 0.0006f);
    p.Extrude(steel,
              {{0.028f, 0.006f}, {0.033f, 0.006f}, {0.035f, -0.006f}, {0.032f, -0.017f}, {0.028f, -0.019f},
               {0.03f, -0.008f}},
              0.0032f, 0.0006f);
    p.Box(dark, {0.0f, -0.006f, 0.0322f}, {0.0012f, 0.006f, 0.0012f}, 0.0f);
    p.Box(steel, {0.0128f, 0.024f, 0.048f}, {0.0012f, 0.0026f, 0.008f}, 0.0004f);
    p.Box(steel, {0.0124f, 0.019f, 0.074f}, {0.001f, 0.002f, 0.004f}, 0.0003f);
    p.Cylinder(steel, {0.0f, 0.036f, 0.15f}, 0.0028f, 0.017f, 10);
    gun.body = p.FinishInto(meshes, upload, "survival_handgun_frame");
  }
  {
    ModelPiece p;
    const int nitride = p.Subset(m.nitride), steel = p.Subset(m.steel), dark = p.Subset(m.dark),
              bore = p.Subset(m.bore), dot = p.Subset(m.green_glow, true);
    p.Extrude(nitride,
              {{-0.022f, 0.03f}, {0.166f, 0.03f}, {0.17f, 0.034f}, {0.17f, 0.056f}, {0.164f, 0.064f},
               {-0.016f, 0.064f}, {-0.022f, 0.058f}},
              0.0126f, 0.0022f);
    // Eight grooves a side at the rear, z -0.017 to 0.0012, and five at the front, 0.128 to
    // 0.1384. Their outer faces are at x 0.013 and the slide's side is at 0.0126, so they show as
    // thin raised strips.
    for (int k = 0; k < 8; ++k) {
      const float step = 0.0026f * static_cast<float>(k);
      for (const float s : {1.0f, -1.0f}) {
        p.Box(dark, {0.0124f * s, 0.047f, -0.017f + step}, {0.0006f, 0.0115f, 0.0006f}, 0.0f);
        if (k <= 4) p.Box(dark, {0.0124f * s, 0.047f, 0.128f + step}, {0.0006f, 0.0105f, 0.0006f}, 0.0f);
      }
    }
    p.Box(dark, {-0.0055f, 0.0635f, 0.052f}, {0.0072f, 0.0012f, 0.022f}, 0.0f);
    p.Box(steel, {-0.0042f, 0.0625f, 0.052f}, {0.0058f, 0.0012f, 0.0205f}, 0.0005f);
    p.Cylinder(steel, {0.0f, 0.045f, 0.1665f}, 0.0068f, 0.0045f, 16);
    // The steel ring ends at z 0.171 and the disc sits at 0.1712, just ahead, so that the two do
    // not share a plane.
    p.Disc(bore, {0.0f, 0.045f, 0.1712f}, 0.0045f, 16);
    for (const float s : {1.0f, -1.0f}) {
      p.Box(nitride, {0.0068f * s, 0.0675f, -0.007f}, {0.0042f, 0.0036f, 0.0052f}, 0.0006f);
      p.Box(dot, {0.0068f * s, 0.0682f, -0.0018f}, {0.0011f, 0.0011f, 0.0003f}, 0.0f);
    }
    p.Box(nitride, {0.0f, 0.0672f, 0.154f}, {0.0017f, 0.0035f, 0.0045f}, 0.0005f);
    // Centred on the rear face of the front sight blade (0.154 - 0.0045 = 0.1495), so half of its
    // depth stands out towards the shooter. sight_front repeats this point.
    p.Box(dot, {0.0f, 0.0684f, 0.1495f}, {0.0011f, 0.0011f, 0.0003f}, 0.0f);
    gun.moving = p.FinishInto(meshes, upload, "survival_handgun_slide");
  }
  {
    // The magazine is drawn in gun space, inside the grip: its half width of 0.0105 fits the
    // grip's 0.0128, and only the base plate, down to y -0.1102, reaches below the grip's end at
    // -0.103.
    ModelPiece p;
    const int polymer = p.Subset(m.polymer), steel = p.Subset(m.steel), brass = p.Subset(m.brass);
    p.Extrude(steel, {{-0.04f, -0.098f}, {-0.012f, -0.098f}, {-0.002f, 0.018f}, {-0.028f, 0.018f}}, 0.0105f, 0.001f);
    p.Box(polymer, {0.0f, -0.106f, -0.029f}, {0.0136f, 0.0042f, 0.0205f}, 0.0018f);
    p.Cylinder(brass, {0.0f, 0.021f, -0.026f}, 0.0046f, 0.018f, 10);
    gun.magazine = p.FinishInto(meshes, upload, "survival_handgun_magazine");
  }
  // These points are typed in by hand to match the shapes above, so moving a shape means moving
  // its point too. The muzzle is 0.0008 ahead of the bore disc. Rig fields not assigned here, such
  // as support, keep the value they already had.
  gun.muzzle = {0.0f, 0.045f, 0.172f};
  gun.ejection = {-0.012f, 0.062f, 0.05f};
  gun.sight_rear = {0.0f, 0.0683f, -0.002f};
  gun.sight_front = {0.0f, 0.0684f, 0.1495f};
  gun.wrist = {-0.025f, -0.03f, -0.074f};
  gun.rake = 0.26f;
}

// ---------------------------------------------------------------- shotgun

void BuildShotgun(const MeshUpload& upload, const SurvivalMaterials& m, GunRig& gun, GunMeshes& meshes) {
  {
    ModelPiece p;
    const int nitride = p.Subset(m.nitride), polymer = p.Subset(m.polymer), grip = p.Subset(m.grip),
              steel = p.Subset(m.steel), dark = p.Subset(m.dark), bore = p.Subset(m.bore),
              bead = p.Subset(m.amber_glow, true), rubber = p.Subset(m.rubber);
    p.Extrude(nitride,
              {{-0.075f, 0.03f}, {0.13f, 0.026f}, {0.132f, 0.074f}, {0.12f, 0.082f}, {-0.06f, 0.082f},
               {-0.078f, 0.07f}},
              0.0175f, 0.003f);
    // The rail's underside, 0.0855 - 0.0035, meets the receiver's top at y 0.082. The dark slots
    // that follow rise 0.0009 above the rail's top of 0.089 and stay within its length, the last
    // one ending at z 0.1105 of 0.115.
    p.Box(nitride, {0.0f, 0.0855f, 0.03f}, {0.0105f, 0.0035f, 0.085f}, 0.001f);
    for (int k = 0; k <= 8; ++k)
      p.Box(dark, {0.0f, 0.0893f, -0.045f + 0.019f * static_cast<float>(k)}, {0.0107f, 0.0006f, 0.0035f}, 0.0f);
    p.Box(dark, {0.0f, 0.0262f, 0.07f}, {0.0115f, 0.0012f, 0.045f}, 0.0f);
    p.Box(dark, {-0.0176f, 0.064f, 0.05f}, {0.0006f, 0.0095f, 0.032f}, 0.0f);
    // The barrel runs from z 0.128 to 0.628. The bore disc at 0.6285 and gun.muzzle at 0.63 depend
    // on that end and have to move with it.
    p.Cylinder(steel, {0.0f, 0.058f, 0.128f}, 0.0118f, 0.5f, 18);
    p.Disc(bore, {0.0f, 0.058f, 0.6285f}, 0.0092f, 16);
    p.Cylinder(nitride, {0.0f, 0.03f, 0.128f}, 0.011f, 0.43f, 16);
    p.Cylinder(nitride, {0.0f, 0.03f, 0.556f}, 0.0125f, 0.022f, 16);
    p.Box(nitride, {0.0f, 0.044f, 0.565f}, {0.008f, 0.012f, 0.008f}, 0.002f);
    p.Cylinder(bead, {0.0f, 0.0715f, 0.612f}, 0.0024f, 0.004f, 10);
    for (const float s : {1.0f, -1.0f})
      p.Box(nitride, {0.0075f * s, 0.0975f, 0.098f}, {0.0025f, 0.0085f, 0.004f}, 0.0008f);
    p.Box(nitride, {0.0f, 0.1075f, 0.098f}, {0.01f, 0.0015f, 0.004f}, 0.0005f);
    p.Box(nitride, {0.0f, 0.0905f, 0.098f}, {0.01f, 0.0012f, 0.006f}, 0.0005f);
    p.Extrude(nitride,
              {{0.042f, 0.03f}, {0.046f, 0.008f}, {0.036f, -0.006f}, {-0.012f, -0.006f}, {-0.02f, 0.006f},
               {-0.012f, 0.008f}, {-0.008f, 0.001f}, {0.034f, 0.001f}, {0.039f, 0.01f}, {0.036f, 0.03f}},
              0.009f, 0.001f);
    p.Extrude(steel,
              {{0.012f, 0.03f}, {0.017f, 0.03f}, {0.019f, 0.016f}, {0.015f, 0.006f}, {0.011f, 0.006f},
               {0.014f, 0.016f}},
              0.0035f, 0.0006f);
    p.Extrude(grip,
              {{-0.05f, 0.032f}, {-0.012f, 0.032f}, {-0.016f, 0.0f}, {-0.034f, -0.08f}, {-0.04f, -0.096f},
               {-0.074f, -0.092f}, {-0.072f, -0.07f}, {-0.06f, -0.01f}},
              0.0148f, 0.0035f, 240.0f);
    p.Cylinder(nitride, {0.0f, 0.052f, -0.33f}, 0.0155f, 0.26f, 16);
    p.Extrude(polymer, {{-0.38f, -0.04f}, {-0.24f, 0.02f}, {-0.23f, 0.048f}, {-0.25f, 0.074f}, {-0.38f, 0.078f}},
              0.019f, 0.004f);
    p.Extrude(rubber, {{-0.398f, -0.044f}, {-0.38f, -0.04f}, {-0.38f, 0.078f}, {-0.398f, 0.081f}}, 0.0215f, 0.003f,
              260.0f);
    gun.body = p.FinishInto(meshes, upload, "survival_shotgun_body");
  }
  {
    // A separate mesh, so the pump can slide while the body stays still. It is drawn at its place
    // in gun space, as the handgun's slide is.
    ModelPiece p;
    const int polymer = p.Subset(m.polymer), dark = p.Subset(m.dark);
    p.Extrude(polymer,
              {{0.2f, 0.012f}, {0.38f, 0.012f}, {0.384f, 0.02f}, {0.384f, 0.052f}, {0.376f, 0.056f},
               {0.208f, 0.056f}, {0.2f, 0.05f}},
              0.0215f, 0.005f);
    for (int k = 0; k <= 8; ++k) {
      for (const float s : {1.0f, -1.0f})
        p.Box(dark, {0.0212f * s, 0.032f, 0.222f + 0.0175f * static_cast<float>(k)}, {0.0008f, 0.015f, 0.0028f},
              0.0f);
    }
    gun.moving = p.FinishInto(meshes, upload, "survival_shotgun_pump");
  }
  gun.muzzle = {0.0f, 0.058f, 0.63f};
  gun.ejection = {-0.018f, 0.064f, 0.05f};
  // The rear point lies in the opening of the ghost ring, which spans y 0.0917 to 0.106. The front
  // one is at the top of the bead, 0.0715 + 0.0024, rounded to 0.074.
  gun.sight_rear = {0.0f, 0.099f, 0.098f};
  gun.sight_front = {0.0f, 0.074f, 0.612f};
  gun.wrist = {-0.027f, -0.008f, -0.097f};
  gun.rake = 0.22f;
  gun.support = {0.045f, -0.045f, -0.05f};
  gun.support_turn = {0.0f, -1.0f, 0.35f};
}

// ---------------------------------------------------------------- revolver

void BuildRevolver(const MeshUpload& upload, const SurvivalMaterials& m, GunRig& gun, GunMeshes& meshes) {
  {
    ModelPiece p;
    const int stainless = p.Subset(m.stainless), rubber = p.Subset(m.rubber), steel = p.Subset(m.steel),
              dark = p.Subset(m.dark), bore = p.Subset(m.bore), insert = p.Subset(m.amber_glow, true);
    // This outline and the next three frame the cylinder's window, z -0.013 to 0.0455 and y 0.0255
    // to 0.0655. With its axis at y 0.046, the cylinder's radius of 0.0205 just reaches the lower
    // edge, and its core ends at z 0.0455, so window and cylinder have to be resized together.
    p.Extrude(stainless,
              {{-0.04f, 0.018f}, {-0.013f, 0.018f}, {-0.013f, 0.066f}, {-0.02f, 0.071f}, {-0.031f, 0.0715f},
               {-0.038f, 0.066f}, {-0.041f, 0.056f}},
              0.0128f, 0.0035f);
    p.Extrude(stainless,
              {{-0.022f, 0.0655f}, {0.062f, 0.0655f}, {0.062f, 0.0725f}, {0.056f, 0.0745f}, {-0.016f, 0.0745f},
               {-0.024f, 0.0715f}},
              0.0086f, 0.0026f);
    p.Extrude(stainless, {{0.0455f, 0.02f}, {0.062f, 0.02f}, {0.064f, 0.026f}, {0.064f, 0.068f}, {0.0455f, 0.0665f}},
              0.0104f, 0.0028f);
    p.Extrude(stainless, {{-0.013f, 0.0175f}, {0.046f, 0.0175f}, {0.046f, 0.0255f}, {-0.013f, 0.0255f}}, 0.0098f,
              0.002f);
    p.Cylinder(stainless, {0.0f, 0.05f, 0.062f}, 0.0098f, 0.103f, 22);
    p.Cylinder(steel, {0.0f, 0.05f, 0.163f}, 0.0085f, 0.0035f, 22);
    p.Extrude(stainless,
              {{0.062f, 0.021f}, {0.15f, 0.024f}, {0.162f, 0.03f}, {0.165f, 0.04f}, {0.165f, 0.05f}, {0.062f, 0.05f}},
              0.0074f, 0.0032f);
    p.Box(stainless, {0.0f, 0.0615f, 0.112f}, {0.0032f, 0.0028f, 0.05f}, 0.0012f);
    // The dark boxes are 0.0001 wider than the rib on each side, just enough to show on its flanks
    // as openings.
    for (int k = 0; k <= 5; ++k)
      p.Box(dark, {0.0f, 0.0615f, 0.075f + 0.015f * static_cast<float>(k)}, {0.0033f, 0.0018f, 0.0035f}, 0.0f);
    p.Disc(bore, {0.0f, 0.05f, 0.1667f}, 0.0046f, 16);
    p.Extrude(stainless, {{0.146f, 0.059f}, {0.162f, 0.059f}, {0.162f, 0.0745f}, {0.152f, 0.0745f}}, 0.0018f,
              0.0004f);
    p.Box(insert, {0.0f, 0.0715f, 0.1548f}, {0.0019f, 0.0022f, 0.0036f}, 0.0f);
    for (const float s : {1.0f, -1.0f})
      p.Box(steel, {0.0045f * s, 0.0755f, -0.006f}, {0.0028f, 0.0028f, 0.0065f}, 0.0006f);
    p.Extrude(stainless,
              {{0.032f, 0.018f}, {0.034f, -0.004f}, {0.024f, -0.018f}, {-0.006f, -0.018f}, {-0.012f, -0.008f},
               {-0.006f, -0.004f}, {-0.002f, -0.011f}, {0.022f, -0.011f}, {0.027f, -0.002f}, {0.026f, 0.018f}},
              0.0078f, 0.001f);
    p.Extrude(steel,
              {{0.006f, 0.018f}, {0.012f, 0.018f}, {0.014f, 0.004f}, {0.01f, -0.008f}, {0.006f, -0.009f},
               {0.008f, 0.004f}},
              0.0034f, 0.0006f);
    p.Box(steel, {0.0134f, 0.046f, -0.024f}, {0.0012f, 0.0035f, 0.006f}, 0.0005f);
    p.Extrude(rubber,
              {{-0.036f, 0.02f}, {-0.058f, -0.018f}, {-0.066f, -0.078f}, {-0.054f, -0.1f}, {-0.022f, -0.096f},
               {-0.016f, -0.078f}, {-0.01f, -0.066f}, {-0.016f, -0.054f}, {-0.01f, -0.04f}, {-0.016f, -0.028f},
               {-0.006f, 0.0f}, {-0.004f, 0.018f}},
              0.0168f, 0.0045f, 240.0f);
    gun.body = p.FinishInto(meshes, upload, "survival_revolver_frame");
  }
  {
    // Unlike the slide and the pump, the cylinder is modelled around its own axis at x = y = 0, so
    // that it can spin about the origin; gun.cylinder_axis says where that axis lies in the gun.
    ModelPiece p;
    const int stainless = p.Subset(m.stainless), dark = p.Subset(m.dark), copper = p.Subset(m.copper);
    p.Cylinder(stainless, {0.0f, 0.0f, -0.0085f}, 0.0205f, 0.052f, 30);
    p.Cylinder(stainless, {0.0f, 0.0f, -0.0105f}, 0.0185f, 0.056f, 30);
    for (int k = 0; k < 6; ++k) {
      // Flutes take the half steps and chambers the whole ones: for k = 0 the flute is at 30
      // degrees and the chamber at 0, for k = 1 they are at 90 and 60.
      const float a = (static_cast<float>(k) + 0.5f) * 2.0f * kPi / 6.0f;
      const float b = static_cast<float>(k) * 2.0f * kPi / 6.0f;
      // Goes straight to the builder to pass a rotation. Turning by the flute's own angle points
      // the box's thin side outwards, so it spans radius 0.0184 to 0.0208 and breaks the 0.0205
      // surface by only 0.0003.
      p.builder.AddBox(dark, TranslationRotation({0.0196f * std::cos(a), 0.0196f * std::sin(a), 0.0215f}, a, {0, 0, 1}),
                       {0.0012f, 0.0034f, 0.0175f}, 0.0f, 20.0f);
      p.Disc(dark, {0.0122f * std::cos(b), 0.0122f * std::sin(b), 0.0459f}, 0.0046f, 12);
      p.Disc(copper, {0.0122f * std::cos(b), 0.0122f * std::sin(b), 0.0445f}, 0.0038f, 12);
    }
    gun.moving = p.FinishInto(meshes, upload, "survival_revolver_cylinder");
  }
  {
    // The hammer too is modelled around its own origin, the point it turns about, and
    // gun.hammer_pivot places that point in the frame.
    ModelPiece p;
    const int steel = p.Subset(m.steel), dark = p.Subset(m.dark);
    p.Extrude(steel,
              {{-0.004f, -0.008f}, {0.006f, 0.0f}, {0.002f, 0.02f}, {-0.008f, 0.028f}, {-0.016f, 0.026f},
               {-0.012f, 0.014f}},
              0.0038f, 0.0008f);
    // Each groove is 0.0012 lower and 0.0018 further back than the one before, following the spur.
    // They show at the sides only, being 0.0001 wider than the hammer on each.
    for (int k = 0; k < 4; ++k) {
      const float f = static_cast<float>(k);
      p.Box(dark, {0.0f, 0.0255f - 0.0012f * f, -0.0085f - 0.0018f * f}, {0.0039f, 0.0004f, 0.0006f}, 0.0f);
    }
    gun.hammer = p.FinishInto(meshes, upload, "survival_revolver_hammer");
  }
  gun.muzzle = {0.0f, 0.05f, 0.167f};
  gun.cylinder_axis = {0.0f, 0.046f, 0.0f};
  gun.hammer_pivot = {0.0f, 0.052f, -0.03f};
  // The height is the top of the two rear posts, 0.0755 + 0.0028, and the front point is the
  // middle of the blade's flat top, z 0.152 to 0.162.
  gun.sight_rear = {0.0f, 0.0783f, -0.006f};
  gun.sight_front = {0.0f, 0.0745f, 0.157f};
  gun.wrist = {-0.025f, -0.025f, -0.09f};
  gun.rake = 0.25f;
  gun.support = {0.031f, -0.045f, -0.075f};
}

}  // namespace hv::game
