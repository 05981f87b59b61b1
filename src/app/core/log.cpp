#include "app/core/log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace hv {
namespace {

struct LoggerState {
  // Lives on the heap and is never destroyed: threads that are still running
  // while static objects are torn down at exit may still log.
  std::mutex mutex;
  std::FILE* file = nullptr;
  std::uint64_t tick = 0;
  bool tickPrefix = false;
};

LoggerState& Logger() {
  static LoggerState* state = [] {
    auto* s = new LoggerState;
    const char* v = std::getenv("HV_LOG_TICKS");
    s->tickPrefix = v != nullptr && v[0] == '1';
    return s;
  }();
  return *state;
}

// Set up the state (and read HV_LOG_TICKS) while static data is set up, so a
// later change of the environment has no effect.
[[maybe_unused]] const bool kLoggerReady = (Logger(), true);

}  // namespace

const char* LogLevelName(LogLevel level) {
  static const char* const kNames[] = {"debug", "info", "warn", "error"};
  if (level < 0 || level > 3) return "?";
  return kNames[level];
}

double LogSeconds() {
  static const auto origin = std::chrono::steady_clock::now();
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin).count();
  return static_cast<double>(ns) / 1e9;
}

void OpenLog(const std::filesystem::path& path) {
  LoggerState& log = Logger();
  std::lock_guard lock(log.mutex);
  if (log.file) {
    std::fclose(log.file);
    log.file = nullptr;
  }
  log.file = std::fopen(path.c_str(), "w");
}

void LogLine(LogLevel level, std::string_view text) {
  const double seconds = LogSeconds();
  LoggerState& log = Logger();
  std::lock_guard lock(log.mutex);
  char prefix[32] = {};
  if (log.tickPrefix) {
    std::snprintf(prefix, sizeof prefix, "#%llu ", static_cast<unsigned long long>(log.tick));
  }
  const int len = static_cast<int>(text.size() > 0x7fffffff ? 0x7fffffff : text.size());
  std::fprintf(stderr, "[%9.3f] %-5s %s%.*s\n", seconds, LogLevelName(level), prefix, len, text.data());
  if (log.file) {
    std::fprintf(log.file, "[%9.3f] %-5s %s%.*s\n", seconds, LogLevelName(level), prefix, len, text.data());
    std::fflush(log.file);
  }
}

bool TryLogLine(LogLevel level, std::string_view text) {
  const double seconds = LogSeconds();
  LoggerState& log = Logger();
  std::unique_lock lock(log.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  if (log.file) {
    const int len = static_cast<int>(text.size() > 0x7fffffff ? 0x7fffffff : text.size());
    std::fprintf(log.file, "[%9.3f] %-5s %.*s\n", seconds, LogLevelName(level), len, text.data());
    std::fflush(log.file);
  }
  return true;
}

void SetLogTick(std::uint64_t tick) {
  LoggerState& log = Logger();
  std::lock_guard lock(log.mutex);
  log.tick = tick;
}

std::string EscapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 && c != '\t') {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace hv
