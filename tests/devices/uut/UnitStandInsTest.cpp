// The marked stand-in the device list reads: a picture's size.
#include "devices/uut/standin/DevicePreviewStandIn.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::devices {
namespace {

TEST(DevicePreviewStandIn, ThePictureHasItsScaledSizeOnlyAfterItIsPrepared)
{
    TMissingDevicePreview preview;
    EXPECT_EQ(preview.Width(), 0);
    EXPECT_EQ(preview.Height(), 0);
    preview.PreparePreview(1.5, dptDefault);
    EXPECT_EQ(preview.Width(), 390);
    EXPECT_EQ(preview.Height(), 135);
    preview.PreparePreview(1.0, dptDefault);
    EXPECT_EQ(preview.Width(), 260);
    EXPECT_EQ(preview.Height(), 90);
}

} // namespace
} // namespace velmora::devices
