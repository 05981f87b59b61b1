// The archive theater: an Archive entry of kind Demo (a cutscene) or Model
// replayed in a second game session with its own sound. The theater starts
// the session on the entry's floor, drives it (a scripted walk into the
// hallway for plain cutscenes) until the entry's scene is on screen, and ends
// it when the scene is over, when it never comes or when the player leaves.
// The main session is never touched: the frame loop runs Tick in place of
// its update while a theater exists and destroys the theater on the frame
// after it is Done.
//
// A cutscene is placed where the level data plays it (a trap's demo element
// or a message script, theater_placement.cpp) with the viewer warped in
// front of it; a model or gimmick stands before the player for the orbiting
// model view under three museum lights. While the theater exists the frame
// loop takes its camera (the free camera, the model-view camera or the
// session's), its draws and its lighting, and flies its free cameras.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/extras/archive_keys.h"
#include "game/extras/free_camera.h"
#include "game/extras/theater_parts.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {

enum class TheaterKind : std::int32_t {
  Model = 0,
  Preface = 1,
  Opening = 2,
  Room = 3,
  Demo = 4,  // a plain cutscene: any other variant, the empty one included
  Kill = 5,
  Ending = 6,
  Teaser = 7,
};

// The kind of an entry: Model for every model entry whatever its variant,
// else by the cutscene's variant compared whole and case-sensitively.
TheaterKind TheaterKindOf(const ArchiveEntry& entry);

enum class TheaterPhase : std::int32_t {
  Waiting,    // the session runs towards the entry's scene
  Playing,    // the cutscene runs or is awaited
  ModelView,  // the model stands in front of the orbit camera
  Done,       // finished; the frame loop destroys the theater
};

// Copied into the theater at construction; the frame loop fills it and
// refreshes the display options (SetDisplay) and the sound's volume and
// device (SetSoundOutput) every tick.
struct TheaterOptions {
  bool soundOn = false;
  bool soundFlag = false;  // the session sound's first Init argument
  float volume = 1.0f;
  // The playback device the main game's sound plays on, by its listed name
  // (empty: the system default).
  std::string outputDevice;
  float demoRate = 1.0f;
  bool invertHorizontal = false;
  bool invertVertical = false;
  TheaterDisplay display;
  float exposure = 0.0f;  // EV, the model view's manual exposure
};

// The theater's time limits and counts.
inline constexpr double kTheaterWaitLimit = 90.0;     // s without reaching the picture
inline constexpr double kTheaterDemoStartLimit = 15.0;  // s for a placed cutscene to start
inline constexpr int kTheaterModelReadyTicks = 10;    // Model and Room
inline constexpr int kTheaterDemoReadyTicks = 30;     // Demo and Kill
inline constexpr double kTeaserFastRate = 30.0;
inline constexpr double kTeaserEndFrame = 2410.0;  // where the teaser's own part begins
inline constexpr float kFreeCameraLeash = 20.0f;    // m from where the free camera started
inline constexpr float kModelCameraLeash = 15.0f;   // m from where the model-view camera started

// The gimmick slots the theater knows by name, by slot index.
inline constexpr std::string_view kTheaterGimmicks[] = {"Baby", "Ocho", "CeilLamp", "Freezer", "Bag"};

// The walk out of the start room into the hallway that lets the loop entry
// of a plain cutscene settle.
inline constexpr std::string_view kTheaterWalkScript =
    "20 sstep 15\n20 swait 5\n20 sfree\n20 goto 0 0 12.5 900\n20 swait 10\n20 sfree\n"
    "20 sbrowsed 900\n20 sstep 15\n20 swait 5\n20 sfree\n";

class ArchiveTheater {
 public:
  // Keeps `parts` and `entry` (both outlive the theater); creates nothing.
  ArchiveTheater(TheaterParts& parts, const ArchiveEntry& entry, const TheaterOptions& options);
  // Detaches and shuts down the session's sound, destroys the session and
  // gives the game UI back; logs "theater: <id> closed" when a session was made.
  ~ArchiveTheater();
  ArchiveTheater(const ArchiveTheater&) = delete;
  ArchiveTheater& operator=(const ArchiveTheater&) = delete;

  // Builds and starts the session; false (logged) when it cannot start, and
  // the caller then destroys the theater.
  bool Start();
  // One game tick of the session and the phase rules; nothing once Done or
  // without a session.
  void Tick(float dt);
  // The player leaves: Finish("left").
  void Leave();
  // Freezes or resumes the session's own sound (nothing when it runs silent).
  void SetSoundFrozen(bool frozen);
  // The main game's display options as they are now (the menu may change
  // them while the replay runs); the next tick hands them to the session.
  void SetDisplay(const TheaterDisplay& display) { options_.display = display; }
  // The main game's volume and playback device as they are now (the sound
  // page may change them while the replay runs). A changed volume reaches the
  // session's sound at once, or at the end of the teaser's silent run; a
  // changed device makes a sound that plays on a device open it again.
  void SetSoundOutput(float volume, std::string_view outputDevice);
  // Ends the session once; a later call keeps the first reason.
  void Finish(std::string_view reason);
  // Whether the session shows what it was opened for.
  bool ShowsPicture() const;
  // Whether the player looks around by their own camera: the free camera of
  // a free-camera cutscene, or the model view's orbit. There cross and
  // confirm belong to the camera, not to leaving.
  bool InFreeLook() const { return phase_ != TheaterPhase::Done && (freeCameraOn_ || modelView_); }

  // The frame's camera: the free camera when on, else the model-view camera
  // in the model view, else the session's.
  void ViewCamera(Camera& out) const;
  // Appends the frame's draws: the session's outside the model view, the
  // model's own draw, or in gimmick mode the session's gimmick draws of the
  // viewed model only.
  void CollectDraws(std::vector<DrawItem>& out);
  // The model view replaces the frame's lighting by the museum lights; the
  // free camera switches depth of field and motion blur off.
  void ApplyModelLighting(SceneLighting& lighting) const;
  // Flies the free camera (Playing) or the model-view camera (ModelView)
  // with the frame's free-camera input, kept within its leash.
  void MoveCamera(float dt, const FreeCameraInput& input);

  // Where the level data places cutscene `name`: true with `placement`
  // (stage world times the entity's transform) when a trap's demo element
  // or a message script names it; `viewer`, when given, gets the trigger box
  // a trap plays it from (left alone when there is none).
  bool FindPlacement(const std::string& name, glm::mat4& placement, glm::vec3* viewer);

  TheaterKind kind() const { return kind_; }
  TheaterPhase phase() const { return phase_; }
  const ArchiveEntry& entry() const { return *entry_; }
  const TheaterOptions& options() const { return options_; }
  std::uint64_t tickCount() const { return tickCount_; }
  std::int32_t loopIndex() const { return loopIndex_; }
  bool loopEntered() const { return loopEntered_; }
  std::int32_t readyCount() const { return readyCount_; }
  bool seenPlaying() const { return seenPlaying_; }
  double elapsed() const { return elapsed_; }
  bool fastForward() const { return fastForward_; }
  // The session (null before Start and after a failed one).
  TheaterSession* session() { return session_.get(); }

  bool freeEntry() const { return freeEntry_; }
  bool freeCameraOn() const { return freeCameraOn_; }
  const Camera& freeCamera() const { return freeCamera_; }
  const glm::vec3& freeCameraStart() const { return freeCameraStart_; }
  bool follow() const { return follow_; }
  bool followTargetSet() const { return followTargetSet_; }
  const glm::vec3& followTarget() const { return followTarget_; }
  bool modelView() const { return modelView_; }
  const Camera& modelCamera() const { return modelCamera_; }
  const glm::vec3& modelCameraStart() const { return modelCameraStart_; }
  bool gimmickMode() const { return gimmickMode_; }
  std::int32_t gimmickIndex() const { return gimmickIndex_; }
  const ModelEntry* viewedModel() const { return viewedModel_; }
  const std::vector<DrawItem>& ownDraws() const { return ownDraws_; }
  const glm::vec3& placement() const { return placement_; }
  const glm::mat4& centring() const { return centring_; }
  float heading() const { return heading_; }
  const glm::vec3& orbitTarget() const { return orbitTarget_; }
  float orbitYaw() const { return orbitYaw_; }
  float orbitPitch() const { return orbitPitch_; }
  float orbitDistance() const { return orbitDistance_; }
  const glm::vec3& lightTarget() const { return lightTarget_; }
  float lightSize() const { return lightSize_; }

 private:
  void TickWaiting();
  void TickPlaying(float dt);
  void SetPlaying();
  // Room, Demo and Kill: the cutscene placed by the level data (or at the
  // player for Kill) and played; phase Playing.
  void PlaceDemo();
  // Model: the model or gimmick put up before the player; phase ModelView.
  void PlaceModel();
  void UpdateModelView();
  // Free-camera entries while their cutscene runs: the camera at the ghost.
  void StartFreeCamera();
  // Plain cutscenes: the eye camera turned at the cutscene's models.
  void FollowDemo(float dt);
  // FindPlacement with the names already being searched (each name is
  // searched once per placement, so level data whose cutscenes name each
  // other in a ring ends).
  bool FindPlacementOnce(const std::string& name, glm::mat4& placement, glm::vec3* viewer,
                         std::vector<std::string>& searching);
  glm::mat4 SlotTransform() const;

  TheaterParts& parts_;
  const ArchiveEntry* entry_;
  TheaterOptions options_;
  TheaterKind kind_;
  TheaterPhase phase_ = TheaterPhase::Waiting;
  std::unique_ptr<TheaterSession> session_;
  std::unique_ptr<TheaterSound> sound_;
  bool scripted_ = false;  // the session walks by the theater's input script
  bool uiEntered_ = false;
  std::uint64_t tickCount_ = 0;
  std::int32_t loopIndex_ = -1;
  bool loopEntered_ = false;
  std::int32_t readyCount_ = 0;
  bool seenPlaying_ = false;
  double elapsed_ = 0.0;
  bool fastForward_ = false;
  bool follow_ = false;
  bool followTargetSet_ = false;
  glm::vec3 followTarget_{0.0f};
  bool freeEntry_ = false;
  bool freeCameraOn_ = false;
  Camera freeCamera_;
  glm::vec3 freeCameraStart_{0.0f};
  bool modelView_ = false;
  Camera modelCamera_;
  glm::vec3 modelCameraStart_{0.0f};
  bool gimmickMode_ = false;
  std::int32_t gimmickIndex_ = -1;
  const ModelEntry* viewedModel_ = nullptr;
  std::vector<DrawItem> ownDraws_;
  glm::vec3 placement_{0.0f};
  glm::mat4 centring_{1.0f};
  float heading_ = 0.0f;
  glm::vec3 orbitTarget_{0.0f};
  float orbitYaw_ = 0.0f;
  float orbitPitch_ = -0.1f;
  float orbitDistance_ = 2.5f;
  glm::vec3 lightTarget_{0.0f};
  float lightSize_ = 0.5f;
};

}  // namespace hv::game
