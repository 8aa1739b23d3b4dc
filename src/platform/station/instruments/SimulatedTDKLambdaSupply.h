// The station's high-current DC power supply on the wire (serial lines ended by CR LF, one supply
// of a multi-drop chain at address 6): it ignores every command until it is addressed with
// "INST:NSEL", then keeps its set points and output state and drives a resistive load.
#pragma once

#include "platform/station/instruments/InstrumentHost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>

namespace velmora::platform::station {

// Threads: ReceiveLine runs on the hosting endpoint's thread; every call takes the lock.
class TSimulatedTDKLambdaSupply {
public:
    explicit TSimulatedTDKLambdaSupply(int AAddress = 6);

    // One command line without its CR LF; the answers, each ended by CR LF.
    QByteArray ReceiveLine(const QString& ALine);
    // ReceiveLine as the answer function of a line-framed endpoint (the simulator must outlive it).
    TInstrumentAnswerFunction AnswerFunction();

    bool IsAddressed() const;
    bool IsRemote() const;
    bool IsOutputOn() const;
    double VoltageSetPoint() const;
    double CurrentSetPoint() const;
    // The load between the output terminals (ohm); 1 milliohm at start (a current loop).
    void SetLoadResistance(double AOhm);
    // Output current and voltage into the load: constant current up to the voltage set point,
    // then constant voltage; 0 while the output is off.
    double OutputCurrent() const;
    double OutputVoltage() const;

    QStringList ReceivedCommands() const;
    void ClearReceivedCommands();
    void SetIdentity(const QString& ACompany, const QString& AModel, const QString& ASerial, const QString& AFirmware);
    void SetSilent(bool AValue);

    // Ratings of the GS10-1000 with the usual 5 % programming headroom.
    static constexpr double MaxVoltage = 10.5;
    static constexpr double MaxCurrent = 1050;

private:
    void ExecuteLocked(const QString& ACommand, QStringList& AAnswers);
    double OutputCurrentLocked() const;

    mutable std::mutex FLock;
    int FAddress;
    QString FCompany = QStringLiteral("TDK-LAMBDA");
    QString FModel = QStringLiteral("GS10-1000");
    QString FSerial = QStringLiteral("1A2345-0001");
    QString FFirmware = QStringLiteral("GS:1.2.1");
    QStringList FReceived;
    QStringList FErrors;
    bool FSilent = false;
    bool FAddressed = false;
    bool FRemote = false;
    bool FOutputOn = false;
    double FVoltage = 0;
    double FCurrent = 0;
    double FLoad = 0.001;
};

} // namespace velmora::platform::station
