// The DAQ-application module: the routine each group and class of test is handed to (descendants
// included, and tests that match no routine), the routines that cannot measure yet, the range
// name and ADC resolution, trim settings through the unit or its module, the excitation-current
// shunts, and a set whose routine never completes ending at the engine's step limit.
#include "procedure/MarokinTestModuleUnit.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/ProgramFolder.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/KindTestHelpers.h"
#include "procedure/MarokinFakes.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::procedure {
namespace {

using proceduretests::MakeMarokinFakeUnit;
using proceduretests::TFakeMarokinModule;
using proceduretests::TKindScopedLocale;
using proceduretests::TMarokinFakeUnit;

// Options, a scratch program folder and an open procedure log.
class MarokinModuleFixture : public proceduretests::ProcedureOptionsFixture {
protected:
    // The base fixture comes first, then the global logging, then the log itself, which is enabled
    // before it is started. Code under test writes through the global pointer, so it must be set
    // before a module runs.
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        // An assertion, because the program folder below points into this directory and the tests
        // cannot use it if it was not created.
        ASSERT_TRUE(FDir.isValid());
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
    }
    void TearDown() override
    {
        // The global pointer is taken back while FLogging still exists. Members are destroyed only
        // after TearDown, so leaving this out would leave a dangling pointer for later tests.
        core::SetLogging(nullptr);
        ProcedureOptionsFixture::TearDown();
    }
    // Reads the current log file from disk while the log is still open. A file that cannot be
    // opened gives an empty string, so a check that some text is missing from the log would pass
    // then; pair it with a check that some text is present.
    QString ProcedureLogText() const
    {
        QFile file(FLogging->ProcedureLog().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The order of these members matters. FProgramFolder takes the path of FDir, so FDir must be
    // declared first, and reverse destruction removes the directory after the members below are
    // gone.
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    std::unique_ptr<TMarokinFakeUnit> FUnit = MakeMarokinFakeUnit();
};

// Records the name of every routine the dispatch calls; every perform routine completes.
#define VELMORA_MAROKIN_RECORD_PREPARE(NAME)                                                                          \
    void NAME() override { Calls << QStringLiteral(#NAME); }
// The preprocessor turns the method name into the recorded text, so an entry cannot differ from
// the method it stands for. Returning true tells the dispatch that the routine has completed.
// Because of the override, a name that is not a virtual method of the base stops the build.
#define VELMORA_MAROKIN_RECORD_PERFORM(NAME)                                                                          \
    bool NAME() override                                                                                              \
    {                                                                                                                 \
        Calls << QStringLiteral(#NAME);                                                                               \
        return true;                                                                                                  \
    }

// Replaces the measuring routines with ones that only note their name, so the dispatch can be
// tested without instruments. A routine that is not overridden here runs for real, which is what
// happens with the ratiometric supply below. When a routine is added to the dispatch, it needs an
// entry here too.
class TRecordingMarokinModule : public TFakeMarokinModule {
public:
    using TFakeMarokinModule::TFakeMarokinModule;

    // The CAN and input type tests have only a perform entry, since they have no expected
    // preparation. FinishInternalShuntCurrentTest uses the prepare macro, because it returns
    // nothing either.
    VELMORA_MAROKIN_RECORD_PERFORM(PerformCANTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformCANExcitationTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareVCXOTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformVCXOTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareCMRCheckTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformCMRCheckTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareCMRSetTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformCMRSetTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PreparePolynomialCMRSetTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformPolynomialCMRSetTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareChargeAdapterReadTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformChargeAdapterReadTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareAITest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformAITest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareAIACTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformAIACTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareAISenseTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformAISenseTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformInputTypeTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareCurrentClampIndicationTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformCurrentClampIndicationTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareNoiseFloorTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformNoiseFloorTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareLPFilterTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformLPFilterTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareHPFilterTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformHPFilterTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareTEDSTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformTEDSTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareExcitationVoltageTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformExcitationVoltageTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareExcitationCurrentTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformExcitationCurrentTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareExcitationStatusTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformExcitationStatusTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareACExcitationCheckTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformACExcitationCheckTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareExcitationMonitoringTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformExcitationMonitoringTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareInternalShuntCurrentTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformInternalShuntCurrentTest)
    VELMORA_MAROKIN_RECORD_PREPARE(FinishInternalShuntCurrentTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareIEPEVoltageTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformIEPEVoltageTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareIEPECurrentTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformIEPECurrentTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareBridgeTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformBridgeTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareCounterExcTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformCounterExcTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareCounterTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformStandardCounterTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareVariableTriggerTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformVariableTriggerTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareChargeTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformChargeTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareChargeOffsetTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformChargeOffsetTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareChargeDriftTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformChargeDriftTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareChargeInjectionTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformChargeInjectionTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareCounterDigitalOutPinTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformCounterDigitalOutPinTest)
    VELMORA_MAROKIN_RECORD_PREPARE(PrepareISO17025AIDCTest)
    VELMORA_MAROKIN_RECORD_PERFORM(PerformISO17025AIDCTest)

    QStringList Calls;
};

#undef VELMORA_MAROKIN_RECORD_PREPARE
#undef VELMORA_MAROKIN_RECORD_PERFORM

// Wraps the creation of one class of test in a function object, so the table below can hold many
// classes in one column. Each call makes a new test, which the module then takes over.
template <class TKind>
std::function<std::unique_ptr<TSingleTest>()> MakeMarokinDispatchKind()
{
    return [] { return std::make_unique<TKind>(); };
}

// Drives the three dispatch methods the way the engine does for one step and compares the recorded
// names. The whole list is compared, so an extra call, a missing one or a wrong order fails as
// well.
TEST_F(MarokinModuleFixture, EachGroupAndClassOfTestGoesToItsRoutines)
{
    // Group and class decide together. A TAITest goes to the AI routines in tgAI, to
    // PerformNoiseFloorTest without preparation in tgNoiseFloor, and nowhere in tgAIHV. Rows for
    // derived classes, such as the sync junction, show that the routine of the base class takes
    // them. An empty list means that no routine takes the test.
    const struct {
        const char* Kind;
        TTestGroupType Group;
        std::function<std::unique_ptr<TSingleTest>()> Make;
        QStringList Calls; // prepare (when any), perform, finish (when any)
    } cases[] = {
        {"VCXO", tgMotherboard, MakeMarokinDispatchKind<TVCXOTest>(), {"PrepareVCXOTest", "PerformVCXOTest"}},
        {"sync junction (a VCXO test)", tgMotherboard, MakeMarokinDispatchKind<TSyncJunctionTest>(),
         {"PrepareVCXOTest", "PerformVCXOTest"}},
        {"CAN", tgMotherboard, MakeMarokinDispatchKind<TCANTest>(), {"PerformCANTest"}},
        {"CAN supply", tgMotherboard, MakeMarokinDispatchKind<TCANExcitationTest>(), {"PerformCANExcitationTest"}},
        {"CAN supply of the board channels", tgMotherboard, MakeMarokinDispatchKind<TCANExcitationModuleTest>(),
         {"PerformCANExcitationTest"}},
        {"CMR check", tgPrepare, MakeMarokinDispatchKind<TCMRCheckTest>(), {"PrepareCMRCheckTest", "PerformCMRCheckTest"}},
        {"polynomial CMR setting", tgPrepare, MakeMarokinDispatchKind<TCMRPolynomialSetTest>(),
         {"PreparePolynomialCMRSetTest", "PerformPolynomialCMRSetTest"}},
        {"CMR setting", tgPrepare, MakeMarokinDispatchKind<TCMRSetTest>(), {"PrepareCMRSetTest", "PerformCMRSetTest"}},
        {"charge adapter read", tgPrepare, MakeMarokinDispatchKind<TChargeAdapterReadTest>(),
         {"PrepareChargeAdapterReadTest", "PerformChargeAdapterReadTest"}},
        {"AI AC", tgAI, MakeMarokinDispatchKind<TAIACTest>(), {"PrepareAIACTest", "PerformAIACTest"}},
        {"polarization voltage (an AI AC test)", tgAI, MakeMarokinDispatchKind<TPolarizationVoltageCheckTest>(),
         {"PrepareAIACTest", "PerformAIACTest"}},
        {"ISO 17025 DC", tgAI, MakeMarokinDispatchKind<TISO17025AIDCTest>(), {"PrepareISO17025AIDCTest", "PerformISO17025AIDCTest"}},
        {"ISO 17025 HV DC in the AI group", tgAI, MakeMarokinDispatchKind<TISO17025AIHVDCTest>(),
         {"PrepareISO17025AIDCTest", "PerformISO17025AIDCTest"}},
        {"AI sense", tgAI, MakeMarokinDispatchKind<TAISenseTest>(), {"PrepareAISenseTest", "PerformAISenseTest"}},
        {"AI", tgAI, MakeMarokinDispatchKind<TAITest>(), {"PrepareAITest", "PerformAITest"}},
        {"AI HV in the AI group", tgAI, MakeMarokinDispatchKind<TAIHVTest>(), {"PrepareAITest", "PerformAITest"}},
        {"MEMS in the AI group (an AI test)", tgAI, MakeMarokinDispatchKind<TMEMSTest>(), {"PrepareAITest", "PerformAITest"}},
        {"input type", tgAI, MakeMarokinDispatchKind<TInputTypeTest>(), {"PerformInputTypeTest"}},
        {"internal shunt", tgAI, MakeMarokinDispatchKind<TInternalShuntCurrentTest>(),
         {"PrepareInternalShuntCurrentTest", "PerformInternalShuntCurrentTest", "FinishInternalShuntCurrentTest"}},
        {"current clamp indication", tgAI, MakeMarokinDispatchKind<TCurrentClampIndicationTest>(),
         {"PrepareCurrentClampIndicationTest", "PerformCurrentClampIndicationTest"}},
        {"ISO 17025 HV DC", tgAIHV, MakeMarokinDispatchKind<TISO17025AIHVDCTest>(),
         {"PrepareISO17025AIDCTest", "PerformISO17025AIDCTest"}},
        {"AI HV", tgAIHV, MakeMarokinDispatchKind<TAIHVTest>(), {"PrepareAITest", "PerformAITest"}},
        {"noise floor", tgNoiseFloor, MakeMarokinDispatchKind<TNoiseFloorTest>(), {"PrepareNoiseFloorTest", "PerformNoiseFloorTest"}},
        {"noise floor with resistor", tgNoiseFloor, MakeMarokinDispatchKind<TNoiseFloorResistanceTest>(),
         {"PrepareNoiseFloorTest", "PerformNoiseFloorTest"}},
        {"any other class in the noise-floor group", tgNoiseFloor, MakeMarokinDispatchKind<TAITest>(), {"PerformNoiseFloorTest"}},
        {"low pass", tgFilters, MakeMarokinDispatchKind<TLPFilterTest>(), {"PrepareLPFilterTest", "PerformLPFilterTest"}},
        {"charge low pass", tgFilters, MakeMarokinDispatchKind<TChgLPFilterTest>(), {"PrepareLPFilterTest", "PerformLPFilterTest"}},
        {"high pass", tgFilters, MakeMarokinDispatchKind<THPFilterTest>(), {"PrepareHPFilterTest", "PerformHPFilterTest"}},
        {"charge high pass", tgFilters, MakeMarokinDispatchKind<TChargeHPFilterTest>(),
         {"PrepareHPFilterTest", "PerformHPFilterTest"}},
        {"TEDS", tgTEDS, MakeMarokinDispatchKind<TTEDSTest>(), {"PrepareTEDSTest", "PerformTEDSTest"}},
        {"AC excitation", tgExcitation, MakeMarokinDispatchKind<TACExcitationCheckTest>(),
         {"PrepareACExcitationCheckTest", "PerformACExcitationCheckTest"}},
        {"excitation voltage", tgExcitation, MakeMarokinDispatchKind<TExcitationVoltageTest>(),
         {"PrepareExcitationVoltageTest", "PerformExcitationVoltageTest"}},
        {"excitation voltage with load", tgExcitation, MakeMarokinDispatchKind<TExcitationVoltageLoadTest>(),
         {"PrepareExcitationVoltageTest", "PerformExcitationVoltageTest"}},
        {"excitation sense", tgExcitation, MakeMarokinDispatchKind<TExcitationSenseTest>(),
         {"PrepareExcitationVoltageTest", "PerformExcitationVoltageTest"}},
        {"excitation reference", tgExcitation, MakeMarokinDispatchKind<TExcitationReferenceTest>(),
         {"PrepareExcitationVoltageTest", "PerformExcitationVoltageTest"}},
        {"excitation current", tgExcitation, MakeMarokinDispatchKind<TExcitationCurrentTest>(),
         {"PrepareExcitationCurrentTest", "PerformExcitationCurrentTest"}},
        {"IEPE voltage", tgExcitation, MakeMarokinDispatchKind<TIEPEVoltageTest>(),
         {"PrepareIEPEVoltageTest", "PerformIEPEVoltageTest"}},
        {"IEPE current", tgExcitation, MakeMarokinDispatchKind<TIEPECurrentTest>(),
         {"PrepareIEPECurrentTest", "PerformIEPECurrentTest"}},
        {"excitation status", tgExcitation, MakeMarokinDispatchKind<TExcitationStatusTest>(),
         {"PrepareExcitationStatusTest", "PerformExcitationStatusTest"}},
        {"excitation monitoring", tgExcitation, MakeMarokinDispatchKind<TExcitationMonitoringTest>(),
         {"PerformExcitationMonitoringTest"}},
        {"bridge", tgBridge, MakeMarokinDispatchKind<TBridgeTest>(), {"PrepareBridgeTest", "PerformBridgeTest"}},
        {"charge", tgCharge, MakeMarokinDispatchKind<TChargeTest>(), {"PrepareChargeTest", "PerformChargeTest"}},
        {"charge offset", tgCharge, MakeMarokinDispatchKind<TChargeOffsetTest>(), {"PrepareChargeOffsetTest", "PerformChargeOffsetTest"}},
        {"charge drift", tgCharge, MakeMarokinDispatchKind<TChargeDriftTest>(), {"PrepareChargeDriftTest", "PerformChargeDriftTest"}},
        {"charge injection", tgCharge, MakeMarokinDispatchKind<TChargeInjectionTest>(),
         {"PrepareChargeInjectionTest", "PerformChargeInjectionTest"}},
        {"counter", tgCounters, MakeMarokinDispatchKind<TCounterTest>(), {"PrepareCounterTest", "PerformStandardCounterTest"}},
        {"counter supply", tgCounters, MakeMarokinDispatchKind<TCounterExcTest>(), {"PrepareCounterExcTest", "PerformCounterExcTest"}},
        {"variable trigger", tgCounters, MakeMarokinDispatchKind<TVariableTriggerTest>(),
         {"PrepareVariableTriggerTest", "PerformVariableTriggerTest"}},
        {"digital output pin", tgDO, MakeMarokinDispatchKind<TCounterDigitalOutPinTest>(),
         {"PrepareCounterDigitalOutPinTest", "PerformCounterDigitalOutPinTest"}},
        // No row: the families handle these in their own steps.
        {"AI in the HV group", tgAIHV, MakeMarokinDispatchKind<TAITest>(), {}},
        {"analog output", tgAO, MakeMarokinDispatchKind<TAOTest>(), {}},
        {"MEMS", tgMEMS, MakeMarokinDispatchKind<TMEMSTest>(), {}},
        {"MEMS angle", tgMEMSAngle, MakeMarokinDispatchKind<TMEMSAngleTest>(), {}},
        {"internal shunt in the HV group", tgAIHV, MakeMarokinDispatchKind<TInternalShuntCurrentTest>(), {}},
        {"VCXO in the prepare group", tgPrepare, MakeMarokinDispatchKind<TVCXOTest>(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        // A new module in each row starts with an empty call list and holds just this one test.
        TRecordingMarokinModule module(FUnit.get());
        TSingleTest& test = module.AddTest(c.Make());
        // Set after the test has been added, so a class can also be tried in a group other than
        // its usual one.
        test.SetTestGroupType(c.Group);
        // The dispatch methods take no argument and work on the current test, so it has to be
        // selected first. The next line makes sure that this very test was selected.
        ASSERT_TRUE(module.FindCurrentTest(test, 0));
        ASSERT_EQ(module.CurrentTest(), &test);
        module.PrepareCurrentTest();
        // The result is kept because FinishCurrentTest still has to run before the lists are
        // compared. The finish step adds a name for the internal shunt only.
        const bool done = module.PerformCurrentTest();
        module.FinishCurrentTest();
        EXPECT_EQ(module.Calls, c.Calls);
        // Without a routine the perform step answers false, which means not finished yet, so the
        // engine offers the test again. The step limit tested at the end of this file is what
        // stops that.
        EXPECT_EQ(done, !c.Calls.isEmpty()) << "no routine: another step";
    }
}

// This routine is not overridden by the recording module, so it is recognized by its effects: the
// status shows that no preparation took place, and the exception shows that the perform routine
// was entered.
TEST_F(MarokinModuleFixture, ARatiometricSupplyIsPerformedWithoutPreparation)
{
    TRecordingMarokinModule module(FUnit.get());
    // No group is set here, so the test keeps the one it brings along itself.
    TSingleTest& test = module.AddTest(std::make_unique<TRatiometricSupplyTest>());
    ASSERT_TRUE(module.FindCurrentTest(test, 0));
    module.PrepareCurrentTest();
    EXPECT_EQ(test.TestStatus(), tsWaiting) << "not prepared";
    // The routine itself runs: it reaches for the instrument set, which this fixture has none of
    // (the station tests measure with it).
    EXPECT_THROW(module.PerformCurrentTest(), core::Exception);
    // Still empty, so the test did not slip into one of the recorded routines.
    EXPECT_TRUE(module.Calls.isEmpty());
}

// Range names are compared and stored as text, so a comma in one locale would make them differ
// between machines.
TEST_F(MarokinModuleFixture, TheRangeNameUsesTheDecimalPointInAnyLocale)
{
    TFakeMarokinModule module(FUnit.get());
    // The values cover a fraction, a number large enough for a thousands separator and a small
    // one. The expected names show no separator, no trailing zeros and no exponent.
    module.Ranges = {0.5, 1200.0, 0.001};
    // German writes a decimal comma and uses the point for grouping, so it would turn 0.5 into 0,5
    // if the current locale were used.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // Needs a name: an unnamed object would be destroyed at the end of this line, before the
        // range names are asked for.
        const TKindScopedLocale scoped(locale);
        EXPECT_EQ(module.GetRangeName(0), QStringLiteral("0.5V"));
        EXPECT_EQ(module.GetRangeName(1), QStringLiteral("1200V"));
        EXPECT_EQ(module.GetRangeName(2), QStringLiteral("0.001V"));
    }
}

// The resolution is the range times 2200000 divided by two to the power of the converter bits. It
// grows in proportion to the range and halves with each further bit.
TEST_F(MarokinModuleFixture, TheADCResolutionIsTheRangeOver2200000StepsPer2PowBits)
{
    TFakeMarokinModule module(FUnit.get());
    module.ADCBits = 24;
    // 16777216 is 2 to the power of 24, so a range of 10 gives about 1.311.
    EXPECT_DOUBLE_EQ(module.GetAIADCResolution(10.0), 10.0 * 2200000.0 / 16777216.0);
    module.ADCBits = 16;
    // 65536 is 2 to the power of 16, so a range of 1 gives about 33.57. The coarser converter
    // gives the larger value although the range is smaller.
    EXPECT_DOUBLE_EQ(module.GetAIADCResolution(1.0), 2200000.0 / 65536.0);

    // A family that names no converter width cannot have an uncertainty budget.
    class TNoBitsModule : public TMarokinTestModule {
    public:
        using TMarokinTestModule::TMarokinTestModule;
        // Derived from the real module class and not from the fake, because the fake supplies a
        // converter width. Only the serial number is filled in here.
        QString GetSerialNumber() const override { return {}; }
    } noBits(FUnit.get());
    // The missing width has to raise an exception. A silent default would give a resolution that
    // looks plausible and is wrong.
    EXPECT_THROW(noBits.GetAIADCResolution(10.0), core::Exception);
}

// The unit type chooses the way. For USB units the module with the given index takes the setting
// and has to exist, while an EtherCAT unit takes it directly and the index plays no part.
TEST_F(MarokinModuleFixture, TrimSettingsGoThroughTheUnitsModuleOrAnEtherCATUnitItself)
{
    // The journal text shows where the setting arrived and with which values: true is written as
    // 1, so the call below gives 3/2/1/300. The fake unit has two modules, so index 1 is valid
    // while 5 and -1 are not. Index 5 still succeeds for the EtherCAT unit, because it is not
    // looked at there.
    const struct {
        const char* Name;
        devices::TUnitUnderTestType Type;
        std::int32_t ModuleIndex;
        bool Result;
        QStringList Journal;
        bool LogsMissingModule;
    } cases[] = {
        {"USB unit, second module", devices::ddtOrben, 1, true, {"module 1: 3/2/1/300"}, false},
        {"USB unit without that module", devices::ddtOrben, 5, false, {}, true},
        {"negative module index", devices::ddtRI43, -1, false, {}, true},
        {"EtherCAT unit", devices::ddtTavren, 5, true, {"unit: 3/2/1/300"}, false},
        {"EtherCAT module family", devices::ddtPelmir, 0, true, {"unit: 3/2/1/300"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts a log for the row, so a message about a missing module from an earlier row is not
        // taken for one of this row. The EtherCAT rows directly follow two rows that do log it.
        FLogging->ProcedureLog().StartLog(QString::fromLatin1(c.Name));
        // Each row needs its own unit because the type differs. It is declared before the module
        // that holds its pointer, so it is destroyed after it.
        auto unit = MakeMarokinFakeUnit(c.Type, 2);
        TFakeMarokinModule module(unit.get());
        module.SetModuleIndex(c.ModuleIndex);
        EXPECT_EQ(module.SetCMRSetting(3, 2, true, 300), c.Result);
        EXPECT_EQ(unit->Journal, c.Journal);
        // Compares two truth values, so the message must be there when the module is missing and
        // must not be there in the other rows.
        EXPECT_EQ(ProcedureLogText().contains(QStringLiteral("Module=%1 : Module does not exist!").arg(c.ModuleIndex)),
                  c.LogsMissingModule);
    }
}

// Needs no fixture, because the function is static and depends on the current alone.
TEST(TMarokinTestModuleShunts, TheCalibratorResistanceFollowsTheExcitationCurrent)
{
    // The limits are 0.1, 1 and 50 mA, and each belongs to the range below it: 50 mA still uses
    // 100 ohm, 50.001 mA uses 10 ohm. The pairs around each limit guard against a swapped
    // comparison. The voltage over the shunt stays small this way: 1 mA over 1000 ohm is 1 V, 50
    // mA over 100 ohm is 5 V, and 200 mA over 10 ohm is 2 V.
    const struct {
        double Current; // mA
        double Shunt;   // ohm
    } cases[] = {{0.01, 10000}, {0.1, 10000}, {0.1001, 1000}, {1, 1000}, {1.5, 100}, {50, 100}, {50.001, 10}, {200, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Current);
        // An exact comparison is fine here, since the results are whole numbers that are chosen
        // and not calculated.
        EXPECT_EQ(TMarokinTestModule::ExcitationCurrentShunt(c.Current), c.Shunt);
    }
}

// The module holds near misses for the search: each of the other tests differs from the wanted one
// in its status, sample rate, channel or range.
TEST_F(MarokinModuleFixture, AFinishedAITestIsFoundByChannelRangeAndSampleRate)
{
    TFakeMarokinModule module(FUnit.get(), QStringLiteral("M"), 2);
    // Matches the wanted test in channel, range and rate and was added before it, but stays
    // unfinished. A search that ignored the status would return this one.
    TAITest& waiting = module.AddAITest(0, 1000, 0, 0.9);
    TAITest& otherRate = module.AddAITest(0, 2000, 0, 0.9);
    TAITest& wanted = module.AddAITest(0, 1000, 0, 0.9);
    TAITest& otherChannel = module.AddAITest(0, 1000, 1, 0.9);
    TAIHVTest& highVoltage = module.AddAIHVTest(3, 1000, 1, 0.5);
    // Finishes every test but the first, so the status is the only difference between waiting and
    // wanted.
    for (TSingleTest* test : std::vector<TSingleTest*>{&otherRate, &wanted, &otherChannel, &highVoltage})
        test->FinishTest(true);
    EXPECT_EQ(waiting.TestStatus(), tsWaiting);
    // The search takes channel, range and sample rate, while AddAITest above takes range, sample
    // rate and channel. All are plain numbers, so the compiler does not notice a mix-up.
    EXPECT_EQ(module.FindDoneAITest(0, 0, 1000), &wanted);
    EXPECT_EQ(module.FindDoneAITest(1, 3, 1000), &highVoltage) << "descendants count";
    // Channel 1 has this range only at 1000, and the rate of 2000 exists only on channel 0. The
    // answer is a null pointer and not the closest test, so callers must check it.
    EXPECT_EQ(module.FindDoneAITest(1, 0, 2000), nullptr);
}

// ---- The step limit of a test set

class MarokinStepLimit : public MarokinModuleFixture {
protected:
    // The base fixture runs first, since it opens the log that the step limit writes to. The
    // external devices are then registered globally, because the engine reaches them that way and
    // not through the device under test.
    void SetUp() override
    {
        MarokinModuleFixture::SetUp();
        FOptions.SetSimulationEnabled(true);
        instruments::SetStandardExternalDevices(&FDevices);
    }
    void TearDown() override
    {
        // Unregistered before the base is torn down and while FDevices still exists, since the
        // global pointer refers to a member of this fixture.
        instruments::SetStandardExternalDevices(nullptr);
        MarokinModuleFixture::TearDown();
    }
    // Runs the group on a worker; a group that does not end by itself within the time is stopped
    // as an operator would stop it. Answers whether it ended by itself.
    bool RunGroupEndingByItself(TTestDevice& ADevice, TTestGroupType AGroup)
    {
        // Guards the finished flag, which the worker writes and this thread reads. Everything the
        // worker refers to lives on this stack frame, so the function must not return before the
        // join.
        std::mutex lock;
        std::condition_variable ended;
        bool finished = false;
        std::thread worker([&] {
            ADevice.PerformTestGroup(AGroup);
            // The flag changes under the lock, so the change cannot fall between the waiting
            // thread's check and its going to sleep, where the notification would be lost.
            const std::lock_guard<std::mutex> guard(lock);
            finished = true;
            ended.notify_all();
        });
        bool byItself = false;
        {
            // The lock is held only within this block. If it were still held at the join, a worker
            // that finishes after the timeout would wait for the lock while this thread waits for
            // the worker.
            std::unique_lock<std::mutex> guard(lock);
            // With the condition passed in, a group that ended before the wait began is noticed at
            // once and an unfounded wake-up is ignored. After 30 seconds the current value of the
            // flag is returned.
            byItself = ended.wait_for(guard, std::chrono::seconds(30), [&] { return finished; });
        }
        // Set only after the timeout. It gives the worker a way out, so the join below can return
        // and the test fails with a message instead of hanging.
        if (!byItself)
            ADevice.SetUserStop(true);
        worker.join();
        return byItself;
    }

    instruments::TStandardExternalDevices FDevices;
};

// No routine takes a TAOTest, so the perform step keeps answering that it is not finished. The
// test shows that the engine gives up after a fixed number of steps, marks the test as failed and
// still gets to the second one.
TEST_F(MarokinStepLimit, ATestThatNoRoutineTakesFailsAtTheStepLimitAndTheGroupGoesOn)
{
    proceduretests::TFakeDevice device;
    // AddModule returns the general module type. The cast back is valid because the object was
    // created as a TFakeMarokinModule on this same line.
    auto& module = static_cast<TFakeMarokinModule&>(device.AddModule(std::make_unique<TFakeMarokinModule>(FUnit.get())));
    // No routine of this module performs analog outputs.
    TSingleTest& unhandled = module.AddTest(std::make_unique<TAOTest>());
    unhandled.SetTestGroupType(tgAO);
    // A second test of the same kind shows that the group does not end with the first failure.
    TSingleTest& next = module.AddTest(std::make_unique<TAOTest>());
    next.SetTestGroupType(tgAO);
    device.PrepareDevice(csCheck);
    std::int32_t steps = 0;
    // Runs at the moment the first test is finished and notes the step reached by then. Steps
    // count from zero, so one is added to get the number of steps: with a limit of N, the last
    // step has index N - 1.
    unhandled.SetOnTestFinished([&steps, &module](TSingleTest*) { steps = module.CurrentTestStep() + 1; });

    // An assertion, because after an operator stop the results below would say nothing about the
    // step limit.
    ASSERT_TRUE(RunGroupEndingByItself(device, tgAO)) << "the set was offered until the operator stopped it";
    // Both tests must end as done and failed. One that stayed waiting would mean that the group
    // had left it out.
    for (const TSingleTest* test : {&unhandled, &next}) {
        EXPECT_EQ(test->TestStatus(), tsDone);
        EXPECT_EQ(test->TestResult(), trFail);
    }
    // Taken from the engine's constant, so the test still fits when the limit is changed.
    EXPECT_EQ(steps, TTestDevice::MaxStepsPerTestSet);
    // The limit must not work through the stop flag, which would end the remaining tests as well.
    EXPECT_FALSE(device.UserStop());
    const QString log = ProcedureLogText();
    // The log gives the cause and the consequence separately: first that no routine takes this
    // class in this group, then that the step limit was reached.
    EXPECT_TRUE(log.contains(QStringLiteral("No routine performs test AOTest in group Analog OUT")));
    EXPECT_TRUE(log.contains(QStringLiteral("Test AOTest did not finish within %1 steps; its unfinished tests failed.")
                                 .arg(TTestDevice::MaxStepsPerTestSet)));
}

} // namespace
} // namespace velmora::procedure
