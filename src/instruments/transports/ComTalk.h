// Command-and-answer exchange over one serial port, used by the serial instrument transport and by
// the test board: send a command, collect bytes in a bounded buffer, wait for an expected end with
// a retry time and a fail time. Not thread-safe: the owner makes every call from one thread. Every
// wait goes through the core clock; no call raises on a missing or bad answer.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QSerialPort;

namespace velmora::instruments {

// The receive buffer of a new TComTalk in bytes; the TCP/IP transport reads overlong lines in
// pieces of this size.
constexpr std::int32_t ComTalkDefaultBufSize = 1024;

// A time limit on the core's monotonic clock.
class TTimeOut {
public:
    TTimeOut();
    // Stores the limit (ms; 0 never expires) and the current time.
    void StartTime(float ATimeLimit);
    // True when the limit is not 0 and more than the limit has elapsed since StartTime.
    bool TimeOut() const;
    float TimeLimit() const { return FTimeLimit; }

private:
    std::int64_t FStartTime = 0;
    float FTimeLimit = 0;
};

class TComTalk {
public:
    TComTalk();
    ~TComTalk();
    TComTalk(const TComTalk&) = delete;
    TComTalk& operator=(const TComTalk&) = delete;

    // Sends ACommand (the buffer emptied and the port purged before each attempt) and reads until
    // the buffer ends with AWaitForResponse (an empty one always matches). Re-sends every
    // ARetryTime ms (0: one attempt) and gives up after AFailTime ms. Afterwards Buffer() holds
    // what arrived for the last transmission. True when the expected end arrived in time.
    bool Command(const QByteArray& ACommand, const QByteArray& AWaitForResponse, int ARetryTime, int AFailTime);
    // Reads until ARequestedBytes have arrived or AFailTime ms passed, without emptying the buffer
    // first; returns the bytes that arrived (from the end of the buffer).
    QByteArray Read(int ARequestedBytes, int AFailTime);
    void ClearBuffer() { FBuffer.clear(); }

    // True when APortName equals, ignoring case, a port of GetSerialPortNames(); a device path
    // ("/dev/ttyS0") counts as its port name.
    static bool PortExists(const QString& APortName);

    int BufSize() const { return FBufSize; }
    // A shorter capacity keeps only the newest bytes of the buffer.
    void SetBufSize(int AValue);
    QByteArray Buffer() const { return FBuffer; }
    // The port; drivers set its name, baud rate, data bits, parity, stop bits and flow control.
    QSerialPort* ComPort() const { return FComPort.get(); }
    // Opens the port for reading and writing. The port component asks for socket notifiers as it
    // opens; this port has no thread whose event loop would serve them (see the constructor), so
    // the component's warning that it cannot make them is expected and kept out of the output.
    bool OpenPort();

private:
    // Reads at most one byte into the buffer; false when none was waiting.
    bool ReadOneByte();
    void Append(char AByte);

    std::int32_t FBufSize = ComTalkDefaultBufSize;
    QByteArray FBuffer;
    std::unique_ptr<QSerialPort> FComPort;
};

// Writes AData to the open port and waits (at most about a second) until the system took it;
// false when the port is closed or did not take everything.
bool WriteToPort(QSerialPort& APort, const QByteArray& AData);

// The serial ports the program offers, by port name as the port component reports it: the
// system's ports ("ttyUSB0") and the pseudo-terminals of the simulated station ("pts/3"), sorted.
QStringList GetSerialPortNames();

} // namespace velmora::instruments
