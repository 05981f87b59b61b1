// The player's body where the view can see it: mirrors (the body draw hides
// from the camera view unless the view stands outside the eyes), the
// third-person view, the body view and path tracing; and, while the
// flashlight is lit in a visible body, the flashlight prop in the hand with
// its glowing lens.
//
// The body draw points into the game's bone palette (the skin matrices under
// the body's world matrix: the renderer skins in the world, not under the
// draw's matrix), so the palette must not change until the frame holding the
// draw has been recorded (one call per rendered frame, main thread).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "core/math/mat4_product.h"
#include "core/name_hash.h"
#include "formats/model/submesh_mask.h"
#include "game/session/body_dump.h"
#include "game/session/game.h"
#include "game/session/hold_pose.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "render/scene/scene_renderer.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

constexpr std::string_view kPropModel = "/Assets/qorv/environ/object/qorvsb/light/qorvsb_lght005/scenes/qorvsb_lght005.fmdl";
constexpr std::uint32_t kHandyFlags = 63;
constexpr std::uint64_t kPropRetryTicks = 30;
constexpr float kLensStartIntensity = 4.0f;

// Three comma-separated floats; a field that does not parse keeps `out`'s value.
void ReadTriple(const char* text, glm::vec3& out) {
  if (text == nullptr) return;
  float v[3] = {out.x, out.y, out.z};
  const char* p = text;
  // Fields are independent: from (0, 0, 0), "10,,5" gives (10, 0, 5) and "10" alone sets only x.
  // Infinity and NaN count as unparsed.
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    const float value = std::strtof(p, &end);
    if (end != p && std::isfinite(value)) v[i] = value;
    const char* comma = std::strchr(p, ',');
    if (comma == nullptr) break;
    p = comma + 1;
  }
  out = glm::vec3(v[0], v[1], v[2]);
}

bool Set(const char* name) { return std::getenv(name) != nullptr; }

// The beam's frame: right horizontal (+x for a vertical beam), up, forward.
glm::mat4 BeamFrame(const glm::vec3& beam, const glm::vec3& origin) {
  // Needs a beam that is not zero, which AddHandyProp checks before calling. A beam of (0, 0, 1)
  // gives right (1, 0, 0) and up (0, 1, 0).
  const glm::vec3 f = glm::normalize(beam);
  glm::vec3 r = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), f);
  // For a vertical beam the cross product with the world's up vanishes and cannot be normalised.
  r = glm::length(r) > 1e-6f ? glm::normalize(r) : glm::vec3(1.0f, 0.0f, 0.0f);
  const glm::vec3 u = glm::cross(f, r);
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(r, 0.0f);
  m[1] = glm::vec4(u, 0.0f);
  m[2] = glm::vec4(f, 0.0f);
  m[3] = glm::vec4(origin, 1.0f);
  return m;
}

}  // namespace

glm::vec3 ReadHandyModelTurn(const char* text) {
  glm::vec3 turn(0.0f);
  ReadTriple(text, turn);
  // Degrees to radians: 90 becomes about 1.5708. Without text the turn is zero.
  return turn * 0.017453292f;
}

glm::vec3 ReadHandyModelPos(const char* text) {
  glm::vec3 position(-0.105f, 0.02f, -0.045f);
  ReadTriple(text, position);
  return position;
}

// No text means full gain, but text that does not parse means 0, which takes AddHandyProp to the
// branch that puts the lens out.
float ReadHandyLensGain(const char* text) {
  if (text == nullptr) return 1.0f;
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  return end != text && std::isfinite(value) ? value : 0.0f;
}

const MirrorSwitches& MirrorSwitches::Process() {
  // Built on the first call and kept, so later changes to the environment have no effect.
  static const MirrorSwitches switches = [] {
    MirrorSwitches s;
    const char* body = std::getenv("HV_MIRROR_BODY");
    // Only the first character is looked at: "0" and "01" both switch the body off, and an unset
    // variable leaves it on.
    s.bodyOff = body != nullptr && body[0] == '0';
    s.trace = Set("HV_MIRROR_TRACE");
    s.modelHide = Set("HV_HANDY_MODEL_HIDE");
    s.lensHide = Set("HV_HANDY_LENS_HIDE");
    s.bonesLog = Set("HV_HANDY_BONES");
    s.turn = ReadHandyModelTurn(std::getenv("HV_HANDY_MODEL_TURN"));
    s.position = ReadHandyModelPos(std::getenv("HV_HANDY_MODEL_POS"));
    s.lensGain = ReadHandyLensGain(std::getenv("HV_HANDY_LENS_GAIN"));
    return s;
  }();
  return switches;
}

// A flat disc facing +z, built as a fan around vertex 0: 18 vertices, 16 triangles, 48 indices.
MeshData HandyLensMesh() {
  constexpr float kRadius = 0.02f;
  constexpr int kSegments = 16;
  MeshData mesh;
  mesh.name = "handy_lens";
  const auto vertex = [](glm::vec3 position, glm::vec2 uv) {
    Vertex v;
    v.position = position;
    v.normal = glm::vec3(0.0f, 0.0f, 1.0f);
    v.tangent = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    v.uv0 = uv;
    v.color = glm::vec4(1.0f);
    return v;
  };
  mesh.vertices.push_back(vertex(glm::vec3(0.0f), glm::vec2(0.5f)));
  // Runs one step past the segments: vertex 17 repeats the position of vertex 1, so the last
  // triangle (0, 16, 17) closes the disc without wrapping the index.
  for (int i = 0; i <= kSegments; ++i) {
    const float a = static_cast<float>(i) * 2.0f * 3.14159265f / kSegments;
    mesh.vertices.push_back(vertex(glm::vec3(kRadius * std::cos(a), kRadius * std::sin(a), 0.0f),
                                   glm::vec2(0.5f * std::cos(a) + 0.5f, 0.5f * std::sin(a) + 0.5f)));
  }
  for (std::uint32_t j = 1; j <= kSegments; ++j) mesh.indices.insert(mesh.indices.end(), {0u, j, j + 1});
  SubMesh range;
  range.indexCount = static_cast<std::uint32_t>(mesh.indices.size());
  range.pass = 2;  // forward-shaded, self-lit
  range.kind = 1;
  range.castsShadow = 0;
  mesh.submeshes.push_back(range);
  mesh.boundsMin = glm::vec3(-kRadius, -kRadius, 0.0f);
  mesh.boundsMax = glm::vec3(kRadius, kRadius, 0.0f);
  return mesh;
}

// Only the starting look. Once the beam has an intensity, AddHandyProp replaces colour and
// strength with the beam's.
MaterialRecord HandyLensMaterial() {
  MaterialRecord record;
  record.shadingKind = 1;
  record.color = glm::vec4(1.0f, 0.96f, 0.88f, 1.0f);
  record.selfIntensity = kLensStartIntensity;
  return record;
}

// Decides whether any view needs the body, poses it, then appends the body, the night's shirt if
// there is one, and the flashlight prop. The left hand is settled inside Pose through a callback,
// and the prop is placed from the hand bone read back afterwards. Every early return comes before
// the first append, so `out` is then unchanged.
void Game::AddMirrorBody(std::vector<DrawItem>& out) {
  MirrorBody& m = mirrorBody;
  const MirrorSwitches& sw = m.switches;
  // The body is posed afresh every frame: a rebuild asked for is done by this one.
  mirrorBodyRebuild = false;
  // Recorded before the early returns, so it is set even on frames that draw no body.
  if (!third.on && !bodyView) m.firstPersonLatch = true;
  // The third-person view is blending in: the lit flashlight needs its hold as soon as the weight
  // leaves zero, even if third.shown is not set yet.
  const bool blendIn = third.on && !bodyView && third.weight > 0.0f && flashlightOn;
  if (floors->IsCurrentFloor("ending") && !streetMode) return;

  const bool demoHolds = demos->DemoHoldingPlayer() != nullptr;
  const bool peephole = puzzles->PeepholeTheaterRuns();
  const bool capture = mirrorCapture && mirrorViewportBits != 0;
  // Path tracing and mirror capture give way to a demo holding the player and to the peephole
  // scene; the other three reasons do not.
  const bool wanted = showBody || (third.shown && !overrideCameraOn) || blendIn ||
                      ((pathTraced || capture) && !demoHolds && !peephole);
  if (sw.bodyOff || player->spawned == 0 || !wanted) {
    if (sw.trace)
      LogInfo("mirror trace: body skipped spawned {} capture {} bits {:#x} demo_controls {} peephole {}",
              player->spawned != 0, mirrorCapture, mirrorViewportBits, demoHolds, peephole);
    return;
  }

  // Set-up: the player model and the flashlight hold.
  const ModelEntry* model =
      models != nullptr && !demos->PlayerModelFile().empty() ? models->Get(demos->PlayerModelFile()) : nullptr;
  if (model == nullptr || model->mesh == nullptr) {
    // A model that loads without vertices (a skeleton only) has nothing to
    // draw: the body is missing from every view that asks for it.
    if (model != nullptr && !m.noMeshReported) {
      m.noMeshReported = true;
      LogWarn("game: the player's model {} has no mesh; the body is not drawn", demos->PlayerModelFile());
    }
    return;
  }
  // The fitted body's dump, built once under its own cache key while a night runs.
  static const char* const dumpFolder = std::getenv("HV_BODY_DUMP");
  if (dumpFolder != nullptr && *dumpFolder != '\0' && night && night->active) {
    // A copy, so the callback does not read from the cache's entry while GetEdited works on that
    // cache.
    const std::vector<FmdlMaterial> materials = model->materials;
    const std::filesystem::path folder = dumpFolder;
    const SurvivalNight* fitter = night.get();
    models->GetEdited(demos->PlayerModelFile(), "body dump", [&materials, &folder, fitter](MeshData& mesh) {
      FitBodyMesh(mesh, materials,
                  [fitter](Vertex& vertex, const FmdlMaterial& material) { fitter->FitBodyVertex(vertex, material); });
      WriteBodyDump(mesh, materials, folder);
    });
  }
  // Becomes true again only if the hand is posed below and its bone is found.
  m.handLightValid = false;
  glm::mat4 handProp(1.0f), propFrame(1.0f);
  bool handPosed = false;
  const LeftHandSource source = LeftHandSourceNow();
  // A body drawn only for mirrors or path tracing keeps the animation's left hand.
  const bool hold = source == LeftHandSource::kHold && (third.shown || bodyView || blendIn);

  // Posing.
  anim::PlayerAnimator& animator = third.drawPose ? player->bodyAnimator : player->walkAnimator;
  glm::mat4 body;
  PlayerBodyMatrix(*player, body);
  const glm::mat4 poseWorld = third.drawPose ? body : player->BodyTransform();
  // A running night hands the drawn body its hold, hands, fingers and the
  // long gun's outline; the left hand goes to the night's target.
  if (night && night->active) {
    Camera view;
    ViewCamera(view, true);
    night->HandOverBody(animator, third.on || freeCamera, body, view);
    SurvivalNight::LongGunOutline outline;
    night->LongGunGripFrame(outline, body, view);
    animator.survivalHold.longGun = outline.points;
    animator.survivalHold.longGunSet = outline.set;
    // Cleared each frame so that an old target cannot linger; the night's provider below sets it
    // again when it has one.
    animator.survivalHold.leftTargetOn = false;
  }
  // Pose hands this the animated hand, and the callback returns whether it wrote a target. The
  // hold's callback also passes the beam frame and handPosed out through captured references, so
  // both are read only after Pose. With no source it stays empty.
  anim::LightProvider provider;
  if (source == LeftHandSource::kNight) {
    provider = [this, &animator](const glm::mat4&, glm::mat4& target) {
      const bool placed = NightLeftHand(target);
      animator.survivalHold.leftTargetOn = placed;
      if (placed) animator.survivalHold.leftTarget = target;
      return placed;
    };
  } else if (hold) {
    provider = [&](const glm::mat4& hand, glm::mat4& target) {
      const bool posed =
          holdPose ? holdPose(hand, target, handProp, propFrame) : HoldLeftHand(hand, target, handProp, propFrame);
      if (!posed) return false;
      handPosed = true;
      return true;
    };
  }
  if (!animator.Pose(nullptr, m.palette, flashlightOn, nullptr, &poseWorld, provider, nullptr, 0.0f, 0.0f)) return;

  glm::mat4 leftHand;
  // Read back after posing, so the prop follows the bone as it was really posed rather than the
  // target asked for.
  const bool handKnown = animator.BoneMatrix("SKL_013_LHAND", leftHand);
  glm::mat4 propWorld(1.0f);
  if (handPosed && handKnown) {
    // Read from right to left: prop to hand, hand to model space, model space to world.
    propWorld = body * leftHand * propFrame;
    // The light starts 0.13 along the prop's axis, 0.0141 in front of the lens disc that
    // AddHandyProp puts at 0.1159.
    m.handLightPoint = glm::vec3(propWorld * glm::vec4(0.0f, 0.0f, 0.13f, 1.0f));
    m.handLightValid = true;
  }

  // The body draw: while a night runs, its fitted body (same submeshes and
  // skeleton as the player's model) and its shirt as a second draw.
  const GpuMesh* bodyMesh = model->mesh.get();
  const GpuMesh* shirtMesh = nullptr;
  if (night && night->active) {
    // Without a fitted body the player's own mesh is drawn, and no shirt.
    if (const GpuMesh* fitted = night->BodyModel()) {
      bodyMesh = fitted;
      shirtMesh = night->shirtModel;
    }
  }
  const bool outside = third.shown || bodyView || blendIn;
  DrawItem item;
  item.flags = flashlightOn && outside ? kHandyFlags : 0;
  item.mesh = bodyMesh;
  item.world = body;
  m.drawPalette.resize(m.palette.size());
  // The world matrices go into a second array, so m.palette stays in model space. The pointer is
  // taken after the resize, which may move the storage; the shirt shares it.
  for (std::size_t b = 0; b < m.palette.size(); ++b) m.drawPalette[b] = MulMat4(body, m.palette[b]);
  item.bones = m.drawPalette.data();
  item.boneCount = static_cast<std::uint32_t>(m.drawPalette.size());
  if (!demos->PlayerInvisibleMeshes().empty()) {
    const std::vector<std::uint64_t> codes(demos->PlayerInvisibleMeshes().begin(), demos->PlayerInvisibleMeshes().end());
    // The mask needs only the submesh table and the groups. It is computed on the player's model
    // but also holds for the fitted mesh, which has the same submeshes.
    MeshData ranges;
    ranges.submeshes = model->mesh->submeshes;
    ranges.groups = model->mesh->groups;
    item.hiddenSubmeshes = SubmeshMaskUnderBones(ranges, codes);
  }
  // 1 hides the body from the camera's own view while mirrors keep it. In third person that
  // happens only under an override camera; a view still blending in, with third.shown unset, also
  // gets 1.
  item.hideMask = showBody ? 0 : third.shown ? (overrideCameraOn ? 1 : 0) : 1;
  item.handy = item.flags == kHandyFlags ? 1 : 0;
  item.bodyAttached = 1;
  // An index rather than a pointer, because the appends below may move the vector. The final loop
  // uses it to mark the prop and the lens as attached too.
  const std::size_t first = out.size();
  out.push_back(item);
  if (shirtMesh != nullptr) {
    DrawItem shirt = item;
    shirt.mesh = shirtMesh;
    out.push_back(shirt);
  }

  AddHandyProp(out, item.hideMask, handPosed && handKnown, propWorld);
  for (std::size_t i = first; i < out.size(); ++i) out[i].bodyAttached = 1;
}

// The order is a priority: a night that has a chest matrix wins over the flashlight hold. The
// matrix is only probed for here, and an aim point at exactly the origin counts as no aim.
Game::LeftHandSource Game::LeftHandSourceNow() const {
  glm::mat4 chest;
  if (night && night->active && night->DemoChestMatrix(chest)) return LeftHandSource::kNight;
  if (flashlightOn && glm::length(handyAim.point) > 0.0f) return LeftHandSource::kHold;
  return LeftHandSource::kNone;
}

bool Game::NightLeftHand(glm::mat4& target) const {
  if (!night || !player) return false;
  Camera camera;
  ViewCamera(camera, true);
  glm::mat4 world(1.0f);
  if (!night->LeftHandTarget(camera, world)) return false;
  glm::mat4 body;
  PlayerBodyMatrix(*player, body);
  // The animator takes targets in the body's model space. With the body moved by (2, 0, 0), a
  // world hand at (2.3, 1, 0) becomes (0.3, 1, 0).
  target = glm::inverse(body) * world;
  return true;
}

// Gathers the frame's state for PoseLeftHand and hands its results out; it never refuses.
bool Game::HoldLeftHand(const glm::mat4& hand, glm::mat4& target, glm::mat4& handProp, glm::mat4& propFrame) const {
  HoldPoseView view;
  PlayerBodyMatrix(*player, view.body);
  view.camera = player->MakeCamera();
  // Adds the walk's visual correction, so the hand is posed for the corrected camera position.
  view.camera.position += player->visualCorrection;
  view.heading = player->Heading();
  view.bodyYaw = player->bodyYaw;
  view.lookPoint = handyAim.point;
  view.demoWeight = handyAim.cameraDemoWeight;
  const anim::PlayerAnimator& animator = player->bodyPoseEnabled != 0 ? player->bodyAnimator : player->walkAnimator;
  // Keeps whether the bone was found, so that the default identity matrix is not mistaken for a
  // head.
  view.headKnown = animator.BoneMatrix("SKL_004_HEAD", view.head);
  // A running night aims the held light itself.
  if (night && night->active) {
    Camera camera;
    ViewCamera(camera, true);
    view.aimKnown = night->HeldLightAim(camera, view.aimPoint, view.aimDirection);
  }
  const HoldPose pose = PoseLeftHand(view, hand);
  target = pose.target;
  handProp = pose.handWorld;
  propFrame = pose.beamFrame;
  return true;
}

// Places the prop in one of two ways: in the posed hand's frame, or, without a posed hand, at the
// flash point in a frame built from the beam.
void Game::AddHandyProp(std::vector<DrawItem>& out, std::uint8_t hideMask, bool handPosed, const glm::mat4& handFrame) {
  MirrorBody& m = mirrorBody;
  const MirrorSwitches& sw = m.switches;
  const glm::vec3 beam = reflection.beam;
  // The length test also keeps a zero beam away from the normalisation in BeamFrame.
  if (sw.modelHide || !flashlightOn || glm::length(beam) <= 0.5f || models == nullptr) return;

  if (!m.propPresent) {
    // A missing file is looked for again only every 30 ticks: after a miss at tick 100 the next
    // look is at 130. Once found, it is not checked again.
    if (tickCount < m.propRetryTick) return;
    m.propPresent = vfs.Read(kPropModel).has_value();
    m.propRetryTick = tickCount + kPropRetryTicks;
    if (!m.propPresent) return;
  }
  const ModelEntry* prop = models->Get(kPropModel);
  if (prop == nullptr || prop->mesh == nullptr) return;
  const glm::vec3 flash = reflection.flashPoint;
  if (sw.bonesLog)
    LogInfo("handy bones: flash point at world ({:.3f} {:.3f} {:.3f}) beam ({:.3f} {:.3f} {:.3f})", flash.x, flash.y,
            flash.z, beam.x, beam.y, beam.z);

  glm::mat4 base = handFrame;
  if (!handPosed) {
    base = BeamFrame(beam, glm::vec3(0.0f));
    // The configured offset runs along the beam's right, up and forward axes. It is not applied
    // when the hand carries the prop.
    base[3] = glm::vec4(flash + sw.position.x * glm::vec3(base[0]) + sw.position.y * glm::vec3(base[1]) +
                            sw.position.z * glm::vec3(base[2]),
                        1.0f);
  }
  // Each rotation is applied on the right, so it turns about the prop's own axes as the earlier
  // ones left them: x, then y, then z.
  const glm::mat4 propMatrix = glm::rotate(glm::rotate(glm::rotate(base, sw.turn.x, glm::vec3(1.0f, 0.0f, 0.0f)),
                                                       sw.turn.y, glm::vec3(0.0f, 1.0f, 0.0f)),
                                           sw.turn.z, glm::vec3(0.0f, 0.0f, 1.0f));
  DrawItem item;
  item.flags = kHandyFlags;
  item.mesh = prop->mesh.get();
  item.world = propMatrix;
  item.hideMask = hideMask;
  item.handy = 1;
  out.push_back(item);

  if (!sw.lensHide) {
    // The lens's material is added once per game; only a failed upload is
    // tried again, so a lost upload never fills the material table.
    TextureManager& textures = models->textures();
    if (m.lensMaterial < 0) {
      m.lensRecord = HandyLensMaterial();
      m.lensMaterial = static_cast<std::int32_t>(textures.AddMaterial(m.lensRecord));
    }
    if (!mirrorBodyMesh) {
      ++m.lensUploads;
      mirrorBodyMesh = models->scene().UploadMesh(HandyLensMesh());
    }
    // Index 0 is the table's shared default (a full table): drawn with, never written.
    const bool ownRecord = m.lensMaterial > 0;
    const glm::vec3 radiance = sw.lensGain * beamIntensity;
    // The largest component becomes the strength and the rest a colour of at most 1: radiance
    // (200, 100, 50) gives intensity 200 and colour (1, 0.5, 0.25).
    const float peak = radiance.y > radiance.x ? (radiance.z > radiance.y ? radiance.z : radiance.y)
                                               : (radiance.z > radiance.x ? radiance.z : radiance.x);
    MaterialRecord& kept = m.lensRecord;
    if (peak > 0.0f) {
      MaterialRecord candidate = kept;
      candidate.color = glm::vec4(radiance / peak, 1.0f);
      candidate.selfIntensity = peak;
      // Differences below a thousandth are ignored, so a steady beam does not rewrite the material
      // every frame. At intensity 200 the limit is 0.2.
      const bool changed = std::abs(peak - kept.selfIntensity) > 0.001f * peak ||
                           glm::any(glm::greaterThan(glm::abs(glm::vec3(candidate.color) - glm::vec3(kept.color)),
                                                     glm::vec3(0.001f)));
      if (changed && ownRecord) {
        // Logs while the kept strength is still at or below the starting 4, so changes between
        // brighter values stay silent.
        if (kept.selfIntensity <= kLensStartIntensity)
          LogInfo("handy lens: radiance ({:.0f} {:.0f} {:.0f}) from the beam's intensity", radiance.x, radiance.y,
                  radiance.z);
        textures.SetMaterial(static_cast<std::uint32_t>(m.lensMaterial), candidate);
        kept = candidate;
      }
    } else if (sw.lensGain <= 0.0f && kept.selfIntensity > 0.0f && ownRecord) {
      // Reached with a gain of zero or less. The kept zero then stops further writes. A dark beam
      // with a positive gain lands in neither branch, and the lens keeps its last look.
      kept.selfIntensity = 0.0f;
      textures.SetMaterial(static_cast<std::uint32_t>(m.lensMaterial), kept);
    }
    if (mirrorBodyMesh) {
      DrawItem lens;
      lens.flags = kHandyFlags;
      lens.mesh = mirrorBodyMesh.get();
      // The offset is in the prop's own frame, so the lens follows the hand and the configured
      // turn.
      lens.world = propMatrix * glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0012f, 0.1159f));
      lens.materialOverride = m.lensMaterial;
      lens.hideMask = hideMask;
      lens.handy = 1;
      out.push_back(lens);
    }
  }

  if (sw.bonesLog) {
    const anim::PlayerAnimator& animator = third.drawPose ? player->bodyAnimator : player->walkAnimator;
    glm::mat4 hand;
    if (animator.BoneMatrix("SKL_013_LHAND", hand)) {
      glm::mat4 body;
      PlayerBodyMatrix(*player, body);
      const glm::mat4 w = body * hand;
      // Normalised so that the log shows pure directions even if the bone carries a scale.
      const glm::vec3 x = glm::normalize(glm::vec3(w[0])), y = glm::normalize(glm::vec3(w[1])),
                      z = glm::normalize(glm::vec3(w[2]));
      LogInfo("handy bones: hand frame at ({:.4f} {:.4f} {:.4f}) x ({:.4f} {:.4f} {:.4f}) y ({:.4f} {:.4f} {:.4f}) z "
              "({:.4f} {:.4f} {:.4f})",
              w[3].x, w[3].y, w[3].z, x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z);
    }
    const glm::vec3 mid(propMatrix[3]);
    const glm::vec3 axis = glm::normalize(glm::vec3(propMatrix[2]));
    // The prop's ends along its z axis: 0.114 behind and 0.116 ahead of its origin, so the lens at
    // 0.1159 sits just inside the tip.
    const glm::vec3 tail = mid - 0.114f * axis, tip = mid + 0.116f * axis;
    LogInfo("handy bones: prop mid at world ({:.3f} {:.3f} {:.3f}) tail ({:.3f} {:.3f} {:.3f}) tip ({:.3f} {:.3f} {:.3f})",
            mid.x, mid.y, mid.z, tail.x, tail.y, tail.z, tip.x, tip.y, tip.z);
  }
}

}  // namespace hv::game
