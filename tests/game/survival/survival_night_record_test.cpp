// A whole night on the test street, the same from build to build: the game
// ticks a night on seed 7 with the automatic player from the countdown
// through its first waves, and every "survival:" line the night logs and the
// agent's state line of the night every half second are compared, line by
// line, with the record kept beside this test (data/night_record.txt). The
// record holds what the night did when the night's state was one object; a
// change that moves the night's code about keeps it as it is. A change that
// means to change what a night does writes it again (HV_NIGHT_RECORD_WRITE=1
// on this test) and shows the difference in its review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

constexpr float kTick = 1.0f / 60.0f;
constexpr int kTicks = 60 * 90;  // 90 s of the night
constexpr int kStateEvery = 60;  // a state line every second

std::filesystem::path RecordPath() {
  return std::filesystem::path(HV_SOURCE_DIR) / "tests/game/survival/data/night_record.txt";
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The night's log lines and state lines of one run, the milliseconds things
// took taken out.
std::vector<std::string> RecordedNight() {
  static const std::regex milliseconds("[0-9.]+ ms");
  test::LogCapture log;
  test::NightStreet street;
  Game& game = street.game;
  game.survivalSeed = 7;
  SurvivalNight& night = street.Night();
  night.autoPlay = true;
  night.passive = false;
  game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
  night.Start(0, 1, NightStart::FirstWave);
  // A model entry stands for the loaded bodies of every kind, so that the
  // waves' enemies rise.
  ModelEntry stand;
  night.dollModel = night.ghostBody = &stand;
  night.dollPoserReady = true;
  const InputState input;
  std::vector<std::string> states;
  for (int tick = 1; tick <= kTicks; ++tick) {
    // The night's tick as the game calls it, under the game's view camera.
    Camera view;
    game.ViewCamera(view, true);
    night.Update(kTick, input, view);
    if (tick % kStateEvery == 0) {
      std::string line = night.AgentStateLine(static_cast<std::uint64_t>(tick));
      if (!line.empty() && line.back() == '\n') line.pop_back();
      states.push_back("state " + line);
    }
  }
  // The acoustics' line of the process's first shot is left out: an earlier
  // test in the same process may have fired it.
  std::vector<std::string> out;
  for (const std::string& line : log.Lines())
    if (const std::size_t at = line.find("survival: "); at != std::string::npos && line.find("survival: shot at ") != at)
      out.push_back("log " + std::regex_replace(line.substr(at), milliseconds, "ms"));
  out.insert(out.end(), states.begin(), states.end());
  return out;
}

TEST(SurvivalNightRecord, ANightOnSeedSevenDoesWhatItsRecordSays) {
  const std::vector<std::string> night = RecordedNight();
  // The run is one that shows the night's parts at work: the wave rose,
  // enemies came and the automatic player fired at them.
  const auto has = [&](const std::string& part) {
    for (const std::string& line : night)
      if (line.find(part) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(has("log survival: started")) << "the night did not start";
  ASSERT_TRUE(has("log survival: wave 1 (")) << "no wave began";
  ASSERT_TRUE(has(" rises at ")) << "no enemy rose";

  if (const char* write = std::getenv("HV_NIGHT_RECORD_WRITE"); write != nullptr && write[0] == '1') {
    std::filesystem::create_directories(RecordPath().parent_path());
    std::ofstream out(RecordPath(), std::ios::trunc);
    for (const std::string& line : night) out << line << '\n';
    ASSERT_TRUE(out.good()) << RecordPath();
    GTEST_SKIP() << "wrote " << RecordPath();
  }
  const std::vector<std::string> record = ReadLines(RecordPath());
  ASSERT_FALSE(record.empty()) << RecordPath() << " is missing or empty";
  for (std::size_t i = 0; i < std::min(record.size(), night.size()); ++i)
    ASSERT_EQ(night[i], record[i]) << "line " << (i + 1) << " of " << RecordPath();
  EXPECT_EQ(night.size(), record.size()) << "lines of the run against lines of the record";
}

// Two runs in one process say the same: the record depends on nothing but
// the seed and the ticks.
TEST(SurvivalNightRecord, TwoRunsOfTheNightAgree) {
  EXPECT_EQ(RecordedNight(), RecordedNight());
}

}  // namespace
}  // namespace hv::game
