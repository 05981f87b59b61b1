// Gunshot acoustics, each read against the reference of the same run:
// - Survey on a street-sized collision mesh beside the same ray casts timed
//   alone (at most 1.2x);
// - MakeSource of a 1 s stereo take beside running its second-order sections
//   alone (at most 2x);
// - ShotReader::Read of 256 frames with 120 echoes and the tail running, as a
//   share of the block's real time (5.33 ms at 48 kHz; at most 5 %), beside a
//   plain loop adding the same 120 taps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/media/biquad.h"
#include "game/stages/collision_mesh.h"
#include "game/survival/sounds/shot_acoustics.h"

namespace {

namespace sa = hv::game::survival_acoustics;

// A street: ground 34 x 180 m, facades on both sides broken into 6 m bays
// set back by turns, and thirty parked cars as boxes.
hv::game::CollisionMesh& Street() {
  static hv::game::CollisionMesh mesh = [] {
    std::vector<hv::game::CollisionMesh::Triangle> tris;
    const auto quad = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
      for (const auto& [p, q, r] : {std::array<glm::vec3, 3>{a, b, c}, std::array<glm::vec3, 3>{a, c, d}}) {
        hv::game::CollisionMesh::Triangle t;
        t.p0 = p;
        t.p1 = q;
        t.p2 = r;
        t.normal = glm::normalize(glm::cross(q - p, r - p));
        t.boundsMin = glm::min(p, glm::min(q, r));
        t.boundsMax = glm::max(p, glm::max(q, r));
        t.leafAttribute = hv::game::CollisionMesh::kTwoSided;
        tris.push_back(t);
      }
    };
    const auto box = [&](glm::vec3 lo, glm::vec3 hi) {
      quad({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z});
      quad({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z});
      quad({lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z});
      quad({hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z});
      quad({lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z});
    };
    quad({-20, 0, 20}, {14, 0, 20}, {14, 0, 200}, {-20, 0, 200});
    for (int bay = 0; bay < 30; ++bay) {
      const float z0 = 20.0f + 6.0f * static_cast<float>(bay), z1 = z0 + 6.0f;
      const float set = (bay % 3) * 0.4f;
      quad({-20 - set, 0, z0}, {-20 - set, 0, z1}, {-20 - set, 14, z1}, {-20 - set, 14, z0});
      quad({14 + set, 0, z0}, {14 + set, 0, z1}, {14 + set, 14, z1}, {14 + set, 14, z0});
      const float x = bay % 2 == 0 ? -15.0f : 9.0f;
      box({x, 0, z0 + 1}, {x + 1.8f, 1.5f, z0 + 5.2f});
    }
    hv::game::CollisionMesh m;
    const std::vector<hv::game::CollisionMesh::TriangleList> lists = {{&tris, 0}};
    m.AppendTriangleLists(lists);
    m.BuildGrid();
    return m;
  }();
  return mesh;
}

sa::RayCast StreetCast() {
  return [](const glm::vec3& o, const glm::vec3& d, float maxDistance, float& distance, glm::vec3& normal) {
    hv::game::RayHit hit;
    if (!Street().Raycast(o, d, maxDistance, hit, false)) return false;
    distance = hit.distance;
    normal = hit.normal;
    return true;
  };
}

const glm::vec3 kOrigin(-3.0f, 1.6f, 90.0f);
const glm::vec3 kForward(0.0f, 0.0f, 1.0f);
const glm::vec3 kRight(-1.0f, 0.0f, 0.0f);

struct Cast {
  glm::vec3 origin, direction;
  float maxDistance;
};

void BM_Reference_SurveyCastsAlone(benchmark::State& state) {
  std::vector<Cast> casts;
  const sa::RayCast street = StreetCast();
  sa::Survey([&](const glm::vec3& o, const glm::vec3& d, float m, float& r, glm::vec3& n) {
    casts.push_back({o, d, m});
    return street(o, d, m, r, n);
  }, kOrigin, kForward, kRight);
  int hits = -1;
  for (auto _ : state) {
    int n = 0;
    for (const Cast& c : casts) {
      float r = 0.0f;
      glm::vec3 normal(0.0f);
      n += street(c.origin, c.direction, c.maxDistance, r, normal) ? 1 : 0;
      benchmark::DoNotOptimize(r);
    }
    if (hits >= 0 && n != hits) {
      state.SkipWithError("the same casts hit differently");
      return;
    }
    hits = n;
  }
  state.counters["casts"] = static_cast<double>(casts.size());
}
BENCHMARK(BM_Reference_SurveyCastsAlone);

void BM_Survey(benchmark::State& state) {
  const sa::RayCast street = StreetCast();
  const std::size_t echoes = sa::Survey(street, kOrigin, kForward, kRight).echoes.size();
  for (auto _ : state) {
    const sa::Space s = sa::Survey(street, kOrigin, kForward, kRight);
    if (s.echoes.size() != echoes || s.echoes.empty()) {
      state.SkipWithError("the survey changed");
      return;
    }
    benchmark::DoNotOptimize(s.rt60);
  }
  state.counters["echoes"] = static_cast<double>(echoes);
}
BENCHMARK(BM_Survey);

hv::game::survival_sounds::Take OneSecondTake() {
  auto samples = std::make_shared<std::vector<float>>(2 * 48000);
  for (std::size_t i = 0; i < samples->size(); ++i) {
    (*samples)[i] = std::sin(0.0131f * static_cast<float>(i)) * std::exp(-static_cast<float>(i) / 30000.0f);
  }
  hv::game::survival_sounds::Take take;
  take.samples = samples;
  take.channels = 2;
  return take;
}

// The sections MakeSource runs: two per band over the 0.2 s head, two per
// energy band over the whole mono take, each in transposed direct form II.
void BM_Reference_SourceSectionsAlone(benchmark::State& state) {
  std::vector<float> mono(48000);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = std::sin(0.0131f * static_cast<float>(i));
  struct Pair {
    std::uint32_t k1;
    float f1;
    std::uint32_t k2;
    float f2;
    std::size_t frames;
  };
  const Pair pairs[] = {{0, 7000, 0, 7000, 9600}, {0, 4200, 0, 4200, 9600}, {0, 2400, 0, 2400, 9600},
                        {0, 1100, 0, 1100, 9600}, {0, 250, 0, 250, 48000},  {1, 250, 0, 2500, 48000},
                        {1, 2500, 1, 2500, 48000}};
  std::vector<float> out(48000);
  double first = -1.0;
  for (auto _ : state) {
    double sum = 0.0;
    for (const Pair& p : pairs) {
      hv::audio::BiquadCoefficients a, b;
      hv::audio::DesignBiquad(a, p.k1, p.f1, 0.707f, 0.0f);
      hv::audio::DesignBiquad(b, p.k2, p.f2, 0.707f, 0.0f);
      float a1 = 0, a2 = 0, b1 = 0, b2 = 0;
      for (std::size_t i = 0; i < p.frames; ++i) {
        const float x = mono[i];
        const float y = a.b0 * x + a1;
        a1 = a.b1 * x - a.c1 * y + a2;
        a2 = a.b2 * x - a.c2 * y;
        const float z = b.b0 * y + b1;
        b1 = b.b1 * y - b.c1 * z + b2;
        b2 = b.b2 * y - b.c2 * z;
        out[i] = z;
        sum += double{z} * z;
      }
      benchmark::DoNotOptimize(out.data());
    }
    if (first >= 0.0 && sum != first) {
      state.SkipWithError("the sections gave another result");
      return;
    }
    first = sum;
  }
}
BENCHMARK(BM_Reference_SourceSectionsAlone);

void BM_MakeSourceOneSecond(benchmark::State& state) {
  const hv::game::survival_sounds::Take take = OneSecondTake();
  const float energy = sa::MakeSource(take).energy[1];
  for (auto _ : state) {
    const sa::Source s = sa::MakeSource(take);
    if (s.energy[1] != energy || s.bands[3]->size() != 9600) {
      state.SkipWithError("the source changed");
      return;
    }
    benchmark::DoNotOptimize(s.stereo->data());
  }
}
BENCHMARK(BM_MakeSourceOneSecond);

// A shot with 120 echoes (the cap) and a long tail, read from past the late
// start so every layer runs.
struct Shot {
  std::shared_ptr<const hv::audio::Media> media;
  std::uint64_t start = 0;
};
Shot BusyShot() {
  sa::Space space;
  for (int i = 0; i < 120; ++i) {
    space.echoes.push_back({0.004f + 0.0005f * static_cast<float>(i), 0.05f, (i % 5) * 0.4f - 0.8f,
                            static_cast<std::uint8_t>(i % 4)});
  }
  space.rt60 = 3.0f;
  space.lateLevel = 0.6f;
  space.lateOnset = 0.01f;
  space.freePath = 8.0f;
  Shot shot;
  shot.media = sa::Render(sa::MakeSource(OneSecondTake()), space, 0.8f, 1.0f, 7);
  shot.start = 4800;  // 0.1 s: the dry take, every echo head and the tail overlap
  return shot;
}

void BM_Reference_TapsPlainLoop(benchmark::State& state) {
  // The echo layer alone as a plain loop: 120 taps of 256 frames into a block.
  std::vector<float> head(9600);
  for (std::size_t i = 0; i < head.size(); ++i) head[i] = std::sin(0.01f * static_cast<float>(i));
  std::vector<float> out(512);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0f);
    for (int t = 0; t < 120; ++t) {
      const std::size_t delay = 192 + 24 * static_cast<std::size_t>(t);
      for (std::size_t j = 0; j < 256; ++j) {
        out[j * 2] += head[4800 - delay + j] * 0.03f;
        out[j * 2 + 1] += head[4800 - delay + j] * 0.04f;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Reference_TapsPlainLoop);

void BM_ShotReaderRead256(benchmark::State& state) {
  const Shot shot = BusyShot();
  auto reader = shot.media->OpenReader();
  std::vector<float> block(512);
  reader->Seek(shot.start);
  for (auto _ : state) {
    if (reader->Position() + 256 > 48000) reader->Seek(shot.start);  // stay where every layer runs
    if (reader->Read(block.data(), 256) != 256) {
      state.SkipWithError("a block came short");
      return;
    }
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_ShotReaderRead256);

}  // namespace
