/*
 * Gathers what a crash report says about a dump from the dump's file name and its log, and writes
 * it as compact JSON. The build comes from the name, the version from the log, which must name
 * both the dump and the same build. A build or version that cannot be established becomes
 * "unknown" rather than an error. Texts are escaped where they enter the JSON, so callers pass
 * them raw.
 */
#include "update/report/report_form.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/files.h"
#include "update/report/report_files.h"
#include "update/report/third_party.h"

namespace hv {
namespace {

constexpr std::uint64_t kLogBytes = 4194304;
constexpr std::size_t kHeadLines = 32;
constexpr std::string_view kThirdPartyKey = "third party: ";
constexpr std::string_view kVersionKey = "hv-port version ";
constexpr std::string_view kBuildKey = "crash reporting: build ";

// The text after `key` in `line` up to the first of `stops` or the end;
// nothing when the key is not there.
std::optional<std::string_view> After(std::string_view line, std::string_view key, std::string_view stops) {
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(at + key.size());
  // Without a stop find_first_of gives npos, and min then keeps the whole rest, as for a version
  // that ends its line.
  return rest.substr(0, std::min(rest.find_first_of(stops), rest.size()));
}

}  // namespace

std::string JsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared as unsigned: where char is signed, UTF-8 bytes of 128 and above would be negative
    // and dropped as control bytes.
    if (byte < 32) continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string LastThirdPartyLine(std::string_view logText) {
  const std::size_t at = logText.rfind(kThirdPartyKey);
  if (at == std::string_view::npos) return {};
  std::string_view rest = logText.substr(at + kThirdPartyKey.size());
  rest = rest.substr(0, std::min(rest.find_first_of("\r\n"), rest.size()));
  return std::string(rest.substr(0, 500));
}

std::string ThirdPartyTag(std::string_view thirdParty) {
  if (thirdParty.empty()) return {};
  const std::string shortForm = ThirdPartyShortForm(thirdParty);
  // Cut before escaping, so the limit counts raw bytes and cannot part a backslash from the
  // character it escapes.
  return ",\"third_party\":\"" + JsonEscape(std::string_view(shortForm).substr(0, 200)) + "\"";
}

std::string ReportExtra(std::string_view thirdParty) {
  if (thirdParty.empty()) return {};
  return ",\"extra\":{\"third_party\":\"" + JsonEscape(thirdParty) + "\"}";
}

std::string BuildOfDumpName(std::string_view name) {
  constexpr std::size_t kPrefix = 9;   // "hv-crash-"
  // The build ends at the dash before the stamp, also where a "-<pid>"
  // follows the stamp.
  if (const std::string_view stamp = StampOfDumpName(name); !stamp.empty()) {
    // The stamp is a view into name, so the pointer difference is its offset. A build of four
    // characters puts it at 14, and 14 - 1 - 9 gives the four back.
    const std::size_t at = static_cast<std::size_t>(stamp.data() - name.data());
    return at > kPrefix + 1 ? std::string(name.substr(kPrefix, at - 1 - kPrefix)) : std::string("unknown");
  }
  constexpr std::size_t kStamp = 20;   // "-YYYYMMDD-HHMMSS.dmp"
  constexpr std::string_view kHang = "-hang.dmp";
  // Without a stamp the fixed lengths decide: 29 bytes are not build, 34 with "-hang". A name of
  // 33 bytes gives 4 bytes from offset 9.
  std::size_t cut = kPrefix + kStamp;
  if (name.size() >= kHang.size() && name.substr(name.size() - kHang.size()) == kHang) cut += 5;
  if (name.size() <= cut) return "unknown";
  return std::string(name.substr(kPrefix, name.size() - cut));
}

std::string CrashLogVersionOfText(std::string_view head, std::string_view tail, std::string_view build,
                                  std::string_view dumpName) {
  // The empty name is tested first because find reports it as present in any text.
  if (dumpName.empty() || tail.find(dumpName) == std::string_view::npos) return "unknown";
  std::string_view version;
  std::optional<std::string_view> logBuild;
  std::size_t start = 0;
  // There is no early exit: a later match within these lines replaces an earlier one.
  for (std::size_t line = 0; line < kHeadLines && start < head.size(); ++line) {
    std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view text = head.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    start = end + 1;
    if (text.size() > 15) {
      if (const auto found = After(text, kVersionKey, " ")) version = *found;
    }
    if (text.size() > 22) {
      if (const auto found = After(text, kBuildKey, ",")) logBuild = *found;
    }
  }
  // The optional keeps a missing install line apart from an empty build, which would equal an
  // empty argument.
  if (!logBuild || *logBuild != build || version.empty()) return "unknown";
  return std::string(version);
}

std::string CrashLogVersion(const std::filesystem::path& crashLog, std::string_view build,
                            std::string_view dumpName) {
  const std::optional<std::string> tail = ReadFileLimited(crashLog, kLogBytes);
  if (!tail) return "unknown";
  // The head: the first 4 MiB (the two lines searched for come first).
  std::string head;
  // If this open fails, the head stays empty and the result is "unknown". A log of up to 4 MiB is
  // read whole both times.
  if (std::FILE* file = OpenCFile(crashLog, "rb")) {
    head.resize(static_cast<std::size_t>(kLogBytes));
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::fclose(file);
  }
  return CrashLogVersionOfText(head, *tail, build, dumpName);
}

std::string CrashReportJson(std::string_view version, std::string_view build, std::string_view uploaderVersion,
                            std::string_view system, std::string_view thirdParty) {
  // The tags object stays open here for ThirdPartyTag, whose member brings its own leading comma;
  // ReportExtra's member belongs after the brace that closes tags.
  std::string json = "{\"release\":\"hv-port@" + JsonEscape(version) + "\",\"tags\":{\"build\":\"" +
                     JsonEscape(build) + "\",\"uploader_version\":\"" + JsonEscape(uploaderVersion) +
                     "\",\"os\":\"" + JsonEscape(system) + "\"";
  json += ThirdPartyTag(thirdParty);
  json += "}";
  json += ReportExtra(thirdParty);
  json += "}";
  return json;
}

}  // namespace hv
