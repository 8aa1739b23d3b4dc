// The property frame of network devices: the items of the network configurator and four
// maintenance commands that act on the device at once (module definitions, the description
// file, the device structure's initialisation and reset). User-interface thread only.
#pragma once

#include "configurators/ui/DeviceFrameUnit.h"

#include <vector>

namespace velmora::network {
class TKVRTUnitUnderTest;
}

namespace velmora::controls {
class TKVDrawGrid;
class TKVCustomPropertyItem;
class TKVCellProps;
class TKVCellComboItems;
class TKVCellInput;
} // namespace velmora::controls

namespace velmora::configurators {

class TMaroRTDeviceConfigurator;

class TMaroRTDeviceFrame : public TDeviceFrame {
public:
    explicit TMaroRTDeviceFrame(QWidget* AOwner = nullptr);
    ~TMaroRTDeviceFrame() override;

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
    void KVComboBoxPropertyItemComboSelect();
    void KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps);
    void KVDrawGridOverviewModulesCellGetComboItems(int ACol, int ARow, controls::TKVCellComboItems& AItems);
    void KVDrawGridOverviewModulesCellInput(int ACol, int ARow, controls::TKVCellInput& ACellInput);

    // ---- controls
    QLabel* LabelDeviceName = nullptr;
    // "Serial number:", "System S/N:", "HW version:", "FW version:", "Cal. date:", "Adj. date:",
    // "Properties:".
    std::vector<QLabel*> OverviewValues;
    controls::TKVDrawGrid* ModulesGrid = nullptr;
    controls::TKVEditPropertyItem *EditSerialNumber = nullptr, *EditSystemSerialNumber = nullptr,
                                  *EditHWVersion = nullptr, *EditNumberOfModules = nullptr, *EditVCXO = nullptr,
                                  *EditAdjDate = nullptr, *EditCalDate = nullptr, *EditStructKey = nullptr,
                                  *EditStructVersion = nullptr, *EditMaxSampleRate = nullptr;
    controls::TKVComboBoxPropertyItem* ComboSubType = nullptr;
    controls::TKVPropertyGroup* GroupProperties = nullptr;
    controls::TKVPropertyGroup* GroupMaintenanceModules = nullptr;
    controls::TKVButtonPropertyItem *ButtonRegenerateSystemXML = nullptr, *ButtonInitializeDevice = nullptr,
                                    *ButtonResetDevice = nullptr, *ButtonDownloadDefinitions = nullptr;
    // "Fanless", "Waterproof", "Rugged", "Rack", "Explosion proof", then "Has GPS",
    // "Has extended warranty", "Demo", "Isolated", "High isolated".
    std::vector<controls::TKVButtonPropertyItem*> FlagRows;

    controls::TKVButtonPropertyItem* FlagRow(const QString& AText) const;
    std::vector<controls::TKVEditPropertyItem*> EditRows() const;

private:
    // Runs one maintenance command: success shows ASuccess, a failure (or an exception) an error
    // naming the command.
    void RunMaintenance(const QString& ACommand, const QString& ASuccess, const std::function<bool()>& AAction);

    bool FSelfChange = false;
    TMaroRTDeviceConfigurator* FRTConfigurator = nullptr;
    network::TKVRTUnitUnderTest* FRTUUT = nullptr;
};

} // namespace velmora::configurators
