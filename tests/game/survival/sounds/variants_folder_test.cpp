// LoadVariants' numbered search and LoadFolder's voice folder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/survival/sounds/survival_sounds.h"
#include "sound_folder.h"
#include "support/common/log_capture.h"

namespace hv::game::survival_sounds {
namespace {

using testing::Bytes;
using testing::SoundFolderTest;

// A loadable file of `frames` mono frames: the frame count tells files apart.
Bytes Frames(std::size_t frames) { return testing::Wave16(1, std::vector<std::int16_t>(frames, 100)); }
// A file that is refused (8-bit).
Bytes Refusable() { return hv::test::WriteRiffWave({testing::Fmt(1, 1, 48000, 8), testing::Data16({1})}); }

std::vector<std::uint64_t> Lengths(const std::vector<MediaPtr>& media) {
  std::vector<std::uint64_t> out;
  for (const MediaPtr& m : media) out.push_back(m ? m->FrameCount() : ~0ull);
  return out;
}

struct VariantCase {
  const char* label;
  std::vector<std::pair<std::string, Bytes>> files;
  std::vector<std::uint64_t> lengths;  // of the media returned, in order
  std::vector<std::string> loaded;     // the names logged as recorded, in order
};

using LoadVariantsTest = SoundFolderTest;

TEST_F(LoadVariantsTest, Table) {
  const std::vector<VariantCase> cases = {
      // 1 and 3 without 2: one variant, and the plain file is not read.
      {"gap", {{"shot_1", Frames(1)}, {"shot_3", Frames(3)}, {"shot", Frames(9)}}, {1}, {"shot_1"}},
      {"counted_on",
       {{"shot_1", Frames(1)}, {"shot_2", Frames(2)}, {"shot_3", Frames(3)}},
       {1, 2, 3},
       {"shot_1", "shot_2", "shot_3"}},
      // A refused variant is passed over and the search goes on.
      {"refused_skipped", {{"shot_1", Refusable()}, {"shot_2", Frames(2)}, {"shot", Frames(9)}}, {2}, {"shot_2"}},
      // Only refused variants: the plain file after all.
      {"refused_then_plain", {{"shot_1", Refusable()}, {"shot", Frames(9)}}, {9}, {"shot"}},
      {"plain", {{"shot", Frames(9)}}, {9}, {"shot"}},
      // "_01" is not a number of the search.
      {"leading_zero", {{"shot_01", Frames(1)}, {"shot", Frames(9)}}, {9}, {"shot"}},
      {"nothing", {}, {}, {}},
  };
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(Sounds());
    std::filesystem::create_directories(Sounds());
    for (const auto& [name, bytes] : c.files) Put(name, bytes);
    hv::test::LogCapture log;
    EXPECT_EQ(Lengths(LoadVariants("shot")), c.lengths);
    std::vector<std::string> loaded;
    for (const std::string& line : log.Lines("info")) {
      const std::string head = "survival: sound ";
      if (line.rfind(head, 0) == 0)
        loaded.push_back(line.substr(head.size(), line.find(' ', head.size()) - head.size()));
    }
    EXPECT_EQ(loaded, c.loaded);
  }
}

TEST_F(LoadVariantsTest, AFolderInTheRowIsPassedOverLikeARefusedFile) {
  Put("knock_1", Frames(1));
  std::filesystem::create_directories(Sounds() / "knock_2.wav");
  Put("knock_3", Frames(3));
  EXPECT_EQ(Lengths(LoadVariants("knock")), (std::vector<std::uint64_t>{1, 3}));
}

using LoadFolderTest = SoundFolderTest;

TEST_F(LoadFolderTest, TakesLowerCaseWaveFilesByStem) {
  Put("voice/Hello", Frames(4));
  Put("voice/second line", Frames(5));
  Put("voice/refused", Refusable());
  hv::test::WriteFileBytes(Sounds() / "voice" / "X.WAV", Frames(6));
  hv::test::WriteFileBytes(Sounds() / "voice" / "notes.txt", Frames(7));
  std::filesystem::create_directories(Sounds() / "voice" / "y.wav");
  Put("voice/y.wav/inner", Frames(8));
  Put("Hello", Frames(9));  // the sound folder itself is not the voice folder

  hv::test::LogCapture log;
  const std::map<std::string, MediaPtr> voices = LoadFolder("voice");
  ASSERT_EQ(voices.size(), 2u);
  ASSERT_TRUE(voices.count("Hello"));
  ASSERT_TRUE(voices.count("second line"));
  EXPECT_EQ(voices.at("Hello")->FrameCount(), 4u);
  EXPECT_EQ(voices.at("second line")->FrameCount(), 5u);
  EXPECT_TRUE(log.Contains("info  survival: sound voice/Hello recorded (0.00 s, 1 channel)")) << log.Text();
  EXPECT_TRUE(log.Contains("warn  survival: sounds/voice/refused.wav is format 1 8 bit 48000 Hz 1 channels"))
      << log.Text();
  EXPECT_FALSE(log.Contains("voice/X")) << log.Text();
  EXPECT_FALSE(log.Contains("inner")) << log.Text();
}

TEST_F(LoadFolderTest, AnEntryWhoseStatusCannotBeReadIsPassedOver) {
  // A link to itself: its status is an error (too many levels of links),
  // not "not found"; a dangling link is "not found".
  std::filesystem::create_directories(Sounds() / "voice");
  std::filesystem::create_symlink("loop.wav", Sounds() / "voice" / "loop.wav");
  std::filesystem::create_symlink("nowhere.wav", Sounds() / "voice" / "dangling.wav");
  Put("voice/Fine", Frames(2));
  std::map<std::string, MediaPtr> voices;
  EXPECT_NO_THROW(voices = LoadFolder("voice"));
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_TRUE(voices.count("Fine"));
}

TEST_F(LoadFolderTest, MissingFolderGivesAnEmptyMap) {
  hv::test::LogCapture log;
  EXPECT_TRUE(LoadFolder("voice").empty());
  // A file where the folder should be cannot be listed either.
  hv::test::WriteFileBytes(Sounds() / "lines", Frames(1));
  EXPECT_TRUE(LoadFolder("lines").empty());
  EXPECT_TRUE(log.LevelLines().empty());
}

}  // namespace
}  // namespace hv::game::survival_sounds
