// The overview report window driven through its buttons and grid: an empty selection, adding,
// removing and reordering files, the cells of a file (serial, calibration date older than a
// month, pass or fail, a file without result data), the merge marks with the warnings they raise,
// and "Find from device" without units.
#include "reports/ui/OverviewReportFormUnit.h"

#include "controls/KVIconButton.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/runtime/DateTime.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "procedure/MarokinFakes.h"
#include "platform/system/ShellOpen.h"
#include "reports/ReportsTestHelpers.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>

namespace velmora::reports {
namespace {

// Write() changes this file by replacing literal text, so it must keep its SN, Location,
// CalibrationPass and Time elements exactly as they are spelled there. The path is joined to
// VELMORA_TEST_DATA_DIR by the preprocessor, which therefore has to be a string literal.
const QString KOverviewFormFixture =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../reports/data/ResultFixture.xml"));

// Read only by the archive test, which copies from here into its own program folder.
const QString KOverviewFormTemplates =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/Reports"));

// What one written result file differs in. Name is a bare file name inside FDir, so two entries
// with the same name overwrite each other.
struct TOverviewFormFile {
    const char* Name;
    const char* Serial;
    const char* Location;
    bool Pass;
    bool Today; // else calibrated on 5 March 2024
};

// Each test gets its own folder, options and form. Message boxes and the file dialog are replaced
// by members, so no test waits for a user.
class OverviewReportForm : public reportstests::ReportsOptionsFixture {
protected:
    // The options are registered and the message hook is set before the form is made, so its
    // constructor already finds both. A failed ASSERT here skips the test body, but TearDown still
    // runs.
    void SetUp() override
    {
        ReportsOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FOptions.SetDatabasePath(FDir.path());
        // Records each message and answers it at once, so a button click in a test returns with
        // the whole action done.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs << AMessage;
            // Prepared answers are used up front to back; once they run out, each dialog gets its
            // own default answer.
            if (FAnswers.empty())
                return ADefault;
            const core::TModalResult answer = FAnswers.front();
            FAnswers.pop_front();
            return answer;
        });
        FForm = std::make_unique<TOverviewReportForm>();
        // The lambda reads FChosen when the dialog is asked, so a test can change the list between
        // two clicks on Add.
        FForm->SetOpenFilesDialog([this](const QString&) { return FChosen; });
    }
    void TearDown() override
    {
        // The form goes first: the hook captures this fixture, and the base class then takes away
        // the options the form was made with.
        FForm.reset();
        core::SetMessageDialogHook({});
        ReportsOptionsFixture::TearDown();
    }
    // Writes a variant of the fixture to FDir and returns its full path. The file is flushed and
    // closed when the local QFile goes out of scope, so the form can read it in full afterwards.
    QString Write(const TOverviewFormFile& AFile) const
    {
        QFile fixture(KOverviewFormFixture);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method
        // returns a QString.
        EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(fixture.readAll());
        // With Serial "S1" the element <SN>12345</SN> becomes <SN>S1</SN>. The replacement changes
        // nothing, and reports nothing, when the text is not found.
        text.replace(QStringLiteral("<SN>12345</SN>"), QStringLiteral("<SN>%1</SN>").arg(QLatin1String(AFile.Serial)));
        text.replace(QStringLiteral("<Location>Lab 2</Location>"),
                     QStringLiteral("<Location>%1</Location>").arg(QLatin1String(AFile.Location)));
        if (!AFile.Pass)
            text.replace(QStringLiteral("<CalibrationPass>True</CalibrationPass>"),
                         QStringLiteral("<CalibrationPass>False</CalibrationPass>"));
        // Taken from the current date, so that the file counts as fresh on whatever day the tests
        // run. Without it the fixture's old time stays, which the form marks as an error.
        if (AFile.Today)
            text.replace(QStringLiteral("<Time>05.03.2024 14:07:09</Time>"),
                         QStringLiteral("<Time>%1 09:00:00</Time>")
                             .arg(core::FormatDateTime(QStringLiteral("dd.mm.yyyy"), core::Now())));
        const QString name = FDir.filePath(QLatin1String(AFile.Name));
        QFile out(name);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
        return name;
    }
    // Writes the files first, then clicks Add, whose dialog returns their paths. FChosen is
    // replaced, but the form's selection is not: a second call adds rows below the ones already
    // there.
    void AddFiles(std::initializer_list<TOverviewFormFile> AFiles)
    {
        FChosen.clear();
        for (const TOverviewFormFile& file : AFiles)
            FChosen << Write(file);
        QTest::mouseClick(FForm->AddButton, Qt::LeftButton);
    }
    // Five files that differ only in name and serial number, so the serial column alone shows
    // which rows are left and in what order.
    void AddFive()
    {
        AddFiles({{"Report_1.xml", "S1", "Lab 2", true, true},
                  {"Report_2.xml", "S2", "Lab 2", true, true},
                  {"Report_3.xml", "S3", "Lab 2", true, true},
                  {"Report_4.xml", "S4", "Lab 2", true, true},
                  {"Report_5.xml", "S5", "Lab 2", true, true}});
    }
    // Asks the grid's own handler for the cell, so nothing has to be painted. Row 0 is the header
    // and file n is in row n; the columns are 0 number, 1 file name, 2 serial, 3 calibration date,
    // 4 pass or fail, 5 merge button.
    controls::TKVCellProps Cell(int ACol, int ARow) const
    {
        controls::TKVCellProps props;
        FForm->FilesGrid->OnCellGetProps(FForm->FilesGrid, ACol, ARow, props);
        return props;
    }
    QStringList Column(int ACol) const
    {
        // Starts below the header: with three files RowCount() is 4 and rows 1 to 3 are read.
        QStringList texts;
        for (int row = 1; row < FForm->FilesGrid->RowCount(); ++row)
            texts << Cell(ACol, row).Text();
        return texts;
    }
    // Clears first, so that ARow is the only selected row whatever was selected before.
    void Select(int ARow)
    {
        FForm->FilesGrid->ClearSelection();
        FForm->FilesGrid->SelectRow(ARow);
    }

    // Serves as the database path and holds the written files; it is removed with the fixture.
    QTemporaryDir FDir;
    QStringList FDialogs;
    // Answers for the coming dialogs, the next one in front.
    std::deque<core::TModalResult> FAnswers;
    QStringList FChosen;
    // Held by pointer because it must be made after the options are registered and destroyed
    // before they are withdrawn.
    std::unique_ptr<TOverviewReportForm> FForm;
};

TEST_F(OverviewReportForm, AnEmptySelectionOffersNothingToMoveOrMerge)
{
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Overview PDF report"));
    EXPECT_FALSE(FForm->RemoveButton->isEnabled());
    EXPECT_FALSE(FForm->UpButton->isEnabled());
    EXPECT_FALSE(FForm->DownButton->isEnabled());
    EXPECT_FALSE(FForm->FindFilesButton->isEnabled()) << "no unit under test";
    EXPECT_EQ(FForm->OverviewReportGenerator().OverviewReportHelper().DictElementsCount(), 0);
    EXPECT_TRUE(FForm->WarningLabel->text().isEmpty());
    // Generate stays clickable without files, and answers with a single message instead of a
    // report.
    QTest::mouseClick(FForm->GenerateButton, Qt::LeftButton);
    EXPECT_EQ(FDialogs, QStringList{QStringLiteral("No valid files to merge into PDF.")});
    // A report type the form does not know has to throw, not fall through to one of the known
    // kinds.
    EXPECT_THROW(FForm->Generate(static_cast<TOverviewReportType>(7)), core::Exception);
}

// Two rows with a gap show whether the removal copes with shifting rows. If row 2 went first and
// row 4 was then taken by its old number, S5 would go instead of S4 and S1, S3, S4 would be left.
TEST_F(OverviewReportForm, RemovingRowsTwoAndFourOfFiveLeavesOneThreeFiveNumberedAgain)
{
    AddFive();
    EXPECT_EQ(FForm->FilesGrid->RowCount(), 6);
    EXPECT_EQ(Column(2), (QStringList{"S1", "S2", "S3", "S4", "S5"}));
    FForm->FilesGrid->ClearSelection();
    FForm->FilesGrid->SelectRows({2, 4});
    ASSERT_TRUE(FForm->RemoveButton->isEnabled());

    // Only one answer is queued: the first click gets Cancel, the second finds the queue empty and
    // gets the default.
    FAnswers = {core::mrCancel};
    QTest::mouseClick(FForm->RemoveButton, Qt::LeftButton);
    EXPECT_EQ(FForm->FilesGrid->RowCount(), 6) << "only Yes removes";
    QTest::mouseClick(FForm->RemoveButton, Qt::LeftButton); // the default answer is Yes
    EXPECT_EQ(FDialogs, (QStringList{QStringLiteral("Delete selected items?"), QStringLiteral("Delete selected items?")}));
    // The header and three files.
    EXPECT_EQ(FForm->FilesGrid->RowCount(), 4);
    // The first column is the position in the list, so it closes up, while the file names keep
    // their gaps.
    EXPECT_EQ(Column(0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(1), (QStringList{"Report_1.xml", "Report_3.xml", "Report_5.xml"}));
    // Row 0 is the header, so no file is current after a removal and Remove has nothing to act on.
    EXPECT_EQ(FForm->GridRow(), 0);
    EXPECT_FALSE(FForm->RemoveButton->isEnabled());
}

TEST_F(OverviewReportForm, UpAndDownMoveTheSelectedFileAndStopAtTheEnds)
{
    AddFiles({{"Report_1.xml", "S1", "Lab 2", true, true},
              {"Report_2.xml", "S2", "Lab 2", true, true},
              {"Report_3.xml", "S3", "Lab 2", true, true}});
    Select(1);
    EXPECT_FALSE(FForm->UpButton->isEnabled());
    EXPECT_TRUE(FForm->DownButton->isEnabled());
    // A click on the disabled button must leave the order alone.
    QTest::mouseClick(FForm->UpButton, Qt::LeftButton);
    EXPECT_EQ(Column(2), (QStringList{"S1", "S2", "S3"}));
    QTest::mouseClick(FForm->DownButton, Qt::LeftButton);
    EXPECT_EQ(Column(2), (QStringList{"S2", "S1", "S3"}));
    // The selection follows the moved file. S1 went from row 1 to row 2 and stays selected, so the
    // next click on Down moves the same file on to row 3.
    EXPECT_EQ(FForm->GridRow(), 2);
    EXPECT_TRUE(FForm->FilesGrid->IsRowSelected(2));
    QTest::mouseClick(FForm->DownButton, Qt::LeftButton);
    EXPECT_EQ(Column(2), (QStringList{"S2", "S3", "S1"}));
    EXPECT_FALSE(FForm->DownButton->isEnabled()) << "the last row";
    QTest::mouseClick(FForm->DownButton, Qt::LeftButton);
    EXPECT_EQ(Column(2), (QStringList{"S2", "S3", "S1"}));
    // From the last row S1 goes back one place, from 3 to 2, so reaching the end has not lost the
    // selection.
    QTest::mouseClick(FForm->UpButton, Qt::LeftButton);
    EXPECT_EQ(Column(2), (QStringList{"S2", "S1", "S3"}));
    EXPECT_EQ(FForm->GridRow(), 2);
}

TEST_F(OverviewReportForm, CellsShowTheFileAndMarkOldOrFailedCalibrations)
{
    // A file with only a PDF header: it exists and can be selected, but has no serial number, date
    // or result to show.
    const QString pdf = FDir.filePath(QStringLiteral("Overview.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    // Closed before the form sees it, so the content is on disk.
    file.close();
    AddFiles({{"Report_1.xml", "S1", "Lab 2", true, true}, {"Report_2.xml", "S2", "Lab 2", false, false}});
    // A second round through the same button, so the PDF lands in row 3 below the two result
    // files.
    FChosen = {pdf};
    QTest::mouseClick(FForm->AddButton, Qt::LeftButton);
    ASSERT_EQ(FForm->FilesGrid->RowCount(), 4);

    EXPECT_EQ(Cell(3, 1).CellState(), controls::csNormal) << "calibrated today";
    // Formatted with the program's own DateToStr, so the check holds under whatever date format is
    // set.
    EXPECT_EQ(Cell(3, 1).Text(), core::DateToStr(core::DateOf(core::Now())));
    EXPECT_EQ(Cell(4, 1).Text(), QStringLiteral("Pass"));
    // The second file keeps the fixture's old time and also failed, so its date and its result are
    // each marked.
    EXPECT_EQ(Cell(3, 2).CellState(), controls::csError);
    EXPECT_EQ(Cell(3, 2).Hint(), QStringLiteral("Calibration older than a month."));
    EXPECT_EQ(Cell(4, 2).Text(), QStringLiteral("Fail"));
    EXPECT_EQ(Cell(4, 2).CellState(), controls::csError);
    // A file without result data.
    EXPECT_EQ(Cell(1, 3).Text(), QStringLiteral("Overview.pdf"));
    // Serial, date and result show a slash, which tells missing data from an empty cell.
    for (int col : {2, 3, 4})
        EXPECT_EQ(Cell(col, 3).Text(), QStringLiteral("/"));
    EXPECT_EQ(Cell(5, 1).Text(), QStringLiteral("Merge"));
}

TEST_F(OverviewReportForm, MergeMarksDecideTheWarnings)
{
    // The second file differs in location and has failed, so marking it together with the first
    // gives two separate warnings.
    AddFiles({{"Report_1.xml", "S1", "Lab 2", true, true}, {"Report_2.xml", "S2", "Lab 9", false, true}});
    // Presses or releases the merge button in column 5 by calling the grid's handler, as a click
    // in the cell would.
    const auto mark = [this](int ARow, bool ADown) {
        controls::TKVCellAction action;
        action.SetButtonDownState(ADown);
        FForm->FilesGrid->OnCellAction(FForm->FilesGrid, 5, ARow, action);
    };
    mark(1, true);
    EXPECT_TRUE(Cell(5, 1).ButtonDown());
    EXPECT_FALSE(Cell(5, 2).ButtonDown());
    // The failed file is in the list but not marked, so it raises no warning: only marked files
    // count.
    EXPECT_TRUE(FForm->WarningLabel->text().isEmpty()) << FForm->WarningLabel->text().toStdString();
    // With both marked, Lab 2 meets Lab 9 and one result is a fail, so both texts appear,
    // separated by a comma.
    mark(2, true);
    const QString warnings = FForm->WarningLabel->text();
    EXPECT_TRUE(warnings.startsWith(QStringLiteral("Warnings: "))) << warnings.toStdString();
    EXPECT_TRUE(warnings.contains(QStringLiteral("locations mismatch")));
    EXPECT_TRUE(warnings.contains(QStringLiteral("calibration fail")));
    EXPECT_TRUE(warnings.contains(QStringLiteral(", ")));
    // The warnings are worked out again on each change, so releasing the mark clears them.
    mark(2, false);
    EXPECT_TRUE(FForm->WarningLabel->text().isEmpty());
}

TEST_F(OverviewReportForm, TheCombinedArchiveHoldsTheMergedFilesAndTheNewOverviewPdf)
{
    // The shipped certificate template beside the program.
    core::TScopedProgramFolder programFolder(FDir.path());
    const QString templates = FDir.filePath(QStringLiteral("Templates/Reports"));
    ASSERT_TRUE(QDir().mkpath(templates));
    // QFile::copy fails if the target exists; the folder is new, so a failure here means that a
    // shipped file is missing.
    for (const char* name : {"Certificate.json", "Logo.jpg"})
        ASSERT_TRUE(QFile::copy(KOverviewFormTemplates + QLatin1Char('/') + QLatin1String(name),
                                templates + QLatin1Char('/') + QLatin1String(name)));
    AddFiles({{"Report_1.xml", "S1", "Lab 2", true, true}, {"Report_2.xml", "S2", "Lab 2", true, true}});
    for (int row : {1, 2}) {
        controls::TKVCellAction action;
        action.SetButtonDownState(true);
        FForm->FilesGrid->OnCellAction(FForm->FilesGrid, 5, row, action);
    }
    // Not created here, so the files can only be found below if the run makes the folder itself.
    const QString out = FDir.filePath(QStringLiteral("out"));
    QStringList filters;
    // Asked once for each kind of output; the filter tells which one is wanted and is kept to
    // check the order.
    FForm->SetSaveFileDialog([&](const QString& AFilter, const QString&, const QString&) {
        filters << AFilter;
        return out + (AFilter.contains(QStringLiteral("pdf")) ? QStringLiteral("/Overview-A.pdf") : QStringLiteral("/Overview-A.zip"));
    });
    // The third menu entry makes the PDF and the archive in one go.
    FForm->GenerateMenu->actions().at(2)->trigger();
    // The PDF has to come first because the archive includes it.
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Archive (*.pdf)"), QStringLiteral("Archive (*.zip)")}));
    ASSERT_TRUE(QFile::exists(out + QStringLiteral("/Overview-A.pdf"))) << FDialogs.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(QFile::exists(out + QStringLiteral("/Overview-A.zip")));
    // ASSERT, since the second message is read by index next.
    ASSERT_EQ(FDialogs.size(), 2);
    EXPECT_TRUE(FDialogs[1].startsWith(QStringLiteral("Generation done (Total time: ")));
    // The folder of the chosen file becomes the output folder of its kind.
    EXPECT_EQ(FForm->PDFOutputFolderEdit->text(), out);
    EXPECT_EQ(FForm->ArchiveOutputFolderEdit->text(), out);
    // An independent reader of the archive.
    QProcess unzip;
    // With -Z1 unzip prints bare entry names, one on each line. If the tool is not installed, the
    // wait returns false and the test fails here.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), out + QStringLiteral("/Overview-A.zip")});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorted, so the order of entries inside the archive does not matter.
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"Overview-A.pdf", "Report_1.xml", "Report_2.xml"}));
}

TEST_F(OverviewReportForm, TheBrowseButtonsChooseEachKindsFolderAndTheOpenButtonsShowIt)
{
    // Two different folders, so that a button wired to the wrong kind shows up.
    const QString pdfFolder = FDir.filePath(QStringLiteral("pdf"));
    const QString zipFolder = FDir.filePath(QStringLiteral("zip"));
    ASSERT_TRUE(QDir().mkpath(pdfFolder));
    ASSERT_TRUE(QDir().mkpath(zipFolder));
    QString answer = pdfFolder;
    // Captures answer by reference, so each click gets the value assigned just before it.
    FForm->SetFolderDialog([&](const QString&) { return answer; });
    QTest::mouseClick(FForm->KVIconButtonBrowsePDFFolder, Qt::LeftButton);
    answer = zipFolder;
    QTest::mouseClick(FForm->KVIconButtonBrowseArchivesFolder, Qt::LeftButton);
    answer.clear(); // cancelled: nothing changes
    QTest::mouseClick(FForm->KVIconButtonBrowsePDFFolder, Qt::LeftButton);
    EXPECT_EQ(FForm->PDFOutputFolderEdit->text(), pdfFolder);
    EXPECT_EQ(FForm->ArchiveOutputFolderEdit->text(), zipFolder);
    // The generator has to hold the same folders as the edits, since a choice that only changed
    // the text would not reach it.
    EXPECT_EQ(FForm->OverviewReportGenerator().GetFileLocation(ortPDF), pdfFolder);
    EXPECT_EQ(FForm->OverviewReportGenerator().GetFileLocation(ortArchive), zipFolder);

    QStringList opened;
    // Stands in for the system's shell while in scope, so no file manager opens during the test;
    // returning true reports success.
    platform::TScopedShellOpener opener([&](const QString& AFile, const QString&) {
        opened << AFile;
        return true;
    });
    QTest::mouseClick(FForm->KVIconButtonOpenArchivesFolder, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{zipFolder});
}

// A rack "Fake rack" R1234 with amplifier modules M0 (S0) and M1 (S1).
class TOverviewFormRack : public procedure::proceduretests::TMarokinFakeUnit {
public:
    using TMarokinFakeUnit::TMarokinFakeUnit;
    bool SupportsAmplifiers() override { return true; }
};

TEST_F(OverviewReportForm, FindFromDeviceAddsTheNewestFileOfTheUnitAndOfEachModule)
{
    // Declared before the services that keep a pointer to it, so it is destroyed after them.
    core::TManualDispatcher dispatcher;
    core::TMainThreadServices services(&dispatcher);
    devices::TKVDaqControllerInstance daq;
    devices::TUnitUnderTestController controller;
    auto units = std::make_unique<devices::TUnitUnderTestList>(true);
    units->Add(devices::TUnitUnderTest::Create<TOverviewFormRack>(devices::ddtOrben, 2));
    // The controller takes over the list, so units is empty from here on.
    controller.SetUUTList(std::move(units));
    FForm->SetUUTController(&controller);
    EXPECT_TRUE(FForm->FindFilesButton->isEnabled());
    // The file already selected stays first.
    AddFiles({{"Report_1.xml", "S9", "Lab 2", true, true}});
    // Puts a result file where the search looks, below the database path. For example, folder
    // M1/S1/2026_12_02 with serial S1 gets Report_S1_1.xml. Write() reuses Report_x.xml as
    // scratch, and the copy gets a name of its own.
    const auto place = [this](const QString& AFolder, const char* ASerial) {
        QDir().mkpath(FDir.filePath(AFolder));
        // A selection takes one file of a name, whatever its folder.
        QFile::copy(Write({"Report_x.xml", ASerial, "Lab 2", true, true}),
                    FDir.filePath(AFolder + QStringLiteral("/Report_%1_1.xml").arg(QLatin1String(ASerial))));
    };
    place(QStringLiteral("Fake rack/R1234/2026_12_01"), "R1234");
    place(QStringLiteral("M1/S1/2026_12_02"), "S1"); // M0 has no folder
    QTest::mouseClick(FForm->FindFilesButton, Qt::LeftButton);
    // One module without reports is no reason for a message as long as something was found.
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
    // The unit's own file comes before that of its module.
    EXPECT_EQ(Column(2), (QStringList{"S9", "R1234", "S1"}));
    // The controller is local and dies before TearDown destroys the form, so the form has to let
    // go of it here.
    FForm->SetUUTController(nullptr);
}

TEST_F(OverviewReportForm, FindFromDeviceWithoutAnyFileSaysSoOnce)
{
    // Called directly because the button is disabled without a controller and would ignore a
    // click.
    FForm->FindFilesButtonClick();
    EXPECT_EQ(FDialogs, QStringList{QStringLiteral("No reports for this device found.")});
    EXPECT_EQ(FForm->OverviewReportGenerator().OverviewReportHelper().DictElementsCount(), 0);
}

} // namespace
} // namespace velmora::reports
