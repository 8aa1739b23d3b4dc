// The batch report generator's window.
#include "reports/ui/RemoteReportGenUnit.h"

#include "core/ProgramFolder.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "erp/ERPAuthentication.h"
#include "erp/MarokinERP.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

namespace velmora::reports {

// Runs one batch report worker at a time from a dialog. The settings come from an ini file; Start
// copies them from the controls into a new TRemoteReportThread, and the worker's texts and its end
// come back as queued calls on the window's thread, where they reach the memo, the monthly log
// file and the controls. FReportThread holds the worker from Start until Stop, its own end or the
// window's destruction. The enabled state of the Start button doubles as the idle mark: both
// starting and closing are refused without it.
TRemoteReportForm::TRemoteReportForm(QWidget* AParent) : QDialog(AParent)
{
    setWindowTitle(QStringLiteral("Batch report generator") + QStringLiteral(" [") + QStringLiteral("20.8.2015")
                   + QStringLiteral("]"));
    auto* layout = new QVBoxLayout(this);
    SettingsPanel = new QWidget(this);
    auto* settings = new QVBoxLayout(SettingsPanel);
    settings->setContentsMargins(0, 0, 0, 0);
    auto* folders = new QFormLayout();
    EditXMLFolder = new QLineEdit(SettingsPanel);
    EditReportFolder = new QLineEdit(SettingsPanel);
    folders->addRow(QStringLiteral("XML Folder (IN)"), EditXMLFolder);
    folders->addRow(QStringLiteral("Report folder (OUT)"), EditReportFolder);
    settings->addLayout(folders);

    auto* mode = new QGroupBox(SettingsPanel);
    auto* modeLayout = new QVBoxLayout(mode);
    RBRunOnce = new QRadioButton(QStringLiteral("Run once (recursive subfolder search)"), mode);
    RBRunOnce->setChecked(true);
    auto* patternRow = new QHBoxLayout();
    LabelSearchPattern = new QLabel(QStringLiteral("Search pattern"), mode);
    EditSearchPattern = new QLineEdit(QStringLiteral("Report"), mode);
    patternRow->addWidget(LabelSearchPattern);
    patternRow->addWidget(EditSearchPattern);
    CBOnlyLast = new QCheckBox(QStringLiteral("Generate only last report in folder"), mode);
    // Shares its parent with the run-once button, which is what makes Qt treat the two as an
    // exclusive pair.
    RBContinuous = new QRadioButton(QStringLiteral("Continuous"), mode);
    LabelContDesc = new QLabel(QStringLiteral("Scan XML folder, generate report, delete XML, repeat until stopped"), mode);
    modeLayout->addWidget(RBRunOnce);
    modeLayout->addLayout(patternRow);
    modeLayout->addWidget(CBOnlyLast);
    modeLayout->addWidget(RBContinuous);
    modeLayout->addWidget(LabelContDesc);
    settings->addWidget(mode);

    auto* format = new QGroupBox(QStringLiteral("Format"), SettingsPanel);
    auto* formatLayout = new QVBoxLayout(format);
    CBCreatePDF = new QCheckBox(QStringLiteral("Create PDF"), format);
    CBUploadPDF = new QCheckBox(QStringLiteral("Upload PDF"), format);
    CBCreateExcel = new QCheckBox(QStringLiteral("Create Excel"), format);
    CBUploadXML = new QCheckBox(QStringLiteral("Upload XML"), format);
    formatLayout->addWidget(CBCreatePDF);
    formatLayout->addWidget(CBUploadPDF);
    formatLayout->addWidget(CBCreateExcel);
    formatLayout->addWidget(CBUploadXML);
    settings->addWidget(format);
    LabelDatabase = new QLabel(SettingsPanel);
    settings->addWidget(LabelDatabase);
    layout->addWidget(SettingsPanel);

    auto* buttons = new QHBoxLayout();
    ButtonStart = new QPushButton(QStringLiteral("Start"), this);
    ButtonStop = new QPushButton(QStringLiteral("Stop"), this);
    buttons->addWidget(ButtonStart);
    buttons->addWidget(ButtonStop);
    buttons->addStretch();
    layout->addLayout(buttons);
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    layout->addWidget(Memo, 1);

    connect(ButtonStart, &QPushButton::clicked, this, [this]() { ButtonStartClick(); });
    connect(ButtonStop, &QPushButton::clicked, this, [this]() { ButtonStopClick(); });
    // clicked comes from the user and not from setChecked, so loading the settings does not reach
    // these handlers and the constructor calls UpdateControls itself. Passing false is right here,
    // because the panel with these controls is disabled during a run.
    connect(CBCreatePDF, &QCheckBox::clicked, this, [this]() { UpdateControls(false); });
    connect(RBRunOnce, &QRadioButton::clicked, this, [this]() { UpdateControls(false); });
    connect(RBContinuous, &QRadioButton::clicked, this, [this]() { UpdateControls(false); });

    ReadSettings();
    QDir().mkpath(core::IncludeTrailingPathDelimiter(core::ProgramFolder()) + QStringLiteral("Logs"));
    UpdateControls(false);
}

TRemoteReportForm::~TRemoteReportForm()
{
    // The worker ends before the window its events are posted to.
    FReportThread.reset();
}

QString TRemoteReportForm::SettingsFileName()
{
    return core::IncludeTrailingPathDelimiter(core::ProgramFolder()) + QStringLiteral("Remote.ini");
}

// Missing keys, as on a first start without a file, give a run-once job that creates and uploads
// PDFs, with the other options off. The search pattern is not among the keys and keeps the text
// "Report" from the constructor.
void TRemoteReportForm::ReadSettings()
{
    QSettings ini(SettingsFileName(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Main"));
    EditXMLFolder->setText(ini.value(QStringLiteral("XMLFolder"), QString()).toString());
    EditReportFolder->setText(ini.value(QStringLiteral("ReportFolder"), QString()).toString());
    // The key is named after the run-once search but holds the continuous choice.
    const bool continuous = ini.value(QStringLiteral("Recursive"), false).toBool();
    RBContinuous->setChecked(continuous);
    // Both buttons are set because Qt ignores unchecking the checked one of an exclusive pair;
    // going from continuous to run once takes effect only through this line.
    RBRunOnce->setChecked(!continuous);
    CBOnlyLast->setChecked(ini.value(QStringLiteral("OnlyLast"), false).toBool());
    CBUploadPDF->setChecked(ini.value(QStringLiteral("UploadPDF"), true).toBool());
    CBUploadXML->setChecked(ini.value(QStringLiteral("UploadXML"), false).toBool());
    CBCreatePDF->setChecked(ini.value(QStringLiteral("CreatePDF"), true).toBool());
    CBCreateExcel->setChecked(ini.value(QStringLiteral("CreateExcel"), false).toBool());
}

// Saves the ticks as they stand, even those of hidden upload boxes, so a choice survives a session
// without the global database. ButtonStartClick decides what applies to a run.
void TRemoteReportForm::WriteSettings() const
{
    QSettings ini(SettingsFileName(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Main"));
    ini.setValue(QStringLiteral("XMLFolder"), EditXMLFolder->text());
    ini.setValue(QStringLiteral("ReportFolder"), EditReportFolder->text());
    ini.setValue(QStringLiteral("Recursive"), RBContinuous->isChecked());
    ini.setValue(QStringLiteral("OnlyLast"), CBOnlyLast->isChecked());
    ini.setValue(QStringLiteral("UploadPDF"), CBUploadPDF->isChecked());
    ini.setValue(QStringLiteral("UploadXML"), CBUploadXML->isChecked());
    ini.setValue(QStringLiteral("CreatePDF"), CBCreatePDF->isChecked());
    ini.setValue(QStringLiteral("CreateExcel"), CBCreateExcel->isChecked());
    ini.endGroup();
    ini.sync();
}

// Meant for an idle window: it passes false to UpdateControls, which enables Start and the
// settings again.
void TRemoteReportForm::SetHasGlobalDatabase(bool AValue)
{
    FHasGlobalDatabase = AValue;
    UpdateControls(false);
}

// ARunning is the caller's word on whether a worker exists; it is not checked against
// FReportThread. Since ButtonStartClick and done read the state of the Start button, each change
// of the worker must be followed by this call.
void TRemoteReportForm::UpdateControls(bool ARunning)
{
    ButtonStart->setEnabled(!ARunning);
    ButtonStop->setEnabled(ARunning);
    SettingsPanel->setEnabled(!ARunning);
    LabelDatabase->setText(FHasGlobalDatabase ? QStringLiteral("Global database")
                                              : QStringLiteral("Global database not available"));
    // Hidden options are off: nothing is uploaded that the operator cannot see.
    CBUploadPDF->setVisible(FHasGlobalDatabase && CBCreatePDF->isChecked());
    CBUploadXML->setVisible(FHasGlobalDatabase);
    const bool runOnce = RBRunOnce->isChecked();
    EditSearchPattern->setEnabled(runOnce);
    LabelSearchPattern->setEnabled(runOnce);
    CBOnlyLast->setEnabled(runOnce);
    LabelContDesc->setEnabled(RBContinuous->isChecked());
}

// Returns a function that builds a separate client for each call. The login values are copied into
// it at Start, so it holds no reference to the program's own client, and a later change there does
// not affect a run already started.
TRemoteReportThread::TERPClientFactory TRemoteReportForm::ProgramERPClientFactory()
{
    erp::TMarokinERP* program = nullptr;
    try {
        program = &erp::GetMarokinERP();
    } catch (const core::Exception&) {
        // An empty function stands for a program client that could not be obtained; the run is
        // still started.
        return {};
    }
    const erp::TERPAuthentication& login = program->Authentication();
    const QString key = login.PublishableKey();
    const QString client = login.OAuthClientId();
    const QString service = login.ServiceName();
    const QString credential = login.CredentialKey();
    return [key, client, service, credential]() {
        auto erp = std::make_unique<erp::TMarokinERP>();
        erp->Authentication().WithClerkConfig(key, client).WithCredentialConfig(service, credential);
        // A login is restored only on a client that initialised. The client is returned in both
        // cases, so its user has to check its state.
        if (erp->Initialize())
            erp->RestoreLogin();
        return erp;
    };
}

// Fills a fresh worker completely, callbacks included, before Start lets it run; the controls are
// not read again afterwards. The first test keeps a direct call from replacing a worker that is
// still busy.
void TRemoteReportForm::ButtonStartClick()
{
    if (!ButtonStart->isEnabled())
        return;
    Memo->clear();
    FReportThread = std::make_unique<TRemoteReportThread>();
    TRemoteReportThread& worker = *FReportThread;
    worker.XMLFolder = EditXMLFolder->text();
    worker.OutputFolder = EditReportFolder->text();
    // Opposite in sense to the ini key of the same name: in continuous mode the key is true and
    // this field is false.
    worker.Recursive = RBRunOnce->isChecked();
    worker.LastFileOnly = CBOnlyLast->isChecked();
    // A hidden option is off.
    worker.SendPDF = CBUploadPDF->isChecked() && FHasGlobalDatabase && CBCreatePDF->isChecked();
    worker.SendXML = CBUploadXML->isChecked() && FHasGlobalDatabase;
    worker.CreatePDF = CBCreatePDF->isChecked();
    worker.CreateExcel = CBCreateExcel->isChecked();
    worker.SearchPattern = EditSearchPattern->text();
    worker.HasGlobalDatabase = FHasGlobalDatabase;
    worker.ERPClientFactory = FERPClientFactory ? FERPClientFactory : ProgramERPClientFactory();
    // Posted with the window as context: a call still queued when the window goes is dropped.
    worker.OnTextEvent = [this](TRemoteReportThread*, const QString& AText) {
        // The text is copied into the inner call, which runs after the worker's callback has
        // returned.
        QMetaObject::invokeMethod(this, [this, AText]() { AddLogLine(AText); }, Qt::QueuedConnection);
    };
    worker.OnFinished = [this](TRemoteReportThread*) {
        // Must be queued: WorkerFinished waits for the worker and destroys it, which the worker
        // cannot do from inside its own callback. Texts posted earlier are delivered first, so the
        // log is complete by then.
        QMetaObject::invokeMethod(this, [this]() { WorkerFinished(); }, Qt::QueuedConnection);
    };
    worker.Start();
    // Cannot be overtaken by a very short run, because the queued WorkerFinished waits until this
    // handler has returned to the event loop.
    UpdateControls(true);
}

// Blocks the window until the worker has ended. The worker's texts are queued and do not wait for
// the window, so this wait cannot lock the two together; texts still in the queue appear
// afterwards.
void TRemoteReportForm::ButtonStopClick()
{
    if (FReportThread) {
        FReportThread->Terminate();
        FReportThread->WaitFor();
        FReportThread.reset();
    }
    UpdateControls(false);
}

void TRemoteReportForm::WorkerFinished()
{
    // The pointer is already null when Stop has removed the worker before its queued finish call
    // arrives; only the controls are refreshed then.
    if (FReportThread) {
        FReportThread->WaitFor();
        FReportThread.reset();
    }
    UpdateControls(false);
}

// Shows the text first, so it is seen even if the file fails. The file name changes with the
// month: lines from March 2024 go to 2024_03.txt.
void TRemoteReportForm::AddLogLine(const QString& AText)
{
    const QString logFile = core::IncludeTrailingPathDelimiter(core::ProgramFolder()) + QStringLiteral("Logs")
                            + QDir::separator() + core::FormatDateTime(QStringLiteral("yyyy_mm"), core::Now())
                            + QStringLiteral(".txt");
    Memo->appendPlainText(AText);
    QFile file(logFile);
    const QByteArray line = (AText + QStringLiteral("\r\n")).toUtf8();
    // Stops at the first step that fails, and creates the folder again if it has vanished since
    // the start. The size is compared in bytes of the encoded line, not in characters, as one
    // letter may take several bytes.
    const bool written = QDir().mkpath(QFileInfo(logFile).path()) && file.open(QIODevice::WriteOnly | QIODevice::Append)
                         && file.write(line) == line.size();
    // Goes straight to the memo; calling AddLogLine for it would try the failing file again
    // without end.
    if (!written)
        Memo->appendPlainText(QStringLiteral("    ...logfile error..."));
}

// Qt leads accept, reject, Escape and the close button through here, so this one test keeps the
// window open while a worker runs. The settings are written only on a close that goes ahead.
void TRemoteReportForm::done(int AResult)
{
    if (!ButtonStart->isEnabled())
        return;
    WriteSettings();
    QDialog::done(AResult);
}

} // namespace velmora::reports
