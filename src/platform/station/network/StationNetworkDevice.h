// The station's simulated network device: one model of the device (its identity, its modules with
// their calibration records, its definition files) from which everything it answers is made: the
// description "system.xml" (written at start and by "platform_control.sh sysinfo", made from what
// the device-information tool holds), the tool's key store per target, one record per module, one
// definition JSON file per module kind. Its shell runs every command line it is sent over the
// virtual file system (StationShell.h); its own commands (the maker's scripts, the tools, reboot,
// killall, date, dmesg, ...) are models and never reach the host. Knobs let tests make it boot,
// keep its tools under the application root, answer one command slowly, refuse or drop sessions
// and refuse the password.
// Threads: any thread; every command and file transfer runs under the device's own lock.
#pragma once

#include "platform/station/network/StationDeviceInfo.h"
#include "platform/station/network/StationShell.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace velmora::platform::station::network {

struct TStationNetworkModule {
    // "type.hardware capabilities.firmware capabilities.connector"
    QString Id;
    // The name its definition file gives the module kind.
    QString Name;
    QString SerialNumber;
    QString HWVersion;
    QString FWVersion;
    // "dd.mm.yyyy" or empty.
    QString CalibrationDate;
    // The calibration record the module keeps (empty: none).
    QByteArray Record;
};

struct TStationNetworkDeviceModel {
    // The address the device is known by (its wired interface's).
    QString Address = QStringLiteral("192.168.10.1");
    // The description's "id".
    std::int32_t SubType = 0;
    QString Model;
    QString DisplayName;
    QString SerialNumber;
    QString SystemSerialNumber;
    // Four dot-separated numbers.
    QString Version = QStringLiteral("2023.4.1.7");
    QString HardwareVersion = QStringLiteral("3.7.1.2");
    std::uint32_t StructVersion = 4;
    std::uint64_t MaxSampleRate = 200000;
    std::uint32_t VCXOValue = 3355443;
    bool SyncConnector = true;
    // The option flags the device-information tool keeps under "flagsmask" (the device line
    // decides which bit is which; the X line: waterproof, isolated, high isolation, explosion-proof
    // from bit 1 on).
    std::uint64_t FlagsMask = 0;
    QString AdjustmentDate;
    QString CalibrationDate;
    std::vector<TStationNetworkModule> Modules;
};

// What the device does to the session a command ran in once its answer is sent.
enum TStationSessionAfter { saKeep, saDrop };

struct TStationCommandResult {
    TShellOutput Output;
    TStationSessionAfter After = saKeep;
    // Milliseconds before the answer goes out.
    std::int32_t DelayMs = 0;
};

class TStationNetworkDevice {
public:
    explicit TStationNetworkDevice(TStationNetworkDeviceModel AModel);

    const TStationNetworkDeviceModel& Model() const { return FModel; }

    // Runs one command line as the device's shell does; recorded.
    TStationCommandResult Run(const QString& ALine);
    // Records a command line that is not run by the shell (an SCP transfer's).
    void Record(const QString& ALine);
    QStringList CommandLines() const;
    void ClearCommandLines();

    // The device's files, for its SCP sink and source.
    bool ReadFile(const QString& APath, QByteArray& AData) const;
    bool WriteFile(const QString& APath, const QByteArray& AData);
    bool IsDir(const QString& APath) const;
    bool MakeDir(const QString& APath);

    // The description as "platform_control.sh sysinfo" prints it, from the tool's store.
    QByteArray Description() const;
    // The tool's value for a target and key ("device", a module number).
    QByteArray ToolValue(const QString& ATarget, const QString& AKey) const;
    void SetToolValue(const QString& ATarget, const QString& AKey, const QByteArray& AValue);

    // What the device keeps across runs: its tool's store. Restore is false (nothing changed)
    // for bytes not of MemoryBytes.
    QByteArray MemoryBytes() const;
    bool RestoreMemory(const QByteArray& ABytes);
    // Its system settings file as it keeps it now (empty: it has none); kept across runs too.
    // Restoring empty bytes takes the file away.
    QByteArray SystemSettingsBytes() const;
    void RestoreSystemSettings(const QByteArray& ABytes);
    // Called after every change of what it keeps, on the thread of the command.
    void SetOnMemoryChanged(std::function<void()> AOnChanged);
    // For the station's wiring of the device (its inputs, its clock): called after every change
    // of what it keeps and after a restore, on the thread of the command, with the device's lock
    // held (the handler may read the device, not run commands on it).
    void SetOnStateChanged(std::function<void()> AOnChanged);
    // The control value its VCXO runs on: the volatile value set last since it booted, else the
    // stored one ("vcxovalue_volatile", "vcxovalue"). Lock-free, for the DAQ application's clock.
    std::uint32_t RunningVCXOValue() const { return FRunningVCXO.load(); }
    // The calibration record module ASlot keeps (empty: none).
    QByteArray ModuleRecord(std::int32_t ASlot) const;
    // The record module ASlot's front end runs on: the one it kept when the device started or
    // when "daqctrl -a <front end> -p on" last powered the front ends up (empty: none).
    QByteArray LoadedRecord(std::int32_t ASlot) const;
    // How often the front ends were powered up by "daqctrl" since the device started.
    std::int32_t FrontEndPowerUps() const;

    // Knobs.
    void SetBooting(bool ABooting);
    // The tools under the application root ("/app/app/tools/"), run through chroot.
    void SetToolsUnderAppRoot(bool AUnderAppRoot);
    // A command line that starts with APrefix answers after ADelayMs (an empty prefix: none).
    void SetSlowCommand(const QString& APrefix, std::int32_t ADelayMs);
    void SetRefuseSessions(bool ARefuse);
    bool RefusesSessions() const;
    void SetRejectPassword(bool AReject);
    bool RejectsPassword() const;
    // After the log-in the device answers nothing more (a hung device whose network still
    // carries the session): no channel opens, no command is run.
    void SetSilentAfterLogIn(bool ASilent);
    bool SilentAfterLogIn() const;
    // The next AWrites records written into module ASlot are kept with their last byte changed
    // (a module that keeps a different record than the one written); 0 ends it.
    void SetKeepDifferentRecord(std::int32_t ASlot, std::int32_t AWrites);

    // The folders the device keeps its tools and its module definitions in.
    static QString ToolsFolder();
    static QString AppRootToolsFolder();
    static QString DefinitionsFolder();
    static QString DescriptionFile();
    // "system.ini": display name and location, group id, behaviour, log level and control mode,
    // the servers it starts and its EtherCAT section, written from the model at start.
    static QString SystemSettingsFile();

private:
    void WriteModelToStore();
    void WriteDescriptionFile();
    QByteArray DefaultSystemSettings() const;
    // Calls the memory handler when the system settings file is no longer ABefore.
    void SystemSettingsWritten(const QByteArray& ABefore, bool AExistedBefore);
    void InstallCommands();
    void PlaceTools();
    int PlatformControl(const QStringList& AArgs, TShellOutput& AOutput, TStationCommandResult& AResult);
    int NetworkControl(const QStringList& AArgs, TShellOutput& AOutput);

    TStationNetworkDeviceModel FModel;
    mutable std::recursive_mutex FLock;
    TStationFileSystem FFiles;
    TStationShell FShell;
    TStationDeviceInfo FDeviceInfo;
    QStringList FCommandLines;
    // The result of the command running now (the commands' models set its session action).
    TStationCommandResult* FCurrent = nullptr;
    bool FBooting = false;
    bool FToolsUnderAppRoot = false;
    QString FSlowPrefix;
    std::int32_t FSlowDelayMs = 0;
    bool FRefuseSessions = false;
    bool FRejectPassword = false;
    bool FSilentAfterLogIn = false;
    QString FNetworkMode = QStringLiteral("static");
    // The device's running programs by name, with their process ids.
    std::map<QString, int> FProcesses;
    std::int64_t FStartMs = 0;
    std::function<void()> FOnMemoryChanged;
    std::function<void()> FOnStateChanged;
    std::atomic<std::uint32_t> FRunningVCXO{0};
    std::map<std::int32_t, std::int32_t> FKeepDifferent;
    std::map<std::int32_t, QByteArray> FLoadedRecords;
    std::int32_t FFrontEndPowerUps = 0;

    void BootVCXO();
    void LoadFrontEndRecords();
    int FrontEndControl(const QStringList& AArgs, TShellOutput& AOutput);
    void FollowVCXOCommand();
    void StateChanged();
};

} // namespace velmora::platform::station::network
