// Stand-ins for the subsystems around the UI graph store: a placed UI model
// that records resets and draws, UI resources serving models from memory, a
// game session with its functor queue and archive marks, a cutscene player,
// a seed sequence and the extras' archive names.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ui/fake_uif_instance.h"
#include "ui/graphs/ui_graph_services.h"

namespace hv::test::ui {

// Passes model, lookup and override calls on to an inner fake, and keeps a count of resets and a
// list of draws for a test to check.
class FakeInstance : public hv::ui::UiGraphInstance {
 public:
  // The arguments of one Draw call. The list and canvas are kept as bare addresses, good for
  // telling which object was passed; nothing here reads through them.
  struct DrawCall {
    const void* list;
    const void* canvas;
    int language;
    float opacity;
    glm::vec2 offset;
  };

  explicit FakeInstance(const hv::ui::UifModel& model) : inner_(model) {}

  const hv::ui::UifModel* Model() const override { return inner_.Model(); }
  std::span<const std::int32_t> NodesByKey(std::uint32_t key) const override { return inner_.NodesByKey(key); }
  std::span<const hv::ui::UifGroupRef> VertexGroupsByKey(std::uint32_t key) const override {
    return inner_.VertexGroupsByKey(key);
  }
  hv::ui::UifNodeOverrides* Overrides(std::int32_t nodeIndex) override { return inner_.Overrides(nodeIndex); }
  // Counts the call and also resets the inner fake, so overrides and States go through the same
  // object.
  void ResetNodeStates() override {
    ++resets;
    inner_.ResetFrame();
  }
  // Records the call and draws nothing; the list is left untouched.
  void Draw(hv::ui::UiDrawList& list, const hv::ui::UiCanvas& canvas, int language, float opacity,
            glm::vec2 offset) override {
    draws.push_back({&list, &canvas, language, opacity, offset});
  }

  const std::vector<hv::ui::UifNodeOverrides>& States() const { return inner_.States(); }

  int resets = 0;
  std::vector<DrawCall> draws;

 private:
  FakeUifInstance inner_;
};

class FakeResources : public hv::ui::UiGraphResources {
 public:
  // Each model has its own heap allocation, so its address holds while other paths are added.
  // Adding the same path again destroys the earlier model, and pointers to it must no longer be
  // used.
  void AddModel(std::string path, hv::ui::UifModel model) {
    models_[std::move(path)] = std::make_unique<hv::ui::UifModel>(std::move(model));
  }
  // Needs the exact path; an unknown one gives null.
  const hv::ui::UifModel* Model(std::string_view path) override {
    const auto it = models_.find(std::string(path));
    return it == models_.end() ? nullptr : it->second.get();
  }
  std::unique_ptr<hv::ui::UiGraphInstance> CreateInstance(const hv::ui::UifModel& model) override {
    auto instance = std::make_unique<FakeInstance>(model);
    // Noted before ownership passes to the caller, so a test can still reach the instance through
    // this plain pointer.
    created.push_back(instance.get());
    return instance;
  }

  // Every instance made, in order (owned by the store; valid while their
  // graph lives).
  std::vector<FakeInstance*> created;

 private:
  std::map<std::string, std::unique_ptr<hv::ui::UifModel>> models_;
};

// Answers from the states map, which a test fills by name. A name that isn't there counts as not
// playing and without a frame mark.
class FakeCutscenes : public hv::ui::UiGraphCutscenes {
 public:
  struct State {
    // True from the start, so adding a name with a default State is enough to make it play.
    bool playing = true;
    bool frameMark = false;
  };
  bool IsPlaying(std::string_view name) const override {
    const auto it = states.find(std::string(name));
    return it != states.end() && it->second.playing;
  }
  // A mark shows only while the cutscene plays: with playing false, frameMark has no effect.
  bool HasFrameMark(std::string_view name) const override {
    const auto it = states.find(std::string(name));
    return it != states.end() && it->second.playing && it->second.frameMark;
  }
  float PlaybackRate() const override { return rate; }

  std::map<std::string, State> states;
  float rate = 1.0f;
};

// Plays the game's side from plain public members: a test sets the queue, the bug screen and the
// cutscenes, and reads back the marked names.
class FakeGame : public hv::ui::UiGraphGame {
 public:
  void TakeUiFunctorEvents(std::vector<hv::ui::UiFunctorEvent>& out) override {
    // Replaces what the caller's vector held instead of appending. The clear afterwards makes sure
    // the queue is empty, since a moved-from vector has no promised content; a second call without
    // new events gives an empty list.
    out = std::move(queue);
    queue.clear();
  }
  int ForcedBugScreen() const override { return forcedBugScreen; }
  // Keeps call order and repeats, so a name marked twice appears twice.
  void MarkArchiveReached(std::string_view name) override { marked.emplace_back(name); }
  const hv::ui::UiGraphCutscenes& Cutscenes() const override { return cutscenes; }

  std::vector<hv::ui::UiFunctorEvent> queue;
  int forcedBugScreen = -1;
  std::vector<std::string> marked;
  FakeCutscenes cutscenes;
};

// Hands out the listed values from the front, then 0 once they run out. The asked count also grows
// for those calls, so it can exceed the number of values given.
class FakeSeeds : public hv::ui::UiGraphSeeds {
 public:
  std::uint64_t NextSeed() override {
    ++asked;
    if (values.empty()) return 0;
    const std::uint64_t v = values.front();
    values.pop_front();
    return v;
  }
  std::deque<std::uint64_t> values;
  int asked = 0;
};

class FakeExtras : public hv::ui::UiGraphExtras {
 public:
  // The key is the name behind a fixed prefix: "a" gives "bug:a".
  std::string BugPictureKey(std::string_view name) const override { return "bug:" + std::string(name); }
};

}  // namespace hv::test::ui
