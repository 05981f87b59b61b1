/*
 * Gathers the status, Location and Content-Length of an HTTP answer from header lines fed one by
 * one. State lasts between calls to Feed: a status line clears it, so after interim answers or
 * redirects only the latest answer's headers remain. The length is kept as text and becomes a
 * number only in ParseContentLength.
 */
#include "update/net/response_headers.h"

#include <limits>

namespace hv::net {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Folds only `name`, so `expected` must already be in lower case: "LOCATION" matches "location",
// but nothing matches "Location".
bool NameIs(std::string_view name, std::string_view expected) {
  if (name.size() != expected.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != expected[i]) return false;
  }
  return true;
}

// "HTTP/1.1 200 OK" -> 200; 0 when the line has no status from 100 to 999.
int ParseStatusLine(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  const std::string_view code = line.substr(space + 1);
  if (code.size() < 3) return 0;
  int status = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (code[i] < '0' || code[i] > '9') return 0;
    status = status * 10 + (code[i] - '0');
  }
  // A fourth digit makes the status unreadable: "HTTP/1.1 2000" gives 0, not 200.
  if (code.size() > 3 && code[3] != ' ' && code[3] != '\r' && code[3] != '\n') return 0;
  return status >= 100 ? status : 0;
}

}  // namespace

bool ResponseHeaders::Feed(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    status_ = ParseStatusLine(line);
    location_.reset();
    contentLength_.reset();
    seenLocation_ = false;
    seenContentLength_ = false;
    return false;
  }
  const std::string_view trimmed = Trim(line);
  // After "HTTP/1.1 100 Continue" the empty line gives false, as another status line follows. A
  // status of 0 gives true, so an unreadable status still ends the headers.
  if (trimmed.empty()) return !(status_ >= 100 && status_ <= 199);
  const std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = trimmed.substr(0, colon);
  const std::string_view value = Trim(trimmed.substr(colon + 1));
  // The first of each counts; one that is too long counts as missing.
  if (NameIs(name, "location") && !seenLocation_) {
    seenLocation_ = true;
    if (value.size() <= kMaxLocation) location_ = std::string(value);
  } else if (NameIs(name, "content-length") && !seenContentLength_) {
    seenContentLength_ = true;
    if (value.size() <= kMaxContentLength) contentLength_ = std::string(value);
  }
  return false;
}

std::uint64_t ParseContentLength(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Tested before multiplying, so the product never wraps: at 1844674407370955161 a next digit 5
    // still fits, a 6 returns kMax.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace hv::net
