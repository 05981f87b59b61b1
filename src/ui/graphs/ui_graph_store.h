// The UI graph store: loads UI graphs, layouts and animations on demand
// (cached by path for the store's life) and runs the UI overlays that
// cutscenes put on screen, among them the bug screens -- full-screen
// pictures, each with a colour, shown when a cutscene fires the bug screen
// event.
//
// The game UI owns one store and drives it on the main thread: Update once
// per game tick (it takes the game session's queue of UI functor events,
// closes the graphs of ended cutscenes and advances the animations by the
// tick's seconds, which is also the only clock of the bug screen's wait),
// Draw when recording the UI.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec4.hpp>

#include "formats/ui/uia.h"
#include "formats/ui/uia_player.h"
#include "formats/ui/uigb.h"
#include "formats/ui/uilb.h"
#include "ui/graphs/ui_graph_services.h"

namespace hv {
class Vfs;
}  // namespace hv

namespace hv::ui {

// Functor codes of UI functor events, besides the create and start functors
// (the 48-bit codes of "DemoUiFunctor_Create" and "DemoUiFunctor_Start").
inline constexpr std::uint64_t kFireEventFunctor = 0xECEC4D259E21ULL;
// Event keys and show-action targets with a fixed meaning.
inline constexpr std::uint64_t kBugScreenEvent = 0x90BA012E9D3EULL;
inline constexpr std::uint64_t kBugScreenEndEvent = 0xE77E6C72FA82ULL;
inline constexpr std::uint64_t kWholeLayoutTarget = 0xB8A0BF169F98ULL;
inline constexpr std::uint64_t kBugScreen6Target = 0x8F1B33D1D824ULL;
inline constexpr int kBugScreenCount = 7;
// How long a bug screen shows at least before it can count as done.
inline constexpr float kBugScreenMinSeconds = 0.25f;

std::uint64_t CreateGraphFunctor();
std::uint64_t StartGraphFunctor();

// The name of a bug screen ("qorv_bug_1" ...), empty outside 0..6.
std::string_view BugScreenName(int index);

// One layout element whose UI model loaded.
struct DemoUiPart {
  const UifModel* model = nullptr;  // owned by the UI resources
  std::unique_ptr<UiGraphInstance> instance;
  UiaPlayer player;
  std::vector<std::uint16_t> nodeFlags;  // per model node: 0, or 0x100 + visible
  std::vector<std::uint64_t> animationNames;
};

struct DemoUiLayout {
  std::uint64_t name = 0;  // 48-bit code of the file's stem
  std::string path;
  std::shared_ptr<const UilbLayout> layout;  // null when it did not load
  std::vector<DemoUiPart> parts;
  bool visible = true;
};

struct DemoUiGraph {
  std::string cutscene;  // empty for graphs made by the input script
  std::uint64_t id = 0;
  std::shared_ptr<const UigbGraph> graph;
  std::vector<DemoUiLayout> layouts;
  bool started = false;
};

class UiGraphStore {
 public:
  struct Services {
    const Vfs* vfs = nullptr;                // where the files are read
    UiGraphResources* resources = nullptr;   // without them no graph can be created
    UiGraphSeeds* seeds = nullptr;           // the random bug screen; null gives seed 0
    const UiGraphExtras* extras = nullptr;   // bug screen picture keys; null marks nothing
  };

  explicit UiGraphStore(Services services);
  ~UiGraphStore();
  UiGraphStore(const UiGraphStore&) = delete;
  UiGraphStore& operator=(const UiGraphStore&) = delete;

  // Cached loading by path. Null after "ui: graph {}: {}" (layout, animation)
  // with the reader's error or "not found"; failures are not cached.
  std::shared_ptr<const UigbGraph> Graph(std::string_view path);
  std::shared_ptr<const UilbLayout> Layout(std::string_view path);
  const UiaAnimation* Animation(std::string_view path);

  // Builds a graph with its layouts and parts (not started), replacing every
  // graph of the same id. False when there are no resources, the path is
  // empty or the graph does not load (existing graphs stay then).
  bool CreateDemoGraph(std::string_view cutscene, std::uint64_t id, std::string_view path);
  // Marks the graph started and runs its start actions; false without one.
  bool StartDemoGraph(std::uint64_t id);
  // Fires an event key at a graph; `forced` is the forced bug screen (-1 for
  // none). False when there is no graph or it has no such event.
  bool FireEvent(std::uint64_t id, std::uint64_t key, int forced);
  DemoUiGraph* FindDemoGraph(std::uint64_t id);
  const DemoUiGraph* FindDemoGraph(std::uint64_t id) const;

  void Update(UiGraphGame& game, float seconds, bool freeze);
  void Draw(UiDrawList& list, const UiCanvas& canvas, int language);

  // The current bug screen's colour (alpha 1) while its graph exists, else 0.
  glm::vec4 BugScreenColour() const;
  // The bug screen has shown for kBugScreenMinSeconds and nothing of its
  // graph plays any more.
  bool BugScreenDone() const;
  // Deletes every graph and ends the bug screen.
  void Clear();

  const std::vector<std::unique_ptr<DemoUiGraph>>& DemoGraphs() const { return demoGraphs_; }
  std::uint64_t BugGraph() const { return bugGraph_; }
  float BugSeconds() const { return bugSeconds_; }
  int BugIndex() const { return bugIndex_; }

 private:
  void RunActions(DemoUiGraph& graph, const std::vector<UigbAction>& actions);
  void RunPlay(DemoUiGraph& graph, const UigbAction& action);
  void RunShow(DemoUiGraph& graph, const UigbAction& action);
  bool RunEvent(DemoUiGraph& graph, std::uint64_t key);
  int PickBugScreen(int forced);

  Services services_;
  // The caches come first so that they outlive the graphs, whose players
  // point into the animation cache.
  std::unordered_map<std::string, std::unique_ptr<UiaAnimation>> animations_;
  std::unordered_map<std::string, std::shared_ptr<const UilbLayout>> layouts_;
  std::unordered_map<std::string, std::shared_ptr<const UigbGraph>> graphs_;
  std::vector<std::unique_ptr<DemoUiGraph>> demoGraphs_;
  std::uint64_t bugGraph_ = 0;
  float bugSeconds_ = 0.0f;
  int bugIndex_ = 0;
  int pendingBugNotice_ = -1;
  std::vector<UiFunctorEvent> events_;  // reused each tick
};

}  // namespace hv::ui
