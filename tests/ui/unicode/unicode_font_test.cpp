// Unicode fonts rendered from the eight font files the build copies into
// bin/fonts, and the pure pieces of their loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/fonts/font_faces.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/fonts/ttf_writer.h"
#include "ui/unicode/unicode_font.h"

namespace hv::ui {
namespace {

std::filesystem::path FontsFolder() { return ProgramFolder() / "fonts"; }

// Puts the registry back to the program's eight files after a test changed it.
struct RestoreRegistration {
  // Runs also when a failed ASSERT leaves the test body early, so a later test in the same process
  // still finds the program's files. The unregister comes first, so that nothing from a test's
  // scratch folder stays beside them.
  ~RestoreRegistration() {
    UnregisterFontFiles();
    RegisterFontFilesFrom(FontsFolder());
  }
};

TEST(UnicodeFont, TheFontsFolderHoldsTheEightFiles) {
  for (const std::string_view name : kUnicodeFontFiles) {
    EXPECT_TRUE(std::filesystem::is_regular_file(FontsFolder() / name)) << name;
  }
  RegisterFontFiles();
  EXPECT_EQ(RegisteredFontFileCount(), 8u);
}

// A character is stored twice: under its code point and, for shaped text, under 0x100000 plus its
// glyph index in the face. Glyph index 43, for instance, would sit under 0x10002B.
TEST(UnicodeFont, AsciiTextInNotoSans) {
  BitmapFont font;
  std::string error;
  ASSERT_TRUE(font.LoadUnicode("Noto Sans", "Hello, world", false, &error)) << error;
  ASSERT_NE(font.unicode, nullptr);
  EXPECT_EQ(font.em, 48);
  EXPECT_EQ(font.padding, 0);
  // The face is opened at 48, the font's em, so that its height and glyph indices can be compared
  // with the loaded font directly.
  const std::unique_ptr<FontFace> face = FontFace::Create("Noto Sans", 48);
  ASSERT_NE(face, nullptr);
  EXPECT_FLOAT_EQ(font.LineScale(), static_cast<float>(face->Height()) / 48.0f);
  EXPECT_TRUE(std::is_sorted(font.glyphs.begin(), font.glyphs.end(),
                             [](const BitmapGlyph& a, const BitmapGlyph& b) { return a.code < b.code; }));
  const std::set<char> distinct = {'H', 'e', 'l', 'o', ',', ' ', 'w', 'r', 'd'};
  for (const char c : distinct) {
    const BitmapGlyph* byCode = font.FindGlyph(static_cast<unsigned char>(c));
    const BitmapGlyph* byIndex = font.FindGlyph(0x100000 + face->GlyphIndex(static_cast<unsigned char>(c)));
    ASSERT_NE(byCode, nullptr) << c;
    ASSERT_NE(byIndex, nullptr) << c;
    EXPECT_EQ(byCode->width, byIndex->width) << c;
    EXPECT_EQ(byCode->advance, byIndex->advance) << c;
    // Both entries must carry the same pixels, not only the same metrics.
    EXPECT_EQ(font.generated.at(byCode->code), font.generated.at(byIndex->code)) << c;
  }
  // Shaping adds nothing to plain Latin text here beyond those glyphs.
  const std::size_t shaped = static_cast<std::size_t>(
      std::count_if(font.glyphs.begin(), font.glyphs.end(), [](const BitmapGlyph& g) { return g.code >= 0x100000; }));
  // The text has 9 distinct characters, the space included. Shaping may add glyphs, so this is a
  // lower bound, while the next check pins the rest of the table to exactly the 9 code point
  // entries.
  EXPECT_GE(shaped, distinct.size());
  EXPECT_EQ(font.glyphs.size(), shaped + distinct.size());
  // 'H' has ink; its bearing counts down from the line's top.
  const BitmapGlyph& h = *font.FindGlyph('H');
  EXPECT_GT(h.width, 10);
  EXPECT_GT(h.bearingY, 0);
  // Column 2 at half height is meant to fall in the left stem of the H, where coverage is close to
  // the full 255.
  EXPECT_GT(font.Coverage(h, 2, h.height / 2), 200);
}

TEST(UnicodeFont, CoverageReadsTheGlyphsBitmap) {
  BitmapFont font;
  ASSERT_TRUE(font.LoadUnicode("Noto Sans", "O", false));
  const BitmapGlyph& o = *font.FindGlyph('O');
  const std::vector<std::uint8_t>& bitmap = font.generated.at('O');
  // One byte per pixel and no padding between rows, so pixel (x, y) is at y * width + x.
  ASSERT_EQ(bitmap.size(), std::size_t{o.width} * o.height);
  for (int y = 0; y < o.height; ++y) {
    for (int x = 0; x < o.width; ++x) ASSERT_EQ(font.Coverage(o, x, y), bitmap[y * o.width + x]);
  }
  // Positions to the left, to the right and below the box read as 0 instead of touching the
  // neighbouring row or running past the bitmap.
  EXPECT_EQ(font.Coverage(o, -1, 0), 0);
  EXPECT_EQ(font.Coverage(o, o.width, 0), 0);
  EXPECT_EQ(font.Coverage(o, 0, o.height), 0);
  // The bitmap is looked up by the glyph's code. 'Q' was not in the text, so the copy has a valid
  // box but no bitmap, and a position inside that box still reads as 0.
  BitmapGlyph noBitmap = o;
  noBitmap.code = 'Q';
  EXPECT_EQ(font.Coverage(noBitmap, 1, 1), 0);
}

TEST(UnicodeFont, Failures) {
  struct Case {
    const char* face;
    std::string text;
    const char* error;
  };
  // The first text is 'a' followed by the UTF-8 bytes of U+4E2D, which Noto Sans lacks: one
  // missing character fails the whole load and is named in the error. The last case shows that
  // face names are matched with their case.
  const Case cases[] = {
      {"Noto Sans", "a\xE4\xB8\xAD", "missing translated character U+4E2D"},
      {"No Such Face", "a", "bundled font face unavailable"},
      {"noto sans", "a", "bundled font face unavailable"},
  };
  for (const Case& c : cases) {
    BitmapFont font;
    std::string error;
    EXPECT_FALSE(font.LoadUnicode(c.face, c.text, false, &error)) << c.face;
    EXPECT_EQ(error, c.error) << c.face;
    EXPECT_EQ(font.unicode, nullptr) << c.face;
  }
  // A font that loaded before loses its state on a failed load.
  BitmapFont font;
  ASSERT_TRUE(font.LoadUnicode("Noto Sans", "a", false));
  // No error string is passed here, so a failing load must also cope with the argument left out.
  EXPECT_FALSE(font.LoadUnicode("Noto Sans", "\xE4\xB8\xAD", false));
  EXPECT_EQ(font.unicode, nullptr);
}

TEST(UnicodeFont, IconMarksAndCharactersAboveTheBmpAreNotAskedFor) {
  BitmapFont font;
  std::string error;
  // The bytes are U+E000 (private use) and U+1F600. The literal is split before 'b' because a hex
  // escape takes all hex digits that follow, and "\x80b" would be read as one escape. Unlike a
  // missing ordinary character, these two do not fail the load; they are just left out of the
  // glyphs.
  ASSERT_TRUE(font.LoadUnicode("Noto Sans", "a\xEE\x80\x80" "b\xF0\x9F\x98\x80", false, &error)) << error;
  EXPECT_NE(font.FindGlyph('a'), nullptr);
  EXPECT_NE(font.FindGlyph('b'), nullptr);
  EXPECT_EQ(font.FindGlyph(0xE000), nullptr);
  EXPECT_EQ(font.FindGlyph(0x1F600), nullptr);
}

TEST(UnicodeFont, FewerThanEightFilesMeanNoFonts) {
  RegisterFontFiles();
  RestoreRegistration restore;
  test::ScratchDir empty;
  test::ScratchDir seven;
  for (const std::string_view name : kUnicodeFontFiles) {
    // Links are enough here because the files are only read. The one left out makes seven.
    if (name != "Yomogi.ttf") std::filesystem::create_symlink(FontsFolder() / name, seven / name);
  }
  struct Case {
    const std::filesystem::path* folder;
    std::size_t registered;
    std::size_t warnings;
  };
  const std::filesystem::path emptyPath = empty.path();
  const std::filesystem::path sevenPath = seven.path();
  // One warning is due per missing file: 8 for the empty folder, 8 - 7 = 1 for the other.
  for (const Case& c : {Case{&emptyPath, 0, 8}, Case{&sevenPath, 7, 1}}) {
    UnregisterFontFiles();
    // Starts after the unregister, so that only lines from the registration below and what follows
    // are counted.
    test::LogCapture log;
    RegisterFontFilesFrom(*c.folder);
    EXPECT_EQ(RegisteredFontFileCount(), c.registered);
    const std::vector<std::string> warns = log.LinesStartingWith("ui: font file");
    EXPECT_EQ(warns.size(), c.warnings);
    // The size test keeps warns[0] in range when the expectation above has already failed.
    if (c.registered == 7 && warns.size() == 1) {
      EXPECT_EQ(warns[0], "ui: font file " + (sevenPath / "Yomogi.ttf").string() + " missing or unreadable");
    }
    BitmapFont font;
    std::string error;
    // Seven files are treated like none: the error is about the bundled set and not about the face
    // asked for.
    EXPECT_FALSE(font.LoadUnicode("Noto Sans", "a", false, &error));
    EXPECT_EQ(error, "bundled fonts missing");
  }
}

// A damaged face is refused with its reason, not taken with empty glyphs:
// the Chinese face cut to half its size, and its first 64 KiB followed by a
// 300 MB hole (a sparse file: nothing but zeros after the start).
TEST(UnicodeFont, ADamagedFaceIsRefusedWithItsReason) {
  RestoreRegistration restore;
  const std::string text = "你好世界设置返回语言字幕音量亮度继续退出游戏画面声音控制保存读取开始结束";
  {
    BitmapFont sound;
    std::string error;
    // The control: the undamaged file covers this text, so a refusal further down comes from the
    // damage and not from a missing character.
    ASSERT_TRUE(sound.LoadUnicode("Noto Sans SC", text, false, &error)) << error;
  }
  const std::uintmax_t size = std::filesystem::file_size(FontsFolder() / "NotoSansSC.ttf");
  struct Case {
    const char* name;
    std::uintmax_t kept;  // bytes of the file kept
    std::uintmax_t length;  // the damaged file's length
  };
  // In the first case both lengths are equal and the second resize changes nothing. In the second
  // the file is cut to 65536 bytes and then grown to 300 << 20 = 314572800, the added part reading
  // as zeros.
  for (const Case& c : {Case{"cut to half", size / 2, size / 2}, Case{"64 KiB and a hole", 65536, 300u << 20}}) {
    SCOPED_TRACE(c.name);
    test::ScratchDir folder;
    for (const std::string_view name : kUnicodeFontFiles) {
      // Real copies, not links as in the other tests: resizing through a link would cut the
      // program's own font file.
      std::filesystem::copy_file(FontsFolder() / name, folder / std::string(name));
    }
    const std::filesystem::path damaged = folder / "NotoSansSC.ttf";
    std::filesystem::resize_file(damaged, c.kept);
    std::filesystem::resize_file(damaged, c.length);
    UnregisterFontFiles();
    RegisterFontFilesFrom(folder.path());
    BitmapFont font;
    std::string error;
    EXPECT_FALSE(font.LoadUnicode("Noto Sans SC", text, false, &error));
    // The wording may differ between the two kinds of damage, so only the presence of a reason is
    // checked.
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(font.unicode, nullptr);
    // Done before the scratch folder is removed at the end of the round, so the registry does not
    // keep files that are gone.
    UnregisterFontFiles();
  }
}

TEST(UnicodeFont, FontFolderResolution) {
  test::ScratchDir program;
  test::ScratchDir fallback;
  // Missing: the fallback; a file or a link in its place: the fallback too.
  EXPECT_EQ(ResolveFontFolder(program.path(), fallback.path()), fallback.path());
  // The link leads to an existing folder and is refused all the same; only a real directory named
  // "fonts" is taken.
  std::filesystem::create_symlink(fallback.path(), program / "fonts");
  EXPECT_EQ(ResolveFontFolder(program.path(), fallback.path()), fallback.path());
  std::filesystem::remove(program / "fonts");
  std::filesystem::create_directory(program / "fonts");
  EXPECT_EQ(ResolveFontFolder(program.path(), fallback.path()), program / "fonts");
  // A folder that cannot be examined (a path through a file) takes the
  // fallback with a log line instead of an exception.
  test::LogCapture log;
  std::filesystem::path notAFolder = program / "file";
  std::FILE* file = std::fopen(notAFolder.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // The fallback is handed back as given, so an empty fallback gives an empty path.
  EXPECT_EQ(ResolveFontFolder(notAFolder, {}), std::filesystem::path());
  EXPECT_EQ(log.LinesStartingWith("ui: fonts folder").size(), 1u);
}

TEST(UnicodeFont, GreyLevels) {
  // The scale is level * 255 / 64 rounded down: 63 gives 251.02 and so 251, 32 gives 127.5 and so
  // 127, 1 gives 3.98 and so 3.
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {{64, 255}, {63, 251}, {32, 127}, {1, 3}, {0, 0}};
  for (const auto& [level, coverage] : cases) EXPECT_EQ(GreyLevelToCoverage(level), coverage) << level;
}

TEST(UnicodeFont, RightToLeftLineTrimming) {
  struct Case {
    std::int32_t top, bottom, height, ascent;
    std::int32_t newHeight, newAscent;
  };
  // A face of height 100, ascent 70, descent 30.
  const Case cases[] = {
      {70, 10, 100, 70, 100, 70},  // reaches the ascent: unchanged
      {68, 20, 100, 70, 92, 70},   // exactly 2 inside the ascent: trimmed
      {40, 28, 100, 70, 72, 42},   // exactly 2 inside the descent: trimmed
      {50, 20, 100, 70, 74, 52},   // well inside: top + bottom + 4, top + 2
      {69, 10, 100, 70, 100, 70},  // 1 inside the ascent: unchanged
      {50, 29, 100, 70, 100, 70},  // 1 inside the descent: unchanged
      {0, 10, 100, 70, 100, 70},   // no glyph above the baseline
  };
  // Trimming needs room on both sides: the top at least 2 below the ascent and the bottom at least
  // 2 above the descent, as well as a top above 0. The line then keeps 2 pixels of margin on
  // either side, so 50 and 20 give a height of 50 + 20 + 4 = 74 and an ascent of 52.
  for (const Case& c : cases) {
    // Copies, because the call changes both values in place and the case stays const.
    std::int32_t height = c.height, ascent = c.ascent;
    TrimRightToLeftLine(c.top, c.bottom, height, ascent);
    EXPECT_EQ(height, c.newHeight) << c.top << " " << c.bottom;
    EXPECT_EQ(ascent, c.newAscent) << c.top << " " << c.bottom;
  }
}

TEST(UnicodeFont, ARightToLeftFaceHoldsEveryGlyph) {
  BitmapFont font;
  std::string error;
  ASSERT_TRUE(font.LoadUnicode("Noto Naskh Arabic", "\xD8\xA8", true, &error)) << error;
  const std::unique_ptr<FontFace> face = FontFace::Create("Noto Naskh Arabic", 48);
  ASSERT_NE(face, nullptr);
  // The first six bytes of the face's "maxp" table: a four byte version, then the glyph count with
  // its high byte first. Bytes 0x06 0x2C would mean 6 * 256 + 44 = 1580 glyphs.
  const std::optional<std::vector<std::uint8_t>> maxp = face->Table(0x6D617870, 6);
  ASSERT_TRUE(maxp.has_value());
  const std::size_t count = (std::size_t{(*maxp)[4]} << 8) | (*maxp)[5];
  const std::size_t shaped = static_cast<std::size_t>(
      std::count_if(font.glyphs.begin(), font.glyphs.end(), [](const BitmapGlyph& g) { return g.code >= 0x100000; }));
  // The text is a single letter, yet the whole face is loaded, in contrast to left-to-right
  // loading, which follows the text.
  EXPECT_EQ(shaped, count);
  EXPECT_EQ(font.glyphs.size(), count + 1);  // and the code point of the text
  EXPECT_TRUE(std::static_pointer_cast<UnicodeFontState>(font.unicode)->rightToLeft);
}

TEST(UnicodeFont, RealFacesRenderInk) {
  struct Case {
    const char* face;
    const char* text;
    std::uint32_t code;
    bool rightToLeft;
  };
  const Case cases[] = {{"Noto Sans SC", "\xE4\xB8\xAD", 0x4E2D, false},
                        {"Noto Naskh Arabic", "\xD8\xA8", 0x0628, true},
                        {"Marck Script", "\xD0\x96", 0x0416, false},
                        {"Long Cang", "\xE4\xB8\xAD", 0x4E2D, false}};
  for (const Case& c : cases) {
    BitmapFont font;
    std::string error;
    ASSERT_TRUE(font.LoadUnicode(c.face, c.text, c.rightToLeft, &error)) << c.face << ": " << error;
    const BitmapGlyph* g = font.FindGlyph(c.code);
    ASSERT_NE(g, nullptr) << c.face;
    const std::vector<std::uint8_t>& bitmap = font.generated.at(c.code);
    // More than 20 nearly full pixels rule out a glyph that was found but drawn blank or only as a
    // faint edge.
    EXPECT_GT(std::count_if(bitmap.begin(), bitmap.end(), [](std::uint8_t v) { return v > 200; }), 20) << c.face;
  }
}

TEST(UnicodeFont, Utf8ToWide) {
  // U+1F600 lies above the 16-bit range and becomes a surrogate pair, so the four characters give
  // five units.
  EXPECT_EQ(Utf8ToWide("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), std::u16string(u"a\u00E9\u4E2D\U0001F600"));
  // In order: a lone continuation byte, an overlong form, a sequence cut short, an encoded
  // surrogate, a value above U+10FFFF, and a byte that UTF-8 never uses. The last has a good 'a'
  // in front, which shows that no valid prefix is returned.
  for (const char* bad : {"\xA9", "\xC0\xAF", "\xE2\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"}) {
    EXPECT_TRUE(Utf8ToWide(bad).empty()) << bad;
  }
}

TEST(UnicodeFont, ConcurrentFirstRegistrationRunsOnce) {
  std::vector<std::thread> threads;
  // The threads compete for the first registration when this test has the process to itself; a
  // second pass over the files would show in the counts below.
  for (int i = 0; i < 6; ++i) threads.emplace_back([] { RegisterFontFiles(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(RegisteredFontFileCount(), 8u);
  EXPECT_EQ(PrivateFontFaceCount(), 8u);
}

}  // namespace
}  // namespace hv::ui

namespace hv::ui {
namespace {

// A folder of the eight files where "Yomogi.ttf" is a written test font of
// squares: 'A' 1400 units (1050 pixels at 48 on an em of 64), 'B' 1300 (975
// pixels), 'C' 32 (24 pixels, on whole pixels).
class FixtureFaceTest : public ::testing::Test {
 protected:
  // Registers the program's files first and then swaps them for the scratch folder, so a test body
  // starts with exactly eight files, the written face among them.
  void SetUp() override {
    RegisterFontFiles();
    test::fonts::TtfSpec face;
    face.family = "Halvane Test";
    // Each entry is the character, the side of its square and its advance, in font units. A unit
    // is 48 / 64 = 0.75 pixels.
    face.glyphs = {{'A', 1400, 1500}, {'B', 1300, 1400}, {'C', 32, 40}};
    const std::vector<std::uint8_t> bytes = test::fonts::WriteTtf(face);
    for (const std::string_view name : kUnicodeFontFiles) {
      // "Yomogi.ttf" must not be linked: opening the link for writing below would overwrite the
      // program's own file.
      if (name != "Yomogi.ttf") std::filesystem::create_symlink(FontsFolder() / name, folder / name);
    }
    std::FILE* file = std::fopen((folder / "Yomogi.ttf").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Closing flushes the buffered bytes, which have to be on disk before the folder is
    // registered.
    std::fclose(file);
    UnregisterFontFiles();
    RegisterFontFilesFrom(folder.path());
    ASSERT_EQ(RegisteredFontFileCount(), 8u);
  }

  // Members are destroyed in reverse order, so the scratch folder goes first and the registry is
  // then put back. This happens even when SetUp stops at a failed ASSERT.
  RestoreRegistration restore;
  test::ScratchDir folder;
};

TEST_F(FixtureFaceTest, GlyphsFromAWrittenFace) {
  BitmapFont font;
  std::string error;
  ASSERT_TRUE(font.LoadUnicode("Halvane Test", "BC", false, &error)) << error;
  // Line height 56 + 8 units = 48 pixels; ascent 42.
  EXPECT_FLOAT_EQ(font.LineScale(), 1.0f);
  // 32 units are 24 pixels and the advance of 40 units is 30. The square stands on the baseline,
  // 42 below the line's top, so its upper edge is at 42 - 24 = 18.
  const BitmapGlyph& c = *font.FindGlyph('C');
  EXPECT_EQ(c.width, 24);
  EXPECT_EQ(c.height, 24);
  EXPECT_EQ(c.advance, 30);
  EXPECT_EQ(c.bearingX, 0);
  EXPECT_EQ(c.bearingY, 42 - 24);
  // Full grey levels become full coverage.
  const std::vector<std::uint8_t>& bitmap = font.generated.at('C');
  // The edges fall on whole pixels, so no pixel is partly covered and even the border must be 255.
  EXPECT_TRUE(std::all_of(bitmap.begin(), bitmap.end(), [](std::uint8_t v) { return v == 255; }));
  const BitmapGlyph& b = *font.FindGlyph('B');
  // 1300 units are 975 pixels; rasterising may add a pixel, but the glyph has to stay within the
  // limit. With 'A' at 1050 refused in the next test, the two squares enclose the limit.
  EXPECT_GE(b.width, 975);
  EXPECT_LE(b.width, kMaxUnicodeGlyphSide);
}

TEST_F(FixtureFaceTest, AGlyphOverTheLimitFails) {
  for (const bool rightToLeft : {false, true}) {
    BitmapFont font;
    std::string error;
    // A right-to-left face takes every glyph, the large one too.
    EXPECT_FALSE(font.LoadUnicode("Halvane Test", rightToLeft ? "C" : "A", rightToLeft, &error));
    EXPECT_EQ(error, "font glyph too large or unreadable");
    EXPECT_EQ(font.unicode, nullptr);
  }
}

}  // namespace
}  // namespace hv::ui
