// The DAQ-application test module: the dispatch of each step to the routine of the test's group and
// class, the base answers and hooks, the trim-setting and excitation-current services.
#include "procedure/MarokinTestModuleUnit.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/MarokinTestDeviceUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <algorithm>
#include <cmath>

namespace velmora::procedure {

namespace {

// Builds the log tag shared by the warnings of this module; the unit and class names are fixed, so
// a caller passes just the name of the method it logs from.
core::TExtendedLogData MarokinTestModuleLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("MarokinTestDeviceUnit"), QStringLiteral("TMarokinTestModule"),
                                          AMethod);
}

using TMarokinKindCheck = bool (*)(const TSingleTest&);
using TMarokinPrepareRoutine = void (TMarokinTestModule::*)();
using TMarokinPerformRoutine = bool (TMarokinTestModule::*)();

// Each instantiation is a plain function whose address fits TMarokinKindCheck, which lets the
// constexpr tables below hold it. TKind has to be a complete class for the cast, so a new row
// needs the header that defines its test class; the forward declarations in the module's header
// are not enough.
template <class TKind>
bool MarokinTestIsKind(const TSingleTest& ATest)
{
    // The pointer form of the cast answers nullptr for another class, where the reference form
    // would throw std::bad_cast. Objects of derived classes pass as well, which is why the order
    // of the rows matters.
    return dynamic_cast<const TKind*>(&ATest) != nullptr;
}

// Leaves the decision to the group alone. A row with this check takes whatever reaches it, so any
// row of the same group placed after it would never be used.
bool MarokinTestIsAnyKind(const TSingleTest& /*ATest*/) { return true; }

// One line of the prepare table: the routine runs when the group is equal and the class check
// passes, not on either alone.
struct TMarokinPrepareRow {
    TTestGroupType Group;
    TMarokinKindCheck IsKind;
    // Called through this, so the pointer to a virtual member lands in the family's override
    // although the table names the base class.
    TMarokinPrepareRoutine Prepare;
};

// Kept apart from the prepare row because the routine returns whether the test is complete. The
// two tables need not cover the same classes: TCANTest, for example, has a perform row and no
// prepare row.
struct TMarokinPerformRow {
    TTestGroupType Group;
    TMarokinKindCheck IsKind;
    // Virtual routines reach the family's override through this pointer.
    // PerformRatiometricSupplyTest is not virtual, so its row runs this module's own routine
    // whatever the family.
    TMarokinPerformRoutine Perform;
};

using TMarokinDispatchModule = TMarokinTestModule;

// The first row of the test's group whose class the test is (descendants included) wins, so a
// class stands before the classes it derives from: TCMRPolynomialSetTest before TCMRSetTest;
// TAIACTest, TAISenseTest (and TMEMSTest, handled by the families) before TAITest;
// TACExcitationCheckTest before TExcitationVoltageTest; TISO17025AIHVDCTest before
// TISO17025AIDCTest (TChargeHPFilterTest is a THPFilterTest). Groups without rows (ratiometric
// supply for the prepare step, temperature, resistance, analog output, current, both MEMS groups)
// are the families' own.
constexpr TMarokinPrepareRow MarokinPrepareRows[] = {
    {tgMotherboard, MarokinTestIsKind<TVCXOTest>, &TMarokinDispatchModule::PrepareVCXOTest},
    {tgPrepare, MarokinTestIsKind<TCMRCheckTest>, &TMarokinDispatchModule::PrepareCMRCheckTest},
    {tgPrepare, MarokinTestIsKind<TCMRPolynomialSetTest>, &TMarokinDispatchModule::PreparePolynomialCMRSetTest},
    {tgPrepare, MarokinTestIsKind<TCMRSetTest>, &TMarokinDispatchModule::PrepareCMRSetTest},
    {tgPrepare, MarokinTestIsKind<TChargeAdapterReadTest>, &TMarokinDispatchModule::PrepareChargeAdapterReadTest},
    {tgAI, MarokinTestIsKind<TAIACTest>, &TMarokinDispatchModule::PrepareAIACTest},
    {tgAI, MarokinTestIsKind<TISO17025AIDCTest>, &TMarokinDispatchModule::PrepareISO17025AIDCTest},
    {tgAI, MarokinTestIsKind<TAISenseTest>, &TMarokinDispatchModule::PrepareAISenseTest},
    {tgAI, MarokinTestIsKind<TAITest>, &TMarokinDispatchModule::PrepareAITest},
    {tgAI, MarokinTestIsKind<TInternalShuntCurrentTest>, &TMarokinDispatchModule::PrepareInternalShuntCurrentTest},
    {tgAI, MarokinTestIsKind<TCurrentClampIndicationTest>, &TMarokinDispatchModule::PrepareCurrentClampIndicationTest},
    {tgAIHV, MarokinTestIsKind<TISO17025AIHVDCTest>, &TMarokinDispatchModule::PrepareISO17025AIDCTest},
    {tgAIHV, MarokinTestIsKind<TAIHVTest>, &TMarokinDispatchModule::PrepareAITest},
    {tgNoiseFloor, MarokinTestIsKind<TNoiseFloorTest>, &TMarokinDispatchModule::PrepareNoiseFloorTest},
    {tgFilters, MarokinTestIsKind<TLPFilterTest>, &TMarokinDispatchModule::PrepareLPFilterTest},
    {tgFilters, MarokinTestIsKind<THPFilterTest>, &TMarokinDispatchModule::PrepareHPFilterTest},
    {tgTEDS, MarokinTestIsKind<TTEDSTest>, &TMarokinDispatchModule::PrepareTEDSTest},
    {tgExcitation, MarokinTestIsKind<TACExcitationCheckTest>, &TMarokinDispatchModule::PrepareACExcitationCheckTest},
    {tgExcitation, MarokinTestIsKind<TExcitationVoltageTest>, &TMarokinDispatchModule::PrepareExcitationVoltageTest},
    {tgExcitation, MarokinTestIsKind<TExcitationCurrentTest>, &TMarokinDispatchModule::PrepareExcitationCurrentTest},
    {tgExcitation, MarokinTestIsKind<TIEPEVoltageTest>, &TMarokinDispatchModule::PrepareIEPEVoltageTest},
    {tgExcitation, MarokinTestIsKind<TIEPECurrentTest>, &TMarokinDispatchModule::PrepareIEPECurrentTest},
    {tgExcitation, MarokinTestIsKind<TExcitationStatusTest>, &TMarokinDispatchModule::PrepareExcitationStatusTest},
    {tgBridge, MarokinTestIsKind<TBridgeTest>, &TMarokinDispatchModule::PrepareBridgeTest},
    {tgCharge, MarokinTestIsKind<TChargeTest>, &TMarokinDispatchModule::PrepareChargeTest},
    {tgCharge, MarokinTestIsKind<TChargeOffsetTest>, &TMarokinDispatchModule::PrepareChargeOffsetTest},
    {tgCharge, MarokinTestIsKind<TChargeDriftTest>, &TMarokinDispatchModule::PrepareChargeDriftTest},
    {tgCharge, MarokinTestIsKind<TChargeInjectionTest>, &TMarokinDispatchModule::PrepareChargeInjectionTest},
    {tgCounters, MarokinTestIsKind<TCounterTest>, &TMarokinDispatchModule::PrepareCounterTest},
    {tgCounters, MarokinTestIsKind<TCounterExcTest>, &TMarokinDispatchModule::PrepareCounterExcTest},
    {tgCounters, MarokinTestIsKind<TVariableTriggerTest>, &TMarokinDispatchModule::PrepareVariableTriggerTest},
    {tgDO, MarokinTestIsKind<TCounterDigitalOutPinTest>, &TMarokinDispatchModule::PrepareCounterDigitalOutPinTest},
};

// The same rule; the perform step also has the CAN tests, the ratiometric supply, the input type,
// the excitation monitoring, and every test of the noise-floor group.
constexpr TMarokinPerformRow MarokinPerformRows[] = {
    {tgMotherboard, MarokinTestIsKind<TCANTest>, &TMarokinDispatchModule::PerformCANTest},
    {tgMotherboard, MarokinTestIsKind<TCANExcitationTest>, &TMarokinDispatchModule::PerformCANExcitationTest},
    {tgMotherboard, MarokinTestIsKind<TVCXOTest>, &TMarokinDispatchModule::PerformVCXOTest},
    {tgPrepare, MarokinTestIsKind<TCMRCheckTest>, &TMarokinDispatchModule::PerformCMRCheckTest},
    {tgPrepare, MarokinTestIsKind<TCMRPolynomialSetTest>, &TMarokinDispatchModule::PerformPolynomialCMRSetTest},
    {tgPrepare, MarokinTestIsKind<TCMRSetTest>, &TMarokinDispatchModule::PerformCMRSetTest},
    {tgPrepare, MarokinTestIsKind<TChargeAdapterReadTest>, &TMarokinDispatchModule::PerformChargeAdapterReadTest},
    {tgRatiometricSupply, MarokinTestIsKind<TRatiometricSupplyTest>, &TMarokinDispatchModule::PerformRatiometricSupplyTest},
    {tgAI, MarokinTestIsKind<TAIACTest>, &TMarokinDispatchModule::PerformAIACTest},
    {tgAI, MarokinTestIsKind<TISO17025AIDCTest>, &TMarokinDispatchModule::PerformISO17025AIDCTest},
    {tgAI, MarokinTestIsKind<TAISenseTest>, &TMarokinDispatchModule::PerformAISenseTest},
    {tgAI, MarokinTestIsKind<TAITest>, &TMarokinDispatchModule::PerformAITest},
    {tgAI, MarokinTestIsKind<TInputTypeTest>, &TMarokinDispatchModule::PerformInputTypeTest},
    {tgAI, MarokinTestIsKind<TInternalShuntCurrentTest>, &TMarokinDispatchModule::PerformInternalShuntCurrentTest},
    {tgAI, MarokinTestIsKind<TCurrentClampIndicationTest>, &TMarokinDispatchModule::PerformCurrentClampIndicationTest},
    {tgAIHV, MarokinTestIsKind<TISO17025AIHVDCTest>, &TMarokinDispatchModule::PerformISO17025AIDCTest},
    {tgAIHV, MarokinTestIsKind<TAIHVTest>, &TMarokinDispatchModule::PerformAITest},
    {tgNoiseFloor, MarokinTestIsAnyKind, &TMarokinDispatchModule::PerformNoiseFloorTest},
    {tgFilters, MarokinTestIsKind<TLPFilterTest>, &TMarokinDispatchModule::PerformLPFilterTest},
    {tgFilters, MarokinTestIsKind<THPFilterTest>, &TMarokinDispatchModule::PerformHPFilterTest},
    {tgTEDS, MarokinTestIsKind<TTEDSTest>, &TMarokinDispatchModule::PerformTEDSTest},
    {tgExcitation, MarokinTestIsKind<TACExcitationCheckTest>, &TMarokinDispatchModule::PerformACExcitationCheckTest},
    {tgExcitation, MarokinTestIsKind<TExcitationVoltageTest>, &TMarokinDispatchModule::PerformExcitationVoltageTest},
    {tgExcitation, MarokinTestIsKind<TExcitationCurrentTest>, &TMarokinDispatchModule::PerformExcitationCurrentTest},
    {tgExcitation, MarokinTestIsKind<TIEPEVoltageTest>, &TMarokinDispatchModule::PerformIEPEVoltageTest},
    {tgExcitation, MarokinTestIsKind<TIEPECurrentTest>, &TMarokinDispatchModule::PerformIEPECurrentTest},
    {tgExcitation, MarokinTestIsKind<TExcitationStatusTest>, &TMarokinDispatchModule::PerformExcitationStatusTest},
    {tgExcitation, MarokinTestIsKind<TExcitationMonitoringTest>, &TMarokinDispatchModule::PerformExcitationMonitoringTest},
    {tgBridge, MarokinTestIsKind<TBridgeTest>, &TMarokinDispatchModule::PerformBridgeTest},
    {tgCharge, MarokinTestIsKind<TChargeTest>, &TMarokinDispatchModule::PerformChargeTest},
    {tgCharge, MarokinTestIsKind<TChargeOffsetTest>, &TMarokinDispatchModule::PerformChargeOffsetTest},
    {tgCharge, MarokinTestIsKind<TChargeDriftTest>, &TMarokinDispatchModule::PerformChargeDriftTest},
    {tgCharge, MarokinTestIsKind<TChargeInjectionTest>, &TMarokinDispatchModule::PerformChargeInjectionTest},
    {tgCounters, MarokinTestIsKind<TCounterTest>, &TMarokinDispatchModule::PerformStandardCounterTest},
    {tgCounters, MarokinTestIsKind<TCounterExcTest>, &TMarokinDispatchModule::PerformCounterExcTest},
    {tgCounters, MarokinTestIsKind<TVariableTriggerTest>, &TMarokinDispatchModule::PerformVariableTriggerTest},
    {tgDO, MarokinTestIsKind<TCounterDigitalOutPinTest>, &TMarokinDispatchModule::PerformCounterDigitalOutPinTest},
};

// Serves both tables. N is deduced from the array, so a row can be added without a count to
// update. The test is taken by reference, so callers rule out a null current test first.
template <class TRow, std::size_t N>
const TRow* FindMarokinDispatchRow(const TRow (&ARows)[N], const TSingleTest& ATest)
{
    // Table order decides. A TCMRPolynomialSetTest in tgPrepare fails the TCMRCheckTest row and
    // stops at its own row, before the TCMRSetTest row that it would also satisfy.
    for (const TRow& row : ARows) {
        // The group is compared first, so the class check runs only for rows of the test's own
        // group. A known class planned under another group finds nothing: a TLPFilterTest in tgAI
        // has no row.
        if (row.Group == ATest.TestGroupType() && row.IsKind(ATest))
            return &row;
    }
    // No match is a regular answer that the callers treat differently: the prepare step passes
    // over it silently, the perform step logs a warning.
    return nullptr;
}

} // namespace

// Keeps the bare pointer, so the unit has to outlive the module. A null unit is accepted here; the
// methods of this file that use the unit check for it.
TMarokinTestModule::TMarokinTestModule(devices::TUnitUnderTest* AUUT) : FUUT(AUUT) {}

TMarokinTestModule::~TMarokinTestModule() = default;

QString TMarokinTestModule::ClassName() const { return QStringLiteral("TMarokinTestModule"); }

// ---- Answers

bool TMarokinTestModule::SetCMRSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile,
                                       std::uint16_t AValue)
{
    // Has to come before the slot lookup, which already reads the type from the unit.
    if (FUUT == nullptr)
        return false;
    // The units of the EtherCAT slot write their settings through the unit itself.
    if (devices::TUnitUnderTestFactory::GetUnitUnderTestClassSlot(FUUT->UnitUnderTestType()) == devices::ucsECAT)
        return FUUT->SetCmrSetting(AChannel, AIndex, AVolatile, AValue);
    // GetUUTModule logs its own warning when the unit has no such module, so nothing more is
    // logged here.
    devices::TUnitUnderTestModule* module = GetUUTModule();
    // False can mean a missing module or a write that the module refused; the caller cannot tell
    // them apart from the answer.
    return module != nullptr && module->SetCmrSetting(AChannel, AIndex, AVolatile, AValue);
}

std::int32_t TMarokinTestModule::GetTEDSMeasurementMode() const { return 0; }

TCounterDigitalOutPinTestType TMarokinTestModule::GetCounterDigitalOutPinTestType() const { return pttNone; }

bool TMarokinTestModule::SupportsInternalExcitationCheck(double /*AReference*/) const { return false; }

bool TMarokinTestModule::UsesExcitationForIEPE() const { return false; }

std::uint8_t TMarokinTestModule::GetISO17025TestOption() const { return 0; }

std::int32_t TMarokinTestModule::GetDefaultMeasurementMode() const { return 0; }

double TMarokinTestModule::GetRange(std::int32_t /*ARangeIndex*/) const { return 0; }

QString TMarokinTestModule::GetRangeName(std::int32_t ARangeIndex) const
{
    // Goes through the virtual GetRange, so a family that overrides only the range values gets
    // matching names without touching this method.
    return core::FloatToStr(GetRange(ARangeIndex), core::InvariantFormatSettings()) + QLatin1Char('V');
}

// Belongs together with GetRange: a family that has ranges overrides both, so that the count and
// the valid indexes agree.
std::int32_t TMarokinTestModule::GetRangeCount() const { return 0; }

void TMarokinTestModule::GetAITolerance(std::int32_t /*ARangeIndex*/, std::int32_t /*ASampleRate*/, double& ARelative,
                                        double& AAbsolute) const
{
    // Both outputs are written even in the base, so a caller may pass variables it has not
    // initialised.
    ARelative = 0;
    AAbsolute = 0;
}

void TMarokinTestModule::GetExcitationTolerance(double /*AReference*/, double& ARelative, double& AAbsolute) const
{
    ARelative = 0;
    AAbsolute = 0;
}

void TMarokinTestModule::GetCounterExcitationReferences(double& AFirst, double& ASecond) const
{
    AFirst = 5.0;
    ASecond = 12.0;
}

void TMarokinTestModule::GetCANExcitationModuleReferences(double& AFirst, double& ASecond) const
{
    AFirst = 5.0;
    ASecond = 12.0;
}

void TMarokinTestModule::GetCANExcitationTolerance(double /*AReference*/, double& ARelative, double& AAbsolute) const
{
    // In percent, so the 5 V reference may be off by 0.5 V and the 12 V reference by 1.2 V; the
    // absolute part adds nothing.
    ARelative = 10;
    AAbsolute = 0;
}

std::int32_t TMarokinTestModule::GetBridgeTypeIndex(instruments::TBridgeMode ABridgeMode) const
{
    // The result follows the order of the enumerators, so inserting or moving one in TBridgeMode
    // changes the index used for the DAQ application. A family whose numbering differs overrides
    // this.
    return static_cast<std::int32_t>(ABridgeMode);
}

bool TMarokinTestModule::SupportsInternalShort() const { return false; }

// ---- The hooks without a measurement of their own (the families override them)

void TMarokinTestModule::PrepareVCXOTest() {}
// False asks the engine for another step, so a planned test whose perform hook is not overridden
// does not complete by itself. The same holds for the other perform hooks below.
bool TMarokinTestModule::PerformVCXOTest() { return false; }
void TMarokinTestModule::PrepareAITest() {}
bool TMarokinTestModule::PerformAITest() { return false; }
void TMarokinTestModule::PrepareAIACTest() {}
bool TMarokinTestModule::PerformAIACTest() { return false; }
void TMarokinTestModule::PrepareAISenseTest() {}
bool TMarokinTestModule::PerformAISenseTest() { return false; }
// Only the preparation is an empty hook; the matching PerformCurrentClampIndicationTest stands
// with the measurement routines.
void TMarokinTestModule::PrepareCurrentClampIndicationTest() {}
void TMarokinTestModule::PrepareNoiseFloorTest() {}
bool TMarokinTestModule::PerformNoiseFloorTest() { return false; }
void TMarokinTestModule::PrepareTEDSTest() {}
void TMarokinTestModule::PrepareExcitationStatusTest() {}
void TMarokinTestModule::PrepareExcitationMonitoringTest() {}
void TMarokinTestModule::PrepareIEPEVoltageTest() {}
void TMarokinTestModule::PrepareIEPECurrentTest() {}
// Its partner in the perform table is PerformStandardCounterTest, despite the different name; both
// rows are chosen by TCounterTest.
void TMarokinTestModule::PrepareCounterTest() {}
void TMarokinTestModule::PrepareVariableTriggerTest() {}
bool TMarokinTestModule::PerformVariableTriggerTest() { return false; }
void TMarokinTestModule::PrepareCounterDigitalOutPinTest() {}
bool TMarokinTestModule::PerformCounterDigitalOutPinTest() { return false; }
// Rows of two groups lead here, tgAI and tgAIHV, so an override has to cope with both ISO 17025
// classes.
void TMarokinTestModule::PrepareISO17025AIDCTest() {}
bool TMarokinTestModule::PerformISO17025AIDCTest() { return false; }

// ---- Engine steps

void TMarokinTestModule::UpdateChannelOffsets()
{
    // The base goes first, because the controller below is handed ChannelOffsets() as the base
    // leaves it.
    TDeviceModule::UpdateChannelOffsets();
    devices::TUnitUnderTestController* controller = MarokinUUTController();
    // Without a controller or a unit the offsets stay as the base left them, and the channels are
    // still built again below.
    if (controller != nullptr && FUUT != nullptr) {
        // Only the adjustment step asks for raw offsets; every other calibration step passes
        // false.
        const bool rawMode = CalibrationStep() == csAdjustment;
        // The index is checked before a module is fetched. With three modules, index 2 takes the
        // overload for one module, while 3 or -1 falls back to the whole unit, as does a unit with
        // an empty list.
        const devices::TUnitUnderTestModuleList& modules = FUUT->Modules();
        if (modules.Count() > 0 && ModuleIndex() >= 0 && ModuleIndex() < modules.Count())
            controller->CalculateChannelOffsets(FUUT, modules.GetModule(ModuleIndex()), ChannelOffsets(), rawMode);
        else
            controller->CalculateChannelOffsets(FUUT, ChannelOffsets(), rawMode);
    }
    // Stays last and outside the condition, so the channels are rebuilt after the offsets are
    // settled on each path.
    InitModuleChannels();
}

void TMarokinTestModule::PrepareCurrentTest()
{
    TDeviceModule::PrepareCurrentTest();
    // There may be no current test in this step; the lookup below dereferences the pointer, so it
    // must not be reached then.
    if (FCurrentTest == nullptr)
        return;
    // A missing row is not logged here, since some classes, such as TInputTypeTest and TCANTest,
    // have a perform row only. A class with no routine at all is reported by PerformCurrentTest.
    if (const TMarokinPrepareRow* row = FindMarokinDispatchRow(MarokinPrepareRows, *FCurrentTest))
        (this->*row->Prepare)();
}

bool TMarokinTestModule::PerformCurrentTest()
{
    // The base's own answer is dropped; the result comes from the routine found below.
    TDeviceModule::PerformCurrentTest();
    // With no current test there is nothing to complete, so the answer is the same as for an
    // unfinished test.
    if (FCurrentTest == nullptr)
        return false;
    // Uses the same first-match rule as the prepare step. When a class is added to both tables,
    // its place among related classes has to agree, or a test would be prepared by one routine and
    // measured by another of a different kind.
    if (const TMarokinPerformRow* row = FindMarokinDispatchRow(MarokinPerformRows, *FCurrentTest))
        return (this->*row->Perform)();
    // Such a test is a fault of the family's plan; the engine ends its set after its step limit.
    if (FCurrentTestStep == 0)
        core::LogProcedureWarn(MarokinTestModuleLogData(QStringLiteral("PerformCurrentTest")),
                               QStringLiteral("No routine performs test %1 in group %2")
                                   .arg(FCurrentTest->XMLName(), TestGroupTypeToString(FCurrentTest->TestGroupType())));
    // Reached on each step of a test without a row. The warning is tied to step 0, so steps 1, 2
    // and later return without filling the log with the same line.
    return false;
}

// The internal-shunt current test is the one kind with a finish routine, so a direct check stands
// here instead of a third table. It requires the tgAI group as the other two tables do, which
// keeps prepare, perform and finish applied to the same tests.
void TMarokinTestModule::FinishCurrentTest()
{
    TDeviceModule::FinishCurrentTest();
    if (FCurrentTest != nullptr && FCurrentTest->TestGroupType() == tgAI
        && dynamic_cast<const TInternalShuntCurrentTest*>(FCurrentTest) != nullptr)
        FinishInternalShuntCurrentTest();
}

QString TMarokinTestModule::GetReportFolder() const
{
    // The folder separator of this system.
    return ModuleName() + QLatin1Char('/') + SerialNumber();
}

double TMarokinTestModule::GetAIADCResolution(double ARangeMax) const
{
    // A whole power of two up to 2^127 fits a float exactly, so single precision loses nothing for
    // a bit count in that range.
    const float steps = std::pow(2.0f, static_cast<float>(GetAIADCBitCount()));
    // With a range of 10 and 24 bits, steps is 16777216 and the result is 22000000 / 16777216,
    // about 1.311. One more bit halves it, and twice the range doubles it.
    return ARangeMax * 2200000.0 / static_cast<double>(steps);
}

// ---- Services

devices::TUnitUnderTestModule* TMarokinTestModule::GetModule(std::int32_t AModuleIndex) const
{
    // A null unit and an index without a module end in the same nullptr and the same warning
    // below, so the log line alone does not tell which it was.
    devices::TUnitUnderTestModule* module = FUUT != nullptr ? FUUT->Modules().GetModule(AModuleIndex) : nullptr;
    if (module == nullptr)
        core::LogProcedureWarn(MarokinTestModuleLogData(QStringLiteral("GetModule")),
                               QStringLiteral("Module=%1 : Module does not exist!").arg(AModuleIndex));
    // The module still belongs to the unit. Callers have to check for nullptr, as SetCMRSetting
    // does.
    return module;
}

// Lets later work rely on a finished measurement made under the same conditions. The test returned
// stays owned by FTests, so the caller must neither delete it nor keep it longer than the list
// does.
TAITest* TMarokinTestModule::FindDoneAITest(std::int32_t AChIndex, std::int32_t ARangeIndex,
                                            std::int32_t ASampleRate) const
{
    // Walks the tests in list order, so when the same channel, range and rate were measured twice,
    // the earlier entry is returned and not the latest.
    for (const auto& test : FTests) {
        // Classes derived from TAITest count too, so a finished TAIACTest or TAISenseTest with the
        // same channel, range and rate can be the one found.
        auto* aiTest = dynamic_cast<TAITest*>(test.get());
        if (aiTest != nullptr && aiTest->TestStatus() == tsDone && aiTest->ModuleChIndex() == AChIndex
            && aiTest->RangeIndex() == ARangeIndex && aiTest->SampleRate() == ASampleRate)
            return aiTest;
    }
    return nullptr;
}

// The resistance falls as the current rises, which keeps the voltage to be measured within a few
// volts: 0.1 mA over 10 kohm gives 1 V, 1 mA over 1 kohm gives 1 V, 50 mA over 100 ohm gives 5 V
// and 100 mA over 10 ohm gives 1 V.
double TMarokinTestModule::ExcitationCurrentShunt(double ACurrent)
{
    // The upper bounds are inclusive: exactly 0.1 mA still gets 10 kohm, 0.11 mA already gets 1
    // kohm. The tests run upwards, so each later one may assume that the smaller limits are
    // exceeded.
    if (ACurrent <= 0.1)
        return 10000;
    if (ACurrent <= 1)
        return 1000;
    if (ACurrent <= 50)
        return 100;
    return 10;
}

// ACurrent is the expected current in mA: it picks the resistance on one path and the multimeter's
// range on the other. AAutoRange matters only for the direct current reading.
double TMarokinTestModule::MeasureExcitationCurrent(bool AUseCalibratorResistance, double ACurrent,
                                                    double& AUncertainty, bool AAutoRange)
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    // Dereferenced without a check, so the instrument set must have a multimeter before this is
    // called, on either path.
    instruments::TMultimeter& multimeter = *devices.Multimeter();
    // Both conditions are needed. A caller that asks for the calibrator while the set lacks that
    // mode gets the direct current reading instead, without an error.
    if (AUseCalibratorResistance && devices.HasFlukeCurrentMode()) {
        instruments::TSignalGenerator& calibrator = *devices.SigGen();
        // Read before it is changed, because the old state is put back after the measurement.
        const bool grounded = calibrator.Grounded();
        calibrator.SetGrounded(false);
        calibrator.SetResistance(ExcitationCurrentShunt(ACurrent));
        calibrator.SetExSense(true);
        // The resistance is read back from the calibrator instead of taken from the table, so the
        // division uses the value the calibrator reports, which may differ from the one requested.
        const double resistance = calibrator.Resistance();
        const double voltage = multimeter.GetDCValue();
        // Belongs to the most recent reading, so it is fetched directly after GetDCValue and
        // before the multimeter is used again.
        const double voltageUncertainty = multimeter.LastUncertainty();
        const double resistanceUncertainty = calibrator.LastUncertainty();
        // Volts over ohms give amperes, and the factor 1000 makes them mA: 2 V over 100 ohm is
        // 0.02 A, that is 20 mA.
        const double current = voltage / resistance * 1000;
        // The relative uncertainties of voltage and resistance are added directly, a worst-case
        // sum and not a root of squares. With 2 V +- 0.002 V and 100 ohm +- 0.05 ohm this is 0.001
        // + 0.0005 = 0.0015, and at 20 mA it gives 0.03 mA.
        AUncertainty = (voltageUncertainty / voltage + resistanceUncertainty / resistance) * current;
        // The setup is undone in reverse order once the readings are taken. ExSense is switched
        // off whatever it was before, while the grounding returns to its saved state; the
        // resistance setting is left as it is.
        calibrator.SetExSense(false);
        calibrator.SetGrounded(grounded);
        return current;
    }
    // The multimeter works in amperes and this method in mA, so the value is converted both ways:
    // an expected 20 mA is passed as 0.02, and a reading of 0.0201 comes back as 20.1.
    const double current = multimeter.GetDCAValue(ACurrent / 1000, AAutoRange) * 1000;
    // Scaled like the reading, so that value and uncertainty share the unit mA on both paths.
    AUncertainty = multimeter.LastUncertainty() * 1000;
    return current;
}

// Gives the routines one list to loop over, whether the step has a single test or one per channel.
// The pointers are borrowed, and the list is empty when the step has neither.
std::vector<TSingleTest*> TMarokinTestModule::StepTests() const
{
    std::vector<TSingleTest*> tests;
    // Goes in first, so when there is a current test it stands at the front of the list.
    if (FCurrentTest != nullptr)
        tests.push_back(FCurrentTest);
    for (TSingleTest* test : FModuleTests) {
        // The current test can also be among the module's tests. Comparing pointers keeps it from
        // being handled twice: current A with module tests A and B gives A, B.
        if (std::find(tests.begin(), tests.end(), test) == tests.end())
            tests.push_back(test);
    }
    return tests;
}

} // namespace velmora::procedure
