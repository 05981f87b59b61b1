/*
 * Decides whether an address may be fetched by comparing its scheme and host with the build's
 * settings. The update filter widens the download filter by the API host, and both accept test
 * hosts first. An address whose host UrlHost cannot tell arrives as an empty text and is refused.
 */
#include "update/release/download_hosts.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "update/net/url.h"

namespace hv::update {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The address's host equals a non-empty configured host.
bool HostIs(const std::string& host, std::string_view configured) {
  // Without the empty checks, an address with no plain host would equal an unset host setting.
  // `host` comes lower-cased from UrlHost, so only the setting is folded.
  return !configured.empty() && !host.empty() && host == Lower(configured);
}

}  // namespace

bool TestMode() {
  const char* value = std::getenv("HV_UPDATE_TEST");
  if (value == nullptr || std::strcmp(value, "1") != 0) return false;
  // An elevated process never takes the test switches.
  return !RunsElevated();
}

bool IsTestHost(std::string_view url) {
  if (!TestMode()) return false;
  const std::string host = net::UrlHost(url);
  return host == "127.0.0.1" || host == "localhost";
}

bool IsAllowedDownloadUrl(std::string_view url, const ReleaseHosts& hosts) {
  // Comes before the scheme check, so that a loopback server can be used over plain http in test
  // mode.
  if (IsTestHost(url)) return true;
  if (net::UrlScheme(url) != "https") return false;
  const std::string host = net::UrlHost(url);
  for (const std::string_view configured : hosts.download) {
    if (HostIs(host, configured)) return true;
  }
  return false;
}

bool IsAllowedDownloadUrl(std::string_view url) { return IsAllowedDownloadUrl(url, BuildReleaseHosts()); }

bool IsAllowedUpdateUrl(std::string_view url, const ReleaseHosts& hosts) {
  if (IsAllowedDownloadUrl(url, hosts)) return true;
  return net::UrlScheme(url) == "https" && HostIs(net::UrlHost(url), hosts.api);
}

bool IsAllowedUpdateUrl(std::string_view url) { return IsAllowedUpdateUrl(url, BuildReleaseHosts()); }

}  // namespace hv::update
