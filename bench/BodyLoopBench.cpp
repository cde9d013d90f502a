// The body loop: one whole FileDownloader attempt through the simulated
// HTTPS driver, which hands back 16384 body bytes per Response as the real
// firmware does (about 4,100 Responses per 64 MiB).
//
// Shows the body loop's targets:
//   cleared/B    bytes of ReceiveBuffer cleared per byte received: ~1 (only
//                what the previous Response wrote), not 64 (1 MiB per 16 KiB)
//   peak_MiB     pool high-water mark: the file, the 1 MiB receive buffer and
//                a few KiB (over_file_KiB ~1024 + small): no second copy
//   responses    Response calls; progress_lines at most 101
// and the speed of the product's own work: each iteration also runs the
// simulated driver alone over the same file (Request, every Response, the
// pool blocks of the same sizes) and the reported time is the attempt's
// minus the driver's, so bytes_per_second is the product's share.
// sim_share is how much of the whole attempt the simulation took.  On a
// machine busy with other work the mean varies from run to run; best_MiB/s
// is the product's share from the fastest attempt and driver runs.
// BodyLoop_PieceWork times the two things the loop does with each 16 KiB
// piece (copy it into the content buffer, clear it), which make up most of
// the product's share.
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "BenchFirmware.h"
#include "http/FileDownloader.h"
#include "http/HttpCallState.h"
#include "sim/SimTestFile.h"

namespace {

constexpr size_t kMiB = 1048576;
using Clock = std::chrono::steady_clock;

double SecondsBetween(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

struct AttemptResult {
  double        seconds = 0;
  bool          complete = false;   ///< EFI_SUCCESS and the file byte for byte
  uint64_t      responses = 0;
  size_t        poolPeak = 0;
  ZeroMemCounts zeroed;
  size_t        progressLines = 0;
  uint64_t      logRecords = 0;
};

size_t CountOccurrences(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    count++;
  }
  return count;
}

/// One fresh download attempt of `file`, the product as the sequence calls it.
AttemptResult RunAttempt(const std::vector<uint8_t> &file, size_t bytesPerResponse) {
  BenchFirmware   firmware;
  sim::SimVolume &stick = firmware.AddLogStick();
  SimHttpService &http  = firmware.AddHttpNic();
  http.file                          = file;
  http.defaults.bodyBytesPerResponse = bytesPerResponse;

  NETWORK_MESSAGE_CODE messageCode = NETWORK_UNKNOWN_ERROR;
  EFI_HTTP_STATUS_CODE httpStatus  = HTTP_STATUS_UNSUPPORTED_STATUS;
  firmware.ResetPoolWatch();
  ResetZeroMemCounts();

  const Clock::time_point start  = Clock::now();
  const EFI_STATUS        status = FileDownloader(FALSE, &messageCode, &httpStatus);
  const Clock::time_point end    = Clock::now();

  AttemptResult result;
  result.seconds  = SecondsBetween(start, end);
  result.complete = status == EFI_SUCCESS && gContentBuffer != NULL && gContentLength == file.size() &&
                    gDownloadedBytes == file.size() && std::memcmp(gContentBuffer, file.data(), file.size()) == 0;
  result.responses     = http.ResponseCalls();
  result.poolPeak      = firmware.PoolPeakBytes();
  result.zeroed        = ZeroMemCounted();
  result.progressLines = CountOccurrences(firmware.sim().console.Text(), "] Downloaded ");
  result.logRecords    = static_cast<uint64_t>(stick.writeCalls);
  return result;
}

VOID EFIAPI MarkTokenDone(IN EFI_EVENT Event, IN VOID *Context) { *static_cast<volatile BOOLEAN *>(Context) = TRUE; }

/// Free the header array the driver handed back with the first response.
void FreeResponseHeaders(EFI_HTTP_MESSAGE &response) {
  for (UINTN i = 0; i < response.HeaderCount; ++i) {
    FreePool(response.Headers[i].FieldName);
    FreePool(response.Headers[i].FieldValue);
  }
  FreePool(response.Headers);
  response.Headers     = nullptr;
  response.HeaderCount = 0;
}

/**
  The simulated firmware's share of an attempt: the same child, request and
  Responses into a 1 MiB buffer, and pool blocks of the file's and the
  receive buffer's size (the simulated pool fills new blocks, and the host
  faults their pages in), without anything the product does with the bytes.
  Returns the seconds it took, or a negative number when the file did not
  arrive whole.
**/
double RunDriverAlone(const std::vector<uint8_t> &file, size_t bytesPerResponse) {
  BenchFirmware   firmware;
  SimHttpService &service = firmware.AddHttpNic();
  service.file                          = file;
  service.defaults.bodyBytesPerResponse = bytesPerResponse;

  static CHAR16 url[]          = u"https://downloads.example.com/dlzone/netprov/efi_staging/testfile1g.dat";
  static CHAR8  hostName[]     = "Host";
  static CHAR8  hostValue[]    = "downloads.example.com";
  static CHAR8  rangeName[]    = "Range";
  static CHAR8  rangeValue[]   = "bytes=0-";
  EFI_HTTP_HEADER        headers[] = {{hostName, hostValue}, {rangeName, rangeValue}};
  EFI_HTTP_REQUEST_DATA  requestData{HttpMethodGet, url};
  EFI_HTTP_MESSAGE       request{};
  EFI_HTTP_RESPONSE_DATA responseData{};
  EFI_HTTP_MESSAGE       response{};
  EFI_HTTP_TOKEN         requestToken{};
  EFI_HTTP_TOKEN         responseToken{};
  volatile BOOLEAN       requestDone  = FALSE;
  volatile BOOLEAN       responseDone = FALSE;
  EFI_HTTPv4_ACCESS_POINT node{};
  EFI_HTTP_CONFIG_DATA    config{};
  EFI_SERVICE_BINDING_PROTOCOL *binding = nullptr;
  EFI_HANDLE                    child   = nullptr;
  EFI_HTTP_PROTOCOL            *http    = nullptr;
  VOID                         *content = nullptr;
  VOID                         *receive = nullptr;

  const Clock::time_point start = Clock::now();
  gBS->HandleProtocol(firmware.Nic(), &gEfiHttpServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&binding));
  binding->CreateChild(binding, &child);
  gBS->HandleProtocol(child, &gEfiHttpProtocolGuid, reinterpret_cast<VOID **>(&http));
  node.UseDefaultAddress       = TRUE;
  config.HttpVersion           = HttpVersion11;
  config.TimeOutMillisec       = HTTP_DRIVER_TIMEOUT_MS;
  config.AccessPoint.IPv4Node  = &node;
  http->Configure(http, &config);
  gBS->AllocatePool(EfiBootServicesData, file.size(), &content);
  gBS->AllocatePool(EfiBootServicesData, HTTP_RECEIVE_BUFFER_SIZE, &receive);
  gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MarkTokenDone, const_cast<BOOLEAN *>(&requestDone),
                   &requestToken.Event);
  gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MarkTokenDone, const_cast<BOOLEAN *>(&responseDone),
                   &responseToken.Event);

  request.Data.Request  = &requestData;
  request.HeaderCount   = 2;
  request.Headers       = headers;
  requestToken.Message  = &request;
  EFI_STATUS status     = http->Request(http, &requestToken);

  response.Data.Response = &responseData;
  response.BodyLength    = HTTP_RECEIVE_BUFFER_SIZE;
  response.Body          = receive;
  responseToken.Message  = &response;
  if (status == EFI_SUCCESS) {
    status = http->Response(http, &responseToken);
  }
  size_t received = (status == EFI_SUCCESS) ? response.BodyLength : 0;
  if (status == EFI_SUCCESS) {
    FreeResponseHeaders(response);
  }
  while (status == EFI_SUCCESS && received < file.size()) {
    response.Data.Response = nullptr;
    response.BodyLength    = HTTP_RECEIVE_BUFFER_SIZE;
    response.Body          = receive;
    status                 = http->Response(http, &responseToken);
    received += (status == EFI_SUCCESS) ? response.BodyLength : 0;
  }

  http->Configure(http, nullptr);
  binding->DestroyChild(binding, child);
  gBS->CloseEvent(requestToken.Event);
  gBS->CloseEvent(responseToken.Event);
  gBS->FreePool(receive);
  gBS->FreePool(content);
  const Clock::time_point end = Clock::now();

  return (status == EFI_SUCCESS && received == file.size()) ? SecondsBetween(start, end) : -1.0;
}

void BM_FileDownloaderAttempt(benchmark::State &state) {
  const size_t                size             = static_cast<size_t>(state.range(0)) * kMiB;
  const size_t                bytesPerResponse = static_cast<size_t>(state.range(1));
  const std::vector<uint8_t> &file             = BenchTestFile(size);
  AttemptResult               last;
  double                      attemptSeconds = 0;
  double                      driverSeconds  = 0;
  double                      bestAttempt    = 1e9;
  double                      bestDriver     = 1e9;

  // One untimed pair first: the host heap grows to its peak once, so no
  // timed run pays for faulting fresh memory in.
  RunDriverAlone(file, bytesPerResponse);
  RunAttempt(file, bytesPerResponse);

  for (auto _ : state) {
    const double        driver  = RunDriverAlone(file, bytesPerResponse);
    const AttemptResult attempt = RunAttempt(file, bytesPerResponse);
    if (driver < 0 || !attempt.complete) {
      FailBenchmark(state, driver < 0 ? "the simulated driver alone did not deliver the file"
                                      : "the attempt did not download the file byte for byte");
      break;
    }
    // The product's share; a driver run slower than the attempt (noise on
    // a busy machine) must not give a negative time.
    state.SetIterationTime(std::max(attempt.seconds - driver, 1e-6));
    attemptSeconds += attempt.seconds;
    driverSeconds += driver;
    bestAttempt = std::min(bestAttempt, attempt.seconds);
    bestDriver  = std::min(bestDriver, driver);
    last = attempt;
  }
  if (attemptSeconds <= 0) {
    return;
  }

  const double bytes = static_cast<double>(size);
  state.SetLabel("target: cleared/B ~1, peak ~ file + 1 MiB");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["cleared/B"]      = static_cast<double>(last.zeroed.reclearedBytes) / bytes;
  state.counters["zero_fill/B"]    = static_cast<double>(last.zeroed.freshBlockBytes) / bytes;
  state.counters["responses"]      = static_cast<double>(last.responses);
  state.counters["progress_lines"] = static_cast<double>(last.progressLines);
  state.counters["log_records"]    = static_cast<double>(last.logRecords);
  state.counters["peak_MiB"]       = static_cast<double>(last.poolPeak) / kMiB;
  state.counters["over_file_KiB"]  = (static_cast<double>(last.poolPeak) - bytes) / 1024.0;
  state.counters["sim_share"]      = driverSeconds / attemptSeconds;
  // The fastest runs of each kind: what the machine gives when nothing else
  // competes for it.
  state.counters["best_MiB/s"]     = bytes / kMiB / std::max(bestAttempt - bestDriver, 1e-6);
  state.counters["with_sim_MiB/s"] =
      static_cast<double>(state.iterations()) * bytes / kMiB / attemptSeconds;
}

/**
  The two per-piece operations of the body loop on their own: CopyMem of a
  piece from the receive buffer into the content buffer (walking through
  64 MiB as a download does) and ZeroMem of the piece in the receive buffer.
**/
void BM_BodyLoopPiece(benchmark::State &state) {
  const size_t         piece    = static_cast<size_t>(state.range(1));
  const bool           clearing = state.range(0) != 0;
  std::vector<uint8_t> content(64 * kMiB);
  std::vector<uint8_t> receive(HTTP_RECEIVE_BUFFER_SIZE, 0x5A);
  size_t               offset = 0;

  for (auto _ : state) {
    if (clearing) {
      ZeroMem(receive.data(), piece);
    } else {
      CopyMem(content.data() + offset, receive.data(), piece);
      offset = (offset + piece + piece <= content.size()) ? offset + piece : 0;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * piece));
  state.SetLabel(clearing ? "ZeroMem of the piece in ReceiveBuffer" : "CopyMem of the piece into the content buffer");
}

/// Each iteration is a whole attempt and a whole driver-alone run; the
/// product's share is their difference, so more runs steady it.
void RegisterBodyLoop(int64_t mebibytes, int64_t bytesPerResponse, int64_t iterations) {
  benchmark::RegisterBenchmark("BodyLoop_FileDownloaderAttempt", BM_FileDownloaderAttempt)
      ->ArgNames({"MiB", "bytes_per_Response"})
      ->Args({mebibytes, bytesPerResponse})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(iterations);
}

const bool gBodyLoopRegistered = [] {
  RegisterBodyLoop(64, static_cast<int64_t>(kSimHttpsRecordBytes), 8);
  RegisterBodyLoop(256, static_cast<int64_t>(kSimHttpsRecordBytes), 3);
  RegisterBodyLoop(64, HTTP_RECEIVE_BUFFER_SIZE, 8);
  benchmark::RegisterBenchmark("BodyLoop_PieceWork", BM_BodyLoopPiece)
      ->ArgNames({"clear", "bytes"})
      ->Args({0, static_cast<int64_t>(kSimHttpsRecordBytes)})
      ->Args({1, static_cast<int64_t>(kSimHttpsRecordBytes)})
      ->MinTime(0.2);
  return true;
}();

}  // namespace
