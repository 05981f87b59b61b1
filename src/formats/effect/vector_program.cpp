// Compiling vector nodes into vector programs, and evaluating curve channels.
#include "formats/effect/vector_program.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "formats/effect/effect_builder.h"

namespace hv::vfx {

// Pairs up times and values, dropping the surplus of the longer list, and stores the reciprocal of
// each key's distance from the previous key so that evaluation needs no division.
CurveChannel MakeCurveChannel(const std::vector<float>& times, const std::vector<float>& values) {
  CurveChannel ch;
  const std::size_t n = std::min(times.size(), values.size());
  ch.times.assign(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n));
  ch.values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
  ch.inverseSpans.reserve(n);
  // The first reciprocal is measured from 1.0, but EvalCurveChannel does not use it: before the
  // first key it returns the first value directly.
  float prev = 1.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float span = ch.times[i] - prev;
    // Keys at the same time would divide by zero, so their factor is 1. Times 0, 0.5, 1 give
    // factors -1, 2, 2.
    ch.inverseSpans.push_back(std::fabs(span) < 0.00001f ? 1.0f : 1.0f / span);
    prev = ch.times[i];
  }
  return ch;
}

// Finds the first key later than x and blends from the key before it, so times must ascend.
// Outside the keys the end values hold. With times 0 and 0.5 and values 10 and 20, x = 0.25 gives
// 10 + 10 * (0.25 * 2) = 15.
float EvalCurveChannel(const CurveChannel& ch, float x) {
  const std::size_t n = std::min({ch.times.size(), ch.values.size(), ch.inverseSpans.size()});
  if (n == 0) return 0.0f;
  if (n == 1) return ch.values[0];
  for (std::size_t i = 0; i < n; ++i) {
    if (x < ch.times[i]) {
      if (i == 0) return ch.values[0];
      const float a = ch.values[i - 1];
      const float b = ch.values[i];
      return a + (b - a) * ((x - ch.times[i - 1]) * ch.inverseSpans[i]);
    }
  }
  return ch.values[n - 1];
}

namespace detail {

namespace {

float Mask(const VfxNode& node, std::string_view name) { return node.GetUint(name, 0) != 0 ? 1.0f : 0.0f; }
bool Set(const VfxNode& node, std::string_view name) { return node.GetUint(name, 0) != 0; }
bool Set(const VfxNode& node, std::uint32_t key) { return node.GetUint(key, 0) != 0; }

// A vector of a constant or random node: the first three components turned
// into radians when "vectorType" is 1, then everything times "force".
glm::vec4 ScaledVector(const VfxNode& node, std::string_view name) {
  glm::vec4 v = node.GetVector(name, glm::vec4(0.0f));
  if (node.GetUint("vectorType", 0) == 1) {
    v.x *= kDegToRad;
    v.y *= kDegToRad;
    v.z *= kDegToRad;
  }
  return v * node.GetFloat("force", 1.0f);
}

void ReadSeed(const VfxNode& node, VectorProgram& p) {
  p.randomGatherSeedValue = node.GetUint("randomGatherSeedValue", 0);
  p.randomGatherType = static_cast<std::uint8_t>(node.GetUint("randomGatherType", 0));
}

}  // namespace

// Compiles depth first: inputs are appended to the program list before the node that uses them, so
// an input index is always lower than its user's. Returns -1 where a loop or an overlong chain is
// cut; users then see that input as unconnected.
std::int32_t EffectBuilder::CompileVectorNode(const VfxNode& node, int depth) {
  // A node feeding several others is compiled once, so its users share one program and, where it
  // has one, one state slot.
  if (const auto it = programOf_.find(node.index); it != programOf_.end()) return it->second;
  const std::string_view cls = node.nodeClass->name;
  // The flag marks nodes on the current recursion path. If A feeds B and B feeds A, the second
  // visit to A returns -1 and leaves the flag for the outer call to clear.
  if (vectorInProgress_[node.index]) {
    LogWarn("vfx: {}: vector node {} ({}) feeds itself; the loop is cut", def_.name, node.index, cls);
    return -1;
  }
  // Bounds the recursion. Nothing is recorded for this node, so a shorter path to it can still
  // compile it later.
  if (depth > kMaxCompileDepth) {
    LogWarn("vfx: {}: vector node {} ({}) nests too deep; the chain is cut", def_.name, node.index, cls);
    return -1;
  }
  // Set only after the early returns above; any return added between here and the reset below must
  // clear it, or later visits would report a loop.
  vectorInProgress_[node.index] = 1;
  auto input = [&](std::uint8_t port) -> std::int32_t {
    const VfxNode* in = Input(node.index, port);
    return in ? CompileVectorNode(*in, depth + 1) : -1;
  };
  // The pointer goes into a vector that grows as inputs compile, so it must not be kept across a
  // call to `input`.
  auto program = [&](std::int32_t index) -> const VectorProgram* {
    return index >= 0 ? &def_.programs[static_cast<std::size_t>(index)] : nullptr;
  };
  // Slots are numbered from 0 without gaps, which leaves the number of slots in use in
  // `stateSlotCount`.
  auto takeStateSlot = [&](VectorProgram& p) { p.stateSlot = static_cast<std::int32_t>(def_.stateSlotCount++); };

  VectorProgram p;
  if (cls == "FxConstVectorNode") {
    p.opcode = kOpConst;
    p.a = ScaledVector(node, "vector");
    // Option bits are specific to the opcode: bit 1 means "global" here but "clamp" for interval
    // UV animation.
    if (node.GetUint("vectorType", 0) == 1) p.optionBits |= 8;
    if (Set(node, "global")) p.optionBits |= 1;
  } else if (cls == "FxColorVectorNode") {
    p.opcode = kOpConst;
    p.a = node.GetVector("color", glm::vec4(0.0f));
  } else if (cls == "FxRandomVectorNode") {
    p.opcode = kOpRandom;
    p.a = ScaledVector(node, "randomMin");
    p.b = ScaledVector(node, "randomMax");
    if (node.GetUint("vectorType", 0) == 1) p.optionBits |= 8;
    if (Set(node, "xySquere")) p.optionBits |= 2;
    if (Set(node, "global")) p.optionBits |= 1;
    ReadSeed(node, p);
    takeStateSlot(p);
  } else if (cls == "FxCompositionVectorNode" || cls == "FxMultiplyVectorNode") {
    p.opcode = cls == "FxCompositionVectorNode" ? kOpComposition : kOpMultiply;
    // Inputs compile in port order, which fixes both their program order and which pool node last
    // wrote `poolVector_`.
    p.inputA = input(0);
    p.inputB = input(1);
    p.a = glm::vec4(Mask(node, "secondMaskX"), Mask(node, "secondMaskY"), Mask(node, "secondMaskZ"),
                    Mask(node, "secondMaskW"));
    p.b = glm::vec4(node.GetFloat("maskValue", 1.0f));
  } else if (cls == "FxUniformVelocityVectorNode") {
    p.opcode = kOpUniformVelocity;
    p.inputA = input(0);
  } else if (cls == "FxUniformAccelVectorNode" || cls == "FxUniformVelocityTimeVectorNode" ||
             cls == "FxOscillateVector2Node") {
    p.opcode = cls == "FxUniformAccelVectorNode"          ? kOpUniformAccel
               : cls == "FxUniformVelocityTimeVectorNode" ? kOpUniformVelocityTime
                                                          : kOpOscillate2;
    p.inputA = input(0);
    p.inputB = input(1);
  } else if (cls == "FxDragTimeVectorNode") {
    p.opcode = kOpDragTime;
    p.a = glm::vec4(node.GetFloat("drag", 1.0f), node.GetFloat("scale", 1.0f), 0.0f, 0.0f);
    p.mode = node.GetUint("method", 0);
  } else if (cls == "FxTimeScaleVectorNode") {
    p.opcode = kOpTimeScale;
    p.inputA = input(0);
    p.a = glm::vec4(Mask(node, "maskX"), Mask(node, "maskY"), Mask(node, "maskZ"), Mask(node, "maskW"));
    p.b = glm::vec4(node.GetFloat("startScale", 1.0f), node.GetFloat("endScale", 1.0f), 0.0f, 0.0f);
  } else if (cls == "FxKeyframeVectorNode") {
    p.opcode = kOpKeyframe;
    p.inputA = input(0);
    p.mode = node.GetUint("operatorMethod", 0);
    const std::uint32_t ratio = node.GetUint("timeRatio", 0);
    // Values above 2 all become 3 before the narrowing cast; a plain cast would wrap large ones,
    // 256 to 0 for example.
    p.timeMode = static_cast<std::uint8_t>(ratio <= 2 ? ratio : 3);
    // Each component has its own keys. One with no keys gets an empty channel, which evaluates to
    // 0.
    p.curves[0] = MakeCurveChannel(node.GetFloatList("xTimes"), node.GetFloatList("xValues"));
    p.curves[1] = MakeCurveChannel(node.GetFloatList("yTimes"), node.GetFloatList("yValues"));
    p.curves[2] = MakeCurveChannel(node.GetFloatList("zTimes"), node.GetFloatList("zValues"));
    p.curves[3] = MakeCurveChannel(node.GetFloatList("wTimes"), node.GetFloatList("wValues"));
  } else if (cls == "FxUVMapVectorNode") {
    p.opcode = kOpUvMap;
    p.a = node.GetVector(0x4296121Bu, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    if (Set(node, 0xAEADF7F1u)) {
      // The start moves to the far edge before the extent changes sign; the other order would move
      // it the wrong way. Start 0.25 and extent 0.5 become 0.75 and -0.5, the same range run
      // backwards.
      p.a.x += p.a.z;
      p.a.z = -p.a.z;
    }
    if (Set(node, 0x902AA0EBu)) {
      p.a.y += p.a.w;
      p.a.w = -p.a.w;
    }
  } else if (cls == "FxUVMapRandomVectorNode") {
    p.opcode = kOpUvMapRandom;
    p.a = glm::vec4(static_cast<float>(node.GetUint("randomDivisionWidthGrid", 0)),
                    static_cast<float>(node.GetUint("randomDivisionHeightGrid", 0)), 0.0f, 0.0f);
    if (Set(node, "randomFlipU")) p.optionBits |= 1;
    if (Set(node, "randomFlipV")) p.optionBits |= 2;
    ReadSeed(node, p);
    takeStateSlot(p);
  } else if (cls == "FxUVAnimeIntervalVectorNode") {
    p.opcode = kOpUvAnimeInterval;
    const float frames = node.GetFloat(0xEBAF6352u, 1.0f);
    // Converts frames per step into steps per second: 2 frames give 30. Near zero, where the
    // division would blow up, the rate is 60.
    const float rate = std::fabs(frames) < 0.00001f ? 60.0f : 60.0f / frames;
    // The fallback covers a missing property; the maximum also raises a stored 0 to 1.
    const std::uint32_t countA = std::max<std::uint32_t>(node.GetUint(0x1D121378u, 1), 1);
    const std::uint32_t countB = std::max<std::uint32_t>(node.GetUint(0x9EC5A541u, 1), 1);
    p.a = glm::vec4(rate, static_cast<float>(countA), static_cast<float>(countB), 0.0f);
    if (Set(node, "clamp")) p.optionBits |= 1;
    if (Set(node, "randomStart")) p.optionBits |= 2;
    if (Set(node, "randomFlipU")) p.optionBits |= 4;
    if (Set(node, "randomFlipV")) p.optionBits |= 8;
    if (Set(node, 0xAEADF7F1u)) p.optionBits |= 16;
    if (Set(node, 0x902AA0EBu)) p.optionBits |= 32;
    takeStateSlot(p);
  } else if (cls == "FxCameraCorrectionVectorNode") {
    p.opcode = kOpCameraCorrection;
    p.inputA = input(0);
    p.mode = node.GetUint(0xE210591Cu, 0);
    p.a = glm::vec4(node.GetFloat(0xBA7C713Eu, 0.0f), 0.0f, 0.0f, 0.0f);
  } else if (cls == "FxCameraFollowVectorNode") {
    p.opcode = kOpCameraFollow;
    p.inputA = input(0);
    p.a = node.GetVector(0x73D22AD2u, glm::vec4(0.0f));
    p.a.w = 0.0f;
    if (Set(node, 0x849D3E0Cu)) p.optionBits |= 1;
    if (Set(node, 0x1ACEBD89u)) p.optionBits |= 2;
    // Center scroll and pool nodes copy this flag from their input, so it travels down a chain of
    // them.
    p.followFlag = 1;
  } else if (cls == "FxCenterScrollVectorNode") {
    p.opcode = kOpCenterScroll;
    p.inputA = input(0);
    p.a = node.GetVector("range", glm::vec4(1.0f));
    if (Set(node, 0xAA90B6B2u)) p.optionBits |= 1;
    if (const VectorProgram* in = program(p.inputA)) {
      p.followFlag = in->followFlag;
      // Only a directly connected camera follow node hands over its vector; through a pool node
      // just the flag arrives.
      if (in->opcode == kOpCameraFollow) p.b = in->a;
    }
  } else if (cls == "FxCenterDistRateVectorNode") {
    p.opcode = kOpCenterDistRate;
    p.inputA = input(0);
    p.a = node.GetVector("nearDist", glm::vec4(0.0f));
    p.b = node.GetVector("farDist", glm::vec4(1.0f));
    p.c = glm::vec4(node.GetFloat("nearScale", 1.0f), node.GetFloat("farScale", 0.0f), 0.0f, 0.0f);
    // Takes the vector left by the pool node compiled last. It is read after the input is
    // compiled, so a pool node first compiled there already counts. The result therefore depends
    // on compile order.
    p.d = poolVector_;
  } else if (cls == "FxCameraAngleVectorNode") {
    p.opcode = kOpCameraAngle;
    p.mode = node.GetUint(0x506F061Cu, 2);
    if (Set(node, "localCoordinate")) p.optionBits |= 1;
  } else if (cls == "FxInterpolateLineVectorNode") {
    p.opcode = kOpInterpolateLine;
    p.a = node.GetVector("beginPosition", glm::vec4(0.0f));
    p.b = node.GetVector("endPosition", glm::vec4(0.0f));
    p.a.w = 0.0f;
    p.b.w = 0.0f;
  } else if (cls == "FxSpreadVectorNode") {
    p.opcode = kOpSpread;
    const float force = node.GetFloat("force", 1.0f);
    // Capping the spread at `force` keeps the lower bound from going below zero. Force 5 with
    // spread 2 gives 3 to 7; force 2 with spread 5 gives 0 to 4. Without a force type both bounds
    // equal `force`.
    const float d = std::min(force, node.GetFloat(0xEF65426Du, 0.0f));
    const bool ranged = node.GetUint("forceType", 0) != 0;
    // Elevation is stored in units of 180 degrees, so the default 360 becomes 2, while the range
    // angle is in radians.
    p.a = glm::vec4(node.GetFloat("elevation", 360.0f) / 180.0f, node.GetFloat("rangeAngle", 360.0f) * kDegToRad,
                    ranged ? force - d : force, ranged ? force + d : force);
    p.b = node.GetVector(0x05B462F3u, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // Packs two flags into one mode, 0 to 3.
    p.mode = (Set(node, 0xD8F07EBDu) ? 2u : 0u) + (Set(node, 0xE6B68466u) ? 1u : 0u);
    if (Set(node, "global")) p.optionBits |= 1;
    ReadSeed(node, p);
    takeStateSlot(p);
  } else if (cls == "FxReceiveVectorNode") {
    p.opcode = kOpReceive;
    p.a = node.GetVector("defaultVector", glm::vec4(1.0f));
    p.b = glm::vec4(node.GetFloat("force", 1.0f));
    p.receiveKey = ParamKey(node.GetString("receiveName"));
    if (Set(node, 0xFA4CEAA3u)) p.optionBits |= 1;
  } else if (cls == "FxPoolVectorNode") {
    p.opcode = kOpPool;
    p.inputA = input(0);
    if (const VectorProgram* in = program(p.inputA)) {
      // What `b` holds depends on the input's opcode; for a random node it is the scaled maximum.
      p.b = in->b;
      p.followFlag = in->followFlag;
    }
    // Publishes the vector for center distance nodes compiled later. A pool node without an input
    // publishes its program's default `b`.
    poolVector_ = p.b;
  } else if (cls == "WindFxVectorNode") {
    p.opcode = kOpWind;
    p.a = glm::vec4(node.GetFloat("airResistanceRate", 0.0f), 0.0f, 0.0f, 0.0f);
  } else {
    // An unknown class still gets a program with the default opcode, so its users receive a valid
    // index and the class is not compiled again for the same node.
    NoteUnsupported(cls);
  }
  vectorInProgress_[node.index] = 0;

  // Taken only now because compiling the inputs has appended their programs; an index read earlier
  // could belong to one of them.
  const auto index = static_cast<std::int32_t>(def_.programs.size());
  def_.programs.push_back(std::move(p));
  programOf_.emplace(node.index, index);
  return index;
}

}  // namespace detail

}  // namespace hv::vfx
