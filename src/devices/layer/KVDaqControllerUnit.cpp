// The device controller: interfaces from the register, rescans and slave lists, the reaction to
// arrival and removal, and the capability tables with their actions.
#include "devices/layer/KVDaqControllerUnit.h"

#include "core/ProgramFolder.h"
#include "core/runtime/Exception.h"
#include "core/threads/MainThreadDispatcher.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqRegister.h"
#include "devices/layer/KVDaqEtherCATSlave.h"
#include "devices/layer/KVDaqEthercatMaster.h"
#include "devices/usb/KVDaqUSBInterface.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <thread>

namespace velmora::devices {

namespace {

// A set of device ids as closed ranges.
struct TSlaveIdRange {
    std::int32_t First;
    std::int32_t Last;
};

bool SlaveIdIn(std::int32_t AId, std::initializer_list<TSlaveIdRange> ARanges)
{
    return std::any_of(ARanges.begin(), ARanges.end(),
                       [AId](const TSlaveIdRange& ARange) { return AId >= ARange.First && AId <= ARange.Last; });
}

bool Ready(TKVDaqInterfaceSlave* ASlave)
{
    return ASlave && ASlave->IsReady();
}

bool Secondary(const TKVDaqInterfaceSlave* ASlave)
{
    return ASlave->IsSecondarySyncInterface();
}

// The FPGA's fan command: code 22, the full-scale word and the duty word.
constexpr std::uint32_t FanSpeedCommand = 22;
constexpr double FanSpeedFullScale = 1250000.0;

// Rounds to the nearest integer, ties to even (the default rounding mode).
std::int32_t RoundHalfEven(double AValue)
{
    return static_cast<std::int32_t>(std::nearbyint(AValue));
}

TSupportedUUTPredicate& SupportedUUTPredicate()
{
    static TSupportedUUTPredicate predicate = &TKVDaqController::GetDefaultSupportedUUT;
    return predicate;
}

TKVDaqController* GKVDaqController = nullptr;

QString ControllerFolderWithDelimiter(const QString& AFolder)
{
    return AFolder.endsWith(QLatin1Char('/')) ? AFolder : AFolder + QLatin1Char('/');
}

} // namespace

// One background rescan: the transports it scans, the ports its worker made for them, and the
// callers waiting for it. Finished is set by the worker when its ports are ready; Alive is cleared
// by the controller when it goes, so that a completion posted late touches nothing.
struct TKVDaqController::TScanJob {
    std::vector<TKVDaqInterface*> Interfaces;
    std::vector<std::vector<std::unique_ptr<TKVDaqInterfacePort>>> Ports;
    std::vector<std::function<void()>> OnDone;
    std::thread Worker;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Finished = false;
    std::shared_ptr<std::atomic<bool>> Alive = std::make_shared<std::atomic<bool>>(true);
};

TKVDaqController::TKVDaqController()
    : FKVDaqRegister(std::make_unique<TKVDaqRegister>()), FDaqInterfaces(std::make_unique<TKVDaqInterfaceList>())
{
    InitMarokinFolder(core::ProgramFolder());
}

TKVDaqController::~TKVDaqController()
{
    if (FScan) {
        // The worker's ports go with the interfaces they belong to, after the worker has ended.
        FScan->Alive->store(false);
        if (FScan->Worker.joinable())
            FScan->Worker.join();
        FScan.reset();
        SetScanBusy(false);
    }
    FAllSlaves.clear();
    FSlaves.clear();
    FDaqInterfaces.reset();
    FKVDaqRegister.reset();
}

void TKVDaqController::InitMarokinFolder(const QString& AFolder)
{
    if (AFolder == FMarokinFolder)
        return;
    // A background rescan works on the interfaces that are about to go.
    WaitForRescan();
    // The slave lists point into the interfaces that are about to go.
    FAllSlaves.clear();
    FSlaves.clear();
    FDaqInterfaces->Clear();
    FKVDaqRegister->FillAndCreateInterfaceList(*FDaqInterfaces);
    for (int i = 0; i < FDaqInterfaces->Count(); ++i) {
        TKVDaqInterface* item = FDaqInterfaces->Items(i);
        item->SetLibFolder(ControllerFolderWithDelimiter(AFolder));
        item->SetOnInterfaceEvent([this](TKVDaqInterface* ASender, TKVDaqInterfaceSlave* ASlave,
                                         TKVDaqInterfaceEventType AEventType, std::uint32_t& AEventResult) {
            DoInterfaceEvent(ASender, ASlave, AEventType, AEventResult);
        });
        item->AfterCreate();
        item->AfterCreateFromMainThread();
    }
    FMarokinFolder = AFolder;
}

void TKVDaqController::Rescan()
{
    WaitForRescan();
    FDaqInterfaces->Scan();
}

bool TKVDaqController::StartRescan(std::function<void()> AOnDone)
{
    core::IMainThreadDispatcher* dispatcher = core::InstalledMainThreadDispatcher();
    if (!FScanInBackground || dispatcher == nullptr || !dispatcher->IsMainThread()) {
        Rescan();
        if (AOnDone)
            AOnDone();
        return false;
    }
    if (FScan) {
        FRescanAgain = true;
        if (AOnDone)
            FNextScanDone.push_back(std::move(AOnDone));
        return true;
    }
    std::vector<std::function<void()>> onDone;
    if (AOnDone)
        onDone.push_back(std::move(AOnDone));
    RunScanJob(std::move(onDone));
    return true;
}

void TKVDaqController::RunScanJob(std::vector<std::function<void()>> AOnDone)
{
    core::IMainThreadDispatcher* dispatcher = core::InstalledMainThreadDispatcher();
    // The lists point at slaves of the ports that go now.
    FAllSlaves.clear();
    FSlaves.clear();
    FScan = std::make_unique<TScanJob>();
    SetScanBusy(true);
    TScanJob* job = FScan.get();
    job->OnDone = std::move(AOnDone);
    // The callers that waited for the scan after the last one are served by this one.
    for (auto& done : FNextScanDone)
        job->OnDone.push_back(std::move(done));
    FNextScanDone.clear();
    job->Interfaces = FDaqInterfaces->BeginScan();
    TKVDaqInterfaceList* interfaces = FDaqInterfaces.get();
    job->Worker = std::thread([job, interfaces, dispatcher, alive = job->Alive, work = FBackgroundScanWork, this]() {
        try {
            interfaces->ScanPorts(job->Interfaces, job->Ports);
        } catch (const std::exception& error) {
            // The ports made so far stay with the job; the scan ends as if the rest was not there.
            qWarning("Device scan failed: %s", error.what());
        }
        if (work) {
            try {
                work();
            } catch (const std::exception& error) {
                qWarning("Device scan failed: %s", error.what());
            }
        }
        {
            const std::lock_guard lock(job->Lock);
            job->Finished = true;
        }
        job->Changed.notify_all();
        dispatcher->Post([alive, this]() {
            if (alive->load() && FScan)
                FinishScanJob();
        });
    });
}

void TKVDaqController::FinishScanJob()
{
    std::unique_ptr<TScanJob> job = std::move(FScan);
    if (job->Worker.joinable())
        job->Worker.join();
    job->Alive->store(false);
    FDaqInterfaces->FinishScan(job->Interfaces, std::move(job->Ports));
    const bool again = FRescanAgain;
    const bool hardwareChanged = FHardwareChangedDuringScan;
    FRescanAgain = false;
    FHardwareChangedDuringScan = false;
    for (const auto& done : job->OnDone) {
        // Each caller hears of the end, whatever an earlier one ran into; nothing may escape into
        // the message loop.
        try {
            done();
        } catch (const std::exception& error) {
            qWarning("After the device scan: %s", error.what());
        }
    }
    // A device came or went meanwhile: the owner's own answer to a hardware change (it rescans).
    if (!FScan && hardwareChanged && FAutoScanEnabled) {
        std::uint32_t result = 0;
        DoInterfaceEvent(nullptr, nullptr, ie_connect_port, result);
    }
    // A request that came while this one ran: the next scan serves it.
    if (!FScan && (again || !FNextScanDone.empty()))
        RunScanJob({});
    SetScanBusy(FScan != nullptr);
}

void TKVDaqController::SetScanBusy(bool AValue)
{
    {
        const std::lock_guard lock(FScanStateLock);
        FScanBusy = AValue;
    }
    FScanStateChanged.notify_all();
}

bool TKVDaqController::WaitWhileRescanning(int ATimeoutMs) const
{
    std::unique_lock lock(FScanStateLock);
    return FScanStateChanged.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [this]() { return !FScanBusy; });
}

void TKVDaqController::WaitForRescan()
{
    while (FScan) {
        TScanJob* job = FScan.get();
        {
            std::unique_lock lock(job->Lock);
            job->Changed.wait(lock, [job]() { return job->Finished; });
        }
        FinishScanJob();
    }
}

void TKVDaqController::Update()
{
    FAllSlaves.clear();
    FSlaves.clear();
    for (int i = 0; i < FDaqInterfaces->Count(); ++i) {
        TKVDaqInterface* item = FDaqInterfaces->Items(i);
        for (int p = 0; p < item->PortCount(); ++p) {
            TKVDaqInterfacePort* port = item->InterfacePorts(p);
            const bool connected = port->Connected();
            // A disabled port stands for a device already listed through another port: opening it
            // again would list that device twice.
            if (!connected && !port->Disabled())
                port->QuickConnect();
            for (int s = 0; s < port->SlaveCount(); ++s) {
                TKVDaqInterfaceSlave* slave = port->Slaves(s);
                FAllSlaves.push_back(slave);
                const bool usable = connected ? slave->IsReady() : slave->Connected();
                if (usable && IsSupportedUUT(slave->DeviceID())
                    && (FAllowSyncInterfaceSlaves || !slave->IsSecondarySyncInterface()))
                    FSlaves.push_back(slave);
            }
        }
    }
}

void TKVDaqController::DoInterfaceEvent(TKVDaqInterface*, TKVDaqInterfaceSlave*, TKVDaqInterfaceEventType AEventType,
                                        std::uint32_t& AEventResult)
{
    // Only these come on the main thread (ie_connecting_slave_thread comes on a connect thread).
    const bool mainThreadEvent =
        AEventType == ie_detect_new_devices || AEventType == ie_disconnect_port || AEventType == ie_connect_port;
    if (mainThreadEvent && FScan) {
        // The worker enumerates the links right now: a port connected beside it would list the
        // device twice. The rescan after this one finds it.
        if (AEventType == ie_detect_new_devices)
            AEventResult = 0;
        FHardwareChangedDuringScan = true;
        return;
    }
    if (!FAutoScanEnabled || (AEventType != ie_disconnect_port && AEventType != ie_connect_port))
        return;
    if (FOnBeforeHWChanged)
        FOnBeforeHWChanged(this);
    Update();
    if (FOnAfterHWChanged)
        FOnAfterHWChanged(this);
}

bool TKVDaqController::IsSupportedUUT(std::int32_t ADeviceID)
{
    const TSupportedUUTPredicate& predicate = SupportedUUTPredicate();
    return predicate ? predicate(ADeviceID) : false;
}

bool TKVDaqController::GetDefaultSupportedUUT(std::int32_t ADeviceID)
{
    return SlaveIdIn(ADeviceID, {{2, 8},
                                 {96, 98},
                                 {100, 101},
                                 {103, 108},
                                 {112, 113},
                                 {152, 163},
                                 {166, 166},
                                 {170, 171},
                                 {200, 200},
                                 {202, 202},
                                 {226, 231},
                                 {233, 236},
                                 {238, 254}});
}

void TKVDaqController::SetSupportedUUTPredicate(TSupportedUUTPredicate APredicate)
{
    SupportedUUTPredicate() = APredicate ? std::move(APredicate) : &TKVDaqController::GetDefaultSupportedUUT;
}

bool TKVDaqController::IsUSBSlave(const TKVDaqInterfaceSlave* ASlave)
{
    return dynamic_cast<const TKVDaqUSBInterfaceSlave*>(ASlave) != nullptr;
}

bool TKVDaqController::IsEtherCATSlave(const TKVDaqInterfaceSlave* ASlave)
{
    return AsEtherCATSlave(ASlave) != nullptr;
}

bool TKVDaqController::SupportSetClockMode(TKVDaqInterfaceSlave* ASlave)
{
    return Ready(ASlave) && SlaveIdIn(ASlave->DeviceID(), {{2, 2}, {4, 4}, {7, 7}}) && !Secondary(ASlave);
}

bool TKVDaqController::SupportsSetRawMode(TKVDaqInterfaceSlave* ASlave)
{
    return Ready(ASlave) && IsEtherCATSlave(ASlave)
        && !SlaveIdIn(ASlave->DeviceID(), {{103, 103}, {245, 245}, {250, 250}});
}

bool TKVDaqController::SupportsSystemSerialNumber(TKVDaqInterfaceSlave* ASlave)
{
    return Ready(ASlave)
        && SlaveIdIn(ASlave->DeviceID(), {{4, 4}, {7, 7}, {200, 200}, {202, 202}, {245, 245}, {250, 250}});
}

bool TKVDaqController::SupportsToggleBoxRackProperty(TKVDaqInterfaceSlave* ASlave)
{
    return ASlave && IsUSBSlave(ASlave) && SlaveIdIn(ASlave->DeviceID(), {{4, 4}, {7, 7}, {200, 200}, {202, 202}});
}

bool TKVDaqController::SupportsSetFanSpeed(TKVDaqInterfaceSlave* ASlave)
{
    return Ready(ASlave)
        && SlaveIdIn(ASlave->DeviceID(),
                     {{4, 4}, {7, 7}, {200, 200}, {202, 202}, {239, 244}, {246, 249}, {251, 254}})
        && !Secondary(ASlave);
}

bool TKVDaqController::SupportsSetLed(TKVDaqInterfaceSlave* ASlave)
{
    return Ready(ASlave) && SlaveIdIn(ASlave->DeviceID(), {{4, 4}, {7, 8}, {200, 200}, {202, 202}})
        && !Secondary(ASlave);
}

bool TKVDaqController::SupportsTemperatureReadout(TKVDaqInterfaceSlave* ASlave)
{
    return GetTemperatureReadoutCount(ASlave) > 0;
}

std::int32_t TKVDaqController::GetTemperatureReadoutCount(TKVDaqInterfaceSlave* ASlave)
{
    if (!Ready(ASlave) || Secondary(ASlave))
        return 0;
    return SlaveIdIn(ASlave->DeviceID(), {{4, 4},
                                          {7, 7},
                                          {200, 200},
                                          {202, 202},
                                          {100, 101},
                                          {103, 108},
                                          {112, 113},
                                          {239, 244},
                                          {246, 254}})
        ? 3
        : 0;
}

std::int32_t TKVDaqController::GetSlaveInterface(TKVDaqInterfaceSlave* ASlave)
{
    if (!IsEtherCATSlave(ASlave) || !ASlave->InterfacePort()->ECatModule())
        return 0;
    return ASlave->InterfacePort()->ECatModule()->GetDeviceInterface(ASlave->SlaveNo());
}

std::uint16_t TKVDaqController::GetSlaveSubType(TKVDaqInterfaceSlave* ASlave)
{
    if (!IsEtherCATSlave(ASlave) || !ASlave->InterfacePort()->ECatModule())
        return 0;
    return ASlave->InterfacePort()->ECatModule()->ReadEEPROMDeviceSubType(ASlave->SlaveNo());
}

TKVDaqInterfaceSlave* TKVDaqController::GetSyncJunctionSlave() const
{
    for (TKVDaqInterfaceSlave* slave : FSlaves)
        if (slave->IsReady() && slave->DeviceID() == 103 && !slave->IsSecondarySyncInterface())
            return slave;
    return nullptr;
}

bool TKVDaqController::InAllSlaves(const TKVDaqInterfaceSlave* ASlave) const
{
    return ASlave && std::find(FAllSlaves.begin(), FAllSlaves.end(), ASlave) != FAllSlaves.end();
}

bool TKVDaqController::IsStackEnd(TKVDaqInterfaceSlave* ASlave, int AStep) const
{
    if (!IsUSBSlave(ASlave))
        return true;
    auto found = std::find(FAllSlaves.begin(), FAllSlaves.end(), ASlave);
    if (found == FAllSlaves.end())
        return true;
    const std::ptrdiff_t neighbourIndex = (found - FAllSlaves.begin()) + AStep;
    if (neighbourIndex < 0 || neighbourIndex >= std::ptrdiff_t(FAllSlaves.size()))
        return true;
    TKVDaqInterfaceSlave* neighbour = FAllSlaves[std::size_t(neighbourIndex)];
    if (!IsUSBSlave(neighbour))
        return true;
    TKVDadezMemoryModule* own = ASlave->MemoryModule();
    TKVDadezMemoryModule* other = neighbour->MemoryModule();
    if (!own || !other)
        return true;
    return own->GroupSerialNumber() != other->GroupSerialNumber();
}

bool TKVDaqController::IsTopSlave(TKVDaqInterfaceSlave* ASlave) const
{
    return IsStackEnd(ASlave, -1);
}

bool TKVDaqController::IsBottomSlave(TKVDaqInterfaceSlave* ASlave) const
{
    return IsStackEnd(ASlave, +1);
}

bool TKVDaqController::GetTemperatureReadout(TKVDaqInterfaceSlave* ASlave, std::int32_t AIndex,
                                             float& ATemperature) const
{
    ATemperature = 0.0f;
    if (AIndex < 0 || AIndex >= GetTemperatureReadoutCount(ASlave))
        return false;
    if (SlaveIdIn(ASlave->DeviceID(), {{4, 4}, {7, 7}, {200, 200}, {202, 202}})) {
        TKVDadezFpgaModule* fpga = ASlave->FPGAModule();
        std::int32_t reading = 0;
        if (!fpga || fpga->ReadTemperature(AIndex, reading, false) != 0)
            return false;
        ATemperature = float(reading);
        return true;
    }
    if (IKVDaqEtherCATSlave* ethercat = AsEtherCATSlave(ASlave))
        return ethercat->ReadTemperature(AIndex, ATemperature);
    return false;
}

bool TKVDaqController::GetTemperatureReadout(TKVDaqInterfaceSlave* ASlave, float& ATemperature) const
{
    ATemperature = 0.0f;
    if (!SupportsTemperatureReadout(ASlave))
        return false;
    const std::int32_t count = GetTemperatureReadoutCount(ASlave);
    double sum = 0.0;
    int read = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        if (GetTemperatureReadout(ASlave, i, value)) {
            sum += value;
            ++read;
        }
    }
    if (read == 0)
        return false;
    ATemperature = float(sum / read);
    return true;
}

void TKVDaqController::SetRawMode(TKVDaqInterfaceSlave* ASlave, bool ARawMode)
{
    if (!InAllSlaves(ASlave) || !SupportsSetRawMode(ASlave))
        return;
    if (IKVDaqEtherCATSlave* ethercat = AsEtherCATSlave(ASlave))
        ethercat->WriteOutputRaw(ARawMode);
}

void TKVDaqController::SetClockMode(TKVDaqInterfaceSlave* ASlave, std::int32_t AClockMode)
{
    if (!InAllSlaves(ASlave) || !SupportSetClockMode(ASlave))
        return;
    if (TKVDadezFpgaModule* fpga = ASlave->FPGAModule())
        fpga->SetClockMode2(AClockMode);
}

void TKVDaqController::SetLed(TKVDaqInterfaceSlave* ASlave, std::uint8_t AState)
{
    if (!InAllSlaves(ASlave) || !SupportsSetLed(ASlave))
        return;
    if (TKVDadezFpgaModule* fpga = ASlave->FPGAModule())
        fpga->SetLED(AState);
}

void TKVDaqController::SetFanSpeed(TKVDaqInterfaceSlave* ASlave, float APercent)
{
    if (!InAllSlaves(ASlave) || !SupportsSetFanSpeed(ASlave))
        return;
    if (IsUSBSlave(ASlave)) {
        if (TKVDadezFpgaModule* fpga = ASlave->FPGAModule())
            fpga->SendFPGACmd(FanSpeedCommand, std::uint32_t(FanSpeedFullScale),
                              std::uint32_t(RoundHalfEven(double(APercent) * FanSpeedFullScale / 100.0)),
                              FpgaDefaultTimeOut);
        return;
    }
    if (IsEtherCATSlave(ASlave))
        if (IEthercatMaster* master = ASlave->InterfacePort()->ECatModule())
            master->WriteFanControlSettings(ASlave->SlaveNo(), 255, RoundHalfEven(double(APercent)));
}

TKVDaqController& KVDaqController()
{
    if (!GKVDaqController)
        throw core::EAssertionFailed(QStringLiteral("KVDaqController object is not assigned."));
    return *GKVDaqController;
}

TKVDaqController* KVDaqControllerOrNull()
{
    return GKVDaqController;
}

void SetKVDaqController(TKVDaqController* AController)
{
    GKVDaqController = AController;
}

} // namespace velmora::devices
