/*
 * Serves bounds-checked, positioned reads from either a file descriptor or a buffer; a negative
 * fd_ selects the buffer. Both public reads pass through Read, which checks the range against the
 * size recorded at creation, takes the lock and calls ReadLocked. That inner step checks neither,
 * so it must be reached through Read.
 */
#include "vfs/archive_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/io_accounting.h"
#include "platform/files.h"

namespace hv {

namespace {

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::unique_ptr<ArchiveSource> ArchiveSource::OpenFile(const std::filesystem::path& path, std::string* error) {
  // O_NONBLOCK: a FIFO or device in place of an archive must not hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // The descriptor has no owner yet, so this branch must close it; once fd_ is set, the destructor
  // does.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "not a regular file";
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<ArchiveSource> source(new ArchiveSource());
  source->fd_ = fd;
  source->size_ = static_cast<std::uint64_t>(st.st_size);
  source->name_ = PathUtf8(path);
  return source;
}

std::unique_ptr<ArchiveSource> ArchiveSource::FromMemory(std::vector<std::uint8_t> bytes, std::string name) {
  std::unique_ptr<ArchiveSource> source(new ArchiveSource());
  // Taken before the move below empties the vector.
  source->size_ = bytes.size();
  source->memory_ = std::move(bytes);
  source->name_ = std::move(name);
  return source;
}

ArchiveSource::~ArchiveSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool ArchiveSource::ReadLocked(std::uint64_t offset, void* dst, std::uint64_t size) const {
  if (fd_ < 0) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size) std::memcpy(dst, memory_.data() + offset, size);
    return true;
  }
  auto* out = static_cast<std::uint8_t*>(dst);
  while (size > 0) {
    // pread takes at most SSIZE_MAX; Linux moves at most ~2 GiB per call.
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 30));
    const ssize_t got = ::pread(fd_, out, chunk, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // error, or the file shrank under us
    // A read may return fewer bytes than asked, so the loop goes on from where it stopped.
    out += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::uint64_t>(got);
  }
  return true;
}

bool ArchiveSource::Read(std::uint64_t offset, void* dst, std::uint64_t size, bool entry) const {
  // Subtracting avoids the wraparound that offset + size could have: in a source of 100 bytes, 20
  // bytes at 90 fail because 20 > 10.
  if (offset > size_ || size > size_ - offset) return false;
  const auto waitStart = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (!entry) return ReadLocked(offset, dst, size);
  const double lockMs = MillisecondsSince(waitStart);
  const auto readStart = std::chrono::steady_clock::now();
  // Runs after readStart and under the lock, so the delay counts as reading time and holds up
  // other readers.
  InjectIoLatency();
  const bool ok = ReadLocked(offset, dst, size);
  // A failed read reports 0 bytes but keeps its times.
  RecordMainThreadRead(ok ? size : 0, MillisecondsSince(readStart), lockMs);
  return ok;
}

bool ArchiveSource::ReadAt(std::uint64_t offset, void* dst, std::uint64_t size) const {
  return Read(offset, dst, size, false);
}

bool ArchiveSource::ReadEntryAt(std::uint64_t offset, void* dst, std::uint64_t size) const {
  return Read(offset, dst, size, true);
}

}  // namespace hv
