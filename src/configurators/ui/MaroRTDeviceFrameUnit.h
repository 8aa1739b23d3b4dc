// The property frame of network devices: the items of the network configurator and four
// maintenance commands that act on the device at once (module definitions, the description
// file, the device structure's initialisation and reset). User-interface thread only.
#pragma once

#include "configurators/ui/DevicePropertyFrameUnit.h"

#include <vector>

namespace velmora::network {
class TKVRTUnitUnderTest;
}

namespace velmora::configurators {

class TMaroRTDeviceConfigurator;

class TMaroRTDeviceFrame : public TDevicePropertyFrame {
public:
    explicit TMaroRTDeviceFrame(QWidget* AOwner = nullptr);
    ~TMaroRTDeviceFrame() override;

    void UpdateVisible() override;
    void UpdateSubTypes();
    std::vector<controls::TKVEditPropertyItem*> EditRows() const override;

    // ---- handlers
    // A flag row's or a maintenance command's click.
    void KVButtonPropertyItemButtonClick(controls::TKVCustomPropertyItem* ASender) override;
    void KVComboBoxPropertyItemComboSelect();
    void KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps) override;

    // ---- controls (and those of every family)
    // OverviewValues: "Serial number:", "System S/N:", "HW version:", "FW version:", "Cal. date:",
    // "Adj. date:", "Properties:".
    controls::TKVEditPropertyItem *EditNumberOfModules = nullptr, *EditVCXO = nullptr, *EditAdjDate = nullptr,
                                  *EditCalDate = nullptr, *EditStructKey = nullptr, *EditStructVersion = nullptr,
                                  *EditMaxSampleRate = nullptr;
    controls::TKVComboBoxPropertyItem* ComboSubType = nullptr;
    controls::TKVPropertyGroup* GroupMaintenanceModules = nullptr;
    controls::TKVButtonPropertyItem *ButtonRegenerateSystemXML = nullptr, *ButtonInitializeDevice = nullptr,
                                    *ButtonResetDevice = nullptr, *ButtonDownloadDefinitions = nullptr;
    // FlagRows: "Fanless", "Waterproof", "Rugged", "Rack", "Explosion proof", then "Has GPS",
    // "Has extended warranty", "Demo", "Isolated", "High isolated".

private:
    void ChangeFamilyRow(controls::TKVEditPropertyItem* ASender, const QString& AText,
                         TDeviceConfigurator& AConfigurator) override;
    // The sub types of the bound unit, and the network unit and configurator behind it.
    void UnitBound() override;
    std::vector<controls::TKVComboBoxPropertyItem*> ComboRows() const override;
    void ShowUnit(devices::TUnitUnderTest& AUnit, TDeviceConfigurator& AConfigurator) override;
    // Runs one maintenance command: success shows ASuccess, a failure (or an exception) an error
    // naming the command.
    void RunMaintenance(const QString& ACommand, const QString& ASuccess, const std::function<bool()>& AAction);

    TMaroRTDeviceConfigurator* FRTConfigurator = nullptr;
    network::TKVRTUnitUnderTest* FRTUUT = nullptr;
};

} // namespace velmora::configurators
