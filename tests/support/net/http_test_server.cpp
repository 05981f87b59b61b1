/*
 * Starts a Python script as a child process with pipes on its standard input and output, and reads
 * one line from it that names the three ports. From then on the two sides talk through files in
 * the scratch folder: the request log and stored bodies are read back, and small control files set
 * the status and the faults. The URLs are of use only once started() is true. The free functions
 * at the end serve the tests without needing a server object.
 */
#include "support/net/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "support/common/scratch.h"

extern char** environ;

namespace hv::test {
namespace {

constexpr int kReadyWaitMs = 60000;

// A new folder in `parent`; empty, with the reason in `error`, when none can
// be made.
std::filesystem::path MakeScratchFolder(const std::filesystem::path& parent, std::string& error) {
  // mkdtemp writes the chosen name over the X's in place, so it needs a string of its own that can
  // be changed.
  std::string pattern = (parent / "hv-http-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Saved first, because building the message may itself change errno.
    const int reason = errno;
    error = "no scratch folder in " + parent.string() + ": " + std::generic_category().message(reason);
    return {};
  }
  return pattern;
}

// Reads up to the first line break of `fd`, waiting at most `ms` in all.
bool ReadLine(int fd, int ms, std::string& line) {
  // The end is fixed once, so neither a slow trickle of bytes nor an interrupted poll lengthens
  // the wait. On false, `line` keeps what came so far, and the constructor quotes it in its error.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
}

std::string Url(const char* scheme, int port, std::string_view target) {
  const bool standard = (port == 443 && scheme == std::string_view("https")) ||
                        (port == 80 && scheme == std::string_view("http"));
  return std::string(scheme) + "://127.0.0.1" + (standard ? "" : ":" + std::to_string(port)) + std::string(target);
}

}  // namespace

HttpTestServer::HttpTestServer() : HttpTestServer(ScratchParent()) {}

HttpTestServer::HttpTestServer(const std::filesystem::path& parent) : HttpTestServer(parent, 0) {}

// Each failure sets error_ and returns with started_ still false; the destructor then clears up
// whatever had been made by that point.
HttpTestServer::HttpTestServer(const std::filesystem::path& parent, int httpsPort) {
  folder_ = MakeScratchFolder(parent, error_);
  if (folder_.empty()) return;
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other programs the test process may start; a stray copy
  // of a write end would hide the end of the stream.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made on 0 and 1 do not carry close-on-exec, so they survive into Python. Standard
  // error stays shared with the test, and everything from 3 up is closed in the child.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const std::string python = "/usr/bin/python3";
  const std::string script = HV_HTTP_TEST_SERVER_SCRIPT;
  const std::string folder = folder_.string();
  const std::string port = std::to_string(httpsPort);
  char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                  const_cast<char*>(folder.c_str()), const_cast<char*>(port.c_str()), nullptr};
  const int spawned = ::posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // With the parent's copy of out[1] closed, a server that dies early ends the stream, and
  // ReadLine returns at once instead of waiting out the full minute.
  toServer_ = in[1];
  if (spawned != 0) {
    // After a failed spawn the value of pid_ is unspecified; -1 keeps the destructor from
    // signalling some other process.
    pid_ = -1;
    ::close(out[0]);
    error_ = "cannot start " + python;
    return;
  }
  std::string line;
  const bool ready = ReadLine(out[0], kReadyWaitMs, line);
  ::close(out[0]);
  std::istringstream words(line);
  std::string word;
  // Expects a line such as "ready 40001 40002 40003": HTTP, HTTPS, then HTTPS with the wrong name.
  // Missing or malformed numbers fail here as well as another first word.
  if (!ready || !(words >> word >> httpPort_ >> httpsPort_ >> wrongNamePort_) || word != "ready") {
    error_ = "the test server did not start (it said \"" + line + "\")";
    return;
  }
  started_ = true;
}

HttpTestServer::~HttpTestServer() {
  if (toServer_ >= 0) ::close(toServer_);
  // The test for a positive pid matters, since kill with -1 would signal every process the user
  // may signal. waitpid reaps the child, and the folder is removed after that, when the server can
  // no longer write into it.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

std::string HttpTestServer::HttpUrl(std::string_view target) const { return Url("http", httpPort_, target); }
std::string HttpTestServer::HttpsUrl(std::string_view target) const { return Url("https", httpsPort_, target); }
std::string HttpTestServer::WrongNameUrl(std::string_view target) const {
  return Url("https", wrongNamePort_, target);
}

// Reads the log anew on each call. Fields are split at tabs and empty ones are kept, so "a", two
// tabs and "b" make three fields. A missing log gives an empty list.
std::vector<ServedRequest> HttpTestServer::Requests() const {
  std::vector<ServedRequest> out;
  std::ifstream in(folder_ / "requests.log");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // A line with fewer fields is filled up with empty strings, so the seven indexes below are
    // always valid.
    fields.resize(7);
    out.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]});
  }
  return out;
}

std::string HttpTestServer::Body(const ServedRequest& request) const {
  if (request.bodyFile.empty() || request.bodyFile == "-") return {};
  std::ifstream in(folder_ / request.bodyFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void HttpTestServer::SetApiStatus(int status) const {
  // Written under another name and then renamed, so the server finds either the old file or the
  // complete new one. The temporary stream closes, and so flushes, at the end of this statement,
  // before the rename.
  std::ofstream(folder_ / "api-status.tmp") << status << "\n";
  std::filesystem::rename(folder_ / "api-status.tmp", folder_ / "api-status");
}

void HttpTestServer::SetPartFault(PartFault fault, bool every) const {
  // Indexed by the enum's value, so the order must match PartFault. kCut with `every` false writes
  // "cut first".
  static constexpr const char* kNames[] = {"ignore-range", "redirect", "cut", "flip", "twin"};
  std::ofstream(folder_ / "part-fault.tmp") << kNames[static_cast<int>(fault)] << (every ? " every" : " first")
                                            << "\n";
  std::filesystem::rename(folder_ / "part-fault.tmp", folder_ / "part-fault");
}

void HttpTestServer::ClearPartFault() const {
  std::error_code ec;
  // With the error_code form, clearing when no fault is set does not throw.
  std::filesystem::remove(folder_ / "part-fault", ec);
}

// Changes the environment of the whole process, so it belongs before other threads start that may
// read it.
void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
}

int ClosedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then tells which port it was. The result is 0 when
  // any step fails.
  address.sin_port = 0;
  socklen_t size = sizeof(address);
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  // The socket stays bound, never listening, until the process ends: a
  // connection to the port is refused all the same, and no other test
  // program running at the same time (nor a connect's own choice of a local
  // port) can take the port over while the test counts on it being closed.
  if (port == 0) ::close(s);
  return port;
}

std::string PatternBytes(std::uint64_t offset, std::uint64_t count) {
  std::string out(count, '\0');
  // The offset counts into the pattern, so a part equals the same slice of the whole: offset 250
  // and count 3 give 250, 0, 1. As 251 shares no factor with power-of-two block sizes, a misplaced
  // block shows: 4096 bytes further on, the pattern is shifted by 80.
  for (std::uint64_t i = 0; i < count; ++i) out[i] = static_cast<char>((offset + i) % 251);
  return out;
}

}  // namespace hv::test
