// Verdicts, uncertainties, the safe source voltage and file elements of the charge kinds.
#include "procedure/ChargeTestsUnit.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/Measurement.h"

#include <QVariant>

#include <cmath>

namespace velmora::procedure {

namespace {

// The source may deviate this many percent from the nominal voltage: the adapter's capacitor is
// never driven beyond it, whatever its calibrated value says.
constexpr double ChargeVoltageLimitPercent = 10;

// The uncertainty of the adapter's capacitor per unit of capacitance.
constexpr double ChargeAdapterUncertaintyPerCapacitance = 2.5e-15;

// The unit and class names are fixed here, so a warning from another test kind sent through this
// helper would be logged as coming from TChargeTest.
core::TExtendedLogData ChargeTestLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("ChargeTestsUnit"), QStringLiteral("TChargeTest"), AMethod);
}

// Gives the finish methods of the five measuring kinds one common way to turn a value and its
// limits into the percent figure for FinishTest. The lower limit comes before the upper one, so
// callers must pass an ordered band.
double ChargeBandPercent(double AMeasured, double ALow, double AHigh)
{
    return instruments::TPercentOfToleranceHelper::PercOfErrorFromMinMax(AMeasured, ALow, AHigh);
}

// In the charge group, and the example of the same class.
template <typename T>
const T* ChargeStepExample(const TSingleTest& ATest, const TSingleTest& AExample)
{
    // The group is read from this test; the example is judged by its class alone.
    if (ATest.TestGroupType() != tgCharge)
        return nullptr;
    // The pointer form of dynamic_cast yields nullptr for an example of another class, so each
    // caller has to test the result before it compares fields.
    return dynamic_cast<const T*>(&AExample);
}

} // namespace

TChargeTest::TChargeTest()
{
    // The group set here is what ChargeStepExample looks at: in another group SharesSetupWith
    // would be false for every example.
    FXMLName = QStringLiteral("Charge");
    FTestGroupType = tgCharge;
}

void TChargeTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    AXML.SetAttr(ANode, QStringLiteral("ReferenceCapacitance"), FReferenceCapacitance);
    AXML.SetAttr(ANode, QStringLiteral("ReferenceVoltage"), FReferenceVoltage);
    // The charge is not stored but computed as capacitance times voltage, so it agrees with the
    // two attributes above: 100 and 10 give 1000.
    AXML.WriteDouble(ANode, QStringLiteral("Charge"), ReferenceCharge(), 0);
    AXML.WriteDouble(ANode, QStringLiteral("Frequency"), FFrequency, 0);
    AXML.WriteDouble(ANode, QStringLiteral("RelErr"), FRelativeError, 0);
    AXML.WriteBoolean(ANode, QStringLiteral("MeasureOffsetEnabled"), FMeasureOffsetEnabled, false);
}

void TChargeTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    AXML.SetAttr(ANode, QStringLiteral("ReferenceCapacitance"), FReferenceCapacitance);
    AXML.SetAttr(ANode, QStringLiteral("ReferenceVoltage"), FReferenceVoltage);
    AXML.WriteDouble(ANode, QStringLiteral("Reference"), ReferenceCharge(), 0);
    AXML.WriteDouble(ANode, QStringLiteral("Measured"), FMeasuredCharge, 0);
    AXML.WriteDouble(ANode, QStringLiteral("ActualCapacitance"), FActualCapacitance, 0);
    // The voltage is worked out again while the file is written, so an undefined capacitance or a
    // clipped voltage puts its warnings into the log once more.
    AXML.WriteDouble(ANode, QStringLiteral("ActualVoltage"), GetActualVoltage(), 0);
    AXML.WriteDouble(ANode, QStringLiteral("Frequency"), FFrequency, 0);
    AXML.WriteDouble(ANode, QStringLiteral("RelErr"), FRelativeError, 0);
    AXML.WriteBoolean(ANode, QStringLiteral("MeasureOffsetEnabled"), FMeasureOffsetEnabled, false);
    // The offset is only recorded. FinishChargeTest judges the charge exactly as it is passed in,
    // so a correction for the offset has to happen before that call.
    if (FMeasureOffsetEnabled)
        AXML.WriteDouble(ANode, QStringLiteral("MeasuredOffset"), FMeasuredOffset, 0);
}

bool TChargeTest::SharesSetupWith(const TSingleTest& AExample) const
{
    const auto* example = ChargeStepExample<TChargeTest>(*this, AExample);
    // The doubles are compared exactly, so values that differ in the last digit count as different
    // setups. Capacitances and tolerance are left out: tests that differ just in these still share
    // a setup.
    return example && FRangeIndex == example->FRangeIndex && FReferenceVoltage == example->FReferenceVoltage &&
           FFrequency == example->FFrequency;
}

TChargeTest& TChargeTest::InitChargeTest(std::int32_t ARangeIndex, const QString& ARange, double AReferenceVoltage,
                                         double AFrequency)
{
    // Capacitances and tolerance keep their values here. On a new test that means a tolerance of
    // 0.5 percent and, until WithReferenceCapacitance is called, a reference charge of 0.
    FRangeIndex = ARangeIndex;
    FRange = ARange;
    FReferenceVoltage = AReferenceVoltage;
    FFrequency = AFrequency;
    return *this;
}

// These setters return the same test so that calls can be chained. Reference charge and source
// voltage are derived on demand, so the order among the setters does not matter, but
// InitChargeTest overwrites voltage and frequency and therefore has to come before them.
TChargeTest& TChargeTest::WithActualCapacitance(double AValue) { FActualCapacitance = AValue; return *this; }
TChargeTest& TChargeTest::WithFrequency(double AValue) { FFrequency = AValue; return *this; }
TChargeTest& TChargeTest::WithMeasureOffsetEnabled(bool AValue) { FMeasureOffsetEnabled = AValue; return *this; }
TChargeTest& TChargeTest::WithReferenceCapacitance(double AValue) { FReferenceCapacitance = AValue; return *this; }
TChargeTest& TChargeTest::WithReferenceVoltage(double AValue) { FReferenceVoltage = AValue; return *this; }
TChargeTest& TChargeTest::WithRelativeError(double AValue) { FRelativeError = AValue; return *this; }

void TChargeTest::FinishChargeTest(double AMeasuredCharge)
{
    // Stored first because CalculateUncertainty reads the field, and so that the charge is already
    // in place when FinishTest notifies.
    FMeasuredCharge = AMeasuredCharge;
    const double reference = ReferenceCharge();
    // The absolute value keeps the lower limit below the upper one even for a negative reference.
    // With capacitance 100, voltage 10 and 0.5 percent, the reference is 1000, the tolerance 5 and
    // the band 995 to 1005.
    const double tolerance = std::fabs(reference) * FRelativeError / 100;
    FinishTest(ChargeBandPercent(AMeasuredCharge, reference - tolerance, reference + tolerance));
    // Stored after the finish notification, as the perform step's listeners expect.
    FUncertainty = CalculateUncertainty();
}

double TChargeTest::CalculateUncertainty() const
{
    if (FCalibrationStep != csCheck)
        return 0;
    // Built before the option is examined, so the warnings of GetActualVoltage can appear in the
    // log even when the simpler figure is returned below.
    instruments::TMeasurement measurement(GetActualVoltage());
    measurement.WithMeasurement(FMeasuredCharge, FTypeAUncertainty, FSamplesCount);
    // Grows in proportion to the actual capacitance: a value of 100 gives 2.5e-13.
    const double adapterUncertainty = FActualCapacitance * ChargeAdapterUncertaintyPerCapacitance;
    if (core::CalOptions().ImprovedUncertaintyCalculationEnabled())
        return UncertaintyCalcHelper().CalcChargeAccuracyUncertainty(measurement, FActualCapacitance,
                                                                     adapterUncertainty);
    // This figure depends neither on the measured charge nor on its type A statistics; those enter
    // just the improved calculation.
    return UncertaintyCalcHelper().ExternalDevicesUncertainty();
}

double TChargeTest::GetActualVoltage() const
{
    double voltage = 0;
    // A capacitance of zero or next to it would make the division below meaningless. The voltage
    // then stays 0, which for a positive reference voltage is under the lower limit, so the same
    // call also logs the clipping warning and returns the lower limit: 9 for a reference of 10.
    if (std::fabs(FActualCapacitance) <= 1e-12) {
        core::LogProcedureWarn(ChargeTestLogData(QStringLiteral("GetActualVoltage")),
                               core::Format(QStringLiteral("ReferenceCapacitance=%e ActualCapacitance=%e "
                                                           "ReferenceVoltage=%e ActualVoltage=%e : Actual "
                                                           "capacitance is not defined!"),
                                            {FReferenceCapacitance, FActualCapacitance, FReferenceVoltage, 0.0}));
    } else {
        // Both capacitances must be in the same unit, since only their ratio scales the voltage.
        // With reference capacitance 100 and reference voltage 10, an actual capacitance of 102
        // needs about 9.80, while 80 would need 12.5.
        voltage = ReferenceCharge() / FActualCapacitance;
    }
    // For a reference voltage of 10 the limits are 9 and 11. They are in order only for a
    // reference voltage that is not negative.
    const double minVoltage = FReferenceVoltage - FReferenceVoltage * ChargeVoltageLimitPercent / 100;
    const double maxVoltage = FReferenceVoltage + FReferenceVoltage * ChargeVoltageLimitPercent / 100;
    // The warning is written before the voltage is changed, so the log shows the computed value,
    // such as 12.5, next to the limits.
    if (!(voltage >= minVoltage && voltage <= maxVoltage)) {
        core::LogProcedureWarn(ChargeTestLogData(QStringLiteral("GetActualVoltage")),
                               core::Format(QStringLiteral("ReferenceCapacitance=%e ActualCapacitance=%e "
                                                           "ReferenceVoltage=%e ActualVoltage=%e "
                                                           "MinLimitVoltage=%e MaxLimitVoltage=%e : Actual voltage "
                                                           "has been clipped to a safe limit!"),
                                            {FReferenceCapacitance, FActualCapacitance, FReferenceVoltage, voltage,
                                             minVoltage, maxVoltage}));
        if (voltage < minVoltage)
            voltage = minVoltage;
        else if (voltage > maxVoltage)
            voltage = maxVoltage;
    }
    // Clipping changes the voltage but not ReferenceCharge. An actual capacitance of 80 held at 11
    // gives a charge of 880, while FinishChargeTest still judges against the band around 1000.
    return voltage;
}

// ---------------------------------------------------------------------------------------------

TChargeInjectionTest::TChargeInjectionTest()
{
    FXMLName = QStringLiteral("ChargeInjection");
    FTestGroupType = tgCharge;
}

void TChargeInjectionTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    // ReferenceCharge is here the sum of reference and internal capacitance, not a product with a
    // voltage as in TChargeTest.
    AXML.WriteDouble(ANode, QStringLiteral("Expected"), ReferenceCharge(), 0);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), MaxError(), 0);
}

void TChargeInjectionTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("Measured"), FMeasuredCharge, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Expected"), ReferenceCharge(), 0);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), MaxError(), 0);
}

bool TChargeInjectionTest::SharesSetupWith(const TSingleTest& AExample) const
{
    const auto* example = ChargeStepExample<TChargeInjectionTest>(*this, AExample);
    // The range index is not compared, so injection tests of different ranges can share one setup.
    return example && FSampleRate == example->FSampleRate && FShortType == example->FShortType;
}

TChargeInjectionTest& TChargeInjectionTest::InitChargeInjectionTest(std::int32_t ARangeIndex,
                                                                    const QString& ARangeName)
{
    // The sample rate is left as it is, although SharesSetupWith compares it. The relative error
    // starts at 0, which leaves a band without width until WithRelativeError is called.
    FRangeIndex = ARangeIndex;
    FRange = ARangeName;
    return *this;
}

TChargeInjectionTest& TChargeInjectionTest::WithReferenceCapacitance(double AValue)
{
    FReferenceCapacitance = AValue;
    return *this;
}

TChargeInjectionTest& TChargeInjectionTest::WithInternalCapacitance(double AValue)
{
    FInternalCapacitance = AValue;
    return *this;
}

TChargeInjectionTest& TChargeInjectionTest::WithRelativeError(double AValue)
{
    FRelativeError = AValue;
    return *this;
}

void TChargeInjectionTest::FinishChargeInjectionTest(double AMeasuredCharge)
{
    FMeasuredCharge = AMeasuredCharge;
    const double reference = ReferenceCharge();
    // The error is a percentage of the whole sum: 100 plus 20 at 5 percent allows 6, so the band
    // runs from 114 to 126. There is no absolute value here, so the sum must not be negative or
    // the limits would swap.
    const double maxError = MaxError();
    FinishTest(ChargeBandPercent(AMeasuredCharge, reference - maxError, reference + maxError));
}

// ---------------------------------------------------------------------------------------------

TChargeOffsetTest::TChargeOffsetTest()
{
    FXMLName = QStringLiteral("ChargeOffset");
    FTestGroupType = tgCharge;
}

void TChargeOffsetTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), FAbsoluteError, 0);
}

void TChargeOffsetTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("Measured"), FMeasuredCharge, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), FAbsoluteError, 0);
}

bool TChargeOffsetTest::SharesSetupWith(const TSingleTest& AExample) const
{
    const auto* example = ChargeStepExample<TChargeOffsetTest>(*this, AExample);
    // The rise time belongs to the setup, so tests that let the amplifier settle for different
    // times are kept apart. Range, filter indexes and absolute error may differ.
    return example && FRiseTime == example->FRiseTime && FSampleRate == example->FSampleRate &&
           FShortType == example->FShortType;
}

TChargeOffsetTest& TChargeOffsetTest::InitChargeOffsetTest(std::int32_t ARangeIdx, const QString& ARange,
                                                           std::int32_t AHPFilterIdx, std::int32_t ALPFilterIdx,
                                                           double AAbsoluteError)
{
    // Resets the sample rate to 0, so a rate set before this call is lost. Rise time and reset
    // filter index keep their values.
    InitSRRangeTest(ARangeIdx, ARange, 0);
    FHPFilterIndex = AHPFilterIdx;
    FLPFilterIndex = ALPFilterIdx;
    FAbsoluteError = AAbsoluteError;
    return *this;
}

TChargeOffsetTest& TChargeOffsetTest::WithAbsoluteError(double AValue) { FAbsoluteError = AValue; return *this; }
// Index 0 is a valid filter; a negative value makes HasResetFilterIndex false.
TChargeOffsetTest& TChargeOffsetTest::WithResetFilterIndex(std::int32_t AValue) { FResetFilterIndex = AValue; return *this; }
TChargeOffsetTest& TChargeOffsetTest::WithRiseTime(std::int32_t AValue) { FRiseTime = AValue; return *this; }

void TChargeOffsetTest::FinishChargeOffsetTest(double AMeasuredCharge)
{
    FMeasuredCharge = AMeasuredCharge;
    // The band is centred on zero, so the absolute error must not be negative. With 5, a charge of
    // -4 lies inside and 6 outside.
    FinishTest(ChargeBandPercent(AMeasuredCharge, -FAbsoluteError, FAbsoluteError));
    FUncertainty = CalculateUncertainty();
}

double TChargeOffsetTest::CalculateUncertainty() const
{
    // Without the improved calculation the result is 0, whereas TChargeTest falls back to the
    // uncertainty of the external devices.
    if (FCalibrationStep != csCheck || !core::CalOptions().ImprovedUncertaintyCalculationEnabled())
        return 0;
    // The measured charge is not passed on; the budget rests on the standard deviation and the
    // number of samples.
    instruments::TMeasurement measurement;
    measurement.WithStandardDeviation(FTypeAUncertainty).WithSamplesCount(FSamplesCount);
    return UncertaintyCalcHelper().CalcChargeOffsetUncertainty(measurement);
}

// ---------------------------------------------------------------------------------------------

TChargeDriftTest::TChargeDriftTest()
{
    FXMLName = QStringLiteral("ChargeDrift");
    FTestGroupType = tgCharge;
}

void TChargeDriftTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), FAbsoluteError, 0);
    AXML.WriteString(ANode, QStringLiteral("Unit"), FUnit, QString());
    AXML.WriteInteger(ANode, QStringLiteral("IntervalTime"), FIntervalTime, 0);
}

void TChargeDriftTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), FAbsoluteError, 0);
    AXML.WriteString(ANode, QStringLiteral("Unit"), FUnit, QString());
    AXML.WriteInteger(ANode, QStringLiteral("IntervalTime"), FIntervalTime, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Measurement"), Measured, 0);
}

bool TChargeDriftTest::SharesSetupWith(const TSingleTest& AExample) const
{
    const auto* example = ChargeStepExample<TChargeDriftTest>(*this, AExample);
    // Filter indexes, absolute error and unit are not compared, so tests that differ in these
    // still share a setup.
    return example && FRangeIndex == example->FRangeIndex && FIntervalTime == example->FIntervalTime;
}

TChargeDriftTest& TChargeDriftTest::InitChargeDriftTest(std::int32_t ARangeIdx, const QString& ARange,
                                                        std::int32_t AHPFilterIdx, std::int32_t ALPFilterIdx,
                                                        double AAbsErr)
{
    FRangeIndex = ARangeIdx;
    FRange = ARange;
    FHPFilterIndex = AHPFilterIdx;
    FLPFilterIndex = ALPFilterIdx;
    FAbsoluteError = AAbsErr;
    return *this;
}

TChargeDriftTest& TChargeDriftTest::WithAbsoluteError(double AValue) { FAbsoluteError = AValue; return *this; }
TChargeDriftTest& TChargeDriftTest::WithIntervalTime(std::int32_t AValue) { FIntervalTime = AValue; return *this; }
TChargeDriftTest& TChargeDriftTest::WithUnit(const QString& AValue) { FUnit = AValue; return *this; }

void TChargeDriftTest::FinishChargeDriftTest(double AMeasurement)
{
    // FUnit is just text for the files and nothing is converted, so the measurement must arrive in
    // the unit of FAbsoluteError. This kind stores no uncertainty of its own.
    Measured = AMeasurement;
    FinishTest(ChargeBandPercent(AMeasurement, -FAbsoluteError, FAbsoluteError));
}

// ---------------------------------------------------------------------------------------------

TChargeAdapterTest::TChargeAdapterTest()
{
    FXMLName = QStringLiteral("ChargeAdapterTest");
    FTestGroupType = tgCharge;
}

bool TChargeAdapterTest::GetAdjustmentCheckSupported() const { return true; }

void TChargeAdapterTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("Frequency"), FFrequency, 0);
    // Derived as reference charge divided by reference capacitance, for example 1000 / 100 = 10.
    // The capacitance must be set to a nonzero value before the test is written.
    AXML.WriteDouble(ANode, QStringLiteral("InputVoltage"), GetReferenceVoltage(), 0);
    AXML.WriteDouble(ANode, QStringLiteral("RelErr"), FRelativeError, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Expected"), FReferenceCapacitance, 0);
}

void TChargeAdapterTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("Frequency"), FFrequency, 0);
    AXML.WriteDouble(ANode, QStringLiteral("InputVoltage"), GetReferenceVoltage(), 0);
    AXML.WriteDouble(ANode, QStringLiteral("RelErr"), FRelativeError, 0);
    AXML.WriteString(ANode, QStringLiteral("Unit"), FUnit, QString());
    if (FCalibrationStep == csAdjustment)
        AXML.WriteDouble(ANode, QStringLiteral("ReferenceCapacitance"), FReferenceCapacitorCapacitance, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Expected"), FReferenceCapacitance, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Measured"), FMeasuredCapacitance, 0);
}

TChargeAdapterTest& TChargeAdapterTest::WithFrequency(double AValue) { FFrequency = AValue; return *this; }

TChargeAdapterTest& TChargeAdapterTest::WithReferenceCapacitance(double AValue)
{
    // Moves the centre of the band and also the input voltage, which is derived from this value.
    FReferenceCapacitance = AValue;
    return *this;
}

TChargeAdapterTest& TChargeAdapterTest::WithReferenceCapacitorCapacitance(double AValue)
{
    // This value goes into the adjustment result but plays no part in the verdict, which uses
    // FReferenceCapacitance.
    FReferenceCapacitorCapacitance = AValue;
    return *this;
}

TChargeAdapterTest& TChargeAdapterTest::WithReferenceCharge(double AValue) { FReferenceCharge = AValue; return *this; }
TChargeAdapterTest& TChargeAdapterTest::WithRelativeError(double AValue) { FRelativeError = AValue; return *this; }
TChargeAdapterTest& TChargeAdapterTest::WithUnit(const QString& AValue) { FUnit = AValue; return *this; }

void TChargeAdapterTest::FinishChargeAdapterTest(double AMeasVal)
{
    FMeasuredCapacitance = AMeasVal;
    // For a reference capacitance of 100 and 2 percent the limits are 98 and 102.
    FinishTest(ChargeBandPercent(AMeasVal, FReferenceCapacitance * (1 - FRelativeError / 100),
                                 FReferenceCapacitance * (1 + FRelativeError / 100)));
}

double TChargeAdapterTest::DetermineReferenceCapacitance(double ACapacitance, double ARelativeTolerance)
{
    // The tolerance is taken from the given capacitance, not from the nominal one. At 5 percent,
    // 97 spans 92.15 to 101.85 and finds 100, but 95 ends at 99.75 and finds nothing.
    const double low = ACapacitance - ACapacitance * ARelativeTolerance / 100;
    const double high = ACapacitance + ACapacitance * ARelativeTolerance / 100;
    // The ascending order decides when a wide tolerance covers two nominal values: the smaller one
    // is returned.
    for (const double nominal : {1.0, 10.0, 100.0}) {
        if (nominal >= low && nominal <= high)
            return nominal;
    }
    // Callers must check for 0 before using the result as a capacitance, because
    // GetReferenceVoltage divides by it.
    return 0;
}

// ---------------------------------------------------------------------------------------------

TChargeAdapterReadTest::TChargeAdapterReadTest()
{
    FXMLName = QStringLiteral("ChargeAdapter");
    // Unlike the other kinds here, the read-out belongs to the preparation group.
    FTestGroupType = tgPrepare;
}

bool TChargeAdapterReadTest::GetAdjustmentCheckSupported() const { return true; }

void TChargeAdapterReadTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    if (!FChargeAdapterProps)
        return;
    // The record is asked at the time of writing, not when the test finished, so a later ReadProps
    // on the same record changes what the file says.
    AXML.WriteBoolean(ANode, QStringLiteral("HasChargeAdapter"), FChargeAdapterProps->Initialized(), false);
    if (FChargeAdapterProps->Initialized())
        FChargeAdapterProps->UpdateXML(AXML, ANode);
}

void TChargeAdapterReadTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteSpecsXML(AXML, ANode);
    if (FChargeAdapterProps)
        AXML.WriteBoolean(ANode, QStringLiteral("HasChargeAdapter"), FChargeAdapterProps->Initialized(), false);
}

bool TChargeAdapterReadTest::HasChargeAdapterProps() const { return FChargeAdapterProps != nullptr; }
bool TChargeAdapterReadTest::HasMeasurementTypeIndex() const { return FMeasurementTypeIndex >= 0; }

TChargeAdapterReadTest& TChargeAdapterReadTest::WithChargeAdapterProps(instruments::TChargeAdapterProps* AValue)
{
    // The pointer is kept and used again when the test finishes and is written, so the record has
    // to outlive those calls.
    FChargeAdapterProps = AValue;
    return *this;
}

TChargeAdapterReadTest& TChargeAdapterReadTest::WithMeasurementTypeIndex(std::int32_t AValue)
{
    FMeasurementTypeIndex = AValue;
    return *this;
}

void TChargeAdapterReadTest::FinishChargeAdapterTest(const QString& ATedsData)
{
    bool passed = false;
    if (FChargeAdapterProps) {
        // The record must read the text before it is asked whether it is initialized. The data
        // stays in the record afterwards, where WriteXML picks it up.
        FChargeAdapterProps->ReadProps(ATedsData);
        passed = FChargeAdapterProps->Initialized();
    }
    FinishTest(passed);
}

} // namespace velmora::procedure
