// The custom fields dialog over the control set's data grid.
#include "procedure/ui/CustomFieldsFormUnit.h"

#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/options/CalOptionsUnit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::procedure {

namespace {

// Shows custom fields in a two-column grid and writes edits straight into them. Init picks the
// fields of one kind from the options and hands them to SetFields, which keeps the pointers and
// sizes the grid; the grid's callbacks then read and write through those pointers by row. The
// field objects must therefore stay alive while the dialog lists them.
constexpr int CustomFieldsColumnWidth = 200;

} // namespace

TCustomFieldsForm::TCustomFieldsForm(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("Custom fields"));
    resize(434, 377);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FGrid = new controls::TKVDrawGrid(this);
    // Only the header row exists until SetFields adds one row per field.
    FGrid->SetGridSize(1, 2);
    FGrid->SetColumn(0, QStringLiteral("Name"), controls::ctText, true, CustomFieldsColumnWidth,
                     QStringLiteral("Name"));
    FGrid->SetColumn(1, QStringLiteral("Value"), controls::ctEditText, true, CustomFieldsColumnWidth,
                     QStringLiteral("Value"));
    FGrid->ApplyColumns();
    FGrid->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellProps& AProps) {
        GridCellGetProps(ACol, ARow, AProps);
    };
    FGrid->OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellInput& AInput) {
        GridCellInput(ACol, ARow, AInput);
    };
    layout->addWidget(FGrid, 1);

    auto* panel = new QWidget(this);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->addStretch(1);
    FButton1 = new QPushButton(QStringLiteral("OK"), panel);
    FButton1->setDefault(true);
    panelLayout->addWidget(FButton1);
    layout->addWidget(panel);
    // Accepting copies nothing, because GridCellInput has already stored each entry in its field.
    QObject::connect(FButton1, &QPushButton::clicked, this, &QDialog::accept);
}

TCustomFieldsForm::~TCustomFieldsForm() = default;

void TCustomFieldsForm::Init(core::TCustomFieldType AType)
{
    std::vector<core::TCustomField*> fields;
    const core::TCustomFieldsList& list = core::CalOptions().CustomFields();
    for (int i = 0; i < list.Count(); ++i) {
        core::TCustomField* field = list.Items(i);
        if (field->CFType != AType)
            continue;
        // Clears the options' own object, not a copy, so the earlier value is gone even if nothing
        // new is entered.
        if (AType != core::cfPredefined)
            field->Value.clear();
        fields.push_back(field);
    }
    SetFields(fields);
}

void TCustomFieldsForm::SetFields(const std::vector<core::TCustomField*>& AFields)
{
    FCustomFields = AFields;
    // The extra row is the header, so an empty list leaves one row.
    FGrid->SetRowCount(1 + NumOfFields());
    FGrid->ApplyColumns();
    FGrid->InvalidateGrid();
}

void TCustomFieldsForm::GridCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps) const
{
    if (ARow < 1 || ARow > NumOfFields())
        return;
    // Row 1 maps to index 0 and row 3 to index 2; the range check above keeps the index valid.
    const core::TCustomField& field = *FCustomFields[static_cast<std::size_t>(ARow - 1)];
    if (ACol == 0)
        ACellProps.SetText(field.Name);
    else if (ACol == 1)
        ACellProps.SetText(field.Value);
}

void TCustomFieldsForm::GridCellInput(int ACol, int ARow, const controls::TKVCellInput& ACellInput)
{
    // The column is checked here as well as in the grid's column type, so input for the name
    // column changes nothing.
    if (ACol != 1 || ARow < 1 || ARow > NumOfFields())
        return;
    FCustomFields[static_cast<std::size_t>(ARow - 1)]->Value = ACellInput.Text();
}

} // namespace velmora::procedure
