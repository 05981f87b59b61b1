#include "core/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <time.h>
#include <unistd.h>

#include "core/utf8_sequence.h"

namespace hv {
namespace {

struct LoggerState {
  // Lives on the heap and is never destroyed: threads that are still running
  // while static objects are torn down at exit may still log.
  std::mutex mutex;
  std::FILE* file = nullptr;
  // The file's descriptor for LogLineSignalSafe, which cannot take the mutex;
  // -1 while no file is open.
  std::atomic<int> fd{-1};
  std::atomic<std::uint64_t> tick{0};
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

// The clock origin in steady-clock nanoseconds, set by the first LogSeconds;
// 0 until then. Kept apart so that LogLineSignalSafe can read it.
std::atomic<std::int64_t> g_originNs{0};

double LogSeconds() {
  static const auto origin = [] {
    const auto now = std::chrono::steady_clock::now();
    g_originNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
    return now;
  }();
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin).count();
  return static_cast<double>(ns) / 1e9;
}

void OpenLog(const std::filesystem::path& path) {
  LoggerState& log = Logger();
  std::lock_guard lock(log.mutex);
  if (log.file) {
    log.fd.store(-1);
    std::fclose(log.file);
    log.file = nullptr;
  }
  log.file = std::fopen(path.c_str(), "w");
  if (log.file) log.fd.store(::fileno(log.file));
}

void SetLogSilenced(bool silenced) { gSilenced.store(silenced, std::memory_order_relaxed); }

bool LogSilenced() { return gSilenced.load(std::memory_order_relaxed); }

void LogLine(LogLevel level, std::string_view text) {
  if (LogSilenced()) return;
  const double seconds = LogSeconds();
  LoggerState& log = Logger();
  char prefix[32] = {};
  if (log.tickPrefix) {
    std::snprintf(prefix, sizeof prefix, "#%llu ", static_cast<unsigned long long>(log.tick.load()));
  }
  // The line is formatted once and written whole to both streams. Printing
  // stops at the text's length or at a zero byte inside it. It is formatted
  // before the lock is taken: a failing allocation of a long line calls the
  // new-handler, whose memory report logs a line on this same thread.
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
  std::lock_guard lock(log.mutex);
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
  log.tick.store(tick);
}

namespace {

// The one escape of log text, for EscapeLogText and the crash paths' writer
// alike (no heap, no locale: async-signal-safe when `put` is). Bytes that
// could break or forge a line, or that a viewer cannot show, become escapes:
// CR and LF as "\r" and "\n"; the other control bytes but tab, DEL and every
// byte that does not start a well-formed UTF-8 sequence (a stray
// continuation, an overlong form, a surrogate, past U+10FFFF, cut short) as
// "\xNN"; the C1 controls and the line and paragraph separators, which some
// viewers break lines at, as "\uNNNN". Well-formed UTF-8 stays as it is.
template <class Put>
void EscapeLogBytes(std::string_view text, Put&& put) {
  static const char kHex[] = "0123456789abcdef";
  const auto hex = [&](std::uint32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) put(kHex[(value >> shift) & 15]);
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x80) {
      if (u == '\r') {
        put('\\'), put('r');
      } else if (u == '\n') {
        put('\\'), put('n');
      } else if ((u < 0x20 && u != '\t') || u == 0x7F) {
        put('\\'), put('x'), hex(u, 2);
      } else {
        put(static_cast<char>(u));
      }
      ++i;
      continue;
    }
    const std::size_t start = i;
    char32_t code = 0;
    if (!NextUtf8(text, i, code)) {
      put('\\'), put('x'), hex(u, 2);
      ++i;
    } else if (code <= 0x9F || code == 0x2028 || code == 0x2029) {
      put('\\'), put('u'), hex(code, 4);
    } else {
      for (std::size_t k = start; k < i; ++k) put(text[k]);
    }
  }
}

// A line under construction in a fixed buffer; what does not fit is dropped.
struct SafeLine {
  char data[2048];
  std::size_t size = 0;
  void Add(char c) {
    if (size < sizeof data - 1) data[size++] = c;
  }
  void Add(std::string_view text) {
    for (const char c : text) Add(c);
  }
  // `value` in decimal, right-aligned in `width` characters.
  void AddNumber(std::uint64_t value, int width) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && n < 24);
    for (int pad = width - n; pad > 0; --pad) Add(' ');
    while (n > 0) Add(digits[--n]);
  }
};

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void LogLineSignalSafe(LogLevel level, std::string_view text) {
  const int savedErrno = errno;
  LoggerState& log = Logger();
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  const std::int64_t origin = g_originNs.load();
  const std::int64_t ms = origin == 0 || nowNs < origin ? 0 : (nowNs - origin + 500000) / 1000000;
  // "[%9.3f] %-5s ".
  SafeLine line;
  line.Add('[');
  line.AddNumber(static_cast<std::uint64_t>(ms / 1000), 5);
  line.Add('.');
  const auto frac = static_cast<std::uint64_t>(ms % 1000);
  line.Add(static_cast<char>('0' + frac / 100));
  line.Add(static_cast<char>('0' + frac / 10 % 10));
  line.Add(static_cast<char>('0' + frac % 10));
  line.Add("] ");
  const std::string_view name = LogLevelName(level);
  line.Add(name);
  for (std::size_t pad = name.size(); pad < 5; ++pad) line.Add(' ');
  line.Add(' ');
  if (log.tickPrefix) {
    line.Add('#');
    line.AddNumber(log.tick.load(), 0);
    line.Add(' ');
  }
  EscapeLogBytes(text, [&line](char c) { line.Add(c); });
  line.data[line.size++] = '\n';
  WriteAll(2, line.data, line.size);
  const int fd = log.fd.load();
  if (fd >= 0) WriteAll(fd, line.data, line.size);
  errno = savedErrno;
}

std::string EscapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  EscapeLogBytes(text, [&out](char c) { out += c; });
  return out;
}

}  // namespace hv
