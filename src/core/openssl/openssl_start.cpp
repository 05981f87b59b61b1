/*
 * Runs the OpenSSL initialisation in a function-local static, so concurrent first callers block
 * until the single attempt ends; a failure is not retried.
 */
#include "core/openssl/openssl_start.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "core/log.h"

namespace hv {

bool StartOpenSsl() {
  static const bool started = [] {
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1) return true;
    char reason[256] = "no reason given";
    // With an empty error queue the default text is logged.
    if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, reason, sizeof reason);
    LogError("openssl: the library could not be started: {}", reason);
    return false;
  }();
  return started;
}

}  // namespace hv
