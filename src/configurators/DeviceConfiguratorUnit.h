// The configurator of one device: the identity items a device keeps in its own memory as
// properties with virtual read and write accessors, the checks all transports share, the two
// forms of the commit and the texts of case and flags. It keeps no item values of its own.
#pragma once

#include "core/runtime/DateTime.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace velmora::devices {
class TUnitUnderTest;
}

namespace velmora::configurators {

// Code -> display text (connector variants, hardware capabilities, sub types).
using TCodeNameDict = QMap<std::int32_t, QString>;

// The property frame a configurator is edited in, as the frames library registers it for a
// configurator class; empty while none is registered.
struct TDeviceFrameClass {
    QString Name;
    // A new frame without owner (the caller owns it).
    std::function<QObject*()> Create;
    bool IsEmpty() const { return Name.isEmpty() || !Create; }
};

// The frame class of the configurator class AConfiguratorClass (an empty one removes it); the
// frames library registers its classes at start-up. Threads: user-interface thread.
void RegisterDeviceFrameClass(const QString& AConfiguratorClass, TDeviceFrameClass AFrameClass);
TDeviceFrameClass RegisteredDeviceFrameClass(const QString& AConfiguratorClass);

// Threads: user-interface thread only.
// Use: Initialize with the unit, DiscardChanges to load, read and write items, CommitChanges.
// A write accessor of a descendant checks the value with the matching Validate operation and
// drops an invalid value silently; only a commit reports, one "ERROR: " or "WARNING: " line per
// problem.
class TDeviceConfigurator {
public:
    using TNotifyEvent = std::function<void(TDeviceConfigurator*)>;

    TDeviceConfigurator() = default;
    virtual ~TDeviceConfigurator();
    TDeviceConfigurator(const TDeviceConfigurator&) = delete;
    TDeviceConfigurator& operator=(const TDeviceConfigurator&) = delete;

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue) { FReadOnly = AValue; }
    bool HasUnsavedChanges() const { return GetHasUnsavedChanges(); }
    const TNotifyEvent& OnUnsavedChangesChanged() const { return FOnUnsavedChangesChanged; }
    void SetOnUnsavedChangesChanged(TNotifyEvent AValue) { FOnUnsavedChangesChanged = std::move(AValue); }
    devices::TUnitUnderTest* UUT() const { return FUUT; }

    virtual bool GetHasUnsavedChanges() const;
    // Stores the value and fires OnUnsavedChangesChanged, also when the value does not change.
    virtual void SetHasUnsavedChanges(bool AValue);
    // False when MaxNumberOfModules is 0 or less; else 0 <= AIndex < MaxNumberOfModules.
    virtual bool IsValidModuleIndex(std::int32_t AIndex) const;
    virtual std::int32_t GetMaxNumberOfModules() const;
    virtual std::int32_t GetHWVersionPartCount() const;

    // ---- device items (base: not served: empty, 0 or false; writes ignored)
    virtual QString GetHWVersion() const;
    virtual void SetHWVersion(const QString& AValue);
    virtual QString GetSerialNumber() const;
    virtual void SetSerialNumber(const QString& AValue);
    virtual QString GetSystemSerialNumber() const;
    virtual void SetSystemSerialNumber(const QString& AValue);
    virtual QString GetBoxSerialNumber() const;
    virtual void SetBoxSerialNumber(const QString& AValue);
    virtual core::TDateTime GetAdjDate() const;
    virtual void SetAdjDate(core::TDateTime AValue);
    virtual core::TDateTime GetCalDate() const;
    virtual void SetCalDate(core::TDateTime AValue);
    virtual std::uint8_t GetNumberOfModules() const;
    virtual void SetNumberOfModules(std::uint8_t AValue);
    virtual std::uint64_t GetVCXO() const;
    virtual void SetVCXO(std::uint64_t AValue);
    virtual bool GetIsFanless() const;
    virtual void SetIsFanless(bool AValue);
    virtual bool GetIsWaterproof() const;
    virtual void SetIsWaterproof(bool AValue);
    virtual bool GetIsMini() const;
    virtual void SetIsMini(bool AValue);
    virtual bool GetIsEtherCAT() const;
    virtual void SetIsEtherCAT(bool AValue);
    virtual bool GetIsIsolatedEnabled() const;
    virtual bool GetIsIsolated() const;
    virtual void SetIsIsolated(bool AValue);
    virtual bool GetIsHighIsolated() const;
    virtual void SetIsHighIsolated(bool AValue);
    virtual bool GetIsExplosionProof() const;
    virtual void SetIsExplosionProof(bool AValue);
    virtual bool GetIsDemo() const;
    virtual void SetIsDemo(bool AValue);
    virtual bool GetHasExternalPPS() const;
    virtual void SetHasExternalPPS(bool AValue);
    virtual bool GetHasExtendedWarranty() const;
    virtual void SetHasExtendedWarranty(bool AValue);
    virtual bool GetIsRugged() const;
    virtual void SetIsRugged(bool AValue);

    // ---- module items, by module index
    virtual bool GetModuleDetected(std::int32_t AIndex) const;
    virtual QString GetModuleName(std::int32_t AIndex) const;
    virtual QString GetModuleConnector(std::int32_t AIndex) const;
    virtual void SetModuleConnector(std::int32_t AIndex, const QString& AConnector);
    virtual QString GetModuleSerialNumber(std::int32_t AIndex) const;
    virtual void SetModuleSerialNumber(std::int32_t AIndex, const QString& ASerialNumber);
    virtual core::TDateTime GetModuleCalDate(std::int32_t AIndex) const;
    virtual void SetModuleCalDate(std::int32_t AIndex, core::TDateTime ACalDate);
    virtual QString GetModuleId(std::int32_t AIndex) const;
    virtual void SetModuleId(std::int32_t AIndex, const QString& AModuleId);
    virtual QString GetModuleHWVersion(std::int32_t AIndex) const;
    virtual void SetModuleHWVersion(std::int32_t AIndex, const QString& AHWVersion);
    virtual QString GetModuleFWVersion(std::int32_t AIndex) const;
    virtual QString GetModuleHWCapabilities(std::int32_t AIndex) const;
    virtual void SetModuleHWCapabilities(std::int32_t AIndex, const QString& AHWCapabilities);
    virtual bool GetModuleSupportsShunts(std::int32_t AIndex) const;
    virtual QString GetModuleShunt(std::int32_t AIndex) const;
    virtual void SetModuleShunt(std::int32_t AIndex, const QString& AShunt);
    virtual bool GetModuleSupportsBridgeResistance(std::int32_t AIndex) const;
    virtual QString GetModuleBridgeResistance(std::int32_t AIndex) const;
    virtual void SetModuleBridgeResistance(std::int32_t AIndex, const QString& ABridgeResistance);
    virtual bool GetModuleSupportsHPFilter(std::int32_t AIndex) const;
    virtual QString GetModuleHPFilter(std::int32_t AIndex) const;
    virtual void SetModuleHPFilter(std::int32_t AIndex, const QString& AHPFilter);

    virtual QString GetDeviceID() const;
    virtual void SetDeviceID(const QString& AValue);
    virtual std::int32_t GetDeviceIndex() const;
    virtual void SetDeviceIndex(std::int32_t AValue);
    virtual std::uint8_t GetNumberOfCANPorts() const;
    virtual void SetNumberOfCANPorts(std::uint8_t AValue);
    virtual std::int32_t GetSlotID() const;
    virtual std::uint32_t GetEtherCATRevision() const;
    virtual void SetEtherCATRevision(std::uint32_t AValue);
    virtual bool GetIsHSDevice() const;
    virtual bool GetIsHDDevice() const;
    virtual bool GetIsBox() const;
    virtual void SetIsBox(bool AValue);
    virtual bool GetIsRack() const;
    virtual void SetIsRack(bool AValue);
    virtual bool GetIsHorizontalRack() const;
    virtual void SetIsHorizontalRack(bool AValue);
    virtual bool GetIsHD() const;
    virtual void SetIsHD(bool AValue);
    virtual bool GetIsIsoPower() const;
    virtual void SetIsIsoPower(bool AValue);
    virtual bool GetHasCAN() const;
    virtual void SetHasCAN(bool AValue);
    virtual bool GetHasSync() const;
    virtual void SetHasSync(bool AValue);
    virtual bool GetMax50kHzSR() const;
    virtual void SetMax50kHzSR(bool AValue);
    virtual bool GetIsTavrenCANUSB() const;
    virtual void SetIsTavrenCANUSB(bool AValue);
    virtual bool GetHasCANFD() const;
    virtual void SetHasCANFD(bool AValue);
    virtual std::uint32_t GetStructKey() const;
    virtual void SetStructKey(std::uint32_t AValue);
    virtual std::uint32_t GetStructVersion() const;
    virtual void SetStructVersion(std::uint32_t AValue);
    virtual std::uint64_t GetMaxSampleRate() const;
    virtual void SetMaxSampleRate(std::uint64_t AValue);
    virtual std::uint16_t GetSubType() const;
    virtual void SetSubType(std::uint16_t AValue);
    virtual bool GetHasGPS() const;
    virtual void SetHasGPS(bool AValue);

    // Binds the unit when the configurator's class serves it (ClassSupports); the answer.
    virtual bool Initialize(devices::TUnitUnderTest* AUUT);
    // Loads every item from the device and clears every change mark.
    virtual void DiscardChanges() = 0;
    // Writes the changed items, one line into AList per problem, and reloads.
    virtual void CommitChanges(QStringList& AList) = 0;
    // The same into a list of its own: true exactly when nothing was reported (a warning too fails).
    bool CommitChanges();
    virtual QString GetCaseString() const;
    virtual QString GetFlagsString() const;
    // Case text and flags text joined by ", " (an empty or "/" part is left out).
    QString GetPropertiesString() const;

    // Whether the configurator's own class serves AUUT (each class answers its static Supports).
    virtual bool ClassSupports(devices::TUnitUnderTest* AUUT) const = 0;
    virtual TDeviceFrameClass DeviceFrameClass() const = 0;

    virtual bool SupportsModules(devices::TUnitUnderTest* AUUT) const;
    virtual bool SupportsSystemSerialNumber(devices::TUnitUnderTest* AUUT) const;
    virtual bool SupportsBoxSerialNumber(devices::TUnitUnderTest* AUUT) const;
    virtual bool SupportsNumberOfModules(devices::TUnitUnderTest* AUUT) const;
    virtual bool SupportsSubType(devices::TUnitUnderTest* AUUT) const;
    virtual void GetDeviceSubTypes(devices::TUnitUnderTest* AUUT, TCodeNameDict& ADict) const;
    virtual bool SupportsVCXOAndCalDate(devices::TUnitUnderTest* AUUT) const;
    virtual bool SupportsSelfTests() const;
    // Four parts cut at ".", each a 32-bit integer (an empty part fails).
    virtual bool ValidateHWVersion(const QString& AInHWVersion) const;
    // A hexadecimal number that fits 64 bits; the empty text fails.
    virtual bool ValidateSerialNumber(const QString& ASerialNumber) const;
    virtual bool SupportsDeviceIndex(devices::TUnitUnderTest* AUUT) const;
    virtual bool SupportsNumberOfCANPorts(devices::TUnitUnderTest* AUUT) const;
    virtual bool SupportsSlotID(devices::TUnitUnderTest* AUUT) const;
    virtual bool SupportsEtherCATRevision(devices::TUnitUnderTest* AUUT) const;
    virtual bool ValidateDeviceID(const QString& ADeviceID) const;
    virtual bool SupportsHasGPS(devices::TUnitUnderTest* AUUT) const;
    virtual bool SupportsHasExternalPPS(devices::TUnitUnderTest* AUUT) const;
    virtual bool SupportsMaxSampleRate(devices::TUnitUnderTest* AUUT) const;
    // New dictionaries owned by the caller; empty in the base.
    virtual TCodeNameDict CreateModuleConnectorsDict(std::int32_t AIndex) const;
    virtual TCodeNameDict CreateModuleHWCapabilitiesDict(std::int32_t AIndex) const;
    // By calendar day: from the day three calendar months before today (the day of month kept, or
    // the last day of a shorter month) up to today.
    virtual bool ValidateModuleCalDate(core::TDateTime ACalDate) const;
    virtual bool ValidateModuleHWVersion(const QString& AHWVersion) const;
    virtual bool ValidateModuleShunt(const QString& AShunt) const;
    virtual bool ValidateModuleBridgeResistance(const QString& ABridgeResistance) const;
    virtual bool ValidateModuleHPFilter(const QString& AHPFilter) const;

protected:
    // The parts of AText cut at ADelimiter (an empty part counts).
    static QStringList SplitParts(const QString& AText, const QString& ADelimiter);
    // Exactly ACount parts cut at ".", each a 32-bit integer.
    static bool IsIntegerVersion(const QString& AText, int ACount);

    devices::TUnitUnderTest* FUUT = nullptr;
    bool FReadOnly = false;
    bool FHasUnsavedChanges = false;
    TNotifyEvent FOnUnsavedChangesChanged;
};

} // namespace velmora::configurators
