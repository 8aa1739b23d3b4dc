// The custom serial-number editor: a grid of device serial numbers with a device name and the
// customer's number each, filled by hand, from the connected units, from a list file or from the
// clipboard, and written to a list file or the clipboard (one "name TAB serial TAB custom CR LF"
// line per entry). It works on its own list; the caller copies it back on OK. Locked at creation:
// no row can be added, removed or edited until the operator unlocks. User-interface thread only.
#pragma once

#include "procedure/CustomSerialNumbersDict.h"

#include <QDialog>
#include <QStringList>

class QPushButton;

namespace velmora::controls {
class TKVCellInput;
class TKVCellProps;
class TKVDrawGrid;
class TKVToolButton;
} // namespace velmora::controls

namespace velmora::devices {
class TUnitUnderTestController;
} // namespace velmora::devices

namespace velmora::app {

class TCustomSerialNumbersEditorForm : public QDialog {
public:
    explicit TCustomSerialNumbersEditorForm(QWidget* AOwner = nullptr);
    ~TCustomSerialNumbersEditorForm() override;

    procedure::TCustomSerialNumbersDict& CustomSerialNumbers() { return FCustomSerialNumbers; }
    devices::TUnitUnderTestController* UUTController() const { return FUUTController; }
    void SetUUTController(devices::TUnitUnderTestController* AValue) { FUUTController = AValue; }
    bool Locked() const { return FLocked; }
    void SetLocked(bool AValue);
    // The keys in grid order (row r shows entry r - 1).
    const QStringList& MKSerialNumbersList() const { return FMKSerialNumbersList; }

    void UpdateGrid();
    void ReadSerialNumbers();
    void CopyToClipboard();
    void PasteFromClipboard();

    void KVToolButtonAddClick();
    void KVToolButtonRemoveClick();
    void KVToolButtonImportClick();
    void KVToolButtonExportClick();
    void KVToolButtonLockedClick();

    // A device serial number of the ten-digit kinds: "D" and nine hexadecimal digits.
    static bool IsValidDeviceSerialNumber(const QString& AText);

    controls::TKVToolButton* KVToolButtonAdd = nullptr;
    controls::TKVToolButton* KVToolButtonRemove = nullptr;
    controls::TKVToolButton* KVToolButtonImport = nullptr;
    controls::TKVToolButton* KVToolButtonExport = nullptr;
    controls::TKVToolButton* KVToolButtonReadFromDevice = nullptr;
    controls::TKVToolButton* KVToolButtonLocked = nullptr;
    QPushButton* ToClipboardButton = nullptr;
    QPushButton* GetFromClipboardButton = nullptr;
    controls::TKVDrawGrid* KVDrawGridSerialNumbers = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void CellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps);
    void CellInput(int ACol, int ARow, controls::TKVCellInput& AInput);
    void GetSelectedSerialNumbers(QStringList& AList) const;

    procedure::TCustomSerialNumbersDict FCustomSerialNumbers;
    bool FLocked = true;
    QStringList FMKSerialNumbersList;
    devices::TUnitUnderTestController* FUUTController = nullptr;
};

} // namespace velmora::app
