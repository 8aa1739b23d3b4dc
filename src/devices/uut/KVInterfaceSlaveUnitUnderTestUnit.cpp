// The interface-slave unit under test: identity from the slave, abilities through the device
// controller, the hardware version fields and the TEDS scan of the device's inputs.
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"

#include "devices/uut/UnitUnderTestFactoryUnit.h"

#include "devices/KVDaqConst.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/KVAmplBus.h"

#include "core/runtime/SysUtils.h"

#include <algorithm>

namespace velmora::devices {

namespace {

// Stands in for the name and the serial number; the other text questions answer an empty string
// without a slave.
const QString UndefinedText = QStringLiteral("Undefined");

// The device ids whose inputs carry TEDS memories that the unit reads.
const TDeviceIdArray TedsDeviceIds = {2, 4, 200};
// The TEDS helper reads at most this many inputs.
constexpr std::int32_t MaxTedsInputs = 8;

} // namespace

// Works on a local copy and hands it over only when every field present has parsed. For "2.A.1.3"
// Major is 2, "A" fails as decimal and is read as "$A", so PCB is 10, Assembly is 1, Front is 3
// and both layouts stay 0.
bool ParseHWVersion(const QString& AHWVersion, THWVersionFields& AFields)
{
    // Cleared before the first check, so each early return leaves zeros and not the caller's old
    // values.
    AFields = THWVersionFields();
    const QStringList fields = AHWVersion.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    THWVersionFields parsed;
    if (fields.size() < 4)
        return false;
    if (!core::TryStrToInt(fields[0], parsed.Major))
        return false;
    // Decimal is tried first, so "10" means ten and not sixteen; only a text such as "1A" reaches
    // the second attempt, which gives 26.
    if (!core::TryStrToInt(fields[1], parsed.PCB) && !core::TryStrToInt(QLatin1Char('$') + fields[1], parsed.PCB))
        return false;
    if (!core::TryStrToInt(fields[2], parsed.Assembly) || !core::TryStrToInt(fields[3], parsed.Front))
        return false;
    if (fields.size() >= 5 && !core::TryStrToInt(fields[4], parsed.MotherboardLayout))
        return false;
    if (fields.size() >= 6 && !core::TryStrToInt(fields[5], parsed.ModuleLayout))
        return false;
    AFields = parsed;
    return true;
}

// ---- module -----------------------------------------------------------------------------------

TKVInterfaceSlaveModule::TKVInterfaceSlaveModule(std::int32_t AIndex, TUnitUnderTest* AOwner)
    : TUnitUnderTestModule(AIndex, AOwner)
{
    // The base constructor ran the base SetOwner; apply this class's step too.
    TKVInterfaceSlaveModule::SetOwner(AOwner);
}

TKVInterfaceSlaveModule::~TKVInterfaceSlaveModule() = default;

void TKVInterfaceSlaveModule::SetOwner(TUnitUnderTest* AValue)
{
    TUnitUnderTestModule::SetOwner(AValue);
    // Refreshed at each change of owner, so the typed pointer cannot lag behind the base's; a null
    // owner gives nullptr too.
    FInterfaceSlaveUUT = dynamic_cast<TKVInterfaceSlaveUnitUnderTest*>(AValue);
}

// ---- unit -------------------------------------------------------------------------------------

TKVInterfaceSlaveUnitUnderTest::TKVInterfaceSlaveUnitUnderTest() : FTedsHelper(CreateUnitTedsHelper()) {}

TKVInterfaceSlaveUnitUnderTest::~TKVInterfaceSlaveUnitUnderTest()
{
    // The qualified name states that this class's step runs, since an override in a derived class
    // is no longer reachable from here. It comes first because the reset it leads to still touches
    // members of this object.
    TKVInterfaceSlaveUnitUnderTest::Disconnect();
    FTedsHelper.reset();
}

void TKVInterfaceSlaveUnitUnderTest::Initialize()
{
    TUnitUnderTest::Initialize();
    ClampChannelIndex = 0;
    ClampName.clear();
    ClampSerial.clear();
}

QString TKVInterfaceSlaveUnitUnderTest::DeviceName()
{
    // Identity questions need only a slave to be set, not a ready one; the version numbers further
    // down also require IsReady.
    return FInterfaceSlave ? FInterfaceSlave->DeviceName() : UndefinedText;
}

std::int32_t TKVInterfaceSlaveUnitUnderTest::DeviceId()
{
    return FInterfaceSlave ? FInterfaceSlave->DeviceID() : 0;
}

QString TKVInterfaceSlaveUnitUnderTest::SerialNumber()
{
    return FInterfaceSlave ? FInterfaceSlave->DeviceSerialNumber() : UndefinedText;
}

QString TKVInterfaceSlaveUnitUnderTest::SystemSerialNumber()
{
    return FInterfaceSlave ? FInterfaceSlave->DeviceSysSerialNumber() : QString();
}

QString TKVInterfaceSlaveUnitUnderTest::HWVersion()
{
    return FInterfaceSlave ? FInterfaceSlave->HWVersion() : QString();
}

QString TKVInterfaceSlaveUnitUnderTest::FWVersion()
{
    return FInterfaceSlave ? FInterfaceSlave->FWVersion() : QString();
}

core::TDateTime TKVInterfaceSlaveUnitUnderTest::CalibrationDate()
{
    return FInterfaceSlave ? FInterfaceSlave->CalDate() : 0.0;
}

TUnitUnderTestType TKVInterfaceSlaveUnitUnderTest::UnitUnderTestType()
{
    // Asked of the factory at each call and not stored, so the answer follows a change of slave.
    return FInterfaceSlave ? TUnitUnderTestFactory::GetUnitUnderTestType(FInterfaceSlave) : ddtNone;
}

// Shared by the six version getters. The text is fetched and parsed at each call, so nothing has
// to be invalidated when the slave changes.
bool TKVInterfaceSlaveUnitUnderTest::ReadyHWVersion(THWVersionFields& AFields)
{
    // Needed although ParseHWVersion clears the fields too: when the unit is not ready, the &&
    // below skips that call.
    AFields = THWVersionFields();
    return IsReady() && ParseHWVersion(HWVersion(), AFields);
}

// One bad field zeroes all the getters: "2.1.x.3" gives 0 here although the major field is
// readable. A 0 can therefore mean a real zero, an unreadable text or a unit that is not ready.
std::int32_t TKVInterfaceSlaveUnitUnderTest::HWMajorVersion()
{
    THWVersionFields fields;
    return ReadyHWVersion(fields) ? fields.Major : 0;
}

std::int32_t TKVInterfaceSlaveUnitUnderTest::HWPCBVersion()
{
    THWVersionFields fields;
    return ReadyHWVersion(fields) ? fields.PCB : 0;
}

std::int32_t TKVInterfaceSlaveUnitUnderTest::HWAssemblyVersion()
{
    THWVersionFields fields;
    return ReadyHWVersion(fields) ? fields.Assembly : 0;
}

std::int32_t TKVInterfaceSlaveUnitUnderTest::HWFrontVersion()
{
    THWVersionFields fields;
    return ReadyHWVersion(fields) ? fields.Front : 0;
}

std::int32_t TKVInterfaceSlaveUnitUnderTest::HWMotherboardLayoutVersion()
{
    THWVersionFields fields;
    return ReadyHWVersion(fields) ? fields.MotherboardLayout : 0;
}

std::int32_t TKVInterfaceSlaveUnitUnderTest::HWModuleLayoutVersion()
{
    THWVersionFields fields;
    return ReadyHWVersion(fields) ? fields.ModuleLayout : 0;
}

std::int32_t TKVInterfaceSlaveUnitUnderTest::ConnectorType()
{
    // Goes through the virtual getter, so a derived class that overrides the front version changes
    // the connector type with it.
    return HWFrontVersion();
}

std::int32_t TKVInterfaceSlaveUnitUnderTest::SubType()
{
    return FInterfaceSlave ? std::int32_t(TKVDaqController::GetSlaveSubType(FInterfaceSlave)) : 0;
}

std::int32_t TKVInterfaceSlaveUnitUnderTest::DeviceInterface()
{
    return FInterfaceSlave ? TKVDaqController::GetSlaveInterface(FInterfaceSlave) : 0;
}

bool TKVInterfaceSlaveUnitUnderTest::Connect()
{
    // A missing controller does not stop the connection; it only leaves the sync-junction slave at
    // nullptr.
    TKVDaqController* controller = KVDaqControllerOrNull();
    FSyncJunctionSlave = controller ? controller->GetSyncJunctionSlave() : nullptr;
    Properties().Initialize();
    UpdateModules();
    GetChannelsCount(ChannelsCount(), false);
    // Readiness is asked last and guards none of the steps above, so after a false answer the
    // options, modules and counts have been renewed all the same.
    return IsReady();
}

void TKVInterfaceSlaveUnitUnderTest::Disconnect()
{
    // FInterfaceSlave is kept, so the unit still answers identity questions and can be connected
    // again.
    FSyncJunctionSlave = nullptr;
    TUnitUnderTest::Disconnect();
}

bool TKVInterfaceSlaveUnitUnderTest::SupportsAmplifiers()
{
    // Two things can be absent, the slave and its amplifier module; either one gives false.
    TKVAmplBus* ampl = FInterfaceSlave ? FInterfaceSlave->AmplModule() : nullptr;
    return ampl && ampl->SupportsAmplifiers();
}

bool TKVInterfaceSlaveUnitUnderTest::SupportsSystemSerialNumber()
{
    // This and the following ability questions use static functions, so they work without a
    // registered controller. The slave is passed on even when it is nullptr, and the controller's
    // function decides the answer.
    return TKVDaqController::SupportsSystemSerialNumber(FInterfaceSlave);
}

bool TKVInterfaceSlaveUnitUnderTest::SupportsSetRawMode()
{
    return TKVDaqController::SupportsSetRawMode(FInterfaceSlave);
}

bool TKVInterfaceSlaveUnitUnderTest::SupportsTemperatureReadout()
{
    return TKVDaqController::SupportsTemperatureReadout(FInterfaceSlave);
}

bool TKVInterfaceSlaveUnitUnderTest::SupportsSetFanSpeed()
{
    return TKVDaqController::SupportsSetFanSpeed(FInterfaceSlave);
}

bool TKVInterfaceSlaveUnitUnderTest::SupportsSetClockMode()
{
    return TKVDaqController::SupportSetClockMode(FInterfaceSlave);
}

bool TKVInterfaceSlaveUnitUnderTest::SupportsSetLed()
{
    return TKVDaqController::SupportsSetLed(FInterfaceSlave);
}

void TKVInterfaceSlaveUnitUnderTest::SetRawMode(bool ARawMode)
{
    // Unlike the ability questions, the actions need the registered controller. A true
    // SupportsSetRawMode therefore does not ensure that this call reaches the device.
    if (TKVDaqController* controller = KVDaqControllerOrNull())
        controller->SetRawMode(FInterfaceSlave, ARawMode);
}

bool TKVInterfaceSlaveUnitUnderTest::GetTemperatureReadout(float& ATemperature)
{
    // Set before the controller is looked up, so the caller has a defined value without one. The
    // returned bool tells that 0 from a measured 0.
    ATemperature = 0.0f;
    TKVDaqController* controller = KVDaqControllerOrNull();
    return controller && controller->GetTemperatureReadout(FInterfaceSlave, ATemperature);
}

bool TKVInterfaceSlaveUnitUnderTest::GetTemperatureReadout(std::int32_t AIndex, float& ATemperature)
{
    ATemperature = 0.0f;
    TKVDaqController* controller = KVDaqControllerOrNull();
    // AIndex is handed on unchecked; the controller decides what it accepts.
    return controller && controller->GetTemperatureReadout(FInterfaceSlave, AIndex, ATemperature);
}

std::int32_t TKVInterfaceSlaveUnitUnderTest::GetTemperatureReadoutCount()
{
    // Static like the ability questions, so a count can be answered while the readouts themselves
    // return false for want of a controller.
    return TKVDaqController::GetTemperatureReadoutCount(FInterfaceSlave);
}

void TKVInterfaceSlaveUnitUnderTest::SetFanSpeed(float APercent)
{
    if (TKVDaqController* controller = KVDaqControllerOrNull())
        controller->SetFanSpeed(FInterfaceSlave, APercent);
}

void TKVInterfaceSlaveUnitUnderTest::SetClockMode(std::int32_t AClockMode)
{
    if (TKVDaqController* controller = KVDaqControllerOrNull())
        controller->SetClockMode(FInterfaceSlave, AClockMode);
}

void TKVInterfaceSlaveUnitUnderTest::SetLed(std::uint8_t AState)
{
    if (TKVDaqController* controller = KVDaqControllerOrNull())
        controller->SetLed(FInterfaceSlave, AState);
}

void TKVInterfaceSlaveUnitUnderTest::SetInterfaceSlave(TKVDaqInterfaceSlave* AValue)
{
    // Only the pointer changes. Modules, channel counts and TEDS images still describe the former
    // slave until Connect and ReadTEDS are called.
    FInterfaceSlave = AValue;
}

void TKVInterfaceSlaveUnitUnderTest::ReadTEDS()
{
    // The null check must stay first, since the readiness check dereferences the slave.
    if (FInterfaceSlave && FInterfaceSlave->IsReady() && IsDeviceIdInArray(DeviceId(), TedsDeviceIds)) {
        FTedsHelper->SetDeviceTedsModule(FInterfaceSlave->TEDSModule());
        // The count must be set before the scan, which reads every input in the list. With 16
        // modules at most, 8 inputs are read; with 4, only 4.
        FTedsHelper->SetCount(std::min(MaxModulesCount(), MaxTedsInputs));
        FTedsHelper->ScanTeds();
    } else {
        // Drops images left from an earlier scan, so they are not taken for those of the present
        // device. The helper keeps its count and its memory access.
        FTedsHelper->ClearTeds();
    }
}

} // namespace velmora::devices
