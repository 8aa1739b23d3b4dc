// The accuracy table editor over a temporary accuracy folder: the scaled columns of the
// calibrator tables, the tabs of the multimeters, the lock, the row count and the writing of the
// shown model's file when another model is chosen and when the editor closes.
#include "app/tools/ExtDevicesUncertaintiesFormUnit.h"

#include "app/tools/ToolsTestHelpers.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/ProgramFolder.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/UserDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

using toolstests::TToolsDialogScope;

class AccuracyTableEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        core::ReinitializeFormatSettings();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        FPreviousDialogs = core::SetUserDialogs(FUserDialogs);
        FForm = std::make_unique<TExtDevicesUncertaintiesForm>();
    }
    void TearDown() override
    {
        FForm.reset();
        core::SetUserDialogs(FPreviousDialogs);
        core::ResetUserLocale();
        core::ReinitializeFormatSettings();
    }
    QString Folder() const { return FDir.path() + QStringLiteral("/Templates/ExtDeviceUncertainties"); }
    QString File(const char* AModel) const { return Folder() + QLatin1Char('/') + QLatin1String(AModel) + QStringLiteral(".xml"); }
    int ColumnOf(const QString& AName) const
    {
        for (int i = 0; i < FForm->Grid->ColCount(); ++i)
            if (FForm->Grid->Columns()[static_cast<std::size_t>(i)].Name == AName)
                return i;
        return -1;
    }
    controls::TKVCellProps Cell(int ACol, int ARow)
    {
        controls::TKVCellProps props;
        props.InitFromColumn(FForm->Grid->Columns()[static_cast<std::size_t>(ACol)]);
        FForm->Grid->OnCellGetProps(FForm->Grid, ACol, ARow, props);
        return props;
    }
    void Input(const QString& AColumn, int ARow, const QString& AText)
    {
        controls::TKVCellInput input;
        input.SetText(AText);
        FForm->Grid->OnCellInput(FForm->Grid, ColumnOf(AColumn), ARow, input);
    }
    void Unlock()
    {
        FDialogs.Answers.push_back(core::mrYes);
        FForm->LockedButton->click();
    }
    void SetRows(const QString& AAnswer)
    {
        FUserDialogs->Answer(true, {AAnswer});
        FForm->NumOfUncertaintiesButton->click();
    }

    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    TToolsDialogScope FDialogs;
    std::shared_ptr<core::TRecordingUserDialogs> FUserDialogs = std::make_shared<core::TRecordingUserDialogs>();
    std::shared_ptr<core::IUserDialogs> FPreviousDialogs;
    std::unique_ptr<TExtDevicesUncertaintiesForm> FForm;
};

TEST_F(AccuracyTableEditor, TheRelativeColumnsEditOneFieldAndAbsoluteMicroUnitsAreScaled)
{
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Signal generator uncertainties"));
    EXPECT_EQ(FForm->ComboBoxModel->currentText(), QStringLiteral("Fluke5500A"));
    Unlock();
    SetRows(QStringLiteral("2"));
    ASSERT_EQ(FForm->SigGenUncert().DCVoltageUncert().size(), 2U);
    EXPECT_EQ(FUserDialogs->Requests.back().Caption, QStringLiteral("Number of uncertainties"));
    EXPECT_EQ(FUserDialogs->Requests.back().Prompts, QStringList{QStringLiteral("DC Voltage")});

    Input(QStringLiteral("Rel uncertainty [PPM]"), 1, QStringLiteral("2"));
    EXPECT_EQ(Cell(ColumnOf(QStringLiteral("Rel uncertainty [%]")), 1).Text(), QStringLiteral("0.0002"));
    EXPECT_DOUBLE_EQ(FForm->SigGenUncert().DCVoltageUncert()[0]->RelUncert, 2e-6);
    Input(QStringLiteral("Abs uncertainty [uV]"), 2, QStringLiteral("5"));
    EXPECT_DOUBLE_EQ(FForm->SigGenUncert().DCVoltageUncert()[1]->AbsUncert, 5e-6);
    EXPECT_EQ(Cell(ColumnOf(QStringLiteral("Abs uncertainty [uV]")), 2).Text(), QStringLiteral("5"));
    Input(QStringLiteral("Abs uncertainty [uV]"), 2, QStringLiteral("five"));
    EXPECT_DOUBLE_EQ(FForm->SigGenUncert().DCVoltageUncert()[1]->AbsUncert, 5e-6);
    ASSERT_FALSE(FDialogs.Texts().isEmpty());
    EXPECT_EQ(FDialogs.Texts().back(),
              QStringLiteral("Abs uncertainty [uV]: \"five\" is not a number; the cell keeps its value."));

    FForm->ModeSelect->setCurrentIndex(3); // "Resistance"
    SetRows(QStringLiteral("1"));
    Input(QStringLiteral("Abs uncertainty [Ohm]"), 1, QStringLiteral("5"));
    EXPECT_DOUBLE_EQ(FForm->SigGenUncert().ResistanceUncert()[0]->AbsUncert, 5);
    FForm->ModeSelect->setCurrentIndex(4); // "Temperature"
    SetRows(QStringLiteral("1"));
    Input(QStringLiteral("TC Type"), 1, QStringLiteral("K"));
    EXPECT_EQ(FForm->SigGenUncert().TemperatureUncert()[0]->TCType, QStringLiteral("K"));
}

TEST_F(AccuracyTableEditor, KeysightHidesTheTwoCalibratorOnlyTabs)
{
    FForm->ComboBoxManufacturer->setCurrentText(QStringLiteral("Keysight"));
    EXPECT_EQ(FForm->Manufacturer(), edmKeysight);
    EXPECT_EQ(FForm->ComboBoxModel->currentText(), QStringLiteral("Keysight34410A"));
    EXPECT_EQ(FForm->ComboBoxModel->count(), 4);
    EXPECT_FALSE(FForm->ModeSelect->isTabVisible(2));
    EXPECT_FALSE(FForm->ModeSelect->isTabVisible(4));
    EXPECT_NE(ColumnOf(QStringLiteral("Error of range [%]")), -1);
    FForm->ComboBoxManufacturer->setCurrentText(QStringLiteral("FLUKE"));
    EXPECT_TRUE(FForm->ModeSelect->isTabVisible(2));
    EXPECT_TRUE(FForm->ModeSelect->isTabVisible(4));
    EXPECT_EQ(FForm->ComboBoxModel->count(), 11);
}

TEST_F(AccuracyTableEditor, WhileLockedNothingChanges)
{
    FForm->SigGenUncert().SetNumOfDCVoltageUncert(1);
    FForm->ModeSelectChange();
    EXPECT_TRUE(FForm->Locked());
    EXPECT_FALSE(FForm->NumOfUncertaintiesButton->isEnabled());
    EXPECT_FALSE(FForm->ConfidenceCombo->isEnabled());
    EXPECT_EQ(Cell(0, 1).KVGridColType(), controls::ctNumber);
    Input(QStringLiteral("Range max [V]"), 1, QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(FForm->SigGenUncert().DCVoltageUncert()[0]->MaxRange, 0);
    FForm->NumOfUncertaintiesButtonClick();
    EXPECT_TRUE(FUserDialogs->Requests.empty());

    FDialogs.Answers.push_back(core::mrNo);
    FForm->LockedButton->click();
    EXPECT_TRUE(FForm->Locked());
    EXPECT_EQ(FDialogs.Texts(), QStringList{QStringLiteral("Are you sure you want to unlock uncertainty settings?")});
    Unlock();
    EXPECT_EQ(FForm->LockedButton->text(), QStringLiteral("Lock"));
    Input(QStringLiteral("Range max [V]"), 1, QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(FForm->SigGenUncert().DCVoltageUncert()[0]->MaxRange, 10);
    FForm->ConfidenceCombo->setCurrentIndex(4);
    EXPECT_EQ(FForm->SigGenUncert().InputConfidenceLevel(), instruments::cl100_rectangular);
}

TEST_F(AccuracyTableEditor, RowCountsFromZeroUpAndBadCountsChangeNothing)
{
    Unlock();
    struct TCase {
        const char* Answer;
        int Rows;
    };
    const TCase cases[] = {{"3", 3}, {"abc", 3}, {"1", 1}, {"0", 0}, {"2", 2}, {"-1", 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Answer);
        SetRows(QString::fromLatin1(c.Answer));
        EXPECT_EQ(static_cast<int>(FForm->SigGenUncert().DCVoltageUncert().size()), c.Rows);
        EXPECT_EQ(FForm->Grid->StaticRowCount(), c.Rows + 1);
    }
}

TEST_F(AccuracyTableEditor, ChoosingAnotherModelAndClosingWriteTheShownFiles)
{
    EXPECT_FALSE(QFile::exists(File("Fluke5500A")));
    FForm->ComboBoxModel->setCurrentText(QStringLiteral("Fluke5502E"));
    EXPECT_TRUE(QFile::exists(File("Fluke5500A")));
    EXPECT_FALSE(QFile::exists(File("Fluke5502E")));

    Unlock();
    SetRows(QStringLiteral("1"));
    Input(QStringLiteral("Range max [V]"), 1, QStringLiteral("11"));
    FForm->ComboBoxManufacturer->setCurrentText(QStringLiteral("Keysight"));
    FForm.reset();
    EXPECT_TRUE(QFile::exists(File("Fluke5502E")));
    EXPECT_TRUE(QFile::exists(File("Keysight34410A")));

    instruments::TSignalGeneratorUncertainties reread;
    reread.LoadSettings(File("Fluke5502E"));
    ASSERT_EQ(reread.DCVoltageUncert().size(), 1U);
    EXPECT_DOUBLE_EQ(reread.DCVoltageUncert()[0]->MaxRange, 11);
}

} // namespace
} // namespace velmora::app
