// The box and adapter pictures (see the header); the areas come from the picture table.
#include "configurators/previews/KVBoxPreviews.h"

namespace velmora::configurators::previews {

void TKVMK43DevicePreview::BuildImages()
{
    TDevicePreview::BuildImages();
    LoadPicture(PreviewType() == dptSide ? "RI43_SIDE" : "RI43");
}

void TKVIDevicePreview::BuildImages()
{
    TDevicePreview::BuildImages();
    LoadPicture("KVIAdapter");
}

} // namespace velmora::configurators::previews
