// The loaded-image protocol on the application's image handle, as the
// firmware installs it before starting the image: the load options are
// whatever the boot option or the shell passed (raw bytes, usually UCS-2).
#pragma once

#include <Uefi.h>
#include <Protocol/LoadedImage.h>

#include <cstdint>
#include <string>
#include <vector>

class Sim;

namespace sim {

class SimLoadedImage {
 public:
  // Install on sim.ImageHandle() with these load options (empty: none,
  // LoadOptions NULL and LoadOptionsSize 0).
  void Install(Sim& sim, std::vector<uint8_t> loadOptions = {});
  // Load options given as text, stored as UCS-2 with its terminator.
  void InstallText(Sim& sim, const std::u16string& options);

  EFI_LOADED_IMAGE_PROTOCOL* Protocol() { return &protocol_; }

 private:
  EFI_LOADED_IMAGE_PROTOCOL protocol_{};
  std::vector<uint8_t> options_;
};

}  // namespace sim
