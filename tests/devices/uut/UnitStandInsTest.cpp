// The marked stand-ins the device list reads: a TEDS image's read-outs through the helper (inputs
// outside the list and inputs without a TEDS answer nothing) and a picture's size.
#include "devices/uut/standin/DevicePreviewStandIn.h"
#include "devices/uut/standin/TedsStandIn.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::devices {
namespace {

TEST(TedsStandInReadouts, OnlyAFoundTedsAnswersAndClearingForgetsIt)
{
    TTedsHelper helper;
    helper.SetCount(2);
    TTeds& teds = *helper.GetTeds(1);
    teds.SetSerialNumber(QStringLiteral("T1"));
    teds.SetVersion(12, QStringLiteral("B"), 3);
    EXPECT_EQ(teds.VersionText(), QStringLiteral("12-B-3"));
    EXPECT_FALSE(helper.GetFound(1));
    EXPECT_TRUE(helper.GetSerialNumber(1).isEmpty()) << "no serial number without a TEDS";
    teds.SetFound(true);
    EXPECT_TRUE(helper.GetFound(1));
    EXPECT_EQ(helper.GetSerialNumber(1), QStringLiteral("T1"));
    for (int outside : {-1, 2, 100}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(helper.GetFound(outside));
        EXPECT_EQ(helper.GetTeds(outside), nullptr);
        EXPECT_TRUE(helper.GetSerialNumber(outside).isEmpty());
    }
    helper.ClearTeds();
    EXPECT_EQ(helper.Count(), 2);
    EXPECT_FALSE(helper.GetFound(1));
    EXPECT_TRUE(teds.SerialNumber().isEmpty());
}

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
