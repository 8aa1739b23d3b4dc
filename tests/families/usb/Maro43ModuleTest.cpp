// The single-box module on a simulated single box (device id 2) of the device layer: ranges and
// tolerances, the three plans, the adjustment write-back into the ADC2 descriptor as the device's
// EEPROM holds it, the calibration-date write-back with an injected clock, and the module header
// of the result file read back with Qt's own XML reader.
#include "families/usb/Maro43Module.h"

#include "amplifiers/AmplifierBusInstall.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/KVAmplBus.h"
#include "devices/KVDadezFx2Module.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/SerialNumberUtils.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "erp/ERPSerial.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ProcedureThreadFixtures.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"
#include "support/QtPrinters.h"

#include <QLocale>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace velmora::families::usb {
namespace {

using namespace velmora::procedure;
namespace station = velmora::platform::station;
namespace devicetests = velmora::devices::devicetests;

// The station writes the stored record here before the device is scanned, and the tests read the
// result back from the same address.
constexpr std::uint16_t Maro43TestRecordAddress = devices::ConverterDescAddress;

// Byte offsets of the ADC2 descriptor (565 bytes, little-endian).
constexpr int Adc2SlowFactorAt = 4;
// Each of the four tables holds 8 channels of 4 ranges as 4-byte floats, which is 128 bytes, so
// the starts are 4, 132, 260 and 388 and the last table ends at 516.
constexpr int Adc2FastFactorAt = 132;
constexpr int Adc2SlowOffsetAt = 260;
constexpr int Adc2FastOffsetAt = 388;
// Two bytes, 516 and 517, so the largest pulse width that fits is 65535.
constexpr int Adc2VCXOAt = 516;
constexpr int Adc2CalDayAt = 550;
constexpr int Adc2CalMonthAt = 551;
// The year takes two bytes, 552 and 553, while day and month take one each.
constexpr int Adc2CalYearAt = 552;
constexpr int Adc2CalDateOffsetAt = 563;

// Puts the float together from its highest byte down, so the result doesn't depend on the byte
// order of the machine running the test. The bytes 00 00 00 3F give 0x3F000000, which is 0.5.
float Adc2Float(const QByteArray& ARaw, int AOffset)
{
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i)
        word = (word << 8) | static_cast<std::uint8_t>(ARaw.at(AOffset + i));
    return std::bit_cast<float>(word);
}

// The low byte comes first: 0x40 and 0x1F give 64 + 31 * 256 = 8000. The casts keep bytes of 128
// and more from turning negative and spoiling the sum.
int Adc2Word(const QByteArray& ARaw, int AOffset)
{
    return static_cast<std::uint8_t>(ARaw.at(AOffset)) | (static_cast<std::uint8_t>(ARaw.at(AOffset + 1)) << 8);
}

int Adc2Byte(const QByteArray& ARaw, int AOffset) { return static_cast<std::uint8_t>(ARaw.at(AOffset)); }

// A stored record: gains 0.5, offsets -0.25, pulse width 8000, calibrated on 1 March 2026 five
// days after its adjustment.
devices::TRUVARED_Desc_ADC2 Maro43StoredRecord()
{
    // The values differ from what the tests write later, so a field that was kept can be told from
    // one that was overwritten.
    devices::TRUVARED_Desc_ADC2 record;
    record.Key = devices::DescADC2Key;
    record.Version = devices::DescADC2Version2;
    for (auto* table : {&record.SlowFactor, &record.FastFactor})
        for (auto& channel : *table)
            channel.fill(0.5f);
    for (auto* table : {&record.SlowOffset, &record.FastOffset})
        for (auto& channel : *table)
            channel.fill(-0.25f);
    record.VCXOPulseWidth = 8000;
    // Different values with opposite signs would show the two supply tables being swapped.
    record.PositiveVoltage.fill(111);
    record.NegativeVoltage.fill(-222);
    record.CalDay = 1;
    record.CalMonth = 3;
    record.CalYear = 2026;
    record.CalManufacturerID = 7;
    // The offset counts the days from the adjustment to the calibration date, so 1 March 2026 with
    // 5 days means an adjustment on 24 February 2026.
    record.CalDateOffset = 5;
    return record;
}

// The serial number of a single box of serial device type AType.
std::uint64_t Maro43Serial(std::int32_t AType)
{
    return static_cast<std::uint64_t>(devices::TSerialNumber(12, 30, 24, AType).Serial());
}

// A single box found by a device controller, its USB unit under test and the module on its slave.
class TMaro43TestStation {
public:
    // Builds everything from the bottom up: the device with its identity, descriptor and firmware
    // version, then the controller that finds it, then the unit and the module on the slave found.
    explicit TMaro43TestStation(std::int32_t ASerialType = 8,
                                const devices::TRUVARED_Desc_ADC2& ARecord = Maro43StoredRecord())
    {
        amplifiers::InstallAmplifierBus();
        devicetests::TDeviceIdentity identity;
        identity.DeviceText = "RUVARED2";
        identity.Serial = Maro43Serial(ASerialType);
        Device = Layer.AddDevice(1, identity);
        // The descriptor must be in the EEPROM before the controller scans, so that the device is
        // found with its record already stored.
        Device->Eeprom().Write(Maro43TestRecordAddress, devicetests::EncodedRecord(ARecord));
        Device->Fpga().SetFirmwareVersion(3, 14, 15, 92);
        Controller = std::make_unique<devices::TKVDaqController>();
        // Autodetection is off while the dispatcher works through what is pending, so the device
        // is found by the explicit Rescan and not at some earlier moment.
        Controller->DaqInterfaces().SetDisableAutodetection(true);
        Layer.Dispatcher.Pump();
        Controller->DaqInterfaces().SetDisableAutodetection(false);
        Controller->Rescan();
        Controller->Update();
        // This stays null when no device was found. The constructor carries on regardless, and
        // Station() in the fixture reports it.
        Slave = Controller->Slaves().empty() ? nullptr : Controller->Slaves().front();
        Unit = devices::TUnitUnderTest::Create<amplifiers::TKVUSBUnitUnderTest>();
        Unit->SetInterfaceSlave(Slave);
        // The module gets a plain pointer to the unit, so the unit has to outlive it.
        Module = std::make_unique<TMaro43Module>(Unit.get());
        Module->SetInterfaceSlave(Slave);
        Module->SetDeviceSN(QStringLiteral("D43-0001"));
        Module->SetSystemSN(QStringLiteral("SYS-77"));
    }
    // Takes things down in reverse: the module before the unit it points to, and both before the
    // controller that owns the slave. The pump then handles what is left while the layer still
    // exists.
    ~TMaro43TestStation()
    {
        Module.reset();
        Unit.reset();
        Controller.reset();
        Layer.Dispatcher.Pump();
        // The constructor installed the bus for the whole process, so the factory and the unit
        // classes are reset to keep them from reaching the next test.
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
    }
    TMaro43TestStation(const TMaro43TestStation&) = delete;
    TMaro43TestStation& operator=(const TMaro43TestStation&) = delete;

    // Reads the simulated device's EEPROM directly, so a test sees what was really stored and not
    // what the memory module holds.
    QByteArray Record() { return Device->Eeprom().Read(Maro43TestRecordAddress, devices::TRUVARED_Desc_ADC2::Size); }
    // There is no null check, so call this only when a slave was found.
    devices::TKVDadezMemoryModule& Memory() { return *Slave->MemoryModule(); }
    // Counts the write commands the device has received by the first byte of each packet. The
    // count covers attempts, so a write that fails is included, and it runs for the device's whole
    // life. Tests therefore compare it before and after a call.
    int EepromWrites()
    {
        int writes = 0;
        for (const QByteArray& packet : Device->ReceivedPackets())
            if (!packet.isEmpty() && static_cast<std::uint8_t>(packet.at(0)) == devices::fx2EEPROMWrite)
                ++writes;
        return writes;
    }
    // Makes EEPROM writes end in a transport error, while the tests can still read the contents
    // through Record().
    void FailEepromWrites() { Device->InjectFault({station::sfTransportError, devices::fx2EEPROMWrite, -1, -1, 31}); }

    // Declared first and so destroyed last, after the device, the controller and the module that
    // work on it.
    devicetests::TDeviceLayerStation Layer;
    std::shared_ptr<station::TSimulatedUsbDevice> Device;
    std::unique_ptr<devices::TKVDaqController> Controller;
    // Owned by the controller and invalid once that is gone.
    devices::TKVDaqInterfaceSlave* Slave = nullptr;
    std::unique_ptr<amplifiers::TKVUSBUnitUnderTest> Unit;
    std::unique_ptr<TMaro43Module> Module;
};

class Maro43ModuleTest : public proceduretests::ProcedureThreadFixture {
protected:
    void SetUp() override
    {
        ProcedureThreadFixture::SetUp();
        // The base SetUp has to run first. These are the defaults for the plans: the
        // second-generation board with frequency tests on, which the plan test changes case by
        // case.
        FDevices.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi2);
        FOptions.SetFrequencyTestsEnabled(true);
    }
    void TearDown() override
    {
        // The station goes before the base class is torn down, so the module doesn't outlive the
        // fixture's options and devices.
        FStation.reset();
        ProcedureThreadFixture::TearDown();
    }
    // Replaces the current station with a new one, so references from an earlier call are no
    // longer valid. Tests with several cases call it once per case to start from a freshly stored
    // record.
    TMaro43TestStation& Station(std::int32_t ASerialType = 8,
                                const devices::TRUVARED_Desc_ADC2& ARecord = Maro43StoredRecord())
    {
        FStation.reset(); // one simulated device layer at a time
        FStation = std::make_unique<TMaro43TestStation>(ASerialType, ARecord);
        // A fatal ASSERT can't be used in a function that returns a value, so a missing slave is
        // reported here and the test carries on.
        EXPECT_NE(FStation->Slave, nullptr);
        return *FStation;
    }
    // Collects the tests of kind T in plan order. The cast also accepts classes derived from T, so
    // asking for a base kind counts its special kinds as well.
    template <typename T>
    static std::vector<T*> TestsOf(const TDeviceModule& AModule)
    {
        std::vector<T*> tests;
        for (const auto& test : AModule.Tests())
            if (auto* t = dynamic_cast<T*>(test.get()))
                tests.push_back(t);
        return tests;
    }

    std::unique_ptr<TMaro43TestStation> FStation;
};

// ---- ranges, tolerances and answers

TEST_F(Maro43ModuleTest, RangesTolerancesAndDriftsFollowTheRangeIndex)
{
    TMaro43Module& module = *Station().Module;
    // The offset drift follows 5 + 10 * full scale: 105 for 10 V, 15 for 1 V and 5.1 for 0.01 V.
    // Indexes outside 0 to 3 raise nothing; they give a full scale and tolerance of 0, which
    // leaves a drift of 5.
    const struct {
        int Range;
        double FullScale;
        double Absolute;
        double OffsetDrift;
    } cases[] = {
        {0, 10.0, 0.001, 105}, {1, 1.0, 0.0002, 15}, {2, 0.1, 0.0001, 6},
        {3, 0.01, 0.0001, 5.1}, {4, 0, 0, 5},          {-1, 0, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Range);
        EXPECT_DOUBLE_EQ(module.GetRange(c.Range), c.FullScale);
        // The tolerance must be the same at every rate, so three rates far apart are tried.
        for (const int rate : {1000, 27000, 200000}) {
            // Starting at -1 shows an output that was left unset, because 0 is a valid answer for
            // the ranges outside the table.
            double relative = -1;
            double absolute = -1;
            module.GetAITolerance(c.Range, rate, relative, absolute);
            EXPECT_DOUBLE_EQ(relative, 0.05);
            EXPECT_DOUBLE_EQ(absolute, c.Absolute);
        }
        EXPECT_DOUBLE_EQ(module.GetMaxAIOffsetDrift(c.Range), c.OffsetDrift);
    }
    EXPECT_EQ(module.GetRangeCount(), 4);
    EXPECT_DOUBLE_EQ(module.GetMaxAIGainDrift(), 40);
    EXPECT_EQ(module.GetAIADCBitCount(), 24);
    EXPECT_TRUE(module.GetSupportsISO17025Calibration());
    EXPECT_TRUE(module.GetISO17025CalibrationValid());
    EXPECT_TRUE(module.HasLemoCounters());
    EXPECT_FALSE(module.NeedsGroundedCalibrator());
    EXPECT_TRUE(module.NeedsTimingSource());
    EXPECT_EQ(module.SerialNumber(), QStringLiteral("D43-0001"));
    EXPECT_EQ(module.SystemSerialNumber(), QStringLiteral("SYS-77"));
    EXPECT_EQ(module.XLSTemplate(), QStringLiteral("TemplateMaro43.xlsx"));
    EXPECT_EQ(std::vector<int>(module.AISamplerates().begin(), module.AISamplerates().end()),
              std::vector<int>({2000, 10000, 50000, 100000, 200000}));
    EXPECT_EQ(std::vector<int>(module.NoiseFloorSamplerates().begin(), module.NoiseFloorSamplerates().end()),
              std::vector<int>({2000, 10000, 50000, 100000}));
    EXPECT_EQ(module.AOSamplerates().Count(), 0);
    EXPECT_EQ(module.LPFilters(), QStringList({QStringLiteral("LP")}));
    EXPECT_EQ(module.HPFilters(), QStringList({QStringLiteral("HP Off")}));
}

TEST_F(Maro43ModuleTest, HighPassTestsCarryTheSingleBoxSpecifications)
{
    TMaro43Module& module = *Station().Module;
    module.InitModuleChannels();
    for (const double cutOff : {5.0, 0.01}) {
        SCOPED_TRACE(cutOff);
        // The range index is 1, so the specifications below are those of the 1 V range, including
        // its absolute error of 0.0002. The last argument is the channel.
        THPFilterTest& test = module.AddHPFilterTest(cutOff, 1, 10000, 0, 1.0, 0.1, 3);
        EXPECT_EQ(test.ModuleChIndex(), 3);
        EXPECT_DOUBLE_EQ(test.NoiseFloorSpecificationTypical(), 107);
        EXPECT_DOUBLE_EQ(test.TimeAccuracySpecificationTypical(), 20);
        EXPECT_DOUBLE_EQ(test.AIRangeSpecification(), 1.0);
        EXPECT_DOUBLE_EQ(test.AbsoluteAIErrorSpecification(), 0.0002);
        EXPECT_DOUBLE_EQ(test.RelativeAIErrorSpecification(), 0.05);
        EXPECT_EQ(test.ResetHPFilterIndex(), 0);
        // The delay grows with the decay constant and stops at 15000. A constant of 2 gives 5000,
        // and from 6 upwards the limit applies.
        const double delay = std::nearbyint(test.GetDecayRateConstant() * 2500);
        EXPECT_EQ(test.DecayDelayTime(), delay < 15000 ? int(delay) : 15000);
    }
    EXPECT_EQ(static_cast<THPFilterTest&>(*module.Tests().back()).DecayDelayTime(), 15000) << "0.01 Hz decays longest";
}

TEST_F(Maro43ModuleTest, RangeNamesStayInvariantUnderADecimalCommaLocale)
{
    TMaro43Module& module = *Station().Module;
    // The default locale is kept so that it can be put back after the names have been read.
    const QLocale previous;
    core::SetUserLocale(QLocale(QLocale::German, QLocale::Germany));
    core::ReinitializeFormatSettings();
    // The names are read while the decimal comma is in force. A name formatted with the user's
    // settings would come out as 0,1V.
    const QStringList names = {module.GetRangeName(0), module.GetRangeName(1), module.GetRangeName(2),
                               module.GetRangeName(3)};
    // Both calls are needed again, because the format settings are derived from the locale and
    // would otherwise stay German.
    core::SetUserLocale(previous);
    core::ReinitializeFormatSettings();
    EXPECT_EQ(names, QStringList({"10V", "1V", "0.1V", "0.01V"}));
}

TEST_F(Maro43ModuleTest, ChannelsAreEightAnalogInputsOnTheirBoardChannels)
{
    TMaro43Module& module = *Station().Module;
    module.InitModuleChannels();
    // The loop below indexes eight channels, so a shorter list has to stop the test here.
    ASSERT_EQ(module.ModuleChannels().size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const TModuleChannel& channel = *module.ModuleChannels()[std::size_t(i)];
        EXPECT_EQ(channel.ChannelType(), mctAI);
        EXPECT_EQ(channel.ChannelIndex(), i);
        EXPECT_EQ(channel.TestBoardChIdx(), i);
        EXPECT_EQ(channel.AmplIndex(), i);
    }
}

// ---- plans

struct TMaro43PlanCase {
    // One row describes a setup and the plan expected from it. Kinds without a column of their own
    // count in Total alone, so the columns needn't add up to it.
    const char* Name;
    TCalibrationStep Step;
    bool FrequencyTests;
    instruments::TDuvEziType Board;
    std::int32_t SerialType; // 5: the eight-channel rack variant
    core::TSpecialCheck Special;
    // Counted by cast, so kinds derived from TAITest are included.
    int AITests;
    int VCXOTests;
    int NoiseFloorTests;
    int SupplyTests;   // excitation, load and supply-voltage tests together
    int TEDSTests;
    int CounterTests;  // TCounterTest only
    int Total;
    const char* Version;
};

TEST_F(Maro43ModuleTest, PlansHoldTheirTestsPerStepBoardAndVariant)
{
    // An adjustment has 4 ranges * 3 rates * 8 channels = 96 AI tests, plus the VCXO test when
    // frequency tests are on and the board isn't the first one. The noise-floor check has 1991
    // rates * 8 channels = 15928 tests and nothing else.
    const TMaro43PlanCase cases[] = {
        {"adjustment", csAdjustment, true, instruments::cbtDuvEzi2, 8, core::scDisabled, 96, 1, 0, 0, 0, 0, 97, "4.5"},
        {"adjustment without frequency tests", csAdjustment, false, instruments::cbtDuvEzi2, 8, core::scDisabled, 96,
         0, 0, 0, 0, 0, 96, "4.5"},
        {"adjustment on the first board", csAdjustment, true, instruments::cbtDuvEzi1v1, 8, core::scDisabled, 96, 0, 0,
         0, 0, 0, 96, "4.5"},
        {"check", csCheck, true, instruments::cbtDuvEzi2, 8, core::scDisabled, 64, 1, 0, 24, 8, 8, 143, "4.7"},
        {"check without frequency tests", csCheck, false, instruments::cbtDuvEzi3, 8, core::scDisabled, 64, 0, 0, 24,
         8, 8, 142, "4.7"},
        {"check of the eight-channel rack", csCheck, true, instruments::cbtDuvEzi2, 5, core::scDisabled, 64, 1, 0, 0,
         0, 2, 93, "4.7"},
        {"noise-floor problem check", csCheck, true, instruments::cbtDuvEzi2, 8, core::scNoiseFloorProblemTest, 0, 0,
         15928, 0, 0, 0, 15928, "Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The options and the board type are set before PrepareModule, which builds the plan from
        // them.
        FOptions.SetFrequencyTestsEnabled(c.FrequencyTests);
        FOptions.SetSpecialCheck(c.Special);
        FDevices.DuvEziProps().SetDuvEziType(c.Board);
        TMaro43Module& module = *Station(c.SerialType).Module;
        // Confirms that serial type 5 really makes the device an eight-channel rack, as the row's
        // smaller plan depends on it.
        ASSERT_EQ(module.InterfaceSlave()->MemoryModule()->IsMKRack08(), c.SerialType == 5);
        module.PrepareModule(c.Step);
        // The two kinds are counted separately and added up, which works as long as no test
        // belongs to both.
        int supply = 0;
        supply += int(TestsOf<TExcitationVoltageTest>(module).size()); // load tests are excitation tests too
        supply += int(TestsOf<TMaro43SupplyVoltageTest>(module).size());
        EXPECT_EQ(int(TestsOf<TAITest>(module).size()), c.AITests);
        EXPECT_EQ(int(TestsOf<TVCXOTest>(module).size()), c.VCXOTests);
        EXPECT_EQ(int(TestsOf<TNoiseFloorTest>(module).size()), c.NoiseFloorTests);
        EXPECT_EQ(supply, c.SupplyTests);
        EXPECT_EQ(int(TestsOf<TTEDSTest>(module).size()), c.TEDSTests);
        EXPECT_EQ(int(TestsOf<TCounterTest>(module).size()), c.CounterTests);
        EXPECT_EQ(int(module.Tests().size()), c.Total);
        EXPECT_EQ(module.ProcedureVersion(), QString::fromLatin1(c.Version));
        // Rows without a VCXO test skip this loop; their zero has been checked above.
        for (TVCXOTest* vcxo : TestsOf<TVCXOTest>(module)) {
            EXPECT_EQ(vcxo->Adjustment, c.Step == csAdjustment);
            EXPECT_DOUBLE_EQ(vcxo->MinVal, -20);
            EXPECT_DOUBLE_EQ(vcxo->MaxVal, 20);
            EXPECT_EQ(vcxo->ProjectFileName, QStringLiteral("CalibratorProject.vzp"));
            // The counter timebase is set for a check and stays 0 for an adjustment.
            EXPECT_DOUBLE_EQ(vcxo->CounterTimebase, c.Step == csCheck ? 102400000.0 : 0.0);
        }
    }
}

TEST_F(Maro43ModuleTest, AdjustmentCoversEveryRangeAtThreeRatesOnEveryChannel)
{
    TMaro43Module& module = *Station().Module;
    module.PrepareModule(csAdjustment);
    // A list and not a set, so that the order of the plan is compared along with its contents.
    std::vector<std::tuple<int, int, int>> seen;
    for (TAITest* test : TestsOf<TAITest>(module)) {
        seen.emplace_back(test->RangeIndex(), test->SampleRate(), test->ModuleChIndex());
        EXPECT_FALSE(test->HasBivane());
        // The adjustment measures at 80 percent of full scale, which is 8 V in the 10 V range. The
        // check below goes up to 98 percent.
        EXPECT_DOUBLE_EQ(test->MeasGroup().Reference, module.GetRange(test->RangeIndex()) * 0.8);
        EXPECT_EQ(test->MeasGroup().AUnit, QStringLiteral("V"));
        EXPECT_EQ(test->Range(), module.GetRangeName(test->RangeIndex()));
    }
    // Range is the outer loop, then rate, then channel, so all eight channels finish one setting
    // before the next one starts.
    std::vector<std::tuple<int, int, int>> expected;
    for (int r = 0; r < 4; ++r)
        for (const int rate : {1000, 27000, 130000})
            for (int c = 0; c < 8; ++c)
                expected.emplace_back(r, rate, c);
    EXPECT_EQ(seen, expected);
}

TEST_F(Maro43ModuleTest, CheckCoversAllRangesAtTheMainRateAndRangeZeroElsewhere)
{
    TMaro43Module& module = *Station().Module;
    module.PrepareModule(csCheck);
    // Counts tests per range and rate. A count of 8 means one test per channel, and the eight
    // pairs together give the 64 AI tests of the plan table.
    std::map<std::pair<int, int>, int> perRangeAndRate;
    for (TAITest* test : TestsOf<TAITest>(module)) {
        ++perRangeAndRate[{test->RangeIndex(), test->SampleRate()}];
        // 98 percent of full scale, so 9.8 V in the 10 V range.
        EXPECT_DOUBLE_EQ(test->MeasGroup().Reference, module.GetRange(test->RangeIndex()) * 0.98);
    }
    const std::map<std::pair<int, int>, int> expected = {
        {{0, 2000}, 8},  {{0, 10000}, 8},  {{1, 10000}, 8},  {{2, 10000}, 8},
        {{3, 10000}, 8}, {{0, 50000}, 8}, {{0, 100000}, 8}, {{0, 200000}, 8},
    };
    EXPECT_EQ(perRangeAndRate, expected);

    // Low-pass tests: 100 kHz at 200000 S/s with their three points; counters follow per channel.
    const auto filters = TestsOf<TLPFilterTest>(module);
    ASSERT_EQ(filters.size(), 8u);
    for (std::size_t c = 0; c < filters.size(); ++c) {
        EXPECT_EQ(filters[c]->ModuleChIndex(), int(c));
        EXPECT_DOUBLE_EQ(filters[c]->FilterFrequency(), 100000);
        EXPECT_EQ(filters[c]->SampleRate(), 200000);
        EXPECT_DOUBLE_EQ(filters[c]->InV, 3.0);
        // Fatal on purpose, because the point with index 2 is read next.
        ASSERT_EQ(filters[c]->FilterPointCount(), 3);
        EXPECT_DOUBLE_EQ(filters[c]->FilterPoint(2).Frequency, 95000);
        EXPECT_DOUBLE_EQ(filters[c]->FilterPoint(2).ExpectedValue, -9.2);
    }
    for (const auto* supply : TestsOf<TMaro43SupplyVoltageTest>(module)) {
        EXPECT_DOUBLE_EQ(supply->Reference, 12);
        EXPECT_DOUBLE_EQ(supply->AbsErr, 1);
    }
}

TEST_F(Maro43ModuleTest, CheckStartsWithTheBaseBoardTestsInOrder)
{
    TMaro43Module& module = *Station().Module;
    module.PrepareModule(csCheck);
    ASSERT_GT(module.Tests().size(), 8u);
    // The first CAN line is tested at 5 V and 12 V before the second one, and each entry needs its
    // own supply mode on the board.
    const std::pair<double, instruments::TTestBoardCANSupply> supplies[] = {
        {5.0, instruments::tbcsCAN1_5V},
        {12.0, instruments::tbcsCAN1_12V},
        {5.0, instruments::tbcsCAN2_5V},
        {12.0, instruments::tbcsCAN2_12V},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto* supply = dynamic_cast<const TCANExcitationTest*>(module.Tests()[i].get());
        // The pointer is null when the test at this position is of another kind, so the loop has
        // to stop before using it.
        ASSERT_NE(supply, nullptr);
        EXPECT_DOUBLE_EQ(supply->Reference, supplies[i].first);
        EXPECT_EQ(supply->CANExcitationMode, supplies[i].second);
        EXPECT_DOUBLE_EQ(supply->RelErr, 10.0);
        EXPECT_DOUBLE_EQ(supply->AbsErr, 0);
    }
    // Positions 4 to 7 fix the order after the supplies: CAN data, sync, VCXO and then the first
    // AI test. The VCXO test is at position 6 here because the fixture has frequency tests on.
    EXPECT_NE(dynamic_cast<const TCANDataTest*>(module.Tests()[4].get()), nullptr);
    EXPECT_NE(dynamic_cast<const TSyncTest*>(module.Tests()[5].get()), nullptr);
    EXPECT_NE(dynamic_cast<const TVCXOTest*>(module.Tests()[6].get()), nullptr);
    EXPECT_NE(dynamic_cast<const TAITest*>(module.Tests()[7].get()), nullptr);
    const auto inputTypes = TestsOf<TInputTypeTest>(module);
    ASSERT_EQ(inputTypes.size(), 8u);
    for (std::size_t c = 0; c < inputTypes.size(); ++c) {
        EXPECT_EQ(inputTypes[c]->ModuleChIndex(), int(c));
        EXPECT_FALSE(inputTypes[c]->CheckSingleEnded);
        EXPECT_DOUBLE_EQ(inputTypes[c]->DiffResistanceLimit, 500000);
    }
}

TEST_F(Maro43ModuleTest, NoiseFloorProblemCheckSweepsEveryTenthRateOnEveryChannel)
{
    FOptions.SetSpecialCheck(core::scNoiseFloorProblemTest);
    TMaro43Module& module = *Station().Module;
    module.PrepareModule(csCheck);
    // Channels are gathered in a set, so a doubled test on one channel can't stand in for a
    // missing one.
    std::map<int, std::set<int>> channelsPerRate;
    for (const TNoiseFloorTest* test : TestsOf<TNoiseFloorTest>(module)) {
        channelsPerRate[test->SampleRate()].insert(test->ModuleChIndex());
        EXPECT_EQ(test->RangeIndex(), 0);
        EXPECT_DOUBLE_EQ(test->TypicalNoiseFloor, 100);
        EXPECT_DOUBLE_EQ(test->MaxErr, 4);
        EXPECT_FALSE(test->HasBivane());
    }
    // From 100 to 20000 in steps of 10 there are (20000 - 100) / 10 + 1 = 1991 rates. This count,
    // both ends and the division by 10 below leave no room for a gap.
    ASSERT_EQ(channelsPerRate.size(), 1991u);
    EXPECT_EQ(channelsPerRate.begin()->first, 100);
    EXPECT_EQ(channelsPerRate.rbegin()->first, 20000);
    for (const auto& [rate, channels] : channelsPerRate) {
        EXPECT_EQ(rate % 10, 0) << rate;
        EXPECT_EQ(channels.size(), 8u) << rate;
    }
}

TEST_F(Maro43ModuleTest, TheEightChannelRackCountsOnlyChannelsZeroAndOneAfterTheFilters)
{
    // Serial type 5 is the rack variant. Its check has two counter tests where the single box has
    // eight.
    TMaro43Module& module = *Station(5).Module;
    module.PrepareModule(csCheck);
    std::vector<int> counterChannels;
    bool filterSeen = false;
    // Walks the plan in order, so a counter test that comes before the first filter test is
    // noticed.
    for (const auto& test : module.Tests()) {
        if (dynamic_cast<TLPFilterTest*>(test.get()))
            filterSeen = true;
        if (dynamic_cast<TCounterTest*>(test.get())) {
            EXPECT_TRUE(filterSeen);
            counterChannels.push_back(test->ModuleChIndex());
        }
        // The rack plan holds no excitation group and no TEDS test.
        EXPECT_EQ(test->TestGroupType() == tgExcitation, false);
        EXPECT_EQ(dynamic_cast<TTEDSTest*>(test.get()), nullptr);
    }
    EXPECT_EQ(counterChannels, std::vector<int>({0, 1}));
}

TEST_F(Maro43ModuleTest, ISO17025CheckOrdersByChannelFirst)
{
    // Both switches are set: the general option and the calibration's own Enabled flag.
    FOptions.SetISO17025CalibrationEnabled(true);
    FOptions.ISO17025Calibration().Enabled = true;
    TMaro43Module& module = *Station().Module;
    module.PrepareModule(csCheck);
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.0"));
    const auto tests = TestsOf<TISO17025AIDCTest>(module);
    // Equal sizes mean that the plan holds nothing but calibration tests.
    ASSERT_EQ(tests.size(), module.Tests().size());
    std::vector<std::tuple<int, int, int>> seen;
    for (const auto* test : tests)
        seen.emplace_back(test->ModuleChIndex(), test->SampleRate(), test->RangeIndex());
    // Channel is the outer loop here, unlike in the adjustment, so one channel is finished before
    // the next. Each has five rates at range 0 and three more ranges at 10000, which makes 8 tests
    // per channel and 64 in all.
    std::vector<std::tuple<int, int, int>> expected;
    for (int c = 0; c < 8; ++c)
        for (const int rate : {2000, 10000, 50000, 100000, 200000}) {
            expected.emplace_back(c, rate, 0);
            if (rate == 10000)
                for (int r = 1; r < 4; ++r)
                    expected.emplace_back(c, rate, r);
        }
    EXPECT_EQ(seen, expected);
}

TEST_F(Maro43ModuleTest, AdjustmentGainWindowIsSetForTheFourRanges)
{
    TMaro43Module& module = *Station().Module;
    module.PrepareModule(csAdjustment);
    const auto tests = TestsOf<TAITest>(module);
    ASSERT_EQ(tests.size(), 96u);
    // The window is the same for all 96 tests, whatever the range, rate or channel.
    for (TAITest* test : tests) {
        module.InitAdjustmentGainLimits(*test);
        EXPECT_FLOAT_EQ(test->MeasGroup().ExpectedAdjustmentGainMin, 1.4f);
        EXPECT_FLOAT_EQ(test->MeasGroup().ExpectedAdjustmentGainMax, 1.5f);
    }
}

// ---- adjustment write-back

// The gain and offset a finished AI test of channel c, range r and the rate reads.
double Maro43TestGain(int AChannel, int ARange, int ARate)
{
    // Each channel, range and rate gets its own gain, so a value stored in the wrong place is
    // noticed. Channel 3, range 2 at 27000 gives 1.25 + 0.003 + 0.0002 + 0.02 = 1.2732.
    return 1.25 + 0.001 * AChannel + 0.0001 * ARange + (ARate == 1000 ? 0 : ARate == 27000 ? 0.02 : 0.04);
}
double Maro43TestOffset(int AChannel, int ARange, int ARate)
{
    // Rates other than 27000 share one offset, which is enough to tell the two offset tables
    // apart, since they are filled from 27000 and 130000. Channel 3, range 2 at 27000 gives 0.002
    // + 0.00009 + 0.01 = 0.01209.
    return 0.0005 * (AChannel + 1) + 0.00003 * (ARange + 1) + (ARate == 27000 ? 0.01 : 0.02);
}

// Finishes every AI test of the plan with the gain and offset above (measured = reference / gain
// - offset), AFailed of them failed.
void Maro43FinishAITests(TDeviceModule& AModule, bool AFailOne)
{
    bool failed = false;
    for (const auto& item : AModule.Tests()) {
        auto* test = dynamic_cast<TAITest*>(item.get());
        if (test == nullptr)
            continue;
        const double gain = Maro43TestGain(test->ModuleChIndex(), test->RangeIndex(), test->SampleRate());
        const double offset = Maro43TestOffset(test->ModuleChIndex(), test->RangeIndex(), test->SampleRate());
        // This turns the correction around. With a reference of 8, gain 1.25 and offset 0.01 the
        // reading is 6.39, and (6.39 + 0.01) * 1.25 is 8 again.
        for (auto& point : test->MeasGroup().SingleMeasurements)
            point.MeasuredValue = point.Reference / gain - offset;
        test->SetTestStatus(tsDone);
        // With AFailOne set, the first AI test fails and all later ones pass, because the flag is
        // set after the first pass of the loop.
        test->SetTestResult(AFailOne && !failed ? trFail : trPass);
        failed = true;
    }
}

// Raises when the plan has no such test, so callers need an adjustment or check plan with
// frequency tests on.
TVCXOTest& Maro43VCXOTest(TDeviceModule& AModule)
{
    for (const auto& item : AModule.Tests())
        if (auto* vcxo = dynamic_cast<TVCXOTest*>(item.get()))
            return *vcxo;
    throw core::Exception(QStringLiteral("no VCXO test"));
}

TEST_F(Maro43ModuleTest, AdjustmentWritesEachRateIntoItsTableAtChannelAndRange)
{
    // The clock is fixed at noon on 15 June 2026, so the stored date can be compared exactly. The
    // half day must not change it.
    core::TScopedNowSource now([] { return core::EncodeDate(2026, 6, 15) + 0.5; });
    TMaro43TestStation& s = Station();
    TMaro43Module& module = *s.Module;
    module.PrepareModule(csAdjustment);
    Maro43FinishAITests(module, false);
    TVCXOTest& vcxo = Maro43VCXOTest(module);
    // The step and the value are set before the test is finished, since finishing it decides the
    // result.
    vcxo.SetCalibrationStep(csAdjustment);
    vcxo.VCXOValue = 8123;
    // A deviation of 3.5 is inside the limits of -20 to 20, so the adjustment passes and its pulse
    // width may be stored.
    vcxo.FinishVCXOTest(3.5);

    module.AdjustModule();

    const QByteArray raw = s.Record();
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(QStringLiteral("channel %1 range %2").arg(c).arg(r).toStdString());
            // A channel takes 16 bytes and a range 4, so channel 3, range 2 lies 56 bytes into
            // each table.
            const int at = 16 * c + 4 * r;
            // Each rate feeds its own tables: 1000 the slow gain, 27000 the fast gain and the slow
            // offset, and 130000 the fast offset. Offsets are stored multiplied by 1000, so
            // 0.01209 becomes 12.09.
            EXPECT_FLOAT_EQ(Adc2Float(raw, Adc2SlowFactorAt + at), float(Maro43TestGain(c, r, 1000)));
            EXPECT_FLOAT_EQ(Adc2Float(raw, Adc2FastFactorAt + at), float(Maro43TestGain(c, r, 27000)));
            EXPECT_NEAR(Adc2Float(raw, Adc2SlowOffsetAt + at), Maro43TestOffset(c, r, 27000) * 1000, 1e-4);
            EXPECT_NEAR(Adc2Float(raw, Adc2FastOffsetAt + at), Maro43TestOffset(c, r, 130000) * 1000, 1e-4);
        }
    EXPECT_EQ(Adc2Word(raw, Adc2VCXOAt), 8123);
    EXPECT_EQ(Adc2Byte(raw, Adc2CalDayAt), 15);
    EXPECT_EQ(Adc2Byte(raw, Adc2CalMonthAt), 6);
    EXPECT_EQ(Adc2Word(raw, Adc2CalYearAt), 2026);
    // An adjustment sets the days since the adjustment back to 0; the stored record had 5.
    EXPECT_EQ(Adc2Word(raw, Adc2CalDateOffsetAt), 0);
    // The supply voltages and the manufacturer stay as stored; key and version are the store's.
    const devices::TRUVARED_Desc_ADC2 written = devices::TRUVARED_Desc_ADC2::Decode(
        reinterpret_cast<const std::uint8_t*>(raw.constData()));
    EXPECT_EQ(written.PositiveVoltage[3], 111);
    EXPECT_EQ(written.NegativeVoltage[7], -222);
    EXPECT_EQ(written.CalManufacturerID, 7);
    EXPECT_EQ(written.Key, 41608);
    EXPECT_EQ(written.Version, 16446242);
}

TEST_F(Maro43ModuleTest, AFailedAIGroupChangesOnlyPulseWidthDateAndOffset)
{
    core::TScopedNowSource now([] { return core::EncodeDate(2026, 6, 15); });
    TMaro43TestStation& s = Station();
    TMaro43Module& module = *s.Module;
    // Taken before anything runs, so the comparison covers every byte of the descriptor.
    const QByteArray before = s.Record();
    module.PrepareModule(csAdjustment);
    // A single failed AI test is enough to keep all gains and offsets of the module as they were.
    Maro43FinishAITests(module, true);
    TVCXOTest& vcxo = Maro43VCXOTest(module);
    vcxo.SetCalibrationStep(csAdjustment);
    // 9001 is 0x2329 and the stored 8000 is 0x1F40, so both bytes of the pulse width change and
    // can be seen in the comparison.
    vcxo.VCXOValue = 9001;
    vcxo.FinishVCXOTest(-2);

    module.AdjustModule();

    const QByteArray after = s.Record();
    // Positions of changed bytes. The day offset goes from 5 to 0, which changes its low byte at
    // 563 but not the high byte, which is 0 both times.
    std::set<int> changed;
    for (int i = 0; i < after.size(); ++i)
        if (after.at(i) != before.at(i))
            changed.insert(i);
    // Pulse width (516-517), day, month (550, 551), offset 563-564; the year stays 2026.
    EXPECT_EQ(changed, std::set<int>({516, 517, 550, 551, 563}));
    EXPECT_EQ(Adc2Word(after, Adc2VCXOAt), 9001);
    EXPECT_EQ(Adc2Word(after, Adc2CalDateOffsetAt), 0);
}

TEST_F(Maro43ModuleTest, ARangeWhoseReadingGotNoSamplesKeepsItsStoredGainAndOffset)
{
    // The log has to be started before the adjustment, because the messages are checked at the
    // end.
    FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
    TMaro43TestStation& s = Station();
    TMaro43Module& module = *s.Module;
    module.PrepareModule(csAdjustment);
    Maro43FinishAITests(module, false);
    // Channel 3 range 2: the 1000 S/s test (slow gain) and the 27000 S/s test (fast gain, slow
    // offset) each have a point without a value, as a reading that got no samples leaves it; the
    // adjustment tests still pass.
    for (TAITest* test : TestsOf<TAITest>(module))
        if (test->ModuleChIndex() == 3 && test->RangeIndex() == 2 && test->SampleRate() != 130000) {
            // The NaN makes the gain computed from this test invalid, although its result still
            // says passed. The write-back must therefore check the numbers and not just the
            // result.
            test->MeasGroup().SingleMeasurements.front().MeasuredValue = std::numeric_limits<double>::quiet_NaN();
            test->MeasGroup().SingleMeasurements.front().SamplesCount = -1;
        }

    module.AdjustModule();

    const QByteArray raw = s.Record();
    // 16 * 3 + 4 * 2 = 56, the place of channel 3, range 2 in each table.
    const int at = 16 * 3 + 4 * 2;
    EXPECT_EQ(Adc2Float(raw, Adc2SlowFactorAt + at), 0.5f);
    EXPECT_EQ(Adc2Float(raw, Adc2FastFactorAt + at), 0.5f);
    EXPECT_EQ(Adc2Float(raw, Adc2SlowOffsetAt + at), -0.25f);
    // The fast offset comes from the 130000 test, which was left intact, so it is written while
    // the other three values keep what was stored.
    EXPECT_NEAR(Adc2Float(raw, Adc2FastOffsetAt + at), Maro43TestOffset(3, 2, 130000) * 1000, 1e-4);
    EXPECT_FLOAT_EQ(Adc2Float(raw, Adc2SlowFactorAt + at + 4), float(Maro43TestGain(3, 3, 1000)))
        << "the next range is written";
    // One message for each of the two tests without a valid gain. The log counts channels from one
    // and ranges from zero, so index 3 appears as channel 4 while range 2 stays 2.
    const QString log = ProcedureLogText();
    EXPECT_EQ(log.count(QStringLiteral("%1 channel 4 range 2: no valid gain; the stored values are kept.")
                           .arg(module.SerialNumber())),
              2)
        << log.toStdString();
}

TEST_F(Maro43ModuleTest, OnlyAPassedVCXOAdjustmentStoresItsPulseWidth)
{
    // Every row but the first must leave the 8000 of the stored record. The deviations 9999 and 25
    // both lie outside the limit of 20.
    const struct {
        const char* Name;
        std::int64_t Value;
        double Deviation;
        bool Done;
        int Stored;
    } cases[] = {
        {"found", 8500, 1.5, true, 8500},
        {"search failed (9999)", 0, 9999, true, 8000},
        {"deviation outside the limits", 8600, 25, true, 8000},
        {"not finished", 8700, 0, false, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new station for each case, so the 8500 stored by the first one can't be taken for a
        // kept value in the next.
        TMaro43TestStation& s = Station();
        TMaro43Module& module = *s.Module;
        module.PrepareModule(csAdjustment);
        TVCXOTest& vcxo = Maro43VCXOTest(module);
        vcxo.SetCalibrationStep(csAdjustment);
        vcxo.VCXOValue = c.Value;
        // Without this call the test has a value but no result, and the value must then be
        // ignored.
        if (c.Done)
            vcxo.FinishVCXOTest(c.Deviation);
        module.AdjustModule();
        EXPECT_EQ(Adc2Word(s.Record(), Adc2VCXOAt), c.Stored);
    }
}

TEST_F(Maro43ModuleTest, OutOfRangeValuesRaiseBeforeAnythingIsStored)
{
    // Each row breaks one limit just past its end: channels go to 7, ranges to 3 and the 16-bit
    // pulse width to 65535.
    const struct {
        const char* Name;
        int Channel;
        int Range;
        std::int64_t Pulse;
    } cases[] = {
        {"channel 8", 8, 0, 8000},
        {"range 4", 0, 4, 8000},
        {"pulse width 65536", 0, 0, 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMaro43TestStation& s = Station();
        TMaro43Module& module = *s.Module;
        module.PrepareModule(csAdjustment);
        Maro43FinishAITests(module, false);
        // The last AI test is changed, so all the others are valid. An adjustment that stored
        // values as it went would already have written some of them when it reached this one.
        auto& ai = *TestsOf<TAITest>(module).back();
        ai.SetModuleChIndex(c.Channel);
        ai.WithRangeIndex(c.Range);
        TVCXOTest& vcxo = Maro43VCXOTest(module);
        vcxo.SetCalibrationStep(csAdjustment);
        vcxo.VCXOValue = c.Pulse;
        vcxo.FinishVCXOTest(0);
        // Counted after the preparation, so the comparison covers AdjustModule alone.
        const int writes = s.EepromWrites();
        EXPECT_THROW(module.AdjustModule(), core::ERangeError);
        EXPECT_EQ(s.EepromWrites(), writes);
    }
}

TEST_F(Maro43ModuleTest, AFailedStoreRaisesFromBothWriteBacks)
{
    TMaro43TestStation& s = Station();
    TMaro43Module& module = *s.Module;
    module.PrepareModule(csAdjustment);
    // Set after the plan is built, so the fault meets the write-back and not the preparation.
    s.FailEepromWrites();
    try {
        // No test was finished, but the adjustment still stores its record and so still runs into
        // the fault.
        module.AdjustModule();
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Error adjusting module"));
    }
    // The day must differ from the stored date, because a check date that is already stored isn't
    // written again and would then raise nothing.
    core::TScopedNowSource now([] { return core::EncodeDate(2027, 1, 2); });
    try {
        module.WriteCalCheckDate();
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Error adjusting calibration date"));
    }
}

// ---- calibration date

TEST_F(Maro43ModuleTest, CheckDateKeepsTheAdjustmentDay)
{
    // Month 13 makes the stored date unusable, so there is no day to count from.
    devices::TRUVARED_Desc_ADC2 invalid = Maro43StoredRecord();
    invalid.CalMonth = 13;
    const struct {
        const char* Name;
        devices::TRUVARED_Desc_ADC2 Stored;
        core::TDateTime Now;
        // The offset expected after the call. An invalid stored date gives 0, which makes today
        // the adjustment day. A clock before the stored date leaves the 5 as it is, so the
        // adjustment day moves to 27 January.
        int Offset;
        const char* Adjusted;
    } cases[] = {
        // Stored 1 March 2026 with 5 days: 40 days later the offset is 45, the adjustment day stays.
        {"40 days after", Maro43StoredRecord(), core::EncodeDate(2026, 4, 10) + 0.75, 45, "24.02.2026"},
        {"a stored date that is no date", invalid, core::EncodeDate(2026, 4, 10), 0, "10.04.2026"},
        {"a clock before the stored date", Maro43StoredRecord(), core::EncodeDate(2026, 2, 1), 5, "27.01.2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Copied, so that the clock function holds its own value.
        const core::TDateTime when = c.Now;
        core::TScopedNowSource now([when] { return when; });
        TMaro43TestStation& s = Station(8, c.Stored);
        s.Module->WriteCalCheckDate();
        int year = 0, month = 0, day = 0;
        // The time of day is dropped here: 10 April 2026 at 18:00 is still stored as the 10th.
        core::DecodeDate(when, year, month, day);
        const QByteArray raw = s.Record();
        EXPECT_EQ(Adc2Byte(raw, Adc2CalDayAt), day);
        EXPECT_EQ(Adc2Byte(raw, Adc2CalMonthAt), month);
        EXPECT_EQ(Adc2Word(raw, Adc2CalYearAt), year);
        EXPECT_EQ(Adc2Word(raw, Adc2CalDateOffsetAt), c.Offset);
        // The memory module must work out the adjustment day from the new date and offset: 10
        // April minus 45 days is 24 February.
        EXPECT_EQ(core::DateToStrDMY(s.Memory().AdjustDate()), QString::fromLatin1(c.Adjusted));
    }
}

TEST_F(Maro43ModuleTest, ASecondCheckDateOnTheSameDayWritesNothing)
{
    core::TScopedNowSource now([] { return core::EncodeDate(2026, 4, 10) + 0.25; });
    TMaro43TestStation& s = Station();
    s.Module->WriteCalCheckDate();
    const int writes = s.EepromWrites();
    // Proves that the first call did write, so that an unchanged count after the second call means
    // something.
    EXPECT_GT(writes, 0);
    s.Module->WriteCalCheckDate();
    EXPECT_EQ(s.EepromWrites(), writes);
    // The offset stays at 5 + 40 = 45 and isn't increased by the second call.
    EXPECT_EQ(Adc2Word(s.Record(), Adc2CalDateOffsetAt), 45);
}

// ---- warranty flag

TEST_F(Maro43ModuleTest, WarrantyFlagFollowsTheERPAnswerAndAFailedStoreIsLogged)
{
    FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
    // Stored and Written differ in two rows: clearing the flag is also a write, and a failed store
    // is an attempt that leaves the bit unset.
    const struct {
        const char* Name;
        bool HasSerial;
        bool InWarranty;
        bool StoreFails;
        bool Stored;   // the option bit in the device afterwards
        bool Written;  // an EEPROM write was attempted
    } cases[] = {
        {"in warranty", true, true, false, true, true},
        {"out of warranty", true, false, false, false, true},
        {"without an ERP record", false, true, false, false, false},
        {"a failed store", true, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMaro43TestStation& s = Station();
        erp::TERPSerial serial;
        serial.WithIsInWarranty(c.InWarranty);
        // Without this call the module has no ERP record, and the warranty value of the third row
        // must have no effect.
        if (c.HasSerial)
            s.Module->SetERPSerial(&serial);
        // The fault applies to this case alone, because each case gets a new device.
        if (c.StoreFails)
            s.FailEepromWrites();
        const int writes = s.EepromWrites();
        // The log keeps growing over the cases, so what it already holds is cut off below and just
        // the new lines are searched.
        const QString logBefore = ProcedureLogText();
        // A failed store must not stop the procedure here: it ends up in the log, unlike the two
        // write-backs above, which raise.
        EXPECT_NO_THROW(s.Module->UpdateUnderWarrantyFlag());
        // The module keeps a pointer to a local object and lives longer than this pass of the
        // loop, so it is taken away before that object ends.
        s.Module->SetERPSerial(nullptr);
        EXPECT_EQ(s.EepromWrites() > writes, c.Written);
        // Decoded from the device's EEPROM, so the flag is checked as stored. The bytes come from
        // a temporary that lasts until the end of this statement.
        const devices::TRUVARED_CustomDescription stored = devices::TRUVARED_CustomDescription::Decode(
            reinterpret_cast<const std::uint8_t*>(
                s.Device->Eeprom().Read(devices::CustomDescriptionAddress, devices::TRUVARED_CustomDescription::Size)
                    .constData()));
        EXPECT_EQ((stored.CustomValue3 & devices::Opt7YearWarranty) != 0, c.Stored);
        const QString logged = ProcedureLogText().mid(logBefore.size());
        EXPECT_EQ(logged.contains(QStringLiteral("UpdateUnderWarrantyFlag")), c.StoreFails) << logged.toStdString();
    }
}

// ---- result file header

TEST_F(Maro43ModuleTest, ModuleHeaderListsTheDeviceSettingsAndRangesInOrder)
{
    core::TScopedNowSource now([] { return core::EncodeDate(2026, 4, 10); });
    TMaro43TestStation& s = Station();
    s.Module->SetModuleName(QStringLiteral("MARO-43"));
    s.Module->InitModuleChannels();
    // The document as the result file starts it (defaults written too).
    core::TXMLSetup xml;
    xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    xml.SetWrite(true);
    xml.SetZipped(false);
    // Values equal to their default are written too; the expected list relies on this for entries
    // that could otherwise be left out.
    xml.SetWriteDefault(true);
    core::TVzNode* header = xml.CreateNode(xml.StartNode(), QStringLiteral("Header"));
    core::TVzNode* node = xml.CreateNode(header, QStringLiteral("Module"));
    s.Module->WriteXMLModuleHeader(xml, node);
    QString text;
    xml.SaveToString(text, false);

    // Qt's reader: the module's children in order, with their texts; lists as their items.
    QXmlStreamReader reader(text);
    QStringList lines;
    // The names of the elements open at the moment, outermost first. A start element adds one and
    // an end element removes the last.
    QStringList path;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path << reader.name().toString();
        } else if (reader.isCharacters() && !reader.isWhitespace() && path.size() >= 2) {
            // The path is cut after Module, so a rate inside the settings becomes
            // Settings/AISamplerates/Item=2000. List items repeat the same path and differ in
            // their text alone.
            lines << path.mid(path.indexOf(QStringLiteral("Module")) + 1).join(QLatin1Char('/')) + QLatin1Char('=') +
                         reader.text().toString();
        } else if (reader.isEndElement()) {
            path.removeLast();
        }
    }
    // A document that can't be read to its end stops the test here with the reader's message,
    // before an incomplete list is compared.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // The order of the entries is part of what is checked. The two dates come from the stored
    // record: calibrated on 1 March, and adjusted five days before that, on 24 February.
    const QStringList expected = {
        // The engine's part.
        "Name=MARO-43",
        "UnderWarranty=False",
        "CalibrationPass=True",
        "NumOfChannels=8",
        "HasBivane=False",
        // The single box's.
        "SN=D43-0001",
        "SystemSN=SYS-77",
        "HWVersion=2.1",
        "FWVersion=3.14.15.92",
        "LastAdjustmentDate=24.02.2026",
        "LastCalibrationDate=01.03.2026",
        "DeviceID=2",
        "Settings/AISamplerates/Item=2000",
        "Settings/AISamplerates/Item=10000",
        "Settings/AISamplerates/Item=50000",
        "Settings/AISamplerates/Item=100000",
        "Settings/AISamplerates/Item=200000",
        "Settings/NoiseFloorSamplerates/Item=2000",
        "Settings/NoiseFloorSamplerates/Item=10000",
        "Settings/NoiseFloorSamplerates/Item=50000",
        "Settings/NoiseFloorSamplerates/Item=100000",
        "Settings/MainSR=10000",
        "Settings/LPFilters/Item=LP",
        "Settings/HPFilters/Item=HP Off",
        "Ranges/Ranges/Item=10V",
        "Ranges/Ranges/Item=1V",
        "Ranges/Ranges/Item=0.1V",
        "Ranges/Ranges/Item=0.01V",
        "Ranges/MainRange=10V",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace velmora::families::usb
