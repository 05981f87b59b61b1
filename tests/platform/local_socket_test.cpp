// The local socket's folder and the connects that must fail without a
// listener; transfers are exercised by the rich-presence tests.
#include "platform/local_socket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/common/scratch.h"

namespace hv {
namespace {

// Sets or unsets the folder variables for one test and puts them back.
class FolderVariables {
 public:
  // Takes every variable out of the environment, so a test starts with none of them set whatever
  // the shell exported. saved_ gets one entry per name, in the order of kNames.
  FolderVariables() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // The value is copied before unsetenv, since the pointer from getenv may not outlive a
      // change to the environment. nullopt keeps "was unset" apart from "was empty".
      saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  // Entry i belongs to kNames[i]; a variable that was unset is removed again, not left with a
  // test's value.
  ~FolderVariables() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  static constexpr const char* kNames[] = {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};

 private:
  std::vector<std::optional<std::string>> saved_;
};

// Variables are added from the lowest priority to the highest and stay set, so each check shows
// the newest one winning over those before it.
TEST(RuntimeSocketFolder, FirstVariableSetAndNotEmpty) {
  FolderVariables restore;
  // With all four unset there is still a fallback folder.
  EXPECT_FALSE(RuntimeSocketFolder().empty());
  ::setenv("TEMP", "/t4", 1);
  EXPECT_EQ(RuntimeSocketFolder(), "/t4");
  ::setenv("TMP", "/t3", 1);
  EXPECT_EQ(RuntimeSocketFolder(), "/t3");
  ::setenv("TMPDIR", "/t2", 1);
  EXPECT_EQ(RuntimeSocketFolder(), "/t2");
  ::setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_EQ(RuntimeSocketFolder(), "/t2") << "an empty value counts as unset";
  ::setenv("XDG_RUNTIME_DIR", "/t1", 1);
  EXPECT_EQ(RuntimeSocketFolder(), "/t1");
}

TEST(LocalSocket, ConnectWithoutAListenerFails) {
  test::ScratchDir dir;
  EXPECT_FALSE(LocalSocket::Connect(dir / "nothing-here"));
  test::WriteFileText(dir / "plain-file", "x");
  EXPECT_FALSE(LocalSocket::Connect(dir / "plain-file"));
  // A Unix socket address on Linux holds 108 bytes of path, so 200 characters cannot fit.
  EXPECT_FALSE(LocalSocket::Connect(dir.path() / std::string(200, 'n'))) << "too long for a socket address";
  EXPECT_FALSE(LocalSocket::Connect(""));
}

TEST(LocalSocket, PairTransfersAndSeesTheClose) {
  std::optional<std::pair<LocalSocket, LocalSocket>> pair = LocalSocket::Pair();
  ASSERT_TRUE(pair);
  auto& [a, b] = *pair;
  char got[8] = {};
  EXPECT_EQ(WaitLocalSocket(b, false, 0), SocketReady::kTimedOut);
  // An idle stream gives 0 bytes without failed; a closed one sets failed, as checked below.
  const LocalSocketStep idle = ReceiveSome(b, got, sizeof(got));
  EXPECT_FALSE(idle.failed) << "nothing yet is not a failure";
  EXPECT_EQ(idle.bytes, 0u);
  EXPECT_EQ(SendSome(a, "abc", 3).bytes, 3u);
  EXPECT_EQ(WaitLocalSocket(b, false, 0), SocketReady::kReady);
  EXPECT_EQ(ReceiveSome(b, got, sizeof(got)).bytes, 3u);
  EXPECT_EQ(std::string(got, 3), "abc");
  // The three bytes sent were already read, so the next receive meets the end of the stream and
  // not leftover data.
  a.Close();
  EXPECT_TRUE(ReceiveSome(b, got, sizeof(got)).failed) << "the peer's close ends the stream";
  EXPECT_TRUE(SendSome(b, "x", 1).failed) << "and writes fail without a SIGPIPE";
}

TEST(LocalSocket, ClosedSocketTransfersFail) {
  const LocalSocket closed;
  char byte = 0;
  EXPECT_TRUE(SendSome(closed, &byte, 1).failed);
  EXPECT_TRUE(ReceiveSome(closed, &byte, 1).failed);
  // A socket without a connection reports kFailed, not the kTimedOut of an idle one.
  EXPECT_EQ(WaitLocalSocket(closed, false, 0), SocketReady::kFailed);
}

}  // namespace
}  // namespace hv
