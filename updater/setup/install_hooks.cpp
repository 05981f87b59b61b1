/*
 * Gives access to the payload carried in a program file: its total size, its entries, and the
 * unpacking of all or some of them. Each operation has a form that fills in the running program's
 * path and calls the form that takes one. That second form holds an OwnPayload on the stack, so
 * the payload stays open until the payload reader has returned.
 */
#include "updater/setup/install_hooks.h"

#include <set>
#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "updater/setup/setup_package.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kPayloadMissing[] = "Installer payload missing.";

// The program's payload, open while this lives.
struct OwnPayload {
  win_updater::PackageView view;
  PackagePayload payload;

  explicit OwnPayload(const fs::path& program) {
    if (program.empty()) throw std::runtime_error(kPayloadMissing);
    try {
      payload = OpenSetupPackage(view, program);
    } catch (const std::runtime_error&) {
      // Only a failed opening gets this message; reading and unpacking run after construction.
      // std::system_error derives from std::runtime_error and is caught too, while std::bad_alloc
      // passes unchanged.
      throw std::runtime_error(kPayloadMissing);
    }
  }
};

std::string Hash(const fs::path& file) { return HashWholeFile(file); }

}  // namespace

std::uint64_t EmbeddedPayloadTotal() { return EmbeddedPayloadTotal(ExecutablePath()); }

std::uint64_t EmbeddedPayloadTotal(const fs::path& program) {
  const OwnPayload own(program);
  return PayloadTotalSize(own.payload.bytes, own.payload.size);
}

std::vector<PayloadEntry> EmbeddedPayloadEntries() { return EmbeddedPayloadEntries(ExecutablePath()); }

std::vector<PayloadEntry> EmbeddedPayloadEntries(const fs::path& program) {
  const OwnPayload own(program);
  return ReadPayloadIndex(own.payload.bytes, own.payload.size);
}

std::vector<InstalledFile> ExtractEmbeddedPayload(const fs::path& destination) {
  return ExtractEmbeddedPayload(ExecutablePath(), destination);
}

std::vector<InstalledFile> ExtractEmbeddedPayload(const fs::path& program, const fs::path& destination) {
  const OwnPayload own(program);
  return ExtractPayload(own.payload.bytes, own.payload.size, destination, Hash);
}

std::vector<InstalledFile> FetchEmbeddedEntries(const fs::path& destination, const std::vector<PayloadEntry>& chosen) {
  return FetchEmbeddedEntries(ExecutablePath(), destination, chosen);
}

std::vector<InstalledFile> FetchEmbeddedEntries(const fs::path& program, const fs::path& destination,
                                                const std::vector<PayloadEntry>& chosen) {
  const OwnPayload own(program);
  // The program is opened first, so one without a payload throws even for an empty choice.
  if (chosen.empty()) return {};
  std::set<std::string> names;
  for (const PayloadEntry& entry : chosen) names.insert(entry.path);
  // The filter refers to the local set, so it is valid only during this call.
  return ExtractPayload(own.payload.bytes, own.payload.size, destination, Hash,
                        [&names](const std::string& name) { return names.count(name) != 0; });
}

}  // namespace hv::setup
