/*
 * Feeds a hand-made list of package entries through the same FetchRanges an update uses.
 * ParseRangeIndex cuts the text into lines, and TakeField eats each line from the front while
 * ReadNumber turns the fields into numbers. Malformed numbers do not stop the parse; they become 0
 * or a shortened value.
 */
#include "updater/update/range_test.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "updater/entry/setup_hooks.h"

namespace hv::setup {
namespace {

// A fixed set, unlike std::isspace, which follows the locale and must not be given a negative
// char.
bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::uint64_t ReadNumber(std::string_view field) {
  std::size_t at = 0;
  while (at < field.size() && IsWhiteSpace(field[at])) ++at;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
    const std::uint64_t digit = static_cast<std::uint64_t>(field[at] - '0');
    // Tests before multiplying, so nothing wraps: 1844674407370955161 followed by 5 gives exactly
    // 2^64 - 1, while a following 6 saturates. Once saturated, further digits leave the value
    // there.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

// The next field of `line` up to its blank; `line` keeps what follows the
// blank (nothing when there is none).
std::string_view TakeField(std::string_view& line) {
  const std::size_t blank = line.find(' ');
  const std::string_view field = line.substr(0, blank);
  line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  return field;
}

}  // namespace

std::vector<update::FileEntry> ParseRangeIndex(std::string_view text) {
  std::vector<update::FileEntry> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    update::FileEntry entry;
    // Each call shortens the line, so these statements must stay in field order; what is left
    // after the fourth is the path.
    entry.offset = ReadNumber(TakeField(line));
    entry.packed = ReadNumber(TakeField(line));
    entry.size = ReadNumber(TakeField(line));
    entry.sha256 = std::string(TakeField(line));
    entry.path = std::string(line);
    if (entry.packed != 0 && !entry.path.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

std::string RangeTest(const std::string& url, const std::filesystem::path& index,
                      const std::filesystem::path& folder, const FileHashFunction& hash) {
  std::string text;
  {
    std::ifstream in(index, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::vector<update::FileEntry> entries = ParseRangeIndex(text);
  if (entries.empty()) throw std::runtime_error("no files in the index");
  std::uint64_t packed = 0;
  // The fetched bytes can exceed this sum, since gaps between joined streams and repeated attempts
  // count there but not here.
  for (const update::FileEntry& entry : entries) packed += entry.packed;

  BeginProgress(1);
  if (ProgressHook) ProgressHook(0, 1);
  const RangeFetch fetch = FetchRanges(url, entries, folder, hash);
  // FetchRanges returns normally in this case, with files possibly unwritten and unchecked, so
  // without this test the report would say PASS.
  if (fetch.ignoredRange) throw std::runtime_error("the server ignored Range");
  return "PASS " + std::to_string(entries.size()) + " files checked against their SHA-256; " +
         std::to_string(fetch.requests) + " requests, " + std::to_string(fetch.bytes) + " bytes for " +
         std::to_string(packed) + " packed bytes";
}

}  // namespace hv::setup
