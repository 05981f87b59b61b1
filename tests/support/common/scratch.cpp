#include "support/common/scratch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/common/test_driver.h"
#include "platform/child_process.h"
#include "platform/message_box_process.h"

extern char** environ;

namespace hv::test {

std::filesystem::path ScratchParent() {
  const char* tmpdir = std::getenv("TMPDIR");
  struct stat info {};
  if (tmpdir != nullptr && *tmpdir != '\0' && ::stat(tmpdir, &info) == 0 && S_ISDIR(info.st_mode) &&
      ::access(tmpdir, W_OK | X_OK) == 0) {
    return tmpdir;
  }
  return "/tmp";
}

namespace {

// The process this program started as, fixed while static data is set up: a
// child forked from it keeps the value.
pid_t StartPid() {
  static const pid_t pid = ::getpid();
  return pid;
}
[[maybe_unused]] const pid_t kStartPid = StartPid();

// The test's own process when this one is a death test's child, else 0. A
// "threadsafe" death test runs the program again, told so by a flag, as a
// child of the test's process; a "fast" one forks that process.
pid_t DeathTestParent() {
  if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return ::getppid();
  if (::getpid() != StartPid()) return StartPid();
  return 0;
}

std::string ChildScratchPrefix(pid_t owner) { return "hv-test-" + std::to_string(owner) + "-child-"; }

}  // namespace

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto base = ScratchParent();
  // A death test's child ends without running destructors (it exits at once
  // or dies), so its folders carry the test process's name, and that process
  // removes them when the test ends (RemoveChildScratchFolders).
  const pid_t owner = DeathTestParent();
  const std::string prefix =
      (owner != 0 ? ChildScratchPrefix(owner) : std::string("hv-test-")) + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / (prefix + std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder in " + base.string());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void RemoveChildScratchFolders() {
  if (DeathTestParent() != 0) return;
  const std::string prefix = ChildScratchPrefix(::getpid());
  std::error_code ec;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(ScratchParent(), ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
    std::error_code removed;
    std::filesystem::remove_all(entry.path(), removed);
  }
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path) {
  const std::string text = ReadFileText(path);
  return std::vector<unsigned char>(text.begin(), text.end());
}

void WriteFileText(const std::filesystem::path& path, std::string_view text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  WriteFileText(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::string> NamesStartingWith(const std::filesystem::path& folder, std::string_view start) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(start)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

int Count(std::string_view text, std::string_view needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

namespace {
// The OpenXR loader the build puts beside hv.
constexpr const char* kOpenXrLoaderFile = "libopenxr_loader.so.1";
}  // namespace

std::filesystem::path HvExe() { return std::filesystem::path(HV_EXE_PATH); }

std::filesystem::path InstallHvCopy(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const std::filesystem::path& source : {HvExe(), HvExe().parent_path() / sdl::kMessageBoxProgram,
                                              HvExe().parent_path() / kOpenXrLoaderFile}) {
    const std::filesystem::path target = dir / source.filename();
    std::error_code ec;
    std::filesystem::remove(target, ec);
    std::filesystem::create_hard_link(source, target, ec);
    if (ec) std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  }
  return dir / HvExe().filename();
}

namespace {

std::string Drain(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return out;
}

}  // namespace

namespace {

// The first program run of a test process that made a Vulkan device names
// it in the test's log, as the tests that make one themselves do: the
// line the program logged when it chose its device ("vulkan: using ...").
void ReportProgramDevice(const std::string& log) {
  static std::atomic<bool> reported{false};
  const std::size_t at = log.find("vulkan: using ");
  if (at == std::string::npos || reported.exchange(true)) return;
  const std::size_t end = log.find('\n', at);
  std::printf("vulkan test device (program run): %s\n", log.substr(at, end - at).c_str());
  std::fflush(stdout);
}

}  // namespace

std::string DescribeProgramEnd(const std::filesystem::path& program, int signal) {
  if (signal <= 0) return {};
  std::string text = program.filename().string() + " was killed by signal " + std::to_string(signal);
  // Nothing in a test run sends SIGKILL but the run's own time limit (said
  // apart) and the kernel's out-of-memory killer.
  if (signal == SIGKILL) text += ": most likely out of memory (the kernel ends the largest process when memory runs out)";
  return text;
}

void ReportChildPeakMemory(const std::filesystem::path& program) {
  // Each ctest test is a process of its own, so the largest child collected
  // so far is this test's heaviest program run: the figure the test
  // command's memory budget for program runs comes from.
  rusage usage{};
  if (::getrusage(RUSAGE_CHILDREN, &usage) != 0) return;
  std::printf("program run peak memory (%s): %ld MB\n", program.filename().c_str(), usage.ru_maxrss / 1024);
  std::fflush(stdout);
}

RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options) {
  // Environment: ours, minus HV_ variables when asked, plus the overrides.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string key = entry.substr(0, eq);
    if (options.clearHvEnv && key.rfind("HV_", 0) == 0 && key != kHideIndexingVariable) continue;
    env[key] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : options.env) {
    if (value) {
      env[key] = *value;
    } else {
      env.erase(key);
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  const std::filesystem::path program = options.program.empty() ? HvExe() : options.program;
  std::vector<std::string> argStrings;
  argStrings.push_back(program.string());
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Standard output and error go to temporary files, so neither pipe can fill up.
  char outName[] = "/tmp/hv-run-out-XXXXXX";
  char errName[] = "/tmp/hv-run-err-XXXXXX";
  const int outFd = ::mkstemp(outName);
  const int errFd = ::mkstemp(errName);
  if (outFd < 0 || errFd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(outName);
  ::unlink(errName);

  int goneReader[2] = {-1, -1};
  if (options.errorReaderGone) {
    if (::pipe2(goneReader, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ::close(goneReader[0]);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, options.errorReaderGone ? goneReader[1] : errFd, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string dir = options.workDir.string();
  // posix_spawn_file_actions_addchdir_np exists in glibc 2.29 and later.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  // A group of its own, so that a run that hangs can be ended together with
  // whatever it started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | (options.errorReaderGone ? POSIX_SPAWN_SETSIGDEF : 0));
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &pipeSignal);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (goneReader[1] >= 0) ::close(goneReader[1]);
  RunResult result;
  if (rc != 0) {
    ::close(outFd);
    ::close(errFd);
    throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
  }
  int status = 0;
  const bool ended = WaitForChild(pid, nullptr, options.timeLimitMs, &status);
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
  }
  ::lseek(outFd, 0, SEEK_SET);
  ::lseek(errFd, 0, SEEK_SET);
  result.out = Drain(outFd);
  result.err = Drain(errFd);
  ::close(outFd);
  ::close(errFd);
  ReportProgramDevice(result.err);
  ReportChildPeakMemory(program);
  if (ended) {
    const std::string end = DescribeProgramEnd(program, WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (!end.empty()) {
      result.err += "\n" + end + "\n";
      std::fprintf(stderr, "%s\n", end.c_str());
    }
  }
  if (!ended) {
    ADD_FAILURE() << program.string() << " did not end within " << options.timeLimitMs
                  << " ms and was ended with its process group.\n--- its standard output:\n"
                  << result.out << "\n--- its standard error (the log):\n"
                  << result.err;
  }
  return result;
}

std::filesystem::path PrivateRuntimeFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  return folder;
}

std::map<std::string, std::optional<std::string>> HeadlessRunEnv(const std::filesystem::path& appdata) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::filesystem::path runtime = PrivateRuntimeFolder(appdata.string() + "-runtime");
  return {{"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"SDL_VIDEODRIVER", "dummy"},
          {"SDL_AUDIODRIVER", "dummy"},
          {"APPDATA", appdata.string()},
          {"XDG_RUNTIME_DIR", runtime.string()},
          {"VK_ICD_FILENAMES", hv::test::TestVulkanIcd()},
          {"MESA_SHADER_CACHE_DISABLE", "true"},
          {"HV_SYSTEM_LANGUAGE", "en-US"},
          {"HV_MEMORY_GATE", "0"},
          {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}};
}

}  // namespace hv::test
