// The fake owner of the grid interaction tests (editors, clipboard, actions, pickers): the plain
// table owner with per-cell extras (disabled cells, automatic numbering, combo lists), an owner that
// stores every input back into its table, and a record of the input, action and start/stop events.
#pragma once

#include "GridFakeOwner.h"

#include "controls/search/SearchComboUnit.h"
#include "core/runtime/Exception.h"

#include <QStringList>

#include <functional>
#include <map>
#include <utility>

namespace velmora::controls::controltests {

// One event the grid raised, in order: "start", "stop", "input", "action".
struct TGridEvent {
    // Declared because the constructor below would otherwise suppress the implicit default one.
    TGridEvent() = default;
    TGridEvent(const char* AKind, int ACol, int ARow, const QString& AText = QString(), TColor AColor = KVGridNoColor,
               bool AIsPasting = false)
        : Kind(QString::fromLatin1(AKind)), Col(ACol), Row(ARow), Text(AText), Color(AColor), IsPasting(AIsPasting)
    {
    }

    QString Kind;
    int Col = -1;
    int Row = -1;
    QString Text;
    TColor Color = KVGridNoColor;
    bool IsPasting = false;
    bool ButtonDownState = false;

    // Compares all seven fields, so two events that PrintTo shows alike can still differ in Color,
    // IsPasting or ButtonDownState. No constructor takes ButtonDownState, so an expected event for
    // a pressed button has to set it afterwards.
    bool operator==(const TGridEvent&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// TGridEvent. An input of abc in column 1, row 2 prints as: input(1,2) 'abc'.
inline void PrintTo(const TGridEvent& AEvent, std::ostream* AOut)
{
    *AOut << AEvent.Kind.toStdString() << "(" << AEvent.Col << "," << AEvent.Row << ")";
    if (!AEvent.Text.isEmpty())
        *AOut << " '" << AEvent.Text.toStdString() << "'";
}

class TInteractionOwner : public TGridOwner {
public:
    // The base constructor has already created Grid and installed its cell pull when this body
    // runs. The handlers set here capture this, so the owner must stay at its address for as long
    // as the grid can call them.
    explicit TInteractionOwner(std::vector<TGridColumnDef> AColumns) : TGridOwner(std::move(AColumns))
    {
        // Takes a copy of the table's handler before the next statement replaces it. The lambda
        // holds that copy by value; calling Grid->OnCellGetProps from inside it would call itself
        // without end.
        TKVCellGetPropsEvent base = Grid->OnCellGetProps;
        Grid->OnCellGetProps = [this, base](TKVDrawGrid* ASender, int ACol, int ARow, TKVCellProps& AProps) {
            // The base handler returns early for the caption row and for rows beyond the table,
            // but only from itself: the extras below are applied to those rows too.
            base(ASender, ACol, ARow, AProps);
            if (Disabled.count({ACol, ARow}))
                AProps.SetEnabled(false);
            if (AutoEnum)
                AProps.SetAutoEnumEditText(true);
            // Keyed by column alone, so the unit applies to each row of it. The count check
            // matters because at() throws for a missing key.
            if (ShowUnit.count(ACol))
                AProps.SetNumberUnit(ShowUnit.at(ACol));
        };
        Grid->OnCellInput = [this](TKVDrawGrid*, int ACol, int ARow, TKVCellInput& AInput) {
            // Recorded before the throw and before the store, so an input that fails or is not
            // stored still shows up in Events and Inputs.
            Events.push_back(TGridEvent("input", ACol, ARow, AInput.Text(), AInput.Color(), AInput.IsPasting()));
            Inputs.push_back(Events.back());
            if (InputThrows)
                throw core::Exception(QStringLiteral("owner failed"));
            // Row 0 is the caption and has no entry in Rows; without this check ARow - 1 would
            // become a huge index after the cast.
            if (!StoreInput || ARow <= 0)
                return;
            QVariant& cell = Rows[static_cast<std::size_t>(ARow - 1)][static_cast<std::size_t>(ACol)];
            // A colour takes precedence over the text. Anything else is stored as a string,
            // whatever the column type, and the base handler converts it on the next pull: "2.5"
            // in a number column is read back as 2.5.
            if (AInput.Color() != KVGridNoColor)
                cell = AInput.Color();
            else
                cell = AInput.Text();
        };
        Grid->OnCellActionStartStop = [this](TKVDrawGrid*, int ACol, int ARow, TKVCellActionStartStop& AStartStop) {
            Events.push_back(TGridEvent(AStartStop.Start() ? "start" : "stop", ACol, ARow));
        };
    }

    // Records actions (OnCellAction) and lets AHandler change the payload; toggles stored buttons.
    void RecordActions(std::function<void(int ACol, int ARow, TKVCellAction& AAction)> AHandler = nullptr)
    {
        // Each call replaces the previous handler together with its AHandler. Before the first
        // call no action is recorded.
        Grid->OnCellAction = [this, AHandler](TKVDrawGrid*, int ACol, int ARow, TKVCellAction& AAction) {
            TGridEvent event("action", ACol, ARow);
            event.IsPasting = AAction.IsPasting();
            event.ButtonDownState = AAction.ButtonDownState();
            Events.push_back(event);
            Actions.push_back(event);
            // Runs after the event was stored, so Events and Actions keep the payload as the grid
            // sent it, not as AHandler leaves it.
            if (AHandler)
                AHandler(ACol, ARow, AAction);
        };
    }

    // Combo lists per real row (names; a "+" in front marks a checked search item).
    void SetComboLists(std::map<int, std::pair<TMultiSelectType, QStringList>> ALists)
    {
        ComboLists = std::move(ALists);
        // The lists are looked up at each request, so a test can edit ComboLists later without
        // calling SetComboLists again. A row without an entry leaves AItems untouched.
        Grid->OnCellGetComboItems = [this](TKVDrawGrid*, int, int ARow, TKVCellComboItems& AItems) {
            const auto found = ComboLists.find(ARow);
            if (found == ComboLists.end())
                return;
            AItems.SetMultiSelectType(found->second.first);
            // Iterates over copies, because the "+" is cut off below; the stored list keeps its
            // marks for the next request. Only the first one is removed, so "++a" gives a checked
            // item named "+a".
            for (QString name : found->second.second) {
                auto item = std::make_unique<TSearchItem>();
                if (name.startsWith(QLatin1Char('+'))) {
                    item->Checked = true;
                    name.remove(0, 1);
                }
                AItems.Add(name, std::move(item));
            }
        };
    }

    static std::vector<QString> Names(const TKVCellComboItems& AItems)
    {
        std::vector<QString> names;
        for (const auto& item : AItems.ComboItems())
            names.push_back(item->Name);
        return names;
    }

    // Cursor on displayed (ACol, ARow) and exactly the displayed rows ARows of that column selected.
    void SelectCells(int ACol, int ARow, const std::vector<int>& ARows)
    {
        // The cursor takes displayed coordinates, while SetCellSelected needs real ones, hence the
        // conversions below. The old selection is cleared before the new cells are added, and
        // UpdateMultilineSelect comes last so that it works on the finished selection. An empty
        // ARows leaves the cursor placed and no cell selected.
        Grid->PlaceCursor(ACol, ARow);
        Grid->ClearSelection();
        const int realCol = Grid->GetRealCol(ACol);
        for (const int row : ARows)
            Grid->SetCellSelected(realCol, Grid->GetRealRow(row), true);
        Grid->UpdateMultilineSelect();
    }

    int Count(const QString& AKind) const
    {
        int count = 0;
        for (const TGridEvent& event : Events)
            count += event.Kind == AKind ? 1 : 0;
        return count;
    }

    // Holds the events of all kinds in the order raised. Inputs and Actions hold copies of their
    // own kind, so clearing one list does not affect the others.
    std::vector<TGridEvent> Events;
    std::vector<TGridEvent> Inputs;
    std::vector<TGridEvent> Actions;
    // Pairs of column and row, in the numbering the grid passes to OnCellGetProps; data rows start
    // at 1.
    std::set<std::pair<int, int>> Disabled;
    std::map<int, QString> ShowUnit;
    std::map<int, std::pair<TMultiSelectType, QStringList>> ComboLists;
    bool AutoEnum = false;
    // When false, inputs are recorded but the table keeps its old values.
    bool StoreInput = true;
    bool InputThrows = false;
};

} // namespace velmora::controls::controltests
