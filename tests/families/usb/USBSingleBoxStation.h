// The single box on the assembled station: the DAQ-application routine station (simulated DAQ
// application, calibrator, second-generation test board and multimeter on pseudo-terminals behind
// the real drivers, a compressed clock) with a simulated USB device of device id 2 found by the
// device layer. The station's single box: its sync connector cabled to the test board, the
// application's two CAN ports wired to each other and its VCXO channel (device index 0) following
// the device's command 111. Dialogs are recorded and answered from a script.
#pragma once

#include "core/MessageDialogUnit.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "procedure/MarokinRoutineStation.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace velmora::families::usb::usbtests {

namespace station = velmora::platform::station;

// Moves its time by each sleep at once; really sleeps 1 ms per call (the transports' polls are
// 1 ms), so that the long fixed waits of the tests cost next to nothing while the instruments on
// their pseudo-terminals still answer within the drivers' deadlines.
class TUSBBoxClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        testsupport::LetTheStationCatchUp();
        FNow += AMilliseconds > 0 ? AMilliseconds : 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<std::int64_t> FNow{1000};
};

class TUSBSingleBoxStation : public procedure::proceduretests::MarokinRoutineStation {
protected:
    void SetUp() override
    {
        procedure::proceduretests::MarokinRoutineStation::SetUp();
        if (HasFatalFailure())
            return;
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs << AMessage;
            return FAnswers.isEmpty() ? ADefault : FAnswers.takeFirst();
        });
        devices::devicetests::TDeviceIdentity identity;
        identity.DeviceText = "RUVARED2";
        identity.Serial = FBoxSerial;
        FBox = FLayer.AddDevice(1, identity);
        FStation->AttachSingleBox(FBox, 0);
        FController = std::make_unique<devices::TKVDaqController>();
        FController->DaqInterfaces().SetDisableAutodetection(true);
        FLayer.Dispatcher.Pump();
        FController->DaqInterfaces().SetDisableAutodetection(false);
        FController->Rescan();
        FController->Update();
        ASSERT_FALSE(FController->Slaves().empty());
        FSlave = FController->Slaves().front();
        // The single box reaches the application that starts from now on, with the project a
        // procedure copies and prepares.
        QFile project(FDir.path() + QStringLiteral("/Templates/CalibratorProject.vzp"));
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write("<Project/>");
        project.close();
        Marokin().StopMarokin();
        Marokin().CopyProject(QStringLiteral("CalibratorProject.vzp"));
        ASSERT_TRUE(Marokin().PrepareProject());
        ASSERT_TRUE(Marokin().StartMarokin());
    }
    void TearDown() override
    {
        core::SetMessageDialogHook({});
        FController.reset();
        FLayer.Dispatcher.Pump();
        procedure::proceduretests::MarokinRoutineStation::TearDown();
    }

    station::TSimulatedFpga& BoxFpga() { return FBox->Fpga(); }

    // The device's serial number in its descriptor memory (a derived fixture may choose another
    // before SetUp): by default one of the new numbering, the newer single box.
    std::uint64_t FBoxSerial = 0xD00000C45B01ULL;
    devices::devicetests::TDeviceLayerStation FLayer;
    // The device layer's station steps its clock only; the instruments need one that also sleeps.
    core::TScopedClock FBoxClock{std::make_shared<TUSBBoxClock>()};
    std::shared_ptr<station::TSimulatedUsbDevice> FBox;
    std::unique_ptr<devices::TKVDaqController> FController;
    devices::TKVDaqInterfaceSlave* FSlave = nullptr;
    QStringList FDialogs;
    QList<core::TModalResult> FAnswers;
};

} // namespace velmora::families::usb::usbtests
