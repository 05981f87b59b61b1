// A reader of minidump files for the tests, written from the published
// layout (the header "MDMP", the stream directory, the system info,
// exception, thread list, module list and memory list streams, the AMD64
// CONTEXT record and CodeView records), independent of the writer's code.
// Every read is bounds-checked; a fault in the file gives an error text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv::test {

struct DumpThread {
  std::uint32_t id = 0;
  std::uint64_t stackStart = 0;
  std::uint32_t stackSize = 0;
  std::uint32_t contextSize = 0;
  std::uint64_t rsp = 0;  // from the AMD64 context, when there is one
  std::uint64_t rip = 0;
};

struct DumpModule {
  std::uint64_t base = 0;
  std::uint32_t size = 0;
  std::string name;     // UTF-16 names here are ASCII
  std::string buildId;  // lower-case hex of a "BpEL" CodeView record
};

struct DumpException {
  std::uint32_t threadId = 0;
  std::uint32_t code = 0;
  std::uint64_t address = 0;
  std::uint32_t contextSize = 0;
};

struct Minidump {
  std::uint32_t version = 0;
  std::vector<std::uint32_t> streamTypes;
  std::uint16_t architecture = 0;
  std::uint32_t platform = 0;
  std::optional<std::uint32_t> processId;
  std::optional<DumpException> exception;
  std::vector<DumpThread> threads;
  std::vector<DumpModule> modules;
  std::uint32_t memoryRanges = 0;
  std::string maps;  // the Linux maps stream's text
};

// Reads a minidump; nullopt with `error` set when the file breaks the layout.
std::optional<Minidump> ReadMinidump(const std::vector<unsigned char>& bytes, std::string& error);

}  // namespace hv::test
