// The station's multifunction calibrator on the wire: it echoes every command line, answers the
// queries the calibrator driver uses and ends every exchange with the prompt ">"; it falls into
// standby where the real instrument does, settles its output after a settling time, and shows
// the rest of the station what it applies to its terminals.
#pragma once

#include "platform/station/instruments/SimulatedInstrumentAccuracy.h"
#include "platform/station/instruments/SimulatedScpiText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>

namespace velmora::platform::station {

enum TSimCalibratorFunction : std::uint8_t {
    scfDCVoltage,
    scfACVoltage,
    scfDCCurrent,
    scfACCurrent,
    scfResistance,
    scfTemperature, // temperature source (thermocouple or RTD simulation)
    scfTCMeasure,   // thermocouple thermometer: the calibrator measures, it sources nothing
};

// What the calibrator is set to. Value is in V, A, ohm or degrees Celsius; Frequency 0 is DC.
struct TSimCalibratorOutput {
    TSimCalibratorFunction Function = scfDCVoltage;
    double Value = 0;
    double Frequency = 0;
    double DCOffset = 0;
    bool Operate = false;
    bool Settled = true;
    bool LoadCompensation = false;
    bool ExternalSense = false;
    bool EarthTied = false;       // EARTH TIED (5500 family) or EXTGUARD OFF (5700 family)
    QString SensorType;           // "TC" or "RTD" (TSENS_TYPE)
    QString ThermocoupleType;     // TC_TYPE
    QString RTDType;              // RTD_TYPE
    QString ImpedanceCompensation = QStringLiteral("NONE");
    QString CurrentPost = QStringLiteral("AUX");
    QString Waveform = QStringLiteral("SINE");
};

// Threads: Receive runs on the hosting endpoint's thread; every call takes the simulator's lock,
// so the station reads the state from any thread.
class TSimulatedFlukeCalibrator {
public:
    // AModel is the model field of the identification ("5520A", "5720A", "5502E", ...); the
    // standby thresholds and terminals follow its number.
    explicit TSimulatedFlukeCalibrator(const QString& AModel = QStringLiteral("5520A"),
                                       TTimeSource ANow = TTimeSource());

    // One command line without its line end; returns what the calibrator sends back.
    QByteArray ReceiveLine(const QString& ALine);
    // ReceiveLine as the answer function of a line-framed endpoint. The simulator must outlive
    // the endpoint.
    TInstrumentAnswerFunction AnswerFunction();

    TSimCalibratorOutput Output() const;
    bool IsOperate() const;
    // The signal at the output terminals: the set value while operating, 0 in standby and while
    // measuring a thermocouple. Frequency in AFrequency (0 for DC).
    double AppliedValue(double* AFrequency = nullptr) const;

    // Every command received, oldest first (the newest 4096 are kept).
    QStringList ReceivedCommands() const;
    void ClearReceivedCommands();
    // Called after every command line, outside the simulator's lock, so that the station follows
    // the output; AHandler may read the simulator.
    void SetOnCommand(std::function<void()> AHandler);

    QString Model() const;
    // The accuracy the calibrator states for its model (nullptr: none stated).
    const TSimAccuracyTable* StatedAccuracy() const;
    void SetIdentity(const QString& ACompany, const QString& AModel, const QString& ASerial, const QString& AFirmware);
    // Echo of received lines (on: the answer model of the driver).
    void SetEcho(bool AValue);
    // Time from an output change to the settled status bit; 250 ms at start.
    void SetSettlingTimeMs(std::int64_t AValue);
    // Faults: a silent calibrator sends nothing at all; one that never settles keeps the settled
    // bit clear.
    void SetSilent(bool AValue);
    void SetNeverSettles(bool AValue);
    // What the thermocouple thermometer reads (VAL?, degrees Celsius; VVAL?, volts) and whether
    // the thermocouple is open.
    void SetMeasuredTemperature(double AValue);
    void SetMeasuredThermocoupleVoltage(double AValue);
    void SetThermocoupleOpen(bool AValue);

private:
    // Standby thresholds and terminals of a model family.
    struct TModelTraits {
        double HighVoltageThreshold = 33;
        double HighCurrentThreshold = 0; // 0: no separate high-current terminal
        bool EarthCommand = true;        // EARTH (5500 family) or EXTGUARD (5700 and 5530 families)
        bool TemperatureNeedsOperate = false;
        bool HasThermocouple = true;
    };
    static TModelTraits TraitsOf(const QString& AModel);

    QByteArray ReceiveLineLocked(const QString& ALine);
    void ExecuteLocked(const QString& ACommand, QStringList& AAnswers);
    void ExecuteOut(const QString& AParameter);
    void ResetLocked();
    void OutputChangedLocked();
    bool SettledLocked() const;
    int StatusLocked() const;
    QString OutAnswerLocked() const;
    bool IsHighCurrent(double AValue) const;

    mutable std::mutex FLock;
    TTimeSource FNow;
    std::function<void()> FOnCommand;
    QStringList FReceived;
    QString FCompany = QStringLiteral("FLUKE");
    QString FModel;
    QString FSerial = QStringLiteral("9100123");
    QString FFirmware = QStringLiteral("1.10+1.3+2.0+*");
    TModelTraits FTraits;
    TSimCalibratorOutput FOutput;
    QStringList FErrors;
    std::int64_t FSettledAt = 0;
    std::int64_t FSettlingTimeMs = 250;
    bool FEcho = true;
    bool FSilent = false;
    bool FNeverSettles = false;
    bool FRemote = false;
    double FMeasuredTemperature = 23;
    double FMeasuredTCVoltage = 0;
    bool FThermocoupleOpen = false;
};

} // namespace velmora::platform::station
