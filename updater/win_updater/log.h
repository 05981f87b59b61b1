// hv-updater.log: the game-update mode's plain text log in the data folder of
// the installation it updates, so a failed or rolled-back update can be
// explained afterwards. Every line of the worker, each phase change and the
// window run's start line go through Log.
//
// A line is "YYYY-MM-DD hh:mm:ss " in local time, the caller's UTF-8 text as
// it stands and one "\n". The file only grows. It is opened for appending
// with O_APPEND and each line goes out in one write, so a second updater
// process (the elevated instance) appends whole lines after ours.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace hv::setup::win_updater {

struct State;

inline constexpr char kUpdaterLogName[] = "hv-updater.log";

// The log's path for an installation: installDir/data/hv-updater.log.
std::filesystem::path UpdaterLogPath(const std::filesystem::path& installDir);

// Appends one line to the installation's log. The log never makes the data
// folder: without a data folder (missing, a file, or a link that leads to no
// folder) nothing is written. A file that cannot be opened or written loses
// the line; Log never reports an error and never throws.
void Log(const State& state, std::string_view text);

// The local date and time that a line begins with.
struct LogTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Replaces the clock for tests; an empty clock restores the local time.
using LogClock = std::function<LogTime()>;
void SetLogClock(LogClock clock);

}  // namespace hv::setup::win_updater
