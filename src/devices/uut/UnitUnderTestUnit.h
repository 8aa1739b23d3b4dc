// The unit-under-test model: how the rest of the program sees every device it can calibrate. A
// unit has modules (channel groups), channel counts per channel kind, identity data and an options
// object; the transport-specific descendants fill it in. Holds almost no device knowledge.
#pragma once

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::teds {
class TTeds;
}

namespace velmora::devices {

class IDevicePreview;
struct TDevicePreviewRequest;
class TGenericFirmwareSelfTestStatusList;
class TUnitUnderTest;

// The family of a unit; stored and compared as small integers, so the order is fixed.
enum TUnitUnderTestType : std::uint8_t {
    ddtNone,
    ddtOrben,
    ddtOrbenX,
    ddtOrbenVOV,
    ddtRI43,
    ddtTavren,
    ddtPelmir,
    ddtPelmirX,
    ddtTavrenX,
    ddtGrenwit,
    ddtRT,
    ddtDMM
};

// What the operator calibrates with a unit: the device itself, the TEDS sensors or adapters on it,
// or current clamps on it.
enum TCalDeviceMode : std::uint8_t { cdmNormal, cdmTEDS, cdmCurrentClamps };

// ---- channel counts ---------------------------------------------------------------------------

// Channel counts per kind: analog inputs, analog outputs, counter inputs, CAN ports. Descendants
// may add kinds; they are created through a class reference (TUnitUnderTestChannelsCountClass).
class TUnitUnderTestChannelsCount {
public:
    // Starts cleared. (A descendant that extends Clear clears its own fields in its constructor.)
    TUnitUnderTestChannelsCount();
    virtual ~TUnitUnderTestChannelsCount();
    TUnitUnderTestChannelsCount(const TUnitUnderTestChannelsCount&) = delete;
    TUnitUnderTestChannelsCount& operator=(const TUnitUnderTestChannelsCount&) = delete;

    // All four counts to 0.
    virtual void Clear();

    // Copies the four counts of another record.
    void Init(const TUnitUnderTestChannelsCount& AChannelsCount);
    void Init(std::int32_t AAICount, std::int32_t AAOCount, std::int32_t ACNTCount, std::int32_t ACANCount);
    // Adds the other record's counts in the order AI, AO, CNT, CAN. A sum beyond the 32-bit range
    // raises core::EIntOverflow; the counts added before it stay changed.
    void Add(const TUnitUnderTestChannelsCount& AChannelsCount);

    std::int32_t AICount() const { return FAICount; }
    void SetAICount(std::int32_t AValue) { FAICount = AValue; }
    std::int32_t AOCount() const { return FAOCount; }
    void SetAOCount(std::int32_t AValue) { FAOCount = AValue; }
    std::int32_t CNTCount() const { return FCNTCount; }
    void SetCNTCount(std::int32_t AValue) { FCNTCount = AValue; }
    std::int32_t CANCount() const { return FCANCount; }
    void SetCANCount(std::int32_t AValue) { FCANCount = AValue; }

protected:
    std::int32_t FAICount = 0;
    std::int32_t FAOCount = 0;
    std::int32_t FCNTCount = 0;
    std::int32_t FCANCount = 0;
};

// A channel-count class: creates a fresh, cleared record of that class.
using TUnitUnderTestChannelsCountClass = std::unique_ptr<TUnitUnderTestChannelsCount> (*)();

template <class TCount>
std::unique_ptr<TUnitUnderTestChannelsCount> ChannelsCountClassOf()
{
    return std::make_unique<TCount>();
}

// ---- modules ----------------------------------------------------------------------------------

// One module or channel group of a unit. The owner is not owned; the channel counts are.
// Threads: as its unit (see TUnitUnderTest).
class TUnitUnderTestModule {
public:
    // Stores the index, sets the owner (this class's SetOwner: a descendant that extends SetOwner
    // applies its own step in its constructor) and creates the channel counts of the base class.
    TUnitUnderTestModule(std::int32_t AIndex, TUnitUnderTest* AOwner);
    virtual ~TUnitUnderTestModule();
    TUnitUnderTestModule(const TUnitUnderTestModule&) = delete;
    TUnitUnderTestModule& operator=(const TUnitUnderTestModule&) = delete;

    // ---- virtual operations, in slot order
    virtual bool IsValid() = 0;
    virtual QString ModuleId() = 0;
    virtual std::int32_t ModuleType() = 0;
    virtual QString ModuleName() = 0;
    virtual QString SerialNumber() = 0;
    virtual QString HWVersion() = 0;
    virtual QString FWVersion() = 0;
    virtual core::TDateTime CalDate() = 0;
    virtual std::int32_t HWCapabilities() = 0;
    virtual std::int32_t FWCapabilities() = 0;
    virtual std::int32_t ConnectorType() = 0;
    virtual QString ConnectorName() = 0;
    virtual std::int32_t HWMajorVersion() = 0;
    virtual std::int32_t PCBVersion() = 0;
    virtual std::int32_t HWAssemblyVersion() = 0;
    virtual std::int32_t HWFrontVersion() = 0;
    // 0 in the base.
    virtual std::int32_t InternalShuntCount();
    // 0.0 in the base.
    virtual float GetInternalShunt(std::int32_t AIndex);
    // False in the base.
    virtual bool NewFwNeeded();
    virtual void SetOwner(TUnitUnderTest* AValue);
    // The descendant reads its module data.
    virtual void Initialize() = 0;
    // Appends the module's calibration data as text lines; answers whether it did.
    virtual bool ListCalibrationData(QStringList& AList) = 0;
    // False: the base offers no manual entry.
    virtual bool EnterCalibrationDataManually();
    // Clears the record; descendants fill it (ARawMode: the counts the device shows in raw mode).
    virtual void GetChannelsCount(TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode);
    // Sets AValue to 127 and answers false.
    virtual bool GetCmrSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t& AValue);
    virtual bool SetCmrSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t AValue);
    // Every internal shunt, ":"-separated, in the general format (15 digits) with the user's
    // decimal separator; empty without shunts.
    virtual QString GetInternalShuntsString();
    virtual TUnitUnderTestChannelsCountClass GetChannelsCountClass() const;

    // ---- properties
    TUnitUnderTest* Owner() const { return FOwner; }
    std::int32_t Index() const { return FIndex; }
    TUnitUnderTestChannelsCount& ChannelsCount() const { return *FChannelsCount; }
    float InternalShunt(std::int32_t AIndex) { return GetInternalShunt(AIndex); }

protected:
    TUnitUnderTest* FOwner = nullptr;
    std::unique_ptr<TUnitUnderTestChannelsCount> FChannelsCount;
    std::int32_t FIndex = 0;
};

// The owning list of a unit's modules.
class TUnitUnderTestModuleList {
public:
    TUnitUnderTestModuleList() = default;
    TUnitUnderTestModuleList(const TUnitUnderTestModuleList&) = delete;
    TUnitUnderTestModuleList& operator=(const TUnitUnderTestModuleList&) = delete;

    int Count() const { return int(FItems.size()); }
    // The module at AIndex, or nullptr when AIndex is negative or not below the count.
    TUnitUnderTestModule* GetModule(int AIndex) const;
    TUnitUnderTestModule* Add(std::unique_ptr<TUnitUnderTestModule> AModule);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TUnitUnderTestModule>> FItems;
};

// ---- options ----------------------------------------------------------------------------------

// What a unit is built as. Most options come in pairs, an Is.../Has... accessor and a
// Supports...Flag accessor; the texts use an option only when both are true. The base answers
// false and 0 everywhere except SupportsAutodetect, IsRack, SupportsAnyRackFlag and the texts.
// Threads: as its unit.
class TUnitUnderTestProperties {
public:
    explicit TUnitUnderTestProperties(TUnitUnderTest* AOwner);
    virtual ~TUnitUnderTestProperties();
    TUnitUnderTestProperties(const TUnitUnderTestProperties&) = delete;
    TUnitUnderTestProperties& operator=(const TUnitUnderTestProperties&) = delete;

    // ---- option accessors, in slot order
    virtual bool HasAOExtension();
    virtual std::int64_t VCXOPulseWidth();
    virtual bool IsPelmirDevice();
    virtual std::int32_t SyncJunctionSubType();
    // "Isolated", else "Iso-power", else "Non-isolated".
    virtual QString IsolationText();
    // The build of the housing, e.g. "Single" or "Box, Isolated, Rugged".
    virtual QString CaseText();
    // The fitted options, "/" when none applies.
    virtual QString OptionsText();
    virtual bool IsTarvik();
    virtual std::uint64_t MaxSampleRate();
    virtual bool HasVariableTriggers();
    virtual bool SupportsVCXOPulseWidth();
    // True in the base.
    virtual bool SupportsAutodetect();
    virtual bool SupportsMaxSampleRate();
    virtual bool SupportsVariableTriggers();
    virtual bool IsBox();
    virtual bool IsVerticalRack();
    virtual bool IsHorizontalRack();
    // IsVerticalRack or IsHorizontalRack.
    virtual bool IsRack();
    virtual bool IsFanless();
    virtual bool IsWaterproof();
    virtual bool IsExplosionProof();
    virtual bool IsMini();
    virtual bool IsHD();
    virtual bool IsEtherCAT();
    virtual bool IsIsolated();
    virtual bool IsHighIsolated();
    virtual bool IsIsoPower();
    virtual bool HasCAN();
    virtual bool HasSync();
    virtual bool IsMax50kHzSR();
    virtual bool IsDemo();
    virtual bool HasExternalPPS();
    virtual bool IsTavrenCANUSB();
    virtual bool IsHS();
    virtual bool HasCANFD();
    virtual bool HasExtendedWarranty();
    virtual bool IsRugged();
    virtual bool HasGPS();
    virtual bool HasCalRef();
    virtual bool SupportsBoxFlag();
    virtual bool SupportsVerticalRackFlag();
    virtual bool SupportsHorizontalRackFlag();
    // SupportsVerticalRackFlag or SupportsHorizontalRackFlag (SupportsRackFlag stays false).
    virtual bool SupportsAnyRackFlag();
    virtual bool SupportsFanlessFlag();
    virtual bool SupportsWaterproofFlag();
    virtual bool SupportsMiniFlag();
    virtual bool SupportsHDFlag();
    virtual bool SupportsEtherCATFlag();
    virtual bool SupportsIsolatedFlag();
    virtual bool SupportsHighIsolatedFlag();
    virtual bool SupportsExplosionProofFlag();
    virtual bool SupportsIsoPowerFlag();
    virtual bool SupportsCANFlag();
    virtual bool SupportsSyncFlag();
    virtual bool SupportsMax50kHzSRFlag();
    virtual bool SupportsDemoFlag();
    virtual bool SupportsExternalPPSFlag();
    virtual bool SupportsTavrenCANUSBFlag();
    virtual bool SupportsHSFlag();
    virtual bool SupportsCANFD();
    virtual bool SupportsHasExtendedWarrantyFlag();
    virtual bool SupportsRackFlag();
    virtual bool SupportsRuggedFlag();
    virtual bool SupportsHasGPSFlag();
    virtual bool SupportsCalRefFlag();

    virtual void SetOwner(TUnitUnderTest* AValue);
    // The descendant reads the options from the device; the base raises core::EAbstractError.
    virtual void Initialize();
    // False in the base.
    virtual bool GetIsValidVCXOPulseWidth(std::int64_t AVCXOPulseWidth) const;

    // AText + ADelim + AItem; a text that is empty or exactly "/" counts as empty: an empty AText
    // gives AItem as it stands, an empty AItem gives AText.
    static QString AddOption(const QString& AText, const QString& AItem, const QString& ADelim);

    TUnitUnderTest* Owner() const { return FOwner; }
    // Absent (nullptr) in the base; descendants that read self-tests create and own it.
    TGenericFirmwareSelfTestStatusList* SelfTestStatusList() const { return FSelfTestStatusList.get(); }

protected:
    TUnitUnderTest* FOwner = nullptr;
    std::unique_ptr<TGenericFirmwareSelfTestStatusList> FSelfTestStatusList;
};

// Options that read nothing from the device: every option keeps its base answer (the units of
// the device layer alone, before a family's library installs its own).
class TPlainUnitUnderTestProperties : public TUnitUnderTestProperties {
public:
    using TUnitUnderTestProperties::TUnitUnderTestProperties;
    ~TPlainUnitUnderTestProperties() override;
    // Nothing to read.
    void Initialize() override;
};

// An options class: creates the options object of that class for a unit.
using TUnitUnderTestPropertiesClass = std::unique_ptr<TUnitUnderTestProperties> (*)(TUnitUnderTest* AOwner);

template <class TProperties>
std::unique_ptr<TUnitUnderTestProperties> PropertiesClassOf(TUnitUnderTest* AOwner)
{
    return std::make_unique<TProperties>(AOwner);
}

// ---- the unit ---------------------------------------------------------------------------------

// One device as a unit under test (abstract). Threads: built and rebuilt on the main thread by the
// unit-under-test controller; read by any thread that holds the controller list's Sync lock. The
// model itself takes no lock.
class TUnitUnderTest {
public:
    // Creates a unit of class TUnit: constructs it, then creates the options and channel-count
    // objects of the classes the unit names and calls Initialize (which needs the finished
    // object, so units are made only through here).
    template <class TUnit, class... TArgs>
    static std::unique_ptr<TUnit> Create(TArgs&&... AArgs)
    {
        auto unit = std::make_unique<TUnit>(std::forward<TArgs>(AArgs)...);
        unit->AfterConstruction();
        return unit;
    }

    // Creates the owning module list; see Create.
    TUnitUnderTest();
    // Frees the channel counts, the options and the module list, in this order.
    virtual ~TUnitUnderTest();
    TUnitUnderTest(const TUnitUnderTest&) = delete;
    TUnitUnderTest& operator=(const TUnitUnderTest&) = delete;

    // ---- virtual operations, in slot order
    // DeviceIndex := -1; descendants extend it.
    virtual void Initialize();
    virtual QString DeviceName() = 0;
    virtual std::int32_t DeviceId() = 0;
    virtual QString SerialNumber() = 0;
    virtual QString SystemSerialNumber() = 0;
    // False without SupportsSystemSerialNumber; else whether "$" + SystemSerialNumber reads as a
    // non-zero unsigned 64-bit number.
    virtual bool HasValidSystemSerialNumber();
    // SystemSerialNumber when it is supported and valid, else SerialNumber.
    virtual QString SerialOrSystemSerialNumber();
    virtual QString HWVersion() = 0;
    virtual QString FWVersion() = 0;
    virtual core::TDateTime AdjustmentDate() = 0;
    virtual core::TDateTime CalibrationDate() = 0;
    // ddtNone in the base.
    virtual TUnitUnderTestType UnitUnderTestType();
    virtual std::int32_t MaxModulesCount() = 0;
    // 0 each in the base.
    virtual std::int32_t HWMajorVersion();
    virtual std::int32_t HWPCBVersion();
    virtual std::int32_t HWAssemblyVersion();
    virtual std::int32_t HWFrontVersion();
    virtual std::int32_t HWMotherboardLayoutVersion();
    virtual std::int32_t HWModuleLayoutVersion();
    virtual std::int32_t ConnectorType();
    virtual std::int32_t SubType();
    virtual std::int32_t DeviceInterface();
    virtual std::uint32_t StructKey();
    virtual std::uint32_t StructVersion();
    virtual TUnitUnderTestPropertiesClass GetPropertiesClass() const;
    virtual TUnitUnderTestChannelsCountClass GetChannelsCountClass() const;
    // Brings the unit up and answers whether it is ready.
    virtual bool Connect() = 0;
    // Calls Initialize.
    virtual void Disconnect();
    // Nothing in the base; descendants rebuild Modules.
    virtual void UpdateModules();
    // Clears the record.
    virtual void GetChannelsCount(TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode);
    virtual bool ListCalibrationData(QStringList& AList) = 0;
    virtual bool IsReady() = 0;
    // Found where it was looked for, but it stopped answering while it was brought up: the scan
    // lists it as unreachable instead of dropping it. False in the base.
    virtual bool Unreachable();
    // The picture this unit asks for: the base a missing-device picture named after DeviceName.
    virtual TDevicePreviewRequest DevicePreviewRequest();
    // The installed picture hook's answer to DevicePreviewRequest; nullptr without a hook. The
    // caller owns the picture.
    virtual std::unique_ptr<IDevicePreview> CreateDevicePreview();
    // False each in the base.
    virtual bool SupportsAmplifiers();
    virtual bool SupportsSystemSerialNumber();
    virtual bool SupportsSetRawMode();
    virtual bool SupportsTemperatureReadout();
    virtual bool SupportsSetFanSpeed();
    virtual bool SupportsSetClockMode();
    virtual bool SupportsSetLed();
    virtual bool SupportsKVICalibration();
    // Whether a module of AUnitUnderTest can be calibrated with the TEDS image ATeds (a class
    // question of the unit's class); false in the base.
    virtual bool SupportsKVICalibration(TUnitUnderTest* AUnitUnderTest, std::int32_t AModuleIndex, const teds::TTeds* ATeds);
    // True in the base.
    virtual bool SupportsProperties();
    // Nothing in the base.
    virtual void SetRawMode(bool ARawMode);
    // 0.0 and false in the base.
    virtual bool GetTemperatureReadout(float& ATemperature);
    virtual bool GetTemperatureReadout(std::int32_t AIndex, float& ATemperature);
    virtual std::int32_t GetTemperatureReadoutCount();
    virtual bool SetCmrSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t AValue);
    // APercent 0 to 100; nothing in the base.
    virtual void SetFanSpeed(float APercent);
    virtual void SetClockMode(std::int32_t AClockMode);
    virtual void SetLed(std::uint8_t AState);

    // ---- properties
    TUnitUnderTestModuleList& Modules() const { return *FModules; }
    TUnitUnderTestProperties& Properties() const { return *FProperties; }
    TUnitUnderTestChannelsCount& ChannelsCount() const { return *FChannelsCount; }
    std::int32_t DeviceIndex() const { return FDeviceIndex; }
    void SetDeviceIndex(std::int32_t AValue) { FDeviceIndex = AValue; }

protected:
    // The second half of construction (see Create).
    void AfterConstruction();

    std::unique_ptr<TUnitUnderTestModuleList> FModules;
    std::unique_ptr<TUnitUnderTestProperties> FProperties;
    std::unique_ptr<TUnitUnderTestChannelsCount> FChannelsCount;
    std::int32_t FDeviceIndex = -1;
};

// ---- the unit list ----------------------------------------------------------------------------

// A list of units, owning or not (chosen at construction), with the critical section Sync that
// every user takes around walking or changing the list. Sync is re-entrant.
class TUnitUnderTestList {
public:
    explicit TUnitUnderTestList(bool AOwnsObjects);
    ~TUnitUnderTestList();
    TUnitUnderTestList(const TUnitUnderTestList&) = delete;
    TUnitUnderTestList& operator=(const TUnitUnderTestList&) = delete;

    bool OwnsObjects() const { return FOwnsObjects; }
    int Count() const { return int(FItems.size()); }
    TUnitUnderTest* Items(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }
    // Appends AUnit; an owning list takes it over.
    void Add(TUnitUnderTest* AUnit);
    void Add(std::unique_ptr<TUnitUnderTest> AUnit);
    // Removes every unit (an owning list frees them).
    void Clear();
    // Whether AUnit (by identity) is in the list.
    bool Contains(const TUnitUnderTest* AUnit) const;
    // Removes AUnit (by identity) when it is listed (an owning list frees it); false when not.
    bool Remove(const TUnitUnderTest* AUnit);
    // The first unit whose SerialNumber equals ASerialNumber, or failing that whose
    // SystemSerialNumber does (exact comparison); -1 when none.
    std::int32_t IndexOf(const QString& ASerialNumber) const;
    // The unit at IndexOf, or nullptr.
    TUnitUnderTest* FindBySerialNumber(const QString& ASerialNumber) const;

    std::recursive_mutex& Sync() const { return FSync; }

private:
    struct TItemDeleter {
        bool FOwns = true;
        void operator()(TUnitUnderTest* AUnit) const;
    };

    bool FOwnsObjects;
    mutable std::recursive_mutex FSync;
    std::vector<std::unique_ptr<TUnitUnderTest, TItemDeleter>> FItems;
};

} // namespace velmora::devices
