// Test kinds that stand close to the single-test bases: the noise floor in dB, a value inside a
// minimum and a maximum, the variable trigger level and the supply and counts of counter inputs,
// the TEDS memory, and the built-in acceleration and inclination sensors. Used on the procedure
// thread.
#pragma once

#include "instruments/testboard/TestBoardConstsUnit.h"
#include "instruments/uncertainty/VariableTriggerUncertPoint.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/SingleTestUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace velmora::procedure {

// The ratio of a full-scale sine to the noise in dB, which must not fall below the typical value by
// more than MaxErr.
class TNoiseFloorTest : public TSRRangeTest {
public:
    TNoiseFloorTest();

    // "Measured: <dB> dB, expected: <typical>-<max error> dB".
    QString GetDetailString() const override;
    // 500 sample periods, clamped to 500..10000 ms.
    std::int32_t GetWaitTime() const override;
    void IncreaseTolerance(double AFactor) override;
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Two noise-floor tests at the same sample rate with the same short.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    void InitNoiseFloorTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate,
                            double ATypicalNoiseFloor, double AMaxErr);
    // AMaxValue is the RMS value of a full-scale sine of the range. The noise floor is NaN when the
    // AC RMS value is zero, NaN or infinite, when the signs differ or the ratio gives no number.
    void FinishNoiseFloorTest(double AMaxValue, double AMeasACRMS);
    // 0 outside check runs; the noise-floor budget with the improved calculation, else the
    // instruments' uncertainty.
    double CalculateUncertainty() const;

    double TypicalNoiseFloor = 0; // dB
    double MaxErr = 0;            // dB
    double MeasuredValue = 0;     // dB
    double ACRMSValue = 0;
    double RangeMax = 0;

protected:
    bool HasMeasuredValue() const override;
};

// A value inside [MinVal, MaxVal]. The builder assigns the group.
class TMinMaxTest : public TSingleTest {
public:
    TMinMaxTest();

    // Widens the band about its centre.
    void IncreaseTolerance(double AFactor) override;
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    void InitMinMaxTest(double AMin, double AMax);
    // 0 % at the centre, 100 % at either limit.
    void FinishMinMaxTest(double AMeasValue);

    double MinVal = 0;
    double MaxVal = 0;
    double MeasuredValue = 0;
    QString AUnit;
};

// The trigger level at which a counter input switches, measured by the family with a multimeter.
// Written below the parent element "VariableTriggerCounterTest"; its own element keeps the base
// name.
class TVariableTriggerTest : public TSingleTest {
public:
    TVariableTriggerTest();

    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // The set limit widened by 0.2 % of the measured level.
    double GetLimit() const;
    double GetPercentageOfTolerance(double AActualValue, double AExpectedValue) const;
    // AMeasuredValue is the percent of tolerance the family computed.
    void FinishVariableCounterTest(double AMeasuredValue);
    double CalculateUncertainty(const std::vector<instruments::TVariableTriggerUncertPoint>& AMeasurementsData,
                                double ASineAmplitude) const;

    // The step of the level, in volts.
    double TriggerResolution() const { return FTriggerResolution; }
    double Limit() const { return GetLimit(); }
    // The limit before the level-dependent part.
    void SetLimit(double AValue) { FLimit = AValue; }
    // The kind keeps an uncertainty of its own, apart from the base's (which stays 0), and writes it
    // in place of the base's element.
    double Uncertainty() const { return FTriggerUncertainty; }
    void SetUncertainty(double AValue) { FTriggerUncertainty = AValue; }

    QString ChannelName;
    std::int32_t AbsolutePinIndex = -1;
    QString PinName;
    QString LevelType;
    double TriggerAt = 0;  // the measured trigger level
    double SetTrigger = 0; // the set level
    QString AUnit = QStringLiteral("V");
    QString ProjectFileName = QStringLiteral("CalibratorProject.vzp");

private:
    double FTriggerResolution = 0.013;
    double FLimit = 0;
    double FTriggerUncertainty = 0;
};

// The sensor supply voltage of a counter input.
class TCounterExcTest : public TAbsRelTest {
public:
    TCounterExcTest();

    QString VoltageInputImpedance = QStringLiteral("HiZ"); // the multimeter's setting for the measurement
};

// Counts of the 1000 pulses the test board sends per line, and for two-line counters the encoder.
class TCounterTest : public TSingleTest {
public:
    TCounterTest();

    // The failed parts ("Line A", and for two-line counters "Line B", "Encoder test") with " failed".
    QString GetDetailString() const override;
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Two counter tests with the same number of lines.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    // A single-line counter is judged once line A is counted; a two-line counter once line B and
    // the encoder are in.
    void FinishCounterATest(std::int32_t ACntA);
    void FinishCounterBTest(std::int32_t ACntB);
    void FinishEncoderTest(bool AEncPass);
    bool CounterPass() const;

    bool SingleLineCounter = false;
    std::int32_t CountA = 0;
    std::int32_t CountB = 0;
    bool EncoderPass = false;

private:
    void JudgeCounts();

    bool FCounterFinished = false;
    bool FEncoderFinished = false;
};

enum TTEDSTestType : std::uint8_t { tttNormal, tttIEPE, tttTEDSInverse };

// Reading (and writing) the sensor memory on an input, finished with a pass or fail.
class TTEDSTest : public TSingleTest {
public:
    TTEDSTest();

    // "TEDS read failed" and the report description on a fail.
    QString GetDetailString() const override;
    // Attribute Type: 0 normal, 1 IEPE, 2 inverse.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Two TEDS tests with the same measurement mode, sample rate and test-board mode.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    // From the test-board mode.
    TTEDSTestType GetTestType() const;
    TTEDSTestType TestType() const { return GetTestType(); }

    std::int32_t MeasurementMode = 1;
    std::int32_t SampleRate = 1000;
    instruments::TTestBoardMode TestBoardMode = instruments::tbmTeds;
    std::int32_t AdditionalWaitTime = 0; // ms
};

// The built-in acceleration sensor, built with InitMEMSTest.
class TMEMSTest : public TAITest {
public:
    TMEMSTest();

    // In the MEMS groups: two acceleration tests or two inclination tests always share a step;
    // in other groups the analog input test answers.
    bool SharesSetupWith(const TSingleTest& AExample) const override;
};

// The built-in inclination sensor.
class TMEMSAngleTest : public TMEMSTest {
public:
    TMEMSAngleTest();
};

} // namespace velmora::procedure
