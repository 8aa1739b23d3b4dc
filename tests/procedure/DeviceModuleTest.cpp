// The device module: which tests share a step, the plan a step builds, pass indexes, tolerance
// factors, instrument records and the names of report files and certificates.
#include "procedure/DeviceModuleUnit.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "erp/ERPIsoCalibrations.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::procedure {
namespace {

using proceduretests::MakeFakeAITest;
using proceduretests::ProcedureOptionsFixture;
using proceduretests::TFakeModule;
using proceduretests::TFakeTest;

// The shared fixture supplies FOptions, the options the modules under test read.
class DeviceModule : public ProcedureOptionsFixture {};

TEST(DeviceModuleTexts, StepAndGroupNames)
{
    EXPECT_EQ(CalibrationStepToString(csNone), QStringLiteral("None"));
    EXPECT_EQ(CalibrationStepToString(csCheck), QStringLiteral("Check"));
    // A value outside the named steps gives a text and no exception; the group names below behave
    // the same way.
    EXPECT_EQ(CalibrationStepToString(static_cast<TCalibrationStep>(7)), QStringLiteral("Unknown"));
    EXPECT_EQ(TestGroupTypeToString(tgPrepare), QStringLiteral("Init/Prepare"));
    EXPECT_EQ(TestGroupTypeToString(tgHC), QStringLiteral("Current (DC)"));
    EXPECT_EQ(TestGroupTypeToString(tgMEMS), QStringLiteral("MEMS"));
    EXPECT_EQ(TestGroupTypeToString(static_cast<TTestGroupType>(19)), QStringLiteral("Unknown"));
}

TEST_F(DeviceModule, AStepTakesTheTestsOfEveryChannelThatShareTheExamplesSetup)
{
    TFakeModule module(QStringLiteral("M"), nullptr, 2);
    // The first two arguments are the channel and the range in volts. Two tests share the 10 V
    // range on different channels, while the 1 V test shares just the channel.
    TAITest& ch0Ten = module.AddTest(MakeFakeAITest(0, 10, 1000));
    TAITest& ch0One = module.AddTest(MakeFakeAITest(0, 1, 1000));
    TAITest& ch1Ten = module.AddTest(MakeFakeAITest(1, 10, 1000));

    ASSERT_EQ(module.FindNextTest(tgAI), &ch0Ten);
    // The example picks the setup: the module gathers its matching tests, makes its own
    // representative the current test and keeps the step number, here 4.
    ASSERT_TRUE(module.FindCurrentTest(ch0Ten, 4));
    EXPECT_EQ(module.CurrentTest(), &ch0Ten);
    EXPECT_EQ(module.ModuleTests(), (std::vector<TSingleTest*>{&ch0Ten, &ch1Ten}));
    EXPECT_EQ(module.CurrentTestStep(), 4);

    // The 1 V test waits for a later step of its own.
    ch0Ten.FinishTest(true);
    // Both tests of the first step have to be finished before FindNextTest moves on, as it passes
    // over finished tests.
    ch1Ten.FinishTest(true);
    EXPECT_EQ(module.FindNextTest(tgAI), &ch0One);
    ASSERT_TRUE(module.FindCurrentTest(ch0One, 0));
    EXPECT_EQ(module.ModuleTests(), (std::vector<TSingleTest*>{&ch0One}));
}

TEST_F(DeviceModule, WhatKeepsAnalogInputTestsApart)
{
    TFakeModule module(QStringLiteral("M"));
    // The example sits on channel 0 and the compared tests on channel 1, so the "same setup" row
    // also proves that the channel alone does not separate tests.
    TAITest& example = module.AddTest(MakeFakeAITest(0, 10, 1000));
    struct Case {
        const char* Name;
        std::function<void(TAITest&)> Change;
        bool Shares;
    };
    // Each row makes one change to an otherwise equal test. The two reference rows lie on either
    // side of the limit: a shift of 0.00005 still shares, one of 0.0002 does not.
    const Case cases[] = {
        {"same setup", [](TAITest&) {}, true},
        {"first reference within 1e-4", [](TAITest& ATest) { ATest.MeasGroup().SingleMeasurements[0].Reference += 5e-5; },
         true},
        {"first reference off by 2e-4",
         [](TAITest& ATest) { ATest.MeasGroup().SingleMeasurements[0].Reference += 2e-4; }, false},
        {"other sample rate", [](TAITest& ATest) { ATest.WithSampleRate(2000); }, false},
        {"other short type", [](TAITest& ATest) { ATest.WithShortType(instruments::stNoGnd); }, false},
        {"multimeter reference", [](TAITest& ATest) { ATest.HasMultimeterReference = true; }, false},
        {"no group tests", [](TAITest& ATest) { ATest.AllowGroupTests = false; }, false},
        {"other group", [](TAITest& ATest) { ATest.SetTestGroupType(tgAIHV); }, false},
        {"linearity group", [](TAITest& ATest) {
             ATest.InitLinearityTest(0, QStringLiteral("10V"), 1000, 0.01, 0.001, 10, 20, 5, QStringLiteral("V"));
         }, false},
    };
    for (const Case& c : cases) {
        // A new test for each row keeps a change from carrying over into the next one.
        auto test = MakeFakeAITest(1, 10, 1000);
        c.Change(*test);
        EXPECT_EQ(module.IsSameTestSetup(*test, example), c.Shares) << c.Name;
    }

    // Kinds of other classes and the groups that never share.
    TFakeTest plain(tgAI, 1, QStringLiteral("Plain"));
    EXPECT_FALSE(module.IsSameTestSetup(plain, example));
    TFakeTest ao1(tgAO, 0, QStringLiteral("AO"));
    TFakeTest ao2(tgAO, 1, QStringLiteral("AO"));
    // Equal keys rule out the setup as the reason for the refusal: two different tgAO tests stay
    // apart regardless, while a test always matches itself.
    ao1.SetupKey = ao2.SetupKey = 1;
    EXPECT_FALSE(module.IsSameTestSetup(ao1, ao2));
    EXPECT_TRUE(module.IsSameTestSetup(ao1, ao1));
}

TEST_F(DeviceModule, AModuleThatNeedsItsOwnConnectionMeasuresOnlyTheExample)
{
    TFakeModule separate(QStringLiteral("S"), nullptr, 2);
    // The test on channel 1 has the same setup and would join the step without this switch.
    separate.SetNeedsSeparateConnection(true);
    TAITest& example = separate.AddTest(MakeFakeAITest(0, 10, 1000));
    separate.AddTest(MakeFakeAITest(1, 10, 1000));
    TFakeModule other(QStringLiteral("O"), nullptr, 2);
    TAITest& otherTen = other.AddTest(MakeFakeAITest(1, 10, 1000));

    ASSERT_TRUE(separate.FindCurrentTest(example, 0));
    EXPECT_EQ(separate.ModuleTests(), (std::vector<TSingleTest*>{&example}));
    // The example belongs to another module here. This module looks for its own test with the same
    // setup, so several modules can follow one example, each with its own current test.
    ASSERT_TRUE(other.FindCurrentTest(example, 0));
    EXPECT_EQ(other.CurrentTest(), &otherTen);
}

TEST_F(DeviceModule, SelectionFollowsThePassAndTheStatus)
{
    TFakeModule module(QStringLiteral("M"), nullptr, 2);
    TFakeTest& first = module.AddFakeTest(tgAI, 0, QStringLiteral("A"));
    TFakeTest& second = module.AddFakeTest(tgAI, 1, QStringLiteral("B"));
    // The module has channels 0 and 1; channel 5 stands for a test without a matching channel.
    TFakeTest& outside = module.AddFakeTest(tgAI, 5, QStringLiteral("C"));
    module.ModuleChannels()[1]->SetPassIndex(1);
    module.ModuleChannels()[0]->SetPassIndex(0);
    // A value other than 0 is set first, so that the 0 expected below must have been written by
    // InitTestPassIndices.
    outside.SetMultiPassIndex(3);
    // Each test takes over the pass of its channel, so the channels must have their pass indexes
    // before this call.
    module.InitTestPassIndices();
    EXPECT_EQ(second.MultiPassIndex(), 1);
    EXPECT_EQ(outside.MultiPassIndex(), 0); // a channel outside the list gives pass 0
    EXPECT_EQ(module.GetMaxPassIndex(), 1);

    EXPECT_EQ(module.FindNextTest(tgAI), &first);
    first.FinishTest(true);
    EXPECT_EQ(module.FindNextTest(tgAI), &outside); // pass 0 holds only the first and the outside test
    outside.FinishTest(false);
    // The group question looks at the current pass alone: the second test still waits, but in pass
    // 1. HasTestGroup and the counts below cover all passes, hence 3 tests with 1 unfinished.
    EXPECT_FALSE(module.NeedsTestGroup(tgAI));
    EXPECT_TRUE(module.HasTestGroup(tgAI));
    EXPECT_EQ(module.NumOfTests(tgAI), 3);
    EXPECT_EQ(module.NumOfUnfinishedTests(tgAI), 1);
    EXPECT_FALSE(module.AllTestsFinished());
    // One failed test is enough to fail the group and the procedure, even though another one
    // passed and a third is still waiting.
    EXPECT_TRUE(module.TestGroupFailed(tgAI));
    EXPECT_TRUE(module.TestProcedureFailed());
    EXPECT_DOUBLE_EQ(module.TestGroupPercOfTol(tgAI), 100);

    // Moving to pass 1 brings the second test into reach; until then it was skipped although it
    // was waiting.
    module.SetCurrentPass(1);
    EXPECT_EQ(module.FindNextTest(tgAI), &second);
    // The outside test can still lead a step but never stands for a channel.
    outside.SetTestStatus(tsWaiting);
    outside.SetMultiPassIndex(1);
    // With equal keys and the same pass, the missing channel is the one thing left that can keep
    // the outside test from the step's list.
    outside.SetupKey = second.SetupKey = 7;
    ASSERT_TRUE(module.FindCurrentTest(outside, 0));
    EXPECT_EQ(module.CurrentTest(), &second);
    EXPECT_EQ(module.ModuleTests(), (std::vector<TSingleTest*>{&second}));

    // A failed test that is waiting again does not count.
    TFakeModule fresh(QStringLiteral("F"));
    // The result says failed but the status is still waiting, as before a repeat; the group takes
    // the status into account.
    fresh.AddFakeTest(tgAO, 0, QStringLiteral("W")).SetTestResult(trFail);
    EXPECT_FALSE(fresh.TestGroupFailed(tgAO));
    // A module without tests has nothing left to do and counts as finished.
    EXPECT_TRUE(TFakeModule(QStringLiteral("E")).AllTestsFinished());
}

TEST_F(DeviceModule, ToleranceFactorsByGroup)
{
    core::TToleranceFactors& factors = FOptions.Tolerances();
    factors.SetToleranceMode(core::tmCustom);
    // The seven factors differ from each other, so a number found in a test tells which factor was
    // handed to it.
    factors.SetCMRToleranceFactor(2);
    factors.SetExcToleranceFactor(3);
    factors.SetAIToleranceFactor(4);
    factors.SetNoiseFloorToleranceFactor(5);
    factors.SetFiltersToleranceFactor(6);
    factors.SetAOToleranceFactor(7);
    factors.SetBridgeToleranceFactor(8);
    // The inner list holds the factors a test is expected to receive, in order. One number means
    // it was set exactly once; an empty list means the group gets no factor at all.
    const std::pair<TTestGroupType, std::vector<double>> table[] = {
        {tgPrepare, {2}}, {tgRatiometricSupply, {3}}, {tgExcitation, {3}}, {tgAI, {4}},   {tgAIHV, {4}},
        {tgResistance, {4}}, {tgNoiseFloor, {5}}, {tgFilters, {6}}, {tgAO, {7}}, {tgBridge, {8}},
        {tgMotherboard, {}}, {tgTC, {}}, {tgCharge, {}}, {tgMEMS, {}}, {tgHC, {}},
    };
    TFakeModule module(QStringLiteral("M"));
    for (const auto& [group, expected] : table)
        module.AddFakeTest(group, 0, TestGroupTypeToString(group));
    module.InitTestTolerances();
    // The tests were added in table order, so index i addresses the same group in both. The cast
    // is valid because the module holds fake tests only.
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const auto& test = static_cast<const TFakeTest&>(*module.Tests()[i]);
        EXPECT_EQ(test.ToleranceFactors, table[i].second) << test.XMLName().toStdString();
    }
}

TEST_F(DeviceModule, PrepareModuleBuildsThePlanOfTheStep)
{
    QStringList journal;
    // ISO is the run's ISO 17025 switch; the settings' switch is on in every case, so that a plain
    // check of a laboratory with ISO 17025 calibration enabled runs the normal plan.
    struct Case {
        TCalibrationStep Step;
        core::TSpecialCheck Special;
        bool ISO;
        bool Supports;
        QStringList Expected;
        QString ProcedureName;
    };
    // The rows fix the precedence of the plans. The sample rate special check wins over an ISO
    // run; an ISO run on a module without ISO support gives an empty plan and does not fall back
    // to the normal check. The step "none" prepares nothing but still names the procedure.
    const Case cases[] = {
        {csAdjustment, core::scDisabled, false, false, {"M PrepareAdjustment"}, "M adjustment"},
        {csCheck, core::scDisabled, false, false, {"M PrepareCheck"}, "M check"},
        {csCheck, core::scDisabled, false, true, {"M PrepareCheck"}, "M check"},
        {csCheck, core::scGainOverSamplerateUncalibrated, true, true, {"M PrepareSRCheck"}, "M check"},
        {csCheck, core::scDisabled, true, true, {"M PrepareISO17025Check"}, "M check"},
        {csCheck, core::scDisabled, true, false, {}, "M check"},
        {csNone, core::scDisabled, false, false, {}, "M none"},
    };
    FOptions.SetISO17025CalibrationEnabled(true);
    for (const Case& c : cases) {
        // All cases write to one journal, so calls of the previous row would otherwise appear in
        // this one.
        journal.clear();
        FOptions.SetSpecialCheck(c.Special);
        FOptions.ISO17025Calibration().Enabled = c.ISO;
        TFakeModule module(QStringLiteral("M"), &journal);
        module.SupportsISO = c.Supports;
        module.PrepareModule(c.Step);
        EXPECT_EQ(journal, c.Expected) << c.ProcedureName.toStdString() << " ISO run " << c.ISO;
        EXPECT_EQ(module.ProcedureName(), c.ProcedureName);
        EXPECT_EQ(module.CalibrationStep(), c.Step);
        // The multimeter is needed by every run but an ISO 17025 calibration.
        EXPECT_EQ(module.NeedsMultimeter(), !c.ISO);
    }
    FOptions.SetISO17025CalibrationEnabled(false);
    FOptions.ISO17025Calibration().Enabled = false;
    EXPECT_TRUE(TFakeModule(QStringLiteral("M")).NeedsMultimeter());

    journal.clear();
    TFakeModule specs(QStringLiteral("M"), &journal, 0);
    // Both ISO switches are off by now and the module starts with 0 channels. The ISO plan and the
    // 3 channels therefore come from the arguments of this call, not from the options.
    specs.WriteSpecsPrepareModule(csCheck, 3, true);
    EXPECT_EQ(journal, QStringList{QStringLiteral("M PrepareISO17025Check")});
    ASSERT_EQ(specs.ModuleChannels().size(), 3U);
    // Channels are numbered from 0, so the third one has index 2.
    EXPECT_EQ(specs.ModuleChannels()[2]->ChannelIndex(), 2);
    EXPECT_EQ(specs.ModuleChannels()[2]->ChannelType(), mctAI);
}

TEST_F(DeviceModule, BaseAnswers)
{
    TFakeModule module(QStringLiteral("M"));
    // The base class answers -1 for "no such filter", while the missing bit count below is an
    // exception.
    EXPECT_EQ(module.GetChargeHPFilterIndex(0, 1.0), -1);
    EXPECT_FALSE(module.GetISO17025CalibrationValid());
    // The message is checked too, which EXPECT_THROW cannot do; ADD_FAILURE catches the case that
    // nothing is thrown.
    try {
        module.GetAIADCBitCount();
        ADD_FAILURE();
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("AI ADC bit count is not defined"));
    }
    EXPECT_THROW(module.GetAIADCResolution(10), core::Exception);
    std::vector<instruments::TDuvEziType> boards;
    module.GetSupportedDuvEziTypes(boards);
    // Comparing the vectors fixes the order of the boards as well as their presence.
    EXPECT_EQ(boards, (std::vector{instruments::cbtDuvEzi1v3, instruments::cbtDuvEzi1v1, instruments::cbtDuvEzi2}));

    // The same instrument is listed once; a copy stays independent of its source.
    instruments::TExtDevice meter;
    meter.InitDevice(QStringLiteral("Maker"), QStringLiteral("DMM"), QStringLiteral("Multimeter"),
                     QStringLiteral("SN1"), 0, QStringLiteral("C1"), QString(), QString());
    module.AddExternalDevice(meter);
    // The second call with the same instrument adds nothing. The copy below differs in its serial
    // number alone, and that makes it a separate instrument, which gives 2 records in the end.
    module.AddExternalDevice(meter);
    auto other = std::make_unique<instruments::TExtDevice>();
    other->Assign(meter);
    other->SetSerial(QStringLiteral("SN2"));
    // This overload takes over the object, so the local pointer is empty afterwards.
    module.AddExternalDevice(std::move(other));
    // The record was stored as a copy, so the new name does not reach the module and DMM is still
    // read below.
    meter.SetName(QStringLiteral("Changed"));
    ASSERT_EQ(module.ModuleExtDevices().size(), 2U);
    EXPECT_EQ(module.ModuleExtDevices()[0]->Name(), QStringLiteral("DMM"));
}

// Report names on 14 March 2026.
class ReportNames : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        // The override replaces the base version, so it is called explicitly to have the options
        // in place before the module is used.
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FModule.SetCalibrationStep(csCheck);
    }
    // Only the presence of a name matters for the search of a free index, so the files stay empty.
    void Touch(const QString& AName) const
    {
        QFile file(FDir.filePath(AName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir FDir;
    // The fixed clock makes the date part of every name 140326, and it lasts as long as the
    // fixture object.
    core::TScopedNowSource FNow{[] { return core::EncodeDateTime(2026, 3, 14, 10, 30, 0, 0); }};
    TFakeModule FModule{QStringLiteral("M")};
};

TEST_F(ReportNames, TheFirstFreeIndexAndTheCertificateOfACheck)
{
    QString name;
    std::int32_t index = 0;
    // The folder goes in; the full path and the index come back through the two variables, and the
    // certificate number is set on the module in the same call.
    FModule.GetReportFileName(FDir.path(), name, index);
    EXPECT_EQ(name, FDir.filePath(QStringLiteral("Report_12345678_140326_1.xml")));
    EXPECT_EQ(index, 1);
    // The first report of a day leaves the index out of the certificate number; from the example
    // below, index 3 adds "-3".
    EXPECT_EQ(FModule.CertificateNumber(), QStringLiteral("12345678-140326"));

    Touch(QStringLiteral("Report_12345678_140326_1.xml"));
    Touch(QStringLiteral("Report_12345678_140326_2.xml"));
    // This file has the next index but another serial number, so it does not block index 3 for
    // serial 12345678.
    Touch(QStringLiteral("Report_87654321_140326_3.xml"));
    // A trailing slash in the folder must not lead to a doubled one in the path.
    FModule.GetReportFileName(FDir.path() + QLatin1Char('/'), name, index);
    EXPECT_EQ(name, FDir.filePath(QStringLiteral("Report_12345678_140326_3.xml")));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(FModule.CertificateNumber(), QStringLiteral("12345678-140326-3"));

    // Adjustments and special checks get no certificate number.
    FModule.SetCalibrationStep(csAdjustment);
    // The prefix belongs to the search: with no Adjustment file in the folder the index starts at
    // 1 again, although reports 1 and 2 exist. The certificate number of the previous call has to
    // be cleared.
    FModule.GetReportFileName(FDir.path(), name, index);
    EXPECT_EQ(name, FDir.filePath(QStringLiteral("Adjustment_12345678_140326_1.xml")));
    EXPECT_TRUE(FModule.CertificateNumber().isEmpty());
    FModule.SetCalibrationStep(csCheck);
    FOptions.SetSpecialCheck(core::scNoiseFloorProblemTest);
    FModule.GetReportFileName(FDir.path(), name, index);
    // A special check keeps the prefix "Report", so the two existing reports still count and the
    // index is 3, but no certificate number is given.
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(FModule.CertificateNumber().isEmpty());
    FModule.SetCalibrationStep(csNone);
    FModule.GetReportFileName(FDir.path(), name, index);
    EXPECT_EQ(QFileInfo(name).fileName(), QStringLiteral("Custom_12345678_140326_1.xml"));
}

TEST_F(ReportNames, SerialsCannotLeaveTheReportFolder)
{
    QString name;
    std::int32_t index = 0;
    FModule.Serial = QStringLiteral("a/../b");
    FModule.GetReportFileName(FDir.path(), name, index);
    // Each slash becomes an underscore and the dots stay, so "a/../b" turns into the single name
    // part "a_.._b". The certificate number uses the same replaced text.
    EXPECT_EQ(name, FDir.filePath(QStringLiteral("Report_a_.._b_140326_1.xml")));
    EXPECT_EQ(QFileInfo(name).absolutePath(), QDir(FDir.path()).absolutePath());
    EXPECT_EQ(FModule.CertificateNumber(), QStringLiteral("a_.._b-140326"));

    // Backslashes are replaced as well, whether or not the platform treats them as separators.
    FModule.Serial = QStringLiteral("..\\..\\x");
    FModule.GetReportFileName(FDir.path(), name, index);
    EXPECT_EQ(QFileInfo(name).fileName(), QStringLiteral("Report_.._.._x_140326_1.xml"));

    // These two contain no separator to replace, so they are refused with an exception by both
    // naming methods.
    for (const char* serial : {".", ".."}) {
        FModule.Serial = QString::fromLatin1(serial);
        EXPECT_THROW(FModule.GetReportFileName(FDir.path(), name, index), core::Exception) << serial;
        EXPECT_THROW(FModule.GetISO17025ReportFileName(FDir.path(), name, index), core::Exception) << serial;
    }
}

TEST_F(ReportNames, ISO17025NamesFollowTheFilesStoredWithTheCalibration)
{
    erp::TERPIsoCalibrations calibration;
    calibration.WithDocumentNumber(QStringLiteral("ISO-0042"));
    // The module works on this object and not on a copy: the media files added later change the
    // next name without another call of this setter.
    FModule.SetERPIsoCalibrations(&calibration);
    QString name;
    // The start value differs from the expected 0, so the check proves that the method wrote the
    // index.
    std::int32_t index = -1;
    FModule.GetISO17025ReportFileName(FDir.path(), name, index);
    EXPECT_EQ(index, 0);
    // The index counts from 0, the file name from 1: index 0 gives "_1" in the file and no suffix
    // in the certificate number. "ISO-0042" contributes its part after the dash.
    EXPECT_EQ(name, FDir.filePath(QStringLiteral("ReportISO17025_12345678-0042_1.xml")));
    EXPECT_EQ(FModule.CertificateNumber(), QStringLiteral("12345678-0042"));

    // The name without a suffix takes index 0 and "_1" takes index 1, so the next free index is 2.
    // The file then ends in "_3" and the certificate number in "_2".
    calibration.WithMediaFile(QStringLiteral("12345678-0042.pdf")).WithMediaFile(QStringLiteral("12345678-0042_1.pdf"));
    FModule.GetISO17025ReportFileName(FDir.path(), name, index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(name, FDir.filePath(QStringLiteral("ReportISO17025_12345678-0042_3.xml")));
    EXPECT_EQ(FModule.CertificateNumber(), QStringLiteral("12345678-0042_2"));

    // The certificate names the system; the file keeps the module's serial number.
    FModule.SystemSerial = QStringLiteral("SYS9");
    FModule.GetISO17025ReportFileName(FDir.path(), name, index);
    // The stored files are matched by certificate number. None begins with SYS9-0042, so the index
    // falls back to 0 and the file name to "_1".
    EXPECT_EQ(index, 0);
    EXPECT_EQ(FModule.CertificateNumber(), QStringLiteral("SYS9-0042"));
    EXPECT_EQ(name, FDir.filePath(QStringLiteral("ReportISO17025_12345678-0042_1.xml")));

    // As with the plain report names, a special check clears the certificate number while a file
    // name is still produced.
    FOptions.SetSpecialCheck(core::scCHGTest);
    FModule.GetISO17025ReportFileName(FDir.path(), name, index);
    EXPECT_TRUE(FModule.CertificateNumber().isEmpty());
    FModule.SetCalibrationStep(csAdjustment);
    FModule.GetISO17025ReportFileName(FDir.path(), name, index);
    // An adjustment drops "ReportISO17025" for its own prefix but keeps the document number in
    // place of the date.
    EXPECT_EQ(QFileInfo(name).fileName(), QStringLiteral("Adjustment_12345678-0042_1.xml"));
}

} // namespace
} // namespace velmora::procedure
