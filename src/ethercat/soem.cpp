// Loading the master library through the installed loader and resolving its exports.
#include "ethercat/soem.h"

#include "core/runtime/Exception.h"

#include <QDir>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace velmora::ethercat {

namespace psoem = platform::soem;

// Opens the EtherCAT master library through the installed loader and publishes its functions as
// global pointers, which are null while nothing is bound. Loading resolves the listed names into a
// map, binds the globals from that map, asks for the version and then keeps the module; unloading
// undoes this in reverse. One mutex guards the shared binding state, but calls through the globals
// do not take it, so loading and unloading must not overlap with their use. The end of the file
// derives device ids from a slave's identity and supplies a monotonic clock.
psoem::Tsoem_init soem_init = nullptr;
psoem::Tsoem_fini soem_fini = nullptr;
psoem::Tsoem_get_driver soem_get_driver = nullptr;
psoem::Tsoem_get_dadirez_version soem_get_dadirez_version = nullptr;
psoem::Tsoem_get_version soem_get_version = nullptr;
psoem::Tsoem_get_supported_NIC soem_get_supported_NIC = nullptr;
psoem::Tecds_datagram ecds_BRD = nullptr;
psoem::Tecds_datagram ecds_BWR = nullptr;
psoem::Tecds_datagram ecds_APRD = nullptr;
psoem::Tecds_datagram ecds_APWR = nullptr;
psoem::Tecds_datagram ecds_FPRD = nullptr;
psoem::Tecds_datagram ecds_FPWR = nullptr;
psoem::Tecx_writestate ecx_writestate = nullptr;
psoem::Tecx_statecheck ecx_statecheck = nullptr;
psoem::Tecx_config_init ecx_config_init = nullptr;
psoem::Tecx_config_map_group_marokin ecx_config_map_group_marokin = nullptr;
psoem::Tecx_configdc ecx_configdc = nullptr;
psoem::Tecx_sethasdc ecx_sethasdc = nullptr;
psoem::Tecx_SDOread ecx_SDOread = nullptr;
psoem::Tecx_SDOwrite ecx_SDOwrite = nullptr;
psoem::Tecx_readODlist ecx_readODlist = nullptr;
psoem::Tecx_readODdescription ecx_readODdescription = nullptr;
psoem::Tecx_readOE ecx_readOE = nullptr;
psoem::Tecx_readOEsingle ecx_readOEsingle = nullptr;
psoem::Tecx_readeeprom1 ecx_readeeprom1 = nullptr;
psoem::Tecx_readeeprom2 ecx_readeeprom2 = nullptr;
psoem::Tecx_writeeeprom ecx_writeeeprom = nullptr;
psoem::Tecx_FOEdefinehook ecx_FOEdefinehook = nullptr;
psoem::Tecx_FOEread ecx_FOEread = nullptr;
psoem::Tecx_FOEwrite ecx_FOEwrite = nullptr;
psoem::Tecx_iserror ecx_iserror = nullptr;
psoem::Tecx_poperror ecx_poperror = nullptr;
psoem::Tsoem_send_processdata soem_send_processdata = nullptr;
psoem::Tsoem_send_processdata_single soem_send_processdata_single = nullptr;
psoem::Tsoem_recv_pdo_packet soem_recv_pdo_packet = nullptr;
psoem::Tsoem_check_error soem_check_error = nullptr;
psoem::Tsoem_reset_pdo_buffers soem_reset_pdo_buffers = nullptr;

namespace {

// Module is set exactly while Loaded is true. The addresses in Exports belong to that module and
// lose their meaning once it is released.
struct TSoemBindingState {
    std::mutex Lock;
    std::unique_ptr<psoem::ISoemModule> Module;
    bool Loaded = false;
    // Stays set across load and unload; only ForgetSoemSystemVerdict clears it.
    bool UnsupportedSystem = false;
    std::uint8_t Major = 0;
    std::uint8_t Minor = 0;
    std::map<QString, void*> Exports;
};

// The static is constructed on first use, which the language makes thread-safe. The reference is
// returned unlocked, so callers take Lock themselves before touching the members.
TSoemBindingState& SoemBinding()
{
    static TSoemBindingState state;
    return state;
}

// A name missing from the map sets the variable to null instead of leaving its old value. Binding
// against an empty map therefore clears it, which unloading relies on.
template <typename F>
void SoemBindExport(F& AVariable, const std::map<QString, void*>& AExports, const char* AName)
{
    const auto it = AExports.find(QString::fromLatin1(AName));
    AVariable = it == AExports.end() ? nullptr : reinterpret_cast<F>(it->second);
}

void SoemBindAll(const std::map<QString, void*>& AExports)
{
// The variable's own name is turned into the lookup key, so the two cannot drift apart. A function
// bound here must also appear in SoemExportNames, otherwise it is never resolved and its pointer
// stays null.
#define VELMORA_SOEM_BIND(name) SoemBindExport(name, AExports, #name)
    VELMORA_SOEM_BIND(soem_init);
    VELMORA_SOEM_BIND(soem_fini);
    VELMORA_SOEM_BIND(soem_get_driver);
    VELMORA_SOEM_BIND(soem_get_dadirez_version);
    VELMORA_SOEM_BIND(soem_get_version);
    VELMORA_SOEM_BIND(soem_get_supported_NIC);
    VELMORA_SOEM_BIND(ecds_BRD);
    VELMORA_SOEM_BIND(ecds_BWR);
    VELMORA_SOEM_BIND(ecds_APRD);
    VELMORA_SOEM_BIND(ecds_APWR);
    VELMORA_SOEM_BIND(ecds_FPRD);
    VELMORA_SOEM_BIND(ecds_FPWR);
    VELMORA_SOEM_BIND(ecx_writestate);
    VELMORA_SOEM_BIND(ecx_statecheck);
    VELMORA_SOEM_BIND(ecx_config_init);
    VELMORA_SOEM_BIND(ecx_config_map_group_marokin);
    VELMORA_SOEM_BIND(ecx_configdc);
    VELMORA_SOEM_BIND(ecx_sethasdc);
    VELMORA_SOEM_BIND(ecx_SDOread);
    VELMORA_SOEM_BIND(ecx_SDOwrite);
    VELMORA_SOEM_BIND(ecx_readODlist);
    VELMORA_SOEM_BIND(ecx_readODdescription);
    VELMORA_SOEM_BIND(ecx_readOE);
    VELMORA_SOEM_BIND(ecx_readOEsingle);
    VELMORA_SOEM_BIND(ecx_readeeprom1);
    VELMORA_SOEM_BIND(ecx_readeeprom2);
    VELMORA_SOEM_BIND(ecx_writeeeprom);
    VELMORA_SOEM_BIND(ecx_FOEdefinehook);
    VELMORA_SOEM_BIND(ecx_FOEread);
    VELMORA_SOEM_BIND(ecx_FOEwrite);
    VELMORA_SOEM_BIND(ecx_iserror);
    VELMORA_SOEM_BIND(ecx_poperror);
    VELMORA_SOEM_BIND(soem_send_processdata);
    VELMORA_SOEM_BIND(soem_send_processdata_single);
    VELMORA_SOEM_BIND(soem_recv_pdo_packet);
    VELMORA_SOEM_BIND(soem_check_error);
    VELMORA_SOEM_BIND(soem_reset_pdo_buffers);
#undef VELMORA_SOEM_BIND
}

} // namespace

const QStringList& SoemExportNames()
{
    // Every piece except the last ends in a space; without it the names on both sides of the break
    // would fuse into one. The list is wider than the bound globals, and the remaining names are
    // reachable through SoemExport.
    static const QStringList names = QStringLiteral(
        "ecx_setupdatagram ecx_adddatagram ecds_BWR ecds_BRD ecds_APRD ecds_APRDw ecds_FPRD ecds_FPRDw ecds_APWRw "
        "ecds_APWR ecds_FPWRw ecds_FPWR ec_nextmbxcnt ec_clearmbx ecx_pusherror ecx_poperror ecx_iserror "
        "ecx_packeterror ecx_siigetbyte ecx_siifind ecx_siistring ecx_siiFMMU ecx_siiSM ecx_siiSMnext ecx_siiPDO "
        "ecx_readstate ecx_writestate ecx_statecheck ecx_sethasdc ecx_mbxempty ecx_mbxsend ecx_mbxreceive "
        "ecx_esidump ecx_readeeprom ecx_writeeeprom ecx_eeprom2master ecx_eeprom2pdi ecx_readeepromAP "
        "ecx_writeeepromAP ecx_readeepromFP ecx_writeeepromFP ecx_readeeprom1 ecx_readeeprom2 soem_init soem_fini "
        "soem_send_processdata soem_send_processdata_single soem_recv_pdo_packet io_send_recv_packet "
        "soem_reset_pdo_buffers soem_check_error soem_get_version soem_get_driver soem_get_dadirez_version "
        "soem_get_supported_NIC ecx_config_init ecx_config_map_group ecx_recover_slave ecx_reconfig_slave "
        "ecx_config ecx_config_map_group_marokin ec_sdoerror2string ec_ALstatuscode2string ec_soeerror2string "
        "ecx_elist2string ecx_SDOerror ecx_SDOread ecx_SDOwrite ecx_RxPDO ecx_TxPDO ecx_readPDOmap "
        "ecx_readPDOmapCA ecx_readODlist ecx_readODdescription ecx_readOEsingle ecx_readOE ecx_configdc "
        "ecx_dcsync0 ecx_dcsync01 ecx_FOEdefinehook ecx_FOEread ecx_FOEwrite ec_setupheader")
                                         .split(QLatin1Char(' '));
    return names;
}

// Returns null for an unknown name, for an export the library lacks and while no library is
// loaded. An address obtained here must not be used after UnloadSoemLibrary.
void* SoemExport(const QString& AName)
{
    TSoemBindingState& state = SoemBinding();
    std::lock_guard lock(state.Lock);
    const auto it = state.Exports.find(AName);
    return it == state.Exports.end() ? nullptr : it->second;
}

bool InitSoemLibrary(const QString& AFolder)
{
    {
        // The inner block ends the lock before LoadSoemLibrary is called. That function locks the
        // same non-recursive mutex, so holding it across the call would deadlock.
        TSoemBindingState& state = SoemBinding();
        std::lock_guard lock(state.Lock);
        // A remembered verdict answers at once, without asking the loader again.
        if (state.UnsupportedSystem)
            return false;
        psoem::ISoemLoader* loader = psoem::InstalledSoemLoader();
        if (loader != nullptr && loader->IsUnsupportedSystem()) {
            state.UnsupportedSystem = true;
            return false;
        }
    }
    return LoadSoemLibrary(AFolder);
}

// Does not consult the unsupported-system verdict; that check belongs to InitSoemLibrary. A second
// load without an unload in between throws, while a missing loader or library returns false.
bool LoadSoemLibrary(const QString& AFolder)
{
    TSoemBindingState& state = SoemBinding();
    std::lock_guard lock(state.Lock);
    if (state.Module)
        throw core::EAssertionFailed(QStringLiteral("The EtherCAT master library is loaded already"));
    psoem::ISoemLoader* loader = psoem::InstalledSoemLoader();
    if (loader == nullptr)
        return false;
    const QString plain = psoem::SoemLibraryFileName();
    std::unique_ptr<psoem::ISoemModule> module = loader->Open(plain);
    if (!module) {
        // Reached only when the plain name did not open. The environment variable takes precedence
        // over AFolder, which serves when the variable is unset or empty.
        QString folder = qEnvironmentVariable("SOEMLIBPATH").left(4096);
        if (folder.isEmpty())
            folder = AFolder;
        // An absolute path, so that neither the current folder nor a same-named library elsewhere
        // on the search path takes part.
        module = loader->Open(QDir::cleanPath(QDir(folder).absoluteFilePath(plain)));
    }
    if (!module)
        module = loader->Open(plain);
    if (!module) {
        state.Loaded = false;
        return false;
    }
    state.Exports.clear();
    for (const QString& name : SoemExportNames()) {
        const QByteArray latin = name.toLatin1();
        // An unresolved name is left out of the map and does not fail the load. Callers must
        // therefore test a global for null even after a successful load.
        if (void* address = module->Resolve(latin.constData()))
            state.Exports[name] = address;
    }
    // Has to precede the version query, which goes through one of the pointers bound here.
    SoemBindAll(state.Exports);
    // Cleared first so that a library without the version function reports 0.0.
    state.Major = 0;
    state.Minor = 0;
    if (soem_get_version != nullptr)
        soem_get_version(&state.Major, &state.Minor);
    // Ownership moves into the shared state; left in the local variable, the module would be
    // released on return while the globals still pointed into it.
    state.Module = std::move(module);
    state.Loaded = true;
    return true;
}

// Harmless when nothing is loaded. It does not call soem_fini, so a caller that needs that call
// must make it beforehand, while the pointer is still bound.
void UnloadSoemLibrary()
{
    TSoemBindingState& state = SoemBinding();
    std::lock_guard lock(state.Lock);
    state.Exports.clear();
    // The map is empty by now, so this sets every bound global to null before the module behind
    // them is released.
    SoemBindAll(state.Exports);
    state.Module.reset();
    state.Loaded = false;
    state.Major = 0;
    state.Minor = 0;
}

bool SoemLibraryLoaded()
{
    TSoemBindingState& state = SoemBinding();
    std::lock_guard lock(state.Lock);
    return state.Loaded;
}

// Zero while no library is loaded or when the library has no version function.
std::uint8_t SoemVersionMajor()
{
    TSoemBindingState& state = SoemBinding();
    std::lock_guard lock(state.Lock);
    return state.Major;
}

std::uint8_t SoemVersionMinor()
{
    TSoemBindingState& state = SoemBinding();
    std::lock_guard lock(state.Lock);
    return state.Minor;
}

bool SoemOptionFlag() { return false; }

// Lets the next InitSoemLibrary ask the loader again.
void ForgetSoemSystemVerdict()
{
    TSoemBindingState& state = SoemBinding();
    std::lock_guard lock(state.Lock);
    state.UnsupportedSystem = false;
}

// The low 24 bits of the identity are the device id and the top 8 the sub id: 0x02000065 gives
// device 0x65, which is 101, and sub id 2. The id counts only together with an accepted
// manufacturer.
int GetDeviceID(const TEC_Slave& ASlave)
{
    const std::uint32_t low = ASlave.eep_id & 0xFFFFFF;
    for (std::uint32_t vendor : MarokinVendorIds)
        if (ASlave.eep_man == vendor)
            return static_cast<int>(low);
    // For this manufacturer just two ids are accepted. The comparison uses the masked value, so
    // the sub id in the top byte does not affect it.
    if (ASlave.eep_man == 2 && (low == 0x635432 || low == 0x685432))
        return static_cast<int>(low);
    return UnknownDeviceId;
}

// The manufacturer is not checked, so a value comes back even where GetDeviceID yields
// UnknownDeviceId.
int GetDeviceSubID(const TEC_Slave& ASlave) { return static_cast<int>(ASlave.eep_id >> 24); }

// The steady clock never runs backwards and its starting point is arbitrary. Use differences
// between two readings, not a single value as a time of day.
std::int64_t PerformanceCounterNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace velmora::ethercat
