// The station's adapter carrier as the device layer and the TEDS helper see it: the adapters'
// factory TEDS made by the TEDS model are found on the type-16 modules' inputs, a range written
// through the helper is what the chip gives back after a rescan (also from a fresh helper), and
// the adapters' controllers answer the status and sub-TEDS commands from what the board connects.
#include "amplifiers/AmplStationMemory.h"
#include "amplifiers/AmplifierBusInstall.h"
#include "amplifiers/KVTEDSModule.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "amplifiers/TedsHelper.h"
#include "core/runtime/DateTime.h"
#include "devices/KVAmplBus.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "platform/network/NetworkDeviceProbe.h"
#include "platform/station/StationRouting.h"
#include "platform/station/usb/SimulatedAdapterCarrier.h"
#include "teds/AmplProps.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include "support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velmora::amplifiers {
namespace {

namespace sim = velmora::platform::station;

// The adapter types used both to make the TEDS images and to look up the model from a TEDS read
// back. Using one table for both makes the names comparable.
const std::vector<teds::TJWQType>& CarrierTable()
{
    // Loaded on the first call and kept for the rest of the process; the path is resolved from the
    // test data directory set at build time.
    static const std::vector<teds::TJWQType> table = teds::LoadJWQTypes(
        QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/AdapterTypes.txt")));
    return table;
}

// Stands in for the network during a scan. An address other than loopback marks the test as failed
// but lets it run on, and the answer is false for loopback too, so no packet is sent.
class TCarrierLoopbackTraffic : public platform::network::TNetworkTraffic {
public:
    bool Echo(const QHostAddress& AHost, std::int32_t) override
    {
        if (!platform::network::IsLoopbackAddress(AHost))
            ADD_FAILURE() << "a packet to " << AHost.toString().toStdString() << " would leave the machine";
        return false;
    }
};

// The simulated device and its carrier live for the whole test, while WithCarrier builds a new
// controller, unit and helper on each call. What a test writes in one call can therefore be found
// by the next one only on the simulated chips.
class StationAdapterCarrier : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallAmplifierBus();
        FRouting = std::make_shared<sim::TStationRouting>(sim::TStationRoutingOptions{});
        // Inputs 0 and 2 get an adapter and the others stay empty, so a test can tell a found
        // adapter from an input without one.
        std::array<sim::TStationCarrierInput, sim::StationCarrierInputs> inputs;
        inputs[0].TedsImage = StationAdapterTedsImage(QStringLiteral("KVI-V-200"), QStringLiteral("KV17000201"), CarrierTable());
        // The chip serials differ in their first byte, 0x21 here and 0x23 below, so that the two
        // chips can be told apart.
        inputs[0].ChipSerial = {0x21, 0x5C, 0xC4, 0, 0, 0};
        inputs[2].TedsImage = StationAdapterTedsImage(QStringLiteral("KVI-TH-K"), QStringLiteral("KV17000203"), CarrierTable());
        inputs[2].ChipSerial = {0x23, 0x5C, 0xC4, 0, 0, 0};
        // Stops here if an image could not be made, for example because a model name is not in the
        // table; otherwise the tests would fail later on inputs without TEDS.
        ASSERT_FALSE(inputs[0].TedsImage.isEmpty());
        ASSERT_FALSE(inputs[2].TedsImage.isEmpty());
        devices::devicetests::TDeviceIdentity identity; // device id 4
        FDevice = FLayer.AddDevice(1, identity);
        // Needs the device, since the carrier is plugged into its amplifier bus. The routing is
        // shared with the fixture, which passes it again when unplugging.
        sim::PlugStationAdapterCarrier(FDevice->Fpga().AmplBus(), inputs, FRouting, {});
    }
    // Unplugs the carrier while the device and the routing still exist, then clears the
    // process-wide registrations made through SetUp.
    void TearDown() override
    {
        sim::UnplugStationAdapterCarrier(*FRouting);
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
    }

    // Finds the carrier and reads its inputs' TEDS; ARoad runs with its unit and helper.
    void WithCarrier(const std::function<void(TKVUSBUnitUnderTest&, TTedsHelper&)>& ARoad)
    {
        // The probe is replaced for the length of this call, and these objects outlive the
        // controllers in the inner block, so a scan cannot reach the real network.
        TCarrierLoopbackTraffic traffic;
        platform::network::TStationNetworkDeviceProbe probe(traffic);
        platform::network::TScopedNetworkDeviceProbe scopedProbe(probe);
        {
            devices::TKVDaqControllerInstance daq;
            devices::TUnitUnderTestController controller;
            daq.Controller().DaqInterfaces().SetDisableAutodetection(true);
            FLayer.Dispatcher.Pump();
            daq.Controller().DaqInterfaces().SetDisableAutodetection(false);
            controller.Rescan();
            // A failed assertion returns from this function alone: ARoad is then not run, but the
            // test that called it goes on.
            ASSERT_EQ(controller.UUTList().Count(), 1);
            auto* unit = dynamic_cast<TKVUSBUnitUnderTest*>(controller.UUTList().Items(0));
            ASSERT_NE(unit, nullptr);
            // The TEDS are read before the helper is handed out, so ARoad can ask Found and Teds
            // straight away. Unit and helper are gone after the inner block and must not be kept
            // by ARoad.
            unit->ReadTEDS();
            TTedsHelper* helper = TedsHelperOf(*unit);
            ASSERT_NE(helper, nullptr);
            ARoad(*unit, *helper);
        }
        // Handles what the ending controllers left in the queue, before a further call scans the
        // same device.
        FLayer.Dispatcher.Pump();
    }

    devices::devicetests::TDeviceLayerStation FLayer;
    std::shared_ptr<sim::TStationRouting> FRouting;
    std::shared_ptr<sim::TSimulatedUsbDevice> FDevice;
};

TEST_F(StationAdapterCarrier, TheAdaptersFactoryTedsAreFoundOnTheTypeSixteenModules)
{
    WithCarrier([](TKVUSBUnitUnderTest& AUnit, TTedsHelper& AHelper) {
        EXPECT_TRUE(AUnit.SupportsKVICalibration());
        ASSERT_TRUE(AHelper.Found(0));
        ASSERT_TRUE(AHelper.Found(2));
        EXPECT_FALSE(AHelper.Found(1)) << "an input without adapter";
        for (const auto& [input, name, serial] :
             {std::tuple{0, "KVI-V-200", "KV17000201"}, std::tuple{2, "KVI-TH-K", "KV17000203"}}) {
            SCOPED_TRACE(name);
            teds::TTeds& adapter = *AHelper.Teds(input);
            EXPECT_EQ(AUnit.Modules().GetModule(input)->ModuleType(), 16);
            EXPECT_EQ(adapter.TemplateID(), 10);
            // The model name is not stored by the test: it is looked up in the table from the
            // properties of the TEDS that was read, which shows that the adapter can be recognised
            // from its chip.
            EXPECT_EQ(core::AnsiToUnicode(adapter.KVI_JWQGetProps(CarrierTable()).ModelName), QLatin1String(name));
            EXPECT_EQ(AHelper.SerialNumber(input), QLatin1String(serial));
            EXPECT_TRUE(AUnit.SupportsKVICalibration(&AUnit, input, &adapter));
        }
    });
}

TEST_F(StationAdapterCarrier, AnAdjustedRangeAndDateAreWhatTheChipGivesBackAfterARescan)
{
    // Taken once, so that the date written and the date expected agree even if midnight passes
    // during the test.
    const core::TDateTime today = core::Date();
    WithCarrier([&](TKVUSBUnitUnderTest&, TTedsHelper& AHelper) {
        ASSERT_TRUE(AHelper.Found(0));
        teds::TAmplProps& props = AHelper.Teds(0)->AmplProps();
        const double nominalMin = props.JWQ_ElecValMin();
        const double nominalMax = props.JWQ_ElecValMax();
        EXPECT_LT(nominalMin, nominalMax);
        // What a voltage adjustment leaves in the model: gain 20.2 and 3 mV offset.
        props.SetJWQ_ElecValMin(-9.903);
        // The two ends lie 9.9 on either side of -0.003, so both the span and the centre differ
        // from a symmetric range and both must survive the chip.
        props.SetJWQ_ElecValMax(9.897);
        props.SetCalDate(today);
        props.SetCalInitials(core::AnsiString("KV"));
        props.SetCalPeriod(730);
        // The setters above change the model in memory; this call is what brings them to the chip,
        // and it must happen before the helper ends with this scan.
        ASSERT_TRUE(AHelper.WriteTeds(0));
    });
    // A new scan of the carrier reads what the chip now holds.
    WithCarrier([&](TKVUSBUnitUnderTest&, TTedsHelper& AHelper) {
        ASSERT_TRUE(AHelper.Found(0));
        const teds::TAmplProps& props = AHelper.Teds(0)->AmplProps();
        // The tolerance allows for the rounding of the stored value but is smaller than the 0.003
        // shift, so a lost offset would still fail.
        EXPECT_NEAR(props.JWQ_ElecValMin(), -9.903, 1e-3);
        EXPECT_NEAR(props.JWQ_ElecValMax(), 9.897, 1e-3);
        EXPECT_EQ(props.CalDate(), today);
        EXPECT_EQ(props.CalInitials().trimmed(), core::AnsiString("KV")); // a three-letter field
        EXPECT_EQ(props.CalPeriod(), 730);
        // Writing the range and calibration data must leave the rest of the TEDS as it was,
        // including the serial number from SetUp.
        EXPECT_EQ(AHelper.SerialNumber(0), QStringLiteral("KV17000201"));
    });
}

TEST_F(StationAdapterCarrier, TheControllersStatusAndSensorSideFollowTheBoard)
{
    WithCarrier([&](TKVUSBUnitUnderTest& AUnit, TTedsHelper& AHelper) {
        auto* tedsModule = dynamic_cast<TKVTEDSModule*>(AUnit.InterfaceSlave()->TEDSModule());
        ASSERT_NE(tedsModule, nullptr);
        // Nothing on the board's channel: open (2 in bits 2 and 3).
        std::uint8_t status = 0;
        ASSERT_EQ(tedsModule->KVITedsGetStatus_Adv(0, status), 0);
        // For example, a status of 0x08 gives (8 >> 2) & 3 = 2. The variable starts at 0, which
        // would give 0, so the command must have filled it in.
        EXPECT_EQ((status >> 2) & 3, 2);
        // Without the board's chip behind it the adapter shows no sensor.
        EXPECT_TRUE(AHelper.ReadSubTEDS(0).isEmpty());
    });
}

} // namespace
} // namespace velmora::amplifiers
