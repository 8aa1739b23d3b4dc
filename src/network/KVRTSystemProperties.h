// The description of a network device as its platform script writes it ("system.xml"): identity,
// versions, supported options, the amplifier modules and the IP board. Refilled at every connect;
// elements a later file lacks keep what they had only where the file leaves a whole part out.
// Not thread-safe: the owning device-control object uses it from one thread at a time.
#pragma once

#include "core/runtime/DateTime.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::network {

class TVersionInfo;

class TKVRTAmplifierProperties {
public:
    virtual ~TKVRTAmplifierProperties();

    // The module entry below ANode; EConvertError for a missing or non-numeric "index".
    void ReadXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);

    std::int32_t Index() const { return FIndex; }
    const QString& Id() const { return FId; }
    const std::vector<std::int32_t>& IdNumbers() const { return FIdNumbers; }
    const QString& SerialNumber() const { return FSerialNumber; }
    const QString& HWVersion() const { return FHWVersion; }
    const QString& FWVersion() const { return FFWVersion; }
    core::TDateTime CalibrationDate() const { return FCalibrationDate; }
    // The parts of the id, each 0 when the id has fewer parts.
    std::int32_t ModuleId() const { return IdNumber(0); }
    std::int32_t ModuleHWCapabilities() const { return IdNumber(1); }
    std::int32_t ModuleFWCapabilities() const { return IdNumber(2); }
    std::int32_t ModuleConnectorType() const { return IdNumber(3); }

private:
    std::int32_t IdNumber(std::size_t APart) const { return APart < FIdNumbers.size() ? FIdNumbers[APart] : 0; }

    std::int32_t FIndex = 0;
    QString FId;
    std::vector<std::int32_t> FIdNumbers;
    QString FSerialNumber;
    QString FHWVersion;
    QString FFWVersion;
    core::TDateTime FCalibrationDate = 0;
};

// The device's modules in file order.
class TKVRTAmplifierPropertiesList {
public:
    // Cleared, then one entry per child element of ANode.
    void ReadXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const TKVRTAmplifierProperties& operator[](int AIndex) const { return *FItems.at(static_cast<std::size_t>(AIndex)); }

private:
    std::vector<std::unique_ptr<TKVRTAmplifierProperties>> FItems;
};

class TKVRTIpBoardProperties {
public:
    virtual ~TKVRTIpBoardProperties();

    // "serialnumber", "hwversion" and "calibrationdate" below ANode.
    void ReadXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);

    const QString& SerialNumber() const { return FSerialNumber; }
    const QString& HWVersion() const { return FHWVersion; }
    const QString& HWRevision() const { return FHWRevision; }
    void SetHWRevision(const QString& AValue) { FHWRevision = AValue; }
    const QString& FWVersion() const { return FFWVersion; }
    void SetFWVersion(const QString& AValue) { FFWVersion = AValue; }
    core::TDateTime CalibrationDate() const { return FCalibrationDate; }

private:
    QString FSerialNumber;
    QString FHWVersion;
    QString FHWRevision;
    QString FFWVersion;
    core::TDateTime FCalibrationDate = 0;
};

class TKVRTSystemProperties {
public:
    TKVRTSystemProperties();
    virtual ~TKVRTSystemProperties();
    TKVRTSystemProperties(const TKVRTSystemProperties&) = delete;
    TKVRTSystemProperties& operator=(const TKVRTSystemProperties&) = delete;

    // Reads the description file. A missing file or a root other than "system" reads nothing. An
    // unparsable file raises the XML error, a version without exactly four dot-separated parts
    // EAssertionFailed, a non-numeric version part or option "id" or module "index" EConvertError.
    void ReadSystemProperties(const QString& APath);
    // "Simulator", serial number "1234", version "0.0.0.0"; nothing else changes.
    void SetAsSimulator();
    bool SupportsOption(std::int32_t AId) const;
    // An option with exactly that description text.
    bool SupportsOption(const QString& ADesc) const;

    std::int32_t DeviceId() const { return FDeviceId; }
    const QString& DeviceDisplayName() const { return FDeviceDisplayName; }
    const QString& DeviceName() const { return FDeviceName; }
    // "ORBENir-VOV" is given as "ORBEN-VOV"; an empty name as DeviceName.
    QString UpdatePackageName() const { return GetUpdatePackageName(); }
    const QString& SerialNumber() const { return FSerialNumber; }
    const QString& SystemSerialNumber() const { return FSystemSerialNumber; }
    core::TDateTime AdjustmentDate() const { return FAdjustmentDate; }
    core::TDateTime CalibrationDate() const { return FCalibrationDate; }
    const QString& PlatformVersion() const { return FPlatformVersion; }
    const QString& BitstreamVersion() const { return FBistreamVersion; }
    const QString& ApplicationVersion() const { return FApplicationVersion; }
    const QString& VzuBranch() const { return FVzuBranch; }
    const QString& VzuCommit() const { return FVzuCommit; }
    const QString& VzuDate() const { return FVzuDate; }
    const QString& ApplicationPath() const { return FApplicationPath; }
    void SetApplicationPath(const QString& AValue) { FApplicationPath = AValue; }
    const QString& LinuxVersion() const { return FLinuxVersion; }
    const QString& UbootVersion() const { return FUbootVersion; }
    const QString& Version() const { return FVersion; }
    const QString& HardwareVersion() const { return FHardwareVersion; }
    std::uint64_t VCXOValue() const { return FVCXOValue; }
    std::uint32_t StructKey() const { return FStructKey; }
    std::uint32_t StructVersion() const { return FStructVersion; }
    bool ExtCalRef() const { return FExtCalRef; }
    std::int32_t KVVersion() const { return FKVVersion; }
    const QString& BootType() const { return FBootType; }
    const QString& Directories() const { return FSystemDirectories; }
    std::int32_t BundleBuild() const { return FBundleBuild; }
    // Null until a description with a version was read.
    const TVersionInfo* BundleVersion() const { return FBundleVersion.get(); }
    const TKVRTAmplifierPropertiesList& AmplifiersList() const { return *FAmplifiersList; }
    const TKVRTIpBoardProperties& IpBoardProperties() const { return *FIpBoardProperties; }

private:
    QString GetUpdatePackageName() const;

    std::int32_t FDeviceId = 0;
    QString FDeviceDisplayName;
    QString FDeviceName;
    QString FUpdatePackageName;
    QString FSerialNumber;
    QString FSystemSerialNumber;
    core::TDateTime FAdjustmentDate = 0;
    core::TDateTime FCalibrationDate = 0;
    QString FPlatformVersion;
    QString FBistreamVersion;
    QString FApplicationVersion;
    QString FVzuBranch;
    QString FVzuCommit;
    QString FVzuDate;
    QString FApplicationPath;
    QString FLinuxVersion;
    QString FUbootVersion;
    QString FVersion;
    QString FHardwareVersion;
    std::uint64_t FVCXOValue = 0;
    std::uint32_t FStructKey = 0;
    std::uint32_t FStructVersion = 0;
    bool FExtCalRef = false;
    std::int32_t FKVVersion = 0;
    QString FBootType;
    QString FSystemDirectories;
    std::int32_t FBundleBuild = 0;
    std::unique_ptr<TVersionInfo> FBundleVersion;
    std::unique_ptr<TKVRTAmplifierPropertiesList> FAmplifiersList;
    std::map<std::int32_t, QString> FSupportedOptions;
    std::unique_ptr<TKVRTIpBoardProperties> FIpBoardProperties;
};

} // namespace velmora::network
