// The frame base: binding, switches, row states, copyable labels, the commit report and the page
// builders the three frames share.
#include "configurators/ui/DeviceFrameUnit.h"

#include "configurators/DeviceConfiguratorUnit.h"
#include "controls/KVButton.h"
#include "controls/KVEdit.h"
#include "controls/KVMenu.h"
#include "controls/KVPageControl.h"
#include "controls/MemoFormUnit.h"
#include "controls/properties/KVCustomControl.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/Utils.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::configurators {

// Builds a device frame as a side menu beside a page control and binds it to a unit and its
// configurator. Descendants fill it through the page builders: a page first, then groups on it,
// then rows in the groups. Change notices travel from the configurator through the frame to the
// host's OnUnsavedChangesChanged. A commit runs the other way: CommitWithReport hands it to the
// configurator, shows the result, notifies the host and reloads the editors. Menu entries and
// pages are paired by index, so both must be added together.
TDeviceFrame::TDeviceFrame(QWidget* AOwner) : QFrame(AOwner)
{
    resize(817, 452);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FMenu = new controls::TKVMenu(this);
    FMenu->setObjectName(QStringLiteral("KVMenu"));
    FMenu->setFixedWidth(150);
    auto* pages = new controls::TKVPageControl(this);
    pages->setObjectName(QStringLiteral("PageControl"));
    // The tabs stay hidden because the side menu does the page switching.
    pages->SetTabsVisible(false);
    FPages = pages;
    FMenu->SetPageControl(FPages);
    layout->addWidget(FMenu);
    layout->addWidget(FPages, 1);
}

TDeviceFrame::~TDeviceFrame()
{
    // The configurator outlives the frame: it must not call back into a freed frame.
    if (FConfigurator)
        FConfigurator->SetOnUnsavedChangesChanged({});
}

// A flag set before Initialize is only stored, and Initialize does not pass it on, so the
// configurator learns it only when this is called after the binding.
void TDeviceFrame::SetReadOnly(bool AValue)
{
    FReadOnly = AValue;
    if (FConfigurator)
        FConfigurator->SetReadOnly(AValue);
}

bool TDeviceFrame::GetHasUnsavedChanges() const { return FConfigurator && FConfigurator->HasUnsavedChanges(); }

void TDeviceFrame::Initialize(devices::TUnitUnderTest* AUUT, TDeviceConfigurator* AConfigurator)
{
    FUUT = AUUT;
    FConfigurator = AConfigurator;
    if (FConfigurator) {
        // Loading comes before the hook, so on a first binding any change the configurator reports
        // while it initializes does not reach the host. The hook captures this frame, which is why
        // the destructor clears it.
        FConfigurator->Initialize(AUUT);
        FConfigurator->SetOnUnsavedChangesChanged([this](TDeviceConfigurator*) { ConfiguratorUnsavedChangesChanged(); });
    }
}

void TDeviceFrame::DiscardChanges()
{
    if (OnUnsavedChangesChanged)
        OnUnsavedChangesChanged(this);
}

// Writes nothing itself: the base only tells the host that the unsaved state may have changed.
// CommitWithReport does the writing and then calls this version by its qualified name.
void TDeviceFrame::CommitChanges()
{
    if (OnUnsavedChangesChanged)
        OnUnsavedChangesChanged(this);
}

void TDeviceFrame::ConfiguratorUnsavedChangesChanged()
{
    if (OnUnsavedChangesChanged)
        OnUnsavedChangesChanged(this);
}

// The text is read at the moment of the click, so a value updated after the label was made
// copyable is copied in its current form. A sender that is not a label is ignored.
void TDeviceFrame::LabelCopyClick(QObject* ASender)
{
    if (auto* label = qobject_cast<QLabel*>(ASender))
        core::SetClipboardText(label->text());
}

void TDeviceFrame::SetPropertyItemState(QWidget* AItem, bool AReadOnly, bool AVisible)
{
    if (auto* edit = dynamic_cast<controls::TKVEditPropertyItem*>(AItem)) {
        edit->setVisible(AVisible);
        edit->Edit()->setReadOnly(AReadOnly);
        QPalette palette = edit->Edit()->palette();
        // Both colours come from the application palette, not from the edit itself, so unlocking
        // restores the normal background however often the row was locked before.
        palette.setColor(QPalette::Base, QApplication::palette().color(AReadOnly ? QPalette::Button : QPalette::Base));
        edit->Edit()->setPalette(palette);
    } else if (auto* combo = dynamic_cast<controls::TKVComboBoxPropertyItem*>(AItem)) {
        combo->setVisible(AVisible);
        combo->SetEnabled(!AReadOnly);
    } else if (auto* button = dynamic_cast<controls::TKVButtonPropertyItem*>(AItem)) {
        button->setVisible(AVisible);
        // A button row may have no default button; then only its visibility changes.
        if (controls::TKVPropButton* defaultButton = button->DefaultButton())
            defaultButton->SetEnabled(!AReadOnly);
    } else if (auto* stdButton = dynamic_cast<controls::TKVStdButtonPropertyItem*>(AItem)) {
        stdButton->setVisible(AVisible);
        stdButton->Button()->setEnabled(!AReadOnly);
    }
}

void TDeviceFrame::SetLabelCopyable(QLabel* ALabel, bool AOn)
{
    QFont font = ALabel->font();
    font.setBold(true);
    ALabel->setFont(font);
    // Removing the label first keeps it in the list at most once, however often copying is
    // switched on, and also serves the switch-off path, which adds nothing back.
    FCopyableLabels.erase(std::remove(FCopyableLabels.begin(), FCopyableLabels.end(), ALabel), FCopyableLabels.end());
    if (AOn) {
        ALabel->setCursor(Qt::PointingHandCursor);
        ALabel->setToolTip(QStringLiteral("Click to copy to clipboard"));
        ALabel->installEventFilter(this);
        FCopyableLabels.push_back(ALabel);
    } else {
        ALabel->unsetCursor();
        ALabel->setToolTip(QString());
        ALabel->removeEventFilter(this);
    }
}

bool TDeviceFrame::IsLabelCopyable(const QLabel* ALabel) const
{
    return std::find(FCopyableLabels.begin(), FCopyableLabels.end(), ALabel) != FCopyableLabels.end();
}

bool TDeviceFrame::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // The type is tested before the cast to QMouseEvent, which is valid only for mouse events. A
    // watched object that is not a label casts to null, which is never in the list.
    if (AEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton && IsLabelCopyable(qobject_cast<QLabel*>(AWatched)))
        LabelCopyClick(AWatched);
    // The click is passed on after the copy, so the label still handles it as usual.
    return QFrame::eventFilter(AWatched, AEvent);
}

// Returns the first entry whose caption matches exactly, including case, or nullptr when there is
// none. Children of the menu that are not entries are skipped.
controls::TKVMenuItem* TDeviceFrame::MenuItem(const QString& ACaption) const
{
    for (controls::TKVCustomControl* child : FMenu->ChildControls())
        if (auto* item = dynamic_cast<controls::TKVMenuItem*>(child); item && item->Caption() == ACaption)
            return item;
    return nullptr;
}

void TDeviceFrame::CommitWithReport()
{
    if (FReadOnly) {
        core::ShowMessageDialog(QStringLiteral("Writing changes in read-only mode is not allowed."), core::mtInformation,
                                {core::mbOK}, core::mrOk, core::sfNone);
        // This is a virtual call, so a descendant's reload replaces the refused edits with the
        // configurator's values.
        DiscardChanges();
        return;
    }
    if (FConfigurator) {
        QStringList list;
        FConfigurator->CommitChanges(list);
        // An empty list means success; a single warning is enough to show the report instead of
        // the success message.
        if (list.isEmpty())
            core::ShowMessageDialog(QStringLiteral("Changes were written successfully."), core::mtInformation,
                                    {core::mbOK}, core::mrOk, core::sfNone);
        else
            ShowMemo(QStringLiteral("Errors and warnings"), list, true);
    }
    // The qualified call avoids endless recursion: a virtual one would re-enter the descendant's
    // override that led here. This and the reload also run after a commit with errors, so the
    // editors show what the configurator now holds.
    TDeviceFrame::CommitChanges();
    UpdateFrame();
}

// The form lives on the stack and is gone when this returns, so an ExecMemoForm replacement must
// not keep the reference.
void TDeviceFrame::ShowMemo(const QString& ACaption, const QStringList& ALines, bool ACalInfo)
{
    controls::TMemoForm form(this);
    if (ACalInfo)
        form.InitCalInfo(ALines);
    else
        form.SetLines(ALines);
    form.setWindowTitle(ACaption);
    if (ExecMemoForm)
        ExecMemoForm(form);
    else
        form.exec();
}

// ---- page builders

QWidget* TDeviceFrame::AddPlainPage(const QString& ACaption)
{
    // Taken before the tab is added, the count is the index the new page will get: with two pages
    // present, the third entry and its page both get 2.
    const int index = FPages->count();
    auto* item = new controls::TKVMenuItem(FMenu);
    item->SetCaption(ACaption);
    item->SetPageControlIndex(index);
    item->SetPositionIndex(index);
    auto* page = new QWidget;
    // Hyphens are dropped from the object name, so a caption "A-B" gives "PageAB". The copy is
    // needed because remove changes the string in place.
    page->setObjectName(QStringLiteral("Page") + QString(ACaption).remove(QLatin1Char('-')));
    FPages->addTab(page, ACaption);
    // The first page is selected only after addTab, when the page the entry points to exists.
    if (index == 0)
        FMenu->SetSelectedItem(item);
    return page;
}

controls::TKVLayoutPanel* TDeviceFrame::AddPropertyPage(const QString& ACaption)
{
    QWidget* page = AddPlainPage(ACaption);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new controls::TKVScrollBox(page);
    auto* panel = new controls::TKVLayoutPanel;
    box->setWidget(panel);
    layout->addWidget(box, 1);
    return panel;
}

controls::TKVPropertyGroup* TDeviceFrame::AddGroup(controls::TKVLayoutPanel* APage, const QString& ACaption)
{
    auto* group = new controls::TKVPropertyGroup(APage);
    group->SetCaption(ACaption);
    // The new group already counts among the page's children, hence the minus one: the third child
    // gets position 2.
    group->SetPositionIndex(static_cast<std::int32_t>(APage->ChildControls().size()) - 1);
    return group;
}

namespace {

// Finishes a row of any kind. The row must already be created with AGroup as its parent, because
// its position is the group's child count minus one, which places it last. The text doubles as the
// object name, by which a row can be found.
template <class TRow>
TRow* PlaceRow(TRow* ARow, controls::TKVPropertyGroup* AGroup, const QString& AText)
{
    ARow->SetText(AText);
    ARow->setObjectName(AText);
    ARow->SetPositionIndex(static_cast<std::int32_t>(AGroup->ChildControls().size()) - 1);
    return ARow;
}

} // namespace

controls::TKVEditPropertyItem* TDeviceFrame::AddEditRow(controls::TKVPropertyGroup* AGroup, const QString& AText)
{
    return PlaceRow(new controls::TKVEditPropertyItem(AGroup), AGroup, AText);
}

controls::TKVButtonPropertyItem* TDeviceFrame::AddCheckRow(controls::TKVPropertyGroup* AGroup, const QString& AText)
{
    auto* row = new controls::TKVButtonPropertyItem(AGroup);
    row->DefaultButton()->SetButtonType(controls::btCheckBox);
    return PlaceRow(row, AGroup, AText);
}

controls::TKVButtonPropertyItem* TDeviceFrame::AddCommandRow(controls::TKVPropertyGroup* AGroup, const QString& AText)
{
    return PlaceRow(new controls::TKVButtonPropertyItem(AGroup), AGroup, AText);
}

controls::TKVComboBoxPropertyItem* TDeviceFrame::AddComboRow(controls::TKVPropertyGroup* AGroup, const QString& AText, bool ADropDownList)
{
    auto* row = new controls::TKVComboBoxPropertyItem(AGroup);
    row->ComboBox()->SetStyle(ADropDownList ? controls::TKVComboBox::csDropDownList : controls::TKVComboBox::csDropDown);
    row->SetAutoInvalid(false);
    return PlaceRow(row, AGroup, AText);
}

controls::TKVStdButtonPropertyItem* TDeviceFrame::AddStdButtonRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                        const QString& AButtonCaption)
{
    auto* row = new controls::TKVStdButtonPropertyItem(AGroup);
    row->Button()->setText(AButtonCaption);
    return PlaceRow(row, AGroup, AText);
}

// Row 0 holds the device name across both columns, so caption i and its value sit in row i + 1.
// The returned labels are empty and match ACaptions by index; the caller fills them.
// ACaptionLabels is appended to, not cleared.
std::vector<QLabel*> TDeviceFrame::AddOverview(QWidget* APage, const QStringList& ACaptions, QLabel*& ADeviceName,
                                               std::vector<QLabel*>* ACaptionLabels)
{
    auto* box = new QGroupBox(QStringLiteral("Overview"), APage);
    box->setObjectName(QStringLiteral("GroupOverview"));
    auto* grid = new QGridLayout(box);
    ADeviceName = new QLabel(box);
    ADeviceName->setObjectName(QStringLiteral("LabelDeviceName"));
    QFont font = ADeviceName->font();
    font.setBold(true);
    ADeviceName->setFont(font);
    grid->addWidget(ADeviceName, 0, 0, 1, 2);
    std::vector<QLabel*> values;
    for (int i = 0; i < ACaptions.size(); ++i) {
        auto* caption = new QLabel(ACaptions[i], box);
        auto* value = new QLabel(box);
        value->setObjectName(ACaptions[i]);
        grid->addWidget(caption, i + 1, 0);
        grid->addWidget(value, i + 1, 1);
        values.push_back(value);
        if (ACaptionLabels)
            ACaptionLabels->push_back(caption);
    }
    grid->setColumnStretch(1, 1);
    // Every value label and the device name can be copied.
    SetLabelCopyable(ADeviceName, true);
    for (QLabel* value : values)
        SetLabelCopyable(value, true);
    // AddPlainPage returns a page without a layout, so the caller must set one beforehand for the
    // box to be placed here; otherwise the box is merely a child of the page.
    if (APage->layout())
        APage->layout()->addWidget(box);
    return values;
}

void TDeviceFrame::SetMenuItemVisible(controls::TKVMenuItem* AItem, bool AVisible)
{
    if (!AItem)
        return;
    AItem->setVisible(AVisible);
    // Relies on the entry's index still being its tab's index, so pages must not be removed or
    // reordered after they are built.
    FPages->setTabVisible(AItem->PageControlIndex(), AVisible);
    // Hiding the selected entry moves the selection to the one captioned "Overview", so a frame
    // that hides entries needs a page with exactly that caption.
    if (!AVisible && FMenu->SelectedItem() == AItem)
        FMenu->SetSelectedItem(MenuItem(QStringLiteral("Overview")));
    FMenu->RealignKVLayout();
}

void TDeviceFrame::SetChecked(controls::TKVButtonPropertyItem* ARow, bool AValue)
{
    if (controls::TKVPropButton* button = ARow->DefaultButton())
        button->SetChecked(AValue);
}

bool TDeviceFrame::Checked(const controls::TKVButtonPropertyItem* ARow)
{
    const controls::TKVPropButton* button = ARow->DefaultButton();
    return button && button->Checked();
}

// ---- texts

QString CountText(int AValue) { return AValue == 255 ? QStringLiteral("Default") : QString::number(AValue); }

// AValue changes only on success. "12" gives 12, "DEFAULT" and "255" both give 255, and "256" or
// "-1" is refused. CountText turns 255 back into "Default", so its texts for 0 to 255 can be read
// back here.
bool ParseCount(const QString& AText, int& AValue)
{
    std::int32_t value = 0;
    if (core::TryStrToInt(AText, value)) {
        // The counts are bytes: a number outside 0..255 is refused, not cut.
        if (value < 0 || value > 255)
            return false;
        AValue = value;
        return true;
    }
    if (AText.compare(QStringLiteral("default"), Qt::CaseInsensitive) == 0) {
        AValue = 255;
        return true;
    }
    return false;
}

// Zero and negative values count as no date and give an empty text.
QString FrameDateTimeText(double AValue) { return AValue <= 0 ? QString() : core::DateTimeToStr(AValue); }

} // namespace velmora::configurators
