// The station's EtherCAT master library: the loader the program installs on this machine and the
// library functions behind it. soem_init binds a context to the chain registered under the adapter
// name; every later call of that context goes to that chain and is journalled there (the cyclic
// frames excepted: soem_send_processdata(_single) builds one frame per asked sample of each group
// from the master's image and the slaves' messages, soem_recv_pdo_packet hands them back in order
// with their descriptions, a slave that left the ring or came back reported in the next one). The library
// file is found by its plain name (on the search path) unless it is placed in a folder, where only
// its absolute path opens it. Threads: any thread; many threads may share one context.
#pragma once

#include "platform/soem/SoemLibrary.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <set>

namespace velmora::platform::station {

class TSimulatedSoemLibrary : public soem::ISoemLoader {
public:
    TSimulatedSoemLibrary();
    ~TSimulatedSoemLibrary() override;

    std::unique_ptr<soem::ISoemModule> Open(const QString& AFileName) override;
    bool IsUnsupportedSystem() override { return false; }

    // An empty folder (the default) puts the library on the search path.
    void SetFolder(const QString& AFolder);
    // Exports the module does not offer (an older build of the library).
    void SetMissingExports(const std::set<QString>& ANames);
    // What soem_get_version answers (one answer for the process; 2.0 until set).
    static void SetVersion(std::uint8_t AMajor, std::uint8_t AMinor);
    // What soem_get_supported_NIC answers; nullopt (the default) gives the registered adapters.
    static void SetSupportedNics(std::optional<QStringList> ANames);
    // The count soem_get_supported_NIC reports, as a library whose count runs past its table of 20
    // (the table holds at most 20 names all the same); nullopt (the default) reports the names.
    static void SetSupportedNicCount(std::optional<int> ACount);
    // Every file name Open was asked for, in order.
    QStringList OpenAttempts() const;

    // The names of the functions this library offers.
    static QStringList ExportNames();
    // The function of AName, nullptr when this library has none.
    static void* Function(const char* AName);

private:
    mutable std::mutex FLock;
    QString FFolder;
    std::set<QString> FMissing;
    QStringList FAttempts;
};

} // namespace velmora::platform::station
