// The group progress frame on its own: the verdict colours at the bounds of their bands, how
// finished tests merge into the frame's colour and the Details button (read back from the drawn
// pixels), and the module circles: which are drawn, in which fill and text colour.
#include "procedure/ui/ProcedureProgressFrame.h"

#include "controls/Canvas.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/ui/QColorPrinter.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velmora::procedure {
namespace {

using controls::RGBColor;
using controls::TColor;

QColor FrameTestRGB(int ARed, int AGreen, int ABlue) { return QColor(ARed, AGreen, ABlue); }
QColor FrameTestButtonFace() { return controls::ToQColor(controls::clBtnFace); }

TEST(GroupProgressColors, EachBandStartsAtItsBound)
{
    struct TCase {
        TTestResult Result;
        double Percent;
        bool ByPercents;
        TColor Expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TCase cases[] = {
        {trPass, 150, false, RGBColor(0, 128, 0)},     {trFail, 0, false, RGBColor(255, 0, 0)},
        {trWarn, 0, false, RGBColor(255, 255, 0)},     {trNone, 50, false, controls::clBtnFace},
        {trNone, 150, true, controls::clBtnFace},      {trPass, 0, true, RGBColor(0, 128, 0)},
        {trPass, 9.99, true, RGBColor(0, 128, 0)},     {trPass, 10, true, RGBColor(0, 192, 0)},
        {trPass, 30, true, RGBColor(0, 255, 0)},       {trPass, 50, true, RGBColor(192, 255, 64)},
        {trWarn, 70, true, RGBColor(255, 255, 0)},     {trWarn, 85, true, RGBColor(255, 165, 0)},
        {trFail, 100, true, RGBColor(255, 0, 0)},      {trFail, 199.9, true, RGBColor(255, 0, 0)},
        {trFail, 200, true, RGBColor(192, 0, 0)},      {trFail, nan, true, RGBColor(192, 0, 0)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "result " << int(c.Result) << " at " << c.Percent << " %, by percents "
                                          << c.ByPercents);
        EXPECT_EQ(GetResultColor(c.Result, c.Percent, c.ByPercents), c.Expected);
    }
}

class GroupProgressFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFrame.resize(600, TGroupProgressFrame::FrameHeight);
        FFrame.show();
        QApplication::processEvents();
    }
    // The frame's own background, left of the group name.
    QColor Background() { return FFrame.grab().toImage().pixelColor(1, 1); }

    TGroupProgressFrame FFrame;
};

TEST_F(GroupProgressFrame, FinishedTestsColourTheFrameAndEnableDetailsOnlyForSomethingToShow)
{
    struct TStep {
        TTestResult Result;
        double Percent;
    };
    struct TCase {
        const char* Name;
        bool ByPercents;
        std::vector<TStep> Steps;
        TTestResult GroupResult;
        // Expected background; an invalid colour stands for the button face.
        QColor Expected;
        bool DetailsEnabled;
    };
    // Lightened by 0.3 towards white: each channel c + (255 - c) * 0.3, 76.5 for a channel at 0.
    const TCase cases[] = {
        {"AllPassingStaysButtonFace", false, {{trPass, 5}, {trPass, 40}}, trPass, QColor(), false},
        {"AWarningAfterPassesIsYellow", false, {{trPass, 5}, {trWarn, 80}, {trPass, 5}}, trWarn,
         FrameTestRGB(255, 255, 0), true},
        {"AFailIsRedAndAWarningAfterItKeepsIt", false, {{trFail, 120}, {trWarn, 80}}, trFail, FrameTestRGB(255, 0, 0),
         true},
        {"ByPercent120IsLightenedRed", true, {{trPass, 5}, {trFail, 120}, {trPass, 3}}, trFail,
         FrameTestRGB(255, 76, 76), true},
        {"ByPercentAPassAt20IsLightenedGreen", true, {{trPass, 20}}, trPass, FrameTestRGB(76, 211, 76), true},
        {"ByPercentAPassAt0ShowsNoDetails", true, {{trPass, 0}}, trPass, FrameTestRGB(76, 166, 76), false},
        {"ByPercentNoVerdictStaysButtonFace", true, {{trNone, 0}}, trNone, QColor(), false},
        {"TestsWithoutPercentageKeepTheWorstPercent", true, {{trWarn, 90}, {trPass, -1}}, trWarn,
         FrameTestRGB(255, 192, 76), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FFrame.SetColorByPercents(c.ByPercents);
        FFrame.InitFrame(tgAI, 4, 1);
        ASSERT_EQ(Background(), FrameTestButtonFace());
        ASSERT_FALSE(FFrame.ButtonDetails()->isEnabled());
        for (const TStep& step : c.Steps)
            FFrame.UpdateGroupResult(step.Result, step.Percent);
        EXPECT_EQ(FFrame.CurrentGroupResult(), c.GroupResult);
        const QColor drawn = Background();
        if (!c.Expected.isValid()) {
            EXPECT_EQ(drawn, FrameTestButtonFace());
        } else {
            // 76.5 rounds either way.
            EXPECT_LE(std::abs(drawn.red() - c.Expected.red()), 1) << drawn.name().toStdString();
            EXPECT_LE(std::abs(drawn.green() - c.Expected.green()), 1) << drawn.name().toStdString();
            EXPECT_LE(std::abs(drawn.blue() - c.Expected.blue()), 1) << drawn.name().toStdString();
        }
        EXPECT_EQ(FFrame.ButtonDetails()->isEnabled(), c.DetailsEnabled);
    }
}

TEST_F(GroupProgressFrame, ShowsTheGroupAndCountsFinishedTests)
{
    FFrame.InitFrame(tgFilters, 3, 2);
    EXPECT_EQ(FFrame.LabelGroupName()->text(), TestGroupTypeToString(tgFilters));
    EXPECT_EQ(FFrame.LabelFinishedTests()->text(), QStringLiteral("0/3"));
    EXPECT_EQ(FFrame.PBModuleStatus()->width(), 2 * 20 + 10);
    FFrame.ProgressStep();
    FFrame.ProgressStep();
    EXPECT_EQ(FFrame.LabelFinishedTests()->text(), QStringLiteral("2/3"));
    EXPECT_EQ(FFrame.ProgressBar()->value(), 2);

    int details = 0;
    FFrame.OnGetDetails = [&details, this](TGroupProgressFrame* ASender) {
        EXPECT_EQ(ASender, &FFrame);
        ++details;
    };
    FFrame.UpdateGroupResult(trFail, 100);
    FFrame.ButtonDetails()->click();
    EXPECT_EQ(details, 1);
}

TEST_F(GroupProgressFrame, DrawsACircleForEveryModuleWithTestsOfTheGroup)
{
    FFrame.InitFrame(tgAI, 6, 5);
    // Module 2 has no tests of the group: done without a verdict, as the window leaves it.
    FFrame.UpdateModuleStatus(0, tsWaiting);
    FFrame.UpdateModuleResult(0, trPass, 0);
    FFrame.UpdateModuleStatus(1, tsWorking);
    FFrame.UpdateModuleResult(1, trFail, 120);
    FFrame.UpdateModuleResult(3, trWarn, 80);
    FFrame.UpdateModuleStatus(4, tsWorking);
    FFrame.UpdateModuleResult(4, trPass, 0);
    FFrame.SetModuleName(4, QStringLiteral("X"));
    // Outside the entries: nothing changes.
    FFrame.UpdateModuleStatus(5, tsWorking);
    FFrame.UpdateModuleResult(-1, trFail, 100);
    FFrame.SetModuleName(9, QStringLiteral("Z"));
    ASSERT_EQ(FFrame.ModuleStatus().size(), 5U);

    QApplication::processEvents(); // the circles' new width is laid out
    controls::TCanvasTrace trace;
    FFrame.SetCanvasTrace(&trace);
    const QImage image = FFrame.grab().toImage();
    FFrame.SetCanvasTrace(nullptr);

    struct TDrawn {
        QString Name;
        TColor Text;
    };
    const std::vector<TDrawn> expected = {
        {"0", controls::clBlack}, {"1", RGBColor(255, 0, 0)}, {"3", controls::clBlack}, {"X", controls::clWhite}};
    ASSERT_EQ(trace.Texts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(trace.Texts[i].Text, expected[i].Name);
        EXPECT_EQ(trace.Texts[i].Color, expected[i].Text) << expected[i].Name.toStdString();
        EXPECT_EQ(trace.Texts[i].Y, (TGroupProgressFrame::FrameHeight - 16) / 2 + 1);
    }
    // Fill colours, sampled left of the name inside each circle (x = i * 20 + 5, top 7).
    const int box = FFrame.PBModuleStatus()->x();
    const auto fillOf = [&](int AModule) { return image.pixelColor(box + AModule * 20 + 5 + 2, 7 + 8); };
    EXPECT_EQ(fillOf(1), FrameTestRGB(0, 0, 0));     // working
    EXPECT_EQ(fillOf(3), FrameTestRGB(255, 255, 0)); // done with a warning
    EXPECT_EQ(fillOf(4), FrameTestRGB(0, 0, 0));
    EXPECT_EQ(fillOf(0), FrameTestButtonFace()); // waiting
    EXPECT_EQ(fillOf(2), FrameTestButtonFace()); // the frame behind: no circle
}

} // namespace
} // namespace velmora::procedure
