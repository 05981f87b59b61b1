// A stand-in for the game UI's UIF instance: the key lookups and node
// overrides of a model, as the UI animation player uses them.
#pragma once

#include <vector>

#include "formats/ui/uif_instance.h"

namespace hv::test::ui {

class FakeUifInstance : public hv::ui::UifInstanceBase {
 public:
  // Without a model.
  FakeUifInstance() : model_(nullptr) {}
  explicit FakeUifInstance(const hv::ui::UifModel& model) : model_(&model), states_(model.nodes.size()) {
    index_.Build(model);
  }

  const hv::ui::UifModel* Model() const override { return model_; }
  std::span<const std::int32_t> NodesByKey(std::uint32_t key) const override { return index_.Nodes(key); }
  std::span<const hv::ui::UifGroupRef> VertexGroupsByKey(std::uint32_t key) const override {
    return index_.Groups(key);
  }
  hv::ui::UifNodeOverrides* Overrides(std::int32_t nodeIndex) override {
    return nodeIndex >= 0 && static_cast<std::size_t>(nodeIndex) < states_.size() ? &states_[nodeIndex] : nullptr;
  }
  void ResetFrame() {
    for (auto& s : states_) s.ResetFrame();
  }

  const std::vector<hv::ui::UifNodeOverrides>& States() const { return states_; }

 private:
  const hv::ui::UifModel* model_;
  hv::ui::UifKeyIndex index_;
  std::vector<hv::ui::UifNodeOverrides> states_;
};

}  // namespace hv::test::ui
