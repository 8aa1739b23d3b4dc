// The test kinds of what is not an analog input channel: CAN ports, sync connector pins, the time
// base and the sync junction, retransmitted EtherCAT samples, digital output (alarm) pins, tacho
// inputs, input-type switching, excitation status detection, the status input of current clamps
// and the calibration memory of I2C sensors. Used on the procedure thread.
#pragma once

#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/SingleTestUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::procedure {

// Communication over one CAN channel of the device.
class TCANTest : public TSingleTest {
public:
    TCANTest();

    virtual bool HasCANChannelIndex() const;
    virtual TCANTest& WithCANChannelIndex(std::int32_t AValue);
    virtual bool HasCANChannelResetIndex() const;
    virtual TCANTest& WithCANChannelResetIndex(std::int32_t AValue);
    virtual bool HasWaitTime() const;
    virtual TCANTest& WithWaitTime(std::int32_t AValue);

    std::int32_t CANChannelIndex() const { return FCANChannelIndex; }
    std::int32_t CANChannelResetIndex() const { return FCANChannelResetIndex; }
    std::int32_t WaitTime() const { return FWaitTime; } // ms

private:
    std::int32_t FCANChannelIndex = -1;
    std::int32_t FCANChannelResetIndex = -1;
    std::int32_t FWaitTime = 0;
};

// Data seen on both CAN ports.
class TCANDataTest : public TSingleTest {
public:
    TCANDataTest();

    // CAN1Data, CAN2Data.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    std::array<bool, 2> CANData{}; // port 1, port 2
};

// One pin of the sync connector with its outcome.
class TSyncPin {
public:
    virtual ~TSyncPin() = default;

    // Attributes Connector and PinName, element Pass, into the pin's element ANode.
    virtual void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const;

    QString PinName;
    std::int32_t ConnectorIdx = 0;
    bool Pass = false;
};

// The pins of the sync connector, added while the test is performed.
class TSyncTest : public TSingleTest {
public:
    TSyncTest();

    // Input with one Pin per input pin (also without pins), then Output with the output pins.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // Appended to the input pins when AInput, else to the output pins.
    TSyncPin& AddPin(bool AInput, std::int32_t AConnectorIdx, const QString& APinName, bool APinPass);
    // 0 "Trig", 1 "Clk", 2 "Res", any other "Unknown".
    static QString SyncPinName(std::int32_t APinIdx);

    const std::vector<std::unique_ptr<TSyncPin>>& InputPins() const { return FInputPins; }
    const std::vector<std::unique_ptr<TSyncPin>>& OutputPins() const { return FOutputPins; }

private:
    std::vector<std::unique_ptr<TSyncPin>> FInputPins;
    std::vector<std::unique_ptr<TSyncPin>> FOutputPins;
};

// The frequency accuracy of the time base in PPM, inside a minimum and maximum.
class TVCXOTest : public TMinMaxTest {
public:
    TVCXOTest();

    // Then VCXOValue.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // The uncertainty (not in an adjustment), then the min-max verdict of the value.
    void FinishVCXOTest(double AMeasuredValue);
    // 0 outside check runs; else the time-base budget of the measurement's statistics.
    double CalculateUncertainty() const;

    double CounterTimebase = 0;
    QString ProjectFileName = QStringLiteral("CalibratorProject.vzp"); // the DAQ-application project measuring it
    std::int64_t VCXOValue = 0; // the oscillator's control value an adjustment found
    bool Adjustment = false;
};

// The frequency accuracy of a sync junction.
class TSyncJunctionTest : public TVCXOTest {
public:
    TSyncJunctionTest() = default;

    std::uint16_t ClockMode = 6;
};

// Retransmitted samples on the EtherCAT line: passed when there were none.
class TECATRetransmitTest : public TSingleTest {
public:
    TECATRetransmitTest();

    // Attribute Samplerate when set, RetransmittedSamplesCount and MeasurementTestInMs.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    void FinishRetransmitTest(std::int32_t AMeasuredValue);

    std::int32_t MeasurementTime() const { return FMeasurementTime; } // ms
    void SetMeasurementTime(std::int32_t AValue) { FMeasurementTime = AValue; }

    std::int32_t RetransmittedSamplesCount = 0;
    std::int32_t Samplerate = 0;

private:
    std::int32_t FMeasurementTime = 3000;
};

// The connector variant of a digital output pin.
enum TCounterDigitalOutPinTestType : std::uint8_t { pttNone, pttStandard, pttDSUB25, pttDSUB15 };

// The levels of a digital output (alarm) pin with the output off and on, each inside its
// reference +- (|reference| x RelativeError / 100 + |AbsoluteError|). On the DSUB25 connector the
// enabled level only has to reach its reference.
class TCounterDigitalOutPinTest : public TSingleTest {
public:
    TCounterDigitalOutPinTest();

    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // In the digital output group: two pin tests of the same connector variant.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    virtual bool HasTestBoardMode() const;

    TCounterDigitalOutPinTest& WithTestType(TCounterDigitalOutPinTestType AValue);
    TCounterDigitalOutPinTest& WithTestBoardMode(instruments::TTestBoardMode AValue);
    TCounterDigitalOutPinTest& WithDisabledReference(double AValue);
    TCounterDigitalOutPinTest& WithDisabledMeasured(double AValue);
    TCounterDigitalOutPinTest& WithEnabledReference(double AValue);
    TCounterDigitalOutPinTest& WithEnabledMeasured(double AValue);
    TCounterDigitalOutPinTest& WithRelativeError(double AValue);
    TCounterDigitalOutPinTest& WithAbsoluteError(double AValue);
    TCounterDigitalOutPinTest& WithPullUpCheckEnabled(bool AValue);
    TCounterDigitalOutPinTest& WithPullUpEnabled(bool AValue);
    TCounterDigitalOutPinTest& WithPullUpReference(double AValue);
    TCounterDigitalOutPinTest& WithPullUpMeasured(double AValue);

    // The measured pull-up level lies outside its band.
    bool NeedsPullUp() const;
    // Stores both levels and finishes the test with the larger percentage of tolerance.
    void FinishCounterDigitalOutPinTest(double ADisabledMeasured, double AEnabledMeasured);

    TCounterDigitalOutPinTestType TestType = pttStandard;
    instruments::TTestBoardMode TestBoardMode = instruments::tbmNone;
    double DisabledReference = 0;
    double DisabledMeasured = 0;
    double EnabledReference = 0;
    double EnabledMeasured = 0;
    double RelativeError = 0; // percent
    double AbsoluteError = 0; // V
    bool PullUpCheckEnabled = false;
    bool PullUpEnabled = false;
    double PullUpReference = 0;
    double PullUpMeasured = 0;

private:
    double DigitalOutPinTolerance(double AReference) const;
};

// The period of a tacho input fed by the function generator.
class TTachoInputTest : public TSingleTest {
public:
    TTachoInputTest();

    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // TachoPass: a period was measured (TachoPeriod not 0) and 1 / AMeasPeriod / ARefFrequency is
    // within AMaxRelTol of 1. The perform step then finishes the test with TachoPass.
    void FinishInputTest(double ARefFrequency, double AMeasPeriod, double AMaxRelTol);

    double TestFrequency = 0; // Hz
    double TestAmplitude = 0;
    double TestDCOffset = 0;
    double TachoPeriod = 0; // s, measured
    bool TachoPass = false;
    double MaxPeriodRelErr = 0;
};

// The input resistance with differential and with single-ended switching.
class TInputTypeTest : public TSingleTest {
public:
    TInputTypeTest();

    // "Single ended" and "Differential" for the failing parts, then " failed".
    QString GetDetailString() const override;
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    void InitInputTypeTest(bool ACheckSE, double ADiffResLimit, double ASEResLimit);
    // Above its limit.
    bool DifferentialPass() const;
    // Between 0 and its limit, or not checked.
    bool SingleEndedPass() const;

    bool CheckSingleEnded = false;
    double DiffResistanceLimit = 0;
    double SingleEndedResistanceLimit = 0;
    std::int32_t RangeIdx = 0;
    double DiffResistance = -1.0;        // -1: not measured
    double SingleEndedResistance = -1.0; // -1: not measured
};

// Open, present and short detection of the excitation.
class TExcitationStatusTest : public TSingleTest {
public:
    TExcitationStatusTest();

    // On a fail: the failed checks ("Open", "Present", "Short"), then " failed".
    QString GetDetailString() const override;
    // Open, Shorted, and Present when that check is enabled.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // In the excitation group: with any other excitation status test.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    std::int32_t MeasurementMode = 0;
    instruments::TTestBoardMode TestBoardMode = instruments::tbmIEPEExcStatus;
    std::int32_t AdditionalWaitTime = 0; // ms
    std::int32_t InputTypeIndex = -1;
    QString ExcitationUnit;
    double Excitation = -1.0;
    std::int32_t ExcitationIndex = 0;
    bool PresentTestEnabled = true;
    bool OpenTestPass = false;
    bool PresentTestPass = false;
    bool ShortTestPass = false;
};

// The status input of a current clamp, closed and open.
class TCurrentClampIndicationTest : public TSingleTest {
public:
    TCurrentClampIndicationTest();

    // On a fail: "Status input (current clamp indication):" with " OPEN failed" and " CLOSED failed".
    QString GetDetailString() const override;
    // Excitation and ExcitationType (friendly name); the result adds CloseCheck and OpenCheck.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // In the analog input groups: with any other current clamp indication test.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    virtual bool HasTestBoardMode() const;
    virtual TCurrentClampIndicationTest& WithTestBoardMode(instruments::TTestBoardMode AValue);
    virtual TCurrentClampIndicationTest& WithExcitation(double AValue);
    virtual TCurrentClampIndicationTest& WithExcitationType(TExcitationType AValue);

    // Passed when both checks passed.
    void FinishCurrentClampIndicationTest(bool ACloseCheck, bool AOpenCheck);

    instruments::TTestBoardMode TestBoardMode = instruments::tbmNone;
    double Excitation = 0;
    TExcitationType ExcitationType = etDefault;
    bool CloseCheck = false;
    bool OpenCheck = false;
};

// The calibration data in the memory of an I2C sensor.
class TI2CSensorMemTest : public TSingleTest {
public:
    TI2CSensorMemTest();

    // "I2C sensor read failed - Cal data mismatch" on a fail.
    QString GetDetailString() const override;
};

} // namespace velmora::procedure
