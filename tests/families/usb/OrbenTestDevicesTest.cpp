// The rack and single-box test devices on a simulated USB device found by the device layer: which
// modules take part, the reset of the rack's ADC offsets record before a procedure (read again
// from the device), the counter prompt, and the write-backs at the end of a run.
#include "families/usb/OrbenTestDevices.h"
#include "families/usb/USBRackFixture.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/Exception.h"
#include "families/usb/Maro43Module.h"
#include "families/usb/OrbenModule.h"
#include "families/usb/OrbenMotherboard.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <gtest/gtest.h>

namespace velmora::families::usb {
namespace {

using namespace velmora::procedure;
using usbtests::TOrbenRackSpec;

// A rack amplifier whose write-backs are journalled; AFailWrite makes its EEPROM write raise.
class TJournalRackModule : public TOrbenModule {
public:
    // The slot number counts from 0 while both names count from 1, so slot 0 becomes "Module 1"
    // with the module name "Amp1". The journal is kept by reference and therefore has to outlive
    // the module.
    TJournalRackModule(devices::TUnitUnderTest* AUUT, std::int32_t ASlot, QStringList& AJournal)
        : TOrbenModule(AUUT), FJournal(AJournal)
    {
        SetModuleIndex(ASlot);
        SetLongIdx(QStringLiteral("Module %1").arg(ASlot + 1));
        SetModuleName(QStringLiteral("Amp%1").arg(ASlot + 1));
    }
    void StoreAdjustmentResults() override { FJournal << QStringLiteral("Store ") + LongIdx(); }
    // The call goes into the journal before the exception is raised, so a failing write still
    // leaves its entry and the tests can see that it was tried and what ran after it.
    void WriteAdjustmentValues() override
    {
        FJournal << QStringLiteral("Write ") + LongIdx();
        if (!FailWrite.isEmpty())
            throw core::Exception(FailWrite);
    }
    void WriteCalCheckDate() override { FJournal << QStringLiteral("Date ") + LongIdx(); }
    bool IsRackHSModule() const override { return RackHS; }
    bool HasLemoCounters() const override { return LemoCounters; }

    QString FailWrite;
    bool RackHS = false;
    bool LemoCounters = false;

private:
    QStringList& FJournal;
};

class OrbenTestDevices : public usbtests::USBRackFixture {
protected:
    void SetUp() override
    {
        USBRackFixture::SetUp();
        // Each message dialog is answered with its default button and its text and sound are kept,
        // so a test does not wait for a user and can check what would have been shown.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile ASound) {
            FDialogs << AMessage;
            FDialogSounds << int(ASound);
            return ADefault;
        });
    }
    void TearDown() override
    {
        // The hook captured this fixture, so it is taken out before the fixture ends; a dialog
        // raised later would otherwise call into a destroyed object.
        core::SetMessageDialogHook({});
        USBRackFixture::TearDown();
    }
    // A rack with the motherboard, journalled amplifiers in the slots ASlots (0-based) and empty
    // slots elsewhere, the analogue-output slot 8 included.
    std::unique_ptr<TOrbenTestDevice> NewRack(std::initializer_list<std::int32_t> ASlots,
                                              devices::TKVDaqInterfaceSlave* ASlave = nullptr)
    {
        auto device = std::make_unique<TOrbenTestDevice>(RackUnit());
        device->SetInterfaceSlave(ASlave);
        auto& motherboard = static_cast<TOrbenMotherboard&>(device->AddModule(std::make_unique<TOrbenMotherboard>(RackUnit())));
        motherboard.SetLongIdx(QStringLiteral("Motherboard"));
        motherboard.SetInterfaceSlave(ASlave);
        // These pointers do not own the modules; the device does. They hold for as long as the
        // returned device lives, and a further call drops those of the rack before.
        FModules.clear();
        // Nine slots, 0 to 8, follow the motherboard, so a rack holds ten modules whatever slots
        // are occupied. FModules follows the slot order, not the order in ASlots: for {0, 2},
        // FModules[1] is the module of slot 2.
        for (std::int32_t slot = 0; slot <= 8; ++slot) {
            if (std::find(ASlots.begin(), ASlots.end(), slot) != ASlots.end()) {
                auto& module = static_cast<TJournalRackModule&>(
                    device->AddModule(std::make_unique<TJournalRackModule>(RackUnit(), slot, FJournal)));
                FModules.push_back(&module);
            } else {
                device->AddModule(std::make_unique<TOrbenEmptyModule>(RackUnit())).SetModuleIndex(slot);
            }
        }
        return device;
    }
    static QStringList LongIdxs(const std::vector<TDeviceModule*>& AModules)
    {
        QStringList names;
        for (const TDeviceModule* module : AModules)
            names << module->LongIdx();
        return names;
    }
    // A finished test that failed, so that the module's procedure failed.
    static void FailProcedure(TDeviceModule& AModule)
    {
        auto& test = AModule.AddTest(std::make_unique<TMinMaxTest>());
        test.SetTestStatus(tsDone);
        test.SetTestResult(trFail);
    }
    // An ADC offsets record written before the connect: valid, dated 02.01.2020, offsets 1, 2, 3 ...
    static std::function<void(platform::station::TSimulatedEeprom&)> StoredOffsets(bool AADC7)
    {
        return [AADC7](platform::station::TSimulatedEeprom& AEeprom) {
            // The length of the record depends on the converter: 215 bytes for ADC7, 284
            // otherwise. The marker takes four bytes, low byte first: 41615 is 0xA28F and is
            // stored as 8F A2 00 00.
            QByteArray bytes(AADC7 ? 215 : 284, '\0');
            const std::uint32_t marker = AADC7 ? 41616 : 41615;
            for (int i = 0; i < 4; ++i)
                bytes[i] = static_cast<char>(marker >> (8 * i));
            bytes[4] = 1; // valid
            bytes[5] = 2;
            bytes[6] = 1;
            // The year takes two bytes, low byte first: 2020 is 0x07E4, stored as E4 07.
            bytes[7] = static_cast<char>(2020 & 0xFF);
            bytes[8] = static_cast<char>(2020 >> 8);
            // The filler starts behind the header, at byte 17 or 25, and cycles through 1 to 100
            // without a zero: byte 25 holds 26, byte 99 holds 100 and byte 100 holds 1. A byte
            // that is not emptied later therefore shows up.
            for (int i = AADC7 ? 17 : 25; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(i % 100 + 1);
            AEeprom.Write(devices::ChannelOffsetsAddress, bytes);
        };
    }

    QStringList FJournal;
    std::vector<TJournalRackModule*> FModules;
    QStringList FDialogs;
    QList<int> FDialogSounds;
};

TEST_F(OrbenTestDevices, OnlyTheMotherboardAndTheOccupiedSlotsTakePartAndAreWrittenBack)
{
    devices::TKVDaqInterfaceSlave* slave = FindRack({}, StoredADCRecord(devices::DescADC4Key));
    ASSERT_NE(slave, nullptr);
    auto device = NewRack({0, 2}, slave);
    device->PrepareDevice(csAdjustment);
    EXPECT_EQ(device->Modules().size(), 10u) << "empty slots stay in the modules";
    EXPECT_EQ(LongIdxs(device->EnabledModules()), (QStringList{"Motherboard", "Module 1", "Module 3"}));

    // The motherboard writes the pulse width of its passed VCXO adjustment.
    auto& vcxo = device->Modules().front()->AddTest(std::make_unique<TVCXOTest>());
    vcxo.Adjustment = true;
    vcxo.InitMinMaxTest(-20, 20);
    // The pulse width 8437 is what has to arrive in the record. The measured value 0.5 lies within
    // the limits of -20 to 20 and so agrees with the passed result set below.
    vcxo.VCXOValue = 8437;
    vcxo.MeasuredValue = 0.5;
    vcxo.SetTestResult(trPass);
    vcxo.SetTestStatus(tsDone);

    device->AdjustDevice();
    // Each module is stored and then written before the next one starts. The empty slots leave no
    // entry, and the motherboard, which keeps no journal, is checked through the record in the
    // device.
    EXPECT_EQ(FJournal, (QStringList{"Store Module 1", "Write Module 1", "Store Module 3", "Write Module 3"}));
    EXPECT_EQ(StoredRecord().VCXOPulseWidth, 8437);

    FJournal.clear();
    const core::TScopedNowSource later([] { return core::EncodeDateTime(2026, 5, 2, 9, 0, 0, 0); });
    device->FixCalibrationDate();
    EXPECT_EQ(FJournal, (QStringList{"Date Module 1", "Date Module 3"}));
    EXPECT_EQ(StoredRecord().CalMonth, 5) << "the motherboard's date";

    // A module whose procedure failed gets no date; the others still do.
    FJournal.clear();
    // FModules[0] is the amplifier in slot 0, named "Module 1". Its one failed test is enough to
    // leave it without a date.
    FailProcedure(*FModules[0]);
    device->FixCalibrationDate();
    EXPECT_EQ(FJournal, (QStringList{"Date Module 3"}));
}

TEST_F(OrbenTestDevices, AFailedModuleWriteLetsTheOthersBeWrittenAndFailsTheAdjustmentNamingIt)
{
    const QString readBack = QStringLiteral("Error reading module status after adjustment");
    const struct {
        const char* Name;
        QString Module2;
        QString Module3;
        QStringList Named;
        QStringList NotNamed;
    } cases[] = {
        {"module 2 fails", "Error adjusting module", "", {"Module 2 (Amp2): Error adjusting module"}, {"Module 1", "Module 3"}},
        {"modules 2 and 3 fail", "Error adjusting module", readBack,
         {"Module 2 (Amp2): Error adjusting module", "Module 3 (Amp3): " + readBack}, {"Module 1"}},
        {"none fails", "", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FJournal.clear();
        auto device = NewRack({0, 1, 2});
        device->PrepareDevice(csAdjustment);
        FModules[1]->FailWrite = c.Module2;
        FModules[2]->FailWrite = c.Module3;
        // The message stays empty if nothing is raised, so comparing its emptiness with that of
        // Named checks both that a failure is reported and that a run without one raises nothing.
        QString message;
        try {
            device->AdjustDevice();
        } catch (const core::Exception& error) {
            message = error.Message();
        }
        // The expected journal is the same for the three cases: modules 2 and 3 are tried even
        // when a module before them has failed, and the exception comes after the last one.
        EXPECT_EQ(FJournal, (QStringList{"Store Module 1", "Write Module 1", "Store Module 2", "Write Module 2",
                                         "Store Module 3", "Write Module 3"}));
        EXPECT_EQ(message.isEmpty(), c.Named.isEmpty()) << message.toStdString();
        for (const QString& named : c.Named)
            EXPECT_TRUE(message.contains(named)) << message.toStdString();
        for (const QString& other : c.NotNamed)
            EXPECT_FALSE(message.contains(other)) << message.toStdString();
    }
}

TEST_F(OrbenTestDevices, TheRealModuleWriteFailureOfASlotWithoutStatusIsReported)
{
    auto device = std::make_unique<TOrbenTestDevice>(FUnit.get());
    auto& good = static_cast<TJournalRackModule&>(device->AddModule(std::make_unique<TJournalRackModule>(FUnit.get(), 0, FJournal)));
    // The middle module is a plain TOrbenModule that gets no amplifier status, so its own
    // write-back raises the error. It stands between two journalled modules to show that the one
    // after it is still served.
    auto& bare = device->AddModule(std::make_unique<TOrbenModule>(FUnit.get()));
    bare.SetLongIdx(QStringLiteral("Module 2"));
    bare.SetModuleIndex(1);
    auto& last = static_cast<TJournalRackModule&>(device->AddModule(std::make_unique<TJournalRackModule>(FUnit.get(), 2, FJournal)));
    device->InitEnabledModules();
    ASSERT_EQ(device->EnabledModules().size(), 3u);
    try {
        device->AdjustDevice();
        ADD_FAILURE() << "the adjustment must fail";
    } catch (const core::Exception& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Module 2"))) << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Error adjusting module"))) << error.Message().toStdString();
    }
    EXPECT_EQ(FJournal, (QStringList{"Store " + good.LongIdx(), "Write " + good.LongIdx(), "Store " + last.LongIdx(),
                                     "Write " + last.LongIdx()}));
}

TEST_F(OrbenTestDevices, EveryProcedureStartEmptiesTheRacksOffsetsRecordAndLogsTheOldOne)
{
    // Devices 4 and 200 share the ADC4 record, and devices 7 and 202 the ADC7 one. Device 3 gets
    // the 284-byte record stored as well, but there it has to stay untouched, which Size 0 stands
    // for.
    const struct {
        const char* Name;
        TOrbenRackSpec Rack;
        int Size; // 0: nothing stored
        std::uint32_t Marker;
    } cases[] = {
        {"device 4", {"RUVARED4"}, 284, 41615},
        {"device 200", {"RUVARED4", 0, 0, "7.3.26.75", 200}, 284, 41615},
        {"device 7", {"RUVARED7"}, 215, 41616},
        {"device 202", {"RUVARED7", 0, 0, "7.3.26.75", 202}, 215, 41616},
        {"device 3", {"RUVARED3"}, 0, 0},
    };
    for (const bool uncalibrated : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(uncalibrated);
            const bool adc7 = QByteArray(c.Rack.DeviceText) == "RUVARED7";
            devices::TKVDaqInterfaceSlave* slave = FindRack(c.Rack, StoredOffsets(adc7));
            ASSERT_NE(slave, nullptr);
            // Read before the call, because the call overwrites the record and the procedure log
            // is later searched for these bytes in hex.
            const QByteArray before = FRack->Eeprom().Read(devices::ChannelOffsetsAddress, adc7 ? 215 : 284);
            auto device = NewRack({0}, slave);
            device->BeforePrepareProject(uncalibrated);
            const QByteArray after = FRack->Eeprom().Read(devices::ChannelOffsetsAddress, adc7 ? 215 : 284);
            if (c.Size == 0) {
                EXPECT_EQ(after, before);
                continue;
            }
            // An emptied record keeps its marker and carries the date 01.01.1900, with 1900 =
            // 0x076C stored as 6C 07; the rest is zero, validity included.
            QByteArray expected(c.Size, '\0');
            for (int i = 0; i < 4; ++i)
                expected[i] = static_cast<char>(c.Marker >> (8 * i));
            expected[4] = 0;  // validity
            expected[5] = 1;  // day
            expected[6] = 1;  // month
            expected[7] = static_cast<char>(1900 & 0xFF);
            expected[8] = static_cast<char>(1900 >> 8);
            EXPECT_EQ(after.toHex(), expected.toHex());
            EXPECT_TRUE(ProcedureLogText().contains(QString::fromLatin1(before.toHex())))
                << "the old record is kept in the procedure log";
            // The device now reads as holding no offsets.
            slave->MemoryModule()->InitConnection(false);
            if (adc7) {
                EXPECT_EQ(slave->MemoryModule()->MKUSBADCDesc7_BRO().Version, 0);
            } else {
                EXPECT_EQ(slave->MemoryModule()->MKUSBADCDesc4_BRO().Version, 0);
            }
        }
    }
    // The amplifier in slot 0 has RackHS and LemoCounters false, so the counter prompt is not due
    // in these passes.
    EXPECT_TRUE(FDialogs.isEmpty());
}

TEST_F(OrbenTestDevices, AFailedStoreOfTheEmptyOffsetsRecordFailsThePreparation)
{
    devices::TKVDaqInterfaceSlave* slave = FindRack({"RUVARED4"}, StoredOffsets(false));
    ASSERT_NE(slave, nullptr);
    const QByteArray before = FRack->Eeprom().Read(devices::ChannelOffsetsAddress, 284);
    auto device = NewRack({0}, slave);
    // The fault is set after the device was found and the old record read, so it hits the write of
    // the emptied record. Its code 31 has to reappear in the error message.
    FRack->InjectFault({platform::station::sfTransportError, devices::fx2EEPROMWrite, -1, -1, 31});
    try {
        device->BeforePrepareProject(true);
        ADD_FAILURE() << "the preparation must fail";
    } catch (const core::Exception& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("ADC4"))) << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains(QStringLiteral("31"))) << error.Message().toStdString();
    }
    FRack->Faults().Clear();
    // The old record is in the log although the store failed, so the log entry does not depend on
    // the success of the write.
    EXPECT_TRUE(ProcedureLogText().contains(QString::fromLatin1(before.toHex())));
}

TEST_F(OrbenTestDevices, HighSpeedModulesWithLemoCountersAreToldToBeUnpluggedBeforeTheProject)
{
    const struct {
        const char* Name;
        bool RackHS;
        bool Lemo;
        bool Told;
    } cases[] = {
        {"high-speed with LEMO", true, true, true},
        {"high-speed without LEMO", true, false, false},
        {"other module with LEMO", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FDialogs.clear();
        FDialogSounds.clear();
        auto device = NewRack({1, 5});
        // The two flags are set before the channels are built and the enabled modules chosen, so
        // that both steps and the prompt see the values of the case.
        for (TJournalRackModule* module : FModules) {
            module->RackHS = c.RackHS;
            module->LemoCounters = c.Lemo;
            module->InitModuleChannels();
        }
        device->InitEnabledModules();
        device->BeforePrepareProject(false);
        if (!c.Told) {
            EXPECT_TRUE(FDialogs.isEmpty());
            continue;
        }
        // Slots 1 and 5 appear as channels 2 and 6 in one dialog, not in one for each module, and
        // it comes with one alarm sound.
        EXPECT_EQ(FDialogs, QStringList{"Disconnect counter connectors on DuvEzi channels:\r\nChannel 2\r\nChannel 6\r\n"});
        EXPECT_EQ(FDialogSounds, QList<int>{int(core::sfAlarm)});
    }
}

TEST_F(OrbenTestDevices, BothDevicesNameTheCalibratorProjectAndTheBoardSetup)
{
    TOrbenTestDevice rack(FUnit.get());
    TMaro43TestDevice box(FUnit.get());
    EXPECT_EQ(rack.GetDefaultProject(), QStringLiteral("CalibratorProject.vzp"));
    EXPECT_EQ(rack.GetDefaultSetup(), QStringLiteral("Testboard"));
    EXPECT_EQ(box.GetDefaultProject(), QStringLiteral("CalibratorProject.vzp"));
    EXPECT_EQ(box.GetDefaultSetup(), QStringLiteral("Testboard"));
}

TEST_F(OrbenTestDevices, TheSingleBoxWritesOnlyWithExactlyOneEnabledModule)
{
    // Adjusted and Dated differ in the second case: a failed procedure does not stop AdjustDevice
    // from writing, but it stops FixCalibrationDate from moving the date. Without an enabled
    // module neither of them writes.
    const struct {
        const char* Name;
        bool Enabled;
        bool Failed;
        bool Adjusted;
        bool Dated;
    } cases[] = {
        {"enabled", true, false, true, true},
        {"procedure failed", true, true, true, false},
        {"no enabled module", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        devices::TKVDaqInterfaceSlave* slave = FindRack({"RUVARED2"});
        ASSERT_NE(slave, nullptr);
        // Each call reads the raw description record from the simulated EEPROM, so the comparisons
        // see what was written and not what an object holds in memory.
        const auto read = [this] {
            return FRack->Eeprom().Read(devices::ConverterDescAddress, devices::TRUVARED_Desc_ADC2::Size);
        };
        TMaro43TestDevice device(FUnit.get());
        device.SetInterfaceSlave(slave);
        auto& module = static_cast<TMaro43Module&>(device.AddModule(std::make_unique<TMaro43Module>(FUnit.get())));
        module.SetInterfaceSlave(slave);
        device.InitEnabledModules();
        // The list is emptied after InitEnabledModules, which fills it; clearing it earlier would
        // have no effect.
        if (!c.Enabled)
            device.EnabledModules().clear();
        if (c.Failed)
            FailProcedure(module);

        const QByteArray before = read();
        device.AdjustDevice();
        EXPECT_EQ(read() != before, c.Adjusted);
        if (c.Adjusted) {
            EXPECT_EQ(slave->MemoryModule()->MKUSBADCDesc2().CalYear, 2026);
        }

        // A check on a later day moves the date.
        const core::TScopedNowSource later([] { return core::EncodeDateTime(2026, 4, 20, 9, 0, 0, 0); });
        // Taken after the adjustment, so that the comparison below counts just the change made by
        // the date write.
        const QByteArray adjusted = read();
        device.FixCalibrationDate();
        EXPECT_EQ(read() != adjusted, c.Dated);
        if (c.Dated) {
            EXPECT_EQ(slave->MemoryModule()->MKUSBADCDesc2().CalMonth, 4);
        }
    }
}

} // namespace
} // namespace velmora::families::usb
