// Tests of the wrapper's projects and application settings: the copy from the templates into the
// application's system folder, the edit of "GlobalSettings.xml" and of the project copy (read back
// with Qt's own XML reader), the recreated settings file, and project and setup loads.
#include "MarokinStation.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QDomDocument>
#include <QMap>

using namespace velmora;
using namespace velmora::daq;
using namespace velmora::daq::stationtest;

namespace {

void WriteFile(const QString& AFileName, const QByteArray& AContent)
{
    QDir().mkpath(QFileInfo(AFileName).absolutePath());
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(AContent);
}

QDomDocument ReadXml(const QString& AFileName)
{
    QFile file(AFileName);
    QDomDocument doc;
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << AFileName.toStdString();
    EXPECT_TRUE(doc.setContent(&file)) << AFileName.toStdString();
    return doc;
}

// The element at a "/"-separated path below AParent; a step "Name[Type=Value]" selects by the
// "Type" attribute. Null when a step is missing.
QDomElement At(const QDomElement& AParent, const QString& APath)
{
    QDomElement node = AParent;
    for (const QString& step : APath.split(QLatin1Char('/'))) {
        const qsizetype bracket = step.indexOf(QLatin1Char('['));
        const QString name = bracket < 0 ? step : step.left(bracket);
        const QString type = bracket < 0 ? QString() : step.mid(bracket + 6, step.size() - bracket - 7);
        QDomElement child = node.firstChildElement(name);
        while (!child.isNull() && bracket >= 0 && child.attribute(QStringLiteral("Type")) != type)
            child = child.nextSiblingElement(name);
        if (child.isNull())
            return child;
        node = child;
    }
    return node;
}

QString TextAt(const QDomElement& AParent, const QString& APath)
{
    const QDomElement element = At(AParent, APath);
    return element.isNull() ? QStringLiteral("<missing>") : element.text();
}

const QByteArray Project = "<?xml version=\"1.0\"?>\n"
                           "<MarokinProject Version=\"3\">\n"
                           "  <ProjectSetup><Visuals><ErrorMessageForm>"
                           "<AutoShowMessagesOnError>True</AutoShowMessagesOnError>"
                           "</ErrorMessageForm></Visuals></ProjectSetup>\n"
                           "  <Devices><RealMeasurement>\n"
                           "    <Device Type=\"AI\"><Keep>1</Keep></Device>\n"
                           "    <Device Type=\"MultiDevice\"><Uncalibrated>True</Uncalibrated></Device>\n"
                           "  </RealMeasurement></Devices>\n"
                           "</MarokinProject>\n";

// Every file below the scratch folder with a digest of its content, readable in a failure.
QMap<QString, QString> ProjectTestFilesBelow(const QString& AFolder)
{
    QMap<QString, QString> files;
    QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(path, file.open(QIODevice::ReadOnly)
                               ? QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex())
                               : QStringLiteral("<unreadable>"));
    }
    return files;
}

} // namespace

class TMarokinProjectTest : public TMarokinStationTest {
protected:
    bool StartsApplication() const override { return false; }
    void SetUp() override
    {
        TMarokinStationTest::SetUp();
        ASSERT_TRUE(FMarokin->CheckMarokinSysFolder());
        ASSERT_EQ(QFileInfo(FMarokin->SysFolder()).canonicalFilePath(), QFileInfo(FSysFolder).canonicalFilePath());
        WriteFile(Template(QStringLiteral("Calibration.mxp")), Project);
    }
    QString Template(const QString& AName) const { return FDir.path() + QStringLiteral("/Templates/") + AName; }
    QString Settings() const { return FMarokin->SysFolder() + QStringLiteral("/GlobalSettings.xml"); }
};

TEST_F(TMarokinProjectTest, CopyProjectCopiesTheTemplateIntoTheSystemFolder)
{
    FMarokin->CopyProject(QStringLiteral("Calibration.mxp"));
    EXPECT_EQ(FMarokin->LastProject(), QStringLiteral("Calibration.mxp"));
    EXPECT_EQ(QFileInfo(FMarokin->LastProjectFilename()).canonicalFilePath(),
              QFileInfo(FSysFolder + QStringLiteral("/Calibration.mxp")).canonicalFilePath());
    QFile copy(FMarokin->LastProjectFilename());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), Project);

    FMarokin->CopyProject(QString());
    EXPECT_TRUE(FMarokin->LastProject().isEmpty());
    EXPECT_TRUE(FMarokin->LastProjectFilename().isEmpty());

    FMarokin->CopyProject(QStringLiteral("Missing.mxp"));
    EXPECT_EQ(FMarokin->LastProject(), QStringLiteral("Missing.mxp"));
    EXPECT_TRUE(FMarokin->LastProjectFilename().isEmpty());
    ASSERT_FALSE(FDebug.isEmpty());
    EXPECT_EQ(FDebug.last(), QStringLiteral("ERROR: Project file does not exist: \"")
                                 + Template(QStringLiteral("Missing.mxp")) + QStringLiteral("\"."));
    EXPECT_FALSE(FMarokin->PrepareProject()); // nothing copied
}

// A wrapper whose instrument set's environment check did not run (the standard set's at a
// high-current station) finds the system folder on its first copy; without an installed
// application nothing is copied, nowhere.
TEST_F(TMarokinProjectTest, CopyProjectFindsTheSystemFolderTheEnvironmentCheckDidNotLookFor)
{
    TMarokin unchecked;
    unchecked.Init(FExecutable, false, 7);
    ASSERT_TRUE(unchecked.SysFolder().isEmpty());
    unchecked.CopyProject(QStringLiteral("Calibration.mxp"));
    EXPECT_EQ(QFileInfo(unchecked.LastProjectFilename()).canonicalFilePath(),
              QFileInfo(FSysFolder + QStringLiteral("/Calibration.mxp")).canonicalFilePath());
    EXPECT_TRUE(unchecked.PrepareProject());

    TMarokin missing;
    missing.Init(FDir.path() + QStringLiteral("/Nowhere/Marokin.exe"), false, 7);
    missing.CopyProject(QStringLiteral("Calibration.mxp"));
    EXPECT_TRUE(missing.LastProjectFilename().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Calibration.mxp")));
    ASSERT_FALSE(FDebug.isEmpty());
    EXPECT_TRUE(FDebug.last().startsWith(QStringLiteral("ERROR: The application's system folder was not found"))) << FDebug.last().toStdString();
    EXPECT_FALSE(missing.PrepareProject());
}

// Names that would reach outside the templates or the system folder: with "../Outside.mxp" the
// copy would replace a file beside the system folder by one beside the templates folder.
TEST_F(TMarokinProjectTest, CopyProjectRefusesANameThatIsNotOnePlainFileNameAndTouchesNothing)
{
    WriteFile(FDir.path() + QStringLiteral("/Outside.mxp"), "<OutsideTemplate/>");
    WriteFile(FSysFolder + QStringLiteral("/../Outside.mxp"), "<BesideTheSystemFolder/>");
    WriteFile(FSysFolder + QStringLiteral("/Calibration.mxp"), "<OlderCopy/>");
    const QMap<QString, QString> before = ProjectTestFilesBelow(FDir.path());

    const QString names[] = {
        QStringLiteral("../Outside.mxp"),
        QStringLiteral("../Templates/Calibration.mxp"),
        QStringLiteral("./Calibration.mxp"),
        QStringLiteral(".."),
        QStringLiteral("."),
        QStringLiteral("..\\Outside.mxp"),
        FDir.path() + QStringLiteral("/Outside.mxp"),
        QStringLiteral("Calibration.mxp") + QChar(0) + QStringLiteral("x"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        FDebug.clear();
        FMarokin->CopyProject(name);
        EXPECT_EQ(FMarokin->LastProject(), name);
        EXPECT_TRUE(FMarokin->LastProjectFilename().isEmpty());
        EXPECT_EQ(FDebug, QStringList{QStringLiteral("ERROR: Project name is not a plain file name: \"") + name
                                      + QStringLiteral("\".")});
        EXPECT_FALSE(FMarokin->PrepareProject());
    }
    EXPECT_EQ(ProjectTestFilesBelow(FDir.path()), before) << "no file removed, replaced or added";

    FMarokin->CopyProject(QStringLiteral("Calibration.mxp"));
    QFile copy(FSysFolder + QStringLiteral("/Calibration.mxp"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), Project) << "a plain name still copies over the older copy";
}

TEST_F(TMarokinProjectTest, PrepareProjectWritesTheTabledElementsIntoBothFiles)
{
    WriteFile(Settings(), "<?xml version=\"1.0\"?>\n<Settings><General><Uncalibrated>True</Uncalibrated>"
                          "<Language>de</Language></General><Other>7</Other></Settings>\n");
    FMarokin->CopyProject(QStringLiteral("Calibration.mxp"));
    FMarokin->SetHWDebugChannels(true);
    FMarokin->SetKVIAdapters(true);
    FMarokin->SetVCXOCalibrationMode(true);
    ASSERT_TRUE(FMarokin->PrepareProject());

    const QDomElement settings = ReadXml(Settings()).documentElement();
    EXPECT_EQ(settings.tagName(), QStringLiteral("Settings")); // the root is kept
    EXPECT_EQ(TextAt(settings, QStringLiteral("General/CurrentProject")), QStringLiteral("Calibration.mxp"));
    EXPECT_EQ(TextAt(settings, QStringLiteral("General/ProfilerShowHWDebugChannels")), QStringLiteral("True"));
    EXPECT_EQ(TextAt(settings, QStringLiteral("General/CalibrationMode")), QStringLiteral("True"));
    EXPECT_TRUE(At(settings, QStringLiteral("General/Uncalibrated")).isNull()); // False: removed
    EXPECT_EQ(TextAt(settings, QStringLiteral("General/Language")), QStringLiteral("de"));
    EXPECT_EQ(TextAt(settings, QStringLiteral("Other")), QStringLiteral("7"));

    const QDomElement project = ReadXml(FMarokin->LastProjectFilename()).documentElement();
    EXPECT_EQ(project.tagName(), QStringLiteral("MarokinProject"));
    EXPECT_EQ(project.attribute(QStringLiteral("Version")), QStringLiteral("3"));
    struct TRow {
        const char* Path;
        const char* Text;
    };
    const TRow rows[] = {
        {"ProjectSetup/Visuals/ErrorMessageForm/AutoShowMessagesOnError", "False"},
        {"ProjectSetup/Visuals/ErrorMessageForm/AutoShowMessagesOnWarning", "False"},
        {"Devices/RealMeasurement/Device[Type=MultiDevice]/Uncalibrated", "<missing>"},
        {"Devices/RealMeasurement/Device[Type=MultiDevice]/UseSyncConnForVCXOCal", "True"},
        {"Devices/RealMeasurement/Device[Type=MultiDevice]/VariableCntCalMode", "<missing>"},
        {"Devices/RealMeasurement/Device[Type=AI]/Amplifiers/Interface[Type=MAROKINDAQ_INTERFACE]/Use_JWQ_AMPLIFIER",
         "True"},
        {"Devices/RealMeasurement/Device[Type=AI]/Keep", "1"},
        {"Devices/RealMeasurement/Amplifier/CalibrationMode", "True"},
        {"ProjectSetup/Diagnostics/ProfilerShowHWDebugChannels", "True"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Path);
        EXPECT_EQ(TextAt(project, QLatin1String(row.Path)), QLatin1String(row.Text));
    }
    // The devices were found again, not added.
    EXPECT_EQ(At(project, QStringLiteral("Devices/RealMeasurement")).elementsByTagName(QStringLiteral("Device")).size(),
              2);
}

TEST_F(TMarokinProjectTest, AMalformedSettingsFileIsRecreatedAndMissingPathsAreBuilt)
{
    WriteFile(Settings(), "<Settings><General>unclosed");
    WriteFile(Template(QStringLiteral("Bare.mxp")), "<MarokinProject/>");
    FMarokin->CopyProject(QStringLiteral("Bare.mxp"));
    FMarokin->SetCalibrationMode(false);
    FMarokin->SetUncalibratedMode(true);
    ASSERT_TRUE(FMarokin->PrepareProject());

    const QDomElement settings = ReadXml(Settings()).documentElement();
    EXPECT_EQ(settings.tagName(), QStringLiteral("MarokinSettings"));
    EXPECT_EQ(settings.childNodes().size(), 1);
    const QDomElement general = At(settings, QStringLiteral("General"));
    EXPECT_EQ(general.childNodes().size(), 2); // CurrentProject and Uncalibrated
    EXPECT_EQ(TextAt(settings, QStringLiteral("General/CurrentProject")), QStringLiteral("Bare.mxp"));
    EXPECT_EQ(TextAt(settings, QStringLiteral("General/Uncalibrated")), QStringLiteral("True"));

    const QDomElement project = ReadXml(FMarokin->LastProjectFilename()).documentElement();
    EXPECT_EQ(TextAt(project, QStringLiteral("Devices/RealMeasurement/Device[Type=MultiDevice]/Uncalibrated")),
              QStringLiteral("True"));
    EXPECT_FALSE(At(project, QStringLiteral("Devices/RealMeasurement/Device[Type=AI]/Amplifiers/"
                                            "Interface[Type=MAROKINDAQ_INTERFACE]"))
                     .isNull());
    EXPECT_TRUE(At(project, QStringLiteral("Devices/RealMeasurement/Amplifier/CalibrationMode")).isNull());
}

TEST_F(TMarokinProjectTest, PrepareProjectAnswersFalseWithoutTheSettingsFile)
{
    FMarokin->CopyProject(QStringLiteral("Calibration.mxp"));
    ASSERT_TRUE(QFile::remove(Settings()));
    EXPECT_FALSE(FMarokin->PrepareProject());
    EXPECT_EQ(FDebug.last(), QStringLiteral("WARNING: Failed to prepare settings file at \"") + Settings()
                                 + QStringLiteral("\""));
}

TEST_F(TMarokinProjectTest, ProjectsAndSetupsLoadIntoTheRunningApplication)
{
    ASSERT_TRUE(FMarokin->StartMarokin());
    const station::TSimulatedMarokinPtr app = FHost->App();
    FMarokin->LoadProject(QStringLiteral("Calibration"));
    FMarokin->LoadSetup(QStringLiteral("/setups/Bridge.mxs"));
    EXPECT_EQ(app->LoadedProject(), QStringLiteral("Calibration"));
    EXPECT_EQ(app->LoadedSetup(), QStringLiteral("/setups/Bridge.mxs"));
}
