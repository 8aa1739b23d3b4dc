// The device tools menu of the device list frame (right click on the device picture): which of
// its entries show and which are enabled for the mode, the advanced option, the ERP log-in and the
// selected unit, and the commands that work on the device itself: the specifications generator,
// the Box, Rack and EtherCAT flag toggles and the re-writing of the amplifier modules' calibration
// values. The sensor-adapter and current-clamp commands are in DeviceToolsAdapters.cpp.
//
// Threads: user-interface thread only.
#pragma once

#include "app/devicetools/DeviceToolsHost.h"
#include "devices/uut/UnitUnderTestUnit.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace velmora::devices {
class TKVDaqInterfaceSlave;
class TKVInterfaceSlaveUnitUnderTest;
} // namespace velmora::devices

namespace velmora::amplifiers {
class TTedsHelper;
} // namespace velmora::amplifiers

namespace velmora::procedure {
class TSpecsGeneratorForm;
} // namespace velmora::procedure

namespace velmora::families::adapters {
class TKVIInitForm;
} // namespace velmora::families::adapters

namespace velmora::app {

class TCurrentClampInitForm;
using families::adapters::TKVIInitForm;

// The entries of the menu, in menu order.
enum TDeviceToolsEntry : std::uint8_t {
    dteGenerateSpecs,
    dteOpenDeviceReportXmlFolder,
    dteOpenDeviceReportPdfFolder,
    dteViewDeviceCalibrationData,
    dteDivider1,
    dteOpenSerialOnERP,
    dteOpenCalibrationTaskOnERP,
    dteDivider2,
    dteInitializeModules,
    dteToggleBoxOption,
    dteToggleRackOption,
    dteToggleEtherCATOption,
    dteDivider3,
    dteInitializeKVIAdapters,
    dteChangeKVIAdapters,
    dteSetResetCalibrationDate,
    dteFixKVIACCScaleValues,
    dtePurgeSerialNumbers,
    dteChangeKVIModuleHWVersion,
    dteDivider4,
    dteInitializeCurrentClamp,
    dteInitializeCurrentClampCalibrationData,
    dteEntryCount
};

// What the visibility rules read when the menu opens.
struct TDeviceToolsMenuFacts {
    devices::TCalDeviceMode Mode = devices::cdmNormal;
    bool Advanced = false;       // the advanced-mode option
    bool ERPUser = false;        // ERP client available with a logged-in user
    bool SlaveUnit = false;      // the selected unit is an interface-slave unit
    bool UnitAmplifiers = false; // ... and it supports amplifiers
    bool USBAmplifiers = false;  // ... on a USB slave whose amplifier bus supports amplifiers
    bool ERPSerialValid = false;
    bool IsoTaskValid = false;
    bool HighCurrent = false; // the calibration mode is the high-current one
};

struct TDeviceToolsEntryRule {
    bool Visible = false;
    bool Enabled = false;
};

std::array<TDeviceToolsEntryRule, dteEntryCount> DeviceToolsMenuRules(const TDeviceToolsMenuFacts& AFacts);

// The three stored option flags the menu toggles.
enum TDeviceToolsFlag : std::uint8_t { dtfBox, dtfRack, dtfEtherCAT };

// One amplifier module as "Initialize modules..." walks it.
struct TDeviceToolsAmplEntry {
    QString LongDisplayName;
    std::int32_t StrucVersion = 0;
    // Writes the module's calibration values into its EEPROM; 0 on success.
    std::function<std::int32_t()> WriteEEPROMValues;
};
// The modules of a slave in walk order: its amplifiers, then its output amplifiers.
// The TEDS helper of an interface-slave unit, on which the adapter commands work (nullptr: none).
using TDeviceToolsTedsHelperOf = std::function<amplifiers::TTedsHelper*(devices::TKVInterfaceSlaveUnitUnderTest*)>;
using TDeviceToolsAmplifierWalk = std::function<std::vector<TDeviceToolsAmplEntry>(devices::TKVDaqInterfaceSlave*)>;
std::vector<TDeviceToolsAmplEntry> DeviceToolsSlaveAmplifiers(devices::TKVDaqInterfaceSlave* ASlave);

class TDeviceTools : public QObject {
public:
    // Fills AMenu (owned by the frame) with the entries; their states are set each time it opens.
    TDeviceTools(TDeviceToolsHost& AFrame, QMenu& AMenu);
    ~TDeviceTools() override;
    TDeviceTools(const TDeviceTools&) = delete;
    TDeviceTools& operator=(const TDeviceTools&) = delete;

    QAction* Action(TDeviceToolsEntry AEntry) const { return FActions[AEntry]; }
    TDeviceToolsMenuFacts ReadFacts() const;
    // Sets the visibility and enabling of every entry from the rules.
    void UpdateMenu();

    void MenuItemGenerateSpecsClick();
    void MenuItemDeviceInitializeModulesClick();
    void MenuItemDeviceToggleBoxOptionClick() { ToggleOption(dtfBox); }
    void MenuItemDeviceToggleRackOptionClick() { ToggleOption(dtfRack); }
    void MenuItemDeviceToggleEtherCATOptionClick() { ToggleOption(dtfEtherCAT); }
    void ToggleOption(TDeviceToolsFlag AFlag);

    // Sensor-adapter and current-clamp commands.
    void MenuItemInitializeKVIAdaptersClick();
    void MenuItemChangeKVIAdaptersClick();
    void MenuItemSetResetCalibrationDateClick();
    void MenuItemFixKVIACCScaleValuesClick();
    void MenuItemPurgeSerialNumbersClick();
    void MenuItemChangeKVIModuleHWVersionClick();
    void MenuItemInitializeCurrentClampClick();
    void MenuItemInitializeCurrentClampCalibrationDataClick();

    // Seams: the amplifier walk (the slave's bus unless replaced) and the modal showing of the
    // specifications generator (exec unless replaced).
    void SetAmplifierWalk(TDeviceToolsAmplifierWalk AValue) { FAmplifierWalk = std::move(AValue); }
    // The modal showing of the adapter choice (exec unless replaced); the dialog's result.
    void SetShowKVIInitForm(std::function<int(TKVIInitForm&)> AValue) { FShowKVIInitForm = std::move(AValue); }
    // The modal showing of the clamp initialisation dialog (exec unless replaced); the dialog's result.
    void SetShowCurrentClampInitForm(std::function<int(TCurrentClampInitForm&)> AValue)
    {
        FShowCurrentClampInitForm = std::move(AValue);
    }
    void SetTedsHelperOf(TDeviceToolsTedsHelperOf AValue) { FTedsHelperOf = std::move(AValue); }
    void SetShowSpecsForm(std::function<void(procedure::TSpecsGeneratorForm&)> AValue)
    {
        FShowSpecsForm = std::move(AValue);
    }

private:
    // Whether the ERP allows the adapter and clamp initialisations; shows the refusal when not.
    bool CheckERPForInitialization();
    // The selected interface-slave unit's TEDS helper, nullptr without one.
    amplifiers::TTedsHelper* SelectedTedsHelper() const;
    int ShowKVIInitForm(TKVIInitForm& AForm);
    int ShowCurrentClampInitForm(TCurrentClampInitForm& AForm);

    TDeviceToolsHost& FFrame;
    QMenu& FMenu;
    std::array<QAction*, dteEntryCount> FActions{};
    TDeviceToolsAmplifierWalk FAmplifierWalk;
    TDeviceToolsTedsHelperOf FTedsHelperOf;
    std::function<int(TKVIInitForm&)> FShowKVIInitForm;
    std::function<int(TCurrentClampInitForm&)> FShowCurrentClampInitForm;
    std::function<void(procedure::TSpecsGeneratorForm&)> FShowSpecsForm;
};

} // namespace velmora::app
