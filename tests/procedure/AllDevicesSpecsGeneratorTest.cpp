// The specifications files of every module type: the folder choice (cancelled: nothing written,
// nothing shown), the step folders, the files of each family with the rows that share a name,
// the overlay's count, a failing module warned about and skipped, a row without a class logged
// and skipped, and the settings each family gets from its rows. Every class of the table is a
// scripted module here.
#include "procedure/AllDevicesSpecsGeneratorUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/Exception.h"
#include "core/threads/NotificationWindowUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;
using proceduretests::TFakeTest;

// What the scripted modules of the table share with the test.
struct TSpecsRowJournal {
    QStringList Calls;                  // "<module name> <step> <channels> <ISO 17025 flag>"
    QMap<QString, std::int32_t> ScalingTypes;
    QStringList AOExtensionModules;
    QString FailingClass;               // its modules raise in specification mode
    std::function<void()> OnPrepare;    // runs in every module's specification mode
    int Alive = 0;
};

// A module of one class of the table. Its plan names its class and the preparation it had, so
// that a file tells which module wrote it and for which run.
class TSpecsRowModule : public TDeviceModule {
public:
    TSpecsRowModule(const TSpecsModuleRow& ARow, TSpecsRowJournal& AJournal)
        : FClassName(ARow.ClassName), FJournal(AJournal)
    {
        ++FJournal.Alive;
        if (ARow.SensorScalingType >= 0)
            FJournal.ScalingTypes.insert(ARow.ModuleName, ARow.SensorScalingType);
        if (ARow.HasAOExtension)
            FJournal.AOExtensionModules << ARow.ModuleName;
    }
    ~TSpecsRowModule() override { --FJournal.Alive; }

    void WriteSpecsPrepareModule(TCalibrationStep AStep, std::int32_t AChannels, bool AISO) override
    {
        FJournal.Calls << QStringLiteral("%1 %2 %3 %4")
                              .arg(ModuleName(), CalibrationStepToString(AStep))
                              .arg(AChannels)
                              .arg(AISO ? "ISO" : "-");
        if (FJournal.OnPrepare)
            FJournal.OnPrepare();
        if (FClassName == FJournal.FailingClass)
            throw core::Exception(QStringLiteral("No plan for this module"));
        TDeviceModule::WriteSpecsPrepareModule(AStep, AChannels, AISO);
    }
    void PrepareAdjustment() override { AddPlan(QStringLiteral("PrepareAdjustment")); }
    void PrepareCheck() override { AddPlan(QStringLiteral("PrepareCheck")); }
    void PrepareISO17025Check() override { AddPlan(QStringLiteral("PrepareISO17025Check")); }
    QString GetSerialNumber() const override { return QString(); }
    QString GetReportFolder() const override { return QString(); }
    QString ClassName() const override { return FClassName; }

private:
    void AddPlan(const QString& AMethod)
    {
        AddTest(std::make_unique<TFakeTest>(tgAI, 0, FClassName));
        AddTest(std::make_unique<TFakeTest>(tgAI, 0, AMethod));
    }

    QString FClassName;
    TSpecsRowJournal& FJournal;
};

class TRecordingSpecsOverlay : public ISpecsProgressOverlay {
public:
    struct TCall {
        QString Kind;
        std::int32_t ID;
        double Percents;
        QString Text;
    };
    std::int32_t Show(const QString& AText, double APercents) override
    {
        Calls.push_back({QStringLiteral("Show"), 0, APercents, AText});
        return 17;
    }
    void Update(std::int32_t AID, double APercents, const QString& AText) override
    {
        Calls.push_back({QStringLiteral("Update"), AID, APercents, AText});
    }
    void Hide(std::int32_t AID) override { Calls.push_back({QStringLiteral("Hide"), AID, 0, QString()}); }

    std::vector<TCall> Updates() const
    {
        std::vector<TCall> updates;
        for (const TCall& call : Calls)
            if (call.Kind == QLatin1String("Update"))
                updates.push_back(call);
        return updates;
    }
    std::vector<TCall> Calls;
};

// Every class of the table installed as a scripted module, a recording overlay, a dialog hook
// that records every message, the base folder in a temporary folder, an open general log.
class AllDevicesSpecsGenerator : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FBase.isValid());
        std::set<QString> classes;
        for (const TSpecsModuleRow& row : TAllDevicesSpecsGenerator::ModuleRows())
            classes.insert(row.ClassName);
        for (const QString& name : classes)
            Install(name);
        core::SetLogging(FLogging.get());
        FLogging->StartLog(FLogging->Log(), QStringLiteral("SpecsTest"));
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType,
                                          const core::TMsgDlgButtons& AButtons, core::TModalResult ADefault,
                                          core::TSoundFile) {
            EXPECT_EQ(AType, core::mtWarning);
            EXPECT_EQ(AButtons, core::TMsgDlgButtons{core::mbOK});
            FDialogs << AMessage;
            if (FDialogFails)
                throw core::Exception(QStringLiteral("No dialog"));
            return ADefault;
        });
    }
    void TearDown() override
    {
        core::SetMessageDialogHook({});
        core::SetLogging(nullptr);
        TAllDevicesSpecsGenerator::ResetSpecsModuleClasses();
        EXPECT_EQ(FJournal.Alive, 0);
        ProcedureOptionsFixture::TearDown();
    }
    void Install(const QString& AClassName)
    {
        ASSERT_TRUE(TAllDevicesSpecsGenerator::SetSpecsModuleClass(
            {AClassName, [this](const TSpecsModuleRow& ARow) -> std::unique_ptr<TDeviceModule> {
                 return std::make_unique<TSpecsRowModule>(ARow, FJournal);
             }}));
    }
    // A generator with the recording overlay whose folder choice answers the base folder.
    std::unique_ptr<TAllDevicesSpecsGenerator> MakeGenerator(bool AChosen = true)
    {
        auto generator = std::make_unique<TAllDevicesSpecsGenerator>();
        generator->SetProgressOverlay(&FOverlay);
        generator->SetOnAskBaseFolder([this, AChosen](QString& AFolder) {
            AFolder = FBase.path();
            return AChosen;
        });
        return generator;
    }
    QStringList Entries(const QString& AFolder, QDir::Filters AFilter = QDir::Files) const
    {
        return QDir(FBase.filePath(AFolder)).entryList(AFilter | QDir::NoDotAndDotDot, QDir::Name);
    }
    QByteArray FileText(const QString& AFile) const
    {
        QFile file(FBase.filePath(AFile));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString GeneralLogText() const
    {
        QFile file(FLogging->Log().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    QTemporaryDir FBase;
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    TSpecsRowJournal FJournal;
    TRecordingSpecsOverlay FOverlay;
    QStringList FDialogs;
    bool FDialogFails = false;
};

TEST_F(AllDevicesSpecsGenerator, CancellingTheFolderChoiceWritesNothingAndShowsNothing)
{
    for (const bool handler : {true, false}) {
        SCOPED_TRACE(handler ? "cancelled" : "no folder choice installed");
        auto generator = MakeGenerator(false);
        if (!handler)
            generator->SetOnAskBaseFolder({});
        generator->GenerateSpecs(csCheck);
        EXPECT_TRUE(Entries(QString(), QDir::AllEntries).isEmpty());
        EXPECT_TRUE(FOverlay.Calls.empty());
        EXPECT_TRUE(FJournal.Calls.isEmpty());
        EXPECT_TRUE(FDialogs.isEmpty());
    }
}

TEST_F(AllDevicesSpecsGenerator, EachStepWritesIntoItsFolderWithThePlanOfThatStep)
{
    struct TCase {
        TCalibrationStep Step;
        bool ISO;
        const char* Folder;
        const char* Preparation;
    };
    const TCase cases[] = {
        {csAdjustment, false, "Adjustment", "PrepareAdjustment"},
        {csAdjustment, true, "Adjustment", "PrepareAdjustment"}, // the flag only concerns checks
        {csCheck, false, "Check", "PrepareCheck"},
        {csCheck, true, "CheckISO17025", "PrepareISO17025Check"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Folder) + (c.ISO ? " ISO" : ""));
        QDir(FBase.path()).removeRecursively();
        QDir().mkpath(FBase.path());
        FJournal.Calls.clear();
        auto generator = MakeGenerator();
        generator->SetIsISO17025Calibration(c.ISO);
        generator->GenerateSpecs(c.Step);

        EXPECT_EQ(Entries(QString(), QDir::Dirs), QStringList{QString::fromLatin1(c.Folder)});
        EXPECT_EQ(Entries(c.Folder, QDir::Dirs), (QStringList{"KVI", "ORBEN", "PELMIR", "TAVREN"}));
        const QByteArray file = FileText(c.Folder + QStringLiteral("/TAVREN/TAVREN_LA.xml"));
        EXPECT_TRUE(file.contains("<ProcedureType>" + CalibrationStepToString(c.Step).toUtf8() + "</ProcedureType>"));
        EXPECT_TRUE(file.contains(QByteArray("<") + c.Preparation));
        // Every module in specification mode with one analog channel and the generator's flag.
        ASSERT_EQ(FJournal.Calls.size(), 91);
        const QString tail = QStringLiteral(" %1 1 %2").arg(CalibrationStepToString(c.Step), c.ISO ? "ISO" : "-");
        for (const QString& call : FJournal.Calls)
            EXPECT_TRUE(call.endsWith(tail)) << call.toStdString();
        EXPECT_TRUE(FDialogs.isEmpty());
    }
}

TEST_F(AllDevicesSpecsGenerator, AFullRunWritesEveryFamilyAndCountsTheOverlayTo91)
{
    // An earlier file of the same name is replaced.
    QDir().mkpath(FBase.filePath(QStringLiteral("Check/TAVREN")));
    QFile old(FBase.filePath(QStringLiteral("Check/TAVREN/TAVREN_LA.xml")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier file");
    old.close();

    auto generator = MakeGenerator();
    EXPECT_EQ(generator->AllModulesCount(), 91);
    generator->GenerateSpecs(csCheck);

    EXPECT_EQ(Entries(QStringLiteral("Check/TAVREN")).size(), 21);
    EXPECT_EQ(Entries(QStringLiteral("Check/PELMIR")).size(), 20); // "PELMIR_ACC" twice
    EXPECT_EQ(Entries(QStringLiteral("Check/ORBEN")).size(), 25);  // "ORBEN_AO" twice
    EXPECT_EQ(Entries(QStringLiteral("Check/KVI")).size(), 23);
    EXPECT_TRUE(Entries(QStringLiteral("Check/KVI")).contains(QStringLiteral("KIV_QUORVEL.xml")));
    EXPECT_TRUE(FileText(QStringLiteral("Check/TAVREN/TAVREN_LA.xml")).contains("<TTavrenLATestModule"));
    // The later of two rows of one name wrote the file; the module carries the row's name.
    const QByteArray orbenAO = FileText(QStringLiteral("Check/ORBEN/ORBEN_AO.xml"));
    EXPECT_TRUE(orbenAO.contains("<TOrbenAO1Module"));
    EXPECT_FALSE(orbenAO.contains("<TOrbenAOModule"));
    EXPECT_TRUE(orbenAO.contains("<Name>ORBEN_AO</Name>"));
    // Every module is released once its file is written, before the generator goes.
    EXPECT_EQ(FJournal.Alive, 0);
    EXPECT_EQ(generator->Step(), 91);

    ASSERT_EQ(FOverlay.Calls.size(), 93U);
    EXPECT_EQ(FOverlay.Calls.front().Kind, QStringLiteral("Show"));
    EXPECT_EQ(FOverlay.Calls.front().Text, QStringLiteral("Generating specifications..."));
    EXPECT_EQ(FOverlay.Calls.front().Percents, -1);
    const std::vector<TRecordingSpecsOverlay::TCall> updates = FOverlay.Updates();
    for (int i = 0; i < 91; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(updates[i].ID, 17);
        EXPECT_EQ(updates[i].Text, QStringLiteral("Generating specifications: %1/91...").arg(i + 1));
        EXPECT_NEAR(updates[i].Percents, 100.0 * i / 91, 1e-9);
    }
    EXPECT_EQ(FOverlay.Calls.back().Kind, QStringLiteral("Hide"));
    EXPECT_EQ(FOverlay.Calls.back().ID, 17);
}

TEST_F(AllDevicesSpecsGenerator, AFailingModuleIsWarnedAboutWithItsClassNameAndTheRunGoesOn)
{
    struct TCase {
        const char* Name;
        const char* Folder;
        const char* File;
        const char* Class;
        const char* Error; // the message's start after "Error: "
        int Files;
    };
    const TCase cases[] = {
        {"specification mode raises", "Check/PELMIR", "PELMIR_STG.xml", "TPelmirSTGTestModule",
         "No plan for this module", 19},
        {"the file cannot be created", "Check/ORBEN", "ORBEN_HV.xml", "TOrbenHVModule", "Cannot create file", 24},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(FBase.path()).removeRecursively();
        QDir().mkpath(FBase.path());
        FDialogs.clear();
        FOverlay.Calls.clear();
        FJournal.FailingClass.clear();
        if (QByteArray(c.Name).startsWith("specification"))
            FJournal.FailingClass = QString::fromLatin1(c.Class);
        else // a folder in the file's place
            QDir().mkpath(FBase.filePath(QString::fromLatin1(c.Folder) + QLatin1Char('/') + c.File));

        auto generator = MakeGenerator();
        generator->GenerateSpecs(csCheck);

        ASSERT_EQ(FDialogs.size(), 1);
        const QString start = QStringLiteral("Specs XML generation failed for \"%1\" module.\r\n\r\nError: %2")
                                  .arg(QString::fromLatin1(c.Class), QString::fromLatin1(c.Error));
        EXPECT_TRUE(FDialogs.front().startsWith(start)) << FDialogs.front().toStdString();
        EXPECT_EQ(Entries(c.Folder).size(), c.Files);
        EXPECT_FALSE(Entries(c.Folder).contains(QString::fromLatin1(c.File)));
        // The failed module is not counted; every module after it is written.
        const std::vector<TRecordingSpecsOverlay::TCall> updates = FOverlay.Updates();
        ASSERT_EQ(updates.size(), 90U);
        EXPECT_EQ(updates.back().Text, QStringLiteral("Generating specifications: 90/91..."));
        EXPECT_EQ(Entries(QStringLiteral("Check/KVI")).size(), 23);
        EXPECT_EQ(FJournal.Alive, 0);
    }
}

TEST_F(AllDevicesSpecsGenerator, ARowWithoutAClassIsLoggedAndSkipped)
{
    TSpecsModuleClass emptied;
    emptied.ClassName = QStringLiteral("TKVI_THModule");
    ASSERT_TRUE(TAllDevicesSpecsGenerator::SetSpecsModuleClass(emptied));
    EXPECT_EQ(TAllDevicesSpecsGenerator::SpecsModuleClass(QStringLiteral("TKVI_THModule")), nullptr);
    // A class no row names is refused.
    EXPECT_FALSE(TAllDevicesSpecsGenerator::SetSpecsModuleClass(
        {QStringLiteral("TNoSuchModule"), [](const TSpecsModuleRow&) { return std::unique_ptr<TDeviceModule>(); }}));
    EXPECT_EQ(TAllDevicesSpecsGenerator::SpecsModuleClass(QStringLiteral("TNoSuchModule")), nullptr);

    auto generator = MakeGenerator();
    EXPECT_EQ(generator->AllModulesCount(), 91);
    generator->GenerateSpecs(csCheck);

    EXPECT_EQ(Entries(QStringLiteral("Check/KVI")).size(), 16);
    EXPECT_FALSE(Entries(QStringLiteral("Check/KVI")).contains(QStringLiteral("KVI_TH-K.xml")));
    EXPECT_TRUE(FDialogs.isEmpty());
    EXPECT_EQ(FOverlay.Updates().size(), 84U);
    const QString log = GeneralLogText();
    for (const char* name : {"KVI_TH-K", "KVI_TH-J", "KVI_TH-T", "KVI_TH-R", "KVI_TH-S", "KVI_TH-E", "KVI_TH-C"})
        EXPECT_TRUE(log.contains(QStringLiteral("Specs XML generation skipped for \"%1\": no \"TKVI_THModule\" module "
                                                "object.")
                                     .arg(QString::fromLatin1(name))))
            << name;
}

TEST_F(AllDevicesSpecsGenerator, AnErrorThatEscapesStillRemovesTheOverlayText)
{
    FJournal.FailingClass = QStringLiteral("TTavrenLVTestModule");
    FDialogFails = true;
    auto generator = MakeGenerator();
    EXPECT_THROW(generator->GenerateSpecs(csCheck), core::Exception);
    ASSERT_FALSE(FOverlay.Calls.empty());
    EXPECT_EQ(FOverlay.Calls.back().Kind, QStringLiteral("Hide"));
    EXPECT_EQ(FOverlay.Calls.back().ID, 17);
    EXPECT_EQ(FOverlay.Updates().size(), 1U); // "TAVREN_LA" only
}

TEST_F(AllDevicesSpecsGenerator, TheFamiliesGetTheSettingsOfTheirRows)
{
    auto generator = MakeGenerator();
    // The thermocouple adapters by the scaling type numbers: 0 K, 1 J, 2 T, 3 E, 4 R, 5 S, 9 C.
    const QMap<QString, std::int32_t> thermocouples{{"KVI_TH-K", 0}, {"KVI_TH-J", 1}, {"KVI_TH-T", 2},
                                                    {"KVI_TH-E", 3}, {"KVI_TH-R", 4}, {"KVI_TH-S", 5},
                                                    {"KVI_TH-C", 9}};
    EXPECT_EQ(FJournal.ScalingTypes, thermocouples);
    EXPECT_EQ(FJournal.AOExtensionModules, QStringList{QStringLiteral("ORBEN_STGM")});
    // Each module carries the name of its row.
    const TModulesDict& kvi = generator->ModulesDict(smfKVI);
    ASSERT_EQ(kvi.Count(), 23);
    EXPECT_EQ(kvi.Items(22).Module()->ModuleName(), QStringLiteral("KVI_TH-C"));
    EXPECT_EQ(kvi.Items(22).ClassName(), QStringLiteral("TKVI_THModule"));
}

TEST_F(AllDevicesSpecsGenerator, TheProgramsOverlayHoldsTheTextOnlyWhileGenerating)
{
    // One class only, so that the run ends long before the overlay would draw its window.
    TAllDevicesSpecsGenerator::ResetSpecsModuleClasses();
    Install(QStringLiteral("TTavrenLATestModule"));
    core::TThreadExPtr<core::TNotificationWindowThread> overlay = core::TThreadEx::Create<core::TNotificationWindowThread>();
    std::vector<int> shown;
    FJournal.OnPrepare = [&]() { shown.push_back(overlay->NotificationCount()); };

    auto generator = MakeGenerator();
    generator->SetNotificationWindow(overlay.get());
    EXPECT_EQ(generator->NotificationWindow(), overlay.get());
    generator->GenerateSpecs(csCheck);

    EXPECT_EQ(shown, std::vector<int>{1});
    EXPECT_EQ(overlay->NotificationCount(), 0);
    EXPECT_TRUE(FOverlay.Calls.empty()); // the overlay thread replaced the recording one
    EXPECT_EQ(Entries(QStringLiteral("Check/TAVREN")), QStringList{QStringLiteral("TAVREN_LA.xml")});
}

} // namespace
} // namespace velmora::procedure
