/*
 * Edits a table of custom serial numbers, keyed by device serial number, through a grid, list
 * files, the clipboard and the connected units. FCustomSerialNumbers holds the data, while
 * FMKSerialNumbersList is a snapshot of its keys that ties each grid row to an entry. The grid
 * stores no texts of its own: it asks CellGetProps for them and hands typed text to CellInput, and
 * both go through the snapshot. A change to the set of keys must therefore be followed by
 * UpdateGrid, or rows and entries drift apart. FLocked decides whether cells can be edited and
 * whether entries can be added or removed by button.
 */
#include "app/tools/CustomSerialNumbersEditorFormUnit.h"

#include "app/tools/ListEditorToolButtons.h"
#include "app/tools/XmlListFileDialogs.h"

#include "controls/KVToolButton.h"
#include "controls/OverpaintUnit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/MessageDialogUnit.h"
#include "core/ui/ScaleUnit.h"
#include "core/ui/UserDialogs.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "platform/system/Clipboard.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velmora::app {
namespace {

// A designed column width that shows the whole caption in the grid's caption font, with its text
// margins and room for a sort or menu mark.
int CustomSNColumnWidth(const QString& ACaption, int ADesigned)
{
    // The caption is measured in the scaled font, so this sum is in screen pixels, while ADesigned
    // is in unscaled design units.
    const int needed = QFontMetrics(core::ScaledFont()).horizontalAdvance(ACaption) + 2 * controls::TextMargin +
                       core::ScaleValue(18) + core::ScaleValue(4);
    // Dividing by the scale factor brings the pixels back to design units, and rounding up keeps
    // the last pixel of the caption. With 200 pixels needed at a factor of 1.5, 133.3 becomes 134,
    // which wins over a designed width of 130.
    const int designed = static_cast<int>(std::ceil(needed / static_cast<double>(core::ScaleFactor())));
    return std::max(ADesigned, designed);
}

// Returns the pressed button's result for the caller to compare. Callers differ in what they test:
// unlocking, exporting and copying look for mrNo, while removal goes on only with mrYes.
core::TModalResult AskCustomSN(const QString& AText, core::TMsgDlgType AType, const core::TMsgDlgButtons& AButtons)
{
    return core::ShowMessageDialog(AText, AType, AButtons, core::mrYes, core::sfNone);
}

void TellCustomSN(const QString& AText, core::TMsgDlgType AType)
{
    core::ShowMessageDialog(AText, AType, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
}

} // namespace

// Builds the widgets first, then connects their handlers, and locks the form last, because
// SetLocked touches the Add, Remove and Lock buttons and the grid.
TCustomSerialNumbersEditorForm::TCustomSerialNumbersEditorForm(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("Custom serial numbers editor"));
    // Designed at 96 dpi: on a screen that reports more, the window grows with its contents.
    resize(core::ScaleValue(792), core::ScaleValue(464));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    KVToolButtonAdd = MakeListEditorToolButton(this, QStringLiteral("ADD"), QStringLiteral("Add"));
    KVToolButtonRemove = MakeListEditorToolButton(this, QStringLiteral("REMOVE"), QStringLiteral("Remove selected"));
    KVToolButtonImport = MakeListEditorToolButton(this, QStringLiteral("IMPORT"), QStringLiteral("Import from file"));
    KVToolButtonExport = MakeListEditorToolButton(this, QStringLiteral("EXPORT"), QStringLiteral("Export to file"));
    KVToolButtonReadFromDevice = MakeListEditorToolButton(this, QStringLiteral("REFRESH"),
                                                        QStringLiteral("Scan and read charge adapters from device"),
                                                        {QStringLiteral("Read from device")});
    ToClipboardButton = new QPushButton(QStringLiteral("Copy"), this);
    ToClipboardButton->setToolTip(QStringLiteral("Copy to clipboard"));
    GetFromClipboardButton = new QPushButton(QStringLiteral("Paste"), this);
    GetFromClipboardButton->setToolTip(QStringLiteral("Paste from clipboard"));
    KVToolButtonLocked = MakeListEditorToolButton(this, QStringLiteral("LOCK"), QStringLiteral("Lock/Unlock editing"),
                                                {QStringLiteral("Unlock"), QStringLiteral("Lock")});
    for (QWidget* widget : std::initializer_list<QWidget*>{KVToolButtonAdd, KVToolButtonRemove, KVToolButtonImport,
                                                           KVToolButtonExport, KVToolButtonReadFromDevice,
                                                           ToClipboardButton, GetFromClipboardButton})
        top->addWidget(widget);
    // The stretch takes up the free width, which pushes the Lock button to the right edge, apart
    // from the list actions.
    top->addStretch();
    top->addWidget(KVToolButtonLocked);
    layout->addLayout(top);

    KVDrawGridSerialNumbers = new controls::TKVDrawGrid(this);
    // Starts with the header row alone; UpdateGrid sets the real row count once there are keys to
    // show.
    KVDrawGridSerialNumbers->SetGridSize(1, 4);
    const struct {
        const char* Caption;
        controls::TKVGridColType Type;
        int Width;
        const char* Key;
    } columns[] = {{"Index", controls::ctText, 40, "Index"},
                   {"Name", controls::ctText, 120, "DeviceName"},
                   {"Marokin serial number", controls::ctText, 130, "MKSerialNumber"},
                   {"Custom serial number", controls::ctEditText, 130, "CustomSerialNumber"}};
    // The column order here is the ACol numbering that the switches in CellGetProps and CellInput
    // rely on, so a moved column needs both changed as well.
    for (int i = 0; i < 4; ++i) {
        const QString caption = QString::fromLatin1(columns[i].Caption);
        KVDrawGridSerialNumbers->SetColumn(i, caption, columns[i].Type, true, CustomSNColumnWidth(caption, columns[i].Width),
                                           QString::fromLatin1(columns[i].Key));
    }
    KVDrawGridSerialNumbers->ApplyColumns();
    KVDrawGridSerialNumbers->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow,
                                                     controls::TKVCellProps& AProps) { CellGetProps(ACol, ARow, AProps); };
    KVDrawGridSerialNumbers->OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow,
                                                  controls::TKVCellInput& AInput) { CellInput(ACol, ARow, AInput); };
    layout->addWidget(KVDrawGridSerialNumbers, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bottom->addWidget(ButtonOK);
    bottom->addWidget(ButtonCancel);
    layout->addLayout(bottom);
    // Both buttons only end the dialog. Edits go straight into FCustomSerialNumbers and Cancel
    // does not roll them back, so it is the dialog result that tells whether they are to be kept.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    KVToolButtonAdd->OnClick = [this](auto*) { KVToolButtonAddClick(); };
    KVToolButtonRemove->OnClick = [this](auto*) { KVToolButtonRemoveClick(); };
    KVToolButtonImport->OnClick = [this](auto*) { KVToolButtonImportClick(); };
    KVToolButtonExport->OnClick = [this](auto*) { KVToolButtonExportClick(); };
    // ReadSerialNumbers changes the table without touching the grid, so the refresh has to follow
    // it here.
    KVToolButtonReadFromDevice->OnClick = [this](auto*) {
        ReadSerialNumbers();
        UpdateGrid();
    };
    KVToolButtonLocked->OnClick = [this](auto*) { KVToolButtonLockedClick(); };
    connect(ToClipboardButton, &QPushButton::clicked, this, [this]() { CopyToClipboard(); });
    connect(GetFromClipboardButton, &QPushButton::clicked, this, [this]() { PasteFromClipboard(); });
    SetLocked(true);
}

TCustomSerialNumbersEditorForm::~TCustomSerialNumbersEditorForm() = default;

// Accepts a capital D followed by nine hexadecimal digits in either case: D01234ABcd passes, while
// d01234ABcd and D1234 do not. The pattern is static, so it is built once although painting the
// grid calls this for each serial number cell.
bool TCustomSerialNumbersEditorForm::IsValidDeviceSerialNumber(const QString& AText)
{
    static const QRegularExpression pattern(QStringLiteral("^D[0-9A-Fa-f]{9}$"));
    return pattern.match(AText).hasMatch();
}

// Takes a new key snapshot on every show, so entries put into the table while the form was hidden
// appear.
void TCustomSerialNumbersEditorForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    UpdateGrid();
}

void TCustomSerialNumbersEditorForm::keyPressEvent(QKeyEvent* AEvent)
{
    // The modifiers must be Ctrl alone, so Ctrl+Shift+V goes on to QDialog. Keys that the focused
    // child handles itself, such as a paste into an open text editor, do not arrive here.
    if (QApplication::focusWidget() != nullptr && AEvent->modifiers() == Qt::ControlModifier) {
        if (AEvent->key() == Qt::Key_V) {
            PasteFromClipboard();
            return;
        }
        if (AEvent->key() == Qt::Key_C) {
            CopyToClipboard();
            return;
        }
    }
    QDialog::keyPressEvent(AEvent);
}

// Retakes the key snapshot and fits the grid to it. The extra row is the header: three keys give
// four rows, and an empty table leaves the header alone.
void TCustomSerialNumbersEditorForm::UpdateGrid()
{
    FMKSerialNumbersList = FCustomSerialNumbers.Keys();
    KVDrawGridSerialNumbers->SetRowCount(static_cast<int>(FMKSerialNumbersList.size()) + 1);
    KVDrawGridSerialNumbers->InvalidateGrid();
}

void TCustomSerialNumbersEditorForm::SetLocked(bool AValue)
{
    FLocked = AValue;
    KVToolButtonAdd->setEnabled(!FLocked);
    KVToolButtonRemove->setEnabled(!FLocked);
    KVToolButtonLocked->SetCaption(FLocked ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
    // The repaint is needed because CellGetProps picks the cell types from FLocked; without it the
    // cells would keep their former look.
    KVDrawGridSerialNumbers->InvalidateGrid();
}

// Locking takes effect at once, while unlocking asks first and goes ahead on any answer other than
// No.
void TCustomSerialNumbersEditorForm::KVToolButtonLockedClick()
{
    if (!FLocked) {
        SetLocked(true);
        return;
    }
    if (AskCustomSN(QStringLiteral("Are you sure you want to unlock?"), core::mtConfirmation, core::mbYesNo) !=
        core::mrNo)
        SetLocked(false);
}

void TCustomSerialNumbersEditorForm::CellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    // Row 0 is the header, so data rows run from 1 to the number of keys, and row 1 shows the key
    // at index 0.
    if (ARow < 1 || ARow > FMKSerialNumbersList.size())
        return;
    // Editable types are turned into their plain counterparts cell by cell. The column definitions
    // stay as they are, so unlocking needs no more than a repaint.
    if (FLocked) {
        if (AProps.KVGridColType() == controls::ctEditText)
            AProps.SetKVGridColType(controls::ctText);
        else if (AProps.KVGridColType() == controls::ctEditNumber)
            AProps.SetKVGridColType(controls::ctNumber);
    }
    const QString& key = FMKSerialNumbersList[ARow - 1];
    const std::optional<procedure::TCustomSerialNumberProp> entry = FCustomSerialNumbers.TryGetValue(key);
    // A key of the snapshot may have left the table before the next UpdateGrid; its cell is then
    // left without text.
    if (!entry)
        return;
    switch (ACol) {
    case 0:
        AProps.SetText(QString::number(ARow));
        break;
    case 1:
        AProps.SetText(entry->DeviceName());
        break;
    case 2:
        AProps.SetText(key);
        // Entries with a malformed number stay in the table and are only marked, which includes
        // the placeholder numbers given by KVToolButtonAddClick.
        if (!IsValidDeviceSerialNumber(key))
            AProps.SetCellState(controls::csError);
        break;
    case 3:
        AProps.SetText(entry->CustomSerialNumber());
        break;
    default:
        break;
    }
}

void TCustomSerialNumbersEditorForm::CellInput(int ACol, int ARow, controls::TKVCellInput& AInput)
{
    if (FLocked || ARow < 1 || ARow > FMKSerialNumbersList.size())
        return;
    const QString key = FMKSerialNumbersList[ARow - 1];
    // TryGetValue yields a copy, so a change to entry has no effect until AddOrSetValue stores it
    // back.
    std::optional<procedure::TCustomSerialNumberProp> entry = FCustomSerialNumbers.TryGetValue(key);
    if (!entry)
        return;
    switch (ACol) {
    case 1:
        entry->SetDeviceName(AInput.Text());
        FCustomSerialNumbers.AddOrSetValue(key, *entry);
        break;
    case 2:
        // An unchanged number must stop here: the steps below would store the entry under the same
        // key and then remove it.
        if (!IsValidDeviceSerialNumber(AInput.Text()) || AInput.Text() == key)
            return;
        FCustomSerialNumbers.AddOrSetValue(AInput.Text(), *entry);
        FCustomSerialNumbers.Remove(key);
        // The key set has changed, so the snapshot must be retaken before another row is looked
        // up.
        UpdateGrid();
        break;
    case 3:
        entry->SetCustomSerialNumber(AInput.Text());
        FCustomSerialNumbers.AddOrSetValue(key, *entry);
        break;
    default:
        break;
    }
    KVDrawGridSerialNumbers->InvalidateGrid();
}

// Translates selected rows into keys, in grid order and without the header. It reads the snapshot,
// so the result is right only while that matches the rows on screen.
void TCustomSerialNumbersEditorForm::GetSelectedSerialNumbers(QStringList& AList) const
{
    AList.clear();
    for (int row = 1; row <= FMKSerialNumbersList.size(); ++row)
        if (KVDrawGridSerialNumbers->IsRowSelected(row))
            AList << FMKSerialNumbersList[row - 1];
}

void TCustomSerialNumbersEditorForm::KVToolButtonAddClick()
{
    if (FLocked)
        return;
    // Takes the lowest free number as a placeholder key: with "0" and "1" present the new entry
    // gets "2". A short number like this fails IsValidDeviceSerialNumber, so its cell shows as an
    // error.
    int number = 0;
    while (FCustomSerialNumbers.ContainsKey(QString::number(number)))
        ++number;
    FCustomSerialNumbers.AddOrSetValue(QString::number(number), procedure::TCustomSerialNumberProp());
    UpdateGrid();
}

void TCustomSerialNumbersEditorForm::KVToolButtonRemoveClick()
{
    if (FLocked || FCustomSerialNumbers.Count() == 0)
        return;
    QStringList selected;
    GetSelectedSerialNumbers(selected);
    if (selected.isEmpty())
        return;
    if (AskCustomSN(QStringLiteral("Delete selected items?"), core::mtWarning,
                    core::TMsgDlgButtons{core::mbYes, core::mbCancel}) != core::mrYes)
        return;
    for (auto it = selected.crbegin(); it != selected.crend(); ++it)
        FCustomSerialNumbers.Remove(*it);
    // Selection is queried by row number, so it is dropped before UpdateGrid gives those rows to
    // the remaining keys.
    KVDrawGridSerialNumbers->ClearSelection();
    UpdateGrid();
}

void TCustomSerialNumbersEditorForm::KVToolButtonExportClick()
{
    if (FCustomSerialNumbers.Count() == 0)
        return;
    QStringList selected;
    GetSelectedSerialNumbers(selected);
    // The question comes up only when rows are selected. Answering No empties the list, so that
    // ExportXML gets the same argument as with no selection.
    if (!selected.isEmpty() && AskCustomSN(QStringLiteral("Would you like to export selected only?"),
                                           core::mtConfirmation, core::mbYesNo) == core::mrNo)
        selected.clear();
    // The lambda holds selected by reference, so it must run before this method returns.
    ExportListToXmlFile(
        QStringLiteral("CustomSerialNumbersList.xml"),
        [this, &selected](const QString& AFileName) { return FCustomSerialNumbers.ExportXML(selected, AFileName); },
        QStringLiteral("Failed to export serial numbers list."));
}

void TCustomSerialNumbersEditorForm::KVToolButtonImportClick()
{
    if (ImportListFromXmlFile([this](const QString& AFileName) { return FCustomSerialNumbers.ImportXML(AFileName); },
                              QStringLiteral("Failed to import serial numbers list.")))
        UpdateGrid();
}

// Adds the serial numbers of the listed units, their system numbers and their modules to the
// table. It leaves the grid alone, so the caller has to run UpdateGrid. Entries added before an
// exception stay in the table.
void TCustomSerialNumbersEditorForm::ReadSerialNumbers()
{
    if (FUUTController == nullptr)
        return;
    try {
        devices::TUnitUnderTestList& units = FUUTController->UUTList();
        // The unit list stays locked for the whole walk, because the unit and module pointers are
        // used throughout it. The guard lives inside the try block, so the lock is already
        // released when the error message opens.
        std::lock_guard<std::recursive_mutex> lock(units.Sync());
        // Known numbers are skipped, so a repeated read keeps the names and custom numbers already
        // entered.
        const auto addNew = [this](const QString& ASerial, const QString& AName) {
            if (FCustomSerialNumbers.ContainsKey(ASerial))
                return;
            procedure::TCustomSerialNumberProp entry;
            entry.SetDeviceName(AName);
            FCustomSerialNumbers.AddOrSetValue(ASerial, entry);
        };
        for (int i = 0; i < units.Count(); ++i) {
            devices::TUnitUnderTest* unit = units.Items(i);
            if (!unit->SupportsProperties())
                continue;
            addNew(unit->SerialNumber(), unit->DeviceName());
            // A unit whose system number equals its serial number still gets one entry, since the
            // key exists by then.
            if (unit->SupportsSystemSerialNumber())
                addNew(unit->SystemSerialNumber(), unit->DeviceName() + QStringLiteral(" (System SN)"));
            if (!unit->SupportsAmplifiers())
                continue;
            // The unit's module entries carry the amplifiers' serial numbers and display names.
            for (int j = 0; j < std::min(unit->MaxModulesCount(), unit->Modules().Count()); ++j) {
                // The index stays below both the module limit and the entry count: with a limit of
                // 4 and 6 entries, 0 to 3 are read. Null modules and those of type 0 are passed
                // over.
                devices::TUnitUnderTestModule* module = unit->Modules().GetModule(j);
                if (module != nullptr && module->ModuleType() != 0)
                    addNew(module->SerialNumber(), module->ModuleName());
            }
        }
    } catch (const std::exception& error) {
        TellCustomSN(QStringLiteral("Error reading serial numbers: ") + QString::fromUtf8(error.what()), core::mtError);
    }
}

// Writes one line per entry as name, serial number and custom number, separated by TABs and ended
// by CR LF, which is the layout PasteFromClipboard reads back.
void TCustomSerialNumbersEditorForm::CopyToClipboard()
{
    QStringList selected;
    GetSelectedSerialNumbers(selected);
    if (!selected.isEmpty() && AskCustomSN(QStringLiteral("Would you like to copy selected only?"),
                                           core::mtConfirmation, core::mbYesNo) == core::mrNo)
        selected.clear();
    QString text;
    for (const QString& key : FCustomSerialNumbers.Keys()) {
        // An empty selection means the whole table, which is also how a No to the question above
        // takes effect.
        if (!selected.isEmpty() && !selected.contains(key))
            continue;
        const std::optional<procedure::TCustomSerialNumberProp> entry = FCustomSerialNumbers.TryGetValue(key);
        if (entry)
            text += entry->DeviceName() + QLatin1Char('\t') + key + QLatin1Char('\t') + entry->CustomSerialNumber() +
                    QStringLiteral("\r\n");
    }
    platform::Clipboard().SetText(text);
}

// Merges lines in the layout of CopyToClipboard into the table. If a serial number occurs twice,
// the later line wins. Serial numbers are not checked against the pattern here; CellGetProps marks
// the malformed ones.
void TCustomSerialNumbersEditorForm::PasteFromClipboard()
{
    // Lines end in CR LF or LF and fields are TAB-separated, so "/" and "_" inside a name or a
    // number stay as they are.
    static const QRegularExpression lineEnd(QStringLiteral("\r?\n"));
    const QStringList lines = platform::Clipboard().GetText().split(lineEnd);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Skips lines with fewer than three fields or no serial number, including the empty piece
        // that split leaves after the final line end. Fields past the third are ignored.
        if (fields.size() < 3 || fields[1].isEmpty())
            continue;
        // Starting from the stored entry keeps whatever else it holds, as only the name and the
        // custom number are replaced. Empty fields replace them too.
        procedure::TCustomSerialNumberProp entry = FCustomSerialNumbers.TryGetValue(fields[1]).value_or(
            procedure::TCustomSerialNumberProp());
        entry.SetDeviceName(fields[0]);
        entry.SetCustomSerialNumber(fields[2]);
        FCustomSerialNumbers.AddOrSetValue(fields[1], entry);
    }
    UpdateGrid();
}

} // namespace velmora::app
