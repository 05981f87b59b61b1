// The bloom chain: its layout for the lighting's values and the output
// kinds, the level weights, and its passes in a recorded frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/scene/bloom.h"
#include "render/scene/fake_frames.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;

// Tallies the planned passes that use one pipeline, wherever they stand in the chain. Tests pair
// it with checks at fixed indexes, because a matching total alone would not show that the passes
// are in the right order.
std::size_t CountOf(const std::vector<BloomPass>& passes, BloomPipeline p) {
  return static_cast<std::size_t>(
      std::count_if(passes.begin(), passes.end(), [p](const BloomPass& x) { return x.pipeline == p; }));
}

TEST(Bloom, LevelWeightsSplitBetweenNeighbouringLevels) {
  struct Case {
    float level;
    std::array<float, 4> weights;
  };
  // Levels count from 1, so weight i belongs to level i + 1, and the fraction goes to the upper
  // neighbour: 3.25 gives 0.75 to level 3 and 0.25 to level 4. Levels below 1 act as 1. Level 5 is
  // held just under 4, at about 3.99999, so it still blends levels 3 and 4.
  const Case cases[] = {{1.0f, {1, 0, 0, 0}},     {2.5f, {0, 0.5f, 0.5f, 0}}, {3.25f, {0, 0, 0.75f, 0.25f}},
                        {0.2f, {1, 0, 0, 0}},     {5.0f, {0, 0, 0.00001f, 0.99999f}}};
  for (const Case& c : cases) {
    const std::array<float, 4> w = BloomLevelWeights(c.level);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(w[i], c.weights[i], 1e-5f) << c.level << " weight " << i;
  }
}

TEST(Bloom, TypeValueChoosesTheChainAndItsLength) {
  struct Case {
    float type;
    bool gaussian;
    int passes;
  };
  // The Gaussian chain covers types from 0.1 up to but not including 0.2, and counts as one pass.
  // The other counts match ten times the type, cut to a whole number and held to 1..64: 2.0 gives
  // 20, 10.0 would give 100 and stops at 64, and 0.05 and -3.0 are raised to 1.
  const Case cases[] = {{0.15f, true, 1}, {0.1f, true, 1},  {0.2f, false, 2},  {0.05f, false, 1},
                        {-3.0f, false, 1}, {10.0f, false, 64}, {2.0f, false, 20}, {0.19999f, true, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(BloomGaussian(c.type), c.gaussian) << c.type;
    EXPECT_EQ(BloomPassCount(c.type), c.passes) << c.type;
  }
}

TEST(Bloom, SeparateAddCountsAnyValueAsSet) {
  // A null pointer means unset. The text is not read as a number or a flag, so "0" turns the
  // option on as well.
  EXPECT_FALSE(BloomSeparateAddFrom(nullptr));
  EXPECT_TRUE(BloomSeparateAddFrom(""));
  EXPECT_TRUE(BloomSeparateAddFrom("0"));
}

TEST(Bloom, GaussianChainIsTwoPassesWhateverTheOutput) {
  for (const float type : {0.15f, 0.1f}) {
    for (const bool hdr : {false, true}) {
      BloomInputs in;
      in.type = type;
      in.strength = 0.7f;
      in.hdrOutput = hdr;
      const std::vector<BloomPass> passes = PlanBloom(in);
      // The bright pass comes first, followed by the two blur passes. ASSERT rather than EXPECT,
      // since the lines below index the vector.
      ASSERT_EQ(passes.size(), 3u);
      EXPECT_EQ(passes[0].pipeline, BloomPipeline::Bright);
      EXPECT_EQ(passes[1].pipeline, BloomPipeline::Gaussian);
      // Sources are texture slots while targets are images. Slot 7 is bloom A and slot 8 is bloom
      // B, so this pass blurs A into B along x and the next one reads B back and blurs along y
      // into the sum.
      EXPECT_EQ(passes[1].source, 7);
      EXPECT_EQ(passes[1].target, BloomImage::B);
      EXPECT_EQ(passes[1].p0, glm::vec4(1, 0, 0, 0));
      EXPECT_EQ(passes[2].source, 8);
      EXPECT_EQ(passes[2].target, BloomImage::Sum);
      EXPECT_EQ(passes[2].p0, glm::vec4(0, 1, 0, 0));
    }
  }
}

TEST(Bloom, SdrKawaseChainSumsEveryStepAndClearsTheSumFirst) {
  struct Case {
    float type;
    std::size_t steps;
  };
  for (const Case c : {Case{0.2f, 2}, Case{0.05f, 1}, Case{10.0f, 64}}) {
    BloomInputs in;
    in.type = c.type;
    in.strength = 0.8f;
    in.rowScale = 0.5f;
    const std::vector<BloomPass> passes = PlanBloom(in);
    // Each step is a blur pass followed by a sum pass, so blurs sit at odd indexes and sums at
    // even ones from 2 on. Type 0.2 gives 1 + 2 * 2 = 5 passes, and type 10.0 gives 129.
    ASSERT_EQ(passes.size(), 1 + 2 * c.steps) << c.type;
    EXPECT_EQ(CountOf(passes, BloomPipeline::Kawase), c.steps);
    EXPECT_EQ(CountOf(passes, BloomPipeline::KawaseSum), c.steps);
    // First step: offset 0.5 s, weight d; the sum is cleared once.
    EXPECT_EQ(passes[1].p0, glm::vec4(0.25f, 0.8f, 1, 0));
    EXPECT_TRUE(passes[2].clearSum);
    EXPECT_FALSE(passes[2].clearTarget);
    EXPECT_THAT(passes[2].p1.x, FloatNear(0.8f / static_cast<float>(c.steps), 1e-6f));
    if (c.steps > 1) {
      // The second step's offset is 1.5 times the row scale of 0.5, which is 0.75. Its weight is 1
      // because the strength was already applied in the first blur; applying it again would darken
      // each later step.
      EXPECT_EQ(passes[3].p0, glm::vec4(0.75f, 1.0f, 1, 0));
      EXPECT_FALSE(passes[4].clearSum);
      // The sum weight stays in the shared block for the next blur step.
      EXPECT_THAT(passes[3].p1.x, FloatNear(0.8f / static_cast<float>(c.steps), 1e-6f));
    }
  }
}

TEST(Bloom, SeparateAddUsesAnAdditivePassExceptOnTheHdrChain) {
  BloomInputs in;
  in.type = 0.3f;
  in.strength = 0.6f;
  in.separateAdd = true;
  std::vector<BloomPass> passes = PlanBloom(in);
  // With a separate add each step takes three passes instead of two, the third being the additive
  // one. Type 0.3 makes three steps, so the additive passes stand at indexes 3, 6 and 9, and each
  // adds the strength divided by the steps: 0.6 / 3 = 0.2 in p0.y.
  ASSERT_EQ(passes.size(), 1u + 3 * 3);
  EXPECT_EQ(CountOf(passes, BloomPipeline::KawaseSum), 0u);
  EXPECT_EQ(CountOf(passes, BloomPipeline::KawaseAdditive), 3u);
  EXPECT_EQ(passes[3].target, BloomImage::Sum);
  EXPECT_TRUE(passes[3].clearTarget);
  EXPECT_EQ(passes[3].p0, glm::vec4(0, 0.2f, 0, 0));
  EXPECT_FALSE(passes[6].clearTarget);

  in.hdrOutput = true;
  passes = PlanBloom(in);
  // The same inputs with the option off serve as the reference: on the HDR chain the option must
  // not change the pass count, which stays at two per step, 7 in all.
  BloomInputs plain = in;
  plain.separateAdd = false;
  const std::vector<BloomPass> without = PlanBloom(plain);
  ASSERT_EQ(passes.size(), without.size());
  ASSERT_EQ(passes.size(), 1u + 2 * 3);
  EXPECT_EQ(CountOf(passes, BloomPipeline::KawaseAdditive), 0u);
  EXPECT_EQ(passes[1].p0, glm::vec4(1, 0.6f, 0, 1));
  EXPECT_EQ(passes[2].p0, glm::vec4(1, 0.6f, 0, 2));
  EXPECT_TRUE(passes[2].clearSum);
  EXPECT_THAT(passes[3].p0.x, FloatNear(std::sqrt(5.0f), 1e-6f));
  EXPECT_FALSE(passes[4].clearSum);
}

TEST(Bloom, EnhancedGaussianSumOfWeightOneForAGaussianType) {
  BloomInputs in;
  in.enhanced = true;
  in.bloomType = 1;
  in.type = 0.15f;
  in.strength = 0.5f;
  std::vector<BloomPass> passes = PlanBloom(in);
  // One step of three passes after the bright pass: blur along x, blur along y, additive sum. The
  // sum's weight is 1 here and does not depend on the strength of 0.5.
  ASSERT_EQ(passes.size(), 4u);
  EXPECT_EQ(passes[1].p0, glm::vec4(0.5f, 0, 0, 0));
  EXPECT_EQ(passes[2].p0, glm::vec4(0, 0.5f, 0, 0));
  EXPECT_EQ(passes[3].pipeline, BloomPipeline::KawaseAdditive);
  EXPECT_EQ(passes[3].p0, glm::vec4(0, 1, 0, 0));
  EXPECT_TRUE(passes[3].clearTarget);
  // Otherwise d³ / n over n steps; the Kawase chain's offsets are unscaled.
  in.type = 0.4f;
  passes = PlanBloom(in);
  ASSERT_EQ(passes.size(), 1u + 3 * 4);
  // Type 0.4 makes four steps, and the strength of 0.5 cubed is 0.125, so each step adds 0.125 / 4
  // = 0.03125.
  EXPECT_THAT(passes[3].p0.y, FloatNear(0.125f / 4.0f, 1e-7f));
  in.bloomType = 0;
  in.hdrOutput = true;
  in.rowScale = 4.0f;
  passes = PlanBloom(in);
  ASSERT_EQ(passes.size(), 1u + 2 * 4);
  // The second step keeps its offset of 1.5 although the row scale is 4, where the scaled form
  // would give 6. The HDR output flag is set too, yet the layout is the one the SDR Kawase chain
  // uses.
  EXPECT_EQ(passes[3].p0, glm::vec4(1.5f, 1, 1, 0));
}

TEST(Bloom, BlurPassesReadOnlyBloomAOrBloomB) {
  // The blur shaders reach their source as one of these two images.
  struct Case {
    const char* chain;
    float type;
    bool hdr, enhanced, separateAdd;
    int bloomType;
  };
  const Case cases[] = {{"sdr kawase", 2.0f, false, false, false, 0},
                        {"sdr kawase, separate add", 2.0f, false, false, true, 0},
                        {"hdr kawase", 2.0f, true, false, false, 0},
                        {"gaussian", 0.15f, false, false, false, 0},
                        {"enhanced gaussian sum", 2.0f, false, true, false, 1},
                        {"enhanced kawase", 2.0f, true, true, false, 0}};
  for (const Case& c : cases) {
    BloomInputs in;
    in.type = c.type;
    in.strength = 1.2f;
    in.hdrOutput = c.hdr;
    in.enhanced = c.enhanced;
    in.separateAdd = c.separateAdd;
    in.bloomType = c.bloomType;
    const std::vector<BloomPass> passes = PlanBloom(in);
    ASSERT_GT(passes.size(), 1u) << c.chain;
    // Starts at 1 because pass 0 is the bright pass, which is not a blur and is not bound to these
    // two slots.
    for (std::size_t i = 1; i < passes.size(); ++i) {
      EXPECT_TRUE(passes[i].source == 7 || passes[i].source == 8) << c.chain << " pass " << i;
    }
  }
}

// Image sample, fetch and gather instructions in a compiled shader.
int SampleInstructions(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  if (words.size() < 5 || words[0] != 0x07230203u) return -1;
  int count = 0;
  // The header takes five words. After it, each instruction's first word holds the opcode in its
  // low half and its length in words, that word included, in its high half.
  for (std::size_t i = 5; i < words.size();) {
    const std::uint32_t op = words[i] & 0xFFFFu;
    const std::uint32_t length = words[i] >> 16;
    count += op >= 87 && op <= 97 ? 1 : 0;  // OpImageSampleImplicitLod .. OpImageDrefGather
    // A length of 0 in a damaged file would keep the loop on the same word forever, so it moves on
    // by at least one.
    i += std::max<std::uint32_t>(length, 1);
  }
  return count;
}

TEST(BloomShaders, EachTapSamplesOneOfTwoImages) {
  // Every blur pass of a chain runs at the bloom extent, up to 128 times a
  // frame: a tap that reaches its source through a switch over the whole
  // texture table costs a sample per slot on a software rasteriser.
  struct Case {
    const char* shader;
    int taps;  // written in the source
  };
  const Case cases[] = {{"kawase.frag", 4}, {"kawase_sum.frag", 4}, {"gaussian.frag", 3}};
  const std::filesystem::path folder = std::filesystem::path(HV_BINARY_DIR) / "bin" / "shaders";
  for (const Case& c : cases) {
    const int samples = SampleInstructions(folder / (std::string(c.shader) + ".spv"));
    // Also catches the -1 of an unreadable shader, which would otherwise pass the upper limit
    // below.
    EXPECT_GT(samples, 0) << c.shader;
    // A tap may hold one sample instruction for each of the two images it chooses between, so
    // kawase.frag with 4 taps may have up to 8.
    EXPECT_LE(samples, 2 * c.taps) << c.shader;
  }
}

// Bloom in a recorded frame on the fake device.
struct BloomFrame : test::FakeFrames {
  // Draws per pipeline of the chain: bright, Kawase, Kawase sum, Gaussian.
  std::array<int, 4> Draws(const test::FakeCommandList& list) const {
    std::array<int, 4> out{};
    const std::uint64_t handles[4] = {scene.PipelineHandle(SceneRenderer::kBright),
                                      scene.PipelineHandle(SceneRenderer::kKawase),
                                      scene.PipelineHandle(SceneRenderer::kKawaseSum),
                                      scene.PipelineHandle(SceneRenderer::kGaussian)};
    for (const auto& c : list.Find("BindPipeline")) {
      for (std::size_t i = 0; i < 4; ++i) out[i] += c.args.at(1) == handles[i] ? 1 : 0;
    }
    return out;
  }
  // The tone map's bloom amount (p0.x of the tone-map pass).
  float ToneMapBloom(const test::FakeCommandList& list) const {
    const std::uint64_t tonemap = scene.PipelineHandle(SceneRenderer::kTonemap);
    bool next = false;
    for (const auto& c : list.commands) {
      if (c.op == "BindPipeline") next = c.args.at(1) == tonemap;
      // p0.x lies at byte 16 and takes 4 bytes, so a block under 20 bytes cannot hold it.
      if (next && c.op == "PushConstants" && c.data.size() >= 20) {
        float v = 0.0f;
        std::memcpy(&v, c.data.data() + 16, 4);
        return v;
      }
    }
    return -1.0f;
  }
};

TEST(BloomRecording, PassCountsFollowTheLightingAndTheGate) {
  // Made before the frame fixture, so the check for errors at the end covers its setup as well as
  // the renders.
  test::LogCapture log;
  BloomFrame f;
  ASSERT_TRUE(f.ok);
  ASSERT_FALSE(f.scene.HdrPostChain());
  f.scene.options.graphics.bloomPercent = 50;
  f.lighting.bloomSize = 0.3f;
  test::FakeCommandList list = f.Render();
  // Size 0.3 makes three steps, each with a blur and a sum pass, after one bright pass. The 50
  // percent option reaches the tone map as 0.5.
  EXPECT_THAT(f.Draws(list), ElementsAre(1, 3, 3, 0));
  EXPECT_FLOAT_EQ(f.ToneMapBloom(list), 0.5f);

  f.lighting.bloomSize = 0.15f;
  list = f.Render();
  EXPECT_THAT(f.Draws(list), ElementsAre(1, 0, 0, 2));

  // A type value too small, an inactive lighting and the toggle off skip it.
  f.lighting.bloomSize = 0.000009f;
  list = f.Render();
  EXPECT_THAT(f.Draws(list), ElementsAre(0, 0, 0, 0));
  EXPECT_FLOAT_EQ(f.ToneMapBloom(list), 0.0f);
  // A negative size still passes the gate, unlike the tiny one above, and its step count is raised
  // to 1. It stays set for the checks below, so their zeros come from the lighting flag and the
  // toggle, not from the size.
  f.lighting.bloomSize = -0.3f;
  EXPECT_THAT(f.Draws(f.Render()), ElementsAre(1, 1, 1, 0));
  f.lighting.valid = 0;
  EXPECT_THAT(f.Draws(f.Render()), ElementsAre(0, 0, 0, 0));
  // Made valid again so that the toggle alone accounts for the next result.
  f.lighting.valid = 1;
  f.scene.renderOptions.toggles.bloom = 0;
  EXPECT_THAT(f.Draws(f.Render()), ElementsAre(0, 0, 0, 0));
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

TEST(BloomRecording, KawaseSumPassDrawsIntoBloomAAndTheSum) {
  BloomFrame f;
  ASSERT_TRUE(f.ok);
  f.lighting.bloomSize = 0.2f;
  const test::FakeCommandList list = f.Render();
  const std::uint64_t a = f.scene.Target(TargetId::BloomA).view;
  const std::uint64_t sum = f.scene.Target(TargetId::BloomSum).view;
  int sums = 0;
  for (const auto& c : list.Find("BeginPass")) {
    // A sum pass is known by its two colour targets, bloom A first and the sum second. The
    // argument count is tested before the arguments are indexed. Size 0.2 makes two steps, hence
    // two such passes.
    if (c.args.size() == 5 && c.args[0] == a && c.args[1] == sum) ++sums;
  }
  EXPECT_EQ(sums, 2);
}

}  // namespace
}  // namespace hv
