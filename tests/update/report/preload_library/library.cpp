// Present in the process, nothing more.
extern "C" int hv_report_preload_probe() { return 1; }
