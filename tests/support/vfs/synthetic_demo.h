// The synthetic game's cutscene: a "DemoData" entity in the first hallway
// stage, its DEMO stream under the stream folder's "#Eng/" (120 frames; a
// camera created and the player taken at frame 0, a subtitle functor at 10,
// a sound functor at frame 20, a message functor at frame 30, a black fade
// colour at 40, a fade-out at 50, a functor of a kind the player does not
// know at 60, the player released at 80 and the camera deleted at 90, two
// actors created at frame 0; a camera track with a fixed pose and a
// focal-length track, the player character's track, the skinned actor's
// root and bone tracks and the other actor's locator; a point light and
// three effects (see below); a sound stream of a 3 kHz sine as a PCM WAV)
// and the player character's parts packages with the default parts file.
// Our own content.
#pragma once

#include <cstdint>

#include "support/formats/demo_data_writer.h"
#include "support/vfs/synthetic_game.h"

namespace hv::test {

inline constexpr char kSyntheticDemo[] = "syn_demo_010";
inline constexpr char kSyntheticDemoStream[] = "/Assets/qorv/demo/synthetic/syn_demo_010.demo";
inline constexpr char kSyntheticDemoLocalStream[] = "/Assets/qorv/demo/synthetic/#Eng/syn_demo_010.demo";
inline constexpr char kSyntheticDemoMessage[] = "SynDemoNote";
// The sound functor's kind and sound id, the fade-out's time and the kind
// of the functor the player only records.
inline constexpr std::uint64_t kSyntheticDemoSoundFunctor = 0x1ca12dc9f6c4ull;
inline constexpr std::uint32_t kSyntheticDemoSound = 0x5e1f0a11;
inline constexpr float kSyntheticDemoFadeSeconds = 0.25f;
inline constexpr std::uint64_t kSyntheticDemoOtherFunctor = 0x5a5a12345678ull;
// A subtitle functor at frame 10 shows the radio subtitle line
// (kSyntheticRadioSubtitle, "Radio line one").
inline constexpr std::uint64_t kSyntheticDemoSubtitleFunctor = 0x4d4d2a467cb6ull;
inline constexpr std::int32_t kSyntheticDemoSubtitleFrame = 10;
// The tone of the stream's sound: 2 s at half of full scale.
inline constexpr double kSyntheticDemoToneHz = 3000.0;
// The demo camera: at the far end of the first hallway looking back along
// -Z, pitched down; its focal length goes from 13 at frame 0 to 20 at 100.
inline constexpr float kSyntheticDemoCamera[3] = {0.0f, 1.6f, 6.5f};
inline constexpr float kSyntheticDemoCameraPitch = -0.1f;
// The player character ("Player1") walks from (0, 0, 2) to (0, 0, 5) over
// frames 0 to 100 facing +X (a heading of 90 degrees); the release at frame
// 80 leaves it at (0, 0, 4.4).
inline constexpr std::int32_t kSyntheticDemoReleaseFrame = 80;
inline constexpr std::int32_t kSyntheticDemoDeleteCameraFrame = 90;
// The demo's actors: the synthetic game's skinned two-bone model standing at
// (0, 1, 4) with its arm raised over frames 0 to 60, and a static actor
// whose model file is missing.
inline constexpr char kSyntheticDemoActor[] = "SynBox";
inline constexpr float kSyntheticDemoActorAt[3] = {0.0f, 1.0f, 4.0f};
inline constexpr char kSyntheticDemoMissingActor[] = "SynGone";
inline constexpr char kSyntheticDemoMissingModel[] = "/Assets/qorv/synthetic/gone.fmdl";
// The demo's light and effects: the point light SynBulb created at frame 0
// (a "setupLights" entry) at the demo's origin; from frame 10 the white
// sprite (effect id 0x51, named by the "fileParams" entry
// kSyntheticDemoSpriteParam), from frame 12 the ringing sprite (0x52,
// kSyntheticDemoRingParam) whose ring is stopped by the kill at frame 25,
// and at frame 14 an effect (0x53) whose file the game does not have.
inline constexpr char kSyntheticDemoLight[] = "SynBulb";
inline constexpr char kSyntheticDemoSpriteParam[] = "syn_sprite";
inline constexpr char kSyntheticDemoRingParam[] = "syn_ring";
inline constexpr char kSyntheticDemoGoneParam[] = "syn_gone";
inline constexpr char kSyntheticDemoGoneEffect[] = "/Assets/qorv/effect/vfx_data/fx/synthetic_gone.vfx";
inline constexpr std::uint64_t kSyntheticDemoSpriteId = 0x51;
inline constexpr std::uint64_t kSyntheticDemoRingId = 0x52;
inline constexpr std::uint64_t kSyntheticDemoGoneId = 0x53;
inline constexpr std::int32_t kSyntheticDemoRingKillFrame = 25;
// The mesh the player parts hide in demos.
inline constexpr char kSyntheticHiddenMesh[] = "MESH_syn_head";

// The entity the first hallway stage carries.
DemoDataDesc SyntheticDemoData();
// The stream file.
Bytes SyntheticDemoStream();
// Adds the stream and the player parts packages (the fpk with a small text
// file, the fpkd with the parts file, whose model is the player model path).
void AddSyntheticDemo(SyntheticGame& game);

// A cutscene stream of `frames` frames that shows nothing and takes no one:
// one locator's track, held still, and the end. Our own content.
Bytes QuietDemoStream(std::int32_t frames);

// The night's wake-up demo: "gc_p00_020", a DemoData entity in the data
// package of the start stage's package path (the game indexes it from there
// when a night starts), 800 frames long with the player character still at
// the demo's origin; the night turns the light on at its frame 740. The
// night wakes the player on a black screen, and a fade-in functor at frame
// 10 brings the picture back over 0.75 s. The player's own body is created
// at frame 0 (shown by a mesh functor on kSyntheticWakeBodyMesh) lying on
// its back at the origin to frame 160: its waist bone turned a quarter about
// +X (a bone's offset (x, y, z) from the waist lies along (x, z, -y), the
// head towards -Z) and kSyntheticWakeLyingWaist up; it gets up evenly by
// frame 720, standing in its bind pose facing +Z. Nothing else: no camera,
// other model or sound. Our own content.
inline constexpr char kSyntheticWakeDemo[] = "gc_p00_020";
inline constexpr char kSyntheticWakePackage[] = "/Assets/qorv/level/promotion/hv_2014/start/hv14_start.fpk";
inline constexpr std::int32_t kSyntheticWakeDemoFrames = 800;
inline constexpr std::int32_t kSyntheticWakeFadeInFrame = 10;
inline constexpr float kSyntheticWakeFadeInSeconds = 0.75f;
inline constexpr char kSyntheticWakeBodyMesh[] = "MESH_syn_body";
inline constexpr float kSyntheticWakeLyingWaist = 0.15f;
void AddSyntheticWakeDemo(SyntheticGame& game);

// The survival night's catch demo: "gc_p07_030", a DemoData entity in its
// own data set in the data package of the hallway's package path (the night
// indexes it from there when it starts and plays it where the ghost catches
// the player), kSyntheticCatchDemoFrames long. It takes the player character
// and moves it from the demo's origin kSyntheticCatchPushBack metres back
// along -Z, evenly over the demo; nothing else: no camera, model or sound.
// Our own content.
inline constexpr char kSyntheticCatchDemo[] = "gc_p07_030";
inline constexpr char kSyntheticCatchPackage[] = "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk";
inline constexpr std::int32_t kSyntheticCatchDemoFrames = 150;
inline constexpr float kSyntheticCatchPushBack = 0.6f;
// Adds the stream and the data set, beside the hallway data package's other
// files when the game already has that package.
void AddSyntheticCatchDemo(SyntheticGame& game);

}  // namespace hv::test
