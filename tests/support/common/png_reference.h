#pragma once
// Independent checks of PNG files the program writes: the system's pngcheck
// and Pillow (python3-pil) as reference readers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hv::test {

// pngcheck's verdict on `png`: empty when it finds nothing wrong, else its
// report; nullopt when pngcheck is not installed. The colour chunks newer
// than Debian's pngcheck (cICP, cLLi, mDCv), which it rejects as unknown
// public chunks, are left out of the copy it reads, so every other chunk,
// the CRCs and the image data are still checked; callers check those chunks
// themselves. A file that is not a PNG at all is passed on unchanged.
std::optional<std::string> PngcheckProblems(const std::filesystem::path& png);

struct PillowImage {
  std::uint32_t width = 0, height = 0;
  std::string mode;                 // Pillow's mode of the file as read ("RGBA", "RGB", ...)
  std::vector<std::uint8_t> rgba;   // the pixels converted to 8-bit RGBA, rows top first
  std::string error;                // what went wrong (also when Pillow is missing)
};

// Reads `png` with Pillow. `error` is set when python3 or Pillow is missing
// or the file does not decode.
PillowImage ReadWithPillow(const std::filesystem::path& png);

// Whether Debian's python3 with Pillow is there.
bool PillowAvailable();

}  // namespace hv::test
