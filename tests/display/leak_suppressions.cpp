// Leaks of libraries under the tests, told apart by the library's name:
// SDL's D-Bus connection keeps a read buffer, and Mesa's software Vulkan
// driver keeps a small block from its one-time set-up each time it is loaded
// (the adapter tests keep it loaded, so its name stays known).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libvulkan_lvp.so\n";
}
