// Fuzz target grid_layout: the input is a settings document whose root element holds a data
// grid's layout ("Grid": version, columns with visibility, width, number format and sort
// position, row groups, colour gradient), as a form stores it. The root's attribute "Dpi" gives
// the screen's pixels per inch (96 when missing), "Groups" whether the group states are read too.
// Restoring a layout never raises, the restored grid paints and shows its cell texts without
// raising, and the layout saved from it restores to a grid that saves the same layout again.
#include "FuzzSupport.h"

#include "controls/grid/KVDrawGrid.h"
#include "core/MessageDialogUnit.h"
#include "core/ui/ScaleUnit.h"
#include "core/xml/XMLSetupUnit.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <memory>

namespace gridlayoutfuzz {
namespace {

using namespace velmora::controls;
using velmora::core::PVzNode;
using velmora::core::TXMLSetup;

struct TGridColumnSpec {
    const char* Name;
    TKVGridColType Type;
};

constexpr TGridColumnSpec KColumns[] = {
    {"Group", ctGroupControl}, {"Name", ctText}, {"Value", ctNumber}, {"Edit", ctEditNumber},
    {"Check", ctCheckBox},     {"Note", ctEditText},
};
constexpr int KRows = 6;

QVariant CellValue(int ACol, int ARow)
{
    static const double numbers[KRows] = {0.0, 1.5, -2.25e7, std::numeric_limits<double>::quiet_NaN(), 1e300, -0.001};
    switch (KColumns[ACol].Type) {
    case ctNumber:
    case ctEditNumber: return numbers[ARow % KRows] * (ACol + 1);
    case ctCheckBox: return (ARow & 1) != 0;
    default: return QStringLiteral("%1-%2").arg(KColumns[ACol].Name).arg(ARow);
    }
}

// A grid with the columns above (80 design pixels, key "K" + name), KRows data rows and one group.
std::unique_ptr<TKVDrawGrid> MakeGrid()
{
    auto grid = std::make_unique<TKVDrawGrid>();
    const int columns = static_cast<int>(std::size(KColumns));
    grid->SetColCount(columns);
    for (int i = 0; i < columns; ++i)
        grid->SetColumn(i, QLatin1String(KColumns[i].Name), KColumns[i].Type, true, 80,
                        QStringLiteral("K") + QLatin1String(KColumns[i].Name));
    grid->ApplyColumns();
    grid->OnCellGetProps = [](TKVDrawGrid*, int ACol, int ARow, TKVCellProps& AProps) {
        if (ARow <= 0 || ARow > KRows || ACol < 0 || ACol >= static_cast<int>(std::size(KColumns)))
            return;
        const QVariant value = CellValue(ACol, ARow - 1);
        switch (AProps.KVGridColType()) {
        case ctNumber:
        case ctEditNumber: AProps.SetNumber(value.toDouble()); break;
        case ctCheckBox: AProps.SetButtonDown(value.toBool()); break;
        case ctGroupControl: break;
        default: AProps.SetText(value.toString()); break;
        }
    };
    grid->OnSetGroups = [](TKVDrawGrid*, TKVGridGroups& AGroups) {
        AGroups.SetGroup(QStringLiteral("G"), 1, true);
        AGroups.AddElement(QStringLiteral("G"), 2);
        AGroups.AddElement(QStringLiteral("G"), 3);
        AGroups.SetGroup(QStringLiteral("H"), 4, false);
        AGroups.AddElement(QStringLiteral("H"), 5);
    };
    grid->SetRowCount(KRows + 1);
    grid->resize(420, 260);
    return grid;
}

QByteArray SaveLayout(TKVDrawGrid& AGrid, bool AGroups)
{
    TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("Form"), 1);
    setup.SetWrite(true);
    AGrid.UpdateXML(setup, setup.StartNode(), AGroups);
    QByteArray text;
    setup.SaveToString(text, true);
    return text;
}

void RestoreLayout(TKVDrawGrid& AGrid, TXMLSetup& ASetup, bool AGroups)
{
    ASetup.SetWrite(false);
    AGrid.UpdateXML(ASetup, ASetup.StartNode(), AGroups);
}

void PaintAndShow(TKVDrawGrid& AGrid)
{
    QImage image(AGrid.viewport()->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    QPainter painter(&image);
    AGrid.PaintCells(painter);
    painter.end();
    for (int row = 0; row < AGrid.RowCount(); ++row)
        for (int col = 0; col < AGrid.ColCount(); ++col)
            AGrid.GetCells(col, row);
}

} // namespace
} // namespace gridlayoutfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    velmora::core::SetMessageDialogHook([](const QString&, velmora::core::TMsgDlgType, const velmora::core::TMsgDlgButtons&,
                                           velmora::core::TModalResult ADefault, velmora::core::TSoundFile) { return ADefault; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace gridlayoutfuzz;
    return velmora::fuzz::RunInput([&] {
        TXMLSetup setup;
        if (!setup.LoadFromString(QByteArray(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize)), false))
            return;
        const int dpi = std::clamp(setup.ReadNodePropInt(setup.StartNode(), QStringLiteral("Dpi"), 96), 48, 480);
        const bool groups = setup.ReadNodePropBoolean(setup.StartNode(), QStringLiteral("Groups"), true);
        velmora::core::SetScreenPixelsPerInch(dpi);

        auto grid = MakeGrid();
        RestoreLayout(*grid, setup, groups);
        PaintAndShow(*grid);
        const QByteArray saved = SaveLayout(*grid, groups);

        auto again = MakeGrid();
        TXMLSetup savedSetup;
        VELMORA_FUZZ_CHECK(savedSetup.LoadFromString(saved, false));
        RestoreLayout(*again, savedSetup, groups);
        PaintAndShow(*again);
        const QByteArray savedAgain = SaveLayout(*again, groups);
        VELMORA_FUZZ_CHECK_MSG(savedAgain == saved, QStringLiteral("saved:\n  %1\nrestored and saved again:\n  %2")
                                                        .arg(velmora::fuzz::Visible(saved.left(3000)),
                                                             velmora::fuzz::Visible(savedAgain.left(3000))));
    });
}
