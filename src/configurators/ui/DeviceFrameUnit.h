// The base of the device property frames: an embeddable panel bound to one unit under test and
// its configurator, the read-only and advanced switches, the change notification towards the host
// and the helpers every frame shares (row states, copyable labels, the commit report).
// User-interface thread only. The frame owns neither the unit nor the configurator.
#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;
class QTabWidget;

namespace velmora::devices {
class TUnitUnderTest;
}

namespace velmora::controls {
class TKVMenu;
class TKVMenuItem;
class TKVLayoutPanel;
class TKVPropertyGroup;
class TKVEditPropertyItem;
class TKVButtonPropertyItem;
class TKVComboBoxPropertyItem;
class TKVStdButtonPropertyItem;
class TMemoForm;
} // namespace velmora::controls

namespace velmora::configurators {

class TDeviceConfigurator;

// Host calling order: create, Initialize (unit, configurator), set ReadOnly and AdvancedMode,
// UpdateVisible, let the operator edit, CommitChanges or DiscardChanges; free the frame before
// the configurator.
class TDeviceFrame : public QFrame {
public:
    using TNotifyEvent = std::function<void(QObject* ASender)>;
    using TPerformRefreshEvent = std::function<void(QObject* ASender, bool ACommitChanges)>;
    // Shows a filled text window modally; tests replace it (the default runs the window's exec).
    using TMemoFormExecutor = std::function<void(controls::TMemoForm& AForm)>;

    explicit TDeviceFrame(QWidget* AOwner = nullptr);
    ~TDeviceFrame() override;

    devices::TUnitUnderTest* UUT() const { return FUUT; }
    TDeviceConfigurator* Configurator() const { return FConfigurator; }
    bool AdvancedMode() const { return FAdvancedMode; }
    void SetAdvancedMode(bool AValue) { FAdvancedMode = AValue; }
    bool ReadOnly() const { return FReadOnly; }
    // Stores the flag and passes it to a bound configurator at once.
    virtual void SetReadOnly(bool AValue);
    bool HasUnsavedChanges() const { return GetHasUnsavedChanges(); }

    TNotifyEvent OnUnsavedChangesChanged;
    TPerformRefreshEvent OnPerformRefresh;
    TMemoFormExecutor ExecMemoForm;

    // The configurator's HasUnsavedChanges; false without a configurator.
    virtual bool GetHasUnsavedChanges() const;
    // Binds both, calls the configurator's Initialize and hooks its change event to the frame's.
    virtual void Initialize(devices::TUnitUnderTest* AUUT, TDeviceConfigurator* AConfigurator);
    // The base raises OnUnsavedChangesChanged; descendants reload first.
    virtual void DiscardChanges();
    virtual void CommitChanges();
    // Fills every editor from the configurator.
    virtual void UpdateFrame() = 0;
    // Shows, hides, locks and unlocks the editors.
    virtual void UpdateVisible() = 0;

    void ConfiguratorUnsavedChangesChanged();
    // Puts the caption of ASender (a label) on the clipboard.
    void LabelCopyClick(QObject* ASender);
    // By kind of row: edit rows lock their edit (button-face background), combo rows, button rows
    // and push-button rows disable their input; any other control only changes visibility.
    static void SetPropertyItemState(QWidget* AItem, bool AReadOnly, bool AVisible);
    // Bold always; on: hand cursor, the copy on click and the hint "Click to copy to clipboard".
    void SetLabelCopyable(QLabel* ALabel, bool AOn);
    bool IsLabelCopyable(const QLabel* ALabel) const;

    // The page switcher of the frame (side menu and its tabless pages).
    controls::TKVMenu* Menu() const { return FMenu; }
    QTabWidget* Pages() const { return FPages; }
    controls::TKVMenuItem* MenuItem(const QString& ACaption) const;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

    // The commit of every descendant: refused in read-only mode (reload), else the configurator's
    // commit with its report; then the inherited notification and UpdateFrame.
    void CommitWithReport();
    // Fills a text window with ALines under ACaption and shows it modally.
    void ShowMemo(const QString& ACaption, const QStringList& ALines, bool ACalInfo);

    // ---- building the pages
    // A menu entry and its page holding a scroll box with a layout panel (returned).
    controls::TKVLayoutPanel* AddPropertyPage(const QString& ACaption);
    // A menu entry and a plain page (returned) whose layout the caller fills.
    QWidget* AddPlainPage(const QString& ACaption);
    static controls::TKVPropertyGroup* AddGroup(controls::TKVLayoutPanel* APage, const QString& ACaption);
    static controls::TKVEditPropertyItem* AddEditRow(controls::TKVPropertyGroup* AGroup, const QString& AText);
    static controls::TKVButtonPropertyItem* AddCheckRow(controls::TKVPropertyGroup* AGroup, const QString& AText);
    static controls::TKVButtonPropertyItem* AddCommandRow(controls::TKVPropertyGroup* AGroup, const QString& AText);
    static controls::TKVComboBoxPropertyItem* AddComboRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                          bool ADropDownList);
    static controls::TKVStdButtonPropertyItem* AddStdButtonRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                               const QString& AButtonCaption);
    // The overview values: one caption and one copyable value label per caption, under a bold
    // device-name label; the value labels are returned in caption order.
    std::vector<QLabel*> AddOverview(QWidget* APage, const QStringList& ACaptions, QLabel*& ADeviceName,
                                     std::vector<QLabel*>* ACaptionLabels = nullptr);

    // Shows, hides and enables a menu entry together with its page.
    void SetMenuItemVisible(controls::TKVMenuItem* AItem, bool AVisible);
    // A check row's state without firing its handler.
    static void SetChecked(controls::TKVButtonPropertyItem* ARow, bool AValue);
    static bool Checked(const controls::TKVButtonPropertyItem* ARow);

    devices::TUnitUnderTest* FUUT = nullptr;
    TDeviceConfigurator* FConfigurator = nullptr;
    bool FAdvancedMode = false;
    bool FReadOnly = false;

private:
    controls::TKVMenu* FMenu = nullptr;
    QTabWidget* FPages = nullptr;
    std::vector<QLabel*> FCopyableLabels;
};

// A flag setter of the configurator as a plain function, for the frames' tables of check rows.
template <void (TDeviceConfigurator::*ASetter)(bool)>
void FlagSetter(TDeviceConfigurator& AConfigurator, bool AValue)
{
    (AConfigurator.*ASetter)(AValue);
}

// Shared text forms of the frames.
// "Default" for 255, else the decimal number.
QString CountText(int AValue);
// An integer 0..255 or "default" in any case (255); false for any other text.
bool ParseCount(const QString& AText, int& AValue);
// The short date, plus the long time when the time of day is not zero; empty for no date.
QString FrameDateTimeText(double AValue);

// Registers the three frames as the frame classes of the USB, EtherCAT and network
// configurators; the program calls it once at start-up.
void RegisterDeviceFrameClasses();

} // namespace velmora::configurators
