// The overview report window.
#include "reports/ui/OverviewReportFormUnit.h"

#include "controls/KVComponentsCommon.h"
#include "controls/KVIconButton.h"
#include "controls/Canvas.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "platform/system/ShellOpen.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <vector>

namespace velmora::reports {
namespace {

// Drives a TOverviewReportGenerator from a dialog: the button handlers change the selection held
// by its helper, then refresh the grid, the buttons and the warning line from it. The grid is
// given no copy of the files; it asks for its cells through a callback, and row n stands for
// selection key n, with row 0 as the header. FGridRow remembers the current row and returns to 0
// after files are added or removed. Output folders travel both ways between the generator and two
// read-only fields. Generate asks for a target, stores it in the generator and then lets the
// generator write.
constexpr int KOverviewFormMergeColumn = 5;

// The button becomes a child of AParent, so Qt deletes it with the window and the form keeps plain
// pointers to it.
controls::TKVIconButton* OverviewFormIconButton(QWidget* AParent, const QString& AIcon, const QString& AHint)
{
    auto* button = new controls::TKVIconButton(AParent);
    button->SetIconName(AIcon);
    button->setToolTip(AHint);
    button->setFixedSize(28, 28);
    return button;
}

void OverviewFormInfo(const QString& AText)
{
    core::ShowMessageDialog(AText, core::mtInformation, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
}

} // namespace

TOverviewReportForm::TOverviewReportForm(QWidget* AParent)
    : QDialog(AParent), FOverviewReportGenerator(std::make_unique<TOverviewReportGenerator>())
{
    setWindowTitle(QStringLiteral("Overview PDF report"));
    // Comes before the refresh calls at the end of the constructor, which already read the
    // selection, its warnings and the folder locations.
    FOverviewReportGenerator->Init();
    auto* layout = new QVBoxLayout(this);

    auto* folders = new QGridLayout();
    PDFOutputFolderEdit = new QLineEdit(this);
    ArchiveOutputFolderEdit = new QLineEdit(this);
    // Not editable by typing: the browse buttons choose the folders.
    PDFOutputFolderEdit->setReadOnly(true);
    ArchiveOutputFolderEdit->setReadOnly(true);
    KVIconButtonBrowsePDFFolder = OverviewFormIconButton(this, QStringLiteral("FOLDER"), QStringLiteral("Browse"));
    KVIconButtonOpenPDFFolder = OverviewFormIconButton(this, QStringLiteral("FOLDER_OPEN"), QStringLiteral("Open folder"));
    KVIconButtonBrowseArchivesFolder = OverviewFormIconButton(this, QStringLiteral("FOLDER"), QStringLiteral("Browse"));
    KVIconButtonOpenArchivesFolder =
        OverviewFormIconButton(this, QStringLiteral("FOLDER_OPEN"), QStringLiteral("Open folder"));
    KVIconButtonBrowseArchivesFolder->setProperty("Tag", 1);
    KVIconButtonOpenArchivesFolder->setProperty("Tag", 1);
    folders->addWidget(new QLabel(QStringLiteral("PDF output folder"), this), 0, 0);
    folders->addWidget(PDFOutputFolderEdit, 0, 1);
    folders->addWidget(KVIconButtonBrowsePDFFolder, 0, 2);
    folders->addWidget(KVIconButtonOpenPDFFolder, 0, 3);
    folders->addWidget(new QLabel(QStringLiteral("Archive output folder"), this), 1, 0);
    folders->addWidget(ArchiveOutputFolderEdit, 1, 1);
    folders->addWidget(KVIconButtonBrowseArchivesFolder, 1, 2);
    folders->addWidget(KVIconButtonOpenArchivesFolder, 1, 3);
    layout->addLayout(folders);

    auto* buttons = new QHBoxLayout();
    AddButton = OverviewFormIconButton(this, QStringLiteral("ADD"), QStringLiteral("Add files"));
    RemoveButton = OverviewFormIconButton(this, QStringLiteral("REMOVE"), QStringLiteral("Remove selected files"));
    UpButton = OverviewFormIconButton(this, QStringLiteral("ARROW_UP"), QStringLiteral("Move up"));
    DownButton = OverviewFormIconButton(this, QStringLiteral("ARROW_DOWN"), QStringLiteral("Move down"));
    FindFilesButton = OverviewFormIconButton(this, QStringLiteral("REFRESH"), QStringLiteral("Find from device"));
    FindFilesButton->SetCaption(QStringLiteral("Find from device"));
    FindFilesButton->setFixedSize(140, 28);
    GenerateButton = new QToolButton(this);
    GenerateButton->setText(QStringLiteral("Generate PDF..."));
    // In this mode a click on the button's face emits clicked, which is wired to the plain PDF
    // below, while only the arrow part opens the menu with the three kinds.
    GenerateButton->setPopupMode(QToolButton::MenuButtonPopup);
    GenerateMenu = new QMenu(GenerateButton);
    connect(GenerateMenu->addAction(QStringLiteral("Generate PDF...")), &QAction::triggered, this,
            [this]() { Generate(ortPDF); });
    connect(GenerateMenu->addAction(QStringLiteral("Generate archive...")), &QAction::triggered, this,
            [this]() { Generate(ortArchive); });
    connect(GenerateMenu->addAction(QStringLiteral("Generate combined (XML + PDF) archive...")), &QAction::triggered,
            this, [this]() { Generate(ortCombinedArchive); });
    GenerateButton->setMenu(GenerateMenu);
    connect(GenerateButton, &QToolButton::clicked, this, [this]() { Generate(ortPDF); });
    for (QWidget* button : std::vector<QWidget*>{AddButton, RemoveButton, UpButton, DownButton, FindFilesButton})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(GenerateButton);
    layout->addLayout(buttons);

    FilesGrid = new controls::TKVDrawGrid(this);
    // Starts with the header row alone; UpdateGrid adds one row per file. The column numbers set
    // here are the ones FilesGridCellGetProps switches on, and column 5 must stay equal to
    // KOverviewFormMergeColumn.
    FilesGrid->SetGridSize(1, 6);
    FilesGrid->SetColumn(0, QStringLiteral("Index"), controls::ctText, true, 40, QStringLiteral("Index"));
    FilesGrid->SetColumn(1, QStringLiteral("File name"), controls::ctEditText, true, 200, QStringLiteral("FileName"));
    FilesGrid->SetColumn(2, QStringLiteral("Serial number"), controls::ctText, true, 80, QStringLiteral("SN"));
    FilesGrid->SetColumn(3, QStringLiteral("Cal. date"), controls::ctText, true, 100, QStringLiteral("CalDate"));
    FilesGrid->SetColumn(4, QStringLiteral("Cal. pass"), controls::ctText, true, 80, QStringLiteral("CalPass"));
    FilesGrid->SetColumn(5, QStringLiteral("Merge (T/F)"), controls::ctUDButton, true, 80, QStringLiteral("MergeBtn"));
    FilesGrid->ApplyColumns();
    FilesGrid->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellProps& AProps) {
        FilesGridCellGetProps(ACol, ARow, AProps);
    };
    FilesGrid->OnCellAction = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellAction& AAction) {
        FilesGridCellAction(ACol, ARow, AAction);
    };
    FilesGrid->OnCellSelected = [this](controls::TKVDrawGrid*, int, int ARow, bool ASelected) {
        FilesGridCellSelected(ARow, ASelected);
    };
    layout->addWidget(FilesGrid, 1);

    WarningLabel = new QLabel(this);
    WarningLabel->setWordWrap(true);
    WarningLabel->setStyleSheet(QStringLiteral("color: rgb(242, 116, 0);"));
    layout->addWidget(WarningLabel);

    AddButton->OnClick = [this](auto*) { AddFileButtonClick(); };
    RemoveButton->OnClick = [this](auto*) { RemoveFileButtonClick(); };
    UpButton->OnClick = [this](auto*) { UpButtonClick(); };
    DownButton->OnClick = [this](auto*) { DownButtonClick(); };
    FindFilesButton->OnClick = [this](auto*) { FindFilesButtonClick(); };
    KVIconButtonBrowsePDFFolder->OnClick = [this](auto*) { OutputFolderBrowseButtonClick(ortPDF); };
    KVIconButtonBrowseArchivesFolder->OnClick = [this](auto*) { OutputFolderBrowseButtonClick(ortArchive); };
    KVIconButtonOpenPDFFolder->OnClick = [this](auto*) { OpenFolderClick(PDFOutputFolderEdit); };
    KVIconButtonOpenArchivesFolder->OnClick = [this](auto*) { OpenFolderClick(ArchiveOutputFolderEdit); };
    // Connected before UpdateFolderFields runs below, so the first texts put into the fields are
    // already checked and coloured by OutputFolderEditChange.
    connect(PDFOutputFolderEdit, &QLineEdit::textChanged, this,
            [this]() { OutputFolderEditChange(PDFOutputFolderEdit, ortPDF); });
    connect(ArchiveOutputFolderEdit, &QLineEdit::textChanged, this,
            [this]() { OutputFolderEditChange(ArchiveOutputFolderEdit, ortArchive); });

    // The three dialogs are stored as functions and called only through these members, so a
    // replacement given to a setter after construction takes over completely.
    FOpenFilesDialog = [this](const QString& AStartFolder) {
        return QFileDialog::getOpenFileNames(
            this, QString(), AStartFolder,
            QStringLiteral("Supported files (Report_*.xml *.pdf);;Calibration report files (Report_*.xml);;Any file (*)"));
    };
    FFolderDialog = [this](const QString& AStartFolder) {
        return QFileDialog::getExistingDirectory(this, QString(), AStartFolder);
    };
    FSaveFileDialog = [this](const QString& AFilter, const QString& AStartFolder, const QString& ASuggestedName) {
        return QFileDialog::getSaveFileName(this, QString(), QDir(AStartFolder).filePath(ASuggestedName), AFilter);
    };

    controls::TColorScheme::SetDefaultColors();
    UpdateWarnings();
    UpdateButtons();
    UpdateFolderFields();
}

TOverviewReportForm::~TOverviewReportForm() = default;

// Keeps a plain pointer without taking ownership, so the controller has to outlive its use here or
// be replaced by null. Null is allowed: it disables the find button, and FindFilesButtonClick then
// searches nothing.
void TOverviewReportForm::SetUUTController(devices::TUnitUnderTestController* AValue)
{
    FUUTController = AValue;
    UpdateButtons();
}

// The selection, the folders and the device list can change through their own objects while the
// window is hidden, and this form subscribes to none of them. Reading them again on each show
// brings the buttons, warnings and folder fields up to date.
void TOverviewReportForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    UpdateWarnings();
    UpdateButtons();
    UpdateFolderFields();
}

// The grid row is used as the selection key without conversion, because the header occupies row 0
// and the keys start at 1. Returns null when the helper has no such element; the file stays the
// helper's, so callers must not delete it.
TFileProp* TOverviewReportForm::FileOfRow(int ARow) const
{
    TFileProp* file = nullptr;
    return FOverviewReportGenerator->OverviewReportHelper().GetElement(ARow, file) ? file : nullptr;
}

// Derives the enabled state from the selection size, FGridRow and the grid's own selection. The
// move handlers rely on this state as their range check, so it has to be refreshed after each
// change to any of the three.
void TOverviewReportForm::UpdateButtons()
{
    const int count = FOverviewReportGenerator->OverviewReportHelper().DictElementsCount();
    // FGridRow may be out of date after a deselection or a removal, so it is checked against the
    // range first and then against the grid. With 3 files, row 1 allows only Down, row 3 only Up,
    // and row 2 both.
    const bool selected = count > 0 && FGridRow >= 1 && FGridRow <= count && FilesGrid->IsRowSelected(FGridRow);
    RemoveButton->setEnabled(selected);
    UpButton->setEnabled(selected && FGridRow >= 2);
    DownButton->setEnabled(selected && FGridRow <= count - 1);
    FindFilesButton->setEnabled(FUUTController && FUUTController->UUTList().Count() > 0);
}

// One row more than there are files, for the header: 4 files give 5 rows, and an empty selection
// still leaves the header.
void TOverviewReportForm::UpdateGrid()
{
    FilesGrid->SetRowCount(FOverviewReportGenerator->OverviewReportHelper().DictElementsCount() + 1);
    FilesGrid->ApplyColumns();
    FilesGrid->InvalidateGrid();
}

void TOverviewReportForm::UpdateWarnings()
{
    TOverviewReportHelper& helper = FOverviewReportGenerator->OverviewReportHelper();
    // The header is brought up to date first, so that the warnings read below belong to the
    // current files and merge marks.
    helper.UpdateOverviewReportHeader(true);
    QStringList warnings;
    for (TWarningType warning : helper.WarningsList())
        warnings << TOverviewReportHelper::GetWarningShortText(warning);
    // The texts share one line, so two warnings A and B read "Warnings: A, B". Without warnings
    // the label is emptied, which removes the text of an earlier selection.
    WarningLabel->setText(warnings.isEmpty() ? QString() : QStringLiteral("Warnings: ") + warnings.join(QStringLiteral(", ")));
}

// setText emits textChanged only when the text differs. A changed text therefore passes through
// OutputFolderEditChange, which writes an existing folder back to the generator unchanged, and the
// exchange ends there.
void TOverviewReportForm::UpdateFolderFields()
{
    PDFOutputFolderEdit->setText(FOverviewReportGenerator->GetFileLocation(ortPDF));
    ArchiveOutputFolderEdit->setText(FOverviewReportGenerator->GetFileLocation(ortArchive));
}

// Answers the grid's request for one cell from the current state of the file. The header row and
// rows without a file return early and leave ACellProps as the grid passed it.
void TOverviewReportForm::FilesGridCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps)
{
    const TFileProp* file = ARow > 0 ? FileOfRow(ARow) : nullptr;
    if (!file)
        return;
    // Stands in the serial number, date and pass columns for a file without report data, whose
    // header must not be read for these values.
    const QString none = QStringLiteral("/");
    switch (ACol) {
    case 0:
        ACellProps.SetText(QString::number(ARow));
        break;
    case 1:
        ACellProps.SetText(file->FileName());
        break;
    case 2:
        ACellProps.SetText(file->HasData() ? file->SerialNumber() : none);
        break;
    case 3:
        if (!file->HasData()) {
            ACellProps.SetText(none);
        } else {
            const QDate date = core::DateTimeToQDateTime(file->HeaderData().CalDate()).date();
            ACellProps.SetText(core::DateToStr(file->HeaderData().CalDate()));
            // Compares calendar days, not times. addMonths stops at the end of a shorter month: a
            // calibration of 31 January 2024 gives 29 February, so it is still accepted on that
            // day and marked from 1 March. An invalid date is shown but not marked.
            if (date.isValid() && date.addMonths(1) < core::DateTimeToQDateTime(core::Now()).date()) {
                ACellProps.SetCellState(controls::csError);
                ACellProps.SetHint(QStringLiteral("Calibration older than a month."));
            }
        }
        break;
    case 4:
        if (!file->HasData()) {
            ACellProps.SetText(none);
        } else {
            ACellProps.SetText(file->HeaderData().CalPass() ? QStringLiteral("Pass") : QStringLiteral("Fail"));
            if (!file->HeaderData().CalPass())
                ACellProps.SetCellState(controls::csError);
        }
        break;
    case KOverviewFormMergeColumn:
        ACellProps.SetText(QStringLiteral("Merge"));
        ACellProps.SetButtonDown(file->MergeFile());
        break;
    default:
        break;
    }
}

// Only the merge column changes data. The new button state is stored in the file, from where
// FilesGridCellGetProps reads it back at the next paint, and the warnings are worked out again
// because the set of merged files has changed.
void TOverviewReportForm::FilesGridCellAction(int ACol, int ARow, const controls::TKVCellAction& ACellAction)
{
    if (ACol != KOverviewFormMergeColumn)
        return;
    if (TFileProp* file = FileOfRow(ARow)) {
        file->SetMergeFile(ACellAction.ButtonDownState());
        UpdateWarnings();
    }
}

// A deselection or a click on the header leaves FGridRow as it was. UpdateButtons still turns the
// row buttons off in that case, since it also asks the grid whether that row is selected.
void TOverviewReportForm::FilesGridCellSelected(int ARow, bool ASelected)
{
    if (ARow > 0 && ASelected)
        FGridRow = ARow;
    UpdateButtons();
}

// Works for a cancelled dialog too: the list is then empty, nothing is added, and only the
// selection is cleared and the view refreshed.
void TOverviewReportForm::AddFileButtonClick()
{
    const QStringList files = FOpenFilesDialog(core::CalOptions().DatabasePath());
    for (const QString& file : files)
        FOverviewReportGenerator->OverviewReportHelper().AddDictElement(file);
    // Has to be reset by hand, because FilesGridCellSelected ignores deselections and
    // ClearSelection alone would leave the old row number behind.
    FGridRow = 0;
    FilesGrid->ClearSelection();
    UpdateButtons();
    UpdateGrid();
    UpdateWarnings();
}

void TOverviewReportForm::RemoveFileButtonClick()
{
    TOverviewReportHelper& helper = FOverviewReportGenerator->OverviewReportHelper();
    std::vector<int> rows;
    // Collects all selected rows, not just FGridRow, in ascending order. The renumbering below
    // depends on that order.
    for (int row = 1; row < FilesGrid->RowCount(); ++row)
        if (FilesGrid->IsRowSelected(row))
            rows.push_back(row);
    if (rows.empty())
        return;
    if (core::ShowMessageDialog(QStringLiteral("Delete selected items?"), core::mtWarning,
                                core::TMsgDlgButtons{core::mbYes, core::mbCancel}, core::mrYes, core::sfNone)
        != core::mrYes)
        return;
    // Two passes: the first removes by the row numbers as collected, the second closes the gaps.
    // For rows 2 and 4 the removals use 2 and 4, while UpdateDictKeys gets 2 and then 3, since the
    // first shift has already moved the second gap down by one.
    for (int row : rows)
        helper.RemoveDictElement(row);
    // Every removal moves the keys above it down by one; the rows were counted before any moved.
    for (std::size_t i = 0; i < rows.size(); ++i)
        helper.UpdateDictKeys(rows[i] - static_cast<int>(i));
    FGridRow = 0;
    FilesGrid->ClearSelection();
    UpdateButtons();
    UpdateGrid();
    UpdateWarnings();
}

// The enabled state of the button is the range check: it is on only from row 2, so row - 1 is
// never the header. The method is public, so it can be reached without a click and has to test
// this itself.
void TOverviewReportForm::UpButtonClick()
{
    if (!UpButton->isEnabled())
        return;
    const int row = FGridRow;
    FOverviewReportGenerator->OverviewReportHelper().SwitchDictElements(row, row - 1);
    UpdateButtons();
    UpdateGrid();
    FilesGrid->ClearSelection();
    // The selection follows the moved file, so repeated clicks carry the same file further up.
    FilesGrid->SelectRow(row - 1);
    // Set directly, so the row number is right whether or not SelectRow reports back through
    // OnCellSelected. The buttons are then updated once more, because the earlier call still saw
    // the old row; a file that has reached row 1 must lose its Up button.
    FGridRow = row - 1;
    UpdateButtons();
}

// Mirror of UpButtonClick. The button is on only up to the last row but one, so with 3 files row 2
// can swap with 3, and row 3 never asks for a fourth.
void TOverviewReportForm::DownButtonClick()
{
    if (!DownButton->isEnabled())
        return;
    const int row = FGridRow;
    FOverviewReportGenerator->OverviewReportHelper().SwitchDictElements(row, row + 1);
    UpdateButtons();
    UpdateGrid();
    FilesGrid->ClearSelection();
    FilesGrid->SelectRow(row + 1);
    FGridRow = row + 1;
    UpdateButtons();
    UpdateWarnings();
}

// Looks up the newest report of each connected unit, and of its modules where the unit supports
// amplifiers, and appends them to the selection. Files already chosen stay in it.
void TOverviewReportForm::FindFilesButtonClick()
{
    TOverviewReportHelper& helper = FOverviewReportGenerator->OverviewReportHelper();
    const QString database = core::IncludeTrailingPathDelimiter(core::CalOptions().DatabasePath());
    bool added = false;
    // Builds the folder as database, name, serial number: a device M1 with serial 123 is looked up
    // in M1/123/ below the database path. The helper returns a bare file name, so the folder is
    // put in front again before adding.
    const auto addNewest = [&](const QString& AName, const QString& ASerial) {
        const QString folder = database + AName + QDir::separator() + ASerial + QDir::separator();
        const QString newest = helper.GetLastModifiedFileName(folder);
        if (!newest.isEmpty() && helper.AddDictElement(folder + newest))
            added = true;
    };
    try {
        if (FUUTController) {
            devices::TUnitUnderTestList& units = FUUTController->UUTList();
            for (int i = 0; i < units.Count(); ++i) {
                devices::TUnitUnderTest* unit = units.Items(i);
                addNewest(unit->DeviceName(), unit->SerialNumber());
                if (!unit->SupportsAmplifiers())
                    continue;
                for (int m = 0; m < unit->Modules().Count(); ++m) {
                    devices::TUnitUnderTestModule* module = unit->Modules().GetModule(m);
                    // Empty module places and modules of type 0 are passed over, so no folder is
                    // searched for them.
                    if (module && module->ModuleType() != 0)
                        addNewest(module->ModuleName(), module->SerialNumber());
                }
            }
        }
        if (!added)
            core::ShowMessageDialog(QStringLiteral("No reports for this device found."), core::mtWarning,
                                    core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
    } catch (const std::exception& error) {
        // An error ends the search but not the handler: reports added before it stay in the
        // selection, and the refresh below shows them.
        core::ShowMessageDialog(QStringLiteral("Error reading device reports: ") + QString::fromUtf8(error.what()),
                                core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
    }
    FGridRow = 0;
    FilesGrid->ClearSelection();
    UpdateButtons();
    UpdateGrid();
    UpdateWarnings();
}

// Stores the chosen folder and name in the generator, where the path check and the writing pick
// them up. Cancelling returns before anything is stored, so the previous target stays. Generate
// calls this with ortPDF or ortArchive only; a combined run asks once for each.
bool TOverviewReportForm::AskOutputFile(TOverviewReportType AType)
{
    const QString location = FOverviewReportGenerator->GetFileLocation(AType);
    // The test for an empty location is needed because QDir treats an empty path as the current
    // directory, which exists. Without it the dialog would open there and not in the database
    // folder.
    const QString start = QDir(location).exists() && !location.isEmpty() ? location : core::CalOptions().DatabasePath();
    const QString suggested = FOverviewReportGenerator->GetNextOverviewReportFileName(start, true);
    const QString filter = AType == ortPDF ? QStringLiteral("Archive (*.pdf)") : QStringLiteral("Archive (*.zip)");
    const QString chosen = FSaveFileDialog(filter, start, suggested);
    if (chosen.isEmpty())
        return false;
    const QFileInfo info(chosen);
    const QString folder = QDir::cleanPath(info.absolutePath());
    // A typed path may name a folder that does not exist yet, so it is created before it becomes
    // the output location.
    QDir().mkpath(folder);
    FOverviewReportGenerator->SetFileLocation(AType, folder);
    // Only the last suffix is dropped: "Plant.A.pdf" is stored as "Plant.A". The folder and the
    // name are kept apart in the generator.
    FOverviewReportGenerator->SetFileName(info.completeBaseName());
    return true;
}

// Runs on the window's thread and returns when the files are written or the user has backed out.
// The steps are local functions, so the combined kind can chain the PDF and archive steps that the
// other two use alone.
void TOverviewReportForm::Generate(TOverviewReportType AType)
{
    TOverviewReportHelper& helper = FOverviewReportGenerator->OverviewReportHelper();
    const auto done = [](core::TDateTime AStart) {
        // TDateTime counts days, so the difference is multiplied by 86400. The small addition
        // keeps a whole number of seconds from being cut by rounding: 2.9999999 becomes 3, while
        // 2.7 still gives 2.
        const auto seconds = static_cast<long long>(std::floor((core::Now() - AStart) * 86400.0 + 1e-6));
        OverviewFormInfo(QStringLiteral("Generation done (Total time: %1 seconds).").arg(seconds));
    };
    const auto finish = [this]() {
        // AskOutputFile changes only the generator, so the folder fields are filled from it here;
        // the grid is refreshed for a combined run, which touches the selection.
        UpdateFolderFields();
        UpdateGrid();
    };
    const auto writePdf = [&]() {
        if (!helper.HasXmlFilesToMerge()) {
            OverviewFormInfo(QStringLiteral("No valid files to merge into PDF."));
            return false;
        }
        // The order matters: CancelMerge can stop the run before a file is asked for, and the path
        // check comes last because it examines what AskOutputFile has just stored.
        if (helper.CancelMerge() || !AskOutputFile(ortPDF) || !FOverviewReportGenerator->CheckFilePathAndNameValid(ortPDF))
            return false;
        core::TDateTime start = 0;
        FOverviewReportGenerator->CreatePDFOverviewReportFile(FOverviewReportGenerator->GetFileLocation(ortPDF), start);
        done(start);
        return true;
    };
    const auto writeArchive = [&]() {
        if (!AskOutputFile(ortArchive) || !FOverviewReportGenerator->CheckFilePathAndNameValid(ortArchive))
            return;
        core::TDateTime start = 0;
        FOverviewReportGenerator->CreateArchiveOverviewFile(start);
        done(start);
    };
    switch (AType) {
    case ortPDF:
        writePdf();
        break;
    case ortArchive:
        // CancelMerge is tested here and not inside writeArchive, because a combined run has
        // already been through it in writePdf.
        if (!helper.CancelMerge())
            writeArchive();
        break;
    case ortCombinedArchive:
        // The archive step follows only a PDF that was written. The PDF is handed to the selection
        // before the archive is made, and cancelling the second save dialog leaves the finished
        // PDF in place.
        if (writePdf()) {
            FOverviewReportGenerator->AddPDFOverviewToDict();
            writeArchive();
        }
        break;
    default:
        // Called before the throw because the exception skips the common call at the end.
        finish();
        throw core::Exception(QStringLiteral("Invalid Overview report type."));
    }
    finish();
}

// A cancelled dialog gives an empty string and changes nothing. Any type other than ortPDF is
// shown in the archive field.
void TOverviewReportForm::OutputFolderBrowseButtonClick(TOverviewReportType AType)
{
    const QString chosen = FFolderDialog(FOverviewReportGenerator->GetFileLocation(AType));
    if (chosen.isEmpty())
        return;
    FOverviewReportGenerator->SetFileLocation(AType, chosen);
    (AType == ortPDF ? PDFOutputFolderEdit : ArchiveOutputFolderEdit)->setText(chosen);
}

// Only an existing folder reaches the generator. For other text, including none, the field gets
// the invalid colour and the generator keeps its last location; the next valid folder clears the
// colour again.
void TOverviewReportForm::OutputFolderEditChange(QLineEdit* AEdit, TOverviewReportType AType)
{
    const QString text = AEdit->text();
    if (!text.isEmpty() && QFileInfo(text).isDir()) {
        FOverviewReportGenerator->SetFileLocation(AType, text);
        AEdit->setStyleSheet(QString());
    } else {
        AEdit->setStyleSheet(QStringLiteral("background-color: %1;")
                                 .arg(controls::ToQColor(controls::MainPalette().Invalid).name()));
    }
}

// Tested at the moment of the click, since a folder that was valid when entered may have been
// removed since. If it is gone, nothing is opened.
void TOverviewReportForm::OpenFolderClick(QLineEdit* AEdit)
{
    if (QFileInfo(AEdit->text()).isDir())
        platform::ShellOpen(AEdit->text());
}

} // namespace velmora::reports
