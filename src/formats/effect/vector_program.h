// Vector programs: the compiled form of the vector nodes of an effect node
// file. Each vector node that a shape reaches becomes one program: an opcode,
// up to two input programs (indices into the same program list), four
// parameter vectors, option bits, random seed settings and, for keyframe
// nodes, four curve channels. The effects runtime evaluates them per particle.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec4.hpp>

namespace hv::vfx {

// Opcodes; 0 is a class the program does not support (evaluates to nothing).
enum VectorOpcode : std::uint8_t {
  kOpUnsupported = 0,
  kOpConst = 1,                // FxConstVectorNode, FxColorVectorNode
  kOpRandom = 2,               // FxRandomVectorNode
  kOpComposition = 3,          // FxCompositionVectorNode
  kOpMultiply = 4,             // FxMultiplyVectorNode
  kOpUniformVelocity = 5,      // FxUniformVelocityVectorNode
  kOpUniformAccel = 6,         // FxUniformAccelVectorNode
  kOpUniformVelocityTime = 7,  // FxUniformVelocityTimeVectorNode
  kOpDragTime = 8,             // FxDragTimeVectorNode
  kOpTimeScale = 9,            // FxTimeScaleVectorNode
  kOpKeyframe = 10,            // FxKeyframeVectorNode
  kOpOscillate2 = 11,          // FxOscillateVector2Node
  kOpUvMap = 12,               // FxUVMapVectorNode
  kOpUvMapRandom = 13,         // FxUVMapRandomVectorNode
  kOpUvAnimeInterval = 14,     // FxUVAnimeIntervalVectorNode
  kOpCameraCorrection = 15,    // FxCameraCorrectionVectorNode
  kOpCameraFollow = 16,        // FxCameraFollowVectorNode
  kOpCenterScroll = 17,        // FxCenterScrollVectorNode
  kOpCenterDistRate = 18,      // FxCenterDistRateVectorNode
  kOpCameraAngle = 19,         // FxCameraAngleVectorNode
  kOpInterpolateLine = 20,     // FxInterpolateLineVectorNode
  kOpSpread = 21,              // FxSpreadVectorNode
  kOpReceive = 22,             // FxReceiveVectorNode
  kOpPool = 23,                // FxPoolVectorNode
  kOpWind = 24,                // WindFxVectorNode
};

// One animated channel of a keyframe program: times and values of equal
// length, and per key 1 / (time - previous time), with the previous time of
// the first key taken as 1.0 (1.0 where the span is below 0.00001).
struct CurveChannel {
  std::vector<float> times;
  std::vector<float> values;
  std::vector<float> inverseSpans;
};

struct VectorProgram {
  std::uint8_t opcode = kOpUnsupported;
  std::int32_t inputA = -1;
  std::int32_t inputB = -1;
  std::int32_t stateSlot = -1;  // per-particle state slot, or -1
  glm::vec4 a{0.0f};
  glm::vec4 b{0.0f};
  glm::vec4 c{0.0f};
  glm::vec4 d{0.0f};
  std::uint32_t optionBits = 0;
  std::uint32_t randomGatherSeedValue = 0;
  std::uint8_t randomGatherType = 0;
  std::uint32_t seedOrdinal = 0;
  std::uint32_t mode = 0;
  std::uint8_t timeMode = 0;    // keyframe programs: 0, 1, 2, or 3 for any other ratio
  std::uint32_t receiveKey = 0; // ParamKey of "receiveName"
  std::array<CurveChannel, 4> curves;  // x, y, z, w
  std::uint8_t followFlag = 0;
};

// Builds a curve channel from key times and values (cut to the shorter list).
CurveChannel MakeCurveChannel(const std::vector<float>& times, const std::vector<float>& values);

// The channel's value at time x: 0 without keys, the only value with one key;
// otherwise linear between the keys around x, the first value before the
// first key and the last value from the last key on.
float EvalCurveChannel(const CurveChannel& channel, float x);

}  // namespace hv::vfx
