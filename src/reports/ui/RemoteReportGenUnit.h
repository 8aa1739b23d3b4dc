// The batch report generator's window: input and output folders, run once or continuously, the
// formats and uploads, Start and Stop, and the log of the worker (also appended to the monthly
// file "Logs/<yyyy_mm>.txt" beside the executable). Its settings live in "Remote.ini" beside the
// executable, section "Main": read when the window is made, written when it closes. It cannot be
// closed while a run is in progress. User interface thread only; the worker's events reach it
// through the event loop and are dropped once the window is gone.
#pragma once

#include "reports/ui/RemoteReportThread.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace velmora::reports {

class TRemoteReportForm : public QDialog {
public:
    explicit TRemoteReportForm(QWidget* AParent = nullptr);
    ~TRemoteReportForm() override;

    bool HasGlobalDatabase() const { return FHasGlobalDatabase; }
    void SetHasGlobalDatabase(bool AValue);
    // Makes the worker's own ERP client; by default one configured like the program's client
    // (read when Start is pressed), logged in from the saved session. Tests set their own.
    void SetERPClientFactory(TRemoteReportThread::TERPClientFactory AFactory) { FERPClientFactory = std::move(AFactory); }
    // The configuration of the program's client as a factory; none without a program client.
    static TRemoteReportThread::TERPClientFactory ProgramERPClientFactory();

    void ButtonStartClick();
    void ButtonStopClick();
    // "Remote.ini" beside the executable.
    static QString SettingsFileName();

    // Closing is refused while a run is in progress; otherwise the settings are written.
    void done(int AResult) override;

    QLineEdit* EditXMLFolder = nullptr;
    QLineEdit* EditReportFolder = nullptr;
    QLineEdit* EditSearchPattern = nullptr;
    QLabel* LabelSearchPattern = nullptr;
    QRadioButton* RBRunOnce = nullptr;
    QRadioButton* RBContinuous = nullptr;
    QLabel* LabelContDesc = nullptr;
    QCheckBox* CBOnlyLast = nullptr;
    QCheckBox* CBUploadPDF = nullptr;
    QCheckBox* CBUploadXML = nullptr;
    QCheckBox* CBCreatePDF = nullptr;
    QCheckBox* CBCreateExcel = nullptr;
    QLabel* LabelDatabase = nullptr;
    QPushButton* ButtonStart = nullptr;
    QPushButton* ButtonStop = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QWidget* SettingsPanel = nullptr;

private:
    void ReadSettings();
    void WriteSettings() const;
    void UpdateControls(bool ARunning);
    void AddLogLine(const QString& AText);
    void WorkerFinished();

    std::unique_ptr<TRemoteReportThread> FReportThread;
    bool FHasGlobalDatabase = false;
    TRemoteReportThread::TERPClientFactory FERPClientFactory;
};

} // namespace velmora::reports
