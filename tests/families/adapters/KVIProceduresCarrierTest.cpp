// The adapter procedures' questions to the carrier itself, on a simulated carrier found by the
// device layer: whether its inputs take the impedance correction of the decay measurement (by the
// carrier's device id and the module type in the adapter's slot) and the adapter controller's
// excitation status (open 2, a failed read -1) through the three steps of its test; and the two
// verdicts the procedures take from their readings alone (the TEDS test's pattern, the charge
// calibration adapter's capacitance).
#include "families/adapters/KVIAccModule.h"

#include "core/measurement/MeasurementListUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "platform/station/StationAdapters.h"
#include "platform/station/instruments/SimulatedTestBoard.h"
#include "procedure/BoardStatusTestsUnit.h"

#include "amplifiers/AmplStationMemory.h"
#include "amplifiers/AmplifierBusInstall.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "amplifiers/TedsHelper.h"
#include "devices/KVAmplBus.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "platform/network/NetworkDeviceProbe.h"
#include "platform/station/StationRouting.h"
#include "platform/station/usb/SimulatedAdapterCarrier.h"
#include "teds/MaroJWQAmplConstUnit.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace velmora::families::adapters {
namespace {

namespace sim = velmora::platform::station;

class TKVICarrierLoopbackTraffic : public platform::network::TNetworkTraffic {
public:
    bool Echo(const QHostAddress& AHost, std::int32_t) override
    {
        if (!platform::network::IsLoopbackAddress(AHost))
            ADD_FAILURE() << "a packet to " << AHost.toString().toStdString() << " would leave the machine";
        return false;
    }
};

class KVIProceduresOnACarrier : public ::testing::Test {
protected:
    void TearDown() override { Unplug(); }
    void Unplug()
    {
        if (FRouting)
            sim::UnplugStationAdapterCarrier(*FRouting);
        FRouting.reset();
        FLayer.reset();
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
    }

    // A carrier named ADeviceText ("RUVARED4": device id 4) with an accelerometer adapter in
    // slot 0; ARoad runs with its unit, helper and the adapter's module.
    void WithCarrier(const char* ADeviceText, const std::function<void(amplifiers::TKVUSBUnitUnderTest&,
                                                                        amplifiers::TTedsHelper&, TKVI_AccModule&)>& ARoad)
    {
        Unplug();
        FLayer = std::make_unique<devices::devicetests::TDeviceLayerStation>();
        amplifiers::InstallAmplifierBus();
        FRouting = std::make_shared<sim::TStationRouting>(sim::TStationRoutingOptions{});
        const std::vector<teds::TJWQType> table = teds::LoadJWQTypes(
            QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/AdapterTypes.txt")));
        std::array<sim::TStationCarrierInput, sim::StationCarrierInputs> inputs;
        inputs[0].TedsImage = amplifiers::StationAdapterTedsImage(QStringLiteral("KVI-ACC"), QStringLiteral("KV17000204"), table);
        inputs[0].ChipSerial = {0x24, 0x5C, 0xC4, 0, 0, 0};
        ASSERT_FALSE(inputs[0].TedsImage.isEmpty());
        devices::devicetests::TDeviceIdentity identity;
        identity.DeviceText = ADeviceText;
        std::shared_ptr<sim::TSimulatedUsbDevice> device = FLayer->AddDevice(1, identity);
        sim::PlugStationAdapterCarrier(device->Fpga().AmplBus(), inputs, FRouting, {});
        TKVICarrierLoopbackTraffic traffic;
        platform::network::TStationNetworkDeviceProbe probe(traffic);
        platform::network::TScopedNetworkDeviceProbe scopedProbe(probe);
        {
            devices::TKVDaqControllerInstance daq;
            devices::TUnitUnderTestController controller;
            daq.Controller().DaqInterfaces().SetDisableAutodetection(true);
            FLayer->Dispatcher.Pump();
            daq.Controller().DaqInterfaces().SetDisableAutodetection(false);
            controller.Rescan();
            ASSERT_EQ(controller.UUTList().Count(), 1);
            auto* unit = dynamic_cast<amplifiers::TKVUSBUnitUnderTest*>(controller.UUTList().Items(0));
            ASSERT_NE(unit, nullptr);
            unit->ReadTEDS();
            amplifiers::TTedsHelper* helper = amplifiers::TedsHelperOf(*unit);
            ASSERT_NE(helper, nullptr);
            TKVI_AccModule module(unit);
            module.SetTedsHelper(helper);
            module.SetModuleIndex(0);
            module.InitModuleChannels();
            ARoad(*unit, *helper, module);
        }
        FLayer->Dispatcher.Pump();
    }

    std::unique_ptr<devices::devicetests::TDeviceLayerStation> FLayer;
    std::shared_ptr<sim::TStationRouting> FRouting;
};

// The decay's cut-off is corrected (÷ 0.909) on carriers of device id 4 and 7 with a type-16
// module behind the input, not on a device id 5.
TEST_F(KVIProceduresOnACarrier, TheImpedanceCorrectionFollowsTheDeviceIdAndTheSlotsModuleType)
{
    const struct {
        const char* DeviceText;
        bool Corrected;
    } cases[] = {{"RUVARED4", true}, {"RUVARED7", true}, {"RUVARED5", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.DeviceText);
        WithCarrier(c.DeviceText, [&](amplifiers::TKVUSBUnitUnderTest&, amplifiers::TTedsHelper&, TKVI_AccModule& AModule) {
            EXPECT_EQ(AModule.HasImpedanceCorrectedInput(), c.Corrected);
        });
    }
}

// Nothing on the board's channel: the controller reports open (2 in bits 2 and 3); a module
// without the carrier's TEDS access counts a failed read (-1), which fails both checks.
TEST_F(KVIProceduresOnACarrier, TheExcitationStatusIsTheControllersOrMinusOneWhenTheReadFails)
{
    WithCarrier("RUVARED4", [&](amplifiers::TKVUSBUnitUnderTest& AUnit, amplifiers::TTedsHelper&, TKVI_AccModule& AModule) {
        EXPECT_EQ(AModule.ReadExcitationStatus(), 2);
        TKVI_AccModule unlinked(&AUnit);
        unlinked.SetModuleIndex(0);
        unlinked.InitModuleChannels();
        EXPECT_EQ(unlinked.ReadExcitationStatus(), -1);
    });
}

// The status test's three steps, the board's short of all inputs set as the device's hook sets
// it: open (2) then shorted (0) passes; any other pair fails, and so does a module whose status
// read fails (-1 on both steps).
TEST_F(KVIProceduresOnACarrier, TheExcitationStatusTestPassesOnOpenThenShortedOnly)
{
    const struct {
        const char* What;
        bool ShortedFirst, ShortedSecond, Linked, Passes;
    } cases[] = {
        {"open, then shorted", false, true, true, true},
        {"open both times", false, false, true, false},
        {"shorted both times", true, true, true, false},
        {"shorted, then open", true, false, true, false},
        {"a failed status read", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WithCarrier("RUVARED4", [&](amplifiers::TKVUSBUnitUnderTest& AUnit, amplifiers::TTedsHelper&, TKVI_AccModule& ALinked) {
            TKVI_AccModule unlinked(&AUnit);
            unlinked.SetModuleIndex(0);
            unlinked.InitModuleChannels();
            TKVI_AccModule& module = c.Linked ? ALinked : unlinked;
            auto& test = module.AddTest(std::make_unique<procedure::TExcitationStatusTest>());
            test.SetTestGroupType(procedure::tgExcitation);
            test.PresentTestEnabled = false;
            const auto shortInputs = [&](bool AShorted) {
                FRouting->TestBoard().Execute(sim::TSimulatedTestBoard::IdShortInput, QByteArray(1, char(AShorted ? 1 : 0)));
                FRouting->Reroute();
            };
            shortInputs(c.ShortedFirst);
            ASSERT_TRUE(module.FindCurrentTest(test, 0));
            EXPECT_FALSE(module.PerformExcitationStatusTest(test));
            shortInputs(c.ShortedSecond);
            ASSERT_TRUE(module.FindCurrentTest(test, 1));
            EXPECT_FALSE(module.PerformExcitationStatusTest(test));
            EXPECT_EQ(test.TestStatus(), procedure::tsDone);
            EXPECT_EQ(test.TestResult(), c.Passes ? procedure::trPass : procedure::trFail);
            EXPECT_EQ(test.OpenTestPass, c.Linked && !c.ShortedFirst);
            EXPECT_EQ(test.ShortTestPass, c.Linked && c.ShortedSecond);
        });
    }
}

// The station's IEPE adapter: shorting its open input steps its AC-coupled output by the open
// voltage (through its output stage), which then decays on the station's clock; sampled every
// 10 ms, the program's decay evaluation finds the corner of the unloaded coupling, the stated one
// / 1.1 (what the impedance correction undoes). A step that comes while the output still decays
// adds to what is left.
TEST(KVIStationIEPEAdapter, ItsOutputDecaysOnTheClockFromEachStepOfItsInput)
{
    sim::TStationAdapterSpec spec;
    spec.Kind = sim::sakIEPE;
    spec.DecayHz = 0.8;
    sim::TStationAdapter adapter(spec);
    const sim::TSimCalibratorOutput calibrator;
    adapter.FollowInput(calibrator, sim::sikOpen, 0);
    EXPECT_DOUBLE_EQ(adapter.Output(calibrator, sim::sikOpen, sim::smfDCVoltage, 500), 0) << "settled while open";
    adapter.FollowInput(calibrator, sim::sikShort, 1000);
    const double step = -spec.SupplyVolts * spec.OutputGain;
    EXPECT_DOUBLE_EQ(adapter.Output(calibrator, sim::sikShort, sim::smfDCVoltage, 1000), step);
    core::TMeasurementList samples(0.01);
    for (int i = 0; i < 100; ++i)
        samples.Add(adapter.Output(calibrator, sim::sikShort, sim::smfDCVoltage, 1050 + 10.0 * i));
    EXPECT_NEAR(samples.CalculateDecayFrequency(), 0.8 / 1.1, 0.002);
    EXPECT_NEAR(adapter.HighImpedanceCornerHz(), 0.8 / 1.1, 1e-12);
    // Open again one time constant later: what is left of the first step and the new one.
    const double tau = 1 / (2 * M_PI * 0.8 / 1.1) * 1000;
    adapter.FollowInput(calibrator, sim::sikOpen, 1000 + tau);
    EXPECT_NEAR(adapter.Output(calibrator, sim::sikOpen, sim::smfDCVoltage, 1000 + tau), step / std::exp(1.0) - step, 1e-9);
}

// The sensor behind the adapter must show the board's pattern exactly: a text one character off,
// cut short, padded or in other case fails.
TEST(KVIProcedureVerdicts, TheTedsTestNeedsThePatternCharacterForCharacter)
{
    const QString pattern = instruments::TTestBoardConsts::GetTedsCalibrationPattern();
    ASSERT_GT(pattern.size(), 2);
    QString oneOff = pattern;
    oneOff[pattern.size() / 2] = QChar(oneOff[pattern.size() / 2].unicode() ^ 1);
    const struct {
        const char* What;
        QString Text;
        bool Passes;
    } cases[] = {
        {"the pattern", pattern, true},
        {"one character off", oneOff, false},
        {"the last character missing", pattern.left(pattern.size() - 1), false},
        {"a blank after it", pattern + QLatin1Char(' '), false},
        {"lower case", pattern.toLower(), pattern.toLower() == pattern},
        {"nothing read", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(TKVIModule::IsTedsTestPattern(c.Text), c.Passes);
    }
}

// The adjustment's capacitance: the reference capacitor's value scaled by the two readings; a
// reference reading of zero (or within 1e-12 of it, or none) gives 0, which then fails the test's
// tolerance.
TEST(KVIProcedureVerdicts, AZeroReferenceReadingGivesCapacitanceZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* What;
        double Reference, Adapter, Capacitance;
    } cases[] = {
        {"readings in proportion", 0.5, 0.515, 10300},
        {"a zero reference reading", 0, 0.515, 0},
        {"a reference reading of 1e-12", 1e-12, 0.515, 0},
        {"a negative reference reading just above the bound", -2e-12, -2e-12, 10000},
        {"no reference reading", nan, 0.515, 0},
        {"no adapter reading", 0.5, nan, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_NEAR(TKVIModule::ChargeAdapterCapacitance(10000, c.Reference, c.Adapter), c.Capacitance, 1e-9);
    }
}

} // namespace
} // namespace velmora::families::adapters
