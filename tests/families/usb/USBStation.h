// The station for the USB test device and module base: the routine station of the DAQ-application
// module (simulated DAQ application, calibrator and second-generation test board on
// pseudo-terminals, 34401A multimeter, all behind the real drivers) with a USB test device whose
// step hooks are journalled, a USB module family whose plan a test writes, scripted dialogs and a
// clock whose sleeps are recorded (and cost at most 15 ms each).
#pragma once

#include "core/MessageDialogUnit.h"
#include "families/usb/OrbenTestDeviceUnit.h"
#include "instruments/testboard/DuvEziStateRegisterUnit.h"
#include "procedure/MarokinRoutineStation.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::families::usb::usbtests {

// Advances by each sleep at once, sleeps up to 15 ms for real (so the instruments answer within
// their drivers' deadlines) and records every sleep.
class TUSBStationClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        const std::int64_t step = AMilliseconds > 0 ? AMilliseconds : 1;
        testsupport::LetTheStationCatchUp();
        FNow += step;
        {
            std::lock_guard<std::mutex> lock(FLock);
            FSleeps.push_back(AMilliseconds);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(step < 15 ? step : 15));
    }
    std::size_t Mark() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FSleeps.size();
    }
    // The sleeps above 100 ms since AMark: the hooks' own waits (the acquisition and the
    // instruments poll in steps of 100 ms and less).
    std::vector<std::int64_t> WaitsSince(std::size_t AMark) const
    {
        std::lock_guard<std::mutex> lock(FLock);
        std::vector<std::int64_t> waits;
        for (std::size_t i = AMark; i < FSleeps.size(); ++i)
            if (FSleeps[i] > 100)
                waits.push_back(FSleeps[i]);
        return waits;
    }

private:
    std::atomic<std::int64_t> FNow{1000};
    mutable std::mutex FLock;
    std::vector<std::int64_t> FSleeps;
};

// A USB module family: ranges by index, channels on board channels from AFirstBoardChannel, a plan
// written by the test, and the answers a test sets.
class TUSBTestModule : public TKVUSBDeviceModule {
public:
    TUSBTestModule(devices::TUnitUnderTest* AUUT, const QString& AName, std::int32_t AChannels,
                   std::int32_t AFirstBoardChannel)
        : TKVUSBDeviceModule(AUUT), FChannels(AChannels), FFirstBoardChannel(AFirstBoardChannel)
    {
        SetModuleName(AName);
        SetLongIdx(AName);
        SetShortIdx(AName);
    }

    QString GetSerialNumber() const override { return QStringLiteral("U-") + ModuleName(); }
    void InitModuleChannels() override
    {
        TKVUSBDeviceModule::InitModuleChannels();
        for (std::int32_t i = 0; i < FChannels; ++i) {
            auto channel = std::make_unique<procedure::TModuleChannel>(procedure::mctAI);
            channel->SetChannelIndex(i);
            channel->SetTestBoardChIdx(FFirstBoardChannel + i);
            channel->SetAmplIndex(i);
            AddChannel(std::move(channel));
        }
    }
    void PrepareCheck() override
    {
        if (Plan)
            Plan(*this);
    }
    void PrepareAdjustment() override { PrepareCheck(); }
    double GetRange(std::int32_t ARangeIndex) const override
    {
        return ARangeIndex >= 0 && ARangeIndex < static_cast<std::int32_t>(Ranges.size())
                   ? Ranges[static_cast<std::size_t>(ARangeIndex)]
                   : 0.0;
    }
    std::int32_t GetRangeCount() const override { return static_cast<std::int32_t>(Ranges.size()); }
    void GetAITolerance(std::int32_t, std::int32_t, double& ARelative, double& AAbsolute) const override
    {
        ARelative = 0.05;
        AAbsolute = 0.002;
    }
    std::int32_t GetAIADCBitCount() const override { return 24; }
    bool SupportsInternalShort() const override { return InternalShort; }
    bool IsRackChargeModule() const override { return RackCharge; }
    bool IsRackHSModule() const override { return RackHS; }
    bool HasLemoCounters() const override { return LemoCounters; }
    bool GetNeedsMultimeter() const override { return true; }

    // Builds the plan of both steps.
    std::function<void(TUSBTestModule&)> Plan;
    std::vector<double> Ranges{10.0, 5.0, 2.5, 1.25};
    bool InternalShort = true;
    bool RackCharge = false;
    bool RackHS = false;
    bool LemoCounters = false;

private:
    std::int32_t FChannels;
    std::int32_t FFirstBoardChannel;
};

// The USB device with the project and setup of the rack; OnHook runs after each step hook with
// the hook's name ("Before", "After", "Performed") and the step.
class TUSBJournalDevice : public TKVUSBTestDevice {
public:
    using TKVUSBTestDevice::TKVUSBTestDevice;

    TUSBTestModule& AddUSBModule(const QString& AName, std::int32_t AChannels, std::int32_t AFirstBoardChannel)
    {
        return static_cast<TUSBTestModule&>(
            AddModule(std::make_unique<TUSBTestModule>(UUT(), AName, AChannels, AFirstBoardChannel)));
    }
    QString GetDefaultProject() const override { return QStringLiteral("CalibratorProject.vzp"); }
    QString GetDefaultSetup() const override { return QStringLiteral("Testboard"); }
    void GetDeviceSerialNumber(QString& ASerialNumber) override { ASerialNumber = QStringLiteral("USB-1"); }

    void BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override
    {
        Around(QStringLiteral("Before"), AStep, [&] { TKVUSBTestDevice::BeforePrepareCurrentTest(ATest, AStep); });
    }
    void AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override
    {
        Around(QStringLiteral("After"), AStep, [&] { TKVUSBTestDevice::AfterPrepareCurrentTest(ATest, AStep); });
    }
    void AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override
    {
        Around(QStringLiteral("Performed"), AStep, [&] { TKVUSBTestDevice::AfterPerformCurrentTest(ATest, AStep); });
    }

    std::function<void(const QString& AHook, std::int32_t AStep)> OnHookStart;
    std::function<void(const QString& AHook, std::int32_t AStep)> OnHook;

private:
    void Around(const QString& AHook, std::int32_t AStep, const std::function<void()>& ACall)
    {
        if (OnHookStart)
            OnHookStart(AHook, AStep);
        ACall();
        if (OnHook)
            OnHook(AHook, AStep);
    }
};

class USBStation : public procedure::proceduretests::MarokinRoutineStation {
protected:
    void SetUp() override
    {
        procedure::proceduretests::MarokinRoutineStation::SetUp();
        if (HasFatalFailure())
            return;
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType,
                                          const core::TMsgDlgButtons& AButtons, core::TModalResult ADefault,
                                          core::TSoundFile ASound) {
            FDialogs << AMessage;
            FDialogDetails << QStringLiteral("type=%1 buttons=%2 default=%3 sound=%4")
                                  .arg(int(AType))
                                  .arg(core::MsgDlgButtonsToMask(AButtons))
                                  .arg(int(ADefault))
                                  .arg(int(ASound));
            if (OnDialog)
                OnDialog(AMessage);
            return ADefault == core::mrNone ? core::mrOk : ADefault;
        });
        NewDevice();
    }
    void TearDown() override
    {
        FDevice.reset();
        core::SetMessageDialogHook(nullptr);
        procedure::proceduretests::MarokinRoutineStation::TearDown();
    }

    // One hook call as the instruments saw it.
    struct THookRecord {
        QString Hook;
        std::int32_t Step = 0;
        std::vector<std::int64_t> Waits;
        QStringList CalibratorCommands; // "OUT ..." , "STBY" and "OPER" lines
        std::vector<bool> Shorts;       // the amplifier's internal short per station channel
        std::vector<double> Excitations; // the excitation set per station channel
        QString BoardModules;           // the board channels switched on, as the driver holds them
        QString BoardSwitches;          // the board's main switches that are on
        bool BoardInputsShorted = false; // the board's own short of all inputs
        instruments::TTestBoardMode BoardMode = instruments::tbmNone;
        QString LoadedSetup;            // the DAQ setup in use
        bool SetupMode = false;         // the DAQ application is in setup mode
        QVariant DACOffset;             // the raw DAC offset of station channel 0
    };

    // A device of its own for each case, with an empty journal.
    void NewDevice()
    {
        FRecords.clear();
        FDialogs.clear();
        FDialogDetails.clear();
        FDevice = std::make_unique<TUSBJournalDevice>(FUnit.get());
        FDevice->OnHookStart = [this](const QString&, std::int32_t) {
            FHookMark = FUSBClock->Mark();
            FCalibratorMark = FStation->Calibrator().ReceivedCommands().size();
        };
        FDevice->OnHook = [this](const QString& AHook, std::int32_t AStep) { RecordHook(AHook, AStep); };
    }
    // A module of the device whose plan APlan builds.
    TUSBTestModule& AddModule(const std::function<void(TUSBTestModule&)>& APlan, std::int32_t AChannels = 1,
                              std::int32_t AFirstBoardChannel = 0, const QString& AName = QStringLiteral("M1"))
    {
        TUSBTestModule& module = FDevice->AddUSBModule(AName, AChannels, AFirstBoardChannel);
        module.Plan = APlan;
        return module;
    }
    // The engine's run of one group: preparation, every test set, the group's end.
    void RunGroup(procedure::TTestGroupType AGroup)
    {
        FDevice->PrepareTestGroup(AGroup);
        FDevice->PerformTestGroup(AGroup);
        FDevice->FinishTestGroup();
    }
    std::vector<THookRecord> Records(const QString& AHook) const
    {
        std::vector<THookRecord> records;
        for (const THookRecord& record : FRecords)
            if (record.Hook == AHook)
                records.push_back(record);
        return records;
    }

    std::shared_ptr<TUSBStationClock> FUSBClock = std::make_shared<TUSBStationClock>();
    core::TScopedClock FUSBScopedClock{FUSBClock};
    std::unique_ptr<TUSBJournalDevice> FDevice;
    std::vector<THookRecord> FRecords;
    // Runs after each hook with its record, while the state it left is still there.
    std::function<void(const THookRecord&)> OnRecord;
    std::function<void(const QString&)> OnDialog;
    QStringList FDialogs;
    QStringList FDialogDetails;

private:
    void RecordHook(const QString& AHook, std::int32_t AStep)
    {
        THookRecord record;
        record.Hook = AHook;
        record.Step = AStep;
        record.Waits = FUSBClock->WaitsSince(FHookMark);
        const QStringList commands = FStation->Calibrator().ReceivedCommands();
        for (qsizetype i = FCalibratorMark; i < commands.size(); ++i) {
            const QString line = commands.at(i).trimmed().toUpper();
            if (line.startsWith(QStringLiteral("OUT ")) || line == QStringLiteral("STBY") || line == QStringLiteral("OPER"))
                record.CalibratorCommands << line;
        }
        for (std::int32_t k = 0; k < FStation->ChannelCount(); ++k) {
            record.Shorts.push_back(FStation->Channel(k).Amplifier().Short);
            record.Excitations.push_back(FStation->Channel(k).Amplifier().Excitation);
        }
        record.BoardModules = FDevices.TestBoard()->StateRegister().ListEnabledModules();
        record.BoardSwitches = FDevices.TestBoard()->StateRegister().ListEnabledSwitches();
        record.BoardInputsShorted = FStation->TestBoard().InputsShorted();
        record.BoardMode = FDevices.TestBoard()->GetMode();
        if (const platform::station::TSimulatedMarokinPtr app = FStation->App()) {
            record.LoadedSetup = app->LoadedSetup();
            record.SetupMode = app->InSetupMode();
            if (!app->AmplifierSlots().empty())
                record.DACOffset = app->AmplifierSlots().front()->Amplifier().Setting(RawDACOffsetCode);
        }
        if (OnRecord)
            OnRecord(record);
        FRecords.push_back(record);
    }

    // The amplifier control that takes the raw DAC offset.
    static constexpr std::int32_t RawDACOffsetCode = 230;
    std::size_t FHookMark = 0;
    qsizetype FCalibratorMark = 0;
};

} // namespace velmora::families::usb::usbtests
