// Starts OpenSSL once per process without the clean-up it would otherwise
// register with atexit.
//
// That clean-up frees OpenSSL's library context, its provider and method
// stores, its locks and its thread-local error keys while exit() runs,
// whether or not another thread is still inside OpenSSL. Our detached
// network threads (the update check, the crash-report and log uploads) can
// be in a TLS handshake or freeing a connection at that moment; left alive,
// OpenSSL is simply cut off with them by _exit. Only the first start in a
// process decides whether the handler is registered, so this must run before
// the first use of OpenSSL anywhere, libcurl's global init included: every
// code path that reaches OpenSSL calls it first.
//
// Thread-safe; the first call does the work, later calls return its result.
// A failure is logged once; OpenSSL then starts itself on first use, as it
// would without this call.
#pragma once

namespace hv {

bool StartOpenSsl();

}  // namespace hv
