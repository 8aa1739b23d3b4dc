// A TLS connection as the HTTP library's stream, with the bounds the library itself lacks: the
// head of each message (its first line and header lines) is counted as the library takes it, and
// a head with more lines or bytes than allowed ends the stream before the library holds more of
// it; every read waits at most until the read deadline and for at most the idle time-out, every
// write at most the write time-out. The library takes a message's head byte by byte: the stream
// reads what the connection holds in one piece and hands it out from there. Small writes are
// gathered and go out together (one TLS record, so the peer wakes once for a message's head and
// body) before the next read, on Flush, or when they would pass a record's size. The socket is
// switched to non-blocking; the SSL object stays its owner's (handshake done, freed by the
// owner). One thread at a time.
#pragma once

#include <httplib.h>

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace velmora::platform::http {

struct THttpHeadLimits {
    // The first line and the header lines, each counted with its line end.
    int MaxLines = 101;
    std::size_t MaxBytes = 64 * 1024;
};

class TBoundedTlsStream final : public httplib::Stream {
public:
    using TClock = std::chrono::steady_clock;

    TBoundedTlsStream(int ASocket, SSL* ASsl, THttpHeadLimits ALimits);

    // The next bytes taken are the head of a new message.
    void BeginHead();
    // Reads end when this passes (none: max()).
    void SetReadDeadline(TClock::time_point ADeadline) { FReadDeadline = ADeadline; }
    // The longest wait for the peer's next bytes, and for room to write.
    void SetIdleTimeout(std::chrono::milliseconds AValue) { FIdleTimeout = AValue; }
    void SetWriteTimeout(std::chrono::milliseconds AValue) { FWriteTimeout = AValue; }
    // Written once, when a head is refused, before the stream closes (an HTTP answer of a server).
    void SetRefusalAnswer(std::string AAnswer) { FRefusalAnswer = std::move(AAnswer); }

    // The head in progress passed a bound (the stream is closed).
    bool HeadRefused() const { return FHeadRefused; }
    // A read ended at the read deadline (the stream is closed).
    bool DeadlinePassed() const { return FDeadlinePassed; }
    // The current message's head has not ended yet.
    bool InHead() const { return FInHead; }
    // Bytes taken since the last BeginHead.
    std::size_t BytesSinceBegin() const { return FBytesSinceBegin; }
    // After a refusal, a passed deadline or time-out, or a failed read or write.
    bool Closed() const { return FClosed; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* APtr, size_t ASize) override;
    ssize_t write(const char* APtr, size_t ASize) override;
    // Writes what is gathered; false (the stream closed) when the connection refuses it. The
    // owner calls it once a message is complete.
    bool Flush();
    void get_remote_ip_and_port(std::string& AIp, int& APort) const override;
    void get_local_ip_and_port(std::string& AIp, int& APort) const override;
    socket_t socket() const override { return FSocket; }

private:
    // Waits until the socket can be read (AForWrite false) or written, or the time is up.
    bool WaitFor(bool AForWrite, TClock::time_point AUntil) const;
    // Counts the bytes handed to the library; false when they pass a bound of the head.
    bool CountHead(const char* AData, std::size_t ALength);
    // One read from the connection into AData, waiting as the bounds allow; as read().
    ssize_t ReadFromConnection(char* AData, std::size_t ASize);
    // AData[0, ALength) goes to the library: counted, or the head refused (-1).
    ssize_t HandOut(const char* AData, std::size_t ALength);
    void Refuse();

    int FSocket;
    SSL* FSsl;
    THttpHeadLimits FLimits;
    TClock::time_point FReadDeadline = TClock::time_point::max();
    std::chrono::milliseconds FIdleTimeout{10000};
    std::chrono::milliseconds FWriteTimeout{10000};
    std::string FRefusalAnswer;
    bool FInHead = true;
    bool FLineEmpty = true; // no byte but '\r' since the last line end
    int FHeadLines = 0;
    std::size_t FHeadBytes = 0;
    std::size_t FBytesSinceBegin = 0;
    bool FHeadRefused = false;
    bool FDeadlinePassed = false;
    bool FClosed = false;
    // Writes ASize bytes at once, waiting for room as the write time-out allows; as write().
    ssize_t WriteToConnection(const char* APtr, std::size_t ASize);

    // Bytes written by the library and not yet sent.
    std::string FGathered;
    // Bytes read from the connection and not yet handed out: FHeld[FHeldAt, FHeldEnd).
    std::unique_ptr<char[]> FHeld;
    std::size_t FHeldAt = 0;
    std::size_t FHeldEnd = 0;
};

// The library's TLS client whose answers are read through a bounded stream (each wait at most
// the read time-out): a head past its bound ends the exchange before more of it is held, and
// HeadRefused tells so afterwards.
class TBoundedSslClient final : public httplib::SSLClient {
public:
    TBoundedSslClient(const std::string& AHost, int APort, THttpHeadLimits ALimits, std::chrono::milliseconds AReadTimeout)
        : httplib::SSLClient(AHost, APort), FLimits(ALimits), FReadTimeout(AReadTimeout)
    {
    }
    bool HeadRefused() const { return FHeadRefused; }

private:
    bool process_socket(const Socket& ASocket, std::function<bool(httplib::Stream& strm)> ACallback) override;

    THttpHeadLimits FLimits;
    std::chrono::milliseconds FReadTimeout;
    bool FHeadRefused = false;
};

} // namespace velmora::platform::http
