// The bus in the device layer: with the hook installed, a USB device that carries amplifiers
// builds its bus when it connects, and the slave answers for the modules found.
#include "AmplifierStation.h"

#include "amplifiers/AmplifierBusInstall.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::amplifiers {
namespace {

using namespace ampltests;

// Installs the hook for one test and takes it away again.
struct TInstalledAmplBus {
    TInstalledAmplBus() { InstallAmplifierBus(); }
    ~TInstalledAmplBus() { devices::SetAmplBusFactory({}); }
};

TEST(AmplConnect, AConnectingDeviceBuildsItsBus)
{
    TInstalledAmplBus installed;
    {
        devices::devicetests::TDeviceLayerStation layer;
        auto device = layer.AddDevice(1, devices::devicetests::TDeviceIdentity{});
        station::TSimAmplModule module;
        module.ModuleType = 12;
        device->Fpga().AmplBus().Plug(1, module);
        auto controller = std::make_unique<devices::TKVDaqController>();
        controller->DaqInterfaces().SetDisableAutodetection(true);
        layer.Dispatcher.Pump();
        controller->DaqInterfaces().SetDisableAutodetection(false);
        controller->Rescan();
        controller->Update();

        ASSERT_EQ(controller->Slaves().size(), 1u);
        devices::TKVDaqInterfaceSlave* slave = controller->Slaves().front();
        EXPECT_EQ(slave->DeviceID(), 4);
        auto* bus = dynamic_cast<TKVAmplModule*>(slave->AmplModule());
        ASSERT_NE(bus, nullptr);
        EXPECT_TRUE(slave->HasAmplifiers());
        ASSERT_EQ(bus->AmplList().size(), 8u);
        EXPECT_EQ(bus->AmplList()[1]->ModuleType(), 12);
        EXPECT_EQ(bus->AmplList()[0]->ModuleType(), 0);
        EXPECT_EQ(bus->AmplOutList().size(), 1u);
        EXPECT_EQ(device->Fpga().ChannelPowerMask(), 0xFFu) << "the slots were powered at connect";
        controller.reset();
        layer.Dispatcher.Pump();
    }
}

} // namespace
} // namespace velmora::amplifiers
