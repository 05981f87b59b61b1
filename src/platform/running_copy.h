// Whether a process id names another running copy of this program: a start
// marker left by a copy that is still starting is that copy's live marker,
// not the trace of a dead start.
#pragma once

namespace hv {

// True when `pid` is a running process other than this one whose executable
// is the same file as this process's. False for this process, for a process
// that has ended (a zombie included), for one of another program or one the
// system does not let us look at, and on systems where this is not
// available.
bool IsRunningCopyOfThisProgram(long pid);

}  // namespace hv
