// The setup program's payload: where a setup program carries the files it
// installs, how the updater finds them in a downloaded setup program (and a
// running setup program in its own file), and the integrity gate in front of
// an install from the program's own payload.
//
// A setup program is the hv-updater program (an ELF file) with a block
// appended by tools/make_setup_program, and in a signed release the signed
// update manifest after that (see src/update/release/signed_package.h):
//
//   [0, P)                the program as built
//   [P, L)                the payload: "HVSETUP1", then its entries
//   [L, L + 16)           the locator, numbers little-endian:
//                           0  8  magic   "HVPAYLD1"
//                           8  8  offset  P
//   [L + 16, end)         only in a signed release: manifest, signature and
//                         trailer, L + 16 being the trailer's manifestOffset
//
// The content is [0, manifestOffset) when ReadManifestTrailer accepts the
// file's trailer, else the whole file; the locator is the content's last 16
// bytes. A payload is taken when it lies inside the content before the
// locator, is at least 12 bytes long, fits in 32 bits and begins "HVSETUP1".
// The payload's entries are read by the payload reader, not here.
//
// The file is mapped read-only; nothing of it is loaded or run. Another
// program that truncates the file while the view is open would make reading
// the payload fault: the updater opens only files it downloaded into its own
// temporary folder.
//
// Failures throw std::runtime_error with the sentence the player is shown:
//   "Could not open the downloaded package."
//   "The downloaded package is not a setup program."
//   "The downloaded package holds no payload."
//   "Installation cancelled."
//   "This setup file is damaged or was modified. Please download it again."
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace hv::setup::win_updater {

// An opened setup program. While it is open the payload bytes that
// OpenSetupPackage returned stay valid. Not copyable; closed when destroyed.
struct PackageView {
  int file = -1;                // read descriptor; -1 for none
  void* mapping = nullptr;      // the whole file mapped read-only; null for none
  std::size_t mappedBytes = 0;  // length of the mapping

  PackageView() = default;
  PackageView(const PackageView&) = delete;
  PackageView& operator=(const PackageView&) = delete;
  ~PackageView();
};

// Unmaps the file when it is mapped, closes the descriptor when there is one,
// and leaves the view empty: a second call does nothing.
void ClosePackage(PackageView& view);

}  // namespace hv::setup::win_updater

namespace hv::setup {

inline constexpr char kPayloadMagic[] = "HVSETUP1";
inline constexpr char kPayloadLocatorMagic[] = "HVPAYLD1";
inline constexpr std::size_t kPayloadLocatorSize = 16;
inline constexpr std::size_t kMinPayloadSize = 12;

struct PackagePayload {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;
};

// The payload inside the bytes of a whole setup program (layout above).
// Throws "The downloaded package is not a setup program." when they do not
// begin with the ELF magic, "The downloaded package holds no payload." when
// no payload is found. The result points into `program`.
std::span<const std::uint8_t> LocatePayload(std::span<const std::uint8_t> program);

// Opens the setup program at `file` into `view` (closing what the view held
// before) and returns its payload. A file that cannot be opened, is no regular file or
// cannot be mapped: "Could not open the downloaded package."; then the
// texts of LocatePayload. On a failure what was already opened stays in the
// view until it is closed.
PackagePayload OpenSetupPackage(win_updater::PackageView& view, const std::filesystem::path& file);

// The gate in front of an install from the program's own payload: throws
// "Installation cancelled." when the cancel hook says so (a cancelled run is
// never reported as damaged), else "This setup file is damaged or was
// modified. Please download it again." unless `setupFileIntact` is set and
// answers true.
void VerifyPayloadIntegrity(const std::function<bool()>& setupFileIntact);

}  // namespace hv::setup
