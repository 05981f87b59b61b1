#include "game/date/picture_info.h"

#include <climits>

// stb_image for its header reader alone: file-local, PNG and JPEG only, no
// files, no allocation-heavy paths reached (the info call reads headers).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#if !defined(__clang__)
// stb's PNG reader, inlined into the call below, is judged there: a field it
// fills only on the paths that read it looks uninitialised to gcc's optimiser.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif
#include <stb_image.h>

namespace hv::game {

bool ReadPictureSize(std::span<const std::uint8_t> bytes, int& width, int& height) {
  width = 0;
  height = 0;
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  int comp = 0;
  if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &comp) == 0) {
    width = 0;
    height = 0;
    return false;
  }
  return true;
}

}  // namespace hv::game

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
