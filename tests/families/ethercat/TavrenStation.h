// The station for the Tavren test device and module base: the routine station of the DAQ
// application module (simulated DAQ application, calibrator and second-generation test board on
// pseudo-terminals, 34401A multimeter, all behind the real drivers), a module of the first EtherCAT
// family on a simulated chain (four channels; device id by the fixture), a test
// device whose step hooks are journalled, a module of the family whose plan a test writes,
// scripted dialogs and a clock whose sleeps are recorded (at most 15 ms each for real).
#pragma once

#include "TavrenFixtures.h"

#include "core/MessageDialogUnit.h"
#include "families/ethercat/TavrenTestDevice.h"
#include "instruments/testboard/DuvEziStateRegisterUnit.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"
#include "procedure/MarokinRoutineStation.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::families::ethercat::ethercattests {

// Runs a device's test groups against simulated hardware and keeps one record per step hook, so a
// test can check what each hook did. SetUp builds the slave and then a journalling device whose
// callbacks bracket each hook: the first notes how many sleeps and calibrator commands exist, the
// second stores what was added since, with the board, amplifier and application state. Modules
// added to the device get their plan from a function the test supplies. The clock advances by the
// full requested sleep but blocks only briefly, so long waits can be checked as numbers. Whatever
// uses the slave is released before the slave.
class TTavrenStationClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        // A request of zero or less still moves time by 1 ms, so a loop that polls against a
        // deadline comes to an end.
        const std::int64_t step = AMilliseconds > 0 ? AMilliseconds : 1;
        FNow += step;
        {
            std::lock_guard<std::mutex> lock(FLock);
            // The request itself is logged, not the step: a sleep of 0 appears as 0 although time
            // moved by 1.
            FSleeps.push_back(AMilliseconds);
        }
        // The real sleep happens outside the lock, so other threads can log or read meanwhile. A
        // request of 5000 ms advances the clock by 5000 but blocks for 15 ms; one of 7 ms blocks
        // for 7.
        std::this_thread::sleep_for(std::chrono::milliseconds(step < 15 ? step : 15));
    }
    // Gives the index of the next sleep to be logged. Sleeps are only appended, so a mark stays
    // valid for WaitsSince later on.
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
        // The limit is exclusive: sleeps of 100, 250 and 5000 after the mark give 250 and 5000. A
        // mark equal to the current size gives an empty list.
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

// A module of the family with the answers a test sets; its channels come from the record.
class TTavrenStationModule : public TTavrenTestModule {
public:
    using TTavrenTestModule::TTavrenTestModule;

    void PrepareCheck() override
    {
        // Calling an empty std::function throws, so a module without a plan simply adds no tests
        // here.
        if (Plan)
            Plan(*this);
    }
    // Check and adjustment share one plan; a test that needs them to differ has to branch inside
    // Plan.
    void PrepareAdjustment() override { PrepareCheck(); }
    double GetRange(std::int32_t ARangeIndex) const override
    {
        // Each range is half of the one before: 10, 5, 2.5 and 1.25 for indices 0 to 3, and 0 for
        // an index outside them. The bound has to stay equal to GetRangeCount.
        return ARangeIndex >= 0 && ARangeIndex < 4 ? 10.0 / (1 << ARangeIndex) : 0.0;
    }
    std::int32_t GetRangeCount() const override { return 4; }
    void GetAITolerance(std::int32_t, std::int32_t, double& ARelative, double& AAbsolute) const override
    {
        ARelative = 0.05;
        AAbsolute = 0.002;
    }
    bool GetNeedsDuvEzi() const override { return NeedsBoard; }
    bool GetNeedsMultimeter() const override { return false; }
    bool SupportsInternalShort() const override { return InternalShort; }
    bool UsesMarokinShort() const override { return MarokinShort; }
    bool NeedsChannelSRDiv() const override { return ChannelSRDiv; }
    bool IsLowCurrentModule() const override { return LowCurrent; }
    // No coefficients are written by this override; it makes the same call as FixCalibrationDate.
    void AdjustModule() override { StoreCalibrationDate(); }
    void FixCalibrationDate() override { StoreCalibrationDate(); }

    std::function<void(TTavrenStationModule&)> Plan;
    // The getters read these flags at the time of the call, so a test may still change them after
    // the module was added to the device.
    bool NeedsBoard = true;
    bool InternalShort = true;
    bool MarokinShort = false;
    bool ChannelSRDiv = false;
    bool LowCurrent = false;
};

// The device with its hooks journalled: OnHookStart and OnHook run around each step hook with the
// hook's name ("Before", "After", "Performed") and the step.
class TTavrenJournalDevice : public TTavrenTestDevice {
public:
    using TTavrenTestDevice::TTavrenTestDevice;

    void GetDeviceSerialNumber(QString& ASerialNumber) override { ASerialNumber = QStringLiteral("D0001"); }
    void BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override
    {
        // The qualified name runs the base step; an unqualified call would come back into this
        // override and recurse. The lambda can capture by reference because Around calls it before
        // returning.
        Around(QStringLiteral("Before"), AStep, [&] { TTavrenTestDevice::BeforePrepareCurrentTest(ATest, AStep); });
    }
    void AfterPrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override
    {
        Around(QStringLiteral("After"), AStep, [&] { TTavrenTestDevice::AfterPrepareCurrentTest(ATest, AStep); });
    }
    void AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep) override
    {
        Around(QStringLiteral("Performed"), AStep, [&] { TTavrenTestDevice::AfterPerformCurrentTest(ATest, AStep); });
    }

    std::function<void(const QString&, std::int32_t)> OnHookStart;
    std::function<void(const QString&, std::int32_t)> OnHook;

private:
    // Both callbacks are optional. If the step throws, OnHook is not reached and that hook leaves
    // no record.
    void Around(const QString& AHook, std::int32_t AStep, const std::function<void()>& ACall)
    {
        if (OnHookStart)
            OnHookStart(AHook, AStep);
        ACall();
        if (OnHook)
            OnHook(AHook, AStep);
    }
};

class TavrenStation : public procedure::proceduretests::MarokinRoutineStation {
protected:
    void SetUp() override
    {
        procedure::proceduretests::MarokinRoutineStation::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on with a half-built station.
        if (HasFatalFailure())
            return;
        // Each dialog is answered at once with its default button, or OK if it has none. FDialogs
        // and FDialogDetails grow together, so the same index in both means the same dialog.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType,
                                          const core::TMsgDlgButtons& AButtons, core::TModalResult ADefault,
                                          core::TSoundFile ASound) {
            FDialogs << AMessage;
            FDialogDetails << DialogDetail(AType, AButtons, ADefault, ASound);
            return ADefault == core::mrNone ? core::mrOk : ADefault;
        });
        FSlave = std::make_unique<TTavrenSlave>(SlaveDeviceId(), QStringLiteral("D0001"), SlaveChannels());
        NewDevice();
    }
    void TearDown() override
    {
        // The modules and the follower were given parts of the slave, so both go before it.
        FDevice.reset();
        FFollower.reset();
        FSlave.reset();
        // The hook captures this fixture; left installed, a later dialog would reach a destroyed
        // object.
        core::SetMessageDialogHook(nullptr);
        procedure::proceduretests::MarokinRoutineStation::TearDown();
    }

    static QString DialogDetail(core::TMsgDlgType AType, const core::TMsgDlgButtons& AButtons,
                                core::TModalResult ADefault, core::TSoundFile ASound)
    {
        return QStringLiteral("type=%1 buttons=%2 default=%3 sound=%4")
            .arg(int(AType))
            .arg(core::MsgDlgButtonsToMask(AButtons))
            .arg(int(ADefault))
            .arg(int(ASound));
    }

    // Waits and CalibratorCommands cover only the span of the hook, while the remaining state
    // fields are a snapshot taken when it ended.
    struct THookRecord {
        QString Hook;
        std::int32_t Step = 0;
        std::vector<std::int64_t> Waits;
        QStringList CalibratorCommands; // "OUT ...", "TC_TYPE ...", "STBY" and "OPER" lines
        std::vector<bool> Shorts;       // the amplifier's internal short per station channel
        QString BoardModules;           // the board channels switched on, as the driver holds them
        instruments::TTestBoardMode BoardMode = instruments::tbmNone;
        QString LoadedSetup;
        bool SetupMode = false;
    };

    // Starts over with an empty journal. Replacing the device ends the old one, so module
    // references obtained from AddModule before this call must not be used afterwards.
    void NewDevice()
    {
        FRecords.clear();
        FDialogs.clear();
        FDialogDetails.clear();
        FDevice = std::make_unique<TTavrenJournalDevice>(FUnit.get());
        FDevice->OnHookStart = [this](const QString&, std::int32_t) {
            FHookMark = FTavrenClock->Mark();
            FCalibratorMark = FStation->Calibrator().ReceivedCommands().size();
        };
        FDevice->OnHook = [this](const QString& AHook, std::int32_t AStep) { RecordHook(AHook, AStep); };
    }
    TTavrenStationModule& AddModule(const std::function<void(TTavrenStationModule&)>& APlan)
    {
        auto module = std::make_unique<TTavrenStationModule>(FUnit.get());
        module->SetInterfaceSlave(FSlave->Slave);
        // The name is formed before the module joins the list, so the first is M1 and the second
        // M2.
        module->SetModuleName(QStringLiteral("M%1").arg(FDevice->Modules().size() + 1));
        module->Plan = APlan;
        // The cast relies on the device returning the very object it was handed, whose type is
        // known here.
        return static_cast<TTavrenStationModule&>(FDevice->AddModule(std::move(module)));
    }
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

    std::shared_ptr<TTavrenStationClock> FTavrenClock = std::make_shared<TTavrenStationClock>();
    // Initialised from FTavrenClock, so it has to stay declared after it; members are built in
    // declaration order, before SetUp runs.
    core::TScopedClock FTavrenScopedClock{FTavrenClock};
    // The device id of the fixture's module.
    virtual std::int32_t SlaveDeviceId() const { return 101; }
    virtual std::int32_t SlaveChannels() const { return 4; }

    std::unique_ptr<TTavrenSlave> FSlave;
    // Station inputs 0 .. AInputs - 1 read through the coefficients the module holds (until
    // TearDown).
    void FollowModuleCoefficients(std::int32_t AInputs)
    {
        std::vector<platform::station::TStationChannel*> inputs;
        // These are pointers into the station's own channels, so AInputs must not exceed its
        // channel count.
        for (std::int32_t k = 0; k < AInputs; ++k)
            inputs.push_back(&FStation->Channel(k));
        FFollower = std::make_unique<platform::station::TSimulatedCoefficientFollower>(FSlave->Sim(), std::move(inputs));
    }
    std::unique_ptr<platform::station::TSimulatedCoefficientFollower> FFollower;
    std::unique_ptr<TTavrenJournalDevice> FDevice;
    std::vector<THookRecord> FRecords;
    QStringList FDialogs;
    QStringList FDialogDetails;

private:
    void RecordHook(const QString& AHook, std::int32_t AStep)
    {
        THookRecord record;
        record.Hook = AHook;
        record.Step = AStep;
        record.Waits = FTavrenClock->WaitsSince(FHookMark);
        const QStringList commands = FStation->Calibrator().ReceivedCommands();
        // Starts at the mark, so commands from before the hook are left out. Lines are trimmed and
        // upper-cased first, and the blank in "OUT " keeps a query such as "OUT?" from being taken
        // for an output command.
        for (qsizetype i = FCalibratorMark; i < commands.size(); ++i) {
            const QString line = commands.at(i).trimmed().toUpper();
            if (line.startsWith(QStringLiteral("OUT ")) || line.startsWith(QStringLiteral("TC_TYPE"))
                || line == QStringLiteral("STBY") || line == QStringLiteral("OPER"))
                record.CalibratorCommands << line;
        }
        for (std::int32_t k = 0; k < FStation->ChannelCount(); ++k)
            record.Shorts.push_back(FStation->Channel(k).Amplifier().Short);
        record.BoardModules = FDevices.TestBoard()->StateRegister().ListEnabledModules();
        record.BoardMode = FDevices.TestBoard()->GetMode();
        // With no application the two fields keep their defaults, an empty name and false.
        if (const platform::station::TSimulatedMarokinPtr app = FStation->App()) {
            record.LoadedSetup = app->LoadedSetup();
            record.SetupMode = app->InSetupMode();
        }
        FRecords.push_back(record);
    }

    // The marks belong to the hook in progress; a hook started inside another would overwrite them
    // and shorten the outer record.
    std::size_t FHookMark = 0;
    qsizetype FCalibratorMark = 0;
};

} // namespace velmora::families::ethercat::ethercattests
