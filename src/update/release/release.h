// One published release as the update check sees it, read from the answer
// of the release query, and the release assets that belong to each system.
//
// The answer comes in one of two forms:
//   - the release-hosting service's "latest release" object, recognised by a
//     non-empty string "tag_name": {"tag_name": "v1.2.0", "html_url":
//     "https://...", "draft": false, "prerelease": false, "body": "...",
//     "assets": [{"name": ..., "browser_download_url": ..., "size": 123}]};
//   - a plain version document: {"version": "1.2.0", "url": ..., "notes":
//     ..., "platforms": {"linux": {"url": ...}}}.
// A string member counts only when it is a non-empty string. Only the
// service form offers an update package; the plain form names a version and
// where to get it.
// Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hv::update {

// The system name of this build ("linux" here), the row of the asset table
// that applies.
std::string_view PlatformName();

struct Release {
  std::string version;   // the release's version text as published (a leading v stays)
  std::string url;       // this system's setup asset when the release has one, else the release page
  std::string notes;     // first line of the release text, at most 200 bytes
  std::string page;      // the release page (empty in the plain form)
  std::string packageUrl;  // this system's update package on an accepted host; empty for none
  std::uint64_t packageSize = 0;  // that asset's size as the answer states it; 0 for none
  bool packaged = false;          // set by the checker: a matching signed manifest was read
  std::uint64_t downloadBytes = 0;  // set by the checker: estimated bytes of an in-game update
};

// The release described by `body`, for the system `system`; none when the
// body is not one JSON object (white space may follow), when the service
// form names a draft or pre-release, a tag that is not a plain version or a
// release page that is not https, or when the plain form has no version.
// The reason is not reported.
std::optional<Release> ParseRelease(std::string_view body, std::string_view system);

// The setup program's asset name for a system ("windows", "linux",
// "macos-x64", "macos-arm64", compared exactly); empty for other systems.
std::string_view SetupAssetName(std::string_view system);
// The update package's asset name; empty where there is none (macOS and
// unknown systems). On Windows and Linux the setup program is the package.
std::string_view PackageAssetName(std::string_view system);

}  // namespace hv::update
