// The progress of one test group in the procedure window: the group's name, a bar with the count
// of finished and all tests, one circle per enabled module with its state and verdict in the group,
// and the Details button. The frame takes the colour of the group's verdict, by the verdict alone or
// by the worst percent of tolerance. The colour and merge rules are plain functions.
// User-interface thread only.
#pragma once

#include "controls/Canvas.h"
#include "procedure/SingleTestUnit.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPainter;
class QProgressBar;
class QPushButton;

namespace velmora::procedure {

// One module's entry in a group frame.
struct TModuleProgressStatus {
    TTestStatus TestStatus = tsDone;
    TTestResult TestResult = trNone;
    double PerfOfTolerance = 0;
    QString Name;
};

// The colour of a verdict: green (0, 128, 0), red or yellow by the verdict alone; with
// AColorByPercents by the percent of tolerance, from green (below 10 %) to dark red (200 % and
// above). trNone is the button face either way.
controls::TColor GetResultColor(TTestResult AResult, double APercentOfTolerance, bool AColorByPercents);
// A finished test's verdict merged into its group's: a fail always wins, a warning wins over a pass,
// a pass only replaces no verdict, and trNone changes nothing.
TTestResult MergeGroupResult(TTestResult AGroupResult, TTestResult ATestResult);

class TGroupProgressFrame : public QWidget {
public:
    using TNotifyEvent = std::function<void(TGroupProgressFrame* ASender)>;

    static constexpr int FrameHeight = 31;
    // Each module's circle takes this many pixels, plus the margin once.
    static constexpr int ModuleCircleStep = 20;
    static constexpr int ModuleCircleMargin = 10;

    explicit TGroupProgressFrame(QWidget* AParent = nullptr);
    ~TGroupProgressFrame() override;

    // The group's name, the bar over ANumOfTests tests, no verdict, and ANumOfModules entries (done,
    // no verdict, named by their index) whose circles set the paint box's width.
    void InitFrame(TTestGroupType AGroup, std::int32_t ANumOfTests, std::int32_t ANumOfModules);
    // Change the module's entry and repaint the circles; an index outside the entries changes nothing.
    void SetModuleName(int AModuleIndex, const QString& AName);
    void UpdateModuleStatus(int AModuleIndex, TTestStatus AStatus);
    void UpdateModuleResult(int AModuleIndex, TTestResult AResult, double APercentOfTolerance);
    // One more test finished: the bar steps by one, the counter shows position "/" maximum.
    void ProgressStep();
    // Merges a finished test into the group's verdict and worst percent, and colours the frame: with
    // colour by percent the verdict's colour lightened by 0.3 (Details enabled above 0 %), else the
    // verdict's colour with a pass left in the button face (Details enabled unless button face).
    void UpdateGroupResult(TTestResult AResult, double APercentOfTolerance);
    // Raises OnGetDetails.
    void ButtonDetailsClick();
    // Draws the circles of the entries that take part in the group (an entry done without a verdict
    // belongs to a module without tests of the group and is left out).
    void PBModuleStatusPaint(QPainter& APainter);

    TTestGroupType TestGroupType() const { return FGroup; }
    bool ColorByPercents() const { return FColorByPercents; }
    void SetColorByPercents(bool AValue) { FColorByPercents = AValue; }
    const std::vector<TModuleProgressStatus>& ModuleStatus() const { return FModuleStatus; }
    TTestResult CurrentGroupResult() const { return FCurrentGroupResult; }
    double CurrentGroupPercOfTol() const { return FCurrentGroupPercOfTol; }
    // The background the frame paints (clBtnFace until a verdict colours it).
    controls::TColor FrameColor() const { return FFrameColor; }

    TNotifyEvent OnGetDetails;

    QLabel* LabelGroupName() const { return FLabelGroupName; }
    QProgressBar* ProgressBar() const { return FProgressBar; }
    QLabel* LabelFinishedTests() const { return FLabelFinishedTests; }
    QWidget* PBModuleStatus() const { return FPBModuleStatus; }
    QPushButton* ButtonDetails() const { return FButtonDetails; }
    // Every text the following paints of the circles write is recorded into ATrace (not owned;
    // nullptr stops).
    void SetCanvasTrace(controls::TCanvasTrace* ATrace) { FCanvasTrace = ATrace; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    void UpdateFinishedTestsLabel();

    QWidget* FLeftPanel = nullptr;
    QLabel* FLabelGroupName = nullptr;
    QProgressBar* FProgressBar = nullptr;
    QLabel* FLabelFinishedTests = nullptr;
    QWidget* FPBModuleStatus = nullptr;
    QWidget* FRightPanel = nullptr;
    QPushButton* FButtonDetails = nullptr;

    TTestGroupType FGroup = tgMotherboard;
    std::vector<TModuleProgressStatus> FModuleStatus;
    TTestResult FCurrentGroupResult = trNone;
    double FCurrentGroupPercOfTol = 0;
    bool FColorByPercents = false;
    controls::TColor FFrameColor = controls::clBtnFace;
    controls::TCanvasTrace* FCanvasTrace = nullptr;
};

} // namespace velmora::procedure
