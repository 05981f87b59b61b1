// The release-hosting service as this build knows it: the hosts that update
// downloads may come from, the host of the release query, the built-in query
// address and the release key. All are settings of the build (CMake cache
// values HV_UPDATE_WEB_HOST, HV_UPDATE_ASSET_HOST, HV_UPDATE_STORAGE_HOST,
// HV_UPDATE_API_HOST, HV_UPDATE_RELEASE_QUERY_URL, HV_UPDATE_RELEASE_KEY),
// empty unless the build sets them. An empty host matches no address.
#pragma once

#include <array>
#include <string_view>

namespace hv::update {

struct ReleaseHosts {
  // The service's main web host, the host that serves release assets and the
  // host of its object storage (where asset downloads redirect to).
  std::array<std::string_view, 3> download;
  // The host of the release query.
  std::string_view api;
};

// The hosts this build was configured with.
const ReleaseHosts& BuildReleaseHosts();

// The built-in address of the project's "latest release" query.
std::string_view BuiltInReleaseQueryUrl();

// The built-in release public key as 64 hexadecimal digits.
std::string_view BuiltInReleaseKeyText();

}  // namespace hv::update
