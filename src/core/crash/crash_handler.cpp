// The crash handler's signal and runtime handlers.
//
// What a handler may do here, and why: a signal can arrive while the failing
// thread holds the log mutex or the heap's lock, or after the heap is
// corrupt. So the signal handlers (crash signals, SIGABRT, the console
// signals, the hang signal) use only async-signal-safe calls: lines are built
// in stack buffers and written with write(2) (LogLineSignalSafe), the dump is
// written with open/write/close into memory mapped at install, atomics are
// lock-free, and nothing allocates, locks, uses stdio or fmt. The terminate
// and pure-virtual handlers are not signal handlers but take the same path
// for their lines and dump; only the terminate handler's description of the
// exception (demangling) and its out-of-memory box may allocate.
#include "core/crash/crash_handler.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "core/log.h"
#include "core/process.h"
#include "core/crash/minidump.h"
#include "core/crash/out_of_memory.h"
#include "platform/threads.h"

namespace hv {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kThirdPartySize = 512;
constexpr std::size_t kMaxBuild = 64;
constexpr std::size_t kDumpNameSize = 128;  // the name with its NUL
// The signal that asks the main thread for its registers for a hang dump.
int HangSignal() { return SIGRTMIN + 4; }

// A text in a fixed buffer; what does not fit is dropped.
template <std::size_t N>
struct Text {
  char data[N];
  std::size_t size = 0;
  Text& Add(std::string_view text) {
    for (const char c : text) {
      if (size + 1 < N) data[size++] = c;
    }
    data[size] = '\0';
    return *this;
  }
  Text& AddHex(std::uint64_t value) {
    char digits[16];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 15];
      value >>= 4;
    } while (value != 0);
    Add("0x");
    while (n > 0) Add(std::string_view(&digits[--n], 1));
    return *this;
  }
  Text& AddNumber(std::int64_t value, int width = 0) {
    char digits[24];
    int n = 0;
    std::uint64_t u = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (value < 0) Add("-");
    for (int pad = width - n; pad > 0; --pad) Add("0");
    while (n > 0) Add(std::string_view(&digits[--n], 1));
    return *this;
  }
  std::string_view View() const { return std::string_view(data, size); }
};

// Set once by InstallCrashHandler before any handler is installed; read-only after.
struct Settings {
  char folder[PATH_MAX];   // the dump folder's bytes, "" = the working folder
  bool folderTooLong;      // no dump can be named in it
  char build[kMaxBuild];
  pid_t mainThread;
  crash::DumpWorkspace* crashWork;
  crash::DumpWorkspace* hangWork;
  const std::filesystem::path* folderPath;
};
Settings g_settings;
std::atomic<bool> g_installed{false};

// Seconds east of UTC for the names of crash dumps: read at install and by
// RefreshCrashTimeZone on ordinary threads, read by the signal handlers.
std::atomic<long> g_utcOffset{0};
static_assert(std::atomic<long>::is_always_lock_free);

std::atomic<int> g_dumpCounter{0};
// The thread writing the crash dump, and 1 once its dump and lines are out.
std::atomic<pid_t> g_dumpThread{0};
std::atomic<int> g_dumpDone{0};
std::atomic<void (*)()> g_dumpStartHook{nullptr};
// How long a crash on another thread waits for the first crash's dump.
constexpr std::int64_t kOtherCrashWaitMs = 10000;
std::atomic<bool> g_hangBusy{false};

char g_thirdParty[2][kThirdPartySize];
std::atomic<int> g_thirdPartyIndex{-1};

// The hang dump's request to the main thread: 0 idle, 1 asked, 2 registers
// copied (the main thread waits in its handler until the state leaves 2).
std::atomic<int> g_hangState{0};
ucontext_t g_hangContext;
alignas(16) unsigned char g_hangFpState[512];

pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

std::int64_t MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void FutexWait(std::atomic<int>& word, int expected, long milliseconds) {
  timespec limit{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, &limit, nullptr, 0);
}

void FutexWake(std::atomic<int>& word) {
  ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Waits while `word` holds `value`, at most `milliseconds`.
void WaitWhile(std::atomic<int>& word, int value, std::int64_t milliseconds) {
  const std::int64_t deadline = MonotonicMs() + milliseconds;
  while (word.load() == value) {
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) return;
    FutexWait(word, value, static_cast<long>(left < 100 ? left : 100));
  }
}

// The local time from the clock and the latest UTC offset read, as year,
// month, day, hour, minute, second. Async-signal-safe.
void LocalTimeSignalSafe(unsigned parts[6]) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t local = static_cast<std::int64_t>(now.tv_sec) + g_utcOffset.load();
  std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const std::int64_t seconds = local - days * 86400;
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  parts[0] = static_cast<unsigned>(year);
  parts[1] = static_cast<unsigned>(month);
  parts[2] = static_cast<unsigned>(day);
  parts[3] = static_cast<unsigned>(seconds / 3600);
  parts[4] = static_cast<unsigned>(seconds / 60 % 60);
  parts[5] = static_cast<unsigned>(seconds % 60);
}

// The local time now by the time zone's rules, read again when the zone
// changed (tzset), as LocalTimeSignalSafe has it; the offset is kept for the
// signal handlers. Ordinary threads only: it locks and may read files.
void LocalTimeNow(unsigned parts[6]) {
  ::tzset();
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) {
    LocalTimeSignalSafe(parts);
    return;
  }
  g_utcOffset.store(local.tm_gmtoff);
  parts[0] = static_cast<unsigned>(local.tm_year + 1900);
  parts[1] = static_cast<unsigned>(local.tm_mon + 1);
  parts[2] = static_cast<unsigned>(local.tm_mday);
  parts[3] = static_cast<unsigned>(local.tm_hour);
  parts[4] = static_cast<unsigned>(local.tm_min);
  parts[5] = static_cast<unsigned>(local.tm_sec);
}

// The name of the last dump this process created, per kind (0 crash, 1 hang).
char g_ownDumpName[2][kDumpNameSize] = {};

// Writes a dump file "hv-crash-<build>-<date>-<time><suffix>.dmp" into the
// dump folder, named by the local time `t` (year, month, day, hour, minute,
// second); `path` receives its path. A name that stands already is
// replaced only when it is this process's own last dump of the kind (two in
// one second); one that another process created (a second copy of the game
// dumping in the same second) is left alone, and the dump goes to
// "hv-crash-<build>-<date>-<time>-<pid><suffix>.dmp" instead. False when the
// file cannot be created.
bool WriteDumpFile(crash::DumpWorkspace* work, std::string_view suffix, const unsigned t[6], pid_t thread,
                   const ucontext_t* context, const crash::DumpException* exception,
                   Text<PATH_MAX + kDumpNameSize>& path) {
  if (work == nullptr || g_settings.folderTooLong) return false;
  Text<kDumpNameSize> name;
  const auto makePath = [&](bool own) {
    name.size = 0;
    name.Add("hv-crash-").Add(g_settings.build).Add("-");
    name.AddNumber(t[0], 4).AddNumber(t[1], 2).AddNumber(t[2], 2).Add("-");
    name.AddNumber(t[3], 2).AddNumber(t[4], 2).AddNumber(t[5], 2);
    if (own) name.Add("-").AddNumber(::getpid());
    name.Add(suffix).Add(".dmp");
    path.size = 0;
    const std::string_view folder = g_settings.folder;
    if (!folder.empty()) {
      path.Add(folder);
      if (folder.back() != '/') path.Add("/");
    }
    path.Add(name.View());
  };
  char* last = g_ownDumpName[suffix.empty() ? 0 : 1];
  makePath(false);
  int fd = ::open(path.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    if (name.View() != std::string_view(last)) makePath(true);
    fd = ::open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (fd < 0) return false;
  const std::string_view created = name.View();
  created.copy(last, kDumpNameSize - 1);
  last[std::min(created.size(), kDumpNameSize - 1)] = '\0';
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A failed write leaves what was written; the path is reported either way.
  crash::WriteMinidump(fd, *work, static_cast<std::uint32_t>(thread), context, exception,
                       static_cast<std::uint32_t>(now.tv_sec));
  ::close(fd);
  return true;
}

// The crash dump of the calling thread, once per process, and its lines.
bool WriteCrashDumpSafe(std::string_view message, const ucontext_t* context, const crash::DumpException* exception,
                        Text<PATH_MAX + kDumpNameSize>& path) {
  Text<1024> line;
  if (g_dumpCounter.fetch_add(1) != 0) {
    // The line first: the first crash may end the process at any moment.
    line.Add("crash: ").Add(message).Add(" (dump already written)");
    LogLineSignalSafe(kLogError, line.View());
    // A crash of another thread is being reported and will end the process
    // once its dump and line are out: wait for them, then leave the end to
    // it, so that this thread neither cuts the dump short nor takes the
    // exit line. A second crash on the dump's own thread (the dump written
    // on purpose, then a fault) cannot wait for itself and goes on.
    if (g_dumpThread.load() != ThreadId()) {
      WaitWhile(g_dumpDone, 0, kOtherCrashWaitMs);
      if (g_dumpDone.load() != 0) {
        for (;;) ::pause();
      }
    }
    return false;
  }
  g_dumpThread.store(ThreadId());
  if (void (*hook)() = g_dumpStartHook.load()) hook();
  unsigned t[6];
  LocalTimeSignalSafe(t);
  const bool written = g_installed.load() &&
                       WriteDumpFile(g_settings.crashWork, "", t, ThreadId(), context, exception, path);
  line.Add("crash: ").Add(message).Add(", dump ").Add(written ? path.View() : "not written");
  LogLineSignalSafe(kLogError, line.View());
  const int slot = g_thirdPartyIndex.load();
  if (slot >= 0 && g_thirdParty[slot][0] != '\0') {
    Text<kThirdPartySize + 32> third;
    third.Add("crash: third party: ").Add(g_thirdParty[slot]);
    LogLineSignalSafe(kLogError, third.View());
  }
  g_dumpDone.store(1);
  FutexWake(g_dumpDone);
  return written;
}

void RecordExitSafe(int code, std::string_view reason) {
  if (!TakeExitLine()) return;
  Text<256> line;
  line.Add("exit: code ").AddNumber(code).Add(" (").Add(reason).Add(")");
  LogLineSignalSafe(kLogInfo, line.View());
}

// Ends the process by `signal` with its default action: the handler is
// reset and the signal sent to this thread; it is delivered when the handler
// returns (it is blocked until then).
void RaiseWithDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::syscall(SYS_tgkill, ::getpid(), ThreadId(), signal);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "?";
  }
}

void OnCrashSignal(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uint64_t>(info ? info->si_addr : nullptr);
  Text<512> message;
  message.Add("unhandled exception ").AddHex(static_cast<std::uint64_t>(signal)).Add(" at ").AddHex(address);
  message.Add(" (").Add(SignalName(signal)).Add(")");
  crash::DumpException exception;
  exception.signal = static_cast<std::uint32_t>(signal);
  exception.code = info ? info->si_code : 0;
  exception.address = address;
  Text<PATH_MAX + kDumpNameSize> path;
  WriteCrashDumpSafe(message.View(), static_cast<const ucontext_t*>(context), &exception, path);
  RecordExitSafe(128 + signal, "crash");
  RaiseWithDefaultAction(signal);
}

void OnAbortSignal(int, siginfo_t*, void* context) {
  Text<PATH_MAX + kDumpNameSize> path;
  WriteCrashDumpSafe("abort()", static_cast<const ucontext_t*>(context), nullptr, path);
  RecordExitSafe(3, "abort");
  ::_exit(3);
}

void OnConsoleSignal(int signal, siginfo_t*, void*) {
  unsigned event = 0;
  const char* name = "?";
  switch (signal) {
    case SIGINT: event = 0; name = "Ctrl+C"; break;
    case SIGQUIT: event = 1; name = "Ctrl+Break"; break;
    case SIGHUP: event = 2; name = "console close"; break;
    case SIGTERM: event = 6; name = "shutdown"; break;
    default: break;
  }
  Text<128> line;
  line.Add("exit: console control event ").AddNumber(event).Add(" (").Add(name).Add(")");
  LogLineSignalSafe(kLogWarn, line.View());
  RecordExitSafe(128 + signal, "console control event");
  RaiseWithDefaultAction(signal);
}

// On the main thread, asked by WriteHangDump: copies the registers and stays
// until the dump is written, so the stack it describes holds still.
void OnHangSignal(int, siginfo_t*, void* context) {
  const int savedErrno = errno;
  int expected = 1;
  if (context != nullptr && g_hangState.load() == 1) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    std::memcpy(&g_hangContext, uc, sizeof g_hangContext);
#if defined(__x86_64__)
    if (uc->uc_mcontext.fpregs != nullptr) {
      std::memcpy(g_hangFpState, uc->uc_mcontext.fpregs, sizeof g_hangFpState);
      g_hangContext.uc_mcontext.fpregs = reinterpret_cast<fpregset_t>(g_hangFpState);
    }
#endif
    if (g_hangState.compare_exchange_strong(expected, 2)) {
      FutexWake(g_hangState);
      WaitWhile(g_hangState, 2, 10000);
    }
  }
  errno = savedErrno;
}

void CaptureOwnContext(ucontext_t& context) { ::getcontext(&context); }

[[noreturn]] void OnPureCall() {
  ucontext_t context;
  CaptureOwnContext(context);
  Text<PATH_MAX + kDumpNameSize> path;
  WriteCrashDumpSafe("pure virtual function call", &context, nullptr, path);
  RecordExitSafe(3, "pure virtual call");
  ::_exit(3);
}

// " (C++ <type>: <what>)" for the exception in flight, at most 383 characters;
// `what` is set when it is a standard exception.
void DescribeException(const std::type_info* type, const char* what, Text<384>& text) {
  text.Add(" (C++ ");
  if (type == nullptr) {
    text.Add("?");
  } else {
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    text.Add(status == 0 && readable ? readable : type->name());
    std::free(readable);
  }
  if (what != nullptr) text.Add(": ").Add(what);
  text.Add(")");
}

[[noreturn]] void OnTerminate() {
  Text<384> description;
  if (const std::exception_ptr current = std::current_exception()) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      Text<1024> line;
      line.Add("terminate: uncaught exception: ").Add(e.what());
      LogLineSignalSafe(kLogError, line.View());
      DescribeException(type, e.what(), description);
    } catch (...) {
      LogLineSignalSafe(kLogError, "terminate: uncaught exception of an unknown type");
      DescribeException(type, nullptr, description);
    }
  } else {
    LogLineSignalSafe(kLogError, "terminate: called with no active exception");
  }
  Text<512> message;
  message.Add("std::terminate").Add(description.View());
  ucontext_t context;
  CaptureOwnContext(context);
  Text<PATH_MAX + kDumpNameSize> path;
  WriteCrashDumpSafe(message.View(), &context, nullptr, path);
  RecordExitSafe(3, "terminate");
  // An allocation failure while the system is nearly out of memory is told
  // to the player too.
  ShowOutOfMemoryBox(description.View());
  ::_exit(3);
}

bool InstallAction(int signal, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&action.sa_mask);
  return ::sigaction(signal, &action, nullptr) == 0;
}

void InstallCrashAction(int signal) { InstallAction(signal, OnCrashSignal, SA_ONSTACK); }

}  // namespace
}  // namespace hv

// A pure virtual call in this program comes here instead of the C++
// runtime's handler (a definition in the program takes precedence).
extern "C" void __cxa_pure_virtual() {
  if (hv::g_installed.load()) hv::OnPureCall();
  static const char kText[] = "pure virtual method called\n";
  [[maybe_unused]] const ssize_t n = ::write(2, kText, sizeof kText - 1);
  std::terminate();
}

namespace hv {

void InstallCrashHandler(const std::filesystem::path& dumpFolder, std::string_view build) {
  static std::atomic<bool> once{false};
  if (once.exchange(true)) return;

  const std::string& folder = dumpFolder.native();
  g_settings.folderTooLong = folder.size() + 1 > sizeof g_settings.folder;
  if (!g_settings.folderTooLong) std::memcpy(g_settings.folder, folder.c_str(), folder.size() + 1);
  const std::string_view shownBuild = build.empty() ? std::string_view("dev") : build;
  const std::size_t buildSize = std::min(shownBuild.size(), kMaxBuild - 1);
  std::memcpy(g_settings.build, shownBuild.data(), buildSize);
  g_settings.build[buildSize] = '\0';
  RefreshCrashTimeZone();
  g_settings.mainThread = ThreadId();
  g_settings.crashWork = crash::PrepareDumpWorkspace();
  g_settings.hangWork = crash::PrepareDumpWorkspace();
  g_settings.folderPath = new std::filesystem::path(dumpFolder);
  g_installed.store(true);

  for (const int signal : kCrashSignals) InstallCrashAction(signal);
  ReserveCrashStack();
  for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) InstallAction(signal, OnConsoleSignal, SA_ONSTACK);
  InstallAction(SIGABRT, OnAbortSignal, SA_ONSTACK);
  InstallAction(HangSignal(), OnHangSignal, SA_RESTART);
  InstallExitLineHook();
  std::set_terminate(OnTerminate);
  LogInfo("crash reporting: build {}, dumps to {}", std::string_view(g_settings.build),
          dumpFolder.empty() ? std::filesystem::path(".") : dumpFolder);
}

std::filesystem::path WriteCrashDump(std::string_view message) {
  ucontext_t context;
  CaptureOwnContext(context);
  Text<PATH_MAX + kDumpNameSize> path;
  if (!WriteCrashDumpSafe(message, &context, nullptr, path)) return {};
  return std::filesystem::path(path.View());
}

std::filesystem::path WriteHangDump(std::string_view reason) {
  Text<PATH_MAX + kDumpNameSize> path;
  bool written = false;
  if (g_installed.load() && !g_hangBusy.exchange(true)) {
    const pid_t main = g_settings.mainThread;
    // The time first: the main thread, once stopped for its registers, may
    // hold the C library's time zone lock.
    unsigned t[6];
    LocalTimeNow(t);
    ucontext_t own;
    const ucontext_t* context = nullptr;
    bool asked = false;
    if (ThreadId() == main) {
      CaptureOwnContext(own);
      context = &own;
    } else {
      g_hangState.store(1);
      if (::syscall(SYS_tgkill, ::getpid(), main, HangSignal()) == 0) {
        WaitWhile(g_hangState, 1, 2000);
        int expected = 1;
        if (!g_hangState.compare_exchange_strong(expected, 0)) {
          context = &g_hangContext;
          asked = true;
        }
      } else {
        g_hangState.store(0);
      }
    }
    written = WriteDumpFile(g_settings.hangWork, "-hang", t, main, context, nullptr, path);
    if (asked) {
      g_hangState.store(0);
      FutexWake(g_hangState);
    }
    g_hangBusy.store(false);
  }
  if (!written) {
    LogWarn("hang: {}, dump {}", reason, "not written");
    return {};
  }
  const std::filesystem::path result(path.View());
  LogWarn("hang: {}, dump {}", reason, result);
  return result;
}

void CheckCrashFilter(std::string_view phase) {
  if (!g_installed.load()) return;
  std::string detail;
  for (const int signal : kCrashSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    const bool info = (current.sa_flags & SA_SIGINFO) != 0;
    if (info && current.sa_sigaction == OnCrashSignal) continue;
    if (detail.empty()) {
      const void* code = info ? reinterpret_cast<const void*>(current.sa_sigaction)
                              : reinterpret_cast<const void*>(current.sa_handler);
      if (!info && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) {
        detail = "removed";
      } else {
        Dl_info found{};
        const bool named = ::dladdr(code, &found) != 0 && found.dli_fname != nullptr && found.dli_fname[0] != '\0';
        detail = std::string("by ") + (named ? found.dli_fname : "an unknown module");
      }
    }
    InstallCrashAction(signal);
  }
  if (detail.empty()) return;
  LogWarn("crash reporting: the unhandled exception filter was replaced during {} ({}); the game's is set again",
          phase, detail);
}

void SetCrashThirdParty(std::string_view text) {
  // Once a crash dump has begun its line may be reading a slot: leave both.
  if (g_dumpCounter.load() != 0) return;
  const int current = g_thirdPartyIndex.load();
  const int slot = current == 0 ? 1 : 0;
  const std::size_t size = std::min(text.size(), kThirdPartySize - 1);
  std::memcpy(g_thirdParty[slot], text.data(), size);
  g_thirdParty[slot][size] = '\0';
  g_thirdPartyIndex.exchange(slot);
}

void RefreshCrashTimeZone() {
  unsigned parts[6];
  LocalTimeNow(parts);
}

void SetCrashDumpStartHookForTesting(void (*hook)()) { g_dumpStartHook.store(hook); }

std::filesystem::path CrashDumpFolder() {
  return g_installed.load() ? *g_settings.folderPath : std::filesystem::path();
}

std::string CrashBuild() { return g_installed.load() ? std::string(g_settings.build) : std::string("dev"); }

void ReserveCrashStack() { ReserveSignalStack(); }

}  // namespace hv
