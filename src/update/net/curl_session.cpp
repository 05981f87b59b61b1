#include "update/net/curl_session.h"

#include <mutex>
#include <string>

#include "core/log.h"
#include "core/openssl/openssl_start.h"
#include "update/net/test_certificates.h"

namespace hv::net {
namespace {

// No curl_global_cleanup: detached threads may still be downloading while
// the process ends. For the same reason OpenSSL, which libcurl's TLS runs on,
// is started first without its exit-time clean-up.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    StartOpenSsl();
    if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      LogError("net: libcurl could not be started: {}", curl_easy_strerror(code));
    }
  });
}

// Never destroyed: a detached upload thread may still start a request while
// static objects are torn down at the end of the process.
struct TestCa {
  std::mutex mutex;
  std::string file;
};
TestCa& TestCaState() {
  static TestCa* const state = new TestCa;
  return *state;
}

std::string TestCaFile() {
  TestCa& state = TestCaState();
  std::lock_guard lock(state.mutex);
  return state.file;
}

}  // namespace

void SetTestCertificateAuthority(const std::filesystem::path& pemFile) {
  TestCa& state = TestCaState();
  std::lock_guard lock(state.mutex);
  state.file = pemFile.string();
}

int IdleCheck::OnProgress(void* self, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
  auto& check = *static_cast<IdleCheck*>(self);
  // Asked before the idle rule, so that a cancel during a stall reads as the
  // cancel it is rather than the time-out it would become. Nothing may be
  // thrown through libcurl: a throw ends the transfer and is kept.
  if (check.cancelled_ != nullptr && *check.cancelled_) {
    try {
      if ((*check.cancelled_)()) {
        check.cancelSeen_ = true;
        return 1;
      }
    } catch (...) {
      check.thrown_ = std::current_exception();
      return 1;
    }
  }
  curl_off_t connectedAfterUs = 0;
  curl_easy_getinfo(check.handle_, CURLINFO_PRETRANSFER_TIME_T, &connectedAfterUs);
  return check.Observe(connectedAfterUs != 0, downNow + upNow, std::chrono::steady_clock::now()) ? 1 : 0;
}

bool IdleCheck::Observe(bool connected, curl_off_t moved, std::chrono::steady_clock::time_point now) {
  // Until the connection stands (and its TLS handshake is done), the connect
  // time-out governs.
  if (!connected || moved != lastMoved_) {
    lastMoved_ = moved;
    lastChange_ = now;
    return false;
  }
  if (timeoutMs_ > 0 && now - lastChange_ > std::chrono::milliseconds(timeoutMs_)) {
    timedOut_ = true;
    return true;
  }
  return false;
}

CurlEasy OpenEasy() {
  GlobalInitOnce();
  return CurlEasy(curl_easy_init());
}

bool SetCommonOptions(CURL* handle, const UrlParts& parts, const char* protocols, std::int32_t timeoutMs,
                      IdleCheck& idle) {
  const std::string url = RequestUrl(parts);
  bool ok = curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK;
  ok = ok && curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK;
  ok = ok && curl_easy_setopt(handle, CURLOPT_USERAGENT, "hv-port") == CURLE_OK;
  ok = ok && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK;
  ok = ok && curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK;
  // A proxy's answer to CONNECT is no answer of the server.
  ok = ok && curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (timeoutMs > 0) ok = ok && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs)) == CURLE_OK;
  ok = ok && curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &IdleCheck::OnProgress) == CURLE_OK;
  ok = ok && curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &idle) == CURLE_OK;
  const std::string testCa = TestCaFile();
  if (!testCa.empty()) {
    ok = ok && curl_easy_setopt(handle, CURLOPT_CAINFO, testCa.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  return ok;
}

}  // namespace hv::net
