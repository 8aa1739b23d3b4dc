// The wrapper's projects and setups: the project copied from the templates into the DAQ
// application's system folder, the edit of the application's "GlobalSettings.xml" and of the
// project copy so that the application starts in the station's calibration state, and loading
// projects and setups into a running application. Problems go to the debug output, never to dialogs.
#include "daq/MarokinUnit.h"

#include "core/VelmoraUtils.h"
#include "core/xml/XMLSetupUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora::daq {

namespace {

// The root element of a settings file the wrapper has to make anew.
constexpr const char* SettingsRootElement = "MarokinSettings";

QString Quoted(const QString& AText)
{
    return QLatin1Char('"') + AText + QLatin1Char('"');
}

QString JoinPath(const QString& AFolder, const QString& AName)
{
    return QDir::cleanPath(AFolder + QLatin1Char('/') + AName);
}

// A project is named by one plain file name: anything that could lead out of the templates or the
// system folder ("..", separators of either system, an absolute path, a NUL) is refused.
bool IsPlainProjectName(const QString& AProjectName)
{
    return AProjectName != QLatin1String(".") && AProjectName != QLatin1String("..")
           && !AProjectName.contains(QLatin1Char('/')) && !AProjectName.contains(QLatin1Char('\\'))
           && !AProjectName.contains(QChar(0)) && !QDir::isAbsolutePath(AProjectName);
}

} // namespace

void TMarokin::CopyProject(const QString& AProjectName)
{
    FLastProject = AProjectName;
    FLastProjectFilename.clear();
    if (AProjectName.isEmpty())
        return;
    if (!IsPlainProjectName(AProjectName)) {
        MarokinDebugOutput(QStringLiteral("ERROR: Project name is not a plain file name: ") + Quoted(AProjectName)
                           + QStringLiteral("."));
        return;
    }

    // The system folder is found by the environment check of the instrument set; a wrapper whose
    // set was not checked (the standard set's at a high-current station) looks it up here, and
    // without one nothing is copied (the copy would land in the file system's root).
    if (FSysFolder.isEmpty() && !CheckMarokinSysFolder()) {
        MarokinDebugOutput(QStringLiteral("ERROR: The application's system folder was not found for ")
                           + Quoted(FController->MarokinRunnableFileName()) + QStringLiteral("."));
        return;
    }
    const QString source = JoinPath(core::GetTemplatesFolder(), AProjectName);
    if (!QFileInfo(source).isFile()) {
        MarokinDebugOutput(QStringLiteral("ERROR: Project file does not exist: ") + Quoted(source)
                           + QStringLiteral("."));
        return;
    }
    FLastProjectFilename = JoinPath(FSysFolder, AProjectName);
    // Over any existing copy.
    if (QFileInfo::exists(FLastProjectFilename))
        QFile::remove(FLastProjectFilename);
    if (!QFile::copy(source, FLastProjectFilename))
        MarokinDebugOutput(QStringLiteral("WARNING: Failed to copy project file from ") + Quoted(source)
                           + QStringLiteral(" to ") + Quoted(FLastProjectFilename));
}

bool TMarokin::PrepareProject()
{
    if (FLastProjectFilename.isEmpty() || !QFileInfo(FLastProjectFilename).isFile()) {
        MarokinDebugOutput(QStringLiteral("WARNING: Failed to prepare project file at ")
                           + Quoted(FLastProjectFilename));
        return false;
    }
    const QString settingsFile = JoinPath(FSysFolder, QLatin1String(MarokinGlobalSettingsFile));
    if (!QFileInfo(settingsFile).isFile()) {
        MarokinDebugOutput(QStringLiteral("WARNING: Failed to prepare settings file at ") + Quoted(settingsFile));
        return false;
    }

    // The application's settings: a file that is not well-formed (or has no root element) is
    // replaced by a new one that holds only these values.
    {
        core::TXMLSetup settings;
        try {
            bool recreate = false;
            try {
                settings.LoadXMLDocument(settingsFile);
                recreate = settings.StartNode() == nullptr;
            } catch (const core::EXMLError&) {
                recreate = true;
            }
            if (recreate) {
                QFile::remove(settingsFile);
                settings.CreateXmlDocument(QLatin1String(SettingsRootElement), 1);
            }
            settings.SetWrite(true);
            settings.SetWriteDefault(false);
        } catch (const std::exception& e) {
            MarokinDebugOutput(QStringLiteral("WARNING: Failed to load settings file at ") + Quoted(settingsFile)
                               + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            return false;
        }
        try {
            core::PVzNode general = settings.GetNode(QStringLiteral("General"), true);
            settings.WriteString(general, QStringLiteral("CurrentProject"), FLastProject, QString());
            settings.WriteBoolean(general, QStringLiteral("ProfilerShowHWDebugChannels"), FHWDebugChannels, false);
            settings.WriteBoolean(general, QStringLiteral("CalibrationMode"), FCalibrationMode, false);
            settings.WriteBoolean(general, QStringLiteral("Uncalibrated"), FUncalibratedMode, false);
            settings.SaveToFile(settingsFile, true);
        } catch (const std::exception& e) {
            MarokinDebugOutput(QStringLiteral("WARNING: Failed to write settings file at ") + Quoted(settingsFile)
                               + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            return false;
        }
    }

    // The project copy; a failure here reaches the caller.
    core::TXMLSetup project;
    project.LoadXMLDocument(FLastProjectFilename);
    if (!project.StartNode())
        throw core::EXMLError(QStringLiteral("XML parse error: ") + FLastProjectFilename);
    project.SetWriteDefault(false);
    core::PVzNode errorForm = project.GetNode(QStringLiteral("ProjectSetup/Visuals/ErrorMessageForm"), true);
    project.WriteBoolean(errorForm, QStringLiteral("AutoShowMessagesOnError"), false);
    project.WriteBoolean(errorForm, QStringLiteral("AutoShowMessagesOnWarning"), false);

    core::PVzNode realMeasurement = project.GetNode(QStringLiteral("Devices/RealMeasurement"), true);
    core::PVzNode multiDevice = project.UpdateIndexNode(realMeasurement, QStringLiteral("Device"),
                                                        QStringLiteral("Type"), QStringLiteral("MultiDevice"));
    project.WriteBoolean(multiDevice, QStringLiteral("Uncalibrated"), FUncalibratedMode, false);
    project.WriteBoolean(multiDevice, QStringLiteral("UseSyncConnForVCXOCal"), FVCXOCalibrationMode, false);
    project.WriteBoolean(multiDevice, QStringLiteral("VariableCntCalMode"), FVariableCntCalibrationMode, false);

    core::PVzNode aiDevice = project.UpdateIndexNode(realMeasurement, QStringLiteral("Device"), QStringLiteral("Type"),
                                                     QStringLiteral("AI"));
    core::PVzNode amplifiers = project.UpdateNode(aiDevice, QStringLiteral("Amplifiers"));
    core::PVzNode daqInterface = project.UpdateIndexNode(amplifiers, QStringLiteral("Interface"),
                                                         QStringLiteral("Type"), QStringLiteral("MAROKINDAQ_INTERFACE"));
    project.WriteBoolean(daqInterface, QStringLiteral("Use_JWQ_AMPLIFIER"), FKVIAdapters, false);

    core::PVzNode amplifier = project.UpdateNode(realMeasurement, QStringLiteral("Amplifier"));
    project.WriteBoolean(amplifier, QStringLiteral("CalibrationMode"), FCalibrationMode, false);

    core::PVzNode diagnostics = project.GetNode(QStringLiteral("ProjectSetup/Diagnostics"), true);
    project.WriteBoolean(diagnostics, QStringLiteral("ProfilerShowHWDebugChannels"), FHWDebugChannels, false);

    project.SaveToFile(FLastProjectFilename, true);
    return true;
}

void TMarokin::LoadProject(const QString& ProjectName)
{
    CallPattern(QStringLiteral("LoadProject"), [&] { App().LoadProject(ProjectName); });
}

void TMarokin::LoadSetup(const QString& Filename)
{
    CallPattern(QStringLiteral("LoadSetup"), [&] { App().LoadSetupFile(Filename); });
}

} // namespace velmora::daq
