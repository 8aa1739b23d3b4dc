// The charge-input test kinds: charge accuracy through the reference capacitor of a charge
// calibration adapter, the charge the input's own capacitance injects, offset and drift of the
// charge amplifier, the adapter's capacitance, and the read-out of the adapter's identity data.
// Used on the procedure thread.
#pragma once

#include "procedure/SingleTestUnit.h"

#include <QString>

#include <cstdint>

namespace velmora::instruments {
class TChargeAdapterProps;
} // namespace velmora::instruments

namespace velmora::procedure {

// The charge measured while a sine of ActualVoltage drives the reference capacitor, judged inside
// ReferenceCharge +- RelativeError percent.
class TChargeTest : public TSRRangeTest {
public:
    TChargeTest();

    // Specifications: attributes ReferenceCapacitance and ReferenceVoltage, elements Charge,
    // Frequency, RelErr, MeasureOffsetEnabled.
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Result: the two attributes, elements Reference, Measured, ActualCapacitance, ActualVoltage,
    // Frequency, RelErr, MeasureOffsetEnabled and, when enabled, MeasuredOffset.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Two charge tests of the charge group at the same range index, reference voltage and frequency.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    TChargeTest& InitChargeTest(std::int32_t ARangeIndex, const QString& ARange, double AReferenceVoltage,
                                double AFrequency);
    TChargeTest& WithActualCapacitance(double AValue);
    TChargeTest& WithFrequency(double AValue);
    TChargeTest& WithMeasureOffsetEnabled(bool AValue);
    TChargeTest& WithReferenceCapacitance(double AValue);
    TChargeTest& WithReferenceVoltage(double AValue);
    TChargeTest& WithRelativeError(double AValue);

    // Stores the charge, judges it, then stores the uncertainty (after the finish notification).
    void FinishChargeTest(double AMeasuredCharge);
    // 0 outside check runs; the charge-accuracy budget with the improved calculation, else the
    // instruments' uncertainty.
    double CalculateUncertainty() const;
    // The source voltage that injects the reference charge through the actual capacitor, kept
    // within 10 % of the reference voltage. Computed anew on every call; an undefined actual
    // capacitance and a clipped voltage each write a warning to the procedure log.
    double GetActualVoltage() const;

    double ReferenceCapacitance() const { return FReferenceCapacitance; }
    double ActualCapacitance() const { return FActualCapacitance; }
    double ReferenceVoltage() const { return FReferenceVoltage; }
    double Frequency() const { return FFrequency; } // Hz
    double MeasuredCharge() const { return FMeasuredCharge; }
    double RelativeError() const { return FRelativeError; } // percent
    bool MeasureOffsetEnabled() const { return FMeasureOffsetEnabled; }
    double MeasuredOffset() const { return FMeasuredOffset; }
    void SetMeasuredOffset(double AValue) { FMeasuredOffset = AValue; }
    double ReferenceCharge() const { return FReferenceCapacitance * FReferenceVoltage; }
    double ActualVoltage() const { return GetActualVoltage(); }

private:
    double FReferenceCapacitance = 0;
    double FActualCapacitance = 0;
    double FReferenceVoltage = 0;
    double FFrequency = 0;
    double FMeasuredCharge = 0;
    double FRelativeError = 0.5;
    bool FMeasureOffsetEnabled = false;
    double FMeasuredOffset = 0;
};

// The charge the input's own capacitance adds to that of the reference capacitor.
class TChargeInjectionTest : public TSRRangeTest {
public:
    TChargeInjectionTest();

    // Elements Expected and AbsErr.
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Elements Measured, Expected and AbsErr.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Two injection tests of the charge group at the same sample rate with the same short.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    TChargeInjectionTest& InitChargeInjectionTest(std::int32_t ARangeIndex, const QString& ARangeName);
    TChargeInjectionTest& WithReferenceCapacitance(double AValue);
    TChargeInjectionTest& WithInternalCapacitance(double AValue);
    TChargeInjectionTest& WithRelativeError(double AValue);
    // Judged inside ReferenceCharge +- MaxError.
    void FinishChargeInjectionTest(double AMeasuredCharge);

    double ReferenceCapacitance() const { return FReferenceCapacitance; }
    double InternalCapacitance() const { return FInternalCapacitance; }
    double MeasuredCharge() const { return FMeasuredCharge; }
    double RelativeError() const { return FRelativeError; } // percent
    double ReferenceCharge() const { return FReferenceCapacitance + FInternalCapacitance; }
    double MaxError() const { return ReferenceCharge() * FRelativeError / 100; }

private:
    double FReferenceCapacitance = 0;
    double FInternalCapacitance = 0;
    double FMeasuredCharge = 0;
    double FRelativeError = 0;
};

// The charge amplifier's offset, judged inside +- AbsoluteError once the amplifier has settled.
class TChargeOffsetTest : public TSRRangeTest {
public:
    TChargeOffsetTest();

    // Element AbsErr.
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Elements Measured and AbsErr.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Two offset tests of the charge group with the same rise time, sample rate and short.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    // Range, sample rate 0, the filter indexes and the absolute error.
    TChargeOffsetTest& InitChargeOffsetTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t AHPFilterIdx,
                                            std::int32_t ALPFilterIdx, double AAbsoluteError);
    TChargeOffsetTest& WithAbsoluteError(double AValue);
    TChargeOffsetTest& WithResetFilterIndex(std::int32_t AValue);
    TChargeOffsetTest& WithRiseTime(std::int32_t AValue);
    bool HasResetFilterIndex() const { return FResetFilterIndex >= 0; }
    // Stores the charge, judges it, then stores the uncertainty.
    void FinishChargeOffsetTest(double AMeasuredCharge);
    // 0 outside check runs and without the improved calculation; else the offset budget from the
    // type A statistics.
    double CalculateUncertainty() const;

    double MeasuredCharge() const { return FMeasuredCharge; }
    double AbsoluteError() const { return FAbsoluteError; }
    std::int32_t RiseTime() const { return FRiseTime; } // ms the amplifier is given to settle
    // The high-pass filter index that resets the amplifier; -1: none.
    std::int32_t ResetFilterIndex() const { return FResetFilterIndex; }

private:
    double FMeasuredCharge = 0;
    double FAbsoluteError = 0;
    std::int32_t FRiseTime = 1000;
    std::int32_t FResetFilterIndex = -1;
};

// The charge amplifier's drift over an interval, judged inside +- AbsoluteError.
class TChargeDriftTest : public TSRRangeTest {
public:
    TChargeDriftTest();

    // Elements AbsErr, Unit and IntervalTime.
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // The same, then Measurement.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Two drift tests of the charge group at the same range index and interval.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    // Range, the filter indexes and the absolute error; the sample rate stays.
    TChargeDriftTest& InitChargeDriftTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t AHPFilterIdx,
                                          std::int32_t ALPFilterIdx, double AAbsErr);
    TChargeDriftTest& WithAbsoluteError(double AValue);
    TChargeDriftTest& WithIntervalTime(std::int32_t AValue);
    TChargeDriftTest& WithUnit(const QString& AValue);
    void FinishChargeDriftTest(double AMeasurement);

    const QString& Unit() const { return FUnit; }
    double AbsoluteError() const { return FAbsoluteError; }
    std::int32_t IntervalTime() const { return FIntervalTime; }

    double Measured = 0; // the drift the perform step measured

private:
    QString FUnit = QStringLiteral("pC/s");
    double FAbsoluteError = 0;
    std::int32_t FIntervalTime = 0;
};

// The capacitance of the charge calibration adapter, judged inside ReferenceCapacitance +-
// RelativeError percent, also in an adjustment run.
class TChargeAdapterTest : public TSRRangeTest {
public:
    TChargeAdapterTest();

    bool GetAdjustmentCheckSupported() const override;
    // Elements Frequency, InputVoltage, RelErr and Expected.
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Elements Frequency, InputVoltage, RelErr, Unit, in an adjustment run ReferenceCapacitance
    // (the reference capacitor's value), Expected and Measured.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    TChargeAdapterTest& WithFrequency(double AValue);
    TChargeAdapterTest& WithReferenceCapacitance(double AValue);
    TChargeAdapterTest& WithReferenceCapacitorCapacitance(double AValue);
    TChargeAdapterTest& WithReferenceCharge(double AValue);
    TChargeAdapterTest& WithRelativeError(double AValue);
    TChargeAdapterTest& WithUnit(const QString& AValue);
    void FinishChargeAdapterTest(double AMeasVal);

    double GetReferenceVoltage() const { return GetReferenceVoltage(FReferenceCharge, FReferenceCapacitance); }
    static double GetReferenceVoltage(double ACharge, double ACapacitance) { return ACharge / ACapacitance; }
    // The first nominal capacitor of 1, 10 and 100 within ACapacitance +- ARelativeTolerance
    // percent; 0 when none is.
    static double DetermineReferenceCapacitance(double ACapacitance, double ARelativeTolerance);

    double ReferenceCharge() const { return FReferenceCharge; }
    double ReferenceCapacitance() const { return FReferenceCapacitance; }
    void SetReferenceCapacitance(double AValue) { FReferenceCapacitance = AValue; }
    double MeasuredCapacitance() const { return FMeasuredCapacitance; }
    void SetMeasuredCapacitance(double AValue) { FMeasuredCapacitance = AValue; }
    double ReferenceCapacitorCapacitance() const { return FReferenceCapacitorCapacitance; }
    double Frequency() const { return FFrequency; }
    double RelativeError() const { return FRelativeError; }
    const QString& Unit() const { return FUnit; }
    double ReferenceVoltage() const { return GetReferenceVoltage(); }

private:
    double FReferenceCharge = 0;
    double FReferenceCapacitance = 0;
    double FMeasuredCapacitance = 0;
    double FReferenceCapacitorCapacitance = 0;
    double FFrequency = 0;
    double FRelativeError = 0;
    QString FUnit;
};

// Whether an adapter with readable identity data is connected: passes when the adapter record,
// read from the adapter's TEDS text, reports itself initialized. Judged also in an adjustment run.
class TChargeAdapterReadTest : public TSingleTest {
public:
    TChargeAdapterReadTest();

    bool GetAdjustmentCheckSupported() const override;
    // With a record: element HasChargeAdapter; in the result file, for an initialized record,
    // also the record's own elements.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    virtual bool HasChargeAdapterProps() const;
    virtual bool HasMeasurementTypeIndex() const;
    // The record is the module's; the test does not own it.
    TChargeAdapterReadTest& WithChargeAdapterProps(instruments::TChargeAdapterProps* AValue);
    TChargeAdapterReadTest& WithMeasurementTypeIndex(std::int32_t AValue);
    // The record reads ATedsData; without a record the test fails.
    void FinishChargeAdapterTest(const QString& ATedsData);

    std::int32_t MeasurementTypeIndex() const { return FMeasurementTypeIndex; }
    instruments::TChargeAdapterProps* ChargeAdapterProps() const { return FChargeAdapterProps; }

private:
    std::int32_t FMeasurementTypeIndex = -1;
    instruments::TChargeAdapterProps* FChargeAdapterProps = nullptr;
};

} // namespace velmora::procedure
