// The range writer: unpacks entries of a setup payload from a byte range of
// the downloaded setup program as the bytes arrive, so an update fetches and
// writes only the files that changed. Each entry is placed by its record in
// the signed update manifest: its zlib stream lies at [offset, offset +
// packed) of the program file and inflates to `size` bytes (payload.h has
// the payload's layout). The bytes between streams and after the last one
// are skipped; nothing of the range is kept in memory.
//
// A writer serves one attempt at one range: made with the entries of the
// range (sorted by offset, their streams not overlapping) and the file
// position of the first byte it will be fed, fed every byte in order by
// Write, and destroyed. The files it writes are not hashed here: the caller
// checks them against the manifest afterwards.
//
// Data faults never throw. The first failure is recorded as a lower-case
// message and every Write from then on returns false:
//   "unsafe path P"                the name is unsafe or lies in the data
//                                  folder (payload_names.h)
//   "could not create P"           the file cannot be opened
//   "zlib failed"
//   "the data of P is damaged"     not a zlib stream
//   "the data of P runs on past its end"   bytes after the stream's end
//   "the data of P is larger than its size"
//   "the data of P is incomplete"  the stream or the file is short at the
//                                  range's end (or the entry's start lies
//                                  before the writer's position)
//   "could not write P"
// P is the entry's path as the manifest gives it.
//
// Threads: one writer is used by one thread, the one running the step: the
// bytes written go to AdvanceProgress (updater/entry/setup_hooks.h). The
// cancel hook is not asked here; the fetch asks it between requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "update/release/manifest.h"

namespace hv::setup {

namespace payload_detail {
class Inflater;
class OutputFile;
}  // namespace payload_detail

class PayloadRangeWriter {
 public:
  // The records must outlive the writer. Files go below `destination`,
  // names looked up ignoring ASCII case (ResolveExistingCaseInsensitive);
  // an existing file is emptied and written anew.
  PayloadRangeWriter(std::filesystem::path destination, std::vector<const update::FileEntry*> entries,
                     std::uint64_t position);
  ~PayloadRangeWriter();  // closes an entry still open
  PayloadRangeWriter(const PayloadRangeWriter&) = delete;
  PayloadRangeWriter& operator=(const PayloadRangeWriter&) = delete;

  // Consumes the next `count` bytes of the range. False once a failure is
  // recorded (by this call or an earlier one); true otherwise, also when
  // the bytes end inside an entry (the entry stays open for the next call).
  bool Write(const std::uint8_t* data, std::size_t count);

  // The first failure's message; empty while all is well.
  const std::string& error() const { return error_; }
  // Every entry was written whole and closed.
  bool finished() const { return current_ >= entries_.size(); }
  // An entry has begun and is waiting for more of its bytes.
  bool entryOpen() const { return open_; }
  // The file position of the next byte to be fed.
  std::uint64_t position() const { return position_; }

 private:
  bool OpenEntry(const update::FileEntry& entry);
  bool InflateChunk(const update::FileEntry& entry, const std::uint8_t* data, std::size_t count);
  void CloseEntry();
  bool Fail(const std::string& message);

  std::filesystem::path destination_;
  std::vector<const update::FileEntry*> entries_;
  std::uint64_t position_ = 0;
  std::size_t current_ = 0;
  std::unique_ptr<payload_detail::Inflater> inflater_;
  std::unique_ptr<payload_detail::OutputFile> file_;
  std::unique_ptr<unsigned char[]> buffer_;
  bool open_ = false;
  bool ended_ = false;
  bool clean_ = false;
  std::uint64_t written_ = 0;
  std::string error_;
};

}  // namespace hv::setup
