// The unit-under-test controller: list rebuild, selection by serial number, forwarding to all
// units and channel offsets; and the owner of the process-wide device controller.
#include "devices/uut/UnitUnderTestControllerUnit.h"

#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"

#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"

namespace velmora::devices {

const QStringList& DefaultNetworkDeviceAddresses()
{
    static const QStringList addresses = {QStringLiteral("192.168.10.1"), QStringLiteral("192.168.20.1"),
                                          QStringLiteral("192.168.30.1")};
    return addresses;
}

// ---- the process-wide device controller -------------------------------------------------------

TKVDaqControllerInstance::TKVDaqControllerInstance() : FController(std::make_unique<TKVDaqController>())
{
    SetKVDaqController(FController.get());
}

TKVDaqControllerInstance::~TKVDaqControllerInstance()
{
    if (KVDaqControllerOrNull() == FController.get())
        SetKVDaqController(nullptr);
}

// ---- controller -------------------------------------------------------------------------------

TUnitUnderTestController::TUnitUnderTestController()
    : FUUTList(std::make_unique<TUnitUnderTestList>(true)), FSelectedUUTSerialNumber(QStringLiteral("Undefined"))
{
    TKVDaqController& daqController = KVDaqController();
    daqController.SetOnBeforeHWChanged([this](TKVDaqController* ASender) {
        if (!ASender->AutoScanEnabled())
            return;
        // The units go before the slaves they stand for; the list is built again when the scan's
        // ports are listed (at once when the scan does not run in the background).
        ClearUnits();
        // A scan that ran at once is followed by the device controller's update and this
        // controller's after-handler; one in the background updates here when it has ended.
        auto background = std::make_shared<bool>(false);
        *background = ASender->StartRescan([this, background]() {
            if (*background)
                Update();
        });
    });
    daqController.SetOnAfterHWChanged([this](TKVDaqController* ASender) {
        if (!FAutoScanEnabled)
            return;
        // A scan in the background lists the units when it has ended. Listing them now would
        // look for the network devices on this thread, beside the scan's own look, and hold the
        // window for their time-outs; whoever shows the list only hears that its units are gone.
        if (ASender->Rescanning()) {
            if (FOnHWChanged)
                FOnHWChanged(this);
            return;
        }
        Update();
    });
    // A background scan connects the network devices on its own thread: the window serves on.
    daqController.SetBackgroundScanWork([this]() {
        std::vector<std::unique_ptr<TUnitUnderTest>> units = FindNetworkUnits();
        std::lock_guard lock(FFoundNetworkUnitsLock);
        FFoundNetworkUnits = std::move(units);
    });
}

std::vector<std::unique_ptr<TUnitUnderTest>> TUnitUnderTestController::FindNetworkUnits()
{
    std::vector<std::unique_ptr<TUnitUnderTest>> units;
    for (const QString& address : DefaultNetworkDeviceAddresses())
        if (std::unique_ptr<TUnitUnderTest> unit = TUnitUnderTestFactory::CreateMarokinRTUnitUnderTest(address))
            units.push_back(std::move(unit));
    return units;
}

TUnitUnderTestController::~TUnitUnderTestController()
{
    if (TKVDaqController* daqController = KVDaqControllerOrNull()) {
        // A background scan's completion updates this controller.
        daqController->WaitForRescan();
        daqController->SetOnBeforeHWChanged(nullptr);
        daqController->SetOnAfterHWChanged(nullptr);
        daqController->SetBackgroundScanWork(nullptr);
    }
    FSelectedUUT = nullptr;
    FUUTList.reset();
}

void TUnitUnderTestController::SelectAfterUpdate()
{
    FSelectedUUT = FUUTList->FindBySerialNumber(FSelectedUUTSerialNumber);
    if (!FSelectedUUT && FUUTList->Count() > 0)
        FSelectedUUT = FUUTList->Items(0);
}

void TUnitUnderTestController::Update()
{
    TKVDaqController& daqController = KVDaqController();
    {
        std::lock_guard lock(FUUTList->Sync());
        // The units are freed here, before the device controller rebuilds (and may free) the
        // slaves they stand for.
        FSelectedUUT = nullptr;
        FUUTList->Clear();
        try {
            daqController.Update();
            for (TKVDaqInterfaceSlave* slave : daqController.Slaves())
                if (std::unique_ptr<TUnitUnderTest> unit = TUnitUnderTestFactory::CreateInterfaceSlaveUnitUnderTest(slave))
                    FUUTList->Add(std::move(unit));
            // What the background scan found, else a look now.
            std::optional<std::vector<std::unique_ptr<TUnitUnderTest>>> found;
            {
                std::lock_guard foundLock(FFoundNetworkUnitsLock);
                found.swap(FFoundNetworkUnits);
            }
            if (!found)
                found = FindNetworkUnits();
            for (std::unique_ptr<TUnitUnderTest>& unit : *found)
                FUUTList->Add(std::move(unit));
        } catch (...) {
            // The selection must not point at a freed unit: choose among the units built so far.
            SelectAfterUpdate();
            throw;
        }
        // The remembered serial number stays, so the operator's unit is selected again as soon as
        // it reappears.
        SelectAfterUpdate();
    }
    if (FOnHWChanged)
        FOnHWChanged(this);
}

void TUnitUnderTestController::ClearUnits()
{
    std::lock_guard lock(FUUTList->Sync());
    FSelectedUUT = nullptr;
    FUUTList->Clear();
}

void TUnitUnderTestController::Rescan()
{
    TKVDaqController& daqController = KVDaqController();
    daqController.WaitForRescan();
    ClearUnits();
    daqController.Rescan();
    Update();
}

void TUnitUnderTestController::StartRescan(std::function<void()> AOnDone)
{
    ClearUnits();
    const bool background = KVDaqController().StartRescan([this, AOnDone = std::move(AOnDone)]() {
        Update();
        if (AOnDone)
            AOnDone();
    });
    // The list stays empty until the devices are found: who shows it shows that now.
    if (background && FOnHWChanged)
        FOnHWChanged(this);
}

bool TUnitUnderTestController::Rescanning() const
{
    const TKVDaqController* daqController = KVDaqControllerOrNull();
    return daqController && daqController->Rescanning();
}

void TUnitUnderTestController::InitMarokinFolder(const QString& AFolder)
{
    KVDaqController().InitMarokinFolder(AFolder);
    Rescan();
}

void TUnitUnderTestController::SetSelectedUUT(TUnitUnderTest* AValue)
{
    if (!AValue || !FUUTList->Contains(AValue))
        return;
    FSelectedUUT = AValue;
    FSelectedUUTSerialNumber = AValue->SerialNumber();
}

TKVDaqInterfaceSlave* TUnitUnderTestController::GetInterfaceSlave(TUnitUnderTest* AUUT)
{
    auto* slaveUnit = dynamic_cast<TKVInterfaceSlaveUnitUnderTest*>(AUUT);
    return slaveUnit ? slaveUnit->InterfaceSlave() : nullptr;
}

TKVDaqInterfaceSlave* TUnitUnderTestController::GetInterfaceSlave(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FUUTList->Count())
        return nullptr;
    return GetInterfaceSlave(FUUTList->Items(AIndex));
}

void TUnitUnderTestController::SetRawMode(bool ARawMode)
{
    std::lock_guard lock(FUUTList->Sync());
    for (int i = 0; i < FUUTList->Count(); ++i)
        FUUTList->Items(i)->SetRawMode(ARawMode);
}

void TUnitUnderTestController::SetFanSpeed(float APercent)
{
    std::lock_guard lock(FUUTList->Sync());
    for (int i = 0; i < FUUTList->Count(); ++i)
        FUUTList->Items(i)->SetFanSpeed(APercent);
}

bool TUnitUnderTestController::CalculateChannelOffsets(TUnitUnderTest* AUUT,
                                                       TUnitUnderTestChannelsCount& AChannelOffsets, bool ARawMode)
{
    AChannelOffsets.Clear();
    const std::unique_ptr<TUnitUnderTestChannelsCount> work = ChannelsCountClassOf<TUnitUnderTestChannelsCount>();
    std::lock_guard lock(FUUTList->Sync());
    for (int i = 0; i < FUUTList->Count(); ++i) {
        TUnitUnderTest* unit = FUUTList->Items(i);
        if (!unit->IsReady())
            continue;
        if (unit == AUUT)
            return true;
        unit->GetChannelsCount(*work, ARawMode);
        AChannelOffsets.Add(*work);
    }
    return false;
}

bool TUnitUnderTestController::CalculateChannelOffsets(TUnitUnderTest* AUUT, TUnitUnderTestModule* AModule,
                                                       TUnitUnderTestChannelsCount& AChannelOffsets, bool ARawMode)
{
    AChannelOffsets.Clear();
    std::lock_guard lock(FUUTList->Sync());
    for (int i = 0; i < FUUTList->Count(); ++i) {
        TUnitUnderTest* unit = FUUTList->Items(i);
        if (!unit->IsReady())
            continue;
        TUnitUnderTestModuleList& modules = unit->Modules();
        for (int m = 0; m < modules.Count(); ++m) {
            TUnitUnderTestModule* module = modules.GetModule(m);
            if (unit == AUUT && module == AModule)
                return true;
            const std::unique_ptr<TUnitUnderTestChannelsCount> counts = module->GetChannelsCountClass()();
            module->GetChannelsCount(*counts, ARawMode);
            AChannelOffsets.Add(*counts);
        }
        if (unit == AUUT)
            return true;
        // A unit without a module list (an EtherCAT slave) has its channels all the same: the DAQ
        // channels of the units after it lie behind them.
        if (modules.Count() == 0) {
            const std::unique_ptr<TUnitUnderTestChannelsCount> counts = ChannelsCountClassOf<TUnitUnderTestChannelsCount>();
            unit->GetChannelsCount(*counts, ARawMode);
            AChannelOffsets.Add(*counts);
        }
    }
    return false;
}

void TUnitUnderTestController::SetUUTList(std::unique_ptr<TUnitUnderTestList> AValue)
{
    VELMORA_ASSERT(AValue);
    FSelectedUUT = nullptr;
    FUUTList = std::move(AValue);
}

void TUnitUnderTestController::SetAutoScanEnabled(bool AValue)
{
    KVDaqController().SetAutoScanEnabled(AValue);
    FAutoScanEnabled = AValue;
}

} // namespace velmora::devices
