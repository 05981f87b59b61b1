// Screenshots of the capture image: the crop in pixels, the read-back pixels
// of any output format turned into an 8-bit RGBA picture (and, for HDR
// output, linear light in nits), and the files: the PNG, the 16-bit PQ
// BT.2020 copy "<stem>_HDR<ext>" beside it (formats/image/hdr_png.h) and,
// with HV_HDR_DUMP, a PFM dump "<path>.pfm".
//
// The crop is (x, y, width, height) as parts of the image, origin top left,
// the full frame (0, 0, 1, 1): x and y clamped to 0..1, the sides to what is
// left of the image, the left and top edges rounded down and the right and
// bottom edges up. A value that is not finite, or no pixel left, is empty.
//
// Pixels come as the GPU lays them out: rows top to bottom, tightly packed.
//   97 four half floats; scRGB, 1.0 = 80 nits
//   64 one little-endian word: R bits 0-9, G 10-19, B 20-29; PQ over BT.2020
//   44, 50 bytes B, G, R, A        37, 43 (and any other) bytes R, G, B, A
// HDR values become 8-bit through the white level (the nits that are full
// white) and the sRGB curve, clipping above white; 8-bit formats are copied
// without a curve. Alpha is 255.
//
// Threads: pure functions; the writers touch only their own files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "gpu/command_list.h"
#include "gpu/types.h"
#include "platform/durable_write.h"

namespace hv {

// The crop's pixels in a width x height image; empty when no pixel is left.
std::optional<gpu::Rect2D> CropPixels(const glm::vec4& crop, std::uint32_t width, std::uint32_t height);

// Bytes per pixel of a capture format: 8 for 97, else 4.
std::uint32_t CaptureBytesPerPixel(std::uint32_t format);

// One picture converted: RGBA bytes, and with `keepHdr` (formats 97 and 64
// only) linear BT.709 light in nits, three floats a pixel, not clamped.
struct ScreenshotPicture {
  std::vector<std::uint8_t> rgba;
  std::vector<float> hdr;
};
// Empty when `bytes` holds fewer than width x height pixels of the format.
ScreenshotPicture ConvertScreenshot(std::span<const std::uint8_t> bytes, std::uint32_t format, std::uint32_t width,
                                    std::uint32_t height, float whiteNits, bool keepHdr);

// "a/b.c.png" -> "a/b.c_HDR.png"; the dump "a/b.c.png" -> "a/b.c.png.pfm".
std::filesystem::path HdrCopyPath(const std::filesystem::path& path);
std::filesystem::path HdrDumpPath(const std::filesystem::path& path);

// A PNG of 8-bit RGBA rows; empty when a side is 0 or the byte count is not
// width x height x 4.
std::vector<std::uint8_t> EncodeRgbaPng(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// The PFM dump: "PF\n{w} {h}\n-1.0\n", then the rows bottom first, three
// little-endian floats a pixel. False when the file cannot be written whole.
bool WritePfm(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, std::span<const float> rgb);

// Writes the bytes to a temporary "<path>.part-<pid>-<n>" of this write's
// own, flushes them to disk and renames the file over `path`, then flushes
// the folder (platform/durable_write.h), so that neither a failed write nor a
// power loss leaves a cut picture behind (an older file of that name stays as
// it was, and no temporary is left). False with the reason in `error`.
// `calls` are the file system calls (tests replace them).
bool WritePngFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error,
                  FileCalls& calls = SystemFileCalls());

// Converts and writes one screenshot: the PNG at `path`; for formats 97 and
// 64 the HDR copy when `hdrCopy` is set and the PNG was written, and the PFM
// dump when `hdrDump` is set (whatever became of the PNG). The PNG and the
// HDR copy are each written as WritePngFile writes, through `calls`. Logs
// "screenshot written to {}" or "screenshot {} write failed: <reason>"; true
// when the PNG was written.
bool WriteScreenshot(const std::filesystem::path& path, const std::uint8_t* bytes, std::uint32_t format,
                     std::uint32_t width, std::uint32_t height, float whiteNits, bool hdrCopy, bool hdrDump,
                     FileCalls& calls = SystemFileCalls());

}  // namespace hv
