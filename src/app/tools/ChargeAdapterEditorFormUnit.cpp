/*
 * Shows a list of charge calibration adapters in a grid, where it can be edited, imported,
 * exported and filled from connected hardware. The grid stores no adapter data: it asks
 * CellGetProps for each cell and hands typed text to CellInput, both working directly on
 * FChargeAdapterList. Code that changes the number of adapters therefore has to call UpdateGrid,
 * while a changed value needs just a repaint. The form starts locked, which blocks cell edits,
 * adding and removing, but not import, export or reading from a device. Reading starts the DAQ
 * application, switches the test board to its TEDS mode, collects one adapter per module and then
 * undoes both.
 */
#include "app/tools/ChargeAdapterEditorFormUnit.h"

#include "app/tools/ListEditorToolButtons.h"
#include "app/tools/XmlListFileDialogs.h"

#include "controls/KVToolButton.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/ui/UserDialogs.h"
#include "daq/MarokinUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora::app {
namespace {

// Shows a message with just an OK button; there is no answer to act on, so none is returned.
void TellChargeAdapter(const QString& AText, core::TMsgDlgType AType)
{
    core::ShowMessageDialog(AText, AType, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
}

} // namespace

// Creates the buttons and the grid, then connects them to the handlers. The column numbers given
// here are the case labels in CellGetProps and CellInput, so a column that moves has to move in
// all three places.
TChargeAdapterEditorForm::TChargeAdapterEditorForm(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("Charge adapter editor"));
    resize(792, 464);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    KVToolButtonAdd = MakeListEditorToolButton(this, QStringLiteral("ADD"), QStringLiteral("Add"));
    KVToolButtonRemove = MakeListEditorToolButton(this, QStringLiteral("REMOVE"), QStringLiteral("Remove selected"));
    KVToolButtonImport =
        MakeListEditorToolButton(this, QStringLiteral("IMPORT"), QStringLiteral("Import from file"));
    KVToolButtonExport = MakeListEditorToolButton(this, QStringLiteral("EXPORT"), QStringLiteral("Export to file"));
    KVToolButtonReadFromDevice = MakeListEditorToolButton(
        this, QStringLiteral("REFRESH"), QStringLiteral("Scan and read charge adapters from device"),
        {QStringLiteral("Read from device")});
    KVToolButtonLocked = MakeListEditorToolButton(this, QStringLiteral("LOCK"), QStringLiteral("Lock/Unlock editing"),
                                                     {QStringLiteral("Unlock"), QStringLiteral("Lock")});
    for (QWidget* widget : std::initializer_list<QWidget*>{KVToolButtonAdd, KVToolButtonRemove, KVToolButtonImport,
                                                           KVToolButtonExport, KVToolButtonReadFromDevice})
        top->addWidget(widget);
    top->addStretch();
    top->addWidget(KVToolButtonLocked);
    layout->addLayout(top);

    KVDrawGridAdapters = new controls::TKVDrawGrid(this);
    // Starts with the heading row alone; UpdateGrid adds the adapter rows.
    KVDrawGridAdapters->SetGridSize(1, 8);
    KVDrawGridAdapters->SetColumn(0, QStringLiteral("Index"), controls::ctText, true, 40, QStringLiteral("Index"));
    KVDrawGridAdapters->SetColumn(1, QStringLiteral("Serial number"), controls::ctEditText, true, 120,
                                  QStringLiteral("SerialNumber"));
    KVDrawGridAdapters->SetColumn(2, QStringLiteral("Capacitor value [pF]"), controls::ctEditNumber, true, 120,
                                  QStringLiteral("CapacitorValue"));
    KVDrawGridAdapters->SetColumn(3, QStringLiteral("Certificate no."), controls::ctEditText, true, 150,
                                  QStringLiteral("CertificateNo"));
    KVDrawGridAdapters->SetColumn(4, QStringLiteral("Cal. date"), controls::ctEditText, true, 100,
                                  QStringLiteral("CalDate"));
    // Plain text and not an edit column, like the index: CellInput has no case for either.
    KVDrawGridAdapters->SetColumn(5, QStringLiteral("Exp. date"), controls::ctText, true, 100, QStringLiteral("ExpDate"));
    KVDrawGridAdapters->SetColumn(6, QStringLiteral("Period [days]"), controls::ctEditNumber, true, 100,
                                  QStringLiteral("CalPeriod"));
    // The period counts whole days, matching CellInput, which cuts off decimals.
    KVDrawGridAdapters->Columns()[6].NumberFormat = controls::cfInteger;
    KVDrawGridAdapters->SetColumn(7, QStringLiteral("Cal. initials"), controls::ctEditText, true, 40,
                                  QStringLiteral("CalInitials"));
    KVDrawGridAdapters->ApplyColumns();
    // Asked whenever a cell is needed, so the grid shows the list's present values without a copy
    // to keep in step.
    KVDrawGridAdapters->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow,
                                                controls::TKVCellProps& AProps) { CellGetProps(ACol, ARow, AProps); };
    KVDrawGridAdapters->OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow,
                                             controls::TKVCellInput& AInput) { CellInput(ACol, ARow, AInput); };
    layout->addWidget(KVDrawGridAdapters, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bottom->addWidget(ButtonOK);
    bottom->addWidget(ButtonCancel);
    layout->addLayout(bottom);
    // OK and Cancel only close the dialog with their result. Edits have already gone into
    // FChargeAdapterList by then, and Cancel does not take them back.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    KVToolButtonLocked->OnClick = [this](auto*) { KVToolButtonLockedClick(); };
    KVToolButtonAdd->OnClick = [this](auto*) { KVToolButtonAddClick(); };
    KVToolButtonRemove->OnClick = [this](auto*) { KVToolButtonRemoveClick(); };
    KVToolButtonImport->OnClick = [this](auto*) { KVToolButtonImportClick(); };
    KVToolButtonExport->OnClick = [this](auto*) { KVToolButtonExportClick(); };
    KVToolButtonReadFromDevice->OnClick = [this](auto*) { KVToolButtonReadFromDeviceClick(); };
    // Comes last because it uses the buttons and the grid created above.
    SetLocked(true);
}

TChargeAdapterEditorForm::~TChargeAdapterEditorForm() = default;

// Sizes the grid each time the form appears, so a list filled after construction is shown in full.
void TChargeAdapterEditorForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    UpdateGrid();
}

// Row 0 is the heading, so a list of 3 adapters needs 4 rows, and grid row r stands for list item
// r - 1. The other methods use the same offset.
void TChargeAdapterEditorForm::UpdateGrid()
{
    KVDrawGridAdapters->SetRowCount(FChargeAdapterList.Count() + 1);
    KVDrawGridAdapters->InvalidateGrid();
}

// Sets the flag and everything that depends on it together, so FLocked should be changed through
// this method only.
void TChargeAdapterEditorForm::SetLocked(bool AValue)
{
    FLocked = AValue;
    KVToolButtonAdd->setEnabled(!FLocked);
    KVToolButtonRemove->setEnabled(!FLocked);
    // The caption names what the next click will do, not the present state.
    KVToolButtonLocked->SetCaption(FLocked ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
    // The repaint makes CellGetProps run again, which switches the cells between their editable
    // and their read-only types.
    KVDrawGridAdapters->InvalidateGrid();
}

// Locking takes effect at once, while unlocking asks first, as it opens calibration data to
// changes.
void TChargeAdapterEditorForm::KVToolButtonLockedClick()
{
    if (!FLocked) {
        SetLocked(true);
        return;
    }
    if (core::ShowMessageDialog(QStringLiteral("Are you sure you want to unlock?"), core::mtConfirmation, core::mbYesNo,
                                core::mrYes, core::sfNone) != core::mrNo)
        SetLocked(false);
}

void TChargeAdapterEditorForm::CellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    // Skips the heading row, and also a row past the end when the list has shrunk before the grid
    // was resized.
    if (ARow < 1 || ARow > FChargeAdapterList.Count())
        return;
    // Swaps each editable type for its display counterpart, so a locked grid offers no editor.
    // CellInput checks the lock again by itself.
    if (FLocked) {
        if (AProps.KVGridColType() == controls::ctEditText)
            AProps.SetKVGridColType(controls::ctText);
        else if (AProps.KVGridColType() == controls::ctEditNumber)
            AProps.SetKVGridColType(controls::ctNumber);
    }
    const instruments::TChargeAdapterProps& adapter = FChargeAdapterList.Items(ARow - 1);
    switch (ACol) {
    case 0: AProps.SetText(QString::number(ARow)); break;
    case 1: AProps.SetText(adapter.SerialNumber()); break;
    case 2: AProps.SetNumber(adapter.CapacitorValue()); break;
    case 3: AProps.SetText(adapter.CertNumber()); break;
    case 4: AProps.SetText(core::DateToStrDMY(adapter.CalDate())); break;
    case 5:
        AProps.SetText(core::DateToStrDMY(adapter.ExpDate()));
        // Whole days are compared, so an adapter is still valid on its expiry day. Expiry is
        // tested first and the date mismatch only for an adapter still valid, so a cell shows one
        // hint at a time.
        if (core::Date() <= core::DateOf(adapter.ExpDate())) {
            // Calibration date plus period should give the expiry date: 15.03.2024 and 365 days
            // lead to 15.03.2025. Any other stored date is marked.
            if (core::DateOf(adapter.CalDate() + adapter.CalPeriod()) != core::DateOf(adapter.ExpDate())) {
                AProps.SetCellState(controls::csError);
                AProps.SetHint(QStringLiteral("Start date and calibration period does not match expire date."));
            }
        } else {
            AProps.SetCellState(controls::csError);
            AProps.SetHint(QStringLiteral("Calibration date has expired."));
        }
        break;
    case 6: AProps.SetNumber(adapter.CalPeriod()); break;
    case 7: AProps.SetText(adapter.CalInitials()); break;
    default: break;
    }
}

// Writes one typed value into the adapter of that row. Text that fails a check is dropped without
// a message, and the repaint at the end brings the old value back into the cell.
void TChargeAdapterEditorForm::CellInput(int ACol, int ARow, controls::TKVCellInput& AInput)
{
    if (FLocked || ARow < 1 || ARow > FChargeAdapterList.Count())
        return;
    instruments::TChargeAdapterProps& adapter = FChargeAdapterList.Items(ARow - 1);
    const QString& text = AInput.Text();
    double number = 0;
    switch (ACol) {
    case 1:
        // Serial numbers identify adapters in this list, so one that is already present is
        // refused. Typing a row's own number again also ends here and changes nothing.
        if (FChargeAdapterList.IndexOf(text) < 0)
            adapter.SetSerialNumber(text);
        break;
    case 2:
        if (core::TryStrToFloat(text, number))
            adapter.SetCapacitorValue(number);
        break;
    case 3: adapter.SetCertNumber(text); break;
    case 4: {
        // Demands day, month and a four-digit year separated by dots: "5.3.2024" passes, "5.3.24"
        // does not. The conversion that follows must succeed too.
        static const QRegularExpression dmy(QStringLiteral("^\\s*\\d{1,2}\\.\\d{1,2}\\.\\d{4}\\s*$"));
        core::TDateTime date = 0;
        if (dmy.match(text).hasMatch() && core::TryStrToDateDMY(text.trimmed(), date))
            adapter.SetCalDate(date);
        break;
    }
    case 6:
        // NaN would pass through the clamp and has no defined conversion to an integer, hence the
        // test for a finite number.
        if (core::TryStrToFloat(text, number) && std::isfinite(number))
            adapter.SetCalPeriod(static_cast<std::int32_t>(std::clamp(std::trunc(number), 1.0, 3650.0)));
        break;
    // Only the first three characters are kept.
    case 7: adapter.SetCalInitials(text.left(3)); break;
    default: break;
    }
    KVDrawGridAdapters->InvalidateGrid();
}

void TChargeAdapterEditorForm::KVToolButtonAddClick()
{
    if (FLocked)
        return;
    // Finds the lowest number not yet used as a serial number: with "0", "1" and "3" in the list
    // the new adapter becomes "2".
    int number = 0;
    while (FChargeAdapterList.IndexOf(QString::number(number)) >= 0)
        ++number;
    auto adapter = std::make_unique<instruments::TChargeAdapterProps>();
    if (FChargeAdapterList.Count() > 0) {
        // The new adapter starts as a copy of the current row's. The clamp covers a current row on
        // the heading, which would give -1, and one past the end of the list.
        const int source = std::clamp(KVDrawGridAdapters->Row() - 1, 0, FChargeAdapterList.Count() - 1);
        adapter->Assign(FChargeAdapterList.Items(source));
    }
    // Has to follow Assign, so that the copy ends up with its own serial number and not the
    // source's.
    adapter->SetSerialNumber(QString::number(number));
    FChargeAdapterList.Add(std::move(adapter));
    UpdateGrid();
}

// Returns list indices, not grid rows, in ascending order. KVToolButtonRemoveClick depends on that
// order.
std::vector<int> TChargeAdapterEditorForm::SelectedIndices() const
{
    std::vector<int> indices;
    for (int row = 1; row <= FChargeAdapterList.Count(); ++row)
        if (KVDrawGridAdapters->IsRowSelected(row))
            indices.push_back(row - 1);
    return indices;
}

void TChargeAdapterEditorForm::KVToolButtonRemoveClick()
{
    if (FLocked || FChargeAdapterList.Count() == 0)
        return;
    const std::vector<int> indices = SelectedIndices();
    if (indices.empty())
        return;
    if (core::ShowMessageDialog(QStringLiteral("Delete selected items?"), core::mtWarning,
                                core::TMsgDlgButtons{core::mbYes, core::mbCancel}, core::mrYes,
                                core::sfNone) != core::mrYes)
        return;
    // Deletes from the highest index down, because each deletion moves the later items forward.
    // With 1 and 3 selected, removing 1 first would turn item 3 into item 2.
    for (auto it = indices.crbegin(); it != indices.crend(); ++it)
        FChargeAdapterList.Delete(*it);
    // The selection refers to rows, which now hold other adapters or none, so it is cleared before
    // the grid is resized.
    KVDrawGridAdapters->ClearSelection();
    UpdateGrid();
}

// Available while locked, since it does not change the list. The user is asked about the selection
// only if there is one.
void TChargeAdapterEditorForm::KVToolButtonExportClick()
{
    if (FChargeAdapterList.Count() == 0)
        return;
    std::vector<int> indices = SelectedIndices();
    if (!indices.empty() &&
        core::ShowMessageDialog(QStringLiteral("Would you like to export selected only?"), core::mtConfirmation,
                                core::mbYesNo, core::mrYes, core::sfNone) == core::mrNo)
        indices.clear();
    // The function passed in refers to the local indices, so it may be called only until this
    // method returns.
    ExportListToXmlFile(
        QStringLiteral("ChargeAdapterList.xml"),
        [this, &indices](const QString& AFileName) { return FChargeAdapterList.ExportXML(indices, AFileName); },
        QStringLiteral("Failed to export adapter list."));
}

void TChargeAdapterEditorForm::KVToolButtonImportClick()
{
    // The grid is resized only after an import that succeeded, as the number of adapters may have
    // changed.
    if (ImportListFromXmlFile([this](const QString& AFileName) { return FChargeAdapterList.ImportXML(AFileName); },
                              QStringLiteral("Failed to import adapter list.")))
        UpdateGrid();
}

void TChargeAdapterEditorForm::KVToolButtonReadFromDeviceClick()
{
    // The grid is updated whatever the outcome, because adapters read before a failure stay in the
    // list.
    ReadChargeCalAdapters(FChargeAdapterList);
    UpdateGrid();
}

// Reads the adapter on each module and merges it into AList by serial number. Failures are shown
// to the user here and standard exceptions are not passed on, so a caller learns nothing from a
// return value and should simply refresh its view.
void TChargeAdapterEditorForm::ReadChargeCalAdapters(instruments::TChargeAdapterPropsList& AList)
{
    // An id of 0 opens a notification and returns its id; any other id updates that notification.
    // Callers keep the returned id for the next call. Without a notification window it stays 0,
    // and the final Hide is skipped.
    const auto show = [this](const QString& AText, double APercents, std::int32_t AId) -> std::int32_t {
        if (FNotificationWindow == nullptr)
            return 0;
        if (AId == 0)
            return FNotificationWindow->Show(AText, APercents);
        FNotificationWindow->Update(AId, APercents, AText);
        return AId;
    };
    std::int32_t notification = show(QStringLiteral("Preparing to read QRN-PEL adapters"), -1, 0);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    // These two flags record what has to be undone. The function below runs at the end of a normal
    // reading and again on an exception, and skips whatever was not begun.
    bool started = false;
    bool boardInChargeMode = false;
    // Puts the board back into mode 0 and stops the application, once.
    const auto finish = [&]() {
        if (boardInChargeMode && devices.TestBoard() != nullptr) {
            // Cleared before the call: if switching the board back throws, the next run skips this
            // step and still stops the application.
            boardInChargeMode = false;
            devices.TestBoard()->EnableChargeAdapterMode(instruments::caBypass);
        }
        if (started) {
            started = false;
            marokin.StopMarokin();
        }
    };
    try {
        // The project and the mode switches are set before PrepareProject, which makes the
        // application ready from them. Adapter support is the one switch turned on, as the TEDS of
        // the adapters is what gets read.
        marokin.CopyProject(QStringLiteral("CalibratorProject.vzp"));
        marokin.SetCalibrationMode(false);
        marokin.SetUncalibratedMode(false);
        marokin.SetKVIAdapters(true);
        marokin.SetVCXOCalibrationMode(false);
        marokin.SetHWDebugChannels(false);
        if (!marokin.PrepareProject()) {
            TellChargeAdapter(QStringLiteral("Failed to prepare project."), core::mtError);
        } else {
            marokin.SetNotificationEnabled(true);
            if (!marokin.StartMarokin()) {
                TellChargeAdapter(QStringLiteral("Marokin failed to start."), core::mtError);
            } else {
                // Set only once the start has succeeded, so a failed start is not followed by a
                // stop.
                started = true;
                if (devices.NeedsDuvEzi())
                    devices.ConnectDuvEzi();
                devices.LoadMarokinSetup(QStringLiteral("Testboard"));
                marokin.ChSetupMode();
                if (devices.TestBoard() != nullptr) {
                    // Set before the mode is switched, so a switch that fails halfway is also
                    // reverted.
                    boardInChargeMode = true;
                    devices.TestBoard()->EnableChargeAdapterMode(instruments::caTEDS);
                }
                // Eight modules are tried when no unit is selected; otherwise the unit's count of
                // analog inputs decides, and a count of 0 reads nothing.
                std::int32_t positions = 8;
                devices::TUnitUnderTest* unit = FUUTController ? FUUTController->SelectedUUT() : nullptr;
                if (unit != nullptr) {
                    auto counts = std::make_unique<devices::TUnitUnderTestChannelsCount>();
                    unit->GetChannelsCount(*counts, false);
                    positions = counts->AICount();
                }
                int counter = 0;
                for (std::int32_t j = 0; j < positions; ++j) {
                    // The progress is the share of modules already finished: with 8 modules, the
                    // third (j = 2) shows 25 %.
                    notification = show(QStringLiteral("Reading QRN-PEL adapter on module ") + QString::number(j + 1) +
                                            QStringLiteral("..."),
                                        j * 100.0 / positions, notification);
                    auto adapter = std::make_unique<instruments::TChargeAdapterProps>();
                    // Each module has its own handler, so one that cannot be read is passed over
                    // and the others are still tried.
                    try {
                        adapter->ReadProps(marokin.ReadTedsRecords(j));
                    } catch (const std::exception&) {
                        continue;
                    }
                    // An adapter that is still not initialized after reading holds no usable data
                    // and is not entered.
                    if (!adapter->Initialized())
                        continue;
                    // An adapter known by its serial number is replaced as a whole, so values
                    // typed in for it earlier are lost. The counter includes new and replaced
                    // adapters alike.
                    const int existing = AList.IndexOf(adapter->SerialNumber());
                    if (existing >= 0)
                        AList.Delete(existing);
                    AList.Add(std::move(adapter));
                    ++counter;
                }
                notification = show(QStringLiteral("Added/updated ") + QString::number(counter) +
                                        QStringLiteral(" QRN-PEL adapter(s)"),
                                    -1, notification);
                // Called inside the try block, so a failure while shutting down is reported like a
                // reading error.
                finish();
            }
        }
    } catch (const std::exception& error) {
        try {
            finish();
        } catch (const std::exception&) {
            // The reading's own failure is the one reported.
        }
        TellChargeAdapter(QStringLiteral("Error reading QRN-PEL adapters: ") + QString::fromUtf8(error.what()),
                          core::mtError);
    }
    // Reached after success, after a failed preparation or start and after a caught exception, so
    // the notification does not stay on the screen.
    if (FNotificationWindow != nullptr && notification != 0)
        FNotificationWindow->Hide(notification);
}

} // namespace velmora::app
