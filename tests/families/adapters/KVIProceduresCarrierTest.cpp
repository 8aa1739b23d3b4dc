// The adapter procedures' questions to the carrier itself, on a simulated carrier found by the
// device layer: whether its inputs take the impedance correction of the decay measurement (by the
// carrier's device id and the module type in the adapter's slot) and the adapter controller's
// excitation status (open 2, a failed read -1).
#include "families/adapters/KVIAccModule.h"

#include "amplifiers/AmplStationMemory.h"
#include "amplifiers/AmplifierBusInstall.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "amplifiers/TedsHelper.h"
#include "devices/KVAmplBus.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "platform/network/NetworkDeviceProbe.h"
#include "platform/station/StationRouting.h"
#include "platform/station/usb/SimulatedAdapterCarrier.h"
#include "teds/MaroJWQAmplConstUnit.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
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

} // namespace
} // namespace velmora::families::adapters
