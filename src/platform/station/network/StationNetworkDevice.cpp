/*
 * Imitates the Linux side of a network measuring device: shell command lines run against an
 * in-memory file system and a store of tool values instead of real hardware. The model fills the
 * store once, in the constructor; from then on tool values, front-end records and the oscillator
 * are read from the store. Run is the path for command lines: it holds FLock, points FCurrent at
 * the result and lets the shell call the handlers installed here. What is stored and what is
 * running are kept apart, and a boot or a front-end power-up copies the first into the second.
 * Nested calls take FLock again on the same thread, so it has to be a recursive mutex.
 */
#include "platform/station/network/StationNetworkDevice.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>

#include <chrono>
#include <set>

namespace velmora::platform::station::network {

namespace {

// The store's target for values of the whole device; a module's values sit under its slot index as
// text, "0", "1" and so on.
const QString DeviceTarget = QStringLiteral("device");
// Each path serves twice, as the file that sh looks for and as the name its handler is registered
// under, so both uses have to stay the same string.
const QString PlatformScript = QStringLiteral("/opt/marokin/scripts/platform_control.sh");
const QString NetworkScript = QStringLiteral("/opt/marokin/scripts/network_control.sh");

// Milliseconds of the steady clock, which does not jump when the host's time is set, so the uptime
// computed from it cannot run backwards. Only differences mean anything, not the number itself.
std::int64_t StationDeviceNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The id's four numbers; missing parts are "0".
QStringList StationModuleIdParts(const QString& AId)
{
    // "43.1" becomes 43, 1, 0, 0. An empty id splits into one empty part, so its type stays empty
    // and only the other three become "0".
    QStringList parts = AId.split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    // Cuts longer ids, so callers can index 0 to 3 without checking the size.
    return parts.mid(0, 4);
}

// A plain file name for the definition of a module kind.
QString StationDefinitionFileName(const TStationNetworkModule& AModule)
{
    QString name;
    for (const QChar c : AModule.Name.toLower())
        name += c.isLetterOrNumber() ? c : QLatin1Char('_');
    QString id = AModule.Id;
    id.replace(QLatin1Char('.'), QLatin1Char('_'));
    // The id is part of the name because the constructor writes one file per distinct id; two
    // kinds that share a name would otherwise overwrite each other.
    return (name.isEmpty() ? QStringLiteral("module") : name) + QLatin1Char('_') + id + QStringLiteral(".json");
}

// Builds the definition by wrapping each value in an object with a "defaultValue" key, the
// connector one level deeper as a list of values. Only the name and the id come from the module;
// connector and capabilities are the same text for each kind.
QByteArray StationDefinitionJson(const TStationNetworkModule& AModule)
{
    const auto property = [](const QJsonValue& AValue) { return QJsonObject{{QStringLiteral("defaultValue"), AValue}}; };
    QJsonObject properties;
    properties.insert(QStringLiteral("ModuleName"), property(AModule.Name));
    properties.insert(QStringLiteral("AmplifierID"), property(AModule.Id));
    properties.insert(QStringLiteral("Connector"),
                      property(QJsonObject{{QStringLiteral("values"), QJsonArray{QJsonObject{{QStringLiteral("value"), QStringLiteral("BNC")}}}}}));
    properties.insert(QStringLiteral("HardwareCapabilities"), property(QStringLiteral("Standard")));
    return QJsonDocument(QJsonObject{{QStringLiteral("properties"), properties}}).toJson(QJsonDocument::Indented);
}

} // namespace

// The order of the steps matters: the store is filled before BootVCXO and WriteDescriptionFile,
// which both read it, and the change callback is set after the filling, so the initial writes
// cannot reach it.
TStationNetworkDevice::TStationNetworkDevice(TStationNetworkDeviceModel AModel)
    : FModel(std::move(AModel)), FShell(FFiles), FDeviceInfo(FFiles), FStartMs(StationDeviceNowMs())
{
    for (const char* folder : {"/tmp", "/root", "/proc", "/opt/marokin/software/system", "/opt/marokin/software/app/log",
                               "/mnt/mmc/temp", "/sbin"})
        FFiles.MakeDir(QString::fromLatin1(folder), true);
    FProcesses = {{QStringLiteral("orbenxhs"), 312}, {QStringLiteral("app_watchdog.sh"), 298}};
    WriteModelToStore();
    InstallCommands();
    PlaceTools();
    // One definition file per module kind.
    std::set<QString> kinds;
    // The insert succeeds only for an id not met before, so of several modules with one id the
    // first gives the file its name.
    for (const TStationNetworkModule& module : FModel.Modules)
        if (kinds.insert(module.Id).second)
            FFiles.Put(DefinitionsFolder() + StationDefinitionFileName(module), StationDefinitionJson(module));
    // The oscillator follows first, so that a listener called afterwards already finds the new
    // running value. FOnMemoryChanged is tested at each call because it can be set or replaced
    // later.
    FDeviceInfo.SetOnChanged([this] {
        FollowVCXOCommand();
        if (FOnMemoryChanged)
            FOnMemoryChanged();
        StateChanged();
    });
    BootVCXO();
    WriteDescriptionFile();
    FFiles.Put(SystemSettingsFile(), DefaultSystemSettings());
}

// As the device boots: the oscillator on its stored value, the front ends on their records.
void TStationNetworkDevice::BootVCXO()
{
    // A stored value that is missing or no unsigned number leaves ok false, and the model's value
    // is used instead. Only "vcxovalue" is read, which is why a volatile setting is gone after
    // this.
    bool ok = false;
    const std::uint32_t stored = FDeviceInfo.Value(DeviceTarget, QStringLiteral("vcxovalue")).toUInt(&ok);
    FRunningVCXO.store(ok ? stored : FModel.VCXOValue);
    LoadFrontEndRecords();
    StateChanged();
}

// Copies each slot's stored record into FLoadedRecords. Until the next call a record written to
// the store shows in ModuleRecord but not in LoadedRecord, as with a front end that reads its
// memory only when powered up.
void TStationNetworkDevice::LoadFrontEndRecords()
{
    FLoadedRecords.clear();
    for (std::size_t i = 0; i < FModel.Modules.size(); ++i)
        FLoadedRecords[std::int32_t(i)] = FDeviceInfo.Value(QString::number(i), QStringLiteral("calibration"));
}

// "daqctrl -a AFE0|AFE1 -p off|on": powered up, the front ends reload the records their modules keep.
int TStationNetworkDevice::FrontEndControl(const QStringList& AArgs, TShellOutput& AOutput)
{
    QString frontEnd;
    QString power;
    // Arguments are taken in pairs behind the command name: for "daqctrl -a AFE0 -p on" the flags
    // are at 1 and 3. A last flag without a value is left out, an unknown flag is skipped with its
    // value, and of a repeated flag the last one counts.
    for (int i = 1; i + 1 < AArgs.size(); i += 2) {
        if (AArgs[i] == QLatin1String("-a"))
            frontEnd = AArgs[i + 1];
        else if (AArgs[i] == QLatin1String("-p"))
            power = AArgs[i + 1];
    }
    if ((frontEnd != QLatin1String("AFE0") && frontEnd != QLatin1String("AFE1"))
        || (power != QLatin1String("on") && power != QLatin1String("off"))) {
        AOutput.Err += "daqctrl: usage: daqctrl -a AFE0|AFE1 -p on|off\n";
        return 1;
    }
    // Either front end coming up reloads the records of all slots, not just its own. Switching off
    // answers with status 0 and leaves the loaded records as they are.
    if (power == QLatin1String("on")) {
        ++FFrontEndPowerUps;
        LoadFrontEndRecords();
        StateChanged();
    }
    return 0;
}

// The record the front end is working with, taken at the last boot or power-up; compare with
// ModuleRecord, which gives the stored one. A slot without a module gives an empty array.
QByteArray TStationNetworkDevice::LoadedRecord(std::int32_t ASlot) const
{
    std::lock_guard lock(FLock);
    const auto found = FLoadedRecords.find(ASlot);
    return found != FLoadedRecords.end() ? found->second : QByteArray();
}

// Counts the accepted "daqctrl ... -p on" commands, including those for a front end that is
// already on. Boots reload the records too but are not counted.
std::int32_t TStationNetworkDevice::FrontEndPowerUps() const
{
    std::lock_guard lock(FLock);
    return FFrontEndPowerUps;
}

// Makes the store keep an altered record for the next AWrites records written to ASlot, so that a
// caller's read-back check has a difference to find. Zero or less ends it; a new call replaces the
// remaining count. The record filter set in InstallCommands counts it down.
void TStationNetworkDevice::SetKeepDifferentRecord(std::int32_t ASlot, std::int32_t AWrites)
{
    std::lock_guard lock(FLock);
    if (AWrites > 0)
        FKeepDifferent[ASlot] = AWrites;
    else
        FKeepDifferent.erase(ASlot);
}

// The oscillator takes the value of the "-s" the tool has just carried out when it is one of its two.
void TStationNetworkDevice::FollowVCXOCommand()
{
    // The callback does not say what changed, so the tool's list of set commands is consulted and
    // only its last entry counts. Earlier oscillator commands were followed when they were carried
    // out.
    const std::vector<TStationDeviceInfo::TSetCommand>& commands = FDeviceInfo.SetCommands();
    if (commands.empty() || commands.back().Target != DeviceTarget)
        return;
    const QString& key = commands.back().Key;
    if (key != QLatin1String("vcxovalue") && key != QLatin1String("vcxovalue_volatile"))
        return;
    bool ok = false;
    // Text that is no unsigned number leaves the oscillator on its present value.
    const std::uint32_t value = commands.back().Value.toUInt(&ok);
    if (ok)
        FRunningVCXO.store(value);
}

// Callers hold FLock while the callback runs, so it may call back into the device on the same
// thread but must not wait for another thread that needs the device.
void TStationNetworkDevice::StateChanged()
{
    if (FOnStateChanged)
        FOnStateChanged();
}

void TStationNetworkDevice::SetOnStateChanged(std::function<void()> AOnChanged)
{
    std::lock_guard lock(FLock);
    FOnStateChanged = std::move(AOnChanged);
}

// Takes no lock itself because ToolValue does. The result is what the store keeps, which can be
// newer than what the front end has loaded.
QByteArray TStationNetworkDevice::ModuleRecord(std::int32_t ASlot) const
{
    return ToolValue(QString::number(ASlot), QStringLiteral("calibration"));
}

QString TStationNetworkDevice::ToolsFolder()
{
    return QStringLiteral("/opt/marokin/software/tools/");
}

QString TStationNetworkDevice::AppRootToolsFolder()
{
    return QStringLiteral("/app/app/tools/");
}

QString TStationNetworkDevice::DefinitionsFolder()
{
    return QStringLiteral("/opt/marokin/software/app/amplifiers/");
}

QString TStationNetworkDevice::DescriptionFile()
{
    return QStringLiteral("/opt/marokin/scripts/system.xml");
}

QString TStationNetworkDevice::SystemSettingsFile()
{
    return QStringLiteral("/opt/marokin/software/system/system.ini");
}

// As the device leaves the factory: named as its model, in no group, part of a DAQ system.
QByteArray TStationNetworkDevice::DefaultSystemSettings() const
{
    QByteArray text;
    text += "[Settings]\n";
    text += "DisplayName = \"" + FModel.DisplayName.toUtf8() + "\"\n";
    text += "DisplayLocation = \"\"\n";
    text += "GroupLogicalID = 0\n";
    text += "DeviceBehaviour = \"MarokinDAQ\"\n";
    text += "LogLevel = \"Info\"\n";
    text += "ControlMode = \"Remote\"\n";
    text += "\n[Servers.Load]\n";
    text += "TarvikNativeStreaming = true\n";
    text += "\n[Ethercat]\n";
    text += "ExternalMaster = false\n";
    return text;
}

// Reports a change by comparing the file with its state before the action, since a command line
// can alter it in ways that are not visible from outside. Existence is compared as well: a missing
// and an empty file both read as no bytes, yet creating or deleting an empty one is a change.
void TStationNetworkDevice::SystemSettingsWritten(const QByteArray& ABefore, bool AExistedBefore)
{
    QByteArray now;
    const bool exists = FFiles.Read(SystemSettingsFile(), now);
    if ((exists != AExistedBefore || now != ABefore) && FOnMemoryChanged)
        FOnMemoryChanged();
}

// Turns the model into the text values the device's tool works with. Description and the boot
// steps read these values back, so a key renamed here has to be renamed there too.
void TStationNetworkDevice::WriteModelToStore()
{
    const auto set = [this](const QString& ATarget, const char* AKey, const QString& AValue) {
        FDeviceInfo.SetValue(ATarget, QString::fromLatin1(AKey), AValue.toUtf8());
    };
    set(DeviceTarget, "id", QString::number(FModel.SubType));
    set(DeviceTarget, "serialnumber", FModel.SerialNumber);
    set(DeviceTarget, "systemserialnumber", FModel.SystemSerialNumber);
    set(DeviceTarget, "hwversion", FModel.HardwareVersion);
    set(DeviceTarget, "structkey", QStringLiteral("0"));
    set(DeviceTarget, "structversion", QString::number(FModel.StructVersion));
    set(DeviceTarget, "vcxovalue", QString::number(FModel.VCXOValue));
    set(DeviceTarget, "syncconnector", FModel.SyncConnector ? QStringLiteral("1") : QStringLiteral("0"));
    set(DeviceTarget, "flagsmask", QString::number(FModel.FlagsMask));
    set(DeviceTarget, "maxdevicesamplerate", QString::number(FModel.MaxSampleRate));
    set(DeviceTarget, "adjustmentdate", FModel.AdjustmentDate);
    set(DeviceTarget, "calibrationdate", FModel.CalibrationDate);
    set(DeviceTarget, "variable_cnt_supported", QStringLiteral("0"));
    // The position in FModel.Modules is the slot number, and FLoadedRecords, FKeepDifferent and
    // the description use the same index.
    for (std::size_t i = 0; i < FModel.Modules.size(); ++i) {
        const TStationNetworkModule& module = FModel.Modules[i];
        const QString target = QString::number(i);
        const QStringList id = StationModuleIdParts(module.Id);
        set(target, "type", id[0]);
        set(target, "hwcapabilities", id[1]);
        set(target, "fwcapabilities", id[2]);
        set(target, "connectortype", id[3]);
        set(target, "serialnumber", module.SerialNumber);
        set(target, "hwversion", module.HWVersion);
        set(target, "fwversion", module.FWVersion);
        set(target, "calibrationdate", module.CalibrationDate);
        set(target, "rawmode", QStringLiteral("0"));
        // A module without a record gets neither a record nor a version, which also keeps at(0)
        // from reading an empty array. The version is the record's first byte taken as unsigned:
        // 0x80 is written as "128", not "-128".
        if (!module.Record.isEmpty()) {
            // Goes into the store as raw bytes instead of through the text helper, which would
            // recode a binary record.
            FDeviceInfo.SetValue(target, QStringLiteral("calibration"), module.Record);
            set(target, "calibrationversion", QString::number(static_cast<std::uint8_t>(module.Record.at(0))));
        }
    }
}

// Keeps the two tools in exactly one of the two folders, so a client that looks in the other finds
// nothing. It can be called again at any time, since it removes from one folder and rewrites the
// other.
void TStationNetworkDevice::PlaceTools()
{
    const QString present = FToolsUnderAppRoot ? AppRootToolsFolder() : ToolsFolder();
    const QString absent = FToolsUnderAppRoot ? ToolsFolder() : AppRootToolsFolder();
    for (const char* tool : {"deviceinfo", "initdevice"}) {
        FFiles.Remove(absent + QLatin1String(tool), false);
        FFiles.Put(present + QLatin1String(tool), "#!/bin/sh\n");
    }
}

// Registers the handlers that stand for the device's programs. The files put next to them hold at
// most a script header; they exist because sh and chroot look for a file before they run the
// command of that name. The handlers are called from Run, so they already have FLock.
void TStationNetworkDevice::InstallCommands()
{
    FDeviceInfo.Install(FShell);
    FFiles.Put(PlatformScript, "#!/bin/sh\n");
    FFiles.Put(NetworkScript, "#!/bin/sh\n");
    FFiles.Put(QStringLiteral("/sbin/reboot"), {});
    FShell.AddCommand(QStringLiteral("sh"), [this](const QStringList& AArgs, const QByteArray& AInput, TShellOutput& AOutput) {
        // "sh -c" runs the whole quoted line in the same shell and passes on its output, errors
        // and status.
        if (AArgs.size() >= 3 && AArgs[1] == QLatin1String("-c")) {
            const TShellOutput inner = FShell.Run(AArgs[2]);
            AOutput.Out += inner.Out;
            AOutput.Err += inner.Err;
            return inner.Status;
        }
        if (AArgs.size() < 2)
            return 0;
        if (!FFiles.IsFile(AArgs[1])) {
            AOutput.Err += "sh: 0: cannot open " + AArgs[1].toUtf8() + ": No such file\n";
            return 2;
        }
        // Dropping the first argument makes the script path the command name: "sh
        // network_control.sh status", with its full path, reaches NetworkControl with "status" at
        // index 1, just as if the script had been called directly.
        return FShell.Execute(AArgs.mid(1), AInput, AOutput);
    });
    FShell.AddCommand(QStringLiteral("chroot"), [this](const QStringList& AArgs, const QByteArray& AInput, TShellOutput& AOutput) {
        if (AArgs.size() < 3) {
            AOutput.Err += "chroot: missing operand\n";
            return 125;
        }
        QStringList inner = AArgs.mid(2);
        // The path is put under the new root before it is looked up: with root /app the command
        // /app/tools/daqctrl becomes /app/app/tools/daqctrl, which is where AppRootToolsFolder has
        // it. The error below still names the command as it was typed.
        inner[0] = TStationFileSystem::NormalPath(AArgs[1] + QLatin1Char('/') + inner[0]);
        if (!FFiles.IsFile(inner[0])) {
            AOutput.Err += "chroot: failed to run command '" + AArgs[2].toUtf8() + "': No such file or directory\n";
            return 127;
        }
        return FShell.Execute(inner, AInput, AOutput);
    });
    // This tool is placed under the application's root only and does not move with PlaceTools.
    FFiles.Put(AppRootToolsFolder() + QStringLiteral("daqctrl"), "#!/bin/sh\n");
    FShell.AddCommand(AppRootToolsFolder() + QStringLiteral("daqctrl"),
                      [this](const QStringList& AArgs, const QByteArray&, TShellOutput& AOutput) {
                          return FrontEndControl(AArgs, AOutput);
                      });
    // Alters records on their way into the store while FKeepDifferent has a count for the slot. A
    // target that is no number, such as "device", passes unchanged, and an empty record passes
    // without using up a count.
    FDeviceInfo.SetRecordFilter([this](const QString& ATarget, const QByteArray& ARecord) {
        bool ok = false;
        const std::int32_t slot = ATarget.toInt(&ok);
        const auto found = ok ? FKeepDifferent.find(slot) : FKeepDifferent.end();
        if (found == FKeepDifferent.end() || ARecord.isEmpty())
            return ARecord;
        // With a count of 2 the first write leaves 1, the second reaches 0 and drops the entry,
        // and the third is kept as written.
        if (--found->second <= 0)
            FKeepDifferent.erase(found);
        QByteArray kept = ARecord;
        // An exclusive or with a value other than zero changes the byte whatever it was, and the
        // length stays the same, so only a comparison of the contents shows the difference.
        kept[kept.size() - 1] = char(kept.at(kept.size() - 1) ^ 0x5A);
        return kept;
    });
    FShell.AddCommand(PlatformScript, [this](const QStringList& AArgs, const QByteArray&, TShellOutput& AOutput) {
        // FCurrent is set only while Run executes a line, so this handler and the one for
        // /sbin/reboot depend on being reached through Run.
        return PlatformControl(AArgs, AOutput, *FCurrent);
    });
    FShell.AddCommand(NetworkScript, [this](const QStringList& AArgs, const QByteArray&, TShellOutput& AOutput) {
        return NetworkControl(AArgs, AOutput);
    });
    FShell.AddCommand(QStringLiteral("initdevice"), [](const QStringList& AArgs, const QByteArray&, TShellOutput& AOutput) {
        if (AArgs.value(1) == QLatin1String("--version")) {
            AOutput.Out += "1.0.4\n";
            return 0;
        }
        AOutput.Out += "OK\n";
        return 0;
    });
    // Forced, the device goes down at once: the session ends without an answer.
    FShell.AddCommand(QStringLiteral("/sbin/reboot"), [this](const QStringList&, const QByteArray&, TShellOutput&) {
        // Tells the caller of Run to drop the session; the handler itself has no access to the
        // connection.
        FCurrent->After = saDrop;
        // A boot starts the processes again that killall may have ended.
        FProcesses = {{QStringLiteral("orbenxhs"), 312}, {QStringLiteral("app_watchdog.sh"), 298}};
        BootVCXO(); // the volatile value does not outlive a boot
        return 0;
    });
    FShell.AddCommand(QStringLiteral("pidof"), [this](const QStringList& AArgs, const QByteArray&, TShellOutput& AOutput) {
        // The numbers come in the order of the names asked for, and names that are not running are
        // left out: both known names together give "312 298". Status 1 with no output means that
        // none is running.
        QStringList pids;
        for (const QString& name : AArgs.mid(1))
            if (const auto process = FProcesses.find(name); process != FProcesses.end())
                pids << QString::number(process->second);
        if (pids.isEmpty())
            return 1;
        AOutput.Out += pids.join(QLatin1Char(' ')).toUtf8() + '\n';
        return 0;
    });
    FShell.AddCommand(QStringLiteral("killall"), [this](const QStringList& AArgs, const QByteArray&, TShellOutput& AOutput) {
        bool quiet = false;
        int status = 0;
        for (const QString& arg : AArgs.mid(1)) {
            // The flag takes effect from its place on, so names before it are still reported. It
            // silences the message only; the status is 1 as soon as one name was not running.
            if (arg == QLatin1String("-q")) {
                quiet = true;
                continue;
            }
            if (!FProcesses.erase(arg)) {
                if (!quiet)
                    AOutput.Err += arg.toUtf8() + ": no process found\n";
                status = 1;
            }
        }
        return status;
    });
    FShell.AddCommand(QStringLiteral("date"), [](const QStringList& AArgs, const QByteArray&, TShellOutput& AOutput) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Only this exact format is recognised, which reaches the handler as one argument because
        // of the quotes. Other arguments get the long default form, and both are in UTC from the
        // host's clock.
        if (AArgs.value(1) == QLatin1String("+%Y-%m-%d %H:%M:%S"))
            AOutput.Out += now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + '\n';
        else
            AOutput.Out += now.toString(QStringLiteral("ddd MMM d HH:mm:ss 'UTC' yyyy")).toLatin1() + '\n';
        return 0;
    });
    FShell.AddCommand(QStringLiteral("dmesg"), [](const QStringList&, const QByteArray&, TShellOutput& AOutput) {
        AOutput.Out += "[    0.000000] Booting Linux on physical CPU 0x0\n"
                       "[    1.204511] eth0: link up (1000 Mbps full duplex)\n"
                       "[    2.871920] marokin-daq: 2 amplifier modules found\n";
        return 0;
    });
    FShell.AddCommand(QStringLiteral("pwd"), [](const QStringList&, const QByteArray&, TShellOutput& AOutput) {
        AOutput.Out += "/root\n";
        return 0;
    });
    // Only checks that the folder exists. No current folder is kept, which is why pwd has one
    // fixed answer.
    FShell.AddCommand(QStringLiteral("cd"), [this](const QStringList& AArgs, const QByteArray&, TShellOutput& AOutput) {
        if (AArgs.size() < 2 || FFiles.IsDir(AArgs[1]))
            return 0;
        AOutput.Err += "sh: cd: can't cd to " + AArgs[1].toUtf8() + "\n";
        return 2;
    });
    FShell.AddCommand(QStringLiteral("rdev"), [](const QStringList&, const QByteArray&, TShellOutput& AOutput) {
        AOutput.Out += "/dev/mmcblk0p2 /\n";
        return 0;
    });
    FShell.AddCommand(QStringLiteral("sha1sum"), [this](const QStringList& AArgs, const QByteArray&, TShellOutput& AOutput) {
        int status = 0;
        for (const QString& file : AArgs.mid(1)) {
            QByteArray data;
            // A file that cannot be read costs its own line and sets the status to 1, while the
            // remaining files are still hashed.
            if (!FFiles.Read(file, data)) {
                AOutput.Err += "sha1sum: " + file.toUtf8() + ": No such file or directory\n";
                status = 1;
                continue;
            }
            AOutput.Out += QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex() + "  " + file.toUtf8() + '\n';
        }
        return status;
    });
}

// Answers begin with "OK:" or "ERR:" and go to the normal output, errors too, so a client has to
// read the text or the status. value() gives an empty string for a missing argument, so a call
// without arguments ends at the invalid mode answer.
int TStationNetworkDevice::PlatformControl(const QStringList& AArgs, TShellOutput& AOutput, TStationCommandResult& AResult)
{
    const QString mode = AArgs.value(1);
    const QString what = AArgs.value(2);
    if (mode == QLatin1String("info")) {
        if (what != QLatin1String("booting")) {
            AOutput.Out += "ERR:invalid mode info\n";
            return 1;
        }
        AOutput.Out += FBooting ? "booting\n" : "OK:booted\n";
        return 0;
    }
    if (mode == QLatin1String("sysinfo")) {
        // Built afresh from the store, so it shows values set since the description file was last
        // written.
        AOutput.Out += Description();
        return 0;
    }
    // The answer is written before the session is dropped, unlike /sbin/reboot, which writes none.
    // BootVCXO returns the oscillator to its stored value and reloads the records.
    if (mode == QLatin1String("reboot") && what == QLatin1String("cleanly")) {
        AOutput.Out += "OK:rebooting device\n";
        AResult.After = saDrop;
        BootVCXO();
        return 0;
    }
    if (mode == QLatin1String("shutdown") && what == QLatin1String("cleanly")) {
        // Powered off: no session until the station powers it on again.
        AOutput.Out += "OK:shutting down device\n";
        AResult.After = saDrop;
        // Stays set until SetRefuseSessions(false) is called; no command line can clear it.
        FRefuseSessions = true;
        return 0;
    }
    // Needs exactly one date behind "date set", for example 2024.05.01-12:00:00; with another
    // number of arguments the mode counts as invalid. The date is checked but not applied, and the
    // date command goes on giving the host's time.
    if (mode == QLatin1String("date") && what == QLatin1String("set") && AArgs.size() == 4) {
        if (!QDateTime::fromString(AArgs[3], QStringLiteral("yyyy.MM.dd-HH:mm:ss")).isValid()) {
            AOutput.Out += "ERR:invalid date\n";
            return 1;
        }
        AOutput.Out += "OK:date set\n";
        return 0;
    }
    AOutput.Out += "ERR:invalid mode " + mode.toUtf8() + '\n';
    return 1;
}

// Follows the same answer scheme as PlatformControl. Choosing dhcp or static is remembered for
// "status" only; "active" gives the model's address in either mode.
int TStationNetworkDevice::NetworkControl(const QStringList& AArgs, TShellOutput& AOutput)
{
    const QString mode = AArgs.value(1);
    if (mode == QLatin1String("active")) {
        AOutput.Out += "OK:mac=00:0d:5e:0a:10:01,address=" + FModel.Address.toUtf8()
                       + ",netmask=255.255.255.0,gateway=0.0.0.0,interface=eth0\n";
        return 0;
    }
    if (mode == QLatin1String("status")) {
        AOutput.Out += "OK:mode=" + FNetworkMode.toUtf8() + '\n';
        return 0;
    }
    if (mode == QLatin1String("dhcp") || mode == QLatin1String("static")) {
        FNetworkMode = mode;
        AOutput.Out += "OK:" + mode.toUtf8() + '\n';
        return 0;
    }
    if (mode == QLatin1String("restart")) {
        AOutput.Out += "OK:restarting network\n";
        return 0;
    }
    AOutput.Out += "ERR:invalid mode " + mode.toUtf8() + '\n';
    return 1;
}

// Runs one command line with FLock held from start to end, so lines from several sessions follow
// one another and the other calls wait.
TStationCommandResult TStationNetworkDevice::Run(const QString& ALine)
{
    std::lock_guard lock(FLock);
    FCommandLines.append(ALine);
    TStationCommandResult result;
    // The test for an empty prefix is needed because each line starts with an empty string. The
    // delay is only handed back in the result; nothing waits here while the lock is held.
    if (!FSlowPrefix.isEmpty() && ALine.startsWith(FSlowPrefix))
        result.DelayMs = FSlowDelayMs;
    const std::int64_t up = StationDeviceNowMs() - FStartMs;
    // Rewritten before each line so that reading the file gives the present uptime. The second
    // number, the idle time, is the uptime divided by 1.2: after 12000 ms the file holds "12.00
    // 10.00".
    FFiles.Put(QStringLiteral("/proc/uptime"),
               QByteArray::number(double(up) / 1000.0, 'f', 2) + ' ' + QByteArray::number(double(up) / 1200.0, 'f', 2) + '\n');
    // The settings are read before the line runs, because afterwards there would be nothing to
    // compare with.
    QByteArray settings;
    const bool hadSettings = FFiles.Read(SystemSettingsFile(), settings);
    FCurrent = &result;
    result.Output = FShell.Run(ALine);
    // The result is a local variable, so the pointer must not outlive this call.
    FCurrent = nullptr;
    SystemSettingsWritten(settings, hadSettings);
    return result;
}

// Adds a line to the list without running it, for lines that are handled elsewhere but should
// appear in CommandLines in their order.
void TStationNetworkDevice::Record(const QString& ALine)
{
    std::lock_guard lock(FLock);
    FCommandLines.append(ALine);
}

QStringList TStationNetworkDevice::CommandLines() const
{
    std::lock_guard lock(FLock);
    return FCommandLines;
}

void TStationNetworkDevice::ClearCommandLines()
{
    std::lock_guard lock(FLock);
    FCommandLines.clear();
}

bool TStationNetworkDevice::ReadFile(const QString& APath, QByteArray& AData) const
{
    std::lock_guard lock(FLock);
    return FFiles.Read(APath, AData);
}

// A file written directly can be the settings file as well, so the same comparison as in Run
// surrounds the write. It is also made when the write fails, and then finds no change if the file
// was left alone.
bool TStationNetworkDevice::WriteFile(const QString& APath, const QByteArray& AData)
{
    std::lock_guard lock(FLock);
    QByteArray settings;
    const bool hadSettings = FFiles.Read(SystemSettingsFile(), settings);
    const bool written = FFiles.Write(APath, AData);
    SystemSettingsWritten(settings, hadSettings);
    return written;
}

bool TStationNetworkDevice::IsDir(const QString& APath) const
{
    std::lock_guard lock(FLock);
    return FFiles.IsDir(APath);
}

bool TStationNetworkDevice::MakeDir(const QString& APath)
{
    std::lock_guard lock(FLock);
    return FFiles.MakeDir(APath, true);
}

// Identity, versions of hardware and dates come from the store, names and software version from
// FModel, so what the tool writes shows up here. It is also called with FLock already held, from
// Run through "sysinfo" and from WriteDescriptionFile.
QByteArray TStationNetworkDevice::Description() const
{
    std::lock_guard lock(FLock);
    const auto value = [this](const QString& ATarget, const char* AKey) {
        return QString::fromUtf8(FDeviceInfo.Value(ATarget, QString::fromLatin1(AKey)));
    };
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("system"));
    writer.writeStartElement(QStringLiteral("general"));
    writer.writeTextElement(QStringLiteral("id"), value(DeviceTarget, "id"));
    writer.writeTextElement(QStringLiteral("model"), FModel.Model);
    writer.writeTextElement(QStringLiteral("modeldisplayname"), FModel.DisplayName);
    writer.writeTextElement(QStringLiteral("serialNumber"), value(DeviceTarget, "serialnumber"));
    writer.writeTextElement(QStringLiteral("systemserialnumber"), value(DeviceTarget, "systemserialnumber"));
    writer.writeTextElement(QStringLiteral("version"), FModel.Version);
    writer.writeTextElement(QStringLiteral("hardwareversion"), value(DeviceTarget, "hwversion"));
    writer.writeTextElement(QStringLiteral("vcxovalue"), value(DeviceTarget, "vcxovalue"));
    writer.writeTextElement(QStringLiteral("structkey"), value(DeviceTarget, "structkey"));
    writer.writeTextElement(QStringLiteral("structversion"), value(DeviceTarget, "structversion"));
    writer.writeTextElement(QStringLiteral("adjustmentdate"), value(DeviceTarget, "adjustmentdate"));
    writer.writeTextElement(QStringLiteral("calibrationdate"), value(DeviceTarget, "calibrationdate"));
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("firmware"));
    writer.writeStartElement(QStringLiteral("image"));
    writer.writeTextElement(QStringLiteral("version"), QStringLiteral("5.10.120"));
    writer.writeTextElement(QStringLiteral("platformversion"), FModel.Version);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("application"));
    writer.writeTextElement(QStringLiteral("version"), FModel.Version);
    writer.writeEndElement();
    // The IP board carries the counter inputs with variable trigger levels and their identity.
    if (value(DeviceTarget, "variable_cnt_supported") == QLatin1String("1")) {
        // WriteModelToStore sets the flag to "0", so this element appears only after the flag has
        // been set to "1" in the store.
        writer.writeStartElement(QStringLiteral("ipboard"));
        writer.writeTextElement(QStringLiteral("serialnumber"), value(DeviceTarget, "variable_cnt_serialnumber"));
        writer.writeTextElement(QStringLiteral("hwversion"), value(DeviceTarget, "variable_cnt_hwversion"));
        writer.writeTextElement(QStringLiteral("calibrationdate"), value(DeviceTarget, "variable_cnt_calibrationdate"));
        writer.writeEndElement();
    }
    writer.writeStartElement(QStringLiteral("amplifiers"));
    for (std::size_t i = 0; i < FModel.Modules.size(); ++i) {
        const QString target = QString::number(i);
        writer.writeStartElement(QStringLiteral("amplifier"));
        writer.writeAttribute(QStringLiteral("index"), target);
        writer.writeTextElement(QStringLiteral("id"), QStringList{value(target, "type"), value(target, "hwcapabilities"),
                                                                  value(target, "fwcapabilities"), value(target, "connectortype")}
                                                          .join(QLatin1Char('.')));
        writer.writeTextElement(QStringLiteral("serialnumber"), value(target, "serialnumber"));
        writer.writeTextElement(QStringLiteral("hwversion"), value(target, "hwversion"));
        writer.writeTextElement(QStringLiteral("fwversion"), value(target, "fwversion"));
        writer.writeTextElement(QStringLiteral("calibrationdate"), value(target, "calibrationdate"));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

// The file is a snapshot and does not follow later changes of the store by itself.
void TStationNetworkDevice::WriteDescriptionFile()
{
    std::lock_guard lock(FLock);
    FFiles.Put(DescriptionFile(), Description());
}

QByteArray TStationNetworkDevice::ToolValue(const QString& ATarget, const QString& AKey) const
{
    std::lock_guard lock(FLock);
    return FDeviceInfo.Value(ATarget, AKey);
}

// Changes the store from outside the shell. The loaded records stay as they are until the next
// boot or front-end power-up, even when AKey is "calibration".
void TStationNetworkDevice::SetToolValue(const QString& ATarget, const QString& AKey, const QByteArray& AValue)
{
    std::lock_guard lock(FLock);
    FDeviceInfo.SetValue(ATarget, AKey, AValue);
    StateChanged();
}

// Pairs with RestoreMemory and covers the tool's store only; the settings file is saved through
// SystemSettingsBytes.
QByteArray TStationNetworkDevice::MemoryBytes() const
{
    std::lock_guard lock(FLock);
    return FDeviceInfo.Save();
}

bool TStationNetworkDevice::RestoreMemory(const QByteArray& ABytes)
{
    std::lock_guard lock(FLock);
    // Bytes that are not accepted end here, without a boot and without a new description file.
    if (!FDeviceInfo.Restore(ABytes))
        return false;
    // The device writes its description from what it keeps as it boots.
    WriteDescriptionFile();
    // Comes last because it reports the changed state, and a listener should then find the
    // restored description file in place.
    BootVCXO();
    return true;
}

// A missing file gives an empty array, which RestoreSystemSettings in turn takes as the order to
// remove the file.
QByteArray TStationNetworkDevice::SystemSettingsBytes() const
{
    std::lock_guard lock(FLock);
    QByteArray data;
    return FFiles.Read(SystemSettingsFile(), data) ? data : QByteArray();
}

// Writes without the comparison made in Run and WriteFile, so putting saved settings back is not
// reported through FOnMemoryChanged as a new change.
void TStationNetworkDevice::RestoreSystemSettings(const QByteArray& ABytes)
{
    std::lock_guard lock(FLock);
    if (ABytes.isEmpty())
        FFiles.Remove(SystemSettingsFile(), false);
    else
        FFiles.Put(SystemSettingsFile(), ABytes);
}

// The callback is called for tool changes and for a changed settings file, with FLock held in both
// cases; the rule given at StateChanged applies to it too.
void TStationNetworkDevice::SetOnMemoryChanged(std::function<void()> AOnChanged)
{
    std::lock_guard lock(FLock);
    FOnMemoryChanged = std::move(AOnChanged);
}

// Affects only the answer to "info booting"; other commands work as before.
void TStationNetworkDevice::SetBooting(bool ABooting)
{
    std::lock_guard lock(FLock);
    FBooting = ABooting;
}

void TStationNetworkDevice::SetToolsUnderAppRoot(bool AUnderAppRoot)
{
    std::lock_guard lock(FLock);
    FToolsUnderAppRoot = AUnderAppRoot;
    // PlaceTools reads the flag, so it has to be set first.
    PlaceTools();
}

// Delays the lines that start with APrefix; an empty prefix turns the delay off.
void TStationNetworkDevice::SetSlowCommand(const QString& APrefix, std::int32_t ADelayMs)
{
    std::lock_guard lock(FLock);
    FSlowPrefix = APrefix;
    FSlowDelayMs = ADelayMs;
}

// Also the way back after "shutdown cleanly", which sets the same flag. Run does not look at it,
// so whoever opens sessions has to ask RefusesSessions.
void TStationNetworkDevice::SetRefuseSessions(bool ARefuse)
{
    std::lock_guard lock(FLock);
    FRefuseSessions = ARefuse;
}

bool TStationNetworkDevice::RefusesSessions() const
{
    std::lock_guard lock(FLock);
    return FRefuseSessions;
}

// Only kept here for the code that handles the log-in to ask; Run does not depend on it.
void TStationNetworkDevice::SetRejectPassword(bool AReject)
{
    std::lock_guard lock(FLock);
    FRejectPassword = AReject;
}

bool TStationNetworkDevice::RejectsPassword() const
{
    std::lock_guard lock(FLock);
    return FRejectPassword;
}

// Like the password flag, a setting for the session side: Run still carries out lines and returns
// their output while it is set.
void TStationNetworkDevice::SetSilentAfterLogIn(bool ASilent)
{
    std::lock_guard lock(FLock);
    FSilentAfterLogIn = ASilent;
}

bool TStationNetworkDevice::SilentAfterLogIn() const
{
    std::lock_guard lock(FLock);
    return FSilentAfterLogIn;
}

} // namespace velmora::platform::station::network
