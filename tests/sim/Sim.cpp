// The simulation core: the current instance, errors, call accounting and
// the system table with its boot and runtime services.
#include "sim/Sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <type_traits>

namespace {
// Builds the UEFI system table, boot services and runtime services that code under test calls, and
// routes those calls to the modules of the one live Sim. Table entries are plain function pointers
// with no room for an owner, so each stub finds its simulation through this shared pointer, which
// the constructor sets and the destructor clears. A stub first passes through EnterService, which
// counts the call, feeds the spin guard and may hand back an injected status; only then does a
// module do the work. Handles must exist before the tables are filled, and a table is sealed with
// its checksum after its last field is written.
Sim *gCurrentSim = nullptr;

CHAR16 gFirmwareVendor[] = u"Simulated firmware";

// The major number sits in the upper 16 bits and the minor in the lower: 0x0002 is 2 and 0x0046 is
// 70.
constexpr UINT32 kUefiRevision = 0x00020046;   // 2.70, as OVMF reports

// Bitwise CRC-32 in the reflected form that UEFI table headers use: start from all ones, take the
// low bit first, invert at the end. With size 0 the loop is skipped and the result is ~0xFFFFFFFF,
// which is 0. SealHeader and the CalculateCrc32 service share it, so a header checked through the
// service agrees with the one sealed here.
UINT32 Crc32(const void *data, size_t size) {
  const UINT8 *bytes = static_cast<const UINT8 *>(data);
  UINT32 crc = 0xFFFFFFFFU;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      // The subtraction turns the low bit into a mask, all ones for 1 and zero for 0, so the
      // polynomial is applied only when a 1 is shifted out. For example, crc 2 becomes 1, while
      // crc 1 becomes 0 ^ 0xEDB88320.
      crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
  }
  return ~crc;
}

template <typename Table>
void SealHeader(Table &table, UINT64 signature) {
  table.Hdr.Signature = signature;
  table.Hdr.Revision = kUefiRevision;
  table.Hdr.HeaderSize = sizeof(Table);
  // The checksum covers the header that holds it, so the field has to be zero while the sum is
  // taken. Without this, sealing a table a second time, as AddConfigurationTable does, would mix
  // the old checksum into the new one.
  table.Hdr.CRC32 = 0;
  table.Hdr.CRC32 = Crc32(&table, sizeof(Table));
}

/// Name of a service as a template argument.
template <size_t N>
struct ServiceName {
  char text[N];
  // Left implicit so that a string literal can stand directly as a template argument. N counts the
  // terminating NUL, which is copied too, so text can be passed on as a C string.
  constexpr ServiceName(const char (&name)[N]) {
    for (size_t i = 0; i < N; ++i) {
      text[i] = name[i];
    }
  }
};

/// A typed stub for every service the simulation does not implement: it
/// records the call and answers EFI_UNSUPPORTED.
template <typename Fn>
struct Unsupported;
// Takes the function pointer type apart, so that Call has exactly the signature of the table
// member and can be assigned without a cast.
template <typename R, typename... Args>
struct Unsupported<R(EFIAPI *)(Args...)> {
  // The name is a template argument because the firmware signature has no spare parameter to carry
  // it; each service thus gets a function of its own.
  template <ServiceName Name>
  static R EFIAPI Call(Args...) {
    Sim &sim = Sim::Current();
    // The injected status is dropped here: a failure set with FailService is looked up, but the
    // caller still gets EFI_UNSUPPORTED.
    sim.EnterService(Name.text);
    sim.RecordUnsupported(Name.text);
    if constexpr (!std::is_void_v<R>) {
      return EFI_UNSUPPORTED;
    }
  }
};
// Matches members declared with a C ellipsis, such as InstallMultipleProtocolInterfaces, which the
// form above does not match. The extra arguments are never read.
template <typename R, typename... Args>
struct Unsupported<R(EFIAPI *)(Args..., ...)> {
  template <ServiceName Name>
  static R EFIAPI Call(Args..., ...) {
    Sim &sim = Sim::Current();
    sim.EnterService(Name.text);
    sim.RecordUnsupported(Name.text);
    return EFI_UNSUPPORTED;
  }
};
// The member's declared type selects the matching Unsupported form, and its spelling becomes the
// recorded name, so a table member cannot be paired with the wrong signature or name.
#define SIM_UNSUPPORTED(table, member) \
  (table).member = &Unsupported<decltype((table).member)>::Call<#member>

/// Entry of a service returning EFI_STATUS: count, spin guard, injection.
#define SIM_SERVICE(name)                         \
  Sim &sim = Sim::Current();                      \
  if (auto injected = sim.EnterService(name)) {   \
    return *injected;                             \
  }

// ---- boot services ----
EFI_TPL EFIAPI SimRaiseTpl(EFI_TPL NewTpl) {
  Sim &sim = Sim::Current();
  // RaiseTPL returns the previous level, not a status, so an injected failure has no way to reach
  // the caller and is ignored. The call still counts.
  sim.EnterService("RaiseTPL");
  return sim.events.RaiseTpl(NewTpl);
}
VOID EFIAPI SimRestoreTpl(EFI_TPL OldTpl) {
  Sim &sim = Sim::Current();
  sim.EnterService("RestoreTPL");
  sim.events.RestoreTpl(OldTpl);
}
EFI_STATUS EFIAPI SimAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  SIM_SERVICE("AllocatePool");
  return sim.pool.Allocate(Type, Size, Buffer);
}
EFI_STATUS EFIAPI SimFreePool(VOID *Buffer) {
  SIM_SERVICE("FreePool");
  return sim.pool.Free(Buffer);
}
EFI_STATUS EFIAPI SimCreateEvent(UINT32 Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_EVENT *Event) {
  SIM_SERVICE("CreateEvent");
  return sim.events.Create(Type, Tpl, Notify, Context, Event);
}
EFI_STATUS EFIAPI SimCreateEventEx(UINT32 Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify, CONST VOID *Context,
                                   CONST EFI_GUID *Group, EFI_EVENT *Event) {
  SIM_SERVICE("CreateEventEx");
  // Group signalling is not simulated. Recording the call makes it show up in the list of
  // unsupported calls, even if the product copes with the error status.
  if (Group != nullptr) {
    sim.RecordUnsupported("CreateEventEx with an event group");
    return EFI_UNSUPPORTED;
  }
  return sim.events.Create(Type, Tpl, Notify, const_cast<VOID *>(Context), Event);
}
EFI_STATUS EFIAPI SimSetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 Time) {
  SIM_SERVICE("SetTimer");
  return sim.events.SetTimer(Event, Type, Time);
}
EFI_STATUS EFIAPI SimWaitForEvent(UINTN Count, EFI_EVENT *Events, UINTN *Index) {
  SIM_SERVICE("WaitForEvent");
  return sim.events.Wait(Count, Events, Index);
}
EFI_STATUS EFIAPI SimSignalEvent(EFI_EVENT Event) {
  SIM_SERVICE("SignalEvent");
  return sim.events.Signal(Event);
}
EFI_STATUS EFIAPI SimCloseEvent(EFI_EVENT Event) {
  SIM_SERVICE("CloseEvent");
  return sim.events.Close(Event);
}
EFI_STATUS EFIAPI SimCheckEvent(EFI_EVENT Event) {
  SIM_SERVICE("CheckEvent");
  return sim.events.Check(Event);
}
EFI_STATUS EFIAPI SimInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                              VOID *Interface) {
  SIM_SERVICE("InstallProtocolInterface");
  return sim.handles.InstallProtocolInterface(Handle, Protocol, Type, Interface);
}
EFI_STATUS EFIAPI SimReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Old, VOID *New) {
  SIM_SERVICE("ReinstallProtocolInterface");
  return sim.handles.ReinstallProtocolInterface(Handle, Protocol, Old, New);
}
EFI_STATUS EFIAPI SimUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  SIM_SERVICE("UninstallProtocolInterface");
  return sim.handles.UninstallProtocolInterface(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI SimHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  SIM_SERVICE("HandleProtocol");
  return sim.handles.HandleProtocol(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI SimLocateHandle(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol, VOID *Key, UINTN *Size,
                                  EFI_HANDLE *Buffer) {
  SIM_SERVICE("LocateHandle");
  return sim.handles.LocateHandle(Type, Protocol, Key, Size, Buffer);
}
EFI_STATUS EFIAPI SimLocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **Path, EFI_HANDLE *Device) {
  SIM_SERVICE("LocateDevicePath");
  return sim.handles.LocateDevicePath(Protocol, Path, Device);
}
EFI_STATUS EFIAPI SimGetNextMonotonicCount(UINT64 *Count) {
  SIM_SERVICE("GetNextMonotonicCount");
  // Static, so the count runs on from one Sim to the next within the process. Expect a value
  // larger than the last one, not a particular number.
  static UINT64 counter = 0;
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = ++counter;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SimStall(UINTN Microseconds) {
  SIM_SERVICE("Stall");
  return sim.clock.Stall(Microseconds);
}
EFI_STATUS EFIAPI SimSetWatchdogTimer(UINTN Timeout, UINT64 Code, UINTN DataSize, CHAR16 *Data) {
  SIM_SERVICE("SetWatchdogTimer");
  return sim.runtime.SetWatchdogTimer(Timeout, Code, DataSize, Data);
}
EFI_STATUS EFIAPI SimOpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE Agent,
                                  EFI_HANDLE Controller, UINT32 Attributes) {
  SIM_SERVICE("OpenProtocol");
  return sim.handles.OpenProtocol(Handle, Protocol, Interface, Agent, Controller, Attributes);
}
EFI_STATUS EFIAPI SimCloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE Agent, EFI_HANDLE Controller) {
  SIM_SERVICE("CloseProtocol");
  return sim.handles.CloseProtocol(Handle, Protocol, Agent, Controller);
}
EFI_STATUS EFIAPI SimOpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                             EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  SIM_SERVICE("OpenProtocolInformation");
  return sim.handles.OpenProtocolInformation(Handle, Protocol, Entries, Count);
}
EFI_STATUS EFIAPI SimProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count) {
  SIM_SERVICE("ProtocolsPerHandle");
  return sim.handles.ProtocolsPerHandle(Handle, Buffer, Count);
}
EFI_STATUS EFIAPI SimLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol, VOID *Key, UINTN *Count,
                                        EFI_HANDLE **Buffer) {
  SIM_SERVICE("LocateHandleBuffer");
  return sim.handles.LocateHandleBuffer(Type, Protocol, Key, Count, Buffer);
}
EFI_STATUS EFIAPI SimLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  SIM_SERVICE("LocateProtocol");
  return sim.handles.LocateProtocol(Protocol, Registration, Interface);
}
EFI_STATUS EFIAPI SimConnectController(EFI_HANDLE Controller, EFI_HANDLE *Drivers, EFI_DEVICE_PATH_PROTOCOL *Remaining,
                                        BOOLEAN Recursive) {
  SIM_SERVICE("ConnectController");
  return sim.handles.ConnectController(Controller, Drivers, Remaining, Recursive);
}
EFI_STATUS EFIAPI SimCalculateCrc32(VOID *Data, UINTN Size, UINT32 *Crc) {
  SIM_SERVICE("CalculateCrc32");
  if (Data == nullptr || Size == 0 || Crc == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc = Crc32(Data, Size);
  return EFI_SUCCESS;
}
VOID EFIAPI SimCopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  Sim::Current().EnterService("CopyMem");
  // memmove, because the UEFI CopyMem service permits overlapping buffers.
  std::memmove(Destination, Source, Length);
}
VOID EFIAPI SimSetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  Sim::Current().EnterService("SetMem");
  // SetMem takes the size before the value; memset wants them the other way round.
  std::memset(Buffer, Value, Size);
}

// ---- runtime services ----
EFI_STATUS EFIAPI SimGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  SIM_SERVICE("GetTime");
  return sim.runtime.GetTime(Time, Capabilities);
}
EFI_STATUS EFIAPI SimGetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  SIM_SERVICE("GetVariable");
  return sim.runtime.GetVariable(Name, Guid, Attributes, DataSize, Data);
}
EFI_STATUS EFIAPI SimSetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, VOID *Data) {
  SIM_SERVICE("SetVariable");
  return sim.runtime.SetVariable(Name, Guid, Attributes, DataSize, Data);
}
VOID EFIAPI SimResetSystem(EFI_RESET_TYPE Type, EFI_STATUS Status, UINTN DataSize, VOID *Data) {
  Sim &sim = Sim::Current();
  // ResetSystem returns nothing, so an injected status is dropped and the reset goes on to the
  // runtime module.
  sim.EnterService("ResetSystem");
  sim.runtime.ResetSystem(Type, Status, DataSize, Data);
}
}  // namespace

// The modules receive a Sim that is still under construction: the error list and call maps are
// declared after them and do not exist yet, and gCurrentSim is not set. A module constructor may
// keep the reference but must not record errors or call services through it.
Sim::Sim() : clock(*this), pool(*this), events(*this), handles(*this), console(*this), keyboard(*this), runtime(*this) {
  // Throwing before the assignment leaves the running simulation registered. The destructor does
  // not run for an object whose constructor threw.
  if (gCurrentSim != nullptr) {
    throw std::logic_error("a simulation is already running: one Sim at a time");
  }
  gCurrentSim = this;
  imageHandle_ = handles.CreateHandle("image");
  // Passing no handle asks for a new one; the output protocol then goes onto that same handle, so
  // console input and output share it. Both steps come before BuildTables, which copies
  // consoleHandle_ into the system table.
  consoleHandle_ = handles.Install(nullptr, kSimSimpleTextInProtocolGuid, keyboard.Protocol(), "console");
  handles.Install(consoleHandle_, kSimSimpleTextOutProtocolGuid, console.Protocol());
  BuildTables();
}

Sim::~Sim() {
  if (gCurrentSim == this) {
    gCurrentSim = nullptr;
  }
}

Sim &Sim::Current() {
  if (gCurrentSim == nullptr) {
    // With no Sim there is no error list to record into, so the message goes to stderr and the
    // process ends.
    std::fprintf(stderr, "simulated firmware called while no simulation is running\n");
    std::abort();
  }
  return *gCurrentSim;
}

Sim *Sim::CurrentOrNull() { return gCurrentSim; }

void Sim::RecordError(std::string message) { errors_.push_back(SimError{std::move(message), clock.NowUs()}); }

std::vector<SimError> Sim::TakeErrors() {
  std::vector<SimError> taken;
  // The swap leaves errors_ empty, so a later check sees only errors recorded after this call.
  taken.swap(errors_);
  return taken;
}

std::string Sim::DescribeErrors() const {
  std::ostringstream out;
  for (const SimError &error : errors_) {
    out << "  at " << error.timeUs << " us: " << error.message << "\n";
  }
  return out.str();
}

void Sim::Abort(std::string why) {
  // Recorded before the throw, so the reason stays in the error list even if the exception is
  // caught on the way up. The throw also skips any cleanup that product functions do by hand at
  // their end, such as FreePool, so blocks may remain allocated after an abort.
  RecordError("run aborted: " + why);
  aborted_ = true;
  throw SimAbort(why);
}

std::optional<EFI_STATUS> Sim::EnterService(const char *service) {
  // The map's transparent comparison allows a lookup by string_view; a std::string key is built
  // only on the first call of a service.
  auto it = calls_.find(std::string_view(service));
  if (it == calls_.end()) {
    it = calls_.emplace(service, 0).first;
  }
  // Counted before the spin guard and the failure lookup, so CallCount includes calls that were
  // made to fail and the call that trips the guard.
  ++it->second;
  clock.NoteServiceCall();
  auto failure = serviceFailures_.find(std::string_view(service));
  // An empty result means that the service should do its normal work. A service without a switch
  // always takes that path.
  return failure != serviceFailures_.end() ? failure->second.Next() : std::nullopt;
}

// A name that was never called gives 0, and so does a misspelt one; the lookup adds no entry.
uint64_t Sim::CallCount(std::string_view service) const {
  auto it = calls_.find(service);
  return it != calls_.end() ? it->second : 0;
}

// Creates the switch on first use. The reference stays valid while more services are added,
// because map nodes do not move. The name is not checked against the tables, so a misspelt one
// yields a switch that no service consults.
SimFailureSwitch &Sim::FailService(std::string_view service) {
  auto it = serviceFailures_.find(service);
  if (it == serviceFailures_.end()) {
    it = serviceFailures_.emplace(std::string(service), SimFailureSwitch{}).first;
  }
  return it->second;
}

// Adds one entry per call, so repeated calls to the same service appear repeatedly.
void Sim::RecordUnsupported(const char *service) { unsupported_.emplace_back(service); }

void Sim::BuildTables() {
  EFI_BOOT_SERVICES &bs = bootServices_;
  bs.RaiseTPL = SimRaiseTpl;
  bs.RestoreTPL = SimRestoreTpl;
  SIM_UNSUPPORTED(bs, AllocatePages);
  SIM_UNSUPPORTED(bs, FreePages);
  SIM_UNSUPPORTED(bs, GetMemoryMap);
  bs.AllocatePool = SimAllocatePool;
  bs.FreePool = SimFreePool;
  bs.CreateEvent = SimCreateEvent;
  bs.SetTimer = SimSetTimer;
  bs.WaitForEvent = SimWaitForEvent;
  bs.SignalEvent = SimSignalEvent;
  bs.CloseEvent = SimCloseEvent;
  bs.CheckEvent = SimCheckEvent;
  bs.InstallProtocolInterface = SimInstallProtocolInterface;
  bs.ReinstallProtocolInterface = SimReinstallProtocolInterface;
  bs.UninstallProtocolInterface = SimUninstallProtocolInterface;
  bs.HandleProtocol = SimHandleProtocol;
  bs.Reserved = nullptr;
  SIM_UNSUPPORTED(bs, RegisterProtocolNotify);
  bs.LocateHandle = SimLocateHandle;
  bs.LocateDevicePath = SimLocateDevicePath;
  SIM_UNSUPPORTED(bs, InstallConfigurationTable);
  SIM_UNSUPPORTED(bs, LoadImage);
  SIM_UNSUPPORTED(bs, StartImage);
  SIM_UNSUPPORTED(bs, Exit);
  SIM_UNSUPPORTED(bs, UnloadImage);
  SIM_UNSUPPORTED(bs, ExitBootServices);
  bs.GetNextMonotonicCount = SimGetNextMonotonicCount;
  bs.Stall = SimStall;
  bs.SetWatchdogTimer = SimSetWatchdogTimer;
  bs.ConnectController = SimConnectController;
  SIM_UNSUPPORTED(bs, DisconnectController);
  bs.OpenProtocol = SimOpenProtocol;
  bs.CloseProtocol = SimCloseProtocol;
  bs.OpenProtocolInformation = SimOpenProtocolInformation;
  bs.ProtocolsPerHandle = SimProtocolsPerHandle;
  bs.LocateHandleBuffer = SimLocateHandleBuffer;
  bs.LocateProtocol = SimLocateProtocol;
  SIM_UNSUPPORTED(bs, InstallMultipleProtocolInterfaces);
  SIM_UNSUPPORTED(bs, UninstallMultipleProtocolInterfaces);
  bs.CalculateCrc32 = SimCalculateCrc32;
  bs.CopyMem = SimCopyMem;
  bs.SetMem = SimSetMem;
  bs.CreateEventEx = SimCreateEventEx;
  // Must follow the last assignment to the table, because the checksum covers all of its members.
  // Replacing a service pointer later makes the stored checksum stale until the table is sealed
  // again.
  SealHeader(bs, EFI_BOOT_SERVICES_SIGNATURE);

  EFI_RUNTIME_SERVICES &rt = runtimeServices_;
  rt.GetTime = SimGetTime;
  SIM_UNSUPPORTED(rt, SetTime);
  SIM_UNSUPPORTED(rt, GetWakeupTime);
  SIM_UNSUPPORTED(rt, SetWakeupTime);
  SIM_UNSUPPORTED(rt, SetVirtualAddressMap);
  SIM_UNSUPPORTED(rt, ConvertPointer);
  rt.GetVariable = SimGetVariable;
  SIM_UNSUPPORTED(rt, GetNextVariableName);
  rt.SetVariable = SimSetVariable;
  SIM_UNSUPPORTED(rt, GetNextHighMonotonicCount);
  rt.ResetSystem = SimResetSystem;
  SIM_UNSUPPORTED(rt, UpdateCapsule);
  SIM_UNSUPPORTED(rt, QueryCapsuleCapabilities);
  SIM_UNSUPPORTED(rt, QueryVariableInfo);
  SealHeader(rt, EFI_RUNTIME_SERVICES_SIGNATURE);

  EFI_SYSTEM_TABLE &st = systemTable_;
  st.FirmwareVendor = gFirmwareVendor;
  st.FirmwareRevision = 0x00010000;
  st.ConsoleInHandle = consoleHandle_;
  st.ConIn = keyboard.Protocol();
  st.ConsoleOutHandle = consoleHandle_;
  st.ConOut = console.Protocol();
  st.StandardErrorHandle = consoleHandle_;
  st.StdErr = console.Protocol();
  st.RuntimeServices = &runtimeServices_;
  st.BootServices = &bootServices_;
  // Room for eight entries up front, so the array stays in place while the first eight tables are
  // added.
  configurationTables_.reserve(8);
  st.NumberOfTableEntries = 0;
  st.ConfigurationTable = configurationTables_.data();
  // This checksum covers the pointers to the two service tables, not their contents, so resealing
  // one of those does not affect it.
  SealHeader(st, EFI_SYSTEM_TABLE_SIGNATURE);
}

void Sim::AddConfigurationTable(const EFI_GUID &guid, void *table) {
  configurationTables_.push_back(EFI_CONFIGURATION_TABLE{guid, table});
  systemTable_.NumberOfTableEntries = configurationTables_.size();
  // Set again after each addition, because a ninth entry makes the vector move its storage; a
  // ConfigurationTable pointer read before that would then dangle. The count and pointer are both
  // under the header checksum, hence the new seal.
  systemTable_.ConfigurationTable = configurationTables_.data();
  SealHeader(systemTable_, EFI_SYSTEM_TABLE_SIGNATURE);
}
