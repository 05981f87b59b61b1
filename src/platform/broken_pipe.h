// What a write to a reader that has gone does to the program. By default the
// system ends a process that writes to a pipe or stream socket whose reading
// end is closed (SIGPIPE), at once and silently: a log line written to a
// standard error that was piped into a program that has quit (`hv 2>&1 |
// head`, a launcher that stopped reading) would end the game before the line
// reaches the log file and before any of its shutdown work.
#pragma once

namespace hv {

// Makes such a write fail with EPIPE instead, for the whole process; call it
// first thing in main. SIGPIPE gets a handler that does nothing rather than
// SIG_IGN: an ignored signal stays ignored across exec, so every program
// started later would inherit it, including those that libraries start with
// fork and exec without resetting dispositions (SDL's URL opener, its zenity
// boxes); a handler is reset to the default by exec. Safe to call again.
void KeepRunningOnBrokenPipe();

}  // namespace hv
