// The station's function generator on the wire (lines over a loopback TCP port): identity, reset,
// the waveform, amplitude, frequency, offset and load of its one channel with their queries, and
// the output switch. Shows the station the signal at the channel's output.
#pragma once

#include "platform/station/instruments/InstrumentHost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <mutex>

namespace velmora::platform::station {

struct TSimFunctionGeneratorChannel {
    QString Function = QStringLiteral("SIN"); // SIN, SQU, TRI, RAMP, DC
    double Amplitude = 0.1;                   // Vpp
    double Frequency = 1000;                  // Hz
    double Offset = 0;                        // V
    double Load = 50;                         // ohm; infinity for high impedance
    bool OutputOn = false;
};

// Threads: ReceiveLine runs on the hosting endpoint's thread; every call takes the lock.
class TSimulatedKeysightFunctionGenerator {
public:
    TSimulatedKeysightFunctionGenerator();

    // One command line without its line end; the answers, each ended by LF.
    QByteArray ReceiveLine(const QString& ALine);
    // ReceiveLine as the answer function of a line-framed endpoint (the simulator must outlive it).
    TInstrumentAnswerFunction AnswerFunction();

    // The one channel of the 33509B.
    TSimFunctionGeneratorChannel Channel() const;

    QStringList ReceivedCommands() const;
    void ClearReceivedCommands();
    // Called after every command line, outside the simulator's lock (AHandler may read it).
    void SetOnCommand(std::function<void()> AHandler);
    void SetIdentity(const QString& ACompany, const QString& AModel, const QString& ASerial, const QString& AFirmware);
    void SetSilent(bool AValue);

private:
    QByteArray ReceiveLineLocked(const QString& ALine);
    void ExecuteLocked(const QString& ACommand, QStringList& AAnswers);

    mutable std::mutex FLock;
    std::function<void()> FOnCommand;
    QString FCompany = QStringLiteral("Keysight Technologies");
    QString FModel = QStringLiteral("33509B");
    QString FSerial = QStringLiteral("MY52300001");
    QString FFirmware = QStringLiteral("4.00-1.19-2.00-58-00");
    QStringList FReceived;
    QStringList FErrors;
    bool FSilent = false;
    TSimFunctionGeneratorChannel FChannel;
};

} // namespace velmora::platform::station
