// The part every simulated SCPI power source of the station shares: the received-command list, the
// error queue, identity, remote state, output switch and voltage set point, and the commands all of
// them answer alike (*IDN?, *RST, *CLS, *OPC?, SYST:ERR?, OUTP). A model adds its own commands
// and says how it frames its answers and words its error-queue entries.
#pragma once

#include "platform/station/instruments/InstrumentHost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>

namespace velmora::platform::station {

struct TScpiCommand;

// How one model writes what the common commands answer.
struct TScpiSupplyDialect {
    const char* Terminator;   // ends every answer
    const char* NoError;      // SYST:ERR? with an empty queue
    const char* OutOfRange;   // queued for a refused parameter
    const char* CommandError; // queued for an unknown header
};

// Threads: ReceiveLine runs on the hosting endpoint's thread; every call takes the lock, and the
// model's hooks run under it.
class TSimulatedScpiSupply {
public:
    virtual ~TSimulatedScpiSupply();
    TSimulatedScpiSupply(const TSimulatedScpiSupply&) = delete;
    TSimulatedScpiSupply& operator=(const TSimulatedScpiSupply&) = delete;

    // One command line without its line end; the answers, each ended by the model's terminator.
    QByteArray ReceiveLine(const QString& ALine);
    // ReceiveLine as the answer function of a line-framed endpoint (the simulator must outlive it).
    TInstrumentAnswerFunction AnswerFunction();

    bool IsOutputOn() const;
    bool IsRemote() const;

    QStringList ReceivedCommands() const;
    void ClearReceivedCommands();
    // The identification fields; the serial field is what follows the model in the answer.
    void SetIdentity(const QString& ACompany, const QString& AModel, const QString& ASerial, const QString& AFirmware);
    void SetSilent(bool AValue);

protected:
    TSimulatedScpiSupply(const TScpiSupplyDialect& ADialect, const QString& ACompany, const QString& AModel,
                         const QString& ASerial, const QString& AFirmware);

    // Called first for every command with its header ("SOUR:" dropped): true when the model took
    // it (the common commands are then skipped), false to let the common commands have it.
    virtual bool InterceptLocked(const QString& AHeader, const TScpiCommand& ACommand);
    // The model's own commands after the common ones; false for a header it does not know.
    virtual bool ExecuteModelLocked(const QString& AHeader, const TScpiCommand& ACommand, const QString& AParameter,
                                    QStringList& AAnswers) = 0;
    // *RST: the output off and the voltage at 0 here; the model resets its own set points.
    virtual void ResetModelLocked() = 0;
    // Queues the model's out-of-range entry.
    void OutOfRangeLocked();

    mutable std::mutex FLock;
    bool FRemote = false;
    bool FOutputOn = false;
    double FVoltage = 0;

private:
    void ExecuteLocked(const QString& ACommand, QStringList& AAnswers);

    const TScpiSupplyDialect& FDialect;
    QString FCompany;
    QString FModel;
    QString FSerial;
    QString FFirmware;
    QStringList FReceived;
    QStringList FErrors;
    bool FSilent = false;
};

} // namespace velmora::platform::station
