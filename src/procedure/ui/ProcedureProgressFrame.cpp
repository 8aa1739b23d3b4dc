// The group progress frame: its controls, the verdict merge and colours, and the module circles.
#include "procedure/ui/ProcedureProgressFrame.h"

#include "controls/OverpaintUnit.h"
#include "procedure/DeviceModuleUnit.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace velmora::procedure {

namespace {

// Shows how far one test group has come: a bar with a counter, a merged verdict that colours the
// whole frame, and a circle for each module. InitFrame has to run first, because it sets the bar's
// range and creates the module entries that the later update calls address by index. Module
// updates only change an entry and request a repaint; the paint box then hands its painter back to
// the frame, which draws from the entries. Group updates go through MergeGroupResult and
// GetResultColor, and the resulting colour also decides whether Details can be pressed.
constexpr controls::TColor GroupFrameGreen = controls::RGBColor(0, 128, 0);
constexpr int GroupFrameCircleHeight = 16;
// Full extents including the outline: drawEllipse gets a rectangle one smaller each way, 17 by 15,
// and the one-pixel pen adds the last column and row.
constexpr int GroupFrameCircleWidth = 18;
constexpr float GroupFrameLightenFraction = 0.3F;
constexpr float GroupFrameCircleDarkenFraction = 0.3F;

// The paint box of the circles: it hands its painting to the frame.
class TModuleStatusPaintBox : public QWidget {
public:
    TModuleStatusPaintBox(TGroupProgressFrame& AFrame, QWidget* AParent) : QWidget(AParent), FFrame(AFrame) {}

protected:
    void paintEvent(QPaintEvent* /*AEvent*/) override
    {
        // Qt allows painting on a widget only inside its own paintEvent, so the painter is opened
        // here on the box and lent to the frame for this one call.
        QPainter painter(this);
        FFrame.PBModuleStatusPaint(painter);
    }

private:
    // The frame is also the Qt parent of the box and deletes it, so the reference stays usable
    // whenever the box paints.
    TGroupProgressFrame& FFrame;
};

} // namespace

// trNone is answered before the mode is looked at, so the percent of a missing verdict has no
// effect. In percent mode the kind of verdict no longer matters: a warning at 40 % and a pass at
// 40 % both get (0, 255, 0).
controls::TColor GetResultColor(TTestResult AResult, double APercentOfTolerance, bool AColorByPercents)
{
    using controls::RGBColor;
    if (AResult == trNone)
        return controls::clBtnFace;
    if (!AColorByPercents) {
        switch (AResult) {
        case trPass: return GroupFrameGreen;
        case trFail: return RGBColor(255, 0, 0);
        case trWarn: return RGBColor(255, 255, 0);
        default: return controls::clBtnFace;
        }
    }
    // Ascending bounds; a NaN percent passes none of them and takes the last colour.
    struct TPercentColor {
        double Below;
        controls::TColor Color;
    };
    static constexpr TPercentColor PercentColors[] = {
        {10, GroupFrameGreen},          {30, RGBColor(0, 192, 0)},  {50, RGBColor(0, 255, 0)},
        {70, RGBColor(192, 255, 64)}, {85, RGBColor(255, 255, 0)}, {100, RGBColor(255, 165, 0)},
        {200, RGBColor(255, 0, 0)},
    };
    // The first bound above the percent wins, and a bound itself belongs to the next colour: 84.9
    // gives yellow, 85 gives orange, and 200 passes every row and gets the dark red below. The
    // rows must stay in ascending order for this.
    for (const TPercentColor& row : PercentColors) {
        if (APercentOfTolerance < row.Below)
            return row.Color;
    }
    return RGBColor(192, 0, 0);
}

// The result never steps back to a milder verdict: pass, warning, pass, fail fed in turn give
// pass, warning, warning, fail.
TTestResult MergeGroupResult(TTestResult AGroupResult, TTestResult ATestResult)
{
    switch (ATestResult) {
    case trPass: return AGroupResult == trFail || AGroupResult == trWarn ? AGroupResult : trPass;
    case trFail: return trFail;
    case trWarn: return AGroupResult == trFail ? trFail : trWarn;
    default: return AGroupResult;
    }
}

TGroupProgressFrame::TGroupProgressFrame(QWidget* AParent) : QWidget(AParent)
{
    setFixedHeight(FrameHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Only the left panel has a stretch factor in the frame's layout, so extra width goes to it
    // and, inside it, to the progress bar.
    FLeftPanel = new QWidget(this);
    auto* leftLayout = new QHBoxLayout(FLeftPanel);
    leftLayout->setContentsMargins(4, 3, 4, 3);
    leftLayout->setSpacing(6);
    FLabelGroupName = new QLabel(FLeftPanel);
    QFont nameFont(QStringLiteral("Tahoma"));
    nameFont.setPixelSize(15);
    FLabelGroupName->setFont(nameFont);
    FLabelGroupName->setAlignment(Qt::AlignCenter);
    FLabelGroupName->setFixedWidth(170);
    FProgressBar = new QProgressBar(FLeftPanel);
    FProgressBar->setTextVisible(false);
    FLabelFinishedTests = new QLabel(FLeftPanel);
    FLabelFinishedTests->setAlignment(Qt::AlignCenter);
    FLabelFinishedTests->setFixedWidth(70);
    leftLayout->addWidget(FLabelGroupName);
    leftLayout->addWidget(FProgressBar, 1);
    leftLayout->addWidget(FLabelFinishedTests);
    layout->addWidget(FLeftPanel, 1);

    FPBModuleStatus = new TModuleStatusPaintBox(*this, this);
    FPBModuleStatus->setFixedWidth(ModuleCircleMargin);
    layout->addWidget(FPBModuleStatus);

    FRightPanel = new QWidget(this);
    auto* rightLayout = new QHBoxLayout(FRightPanel);
    rightLayout->setContentsMargins(4, 3, 4, 3);
    FButtonDetails = new QPushButton(QStringLiteral("Details"), FRightPanel);
    FButtonDetails->setEnabled(false);
    rightLayout->addWidget(FButtonDetails);
    layout->addWidget(FRightPanel);

    QObject::connect(FButtonDetails, &QPushButton::clicked, this, [this]() { ButtonDetailsClick(); });
}

TGroupProgressFrame::~TGroupProgressFrame() = default;

void TGroupProgressFrame::InitFrame(TTestGroupType AGroup, std::int32_t ANumOfTests, std::int32_t ANumOfModules)
{
    FGroup = AGroup;
    FLabelGroupName->setText(TestGroupTypeToString(AGroup));
    // A negative count is taken as 0. A range of 0 to 0 makes QProgressBar show its busy indicator
    // instead of a fraction.
    FProgressBar->setRange(0, std::max<std::int32_t>(ANumOfTests, 0));
    FProgressBar->setValue(0);
    UpdateFinishedTestsLabel();
    // Both values must be reset before the call below, since merging trNone and 0 keeps whatever
    // is stored. From the cleared state that call gives the button face and disables Details.
    FCurrentGroupResult = trNone;
    FCurrentGroupPercOfTol = 0;
    UpdateGroupResult(trNone, 0);
    FModuleStatus.clear();
    for (std::int32_t i = 0; i < ANumOfModules; ++i) {
        // A default entry is done without a verdict, which PBModuleStatusPaint skips, so the
        // circle appears only after a status or result update.
        TModuleProgressStatus status;
        status.Name = QString::number(i);
        FModuleStatus.push_back(status);
    }
    // Three modules give 3 * 20 + 10 = 70 pixels; a count of zero or less leaves just the margin
    // of 10.
    FPBModuleStatus->setFixedWidth(std::max<std::int32_t>(ANumOfModules, 0) * ModuleCircleStep + ModuleCircleMargin);
    FPBModuleStatus->update();
}

void TGroupProgressFrame::SetModuleName(int AModuleIndex, const QString& AName)
{
    // The size is cast to int so that the comparison is signed; the index becomes std::size_t only
    // after negative values are ruled out.
    if (AModuleIndex < 0 || AModuleIndex >= static_cast<int>(FModuleStatus.size()))
        return;
    FModuleStatus[static_cast<std::size_t>(AModuleIndex)].Name = AName;
    FPBModuleStatus->update();
}

void TGroupProgressFrame::UpdateModuleStatus(int AModuleIndex, TTestStatus AStatus)
{
    if (AModuleIndex < 0 || AModuleIndex >= static_cast<int>(FModuleStatus.size()))
        return;
    FModuleStatus[static_cast<std::size_t>(AModuleIndex)].TestStatus = AStatus;
    FPBModuleStatus->update();
}

void TGroupProgressFrame::UpdateModuleResult(int AModuleIndex, TTestResult AResult, double APercentOfTolerance)
{
    if (AModuleIndex < 0 || AModuleIndex >= static_cast<int>(FModuleStatus.size()))
        return;
    TModuleProgressStatus& status = FModuleStatus[static_cast<std::size_t>(AModuleIndex)];
    status.TestResult = AResult;
    status.PerfOfTolerance = APercentOfTolerance;
    FPBModuleStatus->update();
}

void TGroupProgressFrame::ProgressStep()
{
    // An extra step leaves the bar full: at 5 of 5, min(6, 5) stays 5, and the counter still reads
    // 5/5.
    FProgressBar->setValue(std::min(FProgressBar->value() + 1, FProgressBar->maximum()));
    UpdateFinishedTestsLabel();
}

void TGroupProgressFrame::UpdateFinishedTestsLabel()
{
    FLabelFinishedTests->setText(QString::number(FProgressBar->value()) + QLatin1Char('/')
                                 + QString::number(FProgressBar->maximum()));
}

void TGroupProgressFrame::UpdateGroupResult(TTestResult AResult, double APercentOfTolerance)
{
    FCurrentGroupResult = MergeGroupResult(FCurrentGroupResult, AResult);
    // The worst percent only grows. std::max returns its first argument when the comparison fails,
    // so a NaN percent leaves the stored value as it is.
    FCurrentGroupPercOfTol = std::max(FCurrentGroupPercOfTol, APercentOfTolerance);
    // The colour mode is read at each merge, so a change through SetColorByPercents reaches the
    // frame with the next group update, while the circles follow on their next paint.
    const controls::TColor color = GetResultColor(FCurrentGroupResult, FCurrentGroupPercOfTol, FColorByPercents);
    if (FColorByPercents) {
        // The button face is passed on unlightened because the next line compares against it to
        // recognise a group without a verdict.
        FFrameColor = color == controls::clBtnFace ? controls::clBtnFace
                                                   : controls::LightenColor(color, GroupFrameLightenFraction);
        // A pass at exactly 0 % colours the frame but leaves Details disabled, because the percent
        // must be above zero.
        FButtonDetails->setEnabled(FFrameColor != controls::clBtnFace && FCurrentGroupPercOfTol > 0);
    } else {
        // Without percents, green can only come from a pass, so comparing colours is enough to
        // single it out; a warning or fail keeps its colour and enables Details.
        FFrameColor = color == GroupFrameGreen ? controls::clBtnFace : color;
        FButtonDetails->setEnabled(FFrameColor != controls::clBtnFace);
    }
    update();
}

void TGroupProgressFrame::ButtonDetailsClick()
{
    // Calling an empty std::function would throw, so without a handler the click does nothing.
    if (OnGetDetails)
        OnGetDetails(this);
}

void TGroupProgressFrame::paintEvent(QPaintEvent* /*AEvent*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), controls::ToQColor(FFrameColor));
}

void TGroupProgressFrame::PBModuleStatusPaint(QPainter& APainter)
{
    controls::TCanvas canvas(APainter);
    canvas.SetTrace(FCanvasTrace);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    canvas.SetFont(font);
    // Centres the circles in the frame's fixed height: (31 - 16) / 2 gives 7.
    const int top = (height() - GroupFrameCircleHeight) / 2;
    for (std::size_t i = 0; i < FModuleStatus.size(); ++i) {
        const TModuleProgressStatus& status = FModuleStatus[i];
        if (status.TestResult == trNone && status.TestStatus == tsDone)
            continue; // a module without tests of the group
        // The position follows the entry's index, so a skipped module leaves its slot empty and
        // the others do not move. Index 2 starts at 2 * 20 + 5 = 45.
        const int x = static_cast<int>(i) * ModuleCircleStep + 5;
        controls::TColor fill = controls::clBtnFace;
        controls::TColor text = controls::clBlack;
        // While a module waits or works, the fill shows its status, so a fail or warning found so
        // far is shown by the text colour. Once it is done the fill carries the verdict and the
        // text turns black.
        const controls::TColor alertText = status.TestResult == trFail   ? controls::RGBColor(255, 0, 0)
                                           : status.TestResult == trWarn ? controls::RGBColor(255, 255, 0)
                                                                         : controls::clNone;
        switch (status.TestStatus) {
        case tsWaiting:
            fill = controls::clBtnFace;
            text = alertText != controls::clNone ? alertText : controls::clBlack;
            break;
        case tsWorking:
            fill = controls::clBlack;
            text = alertText != controls::clNone ? alertText : controls::clWhite;
            break;
        case tsDone:
            fill = GetResultColor(status.TestResult, status.PerfOfTolerance, FColorByPercents);
            text = controls::clBlack;
            break;
        }
        // The ellipse fills (x - 1, top) .. (x + 17, top + 16), its right and bottom edge excluded.
        APainter.setRenderHint(QPainter::Antialiasing, false);
        // Pen width 0 is Qt's cosmetic pen, one pixel wide under any scaling.
        APainter.setPen(QPen(controls::ToQColor(controls::DarkenColor(fill, GroupFrameCircleDarkenFraction)), 0));
        APainter.setBrush(controls::ToQColor(fill));
        APainter.drawEllipse(QRect(x - 1, top, GroupFrameCircleWidth - 1, GroupFrameCircleHeight - 1));

        canvas.SetBrushStyle(controls::bsClear);
        canvas.SetFontColor(text);
        // Centres the name over the 17 pixels from x: a text 7 wide starts at x + 5, while one 21
        // wide starts at x - 2 and overhangs the circle on both sides.
        canvas.TextOut(x + (17 - canvas.TextWidth(status.Name)) / 2, top + 1, status.Name);
    }
}

} // namespace velmora::procedure
