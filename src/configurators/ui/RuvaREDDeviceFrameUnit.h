// The property frame of USB devices: identity, serial numbers, calibration date and oscillator
// trim, case and option flags, and the data of every amplifier module, edited through the USB
// configurator. User-interface thread only.
#pragma once

#include "configurators/ui/DeviceFrameUnit.h"

#include <vector>

namespace velmora::controls {
class TKVDrawGrid;
class TKVCustomPropertyItem;
class TKVPropButton;
class TKVCellProps;
class TKVCellComboItems;
class TKVCellInput;
} // namespace velmora::controls

namespace velmora::configurators {

class TRuvaREDDeviceFrame : public TDeviceFrame {
public:
    explicit TRuvaREDDeviceFrame(QWidget* AOwner = nullptr);
    ~TRuvaREDDeviceFrame() override;

    void Initialize(devices::TUnitUnderTest* AUUT, TDeviceConfigurator* AConfigurator) override;
    void DiscardChanges() override;
    void CommitChanges() override;
    void UpdateFrame() override;
    void UpdateVisible() override;
    void UpdateFlags();

    // ---- handlers (public so that a host or a test can drive them as the controls do)
    void KVButtonPropertyItemButtonClick(controls::TKVCustomPropertyItem* ASender);
    void KVEditPropertyItemChange(controls::TKVEditPropertyItem* ASender);
    void KVComboBoxSelect();
    void KVComboBoxDeviceIDButtonClick();
    void KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps);
    void KVDrawGridOverviewModulesCellGetComboItems(int ACol, int ARow, controls::TKVCellComboItems& AItems);
    void KVDrawGridOverviewModulesCellInput(int ACol, int ARow, controls::TKVCellInput& ACellInput);

    // ---- controls
    QLabel* LabelDeviceName = nullptr;
    // "Serial number:", "System S/N:", "HW version:", "FW version:", "Cal. date:", "VCXO:",
    // "Properties:".
    std::vector<QLabel*> OverviewValues;
    controls::TKVDrawGrid* ModulesGrid = nullptr;
    controls::TKVEditPropertyItem *EditSerialNumber = nullptr, *EditSystemSerialNumber = nullptr,
                                  *EditBoxSerialNumber = nullptr, *EditDeviceIndex = nullptr, *EditVCXO = nullptr,
                                  *EditCalDate = nullptr, *EditHWVersion = nullptr, *EditNumberOfModules = nullptr,
                                  *EditNumberOfCANPorts = nullptr, *EditSlotID = nullptr, *EditEtherCATRevision = nullptr;
    controls::TKVComboBoxPropertyItem* ComboDeviceID = nullptr;
    controls::TKVPropertyGroup* GroupProperties = nullptr;
    // The case rows, then the flag rows, in display order.
    std::vector<controls::TKVButtonPropertyItem*> FlagRows;

    controls::TKVButtonPropertyItem* FlagRow(const QString& AText) const;
    std::vector<controls::TKVEditPropertyItem*> EditRows() const;

private:
    bool FSelfChange = false;
};

} // namespace velmora::configurators
