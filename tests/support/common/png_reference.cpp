/*
 * Runs pngcheck and Pillow as child programs on a PNG and turns their exit codes and output into
 * results a test can compare. Each run gets its own scratch folder, which goes when the function
 * returns. pngcheck reads a filtered copy there, while Pillow reads the original and hands its
 * pixels back through a raw file.
 */
#include "support/common/png_reference.h"

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/common/scratch.h"

namespace hv::test {
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes 00 00 01 02 give 258. The cast to an unsigned byte keeps values from 0x80 up from being
// sign-extended. The caller makes sure that four bytes exist at `at`.
std::uint32_t BigEndian32(const std::string& s, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(s[at])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(s[at + 3])};
}

// The file with the chunks pngcheck does not know removed; unchanged when it
// does not parse as a chunk sequence (pngcheck then reports why).
std::string WithoutNewColourChunks(const std::string& file) {
  static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (file.size() < 8 || file.compare(0, 8, kSignature, 8) != 0) return file;
  std::string out = file.substr(0, 8);
  std::size_t at = 8;
  // A chunk takes at least 12 bytes: length, type and CRC of 4 each, around the data.
  while (at + 12 <= file.size()) {
    const std::uint64_t length = BigEndian32(file, at);
    // The loop condition keeps this subtraction from wrapping below zero.
    if (length > file.size() - at - 12) return file;
    const std::string type = file.substr(at + 4, 4);
    // An IHDR with 13 data bytes is 25 long, so `at` moves from 8 to 33.
    const std::size_t whole = static_cast<std::size_t>(length) + 12;
    if (type != "cICP" && type != "cLLi" && type != "mDCv") out.append(file, at, whole);
    at += whole;
  }
  // One to eleven bytes left over are no chunk, so the file goes on as it came.
  if (at != file.size()) return file;
  return out;
}

}  // namespace

std::optional<std::string> PngcheckProblems(const fs::path& png) {
  const fs::path pngcheck = "/usr/bin/pngcheck";
  if (!fs::exists(pngcheck)) return std::nullopt;
  ScratchDir dir;
  const fs::path copy = dir / "checked.png";
  {
    // The enclosing block closes the stream, so the copy is fully written before pngcheck opens
    // it.
    const std::string bytes = WithoutNewColourChunks(ReadAll(png));
    std::ofstream out(copy, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  RunOptions options;
  options.workDir = dir.path();
  options.program = pngcheck;
  const RunResult r = RunProgram({"-q", copy.string()}, options);
  if (r.exitCode == 0) return std::string();
  return "pngcheck exit " + std::to_string(r.exitCode) + ": " + r.out + r.err;
}

bool PillowAvailable() {
  if (!fs::exists("/usr/bin/python3")) return false;
  ScratchDir dir;
  RunOptions options;
  options.workDir = dir.path();
  options.program = "/usr/bin/python3";
  return RunProgram({"-c", "import PIL.Image"}, options).exitCode == 0;
}

PillowImage ReadWithPillow(const fs::path& png) {
  PillowImage image;
  if (!fs::exists("/usr/bin/python3")) {
    image.error = "python3 is not installed";
    return image;
  }
  ScratchDir dir;
  const fs::path raw = dir / "pixels.raw";
  // Prints "<mode> <width> <height>" and writes the RGBA bytes.
  static constexpr char kScript[] =
      "import sys\n"
      "from PIL import Image\n"
      "with Image.open(sys.argv[1]) as im:\n"
      "    mode, size = im.mode, im.size\n"
      "    data = im.convert('RGBA').tobytes()\n"
      "open(sys.argv[2], 'wb').write(data)\n"
      "print(mode, size[0], size[1])\n";
  RunOptions options;
  options.workDir = dir.path();
  options.program = "/usr/bin/python3";
  // With "-c", Python's argv[0] is "-c" itself, so the two paths arrive as argv[1] and argv[2].
  const RunResult r = RunProgram({"-c", kScript, png.string(), raw.string()}, options);
  if (r.exitCode != 0) {
    image.error = "Pillow could not read " + png.string() + ": " + r.err;
    return image;
  }
  std::istringstream line(r.out);
  line >> image.mode >> image.width >> image.height;
  const std::string bytes = ReadAll(raw);
  image.rgba.assign(bytes.begin(), bytes.end());
  // A 2 by 3 image must give 24 bytes. On a mismatch the other fields stay filled, so check
  // `error` before using them.
  if (!line || image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    image.error = "Pillow's answer did not parse: " + r.out;
  }
  return image;
}

}  // namespace hv::test
