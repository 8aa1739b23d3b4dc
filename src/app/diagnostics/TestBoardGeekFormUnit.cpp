/*
 * Shows the switches of a state register as check lists and writes the edited checks back to it.
 * The constructor sorts the groups into main and module lists and builds two empty scroll areas;
 * CreateControls then fills FControls, the map from group to check list that the later steps walk.
 * The working order is SetStateRegister, CreateControls, UpdateControls, LoadSwitches, show the
 * dialog, and SaveSwitches if it was accepted. Until SaveSwitches runs, edits live in the list
 * rows and the register is unchanged.
 */
#include "app/diagnostics/TestBoardGeekFormUnit.h"

#include "instruments/testboard/DuvEziStateRegisterUnit.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

constexpr int GeekFormBoxWidth = 57;
// The row keeps its switch's index under this role, so SaveGroup finds the switch without relying
// on row order.
constexpr int GeekFormIndexRole = Qt::UserRole + 1;

} // namespace

TTestBoardGeekForm::TTestBoardGeekForm(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("Geek mode"));
    setObjectName(QStringLiteral("TestBoardGeekForm"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    resize(629, 532);
    // The two loops split one run of consecutive group numbers at FirstModuleSwitchGroup, so a
    // group added to the enumeration lands above or below the splitter by its number alone.
    for (int group = instruments::swMainA; group < instruments::FirstModuleSwitchGroup; ++group)
        FMainSwitchGroupList.push_back(instruments::TDuvEziSwitchGroup(group));
    for (int group = instruments::FirstModuleSwitchGroup; group < instruments::DuvEziSwitchGroupCount; ++group)
        FModuleSwitchGroupList.push_back(instruments::TDuvEziSwitchGroup(group));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("SplitterHorizontal"));
    splitter->setHandleWidth(8);
    FScrollBoxMainSwitches = new QScrollArea(splitter);
    FScrollBoxMainSwitches->setObjectName(QStringLiteral("ScrollBoxMainSwitches"));
    FScrollBoxModuleSwitches = new QScrollArea(splitter);
    FScrollBoxModuleSwitches->setObjectName(QStringLiteral("ScrollBoxModuleSwitches"));
    for (QScrollArea* box : {FScrollBoxMainSwitches, FScrollBoxModuleSwitches}) {
        box->setFrameShape(QFrame::NoFrame);
        box->setWidgetResizable(true);
    }
    // Created without a parent because setWidget hands ownership to the scroll area. The layout is
    // installed now, since CreateCheckListBox adds to it later.
    FMainHost = new QWidget;
    FMainHost->setLayout(new QHBoxLayout);
    FScrollBoxMainSwitches->setWidget(FMainHost);
    FModuleHost = new QWidget;
    FModuleHost->setLayout(new QHBoxLayout);
    FScrollBoxModuleSwitches->setWidget(FModuleHost);
    // The lower share gives up the 42 pixels of the button panel: 241 + 249 + 42 makes the 532 of
    // the form's height.
    splitter->setSizes({241, 291 - 42});
    layout->addWidget(splitter, 1);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelControls"));
    panel->setFixedHeight(42);
    auto* buttons = new QHBoxLayout(panel);
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), panel);
    ok->setObjectName(QStringLiteral("ButtonOk"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), panel);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(panel);

    FPopupMenu = new QMenu(this);
    FPopupMenu->setObjectName(QStringLiteral("PopupMenuCheckListBox"));
    const QStringList captions{QStringLiteral("Select all"), QStringLiteral("Deselect all"),
                               QStringLiteral("Invert selection")};
    // The position of a caption is the tag that MenuItemSelectionClick interprets, so the order of
    // the captions must match its cases.
    for (int tag = 0; tag < captions.size(); ++tag)
        connect(FPopupMenu->addAction(captions[tag]), &QAction::triggered, this,
                [this, tag] { MenuItemSelectionClick(tag); });
}

TTestBoardGeekForm::~TTestBoardGeekForm() = default;

QListWidget* TTestBoardGeekForm::CreateCheckListBox(QWidget* AParent, instruments::TDuvEziSwitchGroup AGroup)
{
    auto* box = new QListWidget(AParent);
    box->setFixedWidth(GeekFormBoxWidth);
    box->setProperty("tag", int(AGroup));
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives a position relative to the list, while QMenu::popup expects a global one.
    connect(box, &QWidget::customContextMenuRequested, this,
            [this, box](const QPoint& APos) { CheckListBoxContextPopup(box, box->mapToGlobal(APos)); });
    AParent->layout()->addWidget(box);
    return box;
}

void TTestBoardGeekForm::CreateControls()
{
    if (!FControls.isEmpty())
        return;
    for (instruments::TDuvEziSwitchGroup group : FMainSwitchGroupList)
        FControls.insert(group, CreateCheckListBox(FMainHost, group));
    for (instruments::TDuvEziSwitchGroup group : FModuleSwitchGroupList)
        FControls.insert(group, CreateCheckListBox(FModuleHost, group));
    // The stretch goes in after the lists and so keeps them packed at the left. The cast holds
    // because the constructor gave both hosts a QHBoxLayout.
    static_cast<QHBoxLayout*>(FMainHost->layout())->addStretch(1);
    static_cast<QHBoxLayout*>(FModuleHost->layout())->addStretch(1);
}

void TTestBoardGeekForm::UpdateControls()
{
    // Hiding comes first, so that without a register no list stays visible.
    for (QListWidget* box : std::as_const(FControls))
        box->setVisible(false);
    if (!FStateRegister)
        return;
    for (auto it = FControls.cbegin(); it != FControls.cend(); ++it) {
        std::vector<instruments::TDuvEziSwitch*> switches;
        FStateRegister->Switches().Find(instruments::TDuvEziSwitchGroup(it.key()), switches);
        it.value()->setVisible(!switches.empty());
    }
}

void TTestBoardGeekForm::LoadGroup(instruments::TDuvEziSwitchGroup AGroup, QListWidget& ABox)
{
    ABox.setUpdatesEnabled(false);
    // Clearing deletes the old rows, so loading again replaces them instead of adding duplicates.
    ABox.clear();
    std::vector<instruments::TDuvEziSwitch*> switches;
    FStateRegister->Switches().Find(AGroup, switches);
    for (const instruments::TDuvEziSwitch* item : switches) {
        // Passing the list as parent appends the row and gives the list ownership of it.
        auto* row = new QListWidgetItem(item->Name(), &ABox);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setData(GeekFormIndexRole, item->Index());
        row->setCheckState(item->Value() ? Qt::Checked : Qt::Unchecked);
    }
    ABox.setUpdatesEnabled(true);
}

void TTestBoardGeekForm::SaveGroup(instruments::TDuvEziSwitchGroup AGroup, QListWidget& ABox)
{
    for (int i = 0; i < ABox.count(); ++i) {
        const QListWidgetItem* row = ABox.item(i);
        if (instruments::TDuvEziSwitch* item =
                FStateRegister->Switches().Find(AGroup, row->data(GeekFormIndexRole).toInt()))
            item->SetValue(row->checkState() == Qt::Checked);
    }
}

void TTestBoardGeekForm::LoadSwitches()
{
    if (!FStateRegister)
        return;
    for (auto it = FControls.cbegin(); it != FControls.cend(); ++it)
        LoadGroup(instruments::TDuvEziSwitchGroup(it.key()), *it.value());
}

void TTestBoardGeekForm::SaveSwitches()
{
    if (!FStateRegister)
        return;
    for (auto it = FControls.cbegin(); it != FControls.cend(); ++it)
        SaveGroup(instruments::TDuvEziSwitchGroup(it.key()), *it.value());
}

// Positions are relative to the host a list sits in, so the result is the wider of the two rows.
int TTestBoardGeekForm::CalculateOptimalFormWidth() const
{
    int result = 0;
    for (const QListWidget* box : FControls)
        result = std::max(result, box->x() + box->width());
    return result;
}

void TTestBoardGeekForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // A width of 0 means there are no lists yet, and the form then keeps the size from the
    // constructor.
    if (const int width = CalculateOptimalFormWidth(); width > 0)
        resize(width, height());
}

void TTestBoardGeekForm::CheckListBoxContextPopup(QObject* ASender, const QPoint& AGlobalPos)
{
    // The selection is remembered even while the form is hidden; just the popup needs a visible
    // form. A sender that is no list clears it, and MenuItemSelectionClick then does nothing.
    FSelectedCheckListBox = qobject_cast<QListWidget*>(ASender);
    if (FSelectedCheckListBox && isVisible())
        FPopupMenu->popup(AGlobalPos);
}

void TTestBoardGeekForm::MenuItemSelectionClick(int ATag)
{
    if (!FSelectedCheckListBox)
        return;
    for (int i = 0; i < FSelectedCheckListBox->count(); ++i) {
        QListWidgetItem* row = FSelectedCheckListBox->item(i);
        const bool checked = row->checkState() == Qt::Checked;
        // A tag other than 0 or 1 inverts, so with rows on, off, on the result is off, on, off.
        const bool value = ATag == 0 ? true : ATag == 1 ? false : !checked;
        row->setCheckState(value ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace velmora::app
