// make_setup_program: the release step that turns the built hv-updater into
// the setup program of a release.
//
//   make_setup_program <hv-updater> <payload> <setup program>
//
// Writes a copy of <hv-updater> with the payload and a 16-byte locator
// appended: "HVPAYLD1", then the payload's offset in the file as a 64-bit
// little-endian number (updater/setup/setup_package.h reads it), and stamps
// the copy's integrity slot (updater/setup/setup_integrity.h): the program's
// one "~HV-INTEGRITY-v1" marker is followed by 32 zero bytes, which receive
// the SHA-256 of the whole written file taken with them still zero. The copy
// keeps the program's permission bits. The signed update manifest is the
// release's next step (docs/updates.md); it lies outside the digest.
//
// Refused, with a line on standard error and exit code 1: a program that is
// no ELF file or already carries a locator or a signed manifest, one without
// exactly one integrity slot or whose slot is already stamped, a payload
// that does not begin "HVSETUP1", is shorter than 12 bytes or longer than
// 2^32 - 1 bytes, an output that is the program itself, and any failed read
// or write (a partly written output is removed). Exit code 2: wrong usage.
#include <openssl/sha.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMarkerSize = 16;
constexpr std::size_t kDigestSize = 32;

std::optional<std::string> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool EndsWithMagic(const std::string& bytes, std::size_t blockSize, const char* magic) {
  return bytes.size() >= blockSize && bytes.compare(bytes.size() - blockSize, 8, magic) == 0;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "make_setup_program: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_setup_program <hv-updater> <payload> <setup program>\n");
    return 2;
  }
  const fs::path programPath = argv[1];
  const fs::path payloadPath = argv[2];
  const fs::path outPath = argv[3];

  const std::optional<std::string> program = ReadWhole(programPath);
  if (!program) return Fail("cannot read " + programPath.string());
  if (program->size() < 4 || program->compare(0, 4, "\x7f" "ELF") != 0) {
    return Fail(programPath.string() + " is no ELF program");
  }
  if (EndsWithMagic(*program, 16, "HVPAYLD1")) return Fail(programPath.string() + " already carries a payload");
  if (EndsWithMagic(*program, 48, "HVSIGND1")) return Fail(programPath.string() + " already carries a signed manifest");

  const std::optional<std::string> payload = ReadWhole(payloadPath);
  if (!payload) return Fail("cannot read " + payloadPath.string());
  if (payload->size() < 12 || payload->compare(0, 8, "HVSETUP1") != 0) {
    return Fail(payloadPath.string() + " is no setup payload (it must begin HVSETUP1 and hold at least 12 bytes)");
  }
  if (payload->size() > std::numeric_limits<std::uint32_t>::max()) {
    return Fail(payloadPath.string() + " is larger than 4 GiB");
  }

  std::error_code ec;
  if (fs::equivalent(programPath, outPath, ec)) return Fail("the output must not be the program itself");

  // The marker is spelt in two pieces so that this tool's own file holds no
  // copy of it.
  const std::string marker = std::string("~HV-INTEGRITY") + "-v1";
  const std::size_t slot = program->find(marker);
  if (slot == std::string::npos || program->find(marker, slot + 1) != std::string::npos ||
      slot + kMarkerSize + kDigestSize > program->size()) {
    return Fail(programPath.string() + " has no single integrity slot (is it hv-updater?)");
  }
  if (program->compare(slot + kMarkerSize, kDigestSize, std::string(kDigestSize, '\0')) != 0) {
    return Fail(programPath.string() + " is already stamped");
  }

  std::string locator = "HVPAYLD1";
  std::uint64_t offset = program->size();
  for (int i = 0; i < 8; ++i) {
    locator.push_back(static_cast<char>(offset & 0xff));
    offset >>= 8;
  }

  std::string setup = *program + *payload + locator;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (SHA256(reinterpret_cast<const unsigned char*>(setup.data()), setup.size(), digest) == nullptr) {
    return Fail("cannot compute the integrity digest");
  }
  std::memcpy(setup.data() + slot + kMarkerSize, digest, kDigestSize);

  {
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(setup.data(), static_cast<std::streamsize>(setup.size()));
    out.close();
    if (out.fail()) {
      fs::remove(outPath, ec);
      return Fail("cannot write " + outPath.string());
    }
  }
  const fs::perms perms = fs::status(programPath, ec).permissions();
  if (!ec) fs::permissions(outPath, perms, fs::perm_options::replace, ec);
  if (ec) {
    fs::remove(outPath, ec);
    return Fail("cannot set the permissions of " + outPath.string());
  }
  return 0;
}
