// The overview report window ("Overview PDF report"): the operator collects result files, orders
// them, marks which are merged, sees the selection's warnings and makes the overview PDF, the
// archive of the files, or both in one archive. The selection, the naming and the writing belong
// to the overview generator; this window is their face. User interface thread only. The file and
// folder dialogs are replaceable (tests answer them); questions go through the dialog service.
#pragma once

#include "reports/OverviewReportHelperUnit.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace velmora::controls {
class TKVCellAction;
class TKVCellProps;
class TKVDrawGrid;
class TKVIconButton;
} // namespace velmora::controls

namespace velmora::devices {
class TUnitUnderTestController;
} // namespace velmora::devices

namespace velmora::reports {

class TOverviewReportForm : public QDialog {
public:
    // The files chosen in an open dialog (start folder); empty: cancelled.
    using TOpenFilesDialog = std::function<QStringList(const QString& AStartFolder)>;
    // The folder chosen starting at AStartFolder; empty: cancelled.
    using TFolderDialog = std::function<QString(const QString& AStartFolder)>;
    // The file chosen in a save dialog (filter, start folder, suggested name); empty: cancelled.
    using TSaveFileDialog =
        std::function<QString(const QString& AFilter, const QString& AStartFolder, const QString& ASuggestedName)>;

    explicit TOverviewReportForm(QWidget* AParent = nullptr);
    ~TOverviewReportForm() override;

    devices::TUnitUnderTestController* UUTController() const { return FUUTController; }
    void SetUUTController(devices::TUnitUnderTestController* AValue);
    TOverviewReportGenerator& OverviewReportGenerator() { return *FOverviewReportGenerator; }

    void SetOpenFilesDialog(TOpenFilesDialog ADialog) { FOpenFilesDialog = std::move(ADialog); }
    void SetFolderDialog(TFolderDialog ADialog) { FFolderDialog = std::move(ADialog); }
    void SetSaveFileDialog(TSaveFileDialog ADialog) { FSaveFileDialog = std::move(ADialog); }

    void AddFileButtonClick();
    void RemoveFileButtonClick();
    void UpButtonClick();
    void DownButtonClick();
    void FindFilesButtonClick();
    // ortPDF, ortArchive, ortCombinedArchive; any other kind raises "Invalid Overview report type.".
    void Generate(TOverviewReportType AType);
    void OutputFolderBrowseButtonClick(TOverviewReportType AType);

    // The selected grid row (row n shows selection entry n); 0 when none.
    int GridRow() const { return FGridRow; }

    QLineEdit* PDFOutputFolderEdit = nullptr;
    QLineEdit* ArchiveOutputFolderEdit = nullptr;
    controls::TKVIconButton* KVIconButtonBrowsePDFFolder = nullptr;
    controls::TKVIconButton* KVIconButtonOpenPDFFolder = nullptr;
    controls::TKVIconButton* KVIconButtonBrowseArchivesFolder = nullptr;
    controls::TKVIconButton* KVIconButtonOpenArchivesFolder = nullptr;
    controls::TKVIconButton* AddButton = nullptr;
    controls::TKVIconButton* RemoveButton = nullptr;
    controls::TKVIconButton* UpButton = nullptr;
    controls::TKVIconButton* DownButton = nullptr;
    controls::TKVIconButton* FindFilesButton = nullptr;
    QToolButton* GenerateButton = nullptr;
    QMenu* GenerateMenu = nullptr;
    controls::TKVDrawGrid* FilesGrid = nullptr;
    QLabel* WarningLabel = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void UpdateButtons();
    void UpdateGrid();
    void UpdateWarnings();
    void UpdateFolderFields();
    void FilesGridCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps);
    void FilesGridCellAction(int ACol, int ARow, const controls::TKVCellAction& ACellAction);
    void FilesGridCellSelected(int ARow, bool ASelected);
    void OutputFolderEditChange(QLineEdit* AEdit, TOverviewReportType AType);
    void OpenFolderClick(QLineEdit* AEdit);
    // The save dialog of the kind; false when cancelled.
    bool AskOutputFile(TOverviewReportType AType);
    TFileProp* FileOfRow(int ARow) const;

    devices::TUnitUnderTestController* FUUTController = nullptr;
    std::unique_ptr<TOverviewReportGenerator> FOverviewReportGenerator;
    int FGridRow = 0;
    TOpenFilesDialog FOpenFilesDialog;
    TFolderDialog FFolderDialog;
    TSaveFileDialog FSaveFileDialog;
};

} // namespace velmora::reports
