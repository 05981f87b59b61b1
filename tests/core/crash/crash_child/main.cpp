// The crash tests' child: hv_crash_child <case> <dump folder> <build> [library]
// Opens <dump folder>/hv.log (hv.log in the working folder when the folder is
// empty), logs "child: pid <pid>", installs the crash handler and acts on
// <case>. Printed on the standard output: the paths WriteHangDump returned.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "core/log.h"
#include "core/process.h"
#include "core/crash/crash_handler.h"
#include "platform/threads.h"

namespace {

volatile bool g_stop = false;

// The null write reaches the handler as a fault, also with the
// undefined-behaviour checks on.
__attribute__((no_sanitize_undefined, noinline)) void WriteNull() {
  volatile int* p = nullptr;
  *p = 1;
}

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (g_stop) return 0;
  return Recurse(depth + 1) + frame[0];
}

struct PureBase {
  PureBase() { CallPure(); }
  virtual ~PureBase() = default;
  virtual void Pure() = 0;
  void CallPure() { Pure(); }
};
struct PureDerived : PureBase {
  void Pure() override {}
};

void Hang() {
  std::thread watchdog([] {
    for (const char* reason : {"first", "second"}) {
      const std::filesystem::path path = hv::WriteHangDump(reason);
      std::printf("%s\n", path.c_str());
    }
  });
  watchdog.join();
}

// A file mapping cut short, as a font file that shrinks while the game has it
// mapped: the maps still call its page readable, but reading it raises
// SIGBUS. The dump writer looks at every file mapping at offset 0.
void MapAFileCutShort(const std::filesystem::path& folder) {
  const std::string path = (folder / "data.bin").string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::exit(92);
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::string bytes(static_cast<std::size_t>(page), 'x');
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::exit(93);
  if (::mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) std::exit(94);
  if (::ftruncate(fd, 0) != 0) std::exit(95);
  ::close(fd);
}

// The start watchdog's hang dump, written by another thread.
void HangDumpOnce(const char* reason) {
  std::thread watchdog([reason] { std::printf("%s\n", hv::WriteHangDump(reason).c_str()); });
  watchdog.join();
}

// One thread keeps publishing third party texts while this one writes the
// crash dump with its third party line.
void ThirdPartyRace() {
  std::atomic<bool> published{false};
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int i = 0; i < 20000 && !done.load(); ++i) {
      hv::SetCrashThirdParty(i % 2 == 0 ? "overlay-a.so" : "overlay-bb.so");
      published.store(true);
    }
  });
  while (!published.load()) std::this_thread::yield();
  hv::WriteCrashDump("race");
  done.store(true);
  setter.join();
}

// Two crashes at once: the main thread faults, and while its dump is about
// to be written a second thread aborts. The dump's start hook lets the
// second thread go and returns once it sleeps (in the handler, waiting for
// the first dump), at most after 5 s.
std::atomic<pid_t> g_secondThread{0};
std::atomic<bool> g_secondGo{false};

// The scheduler state letter of thread `tid` of this process, '?' when unknown.
char ThreadState(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '?';
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return '?';
  text[n] = '\0';
  const char* close = std::strrchr(text, ')');
  return close != nullptr && close[1] == ' ' ? close[2] : '?';
}

void LetTheSecondCrash() {
  g_secondGo.store(true);
  timespec start{}, now{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    if (ThreadState(g_secondThread.load()) == 'S') return;
    ::sched_yield();
    ::clock_gettime(CLOCK_MONOTONIC, &now);
  } while (now.tv_sec - start.tv_sec < 5);
}

void TwoCrashes() {
  std::thread second = hv::StartThread([] {
    g_secondThread.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    while (!g_secondGo.load()) {
    }
    std::abort();
  });
  second.detach();
  while (g_secondThread.load() == 0) std::this_thread::yield();
  hv::SetCrashDumpStartHookForTesting(LetTheSecondCrash);
  WriteNull();
}

// Endless recursion on a thread started through the platform layer.
void WorkerRecursion() {
  std::thread worker = hv::StartThread([] { Recurse(0); });
  worker.join();
}

void Filter(const char* library) {
  void* handle = ::dlopen(library, RTLD_NOW);
  if (handle == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
    std::exit(90);
  }
  auto install = reinterpret_cast<void (*)()>(::dlsym(handle, "HvTestInstallSegvHandler"));
  if (install == nullptr) std::exit(91);
  install();
  hv::CheckCrashFilter("video");
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(SIGSEGV, &action, nullptr);
  hv::CheckCrashFilter("audio");
  hv::CheckCrashFilter("pads");  // nothing replaced: no line
  WriteNull();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: hv_crash_child <case> <dump folder> <build> [library]\n");
    return 2;
  }
  const std::string_view what = argv[1];
  const std::filesystem::path folder = argv[2];
  hv::OpenLog(folder.empty() ? std::filesystem::path("hv.log") : folder / "hv.log");
  hv::LogInfo("child: pid {}", static_cast<long>(::getpid()));
  hv::InstallCrashHandler(folder, argv[3]);

  if (what == "null") {
    WriteNull();
  } else if (what == "second") {
    hv::WriteCrashDump("first");
    WriteNull();
  } else if (what == "recursion") {
    Recurse(0);
  } else if (what == "workerrecursion") {
    WorkerRecursion();
  } else if (what == "twocrashes") {
    TwoCrashes();
  } else if (what == "abort") {
    std::abort();
  } else if (what == "throw") {
    throw std::runtime_error("x");
  } else if (what == "purecall") {
    PureDerived d;
  } else if (what == "exit5") {
    std::exit(5);
  } else if (what == "normal") {
    hv::RecordExit(0, "normal end");
    std::exit(0);
  } else if (what == "sighup") {
    ::kill(::getpid(), SIGHUP);
  } else if (what == "cutmap") {
    MapAFileCutShort(folder);
    WriteNull();
  } else if (what == "cutmaphang") {
    MapAFileCutShort(folder);
    HangDumpOnce("cut");
    return 0;
  } else if (what == "hang") {
    Hang();
    return 0;
  } else if (what == "zonehang" || what == "zonecrash") {
    // The time zone changes after the install (UTC to UTC+5, as a laptop
    // taken to another zone), with no tzset of the child's own.
    ::setenv("TZ", "XYZ-5", 1);
    if (what == "zonehang") {
      HangDumpOnce("zone");
      return 0;
    }
    hv::RefreshCrashTimeZone();
    WriteNull();
  } else if (what == "third") {
    hv::SetCrashThirdParty(std::string(600, 't'));
    WriteNull();
  } else if (what == "thirdrace") {
    ThirdPartyRace();
    return 0;
  } else if (what == "filter" && argc >= 5) {
    Filter(argv[4]);
  } else if (what == "logmutex") {
    // A text the logger cannot read: it faults while it holds its mutex.
    hv::LogLine(hv::kLogInfo, std::string_view(reinterpret_cast<const char*>(16), 10));
  }
  std::fprintf(stderr, "hv_crash_child: case '%s' did not end the process\n", argv[1]);
  return 99;
}
