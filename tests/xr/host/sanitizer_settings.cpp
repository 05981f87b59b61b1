// The leak checker of these tests' AddressSanitizer builds does not follow
// __tls_get_addr: with the VR runtime's session on lavapipe, its walk over
// the dynamic TLS blocks it recorded through that hook reads a stale block
// record at exit and crashes after the tests passed (GCC 12's sanitizer with
// this glibc; seen when ctest runs a test alone). The threads' static TLS,
// heap and stacks are still scanned.
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }
