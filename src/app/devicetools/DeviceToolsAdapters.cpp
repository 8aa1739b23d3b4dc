// The sensor-adapter and current-clamp commands of the device tools menu.
#include "app/devicetools/DeviceToolsUnit.h"

#include "amplifiers/TedsHelper.h"
#include "app/devicetools/CurrentClampInitFormUnit.h"
#include "families/adapters/CurrentClampHelper.h"
#include "families/adapters/ui/CurrentClampFrames.h"
#include "families/adapters/SerialNumberProviders.h"
#include "families/adapters/ui/KVIInitFormUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/ui/UserDialogs.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "erp/ERPSerial.h"
#include "erp/ERPUserPermissions.h"
#include "erp/MarokinERP.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QApplication>
#include <QFrame>
#include <QLocale>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::app {

using families::adapters::TCurrentClampFrame;
using families::adapters::TCurrentClampHelper;
using families::adapters::TCurrentClampsFrame;

namespace {

// The fixed inputs the local adapter commands walk.
constexpr std::int32_t KDeviceToolsAdapterInputs = 8;

// For messages that leave nothing to decide: OK is the only button and the answer is dropped.
void DeviceToolsAdapterMessage(const QString& AText, core::TMsgDlgType AType)
{
    core::ShowMessageDialog(AText, AType, {core::mbOK}, core::mrOk, core::sfNone);
}

// The hourglass while it lives.
class TDeviceToolsAdapterWaitCursor {
public:
    // Qt stacks override cursors, so each push needs exactly one pop. The destructor gives it on
    // an early return or an exception too, and copying is deleted because a copy would pop twice.
    TDeviceToolsAdapterWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TDeviceToolsAdapterWaitCursor() { QApplication::restoreOverrideCursor(); }
    TDeviceToolsAdapterWaitCursor(const TDeviceToolsAdapterWaitCursor&) = delete;
    TDeviceToolsAdapterWaitCursor& operator=(const TDeviceToolsAdapterWaitCursor&) = delete;
};

// The first template of input AIndex when a TEDS was found there.
teds::TTemplate* DeviceToolsFirstTemplate(amplifiers::TTedsHelper& AHelper, std::int32_t AIndex)
{
    // The index is tested first because several commands walk eight fixed inputs while the helper
    // may hold fewer: with a Count of 4, inputs 4 to 7 give nullptr. Callers take nullptr as "skip
    // this input".
    if (AIndex >= AHelper.Count() || !AHelper.Found(AIndex) || !AHelper.Teds(AIndex))
        return nullptr;
    return AHelper.Teds(AIndex)->TemplateArray().Items(0);
}

// The short date format of the locale with a four-digit year.
QString DeviceToolsShortDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // The test guards the replacement: "yyyy" contains "yy" twice and would grow to eight letters.
    // "dd.MM.yy" becomes "dd.MM.yyyy".
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString DeviceToolsDateText(core::TDateTime AValue)
{
    // Writes the format that DeviceToolsParseDate tries first, so a proposed date confirmed
    // unchanged reads back as the same day.
    return QLocale().toString(core::DateTimeToQDateTime(AValue).date(), DeviceToolsShortDateFormat());
}

// A date in the locale's short format (four- or two-digit year); invalid otherwise.
QDate DeviceToolsParseDate(const QString& AText)
{
    const QString text = AText.trimmed();
    QDate date = QLocale().toDate(text, DeviceToolsShortDateFormat());
    if (!date.isValid()) {
        date = QLocale().toDate(text, QLocale::ShortFormat);
        // Qt puts a two-digit year into the 1900s. Years below 1950 move up a century, so "24"
        // becomes 2024, while "50" stays 1950 and "75" stays 1975.
        if (date.isValid() && date.year() < 1950)
            date = date.addYears(100);
    }
    return date;
}

// The " \r\n"-separated failure block: "\r\nFailed:" and one line per input.
QString DeviceToolsFailedBlock(const QString& AFailedLines)
{
    // Each failed line brings its own leading line break, so the heading ends without one:
    // failures on inputs 1 and 3 give "\r\nFailed:\r\n1\r\n3".
    return AFailedLines.isEmpty() ? QString() : QStringLiteral("\r\nFailed:") + AFailedLines;
}

// Shows a result listing as information, or as an error when some input failed.
void DeviceToolsShowResult(const QString& AText, const QString& AFailedLines)
{
    DeviceToolsAdapterMessage(AText + DeviceToolsFailedBlock(AFailedLines),
                              AFailedLines.isEmpty() ? core::mtInformation : core::mtError);
}

// The custom current-transducer properties of the chosen adapter, on the first template.
void DeviceToolsApplyCustomTransducer(const TKVIInitForm& AForm, teds::TTemplate& AFirst)
{
    // For an adapter of neither custom kind the template is left untouched, so callers can call
    // this for whatever was chosen.
    if (!AForm.IsNOLVOCustomA() && !AForm.IsNOLVOCustomV())
        return;
    // An empty name keeps the model name the template already has.
    if (!AForm.UserModelName().isEmpty())
        AFirst.SetModelName(AForm.UserModelName());
    AFirst.SetCurrentShuntNominalRes(AForm.NominalShuntResistor());
    AFirst.SetCurrentShuntCustPow(AForm.NominalShuntPower());
    AFirst.SetTransducerNominalCurrent(AForm.TransducerNominalRange());
    AFirst.SetTransducerConversionRatio(AForm.TransducerConversionRatio());
    AFirst.SetTransducerPeakCurrentFactor(AForm.TransducerPeakRangeFactor());
    AFirst.SetTransducerResponseTime(AForm.TransducerResponseTime());
    // The shunt and transducer values above apply to both custom kinds; excitation and interlock
    // are set for the V kind only.
    if (!AForm.IsNOLVOCustomV())
        return;
    AFirst.SetExcitation(AForm.NominalExcitation());
    // A type other than 0 or 1 leaves the excitation type of the template as it was.
    if (AForm.ExcitationType() == 0)
        AFirst.SetExcitationType(core::AnsiString("UNIPOLAR"));
    else if (AForm.ExcitationType() == 1)
        AFirst.SetExcitationType(core::AnsiString("BIPOLAR"));
    // The form's number is cast straight to the enum, so the order of its choices has to match the
    // values of TInterlockStatus.
    AFirst.SetInterlockStatus(teds::TInterlockStatus(AForm.InterlockStatus()));
}

// Hides the overlay notification it showed when it goes out of scope.
class TDeviceToolsAdapterOverlay {
public:
    TDeviceToolsAdapterOverlay(core::TNotificationWindowThread* AOverlay, const QString& AText) : FOverlay(AOverlay)
    {
        // Without an overlay both constructor and destructor do nothing, so callers need no test
        // of their own. The ID is kept so that the destructor hides this entry and no other.
        if (FOverlay)
            FID = FOverlay->Show(AText);
    }
    ~TDeviceToolsAdapterOverlay()
    {
        if (FOverlay)
            FOverlay->Hide(FID);
    }
    TDeviceToolsAdapterOverlay(const TDeviceToolsAdapterOverlay&) = delete;
    TDeviceToolsAdapterOverlay& operator=(const TDeviceToolsAdapterOverlay&) = delete;

private:
    core::TNotificationWindowThread* FOverlay;
    std::int32_t FID = 0;
};

} // namespace

// A set FShowKVIInitForm takes the place of exec. It has to return a QDialog result code, because
// callers compare the result with QDialog::Accepted.
int TDeviceTools::ShowKVIInitForm(TKVIInitForm& AForm)
{
    return FShowKVIInitForm ? FShowKVIInitForm(AForm) : AForm.exec();
}

// Works like ShowKVIInitForm; the caller reads the version from AForm afterwards, so a replacement
// has to leave its input in the form.
int TDeviceTools::ShowCurrentClampInitForm(TCurrentClampInitForm& AForm)
{
    return FShowCurrentClampInitForm ? FShowCurrentClampInitForm(AForm) : AForm.exec();
}

amplifiers::TTedsHelper* TDeviceTools::SelectedTedsHelper() const
{
    devices::TKVInterfaceSlaveUnitUnderTest* unit = FFrame.GetInterfaceSlaveUnitUnderTest();
    // Gives nullptr when no interface-slave unit is selected or no lookup function is set, so
    // every caller has to test the result.
    return unit && FTedsHelperOf ? FTedsHelperOf(unit) : nullptr;
}

// Gate for the two initialize commands. True also means that FFrame.MarokinERP() is not null,
// which MenuItemInitializeKVIAdaptersClick relies on when it dereferences it without a test.
bool TDeviceTools::CheckERPForInitialization()
{
    erp::TMarokinERP* erp = FFrame.MarokinERP();
    // CalOptions() is asked only once the options are known to be assigned.
    const bool online = core::IsCalOptionsAssigned() && core::CalOptions().OnlineMode();
    // Offline mode, no ERP client, an ERP that is not available and a missing login all end in the
    // same message, so its text does not tell which one applied. The order matters: the client is
    // tested for null before it is asked anything.
    if (!online || !erp || !erp->IsAvailable() || !erp->IsUserAuthenticated()) {
        DeviceToolsAdapterMessage(QStringLiteral("User must be authenticated to perform this action."), core::mtError);
        return false;
    }
    // Permission ids: 0 "view-serials", 2 "update-serials", 1 "create-serials".
    if (!erp->UserPermissions().HasPermissions({0, 2, 1})) {
        DeviceToolsAdapterMessage(QStringLiteral("Logged-in user does not have sufficient permissions!"),
                                  core::mtError);
        return false;
    }
    return true;
}

// Works in two passes. The first one takes a scanned serial number for each found input, registers
// it in the ERP and changes the adapter type; the second one writes the TEDS of every found input.
// Registration comes before the type change, so an ERP error leaves the adapter type of that input
// alone.
void TDeviceTools::MenuItemInitializeKVIAdaptersClick()
{
    if (!CheckERPForInitialization())
        return;
    amplifiers::TTedsHelper* helper = SelectedTedsHelper();
    if (!helper)
        return;
    erp::TMarokinERP& erp = *FFrame.MarokinERP();
    // The device is refreshed in every case, also when a step raises.
    try {
        TKVIInitForm form(&FFrame.HostWidget());
        form.SetNotificationWindow(FFrame.NotificationWindow());
        // An accepted form without a chosen adapter initializes nothing; the device is still
        // refreshed at the end.
        if (ShowKVIInitForm(form) == QDialog::Accepted && form.Adapter()) {
            // Model 12, letter B and version 3 give "12-B-3", the text stored in the ERP record.
            const QString hwVersion = QStringLiteral("%1-%2-%3")
                                          .arg(form.ModelNumber())
                                          .arg(QChar::fromLatin1(form.VersionLetter()))
                                          .arg(form.VersionNumber());
            // The scanned serial number of every input that became the chosen adapter.
            std::vector<QString> initialized(std::size_t(std::max(helper->Count(), 0)));
            for (std::int32_t i = 0; i < helper->Count(); ++i) {
                if (!helper->Found(i))
                    continue;
                QString serialNumber;
                using families::adapters::TSerialNumberProviders;
                // When no serial number is provided, only this input is skipped: it gets neither
                // an ERP record nor a new type, and the loop goes on.
                if (TSerialNumberProviders::ProvideSerialNumber(families::adapters::snpScanned,
                                                                {families::adapters::snt10Digits},
                                                                serialNumber) != families::adapters::snprSuccess)
                    continue;
                erp::TERPSerial serial;
                // True from the query does not yet mean that a record exists. IsValid tells that
                // below: a valid record is updated, otherwise a new one is created, and the
                // variable then holds the outcome of that save.
                bool registered = erp.GetSerialBySerialNumber(serialNumber, serial);
                if (registered) {
                    serial.WithSerialNumber(serialNumber)
                        .WithDataDeviceId(QStringLiteral("142"))
                        .WithDataHWVersion(hwVersion)
                        .WithDataModuleName(form.Adapter()->Name());
                    registered = serial.IsValid() ? erp.UpdateSerial(serial) : erp.CreateSerial(serial);
                }
                // Reached by a failed query as well as by a failed save. The message appears once
                // for each affected input, and the remaining inputs are still handled.
                if (!registered) {
                    DeviceToolsAdapterMessage(QStringLiteral("Failed to initialize adapter due to ERP error."),
                                              core::mtError);
                    continue;
                }
                if (!helper->ChangeAdapterType(i, form.Adapter()->Id(), form.Adapter()->Name(), form.ModelNumber(),
                                               form.VersionLetter(), form.VersionNumber()))
                    continue;
                // The template is fetched after the type change, so the serial number and custom
                // values go onto the template which that change left in place.
                if (teds::TTemplate* first = DeviceToolsFirstTemplate(*helper, i)) {
                    first->SetSerialNr(serialNumber);
                    DeviceToolsApplyCustomTransducer(form, *first);
                }
                // Set only when all steps succeeded. An entry left empty tells the second pass not
                // to list this input as initialized.
                initialized[std::size_t(i)] = serialNumber;
            }
            // Every input is written; an initialised one is listed by its serial number, an input
            // whose write fails by its number under "Failed:".
            QString written;
            QString failed;
            {
                // The enclosing block ends before the result is shown, so the overlay is gone by
                // the time the message box waits for the operator.
                TDeviceToolsAdapterOverlay overlay(FFrame.NotificationWindow(), QStringLiteral("Writing TEDS..."));
                for (std::int32_t i = 0; i < helper->Count(); ++i) {
                    if (!helper->Found(i))
                        continue;
                    // Inputs are numbered from 1 for the operator: a failure at index 0 is listed
                    // as "1".
                    if (!helper->WriteTeds(i))
                        failed += QStringLiteral("\r\n%1").arg(i + 1);
                    else if (!initialized[std::size_t(i)].isEmpty())
                        written += QStringLiteral("\r\n") + initialized[std::size_t(i)];
                }
            }
            DeviceToolsShowResult(QStringLiteral("Adapters initialized:") + written, failed);
        }
    } catch (...) {
        FFrame.RefreshSelectedDevice();
        throw;
    }
    FFrame.RefreshSelectedDevice();
}

// Unlike MenuItemInitializeKVIAdaptersClick, this asks for no login, scans no serial number and
// contacts no ERP; it changes the type and the custom values and then writes.
void TDeviceTools::MenuItemChangeKVIAdaptersClick()
{
    amplifiers::TTedsHelper* helper = SelectedTedsHelper();
    if (!helper)
        return;
    {
        TKVIInitForm form;
        form.SetNotificationWindow(FFrame.NotificationWindow());
        if (ShowKVIInitForm(form) == QDialog::Accepted && form.Adapter()) {
            // The lower bound of 0 matters: a negative count cast to size_t would ask for a huge
            // vector.
            std::vector<bool> changed(std::size_t(std::max(helper->Count(), 0)), false);
            for (std::int32_t i = 0; i < helper->Count(); ++i) {
                if (!helper->Found(i) ||
                    !helper->ChangeAdapterType(i, form.Adapter()->Id(), form.Adapter()->Name(), form.ModelNumber(),
                                               form.VersionLetter(), form.VersionNumber()))
                    continue;
                changed[std::size_t(i)] = true;
                if (teds::TTemplate* first = DeviceToolsFirstTemplate(*helper, i))
                    DeviceToolsApplyCustomTransducer(form, *first);
            }
            // Every input is written; a changed one is listed by its kept serial number, an input
            // whose write fails by its number under "Failed:".
            QString written;
            QString failed;
            {
                TDeviceToolsAdapterOverlay overlay(FFrame.NotificationWindow(), QStringLiteral("Writing TEDS..."));
                // A found input whose type change was refused is written as well, but it shows up
                // in the result only if that write fails.
                for (std::int32_t i = 0; i < helper->Count(); ++i) {
                    if (!helper->Found(i))
                        continue;
                    if (!helper->WriteTeds(i))
                        failed += QStringLiteral("\r\n%1").arg(i + 1);
                    else if (changed[std::size_t(i)])
                        written += QStringLiteral("\r\n") + helper->SerialNumber(i);
                }
            }
            DeviceToolsShowResult(QStringLiteral("Adapters changed:") + written, failed);
        }
    }
    FFrame.RefreshSelectedDevice();
}

// Yes asks for a date per input and proposes the one stored there; No asks once, proposes today
// and gives that date to all inputs. With Yes each input is written before the next question, so
// cancelling midway keeps the dates already written.
void TDeviceTools::MenuItemSetResetCalibrationDateClick()
{
    amplifiers::TTedsHelper* helper = SelectedTedsHelper();
    if (!helper)
        return;
    const bool perInput =
        core::ShowMessageDialog(QStringLiteral("Read calibration date from adapter(s)?"), core::mtConfirmation,
                                {core::mbYes, core::mbNo}, core::mrYes, core::sfNone) == core::mrYes;
    // One date entry; false when the command ends (cancel or a refused entry).
    auto enterDate = [](core::TDateTime AStart, core::TDateTime& ADate) {
        QString text = DeviceToolsDateText(AStart);
        if (!core::UserDialogs().InputText(QStringLiteral("Velmora"),
                                           QStringLiteral("Enter date of calibration (0 to reset):"), text))
            return false;
        // Tested before parsing, because "0" is no date in the locale's format. The reset has its
        // own confirmation, and cancelling that ends the command like cancelling the entry.
        if (text.trimmed() == QLatin1String("0")) {
            if (core::ShowMessageDialog(QStringLiteral("Calibration date will be reset."), core::mtInformation,
                                        {core::mbOK, core::mbCancel}, core::mrOk, core::sfNone) != core::mrOk)
                return false;
            ADate = 0;
            return true;
        }
        const QDate date = DeviceToolsParseDate(text);
        if (!date.isValid()) {
            DeviceToolsAdapterMessage(QStringLiteral("Invalid date and/or time. Please try again."), core::mtError);
            return false;
        }
        const QDate today = core::DateTimeToQDateTime(core::Date()).date();
        // The seventh day itself still passes: on 10 March, 17 March is accepted and 18 March
        // refused. Past dates have no limit.
        if (date > today.addDays(7)) {
            DeviceToolsAdapterMessage(
                QStringLiteral("Not allowed to write calibration date more than one week in the future."),
                core::mtError);
            return false;
        }
        // The time is set to midnight, so the stored value is a whole day.
        ADate = core::QDateTimeToDateTime(QDateTime(date, QTime(0, 0)));
        return true;
    };
    core::TDateTime date = 0;
    // With one date for all, a cancelled or refused entry ends the command before any template is
    // changed.
    if (!perInput && !enterDate(core::Date(), date))
        return;
    QString failed;
    for (std::int32_t i = 0; i < KDeviceToolsAdapterInputs; ++i) {
        teds::TTemplate* first = DeviceToolsFirstTemplate(*helper, i);
        if (!first)
            continue;
        if (perInput && !enterDate(first->CalDate(), date)) {
            // Write failures collected so far are reported before leaving, since the summary after
            // the loop is not reached.
            if (!failed.isEmpty())
                DeviceToolsAdapterMessage(QStringLiteral("Failed:") + failed, core::mtError);
            return;
        }
        first->SetCalDate(date);
        // Period and initials are fixed values and are written along with the date, on a reset
        // too.
        first->SetCalPeriod(730);
        first->SetCalInitials(core::AnsiString("KV"));
        if (!helper->WriteTeds(i))
            failed += QStringLiteral("\r\n%1").arg(i + 1);
    }
    if (!failed.isEmpty())
        DeviceToolsAdapterMessage(QStringLiteral("Failed:") + failed, core::mtError);
    FFrame.RefreshSelectedDevice();
}

void TDeviceTools::MenuItemFixKVIACCScaleValuesClick()
{
    amplifiers::TTedsHelper* helper = SelectedTedsHelper();
    if (!helper)
        return;
    QString fixed;
    QString failed;
    {
        // The cursor object ends with this block, so the hourglass is gone before the result
        // message opens.
        TDeviceToolsAdapterWaitCursor cursor;
        FFrame.RefreshSelectedDevice();
        // An exception ends the walk: inputs after the one that raised are neither examined nor
        // listed.
        try {
            for (std::int32_t i = 0; i < KDeviceToolsAdapterInputs; ++i) {
                teds::TTemplate* first = DeviceToolsFirstTemplate(*helper, i);
                if (!first)
                    continue;
                const double minimum = first->JWQ_ElecValMin();
                // Only a minimum of exactly -1 or 10 is replaced, by the range -10 to 10. An input
                // that already has -10 is skipped, so running the command again does not rewrite
                // what it fixed. These whole numbers are exact in a double, so comparing them
                // directly works.
                if (minimum != -1 && minimum != 10)
                    continue;
                first->SetJWQ_ElecValMin(-10);
                first->SetJWQ_ElecValMax(10);
                if (helper->WriteTeds(i))
                    fixed += QStringLiteral("\r\n%1").arg(i + 1);
                else
                    failed += QStringLiteral("\r\n%1").arg(i + 1);
            }
        } catch (const std::exception&) {
            // The result so far is shown below.
        }
    }
    DeviceToolsShowResult(QStringLiteral("Modules fixed:") + fixed, failed);
}

void TDeviceTools::MenuItemPurgeSerialNumbersClick()
{
    amplifiers::TTedsHelper* helper = SelectedTedsHelper();
    if (!helper)
        return;
    // No and Cancel both end the command before anything is changed.
    if (core::ShowMessageDialog(
            QStringLiteral("This will purge serial numbers from the connected adapters.\r\n\r\nAre you sure you want "
                           "to continue?"),
            core::mtWarning, {core::mbYes, core::mbNo, core::mbCancel}, core::mrYes, core::sfNone) != core::mrYes)
        return;
    QString failed;
    for (std::int32_t i = 0; i < KDeviceToolsAdapterInputs; ++i) {
        teds::TTemplate* first = DeviceToolsFirstTemplate(*helper, i);
        if (!first)
            continue;
        // The serial number is held twice, as a number in the TEDS header and as text in the first
        // template. Both are set to zero, otherwise the two would disagree after the write.
        helper->Teds(i)->Header().SetSerialNr(0);
        first->SetSerialNr(QStringLiteral("0"));
        // A failed write is noted and the loop goes on, so one bad input does not keep the others
        // from being purged.
        if (!helper->WriteTeds(i))
            failed += QStringLiteral("\r\n%1").arg(i + 1);
    }
    if (!failed.isEmpty())
        DeviceToolsAdapterMessage(QStringLiteral("Failed:") + failed, core::mtError);
    FFrame.RefreshSelectedDevice();
}

void TDeviceTools::MenuItemChangeKVIModuleHWVersionClick()
{
    TDeviceToolsAdapterWaitCursor cursor;
    // The refresh comes before the helper is looked up, so the helper is the one valid after it.
    FFrame.RefreshSelectedDevice();
    amplifiers::TTedsHelper* helper = SelectedTedsHelper();
    if (helper) {
        QString text = QStringLiteral("A");
        // An empty entry has no letter: nothing is written.
        if (core::UserDialogs().InputText(QStringLiteral("Velmora"), QStringLiteral("Change HW version to:"), text) &&
            !text.isEmpty()) {
            // Only the first character counts, in upper case: an entry of "b2" sets version letter
            // B.
            const char letter = text.toUpper().at(0).toLatin1();
            QString changed;
            QString failed;
            for (std::int32_t i = 0; i < KDeviceToolsAdapterInputs; ++i) {
                // The template itself is not used here; the call only tests that the input has a
                // TEDS, which makes the access to Teds(i) below valid.
                if (!DeviceToolsFirstTemplate(*helper, i))
                    continue;
                helper->Teds(i)->Header().SetVersionLetter(letter);
                if (helper->WriteTeds(i))
                    changed += QStringLiteral("\r\n%1").arg(i + 1);
                else
                    failed += QStringLiteral("\r\n%1").arg(i + 1);
            }
            DeviceToolsShowResult(QStringLiteral("HW version changed on modules:") + changed, failed);
        }
    }
    // Reached without a helper and after a cancelled or empty entry too.
    FFrame.RefreshSelectedDevice();
}

// Works in two passes like the adapter command: the first one prepares the TEDS of each detected
// clamp, the second one writes all found inputs under one overlay entry.
void TDeviceTools::MenuItemInitializeCurrentClampClick()
{
    if (!CheckERPForInitialization())
        return;
    devices::TKVInterfaceSlaveUnitUnderTest* unit = FFrame.GetInterfaceSlaveUnitUnderTest();
    amplifiers::TTedsHelper* helper = SelectedTedsHelper();
    // Both are needed: the unit supplies the interface slave for detection, the helper the TEDS
    // that are changed and written.
    if (!unit || !helper)
        return;
    // The clamps grid and the device are refreshed in every case, also when a step raises.
    auto refreshClampsGrid = [this] {
        // The frame is found by its object name, so a different name there would silently stop
        // this refresh. A missing frame gives a null pointer, which dynamic_cast passes on as
        // null.
        QFrame* grid = FFrame.HostWidget().findChild<QFrame*>(QStringLiteral("CurrentClampsFrame"));
        if (auto* clamps = dynamic_cast<TCurrentClampsFrame*>(grid))
            clamps->RefreshDevice();
    };
    try {
        TCurrentClampInitForm form(&FFrame.HostWidget());
        form.FNotificationWindow = FFrame.NotificationWindow();
        if (ShowCurrentClampInitForm(form) == QDialog::Accepted) {
            TCurrentClampHelper clamps;
            // The three references are set before the loop, ahead of the first DetectDevice call.
            clamps.TedsHelper = helper;
            clamps.InterfaceSlave = unit->InterfaceSlave();
            clamps.MarokinERP = FFrame.MarokinERP();
            // The same version goes into every detected clamp. It is the only value taken from the
            // form; the clamp object for each input comes from DetectDevice.
            const THWVersionData version = form.ProductHWVersion();
            for (std::int32_t i = 0; i < helper->Count(); ++i) {
                std::unique_ptr<TCurrentClamp> clamp;
                // An input without a detected clamp is left as it is and the loop goes on. The
                // clamp is tested as well as the result, because it is handed on as a raw pointer.
                if (helper->Found(i) && clamps.DetectDevice(i, clamp) && clamp)
                    clamps.InitializeTEDS(i, clamp.get(), &version);
            }
            // Every input is written; an input whose write fails is listed under "Failed:".
            QString failed;
            {
                TDeviceToolsAdapterOverlay overlay(FFrame.NotificationWindow(), QStringLiteral("Writing TEDS..."));
                for (std::int32_t i = 0; i < helper->Count(); ++i)
                    if (helper->Found(i) && !helper->WriteTeds(i))
                        failed += QStringLiteral("\r\n%1").arg(i + 1);
            }
            // Success shows no message here; only failed writes are reported.
            if (!failed.isEmpty())
                DeviceToolsAdapterMessage(QStringLiteral("Failed:") + failed, core::mtError);
        }
    } catch (...) {
        // The same two refreshes as on the normal path, done before the exception travels on to
        // the caller.
        refreshClampsGrid();
        FFrame.RefreshSelectedDevice();
        throw;
    }
    refreshClampsGrid();
    FFrame.RefreshSelectedDevice();
}

void TDeviceTools::MenuItemInitializeCurrentClampCalibrationDataClick()
{
    // The single-clamp frame exists in the standard calibration mode only; it writes the
    // calibration data of the clamp on its chosen input through the selected carrier's TEDS and
    // reports a write the memory refuses.
    auto* frame = dynamic_cast<TCurrentClampFrame*>(FFrame.HostWidget().findChild<QFrame*>(QStringLiteral("CurrentClampFrame")));
    // Without the frame the command ends with no message.
    if (!frame)
        return;
    // When no helper is selected, the frame is not given a new one and works with what it already
    // has.
    if (amplifiers::TTedsHelper* helper = SelectedTedsHelper())
        frame->SetTedsHelper(helper);
    frame->InitializeCalibrationData();
}

} // namespace velmora::app
