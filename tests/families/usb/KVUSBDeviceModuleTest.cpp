// The USB module base: its lists start empty and the write-back contracts do nothing in the base.
#include "families/usb/OrbenTestDeviceUnit.h"

#include <gtest/gtest.h>

namespace velmora::families::usb {
namespace {

class TBareUSBModule : public TKVUSBDeviceModule {
public:
    using TKVUSBDeviceModule::TKVUSBDeviceModule;
    QString GetSerialNumber() const override { return QStringLiteral("B1"); }
};

TEST(KVUSBDeviceModule, StartsWithEmptyListsAndNeutralAnswers)
{
    TBareUSBModule module(nullptr);
    EXPECT_EQ(module.AISamplerates().Count(), 0);
    EXPECT_EQ(module.AOSamplerates().Count(), 0);
    EXPECT_EQ(module.NoiseFloorSamplerates().Count(), 0);
    EXPECT_TRUE(module.LPFilters().isEmpty());
    EXPECT_TRUE(module.HPFilters().isEmpty());
    EXPECT_EQ(module.GetMeasurementMode(), 0);
    EXPECT_FALSE(module.IsRackChargeModule());
    EXPECT_FALSE(module.IsRackHSModule());
    module.WriteAdjustmentValues();
    module.WriteCalCheckDate();
}

} // namespace
} // namespace velmora::families::usb
