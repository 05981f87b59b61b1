// Fuzz target: UI animation loading, sampling, and playing the animation on
// a model whose nodes and vertex groups carry the animation's group keys.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/ui/uia.h"
#include "formats/ui/uia_player.h"
#include "formats/ui/uif_instance.h"

namespace {

// Loads an animation, samples its tracks and builds a model with nodes under its group keys, then
// lets a player write to that model. This class is the player's target: it resolves keys through
// an index and keeps one override record per node.
class Instance : public hv::ui::UifInstanceBase {
 public:
  // The model must be complete here, because the index and the number of states are not updated
  // for nodes added later.
  explicit Instance(const hv::ui::UifModel& model) : model_(model), states_(model.nodes.size()) { index_.Build(model); }
  const hv::ui::UifModel* Model() const override { return &model_; }
  std::span<const std::int32_t> NodesByKey(std::uint32_t key) const override { return index_.Nodes(key); }
  std::span<const hv::ui::UifGroupRef> VertexGroupsByKey(std::uint32_t key) const override { return index_.Groups(key); }
  hv::ui::UifNodeOverrides* Overrides(std::int32_t node) override {
    // Pointers into states_ stay valid because the vector is never resized; an index outside it
    // gives null.
    return node >= 0 && static_cast<std::size_t>(node) < states_.size() ? &states_[node] : nullptr;
  }

 private:
  const hv::ui::UifModel& model_;
  hv::ui::UifKeyIndex index_;
  std::vector<hv::ui::UifNodeOverrides> states_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::ui::UiaAnimation animation;
  std::string error;
  if (!animation.Load(hv::ByteSpan(data, size), &error)) return 0;
  float sink = 0.0f;
  hv::ui::UifModel model;
  for (const hv::ui::UiaGroup& group : animation.groups) {
    // From the 65th group on no node is added, but the tracks are still checked and sampled.
    if (model.nodes.size() < 64) {
      hv::ui::UifNode node;
      node.params = hv::ui::UifMeshParamDefaults();
      node.vertexGroups.push_back({group.key, {0.0f, 0.0f}, {0}});
      model.AddNode(std::move(node), group.key);
    }
    for (const hv::ui::UiaTrack& track : group.tracks) {
      if (track.times.size() != track.values.size() || track.times.empty()) __builtin_trap();
      // Covers a frame before zero, zero itself, fractions between whole frames and one far beyond
      // usual lengths.
      for (const float frame : {-1.0f, 0.0f, 0.5f, 7.25f, 1e9f}) sink += track.Sample(frame).x;
    }
  }
  Instance instance(model);
  hv::ui::UiaPlayer player;
  player.Play(&animation, 1.0f, true);
  player.Play(&animation, 0.5f, false);
  player.Advance(0.3f);
  player.Apply(instance);
  player.Hold(&animation, 3.0f);
  player.Apply(instance);
  sink += player.CurrentFrame(&animation);
  volatile float keep = sink;
  (void)keep;
  return 0;
}
