// The station's programmable AC power source on the wire (serial lines ended by LF): identity,
// remote and local, output on and off, frequency and AC voltage with their queries, and the
// error queue. Shows the station what it applies to its output terminals.
#pragma once

#include "platform/station/instruments/InstrumentHost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>

namespace velmora::platform::station {

// Threads: ReceiveLine runs on the hosting endpoint's thread; every call takes the lock.
class TSimulatedChromaSource {
public:
    TSimulatedChromaSource();

    // One command line without its LF; the answers, each ended by LF.
    QByteArray ReceiveLine(const QString& ALine);
    // ReceiveLine as the answer function of a line-framed endpoint (the simulator must outlive it).
    TInstrumentAnswerFunction AnswerFunction();

    bool IsOutputOn() const;
    bool IsRemote() const;
    double Voltage() const;   // set AC voltage, V RMS
    double Frequency() const; // set frequency, Hz
    // The voltage at the output terminals: the set voltage while the output is on, else 0.
    double AppliedVoltage() const;

    QStringList ReceivedCommands() const;
    void ClearReceivedCommands();
    // The identification fields; the serial field is what follows the model in the answer.
    void SetIdentity(const QString& ACompany, const QString& AModel, const QString& ASerial, const QString& AFirmware);
    void SetSilent(bool AValue);

    // Limits of the 61505: 0 to 300 V, 15 to 1200 Hz.
    static constexpr double MaxVoltage = 300;
    static constexpr double MinFrequency = 15;
    static constexpr double MaxFrequency = 1200;

private:
    void ExecuteLocked(const QString& ACommand, QStringList& AAnswers);

    mutable std::mutex FLock;
    QString FCompany = QStringLiteral("Chroma ATE");
    QString FModel = QStringLiteral("61505");
    QString FSerial = QStringLiteral("000123");
    QString FFirmware = QStringLiteral("1.07");
    QStringList FReceived;
    QStringList FErrors;
    bool FSilent = false;
    bool FRemote = false;
    bool FOutputOn = false;
    double FVoltage = 0;
    double FFrequency = 50;
};

} // namespace velmora::platform::station
