/*
 * Opens a downloaded setup program as a read-only mapping and finds the payload appended to it.
 * The search runs backwards from the end: a valid trailer moves the end of the content forward to
 * the manifest, the locator sits just before that end, and its offset gives the payload's start.
 * The view owns the descriptor and the mapping, and the returned payload only points into them, so
 * the view has to stay open while the payload is read. A separate gate stops an install that was
 * cancelled or whose file check fails.
 */
#include "updater/setup/setup_package.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/log.h"
#include "platform/files.h"
#include "update/release/signed_package.h"
#include "updater/entry/setup_hooks.h"

namespace hv::setup::win_updater {

PackageView::~PackageView() { ClosePackage(*this); }

void ClosePackage(PackageView& view) {
  // The length must be the one given to mmap, or part of the file would stay mapped.
  if (view.mapping != nullptr) ::munmap(view.mapping, view.mappedBytes);
  if (view.file >= 0) ::close(view.file);
  view.mapping = nullptr;
  view.mappedBytes = 0;
  view.file = -1;
}

}  // namespace hv::setup::win_updater

namespace hv::setup {
namespace {

constexpr unsigned char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};

[[noreturn]] void ThrowNoPayload() { throw std::runtime_error("The downloaded package holds no payload."); }
[[noreturn]] void ThrowCannotOpen() { throw std::runtime_error("Could not open the downloaded package."); }

// Goes from the highest byte down, so 10 02 followed by six zero bytes gives 0x210. Reading single
// bytes works at any alignment; the caller ensures that 8 bytes are there.
std::uint64_t ReadU64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

}  // namespace

std::span<const std::uint8_t> LocatePayload(std::span<const std::uint8_t> program) {
  if (program.size() < sizeof kElfMagic || std::memcmp(program.data(), kElfMagic, sizeof kElfMagic) != 0) {
    throw std::runtime_error("The downloaded package is not a setup program.");
  }
  // Without an accepted trailer the content is the whole file.
  std::uint64_t contentEnd = program.size();
  if (program.size() >= update::kManifestTrailerSize) {
    const std::string_view last48(reinterpret_cast<const char*>(program.data() + program.size() - update::kManifestTrailerSize),
                                  update::kManifestTrailerSize);
    if (const std::optional<update::ManifestTrailer> trailer = update::ReadManifestTrailer(last48, program.size())) {
      contentEnd = trailer->manifestOffset;
    }
  }
  // Tested before the subtraction, which would wrap for content shorter than a locator.
  if (contentEnd < kPayloadLocatorSize) ThrowNoPayload();
  const std::uint64_t locatorAt = contentEnd - kPayloadLocatorSize;
  const std::uint8_t* locator = program.data() + locatorAt;
  if (std::memcmp(locator, kPayloadLocatorMagic, 8) != 0) ThrowNoPayload();
  const std::uint64_t offset = ReadU64(locator + 8);
  if (offset > locatorAt) ThrowNoPayload();
  // With 5016 bytes of content the locator is at 5000, and an offset of 3000 gives a payload of
  // 2000 bytes. The test above keeps this from wrapping.
  const std::uint64_t size = locatorAt - offset;
  // The lower bound makes the 8-byte magic comparison below stay in range; the upper one lets
  // OpenSetupPackage narrow the size to 32 bits without loss.
  if (size < kMinPayloadSize || size > std::numeric_limits<std::uint32_t>::max()) ThrowNoPayload();
  const std::span<const std::uint8_t> payload = program.subspan(offset, size);
  if (std::memcmp(payload.data(), kPayloadMagic, 8) != 0) ThrowNoPayload();
  return payload;
}

PackagePayload OpenSetupPackage(win_updater::PackageView& view, const std::filesystem::path& file) {
  win_updater::ClosePackage(view);  // a view still open from before is closed, not leaked
  // Not blocking: a pipe in place of the file must not hang the open.
  view.file = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (view.file < 0) {
    LogWarn("setup: cannot open package {}: {}", PathUtf8(file), std::strerror(errno));
    ThrowCannotOpen();
  }
  struct stat status {};
  // Asks the open descriptor, not the path, so the file examined is the one that gets mapped.
  if (::fstat(view.file, &status) != 0 || !S_ISREG(status.st_mode)) {
    LogWarn("setup: package {} is no regular file", PathUtf8(file));
    ThrowCannotOpen();
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // mmap refuses a length of zero, which would otherwise be reported as a file that cannot be
  // opened.
  if (size == 0) throw std::runtime_error("The downloaded package is not a setup program.");
  if (size > std::numeric_limits<std::size_t>::max()) ThrowCannotOpen();
  void* mapping = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, view.file, 0);
  if (mapping == MAP_FAILED) {
    LogWarn("setup: cannot map package {}: {}", PathUtf8(file), std::strerror(errno));
    ThrowCannotOpen();
  }
  // Stored only after the MAP_FAILED test, since ClosePackage unmaps whatever is not null, and
  // before LocatePayload, so that the view still releases the mapping if that throws.
  view.mapping = mapping;
  view.mappedBytes = static_cast<std::size_t>(size);
  const std::span<const std::uint8_t> payload =
      LocatePayload({static_cast<const std::uint8_t*>(mapping), static_cast<std::size_t>(size)});
  return {payload.data(), static_cast<std::uint32_t>(payload.size())};
}

void VerifyPayloadIntegrity(const std::function<bool()>& setupFileIntact) {
  // Asked first, so a cancelled run never calls setupFileIntact.
  if (ShouldCancel()) throw std::runtime_error("Installation cancelled.");
  if (!setupFileIntact || !setupFileIntact()) {
    throw std::runtime_error("This setup file is damaged or was modified. Please download it again.");
  }
}

}  // namespace hv::setup
