// For the benchmarks only: preloaded into VARNEK (LD_PRELOAD), it turns
// fsync and fdatasync into calls that do nothing, so the runner can show
// how much of a run is the wait for the disk that a safe save asks for.
// Never part of the tool.
extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
