// The leak checker of these tests' AddressSanitizer builds skips the
// threads' TLS: with the VR runtime's session on lavapipe, its walk over the
// main thread's dynamic TLS blocks at exit reads a stale block record and
// crashes after the tests passed (GCC 12's sanitizer with this glibc). Heap
// and stacks are still scanned.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
