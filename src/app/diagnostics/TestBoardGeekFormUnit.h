// The test board's switch editor ("Geek mode"): every relay of a switch state register as a
// check box, one check list per switch group, main groups above and module groups below. It edits
// the register it is given and never talks to the board; the caller applies the result.
// Threads: user interface thread only.
#pragma once

#include "instruments/testboard/DuvEziSwitchUnit.h"

#include <QDialog>
#include <QHash>

#include <vector>

class QListWidget;
class QMenu;
class QScrollArea;
class QWidget;

namespace velmora::instruments {
class TDuvEziStateRegister;
}

namespace velmora::app {

class TTestBoardGeekForm : public QDialog {
public:
    explicit TTestBoardGeekForm(QWidget* AOwner);
    ~TTestBoardGeekForm() override;

    // The register being edited (not owned); set before CreateControls.
    void SetStateRegister(instruments::TDuvEziStateRegister* ARegister) { FStateRegister = ARegister; }
    // Once: one check list per group (again: nothing).
    void CreateControls();
    // Shows exactly the lists whose group has a switch in the register.
    void UpdateControls();
    // Every list from the register: one item per switch, named, checked when on.
    void LoadSwitches();
    // Every item back into its switch (items whose switch is gone are skipped).
    void SaveSwitches();
    // The largest right edge over all lists; 0 without lists.
    int CalculateOptimalFormWidth() const;

    // The check list of a group, nullptr before CreateControls.
    QListWidget* CheckListBox(instruments::TDuvEziSwitchGroup AGroup) const { return FControls.value(AGroup); }
    // The list the context menu was opened on (nullptr when none or not a list).
    void CheckListBoxContextPopup(QObject* ASender, const QPoint& AGlobalPos);
    QListWidget* SelectedCheckListBox() const { return FSelectedCheckListBox; }
    // By tag on the selected list: 0 check all, 1 uncheck all, 2 invert.
    void MenuItemSelectionClick(int ATag);
    QMenu* PopupMenuCheckListBox() const { return FPopupMenu; }

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    QListWidget* CreateCheckListBox(QWidget* AParent, instruments::TDuvEziSwitchGroup AGroup);
    void LoadGroup(instruments::TDuvEziSwitchGroup AGroup, QListWidget& ABox);
    void SaveGroup(instruments::TDuvEziSwitchGroup AGroup, QListWidget& ABox);

    instruments::TDuvEziStateRegister* FStateRegister = nullptr;
    std::vector<instruments::TDuvEziSwitchGroup> FMainSwitchGroupList;
    std::vector<instruments::TDuvEziSwitchGroup> FModuleSwitchGroupList;
    QHash<int, QListWidget*> FControls;
    QListWidget* FSelectedCheckListBox = nullptr;
    QScrollArea* FScrollBoxMainSwitches = nullptr;
    QScrollArea* FScrollBoxModuleSwitches = nullptr;
    QWidget* FMainHost = nullptr;
    QWidget* FModuleHost = nullptr;
    QMenu* FPopupMenu = nullptr;
};

} // namespace velmora::app
