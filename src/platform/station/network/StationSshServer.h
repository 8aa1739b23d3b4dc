// The SSH server of the station's simulated network device, in process on libssh's server API:
// 127.0.0.1 at a free port, an Ed25519 host key of its own, password log-in as root, exec channels
// whose command lines the device runs (StationNetworkDevice.h), and the SCP sink ("scp -t") and
// source ("scp -f") over the device's files. One thread listens; each session has a thread of its
// own. A refused session is closed before the key exchange; a dropped session is cut at the socket.
// Threads: create, start, stop and free it on one thread; the rest from any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct ssh_bind_struct;

namespace velmora::platform::station::network {

class TStationNetworkDevice;
struct TStationChannel;

class TStationSshServer {
public:
    // AHostKey: the private key in OpenSSH's text form, as HostKey() gave it; empty: a new key.
    TStationSshServer(TStationNetworkDevice& ADevice, QByteArray APassword, QByteArray AHostKey = {});
    ~TStationSshServer();
    TStationSshServer(const TStationSshServer&) = delete;
    TStationSshServer& operator=(const TStationSshServer&) = delete;

    bool Start();
    // Ends every session and the listener.
    void Stop();
    bool Running() const { return FListener >= 0; }
    std::uint16_t Port() const { return FPort; }

    // The private host key (OpenSSH text form) and the public key line "ssh-ed25519 AAAA...".
    QByteArray HostKey() const { return FHostKey; }
    QByteArray PublicKeyLine() const;

    // Cuts every open session, as a device that goes away.
    void DropSessions();
    int SessionCount() const;

private:
    struct TSession;
    void Listen();
    void Serve(int ASocket);
    void ServeChannel(TSession& ASession, TStationChannel& AChannel);

    TStationNetworkDevice& FDevice;
    QByteArray FPassword;
    QByteArray FHostKey;
    int FListener = -1;
    int FWakeRead = -1;
    int FWakeWrite = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    std::thread FListenThread;
    mutable std::mutex FLock;
    ssh_bind_struct* FBind = nullptr;
    std::set<int> FSessionSockets;
    struct TSessionThread {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<TSessionThread> FSessionThreads;
};

} // namespace velmora::platform::station::network
