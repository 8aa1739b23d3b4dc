// The unit-under-test model: base behaviour of channel counts, modules, units, the unit list and
// the options object with its three texts.
#include "devices/uut/UnitUnderTestUnit.h"

#include "devices/uut/DevicePreviewRequest.h"
#include "devices/uut/GenericFirmwareSelfTestStatus.h"

#include "core/runtime/SysUtils.h"

#include <algorithm>

namespace velmora::devices {

// ---- channel counts ---------------------------------------------------------------------------

TUnitUnderTestChannelsCount::TUnitUnderTestChannelsCount()
{
    TUnitUnderTestChannelsCount::Clear();
}

TUnitUnderTestChannelsCount::~TUnitUnderTestChannelsCount() = default;

void TUnitUnderTestChannelsCount::Clear()
{
    FAICount = 0;
    FAOCount = 0;
    FCNTCount = 0;
    FCANCount = 0;
}

void TUnitUnderTestChannelsCount::Init(const TUnitUnderTestChannelsCount& AChannelsCount)
{
    Init(AChannelsCount.FAICount, AChannelsCount.FAOCount, AChannelsCount.FCNTCount, AChannelsCount.FCANCount);
}

void TUnitUnderTestChannelsCount::Init(std::int32_t AAICount, std::int32_t AAOCount, std::int32_t ACNTCount,
                                       std::int32_t ACANCount)
{
    FAICount = AAICount;
    FAOCount = AAOCount;
    FCNTCount = ACNTCount;
    FCANCount = ACANCount;
}

namespace {

void CheckedAdd(std::int32_t& ATotal, std::int32_t AValue)
{
    std::int32_t sum = 0;
    if (__builtin_add_overflow(ATotal, AValue, &sum))
        throw core::EIntOverflow();
    ATotal = sum;
}

} // namespace

void TUnitUnderTestChannelsCount::Add(const TUnitUnderTestChannelsCount& AChannelsCount)
{
    // Read the other record first: AChannelsCount may be this record.
    const std::int32_t ai = AChannelsCount.FAICount;
    const std::int32_t ao = AChannelsCount.FAOCount;
    const std::int32_t cnt = AChannelsCount.FCNTCount;
    const std::int32_t can = AChannelsCount.FCANCount;
    CheckedAdd(FAICount, ai);
    CheckedAdd(FAOCount, ao);
    CheckedAdd(FCNTCount, cnt);
    CheckedAdd(FCANCount, can);
}

// ---- modules ----------------------------------------------------------------------------------

TUnitUnderTestModule::TUnitUnderTestModule(std::int32_t AIndex, TUnitUnderTest* AOwner)
    : FChannelsCount(ChannelsCountClassOf<TUnitUnderTestChannelsCount>()), FIndex(AIndex)
{
    TUnitUnderTestModule::SetOwner(AOwner);
}

TUnitUnderTestModule::~TUnitUnderTestModule() = default;

std::int32_t TUnitUnderTestModule::InternalShuntCount()
{
    return 0;
}

float TUnitUnderTestModule::GetInternalShunt(std::int32_t)
{
    return 0.0f;
}

bool TUnitUnderTestModule::NewFwNeeded()
{
    return false;
}

void TUnitUnderTestModule::SetOwner(TUnitUnderTest* AValue)
{
    FOwner = AValue;
}

bool TUnitUnderTestModule::EnterCalibrationDataManually()
{
    return false;
}

void TUnitUnderTestModule::GetChannelsCount(TUnitUnderTestChannelsCount& AChannelsCount, bool)
{
    AChannelsCount.Clear();
}

bool TUnitUnderTestModule::GetCmrSetting(std::int32_t, std::int32_t, bool, std::uint16_t& AValue)
{
    AValue = 127;
    return false;
}

bool TUnitUnderTestModule::SetCmrSetting(std::int32_t, std::int32_t, bool, std::uint16_t)
{
    return false;
}

QString TUnitUnderTestModule::GetInternalShuntsString()
{
    QString result;
    const std::int32_t count = InternalShuntCount();
    for (std::int32_t i = 0; i < count; ++i) {
        if (!result.isEmpty())
            result += QLatin1Char(':');
        result += core::FloatToStr(double(GetInternalShunt(i)));
    }
    return result;
}

TUnitUnderTestChannelsCountClass TUnitUnderTestModule::GetChannelsCountClass() const
{
    return &ChannelsCountClassOf<TUnitUnderTestChannelsCount>;
}

TUnitUnderTestModule* TUnitUnderTestModuleList::GetModule(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return nullptr;
    return FItems[std::size_t(AIndex)].get();
}

TUnitUnderTestModule* TUnitUnderTestModuleList::Add(std::unique_ptr<TUnitUnderTestModule> AModule)
{
    FItems.push_back(std::move(AModule));
    return FItems.back().get();
}

// ---- options ----------------------------------------------------------------------------------

TUnitUnderTestProperties::TUnitUnderTestProperties(TUnitUnderTest* AOwner) : FOwner(AOwner) {}

TUnitUnderTestProperties::~TUnitUnderTestProperties() = default;

bool TUnitUnderTestProperties::HasAOExtension() { return false; }
std::int64_t TUnitUnderTestProperties::VCXOPulseWidth() { return 0; }
bool TUnitUnderTestProperties::IsPelmirDevice() { return false; }
std::int32_t TUnitUnderTestProperties::SyncJunctionSubType() { return 0; }

QString TUnitUnderTestProperties::IsolationText()
{
    if (SupportsIsolatedFlag() && IsIsolated())
        return QStringLiteral("Isolated");
    if (SupportsIsoPowerFlag() && IsIsoPower())
        return QStringLiteral("Iso-power");
    return QStringLiteral("Non-isolated");
}

QString TUnitUnderTestProperties::CaseText()
{
    const QString delim = QStringLiteral(", ");
    QString result;
    if (SupportsBoxFlag() && IsBox())
        result = AddOption(result, QStringLiteral("Box"), delim);
    if (SupportsAnyRackFlag() && IsRack())
        result = AddOption(result, QStringLiteral("Rack"), delim);
    if (result.isEmpty())
        result = AddOption(result, QStringLiteral("Single"), delim);
    if (SupportsFanlessFlag() && IsFanless())
        result = AddOption(result, QStringLiteral("Fanless"), delim);
    if (SupportsWaterproofFlag() && IsWaterproof())
        result = AddOption(result, QStringLiteral("Waterproof"), delim);
    if (SupportsIsolatedFlag() && IsIsolated())
        result = AddOption(result, IsolationText(), delim);
    if (SupportsRuggedFlag() && IsRugged())
        result = AddOption(result, QStringLiteral("Rugged"), delim);
    if (SupportsMiniFlag() && IsMini())
        result = AddOption(result, QStringLiteral("Mini"), delim);
    return result;
}

QString TUnitUnderTestProperties::OptionsText()
{
    const QString delim = QStringLiteral(", ");
    QString result = QStringLiteral("/");
    if (SupportsHDFlag() && IsHD())
        result = AddOption(result, QStringLiteral("HD"), delim);
    if (SupportsEtherCATFlag() && IsEtherCAT())
        result = AddOption(result, QStringLiteral("EtherCAT"), delim);
    if (SupportsSyncFlag() && HasSync())
        result = AddOption(result, QStringLiteral("Sync"), delim);
    if (SupportsCANFlag() && HasCAN()) {
        if (SupportsCANFD() && HasCANFD())
            result = AddOption(result, QStringLiteral("CAN-FD"), delim);
        else
            result = AddOption(result, QStringLiteral("CAN"), delim);
    }
    if (SupportsMax50kHzSRFlag() && IsMax50kHzSR())
        result = AddOption(result, QStringLiteral("Max. 50kHz SR"), delim);
    if (SupportsHSFlag() && IsHS())
        result = AddOption(result, QStringLiteral("HS"), delim);
    if (SupportsHasExtendedWarrantyFlag() && HasExtendedWarranty())
        result = AddOption(result, QStringLiteral("Warranty"), delim);
    if (SupportsHasGPSFlag() && HasGPS())
        result = AddOption(result, QStringLiteral("Has GPS"), delim);
    return result;
}

bool TUnitUnderTestProperties::IsTarvik() { return false; }
std::uint64_t TUnitUnderTestProperties::MaxSampleRate() { return 0; }
bool TUnitUnderTestProperties::HasVariableTriggers() { return false; }
bool TUnitUnderTestProperties::SupportsVCXOPulseWidth() { return false; }
bool TUnitUnderTestProperties::SupportsAutodetect() { return true; }
bool TUnitUnderTestProperties::SupportsMaxSampleRate() { return false; }
bool TUnitUnderTestProperties::SupportsVariableTriggers() { return false; }
bool TUnitUnderTestProperties::IsBox() { return false; }
bool TUnitUnderTestProperties::IsVerticalRack() { return false; }
bool TUnitUnderTestProperties::IsHorizontalRack() { return false; }
bool TUnitUnderTestProperties::IsRack() { return IsVerticalRack() || IsHorizontalRack(); }
bool TUnitUnderTestProperties::IsFanless() { return false; }
bool TUnitUnderTestProperties::IsWaterproof() { return false; }
bool TUnitUnderTestProperties::IsExplosionProof() { return false; }
bool TUnitUnderTestProperties::IsMini() { return false; }
bool TUnitUnderTestProperties::IsHD() { return false; }
bool TUnitUnderTestProperties::IsEtherCAT() { return false; }
bool TUnitUnderTestProperties::IsIsolated() { return false; }
bool TUnitUnderTestProperties::IsHighIsolated() { return false; }
bool TUnitUnderTestProperties::IsIsoPower() { return false; }
bool TUnitUnderTestProperties::HasCAN() { return false; }
bool TUnitUnderTestProperties::HasSync() { return false; }
bool TUnitUnderTestProperties::IsMax50kHzSR() { return false; }
bool TUnitUnderTestProperties::IsDemo() { return false; }
bool TUnitUnderTestProperties::HasExternalPPS() { return false; }
bool TUnitUnderTestProperties::IsTavrenCANUSB() { return false; }
bool TUnitUnderTestProperties::IsHS() { return false; }
bool TUnitUnderTestProperties::HasCANFD() { return false; }
bool TUnitUnderTestProperties::HasExtendedWarranty() { return false; }
bool TUnitUnderTestProperties::IsRugged() { return false; }
bool TUnitUnderTestProperties::HasGPS() { return false; }
bool TUnitUnderTestProperties::HasCalRef() { return false; }
bool TUnitUnderTestProperties::SupportsBoxFlag() { return false; }
bool TUnitUnderTestProperties::SupportsVerticalRackFlag() { return false; }
bool TUnitUnderTestProperties::SupportsHorizontalRackFlag() { return false; }
bool TUnitUnderTestProperties::SupportsAnyRackFlag()
{
    return SupportsVerticalRackFlag() || SupportsHorizontalRackFlag();
}
bool TUnitUnderTestProperties::SupportsFanlessFlag() { return false; }
bool TUnitUnderTestProperties::SupportsWaterproofFlag() { return false; }
bool TUnitUnderTestProperties::SupportsMiniFlag() { return false; }
bool TUnitUnderTestProperties::SupportsHDFlag() { return false; }
bool TUnitUnderTestProperties::SupportsEtherCATFlag() { return false; }
bool TUnitUnderTestProperties::SupportsIsolatedFlag() { return false; }
bool TUnitUnderTestProperties::SupportsHighIsolatedFlag() { return false; }
bool TUnitUnderTestProperties::SupportsExplosionProofFlag() { return false; }
bool TUnitUnderTestProperties::SupportsIsoPowerFlag() { return false; }
bool TUnitUnderTestProperties::SupportsCANFlag() { return false; }
bool TUnitUnderTestProperties::SupportsSyncFlag() { return false; }
bool TUnitUnderTestProperties::SupportsMax50kHzSRFlag() { return false; }
bool TUnitUnderTestProperties::SupportsDemoFlag() { return false; }
bool TUnitUnderTestProperties::SupportsExternalPPSFlag() { return false; }
bool TUnitUnderTestProperties::SupportsTavrenCANUSBFlag() { return false; }
bool TUnitUnderTestProperties::SupportsHSFlag() { return false; }
bool TUnitUnderTestProperties::SupportsCANFD() { return false; }
bool TUnitUnderTestProperties::SupportsHasExtendedWarrantyFlag() { return false; }
bool TUnitUnderTestProperties::SupportsRackFlag() { return false; }
bool TUnitUnderTestProperties::SupportsRuggedFlag() { return false; }
bool TUnitUnderTestProperties::SupportsHasGPSFlag() { return false; }
bool TUnitUnderTestProperties::SupportsCalRefFlag() { return false; }

void TUnitUnderTestProperties::SetOwner(TUnitUnderTest* AValue)
{
    FOwner = AValue;
}

void TUnitUnderTestProperties::Initialize()
{
    throw core::EAbstractError();
}

TPlainUnitUnderTestProperties::~TPlainUnitUnderTestProperties() = default;

void TPlainUnitUnderTestProperties::Initialize() {}

bool TUnitUnderTestProperties::GetIsValidVCXOPulseWidth(std::int64_t) const
{
    return false;
}

QString TUnitUnderTestProperties::AddOption(const QString& AText, const QString& AItem, const QString& ADelim)
{
    const auto isEmpty = [](const QString& AValue) { return AValue.isEmpty() || AValue == QLatin1String("/"); };
    if (!isEmpty(AText))
        return isEmpty(AItem) ? AText : AText + ADelim + AItem;
    return AItem;
}

// ---- the unit ---------------------------------------------------------------------------------

TUnitUnderTest::TUnitUnderTest() : FModules(std::make_unique<TUnitUnderTestModuleList>()) {}

TUnitUnderTest::~TUnitUnderTest() = default;

void TUnitUnderTest::AfterConstruction()
{
    FProperties = GetPropertiesClass()(this);
    FChannelsCount = GetChannelsCountClass()();
    Initialize();
}

void TUnitUnderTest::Initialize()
{
    FDeviceIndex = -1;
}

bool TUnitUnderTest::HasValidSystemSerialNumber()
{
    if (!SupportsSystemSerialNumber())
        return false;
    std::uint64_t value = 0;
    return core::TryStrToUInt64(QLatin1Char('$') + SystemSerialNumber(), value) && value != 0;
}

QString TUnitUnderTest::SerialOrSystemSerialNumber()
{
    if (SupportsSystemSerialNumber() && HasValidSystemSerialNumber())
        return SystemSerialNumber();
    return SerialNumber();
}

TUnitUnderTestType TUnitUnderTest::UnitUnderTestType() { return ddtNone; }
std::int32_t TUnitUnderTest::HWMajorVersion() { return 0; }
std::int32_t TUnitUnderTest::HWPCBVersion() { return 0; }
std::int32_t TUnitUnderTest::HWAssemblyVersion() { return 0; }
std::int32_t TUnitUnderTest::HWFrontVersion() { return 0; }
std::int32_t TUnitUnderTest::HWMotherboardLayoutVersion() { return 0; }
std::int32_t TUnitUnderTest::HWModuleLayoutVersion() { return 0; }
std::int32_t TUnitUnderTest::ConnectorType() { return 0; }
std::int32_t TUnitUnderTest::SubType() { return 0; }
std::int32_t TUnitUnderTest::DeviceInterface() { return 0; }
std::uint32_t TUnitUnderTest::StructKey() { return 0; }
std::uint32_t TUnitUnderTest::StructVersion() { return 0; }

TUnitUnderTestPropertiesClass TUnitUnderTest::GetPropertiesClass() const
{
    return &PropertiesClassOf<TUnitUnderTestProperties>;
}

TUnitUnderTestChannelsCountClass TUnitUnderTest::GetChannelsCountClass() const
{
    return &ChannelsCountClassOf<TUnitUnderTestChannelsCount>;
}

void TUnitUnderTest::Disconnect()
{
    Initialize();
}

void TUnitUnderTest::UpdateModules() {}

void TUnitUnderTest::GetChannelsCount(TUnitUnderTestChannelsCount& AChannelsCount, bool)
{
    AChannelsCount.Clear();
}

TDevicePreviewRequest TUnitUnderTest::DevicePreviewRequest()
{
    TDevicePreviewRequest request;
    request.ClassName = QStringLiteral("TMissingDevicePreview");
    request.DeviceName = DeviceName();
    return request;
}

std::unique_ptr<IDevicePreview> TUnitUnderTest::CreateDevicePreview()
{
    return CreateDevicePreviewFor(DevicePreviewRequest());
}

bool TUnitUnderTest::SupportsAmplifiers() { return false; }
bool TUnitUnderTest::SupportsSystemSerialNumber() { return false; }
bool TUnitUnderTest::SupportsSetRawMode() { return false; }
bool TUnitUnderTest::SupportsTemperatureReadout() { return false; }
bool TUnitUnderTest::SupportsSetFanSpeed() { return false; }
bool TUnitUnderTest::SupportsSetClockMode() { return false; }
bool TUnitUnderTest::SupportsSetLed() { return false; }
bool TUnitUnderTest::SupportsKVICalibration() { return false; }

bool TUnitUnderTest::SupportsKVICalibration(TUnitUnderTest*, std::int32_t, const teds::TTeds*)
{
    return false;
}

bool TUnitUnderTest::SupportsProperties() { return true; }

bool TUnitUnderTest::Unreachable() { return false; }

void TUnitUnderTest::SetRawMode(bool) {}

bool TUnitUnderTest::GetTemperatureReadout(float& ATemperature)
{
    ATemperature = 0.0f;
    return false;
}

bool TUnitUnderTest::GetTemperatureReadout(std::int32_t, float& ATemperature)
{
    ATemperature = 0.0f;
    return false;
}

std::int32_t TUnitUnderTest::GetTemperatureReadoutCount() { return 0; }

bool TUnitUnderTest::SetCmrSetting(std::int32_t, std::int32_t, bool, std::uint16_t)
{
    return false;
}

void TUnitUnderTest::SetFanSpeed(float) {}
void TUnitUnderTest::SetClockMode(std::int32_t) {}
void TUnitUnderTest::SetLed(std::uint8_t) {}

// ---- the unit list ----------------------------------------------------------------------------

void TUnitUnderTestList::TItemDeleter::operator()(TUnitUnderTest* AUnit) const
{
    if (FOwns)
        std::default_delete<TUnitUnderTest>()(AUnit);
}

TUnitUnderTestList::TUnitUnderTestList(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}

TUnitUnderTestList::~TUnitUnderTestList()
{
    Clear();
}

bool TUnitUnderTestList::Remove(const TUnitUnderTest* AUnit)
{
    const auto it = std::find_if(FItems.begin(), FItems.end(), [AUnit](const auto& AItem) { return AItem.get() == AUnit; });
    if (it == FItems.end())
        return false;
    FItems.erase(it);
    return true;
}

void TUnitUnderTestList::Add(TUnitUnderTest* AUnit)
{
    FItems.emplace_back(AUnit, TItemDeleter{FOwnsObjects});
}

void TUnitUnderTestList::Add(std::unique_ptr<TUnitUnderTest> AUnit)
{
    // A list that does not own its units would leak a unit handed over this way.
    VELMORA_ASSERT(FOwnsObjects || !AUnit);
    Add(AUnit.release());
}

void TUnitUnderTestList::Clear()
{
    // Free from the last to the first, as the list's own clear would.
    while (!FItems.empty())
        FItems.pop_back();
}

bool TUnitUnderTestList::Contains(const TUnitUnderTest* AUnit) const
{
    for (const auto& item : FItems)
        if (item.get() == AUnit)
            return true;
    return false;
}

std::int32_t TUnitUnderTestList::IndexOf(const QString& ASerialNumber) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        TUnitUnderTest* unit = FItems[i].get();
        if (unit->SerialNumber() == ASerialNumber || unit->SystemSerialNumber() == ASerialNumber)
            return std::int32_t(i);
    }
    return -1;
}

TUnitUnderTest* TUnitUnderTestList::FindBySerialNumber(const QString& ASerialNumber) const
{
    const std::int32_t index = IndexOf(ASerialNumber);
    return index < 0 ? nullptr : FItems[std::size_t(index)].get();
}

} // namespace velmora::devices
