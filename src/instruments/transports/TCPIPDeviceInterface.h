// The TCP/IP instrument transport (SCPI over a socket, port 5025 by convention): lines out, lines
// in. Connect reports failure as false; Write and WriteAndRead log and re-raise a failed send;
// failures while reading only end the collection; WriteAndReadFast turns every failure into
// "Connection to Multimeter lost". The socket is a plain one that belongs to no thread: one thread
// at a time may use the interface, whichever made it, without an event loop.
#pragma once

#include "instruments/transports/ExternalDeviceInterface.h"

#include <QByteArray>

#include <memory>

namespace velmora::instruments {

class TTCPIPDeviceInterface : public TExternalDeviceInterface {
public:
    TTCPIPDeviceInterface();
    // Disconnects first.
    ~TTCPIPDeviceInterface() override;

    static TExternalDeviceInterfaceClass Class();
    TExternalDeviceInterfaceClass ClassType() const override { return Class(); }

    // Discards any unread input first, so every check throws away answers not read yet.
    bool IsConnected() override;
    QString IPAddress() const override { return FIPAddress; }
    void SetIPAddress(const QString& AValue) override { FIPAddress = AValue; }
    int Port() const override { return FPort; }
    void SetPort(int AValue) override { FPort = AValue; }

    // Connect time-out 1000 ms.
    bool Connect() override;
    bool Disconnect() override;
    using TExternalDeviceInterface::Write;
    using TExternalDeviceInterface::WriteAndRead;
    // One line (CR LF appended), a pause of ATimeout ms, a procedure-log line.
    void Write(const QString& AData, int ATimeout) override;
    // One line out; the first answer line may take ATimeout ms, each further line ATimeout div 10;
    // the lines are joined without separator once the instrument falls silent, and at the latest
    // ATimeout ms after the send (an instrument that keeps sending is cut off; so is an answer
    // beyond 1 MiB). The log line quotes the first 200 characters of a longer answer.
    QString WriteAndRead(const QString& AData, int ATimeout) override;
    // One line out, the next line in (line end stripped); no pause, no log line.
    QString WriteAndReadFast(const QString& AData) override;

private:
    // The socket is open and the instrument has not closed it.
    bool Connected() const;
    // Moves what the socket holds into FInput, without waiting; notes a closed connection.
    void Receive();
    void SendLine(const QString& AData);
    // Waits up to ATimeout ms (core clock) for readable data, looking every AStepMs ms.
    bool WaitReadable(int ATimeout, int AStepMs = 1);
    // Reads one line (non-empty with ASkipEmpty) within ATimeout ms; throws when none completes.
    // With AMaxLength, a line longer than that comes in pieces of at most AMaxLength bytes.
    QString ReadLine(int ATimeout, bool ASkipEmpty, qint64 AMaxLength = 0);

    int FSocket = -1;
    bool FPeerClosed = false;
    // Received and not read yet.
    QByteArray FInput;
    QString FIPAddress;
    int FPort = 0;
};

} // namespace velmora::instruments
