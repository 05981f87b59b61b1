// A 64 MiB file over loopback HTTP from the test server (Python, sending with
// sendfile): hv::net::Download into a callback that counts the bytes, against
// a bare libcurl transfer of the same file into a discarding callback with
// the same 256 KiB buffer, one fresh handle and connection per transfer in
// both. Compare BM_Download with BM_BareLibcurl (wall-clock time).
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <string>

#include "bench/support/scratch_folder.h"
#include "support/net/http_test_server.h"
#include "update/net/download.h"

namespace {

constexpr std::uint64_t kFileBytes = 64u * 1048576;

// The server and its file, made once for both benchmarks.
hv::test::HttpTestServer* Server() {
  // The server's files go into a folder of the benchmark's own, not into
  // TMPDIR, which need not exist; made first, it is removed after the server.
  static const hv::bench::ScratchFolder folder("hv-bench-download");
  static std::unique_ptr<hv::test::HttpTestServer> server = [] {
    hv::test::ClearProxyEnvironment();
    auto s = std::make_unique<hv::test::HttpTestServer>(folder.path());
    if (s->started()) {
      std::ofstream(s->FilesFolder() / "big.bin", std::ios::binary) << hv::test::PatternBytes(0, kFileBytes);
    }
    return s;
  }();
  return server->started() ? server.get() : nullptr;
}

void BM_Download(benchmark::State& state) {
  hv::test::HttpTestServer* server = Server();
  if (server == nullptr) {
    state.SkipWithError("the test server did not start");
    return;
  }
  std::uint64_t counted = 0;
  hv::net::DownloadRequest request;
  request.url = server->HttpUrl("/big.bin");
  request.allow_url = [](const std::string&) { return true; };
  request.on_data = [&counted](const char*, std::uint64_t size) {
    counted += size;
    return true;
  };
  for (auto _ : state) {
    counted = 0;
    const hv::net::DownloadResult result = hv::net::Download(request);
    if (!result.ok || result.bytes_received != kFileBytes || counted != kFileBytes) {
      state.SkipWithError(("download failed: " + result.error).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

std::size_t Discard(char*, std::size_t size, std::size_t count, void* counted) {
  *static_cast<std::uint64_t*>(counted) += size * count;
  return size * count;
}

void BM_BareLibcurl(benchmark::State& state) {
  hv::test::HttpTestServer* server = Server();
  if (server == nullptr) {
    state.SkipWithError("the test server did not start");
    return;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string url = server->HttpUrl("/big.bin");
  for (auto _ : state) {
    std::uint64_t counted = 0;
    CURL* h = curl_easy_init();
    if (h == nullptr) {
      state.SkipWithError("no easy handle");
      return;
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 262144L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &counted);
    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    if (code != CURLE_OK || status != 200 || counted != kFileBytes) {
      state.SkipWithError("bare transfer failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_BareLibcurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
