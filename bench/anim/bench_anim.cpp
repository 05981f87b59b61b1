// Cutscene and animation speed beside references measured in the same run:
//  - loading a DEMO stream (256 channels, 100 key packets) against a plain
//    loop that decodes the same key runs into a preallocated array;
//  - loading a wide DEMO stream (65,535 channels, 80,000 key packets of one
//    or two slots, 4 MB) against a plain read of the same bytes (a checksum
//    over their words): the load must follow the file's size, not its slot
//    count times its packet count;
//  - evaluating a rig over a 100-bone skeleton against a plain glm loop that
//    composes the same rotations down the same parent chain (both poses
//    checked against the one the fixture makes that way);
//  - bone matrices then skinning matrices of a 180-bone skeleton against a
//    plain glm loop making the same matrix products into preallocated
//    vectors; after its first call the skeleton's pair must reuse its output
//    storage (checked on every iteration).
// Read the results as ratios: BM_DemoStreamLoad / BM_PlainKeyDecode,
// BM_WideDemoStreamLoad / BM_WideStreamPlainRead,
// BM_RigEvaluate / BM_PlainGlmPose and BM_SkeletonSkin / BM_PlainGlmSkin.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/name_hash.h"
#include "formats/anim/rig.h"
#include "formats/demo/demo_stream.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"

namespace {

using namespace hv::test::anim;

// ---------------------------------------------------------------------------
// DEMO stream

constexpr int kSlots = 256;
constexpr int kPackets = 100;
constexpr int kFramesPerPacket = 30;

struct Run {
  std::span<const std::uint8_t> payload;
  std::uint32_t offset;
  unsigned type;
  unsigned bits;
  std::uint32_t frameCount;
  std::uint32_t startFrame;
};

struct StreamFixture {
  std::vector<std::uint8_t> bytes;
  std::vector<Run> runs;
  std::size_t keyCount = 0;
  bool ok = false;  // the fixture parsed

  StreamFixture() {
    std::mt19937 rng(1);
    std::normal_distribution<float> n(0.0f, 1.0f);
    NodeSpec move("MOVE");
    move.hasLayout = true;
    for (int g = 0; g < kSlots / 128; ++g) {
      GroupSpec group{static_cast<std::uint32_t>(g), 0, {}};
      for (int i = 0; i < 128; ++i) {
        const int slot = g * 128 + i;
        group.channels.push_back(slot % 2 == 0 ? ChannelSpec{static_cast<std::uint16_t>(slot), 0, 12}
                                               : ChannelSpec{static_cast<std::uint16_t>(slot), 3, 16});
      }
      move.groups.push_back(group);
    }
    NodeSpec camera("CAMERA");
    camera.children = {move};
    DemoStreamWriter w;
    w.Header({camera});
    for (int p = 0; p < kPackets; ++p) {
      KeyPacketSpec k{0.0, static_cast<std::uint32_t>(p * kFramesPerPacket), kFramesPerPacket};
      for (int s = 0; s < kSlots; ++s) {
        const unsigned type = s % 2 == 0 ? 0 : 3;
        auto value = [&] {
          glm::vec4 v(n(rng), n(rng), n(rng), type == 0 ? n(rng) : 0.0f);
          return type == 0 ? v / glm::length(v) : v;
        };
        std::vector<RunKey> rest;
        for (int f = 0; f < kFramesPerPacket; ++f) rest.push_back({1, value()});
        k.runs.push_back(WriteKeyRun(type, type == 0 ? 12 : 16, value(), rest));
      }
      w.Keys(k);
    }
    bytes = w.Take();

    // The same runs, located through a parse, for the reference loop.
    static hv::DemoStreamFile file;
    if (!file.Parse(bytes)) return;
    for (const hv::DemoKeyPacket& k : file.keyPackets) {
      const std::span<const std::uint8_t> payload =
          std::span<const std::uint8_t>(file.bytes).subspan(k.payloadStart, k.chunkEnd - k.payloadStart);
      for (int s = 0; s < kSlots; ++s)
        runs.push_back({payload, k.keyOffsets[s], file.slots[s].keyType, file.slots[s].bits, k.frameCount,
                        k.startFrame});
    }
    keyCount = runs.size() * (kFramesPerPacket + 1);
    ok = !runs.empty();
  }
};

StreamFixture& Stream() {
  static StreamFixture f;
  return f;
}

// A plain decoder of the same encoding: straight bit reads and arithmetic.
inline std::uint64_t Bits(const std::uint8_t* p, std::size_t size, std::uint64_t bit, unsigned width) {
  const std::uint64_t byte = bit >> 3;
  std::uint64_t word = 0;
  if (byte + 8 <= size) {
    std::memcpy(&word, p + byte, 8);
  } else {
    for (std::uint64_t i = 0; i < 8 && byte + i < size; ++i) word |= std::uint64_t{p[byte + i]} << (8 * i);
  }
  return (word >> (bit & 7)) & ((std::uint64_t{1} << width) - 1);
}

inline float Half(std::uint32_t h) {
  const std::uint32_t e = (h >> 10) & 31, sign = (h >> 15) << 31, m = (h & 1023) << 13;
  return std::bit_cast<float>(e ? sign | ((e + 119) << 23) | m : sign | m);
}

inline glm::vec4 PlainValue(const std::uint8_t* p, std::size_t size, std::uint64_t bit, unsigned type, unsigned b) {
  if (type == 0) {
    const double s = 1.0 / (std::ldexp(1.0, static_cast<int>(b)) - 1.0);
    const double f = Bits(p, size, bit + b, b) * s, g = Bits(p, size, bit + 2 * b, b) * s, h = 1.0 - f - g;
    const double a = Bits(p, size, bit, b) * s * 1.5707963267948966;
    const std::uint64_t signs = Bits(p, size, bit + 3 * b, 3);
    const double u = std::sin(a) / std::sqrt(f * f + g * g + h * h);
    return glm::vec4(float((signs & 1) ? -f * u : f * u), float((signs & 2) ? -g * u : g * u),
                     float((signs & 4) ? -h * u : h * u), float(std::cos(a)));
  }
  return glm::vec4(Half(static_cast<std::uint32_t>(Bits(p, size, bit, b))),
                   Half(static_cast<std::uint32_t>(Bits(p, size, bit + b, b))),
                   Half(static_cast<std::uint32_t>(Bits(p, size, bit + 2 * b, b))), 0.0f);
}

void BM_PlainKeyDecode(benchmark::State& state) {
  StreamFixture& f = Stream();
  if (!f.ok) {
    state.SkipWithError("fixture did not parse");
    return;
  }
  std::vector<hv::DemoKey> keys;
  keys.reserve(f.keyCount);
  for (auto _ : state) {
    keys.clear();
    for (const Run& r : f.runs) {
      const std::uint8_t* p = r.payload.data();
      const std::size_t size = r.payload.size();
      const std::uint64_t stride = r.type == 0 ? 3 * r.bits + 3 : 3 * r.bits;
      std::uint64_t m = std::uint64_t{r.offset} * 8;
      keys.push_back({r.startFrame, PlainValue(p, size, m, r.type, r.bits)});
      m += stride + 8;
      std::uint32_t total = 0;
      while (m <= size * 8) {
        const std::uint32_t delta = static_cast<std::uint32_t>(Bits(p, size, m - 8, 8));
        if (delta == 0) break;
        total += delta;
        keys.push_back({r.startFrame + total, PlainValue(p, size, m, r.type, r.bits)});
        if (total >= r.frameCount) break;
        m += stride + 8;
      }
    }
    benchmark::DoNotOptimize(keys.data());
  }
  if (keys.size() != f.keyCount) state.SkipWithError("unexpected key count");
  state.counters["keys"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_PlainKeyDecode)->Unit(benchmark::kMillisecond);

void BM_DemoStreamLoad(benchmark::State& state) {
  StreamFixture& f = Stream();
  std::size_t keys = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> copy = f.bytes;
    hv::DemoStream stream;
    state.ResumeTiming();
    if (!stream.Load(std::move(copy))) {
      state.SkipWithError("load failed");
      return;
    }
    keys = 0;
    for (const hv::DemoCurve& c : stream.curves) keys += c.keys.size();
    benchmark::DoNotOptimize(stream.curves.data());
    state.PauseTiming();
    stream = hv::DemoStream();  // freeing is not part of the load
    state.ResumeTiming();
  }
  state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_DemoStreamLoad)->Unit(benchmark::kMillisecond);

const std::vector<std::uint8_t>& WideStream() {
  static const std::vector<std::uint8_t> bytes = hv::test::anim::WriteWideDemoStream(65'535, 80'000);
  return bytes;
}

void BM_WideDemoStreamLoad(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = WideStream();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> copy = bytes;
    hv::DemoStream stream;
    state.ResumeTiming();
    if (!stream.Load(std::move(copy)) || stream.curves.size() != 65'535 ||
        stream.curves[0].segments.size() != 80'000) {
      state.SkipWithError("load failed or gave other curves");
      return;
    }
    benchmark::DoNotOptimize(stream.curves.data());
    state.PauseTiming();
    stream = hv::DemoStream();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_WideDemoStreamLoad)->Unit(benchmark::kMillisecond);

// Reference: one read of every 32-bit word of the same bytes.
void BM_WideStreamPlainRead(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = WideStream();
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      std::uint32_t word;
      std::memcpy(&word, bytes.data() + i, 4);
      sum = sum * 31 + word;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_WideStreamPlainRead)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Rig evaluation

constexpr int kBones = 100;

struct RigFixture {
  hv::anim::Skeleton skeleton;
  hv::anim::Rig rig;
  hv::anim::BoneMap map;
  hv::anim::RigValues values;
  bool ok = false;  // the rig read and mapped its bones

  RigFixture() {
    std::mt19937 rng(2);
    std::normal_distribution<float> n(0.0f, 1.0f);
    RigSpec fixture;
    fixture.slotCount = kBones;
    fixture.units = {RigChain(0, kBones, 0, kBones)};
    for (int b = 0; b < kBones; ++b) {
      const std::string name = "bone" + std::to_string(b);
      skeleton.names.push_back(name);
      skeleton.parents.push_back(static_cast<std::int16_t>(b == 0 ? -1 : (b - 1) / 2));
      skeleton.codes.push_back(hv::HashName32(name));
      skeleton.bindOffsets.push_back(glm::vec3(n(rng), n(rng), n(rng)));
      fixture.bones.push_back({0, skeleton.codes.back()});
      values.values.push_back(glm::vec4(n(rng), n(rng), n(rng), n(rng)));
    }
    ok = rig.Read(WriteRig(fixture)) && rig.MapBones(map, skeleton);
    expected.rotations.resize(kBones);
    expected.translations.resize(kBones);
    PlainPose(expected.rotations, expected.translations);
  }

  // The model space pose by hand: each bone's normalised rotation composed
  // onto its parent's, its bind offset turned by the parent's rotation.
  void PlainPose(std::vector<glm::quat>& rotations, std::vector<glm::vec3>& translations) const {
    for (int b = 0; b < kBones; ++b) {
      const glm::vec4& v = values.values[b];
      const float len = std::sqrt(glm::dot(v, v));
      const glm::quat q = len > 0.0f ? glm::quat(v.w, v.x, v.y, v.z) / len : glm::quat(1, 0, 0, 0);
      const int p = skeleton.parents[b];
      const glm::quat pr = p >= 0 ? rotations[p] : glm::quat(1, 0, 0, 0);
      const glm::vec3 pt = p >= 0 ? translations[p] : glm::vec3(0.0f);
      rotations[b] = pr * q;
      translations[b] = pt + pr * skeleton.bindOffsets[b];
    }
  }

  hv::anim::Pose expected;  // PlainPose's answer
};

RigFixture& RigData() {
  static RigFixture f;
  return f;
}

// Both poses against the fixture's: every rotation (either sign of the same
// rotation) and translation within a small tolerance.
bool PoseMatches(const RigFixture& f, const std::vector<glm::quat>& rotations,
                 const std::vector<glm::vec3>& translations) {
  if (rotations.size() != kBones || translations.size() != kBones) return false;
  for (int b = 0; b < kBones; ++b) {
    const float dot = std::abs(glm::dot(rotations[b], f.expected.rotations[b]));
    const glm::vec3 d = glm::abs(translations[b] - f.expected.translations[b]);
    const float scale = std::max(1.0f, glm::length(f.expected.translations[b]));
    if (!(dot >= 1.0f - 1e-4f) || !(std::max({d.x, d.y, d.z}) <= 1e-4f * scale)) return false;
  }
  return true;
}

void BM_PlainGlmPose(benchmark::State& state) {
  RigFixture& f = RigData();
  if (!f.ok) {
    state.SkipWithError("fixture did not read");
    return;
  }
  std::vector<glm::quat> rotations(kBones);
  std::vector<glm::vec3> translations(kBones);
  for (auto _ : state) {
    f.PlainPose(rotations, translations);
    benchmark::DoNotOptimize(rotations.data());
    benchmark::DoNotOptimize(translations.data());
  }
  if (!PoseMatches(f, rotations, translations)) state.SkipWithError("wrong pose");
}
BENCHMARK(BM_PlainGlmPose);

void BM_RigEvaluate(benchmark::State& state) {
  RigFixture& f = RigData();
  if (!f.ok) {
    state.SkipWithError("fixture did not read");
    return;
  }
  hv::anim::Pose pose;
  hv::anim::PoseBuilder builder;
  f.rig.Evaluate(f.map, f.skeleton, f.values, pose, builder);  // grows the buffers once
  if (pose.rotations.size() != f.skeleton.names.size()) {
    state.SkipWithError("the rig did not pose every bone");
    return;
  }
  const hv::anim::Pose warm = pose;
  for (auto _ : state) {
    f.rig.Evaluate(f.map, f.skeleton, f.values, pose, builder);
    benchmark::DoNotOptimize(pose.rotations.data());
  }
  // The same values pose the same skeleton the same way every time, and the
  // way the plain loop does.
  if (pose.rotations != warm.rotations || pose.translations != warm.translations)
    state.SkipWithError("the rig posed the same values differently");
  else if (!PoseMatches(f, pose.rotations, pose.translations))
    state.SkipWithError("the rig's pose differs from the plain loop's");
}
BENCHMARK(BM_RigEvaluate);

// ---------------------------------------------------------------------------
// Bone and skinning matrices

constexpr int kSkinBones = 180;

struct SkinFixture {
  hv::anim::Skeleton skeleton;
  hv::anim::Pose pose;
  std::vector<glm::mat4> expected;  // the plain loop's skinning matrices

  SkinFixture();
};

// The same products as the skeleton's: parent x translate(bind offset +
// translation) x rotate(rotation), then x translate(-bind position).
void PlainSkin(const SkinFixture& f, std::vector<glm::mat4>& bones, std::vector<glm::mat4>& skin) {
  const hv::anim::Skeleton& s = f.skeleton;
  for (int b = 0; b < kSkinBones; ++b) {
    const glm::mat4 local = glm::translate(glm::mat4(1.0f), s.bindOffsets[b] + f.pose.translations[b]) *
                            glm::mat4_cast(f.pose.rotations[b]);
    const int p = s.parents[b];
    bones[b] = p >= 0 ? bones[p] * local : local;
    skin[b] = glm::translate(bones[b], -s.bindPositions[b]);
  }
}

SkinFixture::SkinFixture() {
  std::mt19937 rng(3);
  std::normal_distribution<float> n(0.0f, 1.0f);
  for (int b = 0; b < kSkinBones; ++b) {
    skeleton.names.push_back("bone" + std::to_string(b));
    // A bushy tree: each bone hangs from one of the few before it.
    skeleton.parents.push_back(static_cast<std::int16_t>(b == 0 ? -1 : std::max(0, b - 1 - b % 4)));
    skeleton.bindOffsets.push_back(glm::vec3(n(rng), n(rng), n(rng)));
    skeleton.bindPositions.push_back(glm::vec3(n(rng), n(rng), n(rng)));
    pose.rotations.push_back(glm::normalize(glm::quat(n(rng), n(rng), n(rng), n(rng))));
    pose.translations.push_back(glm::vec3(n(rng), n(rng), n(rng)) * 0.1f);
  }
  std::vector<glm::mat4> bones(kSkinBones);
  expected.resize(kSkinBones);
  PlainSkin(*this, bones, expected);
}

SkinFixture& SkinData() {
  static SkinFixture f;
  return f;
}

bool Near(const glm::vec4& a, const glm::vec4& b) {
  const glm::vec4 d = glm::abs(a - b);
  return std::max({d.x, d.y, d.z, d.w}) <= 1e-4f;
}

// Every iteration: the matrix count and the last bone's translation, which
// depends on its whole parent chain. After the loop: every matrix.
bool LastBoneMatches(const SkinFixture& f, const std::vector<glm::mat4>& skin) {
  return skin.size() == kSkinBones && Near(skin.back()[3], f.expected.back()[3]);
}
bool AllMatch(const SkinFixture& f, const std::vector<glm::mat4>& skin) {
  for (int b = 0; b < kSkinBones; ++b)
    for (int c = 0; c < 4; ++c)
      if (!Near(skin[b][c], f.expected[b][c])) return false;
  return true;
}

void BM_PlainGlmSkin(benchmark::State& state) {
  SkinFixture& f = SkinData();
  std::vector<glm::mat4> bones(kSkinBones), skin(kSkinBones);
  for (auto _ : state) {
    PlainSkin(f, bones, skin);
    benchmark::DoNotOptimize(skin.data());
    if (!LastBoneMatches(f, skin)) {
      state.SkipWithError("wrong skinning matrices");
      return;
    }
  }
  if (!AllMatch(f, skin)) state.SkipWithError("wrong skinning matrices");
}
BENCHMARK(BM_PlainGlmSkin);

void BM_SkeletonSkin(benchmark::State& state) {
  SkinFixture& f = SkinData();
  std::vector<glm::mat4> bones, skin;
  f.skeleton.ComputeBoneMatrices(f.pose, bones);  // sizes the outputs once
  f.skeleton.SkinMatrices(bones, skin);
  const glm::mat4* bonesAt = bones.data();
  const glm::mat4* skinAt = skin.data();
  for (auto _ : state) {
    f.skeleton.ComputeBoneMatrices(f.pose, bones);
    f.skeleton.SkinMatrices(bones, skin);
    benchmark::DoNotOptimize(skin.data());
    if (bones.data() != bonesAt || skin.data() != skinAt) {
      state.SkipWithError("the outputs were reallocated after the first call");
      return;
    }
    if (!LastBoneMatches(f, skin)) {
      state.SkipWithError("skinning matrices differ from the plain loop's");
      return;
    }
  }
  if (!AllMatch(f, skin)) state.SkipWithError("skinning matrices differ from the plain loop's");
}
BENCHMARK(BM_SkeletonSkin);

}  // namespace
