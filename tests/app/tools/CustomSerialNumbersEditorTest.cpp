// The custom serial-number editor: the lock, adding and renaming keys, reading the units of the
// controller (system serial numbers and modules included, twice without change), Copy and Paste
// through the clipboard (names and numbers with "_" and "/" included), export and import, and the
// tool bar and column captions as drawn at 96 and 192 dpi.
#include "app/tools/CustomSerialNumbersEditorFormUnit.h"

#include "app/devicelist/DeviceListFixture.h"
#include "app/tools/ToolsTestHelpers.h"
#include "controls/IconLoaderUnit.h"
#include "controls/KVToolButton.h"
#include "controls/OverpaintUnit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/ui/ScaleUnit.h"
#include "core/ui/UserDialogs.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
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

// The alpha channel of an SVG drawn at ASize, the shape an icon of it shows.
QImage CustomSNSvgShape(const QString& AFile, int ASize)
{
    QImage image(ASize, ASize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(AFile);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_Alpha8);
}

// The share of pixels whose coverage differs by more than a quarter: near 0 for the same drawing.
double CustomSNShapeDifference(const QImage& A, const QImage& B)
{
    const QImage a = A.convertToFormat(QImage::Format_Alpha8);
    const QImage b = B.convertToFormat(QImage::Format_Alpha8).scaled(a.size());
    int different = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            different += std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x])) > 64;
    return double(different) / double(a.width() * a.height());
}

TEST(CustomSerialNumbersEditorLook, ToolIconsAreTheThemesSymbolsAndNoCaptionOrColumnHeaderIsCut)
{
    const QString theme = QStringLiteral("/usr/share/icons/Adwaita/scalable/");
    if (!QFileInfo::exists(theme + QStringLiteral("actions/list-add-symbolic.svg")))
        GTEST_SKIP() << "the icon theme of scripts/install-deps is not installed";
    const int normalDpi = core::ScreenPixelsPerInch();
    for (const int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        core::SetScreenPixelsPerInch(dpi);
        TCustomSerialNumbersEditorForm form;
        controls::TCanvasTrace trace;
        struct TToolCase {
            controls::TKVToolButton* Button;
            const char* ThemeFile; // the symbol the theme draws for it; nullptr: our own drawing
        };
        const TToolCase tools[] = {{form.KVToolButtonAdd, "actions/list-add-symbolic.svg"},
                                   {form.KVToolButtonRemove, "actions/list-remove-symbolic.svg"},
                                   {form.KVToolButtonImport, nullptr},
                                   {form.KVToolButtonExport, nullptr},
                                   {form.KVToolButtonReadFromDevice, "actions/view-refresh-symbolic.svg"},
                                   {form.KVToolButtonLocked, "status/system-lock-screen-symbolic.svg"}};
        for (const TToolCase& tool : tools)
            tool.Button->SetCanvasTrace(&trace);
        form.show();
        QCoreApplication::processEvents();
        (void)form.grab();

        controls::TIconLoader loader;
        loader.SetIconType(controls::itColor);
        const QImage placeholder = loader.GetPNGIcon(QStringLiteral("ICON"), 32)->Image();
        for (const TToolCase& tool : tools) {
            SCOPED_TRACE(tool.Button->IconName().toStdString());
            const controls::TPNGIcon* icon = tool.Button->Icon();
            ASSERT_NE(icon, nullptr);
            EXPECT_GT(CustomSNShapeDifference(icon->Image(), placeholder), 0.05) << "the placeholder square";
            if (tool.ThemeFile != nullptr) {
                EXPECT_LT(CustomSNShapeDifference(
                              icon->Image(), CustomSNSvgShape(theme + QLatin1String(tool.ThemeFile), icon->Width())),
                          0.05);
            }
            EXPECT_EQ(icon->Width(), core::ScaleValue(24));
        }
        // Every caption is drawn whole, "Lock" as well as "Unlock".
        QStringList drawn;
        for (const controls::TCanvasTextRecord& record : trace.Texts)
            drawn << record.Text;
        EXPECT_TRUE(drawn.contains(QStringLiteral("Read from device"))) << drawn.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(drawn.contains(QStringLiteral("Unlock"))) << drawn.join(QLatin1Char('|')).toStdString();
        trace.Texts.clear();
        form.SetLocked(false);
        (void)form.grab();
        drawn.clear();
        for (const controls::TCanvasTextRecord& record : trace.Texts)
            drawn << record.Text;
        EXPECT_TRUE(drawn.contains(QStringLiteral("Lock"))) << drawn.join(QLatin1Char('|')).toStdString();
        for (const TToolCase& tool : tools)
            tool.Button->SetCanvasTrace(nullptr);

        // Each column header fits its column in the caption font, and at the default size all
        // four columns are in view.
        const QFontMetrics metrics(core::ScaledFont());
        int total = 0;
        controls::TKVDrawGrid& grid = *form.KVDrawGridSerialNumbers;
        for (int col = 0; col < 4; ++col) {
            const QString caption = grid.Columns()[std::size_t(col)].Name;
            EXPECT_GE(grid.ColWidths(col) - 2 * controls::TextMargin, metrics.horizontalAdvance(caption))
                << caption.toStdString();
            total += grid.ColWidths(col);
        }
        EXPECT_LE(total, grid.viewport()->width());
        form.hide();
    }
    core::SetScreenPixelsPerInch(normalDpi);
}

} // namespace
} // namespace velmora::app
