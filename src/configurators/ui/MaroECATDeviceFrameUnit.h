// The property frame of EtherCAT devices: the items of the EtherCAT configurator, the firmware
// self-test results the unit collected and the rewrite of the slave's EEPROM configuration words.
// User-interface thread only.
#pragma once

#include "configurators/ui/DeviceFrameUnit.h"

#include <vector>

namespace velmora::controls {
class TKVDrawGrid;
class TKVCustomPropertyItem;
class TKVCellProps;
class TKVCellInput;
} // namespace velmora::controls

namespace velmora::configurators {

class TMaroECATDeviceFrame : public TDeviceFrame {
public:
    explicit TMaroECATDeviceFrame(QWidget* AOwner = nullptr);
    ~TMaroECATDeviceFrame() override;

    void Initialize(devices::TUnitUnderTest* AUUT, TDeviceConfigurator* AConfigurator) override;
    void DiscardChanges() override;
    void CommitChanges() override;
    void UpdateFrame() override;
    void UpdateVisible() override;
    void UpdateFlags();
    void UpdateSubTypes();

    // ---- handlers
    void KVButtonPropertyItemButtonClick(controls::TKVCustomPropertyItem* ASender);
    void KVEditPropertyItemChange(controls::TKVEditPropertyItem* ASender);
    void KVComboBoxSelect();
    void KVStdButtonPropertyItemClick();
    void KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps);
    void KVDrawGridOverviewModulesCellInput(int ACol, int ARow, controls::TKVCellInput& ACellInput);
    void KVDrawGridGenericSelfTestsCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps);

    // ---- controls
    QLabel* LabelDeviceName = nullptr;
    // "Serial number:", "System S/N:", "HW version:", "FW version:", "Cal. date:", "Adj. date:",
    // "Properties:".
    std::vector<QLabel*> OverviewValues;
    std::vector<QLabel*> OverviewCaptions;
    controls::TKVDrawGrid* ModulesGrid = nullptr;
    controls::TKVDrawGrid* SelfTestsGrid = nullptr;
    controls::TKVEditPropertyItem *EditSerialNumber = nullptr, *EditSystemSerialNumber = nullptr, *EditAdjDate = nullptr,
                                  *EditCalDate = nullptr, *EditHWVersion = nullptr, *EditNumberOfModules = nullptr;
    controls::TKVComboBoxPropertyItem* ComboSubType = nullptr;
    controls::TKVStdButtonPropertyItem* ButtonReinitialize = nullptr;
    controls::TKVPropertyGroup* GroupProperties = nullptr;
    // "Fanless", "Waterproof", "Mini", "EtherCAT", then "Isolated", "Has GPS", "Demo",
    // "Has external PPS", "Has extended warranty".
    std::vector<controls::TKVButtonPropertyItem*> FlagRows;

    controls::TKVButtonPropertyItem* FlagRow(const QString& AText) const;
    std::vector<controls::TKVEditPropertyItem*> EditRows() const;

private:
    bool FSelfChange = false;
};

} // namespace velmora::configurators
