// VerifyFile over a large buffer, timed here, one run per "run" line on
// stdin: bench/host_figures.py runs openssl over the same bytes (the file
// written first) between two runs, so both see the same machine.  Each run
// reports its wall and CPU seconds and the digest VerifyFile wrote to the
// log, which the script compares with openssl's.
#include <time.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../BenchFirmware.h"
#include "FiguresProbe.h"
#include "sequence/VerifyFile.h"
#include "sim/SimTestFile.h"

namespace {

double ClockSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool WriteWholeFile(const char *path, const std::vector<uint8_t> &bytes) {
  FILE *out = std::fopen(path, "wb");
  if (out == nullptr) {
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

/**
  The digest of the log's last dump, in 64 hex digits, or "" when there is
  none.  Each byte of the dump is a blank and four hex digits, the byte's
  two first.
**/
std::string DigestFromLog(const std::string &log) {
  static const char kHeading[] = "VerifyFile(): Input File Digest:";
  std::string       digest;
  size_t            at = log.rfind(kHeading);
  if (at == std::string::npos) {
    return digest;
  }
  for (at += sizeof(kHeading) - 1; at + 4 < log.size() && digest.size() < 64; at++) {
    const char *group = log.c_str() + at;
    if (group[0] == ' ' && std::isxdigit(group[1]) && std::isxdigit(group[2]) && std::isxdigit(group[3]) &&
        std::isxdigit(group[4])) {
      digest.append(group + 1, 2);
      at += 4;
    }
  }
  return digest.size() == 64 ? digest : std::string();
}

}  // namespace

int RunVerifyProbe(size_t mebibytes, const char *filePath) {
  const std::vector<uint8_t> file = SimTestFile(mebibytes * kProbeMiB);
  if (!WriteWholeFile(filePath, file)) {
    std::fprintf(stderr, "host_figures_probe: cannot write the test file to %s: %s\n", filePath, std::strerror(errno));
    return 2;
  }
  BenchFirmware   firmware;
  sim::SimVolume &stick = firmware.AddLogStick();
  std::printf("{\"ready\": true, \"bytes\": %zu}\n", file.size());
  std::fflush(stdout);

  char command[32];
  while (std::fgets(command, sizeof(command), stdin) != nullptr && std::strncmp(command, "run", 3) == 0) {
    firmware.TruncateLog();   // the simulated stick rewrites the whole file per record
    const double     wallStart = ClockSeconds(CLOCK_MONOTONIC);
    const double     cpuStart  = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const EFI_STATUS status    = VerifyFile(file.data(), file.size());
    const double     cpuEnd    = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double     wallEnd   = ClockSeconds(CLOCK_MONOTONIC);
    const std::string digest   = DigestFromLog(stick.ReadText(kBenchLogPath).value_or(""));
    std::printf("{\"wall_s\": %.6f, \"cpu_s\": %.6f, \"status\": %llu, \"digest\": \"%s\"}\n", wallEnd - wallStart,
                cpuEnd - cpuStart, static_cast<unsigned long long>(status), digest.c_str());
    std::fflush(stdout);
  }
  return 0;
}
