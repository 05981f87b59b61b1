/*
 * Builds a signed release whose manifest can be made to disagree with its contents on purpose.
 * Build packs the files into a payload, wraps it with a prefix and a locator, writes a manifest
 * with rows for that payload, and has the package signed. The signer has its own subfolder, so all
 * releases of one builder carry the same key. ProgramFiles supplies contents to pack, and
 * ReleaseAnswer the query answer that offers the result.
 */
#include "support/updater/game_release.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "support/common/scratch.h"
#include "support/update/signed_package.h"
#include "support/updater/game_source_files.h"
#include "support/updater/setup_payload.h"

namespace hv::test {

namespace {

constexpr std::size_t kProgramPrefixBytes = 4096;

// Lowest byte first: 4096 becomes the bytes 00 10 followed by six zero bytes.
std::string LittleEndian64(std::uint64_t value) {
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return out;
}

// What stands for the built program: the ELF magic and filler.
std::string ProgramPrefix() {
  // The literal is split because the hexadecimal escape would otherwise take the E as another
  // digit.
  std::string prefix = "\x7f" "ELF";
  while (prefix.size() < kProgramPrefixBytes) prefix.push_back(static_cast<char>((prefix.size() * 13 + 5) % 256));
  return prefix;
}

}  // namespace

// `signerFolder_` is built from `folder_`, so `folder_` must stay declared before it.
GameReleaseBuilder::GameReleaseBuilder(std::filesystem::path folder)
    : folder_(std::move(folder)), signerFolder_(folder_ / "signer") {
  std::filesystem::create_directories(signerFolder_);
}

std::string GameReleaseBuilder::PublicKeyHex() { return SignedPackageWriter(signerFolder_).PublicKeyHex(); }

std::optional<GameRelease> GameReleaseBuilder::Build(const std::string& name, const std::string& version,
                                                     const std::map<std::string, std::string>& files,
                                                     const ReleaseManifestPlan& plan) {
  // The running number gives each build of this object a work folder of its own, even when a
  // package name is used twice.
  const std::filesystem::path work = folder_ / ("build-" + std::to_string(++builds_));
  std::filesystem::create_directories(work);
  std::vector<PayloadFile> list;
  // The map hands out its paths in sorted order, so the payload is filled in that order too.
  for (const auto& [path, data] : files) list.push_back({path, data});
  const std::optional<WrittenPayload> payload = WriteSetupPayload(work, list);
  if (!payload) return std::nullopt;

  GameRelease release;
  release.payload = payload->bytes;
  release.files = files;
  // The last 16 bytes are an 8-byte mark and the position where the payload starts. With a payload
  // of 1000 bytes the content is 4096 + 1000 + 16 = 5112 bytes long.
  const std::string content = ProgramPrefix() + payload->bytes + "HVPAYLD1" + LittleEndian64(kProgramPrefixBytes);
  release.contentSize = content.size();
  const std::filesystem::path contentFile = work / "content.bin";
  WriteFileText(contentFile, content);

  std::string rows;
  for (const PayloadPlace& place : payload->places) {
    // Offsets count from the start of the package file, not of the payload: a stream at payload
    // byte 100 is listed at 4196.
    update::FileEntry row{place.name, place.size, place.sha256, kProgramPrefixBytes + place.data, place.packed};
    const bool unplaced = std::count(plan.unplaced.begin(), plan.unplaced.end(), place.name) != 0;
    // Such a row keeps zeros in `release.rows`, while its JSON leaves both keys out.
    if (unplaced) row.offset = row.packed = 0;
    const auto wrong = plan.wrongDigest.find(place.name);
    // The changed digest goes into `release.rows` as well as the JSON, so the rows match the
    // manifest as signed; `release.files` keeps the real bytes.
    if (wrong != plan.wrongDigest.end()) row.sha256 = wrong->second;
    release.rows.push_back(row);
    if (!rows.empty()) rows += ",";
    rows += "{\"path\":" + JsonText(row.path) + ",\"size\":" + std::to_string(row.size) + ",\"sha256\":\"" +
            row.sha256 + "\"";
    if (!unplaced) rows += ",\"offset\":" + std::to_string(row.offset) + ",\"packed\":" + std::to_string(row.packed);
    rows += "}";
  }
  if (plan.noFiles) release.rows.clear();
  // The size and digest marks stay in the text for the script to fill in, as it measures the
  // content itself.
  const std::string manifest = "{\"format\":1,\"version\":" + JsonText(plan.version.empty() ? version : plan.version) +
                               ",\"packages\":{\"linux\":{\"name\":\"" + kLinuxPackageName +
                               "\",\"size\":@SIZE@,\"sha256\":\"@SHA256@\"}},\"files\":{" +
                               (plan.noFiles ? std::string() : "\"linux\":[" + rows + "]") + "}}";

  SignedPackageWriter writer(signerFolder_);
  PackageLayout layout;
  layout.name = name;
  layout.contentFile = contentFile;
  layout.manifest = manifest;
  if (!writer.WritePackages({layout})) return std::nullopt;
  release.package = folder_ / name;
  // The signer writes into its own folder, so the package is moved out; both places lie under
  // `folder_`, which lets a plain rename do it.
  std::filesystem::rename(signerFolder_ / name, release.package);
  return release;
}

// The same count and seed give the same files again, since the bytes come from a xorshift
// generator started from the seed. The multiplication wraps as unsigned arithmetic.
std::map<std::string, std::string> ProgramFiles(std::size_t count, std::uint32_t seed) {
  std::map<std::string, std::string> files;
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "bin/f%03zu.dat", i);
    // File 0 is "hv", so numbering under bin starts at f001.
    const std::string path = i == 0 ? std::string("hv") : std::string(name);
    std::string data = path + " of release " + std::to_string(seed) + "\n";
    // The remainder is 0 to 1199, so lengths run from 300 to 1499, the text line at the front
    // included.
    const std::size_t length = 300 + next() % 1200;
    while (data.size() < length) data.push_back(static_cast<char>(next() & 0xff));
    files[path] = std::move(data);
  }
  return files;
}

std::string ReleaseAnswer(const std::string& tag, const std::string& packageUrl, std::uint64_t packageSize) {
  std::string answer = "{\"tag_name\":" + JsonText(tag) +
                       ",\"html_url\":\"https://releases.invalid/halvane/" + tag +
                       "\",\"draft\":false,\"prerelease\":false,\"body\":\"fixes\",\"assets\":[";
  if (!packageUrl.empty()) {
    answer += "{\"name\":\"" + std::string(kLinuxPackageName) + "\",\"browser_download_url\":" + JsonText(packageUrl) +
              ",\"size\":" + std::to_string(packageSize) + "}";
  }
  return answer + "]}";
}

}  // namespace hv::test
