// The data grid's vocabulary: its enumerations, the column record and the small objects the grid
// hands to its owner in every cell event (cell properties with the number formatting, input,
// action and menu payloads, combo items, the bus-speed cell), the row-group tree with its XML
// state and the menu texts. User-interface thread only; the payloads belong to one grid.
#pragma once

#include "controls/Canvas.h"
#include "controls/OverpaintUnit.h"
#include "core/runtime/Sets.h"
#include "core/xml/MkXMLUnit.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace velmora::core {
class TXMLSetup;
}

namespace velmora::controls {

class TSearchItem;

// --- enumerations (values in their fixed order)

enum TKVGridColType : std::uint8_t {
    ctManual,
    ctText,
    ctEditText,
    ctNumber,
    ctEditNumber,
    ctButton,
    ctUDButton,
    ctColor,
    ctCombobox,
    ctLiveValue,
    ctCheckBox,
    ctSearchCombo,
    ctGroupControl,
    ct2DLiveValue,
    ctBusSpeed,
    ctTagsSearchCombo,
    ctTagButtons,
    ctSearchEdit
};

enum TKVGridNumberFormat : std::uint8_t {
    cfInteger,
    cfCustomFormat,
    cfDateTime,
    cfFileSize,
    cfFormatterFunction,
    cfRelativeTime
};

enum TKVGridCellState : std::uint8_t { csNormal, csError, csWarning, csOK };

enum TActionType : std::uint8_t { atPrimary, atSecondary, atDouble };

enum TKVGridOption : std::uint8_t {
    kvgQuickSorting,
    kvgColMoving,
    kvgColSizing,
    kvgCellSelect,
    kvgRowSelect,
    kvgPasteTable,
    kvgMouseAlwaysSelect
};
using TKVGridOptions = core::TSet<TKVGridOption, 8>;

enum TTimeDisplay : std::uint8_t { tdDefault, tdLocal, tdUTC, tdTelemetry, tdTAI };

enum TMultiSelectType : std::uint8_t { mstUnion, mstIntersection };

enum TBusSpeedMode : std::uint8_t { bsmDefault, bsmRateText, bsmProgressBar };

// Keyboard and mouse state of an input event; ssDouble marks the second press of a double click.
enum TShiftStateFlag : std::uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = core::TSet<TShiftStateFlag, 8>;

enum TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };

// What the grid knows about a cell it paints (handed to the owner's manual drawing).
enum TGridDrawStateFlag : std::uint8_t { gdSelected, gdFocused, gdFixed, gdRowSelected, gdHotTrack, gdPressed };
using TGridDrawState = core::TSet<TGridDrawStateFlag, 8>;

// The colour value that means "not set" (the grid's own colour is used).
constexpr TColor KVGridNoColor = 0x1FFFFFFF;

// Turns a cell number into its text (cfFormatterFunction).
using TKVGridNumberFormatterFunction = std::function<QString(double ANumber)>;

// --- the column record

// One real column. A column that SetGridSize creates and SetColumn never describes keeps these
// defaults and is not shown (SortIndex -1).
struct TKVGridColumn {
    QString Name;
    TKVGridColType ColType = ctManual;
    TKVGridNumberFormat NumberFormat = cfInteger;
    bool DateIsUTC = false;
    QString CustomFormatStr;
    QString DefaultFormatStr;
    TKVGridNumberFormatterFunction NumberFormatter;
    bool AllowMultiselect = false;
    TTextAlign TextAlign = teDefault;
    bool ShowUnitOnEdit = false;
    QString NanFieldText;
    TKVGridCellState CellState = csNormal;
    bool AutoWidth = false;
    bool Visible = false;
    bool Unavailable = false;
    int SortIndex = -1;
    // Device pixels.
    int Width = 0;
    bool DefaultVisible = false;
    int DefaultSortIndex = -1;
    // Design pixels (96 dpi).
    int DefaultWidth = 0;
    QString UniqueKey;

    bool IsShown() const { return Visible && !Unavailable; }
};
using TKVGridColumns = std::vector<TKVGridColumn>;

// The widest column, in device pixels, that the columns editor accepts and a stored layout restores.
constexpr int GridMaxColumnWidth = 10000;

// True for ctNumber and ctEditNumber.
constexpr bool IsNumberColType(TKVGridColType AType) { return AType == ctNumber || AType == ctEditNumber; }

// --- the process-wide time display of date/time cells (last writer wins; tdDefault is local)

TTimeDisplay GridTimeDisplay();
void SetGridTimeDisplay(TTimeDisplay AValue);

// B bytes as "k kB", or one decimal of MB, GB or TB (shared format settings), k = B div 1024.
QString FormatFileSize(std::int64_t ABytes);

// --- cell properties: one object per grid, reset from the column before every cell event

class TKVCellProps {
public:
    TKVCellProps() = default;

    // Copies type, formats, formatter, unit-on-edit flag, NaN text, UTC flag and alignment from the
    // column and clears everything else (enabled, sorted, colours not set, csNormal).
    void InitFromColumn(const TKVGridColumn& AColumn);

    TKVGridColType KVGridColType() const { return FKVGridColType; }
    void SetKVGridColType(TKVGridColType AValue) { FKVGridColType = AValue; }

    // Number types: FormatNumber(Number) plus " " and NumberUnit when both are non-empty; others the
    // stored text. SetText on a number type throws "Cell accepts number and not string!" and
    // changes nothing; otherwise sets Text and EditText.
    QString Text() const;
    void SetText(const QString& AValue);
    // Number types: FormatNumber(EditNumber), no unit; others the stored edit text.
    QString EditText() const;
    void SetEditText(const QString& AValue) { FEditText = AValue; }
    const QString& Hint() const { return FHint; }
    void SetHint(const QString& AValue) { FHint = AValue; }
    double Number() const { return FNumber; }
    // Only for number types (else "Cell accepts string and not number!"); sets Number and EditNumber.
    void SetNumber(double AValue);
    double EditNumber() const { return FEditNumber; }
    void SetEditNumber(double AValue) { FEditNumber = AValue; }
    const QString& NumberUnit() const { return FNumberUnit; }
    void SetNumberUnit(const QString& AValue) { FNumberUnit = AValue; }
    bool AutoEnumEditText() const { return FAutoEnumEditText; }
    void SetAutoEnumEditText(bool AValue) { FAutoEnumEditText = AValue; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue) { FEnabled = AValue; }
    TColor TextColor() const { return FTextColor; }
    void SetTextColor(TColor AValue) { FTextColor = AValue; }
    TColor CellColor() const { return FCellColor; }
    void SetCellColor(TColor AValue) { FCellColor = AValue; }
    bool ButtonDown() const { return FButtonDown; }
    void SetButtonDown(bool AValue) { FButtonDown = AValue; }
    TTextAlign TextAlign() const { return FTextAlign; }
    void SetTextAlign(TTextAlign AValue) { FTextAlign = AValue; }
    // The stored IsGroup or IsSelectableGroup.
    bool IsGroup() const { return FIsGroup || FIsSelectableGroup; }
    void SetIsGroup(bool AValue) { FIsGroup = AValue; }
    bool IsSelectableGroup() const { return FIsSelectableGroup; }
    // Sets both IsGroup and IsSelectableGroup.
    void SetIsSelectableGroup(bool AValue) { FIsGroup = AValue; FIsSelectableGroup = AValue; }
    bool IsSorted() const { return FIsSorted; }
    void SetIsSorted(bool AValue) { FIsSorted = AValue; }
    TKVGridCellState CellState() const { return FCellState; }
    void SetCellState(TKVGridCellState AValue) { FCellState = AValue; }
    const QString& NanFieldText() const { return FNanFieldText; }
    void SetNanFieldText(const QString& AValue) { FNanFieldText = AValue; }
    bool DateIsUTC() const { return FDateIsUTC; }
    void SetDateIsUTC(bool AValue) { FDateIsUTC = AValue; }

    // The copies taken from the column (read by the grid's editors).
    TKVGridNumberFormat NumberFormat() const { return FKVGridNumberFormat; }
    const QString& CustomFormatStr() const { return FCustomFormatStr; }
    const TKVGridNumberFormatterFunction& NumberFormatter() const { return FNumberFormatter; }
    bool ShowUnitOnEdit() const { return FShowUnitOnEdit; }

    // Enabled and the type takes input (edit text and number, up/down button, colour, combo box,
    // check box, search combo, tags search combo, search edit).
    bool AcceptsInput() const;
    // The text of AX by the number format (NaN gives NanFieldText); a bad custom format throws.
    QString FormatNumber(double AX) const;

private:
    TKVGridColType FKVGridColType = ctManual;
    TKVGridNumberFormat FKVGridNumberFormat = cfInteger;
    QString FCustomFormatStr;
    TKVGridNumberFormatterFunction FNumberFormatter;
    bool FShowUnitOnEdit = false;
    QString FText;
    QString FEditText;
    QString FHint;
    double FNumber = 0;
    QString FNumberUnit;
    double FEditNumber = 0;
    bool FAutoEnumEditText = false;
    bool FEnabled = true;
    TColor FTextColor = KVGridNoColor;
    TColor FCellColor = KVGridNoColor;
    bool FButtonDown = false;
    TTextAlign FTextAlign = teDefault;
    bool FIsGroup = false;
    bool FIsSelectableGroup = false;
    bool FIsSorted = true;
    TKVGridCellState FCellState = csNormal;
    QString FNanFieldText;
    bool FDateIsUTC = false;
};

// --- event payloads (the grid sets the read-only parts, the handler the rest)

class TKVCellPopupMenu {
public:
    void Reset() { FPopupMenu = nullptr; FAbortPopup = false; }
    // The handler's menu for the cell; not owned.
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* AValue) { FPopupMenu = AValue; }
    bool AbortPopup() const { return FAbortPopup; }
    void SetAbortPopup(bool AValue) { FAbortPopup = AValue; }

private:
    QMenu* FPopupMenu = nullptr;
    bool FAbortPopup = false;
};

class TKVCellAction {
public:
    void Reset() { *this = TKVCellAction(); }
    TShiftState Shift() const { return FShift; }
    void SetShift(TShiftState AValue) { FShift = AValue; }
    TActionType ActionType() const { return FActionType; }
    void SetActionType(TActionType AValue) { FActionType = AValue; }
    // The state a toggle should get (not the cell's current ButtonDown).
    bool ButtonDownState() const { return FButtonDownState; }
    void SetButtonDownState(bool AValue) { FButtonDownState = AValue; }
    bool OverrideAction() const { return FOverrideAction; }
    void SetOverrideAction(bool AValue) { FOverrideAction = AValue; }
    bool AbortMultiAction() const { return FAbortMultiAction; }
    void SetAbortMultiAction(bool AValue) { FAbortMultiAction = AValue; }
    bool IsPasting() const { return FIsPasting; }
    void SetIsPasting(bool AValue) { FIsPasting = AValue; }

private:
    TShiftState FShift;
    TActionType FActionType = atPrimary;
    bool FButtonDownState = false;
    bool FOverrideAction = false;
    bool FAbortMultiAction = false;
    bool FIsPasting = false;
};

class TKVCellMultiselectStartStop {
public:
    bool Start() const { return FStart; }
    void SetStart(bool AValue) { FStart = AValue; }

private:
    bool FStart = false;
};

class TKVCellActionStartStop {
public:
    void Reset() { *this = TKVCellActionStartStop(); }
    TShiftState Shift() const { return FShift; }
    void SetShift(TShiftState AValue) { FShift = AValue; }
    TActionType ActionType() const { return FActionType; }
    void SetActionType(TActionType AValue) { FActionType = AValue; }
    bool Start() const { return FStart; }
    void SetStart(bool AValue) { FStart = AValue; }

private:
    TShiftState FShift;
    TActionType FActionType = atPrimary;
    bool FStart = true;
};

class TKVCellInput {
public:
    void Reset() { *this = TKVCellInput(); }
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int AValue) { FItemIndex = AValue; }
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue) { FColor = AValue; }
    const QString& Text() const { return FText; }
    void SetText(const QString& AValue) { FText = AValue; }
    // The only part the handler writes.
    bool Validate() const { return FValidate; }
    void SetValidate(bool AValue) { FValidate = AValue; }
    // The search item of a search combo choice; not owned.
    TSearchItem* SearchItem() const { return FSearchItem; }
    void SetSearchItem(TSearchItem* AValue) { FSearchItem = AValue; }
    bool IsPasting() const { return FIsPasting; }
    void SetIsPasting(bool AValue) { FIsPasting = AValue; }

private:
    int FItemIndex = -1;
    TColor FColor = KVGridNoColor;
    QString FText;
    bool FValidate = true;
    TSearchItem* FSearchItem = nullptr;
    bool FIsPasting = false;
};

// One choice of a combo, search combo or tags cell; owns its search item.
class TKVCellComboItem {
public:
    explicit TKVCellComboItem(const QString& AName, std::unique_ptr<TSearchItem> ASearchItem = nullptr);
    ~TKVCellComboItem();
    TKVCellComboItem(const TKVCellComboItem&) = delete;
    TKVCellComboItem& operator=(const TKVCellComboItem&) = delete;

    QString Name;
    TSearchItem* SearchItem() const { return FSearchItem.get(); }
    void SetSearchItem(std::unique_ptr<TSearchItem> AValue);

private:
    std::unique_ptr<TSearchItem> FSearchItem;
};

class TKVCellComboItems {
public:
    TKVCellComboItems();
    ~TKVCellComboItems();
    TKVCellComboItems(const TKVCellComboItems&) = delete;
    TKVCellComboItems& operator=(const TKVCellComboItems&) = delete;

    using TItems = std::vector<std::unique_ptr<TKVCellComboItem>>;
    TItems& ComboItems() { return FSearchItems; }
    const TItems& ComboItems() const { return FSearchItems; }
    int Count() const { return static_cast<int>(FSearchItems.size()); }
    TKVCellComboItem& Item(int AIndex) const { return *FSearchItems.at(static_cast<std::size_t>(AIndex)); }
    TMultiSelectType MultiSelectType() const { return FMultiSelectType; }
    void SetMultiSelectType(TMultiSelectType AValue) { FMultiSelectType = AValue; }

    // Append and return the index; the second form takes ownership of ASearchItem.
    int Add(const QString& AItem);
    int Add(const QString& AItem, std::unique_ptr<TSearchItem> ASearchItem);
    void Insert(int AIndex, const QString& AItem);
    // Index of the first item whose Name equals AItem exactly (case-sensitive), -1 when none.
    int IndexOf(const QString& AItem) const;
    // MultiSelectType back to mstUnion, every item freed.
    void Clear();
    // Moving items between lists (merging the lists of a multi-cell selection).
    void Append(std::unique_ptr<TKVCellComboItem> AItem);
    std::unique_ptr<TKVCellComboItem> Extract(int AIndex);
    void Delete(int AIndex);

private:
    TItems FSearchItems;
    TMultiSelectType FMultiSelectType = mstUnion;
};

// The bus-speed cell: message count and rate, drawn as bands or a rate text.
class TKVCellBusSpeedProps {
public:
    void Reset() { FMsgCount = 0; FRate = 0; FMode = bsmDefault; }
    int MsgCount() const { return FMsgCount; }
    void SetMsgCount(int AValue) { FMsgCount = AValue; }
    double Rate() const { return FRate; }
    void SetRate(double AValue) { FRate = AValue; }
    TBusSpeedMode Mode() const { return FMode; }
    void SetMode(TBusSpeedMode AValue) { FMode = AValue; }

    // Paints the cell by Mode, then the cell separators (left edge bottom to top, top edge).
    void DrawOnCanvas(TCanvas& ACanvas, const TRect& ARect, bool ASelectedCell) const;

private:
    int FMsgCount = 0;
    double FRate = 0;
    TBusSpeedMode FMode = bsmDefault;
};

struct TKVCellTagClick {
    QString Tag;
    int TagPos = 0;
    bool DeleteButtonClicked = false;
};

// --- row groups

class TKVGridGroup {
public:
    using TNotifyEvent = std::function<void(TKVGridGroup* ASender)>;

    TKVGridGroup(const QString& AGroupName, bool AOpen);

    const QString& Name() const { return FName; }
    // The real row that heads the group; -1 while unassigned.
    int Parent() const { return FParent; }
    void SetParent(int AValue) { FParent = AValue; }
    bool IsOpen() const { return FIsOpen; }
    // Raises OnChange when the value differs.
    void SetIsOpen(bool AValue);
    // The open state the group was created with.
    bool DefaultOpen() const { return FDefaultOpen; }
    // The member real rows.
    std::vector<int>& Elements() { return FElements; }
    const std::vector<int>& Elements() const { return FElements; }
    bool Contains(int ARow) const;

    TNotifyEvent OnChange;

private:
    QString FName;
    int FParent = -1;
    bool FIsOpen = true;
    bool FDefaultOpen = true;
    std::vector<int> FElements;
};

struct TKVGridGroupHelper {
    int ParentIdx = -1;
    std::uint8_t Level = 0;
};

class TKVGridGroups {
public:
    TKVGridGroups();
    ~TKVGridGroups();
    TKVGridGroups(const TKVGridGroups&) = delete;
    TKVGridGroups& operator=(const TKVGridGroups&) = delete;

    using TGroups = std::vector<std::unique_ptr<TKVGridGroup>>;
    const TGroups& Groups() const { return FGroups; }
    int Count() const { return static_cast<int>(FGroups.size()); }
    TKVGridGroup& Group(int AIndex) const { return *FGroups.at(static_cast<std::size_t>(AIndex)); }

    // Every group's Parent := -1 and its elements cleared (before the owner re-declares groups).
    void ResetGroups();
    // The group of that name (created with IsOpen = ADefaultOpen when missing; an existing one
    // keeps its state); its Parent becomes ARowIndex.
    TKVGridGroup* SetGroup(const QString& AGroupName, int ARowIndex, bool ADefaultOpen);
    // Append ARowIndex to the group found by name or by heading row; false when there is none.
    bool AddElement(const QString& AGroupName, int ARowIndex);
    bool AddElement(int AParentIdx, int ARowIndex);
    void RemoveGroup(const QString& AGroupName);
    // First group with that exact name / heading row; nullptr when none.
    TKVGridGroup* FindGroup(const QString& AGroupName) const;
    TKVGridGroup* FindGroup(int AParentIdx) const;
    bool HasGroups() const { return !FGroups.empty(); }
    // Sets AGroup's IsOpen; when ARecursive or when closing, the groups headed by its members get
    // the same value, depth-first.
    void SetGroupOpen(TKVGridGroup& AGroup, bool AValue, bool ARecursive);
    void ExpandAll();
    void CollapseAll();
    // Drops groups with a negative Parent, then rebuilds the per-row parents, levels and MaxLevel.
    void UpdateHelper();
    // The heading row of ARow's group; -1 beyond the covered rows. A negative index is a range error.
    int GetParent(int AIndex) const;
    // The nesting depth of ARow; 0 beyond the covered rows. A negative index is a range error.
    int GetLevel(int AIndex) const;
    int MaxLevel() const { return FMaxLevel; }
    int NumOfElements() const { return FNumOfElements; }
    // Writes one "Group" element (attribute "ID") per group holding "IsOpen" (default True; a group
    // closed by default writes its state also when open), or reads the open state of every
    // existing group whose element exists.
    void UpdateXML(core::TXMLSetup& ASetup, core::PVzNode ANode);

private:
    TGroups FGroups;
    std::vector<TKVGridGroupHelper> FGroupHelper;
    std::uint8_t FMaxLevel = 0;
    int FNumOfElements = 0;
};

// --- menu texts of a grid (untranslated defaults; the owner may overwrite them)

struct TKVGridStrings {
    QString EditColumns;
    QString SortByThisColumn;
    QString Unsort;
    QString Copy;
    QString VisibleColumns;
    QString AllColumns;
    QString Paste;
    QString ExpandAll;
    QString CollapseAll;

    TKVGridStrings() { SetDefaults(); }
    void SetDefaults();
};

} // namespace velmora::controls
