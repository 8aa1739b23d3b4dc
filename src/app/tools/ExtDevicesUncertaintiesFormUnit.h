// The accuracy table editor of the reference instruments: one table per measured quantity for the
// chosen calibrator or multimeter model, each model in its own file in the accuracy folder. There
// is no OK or Cancel: the tables shown are written back, edited or not, when another model is
// chosen and when the editor closes. Locked at creation. User-interface thread only.
#pragma once

#include "instruments/uncertainty/ExtDevicesUncertainties.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class QComboBox;
class QPushButton;
class QTabBar;

namespace velmora::controls {
class TKVCellInput;
class TKVCellProps;
class TKVDrawGrid;
} // namespace velmora::controls

namespace velmora::app {

enum TExtDeviceManufacturer : std::uint8_t { edmFluke, edmKeysight };

class TExtDevicesUncertaintiesForm : public QDialog {
public:
    explicit TExtDevicesUncertaintiesForm(QWidget* AOwner = nullptr);
    // Writes the multimeter tables, then the calibrator tables.
    ~TExtDevicesUncertaintiesForm() override;

    instruments::TSignalGeneratorUncertainties& SigGenUncert() { return *FSigGenUncert; }
    instruments::TDMMUncertainties& DMMUncert() { return *FDMMUncert; }
    TExtDeviceManufacturer Manufacturer() const { return FManufacturer; }
    bool Locked() const { return FLocked; }

    void ComboBoxManufacturerChange();
    void ComboBoxModelChange();
    void ModeSelectChange();
    void NumOfUncertaintiesButtonClick();
    void ConfidenceComboChange();
    void LockedButtonClick();

    QComboBox* ComboBoxManufacturer = nullptr;
    QComboBox* ComboBoxModel = nullptr;
    QPushButton* LockedButton = nullptr;
    QTabBar* ModeSelect = nullptr;
    controls::TKVDrawGrid* Grid = nullptr;
    QPushButton* NumOfUncertaintiesButton = nullptr;
    QComboBox* ConfidenceCombo = nullptr;

private:
    void SetLocked(bool AValue);
    void RefreshGrid();
    void SaveShown();
    instruments::TExtDevicesUncertainties& Shown();
    // The shown table's rows and length of the chosen tab.
    instruments::TUncertainty* Row(int AIndex);
    int TableLength();
    void SetTableLength(int ACount);
    void GridCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps);
    void GridCellInput(int ACol, int ARow, controls::TKVCellInput& AInput);

    std::unique_ptr<instruments::TSignalGeneratorUncertainties> FSigGenUncert;
    std::unique_ptr<instruments::TDMMUncertainties> FDMMUncert;
    TExtDeviceManufacturer FManufacturer = edmFluke;
    bool FLocked = true;
    bool FFilling = false;
};

} // namespace velmora::app
