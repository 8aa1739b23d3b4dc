// The instrument page of the settings dialog: the standard and the high-current instrument set on
// two pages behind a side menu, with the DAQ application's folder, executable and COM-server state
// of each set. The rows are the copy: the sets change only in ApplyChanges, except that COM
// registration acts on the DAQ application at once. User-interface thread only.
#pragma once

#include "app/settings/SettingsRows.h"
#include "core/options/CalOptionsUnit.h"

#include <QWidget>

#include <cstdint>
#include <vector>

// Forward declarations are enough here because the header handles these types only through
// pointers and references; a source file that calls into them has to include their full
// definitions.
class QTabWidget;
class QDateEdit;

namespace velmora::core {
class TNotificationWindowThread;
}
namespace velmora::instruments {
class TExternalDevices;
class TStandardExternalDevices;
class THighCurrentExternalDevices;
} // namespace velmora::instruments
namespace velmora::controls {
class TKVMenu;
class TKVMenuItem;
class TKVCustomPropertyItem;
class TKVButtonPropertyItem;
class TKVEditPropertyItem;
class TKVComboBoxPropertyItem;
class TKVStdButtonPropertyItem;
class TKVLabelPropertyItem;
class TKVLayoutPanel;
class TKVPropertyGroup;
class TKVComboBox;
} // namespace velmora::controls

namespace velmora::app {

// A row with a date picker in its input band.
class TSettingsDateRow;

// The DAQ-application states of one status row.
enum TMarokinSettingsState : std::uint8_t {
    // As the zero value this is also what a value-initialised state holds, so mssOK alone does not
    // prove that a check has run.
    mssOK,
    mssExecutableMissing,
    mssRegistrationRequired,
    mssInstallationMissing
};
// A free function of the state alone, usable without a frame; a state added to the enum needs its
// text here as well.
QString MarokinSettingsStateText(TMarokinSettingsState AState);

// The rows of one set's DAQ-application group.
struct TMarokinSettingsRows {
    // Not owned: the struct only points at the set whose DAQ application its rows show, and it
    // starts null, so it has to be assigned before the group is filled or applied.
    instruments::TExternalDevices* Devices = nullptr;
    controls::TKVButtonPropertyItem* Visible = nullptr;
    controls::TKVComboBoxPropertyItem* FolderPathType = nullptr; // "Default", "Custom"
    // May hold a relative path. With the current folder C:/App, the text "daq/run.exe" means
    // C:/App/daq/run.exe; if the current folder changes, the same text names another file, so go
    // through UsedExecutable rather than reading the text as a path.
    controls::TKVEditPropertyItem* Executable = nullptr;
    controls::TKVButtonPropertyItem* RelativePath = nullptr;
    controls::TKVLabelPropertyItem* UsedExecutable = nullptr;
    controls::TKVLabelPropertyItem* COMExecutable = nullptr;
    controls::TKVLabelPropertyItem* InstalledExecutable = nullptr;
    controls::TKVStdButtonPropertyItem* RegisterCOM = nullptr;
    // The entries start as mssOK, so they mean nothing until the status has been refreshed for
    // this group.
    TMarokinSettingsState States[3] = {mssOK, mssOK, mssOK};
};

class TExternalDevicesSettingsFrame : public QWidget {
public:
    // The options and both sets are kept as references, not copied, so they have to outlive the
    // frame.
    TExternalDevicesSettingsFrame(core::TCalOptions& AOptions, instruments::TStandardExternalDevices& AStandard,
                                  instruments::THighCurrentExternalDevices& AHighCurrent, QWidget* AOwner);
    ~TExternalDevicesSettingsFrame() override;

    // A plain field with no setter: assigning it after the rows are built does not by itself
    // update anything on screen.
    core::TCalibrationMode FCalibrationMode = core::cmStandard;
    bool FInternalCalMode = false;
    // Starts null and is set from outside, so code that uses it has to allow for null.
    core::TNotificationWindowThread* FNotificationWindow = nullptr;

    void InitFrame();
    // Edits live in the rows until this runs; a frame destroyed without it leaves the sets as they
    // were, apart from a COM registration already made.
    void ApplyChanges();
    bool CheckCanClose();
    void FrameEnter();
    // The date pickers' display form.
    void SetDatePickerFormat(const QString& AFormat);

    // The numeric rows of both pages with their fields, checked as typed; Reveal shows the row's page.
    const std::vector<TSettingsNumberRow>& NumberRows() const { return FNumberRows; }

    // The board type of the "Type" row as shown.
    std::int32_t DuvEziTypeRow() const;
    bool IsDuvEzi2Selected() const;

    void MultimeterTypeChange();
    void DuvEziTypeChange();
    void FrequencyTestClick();
    // ARows tells the handler which group was operated, so one method serves both pages. A
    // connection that captures the group by reference relies on StandardMarokin and
    // HighCurrentMarokin staying members of this frame.
    void FolderPathTypeChange(TMarokinSettingsRows& ARows);
    void RelativePathClick(TMarokinSettingsRows& ARows);
    // Discarding the dialog does not take a registration back, and states read before it describe
    // the old registration until they are refreshed.
    void RegisterCOMClick(TMarokinSettingsRows& ARows);
    // The frame-wide counterpart of RefreshMarokinRows, which handles a single group.
    void RefreshMarokinStatus();
    // The used executable: the "Executable" text made absolute against the current folder.
    static QString UsedExecutable(const TMarokinSettingsRows& ARows);

    controls::TKVMenu* Menu = nullptr;
    controls::TKVMenuItem* MenuStandard = nullptr;
    controls::TKVMenuItem* MenuHighCurrent = nullptr;
    QTabWidget* Pages = nullptr;
    // Standard page
    controls::TKVComboBoxPropertyItem* SigGenPort = nullptr;
    // Date rows are a type of their own. One added to either page also has to be reached by
    // SetDatePickerFormat, or its picker shows dates in a different form from the rest.
    TSettingsDateRow* SigGenDueDate = nullptr;
    controls::TKVEditPropertyItem* SigGenCertificate = nullptr;
    controls::TKVComboBoxPropertyItem* MultimeterType = nullptr;
    TSettingsDateRow* MultimeterDueDate = nullptr;
    controls::TKVEditPropertyItem* MultimeterCertificate = nullptr;
    controls::TKVEditPropertyItem* MultimeterIP = nullptr;
    controls::TKVComboBoxPropertyItem* MultimeterPort = nullptr;
    controls::TKVEditPropertyItem* MultimeterSerial = nullptr;
    // DuvEziTypeRow reports the choice shown here, which can differ from the type stored in the
    // set until the changes are applied.
    controls::TKVComboBoxPropertyItem* DuvEziType = nullptr;
    controls::TKVButtonPropertyItem* FrequencyTest = nullptr;
    controls::TKVComboBoxPropertyItem* DuvEziPort = nullptr;
    controls::TKVEditPropertyItem* DuvEziSerial = nullptr;
    controls::TKVComboBoxPropertyItem* ChargeAdapterType = nullptr;
    controls::TKVPropertyGroup* GroupTimingSource = nullptr;
    TSettingsDateRow* TimingDueDate = nullptr;
    controls::TKVEditPropertyItem* TimingCertificate = nullptr;
    controls::TKVEditPropertyItem* TimingCompany = nullptr;
    controls::TKVEditPropertyItem* TimingName = nullptr;
    controls::TKVEditPropertyItem* TimingSerial = nullptr;
    controls::TKVEditPropertyItem* TimingUncertainty = nullptr;
    controls::TKVButtonPropertyItem* FuncGenUsed = nullptr;
    TSettingsDateRow* FuncGenDueDate = nullptr;
    controls::TKVEditPropertyItem* FuncGenCertificate = nullptr;
    controls::TKVEditPropertyItem* FuncGenIP = nullptr;
    // Held by value, so the group exists as long as the frame, but its row pointers are null until
    // BuildMarokinGroup has run for it.
    TMarokinSettingsRows StandardMarokin;
    controls::TKVComboBoxPropertyItem* InclinometerType = nullptr;
    controls::TKVEditPropertyItem* InclinometerManufacturer = nullptr;
    controls::TKVEditPropertyItem* InclinometerModel = nullptr;
    controls::TKVEditPropertyItem* InclinometerSerial = nullptr;
    TSettingsDateRow* InclinometerDueDate = nullptr;
    controls::TKVEditPropertyItem* InclinometerCertificate = nullptr;
    controls::TKVEditPropertyItem* DueDateWarningDays = nullptr;
    // High-current page
    controls::TKVButtonPropertyItem* ChromaUsed = nullptr;
    controls::TKVComboBoxPropertyItem* ChromaPort = nullptr;
    TSettingsDateRow* ChromaDueDate = nullptr;
    controls::TKVEditPropertyItem* ChromaCertificate = nullptr;
    controls::TKVButtonPropertyItem* TDKMainUsed = nullptr;
    controls::TKVComboBoxPropertyItem* TDKMainPort = nullptr;
    controls::TKVEditPropertyItem* TDKHelperSerial = nullptr;
    controls::TKVButtonPropertyItem* RefDmmUsed = nullptr;
    TSettingsDateRow* RefDmmDueDate = nullptr;
    controls::TKVEditPropertyItem* RefDmmCertificate = nullptr;
    controls::TKVEditPropertyItem* RefDmmIP = nullptr;
    controls::TKVButtonPropertyItem* UUTDmmUsed = nullptr;
    TSettingsDateRow* UUTDmmDueDate = nullptr;
    controls::TKVEditPropertyItem* UUTDmmCertificate = nullptr;
    controls::TKVEditPropertyItem* UUTDmmIP = nullptr;
    controls::TKVButtonPropertyItem* NolvoUsed = nullptr;
    controls::TKVComboBoxPropertyItem* NolvoType = nullptr;
    controls::TKVEditPropertyItem* NolvoCertificate = nullptr;
    controls::TKVEditPropertyItem* NolvoCompany = nullptr;
    controls::TKVEditPropertyItem* NolvoSerial = nullptr;
    TSettingsDateRow* NolvoDueDate = nullptr;
    controls::TKVEditPropertyItem* NolvoShunt = nullptr;
    controls::TKVEditPropertyItem* NolvoOffset = nullptr;
    controls::TKVEditPropertyItem* ClampTriggerSerial = nullptr;
    TMarokinSettingsRows HighCurrentMarokin;

private:
    void BuildStandardPage(controls::TKVLayoutPanel* APage);
    void BuildHighCurrentPage(controls::TKVLayoutPanel* APage);
    // ARows is the output: the group's row pointers are stored in it, so this has to come before
    // FillMarokin, ApplyMarokin or RefreshMarokinRows for the same group.
    void BuildMarokinGroup(controls::TKVLayoutPanel* APage, int APosition, TMarokinSettingsRows& ARows);
    // Carries values from the set to the rows, the opposite direction to ApplyMarokin; running it
    // again over unsaved edits would replace them.
    void FillMarokin(TMarokinSettingsRows& ARows);
    void ApplyMarokin(TMarokinSettingsRows& ARows);
    void RefreshMarokinRows(TMarokinSettingsRows& ARows);
    // Gives two answers, the return value and AAllowed, and the caller has to look at both. ARows
    // is const, so asking leaves the group unchanged.
    bool AskMarokinState(const TMarokinSettingsRows& ARows, bool& AAllowed);
    // An edit row holds plain text; registering it here is what puts it among the NumberRows that
    // are checked as typed. APage records the page to show when the row is revealed.
    void AddNumberRow(controls::TKVEditPropertyItem* ARow, const core::TNumberField& AField, int APage);
    // AKeep stands in when the row yields no number, so pass the value currently stored to leave
    // it unchanged.
    double NumberRowValue(const controls::TKVEditPropertyItem* ARow, double AKeep) const;

    core::TCalOptions& FOptions;
    instruments::TStandardExternalDevices& FStandard;
    instruments::THighCurrentExternalDevices& FHighCurrent;
    // NumberRows hands this vector out by reference, and adding a row can reallocate it, so
    // register the rows before anyone keeps an iterator or element pointer.
    std::vector<TSettingsNumberRow> FNumberRows;
};

} // namespace velmora::app
