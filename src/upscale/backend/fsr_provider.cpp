#include "upscale/backend/fsr_provider.h"

#include <algorithm>

namespace hv {
namespace {

constexpr std::uint32_t kAmdVendor = 0x1002;

// The numbers of a version name: runs of at most 9 digits from the start, each
// but the first after a "."; anything else ends the list. "4.1rc" gives 4, 1;
// a name that starts with a letter gives none.
std::vector<std::uint32_t> VersionNumbers(std::string_view name) {
  std::vector<std::uint32_t> numbers;
  std::size_t at = 0;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') {
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (at < name.size() && digits < 9 && name[at] >= '0' && name[at] <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(name[at] - '0');
      ++at;
      ++digits;
    }
    numbers.push_back(value);
    if (at >= name.size() || name[at] != '.') break;
    ++at;
  }
  return numbers;
}

// Whether `candidate` is a newer version than `best`: the first differing
// number decides; with none, the longer list is newer.
bool Newer(const std::vector<std::uint32_t>& candidate, const std::vector<std::uint32_t>& best) {
  const std::size_t shared = std::min(candidate.size(), best.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (candidate[i] != best[i]) return candidate[i] > best[i];
  }
  return candidate.size() > best.size();
}

}  // namespace

FsrProviderChoice ChooseFsrProvider(const FsrProviderQuery& query) {
  FsrProviderChoice choice;
  std::vector<std::uint32_t> best;
  bool chosen = false;
  for (const FsrProvider& p : query.providers) {
    if (!choice.offered.empty()) choice.offered += ", ";
    choice.offered += p.versionName;
    const std::vector<std::uint32_t> numbers = VersionNumbers(p.versionName);
    if (numbers.empty() || static_cast<std::int64_t>(numbers[0]) != query.wantedMajor) continue;
    if (!chosen || Newer(numbers, best)) {
      best = numbers;
      chosen = true;
      choice.provider = p.id;
      choice.providerName = p.versionName;
    }
  }
  if (choice.offered.empty()) choice.offered = query.querySucceeded ? "none" : "query failed";

  const bool offered = choice.provider != 0 && query.querySucceeded;
  if (query.wantedMajor != 4) {
    choice.available = offered;
  } else if (query.vulkan == 0 || query.loaderLibrary || offered) {
    if (query.vendor == kAmdVendor && offered) {
      choice.available = true;
    } else {
      choice.reason = query.vendor == kAmdVendor ? kFsr4NoDriverOffer : kFsr4NeedsAmd;
    }
  } else {
    choice.reason = kFsr4NotOnVulkan;
  }
  if (!choice.available) {
    choice.provider = 0;
    choice.providerName.clear();
  }
  return choice;
}

bool FsrVersionMajorIs(std::string_view versionName, std::int32_t major) {
  const std::vector<std::uint32_t> numbers = VersionNumbers(versionName);
  return !numbers.empty() && static_cast<std::int64_t>(numbers[0]) == major;
}

std::optional<std::string_view> FsrNoteKey(std::string_view reason) {
  if (reason == kFsr4NeedsAmd) return "pc_note_fsr4_amd";
  if (reason == kFsr4NoDriverOffer) return "pc_note_fsr4_driver";
  if (reason == kFsr4NotOnVulkan) return "pc_note_fsr4_vulkan";
  return std::nullopt;
}

}  // namespace hv
