// The header lines of an answer as libcurl hands them over, one at a time:
// the status and the few headers the client reads. Internal to the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hv::net {

class ResponseHeaders {
 public:
  // Values longer than these are treated as missing.
  static constexpr std::size_t kMaxLocation = 8192;
  static constexpr std::size_t kMaxContentLength = 64;

  // Takes one line, with or without its line break. True when the line is the
  // empty one that ends the headers of a final answer (not of a 1xx interim
  // answer, whose headers are forgotten).
  bool Feed(std::string_view line);

  // The status of the last status line; 0 when none could be read.
  int status() const { return status_; }
  // The first Location and Content-Length values of the answer, trimmed.
  const std::optional<std::string>& location() const { return location_; }
  const std::optional<std::string>& contentLength() const { return contentLength_; }

 private:
  int status_ = 0;
  std::optional<std::string> location_;
  std::optional<std::string> contentLength_;
  bool seenLocation_ = false;
  bool seenContentLength_ = false;
};

// A Content-Length value as a number: leading white space skipped, decimal
// digits up to the first other character (none gives 0), held at the largest
// 64-bit value when it is larger.
std::uint64_t ParseContentLength(std::string_view text);

}  // namespace hv::net
