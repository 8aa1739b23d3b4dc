// The settings file pass: load (or back up) the file, the three sections in their order, save.
#include "app/services/SettingsFileUpdate.h"

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/i18n/GNUGetText.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/options/SettingsFileUnit.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora::app {

namespace {

// Both passes build a new document under this root name, the read here and the write through
// LoadSettingsFileOrBackUp, so the two must keep using the same constant.
const QString SettingsFileRootName = QStringLiteral("Velmora");

void ShowSettingsFileWarning(const QString& AText)
{
    core::ShowMessageDialog(AText, core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfWarn);
}

// Read mode: the file is never touched, so that a file that does not load is still there for the
// next write to keep as its backup.
void LoadSettingsFileForRead(core::TXMLSetup& ASetup, const QString& AFileName, const TSettingsFileTargets& ATargets)
{
    // A missing file is not a failure: no warning appears, LoadFailed is left alone, and the
    // sections are read from an empty document.
    if (!QFileInfo::exists(AFileName)) {
        ASetup.CreateXmlDocument(SettingsFileRootName, 1);
        return;
    }
    try {
        ASetup.LoadXMLDocument(AFileName);
        return;
    } catch (const core::Exception& e) {
        // Set to true here and not cleared when the load succeeds, so the caller has to start the
        // flag at false.
        if (ATargets.LoadFailed != nullptr)
            *ATargets.LoadFailed = true;
        // Kept at once, not only when the program closes (which may never come to pass).
        const QString backup = AFileName + QStringLiteral(".bak");
        // QFile::copy does not overwrite, so an older backup has to go first. If it cannot be
        // removed, no copy is tried and kept is false, which changes both the log line and the
        // warning.
        const bool kept = (!QFileInfo::exists(backup) || QFile::remove(backup)) && QFile::copy(AFileName, backup);
        core::LogWarn(core::TExtendedLogData::CreateForClass(QStringLiteral("TSettingsFile"), QStringLiteral("Load")),
                      QStringLiteral("\"%1\" does not load (%2); the defaults apply; %3")
                          .arg(QDir::toNativeSeparators(AFileName), e.Message(),
                               kept ? QStringLiteral("a copy is kept as \"%1\"").arg(QDir::toNativeSeparators(backup))
                                    : QStringLiteral("no copy could be kept")));
        if (ATargets.SetOverlayVisible)
            ATargets.SetOverlayVisible(false);
        QString text = core::Translate(QStringLiteral("Failed to load settings: ")) + QStringLiteral("\n") + e.Message() +
                       QStringLiteral("\n") +
                       core::Translate(QStringLiteral("Default settings will be applied, please check settings."));
        if (kept)
            text += QStringLiteral("\n") +
                    core::Translate(QStringLiteral("The old file was kept as %1.")).arg(QFileInfo(backup).fileName());
        ShowSettingsFileWarning(text);
        // An empty document takes the place of whatever the failed load left, so the sections that
        // follow find no stored values.
        ASetup.CreateXmlDocument(SettingsFileRootName, 1);
        if (ATargets.SetOverlayVisible)
            ATargets.SetOverlayVisible(true);
    }
}

} // namespace

QString GetSettingsFileName()
{
    return QDir(core::ProgramFolder()).filePath(QStringLiteral("Settings.xml"));
}

bool UpdateSettingsFile(bool AWrite, const QString& AFileName, const TSettingsFileTargets& ATargets)
{
    core::TXMLSetup setup;
    setup.SetZipped(false);
    setup.SetWriteDefault(false);
    if (AWrite) {
        // A file that does not load is moved aside before anything is written in its place.
        const core::TSettingsFileLoad load = core::LoadSettingsFileOrBackUp(setup, AFileName, SettingsFileRootName);
        // A warning does not by itself end the write: the text is shown first, and MaySave then
        // decides whether the pass goes on.
        const QString warning = core::SettingsFileLoadWarning(load);
        if (!warning.isEmpty())
            ShowSettingsFileWarning(warning);
        // Returning here comes before any section is run, so neither the file nor the targets are
        // changed.
        if (!load.MaySave())
            return false;
    } else {
        LoadSettingsFileForRead(setup, AFileName, ATargets);
    }
    // The direction is chosen once, after loading. The same UpdateXML calls below then serve
    // reading and writing, which keeps the element names of the two directions the same.
    setup.SetWrite(AWrite);

    core::PVzNode root = setup.StartNode();
    // Looked up before UpdateNode is called for the same element, so the answer describes the
    // document as it was loaded.
    const bool hadExternalDevices = setup.FindNode(root, QStringLiteral("ExternalDevices")) != nullptr;
    core::PVzNode externalDevices = setup.UpdateNode(root, QStringLiteral("ExternalDevices"));
    // A document without "ExternalDevices" gets the newer layout, and one with
    // "StandardExtDevices" stays in it. If "ExternalDevices" is there but holds no
    // "StandardExtDevices", the else branch uses it directly, so a write leaves an older file in
    // its own layout.
    if (!hadExternalDevices || setup.FindNode(externalDevices, QStringLiteral("StandardExtDevices")) != nullptr)
        ATargets.StandardDevices.UpdateXML(setup, setup.UpdateNode(externalDevices, QStringLiteral("StandardExtDevices")),
                                           false);
    else // the older layout: the standard set directly in "ExternalDevices"
        ATargets.StandardDevices.UpdateXML(setup, externalDevices, false);
    ATargets.HighCurrentDevices.UpdateXML(setup, setup.UpdateNode(externalDevices, QStringLiteral("HighCurrentExtDevices")),
                                          false);
    ATargets.Options.UpdateXML(setup, setup.UpdateNode(root, QStringLiteral("CalOptions")));

    if (!AWrite)
        return true;
    // The targets keep their values when the save fails; the user is told and the caller gets
    // false.
    try {
        setup.SaveToFile(AFileName, false);
    } catch (const core::Exception& e) {
        ShowSettingsFileWarning(core::Translate(QStringLiteral("Failed to save settings: ")) + QStringLiteral("\n") +
                                e.Message() + core::Translate(QStringLiteral("Changes made will be lost.")));
        return false;
    }
    return true;
}

bool UpdateSettingsFile(bool AWrite, bool* ALoadFailed)
{
    // The empty braces leave SetOverlayVisible unset, so a read failure on this path shows its
    // warning without hiding or restoring an overlay.
    return UpdateSettingsFile(AWrite, GetSettingsFileName(),
                              TSettingsFileTargets{instruments::StandardExternalDevices(),
                                                   instruments::HighCurrentExternalDevices(), core::CalOptions(), {},
                                                   ALoadFailed});
}

} // namespace velmora::app
