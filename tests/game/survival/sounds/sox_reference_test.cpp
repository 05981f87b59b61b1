// Files written by sox load to exactly the samples sox itself reads from
// them as raw floats; sox's own 16-bit reading agrees with value / 32768.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/survival/sounds/survival_sounds.h"
#include "sound_folder.h"
#include "support/audio/sox_stat.h"
#include "support/common/scratch.h"

namespace hv::game::survival_sounds {
namespace {

using testing::ReadAll;
using testing::SoundFolderTest;

// sox with `args`, run in the sound folder; its standard output.
std::string Sox(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  hv::test::RunOptions options;
  options.workDir = folder;
  options.program = hv::test::audio::kSoxProgram;
  const hv::test::RunResult run = hv::test::RunProgram(args, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

template <typename T>
std::vector<T> Raw(const std::string& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

struct SoxFile {
  const char* name;
  int channels;
  bool isFloat;
};

class SoxReference : public SoundFolderTest, public ::testing::WithParamInterface<SoxFile> {};

TEST_P(SoxReference, SamplesAreSoxsOwn) {
  const SoxFile file = GetParam();
  const std::string wav = std::string(file.name) + ".wav";
  // Noise in the first channel and a tone in the second cover the range of
  // values; -D keeps sox from dithering. sox takes the output's options, the
  // output file, then the effects.
  std::vector<std::string> args = {"-D", "-n", "-r", "48000", "-c", std::to_string(file.channels)};
  if (file.isFloat) {
    for (const char* a : {"-e", "floating-point", "-b", "32"}) args.emplace_back(a);
  } else {
    for (const char* a : {"-e", "signed-integer", "-b", "16"}) args.emplace_back(a);
  }
  args.push_back(wav);
  for (const char* a : {"synth", "0.3", "whitenoise", "sine", "440", "gain", "-1"}) args.emplace_back(a);
  Sox(Sounds(), args);

  const std::vector<float> reference = Raw<float>(Sox(Sounds(), {wav, "-t", "f32", "-"}));
  ASSERT_EQ(reference.size(), 14400u * file.channels);

  const MediaPtr media = LoadSound(file.name);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->Wave().channels, file.channels);
  EXPECT_EQ(media->FrameCount(), 14400u);
  const std::vector<float> ours = ReadAll(*media, 4096);
  ASSERT_EQ(ours.size(), reference.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(std::memcmp(&ours[i], &reference[i], sizeof(float)), 0)
        << "sample " << i << ": " << ours[i] << " against sox's " << reference[i];
  }

  if (!file.isFloat) {
    const std::vector<std::int16_t> values = Raw<std::int16_t>(Sox(Sounds(), {wav, "-t", "s16", "-"}));
    ASSERT_EQ(values.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i], static_cast<float>(values[i]) / 32768.0f) << "sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SoxReference,
                         ::testing::Values(SoxFile{"pcm_mono", 1, false}, SoxFile{"pcm_stereo", 2, false},
                                           SoxFile{"float_mono", 1, true}, SoxFile{"float_stereo", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hv::game::survival_sounds
