// The loaded-image protocol on the image handle; see SimLoadedImage.h.
#include "sim/SimLoadedImage.h"

#include <cstring>

#include "sim/Sim.h"

namespace sim {

// Fills the loaded-image protocol and installs it on the image handle, with the load options held
// in options_. The protocol points into that vector, so this object must outlive its use.
void SimLoadedImage::Install(Sim& sim, std::vector<uint8_t> loadOptions) {
  options_ = std::move(loadOptions);
  protocol_ = {};
  protocol_.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  protocol_.SystemTable = sim.SystemTable();
  protocol_.LoadOptionsSize = static_cast<UINT32>(options_.size());
  protocol_.LoadOptions = options_.empty() ? nullptr : options_.data();
  protocol_.ImageCodeType = EfiLoaderCode;
  protocol_.ImageDataType = EfiLoaderData;
  sim.handles.Install(sim.ImageHandle(), gEfiLoadedImageProtocolGuid, &protocol_);
}

void SimLoadedImage::InstallText(Sim& sim, const std::u16string& options) {
  // The extra unit holds the terminator: u"ab" gives (2 + 1) * 2 = 6 bytes, and empty text still
  // gives 2.
  std::vector<uint8_t> bytes((options.size() + 1) * sizeof(char16_t));
  std::memcpy(bytes.data(), options.c_str(), bytes.size());
  Install(sim, std::move(bytes));
}

}  // namespace sim
