// hv.ini load and save of the default file beside reading and writing the
// same bytes with plain file calls (the references); the table-driven
// ApplyIniValues of the parsed default file beside the bare parse of its
// lines into IniValues (target: at most 3x); and the localised-text
// lookup's worst case (a missing key asked in a translated language, which
// falls through both tables) beside an unordered_map lookup of a key.
// Compare the time columns of each pair.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bench/support/scratch_folder.h"
#include "settings/ini.h"
#include "settings/settings.h"
#include "text/localize.h"
#include "text/text_tables.h"

namespace {

namespace fs = std::filesystem;

struct Files {
  hv::bench::ScratchFolder scratch{"hv-bench-settings"};
  fs::path dir = scratch.path();
  fs::path ini;
  std::string text;
  std::size_t keyLines = 0;  // the "key = value" lines of `text`
  bool ok = false;           // the default file was written
  Files() {
    ini = dir / "hv.ini";
    text = hv::ComposeSettingsText(hv::Settings());
    hv::Settings defaults;
    ok = hv::SaveSettings(ini, defaults);
    // Counted line by line here, without the parser the benchmark times: the
    // written file has one line per key, and no key twice.
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string_view line = hv::TrimSpaceView(std::string_view(text).substr(start, end - start));
      if (!line.empty() && line[0] != '#' && line[0] != ';' && line[0] != '[' &&
          line.find('=') != std::string_view::npos) {
        ++keyLines;
      }
      start = end + 1;
    }
  }
};

// A few values of the default file, as the written file spells them.
bool HasDefaultValues(const hv::IniValues& values) {
  const hv::Settings defaults;
  const auto is = [&](std::string_view key, const std::string& want) {
    const auto it = values.find(key);
    return it != values.end() && it->second == want;
  };
  return is("display.width", std::to_string(defaults.display.width)) &&
         is("enhanced_graphics.film_grain_type", "1") &&
         is("extras.livesplit_zeda", std::to_string(defaults.extras.livesplit_zeda));
}

Files& Fixture() {
  static Files files;
  return files;
}

void BM_PlainRead(benchmark::State& state) {
  Files& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("no settings file");
    return;
  }
  std::string bytes;
  for (auto _ : state) {
    const int fd = ::open(f.ini.c_str(), O_RDONLY | O_CLOEXEC);
    bytes.resize(f.text.size());
    const ssize_t got = fd < 0 ? -1 : ::read(fd, bytes.data(), bytes.size());
    if (fd >= 0) ::close(fd);
    if (got != static_cast<ssize_t>(bytes.size())) {
      state.SkipWithError("read failed");
      return;
    }
  }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMicrosecond);

void BM_LoadSettings(benchmark::State& state) {
  Files& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("no settings file");
    return;
  }
  for (auto _ : state) {
    hv::Settings s;
    if (!hv::LoadSettings(f.ini, s)) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(s.display.width);
  }
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

// The bare parse of the default file's lines into the key-value table: the
// reference of the table-driven load below (same bytes, same thread).
void BM_ParseIniText(benchmark::State& state) {
  Files& f = Fixture();
  for (auto _ : state) {
    hv::IniValues values;
    hv::ReadIniText(values, f.text);
    if (values.size() != f.keyLines || !HasDefaultValues(values)) {
      state.SkipWithError("parse lost keys or values");
      return;
    }
    benchmark::DoNotOptimize(values.size());
  }
}
BENCHMARK(BM_ParseIniText)->Unit(benchmark::kMicrosecond);

// The table-driven load of the parsed default file into a record.
void BM_ApplyIniValues(benchmark::State& state) {
  Files& f = Fixture();
  hv::IniValues values;
  hv::ReadIniText(values, f.text);
  const hv::Settings defaults;
  hv::Settings s;
  for (auto _ : state) {
    hv::ApplyIniValues(values, s);
    if (s.display.width != defaults.display.width || s.enhancedGraphics.film_grain_type != 1 ||
        s.extras.livesplit_zeda != defaults.extras.livesplit_zeda) {
      state.SkipWithError("load gave other values");
      return;
    }
    benchmark::DoNotOptimize(s.display.width);
  }
  if (hv::ComposeSettingsText(s) != f.text) state.SkipWithError("load of the default file is not the default");
}
BENCHMARK(BM_ApplyIniValues)->Unit(benchmark::kMicrosecond);

void BM_PlainWrite(benchmark::State& state) {
  Files& f = Fixture();
  const fs::path path = f.dir / "plain.ini";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const ssize_t put = fd < 0 ? -1 : ::write(fd, f.text.data(), f.text.size());
    if (fd >= 0 && ::close(fd) != 0) {
      state.SkipWithError("close failed");
      return;
    }
    if (put != static_cast<ssize_t>(f.text.size())) {
      state.SkipWithError("write failed");
      return;
    }
  }
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMicrosecond);

// The same file calls as the save (write, flush to disk, rename) without composing the text.
void BM_PlainWriteSyncRename(benchmark::State& state) {
  Files& f = Fixture();
  const fs::path path = f.dir / "plain.ini";
  const fs::path temp = f.dir / "plain.ini.tmp";
  for (auto _ : state) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      state.SkipWithError("open failed");
      return;
    }
    const bool written = ::write(fd, f.text.data(), f.text.size()) == static_cast<ssize_t>(f.text.size()) &&
                         ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
      state.SkipWithError("write failed");
      return;
    }
  }
}
BENCHMARK(BM_PlainWriteSyncRename)->Unit(benchmark::kMicrosecond);

void BM_ComposeSettingsText(benchmark::State& state) {
  const hv::Settings s;
  const std::string expected = hv::ComposeSettingsText(s);
  if (expected.empty()) {
    state.SkipWithError("the settings text is empty");
    return;
  }
  for (auto _ : state) {
    std::string text = hv::ComposeSettingsText(s);
    benchmark::DoNotOptimize(text.data());
    if (text != expected) {
      state.SkipWithError("the same settings composed a different text");
      return;
    }
  }
}
BENCHMARK(BM_ComposeSettingsText)->Unit(benchmark::kMicrosecond);

void BM_SaveSettings(benchmark::State& state) {
  Files& f = Fixture();
  hv::Settings s;
  for (auto _ : state) {
    if (!hv::SaveSettings(f.ini, s)) {
      state.SkipWithError("save failed");
      return;
    }
  }
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMicrosecond);

// Keys of the English table, and a missing key of typical length.
std::unordered_map<std::string_view, std::string_view>& EnglishMap() {
  static std::unordered_map<std::string_view, std::string_view> map = [] {
    std::unordered_map<std::string_view, std::string_view> m;
    for (std::size_t i = 0; i < hv::text::kEnglish.count; ++i) {
      m.emplace(hv::text::kEnglish.rows[i].key, hv::text::kEnglish.rows[i].text);
    }
    return m;
  }();
  return map;
}
constexpr std::string_view kMissing = "pc_note_hdr_missing_setting";
constexpr std::string_view kPresent = "pc_note_hdr_highlight_saturation";

// Lookups cannot fail, but the keys must be what the names say: the missing
// key in no table, the present one in English only (so language 3 falls back).
bool KeysAsNamed(benchmark::State& state) {
  const bool asNamed = !EnglishMap().contains(kMissing) && hv::Localize(kMissing, 3) == kMissing &&
                       EnglishMap().contains(kPresent) && hv::TranslatedText(kPresent, 3).empty() &&
                       hv::Localize(kPresent, 3) == EnglishMap().at(kPresent);
  if (!asNamed) state.SkipWithError("the keys are not as the benchmark expects");
  return asNamed;
}

void BM_UnorderedMapMissing(benchmark::State& state) {
  auto& map = EnglishMap();
  if (!KeysAsNamed(state)) return;
  std::string_view key = kMissing;
  for (auto _ : state) {
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(map.find(key));
  }
}
BENCHMARK(BM_UnorderedMapMissing);

void BM_LocalizeMissingKey(benchmark::State& state) {
  if (!KeysAsNamed(state)) return;
  std::string_view key = kMissing;
  for (auto _ : state) {
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(hv::Localize(key, 3));
  }
}
BENCHMARK(BM_LocalizeMissingKey);

void BM_UnorderedMapPresent(benchmark::State& state) {
  auto& map = EnglishMap();
  if (!KeysAsNamed(state)) return;
  std::string_view key = kPresent;
  for (auto _ : state) {
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(map.find(key));
  }
}
BENCHMARK(BM_UnorderedMapPresent);

void BM_LocalizeEnglishFallback(benchmark::State& state) {
  if (!KeysAsNamed(state)) return;
  std::string_view key = kPresent;
  for (auto _ : state) {
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(hv::Localize(key, 3));
  }
}
BENCHMARK(BM_LocalizeEnglishFallback);

}  // namespace
