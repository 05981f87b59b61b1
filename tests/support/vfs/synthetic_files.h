// Writing one file of the synthetic game's folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace hv::test {

// Writes `size` bytes at `data` to `path`, making its folders first; false
// with `error` (when given) saying what could not be made or written.
bool WriteSyntheticFile(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error);

}  // namespace hv::test
