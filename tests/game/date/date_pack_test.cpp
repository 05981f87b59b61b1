// The program's data pack as the build makes it (hv-data.hvdp beside the
// programs): the date's script parses, every key it names has its English
// text, every backdrop its picture, every way through the choices ends in one
// of the three endings, the pictures show what they are for, the music is
// long enough for its loop, and the program reads it all through its file
// system.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/media/ogg_decode.h"
#include "formats/image/image_decode.h"
#include "game/date/date_data.h"
#include "game/date/date_script.h"
#include "game/date/date_text.h"
#include "game/date/nerith_date.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "vfs/data_pack.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// The loose source files of the pack, under a root the build passes in as a macro.
// ProgramReadsTheShippedScript compares the built pack with them.
const std::filesystem::path kSourcePack = std::filesystem::path(HV_SOURCE_DIR) / "data" / "pack";

// The tests share the process-wide pack and only read it. The helpers return values and so record
// failures without stopping the test.
class BuiltPack : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a pack that isn't
  // open.
  void SetUp() override {
    ASSERT_TRUE(DataPack::Get().IsOpen()) << DataPack::DefaultPath() << " is not there: the build makes it";
  }
  static const DataPack& Pack() { return DataPack::Get(); }
  // An absent entry and an empty one both come back as an empty string, so a caller that must tell
  // them apart has to ask the pack itself.
  static std::string Entry(std::string_view name) {
    const auto bytes = Pack().Read(name);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  // DateRunner is given a pointer to the script, so a test that walks it has to keep the returned
  // value in a local that lives as long as the runners.
  static DateScript Script() {
    DateScript script;
    std::string error;
    EXPECT_TRUE(script.Parse(Entry("script.txt"), &error)) << error;
    return script;
  }
  static DateTextTable English() { return ParseDateText(Entry("text/eng.txt")); }
  static bool HasPicture(const std::string& name) {
    return Pack().Contains(name + ".png") || Pack().Contains(name + ".jpg");
  }
};

TEST_F(BuiltPack, EveryKeyOfTheScriptHasItsEnglishText) {
  const DateScript script = Script();
  const DateTextTable english = English();
  std::set<std::string> keys;
  std::set<DateCommandKind> kinds;
  for (const DateCommand& command : script.commands) {
    kinds.insert(command.kind);
    // These two kinds carry their text key in b. An ending carries only its short name in a, and
    // its key is made from that: good becomes ending_good.
    if (command.kind == DateCommandKind::Say || command.kind == DateCommandKind::Scene) keys.insert(command.b);
    if (command.kind == DateCommandKind::Ending) keys.insert("ending_" + command.a);
  }
  for (const DateChoice& choice : script.choices) {
    for (const DateOption& option : choice.options) keys.insert(option.key);
  }
  // Keys listed by hand in addition to those found in the script. A key the program starts to use
  // by itself has to be added here to be checked.
  for (const char* host : {"name_you", "name_nerith", "name_glitch", "ui_affection", "ui_auto", "ui_skip",
                           "ui_hint_menu", "ui_leave_hold", "ui_selfie", "ui_selfie_take", "ui_selfie_face",
                           "ui_selfie_tilt", "ui_face_grumpy", "ui_face_frown", "ui_face_neutral", "ui_face_smile",
                           "ui_face_grin", "ui_photo_saved", "ui_photo_failed", "ending_good", "ending_bad",
                           "ending_true"}) {
    keys.insert(host);
  }
  for (const std::string& key : keys) {
    const auto it = english.find(key);
    // Fatal, because the next line reads through the iterator.
    ASSERT_NE(it, english.end()) << key << " has no text in text/eng.txt";
    EXPECT_FALSE(it->second.empty()) << key;
  }
  // The text has to keep this placeholder, or a translation edit would lose the place where the
  // file name goes.
  EXPECT_NE(english.at("ui_photo_saved").find("{file}"), std::string::npos);
  // Everything the script language has is used once at least.
  for (int kind = 0; kind <= static_cast<int>(DateCommandKind::Selfie); ++kind) {
    EXPECT_TRUE(kinds.contains(static_cast<DateCommandKind>(kind))) << "no command of kind " << kind;
  }
}

TEST_F(BuiltPack, ScriptDirectsWithNamesTheDateKnows) {
  const DateScript script = Script();
  std::map<DateCommandKind, std::set<std::string>> used;
  std::set<std::string> variables;
  for (const DateCommand& command : script.commands) {
    // A range over the enum's order, both ends included. Moving a kind in the enum changes which
    // names are collected here.
    if (command.kind >= DateCommandKind::Backdrop && command.kind <= DateCommandKind::Effect) {
      used[command.kind].insert(command.a);
    }
    // The expression on a spoken line is optional. When given, it is held to the same list as the
    // expression commands.
    if (command.kind == DateCommandKind::Say && !command.c.empty()) used[DateCommandKind::Expression].insert(command.c);
    if (command.kind == DateCommandKind::If) {
      // A name with a colon is reduced to its prefix, colon included, so selfie:nerith counts as
      // selfie: and all flags count as one variable. A name without a colon is kept whole.
      const std::size_t colon = command.a.find(':');
      variables.insert(colon == std::string::npos ? command.a : command.a.substr(0, colon + 1));
    }
  }
  // The accepted names are written out by hand, so a new name in the script fails this test until
  // it is added to its list here.
  const std::set<std::string> expressions = {"neutral", "happy", "shy",  "sad",  "angry", "creepy",
                                             "smile",   "blush", "stare", "tilt", "lean",  "twitch"};
  const std::set<std::string> lights = {"blush", "angry", "warm", "glitch", "dark", "dusk"};
  const std::set<std::string> cameras = {"close", "normal", "far", "face", "rush"};
  const std::set<std::string> effects = {"flash", "heart", "shake", "glitch", "noglitch", "tear", "notear",
                                         "twitch", "twitch_violent", "twitch_rare", "twitch_often", "twitch_off",
                                         "flicker_on", "flicker_off", "photo", "darken", "scare"};
  for (const auto& name : used[DateCommandKind::Expression]) EXPECT_TRUE(expressions.contains(name)) << name;
  for (const auto& name : used[DateCommandKind::Light]) EXPECT_TRUE(lights.contains(name)) << name;
  for (const auto& name : used[DateCommandKind::Camera]) EXPECT_TRUE(cameras.contains(name)) << name;
  for (const auto& name : used[DateCommandKind::Effect]) EXPECT_TRUE(effects.contains(name)) << name;
  // The lists above only limit what may be used. These effects must also appear at least once.
  for (const char* wanted : {"scare", "photo", "glitch", "heart"}) {
    EXPECT_TRUE(used[DateCommandKind::Effect].contains(wanted)) << wanted;
  }
  EXPECT_TRUE(used[DateCommandKind::Music].contains("stop"));
  for (const auto& name : used[DateCommandKind::Backdrop]) EXPECT_TRUE(HasPicture("bg_" + name)) << name;
  EXPECT_GE(used[DateCommandKind::Backdrop].size(), 3u);
  for (const char* picture : {"fg_table", "logo", "polaroid", "bg_cafe", "bg_cafe_glitch"}) {
    EXPECT_TRUE(HasPicture(picture)) << picture;
  }
  // Set equality works both ways: an unknown variable fails, and so does a listed one that the
  // script no longer tests.
  EXPECT_EQ(variables, (std::set<std::string>{"affection", "secrets", "flag:", "selfie:"}));
}

// Every way through the script: each choice's options and a spread of
// selfie faces, states already seen walked once.
TEST_F(BuiltPack, EveryWayThroughTheChoicesReachesAnEnding) {
  const DateScript script = Script();
  DateRunner start(&script);
  start.Reset();
  // A stack of runners still to be walked, so the search goes depth first. Each runner is a copy
  // with its own state, and all of them point at the one script.
  std::vector<DateRunner> open = {start};
  std::set<std::string> seen;
  std::map<std::string, int> endings;
  // Two runners with the same key are taken to have the same future, and the second is dropped.
  // State added to DateRunner that can change the way through the script has to go into this key,
  // or ways would be skipped unseen.
  const auto key = [](const DateRunner& r) {
    std::string k = std::to_string(r.next) + "|" + std::to_string(r.affection) + "|";
    for (const auto& f : r.flags) k += f + ",";
    for (const auto& [name, value] : r.selfieValues) k += name + "=" + std::to_string(value) + ",";
    return k;
  };
  std::vector<DateCue> cues;
  while (!open.empty()) {
    DateRunner runner = open.back();
    open.pop_back();
    // The insert both tests and marks the state. This keeps ways that meet again from multiplying,
    // and it ends the search if the script leads back to an earlier state.
    if (!seen.insert(key(runner)).second) continue;
    for (;;) {
      cues.clear();
      const DateStep step = runner.Step(cues);
      if (step == DateStep::Choice) {
        const DateChoice* choice = runner.CurrentChoice();
        ASSERT_NE(choice, nullptr);
        for (std::size_t i = 0; i < choice->options.size(); ++i) {
          // Each option starts from its own copy, so one choice's effect on affection or flags
          // doesn't reach the next option.
          DateRunner branch = runner;
          ASSERT_TRUE(branch.Choose(static_cast<int>(i)));
          open.push_back(branch);
        }
        break;
      }
      if (step == DateStep::Selfie) {
        // Five faces for her and three for you give 15 branches. The values are written straight
        // into the runner in place of a photo being taken. Nothing else is called before the
        // branch is stepped again, so Step must already have moved past the selfie; if it had not,
        // the same keys would return and be dropped without reaching an ending.
        for (const int her : {-2, -1, 0, 1, 2}) {
          for (const int you : {-2, 0, 2}) {
            DateRunner branch = runner;
            branch.selfieValues["selfie:nerith"] = her;
            branch.selfieValues["selfie:you"] = you;
            open.push_back(branch);
          }
        }
        break;
      }
      if (step == DateStep::Ending) {
        ++endings[runner.ending];
        // Once an ending has been given, a further step reports the end of the script.
        EXPECT_EQ(runner.Step(cues), DateStep::End);
        break;
      }
      // The end of the list without an ending, or the loop guard.
      ASSERT_NE(step, DateStep::End) << "a way ran off the script at command " << runner.current;
    }
  }
  // Has to come before the loop below, because operator[] adds a zero entry for an ending that was
  // never reached and would change the size.
  EXPECT_EQ(endings.size(), 3u);
  for (const char* ending : {"good", "bad", "true"}) EXPECT_GT(endings[ending], 0) << ending;
}

TEST_F(BuiltPack, PicturesShowWhatTheyAreFor) {
  // Pixels are four bytes each, row by row from the top left, with alpha as the fourth. Alpha does
  // no bounds check, so x and y must lie inside the picture.
  struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint8_t Alpha(std::uint32_t x, std::uint32_t y) const { return rgba[(y * width + x) * 4 + 3]; }
  };
  // Reads only the PNG form of a name, while HasPicture also accepts a JPEG.
  const auto decode = [&](const std::string& name) {
    Picture picture;
    const auto bytes = Pack().Read(name + ".png");
    EXPECT_TRUE(bytes) << name;
    if (!bytes) return picture;
    MipLevels levels;
    std::string error;
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_TRUE((EncodedImage{bytes->data(), bytes->size()}.Decode(true, 8192, levels, picture.width, picture.height,
                                                                   error, false)))
        << name << ": " << error;
    if (!levels.empty()) picture.rgba = levels[0];
    return picture;
  };
  // Looks at every seventh pixel and stops at 1000 different colours, which is ample for the limit
  // of 200 below. Alpha is left out of the colour.
  const auto colours = [](const Picture& p) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 3 < p.rgba.size() && seen.size() < 1000; i += 4 * 7) {
      seen.insert(p.rgba[i] | p.rgba[i + 1] << 8 | p.rgba[i + 2] << 16);
    }
    return seen.size();
  };
  for (const char* name : {"bg_cafe", "bg_cafe_glitch", "bg_rain", "bg_garden", "bg_void"}) {
    const Picture p = decode(name);
    // Tests for 16:9 in whole numbers, without a rounded division: 1280 by 720 gives 11520 on both
    // sides.
    EXPECT_EQ(p.width * 9, p.height * 16) << name;
    EXPECT_GT(colours(p), 200u) << name << " is nearly one flat colour";
    EXPECT_EQ(p.Alpha(p.width / 2, p.height / 2), 255) << name;
  }
  // The glitch backdrop is the cafe torn apart, not the cafe again.
  EXPECT_NE(Entry("bg_cafe.png"), Entry("bg_cafe_glitch.png"));

  const Picture table = decode("fg_table");
  EXPECT_EQ(table.width, 1280u);
  EXPECT_EQ(table.Alpha(20, 5), 0);                        // above the table top: the scene shows
  EXPECT_EQ(table.Alpha(20, table.height - 2), 255);       // the table's front edge
  const Picture polaroid = decode("polaroid");
  EXPECT_EQ(polaroid.width, polaroid.height);
  // The photo's window, where the selfie's viewfinder shows through.
  EXPECT_EQ(polaroid.Alpha(polaroid.width * 290 / 576, polaroid.height * 270 / 576), 0);
  EXPECT_EQ(polaroid.Alpha(polaroid.width * 290 / 576, polaroid.height * 40 / 576), 255);
  EXPECT_EQ(polaroid.Alpha(polaroid.width * 290 / 576, polaroid.height * 490 / 576), 255);
  const Picture logo = decode("logo");
  EXPECT_GT(logo.width, logo.height);
  EXPECT_EQ(logo.Alpha(0, 0), 0);
  std::size_t opaque = 0;
  for (std::size_t i = 3; i < logo.rgba.size(); i += 4) opaque += logo.rgba[i] == 255 ? 1 : 0;
  // The byte count divided by 4 is the number of pixels, and a twentieth of that is 5 percent, so
  // more than that share has to be fully opaque.
  EXPECT_GT(opaque, logo.rgba.size() / 4 / 20) << "the logo is nearly empty";
}

TEST_F(BuiltPack, MusicIsLongEnoughForItsLoopAndOutro) {
  const auto bytes = Pack().Read("music.ogg");
  ASSERT_TRUE(bytes);
  std::vector<std::int16_t> samples;
  std::uint32_t channels = 0, rate = 0;
  ASSERT_TRUE(audio::DecodeOggToPcm16(*bytes, samples, channels, rate, 0.0f));
  EXPECT_EQ(rate, 48000u);
  ASSERT_GT(channels, 0u);
  const std::size_t frames = samples.size() / channels;
  const double seconds = static_cast<double>(frames) / rate;
  // The later line needs more than 86.583 + 3 = 89.583 s, so this limit is the stricter one and
  // the other names the reason.
  EXPECT_GE(seconds, 90.0);
  EXPECT_GT(seconds, 86.583 + 3.0) << "no outro after the loop";
  // The loop's last 1.5 s and the 1.5 s before its start are the same music:
  // the player's crossfade between them is heard as one piece.
  const auto frameAt = [&](double t) { return static_cast<std::size_t>(std::llround(t * rate)); };
  double difference = 0, signal = 0;
  // Compares 72000 frames at 48000 Hz: those from 85.083 s up to the loop's end with those from
  // 32.053 s up to its start, 53.03 s earlier. Samples are compared at equal offsets, so a shift
  // between the two passages counts as a difference even if they sound alike.
  for (std::size_t i = 0; i < frameAt(1.5); ++i) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      const double end = samples[(frameAt(86.583 - 1.5) + i) * channels + c];
      const double before = samples[(frameAt(33.553 - 1.5) + i) * channels + c];
      difference += (end - before) * (end - before);
      signal += end * end;
    }
  }
  // Also keeps the division below from dividing by zero.
  ASSERT_GT(signal, 0.0) << "silence at the loop's end";
  // The root mean square of the difference, relative to that of the loop's end. A ratio of 0.2
  // means the difference holds less than 4 percent of the signal's energy, which leaves room for
  // lossy coding.
  EXPECT_LT(std::sqrt(difference / signal), 0.2);
}

TEST_F(BuiltPack, ProgramReadsTheShippedScript) {
  // No pack is set on it, so the pack: prefix has to lead to the program's own pack.
  Vfs vfs;
  const auto read = vfs.Read("pack:script.txt");
  ASSERT_TRUE(read);
  const std::vector<unsigned char> shipped = test::ReadFileBytes(kSourcePack / "script.txt");
  // Byte for byte against the source tree, so a script edited without building the pack again
  // fails here.
  EXPECT_EQ(std::vector<unsigned char>(read->begin(), read->end()), shipped);
  // Reading data files and loading texts has to work without any of the four objects the
  // constructor takes.
  NerithDate date(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(date.ReadDataFile("text/eng.txt"), test::ReadFileText(kSourcePack / "text" / "eng.txt"));
  date.LoadTexts();
  EXPECT_EQ(date.texts.Text("name_nerith"), "Nerith");
}

TEST_F(BuiltPack, DamagedCopyIsToldAndReadsAsAbsent) {
  test::ScratchDir dir;
  std::vector<unsigned char> bytes = test::ReadFileBytes(DataPack::DefaultPath());
  const DataPack::Entry* script = Pack().Find("script.txt");
  ASSERT_NE(script, nullptr);
  // Makes sure that the byte at offset 5 belongs to this entry, so the damage can't fall on a
  // neighbour.
  ASSERT_GT(script->size, 10u);
  // Flipping one bit is certain to change the byte: an a, 0x61, would become A, 0x41. The size and
  // the place of the entry stay as they were.
  bytes[script->offset + 5] ^= 0x20;
  test::WriteFileBytes(dir / "hv-data.hvdp", bytes);
  const DataPack damaged = DataPack::OpenFile(dir / "hv-data.hvdp");
  // Opening still succeeds, because the damage is in an entry's content, which is checked when
  // that entry is read.
  ASSERT_TRUE(damaged.IsOpen());

  test::LogCapture log;
  Vfs vfs;
  // The pack is handed over by pointer. It is declared before the objects that use it, so it
  // outlives them.
  vfs.SetDataPack(&damaged);
  EXPECT_FALSE(vfs.Read("pack:script.txt"));
  NerithDate date(nullptr, nullptr, nullptr, nullptr);
  date.SetDataPack(&damaged);
  // The program gets an empty text for the damaged entry, the same as for a missing one, and the
  // log is where the difference can be seen.
  EXPECT_EQ(date.ReadDataFile("script.txt"), "");
  const auto lines = log.LinesStartingWith("data pack: the entry at ");
  // Fatal, because lines[0] is read next.
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("failed its check (damaged file)"), std::string::npos) << lines[0];
  // The other entries stay readable.
  EXPECT_NE(date.ReadDataFile("text/eng.txt"), "");
}

}  // namespace
}  // namespace hv::game
