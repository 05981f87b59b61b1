/*
 * Builds zero-filled buffers that carry only a few signature bytes, and writes two of them to disk
 * under fixed names.
 */
#include "support/vfs/minimal_game.h"

#include <fstream>

namespace hv::test {

std::vector<unsigned char> MinimalChunkBytes() {
  std::vector<unsigned char> b(64, 0);
  b[0] = 'P';
  b[1] = 'S';
  b[2] = 'A';
  b[3] = 'R';
  return b;
}

std::vector<unsigned char> MinimalTextureBytes() {
  std::vector<unsigned char> b(64, 0);
  b[50] = 'a';
  b[51] = 'q';
  return b;
}

std::vector<unsigned char> MinimalPackageBytes() {
  std::vector<unsigned char> b(128, 0);
  b[0] = 0x7F;
  b[1] = 'C';
  b[2] = 'N';
  b[3] = 'T';
  return b;
}

namespace {

void Write(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  // trunc replaces a file left by an earlier call, and binary keeps the bytes unconverted on
  // Windows.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void WriteMinimalGameFolder(const std::filesystem::path& folder) {
  // This comes first because ofstream does not create missing folders; a folder that already
  // exists is left as it is.
  std::filesystem::create_directories(folder);
  Write(folder / "chunk1.psarc", MinimalChunkBytes());
  Write(folder / "texture.qar", MinimalTextureBytes());
}

}  // namespace hv::test
