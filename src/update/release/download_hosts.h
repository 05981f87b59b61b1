// Which addresses the update code fetches from: the release-hosting
// service's hosts of this build over https, and in test mode the loopback
// host over any scheme. Pure functions of the address, the build's hosts and,
// for the test mode, the environment and the process's user; callable from
// any thread. Test mode is evaluated on every call.
#pragma once

#include <string_view>

#include "update/release/build_settings.h"

namespace hv::update {

// True when HV_UPDATE_TEST is exactly "1" and the process is not elevated
// (RunsElevated: its effective user id is not 0).
bool TestMode();

// In test mode, an address whose host is "127.0.0.1" or "localhost".
bool IsTestHost(std::string_view url);

// A test-host address (any scheme), or an https address whose lower-cased
// host equals one of the download hosts (compared in lower case; an empty
// host setting matches nothing).
bool IsAllowedDownloadUrl(std::string_view url, const ReleaseHosts& hosts);
bool IsAllowedDownloadUrl(std::string_view url);  // with BuildReleaseHosts()

// IsAllowedDownloadUrl, or an https address on the API host: the filter of
// the updater program's own release query and downloads.
bool IsAllowedUpdateUrl(std::string_view url, const ReleaseHosts& hosts);
bool IsAllowedUpdateUrl(std::string_view url);  // with BuildReleaseHosts()

}  // namespace hv::update
