// The DAQ application's external acquisition over the program's own EtherCAT masters: every
// connected port registers its master with the serial number of each detected slave; a start takes
// each master that holds a requested device through the acquisition stage hooks (before-initiate,
// pre-initiate, initiate, with the rate for each of its slaves) to Op, a drain thread moves every
// requested slave's samples out of its sample ring into a store of the link, a window converts a
// module's 24-bit codes into the unit of each channel's full scale, and a stop ends the transfer
// (stop-transfer, clear) so that the chain is back in PreOp.
// Threads: any thread. The registry's lock is taken before the link's and is held while a master
// is used (the stage hooks, a ring drained), so that a port unregisters its master only between
// two uses; the window reads the store under the link's lock only. A sample that the ring gave up
// as lost is never handed out: a window that would hold one answers nothing.
#pragma once

#include "platform/station/daqapp/ExternalAcquisition.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::ethercat {
class TEthercatMaster;
}

namespace velmora::ethercat::transport {

// A port's master with the serial number of each detected slave (by its index); called when the
// port connected. Registering again replaces the serial numbers.
void RegisterAcquisitionMaster(TEthercatMaster* AMaster, const QStringList& ASerials);
// Called before the port disconnects or frees its master: once it returns, no acquisition uses
// the master any more (a running one loses its devices on that chain).
void UnregisterAcquisitionMaster(TEthercatMaster* AMaster);
// The registered masters (for tests).
std::vector<TEthercatMaster*> RegisteredAcquisitionMasters();

class TEthercatAcquisitionLink : public platform::station::IExternalAcquisition {
public:
    TEthercatAcquisitionLink();
    // Stops a running acquisition.
    ~TEthercatAcquisitionLink() override;
    TEthercatAcquisitionLink(const TEthercatAcquisitionLink&) = delete;
    TEthercatAcquisitionLink& operator=(const TEthercatAcquisitionLink&) = delete;

    bool Start(const std::vector<platform::station::TExternalDevice>& ADevices, double ASampleRate,
               QString& AError) override;
    std::optional<platform::station::TExternalWindow> Window(const QString& ASerial, std::int64_t AFirst,
                                                             std::int32_t ACount) override;
    void Stop() override;
    // The earliest start of the started masters' loops: a module makes its first sample in the
    // loop's first frame, and sample i no earlier than i / rate after it.
    std::optional<std::int64_t> SamplingSinceNs() override;

    // The samples a device delivered since the start (0 for a device outside it).
    std::int64_t ReceivedSamples(const QString& ASerial) const;
    // The samples of a device that its ring took late, resent after a lost frame, since the start.
    std::int64_t RetransmittedSamples(const QString& ASerial) override;
    // How many samples of each channel the store keeps at most: the newest ASeconds of the rate.
    static constexpr double HeldSeconds = 20.0;

private:
    struct TDevice {
        QString Serial;
        TEthercatMaster* Master = nullptr;
        int SlaveIndex = 0;
        std::vector<double> FullScales;
        // The held codes per channel; Codes[c][0] is sample FirstHeld.
        std::vector<std::vector<std::int32_t>> Codes;
        std::int64_t FirstHeld = 0;
        std::int64_t Received = 0;
        std::int64_t LostSeen = 0;
        std::int64_t Retransmitted = 0;
        // Runs of samples that may hold a given-up (zero-filled) sample: [first, end).
        std::vector<std::pair<std::int64_t, std::int64_t>> Suspect;
    };
    struct TStarted {
        TEthercatMaster* Master = nullptr;
        std::vector<int> Rates; // by slave index
    };
    void DrainLoop();
    // With the registry's lock held: moves what the rings hold into the store.
    void DrainOnce();
    void StopLocked();

    mutable std::mutex FLock; // the store
    std::vector<TDevice> FDevices;
    std::size_t FHeldLimit = 0;
    std::optional<std::int64_t> FSamplingSinceNs;
    std::vector<TStarted> FStarted; // used under the registry's lock
    std::mutex FDrainLock;
    std::condition_variable FDrainWake;
    bool FDrainStop = false;
    std::thread FDrainThread;
};

} // namespace velmora::ethercat::transport
