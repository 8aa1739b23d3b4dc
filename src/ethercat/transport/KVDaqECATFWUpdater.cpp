// The EtherCAT updater: the product catalogue, the supported types by device id, the rack road
// and the module road.
#include "ethercat/transport/KVDaqECATFWUpdater.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Clock.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/transport/EthercatDeviceName.h"

#include <algorithm>

namespace velmora::ethercat::transport {

namespace {

const QString UpdaterSource = QStringLiteral("TKVDaqECATFWUpdater.UpgradeFirmware");

// How the supported types of a device id are found.
enum TECATFWURuleKind : std::uint8_t {
    rkFamily,         // every product name of Family
    rkMinFirmware,    // Types when the slave's firmware is at least MinFirmware, else none
    rkBySubId,        // Types[first byte of the sub id], none beyond the list
    rkSkeldaLabelled, // Types[0] for a Skelda-labelled slave, else Types[1] (nullptr: the catalogue type)
    rkPartnerLabelled, // the partner's type with the first partner label, else Types[0] when
                       // Skelda-labelled, else none
    rkFixed,          // Types[0]
};

struct TECATFWUTypeRule {
    std::int32_t DeviceId;
    TECATFWURuleKind Kind;
    TDeviceFWUFamily Family;
    const char* MinFirmware;
    std::vector<const char*> Types;
};

// Device ids missing here take the catalogue type of their id.
const std::vector<TECATFWUTypeRule>& ECATFWUTypeRules()
{
    static const std::vector<TECATFWUTypeRule> rules = {
        // Generic and blank modules: the operator picks a product name of the family.
        {96, rkFamily, famTavren1, nullptr, {}},
        {97, rkFamily, famTavrenLS, nullptr, {}},
        {98, rkFamily, famTavrenHS, nullptr, {}},
        {238, rkFamily, famPelmir, nullptr, {}},
        // Amplifier racks behind their EtherCAT interface, by FPGA family (Spartan-6 S, Spartan-6 B,
        // Artix-7); older interface firmware cannot take a bitstream over file transfer.
        {102, rkMinFirmware, famTavrenHS, "7.3.7.0", {"ORBEN-CD", "ORBEN-CDI", "ORBEN-CDA"}},
        {110, rkMinFirmware, famTavrenHS, "7.4.0.0", {"ORBEN-HS", "ORBEN-HS-I"}},
        {103, rkBySubId, famTavrenLS, nullptr, {"SYNC-JUNCTION", "SYNC-JUNCTION-INTERNALv1", "SYNC-JUNCTION-INTERNALv2"}},
        {153, rkSkeldaLabelled, famTavren1, nullptr, {"SKELDA-AO1", nullptr}},
        {155, rkSkeldaLabelled, famTavren1, nullptr, {"SKELDA-DI4", nullptr}},
        {156, rkSkeldaLabelled, famTavren1, nullptr, {"SKELDA-DO4", nullptr}},
        {157, rkSkeldaLabelled, famTavren1, nullptr, {"SKELDA-ACC1", nullptr}},
        {158, rkSkeldaLabelled, famTavren1, nullptr, {"SKELDA-STG1", nullptr}},
        {162, rkPartnerLabelled, famTavren1, nullptr, {"SKELDA-MEMS"}},
        {164, rkSkeldaLabelled, famTavren1, nullptr, {"SKELDA-RPT", "TAVREN-RPT"}},
        {165, rkFixed, famTavren1, nullptr, {"SKELDA-T1"}},
        {166, rkFixed, famTavren1, nullptr, {"SKELDA-ASI2"}},
        {167, rkFixed, famTavren1, nullptr, {"SKELDA-LENC"}},
        {168, rkFixed, famTavren1, nullptr, {"SKELDA-TILT"}},
        {169, rkFixed, famTavren1, nullptr, {"SKELDA-STGFB1"}},
        {170, rkFixed, famTavren1, nullptr, {"SKELDA-MEMS-S"}},
        {171, rkFixed, famTavren1, nullptr, {"SKELDA-MEMS-T"}},
        {172, rkFixed, famTavren1, nullptr, {"SKELDA-INC"}},
        {173, rkFixed, famTavren1, nullptr, {"SKELDA-INC-T"}},
        {174, rkFixed, famTavren1, nullptr, {"SKELDA-MEMS-1"}},
        {175, rkFixed, famTavren1, nullptr, {"SKELDA-MEMS-T-1"}},
    };
    return rules;
}

const TECATFWUTypeRule* FindTypeRule(std::int32_t ADeviceId)
{
    for (const TECATFWUTypeRule& rule : ECATFWUTypeRules())
        if (rule.DeviceId == ADeviceId)
            return &rule;
    return nullptr;
}

// The Skelda label, the second partner firm's label or the small Pelmir modules' variant flag.
bool IsSkeldaLabelled(const TSlave& ASlave)
{
    return ASlave.Skelda || ASlave.Ormith || ASlave.PELMIRd;
}

// Holds the port's sync lock for one scope.
class TECATFWSyncPortGuard {
public:
    explicit TECATFWSyncPortGuard(IECATFWUpdaterSlave& ASlave) : FSlave(ASlave) { FSlave.EnterInSyncPort(); }
    ~TECATFWSyncPortGuard() { FSlave.LeaveInSyncPort(); }
    TECATFWSyncPortGuard(const TECATFWSyncPortGuard&) = delete;
    TECATFWSyncPortGuard& operator=(const TECATFWSyncPortGuard&) = delete;

private:
    IECATFWUpdaterSlave& FSlave;
};

} // namespace

// ---- catalogue ------------------------------------------------------------------------------

TDeviceFWUInfo TDeviceFWUInfo::Init(const QString& AGenericName, TDeviceFWUFamily AFamily, std::int32_t ADeviceId)
{
    GenericName = AGenericName;
    FWDeviceFamily = AFamily;
    DeviceId = ADeviceId;
    return *this;
}

const std::vector<TECATFWUCatalogueRow>& ECATFWUCatalogue()
{
    static const std::vector<TECATFWUCatalogueRow> rows = {
        {"TAVREN-ACC", famTavrenHS, 108, {"TAVREN-4xACC", "TAVREN-8xACC"}},
        {"TAVREN-4xCNT", famTavrenHS, 107, {"TAVREN-4xCNT"}},
        {"TAVREN-DIO", famTavrenHS, 105, {"TAVRENi-8xDI-8xDO", "TAVRENi-16xDI", "TAVRENi-16xDO"}},
        {"TAVREN-LV", famTavrenHS, 101, {"TAVRENi-4xLA", "TAVRENi-8xLA", "TAVRENi-4xLV", "TAVRENi-8xLV"}},
        {"TAVREN-RTD-HS", famTavrenHS, 113, {"TAVRENi-8xRTD-HS"}},
        {"TAVREN-STG", famTavrenHS, 104, {"TAVREN-3xSTG", "TAVREN-6xSTG"}},
        {"TAVREN-TH-HS", famTavrenHS, 112, {"TAVRENi-8xTH-HS", "TAVRENi-16xTH-HS"}},
        {"TAVREN-RTD", famTavrenLS, 106, {"TAVRENi-8xRTD"}},
        {"TAVREN-TH", famTavrenLS, 100, {"TAVRENi-8xTH", "TAVRENi-16xTH"}},
        // The only device id with several rows: the junction's sub id tells them apart.
        {"SYNC-JUNCTION", famTavrenLS, 103, {"ECAT-SYNC-JUNCTION"}},
        {"SYNC-JUNCTION-INTERNALv1", famTavrenLS, 103, {"KELBO-SYNC-JUNCTION"}},
        {"SYNC-JUNCTION-INTERNALv2", famTavrenLS, 103, {"M7QX-SYNC-JUNCTION"}},
        {"TAVREN-ACC1", famTavren1, 157, {"TAVRENi-1xACC"}},
        {"TAVREN-AO1", famTavren1, 153, {"TAVREN-1xAO"}},
        {"TAVREN-CAN1", famTavren1, 154, {"TAVRENi-1xCAN"}},
        {"TAVREN-CANFD1", famTavren1, 163, {"TAVRENi-1xCAN-FD"}},
        {"TAVREN-CNT1", famTavren1, 159, {"TAVREN-1xCNT"}},
        {"TAVREN-DI4", famTavren1, 155, {"TAVRENi-4xDI"}},
        {"TAVREN-DO4", famTavren1, 156, {"TAVRENi-4xDO"}},
        {"TAVREN-HV1", famTavren1, 152, {"TAVRENi-1xHV"}},
        {"TAVREN-LV1", famTavren1, 161, {"TAVRENi-1xLV"}},
        {"TAVREN-STG1", famTavren1, 158, {"TAVRENi-1xSTG"}},
        {"TAVREN-TH1", famTavren1, 160, {"TAVRENi-1xTH-HV"}},
        {"PELMIR-AO", famPelmir, 247, {"PELMIR-16xAO", "PELMIRr-16xAO"}},
        {"PELMIR-4xCNT", famPelmir, 246, {"PELMIR-4xCNT", "PELMIRr-4xCNT"}},
        {"PELMIR-DIO", famPelmir, 251,
         {"PELMIR-32xDI", "PELMIRr-32xDI", "PELMIR-8xDI-4xDO", "PELMIRr-8xDI-4xDO", "PELMIR-32xDO", "PELMIRr-32xDO"}},
        {"PELMIR-GATE", famPelmir, 250, {"PELMIRr-GATE", "PELMIR-GATE"}},
        {"PELMIR-LV", famPelmir, 249, {"PELMIRi-8xLA", "PELMIRir-8xLA", "PELMIRi-8xLV", "PELMIRir-8xLV"}},
        {"PELMIR-LV16", famPelmir, 248, {"PELMIR-16xLV", "PELMIRr-16xLV"}},
        {"PELMIR-LA16", famPelmir, 233, {"PELMIR-16xLA", "PELMIRr-16xLA"}},
        {"PELMIR-RTD", famPelmir, 254, {"PELMIRi-8xRTD", "PELMIRir-8xRTD"}},
        {"PELMIR-RTD-HS", famPelmir, 242, {"PELMIRi-8xRTD-HS", "PELMIRir-8xRTD-HS"}},
        {"PELMIR-8xRTDv3", famPelmir, 230, {"PELMIRi-8xRTDv3", "PELMIRir-8xRTDv3", "PELMIRiw-8xRTDv3"}},
        {"PELMIR-STG", famPelmir, 252, {"PELMIR-6xSTG", "PELMIRr-6xSTG"}},
        {"PELMIR-STGS", famPelmir, 244, {"PELMIR-8xSTGS", "PELMIRr-8xSTGS"}},
        {"PELMIR-TH", famPelmir, 253, {"PELMIRi-8xTH", "PELMIRir-8xTH"}},
        {"PELMIR-TH-HS", famPelmir, 243, {"PELMIRi-8xTH-HS", "PELMIRir-8xTH-HS"}},
        {"PELMIR-TH-HV", famPelmir, 235, {"PELMIRi-4xTH-HV", "PELMIRir-4xTH-HV"}},
        {"PELMIR-8xACC", famPelmir, 241, {"PELMIRi-8xACC", "PELMIRir-8xACC"}},
        {"PELMIR-HV", famPelmir, 240, {"PELMIRi-4xHV", "PELMIRir-4xHV"}},
        {"PELMIR-8xLVe", famPelmir, 239, {"PELMIRi-8xLVe", "PELMIRir-8xLVe"}},
        {"PELMIR-4xLVp", famPelmir, 232, {"PELMIRi-4xLVp", "PELMIRir-4xLVp"}},
        {"PELMIR-CANFD", famPelmir, 236, {"PELMIRi-4xCAN-FD", "PELMIRir-4xCAN-FD"}},
        {"PELMIR-CFB", famPelmir, 234, {"PELMIRi-4xCFB", "PELMIRir-4xCFB"}},
        {"PELMIR-4xUNI", famPelmir, 231, {"PELMIRi-4xUNI", "PELMIRir-4xUNI"}},
        {"PELMIR-8xUNI", famPelmir, 229, {"PELMIRi-8xUNI", "PELMIRir-8xUNI"}},
        {"PELMIR-6xUNI", famPelmir, 227, {"PELMIRi-6xUNI", "PELMIRir-6xUNI"}},
        {"PELMIR-4xLV-BAN", famPelmir, 226, {"PELMIRi-4xLV-BAN", "PELMIRir-4xLV-BAN"}},
    };
    return rows;
}

// ---- the link over a device-layer slave -------------------------------------------------------

IECATFWUpdaterSlave::~IECATFWUpdaterSlave() = default;

TECATFWUpdaterSlaveLink::TECATFWUpdaterSlaveLink(devices::TKVDaqInterfaceSlave* ASlave) : FSlave(ASlave) {}

TEthercatMaster* TECATFWUpdaterSlaveLink::EthercatMaster()
{
    devices::TKVDaqInterfacePort* port = FSlave->InterfacePort();
    return port != nullptr ? dynamic_cast<TEthercatMaster*>(port->ECatModule()) : nullptr;
}

std::int32_t TECATFWUpdaterSlaveLink::SlaveNo()
{
    return FSlave->SlaveNo();
}

bool TECATFWUpdaterSlaveLink::Connected()
{
    return FSlave->Connected();
}

QString TECATFWUpdaterSlaveLink::DeviceName()
{
    return FSlave->DeviceName();
}

QString TECATFWUpdaterSlaveLink::DeviceSerialNumber()
{
    return FSlave->DeviceSerialNumber();
}

QString TECATFWUpdaterSlaveLink::ComposeDeviceName(std::int32_t ADeviceId)
{
    TEthercatMaster* master = EthercatMaster();
    if (master == nullptr)
        return {};
    // The name asks the slave a few things: under its command lock.
    devices::IDaqMutex* lock = FSlave->SyncCmd();
    if (lock != nullptr)
        lock->lock();
    try {
        QString name = EthercatDeviceName(*master, FSlave->SlaveNo(), ADeviceId);
        if (lock != nullptr)
            lock->unlock();
        return name;
    } catch (...) {
        if (lock != nullptr)
            lock->unlock();
        throw;
    }
}

devices::TKVDadezFpgaModule* TECATFWUpdaterSlaveLink::FPGAModule()
{
    return FSlave->FPGAModule();
}

void TECATFWUpdaterSlaveLink::EnterInSyncPort()
{
    FSlave->InterfacePort()->EnterInSyncPort();
}

void TECATFWUpdaterSlaveLink::LeaveInSyncPort()
{
    FSlave->InterfacePort()->LeaveInSyncPort();
}

void TECATFWUpdaterSlaveLink::DisconnectPort()
{
    FSlave->InterfacePort()->Disconnect();
}

void TECATFWUpdaterSlaveLink::ConnectPort()
{
    FSlave->InterfacePort()->Connect();
}

void TECATFWUpdaterSlaveLink::QuickConnectPort()
{
    FSlave->InterfacePort()->QuickConnect();
}

bool TECATFWUpdaterSlaveLink::PortConnected()
{
    return FSlave->InterfacePort()->Connected();
}

// ---- the updater ----------------------------------------------------------------------------

TKVDaqECATFWUpdater::TKVDaqECATFWUpdater(devices::TKVDaqInterfaceSlave* AInterfaceSlave)
    : TKVDaqECATFWUpdater(std::make_unique<TECATFWUpdaterSlaveLink>(AInterfaceSlave))
{
}

TKVDaqECATFWUpdater::TKVDaqECATFWUpdater(std::unique_ptr<IECATFWUpdaterSlave> ASlave) : FInterfaceSlave(std::move(ASlave))
{
    for (const TECATFWUCatalogueRow& row : ECATFWUCatalogue()) {
        TDeviceFWUInfo info;
        info.Init(QString::fromLatin1(row.GenericName), row.Family, row.DeviceId);
        for (const char* name : row.ProductNames)
            FDeviceNameMap.emplace(QString::fromLatin1(name), info);
    }
}

TKVDaqECATFWUpdater::~TKVDaqECATFWUpdater() = default;

ethercat::TSlave* TKVDaqECATFWUpdater::GetSlave()
{
    TEthercatMaster* master = FInterfaceSlave->EthercatMaster();
    if (master == nullptr)
        return nullptr;
    const std::int32_t number = FInterfaceSlave->SlaveNo();
    if (number < 0 || std::size_t(number) >= master->FDetectedSlaves.size())
        return nullptr;
    return master->FDetectedSlaves[std::size_t(number)].get();
}

QString TKVDaqECATFWUpdater::GetDeviceName()
{
    return FInterfaceSlave->Connected() ? FInterfaceSlave->DeviceName() : QString();
}

QString TKVDaqECATFWUpdater::GetDeviceSN()
{
    return FInterfaceSlave->Connected() ? FInterfaceSlave->DeviceSerialNumber() : QString();
}

QString TKVDaqECATFWUpdater::GetFWVersion()
{
    if (!FInterfaceSlave->Connected())
        return {};
    const TSlave* slave = GetSlave();
    return slave != nullptr ? slave->FWVersion : QString();
}

QString TKVDaqECATFWUpdater::GetRevisionNumber()
{
    if (!FInterfaceSlave->Connected())
        return {};
    const TSlave* slave = GetSlave();
    return slave != nullptr ? slave->RevisionNumber : QString();
}

QString TKVDaqECATFWUpdater::GetSlaveFullName()
{
    const TSlave* slave = GetSlave();
    return slave != nullptr ? FInterfaceSlave->ComposeDeviceName(std::int32_t(slave->SlaveId)) : QString();
}

QString TKVDaqECATFWUpdater::GetGeneralDeviceName(const QString& ASpecificName)
{
    const auto found = FDeviceNameMap.find(ASpecificName);
    return found != FDeviceNameMap.end() ? found->second.GenericName : ASpecificName;
}

QStringList TKVDaqECATFWUpdater::GetGenericDeviceNamesArray(TDeviceFWUFamily AFamily) const
{
    QStringList names;
    for (const auto& [name, info] : FDeviceNameMap)
        if (info.FWDeviceFamily == AFamily)
            names << name;
    // Ordinal, case-sensitive order (the map's QString order is by UTF-16 code units already).
    std::sort(names.begin(), names.end(), [](const QString& A, const QString& B) { return QString::compare(A, B, Qt::CaseSensitive) < 0; });
    return names;
}

QString TKVDaqECATFWUpdater::CatalogueTypeOf(std::int32_t ADeviceId) const
{
    for (const TECATFWUCatalogueRow& row : ECATFWUCatalogue())
        if (row.DeviceId == ADeviceId)
            return QString::fromLatin1(row.GenericName);
    return {};
}

QStringList TKVDaqECATFWUpdater::SupportsDeviceTypes()
{
    const TSlave* slave = GetSlave();
    if (slave == nullptr)
        return {};
    const auto id = std::int32_t(slave->SlaveId);
    const auto text = [](const char* AType) { return AType != nullptr ? QString::fromLatin1(AType) : QString(); };
    QStringList types;
    const TECATFWUTypeRule* rule = FindTypeRule(id);
    if (rule == nullptr) {
        types << CatalogueTypeOf(id);
    } else {
        switch (rule->Kind) {
        case rkFamily: types = GetGenericDeviceNamesArray(rule->Family); break;
        case rkMinFirmware:
            if (TEthercatMaster::Supports(slave->FWVersion, QString::fromLatin1(rule->MinFirmware)))
                for (const char* type : rule->Types)
                    types << text(type);
            break;
        case rkBySubId:
            types << (slave->SlaveSubId < rule->Types.size() ? text(rule->Types[slave->SlaveSubId]) : QString());
            break;
        case rkSkeldaLabelled:
            if (IsSkeldaLabelled(*slave))
                types << text(rule->Types[0]);
            else
                types << (rule->Types[1] != nullptr ? text(rule->Types[1]) : CatalogueTypeOf(id));
            break;
        case rkPartnerLabelled:
            if (slave->Drelka)
                types << PartnerMemsFirmwareType;
            else if (IsSkeldaLabelled(*slave))
                types << text(rule->Types[0]);
            else
                types << QString();
            break;
        case rkFixed: types << text(rule->Types[0]); break;
        }
    }
    // A single empty entry: not upgradable.
    if (types.size() == 1 && types.front().isEmpty())
        return {};
    return types;
}

QString TKVDaqECATFWUpdater::GetFirmwareDeviceType()
{
    const QStringList types = SupportsDeviceTypes();
    if (types.isEmpty())
        return {};
    if (types.size() == 1)
        return types.front();
    const TSlave* slave = GetSlave();
    if (slave == nullptr || (slave->SlaveId != 102 && slave->SlaveId != 110))
        return {};
    devices::TKVDadezFpgaModule* fpga = FInterfaceSlave->FPGAModule();
    if (fpga == nullptr)
        return {};
    int index = -1;
    if (fpga->IsSpartan6S())
        index = 0;
    else if (fpga->IsSpartan6B())
        index = 1;
    else if (fpga->IsArtix7())
        index = 2;
    return index >= 0 && index < types.size() ? types[index] : QString();
}

bool TKVDaqECATFWUpdater::GetNeedsPowerCycle()
{
    return FNeedsPowerCycle;
}

bool TKVDaqECATFWUpdater::GetNeedsSwappedBits(const QString& ADeviceType)
{
    return ADeviceType == QLatin1String("ORBEN-CDI");
}

bool TKVDaqECATFWUpdater::ShowPowerCycleWarning()
{
    const TSlave* slave = GetSlave();
    return slave != nullptr && (slave->SlaveId == 102 || slave->SlaveId == 110);
}

bool TKVDaqECATFWUpdater::IsConnectedToSecondaryBus()
{
    const TSlave* slave = GetSlave();
    return slave != nullptr && !TEthercatMaster::IsMasterCompatible(slave);
}

bool TKVDaqECATFWUpdater::NotifyUserForSecondaryBusUpdate(const QStringList& AFileList)
{
    const TSlave* slave = GetSlave();
    if (!TEthercatMaster::IsMasterCompatible(slave) || !TEthercatMaster::ContainsBUS2_ESIUpgradeFile(AFileList))
        return false;
    const QString text = QStringLiteral("If you want to update BUS 2 connect device to port 2, Select ") +
                         QStringLiteral("\"secondary bus update\"") + QStringLiteral(" and re-run procedure.");
    core::RoutedMessageBox(nullptr, text, QStringLiteral("BUS2 update..."), core::mbfOK | core::mbfIconWarning);
    return true;
}

std::int32_t TKVDaqECATFWUpdater::UpgradeFirmware(const QString& ADeviceType, const QStringList& AFileList,
                                                  const QString& APackageVersion,
                                                  devices::TKVDaqFWUpdaterStatusEvent AOnUpdateStatus,
                                                  devices::TKVDaqFWUpdaterActionEvent AOnUpdateAction,
                                                  bool AIsConnectedToBus2)
{
    devices::TKVDaqFWUpdater::UpgradeFirmware(ADeviceType, AFileList, APackageVersion, std::move(AOnUpdateStatus),
                                              std::move(AOnUpdateAction), AIsConnectedToBus2);
    FNeedsPowerCycle = false;
    if (IsOrben(ADeviceType))
        return UpgradeRack(ADeviceType, AFileList);
    return UpgradeModule(ADeviceType, AFileList, APackageVersion, AIsConnectedToBus2);
}

bool TKVDaqECATFWUpdater::WriteFirmware(TSlave& ASlave, const QStringList& AFileList, bool ASwapBits,
                                        bool AIsConnectedToBus2, const QString& ADeviceType, const QString& ASlaveFullName)
{
    TEthercatMaster* master = FInterfaceSlave->EthercatMaster();
    if (master == nullptr)
        return false;
    // The handler is taken off the record again before the port is reconnected (which renews the
    // records) and on every path out.
    struct THook {
        TSlave& Slave;
        ~THook() { Slave.OnFirmwareStatusUpdate = {}; }
    } hook{ASlave};
    ASlave.OnFirmwareStatusUpdate = [this](std::unique_ptr<TFirmwareUploadStatus> AStatus) {
        OnFirmwareStatusUpdate(std::move(AStatus));
    };
    // The master reports the next image and the EEPROM phase as programming statuses.
    const auto status = [this](void*, int AStatus, int) { UpdateStatus(AStatus); };
    const auto action = [this](void*, int AAction) {
        if (FOnUpdateAction)
            DoUpdateAction(devices::TKVDaqFWUpdaterAction(AAction));
    };
    return master->WriteFirmware(AFileList, ASlave, status, action, ASwapBits, AIsConnectedToBus2, ADeviceType,
                                 ASlaveFullName);
}

void TKVDaqECATFWUpdater::OnFirmwareStatusUpdate(std::unique_ptr<TFirmwareUploadStatus> AStatus)
{
    FFilesSize = AStatus->TotalSize;
    SetProgress(std::int64_t(AStatus->TotalSize) - AStatus->DataSize);
}

std::int32_t TKVDaqECATFWUpdater::UpgradeRack(const QString& ADeviceType, QStringList AFileList)
{
    if (AFileList.size() != 2)
        return devices::ur_FilesNotFound;
    UpdateStatus(devices::ps_Started);
    TECATFWSyncPortGuard sync(*FInterfaceSlave);
    TSlave* slave = FInterfaceSlave->Connected() ? GetSlave() : nullptr;
    if (slave == nullptr)
        return devices::ur_ConnectionFailed;
    // The bridge-chip EEPROM image is for the USB road only; the bitstream remains.
    AFileList.removeFirst();
    if (!WriteFirmware(*slave, AFileList, GetNeedsSwappedBits(ADeviceType), false, QString(), QString()))
        return devices::ur_UploadingFailed;
    SetProgress(FFilesSize);
    UpdateStatus(devices::ps_Disconnecting);
    FInterfaceSlave->DisconnectPort();
    for (int attempt = 1;; ++attempt) {
        core::SleepMs(ReconnectWaitMs);
        UpdateStatus(devices::ps_Connecting);
        FInterfaceSlave->ConnectPort();
        if (FInterfaceSlave->PortConnected())
            break;
        if (attempt >= ReconnectAttempts)
            return devices::ur_ConnectionFailed;
    }
    FNeedsPowerCycle = true;
    return devices::ur_Success;
}

std::int32_t TKVDaqECATFWUpdater::UpgradeModule(const QString& ADeviceType, const QStringList& AFileList,
                                                const QString& APackageVersion, bool AIsConnectedToBus2)
{
    if (AFileList.isEmpty())
        return devices::ur_FilesNotFound;
    std::int32_t result = devices::ur_UnknownError;
    UpdateStatus(devices::ps_UploadingFirmware);
    TECATFWSyncPortGuard sync(*FInterfaceSlave);
    bool reconnected = false;
    if (!FInterfaceSlave->Connected()) {
        FInterfaceSlave->DisconnectPort();
        FInterfaceSlave->QuickConnectPort();
        reconnected = true;
    }
    TSlave* slave = FInterfaceSlave->Connected() ? GetSlave() : nullptr;
    if (slave == nullptr)
        return devices::ur_ConnectionFailed;
    const QString fullName = GetSlaveFullName();
    const int slaveIndex = slave->Index;
    if (WriteFirmware(*slave, AFileList, false, AIsConnectedToBus2, ADeviceType, fullName)) {
        SetProgress(FFilesSize);
        result = devices::ur_Success;
        // Strain-gauge modules before 1.86 start the new firmware only after a power cycle. The
        // versions sort as texts, so "1.9" counts as later than "1.86".
        if (ADeviceType == QLatin1String("TAVREN-STG") && QString::compare(APackageVersion, QStringLiteral("1.86")) < 0) {
            UpdateStatus(devices::ps_Reconnecting);
            DoUpdateAction(devices::ua_ReconnectBeforeContinuing);
            FInterfaceSlave->DisconnectPort();
            FInterfaceSlave->ConnectPort();
        }
    } else {
        // The row shows only "Unknown error": the log says which slave, type and files failed.
        core::EventLogWarning(core::eg_FWUPGRADE, UpdaterSource,
                              QStringLiteral("WriteFirmware failed: slave %1 \"%2\", type \"%3\", files: %4")
                                  .arg(slaveIndex)
                                  .arg(fullName, ADeviceType, AFileList.join(QStringLiteral(", "))));
    }
    if (reconnected) {
        UpdateStatus(devices::ps_Reconnecting);
        FInterfaceSlave->DisconnectPort();
        FInterfaceSlave->ConnectPort();
    }
    return result;
}

} // namespace velmora::ethercat::transport
