// UI data speed beside references measured in the same run:
//  - loading a UI animation of 200 groups x 4 tracks x 120 keys against a
//    memcpy of the file plus filling the same number of key records;
//  - one frame of the animation player (advance and apply) on a 200-node
//    model against sampling the same tracks alone;
//  - building the atlas of a 2,000-glyph font (one level, smoothed) against
//    a memset of the atlas's bytes plus a plain copy of every glyph pixel.
// Read each pair as a ratio of their times.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "formats/text/ffnt.h"
#include "formats/ui/uia.h"
#include "formats/ui/uia_player.h"
#include "formats/ui/uif.h"
#include "formats/ui/uif_instance.h"
#include "support/ui/text_writers.h"
#include "support/ui/ui_writers.h"

namespace {

// Number of groups in the animation and of nodes in the model. The two must agree, since
// BM_PlayerFrame checks the overrides of node kGroups - 1.
constexpr int kGroups = 200;
// Keys in each track, and also the frame count at which BM_PlayerFrameReference wraps.
constexpr int kKeys = 120;

// AnimationFile and Model both hash this name, which is what lets the player find the node for a
// group. Changing the name in one of them alone would leave the groups without nodes.
std::string NodeName(int i) { return "node" + std::to_string(i); }

// Built on the first call and kept for the rest of the run, so spans over the bytes stay valid.
// The benchmarks call it before their timed loops, which keeps the building out of the
// measurement.
const std::vector<std::uint8_t>& AnimationFile() {
  static const std::vector<std::uint8_t> bytes = [] {
    // The fixed seed gives the same keys on every run. The distribution's algorithm is up to the
    // standard library, so the bytes can differ between toolchains.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    std::vector<hv::test::ui::UiaNodeSpec> roots(1);
    std::vector<hv::test::ui::UiaNodeSpec> nodes(kGroups);
    for (int g = 0; g < kGroups; ++g) {
      std::vector<hv::test::ui::UiaUnitSpec> units;
      // One unit per override that BM_PlayerFrame checks: translation, scale, colour and a
      // parameter found by its hashed name.
      for (std::uint32_t key : {hv::ui::kUiaTranslation, hv::ui::kUiaScale, hv::ui::kUiaColour,
                                hv::HashName32("UShift_BaseTex")}) {
        hv::test::ui::UiaTrackSpec track;
        // Odd groups get width 16 and even ones 32, so a load goes through 100 groups of each.
        track.width = (g % 2) ? 16 : 32;
        for (int k = 0; k < kKeys; ++k) {
          track.keys.push_back({1, {value(rng), value(rng), value(rng), value(rng)}});
        }
        units.push_back({key, 0, {track}});
      }
      nodes[g].key = hv::HashName32(NodeName(g));
      nodes[g].block = hv::test::ui::UiaBlockSpec{kKeys, units, std::nullopt};
    }
    // The root gets no key or block of its own, and BM_UiaLoad expects 200 groups, not 201.
    roots[0].children = nodes;
    return hv::test::ui::WriteUia(roots).bytes;
  }();
  return bytes;
}

void BM_UiaLoad(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = AnimationFile();
  for (auto _ : state) {
    // Constructed inside the loop, so the time includes allocating and freeing the animation's
    // storage, as the reference does with its vectors.
    hv::ui::UiaAnimation animation;
    if (!animation.Load(hv::ByteSpan(bytes)) || animation.groups.size() != kGroups) {
      state.SkipWithError("load failed");
      return;
    }
  }
}
BENCHMARK(BM_UiaLoad);

void BM_UiaLoadReference(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = AnimationFile();
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(bytes);
    // 200 x 4 x 120 = 96,000 records, as many as the file has keys.
    std::vector<std::int32_t> times(std::size_t{kGroups} * 4 * kKeys);
    std::vector<glm::vec4> values(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      times[i] = static_cast<std::int32_t>(i);
      // Reading from the copy makes its contents matter to the result. The index wraps, so a file
      // of fewer bytes than there are records is still read in bounds.
      values[i] = glm::vec4(copy[i % copy.size()]);
    }
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_UiaLoadReference);

// The least the player needs to apply an animation: key lookup through an index built once, and
// one override record per node. It keeps a reference to the model, so the model must outlive it.
class Instance : public hv::ui::UifInstanceBase {
 public:
  explicit Instance(const hv::ui::UifModel& model) : model_(model), states_(model.nodes.size()) { index_.Build(model); }
  const hv::ui::UifModel* Model() const override { return &model_; }
  std::span<const std::int32_t> NodesByKey(std::uint32_t key) const override { return index_.Nodes(key); }
  std::span<const hv::ui::UifGroupRef> VertexGroupsByKey(std::uint32_t key) const override { return index_.Groups(key); }
  // The node number indexes the records directly and must be below the model's node count.
  hv::ui::UifNodeOverrides* Overrides(std::int32_t node) override { return &states_[node]; }
  void Reset() {
    for (auto& s : states_) s.ResetFrame();
  }

 private:
  const hv::ui::UifModel& model_;
  hv::ui::UifKeyIndex index_;
  std::vector<hv::ui::UifNodeOverrides> states_;
};

hv::ui::UifModel Model() {
  hv::ui::UifModel model;
  for (int i = 0; i < kGroups; ++i) {
    hv::ui::UifNode node;
    node.params = hv::ui::UifMeshParamDefaults();
    model.AddNode(std::move(node), hv::HashName48(NodeName(i)));
  }
  return model;
}

void BM_PlayerFrame(benchmark::State& state) {
  hv::ui::UiaAnimation animation;
  if (!animation.Load(hv::ByteSpan(AnimationFile()))) {
    state.SkipWithError("load failed");
    return;
  }
  // Declared after the animation and before the instance and the player, so whatever refers to it
  // or to the animation is destroyed first.
  const hv::ui::UifModel model = Model();
  Instance instance(model);
  hv::ui::UiaPlayer player;
  player.Play(&animation, 1.0f, true);
  // Every node has all four tracks, so after each apply the first and the
  // last node carry each override and the looping animation still plays.
  const auto applied = [&](std::int32_t node) {
    const hv::ui::UifNodeOverrides& o = *instance.Overrides(node);
    return o.translationSet && o.scaleSet && o.colourSet && o.paramsSet;
  };
  for (auto _ : state) {
    player.Advance(1.0f / 60.0f);
    // Clears the flags of the previous frame before Apply. Without it the check below would pass
    // on old overrides.
    instance.Reset();
    player.Apply(instance);
    benchmark::ClobberMemory();
    if (!applied(0) || !applied(kGroups - 1) || !player.IsPlaying(&animation)) {
      state.SkipWithError("the frame did not set every node's overrides or the animation stopped");
      return;
    }
  }
}
BENCHMARK(BM_PlayerFrame);

void BM_PlayerFrameReference(benchmark::State& state) {
  hv::ui::UiaAnimation animation;
  if (!animation.Load(hv::ByteSpan(AnimationFile()))) {
    state.SkipWithError("load failed");
    return;
  }
  float frame = 0.0f;
  for (auto _ : state) {
    // Runs 1, 2, ... 119, 0, 1: whole numbers this small are exact in float, so the frame stays
    // within 0 to 119.
    frame = std::fmod(frame + 1.0f, static_cast<float>(kKeys));
    glm::vec4 sum(0.0f);
    for (const hv::ui::UiaGroup& group : animation.groups) {
      // 200 groups of four tracks make 800 samples a frame, with no node lookup and no override
      // written.
      for (const hv::ui::UiaTrack& track : group.tracks) sum += track.Sample(frame);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlayerFrameReference);

const hv::ui::BitmapFont& Font() {
  static const hv::ui::BitmapFont font = [] {
    std::mt19937 rng(5);
    hv::test::ui::FfntSpec fixture;
    fixture.log2Width = 11;
    fixture.log2Height = 10;
    for (std::uint32_t i = 0; i < 2000; ++i) {
      hv::test::ui::FfntGlyphSpec g;
      g.code = 0x4E00 + i;
      g.plane = static_cast<std::uint8_t>(i % 8);
      g.advance = 20;
      for (int y = 0; y < 20; ++y) {
        std::string row;
        // About one pixel in three is set. The generator is used without a distribution, so the
        // pattern is the same with every standard library.
        for (int x = 0; x < 18; ++x) row += (rng() % 3 == 0) ? '#' : '.';
        g.rows.push_back(row);
      }
      fixture.glyphs.push_back(g);
    }
    hv::ui::BitmapFont f;
    // An empty glyph list is how a failed load reaches the callers, which test for it before
    // timing.
    if (!f.Load(hv::ByteSpan(hv::test::ui::WriteFfnt(fixture).bytes))) f.glyphs.clear();
    return f;
  }();
  return font;
}

void BM_FontAtlas(benchmark::State& state) {
  hv::ui::BitmapFont font = Font();
  if (font.glyphs.empty()) {
    state.SkipWithError("font did not load");
    return;
  }
  for (auto _ : state) {
    // A fresh vector per pass, so the atlas's allocation is timed here as the image's is in the
    // reference.
    std::vector<hv::ui::AtlasImage> levels;
    if (!font.BuildAtlas(levels, 1, true)) {
      state.SkipWithError("atlas failed");
      return;
    }
    benchmark::DoNotOptimize(levels.data());
  }
}
BENCHMARK(BM_FontAtlas);

void BM_FontAtlasReference(benchmark::State& state) {
  hv::ui::BitmapFont font = Font();
  std::vector<hv::ui::AtlasImage> levels;
  // Built once, untimed, to learn the atlas's size in bytes and to make sure it can be built.
  if (font.glyphs.empty() || !font.BuildAtlas(levels, 1, true) || levels.empty()) {
    state.SkipWithError("font did not load");
    return;
  }
  const std::size_t bytes = levels[0].pixels.size();
  for (auto _ : state) {
    std::vector<std::uint8_t> image(bytes, 0);
    std::size_t at = 0;
    for (const hv::ui::BitmapGlyph& g : font.glyphs) {
      for (int y = 0; y < g.height; ++y) {
        const std::uint8_t* src = font.sheet.data() + (std::size_t{g.sheetY} + y) * font.sheetWidth + g.sheetX;
        // The remainder keeps the start below bytes - 64, so a row of up to 64 pixels ends inside
        // the image; these glyphs are drawn 18 wide.
        std::memcpy(image.data() + (at + static_cast<std::size_t>(y) * 1024) % (bytes - 64), src, g.width);
      }
      // Only the amount copied matters, not the placement: glyph 43 starts at 43 x 24 = 1032,
      // already in the second row of 1024.
      at += 24;
    }
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_FontAtlasReference);

}  // namespace
