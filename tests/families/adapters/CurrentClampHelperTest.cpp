// The clamp helper without a carrier: the inputs it refuses and what a detection leaves behind, and
// the writes it refuses for a clamp without TEDS or an input without memory. (The initialisation
// against the ERP runs in the device tools' tests on the fake ERP.)
#include "families/adapters/CurrentClampClasses.h"
#include "families/adapters/CurrentClampHelper.h"
#include "families/adapters/CurrentClampModels.h"

#include "amplifiers/TedsHelper.h"
#include "families/usb/KVUSBSensorClasses.h"

#include <gtest/gtest.h>

namespace velmora::families::adapters {
namespace {

TEST(CurrentClampHelper, DetectionOutOfRangeLeavesTheClampAndWithoutTedsClearsIt)
{
    amplifiers::TTedsHelper teds;
    teds.SetCount(8);
    TCurrentClampHelper helper;
    helper.TedsHelper = &teds;
    std::unique_ptr<TCurrentClamp> clamp = TCurrentClamp::CreateCurrentClamp(QStringLiteral("KV-CLAMP-20DC"));
    const TCurrentClamp* kept = clamp.get();
    EXPECT_FALSE(helper.DetectDevice(8, clamp));
    EXPECT_EQ(clamp.get(), kept);
    EXPECT_FALSE(helper.DetectDevice(-1, clamp));
    EXPECT_EQ(clamp.get(), kept);
    EXPECT_FALSE(helper.DetectDevice(0, clamp));
    EXPECT_EQ(clamp, nullptr);
}

TEST(CurrentClampHelper, NothingIsWrittenWithoutMemoryOrTeds)
{
    amplifiers::TTedsHelper teds;
    teds.SetCount(8);
    TCurrentClampHelper helper;
    helper.TedsHelper = &teds;
    // No carrier: the scan clears the models.
    helper.ScanTEDS();
    auto clamp = TCurrentClamp::CreateCurrentClamp(QStringLiteral("KV-CLAMP-20DC"));
    EXPECT_FALSE(helper.InitializeCalibrationData(0, clamp.get()));
    EXPECT_EQ(clamp->CalDate(), 0);
    auto noTeds = TCurrentClamp::CreateCurrentClamp(QStringLiteral("KV-SHUNT-05"));
    EXPECT_FALSE(helper.InitializeTEDS(0, noTeds.get(), nullptr));
    EXPECT_FALSE(helper.InitializeCalibrationData(0, nullptr));
}

TEST(CurrentClampClasses, TheFactoryReadsTheGridsClampRecords)
{
    InstallCurrentClampClasses();
    ClampDataByChannel().clear();
    auto record = std::make_unique<TCurrentClampData>();
    record->SetName(QStringLiteral("KV-CT-1000I"));
    ClampDataByChannel()[2] = std::move(record);
    QString name;
    EXPECT_TRUE(usb::KVUSBSensorClasses().ClampDataName(2, name));
    EXPECT_EQ(name, QStringLiteral("KV-CT-1000I"));
    EXPECT_FALSE(usb::KVUSBSensorClasses().ClampDataName(3, name));
    ClampDataByChannel().clear();
    EXPECT_FALSE(usb::KVUSBSensorClasses().ClampDataName(2, name));
    usb::ResetKVUSBSensorClasses();
}

} // namespace
} // namespace velmora::families::adapters
