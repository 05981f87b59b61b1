// The bloom chain: a bright pass from the scene colour into bloom_a, then
// blur passes between bloom_a and bloom_b that sum into bloom_sum, which
// the tone map adds. The chain's kind and length come from the frame's
// lighting; PlanBloom lays the passes out without a GPU and the scene
// renderer records them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec4.hpp>

namespace hv {

// Four level weights for a bright level: the level is clamped to
// [1, 3.99999] and its fraction splits the weight between the level's own
// slot and the next one (1 -> (1, 0, 0, 0), 2.5 -> (0, 0.5, 0.5, 0)).
std::array<float, 4> BloomLevelWeights(float level);

// A bloom type value in [0.1, 0.2) selects the Gaussian chain.
bool BloomGaussian(float type);
// The Kawase chain's length: floor(10 x type) clamped to 1..64.
int BloomPassCount(float type);

// HV_BLOOM_SEPARATE_ADD: any value, even empty, counts as set.
bool BloomSeparateAddFrom(const char* value);
// BloomSeparateAddFrom of the process's variable, read once.
bool BloomSeparateAdd();

enum class BloomPipeline : std::uint8_t { Bright, Kawase, KawaseAdditive, KawaseSum, Gaussian };
enum class BloomImage : std::uint8_t { A, B, Sum };

// One full-screen pass of the chain. The Kawase sum pass draws into its
// target and bloom_sum at once.
struct BloomPass {
  BloomPipeline pipeline = BloomPipeline::Bright;
  std::int32_t source = 0;  // word 0: the source's table slot (0 for the bright pass)
  BloomImage target = BloomImage::A;
  bool clearTarget = false;
  bool clearSum = false;  // the Kawase sum pass's second target
  glm::vec4 p0{0.0f};
  glm::vec4 p1{1.0f, 0.0f, 0.0f, 0.0f};
};

struct BloomInputs {
  float type = 0.0f;         // the lighting's bloom type value c
  float strength = 0.0f;     // the lighting's bloom strength d
  float brightLevel = 1.0f;  // the lighting's bright level
  bool hdrOutput = false;    // the post chain is HDR
  bool enhanced = false;     // the pipeline "enhanced"
  int bloomType = 0;         // the enhanced settings' bloom_type (1 Gaussian sum)
  bool separateAdd = false;  // HV_BLOOM_SEPARATE_ADD
  float rowScale = 1.0f;     // bloom_a's height / 270
};

// The passes of one frame's chain, the bright pass first.
std::vector<BloomPass> PlanBloom(const BloomInputs& in);

}  // namespace hv
