// The custom fields dialog: the options' custom report fields of one kind in a grid, the name
// beside an editable value. The dialog lists the options' own field objects, so what the operator
// enters is the options' value for the result file. User-interface thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <vector>

class QPushButton;

namespace velmora::core {
class TCustomField;
enum TCustomFieldType : std::uint8_t;
} // namespace velmora::core

namespace velmora::controls {
class TKVCellInput;
class TKVCellProps;
class TKVDrawGrid;
} // namespace velmora::controls

namespace velmora::procedure {

class TCustomFieldsForm : public QDialog {
public:
    explicit TCustomFieldsForm(QWidget* AOwner = nullptr);
    ~TCustomFieldsForm() override;

    // Lists every field of the options of AType in the options' order; for any kind but
    // cfPredefined their values are cleared first, so nothing entered for an earlier unit remains.
    void Init(core::TCustomFieldType AType);
    // Lists AFields (not owned) as they are.
    void SetFields(const std::vector<core::TCustomField*>& AFields);
    std::int32_t NumOfFields() const { return static_cast<std::int32_t>(FCustomFields.size()); }
    const std::vector<core::TCustomField*>& CustomFields() const { return FCustomFields; }

    // Below the header row: the field's name in column 0, its value in column 1.
    void GridCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps) const;
    // Text entered in column 1 of a field's row becomes the field's value.
    void GridCellInput(int ACol, int ARow, const controls::TKVCellInput& ACellInput);

    controls::TKVDrawGrid* Grid() const { return FGrid; }
    // "OK": closes with the accepted result.
    QPushButton* Button1() const { return FButton1; }

private:
    controls::TKVDrawGrid* FGrid = nullptr;
    QPushButton* FButton1 = nullptr;
    std::vector<core::TCustomField*> FCustomFields;
};

} // namespace velmora::procedure
