// The archive theater: an Archive entry of kind Demo (a cutscene) or Model
// replayed in a second game session with its own sound. The theater starts
// the session on the entry's floor, drives it (a scripted walk into the
// hallway for plain cutscenes) until the entry's scene is on screen, and ends
// it when the scene is over, when it never comes or when the player leaves.
// The main session is never touched: the frame loop runs Tick in place of
// its update while a theater exists and destroys the theater on the frame
// after it is Done.
//
// What it does not do yet: placing the cutscene or the model, the follow,
// free and orbit cameras and the model-view lighting. The kinds reach their
// phase without placing anything (PlaceScene is where that goes).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "game/extras/archive_keys.h"
#include "game/extras/theater_parts.h"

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

// Copied into the theater at construction; the frame loop fills it.
struct TheaterOptions {
  bool soundOn = false;
  bool soundFlag = false;  // the session sound's first Init argument
  float volume = 1.0f;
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
  // Ends the session once; a later call keeps the first reason.
  void Finish(std::string_view reason);
  // Whether the session shows what it was opened for.
  bool ShowsPicture() const;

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

 private:
  void TickWaiting();
  void TickPlaying();
  // The cutscene or the model goes where the level places it; until the
  // placement lands the phase alone changes.
  void PlaceScene();
  void SetPlaying();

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
  bool freeEntry_ = false;
};

}  // namespace hv::game
