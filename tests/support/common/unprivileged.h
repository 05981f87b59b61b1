// Running a check as a user that file permissions bind. Root passes every
// permission check, so a test of a folder that cannot be written or read
// means nothing as root, and CI runs as root. RunUnprivileged forks; the
// child, when it is root, hands the given paths to an unprivileged user id,
// drops to that id (groups, then group, then user) and runs the check there.
// Run as another user, the child does the same without the hand-over and the
// drop. GoogleTest failures of the check (EXPECT_ and ASSERT_) are carried
// back and reported in the calling test, at their own file and line; a child
// that dies is a failure too.
//
// Only for checks of a single-threaded test process (each test here runs in a
// process of its own): the child starts from a fork.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace hv::test {

// Runs `check` in a child process as an unprivileged user. `handOver`: paths
// whose whole trees the child, while still root, gives to that user (so the
// check meets permissions as the tree's owner would). Returns when the child
// has ended.
void RunUnprivileged(const std::function<void()>& check, const std::vector<std::filesystem::path>& handOver = {});

}  // namespace hv::test
