// The part of the USB, EtherCAT and network device frames that runs the same steps for every
// family: the overview page with its module grid, the case and flag check rows built from a
// family's table, the rows every family edits alike, the reload on discard and the commit with its
// report. A family passes its captions, grid columns and flag table and keeps its own rows and
// rules. User-interface thread only.
#pragma once

#include "configurators/ui/DeviceFrameUnit.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/runtime/DateTime.h"

#include <QMap>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velmora::devices {
class TUnitUnderTestProperties;
}

namespace velmora::controls {
class TKVComboBox;
class TKVDrawGrid;
class TKVCustomPropertyItem;
class TKVCellProps;
class TKVCellComboItems;
class TKVCellInput;
} // namespace velmora::controls

namespace velmora::configurators {

// What a module grid column shows.
enum TModuleGridCell : std::uint8_t {
    mgcIndex,
    mgcName,
    mgcConnector,
    mgcSerialNumber,
    mgcCalDate,
    mgcId,
    mgcFWVersion,
    mgcHWVersion,
    mgcHWCapabilities,
    mgcShunt,
    mgcBridgeResistance,
    mgcHPFilter,
    mgcUnknown
};
// One column of the module grid, in column order.
struct TModuleGridColumn {
    TModuleGridCell Cell;
    const char* Caption;
    controls::TKVGridColType Type;
    bool Visible;
    int Width;
    const char* Key;
};

// One check row: its text and the configurator's flag; what shows it (an option of the unit's
// properties, else a question to the configurator about the unit, else always); whether only in
// advanced mode; and a configurator question without whose yes the row takes no input.
struct TFrameFlagRow {
    const char* Text;
    bool (TDeviceConfigurator::*Get)() const;
    void (*Set)(TDeviceConfigurator&, bool);
    bool (devices::TUnitUnderTestProperties::*Supports)() = nullptr;
    bool (TDeviceConfigurator::*SupportsUnit)(devices::TUnitUnderTest*) const = nullptr;
    bool Advanced = false;
    bool (TDeviceConfigurator::*Enabled)() const = nullptr;
};

class TDevicePropertyFrame : public TDeviceFrame {
public:
    ~TDevicePropertyFrame() override;

    // Binds both (the inherited Initialize), lets the family fill what depends on the unit
    // (UnitBound), then reloads (DiscardChanges) and shows the unit.
    void Initialize(devices::TUnitUnderTest* AUUT, TDeviceConfigurator* AConfigurator) override;
    // The configurator's discard, the inherited notification, then UpdateFrame.
    void DiscardChanges() override;
    // The commit with its report (CommitWithReport).
    void CommitChanges() override;
    // Clears the rows' invalid marks, then shows the ready unit (ShowUnit and UpdateFlags) or no
    // unit (ShowNoUnit), and repaints the module grid; the rows' handlers do not fire meanwhile.
    void UpdateFrame() override;
    // Every flag row's box from the configurator (cleared without one), without firing handlers.
    void UpdateFlags();
    virtual std::vector<controls::TKVEditPropertyItem*> EditRows() const = 0;

    // ---- handlers (public so that a host or a test can drive them as the controls do)
    // A typed edit row (nothing while the frame fills its rows or without a configurator): the
    // identity rows here (ChangeIdentityRow, then IdentityRowChanged), every other row by the
    // family (ChangeFamilyRow).
    void KVEditPropertyItemChange(controls::TKVEditPropertyItem* ASender);
    // A flag row's click sets the configurator's flag from its box; then UpdateFlags.
    virtual void KVButtonPropertyItemButtonClick(controls::TKVCustomPropertyItem* ASender);
    virtual void KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps) = 0;
    // The connector and hardware-capability columns list the configurator's names of the module.
    void KVDrawGridOverviewModulesCellGetComboItems(int ACol, int ARow, controls::TKVCellComboItems& AItems);
    // A typed cell goes to the configurator's item of the module by what the column shows (a
    // module's calibration date only when it reads as a date).
    void KVDrawGridOverviewModulesCellInput(int ACol, int ARow, controls::TKVCellInput& ACellInput);

    // ---- controls every family has
    QLabel* LabelDeviceName = nullptr;
    // The overview values in caption order.
    std::vector<QLabel*> OverviewValues;
    controls::TKVDrawGrid* ModulesGrid = nullptr;
    controls::TKVEditPropertyItem *EditSerialNumber = nullptr, *EditSystemSerialNumber = nullptr, *EditHWVersion = nullptr;
    controls::TKVPropertyGroup* GroupProperties = nullptr;
    // The case rows, then the flag rows, in the order of the family's table.
    std::vector<controls::TKVButtonPropertyItem*> FlagRows;

    controls::TKVButtonPropertyItem* FlagRow(const QString& AText) const;

protected:
    using TSubTypeDict = QMap<std::int32_t, QString>;

    explicit TDevicePropertyFrame(QWidget* AOwner);

    // ---- building the pages
    // The "Overview" page: the overview values under ACaptions (OverviewValues, LabelDeviceName)
    // and the "Modules" group with ModulesGrid and AColumns; the grid's combo items are asked only
    // where a column is a combo box.
    void AddOverviewPage(const QStringList& ACaptions, std::span<const TModuleGridColumn> AColumns,
                         std::vector<QLabel*>* ACaptionLabels = nullptr);
    // One check row per entry of AFlags (FlagRows): the first ACaseRowCount in ACaseGroup, the
    // others in AFlagsGroup; a click runs KVButtonPropertyItemButtonClick.
    void AddFlagRows(std::span<const TFrameFlagRow> AFlags, int ACaseRowCount, controls::TKVPropertyGroup* ACaseGroup,
                     controls::TKVPropertyGroup* AFlagsGroup);

    // Called by Initialize between the binding and the reload; nothing here.
    virtual void UnitBound();

    // ---- showing
    // The combo rows whose invalid marks UpdateFrame clears and ShowNoUnit empties.
    virtual std::vector<controls::TKVComboBoxPropertyItem*> ComboRows() const = 0;
    // Fills every editor from the ready unit and its configurator.
    virtual void ShowUnit(devices::TUnitUnderTest& AUnit, TDeviceConfigurator& AConfigurator) = 0;
    // Without a ready unit: the device name, the overview values, the edit and combo rows empty,
    // then UpdateFlags.
    virtual void ShowNoUnit();
    // The device name, AValues into OverviewValues and one grid row per module slot (only the
    // caption row where the unit has no modules).
    void ShowOverview(devices::TUnitUnderTest& AUnit, TDeviceConfigurator& AConfigurator, const QStringList& AValues);
    // The text and input state of a module grid cell (ARow from 1) by what its column shows, for
    // the grids whose empty slots show "Not detected" (a name that cannot be had: "Unknown") and
    // "/" elsewhere; the index column shows the row number.
    void ShowModuleCell(int ACol, int ARow, controls::TKVCellProps& AProps) const;
    // Each flag row shown, hidden, locked and unlocked by its table entry; then the flag rows'
    // groups and GroupProperties realigned.
    void UpdateFlagRowsState();

    // ---- editing
    // How the frame reads a typed date: in the process-wide format here.
    virtual bool ReadTypedDate(const QString& AText, core::TDateTime& AValue) const;
    // The serial-number, system-serial-number and hardware-version rows: checked by the
    // configurator, set when valid, marked invalid otherwise. False for any other row.
    bool ChangeIdentityRow(controls::TKVEditPropertyItem* ASender, const QString& AText);
    // A typed row other than the identity rows: checked, set when valid, marked invalid otherwise.
    virtual void ChangeFamilyRow(controls::TKVEditPropertyItem* ASender, const QString& AText,
                                 TDeviceConfigurator& AConfigurator) = 0;
    // After an identity row was typed in, valid or not; nothing here.
    virtual void IdentityRowChanged(controls::TKVEditPropertyItem* ASender);
    // Sets the configurator's flag of a flag row from its box; false for any other item.
    bool ChangeFlagRow(controls::TKVCustomPropertyItem* ASender);
    // The configurator's sub types of the unit; empty without a configurator.
    TSubTypeDict DeviceSubTypes() const;
    // Empties ACombo and lets AFill add the unit's sub types, without firing the row's handler;
    // nothing without a configurator.
    void RefillSubTypes(controls::TKVComboBox* ACombo,
                        const std::function<void(controls::TKVComboBox& ACombo, const TSubTypeDict& ADict)>& AFill);

    // Set while the frame itself changes editors: the rows' handlers then do nothing.
    bool FSelfChange = false;

private:
    std::span<const TModuleGridColumn> FModuleColumns;
    std::span<const TFrameFlagRow> FFlags;
};

} // namespace velmora::configurators
