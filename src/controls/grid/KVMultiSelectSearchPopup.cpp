// The value filter drop-down of the data grid: the search box, the owner-drawn check list with its
// context menu, the sizing under the column caption and the close-on-focus-loss rule; and the
// highlighted-text painter shared with the list view.
#include "controls/grid/KVMultiSelectSearchPopup.h"

#include "controls/ControlsText.h"
#include "controls/search/SearchComboUnit.h"
#include "core/i18n/GNUGetText.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/Utils.h"
#include "core/ui/ScaleUnit.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace velmora::controls {

namespace {

constexpr int ItemRole = Qt::UserRole;             // the row's TSearchItem*
constexpr int ItemEnabledRole = Qt::UserRole + 1;  // the item's Enabled when the row was listed

// Where the occurrences of ASearch lie in AText, ignoring case: under the user's locale when
// upper-casing keeps the length (so that positions carry over), else by Qt's case folding.
std::vector<qsizetype> FindOccurrences(const QString& AText, const QString& ASearch)
{
    std::vector<qsizetype> positions;
    if (ASearch.isEmpty())
        return positions;
    const QString upperText = core::AnsiUpperCase(AText);
    const QString upperSearch = core::AnsiUpperCase(ASearch);
    const bool sameLength = upperText.size() == AText.size() && upperSearch.size() == ASearch.size();
    qsizetype from = 0;
    while (from <= AText.size()) {
        const qsizetype pos = sameLength ? upperText.indexOf(upperSearch, from)
                                         : AText.indexOf(ASearch, from, Qt::CaseInsensitive);
        if (pos < 0)
            break;
        positions.push_back(pos);
        from = pos + ASearch.size();
    }
    return positions;
}

bool ContainsIgnoringCase(const QString& AText, const QString& ASearch)
{
    return ASearch.isEmpty() || !FindOccurrences(AText, ASearch).empty();
}

TSearchItem* RowItem(const QListWidgetItem* AItem)
{
    return static_cast<TSearchItem*>(AItem->data(ItemRole).value<void*>());
}

bool RowEnabled(const QListWidgetItem* AItem) { return AItem->data(ItemEnabledRole).toBool(); }

bool RowChecked(const QListWidgetItem* AItem) { return AItem->checkState() == Qt::Checked; }

void SetRowChecked(QListWidgetItem* AItem, bool AChecked)
{
    AItem->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
}

bool CanTakeFocus(const QWidget* AWidget)
{
    return AWidget->isEnabled() && AWidget->isVisible() && AWidget->focusPolicy() != Qt::NoFocus;
}

} // namespace

void PaintHighlightedText(TCanvas& ACanvas, const TRect& ARect, TTextAlign AAlign, const QString& AText,
                          const QString& ASearchText, TColor ATextColor, TColor AHighlightColor)
{
    if (AText.isEmpty() || ARect.IsEmpty())
        return;
    const QString text = core::LineBreaksToSpaces(AText);
    ACanvas.SetBrushStyle(bsClear);
    const int textWidth = ACanvas.TextWidth(text);
    const int y = (ARect.Top + ARect.Bottom - ACanvas.TextHeight(text)) / 2;
    int x = ARect.Left;
    if (textWidth < ARect.Width()) {
        if (AAlign == teRight)
            x = ARect.Right - textWidth;
        else if (AAlign != teLeft)
            x = ARect.Left + (ARect.Width() - textWidth) / 2;
    }

    qsizetype done = 0;
    auto drawPart = [&](qsizetype AFrom, qsizetype ALength, TColor AColor) {
        if (ALength <= 0)
            return;
        const QString part = text.mid(AFrom, ALength);
        ACanvas.SetFontColor(AColor);
        ACanvas.TextRect(ARect, x, y, part);
        x += ACanvas.TextWidth(part);
    };
    for (const qsizetype pos : FindOccurrences(text, ASearchText)) {
        drawPart(done, pos - done, ATextColor);
        drawPart(pos, ASearchText.size(), AHighlightColor);
        done = pos + ASearchText.size();
    }
    drawPart(done, text.size() - done, ATextColor);
}

// --- the check list's rows

namespace {

// Paints a row of the check list: the check mark at the left, then the text on the row colours,
// and turns a left click on the mark (or Space) into a toggle through AOnToggle.
class TCheckListDelegate : public QStyledItemDelegate {
public:
    TCheckListDelegate(TKVMultiSelectSearchPopup* APopup, std::function<void(int)> AOnToggle)
        : QStyledItemDelegate(APopup), FPopup(APopup), FOnToggle(std::move(AOnToggle))
    {
    }

    static int CheckWidth() { return core::ScaleValue(16); }

    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex&) const override
    {
        return QSize(AOption.rect.width(), FPopup->ItemHeight());
    }

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        const QListWidget* list = FPopup->ListBox();
        const QListWidgetItem* item = list->item(AIndex.row());
        if (item == nullptr)
            return;
        const TSearchItem* searchItem = RowItem(item);
        const bool enabled = RowEnabled(item);
        const bool selected = (AOption.state & QStyle::State_Selected) != 0;
        const TRect row = TRect::FromQRect(AOption.rect);
        const TRect checkRect{row.Left, row.Top, std::min(row.Right, row.Left + CheckWidth()), row.Bottom};
        const TRect textRect{checkRect.Right, row.Top, row.Right, row.Bottom};

        TCanvas canvas(*APainter);
        canvas.SetTrace(FPopup->CanvasTrace());
        canvas.FillRect(checkRect, clWindow);
        QStyleOptionButton check;
        const int side = std::min(checkRect.Height(), core::ScaleValue(13));
        check.rect = QRect(checkRect.Left + (checkRect.Width() - side) / 2, checkRect.Top + (checkRect.Height() - side) / 2,
                           side, side);
        check.state = (RowChecked(item) ? QStyle::State_On : QStyle::State_Off) |
                      (enabled ? QStyle::State_Enabled : QStyle::State_None);
        list->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, APainter, list);

        TColor textColor = selected ? clHighlightText : clWindowText;
        if (!enabled)
            textColor = clGrayText;
        else if (searchItem != nullptr && searchItem->Error)
            textColor = clRed;
        canvas.FillRect(textRect, selected ? clHighlight : clWindow);
        canvas.SetFont(list->font());
        const TRect textArea{textRect.Left + core::ScaleValue(2), textRect.Top, textRect.Right, textRect.Bottom};
        // The marked part is what listed the row: the trimmed search text.
        PaintHighlightedText(canvas, textArea, teLeft, item->text(),
                             core::AnsiUpperCase(core::Trim(FPopup->SearchEdit()->text())), textColor, clRed);
    }

    bool editorEvent(QEvent* AEvent, QAbstractItemModel*, const QStyleOptionViewItem& AOption,
                     const QModelIndex& AIndex) override
    {
        switch (AEvent->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(AEvent);
            if (mouse->button() != Qt::LeftButton ||
                mouse->position().toPoint().x() >= AOption.rect.left() + CheckWidth())
                return false;
            if (AEvent->type() == QEvent::MouseButtonRelease)
                FOnToggle(AIndex.row());
            return true;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(AEvent)->key();
            if (key != Qt::Key_Space && key != Qt::Key_Select)
                return false;
            FOnToggle(AIndex.row());
            return true;
        }
        default:
            return false;
        }
    }

private:
    TKVMultiSelectSearchPopup* FPopup;
    std::function<void(int)> FOnToggle;
};

} // namespace

// --- the popup

TKVMultiSelectSearchPopup::TKVMultiSelectSearchPopup(QWidget* AOwner)
    : QFrame(AOwner)
{
    hide();
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAutoFillBackground(true);

    FSearchEdit = new QLineEdit(this);
    FSearchEdit->setFont(core::ScaledFont());
    FSearchEdit->setPlaceholderText(Tr("Search..."));
    FSearchEdit->installEventFilter(this);
    connect(FSearchEdit, &QLineEdit::textChanged, this, [this] { FillList(); });

    FListBox = new QListWidget(this);
    FListBox->setFrameShape(QFrame::NoFrame);
    FListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FListBox->setUniformItemSizes(true);
    FListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FListBox->setFont(core::ScaledFont());
    QPalette palette = FListBox->palette();
    palette.setColor(QPalette::Base, ToQColor(clWindow));
    FListBox->setPalette(palette);
    FListBox->setItemDelegate(new TCheckListDelegate(this, [this](int ARow) { ToggleRow(ARow); }));
    FListBox->installEventFilter(this);

    FPopupMenu = new QMenu(this);
    connect(FPopupMenu->addAction(Tr("Check all")), &QAction::triggered, this, [this] { CheckAll(); });
    connect(FPopupMenu->addAction(Tr("Uncheck all")), &QAction::triggered, this, [this] { UncheckAll(); });
    FPopupMenu->addSeparator();
    connect(FPopupMenu->addAction(Tr("Check selected")), &QAction::triggered, this, [this] { CheckSelected(); });
    connect(FPopupMenu->addAction(Tr("Uncheck selected")), &QAction::triggered, this, [this] { UncheckSelected(); });
    FPopupMenu->addSeparator();
    connect(FPopupMenu->addAction(Tr("Invert selection")), &QAction::triggered, this, [this] { InvertSelection(); });
    FListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FListBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { FPopupMenu->popup(FListBox->viewport()->mapToGlobal(APos)); });

    PlaceChildren();
}

TKVMultiSelectSearchPopup::~TKVMultiSelectSearchPopup()
{
    // The children report their focus loss while they go; nothing may be posted or filtered then.
    FSearchEdit->removeEventFilter(this);
    FListBox->removeEventFilter(this);
    FClosing = true;
}

int TKVMultiSelectSearchPopup::SearchBoxHeight() const
{
    return static_cast<int>(std::lround(core::ScaleFactor() * 21.0));
}

int TKVMultiSelectSearchPopup::ItemHeight() const { return core::ScaleValue(14); }
int TKVMultiSelectSearchPopup::ListTopMargin() const { return core::ScaleValue(3); }
int TKVMultiSelectSearchPopup::ListBottomMargin() const { return core::ScaleValue(2); }

void TKVMultiSelectSearchPopup::ClearItems()
{
    FMasterItems.clear();
    FListBox->clear();
}

void TKVMultiSelectSearchPopup::AddItem(const QString& AName, TSearchItem* ASearchItem)
{
    FMasterItems.push_back(TMasterItem{AName, ASearchItem});
}

void TKVMultiSelectSearchPopup::FillList()
{
    const QString filter = core::Trim(FSearchEdit->text());
    FListBox->setUpdatesEnabled(false);
    FListBox->clear();
    for (const TMasterItem& master : FMasterItems) {
        if (!ContainsIgnoringCase(master.Name, filter))
            continue;
        auto* row = new QListWidgetItem(master.Name, FListBox); // owned by the list
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        row->setData(ItemRole, QVariant::fromValue<void*>(master.Item));
        row->setData(ItemEnabledRole, master.Item == nullptr || master.Item->Enabled);
        SetRowChecked(row, master.Item != nullptr && master.Item->Checked);
    }
    if (FListBox->count() > 0)
        FListBox->selectionModel()->setCurrentIndex(FListBox->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    FListBox->setUpdatesEnabled(true);
}

void TKVMultiSelectSearchPopup::ApplyCheckMarks()
{
    bool changed = false;
    for (int i = 0; i < FListBox->count(); ++i) {
        QListWidgetItem* row = FListBox->item(i);
        TSearchItem* item = RowItem(row);
        if (item == nullptr || RowChecked(row) == item->Checked)
            continue;
        if (RowEnabled(row)) {
            item->Checked = RowChecked(row);
            changed = true;
            if (OnItemToggled)
                OnItemToggled(this, row->text(), item);
        } else {
            SetRowChecked(row, item->Checked);
        }
    }
    if (changed && !isHidden() && !OwnsWindow(QApplication::focusWidget()) && CanTakeFocus(FSearchEdit))
        FSearchEdit->setFocus(Qt::OtherFocusReason);
}

void TKVMultiSelectSearchPopup::SetMarks(TMarkChange AChange, bool AOnlySelected)
{
    for (int i = 0; i < FListBox->count(); ++i) {
        QListWidgetItem* row = FListBox->item(i);
        if (!RowEnabled(row) || (AOnlySelected && !row->isSelected()))
            continue;
        SetRowChecked(row, AChange == mcCheck || (AChange == mcInvert && !RowChecked(row)));
    }
    ApplyCheckMarks();
}

void TKVMultiSelectSearchPopup::CheckAll() { SetMarks(mcCheck, false); }
void TKVMultiSelectSearchPopup::UncheckAll() { SetMarks(mcUncheck, false); }
void TKVMultiSelectSearchPopup::CheckSelected() { SetMarks(mcCheck, true); }
void TKVMultiSelectSearchPopup::UncheckSelected() { SetMarks(mcUncheck, true); }
void TKVMultiSelectSearchPopup::InvertSelection() { SetMarks(mcInvert, false); }

void TKVMultiSelectSearchPopup::ToggleRow(int ARow)
{
    QListWidgetItem* row = FListBox->item(ARow);
    if (row == nullptr)
        return;
    SetRowChecked(row, !RowChecked(row));
    ApplyCheckMarks();
}

void TKVMultiSelectSearchPopup::ShowBelow(const QRect& AAnchorScreenRect)
{
    QWidget* parent = parentWidget();
    if (parent == nullptr)
        return;
    FClosing = false;
    {
        const QSignalBlocker blocker(FSearchEdit);
        FSearchEdit->clear();
    }
    FillList();

    const int searchHeight = SearchBoxHeight();
    const int rows = std::clamp(FListBox->count(), 1, 10);
    int widest = 0;
    for (const TMasterItem& master : FMasterItems)
        widest = std::max(widest, TextMetrics().TextWidth(master.Name, FListBox->font()));
    int width = widest + core::ScaleValue(21 + 16);
    if (MasterCount() > rows)
        width += FListBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FListBox);
    width += core::ScaleValue(2);
    if (AAnchorScreenRect.width() > width)
        width = AAnchorScreenRect.width();
    const int nonClientHeight = height() - contentsRect().height();
    const int popupHeight =
        nonClientHeight + searchHeight + ListTopMargin() + ListBottomMargin() + ItemHeight() * rows;

    move(parent->mapFromGlobal(AAnchorScreenRect.topLeft()));
    resize(width, popupHeight);
    PlaceChildren();
    show();
    raise();
    if (CanTakeFocus(FSearchEdit))
        FSearchEdit->setFocus(Qt::OtherFocusReason);
}

void TKVMultiSelectSearchPopup::CloseUp()
{
    if (FClosing || isHidden())
        return;
    struct TClosingGuard {
        bool& Flag;
        ~TClosingGuard() { Flag = false; }
    } guard{FClosing};
    FClosing = true;
    hide();
    if (OnCloseUp)
        OnCloseUp(this);
}

bool TKVMultiSelectSearchPopup::OwnsWindow(const QWidget* AWnd) const
{
    return AWnd != nullptr && (AWnd == this || isAncestorOf(AWnd));
}

void TKVMultiSelectSearchPopup::FocusLost()
{
    if (!FClosing && !isHidden())
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(WM_MULTISELECT_POPUP_FOCUSLOST)));
}

bool TKVMultiSelectSearchPopup::SearchKeyDown(int AKey)
{
    switch (AKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        QListWidgetItem* current = FListBox->currentItem();
        if (current != nullptr && RowEnabled(current)) {
            SetRowChecked(current, !RowChecked(current));
            ApplyCheckMarks();
        }
        return true;
    }
    case Qt::Key_Escape:
        CloseUp();
        return true;
    case Qt::Key_Down:
        if (!CanTakeFocus(FListBox))
            return false;
        FListBox->setFocus(Qt::OtherFocusReason);
        return true;
    default:
        return false;
    }
}

bool TKVMultiSelectSearchPopup::event(QEvent* AEvent)
{
    if (AEvent->type() == static_cast<QEvent::Type>(WM_MULTISELECT_POPUP_FOCUSLOST)) {
        if (!isHidden() && !FClosing && !OwnsWindow(QApplication::focusWidget()))
            CloseUp();
        return true;
    }
    return QFrame::event(AEvent);
}

bool TKVMultiSelectSearchPopup::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched != FSearchEdit && AWatched != FListBox)
        return QFrame::eventFilter(AWatched, AEvent);
    if (AEvent->type() == QEvent::FocusOut) {
        // A context menu opening over the list takes the focus only for a while.
        if (static_cast<QFocusEvent*>(AEvent)->reason() != Qt::PopupFocusReason)
            FocusLost();
    } else if (AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (AWatched == FSearchEdit)
            return SearchKeyDown(key);
        if (key == Qt::Key_Escape) {
            CloseUp();
            return true;
        }
    }
    return QFrame::eventFilter(AWatched, AEvent);
}

void TKVMultiSelectSearchPopup::resizeEvent(QResizeEvent* AEvent)
{
    QFrame::resizeEvent(AEvent);
    PlaceChildren();
}

void TKVMultiSelectSearchPopup::PlaceChildren()
{
    const QRect client = contentsRect();
    const int searchHeight = SearchBoxHeight();
    FSearchEdit->setGeometry(client.left(), client.top(), client.width(), searchHeight);
    const int listTop = client.top() + searchHeight + ListTopMargin();
    FListBox->setGeometry(client.left(), listTop, client.width(),
                          std::max(0, client.bottom() + 1 - ListBottomMargin() - listTop));
}

} // namespace velmora::controls
