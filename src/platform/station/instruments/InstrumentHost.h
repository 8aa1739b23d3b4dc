// The hosting layer of the station's instrument simulators: an endpoint on a pseudo-terminal (the
// serial transports open its slave side by name) or on a loopback TCP port, with a thread of its
// own that frames what the client sends (lines or raw bytes), hands each piece to the simulated
// instrument's answer function and sends back the reply, chunk by chunk after each chunk's delay.
// Delays are measured on an injectable time source (platform cannot use core's clock).
#pragma once

#include "platform/station/StationClock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::platform::station {


// A piece of a reply: sent once DelayMs have passed (on the time source) after the piece before
// it, or after the received piece for the first one.
struct TReplyChunk {
    std::int64_t DelayMs = 0;
    QByteArray Bytes;
};
using TInstrumentReply = std::vector<TReplyChunk>;
// An immediate reply of one piece; an empty text sends nothing.
TInstrumentReply ReplyNow(const QByteArray& ABytes);

// Called on the endpoint's thread with one received line (without its CR LF or LF) or, in byte
// framing, with the bytes of one read. The simulator guards its own state.
using TInstrumentAnswerFunction = std::function<TInstrumentReply(const QByteArray& AReceived)>;

enum TInstrumentFraming : std::uint8_t {
    ifLines, // pieces end with LF; a CR before it is dropped; empty lines are passed on too
    ifBytes  // every read is one piece
};

// The common machinery of both endpoints. Configure before Start; the answer function and the
// time source may not change while the endpoint runs.
class TInstrumentEndpoint {
public:
    TInstrumentEndpoint();
    virtual ~TInstrumentEndpoint();
    TInstrumentEndpoint(const TInstrumentEndpoint&) = delete;
    TInstrumentEndpoint& operator=(const TInstrumentEndpoint&) = delete;

    void SetAnswerFunction(TInstrumentAnswerFunction AFunction) { FAnswer = std::move(AFunction); }
    void SetTimeSource(TTimeSource ATimeSource) { FTimeSource = std::move(ATimeSource); }
    void SetFraming(TInstrumentFraming AFraming) { FFraming = AFraming; }

    // Opens the endpoint and starts its thread; false when the system refuses.
    virtual bool Start() = 0;
    // Stops the thread and closes the endpoint; also done by the destructor.
    void Stop();
    bool Running() const { return FThread.joinable(); }

    // Every piece received so far, oldest first (the newest 4096 are kept). Any thread.
    std::vector<QByteArray> Received() const;
    int ReceivedCount() const;
    void ClearReceived();
    // Waits on the steady clock up to ATimeoutMs for ACount pieces in all; a help for tests and
    // the station, which observe the simulator from another thread.
    bool WaitForReceived(int ACount, int ATimeoutMs) const;
    // Bytes the instrument sends on its own (appended after any reply being sent). Any thread.
    void SendUnsolicited(const QByteArray& ABytes);
    // Whether the instrument has taken in and answered everything its client sent so far: nothing
    // waits unread on its line and no piece is being answered (a reply's own delay excepted: the
    // instrument means to wait then). Any thread.
    bool CaughtUp() const;
    // Whether every endpoint of AEndpoints has caught up (CaughtUp), with one look at all their
    // descriptors. Any thread.
    static bool AllCaughtUp(const std::vector<const TInstrumentEndpoint*>& AEndpoints);

protected:
    // The endpoint's thread: AFd is what to poll and read and write; connection-oriented endpoints
    // override the loop.
    virtual void Run() = 0;
    void StartThread();
    // Frames ABytes and answers each complete piece on AFd.
    void HandleInput(int AFd, const QByteArray& ABytes);
    void SendPending(int AFd);
    void ResetFraming() { FPartial.clear(); }
    static bool WriteAll(int AFd, const QByteArray& ABytes);
    std::int64_t Now() const { return FTimeSource ? FTimeSource() : SteadyNowMs(); }
    // The descriptor the thread polls beside its own, readable when there is something to do
    // besides input (stopping, unsolicited bytes); DrainWake empties it. The thread waits on its
    // descriptors without any time-out: an idle endpoint costs no processor time.
    int WakeFd() const { return FWakeFds[0]; }
    void DrainWake();
    // Waits until the time source reaches ADue, in short real sleeps; false when stopping.
    bool WaitUntil(std::int64_t ADue);
    virtual void CloseEndpoint() = 0;
    // Appends the descriptors on which a client's bytes or connection wait to be taken in (those
    // not open yet are negative); called with InputLock held. Descendants change the descriptors
    // they poll here under that lock too.
    virtual void InputDescriptors(std::vector<int>& AFds) const = 0;
    std::mutex& InputLock() const { return FInputLock; }
    // Set by the thread before it takes input in, cleared once that input is answered.
    void SetAnswering(bool AValue) { FAnswering.store(AValue); }

    std::atomic<bool> FStop{false};

private:
    void Answer(int AFd, const QByteArray& APiece);
    void Wake();

    TInstrumentAnswerFunction FAnswer;
    TTimeSource FTimeSource;
    TInstrumentFraming FFraming = ifLines;
    QByteArray FPartial;
    std::thread FThread;
    mutable std::mutex FLock;
    mutable std::condition_variable FReceivedChanged;
    std::deque<QByteArray> FReceived;
    int FReceivedTotal = 0;
    QByteArray FUnsolicited;
    int FWakeFds[2] = {-1, -1}; // a non-blocking pipe: read side, write side
    mutable std::mutex FInputLock;
    std::atomic<bool> FAnswering{false};
    // Waiting for the other endpoints to catch up before it measures (counts as caught up).
    std::atomic<bool> FWaitingForOthers{false};
    friend bool WaitForOtherSimulatedInstrumentsCaughtUp(int ATimeoutMs);
};

// A serial instrument on a pseudo-terminal in raw mode. The slave's path is registered as a
// simulated serial port while the endpoint runs, so the program's port list offers it.
class TPtyInstrumentEndpoint : public TInstrumentEndpoint {
public:
    ~TPtyInstrumentEndpoint() override;
    bool Start() override;
    // The slave side's path, e.g. "/dev/pts/3"; empty before Start.
    const QString& PortName() const { return FPortName; }

protected:
    void Run() override;
    void CloseEndpoint() override;
    void InputDescriptors(std::vector<int>& AFds) const override;

private:
    int FMaster = -1;
    int FSlave = -1; // held open so the master never sees a hang-up between clients
    QString FPortName;
};

// A network instrument on 127.0.0.1: one client at a time; a new client replaces the old one.
class TTcpInstrumentEndpoint : public TInstrumentEndpoint {
public:
    ~TTcpInstrumentEndpoint() override;
    // Binds APort on 127.0.0.1 first (0: a free port).
    void SetRequestedPort(std::uint16_t APort) { FRequestedPort = APort; }
    // Another loopback address to bind (host order, within 127.0.0.0/8; anything else is refused
    // at Start), for instruments whose drivers connect to a fixed port.
    void SetLoopbackAddress(std::uint32_t AAddress) { FLoopbackAddress = AAddress; }
    bool Start() override;
    QString Address() const;
    std::uint16_t Port() const { return FPort; }
    // Clients accepted so far.
    int ConnectionCount() const { return FConnections.load(); }

protected:
    void Run() override;
    void CloseEndpoint() override;
    void InputDescriptors(std::vector<int>& AFds) const override;

private:
    int FListen = -1;
    int FClient = -1; // changed by the thread under InputLock
    std::uint16_t FRequestedPort = 0;
    std::uint32_t FLoopbackAddress = 0x7F000001;
    std::uint16_t FPort = 0;
    std::atomic<int> FConnections{0};
};

// The pseudo-terminal ports of running endpoints, in the order they started. Any thread.
QStringList SimulatedSerialPorts();

// Whether every running endpoint has caught up with its client (TInstrumentEndpoint::CaughtUp).
// The simulated instruments answer at once in the program's time, as a real one answers well
// within the pauses and time-outs its driver allows; a clock that hurries the program's time
// asks this before it lets time pass, so that no pause ends and no time-out expires only
// because the machine was too busy to run a simulator's thread. Any thread.
bool SimulatedInstrumentsCaughtUp();
// Waits on the steady clock up to ATimeoutMs for SimulatedInstrumentsCaughtUp; false when it did
// not come (an instrument stuck in its answer, which no real pause would end either).
bool WaitForSimulatedInstrumentsCaughtUp(int ATimeoutMs);
// Called by an instrument's answer on its endpoint's thread before it measures: waits on the
// steady clock up to ATimeoutMs until every other running endpoint has caught up, so that what
// the program sent the other instruments before this command (the test board's switches, a
// source's output) has taken effect, as it has on a real station long before a reading ends.
// Endpoints that wait so themselves count as caught up (two measuring at once never wait for
// each other). False when the others did not catch up in time.
bool WaitForOtherSimulatedInstrumentsCaughtUp(int ATimeoutMs);

} // namespace velmora::platform::station
