#include "core/crash/minidump.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace hv::crash {
namespace {

constexpr std::uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr std::uint32_t kVersion = 0xa793;
constexpr std::uint32_t kThreadListStream = 3;
constexpr std::uint32_t kModuleListStream = 4;
constexpr std::uint32_t kMemoryListStream = 5;
constexpr std::uint32_t kExceptionStream = 6;
constexpr std::uint32_t kSystemInfoStream = 7;
constexpr std::uint32_t kMiscInfoStream = 15;
constexpr std::uint32_t kLinuxMapsStream = 0x47670009;
constexpr std::uint32_t kCvElfSignature = 0x4270454c;  // "LEpB" in the file: a GNU build id follows
constexpr std::uint32_t kPlatformLinux = 0x8201;
constexpr std::uint16_t kArchAmd64 = 9;
constexpr std::uint16_t kArchUnknown = 0xffff;
constexpr std::uint32_t kContextAmd64Size = 1232;
constexpr std::uint32_t kModuleSize = 108;
constexpr std::uint32_t kThreadSize = 48;

constexpr std::size_t kMapsCapacity = 1u << 20;
constexpr std::size_t kMaxEntries = 16384;
constexpr std::size_t kOutCapacity = 1u << 20;
constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::uint64_t kStackBelowSp = 128;          // the x86-64 red zone
constexpr std::uint64_t kStackLimit = 128 * 1024;     // stack bytes kept above the stack pointer
constexpr std::uint64_t kOverflowReach = 64 * 1024;   // a stack pointer this far below its mapping

struct MapEntry {
  std::uint64_t start;
  std::uint64_t end;
  std::uint64_t offset;
  bool readable;
  const char* path;  // inside the maps text, not NUL-terminated
  std::uint32_t pathSize;
};

struct SystemFacts {
  std::uint16_t architecture = kArchUnknown;
  std::uint16_t level = 0;
  std::uint16_t revision = 0;
  std::uint8_t processors = 0;
  std::uint32_t vendor[3] = {};
  std::uint32_t version = 0;
  std::uint32_t features = 0;
  std::uint32_t amdFeatures = 0;
};

}  // namespace

struct DumpWorkspace {
  SystemFacts facts;
  char maps[kMapsCapacity];
  std::size_t mapsSize;
  MapEntry entries[kMaxEntries];
  std::size_t entryCount;
  unsigned char out[kOutCapacity];
  std::size_t outSize;
  bool outFull;
};

namespace {

// ---------------------------------------------------------------- output buffer

std::size_t Reserve(DumpWorkspace& w, std::size_t size) {
  const std::size_t at = (w.outSize + 3) & ~std::size_t{3};
  if (at + size > kOutCapacity) {
    w.outFull = true;
    return SIZE_MAX;
  }
  std::memset(w.out + w.outSize, 0, at + size - w.outSize);
  w.outSize = at + size;
  return at;
}

void Put16(DumpWorkspace& w, std::size_t at, std::uint16_t v) { std::memcpy(w.out + at, &v, 2); }
void Put32(DumpWorkspace& w, std::size_t at, std::uint32_t v) { std::memcpy(w.out + at, &v, 4); }
void Put64(DumpWorkspace& w, std::size_t at, std::uint64_t v) { std::memcpy(w.out + at, &v, 8); }
void PutLocation(DumpWorkspace& w, std::size_t at, std::uint32_t size, std::uint32_t rva) {
  Put32(w, at, size);
  Put32(w, at + 4, rva);
}

// A MINIDUMP_STRING: byte length, UTF-16 text, a NUL. Bytes that are not
// UTF-8 become U+FFFD. Returns its RVA, 0 when the buffer is full.
std::uint32_t AddString(DumpWorkspace& w, const char* text, std::size_t size) {
  if (size > kMaxNameBytes) size = kMaxNameBytes;
  // At most one UTF-16 unit per byte, plus the NUL.
  const std::size_t at = Reserve(w, 4 + 2 * size + 2);
  if (at == SIZE_MAX) return 0;
  std::size_t units = 0;
  auto put = [&](std::uint16_t u) { Put16(w, at + 4 + 2 * units++, u); };
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < size;) {
    std::uint32_t c = s[i];
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > size) {
      put(0xfffd);
      ++i;
      continue;
    }
    if (n > 1) c &= 0x3fu >> (n - 1);
    bool ok = true;
    for (std::size_t k = 1; k < n; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) ok = false;
      c = (c << 6) | (s[i + k] & 0x3fu);
    }
    if (!ok || c > 0x10ffff) {
      put(0xfffd);
      ++i;
      continue;
    }
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      put(static_cast<std::uint16_t>(0xd800 + (c >> 10)));
      put(static_cast<std::uint16_t>(0xdc00 + (c & 0x3ff)));
    } else {
      put(static_cast<std::uint16_t>(c));
    }
  }
  Put32(w, at, static_cast<std::uint32_t>(2 * units));
  Put16(w, at + 4 + 2 * units, 0);
  w.outSize = at + 4 + 2 * units + 2;
  return static_cast<std::uint32_t>(at);
}

// ---------------------------------------------------------------- /proc/self/maps

bool ReadMaps(DumpWorkspace& w) {
  w.mapsSize = 0;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  for (;;) {
    const ssize_t n = ::read(fd, w.maps + w.mapsSize, kMapsCapacity - w.mapsSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    w.mapsSize += static_cast<std::size_t>(n);
    if (w.mapsSize == kMapsCapacity) break;
  }
  ::close(fd);
  // A text cut by the buffer ends at its last whole line.
  while (w.mapsSize > 0 && w.maps[w.mapsSize - 1] != '\n') --w.mapsSize;
  return w.mapsSize > 0;
}

bool ParseHex(const char*& p, const char* end, std::uint64_t& value) {
  value = 0;
  const char* begin = p;
  for (; p < end; ++p) {
    const char c = *p;
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      break;
    }
    value = (value << 4) | digit;
  }
  return p != begin;
}

void SkipField(const char*& p, const char* end) {
  while (p < end && *p != ' ') ++p;
  while (p < end && *p == ' ') ++p;
}

// Lines: "start-end perms offset dev inode   path".
void ParseMaps(DumpWorkspace& w) {
  w.entryCount = 0;
  const char* p = w.maps;
  const char* const end = w.maps + w.mapsSize;
  while (p < end && w.entryCount < kMaxEntries) {
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
    MapEntry e{};
    const char* q = p;
    bool ok = ParseHex(q, lineEnd, e.start) && q < lineEnd && *q++ == '-' && ParseHex(q, lineEnd, e.end);
    if (ok) {
      while (q < lineEnd && *q == ' ') ++q;
      e.readable = q < lineEnd && *q == 'r';
      SkipField(q, lineEnd);
      ok = ParseHex(q, lineEnd, e.offset);
      while (q < lineEnd && *q == ' ') ++q;
      SkipField(q, lineEnd);  // device
      SkipField(q, lineEnd);  // inode
      e.path = q;
      e.pathSize = static_cast<std::uint32_t>(lineEnd - q);
    }
    if (ok && e.end > e.start) w.entries[w.entryCount++] = e;
    p = lineEnd + 1;
  }
}

// Whether [address, address + size) lies in readable mappings.
bool Readable(const DumpWorkspace& w, std::uint64_t address, std::uint64_t size) {
  if (size == 0 || address + size < address) return false;
  std::uint64_t at = address;
  const std::uint64_t end = address + size;
  for (std::size_t i = 0; i < w.entryCount && at < end; ++i) {
    const MapEntry& e = w.entries[i];
    if (e.end <= at) continue;
    if (e.start > at || !e.readable) return false;
    at = e.end;
  }
  return at >= end;
}

// ---------------------------------------------------------------- ELF build ids

// Copies `size` bytes of process memory at `from` into `to` through the pipe
// `pipeFds`: the kernel reads the source for write(2), so a page the maps call
// readable that still faults (a file cut short under its mapping raises
// SIGBUS) comes back as EFAULT instead of faulting in the handler. The sizes
// are far below the pipe's atomic size. False unless every byte came.
bool CopyMemory(const int pipeFds[2], void* to, std::uint64_t from, std::size_t size) {
  long n;
  do {
    n = ::syscall(SYS_write, pipeFds[1], reinterpret_cast<const void*>(from), size);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  // Drain what was written, also after a short write, so the pipe is empty
  // for the next copy.
  auto* p = static_cast<unsigned char*>(to);
  std::size_t got = 0;
  while (got < static_cast<std::size_t>(n)) {
    const long r = ::syscall(SYS_read, pipeFds[0], p + got, static_cast<std::size_t>(n) - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return got == size;
}

// Copies the GNU build id of the ELF image at `base` into `id` (at most
// `capacity` bytes); returns its size, 0 when there is none or a part of the
// image could not be read.
std::size_t FindBuildId(const DumpWorkspace& w, const int pipeFds[2], std::uint64_t base, unsigned char* id,
                        std::size_t capacity) {
  if (!Readable(w, base, sizeof(Elf64_Ehdr))) return 0;
  Elf64_Ehdr header;
  if (!CopyMemory(pipeFds, &header, base, sizeof header)) return 0;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return 0;
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > 512) return 0;
  const std::uint64_t tableAt = base + header.e_phoff;
  const std::uint64_t tableSize = std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  if (header.e_phoff > (1u << 30) || !Readable(w, tableAt, tableSize)) return 0;
  auto programHeader = [&](unsigned i, Elf64_Phdr& ph) {
    return CopyMemory(pipeFds, &ph, tableAt + std::uint64_t{i} * sizeof(Elf64_Phdr), sizeof ph);
  };
  // The first loaded segment starts at the mapping's start: that gives the
  // load bias for the notes' addresses.
  std::uint64_t firstLoad = UINT64_MAX;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr ph;
    if (!programHeader(i, ph)) return 0;
    if (ph.p_type == PT_LOAD && ph.p_vaddr < firstLoad) firstLoad = ph.p_vaddr;
  }
  if (firstLoad == UINT64_MAX) return 0;
  const std::uint64_t bias = base - (firstLoad & ~std::uint64_t{0xfff});
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr ph;
    if (!programHeader(i, ph)) return 0;
    if (ph.p_type != PT_NOTE || ph.p_filesz > (1u << 20)) continue;
    const std::uint64_t align = ph.p_align == 8 ? 8 : 4;
    const std::uint64_t at = bias + ph.p_vaddr;
    if (!Readable(w, at, ph.p_filesz)) continue;
    std::uint64_t pos = 0;
    while (pos + sizeof(Elf64_Nhdr) <= ph.p_filesz) {
      Elf64_Nhdr note;
      if (!CopyMemory(pipeFds, &note, at + pos, sizeof note)) return 0;
      const std::uint64_t nameAt = pos + sizeof note;
      const std::uint64_t descAt = nameAt + ((std::uint64_t{note.n_namesz} + align - 1) & ~(align - 1));
      const std::uint64_t next = descAt + ((std::uint64_t{note.n_descsz} + align - 1) & ~(align - 1));
      if (descAt + note.n_descsz > ph.p_filesz) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && note.n_descsz > 0 && note.n_descsz <= capacity) {
        char name[4];
        if (!CopyMemory(pipeFds, name, at + nameAt, sizeof name)) return 0;
        if (std::memcmp(name, "GNU", 4) == 0) {
          return CopyMemory(pipeFds, id, at + descAt, note.n_descsz) ? note.n_descsz : 0;
        }
      }
      pos = next;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- streams

std::uint32_t AddSystemInfo(DumpWorkspace& w) {
  const SystemFacts& f = w.facts;
  const std::size_t at = Reserve(w, 56);
  if (at == SIZE_MAX) return 0;
  Put16(w, at + 0, f.architecture);
  Put16(w, at + 2, f.level);
  Put16(w, at + 4, f.revision);
  w.out[at + 6] = f.processors;
  w.out[at + 7] = 1;  // a workstation
  struct utsname names {};
  std::uint32_t version[3] = {};
  if (::uname(&names) == 0) {
    // "6.1.0-13-amd64" -> 6, 1, 0
    const char* p = names.release;
    for (int k = 0; k < 3 && *p; ++k) {
      while (*p >= '0' && *p <= '9') version[k] = version[k] * 10 + static_cast<std::uint32_t>(*p++ - '0');
      if (*p == '.') ++p; else break;
    }
  }
  Put32(w, at + 8, version[0]);
  Put32(w, at + 12, version[1]);
  Put32(w, at + 16, version[2]);
  Put32(w, at + 20, kPlatformLinux);
  // The version text: "<system> <release> <version> <machine>".
  char text[4 * sizeof names.release + 4];
  std::size_t size = 0;
  for (const char* part : {names.sysname, names.release, names.version, names.machine}) {
    if (size > 0) text[size++] = ' ';
    for (const char* c = part; *c && size < sizeof text - 1; ++c) text[size++] = *c;
  }
  const std::uint32_t textRva = AddString(w, text, size);
  Put32(w, at + 24, textRva);
  Put32(w, at + 32, f.vendor[0]);
  Put32(w, at + 36, f.vendor[1]);
  Put32(w, at + 40, f.vendor[2]);
  Put32(w, at + 44, f.version);
  Put32(w, at + 48, f.features);
  Put32(w, at + 52, f.amdFeatures);
  return static_cast<std::uint32_t>(at);
}

std::uint32_t AddMiscInfo(DumpWorkspace& w) {
  const std::size_t at = Reserve(w, 24);
  if (at == SIZE_MAX) return 0;
  Put32(w, at + 0, 24);
  Put32(w, at + 4, 1);  // the process id is set
  Put32(w, at + 8, static_cast<std::uint32_t>(::getpid()));
  return static_cast<std::uint32_t>(at);
}

// The AMD64 CONTEXT record from a ucontext_t. Returns its RVA and size via
// the out parameters; size 0 when there is no context.
void AddContext(DumpWorkspace& w, const ucontext_t* uc, std::uint32_t& rva, std::uint32_t& size) {
  rva = 0;
  size = 0;
#if defined(__x86_64__)
  if (uc == nullptr) return;
  const std::size_t at = Reserve(w, kContextAmd64Size);
  if (at == SIZE_MAX) return;
  const greg_t* g = uc->uc_mcontext.gregs;
  // CONTEXT_AMD64 | CONTROL | INTEGER | SEGMENTS | FLOATING_POINT
  Put32(w, at + 48, 0x0010000f);
  const auto csgsfs = static_cast<std::uint64_t>(g[REG_CSGSFS]);
  Put16(w, at + 56, static_cast<std::uint16_t>(csgsfs));          // cs
  Put16(w, at + 62, static_cast<std::uint16_t>(csgsfs >> 32));    // fs
  Put16(w, at + 64, static_cast<std::uint16_t>(csgsfs >> 16));    // gs
  Put16(w, at + 66, static_cast<std::uint16_t>(csgsfs >> 48));    // ss
  Put32(w, at + 68, static_cast<std::uint32_t>(g[REG_EFL]));
  const int order[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                         REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
  for (int i = 0; i < 16; ++i) Put64(w, at + 120 + 8 * static_cast<std::size_t>(i), static_cast<std::uint64_t>(g[order[i]]));
  Put64(w, at + 248, static_cast<std::uint64_t>(g[REG_RIP]));
  if (uc->uc_mcontext.fpregs != nullptr) {
    // The kernel's FXSAVE image has the layout of XMM_SAVE_AREA32.
    std::memcpy(w.out + at + 256, uc->uc_mcontext.fpregs, 512);
    Put32(w, at + 52, uc->uc_mcontext.fpregs->mxcsr);
  }
  rva = static_cast<std::uint32_t>(at);
  size = kContextAmd64Size;
#else
  (void)w;
  (void)uc;
#endif
}

std::uint64_t StackPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return uc ? static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RSP]) : 0;
#else
  (void)uc;
  return 0;
#endif
}

// The stack bytes to keep: from just below the stack pointer up to the end
// of its mapping, at most kStackLimit. After a stack overflow the pointer lies
// below the stack's mapping; then the mapping's lowest bytes are kept.
void FindStack(const DumpWorkspace& w, std::uint64_t sp, std::uint64_t& start, std::uint64_t& size) {
  start = 0;
  size = 0;
  if (sp == 0) return;
  for (std::size_t i = 0; i < w.entryCount; ++i) {
    const MapEntry& e = w.entries[i];
    if (!e.readable) continue;
    std::uint64_t from;
    if (sp >= e.start && sp < e.end) {
      from = sp - e.start >= kStackBelowSp ? sp - kStackBelowSp : e.start;
    } else if (sp < e.start && e.start - sp <= kOverflowReach) {
      from = e.start;
    } else {
      continue;
    }
    start = from;
    size = e.end - from < kStackLimit ? e.end - from : kStackLimit;
    return;
  }
}

std::uint32_t AddModuleList(DumpWorkspace& w) {
  // Count first: the list is one block.
  std::size_t count = 0;
  for (std::size_t i = 0; i < w.entryCount; ++i) {
    const MapEntry& e = w.entries[i];
    if (e.offset == 0 && e.pathSize > 0 && e.path[0] == '/') ++count;
  }
  const std::size_t at = Reserve(w, 4 + kModuleSize * count);
  if (at == SIZE_MAX) return 0;
  // The build ids are copied through this pipe; without one the modules go
  // without their ids.
  int pipeFds[2] = {-1, -1};
  const bool canCopy = ::pipe2(pipeFds, O_CLOEXEC) == 0;
  std::size_t written = 0;
  for (std::size_t i = 0; i < w.entryCount && written < count; ++i) {
    const MapEntry& e = w.entries[i];
    if (e.offset != 0 || e.pathSize == 0 || e.path[0] != '/') continue;
    // The image reaches to the last mapping of the same file that follows.
    std::uint64_t end = e.end;
    for (std::size_t k = i + 1; k < w.entryCount; ++k) {
      const MapEntry& n = w.entries[k];
      if (n.offset == 0 || n.pathSize != e.pathSize || std::memcmp(n.path, e.path, e.pathSize) != 0) break;
      end = n.end;
    }
    const std::size_t m = at + 4 + kModuleSize * written;
    Put64(w, m + 0, e.start);
    const std::uint64_t imageSize = end - e.start;
    Put32(w, m + 8, imageSize > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(imageSize));
    Put32(w, m + 20, AddString(w, e.path, e.pathSize));
    unsigned char id[64];
    const std::size_t idSize = canCopy ? FindBuildId(w, pipeFds, e.start, id, sizeof id) : 0;
    if (idSize > 0) {
      const std::size_t cv = Reserve(w, 4 + idSize);
      if (cv != SIZE_MAX) {
        Put32(w, cv, kCvElfSignature);
        std::memcpy(w.out + cv + 4, id, idSize);
        PutLocation(w, m + 76, static_cast<std::uint32_t>(4 + idSize), static_cast<std::uint32_t>(cv));
      }
    }
    ++written;
  }
  if (canCopy) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
  }
  Put32(w, at, static_cast<std::uint32_t>(written));
  return static_cast<std::uint32_t>(at);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // The raw system call: a sanitizer's write() would check the bytes, and
    // stack memory holds poisoned red zones.
    const long n = ::syscall(SYS_write, fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes process memory; a part the kernel cannot read is written as zeros,
// so the file keeps the layout the directory promises.
bool WriteMemory(int fd, std::uint64_t address, std::uint64_t size) {
  static const unsigned char kZeros[4096] = {};
  while (size > 0) {
    const std::size_t chunk = size < 4096 ? static_cast<std::size_t>(size) : 4096;
    const long n = ::syscall(SYS_write, fd, reinterpret_cast<const void*>(address), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      address += static_cast<std::uint64_t>(n);
      size -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EFAULT) {
      if (!WriteAll(fd, kZeros, chunk)) return false;
      address += chunk;
      size -= chunk;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

DumpWorkspace* PrepareDumpWorkspace() {
  void* memory = ::mmap(nullptr, sizeof(DumpWorkspace), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  auto* w = static_cast<DumpWorkspace*>(memory);  // zero-filled by the kernel
  SystemFacts& f = w->facts;
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  f.processors = static_cast<std::uint8_t>(cpus < 1 ? 1 : cpus > 255 ? 255 : cpus);
#if defined(__x86_64__)
  f.architecture = kArchAmd64;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    f.vendor[0] = b;
    f.vendor[1] = d;
    f.vendor[2] = c;
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    f.version = a;
    f.features = d;
    unsigned family = (a >> 8) & 0xf;
    unsigned model = (a >> 4) & 0xf;
    if (family == 0xf) family += (a >> 20) & 0xff;
    if (family == 0x6 || family >= 0xf) model += ((a >> 16) & 0xf) << 4;
    f.level = static_cast<std::uint16_t>(family);
    f.revision = static_cast<std::uint16_t>((model << 8) | (a & 0xf));
  }
  if (__get_cpuid(0x80000001, &a, &b, &c, &d)) f.amdFeatures = c;
#endif
  return w;
}

bool WriteMinidump(int fd, DumpWorkspace& w, std::uint32_t threadId, const ucontext_t* context,
                   const DumpException* exception, std::uint32_t timeStamp) {
  w.outSize = 0;
  w.outFull = false;
  if (!ReadMaps(w)) w.mapsSize = 0;
  ParseMaps(w);

  const std::uint32_t streamCount = exception ? 7 : 6;
  std::size_t header = Reserve(w, 32 + 12 * streamCount);
  Put32(w, header + 0, kSignature);
  Put32(w, header + 4, kVersion);
  Put32(w, header + 8, streamCount);
  Put32(w, header + 12, 32);
  Put32(w, header + 20, timeStamp);
  std::size_t dir = 32;
  auto addEntry = [&](std::uint32_t type, std::uint32_t size, std::uint32_t rva) {
    Put32(w, dir, type);
    PutLocation(w, dir + 4, size, rva);
    dir += 12;
  };

  const std::uint32_t systemRva = AddSystemInfo(w);
  addEntry(kSystemInfoStream, systemRva ? 56 : 0, systemRva);
  const std::uint32_t miscRva = AddMiscInfo(w);
  addEntry(kMiscInfoStream, miscRva ? 24 : 0, miscRva);

  std::uint32_t contextRva = 0;
  std::uint32_t contextSize = 0;
  AddContext(w, context, contextRva, contextSize);

  if (exception) {
    const std::size_t at = Reserve(w, 168);
    if (at != SIZE_MAX) {
      Put32(w, at + 0, threadId);
      Put32(w, at + 8, exception->signal);
      Put32(w, at + 12, static_cast<std::uint32_t>(exception->code));
      Put64(w, at + 24, exception->address);
      PutLocation(w, at + 160, contextSize, contextRva);
      addEntry(kExceptionStream, 168, static_cast<std::uint32_t>(at));
    } else {
      addEntry(kExceptionStream, 0, 0);
    }
  }

  std::uint64_t stackStart = 0;
  std::uint64_t stackSize = 0;
  FindStack(w, StackPointer(context), stackStart, stackSize);

  const std::size_t threads = Reserve(w, 4 + kThreadSize);
  std::size_t threadStackLocation = SIZE_MAX;
  if (threads != SIZE_MAX) {
    Put32(w, threads, 1);
    const std::size_t t = threads + 4;
    Put32(w, t + 0, threadId);
    Put64(w, t + 24, stackStart);
    threadStackLocation = t + 32;
    PutLocation(w, t + 40, contextSize, contextRva);
    addEntry(kThreadListStream, 4 + kThreadSize, static_cast<std::uint32_t>(threads));
  } else {
    addEntry(kThreadListStream, 0, 0);
  }

  const std::uint32_t modules = AddModuleList(w);
  std::uint32_t moduleCount = 0;
  if (modules != 0) std::memcpy(&moduleCount, w.out + modules, 4);
  addEntry(kModuleListStream, modules ? 4 + kModuleSize * moduleCount : 0, modules);

  const std::size_t memory = Reserve(w, 4 + 16);
  std::size_t memoryLocation = SIZE_MAX;
  if (memory != SIZE_MAX) {
    Put32(w, memory, stackSize > 0 ? 1 : 0);
    Put64(w, memory + 4, stackStart);
    memoryLocation = memory + 12;
    addEntry(kMemoryListStream, stackSize > 0 ? 20 : 4, static_cast<std::uint32_t>(memory));
  } else {
    addEntry(kMemoryListStream, 0, 0);
  }

  // The stack bytes and the maps text follow the built part.
  const std::uint64_t stackRva = (w.outSize + 15) & ~std::uint64_t{15};
  const std::uint64_t mapsRva = stackRva + stackSize;
  if (mapsRva + w.mapsSize > UINT32_MAX) return false;
  if (stackSize > 0) {
    if (threadStackLocation != SIZE_MAX) {
      PutLocation(w, threadStackLocation, static_cast<std::uint32_t>(stackSize), static_cast<std::uint32_t>(stackRva));
    }
    if (memoryLocation != SIZE_MAX) {
      PutLocation(w, memoryLocation, static_cast<std::uint32_t>(stackSize), static_cast<std::uint32_t>(stackRva));
    }
  }
  addEntry(kLinuxMapsStream, static_cast<std::uint32_t>(w.mapsSize), static_cast<std::uint32_t>(mapsRva));

  static const unsigned char kPad[16] = {};
  return WriteAll(fd, w.out, w.outSize) && WriteAll(fd, kPad, stackRva - w.outSize) &&
         WriteMemory(fd, stackStart, stackSize) && WriteAll(fd, w.maps, w.mapsSize);
}

}  // namespace hv::crash
