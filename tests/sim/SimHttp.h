/** @file
  SimHttpService: the HTTP service binding of one NIC handle and the HTTP
  protocol of its children, answering from a scripted HTTPS server.

  By default it behaves as OVMF's HTTP driver over HTTPS was measured to
  (notes/ovmf-https.md):
  - Request connects inside the call: its token is signalled (notify at
    TPL_CALLBACK) before Request returns.
  - Response is synchronous: it completes (token signalled) before it
    returns, gives at most 16384 body bytes per call, and the first call
    (headers) already carries body bytes (16127).
  - The driver allocates the Headers array and each name and value (pool);
    the product frees them.
  - A refused status (4xx, 5xx) fails the first Response with
    EFI_HTTP_ERROR, the token completed and StatusCode filled in, headers
    and the error body in the same call.
  - An empty file (200 with "Content-Length: 0") makes the first Response
    wait the configured TimeOutMillisec for body bytes that never come and
    return EFI_TIMEOUT, the status and headers filled in
    (notes/ovmf-https.md); emptyFileTimesOut = false hands the head back at
    once, as a driver that checks the length would.
  - A stalled server makes Response return EFI_TIMEOUT after the configured
    TimeOutMillisec (the simulated clock advances by it); a cut connection
    gives EFI_CONNECTION_FIN; one more Response after the last byte gives
    EFI_INVALID_PARAMETER.  A failing body-only Response leaves the message
    as the product set it.
  - A URL whose host is a name is resolved through the DNS servers of
    `resolver` (the interface's IPv4 config2; none set: every name
    resolves), as OVMF does inside Request (notes/lab-network.md): without
    a DNS server Request returns EFI_NOT_FOUND at once (no query is sent);
    a name the server does not know (`nameResolves` false) makes Request
    return EFI_TIMEOUT after the firmware's DNS tries (kSimDnsGiveUpUs).
    Either way no request reaches the server.
  - A port a firewall drops (portFault EFI_TIMEOUT) makes Request return
    EFI_TIMEOUT after the TCP connect's 60 s; a closed port
    (EFI_CONNECTION_RESET) fails it at once.
  - "Range: bytes=N-" gets 206 with Content-Length = the remaining bytes and
    a Content-Range, also for N = 0 (as nginx answers); no Range gets 200;
    N at or past the end gets 416 with the unsatisfied-range Content-Range
    (star, slash, size).

  - A Request to a port listed in `requestFailsOnPort` returns that status
    at once and reaches no server: the firmware refusing that port's
    certificate in the TLS handshake (EFI_ABORTED, as measured), nothing
    listening there (EFI_CONNECTION_RESET) or no route (EFI_NO_MAPPING).
    RequestUrls() has every URL asked for, those included.

  A PUT (the log upload) is answered 201 with an empty body, or the
  exchange's `status` (403, 409, 413, ...) with nginx's error page; its body
  is kept in the request's record.  A failing Request or Response is
  scripted as for a GET (FailService, responseFaults).

  Plain HTTP's way, where Response only queues the token, Poll completes
  it and errors come in the token's Status (notes/ovmf-https.md), is
  scripted per Response call: Delay, TokenError, EmptyThroughPoll.

    SimHttpService http(sim());
    http.Install(nic);                              // service binding on the NIC handle
    http.defaults.bodyBytesPerResponse = 1048576;   // a driver that fills the whole buffer
    http.Exchange(1).stallAfterBytes = 65536;       // 1st request: server stops after 64 KiB
    http.Exchange(2).status = HTTP_STATUS_404_NOT_FOUND;
    http.Exchange(1).responseFaults[3] = SimHttpResponseFault::NeverComplete();
    sim().FailService("Http.Request").FailNext(1, EFI_NO_MAPPING);   // any call, by name

  Services by name for sim.FailService (checked before any other work):
  "Http.CreateChild", "Http.DestroyChild", "Http.Configure", "Http.Request",
  "Http.Response", "Http.Cancel", "Http.Poll".

  Inspection: Requests() (what the product sent), Log() (the calls in
  order, teardown included), child counts, Poll and Response counts.  Each log
  entry records whether the product still held its open of the service
  binding at that moment, so the teardown order can be checked.

  Lifetime: make it after the Sim and let it outlive it (a fixture member
  does); it never calls into the simulation when destroyed.
**/
#ifndef TESTS_SIM_SIM_HTTP_H_
#define TESTS_SIM_SIM_HTTP_H_

#include <Uefi.h>
#include <Protocol/Http.h>
#include <Protocol/ServiceBinding.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Sim;
class SimIp4Config2;
class SimIp6Config;

/// Simulated time OVMF's DNS client spends on a name that does not resolve.
constexpr uint64_t kSimDnsGiveUpUs = 5000000;
/// Simulated time OVMF's TCP connect waits for a port that never answers.
constexpr uint64_t kSimConnectGiveUpUs = 60000000;

/// Body bytes of the first HTTPS Response (one TLS record less the head).
constexpr size_t kSimHttpsFirstBodyBytes = 16127;
/// Body bytes of every later HTTPS Response (one TLS record).
constexpr size_t kSimHttpsRecordBytes = 16384;

struct SimHttpHeader {
  std::string name;
  std::string value;
};

/// A fault of one Response call of an exchange.
struct SimHttpResponseFault {
  enum class Kind {
    kFail,            ///< return `status` at once, message untouched
    kNotStarted,      ///< the instance lost its configuration: EFI_NOT_STARTED now and later
    kNeverComplete,   ///< return EFI_SUCCESS, never signal the token
    kDelay,           ///< complete on the first Poll `delayUs` after the call
    kTokenError,      ///< the connection is gone as plain HTTP reports it: this and every later
                      ///< Response returns EFI_SUCCESS and completes the token with `status`, no bytes
    kEmptyThroughPoll,   ///< as plain HTTP delivers: this and every later Response returns EFI_SUCCESS
                         ///< and completes, without a byte, on the first Poll `delayUs` after the call
  };
  Kind       kind = Kind::kFail;
  EFI_STATUS status = EFI_DEVICE_ERROR;
  uint64_t   delayUs = 0;

  static SimHttpResponseFault Fail(EFI_STATUS s) { return {Kind::kFail, s, 0}; }
  static SimHttpResponseFault NotStarted() { return {Kind::kNotStarted, EFI_NOT_STARTED, 0}; }
  static SimHttpResponseFault NeverComplete() { return {Kind::kNeverComplete, EFI_SUCCESS, 0}; }
  static SimHttpResponseFault Delay(uint64_t us) { return {Kind::kDelay, EFI_SUCCESS, us}; }
  static SimHttpResponseFault TokenError(EFI_STATUS s) { return {Kind::kTokenError, s, 0}; }
  /// This and every later Response completes successfully with no byte.
  static SimHttpResponseFault EmptyForever() { return {Kind::kTokenError, EFI_SUCCESS, 0}; }
  /// This and every later Response completes with no byte, through Poll, `us` after the call.
  static SimHttpResponseFault EmptyThroughPoll(uint64_t us) { return {Kind::kEmptyThroughPoll, EFI_SUCCESS, us}; }
};

/// The server's answer to one request and the faults of its exchange.
/// Unset answers follow the server's rules for the file and the Range.
struct SimHttpExchange {
  std::optional<EFI_HTTP_STATUS_CODE>       status;
  std::optional<std::vector<SimHttpHeader>> headers;   ///< replaces every generated header
  std::optional<std::vector<uint8_t>>       body;      ///< replaces the generated body
  std::optional<std::vector<uint8_t>>       file;      ///< the file served (default: the server's)
  std::optional<bool>                       honourRange;
  /// A 206 serves the file from this byte, whatever the Range asked for
  /// (a cache holding the file at another offset); its headers say so.
  std::optional<uint64_t>                   serveFrom;

  size_t firstBodyBytes       = kSimHttpsFirstBodyBytes;   ///< body bytes of the first Response
  size_t bodyBytesPerResponse = kSimHttpsRecordBytes;      ///< body bytes of each later Response
  uint64_t usPerResponse      = 0;       ///< simulated time each synchronous Response takes
  /// false: a refused status comes as a successful first Response (a driver
  /// that leaves the status check to the caller).
  bool refusedFailsResponse   = true;
  /// false: a 200 with "Content-Length: 0" completes the first Response at once.
  bool emptyFileTimesOut      = true;

  bool     requestNeverCompletes = false;   ///< Request succeeds, its token is never signalled
  uint64_t requestDelayUs        = 0;       ///< > 0: the token completes on the first Poll this long after
  std::optional<uint64_t> stallAfterBytes;  ///< the server stops after this many body bytes
  std::optional<uint64_t> cutAfterBytes;    ///< the connection is cut after this many body bytes
  /// What the Response after the cut returns.  OVMF against nginx closing
  /// the TLS connection was seen to give EFI_INVALID_PARAMETER with an
  /// empty body (cutStatus = EFI_INVALID_PARAMETER, cutEmptiesBody = true).
  EFI_STATUS cutStatus      = EFI_CONNECTION_FIN;
  bool       cutEmptiesBody = false;
  /// Faults by Response call of this exchange (1 = the first Response).
  std::map<uint64_t, SimHttpResponseFault> responseFaults;
};

/// What the product sent with one Request.
struct SimHttpRequestRecord {
  EFI_HTTP_METHOD            method;
  std::string                url;          ///< UTF-8
  std::vector<SimHttpHeader> headers;      ///< in the order sent
  uint64_t                   timeUs;
  std::vector<uint8_t>       body;         ///< the request's body (a PUT's)
  /// The header's value, or nothing when it was not sent.
  std::optional<std::string> Header(const std::string &name) const;
};

/// One call the product made, in order.
struct SimHttpLogEntry {
  std::string call;          ///< "CreateChild", "Configure", "Configure(NULL)", "Request", "Response",
                             ///< "Cancel(Request)", "Cancel(Response)", "Cancel(unknown)", "Cancel(NULL)",
                             ///< "DestroyChild"
  EFI_STATUS  result;
  bool        bindingOpen;   ///< the product held its open of the service binding
  uint64_t    timeUs;
};

class SimHttpService {
 public:
  explicit SimHttpService(Sim &sim);
  ~SimHttpService();
  SimHttpService(const SimHttpService &) = delete;
  SimHttpService &operator=(const SimHttpService &) = delete;

  /// Install the service binding on `nic` (nullptr: a new handle).
  EFI_HANDLE Install(EFI_HANDLE nic);
  EFI_HANDLE Handle() const { return handle_; }

  // ---- the server ----
  std::vector<uint8_t> file;      ///< default: SimTestFile()
  bool                 honourRange = true;
  /// Scan the body buffer of every body-only Response (costs a pass over it).
  bool                 checkBodyCleared = false;
  /// The interface whose DNS servers resolve a host name (nullptr: every name resolves).
  const SimIp4Config2 *resolver = nullptr;
  /// Over IPv6 (set instead of `resolver`): the interface's IPv6 DNS servers.
  const SimIp6Config  *resolver6 = nullptr;
  /// false: the DNS server does not know the name (NXDOMAIN).
  bool                 nameResolves = true;
  /// The server's port, once the name resolved: EFI_TIMEOUT, a firewall
  /// drops the connection (Request gives up after kSimConnectGiveUpUs);
  /// EFI_CONNECTION_RESET, nothing listens (at once).  No request reaches
  /// the server.
  std::optional<EFI_STATUS> portFault;
  /// Request to a URL with this port fails at once with the status (see above).
  std::map<unsigned, EFI_STATUS> requestFailsOnPort;
  /// Used for every request that has no exchange of its own.
  SimHttpExchange      defaults;
  /// The exchange of the n-th request (1 = the first, over all children),
  /// made from `defaults` on first use.
  SimHttpExchange &Exchange(unsigned requestNumber);

  // ---- inspection ----
  const std::vector<SimHttpRequestRecord> &Requests() const { return requests_; }
  /// The URL of every Request of a configured child, in order, refused ones included.
  const std::vector<std::string> &RequestUrls() const { return requestUrls_; }
  const std::vector<SimHttpLogEntry>      &Log() const { return log_; }
  /// The calls of Log() without results, e.g. {"Cancel(Response)", "Configure(NULL)", "DestroyChild"}.
  std::vector<std::string> Calls() const;
  /// The last configuration handed to Configure (non-NULL).
  std::optional<EFI_HTTP_CONFIG_DATA>    LastConfig() const { return lastConfig_; }
  std::optional<EFI_HTTPv4_ACCESS_POINT> LastAccessPoint() const { return lastAccessPoint_; }
  /// The IPv6 access point of the last Configure that gave one.
  std::optional<EFI_HTTPv6_ACCESS_POINT> LastAccessPoint6() const { return lastAccessPoint6_; }
  size_t   ChildrenCreated() const { return created_; }
  size_t   ChildrenDestroyed() const { return destroyed_; }
  size_t   LiveChildren() const;
  uint64_t PollCalls() const { return polls_; }
  uint64_t ResponseCalls() const { return responses_; }
  /// With checkBodyCleared: body-only Responses whose buffer held a
  /// non-zero byte on entry (the product clears its receive buffer first).
  uint64_t DirtyBodyBuffers() const { return dirtyBodies_; }

 private:
  struct Instance;
  struct Pending;

  static EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
  static EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);
  static EFI_STATUS EFIAPI GetModeData(EFI_HTTP_PROTOCOL *This, EFI_HTTP_CONFIG_DATA *Data);
  static EFI_STATUS EFIAPI Configure(EFI_HTTP_PROTOCOL *This, EFI_HTTP_CONFIG_DATA *Data);
  static EFI_STATUS EFIAPI Request(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token);
  static EFI_STATUS EFIAPI Cancel(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token);
  static EFI_STATUS EFIAPI Response(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token);
  static EFI_STATUS EFIAPI Poll(EFI_HTTP_PROTOCOL *This);

  static SimHttpService *Owner(EFI_SERVICE_BINDING_PROTOCOL *This);
  static Instance       *InstanceOf(EFI_HTTP_PROTOCOL *This);

  EFI_STATUS DoCreateChild(EFI_HANDLE *child);
  EFI_STATUS DoDestroyChild(EFI_HANDLE child);
  EFI_STATUS DoConfigure(Instance &instance, EFI_HTTP_CONFIG_DATA *data);
  EFI_STATUS DoRequest(Instance &instance, EFI_HTTP_TOKEN *token);
  std::optional<EFI_STATUS> ResolveHost(const std::string &url);
  EFI_STATUS DoResponse(Instance &instance, EFI_HTTP_TOKEN *token);
  EFI_STATUS DoCancel(Instance &instance, EFI_HTTP_TOKEN *token);
  EFI_STATUS DoPoll(Instance &instance);

  void       PrepareAnswer(Instance &instance, const SimHttpRequestRecord &request);
  void       PreparePutAnswer(Instance &instance);
  EFI_STATUS DeliverFirst(Instance &instance, EFI_HTTP_MESSAGE *message);
  EFI_STATUS DeliverBody(Instance &instance, EFI_HTTP_MESSAGE *message);
  EFI_STATUS CopyBody(Instance &instance, EFI_HTTP_MESSAGE *message, size_t limit);
  void       NoteDirtyBody(const EFI_HTTP_MESSAGE &message);
  void       CompleteToken(EFI_HTTP_TOKEN *token, EFI_STATUS status, const char *who);
  void       DropPending(Instance &instance);
  EFI_STATUS Record(const char *call, EFI_STATUS result);
  bool       BindingOpen() const;

  Sim                                     &sim_;
  EFI_HANDLE                               handle_ = nullptr;
  struct Binding {
    EFI_SERVICE_BINDING_PROTOCOL protocol;
    SimHttpService              *owner;
  } binding_;
  std::vector<std::unique_ptr<Instance>>   instances_;
  std::map<unsigned, SimHttpExchange>      script_;
  unsigned                                 requestNumber_ = 0;
  std::vector<SimHttpRequestRecord>        requests_;
  std::vector<std::string>                 requestUrls_;
  std::vector<SimHttpLogEntry>             log_;
  std::optional<EFI_HTTP_CONFIG_DATA>      lastConfig_;
  std::optional<EFI_HTTPv4_ACCESS_POINT>   lastAccessPoint_;
  std::optional<EFI_HTTPv6_ACCESS_POINT>   lastAccessPoint6_;
  size_t                                   created_ = 0;
  size_t                                   destroyed_ = 0;
  uint64_t                                 polls_ = 0;
  uint64_t                                 responses_ = 0;
  uint64_t                                 dirtyBodies_ = 0;
};

#endif
