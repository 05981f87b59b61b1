// Packs a folder into the program's data pack (layout: vfs/data_pack.h).
//
//   make_data_pack <folder> <output.hvdp>
//
// Every regular file below the folder becomes an entry named by its path
// relative to the folder, with "/" between folders. A file whose name would
// leave its folder as an entry name (a "\" or ":" in it, for one) stops the
// packing: the pack would not open on every system. Exit code 0 when the pack
// was written, 1 when it was not, 2 for a bad command line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vfs/data_pack_writer.h"

namespace {

namespace fs = std::filesystem;

bool ReadWhole(const fs::path& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_data_pack <folder> <output.hvdp>\n");
    return 2;
  }
  const fs::path folder = argv[1];
  const fs::path output = argv[2];
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "make_data_pack: %s is not a folder\n", folder.c_str());
    return 1;
  }
  hv::DataPackWriter writer;
  fs::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    if (fs::equivalent(it->path(), output, typeError)) continue;  // an older pack inside the folder
    const std::u8string relative = it->path().lexically_relative(folder).generic_u8string();
    const std::string name(relative.begin(), relative.end());
    std::vector<std::uint8_t> data;
    if (!ReadWhole(it->path(), data)) {
      std::fprintf(stderr, "make_data_pack: %s cannot be read\n", it->path().c_str());
      return 1;
    }
    std::string why;
    if (!writer.Add(name, std::move(data), &why)) {
      std::fprintf(stderr, "make_data_pack: %s\n", why.c_str());
      return 1;
    }
  }
  if (ec) {
    std::fprintf(stderr, "make_data_pack: %s cannot be listed: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  std::string why;
  if (!writer.WriteFile(output, &why)) {
    std::fprintf(stderr, "make_data_pack: %s\n", why.c_str());
    return 1;
  }
  std::printf("make_data_pack: %zu entries written to %s\n", writer.Count(), output.c_str());
  return 0;
}
