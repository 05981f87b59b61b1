// A minidump writer for this process, usable from a signal handler.
//
// The file follows the published minidump layout ("MDMP", version 0xa793):
// a 32-byte header, a directory of 12-byte entries, then the streams. We
// write these streams, in this order (docs/formats.md has the details):
//
//   SystemInfo (7)     x86-64, CPU count and id, the kernel as version text
//   MiscInfo (15)      the process id
//   Exception (6)      only for a signal: code = signal number, flags =
//                      si_code, address = the fault address, with the context
//   ThreadList (3)     one thread: the failing thread (or, for a hang dump,
//                      the main thread) with its context and stack memory
//   ModuleList (4)     every ELF file mapped at offset 0, from /proc/self/maps,
//                      with a CodeView record "BpEL" + the GNU build id
//   MemoryList (5)     the thread's stack memory
//   LinuxMaps          (0x47670009) the text of /proc/self/maps
//
// The thread context is the AMD64 CONTEXT record (1232 bytes) filled from the
// signal's ucontext_t; other architectures get no context.
//
// Everything here is async-signal-safe: the work memory is mapped once by
// PrepareDumpWorkspace (at install), the file is written with write(2) and
// other memory is only read after /proc/self/maps says it is readable. One
// workspace serves one writer at a time; the caller keeps them apart.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <cstdint>

namespace hv::crash {

struct DumpWorkspace;

// Maps a workspace (a few MiB, touched only when a dump is written) and
// records what the system-info stream needs. Null when the memory cannot be
// mapped. Not async-signal-safe: call it at install.
DumpWorkspace* PrepareDumpWorkspace();

// The signal a crash dump describes.
struct DumpException {
  std::uint32_t signal = 0;
  std::int32_t code = 0;      // si_code
  std::uint64_t address = 0;  // si_addr
};

// Writes a dump to the open descriptor `fd`: the thread `threadId` with the
// registers and stack of `context` (may be null: no registers, no stack) and,
// when `exception` is not null, the exception stream. `timeStamp` is the
// header's time (seconds since 1970). Returns false when a write failed.
bool WriteMinidump(int fd, DumpWorkspace& workspace, std::uint32_t threadId, const ucontext_t* context,
                   const DumpException* exception, std::uint32_t timeStamp);

}  // namespace hv::crash
