#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace velmora::ethercat {

namespace {

Q_LOGGING_CATEGORY(lcEthercatMaster, "velmora.ethercat.master", QtWarningMsg)

const QString MasterSource = QStringLiteral("TEthercatMaster");

QString EcmSource(const char* AMethod) { return MasterSource + QLatin1Char('.') + QString::fromLatin1(AMethod); }

bool EcmIsMarokinVendor(std::uint32_t AVendor)
{
    return std::find(MarokinVendorIds.begin(), MarokinVendorIds.end(), AVendor) != MarokinVendorIds.end();
}

bool EcmIdIn(int AId, std::initializer_list<int> AIds) { return std::find(AIds.begin(), AIds.end(), AId) != AIds.end(); }

bool EcmIdInRange(int AId, int AFirst, int ALast) { return AId >= AFirst && AId <= ALast; }

// Port kinds of the four 2-bit fields: 255 no port, 0 internal bus port, 1 external port.
std::array<int, 4> EcmPortKinds(std::uint32_t AConfiguration)
{
    std::array<int, 4> kinds{};
    for (int port = 0; port < 4; ++port) {
        const int field = static_cast<int>((AConfiguration >> (2 * port)) & 3);
        kinds[port] = field <= 1 ? 255 : (field == 2 ? 0 : 1);
    }
    return kinds;
}

int EcmKindSum(const std::array<int, 4>& AKinds) { return AKinds[0] + AKinds[1] + AKinds[2] + AKinds[3]; }

std::uint16_t EcmLoadId(const std::uint8_t* ASlot)
{
    return std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(const_cast<std::uint8_t*>(ASlot)))
        .load(std::memory_order_acquire);
}

void EcmStoreId(std::uint8_t* ASlot, std::uint16_t AId)
{
    std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(ASlot)).store(AId, std::memory_order_release);
}

// The record bytes 2-13 of a slot, which both threads reach: one relaxed atomic byte each.
void EcmStoreRecord(std::uint8_t* ASlot, const std::uint8_t* ARecord)
{
    for (int i = 0; i < 12; ++i)
        std::atomic_ref<std::uint8_t>(ASlot[2 + i]).store(ARecord != nullptr ? ARecord[i] : 0, std::memory_order_relaxed);
}

void EcmLoadSlot(const std::uint8_t* ASlot, std::uint8_t* ATarget)
{
    const std::uint16_t id = EcmLoadId(ASlot);
    ATarget[0] = static_cast<std::uint8_t>(id & 0xFF);
    ATarget[1] = static_cast<std::uint8_t>(id >> 8);
    for (int i = 2; i < CmdSlotSize; ++i)
        ATarget[i] = std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(ASlot[i])).load(std::memory_order_relaxed);
}

void EcmStoreSlot(std::uint8_t* ASlot, const std::uint8_t* ASource)
{
    EcmStoreRecord(ASlot, ASource + 2);
    EcmStoreId(ASlot, static_cast<std::uint16_t>(ASource[0] | (ASource[1] << 8)));
}

void EcmZeroSlot(std::uint8_t* ASlot)
{
    EcmStoreId(ASlot, 0);
    EcmStoreRecord(ASlot, nullptr);
}

// The library position of a slave number; it must fit 16 bits.
std::uint16_t EcmPosition(int ASlaveNo)
{
    const long long position = static_cast<long long>(ASlaveNo) + 1;
    if (position < 0 || position > 0xFFFF)
        throw core::ERangeError(QStringLiteral("Range check error"));
    return static_cast<std::uint16_t>(position);
}

[[noreturn]] void EcmCommandSizeFailed(std::uint32_t ASize)
{
    throw core::EAssertionFailed(QStringLiteral("Ethercat CommandSize size should be 12 but is: %1").arg(ASize));
}

} // namespace

// ---- event ------------------------------------------------------------------------------------------

void TCmdRcvEvent::Set()
{
    {
        std::lock_guard lock(FLock);
        FSet = true;
    }
    FChanged.notify_all();
}

void TCmdRcvEvent::Reset()
{
    std::lock_guard lock(FLock);
    FSet = false;
}

bool TCmdRcvEvent::WaitUntil(std::chrono::steady_clock::time_point ADeadline)
{
    std::unique_lock lock(FLock);
    return FChanged.wait_until(lock, ADeadline, [this] { return FSet; });
}

// ---- construction ----------------------------------------------------------------------------------

TEthercatMaster::TEthercatMaster()
{
    std::memset(static_cast<void*>(ec_slave.data()), 0, sizeof(TEC_Slave) * ec_slave.size());
    std::memset(static_cast<void*>(ec_group.data()), 0, sizeof(TEC_Group) * ec_group.size());
    std::memset(static_cast<void*>(&ec_elist), 0, sizeof(ec_elist));
    std::memset(static_cast<void*>(&ecx_context), 0, sizeof(ecx_context));
    SetClock({}, {});
}

TEthercatMaster::~TEthercatMaster() = default;

void TEthercatMaster::SetClock(std::function<std::int64_t()> ANowNs, std::function<void(int)> ASleepMs)
{
    FNowNs = ANowNs ? std::move(ANowNs) : std::function<std::int64_t()>(&PerformanceCounterNs);
    FSleepMs = ASleepMs ? std::move(ASleepMs) : std::function<void(int)>([](int AMs) { core::SleepMs(AMs); });
}

TECX_Context TEthercatMaster::BuildSoemContext()
{
    ec_slavecount = {0, 0};
    TECX_Context context = ecx_context;
    context.port = nullptr;
    context.slavelist = ec_slave.data();
    context.slavecount = ec_slavecount.data();
    context.maxslave = platform::soem::EcMaxSlave;
    context.grouplist = ec_group.data();
    context.maxgroup = platform::soem::EcMaxGroup;
    context.esibuf = esibuf.data();
    context.esimap = esimap.data();
    context.esislave = 0;
    context.elist = &ec_elist;
    context.ecaterror = &EcatError;
    context.DCtO = 0;
    context.DCl = 0;
    context.DCtime = &ec_DCtime;
    return context;
}

// ---- connection ----------------------------------------------------------------------------------------

void TEthercatMaster::Connect(const QString& ANICStr, const QString& ADriverPath)
{
    FNICName = ANICStr;
    ecx_context = BuildSoemContext();
    FSoemDriver = -1;
    FSourceMacAddress = {0x03, 0x01, 0x01, 0x01, 0x01, 0x01};
    if (soem_init == nullptr)
        return;
    const QByteArray nic = ANICStr.toLocal8Bit();
    const std::u16string driver = ADriverPath.toStdU16String();
    if (soem_init(&ecx_context, nic.constData(), FSourceMacAddress.data(), SoemOptionFlag() ? 1 : 0, driver.c_str()) <= 0)
        return;
    if (soem_get_driver != nullptr)
        FSoemDriver = soem_get_driver(&ecx_context);
    bool connected = false;
    if (FSoemDriver != 0) {
        connected = CheckSlavesNumber() > 0;
    } else {
        const QStringList supported = GetDriverNICList();
        const bool known = std::any_of(supported.begin(), supported.end(),
                                       [this](const QString& AName) { return !AName.isEmpty() && FNICName.contains(AName); });
        connected = known && CheckSlavesNumber() > 0;
    }
    FConnected = connected;
    if (!connected) {
        soem_fini(&ecx_context);
        return;
    }
    if (soem_get_dadirez_version != nullptr) {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
        soem_get_dadirez_version(&major, &minor);
        FSoemDriverVersion = QStringLiteral("%1.%2").arg(major).arg(minor);
    }
}

QStringList TEthercatMaster::GetDriverNICList()
{
    QStringList names;
    GetDriverNICList(names);
    return names;
}

void TEthercatMaster::GetDriverNICList(QStringList& AStrList)
{
    if (soem_get_supported_NIC == nullptr)
        return;
    char16_t table[platform::soem::SupportedNicNames][platform::soem::SupportedNicNameChars] = {};
    std::int32_t count = 0;
    if (soem_get_supported_NIC(table, &count) != 0)
        return;
    for (int i = 0; i < count; ++i) {
        if (i >= platform::soem::SupportedNicNames)
            throw core::ERangeError(QStringLiteral("Range check error"));
        // The identifier ends at its first NUL (the slot holds at most 38 characters).
        const char16_t* slot = table[i];
        const int length = static_cast<int>(std::find(slot, slot + platform::soem::SupportedNicNameChars - 1, u'\0') - slot);
        AStrList.append(QString::fromUtf16(slot, length));
    }
}

int TEthercatMaster::CheckSlavesNumber() { return BRDSlaveCount(&ecx_context); }

int TEthercatMaster::InitConnection()
{
    FTimeSync = std::make_unique<std::mutex>();
    FSoemTimer = std::make_unique<TSoemTimer>();
    FDisconnecting = false;
    FActivateNTP = false;
    FNeedAbsClockRestart = false;
    FTimerMs = 10;
    InitiateTimer(FTimerMs);
    FSlavesState = 1;
    FUsedGroups.fill(false);
    EcatError = 0;
    FTryPreOp = 3;
    FResetTimeFilters = true;
    const int count = BRDSlaveCount(&ecx_context);
    if (count > MaxSlavesInChain) {
        core::EventLogError(core::eg_ECAT, EcmSource("UpdateSlavesInfo"),
                            QStringLiteral("Too many Slaves (>%1) in single EtherCAT chain!").arg(MaxSlavesInChain));
        return ResultInvalidHandle;
    }
    WaitForDevices(count);
    Init();
    if (CheckIfLockedSlaveExists(count)) {
        core::EventLogWarning(core::eg_ECAT, QStringLiteral("TKVDaqEtherCATInterfacePort.Connect"),
                              QStringLiteral("EtherCAT devices are locked! Please repower the devices!"));
        return ResultInvalidHandle;
    }
    std::vector<int> rates;
    PreOp(rates);
    UpdateSlavesInfo();
    for (std::size_t i = 0; i < FSendCommandIDCount; ++i) {
        FSendCommandID[i].store(1);
        FCmdRcvEvent[i] = std::make_unique<TCmdRcvEvent>();
    }
    std::fill(FSendCmdGroup.begin(), FSendCmdGroup.end(), std::uint8_t(0));
    for (auto& slave : FDetectedSlaves)
        slave->SendCmdSlave = {};
    FInternalGpsAbsTime = {};
    return 0;
}

void TEthercatMaster::ReadEepromParalel(TECX_Context* AContext, int ASlaveIndex, int& AReturnSlaveId)
{
    EepromStartReadAP(AContext, ASlaveIndex, 0x0A);
    const std::uint32_t code = EepromReadDataAP(AContext, ASlaveIndex, 500000);
    AReturnSlaveId = (code == 102 || code == 110 || code == 252) ? static_cast<int>(code) : -1;
}

void TEthercatMaster::WaitForDevices(int ANumOfSlaves)
{
    std::vector<TDeviceReadyInfo> devices;
    for (int first = 0; first < ANumOfSlaves; first += MaxSlavesInChain) {
        const int batch = std::min(MaxSlavesInChain, ANumOfSlaves - first);
        std::vector<int> ids(static_cast<std::size_t>(batch), -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < batch; ++i)
            threads.emplace_back(&TEthercatMaster::ReadEepromParalel, &ecx_context, first + i, std::ref(ids[static_cast<std::size_t>(i)]));
        for (std::thread& thread : threads)
            thread.join();
        qCDebug(lcEthercatMaster).noquote() << QStringLiteral("WaitForMultipleObjects done: %1 slaves.").arg(batch);
        for (int i = 0; i < batch; ++i)
            if (ids[static_cast<std::size_t>(i)] > 0)
                devices.push_back({first + i, ids[static_cast<std::size_t>(i)]});
    }
    const std::int64_t start = FNowNs();
    for (;;) {
        bool allReady = true;
        for (const TDeviceReadyInfo& device : devices) {
            std::uint32_t code = 0;
            APRDReadyCode(&ecx_context, device.SlaveNo, code);
            std::uint64_t localTime = 0;
            const int wkc = ecds_APRD != nullptr
                                ? ecds_APRD(ecx_context.port, static_cast<std::uint16_t>(device.SlaveNo), 0, 0x0910, 8,
                                            &localTime, EscTimeout)
                                : 0;
            const double minimum = device.SlaveId == 102 ? 9.0 : ((device.SlaveId == 110 || device.SlaveId == 252) ? 5.0 : 0.0);
            const bool ready = wkc > 0 && (code == 100 || static_cast<double>(localTime) / 1e9 > minimum);
            allReady = allReady && ready;
        }
        FSleepMs(50);
        if (allReady || (FNowNs() - start) / 1000000 > 9000)
            break;
    }
}

bool TEthercatMaster::CheckIfLockedSlaveExists(int ANumOfSlaves)
{
    for (int p = 0; p < ANumOfSlaves; ++p) {
        std::uint16_t code = 0;
        if (ecds_APRD != nullptr
            && ecds_APRD(ecx_context.port, static_cast<std::uint16_t>(p), 0, 0x0134, 2, &code, EscTimeout) > 0
            && code == 0x8004)
            return true;
    }
    return false;
}

void TEthercatMaster::Init()
{
    if (!FConnected)
        return;
    if (ChangeStateToInit(&ecx_context)) {
        FResetTimeFilters = true;
        FSlavesState = 1;
    } else {
        core::EventLogWarning(core::eg_ECAT, EcmSource("Init"), QStringLiteral("Ethercat Slave failed to change state to Init"));
    }
}

void TEthercatMaster::PreOp(std::vector<int>& ASampleRates)
{
    if (!FConnected)
        return;
    TAdditionalSlaveInfo info;
    info.Count = static_cast<int>(ASampleRates.size());
    info.MajorVersion.assign(ASampleRates.size(), 0);
    info.HasFilterDCTimings.assign(ASampleRates.size(), false);
    if (ChangeStateToPreOp(&ecx_context, ASampleRates, 0, info, FConnectionStatus)) {
        FSlavesState = 2;
        FTryPreOp = 3;
        return;
    }
    const int count = static_cast<int>(SlaveCount(&ecx_context));
    for (int p = 1; p <= count; ++p) {
        const std::uint16_t address = ec_slave[static_cast<std::size_t>(p)].configadr;
        std::uint16_t code = 0;
        ecds_FPRD(ecx_context.port, static_cast<std::uint16_t>(p - 1), address, 0x0134, 2, &code, EscTimeout);
        std::uint8_t request = 0x12;
        ecds_FPWR(ecx_context.port, static_cast<std::uint16_t>(p - 1), address, 0x0120, 1, &request, EscTimeout);
    }
    if (FTryPreOp > 0) {
        --FTryPreOp;
        if (FSlavesState == 1)
            Init();
        PreOp(ASampleRates);
        return;
    }
    for (int p = 1; p <= count; ++p) {
        std::uint16_t code = 0;
        ecds_FPRD(ecx_context.port, static_cast<std::uint16_t>(p - 1), ec_slave[static_cast<std::size_t>(p)].configadr, 0x0134, 2,
                  &code, EscTimeout);
        core::EventLogWarning(core::eg_ECAT, EcmSource("PreOp"),
                              QStringLiteral("Ethercat Slave: %1 failed to change state to PRE_OP: ErrorCode: %2")
                                  .arg(p)
                                  .arg(QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'))));
    }
}

void TEthercatMaster::Disconnect()
{
    if (!FConnected)
        return;
    FDisconnecting = true;
    if (FSoemTimer)
        FSoemTimer->Stop();
    soem_fini(&ecx_context);
    FSoemTimer.reset();
    FCmdRcvEvent.clear();
    for (auto& slave : FDetectedSlaves)
        slave->Offline = true;
    FConnected = false;
    FTimeSync.reset();
    FDisconnecting = false;
    FBlockSlaveReconnect = true;
}

void TEthercatMaster::ResetTime()
{
    if (!FTimeSync)
        return;
    std::lock_guard lock(*FTimeSync);
    for (auto& slave : FDetectedSlaves)
        slave->Timer = {};
}

bool TEthercatMaster::CheckLock(int ASlaveNo)
{
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    if (EthercatDeviceSendCommand(ASlaveNo, 0, 33, 0, 0, nullptr, 0, reply, size, 2000) != 0)
        return false;
    const std::uint32_t value = std::uint32_t(reply[4]) | (std::uint32_t(reply[5]) << 8) | (std::uint32_t(reply[6]) << 16)
                                | (std::uint32_t(reply[7]) << 24);
    return value == 0x80000000u;
}

// ---- the slave list ------------------------------------------------------------------------------------

TSlaveList TEthercatMaster::BuildSlaveList(TECX_Context AContext)
{
    TSlaveList list;
    const int count = static_cast<int>(SlaveCount(&AContext));
    bool dc = false;
    for (int p = 0; p < count; ++p) {
        const TEC_Slave& r = AContext.slavelist[p + 1];
        auto slave = std::make_unique<TSlave>();
        slave->Index = p;
        slave->VendorId = r.eep_man;
        slave->SlaveId = static_cast<std::uint32_t>(GetDeviceID(r));
        slave->SlaveSubId = static_cast<std::uint8_t>(GetDeviceSubID(r));
        slave->ConfigAdr = r.configadr;
        slave->HWConnectionInfo = {r.physicalPortConfiguration, r.topology, r.activeports, r.consumedports,
                                   r.parent, r.parentport, r.entryport};
        slave->Drelka = slave->VendorId == MarokinVendorIds[1];
        slave->Ormith = slave->VendorId == MarokinVendorIds[2];
        slave->Skelda = slave->VendorId == MarokinVendorIds[3];
        const int id = static_cast<int>(slave->SlaveId);
        if (id == 245 || id == 250 || IsPelmirDevice(id))
            slave->MasterCompatibility = static_cast<std::uint8_t>((r.eep_rev >> 12) & 1);
        if (EcmIdIn(id, {153, 162, 208, 209}) || EcmIdInRange(id, 155, 158) || EcmIdInRange(id, 164, 175)) {
            slave->PELMIRd = slave->VendorId == MarokinVendorIds[0] && ((r.eep_rev >> 20) & 1) != 0;
            slave->PELMIRc = ((r.eep_rev >> 21) & 1) != 0;
        }
        slave->CompleteAccess = (r.CoEdetails & 0x20) != 0;
        slave->Name = QString::fromLatin1(r.name, static_cast<int>(strnlen(r.name, sizeof(r.name))));
        slave->RevisionNumber = QString::number(r.eep_rev);
        slave->OpenPort = QString::number(r.activeports, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        const bool marokin = EcmIsMarokinVendor(slave->VendorId);
        if (FSlavesState == 2 && marokin && !EcmIdIn(id, {111, 201, 208, 209, 228, 10251})) {
            slave->HWVersion = GetHardwareID(p);
            slave->FWVersion = GetFirmwareID(p);
            if (!EcmIdIn(id, {102, 110, 164, 208, 209}))
                slave->DeviceInterface = static_cast<std::uint16_t>(GetDeviceInterface(p));
        }
        slave->HasDC = marokin && !EcmIdIn(id, {99, 111, 164, 201, 208, 209, 228, 10251});
        dc = dc || slave->HasDC;
        SetSlaveHasDC(&AContext, p + 1, dc); // the library number of position p
        list.push_back(std::move(slave));
    }
    return list;
}

void TEthercatMaster::DetectWronglyConnectedSlaves()
{
    const int count = static_cast<int>(FDetectedSlaves.size());
    bool foreign = false;
    for (int i = 0; i < count; ++i) {
        const TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(i)];
        const THWConnectionInfo& hw = slave.HWConnectionInfo;
        const std::array<int, 4> kinds = EcmPortKinds(hw.PhysicalPortConfiguration);
        const int sum = EcmKindSum(kinds);
        if (!EcmIsMarokinVendor(slave.VendorId) && !(slave.VendorId == 2 && slave.SlaveId == 0x635432))
            foreign = true;
        const int named = i + 1 < count ? i + 1 : i;
        auto report = [&](const QString& AText, bool AWarning) {
            const TSlave& target = *FDetectedSlaves[static_cast<std::size_t>(named)];
            if (target.VendorId == 2 && target.SlaveId == 0x685432)
                return;
            const QString line = QStringLiteral("Slave[%1]: %2 (%3) %4").arg(named).arg(target.Name, GetQuickSerialNumber(named), AText);
            if (AWarning)
                core::EventLogWarning(core::eg_ECAT, EcmSource("DetectWronglyConnectedSlaves"), line);
            else
                core::EventLogInfo(core::eg_ECAT, EcmSource("DetectWronglyConnectedSlaves"), line);
        };
        const bool outInsteadOfIn = (hw.ActivePorts & 2) != 0 && (hw.ActivePorts & 1) == 0;
        if (sum == 512) {
            if (i != count - 1 && hw.Topology == 1)
                report(QStringLiteral(".  Wrong port connected! Check IN/OUT connections! [YY]"), !foreign);
            if (outInsteadOfIn)
                report(QStringLiteral(" is connected on out port instead of IN! Check IN/OUT connections! [YY]"), !foreign);
        } else if (sum == 510) {
            if (i == 0) {
                report(QStringLiteral("  has only internal ports, so it can not be 1st in chain!"), true);
            } else {
                const int previous = EcmKindSum(EcmPortKinds(FDetectedSlaves[static_cast<std::size_t>(i - 1)]->HWConnectionInfo.PhysicalPortConfiguration));
                if (previous != 510 && previous != 257)
                    report(QStringLiteral("  has only internal ports, so it can not be connected to slave with only external ports!"), true);
            }
            if (outInsteadOfIn)
                report(QStringLiteral(" is connected on out port instead of IN! [KK]"), true);
        }
        core::EventLogDebug(core::eg_ECAT, QStringLiteral("TKVTavren.DetectWronglyConnectedSlaves"),
                            QStringLiteral("Slave[%1]: %2   PhysicalPortConfiguration: %3 %4 %5 %6     raw: %7 ActivePorts: %8 Topology: %9")
                                .arg(i)
                                .arg(slave.Name)
                                .arg(kinds[0])
                                .arg(kinds[1])
                                .arg(kinds[2])
                                .arg(kinds[3])
                                .arg(hw.PhysicalPortConfiguration)
                                .arg(hw.ActivePorts)
                                .arg(hw.Topology));
    }
}

QString TEthercatMaster::GetQuickSerialNumber(int ASlaveNo)
{
    std::array<std::uint8_t, 8> bytes{};
    APRDQuickSerialNumber(&ecx_context, ASlaveNo, bytes);
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), 8);
    return QString::number(value >> 32, 16).toUpper()
           + QString::number(value & 0xFFFFFFFFu, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// ---- identification ------------------------------------------------------------------------------------

int TEthercatMaster::VersionPartToInt(const QString& APart)
{
    if (APart.size() == 1) {
        const QChar c = APart[0];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return c.unicode() - '0';
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            return c.unicode() - 'a' + 10;
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            return c.unicode() - 'A' + 10;
        return 0;
    }
    if (APart.size() == 2) {
        bool ok = false;
        const int value = APart.toInt(&ok);
        return (ok ? value : 0) + 36;
    }
    return 0;
}

QString TEthercatMaster::GetVersionNumberAtPosition(const QString& AVersion, int APosition)
{
    const QStringList parts = AVersion.split(QLatin1Char('.'));
    return APosition >= 0 && APosition < parts.size() ? parts[APosition] : QString();
}

bool TEthercatMaster::Supports(const QString& AVersion, const QString& AVersionSupported, bool AInverted)
{
    const QStringList a = AVersion.split(QLatin1Char('.'));
    const QStringList b = AVersionSupported.split(QLatin1Char('.'));
    const int n = static_cast<int>(std::min(a.size(), b.size()));
    std::int64_t version = 0;
    std::int64_t supported = 0;
    for (int k = 0; k < n; ++k) {
        // The weight is a single-precision power, rounded: exact up to 146^3, 16 below 146^4.
        const auto weight = static_cast<std::int64_t>(std::llround(static_cast<float>(std::pow(146.0f, static_cast<float>(n - 1 - k)))));
        version += weight * VersionPartToInt(a[k]);
        supported += weight * VersionPartToInt(b[k]);
    }
    return AInverted ? supported >= version : version >= supported;
}

bool TEthercatMaster::IsECATDataSlave(int AId)
{
    return EcmIdIn(AId, {100, 101, 102, 112, 113, 152, 155, 226, 227, 246, 248, 249, 252, 253, 254}) || EcmIdInRange(AId, 104, 110)
           || EcmIdInRange(AId, 157, 162) || EcmIdInRange(AId, 165, 175) || EcmIdInRange(AId, 229, 235)
           || EcmIdInRange(AId, 239, 244);
}

bool TEthercatMaster::IsECATNotDataClockSlave(int AId) { return EcmIdIn(AId, {153, 154, 156, 163, 236, 247, 251}); }

bool TEthercatMaster::IsECATNotDataSlave(int AId)
{
    return EcmIdIn(AId, {103, 164, 208, 209, 245, 250}) || EcmIdIn(AId, {96, 97, 98, 238}) || IsECATNotDataClockSlave(AId);
}

bool TEthercatMaster::IsECATSlave(int AId) { return IsECATDataSlave(AId) || IsECATNotDataSlave(AId); }

std::vector<int> TEthercatMaster::CreatePelmirDeviceIDList()
{
    return {251, 252, 253, 254, 249, 248, 233, 247, 246, 244, 243, 242, 230, 240, 241, 239, 236, 235, 234, 232, 231, 227, 229, 226, 228};
}

bool TEthercatMaster::IsPelmirDevice(int ADeviceID)
{
    const std::vector<int> ids = CreatePelmirDeviceIDList();
    return std::find(ids.begin(), ids.end(), ADeviceID) != ids.end();
}

bool TEthercatMaster::AreAllSlavesMasterCompatible() const
{
    return std::all_of(FDetectedSlaves.begin(), FDetectedSlaves.end(), [](const auto& ASlave) { return IsMasterCompatible(ASlave.get()); });
}

bool TEthercatMaster::UsesSlaveCmdArea(int ASlaveNo) const
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        return false;
    const int id = static_cast<int>(FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SlaveId);
    return EcmIdIn(id, {107, 157, 158, 159, 161, 162, 165, 166, 246}) || EcmIdInRange(id, 168, 175);
}

int TEthercatMaster::GetCmdSlaveCount() const
{
    int count = 0;
    for (std::size_t i = 0; i < FDetectedSlaves.size(); ++i)
        count += ec_slave[i + 1].hascmd != 0 ? 1 : 0;
    return count;
}

int TEthercatMaster::GetCmdGroupSlot(int ASlaveNo) const
{
    int slot = 0;
    for (int i = 0; i <= ASlaveNo && i < static_cast<int>(FDetectedSlaves.size()); ++i)
        slot += ec_slave[static_cast<std::size_t>(i + 1)].hascmd != 0 ? 1 : 0;
    return slot;
}

QString TEthercatMaster::GetFirmwareID(int ASlaveNo)
{
    QString text;
    if (FConnected)
        ReadSDOFirmwareID(&ecx_context, ASlaveNo, text);
    return text;
}

QString TEthercatMaster::GetHardwareID(int ASlaveNo)
{
    QString text;
    if (FConnected)
        ReadSDOHardwareID(&ecx_context, ASlaveNo + 1, text);
    return text;
}

QString TEthercatMaster::GetFormatedModuleFW(int ASlaveNo, std::uint32_t AVersion, bool AHasLongModuleVersion) const
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    if (FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SlaveId == 109)
        return QStringLiteral("%1.%2.%3").arg((AVersion >> 8) & 0xFF).arg((AVersion >> 4) & 0xF).arg(AVersion & 0xF);
    if (AHasLongModuleVersion)
        return QStringLiteral("%1.%2.%3.%4").arg(AVersion >> 24).arg((AVersion >> 16) & 0xFF).arg((AVersion >> 8) & 0xFF).arg(AVersion & 0xFF);
    return QStringLiteral("%1.%2").arg((AVersion >> 8) & 0xFF).arg(AVersion & 0xFF);
}

int TEthercatMaster::GetSlaveMsgDelay(int ADeviceId, int ASampleRate, int ASlaveNo) const
{
    if (ADeviceId == 100)
        return GetMajorFWVersion(ASlaveNo) == 2 ? 640 : 1190;
    if (ADeviceId == 102 || ADeviceId == 110)
        return ASampleRate <= 15000 ? 500 : 320;
    if (EcmIdIn(ADeviceId, {103, 236, 245, 250}))
        return 500;
    if (EcmIdIn(ADeviceId, {106, 160, 253, 254}))
        return 640;
    return 320;
}

int TEthercatMaster::GetGroupMsgDelay(int AGroup, const std::vector<int>& ASampleRates) const
{
    int delay = 0;
    for (std::size_t i = 0; i < FDetectedSlaves.size(); ++i) {
        const TSlave& slave = *FDetectedSlaves[i];
        const bool member = slave.Group == AGroup || ((AGroup == CmdGroup1 || AGroup == CmdGroup2) && ec_slave[i + 1].hascmd != 0);
        if (member)
            delay = std::max(delay, GetSlaveMsgDelay(static_cast<int>(slave.SlaveId), ASampleRates.at(i), static_cast<int>(i)));
    }
    if (delay == 0) // a group without slaves is a programming error, in every build
        throw core::EAssertionFailed(QStringLiteral("Assertion failure (KVDaqECATMasterModule)"));
    return delay;
}

void TEthercatMaster::BuildGroupTypes(const std::vector<int>& ASampleRates)
{
    std::vector<TGroupType> types;
    auto find = [&types](const TGroupType& AType) {
        for (std::size_t k = 0; k < types.size(); ++k)
            if (types[k].SR == AType.SR && types[k].SlaveID == AType.SlaveID && types[k].IgnoreSamplesLeft == AType.IgnoreSamplesLeft)
                return static_cast<int>(k);
        return -1;
    };
    for (std::size_t i = 0; i < FDetectedSlaves.size(); ++i) {
        const TGroupType type{ASampleRates.at(i), static_cast<int>(FDetectedSlaves[i]->SlaveId), FDetectedSlaves[i]->IgnoreNumOfSamplesOnDevice};
        if (find(type) < 0 && types.size() < 30)
            types.push_back(type);
    }
    FGroupTypes = types;
    for (std::size_t i = 0; i < FDetectedSlaves.size(); ++i)
        FDetectedSlaves[i]->GroupType =
            find({ASampleRates.at(i), static_cast<int>(FDetectedSlaves[i]->SlaveId), FDetectedSlaves[i]->IgnoreNumOfSamplesOnDevice});
}

int TEthercatMaster::GetVersionPartInt(const QString& AVersion, int APos)
{
    if (APos < 0)
        throw core::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(APos));
    // The string list's delimited-text rules: "." and blanks separate parts, double quotes group.
    core::TStringList parts;
    parts.SetDelimiter(QLatin1Char('.'));
    parts.SetQuoteChar(QLatin1Char('"'));
    parts.SetStrictDelimiter(false);
    parts.SetDelimitedText(AVersion);
    return APos < parts.Count() ? VersionPartToInt(parts.Items()[APos]) : -1;
}

int TEthercatMaster::GetHWVersionInt(int ASlaveNo, int APos) const
{
    if (ASlaveNo < 0)
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    if (ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        return 0;
    return GetVersionPartInt(FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->HWVersion, APos);
}

int TEthercatMaster::GetFWVersionInt(int ASlaveNo, int APos) const
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    return GetVersionPartInt(FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->FWVersion, APos);
}

QString TEthercatMaster::GetDriverName() const
{
    if (FSoemDriver == 0)
        return QStringLiteral("dadiREZ ") + FSoemDriverVersion;
    if (FSoemDriver == 1)
        return QStringLiteral("WinPCAP");
    return QString();
}

void TEthercatMaster::SetActiveDevices()
{
    const int count = static_cast<int>(SlaveCount(&ecx_context));
    auto take = [](TSlaveList& AList, int AIndex) -> std::unique_ptr<TSlave> {
        for (auto it = AList.begin(); it != AList.end(); ++it)
            if ((*it)->Index == AIndex) {
                std::unique_ptr<TSlave> slave = std::move(*it);
                AList.erase(it);
                return slave;
            }
        return nullptr;
    };
    auto holds = [](const TSlaveList& AList, int AIndex) {
        return std::any_of(AList.begin(), AList.end(), [AIndex](const auto& ASlave) { return ASlave->Index == AIndex; });
    };
    for (int i = 0; i < count; ++i) {
        if (i > 200 || i >= ConnectionStatusEntries)
            throw core::ERangeError(QStringLiteral("Range check error"));
        const int status = FConnectionStatus.CurrentSlavesStatus[static_cast<std::size_t>(i)];
        if (status == 0 && holds(FDetectedSlaves, i)) {
            FInactiveSlaves.push_back(take(FDetectedSlaves, i));
        } else if (status == 1 && holds(FInactiveSlaves, i)) {
            std::unique_ptr<TSlave> slave = take(FInactiveSlaves, i);
            auto place = std::find_if(FDetectedSlaves.begin(), FDetectedSlaves.end(), [i](const auto& ASlave) { return ASlave->Index > i; });
            FDetectedSlaves.insert(place, std::move(slave));
        }
    }
}

bool TEthercatMaster::SlaveSupportsRawValues(const TSlave& ASlave)
{
    const QString name = GetSDOEntryName(&ecx_context, ASlave.Index, 0x8020, 3);
    return name.contains(QLatin1String("raw"), Qt::CaseInsensitive) || name.contains(QLatin1String("uncalibrated"), Qt::CaseInsensitive);
}

QString TEthercatMaster::GetModuleHW(int ASlaveNo, int AModuleIndex)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    std::uint32_t v = 0;
    int size = 4;
    SDORead(&ecx_context, static_cast<std::uint16_t>(ASlaveNo + 1), static_cast<std::uint16_t>(0x9000 + AModuleIndex), 2, false, size, &v,
            SdoTimeout, true);
    if (FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SlaveId == 109)
        return QStringLiteral("%1.%2").arg(v >> 16).arg(v & 0xFFFF);
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

int TEthercatMaster::GetDeviceInterface(int ASlaveNo)
{
    std::uint16_t value = 0;
    int size = 2;
    if (SDORead(&ecx_context, EcmPosition(ASlaveNo), 0x8000, 1, false, size, &value, SdoTimeout, true) == 0)
        return 0;
    return value;
}

bool TEthercatMaster::GetMbCpuTemperature(float& ATemperature, int ASlaveNo)
{
    std::int16_t value = 0;
    int size = 2;
    if (SDORead(&ecx_context, EcmPosition(ASlaveNo), 0x8000, 2, false, size, &value, SdoTimeout, true) == 0 || value < -40
        || value > 120)
        return false;
    ATemperature = value;
    return true;
}

bool TEthercatMaster::GetMbPcbTemperature(float& ATemperature1, float& ATemperature2, int ASlaveNo)
{
    const std::uint16_t position = EcmPosition(ASlaveNo);
    std::int16_t value = 0;
    int size = 2;
    if (SDORead(&ecx_context, position, 0x8000, 3, false, size, &value, SdoTimeout, true) == 0 || value < -40 || value > 120)
        return false;
    ATemperature1 = value;
    size = 2;
    value = 0;
    if (SDORead(&ecx_context, position, 0x8000, 4, false, size, &value, SdoTimeout, true) == 0 || value < -40 || value > 120)
        return false;
    ATemperature2 = value;
    return !(ATemperature1 == 0.0f && ATemperature2 == 0.0f);
}

bool TEthercatMaster::GetMbCpuTemperatureCmd(float& ATemperature, int ASlaveNo)
{
    ATemperature = 0;
    const std::uint8_t data[1] = {0};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    EthercatDeviceSendCommand(ASlaveNo, 0, 149, 16, 0, data, 1, reply, size, 1000);
    if ((reply[0] & 1) == 0)
        return false;
    std::int32_t value = 0;
    std::memcpy(&value, reply + 4, 4);
    ATemperature = static_cast<float>(value / 100.0);
    return true;
}

bool TEthercatMaster::GetMbPcbTemperatureCmd(float& ATemperature1, float& ATemperature2, int ASlaveNo)
{
    ATemperature1 = 0;
    const std::uint8_t data[1] = {0};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    EthercatDeviceSendCommand(ASlaveNo, 0, 149, 17, 0, data, 1, reply, size, 1000);
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::memcpy(&first, reply + 4, 4);
    std::memcpy(&second, reply + 8, 4);
    if ((reply[0] & 2) != 0) {
        ATemperature1 = static_cast<float>(first / 100.0);
        ATemperature2 = static_cast<float>(second / 100.0);
        return true;
    }
    if ((reply[0] & 1) != 0) {
        ATemperature1 = static_cast<float>(first / 100.0);
        ATemperature2 = 0;
        return true;
    }
    return false;
}

float TEthercatMaster::GetACCDaqGain(int ASlaveNo, int AChNum)
{
    float gain = 0;
    if (FSlavesState == 2) {
        const long long object = 0x8040LL + AChNum;
        if (object < 0 || object > 0xFFFF)
            throw core::ERangeError(QStringLiteral("Range check error"));
        int size = 4;
        SDORead(&ecx_context, EcmPosition(ASlaveNo), static_cast<std::uint16_t>(object), 18, false, size, &gain, SdoTimeout, true);
        return gain;
    }
    if (AChNum < 0 || AChNum > 255)
        throw core::ERangeError(QStringLiteral("Range check error"));
    const std::uint8_t data[4] = {};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 12;
    EthercatDeviceSendCommand(ASlaveNo, static_cast<std::uint8_t>(AChNum), 250, 0, 0, data, 4, reply, size, 2000);
    std::memcpy(&gain, reply + 4, 4);
    return gain;
}

// ---- device command channel ----------------------------------------------------------------------------

bool TEthercatMaster::IsSlaveConnected(std::int32_t ASlaveNo)
{
    return ASlaveNo >= 0 && ASlaveNo < static_cast<int>(FDetectedSlaves.size()) && !FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->Offline;
}

bool TEthercatMaster::SupportsDeviceCommands(int ASlaveNo) const
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<int>(FDetectedSlaves.size()))
        return false;
    const int id = static_cast<int>(FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SlaveId);
    return ec_slave[static_cast<std::size_t>(ASlaveNo + 1)].hascmd != 0
           || EcmIdIn(id, {112, 113, 157, 158, 161, 162, 165, 166, 230, 235, 242, 243}) || EcmIdInRange(id, 168, 175);
}

std::uint16_t TEthercatMaster::SendCommandID(int ASlaveNo) const
{
    return FSendCommandID[static_cast<std::size_t>(ASlaveNo)].load(std::memory_order_acquire);
}

void TEthercatMaster::SetSendCommandID(int ASlaveNo, std::uint16_t AId)
{
    FSendCommandID[static_cast<std::size_t>(ASlaveNo)].store(AId, std::memory_order_release);
}

void TEthercatMaster::AdvanceCommandID(int ASlaveNo)
{
    std::atomic<std::uint16_t>& id = FSendCommandID[static_cast<std::size_t>(ASlaveNo)];
    std::uint16_t current = id.load(std::memory_order_acquire);
    while (!id.compare_exchange_weak(current, NextCommandID(current), std::memory_order_acq_rel))
        ;
}

std::uint8_t* TEthercatMaster::SendSlot(int ASlaveNo)
{
    if (UsesSlaveCmdArea(ASlaveNo))
        return FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SendCmdSlave.Bytes.data();
    return SendCmdGroupSlot(GetCmdGroupSlot(ASlaveNo) - 1);
}

std::uint8_t* TEthercatMaster::RcvSlot(int ASlaveNo)
{
    if (UsesSlaveCmdArea(ASlaveNo))
        return FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->RcvCmdSlave.Bytes.data();
    return RcvCmdGroupSlot(GetCmdGroupSlot(ASlaveNo) - 1);
}

std::int32_t TEthercatMaster::EthercatSendCommand(std::int32_t ASlaveNo, const std::uint8_t* ACommand, std::uint32_t ACommandLength,
                                                  std::uint8_t* AAnswer, std::uint32_t& AAnswerLength, std::uint32_t ATimeout)
{
    const int timeout = static_cast<int>(std::min<std::uint32_t>(ATimeout, 0x7FFFFFFF));
    switch (FSlavesState) {
    case 2:
        return EthercatSendCommandPreOp(ASlaveNo, ACommand, ACommandLength, AAnswer, AAnswerLength, timeout);
    case 4:
    case 8:
        return EthercatSendCommandSafeOp(ASlaveNo, ACommand, ACommandLength, AAnswer, AAnswerLength, timeout);
    default:
        return ResultInvalidHandle;
    }
}

int TEthercatMaster::EthercatSendCommandPreOp(int ASlaveNo, const std::uint8_t* ACommand, std::uint32_t ACommandSize,
                                              std::uint8_t* AReply, std::uint32_t& AMaxReplySize, int ATimeout)
{
    if (!SupportsDeviceCommands(ASlaveNo))
        return ResultInvalidHandle;
    if (ACommandSize != 12)
        EcmCommandSizeFailed(ACommandSize);
    const std::uint16_t id = SendCommandID(ASlaveNo);
    std::uint8_t slot[CmdSlotSize] = {};
    slot[0] = static_cast<std::uint8_t>(id & 0xFF);
    slot[1] = static_cast<std::uint8_t>(id >> 8);
    std::memcpy(slot + 2, ACommand, 12);
    const auto position = static_cast<std::uint16_t>(ASlaveNo + 1);
    SDOWrite(&ecx_context, position, CmdSlotObject, 1, true, CmdSlotSize, slot, SdoTimeout, true);
    const std::int64_t t0 = FNowNs();
    std::uint8_t echo[CmdSlotSize] = {};
    bool echoed = false;
    for (;;) {
        int size = CmdSlotSize;
        std::memset(echo, 0, sizeof(echo));
        SDORead(&ecx_context, position, CmdEchoObject, 1, true, size, echo, SdoTimeout, true);
        const std::int64_t now = FNowNs();
        if (static_cast<std::uint16_t>(echo[0] | (echo[1] << 8)) == id) {
            echoed = true;
            break;
        }
        if (static_cast<double>(now - t0) / 1e9 > ATimeout / 1000.0)
            break;
    }
    int result = ResultTimeout;
    if (echoed) {
        AMaxReplySize = 12;
        if (AReply != nullptr)
            std::memcpy(AReply, echo + 2, 12);
        result = 0;
    } else {
        core::EventLogInfo(core::eg_ECAT, EcmSource("EthercatSendCommandPreOp"),
                           QStringLiteral("Ethercat send message failed in PREOP! Slave: %1").arg(ASlaveNo));
    }
    AdvanceCommandID(ASlaveNo);
    return result;
}

int TEthercatMaster::EthercatSendCommandSafeOp(int ASlaveNo, const std::uint8_t* ACommand, std::uint32_t ACommandSize,
                                               std::uint8_t* AReply, std::uint32_t& AMaxReplySize, int ATimeout)
{
    using Clock = std::chrono::steady_clock;
    int result = ResultTimeout;
    const Clock::time_point start = Clock::now();
    if (!SupportsDeviceCommands(ASlaveNo) || FCmdRcvEvent.empty() || !FCmdRcvEvent[static_cast<std::size_t>(ASlaveNo)])
        return ResultInvalidHandle;
    if (ACommandSize != 12)
        EcmCommandSizeFailed(ACommandSize);
    std::uint8_t* slot = SendSlot(ASlaveNo);
    EcmStoreRecord(slot, ACommand);
    TCmdRcvEvent& event = *FCmdRcvEvent[static_cast<std::size_t>(ASlaveNo)];
    event.Reset();
    TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
    for (int left = 3; left > 0 && result != 0; --left) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start + std::chrono::microseconds(500)).count();
        const std::int64_t budget = static_cast<std::int64_t>(ATimeout) * left - elapsed;
        if (budget <= 0 || FDisconnecting || !FConnected || slave.Offline)
            break;
        const Clock::time_point timer = Clock::now() + std::chrono::milliseconds(std::min<std::int64_t>(budget, ATimeout));
        EcmStoreId(slot, SendCommandID(ASlaveNo)); // the slot is pending from here on
        if (event.WaitUntil(timer)) {
            AMaxReplySize = 12;
            if (AReply != nullptr) {
                std::uint8_t reply[CmdSlotSize];
                EcmLoadSlot(RcvSlot(ASlaveNo), reply);
                std::memcpy(AReply, reply + 2, 12);
            }
            result = 0;
        } else {
            if (left < 3)
                AdvanceCommandID(ASlaveNo);
            result = ResultTimeout;
        }
    }
    EcmZeroSlot(slot);
    AdvanceCommandID(ASlaveNo);
    return result;
}

void TEthercatMaster::CopyPendingCommandSlots()
{
    const int n = static_cast<int>(FSendCmdGroup.size() / CmdSlotSize);
    bool pending = false;
    for (int s = 0; s < n && !pending; ++s)
        pending = EcmLoadId(SendCmdGroupSlot(s)) != 0;
    if (pending) {
        for (int s = 0; s < n; ++s) {
            std::uint8_t bytes[CmdSlotSize];
            EcmLoadSlot(SendCmdGroupSlot(s), bytes);
            std::uint8_t* target = s < FMaxSlavesInOneCmdGroup ? IOmaps.Group(CmdGroup1) + s * CmdSlotSize
                                                                 : IOmaps.Group(CmdGroup2) + (s - FMaxSlavesInOneCmdGroup) * CmdSlotSize;
            std::memcpy(target, bytes, CmdSlotSize);
        }
        return;
    }
    for (int i = 0; i < static_cast<int>(FDetectedSlaves.size()); ++i) {
        TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(i)];
        if (!UsesSlaveCmdArea(i) || EcmLoadId(slave.SendCmdSlave.Bytes.data()) == 0)
            continue;
        const int offset = slave.FControlPDOOffset.SendCommand;
        if (slave.Group < 0 || slave.Group >= IOMapGroups || offset < 0 || offset + CmdSlotSize > IOMapGroupBytes)
            continue;
        EcmLoadSlot(slave.SendCmdSlave.Bytes.data(), IOmaps.Group(slave.Group) + offset);
    }
}

void TEthercatMaster::CollectCmd()
{
    const int n = GetCmdSlaveCount();
    const int p = std::min(n, FMaxSlavesInOneCmdGroup);
    for (int i = 0; i < static_cast<int>(FDetectedSlaves.size()); ++i) {
        if (!SupportsDeviceCommands(i))
            continue;
        TSlave& slave = *FDetectedSlaves[static_cast<std::size_t>(i)];
        const bool own = UsesSlaveCmdArea(i);
        int group = 0;
        int offset = 0;
        const int s = own ? 0 : GetCmdGroupSlot(i) - 1;
        if (own) {
            group = slave.Group;
            offset = slave.FControlPDOOffset.ReceiveCommand;
            if (group == CmdGroup2)
                core::EventLogError(core::eg_ECAT, EcmSource("CollectCmd"), QStringLiteral("EC_CMD_GROUP_2 group reading not supported"));
        } else {
            group = slave.CmdGroup;
            if (group == CmdGroup1)
                offset = p * CmdSlotSize + s * CmdSlotSize;
            else if (group == CmdGroup2)
                offset = (n - p) * CmdSlotSize + (s - FMaxSlavesInOneCmdGroup) * CmdSlotSize;
        }
        if (group < 0 || group > 31 || offset < 0 || offset + CmdSlotSize > IOMapGroupBytes) {
            core::EventLogInfo(core::eg_ECAT, EcmSource("CollectCmd"), QStringLiteral("ReceiveCommandID: range check error"));
            return;
        }
        const std::uint8_t* area = IOmaps.Group(group) + offset;
        const std::uint16_t id = static_cast<std::uint16_t>(area[0] | (area[1] << 8));
        if (id == 0 || id != SendCommandID(i))
            continue;
        AdvanceCommandID(i);
        if (own) {
            if (slave.Group >= 0 && slave.Group < IOMapGroups && slave.FControlPDOOffset.SendCommand >= 0
                && slave.FControlPDOOffset.SendCommand + CmdSlotSize <= IOMapGroupBytes)
                std::memset(IOmaps.Group(slave.Group) + slave.FControlPDOOffset.SendCommand, 0, CmdSlotSize);
        } else if (s < FMaxSlavesInOneCmdGroup) {
            std::memset(IOmaps.Group(CmdGroup1) + s * CmdSlotSize, 0, CmdSlotSize);
        } else {
            std::memset(IOmaps.Group(CmdGroup2) + (s - FMaxSlavesInOneCmdGroup) * CmdSlotSize, 0, CmdSlotSize);
        }
        EcmStoreSlot(RcvSlot(i), area);
        if (static_cast<std::size_t>(i) < FCmdRcvEvent.size() && FCmdRcvEvent[static_cast<std::size_t>(i)])
            FCmdRcvEvent[static_cast<std::size_t>(i)]->Set();
    }
}

int TEthercatMaster::EthercatDeviceSendCommand(int ASlaveNo, std::uint8_t AParam1, std::uint8_t AParam2, std::uint8_t AParam3,
                                               std::uint8_t AParam4, const void* AData, int ADataSize, std::uint8_t* AReply,
                                               std::uint32_t& AMaxReplySize, int ATimeout)
{
    std::uint8_t command[12] = {AParam4, AParam3, AParam2, AParam1};
    if (AData != nullptr && ADataSize > 0)
        std::memcpy(command + 4, AData, static_cast<std::size_t>(std::min(ADataSize, 8)));
    std::uint8_t reply[12] = {};
    int result = EthercatSendCommand(ASlaveNo, command, 12, reply, AMaxReplySize, static_cast<std::uint32_t>(std::max(ATimeout, 0)));
    std::uint64_t word = 0;
    std::memcpy(&word, reply + 4, 8);
    auto line = [&](const char* AWhat) {
        const std::uint32_t id = ASlaveNo >= 0 && ASlaveNo < static_cast<int>(FDetectedSlaves.size())
                                     ? FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->SlaveId
                                     : 0;
        core::EventLogInfo(core::eg_ECAT, EcmSource("EthercatDeviceSendCommand"),
                           QStringLiteral("SlaveID: %1 SlaveNo: %2 Ch: %3  cmd: %4 sub: %5%6")
                               .arg(id)
                               .arg(ASlaveNo)
                               .arg(AParam1)
                               .arg(QString::number(AParam2, 16).toUpper().rightJustified(2, QLatin1Char('0')),
                                    QString::number(AParam3, 16).toUpper().rightJustified(2, QLatin1Char('0')),
                                    QString::fromLatin1(AWhat)));
    };
    const std::size_t replySize = std::min<std::size_t>(AMaxReplySize, 12);
    if (word == 0x7FFFFFFF7FFFFFFFull) {
        result = ResultNotSupported;
        line("   NOT SUPPORTED  ");
        if (AReply != nullptr)
            std::memset(AReply, 0, replySize);
    } else if (word == 0x6FFFFFFF6FFFFFFFull) {
        result = 0;
        if (AReply != nullptr)
            std::memset(AReply, 0, replySize);
    } else if (AReply != nullptr) {
        std::memcpy(AReply, reply, 12);
    }
    if (result == ResultTimeout)
        line("   TIMEOUT  ");
    return result;
}

} // namespace velmora::ethercat
