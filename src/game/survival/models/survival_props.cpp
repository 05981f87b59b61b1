/*
 * Builds the survival props, pickups and effect meshes from simple shapes and stores them in
 * ArmoryModels. Each builder function opens a ModelPiece, asks it for a subset per material, adds
 * boxes, cylinders and other shapes to those subsets, and finishes by uploading into a field that
 * owns the mesh. BuildProps runs them once per armory, after the guns, the material set and the
 * pickup files are ready. Pickup pointers that the files did not fill are then pointed at the
 * built meshes, so those owned meshes have to live as long as the pointers.
 */
#include "game/survival/models/survival_props.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "game/survival/models/model_piece.h"
#include "game/survival/models/street_backdrop.h"
#include "game/survival/models/survival_files.h"
#include "game/survival/models/survival_materials.h"
#include "render/models/model_cache.h"

namespace hv::game::survival_props {
namespace {

using V3 = glm::vec3;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr V3 kX{1.0f, 0.0f, 0.0f};
constexpr V3 kY{0.0f, 1.0f, 0.0f};
constexpr V3 kZ{0.0f, 0.0f, 1.0f};

// The props' place for a quad over the whole texture.
constexpr glm::vec2 kUv0{0.0f, 0.0f};
constexpr glm::vec2 kUv1{1.0f, 1.0f};

// For cylinders that need a turned axis; the piece's own Cylinder takes just a position. In both,
// the shape starts at its origin and runs along local +Z for the given length, so the position is
// one end and not the middle.
void Cylinder(ModelPiece& p, int subset, const glm::mat4& transform, float radius, float length, int segments,
              float textureScale = 20.0f) {
  p.builder.AddCylinder(subset, transform, radius, length, segments, textureScale);
}

// The six round positions of the revolver's speed loader and cylinder.
V3 RoundAt(int l, float z) {
  // Sixty degrees per step: l = 0 lies at (0.0122, 0), l = 1 at about (0.0061, 0.0106) and l = 3
  // at (-0.0122, 0). The loader and the cylinder rounds share this so that their rounds line up.
  const float a = 2.0f * kPi * static_cast<float>(l) / 6.0f;
  return {0.0122f * std::cos(a), 0.0122f * std::sin(a), z};
}

void AmmoCan(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  ModelPiece p;
  const int olive = p.Subset(m.olive), dark = p.Subset(m.dark), steel = p.Subset(m.steel), brass = p.Subset(m.brass);
  // Box takes a centre and half sizes. Here 0.075 and 0.075 in y give 0 to 0.15, so the can stands
  // on y = 0.
  p.Box(olive, {0, 0.075f, 0}, {0.135f, 0.075f, 0.065f}, 0.008f);
  p.Box(olive, {0, 0.153f, 0}, {0.139f, 0.006f, 0.069f}, 0.003f);
  // A dark seam under the lid. It is 0.0015 wider than the body and covers y 0.1448 to 0.1472,
  // while the lid begins at 0.147, so a thin line stays visible between them.
  p.Box(dark, {0, 0.146f, 0}, {0.1365f, 0.0012f, 0.0665f}, 0.0f);
  for (const float x : {0.055f, -0.055f}) p.Box(steel, {x, 0.17f, 0}, {0.004f, 0.012f, 0.004f}, 0.001f);
  p.Box(steel, {0, 0.183f, 0}, {0.059f, 0.004f, 0.006f}, 0.0015f);
  p.Box(steel, {0.139f, 0.13f, 0}, {0.004f, 0.022f, 0.016f}, 0.0012f);
  // The quarter turn about Y points local +Z at -X, so the first round runs from x = -0.035 to
  // -0.065. With radius 0.0048 at y = 0.163 the rounds dip slightly into the lid, whose top is at
  // 0.159, and leave no gap.
  for (const float x : {-0.035f, -0.013f, 0.009f})
    Cylinder(p, brass, TranslationRotation({x, 0.163f, -0.035f}, -kPi / 2.0f, kY), 0.0048f, 0.03f, 10);
  p.FinishInto(out.ammo_can_mesh, upload, "survival_ammo_can");
}

void Medkit(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  ModelPiece p;
  // In these builders, true is passed for the subsets whose material is self-lit (shadingKind 1),
  // and left out for the others. Keep the two in step when a material changes.
  const int body = p.Subset(m.case_body), dark = p.Subset(m.dark), cross = p.Subset(m.red_glow, true);
  p.Box(body, {0, 0.045f, 0}, {0.125f, 0.045f, 0.08f}, 0.01f);
  p.Box(dark, {0, 0.045f, 0}, {0.1265f, 0.0015f, 0.0815f}, 0.0f);
  p.Box(dark, {0, 0.096f, 0}, {0.045f, 0.006f, 0.008f}, 0.002f);
  // Two crossed bars form the cross. They reach y = 0.0913, just above the body's top at 0.09, so
  // they do not share its plane.
  p.Box(cross, {0, 0.0905f, -0.028f}, {0.03f, 0.0008f, 0.009f}, 0.0f);
  p.Box(cross, {0, 0.0905f, -0.028f}, {0.009f, 0.0008f, 0.03f}, 0.0f);
  p.FinishInto(out.medkit_mesh, upload, "survival_medkit");
}

void Backdrop(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  ModelPiece p;
  const int facade = p.Subset(m.facade), ground = p.Subset(m.backdrop_ground);
  // The street builder gets the armory's backdrop_boxes by pointer as well as the mesh builder, so
  // this call can change more than the mesh.
  BuildStreetBackdrop(p.builder, facade, ground, &out.backdrop_boxes);
  p.FinishInto(out.backdrop_mesh, upload, "survival_backdrop");
}

void MuzzleFlash(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  ModelPiece p;
  const int front = p.Subset(m.flash_front, true), side = p.Subset(m.flash_side, true);
  // The same card is added with normal +Z and with normal -Z, so it has a side for each viewing
  // direction.
  for (const float n : {1.0f, -1.0f}) {
    p.builder.AddQuad(front, {-0.075f, -0.075f, 0.002f}, {0.075f, -0.075f, 0.002f}, {0.075f, 0.075f, 0.002f},
                      {-0.075f, 0.075f, 0.002f}, {0.0f, 0.0f, n}, kUv0, kUv1);
  }
  const V3 length{0.0f, 0.0f, 0.17f};
  // Two cards cross along the barrel axis, one in the XZ plane and one in the YZ plane, each 0.09
  // wide and reaching from z = 0 to 0.17. In the texture, u follows the length and v the width,
  // which is why the corners are given one by one.
  for (const V3 axis : {kX, kY}) {
    const V3 normal = axis == kX ? kY : kX;
    const V3 a = 0.045f * axis;
    for (const float s : {1.0f, -1.0f}) {
      p.builder.AddTriangle(side, -a, -a + length, a + length, s * normal, kZ, {0, 0}, {1, 0}, {1, 1});
      p.builder.AddTriangle(side, -a, a + length, a, s * normal, kZ, {0, 0}, {1, 1}, {0, 1});
    }
  }
  p.FinishInto(out.muzzle_flash_mesh, upload, "survival_muzzle_flash");
}

void Tracer(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  ModelPiece p;
  const int light = p.Subset(m.tracer_light, true);
  // Covers z 0 to 1 from the origin, so a scale along Z is directly the length of the streak and
  // the start stays in place.
  p.Box(light, {0, 0, 0.5f}, {0.0018f, 0.0018f, 0.5f}, 0.0f);
  p.FinishInto(out.tracer_mesh, upload, "survival_tracer");
}

void Casing(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  ModelPiece p;
  const int brass = p.Subset(m.brass), dark = p.Subset(m.dark);
  // Starts at minus half its length, which puts the origin in the middle of the case.
  p.Cylinder(brass, {0, 0, -0.0095f}, 0.0047f, 0.019f, 10);
  // The half turn about Y makes the disc face -Z, out of the case's base; it lies 0.0001 behind
  // that base so the two surfaces do not coincide.
  p.builder.AddDisc(dark, TranslationRotation({0, 0, -0.0096f}, kPi, kY), 0.002f, 8);
  p.FinishInto(out.casing_mesh, upload, "survival_casing");
}

void Shell(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  ModelPiece p;
  const int hull = p.Subset(m.hull), brass = p.Subset(m.brass);
  p.Cylinder(hull, {0, 0, -0.025f}, 0.0105f, 0.055f, 14);
  // The brass is 0.0003 thicker than the hull and covers z -0.035 to -0.023. The hull starts at
  // -0.025, so the two overlap and no gap shows.
  p.Cylinder(brass, {0, 0, -0.035f}, 0.0108f, 0.012f, 14);
  p.FinishInto(out.shell_mesh, upload, "survival_shell");
}

// The pipe's parts: the grip end's tube and wrap, and the head's coupling
// and tee; the broken halves take their share.
void PipeGrip(ModelPiece& p, int rust, int tape, float tubeLength) {
  // The tube starts at z = -0.08, so tubeLength 0.7 ends at 0.62 and 0.38 ends at 0.30. The tape
  // always covers -0.07 to 0.12 and needs a tube longer than 0.2.
  p.Cylinder(rust, {0, 0, -0.08f}, 0.0165f, tubeLength, 14, 6.0f);
  p.Cylinder(tape, {0, 0, -0.07f}, 0.0185f, 0.19f, 14, 6.0f);
}
void PipeHead(ModelPiece& p, int rust) {
  p.Cylinder(rust, {0, 0, 0.565f}, 0.0215f, 0.035f, 14, 2.0f);
  // The turn about X points the cylinder at +Y. Starting at y = -0.05 with length 0.1, the tee is
  // centred across the pipe.
  Cylinder(p, rust, TranslationRotation({0, -0.05f, 0.615f}, -kPi / 2.0f, kX), 0.02f, 0.1f, 14, 2.0f);
}

void Pipes(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  {
    ModelPiece p;
    const int rust = p.Subset(m.rust), tape = p.Subset(m.tape);
    PipeGrip(p, rust, tape, 0.7f);
    PipeHead(p, rust);
    p.FinishInto(out.pipe_mesh, upload, "survival_pipe");
  }
  {
    ModelPiece p;
    const int rust = p.Subset(m.rust), tape = p.Subset(m.tape);
    PipeGrip(p, rust, tape, 0.38f);
    p.FinishInto(out.pipe_a_mesh, upload, "survival_pipe_a");
  }
  {
    ModelPiece p;
    const int rust = p.Subset(m.rust);
    // Takes over where the grip half ends: z = 0.3 plus 0.32 gives 0.62, the end of the whole
    // pipe. Both halves keep the whole pipe's coordinates, so drawn with one transform they fit
    // together; change the 0.38 above and this start together.
    p.Cylinder(rust, {0, 0, 0.3f}, 0.0165f, 0.32f, 14, 6.0f);
    PipeHead(p, rust);
    p.FinishInto(out.pipe_b_mesh, upload, "survival_pipe_b");
  }
}

void FuseBox(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  {
    ModelPiece p;
    const int paint = p.Subset(m.box_paint), dark = p.Subset(m.dark), steel = p.Subset(m.steel),
              label = p.Subset(m.label);
    p.Box(paint, {0, 0, 0.075f}, {0.19f, 0.25f, 0.075f}, 0.008f);
    p.Box(paint, {0, 0, 0.153f}, {0.175f, 0.235f, 0.004f}, 0.002f);
    // A dark rim around the door: 0.181 by 0.241 against the door's 0.175 by 0.235 leaves 0.006
    // showing on each side. Its front at z = 0.151 is just ahead of the body's at 0.15.
    p.Box(dark, {0, 0, 0.1495f}, {0.181f, 0.241f, 0.0015f}, 0.0f);
    p.Box(steel, {0.13f, -0.02f, 0.162f}, {0.01f, 0.035f, 0.006f}, 0.002f);
    p.Box(label, {-0.05f, 0.13f, 0.1575f}, {0.07f, 0.035f, 0.0008f}, 0.0f);
    for (const float y : {0.17f, -0.17f}) {
      // The shift stands to the right of the turn, so it acts along the hinge's own axis: half of
      // the 0.05 length back, which centres the hinge on y. On the left it would move the hinge
      // along z instead.
      const glm::mat4 hinge = TranslationRotation({-0.178f, y, 0.15f}, -kPi / 2.0f, kX) * Translation(0, 0, -0.025f);
      Cylinder(p, steel, hinge, 0.006f, 0.05f, 8);
    }
    Cylinder(p, steel, TranslationRotation({0, 0.25f, 0.05f}, -kPi / 2.0f, kX), 0.016f, 1.4f, 12, 4.0f);
    p.Box(paint, {0.205f, 0, 0.09f}, {0.015f, 0.06f, 0.03f}, 0.003f);
    p.FinishInto(out.fuse_box_mesh, upload, "survival_fuse_box");
  }
  {
    ModelPiece p;
    const int dark = p.Subset(m.dark), hull = p.Subset(m.hull);
    // The lever hangs from its origin, from y = 0 down to -0.16, so turning the mesh swings it
    // about its upper end. The grip starts at the lower end and points at +X.
    p.Box(dark, {0.012f, -0.08f, 0}, {0.007f, 0.08f, 0.009f}, 0.002f);
    Cylinder(p, hull, TranslationRotation({0, -0.16f, 0}, kPi / 2.0f, kY), 0.012f, 0.05f, 10);
    p.FinishInto(out.fuse_lever_mesh, upload, "survival_fuse_lever");
  }
  // Two meshes of the same shape that differ in material. The lamp is placed in the fuse box's
  // coordinates, at z 0.155 to 0.163 where the door's front is at 0.157, so it takes the box's
  // transform.
  for (const bool on : {false, true}) {
    ModelPiece p;
    const int lamp = p.Subset(on ? m.green_lamp : m.red_glow, true);
    p.Box(lamp, {0.12f, 0.19f, 0.159f}, {0.011f, 0.011f, 0.004f}, 0.002f);
    p.FinishInto(on ? out.fuse_lamp_on_mesh : out.fuse_lamp_out_mesh, upload,
                 on ? "survival_fuse_lamp_on" : "survival_fuse_lamp_out");
  }
}

void Radio(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  ModelPiece p;
  const int olive = p.Subset(m.olive), dark = p.Subset(m.dark), steel = p.Subset(m.steel),
            rubber = p.Subset(m.rubber), dial = p.Subset(m.amber_glow, true);
  p.Box(olive, {0, 0.11f, 0}, {0.16f, 0.11f, 0.065f}, 0.01f);
  p.Box(dark, {0, 0.12f, 0.066f}, {0.14f, 0.08f, 0.003f}, 0.0f);
  for (const float x : {-0.095f, -0.04f}) p.Cylinder(steel, {x, 0.15f, 0.066f}, 0.017f, 0.016f, 14);
  p.Box(rubber, {0.07f, 0.11f, 0.0695f}, {0.05f, 0.05f, 0.0015f}, 0.0f);
  p.Box(dial, {-0.11f, 0.08f, 0.0695f}, {0.008f, 0.008f, 0.002f}, 0.0f);
  for (const float x : {-0.09f, 0.09f}) p.Box(steel, {x, 0.228f, 0}, {0.005f, 0.01f, 0.006f}, 0.0f);
  p.Box(steel, {0, 0.24f, 0}, {0.095f, 0.005f, 0.007f}, 0.002f);
  p.Box(rubber, {-0.19f, 0.05f, 0}, {0.025f, 0.04f, 0.085f}, 0.01f);
  // The angle is a quarter turn plus 0.18 radians, so the aerial rises along +Y and leans towards
  // -Z. Its 0.85 length ends near y = 1.06, z = -0.19.
  Cylinder(p, steel, TranslationRotation({0.12f, 0.22f, -0.04f}, -1.750796f, kX), 0.003f, 0.85f, 6, 2.0f);
  p.FinishInto(out.radio_mesh, upload, "survival_radio");
}

void PhotoPiece(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  ModelPiece p;
  const int body = p.Subset(m.case_body), photo = p.Subset(m.photo);
  // The underside is at y = 0.0001 rather than 0, which keeps it off the plane of a surface it
  // lies on.
  p.Box(body, {0, 0.0012f, 0}, {0.062f, 0.0011f, 0.078f}, 0.0f);
  // Shifted by 0.004 in z, the picture leaves a border of 0.018 at the -Z edge and 0.010 at the
  // other three.
  p.Box(photo, {0, 0.0025f, 0.004f}, {0.052f, 0.0003f, 0.064f}, 0.0f);
  p.FinishInto(out.photo_piece_mesh, upload, "survival_photo_piece");
}

// Builds the whole or the broken lantern into the given field. The frame is the same for both; the
// glass differs in material and height, and the flame's box is added to the whole one only.
void Lantern(std::unique_ptr<GpuMesh>& field, const SurvivalMaterials& m, const MeshUpload& upload, bool broken) {
  ModelPiece p;
  const int iron = p.Subset(m.iron);
  // The broken glass is a lit material, so it goes without the true that the glowing red_lamp
  // gets.
  const int glass = broken ? p.Subset(m.dead_glass) : p.Subset(m.red_lamp, true);
  const int flame = p.Subset(m.lantern_flame, true);
  p.Box(iron, {0, 0.015f, 0}, {0.09f, 0.015f, 0.09f}, 0.004f);
  for (const float x : {0.075f, -0.075f}) {
    for (const float z : {0.075f, -0.075f}) p.Box(iron, {x, 0.17f, z}, {0.008f, 0.14f, 0.008f}, 0.002f);
  }
  p.Box(iron, {0, 0.322f, 0}, {0.095f, 0.012f, 0.095f}, 0.004f);
  p.Box(iron, {0, 0.352f, 0}, {0.055f, 0.018f, 0.055f}, 0.006f);
  Cylinder(p, iron, TranslationRotation({-0.035f, 0.395f, 0}, kPi / 2.0f, kY), 0.005f, 0.07f, 8);
  for (const float x : {0.035f, -0.035f}) p.Box(iron, {x, 0.382f, 0}, {0.004f, 0.013f, 0.004f}, 0.0f);
  // Whole panes cover y 0.04 to 0.30, nearly from base to lid. Broken ones cover 0.03 to 0.10, a
  // stub that stands on the base, whose top is at 0.03.
  const float centre = broken ? 0.065f : 0.17f;
  const float half = broken ? 0.035f : 0.13f;
  for (const float s : {1.0f, -1.0f}) {
    // The half width 0.067 is the inner edge of the corner posts (0.075 minus 0.008), so the panes
    // fill the space between them exactly.
    p.Box(glass, {0, centre, 0.0745f * s}, {0.067f, half, 0.002f}, 0.0f);
    p.Box(glass, {0.0745f * s, centre, 0}, {0.002f, half, 0.067f}, 0.0f);
  }
  if (!broken) p.Box(flame, {0, 0.1f, 0}, {0.01f, 0.03f, 0.01f}, 0.004f);
  p.FinishInto(field, upload, broken ? "survival_lantern_broken" : "survival_lantern");
}

void Door(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  {
    ModelPiece p;
    const int wood = p.Subset(m.wood);
    // The posts' inner edges are at x = -0.4 and 0.4 and the lintel's underside is at y = 2.0. The
    // leaf and the dark quad below are sized for this opening.
    for (const float x : {0.45f, -0.45f}) p.Box(wood, {x, 1.05f, 0}, {0.05f, 1.05f, 0.07f}, 0.006f, 1.0f);
    p.Box(wood, {0, 2.05f, 0}, {0.5f, 0.05f, 0.07f}, 0.006f, 1.0f);
    p.Box(wood, {0, 0.012f, 0}, {0.4f, 0.012f, 0.07f}, 0.003f, 1.0f);
    p.FinishInto(out.door_frame_mesh, upload, "survival_door_frame");
  }
  {
    ModelPiece p;
    const int wood = p.Subset(m.wood), panel = p.Subset(m.wood_panel), brass = p.Subset(m.brass);
    // The leaf runs from x = 0.005 to 0.795, with its origin at one edge and not in the middle, so
    // a turn about Y swings it like a door. Placed at x = -0.4 it fills the frame with 0.005 to
    // spare at each side.
    p.Box(wood, {0.4f, 0.995f, 0}, {0.395f, 0.99f, 0.022f}, 0.004f);
    for (const float s : {1.0f, -1.0f}) {
      p.Box(panel, {0.4f, 1.41f, 0.024f * s}, {0.27f, 0.39f, 0.004f}, 0.004f);
      p.Box(panel, {0.4f, 0.49f, 0.024f * s}, {0.27f, 0.35f, 0.004f}, 0.004f);
      // The handle on the back is turned half round so that it points at -Z. On both sides the
      // neck ends 0.062 from the middle, where the knob begins.
      const float turn = s > 0.0f ? 0.0f : kPi;
      Cylinder(p, brass, TranslationRotation({0.73f, 0.97f, 0.022f * s}, turn, kY), 0.006f, 0.04f, 10);
      Cylinder(p, brass, TranslationRotation({0.73f, 0.97f, 0.062f * s}, turn, kY), 0.026f, 0.022f, 16);
    }
    p.FinishInto(out.door_leaf_mesh, upload, "survival_door_leaf");
  }
  {
    ModelPiece p;
    const int dim = p.Subset(m.dim_red, true);
    // Fills the opening from the threshold's top to the lintel, facing +Z. At z = -0.03 it lies
    // just behind the closed leaf's back panels, which reach -0.028.
    p.builder.AddQuad(dim, {-0.4f, 0.024f, -0.03f}, {0.4f, 0.024f, -0.03f}, {0.4f, 2.0f, -0.03f},
                      {-0.4f, 2.0f, -0.03f}, kZ, kUv0, kUv1);
    p.FinishInto(out.door_dark_mesh, upload, "survival_door_dark");
  }
}

void Flare(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  {
    ModelPiece p;
    const int flare = p.Subset(m.flare), dark = p.Subset(m.dark);
    p.Cylinder(flare, {0, 0, -0.11f}, 0.0145f, 0.2f, 14);
    p.Cylinder(dark, {0, 0, -0.115f}, 0.015f, 0.012f, 14);
    p.FinishInto(out.flare_mesh, upload, "survival_flare");
  }
  {
    ModelPiece p;
    const int light = p.Subset(m.flare_light, true);
    // A mesh of its own, so the light can be drawn apart from the stick. It begins at z = 0.088,
    // inside the body that ends at 0.09, and is thinner than the body.
    p.Cylinder(light, {0, 0, 0.088f}, 0.0125f, 0.018f, 12);
    p.FinishInto(out.flare_tip_mesh, upload, "survival_flare_tip");
  }
}

void Blood(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  // The index k serves both blood_meshes and the three entries of blood_pool, so blood_meshes must
  // not grow past three without more pool materials.
  for (std::size_t k = 0; k < out.blood_meshes.size(); ++k) {
    ModelPiece p;
    const int pool = p.Subset(m.blood_pool[k]);
    // Reaches from -1 to 1 in x and z, so a scale is the pool's half width. It lies at y = 0.002,
    // clear of the ground plane.
    p.builder.AddQuad(pool, {-1.0f, 0.002f, -1.0f}, {-1.0f, 0.002f, 1.0f}, {1.0f, 0.002f, 1.0f},
                      {1.0f, 0.002f, -1.0f}, kY, kUv0, kUv1);
    p.FinishInto(out.blood_meshes[k], upload, "survival_blood");
  }
}

void Droplet(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  ModelPiece p;
  const int glow = p.Subset(m.blood_glow, true);
  std::vector<glm::vec2> profile;
  // Points are (radius, height). These five form the round end: from (0, 0.0016) at the tip,
  // through about (0.0011, 0.0011) at i = 2, to the widest ring (0.0016, 0).
  for (int i = 0; i <= 4; ++i) {
    const float a = static_cast<float>(i) * kPi / 8.0f;
    profile.emplace_back(0.0016f * std::sin(a), 0.0016f * std::cos(a));
  }
  // The tail narrows to radius 0 at height -0.00416. It starts at j = 1 because j = 0 would repeat
  // the widest ring.
  for (int j = 1; j <= 5; ++j) {
    const float t = static_cast<float>(j) / 5.0f;
    // cos(pi/2) rounds to a tiny negative in float; a power of it is NaN.
    const float c = std::max(std::cos(t * kPi / 2.0f), 0.0f);
    profile.emplace_back(0.0016f * std::pow(c, 1.3f), -0.00416f * t);
  }
  p.builder.AddLathe(glow, glm::mat4(1.0f), profile, 10);
  p.FinishInto(out.droplet_mesh, upload, "survival_droplet");
}

// Maps a random word to 0 up to, but not including, 1. The upper 24 bits fit a float exactly, so
// the largest input gives 16777215/16777216 and does not round up to 1.
float Unit(std::uint32_t x) { return static_cast<float>(x >> 8) * (1.0f / 16777216.0f); }

void Wound(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  ModelPiece p;
  const int fresh = p.Subset(m.fresh_blood), wound = p.Subset(m.wound);
  p.builder.AddDome(fresh, glm::mat4(1.0f), 0.027f, 0.011f);
  // A fixed start value, so the splashes come out the same on each build.
  std::uint32_t s = 15633u;
  for (int k = 0; k < 5; ++k) {
    // Each splash has its own fifth of a turn and moves by up to 0.6 of it: k = 1 lands between 72
    // and 115.2 degrees. Neighbouring centres therefore stay at least 28.8 degrees apart.
    const float a = 2.0f * kPi * (static_cast<float>(k) + 0.6f * Unit(s * 1664525u + 1013904223u)) / 5.0f;
    const float d = 0.02f + 0.012f * Unit(s * 389569705u + 1196435762u);
    // The three multiply-and-add pairs give the first, second and third next value of one
    // generator, all computed from s. The third sets the radius and is also carried on as s.
    // Unsigned arithmetic wraps, which the generator relies on.
    const std::uint32_t n = s * 2940799637u + 3519870697u;
    const float radius = 0.009f + 0.008f * Unit(n);
    // Distance is at least 0.02 and radius at least 0.009, so a splash reaches 0.029 or more and
    // always shows past the central dome's 0.027.
    p.builder.AddDome(fresh, Translation(d * std::cos(a), d * std::sin(a), 0.0f), radius, 0.008f);
    s = n;
  }
  // Higher than the fresh dome around it, 0.0135 against 0.011, so the darker middle comes
  // through.
  p.builder.AddDome(wound, glm::mat4(1.0f), 0.0105f, 0.0135f);
  // A run of blood stretched along Y: 0.0075 times 3.4 gives 0.0255 each way from y = -0.042, or
  // -0.0675 to -0.0165, so its upper end lies under the central dome. The scale stands on the
  // right so that it does not stretch the offset.
  p.builder.AddDome(fresh, Translation(0.003f, -0.042f, 0.0f) * glm::scale(glm::mat4(1.0f), V3(1.0f, 3.4f, 1.0f)),
                    0.0075f, 0.0075f);
  p.FinishInto(out.wound_mesh, upload, "survival_wound");
}

void HoleAndSpark(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  {
    ModelPiece p;
    const int bore = p.Subset(m.bore), dark = p.Subset(m.dark);
    p.builder.AddDisc(dark, glm::mat4(1.0f), 0.022f, 12);
    // Lifted by 0.0004 so that the black centre does not share a plane with the dark disc around
    // it.
    p.Disc(bore, {0, 0, 0.0004f}, 0.009f, 10);
    p.FinishInto(out.bullet_hole_mesh, upload, "survival_hole");
  }
  {
    ModelPiece p;
    const int light = p.Subset(m.spark_light, true);
    p.Box(light, {0, 0, 0}, {0.0025f, 0.0025f, 0.03f}, 0.0f);
    p.FinishInto(out.spark_mesh, upload, "survival_spark");
  }
}

void SpeedLoaders(ArmoryModels& out, const SurvivalMaterials& m, const MeshUpload& upload) {
  // The loader's body without rounds, shared by the full and the empty mesh so that swapping one
  // for the other moves nothing. Its front face is at z = -0.02, where the rounds begin.
  const auto body = [](ModelPiece& p, int polymer) {
    p.Cylinder(polymer, {0, 0, -0.032f}, 0.019f, 0.012f, 20);
    p.Cylinder(polymer, {0, 0, -0.062f}, 0.007f, 0.03f, 12);
  };
  {
    ModelPiece p;
    const int polymer = p.Subset(m.polymer), brass = p.Subset(m.brass), copper = p.Subset(m.copper);
    body(p, polymer);
    for (int l = 0; l < 6; ++l) {
      p.Cylinder(brass, RoundAt(l, -0.02f), 0.0042f, 0.028f, 10);
      // The bullet starts where the brass ends: -0.02 plus 0.028 is 0.008.
      p.Cylinder(copper, RoundAt(l, 0.008f), 0.0036f, 0.007f, 10);
    }
    p.FinishInto(out.speed_loader_mesh, upload, "survival_speed_loader");
  }
  {
    ModelPiece p;
    body(p, p.Subset(m.polymer));
    p.FinishInto(out.speed_loader_empty_mesh, upload, "survival_speed_loader_empty");
  }
  {
    ModelPiece p;
    const int brass = p.Subset(m.brass), dark = p.Subset(m.dark);
    for (int l = 0; l < 6; ++l) {
      p.Cylinder(brass, RoundAt(l, -0.0112f), 0.0046f, 0.02f, 10);
      // A dark disc on the back of each round, facing -Z and 0.0001 behind the brass.
      p.builder.AddDisc(dark, TranslationRotation(RoundAt(l, -0.0113f), kPi, kY), 0.0016f, 8);
    }
    p.FinishInto(out.cylinder_rounds_mesh, upload, "survival_cylinder_rounds");
  }
}

// Keeps a pointer that is already set, so a mesh from the survival files wins. Otherwise it
// borrows the built mesh without owning it; if that mesh was not made, the pointer stays null.
void Fallback(const GpuMesh*& pointer, const std::unique_ptr<GpuMesh>& built) {
  if (pointer == nullptr) pointer = built.get();
}

}  // namespace

bool BuildProps(ArmoryModels& armory, ModelCache& cache) {
  // Checked here as well, so that the default sources are not set up when there is nothing to
  // build.
  if (armory.props_built != 0) return true;
  return BuildProps(armory, cache, DefaultArmorySources(cache));
}

bool BuildProps(ArmoryModels& armory, ModelCache& cache, const ArmorySources& sources) {
  if (armory.props_built != 0) return true;
  // Set before the work begins, so a second call returns at once. The guard matters beyond cost:
  // each run would append another 46 materials and another copy of the reload and hand-press keys.
  armory.props_built = 1;
  // The guns come first because the reload keys read below start from each gun's support fingers
  // and are appended to the guns.
  if (armory.armory_built == 0) BuildArmoryModels(armory, cache, sources);
  SurvivalMaterials m;
  survival_materials::BuildMaterials(m, cache.textures());
  // Asks for the pickups pass alone, and the slot does not limit that pass. It must run before the
  // fallbacks below, which look at the pointers it sets.
  survival_files::ReadSurvivalFiles(sources.folder, cache, armory, false, true, 0);

  const MeshUpload& upload = sources.upload;
  AmmoCan(armory, m, upload);
  Medkit(armory, m, upload);
  Backdrop(armory, m, upload);
  MuzzleFlash(armory, m, upload);
  Tracer(armory, m, upload);
  Casing(armory, m, upload);
  Shell(armory, m, upload);
  Pipes(armory, m, upload);
  // The set m is local, so the indices needed after this call are copied into the armory.
  armory.steel_material = m.steel;
  armory.nitride_material = m.nitride;
  armory.stainless_material = m.stainless;
  armory.red_lamp_material = m.red_lamp;
  FuseBox(armory, m, upload);
  Radio(armory, m, upload);
  PhotoPiece(armory, m, upload);
  // Index 0 is the whole lantern and 1 the broken one.
  Lantern(armory.lantern_mesh[0], m, upload, false);
  Lantern(armory.lantern_mesh[1], m, upload, true);
  Door(armory, m, upload);
  Flare(armory, m, upload);
  Blood(armory, m, upload);
  Droplet(armory, m, upload);
  // The order is mist, flare glow, contact, car contact. It differs from the order of the fields
  // in SurvivalMaterials, where the car's comes first.
  armory.effect_textures = {m.blood_mist_texture, m.flare_glow_texture, m.contact_texture, m.car_contact_texture};
  Wound(armory, m, upload);
  HoleAndSpark(armory, m, upload);
  SpeedLoaders(armory, m, upload);

  // Runs after the builders, since an unbuilt mesh would give null here. The ammo entries without
  // a file mesh all share the one can.
  for (const GpuMesh*& ammo : armory.ammo) Fallback(ammo, armory.ammo_can_mesh);
  Fallback(armory.medkit, armory.medkit_mesh);
  Fallback(armory.pipe, armory.pipe_mesh);
  Fallback(armory.pipe_a, armory.pipe_a_mesh);
  Fallback(armory.pipe_b, armory.pipe_b_mesh);
  Fallback(armory.flare, armory.flare_mesh);
  Fallback(armory.casing, armory.casing_mesh);
  Fallback(armory.shell, armory.shell_mesh);
  LogInfo("survival: models built (guns with their moving parts, pickups, flash, cases, blood)");
  return true;
}

}  // namespace hv::game::survival_props
