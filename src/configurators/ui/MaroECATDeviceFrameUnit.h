// The property frame of EtherCAT devices: the items of the EtherCAT configurator, the firmware
// self-test results the unit collected and the rewrite of the slave's EEPROM configuration words.
// User-interface thread only.
#pragma once

#include "configurators/ui/DevicePropertyFrameUnit.h"

#include <vector>

namespace velmora::configurators {

class TMaroECATDeviceFrame : public TDevicePropertyFrame {
public:
    explicit TMaroECATDeviceFrame(QWidget* AOwner = nullptr);
    ~TMaroECATDeviceFrame() override;

    // The common update, then the self-test grid repainted.
    void UpdateFrame() override;
    void UpdateVisible() override;
    void UpdateSubTypes();
    std::vector<controls::TKVEditPropertyItem*> EditRows() const override;

    // ---- handlers
    void KVComboBoxSelect();
    void KVStdButtonPropertyItemClick();
    void KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps) override;
    void KVDrawGridGenericSelfTestsCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps);

    // ---- controls (and those of every family)
    // The overview captions "Serial number:", "System S/N:", "HW version:", "FW version:",
    // "Cal. date:", "Adj. date:", "Properties:"; OverviewValues holds their values.
    std::vector<QLabel*> OverviewCaptions;
    controls::TKVDrawGrid* SelfTestsGrid = nullptr;
    controls::TKVEditPropertyItem *EditAdjDate = nullptr, *EditCalDate = nullptr, *EditNumberOfModules = nullptr;
    controls::TKVComboBoxPropertyItem* ComboSubType = nullptr;
    controls::TKVStdButtonPropertyItem* ButtonReinitialize = nullptr;
    // FlagRows: "Fanless", "Waterproof", "Mini", "EtherCAT", then "Isolated", "Has GPS", "Demo",
    // "Has external PPS", "Has extended warranty".

private:
    void ChangeFamilyRow(controls::TKVEditPropertyItem* ASender, const QString& AText,
                         TDeviceConfigurator& AConfigurator) override;
    // The sub types of the bound unit.
    void UnitBound() override;
    std::vector<controls::TKVComboBoxPropertyItem*> ComboRows() const override;
    void ShowUnit(devices::TUnitUnderTest& AUnit, TDeviceConfigurator& AConfigurator) override;
    void ShowNoUnit() override;
};

} // namespace velmora::configurators
