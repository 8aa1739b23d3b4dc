// The data grid's columns editor: the list rules (positions, moving, showing, widths, decimals,
// defaults, undo) in TKVDrawGridEditorModel and the dialog that shows them.
#include "controls/grid/KVGridColumnsEditor.h"

#include "controls/ControlsText.h"
#include "controls/KVEdit.h"
#include "controls/KVPageControl.h"
#include "controls/KVTabControl.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/properties/KVPropertyGroup.h"
#include "controls/properties/KVPropertyItem.h"
#include "controls/search/KVSearchEdit.h"
#include "core/MessageDialogUnit.h"
#include "core/i18n/GNUGetText.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/ScaleUnit.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>

#include <algorithm>

namespace velmora::controls {

namespace {

constexpr int MaxColumnWidth = GridMaxColumnWidth;
constexpr int MaxDecimals = 16;

// A whole number in AText (blanks around it allowed); false when it does not convert.
bool ToWholeNumber(const QString& AText, int& AValue)
{
    bool ok = false;
    AValue = core::Trim(AText).toInt(&ok);
    return ok;
}

} // namespace

int GridColumnDecimals(const TKVGridColumn& AColumn)
{
    if (!IsNumberColType(AColumn.ColType) || AColumn.NumberFormat != cfCustomFormat)
        return -1;
    const QString& format = AColumn.CustomFormatStr;
    if (!format.startsWith(QLatin1String("%.")) || format.indexOf(QLatin1Char('f')) != format.size() - 1)
        return -1;
    int digits = 0;
    if (!ToWholeNumber(format.mid(2, format.size() - 3), digits))
        return -1;
    return std::clamp(digits, 0, MaxDecimals);
}

// --- the model

void TKVDrawGridEditorModel::Initiate(TKVGridColumns& AColumns)
{
    FColumns = &AColumns;
    FUndoColumns = AColumns;
    FillList();
    if (!FRows.empty())
        SelectRow(0);
}

void TKVDrawGridEditorModel::SetSearchText(const QString& AValue)
{
    FSearchText = AValue;
    FillList();
}

void TKVDrawGridEditorModel::FillList()
{
    FRows.clear();
    FSelectedRow = -1;
    if (FColumns == nullptr)
        return;
    const QString search = core::LowerCase(FSearchText);
    const int count = static_cast<int>(FColumns->size());
    for (int position = 0; position < count; ++position) {
        const int index = ColumnAtPosition(position);
        if (index < 0)
            continue;
        const TKVGridColumn& column = (*FColumns)[static_cast<std::size_t>(index)];
        if (column.Unavailable || (!search.isEmpty() && !core::LowerCase(column.Name).contains(search)))
            continue;
        FRows.push_back(TKVColumnsListRow{column.Name, position, column.Visible});
    }
}

void TKVDrawGridEditorModel::SelectRow(int ARow)
{
    FSelectedRow = ARow >= 0 && ARow < static_cast<int>(FRows.size()) ? ARow : -1;
}

int TKVDrawGridEditorModel::SelectedPosition() const
{
    return FSelectedRow >= 0 ? FRows[static_cast<std::size_t>(FSelectedRow)].Position : -1;
}

int TKVDrawGridEditorModel::ColumnAtPosition(int APosition) const
{
    if (FColumns == nullptr || APosition < 0)
        return -1;
    for (std::size_t i = 0; i < FColumns->size(); ++i)
        if ((*FColumns)[i].SortIndex == APosition)
            return static_cast<int>(i);
    return -1;
}

TKVGridColumn* TKVDrawGridEditorModel::SelectedColumn() const
{
    const int index = ColumnAtPosition(SelectedPosition());
    return index >= 0 ? &(*FColumns)[static_cast<std::size_t>(index)] : nullptr;
}

bool TKVDrawGridEditorModel::CanMoveUp() const { return SelectedPosition() > FirstMovablePosition(); }

bool TKVDrawGridEditorModel::CanMoveDown() const
{
    const int position = SelectedPosition();
    return FColumns != nullptr && position >= FirstMovablePosition() &&
           position < static_cast<int>(FColumns->size()) - 1;
}

bool TKVDrawGridEditorModel::CanShow() const
{
    const TKVGridColumn* column = SelectedColumn();
    return column != nullptr && SelectedPosition() >= FirstMovablePosition() && !column->Visible;
}

bool TKVDrawGridEditorModel::CanHide() const
{
    const TKVGridColumn* column = SelectedColumn();
    return column != nullptr && SelectedPosition() >= FirstMovablePosition() && column->Visible;
}

int TKVDrawGridEditorModel::SelectedWidth() const
{
    const TKVGridColumn* column = SelectedColumn();
    return column != nullptr ? column->Width : 0;
}

int TKVDrawGridEditorModel::SelectedDecimals() const
{
    const TKVGridColumn* column = SelectedColumn();
    return column != nullptr ? GridColumnDecimals(*column) : -1;
}

void TKVDrawGridEditorModel::ToggleVisible()
{
    TKVGridColumn* column = SelectedColumn();
    if (column == nullptr)
        return;
    if (FFixedFirstColumn && column == &FColumns->front())
        column->Visible = true;
    else
        column->Visible = !column->Visible;
    FRows[static_cast<std::size_t>(FSelectedRow)].Checked = column->Visible;
}

void TKVDrawGridEditorModel::Move(int ADelta)
{
    if ((ADelta < 0 && !CanMoveUp()) || (ADelta > 0 && !CanMoveDown()))
        return;
    const int position = SelectedPosition();
    const int from = ColumnAtPosition(position);
    const int to = ColumnAtPosition(position + ADelta);
    if (from < 0 || to < 0)
        return;
    std::swap((*FColumns)[static_cast<std::size_t>(from)].SortIndex, (*FColumns)[static_cast<std::size_t>(to)].SortIndex);
    FillList();
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Position == position + ADelta)
            SelectRow(static_cast<int>(i));
}

void TKVDrawGridEditorModel::MoveUp() { Move(-1); }
void TKVDrawGridEditorModel::MoveDown() { Move(1); }

void TKVDrawGridEditorModel::SetWidthText(const QString& AText)
{
    TKVGridColumn* column = SelectedColumn();
    int width = 0;
    if (column != nullptr && ToWholeNumber(AText, width) && width >= 0 && width <= MaxColumnWidth)
        column->Width = width;
}

void TKVDrawGridEditorModel::SetDigitsText(const QString& AText)
{
    TKVGridColumn* column = SelectedColumn();
    int digits = 0;
    if (column != nullptr && ToWholeNumber(AText, digits))
        column->CustomFormatStr = QStringLiteral("%.%1f").arg(std::clamp(digits, 0, MaxDecimals));
}

void TKVDrawGridEditorModel::Defaults()
{
    if (FColumns == nullptr)
        return;
    for (TKVGridColumn& column : *FColumns) {
        column.Visible = column.DefaultVisible;
        column.Width = core::ScaleValue(column.DefaultWidth);
        column.CustomFormatStr = column.DefaultFormatStr;
        column.SortIndex = column.DefaultSortIndex;
    }
    FillList();
}

int TKVDrawGridEditorModel::VisibleCount() const
{
    if (FColumns == nullptr)
        return 0;
    return static_cast<int>(std::count_if(FColumns->begin(), FColumns->end(),
                                          [](const TKVGridColumn& AColumn) { return AColumn.Visible; }));
}

void TKVDrawGridEditorModel::RestoreColumns()
{
    if (FColumns == nullptr)
        return;
    // Record by record into the same storage: the grid keeps its array.
    const std::size_t count = std::min(FColumns->size(), FUndoColumns.size());
    for (std::size_t i = 0; i < count; ++i)
        (*FColumns)[i] = FUndoColumns[i];
}

// --- the dialog

namespace {

// Rows of the columns list: 14 pixels high at 96 dpi, asked for at paint time so that the height
// follows the screen for every refill.
class TColumnsRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
        size.setHeight(core::ScaleValue(14));
        return size;
    }
};

QPushButton* MakeButton(QWidget* AParent, const char* ACaption)
{
    auto* button = new QPushButton(Tr(ACaption), AParent);
    button->setFixedSize(75, 25);
    button->setAutoDefault(false);
    return button;
}

TKVEdit* MakeNumberEdit(QWidget* AParent, int AMax)
{
    auto* edit = new TKVEdit(AParent);
    edit->Validator().SetValidateType(vtInteger);
    edit->Validator().SetMinValue(0);
    edit->Validator().SetMaxValue(AMax);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setAlignment(Qt::AlignCenter);
    edit->setFixedWidth(75);
    return edit;
}

} // namespace

TKVDrawGridEditor::TKVDrawGridEditor(QWidget* AParent)
    : QDialog(AParent)
{
    setObjectName(QStringLiteral("KVDrawGridEditor"));
    setWindowTitle(Tr("Choose columns"));
    setFixedSize(378, 545);
    ShowMessage = [](const QString& AText) { core::RoutedShowMessage(AText); };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    FTabControl = new TKVTabControl(this);
    FTabControl->Tabs().Add(Tr("Columns"));
    FTabControl->Tabs().Add(Tr("Settings"));
    root->addWidget(FTabControl);

    FPageControl = new TKVPageControl(this);
    FPageControl->SetTabsVisible(false);
    auto* columnsSheet = new QWidget;
    auto* settingsSheet = new QWidget;
    FPageControl->addTab(columnsSheet, Tr("Columns"));
    FPageControl->addTab(settingsSheet, Tr("Settings"));
    root->addWidget(FPageControl, 1);
    FTabControl->OnChange = [this](TKVTabControl* ASender) { FPageControl->setCurrentIndex(ASender->TabIndex()); };
    BuildColumnsSheet(columnsSheet);
    BuildSettingsSheet(settingsSheet);

    auto* bottomPanel = new QWidget(this);
    bottomPanel->setObjectName(QStringLiteral("KVDrawGridEditorBottomPanel"));
    bottomPanel->setFixedHeight(37);
    auto* bottom = new QHBoxLayout(bottomPanel);
    bottom->setContentsMargins(0, 6, 8, 6);
    bottom->setSpacing(6);
    bottom->addStretch(1);
    FButtonOK = MakeButton(bottomPanel, "OK");
    FButtonOK->setDefault(true);
    FButtonCancel = MakeButton(bottomPanel, "Cancel");
    bottom->addWidget(FButtonOK);
    bottom->addWidget(FButtonCancel);
    root->addWidget(bottomPanel);
    connect(FButtonOK, &QPushButton::clicked, this, [this] { accept(); });
    connect(FButtonCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TKVDrawGridEditor::~TKVDrawGridEditor() = default;

void TKVDrawGridEditor::BuildColumnsSheet(QWidget* ASheet)
{
    auto* sheet = new QVBoxLayout(ASheet);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);

    auto* topPanel = new QWidget(ASheet);
    topPanel->setFixedHeight(50);
    auto* top = new QVBoxLayout(topPanel);
    top->setContentsMargins(5, 6, 87, 4);
    top->setSpacing(3);
    top->addWidget(new QLabel(Tr("Select columns you wish to display"), topPanel));
    FSearchEdit = new TKVSearchEdit(topPanel);
    FSearchEdit->setFixedHeight(19);
    top->addWidget(FSearchEdit);
    sheet->addWidget(topPanel);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(5, 0, 0, 0); // the left panel
    middle->setSpacing(0);
    FListBoxColumns = new QListWidget(ASheet);
    FListBoxColumns->setSelectionMode(QAbstractItemView::SingleSelection);
    FListBoxColumns->setUniformItemSizes(true);
    FListBoxColumns->setItemDelegate(new TColumnsRowDelegate(FListBoxColumns));
    middle->addWidget(FListBoxColumns, 1);

    auto* rightPanel = new QWidget(ASheet);
    rightPanel->setFixedWidth(82);
    auto* right = new QVBoxLayout(rightPanel);
    right->setContentsMargins(7, 0, 0, 0);
    right->setSpacing(6); // 31 pixels from one button to the next
    FButtonMoveUp = MakeButton(rightPanel, "Move up");
    FButtonMoveDown = MakeButton(rightPanel, "Move down");
    FButtonShow = MakeButton(rightPanel, "Show");
    FButtonHide = MakeButton(rightPanel, "Hide");
    FButtonDefault = MakeButton(rightPanel, "Default");
    right->addWidget(FButtonMoveUp);
    right->addWidget(FButtonMoveDown);
    right->addWidget(FButtonShow);
    right->addWidget(FButtonHide);
    right->addStretch(1);
    right->addWidget(FButtonDefault);
    middle->addWidget(rightPanel);
    sheet->addLayout(middle, 1);

    auto* bottomPanel = new QWidget(ASheet);
    bottomPanel->setFixedHeight(50);
    auto* bottom = new QGridLayout(bottomPanel);
    bottom->setContentsMargins(5, 2, 7, 2);
    bottom->setHorizontalSpacing(6);
    bottom->setVerticalSpacing(2);
    FEditColumnWidth = MakeNumberEdit(bottomPanel, MaxColumnWidth);
    FEditNumOfDigits = MakeNumberEdit(bottomPanel, MaxDecimals);
    FLabelNumOfDigits = new QLabel(Tr("Number of digits"), bottomPanel);
    bottom->addWidget(new QLabel(Tr("Width of selected column (in pixels)"), bottomPanel), 0, 0);
    bottom->addWidget(FEditColumnWidth, 0, 1, Qt::AlignRight);
    bottom->addWidget(FLabelNumOfDigits, 1, 0);
    bottom->addWidget(FEditNumOfDigits, 1, 1, Qt::AlignRight);
    bottom->setColumnStretch(0, 1);
    sheet->addWidget(bottomPanel);

    FSearchEdit->OnChange = [this](TKVSearchEdit* ASender) {
        FModel.SetSearchText(ASender->Text());
        ShowRows();
        UpdateControls();
    };
    connect(FListBoxColumns, &QListWidget::currentRowChanged, this, [this] { RowClicked(); });
    connect(FListBoxColumns, &QListWidget::itemChanged, this, [this](QListWidgetItem* AItem) { RowCheckChanged(AItem); });
    connect(FButtonMoveUp, &QPushButton::clicked, this, [this] {
        FModel.MoveUp();
        ShowRows();
        UpdateControls();
    });
    connect(FButtonMoveDown, &QPushButton::clicked, this, [this] {
        FModel.MoveDown();
        ShowRows();
        UpdateControls();
    });
    connect(FButtonShow, &QPushButton::clicked, this, [this] { ToggleVisible(); });
    connect(FButtonHide, &QPushButton::clicked, this, [this] { ToggleVisible(); });
    connect(FButtonDefault, &QPushButton::clicked, this, [this] {
        FModel.Defaults();
        ShowRows();
        UpdateControls();
    });
    FEditColumnWidth->OnChange = [this](TKVEdit* ASender) {
        if (!FSelfChange)
            FModel.SetWidthText(ASender->text());
    };
    FEditNumOfDigits->OnChange = [this](TKVEdit* ASender) {
        if (!FSelfChange)
            FModel.SetDigitsText(ASender->text());
    };
}

void TKVDrawGridEditor::BuildSettingsSheet(QWidget* ASheet)
{
    auto* sheet = new QVBoxLayout(ASheet);
    sheet->setContentsMargins(0, 0, 0, 0);
    FSettingsLayoutPanel = new TKVLayoutPanel(ASheet);
    sheet->addWidget(FSettingsLayoutPanel, 1);
    FGeneralGroup = new TKVPropertyGroup(FSettingsLayoutPanel);
    FColorGradientProp = new TKVButtonPropertyItem(FGeneralGroup);
    FColorGradientProp->SetText(Tr("Apply color gradient on multi selection"));
    FColorGradientProp->Buttons().Items(0)->SetButtonType(btCheckBox);
}

void TKVDrawGridEditor::Initiate(TKVDrawGrid& AGrid)
{
    FGrid = &AGrid;
    FModel.Initiate(AGrid.Columns());
    ShowRows();
    UpdateControls();
    FColorGradientProp->Buttons().Items(0)->SetChecked(AGrid.MakeColorGradient());
}

void TKVDrawGridEditor::SetFixedFirstColumn(bool AValue)
{
    FModel.SetFixedFirstColumn(AValue);
    UpdateControls();
}

bool TKVDrawGridEditor::ColorGradientChecked() const { return FColorGradientProp->Buttons().Items(0)->Checked(); }

void TKVDrawGridEditor::ShowRows()
{
    FSelfChange = true;
    FListBoxColumns->clear();
    for (const TKVColumnsListRow& row : FModel.Rows()) {
        auto* item = new QListWidgetItem(row.Name, FListBoxColumns); // owned by the list
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setData(Qt::UserRole, row.Position);
        item->setCheckState(row.Checked ? Qt::Checked : Qt::Unchecked);
    }
    if (FModel.SelectedRow() >= 0)
        FListBoxColumns->setCurrentRow(FModel.SelectedRow());
    else
        FListBoxColumns->setCurrentRow(-1);
    FSelfChange = false;
}

void TKVDrawGridEditor::UpdateControls()
{
    FSelfChange = true;
    FButtonMoveUp->setEnabled(FModel.CanMoveUp());
    FButtonMoveDown->setEnabled(FModel.CanMoveDown());
    FButtonShow->setEnabled(FModel.CanShow());
    FButtonHide->setEnabled(FModel.CanHide());
    FEditColumnWidth->setText(QString::number(FModel.SelectedWidth()));
    const int decimals = FModel.SelectedDecimals();
    FEditNumOfDigits->setEnabled(decimals >= 0);
    FLabelNumOfDigits->setEnabled(decimals >= 0);
    FEditNumOfDigits->setText(QString::number(std::max(decimals, 0)));
    FSelfChange = false;
}

void TKVDrawGridEditor::RowClicked()
{
    if (FSelfChange)
        return;
    FModel.SelectRow(FListBoxColumns->currentRow());
    UpdateControls();
}

void TKVDrawGridEditor::RowCheckChanged(QListWidgetItem* AItem)
{
    if (FSelfChange)
        return;
    // A click on a check box selects its row first, as the list box of the platform does.
    const int row = FListBoxColumns->row(AItem);
    if (row != FModel.SelectedRow()) {
        FSelfChange = true;
        FListBoxColumns->setCurrentRow(row);
        FSelfChange = false;
        FModel.SelectRow(row);
    }
    ToggleVisible();
}

void TKVDrawGridEditor::ToggleVisible()
{
    FModel.ToggleVisible();
    const int row = FModel.SelectedRow();
    if (row >= 0) {
        FSelfChange = true;
        FListBoxColumns->item(row)->setCheckState(FModel.Rows()[static_cast<std::size_t>(row)].Checked ? Qt::Checked
                                                                                                      : Qt::Unchecked);
        FSelfChange = false;
    }
    UpdateControls();
}

void TKVDrawGridEditor::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    FSearchEdit->SetFocus();
    // Once more after the window's activation, which otherwise focuses the first button.
    QMetaObject::invokeMethod(
        this, [this] { FSearchEdit->SetFocus(); }, Qt::QueuedConnection);
}

void TKVDrawGridEditor::accept()
{
    if (FModel.VisibleCount() == 0) {
        if (ShowMessage)
            ShowMessage(Tr("At least one column must be visible"));
        return;
    }
    if (FGrid != nullptr)
        FGrid->SetMakeColorGradient(ColorGradientChecked());
    QDialog::accept();
}

void TKVDrawGridEditor::reject()
{
    FModel.RestoreColumns();
    QDialog::reject();
}

} // namespace velmora::controls
