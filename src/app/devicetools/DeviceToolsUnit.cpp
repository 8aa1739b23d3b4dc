/*
 * Builds the device tools menu, decides for each opening which entries show and are enabled, and
 * runs the commands that act on the selected unit itself. The constructor creates one action per
 * table row and wires it either to a handler here or straight to the host frame. When the menu is
 * about to show, ReadFacts gathers the current state, DeviceToolsMenuRules turns it into a rule
 * per entry, and UpdateMenu applies the result to the actions. The caption table, the rule array
 * and the action array are all indexed by TDeviceToolsEntry, so their order must agree. Handlers
 * check the selection again, because an enabled entry does not prove that a unit is selected.
 */
#include "app/devicetools/DeviceToolsUnit.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "configurators/DeviceConfiguratorFactoryUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/ui/UserDialogs.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/usb/KVDaqUSBInterface.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "erp/ERPIsoCalibrations.h"
#include "erp/ERPSerial.h"
#include "erp/MarokinERP.h"
#include "procedure/ui/SpecsGeneratorFormUnit.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

namespace velmora::app {

using devices::cdmCurrentClamps;
using devices::cdmNormal;
using devices::cdmTEDS;

namespace {

struct TDeviceToolsEntryText {
    const char* ObjectName;
    const char* Caption; // nullptr: a separator
};

// Row i belongs to the enumerator with value i, so row 9 is dteToggleBoxOption. A new entry has to
// go into the same position in both. A row too many does not compile, but a missing one does: the
// last rows would then hold null pointers and show up as separators.
constexpr std::array<TDeviceToolsEntryText, dteEntryCount> KDeviceToolsEntries{{
    {"MenuItemGenerateSpecs", "Generate specifications XML..."},
    {"MenuItemOpenDeviceReportXmlFolder", "Open XML reports folder..."},
    {"MenuItemOpenDeviceReportPdfFolder", "Open PDF reports folder..."},
    {"MenuItemViewDeviceCalibrationData", "View calibration data..."},
    {"MenuItemDeviceDivider1", nullptr},
    {"MenuItemDeviceOpenSerialOnERP", "Open serial on ERP..."},
    {"MenuItemDeviceOpenCalibrationTaskOnERP", "Open calibration task on ERP..."},
    {"MenuItemDeviceDivider2", nullptr},
    {"MenuItemDeviceInitializeModules", "Initialize modules..."},
    {"MenuItemDeviceToggleBoxOption", "Toggle Box option"},
    {"MenuItemDeviceToggleRackOption", "Toggle Rack option"},
    {"MenuItemDeviceToggleEtherCATOption", "Toggle EtherCAT option"},
    {"MenuItemDeviceDivider3", nullptr},
    {"MenuItemInitializeKVIAdapters", "Initialize KVI adapters..."},
    {"MenuItemChangeKVIAdapters", "Change KVI adapters (preserve serial numbers)..."},
    {"MenuItemSetResetCalibrationDate", "Set/reset calibration date"},
    {"MenuItemFixKVIACCScaleValues", "Fix KVI-ACC scale values"},
    {"MenuItemPurgeSerialNumbers", "Purge serial numbers from modules (preserve template)"},
    {"MenuItemChangeKVIModuleHWVersion", "Change KVI module HW version"},
    {"MenuItemDeviceDivider4", nullptr},
    {"MenuItemInitializeCurrentClamp", "Initialize Current Clamps..."},
    {"MenuItemInitializeCurrentClampCalibrationData", "Initialize calibration data"},
}};

// Indexed by TDeviceToolsFlag: 0 is Box, 1 is Rack, 2 is EtherCAT. ToggleOption puts these names
// into its messages.
constexpr std::array<const char*, 3> KDeviceToolsFlagNames{"Box", "Rack", "EtherCAT"};

// Hides the overlay notification it showed when it goes out of scope.
class TDeviceToolsOverlay {
public:
    // A null AOverlay is accepted and turns the whole object into a no-op, so callers need no
    // check of their own.
    TDeviceToolsOverlay(core::TNotificationWindowThread* AOverlay, const QString& AText, double APercents = -1)
        : FOverlay(AOverlay)
    {
        if (FOverlay)
            FID = FOverlay->Show(AText, APercents);
    }
    ~TDeviceToolsOverlay()
    {
        if (FOverlay)
            FOverlay->Hide(FID);
    }
    // A copy would hide the same notification a second time from its own destructor.
    TDeviceToolsOverlay(const TDeviceToolsOverlay&) = delete;
    TDeviceToolsOverlay& operator=(const TDeviceToolsOverlay&) = delete;
    void Update(double APercents, const QString& AText)
    {
        if (FOverlay)
            FOverlay->Update(FID, APercents, AText);
    }

private:
    core::TNotificationWindowThread* FOverlay;
    // Holds the value Show returned, and has a meaning only when FOverlay is not null; each use
    // sits behind that check.
    std::int32_t FID = 0;
};

void DeviceToolsMessage(const QString& AText, core::TMsgDlgType AType)
{
    core::ShowMessageDialog(AText, AType, {core::mbOK}, core::mrOk, core::sfNone);
}

} // namespace

// Depends on the facts alone and touches no device or widget, so it can be exercised with
// hand-made facts. Each pair is {Visible, Enabled}. The array starts out all false, so an entry
// without a row here would stay hidden and disabled.
std::array<TDeviceToolsEntryRule, dteEntryCount> DeviceToolsMenuRules(const TDeviceToolsMenuFacts& F)
{
    std::array<TDeviceToolsEntryRule, dteEntryCount> r{};
    const bool normal = F.Mode == cdmNormal;
    // The adapter and clamp groups need their mode and the advanced option together: in cdmTEDS
    // with Advanced false, not one of the adapter entries shows.
    const bool teds = F.Mode == cdmTEDS && F.Advanced;
    const bool clamps = F.Mode == cdmCurrentClamps && F.Advanced;
    r[dteGenerateSpecs] = {F.Advanced, true};
    r[dteOpenDeviceReportXmlFolder] = {F.Mode != cdmCurrentClamps, F.SlaveUnit};
    r[dteOpenDeviceReportPdfFolder] = {F.Mode != cdmCurrentClamps, F.SlaveUnit};
    // Stays visible but greyed out for a slave unit that supports amplifiers, as well as when no
    // slave unit is selected.
    r[dteViewDeviceCalibrationData] = {F.Advanced, F.SlaveUnit && !F.UnitAmplifiers};
    r[dteDivider1] = {F.Advanced, true};
    r[dteOpenSerialOnERP] = {F.ERPUser, F.ERPSerialValid};
    r[dteOpenCalibrationTaskOnERP] = {F.ERPUser, F.IsoTaskValid};
    r[dteDivider2] = {F.ERPUser, true};
    r[dteInitializeModules] = {normal && F.Advanced, F.SlaveUnit && F.USBAmplifiers};
    // The toggles are enabled even for a device without the flag; ToggleOption tests for support
    // on the click and answers with a warning.
    r[dteToggleBoxOption] = {normal && F.Advanced, true};
    r[dteToggleRackOption] = {normal && F.Advanced, true};
    // Unlike the Box and Rack toggles, this one shows without the advanced option, and so the
    // divider below it depends on the mode alone.
    r[dteToggleEtherCATOption] = {normal, true};
    r[dteDivider3] = {normal, true};
    for (TDeviceToolsEntry entry : {dteInitializeKVIAdapters, dteChangeKVIAdapters, dteSetResetCalibrationDate,
                                    dteFixKVIACCScaleValues, dtePurgeSerialNumbers, dteChangeKVIModuleHWVersion,
                                    dteDivider4})
        r[entry] = {teds, true};
    // With clamps true and HighCurrent false, this entry is hidden while the calibration data
    // entry below it still shows.
    r[dteInitializeCurrentClamp] = {clamps && F.HighCurrent, true};
    r[dteInitializeCurrentClampCalibrationData] = {clamps, true};
    return r;
}

// The returned entries hold raw pointers to the slave's status objects inside their write
// functions. They must be used while those objects still exist, and not be kept across a rescan.
std::vector<TDeviceToolsAmplEntry> DeviceToolsSlaveAmplifiers(devices::TKVDaqInterfaceSlave* ASlave)
{
    std::vector<TDeviceToolsAmplEntry> entries;
    // A null slave, a null module and a module of another type all end up as a null bus, which
    // gives an empty list.
    auto* bus = ASlave ? dynamic_cast<amplifiers::TKVAmplModule*>(ASlave->AmplModule()) : nullptr;
    if (!bus || !bus->SupportsAmplifiers())
        return entries;
    auto add = [&entries](const std::vector<std::unique_ptr<amplifiers::TKVAmplStatus>>& AList) {
        for (const auto& status : AList) {
            amplifiers::TKVAmplStatus* ampl = status.get();
            // the lists hold a status per slot: an empty slot has no module to write
            if (!ampl->IsDetected())
                continue;
            // Name and structure version are copied now, so they keep the values from before a
            // later write; the write itself runs only when the function is called.
            entries.push_back({ampl->GetLongDisplayName(), ampl->StrucVersion(),
                               [ampl] { return ampl->WriteEEPROMValues(); }});
        }
    };
    add(bus->AmplList());
    // The output list is read only when the bus reports support for it, and its modules follow the
    // others in the walk.
    if (bus->SupportsAOAmplifiers())
        add(bus->AmplOutList());
    return entries;
}

// AFrame is kept by reference and used by the handlers, so it must outlive this object. The
// actions belong to AMenu; the connections use this object as their context, so Qt drops them when
// it is destroyed.
TDeviceTools::TDeviceTools(TDeviceToolsHost& AFrame, QMenu& AMenu)
    : FFrame(AFrame), FMenu(AMenu), FAmplifierWalk(DeviceToolsSlaveAmplifiers)
{
    for (std::size_t i = 0; i < KDeviceToolsEntries.size(); ++i) {
        const TDeviceToolsEntryText& text = KDeviceToolsEntries[i];
        QAction* action = text.Caption ? FMenu.addAction(QString::fromLatin1(text.Caption)) : FMenu.addSeparator();
        action->setObjectName(QString::fromLatin1(text.ObjectName));
        FActions[i] = action;
    }
    FActions[dteOpenDeviceReportXmlFolder]->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+X")));
    FActions[dteOpenDeviceReportPdfFolder]->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    // The report-folder entries open the device's folder (tag 0).
    FActions[dteOpenDeviceReportXmlFolder]->setData(0);
    FActions[dteOpenDeviceReportPdfFolder]->setData(0);

    // Connects an entry to a member function without parameters. The handler pointer is captured
    // by value, because the connection outlives this local helper.
    auto on = [this](TDeviceToolsEntry AEntry, void (TDeviceTools::*AHandler)()) {
        connect(FActions[AEntry], &QAction::triggered, this, [this, AHandler] { (this->*AHandler)(); });
    };
    on(dteGenerateSpecs, &TDeviceTools::MenuItemGenerateSpecsClick);
    connect(FActions[dteOpenDeviceReportXmlFolder], &QAction::triggered, this,
            [this] { FFrame.OpenXmlOrPdfReportFolder(rtXml, 0); });
    connect(FActions[dteOpenDeviceReportPdfFolder], &QAction::triggered, this,
            [this] { FFrame.OpenXmlOrPdfReportFolder(rtPdf, 0); });
    connect(FActions[dteViewDeviceCalibrationData], &QAction::triggered, this,
            [this] { FFrame.MenuItemViewCalibrationDataClick(); });
    connect(FActions[dteOpenSerialOnERP], &QAction::triggered, this,
            [this] { FFrame.MenuItemDeviceOpenSerialOnERPClick(); });
    connect(FActions[dteOpenCalibrationTaskOnERP], &QAction::triggered, this,
            [this] { FFrame.MenuItemDeviceOpenCalibrationTaskOnERPClick(); });
    on(dteInitializeModules, &TDeviceTools::MenuItemDeviceInitializeModulesClick);
    on(dteToggleBoxOption, &TDeviceTools::MenuItemDeviceToggleBoxOptionClick);
    on(dteToggleRackOption, &TDeviceTools::MenuItemDeviceToggleRackOptionClick);
    on(dteToggleEtherCATOption, &TDeviceTools::MenuItemDeviceToggleEtherCATOptionClick);
    on(dteInitializeKVIAdapters, &TDeviceTools::MenuItemInitializeKVIAdaptersClick);
    on(dteChangeKVIAdapters, &TDeviceTools::MenuItemChangeKVIAdaptersClick);
    on(dteSetResetCalibrationDate, &TDeviceTools::MenuItemSetResetCalibrationDateClick);
    on(dteFixKVIACCScaleValues, &TDeviceTools::MenuItemFixKVIACCScaleValuesClick);
    on(dtePurgeSerialNumbers, &TDeviceTools::MenuItemPurgeSerialNumbersClick);
    on(dteChangeKVIModuleHWVersion, &TDeviceTools::MenuItemChangeKVIModuleHWVersionClick);
    on(dteInitializeCurrentClamp, &TDeviceTools::MenuItemInitializeCurrentClampClick);
    on(dteInitializeCurrentClampCalibrationData, &TDeviceTools::MenuItemInitializeCurrentClampCalibrationDataClick);

    // aboutToShow is emitted before the menu appears, so the states are already current when the
    // user sees the entries.
    connect(&FMenu, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
}

TDeviceTools::~TDeviceTools() = default;

TDeviceToolsMenuFacts TDeviceTools::ReadFacts() const
{
    TDeviceToolsMenuFacts facts;
    facts.Mode = FFrame.CalDeviceMode();
    // Without assigned options, Advanced and HighCurrent keep their false defaults, which hides
    // the entries that depend on them.
    if (core::IsCalOptionsAssigned()) {
        facts.Advanced = core::CalOptions().AdvancedModeEnabled();
        facts.HighCurrent = core::CalOptions().CalibrationMode() == core::cmHighCurrent;
    }
    const erp::TMarokinERP* erp = FFrame.MarokinERP();
    facts.ERPUser = erp && erp->IsAvailable() && erp->IsUserAuthenticated();
    devices::TKVInterfaceSlaveUnitUnderTest* unit = FFrame.GetInterfaceSlaveUnitUnderTest();
    facts.SlaveUnit = unit != nullptr;
    if (unit) {
        facts.UnitAmplifiers = unit->SupportsAmplifiers();
        // The cast gives null for a missing slave as well as for one that is not USB, so the later
        // dereferences are reached only with a valid slave.
        if (dynamic_cast<devices::TKVDaqUSBInterfaceSlave*>(unit->InterfaceSlave()) &&
            unit->InterfaceSlave()->AmplModule())
            facts.USBAmplifiers = unit->InterfaceSlave()->AmplModule()->SupportsAmplifiers();
    }
    facts.ERPSerialValid = FFrame.ERPSerial().IsValid();
    facts.IsoTaskValid = FFrame.ERPIsoCalibrations().IsValid();
    return facts;
}

void TDeviceTools::UpdateMenu()
{
    const auto rules = DeviceToolsMenuRules(ReadFacts());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        FActions[i]->setVisible(rules[i].Visible);
        FActions[i]->setEnabled(rules[i].Enabled);
    }
}

// The menu rule leaves this entry enabled without a selection, so a missing controller or unit
// simply ends the command. The form lives on the stack, so a replacement set through
// SetShowSpecsForm must not keep the reference after it returns.
void TDeviceTools::MenuItemGenerateSpecsClick()
{
    devices::TUnitUnderTest* unit = FFrame.UUTController() ? FFrame.UUTController()->SelectedUUT() : nullptr;
    if (!unit)
        return;
    procedure::TSpecsGeneratorForm form(&FFrame.HostWidget());
    form.Init(unit);
    if (FShowSpecsForm)
        FShowSpecsForm(form);
    else
        form.exec();
}

// Inverts one stored flag of the selected unit, commits it and asks for a rescan. With no unit
// selected, supported stays false, so the user gets the same warning as for a device that lacks
// the flag, and no rescan follows.
void TDeviceTools::ToggleOption(TDeviceToolsFlag AFlag)
{
    const QString name = QString::fromLatin1(KDeviceToolsFlagNames[AFlag]);
    devices::TUnitUnderTest* unit = FFrame.UUTController() ? FFrame.UUTController()->SelectedUUT() : nullptr;
    bool supported = false;
    if (unit) {
        devices::TUnitUnderTestProperties& props = unit->Properties();
        supported = AFlag == dtfBox    ? props.SupportsBoxFlag()
                    : AFlag == dtfRack ? props.SupportsVerticalRackFlag()
                                       : props.SupportsEtherCATFlag();
    }
    if (!supported) {
        DeviceToolsMessage(QStringLiteral("Device does not support %1 flag.").arg(name), core::mtWarning);
        return;
    }
    // Stays false when no configurator is created, when Initialize fails and when the commit
    // fails; all three end in the same error message.
    bool committed = false;
    {
        // The inner block destroys the configurator before the message and the rescan, so it is no
        // longer holding on to the unit by then.
        std::unique_ptr<configurators::TDeviceConfigurator> configurator =
            configurators::TDeviceConfiguratorFactory::CreateDeviceConfigurator(unit);
        if (configurator && configurator->Initialize(unit)) {
            configurator->DiscardChanges();
            switch (AFlag) {
            case dtfBox:
                configurator->SetIsBox(!configurator->GetIsBox());
                break;
            case dtfRack:
                configurator->SetIsRack(!configurator->GetIsRack());
                break;
            case dtfEtherCAT:
                configurator->SetIsEtherCAT(!configurator->GetIsEtherCAT());
                break;
            }
            committed = configurator->CommitChanges();
        }
    }
    if (committed)
        DeviceToolsMessage(QStringLiteral("Successfully toggled %1 flag.").arg(name), core::mtInformation);
    else
        DeviceToolsMessage(QStringLiteral("Failed to toggle %1 flag.").arg(name), core::mtError);
    // Runs after a failed toggle as well as a successful one. The empty function means that
    // nothing is to follow once the list is known.
    FFrame.RescanDevices({});
}

// Walks the modules twice: a first pass only collects the lines for the confirmation, and a second
// pass writes. Cancelling therefore leaves every module unwritten.
void TDeviceTools::MenuItemDeviceInitializeModulesClick()
{
    if (!FFrame.UUTController() || !FFrame.UUTController()->SelectedUUT())
        return;
    // May be null; the default walk then returns no entries and the command ends without a
    // message.
    devices::TKVDaqInterfaceSlave* slave = FFrame.UUTController()->SelectedInterfaceSlave();
    // One pass of the walk: the lines of every module, and in the writing pass the writes.
    QString failed;
    auto walk = [this, slave, &failed](bool AWrite) {
        QString lines;
        // Local to the pass, so the notification is hidden before the confirmation or the result
        // message is shown.
        TDeviceToolsOverlay overlay(FFrame.NotificationWindow(), QStringLiteral("Initializing..."), 0);
        // Fetched anew in each pass, so the writing pass does not use module pointers obtained
        // before the confirmation dialog. An empty walk function counts as no modules.
        const std::vector<TDeviceToolsAmplEntry> entries = FAmplifierWalk ? FAmplifierWalk(slave)
                                                                          : std::vector<TDeviceToolsAmplEntry>();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const TDeviceToolsAmplEntry& entry = entries[i];
            // A module with structure version 25 gives "name [25 -> 27]". The right-hand number is
            // fixed text, not read back from the module, so the line is the same in both passes.
            const QString line = QStringLiteral("%1 [%2 -> %3]\r\n").arg(entry.LongDisplayName).arg(entry.StrucVersion).arg(27);
            if (!AWrite) {
                lines += line;
                continue;
            }
            // Shows the share finished before this module: with four modules the values are 0, 25,
            // 50 and 75.
            overlay.Update(double(i) / double(entries.size()) * 100.0,
                           QStringLiteral("Initalizing ") + entry.LongDisplayName + QStringLiteral(" ..."));
            // An entry without a write function counts as failed. A failure does not stop the
            // loop, so the remaining modules are still written.
            const std::int32_t result = entry.WriteEEPROMValues ? entry.WriteEEPROMValues() : -1;
            if (result == 0)
                lines += line;
            else
                failed += line;
        }
        return lines;
    };
    const QString listed = walk(false);
    if (listed.isEmpty())
        return;
    if (!core::UserDialogs().ConfirmYesCancel(QStringLiteral("Velmora"),
                                              QStringLiteral("The following amplifiers will be initialized:\r\n") +
                                                  listed + QStringLiteral("\r\n") +
                                                  QStringLiteral("Do you want to continue with the inialization?")))
        return;
    const QString written = walk(true);
    // Both are empty only when the second walk found no modules, although the first one did.
    if (written.isEmpty() && failed.isEmpty())
        return;
    if (failed.isEmpty()) {
        DeviceToolsMessage(QStringLiteral("Modules initialized:\r\n") + written, core::mtInformation);
        return;
    }
    // One failure is enough to make this an error message, but the modules that succeeded are
    // still listed first.
    DeviceToolsMessage(QStringLiteral("Modules initialized:\r\n") + written + QStringLiteral("Failed:\r\n") + failed,
                       core::mtError);
}

} // namespace velmora::app
