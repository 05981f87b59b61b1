/*
 * Collects named entries and serialises them into one pack image, which WriteFile puts on disk
 * through a temporary file. Add applies the same name check as the reader, and Build lays out
 * header, index and data from entries_. DataPack::Open accepts only strictly ascending names, so
 * entries_ has to iterate in that order.
 */
#include "vfs/data_pack_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "vfs/data_pack.h"

namespace hv {

namespace {

// Shifting writes the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data, size));
}

}  // namespace

bool DataPackWriter::Add(std::string name, std::vector<std::uint8_t> data, std::string* error) {
  if (!IsValidDataPackName(name)) {
    if (error) {
      *error = "\"" + name + "\" is not a valid entry name: it must be a relative path that stays inside its folder";
    }
    return false;
  }
  const auto [it, inserted] = entries_.emplace(std::move(name), std::move(data));
  if (!inserted) {
    // The name may have been moved from by now, so the text comes from the stored entry, which
    // keeps its earlier data.
    if (error) *error = "\"" + it->first + "\" is added twice";
    return false;
  }
  return true;
}

std::vector<std::uint8_t> DataPackWriter::Build() const {
  // The index size must be known first because data offsets count from the start of the file.
  // Entries "a" (5 bytes) and "bc" (3 bytes) need 23 + 24 = 47 index bytes, so their data lies at
  // 79 and 84 and the image ends at 87.
  std::uint64_t indexSize = 0;
  for (const auto& [name, data] : entries_) indexSize += DataPack::kRecordFixedSize + name.size();
  std::vector<std::uint8_t> index;
  index.reserve(indexSize);
  std::uint64_t offset = DataPack::kHeaderSize + indexSize;
  for (const auto& [name, data] : entries_) {
    PutU64(index, offset);
    PutU64(index, data.size());
    PutU32(index, Crc32(data.data(), data.size()));
    // The cast loses nothing, as Add refuses names longer than 0xFFFF bytes.
    PutU16(index, static_cast<std::uint16_t>(name.size()));
    index.insert(index.end(), name.begin(), name.end());
    offset += data.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(offset);
  for (const char c : {'H', 'V', 'D', 'P'}) out.push_back(static_cast<std::uint8_t>(c));
  PutU32(out, DataPack::kVersion);
  PutU32(out, static_cast<std::uint32_t>(entries_.size()));
  // The header carries the index checksum, so the index has to be complete before this point.
  PutU32(out, Crc32(index.data(), index.size()));
  PutU64(out, index.size());
  PutU64(out, 0);
  out.insert(out.end(), index.begin(), index.end());
  // Must walk the entries in the same order as the loop that assigned the offsets.
  for (const auto& [name, data] : entries_) out.insert(out.end(), data.begin(), data.end());
  return out;
}

bool DataPackWriter::WriteFile(const std::filesystem::path& path, std::string* error) const {
  const std::vector<std::uint8_t> image = Build();
  std::filesystem::path temp = path;
  // Writing beside the target leaves an existing pack untouched until the rename.
  temp += ".partial";
  std::FILE* file = OpenCFile(temp, "wb");
  if (!file) {
    if (error) *error = "cannot create " + temp.string();
    return false;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  // Closed even after a short write. Buffered data may only reach the disk here, so a failing
  // close counts as a failed write.
  const bool closed = std::fclose(file) == 0;
  std::error_code ec;
  if (!written || !closed) {
    std::filesystem::remove(temp, ec);
    if (error) *error = "cannot write " + temp.string() + " (disk full?)";
    return false;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    // The message is built before the removal below, which overwrites ec.
    if (error) *error = "cannot replace " + path.string() + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace hv
