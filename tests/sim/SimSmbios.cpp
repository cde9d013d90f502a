// SimSmbios: SMBIOS tables below 4 GiB and their entry points.
#include "sim/SimSmbios.h"

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

#include "sim/Sim.h"

namespace {

// From the UEFI specification (configuration-table GUIDs).
const EFI_GUID kSmbiosTableGuid = {0xEB9D2D31, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
const EFI_GUID kSmbios3TableGuid = {0xF2FD1544, 0x9794, 0x4A2C, {0x99, 0x2E, 0xE5, 0xBB, 0xCF, 0x20, 0xE3, 0x94}};

/// Set bytes[at] so that `length` bytes from `from` sum to 0.
void FixChecksum(uint8_t *from, size_t length, size_t at) {
  // The old checksum is cleared first so it does not count in the new sum. If the other bytes sum
  // to 0xF0, the byte becomes 0x10; if they sum to 0, the cast turns 0x100 into 0.
  from[at] = 0;
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + from[i]);
  from[at] = static_cast<uint8_t>(0x100 - sum);
}

// Writes the low `size` bytes, lowest first, and drops higher ones: 0x1234 with size 2 gives 34
// 12. `size` may be at most 8, the width of the shifted value.
void PutLittleEndian(uint8_t *at, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// String numbers count from 1; 0 in a field means that it has no string.
uint8_t StringNumber(const std::string &text, uint8_t number) { return text.empty() ? 0 : number; }

// Must drop exactly the strings that StringNumber gave 0, or the remaining numbers would point at
// the wrong text.
std::vector<std::string> NonEmpty(const std::vector<std::string> &strings) {
  std::vector<std::string> kept;
  for (const std::string &s : strings) {
    if (!s.empty()) kept.push_back(s);
  }
  return kept;
}

}  // namespace

std::vector<uint8_t> SimSmbiosStructure(uint8_t type, const std::vector<uint8_t> &fields,
                                        const std::vector<std::string> &strings, uint16_t handle) {
  // The length byte covers the 4 header bytes and the fields but not the strings, so `fields` can
  // hold at most 251 bytes.
  std::vector<uint8_t> bytes = {type, static_cast<uint8_t>(4 + fields.size()), static_cast<uint8_t>(handle),
                                static_cast<uint8_t>(handle >> 8)};
  bytes.insert(bytes.end(), fields.begin(), fields.end());
  // An empty string here would write a lone NUL, which reads as the end of the string set; callers
  // filter with NonEmpty.
  for (const std::string &s : strings) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
  }
  // A structure without strings still ends in two NULs, so the end structure is 7F 04 FF FE 00 00.
  if (strings.empty()) bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::vector<uint8_t> SimSmbiosBios(const std::string &vendor, const std::string &version, const std::string &date) {
  // Strings are numbered in the order present, empty ones left out.
  uint8_t next = 1;
  uint8_t vendorNumber = StringNumber(vendor, next);
  // Advances only past a string that is present: with an empty vendor, version gets 1 and date 2.
  next += vendorNumber != 0;
  uint8_t versionNumber = StringNumber(version, next);
  next += versionNumber != 0;
  uint8_t dateNumber = StringNumber(date, next);
  // Vendor, version, start segment (2), date, ROM size, characteristics (8),
  // extension bytes (2), release and firmware revisions (4): length 0x18.
  std::vector<uint8_t> fields = {vendorNumber, versionNumber, 0x00, 0xE8, dateNumber, 0x00,
                                 0x08, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x1C, 0, 0, 0xFF, 0xFF};
  return SimSmbiosStructure(0, fields, NonEmpty({vendor, version, date}));
}

std::vector<uint8_t> SimSmbiosSystem(const std::string &manufacturer, const std::string &product,
                                     const std::string &serial, const std::array<uint8_t, 16> &uuid) {
  uint8_t next = 1;
  uint8_t manufacturerNumber = StringNumber(manufacturer, next);
  next += manufacturerNumber != 0;
  uint8_t productNumber = StringNumber(product, next);
  next += productNumber != 0;
  // The version "1.0" is never empty, so it takes a number unconditionally. With an empty
  // manufacturer, product is 1, version 2 and serial 3.
  uint8_t versionNumber = next++;
  uint8_t serialNumber = StringNumber(serial, next);
  // Manufacturer, product, version, serial, UUID (16), wake-up type, SKU,
  // family: length 0x1B.
  std::vector<uint8_t> fields = {manufacturerNumber, productNumber, versionNumber, serialNumber};
  fields.insert(fields.end(), uuid.begin(), uuid.end());
  fields.insert(fields.end(), {0x06, 0, 0});
  return SimSmbiosStructure(1, fields, NonEmpty({manufacturer, product, "1.0", serial}), 0x0100);
}

std::vector<uint8_t> SimSmbiosEnd() { return SimSmbiosStructure(127, {}, {}, 0xFEFF); }

std::vector<uint8_t> SimSmbiosTable(const std::vector<std::vector<uint8_t>> &structures) {
  std::vector<uint8_t> table;
  for (const auto &structure : structures) table.insert(table.end(), structure.begin(), structure.end());
  return table;
}

SimSmbios::SimSmbios(Sim &sim) : sim_(sim) {
  // MAP_32BIT keeps the address within the 4 bytes the 32-bit entry point has for it. Anonymous
  // pages start zeroed, so entry-point bytes that Publish does not set read 0.
  void *memory = mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("SimSmbios: no memory below 4 GiB");
  memory_ = static_cast<uint8_t *>(memory);
}

// The published entry points and table lie in this mapping, so the object must outlive every read
// of them.
SimSmbios::~SimSmbios() { munmap(memory_, kMemorySize); }

void SimSmbios::Publish(const std::vector<uint8_t> &table, const SimSmbiosOptions &options) {
  // The limit is 65408 bytes, which also fits the 2-byte length field of the 32-bit entry point.
  if (table.size() > kMemorySize - kTableOffset) throw std::length_error("SimSmbios: table too large");
  std::memcpy(Table(), table.data(), table.size());
  const uint64_t address = reinterpret_cast<uintptr_t>(Table());

  uint8_t *ep2 = EntryPoint2();
  std::memcpy(ep2, "_SM_", 4);
  ep2[5] = 0x1F;
  // OVMF gives the table's version in the 32-bit entry point too, 3.0 included.
  ep2[6] = options.major;
  ep2[7] = options.minor;
  PutLittleEndian(ep2 + 8, 0x100, 2);   // largest structure
  std::memcpy(ep2 + 0x10, "_DMI_", 5);
  PutLittleEndian(ep2 + 0x16, table.size(), 2);
  PutLittleEndian(ep2 + 0x18, address, 4);
  PutLittleEndian(ep2 + 0x1C, 3, 2);
  // Major and minor share one byte, a nibble each: 3.0 gives 0x30.
  ep2[0x1E] = static_cast<uint8_t>((ep2[6] << 4) | ep2[7]);

  uint8_t *ep3 = EntryPoint3();
  std::memcpy(ep3, "_SM3_", 5);
  ep3[6] = 0x18;
  ep3[7] = options.major;
  ep3[8] = options.minor;
  ep3[9] = 0;
  ep3[10] = 1;
  PutLittleEndian(ep3 + 0x0C, table.size(), 4);
  PutLittleEndian(ep3 + 0x10, address, 8);
  // Runs once every field is written, since the checksums cover them all.
  Reseal();

  if (options.entryPoint3) sim_.AddConfigurationTable(kSmbios3TableGuid, ep3);
  if (options.entryPoint2) sim_.AddConfigurationTable(kSmbiosTableGuid, ep2);
}

void SimSmbios::Reseal() {
  uint8_t *ep2 = EntryPoint2();
  // The intermediate checksum at 0x15 lies inside the range of the outer one, so it must be
  // settled first.
  FixChecksum(ep2 + 0x10, 0x0F, 5);
  // The range comes from the stored length byte, so a length changed by a test changes what is
  // summed.
  FixChecksum(ep2, ep2[5], 4);
  uint8_t *ep3 = EntryPoint3();
  FixChecksum(ep3, ep3[6], 5);
}
