/*
 * Makes packages whose files are separate zlib streams at known offsets, for tests that fetch
 * parts of a package. Small packages go through the payload writer and are kept in memory with
 * their entries and expected contents. MakeRangeStreams and LayOut split that work, so the same
 * streams can be placed at offsets the test picks. MakeLargeRangePackage instead compresses
 * straight into a file. InTestMode runs a check in a child process with the update test variable
 * set.
 */
#include "support/updater/range_package.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>

#include "support/common/unprivileged.h"
#include "support/updater/setup_payload.h"
#include "update/crypto/hex.h"

namespace hv::test {
namespace {

// Every payload position is shifted by this much to become an offset in the package.
constexpr std::size_t kPrefixBytes = 4096;

// Bytes without a short period; `seed` tells files apart.
std::string FileBytes(std::size_t size, std::uint32_t seed) {
  // The top four bits of each xorshift step choose one of the 16 letters a to p, so a byte carries
  // about half of its eight bits. The same size and seed give the same text.
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 11;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>('a' + (x >> 28));  // compresses, but not to nothing
  }
  return out;
}

std::string Prefix() { return std::string(kPrefixBytes, '\x7f'); }

// Contents are matched to places by index, so `files` must be the list the payload was written
// from, in the same order.
RangePackage FromPayload(const WrittenPayload& payload, const std::vector<PayloadFile>& files) {
  RangePackage package;
  package.bytes = Prefix() + payload.bytes;
  for (std::size_t i = 0; i < payload.places.size(); ++i) {
    const PayloadPlace& place = payload.places[i];
    package.entries.push_back({place.name, place.size, place.sha256, kPrefixBytes + place.data, place.packed});
    package.contents[place.name] = files[i].data;
  }
  return package;
}

std::vector<PayloadFile> PackageFiles(std::size_t fileBytes) {
  std::vector<PayloadFile> files = {
      {.name = "hv"}, {.name = "shaders/a.spv"}, {.name = "shaders/b.spv"},
      {.name = "lib/c.so"}, {.name = "docs/read me.txt"}, {.name = "voice/x.dict"},
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Each file has its own seed and length: with `fileBytes` 1000 the six are 1000, 1097, 1194,
    // 1291, 1388 and 1485 bytes long.
    files[i].data = FileBytes(fileBytes + i * 97, static_cast<std::uint32_t>(i + 1));
    if (files[i].name == "shaders/a.spv") files[i].level = 0;
  }
  return files;
}

std::optional<WrittenPayload> Write(const std::filesystem::path& folder, const std::vector<PayloadFile>& files) {
  std::filesystem::create_directories(folder);
  return WriteSetupPayload(folder, files);
}

}  // namespace

// Cuts each file's stream out of a written payload. Lengths grow by 1000 from 3000, so three files
// have 3000, 4000 and 5000 bytes. If the writer fails the result is empty, which a caller should
// check before laying it out.
RangeStreams MakeRangeStreams(const std::filesystem::path& folder, std::size_t count) {
  std::vector<PayloadFile> files;
  for (std::size_t i = 0; i < count; ++i) {
    files.push_back({.name = "f" + std::to_string(i) + ".bin",
                     .data = FileBytes(3000 + 1000 * i, static_cast<std::uint32_t>(100 + i))});
  }
  RangeStreams out;
  const std::optional<WrittenPayload> payload = Write(folder, files);
  if (!payload) return out;
  for (std::size_t i = 0; i < payload->places.size(); ++i) {
    const PayloadPlace& place = payload->places[i];
    out.streams.push_back(payload->bytes.substr(place.data, place.packed));
    // The offset stays 0 until LayOut assigns one.
    out.entries.push_back({place.name, place.size, place.sha256, 0, place.packed});
    out.contents[place.name] = files[i].data;
  }
  return out;
}

// Offset i belongs to stream i, so there must be no more offsets than streams; with fewer, the
// remaining streams are left out. Offsets may come in any order and leave gaps, but where ranges
// overlap the later stream overwrites the earlier one.
RangePackage LayOut(const RangeStreams& streams, const std::vector<std::uint64_t>& offsets) {
  RangePackage package;
  std::uint64_t end = 0;
  // Finds the end of the stream that reaches furthest, which need not be the last. Streams of 50
  // and 30 bytes at offsets 200 and 0 end at 250, and with the 64 bytes of filler behind them the
  // package has 314.
  for (std::size_t i = 0; i < offsets.size(); ++i) end = std::max(end, offsets[i] + streams.streams[i].size());
  package.bytes.assign(end + 64, '\x55');
  // Each stream replaces filler of its own length, so the package keeps its size and the other
  // offsets stay true.
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    package.bytes.replace(offsets[i], streams.streams[i].size(), streams.streams[i]);
    // A copy, so that the same streams can be laid out again elsewhere.
    update::FileEntry entry = streams.entries[i];
    entry.offset = offsets[i];
    package.entries.push_back(entry);
    package.contents[entry.path] = streams.contents.at(entry.path);
  }
  return package;
}

RangePackage MakeRangePackage(const std::filesystem::path& folder, std::size_t fileBytes) {
  const std::vector<PayloadFile> files = PackageFiles(fileBytes);
  const std::optional<WrittenPayload> payload = Write(folder, files);
  return payload ? FromPayload(*payload, files) : RangePackage{};
}

// Rebuilds the package with the same names, order and file sizes but other bytes in the file
// `path`. Offsets and packed sizes come from the new payload and should be read from the twin's
// own entries.
RangePackage MakeTwin(const RangePackage& package, const std::filesystem::path& folder, const std::string& path) {
  std::vector<PayloadFile> files;
  for (const update::FileEntry& entry : package.entries) {
    PayloadFile file{.name = entry.path, .data = package.contents.at(entry.path)};
    if (entry.path == path) {
      // Flipping this bit turns the letters a to p into A to P, so every byte of the file differs
      // while its length stays.
      for (char& c : file.data) c = static_cast<char>(c ^ 0x20);
    }
    // Repeats the choice made in PackageFiles, so that unchanged files are packed with the same
    // settings.
    if (entry.path == "shaders/a.spv") file.level = 0;
    files.push_back(file);
  }
  const std::optional<WrittenPayload> payload = Write(folder, files);
  return payload ? FromPayload(*payload, files) : RangePackage{};
}

// Works in pieces of 1 MiB, so memory use does not grow with `fileBytes`. The returned package has
// entries but leaves `bytes` and `contents` empty, because the data is in `file`.
RangePackage MakeLargeRangePackage(const std::filesystem::path& file, std::size_t count, std::uint64_t fileBytes) {
  RangePackage package;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << Prefix();
  std::uint64_t at = kPrefixBytes;
  constexpr std::size_t kPiece = 1 << 20;
  std::string piece(kPiece, '\0');
  std::string packed(kPiece + 4096, '\0');
  for (std::size_t f = 0; f < count; ++f) {
    z_stream z{};
    // Level 0 stores the data without compressing it, so each stream is slightly longer than its
    // file and large packages are really large on disk.
    deflateInit(&z, 0);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);
    std::uint64_t streamBytes = 0;
    // The loop is left at the bottom, so even a file of zero bytes gets one round with Z_FINISH
    // and ends as a complete zlib stream.
    for (std::uint64_t done = 0;;) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(fileBytes - done, kPiece));
      // The pattern runs on across pieces because `done` still holds the bytes before this one.
      // Adding `f` shifts it per file: file 0 starts with 0 and file 1 with 1.
      for (std::size_t i = 0; i < take; ++i) piece[i] = static_cast<char>((done + i + f) % 253);
      EVP_DigestUpdate(sha.get(), piece.data(), take);
      done += take;
      // `done` already includes this piece, so the last piece itself carries Z_FINISH. A file of
      // 2.5 MiB takes three rounds, the third with 0.5 MiB.
      const int flush = done == fileBytes ? Z_FINISH : Z_NO_FLUSH;
      z.next_in = reinterpret_cast<Bytef*>(piece.data());
      z.avail_in = static_cast<uInt>(take);
      // A completely filled output buffer may mean that more is waiting, so deflate is called
      // again until it leaves room.
      do {
        z.next_out = reinterpret_cast<Bytef*>(packed.data());
        z.avail_out = static_cast<uInt>(packed.size());
        deflate(&z, flush);
        const std::size_t made = packed.size() - z.avail_out;
        out.write(packed.data(), static_cast<std::streamsize>(made));
        streamBytes += made;
      } while (z.avail_out == 0);
      if (flush == Z_FINISH) break;
    }
    deflateEnd(&z);
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(sha.get(), digest, &length);
    package.entries.push_back(
        {"large/f" + std::to_string(f) + ".bin", fileBytes, crypto::HexEncode(digest, 32), at, streamBytes});
    // The sum of the stream lengths is the next file's offset, as the streams follow each other
    // without gaps.
    at += streamBytes;
  }
  return package;
}

// The variable is set inside the child, so the parent's environment and later tests do not see it.
void InTestMode(const std::function<void()>& check, const std::vector<std::filesystem::path>& handOver) {
  RunUnprivileged(
      [&] {
        ::setenv("HV_UPDATE_TEST", "1", 1);
        // An exception must not unwind the forked child through the test's
        // scratch folders and servers, which belong to the parent.
        try {
          check();
        } catch (const std::exception& e) {
          ADD_FAILURE() << "exception: " << e.what();
        }
      },
      handOver);
}

}  // namespace hv::test
