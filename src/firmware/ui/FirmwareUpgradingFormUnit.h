// The modal window that runs one upgrade of the engine's selected items and shows it: a progress
// row per item with its step, percentage and outcome, the questions the updaters ask during the
// run, the overall result and a retry of a failed run.
// Threads: user-interface thread only; a one-second timer reads the items' atomics and answers
// their pending questions. The window cannot be closed while a run goes on.
#pragma once

#include <QDialog>

#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QCloseEvent;
class QShowEvent;
class QWidget;

namespace velmora::controls {
class TKVLayoutPanel;
class TKVProgressBarPropertyItem;
class TKVPropertyGroup;
class TKVScrollBox;
} // namespace velmora::controls

namespace velmora::firmware {
class TFirmwareUpgrade;
class TFWUpgradeDevice;
} // namespace velmora::firmware

namespace velmora::firmware::ui {

enum TFirmwareUpgradeResult : std::uint8_t { furUnknown, furRunning, furSucceeded, furFailed };

// "furUnknown", "furRunning", ...
QString FirmwareUpgradeResultName(TFirmwareUpgradeResult AValue);

class TFirmwareUpgradingForm : public QDialog {
public:
    explicit TFirmwareUpgradingForm(QWidget* AOwner = nullptr);
    // Gives the device layer's automatic detection back its state from before the first question.
    ~TFirmwareUpgradingForm() override;

    TFirmwareUpgrade* FirmwareUpgrade() const { return FFirmwareUpgrade; }
    void SetFirmwareUpgrade(TFirmwareUpgrade* AValue) { FFirmwareUpgrade = AValue; }
    bool CloseAfterUpdate() const { return FCloseAfterUpdate; }
    void SetCloseAfterUpdate(bool AValue) { FCloseAfterUpdate = AValue; }
    TFirmwareUpgradeResult UpgradeResult() const { return FUpgradeResult; }

    // Starts the run of the selected items (a retry reuses the rows of the first start).
    void StartProgramming(bool ARetry);
    // One tick of the timer.
    void RefreshTimerTimer();
    void RetryButtonClick();

    // The controls, for the owner's tests.
    QLabel* UpgradingStatusLabel() const { return FUpgradingStatusLabel; }
    QPushButton* RetryButton() const { return FRetryButton; }
    QPushButton* CloseButton() const { return FCloseButton; }
    QTimer* RefreshTimer() const { return FRefreshTimer; }
    QWidget* HeaderPanel() const { return FHeaderPanel; }
    controls::TKVLayoutPanel* LayoutPanel() const { return FLayoutPanel; }
    const std::vector<controls::TKVProgressBarPropertyItem*>& Rows() const { return FRows; }
    // Whether the row's bar shows the error state.
    static bool RowShowsError(const controls::TKVProgressBarPropertyItem& ARow);

    void done(int AResult) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    // The window may close only while no upgrade runs.
    bool FormCloseQuery() const;
    // Asks the operator the item's pending question and answers it.
    void AnswerUpgradingAction(TFWUpgradeDevice& AItem, const QString& ARowCaption);
    void SwitchAutodetectionOff();
    void RestoreAutodetection();
    static void SetRowError(controls::TKVProgressBarPropertyItem& ARow, bool AError);

    TFirmwareUpgrade* FFirmwareUpgrade = nullptr;
    bool FCloseAfterUpdate = false;
    TFirmwareUpgradeResult FUpgradeResult = furUnknown;
    bool FStarted = false;
    bool FRunOver = false;
    // The detection state before this window switched it off; restored when the window closes.
    bool FAutodetectionSwitched = false;
    bool FAutodetectionWasDisabled = false;

    controls::TKVScrollBox* FScrollBox1 = nullptr;
    controls::TKVLayoutPanel* FLayoutPanel = nullptr;
    controls::TKVPropertyGroup* FKVPropertyGroup1 = nullptr;
    QWidget* FHeaderPanel = nullptr;
    QLabel* FUpgradingStatusLabel = nullptr;
    QPushButton* FRetryButton = nullptr;
    QPushButton* FCloseButton = nullptr;
    QTimer* FRefreshTimer = nullptr;
    std::vector<controls::TKVProgressBarPropertyItem*> FRows;
};

} // namespace velmora::firmware::ui
