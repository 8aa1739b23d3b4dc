// The specifications dialog over a scripted family: the step list, the one initialisation, the
// modules the device enables for each step, the file of the selected module (nothing on cancel),
// and what is left to pick when no family builds the unit or a rebuild fails. The save dialog is
// replaced, so nothing waits for an operator.
#include "procedure/ui/SpecsGeneratorFormUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/Exception.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/ProcedureTestUSBUnit.h"
#include "procedure/TestDeviceFactoryUnit.h"
#include "support/QtPrinters.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;
using proceduretests::TFakeDevice;
using proceduretests::TFakeModule;

// A unit of a class the family does not know.
class TSpecsFormUnknownUnit : public devices::TKVInterfaceSlaveUnitUnderTest {
public:
    core::TDateTime AdjustmentDate() override { return 0; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return false; }
};

// A module whose plan names the module and the step it was prepared for.
class TSpecsFormModule : public TFakeModule {
public:
    using TFakeModule::TFakeModule;
    void PrepareAdjustment() override { AddFakeTest(tgAI, 0, ModuleName() + QStringLiteral("Adjustment")); }
    void PrepareCheck() override { AddFakeTest(tgAI, 0, ModuleName() + QStringLiteral("Check")); }
};

// The device of the family: modules A, B and C, of which an adjustment leaves B out.
class TSpecsFormDevice : public TFakeDevice {
public:
    TSpecsFormDevice() { ++Alive; }
    ~TSpecsFormDevice() override { --Alive; }
    void InitEnabledModules() override
    {
        TTestDevice::InitEnabledModules();
        if (CalibrationStep() == csAdjustment)
            std::erase_if(EnabledModules(),
                          [](const TDeviceModule* AModule) { return AModule->ModuleName() == QLatin1String("B"); });
    }
    static inline int Alive = 0;
};

struct TSpecsFormFamilyScript {
    QStringList Modules{"A", "B", "C"};
    TTestDeviceBuildStatus Status = dbsValid;
};

class TSpecsFormFactory : public TTestDeviceFactory {
public:
    explicit TSpecsFormFactory(const TSpecsFormFamilyScript& AScript) : FScript(AScript) {}
    std::unique_ptr<TTestDevice> CreateTestDevice(devices::TUnitUnderTest* AUUT) override
    {
        TTestDeviceFactory::CreateTestDevice(AUUT);
        return std::make_unique<TSpecsFormDevice>();
    }
    TTestDeviceBuildStatus BuildModules(TTestDevice& ADevice) override
    {
        for (const QString& name : FScript.Modules)
            ADevice.AddModule(std::make_unique<TSpecsFormModule>(name));
        return FScript.Status;
    }

private:
    const TSpecsFormFamilyScript& FScript;
};

class SpecsGeneratorForm : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        TSpecsFormDevice::Alive = 0;
        TTestDeviceFactory::SetTestDeviceFactoryClass(
            tfsUSB, {QStringLiteral("TSpecsFormFactory"),
                     [](devices::TUnitUnderTest& AUUT) {
                         return dynamic_cast<proceduretests::TProcedureTestUSBUnit*>(&AUUT) != nullptr;
                     },
                     [this]() { return std::make_unique<TSpecsFormFactory>(FScript); }});
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs << AMessage;
            return ADefault;
        });
        FForm->SetSaveFileDialog([this](QWidget* AOwner, const QString& ASuggestedName, QString& AFileName) {
            EXPECT_EQ(AOwner, FForm.get());
            FSuggestedNames << ASuggestedName;
            AFileName = FChosenFile;
            return !FChosenFile.isEmpty();
        });
    }
    void TearDown() override
    {
        FForm.reset();
        EXPECT_EQ(TSpecsFormDevice::Alive, 0);
        core::SetMessageDialogHook({});
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        ProcedureOptionsFixture::TearDown();
    }
    QStringList Listed() const
    {
        QStringList names;
        for (int i = 0; i < FForm->ModulesList()->count(); ++i)
            names << FForm->ModulesList()->item(i)->text();
        return names;
    }
    QString ShowError()
    {
        try {
            FForm->show();
            FForm->hide();
            return QString();
        } catch (const core::Exception& error) {
            return error.Message();
        }
    }
    QByteArray FileText(const QString& AFile) const
    {
        QFile file(AFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FDir;
    TSpecsFormFamilyScript FScript;
    std::unique_ptr<proceduretests::TProcedureTestUSBUnit> FUnit = devices::TUnitUnderTest::Create<proceduretests::TProcedureTestUSBUnit>();
    std::unique_ptr<TSpecsGeneratorForm> FForm = std::make_unique<TSpecsGeneratorForm>();
    QStringList FDialogs;
    QStringList FSuggestedNames;
    QString FChosenFile;
};

TEST_F(SpecsGeneratorForm, StartsOnCheckAndIsInitialisedOnce)
{
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Procedure specifications generator"));
    QStringList steps;
    for (int i = 0; i < FForm->ComboBoxStep()->count(); ++i)
        steps << FForm->ComboBoxStep()->itemText(i);
    EXPECT_EQ(steps, (QStringList{"None", "Adjustment", "Check"}));
    EXPECT_EQ(FForm->ComboBoxStep()->currentText(), QStringLiteral("Check"));
    EXPECT_EQ(FForm->CalStep(), csCheck);
    EXPECT_EQ(ShowError(), QStringLiteral("Specs generator form must be initialized before it is shown!"));

    FForm->Init(FUnit.get());
    EXPECT_EQ(Listed(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(FForm->ModulesList()->currentRow(), 0);
    EXPECT_TRUE(FForm->GenerateButton()->isEnabled());
    ASSERT_NE(FForm->Device(), nullptr);
    EXPECT_EQ(FForm->Device()->CalibrationStep(), csCheck);
    EXPECT_EQ(ShowError(), QString());

    try {
        FForm->Init(FUnit.get());
        ADD_FAILURE() << "a second Init went through";
    } catch (const core::Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Specs generator form already initialized!"));
    }
    EXPECT_EQ(TSpecsFormDevice::Alive, 1);
}

TEST_F(SpecsGeneratorForm, ChoosingAStepRebuildsTheDeviceWithTheModulesItEnables)
{
    FForm->Init(FUnit.get());
    FForm->ComboBoxStep()->setCurrentIndex(FForm->ComboBoxStep()->findText(QStringLiteral("Adjustment")));
    EXPECT_EQ(FForm->CalStep(), csAdjustment);
    EXPECT_EQ(Listed(), (QStringList{"A", "C"}));
    EXPECT_EQ(FForm->ModulesList()->currentRow(), 0);
    ASSERT_NE(FForm->Device(), nullptr);
    EXPECT_EQ(FForm->Device()->CalibrationStep(), csAdjustment);
    EXPECT_EQ(TSpecsFormDevice::Alive, 1); // the earlier device is gone

    FForm->ComboBoxStep()->setCurrentIndex(FForm->ComboBoxStep()->findText(QStringLiteral("Check")));
    EXPECT_EQ(Listed(), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(FDialogs.isEmpty());
}

TEST_F(SpecsGeneratorForm, GenerateWritesTheSelectedModulesPlanAndCancelWritesNothing)
{
    FForm->Init(FUnit.get());
    FForm->ComboBoxStep()->setCurrentIndex(FForm->ComboBoxStep()->findText(QStringLiteral("Adjustment")));
    // The second entry is C: B is not enabled in an adjustment.
    FForm->ModulesList()->setCurrentRow(1);

    FChosenFile.clear(); // cancelled
    FForm->GenerateButton()->click();
    EXPECT_EQ(FSuggestedNames, QStringList{QStringLiteral("C.xml")});
    EXPECT_TRUE(QDir(FDir.path()).isEmpty());

    FChosenFile = FDir.filePath(QStringLiteral("chosen.xml"));
    FForm->GenerateButton()->click();
    const QByteArray text = FileText(FChosenFile);
    EXPECT_TRUE(text.contains("<Name>C</Name>")) << text.toStdString();
    EXPECT_TRUE(text.contains("<ProcedureType>Adjustment</ProcedureType>"));
    EXPECT_TRUE(text.contains("<CAdjustment"));
    EXPECT_FALSE(text.contains("<AAdjustment"));
    EXPECT_TRUE(FDialogs.isEmpty());

    // A file that cannot be written is reported from the button; called directly it raises.
    FChosenFile = FDir.filePath(QStringLiteral("missing/chosen.xml"));
    FForm->GenerateButton()->click();
    ASSERT_EQ(FDialogs.size(), 1);
    EXPECT_TRUE(FDialogs.front().startsWith(QStringLiteral("Cannot create file"))) << FDialogs.front().toStdString();
    EXPECT_THROW(FForm->GenerateButtonClick(), core::EStreamError);
}

TEST_F(SpecsGeneratorForm, NothingToGenerateWithoutADeviceOrModules)
{
    struct TCase {
        const char* Name;
        bool Unknown; // no family builds the unit
        QStringList Modules;
        bool Shows;
    };
    const TCase cases[] = {
        {"no family builds the unit", true, {"A"}, false},
        {"a device without modules", false, {}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FForm = std::make_unique<TSpecsGeneratorForm>();
        FForm->SetSaveFileDialog([this](QWidget*, const QString& ASuggestedName, QString&) {
            FSuggestedNames << ASuggestedName;
            return false;
        });
        FScript.Modules = c.Modules;
        auto unknown = devices::TUnitUnderTest::Create<TSpecsFormUnknownUnit>();
        FForm->Init(c.Unknown ? static_cast<devices::TUnitUnderTest*>(unknown.get()) : FUnit.get());
        EXPECT_TRUE(Listed().isEmpty());
        EXPECT_FALSE(FForm->GenerateButton()->isEnabled());
        FForm->GenerateButtonClick();
        EXPECT_TRUE(FSuggestedNames.isEmpty());
        EXPECT_EQ(ShowError().isEmpty(), c.Shows);
    }
}

TEST_F(SpecsGeneratorForm, AFailedRebuildLeavesNothingToPick)
{
    FForm->Init(FUnit.get());
    FScript.Status = dbsDeviceNotPresent;
    // From the step list the operator is told.
    FForm->ComboBoxStep()->setCurrentIndex(FForm->ComboBoxStep()->findText(QStringLiteral("Adjustment")));
    EXPECT_EQ(FDialogs, QStringList{QStringLiteral("Device not present.")});
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_FALSE(FForm->GenerateButton()->isEnabled());
    EXPECT_EQ(FForm->Device(), nullptr);
    EXPECT_EQ(TSpecsFormDevice::Alive, 0);
    // Called directly, the error reaches the caller; so it does from the first Init.
    EXPECT_THROW(FForm->ComboBoxStepChange(), core::Exception);
    TSpecsGeneratorForm other;
    EXPECT_THROW(other.Init(FUnit.get()), core::Exception);
}

} // namespace
} // namespace velmora::procedure
