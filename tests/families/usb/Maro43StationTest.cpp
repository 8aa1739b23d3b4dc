// The single-box module's adjustment on the station's single box: the VCXO adjustment searches
// the station's oscillator through the device's command 111 and the DAQ application's VCXO
// channel, and the write-back stores what it found in the device's ADC2 descriptor, or keeps the
// stored pulse width when the search failed.
#include "families/usb/Maro43Module.h"
#include "families/usb/USBSingleBoxStation.h"

#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "procedure/BoardStatusTestsUnit.h"

#include <gtest/gtest.h>

namespace velmora::families::usb {
namespace {

using namespace velmora::procedure;
namespace station = velmora::platform::station;

class Maro43OnTheStation : public usbtests::TUSBSingleBoxStation {
protected:
    // The stored pulse width in the device's EEPROM.
    int StoredPulseWidth() const
    {
        const QByteArray raw = FBox->Eeprom().Read(devices::ConverterDescAddress, devices::TRUVARED_Desc_ADC2::Size);
        return static_cast<std::uint8_t>(raw.at(516)) | (static_cast<std::uint8_t>(raw.at(517)) << 8);
    }
    // An adjustment plan of the single box in which only the VCXO test is run, then the write-back.
    TVCXOTest& AdjustWithVCXO(TMaro43Module& AModule)
    {
        AModule.SetInterfaceSlave(FSlave);
        AModule.PrepareModule(csAdjustment);
        TVCXOTest* vcxo = nullptr;
        for (const auto& test : AModule.Tests()) {
            test->SetCalibrationStep(csAdjustment);
            if (auto* found = dynamic_cast<TVCXOTest*>(test.get()))
                vcxo = found;
        }
        EXPECT_NE(vcxo, nullptr);
        EXPECT_TRUE(AModule.FindCurrentTest(*vcxo, 0));
        AModule.PrepareCurrentTest();
        EXPECT_TRUE(AModule.PerformCurrentTest());
        AModule.FinishCurrentTest();
        AModule.AdjustModule();
        return *vcxo;
    }
};

TEST_F(Maro43OnTheStation, TheAdjustmentStoresAFoundPulseWidthAndKeepsItAfterAFailedSearch)
{
    FOptions.SetFrequencyTestsEnabled(true);
    FDevices.LoadMarokinSetup(QStringLiteral("Testboard"));

    // A linear oscillator that reads 1000 Hz at 8437.
    station::TSimVCXOModel linear;
    FStation->SetVCXOModel(linear);
    TMaro43Module first(FUnit.get());
    const TVCXOTest& found = AdjustWithVCXO(first);
    EXPECT_EQ(found.VCXOValue, 8437);
    EXPECT_EQ(StoredPulseWidth(), 8437);

    // A flat response fails the search (9999); an adjustment run still calls the test passed.
    station::TSimVCXOModel flat;
    flat.Response = station::svrConstant;
    FStation->SetVCXOModel(flat);
    TMaro43Module second(FUnit.get());
    const TVCXOTest& failed = AdjustWithVCXO(second);
    EXPECT_EQ(failed.MeasuredValue, 9999.0);
    EXPECT_EQ(failed.TestStatus(), tsDone);
    EXPECT_EQ(StoredPulseWidth(), 8437) << "a failed search keeps the stored pulse width";
    EXPECT_EQ(FSlave->MemoryModule()->MKUSBADCDesc2().VCXOPulseWidth, 8437);
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace velmora::families::usb
