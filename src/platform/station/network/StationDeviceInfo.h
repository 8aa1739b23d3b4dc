// The device-information tool of the station's simulated network device: a key store per target
// ("device", a module number, ...) answering "-p <target> -g <key>" with the stored value and
// storing "-s <key> -v <value>". The key "calibration" moves a module's record between the store
// and the file named by "-v" in the device's file system; "version" without a target answers the
// tool's version; "calibrationsize" the size of the module's record. The CMR keys take the index
// and the channel ("-i", "-c") as part of the key. A key never stored fails with status 1 and no
// output. Every stored change is told to the change notice.
// Every "-s" command it carried out is kept in order (target, key, value as given), so that a
// reader can tell which items a writer touched.
// Threads: as its shell.
#pragma once

#include "platform/station/network/StationShell.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace velmora::platform::station::network {

class TStationDeviceInfo {
public:
    struct TSetCommand {
        QString Target;
        QString Key;
        QString Value;
    };

    explicit TStationDeviceInfo(TStationFileSystem& AFiles) : FFiles(AFiles) {}

    // Adds the tool to the shell under its plain name.
    void Install(TStationShell& AShell);
    int Run(const QStringList& AArgs, TShellOutput& AOutput);

    QByteArray Value(const QString& ATarget, const QString& AKey) const;
    void SetValue(const QString& ATarget, const QString& AKey, const QByteArray& AValue);
    bool HasValue(const QString& ATarget, const QString& AKey) const;
    // All targets with their keys, and back (false, nothing changed, for bytes not of Save).
    QByteArray Save() const;
    bool Restore(const QByteArray& AData);
    // Called after every change the tool stores (not for SetValue or Restore).
    void SetOnChanged(std::function<void()> AOnChanged) { FOnChanged = std::move(AOnChanged); }
    // What a module keeps of a record it is given (target, the record given); none: the record.
    void SetRecordFilter(std::function<QByteArray(const QString&, const QByteArray&)> AFilter)
    {
        FRecordFilter = std::move(AFilter);
    }
    const QString& Version() const { return FVersion; }
    // The "-s" commands carried out so far, oldest first.
    const std::vector<TSetCommand>& SetCommands() const { return FSetCommands; }
    void ClearSetCommands() { FSetCommands.clear(); }
    void SetVersion(const QString& AValue) { FVersion = AValue; }

private:
    TStationFileSystem& FFiles;
    std::map<QString, std::map<QString, QByteArray>> FValues;
    QString FVersion = QStringLiteral("1.2.0");
    std::vector<TSetCommand> FSetCommands;
    std::function<void()> FOnChanged;
    std::function<QByteArray(const QString&, const QByteArray&)> FRecordFilter;
};

} // namespace velmora::platform::station::network
