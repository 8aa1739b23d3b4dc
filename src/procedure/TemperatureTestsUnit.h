// The temperature test kinds of thermocouple and RTD inputs: the readings at a list of reference
// temperatures that the calibrator simulates (with two voltage readings in adjustment runs), the
// gain of the cold-junction PT1000 sensor from a thermocouple voltage, the platinum resistance
// of IEC 60751, and the module temperatures recorded for the result file. Used on the procedure
// thread.
#pragma once

#include "instruments/uncertainty/SensorScalingUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/SingleTestUnit.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::procedure {

class TAITest;

// One reference temperature of a temperature test. The perform step stores the reading and its
// statistics; the test computes the uncertainty when it is finished.
class TTempSinglePoint {
public:
    TTempSinglePoint(double AReference, double AAbsErr, double ARelErr);

    bool IsMeasured() const { return FIsMeasured; }
    double MeasuredValue() const { return FMeasuredValue; }
    // Also marks the point as measured.
    void SetMeasuredValue(double AValue);
    // 0 while not measured; otherwise the reading inside Reference +- (|Reference| x RelErr / 100
    // + AbsErr), 100 for a negative tolerance.
    double PercOfTolerance() const;
    // trNone while not measured; otherwise the result rule of the options' warning limit.
    TTestResult Pass() const;

    // Reference, Uncertainty, TypeAUncertainty, SamplesCount, Output, RawValue (when not 0),
    // RelErr, AbsErr, PercOfTolerance and Pass (true for a pass and a warning).
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const;
    // Reference, RelErr and AbsErr.
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const;

    double TypeAUncertainty = 0;
    double Uncertainty = 0;
    std::int32_t SamplesCount = 0;
    double ExternalDevicesUncertainty = 0; // of the calibrator at this point
    double Reference = 0;                  // °C
    double RawValue = 0;                   // reading before scaling; 0: none
    double AbsErr = 0;                     // °C
    double RelErr = 0;                     // percent of the reference

private:
    bool FIsMeasured = false;
    double FMeasuredValue = 0;
};

class TTemperatureTest : public TSRRangeTest {
public:
    TTemperatureTest();
    ~TTemperatureTest() override;

    bool GetAdjustmentCheckSupported() const override;
    // The range-test elements, then a SingleMeasurement element per point.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // In the temperature group, with another temperature test: the same sample rate and the same
    // reference temperatures, point by point.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    // The arguments in this order: reference, absolute error, relative error.
    TTempSinglePoint& AddMeasPoint(double AReference, double AAbsErr, double ARelErr);
    // Finishes the test with the largest |percentage| of its points and computes every point's
    // uncertainty; points that were never measured count 0 %.
    void FinishTemperatureTest();
    // 0 outside check runs; with the improved calculation the temperature budget of the
    // calibrator's uncertainty and the standard deviation, else the calibrator's uncertainty.
    double CalculateUncertainty(double AReference, double ATypeAUncertainty, std::int32_t ASamplesCount,
                                double AExternalDevicesUncertainty) const;

    // The calibrator's name of the sensor type: "K", "J", "T", ... "PT385", "PT385_1K"; any other
    // type raises "TTemperatureTest.GetSigGenTCType: Unsupported scaling type".
    static QString GetSigGenTCType(instruments::TSensorScalingType AScalingType);
    QString GetTCTypeName() const;

    std::int32_t MeasPointCount() const { return static_cast<std::int32_t>(FMeasPoints.size()); }
    // Raises core::ERangeError outside the list.
    TTempSinglePoint& MeasPoint(std::int32_t AIndex) const;

    bool AdjustmentCheckSupported = false; // the points are judged also in an adjustment run
    instruments::TSensorScalingType ScalingType = instruments::sstNone;

protected:
    // A measured point whose reading found no samples (count below 0) and gave no number.
    bool HasPointWithoutSamples() const override;

private:
    std::vector<std::unique_ptr<TTempSinglePoint>> FMeasPoints;
};

// The temperature test of an adjustment run, with the module's readings at -1 mV and +5 mV.
class TTemperatureAdjustTest : public TTemperatureTest {
public:
    TTemperatureAdjustTest() = default;

    // After the points two VoltageMeasurement elements: Reference -1 and 5, Output, Unit "mV".
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    double VoltageMeasurementMOne = 0;
    double VoltageMeasurementFive = 0;
};

// The circuit of the cold-junction sensor in the module families.
enum TPT1000AdjustTestType : std::uint8_t { ptaDefault, ptaTavrenTHHS, ptaTavren1THHV, ptaPelmirTHHV };

// The gain of the module's cold-junction PT1000 sensor: the temperature that the thermocouple
// voltage stands for, against the sensor's reading.
class TPT1000AdjustTest : public TSRRangeTest {
public:
    TPT1000AdjustTest();

    // The range-test elements, then DeltaT, InternalT, ResistorVRef and PT1000Gain.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // In the temperature group, with another cold-junction test at the same sample rate.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    // By circuit, from the temperature T of VoltageInput and the resistance ratio f at T:
    // ptaTavrenTHHS f x 1000 x 3.3 / (f x 1000 + 4990) / PT1000Input (a 3.3 V divider with
    // 4990 ohms); ptaPelmirTHHV T (type K in 1 °C steps) / PT1000Input, 1 at 0 °C; otherwise
    // PT1000Input / (ResistorVRef x f). 1 whenever the calculation fails.
    double CalculatePT1000Gain() const;
    // R(T) / R(0) of a platinum resistor (IEC 60751: A = 3.9083e-3, B = -5.775e-7 and below 0 °C
    // C = -4.183e-12) from -200 °C up to below 850 °C; other temperatures and NaN raise
    // core::ERangeError "Temperature out of range: <T>".
    static double CalculatePTResistanceFactor(double ATemperature);
    // The temperature of a PT1000 from its resistance in ohms: the inverse of the 0 .. 850 °C
    // equation.
    static double CalculatePTTemperature(double AResistance);
    // The temperature of a thermocouple voltage in volts by the sensor scaling of AScalingType.
    static double CalculateTCTemperature(double AVoltage, instruments::TSensorScalingType AScalingType);
    // While the test runs: VoltageInput := -((VoltageInput + offset / 1000) x gain) with the gain
    // and the offset (in milli-units) of the finished analog input test of the same channel and
    // range; then the test passes.
    void CompensateAIGainOffset(const TAITest& AAITest);
    QString GetTCTypeName() const;

    double VoltageInput = 0; // thermocouple input, V
    double PT1000Input = 0;  // reading of the cold-junction sensor
    double ResistorVRef = 0; // reference voltage of the sensor's divider
    TPT1000AdjustTestType PT1000AdjustTestType = ptaDefault;
    instruments::TSensorScalingType ScalingType = instruments::sstTypeT;
};

// The module's temperature list (TDeviceModule::TemperatureList): the position of the first
// record with AType and AIndex, else -1.
std::int32_t TemperatureIndexOf(const std::vector<TTemperature>& AList, TTemperatureType AType, std::int32_t AIndex);
// Replaces the record of AType and AIndex and answers its position; appends a new record and
// answers -1 when there is none.
std::int32_t AddOrUpdateTemperature(std::vector<TTemperature>& AList, std::int32_t AIndex, TTemperatureType AType,
                                    bool AValid, float ATemperature);

} // namespace velmora::procedure
