// The test builders of the DAQ-application module: each creates its test (sometimes two or three),
// fills it from its arguments and the module's answers (range, range name, tolerances,
// references, ADC resolution), appends it to the plan and returns it. The constants the plans
// share live here.
#include "procedure/MarokinTestModuleUnit.h"

#include "core/runtime/SysUtils.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora::procedure {

namespace {

// The highest amplitude a builder asks of the high-voltage output.
constexpr double MarokinBuilderMaxHVAmplitude = 1000.0;
// The upper limit of the decay delay of high-pass filter tests, in ms.
constexpr std::int32_t MarokinBuilderMaxDecayDelayMs = 15000;
// The shunt across one bridge arm for the debalanced check, in ohm.
constexpr double MarokinBuilderDebalanceShunt = 30000.0;

// The decay-rate constant x 2500 in whole milliseconds, at most 15000.
std::int32_t MarokinBuilderDecayDelay(const THPFilterTest& ATest)
{
    // nearbyint rounds in the current rounding mode, by default to the nearest whole number with
    // ties to even. A decay-rate constant of 0.8 gives 2000 ms and one of 7 would give 17500 ms,
    // which the limit below cuts to 15000.
    const double delay = std::nearbyint(ATest.GetDecayRateConstant() * 2500.0);
    // The comparison is negated so that a NaN, for which every comparison is false, takes the
    // limit too. Written as delay >= limit, a NaN would fall through to the integer cast, whose
    // result is then undefined.
    if (!(delay < MarokinBuilderMaxDecayDelayMs))
        return MarokinBuilderMaxDecayDelayMs;
    return static_cast<std::int32_t>(delay);
}

// Turns a MEMS axis index into the channel name. An index outside 0 to 2 yields a null string
// rather than an error, so the caller then sets an empty channel name.
QString MarokinBuilderAxisName(std::int32_t AAxis)
{
    switch (AAxis) {
    case 0:
        return QStringLiteral("Axis X");
    case 1:
        return QStringLiteral("Axis Y");
    case 2:
        return QStringLiteral("Axis Z");
    default:
        return QString();
    }
}

} // namespace

// ---- Analog inputs

TAITest& TMarokinTestModule::AddAITest(std::int32_t ARangeIndex, std::int32_t ASampleRate, std::int32_t AChIndex,
                                       double AFactor)
{
    // The test moves into the plan before it is filled, and the reference AddTest answers is used
    // from then on. Whatever follows therefore changes the test already in the plan, and a caller
    // can go on adjusting it through the returned reference.
    auto& test = AddTest(std::make_unique<TAITest>());
    double relative = 0;
    double absolute = 0;
    // Both tolerances start at zero and are filled in by the module for this range and sample
    // rate. A module that leaves one untouched thereby contributes no tolerance of that kind.
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    const double range = GetRange(ARangeIndex);
    // AFactor scales the range down or up to the value that is tested: range 10 with factor 0.9
    // asks for 9 V. The index, the name and the tolerances still describe the whole range.
    test.InitAITest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute, range * AFactor,
                    QStringLiteral("V"));
    // The ADC resolution is asked for the full range, not for the value scaled by AFactor, because
    // the resolution belongs to the range the input is set to.
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(range));
    test.SetModuleChIndex(AChIndex);
    return test;
}

// Works as AddAITest does, but with the high-voltage kind of test and a ceiling on the amplitude,
// since a module's range may reach beyond what a builder may ask of the high-voltage output.
TAIHVTest& TMarokinTestModule::AddAIHVTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, std::int32_t AChIndex,
                                           double AFactor)
{
    auto& test = AddTest(std::make_unique<TAIHVTest>());
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    const double range = GetRange(ARangeIndex);
    // Only the upper side is limited: range 1000 with factor 0.9 stays at 900 V, while range 1200
    // with the same factor would be 1080 V and becomes 1000 V. The range name and tolerances
    // remain those of the uncut range.
    test.InitAITest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute,
                    std::min(range * AFactor, MarokinBuilderMaxHVAmplitude), QStringLiteral("V"));
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(range));
    test.SetModuleChIndex(AChIndex);
    return test;
}

// The low-voltage DC test with a full uncertainty budget. Where AddAITest hands its uncertainty
// helper just the ADC resolution, this one also supplies the connection type, the accuracy and the
// drift limits.
TISO17025AIDCTest& TMarokinTestModule::AddISO17025AIDCTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                           std::int32_t AChIndex, double AFactor)
{
    auto& test = AddTest(std::make_unique<TISO17025AIDCTest>());
    test.WithBivane(false, false);
    test.SetModuleChIndex(AChIndex);
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    const double range = GetRange(ARangeIndex);
    test.InitAITest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute, range * AFactor,
                    QStringLiteral("V"));
    // The accuracy given to the helper is the same pair of tolerances the test was initialised
    // with, so limits and uncertainty rest on one specification. The gain drift is one figure for
    // the module, whereas the offset drift is asked for each range.
    test.UncertaintyCalcHelper()
        .WithConnectionType(instruments::ctDCV_LV)
        .WithADCResolution(GetAIADCResolution(range))
        .WithAccuracy(relative, absolute)
        .WithMaxDrift(GetMaxAIGainDrift(), GetMaxAIOffsetDrift(ARangeIndex));
    return test;
}

// The high-voltage counterpart of AddISO17025AIDCTest. It differs in the kind of test, the ceiling
// on the amplitude and the connection type; a change to the budget in one usually has to be
// repeated in the other.
TISO17025AIHVDCTest& TMarokinTestModule::AddISO17025AIHVDCTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                               std::int32_t AChIndex, double AFactor)
{
    auto& test = AddTest(std::make_unique<TISO17025AIHVDCTest>());
    test.WithBivane(false, false);
    test.SetModuleChIndex(AChIndex);
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    const double range = GetRange(ARangeIndex);
    // The same ceiling as in AddAIHVTest applies. Resolution, accuracy and drift below are still
    // taken for the whole range, even when the amplitude was cut to 1000 V.
    test.InitAITest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute,
                    std::min(range * AFactor, MarokinBuilderMaxHVAmplitude), QStringLiteral("V"));
    test.UncertaintyCalcHelper()
        .WithConnectionType(instruments::ctDCV_HV)
        .WithADCResolution(GetAIADCResolution(range))
        .WithAccuracy(relative, absolute)
        .WithMaxDrift(GetMaxAIGainDrift(), GetMaxAIOffsetDrift(ARangeIndex));
    return test;
}

// Tests one axis of an acceleration sensor against a fixed value of 1 g. The range index selects
// the range name and the tolerances but does not scale that value, unlike in AddMEMSAngleTest.
TMEMSTest& TMarokinTestModule::AddMEMSTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, std::int32_t AAxis,
                                           TZeroMeasurement AZeroMeasurementType)
{
    auto& test = AddTest(std::make_unique<TMEMSTest>());
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    test.InitMEMSTest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute, 1.0,
                      AZeroMeasurementType, QStringLiteral("g"));
    test.MeasGroup().AUnit = QStringLiteral("g");
    // The axis number doubles as the channel index within the module, so X, Y and Z are channels
    // 0, 1 and 2. The index is stored even when it has no axis name.
    test.SetModuleChIndex(AAxis);
    test.SetModuleChName(MarokinBuilderAxisName(AAxis));
    return test;
}

// Here the value handed to InitMEMSTest follows the range: range 2 with factor 0.5 gives 1. The
// tolerances come from the analog input specification, as they do for the other MEMS test.
TMEMSAngleTest& TMarokinTestModule::AddMEMSAngleTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                     std::int32_t AAxis, TZeroMeasurement AZeroMeasurementType,
                                                     double AFactor)
{
    auto& test = AddTest(std::make_unique<TMEMSAngleTest>());
    double relative = 0;
    double absolute = 0;
    GetAITolerance(ARangeIndex, ASampleRate, relative, absolute);
    test.InitMEMSTest(ARangeIndex, GetRangeName(ARangeIndex), ASampleRate, relative, absolute,
                      GetRange(ARangeIndex) * AFactor, AZeroMeasurementType, QStringLiteral("g"));
    // The measurement group is labelled in degrees although the test was initialised in g, so the
    // two units must not be merged into one when this builder is changed.
    test.MeasGroup().AUnit = QStringLiteral("deg");
    test.SetModuleChIndex(AAxis);
    test.SetModuleChName(MarokinBuilderAxisName(AAxis));
    return test;
}

// Range name, tolerances and unit come from the caller, and the module is asked just for the ADC
// resolution. ARange and ARangeIndex must therefore describe the same range; nothing here compares
// them. No channel index is set either, so a caller that needs one sets it on the result.
TInternalShuntCurrentTest& TMarokinTestModule::AddInternalShuntCurrentTest(std::int32_t ARangeIndex,
                                                                           const QString& ARange,
                                                                           std::int32_t ASampleRate, double ARelError,
                                                                           double AAbsError, const QString& AUnit)
{
    auto& test = AddTest(std::make_unique<TInternalShuntCurrentTest>());
    test.InitInternalShuntTest(ARangeIndex, ARange, ASampleRate, ARelError, AAbsError, AUnit);
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(ARangeIndex)));
    return test;
}

// The range index is written straight to the test, because InitInputTypeTest takes just the
// single-ended choice and the two resistance limits. The limits are passed on unchecked and the
// module's tolerances play no part.
TInputTypeTest& TMarokinTestModule::AddInputTypeTest(std::int32_t ARangeIndex, bool ACheckSingleEnded,
                                                     double ADiffResistanceLimit, double ASingleEndedResistanceLimit)
{
    auto& test = AddTest(std::make_unique<TInputTypeTest>());
    test.RangeIdx = ARangeIndex;
    test.InitInputTypeTest(ACheckSingleEnded, ADiffResistanceLimit, ASingleEndedResistanceLimit);
    return test;
}

TCurrentClampIndicationTest& TMarokinTestModule::AddCurrentClampIndicationTest(
    instruments::TTestBoardMode ATestBoardMode, double AExcitation, TExcitationType AExcitationType,
    std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TCurrentClampIndicationTest>());
    test.WithTestBoardMode(ATestBoardMode).WithExcitation(AExcitation).WithExcitationType(AExcitationType);
    test.SetModuleChIndex(AChIndex);
    return test;
}

TAOTest& TMarokinTestModule::AddAOTest(std::int32_t ASampleRate, double AReference, double ARelError,
                                       double AAbsError, std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TAOTest>());
    test.SetModuleChIndex(AChIndex);
    // InitAOTest expects the two errors before the reference, while this builder receives the
    // reference first. All three are doubles, so a mix-up would compile without a warning.
    test.InitAOTest(ASampleRate, ARelError, AAbsError, AReference);
    return test;
}

TTEDSTest& TMarokinTestModule::AddTEDSTest(instruments::TTestBoardMode ATestBoardMode, std::int32_t AMeasurementMode,
                                           std::int32_t ASampleRate, std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TTEDSTest>());
    test.MeasurementMode = AMeasurementMode;
    test.SampleRate = ASampleRate;
    test.TestBoardMode = ATestBoardMode;
    test.SetModuleChIndex(AChIndex);
    return test;
}

// The three CMR builders differ in the kind of test and in where the frequency comes from. This
// one takes it from the caller and is the only one of them that gives the uncertainty helper an
// ADC resolution.
TCMRCheckTest& TMarokinTestModule::AddCMRCheckTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                   double AInputVoltage, double AFrequency)
{
    auto& test = AddTest(std::make_unique<TCMRCheckTest>());
    test.InitCMRTest(ARangeIndex, ASampleRate, GetRangeName(ARangeIndex), AInputVoltage, AFrequency);
    test.WithInputType(0);
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(ARangeIndex)));
    return test;
}

TCMRSetTest& TMarokinTestModule::AddCMRSetTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                               double AInputVoltage)
{
    auto& test = AddTest(std::make_unique<TCMRSetTest>());
    // The caller has no say in the last two arguments: this kind is initialised with the constants
    // 5 and 250, whereas the other two CMR builders pass the caller's frequency in their place.
    test.InitCMRTest(ARangeIndex, ASampleRate, GetRangeName(ARangeIndex), AInputVoltage, 5, 250);
    test.WithInputType(0);
    return test;
}

TCMRPolynomialSetTest& TMarokinTestModule::AddCMRPolynomialSetTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                                   double AInputVoltage, double AFrequency)
{
    auto& test = AddTest(std::make_unique<TCMRPolynomialSetTest>());
    test.InitCMRTest(ARangeIndex, ASampleRate, GetRangeName(ARangeIndex), AInputVoltage, AFrequency);
    test.WithInputType(0);
    return test;
}

// ---- Filters

THPFilterTest& TMarokinTestModule::AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                                   std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                                   double AInputVoltage, double AMaxErrorFactor,
                                                   std::int32_t AChIndex)
{
    // Builds the test in stages, because the filter name and the decay delay are both asked of the
    // test itself. The cut-off frequency, the filter selection and the range are therefore set
    // first, and the delay is worked out last.
    auto& test = AddTest(std::make_unique<THPFilterTest>());
    test.WithRangeIndex(ARangeIndex)
        .WithRange(GetRangeName(ARangeIndex))
        .WithSampleRate(ASampleRate)
        .WithLPFilter(0)
        .WithHPFilter(AHPFilterIndex)
        .WithBivane(false, false)
        .WithTestBoardMode(instruments::tbmAI);
    test.WithFilterFrequency(ACutOffFrequency);
    // PrepareFilterName is called on the test being filled, so it has to follow
    // WithFilterFrequency; moved above it, the name could not reflect the new frequency.
    test.WithFilterName(test.PrepareFilterName());
    // The cut-off frequency is also the expected result, and the permitted error is a fraction of
    // it: 5 Hz with AMaxErrorFactor 0.1 allows 0.5 Hz. The factor is a plain fraction, not a
    // percentage.
    test.WithInputVoltage(AInputVoltage)
        .WithExpectedFrequency(ACutOffFrequency)
        .WithMaxError(AMaxErrorFactor * ACutOffFrequency)
        .WithResetHPFilterIndex(0);
    // The constant is read once the frequency and the expected frequency are in place. Settings
    // changed afterwards through the returned reference do not update this delay.
    test.WithDecayDelayTime(MarokinBuilderDecayDelay(test));
    test.SetModuleChIndex(AChIndex);
    return test;
}

// Unlike AddHPFilterTest, the caller names no filter index: the module looks it up from the range
// and the cut-off frequency. The input voltage of 7 and the error of a tenth of the cut-off are
// fixed here, so 2 Hz allows 0.2 Hz. No channel index is set.
TChargeHPFilterTest& TMarokinTestModule::AddChargeHPFilterTest(double ACutOffFrequency, std::int32_t ASampleRate,
                                                               std::int32_t ARangeIndex, const QString& ARange)
{
    auto& test = AddTest(std::make_unique<TChargeHPFilterTest>());
    test.WithRangeIndex(ARangeIndex)
        .WithRange(ARange)
        .WithSampleRate(ASampleRate)
        .WithHPFilter(GetChargeHPFilterIndex(ARangeIndex, ACutOffFrequency))
        .WithLPFilter(1)
        .WithBivane(false, false)
        .WithTestBoardMode(instruments::tbmAI);
    test.WithFilterFrequency(ACutOffFrequency);
    test.WithFilterName(test.PrepareFilterName());
    test.WithInputVoltage(7).WithExpectedFrequency(ACutOffFrequency).WithMaxError(0.1 * ACutOffFrequency);
    test.WithDecayDelayTime(MarokinBuilderDecayDelay(test));
    return test;
}

// ---- Excitation and supplies

namespace {

// Shared by the plain and the load test of an excitation voltage, so that both get the same
// tolerances and the same internal check. It is a template in order to return the exact kind,
// which the callers hand on without a cast.
template <class TKind>
TKind& AddMarokinExcitationVoltageKind(TMarokinTestModule& AModule, std::unique_ptr<TKind> ATest, double AReference,
                                       std::int32_t AChIndex)
{
    // After the move ATest is empty; from here on the test may be reached only through the
    // reference.
    auto& test = AModule.AddTest(std::move(ATest));
    double relative = 0;
    double absolute = 0;
    AModule.GetExcitationTolerance(AReference, relative, absolute);
    test.InitAbsRelTest(AReference, relative, absolute);
    // The additional internal check is set up only where the module supports it at this very
    // voltage. Otherwise the test keeps whatever state its constructor gave that check.
    if (AModule.SupportsInternalExcitationCheck(AReference))
        test.InitInternalCheck(0.1, 1);
    test.SetModuleChIndex(AChIndex);
    return test;
}

} // namespace

TExcitationVoltageTest& TMarokinTestModule::AddExcitationVoltageTest(double AReference, std::int32_t AChIndex)
{
    return AddMarokinExcitationVoltageKind(*this, std::make_unique<TExcitationVoltageTest>(), AReference, AChIndex);
}

TExcitationVoltageLoadTest& TMarokinTestModule::AddExcitationVoltageLoadTest(double AReference, std::int32_t AChIndex)
{
    return AddMarokinExcitationVoltageKind(*this, std::make_unique<TExcitationVoltageLoadTest>(), AReference,
                                           AChIndex);
}

TExcitationVoltageTest& TMarokinTestModule::AddTypedExcitationVoltageTest(double AReference,
                                                                          TExcitationType AExcitationType,
                                                                          std::int32_t AChIndex)
{
    // The type is set after the untyped builder has finished, so tolerances and internal check
    // depend on the voltage alone and are the same for each excitation type.
    TExcitationVoltageTest& test = AddExcitationVoltageTest(AReference, AChIndex);
    test.ExcitationType = AExcitationType;
    return test;
}

TExcitationVoltageLoadTest& TMarokinTestModule::AddTypedExcitationVoltageLoadTest(double AReference,
                                                                                  TExcitationType AExcitationType,
                                                                                  std::int32_t AChIndex)
{
    TExcitationVoltageLoadTest& test = AddExcitationVoltageLoadTest(AReference, AChIndex);
    test.ExcitationType = AExcitationType;
    return test;
}

// Uses the module's excitation tolerances like the voltage tests, but bypasses their shared helper
// and so never gets the internal check.
TExcitationSenseTest& TMarokinTestModule::AddExcitationSenseTest(double AReference, std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TExcitationSenseTest>());
    double relative = 0;
    double absolute = 0;
    GetExcitationTolerance(AReference, relative, absolute);
    test.InitAbsRelTest(AReference, relative, absolute);
    test.SetModuleChIndex(AChIndex);
    return test;
}

// The caller supplies the tolerances here and in AddExcitationCurrentTest; the module's excitation
// specification is not consulted.
TExcitationReferenceTest& TMarokinTestModule::AddExcitationReferenceTest(double AReference, double ARelError,
                                                                         double AAbsError, std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TExcitationReferenceTest>());
    test.InitAbsRelTest(AReference, ARelError, AAbsError);
    test.SetModuleChIndex(AChIndex);
    return test;
}

TExcitationCurrentTest& TMarokinTestModule::AddExcitationCurrentTest(double AReference, double ARelError,
                                                                     double AAbsError, std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TExcitationCurrentTest>());
    test.InitAbsRelTest(AReference, ARelError, AAbsError);
    test.SetModuleChIndex(AChIndex);
    return test;
}

TExcitationStatusTest& TMarokinTestModule::AddExcitationStatusTest(std::int32_t AMeasurementMode,
                                                                   std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TExcitationStatusTest>());
    test.MeasurementMode = AMeasurementMode;
    test.SetModuleChIndex(AChIndex);
    return test;
}

TExcitationMonitoringTest& TMarokinTestModule::AddExcitationMonitoringTest(std::int32_t AChIndex,
                                                                           std::int32_t ARangeIndex,
                                                                           double AExcitationVoltage,
                                                                           double ARelTolerance,
                                                                           double ATestBoardResistance)
{
    // The excitation voltage is merely a setting of this test. What the limits describe is the
    // resistance that the test board presents.
    auto& test = AddTest(std::make_unique<TExcitationMonitoringTest>());
    test.RangeIdx = ARangeIndex;
    test.ExcitationV = AExcitationVoltage;
    test.DuvEziResistance = ATestBoardResistance;
    test.ResistanceMode = instruments::bmHalf;
    // ARelTolerance is a fraction, unlike the module's excitation tolerances, which AddBridgeTest
    // divides by 100. With 350 ohm and 0.01 the limits are 346.5 and 353.5; passing 1 to mean one
    // percent would give 0 to 700.
    test.InitMinMaxTest(ATestBoardResistance - ATestBoardResistance * ARelTolerance,
                        ATestBoardResistance + ATestBoardResistance * ARelTolerance);
    test.SetModuleChIndex(AChIndex);
    return test;
}

// The supply is judged by the module's excitation tolerances at the reference voltage, so changing
// that specification moves these limits as well.
TRatiometricSupplyTest& TMarokinTestModule::AddRatiometricSupplyTest(double AReference, std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TRatiometricSupplyTest>());
    double relative = 0;
    double absolute = 0;
    GetExcitationTolerance(AReference, relative, absolute);
    test.InitAbsRelTest(AReference, relative, absolute);
    test.SetModuleChIndex(AChIndex);
    return test;
}

TIEPEVoltageTest& TMarokinTestModule::AddIEPEVoltageTest(std::int32_t AExcitationIndex, double AReference,
                                                         double ARelError, double AAbsError, std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TIEPEVoltageTest>());
    test.InitAbsRelTest(AReference, ARelError, AAbsError);
    // The index selects the excitation setting independently of AReference. The caller must choose
    // the two to match, because the reference is not derived from the index.
    test.ExcitationIndex = AExcitationIndex;
    test.SetModuleChIndex(AChIndex);
    return test;
}

TIEPECurrentTest& TMarokinTestModule::AddIEPECurrentTest(std::int32_t AExcitationIndex, double AReference,
                                                         double ARelError, double AAbsError, std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TIEPECurrentTest>());
    test.InitAbsRelTest(AReference, ARelError, AAbsError);
    test.ExcitationIndex = AExcitationIndex;
    test.SetModuleChIndex(AChIndex);
    return test;
}

// Creates the same kind of test as AddIEPECurrentTest but fills MeasurementIndex in place of
// ExcitationIndex, which keeps its initial value. The parameter order differs as well: here the
// index follows the tolerances.
TIEPECurrentTest& TMarokinTestModule::AddIEPECurrentMeasurementTest(double AReference, double ARelError,
                                                                    double AAbsError, std::int32_t AMeasurementIndex,
                                                                    std::int32_t AChIndex)
{
    auto& test = AddTest(std::make_unique<TIEPECurrentTest>());
    test.InitAbsRelTest(AReference, ARelError, AAbsError);
    test.MeasurementIndex = AMeasurementIndex;
    test.SetModuleChIndex(AChIndex);
    return test;
}

// The tolerances come from the module's own CAN specification. No channel index is set, in
// contrast to the pair made by AddCANExcitationModuleTests.
TCANExcitationTest& TMarokinTestModule::AddCANExcitationTest(double AReferenceVoltage,
                                                             instruments::TTestBoardCANSupply ASupplyMode)
{
    auto& test = AddTest(std::make_unique<TCANExcitationTest>());
    double relative = 0;
    double absolute = 0;
    GetCANExcitationTolerance(AReferenceVoltage, relative, absolute);
    test.InitAbsRelTest(AReferenceVoltage, relative, absolute);
    test.CANExcitationMode = ASupplyMode;
    return test;
}

void TMarokinTestModule::AddCANExcitationModuleTests(std::int32_t AChIndex)
{
    double first = 0;
    double second = 0;
    GetCANExcitationModuleReferences(first, second);
    // Pairs each reference with its supply mode by position: the module must answer the reference
    // for the 5 V mode first and the one for the 12 V mode second. Swapped answers would compile
    // and test each supply against the other's value.
    const struct {
        double Reference;
        instruments::TTestBoardCANSupply Mode;
    } supplies[] = {{first, instruments::tbcsBoardChannels_5V}, {second, instruments::tbcsBoardChannels_12V}};
    for (const auto& supply : supplies) {
        auto& test = AddTest(std::make_unique<TCANExcitationModuleTest>());
        // The tolerance is fixed at 5 percent with no absolute part, so a reference of 0 would
        // leave no tolerance at all.
        test.InitAbsRelTest(supply.Reference, 5, 0);
        test.CANExcitationMode = supply.Mode;
        test.SetModuleChIndex(AChIndex);
    }
}

// Appends two tests for one channel, the sensor supply first and the input after it. Neither is
// returned, so everything a caller wants to vary has to come in as an argument.
void TMarokinTestModule::AddTachoTests(std::int32_t AChIndex, double AReference, double ARelError,
                                       double ATestFrequency, double ATestAmplitude, double ATestDCOffset,
                                       double AMaxPeriodRelErr)
{
    auto& supply = AddTest(std::make_unique<TTachoSupplyTest>());
    // ARelError applies to the supply alone, with no absolute part; the input is judged by
    // AMaxPeriodRelErr instead.
    supply.InitAbsRelTest(AReference, ARelError, 0);
    supply.SetModuleChIndex(AChIndex);
    auto& input = AddTest(std::make_unique<TTachoInputTest>());
    input.TestFrequency = ATestFrequency;
    input.TestAmplitude = ATestAmplitude;
    input.TestDCOffset = ATestDCOffset;
    input.MaxPeriodRelErr = AMaxPeriodRelErr;
    input.SetModuleChIndex(AChIndex);
}

// ---- Bridge

double TMarokinTestModule::CalcShuntedArmDebalance(double ABridgeResistance, double ARs)
{
    // The shunt lies across the arm whose voltage is taken. For 350 ohm and 30000 ohm the arm
    // drops to about 345.96 ohm.
    const double parallel = ABridgeResistance * ARs / (ABridgeResistance + ARs);
    // The divider ratio less one half, in thousandths of the excitation. With 345.96 ohm against
    // 350 ohm the ratio is about 0.4971, which gives about -2.90; a shunt across this arm always
    // pulls the result below zero for positive resistances.
    const double result = (parallel / (ABridgeResistance + parallel) - 0.5) * 1000;
    // Zero or infinite resistances can end in a division of 0 by 0 or a similar undefined value.
    // The answer is then 0, the same as for a balanced bridge, so a caller cannot tell the two
    // apart.
    return std::isfinite(result) ? result : 0.0;
}

// The counterpart of CalcShuntedArmDebalance with the voltage taken across the arm that is not
// shunted. The two ratios add up to 1, so the size is the same and the sign is opposite: 350 ohm
// and 30000 ohm give about +2.90.
double TMarokinTestModule::CalcShuntDebalance(double ABridgeResistance, double ARs)
{
    const double parallel = ABridgeResistance * ARs / (ABridgeResistance + ARs);
    const double result = (ABridgeResistance / (parallel + ABridgeResistance) - 0.5) * 1000;
    return std::isfinite(result) ? result : 0.0;
}

TBridgeTest& TMarokinTestModule::AddBridgeTest(std::int32_t ARangeIndex, instruments::TBridgeMode ABridgeMode,
                                               instruments::TBridgeSubType ABridgeSubType, double ABridgeResistance,
                                               double ABalancedLimit, double AExcitationVoltage, std::int32_t AChIndex)
{
    // One test in the plan carries four checks, each with its own limits: excitation voltage,
    // balanced bridge, debalanced bridge and short. The settings of the bridge are made first, the
    // limits after them.
    auto& test = AddTest(std::make_unique<TBridgeTest>());
    test.RangeIdx = ARangeIndex;
    test.BridgeMode = ABridgeMode;
    test.BridgeTypeIdx = GetBridgeTypeIndex(ABridgeMode);
    test.BridgeResistance = ABridgeResistance;
    test.ExcitationV = AExcitationVoltage;
    test.WithBridgeSubType(ABridgeSubType);
    test.SetModuleChIndex(AChIndex);

    double relative = 0;
    double absolute = 0;
    GetExcitationTolerance(AExcitationVoltage, relative, absolute);
    // The relative tolerance is a percentage. For 5 V with 0.1 percent and 0.001 V absolute the
    // half width is 0.005 + 0.001 = 0.006 V, plus the wire resistance error, which is asked of the
    // test after its mode and resistance have been set.
    const double halfWidth = AExcitationVoltage * relative / 100 + absolute
                             + test.TestboardWireResistanceError(static_cast<float>(AExcitationVoltage));
    double minimum = AExcitationVoltage - halfWidth;
    double maximum = AExcitationVoltage + halfWidth;
    // For this subtype both limits move down by 0.008, so the window keeps its width but is no
    // longer centred on the excitation voltage.
    if (ABridgeSubType == instruments::bstGM) {
        minimum -= 0.008;
        maximum -= 0.008;
        // Halving follows the shift, so the shift counts half as well: limits of 4.994 and 5.006
        // become 4.986 and 4.998 and then 2.493 and 2.499. Quarter bridges of the other subtypes
        // keep the full voltage.
        if (ABridgeMode == instruments::bmQ120 || ABridgeMode == instruments::bmQ350) {
            minimum /= 2;
            maximum /= 2;
        }
    }
    test.VoltageTest().InitMinMaxTest(minimum, maximum);
    // ABalancedLimit is the half width around zero and must not be negative, or the minimum would
    // lie above the maximum.
    test.BalancedTest().InitMinMaxTest(-ABalancedLimit, ABalancedLimit);

    // The expected value follows from the bridge resistance: 350 ohm gives about -2.90 and 120 ohm
    // about -1.00.
    double debalance = CalcShuntedArmDebalance(ABridgeResistance, MarokinBuilderDebalanceShunt);
    // These subtypes expect the debalance with the opposite sign. The flip must come before the
    // limits are formed: 350 ohm then gives about 2.80 to 3.00 instead of -3.00 to -2.80.
    if (ABridgeSubType == instruments::bstGM || ABridgeSubType == instruments::bstScania
        || ABridgeSubType == instruments::bstInverted)
        debalance = -debalance;
    test.DebalancedTest().InitMinMaxTest(debalance - 0.1, debalance + 0.1);
    test.ShortTest().InitMinMaxTest(-1, 1);
    return test;
}

// ---- Counters

TCounterTest& TMarokinTestModule::AddCounterTests(std::int32_t AChIndex, bool ASingleLine)
{
    // A single-line counter gets the counter test alone. Otherwise two excitation tests and, where
    // the module has one, a digital output pin test go into the plan ahead of it, which makes
    // three or four tests in all.
    if (!ASingleLine) {
        double first = 0;
        double second = 0;
        GetCounterExcitationReferences(first, second);
        for (const double reference : {first, second}) {
            auto& supply = AddTest(std::make_unique<TCounterExcTest>());
            supply.InitAbsRelTest(reference, 5, 0);
            supply.SetModuleChIndex(AChIndex);
        }
        const TCounterDigitalOutPinTestType pinTestType = GetCounterDigitalOutPinTestType();
        // A module that answers pttNone has no pin to test, so no test is created, rather than one
        // without references.
        if (pinTestType != pttNone) {
            auto& pin = AddTest(std::make_unique<TCounterDigitalOutPinTest>());
            pin.WithTestType(pinTestType);
            switch (pinTestType) {
            case pttStandard:
                // The enabled reference is one eleventh of the disabled 5, about 0.4545. Both
                // levels are above zero, so a relative error is enough.
                pin.WithTestBoardMode(instruments::tbmAlarmPin)
                    .WithDisabledReference(5)
                    .WithEnabledReference(5.0 / 11)
                    .WithRelativeError(5);
                pin.SetReportDescription(QString());
                break;
            case pttDSUB25:
                // Here the enabled level is the higher one, the reverse of the other two connector
                // types, so the references must not be swapped to look alike.
                pin.WithTestBoardMode(instruments::tbmAlarmPin)
                    .WithDisabledReference(0.289)
                    .WithEnabledReference(3)
                    .WithRelativeError(5);
                pin.SetReportDescription(QStringLiteral("DB Connector"));
                break;
            case pttDSUB15:
                // The enabled reference is 0, where a relative error would leave no tolerance; an
                // absolute error of 0.2 is used instead. This type alone also has its pull-up
                // checked.
                pin.WithTestBoardMode(instruments::tbmAOMulti)
                    .WithDisabledReference(5)
                    .WithEnabledReference(0)
                    .WithAbsoluteError(0.2)
                    .WithPullUpCheckEnabled(true)
                    .WithPullUpEnabled(true)
                    .WithPullUpReference(5);
                pin.SetReportDescription(QString());
                break;
            case pttNone:
                break;
            }
            pin.SetModuleChIndex(AChIndex);
        }
    }
    auto& counter = AddTest(std::make_unique<TCounterTest>());
    counter.SingleLineCounter = ASingleLine;
    counter.SetModuleChIndex(AChIndex);
    // Only the counter test is returned. The excitation and pin tests appended before it are out
    // of reach through this result.
    return counter;
}

// ---- Charge

TChargeTest& TMarokinTestModule::AddChargeTest(std::int32_t ARangeIndex, const QString& ARange,
                                               double AReferenceVoltage, double AFrequency)
{
    auto& test = AddTest(std::make_unique<TChargeTest>());
    test.InitChargeTest(ARangeIndex, ARange, AReferenceVoltage, AFrequency);
    return test;
}

TChargeOffsetTest& TMarokinTestModule::AddChargeOffsetTest(std::int32_t ARangeIndex, const QString& ARange,
                                                           std::int32_t ALPFilterIndex, std::int32_t AHPFilterIndex,
                                                           double AAbsError)
{
    auto& test = AddTest(std::make_unique<TChargeOffsetTest>());
    // InitChargeOffsetTest takes the high-pass index before the low-pass index, the reverse of
    // this builder's own parameters. Both are integers, so the compiler would not notice a swap.
    test.InitChargeOffsetTest(ARangeIndex, ARange, AHPFilterIndex, ALPFilterIndex, AAbsError);
    const double frequency = GetChargeHPFilter(ARangeIndex, AHPFilterIndex);
    // A family without that filter (no frequency) keeps the kind's rise time.
    const double riseTime = std::nearbyint(1000.0 / frequency);
    // A frequency of 0.5 Hz gives a rise time of 2000 ms. At 0 Hz the division yields infinity,
    // which fails the first condition; the second keeps the cast within the range of a 32-bit
    // integer.
    if (std::isfinite(riseTime) && std::fabs(riseTime) < 2147483647.0)
        test.WithRiseTime(static_cast<std::int32_t>(riseTime));
    // The description is written from the frequency whether or not a rise time was set above.
    test.SetReportDescription(QStringLiteral("HP ") + core::FloatToStr(frequency) + QStringLiteral("Hz"));
    return test;
}

// Takes the high-pass index before the low-pass index, unlike AddChargeOffsetTest, so an argument
// list cannot be copied from one call to the other. No rise time is derived from the filter here.
TChargeDriftTest& TMarokinTestModule::AddChargeDriftTest(std::int32_t ARangeIndex, const QString& ARange,
                                                         std::int32_t AHPFilterIndex, std::int32_t ALPFilterIndex,
                                                         double AAbsError)
{
    auto& test = AddTest(std::make_unique<TChargeDriftTest>());
    test.InitChargeDriftTest(ARangeIndex, ARange, AHPFilterIndex, ALPFilterIndex, AAbsError);
    return test;
}

TChargeInjectionTest& TMarokinTestModule::AddChargeInjectionTest(std::int32_t ARangeIndex, const QString& ARange)
{
    auto& test = AddTest(std::make_unique<TChargeInjectionTest>());
    test.InitChargeInjectionTest(ARangeIndex, ARange);
    return test;
}

TChargeAdapterReadTest& TMarokinTestModule::AddChargeAdapterReadTest()
{
    // The test needs no range, tolerance or channel and goes into the plan just as its constructor
    // leaves it.
    return AddTest(std::make_unique<TChargeAdapterReadTest>());
}

} // namespace velmora::procedure
