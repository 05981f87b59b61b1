// The release query's answer as a server sends it. The first byte picks the
// system the answer is read for; the rest is the body. Besides not crashing,
// every release read keeps the limits of its fields, offers a package only
// from an accepted address, and its version compares equal to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/release/download_hosts.h"
#include "update/release/release.h"
#include "update/release/version.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

namespace {

constexpr std::string_view kSystems[] = {"linux", "windows", "macos-x64", "macos-arm64", "other"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view system = kSystems[data[0] % std::size(kSystems)];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto release = hv::update::ParseRelease(body, system);
  if (release) {
    Check(!release->version.empty());
    Check(release->notes.size() <= 200);
    Check(!release->packaged && release->downloadBytes == 0);
    if (release->page.empty()) {
      // The plain form: never an in-game update.
      Check(release->url.size() <= 512);
      Check(release->packageUrl.empty() && release->packageSize == 0);
    } else {
      Check(hv::update::IsPlainVersion(release->version));
      Check(release->page.compare(0, 8, "https://") == 0);
      Check(release->url.compare(0, 8, "https://") == 0);
      Check(release->url == release->page || release->url.size() <= 2048);
    }
    if (!release->packageUrl.empty()) {
      Check(release->packageUrl.size() <= 2048);
      Check(hv::update::IsAllowedDownloadUrl(release->packageUrl));
      Check(!hv::update::PackageAssetName(system).empty());
    } else {
      Check(release->packageSize == 0);
    }
    Check(hv::update::CompareVersions(release->version, release->version) == 0);
  }

  // Any text is a version; comparison is antisymmetric.
  const std::size_t half = body.size() / 2;
  const std::string_view a = body.substr(0, half);
  const std::string_view b = body.substr(half);
  Check(hv::update::CompareVersions(a, b) == -hv::update::CompareVersions(b, a));
  hv::update::IsPlainVersion(body);
  return 0;
}
