// `hv --headless --validation --render-all` on the synthetic game: with the
// raster passes, with traced shadows, traced ambient occlusion, traced
// reflections and the Full tier (ray_quality 3) from its hv.ini, and with
// path-traced lighting (ray_quality 4). The traced runs make every pass (their
// start-up lines, none of the lines of a pass that could not be made), stay
// clean under the validation layer with its synchronization validation on,
// and their screenshots are not flat and differ from the raster one; the
// traced one (its hallway with a static table standing in the light of its
// shadow-casting ceiling light) where that light is blocked, which a CPU ray
// cast through the synthetic hallway finds. With traced shadows, ambient
// occlusion and reflections at ray quality 3 and at 4 the hallway's shots
// match their references (tests/fixtures/rt_run); without the first
// hallway's stage file the traced run ends with exit code 3 at the script's
// bounded wait, naming the stage. The pictures and the runs'
// logs stay in the working folder (rt_run_raster.png, rt_run_traced.png,
// rt_run_path.png, rt_run_q3.png, rt_run_q4.png, rt_run_<name>.log) for a
// person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "support/common/scratch.h"
#include "support/formats/screenshot_picture.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_stages.h"

namespace hv::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// The camera of the last input-script trace line in a run's log.
struct TracedCamera {
  glm::vec3 eye{0.0f};
  float yaw = 0.0f, pitch = 0.0f, verticalFov = 0.0f;  // radians
};

std::optional<TracedCamera> LastTracedCamera(const std::string& log) {
  static const std::regex line(
      R"(input script trace \d+: camera \((\S+) (\S+) (\S+)\) yaw (\S+) pitch (\S+) roll \S+ .*? vfov (\S+) )");
  std::optional<TracedCamera> last;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    constexpr float kRadians = 3.14159265f / 180.0f;
    last = TracedCamera{{std::stof(m[1]), std::stof(m[2]), std::stof(m[3])},
                        std::stof(m[4]) * kRadians,
                        std::stof(m[5]) * kRadians,
                        std::stof(m[6]) * kRadians};
  }
  return last;
}

// The surfaces of the first hallway that the camera and the lights meet, as
// thin boxes (synthetic_stages.h): the floor, the side walls and the far
// wall around its doorway of a corridor 4 wide, 3 high and 10 long along +z,
// the plaque and the swatch tiles standing 3 cm in front of the far wall,
// and the table of PlaceHallwayTable.
struct Box {
  glm::vec3 lo, hi;
};

std::vector<Box> HallwaySurfaces() {
  constexpr float t = 0.001f;
  std::vector<Box> boxes = {{{-2, -t, 0}, {2, 0, 10}},
                            {{-2 - t, 0, 0}, {-2, 3, 10}},
                            {{2, 0, 0}, {2 + t, 3, 10}},
                            {{-2, 0, 10}, {-0.75f, 3, 10 + t}},
                            {{0.75f, 0, 10}, {2, 3, 10 + t}},
                            {{-0.75f, 2.2f, 10}, {0.75f, 3, 10 + t}},
                            {{kPlaqueAt[0] - kPlaqueSize[0], kPlaqueAt[1], kPlaqueAt[2] - t},
                             {kPlaqueAt[0], kPlaqueAt[1] + kPlaqueSize[1], kPlaqueAt[2]}}};
  for (int i = 0; i < kSwatchCount; ++i) {
    const float x = kSwatchAt[0] - static_cast<float>(i % kSwatchColumns) * kSwatchPitch;
    const float y = kSwatchAt[1] + static_cast<float>(i / kSwatchColumns) * kSwatchPitch;
    boxes.push_back({{x - kSwatchSize, y, kSwatchAt[2] - t}, {x, y + kSwatchSize, kSwatchAt[2]}});
  }
  for (const auto& [lo, hi] : kHallwayTableBoxes) boxes.push_back({{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}});
  return boxes;
}

// The nearest box a ray meets within (0, reach): its distance and the
// normal of the face it enters, or none.
struct Hit {
  float t = 0.0f;
  glm::vec3 normal{0.0f};
};

std::optional<Hit> FirstHit(const std::vector<Box>& boxes, glm::vec3 o, glm::vec3 d, float reach) {
  std::optional<Hit> best;
  for (const Box& b : boxes) {
    float enter = 0.0f, leave = reach;
    int axis = -1;
    bool missed = false;
    for (int a = 0; a < 3 && !missed; ++a) {
      if (std::abs(d[a]) < 1e-9f) {
        missed = o[a] < b.lo[a] || o[a] > b.hi[a];
        continue;
      }
      float t0 = (b.lo[a] - o[a]) / d[a], t1 = (b.hi[a] - o[a]) / d[a];
      if (t0 > t1) std::swap(t0, t1);
      if (t0 > enter) {
        enter = t0;
        axis = a;
      }
      leave = std::min(leave, t1);
      missed = enter > leave;
    }
    if (missed || axis < 0 || enter <= 1e-4f || (best && enter >= best->t)) continue;
    Hit h{enter, glm::vec3(0.0f)};
    h.normal[axis] = d[axis] > 0.0f ? -1.0f : 1.0f;
    best = h;
  }
  return best;
}

// What the CPU cast finds under each pixel of the picture.
struct HallwayCast {
  std::vector<bool> blocked;   // the ceiling point light reaches and faces the point, a surface stands between
  std::vector<bool> doorway;   // the camera's ray leaves the hallway through the far doorway
};

HallwayCast CastHallway(const TracedCamera& camera) {
  const std::vector<Box> boxes = HallwaySurfaces();
  const glm::vec3 f(-std::cos(camera.pitch) * std::sin(camera.yaw), std::sin(camera.pitch),
                    -std::cos(camera.pitch) * std::cos(camera.yaw));
  const glm::vec3 up(std::sin(camera.pitch) * std::sin(camera.yaw), std::cos(camera.pitch),
                     std::sin(camera.pitch) * std::cos(camera.yaw));
  const glm::vec3 right = glm::normalize(glm::cross(f, up));
  const glm::vec3 u = glm::cross(right, f);
  const float ty = std::tan(camera.verticalFov * 0.5f);
  const float tx = ty * static_cast<float>(kWidth) / static_cast<float>(kHeight);
  // The light that casts shadows (PlaceHallwayTable); the spot casts none.
  const glm::vec3 light(kHallwayPointAt[0], kHallwayPointAt[1], kHallwayPointAt[2]);
  HallwayCast cast{std::vector<bool>(kWidth * kHeight, false), std::vector<bool>(kWidth * kHeight, false)};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float nx = (static_cast<float>(x) + 0.5f) / kWidth * 2.0f - 1.0f;
      const float ny = (static_cast<float>(y) + 0.5f) / kHeight * 2.0f - 1.0f;
      const glm::vec3 d = glm::normalize(f + right * (nx * tx) - u * (ny * ty));
      const std::optional<Hit> hit = FirstHit(boxes, camera.eye, d, 100.0f);
      if (!hit) {
        const float s = (10.0f - camera.eye.z) / d.z;
        const glm::vec3 p = camera.eye + d * s;
        cast.doorway[y * kWidth + x] = d.z > 0.0f && std::abs(p.x) < 0.75f && p.y > 0.0f && p.y < 2.2f;
        continue;
      }
      const glm::vec3 p = camera.eye + d * hit->t + hit->normal * 0.002f;
      const glm::vec3 to = light - p;
      const float distance = glm::length(to);
      if (distance > kHallwayPointRange || glm::dot(to, hit->normal) <= 0.0f) continue;
      cast.blocked[y * kWidth + x] = FirstHit(boxes, p, to / distance, distance - 0.01f).has_value();
    }
  }
  return cast;
}

// How far a run's picture may stray from its reference: another Mesa's
// rounding passes, a moved shadow, wall or light does not.
constexpr int kReferenceLevels = 24;      // in a channel
constexpr double kReferenceShare = 0.01;  // of the pixels

// The share of the pixels of `picture` that differ from the reference
// tests/fixtures/rt_run/<name> by more than kReferenceLevels in a channel;
// none when the reference is missing or of another size.
std::optional<double> ShareUnlikeReference(const ScreenshotPicture& picture, const std::string& name) {
  const std::optional<ScreenshotPicture> reference =
      ReadScreenshot(std::filesystem::path(HV_SOURCE_DIR) / "tests/fixtures/rt_run" / name);
  if (!reference || reference->rgba.size() != picture.rgba.size() || picture.rgba.empty()) return std::nullopt;
  std::size_t differing = 0;
  for (std::size_t i = 0; i + 4 <= picture.rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(picture.rgba[i + c] - reference->rgba[i + c]) > kReferenceLevels) {
        ++differing;
        break;
      }
    }
  }
  return static_cast<double>(differing) / static_cast<double>(picture.rgba.size() / 4);
}

// The traced frames' script: the start, a bounded wait for play on the
// first floor, its checks, and the shot (rt_run_<name>.png) 30 frames later.
std::string TracedFramesScript(const std::string& name) {
  return "0 strace 100\n1 sstep 13 60\n1 sgamestep StartGame\n1 sstep 15 90\n1 sexpect floor f000\n"
         "1 sexpect paused 0\n1 swait 30\n1 sshot rt_run_" +
         name + ".png\n1 swait 2\n1 squit\n";
}

class RtRun : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = InstallHvCopy(dir_ / "bin");
    // The trace lines give the camera that each frame is drawn with.
    WriteFileText(dir_ / "start.txt", "0 strace 100\n1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n50 squit\n");
  }

  // Writes the game folder that the runs play.
  void WriteGame(const SyntheticGame& game) {
    std::string error;
    ASSERT_TRUE(WriteSyntheticGame(game, game_, &error)) << error;
  }

  struct Shot {
    std::string log;
    std::optional<ScreenshotPicture> picture;
  };
  // With `sync` the validation layer also checks synchronization, inside
  // command buffers and across submissions. With a `script` of its own the
  // run plays it instead of start.txt, and the script's shot command takes
  // the picture (rt_run_<name>.png) instead of the end of the run. A run
  // that ends normally, with no error line and its picture.
  Shot Run(const std::string& name, const std::string& ini, bool sync = false, const std::string& script = {}) {
    auto [r, shot] = Launch(name, ini, sync, script);
    EXPECT_EQ(r.exitCode, 0) << r.err << shot.log;
    EXPECT_EQ(Count(shot.log, "] error "), 0) << shot.log;
    EXPECT_TRUE(shot.picture.has_value()) << name << " picture does not decode\n" << shot.log;
    return shot;
  }

  // The run of Run, whatever its end.
  std::pair<RunResult, Shot> Launch(const std::string& name, const std::string& ini, bool sync,
                                    const std::string& script) {
    const std::filesystem::path settings = dir_ / (name + ".ini");
    WriteFileText(settings, ini);
    std::filesystem::path scriptPath = dir_ / "start.txt";
    if (!script.empty()) {
      scriptPath = dir_ / (name + ".txt");
      WriteFileText(scriptPath, script);
    }
    RunOptions options{dir_.path(), exe_};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    // Without the lens distortion the picture has the camera's plain
    // perspective, which the CPU cast takes.
    options.env["HV_RENDER_OFF"] = "adaptation bloom grain dof motionblur distortion";
    if (sync) {
      options.env["VK_LAYER_ENABLES"] =
          "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT:"
          "VALIDATION_CHECK_ENABLE_SYNCHRONIZATION_VALIDATION_QUEUE_SUBMIT";
    }
    options.timeLimitMs = 480000;
    std::filesystem::remove(dir_ / "hv.log");
    const std::filesystem::path png = dir_ / ("rt_run_" + name + ".png");
    std::filesystem::remove(png);
    std::vector<std::string> args = {"--game", game_.string(), "--headless", "--validation", "--start-floor", "f000",
                                     "--frames", script.empty() ? "60" : "120", "--render-all", "--input-script", scriptPath.string(),
                                     "--width", std::to_string(kWidth), "--height", std::to_string(kHeight),
                                     "--settings", settings.string()};
    if (script.empty()) {
      args.push_back("--screenshot");
      args.push_back(png.string());
    }
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunProgram(args, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Shot shot{ReadFileText(dir_ / "hv.log"), ReadScreenshot(png)};
    std::smatch m;
    static const std::regex stop(R"(game: stopped at frame (\d+))");
    // Printed so that the cost of the traced passes on the software device shows.
    std::cout << name << ": " << (std::regex_search(shot.log, m, stop) ? m[1].str() : std::string("?"))
              << " frames in " << std::fixed << std::setprecision(1) << seconds << " s\n";
    std::error_code ec;
    std::filesystem::copy_file(png, png.filename(), std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::copy_file(dir_ / "hv.log", "rt_run_" + name + ".log",
                               std::filesystem::copy_options::overwrite_existing, ec);
    return {r, std::move(shot)};
  }

  ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

TEST_F(RtRun, TheTracedPassesDrawTheSyntheticGame) {
  // Nothing in the bare first hallway stands between its lights and a
  // surface the player sees, and neither light casts shadows: a static table
  // just ahead, with the ceiling point light casting shadows, gives the
  // traced shadows something to show. The raster light pass tests shadow
  // maps for spot lights only, so its picture shows the floor behind the
  // table lit by the point light.
  SyntheticGame game = DefaultSyntheticGame();
  PlaceHallwayTable(game);
  ASSERT_NO_FATAL_FAILURE(WriteGame(game));
  const Shot raster = Run("raster",
                          "[raytracing]\nshadows = 0\nambient_occlusion = 0\nreflections = 0\n"
                          "[graphics]\nray_quality = 0\n");
  const Shot traced = Run("traced",
                          "[raytracing]\nshadows = 1\nambient_occlusion = 1\nreflections = 1\nfull_shadows = 1\n"
                          "bounce_light = 1\nglossy_reflections = 1\n[graphics]\nray_quality = 3\n",
                          true);
  for (const char* made : {"startup: ray tracing structures and shadow pass", "startup: ray tracing Full tier passes",
                           "startup: ray traced reflection and ambient occlusion passes"}) {
    EXPECT_EQ(Count(traced.log, made), 1) << made << "\n" << traced.log;
  }
  for (const char* failed : {"ray tracing: RT shadow pass creation failed, option disabled",
                             "ray tracing: AO pass creation failed, option disabled",
                             "ray tracing: cannot create the ray traced reflection passes, that option stays off",
                             "ray tracing: the Full tier's passes"}) {
    EXPECT_EQ(Count(traced.log, failed), 0) << failed << "\n" << traced.log;
  }
  ASSERT_TRUE(raster.picture && traced.picture);
  EXPECT_FALSE(traced.picture->Flat());
  EXPECT_GT(MeanDifference(*raster.picture, *traced.picture), 0.05);

  // Where the ceiling point light's shadows fall: the points the camera sees
  // that the light faces within its reach but a surface hides from it.
  const std::optional<TracedCamera> camera = LastTracedCamera(traced.log);
  ASSERT_TRUE(camera.has_value()) << traced.log;
  const HallwayCast cast = CastHallway(*camera);
  // The cast sees what the picture shows: the doorway opens on the dark.
  int doorway = 0, darkDoorway = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    if (!cast.doorway[i]) continue;
    ++doorway;
    darkDoorway += raster.picture->Level(i % kWidth, i / kWidth) < 30 ? 1 : 0;
  }
  ASSERT_GT(doorway, 1000);
  EXPECT_GE(darkDoorway, doorway * 95 / 100) << "the cast's camera is not the picture's";
  // A shadow's edge may fall a pixel or two away from the cast's.
  const auto nearShadow = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int px = x + dx, py = y + dy;
        if (px >= 0 && py >= 0 && px < kWidth && py < kHeight && cast.blocked[py * kWidth + px]) return true;
      }
    }
    return false;
  };
  int differing = 0, differingInShadow = 0, shadowed = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      shadowed += cast.blocked[y * kWidth + x] ? 1 : 0;
      if (std::abs(raster.picture->Level(x, y) - traced.picture->Level(x, y)) <= 18) continue;
      ++differing;
      differingInShadow += nearShadow(x, y) ? 1 : 0;
    }
  }
  RecordProperty("differing_pixels", differing);
  RecordProperty("differing_pixels_in_shadow", differingInShadow);
  RecordProperty("shadowed_pixels", shadowed);
  // The traced passes change the lit hallway in more than 200 pixels at this
  // size, nearly all of them where the ceiling point light's shadows fall.
  EXPECT_GT(differing, 200) << "the traced picture is the raster one";
  EXPECT_GE(differingInShadow, differing * 9 / 10)
      << differing << " pixels differ, " << differingInShadow << " of them where the cast finds the ceiling light "
      << "blocked (" << shadowed << " pixels)";
}

TEST_F(RtRun, PathTracedLightingDrawsTheSyntheticGame) {
  ASSERT_NO_FATAL_FAILURE(WriteGame(DefaultSyntheticGame()));
  const Shot raster = Run("raster",
                          "[raytracing]\nshadows = 0\nambient_occlusion = 0\nreflections = 0\n"
                          "[graphics]\nray_quality = 0\n");
  const Shot path = Run("path", "[graphics]\nray_quality = 4\n", true);
  EXPECT_EQ(Count(path.log, "startup: path traced lighting passes"), 1) << path.log;
  EXPECT_EQ(Count(path.log, "ray tracing: the path traced lighting's passes could not be created"), 0) << path.log;
  EXPECT_GE(Count(path.log, "ray tracing: path traced lighting images 320x180"), 1) << path.log;
  ASSERT_TRUE(raster.picture && path.picture);
  EXPECT_FALSE(path.picture->Flat());
  EXPECT_GT(MeanDifference(*raster.picture, *path.picture), 0.05);
}

// The first hallway, with the table standing in the ceiling light, drawn by
// the traced shadows, ambient occlusion and reflections at ray quality 3
// (Ultra) and then 4 (path traced lighting): each shot, taken by the input
// script at the same frame, matches its reference in tests/fixtures/rt_run,
// and the log names the passes the run made. The references themselves
// hold the traced shadows: where the CPU cast finds the ceiling light
// blocked they are darker than the raster shot, which lights the floor
// behind the table, so a reference made of a pass that drew nothing would
// not pass.
TEST_F(RtRun, TracedFramesMatchTheirReferences) {
  SyntheticGame game = DefaultSyntheticGame();
  PlaceHallwayTable(game);
  ASSERT_NO_FATAL_FAILURE(WriteGame(game));
  const auto script = TracedFramesScript;
  const Shot raster = Run("raster",
                          "[raytracing]\nshadows = 0\nambient_occlusion = 0\nreflections = 0\n"
                          "[graphics]\nray_quality = 0\n",
                          false, script("raster"));
  ASSERT_TRUE(raster.picture.has_value());
  const std::optional<TracedCamera> camera = LastTracedCamera(raster.log);
  ASSERT_TRUE(camera.has_value()) << raster.log;
  const HallwayCast cast = CastHallway(*camera);
  // Where the ceiling light's shadows fall, two pixels or more from their
  // edges: the floor behind the table and the table's legs.
  std::vector<bool> deepShadow(kWidth * kHeight, false);
  int shadowed = 0;
  for (int y = 2; y < kHeight - 2; ++y) {
    for (int x = 2; x < kWidth - 2; ++x) {
      bool inside = true;
      for (int d = -2; d <= 2 && inside; ++d) {
        inside = cast.blocked[(y + d) * kWidth + x] && cast.blocked[y * kWidth + x + d];
      }
      deepShadow[y * kWidth + x] = inside;
      shadowed += inside ? 1 : 0;
    }
  }
  ASSERT_GT(shadowed, 2000) << "the table's shadow is in view";

  // Start-up creates every traced pass; a run names the ones its frames
  // use by the images it makes for them.
  struct Case {
    int quality;
    const char* reference;
    std::vector<std::string> passes;  // the log's lines of the passes made, in order
    const char* unused;               // the line of a pass this quality does not use, or null
  };
  const Case cases[] = {
      {3,
       "ray_quality_3.png",
       {"ray tracing: shadows sharp (1 ray), contact shadows off, ambient occlusion on, reflections on, ray quality 3 "
        "(full: every light's shadow on, bounce light on, glossy reflections on)",
        "startup: ray tracing structures and shadow pass", "startup: ray tracing Full tier passes",
        "startup: path traced lighting passes", "startup: ray traced reflection and ambient occlusion passes",
        "ray tracing: ambient occlusion images 320x180",
        "ray tracing: Full tier images 320x180 (bounce light and glossy reflections 160x90)"},
       "ray tracing: path traced lighting images"},
      {4,
       "ray_quality_4.png",
       {"ray tracing: shadows sharp (1 ray), contact shadows off, ambient occlusion on, reflections on, ray quality 4 "
        "(path traced lighting)",
        "startup: ray tracing structures and shadow pass", "startup: ray tracing Full tier passes",
        "startup: path traced lighting passes", "startup: ray traced reflection and ambient occlusion passes",
        "ray tracing: path traced lighting images 320x180 (indirect light 160x90)"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const std::string name = "q" + std::to_string(c.quality);
    const Shot shot = Run(name,
                          "[raytracing]\nshadows = 1\nambient_occlusion = 1\nreflections = 1\n"
                          "[graphics]\nray_quality = " +
                              std::to_string(c.quality) + "\n",
                          false, script(name));
    const std::string& log = shot.log;
    EXPECT_EQ(Count(log, "input script: 4 expectations, 0 failed"), 1) << log;
    EXPECT_EQ(Count(log, "screenshot written to rt_run_" + name + ".png"), 1) << log;
    std::size_t at = 0;
    for (const std::string& pass : c.passes) {
      const std::size_t found = log.find(pass, at);
      EXPECT_NE(found, std::string::npos) << pass << "\n" << log;
      if (found != std::string::npos) at = found;
    }
    if (c.unused != nullptr) {
      EXPECT_EQ(Count(log, c.unused), 0) << c.unused << "\n" << log;
    }
    for (const char* failed : {"RT shadow pass creation failed", "AO pass creation failed",
                               "cannot create the ray traced reflection passes", "the Full tier's passes",
                               "path traced lighting's passes could not be created"}) {
      EXPECT_EQ(Count(log, failed), 0) << failed << "\n" << log;
    }
    ASSERT_TRUE(shot.picture.has_value());
    EXPECT_FALSE(shot.picture->Flat());
    EXPECT_GT(shot.picture->Mean(), 4.0);
    const std::optional<double> unlike = ShareUnlikeReference(*shot.picture, c.reference);
    if (!unlike.has_value()) {
      ADD_FAILURE() << "tests/fixtures/rt_run/" << c.reference << " is missing or of another size";
      continue;
    }
    EXPECT_LE(*unlike, kReferenceShare) << c.reference << " differs from the run's picture in " << *unlike * 100.0
                                        << " % of its pixels";

    // The reference where the ceiling light's shadows fall: darker than the
    // raster shot nearly everywhere, by more than a Mesa's rounding, and by
    // more than a seventh of the raster's level on average.
    const std::optional<ScreenshotPicture> reference =
        ReadScreenshot(std::filesystem::path(HV_SOURCE_DIR) / "tests/fixtures/rt_run" / c.reference);
    ASSERT_TRUE(reference.has_value());
    int darker = 0;
    double rasterSum = 0.0, referenceSum = 0.0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (!deepShadow[y * kWidth + x]) continue;
        rasterSum += raster.picture->Level(x, y);
        referenceSum += reference->Level(x, y);
        darker += reference->Level(x, y) + 18 < raster.picture->Level(x, y) ? 1 : 0;
      }
    }
    RecordProperty("darker_in_shadow_" + name, darker);
    EXPECT_GE(darker, shadowed * 95 / 100) << darker << " of " << shadowed << " pixels in the table's shadow";
    EXPECT_LT(referenceSum, rasterSum * 6.0 / 7.0)
        << "mean level in the table's shadow " << referenceSum / shadowed << ", the raster shot's "
        << rasterSum / shadowed;
  }
}

// The traced frames on a game whose first hallway's stage is missing: the
// stage cannot load, the start stays at its loading step, and the script's
// bounded wait for the title gives up and ends the run with exit code 3,
// before any shot; the log names the stage and the step.
TEST_F(RtRun, TracedFramesOfAGameWithoutItsFirstHallwayEndWithExitCode3) {
  SyntheticGame game = DefaultSyntheticGame();
  PlaceHallwayTable(game);
  const std::size_t files = game.archiveFiles.size();
  std::erase_if(game.archiveFiles, [](const SyntheticGame::File& file) {
    return file.path == kHallwayStageA || file.path == std::string(kHallwayStageA) + "d";
  });
  ASSERT_EQ(game.archiveFiles.size() + 2, files);
  ASSERT_NO_FATAL_FAILURE(WriteGame(game));
  const auto [r, shot] = Launch("broken",
                                "[raytracing]\nshadows = 1\nambient_occlusion = 1\nreflections = 1\n"
                                "[graphics]\nray_quality = 3\n",
                                false, TracedFramesScript("broken"));
  const std::string& log = shot.log;
  EXPECT_EQ(r.exitCode, 3) << r.err << log;
  EXPECT_NE(log.find("startup: ray tracing Full tier passes"), std::string::npos) << log;
  EXPECT_EQ(Count(log, std::string("error stage: cannot load ") + kHallwayStageA), 1) << log;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(input script frame (\d+): sstep 13 gave up after 60 frames; the run ends)")))
      << log;
  EXPECT_NE(log.find("expect FAILED frame " + m[1].str() + ": controller step 3 (wanted 13)"), std::string::npos) << log;
  std::smatch s;
  ASSERT_TRUE(std::regex_search(log, s, std::regex(R"(game: stopped at frame (\d+): step 3, floor f000,)"))) << log;
  EXPECT_LE(std::stoull(s[1]) - std::stoull(m[1]), 1u) << "the run ends there";
  EXPECT_EQ(Count(log, "input script: 1 expectations, 1 failed"), 1) << log;
  EXPECT_EQ(Count(log, "screenshot written"), 0) << log;
  EXPECT_FALSE(shot.picture.has_value());
}

}  // namespace
}  // namespace hv::test
