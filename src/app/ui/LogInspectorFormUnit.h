// The log inspector window: a list of named log sources, the chosen one followed live in a memo
// (new lines appended, auto scroll to the end), buttons that open the file or its folder, and the
// always-on-top and auto-scroll switches. It is a top-level window without a parent, so that the
// program's window-modal dialogs leave it usable; while shown it wakes every 100 ms, hidden every
// 1000 ms. Closing it clears the sources; OnUpdateLogSources brings them back.
//
// Threads: user-interface thread. The lines come from the monitor's thread through its locked list
// and its events, which run on this thread.
#pragma once

#include "app/ui/LogInspectorUnit.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;

namespace velmora::controls {
class TKVIconButton;
class TKVToolButton;
class TSearchComboBox;
} // namespace velmora::controls

namespace velmora::app {

// Answers true on every Max-th Test.
struct TCounterPostscaler {
    std::uint32_t FCounter = 0;
    std::uint32_t FMax = 0;

    void Init(std::uint32_t AMax, std::uint32_t AInitial)
    {
        FMax = AMax;
        FCounter = AInitial;
    }
    void Clear(std::uint32_t AInitial) { FCounter = AInitial; }
    void Increment(std::uint32_t AIncrement) { FCounter += AIncrement; }
    bool Test()
    {
        ++FCounter;
        if (FCounter < FMax)
            return false;
        FCounter = 0;
        return true;
    }
};

class TLogInspectorForm : public QWidget {
public:
    using TFormEvent = std::function<void(TLogInspectorForm* ASender)>;

    static constexpr std::int64_t ShownWaitInterval = 100;
    static constexpr std::int64_t HiddenWaitInterval = 1000;

    // Hidden; the monitor started, following no file.
    TLogInspectorForm();
    ~TLogInspectorForm() override;

    TLogInspector& Inspector() const { return *FInspector; }
    bool AutoScroll() const { return FAutoScroll; }
    bool AlwaysOnTop() const { return FAlwaysOnTop; }
    // Called every 50th interval to refresh the sources; none when created.
    TFormEvent OnUpdateLogSources;

    // Adds or updates the source only when its file exists.
    void AddLogSource(const QString& AName, const QString& AFileName);
    void ClearLogSources();
    // The combo, the open buttons, the switches and the caption from the inspector's state.
    void UpdateVisible();
    void UpdateCaption();
    // Enables the window again when something disabled it.
    void CheckDisabledForm();

    // What the controls do.
    void SearchComboBoxLogDropDownItemSelected(const QString& AName);
    void KVToolButtonAlwaysOnTopClick();
    void KVToolButtonAutoScrollClick();
    // Tag 0 opens the file with its program, tag 1 its folder.
    void KVIconButtonOpenClick(int ATag);

    // The monitor's events.
    void MonitorUpdateLog();
    void MonitorResetLog();
    void MonitorInterval();

    controls::TSearchComboBox* SearchComboBoxLog() const { return FSearchComboBoxLog; }
    controls::TKVIconButton* KVIconButtonOpenFile() const { return FKVIconButtonOpenFile; }
    controls::TKVIconButton* KVIconButtonOpenDirectory() const { return FKVIconButtonOpenDirectory; }
    controls::TKVToolButton* KVToolButtonAlwaysOnTop() const { return FKVToolButtonAlwaysOnTop; }
    controls::TKVToolButton* KVToolButtonAutoScroll() const { return FKVToolButtonAutoScroll; }
    QPlainTextEdit* MemoLog() const { return FMemoLog; }

protected:
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void BuildForm();

    std::unique_ptr<TLogInspector> FInspector;
    bool FAutoScroll = true;
    bool FAlwaysOnTop = true;
    int FLastIndex = 0;
    TCounterPostscaler FFormDisabledPostscaler;
    TCounterPostscaler FUpdateLogSourcesPostscaler;

    QLabel* FLabelSource = nullptr;
    controls::TSearchComboBox* FSearchComboBoxLog = nullptr;
    controls::TKVIconButton* FKVIconButtonOpenFile = nullptr;
    controls::TKVIconButton* FKVIconButtonOpenDirectory = nullptr;
    controls::TKVToolButton* FKVToolButtonAlwaysOnTop = nullptr;
    controls::TKVToolButton* FKVToolButtonAutoScroll = nullptr;
    QPlainTextEdit* FMemoLog = nullptr;
};

} // namespace velmora::app
