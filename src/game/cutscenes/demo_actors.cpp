// The actors of demos: their creation from "CreateModel" events, deletion,
// visibility and hidden meshes, their per-tick posing (bone channels, help
// bones, simulation, skinning), the locators, lights and effects placed each
// tick, the effects' sound objects, and what the game reads of the actors:
// draws, world matrices by model and bones of the player's body.
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "core/math/mat4_product.h"
#include "core/name_hash.h"
#include "formats/anim/help_bones.h"
#include "formats/anim/skeleton.h"
#include "formats/demo/demo_stream.h"
#include "formats/model/submesh_mask.h"
#include "formats/sim/sim_rig.h"
#include "game/animation/player_animator.h"
#include "game/audio_interface/game_audio.h"
#include "game/cutscenes/demo_player.h"
#include "game/sim/sim_rigid.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {

namespace {

// Demo events create and change the entries of demo.actors, UpdatePoses turns the demo's current
// frame into their matrices each tick, and the const queries at the end hand the results out.
// CreateActor resolves track indices, skeleton and the bone of each channel beforehand, so that
// the tick only has to sample. An actor's steps run in a fixed order, root, pose, bone matrices,
// help bones, simulation, skin matrices, draw palette, because each reads what an earlier one
// wrote. Locators are gathered after that, before the lights and effects that follow them by name.
constexpr std::uint64_t kMask48 = 0xffffffffffffull;
constexpr std::uint64_t kPhysicsOffKind = 0x116e2d91cdaeull;
constexpr std::uint32_t kPhysicsActorKey = 0x0c8d2f3d;
// The player model whose skeleton the player character takes when its actor
// names no model.
constexpr char kPlayerModel[] = "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl";

std::uint64_t Fnv1a64(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : text) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// The low 48 bits of the event's first string code, the form compared with HashName48 of actor
// names; 0 when the event has no strings.
std::uint64_t FirstCode(const DemoEvent& node) { return node.strings.empty() ? 0 : node.strings[0] & kMask48; }

glm::mat4 Trs(const glm::quat& rotation, const glm::vec3& translation) {
  glm::mat4 m = glm::mat4_cast(rotation);
  m[3] = glm::vec4(translation, 1.0f);
  return m;
}

// The stream's vectors hold x, y, z, w, while glm's constructor takes w first.
glm::quat QuatOf(const glm::vec4& v) { return glm::quat(v.w, v.x, v.y, v.z); }

// The transform of a stream track at `frame` (identity and zero where its
// samples fail); false when neither part samples.
bool SampleTransform(const DemoStream& stream, std::int32_t track, double frame, glm::mat4& out) {
  glm::vec4 r(0.0f, 0.0f, 0.0f, 1.0f);
  glm::vec3 t(0.0f);
  if (!stream.SampleTrackPose(track, frame, r, t)) return false;
  out = Trs(QuatOf(r), t);
  return true;
}

std::vector<std::uint64_t> Codes(const std::set<std::uint64_t>& set) { return {set.begin(), set.end()}; }

// Writes the actor's draw palette, its skin matrices under its world matrix
// (the renderer skins in the world, not under the draw's matrix); an actor
// with no mesh to draw needs none. With `compare`, true when a matrix
// changed; without, true.
bool PlaceDrawPalette(DemoActor& actor, bool compare) {
  if (!actor.drawn || actor.model == nullptr) return false;
  // The old size has to be read before the resize below; an empty palette against 60 skin matrices
  // counts as a change without any comparison.
  bool changed = !compare || actor.drawPalette.size() != actor.skinMatrices.size();
  actor.drawPalette.resize(actor.skinMatrices.size());
  for (std::size_t b = 0; b < actor.skinMatrices.size(); ++b) {
    const glm::mat4 m = MulMat4(actor.world, actor.skinMatrices[b]);
    if (!changed && m != actor.drawPalette[b]) changed = true;
    actor.drawPalette[b] = m;
  }
  return changed;
}

}  // namespace

// The pointer refers into demo.actors, so it must not be kept across an event that adds or erases
// actors.
DemoActor* FindActor(RunningDemo& demo, std::string_view name) {
  for (DemoActor& actor : demo.actors)
    if (actor.name == name) return &actor;
  return nullptr;
}

// The factor 31 keeps the two names apart: without it, equal demo and actor names would cancel out
// to the bare constant, and swapped names would share one tag. The result depends on the names
// alone, so an actor deleted and created again gets the same tag.
std::uint64_t DemoActorTag(std::string_view demoName, std::string_view actorName) {
  return Fnv1a64(actorName) ^ (Fnv1a64(demoName) * 31u) ^ 0x44454d4full;
}

// ---- Events ---------------------------------------------------------------------

void DemoPlayer::RunActorEvent(RunningDemo& demo, const DemoEvent& node) {
  const std::uint64_t id = FirstCode(node);
  const bool visible = node.ints.empty() || node.ints[0] != 0;
  switch (node.type) {
    case kEventCreateModel: CreateActor(demo, node); return;
    case kEventDeleteModel:
      std::erase_if(demo.actors, [id](const DemoActor& a) { return HashName48(a.name) == id; });
      return;
    case kEventVisibleModel:
      for (DemoActor& actor : demo.actors)
        if (HashName48(actor.name) == id) actor.visible = visible;
      return;
    case kEventVisibleMesh: {
      const std::uint64_t mesh = node.strings.size() >= 2 ? node.strings[1] & kMask48 : 0;
      // The player's meshes take their own path and return here, because CollectDraws reads the
      // hidden set of the player's body from the DemoPlayer and not from the actor.
      if (!demo.playerCharacterId.empty() && HashName48(demo.playerCharacterId) == id) {
        SetPlayerMeshVisible(demo, mesh, visible, false);
        return;
      }
      for (DemoActor& actor : demo.actors) {
        if (HashName48(actor.name) != id) continue;
        if (visible)
          actor.hiddenMeshes.erase(mesh);
        else
          actor.hiddenMeshes.insert(mesh);
        LogInfo("demo: {} mesh {:#x} of {} {}", demo.name, mesh, actor.name,
                actor.hiddenMeshes.count(mesh) == 0 ? "shown" : "hidden");
      }
      return;
    }
    default: return;
  }
}

void DemoPlayer::CreateActor(RunningDemo& demo, const DemoEvent& node) {
  const std::string name = ActorNameOf(demo, node);
  // A second create event for a living name is ignored, so the first actor keeps its pose and
  // simulation until a delete event frees the name.
  if (name.empty() || FindActor(demo, name) != nullptr) return;
  DemoActor actor;
  actor.name = name;
  actor.modelKey = DemoActorTag(demo.name, name);
  actor.skinned = node.ints.size() >= 2 && node.ints[1] == 1;
  if (demo.stream != nullptr) {
    const DemoStreamFile& file = demo.stream->file;
    // A skinned actor takes its root and its bones from two separate tracks, a static one has only
    // a locator track for its root. A negative index stands for no track, and UpdatePoses then
    // leaves that part out.
    if (actor.skinned) {
      actor.rootTrack = file.FindTrack(kTrackMotionMove, name);
      actor.boneTrack = file.FindTrack(kTrackSkel, name);
    } else {
      actor.rootTrack = file.FindTrack(kTrackLocatorMove, name);
    }
  }
  const DemoActorModel resolved = ResolveActorModel(demo, name, actor.skinned);
  actor.modelPath = resolved.path;
  actor.drawn = resolved.drawn;
  actor.playerBody = resolved.playerBody;
  if (actor.drawn && models_ != nullptr) {
    // actor.model below is a plain pointer into this entry, so the entry has to stay held for as
    // long as the actor may be drawn. A null entry leaves the model null: the actor can still be
    // posed, but CollectDraws skips it.
    actor.modelEntry = demo.heldModels.Take(*models_, actor.modelPath, models_->Get(actor.modelPath));
    if (actor.modelEntry != nullptr) actor.model = actor.modelEntry->mesh.get();
  }
  if (actor.skinned) {
    // A skinned actor without a path gets a skeleton only if it is the player character; any other
    // stays without one and receives just its root matrix.
    if (!actor.modelPath.empty())
      actor.skeleton = LoadSkeleton(actor.modelPath);
    else if (name == demo.playerCharacterId)
      actor.skeleton = LoadSkeleton(kPlayerModel);
  }
  if (actor.skeleton != nullptr && actor.drawn) {
    actor.helpBones = LoadHelpBones(HelpBoneFileOf(demo, name));
    actor.simRig = LoadSimulation(PartsFileOf(demo, name), actor.modelPath);
  }
  if (actor.simRig != nullptr && demo.stream != nullptr) {
    const std::uint64_t key = HashName48(name);
    for (const DemoEvent* e : demo.stream->orderedEvents) {
      if (e->type != kEventExecCommand || e->functorCode != kPhysicsOffKind) continue;
      if ((e->GetU64(kPhysicsActorKey, 0) & kMask48) != key) continue;
      if (e->sections.empty())
        actor.suspendSections.emplace_back(0, -1);
      else
        actor.suspendSections.emplace_back(e->sections[0].start, e->sections[0].end);
    }
    const auto dynamic = std::count_if(actor.simRig->bodies.begin(), actor.simRig->bodies.end(),
                                       [](const anim::SimBody& b) { return b.dynamic; });
    LogInfo("demo: {} simulates model {} with {} ({} dynamic bodies, {} suspend sections)", demo.name, name,
            actor.simRig->name, dynamic, actor.suspendSections.size());
  }
  if (actor.skeleton != nullptr) {
    if (actor.boneTrack >= 0) {
      std::size_t unresolved = 0;
      // Each channel adds an entry, a negative one where the skeleton lacks the bone, because
      // UpdatePoses pairs channel and bone by index. Skipping the unresolved ones would shift
      // later channels onto the wrong bones.
      for (const DemoTrackGroup& channel : demo.stream->file.tracks[static_cast<std::size_t>(actor.boneTrack)].groups) {
        const std::int32_t bone = actor.skeleton->FindBoneByCode(channel.groupId);
        actor.boneOfChannel.push_back(bone);
        unresolved += bone < 0 ? 1 : 0;
      }
      if (unresolved > 0) LogWarn("demo: {} model {}: {} bone channels unresolved", demo.name, name, unresolved);
    }
    actor.pose.Reset(actor.skeleton->BoneCount());
  }
  const std::string file = actor.playerBody          ? "(player's own body) " + actor.modelPath
                           : actor.modelPath.empty() ? std::string("(player's own)")
                                                     : actor.modelPath;
  const char* state = !actor.drawn ? " (not drawn)" : actor.model == nullptr ? " (mesh missing)" : "";
  const std::string help = actor.helpBones != nullptr && !actor.helpBones->entries.empty()
                               ? fmt::format(", {} help bones", actor.helpBones->entries.size())
                               : std::string();
  LogInfo("demo: {} creates {} model {} {}{}{}", demo.name, actor.skinned ? "skinned" : "static", name, file, state,
          help);
  demo.actors.push_back(std::move(actor));
}

// Runs between the help bones and the skinning: it starts from this tick's animated bone matrices,
// and SkinMatrices reads them afterwards. Actors without a simulation or a skeleton leave at once.
void DemoPlayer::StepActorSimulation(RunningDemo& demo, DemoActor& actor) {
  if (actor.simRig == nullptr || actor.skeleton == nullptr) return;
  if (actor.simState == nullptr) {
    actor.simState = std::make_shared<anim::SimRigid>();
    actor.simState->Setup(*actor.simRig, *actor.skeleton);
    actor.simState->delay = anim::kSimTwoFrameDelay;
  }
  bool suspended = false;
  // A section includes its start and excludes its end: 100 to 200 suspends at frames 100 and
  // 199.5, but no longer at 200.
  for (const auto& [start, end] : actor.suspendSections)
    suspended = suspended || (start <= demo.frame && demo.frame < end);
  if (suspended != actor.simSuspended) {
    actor.simSuspended = suspended;
    LogInfo("demo: {} {} simulation {} at frame {:.1f}", demo.name, actor.name, suspended ? "suspended" : "resumed",
            demo.frame);
  }
  // Frames passed since the last step, for example 2 from frame 100 to frame 102. It is -1 on the
  // first step and negative after a jump back; both ask for a reset below.
  const double d = actor.lastSimFrame >= 0.0 ? demo.frame - actor.lastSimFrame : -1.0;
  // Also kept up to date while suspended, so that the first step afterwards covers one tick and
  // not the whole pause. With a section of 100 to 200 and ticks at whole frames, the step at 200
  // covers 1 frame instead of the 101 since frame 99.
  actor.lastSimFrame = demo.frame;
  if (suspended || d < 0.0) actor.simState->resetPending = true;
  if (suspended) return;
  const std::array<float, 4> wind = anim::SimWind();
  actor.simState->Step(*actor.simRig, *actor.skeleton, actor.boneMatrices, actor.world,
                       static_cast<float>(std::max(d, 0.0) / kDemoFrameRate), glm::vec3(wind[0], wind[1], wind[2]));
}

// ---- Per tick -------------------------------------------------------------------

void DemoPlayer::UpdatePoses(RunningDemo& demo) {
  if (demo.stream == nullptr) return;
  const DemoStream& stream = *demo.stream;
  const glm::mat4 placement = Trs(demo.placement.rotation, demo.placement.position);
  const auto f = static_cast<std::int64_t>(demo.frame);

  for (DemoActor& actor : demo.actors) {
    glm::mat4 root;
    // A failed sample keeps the world matrix of the last tick. The order of the conditions
    // matters, since root has no value until SampleTransform succeeds.
    if (actor.rootTrack >= 0 && SampleTransform(stream, actor.rootTrack, demo.frame, root)) actor.world = placement * root;
    if (actor.skeleton == nullptr || actor.boneTrack < 0) continue;
    // An inactive bone track still passes while there are no skin matrices, so that the actor gets
    // a first pose to keep.
    if (!stream.IsTrackActive(actor.boneTrack, f) && !actor.skinMatrices.empty()) {
      // Hidden: it keeps its pose, but its root may still move.
      if (PlaceDrawPalette(actor, true)) actor.boneStamp = NewBoneStamp();
      continue;
    }
    const std::vector<DemoTrackGroup>& channels = stream.file.tracks[static_cast<std::size_t>(actor.boneTrack)].groups;
    for (std::size_t i = 0; i < channels.size() && i < actor.boneOfChannel.size(); ++i) {
      const std::int32_t b = actor.boneOfChannel[i];
      if (b < 0 || static_cast<std::size_t>(b) >= actor.pose.rotations.size()) continue;
      glm::vec4 v;
      if (stream.SamplePoseCurve(channels[i].firstRotationSlot, demo.frame, v)) actor.pose.rotations[b] = QuatOf(v);
      if (stream.SamplePoseCurve(channels[i].firstOtherSlot, demo.frame, v)) actor.pose.translations[b] = glm::vec3(v);
    }
    actor.skeleton->ComputeBoneMatrices(actor.pose, actor.boneMatrices);
    if (actor.helpBones != nullptr && anim::HelpBonesEnabled())
      anim::ApplyHelpBones(*actor.helpBones, *actor.skeleton, actor.boneMatrices);
    StepActorSimulation(demo, actor);
    actor.skeleton->SkinMatrices(actor.boneMatrices, actor.skinMatrices);
    PlaceDrawPalette(actor, false);
    actor.boneStamp = NewBoneStamp();
  }

  // Holds only the locators that sample at this frame; lights and effects whose name is missing
  // here fall back to their own position. With two tracks of one name, the later one wins.
  std::map<std::string, glm::mat4, std::less<>> locators;
  for (std::size_t i = 0; i < stream.file.tracks.size(); ++i) {
    const DemoTrack& track = stream.file.tracks[i];
    glm::mat4 m;
    if (track.kind == kTrackLocatorMove && SampleTransform(stream, static_cast<std::int32_t>(i), demo.frame, m))
      locators[track.name] = placement * m;
  }

  for (DemoLight& light : demo.lights) {
    const std::string& target = light.constraintTarget.empty() ? light.attachName : light.constraintTarget;
    const auto it = locators.find(target);
    // The offset runs along the locator's own axes: with the locator at (10, 0, 0) turned 90
    // degrees about y, an offset of (0, 0, 1) puts the light at (11, 0, 0).
    if (!target.empty() && it != locators.end())
      light.world = glm::translate(it->second, light.constraintOffset);
    else
      light.world = placement * Trs(light.rotation, light.translation);
  }

  // The sound is finished while the effect still exists, as the erase below drops the record of
  // its sound object. Both use the same condition, and a negative end frame never meets it.
  for (DemoEffect& effect : demo.effects)
    if (effect.endFrame >= 0 && effect.endFrame <= demo.frame) FinishEffectSound(effect);
  std::erase_if(demo.effects, [&demo](const DemoEffect& e) { return e.endFrame >= 0 && e.endFrame <= demo.frame; });

  GameAudio* audio = hooks.audio ? hooks.audio() : nullptr;
  for (DemoEffect& effect : demo.effects) {
    const auto it = effect.followName.empty() ? locators.end() : locators.find(effect.followName);
    if (it != locators.end())
      effect.world = it->second * Trs(effect.followRotation, effect.followOffset);
    else
      effect.world = glm::translate(placement, effect.position);
    // An effect at a fixed place waits one frame, a start frame of 30 sounding from 31 on, while
    // one with a follow name starts at once. The world matrix is set above first, so that
    // StartEffectSound finds this tick's place.
    if (effect.soundPending && (demo.frame >= effect.startFrame + 1 || !effect.followName.empty())) {
      effect.soundPending = false;
      StartEffectSound(demo, effect);
    } else if (effect.soundObject != 0) {
      const glm::vec3 at(effect.world[3]);
      if (audio != nullptr && audio->IsPlaying(effect.playingId)) {
        if (hooks.moveSoundObject) hooks.moveSoundObject(effect.soundObject, at, glm::vec3(effect.world[2]));
      } else {
        LogInfo("sound: {} ended at ({:.2f} {:.2f} {:.2f})", effect.soundEvent, at.x, at.y, at.z);
        effect.soundObject = 0;
        effect.playingId = 0;
      }
    }
  }
}

// A negative fade lets a playing sound run to its end; either way the effect forgets it and no
// longer moves it.
void DemoPlayer::StopEffectSound(DemoEffect& effect, float fadeSeconds) {
  // Cleared even when nothing plays yet, so that a sound still waiting for its start frame doesn't
  // begin after the stop.
  effect.soundPending = false;
  if (effect.soundObject == 0) return;
  GameAudio* audio = hooks.audio ? hooks.audio() : nullptr;
  // The game audio stops with the sound system's fade curve 4.
  if (audio != nullptr && fadeSeconds >= 0.0f && effect.playingId != 0) audio->StopPlaying(effect.playingId, fadeSeconds);
  const glm::vec3 at(effect.world[3]);
  LogInfo("sound: {} {} at ({:.2f} {:.2f} {:.2f})", effect.soundEvent, fadeSeconds >= 0.0f ? "stopped" : "left to finish",
          at.x, at.y, at.z);
  effect.soundObject = 0;
  effect.playingId = 0;
}

// ---- What the game reads ------------------------------------------------------------

void DemoPlayer::CollectDraws(std::vector<DrawItem>& out) const {
  for (const auto& running : demos) {
    const RunningDemo& demo = *running;
    if (demo.finished) continue;
    for (const DemoActor& actor : demo.actors) {
      if (!actor.drawn || !actor.visible || actor.model == nullptr) continue;
      if (demo.holdFrame >= 0.0 && actor.skinned) continue;  // scenery shows its static actors only
      DrawItem item;
      item.mesh = actor.model;
      item.world = actor.world;
      item.tint = glm::vec4(1.0f);
      item.materialOverride = -1;
      item.tag = actor.modelKey;
      item.modelKey = actor.modelKey;
      const FmdlModel* mesh = actor.modelEntry != nullptr ? actor.modelEntry->model.get() : nullptr;
      const ModelEntry* nightArms = nullptr;
      if (actor.playerBody) {
        if (!demo.bodyVisible && !demo.keepPlayerMeshes) continue;
        const std::set<std::uint64_t>& hidden = demo.keepPlayerMeshes ? defaultHiddenMeshes : hiddenMeshes;
        if (demo.keepPlayerMeshes) {
          // A running night wears the body in its own first-person models.
          const DemoNightModels night = hooks.nightModels ? hooks.nightModels() : DemoNightModels{};
          // Mesh and model change together, because the submesh mask below is built from the model
          // and has to fit the mesh that is drawn.
          if (night.body != nullptr && night.body->mesh != nullptr) {
            item.mesh = night.body->mesh.get();
            mesh = night.body->model.get();
          }
          if (night.arms != nullptr && night.arms->mesh != nullptr) nightArms = night.arms;
        }
        if (mesh != nullptr && !hidden.empty()) item.hiddenSubmeshes = SubmeshMaskUnderBones(*mesh, Codes(hidden));
      } else if (!actor.hiddenMeshes.empty() && mesh != nullptr) {
        item.hiddenSubmeshes = SubmeshMaskUnderBones(*mesh, Codes(actor.hiddenMeshes));
      }
      // The item points into the actor's palette instead of copying it, so the items must be used
      // before the next pose update or the actor's deletion.
      if (actor.skinned && !actor.drawPalette.empty()) {
        item.bones = actor.drawPalette.data();
        item.boneCount = static_cast<std::uint32_t>(actor.drawPalette.size());
        item.boneStamp = actor.boneStamp;
      }
      out.push_back(item);
      if (nightArms != nullptr) {
        DrawItem arms = item;
        arms.mesh = nightArms->mesh.get();
        // The mask copied from the body was built from that model's submeshes and need not fit the
        // arms, so it is emptied before their own is built.
        arms.hiddenSubmeshes = {};
        if (nightArms->model != nullptr && !defaultHiddenMeshes.empty())
          arms.hiddenSubmeshes = SubmeshMaskUnderBones(*nightArms->model, Codes(defaultHiddenMeshes));
        arms.tint = glm::vec4(0.62f, 0.62f, 0.63f, 1.0f);
        out.push_back(arms);
      }
    }
  }
}

std::vector<glm::mat4> DemoPlayer::ActorMatricesByModel(std::string_view text) const {
  std::vector<glm::mat4> out;
  for (const auto& demo : demos)
    for (const DemoActor& actor : demo->actors)
      if (actor.drawn && actor.visible && actor.model != nullptr && actor.modelPath.find(text) != std::string::npos)
        out.push_back(actor.world);
  return out;
}

// The first body actor that has the bone answers. World times bone matrix includes what help bones
// and simulation did to the bone in the last pose update; out stays untouched when the result is
// false.
bool DemoPlayer::ActorBoneMatrix(std::string_view demo, std::string_view bone, glm::mat4& out) const {
  for (const auto& d : demos) {
    if (d->finished || d->name != demo) continue;
    for (const DemoActor& actor : d->actors) {
      if (!actor.playerBody || actor.skeleton == nullptr || actor.boneMatrices.empty()) continue;
      const std::int32_t b = actor.skeleton->FindBone(bone);
      if (b < 0 || static_cast<std::size_t>(b) >= actor.boneMatrices.size()) continue;
      out = actor.world * actor.boneMatrices[static_cast<std::size_t>(b)];
      return true;
    }
  }
  return false;
}

bool DemoPlayer::ModelBoneMatrix(std::string_view model, std::string_view bone, glm::mat4& out) const {
  for (const auto& d : demos) {
    if (d->finished || !d->started) continue;
    for (const DemoActor& actor : d->actors) {
      if (actor.name != model || !actor.visible || actor.skeleton == nullptr) continue;
      const std::int32_t b = actor.skeleton->FindBone(bone);
      // The size check also covers an actor that hasn't been posed yet, whose matrices are still
      // empty.
      if (b < 0 || static_cast<std::size_t>(b) >= actor.boneMatrices.size()) continue;
      out = actor.world * actor.boneMatrices[static_cast<std::size_t>(b)];
      return true;
    }
  }
  return false;
}

}  // namespace hv::game
