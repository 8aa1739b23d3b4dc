// The binding of the EtherCAT master library: loading it through the installed loader, its
// exports as procedure variables (nullptr when the library lacks one), its version, and the
// records the program and the helpers pass around. One binding per process; load it before any
// thread calls through it and unload it after the last call.
#pragma once

#include "platform/soem/SoemLibrary.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace velmora::ethercat {

using TECX_Context = platform::soem::TECX_Context;
using TEC_Slave = platform::soem::TEC_Slave;
using TEC_Group = platform::soem::TEC_Group;
using TEC_ERing = platform::soem::TEC_ERing;
using TEC_Error = platform::soem::TEC_Error;
using TEC_ODlist = platform::soem::TEC_ODlist;
using TEC_OElist = platform::soem::TEC_OElist;

// ---- procedure variables of the functions the program calls ------------------------------------
extern platform::soem::Tsoem_init soem_init;
extern platform::soem::Tsoem_fini soem_fini;
extern platform::soem::Tsoem_get_driver soem_get_driver;
extern platform::soem::Tsoem_get_dadirez_version soem_get_dadirez_version;
extern platform::soem::Tsoem_get_version soem_get_version;
extern platform::soem::Tsoem_get_supported_NIC soem_get_supported_NIC;
extern platform::soem::Tecds_datagram ecds_BRD;
extern platform::soem::Tecds_datagram ecds_BWR;
extern platform::soem::Tecds_datagram ecds_APRD;
extern platform::soem::Tecds_datagram ecds_APWR;
extern platform::soem::Tecds_datagram ecds_FPRD;
extern platform::soem::Tecds_datagram ecds_FPWR;
extern platform::soem::Tecx_writestate ecx_writestate;
extern platform::soem::Tecx_statecheck ecx_statecheck;
extern platform::soem::Tecx_config_init ecx_config_init;
extern platform::soem::Tecx_config_map_group_marokin ecx_config_map_group_marokin;
extern platform::soem::Tecx_configdc ecx_configdc;
extern platform::soem::Tecx_sethasdc ecx_sethasdc;
extern platform::soem::Tecx_SDOread ecx_SDOread;
extern platform::soem::Tecx_SDOwrite ecx_SDOwrite;
extern platform::soem::Tecx_readODlist ecx_readODlist;
extern platform::soem::Tecx_readODdescription ecx_readODdescription;
extern platform::soem::Tecx_readOE ecx_readOE;
extern platform::soem::Tecx_readOEsingle ecx_readOEsingle;
extern platform::soem::Tecx_readeeprom1 ecx_readeeprom1;
extern platform::soem::Tecx_readeeprom2 ecx_readeeprom2;
extern platform::soem::Tecx_writeeeprom ecx_writeeeprom;
extern platform::soem::Tecx_FOEdefinehook ecx_FOEdefinehook;
extern platform::soem::Tecx_FOEread ecx_FOEread;
extern platform::soem::Tecx_FOEwrite ecx_FOEwrite;
extern platform::soem::Tecx_iserror ecx_iserror;
extern platform::soem::Tecx_poperror ecx_poperror;
extern platform::soem::Tsoem_send_processdata soem_send_processdata;
extern platform::soem::Tsoem_send_processdata_single soem_send_processdata_single;
extern platform::soem::Tsoem_recv_pdo_packet soem_recv_pdo_packet;
extern platform::soem::Tsoem_check_error soem_check_error;
extern platform::soem::Tsoem_reset_pdo_buffers soem_reset_pdo_buffers;

// The 83 exports resolved at loading, in their order; the address of one (nullptr when the library
// lacks it or is not loaded).
const QStringList& SoemExportNames();
void* SoemExport(const QString& AName);

// ---- binding ------------------------------------------------------------------------------------
// True when the library is loaded; also kept as the loaded flag. False without any attempt on a
// system the loader calls unsupported, a verdict kept for the process.
bool InitSoemLibrary(const QString& AFolder);
// The library by its plain name; else by absolute path in the "SOEMLIBPATH" folder (the caller's
// folder when that variable is empty or unset); else by plain name once more. The current folder
// is never changed. EAssertionFailed when a library is loaded already.
bool LoadSoemLibrary(const QString& AFolder);
// Frees the library when loaded; every procedure variable becomes nullptr.
void UnloadSoemLibrary();
bool SoemLibraryLoaded();
// The version soem_get_version gave at loading; 0.0 when the library has no such export.
std::uint8_t SoemVersionMajor();
std::uint8_t SoemVersionMinor();
// The option argument of soem_init (always false).
bool SoemOptionFlag();
// Forgets the unsupported-system verdict (for tests; the library must not be loaded).
void ForgetSoemSystemVerdict();

// ---- device identity -----------------------------------------------------------------------------
constexpr std::array<std::uint32_t, 4> MarokinVendorIds = {0x00000A5Bu, 0x00000A5Cu, 0x00010A5Bu, 0x00020A5Bu};
constexpr int UnknownDeviceId = 99;
int GetDeviceID(const TEC_Slave& ASlave);
int GetDeviceSubID(const TEC_Slave& ASlave);

// ---- helper records --------------------------------------------------------------------------------
struct TSoftSyncFastStart {
    bool Enabled = false;
    std::int64_t StartTime = 0; // ns
};

struct TAdditionalSlaveInfo {
    int Count = 0;
    std::vector<int> MajorVersion;         // per 0-based slave
    std::vector<bool> HasFilterDCTimings;  // per 0-based slave
    std::vector<bool> AdjustAOStartTime;   // per 0-based slave
    bool SyncJunctionExternalTiming = false;
    bool SyncJunctionInternalTiming = false;
    int JBMode = 0;
    bool UsesFlagsForStart = false;
    TSoftSyncFastStart SoftSyncFastStart;
    int TimeRegulationDevicePosition = -1; // 0-based; -1 none
    int DCPosition = 0;                    // 0-based index of the DC reference slave
    bool NTP = false;
    bool SyncExternalGpsWithData = false;
    double InternalGPSAbsTime = -1;        // a date-time; -1 none
    std::int64_t InternalGpsAbsTimeCounter = 0; // PerformanceCounterNs() taken with it
};

constexpr int ConnectionStatusEntries = 201;
struct TConnectionStatus {
    std::array<int, ConnectionStatusEntries> CurrentSlavesStatus{}; // per 0-based slave, 1 = online
    int NumOfSlavesOnline = 0;
};

struct TDCCyclTime {
    std::uint32_t CyclTime0 = 0; // SYNC0 cycle, ns
    std::uint32_t CyclTime1 = 0; // SYNC1 cycle, ns
};

struct TPDOInfo {
    QString Name;
    int ECATDataType = 0;
    int BitLength = 0;
    int ByteOffset = 0;
    int BitOffset = 0;
    std::uint16_t Index = 0;
    std::uint8_t SubIndex = 0;
};

struct TSMInfo {
    std::uint16_t Index = 0; // PDO assignment object
    std::uint8_t IO = 0;     // 3 outputs, 4 inputs
};
using TArraySMInfo = std::vector<TSMInfo>;

constexpr int IOMapGroupBytes = 1486;
constexpr int IOMapGroups = 32;
struct TIOMaps {
    std::array<std::uint8_t, IOMapGroupBytes * IOMapGroups> Bytes{};
    std::uint8_t* Group(int AGroup) { return Bytes.data() + IOMapGroupBytes * AGroup; }
};
static_assert(sizeof(TIOMaps) == 47552);

// The performance counter of the helpers: nanoseconds on the monotonic clock.
std::int64_t PerformanceCounterNs();

} // namespace velmora::ethercat
