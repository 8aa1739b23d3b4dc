// The data grid's payload objects: cell properties with the number, date, file-size and duration
// texts, combo items, the bus-speed cell painter, the row-group tree with its XML state and the
// menu texts.
#include "controls/grid/KVDrawGridTypes.h"

#include "controls/KVComponentsCommon.h"
#include "controls/search/SearchComboUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/ESBDates.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/TimeFormatter.h"
#include "core/ui/ScaleUnit.h"
#include "core/xml/XMLSetupUnit.h"

#include <algorithm>
#include <cmath>

namespace velmora::controls {

namespace {

TTimeDisplay GTimeDisplay = tdDefault;

} // namespace

TTimeDisplay GridTimeDisplay() { return GTimeDisplay; }

void SetGridTimeDisplay(TTimeDisplay AValue) { GTimeDisplay = AValue; }

QString FormatFileSize(std::int64_t ABytes)
{
    const std::int64_t k = ABytes / 1024;
    const auto fixed = [](double AValue, const char* AUnit) {
        return core::FloatToStrF(AValue, core::ffFixed, 4, 1, core::FormatSettings()) + QLatin1String(AUnit);
    };
    if (k > 1073741824LL)
        return fixed(static_cast<double>(k) / 1073741824.0, " TB");
    if (k > 1048576LL)
        return fixed(static_cast<double>(k) / 1048576.0, " GB");
    if (k > 1024LL)
        return fixed(static_cast<double>(k) / 1024.0, " MB");
    return QString::number(k) + QStringLiteral(" kB");
}

// ------------------------------------------------------------------ TKVCellProps

void TKVCellProps::InitFromColumn(const TKVGridColumn& AColumn)
{
    FKVGridColType = AColumn.ColType;
    FKVGridNumberFormat = AColumn.NumberFormat;
    FCustomFormatStr = AColumn.CustomFormatStr;
    FNumberFormatter = AColumn.NumberFormatter;
    FShowUnitOnEdit = AColumn.ShowUnitOnEdit;
    FNanFieldText = AColumn.NanFieldText;
    FDateIsUTC = AColumn.DateIsUTC;
    FTextAlign = AColumn.TextAlign;
    FHint.clear();
    FText.clear();
    FEditText.clear();
    FNumberUnit.clear();
    FNumber = 0;
    FEditNumber = 0;
    FIsGroup = false;
    FIsSelectableGroup = false;
    FAutoEnumEditText = false;
    FButtonDown = false;
    FEnabled = true;
    FTextColor = KVGridNoColor;
    FCellColor = KVGridNoColor;
    FIsSorted = true;
    FCellState = csNormal;
}

QString TKVCellProps::Text() const
{
    if (!IsNumberColType(FKVGridColType))
        return FText;
    QString result = FormatNumber(FNumber);
    if (!result.isEmpty() && !FNumberUnit.isEmpty())
        result += QLatin1Char(' ') + FNumberUnit;
    return result;
}

void TKVCellProps::SetText(const QString& AValue)
{
    if (IsNumberColType(FKVGridColType))
        throw core::Exception(QStringLiteral("Cell accepts number and not string!"));
    FText = AValue;
    FEditText = AValue;
}

QString TKVCellProps::EditText() const
{
    if (IsNumberColType(FKVGridColType))
        return FormatNumber(FEditNumber);
    return FEditText;
}

void TKVCellProps::SetNumber(double AValue)
{
    if (!IsNumberColType(FKVGridColType))
        throw core::Exception(QStringLiteral("Cell accepts string and not number!"));
    FNumber = AValue;
    FEditNumber = AValue;
}

bool TKVCellProps::AcceptsInput() const
{
    if (!FEnabled)
        return false;
    switch (FKVGridColType) {
    case ctEditText:
    case ctEditNumber:
    case ctUDButton:
    case ctColor:
    case ctCombobox:
    case ctCheckBox:
    case ctSearchCombo:
    case ctTagsSearchCombo:
    case ctSearchEdit:
        return true;
    default:
        return false;
    }
}

namespace {

QString DateTimeCellText(double AX, bool ADateIsUTC)
{
    TTimeDisplay display = GridTimeDisplay();
    if (display == tdDefault)
        display = tdLocal;
    const core::TDateTime utc = ADateIsUTC ? AX : core::LocalTimeToUTC(AX);
    switch (display) {
    case tdUTC:
        return core::DateTimeToStr(utc, core::FormatSettings());
    case tdTelemetry:
        return core::TTimeFormatter::TelTimeToStr(utc);
    case tdTAI:
        return core::DateTimeToStr(core::UTCToTAI(utc), core::FormatSettings());
    default:
        return core::DateTimeToStr(ADateIsUTC ? core::UTCToLocalTime(AX) : AX, core::FormatSettings());
    }
}

} // namespace

QString TKVCellProps::FormatNumber(double AX) const
{
    if (std::isnan(AX))
        return FNanFieldText;
    switch (FKVGridNumberFormat) {
    case cfInteger:
        return QString::number(core::Trunc(AX));
    case cfDateTime:
        return DateTimeCellText(AX, FDateIsUTC);
    case cfFileSize:
        return FormatFileSize(core::Trunc(AX));
    case cfRelativeTime:
        return core::TTimeFormatter::RelTimeToStr(AX);
    case cfFormatterFunction:
        if (FNumberFormatter)
            return FNumberFormatter(AX);
        [[fallthrough]];
    case cfCustomFormat:
    default:
        return core::Format(FCustomFormatStr, {AX});
    }
}

// ------------------------------------------------------------------ combo items

TKVCellComboItem::TKVCellComboItem(const QString& AName, std::unique_ptr<TSearchItem> ASearchItem)
    : Name(AName), FSearchItem(std::move(ASearchItem))
{
}

TKVCellComboItem::~TKVCellComboItem() = default;

void TKVCellComboItem::SetSearchItem(std::unique_ptr<TSearchItem> AValue) { FSearchItem = std::move(AValue); }

TKVCellComboItems::TKVCellComboItems() = default;
TKVCellComboItems::~TKVCellComboItems() = default;

int TKVCellComboItems::Add(const QString& AItem) { return Add(AItem, nullptr); }

int TKVCellComboItems::Add(const QString& AItem, std::unique_ptr<TSearchItem> ASearchItem)
{
    FSearchItems.push_back(std::make_unique<TKVCellComboItem>(AItem, std::move(ASearchItem)));
    return Count() - 1;
}

void TKVCellComboItems::Insert(int AIndex, const QString& AItem)
{
    if (AIndex < 0 || AIndex > Count())
        throw core::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    FSearchItems.insert(FSearchItems.begin() + AIndex, std::make_unique<TKVCellComboItem>(AItem));
}

int TKVCellComboItems::IndexOf(const QString& AItem) const
{
    for (int i = 0; i < Count(); ++i)
        if (FSearchItems[static_cast<std::size_t>(i)]->Name == AItem)
            return i;
    return -1;
}

void TKVCellComboItems::Clear()
{
    FMultiSelectType = mstUnion;
    FSearchItems.clear();
}

void TKVCellComboItems::Append(std::unique_ptr<TKVCellComboItem> AItem) { FSearchItems.push_back(std::move(AItem)); }

std::unique_ptr<TKVCellComboItem> TKVCellComboItems::Extract(int AIndex)
{
    auto item = std::move(FSearchItems.at(static_cast<std::size_t>(AIndex)));
    FSearchItems.erase(FSearchItems.begin() + AIndex);
    return item;
}

void TKVCellComboItems::Delete(int AIndex)
{
    FSearchItems.at(static_cast<std::size_t>(AIndex));
    FSearchItems.erase(FSearchItems.begin() + AIndex);
}

// ------------------------------------------------------------------ bus speed

namespace {

// One band of a bus-speed cell: AValue (0..100) marked across the band's width.
void DrawBusSpeedBand(TCanvas& ACanvas, const TRect& ABand, int AValue, TColor ABackground, TColor AMarker)
{
    ACanvas.SetBrushStyle(bsSolid);
    ACanvas.FillRect(ABand, ABackground);
    const int width = ABand.Width();
    const int markerWidth = std::max(core::ScaleValue(4), 1);
    int centre = ABand.Left + static_cast<int>(std::lround(width * std::clamp(AValue, 0, 100) / 100.0));
    int left = centre - markerWidth / 2;
    left = std::max(ABand.Left, std::min(left, ABand.Right - markerWidth));
    ACanvas.FillRect(TRect{left, ABand.Top, std::min(left + markerWidth, ABand.Right), ABand.Bottom}, AMarker);
    // The line along the top with short end marks.
    const int mark = std::min(core::ScaleValue(4), ABand.Height() / 2);
    ACanvas.SetPenStyle(psSolid);
    ACanvas.SetPenWidth(1);
    ACanvas.SetPenColor(clBtnShadow);
    ACanvas.MoveTo(ABand.Left, ABand.Top);
    ACanvas.LineTo(ABand.Right, ABand.Top);
    ACanvas.MoveTo(ABand.Left, ABand.Top);
    ACanvas.LineTo(ABand.Left, ABand.Top + mark);
    ACanvas.MoveTo(ABand.Right - 1, ABand.Top);
    ACanvas.LineTo(ABand.Right - 1, ABand.Top + mark);
}

QString RateText(double ARate) { return core::FloatToStr(ARate) + QStringLiteral("Hz"); }

} // namespace

void TKVCellBusSpeedProps::DrawOnCanvas(TCanvas& ACanvas, const TRect& ARect, bool ASelectedCell) const
{
    const TColorPalette& palette = MainPalette();
    const TColor background = palette.Background;
    const TColor marker = palette.Selected;
    switch (FMode) {
    case bsmRateText:
        DrawFlatBox(ACanvas, ARect, teCenter, RateText(FRate), clWhite,
                    ASelectedCell ? palette.SelectedText : palette.Text, false);
        break;
    case bsmProgressBar: {
        ACanvas.FillRect(ARect, clWhite);
        const int textHeight = ACanvas.TextHeight(QStringLiteral("Hz"));
        const TRect textRect{ARect.Left, ARect.Top, ARect.Right, std::min(ARect.Bottom, ARect.Top + textHeight)};
        DrawCellText(ACanvas, textRect, teCenter, RateText(FRate), palette.Text, false);
        const TRect band{ARect.Left, textRect.Bottom, ARect.Right, ARect.Bottom};
        if (!band.IsEmpty())
            DrawBusSpeedBand(ACanvas, band, FMsgCount % 100, background, marker);
        break;
    }
    case bsmDefault:
    default: {
        ACanvas.FillRect(ARect, clWhite);
        const int height = ARect.Height();
        const int bandHeight = (height - height % 3) / 3;
        const int values[3] = {FMsgCount % 100, (FMsgCount / 100) % 100, (FMsgCount / 10000) % 100};
        for (int i = 0; i < 3 && bandHeight > 0; ++i) {
            const TRect band{ARect.Left, ARect.Top + i * bandHeight, ARect.Right, ARect.Top + (i + 1) * bandHeight};
            DrawBusSpeedBand(ACanvas, band, values[i], background, marker);
        }
        break;
    }
    }
    ACanvas.SetPenStyle(psSolid);
    ACanvas.SetPenWidth(1);
    ACanvas.SetPenColor(clBtnShadow);
    ACanvas.MoveTo(ARect.Left, ARect.Bottom);
    ACanvas.LineTo(ARect.Left, ARect.Top);
    ACanvas.LineTo(ARect.Right, ARect.Top);
}

// ------------------------------------------------------------------ groups

TKVGridGroup::TKVGridGroup(const QString& AGroupName, bool AOpen)
    : FName(AGroupName), FIsOpen(AOpen), FDefaultOpen(AOpen)
{
}

void TKVGridGroup::SetIsOpen(bool AValue)
{
    if (AValue == FIsOpen)
        return;
    FIsOpen = AValue;
    if (OnChange)
        OnChange(this);
}

bool TKVGridGroup::Contains(int ARow) const
{
    return std::find(FElements.begin(), FElements.end(), ARow) != FElements.end();
}

TKVGridGroups::TKVGridGroups() { UpdateHelper(); }
TKVGridGroups::~TKVGridGroups() = default;

void TKVGridGroups::ResetGroups()
{
    for (auto& group : FGroups) {
        group->SetParent(-1);
        group->Elements().clear();
    }
}

TKVGridGroup* TKVGridGroups::SetGroup(const QString& AGroupName, int ARowIndex, bool ADefaultOpen)
{
    TKVGridGroup* group = FindGroup(AGroupName);
    if (!group) {
        FGroups.push_back(std::make_unique<TKVGridGroup>(AGroupName, ADefaultOpen));
        group = FGroups.back().get();
    }
    group->SetParent(ARowIndex);
    return group;
}

bool TKVGridGroups::AddElement(const QString& AGroupName, int ARowIndex)
{
    TKVGridGroup* group = FindGroup(AGroupName);
    if (!group)
        return false;
    group->Elements().push_back(ARowIndex);
    return true;
}

bool TKVGridGroups::AddElement(int AParentIdx, int ARowIndex)
{
    TKVGridGroup* group = FindGroup(AParentIdx);
    if (!group)
        return false;
    group->Elements().push_back(ARowIndex);
    return true;
}

void TKVGridGroups::RemoveGroup(const QString& AGroupName)
{
    auto it = std::find_if(FGroups.begin(), FGroups.end(), [&](const auto& g) { return g->Name() == AGroupName; });
    if (it != FGroups.end())
        FGroups.erase(it);
}

TKVGridGroup* TKVGridGroups::FindGroup(const QString& AGroupName) const
{
    for (const auto& group : FGroups)
        if (group->Name() == AGroupName)
            return group.get();
    return nullptr;
}

TKVGridGroup* TKVGridGroups::FindGroup(int AParentIdx) const
{
    for (const auto& group : FGroups)
        if (group->Parent() == AParentIdx)
            return group.get();
    return nullptr;
}

namespace {

void SetOpenRecursive(const TKVGridGroups::TGroups& AGroups, TKVGridGroup& AGroup, bool AValue, bool ARecursive,
                      std::vector<const TKVGridGroup*>& AVisited)
{
    // A group that (directly or through others) lists its own header row would recurse for ever.
    if (std::find(AVisited.begin(), AVisited.end(), &AGroup) != AVisited.end())
        return;
    AVisited.push_back(&AGroup);
    AGroup.SetIsOpen(AValue);
    if (!ARecursive && AValue)
        return;
    for (const int row : AGroup.Elements())
        for (const auto& group : AGroups)
            if (group->Parent() == row)
                SetOpenRecursive(AGroups, *group, AValue, ARecursive, AVisited);
}

} // namespace

void TKVGridGroups::SetGroupOpen(TKVGridGroup& AGroup, bool AValue, bool ARecursive)
{
    std::vector<const TKVGridGroup*> visited;
    SetOpenRecursive(FGroups, AGroup, AValue, ARecursive, visited);
}

void TKVGridGroups::ExpandAll()
{
    for (const auto& group : FGroups)
        SetGroupOpen(*group, true, true);
}

void TKVGridGroups::CollapseAll()
{
    for (const auto& group : FGroups)
        SetGroupOpen(*group, false, true);
}

void TKVGridGroups::UpdateHelper()
{
    FMaxLevel = 0;
    FNumOfElements = 0;
    for (auto i = static_cast<std::ptrdiff_t>(FGroups.size()) - 1; i >= 0; --i)
        if (FGroups[static_cast<std::size_t>(i)]->Parent() < 0)
            FGroups.erase(FGroups.begin() + i);
    int largest = -1;
    for (const auto& group : FGroups)
        for (const int row : group->Elements())
            largest = std::max(largest, row);
    FNumOfElements = largest + 1;
    FGroupHelper.assign(static_cast<std::size_t>(FNumOfElements), TKVGridGroupHelper{});
    // The first group in list order that lists a row gives its parent.
    std::vector<bool> assigned(static_cast<std::size_t>(FNumOfElements), false);
    for (const auto& group : FGroups)
        for (const int row : group->Elements())
            if (row >= 0 && !assigned[static_cast<std::size_t>(row)]) {
                assigned[static_cast<std::size_t>(row)] = true;
                FGroupHelper[static_cast<std::size_t>(row)].ParentIdx = group->Parent();
            }
    for (int i = 0; i < FNumOfElements; ++i) {
        int level = 0;
        int row = FGroupHelper[static_cast<std::size_t>(i)].ParentIdx;
        // Bounded: a header chain that loops stops after as many steps as there are rows.
        while (row > 0 && level < 255 && level <= FNumOfElements) {
            ++level;
            row = row < FNumOfElements ? FGroupHelper[static_cast<std::size_t>(row)].ParentIdx : -1;
        }
        FGroupHelper[static_cast<std::size_t>(i)].Level = static_cast<std::uint8_t>(std::min(level, 255));
        FMaxLevel = std::max(FMaxLevel, FGroupHelper[static_cast<std::size_t>(i)].Level);
    }
}

int TKVGridGroups::GetParent(int AIndex) const
{
    if (AIndex < 0)
        throw core::ERangeError(QStringLiteral("Range check error"));
    if (AIndex >= FNumOfElements)
        return -1;
    return FGroupHelper[static_cast<std::size_t>(AIndex)].ParentIdx;
}

int TKVGridGroups::GetLevel(int AIndex) const
{
    if (AIndex < 0)
        throw core::ERangeError(QStringLiteral("Range check error"));
    if (AIndex >= FNumOfElements)
        return 0;
    return FGroupHelper[static_cast<std::size_t>(AIndex)].Level;
}

void TKVGridGroups::UpdateXML(core::TXMLSetup& ASetup, core::PVzNode ANode)
{
    if (!ANode)
        return;
    const QString groupName = QStringLiteral("Group");
    const QString idName = QStringLiteral("ID");
    const QString isOpenName = QStringLiteral("IsOpen");
    if (ASetup.Write()) {
        for (const auto& group : FGroups) {
            core::PVzNode node = ASetup.FindIndexNode(ANode, groupName, idName, group->Name());
            if (!node)
                node = ASetup.CreateIndexNode(ANode, groupName, idName, group->Name(), true);
            bool isOpen = group->IsOpen();
            // An open group writes nothing and restoring leaves a group without an element as it
            // is: one closed by default that the user opened says so, or it would come back closed.
            if (isOpen && !group->DefaultOpen())
                ASetup.WriteBoolean(node, isOpenName, true);
            else
                ASetup.UpdateBoolean(node, isOpenName, isOpen, true);
            ASetup.CheckNodeForDelete(node);
        }
        return;
    }
    for (const auto& group : FGroups) {
        core::PVzNode node = ASetup.FindIndexNode(ANode, groupName, idName, group->Name());
        if (!node)
            continue;
        bool isOpen = true;
        ASetup.ReadBoolean(node, isOpenName, isOpen, true);
        group->SetIsOpen(isOpen);
    }
}

// ------------------------------------------------------------------ strings

void TKVGridStrings::SetDefaults()
{
    EditColumns = QStringLiteral("Edit columns");
    SortByThisColumn = QStringLiteral("Sort by this column");
    Unsort = QStringLiteral("Unsort");
    Copy = QStringLiteral("Copy");
    VisibleColumns = QStringLiteral("Visible columns");
    AllColumns = QStringLiteral("All columns");
    Paste = QStringLiteral("Paste");
    ExpandAll = QStringLiteral("Expand all");
    CollapseAll = QStringLiteral("Collapse all");
}

} // namespace velmora::controls
