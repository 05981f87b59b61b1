/*
 * Reads the answer to a release query, which comes in one of two JSON forms. ParseRelease chooses
 * by "tag_name": with it, ReadServiceForm picks the system's setup and package out of the asset
 * list; without it, ReadPlainForm takes the address as given. Both the asset search and the public
 * name lookups use one table of names per system.
 */
#include "update/release/release.h"

#include <algorithm>
#include <limits>

#include "core/json_reader.h"
#include "core/process.h"
#include "update/release/download_hosts.h"
#include "update/release/version.h"

namespace hv::update {
namespace {

constexpr std::size_t kNotesLimit = 200;
constexpr std::size_t kAssetUrlLimit = 2048;
constexpr std::size_t kPlainUrlLimit = 512;

// An empty `package` means that the system has no package asset; PackageAssetName then gives the
// same empty text as for an unknown system.
struct AssetNames {
  std::string_view system;
  std::string_view setup;
  std::string_view package;
};

// Windows and Linux use one file as both setup and package, so a single asset can fill both `url`
// and `packageUrl`.
constexpr AssetNames kAssetNames[] = {
    {"windows", "HalvanePC.Zeda.Setup.exe", "HalvanePC.Zeda.Setup.exe"},
    {"linux", "HalvanePC.Zeda.Setup-linux", "HalvanePC.Zeda.Setup-linux"},
    {"macos-x64", "HalvanePC.Zeda-macOS-x64.zip", ""},
    {"macos-arm64", "HalvanePC.Zeda-macOS-arm64.zip", ""},
};

const AssetNames* FindAssetNames(std::string_view system) {
  for (const AssetNames& names : kAssetNames) {
    if (names.system == system) return &names;
  }
  return nullptr;
}

// A member's text when it is a non-empty string; an empty string counts as absent.
const std::string* StringMember(const JsonNode& node, std::string_view key) {
  const JsonNode* member = node.Find(key);
  if (member == nullptr || !member->is_string || member->text.empty()) return nullptr;
  return &member->text;
}

bool IsHttpsAddress(std::string_view url) { return url.size() >= 8 && url.substr(0, 8) == "https://"; }

// Absent or the literal false.
bool IsAbsentOrFalse(const JsonNode& object, std::string_view key) {
  const JsonNode* member = object.Find(key);
  // The string "false" in quotes does not pass, only the bare literal.
  return member == nullptr || (!member->is_string && member->text == "false");
}

// The decimal digits at the start of a size as stated (after an optional
// "+"); 0 when there are none, when the number is negative or when it does
// not fit 64 bits.
std::uint64_t StatedSize(const std::string& text) {
  std::size_t at = 0;
  if (at < text.size() && text[at] == '+') ++at;
  std::uint64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const auto digit = static_cast<std::uint64_t>(text[at] - '0');
    // Overflow gives 0, the same as a size that was not stated, and not a capped value as in
    // ParseContentLength.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// The text before its first line feed when that lies within the first 200
// bytes, else its first 200 bytes.
std::string FirstLine(const std::string& text) {
  const std::size_t lineFeed = text.find('\n');
  if (lineFeed != std::string::npos && lineFeed < kNotesLimit) return text.substr(0, lineFeed);
  return text.substr(0, kNotesLimit);
}

std::optional<Release> ReadServiceForm(const JsonNode& object, const std::string& tag, std::string_view system) {
  // Drafts and prereleases give no release at all.
  if (!IsAbsentOrFalse(object, "draft") || !IsAbsentOrFalse(object, "prerelease")) return std::nullopt;
  const std::string* page = StringMember(object, "html_url");
  if (page == nullptr || !IsPlainVersion(tag) || !IsHttpsAddress(*page)) return std::nullopt;

  Release release;
  release.version = tag;
  // The page stands in as the download address until a setup asset is found. The loop below relies
  // on this: `url` still being equal to the page means that no setup has been taken yet.
  release.url = *page;
  release.page = *page;
  if (const std::string* body = StringMember(object, "body")) release.notes = FirstLine(*body);

  const AssetNames* names = FindAssetNames(system);
  // An unknown system gets empty names, which match no asset; the release is still returned, with
  // its page as the address.
  const std::string_view setupName = names ? names->setup : std::string_view();
  const std::string_view packageName = names ? names->package : std::string_view();
  if (const JsonNode* assets = object.Find("assets")) {
    for (const JsonNode& asset : assets->items) {
      const std::string* name = StringMember(asset, "name");
      const std::string* download = StringMember(asset, "browser_download_url");
      // An unusable asset is skipped without failing the release.
      if (name == nullptr || download == nullptr || download->size() > kAssetUrlLimit) continue;
      // The first setup asset wins.
      if (!setupName.empty() && *name == setupName && IsHttpsAddress(*download) && release.url == *page) {
        release.url = *download;
      }
      // A later package asset replaces an earlier one, its size included: a
      // size the later asset does not state is 0, never the earlier asset's.
      if (!packageName.empty() && *name == packageName && IsAllowedDownloadUrl(*download)) {
        // Reached only through the download host filter, while a setup address needs just https.
        release.packageUrl = *download;
        release.packageSize = 0;
        const JsonNode* size = asset.Find("size");
        // A size given as a string is ignored and stays 0.
        if (size != nullptr && !size->is_string) release.packageSize = StatedSize(size->text);
      }
    }
  }
  return release;
}

// Needs only a non-empty version, which is taken as written without the IsPlainVersion check of
// the other form.
std::optional<Release> ReadPlainForm(const JsonNode& object, std::string_view system) {
  const std::string* version = StringMember(object, "version");
  if (version == nullptr) return std::nullopt;
  Release release;
  release.version = *version;
  if (const std::string* url = StringMember(object, "url")) release.url = *url;
  if (const std::string* notes = StringMember(object, "notes")) release.notes = *notes;
  if (const JsonNode* platforms = object.Find("platforms")) {
    if (const JsonNode* own = platforms->Find(system)) {
      // The system's own address replaces the general one; without it the general one stays.
      if (const std::string* url = StringMember(*own, "url")) release.url = *url;
    }
  }
  // The min matters, as resize would otherwise pad a shorter text with zero bytes: 600 bytes are
  // cut to 512, 40 stay 40.
  release.url.resize(std::min(release.url.size(), kPlainUrlLimit));
  // Notes keep their line feeds here; only the service form stops at the first line.
  release.notes.resize(std::min(release.notes.size(), kNotesLimit));
  return release;
}

}  // namespace

// The qualifier is needed: a plain PlatformName() would find this function itself and recurse
// without end.
std::string_view PlatformName() { return hv::PlatformName(); }

std::optional<Release> ParseRelease(std::string_view body, std::string_view system) {
  JsonNode root;
  if (!JsonReader(body).ParseDocument(root) || !root.is_object) return std::nullopt;
  // An empty or non-string tag counts as absent and leads to the plain form. Once a tag is found,
  // a refusal by ReadServiceForm is final and the plain form is not tried.
  if (const std::string* tag = StringMember(root, "tag_name")) return ReadServiceForm(root, *tag, system);
  return ReadPlainForm(root, system);
}

std::string_view SetupAssetName(std::string_view system) {
  const AssetNames* names = FindAssetNames(system);
  return names ? names->setup : std::string_view();
}

std::string_view PackageAssetName(std::string_view system) {
  const AssetNames* names = FindAssetNames(system);
  return names ? names->package : std::string_view();
}

}  // namespace hv::update
