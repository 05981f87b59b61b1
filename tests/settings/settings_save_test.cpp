/*
 * Checks how a Settings record becomes hv.ini text and comes back, and what a save does to the
 * disk when the file system refuses a step. The text tests join ComposeSettingsText to LoadText,
 * which parses and applies the text without touching a file. The disk tests call SaveSettings in a
 * scratch folder and compare the bytes, modes, leftover temporaries and warnings. Failures that
 * are hard to stage are injected through subclasses of FileCalls, which override a few calls and
 * pass the rest to the base. The expected route is a temporary beside the target renamed over it,
 * with a write in place as the fallback for some failures.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <filesystem>
#include <map>
#include <string>

#include "settings/settings.h"
#include "support/common/log_capture.h"
#include "settings_fixtures.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(HV_SOURCE_DIR) / "tests/fixtures/settings/default_hv.ini";

// The values are applied over a default record, so a key the text lacks leaves its field at the
// default. Several tests rely on this to tell a dropped value from a saved one.
Settings LoadText(const std::string& text) {
  IniValues values;
  ReadIniText(values, text);
  Settings s;
  ApplyIniValues(values, s);
  return s;
}

// The set of full keys a text holds, to compare file structures.
std::vector<std::string> KeysOf(const std::string& text) {
  // Values are ignored here: two texts with the same sections and keys but different values give
  // the same list.
  IniValues values;
  ReadIniText(values, text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : values) keys.push_back(k);
  return keys;
}

// Every field away from its default, inside its limits.
Settings Unusual() {
  // Set every new field of Settings here too. A field left at its default passes the round trip
  // tests even when the save or the load forgets it.
  Settings s;
  s.display.width = 2560;
  s.display.height = 1440;
  s.display.fullscreen = 2;
  s.display.refresh_rate = 143.856f;
  s.display.vsync = false;
  s.display.fps_limit = 141;
  s.display.hdr = true;
  s.display.rendering_pipeline = "enhanced";
  s.display.hdr_menu_preview = false;
  s.display.hdr_ui_brightness = 300;
  s.display.hdr_sdr_eotf = 2;
  s.display.hdr_color = {-1.5f, 1.25f, 0.5f, 1.5f, 0.75f, 1.125f, false, 0.25f};
  s.display.hdr_paper_white = 250;
  s.display.hdr_peak = 1000;
  s.display.hdr_ui_white = 180;
  s.display.hdr_reach = 150;
  s.display.hdr_gamma = 2;
  s.display.hdr_keep_hue = true;
  s.display.hdr_colour_range = 1;
  s.display.hdr_exposure = -12;
  s.display.hdr_contrast = 110;
  s.display.hdr_highlights = 90;
  s.display.hdr_shadows = 120;
  s.display.hdr_saturation = 130;
  s.display.hdr_highlight_saturation = 70;
  s.display.hdr_blowout = 40;
  s.display.hdr_see_through = false;
  s.display.hdr_windows_switch = true;
  s.display.hdr_windows_held = true;
  s.display.letterbox = 1;
  s.display.subtitle_scale = 1.5f;
  s.display.rendering_api = "d3d12";
  s.display.rendering_api_asked = true;
  s.display.d3d12_crashed = 2;
  s.display.d3d12_interrupted = 1;
  s.display.d3d12_auto_fallback = true;
  s.display.vulkan_implicit_layers = 0;
  s.display.render_scale = 0.75f;
  // These braces fill the fields by position, so a field inserted in the middle of the struct
  // shifts each value after it.
  s.input = {2.5f, 1.75f, 0.2f, false, 1, 3};
  s.camera = {0.5f, true};
  s.audio = {1.5f, true, true, true, 0.25f, "Speakers (High Definition Audio) \"A\""};
  s.network = {false, false};
  s.voice = {false, "USB Mic", "J"};
  s.upscaling = {"dlss",      "custom", 0.5f,    0.3f,  "k",
                 "fsr3",      3,        1,       false, "dlss5",
                 "cinematic", "ultra",  "large", 2.5f,  "C:/runtime/nvngx_dlssnr.dll"};
  s.raytracing = {2, true, true, true, false, false, false};
  s.graphics.anisotropy = 8;
  s.graphics.shadow_quality = 2;
  s.graphics.lens_ghosts = false;
  s.graphics.bloomPercent = 150;
  s.graphics.flarePercent = 50;
  s.graphics.ghostPercent = 25;
  s.graphics.motion_blur_strength = 40;
  s.graphics.hv_floor_reflection = 80;
  s.graphics.hv_reflection_softness = 20;
  s.graphics.film_grain_type = 1;
  s.graphics.deband = true;
  s.graphics.film_grain = 0.25f;
  s.graphics.clarity = 0.4f;
  s.graphics.texture_detail = 2;
  s.graphics.ray_quality = 2;  // the older Ultra, written as 5
  // This copy must stay below the last change to s.graphics. A load fills both blocks from
  // [graphics], so LoadGivesBackEveryValue can match only when the two are equal.
  s.originalGraphics = s.graphics;
  s.enhancedGraphics.anisotropy = 5;
  s.enhancedGraphics.bloom_type = 0;
  s.enhancedGraphics.bloomFactor = 1.5f;
  s.enhancedGraphics.flareFactor = 0.5f;
  s.enhancedGraphics.ghostFactor = 0.25f;
  s.enhancedGraphics.ray_quality = 4;
  // The profile text holds both ";" and "=", so the reader has to split at the first "=" and must
  // not take a ";" inside a value for a comment.
  s.game = {false, 31, 3, "v2;best=31;night=4"};
  s.crosshair = {3, 5, 12, 4, 6, false, false, false, 7, false, true};
  s.extras = {true, 2, true, "192.168.1.20", 16835};
  s.accessibility.sound_captions = true;
  s.accessibility.gyro = 2;
  s.accessibility.gyro_sensitivity = 2.5f;
  s.accessibility.gyro_tightening = 6.0f;
  s.accessibility.gyro_bias["03000000c82d00000631000000000000"] = {0.01f, -0.02f, 0.003f};
  s.accessibility.field_of_view = 20;
  s.accessibility.fps_counter = true;
  s.accessibility.subtitle_size = 2;
  s.accessibility.subtitle_bg = 1;
  s.accessibility.reduced_flashing = true;
  s.accessibility.house_sprint = true;
  s.accessibility.sprint_toggle = true;
  s.accessibility.zoom_toggle = true;
  s.keys = {{"act", "key:E"}, {"zoom", "mouse:2"}};
  s.ui = {false, "1.1.2"};
  s.vr = {true, 1, 1, 1, 45.0f, 120.0f, 1.5f, -0.25f, 2.0f};
  s.mods = {{"better lamps", true}, {"old.mod", false}};
  // 0xdeadbeef has its top bit set, so the round trip fails if the number passes through a signed
  // 32-bit parse.
  s.progress = {0xdeadbeefu, true, true, true, "a1,b2,museum", 1, true, true};
  return s;
}

// A changed default, a new key or a different key order fails here until the golden file is
// changed to match.
TEST(SettingsSave, DefaultFileMatchesTheGoldenFileByteForByte) {
  const std::string text = ComposeSettingsText(Settings());
  const std::string golden = test::ReadFileText(kGolden);
  EXPECT_EQ(text, golden);
  // Exactly one empty line between sections, and the file ends with last_version.
  EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
  // ValueFormats shows that [keys] entries come last when there are any. Ending at last_version
  // therefore also means that an empty [keys] section leaves no header behind.
  EXPECT_TRUE(text.ends_with("\nlast_version = \n"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(SettingsSave, SaveOfALoadedSaveIsIdentical) {
  test::ScratchDir dir;
  const fs::path path = dir / "hv.ini";
  // Each record is copied out of the list because the elements of an initializer list are const,
  // while SaveSettings may change the record it is given.
  for (Settings start : {Settings(), Unusual()}) {
    ASSERT_TRUE(SaveSettings(path, start));
    const std::string first = test::ReadFileText(path);
    Settings loaded;
    ASSERT_TRUE(LoadSettings(path, loaded));
    ASSERT_TRUE(SaveSettings(path, loaded));
    // Comparing bytes also catches a number that reads back slightly off and is then printed
    // differently the second time.
    EXPECT_EQ(test::ReadFileText(path), first);
  }
}

TEST(SettingsSave, LoadGivesBackEveryValue) {
  Settings expected = Unusual();
  Settings loaded = LoadText(ComposeSettingsText(expected));
  // The load always ends with the original pipeline in use, and rereads
  // [graphics] into both the active and the original block.
  EXPECT_EQ(loaded, expected);
}

// Each searched text starts with a line break to pin the start of the line: without it, "scale = "
// could also match inside render_scale or subtitle_scale.
TEST(SettingsSave, ValueFormats) {
  Settings s;
  s.progress.loops_reached = 255;
  s.upscaling.dlssg_multiplier = 7;
  s.upscaling.scale = 1e-5f;
  s.display.refresh_rate = 1e6f;
  s.graphics.ray_quality = 2;
  s.display.width = -5;
  s.keys = {{"empty", ""}, {"jump", "key:Space"}};
  s.voice.device = "Mic \"Pro\"";
  const std::string text = ComposeSettingsText(s);
  // The bit field is written in hexadecimal without a prefix, so 255 becomes ff. The search also
  // pins game_finished as the very next line.
  EXPECT_NE(text.find("\nloops_reached = ff\ngame_finished = 0\n"), std::string::npos);
  // The multiplier is limited while writing: 7 goes out as 4. The width below is not, and -5 goes
  // out unchanged.
  EXPECT_NE(text.find("\ndlssg_multiplier = 4\n"), std::string::npos);
  EXPECT_NE(text.find("\nscale = 1e-05\n"), std::string::npos);
  EXPECT_NE(text.find("\nrefresh_rate = 1e+06\n"), std::string::npos);
  // Quality 2 goes out as 5, and the load turns 5 back into 2, which is why Unusual can hold 2 and
  // still compare equal after a round trip.
  EXPECT_NE(text.find("\nray_quality = 5\n"), std::string::npos);
  EXPECT_NE(text.find("\nwidth = -5\n"), std::string::npos);
  EXPECT_NE(text.find("\ngamepad_dead_zone = 0.101961\n"), std::string::npos);
  // Inner quotes are written without any escape. This works because the reader takes off just the
  // outer pair, as the last check of this test confirms.
  EXPECT_NE(text.find("\ndevice = \"Mic \"Pro\"\"\n"), std::string::npos);
  // A binding with an empty value gets no line at all, unlike last_version, which is written with
  // nothing after the "=".
  EXPECT_EQ(text.find("\nempty ="), std::string::npos);
  EXPECT_TRUE(text.ends_with("\njump = key:Space\n")) << text.substr(text.size() - 200);
  EXPECT_EQ(LoadText(text).voice.device, "Mic \"Pro\"");
}

TEST(SettingsSave, GyroOffsetsReadBackExactly) {
  // Offsets the calibrator accepts (each side below 0.35 rad/s), the first
  // two just below the limit, where six digits would round them up to it.
  const std::map<std::string, Settings::GyroOffset> offsets = {
      {"near-limit", {0.3499996f, 0.0f, 0.0f}},
      {"near-limit-negative", {0.0f, -0.34999993f, 0.0f}},
      {"many-digits", {0.012345678f, -0.1f / 3.0f, 1e-7f}},
  };
  Settings s;
  s.accessibility.gyro_bias = offsets;
  const Settings loaded = LoadText(ComposeSettingsText(s));
  // The comparison is exact, with no tolerance. At six digits 0.3499996 would become 0.35, and
  // -0.1f / 3.0f would lose its tail.
  EXPECT_EQ(loaded.accessibility.gyro_bias, offsets);
  // Short offsets keep their short form.
  s.accessibility.gyro_bias = {{"short", {0.01f, -0.02f, 0.003f}}};
  // Printing nine digits for everything would also read back exactly, but would turn 0.01f into
  // 0.00999999978. The writer has to use more digits just where the short form does not read back.
  EXPECT_NE(ComposeSettingsText(s).find("\nshort = 0.01 -0.02 0.003\n"), std::string::npos);
}

// With pipelineMode 1 the active block belongs to the enhanced pipeline, so [graphics] must come
// from originalGraphics (16) and the enhanced section from graphics (7). The 3 is stale and
// reaches neither.
TEST(SettingsSave, EnhancedPipelineInUseWritesTheBlocksSwapped) {
  Settings s;
  s.pipelineMode = 1;
  s.graphics.anisotropy = 7;           // the enhanced pipeline's values
  s.originalGraphics.anisotropy = 16;  // the original pipeline's
  s.enhancedGraphics.anisotropy = 3;   // not in use while the enhanced pipeline is
  const Settings loaded = LoadText(ComposeSettingsText(s));
  // The load starts in mode 0 whatever was in use at the save, so the 16 lands in the active
  // block.
  EXPECT_EQ(loaded.pipelineMode, 0);
  EXPECT_EQ(loaded.graphics.anisotropy, 16);
  EXPECT_EQ(loaded.enhancedGraphics.anisotropy, 7);
}

TEST(SettingsSave, HandEditedFileLoadsItsKnownValues) {
  const std::string edited =
      "# my notes\n"
      "\t[display]   \r\n"
      "   width=1920  \r\n"
      "height    =     1080\n"
      "mystery_key = 12\n"
      "; vsync = 1\n"
      "vsync = 0 \n"
      "[unknown]\n"
      "x = y\n"
      "[voice]\n"
      "device=   \"  spaced name  \"\n"
      "[progress]\n"
      "loops_reached = 0xA0\n";
  // The text mixes CRLF and LF endings, tabs, indents and uneven blanks around "=". An unknown key
  // or section must be skipped without ending the parse, since known sections follow it.
  Settings s = LoadText(edited);
  EXPECT_EQ(s.display.width, 1920);
  EXPECT_EQ(s.display.height, 1080);
  // Vsync is on by default, so false here shows that the "; vsync = 1" line was skipped and the
  // "vsync = 0 " line was read despite its trailing blank.
  EXPECT_FALSE(s.display.vsync);
  // Blanks outside the quotes are trimmed and those inside are kept. The quotes are what lets a
  // device name start or end with a space.
  EXPECT_EQ(s.voice.device, "  spaced name  ");
  // The reader accepts a 0x prefix although the writer does not produce one.
  EXPECT_EQ(s.progress.loops_reached, 0xA0u);

  // The next save keeps those values and drops the rest of the hand edits.
  const std::string saved = ComposeSettingsText(s);
  EXPECT_EQ(saved.find("mystery_key"), std::string::npos);
  EXPECT_EQ(saved.find("[unknown]"), std::string::npos);
  EXPECT_EQ(saved.find("my notes"), std::string::npos);
  EXPECT_EQ(ComposeSettingsText(LoadText(saved)), saved);
}

TEST(SettingsSave, OutsideTextCannotChangeTheFileStructure) {
  Settings s;
  // Written as it is, this name would open a second [display] section and set the width to 320.
  s.audio.output_device = "Speakers\n[display]\nwidth = 320";
  // A lone carriage return counts as a line break too.
  s.voice.device = "Mic\r";
  s.upscaling.upscaler = "off\nrendering_api = d3d12";
  // Each refused name would read back as something else: "a=b" as key a, "#hidden" and ";hidden"
  // as comments, " padded" without its blank, and the empty one as no key at all.
  s.mods = {{"good", true},    {"evil\n[keys]", true}, {"a=b", true},     {"[x]", true},
            {"#hidden", true}, {";hidden", true},      {" padded", true}, {"", true}};
  s.keys = {{"act", "key:E\n[mods]\nx = 1"}, {"jump", "key:Space"}, {"fire]", "mouse:1"}, {"[pad", "key:]"}};
  s.accessibility.gyro_bias = {{"guid\n[vr]", {0.01f, 0.0f, 0.0f}}, {"ok-guid", {0.0f, 0.0f, 0.0f}}};

  test::LogCapture log;
  const std::string text = ComposeSettingsText(s);
  // The expected keys come from a record holding just the entries that may be saved, so a smuggled
  // key or section and a wrongly dropped entry both show up as a difference.
  EXPECT_EQ(KeysOf(text), KeysOf(ComposeSettingsText([] {
              Settings t;
              t.mods = {{"good", true}, {"[x]", true}};
              t.keys = {{"jump", "key:Space"}, {"fire]", "mouse:1"}};
              t.accessibility.gyro_bias = {{"ok-guid", {0.0f, 0.0f, 0.0f}}};
              return t;
            }())));
  const Settings loaded = LoadText(text);
  // 1600 is the default width and "vulkan" the default API: neither the 320 hidden in the audio
  // device nor the d3d12 hidden in the upscaler got through.
  EXPECT_EQ(loaded.display.width, 1600);
  EXPECT_EQ(loaded.display.rendering_api, "vulkan");
  EXPECT_EQ(loaded.audio.output_device, "");
  EXPECT_EQ(loaded.upscaling.upscaler, "");
  EXPECT_EQ(loaded.keys.at("fire]"), "mouse:1");
  // A name starting with "[" is a key as long as its line cannot end in "]".
  EXPECT_EQ(loaded.mods.at("[x]"), true);
  // Its line would be "[pad = key:]", which starts with "[" and ends with "]" and so reads as a
  // section header. The name is refused because of the value it has here.
  EXPECT_FALSE(loaded.keys.contains("[pad"));

  const std::vector<std::string> lines = log.LevelLines();
  // The order is part of the check: single values first, then gyro_bias, mods and keys, each
  // sorted by byte, which puts "[pad" before "act". A line break in a name is logged as a
  // backslash and an n, so that one warning stays one line.
  const std::vector<std::string> expected = {
      "warn settings: audio.output_device is not saved: its value holds a line break",
      "warn settings: voice.device is not saved: its value holds a line break",
      "warn settings: upscaling.upscaler is not saved: its value holds a line break",
      "warn settings: gyro_bias.guid\\n[vr] is not saved: the name cannot be an hv.ini key",
      "warn settings: mods. is not saved: the name cannot be an hv.ini key",
      "warn settings: mods. padded is not saved: the name cannot be an hv.ini key",
      "warn settings: mods.#hidden is not saved: the name cannot be an hv.ini key",
      "warn settings: mods.;hidden is not saved: the name cannot be an hv.ini key",
      "warn settings: mods.a=b is not saved: the name cannot be an hv.ini key",
      "warn settings: mods.evil\\n[keys] is not saved: the name cannot be an hv.ini key",
      "warn settings: keys.[pad is not saved: the name cannot be an hv.ini key",
      "warn settings: keys.act is not saved: its value holds a line break",
  };
  EXPECT_EQ(lines, expected);
}

TEST(SettingsSave, SymbolicLinkStaysALink) {
  test::ScratchDir dir;
  fs::create_directory(dir / "real");
  test::WriteFileText(dir / "real" / "target.ini", "old");
  // The link is relative, so it has to be resolved against the folder that holds it, not against
  // the current directory.
  fs::create_symlink("real/target.ini", dir / "hv.ini");
  Settings s;
  s.display.width = 1280;
  ASSERT_TRUE(SaveSettings(dir / "hv.ini", s));
  // A rename onto hv.ini itself would replace the link with a plain file and leave target.ini old.
  // The save has to resolve the link first and replace what it points to.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "hv.ini")));
  EXPECT_EQ(test::ReadFileText(dir / "real" / "target.ini"), ComposeSettingsText(s));
  EXPECT_TRUE(test::NamesStartingWith(dir.path(), "hv.ini.tmp").empty());
  // The temporary for a linked file takes the target's name and folder, so both folders are
  // searched for leftovers.
  EXPECT_TRUE(test::NamesStartingWith(dir / "real", "target.ini.tmp").empty());
}

TEST(SettingsSave, DanglingLinkCreatesItsTarget) {
  test::ScratchDir dir;
  // Nothing exists at the link's end, so resolving it must not depend on the target being there.
  fs::create_symlink(dir / "elsewhere.ini", dir / "hv.ini");
  Settings defaults;
  ASSERT_TRUE(SaveSettings(dir / "hv.ini", defaults));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "hv.ini")));
  EXPECT_EQ(test::ReadFileText(dir / "elsewhere.ini"), ComposeSettingsText(Settings()));
}

TEST(SettingsSave, StaleTemporaryFileIsReplaced) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "hv.ini", "old");
  // The leftover is far longer than the new text. If it were opened without being emptied, its
  // tail of x's would end up in hv.ini after the rename.
  test::WriteFileText(dir / "hv.ini.tmp", std::string(100000, 'x'));
  Settings defaults;
  ASSERT_TRUE(SaveSettings(dir / "hv.ini", defaults));
  EXPECT_EQ(test::ReadFileText(dir / "hv.ini"), ComposeSettingsText(Settings()));
  EXPECT_TRUE(test::NamesStartingWith(dir.path(), "hv.ini.tmp").empty());
}

TEST(SettingsSave, CreatesMissingFoldersAndKeepsPermissions) {
  test::ScratchDir dir;
  const fs::path path = dir / "a" / "b" / "hv.ini";
  Settings defaults;
  ASSERT_TRUE(SaveSettings(path, defaults));
  // A replaced file is a new file with a mode of its own, so the save must carry the old mode
  // over. 0600 is narrower than what a new file usually gets, which makes a lost mode visible.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  Settings unusual = Unusual();
  ASSERT_TRUE(SaveSettings(path, unusual));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Every write into the temporary file fails as on a full disk.
class FullDisk : public FileCalls {
 public:
  // Only the write is faked. The temporary is really created, so the save has to remove it after
  // the failure.
  ssize_t Write(int, const std::uint8_t*, std::size_t) override {
    errno = ENOSPC;
    return -1;
  }
};

TEST(SettingsSave, FullDiskKeepsTheOldFile) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "hv.ini", "the player's settings");
  FullDisk full;
  test::LogCapture log;
  Settings defaults;
  EXPECT_FALSE(SaveSettings(dir / "hv.ini", defaults, full));
  EXPECT_EQ(test::ReadFileText(dir / "hv.ini"), "the player's settings");
  EXPECT_TRUE(test::NamesStartingWith(dir.path(), "hv.ini.tmp").empty());
  const auto lines = log.LevelLines();
  // One warning means that the save stopped at the temporary. A write in place tried after it
  // would have failed as well and added a second one.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("warn settings: cannot write " + (dir / "hv.ini.tmp").string() + " (")) << lines[0];
}

// No new file can be made in the folder, as in a read-only one holding a
// writable hv.ini: creating a file that does not exist fails with `error`,
// an existing file opens.
class NoNewFiles : public FileCalls {
 public:
  explicit NoNewFiles(int error) : error_(error) {}
  int Open(const fs::path& path, int flags, mode_t mode) override {
    // An existing hv.ini still opens, even with O_CREAT, so the fallback can write to it while the
    // temporary next to it cannot be made.
    if ((flags & O_CREAT) == 0 || fs::exists(path)) return FileCalls::Open(path, flags, mode);
    errno = error_;
    return -1;
  }

 private:
  int error_;
};

// A temporary that cannot be made leaves the write in place, without a
// warning, so the change is kept; one that cannot be made for lack of space
// keeps the old file, as the write in place could tear it.
TEST(SettingsSave, UnwritableTemporaryFileWritesInPlace) {
  struct Case {
    const char* name;
    int error;
    // Stands for three outcomes at once: the result of the save, whether the file holds the new
    // text, and whether the log stays empty.
    bool written;
  };
  const Case cases[] = {{"read-only folder", EACCES, true},
                        {"read-only file system", EROFS, true},
                        {"no space for a new entry", ENOSPC, false},
                        {"quota reached", EDQUOT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    test::WriteFileText(dir / "hv.ini", "kept");
    NoNewFiles calls(c.error);
    test::LogCapture log;
    Settings unusual = Unusual();
    EXPECT_EQ(SaveSettings(dir / "hv.ini", unusual, calls), c.written);
    // The expected text comes from a fresh Unusual(), as the save may have changed the record it
    // was given.
    EXPECT_EQ(test::ReadFileText(dir / "hv.ini"), c.written ? ComposeSettingsText(Unusual()) : "kept");
    EXPECT_EQ(test::NamesStartingWith(dir.path(), "hv.ini"), std::vector<std::string>{"hv.ini"});
    EXPECT_EQ(log.LevelLines().size(), c.written ? 0u : 1u);
  }
}

TEST(SettingsSave, FailedReplaceFallsBackToWritingInPlace) {
  test::ScratchDir dir;
  // A folder where hv.ini should be: the rename fails, and so does the write in place.
  fs::create_directory(dir / "hv.ini");
  test::LogCapture log;
  Settings defaults;
  EXPECT_FALSE(SaveSettings(dir / "hv.ini", defaults));
  EXPECT_TRUE(test::NamesStartingWith(dir.path(), "hv.ini.tmp").empty());
  const auto lines = log.LevelLines();
  // The first warning reports the failed rename, the second the failed write in place. Opening a
  // folder for writing fails, so nothing can be saved here.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("warn settings: " + (dir / "hv.ini.tmp").string() + " could not replace hv.ini ("))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with("), written in place")) << lines[0];
  EXPECT_EQ(lines[1], "warn settings: cannot write " + (dir / "hv.ini").string());
}

// hv.ini marked read-only (directly, or at the end of a link) is neither
// replaced nor written in place: both warnings, false, and the file and its
// mode as they were, whoever runs the program.
TEST(SettingsSave, AReadOnlyFileIsLeftAsItWas) {
  const std::string mine = "; mine\n[display]\nwidth = 1234\n";
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to a read-only file" : "a read-only file");
    test::ScratchDir dir;
    // With a link, the warnings name the resolved file mine.ini, and the mode is set and checked
    // there.
    const fs::path file = dir / (link ? "mine.ini" : "hv.ini");
    test::WriteFileText(file, mine);
    if (link) fs::create_symlink("mine.ini", dir / "hv.ini");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    test::LogCapture log;
    Settings defaults;
    // Root can open a 0444 file for writing, and a rename needs write access to the folder, not to
    // the file. The refusal therefore has to come from looking at the mode, not from a failing
    // call.
    EXPECT_FALSE(SaveSettings(dir / "hv.ini", defaults));
    EXPECT_EQ(test::ReadFileText(file), mine);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(dir / "hv.ini")), link);
    EXPECT_TRUE(test::NamesStartingWith(dir.path(), file.filename().string() + ".tmp").empty());
    const auto lines = log.LevelLines();
    EXPECT_EQ(lines.size(), 2u);
    // The loop goes on instead of using ASSERT_EQ, which would leave the test and skip the case
    // with the link.
    if (lines.size() != 2u) continue;
    EXPECT_TRUE(lines[0].starts_with("warn settings: " + file.string() + ".tmp could not replace hv.ini ("))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("), written in place")) << lines[0];
    EXPECT_EQ(lines[1], "warn settings: cannot write " + file.string());
  }
}

// The temporary cannot replace hv.ini (as when hv.ini is bind-mounted), and
// the write in place stops after `allowed` bytes with `stop`: -1 (a full disk)
// or 0 (nothing written). Writes into the temporary pass through.
class BusyTarget : public FileCalls {
 public:
  BusyTarget(fs::path target, std::size_t allowed, ssize_t stop) : target_(std::move(target)), allowed_(allowed), stop_(stop) {}
  int Open(const fs::path& path, int flags, mode_t mode) override {
    const int fd = FileCalls::Open(path, flags, mode);
    // Write gets just a descriptor, so the one for the target is remembered here. Paths are
    // compared as spelled: the test must pass the same path that the save opens.
    if (path == target_) targetFd_ = fd;
    return fd;
  }
  ssize_t Write(int fd, const std::uint8_t* bytes, std::size_t size) override {
    if (fd != targetFd_) return FileCalls::Write(fd, bytes, size);
    // With 100 bytes allowed, the first write is cut short and returns 100, so the caller must
    // come back with the rest. That second call finds 0 left and gets stop_.
    if (allowed_ == 0) {
      errno = ENOSPC;
      return stop_;
    }
    const std::size_t n = std::min(size, allowed_);
    allowed_ -= n;
    return FileCalls::Write(fd, bytes, n);
  }
  int Rename(const fs::path&, const fs::path&) override {
    errno = EBUSY;
    return -1;
  }

 private:
  fs::path target_;
  // No open descriptor is negative, so -1 matches no write until the target has been opened.
  int targetFd_ = -1;
  std::size_t allowed_;
  ssize_t stop_;
};

TEST(SettingsSave, AWriteInPlaceThatStopsPartWayKeepsTheRestOfTheOldFile) {
  const std::string old(4096, 'o');
  const std::string text = ComposeSettingsText(Unusual());
  // The text must be longer than the larger allowance, or the write would finish before it is
  // stopped.
  ASSERT_GT(text.size(), 100u);
  struct Case {
    std::size_t allowed;
    ssize_t stop;
  };
  // A stop of 0 is the harder case: the write reports no error yet makes no progress, so a caller
  // that checks just for -1 would loop forever.
  for (const Case c : {Case{0, -1}, Case{100, -1}, Case{0, 0}, Case{100, 0}}) {
    SCOPED_TRACE(testing::Message() << "allowed " << c.allowed << ", stop " << c.stop);
    test::ScratchDir dir;
    test::WriteFileText(dir / "hv.ini", old);
    BusyTarget calls(dir / "hv.ini", c.allowed, c.stop);
    test::LogCapture log;
    Settings unusual = Unusual();
    EXPECT_FALSE(SaveSettings(dir / "hv.ini", unusual, calls));
    // Not cut to nothing first: only the bytes written so far differ.
    const std::string kept = test::ReadFileText(dir / "hv.ini");
    // For 100 allowed bytes the file stays 4096 long: 100 bytes of the new text, then 3996 old
    // ones. Opening it with O_TRUNC would have lost those.
    ASSERT_EQ(kept.size(), old.size());
    EXPECT_EQ(kept.substr(0, c.allowed), text.substr(0, c.allowed));
    EXPECT_EQ(kept.substr(c.allowed), old.substr(c.allowed));
    EXPECT_TRUE(test::NamesStartingWith(dir.path(), "hv.ini.tmp").empty());
  }
}

TEST(SettingsSave, AWriteInPlaceIsCutToTheNewLength) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "hv.ini", std::string(100000, 'o'));
  // An allowance of SIZE_MAX does not run out, so the write in place completes and the -1 is not
  // reached.
  BusyTarget calls(dir / "hv.ini", SIZE_MAX, -1);
  test::LogCapture log;
  Settings defaults;
  // The rename still fails, so a completed write in place counts as a successful save. Without a
  // cut at the end, the rest of the 100000 old bytes would follow the new text.
  ASSERT_TRUE(SaveSettings(dir / "hv.ini", defaults, calls));
  EXPECT_EQ(test::ReadFileText(dir / "hv.ini"), ComposeSettingsText(Settings()));
}

TEST(WriteTextFile, WritesExactBytes) {
  test::ScratchDir dir;
  // The length is given because the text holds a zero byte: without it the string would end after
  // "b", at 4 bytes instead of 6.
  const std::string text("a\r\nb\0c", 6);
  ASSERT_TRUE(WriteTextFile(dir / "f.txt", text));
  EXPECT_EQ(test::ReadFileText(dir / "f.txt"), text);
  // Unlike SaveSettings, this function does not create missing folders.
  EXPECT_FALSE(WriteTextFile(dir / "no" / "such" / "f.txt", text));
  // A file marked read-only keeps its bytes.
  ASSERT_EQ(::chmod((dir / "f.txt").c_str(), 0444), 0);
  EXPECT_FALSE(WriteTextFile(dir / "f.txt", "other"));
  EXPECT_EQ(test::ReadFileText(dir / "f.txt"), text);
}

}  // namespace
}  // namespace hv
