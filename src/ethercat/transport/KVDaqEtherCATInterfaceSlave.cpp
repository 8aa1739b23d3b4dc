// The EtherCAT interface slave: its modules and command mutex, its initiation (name, versions,
// coefficient class, calibration date), the coefficient transfers and the device writes.
#include "ethercat/transport/KVDaqEtherCATInterface.h"

#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/calibration/TavrenCalibClasses.h"
#include "ethercat/transport/EthercatDeviceName.h"
#include "ethercat/transport/EthercatSlaveEeprom.h"
#include "ethercat/transport/KVDaqECATFWUpdater.h"

#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "devices/ET1100Module.h"
#include "devices/KVAmplBus.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDaqConst.h"
#include "devices/layer/KVAmplModule.h"
#include "devices/usb/KVDaqUSBInterface.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace velmora::ethercat::transport {

namespace {

bool EtsIdIn(std::int32_t AId, std::initializer_list<std::int32_t> AIds)
{
    return std::find(AIds.begin(), AIds.end(), AId) != AIds.end();
}

// The port's sync section for one call, left also on an exception.
class TEtsPortSection {
public:
    // Entering in the constructor and leaving in the destructor ties the section to a scope, so an
    // early return or a throw from a master call can't leave the port locked.
    explicit TEtsPortSection(devices::TKVDaqInterfacePort& APort) : FPort(APort) { FPort.EnterInSyncPort(); }
    ~TEtsPortSection() { FPort.LeaveInSyncPort(); }
    // A copy would leave the section a second time on destruction, so copying is ruled out.
    TEtsPortSection(const TEtsPortSection&) = delete;
    TEtsPortSection& operator=(const TEtsPortSection&) = delete;

private:
    devices::TKVDaqInterfacePort& FPort;
};

// The pause that lets the sensor module store each value before the next command.
constexpr std::int64_t SensorStorePauseMs = 150;

} // namespace

calibration::TTavrenCalibClass TavrenCalibTypeOf(TEthercatMaster& AMaster, std::int32_t ASlaveNo, std::int32_t ADeviceID)
{
    return calibration::TavrenCalibClassFor(AMaster, ASlaveNo, ADeviceID);
}

TKVDaqEtherCATInterfaceSlave::TKVDaqEtherCATInterfaceSlave(devices::TKVDaqInterfacePort* AInterfacePort)
    : devices::TKVDaqInterfaceSlave(AInterfacePort)
{
    // Until the port tells the position, the slave's place is the end of the port's list.
    FSlaveNo = AInterfacePort ? AInterfacePort->SlaveCount() : 0;
    // SyncCmdName builds the name from FSlaveNo, so the position has to be set before this.
    // Without a port there is no mutex and FSyncCmd stays null; the methods that lock *FSyncCmd
    // therefore need a slave made with a port.
    FOwnSyncCmd = AInterfacePort ? AInterfacePort->CreateNamedMutex(SyncCmdName()) : nullptr;
    FSyncCmd = FOwnSyncCmd.get();
    auto* et1100 = AddModule<devices::TET1100Module>();
    auto* memory = AddModule<devices::TKVDadezMemoryModule>();
    auto* fpga = AddModule<devices::TKVDadezFpgaModule>();
    auto* teds = AddModule(devices::CreateTEDSModule());
    auto* ampl = AddModule(devices::CreateAmplBus());
    // Runs after the last AddModule so that each module gets the same command mutex as the slave
    // itself. The modules hold a plain pointer; FOwnSyncCmd keeps the ownership.
    for (const auto& module : FKVDaqModules) {
        if (AInterfacePort)
            module->SetSyncPort(&AInterfacePort->SyncPort());
        module->SetSyncCmd(FSyncCmd);
    }
    // The memory, TEDS and amplifier modules reach the device through the FPGA module, and that
    // one through the ET1100 module. InitiateFPGADevice relies on this wiring when it routes only
    // the ET1100 module to the master.
    memory->SetFpgaModule(fpga);
    fpga->SetEt1100(et1100);
    teds->SetFPGA(fpga);
    teds->SetModules(ampl);
    ampl->SetFPGA(fpga);
}

// Members of this class, FOwnSyncCmd among them, are destroyed before those of the base class.
// Left to the base, the modules would outlive the mutex they point to, so they are removed here by
// hand.
TKVDaqEtherCATInterfaceSlave::~TKVDaqEtherCATInterfaceSlave()
{
    // The modules use the command mutex until they are gone.
    while (!FKVDaqModules.empty())
        FKVDaqModules.pop_back();
}

QString TKVDaqEtherCATInterfaceSlave::SyncCmdName() const
{
    // The position is appended to the port's mutex name without a separator: a port name "P" and
    // position 3 give "P3".
    return (FInterfacePort ? FInterfacePort->SyncPortMutexName() : QString()) + QString::number(FSlaveNo);
}

void TKVDaqEtherCATInterfaceSlave::SetSlaveNo(std::int32_t ASlaveNo)
{
    // The position alone doesn't decide: the mutex is kept only if its name still matches too. A
    // slave that was built at place 2 and is then told position 2 keeps its mutex; a changed port
    // mutex name leads to a new one.
    if (ASlaveNo == FSlaveNo && FOwnSyncCmd && FOwnSyncCmd->Name() == SyncCmdName())
        return;
    FSlaveNo = ASlaveNo;
    if (!FInterfacePort)
        return;
    // The command mutex is named by the position, so that every program instance on the computer
    // takes the same mutex for the same device. Nobody holds it yet: the slave is new.
    FOwnSyncCmd = FInterfacePort->CreateNamedMutex(SyncCmdName());
    // The assignment above destroyed the former mutex, so FSyncCmd and the pointer in every module
    // are stale until they are set again here. No command may run between these steps.
    FSyncCmd = FOwnSyncCmd.get();
    for (const auto& module : FKVDaqModules)
        module->SetSyncCmd(FSyncCmd);
}

TKVDaqEtherCATInterfacePort* TKVDaqEtherCATInterfaceSlave::EtherCATPort() const
{
    // Gives nullptr both for a missing port and for a port of another transport, which Master
    // passes on as a missing master.
    return dynamic_cast<TKVDaqEtherCATInterfacePort*>(FInterfacePort);
}

TEthercatMaster* TKVDaqEtherCATInterfaceSlave::Master() const
{
    TKVDaqEtherCATInterfacePort* port = EtherCATPort();
    return port ? port->Master() : nullptr;
}

TSlave* TKVDaqEtherCATInterfaceSlave::DetectedRecord() const
{
    TEthercatMaster* master = Master();
    // With three detected devices the positions 0 to 2 are accepted and 3 yields nullptr. A
    // non-null result also proves that Master() is not null, which the write methods below rely on
    // when they call Master() unchecked.
    if (!master || FSlaveNo < 0 || FSlaveNo >= static_cast<int>(master->FDetectedSlaves.size()))
        return nullptr;
    return master->FDetectedSlaves[static_cast<std::size_t>(FSlaveNo)].get();
}

bool TKVDaqEtherCATInterfaceSlave::Connected()
{
    // Both must hold: the base state and this slave's own flag, which can drop at any moment while
    // the port itself is still connected.
    return devices::TKVDaqInterfaceSlave::Connected() && FSlaveConnected.load();
}

devices::TKVDadezMemoryModule* TKVDaqEtherCATInterfaceSlave::MemoryModule() const
{
    // InitiateModule clears the flag, so callers must expect nullptr for those devices. The module
    // object still exists, and the qualified base call still reaches it.
    return FHasMemoryModule.load() ? devices::TKVDaqInterfaceSlave::MemoryModule() : nullptr;
}

std::int32_t TKVDaqEtherCATInterfaceSlave::SendCommand(const std::uint8_t* ACommand, std::uint32_t ACommandLength,
                                                       std::uint8_t* AAnswer, std::uint32_t& AAnswerLength,
                                                       std::uint32_t ATimeout)
{
    VELMORA_ASSERT(!IsSecondarySyncInterface());
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    TEthercatMaster* master = Master();
    // Checked after the mutex is taken, because the device may have been lost while this call
    // waited for another command to finish.
    if (!Connected() || master == nullptr)
        return devices::DaqResultNotConnected;
    return master->EthercatSendCommand(FSlaveNo, ACommand, ACommandLength, AAnswer, AAnswerLength, ATimeout);
}

std::int32_t TKVDaqEtherCATInterfaceSlave::GetData(std::uint8_t*, std::int32_t&, std::int32_t, std::int32_t)
{
    // No data is delivered through this call: it returns 0 at once and leaves the buffer and the
    // length as they were.
    return 0;
}

std::unique_ptr<devices::TKVDaqFWUpdater> TKVDaqEtherCATInterfaceSlave::CreateFWUpdater()
{
    return std::make_unique<TKVDaqECATFWUpdater>(this);
}

QString TKVDaqEtherCATInterfaceSlave::GetDeviceName(std::int32_t ADeviceID)
{
    TEthercatMaster* master = Master();
    // The record check keeps a position outside the detected list from reaching the name lookup;
    // the caller gets an empty name instead.
    if (master == nullptr || DetectedRecord() == nullptr)
        return QString();
    return EthercatDeviceName(*master, FSlaveNo, ADeviceID);
}

void TKVDaqEtherCATInterfaceSlave::Initiate()
{
    // Comes before the branches, so that devices which get no further initiation still have a
    // name. For 102 and 110 it is provisional, as InitiateFPGADevice replaces it.
    SetDeviceName(GetDeviceName(DeviceID()));
    const std::int32_t id = DeviceID();
    if (id == 102 || id == 110) {
        InitiateFPGADevice();
        return;
    }
    // These devices end with just their name: no versions, no coefficient class and no calibration
    // date are read, so CreateTavrenCalib returns nullptr for them.
    if (devices::IsGenericDeviceId(id) || EtsIdIn(id, {99, 111, 208, 209, 228}))
        return;
    InitiateModule();
}

void TKVDaqEtherCATInterfaceSlave::InitiateFPGADevice()
{
    TKVDaqEtherCATInterfacePort* port = EtherCATPort();
    TEthercatMaster* master = Master();
    if (port == nullptr || master == nullptr)
        return;
    devices::TET1100Module* et1100 = ET1100Module();
    // Must precede the first InitConnection: the other modules talk through this one, and it needs
    // the master and the position to reach the device.
    et1100->RouteToMaster(master, FSlaveNo);
    // The slave controller itself needs no initialisation.
    std::int32_t result = 0;
    // The modules get the device id before any of them is initialised, and SupportsAmplifiers
    // below is asked after that as well.
    for (const auto& module : FKVDaqModules)
        module->SetDeviceID(DeviceID());
    devices::TKVDadezFpgaModule* fpga = FPGAModule();
    result = fpga->InitConnection();
    // GoInErrorMode disconnects the port, so nothing may be read from the modules afterwards; the
    // return is needed, not just a shortcut.
    if (result != 0) {
        port->GoInErrorMode(result);
        return;
    }
    // Goes to the base class on purpose: the override answers by FHasMemoryModule, while this path
    // needs the module itself.
    devices::TKVDadezMemoryModule* memory = devices::TKVDaqInterfaceSlave::MemoryModule();
    memory->InitConnection(false);
    devices::TKVAmplBus* ampl = AmplModule();
    if (ampl && ampl->SupportsAmplifiers()) {
        result = ampl->InitConnection();
        if (result != 0) {
            port->GoInErrorMode(result);
            return;
        }
    }
    SetDeviceName(devices::TKVDaqUSBInterfacePort::GetUSBDeviceName(memory, fpga));
    SetDeviceSerialNumber(memory->SerialNumber());
    SetDeviceSysSerialNumber(memory->GroupSerialNumber());
    SetHWVersion(memory->HWVersion());
    // The firmware text is cut to its first 32 characters; a shorter one stays whole.
    SetFWVersion(fpga->FWVersion().left(32));
    SetCalDate(memory->CalDate());
}

void TKVDaqEtherCATInterfaceSlave::InitiateModule()
{
    TEthercatMaster* master = Master();
    if (master == nullptr)
        return;
    {
        // The block ends the lock before the coefficients are read, since ReadCalibData takes the
        // same mutex itself.
        std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
        SetFWVersion(master->GetFirmwareID(FSlaveNo));
        SetHWVersion(master->GetHardwareID(FSlaveNo));
    }
    const char* className = calibration::TavrenCalibClassNameFor(*master, FSlaveNo, DeviceID());
    FTavrenCalibClassName = QString::fromLatin1(className);
    // Has to be set before CreateTavrenCalib, which makes its set from this type. If the type is
    // unassigned, no set is made and the calibration date stays unset here.
    FTavrenCalibType = calibration::TavrenCalibClassByName(className);
    std::unique_ptr<calibration::TTavrenCalib> calib = CreateTavrenCalib();
    if (calib) {
        const bool complete = ReadCalibData(*calib);
        // The date is taken from the set even if some transfer went unanswered, but only a
        // complete set is kept for TakeScannedCalibData. Keeping it must follow ReadCalibData,
        // which drops any kept set.
        SetCalDate(calib->CalibDate);
        if (complete)
            FScannedCalib = std::move(calib);
    }
    FHasMemoryModule = false;
}

std::unique_ptr<calibration::TTavrenCalib> TKVDaqEtherCATInterfaceSlave::CreateTavrenCalib() const
{
    TEthercatMaster* master = Master();
    // The caller owns the new set, which is still unread; ReadCalibData fills it.
    if (!FTavrenCalibType.IsAssigned() || master == nullptr)
        return nullptr;
    return FTavrenCalibType.New(master);
}

bool TKVDaqEtherCATInterfaceSlave::ReadCalibData(calibration::TTavrenCalib& ATavrenCalib)
{
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    // Dropped before the transfer, so a failed read also leaves no earlier set to be taken.
    FScannedCalib.reset();
    return ATavrenCalib.ReadCalibDataAll(FSlaveNo);
}

std::unique_ptr<calibration::TTavrenCalib> TKVDaqEtherCATInterfaceSlave::TakeScannedCalibData()
{
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    // Moving out leaves the member null, so a second call returns nullptr and its caller has to
    // read the module.
    return std::move(FScannedCalib);
}

void TKVDaqEtherCATInterfaceSlave::WriteCalibData(calibration::TTavrenCalib& ATavrenCalib)
{
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    // What the module holds from now on is not what the scan read.
    FScannedCalib.reset();
    // A failed write may already have changed part of the module, which is why the kept set is
    // dropped beforehand and not only on success. The lock is released as the exception leaves. If
    // the set names no failed transfer, the text ends in "device not reachable".
    if (!ATavrenCalib.WriteCalibDataAll(FSlaveNo))
        throw core::Exception(QStringLiteral("Writing calibration data failed: ")
                              + (ATavrenCalib.FailedTransfer().isEmpty() ? QStringLiteral("device not reachable")
                                                                         : ATavrenCalib.FailedTransfer()));
}

void TKVDaqEtherCATInterfaceSlave::WriteDeviceSerialNumber(std::uint64_t ASerialNumber, std::uint16_t AIndex)
{
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    // Without a master the write is skipped silently; the caller gets no sign of it. The system
    // serial number and hardware version writes below behave the same way.
    if (TEthercatMaster* master = Master())
        master->WriteSerialNumber(FSlaveNo, DeviceID(), ASerialNumber, AIndex);
}

void TKVDaqEtherCATInterfaceSlave::WriteDeviceSystemSerialNumber(std::uint64_t ASerialNumber)
{
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    if (TEthercatMaster* master = Master())
        master->WriteSystemSerialNumber(FSlaveNo, ASerialNumber);
}

void TKVDaqEtherCATInterfaceSlave::WriteHWVersion(const QString& AHWVersion)
{
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    if (TEthercatMaster* master = Master())
        master->SetHardwareID(FSlaveNo, AHWVersion);
}

void TKVDaqEtherCATInterfaceSlave::WriteOutputRaw(bool AOutputRaw)
{
    // For this id the request is dropped before the mutex is taken, so it never waits for a
    // running command.
    if (DeviceID() == 163)
        return;
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    if (TSlave* record = DetectedRecord())
        Master()->SetRawValues(*record, AOutputRaw);
}

void TKVDaqEtherCATInterfaceSlave::WriteChCount(std::int32_t AChCount)
{
    // The device takes 16 bits, so 0 to 65535 is allowed. Without the check the cast would turn
    // 65536 into 0 and -1 into 65535.
    if (AChCount < 0 || AChCount > std::numeric_limits<std::uint16_t>::max())
        throw core::ERangeError(QStringLiteral("Range check error"));
    // The EEPROM writes take the port's section instead of the slave's command mutex, so they
    // exclude each other across all slaves of the port.
    TEtsPortSection section(*FInterfacePort);
    if (TSlave* record = DetectedRecord())
        Master()->WriteEEPROMChNum(*record, static_cast<std::uint16_t>(AChCount));
}

void TKVDaqEtherCATInterfaceSlave::WriteDeviceFlags(const TDeviceFlags& ADeviceFlags)
{
    TEtsPortSection section(*FInterfacePort);
    if (TSlave* record = DetectedRecord()) {
        // The flags go to the EEPROM and then by SDO to the device, both within one section, so no
        // other holder of the section sees one written without the other.
        Master()->WriteEEPROMDeviceFlags(*record, ADeviceFlags);
        Master()->WriteSDODeviceFlags(*record, ADeviceFlags);
    }
}

void TKVDaqEtherCATInterfaceSlave::WriteDeviceSubType(std::uint16_t ADeviceSubType)
{
    TEtsPortSection section(*FInterfacePort);
    if (TEthercatMaster* master = Master())
        master->WriteEEPROMDeviceSubType(FSlaveNo, ADeviceSubType);
}

void TKVDaqEtherCATInterfaceSlave::WriteExtendedWarranty(bool AExtendedWarranty)
{
    TEtsPortSection section(*FInterfacePort);
    if (DetectedRecord() != nullptr)
        Master()->SetExtendedWarranty(FSlaveNo, AExtendedWarranty);
}

bool TKVDaqEtherCATInterfaceSlave::FixEEPROMsettings()
{
    TEtsPortSection section(*FInterfacePort);
    TEthercatMaster* master = Master();
    // The qualifier is needed: inside the class the plain name finds this member, which takes no
    // arguments, and not the free function.
    return master != nullptr && transport::FixEEPROMsettings(*master, FSlaveNo, DeviceID());
}

bool TKVDaqEtherCATInterfaceSlave::ReadTemperature(std::int32_t AIndex, float& ATemperature)
{
    // Zeroed first, so each path that returns false leaves 0 in the result, including an index
    // outside 0 to 2.
    ATemperature = 0.0f;
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    TEthercatMaster* master = Master();
    if (master == nullptr || AIndex < 0 || AIndex > 2)
        return false;
    if (!master->ReadTemperature(FSlaveNo, AIndex, ATemperature)) {
        // The master had the variable by reference and may have changed it before failing.
        ATemperature = 0.0f;
        return false;
    }
    return true;
}

std::int32_t TKVDaqEtherCATInterfaceSlave::GetInternalShuntCount()
{
    const std::int32_t id = DeviceID();
    // These ids have a fixed count and are answered without device traffic or a lock.
    if (EtsIdIn(id, {104, 158, 169, 244, 252}))
        return 1;
    if (EtsIdIn(id, {227, 229, 231})) {
        TEthercatMaster* master = Master();
        if (DetectedRecord() == nullptr)
            return 0;
        std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
        std::uint32_t value = 0;
        // The query reports the highest index, so the count is one more: 3 gives 4 shunts. The
        // start value -1 makes the count 0 if the query doesn't set it.
        int maxIndex = -1;
        master->GetInternalShuntCmd(FSlaveNo, 0, 0, value, maxIndex);
        return maxIndex + 1;
    }
    return 0;
}

std::int32_t TKVDaqEtherCATInterfaceSlave::ReadInternalShunt(std::int32_t AChIdx, std::int32_t AShuntIndex)
{
    // Called before the lock below, because for some ids it takes the command mutex and queries
    // the device itself. A return of 0 can therefore mean "no shunt" as well as a shunt value of
    // 0.
    if (GetInternalShuntCount() < 1 || DetectedRecord() == nullptr)
        return 0;
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    TEthercatMaster* master = Master();
    std::uint32_t value = 0;
    if (EtsIdIn(DeviceID(), {227, 229, 231})) {
        int maxIndex = 0;
        master->GetInternalShuntCmd(FSlaveNo, AChIdx, AShuntIndex, value, maxIndex);
    } else {
        // Devices with a single shunt are addressed by channel only; AShuntIndex has no effect
        // here.
        value = master->GetSTGIntShunts(FSlaveNo, AChIdx);
    }
    // Values above 2147483647 don't fit the signed result and would come out negative, so they
    // raise an error.
    if (value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw core::ERangeError(QStringLiteral("Range check error"));
    return static_cast<std::int32_t>(value);
}

void TKVDaqEtherCATInterfaceSlave::WriteInternalShunt(std::int32_t AChIdx, std::int32_t AShuntIndex, std::int32_t AShuntValue)
{
    if (GetInternalShuntCount() <= 0 || DetectedRecord() == nullptr)
        return;
    // A negative value would become a huge unsigned one, -1 turning into 4294967295. The check
    // comes after the shunt test, so a device without shunts ignores even a negative value.
    if (AShuntValue < 0)
        throw core::ERangeError(QStringLiteral("Range check error"));
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    TEthercatMaster* master = Master();
    if (EtsIdIn(DeviceID(), {227, 229, 231}))
        master->SetInternalShuntCmd(FSlaveNo, AChIdx, AShuntIndex, static_cast<std::uint32_t>(AShuntValue));
    else
        master->SetSTGIntShunts(FSlaveNo, AChIdx, static_cast<std::uint32_t>(AShuntValue));
}

void TKVDaqEtherCATInterfaceSlave::WriteSensorInformation(std::int32_t AChIdx, std::int32_t ASensorType,
                                                          const QString& AHWVersion, std::uint64_t ASerialNumber)
{
    TEthercatMaster* master = Master();
    if (DeviceID() != 166 || master == nullptr)
        return;
    // The mutex is held over all three writes and their pauses, at least 450 ms, so other commands
    // to this slave wait that long. The last pause keeps the next caller from sending too early.
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    master->SetQUAVEL_10KSensorType(FSlaveNo, AChIdx, ASensorType);
    core::SleepMs(SensorStorePauseMs);
    master->SetQUAVEL_10KSensorHWVersion(FSlaveNo, AChIdx, AHWVersion);
    core::SleepMs(SensorStorePauseMs);
    master->SetQUAVEL_10KSensorSerialNumber(FSlaveNo, AChIdx, ASerialNumber);
    core::SleepMs(SensorStorePauseMs);
}

void TKVDaqEtherCATInterfaceSlave::ReadSensorInformation(std::int32_t AChIdx, std::int32_t& ASensorType,
                                                         QString& AHWVersion, std::uint64_t& ASerialNumber)
{
    // Only the version text is reset up front. On another device or without a master, ASensorType
    // and ASerialNumber keep what the caller put in, so initialise them before the call.
    AHWVersion.clear();
    TEthercatMaster* master = Master();
    if (DeviceID() != 166 || master == nullptr)
        return;
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    ASensorType = master->GetQUAVEL_10KSensorType(FSlaveNo, AChIdx);
    AHWVersion = master->GetQUAVEL_10KSensorHWVersion(FSlaveNo, AChIdx);
    ASerialNumber = master->GetQUAVEL_10KSensorSerialNumber(FSlaveNo, AChIdx);
}

void TKVDaqEtherCATInterfaceSlave::WriteSensorCalibData(std::int32_t AChIdx, float ASensitivity, float AOffset,
                                                        core::TDateTime ACalDate, core::TDateTime ARecalDate)
{
    TEthercatMaster* master = Master();
    if (DeviceID() != 166 || master == nullptr)
        return;
    // Four values with a pause after each hold the mutex for at least 600 ms; call this where such
    // a wait is acceptable.
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    master->SetQUAVEL_10KSensorCalSensitivity(FSlaveNo, AChIdx, ASensitivity);
    core::SleepMs(SensorStorePauseMs);
    master->SetQUAVEL_10KSensorCalOffset(FSlaveNo, AChIdx, AOffset);
    core::SleepMs(SensorStorePauseMs);
    master->SetQUAVEL_10KSensorCalibDate(FSlaveNo, AChIdx, ACalDate);
    core::SleepMs(SensorStorePauseMs);
    // ARecalDate is stored as the sensor's adjust date, and ReadSensorCalibData reads it back from
    // there.
    master->SetQUAVEL_10KSensorAdjustDate(FSlaveNo, AChIdx, ARecalDate);
    core::SleepMs(SensorStorePauseMs);
}

void TKVDaqEtherCATInterfaceSlave::ReadSensorCalibData(std::int32_t AChIdx, float& ASensitivity, float& AOffset,
                                                       core::TDateTime& ACalDate, core::TDateTime& ARecalDate)
{
    TEthercatMaster* master = Master();
    // On this return none of the four outputs is touched, so the caller's own start values are
    // what it sees.
    if (DeviceID() != 166 || master == nullptr)
        return;
    std::lock_guard<devices::IDaqMutex> lock(*FSyncCmd);
    ASensitivity = master->GetQUAVEL_10KSensorCalSensitivity(FSlaveNo, AChIdx);
    AOffset = master->GetQUAVEL_10KSensorCalOffset(FSlaveNo, AChIdx);
    ACalDate = master->GetQUAVEL_10KSensorCalibDate(FSlaveNo, AChIdx);
    ARecalDate = master->GetQUAVEL_10KSensorAdjustDate(FSlaveNo, AChIdx);
}

} // namespace velmora::ethercat::transport
