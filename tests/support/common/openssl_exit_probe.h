// Whether OpenSSL is still alive when the process ends. A test registers
// ExitWithOpenSslState with atexit before the code under test first starts
// OpenSSL; exit handlers run in reverse order, so the probe runs after any
// handler that start registered, and ends the process with 0 when OpenSSL
// still works or kOpenSslCleanedUp when its clean-up has already run.
//
// Run it in a fresh process (a death test in the "threadsafe" style, which
// runs the test program again for that one test): an OpenSSL started before
// the probe was registered would clean up after it and go unseen.
#pragma once

#include <openssl/crypto.h>
#include <unistd.h>

namespace hv::test {

inline constexpr int kOpenSslCleanedUp = 7;

inline void ExitWithOpenSslState() {
  // Any start fails once OPENSSL_cleanup has run ("library has been stopped").
  _exit(OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1 ? 0 : kOpenSslCleanedUp);
}

}  // namespace hv::test
