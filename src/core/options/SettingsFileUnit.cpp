// The program's settings file: load it, or keep a file that does not load as a backup.
#include "core/options/SettingsFileUnit.h"

#include "core/i18n/GNUGetText.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"

#include <QFile>
#include <QFileInfo>

namespace velmora::core {

TSettingsFileLoad LoadSettingsFileOrBackUp(TXMLSetup& ASetup, const QString& AFileName,
                                           const QString& ARootName)
{
    TSettingsFileLoad load;
    load.BackupFileName = AFileName + QStringLiteral(".bak");
    if (!QFileInfo::exists(AFileName)) {
        ASetup.CreateXmlDocument(ARootName, 1);
        return load;
    }
    try {
        ASetup.LoadXMLDocument(AFileName);
        load.State = sfsLoaded;
        return load;
    } catch (const Exception& e) {
        load.Error = e.Message();
    }
    const bool oldBackupGone = !QFileInfo::exists(load.BackupFileName) || QFile::remove(load.BackupFileName);
    load.State = oldBackupGone && QFile::rename(AFileName, load.BackupFileName) ? sfsBackedUp : sfsKept;
    ASetup.CreateXmlDocument(ARootName, 1);
    return load;
}

QString SettingsFileLoadWarning(const TSettingsFileLoad& ALoad)
{
    if (ALoad.State != sfsBackedUp && ALoad.State != sfsKept)
        return QString();
    const QString backup = QFileInfo(ALoad.BackupFileName).fileName();
    QString text = Translate(QStringLiteral("Failed to load settings: ")) + QStringLiteral("\n") + ALoad.Error +
                   QStringLiteral("\n\n") +
                   Translate(QStringLiteral("Default settings will be applied, please check settings."));
    if (ALoad.State == sfsBackedUp)
        text += QStringLiteral("\n") + Translate(QStringLiteral("The old file was kept as %1.")).arg(backup);
    else
        text += QStringLiteral("\n") +
                Translate(QStringLiteral("The old file could not be kept as %1 and is left unchanged; "
                                         "the settings are not saved."))
                    .arg(backup);
    return text;
}

} // namespace velmora::core
