/*
 * Keeps the UI graphs that cutscenes open: it loads and caches their files, runs their actions and
 * advances and draws the placed models. Update is the frame's entry point: it takes the queued
 * functor events, which create, start or trigger graphs, then drops graphs whose cutscene has
 * ended, then moves the animations on. Actions don't draw; they change layout visibility, node
 * flags and animation players, which Update turns into node overrides and Draw then shows. A bug
 * screen is one such event plus some state, namely its graph, index and elapsed time, which the
 * colour and completion queries read.
 */
#include "ui/graphs/ui_graph_store.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/log.h"
#include "core/name_hash.h"
#include "vfs/vfs.h"

namespace hv::ui {
namespace {

// Functors and the special event keys are compared by their low 48 bits, so incoming values are
// masked first.
constexpr std::uint64_t kMask48 = 0xFFFFFFFFFFFFULL;
constexpr std::uint64_t kFirstBugScreenKey = 0x119CABD7B66AULL;  // also the key of screen 6

// The key names the event to run in the graph, the name goes into the archive key, the colour is
// returned by BugScreenColour, and the description is used for the log alone.
struct BugScreen {
  std::uint64_t key;
  const char* name;
  std::uint8_t r, g, b;
  const char* description;
};

// The position is the screen index used throughout, and it doesn't follow the number in the name:
// index 2 is qorv_bug_4 and index 6 is qorv_bug_3. FireEvent treats index 6 specially, so entries
// can't be reordered freely.
constexpr std::array<BugScreen, kBugScreenCount> kBugScreens = {{
    {kFirstBugScreenKey, "qorv_bug_1", 110, 111, 110, "qorv_bug_1, grey, mirrored lines"},
    {0x69D97AC6AF45ULL, "qorv_bug_2", 0, 0, 0, "qorv_bug_2, black, Fix this damn bug"},
    {0xC19FC491E18FULL, "qorv_bug_4", 255, 255, 255, "qorv_bug_4, white, Knowing you ... -J"},
    {0xF89D156E5DA1ULL, "qorv_bug_5", 255, 0, 0, "qorv_bug_5, red, I'm heading there now"},
    {0xED7A96A7C6B6ULL, "qorv_bug_6", 255, 255, 0, "qorv_bug_6, yellow, I'll call later"},
    {0xA957904C892DULL, "qorv_bug_7", 0, 0, 0, "qorv_bug_7, black, This game is purely fictitious"},
    {kFirstBugScreenKey, "qorv_bug_3", 255, 255, 0, "qorv_bug_3, yellow, Release the game for free (port addition)"},
}};

struct FunctorCodes {
  std::uint64_t create = HashName48("DemoUiFunctor_Create");
  std::uint64_t start = HashName48("DemoUiFunctor_Start");
};

const FunctorCodes& Functors() {
  // The names are hashed once, on the first call.
  static const FunctorCodes codes;
  return codes;
}

// The file name of a path without its directory and its last extension.
std::string_view Stem(std::string_view path) {
  // For example, "ui/demo/panel.v2.bin" gives "panel.v2". The directory goes first, so a dot in a
  // directory name is not mistaken for an extension.
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Reads and loads a file into a new T, or logs "ui: {kind} {path}: {why}".
template <class T>
std::unique_ptr<T> LoadFile(const Vfs* vfs, const char* kind, std::string_view path) {
  // Stays empty without a file system, so that case is logged as "not found" too.
  std::optional<std::vector<std::uint8_t>> bytes;
  if (vfs) bytes = vfs->Read(path);
  if (!bytes) {
    LogError("ui: {} {}: not found", kind, path);
    return nullptr;
  }
  auto object = std::make_unique<T>();
  std::string error;
  if (!object->Load(ByteSpan(*bytes), &error)) {
    LogError("ui: {} {}: {}", kind, path, error);
    return nullptr;
  }
  return object;
}

}  // namespace

std::uint64_t CreateGraphFunctor() { return Functors().create; }
std::uint64_t StartGraphFunctor() { return Functors().start; }

// An index outside the table gives an empty view; otherwise the view points at a string literal
// and stays valid.
std::string_view BugScreenName(int index) {
  if (index < 0 || index >= kBugScreenCount) return {};
  return kBugScreens[static_cast<std::size_t>(index)].name;
}

UiGraphStore::UiGraphStore(Services services) : services_(services) {}
UiGraphStore::~UiGraphStore() = default;

std::shared_ptr<const UigbGraph> UiGraphStore::Graph(std::string_view path) {
  const std::string key(path);
  if (const auto it = graphs_.find(key); it != graphs_.end()) return it->second;
  std::shared_ptr<const UigbGraph> graph = LoadFile<UigbGraph>(services_.vfs, "graph", path);
  // Only successes are cached: a file that failed is read, and its error logged, again on the next
  // request.
  if (graph) graphs_.emplace(key, graph);
  return graph;
}

std::shared_ptr<const UilbLayout> UiGraphStore::Layout(std::string_view path) {
  const std::string key(path);
  if (const auto it = layouts_.find(key); it != layouts_.end()) return it->second;
  std::shared_ptr<const UilbLayout> layout = LoadFile<UilbLayout>(services_.vfs, "layout", path);
  if (layout) layouts_.emplace(key, layout);
  return layout;
}

// The cache owns the animation and the caller gets a plain pointer, which is also handed to the
// players. Growing the map doesn't move the object, and Clear leaves this cache alone, so the
// pointer outlives the graphs.
const UiaAnimation* UiGraphStore::Animation(std::string_view path) {
  const std::string key(path);
  if (const auto it = animations_.find(key); it != animations_.end()) return it->second.get();
  std::unique_ptr<UiaAnimation> animation = LoadFile<UiaAnimation>(services_.vfs, "animation", path);
  if (!animation) return nullptr;
  return animations_.emplace(key, std::move(animation)).first->second.get();
}

// Builds the new record completely before touching the list, so a failure leaves an existing graph
// with the same id in place. The new graph isn't drawn until StartDemoGraph.
bool UiGraphStore::CreateDemoGraph(std::string_view cutscene, std::uint64_t id, std::string_view path) {
  if (!services_.resources || path.empty()) {
    LogWarn("ui: demo {} graph {:#x} without a file", cutscene, id);
    return false;
  }
  std::shared_ptr<const UigbGraph> graph = Graph(path);
  if (!graph) return false;

  auto record = std::make_unique<DemoUiGraph>();
  record->cutscene = std::string(cutscene);
  record->id = id;
  record->graph = graph;
  for (const std::string& layoutPath : graph->layoutPaths) {
    DemoUiLayout layout;
    // Show actions refer to a layout by this hash of its bare file name.
    layout.name = HashName48(Stem(layoutPath));
    layout.path = layoutPath;
    layout.layout = Layout(layoutPath);
    if (layout.layout) {
      for (const UilbElement& element : layout.layout->elements) {
        const UifModel* model = services_.resources->Model(element.modelPath);
        // A missing model skips just this element, so the index of a part need not match the index
        // of its element.
        if (!model) continue;
        DemoUiPart part;
        part.model = model;
        part.instance = services_.resources->CreateInstance(*model);
        if (!part.instance) continue;
        // One flag per model node; 0 means that no show action has named the node yet.
        part.nodeFlags.assign(model->nodes.size(), 0);
        part.animationNames = element.animationNames;
        layout.parts.push_back(std::move(part));
      }
    }
    // A layout that failed to load is kept without parts; RunPlay checks for this.
    record->layouts.push_back(std::move(layout));
  }

  // Must come before the push_back: the new record has the same id and would be erased too.
  std::erase_if(demoGraphs_, [id](const std::unique_ptr<DemoUiGraph>& g) { return g->id == id; });
  LogInfo("ui: demo {} graph {:#x} {} ({} layouts)", cutscene, id, path, record->layouts.size());
  demoGraphs_.push_back(std::move(record));
  return true;
}

bool UiGraphStore::StartDemoGraph(std::uint64_t id) {
  DemoUiGraph* graph = FindDemoGraph(id);
  if (!graph) {
    LogWarn("ui: demo graph {:#x} start before create", id);
    return false;
  }
  graph->started = true;
  RunActions(*graph, graph->graph->startActions);
  return true;
}

DemoUiGraph* UiGraphStore::FindDemoGraph(std::uint64_t id) {
  // Shares the search with the const overload; as_const selects that overload, without which this
  // would call itself. Casting the const away is allowed because the store itself isn't const
  // here.
  return const_cast<DemoUiGraph*>(std::as_const(*this).FindDemoGraph(id));
}

const DemoUiGraph* UiGraphStore::FindDemoGraph(std::uint64_t id) const {
  for (const auto& graph : demoGraphs_) {
    if (graph->id == id) return graph.get();
  }
  return nullptr;
}

void UiGraphStore::RunActions(DemoUiGraph& graph, const std::vector<UigbAction>& actions) {
  for (const UigbAction& action : actions) {
    if (action.kind == kUigbPlay) {
      RunPlay(graph, action);
    } else if (action.kind == kUigbShow) {
      RunShow(graph, action);
    }
  }
}

// Takes the first layout that knows the animation and starts its one or two files on that layout's
// parts. A file that fails to load is left out and the other still plays.
void UiGraphStore::RunPlay(DemoUiGraph& graph, const UigbAction& action) {
  DemoUiLayout* layout = nullptr;
  const UilbAnimation* layoutAnimation = nullptr;
  for (DemoUiLayout& candidate : graph.layouts) {
    if (!candidate.layout) continue;
    layoutAnimation = candidate.layout->FindAnimation(action.animation);
    if (layoutAnimation) {
      layout = &candidate;
      break;
    }
  }
  if (!layout) {
    LogWarn("ui: demo graph animation {:#x} not in its layouts", action.animation);
    return;
  }
  std::array<const UiaAnimation*, 2> files{};
  if (!layoutAnimation->firstPath.empty()) files[0] = Animation(layoutAnimation->firstPath);
  if (!layoutAnimation->secondPath.empty()) files[1] = Animation(layoutAnimation->secondPath);

  const std::uint64_t name = layoutAnimation->name;
  const auto listsIt = [name](const DemoUiPart& part) {
    return std::find(part.animationNames.begin(), part.animationNames.end(), name) != part.animationNames.end();
  };
  // If at least one part lists the animation, only the parts that list it play it; if none does,
  // all of them do. With three parts and one listing it, one plays; with no listing, all three
  // play.
  const bool someListIt = std::any_of(layout->parts.begin(), layout->parts.end(), listsIt);
  const float speed = layoutAnimation->speed * action.speed;
  for (DemoUiPart& part : layout->parts) {
    if (someListIt && !listsIt(part)) continue;
    for (const UiaAnimation* file : files) {
      if (file) part.player.Play(file, speed, action.loop);
    }
  }
}

// Works on two levels: a target that names the layout, or the whole-layout value, switches the
// layout itself, and any other target switches the nodes of that name in all its parts. Only the
// first layout with a matching name is considered.
void UiGraphStore::RunShow(DemoUiGraph& graph, const UigbAction& action) {
  for (DemoUiLayout& layout : graph.layouts) {
    if (layout.name != action.layout) continue;
    if (action.target == layout.name || action.target == kWholeLayoutTarget) {
      layout.visible = action.visible;
      return;
    }
    // 0x101 shows and 0x100 hides. The high bit keeps a hidden node distinct from the 0 of an
    // untouched one.
    const std::uint16_t flag = static_cast<std::uint16_t>(0x100 + (action.visible ? 1 : 0));
    for (DemoUiPart& part : layout.parts) {
      for (std::size_t i = 0; i < part.model->nodes.size() && i < part.nodeFlags.size(); ++i) {
        if (part.model->NodeName(part.model->nodes[i]) == action.target) part.nodeFlags[i] = flag;
      }
    }
    return;
  }
}

bool UiGraphStore::RunEvent(DemoUiGraph& graph, std::uint64_t key) {
  const UigbEvent* event = graph.graph->FindEvent(key);
  if (!event) {
    LogWarn("ui: demo graph {:#x} has no event {:#x}", graph.id, key);
    return false;
  }
  LogInfo("ui: demo graph {:#x} event {:#x} ({} actions)", graph.id, key, event->actions.size());
  RunActions(graph, event->actions);
  return true;
}

// A forced index in range is used as it is; any other, such as -1, leads to a pick from the seed.
// A seed whose low 32 bits are 0, as when there is no seed source, stays 0 through the shifts and
// gives screen 0.
int UiGraphStore::PickBugScreen(int forced) {
  if (forced >= 0 && forced < kBugScreenCount) return forced;
  auto x = static_cast<std::uint32_t>(services_.seeds ? services_.seeds->NextSeed() : 0);
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 5;
  return static_cast<int>(x % kBugScreenCount);
}

bool UiGraphStore::FireEvent(std::uint64_t id, std::uint64_t key, int forced) {
  DemoUiGraph* graph = FindDemoGraph(id);
  if (!graph) {
    LogWarn("ui: demo graph {:#x} text {:#x} with no graph", id, key);
    return false;
  }
  const std::uint64_t masked = key & kMask48;
  if (masked == kBugScreenEvent) {
    bugGraph_ = id;
    // Each new bug screen restarts the clock that BugScreenDone checks.
    bugSeconds_ = 0.0f;
    const int index = PickBugScreen(forced);
    bugIndex_ = index;
    pendingBugNotice_ = index;
    const BugScreen& screen = kBugScreens[static_cast<std::size_t>(index)];
    LogInfo("ui: bug screen {} of {} ({}){}", index, kBugScreenCount, screen.description, forced >= 0 ? ", forced" : "");
    if (index == 6) {
      if (const UigbEvent* event = graph->graph->FindEvent(kFirstBugScreenKey)) {
        // Screen 6 is screen 0's event with everything hidden but one target.
        std::vector<UigbAction> actions = event->actions;
        for (UigbAction& action : actions) {
          if (action.kind == kUigbShow) action.visible = action.target == kBugScreen6Target;
        }
        LogInfo("ui: demo graph {:#x} event qorv_bug_3 ({} actions)", id, actions.size());
        RunActions(*graph, actions);
        return true;
      }
    }
    // Screen 6 also gets here if the graph lacks that event; its key is the same, so RunEvent then
    // logs the miss and returns false.
    return RunEvent(*graph, screen.key);
  }
  // Ends the bug screen's state, so its colour turns transparent and its clock stops. The graph's
  // own event for this key still runs afterwards.
  if (masked == kBugScreenEndEvent) bugGraph_ = 0;
  return RunEvent(*graph, key);
}

void UiGraphStore::Update(UiGraphGame& game, float seconds, bool freeze) {
  events_.clear();
  game.TakeUiFunctorEvents(events_);
  const FunctorCodes& functors = Functors();
  for (const UiFunctorEvent& event : events_) {
    const std::uint64_t functor = event.functor & kMask48;
    // Events run in queue order, so a graph can be created, started and triggered within one
    // update, provided they were queued that way.
    if (functor == functors.create) {
      CreateDemoGraph(event.cutscene, event.graphId, event.path);
    } else if (functor == functors.start) {
      StartDemoGraph(event.graphId);
    } else if (functor == kFireEventFunctor) {
      FireEvent(event.graphId, event.eventKey, game.ForcedBugScreen());
      if (pendingBugNotice_ >= 0) {
        const std::string_view name = BugScreenName(pendingBugNotice_);
        // Cleared before the check for extras, so a notice is used up even when nothing can be
        // marked.
        pendingBugNotice_ = -1;
        if (services_.extras) game.MarkArchiveReached(services_.extras->BugPictureKey(name));
      }
    }
  }
  events_.clear();

  const UiGraphCutscenes& cutscenes = game.Cutscenes();
  const std::size_t before = demoGraphs_.size();
  std::erase_if(demoGraphs_, [&](const std::unique_ptr<DemoUiGraph>& g) {
    // Graphs without a cutscene name are never closed here. As this follows the events, a graph
    // just created for a cutscene that isn't playing is dropped in the same update.
    return !g->cutscene.empty() && (!cutscenes.IsPlaying(g->cutscene) || cutscenes.HasFrameMark(g->cutscene));
  });
  if (const std::size_t closed = before - demoGraphs_.size(); closed > 0) {
    LogInfo("ui: {} demo graphs closed with the demo", closed);
  }

  // For example, 0.02 s at rate 0.5 advances 0.01 s. When frozen the step is 0, but the loop below
  // still runs, so the overrides are rebuilt and the picture holds.
  const float step = freeze ? 0.0f : seconds * cutscenes.PlaybackRate();
  if (bugGraph_ != 0) bugSeconds_ += step;

  for (const auto& graph : demoGraphs_) {
    for (DemoUiLayout& layout : graph->layouts) {
      for (DemoUiPart& part : layout.parts) {
        part.player.Advance(step);
        // The order matters: the reset clears last frame's overrides, the flags set the
        // visibility, and the player applies its values last, on top of the flags.
        part.instance->ResetNodeStates();
        for (std::size_t i = 0; i < part.nodeFlags.size(); ++i) {
          if (UifNodeOverrides* state = part.instance->Overrides(static_cast<std::int32_t>(i))) {
            state->visibility = part.nodeFlags[i];
          }
        }
        part.player.Apply(*part.instance);
      }
    }
  }
}

void UiGraphStore::Draw(UiDrawList& list, const UiCanvas& canvas, int language) {
  for (const auto& graph : demoGraphs_) {
    if (!graph->started) continue;
    for (DemoUiLayout& layout : graph->layouts) {
      if (!layout.visible) continue;
      for (DemoUiPart& part : layout.parts) part.instance->Draw(list, canvas, language, 1.0f, glm::vec2(0.0f));
    }
  }
}

// Transparent black when no bug screen is active or its graph has been closed; otherwise opaque,
// with bytes scaled to 0 to 1, so 110 becomes about 0.43.
glm::vec4 UiGraphStore::BugScreenColour() const {
  if (bugGraph_ == 0 || !FindDemoGraph(bugGraph_) || bugIndex_ < 0 || bugIndex_ >= kBugScreenCount) {
    return glm::vec4(0.0f);
  }
  const BugScreen& screen = kBugScreens[static_cast<std::size_t>(bugIndex_)];
  return {screen.r / 255.0f, screen.g / 255.0f, screen.b / 255.0f, 1.0f};
}

// Done needs both the minimum time and every player in the graph at rest. A closed graph gives
// false, not true.
bool UiGraphStore::BugScreenDone() const {
  if (bugGraph_ == 0 || bugSeconds_ < kBugScreenMinSeconds) return false;
  const DemoUiGraph* graph = FindDemoGraph(bugGraph_);
  if (!graph) return false;
  for (const DemoUiLayout& layout : graph->layouts) {
    for (const DemoUiPart& part : layout.parts) {
      if (part.player.AnyPlaying()) return false;
    }
  }
  return true;
}

// Drops the graphs but keeps the loaded files cached, so opening the same graph again needs no new
// read.
void UiGraphStore::Clear() {
  demoGraphs_.clear();
  bugGraph_ = 0;
}

}  // namespace hv::ui
