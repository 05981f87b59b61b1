// The screenshot's pure steps and files: the crop in pixels, the conversion
// of every capture format, the names of the HDR copy and the dump, the PNG
// and the PFM, and WriteScreenshot's choice of files.
#include "render/output/screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "formats/image/hdr_png.h"
#include "formats/image/image_decode.h"
#include "platform/durable_write.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

// Capture format numbers as ConvertScreenshot and WriteScreenshot take them. In these tests 97 and
// 64 yield HDR values beside the 8-bit picture. The other four yield the 8-bit picture alone, and
// 44 and 50 store blue first where 37 and 43 store red first.
constexpr std::uint32_t k97 = 97, k64 = 64, k44 = 44, k50 = 50, k37 = 37, k43 = 43;

TEST(Screenshot, CropInPixels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    // x, y, width and height as fractions of the capture, not two corners.
    glm::vec4 crop;
    // nullopt where the crop leaves no pixel or holds a value that is not finite.
    std::optional<gpu::Rect2D> rect;
  };
  // Starts round down and ends round up: 0.001 * 320 = 0.32 gives 0, and 0.002 * 320 = 0.64 gives
  // 1, so a sliver still keeps one column. A negative start moves to 0 before the width is added:
  // -0.5 with width 0.5 covers 0 to 160. Adding first would end at 0 and leave nothing.
  const Case cases[] = {
      {"the full frame", {0, 0, 1, 1}, gpu::Rect2D{0, 0, 320, 180}},
      {"clamped to the lower right quarter", {0.5f, 0.5f, 2, 2}, gpu::Rect2D{160, 90, 160, 90}},
      {"edges rounded outwards", {0.001f, 0, 0.001f, 1}, gpu::Rect2D{0, 0, 1, 180}},
      {"a negative start is clamped", {-0.5f, 0, 0.5f, 1}, gpu::Rect2D{0, 0, 160, 180}},
      {"no width", {0, 0, 0, 1}, std::nullopt},
      {"x at 1", {1, 0, 0.5f, 1}, std::nullopt},
      {"a negative height", {0, 0.5f, 1, -0.5f}, std::nullopt},
      {"not a number", {0, 0, nan, 1}, std::nullopt},
      {"infinite", {0, 0, 1, std::numeric_limits<float>::infinity()}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CropPixels(c.crop, 320, 180), c.rect);
  }
  EXPECT_EQ(CropPixels({0, 0, 1, 1}, 0, 180), std::nullopt) << "an empty capture";
}

// Builds the bytes of format 97 pixels: each value as a 16-bit half float, low byte first, with an
// alpha of 0x3C00 after every third value. A pixel is thus 8 bytes; 2.5 packs to 0x4100 and is
// stored as 00 41. The count of values must be a multiple of three, or the last pixel stays
// without its alpha.
std::vector<std::uint8_t> Halves(std::initializer_list<float> rgb) {
  std::vector<std::uint8_t> out;
  int i = 0;
  for (float v : rgb) {
    const std::uint16_t h = glm::packHalf1x16(v);
    out.push_back(static_cast<std::uint8_t>(h & 0xFF));
    out.push_back(static_cast<std::uint8_t>(h >> 8));
    if (++i % 3 == 0) out.insert(out.end(), {0x00, 0x3C});  // alpha 1
  }
  return out;
}

// Builds one format 64 pixel: ten bits per channel with red lowest, and both alpha bits set.
// Word(1023, 0, 0) is 0xC00003FF. The channels are not masked, so a value above 1023 would spill
// into its neighbour.
std::vector<std::uint8_t> Word(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  const std::uint32_t w = r | (g << 10) | (b << 20) | (3u << 30);
  std::vector<std::uint8_t> out(4);
  std::memcpy(out.data(), &w, 4);
  return out;
}

TEST(Screenshot, EveryCaptureFormatConverts) {
  struct Case {
    const char* what;
    std::uint32_t format;
    std::vector<std::uint8_t> pixel;
    std::array<int, 3> bytes;
    std::vector<float> nits;  // empty: no HDR values
    // Allowed error in nits. Zero demands the exact float; only the code 1023 row needs slack, for
    // the rounding in its curve and colour matrix.
    float tolerance;
  };
  // Format 97 counts 80 nits per 1.0, and white is passed as 200 nits, so 2.5 is exactly white.
  // 1.25 is 100 nits, half of white, which the sRGB curve turns into 0.735 * 255 = 188; 0.25 is 20
  // nits, a tenth of white, and gives 89. The bytes clip at 0 and 255 while the HDR values keep
  // -80 and 800. The 8-bit rows keep their byte values, at most reordered, and their source alpha
  // of 40 is replaced by 255.
  const Case cases[] = {
      {"97, white / 80", k97, Halves({2.5f, 2.5f, 2.5f}), {255, 255, 255}, {200, 200, 200}, 0.0f},
      {"97, negative", k97, Halves({-1.0f, 0.0f, 0.0f}), {0, 0, 0}, {-80, 0, 0}, 0.0f},
      {"97, half of white", k97, Halves({1.25f, 1.25f, 1.25f}), {188, 188, 188}, {100, 100, 100}, 0.0f},
      {"97, above white clips", k97, Halves({10.0f, 0.25f, 0.0f}), {255, 89, 0}, {800, 20, 0}, 0.0f},
      {"64, code 0", k64, Word(0, 0, 0), {0, 0, 0}, {0, 0, 0}, 0.0f},
      {"64, code 1023", k64, Word(1023, 1023, 1023), {255, 255, 255}, {10000, 10000, 10000}, 2.0f},
      {"44", k44, {10, 20, 30, 40}, {30, 20, 10}, {}, 0.0f},
      {"50", k50, {10, 20, 30, 40}, {30, 20, 10}, {}, 0.0f},
      {"37", k37, {10, 20, 30, 40}, {10, 20, 30}, {}, 0.0f},
      {"43, no curve", k43, {10, 20, 30, 40}, {10, 20, 30}, {}, 0.0f},
  };
  for (const Case& c : cases) {
    // The HDR values are asked for in every row, so an empty list for the 8-bit formats comes from
    // the format and not from the switch.
    const ScreenshotPicture p = ConvertScreenshot(c.pixel, c.format, 1, 1, 200.0f, true);
    ASSERT_EQ(p.rgba.size(), 4u) << c.what;
    EXPECT_EQ((std::array<int, 3>{p.rgba[0], p.rgba[1], p.rgba[2]}), c.bytes) << c.what;
    EXPECT_EQ(p.rgba[3], 255) << c.what;
    // Must stop the test on a mismatch, since the loop below indexes p.hdr by the expected count.
    ASSERT_EQ(p.hdr.size(), c.nits.size()) << c.what;
    for (std::size_t i = 0; i < c.nits.size(); ++i) EXPECT_NEAR(p.hdr[i], c.nits[i], c.tolerance) << c.what;
  }
  // Rows of several pixels: the 8-bit formats convert four pixels a step and
  // the rest one by one; every pixel lands in its place.
  for (std::uint32_t format : {k44, k37}) {
    // Width 3 is all remainder, 4 is one full step with no remainder, and 9 is two steps and one
    // pixel over.
    for (std::uint32_t width : {3u, 4u, 9u}) {
      std::vector<std::uint8_t> row;
      for (std::uint32_t i = 0; i < width; ++i) {
        // Each pixel differs in every channel, so a pixel in the wrong place shows. The fourth
        // byte reaches at most 8 * 7 = 56, so the 255 expected below cannot have been copied from
        // the source.
        row.insert(row.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(100 + i),
                               static_cast<std::uint8_t>(200 + i), static_cast<std::uint8_t>(i * 7)});
      }
      const ScreenshotPicture p = ConvertScreenshot(row, format, width, 1, 200.0f, false);
      ASSERT_EQ(p.rgba.size(), width * 4u);
      for (std::uint32_t i = 0; i < width; ++i) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", width " << width << ", pixel " << i);
        const int red = format == k44 ? 200 + static_cast<int>(i) : static_cast<int>(i);
        const int blue = format == k44 ? static_cast<int>(i) : 200 + static_cast<int>(i);
        EXPECT_EQ((std::array<int, 4>{p.rgba[i * 4], p.rgba[i * 4 + 1], p.rgba[i * 4 + 2], p.rgba[i * 4 + 3]}),
                  (std::array<int, 4>{red, 100 + static_cast<int>(i), blue, 255}));
      }
    }
  }
  // HDR10's codes before the colour conversion: 1023 on red alone.
  const ScreenshotPicture red = ConvertScreenshot(Word(1023, 0, 0), k64, 1, 1, 200.0f, true);
  // The wide red lies outside the narrower output colours, so red passes 10000 nits and green
  // turns negative. Clamping either would lose the colour. Equal codes, as in the table's white
  // row, hide this because each matrix row sums to 1.
  EXPECT_NEAR(red.hdr[0], 1.660491f * 10000.0f, 2.0f);
  EXPECT_NEAR(red.hdr[1], -0.124550f * 10000.0f, 1.0f);
  // Without the HDR values asked for, or too few bytes.
  EXPECT_TRUE(ConvertScreenshot(Halves({1, 1, 1}), k97, 1, 1, 200.0f, false).hdr.empty());
  // Two pixels of format 97 need 16 bytes and Halves gives 8 here; the result is an empty picture,
  // not a partial one.
  EXPECT_TRUE(ConvertScreenshot(Halves({1, 1, 1}), k97, 2, 1, 200.0f, true).rgba.empty());
}

TEST(Screenshot, NamesOfTheHdrCopyAndTheDump) {
  // The copy's suffix goes before the last extension only, so the inner ".c" stays. The dump's
  // extension is appended to the whole name instead.
  EXPECT_EQ(HdrCopyPath("a/b.c.png"), std::filesystem::path("a/b.c_HDR.png"));
  EXPECT_EQ(HdrDumpPath("a/b.c.png"), std::filesystem::path("a/b.c.png.pfm"));
  EXPECT_EQ(HdrCopyPath("shot.png"), std::filesystem::path("shot_HDR.png"));
}

TEST(Screenshot, PngDecodesToTheSamePixelsAndReplacesTheFileWhole) {
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 8, 7, 255};
  const std::vector<std::uint8_t> png = EncodeRgbaPng(2, 2, rgba);
  ASSERT_FALSE(png.empty());
  // A 2 x 2 picture needs 16 bytes; 12 give an empty result, as does a width of zero.
  EXPECT_TRUE(EncodeRgbaPng(2, 2, std::span(rgba).first(12)).empty());
  EXPECT_TRUE(EncodeRgbaPng(0, 2, {}).empty());

  test::ScratchDir dir;
  // The name is already taken, so the write has to replace a file and not just create one.
  test::WriteFileText(dir / "shot.png", "an older picture");
  std::string error;
  ASSERT_TRUE(WritePngFile(dir / "shot.png", png, error)) << error;
  EXPECT_TRUE(test::NamesStartingWith(dir.path(), "shot.png.part").empty());
  const std::string bytes = test::ReadFileText(dir / "shot.png");
  MipLevels levels;
  std::uint32_t w = 0, h = 0;
  const EncodedImage image{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  ASSERT_TRUE(image.Decode(false, kMaxImageDimension, levels, w, h, error)) << error;
  ASSERT_EQ(w, 2u);
  ASSERT_EQ(h, 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(levels[0].begin(), levels[0].begin() + 16), rgba);

  // A folder that does not exist: the reason, and nothing left behind.
  error.clear();
  EXPECT_FALSE(WritePngFile(dir / "missing" / "shot.png", png, error));
  // The string was cleared before the call, so any text in it comes from this failure.
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(Screenshot, ThePfmHoldsTheRowsBottomFirst) {
  test::ScratchDir dir;
  const std::vector<float> rgb = {1, 2, 3, 4, 5, 6};  // 1 x 2: top (1, 2, 3), bottom (4, 5, 6)
  ASSERT_TRUE(WritePfm(dir / "d.pfm", 1, 2, rgb));
  const std::string text = test::ReadFileText(dir / "d.pfm");
  const std::string header = "PF\n1 2\n-1.0\n";
  // The header is 12 bytes and the six floats 24, so the file holds 36 bytes and nothing after the
  // last row.
  ASSERT_EQ(text.size(), header.size() + 24);
  EXPECT_EQ(text.substr(0, header.size()), header);
  float values[6];
  // The negative scale in the header marks little-endian floats, so this plain copy relies on a
  // little-endian host.
  std::memcpy(values, text.data() + header.size(), 24);
  EXPECT_EQ((std::vector<float>(values, values + 6)), (std::vector<float>{4, 5, 6, 1, 2, 3}));
}

TEST(Screenshot, WriteScreenshotChoosesItsFiles) {
  test::ScratchDir dir;
  test::LogCapture log;
  // SDR with the copy and the dump asked for: only the PNG.
  const std::vector<std::uint8_t> sdr = {1, 2, 3, 4};
  // The last two switches ask for the HDR copy and for the dump, in that order.
  ASSERT_TRUE(WriteScreenshot(dir / "s.png", sdr.data(), k37, 1, 1, 200.0f, true, true));
  EXPECT_TRUE(std::filesystem::exists(dir / "s.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "s_HDR.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "s.png.pfm"));
  EXPECT_NE(log.Text().find("screenshot written to " + (dir / "s.png").string()), std::string::npos);
  // scRGB: the PNG, its HDR copy and the dump.
  const std::vector<std::uint8_t> hdr = Halves({2.5f, 1.25f, 0.0f});
  ASSERT_TRUE(WriteScreenshot(dir / "h.png", hdr.data(), k97, 1, 1, 200.0f, true, true));
  EXPECT_TRUE(std::filesystem::exists(dir / "h_HDR.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "h.png.pfm"));
  // The pixel is 200, 100 and 0 nits. A mean of 200 shows that a pixel counts by its brightest
  // channel; averaging the channels would give 100.
  EXPECT_NE(log.Text().find("screenshot: HDR copy " + (dir / "h_HDR.png").string() + " (brightest 200 nits, mean 200)"),
            std::string::npos)
      << log.Text();
  // No copy without the switch.
  ASSERT_TRUE(WriteScreenshot(dir / "n.png", hdr.data(), k97, 1, 1, 200.0f, false, false));
  EXPECT_FALSE(std::filesystem::exists(dir / "n_HDR.png"));
  // A PNG that cannot be written (a folder holds its name): the dump still
  // is, and the failure is said with its reason.
  std::filesystem::create_directories(dir / "x.png");
  // The temporary can be written, but its rename onto a folder is refused, which is where the
  // logged reason comes from.
  EXPECT_FALSE(WriteScreenshot(dir / "x.png", hdr.data(), k97, 1, 1, 200.0f, true, true));
  EXPECT_NE(log.Text().find("screenshot " + (dir / "x.png").string() + " write failed: Is a directory"),
            std::string::npos)
      << log.Text();
  EXPECT_TRUE(std::filesystem::exists(dir / "x.png.pfm"));
  // The copy depends on the PNG having been written, unlike the dump.
  EXPECT_FALSE(std::filesystem::exists(dir / "x_HDR.png"));
  EXPECT_TRUE(test::NamesStartingWith(dir.path(), "x.png.part").empty());
}

// A temporary's name without the writer's process and number
// ("h.png.part-<pid>-<n>" gives "h.png.part").
std::string Unnumbered(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  // Five characters keep ".part" and drop the dash and all after it. A name without the marker
  // comes back unchanged.
  if (const std::size_t at = name.rfind(".part-"); at != std::string::npos) name.resize(at + 5);
  return name;
}

// The file calls of the screenshot's writes: each flush and rename noted (a
// temporary by its name without the writer's number), and a file named
// `failName` failing at `failStep` as a full disk does: its first write takes
// 8 bytes, the next says the disk is full ("write"), or its flush fails
// ("flush").
class ScreenshotDisk : public FileCalls {
 public:
  int Open(const std::filesystem::path& path, int flags, mode_t mode) override {
    const int fd = FileCalls::Open(path, flags, mode);
    // Later calls carry only the descriptor, so its name is kept here. The system reuses
    // descriptors after a close, and a new open overwrites the old name.
    if (fd >= 0) names_[fd] = Unnumbered(path);
    return fd;
  }
  ssize_t Write(int fd, const std::uint8_t* bytes, std::size_t size) override {
    if (failStep == "write" && names_[fd] == failName) {
      // The first write is short but successful, so the writer has to come back for the rest and
      // meets the error then. Taking the short count as done would leave an 8-byte file.
      if (written_ > 0) {
        errno = ENOSPC;
        return -1;
      }
      size = std::min<std::size_t>(size, 8);
      written_ += size;
    }
    return FileCalls::Write(fd, bytes, size);
  }
  int Fsync(int fd) override {
    // Noted before the failure check, so a flush that fails is in the list too.
    calls.push_back("fsync " + names_[fd]);
    if (failStep == "flush" && names_[fd] == failName) {
      errno = EIO;
      return -1;
    }
    return FileCalls::Fsync(fd);
  }
  int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    calls.push_back("rename " + Unnumbered(from) + " " + to.filename().string());
    return FileCalls::Rename(from, to);
  }
  int SyncFolder(const std::filesystem::path& folder) override {
    calls.push_back("sync folder");
    return FileCalls::SyncFolder(folder);
  }

  std::string failName;
  // "write" or "flush"; with any other text no failure is injected.
  std::string failStep;
  // Flushes, renames and folder syncs in the order they were asked for; opens and writes are not
  // noted.
  std::vector<std::string> calls;

 private:
  std::map<int, std::string> names_;
  // Counts the bytes let through to the failing file and is not reset, so each case needs its own
  // disk.
  std::size_t written_ = 0;
};

// The PNG and its HDR copy are each on disk before their rename and the
// folder entry after it; a write that fails leaves no file at its name and no
// temporary, and the PNG that failed leaves no copy either.
TEST(Screenshot, EachFileIsFlushedBeforeItsRenameAndAFailedOneLeavesNothing) {
  struct Case {
    const char* name;
    const char* failName;
    const char* failStep;
    // Which files must exist afterwards. png is also the expected return value: a failed copy
    // still counts as a written screenshot.
    bool png, copy;
    const char* reason;  // what the failure's log line ends with
  };
  const Case cases[] = {
      {"all written", "", "", true, true, ""},
      {"the disk fills during the HDR copy", "h_HDR.png.part", "write", true, false,
       ": the file could not be written whole (No space left on device)"},
      {"the HDR copy cannot be flushed", "h_HDR.png.part", "flush", true, false,
       ": the file could not be written whole (Input/output error)"},
      {"the disk fills during the PNG", "h.png.part", "write", false, false,
       ": the file could not be written whole (No space left on device)"},
      {"the PNG cannot be flushed", "h.png.part", "flush", false, false,
       ": the file could not be written whole (Input/output error)"},
  };
  const std::vector<std::uint8_t> hdr = Halves({2.5f, 1.25f, 0.0f});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    test::LogCapture log;
    ScreenshotDisk disk;
    disk.failName = c.failName;
    disk.failStep = c.failStep;
    // The dump is switched off, so the folder may hold two files at most and the call list has no
    // entries from a third.
    EXPECT_EQ(WriteScreenshot(dir / "h.png", hdr.data(), k97, 1, 1, 200.0f, true, false, disk), c.png);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    // A folder is listed in no fixed order. Sorted, "h.png" comes before "h_HDR.png" because '.'
    // sorts below '_', which is the order expected is built in.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    if (c.png) expected.push_back("h.png");
    if (c.copy) expected.push_back("h_HDR.png");
    // Comparing the whole listing also catches a temporary left behind.
    EXPECT_EQ(names, expected);
    const std::string written = "screenshot written to " + (dir / "h.png").string();
    const std::string failed = "screenshot " + (dir / "h.png").string() + " write failed";
    const std::string noCopy = "screenshot: the HDR copy " + (dir / "h_HDR.png").string() + " could not be written";
    EXPECT_EQ(log.Contains(written), c.png) << log.Text();
    EXPECT_EQ(log.Contains(failed), !c.png) << log.Text();
    // A failed PNG logs its own line and none about the copy, which was not attempted.
    EXPECT_EQ(log.Contains(noCopy), c.png && !c.copy) << log.Text();
    if (!c.png) { EXPECT_TRUE(log.Contains(failed + c.reason)) << log.Text(); }
    if (c.png && !c.copy) { EXPECT_TRUE(log.Contains(noCopy + c.reason)) << log.Text(); }
    if (c.copy) {
      const ScreenshotPicture picture = ConvertScreenshot(hdr, k97, 1, 1, 200.0f, true);
      // The copy must equal an encoding of the same pixel's converted nits, byte for byte.
      const std::vector<std::uint8_t> encoded = EncodeHdrPng(1, 1, picture.hdr);
      EXPECT_EQ(test::ReadFileBytes(dir / "h_HDR.png"), std::vector<unsigned char>(encoded.begin(), encoded.end()));
      // The PNG goes through all three steps before the copy's flush, so trouble with the copy
      // cannot undo it. A rename ahead of its flush could leave the final name on incomplete data
      // after a crash.
      EXPECT_EQ(disk.calls, (std::vector<std::string>{"fsync h.png.part", "rename h.png.part h.png", "sync folder",
                                                       "fsync h_HDR.png.part", "rename h_HDR.png.part h_HDR.png",
                                                       "sync folder"}));
    }
  }
}

}  // namespace
}  // namespace hv
