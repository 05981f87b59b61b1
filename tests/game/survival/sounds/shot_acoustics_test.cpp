// Gunshots through the street: the shot source, the survey over planes of our
// own, the render plan, the shot reader, the tail's noise, and sox reading a
// rendered shot back.
#include "game/survival/sounds/shot_acoustics.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/audio/float_wav_writer.h"
#include "support/audio/sox_stat.h"
#include "support/common/child.h"
#include "support/common/scratch.h"

namespace hv::game::survival_acoustics {
namespace {

using survival_sounds::Take;

Take TakeOf(std::vector<float> samples, std::uint32_t channels) {
  Take take;
  take.samples = std::make_shared<const std::vector<float>>(std::move(samples));
  take.channels = channels;
  return take;
}

std::vector<float> Sine(double hz, std::size_t frames, float amplitude = 0.5f) {
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    v[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
  }
  return v;
}

// ------------------------------------------------------------------ sources

TEST(ShotSource, ChannelsHeadAndBands) {
  EXPECT_EQ(MakeSource(Take{}).stereo, nullptr);
  EXPECT_EQ(MakeSource(TakeOf({}, 1)).stereo, nullptr);

  // Mono: both channels the same.
  const std::vector<float> mono = Sine(440.0, 20000);
  const Source a = MakeSource(TakeOf(mono, 1));
  ASSERT_NE(a.stereo, nullptr);
  ASSERT_EQ(a.stereo->size(), 40000u);
  for (std::size_t i = 0; i < 20000; ++i) {
    ASSERT_EQ((*a.stereo)[2 * i], mono[i]);
    ASSERT_EQ((*a.stereo)[2 * i + 1], mono[i]);
  }
  // The head: the first 9600 mono samples, the last 960 faded to 0, then each
  // band low-passed twice at its cut-off.
  std::vector<float> head(mono.begin(), mono.begin() + 9600);
  for (std::size_t k = 0; k < 960; ++k) head[9599 - k] *= static_cast<float>(k) / 960.0f;
  const float cutoffs[4] = {7000.0f, 4200.0f, 2400.0f, 1100.0f};
  for (std::size_t b = 0; b < 4; ++b) {
    ASSERT_NE(a.bands[b], nullptr);
    EXPECT_EQ(*a.bands[b], *LowPassTwice(head, cutoffs[b])) << b;
  }
  // Duller bands hold less of a 440 Hz tone's neighbourhood; the last is the
  // fade's end, exactly 0 before filtering.
  EXPECT_EQ(head.back(), 0.0f);

  // Six channels: 0 and 1 kept.
  std::vector<float> six(6 * 100);
  for (std::size_t i = 0; i < 100; ++i) {
    for (std::size_t c = 0; c < 6; ++c) six[i * 6 + c] = static_cast<float>(c + 1) * 0.01f * static_cast<float>(i);
  }
  const Source b = MakeSource(TakeOf(six, 6));
  ASSERT_EQ(b.stereo->size(), 200u);
  EXPECT_EQ((*b.stereo)[2 * 7], six[7 * 6]);
  EXPECT_EQ((*b.stereo)[2 * 7 + 1], six[7 * 6 + 1]);
  EXPECT_EQ(b.bands[0]->size(), 100u);  // a head shorter than 0.2 s is the whole take

  // One sample: a head of one sample, multiplied by 0.
  const Source c = MakeSource(TakeOf({0.8f}, 1));
  ASSERT_EQ(c.bands[3]->size(), 1u);
  EXPECT_EQ((*c.bands[3])[0], 0.0f);
}

TEST(ShotSource, EnergiesFallInTheirBands) {
  struct Case {
    double hz;
    std::size_t band;
  };
  for (const Case c : {Case{100.0, 0}, Case{1000.0, 1}, Case{6000.0, 2}}) {
    SCOPED_TRACE(c.hz);
    const Source s = MakeSource(TakeOf(Sine(c.hz, 48000), 1));
    const double total = double{s.energy[0]} + s.energy[1] + s.energy[2];
    EXPECT_GT(s.energy[c.band] / total, 0.9);
  }
}

// ------------------------------------------------------------------ surveys

// Infinite planes (a point on each and its normal); counts the casts.
struct Planes {
  struct Plane {
    glm::vec3 point;
    glm::vec3 normal;
  };
  std::vector<Plane> planes;
  int casts = 0;

  RayCast Cast() {
    return [this](const glm::vec3& o, const glm::vec3& d, float maxDistance, float& distance, glm::vec3& normal) {
      ++casts;
      bool hit = false;
      distance = maxDistance;
      for (const Plane& p : planes) {
        const float along = glm::dot(d, p.normal);
        if (std::abs(along) < 1e-9f) continue;
        const float t = glm::dot(p.point - o, p.normal) / along;
        if (t < 0.0f || t > distance) continue;
        distance = t;
        normal = p.normal;
        hit = true;
      }
      return hit;
    };
  }
};

const glm::vec3 kOrigin(0.0f, 1.6f, 0.0f);
const glm::vec3 kForward(0.0f, 0.0f, 1.0f);
const glm::vec3 kRight(1.0f, 0.0f, 0.0f);

TEST(ShotSurvey, OpenFieldAndHitsTooClose) {
  for (const bool tooClose : {false, true}) {
    SCOPED_TRACE(tooClose ? "every hit at 1 cm" : "nothing hit");
    Planes world;
    if (tooClose) {
      // A ray cast that starts inside geometry: every hit 1 cm away.
      world.planes.clear();
    }
    RayCast cast = tooClose ? RayCast([](const glm::vec3&, const glm::vec3& d, float, float& r, glm::vec3& n) {
      r = 0.01f;
      n = -d;
      return true;
    })
                            : world.Cast();
    const Space s = Survey(cast, kOrigin, kForward, kRight);
    EXPECT_TRUE(s.echoes.empty());
    EXPECT_EQ(s.enclosure, 0.0f);
    EXPECT_EQ(s.freePath, 80.0f);
    EXPECT_EQ(s.rt60, 3.0f);  // 0.052 x 80 = 4.16, held to 3
    EXPECT_EQ(s.lateLevel, 0.0f);
    EXPECT_FLOAT_EQ(s.lateOnset, 2.0f * 80.0f / 343.0f);
  }
}

// The largest echo and the factor all gains were divided by (from the wall
// echo's known gain before it).
struct WallEcho {
  Echo echo;
  float scale;
};
WallEcho LargestEcho(const Space& s, float gainBefore) {
  const auto it = std::max_element(s.echoes.begin(), s.echoes.end(),
                                   [](const Echo& a, const Echo& b) { return a.gain < b.gain; });
  return {*it, gainBefore / it->gain};
}

TEST(ShotSurvey, OneWallToTheRightGivesOneWallEcho) {
  Planes world;
  world.planes.push_back({{3.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
  const Space s = Survey(world.Cast(), kOrigin, kForward, kRight);
  EXPECT_EQ(world.casts, 59 + 1);  // the probes and one confirming cast
  const WallEcho wall = LargestEcho(s, std::min(0.41f, 5.74f / 6.0f));
  EXPECT_FLOAT_EQ(wall.echo.delay, 6.0f / 343.0f);
  EXPECT_FLOAT_EQ(wall.echo.pan, 1.0f);
  EXPECT_EQ(wall.echo.band, 0);
  // Every other echo is a scatter echo, weaker than the wall's.
  int strong = 0;
  for (const Echo& e : s.echoes) strong += e.gain > 0.75f * wall.echo.gain ? 1 : 0;
  EXPECT_EQ(strong, 1);
  EXPECT_GT(s.enclosure, 0.0f);
  EXPECT_FLOAT_EQ(s.lateOnset, 2.0f * 3.0f / 343.0f);
  EXPECT_EQ(s.Describe().substr(0, s.Describe().find(' ')), std::to_string(s.echoes.size()));
}

TEST(ShotSurvey, ACeilingGivesScatterOnly) {
  Planes world;
  world.planes.push_back({{0.0f, 4.0f, 0.0f}, {0.0f, -1.0f, 0.0f}});
  const Space s = Survey(world.Cast(), kOrigin, kForward, kRight);
  EXPECT_EQ(world.casts, 59);  // no wall to confirm
  // The rays of rings above the horizon hit it: 16 + 12 + 6 + 1.
  EXPECT_EQ(s.echoes.size(), 35u);
}

TEST(ShotSurvey, TwoParallelWallsFlutter) {
  Planes world;
  world.planes.push_back({{3.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
  world.planes.push_back({{-5.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
  const Space s = Survey(world.Cast(), kOrigin, kForward, kRight);
  const WallEcho wall = LargestEcho(s, 0.41f);  // the 3 m wall: min(0.41, 5.74 / 6)
  // The flutter between them: W = 8, orders 2 to 10.
  struct Expected {
    float length;
    int order;
  };
  std::vector<Expected> flutter;
  const float w = 8.0f;
  for (int k = -5; k <= 5; ++k) {
    for (int u = 0; u <= 1; ++u) {
      const int m = u == 0 ? std::abs(2 * k) : std::abs(2 * k + 1);
      if (m < 2 || m > 10) continue;
      // The 3 m wall was accepted first (i), the 5 m one second (j).
      float x = 2.0f * static_cast<float>(k) * w + (u == 1 ? 2.0f * 5.0f : 0.0f);
      flutter.push_back({std::abs(x), m});
    }
  }
  ASSERT_EQ(flutter.size(), 18u);
  for (const Expected& f : flutter) {
    SCOPED_TRACE(f.order);
    const float gain = std::min(0.41f, 7.0f * std::pow(0.82f, static_cast<float>(f.order)) / f.length) / wall.scale;
    const int band = std::max(f.order < 4 ? 2 : 3, f.length < 30.0f ? 1 : f.length < 80.0f ? 2 : 3);
    const auto found = std::count_if(s.echoes.begin(), s.echoes.end(), [&](const Echo& e) {
      return std::abs(e.delay - f.length / 343.0f) < 1e-6f && std::abs(e.gain - gain) < 1e-5f && e.band == band;
    });
    EXPECT_GE(found, 1);
  }
}

TEST(ShotSurvey, GainsAreScaledToOneAndCappedAt120) {
  // A small room: strong echoes from every side.
  Planes room;
  for (const glm::vec3 n : {glm::vec3(1, 0, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(0, 0, -1),
                            glm::vec3(0, -1, 0)}) {
    room.planes.push_back({kOrigin + n * 1.2f, n});
  }
  const Space small = Survey(room.Cast(), kOrigin, kForward, kRight);
  double squares = 0.0;
  for (const Echo& e : small.echoes) squares += double{e.gain} * e.gain;
  EXPECT_NEAR(squares, 1.0, 1e-5);

  // Every probe ray meets a wall of its own (a different normal and distance
  // for each): more than 120 echoes before the cap.
  struct Wall {
    glm::vec3 normal;
    float distance;
  };
  std::vector<Wall> walls;
  RayCast many = [&walls](const glm::vec3&, const glm::vec3& d, float, float& r, glm::vec3& n) {
    for (const Wall& w : walls) {
      if (glm::length(d + w.normal) < 1e-5f) {  // a confirming cast
        r = w.distance;
        n = w.normal;
        return true;
      }
    }
    const glm::vec3 m = glm::normalize(glm::vec3(d.x, 0.5f * d.y, d.z));
    const float p = 3.0f + 0.9f * static_cast<float>(walls.size());
    walls.push_back({-m, p});
    r = p / glm::dot(d, m);
    n = -m;
    return true;
  };
  const Space capped = Survey(many, kOrigin, kForward, kRight);
  EXPECT_EQ(capped.echoes.size(), 120u);
}

TEST(ShotSurvey, Describe) {
  Space s;
  s.echoes.resize(3);
  s.enclosure = 0.5f;
  s.freePath = 12.34f;
  s.rt60 = 1.234f;
  s.lateLevel = 0.25f;
  s.lateOnset = 0.0175f;
  EXPECT_EQ(s.Describe(), "3 echoes, enclosure 0.50, free path 12.3 m, RT60 1.23 s, late 0.250 from 18 ms");
}

// ------------------------------------------------------------------ rendering

Source TestSource(std::size_t frames) {
  std::vector<float> stereo(frames * 2);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = std::sin(0.01f * static_cast<float>(i));
  return MakeSource(TakeOf(stereo, 2));
}

TEST(ShotRender, PlanTable) {
  const Source source = TestSource(9000);
  EXPECT_EQ(detail::MakePlan(Source{}, Space{}, 1.0f, 1.0f, 0), nullptr);
  EXPECT_EQ(Render(Source{}, Space{}, 1.0f, 1.0f, 0), nullptr);

  Space quiet;  // no echoes, late level 0
  struct Rate {
    float asked;
    double used;
    std::uint64_t length;
  };
  for (const Rate r : {Rate{3.0f, 2.0, 4500}, Rate{0.2f, 0.5, 18000}, Rate{1.0f, 1.0, 9000}}) {
    SCOPED_TRACE(r.asked);
    const auto plan = detail::MakePlan(source, quiet, 1.0f, r.asked, 0);
    EXPECT_EQ(plan->rate, r.used);
    EXPECT_EQ(plan->length, r.length);
  }

  // Pan +1: the left ear hears it 0.63 ms later and quieter.
  Space one;
  one.echoes.push_back({0.01f, 0.5f, 1.0f, 2});
  const auto plan = detail::MakePlan(source, one, 0.8f, 2.0f, 0);
  ASSERT_EQ(plan->taps.size(), 1u);
  const detail::Tap& t = plan->taps[0];
  EXPECT_EQ(t.leftDelay, static_cast<std::uint32_t>(std::floor(0.01f * 48000.0f + 30.24f)));
  EXPECT_EQ(t.rightDelay, static_cast<std::uint32_t>(std::floor(0.01f * 48000.0f)));
  EXPECT_FLOAT_EQ(t.leftGain, 0.5f * 0.8f * std::sqrt(0.075f));
  EXPECT_FLOAT_EQ(t.rightGain, 0.5f * 0.8f * std::sqrt(0.925f));
  // Rate 2 halves the dry layer; the tap is not resampled.
  EXPECT_EQ(plan->length, std::max<std::uint64_t>(4500, t.leftDelay + 9000));

  // An RT60 of 3 s: the low band's 3.9 s plus onset and fade, capped at 4.5 s.
  Space hall;
  hall.rt60 = 3.0f;
  hall.lateLevel = 0.5f;
  hall.lateOnset = 0.02f;
  hall.freePath = 10.0f;
  const auto tail = detail::MakePlan(source, hall, 1.0f, 1.0f, 0);
  const float fade = 2.0f * 10.0f / 343.0f * 48000.0f;
  EXPECT_EQ(tail->lateStart, 960u);
  EXPECT_FLOAT_EQ(tail->lateFade, fade);
  EXPECT_EQ(tail->length, static_cast<std::uint64_t>(std::floor(3.9f * 48000.0f + fade)) + 960u);
  hall.lateOnset = 0.9f;
  EXPECT_EQ(detail::MakePlan(source, hall, 1.0f, 1.0f, 0)->length, 216000u);

  // Consecutive seeds start at different noise offsets.
  const auto s1 = detail::MakePlan(source, hall, 1.0f, 1.0f, 1);
  const auto s2 = detail::MakePlan(source, hall, 1.0f, 1.0f, 2);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NE(s1->noiseOffsets[i], s2->noiseOffsets[i]);
    EXPECT_LT(s1->noiseOffsets[i], detail::kNoiseFrames);
  }
}

std::vector<float> ReadWhole(const std::shared_ptr<const hv::audio::Media>& media, std::uint32_t block) {
  auto reader = media->OpenReader();
  std::vector<float> all;
  std::vector<float> buffer(std::size_t{block} * 2);
  for (;;) {
    const std::uint32_t n = reader->Read(buffer.data(), block);
    if (n == 0) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + std::size_t{n} * 2);
  }
  return all;
}

TEST(ShotRender, WithoutEchoesOrTailItIsTheDryTakeResampled) {
  const Source source = TestSource(1000);
  const auto media = Render(source, Space{}, 0.5f, 2.0f, 0);
  ASSERT_NE(media, nullptr);
  const std::vector<float> out = ReadWhole(media, 256);
  ASSERT_EQ(out.size(), 500u * 2);
  const std::vector<float>& dry = *source.stereo;
  for (std::size_t j = 0; j < 500; ++j) {
    ASSERT_EQ(out[2 * j], dry[4 * j] * 0.5f) << j;  // e = 2j lands on a frame: f = 0
    ASSERT_EQ(out[2 * j + 1], dry[4 * j + 1] * 0.5f) << j;
  }
  // At rate 1 the last frame has no next one to mix with: the dry layer stops.
  const std::vector<float> same = ReadWhole(Render(source, Space{}, 1.0f, 1.0f, 0), 256);
  ASSERT_EQ(same.size(), 1000u * 2);
  EXPECT_EQ(same[2 * 998], dry[2 * 998]);
  EXPECT_EQ(same[2 * 999], 0.0f);
}

TEST(ShotRender, ReadsInAnyBlocksGiveTheSameFramesAndSeekKeepsTheTail) {
  Planes world;
  world.planes.push_back({{3.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
  world.planes.push_back({{-5.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
  world.planes.push_back({{0.0f, 4.0f, 0.0f}, {0.0f, -1.0f, 0.0f}});
  const Space space = Survey(world.Cast(), kOrigin, kForward, kRight);
  ASSERT_GT(space.lateLevel, 0.0f);
  const auto media = Render(TestSource(20000), space, 0.7f, 1.1f, 5);
  const std::vector<float> whole = ReadWhole(media, 1 << 20);
  EXPECT_EQ(whole.size(), media->FrameCount() * 2);
  EXPECT_EQ(ReadWhole(media, 256), whole);
  EXPECT_EQ(ReadWhole(media, 1), whole);

  // Seeking: before the late start the tail starts where a fresh reader does;
  // later, the frames are those of reading there.
  const auto plan = detail::MakePlan(TestSource(20000), space, 0.7f, 1.1f, 5);
  for (const std::uint64_t at : {std::uint64_t{0}, plan->lateStart / 2, plan->lateStart + 48000}) {
    SCOPED_TRACE(at);
    auto reader = media->OpenReader();
    ASSERT_TRUE(reader->Seek(at));
    EXPECT_EQ(reader->Position(), at);
    std::vector<float> block(512);
    ASSERT_EQ(reader->Read(block.data(), 256), 256u);
    for (std::size_t i = 0; i < 512; ++i) ASSERT_NEAR(block[i], whole[at * 2 + i], 2e-5f) << i;
  }
}

TEST(ShotRender, TheFirstRenderBuildsTheNoiseBeforeAnyRead) {
  // The tables are made on the game thread by Render, never at a read.
  Space hall;
  hall.lateLevel = 0.5f;
  const auto media = Render(TestSource(100), hall, 1.0f, 1.0f, 0);
  ASSERT_NE(media, nullptr);
  EXPECT_TRUE(detail::LateNoiseBuilt());
}

TEST(ShotRender, TheNoiseTablesLoopSmoothlyAtUnitLevel) {
  const auto& tables = detail::LateNoise();
  for (std::size_t t = 0; t < tables.size(); ++t) {
    SCOPED_TRACE(t);
    const std::vector<float>& v = tables[t];
    ASSERT_EQ(v.size(), detail::kNoiseFrames);
    double squares = 0.0;
    float largestStep = 0.0f;
    for (std::size_t i = 0; i < v.size(); ++i) {
      squares += double{v[i]} * v[i];
      if (i > 0) largestStep = std::max(largestStep, std::abs(v[i] - v[i - 1]));
    }
    EXPECT_NEAR(std::sqrt(squares / static_cast<double>(v.size())), 1.0, 1e-6);
    EXPECT_LE(std::abs(v.front() - v.back()), largestStep);
  }
  EXPECT_NE(tables[0], tables[1]);  // each table its own noise
}

TEST(ShotRender, SoxReadsARenderedShot) {
  Planes world;
  world.planes.push_back({{3.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
  world.planes.push_back({{0.0f, 4.0f, 0.0f}, {0.0f, -1.0f, 0.0f}});
  const Space space = Survey(world.Cast(), kOrigin, kForward, kRight);
  const float gain = 0.6f;
  const Source source = TestSource(12000);
  const auto media = Render(source, space, gain, 1.0f, 3);
  const std::vector<float> shot = ReadWhole(media, 256);
  test::ScratchDir dir;
  const std::filesystem::path file = dir / "shot.wav";
  test::WriteFileBytes(file, test::audio::FloatWave(shot, 2, 48000));
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = "/usr/bin/soxi";
  EXPECT_EQ(std::stoul(test::RunProgram({"-r", file.string()}, options).out), 48000u);
  EXPECT_EQ(std::stoul(test::RunProgram({"-c", file.string()}, options).out), 2u);
  EXPECT_EQ(std::stoul(test::RunProgram({"-s", file.string()}, options).out), media->FrameCount());
  // No sample above what the layers can add up to: the dry take, every
  // tap's largest head sample and the three tail bands at their start.
  const auto plan = detail::MakePlan(source, space, gain, 1.0f, 3);
  float bound = gain;  // the test take stays within +-1
  for (const detail::Tap& t : plan->taps) {
    float peak = 0.0f;
    for (const float h : *plan->bands[t.band]) peak = std::max(peak, std::abs(h));
    bound += peak * std::max(t.leftGain, t.rightGain);
  }
  float noisePeak = 0.0f;
  for (const auto& table : detail::LateNoise()) {
    for (const float v : table) noisePeak = std::max(noisePeak, std::abs(v));
  }
  for (const float a : plan->lateAmplitudes) bound += a * noisePeak;
  const test::audio::SoxStats stats = test::audio::SoxStat(file);
  ASSERT_TRUE(stats.ok) << stats.error;
  EXPECT_LE(std::max(stats.maximum, -stats.minimum), bound);
  EXPECT_GT(stats.rms, 0.0);
}

}  // namespace
}  // namespace hv::game::survival_acoustics
