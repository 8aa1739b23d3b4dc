/*
 * Implements a command-line tool over a two-level map of target and key, run through the shell
 * command that Install adds. Run first collects all options, then serves the version, calibration
 * records, the record size and plain keys in that order, so the special keys win over plain ones.
 * Save and Restore turn the whole map into bytes and back; the tool version and the list of set
 * commands are not part of them.
 */
#include "platform/station/network/StationDeviceInfo.h"

#include <QDataStream>
#include <QIODevice>

namespace velmora::platform::station::network {

void TStationDeviceInfo::Install(TStationShell& AShell)
{
    AShell.AddCommand(QStringLiteral("deviceinfo"),
                      [this](const QStringList& AArgs, const QByteArray&, TShellOutput& AOutput) { return Run(AArgs, AOutput); });
}

QByteArray TStationDeviceInfo::Value(const QString& ATarget, const QString& AKey) const
{
    const auto target = FValues.find(ATarget);
    if (target == FValues.end())
        return {};
    const auto value = target->second.find(AKey);
    return value == target->second.end() ? QByteArray() : value->second;
}

void TStationDeviceInfo::SetValue(const QString& ATarget, const QString& AKey, const QByteArray& AValue)
{
    FValues[ATarget][AKey] = AValue;
}

bool TStationDeviceInfo::HasValue(const QString& ATarget, const QString& AKey) const
{
    const auto target = FValues.find(ATarget);
    return target != FValues.end() && target->second.count(AKey) != 0;
}

// Returns 0 when carried out, 1 when a value or file is missing or cannot be written, and 2 when
// the arguments do not form a command.
int TStationDeviceInfo::Run(const QStringList& AArgs, TShellOutput& AOutput)
{
    QString target;
    QString key;
    QString value;
    bool get = false;
    bool set = false;
    bool hasValue = false;
    QString extra;
    // Argument 0 is skipped. An option that comes last without its value matches no branch and
    // ends in the unknown-argument error.
    for (int i = 1; i < AArgs.size(); ++i) {
        const QString& arg = AArgs[i];
        const bool hasNext = i + 1 < AArgs.size();
        if (arg == QLatin1String("-p") && hasNext)
            target = AArgs[++i];
        else if ((arg == QLatin1String("-g") || arg == QLatin1String("-s")) && hasNext) {
            get = arg == QLatin1String("-g");
            set = !get;
            key = AArgs[++i];
        } else if ((arg == QLatin1String("-i") || arg == QLatin1String("-c")) && hasNext) {
            // Collected apart from the key, so these options may also stand before "-g" or "-s".
            // Their own order counts: "-g K -i 2 -c 1" reads "K:2:1", while "-c 1 -i 2" reads
            // "K:1:2", a different entry.
            extra += QLatin1Char(':') + AArgs[++i];
        } else if (arg == QLatin1String("-v") && hasNext) {
            value = AArgs[++i];
            hasValue = true;
        } else {
            AOutput.Err += "deviceinfo: unknown argument " + arg.toUtf8() + "\n";
            return 2;
        }
    }
    // Must come before the check below, which refuses an empty target.
    if (get && key == QLatin1String("version") && target.isEmpty()) {
        AOutput.Out += FVersion.toUtf8() + '\n';
        return 0;
    }
    key += extra;
    if ((!get && !set) || key.isEmpty() || target.isEmpty() || (set && !hasValue)) {
        AOutput.Err += "deviceinfo: nothing to do\n";
        return 2;
    }
    if (key == QLatin1String("calibration")) {
        // Here "-v" is a file path in both directions, so reading needs it as well.
        if (!hasValue)
            return 2;
        if (get) {
            if (!HasValue(target, key) || !FFiles.Write(value, Value(target, key)))
                return 1;
            return 0;
        }
        QByteArray record;
        if (!FFiles.Read(value, record))
            return 1;
        // Filtered before storing, so later reads and the size see the filtered record. The
        // command list keeps the path, not the content.
        if (FRecordFilter)
            record = FRecordFilter(target, record);
        SetValue(target, key, record);
        FSetCommands.push_back({target, key, value});
        if (FOnChanged)
            FOnChanged();
        return 0;
    }
    // Computed from the record on each call. With no record stored, the request falls through to
    // the plain lookup.
    if (get && key == QLatin1String("calibrationsize") && HasValue(target, QStringLiteral("calibration"))) {
        AOutput.Out += QByteArray::number(Value(target, QStringLiteral("calibration")).size());
        return 0;
    }
    if (get) {
        if (!HasValue(target, key))
            return 1;
        // Written without a line end, unlike the version, so the output is exactly the stored
        // bytes.
        AOutput.Out += Value(target, key);
        return 0;
    }
    SetValue(target, key, value.toUtf8());
    FSetCommands.push_back({target, key, value});
    if (FOnChanged)
        FOnChanged();
    return 0;
}

QByteArray TStationDeviceInfo::Save() const
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    // Layout: format number 1, target count, then per target its name, key count and key-value
    // pairs. Restore must read the same order.
    stream << quint32(1) << quint32(FValues.size());
    for (const auto& [target, values] : FValues) {
        stream << target << quint32(values.size());
        for (const auto& [key, value] : values)
            stream << key << value;
    }
    return data;
}

bool TStationDeviceInfo::Restore(const QByteArray& AData)
{
    QDataStream stream(AData);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 format = 0;
    quint32 targets = 0;
    stream >> format >> targets;
    if (format != 1)
        return false;
    // Filled apart from FValues, so damaged input leaves the current values as they were.
    std::map<QString, std::map<QString, QByteArray>> values;
    // The status check ends the loop at the first failed read, even if a damaged count is huge.
    for (quint32 t = 0; t < targets && stream.status() == QDataStream::Ok; ++t) {
        QString target;
        quint32 count = 0;
        stream >> target >> count;
        for (quint32 k = 0; k < count && stream.status() == QDataStream::Ok; ++k) {
            QString key;
            QByteArray value;
            stream >> key >> value;
            values[target][key] = value;
        }
    }
    // Bytes left over after the last target also count as a bad format.
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return false;
    FValues = std::move(values);
    return true;
}

} // namespace velmora::platform::station::network
