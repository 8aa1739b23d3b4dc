// The log inspector's model: the named log sources in the order they were added, the selected one,
// and the log file monitor that follows the selected source's file (no file when none is selected).
// User-interface thread only; the monitor's own thread reads the file.
#pragma once

#include "app/services/LogMonitorUnit.h"

#include <QString>

#include <memory>
#include <vector>

namespace velmora::app {

class TLogInspectorItem {
public:
    TLogInspectorItem(const QString& AName, const QString& AFileName) : FName(AName), FFileName(AFileName) {}

    const QString& Name() const { return FName; }
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& AValue) { FFileName = AValue; }

private:
    QString FName;
    QString FFileName;
};

// Owns its items.
using TLogInspectorItemList = std::vector<std::unique_ptr<TLogInspectorItem>>;

class TLogInspector {
public:
    // No sources, nothing selected, the monitor created and not started.
    TLogInspector();
    // The monitor goes first, then the sources.
    ~TLogInspector();
    TLogInspector(const TLogInspector&) = delete;
    TLogInspector& operator=(const TLogInspector&) = delete;

    const TLogInspectorItemList& Items() const { return FItems; }
    TLogInspectorItem* Selected() const { return FSelected; }
    void SetSelected(TLogInspectorItem* AItem) { UpdateSelection(AItem); }
    TLogFileMonitor& Monitor() const { return *FMonitor; }

    // A new source at the end, or for a name already there (exact comparison) its new file, which
    // the monitor follows at once when that source is selected. Returns the source's index.
    int AddSource(const QString& AName, const QString& AFileName);
    // -1 when no source has exactly that name.
    int IndexOfName(const QString& AName) const;
    // The source at AIndex; an index outside the list clears the selection.
    void UpdateSelection(int AIndex);
    // AItem when it is one of the sources, else none; then the monitor follows the selection.
    void UpdateSelection(TLogInspectorItem* AItem);
    // The monitor to the selected source's file, or to none.
    void UpdateSelection();
    void ClearSelection() { UpdateSelection(nullptr); }
    // Clears the selection, then removes every source.
    void ClearSources();

private:
    TLogInspectorItemList FItems;
    TLogInspectorItem* FSelected = nullptr;
    std::unique_ptr<TLogFileMonitor> FMonitor;
};

} // namespace velmora::app
