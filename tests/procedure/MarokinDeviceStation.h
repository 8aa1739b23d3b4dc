// A station for the DAQ-application device: the simulated DAQ application installed in the
// scratch program folder and driven through the standard instrument set's wrapper, the
// station's test board on the application's CAN port (the first board generation, the set's
// default), the simulated calibrator and multimeter, a unit-under-test controller listing the
// scripted unit, a clock that moves only when slept on, and dialogs answered from a script. The
// board's answers can be withheld or its port made to fail while it answers its info command.
#pragma once

#include "core/runtime/Clock.h"
#include "core/xml/XMLSetupUnit.h"
#include "daq/MarokinUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardInterfaceUnit.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "platform/process/ProcessControl.h"
#include "platform/station/instruments/SimulatedTestBoard.h"
#include "procedure/MarokinFakes.h"
#include "procedure/ProcedureThreadFixtures.h"
#include "support/SteppingClock.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <memory>

namespace velmora::procedure::proceduretests {

namespace station = velmora::platform::station;

class MarokinDeviceStation : public ProcedureThreadFixture {
protected:
    void SetUp() override
    {
        ProcedureThreadFixture::SetUp();
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType,
                                          const core::TMsgDlgButtons& AButtons, core::TModalResult ADefault,
                                          core::TSoundFile) {
            FDialogs << AMessage;
            FDialogDetails << QStringLiteral("type=%1 buttons=%2 default=%3")
                                  .arg(int(AType))
                                  .arg(core::MsgDlgButtonsToMask(AButtons))
                                  .arg(ADefault);
            if (!FAnswers.isEmpty())
                return FAnswers.takeFirst();
            return ADefault;
        });
        FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
        FLogging->UncertaintyLog().SetEnabled(true);
        FLogging->UncertaintyLog().StartLog(QStringLiteral("Procedure"));

        FHost->SetTimeSource([] { return core::NowMs(); });
        FHost->SetOnAppCreated([this](station::TSimulatedMarokin& AApp) { AttachBoard(AApp); });
        FPreviousServer = platform::daqapp::SetAppServer(FHost);
        FExecutable = FHost->Install(FDir.path() + QStringLiteral("/Marokin"));
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Templates")));
        QFile project(FDir.path() + QStringLiteral("/Templates/Calibration.vzp"));
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write("<Project/>");
        project.close();

        FDevices.SetMarokinDefaultPath(false);
        FDevices.SetMarokinRelativePath(false);
        FDevices.SetMarokinFilename(FExecutable);
        FDevices.ApplySettings();
        ASSERT_NE(FDevices.TestBoard(), nullptr);
        // The board speaks over the application's CAN port, also in simulation.
        FDevices.TestBoard()->Interface().SetIsSimulated(false);
        ASSERT_TRUE(FDevices.Marokin().CheckMarokinSysFolder());
        FBoard.SetIdentity(0xD00042, 0x01040000, 0x0302);

        FDaq = std::make_unique<devices::TKVDaqControllerInstance>();
        FController = std::make_unique<devices::TUnitUnderTestController>();
        auto list = std::make_unique<devices::TUnitUnderTestList>(true);
        auto unit = MakeMarokinFakeUnit();
        FUnit = unit.get();
        list->Add(std::move(unit));
        FController->SetUUTList(std::move(list));
        SetMarokinUUTController(FController.get());
    }
    void TearDown() override
    {
        SetMarokinUUTController(nullptr);
        if (FDevices.Marokin().MarokinApp())
            FDevices.Marokin().StopMarokin();
        daq::SetMarokinAppReference(nullptr);
        FController.reset();
        FDaq.reset();
        platform::daqapp::SetAppServer(FPreviousServer);
        ProcedureThreadFixture::TearDown();
    }

    // A device of the scripted unit with one module per name, prepared for the step.
    std::unique_ptr<TFakeMarokinDevice> MakeDevice(TCalibrationStep AStep, const QStringList& AModules = {"M1"})
    {
        auto device = std::make_unique<TFakeMarokinDevice>(FUnit);
        std::int32_t boardChannel = 0;
        for (const QString& name : AModules)
            device->AddMarokinModule(name, 1, boardChannel++).SetShortIdx(name);
        device->PrepareDevice(AStep);
        return device;
    }
    // A value of "General" in the application's settings file as the last PrepareProject left it.
    bool GlobalSetting(const QString& AName) const
    {
        core::TXMLSetup settings;
        settings.LoadXMLDocument(FDevices.Marokin().SysFolder() + QStringLiteral("/GlobalSettings.xml"));
        settings.SetWrite(false);
        bool value = false;
        settings.ReadBoolean(settings.GetNode(QStringLiteral("General"), false), AName, value, false);
        return value;
    }
    // The commands the station's board received with wire id AId.
    int BoardCommands(std::uint8_t AId) const
    {
        const auto received = FBoard.ReceivedCommands();
        return int(std::count_if(received.begin(), received.end(),
                                 [AId](const station::TSimTestBoardRequest& ARequest) { return ARequest.Id == AId; }));
    }
    std::vector<std::int64_t> Sleeps() const { return FClockImpl->Sleeps(); }

    static constexpr std::uint8_t BoardHardwareResetId = 0x01;
    static constexpr std::uint8_t BoardGetSerialId = 0x02;
    static constexpr std::uint8_t BoardEchoId = 0x10;

    std::shared_ptr<testsupport::TSteppingClock> FClockImpl = std::make_shared<testsupport::TSteppingClock>();
    core::TScopedClock FClock{FClockImpl};
    std::shared_ptr<station::TSimulatedMarokinHost> FHost = std::make_shared<station::TSimulatedMarokinHost>();
    platform::process::TScopedProcessControl FProcessControl{FHost};
    std::shared_ptr<platform::daqapp::IAppServer> FPreviousServer;
    QString FExecutable;
    station::TSimulatedTestBoard FBoard{1};
    bool FBoardDropsInfo = false;        // the info command is not answered
    bool FBoardPortFailsOnInfo = false;  // the port fails while the board answers it
    QList<core::TModalResult> FAnswers;
    std::unique_ptr<devices::TKVDaqControllerInstance> FDaq;
    std::unique_ptr<devices::TUnitUnderTestController> FController;
    TMarokinFakeUnit* FUnit = nullptr;

private:
    void AttachBoard(station::TSimulatedMarokin& AApp)
    {
        station::TSimulatedMarokin* app = &AApp;
        AApp.CANPortList().at(0)->SetPeer(
            [this, app](station::TSimulatedCANPort& APort, const station::TSimCANFrame& AFrame) {
                if (AFrame.ArbId == BoardGetSerialId) {
                    if (FBoardDropsInfo)
                        return;
                    if (FBoardPortFailsOnInfo)
                        app->InjectFault({station::smfComError, QStringLiteral("ICANPort.BeginRead"), 1, 0x80004005u});
                }
                const QByteArray request(reinterpret_cast<const char*>(AFrame.Data.data()),
                                         std::clamp(AFrame.Length, 0, 8));
                const auto answer = FBoard.Execute(std::uint8_t(AFrame.ArbId), request);
                if (!answer)
                    return;
                std::array<std::uint8_t, 8> data{};
                for (int k = 0; k < 8 && k < answer->Data.size(); ++k)
                    data[std::size_t(k)] = std::uint8_t(answer->Data.at(k));
                APort.Deliver(answer->Id, data, 8);
            });
    }
};

} // namespace velmora::procedure::proceduretests
