// The custom serial-number editor: the lock, adding and renaming keys, reading the units of the
// controller (system serial numbers and modules included, twice without change), Copy and Paste
// through the clipboard (names and numbers with "_" and "/" included), export and import.
#include "app/tools/CustomSerialNumbersEditorFormUnit.h"

#include "app/devicelist/DeviceListFixture.h"
#include "app/tools/ToolsTestHelpers.h"
#include "controls/KVToolButton.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/ui/UserDialogs.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

using toolstests::TToolsDialogScope;

// A unit with a serial number, an optional system serial number and modules.
class TCustomSNUnit : public devicelisttest::TFrameTestUnit {
public:
    bool SupportsSystemSerialNumber() override { return !A.SystemSerial.isEmpty(); }
};

class CustomSerialNumbersEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPreviousDialogs = core::SetUserDialogs(FUserDialogs);
        FForm.SetUUTController(&FController);
    }
    void TearDown() override { core::SetUserDialogs(FPreviousDialogs); }

    controls::TKVCellProps Cell(int ACol, int ARow)
    {
        controls::TKVCellProps props;
        props.InitFromColumn(FForm.KVDrawGridSerialNumbers->Columns()[static_cast<std::size_t>(ACol)]);
        FForm.KVDrawGridSerialNumbers->OnCellGetProps(FForm.KVDrawGridSerialNumbers, ACol, ARow, props);
        return props;
    }
    void Input(int ACol, int ARow, const QString& AText)
    {
        controls::TKVCellInput input;
        input.SetText(AText);
        FForm.KVDrawGridSerialNumbers->OnCellInput(FForm.KVDrawGridSerialNumbers, ACol, ARow, input);
    }
    int RowOf(const QString& AKey) const { return static_cast<int>(FForm.MKSerialNumbersList().indexOf(AKey)) + 1; }
    void Unlock()
    {
        FDialogs.Answers.push_back(core::mrYes);
        FForm.KVToolButtonLocked->Click();
    }
    TCustomSNUnit* AddUnit(const QString& AName, const QString& ASerial, const QString& ASystemSerial = QString())
    {
        auto unit = devices::TUnitUnderTest::Create<TCustomSNUnit>();
        unit->A.Name = AName;
        unit->A.Serial = ASerial;
        unit->A.SystemSerial = ASystemSerial;
        TCustomSNUnit* raw = unit.get();
        FUnits.push_back(std::move(unit));
        return raw;
    }
    void InstallUnits()
    {
        auto list = std::make_unique<devices::TUnitUnderTestList>(true);
        for (auto& unit : FUnits)
            list->Add(std::move(unit));
        FUnits.clear();
        FController.SetUUTList(std::move(list));
    }
    std::optional<procedure::TCustomSerialNumberProp> Entry(const QString& AKey)
    {
        return FForm.CustomSerialNumbers().TryGetValue(AKey);
    }

    TToolsDialogScope FDialogs;
    std::shared_ptr<core::TRecordingUserDialogs> FUserDialogs = std::make_shared<core::TRecordingUserDialogs>();
    std::shared_ptr<core::IUserDialogs> FPreviousDialogs;
    core::TManualDispatcher FDispatcher;
    core::TMainThreadServices FServices{&FDispatcher};
    devices::TKVDaqControllerInstance FDaq;
    devices::TUnitUnderTestController FController;
    std::vector<std::unique_ptr<TCustomSNUnit>> FUnits;
    TCustomSerialNumbersEditorForm FForm;
};

TEST_F(CustomSerialNumbersEditor, ANewEditorIsLockedUntilTheOperatorSaysYes)
{
    EXPECT_TRUE(FForm.Locked());
    EXPECT_FALSE(FForm.KVToolButtonAdd->isEnabled());
    EXPECT_FALSE(FForm.KVToolButtonRemove->isEnabled());
    EXPECT_EQ(FForm.KVToolButtonLocked->Caption(), QStringLiteral("Unlock"));
    FForm.CustomSerialNumbers().AddOrSetValue(QStringLiteral("D000000001"), {});
    FForm.UpdateGrid();
    EXPECT_EQ(Cell(3, 1).KVGridColType(), controls::ctText);
    Input(3, 1, QStringLiteral("C-1"));
    EXPECT_EQ(Entry(QStringLiteral("D000000001"))->CustomSerialNumber(), QString());

    FDialogs.Answers.push_back(core::mrNo);
    FForm.KVToolButtonLocked->Click();
    EXPECT_TRUE(FForm.Locked());
    ASSERT_EQ(FDialogs.Messages.size(), 1U);
    EXPECT_EQ(FDialogs.Messages[0].Text, QStringLiteral("Are you sure you want to unlock?"));
    Unlock();
    EXPECT_FALSE(FForm.Locked());
    EXPECT_TRUE(FForm.KVToolButtonAdd->isEnabled());
    EXPECT_EQ(FForm.KVToolButtonLocked->Caption(), QStringLiteral("Lock"));
    EXPECT_EQ(Cell(3, 1).KVGridColType(), controls::ctEditText);
    Input(3, 1, QStringLiteral("C-1"));
    EXPECT_EQ(Entry(QStringLiteral("D000000001"))->CustomSerialNumber(), QStringLiteral("C-1"));
    FForm.KVToolButtonLocked->Click();
    EXPECT_TRUE(FForm.Locked());
    EXPECT_EQ(FDialogs.Messages.size(), 2U);
}

TEST_F(CustomSerialNumbersEditor, AddedKeysAreTheSmallestFreeNumbersAndOnlyValidRenamesMove)
{
    Unlock();
    for (int i = 0; i < 3; ++i)
        FForm.KVToolButtonAdd->Click();
    EXPECT_EQ(FForm.CustomSerialNumbers().Count(), 3);
    for (const char* key : {"0", "1", "2"}) {
        ASSERT_TRUE(Entry(QString::fromLatin1(key)));
        EXPECT_EQ(Cell(2, RowOf(QString::fromLatin1(key))).CellState(), controls::csError);
    }
    Input(1, RowOf(QStringLiteral("1")), QStringLiteral("Rack"));
    Input(3, RowOf(QStringLiteral("1")), QStringLiteral("CUST-7"));

    struct TCase {
        const char* NewKey;
        bool Moves;
    };
    const TCase cases[] = {{"C123456789", false}, {"d123456789", false}, {"D1234567", false}, {"D12345678G", false},
                           {"D123456789", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.NewKey);
        Input(2, RowOf(QStringLiteral("1")) > 0 ? RowOf(QStringLiteral("1")) : 1, QString::fromLatin1(c.NewKey));
        EXPECT_EQ(Entry(QString::fromLatin1(c.NewKey)).has_value(), c.Moves);
        EXPECT_EQ(Entry(QStringLiteral("1")).has_value(), !c.Moves);
    }
    const auto moved = Entry(QStringLiteral("D123456789"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->DeviceName(), QStringLiteral("Rack"));
    EXPECT_EQ(moved->CustomSerialNumber(), QStringLiteral("CUST-7"));
    EXPECT_EQ(Cell(2, RowOf(QStringLiteral("D123456789"))).CellState(), controls::csNormal);
    FForm.KVToolButtonAdd->Click();
    EXPECT_TRUE(Entry(QStringLiteral("1")));
}

TEST_F(CustomSerialNumbersEditor, ReadingTheUnitsAddsSystemSerialsAndModulesOnce)
{
    AddUnit(QStringLiteral("Rack"), QStringLiteral("D000000010"), QStringLiteral("DA17000001"));
    TCustomSNUnit* amplified = AddUnit(QStringLiteral("Box"), QStringLiteral("D000000020"));
    amplified->A.Amplifiers = true;
    amplified->A.MaxModules = 2;
    amplified->AddModule(QStringLiteral("STG"), QStringLiteral("D000000021"));
    TCustomSNUnit* hidden = AddUnit(QStringLiteral("No properties"), QStringLiteral("D000000030"));
    hidden->A.Properties = false;
    InstallUnits();

    FForm.KVToolButtonReadFromDevice->Click();
    EXPECT_EQ(FForm.CustomSerialNumbers().Count(), 4);
    EXPECT_EQ(Entry(QStringLiteral("D000000010"))->DeviceName(), QStringLiteral("Rack"));
    EXPECT_EQ(Entry(QStringLiteral("DA17000001"))->DeviceName(), QStringLiteral("Rack (System SN)"));
    EXPECT_EQ(Entry(QStringLiteral("D000000021"))->DeviceName(), QStringLiteral("STG"));
    EXPECT_FALSE(Entry(QStringLiteral("D000000030")));
    EXPECT_EQ(FForm.KVDrawGridSerialNumbers->RowCount(), 5);

    Unlock();
    Input(1, RowOf(QStringLiteral("D000000010")), QStringLiteral("Renamed"));
    FForm.KVToolButtonReadFromDevice->Click();
    EXPECT_EQ(FForm.CustomSerialNumbers().Count(), 4);
    EXPECT_EQ(Entry(QStringLiteral("D000000010"))->DeviceName(), QStringLiteral("Renamed"));
    EXPECT_TRUE(FDialogs.Messages.size() == 1U); // only the unlock question
}

TEST_F(CustomSerialNumbersEditor, CopyThenPasteIntoAnEmptyEditorGivesTheSameEntries)
{
    const struct {
        const char* Key;
        const char* Name;
        const char* Custom;
    } entries[] = {{"D000000001", "Rack_1/left", "CU_01/A"},
                   {"D000000002", "Plain", ""},
                   {"D00000000A", "Box / spare", "X_Y"}};
    for (const auto& e : entries) {
        procedure::TCustomSerialNumberProp prop;
        prop.SetDeviceName(QString::fromLatin1(e.Name));
        prop.SetCustomSerialNumber(QString::fromLatin1(e.Custom));
        FForm.CustomSerialNumbers().AddOrSetValue(QString::fromLatin1(e.Key), prop);
    }
    FForm.UpdateGrid();
    FForm.ToClipboardButton->click();
    EXPECT_TRUE(FDialogs.Clipboard->Text.contains(QStringLiteral("Rack_1/left\tD000000001\tCU_01/A\r\n")));

    TCustomSerialNumbersEditorForm second;
    second.GetFromClipboardButton->click();
    EXPECT_EQ(second.CustomSerialNumbers().Count(), 3);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.Key);
        const auto entry = second.CustomSerialNumbers().TryGetValue(QString::fromLatin1(e.Key));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->DeviceName(), QString::fromLatin1(e.Name));
        EXPECT_EQ(entry->CustomSerialNumber(), QString::fromLatin1(e.Custom));
    }
    EXPECT_EQ(second.KVDrawGridSerialNumbers->RowCount(), 4);
}

TEST_F(CustomSerialNumbersEditor, PasteTakesLfLinesAndSkipsShortOnesOrOnesWithoutSerial)
{
    FDialogs.Clipboard->Text = QStringLiteral("A\tD000000001\tC1\n"
                                              "too\tshort\n"
                                              "B\t\tC2\r\n"
                                              "C\tD000000003\tC3\textra\n");
    FForm.PasteFromClipboard();
    EXPECT_EQ(FForm.CustomSerialNumbers().Keys().size(), 2);
    EXPECT_EQ(Entry(QStringLiteral("D000000001"))->CustomSerialNumber(), QStringLiteral("C1"));
    EXPECT_EQ(Entry(QStringLiteral("D000000003"))->CustomSerialNumber(), QStringLiteral("C3"));
}

TEST_F(CustomSerialNumbersEditor, RemoveAsksOnlyWithASelectionAndExportWritesWhatWasChosen)
{
    QTemporaryDir dir;
    for (const char* key : {"D000000001", "D000000002", "D000000003"})
        FForm.CustomSerialNumbers().AddOrSetValue(QString::fromLatin1(key), {});
    FForm.UpdateGrid();
    Unlock();
    FForm.KVToolButtonRemove->Click();
    EXPECT_EQ(FDialogs.Messages.size(), 1U);
    EXPECT_EQ(FForm.CustomSerialNumbers().Count(), 3);

    const QString firstKey = FForm.MKSerialNumbersList()[0];
    const QString secondKey = FForm.MKSerialNumbersList()[1];
    FForm.KVDrawGridSerialNumbers->SelectRows({1, 2});
    const QString file = dir.filePath(QStringLiteral("list.xml"));
    FDialogs.Answers.push_back(core::mrYes);
    FUserDialogs->Answer(true, {file});
    FForm.KVToolButtonExport->Click();
    EXPECT_EQ(FDialogs.Texts().back(), QStringLiteral("Successfully exported."));
    ASSERT_FALSE(FUserDialogs->Requests.empty());
    EXPECT_EQ(FUserDialogs->Requests.back().Values, QStringList{QStringLiteral("CustomSerialNumbersList.xml")});

    FDialogs.Answers.push_back(core::mrYes);
    FForm.KVToolButtonRemove->Click();
    EXPECT_EQ(FDialogs.Texts().back(), QStringLiteral("Delete selected items?"));
    EXPECT_EQ(FForm.CustomSerialNumbers().Count(), 1);

    TCustomSerialNumbersEditorForm second;
    FUserDialogs->Answer(true, {file});
    second.KVToolButtonImportClick();
    EXPECT_EQ(FDialogs.Texts().back(), QStringLiteral("Successfully imported."));
    EXPECT_EQ(second.CustomSerialNumbers().Count(), 2);
    EXPECT_TRUE(second.CustomSerialNumbers().ContainsKey(firstKey));
    EXPECT_TRUE(second.CustomSerialNumbers().ContainsKey(secondKey));

    FUserDialogs->Answer(true, {dir.filePath(QStringLiteral("missing.xml"))});
    second.KVToolButtonImportClick();
    EXPECT_EQ(FDialogs.Texts().back(), QStringLiteral("Failed to import serial numbers list."));
}

} // namespace
} // namespace velmora::app
