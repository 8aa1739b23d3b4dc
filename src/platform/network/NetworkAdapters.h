// The computer's network adapters as the EtherCAT transport and its adapter monitor ask for them:
// the adapter map (index and adapter name, "\Device\TCPIP_{...}") and one row per adapter
// (interface type, physical medium, whether a connector is present, operational status,
// description), with the system's error codes and their texts. On this machine the adapters are
// those of the simulated station: each with a link the station (or a test) can pull and plug.
// Threads: any thread; the simulated set has a lock.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

namespace velmora::platform::network {

// System error codes the queries answer.
constexpr std::uint32_t AdapterErrorNone = 0;
constexpr std::uint32_t AdapterErrorNotSupported = 50;
constexpr std::uint32_t AdapterErrorInvalidParameter = 87;
constexpr std::uint32_t AdapterErrorInsufficientBuffer = 122;
constexpr std::uint32_t AdapterErrorNotFound = 1168;

// Sizes of the adapter map as the system lays it out: a 4-byte count, then per adapter a 4-byte
// index and a 128-character wide name.
constexpr std::uint32_t AdapterMapHeaderSize = 4;
constexpr std::uint32_t AdapterMapEntrySize = 260;
constexpr std::uint32_t AdapterMapNameLength = 128;
// The map buffer the callers start with: 51 entries.
constexpr std::uint32_t AdapterMapDefaultSize = AdapterMapHeaderSize + 51 * AdapterMapEntrySize;

// Interface types and physical media of the rows.
constexpr std::uint32_t AdapterTypeEthernet = 6;
constexpr std::uint32_t AdapterTypeSoftwareLoopback = 24;
constexpr std::uint32_t AdapterTypeWireless = 71;
constexpr std::uint32_t AdapterMediumUnspecified = 0;
constexpr std::uint32_t AdapterMedium802_3 = 14;
// Operational status: 5 operational, 0 not operational, 2 disconnected (others in between).
constexpr std::uint32_t AdapterStatusNonOperational = 0;
constexpr std::uint32_t AdapterStatusDisconnected = 2;
constexpr std::uint32_t AdapterStatusOperational = 5;

struct TNetworkAdapterMapEntry {
    std::uint32_t Index = 0;
    QString Name; // at most 128 characters
};

struct TNetworkAdapterRow {
    std::uint32_t Index = 0;
    std::uint32_t Type = AdapterTypeEthernet;
    std::uint32_t PhysicalMedium = AdapterMedium802_3;
    bool ConnectorPresent = true;
    std::uint32_t OperStatus = AdapterStatusNonOperational;
    QByteArray Description; // at most 256 bytes
};

class TNetworkAdapters {
public:
    virtual ~TNetworkAdapters();
    // The adapter map into a buffer of ABufferSize bytes: AdapterErrorInsufficientBuffer with
    // ABufferSize set to the size needed when the map does not fit (AEntries untouched), else 0
    // or another error code.
    virtual std::uint32_t GetInterfaceInfo(std::uint32_t& ABufferSize, std::vector<TNetworkAdapterMapEntry>& AEntries) = 0;
    // The row of the adapter with AIndex; 0, or an error code (ARow untouched).
    virtual std::uint32_t GetIfEntry(std::uint32_t AIndex, TNetworkAdapterRow& ARow) = 0;
};

// The system's message for an error code of the queries; the decimal code when there is none.
QString NetworkAdapterErrorText(std::uint32_t ACode);

// One adapter of the simulated set.
struct TSimulatedNetworkAdapter {
    QString Guid;            // "{...}": the map names it "\Device\TCPIP_" + Guid
    QByteArray Description;
    std::uint32_t Type = AdapterTypeEthernet;
    std::uint32_t PhysicalMedium = AdapterMedium802_3;
    bool ConnectorPresent = true;
    std::uint32_t OperStatus = AdapterStatusNonOperational;
};

// The station's adapters: the map lists them in the order added (indexes from 11 on); a link is
// pulled and plugged by its status.
class TSimulatedNetworkAdapters final : public TNetworkAdapters {
public:
    // The adapter's index.
    std::uint32_t AddAdapter(const TSimulatedNetworkAdapter& AAdapter);
    void RemoveAdapter(const QString& AGuid);
    void Clear();
    // False when no adapter has AGuid.
    bool SetOperStatus(const QString& AGuid, std::uint32_t AStatus);
    bool SetLinkUp(const QString& AGuid, bool AUp)
    {
        return SetOperStatus(AGuid, AUp ? AdapterStatusOperational : AdapterStatusNonOperational);
    }
    // Faults: every map query answers ACode (0 clears); the row of AGuid is not answered.
    void SetMapError(std::uint32_t ACode);
    void SetRowUnanswered(const QString& AGuid, bool AUnanswered = true);

    std::uint32_t GetInterfaceInfo(std::uint32_t& ABufferSize, std::vector<TNetworkAdapterMapEntry>& AEntries) override;
    std::uint32_t GetIfEntry(std::uint32_t AIndex, TNetworkAdapterRow& ARow) override;

    // "\Device\TCPIP_" + AGuid, and the capture driver's name of the same adapter, "\Device\NPF_" + AGuid.
    static QString AdapterName(const QString& AGuid);
    static QString LinkName(const QString& AGuid);

private:
    struct TEntry {
        std::uint32_t Index;
        TSimulatedNetworkAdapter Adapter;
        bool RowUnanswered = false;
    };
    TEntry* FindLocked(const QString& AGuid);

    std::mutex FLock;
    std::vector<TEntry> FAdapters;
    std::uint32_t FNextIndex = 11;
    std::uint32_t FMapError = 0;
};

// The process-wide adapters: the station's set unless replaced.
TNetworkAdapters& NetworkAdapters();
// The process's station set, where the station builder puts its adapters.
TSimulatedNetworkAdapters& StationNetworkAdapters();
// Replaces the process-wide adapters (not owned); nullptr restores the station set.
void SetNetworkAdapters(TNetworkAdapters* AAdapters);

// Replaces the process-wide adapters for a scope (tests), restoring the previous ones after.
class TScopedNetworkAdapters {
public:
    explicit TScopedNetworkAdapters(TNetworkAdapters& AAdapters);
    ~TScopedNetworkAdapters();
    TScopedNetworkAdapters(const TScopedNetworkAdapters&) = delete;
    TScopedNetworkAdapters& operator=(const TScopedNetworkAdapters&) = delete;

private:
    TNetworkAdapters* FPrevious;
};

} // namespace velmora::platform::network
