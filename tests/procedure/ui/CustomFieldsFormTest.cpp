// The custom fields dialog: which of the options' fields it lists for each kind and which values it
// clears, what the operator types into the grid's value column, and how the procedure's asking of
// custom fields reaches it through the registered user interface (with the alert sound, or not at
// all without fields of the kind or on an unattended station).
#include "procedure/ui/CustomFieldsFormUnit.h"

#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "controls/grid/KVInplaceEdit.h"
#include "core/options/CalOptionsUnit.h"
#include "procedure/ProcedureUserInterface.h"
#include "procedure/ui/ProcedureFormsFixtures.h"
#include "procedure/ui/ProcedureUserInterfaceForms.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace velmora::procedure {
namespace {

using procedureuitests::ProcedureFormsFixture;

// Seeds four fields whose insertion order the tests rely on: items 0 (Operator) and 3 (Batch) are
// asked before a calibration, 1 (Lab) is predefined, 2 (Seal) is asked after. The gap between the
// two of one kind shows that a grid row is not an option index: Batch is row 2 of its dialog but
// item 3 of the options.
class CustomFieldsDialog : public ProcedureFormsFixture {
protected:
    void SetUp() override
    {
        ProcedureFormsFixture::SetUp();
        FOptions.CustomFields().AddField(QStringLiteral("Operator"), QStringLiteral("last unit"),
                                         core::cfBeforeCalibration);
        FOptions.CustomFields().AddField(QStringLiteral("Lab"), QStringLiteral("Room 2"), core::cfPredefined);
        FOptions.CustomFields().AddField(QStringLiteral("Seal"), QStringLiteral("last unit"), core::cfAfterCalibration);
        FOptions.CustomFields().AddField(QStringLiteral("Batch"), QStringLiteral("B7"), core::cfBeforeCalibration);
    }
    QStringList OptionValues()
    {
        // Reads the options and not the grid, in index order, so a comparison shows what the
        // dialog wrote back and that fields of other kinds were left alone.
        QStringList values;
        for (int i = 0; i < FOptions.CustomFields().Count(); ++i)
            values << FOptions.CustomFields().Items(i)->Value;
        return values;
    }
    // The grid's rows below the header as "name=value".
    static QStringList GridRows(TCustomFieldsForm& AForm)
    {
        QStringList rows;
        controls::TKVDrawGrid& grid = *AForm.Grid();
        for (int row = 1; row < grid.StaticRowCount(); ++row)
            rows << grid.GetCells(0, row) + QLatin1Char('=') + grid.GetCells(1, row);
        return rows;
    }
    // Clicks the cell and types AText into its editor, then Enter.
    static void TypeIntoCell(TCustomFieldsForm& AForm, int ACol, int ARow, const QString& AText)
    {
        controls::TKVDrawGrid& grid = *AForm.Grid();
        const controls::TRect cell = grid.CellRect(ACol, ARow);
        grid.DoMouseDown(controls::mbLeft, controls::TShiftState{}, cell.Left + 3, cell.Top + 3);
        grid.DoMouseUp(controls::mbLeft, controls::TShiftState{}, cell.Left + 3, cell.Top + 3);
        grid.StartInplaceEdit(true);
        // A cell that refuses editing causes no failure here; the caller has to check the options
        // or the grid to see whether the text arrived.
        controls::TKVInplaceEdit* editor = grid.InplaceEditor();
        if (editor == nullptr || !editor->IsOpen())
            return; // the cell takes no input
        for (const QChar ch : AText)
            editor->DoKeyPress(ch, controls::TShiftState{});
        int key = Qt::Key_Return;
        editor->DoKeyDown(key, controls::TShiftState{});
    }
};

TEST_F(CustomFieldsDialog, ListsTheFieldsOfOneKindAndClearsAllButPredefinedValues)
{
    struct TCase {
        const char* Name;
        core::TCustomFieldType Type;
        QStringList Rows;
        QStringList Values; // of the options, in their order
    };
    // Init empties only the fields of the kind it is given, and predefined ones not even then: for
    // cfBeforeCalibration items 0 and 3 become empty, while "Room 2" and Seal's "last unit" stay.
    const TCase cases[] = {
        {"BeforeCalibration", core::cfBeforeCalibration, {"Operator=", "Batch="}, {"", "Room 2", "last unit", ""}},
        {"AfterCalibration", core::cfAfterCalibration, {"Seal="}, {"last unit", "Room 2", "", "B7"}},
        {"Predefined", core::cfPredefined, {"Lab=Room 2"}, {"last unit", "Room 2", "last unit", "B7"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Init writes through to the shared options, so values emptied by an earlier case are put
        // back first. Item 1 needs no reset because no case clears a predefined value.
        FOptions.CustomFields().Items(0)->Value = QStringLiteral("last unit");
        FOptions.CustomFields().Items(2)->Value = QStringLiteral("last unit");
        FOptions.CustomFields().Items(3)->Value = QStringLiteral("B7");
        TCustomFieldsForm form;
        form.Init(c.Type);
        EXPECT_EQ(form.NumOfFields(), c.Rows.size());
        EXPECT_EQ(form.Grid()->StaticRowCount(), 1 + c.Rows.size());
        EXPECT_EQ(GridRows(form), c.Rows);
        EXPECT_EQ(OptionValues(), c.Values);
    }
    // This form gets no Init: its title, captions and columns must already stand after
    // construction.
    TCustomFieldsForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Custom fields"));
    EXPECT_EQ(form.Grid()->GetCells(0, 0), QStringLiteral("Name"));
    EXPECT_EQ(form.Grid()->GetCells(1, 0), QStringLiteral("Value"));
    EXPECT_EQ(form.Grid()->Columns()[0].ColType, controls::ctText);
    EXPECT_EQ(form.Grid()->Columns()[1].ColType, controls::ctEditText);
    EXPECT_EQ(form.Grid()->Columns()[1].UniqueKey, QStringLiteral("Value"));
    EXPECT_EQ(form.Grid()->Columns()[1].DefaultWidth, 200);
}

TEST_F(CustomFieldsDialog, WhatIsTypedAsAValueBecomesTheOptionsValue)
{
    TCustomFieldsForm form;
    form.Init(core::cfBeforeCalibration);
    form.show();
    // Lets the shown window finish its layout, since the clicks below are aimed at cell
    // rectangles.
    QApplication::processEvents();

    // Row 2 is the second field of the kind, Batch, so the text must reach option item 3 and not
    // item 2.
    TypeIntoCell(form, 1, 2, QStringLiteral("B8"));
    TypeIntoCell(form, 0, 1, QStringLiteral("Renamed")); // names are not edited
    controls::TKVCellInput header;
    header.SetText(QStringLiteral("Header"));
    // Calls the input handler directly for the header. Row 0 belongs to no field, so no option may
    // change.
    form.GridCellInput(1, 0, header);

    EXPECT_EQ(OptionValues(), (QStringList{"", "Room 2", "last unit", "B8"}));
    EXPECT_EQ(FOptions.CustomFields().Items(0)->Name, QStringLiteral("Operator"));
    EXPECT_EQ(GridRows(form), (QStringList{"Operator=", "Batch=B8"}));
    form.Button1()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(CustomFieldsDialog, TheProcedureAsksThroughTheRegisteredFormsOnlyWhenThereIsSomethingToAsk)
{
    struct TCase {
        const char* Name;
        bool Automation;
        bool RemoveBeforeFields;
        QStringList Dialogs; // the rows each shown dialog listed
        QStringList Sounds;
        QStringList Values;
    };
    // The cases share the options and run in this order. The second starts with Operator holding
    // "typed" from the first and expects it empty, so an unattended station still clears the
    // values although no dialog or sound appears. The third deletes fields for good and therefore
    // has to come last.
    const TCase cases[] = {
        {"FieldsOfTheKind", false, false, {"Operator=,Batch="}, {"Alert1.wav"}, {"typed", "Room 2", "last unit", ""}},
        {"AnUnattendedStation", true, false, {}, {}, {"", "Room 2", "last unit", ""}},
        {"NoFieldOfTheKind", false, true, {}, {}, {"Room 2", "last unit"}},
    };
    TProcedureUserInterfaceForms forms;
    SetProcedureUserInterface(&forms);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FSounds.Clear();
        FOptions.SetAutomationModeEnabled(c.Automation);
        if (c.RemoveBeforeFields) {
            // The higher index goes first; deleting item 0 before it would move Batch from 3 to 2.
            FOptions.CustomFields().Delete(3);
            FOptions.CustomFields().Delete(0);
        }
        QStringList dialogs;
        // AskCustomFields blocks while its dialog is open, so the operator's part hangs on a zero
        // timer that fires from the dialog's own event loop. Where no dialog opens, the timer is
        // destroyed at the end of the pass without having fired, and the list of dialogs stays
        // empty.
        QTimer operatorAtTheStation;
        operatorAtTheStation.setSingleShot(true);
        QObject::connect(&operatorAtTheStation, &QTimer::timeout, [&]() {
            auto* form = dynamic_cast<TCustomFieldsForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            // Taken before typing, so the rows show the values as Init left them.
            dialogs << GridRows(*form).join(QLatin1Char(','));
            TypeIntoCell(*form, 1, 1, QStringLiteral("typed"));
            form->Button1()->click();
        });
        operatorAtTheStation.start(0);
        AskCustomFields(core::cfBeforeCalibration);

        EXPECT_EQ(dialogs, c.Dialogs);
        EXPECT_EQ(FSounds.Played(), c.Sounds);
        EXPECT_EQ(OptionValues(), c.Values);
    }
    // The registration holds the address of a local object, so it is withdrawn before that object
    // goes away.
    SetProcedureUserInterface(nullptr);
}

} // namespace
} // namespace velmora::procedure
