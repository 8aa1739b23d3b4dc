// The property frame of USB devices: identity, serial numbers, calibration date and oscillator
// trim, case and option flags, and the data of every amplifier module, edited through the USB
// configurator. User-interface thread only.
#pragma once

#include "configurators/ui/DevicePropertyFrameUnit.h"

#include <vector>

namespace velmora::configurators {

class TRuvaREDDeviceFrame : public TDevicePropertyFrame {
public:
    explicit TRuvaREDDeviceFrame(QWidget* AOwner = nullptr);
    ~TRuvaREDDeviceFrame() override;

    void UpdateVisible() override;
    std::vector<controls::TKVEditPropertyItem*> EditRows() const override;

    // ---- handlers (public so that a host or a test can drive them as the controls do)
    void KVComboBoxSelect();
    void KVComboBoxDeviceIDButtonClick();
    void KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps) override;

    // ---- controls (and those of every family)
    // OverviewValues: "Serial number:", "System S/N:", "HW version:", "FW version:", "Cal. date:",
    // "VCXO:", "Properties:".
    controls::TKVEditPropertyItem *EditBoxSerialNumber = nullptr, *EditDeviceIndex = nullptr, *EditVCXO = nullptr,
                                  *EditCalDate = nullptr, *EditNumberOfModules = nullptr, *EditNumberOfCANPorts = nullptr,
                                  *EditSlotID = nullptr, *EditEtherCATRevision = nullptr;
    controls::TKVComboBoxPropertyItem* ComboDeviceID = nullptr;
    // FlagRows: the case rows, then the flag rows, in display order.

private:
    void ChangeFamilyRow(controls::TKVEditPropertyItem* ASender, const QString& AText,
                         TDeviceConfigurator& AConfigurator) override;
    void IdentityRowChanged(controls::TKVEditPropertyItem* ASender) override;
    std::vector<controls::TKVComboBoxPropertyItem*> ComboRows() const override;
    void ShowUnit(devices::TUnitUnderTest& AUnit, TDeviceConfigurator& AConfigurator) override;
    // Typed dates read in the process-wide format and in the "dd.mm.yyyy" form the frame shows.
    bool ReadTypedDate(const QString& AText, core::TDateTime& AValue) const override;
};

} // namespace velmora::configurators
