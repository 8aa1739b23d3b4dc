// The serial-number scan of the manual procedure start: before a first calibration the operator
// scans the label of every amplifier module (or TEDS sensor) of a USB device into a grid, and the
// start goes on only when every scanned number is a valid ten-digit serial number equal to the
// one stored in the device, letter case counting. Scanning is demanded only when at least one
// module has never been calibrated; then every module must be scanned.
// Threads: user-interface thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QKeyEvent;
class QPushButton;
class QShowEvent;

namespace velmora::controls {
class TKVCellInput;
class TKVCellProps;
class TKVDrawGrid;
} // namespace velmora::controls

namespace velmora::devices {
class TUnitUnderTest;
}

namespace velmora::app {

// One grid row.
class TScanSerialNumberProp {
public:
    QString Name;               // module display name or sensor model
    QString SerialNumber;       // stored in the device
    QString ScanedSerialNumber; // typed or scanned, empty at first
    std::int32_t ModuleIndex = 0;
};

class TScanSerialNumbersForm : public QDialog {
public:
    explicit TScanSerialNumbersForm(QWidget* AOwner = nullptr);
    ~TScanSerialNumbersForm() override;

    // Loads the rows of AUnitUnderTest and clears the pending-input mark.
    void InitFrame(devices::TUnitUnderTest* AUnitUnderTest);
    // True when scanning is not demanded, else only when every row's stored and scanned numbers
    // are valid ten-digit serial numbers and equal.
    bool CheckSerialNumbersValid() const;

    bool NeedsSerialNumbersChecked() const { return FNeedsSerialNumbersChecked; }
    int RowsCount() const { return static_cast<int>(FScanSerialNumbersDict.size()); }
    // The row ARow (0 first); nullptr outside the rows.
    const TScanSerialNumberProp* Row(int ARow) const;
    int IndexLastSerialNumberScaned() const { return FIndexLastSerialNumberScaned; }
    controls::TKVDrawGrid* ModulesGrid() const { return FModulesGrid; }
    QPushButton* ButtonOK() const { return FButtonOK; }
    QPushButton* ButtonCancel() const { return FButtonCancel; }

    // A committed input into grid cell (ACol, ARow) (row 0 is the header), as a bar-code reader
    // produces it; the key release that follows is FormKeyUp.
    void ModulesGridCellInput(int ACol, int ARow, controls::TKVCellInput& AInput);
    void FormKeyUp();

protected:
    void showEvent(QShowEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;

private:
    void LoadModules(devices::TUnitUnderTest* AUnitUnderTest);
    void FormShow();
    void ModulesGridCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps);
    void ModulesGridCellSelected(int ACol, int ARow, bool ASelect);
    void AddScanRow(const QString& AName, const QString& ASerialNumber, std::int32_t AModuleIndex);

    controls::TKVDrawGrid* FModulesGrid = nullptr;
    QPushButton* FButtonOK = nullptr;
    QPushButton* FButtonCancel = nullptr;
    std::map<int, std::unique_ptr<TScanSerialNumberProp>> FScanSerialNumbersDict;
    int FIndexLastSerialNumberScaned = 0;
    bool FInputAdded = false;
    bool FNeedsSerialNumbersChecked = false;
    bool FTedsMode = false;
};

// The procedure start's step: true when nothing is demanded or the scanned numbers pass after OK;
// false on Cancel, and after OK with a failing check, "Serial numbers do not match." (error).
// AShowModal shows the dialog in place of exec() (tests); it answers a QDialog result.
bool ScanSerialNumbers(QWidget* AOwner, devices::TUnitUnderTest* AUnitUnderTest,
                       const std::function<int(TScanSerialNumbersForm&)>& AShowModal = {});

} // namespace velmora::app
