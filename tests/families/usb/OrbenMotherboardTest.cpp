// The rack motherboard on a simulated USB rack found by the device layer: which base-board tests
// a rack gets, the sync junction's listing and warnings, and the write-backs into the rack's ADC4
// or ADC7 descriptor record, read again from the device.
#include "families/usb/OrbenMotherboard.h"
#include "families/usb/USBRackFixture.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryRecords.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "core/xml/XMLSetupUnit.h"
#include "devices/SerialNumberUtils.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora::families::usb {
namespace {

using namespace velmora::procedure;
namespace station = velmora::platform::station;
using usbtests::TOrbenRackSpec;

// A rack with a motherboard module on it.
class OrbenMotherboardRack : public usbtests::USBRackFixture {
protected:
    // Builds a module on the fixture's unit without preparing it, so that a test can add its own
    // finished tests or ask for the warnings first. Slave and junction are handed over as raw
    // pointers and have to outlive the module; a null junction stands for an EtherCAT chain in
    // which none was found.
    std::unique_ptr<TOrbenMotherboard> NewMotherboard(devices::TKVDaqInterfaceSlave* ASlave, bool AWithJunction)
    {
        auto module = std::make_unique<TOrbenMotherboard>(FUnit.get());
        module->SetInterfaceSlave(ASlave);
        module->SyncJunctionSlave = AWithJunction ? &FJunction : nullptr;
        return module;
    }
    // The planned tests as short names.
    static QStringList PlanNames(const TOrbenMotherboard& AModule)
    {
        QStringList names;
        // The casts are tried from top to bottom and the first match names the test. A test of an
        // unexpected class becomes "?", so it shows up as a difference in the compared list
        // instead of disappearing from it.
        for (const auto& test : AModule.Tests()) {
            // The group is checked here for each planned test because the short names don't carry
            // it. It has to be an EXPECT: the ASSERT macros return without a value and can't be
            // used in a function that returns a list.
            EXPECT_EQ(test->TestGroupType(), tgMotherboard);
            if (const auto* supply = dynamic_cast<const TCANExcitationTest*>(test.get()))
                names << QStringLiteral("CAN %1 V").arg(supply->Reference);
            else if (dynamic_cast<const TCANTest*>(test.get()) != nullptr)
                names << QStringLiteral("CAN");
            else if (const auto* vcxo = dynamic_cast<const TVCXOTest*>(test.get()))
                names << QStringLiteral("VCXO%1 %2 %3..%4")
                             .arg(vcxo->Adjustment ? QStringLiteral(" adjust") : QString())
                             .arg(vcxo->ProjectFileName)
                             .arg(vcxo->MinVal)
                             .arg(vcxo->MaxVal);
            else if (dynamic_cast<const TSyncTest*>(test.get()) != nullptr)
                names << QStringLiteral("Sync");
            else
                names << QStringLiteral("?");
        }
        return names;
    }
    // A finished VCXO test of the motherboard's group.
    static TVCXOTest& AddFinishedVCXO(TOrbenMotherboard& AModule, bool AAdjustment, std::int64_t AValue,
                                      double ADeviation, TTestResult AResult)
    {
        // The module takes ownership of the new test, and the returned reference stays usable only
        // while the module lives. Tests are added in call order, which matters to the write-back
        // cases that tell an earlier adjustment from a later one.
        auto& test = AModule.AddTest(std::make_unique<TVCXOTest>());
        test.Adjustment = AAdjustment;
        test.InitMinMaxTest(-20, 20);
        // Two different numbers: VCXOValue is the pulse width that an adjustment writes into the
        // record, while MeasuredValue is the deviation that the limits of -20 to 20 apply to.
        test.VCXOValue = AValue;
        test.MeasuredValue = ADeviation;
        // The verdict is set by hand and not worked out from the deviation, so a test can combine
        // values that contradict each other, such as a deviation of 9999 with trPass.
        test.SetTestResult(AResult);
        test.SetTestStatus(tsDone);
        return test;
    }
};

// Each case prepares one module for the check and another for the adjustment and compares the
// whole plans, order included. In the table the adjustment plan holds one VCXO adjustment exactly
// where the check plan holds a VCXO check, and is empty elsewhere.
TEST_F(OrbenMotherboardRack, PlansFollowTheCANAndFrequencyGatesOfTheRack)
{
    // The expected names repeat the format of PlanNames: adjustment mark, project file, then lower
    // and upper limit. EtherCAT racks use a project file of their own, but the limits are the
    // same.
    const QString vcxoCheck = QStringLiteral("VCXO CalibratorProject.vzp -20..20");
    const QString vcxoAdjust = QStringLiteral("VCXO adjust CalibratorProject.vzp -20..20");
    const QString ecatCheck = QStringLiteral("VCXO OrbenEthercat.vzp -20..20");
    const QString ecatAdjust = QStringLiteral("VCXO adjust OrbenEthercat.vzp -20..20");
    const QStringList can = {QStringLiteral("CAN 5 V"), QStringLiteral("CAN 12 V"), QStringLiteral("CAN")};
    // OptSyncConn works the other way round from its name: a set bit means that the rack has no
    // sync connector. That is why the default rack, with the bit clear, gets a Sync test and the
    // racks with this option value don't.
    const std::uint32_t ecatNoSync = devices::OptEtherCAT | devices::OptSyncConn;
    const struct {
        const char* Name;
        TOrbenRackSpec Rack;
        bool Junction;
        bool FrequencyTests;
        instruments::TDuvEziType Board;
        QStringList Check;
        QStringList Adjustment;
    } cases[] = {
        {"rack with sync connector", {}, false, true, instruments::cbtDuvEzi2, can + QStringList{vcxoCheck, "Sync"}, {vcxoAdjust}},
        {"mini rack", {"RUVARED4", 0, devices::OptMini}, false, true, instruments::cbtDuvEzi2, {vcxoCheck, "Sync"}, {vcxoAdjust}},
        {"CAN off", {"RUVARED4", devices::PropCANOff}, false, true, instruments::cbtDuvEzi2, {vcxoCheck, "Sync"}, {vcxoAdjust}},
        {"ADC7 rack", {"RUVARED7"}, false, true, instruments::cbtDuvEzi3, can + QStringList{vcxoCheck, "Sync"}, {vcxoAdjust}},
        {"rack without sync connector", {"RUVARED4", 0, devices::OptSyncConn}, true, true, instruments::cbtDuvEzi2, can, {}},
        {"EtherCAT 7.3.26.74", {"RUVARED4", 0, ecatNoSync, "7.3.26.74"}, true, true, instruments::cbtDuvEzi2, can, {}},
        {"EtherCAT 7.3.26.75", {"RUVARED4", 0, ecatNoSync}, true, true, instruments::cbtDuvEzi2, can + QStringList{ecatCheck}, {ecatAdjust}},
        {"EtherCAT 7.4", {"RUVARED4", 0, ecatNoSync, "7.4.0.0"}, true, true, instruments::cbtDuvEzi2, can + QStringList{ecatCheck}, {ecatAdjust}},
        {"EtherCAT without junction", {"RUVARED4", 0, ecatNoSync}, false, true, instruments::cbtDuvEzi2, can, {}},
        {"EtherCAT with sync connector", {"RUVARED4", 0, devices::OptEtherCAT, "7.3.26.74"}, false, true, instruments::cbtDuvEzi2, can + QStringList{ecatCheck, "Sync"}, {ecatAdjust}},
        {"board 1.1", {}, false, true, instruments::cbtDuvEzi1v1, can + QStringList{"Sync"}, {}},
        {"frequency tests off", {"RUVARED4", 0, ecatNoSync}, true, false, instruments::cbtDuvEzi2, can, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        devices::TKVDaqInterfaceSlave* slave = FindRack(c.Rack);
        ASSERT_NE(slave, nullptr);
        // Options and board type belong to the fixture and keep their values from one case to the
        // next, so both are set in each round, and before PrepareModule, which builds the plan
        // from them.
        FOptions.SetFrequencyTestsEnabled(c.FrequencyTests);
        FStandard.DuvEziProps().SetDuvEziType(c.Board);
        auto check = NewMotherboard(slave, c.Junction);
        check->PrepareModule(csCheck);
        EXPECT_EQ(PlanNames(*check), c.Check);
        EXPECT_EQ(check->ProcedureVersion(), QStringLiteral("4.2"));
        // A fresh module for the adjustment keeps the tests of the check plan out of its list.
        auto adjustment = NewMotherboard(slave, c.Junction);
        adjustment->PrepareModule(csAdjustment);
        EXPECT_EQ(PlanNames(*adjustment), c.Adjustment);
        // Timebase and relative error are not part of the short names, so they are compared
        // separately. Cases without a VCXO or CAN supply test simply pass through here.
        for (const auto& test : check->Tests()) {
            if (const auto* vcxo = dynamic_cast<const TVCXOTest*>(test.get())) {
                EXPECT_EQ(vcxo->CounterTimebase, 102400000.0);
            }
            if (const auto* supply = dynamic_cast<const TCANExcitationTest*>(test.get())) {
                EXPECT_EQ(supply->RelErr, 10.0);
            }
        }
    }
}

TEST_F(OrbenMotherboardRack, TheSyncJunctionIsWarnedAboutOnlyOnEtherCATRacksThatUseIt)
{
    const QString expired = QStringLiteral("Sync Junction calibration has expired.");
    const QString missing =
        QStringLiteral("Sync Junction is missing in the EtherCAT chain to be able to perform Frequency tests.");
    const std::uint32_t ecatNoSync = devices::OptEtherCAT | devices::OptSyncConn;
    // The fixture's day is 15 March 2026, the date the write-back tests find in the record, so 15
    // February 2025 lies 13 months back.
    const core::TDateTime thirteenMonths = core::EncodeDate(2025, 2, 15);
    // Twelve months to the day, late in the day: the time of day does not count.
    const core::TDateTime twelveMonths = core::EncodeDateTime(2025, 3, 15, 23, 0, 0, 0);
    // The limit is a calendar date, not a number of hours: a calibration on 15 March 2025 still
    // counts on 15 March 2026, one on 14 March 2025 has expired. A missing junction gives the line
    // about the chain and no expiry line beside it.
    const struct {
        const char* Name;
        TOrbenRackSpec Rack;
        bool Junction;
        core::TDateTime CalDate;
        bool FrequencyTests;
        instruments::TDuvEziType Board;
        QStringList Warnings;
    } cases[] = {
        {"7.3.26.74, old junction", {"RUVARED4", 0, ecatNoSync, "7.3.26.74"}, true, thirteenMonths, true, instruments::cbtDuvEzi2, {}},
        {"13 months", {"RUVARED4", 0, ecatNoSync}, true, thirteenMonths, true, instruments::cbtDuvEzi2, {expired}},
        {"12 months to the day", {"RUVARED4", 0, ecatNoSync}, true, twelveMonths, true, instruments::cbtDuvEzi2, {}},
        {"12 months and a day", {"RUVARED4", 0, ecatNoSync}, true, core::EncodeDate(2025, 3, 14), true, instruments::cbtDuvEzi2, {expired}},
        {"no junction", {"RUVARED4", 0, ecatNoSync}, false, 0, true, instruments::cbtDuvEzi2, {missing}},
        {"board 1.1", {"RUVARED4", 0, ecatNoSync}, true, thirteenMonths, true, instruments::cbtDuvEzi1v1, {}},
        {"frequency tests off", {"RUVARED4", 0, ecatNoSync}, false, 0, false, instruments::cbtDuvEzi2, {}},
        {"USB rack", {"RUVARED4", 0, devices::OptSyncConn}, false, 0, true, instruments::cbtDuvEzi2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        devices::TKVDaqInterfaceSlave* slave = FindRack(c.Rack);
        ASSERT_NE(slave, nullptr);
        FOptions.SetFrequencyTestsEnabled(c.FrequencyTests);
        FStandard.DuvEziProps().SetDuvEziType(c.Board);
        FJunction.SetCalDate(c.CalDate);
        auto module = NewMotherboard(slave, c.Junction);
        QStringList warnings;
        // The module has not been prepared, so the warnings must come from the rack, the junction
        // and the options alone and may not depend on a plan being there.
        module->GetUserWarnings(warnings);
        EXPECT_EQ(warnings, c.Warnings);
    }
}

// Unlike the warnings, the listing asks only for an EtherCAT rack: the racks here have OptSyncConn
// clear, so they have a connector of their own and still list the junction. The USB rack lists
// nothing although a junction is set.
TEST_F(OrbenMotherboardRack, AnEtherCATRackListsItsSyncJunctionWithTwelveMonthsOfCalibration)
{
    const struct {
        const char* Name;
        std::uint32_t Options;
        core::TDateTime CalDate;
        bool Listed;
        // Expiry is the calibration date plus twelve calendar months, cut to the length of the
        // month: 29 February 2024 gives 28 February 2025. A date of 0 means not calibrated and
        // stays 0; it is not moved on by a year.
        core::TDateTime Expiry;
    } cases[] = {
        {"calibrated", devices::OptEtherCAT, core::EncodeDate(2025, 1, 31), true, core::EncodeDate(2026, 1, 31)},
        {"end of February", devices::OptEtherCAT, core::EncodeDate(2024, 2, 29), true, core::EncodeDate(2025, 2, 28)},
        {"no calibration date", devices::OptEtherCAT, 0, true, 0},
        {"USB rack", 0, core::EncodeDate(2025, 1, 31), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        devices::TKVDaqInterfaceSlave* slave = FindRack({"RUVARED4", 0, c.Options});
        ASSERT_NE(slave, nullptr);
        FJunction.SetCalDate(c.CalDate);
        auto module = NewMotherboard(slave, true);
        module->PrepareModule(csCheck);
        module->PrepareModule(csCheck); // a second preparation lists it once
        // Has to stop the test on a wrong size, because front() below is undefined on an empty
        // list.
        ASSERT_EQ(module->ModuleExtDevices().size(), c.Listed ? 1u : 0u);
        if (!c.Listed)
            continue;
        const instruments::TExtDevice& device = *module->ModuleExtDevices().front();
        EXPECT_EQ(device.Company(), QStringLiteral("Marokin"));
        EXPECT_EQ(device.Name(), QStringLiteral("SyncJunction"));
        EXPECT_EQ(device.Description(), QStringLiteral("Sync bridge"));
        EXPECT_EQ(device.Serial(), QStringLiteral("SJ-77"));
        EXPECT_EQ(device.CertificateNo(), QStringLiteral("/"));
        EXPECT_EQ(device.FWVer(), QStringLiteral("1.4"));
        EXPECT_EQ(device.HWVer(), QStringLiteral("2.0"));
        EXPECT_EQ(device.CalExpDate(), c.Expiry);
    }
}

// Two passed adjustments are put into the module and the record is read back from the simulated
// memory. The later one must win, and the calibration date becomes the fixture's day, 15 March
// 2026.
TEST_F(OrbenMotherboardRack, TheAdjustmentStoresTheLastPassedPulseWidthAndTodayInTheRacksRecord)
{
    const struct {
        const char* Name;
        TOrbenRackSpec Rack;
        // The key that the record in memory carries. For "device 3" a valid ADC4 record is present
        // and still has to stay as it is, so the decision to write must follow the rack and not
        // merely the key found in memory.
        std::int32_t Key;
        bool Written;
    } cases[] = {
        {"device 4", {"RUVARED4"}, devices::DescADC4Key, true},
        {"device 200", {"RUVARED4", 0, 0, "7.3.26.75", 200}, devices::DescADC4Key, true},
        {"device 7", {"RUVARED7"}, devices::DescADC7Key, true},
        {"device 202", {"RUVARED7", 0, 0, "7.3.26.75", 202}, devices::DescADC7Key, true},
        {"device 3", {"RUVARED3"}, devices::DescADC4Key, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        devices::TKVDaqInterfaceSlave* slave = FindRack(c.Rack, StoredADCRecord(c.Key));
        ASSERT_NE(slave, nullptr);
        // These twelve bytes are the whole descriptor record. Comparing them raw also catches a
        // change in a field that no expectation names.
        const QByteArray before = FRack->Eeprom().Read(devices::ConverterDescAddress, 12);
        auto module = NewMotherboard(slave, false);
        AddFinishedVCXO(*module, true, 8437, 1.5, trPass);
        AddFinishedVCXO(*module, true, 9100, -0.5, trPass);
        module->AdjustMotherboard();
        if (!c.Written) {
            EXPECT_EQ(FRack->Eeprom().Read(devices::ConverterDescAddress, 12), before);
            continue;
        }
        // ADC7 records are read through the ADC4 structure as well; the key tells them apart and
        // must survive the write.
        const devices::TRUVARED_Desc_ADC4 stored = StoredRecord();
        EXPECT_EQ(stored.Key, c.Key);
        EXPECT_EQ(stored.VCXOPulseWidth, 9100) << "the later test's pulse width";
        EXPECT_EQ(stored.CalDay, 15);
        EXPECT_EQ(stored.CalMonth, 3);
        EXPECT_EQ(stored.CalYear, 2026);
        EXPECT_EQ(stored.CalManufacturerID, 5);
        EXPECT_EQ(stored.Version, 1);
    }
}

// Each case spoils one condition of a later test with the value 9100: its deviation, verdict, kind
// or status. With an earlier passed adjustment in the list, 8437 must be stored; with the spoilt
// test alone, the record must not change at all, date included.
TEST_F(OrbenMotherboardRack, OnlyAPassedVCXOAdjustmentIsWrittenBack)
{
    const struct {
        const char* Name;
        bool Adjustment;
        double Deviation;
        TTestResult Result;
        TTestStatus Status;
    } cases[] = {
        {"failed search (9999)", true, 9999, trPass, tsDone},
        {"failed verdict", true, 1.5, trFail, tsDone},
        {"check reading", false, 1.5, trPass, tsDone},
        {"not finished", true, 1.5, trPass, tsWorking},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        devices::TKVDaqInterfaceSlave* slave = FindRack({}, StoredADCRecord(devices::DescADC4Key));
        ASSERT_NE(slave, nullptr);
        const QByteArray before = FRack->Eeprom().Read(devices::ConverterDescAddress, 12);
        auto module = NewMotherboard(slave, false);
        AddFinishedVCXO(*module, true, 8437, 1.5, trPass);
        TVCXOTest& later = AddFinishedVCXO(*module, c.Adjustment, 9100, c.Deviation, c.Result);
        // AddFinishedVCXO leaves the test at tsDone, so the status of the case can only be set
        // afterwards.
        later.SetTestStatus(c.Status);
        module->AdjustMotherboard();
        EXPECT_EQ(StoredRecord().VCXOPulseWidth, 8437) << "the earlier, passed adjustment";

        // Without any passed adjustment nothing at all is written.
        FindRack({}, StoredADCRecord(devices::DescADC4Key));
        // The second FindRack has set the rack up again with a fresh record, and its return value
        // is not kept, so the slave is taken from the station. The bytes in "before" still serve
        // as reference because both racks start from the same record.
        auto alone = NewMotherboard(FRackStation->Slave, false);
        TVCXOTest& only = AddFinishedVCXO(*alone, c.Adjustment, 9100, c.Deviation, c.Result);
        only.SetTestStatus(c.Status);
        alone->AdjustMotherboard();
        EXPECT_EQ(FRack->Eeprom().Read(devices::ConverterDescAddress, 12), before);
    }
}

// The stored field has sixteen bits, so 0 to 65535 fit. A plain cast would turn 65536 into 0, -1
// into 65535 and 2^40 into 0, even when narrowed to 32 bits first; each must raise ERangeError
// instead and leave the twelve bytes alone.
TEST_F(OrbenMotherboardRack, APulseWidthBeyondSixteenBitsRaisesBeforeAnythingIsWritten)
{
    for (const std::int64_t value : {std::int64_t{65536}, std::int64_t{-1}, std::int64_t{1} << 40}) {
        SCOPED_TRACE(value);
        devices::TKVDaqInterfaceSlave* slave = FindRack({}, StoredADCRecord(devices::DescADC4Key));
        ASSERT_NE(slave, nullptr);
        const QByteArray before = FRack->Eeprom().Read(devices::ConverterDescAddress, 12);
        auto module = NewMotherboard(slave, false);
        AddFinishedVCXO(*module, true, value, 1.5, trPass);
        EXPECT_THROW(module->AdjustMotherboard(), core::ERangeError);
        EXPECT_EQ(FRack->Eeprom().Read(devices::ConverterDescAddress, 12), before);
    }
    // Counterpart to the loop: 65535 is the largest width that fits and must be written without an
    // exception, which also shows that the field is read as unsigned.
    devices::TKVDaqInterfaceSlave* slave = FindRack({}, StoredADCRecord(devices::DescADC4Key));
    auto module = NewMotherboard(slave, false);
    AddFinishedVCXO(*module, true, 65535, 1.5, trPass);
    module->AdjustMotherboard();
    EXPECT_EQ(StoredRecord().VCXOPulseWidth, 65535);
}

// After a check only day, month and year may move. The pulse width stays at 8000, the value in the
// prepared record, although a passed adjustment with 9100 is in the list. RUVARED3 keeps all
// twelve bytes.
TEST_F(OrbenMotherboardRack, TheCheckDateMovesTheDateOnlyAndOnlyOnRacksWithARecord)
{
    for (const char* text : {"RUVARED4", "RUVARED7", "RUVARED3"}) {
        SCOPED_TRACE(text);
        const bool adc7 = QByteArray(text) == "RUVARED7";
        devices::TKVDaqInterfaceSlave* slave =
            FindRack({text}, StoredADCRecord(adc7 ? devices::DescADC7Key : devices::DescADC4Key));
        ASSERT_NE(slave, nullptr);
        const QByteArray before = FRack->Eeprom().Read(devices::ConverterDescAddress, 12);
        auto module = NewMotherboard(slave, false);
        AddFinishedVCXO(*module, true, 9100, 1.5, trPass); // a check writes no pulse width
        module->WriteCalCheckDate();
        if (QByteArray(text) == "RUVARED3") {
            EXPECT_EQ(FRack->Eeprom().Read(devices::ConverterDescAddress, 12), before);
            continue;
        }
        const devices::TRUVARED_Desc_ADC4 stored = StoredRecord();
        EXPECT_EQ(stored.VCXOPulseWidth, 8000);
        EXPECT_EQ(stored.CalManufacturerID, 5);
        EXPECT_EQ(stored.CalDay, 15);
        EXPECT_EQ(stored.CalMonth, 3);
        EXPECT_EQ(stored.CalYear, 2026);
        // The connection is initialised again so that the date is asked after a new look at the
        // memory; this shows that the written record is one the memory module itself can read.
        slave->MemoryModule()->InitConnection(false);
        EXPECT_EQ(slave->MemoryModule()->CalDate(), core::EncodeDate(2026, 3, 15));
    }
}

// No rack is searched for and no interface slave is set, so these answers must come from the class
// and the two setters alone.
TEST_F(OrbenMotherboardRack, NeedsTheTimingSourceButNoCalibratorAndAnswersItsSerials)
{
    TOrbenMotherboard module(FUnit.get());
    module.SetMotherboardSN(QStringLiteral("MB-1"));
    module.SetSystemSN(QStringLiteral("SYS-9"));
    EXPECT_FALSE(module.NeedsSigGen());
    EXPECT_TRUE(module.NeedsTimingSource());
    EXPECT_EQ(module.SerialNumber(), QStringLiteral("MB-1"));
    EXPECT_EQ(module.SystemSerialNumber(), QStringLiteral("SYS-9"));
    EXPECT_EQ(module.XLSTemplate(), QStringLiteral("TemplateOrben1.xlsx"));
    EXPECT_EQ(module.AISamplerates().Count(), 0);
    EXPECT_TRUE(module.LPFilters().isEmpty());
}

TEST_F(OrbenMotherboardRack, TheHeaderNamesTheRackAndTheDatesOfItsRecord)
{
    const QString serial = devices::TSerialNumber(1234, 7, 25, 4).SerialStr();
    const struct {
        const char* Name;
        // Fills the simulated memory before the rack is found. The second entry overwrites the
        // descriptor with twelve zero bytes, which leaves no readable key.
        std::function<void(station::TSimulatedEeprom&)> Record;
        QString CalDate;
    } cases[] = {
        {"calibrated", StoredADCRecord(devices::DescADC4Key), "02.01.2020"},
        // The descriptor memory's default for a record it cannot read.
        {"no record", [](station::TSimulatedEeprom& AEeprom) { AEeprom.Write(devices::ConverterDescAddress, QByteArray(12, '\0')); },
         "01.01.1900"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        devices::TKVDaqInterfaceSlave* slave = FindRack({}, c.Record);
        ASSERT_NE(slave, nullptr);
        slave->SetHWVersion(QStringLiteral("2.1"));
        slave->SetFWVersion(QStringLiteral("7.3.26.75"));
        auto module = NewMotherboard(slave, false);
        module->SetModuleName(QStringLiteral("Rack"));
        module->SetMotherboardSN(serial);
        module->SetSystemSN(QStringLiteral("SYS-9"));
        core::TXMLSetup xml;
        xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
        // The document is switched to writing and kept unzipped, because the text is parsed below
        // with a reader that is independent of the class that wrote it.
        xml.SetWrite(true);
        xml.SetZipped(false);
        xml.SetWriteDefault(true);
        core::TVzNode* node = xml.CreateNode(xml.CreateNode(xml.StartNode(), QStringLiteral("Header")), QStringLiteral("Module"));
        module->WriteXMLModuleHeader(xml, node);
        QString text;
        xml.SaveToString(text, false);

        // Qt's reader: the module's leaf elements in order with their texts.
        QXmlStreamReader reader(text);
        QStringList lines;
        QString name;
        QString value;
        while (!reader.atEnd()) {
            reader.readNext();
            // Gathers leaf elements only. A start tag replaces the remembered name, and the end
            // tag of a leaf clears it, so the end tags of its parents find it empty:
            // <Module><SN>1</SN></Module> gives just "SN=1". An element without text gives
            // "LastAdjustmentDate=".
            if (reader.isStartElement()) {
                name = reader.name().toString();
                value.clear();
            } else if (reader.isCharacters() && !reader.isWhitespace()) {
                // Appended, not assigned, since the reader may deliver the text of one element in
                // several pieces.
                value += reader.text().toString();
            } else if (reader.isEndElement() && !name.isEmpty()) {
                lines << name + QLatin1Char('=') + value;
                name.clear();
            }
        }
        // atEnd() also becomes true on a parse error, so without this check a broken document
        // would look like a short one.
        ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        const qsizetype first = lines.indexOf(QStringLiteral("SN=") + serial);
        ASSERT_GE(first, 0) << lines.join(QLatin1Char('|')).toStdString();
        // Compares from the serial number to the end of the list, so the order is fixed and
        // nothing may follow DeviceID. The engine's elements in front are only searched for the
        // name, which lets that part grow.
        EXPECT_EQ(lines.mid(first), (QStringList{"SN=" + serial, "SystemSN=SYS-9", "HWVersion=2.1", "FWVersion=7.3.26.75",
                                                  "LastAdjustmentDate=", "LastCalibrationDate=" + c.CalDate, "DeviceID=4"}));
        EXPECT_TRUE(lines.mid(0, first).contains(QStringLiteral("Name=Rack"))) << "the engine's part comes first";
    }
}

// An entry is identified by index and type together. A new reading for a known pair replaces the
// old one in its place, and an unknown pair is appended.
TEST_F(OrbenMotherboardRack, TheRacksTemperatureReadoutsGoIntoTheListByIndexAndType)
{
    TOrbenMotherboard module(FUnit.get());
    std::vector<TTemperature> list;
    module.UpdateTemperatureList(ttBeforeCalibration, list);
    EXPECT_TRUE(list.empty()) << "a unit without readouts adds nothing";

    // The second readout is invalid but still takes a place in the list. Otherwise its later valid
    // reading would end up behind the two taken after the calibration, and the expected order
    // would not hold.
    FUnit->Temperatures = {{true, 31.5f}, {false, 0.0f}};
    module.UpdateTemperatureList(ttBeforeCalibration, list);
    FUnit->Temperatures = {{true, 36.0f}, {true, 35.0f}};
    module.UpdateTemperatureList(ttAfterCalibration, list);
    FUnit->Temperatures = {{true, 32.0f}, {true, 30.0f}};
    module.UpdateTemperatureList(ttBeforeCalibration, list); // replaces the first readings
    // The loop below indexes the four expected rows by position in the list, so a longer list has
    // to stop the test here.
    ASSERT_EQ(list.size(), 4u);
    const struct {
        std::int32_t Index;
        TTemperatureType Type;
        bool Valid;
        float Value;
    } expected[] = {
        {0, ttBeforeCalibration, true, 32.0f},
        {1, ttBeforeCalibration, true, 30.0f},
        {0, ttAfterCalibration, true, 36.0f},
        {1, ttAfterCalibration, true, 35.0f},
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].Index, expected[i].Index);
        EXPECT_EQ(list[i].Type, expected[i].Type);
        EXPECT_EQ(list[i].Valid, expected[i].Valid);
        EXPECT_EQ(list[i].Temperature, expected[i].Value);
    }
}

} // namespace
} // namespace velmora::families::usb
