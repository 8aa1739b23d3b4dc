// The simulated environment server of the station: a TCP listener on 127.0.0.1 that pushes one
// "temperature:humidity" line (invariant numbers) to every client as it connects and then closes
// the connection. It can stay silent instead (accepts and sends nothing until the client leaves)
// or refuse (the port stops listening, so connecting fails). Its own accept thread; the reading
// and the mode may be changed from any thread.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::platform::station {

class TSimulatedEnvironmentServer {
public:
    enum TMode : std::uint8_t { emAnswer, emSilent, emRefuse };

    // Listens on 127.0.0.1 at APort (0: a free port, see Port()); throws std::runtime_error when
    // the port cannot be bound.
    explicit TSimulatedEnvironmentServer(std::uint16_t APort = 0);
    ~TSimulatedEnvironmentServer();
    TSimulatedEnvironmentServer(const TSimulatedEnvironmentServer&) = delete;
    TSimulatedEnvironmentServer& operator=(const TSimulatedEnvironmentServer&) = delete;

    std::uint16_t Port() const { return FPort; }
    // The reading pushed to the next clients (degrees Celsius, percent relative humidity).
    void SetReading(double ATemperature, double AHumidity);
    // emRefuse closes the listening socket; another mode opens it again on the same port.
    void SetMode(TMode AMode);
    TMode Mode() const { return FMode.load(); }
    // Clients accepted so far.
    int Connections() const { return FConnections.load(); }
    // The line pushed for a reading: "23.5:41" (shortest invariant form, no line end).
    static QString ReadingLine(double ATemperature, double AHumidity);

private:
    void OpenListener();
    void CloseListener();
    void AcceptLoop();

    std::uint16_t FPort = 0;
    std::atomic<int> FListenFd{-1};
    int FWakeFds[2] = {-1, -1};
    std::atomic<TMode> FMode{emAnswer};
    std::atomic<int> FConnections{0};
    std::atomic<bool> FStopping{false};
    mutable std::mutex FLock;
    double FTemperature = 23.0;
    double FHumidity = 45.0;
    std::thread FThread;
};

// A server at APreferredPort, or at a free port when that one is taken.
std::unique_ptr<TSimulatedEnvironmentServer> OpenEnvironmentServer(std::uint16_t APreferredPort);

} // namespace velmora::platform::station
