// The log inspector's sources and selection.
#include "app/ui/LogInspectorUnit.h"

#include <algorithm>

namespace velmora::app {

TLogInspector::TLogInspector() : FMonitor(std::make_unique<TLogFileMonitor>()) {}

TLogInspector::~TLogInspector() { FMonitor.reset(); }

int TLogInspector::AddSource(const QString& AName, const QString& AFileName)
{
    const int index = IndexOfName(AName);
    if (index < 0) {
        // The list holds owning pointers, so growing the vector moves the pointers but not the
        // items, and FSelected stays valid after an addition.
        FItems.push_back(std::make_unique<TLogInspectorItem>(AName, AFileName));
        return static_cast<int>(FItems.size()) - 1;
    }
    TLogInspectorItem* item = FItems[static_cast<std::size_t>(index)].get();
    item->SetFileName(AFileName);
    // The item only stores its new file name, so the monitor has to be given the name again when
    // that item is the selected one.
    if (item == FSelected)
        UpdateSelection();
    return index;
}

int TLogInspector::IndexOfName(const QString& AName) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Name() == AName)
            return static_cast<int>(i);
    return -1;
}

void TLogInspector::UpdateSelection(int AIndex)
{
    // Both bounds are tested before the cast to an unsigned index. With three sources, 0 to 2
    // select one, while -1 and 3 pass null.
    UpdateSelection(AIndex >= 0 && AIndex < static_cast<int>(FItems.size()) ? FItems[static_cast<std::size_t>(AIndex)].get()
                                                                            : nullptr);
}

void TLogInspector::UpdateSelection(TLogInspectorItem* AItem)
{
    // Compares addresses and never dereferences AItem. Null matches no entry, so it clears the
    // selection.
    const bool listed = std::any_of(FItems.begin(), FItems.end(),
                                    [AItem](const std::unique_ptr<TLogInspectorItem>& AEntry) { return AEntry.get() == AItem; });
    FSelected = listed ? AItem : nullptr;
    UpdateSelection();
}

void TLogInspector::UpdateSelection() { FMonitor->SetFileName(FSelected ? FSelected->FileName() : QString()); }

void TLogInspector::ClearSources()
{
    // FSelected points into FItems without owning anything, so it must be reset before the items
    // are destroyed.
    ClearSelection();
    FItems.clear();
}

} // namespace velmora::app
