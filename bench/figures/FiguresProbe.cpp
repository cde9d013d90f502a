// Entry of the host figures' probe: the command line picks one measurement.
//
//   host_figures_probe download MIB BYTES_PER_RESPONSE
//   host_figures_probe memcpy MIB BYTES_PER_PIECE
//   host_figures_probe verify MIB FILE
//   host_figures_probe cycles
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FiguresProbe.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: host_figures_probe download MIB BYTES_PER_RESPONSE\n"
               "       host_figures_probe memcpy MIB BYTES_PER_PIECE\n"
               "       host_figures_probe verify MIB FILE\n"
               "       host_figures_probe cycles\n");
  return 2;
}

/// A whole positive number of at most `limit`, or 0 with a message.
size_t ParseCount(const char *text, const char *what, size_t limit) {
  char              *end   = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || value == 0 || value > limit) {
    std::fprintf(stderr, "host_figures_probe: %s must be a whole number from 1 to %zu, got '%s'\n", what, limit, text);
    return 0;
  }
  return static_cast<size_t>(value);
}

}  // namespace

int main(int argc, char **argv) {
  // As the benchmarks do: firmware pool memory is mapped before the
  // application runs, so freed host memory is kept for reuse.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);

  const char *command = argc > 1 ? argv[1] : "";
  if (std::strcmp(command, "cycles") == 0 && argc == 2) {
    return RunCycleProbe();
  }
  if (argc != 4) {
    return Usage();
  }
  const size_t mebibytes = ParseCount(argv[2], "MIB", 4096);
  if (mebibytes == 0) {
    return 2;
  }
  if (std::strcmp(command, "verify") == 0) {
    return RunVerifyProbe(mebibytes, argv[3]);
  }
  const size_t piece = ParseCount(argv[3], "the bytes per piece", kProbeMiB);
  if (piece == 0) {
    return 2;
  }
  if (std::strcmp(command, "download") == 0) {
    return RunDownloadProbe(mebibytes, piece);
  }
  if (std::strcmp(command, "memcpy") == 0) {
    return RunMemcpyProbe(mebibytes, piece);
  }
  return Usage();
}
