#include "platform/station/SimulatedEnvironmentServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace velmora::platform::station {

TSimulatedEnvironmentServer::TSimulatedEnvironmentServer(std::uint16_t APort) : FPort(APort)
{
    if (pipe2(FWakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("environment server: no wake pipe");
    OpenListener();
    FThread = std::thread([this]() { AcceptLoop(); });
}

TSimulatedEnvironmentServer::~TSimulatedEnvironmentServer()
{
    FStopping = true;
    const char wake = 'x';
    (void)!write(FWakeFds[1], &wake, 1);
    if (FThread.joinable())
        FThread.join();
    CloseListener();
    close(FWakeFds[0]);
    close(FWakeFds[1]);
}

QString TSimulatedEnvironmentServer::ReadingLine(double ATemperature, double AHumidity)
{
    return QString::number(ATemperature, 'g', 15) + QLatin1Char(':') + QString::number(AHumidity, 'g', 15);
}

void TSimulatedEnvironmentServer::SetReading(double ATemperature, double AHumidity)
{
    std::lock_guard<std::mutex> lock(FLock);
    FTemperature = ATemperature;
    FHumidity = AHumidity;
}

void TSimulatedEnvironmentServer::SetMode(TMode AMode)
{
    std::lock_guard<std::mutex> lock(FLock);
    FMode = AMode;
    if (AMode == emRefuse)
        CloseListener();
    else if (FListenFd.load() < 0)
        OpenListener();
    const char wake = 'm';
    (void)!write(FWakeFds[1], &wake, 1);
}

void TSimulatedEnvironmentServer::OpenListener()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("environment server: no socket");
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(FPort);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
        close(fd);
        throw std::runtime_error("environment server: port not available");
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    FListenFd = fd;
}

void TSimulatedEnvironmentServer::CloseListener()
{
    const int fd = FListenFd.exchange(-1);
    if (fd >= 0)
        close(fd);
}

void TSimulatedEnvironmentServer::AcceptLoop()
{
    std::vector<int> silentClients;
    while (!FStopping) {
        std::vector<pollfd> fds;
        fds.push_back({FWakeFds[0], POLLIN, 0});
        int listenFd = -1;
        {
            std::lock_guard<std::mutex> lock(FLock);
            listenFd = FListenFd.load();
            if (listenFd >= 0)
                fds.push_back({listenFd, POLLIN, 0});
        }
        for (int client : silentClients)
            fds.push_back({client, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char drain[16];
            while (read(FWakeFds[0], drain, sizeof drain) > 0) {
            }
            continue; // the listener may have changed
        }
        // A silent client that closed or sent something: drop it.
        for (std::size_t i = (listenFd >= 0 ? 2 : 1); i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                char buffer[64];
                if (read(fds[i].fd, buffer, sizeof buffer) <= 0) {
                    close(fds[i].fd);
                    std::erase(silentClients, fds[i].fd);
                }
            }
        }
        if (listenFd < 0 || !(fds[1].revents & POLLIN))
            continue;
        std::lock_guard<std::mutex> lock(FLock);
        if (FListenFd.load() != listenFd)
            continue;
        const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++FConnections;
        if (FMode.load() == emSilent) {
            silentClients.push_back(client);
            continue;
        }
        const QByteArray line = ReadingLine(FTemperature, FHumidity).toLatin1();
        (void)!send(client, line.constData(), static_cast<std::size_t>(line.size()), MSG_NOSIGNAL);
        shutdown(client, SHUT_WR);
        close(client);
    }
    for (int client : silentClients)
        close(client);
}

std::unique_ptr<TSimulatedEnvironmentServer> OpenEnvironmentServer(std::uint16_t APreferredPort)
{
    try {
        return std::make_unique<TSimulatedEnvironmentServer>(APreferredPort);
    } catch (const std::runtime_error&) {
        return std::make_unique<TSimulatedEnvironmentServer>();
    }
}

} // namespace velmora::platform::station
