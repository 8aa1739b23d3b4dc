// The grid's clipboard: the table text rules (quoting, the quote-aware reading of pasted tables),
// copying and pasting through the grid and the owner, hidden columns and pasting into one column.
#include "GridInteractionOwner.h"

#include "controls/grid/KVDrawGridTextLogic.h"
#include "core/runtime/Utils.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::controls::controltests {
namespace {

// A table written by Python's csv module (dialect "excel-tab", CR LF records), the way spreadsheets
// put cells with line breaks, quotes and Tabs on the clipboard.
const QString SpreadsheetTable = QStringLiteral("Name\tNote\tValue\r\n"
                                                "Ch 1\t\"line one\r\nline two\"\t5\r\n"
                                                "Ch 2\t\"say \"\"hi\"\"\nbye\"\t\"tab\there\"\r\n"
                                                "Ch 3\t\tx\r\n");

TEST(GridClipboard, ParsesQuotedFieldsWithLineBreaksTabsAndDoubledQuotes)
{
    const QList<QStringList> rows = ParseClipboardTable(SpreadsheetTable);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (QStringList{"Name", "Note", "Value"}));
    EXPECT_EQ(rows[1], (QStringList{"Ch 1", "line one\r\nline two", "5"}));
    EXPECT_EQ(rows[2], (QStringList{"Ch 2", "say \"hi\"\nbye", "tab\there"}));
    EXPECT_EQ(rows[3], (QStringList{"Ch 3", "", "x"}));
}

TEST(GridClipboard, RecordsEndAtEveryKindOfLineBreak)
{
    struct TCase {
        const char* Text;
        QList<QStringList> Expected;
    };
    const TCase cases[] = {
        {"", {}},
        {"a\tb", {{"a", "b"}}},
        {"a\r\nb\nc\rd\r\n", {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"a\r\n\r\nb", {{"a"}, {""}, {"b"}}},
        {"a\t", {{"a", ""}}},
        // An opening quote that nothing closes is plain text and does not swallow the rest.
        {"\"open\tx\r\ny", {{"\"open", "x"}, {"y"}}},
        // A lone inner quote not followed by a separator stays.
        {"\"5\" cable\r\nz\"\tq", {{"5\" cable\r\nz", "q"}}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParseClipboardTable(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
}

TEST(GridClipboard, CopiedTableWithMultiLineCellsReadsBackUnchanged)
{
    const QList<QStringList> table = {
        {"Name", "Comment"},
        {"Ch 1", "first\r\nsecond"},
        {"Ch 2", "ends with a quote \"x\"\r\n"},
        {"Ch 3", "only\nline feed"},
        {"Ch 4", "plain \"quoted\" word"},
    };
    QList<QStringList> copied;
    for (const QStringList& row : table) {
        QStringList cells;
        for (const QString& cell : row)
            cells.append(QuoteCopyText(cell));
        copied.append(cells);
    }
    const QString text = JoinClipboardTable(copied);
    EXPECT_FALSE(text.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(ParseClipboardTable(text), table);

    // Pasting into one column reads the same values as single lines.
    QStringList column;
    for (const QStringList& row : table)
        column.append(QuoteCopyText(row[1]));
    EXPECT_EQ(ParseClipboardLines(column.join(QStringLiteral("\r\n"))),
              (QStringList{"Comment", "first\r\nsecond", "ends with a quote \"x\"\r\n", "only\nline feed",
                           "plain \"quoted\" word"}));
}

TEST(GridClipboard, ColumnPasteKeepsTabsOfUnquotedLines)
{
    EXPECT_EQ(ParseClipboardLines(QStringLiteral("a\tb\r\n\"c\r\nd\"\r\ne")),
              (QStringList{"a\tb", "c\r\nd", "e"}));
}

TEST(GridClipboard, QuotesOnlyTextsWithLineBreaks)
{
    EXPECT_EQ(QuoteCopyText(QStringLiteral("a \"b\"\tc")), QStringLiteral("a \"b\"\tc"));
    EXPECT_EQ(QuoteCopyText(QStringLiteral("a\rb")), QStringLiteral("\"a\rb\""));
    EXPECT_EQ(QuoteCopyText(QStringLiteral("\"a\"\nb")), QStringLiteral("\"\"\"a\"\"\nb\""));
}

TEST(GridClipboard, ColorTextsRoundTrip)
{
    // 0x00BBGGRR: pure red is $0000FF, blue comes first.
    EXPECT_EQ(ColorCopyText(0x0000FF), QStringLiteral("$0000FF"));
    EXPECT_EQ(ColorCopyText(0xD7D5D7), QStringLiteral("$D7D5D7"));
    core::TColor color = 0;
    ASSERT_TRUE(TryParsePastedColor(ColorCopyText(0x123456), color));
    EXPECT_EQ(color, 0x123456);
    ASSERT_TRUE(TryParsePastedColor(QStringLiteral("255"), color));
    EXPECT_EQ(color, 255);
    EXPECT_FALSE(TryParsePastedColor(QStringLiteral("red"), color));
    EXPECT_FALSE(TryParsePastedColor(QString(), color));
}

TEST(GridClipboard, HiddenColumnsListBreaksBeforeEveryFifthName)
{
    EXPECT_EQ(HiddenColumnsList({}), QString());
    EXPECT_EQ(HiddenColumnsList({"A"}), QStringLiteral("\r\nA"));
    EXPECT_EQ(HiddenColumnsList({"A", "B", "C", "D", "E", "F"}), QStringLiteral("\r\nA, B, C, D, E, \r\nF"));
    EXPECT_EQ(HiddenColumnsQuestion({"Gain"}),
              QStringLiteral("The following columns are not visible but were found. Do you want to paste them as "
                             "well?\r\n\r\nGain"));
}

class GridClipboardPaste : public ::testing::Test {
protected:
    GridClipboardPaste()
        : FOwner({{"Name", ctText},
                  {"Note", ctEditText},
                  {"Gain", ctEditNumber},
                  {"On", ctCheckBox},
                  {"Colour", ctColor},
                  {"Pick", ctCombobox}})
    {
        FOwner.RecordActions([this](int ACol, int ARow, TKVCellAction& AAction) {
            FOwner.Rows[static_cast<std::size_t>(ARow - 1)][static_cast<std::size_t>(ACol)] = AAction.ButtonDownState();
        });
        FOwner.SetRows({{"Ch 1", "first\r\nsecond", 1.5, true, 0x0000FF, "A"},
                        {"Ch 2", "say \"hi\"\r\n", 2.25, false, 0x123456, "B"},
                        {"Ch 3", "plain", -3.0, false, 0xFFFFFF, "C"}});
    }
    TKVDrawGrid& Grid() { return *FOwner.Grid; }
    TInteractionOwner FOwner;
};

TEST_F(GridClipboardPaste, CopiedCellTextsByType)
{
    EXPECT_EQ(Grid().CellCopyText(1, 0), QStringLiteral("Note"));
    EXPECT_EQ(Grid().CellCopyText(1, 1), QStringLiteral("\"first\r\nsecond\""));
    EXPECT_EQ(Grid().CellCopyText(2, 2), QStringLiteral("2.25"));
    EXPECT_EQ(Grid().CellCopyText(3, 1), QStringLiteral("True"));
    EXPECT_EQ(Grid().CellCopyText(3, 2), QStringLiteral("False"));
    EXPECT_EQ(Grid().CellCopyText(4, 2), QStringLiteral("$123456"));
}

TEST_F(GridClipboardPaste, CopyingVisibleColumnsAndPastingBackSendsNothing)
{
    Grid().CopyTable(false);
    const QString copied = core::GetClipboardText();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("Name\tNote\tGain\tOn\tColour\tPick\r\nCh 1\t\"first\r\nsecond\"\t")));
    Grid().PasteTable();
    EXPECT_TRUE(FOwner.Events.empty());
}

TEST_F(GridClipboardPaste, PastedTableRestoresChangedCellsIncludingMultiLineTexts)
{
    Grid().CopyTable(true);
    const auto original = FOwner.Rows;
    FOwner.Rows[0][1] = QStringLiteral("changed");
    FOwner.Rows[1][1] = QStringLiteral("also changed");
    FOwner.Rows[0][3] = false;
    FOwner.Rows[2][4] = 0;
    FOwner.Rows[2][5] = QStringLiteral("Z");
    Grid().PasteTable();
    EXPECT_EQ(FOwner.Rows, original);
    // Each changed cell: one start, its input or action (marked as pasting), one stop.
    EXPECT_EQ(FOwner.Count("start"), 5);
    EXPECT_EQ(FOwner.Count("stop"), 5);
    for (const TGridEvent& event : FOwner.Inputs)
        EXPECT_TRUE(event.IsPasting) << event.Col << "," << event.Row;
    ASSERT_EQ(FOwner.Actions.size(), 1u);
    EXPECT_TRUE(FOwner.Actions[0].IsPasting);
    EXPECT_TRUE(FOwner.Actions[0].ButtonDownState);
}

TEST_F(GridClipboardPaste, RowsAreFoundByKeyAndColumnsByName)
{
    // The key in the first field; the other columns in another order, an unknown column, an unknown
    // key and a case-only difference.
    core::SetClipboardText(QStringLiteral("Name\tGain\tExtra\tNote\r\n"
                                          "Ch 3\t7\tx\tPLAIN\r\n"
                                          "Ch 9\t8\tx\tnew\r\n"
                                          "Ch 1\t9\tx\t\"multi\r\nline\"\r\n"));
    Grid().PasteTable();
    ASSERT_EQ(FOwner.Inputs.size(), 3u);
    EXPECT_EQ(FOwner.Inputs[0], (TGridEvent("input", 2, 3, QStringLiteral("7"), KVGridNoColor, true)));
    EXPECT_EQ(FOwner.Inputs[1], (TGridEvent("input", 2, 1, QStringLiteral("9"), KVGridNoColor, true)));
    EXPECT_EQ(FOwner.Inputs[2], (TGridEvent("input", 1, 1, QStringLiteral("multi\r\nline"), KVGridNoColor, true)));
}

TEST_F(GridClipboardPaste, HiddenColumnsAreAskedForOnce)
{
    for (const bool answer : {false, true}) {
        FOwner.Events.clear();
        FOwner.Inputs.clear();
        Grid().Columns()[1].Visible = false;
        Grid().Columns()[2].Unavailable = true;
        Grid().ApplyColumns();
        QStringList questions;
        Grid().ModalHooks.Confirm = [&](TKVDrawGrid*, const QString& AMessage) {
            questions.append(AMessage);
            return answer;
        };
        core::SetClipboardText(QStringLiteral("Name\tNote\tGain\tPick\r\nCh 1\tn1\t5\t%1\r\nCh 2\tn2\t6\tB\r\n")
                                   .arg(answer ? QStringLiteral("C") : QStringLiteral("D")));
        Grid().PasteTable();
        ASSERT_EQ(questions.size(), 1);
        EXPECT_EQ(questions[0], HiddenColumnsQuestion({"Note", "Gain"}));
        std::set<int> columns;
        for (const TGridEvent& event : FOwner.Inputs)
            columns.insert(event.Col);
        EXPECT_EQ(columns, answer ? (std::set<int>{1, 2, 5}) : (std::set<int>{5})) << answer;
    }
}

TEST_F(GridClipboardPaste, UnavailableGroupControlFirstColumnKeysOnTheFirstField)
{
    TInteractionOwner owner({{"Tree", ctGroupControl}, {"Name", ctText}, {"Note", ctEditText}});
    owner.SetRows({{0, "Ch 1", "a"}, {0, "Ch 2", "b"}});
    owner.Grid->Columns()[0].Unavailable = true;
    owner.Grid->ApplyColumns();
    owner.Grid->CopyTable(false);
    EXPECT_EQ(core::GetClipboardText(), QStringLiteral("Name\tNote\r\nCh 1\ta\r\nCh 2\tb"));
    core::SetClipboardText(QStringLiteral("Name\tNote\r\nCh 2\tnew"));
    owner.Grid->PasteTable();
    ASSERT_EQ(owner.Inputs.size(), 1u);
    EXPECT_EQ(owner.Inputs[0], (TGridEvent("input", 2, 2, QStringLiteral("new"), KVGridNoColor, true)));
}

TEST_F(GridClipboardPaste, PastingLinesIntoAColumnStopsAtTheLastRow)
{
    FOwner.SelectCells(1, 2, {2});
    Grid().PasteIntoColumn(QStringLiteral("x\r\n\"y\r\nz\"\r\nlost"));
    ASSERT_EQ(FOwner.Inputs.size(), 2u);
    EXPECT_EQ(FOwner.Inputs[0], (TGridEvent("input", 1, 2, QStringLiteral("x"), KVGridNoColor, true)));
    EXPECT_EQ(FOwner.Inputs[1], (TGridEvent("input", 1, 3, QStringLiteral("y\r\nz"), KVGridNoColor, true)));
    EXPECT_EQ(Grid().CursorRow(), 3);
    EXPECT_TRUE(Grid().IsCellSelected(1, 2));
    EXPECT_TRUE(Grid().IsCellSelected(1, 3));
    EXPECT_FALSE(Grid().IsCellSelected(1, 1));
    EXPECT_TRUE(Grid().MultilineSelect());
}

TEST_F(GridClipboardPaste, CopySelectionJoinsTheSelectedCellsOfTheCursorColumn)
{
    FOwner.SelectCells(1, 1, {1, 3});
    Grid().CopySelection();
    EXPECT_EQ(core::GetClipboardText(), QStringLiteral("\"first\r\nsecond\"\r\nplain"));
    // ... and pasting it into the same cells sends nothing.
    FOwner.SelectCells(1, 1, {1});
    Grid().PasteIntoColumn(QStringLiteral("\"first\r\nsecond\""));
    EXPECT_TRUE(FOwner.Inputs.empty());
}

} // namespace
} // namespace velmora::controls::controltests
