/*
 * Parses an installer payload in place and wraps the zlib stream and the descriptor that unpacking
 * an entry needs. One cursor moves through the payload header and then each entry header; its
 * reads are unchecked, so the size tests have to come before them. Parse faults throw at once,
 * while inflater and file faults are kept as state the caller asks for.
 */
#include "updater/setup/payload_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "updater/setup/payload.h"
#include "updater/setup/setup_package.h"

namespace hv::setup::payload_detail {
namespace {

[[noreturn]] void Fail(const char* text) { throw std::runtime_error(text); }

}  // namespace

// Lowest byte first: 34 12 read with width 2 gives 0x1234. A width above left would wrap left to a
// huge count and defeat the later size tests.
std::uint64_t Cursor::Little(std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  at += width;
  left -= width;
  return value;
}

void Cursor::Skip(std::uint64_t count) {
  at += count;
  left -= static_cast<std::size_t>(count);
}

std::uint32_t ReadPayloadHeader(Cursor& cursor, const std::uint8_t* payload, std::size_t size) {
  // The magic is compared before the 12-byte minimum is tested, so 10 bytes of something else are
  // reported as invalid, not truncated.
  if (payload == nullptr || size < 8) Fail("Truncated installer payload.");
  if (std::memcmp(payload, kPayloadMagic, 8) != 0) Fail("Invalid installer payload.");
  if (size < kMinPayloadSize) Fail("Truncated installer payload.");
  cursor.at = payload + 8;
  cursor.left = size - 8;
  const std::uint64_t count = cursor.Little(4);
  if (count > kMaxPayloadEntries) Fail("Invalid payload count.");
  return static_cast<std::uint32_t>(count);
}

EntryHeader ReadEntryHeader(Cursor& cursor) {
  if (cursor.left < 2) Fail("Truncated installer payload.");
  const std::size_t nameLength = static_cast<std::size_t>(cursor.Little(2));
  // Subtracting only after the first test keeps the difference from wrapping. With 100 bytes left
  // and a 30-byte name, 70 remain, short of the 80 fixed bytes, so it throws.
  if (cursor.left < nameLength || cursor.left - nameLength < kPayloadEntryFixedBytes) {
    Fail("Truncated installer payload.");
  }
  EntryHeader entry;
  // The name and hash are views into the payload and must not outlive its bytes.
  entry.name = std::string_view(reinterpret_cast<const char*>(cursor.at), nameLength);
  cursor.Skip(nameLength);
  entry.size = cursor.Little(8);
  entry.packed = cursor.Little(8);
  entry.sha256 = std::string_view(reinterpret_cast<const char*>(cursor.at), 64);
  cursor.Skip(64);
  return entry;
}

void RequireStream(const Cursor& cursor, const EntryHeader& entry) {
  if (entry.packed > cursor.left) Fail("Invalid payload size.");
}

void RequireEnd(const Cursor& cursor) {
  if (cursor.left > 0) Fail("Unexpected payload data.");
}

Inflater::Inflater() { ok_ = inflateInit(&stream_) == Z_OK; }

Inflater::~Inflater() {
  if (ok_) inflateEnd(&stream_);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::Open(const std::filesystem::path& file) {
  if (fd_ >= 0) ::close(fd_);
  failed_ = false;
  headBytes_ = 0;
  // The mode std::ofstream gives a new file: 0666 less the umask.
  fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

void OutputFile::Write(const unsigned char* data, std::size_t count) {
  if (fd_ < 0 || failed_) {
    failed_ = true;
    return;
  }
  // Collects the first four bytes even when they arrive over several calls; Close judges the file
  // type by them.
  for (std::size_t i = 0; headBytes_ < sizeof head_ && i < count; ++i) head_[headBytes_++] = data[i];
  while (count > 0) {
    const ssize_t wrote = ::write(fd_, data, count);
    if (wrote < 0 && errno == EINTR) continue;
    // A short write just loops for the rest; a result of 0 counts as failure, or the loop might
    // never end.
    if (wrote <= 0) {
      failed_ = true;
      return;
    }
    data += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
}

bool OutputFile::Close() {
  if (fd_ < 0) return false;
  // The payload keeps no file modes: a program (an ELF file or a script)
  // gets execute permission wherever it may be read, or it could not start.
  const bool program = (headBytes_ >= 4 && std::memcmp(head_, "\x7f" "ELF", 4) == 0) ||
                       (headBytes_ >= 2 && head_[0] == '#' && head_[1] == '!');
  struct stat st{};
  if (program && !failed_ && ::fstat(fd_, &st) == 0) {
    const mode_t mode = st.st_mode & 07777;
    // Copies each read bit to the matching execute bit: 0644 becomes 0755, and 0600 becomes 0700.
    if (::fchmod(fd_, mode | ((mode & 0444) >> 2)) != 0) failed_ = true;
  }
  const bool closed = ::close(fd_) == 0;
  // Cleared even when the close failed, so the destructor cannot close a number that has since
  // been reused.
  fd_ = -1;
  return closed && !failed_;
}

}  // namespace hv::setup::payload_detail
