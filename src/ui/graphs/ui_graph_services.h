// What the UI graph store needs of the subsystems around it, as interfaces
// that those subsystems implement: the game UI (its resources, placed UI
// models and their drawing), the game session (its queue of UI functor
// events, the forced bug screen and the archive), the cutscene player, the
// scripts' random seeds and the extras' archive names.
//
// All of them are called on the main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "formats/ui/uif_instance.h"
#include "ui/canvas/ui_canvas.h"

namespace hv::ui {

// The game UI's draw list; the store only hands it on.
class UiDrawList;

// A UI model placed in the UI, bound to its model: the animation player and
// the store write its node overrides, and the game UI's instance renderer
// records it.
class UiGraphInstance : public UifInstanceBase {
 public:
  // Clears the per-frame overrides of every node (UifNodeOverrides::ResetFrame).
  virtual void ResetNodeStates() = 0;
  // Records the visible nodes into the draw list.
  virtual void Draw(UiDrawList& list, const UiCanvas& canvas, int language, float opacity, glm::vec2 offset) = 0;
};

// The game UI's resources: they own the UI models for their whole life.
class UiGraphResources {
 public:
  virtual ~UiGraphResources() = default;
  // The model cached under the path, else read and loaded; null (after their
  // own log line) when it is missing or does not load.
  virtual const UifModel* Model(std::string_view path) = 0;
  // A new instance bound to the model (one node state per model node).
  virtual std::unique_ptr<UiGraphInstance> CreateInstance(const UifModel& model) = 0;
};

// A UI functor event that the cutscene player queued in the game session.
struct UiFunctorEvent {
  std::string cutscene;
  std::uint64_t functor = 0;  // compared by its low 48 bits
  std::uint64_t graphId = 0;
  std::string path;
  std::uint64_t eventKey = 0;
};

// The cutscene player's side.
class UiGraphCutscenes {
 public:
  virtual ~UiGraphCutscenes() = default;
  // A cutscene of that name runs and has not finished.
  virtual bool IsPlaying(std::string_view cutscene) const = 0;
  // A running, unfinished cutscene of that name has its frame mark set.
  virtual bool HasFrameMark(std::string_view cutscene) const = 0;
  // The factor that scales cutscene time.
  virtual float PlaybackRate() const = 0;
};

// The game session's side.
class UiGraphGame {
 public:
  virtual ~UiGraphGame() = default;
  // Moves the queued UI functor events into `out` (replacing its contents)
  // and leaves the game's queue empty.
  virtual void TakeUiFunctorEvents(std::vector<UiFunctorEvent>& out) = 0;
  // The "--bug-screen" start option: -1 (none) or 0 to 6.
  virtual int ForcedBugScreen() const = 0;
  // Marks an archive entry as reached in play (once per entry).
  virtual void MarkArchiveReached(std::string_view name) = 0;
  // The cutscene player of the session.
  virtual const UiGraphCutscenes& Cutscenes() const = 0;
};

// The scripts' random seeds: a deterministic sequence when a fixed seed is
// set (test runs), else the steady clock in nanoseconds.
class UiGraphSeeds {
 public:
  virtual ~UiGraphSeeds() = default;
  virtual std::uint64_t NextSeed() = 0;
};

// The extras' archive: the key a bug screen marks its picture with ("bug:"
// and the screen's picture name).
class UiGraphExtras {
 public:
  virtual ~UiGraphExtras() = default;
  virtual std::string BugPictureKey(std::string_view bugScreen) const = 0;
};

}  // namespace hv::ui
