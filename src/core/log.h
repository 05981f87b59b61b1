// The program log: one text line per event, written under one mutex to the
// error stream and (once OpenLog has run) to the log file, flushed per line.
//
// Line format: "[%9.3f] %-5s %s" -- seconds since the first line, the level
// name and the text; with HV_LOG_TICKS starting with "1" the frame number is
// written first as "#%llu ". Any thread may log. The typed front ends format
// outside the lock, and escape string and path arguments (EscapeLogText) so
// that a file name or device name can never forge or garble a log line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace hv {

using LogLevel = int;
inline constexpr LogLevel kLogDebug = 0;
inline constexpr LogLevel kLogInfo = 1;
inline constexpr LogLevel kLogWarn = 2;
inline constexpr LogLevel kLogError = 3;

// Opens (truncating) the log file; closes an earlier one. A failure to open is
// silent: logging goes on to the error stream alone.
void OpenLog(const std::filesystem::path& path);

// Writes one line at `level`. The text is written as it is.
void LogLine(LogLevel level, std::string_view text);

// Writes a line to the log file only, without waiting for the log mutex.
// Returns whether the mutex was taken. For process-end hooks.
bool TryLogLine(LogLevel level, std::string_view text);

// From now on drops every line (true) or writes them again (false); the
// typed front ends then skip formatting too. For fuzzing, where readers refuse
// millions of inputs with a line each.
void SetLogSilenced(bool silenced);
bool LogSilenced();

// Writes one line like LogLine, but without the log mutex, the heap or stdio:
// the line is built in a stack buffer and written with write(2) to the error
// stream and the log file's descriptor. For signal handlers and other crash
// paths, where the mutex may be held by the thread that failed. Control bytes
// in the text are escaped as EscapeLogText does; a line is cut at 2047 bytes.
// Async-signal-safe.
void LogLineSignalSafe(LogLevel level, std::string_view text);

// Frame number shown by the "#%llu " prefix when HV_LOG_TICKS is on.
void SetLogTick(std::uint64_t tick);

// Seconds since the clock origin, which the first call sets.
double LogSeconds();

// "debug", "info", "warn", "error", or "?" for any other level.
const char* LogLevelName(LogLevel level);

// Copy of `text` for a log line, with what could break or forge the line,
// or not show, written as escapes: CR and LF as "\r" and "\n", the other
// control bytes but tab, DEL and bytes outside well-formed UTF-8 as "\x1b",
// the C1 controls and U+2028, U+2029 as "\u0085". The one escape of every
// outside text (names from game files, mods, devices) in the log: the typed
// front ends apply it to their string and path arguments, LogLineSignalSafe
// to its whole text.
std::string EscapeLogText(std::string_view text);

namespace detail {

// String arguments of the typed front ends pass through EscapeLogText;
// everything else is formatted as it is.
template <class T>
decltype(auto) LogArg(T&& value) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view> ||
                std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return EscapeLogText(std::string_view(value));
  } else if constexpr (std::is_array_v<D> && std::is_same_v<std::remove_extent_t<D>, char>) {
    return EscapeLogText(std::string_view(value));
  } else if constexpr (std::is_same_v<D, std::filesystem::path>) {
    const std::u8string u8 = value.u8string();
    return EscapeLogText(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
  } else {
    return std::forward<T>(value);
  }
}

template <class T>
using LogArgT = decltype(LogArg(std::declval<T>()));

template <class... Args>
void LogFormatted(LogLevel level, fmt::string_view format, Args&&... args) {
  if (LogSilenced()) return;
  std::string text = fmt::vformat(format, fmt::make_format_args(args...));
  LogLine(level, text);
}

}  // namespace detail

// Typed front ends: `format` uses {} fields; formatting happens before the
// log mutex is taken. A bad format string is a compile error.
template <class... Args>
void LogDebug(fmt::format_string<detail::LogArgT<Args>...> format, Args&&... args) {
  detail::LogFormatted(kLogDebug, format, detail::LogArg(std::forward<Args>(args))...);
}
template <class... Args>
void LogInfo(fmt::format_string<detail::LogArgT<Args>...> format, Args&&... args) {
  detail::LogFormatted(kLogInfo, format, detail::LogArg(std::forward<Args>(args))...);
}
template <class... Args>
void LogWarn(fmt::format_string<detail::LogArgT<Args>...> format, Args&&... args) {
  detail::LogFormatted(kLogWarn, format, detail::LogArg(std::forward<Args>(args))...);
}
template <class... Args>
void LogError(fmt::format_string<detail::LogArgT<Args>...> format, Args&&... args) {
  detail::LogFormatted(kLogError, format, detail::LogArg(std::forward<Args>(args))...);
}

}  // namespace hv
