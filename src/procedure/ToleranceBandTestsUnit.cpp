// Verdicts, texts and file elements of the tolerance-band test kinds.
#include "procedure/ToleranceBandTestsUnit.h"

#include "core/VelmoraUtils.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/Measurement.h"
#include "procedure/TestKindTexts.h"

#include <QVariant>

#include <cmath>

namespace velmora::procedure {

namespace {

// The voltage input impedance of the standard multimeter in ohms.
double PolarizationMultimeterImpedance()
{
    // The multimeter is looked up on each call and not kept, so the impedance always belongs to
    // the device that is set at the time of the measurement.
    const instruments::TMultimeter* multimeter = instruments::StandardExternalDevices().Multimeter();
    // A missing multimeter is an error and not an impedance of 0, because 0 would pass as a valid
    // number into the divider of FinishAdjustmentTest.
    if (!multimeter)
        throw core::Exception(QStringLiteral("Multimeter is not assigned."));
    return multimeter->VoltageInputImpedanceValue();
}

} // namespace

// Kinds built on this one assign FXMLName again in their own constructors. Those run later, so
// this name stays only where nothing replaces it.
TAbsRelTest::TAbsRelTest() { FXMLName = QStringLiteral("AbsRelTest"); }

QString TAbsRelTest::GetDetailString() const
{
    QString detail = TSingleTest::GetDetailString();
    // The band is shown as one absolute error in the unit of the test: Reference 10, RelErr 0.1
    // and AbsErr 0.005 give an expected part of "10+-0.015 V".
    core::AppendWithSeparator(detail,
                              QStringLiteral("Measured: ") + KindTextGeneral15(MeasuredValue) +
                                  QStringLiteral(", expected: ") + KindTextGeneral15(Reference) + QStringLiteral("+-") +
                                  KindTextGeneral15(MaxError()) + QLatin1Char(' ') + AUnit,
                              QStringLiteral(", "));
    return detail;
}

void TAbsRelTest::IncreaseTolerance(double AFactor)
{
    // MaxError is linear in both parts, so scaling both scales the whole band by exactly AFactor.
    // The old values are overwritten: two calls with 2 widen the band four times.
    RelErr *= AFactor;
    AbsErr *= AFactor;
}

// Shared by the result and the specs output, so that both describe the limits with the same
// attributes. The measured value is left to WriteXML, since the specs have none.
void TAbsRelTest::WriteAbsRelLimits(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    AXML.SetAttr(ANode, QStringLiteral("Reference"), Reference);
    if (!AUnit.isEmpty())
        AXML.SetAttr(ANode, QStringLiteral("Unit"), AUnit);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), AbsErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("RelErr"), RelErr, 0);
}

void TAbsRelTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    WriteAbsRelLimits(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("Measured"), MeasuredValue, 0);
}

void TAbsRelTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteSpecsXML(AXML, ANode);
    WriteAbsRelLimits(AXML, ANode);
}

// The relative error comes before the absolute one here, while InitInternalCheck takes them the
// other way round. Both are doubles, so the compiler does not notice a swap.
void TAbsRelTest::InitAbsRelTest(double AReference, double ARelError, double AAbsError)
{
    Reference = AReference;
    RelErr = ARelError;
    AbsErr = AAbsError;
}

// RelErr is in percent and AbsErr in the unit of the reference. The absolute value keeps the band
// positive for negative references: -10 with 0.1 % and 0.002 gives 0.012, not 0.002 - 0.01.
double TAbsRelTest::MaxError() const { return std::fabs(Reference) * RelErr / 100 + AbsErr; }

void TAbsRelTest::FinishAbsRelTest(double AMeasValue)
{
    // The raw reading is kept for the detail text and the file; only the percentage of the
    // tolerance used goes into the verdict.
    MeasuredValue = AMeasValue;
    const double maxError = MaxError();
    // The band is symmetric about the signed Reference, so for -10 and an error of 0.012 the
    // limits are -10.012 and -9.988, with the lower one still passed first.
    FinishTest(instruments::TPercentOfToleranceHelper::PercOfErrorFromMinMax(AMeasValue, Reference - maxError,
                                                                             Reference + maxError));
}

// ---------------------------------------------------------------------------------------------

TExcitationCurrentTest::TExcitationCurrentTest()
{
    AUnit = QStringLiteral("mA");
    FXMLName = QStringLiteral("ExcCurrent");
    FTestGroupType = tgExcitation;
}

bool TExcitationCurrentTest::SharesSetupWith(const TSingleTest& AExample) const
{
    // The cast accepts this kind and anything derived from it; any other kind yields null and
    // never shares a setup. The values are compared exactly, so even a tiny difference in the
    // reference or the warm-up current keeps two tests apart.
    const auto* example = dynamic_cast<const TExcitationCurrentTest*>(&AExample);
    return example && Reference == example->Reference && WaitTime == example->WaitTime &&
           WarmUpTime == example->WarmUpTime && WarmUpCurrent == example->WarmUpCurrent;
}

void TExcitationCurrentTest::InitWarmUp(std::int32_t AWaitTime, std::int32_t AWarmUpTime, float AWarmUpCurrent)
{
    WaitTime = AWaitTime;
    // The overload with two arguments does the rest and leaves WaitTime untouched. With integers
    // the first argument means the wait time here but the warm-up time there, so dropping an
    // argument changes the meaning of the others.
    InitWarmUp(AWarmUpTime, AWarmUpCurrent);
}

void TExcitationCurrentTest::InitWarmUp(std::int32_t AWarmupTime, float AWarmUpCurrent)
{
    WarmUpTime = AWarmupTime;
    WarmUpCurrent = AWarmUpCurrent;
}

TExcitationCurrentTest& TExcitationCurrentTest::WithEnableResistanceMode(bool AValue)
{
    EnableResistanceMode = AValue;
    // Returning the test itself lets the call be chained onto its creation or other settings.
    return *this;
}

// ---------------------------------------------------------------------------------------------

TExcitationVoltageTest::TExcitationVoltageTest() : FInternalCheck(std::make_unique<TAbsRelTest>())
{
    AUnit = QStringLiteral("V");
    FXMLName = QStringLiteral("ExcVoltage");
    FTestGroupType = tgExcitation;
}

TExcitationVoltageTest::~TExcitationVoltageTest() = default;

QString TExcitationVoltageTest::GetDescription() const
{
    QString description = TAbsRelTest::GetDescription();
    if (ExcitationType != etDefault)
        core::AppendWithSeparator(description, QStringLiteral("Type: ") + ExcitationTypeToFriendlyName(ExcitationType),
                                  QStringLiteral(", "));
    return description;
}

void TExcitationVoltageTest::IncreaseTolerance(double AFactor)
{
    TAbsRelTest::IncreaseTolerance(AFactor);
    // The nested check holds its own copy of the errors and must be scaled separately.
    // InitInternalCheck overwrites these errors, so a tolerance increased before that call is lost
    // for the check.
    FInternalCheck->IncreaseTolerance(AFactor);
}

QString TExcitationVoltageTest::RangeText() const
{
    // The invariant format keeps the decimal separator independent of the user's locale, so the
    // text in the file is the same on every machine. A range of 2.5 becomes "2.5V", without a
    // space.
    return core::FloatToStr(Range, core::InvariantFormatSettings()) + AUnit;
}

void TExcitationVoltageTest::WriteExcitationSettings(core::TXMLSetup& AXML, core::TVzNode* ANode, bool ASpecs)
{
    // Default settings are expressed by leaving the attribute out, which is why the empty names
    // that the two conversion functions return for them are never written.
    if (ExcitationType != etDefault)
        AXML.SetAttr(ANode, QStringLiteral("ExcitationType"), ExcitationTypeToName(ExcitationType));
    if (ExcitationSense != esDefault)
        AXML.SetAttr(ANode, QStringLiteral("ExcitationSense"), ExcitationSenseToName(ExcitationSense));
    AXML.SetAttr(ANode, QStringLiteral("InputTypeIndex"), InputTypeIndex);
    if (InternalCheckEnabled) {
        // The nested check writes its limits, and for results its measured value, into a child
        // element. Its attribute names therefore do not collide with those this test has already
        // written to ANode.
        core::TVzNode* check = AXML.CreateNode(ANode, QStringLiteral("InternalCheck"));
        if (ASpecs)
            FInternalCheck->WriteSpecsXML(AXML, check);
        else
            FInternalCheck->WriteXML(AXML, check);
    }
    // A range of practically 0 means that none was set. The small threshold avoids an exact
    // comparison of floating-point numbers.
    if (std::fabs(Range) > 1e-12)
        AXML.SetAttr(ANode, QStringLiteral("Range"), RangeText());
    AXML.SetAttr(ANode, QStringLiteral("HasMultimeterReference"), HasMultimeterReference);
}

void TExcitationVoltageTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAbsRelTest::WriteXML(AXML, ANode);
    WriteExcitationSettings(AXML, ANode, false);
}

void TExcitationVoltageTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAbsRelTest::WriteSpecsXML(AXML, ANode);
    WriteExcitationSettings(AXML, ANode, true);
}

// The default answer for this family; TExcitationVoltageLoadTest returns true instead.
bool TExcitationVoltageTest::NeedsLoad() const { return false; }

void TExcitationVoltageTest::InitInternalCheck(double AAbsErr, double ARelErr)
{
    // Reference and AUnit are copied now, so they must be set before this call; later changes do
    // not reach the nested check. The arguments swap places on the way, because InitAbsRelTest
    // expects the relative error first.
    InternalCheckEnabled = true;
    FInternalCheck->AUnit = AUnit;
    FInternalCheck->InitAbsRelTest(Reference, ARelErr, AAbsErr);
}

// The reading and the verdict land in the nested check. MeasuredValue and the result of this test
// come from its own finish call and stay as they are.
void TExcitationVoltageTest::FinishInternalCheck(double AMeasuredVal) { FInternalCheck->FinishAbsRelTest(AMeasuredVal); }

double TExcitationVoltageTest::CalculateUncertainty() const
{
    // An uncertainty is determined only in the check step; every other step reports 0.
    if (FCalibrationStep != csCheck)
        return 0;
    // The calculation starts from the nominal Reference and not from the measured value. The
    // spread and the number of samples must already be stored in this test when it is called.
    instruments::TMeasurement measurement(Reference);
    measurement.WithStandardDeviation(FTypeAUncertainty).WithSamplesCount(FSamplesCount);
    // The option picks between a budget calculated for this measurement and the general
    // uncertainty of the external devices, which does not use the measurement object.
    if (core::CalOptions().ImprovedUncertaintyCalculationEnabled())
        return UncertaintyCalcHelper().CalcAIUncertainty(measurement);
    return UncertaintyCalcHelper().ExternalDevicesUncertainty();
}

QString TExcitationVoltageTest::ExcitationTypeToName(TExcitationType AValue)
{
    switch (AValue) {
    case etDefault: return QString();
    case etUnipolar: return QStringLiteral("UNIPOLAR");
    case etBipolar: return QStringLiteral("BIPOLAR");
    case etDC: return QStringLiteral("DC");
    case etAC: return QStringLiteral("AC");
    }
    // Reached only with a value outside the enumeration. The names for the file fail loudly here,
    // while the friendly names for display return an empty text in the same case.
    throw core::Exception(QStringLiteral("Unsupported excitation type"));
}

QString TExcitationVoltageTest::ExcitationSenseToName(TExcitationSense AValue)
{
    switch (AValue) {
    case esDefault: return QString();
    case esInternal: return QStringLiteral("INTERNAL");
    case esExternal: return QStringLiteral("EXTERNAL");
    }
    throw core::Exception(QStringLiteral("Unsupported excitation type"));
}

QString TExcitationVoltageTest::ExcitationTypeToFriendlyName(TExcitationType AValue)
{
    switch (AValue) {
    case etDefault: return QString();
    case etUnipolar: return QStringLiteral("Unipolar");
    case etBipolar: return QStringLiteral("Bipolar");
    case etDC: return QStringLiteral("DC");
    case etAC: return QStringLiteral("AC");
    }
    return QString();
}

QString TExcitationVoltageTest::ExcitationSenseToFriendlyName(TExcitationSense AValue)
{
    switch (AValue) {
    case esDefault: return QString();
    case esInternal: return QStringLiteral("Internal");
    case esExternal: return QStringLiteral("External");
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------

TExcitationVoltageLoadTest::TExcitationVoltageLoadTest() { FXMLName = QStringLiteral("ExcVoltageLoad"); }

bool TExcitationVoltageLoadTest::NeedsLoad() const { return true; }

TACExcitationCheckTest::TACExcitationCheckTest()
{
    FXMLName = QStringLiteral("ACExcCheck");
    TestBoardMode = instruments::tbmExcVoltage;
}

TExcitationSenseTest::TExcitationSenseTest() { FXMLName = QStringLiteral("ExcitationSenseTest"); }

TExcitationReferenceTest::TExcitationReferenceTest() { FXMLName = QStringLiteral("ExcitationReferenceTest"); }

// Must run after the base class has written its attributes, because it sets the same Range
// attribute again, now with the type: 10 V bipolar turns from "10V" into "10V Bipolar".
void TExcitationReferenceTest::RewriteRangeAttr(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    // Same threshold as in WriteExcitationSettings, so a range that was left out there is not
    // added here.
    if (std::fabs(Range) <= 1e-12)
        return;
    QString range = RangeText();
    if (ExcitationType != etDefault)
        range += QLatin1Char(' ') + ExcitationTypeToFriendlyName(ExcitationType);
    AXML.SetAttr(ANode, QStringLiteral("Range"), range);
}

void TExcitationReferenceTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TExcitationVoltageTest::WriteXML(AXML, ANode);
    RewriteRangeAttr(AXML, ANode);
}

void TExcitationReferenceTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TExcitationVoltageTest::WriteSpecsXML(AXML, ANode);
    RewriteRangeAttr(AXML, ANode);
}

// ---------------------------------------------------------------------------------------------

TPolarizationVoltageAdjustTest::TPolarizationVoltageAdjustTest() = default;

bool TPolarizationVoltageAdjustTest::GetAdjustmentCheckSupported() const { return true; }

QString TPolarizationVoltageAdjustTest::GetDetailString() const
{
    QString detail = TAbsRelTest::GetDetailString();
    // The hint is tied to the verdict, which for this kind judges the gain and not the voltage
    // shown in the base text.
    if (FTestResult == trFail || FTestResult == trWarn)
        core::AppendWithSeparator(detail, QStringLiteral("Adjustment factor differs from standard value!"),
                                  QStringLiteral(", "));
    return detail;
}

void TPolarizationVoltageAdjustTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TExcitationVoltageTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("ExpectedFactorMin"), ExpectedAdjustmentGainMin, 0);
    AXML.WriteDouble(ANode, QStringLiteral("ExpectedFactorMax"), ExpectedAdjustmentGainMax, 0);
    // The factor is not stored but calculated again from Reference and CorrectedMeasuredValue, so
    // changing either after the test has finished would write a factor that no longer matches the
    // verdict.
    AXML.WriteDouble(ANode, QStringLiteral("Factor"), CalculateGain(), 0);
    AXML.WriteDouble(ANode, QStringLiteral("CorrectedMeasuredValue"), CorrectedMeasuredValue, 0);
}

void TPolarizationVoltageAdjustTest::SetExpectedAdjustmentGain(float AGainMin, float AGainMax)
{
    ExpectedAdjustmentGainMin = AGainMin;
    ExpectedAdjustmentGainMax = AGainMax;
}

// The factor that brings the corrected reading to the reference: 200 V wanted and 198 V corrected
// give about 1.0101. CorrectedMeasuredValue must have been set by FinishAdjustmentTest before.
double TPolarizationVoltageAdjustTest::CalculateGain() const { return Reference / CorrectedMeasuredValue; }

void TPolarizationVoltageAdjustTest::FinishAdjustmentTest(double AValue)
{
    MeasuredValue = AValue;
    // Throws when no multimeter is assigned. The raw reading is stored by then, but the corrected
    // value and the verdict are not.
    const double inputImpedance = PolarizationMultimeterImpedance();
    // A module without impedance adds nothing, also with the simulated multimeter's 0 ohm (0 / 0).
    const double divider = ModuleImpedance == 0 ? 0.0 : ModuleImpedance / (inputImpedance + ModuleImpedance);
    CorrectedMeasuredValue = AValue + AValue * divider;
    // CalculateGain reads CorrectedMeasuredValue, so the assignment above has to come first. The
    // percentage refers to the expected gain range; RelErr and AbsErr play no part in this
    // verdict.
    FinishTest(instruments::TPercentOfToleranceHelper::PercOfErrorFromMinMax(CalculateGain(), ExpectedAdjustmentGainMin,
                                                                             ExpectedAdjustmentGainMax));
}

// ---------------------------------------------------------------------------------------------

TMaro43SupplyVoltageTest::TMaro43SupplyVoltageTest()
{
    AUnit = QStringLiteral("V");
    // The same element name as TExcitationVoltageTest, so a reader of the file cannot tell the two
    // kinds apart by the element alone.
    FXMLName = QStringLiteral("ExcVoltage");
    FTestGroupType = tgExcitation;
    FModuleChIndex = -1;
}

TCANExcitationTest::TCANExcitationTest()
{
    AUnit = QStringLiteral("V");
    FXMLName = QStringLiteral("CANExcitation");
    FTestGroupType = tgMotherboard;
    FModuleChIndex = -1;
}

void TCANExcitationTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAbsRelTest::WriteXML(AXML, ANode);
    // The port follows from the supply mode, whatever the voltage. No supply at all counts as port
    // 1, and the board channel modes write no PortIndex because they belong to neither CAN port.
    // Without a default branch, the compiler can warn when a new mode is not handled.
    switch (CANExcitationMode) {
    case instruments::tbcsCAN2_5V:
    case instruments::tbcsCAN2_12V:
        AXML.SetAttr(ANode, QStringLiteral("PortIndex"), QStringLiteral("2"));
        break;
    case instruments::tbcsNone:
    case instruments::tbcsCAN1_5V:
    case instruments::tbcsCAN1_12V:
        AXML.SetAttr(ANode, QStringLiteral("PortIndex"), QStringLiteral("1"));
        break;
    case instruments::tbcsBoardChannels_5V:
    case instruments::tbcsBoardChannels_12V:
        break;
    }
}

// Only the group is replaced here; unit and element name come from the base constructor, which has
// already run.
TCANExcitationModuleTest::TCANExcitationModuleTest() { FTestGroupType = tgExcitation; }

TShuntResistorTest::TShuntResistorTest()
{
    AUnit = QStringLiteral("Ohm");
    FXMLName = QStringLiteral("ShuntResistance");
    FTestGroupType = tgBridge;
}

void TShuntResistorTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAbsRelTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("UPos"), UPos, 0);
    AXML.WriteDouble(ANode, QStringLiteral("UNeg"), UNeg, 0);
}

void TShuntResistorTest::FinishShuntResTest(double APosVoltage, double ANegVoltage)
{
    UPos = APosVoltage;
    UNeg = ANegVoltage;
    // Half the difference of the two readings removes an offset common to both. With 1.01 V, -0.99
    // V and 0.001 A the result is 2 / 0.001 / 2 = 1000 Ohm. ANegVoltage must keep its sign, and
    // IMeas must be set, not zero and in amperes for volt readings, before this call.
    FinishAbsRelTest((UPos - UNeg) / IMeas / 2);
}

// Sets only the group. The IEPE current and voltage kinds below bring their own unit and element
// name.
TIEPETest::TIEPETest() { FTestGroupType = tgExcitation; }

void TIEPETest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAbsRelTest::WriteXML(AXML, ANode);
    // Written with the results and with the specs, so that an entry can be matched to its
    // excitation in either output.
    AXML.SetAttr(ANode, QStringLiteral("ExcitationIndex"), ExcitationIndex);
}

void TIEPETest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAbsRelTest::WriteSpecsXML(AXML, ANode);
    AXML.SetAttr(ANode, QStringLiteral("ExcitationIndex"), ExcitationIndex);
}

TIEPECurrentTest::TIEPECurrentTest()
{
    // The reference, the errors and the reading have to be in mA as well, since nothing in the
    // tolerance calculation converts units.
    AUnit = QStringLiteral("mA");
    FXMLName = QStringLiteral("IEPECurrent");
}

TIEPEVoltageTest::TIEPEVoltageTest()
{
    AUnit = QStringLiteral("V");
    FXMLName = QStringLiteral("IEPEVoltage");
}

TTachoSupplyTest::TTachoSupplyTest()
{
    AUnit = QStringLiteral("V");
    FXMLName = QStringLiteral("TachoSupplyVoltage");
    FTestGroupType = tgCounters;
}

TRatiometricSupplyTest::TRatiometricSupplyTest()
{
    AUnit = QStringLiteral("V");
    FXMLName = QStringLiteral("RatiometricSupplyVoltage");
    // Apart from the element name, this group is what separates the kind from TTachoSupplyTest,
    // whose constructor uses the same unit.
    FTestGroupType = tgRatiometricSupply;
}

} // namespace velmora::procedure
