// The driver of the multifunction calibrators (5500, 5700 and 5520 series) over a serial port:
// every command waits for the prompt ">", every output change waits until the calibrator reports
// its output settled, and a change that drops the calibrator to standby switches it back to
// operate. A setting the calibrator did not take raises ESignalGeneratorError. One thread at a time.
#pragma once

#include "instruments/generators/SignalGenerator.h"

#include <QStringList>

namespace velmora::instruments {

enum TFlukeSubType : std::uint8_t {
    fstUnknown, fst5500, fst5520, fst5522, fst5700, fst5720, fst5502, fst5730, fst5540, fst5530, fst5550, fst5560
};

// What differs between the calibrator models.
struct TFlukeModelTraits {
    TFlukeSubType SubType;
    const char* ModelText;        // contained in the identification's model field
    const char* TableName;        // accuracy table file without ".xml"
    bool EarthCommand;            // EARTH TIED/OPEN; else EXTGUARD OFF/ON
    bool ACHighFrequencyAndResistance;
    bool SquareWaveLowFrequencyDCOffsetThermocouple;
    bool Resistance3Wire;
    bool LoadCompensation;
    TSignalGenerator::TCurrentTerminalPostConfiguration CurrentPost;
    double HighVoltageThreshold;  // V; crossing it upward puts the calibrator into standby
};
// The row of a subtype (fstUnknown's row for any other value).
const TFlukeModelTraits& FlukeModelTraits(TFlukeSubType ASubType);
// The subtype whose model text AModel contains, tested 5700, 5720, 5730, 5500, 5502, 5520, 5522,
// 5530, 5540, 5550, 5560; fstUnknown for none.
TFlukeSubType FlukeSubTypeOfModel(const QString& AModel);

// Answer parsing of the calibrator (echo line, answer lines, prompt). The value field of a query
// answer ("OUT?", "LCOMP?"): the answer cut at commas, blanks and line ends, item 1 (item 0 is
// the echoed command). Empty when there is no such item.
QString FlukeValueField(const QString& AAnswer);
// The status of an "ISR?" answer: line 1 of the answer cut at CR LF; 0 when it is not a number.
int FlukeStatusOfAnswer(const QString& AAnswer);
// True when an "*OPC?" answer holds the line "1".
bool FlukeOperationComplete(const QString& AAnswer);

class TFlukeSignalGenerator : public TSignalGenerator {
public:
    TFlukeSignalGenerator();
    ~TFlukeSignalGenerator() override;

    // 10000 ms; the output changes and settling queries wait six times as long.
    int GetCommandTimeout() const override { return 10000; }
    int LongTimeout() const { return 6 * GetCommandTimeout(); }

    bool IsConnected() override;
    bool Connect() override;
    void GetInfo(QString& ACompany, QString& AModel, QString& ADescription, QString& ASerialNumber) override;
    QString ExecuteCommand(const QString& ACommand) override;
    QString ExecuteQuery(const QString& AQuery) override;
    void Initialize() override;
    // Never raises: a calibrator that does not answer is left as it is.
    void Uninitialize() override;
    void EnterOperateMode() override;
    void EnterStandbyMode() override;

    bool SupportsResistance() const override;
    bool SupportsACHighFrequency() const override;
    bool SupportsSquareWaveAndLowFrequency() const override;
    bool SupportsThermocouple() const override;
    bool SupportsResistance3Wire() const override;
    bool SupportsDCOffset() const override;
    TCurrentTerminalPostConfiguration SupportsCurrentTerminalPostConfiguration() const override;

    double Voltage() override { return FVoltage; }
    void SetVoltage(double AValue) override;
    bool Grounded() override { return FGrounded; }
    void SetGrounded(bool AValue) override;
    bool ExSense() override { return FExSense; }
    void SetExSense(bool AValue) override;
    double Current() override { return FCurrent; }
    void SetCurrent(double AValue) override;
    // Read back from the calibrator in resistance mode; 0 otherwise. An answer without a number
    // raises ESignalGeneratorError, as a missing one does.
    double Resistance() override;
    void SetResistance(double AValue) override;
    // Read back from the calibrator in temperature mode; 0 otherwise; raises as Resistance.
    double Temperature() override;
    void SetTemperature(double AValue) override;
    void SetImpendanceCompensation(TImpendanceCompensationType AValue) override;
    void SetThermocoupleType(const QString& AValue) override;
    void SetRTDType(const QString& AValue) override;
    // Read back from the calibrator in current mode; false otherwise.
    bool LoadCompensation() override;
    void SetLoadCompensation(bool AValue) override;
    bool NeedsHighCurrentOutput() override { return NeedsHighCurrentOutput(FCurrent, FFreq); }
    void SetFunctionShape(TFunctionShape AValue) override;
    double Frequency() override { return FFreq; }
    void SetFrequency(double AValue) override;

    double LastUncertainty() override { return FLastUncertainty; }
    double GetFrequencyUncertainty(double AFrequency) override;
    void SetACVoltage(double AVoltage, double AFrequency) override;
    void SetACCurrent(double ACurrent, double AFrequency, bool ALoadCompensation) override;
    void SetACVoltageWithDCOffset(double AVoltage, double ADCOffset, double AFrequency) override;
    void SetDCOffset(double ADCOffset) override;
    void SetTCMeasure() override;
    bool MeasureTCTemperature(double& ATemperature) override;
    bool MeasureTCVoltage(double& AVoltage) override;

    virtual bool IsLoadCompensationAvailable(double ACurrent, double AFrequency) const;
    virtual bool NeedsHighCurrentOutput(double ACurrent, double AFrequency) const;

    TExternalDeviceInterfaceClassList SupportedInterfaceList() const override;
    TExternalDeviceInterfaceClass GetDefaultInterfaceClass() const override;

    TFlukeSubType FlukeSubType() const { return FFlukeSubType; }
    TOutputMode OutputMode() const { return FOutputMode; }
    // The serial port name of a serial transport; empty with another transport.
    QString Port() const;
    void SetPort(const QString& AValue);

protected:
    // Serial: delimiter LF, 9600 baud, 8 data bits, 1 stop bit, no parity.
    void ApplyInterfaceSettings(TExternalDeviceInterface& AInterface) override;
    QString UnitName() const override { return QStringLiteral("FlukeSignalGenerator"); }
    QString ClassName() const override { return QStringLiteral("TFlukeSignalGenerator"); }

private:
    // Sends ACommand and waits up to ATimeout ms for the prompt; the answer (echo and prompt
    // included). Raises ESignalGeneratorError when the prompt does not come.
    QString Send(const QString& ACommand, int ATimeout);
    // As Send, false instead of raising.
    bool TrySend(const QString& ACommand, int ATimeout, QString* AAnswer = nullptr);
    // The value field of an "OUT?" answer; ESignalGeneratorError when it is not a number.
    double ReadBackOutput(const QString& AMethod);
    void WaitForSettling();
    void WaitForOperationComplete();
    bool NeedsOperateMode(TOutputMode AMode, double AValue, double AFrequency) const;
    void OperateWhenNeeded(TOutputMode AMode, double AValue, double AFrequency);
    void UpdateUncertainty();
    const TFlukeModelTraits& Traits() const { return FlukeModelTraits(FFlukeSubType); }
    void LoadUncertainties();

    TFlukeSubType FFlukeSubType = fstUnknown;
    TOutputMode FOutputMode = omVoltage;
    double FVoltage = 0;
    double FFreq = 0;
    bool FGrounded = false;
    bool FExSense = false;
    double FCurrent = 0;
    double FResistance = 0;
    double FTemperature = 0;
    QString FTCType;
    QString FRTDType;
    double FLastUncertainty = 0;
};

} // namespace velmora::instruments
