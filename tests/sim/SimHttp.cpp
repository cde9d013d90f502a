// SimHttpService: the HTTP service binding and HTTP protocol of a simulated
// NIC, answering from a scripted HTTPS server the way OVMF's driver does.
#include "sim/SimHttp.h"
#include "sim/SimIp6Config.h"
#include "sim/SimIp4Config2.h"

#include <algorithm>
#include <cstring>

#include "sim/Sim.h"
#include "sim/SimConsole.h"
#include "sim/SimTestFile.h"

namespace {

/// 4xx and 5xx: the driver fails the first Response with EFI_HTTP_ERROR.
bool IsRefused(EFI_HTTP_STATUS_CODE code) {
  // The status codes are enumerators numbered in the order the UEFI header lists them, not the
  // values 400 to 505, so this range test relies on that order.
  return code >= HTTP_STATUS_400_BAD_REQUEST && code <= HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED;
}

// The statuses for which PrepareAnswer serves the complete file. 206 is left out because its body
// is a slice; DeliverFirst names it separately where both kinds count.
bool IsWholeFileStatus(EFI_HTTP_STATUS_CODE code) {
  return code == HTTP_STATUS_100_CONTINUE || code == HTTP_STATUS_200_OK || code == HTTP_STATUS_202_ACCEPTED;
}

bool SameNameIgnoringCase(const std::string &a, const std::string &b) {
  // The size test must come first: std::equal is given no end for b and would read past a shorter
  // one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, which a plain char may hold, hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

/// The offset N of "bytes=N-", if the value has that shape.
std::optional<uint64_t> RangeStart(const std::string &value) {
  // The whole value has to match. "bytes=100-" gives 100, while "bytes=100-199", "bytes=-500" and
  // "bytes=100" give nothing, and PrepareAnswer then answers as if no range had been asked for.
  const std::string prefix = "bytes=";
  if (value.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  size_t   at = prefix.size();
  uint64_t n  = 0;
  if (at >= value.size() || !std::isdigit(static_cast<unsigned char>(value[at]))) {
    return std::nullopt;
  }
  for (; at < value.size() && std::isdigit(static_cast<unsigned char>(value[at])); ++at) {
    n = n * 10 + static_cast<uint64_t>(value[at] - '0');
  }
  // The loop stopped at the first non-digit; it must be the dash and also the last character,
  // which turns away ranges with an end and lists of ranges.
  if (at + 1 != value.size() || value[at] != '-') {
    return std::nullopt;
  }
  return n;
}

/// True when the headers carry "Content-Length: 0".
bool SaysEmptyFile(const std::vector<SimHttpHeader> &headers) {
  for (const auto &header : headers) {
    // The name matches in any case, but the value must be exactly "0"; "00" or " 0" would not
    // count.
    if (SameNameIgnoringCase(header.name, "Content-Length") && header.value == "0") {
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> ErrorPage(const std::string &title) {
  std::string page = "<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" + title +
                     "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
  return std::vector<uint8_t>(page.begin(), page.end());
}

std::string Utf8Of(const CHAR16 *text) {
  std::u16string wide;
  // A null pointer is read like a text without characters, so callers need not check the URL
  // first.
  for (; text != nullptr && *text != 0; ++text) {
    wide.push_back(*text);
  }
  return SimToUtf8(wide);
}

/// The port of a URL ("https://host:port/..."), 443 when it names none.
unsigned UrlPort(const std::string &url) {
  const size_t start     = url.find("://");
  const size_t from      = (start == std::string::npos) ? 0 : start + 3;
  const size_t authority = url.find('/', from);
  const std::string host = url.substr(from, authority == std::string::npos ? std::string::npos : authority - from);
  const size_t colon     = host.rfind(':');
  if (colon == std::string::npos || host.find(']', colon) != std::string::npos) {
    return 443;
  }
  return static_cast<unsigned>(std::stoul(host.substr(colon + 1)));
}

// Building a std::string from a null pointer is undefined, so a null header field is recorded as a
// visible marker that a test can find.
std::string TextOf(const CHAR8 *text) { return text == nullptr ? std::string("<NULL>") : std::string(text); }

}  // namespace

std::optional<std::string> SimHttpRequestRecord::Header(const std::string &name) const {
  // Unlike the lookups in PrepareAnswer, this one compares the name exactly, including case, and
  // returns the first match. A test thus sees the spelling that was really sent.
  for (const auto &header : headers) {
    if (header.name == name) {
      return header.value;
    }
  }
  return std::nullopt;
}

/// One pending token: a request or response that completes later or never.
struct SimHttpService::Pending {
  // The caller's token, not a copy: it and its message must stay valid until the token is
  // completed or cancelled.
  EFI_HTTP_TOKEN *token;
  bool            isRequest;
  bool            never;
  // Absolute time on the simulated clock, compared with the current time in DoPoll. It has no
  // meaning when never is set.
  uint64_t        dueUs;
  bool            empty = false;   ///< completes without a byte (kEmptyThroughPoll)
};

/// One child: its HTTP protocol (first, so This leads back here) and the
/// state of its exchange with the server.
struct SimHttpService::Instance {
  EFI_HTTP_PROTOCOL     protocol;
  SimHttpService       *owner;
  EFI_HANDLE            handle = nullptr;
  // Cleared by DoDestroyChild while the object itself stays in instances_, so a late call through
  // the old protocol pointer is reported by InstanceOf instead of reading freed memory.
  bool                  live = true;
  bool                  configured = false;
  // Taken from the configuration in milliseconds; the clock counts microseconds, so a time-out of
  // 5000 advances it by 5,000,000.
  UINT32                timeoutMs = 0;
  // Set once a Request has been accepted and cleared by Configure(NULL); DoResponse refuses to run
  // without it.
  bool                  requested = false;
  SimHttpExchange       exchange;
  EFI_HTTP_STATUS_CODE  status = HTTP_STATUS_UNSUPPORTED_STATUS;
  std::vector<SimHttpHeader> headers;
  std::vector<uint8_t>  body;
  // Bytes of body already handed out, and so the offset at which the next copy starts.
  size_t                sent = 0;
  // Decides between DeliverFirst and DeliverBody; each accepted Request resets it.
  bool                  headSent = false;
  // Counts from 1 within a request and is the key looked up in the exchange's responseFaults.
  uint64_t              responseCalls = 0;
  // Neither a new Request nor Configure resets this or emptyAfterUs, so both last as long as the
  // child.
  std::optional<EFI_STATUS> brokenWith;   // kTokenError: every Response completes with it
  std::optional<uint64_t>   emptyAfterUs; // kEmptyThroughPoll: every Response completes empty through Poll
  // This and responseToken are only compared, to name a Cancel in the log. They keep their value
  // after completion, so they must not be dereferenced.
  EFI_HTTP_TOKEN       *requestToken = nullptr;
  EFI_HTTP_TOKEN       *responseToken = nullptr;
  std::vector<Pending>  pending;
};

// The binding holds the protocol first and the owner after it, which lets the static entries get
// from This back to this object.
SimHttpService::SimHttpService(Sim &sim) : sim_(sim), binding_{{CreateChild, DestroyChild}, this} {
  file = SimTestFile();
}

SimHttpService::~SimHttpService() = default;

EFI_HANDLE SimHttpService::Install(EFI_HANDLE nic) {
  // With a null nic a new handle is made and labelled here. The handle is kept because BindingOpen
  // matches the tracked opens against it.
  handle_ = sim_.handles.Install(nic, gEfiHttpServiceBindingProtocolGuid, &binding_.protocol,
                                 nic == nullptr ? "http-nic" : std::string());
  return handle_;
}

SimHttpExchange &SimHttpService::Exchange(unsigned requestNumber) {
  // The first use of a number copies the defaults into the script. Changing the defaults
  // afterwards does not touch that entry, so set them before asking for an exchange. DoRequest
  // numbers requests from 1.
  auto found = script_.find(requestNumber);
  if (found == script_.end()) {
    found = script_.emplace(requestNumber, defaults).first;
  }
  return found->second;
}

std::vector<std::string> SimHttpService::Calls() const {
  std::vector<std::string> calls;
  for (const auto &entry : log_) {
    calls.push_back(entry.call);
  }
  return calls;
}

size_t SimHttpService::LiveChildren() const {
  // Destroyed children stay in instances_, so its size would count them too.
  return static_cast<size_t>(
      std::count_if(instances_.begin(), instances_.end(), [](const auto &instance) { return instance->live; }));
}

bool SimHttpService::BindingOpen() const {
  // Any agent's open counts, whatever its attributes; the handle database is asked afresh each
  // time, so no state of its own can go stale.
  for (const auto &open : sim_.handles.Opens()) {
    if (open.handle == handle_ && SimGuidEqual(open.protocol, gEfiHttpServiceBindingProtocolGuid) &&
        open.count > 0) {
      return true;
    }
  }
  return false;
}

EFI_STATUS SimHttpService::Record(const char *call, EFI_STATUS result) {
  // Each entry also keeps whether the binding was open and the time at the moment of logging,
  // which is after any wait the call simulated. The result is passed through so that callers can
  // log and return in one statement.
  log_.push_back({call, result, BindingOpen(), sim_.clock.NowUs()});
  return result;
}

void SimHttpService::CompleteToken(EFI_HTTP_TOKEN *token, EFI_STATUS status, const char *who) {
  // The status has to be in place before the event is signalled, because whoever reacts to the
  // event reads it.
  token->Status = status;
  sim_.events.SignalFromDriver(token->Event, who);
}

void SimHttpService::DropPending(Instance &instance) {
  // As the firmware aborts what is still queued, signalling each token.
  std::vector<Pending> pending;
  // The list is emptied before the first signal. Code that runs on a signal and queues or cancels
  // a token then changes the instance's list, not the one being walked.
  pending.swap(instance.pending);
  for (const auto &item : pending) {
    CompleteToken(item.token, EFI_ABORTED, item.isRequest ? "HTTP request (aborted)" : "HTTP response (aborted)");
  }
}

// ---- entries ----

SimHttpService *SimHttpService::Owner(EFI_SERVICE_BINDING_PROTOCOL *This) {
  return reinterpret_cast<Binding *>(This)->owner;
}

SimHttpService::Instance *SimHttpService::InstanceOf(EFI_HTTP_PROTOCOL *This) {
  // The cast works only while protocol is the first member of Instance. A destroyed child is
  // recorded as an error but still returned, so the entry carries on and answers from the
  // remaining state.
  auto *instance = reinterpret_cast<Instance *>(This);
  if (!instance->live) {
    Sim::Current().RecordError("HTTP protocol used after its child was destroyed");
  }
  return instance;
}

EFI_STATUS EFIAPI SimHttpService::CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  // A status from EnterService ends the call: it is logged as the result and the body never runs,
  // so no state changes. The other entries follow the same pattern.
  if (auto failure = Sim::Current().EnterService("Http.CreateChild")) {
    return Owner(This)->Record("CreateChild", *failure);
  }
  return Owner(This)->DoCreateChild(ChildHandle);
}

EFI_STATUS EFIAPI SimHttpService::DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  if (auto failure = Sim::Current().EnterService("Http.DestroyChild")) {
    return Owner(This)->Record("DestroyChild", *failure);
  }
  return Owner(This)->DoDestroyChild(ChildHandle);
}

EFI_STATUS EFIAPI SimHttpService::GetModeData(EFI_HTTP_PROTOCOL *This, EFI_HTTP_CONFIG_DATA *Data) {
  Sim &sim = Sim::Current();
  // The returned value is dropped on purpose of the fixed answer: this call ends in
  // EFI_UNSUPPORTED either way and leaves Data untouched.
  sim.EnterService("Http.GetModeData");
  sim.RecordUnsupported("Http.GetModeData");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SimHttpService::Configure(EFI_HTTP_PROTOCOL *This, EFI_HTTP_CONFIG_DATA *Data) {
  // The instance is looked up before EnterService because the failure path needs its owner for the
  // log.
  Instance *instance = InstanceOf(This);
  if (auto failure = Sim::Current().EnterService("Http.Configure")) {
    return instance->owner->Record(Data == nullptr ? "Configure(NULL)" : "Configure", *failure);
  }
  return instance->owner->DoConfigure(*instance, Data);
}

EFI_STATUS EFIAPI SimHttpService::Request(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token) {
  Instance *instance = InstanceOf(This);
  if (auto failure = Sim::Current().EnterService("Http.Request")) {
    return instance->owner->Record("Request", *failure);
  }
  return instance->owner->DoRequest(*instance, Token);
}

EFI_STATUS EFIAPI SimHttpService::Cancel(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token) {
  Instance *instance = InstanceOf(This);
  if (auto failure = Sim::Current().EnterService("Http.Cancel")) {
    return instance->owner->Record("Cancel", *failure);
  }
  return instance->owner->DoCancel(*instance, Token);
}

EFI_STATUS EFIAPI SimHttpService::Response(EFI_HTTP_PROTOCOL *This, EFI_HTTP_TOKEN *Token) {
  Instance *instance = InstanceOf(This);
  // Counted ahead of EnterService, so calls that fail there are included.
  instance->owner->responses_++;
  if (auto failure = Sim::Current().EnterService("Http.Response")) {
    return instance->owner->Record("Response", *failure);
  }
  return instance->owner->DoResponse(*instance, Token);
}

EFI_STATUS EFIAPI SimHttpService::Poll(EFI_HTTP_PROTOCOL *This) {
  Instance *instance = InstanceOf(This);
  // Polls are counted but not written to the log, on the failure path as well.
  instance->owner->polls_++;
  if (auto failure = Sim::Current().EnterService("Http.Poll")) {
    return *failure;
  }
  return instance->owner->DoPoll(*instance);
}

// ---- service binding ----

EFI_STATUS SimHttpService::DoCreateChild(EFI_HANDLE *child) {
  if (child == nullptr) {
    return Record("CreateChild", EFI_INVALID_PARAMETER);
  }
  auto instance = std::make_unique<Instance>();
  // The order must follow the fields of EFI_HTTP_PROTOCOL, since the initialiser goes by position.
  instance->protocol = {GetModeData, Configure, Request, Cancel, Response, Poll};
  instance->owner    = this;
  // *child NULL asks for a new handle; otherwise the protocol joins it.
  instance->handle = sim_.handles.Install(*child, gEfiHttpProtocolGuid, &instance->protocol,
                                          "http-child#" + std::to_string(created_ + 1));
  *child = instance->handle;
  // Only the owning pointer moves; the Instance keeps its address, so the protocol pointer
  // installed above stays valid when the vector grows.
  instances_.push_back(std::move(instance));
  created_++;
  return Record("CreateChild", EFI_SUCCESS);
}

EFI_STATUS SimHttpService::DoDestroyChild(EFI_HANDLE child) {
  for (auto &instance : instances_) {
    // The live test skips children destroyed earlier. Destroying the same child twice therefore
    // ends in EFI_UNSUPPORTED below.
    if (instance->live && instance->handle == child) {
      // Queued tokens are aborted while the child is still live and its protocol still installed.
      DropPending(*instance);
      instance->configured = false;
      instance->live       = false;
      sim_.handles.Uninstall(child, gEfiHttpProtocolGuid);
      destroyed_++;
      return Record("DestroyChild", EFI_SUCCESS);
    }
  }
  return Record("DestroyChild", EFI_UNSUPPORTED);
}

// ---- HTTP protocol ----

EFI_STATUS SimHttpService::DoConfigure(Instance &instance, EFI_HTTP_CONFIG_DATA *data) {
  if (data == nullptr) {
    // Resetting aborts what is queued and forgets the request, so the child needs both a new
    // Configure and a new Request before Response works again.
    DropPending(instance);
    instance.configured = false;
    instance.requested  = false;
    return Record("Configure(NULL)", EFI_SUCCESS);
  }
  if (instance.configured) {
    return Record("Configure", EFI_ALREADY_STARTED);
  }
  // AccessPoint is a union of two pointers, so this test covers the IPv6 node as well.
  if (data->AccessPoint.IPv4Node == nullptr) {
    return Record("Configure", EFI_INVALID_PARAMETER);
  }
  // This copies only the pointer to the access point, which belongs to the caller. The node itself
  // is therefore copied separately below, by address family.
  lastConfig_ = *data;
  if (data->LocalAddressIsIPv6) {
    lastAccessPoint6_ = *data->AccessPoint.IPv6Node;
  } else {
    lastAccessPoint_ = *data->AccessPoint.IPv4Node;
  }
  instance.configured = true;
  instance.timeoutMs  = data->TimeOutMillisec;
  return Record("Configure", EFI_SUCCESS);
}

std::optional<EFI_STATUS> SimHttpService::ResolveHost(const std::string &url) {
  // An empty result means the request may go on; a status is what Request must return.
  const size_t start = url.find("://");
  const size_t from  = (start == std::string::npos) ? 0 : start + 3;
  const std::string host = url.substr(from, url.find_first_of(":/", from) - from);
  const bool literal = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
  // Address literals need no name lookup, and without a resolver the lookup is not simulated at
  // all.
  if ((resolver == nullptr && resolver6 == nullptr) || literal || (!host.empty() && host[0] == '[')) {
    return std::nullopt;
  }
  // When both resolvers are set, the IPv6 one alone decides.
  if (resolver6 != nullptr ? !resolver6->HasDnsServers() : !resolver->HasDnsServers()) {
    return EFI_NOT_FOUND;
  }
  if (!nameResolves) {
    // The lookup's waiting time passes on the simulated clock, so the caller's own deadlines see
    // it.
    sim_.clock.Advance(kSimDnsGiveUpUs);
    return EFI_TIMEOUT;
  }
  return std::nullopt;
}

EFI_STATUS SimHttpService::DoRequest(Instance &instance, EFI_HTTP_TOKEN *token) {
  if (!instance.configured) {
    return Record("Request", EFI_NOT_STARTED);
  }
  if (token == nullptr || token->Message == nullptr || token->Message->Data.Request == nullptr ||
      token->Event == nullptr) {
    return Record("Request", EFI_INVALID_PARAMETER);
  }
  EFI_HTTP_MESSAGE    *message = token->Message;
  const std::string    url     = Utf8Of(message->Data.Request->Url);
  // Noted before the failures below are tried, so requestUrls_ also holds requests that never
  // reach the server, while requests_ holds only those that do.
  requestUrls_.push_back(url);
  if (auto refused = requestFailsOnPort.find(UrlPort(url)); refused != requestFailsOnPort.end()) {
    return Record("Request", refused->second);
  }
  if (auto unresolved = ResolveHost(Utf8Of(message->Data.Request->Url))) {
    return Record("Request", *unresolved);
  }
  if (portFault) {
    // A connection time-out costs simulated time; any other fault is returned at once.
    if (*portFault == EFI_TIMEOUT) {
      sim_.clock.Advance(kSimConnectGiveUpUs);
    }
    return Record("Request", *portFault);
  }
  SimHttpRequestRecord record{message->Data.Request->Method, Utf8Of(message->Data.Request->Url), {},
                              sim_.clock.NowUs(), {}};
  for (UINTN i = 0; message->Headers != nullptr && i < message->HeaderCount; ++i) {
    record.headers.push_back({TextOf(message->Headers[i].FieldName), TextOf(message->Headers[i].FieldValue)});
  }
  if (message->Body != nullptr && message->BodyLength > 0) {
    const auto *bytes = static_cast<const uint8_t *>(message->Body);
    record.body.assign(bytes, bytes + message->BodyLength);
  }
  requests_.push_back(record);
  // The number runs across all children, and a request that failed above does not use one up. The
  // second request to get this far uses exchange 2, whichever child sends it.
  requestNumber_++;
  // A copy, so later edits to the script do not affect an answer under way. It must precede
  // PrepareAnswer, which reads the instance's exchange.
  instance.exchange = Exchange(requestNumber_);
  PrepareAnswer(instance, record);
  instance.requested     = true;
  instance.headSent      = false;
  instance.sent          = 0;
  // Restarting the count makes the keys of responseFaults relative to each request.
  instance.responseCalls = 0;
  instance.requestToken  = token;
  // Logged before the token completes, so calls made in reaction to the event appear after this
  // one.
  Record("Request", EFI_SUCCESS);

  if (instance.exchange.requestNeverCompletes) {
    // Such a token leaves the list only through Cancel, Configure(NULL) or DestroyChild.
    instance.pending.push_back({token, true, true, 0});
  } else if (instance.exchange.requestDelayUs > 0) {
    instance.pending.push_back({token, true, false, sim_.clock.NowUs() + instance.exchange.requestDelayUs});
  } else {
    // HTTPS connects inside Request: the token is done when it returns.
    CompleteToken(token, EFI_SUCCESS, "HTTP request");
  }
  return EFI_SUCCESS;
}

void SimHttpService::PrepareAnswer(Instance &instance, const SimHttpRequestRecord &request) {
  if (request.method == HttpMethodPut) {
    PreparePutAnswer(instance);
    return;
  }
  const SimHttpExchange      &exchange = instance.exchange;
  // A file set on the exchange takes precedence over the one shared by the service.
  const std::vector<uint8_t> &served   = exchange.file ? *exchange.file : file;
  std::optional<uint64_t>     start;
  for (const auto &header : request.headers) {
    if (SameNameIgnoringCase(header.name, "Range")) {
      // A Range value that RangeStart cannot read leaves start empty. If several Range headers are
      // sent, the last one decides.
      start = RangeStart(header.value);
    }
  }
  const bool honour = exchange.honourRange.value_or(honourRange);

  EFI_HTTP_STATUS_CODE status = HTTP_STATUS_200_OK;
  if (start && honour) {
    // For a file of 1000 bytes, a start of 999 is the last that yields 206, with one byte; 1000
    // yields 416.
    status = (*start >= served.size()) ? HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED
                                       : HTTP_STATUS_206_PARTIAL_CONTENT;
  }
  // A scripted status wins over the computed one, and the body and headers below follow the status
  // chosen here.
  status = exchange.status.value_or(status);

  // serveFrom can make the server start somewhere other than asked. The cap at the file size keeps
  // the iterator arithmetic below within the vector.
  const uint64_t from = std::min<uint64_t>(exchange.serveFrom.value_or(start.value_or(0)), served.size());
  std::string    contentRange;
  std::string    contentType = "application/octet-stream";
  if (status == HTTP_STATUS_206_PARTIAL_CONTENT) {
    instance.body.assign(served.begin() + static_cast<ptrdiff_t>(from), served.end());
    // The last position is inclusive: 1000 bytes served from 400 give a body of 600 bytes and
    // "bytes 400-999/1000".
    contentRange = "bytes " + std::to_string(from) + "-" + std::to_string(served.size() - 1) + "/" +
                   std::to_string(served.size());
  } else if (IsWholeFileStatus(status)) {
    instance.body = served;
  } else {
    instance.body = ErrorPage(status == HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED
                                  ? "416 Requested Range Not Satisfiable"
                                  : (status == HTTP_STATUS_404_NOT_FOUND ? "404 Not Found" : "Error"));
    contentType = "text/html";
    if (status == HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED) {
      contentRange = "bytes */" + std::to_string(served.size());
    }
  }
  // Replaces the bytes only. Content-Length is computed afterwards and follows the new body, while
  // Content-Range still describes the file.
  if (exchange.body) {
    instance.body = *exchange.body;
  }
  instance.status = status;

  // Scripted headers replace the whole set, so even Content-Length is whatever the script says,
  // whether or not it fits the body.
  if (exchange.headers) {
    instance.headers = *exchange.headers;
    return;
  }
  instance.headers = {{"Server", "nginx/1.22.1"},
                      {"Date", "Thu, 20 Jun 2024 12:00:00 GMT"},
                      {"Content-Type", contentType},
                      {"Content-Length", std::to_string(instance.body.size())},
                      {"Connection", "keep-alive"}};
  if (!contentRange.empty()) {
    instance.headers.push_back({"Content-Range", contentRange});
  }
  if (!IsRefused(status)) {
    instance.headers.push_back({"Accept-Ranges", "bytes"});
  }
}

void SimHttpService::PreparePutAnswer(Instance &instance) {
  // Without a script the answer is 201 with no body. The body has to be settled before the
  // headers, because Content-Length is taken from its size.
  const SimHttpExchange &exchange = instance.exchange;
  instance.status = exchange.status.value_or(HTTP_STATUS_201_CREATED);
  instance.body.clear();
  if (IsRefused(instance.status)) {
    instance.body = ErrorPage("Error");
  }
  if (exchange.body) {
    instance.body = *exchange.body;
  }
  instance.headers = exchange.headers.value_or(std::vector<SimHttpHeader>{
      {"Server", "nginx/1.22.1"},
      {"Date", "Thu, 20 Jun 2024 12:00:00 GMT"},
      {"Content-Length", std::to_string(instance.body.size())},
      {"Connection", "close"}});
}

EFI_STATUS SimHttpService::DoResponse(Instance &instance, EFI_HTTP_TOKEN *token) {
  if (!instance.configured) {
    return Record("Response", EFI_NOT_STARTED);
  }
  // Response is only valid after a Request was accepted since the last Configure(NULL).
  if (token == nullptr || token->Message == nullptr || token->Event == nullptr || !instance.requested) {
    return Record("Response", EFI_INVALID_PARAMETER);
  }
  instance.responseToken = token;
  // Calls turned away above are not counted, so a fault stored under 3 hits the third valid
  // Response of the request.
  instance.responseCalls++;
  auto fault = instance.exchange.responseFaults.find(instance.responseCalls);
  if (fault != instance.exchange.responseFaults.end()) {
    const SimHttpResponseFault &f = fault->second;
    // The first four kinds settle this call right here. The last two only set state on the
    // instance and leave the switch, so this and later calls are handled below.
    switch (f.kind) {
      case SimHttpResponseFault::Kind::kFail:
        return Record("Response", f.status);
      case SimHttpResponseFault::Kind::kNotStarted:
        // From here on the child answers EFI_NOT_STARTED until it is configured again, which
        // DoConfigure then accepts without a Configure(NULL) first.
        instance.configured = false;
        return Record("Response", EFI_NOT_STARTED);
      case SimHttpResponseFault::Kind::kNeverComplete:
        instance.pending.push_back({token, false, true, 0});
        return Record("Response", EFI_SUCCESS);
      case SimHttpResponseFault::Kind::kDelay:
        // Nothing is copied yet: DoPoll delivers the head or the body once the delay is over.
        instance.pending.push_back({token, false, false, sim_.clock.NowUs() + f.delayUs});
        return Record("Response", EFI_SUCCESS);
      case SimHttpResponseFault::Kind::kTokenError:
        instance.brokenWith = f.status;
        break;
      case SimHttpResponseFault::Kind::kEmptyThroughPoll:
        instance.emptyAfterUs = f.delayUs;
        break;
    }
  }
  if (instance.emptyAfterUs) {
    // The due time counts from each call, so every Response waits the full delay. This state is
    // tested before brokenWith and wins if both are set.
    instance.pending.push_back({token, false, false, sim_.clock.NowUs() + *instance.emptyAfterUs, true});
    return Record("Response", EFI_SUCCESS);
  }
  if (instance.brokenWith) {
    // The call itself succeeds; the error is reported only through the token, with no body bytes.
    token->Message->BodyLength = 0;
    Record("Response", EFI_SUCCESS);
    CompleteToken(token, *instance.brokenWith, "HTTP response (error)");
    return EFI_SUCCESS;
  }
  // Must run before the delivery overwrites the buffer. The first Response of a request is exempt.
  if (instance.headSent && checkBodyCleared) {
    NoteDirtyBody(*token->Message);
  }
  if (instance.exchange.usPerResponse > 0) {
    sim_.clock.Advance(instance.exchange.usPerResponse);
  }
  EFI_STATUS status = instance.headSent ? DeliverBody(instance, token->Message)
                                        : DeliverFirst(instance, token->Message);
  Record("Response", status);
  // With other results, such as a time-out, the token is not signalled and the caller learns of
  // the failure from the return value alone.
  if (status == EFI_SUCCESS || status == EFI_HTTP_ERROR) {
    // HTTPS Response is synchronous: complete before returning.
    CompleteToken(token, status, "HTTP response");
  }
  return status;
}

EFI_STATUS SimHttpService::DeliverFirst(Instance &instance, EFI_HTTP_MESSAGE *message) {
  // Set before the outcome is known, so even after a time-out here the next Response continues
  // with DeliverBody and the head is not repeated.
  instance.headSent = true;
  if (message->Data.Response != nullptr) {
    message->Data.Response->StatusCode = instance.status;
    const size_t count = instance.headers.size();
    // The array and every name and value are separate pool allocations: five headers make eleven
    // blocks to free. Without headers nothing is allocated and the pointer is null.
    auto *array = static_cast<EFI_HTTP_HEADER *>(
        count == 0 ? nullptr
                   : sim_.pool.AllocateForProduct(count * sizeof(EFI_HTTP_HEADER), "Http.Response headers"));
    for (size_t i = 0; i < count; ++i) {
      const auto &header = instance.headers[i];
      auto *name  = static_cast<CHAR8 *>(sim_.pool.AllocateForProduct(header.name.size() + 1, "Http.Response name"));
      auto *value = static_cast<CHAR8 *>(sim_.pool.AllocateForProduct(header.value.size() + 1, "Http.Response value"));
      std::memcpy(name, header.name.c_str(), header.name.size() + 1);
      std::memcpy(value, header.value.c_str(), header.value.size() + 1);
      array[i] = {name, value};
    }
    message->HeaderCount = count;
    message->Headers     = array;
  }
  // The wait applies only when the caller offers room for body bytes; with BodyLength 0 the head
  // is returned at once.
  if (instance.exchange.emptyFileTimesOut &&
      (IsWholeFileStatus(instance.status) || instance.status == HTTP_STATUS_206_PARTIAL_CONTENT) &&
      message->BodyLength > 0 &&
      SaysEmptyFile(instance.headers)) {
    // OVMF waits for body bytes of an empty file until its time-out.
    sim_.clock.Advance(static_cast<uint64_t>(instance.timeoutMs) * 1000);
    message->BodyLength = 0;
    return EFI_TIMEOUT;
  }
  // The head and the first record's body bytes arrive together.
  EFI_STATUS status = CopyBody(instance, message, instance.exchange.firstBodyBytes);
  // The headers and the error page have already been handed over at this point; only the status
  // reports the refusal.
  if (status == EFI_SUCCESS && IsRefused(instance.status) && instance.exchange.refusedFailsResponse) {
    return EFI_HTTP_ERROR;
  }
  return status;
}

EFI_STATUS SimHttpService::DeliverBody(Instance &instance, EFI_HTTP_MESSAGE *message) {
  const SimHttpExchange &exchange = instance.exchange;
  const size_t           end      = instance.body.size();

  // CopyBody never passes the stall point, so sent stops exactly there and the next call lands
  // here. A stall point at or beyond the end of the body has no effect.
  if (exchange.stallAfterBytes && instance.sent >= *exchange.stallAfterBytes && instance.sent < end) {
    // The server sends nothing more: the driver gives up after its time-out.
    sim_.clock.Advance(static_cast<uint64_t>(instance.timeoutMs) * 1000);
    return EFI_TIMEOUT;
  }
  if (exchange.cutAfterBytes && instance.sent >= *exchange.cutAfterBytes && instance.sent < end) {
    // Otherwise BodyLength keeps the size the caller passed in, although no bytes were delivered.
    if (exchange.cutEmptiesBody) {
      message->BodyLength = 0;
    }
    return exchange.cutStatus;
  }
  // Asking again after the last byte is an error, so a reader has to stop by itself once it has
  // the full length.
  if (instance.sent >= end) {
    return EFI_INVALID_PARAMETER;
  }
  return CopyBody(instance, message, exchange.bodyBytesPerResponse);
}

EFI_STATUS SimHttpService::CopyBody(Instance &instance, EFI_HTTP_MESSAGE *message, size_t limit) {
  const SimHttpExchange &exchange = instance.exchange;
  size_t                 end      = instance.body.size();
  if (exchange.stallAfterBytes) {
    end = std::min<size_t>(end, *exchange.stallAfterBytes);
  }
  if (exchange.cutAfterBytes) {
    end = std::min<size_t>(end, *exchange.cutAfterBytes);
  }
  // The inner min keeps the unsigned subtraction from wrapping. With 1000 bytes, a stall at 300
  // and a limit of 128, successive copies are 128, 128 and 44 bytes.
  const size_t count = std::min({end - std::min(end, instance.sent), limit, static_cast<size_t>(message->BodyLength)});
  // A null buffer is accepted as long as nothing is to be copied, as when only the head is wanted.
  if (count > 0 && message->Body == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (count > 0) {
    std::memcpy(message->Body, instance.body.data() + instance.sent, count);
  }
  instance.sent += count;
  // BodyLength goes in as the room in the buffer and comes out as the bytes written, so the caller
  // must set it again before each Response.
  message->BodyLength = count;
  return EFI_SUCCESS;
}

void SimHttpService::NoteDirtyBody(const EFI_HTTP_MESSAGE &message) {
  if (message.Body == nullptr) {
    return;
  }
  // Shared by all calls and only ever grown, so large buffers do not cost a new allocation each
  // time.
  static std::vector<uint8_t> zeros;
  if (zeros.size() < message.BodyLength) {
    zeros.resize(message.BodyLength);
  }
  // The full offered length is compared; a buffer counts once however many bytes are non-zero.
  if (std::memcmp(message.Body, zeros.data(), message.BodyLength) != 0) {
    dirtyBodies_++;
  }
}

EFI_STATUS SimHttpService::DoCancel(Instance &instance, EFI_HTTP_TOKEN *token) {
  const char *call = token == nullptr                  ? "Cancel(NULL)"
                     : token == instance.requestToken  ? "Cancel(Request)"
                     : token == instance.responseToken ? "Cancel(Response)"
                                                       : "Cancel(unknown)";
  if (!instance.configured) {
    return Record(call, EFI_NOT_STARTED);
  }
  if (token == nullptr) {
    DropPending(instance);
    return Record(call, EFI_SUCCESS);
  }
  // Completed tokens have already left the list, so cancelling one gives EFI_NOT_FOUND.
  auto found = std::find_if(instance.pending.begin(), instance.pending.end(),
                            [token](const Pending &item) { return item.token == token; });
  if (found == instance.pending.end()) {
    return Record(call, EFI_NOT_FOUND);
  }
  // Removed before the signal, so code reacting to the event cannot find the token still queued.
  instance.pending.erase(found);
  Record(call, EFI_SUCCESS);
  CompleteToken(token, EFI_ABORTED, "HTTP cancel");
  return EFI_SUCCESS;
}

EFI_STATUS SimHttpService::DoPoll(Instance &instance) {
  // Comes before the time is read below, so whatever time passes in it already counts for the due
  // tokens.
  sim_.clock.Poll();
  if (!instance.configured) {
    return EFI_NOT_STARTED;
  }
  // Read once for the whole pass: time used up by a delivery in the loop does not make further
  // tokens due until the next Poll.
  const uint64_t now = sim_.clock.NowUs();
  for (size_t i = 0; i < instance.pending.size();) {
    // A copy, because the erase below invalidates the element.
    Pending item = instance.pending[i];
    if (item.never || item.dueUs > now) {
      ++i;
      continue;
    }
    // The next item slides into position i, so i is not advanced after an erase. Erasing first
    // also means a token is no longer queued when its event is signalled.
    instance.pending.erase(instance.pending.begin() + static_cast<ptrdiff_t>(i));
    if (item.isRequest) {
      CompleteToken(item.token, EFI_SUCCESS, "HTTP request (late)");
      continue;
    }
    if (item.empty) {
      item.token->Message->BodyLength = 0;
      CompleteToken(item.token, EFI_SUCCESS, "HTTP response (empty)");
      continue;
    }
    // Whether the head is due is decided now, not when the token was queued, so of two delayed
    // responses the first to complete carries it.
    EFI_STATUS status = instance.headSent ? DeliverBody(instance, item.token->Message)
                                          : DeliverFirst(instance, item.token->Message);
    // Unlike in DoResponse, every status completes the token: the Response call returned long ago,
    // and the token is the only way left to report a failure.
    CompleteToken(item.token, status, "HTTP response (late)");
  }
  return EFI_SUCCESS;
}
