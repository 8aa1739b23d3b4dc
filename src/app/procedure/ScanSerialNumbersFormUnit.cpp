/*
 * Has the operator scan the serial number of each module found in a USB unit under test and
 * compares the scans with the numbers read from the hardware. ScanSerialNumbers loads the rows
 * first and shows the dialog only if a loaded module has no usable calibration date; otherwise it
 * succeeds at once. The grid callbacks share one current row index, which each accepted input
 * moves on, and one flag that holds back further input until a key is released. The comparison
 * runs again after OK, and its result decides the return value.
 */
#include "app/procedure/ScanSerialNumbersFormUnit.h"

#include "amplifiers/KVAmplStatus.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "amplifiers/TedsHelper.h"
#include "families/adapters/SerialNumberProviders.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/MessageDialogUnit.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/usb/KVDaqUSBInterface.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::app {
namespace {

constexpr int KScanSNColIdx = 0;
constexpr int KScanSNColName = 1;
constexpr int KScanSNColSerial = 2;
// Calibration years up to this one, and the unset year, mean the module was never calibrated.
constexpr std::uint16_t KScanSNLastUncalibratedYear = 2000;
constexpr std::uint16_t KScanSNUnsetYear = 65535;

// Key preview: every key release inside the dialog, whichever control has the focus, reaches
// the dialog before the control.
class TScanSNKeyPreview : public QObject {
public:
    // The form is the parent, so the filter is deleted with it, and Qt drops a deleted filter from
    // the application by itself.
    TScanSNKeyPreview(TScanSerialNumbersForm& AForm) : QObject(&AForm), FForm(AForm) {}

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::KeyRelease) {
            // An application-wide filter sees the events of all objects, including ones that are
            // not widgets and widgets of other windows, so both are ruled out here.
            auto* widget = qobject_cast<QWidget*>(AWatched);
            if (widget != nullptr && (widget == &FForm || FForm.isAncestorOf(widget)))
                FForm.FormKeyUp();
        }
        // The release is only observed; returning true would keep it from the focused control.
        return false;
    }

private:
    TScanSerialNumbersForm& FForm;
};

} // namespace

TScanSerialNumbersForm::TScanSerialNumbersForm(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("Scan serial numbers"));
    // The explicit hints leave out minimise and maximise. The close button rejects the dialog,
    // which counts as Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(334, 350);
    auto* layout = new QVBoxLayout(this);
    FModulesGrid = new controls::TKVDrawGrid(this);
    FModulesGrid->setObjectName(QStringLiteral("ModulesGrid"));
    FModulesGrid->SetGridSize(1, 3);
    FModulesGrid->SetColumn(KScanSNColIdx, QStringLiteral("Idx"), controls::ctText, true, 50, QStringLiteral("Idx"));
    FModulesGrid->SetColumn(KScanSNColName, QStringLiteral("Name"), controls::ctText, true, 120,
                            QStringLiteral("Name"));
    FModulesGrid->SetColumn(KScanSNColSerial, QStringLiteral("Serial number"), controls::ctEditText, true, 80,
                            QStringLiteral("SerialNumber"));
    FModulesGrid->ApplyColumns();
    FModulesGrid->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellProps& AProps) {
        ModulesGridCellGetProps(ACol, ARow, AProps);
    };
    FModulesGrid->OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellInput& AInput) {
        ModulesGridCellInput(ACol, ARow, AInput);
    };
    FModulesGrid->OnCellSelected = [this](controls::TKVDrawGrid*, int ACol, int ARow, bool ASelect) {
        ModulesGridCellSelected(ACol, ARow, ASelect);
    };
    layout->addWidget(FModulesGrid, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    FButtonOK = new QPushButton(QStringLiteral("OK"), this);
    FButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bottom->addWidget(FButtonOK);
    bottom->addWidget(FButtonCancel);
    layout->addLayout(bottom);
    // OK closes the dialog without looking at the numbers; ScanSerialNumbers compares them
    // afterwards.
    connect(FButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(new TScanSNKeyPreview(*this));
}

TScanSerialNumbersForm::~TScanSerialNumbersForm() = default;

void TScanSerialNumbersForm::InitFrame(devices::TUnitUnderTest* AUnitUnderTest)
{
    LoadModules(AUnitUnderTest);
    FInputAdded = false;
}

const TScanSerialNumberProp* TScanSerialNumbersForm::Row(int ARow) const
{
    const auto it = FScanSerialNumbersDict.find(ARow);
    return it == FScanSerialNumbersDict.end() ? nullptr : it->second.get();
}

void TScanSerialNumbersForm::AddScanRow(const QString& AName, const QString& ASerialNumber, std::int32_t AModuleIndex)
{
    auto prop = std::make_unique<TScanSerialNumberProp>();
    prop->Name = AName;
    prop->SerialNumber = ASerialNumber;
    prop->ModuleIndex = AModuleIndex;
    // The size before insertion is the key, so keys run from 0 without gaps even where slots are
    // empty. With modules in slots 0 and 2, the rows are 0 and 1 while ModuleIndex stays 0 and 2.
    // Stepping through the rows relies on this.
    const int row = static_cast<int>(FScanSerialNumbersDict.size());
    FScanSerialNumbersDict.emplace(row, std::move(prop));
}

// Rebuilds the rows from the unit. A null unit, or one of another type, leaves no rows and the
// check flag off, so CheckSerialNumbersValid then returns true.
void TScanSerialNumbersForm::LoadModules(devices::TUnitUnderTest* AUnitUnderTest)
{
    FNeedsSerialNumbersChecked = false;
    FScanSerialNumbersDict.clear();
    FTedsMode = false;
    auto* unit = dynamic_cast<amplifiers::TKVUSBUnitUnderTest*>(AUnitUnderTest);
    if (unit == nullptr)
        return;
    FTedsMode = unit->CalDeviceMode() == devices::cdmTEDS;
    devices::TKVDaqUSBInterfaceSlave* slave = unit->USBInterfaceSlave();
    devices::TKVDadezMemoryModule* memory = slave != nullptr ? slave->MemoryModule() : nullptr;
    const bool fanless = memory != nullptr && memory->IsFanless();
    const std::int32_t count = unit->MaxModulesCount();
    for (std::int32_t i = 0; i < count; ++i) {
        devices::IUnitTedsHelper& helper = unit->TedsHelper();
        // A slot without a TEDS falls through to the amplifier branch even in TEDS mode, so one
        // list can hold both kinds.
        if (FTedsMode && helper.Found(i)) {
            teds::TTeds& teds = *helper.Teds(i);
            AddScanRow(amplifiers::TedsAdapterModelName(teds), helper.SerialNumber(i), i);
            // One module without a calibration date is enough to require scanning for the whole
            // list, not just for that module.
            if (amplifiers::TedsCalDate(teds) == 0)
                FNeedsSerialNumbersChecked = true;
            continue;
        }
        if (!unit->SupportsAmplifiers())
            continue;
        amplifiers::TKVAmplStatus* status = unit->GetAmplStatus(i);
        if (status == nullptr || status->ModuleType() == 0)
            continue;
        AddScanRow(status->GetDisplayName(false, fanless), status->SerialNumber(), i);
        const std::uint16_t year = status->AmplStruc().CalYear;
        if (year <= KScanSNLastUncalibratedYear || year == KScanSNUnsetYear)
            FNeedsSerialNumbersChecked = true;
    }
}

// True at once when no module needs checking. Otherwise every row must pass: the stored and the
// scanned number both satisfy the ten-digit check and are equal. A stored number that fails the
// check therefore fails the list whatever is scanned.
bool TScanSerialNumbersForm::CheckSerialNumbersValid() const
{
    if (!FNeedsSerialNumbersChecked)
        return true;
    for (const auto& [row, prop] : FScanSerialNumbersDict) {
        using families::adapters::TSerialNumberProviders;
        if (!TSerialNumberProviders::CheckSerialNumberValid(families::adapters::snt10Digits, prop->SerialNumber) ||
            !TSerialNumberProviders::CheckSerialNumberValid(families::adapters::snt10Digits,
                                                            prop->ScanedSerialNumber) ||
            prop->SerialNumber != prop->ScanedSerialNumber)
            return false;
    }
    return true;
}

void TScanSerialNumbersForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    FormShow();
}

void TScanSerialNumbersForm::keyReleaseEvent(QKeyEvent* AEvent)
{
    FormKeyUp();
    QDialog::keyReleaseEvent(AEvent);
}

void TScanSerialNumbersForm::FormKeyUp() { FInputAdded = false; }

void TScanSerialNumbersForm::FormShow()
{
    // One more than the data rows, as grid row 0 is the header; dictionary row 0 appears in grid
    // row 1. The count is set first so that the row selected next exists.
    FModulesGrid->SetRowCount(RowsCount() + 1);
    FModulesGrid->SelectCell(KScanSNColSerial, FIndexLastSerialNumberScaned + 1);
    FModulesGrid->InvalidateGrid();
}

void TScanSerialNumbersForm::ModulesGridCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    const TScanSerialNumberProp* prop = Row(ARow - 1);
    if (prop == nullptr)
        return;
    switch (ACol) {
    case KScanSNColIdx:
        // Shown from 1: module index 2 reads "3" in TEDS mode and "Ch 3" otherwise.
        AProps.SetText(FTedsMode ? QString::number(prop->ModuleIndex + 1)
                                 : QStringLiteral("Ch %1").arg(prop->ModuleIndex + 1));
        break;
    case KScanSNColName:
        AProps.SetText(prop->Name);
        break;
    case KScanSNColSerial:
        // Shows what was scanned, not the number read from the module.
        AProps.SetText(prop->ScanedSerialNumber);
        break;
    default:
        break;
    }
}

// Stores the text in the current row, not in ARow, which only has to be a data row. The text is
// taken as it comes; its format is judged later by CheckSerialNumbersValid.
void TScanSerialNumbersForm::ModulesGridCellInput(int ACol, int ARow, controls::TKVCellInput& AInput)
{
    (void)ACol;
    if (Row(ARow - 1) == nullptr || FInputAdded)
        return;
    const auto it = FScanSerialNumbersDict.find(FIndexLastSerialNumberScaned);
    if (it == FScanSerialNumbersDict.end())
        return;
    it->second->ScanedSerialNumber = AInput.Text();
    // Set before the selection moves on, so that more input before the next key release is dropped
    // instead of landing in the following module.
    FInputAdded = true;
    // Wraps after the last module: with three rows, index 2 becomes (2 + 1) % 3 = 0 and grid row 1
    // is selected.
    FIndexLastSerialNumberScaned = (FIndexLastSerialNumberScaned + 1) % RowsCount();
    FModulesGrid->SelectCell(KScanSNColSerial, FIndexLastSerialNumberScaned + 1);
    FModulesGrid->InvalidateGrid();
}

void TScanSerialNumbersForm::ModulesGridCellSelected(int ACol, int ARow, bool ASelect)
{
    (void)ACol;
    // Selecting a row by hand makes it the target of the next scan. The header is excluded because
    // it would give index -1, which matches no row, and input would be ignored.
    if (ASelect && ARow >= 1)
        FIndexLastSerialNumberScaned = ARow - 1;
}

// Returns true when no scan is needed or all numbers match, false on cancel or mismatch.
// AShowModal, if set, replaces exec and must return QDialog::Accepted to go on.
bool ScanSerialNumbers(QWidget* AOwner, devices::TUnitUnderTest* AUnitUnderTest,
                       const std::function<int(TScanSerialNumbersForm&)>& AShowModal)
{
    TScanSerialNumbersForm form(AOwner);
    form.InitFrame(AUnitUnderTest);
    if (form.CheckSerialNumbersValid())
        return true;
    const int result = AShowModal ? AShowModal(form) : form.exec();
    if (result != QDialog::Accepted)
        return false;
    // A mismatch ends the call after the message; the form and its scans are discarded, so another
    // attempt starts from the beginning.
    if (!form.CheckSerialNumbersValid()) {
        core::ShowMessageDialog(QStringLiteral("Serial numbers do not match."), core::mtError, {core::mbOK},
                                core::mrOk, core::sfAlarm);
        return false;
    }
    return true;
}

} // namespace velmora::app
