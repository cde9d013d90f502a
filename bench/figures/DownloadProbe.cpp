// The download and its memcpy baseline, each made once so that callgrind
// can count their instructions (bench/host_figures.py runs them with
// --toggle-collect on FileDownloader and on CopyFileInPieces).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../BenchFirmware.h"
#include "FiguresProbe.h"
#include "http/FileDownloader.h"
#include "sim/SimTestFile.h"

/**
  Copy `size` bytes from `source` to `content` with the C library's memcpy,
  `piece` bytes per call, as the body loop stores each response.  Not
  inlined: callgrind collects from its entry.
**/
__attribute__((noinline)) void CopyFileInPieces(uint8_t *content, const uint8_t *source, size_t size, size_t piece) {
  for (size_t offset = 0; offset < size; offset += piece) {
    std::memcpy(content + offset, source + offset, std::min(piece, size - offset));
  }
}

int RunDownloadProbe(size_t mebibytes, size_t bytesPerResponse) {
  const size_t   size = mebibytes * kProbeMiB;
  BenchFirmware  firmware;
  firmware.AddLogStick();
  SimHttpService &http               = firmware.AddHttpNic();
  http.file                          = SimTestFile(size);
  http.defaults.bodyBytesPerResponse = bytesPerResponse;

  NETWORK_MESSAGE_CODE messageCode = NETWORK_UNKNOWN_ERROR;
  EFI_HTTP_STATUS_CODE httpStatus  = HTTP_STATUS_UNSUPPORTED_STATUS;
  firmware.ResetPoolWatch();
  const EFI_STATUS status   = FileDownloader(FALSE, &messageCode, &httpStatus);
  const bool       complete = status == EFI_SUCCESS && gContentBuffer != NULL && gContentLength == size &&
                        std::memcmp(gContentBuffer, http.file.data(), size) == 0;
  std::printf("{\"complete\": %s, \"bytes\": %zu, \"responses\": %llu, \"pool_peak_bytes\": %zu}\n",
              complete ? "true" : "false", size, static_cast<unsigned long long>(http.ResponseCalls()),
              firmware.PoolPeakBytes());
  if (!complete) {
    std::fprintf(stderr, "host_figures_probe: the download did not deliver the file byte for byte (status %#llx)\n",
                 static_cast<unsigned long long>(status));
  }
  return complete ? 0 : 1;
}

int RunMemcpyProbe(size_t mebibytes, size_t bytesPerPiece) {
  const size_t               size   = mebibytes * kProbeMiB;
  const std::vector<uint8_t> source = SimTestFile(size);
  std::vector<uint8_t>       content(size);
  CopyFileInPieces(content.data(), source.data(), size, bytesPerPiece);
  const bool same = content == source;
  std::printf("{\"complete\": %s, \"bytes\": %zu}\n", same ? "true" : "false", size);
  return same ? 0 : 1;
}
