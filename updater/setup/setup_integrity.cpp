/*
 * Decides whether a setup program file still matches the SHA-256 digest stored inside it. The
 * overloads narrow down to one check: the running program's path leads to a file, the file to its
 * whole bytes, and those bytes are cut to the signed content, searched for the slot and hashed.
 * The slot global supplies only the marker to search for; the expected digest is taken from the
 * file's bytes, not from memory.
 */
#include "updater/setup/setup_integrity.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/openssl/openssl_start.h"
#include "platform/files.h"
#include "update/release/signed_package.h"

// The digest slot. A plain, writable global with external linkage, so that
// it stays in the initialised data of every program that links this file and
// no compiler folds its bytes into the code that reads them. hv-updater asks
// the linker for it by name.
extern "C" {
// Only the 16 marker bytes are listed; the language sets the remaining 32 to zero.
__attribute__((used)) unsigned char hv_setup_integrity_slot[hv::setup::kIntegrityMarkerSize +
                                                          hv::setup::kIntegrityDigestSize] = {
    '~', 'H', 'V', '-', 'I', 'N', 'T', 'E', 'G', 'R', 'I', 'T', 'Y', '-', 'v', '1'};
}

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

struct MdFree {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// An empty file gives an empty string, not nullopt; it fails later because it holds no marker.
std::optional<std::string> ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

bool Sha256Block(const std::uint8_t* bytes, std::size_t length, std::uint8_t* digest) {
  StartOpenSsl();
  const std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  if (!md) return false;
  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned int size = 0;
  // The chain stops at the first failing call, so a null context is never used. The final size
  // test confirms that 32 bytes were written.
  return ctx && EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) == 1 &&
         EVP_DigestUpdate(ctx.get(), bytes, length) == 1 && EVP_DigestFinal_ex(ctx.get(), digest, &size) == 1 &&
         size == kIntegrityDigestSize;
}

bool VerifySetupIntegrity() {
  const fs::path self = ExecutablePath();
  if (self.empty()) return false;
  return VerifySetupIntegrity(self);
}

bool VerifySetupIntegrity(const fs::path& file) {
  std::optional<std::string> bytes = ReadWhole(file);
  return bytes && VerifySetupBytes(std::move(*bytes));
}

// Taken by value because the check changes its copy: the manifest is cut off and the digest bytes
// are cleared.
bool VerifySetupBytes(std::string content) {
  if (content.size() >= update::kManifestTrailerSize) {
    const std::string_view last(content.data() + content.size() - update::kManifestTrailerSize,
                                update::kManifestTrailerSize);
    if (const auto trailer = update::ReadManifestTrailer(last, content.size())) {
      content.resize(trailer->manifestOffset);
    }
  }

  constexpr std::size_t kSlot = kIntegrityMarkerSize + kIntegrityDigestSize;
  const std::string_view marker(reinterpret_cast<const char*>(hv_setup_integrity_slot), kIntegrityMarkerSize);
  // Made after the resize, so a marker inside the cut-off manifest is not counted.
  const std::string_view text(content);
  std::size_t found = std::string_view::npos;
  for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
    // In 1000 bytes of content a slot at 952 just fits, while one at 953 does not. Later matches
    // would fit even less, so the search ends, and a marker without room for its digest does not
    // count as a second one.
    if (at + kSlot > text.size()) break;
    if (found != std::string_view::npos) return false;  // the marker twice
    found = at;
  }
  if (found == std::string_view::npos) return false;

  std::uint8_t expected[kIntegrityDigestSize];
  std::memcpy(expected, content.data() + found + kIntegrityMarkerSize, kIntegrityDigestSize);
  if (std::all_of(std::begin(expected), std::end(expected), [](std::uint8_t b) { return b == 0; })) return false;
  // The digest was computed with these bytes zero, so they are cleared before hashing, and only
  // after the expected value was copied out.
  std::memset(content.data() + found + kIntegrityMarkerSize, 0, kIntegrityDigestSize);
  std::uint8_t computed[kIntegrityDigestSize];
  if (!Sha256Block(reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), computed)) return false;
  return std::memcmp(computed, expected, kIntegrityDigestSize) == 0;
}

}  // namespace hv::setup
