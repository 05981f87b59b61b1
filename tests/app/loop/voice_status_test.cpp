// The voice page's status keys per situation, the level meter and its fall,
// the silence timer and the shortened recognised text.
#include "app/loop/voice_status.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace hv {
namespace {

TEST(VoiceStatus, KeysPerSituation) {
  struct Case {
    const char* name;
    VoiceSituation s;
    VoiceStatusKeys keys;
  };
  const Case cases[] = {
      {"input off", {false, true, true, 2, 0, 0.0, false}, {"pc_mic_disabled", "pc_off"}},
      {"open pending", {true, true, false, 2, 0, 0.0, false}, {"pc_mic_waiting", "pc_mic_st_loading"}},
      {"failed device", {true, false, true, 2, 0, 0.0, false}, {"pc_mic_unavailable", "pc_mic_st_nomic"}},
      {"loading", {true, false, false, 1, 0, 0.0, false}, {"pc_mic_waiting", "pc_mic_st_loading"}},
      {"silent 3 s", {true, false, false, 2, 0, 3.0, false}, {"pc_mic_err_silent", "pc_mic_st_silent"}},
      {"silent but heard", {true, false, false, 2, 0, 3.0, true}, {"pc_mic_say_jack", "pc_mic_no_word"}},
      {"ready", {true, false, false, 2, 0, 2.9, false}, {"pc_mic_say_jack", "pc_mic_no_word"}},
      {"files missing", {true, false, false, 3, 1, 0.0, false}, {"pc_mic_err_files", "pc_mic_st_files"}},
      {"processor", {true, false, false, 3, 3, 0.0, false}, {"pc_mic_err_cpu", "pc_mic_st_cpu"}},
      {"model", {true, false, false, 3, 4, 0.0, false}, {"pc_mic_err_model", "pc_mic_st_model"}},
      {"engine", {true, false, false, 3, 2, 0.0, false}, {"pc_mic_err_runtime", "pc_mic_st_runtime"}},
  };
  for (const Case& c : cases) EXPECT_EQ(VoiceStatusFor(c.s), c.keys) << c.name;
}

TEST(VoiceStatus, LevelMeter) {
  const std::vector<std::int16_t> short_(159, 16384);
  EXPECT_EQ(VoicePeakDb(short_), -80.0f);  // no whole window
  // A full-scale half (16384 = 2^14): 10 log10(2^28 * 2^-30) = -6.02 dB; the
  // tail of 100 samples is ignored.
  std::vector<std::int16_t> loud(160, 0);
  loud.insert(loud.end(), 160, 16384);
  loud.insert(loud.end(), 100, 32767);
  EXPECT_NEAR(VoicePeakDb(loud), -6.0206f, 1e-3f);
  const std::vector<std::int16_t> zero(320, 0);
  EXPECT_EQ(VoicePeakDb(zero), -80.0f);  // -90.3 dB windows: the floor
  // The level falls 60 dB per second towards -80.
  EXPECT_FLOAT_EQ(NextVoiceLevelDb(-20.0f, -80.0f, 0.5), -50.0f);
  EXPECT_FLOAT_EQ(NextVoiceLevelDb(-50.0f, -80.0f, 1.0), -80.0f);
  EXPECT_FLOAT_EQ(NextVoiceLevelDb(-50.0f, -10.0f, 0.1), -10.0f);
}

TEST(VoiceStatus, SilenceTimer) {
  EXPECT_DOUBLE_EQ(NextSilenceSeconds(1.0, false, 0.0f, 0.5), 1.5);
  EXPECT_DOUBLE_EQ(NextSilenceSeconds(1.0, true, -75.0f, 0.5), 1.5);
  EXPECT_DOUBLE_EQ(NextSilenceSeconds(1.0, true, -74.0f, 0.5), 0.0);
}

TEST(VoiceStatus, ShortHeardText) {
  EXPECT_EQ(ShortHeardText(std::string(32, 'a')), std::string(32, 'a'));
  EXPECT_EQ(ShortHeardText(std::string(40, 'a')), std::string(30, 'a') + "...");
  // A two-byte character at bytes 29-30 (0-based) would be cut: it goes whole.
  const std::string straddle = std::string(29, 'a') + "\xC3\xA9" + std::string(9, 'b');
  ASSERT_EQ(straddle.size(), 40u);
  EXPECT_EQ(ShortHeardText(straddle), std::string(29, 'a') + "...");
  // A character that ends at byte 30 stays.
  const std::string fits = std::string(28, 'a') + "\xC3\xA9" + std::string(10, 'b');
  EXPECT_EQ(ShortHeardText(fits), std::string(28, 'a') + "\xC3\xA9...");
}

}  // namespace
}  // namespace hv
