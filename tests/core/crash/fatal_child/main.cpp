// The fatal-exit tests' child:
//   hv_fatal_child <case> <dump folder> <box> [<headroom MB> <video driver>]
// Opens hv.log in the working folder, logs "child: pid <pid>", installs the
// crash handler with the build "b7x" and the dump folder, puts the box
// services in place and acts on <case>.
// <box>: "nobox" (Fatal without a box; a box shown anyway is recorded),
// "record" (every box is recorded and counts as shown), "refuse" (recorded,
// but counts as not shown) or "system" (the system's own message box).
// A recorded box is written to box-<n>.txt in the working folder: its flags
// in decimal, a line break, the title, a line break, the text.
// An exit hook and a static object's destructor each write a line to the
// standard output, so a test sees whether they ran.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "core/log.h"
#include "core/crash/crash_handler.h"
#include "core/crash/error_box.h"
#include "core/crash/fatal.h"

namespace {

void WriteOut(std::string_view text) {
  [[maybe_unused]] const ssize_t n = ::write(1, text.data(), text.size());
}

struct StaticObject {
  ~StaticObject() { WriteOut("static destructor ran\n"); }
};
StaticObject g_static;

std::atomic<int> g_boxes{0};
bool g_boxShown = true;
double g_headroomMb = 0.0;
const char* g_videoDriver = "";

bool RecordBox(std::uint32_t flags, const std::string& title, const std::string& message) {
  const std::string name = "box-" + std::to_string(++g_boxes) + ".txt";
  const std::string record = std::to_string(flags) + "\n" + title + "\n" + message;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, record.data(), record.size());
    ::close(fd);
  }
  return g_boxShown;
}

hv::MemoryHeadroom Headroom() { return {g_headroomMb, g_headroomMb}; }
std::string VideoDriver() { return g_videoDriver; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: hv_fatal_child <case> <dump folder> <box> [<headroom MB> <video driver>]\n");
    return 2;
  }
  const std::string_view what = argv[1];
  const std::string_view box = argv[3];
  hv::OpenLog("hv.log");
  hv::LogInfo("child: pid {}", static_cast<long>(::getpid()));
  hv::InstallCrashHandler(argv[2], "b7x");
  std::atexit([] { WriteOut("atexit hook ran\n"); });

  hv::crash::ErrorBoxServices services;
  if (box != "system") services.showBox = RecordBox;
  g_boxShown = box != "refuse";
  if (argc >= 6) {
    g_headroomMb = std::strtod(argv[4], nullptr);
    g_videoDriver = argv[5];
    services.headroom = Headroom;
    services.videoDriver = VideoDriver;
  }
  hv::crash::SetErrorBoxServicesForTesting(services);
  const bool showBox = box != "nobox";

  if (what == "fatal") {
    hv::Fatal("device lost", showBox, 3);
  } else if (what == "third") {
    hv::SetCrashThirdParty("overlay.so");
    hv::Fatal("device lost", showBox, 3);
  } else if (what == "after-dump") {
    hv::WriteCrashDump("earlier");
    hv::Fatal("device lost", showBox, 3);
  } else if (what == "thread") {
    std::thread worker([showBox] { hv::Fatal("device lost", showBox, 3); });
    worker.join();
  } else if (what == "bad_alloc") {
    throw std::bad_alloc();
  } else if (what == "return") {
    return 0;
  }
  std::fprintf(stderr, "hv_fatal_child: case '%s' did not end the process\n", argv[1]);
  return 99;
}
