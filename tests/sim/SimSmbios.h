/** @file
  SimSmbios: the PC's SMBIOS tables, published in the configuration table
  as firmware does: a structure table with a 32-bit entry point (GUID
  SMBIOS_TABLE_GUID, "_SM_") and/or a 64-bit one (SMBIOS3_TABLE_GUID,
  "_SM3_").  Everything lies below 4 GiB, where a 32-bit entry point can
  point.

    SimSmbios smbios(sim());
    smbios.Publish(SimSmbiosTable({SimSmbiosBios("Maker", "1.2.3", "01/02/2024"),
                                   SimSmbiosSystem("Maker", "Model 7", "SN1", uuid), SimSmbiosEnd()}));
    smbios.Publish(table, {.entryPoint2 = false});        // SMBIOS 3.0 only
    smbios.EntryPoint3()[5] ^= 1;                          // a wrong checksum

  Bytes may be changed after Publish (a damaged table, a wrong length);
  Reseal() puts the entry points' checksums right again after a change
  that is not meant to break them.
**/
#ifndef TESTS_SIM_SIM_SMBIOS_H_
#define TESTS_SIM_SIM_SMBIOS_H_

#include <Uefi.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Sim;

/// One structure's bytes: header (type, length, handle), the formatted
/// fields after it, then the strings with their NULs and the final NUL.
std::vector<uint8_t> SimSmbiosStructure(uint8_t type, const std::vector<uint8_t> &fields,
                                        const std::vector<std::string> &strings, uint16_t handle = 0);
/// Type 0 as SMBIOS 2.4 and later lay it out; strings 1-3 are vendor,
/// version, release date ("" leaves the field's string number 0).
std::vector<uint8_t> SimSmbiosBios(const std::string &vendor, const std::string &version, const std::string &date);
/// Type 1 (SMBIOS 2.4 layout): manufacturer, product name, version "1.0",
/// serial number and the UUID as its 16 stored bytes.
std::vector<uint8_t> SimSmbiosSystem(const std::string &manufacturer, const std::string &product,
                                     const std::string &serial, const std::array<uint8_t, 16> &uuid);
/// The end-of-table structure (type 127).
std::vector<uint8_t> SimSmbiosEnd();
/// Structures one after the other.
std::vector<uint8_t> SimSmbiosTable(const std::vector<std::vector<uint8_t>> &structures);

struct SimSmbiosOptions {
  bool    entryPoint2 = true;   ///< publish the 32-bit entry point
  bool    entryPoint3 = true;   ///< publish the 64-bit entry point
  uint8_t major = 3;
  uint8_t minor = 0;
};

class SimSmbios {
 public:
  explicit SimSmbios(Sim &sim);
  ~SimSmbios();
  SimSmbios(const SimSmbios &) = delete;
  SimSmbios &operator=(const SimSmbios &) = delete;

  /// Copy `table` below 4 GiB and publish the entry points for it; the
  /// 2.x entry point gives its length, the 3.0 one its maximum size.
  void Publish(const std::vector<uint8_t> &table, const SimSmbiosOptions &options = {});

  uint8_t *EntryPoint2() { return memory_ + kEntryPoint2Offset; }
  uint8_t *EntryPoint3() { return memory_ + kEntryPoint3Offset; }
  uint8_t *Table() { return memory_ + kTableOffset; }
  /// Recompute both entry points' checksums (and the 2.x intermediate one).
  void Reseal();

 private:
  static constexpr size_t kEntryPoint2Offset = 0;
  static constexpr size_t kEntryPoint3Offset = 64;
  static constexpr size_t kTableOffset = 128;
  static constexpr size_t kMemorySize = 64 * 1024;

  Sim     &sim_;
  uint8_t *memory_ = nullptr;
};

#endif
