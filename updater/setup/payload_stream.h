// What the payload extractor and the range writer share: reading the
// payload's header and each entry's header through a bounded cursor, an
// inflate stream, and the output file an entry is written to. Internal to
// updater/setup.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace hv::setup::payload_detail {

// The bytes of a payload not yet read. Every read checks what is left.
struct Cursor {
  const std::uint8_t* at = nullptr;
  std::size_t left = 0;

  std::uint64_t Little(std::size_t width);  // caller checked left >= width
  void Skip(std::uint64_t count);           // caller checked left >= count
};

// Checks the magic and the entry count and returns the count with the
// cursor at the first entry: "Truncated installer payload.", "Invalid
// installer payload.", "Invalid payload count.".
std::uint32_t ReadPayloadHeader(Cursor& cursor, const std::uint8_t* payload, std::size_t size);

struct EntryHeader {
  std::string_view name;    // as stored
  std::uint64_t size = 0;   // the file's length field
  std::uint64_t packed = 0;  // C
  std::string_view sha256;  // the 64 characters as stored
};

// Reads one entry's header, leaving the cursor at its stream: "Truncated
// installer payload." when the bytes end before the 80 fixed bytes after
// the name are complete. The stream's length is not checked here.
EntryHeader ReadEntryHeader(Cursor& cursor);

// "Invalid payload size." unless the cursor holds the entry's stream.
void RequireStream(const Cursor& cursor, const EntryHeader& entry);

// "Unexpected payload data." when bytes are left.
void RequireEnd(const Cursor& cursor);

// One zlib inflate stream (RFC 1950), ended when destroyed.
class Inflater {
 public:
  Inflater();  // check ok()
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

// A file written from the start, as one entry's output. Write errors are
// kept until Close, which tells whether everything reached the file.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates or empties the file; false when it cannot be opened.
  bool Open(const std::filesystem::path& file);
  void Write(const unsigned char* data, std::size_t count);
  // Closes the file; true when it was open, every write succeeded and the
  // close did too. A second call gives false.
  bool Close();
  bool failed() const { return failed_; }

 private:
  int fd_ = -1;
  bool failed_ = false;
  unsigned char head_[4] = {};  // the file's first bytes, to tell a program
  std::size_t headBytes_ = 0;
};

}  // namespace hv::setup::payload_detail
