// The instrument endpoints of the simulated station: pseudo-terminals and loopback TCP ports, each
// served by its own thread that frames input, asks the simulated instrument and writes the reply.
#include "platform/station/instruments/InstrumentHost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace velmora::platform::station {

namespace {

constexpr std::size_t kReceivedKept = 4096;

// Made at first use, so the lock exists even for a caller that runs before this file's other
// statics are set up. It guards Ports(); every reader and writer here holds it.
std::mutex& PortsLock()
{
    static std::mutex lock;
    return lock;
}

QStringList& Ports()
{
    static QStringList ports;
    return ports;
}

void RegisterPort(const QString& AName)
{
    std::lock_guard<std::mutex> lock(PortsLock());
    Ports().append(AName);
}

void UnregisterPort(const QString& AName)
{
    std::lock_guard<std::mutex> lock(PortsLock());
    Ports().removeAll(AName);
}

// The endpoints whose threads run, for the question whether all of them have caught up.
std::mutex& RunningEndpointsLock()
{
    static std::mutex lock;
    return lock;
}

// The pointers are not owned. Whoever walks the list holds RunningEndpointsLock throughout, and
// Stop removes its endpoint under the same lock, so an entry stays valid while it is looked at.
std::vector<const TInstrumentEndpoint*>& RunningEndpoints()
{
    static std::vector<const TInstrumentEndpoint*> endpoints;
    return endpoints;
}

// Whether any of AFds has bytes (or, on a listening socket, a connection) waiting to be taken in;
// negative ones are passed over. A poll also hands over what a pseudo-terminal's other side wrote
// and the system still holds on its way.
bool InstrumentHostReadable(const std::vector<int>& AFds)
{
    // Kept from one look to the next: the clocks look many thousand times a second.
    thread_local std::vector<pollfd> polled;
    polled.clear();
    for (const int fd : AFds)
        if (fd >= 0)
            polled.push_back(pollfd{fd, POLLIN, 0});
    // The zero time-out makes this a look, not a wait. A failed poll counts as nothing readable.
    if (polled.empty() || ::poll(polled.data(), polled.size(), 0) <= 0)
        return false;
    return std::any_of(polled.begin(), polled.end(), [](const pollfd& APolled) { return (APolled.revents & POLLIN) != 0; });
}

void CloseFd(int& AFd)
{
    if (AFd >= 0) {
        ::close(AFd);
        // With -1 left behind, a second close of the same member does nothing, and poll passes the
        // entry over.
        AFd = -1;
    }
}

} // namespace

TInstrumentReply ReplyNow(const QByteArray& ABytes)
{
    TInstrumentReply reply;
    if (!ABytes.isEmpty())
        reply.push_back(TReplyChunk{0, ABytes});
    return reply;
}

QStringList SimulatedSerialPorts()
{
    std::lock_guard<std::mutex> lock(PortsLock());
    return Ports();
}

// RunningEndpointsLock is held during the whole look, so no endpoint can leave the list, and go on
// to be destroyed, halfway through.
bool SimulatedInstrumentsCaughtUp()
{
    std::lock_guard<std::mutex> lock(RunningEndpointsLock());
    return TInstrumentEndpoint::AllCaughtUp(RunningEndpoints());
}

bool WaitForSimulatedInstrumentsCaughtUp(int ATimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    // The first look comes before the deadline is tested, so even a time-out of 0 returns true
    // when everything has already caught up.
    while (!SimulatedInstrumentsCaughtUp()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

namespace {
// The endpoint whose thread answers now (none on other threads).
thread_local TInstrumentEndpoint* AnsweringEndpoint = nullptr;
} // namespace

bool WaitForOtherSimulatedInstrumentsCaughtUp(int ATimeoutMs)
{
    // Null when called from a thread that is not answering; then no endpoint is left out on the
    // caller's account.
    TInstrumentEndpoint* self = AnsweringEndpoint;
    if (self != nullptr)
        self->FWaitingForOthers = true;
    thread_local std::vector<const TInstrumentEndpoint*> others;
    // The list is built anew at each look, since endpoints may start, stop or begin such a wait
    // themselves in the meantime. Two endpoints A and B that both measure are each marked as
    // answering; leaving out the waiting ones keeps A from waiting for B while B waits for A.
    const auto othersCaughtUp = [self] {
        std::lock_guard<std::mutex> lock(RunningEndpointsLock());
        others.clear();
        for (const TInstrumentEndpoint* endpoint : RunningEndpoints())
            if (endpoint != self && !endpoint->FWaitingForOthers.load())
                others.push_back(endpoint);
        return TInstrumentEndpoint::AllCaughtUp(others);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    bool caughtUp = othersCaughtUp();
    while (!caughtUp && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        caughtUp = othersCaughtUp();
    }
    if (self != nullptr)
        self->FWaitingForOthers = false;
    return caughtUp;
}

// ---------------------------------------------------------------------------------------------
// TInstrumentEndpoint

TInstrumentEndpoint::TInstrumentEndpoint()
{
    // The pipe is non-blocking on both sides: DrainWake reads until nothing is left, and Wake must
    // not hang when the pipe is full.
    if (::pipe2(FWakeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        FWakeFds[0] = FWakeFds[1] = -1;
}

TInstrumentEndpoint::~TInstrumentEndpoint()
{
    // Descendants stop in their own destructors, while their Run is still theirs.
    Stop();
    // Closed after Stop has joined the thread, because the thread polls the read side.
    CloseFd(FWakeFds[0]);
    CloseFd(FWakeFds[1]);
}

void TInstrumentEndpoint::StartThread()
{
    // An earlier Stop left FStop set and perhaps a byte in the pipe. Both are cleared before the
    // thread exists, or the new loop would end at once.
    FStop = false;
    FAnswering = false;
    DrainWake();
    FThread = std::thread([this] { Run(); });
    std::lock_guard<std::mutex> lock(RunningEndpointsLock());
    RunningEndpoints().push_back(this);
}

// The order matters. The endpoint leaves the running list first, so that no look at all endpoints
// calls its virtual InputDescriptors while it is being destroyed. FStop is set before Wake, so the
// woken loop finds it. A second call finds nothing to join. It must run on another thread than the
// endpoint's own, which cannot join itself.
void TInstrumentEndpoint::Stop()
{
    {
        std::lock_guard<std::mutex> lock(RunningEndpointsLock());
        auto& endpoints = RunningEndpoints();
        endpoints.erase(std::remove(endpoints.begin(), endpoints.end(), this), endpoints.end());
    }
    FStop = true;
    Wake();
    if (FThread.joinable())
        FThread.join();
}

void TInstrumentEndpoint::Wake()
{
    if (FWakeFds[1] >= 0) {
        const char one = 1;
        [[maybe_unused]] const ssize_t written = ::write(FWakeFds[1], &one, 1); // a full pipe wakes as well
    }
}

void TInstrumentEndpoint::DrainWake()
{
    char drain[64];
    // The loop ends when the empty non-blocking pipe makes read fail, so several wakes collapse
    // into one turn of the thread.
    while (FWakeFds[0] >= 0 && ::read(FWakeFds[0], drain, sizeof drain) > 0) {
    }
}

std::vector<QByteArray> TInstrumentEndpoint::Received() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return {FReceived.begin(), FReceived.end()};
}

// Counts on past what is kept: after 5000 pieces this gives 5000, while Received returns the last
// 4096.
int TInstrumentEndpoint::ReceivedCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FReceivedTotal;
}

void TInstrumentEndpoint::ClearReceived()
{
    std::lock_guard<std::mutex> lock(FLock);
    FReceived.clear();
    FReceivedTotal = 0;
}

bool TInstrumentEndpoint::CaughtUp() const
{
    // One vector per thread, kept between calls, so that frequent looks do not allocate.
    thread_local std::vector<const TInstrumentEndpoint*> self(1);
    self.front() = this;
    return AllCaughtUp(self);
}

bool TInstrumentEndpoint::AllCaughtUp(const std::vector<const TInstrumentEndpoint*>& AEndpoints)
{
    // The input first, then the flags: a thread raises its flag before it reads, so input it has
    // taken in since the look at the line is still seen as being answered.
    {
        // Kept from one look to the next, as the descriptors polled.
        thread_local std::vector<int> fds;
        fds.clear();
        for (const TInstrumentEndpoint* endpoint : AEndpoints) {
            // Every input lock stays held until the poll is done. Otherwise a thread could close a
            // descriptor already gathered, and its number could by then belong to something else.
            endpoint->FInputLock.lock();
            endpoint->InputDescriptors(fds);
        }
        const bool readable = InstrumentHostReadable(fds);
        for (const TInstrumentEndpoint* endpoint : AEndpoints)
            endpoint->FInputLock.unlock();
        if (readable)
            return false;
    }
    return std::none_of(AEndpoints.begin(), AEndpoints.end(),
                        [](const TInstrumentEndpoint* AEndpoint) { return AEndpoint->FAnswering.load(); });
}

bool TInstrumentEndpoint::WaitForReceived(int ACount, int ATimeoutMs) const
{
    std::unique_lock<std::mutex> lock(FLock);
    // Tests the running total and not the size of the queue, so counts above the number of kept
    // pieces can be reached. ClearReceived starts the count again from 0.
    return FReceivedChanged.wait_for(lock, std::chrono::milliseconds(ATimeoutMs),
                                     [&] { return FReceivedTotal >= ACount; });
}

void TInstrumentEndpoint::SendUnsolicited(const QByteArray& ABytes)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FUnsolicited += ABytes;
    }
    // The thread sleeps in poll without a time-out; the wake makes it go round its loop, where
    // SendPending picks the bytes up.
    Wake();
}

void TInstrumentEndpoint::SendPending(int AFd)
{
    QByteArray pending;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Taken out under the lock but written without it, so a slow client does not hold up
        // callers of Received or SendUnsolicited.
        pending.swap(FUnsolicited);
    }
    if (!pending.isEmpty())
        WriteAll(AFd, pending);
}

bool TInstrumentEndpoint::WriteAll(int AFd, const QByteArray& ABytes)
{
    qsizetype done = 0;
    while (done < ABytes.size()) {
        const auto count = static_cast<size_t>(ABytes.size() - done);
        // A client that went away must not raise SIGPIPE in the station's process.
        ssize_t n = ::send(AFd, ABytes.constData() + done, count, MSG_NOSIGNAL);
        // A pseudo-terminal is not a socket, so send refuses it with ENOTSOCK and the plain write
        // takes over.
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(AFd, ABytes.constData() + done, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                // The pseudo-terminal's master is non-blocking and reports a full buffer this way;
                // waiting up to 10 ms for room avoids a busy loop.
                pollfd p{AFd, POLLOUT, 0};
                ::poll(&p, 1, 10);
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

// The time source can only be asked, not waited on, and may run at another pace than real time,
// hence the short sleeps. A time already reached returns true without a look at FStop.
bool TInstrumentEndpoint::WaitUntil(std::int64_t ADue)
{
    while (Now() < ADue) {
        if (FStop)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void TInstrumentEndpoint::HandleInput(int AFd, const QByteArray& ABytes)
{
    if (FFraming == ifBytes) {
        Answer(AFd, ABytes);
        return;
    }
    FPartial += ABytes;
    qsizetype end;
    // One read may hold part of a line or several lines. After "ME" and then "AS?\r\n*ID",
    // FPartial is "MEAS?\r\n*ID": "MEAS?" is answered and "*ID" stays for the next read.
    while ((end = FPartial.indexOf('\n')) >= 0) {
        QByteArray line = FPartial.left(end);
        FPartial.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        Answer(AFd, line);
    }
}

void TInstrumentEndpoint::Answer(int AFd, const QByteArray& APiece)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FReceived.push_back(APiece);
        if (FReceived.size() > kReceivedKept)
            FReceived.pop_front();
        ++FReceivedTotal;
    }
    // Waiters are told before the answer function runs, so WaitForReceived can return while the
    // reply is still to be made and sent.
    FReceivedChanged.notify_all();
    if (!FAnswer)
        return;
    // Lets WaitForOtherSimulatedInstrumentsCaughtUp, when the answer function calls it, know which
    // endpoint to leave out.
    AnsweringEndpoint = this;
    const TInstrumentReply reply = FAnswer(APiece);
    AnsweringEndpoint = nullptr;
    std::int64_t due = Now();
    for (const TReplyChunk& chunk : reply) {
        // Due times add up from one starting point, so time spent writing does not push later
        // chunks back: with delays of 100 and 50 from 1000, they fall due at 1100 and 1150 even if
        // the first goes out at 1103. A negative delay counts as 0.
        due += std::max<std::int64_t>(chunk.DelayMs, 0);
        if (chunk.DelayMs > 0) {
            // The instrument means to take this time: the program's time has to pass meanwhile.
            SetAnswering(false);
            const bool waited = WaitUntil(due);
            SetAnswering(true);
            if (!waited)
                return;
        }
        if (!WriteAll(AFd, chunk.Bytes))
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// TPtyInstrumentEndpoint

TPtyInstrumentEndpoint::~TPtyInstrumentEndpoint()
{
    // The thread must be gone before its descriptors are closed.
    Stop();
    CloseEndpoint();
}

bool TPtyInstrumentEndpoint::Start()
{
    if (Running())
        return true;
    char name[256] = {};
    if (::openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0)
        return false;
    // Raw both ways: no echo, no line editing, no CR/LF translation, before any client opens it.
    termios tio{};
    if (::tcgetattr(FSlave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(FSlave, TCSANOW, &tio);
    }
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    ::fcntl(FMaster, F_SETFD, FD_CLOEXEC);
    ::fcntl(FSlave, F_SETFD, FD_CLOEXEC);
    FPortName = QString::fromLocal8Bit(name);
    // Registered after raw mode is set, so a client that finds the port in the list does not meet
    // a line that still echoes.
    RegisterPort(FPortName);
    // Half a line left from an earlier run must not be joined to the first new one.
    ResetFraming();
    StartThread();
    return true;
}

void TPtyInstrumentEndpoint::CloseEndpoint()
{
    if (!FPortName.isEmpty())
        UnregisterPort(FPortName);
    CloseFd(FMaster);
    CloseFd(FSlave);
}

void TPtyInstrumentEndpoint::Run()
{
    char buffer[512];
    while (!FStop) {
        SendPending(FMaster);
        pollfd p[2] = {{FMaster, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
        const int ready = ::poll(p, 2, -1);
        // Drained before the next turn's SendPending: bytes added after the drain bring a wake
        // byte of their own, so they are not left lying until the next input.
        if (ready > 0 && (p[1].revents & POLLIN))
            DrainWake();
        if (ready <= 0 || !(p[0].revents & POLLIN))
            continue;
        // Raised before the read empties the line, so AllCaughtUp sees either the waiting bytes or
        // the flag.
        SetAnswering(true);
        const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
        if (n > 0)
            HandleInput(FMaster, QByteArray(buffer, static_cast<qsizetype>(n)));
        SetAnswering(false);
    }
}

void TPtyInstrumentEndpoint::InputDescriptors(std::vector<int>& AFds) const { AFds.push_back(FMaster); }

// ---------------------------------------------------------------------------------------------
// TTcpInstrumentEndpoint

TTcpInstrumentEndpoint::~TTcpInstrumentEndpoint()
{
    Stop();
    CloseEndpoint();
}

QString TTcpInstrumentEndpoint::Address() const
{
    // The address is in host order with the first part in the top byte: 0x7F000001 gives
    // 127.0.0.1.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(FLoopbackAddress >> 24)
        .arg((FLoopbackAddress >> 16) & 0xFF)
        .arg((FLoopbackAddress >> 8) & 0xFF)
        .arg(FLoopbackAddress & 0xFF);
}

bool TTcpInstrumentEndpoint::Start()
{
    if (Running())
        return true;
    if ((FLoopbackAddress >> 24) != 127)
        return false;
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListen < 0)
        return false;
    const int yes = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(FLoopbackAddress);
    address.sin_port = htons(FRequestedPort);
    socklen_t length = sizeof address;
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(FListen, 4) != 0
        || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        CloseFd(FListen);
        return false;
    }
    // getsockname has replaced the requested port with the bound one, which matters when 0 was
    // asked for and the system chose.
    FPort = ntohs(address.sin_port);
    StartThread();
    return true;
}

void TTcpInstrumentEndpoint::CloseEndpoint()
{
    CloseFd(FListen);
}

void TTcpInstrumentEndpoint::Run()
{
    // Closes the old client and stores the new one in a single hold of the lock, so AllCaughtUp
    // does not poll a descriptor that is already closed. Passing -1 just drops the client.
    const auto setClient = [this](int AFd) {
        std::lock_guard<std::mutex> lock(InputLock());
        CloseFd(FClient);
        FClient = AFd;
    };
    char buffer[512];
    while (!FStop) {
        const int client = FClient;
        pollfd p[3] = {{FListen, POLLIN, 0}, {WakeFd(), POLLIN, 0}, {client, POLLIN, 0}};
        // Without a client, unsolicited bytes stay queued and go out once one has connected.
        if (client >= 0)
            SendPending(client);
        const int ready = ::poll(p, client >= 0 ? 3 : 2, -1);
        if (ready <= 0)
            continue;
        if (p[1].revents & POLLIN) {
            DrainWake();
            continue; // stopping, or bytes of its own to send
        }
        if (p[0].revents & POLLIN) {
            SetAnswering(true);
            const int accepted = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                setClient(accepted);
                // What the replaced client left unfinished must not become the start of the new
                // client's first line.
                ResetFraming();
                ++FConnections;
                SetAnswering(false);
                // The local client and the poll results belong to the connection just closed, so a
                // fresh turn is needed.
                continue;
            }
            SetAnswering(false);
        }
        // Hang-ups and errors go through recv as well: bytes sent before a hang-up are still read,
        // and then a result of 0 or less drops the client.
        if (client >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            SetAnswering(true);
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                setClient(-1);
            else
                HandleInput(client, QByteArray(buffer, static_cast<qsizetype>(n)));
            SetAnswering(false);
        }
    }
    setClient(-1);
}

void TTcpInstrumentEndpoint::InputDescriptors(std::vector<int>& AFds) const
{
    // A connection not yet accepted counts as input too, so an endpoint has not caught up while a
    // client waits to be let in.
    AFds.push_back(FListen);
    AFds.push_back(FClient);
}

} // namespace velmora::platform::station
