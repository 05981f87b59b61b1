// Writes data packs (layout in data_pack.h and docs/formats.md): the packing
// tool and the tests build packs with it. Entries are kept by name and
// written in ascending byte order of name, their data after the index in the
// same order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hv {

class DataPackWriter {
 public:
  // Adds an entry. False, with the reason in `error`, when the name is not a
  // valid entry name (it would leave its folder; see IsValidDataPackName) or
  // is already taken.
  bool Add(std::string name, std::vector<std::uint8_t> data, std::string* error);

  std::size_t Count() const { return entries_.size(); }

  // The whole pack image.
  std::vector<std::uint8_t> Build() const;

  // Writes the pack image to `path` (through a temporary file beside it, so a
  // failed write never leaves half a pack). False, with the reason in
  // `error`, when it cannot be written.
  bool WriteFile(const std::filesystem::path& path, std::string* error) const;

 private:
  std::map<std::string, std::vector<std::uint8_t>> entries_;
};

}  // namespace hv
