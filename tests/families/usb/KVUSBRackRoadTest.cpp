// The rack's road through the factory and the engine's write-back: a simulated rack with a type-4
// and a type-16 strain-gauge amplifier becomes its test device through the factory chain, the
// engine's adjustment steps (plans, enabling, finished analog input tests) end in AdjustDevice,
// and a fresh read of the simulated amplifiers' EEPROMs returns the new dates and factors; the
// check that follows moves the calibration dates and keeps the adjustment day.
#include "families/usb/KVUSBTestDeviceFactoryUnit.h"

#include "families/usb/OrbenSTGModules.h"
#include "families/usb/OrbenTestDevices.h"
#include "families/usb/USBRackFixture.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/DeviceModuleUnit.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace velmora::families::usb {
namespace {

using namespace velmora::procedure;

// The gain and offset (volt) the finished analog input tests of range ARange read on a path.
double RackRoadGain(int ARange, bool ASecond) { return 1.02 + 0.01 * ARange + (ASecond ? 0.003 : 0); }
double RackRoadOffset(int ARange, bool ASecond) { return 0.002 * (ARange + 1) + (ASecond ? 0.0004 : 0); }

class KVUSBRackRoad : public usbtests::USBRackFixture {
protected:
    void SetUp() override
    {
        USBRackFixture::SetUp();
        InstallUSBTestDeviceFactory();
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots[0] = usbtests::USBRackModule(4, 2, 1);
        setup.Slots[1] = usbtests::USBRackModule(16, 0, 2);
        FRackStation = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        FRack = FRackStation->Device;
        ASSERT_NE(FRackStation->Slave, nullptr);
        ASSERT_TRUE(FRackStation->Unit->Connect());
    }
    void TearDown() override
    {
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        USBRackFixture::TearDown();
    }

    // The test device the engine's chain builds for the rack, with the plans of AStep and the
    // modules taking part (the engine's preparation of a run).
    std::unique_ptr<TTestDevice> Prepared(TCalibrationStep AStep)
    {
        std::unique_ptr<TTestDevice> device = TTestDeviceFactory::CreateAndBuildTestDevice(FRackStation->Unit.get());
        EXPECT_NE(dynamic_cast<TOrbenTestDevice*>(device.get()), nullptr);
        if (!device)
            return device;
        device->PrepareDevice(AStep);
        return device;
    }
    // The status record of ASlot as the amplifier's EEPROM holds it: the bus reads it again after
    // the record in memory was spoilt.
    devices::TKVAmplStatusStruc FreshRecord(std::int32_t ASlot)
    {
        amplifiers::TKVAmplStatus* status = FRackStation->AmplBus()->MasterAmplList().at(static_cast<std::size_t>(ASlot));
        status->AmplStrucPtr()->RFactor[0][0] = -7;
        status->AmplStrucPtr()->CalYear = 1999;
        EXPECT_EQ(status->ReadStatus(true), 0);
        return status->AmplStruc();
    }
};

TEST_F(KVUSBRackRoad, TheAdjustmentWritesDatesAndFactorsThatAFreshReadReturnsAndTheCheckMovesTheDates)
{
    const usbtests::TUSBRackEepromDate before = FRackStation->EepromDate(0);
    std::unique_ptr<TTestDevice> adjustment = Prepared(csAdjustment);
    ASSERT_NE(adjustment, nullptr);
    QStringList enabled;
    for (const TDeviceModule* module : adjustment->EnabledModules())
        enabled << module->LongIdx();
    EXPECT_EQ(enabled, (QStringList{"Motherboard", "Module 1", "Module 2"}));
    auto* stg = dynamic_cast<TOrbenSTGModule*>(adjustment->Modules()[1].get());
    auto* stg2 = dynamic_cast<TOrbenSTG2Module*>(adjustment->Modules()[2].get());
    ASSERT_NE(stg, nullptr);
    ASSERT_NE(stg2, nullptr);
    EXPECT_EQ(typeid(*stg), typeid(TOrbenSTGModule));

    // The analog input tests at the adjustment rate of 1000 S/s read with the known gains and
    // offsets; every other test stays unfinished, so its fields keep their stored values.
    int finished = 0;
    for (TOrbenSTGModule* module : {stg, static_cast<TOrbenSTGModule*>(stg2)}) {
        for (const auto& item : module->Tests()) {
            auto* ai = dynamic_cast<TAITest*>(item.get());
            if (ai == nullptr || ai->SampleRate() != 1000)
                continue;
            const double gain = RackRoadGain(ai->RangeIndex(), ai->Bivane());
            const double offset = RackRoadOffset(ai->RangeIndex(), ai->Bivane());
            for (auto& point : ai->MeasGroup().SingleMeasurements)
                point.MeasuredValue = point.Reference / gain - offset;
            ai->SetTestStatus(tsDone);
            ai->SetTestResult(trPass);
            ++finished;
        }
    }
    ASSERT_EQ(finished, 16) << "four ranges on two paths in each module";
    adjustment->AdjustDevice();

    for (const std::int32_t slot : {0, 1}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(FRackStation->EepromDate(slot), (usbtests::TUSBRackEepromDate{15, 3, 2026, 0, FOptions.GetManufacturerID()}));
        const devices::TKVAmplStatusStruc record = FreshRecord(slot);
        EXPECT_EQ(record.CalYear, 2026);
        for (int range = 0; range < 4; ++range)
            for (const bool second : {false, true}) {
                SCOPED_TRACE(testing::Message() << "range " << range << (second ? " second" : " main"));
                // Column 1 holds the main path, column 0 the second; the offset in millivolts.
                const std::size_t column = second ? 0 : 1;
                EXPECT_NEAR(record.RFactor[range][column], RackRoadGain(range, second), 1e-6);
                EXPECT_NEAR(record.ROffset[range][column], RackRoadOffset(range, second) * 1000, 1e-4);
            }
    }
    EXPECT_NE(before, FRackStation->EepromDate(0));

    // Ten days later a check: the date moves to that day, the offset counts back to the
    // adjustment.
    adjustment.reset();
    const core::TScopedNowSource later([] { return core::EncodeDateTime(2026, 3, 25, 9, 0, 0, 0); });
    std::unique_ptr<TTestDevice> check = Prepared(csCheck);
    ASSERT_NE(check, nullptr);
    check->FixCalibrationDate();
    for (const std::int32_t slot : {0, 1}) {
        SCOPED_TRACE(slot);
        const usbtests::TUSBRackEepromDate moved = FRackStation->EepromDate(slot);
        EXPECT_EQ(moved, (usbtests::TUSBRackEepromDate{25, 3, 2026, 10, FOptions.GetManufacturerID()}));
        EXPECT_EQ(FreshRecord(slot).CalDay, 25);
    }
    EXPECT_EQ(StoredRecord().CalDay, 25) << "the motherboard's date";
}

} // namespace
} // namespace velmora::families::usb
