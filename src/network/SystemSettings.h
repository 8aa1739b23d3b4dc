// The system settings file of a network device ("system.ini", TOML-style): the program edits a
// downloaded copy through these objects, which read and write the file object at once; changes
// reach the device when the copy is uploaded again. Not thread-safe: one thread at a time.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace velmora::network {

class TTomlFile;

enum TLogLevel : std::uint8_t { llTrace, llDebug, llInfo, llWarn, llError, llCritical, llOff, llDefault };

// The level's name in the file; "Unknown" outside the table.
QString LogLevelToStr(TLogLevel ALevel);
// The first level whose name matches without regard to letter case; llDefault when none does.
TLogLevel StrToLogLevel(const QString& AText);

enum TDeviceBehaviour : std::uint8_t { dbStandalone, dbMarokinDAQ, dbEtherCATSlave };

QString DeviceBehaviourToStr(TDeviceBehaviour ABehaviour);
// "marokindaq" and "ethercat slave" in any letter case; anything else is dbStandalone.
TDeviceBehaviour StrToDeviceBehaviour(const QString& AText);

// Section "Ethercat". The file object is borrowed.
class TEtherCATSettings {
public:
    explicit TEtherCATSettings(TTomlFile& AToml);
    virtual ~TEtherCATSettings();

    bool ExternalMaster() const;
    void SetExternalMaster(bool AValue);
    bool IsEcatAcqLoopProviderEnabled() const;
    void SetIsEcatAcqLoopProviderEnabled(bool AValue);

private:
    TTomlFile& FTomlFile;
};

// Section "Servers.Load": which servers the device starts. The file object is borrowed.
class TDeviceServers {
public:
    explicit TDeviceServers(TTomlFile& ATomlFile);
    virtual ~TDeviceServers();

    void Enable(const QString& AServerId, bool AEnabled);
    // A missing key: true for "TarvikNativeStreaming", false for any other server.
    bool IsEnabled(const QString& AServerId) const;

private:
    TTomlFile& FTomlFile;
};

class TSystemSettings {
public:
    // Takes the file object; deletes "Settings"/"ControlMode" from the local copy.
    explicit TSystemSettings(std::unique_ptr<TTomlFile> ATomlFile);
    virtual ~TSystemSettings();
    TSystemSettings(const TSystemSettings&) = delete;
    TSystemSettings& operator=(const TSystemSettings&) = delete;

    // The local copy's path.
    QString FileName() const;
    QString DisplayName() const;
    void SetDisplayName(const QString& AValue);
    QString DisplayLocation() const;
    void SetDisplayLocation(const QString& AValue);
    // ERangeError for a stored value outside the unsigned 32-bit range.
    std::uint32_t GroupLogicalID() const;
    void SetGroupLogicalID(std::uint32_t AValue);
    TDeviceBehaviour DeviceBehaviour() const;
    // Also sets "Ethercat"/"ExternalMaster": true for an EtherCAT slave, false otherwise.
    void SetDeviceBehaviour(TDeviceBehaviour AValue);
    TLogLevel LogLevel() const;
    // llDefault deletes the key.
    void SetLogLevel(TLogLevel AValue);
    TDeviceServers& Servers() { return *FDeviceServers; }
    TEtherCATSettings& EtherCAT() { return *FEtherCATSection; }

private:
    std::unique_ptr<TTomlFile> FTomlFile;
    std::unique_ptr<TDeviceServers> FDeviceServers;
    std::unique_ptr<TEtherCATSettings> FEtherCATSection;
};

} // namespace velmora::network
