#include "app/core/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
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

std::atomic<bool> gSilenced{false};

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

void SetLogSilenced(bool silenced) { gSilenced.store(silenced, std::memory_order_relaxed); }

bool LogSilenced() { return gSilenced.load(std::memory_order_relaxed); }

void LogLine(LogLevel level, std::string_view text) {
  if (LogSilenced()) return;
  const double seconds = LogSeconds();
  LoggerState& log = Logger();
  std::lock_guard lock(log.mutex);
  char prefix[32] = {};
  if (log.tickPrefix) {
    std::snprintf(prefix, sizeof prefix, "#%llu ", static_cast<unsigned long long>(log.tick));
  }
  // The line is formatted once and written whole to both streams. Printing
  // stops at the text's length or at a zero byte inside it.
  const int len = static_cast<int>(text.size() > 0x7fffffff ? 0x7fffffff : text.size());
  char small[512];
  int head = std::snprintf(small, sizeof small, "[%9.3f] %-5s %s", seconds, LogLevelName(level), prefix);
  if (head < 0) head = 0;
  const std::size_t body = ::strnlen(text.data(), static_cast<std::size_t>(len));
  const std::size_t total = static_cast<std::size_t>(head) + body + 1;
  std::string large;
  char* line = small;
  if (total > sizeof small) {
    large.assign(small, static_cast<std::size_t>(head));
    large.resize(total);
    line = large.data();
  }
  std::memcpy(line + head, text.data(), body);
  line[total - 1] = '\n';
  std::fwrite(line, 1, total, stderr);
  if (log.file) {
    std::fwrite(line, 1, total, log.file);
    std::fflush(log.file);
  }
}

bool TryLogLine(LogLevel level, std::string_view text) {
  if (LogSilenced()) return true;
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
