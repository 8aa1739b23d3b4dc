// The main window's menu commands and its F5, Ctrl+Shift+P and Ctrl+Shift+X keys.
#include "app/main/MainFormUnit.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/diagnostics/TestFormUnit.h"
#include "app/services/DeploymentFileUnit.h"
#include "app/settings/SettingsAccessUnit.h"
#include "app/settings/SettingsUnit.h"
#include "app/tools/ChargeAdapterEditorFormUnit.h"
#include "app/tools/CustomSerialNumbersEditorFormUnit.h"
#include "app/tools/ExtDevicesUncertaintiesFormUnit.h"
#include "app/tools/TCCalculatorFormUnit.h"
#include "controls/MemoFormUnit.h"
#include "controls/grid/KVDrawGrid.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/options/VersionUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/UserDialogs.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "erp/ERPCalibrationReportUploadRequest.h"
#include "erp/ERPIsoCalibrations.h"
#include "erp/ERPRequest.h"
#include "erp/ERPSerial.h"
#include "erp/ERPUserPermissions.h"
#include "erp/MarokinERP.h"
#include "families/adapters/DMMUnitUnderTestUnit.h"
#include "firmware/ui/FWUpgradeFormUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "platform/system/Shell.h"
#include "procedure/AllDevicesSpecsGeneratorUnit.h"
#include "procedure/CustomSerialNumbersDict.h"
#include "procedure/SingleTestUnit.h"
#include "procedure/ui/SpecsGeneratorFormUnit.h"
#include "reports/ISO17025ReportDataUnit.h"
#include "reports/OverviewReportHelperUnit.h"
#include "reports/ReportDataUnit.h"
#include "reports/ReportGeneratorUnit2.h"
#include "reports/ui/OverviewReportFormUnit.h"
#include "reports/ui/RemoteReportGenUnit.h"
#include "reports/ui/ReportGenerator2FormUnit.h"

#include <QAction>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace velmora::app {
namespace {

void MainMenuError(const QString& AText)
{
    core::ShowMessageDialog(AText, core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
}

// Searches depth first and returns the first match. The text must be equal to the last character,
// dots and capitals included. An action's own text is compared before its submenu is entered, so a
// submenu title hides an equal caption inside it.
QAction* FindMainMenuItem(const QList<QAction*>& AActions, const QString& ACaption)
{
    for (QAction* action : AActions) {
        if (action->text() == ACaption)
            return action;
        if (action->menu() != nullptr)
            if (QAction* inner = FindMainMenuItem(action->menu()->actions(), ACaption))
                return inner;
    }
    // Tells the recursive call to go on with the next sibling; at the top level it means that no
    // menu has the caption.
    return nullptr;
}

void MainMenuInformation(const QString& AText)
{
    core::ShowMessageDialog(AText, core::mtInformation, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
}

// Whole seconds since AStartMs on the installed clock.
QString MainMenuElapsedSeconds(std::int64_t AStartMs)
{
    // Integer division drops the started second: 12999 ms is reported as 12.
    return QString::number((core::NowMs() - AStartMs) / 1000);
}

// Runs ARequest against AErp and keeps the short status of the last request that failed in
// AFailure; the client's own error handler still sees the request.
bool MainMenuErpCall(erp::TMarokinERP& AErp, QString& AFailure, const std::function<bool()>& ARequest)
{
    // The handler in place is copied first, because it is needed twice: inside the new handler, to
    // pass the failure on, and afterwards, to be put back.
    const erp::TMarokinERPRequestError previous = AErp.OnRequestError();
    // The lambda holds AFailure by reference, so it must not stay installed after this function
    // returns. That is why both the normal and the exception path put the previous handler back.
    AErp.SetOnRequestError([&AFailure, previous](erp::TERPRequest& AFailed) {
        // Each failure overwrites the one before. If no request fails, AFailure keeps what the
        // caller put in.
        AFailure = AFailed.GetShortRequestStatus();
        if (previous)
            previous(AFailed);
    });
    bool done = false;
    try {
        done = ARequest();
    } catch (...) {
        // Without this an exception from ARequest would leave the client with a handler that
        // writes to a string that is gone.
        AErp.SetOnRequestError(previous);
        throw;
    }
    AErp.SetOnRequestError(previous);
    return done;
}

// AValue moved back by twelve months, the day kept unless the month is shorter (29 February
// becomes 28 February), the time of day kept. No due date (0) gives 30 December 1898.
core::TDateTime MainMenuYearBefore(core::TDateTime AValue)
{
    int year = 0;
    int month = 0;
    int day = 0;
    core::DecodeDate(AValue, year, month, day);
    // There is no year before year 1 to encode, so such a value goes back unchanged.
    if (year <= 1)
        return AValue;
    // The length is taken from the month in the earlier year, since only February differs between
    // two years. Every other day passes through unchanged.
    day = std::min(day, core::DaysInAMonth(year - 1, month));
    const core::TDateTime date = core::EncodeDate(year - 1, month, day);
    // The time of day is added only when both dates are on or after day 0. For example 45000.75
    // (15 March 2023, 18:00) gives 44635 + 0.75, which is 15 March 2022, 18:00. For 0 the date
    // becomes -365 and is returned without a time part.
    return AValue >= 0 && date >= 0 ? date + (AValue - core::DateOf(AValue)) : date;
}

// Why AFileName cannot give a certificate: empty when it is a result file (root "Velmora" with
// "Version" "1.0"). A foreign XML file would give a certificate without serial or number, named
// ".pdf".
QString MainMenuNotAResultFileReason(const QString& AFileName)
{
    // The returned reasons start in lower case and have no full stop, because
    // MainMenuReportNotWritten puts them in the middle of its sentence.
    core::TXMLSetup xml;
    try {
        xml.LoadXMLDocument(AFileName);
    } catch (const std::exception&) {
        return QStringLiteral("the file could not be read as XML");
    }
    core::TVzNode* root = xml.StartNode();
    // A missing "Version" reads as the empty default and so fails the comparison just like a wrong
    // one. GetReportSerialNumber makes the same test; change both together.
    if (root == nullptr || xml.GetNodeName(root) != QLatin1String("Velmora") ||
        xml.ReadNodePropStr(root, QStringLiteral("Version"), QString()) != QLatin1String("1.0"))
        return QStringLiteral("it is not a result file");
    return QString();
}

// Builds one line of the outcome list. Exception texts often end with a full stop and the template
// adds its own, so one is cut: "Disk full." gives "...: Disk full." and not two stops.
QString MainMenuReportNotWritten(const QString& AFileName, const QString& AReason)
{
    QString reason = AReason.trimmed();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    // Both markers are filled by a single arg call. With two chained calls a file name containing
    // "%2" would be taken for the second marker.
    return QStringLiteral("No report written for %1: %2.").arg(AFileName, reason);
}

} // namespace

// Gives nullptr for an unknown caption, so callers must test the result.
QAction* TMainForm::MenuItem(const QString& ACaption) const
{
    return FindMainMenuItem(menuBar()->actions(), ACaption);
}

// Ties the menu actions to their methods by caption. The menu has to exist before this runs, and a
// second run would connect each command twice.
void TMainForm::ConnectMenuCommands()
{
    // The captions are the only link to the menu. Renaming an entry there without changing it here
    // leaves the entry without effect and without a message, because a caption that is not found
    // is skipped.
    const std::pair<const char*, void (TMainForm::*)()> commands[] = {
        {"Settings...", &TMainForm::MenuItemSettingsClick},
        {"Uncertainties...", &TMainForm::MenuItemSigGenUncertaintiesClick},
        {"Charge adapter editor...", &TMainForm::MenuItemChargeAdapterEditorClick},
        {"Custom serial numbers editor...", &TMainForm::MenuItemCustomSerialNumbersEditorClick},
        {"Test form...", &TMainForm::MenuItemTestFormClick},
        {"Open database folder in explorer...", &TMainForm::MenuItemOpenDBFolderInExplorerClick},
        {"Set fan speed...", &TMainForm::MenuItemSetFanSpeedClick},
        {"Thermocouple calculator...", &TMainForm::MenuItemOpenTCCalculatorClick},
        {"Version information...", &TMainForm::MenuItemVersionInformationClick},
        {"Firmware upgrade...", &TMainForm::OpenFirmwareUpgrade},
        {"Create PDF report from XML...", &TMainForm::MenuItemCreatePDFReportClick},
        {"Create Excel report from XML...", &TMainForm::MenuItemCreateExcelReportClick},
        {"Generate ISO 17025 PDF from XML...", &TMainForm::MenuItemGenerateISO17025PDFfromXMLClick},
        {"Batch report generator...", &TMainForm::MenuItemRemotePDFCreatorClick},
        {"Create overview report...", &TMainForm::MenuItemCreateOverviewReportClick},
        {"ISO17025 multimeter test", &TMainForm::MenuItemDMMTestClick},
        {"Report generator v2", &TMainForm::MenuItemReportGeneratorClick},
        {"Adjustment", &TMainForm::MenuItemAdjustmentSpecsClick},
        {"Check", &TMainForm::MenuItemCheckSpecsClick},
        {"ISO 17025 check", &TMainForm::MenuItemISO17025CheckSpecsClick},
    };
    for (const auto& [caption, handler] : commands)
        if (QAction* action = MenuItem(QString::fromLatin1(caption))) {
            // A plain copy, because C++17 does not let a lambda capture a name from a structured
            // binding.
            const auto member = handler;
            // The lambda drops the checked flag that triggered sends, as the handlers take no
            // argument. Passing this as context ends the connection together with the window.
            connect(action, &QAction::triggered, this, [this, member]() { (this->*member)(); });
        }
}

// The menu commands here show their dialogs through this method, so an installed FMenuModalRunner
// can answer in place of exec. Its result is compared with QDialog::Accepted by the callers, so it
// must use the same codes.
int TMainForm::RunMenuModal(QDialog& ADialog)
{
    if (FMenuModalRunner)
        return FMenuModalRunner(ADialog);
    return ADialog.exec();
}

// True means that the command may go on: either protection is off or the password was right.
// Cancel gives false at once, with no message and no delay; a wrong password gives false after the
// pause and an error.
bool TMainForm::CheckSettingsPassword()
{
    if (!FCalOptions->ProtectedSettingsEnabled())
        return true;
    QString entered;
    if (!core::UserDialogs().InputPassword(QStringLiteral("Velmora"), QStringLiteral("Enter password:"), entered))
        return false;
    if (FCalOptions->VerifySettingsPassword(entered))
        return true;
    // The pause comes before the message, so every wrong entry costs two seconds. FMenuSleeper,
    // when set, replaces the real wait.
    if (FMenuSleeper)
        FMenuSleeper(2000);
    else
        core::SleepMs(2000);
    MainMenuError(QStringLiteral("Wrong password."));
    return false;
}

void TMainForm::MenuItemSettingsClick()
{
    // The form below gets references to both instrument sets, so the wait has to come before it is
    // built.
    WaitForExternalDevices();
    if (!CheckSettingsPassword())
        return;
    if (FMKUSBDeviceFrame != nullptr)
        FMKUSBDeviceFrame->RefreshSelectedDevice();
    {
        // The inner block destroys the form before the settings are written and applied, so
        // nothing of the dialog is left while the options take effect.
        TSettingsForm form(TSettingsFormTargets{*FCalOptions, *FStandardExternalDevices, *FHighCurrentExternalDevices},
                           TSettingsAccess::Load([](const QString& AName) { return DeploymentValue(AName); }));
        form.FNotificationWindow = FNotificationWindow.get();
        form.InitForm();
        // Validation is the one step that depends on OK; the writing and applying below do not.
        if (RunMenuModal(form) == QDialog::Accepted)
            form.ValidateSettings();
    }
    // Whichever button closed the dialog, the settings file is written and the options applied.
    WriteSettings();
    ApplyOptions();
}

void TMainForm::MenuItemSigGenUncertaintiesClick()
{
    if (!CheckSettingsPassword())
        return;
    TExtDevicesUncertaintiesForm form(this);
    RunMenuModal(form);
}

void TMainForm::MenuItemChargeAdapterEditorClick()
{
    // The password is asked here and not in OpenChargeAdapterEditor, so a direct call of that
    // method opens the editor without a question.
    if (CheckSettingsPassword())
        OpenChargeAdapterEditor();
}

void TMainForm::MenuItemCustomSerialNumbersEditorClick()
{
    if (CheckSettingsPassword())
        OpenCustomSerialNumbersEditor();
}

void TMainForm::OpenChargeAdapterEditor()
{
    WaitForExternalDevices();
    TChargeAdapterEditorForm form(this);
    // The form edits a copy of the list. Leaving it with anything but OK returns before the copy
    // goes back, and the station's adapters stay as they were.
    form.ChargeAdapterList().Assign(FStandardExternalDevices->ChargeAdapters());
    form.SetNotificationWindow(FNotificationWindow.get());
    form.SetUUTController(FUUTController.get());
    if (RunMenuModal(form) != QDialog::Accepted)
        return;
    // The list must be copied back before WriteSettings, otherwise the file would get the old
    // adapters.
    FStandardExternalDevices->ChargeAdapters().Assign(form.ChargeAdapterList());
    WriteSettings();
}

void TMainForm::OpenCustomSerialNumbersEditor()
{
    TCustomSerialNumbersEditorForm form(this);
    // As with the charge adapters, a copy is edited and only OK replaces the program-wide list.
    form.CustomSerialNumbers().Assign(procedure::CustomSerialNumbers());
    form.SetUUTController(FUUTController.get());
    if (RunMenuModal(form) != QDialog::Accepted)
        return;
    procedure::CustomSerialNumbers().Assign(form.CustomSerialNumbers());
    WriteSettings();
    // The refresh comes last, when the new list is already in place.
    if (FMKUSBDeviceFrame != nullptr)
        FMKUSBDeviceFrame->RefreshSelectedDevice();
}

void TMainForm::MenuItemTestFormClick()
{
    WaitForExternalDevices();
    // The main window is passed as the window to hide during the test form, not as its owner.
    TTestForm form(nullptr, FUUTController.get(), this);
    RunMenuModal(form);
}

void TMainForm::MenuItemOpenDBFolderInExplorerClick()
{
    // A blank path is tested on its own below, because QDir takes an empty path for the current
    // directory, which exists and would be opened instead.
    const QString folder = FCalOptions->DatabasePath();
    // A database that holds nothing yet has no folder to show.
    if (folder.trimmed().isEmpty() || !QDir(folder).exists()) {
        core::ShowMessageDialog(QStringLiteral("The database folder %1 does not exist yet.").arg(folder),
                                core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
        return;
    }
    // The shell answers false where the desktop has no file manager to take the folder.
    if (!platform::Shell().OpenFolder(folder))
        core::ShowMessageDialog(QStringLiteral("No file manager is available to open %1.").arg(folder),
                                core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
}

void TMainForm::MenuItemSetFanSpeedClick()
{
    QString entered;
    if (!core::UserDialogs().InputText(QStringLiteral("Set fan speed"), QStringLiteral("Speed in percents"), entered))
        return;
    // Only whole numbers from 0 to 100, both ends included, reach the controller: "100" is sent as
    // 100.0, while "101", "-1" and "fast" give the error. Cancel has already returned and sends
    // nothing.
    std::int32_t speed = -1;
    if (core::TryStrToInt(entered, speed) && speed >= 0 && speed <= 100)
        FUUTController->SetFanSpeed(static_cast<float>(speed));
    else
        MainMenuError(QStringLiteral("Invalid input."));
}

void TMainForm::MenuItemOpenTCCalculatorClick()
{
    // The main window stays hidden while the calculator is open. The inner block ends the form's
    // life before the window is shown again.
    hide();
    {
        TTCCalculatorForm form(this);
        RunMenuModal(form);
    }
    show();
}

void TMainForm::MenuItemVersionInformationClick()
{
    QStringList lines;
    if (!core::TVersionInformation::GetVersionInformation(lines)) {
        core::ShowMessageDialog(QStringLiteral("Version information not available."), core::mtInformation,
                                core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
        return;
    }
    controls::TMemoForm form(this);
    form.setWindowTitle(QStringLiteral("Version information"));
    form.SetLines(lines);
    RunMenuModal(form);
}

// Runs ARun with AUnit as the selected unit and online mode off, then undoes the mode and takes
// the unit out of the list. ARun must be finished with the unit when it returns; nothing may keep
// a pointer to it for later.
void TMainForm::RunOnTemporaryUnit(std::unique_ptr<devices::TUnitUnderTest> AUnit, const std::function<void()>& ARun)
{
    // The plain pointer is taken now because AUnit is empty after the move below, and it is needed
    // for selecting and removing the unit.
    const devices::TUnitUnderTest* unit = AUnit.get();
    {
        // The list is locked only while it changes. Holding the lock during ARun would block other
        // threads that use the list for the whole run.
        std::lock_guard<std::recursive_mutex> lock(FUUTController->UUTList().Sync());
        FUUTController->UUTList().Add(std::move(AUnit));
    }
    // Remembered before the switch, so that a station that was offline already is not put online
    // by the restore.
    const bool onlineMode = FCalOptions->OnlineMode();
    // Used by both the normal and the exception path, so the two cannot drift apart. After it has
    // run, the pointer in unit must not be used.
    const auto restore = [&]() {
        FCalOptions->SetOnlineMode(onlineMode);
        devices::TUnitUnderTestList& list = FUUTController->UUTList();
        std::lock_guard<std::recursive_mutex> lock(list.Sync());
        list.Remove(unit);
    };
    try {
        FCalOptions->SetOnlineMode(false);
        // The pointer is const because this method only identifies the unit by it. The object
        // itself was created non-const, so the cast is allowed.
        FUUTController->SetSelectedUUT(const_cast<devices::TUnitUnderTest*>(unit));
        ARun();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TMainForm::MenuItemDMMTestClick()
{
    // Before the temporary unit and the rescan afterwards, which would free the remote run's device.
    if (RefuseStartDuringRemoteRun())
        return;
    auto unit = devices::TUnitUnderTest::Create<families::adapters::TDMMUnitUnderTest>();
    // The procedure start applies the instrument settings, which makes the drivers anew.
    unit->SetMultimeterSource([devices = FStandardExternalDevices.get()]() { return devices->Multimeter(); });
    // The settings hold the due date, while the unit wants the calibration date, so one year is
    // taken off: due 15 March 2026 gives 15 March 2025.
    unit->SetMultimeterCalDate(MainMenuYearBefore(FStandardExternalDevices->MultimeterProps().DueDate()));
    // Called on both paths, and each time after RunOnTemporaryUnit has removed its unit, so the
    // rescan does not meet the temporary multimeter in the list.
    const auto refresh = [this]() {
        if (FMKUSBDeviceFrame != nullptr)
            FMKUSBDeviceFrame->RescanDevices();
    };
    try {
        RunOnTemporaryUnit(std::move(unit), [this]() { StartProcedure(1); });
    } catch (...) {
        refresh();
        throw;
    }
    refresh();
}

// An empty result means that there is no serial number to work with. Only an unreadable file is
// reported here; a foreign root, another version or a missing "Module" gives the empty string
// silently, and the caller skips the file.
QString TMainForm::GetReportSerialNumber(const QString& AFileName)
{
    core::TXMLSetup xml;
    try {
        xml.LoadXMLDocument(AFileName);
    } catch (const std::exception&) {
        MainMenuError(QStringLiteral("XML file could not be loaded correctly."));
        return QString();
    }
    core::TVzNode* root = xml.StartNode();
    if (root == nullptr || xml.GetNodeName(root) != QLatin1String("Velmora") ||
        xml.ReadNodePropStr(root, QStringLiteral("Version"), QString()) != QLatin1String("1.0"))
        return QString();
    core::TVzNode* header = xml.FindNode(root, QStringLiteral("Header"));
    core::TVzNode* module = header != nullptr ? xml.FindNode(header, QStringLiteral("Module")) : nullptr;
    if (module == nullptr)
        return QString();
    QString serial;
    QString systemSerial;
    xml.ReadString(module, QStringLiteral("SN"), serial, QString());
    xml.ReadString(module, QStringLiteral("SystemSN"), systemSerial, QString());
    // The system's number wins over the module's: with SN "1001" and SystemSN "2002" the result is
    // "2002", and with an empty SystemSN it is "1001".
    return systemSerial.isEmpty() ? serial : systemSerial;
}

QString TMainForm::GetUserSignatureFile(const QString& APerformedBy) const
{
    // An unknown user gives an empty file name and not an error, and PrepareReportGenerator passes
    // it on as it is.
    const core::TCalUser* user = FCalOptions->CalUsers().GetUserFromUsername(APerformedBy);
    return user != nullptr ? user->SignatureFileName : QString();
}

bool TMainForm::ChooseReportXMLFiles(QStringList& AFiles)
{
    // Names from an earlier choice must not survive a cancelled dialog. Confirming without any
    // file counts as cancelled too.
    AFiles.clear();
    return core::UserDialogs().ChooseOpenFiles(QStringLiteral("Open"), FCalOptions->DatabasePath(),
                                               QStringLiteral("XML files (*.xml)"), true, AFiles) &&
           !AFiles.isEmpty();
}

void TMainForm::PrepareReportGenerator(reports::TReportGenerator2& AGenerator, const QString& AFileName) const
{
    reports::TDeviceReport& report = AGenerator.DeviceReport();
    // The order matters: InitReport works on the file named here, and the signature can be looked
    // up only when the header with PerformedBy is there.
    report.SetXMLFileName(AFileName);
    report.InitReport();
    report.SetSignatureFileName(GetUserSignatureFile(report.Header.PerformedBy));
    AGenerator.SetLogoFileName(FCalOptions->CustomLogoFilename());
}

void TMainForm::MenuItemCreatePDFReportClick()
{
    QStringList files;
    if (!ChooseReportXMLFiles(files))
        return;
    // The question appears only when online mode, connection, login and permission are all given.
    // The tests run in that order and stop at the first that fails, so permissions are read only
    // for a logged-in user.
    bool upload = false;
    if (FCalOptions->OnlineMode() && FMarokinERP->IsAvailable() && FMarokinERP->IsUserAuthenticated() &&
        FMarokinERP->UserPermissions().HasViewSerialsPermission())
        upload = core::ShowMessageDialog(QStringLiteral("Do you want to upload calibration reports to the ERP?"),
                                         core::mtInformation, core::TMsgDlgButtons{core::mbYes, core::mbNo},
                                         core::mrYes, core::sfNone) == core::mrYes;
    // Taken after the dialogs, so the reported time does not include the operator's choices.
    const std::int64_t start = core::NowMs();
    bool allUploaded = true;
    // Without upload the operator learns at the end where each certificate went, or why a file
    // gave none; with upload a file that gave none is told at once and counts as not uploaded.
    QStringList outcome;
    bool anyNotWritten = false;
    for (const QString& file : files) {
        // A new generator for each file, so nothing of one report, complete or failed, reaches the
        // next.
        reports::TReportGenerator2 generator;
        // An empty reason stands for "no problem so far". The check and both exception handlers
        // fill the same string, and the single test below decides whether the file gave a
        // certificate.
        QString reason = MainMenuNotAResultFileReason(file);
        if (reason.isEmpty()) {
            try {
                PrepareReportGenerator(generator, file);
                generator.CreateAndExportPDF(FCalOptions->GetDeviceReportFilePath());
            } catch (const core::Exception& e) {
                reason = e.Message();
            } catch (const std::exception& e) {
                reason = QString::fromLocal8Bit(e.what());
            }
        }
        if (!reason.isEmpty()) {
            anyNotWritten = true;
            outcome << MainMenuReportNotWritten(file, reason);
            if (upload) {
                MainMenuError(outcome.back());
                allUploaded = false;
            }
            continue;
        }
        outcome << QStringLiteral("Report written: %1").arg(generator.PDFFileName());
        if (!upload || !FMarokinERP->TestConnection())
            continue;
        erp::TERPCalibrationReportUploadRequest request;
        if (!erp::TERPCalibrationReportUploadRequest::LoadXmlData(file, request)) {
            allUploaded = false;
            continue;
        }
        const QString serialNumber = generator.DeviceReport().Header.SerialNumber;
        erp::TERPSerial serial;
        QString failure;
        // Two cases are kept apart: here the request itself failed and its short status is shown;
        // further down the request worked but the ERP has no such serial.
        if (!MainMenuErpCall(*FMarokinERP, failure,
                             [&]() { return FMarokinERP->GetSerialBySerialNumber(serialNumber, serial); })) {
            core::ShowMessageDialog(QStringLiteral("Skipping \"%1\" due to ERP error.").arg(failure), core::mtWarning,
                                    core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
            allUploaded = false;
            continue;
        }
        if (!serial.IsValid()) {
            MainMenuError(QStringLiteral("Serial number \"%1\" not found in the ERP, upload skipped.").arg(serialNumber));
            allUploaded = false;
            continue;
        }
        // The upload refers to the record by the ERP's own id, not by the serial number, so the
        // lookup has to come first. The PDF name is known only after the export.
        request.WithFileNamePdf(generator.PDFFileName())
            .WithUploadedByAccount(FMarokinERP->UserEmail())
            .WithId(serial.Id())
            .WithIdType(erp::eitSerials)
            .WithCollectionName(QStringLiteral("calibration_reports"));
        // A failed upload does not stop the loop; it only decides which closing message appears.
        if (!FMarokinERP->UploadFile(request))
            allUploaded = false;
    }
    if (!upload) {
        // One file without a certificate turns the whole message into an error, but the text still
        // lists the files that were written.
        if (anyNotWritten)
            MainMenuError(outcome.join(QStringLiteral("\r\n")));
        else
            MainMenuInformation(outcome.join(QStringLiteral("\r\n")));
        return;
    }
    if (allUploaded)
        MainMenuInformation(QStringLiteral("Report(s) generated and uploaded to the ERP.\r\n(Total time: %1 s).")
                                .arg(MainMenuElapsedSeconds(start)));
    else
        MainMenuError(QStringLiteral("At least some of the report(s) failed to upload to the ERP."));
}

void TMainForm::MenuItemCreateExcelReportClick()
{
    QStringList files;
    if (!ChooseReportXMLFiles(files))
        return;
    const std::int64_t start = core::NowMs();
    for (const QString& file : files) {
        reports::TReportGenerator2 generator;
        // Nothing is caught here: an exception from one file ends the command, and neither the
        // remaining files nor the closing message follow.
        PrepareReportGenerator(generator, file);
        generator.CreateExcel(FCalOptions->GetDeviceReportFilePath());
    }
    MainMenuInformation(QStringLiteral("Generation done (Total time: %1 s).").arg(MainMenuElapsedSeconds(start)));
}

void TMainForm::MenuItemGenerateISO17025PDFfromXMLClick()
{
    // All conditions are tested before the file dialog, so the operator does not choose files for
    // a command that cannot run. The login comes before the permissions, which belong to the
    // logged-in user.
    if (!FCalOptions->OnlineMode() || !FMarokinERP->IsAvailable() || !FMarokinERP->IsUserAuthenticated()) {
        MainMenuError(QStringLiteral("User must be authenticated to perform this action."));
        return;
    }
    if (!FCalOptions->ISO17025CalibrationEnabled()) {
        MainMenuError(QStringLiteral("ISO 17025 calibration is not enabled!"));
        return;
    }
    erp::TERPUserPermissions& permissions = FMarokinERP->UserPermissions();
    if (!permissions.HasViewSerialsPermission() || !permissions.HasPermission(8)) { // 8: "view-iso-calibrations"
        MainMenuError(QStringLiteral("Logged-in user does not have sufficient permissions!"));
        return;
    }
    QStringList files;
    if (!ChooseReportXMLFiles(files))
        return;
    erp::TERPCalibrationReportUploadRequest request;
    erp::TERPSerial serial;
    erp::TERPIsoCalibrations task;
    for (const QString& file : files) {
        const QString sn = GetReportSerialNumber(file);
        if (sn.isEmpty())
            continue;
        const QString erpError = QStringLiteral("Skipping PDF generation and upload of \"%1\" due to ERP error.").arg(sn);
        QString failure;
        // The first of two lookups that build on each other: serial number to ERP serial, then
        // that serial's id to its calibration task. A failure in either skips this file only.
        if (!MainMenuErpCall(*FMarokinERP, failure, [&]() { return FMarokinERP->GetSerialBySerialNumber(sn, serial); })) {
            MainMenuError(erpError);
            continue;
        }
        if (!serial.IsValid()) {
            MainMenuError(
                QStringLiteral("Serial number \"%1\"not found in the ERP, PDF generation and upload skipped.").arg(sn));
            continue;
        }
        if (!MainMenuErpCall(*FMarokinERP, failure,
                             [&]() { return FMarokinERP->GetIsoCalibrationsBySerialId(serial.Id(), task); })) {
            MainMenuError(erpError);
            continue;
        }
        if (!task.IsValid()) {
            MainMenuError(QStringLiteral("Calibration task for serial number \"%1\" not found in the ERP, PDF generation "
                                         "and upload skipped.")
                              .arg(sn));
            continue;
        }
        if (!task.IsISO17025Calibration()) {
            MainMenuError(QStringLiteral("Calibration task is not set for ISO 17025 calibration."));
            continue;
        }
        // A certificate of this file alone: a generator kept across files would put every earlier
        // file into each later certificate.
        reports::TISO17025ReportGeneratorHelper helper;
        helper.AllModules().clear();
        helper.ReportHelper().AddDictElement(file);
        // Unlike the plain PDF command, the upload is attached to the calibration task and not to
        // the serial, so both the id and the id type differ.
        request.WithId(task.Id()).WithIdType(erp::eitIsoCalibrations).WithCollectionName(QStringLiteral("calibration_reports"));
        helper.SetNotificationWindow(FNotificationWindow.get());
        helper.CreateReport(QString(), &request);
    }
}

void TMainForm::OpenFirmwareUpgrade()
{
    firmware::ui::TFWUpgradeForm form(this);
    form.SetNotificationWindow(FNotificationWindow.get());
    form.SetKVDaqController(&devices::KVDaqController());
    // After a run the devices are found off the user-interface thread: the dialog goes on painting.
    form.SetOnRescanDevices([this](QObject*, std::function<void()> AOnListed) { OnRemoteRescanDevices(std::move(AOnListed)); });
    // The controller and the rescan handler are set before this call, so the form has them from
    // its start.
    form.Initiate(FCalOptions->FirmwarePackageFile());
    // No automatic scan while the dialog is shown: a scan frees the devices the list refers to.
    FUUTController->SetAutoScanEnabled(false);
    try {
        RunMenuModal(form);
    } catch (...) {
        // The scan must come back on this path as well, or the device list would stay frozen for
        // the rest of the session.
        FUUTController->SetAutoScanEnabled(true);
        throw;
    }
    FUUTController->SetAutoScanEnabled(true);
    // Kept however the dialog was closed, so the next start of the form begins with the same
    // package.
    FCalOptions->SetFirmwarePackageFile(form.FWUPackageFile());
}

void TMainForm::MenuItemRemotePDFCreatorClick()
{
    reports::TRemoteReportForm form;
    RunMenuModal(form);
}

void TMainForm::MenuItemCreateOverviewReportClick()
{
    reports::TOverviewReportForm form(this);
    form.SetUUTController(FUUTController.get());
    RunMenuModal(form);
}

void TMainForm::MenuItemReportGeneratorClick()
{
    reports::TReportGenerator2Form form;
    RunMenuModal(form);
}

// Common body of the three specification commands, which differ only in the step and the ISO 17025
// flag. The generator lives only during this call, so its folder callback may hold this.
void TMainForm::GenerateAllDevicesSpecs(procedure::TCalibrationStep ACalibrationStep, bool AISO17025)
{
    procedure::TAllDevicesSpecsGenerator generator;
    generator.SetNotificationWindow(FNotificationWindow.get());
    generator.SetIsISO17025Calibration(AISO17025);
    generator.SetOnAskBaseFolder([this](QString& AFolder) { return procedure::AskSpecsBaseFolder(this, AFolder); });
    generator.GenerateSpecs(ACalibrationStep);
}

void TMainForm::MenuItemAdjustmentSpecsClick() { GenerateAllDevicesSpecs(procedure::csAdjustment, false); }

void TMainForm::MenuItemCheckSpecsClick() { GenerateAllDevicesSpecs(procedure::csCheck, false); }

// ISO 17025 has no calibration step of its own: it is the check step with the flag set.
void TMainForm::MenuItemISO17025CheckSpecsClick() { GenerateAllDevicesSpecs(procedure::csCheck, true); }

bool TMainForm::FormKeyDown(int AKey, Qt::KeyboardModifiers AModifiers)
{
    // Qt marks keys of the numeric pad with an extra modifier, which would spoil the exact
    // comparison below. Any other addition, such as Alt, still makes the shortcut fail.
    const Qt::KeyboardModifiers modifiers = AModifiers & ~Qt::KeypadModifier;
    if (modifiers != (Qt::ControlModifier | Qt::ShiftModifier) || FMKUSBDeviceFrame == nullptr)
        return false;
    if (AKey != Qt::Key_P && AKey != Qt::Key_X)
        return false;
    // The grid is found by its object name. If it is renamed the search gives nullptr, and the
    // shortcut goes on with tag 0.
    const auto* modules = FMKUSBDeviceFrame->findChild<controls::TKVDrawGrid*>(QStringLiteral("ModulesGrid"));
    // The tag is 1 only while the grid is visible with its current row at 1 or more; row 0 or a
    // hidden grid gives 0.
    const int tag = modules != nullptr && modules->isVisible() && modules->Row() >= 1 ? 1 : 0;
    FMKUSBDeviceFrame->OpenXmlOrPdfReportFolder(AKey == Qt::Key_P ? rtPdf : rtXml, tag);
    return true;
}

bool TMainForm::FormKeyUp(int AKey, Qt::KeyboardModifiers)
{
    // The modifiers are ignored, so Ctrl+F5 refreshes too. False hands the key back to the
    // window's normal handling.
    if (AKey != Qt::Key_F5 || FMKUSBDeviceFrame == nullptr)
        return false;
    FMKUSBDeviceFrame->ButtonRefreshClick();
    return true;
}

void TMainForm::keyPressEvent(QKeyEvent* AEvent)
{
    // A key that FormKeyDown did not use must reach the base class, or the window would swallow
    // it.
    if (!FormKeyDown(AEvent->key(), AEvent->modifiers()))
        QMainWindow::keyPressEvent(AEvent);
}

void TMainForm::keyReleaseEvent(QKeyEvent* AEvent)
{
    // While a key is held, Qt sends repeated release events. Leaving them out makes a held F5
    // refresh once, at the real release.
    if (AEvent->isAutoRepeat() || !FormKeyUp(AEvent->key(), AEvent->modifiers()))
        QMainWindow::keyReleaseEvent(AEvent);
}

} // namespace velmora::app
