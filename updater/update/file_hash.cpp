/*
 * Hashes the leading bytes of a file with OpenSSL and returns the digest as hexadecimal text. The
 * two short functions at the end choose a limit and hand over to the one that does the work: it
 * prepares the digest, opens the file with retries, then feeds it block by block until the limit
 * or the end of the file. Failures leave as exceptions through the throwing helpers, while the
 * owning types release the digest objects and the descriptor on the way out.
 */
#include "updater/update/file_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/openssl/openssl_start.h"
#include "platform/files.h"
#include "update/crypto/hex.h"

namespace hv::setup {
namespace {

struct MdFree {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Owns one open descriptor. Copying is deleted because two owners would close the same number
// twice, and the second close could hit a file opened in between.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void ThrowCancelled() { throw std::runtime_error("Installation cancelled."); }

[[noreturn]] void ThrowUnreadable(const std::filesystem::path& file, int code) {
  std::string text = "Could not read or hash this file to verify its integrity: " + PathUtf8(file) + " (error " +
                     std::to_string(code) + ")";
  // Code 0 gets no explanation, as the failure then lies in the hashing. On Linux, EACCES gives
  // "(error 13)" followed by the access hint.
  if (code == EACCES || code == EPERM) {
    text += " (access denied: an antivirus or the folder's permissions)";
  } else if (code == EBUSY || code == ETXTBSY) {
    text += " (another program, often an antivirus, kept it open)";
  }
  throw std::runtime_error(text);
}

// Another program holding the file: worth waiting for.
bool IsPassing(int error) { return error == EBUSY || error == ETXTBSY; }

int OpenForReading(const std::filesystem::path& file, const FileHashHooks& hooks) {
  if (hooks.open) return hooks.open(file);
  return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

std::string Sha256FileHex(const std::filesystem::path& file, std::uint64_t limit, const FileHashHooks& hooks) {
  StartOpenSsl();
  const std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  if (!md) throw std::runtime_error("SHA256 provider unavailable.");
  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1) {
    throw std::runtime_error("SHA256 initialization failed.");
  }

  int openError = 0;
  int fd = -1;
  // The count is tested after a failed opening and before the wait, so 100 attempts have 99 waits
  // between them, 9.9 seconds in all.
  for (int attempt = 1;; ++attempt) {
    if (hooks.cancelled && hooks.cancelled()) ThrowCancelled();
    // Cleared so that an open hook returning -1 without setting errno reports 0 and not a stale
    // code. Zero is not a passing error, so it also ends the retries.
    errno = 0;
    fd = OpenForReading(file, hooks);
    if (fd >= 0) break;
    openError = errno;
    if (!IsPassing(openError) || attempt >= kHashOpenAttempts) break;
    if (hooks.wait) {
      hooks.wait(kHashOpenRetryWait);
    } else {
      std::this_thread::sleep_for(kHashOpenRetryWait);
    }
  }
  if (fd < 0) ThrowUnreadable(file, openError);
  const Descriptor descriptor(fd);
  // A folder opens for reading here but is no file to hash (Windows refuses
  // to open it at all).
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) ThrowUnreadable(file, EISDIR);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  // A small limit gets a small buffer: limit 10 allocates 10 bytes. Limit 0 allocates one byte,
  // and the read loop does not run.
  const std::size_t blockBytes = static_cast<std::size_t>(std::min<std::uint64_t>(limit, kHashBlockBytes));
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(std::max<std::size_t>(blockBytes, 1));
  std::uint64_t left = limit;
  // With a limit of 2,500,000 and full reads, the blocks are 1,048,576, 1,048,576 and 402,848
  // bytes. A short read lowers the rest by what arrived, so no bytes are skipped.
  while (left > 0) {
    if (hooks.cancelled && hooks.cancelled()) ThrowCancelled();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, blockBytes));
    const ssize_t got = ::read(fd, block.get(), want);
    if (got < 0) {
      // An interrupted read delivered nothing, so the rest stays as it is and the cancel check is
      // asked again first.
      if (errno == EINTR) continue;
      ThrowUnreadable(file, errno);
    }
    if (got == 0) break;
    if (EVP_DigestUpdate(ctx.get(), block.get(), static_cast<std::size_t>(got)) != 1) ThrowUnreadable(file, 0);
    left -= static_cast<std::uint64_t>(got);
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestBytes = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &digestBytes) != 1 || digestBytes != 32) ThrowUnreadable(file, 0);
  return crypto::HexEncode(digest, digestBytes);
}

std::string HashWholeFile(const std::filesystem::path& file, const FileHashHooks& hooks) {
  return Sha256FileHex(file, std::numeric_limits<std::uint64_t>::max(), hooks);
}

std::string HashFileAtCurrentSize(const std::filesystem::path& file, const FileHashHooks& hooks) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  // A failed size query sets no sensible size, so the limit becomes 0 and the opening reports the
  // real reason, such as a missing file.
  return Sha256FileHex(file, error ? 0 : static_cast<std::uint64_t>(size), hooks);
}

}  // namespace hv::setup
