// The charge adapter editor: the station's list of calibration charge adapters, viewed and edited
// in a grid, imported from and exported to list files and filled by reading the adapters plugged
// into the selected device through the DAQ application. It edits its own copy; the caller takes
// the list back on OK. Locked at creation. User-interface thread only.
#pragma once

#include "instruments/uncertainty/ChargeAdapterProps.h"

#include <QDialog>

class QPushButton;

namespace velmora::controls {
class TKVCellInput;
class TKVCellProps;
class TKVDrawGrid;
class TKVToolButton;
} // namespace velmora::controls

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::devices {
class TUnitUnderTestController;
} // namespace velmora::devices

namespace velmora::app {

class TChargeAdapterEditorForm : public QDialog {
public:
    explicit TChargeAdapterEditorForm(QWidget* AOwner = nullptr);
    ~TChargeAdapterEditorForm() override;

    instruments::TChargeAdapterPropsList& ChargeAdapterList() { return FChargeAdapterList; }
    void SetNotificationWindow(core::TNotificationWindowThread* AValue) { FNotificationWindow = AValue; }
    void SetUUTController(devices::TUnitUnderTestController* AValue) { FUUTController = AValue; }
    bool Locked() const { return FLocked; }
    void SetLocked(bool AValue);

    void UpdateGrid();
    // Reads the adapters on the selected device's inputs into AList through the DAQ application of
    // the standard instrument set; the test board's charge-adapter mode goes back to 0 and the
    // application stops also when the reading fails after the start.
    void ReadChargeCalAdapters(instruments::TChargeAdapterPropsList& AList);

    void KVToolButtonLockedClick();
    void KVToolButtonAddClick();
    void KVToolButtonRemoveClick();
    void KVToolButtonImportClick();
    void KVToolButtonExportClick();
    void KVToolButtonReadFromDeviceClick();

    controls::TKVToolButton* KVToolButtonLocked = nullptr;
    controls::TKVToolButton* KVToolButtonAdd = nullptr;
    controls::TKVToolButton* KVToolButtonRemove = nullptr;
    controls::TKVToolButton* KVToolButtonImport = nullptr;
    controls::TKVToolButton* KVToolButtonExport = nullptr;
    controls::TKVToolButton* KVToolButtonReadFromDevice = nullptr;
    controls::TKVDrawGrid* KVDrawGridAdapters = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void CellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps);
    void CellInput(int ACol, int ARow, controls::TKVCellInput& AInput);
    std::vector<int> SelectedIndices() const;

    bool FLocked = true;
    instruments::TChargeAdapterPropsList FChargeAdapterList;
    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    devices::TUnitUnderTestController* FUUTController = nullptr;
};

} // namespace velmora::app
