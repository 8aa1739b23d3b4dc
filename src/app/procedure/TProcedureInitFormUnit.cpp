/*
 * Builds the dialog shown before a manual calibration run, fills it from the procedure and the
 * options, and writes the operator's choices back. Init fills two check lists whose row order is
 * the link to the data: ApplyInitToProcedure finds groups and modules by row number alone. Start
 * checks the measurement conditions, stores them and the report settings in the options, then
 * applies the ISO 17025 rules. Init and the list and select-all handlers share FSelfChange, which
 * keeps changes made by code from setting off the handlers. The partner and owner ids have to be
 * set before Init.
 */
#include "app/procedure/TProcedureInitFormUnit.h"

#include "app/procedure/ReportParametersFrameUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/options/OptionFieldChecks.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/ScaleUnit.h"
#include "core/ui/WheelGuard.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/CalProcedureUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

// Relies on the group values running from 0 without gaps and on tgMEMS being the last; a group
// added behind it would get no row and could not be switched here.
constexpr int KProcedureInitGroupCount = int(procedure::tgMEMS) + 1;

void ProcedureInitError(const QString& AText)
{
    core::ShowMessageDialog(AText, core::mtError, {core::mbOK}, core::mrOk, core::sfAlarm);
}

bool ProcedureInitPartyNotChosen(const QString& AName)
{
    const QString name = AName.trimmed();
    return name.isEmpty() || name == QLatin1String("/");
}

// The list given as parent takes ownership and appends the row, so rows stand in call order.
// Setting flags and check state can emit itemChanged, which is why Init holds FSelfChange
// meanwhile.
QListWidgetItem* ProcedureInitAddItem(QListWidget* AList, const QString& AText, bool AEnabled, bool AChecked)
{
    auto* item = new QListWidgetItem(AText, AList);
    item->setFlags(AEnabled ? (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable) : Qt::ItemIsUserCheckable);
    item->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

TProcedureInitForm::TProcedureInitForm(core::TCalOptions& AOptions, erp::TMarokinERP* AERP, QWidget* AOwner)
    : QDialog(AOwner), FOptions(AOptions), FERP(AERP)
{
    setWindowTitle(QStringLiteral("Set procedure"));
    auto* layout = new QVBoxLayout(this);

    FPanelTestGroups = new QWidget(this);
    FPanelTestGroups->setObjectName(QStringLiteral("PanelTestGroups"));
    auto* lists = new QHBoxLayout(FPanelTestGroups);
    auto column = [this, lists](const char* ACaption, QCheckBox*& ABox, QListWidget*& AList, const char* AListName) {
        auto* box = new QVBoxLayout();
        auto* header = new QHBoxLayout();
        header->addWidget(new QLabel(QString::fromLatin1(ACaption), FPanelTestGroups));
        ABox = new QCheckBox(QStringLiteral("Select all"), FPanelTestGroups);
        ABox->setChecked(true);
        header->addWidget(ABox);
        box->addLayout(header);
        AList = new QListWidget(FPanelTestGroups);
        AList->setObjectName(QString::fromLatin1(AListName));
        // Room for a few items whatever the font: the lists are what the operator works in.
        AList->setMinimumHeight(AList->fontMetrics().height() * 6);
        box->addWidget(AList);
        lists->addLayout(box);
    };
    column("Test groups", FSelectGroups, FTestGroupList, "TestGroupList");
    column("Modules", FSelectModules, FModulesList, "ModulesList");
    // The lists take the height the boxes below leave; every box keeps at least its own.
    layout->addWidget(FPanelTestGroups, 2);

    auto* conditions = new QGroupBox(QStringLiteral("Measurement conditions"), this);
    conditions->setObjectName(QStringLiteral("PanelMeasConditions"));
    auto* conditionsLayout = new QHBoxLayout(conditions);
    FTemperatureEdit = new QLineEdit(conditions);
    FTemperatureEdit->setObjectName(QStringLiteral("TemperatureEdit"));
    FHumidityEdit = new QLineEdit(conditions);
    FHumidityEdit->setObjectName(QStringLiteral("HumidityEdit"));
    conditionsLayout->addWidget(new QLabel(QStringLiteral("Temperature"), conditions));
    conditionsLayout->addWidget(FTemperatureEdit);
    conditionsLayout->addWidget(new QLabel(QStringLiteral("\u00B0C"), conditions));
    conditionsLayout->addWidget(new QLabel(QStringLiteral("Humidity"), conditions));
    conditionsLayout->addWidget(FHumidityEdit);
    conditionsLayout->addWidget(new QLabel(QStringLiteral("%"), conditions));
    layout->addWidget(conditions);

    FPanelReportParameters = new QWidget(this);
    FPanelReportParameters->setObjectName(QStringLiteral("PanelReportParameters"));
    auto* reportLayout = new QVBoxLayout(FPanelReportParameters);
    reportLayout->setContentsMargins(0, 0, 0, 0);
    FReportParametersFrame = new TInitProcedureReportFrame(FPanelReportParameters);
    reportLayout->addWidget(FReportParametersFrame);
    // The ISO 17025 page's address memos share the extra height with the lists.
    layout->addWidget(FPanelReportParameters, FOptions.ISO17025Calibration().Enabled ? 1 : 0);

    FLabelWarning = new QLabel(QStringLiteral("General warning label"), this);
    FLabelWarning->setObjectName(QStringLiteral("LabelWarning"));
    FLabelWarning->setStyleSheet(QStringLiteral("color: red;"));
    FLabelWarning->setWordWrap(true);
    FLabelWarning->hide();
    layout->addWidget(FLabelWarning);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    auto* start = new QPushButton(QStringLiteral("Start"), this);
    start->setObjectName(QStringLiteral("ButtonStart"));
    buttons->addWidget(cancel);
    buttons->addWidget(start);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(start, &QPushButton::clicked, this, [this]() { ButtonStartClick(); });
    // setChecked does not emit clicked, so the box that ListClicked updates does not rewrite the
    // rows.
    connect(FSelectGroups, &QCheckBox::clicked, this, [this]() { SelectAllClicked(FSelectGroups, FTestGroupList); });
    connect(FSelectModules, &QCheckBox::clicked, this, [this]() { SelectAllClicked(FSelectModules, FModulesList); });
    // itemChanged is emitted for changes made by code as well, so these handlers depend on
    // FSelfChange to tell the two apart.
    connect(FTestGroupList, &QListWidget::itemChanged, this, [this]() { ListClicked(FSelectGroups, FTestGroupList); });
    connect(FModulesList, &QListWidget::itemChanged, this, [this]() { ListClicked(FSelectModules, FModulesList); });
    connect(FTemperatureEdit, &QLineEdit::textChanged, this, [this]() { CheckCondition(FTemperatureEdit); });
    connect(FHumidityEdit, &QLineEdit::textChanged, this, [this]() { CheckCondition(FHumidityEdit); });
    UpdateMinimumSize();
    // The minimum wins where it is larger: at a scale of 1, with a layout that needs less, 422 x
    // 654 against 438 x 640 opens as 438 x 654.
    resize(QSize(core::ScaleValue(422), core::ScaleValue(654)).expandedTo(minimumSize()));
    core::GuardWheelOfInputs(this);
}

// Run again when the contents may need more room: at the end of Init and after a font change.
// activate makes the layout recompute first; otherwise minimumSize could still give the earlier
// figures.
void TProcedureInitForm::UpdateMinimumSize()
{
    // At least the designed 438 x 640 (scaled to the screen), and never less than the layout
    // needs: a minimum below it would let the boxes be drawn over each other.
    layout()->activate();
    setMinimumSize(layout()->minimumSize().expandedTo(QSize(core::ScaleValue(438), core::ScaleValue(640))));
}

void TProcedureInitForm::changeEvent(QEvent* AEvent)
{
    QDialog::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange && layout() != nullptr)
        UpdateMinimumSize();
}

// Any edit other than FTemperatureEdit is checked as humidity, so a third field would need its own
// case. The result is returned unchanged even when a read-only edit stays unmarked;
// ButtonStartClick skips such edits itself.
core::TNumberFieldCheck TProcedureInitForm::CheckCondition(QLineEdit* AEdit)
{
    const core::TNumberField& field = AEdit == FTemperatureEdit ? core::TemperatureField() : core::HumidityField();
    const core::TNumberFieldCheck check = core::CheckRealNumberField(field, AEdit->text());
    // A read-only condition comes from the environment server and is not the operator's to mend.
    const bool marked = !check.Valid && !AEdit->isReadOnly();
    AEdit->setProperty("invalid", marked);
    AEdit->setStyleSheet(marked ? QStringLiteral("QLineEdit { border: 2px solid #D00000; }") : QString());
    AEdit->setToolTip(marked ? check.Error : QString());
    return check;
}

void TProcedureInitForm::AddWarning(const QString& AText)
{
    const QString text = FLabelWarning->text();
    FLabelWarning->setText(text.isEmpty() ? AText : text + QLatin1Char('\n') + AText);
    FLabelWarning->show();
}

void TProcedureInitForm::SelectAllClicked(QCheckBox* ABox, QListWidget* AList)
{
    if (FSelfChange)
        return;
    // setCheckState emits itemChanged at once, which leads to ListClicked. Without the flag,
    // ticking the box over three unticked rows would stop after the first: ListClicked would find
    // two rows still unticked and untick the box, and the loop would then leave those rows off.
    FSelfChange = true;
    for (int i = 0; i < AList->count(); ++i) {
        QListWidgetItem* item = AList->item(i);
        const bool enabled = (item->flags() & Qt::ItemIsEnabled) != 0;
        item->setCheckState(ABox->isChecked() && enabled ? Qt::Checked : Qt::Unchecked);
    }
    FSelfChange = false;
}

// Ticks the select-all box only when every row is ticked, disabled rows included: one unticked row
// out of five unticks it, and an empty list leaves it ticked.
void TProcedureInitForm::ListClicked(QCheckBox* ABox, QListWidget* AList)
{
    if (FSelfChange)
        return;
    bool all = true;
    for (int i = 0; i < AList->count(); ++i)
        all = all && AList->item(i)->checkState() == Qt::Checked;
    FSelfChange = true;
    ABox->setChecked(all);
    FSelfChange = false;
}

void TProcedureInitForm::Init(procedure::TTestProcedure& ATestProcedure, bool AAllowAllGroups,
                              instruments::TStandardExternalDevices* AInstruments)
{
    FProcedure = &ATestProcedure;
    procedure::TTestDevice& device = *ATestProcedure.TestDevice();
    FLabelWarning->clear();
    FLabelWarning->hide();
    FReportParametersFrame->SetApplicantId(FPartnerId);
    FReportParametersFrame->SetOwnerId(FOwnerId);
    setWindowTitle(QStringLiteral("Prepare ") + procedure::CalibrationStepToString(device.CalibrationStep()).toLower());

    FSelfChange = true;
    FTestGroupList->clear();
    // Every group gets a row, even one the procedure does not have, so that the row number equals
    // the group value; ApplyInitToProcedure turns it back the same way.
    for (int g = 0; g < KProcedureInitGroupCount; ++g) {
        const auto group = procedure::TTestGroupType(g);
        const bool has = ATestProcedure.HasTestGroup(group);
        // With AAllowAllGroups every row is enabled and ticked. Otherwise a group the procedure
        // has but has switched off starts unticked and can be ticked, while a group it lacks is
        // disabled and unticked.
        ProcedureInitAddItem(FTestGroupList, procedure::TestGroupTypeToString(group), AAllowAllGroups || has,
                             AAllowAllGroups || (has && ATestProcedure.TestGroupEnabled(group)));
    }
    FModulesList->clear();
    // A module without tests is still listed, disabled and unticked, because leaving it out would
    // shift the rows behind it against EnabledModules.
    for (const procedure::TDeviceModule* module : device.EnabledModules()) {
        const bool hasTests = !module->Tests().empty();
        ProcedureInitAddItem(FModulesList, module->LongIdx() + QStringLiteral(" [") + module->ModuleName() + QLatin1Char(']'),
                             hasTests, hasTests);
    }
    FSelfChange = false;

    // The fields stay open without an environment server and also when its query fails, so the
    // operator can type the conditions; a successful reading locks them. The query has to come
    // before Temperature and Humidity are read below.
    bool editable = true;
    if (FOptions.EnvironmentServerEnabled()) {
        editable = !FOptions.GetEnvironmentInfo();
        if (editable)
            AddWarning(QStringLiteral("Could not get environment info - check server!"));
    }
    FTemperatureEdit->setEnabled(editable);
    FHumidityEdit->setEnabled(editable);
    // Set before the texts, because setText can run CheckCondition, which leaves read-only edits
    // unmarked.
    FTemperatureEdit->setReadOnly(!editable);
    FHumidityEdit->setReadOnly(!editable);
    FTemperatureEdit->setText(core::FloatToStr(FOptions.Temperature()));
    FHumidityEdit->setText(core::FloatToStr(FOptions.Humidity()));

    if (FOptions.GetIsUndefinedLocation())
        AddWarning(QStringLiteral("Location not defined."));
    if (FOptions.SpecialCheck() != core::scDisabled)
        AddWarning(QStringLiteral("Special check is enabled!"));
    if (FOptions.MeasurementStoringEnabled())
        AddWarning(QStringLiteral("Measurement storing is enabled!"));
    if (FOptions.InternalModeEnabled()) {
        if (FOptions.Tolerances().ToleranceMode() != core::tmProduction)
            AddWarning(QStringLiteral("Production tolerances are not selected!"));
        if (FOptions.CustomFields().Count() > 0)
            AddWarning(QStringLiteral("Custom fields are enabled!"));
    }
    if (!FOptions.HighSampleRateCalibrationEnabled())
        AddWarning(QStringLiteral("High sample rate calibration is not enabled!"));
    if (AInstruments != nullptr) {
        for (const QString& line : AInstruments->CreateAndGetDueDateWarningsList())
            AddWarning(line);
    }
    if (!FLabelWarning->text().isEmpty())
        FLabelWarning->setToolTip(FLabelWarning->text());
    FReportParametersFrame->InitFrame(FOptions, FERP);
    UpdateMinimumSize();
}

// Runs in a fixed order: check the fields, ask about tolerances, store, then test the ISO 17025
// rules. A bad field keeps the dialog open; a declined question or a broken ISO rule closes it
// with reject.
void TProcedureInitForm::ButtonStartClick()
{
    // Conditions that do not read as numbers, or lie outside what a laboratory has, would be
    // printed on the certificate and become the next default: Start keeps the dialog open.
    QStringList errors;
    QLineEdit* first = nullptr;
    // Preset from the options so that a skipped read-only field writes back the value it already
    // had.
    double values[2] = {FOptions.Temperature(), FOptions.Humidity()};
    QLineEdit* edits[2] = {FTemperatureEdit, FHumidityEdit};
    // Both fields are checked before anything is shown, so two bad entries give one message naming
    // both, and the focus goes to the first of them, temperature before humidity.
    for (int i = 0; i < 2; ++i) {
        if (edits[i]->isReadOnly())
            continue; // the environment server's reading, already in the options
        const core::TNumberFieldCheck check = CheckCondition(edits[i]);
        if (check.Valid) {
            values[i] = check.Value;
            continue;
        }
        errors << check.Error;
        if (first == nullptr)
            first = edits[i];
    }
    if (first != nullptr) {
        first->setFocus(Qt::OtherFocusReason);
        first->selectAll();
        ProcedureInitError(errors.join(QStringLiteral("\r\n")));
        return;
    }
    // The tests run left to right, so the question appears only in internal mode with other than
    // production tolerances; any answer but OK rejects the dialog before anything is stored.
    if (FOptions.InternalModeEnabled() && FOptions.Tolerances().ToleranceMode() != core::tmProduction &&
        core::ShowMessageDialog(QStringLiteral("Production tolerances are not selected. Continue?"), core::mtWarning,
                                {core::mbOK, core::mbCancel}, core::mrOk, core::sfWarn) != core::mrOk) {
        reject();
        return;
    }
    const bool iso = FOptions.ISO17025Calibration().Enabled;
    // Stored before the ISO 17025 checks, which read the options rather than the controls; the
    // entered values therefore remain in the options even when one of those checks rejects the
    // dialog.
    FOptions.SetTemperature(values[0]);
    FOptions.SetHumidity(values[1]);
    FReportParametersFrame->ApplySettings();
    if (iso) {
        core::TISO17025CalibrationData& data = FOptions.ISO17025Calibration();
        QString error;
        // Only the first broken rule is reported. Users are compared by database name, so two
        // empty names also count as the same user.
        if (data.PerformedBy().DBUsername == data.ApprovedBy().DBUsername)
            error = QStringLiteral("Calibration cannot be performed and approved by the same user!");
        else if (ProcedureInitPartyNotChosen(data.Owner().Name) || ProcedureInitPartyNotChosen(data.Applicant().Name))
            error = QStringLiteral("Owner and applicant must be chosen!");
        else if (!FOptions.OnlineMode() || !data.PerformedBy().DBUpload)
            error = QStringLiteral("ISO 17025 can only be performed if database upload of reports is enabled!");
        else if (!FOptions.IsISO17025EnvironmentInfoInRange())
            error = FOptions.GetEnvironmentInfoOutOfRangeErrorString();
        if (!error.isEmpty()) {
            ProcedureInitError(error);
            reject();
            return;
        }
    }
    accept();
}

// Call it after Init, with a procedure whose modules stand in the order Init saw and whose module
// list is still complete: the list is cut down in place, and a shortened one no longer lines up
// with the rows.
void TProcedureInitForm::ApplyInitToProcedure(procedure::TTestProcedure& ATestProcedure)
{
    for (int g = 0; g < KProcedureInitGroupCount && g < FTestGroupList->count(); ++g)
        ATestProcedure.SetTestGroupEnabled(procedure::TTestGroupType(g),
                                           FTestGroupList->item(g)->checkState() == Qt::Checked);
    std::vector<procedure::TDeviceModule*>& modules = ATestProcedure.TestDevice()->EnabledModules();
    // Walks backwards because erase moves the later entries down. With modules 0, 1, 2 and row 1
    // unticked, erasing 1 moves module 2 to place 1, which is already done, and module 0 still
    // meets row 0.
    for (int i = int(modules.size()) - 1; i >= 0; --i) {
        procedure::TDeviceModule* module = modules[std::size_t(i)];
        const bool checked = i < FModulesList->count() && FModulesList->item(i)->checkState() == Qt::Checked;
        bool needed = false;
        for (int g = 0; g < KProcedureInitGroupCount && !needed; ++g) {
            const auto group = procedure::TTestGroupType(g);
            // One group that the module needs and the procedure has is enough. The ticks of the
            // group list are not consulted here.
            needed = module->NeedsTestGroup(group) && ATestProcedure.HasTestGroup(group);
        }
        // Only the pointer leaves the list of enabled modules; erase does not delete the module.
        if (!checked || !needed)
            modules.erase(modules.begin() + i);
    }
    const bool automation = FOptions.AutomationModeEnabled();
    ATestProcedure.SetDisableReportGeneration(FReportParametersFrame->CheckBoxDisableReports()->isChecked());
    // Automation mode overrides the boxes for upload and calibration date: with the box ticked and
    // automation on, !true || true gives true. Report generation has no such override and follows
    // its box.
    ATestProcedure.SetUploadToDatabase(!FReportParametersFrame->CheckBoxDontUpload()->isChecked() || automation);
    ATestProcedure.SetUpdateCalDate(!FReportParametersFrame->CheckBoxDisableCalDate()->isChecked() || automation);
}

} // namespace velmora::app
