#include "updater/setup/payload_range_writer.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>

#include "updater/entry/setup_hooks.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/payload_stream.h"

namespace hv::setup {
namespace {

constexpr std::size_t kOutputBytes = 65536;                   // inflated per round
constexpr std::size_t kInputSlice = std::size_t{1} << 30;     // handed to zlib at once: avail_in is 32 bits

}  // namespace

PayloadRangeWriter::PayloadRangeWriter(std::filesystem::path destination,
                                       std::vector<const update::FileEntry*> entries, std::uint64_t position)
    : destination_(std::move(destination)),
      entries_(std::move(entries)),
      position_(position),
      file_(std::make_unique<payload_detail::OutputFile>()) {}

PayloadRangeWriter::~PayloadRangeWriter() { CloseEntry(); }

bool PayloadRangeWriter::Fail(const std::string& message) {
  if (error_.empty()) error_ = message;
  CloseEntry();
  return false;
}

void PayloadRangeWriter::CloseEntry() {
  if (!open_) return;
  inflater_.reset();
  clean_ = file_->Close();
  open_ = false;
}

bool PayloadRangeWriter::OpenEntry(const update::FileEntry& entry) {
  std::filesystem::path target;
  try {
    target = ResolveExistingCaseInsensitive(destination_, entry.path);
  } catch (const std::exception&) {
    return Fail("unsafe path " + entry.path);
  }
  // The data folder is the player's: no update file goes there.
  if (IsUnderDataFolder(entry.path)) return Fail("unsafe path " + entry.path);
  std::error_code ignored;  // a folder that cannot be made shows when the file is opened
  std::filesystem::create_directories(target.parent_path(), ignored);
  if (!file_->Open(target)) return Fail("could not create " + entry.path);
  inflater_ = std::make_unique<payload_detail::Inflater>();
  open_ = true;
  ended_ = false;
  clean_ = true;
  written_ = 0;
  if (!inflater_->ok()) return Fail("zlib failed");
  if (!buffer_) buffer_ = std::make_unique<unsigned char[]>(kOutputBytes);
  return true;
}

bool PayloadRangeWriter::InflateChunk(const update::FileEntry& entry, const std::uint8_t* data, std::size_t count) {
  z_stream& z = inflater_->stream();
  while (true) {
    if (z.avail_in == 0 && count > 0) {
      const std::size_t slice = std::min(count, kInputSlice);
      z.next_in = const_cast<Bytef*>(data);
      z.avail_in = static_cast<uInt>(slice);
      data += slice;
      count -= slice;
    }
    const bool inputLeft = z.avail_in > 0 || count > 0;
    if (ended_) {
      if (inputLeft) return Fail("the data of " + entry.path + " runs on past its end");
      return true;
    }
    const uInt inputBefore = z.avail_in;
    z.next_out = buffer_.get();
    z.avail_out = static_cast<uInt>(kOutputBytes);
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      return Fail("the data of " + entry.path + " is damaged");
    }
    const std::size_t produced = kOutputBytes - z.avail_out;
    if (produced > entry.size - written_) return Fail("the data of " + entry.path + " is larger than its size");
    written_ += produced;
    if (produced > 0) {
      file_->Write(buffer_.get(), produced);
      AdvanceProgress(produced);
    }
    if (result == Z_STREAM_END) ended_ = true;
    const bool filled = z.avail_out == 0;
    if (z.avail_in == 0 && count == 0 && !filled) return true;
    // zlib moves whenever it has input and room; a call that neither read
    // nor wrote anything would repeat for ever.
    if (!ended_ && produced == 0 && z.avail_in == inputBefore && inputBefore > 0) {
      return Fail("the data of " + entry.path + " is damaged");
    }
  }
}

bool PayloadRangeWriter::Write(const std::uint8_t* data, std::size_t count) {
  while (count > 0 && error_.empty()) {
    if (current_ >= entries_.size()) return true;  // bytes after the last entry
    const update::FileEntry& entry = *entries_[current_];
    if (!open_ && position_ < entry.offset) {
      const std::uint64_t skip = std::min<std::uint64_t>(entry.offset - position_, count);
      position_ += skip;
      data += skip;
      count -= static_cast<std::size_t>(skip);
      continue;
    }
    if (entry.packed > std::numeric_limits<std::uint64_t>::max() - entry.offset) {
      return Fail("the data of " + entry.path + " is damaged");
    }
    const std::uint64_t end = entry.offset + entry.packed;
    // The entry's first bytes went by before the writer's position.
    if (!open_ && position_ > entry.offset) return Fail("the data of " + entry.path + " is incomplete");
    if (!open_ && !OpenEntry(entry)) return false;
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(end - position_, count));
    if (!InflateChunk(entry, data, chunk)) return false;
    position_ += chunk;
    data += chunk;
    count -= chunk;
    if (position_ == end) {
      if (!ended_ || written_ != entry.size) return Fail("the data of " + entry.path + " is incomplete");
      CloseEntry();
      if (!clean_) return Fail("could not write " + entry.path);
      ++current_;
    }
  }
  return error_.empty();
}

}  // namespace hv::setup
