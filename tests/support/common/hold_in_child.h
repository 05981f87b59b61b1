// A forked process that takes a hold (a file or folder lock) and keeps it
// until the test kills it: the stand-in for another live run that owns what
// the code under test must leave alone.
//
// Only for single-threaded test processes: the child starts from a fork.
#pragma once

#include <sys/types.h>

#include <functional>

namespace hv::test {

// Forks a child that runs `take` and then waits for its end (SIGKILL from the
// test). What `take` takes must not end with `take`: keep it in a variable of
// the caller's, which the child never returns to. Returns the child's id
// once `take` returned true there; -1, with no child left, when it returned
// false or the fork failed.
pid_t HoldInChild(const std::function<bool()>& take);

}  // namespace hv::test
