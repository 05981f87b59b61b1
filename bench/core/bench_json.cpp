// The data-file JSON reader on a 4 MB document beside reading the same file
// into memory (the reference), and the update side's reader for scale.
// Compare the bytes_per_second columns.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "bench/support/scratch_folder.h"
#include "core/json.h"
#include "core/json_reader.h"

namespace {

// A document shaped like the program's data files: objects of numbers,
// names with escapes, small arrays, a few comments.
std::string MakeDocument(std::size_t targetBytes) {
  std::mt19937 rng(2014);
  std::uniform_real_distribution<double> real(-1000.0, 1000.0);
  std::uniform_int_distribution<int> small(0, 9999);
  std::string out = "// generated\n{\n  \"version\": 3,\n  \"entries\": [\n";
  for (int i = 0; out.size() < targetBytes; ++i) {
    if (i > 0) out += ",\n";
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "    {\"name\": \"entry_%d \\\"quoted\\\" \\u00e9\", \"id\": %d, \"scale\": %.6f,\n"
                  "     \"offset\": [%.4f, %.4f, %.4f], \"enabled\": %s, \"parent\": null,\n"
                  "     \"tags\": [\"a\", \"bb\", \"ccc\"], /* note */ \"weight\": %de-3}",
                  i, small(rng), real(rng), real(rng), real(rng), real(rng), i % 2 ? "true" : "false", small(rng));
    out += buf;
  }
  out += "\n  ]\n}\n";
  return out;
}

struct Fixture {
  hv::bench::ScratchFolder scratch{"hv-bench-json"};
  std::string text;
  std::filesystem::path path = scratch / "document.json";
  Fixture() {
    text = MakeDocument(4u << 20);
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }
};

Fixture& Doc() {
  static Fixture fixture;
  return fixture;
}

void BM_ReadFileIntoMemory(benchmark::State& state) {
  Fixture& f = Doc();
  for (auto _ : state) {
    std::ifstream in(f.path, std::ios::binary);
    std::string bytes(f.text.size(), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in || in.gcount() != static_cast<std::streamsize>(bytes.size())) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_ReadFileIntoMemory)->Unit(benchmark::kMillisecond);

// The parse alone: the tree is freed outside the timing.
void BM_JsonParse(benchmark::State& state) {
  Fixture& f = Doc();
  for (auto _ : state) {
    auto value = std::make_unique<hv::json::Value>();
    std::string error;
    if (!hv::json::Parse(f.text, *value, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(value->object.data());
    state.PauseTiming();
    value.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

// The parse and freeing the tree again, as a one-off load does.
void BM_JsonParseAndFree(benchmark::State& state) {
  Fixture& f = Doc();
  for (auto _ : state) {
    hv::json::Value value;
    std::string error;
    if (!hv::json::Parse(f.text, value, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(value.object.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_JsonParseAndFree)->Unit(benchmark::kMillisecond);

void BM_JsonReaderParse(benchmark::State& state) {
  // The update side's reader has no comments: parse the same document with
  // its two comments blanked out.
  static const std::string text = [] {
    std::string t = Doc().text;
    for (std::size_t at = 0; (at = t.find("/* note */", at)) != std::string::npos;) t.replace(at, 10, 10, ' ');
    t.replace(0, t.find('\n'), t.find('\n'), ' ');
    return t;
  }();
  for (auto _ : state) {
    hv::JsonNode node;
    hv::JsonReader reader(text);
    if (!reader.ParseDocument(node)) {
      state.SkipWithError("parse failed");
      return;
    }
    benchmark::DoNotOptimize(node.members.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReaderParse)->Unit(benchmark::kMillisecond);

}  // namespace
