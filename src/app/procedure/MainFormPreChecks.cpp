// The main window's checks before a manual procedure start: the options, the ERP connection and
// the user's permissions, the fresh log-in and open task of an ISO 17025 calibration, and after
// the build the instruments the test device needs and the accuracy-table rows its tests will look
// up. Each check shows at most one message.
//
// Threads: user-interface thread.
#include "app/procedure/ProcedureStartWindow.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/services/RemoteServerUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/threads/NotificationWindowUnit.h"
#include "devices/KVAmplBus.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "erp/ERPIsoCalibrations.h"
#include "erp/ERPSerial.h"
#include "erp/ERPUserPermissions.h"
#include "erp/MarokinERP.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/AccuracyTableCoverage.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"

#include <cmath>

namespace velmora::app {

namespace {

// A question that lets the operator go on: a warning with Yes and No, default Yes.
bool PreCheckAskToContinue(const QString& AQuestion)
{
    // Any result other than mrYes ends the start, so callers only need to return false.
    return core::ShowMessageDialog(AQuestion, core::mtWarning, {core::mbYes, core::mbNo}, core::mrYes,
                                   core::sfWarn) == core::mrYes;
}

// A refusal: an error with OK; always false.
bool PreCheckRefuse(const QString& AText)
{
    core::ShowMessageDialog(AText, core::mtError, {core::mbOK}, core::mrOk, core::sfAlarm);
    return false;
}

// Removes the overlay entry also when the log-in raises.
class TPreCheckOverlayEntry {
public:
    // Show() gives the id under which the destructor hides this one entry, leaving the overlay's
    // other entries alone.
    TPreCheckOverlayEntry(core::TNotificationWindowThread& AWindow, const QString& AText)
        : FWindow(AWindow), FId(AWindow.Show(AText))
    {
    }
    ~TPreCheckOverlayEntry() { FWindow.Hide(FId); }
    // A copy would hide the same id a second time.
    TPreCheckOverlayEntry(const TPreCheckOverlayEntry&) = delete;
    TPreCheckOverlayEntry& operator=(const TPreCheckOverlayEntry&) = delete;

private:
    core::TNotificationWindowThread& FWindow;
    std::int32_t FId;
};

// A missing multimeter and one that is not connected count the same, so callers may pass a set's
// pointer unchecked.
bool PreCheckMultimeterAnswers(instruments::TMultimeter* AMultimeter)
{
    return AMultimeter != nullptr && AMultimeter->IsConnected();
}

bool PreCheckGeneratorAnswers(instruments::TSignalGenerator* AGenerator)
{
    return AGenerator != nullptr && AGenerator->IsConnected();
}

} // namespace

// The selected device may have no interface slave, or a slave without an amplifier module; both
// answer false, which leaves out the question about the system serial number.
bool TProcedureStartWindow::SelectedDeviceSupportsAmplifiers() const
{
    devices::TKVDaqInterfaceSlave* slave = FUUTController->SelectedInterfaceSlave();
    return slave != nullptr && slave->AmplModule() != nullptr && slave->AmplModule()->SupportsAmplifiers();
}

// Runs from the cheap local checks to those that ask the ERP. A refusal or a No ends the start at
// once, while a Yes only moves on to the next check, so several questions can follow each other.
// The re-authentication comes last because it gives up the user's present log-in, which would be a
// waste if another check then stopped the start.
bool TProcedureStartWindow::CheckBeforeProcedure(devices::TUnitUnderTest* AUnitUnderTest, bool AIsAdjustment)
{
    core::TCalOptions& options = *FCalOptions;
    const bool iso = options.ISO17025Calibration().Enabled;
    if (options.SpecialCheck() != core::scDisabled) {
        // Tested before the question, as ISO 17025 leaves the operator no choice here.
        if (iso)
            return PreCheckRefuse(QStringLiteral("Special check is not allowed for ISO17025 calibration."));
        if (!PreCheckAskToContinue(QStringLiteral("Special check is enabled. Want to continue?")))
            return false;
    }
    // Must stay ahead of the serial number check below, which dereferences the unit.
    if (AUnitUnderTest == nullptr)
        return PreCheckRefuse(QStringLiteral("Unit under test not selected."));
    if (AIsAdjustment && options.SimulationEnabled() &&
        !PreCheckAskToContinue(
            QStringLiteral("Adjustment in simulation mode will invalidate calibration data. Want to continue?")))
        return false;
    if (options.InternalModeEnabled() && !options.OnlineMode() &&
        !PreCheckAskToContinue(QStringLiteral("Report upload to global database is disabled. Want to continue?")))
        return false;
    // The question is the last operand, so it only appears when all the conditions before it hold:
    // internal mode, a device with amplifiers and an empty system serial number.
    if (options.InternalModeEnabled() && SelectedDeviceSupportsAmplifiers() &&
        AUnitUnderTest->SystemSerialNumber().isEmpty() &&
        !PreCheckAskToContinue(QStringLiteral("System serial number not defined. Want to continue?")))
        return false;
    if (options.OnlineMode()) {
        erp::TMarokinERP& erpClient = *FMarokinERP;
        // A Yes here does not skip the rest of the block: without a connection and a log-in the
        // operator gets this question and then the one about the log-in.
        if (!erpClient.TestConnection() &&
            !PreCheckAskToContinue(QStringLiteral("No connection to global database. Want to continue?")))
            return false;
        // Not asked for ISO 17025, where ReauthenticateForISO17025() demands a new log-in at the
        // end anyway.
        if (!iso && !erpClient.IsUserAuthenticated() &&
            !PreCheckAskToContinue(QStringLiteral(
                "User not logged in! The reports will not be uploaded to global database. Want to continue?")))
            return false;
        // Without a selected user the upload counts as disabled, so the null test has to come
        // before DBUpload.
        const core::TCalUser* user = options.CalUsers().SelectedCalUser();
        if (options.InternalModeEnabled() && (user == nullptr || !user->DBUpload) &&
            !PreCheckAskToContinue(
                QStringLiteral("Report upload to global database for selected user is disabled. Want to continue?")))
            return false;
        // Permissions belong to a log-in. An operator who chose to go on without one passes by
        // this block, as the reports are not uploaded then.
        if (erpClient.IsUserAuthenticated()) {
            if (!erpClient.UserPermissions().HasViewSerialsPermission() ||
                !erpClient.UserPermissions().HasUpdateSerialsPermission())
                return PreCheckRefuse(QStringLiteral("User does not have permission for calibration!"));
            // An empty id means that the ERP has no entry for the serial number; only the upload
            // is lost, so the operator may go on.
            if (FMKUSBDeviceFrame != nullptr && FMKUSBDeviceFrame->ERPSerial().Id().isEmpty() &&
                !PreCheckAskToContinue(QStringLiteral(
                    "Serial number not found in global database. The reports will not be uploaded. Want to continue?")))
                return false;
        }
    }
    // Without ISO 17025 the left side is already true and nobody is logged out.
    return !iso || ReauthenticateForISO17025();
}

// The steps depend on each other: the new log-in comes first, then its permissions, then the
// device's task read with that log-in. Once the operator has pressed OK the old log-in is gone,
// also when a later step refuses the start.
bool TProcedureStartWindow::ReauthenticateForISO17025()
{
    if (core::ShowMessageDialog(QStringLiteral("Re-authentication is required to continue."), core::mtWarning,
                                {core::mbOK, core::mbCancel}, core::mrNone, core::sfWarn) != core::mrOk)
        return false;
    erp::TMarokinERP& erpClient = *FMarokinERP;
    {
        // The block ends before the checks below, so the overlay entry is hidden again when one of
        // them opens its message.
        TPreCheckOverlayEntry overlay(*FNotificationWindow, QStringLiteral("Re-authenticating..."));
        // Without the log-out, IsUserAuthenticated() below could still be answered by the earlier
        // log-in, and a failed new one would go unnoticed.
        erpClient.LogOut();
        erpClient.LogIn();
    }
    if (!erpClient.IsUserAuthenticated())
        return PreCheckRefuse(QStringLiteral("Authentication is required to continue."));
    if (!erpClient.UserPermissions().HasISO17025CalibrationPermissions())
        return PreCheckRefuse(QStringLiteral("User does not have permission for ISO 17025 calibration!"));
    // Read again after the log-in, so that the task tested below is the one the ERP holds now and
    // not the one from when the device was selected.
    if (FMKUSBDeviceFrame != nullptr)
        FMKUSBDeviceFrame->ReadERPDeviceInformation();
    // Without a device frame the task stays null and is refused with the same message as a
    // missing, closed or non-ISO task.
    const erp::TERPIsoCalibrations* task = FMKUSBDeviceFrame ? &FMKUSBDeviceFrame->ERPIsoCalibrations() : nullptr;
    if (task == nullptr || !task->IsValid() || !task->IsOpen() || !task->IsISO17025Calibration())
        return PreCheckRefuse(
            QStringLiteral("Calibration task not found for this device. Add it in global database and try again."));
    // Asked a second time because the ERP was read in between, and the start must end with a user
    // who is still logged in.
    if (!erpClient.IsUserAuthenticated())
        return PreCheckRefuse(QStringLiteral("User not logged in!"));
    return true;
}

// Waits first, since an instrument that is still connecting would be refused as not connected. A
// failure also goes to the remote server as status 303; a success leaves the status as it is. The
// high-current branch does not get ATestDevice but works on FTestDevice, so SetTestDevice() has to
// come before this call in that mode.
bool TProcedureStartWindow::CheckInstruments(procedure::TTestDevice& ATestDevice)
{
    WaitForExternalDevices();
    const bool result = FCalOptions->CalibrationMode() == core::cmHighCurrent ? CheckHighCurrentInstruments()
                                                                               : CheckStandardInstruments(ATestDevice);
    if (!result)
        FRemoteServer->SetKVCalStatus(303);
    return result;
}

// Stops at the first failure, so the operator sees one message at a time. Connections are tested
// before types: the model check at the end relies on a generator that is known to be there.
bool TProcedureStartWindow::CheckStandardInstruments(procedure::TTestDevice& ATestDevice)
{
    instruments::TStandardExternalDevices& set = *FStandardExternalDevices;
    using instruments::TExternalDevices;
    if (ATestDevice.NeedsMultimeter() && !PreCheckMultimeterAnswers(set.Multimeter()))
        return PreCheckRefuse(TExternalDevices::GetErrorString(instruments::etMultimeterNotConnected));
    if (ATestDevice.NeedsSigGen() && !PreCheckGeneratorAnswers(set.SigGen()))
        return PreCheckRefuse(TExternalDevices::GetErrorString(instruments::etFlukeSigGenNotConnected));
    // Asked for every test device, also for one that needs neither multimeter nor generator.
    if (!ATestDevice.SupportsDuvEziType(set.DuvEziProps().DuvEziType()))
        return PreCheckRefuse(TExternalDevices::GetErrorString(instruments::etDuvEziNotSupported));
    if (ATestDevice.NeedsSigGen()) {
        // A generator of another make gives a null cast and so fstUnknown; whether that will do is
        // left to the test device.
        const auto* fluke = dynamic_cast<const instruments::TFlukeSignalGenerator*>(set.SigGen());
        const instruments::TFlukeSubType model = fluke != nullptr ? fluke->FlukeSubType() : instruments::fstUnknown;
        if (!ATestDevice.SupportsFlukeSigGenType(model))
            return PreCheckRefuse(TExternalDevices::GetErrorString(instruments::etFlukeNotSupported));
    }
    return true;
}

// Only warns: missing rows cost the report its uncertainties, not the run, so the operator
// decides.
bool TProcedureStartWindow::CheckAccuracyTables(const procedure::TTestDevice& ATestDevice)
{
    // The simulated instruments of the simulation option report no uncertainty from a table.
    if (FCalOptions->CalibrationMode() != core::cmStandard || FCalOptions->SimulationEnabled())
        return true;
    instruments::TStandardExternalDevices& set = *FStandardExternalDevices;
    // Only the tables a driver loaded when it connected.
    instruments::TSignalGeneratorUncertainties* calibrator = set.SigGen() ? &set.SigGen()->Uncertainties() : nullptr;
    // A null pointer stands for an instrument without a loaded table, be it absent or with an
    // empty file name; both are reduced to that one case before the comparison.
    instruments::TDMMUncertainties* multimeter = set.Multimeter() ? &set.Multimeter()->Uncertainties() : nullptr;
    if (calibrator && calibrator->FileName().isEmpty())
        calibrator = nullptr;
    if (multimeter && multimeter->FileName().isEmpty())
        multimeter = nullptr;
    const QStringList missing = procedure::MissingAccuracyRows(ATestDevice, calibrator, multimeter);
    if (missing.isEmpty())
        return true;
    // In automation mode the dialog service writes this to the automation log and goes on.
    return PreCheckAskToContinue(QStringLiteral("The accuracy tables of the instruments lack rows this procedure "
                                                "looks up; these uncertainties will show as \"n/a\":\r\n") +
                                 missing.join(QStringLiteral("\r\n")) + QStringLiteral("\r\nWant to continue?"));
}

// Each instrument the device needs must be both marked as used in the settings and connected; one
// that answers but is not marked as used is refused as not connected. Without a test device
// nothing is needed and the check passes.
bool TProcedureStartWindow::CheckHighCurrentInstruments()
{
    if (!FTestDevice)
        return true;
    instruments::THighCurrentExternalDevices& set = *FHighCurrentExternalDevices;
    using instruments::TExternalDevices;
    const procedure::TTestDevice& device = *FTestDevice;
    if (device.NeedsTDKSigGen() &&
        (!set.TDKLambdaMainSigGenProps().Used() || !PreCheckGeneratorAnswers(set.TDKLambdaMainSignalGenerator())))
        return PreCheckRefuse(TExternalDevices::GetErrorString(instruments::etTDKLambdaSigGenNotConnected));
    if (device.NeedsChromaSigGen() &&
        (!set.ChromaSigGenProps().Used() || !PreCheckGeneratorAnswers(set.ChromaSignalGenerator())))
        return PreCheckRefuse(TExternalDevices::GetErrorString(instruments::etChromaSigGenNotConnected));
    if (device.NeedsRefMultimeter() &&
        (!set.RefMultimeterProps().Used() || !PreCheckMultimeterAnswers(set.ReferenceMultimeter())))
        return PreCheckRefuse(TExternalDevices::GetErrorString(instruments::etRefMultimeterNotConnected));
    if (device.NeedsUUTMultimeter() &&
        (!set.UUTMultimeterProps().Used() || !PreCheckMultimeterAnswers(set.UUTMultimeter())))
        return PreCheckRefuse(TExternalDevices::GetErrorString(instruments::etUUTMultimeterNotConnected));
    return true;
}

// Adds up the tests of all modules in Modules(), whether enabled or not: modules with 3, 0 and 2
// tests give 5. The automated start takes 0 to mean that there is nothing to run.
int TProcedureStartWindow::GetTestsCount(const procedure::TTestDevice& ATestDevice)
{
    int count = 0;
    for (const auto& module : ATestDevice.Modules())
        count += int(module->Tests().size());
    return count;
}

bool TProcedureStartWindow::IsPDFOverviewReportEnabled() const
{
    return FCalOptions->OverviewPDFReportEnabled() && FMKUSBDeviceFrame != nullptr &&
           FCalOptions->CalibrationMode() == core::cmStandard && !FCalOptions->ISO17025Calibration().Enabled;
}

// Only informs and never stops anything. All dates that differ from today are collected first, so
// that the operator gets one message instead of one per module.
void TProcedureStartWindow::CheckCalibrationDates()
{
    devices::TUnitUnderTest* unit = FUUTController->SelectedUUT();
    if (unit == nullptr || (FMKUSBDeviceFrame != nullptr && FMKUSBDeviceFrame->CalDeviceMode() == devices::cdmTEDS))
        return;
    const core::TDateTime today = core::Date();
    QString lines;
    auto addWhenNotToday = [&](core::TDateTime ADate, const QString& AName, const QString& ASerial) {
        // The whole part of a TDateTime is the day and the fraction the time: 45000.75 becomes
        // 45000 and matches a today of 45000. Later days are listed as well as earlier ones.
        if (std::floor(ADate) != today)
            lines += AName + QStringLiteral(" (") + ASerial + QStringLiteral(")\r\n");
    };
    // The unit's own date, then every module's (also the last, also of a one-module unit).
    addWhenNotToday(unit->CalibrationDate(), unit->DeviceName(), unit->SerialNumber());
    if (unit->SupportsAmplifiers()) {
        for (int i = 0; i < unit->Modules().Count(); ++i) {
            devices::TUnitUnderTestModule* module = unit->Modules().GetModule(i);
            addWhenNotToday(module->CalDate(), module->ModuleName(), module->SerialNumber());
        }
    }
    if (!lines.isEmpty())
        core::ShowMessageDialog(QStringLiteral("Calibration dates of the following modules might be wrong:\r\n") + lines,
                                core::mtWarning, {core::mbOK}, core::mrOk, core::sfWarn);
}

// Takes ownership and frees the device held before, so pointers to that one must not be used
// afterwards. An empty pointer just clears it.
void TProcedureStartWindow::SetTestDevice(std::unique_ptr<procedure::TTestDevice> ATestDevice)
{
    FTestDevice = std::move(ATestDevice);
}

} // namespace velmora::app
