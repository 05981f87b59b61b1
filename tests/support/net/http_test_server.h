// A real HTTP and HTTPS server for the HTTP client's tests: the script
// http_test_server.py beside this file (its comment lists the routes), run by
// /usr/bin/python3 as a child process on 127.0.0.1 with ports the system
// chooses, in a scratch folder of its own with a test certificate authority
// made at start. The object waits for the server's "ready" line on a pipe
// (at most 60 s) and ends the server when it goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hv::test {

// One request as the server logged it, before it answered.
struct ServedRequest {
  std::string method;
  std::string target;
  std::string range;
  std::string contentType;
  std::string userAgent;
  std::string bodyFile;  // in the server's folder; "-" when none
  std::string authorization;
};

// How the answers of "/_/part/" may go wrong (the script's "part-fault").
enum class PartFault {
  kIgnoreRange,  // 200 with the whole file although a Range was asked
  kRedirect,     // 302 to "/_/moved/" + the same name and query, served without faults
  kCut,          // the announced length, half the body, then the connection closed
  kFlip,         // the body's first byte inverted
  kTwin,         // the bytes of FilesFolder()/<name>.twin instead of the file's
};

class HttpTestServer {
 public:
  // The scratch folder is made where the tests' other scratch folders are
  // (ScratchParent: TMPDIR when it is a folder to write in, else /tmp).
  HttpTestServer();
  // The scratch folder is made in `parent`, which must exist: for callers
  // that keep their files in a folder of their own.
  explicit HttpTestServer(const std::filesystem::path& parent);
  // As above, with the HTTPS server whose certificate names 127.0.0.1 on
  // `httpsPort` (for a test in a network namespace of its own, where 443 is
  // free: then HttpsUrl names no port).
  HttpTestServer(const std::filesystem::path& parent, int httpsPort);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // Whether the server is up; otherwise `error()` says why.
  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  // "http://127.0.0.1:<port>" + target, and the same for the two HTTPS ports.
  std::string HttpUrl(std::string_view target) const;
  std::string HttpsUrl(std::string_view target) const;
  // HTTPS whose certificate names another host than 127.0.0.1.
  std::string WrongNameUrl(std::string_view target) const;

  // The authority of the server's certificates, and one that signed none.
  std::filesystem::path CaFile() const { return folder_ / "ca.pem"; }
  std::filesystem::path OtherCaFile() const { return folder_ / "other-ca.pem"; }
  // Served as the paths outside "/_/".
  std::filesystem::path FilesFolder() const { return folder_ / "files"; }

  // The status that posts under "/api/" get from now on (the stand-in of a
  // crash-report service).
  void SetApiStatus(int status) const;

  // The fault of the next "/_/part/" answer (`every` false) or of all of
  // them from now on; ClearPartFault ends it.
  void SetPartFault(PartFault fault, bool every) const;
  void ClearPartFault() const;

  // Every request so far, in the order the server took them.
  std::vector<ServedRequest> Requests() const;
  // The body the server stored for a request ("" when none).
  std::string Body(const ServedRequest& request) const;

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int toServer_ = -1;  // its standard input; closing it ends the server
  int httpPort_ = 0;
  int httpsPort_ = 0;
  int wrongNamePort_ = 0;
  bool started_ = false;
  std::string error_;
};

// Unsets the proxy variables that libcurl reads, so that requests go straight
// to 127.0.0.1.
void ClearProxyEnvironment();

// A port on 127.0.0.1 where nothing listens: chosen by the system and held
// bound, never listening, until the process ends.
int ClosedPort();

// The server's body pattern: byte i is i % 251.
std::string PatternBytes(std::uint64_t offset, std::uint64_t count);

}  // namespace hv::test
