// The caption panel (font, client insets, collapsing up and sideways, the caption bar's mouse
// rules, painted colours, scaling of its caption height), the speed button's flat rule and group,
// and the page control's hidden tabs and frameless page area.
#include "controls/AdvCaptionPanelUnit.h"
#include "controls/KVPageControl.h"
#include "controls/SpeedButton.h"

#include "OwnerDrawnTestSupport.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace velmora::controls;
using velmora::controls::controltests::SolidImage;
using velmora::controls::controltests::TOwnerDrawnTest;

TEST(CaptionPanelRules, CaptionFontIsOneUnitSmallerAndBold)
{
    const std::pair<int, int> heights[] = {{-11, -10}, {12, 11}, {-16, -15}, {0, 0}};
    for (const auto& [height, expected] : heights) {
        SCOPED_TRACE(height);
        EXPECT_EQ(CaptionFontHeight(height), expected);
    }
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setItalic(true);
    const QFont caption = DeriveCaptionFont(font);
    EXPECT_EQ(caption.pixelSize(), 10);
    EXPECT_TRUE(caption.bold());
    EXPECT_TRUE(caption.italic());
    EXPECT_EQ(CaptionFontColor, HexColor(0xF0F0F0));
}

TEST(CaptionPanelRules, ClientInsetsAndCollapsing)
{
    EXPECT_EQ(CaptionPanelClientInsets(18, false, true), QMargins(4, 20, 4, 4));
    EXPECT_EQ(CaptionPanelClientInsets(18, true, true), QMargins(24, 0, 4, 4));
    EXPECT_EQ(CaptionPanelClientInsets(18, false, false), QMargins(0, 20, 0, 4));

    struct TCase {
        const char* Name;
        TPanelState From, To;
        TAlign Align;
        TPanelExtent Extent, Expected;
    };
    const TCase cases[] = {
        {"collapse", psExpanded, psCollapsed, alTop, {300, 200, 0}, {300, 18, 200}},
        {"expand", psCollapsed, psExpanded, alNone, {300, 18, 200}, {300, 200, 200}},
        {"collapse sideways", psExpanded, psCollapsed, alLeft, {150, 400, 0}, {18, 400, 150}},
        {"expand sideways", psCollapsed, psExpanded, alRight, {18, 400, 150}, {150, 400, 150}},
        {"unchanged", psCollapsed, psCollapsed, alTop, {300, 18, 200}, {300, 18, 200}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPanelExtent e = ApplyPanelState(c.From, c.To, c.Align, c.Extent, 18);
        EXPECT_EQ(e.Width, c.Expected.Width);
        EXPECT_EQ(e.Height, c.Expected.Height);
        EXPECT_EQ(e.ExpandedSize, c.Expected.ExpandedSize);
    }
    EXPECT_TRUE(IsCollapsedSideways(psCollapsed, alRight));
    EXPECT_FALSE(IsCollapsedSideways(psExpanded, alLeft));
    EXPECT_FALSE(IsCollapsedSideways(psCollapsed, alClient));
}

TEST(CaptionPanelRules, PaintingGeometry)
{
    TCaptionPanelGeometry g = LayoutCaptionPanel(200, 100, 18, false, false, -1, 60, 1.0f);
    EXPECT_EQ(g.Bar, (TRect{0, 0, 200, 18}));
    EXPECT_EQ(g.Body, (TRect{0, 16, 200, 100}));
    EXPECT_EQ(g.Button, (TRect{185, 3, 197, 15}));
    EXPECT_EQ(g.TextRect, (TRect{4, 1, 199, 18}));

    g = LayoutCaptionPanel(200, 100, 18, false, true, -1, 60, 1.0f);
    EXPECT_EQ(g.IconRect, (TRect{2, 1, 18, 17}));
    EXPECT_EQ(g.TextRect.Left, 22);
    g = LayoutCaptionPanel(200, 100, 18, false, true, 24, 60, 1.0f);
    EXPECT_EQ(g.IconRect, (TRect{10, -3, 34, 21}));
    EXPECT_EQ(g.TextRect.Left, 42);

    // No caption bar: the caption is centred in the whole panel.
    g = LayoutCaptionPanel(200, 100, 0, false, false, -1, 60, 1.0f);
    EXPECT_EQ(g.TextRect, (TRect{4, 1, 199, 100}));

    // Sideways: a bar down the left edge, the text read upwards and centred below the button.
    g = LayoutCaptionPanel(18, 300, 18, true, false, -1, 60, 1.0f);
    EXPECT_EQ(g.Bar, (TRect{0, 0, 18, 300}));
    EXPECT_EQ(g.Body, (TRect{16, 0, 18, 300}));
    EXPECT_EQ(g.Button, (TRect{3, 3, 15, 15}));
    EXPECT_EQ(g.TextRect, (TRect{0, 18, 18, 300}));
    EXPECT_EQ(g.SidewaysTextOrigin, QPoint(1, 18 + 141 + 30));
    // A text longer than the bar starts just below it.
    g = LayoutCaptionPanel(18, 100, 18, true, false, -1, 400, 1.0f);
    EXPECT_EQ(g.SidewaysTextOrigin, QPoint(1, 104));
}

TEST(CaptionPanelRules, ButtonAreaAndToggleArea)
{
    struct TCase {
        int X, Y;
        bool Inside;
    };
    // Width 200: 200 - x and y within 4..14.
    const TCase cases[] = {{196, 4, true}, {186, 14, true}, {197, 8, false}, {185, 8, false},
                           {190, 3, false}, {190, 15, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.X << "," << c.Y);
        EXPECT_EQ(InCaptionPanelButton(200, c.X, c.Y, 1.0f), c.Inside);
    }
    EXPECT_TRUE(CaptionPanelReleaseToggles(18, false, 1.0f));
    EXPECT_FALSE(CaptionPanelReleaseToggles(19, false, 1.0f));
    EXPECT_TRUE(CaptionPanelReleaseToggles(250, true, 1.0f));
}

class TAdvCaptionPanelTest : public TOwnerDrawnTest {
protected:
    TAdvCaptionPanel FPanel;
};

TEST_F(TAdvCaptionPanelTest, DefaultsAndCaptionFontFollowingTheFont)
{
    EXPECT_EQ(FPanel.CaptionHeight(), 18);
    EXPECT_EQ(FPanel.CaptionAlign(), caLeft);
    EXPECT_EQ(FPanel.State(), psExpanded);
    EXPECT_EQ(FPanel.IconSize(), -1);
    EXPECT_TRUE(FPanel.ShrinkClientRect());
    EXPECT_FALSE(FPanel.Expandable());
    EXPECT_EQ(FPanel.TopColor(), HexColor(0x98A7BD));
    EXPECT_EQ(FPanel.BottomColor(), HexColor(0x8090A7));
    EXPECT_EQ(FPanel.BorderColor(), HexColor(0x7F9DB9));
    EXPECT_EQ(FPanel.contentsMargins(), QMargins(4, 20, 4, 4));
    EXPECT_EQ(FPanel.CaptionFontColor(), HexColor(0xF0F0F0));

    QFont font = FPanel.font();
    font.setPixelSize(14);
    FPanel.setFont(font);
    EXPECT_EQ(FPanel.CaptionFont().pixelSize(), 13);
    EXPECT_TRUE(FPanel.CaptionFont().bold());

    FPanel.SetAdjustCaptionFont(false);
    font.setPixelSize(20);
    FPanel.setFont(font);
    EXPECT_EQ(FPanel.CaptionFont().pixelSize(), 13);
}

TEST_F(TAdvCaptionPanelTest, CollapsesToItsBarAndBackUpOrSideways)
{
    FPanel.resize(300, 200);
    FPanel.SetState(psCollapsed);
    EXPECT_EQ(FPanel.height(), 18);
    EXPECT_EQ(FPanel.ExpandedSize(), 200);
    FPanel.SetState(psCollapsed);
    EXPECT_EQ(FPanel.ExpandedSize(), 200);
    FPanel.SetState(psExpanded);
    EXPECT_EQ(FPanel.height(), 200);

    FPanel.SetAlign(alLeft);
    FPanel.SetState(psCollapsed);
    EXPECT_EQ(FPanel.size(), QSize(18, 200));
    EXPECT_EQ(FPanel.ExpandedSize(), 300);
    EXPECT_EQ(FPanel.contentsMargins(), QMargins(24, 0, 4, 4));
    FPanel.SetState(psExpanded);
    EXPECT_EQ(FPanel.size(), QSize(300, 200));
    EXPECT_EQ(FPanel.contentsMargins(), QMargins(4, 20, 4, 4));
}

TEST_F(TAdvCaptionPanelTest, ClickOnTheCaptionBarTogglesAnExpandablePanel)
{
    FPanel.resize(300, 200);
    FPanel.SetCaption(QStringLiteral("Channels"));
    Click(FPanel, QPoint(20, 9)); // on the caption text
    EXPECT_EQ(FPanel.State(), psExpanded) << "not expandable";

    FPanel.SetExpandable(true);
    Click(FPanel, QPoint(20, 9));
    EXPECT_EQ(FPanel.State(), psCollapsed);
    Click(FPanel, QPoint(20, 9));
    EXPECT_EQ(FPanel.State(), psExpanded);
    Click(FPanel, QPoint(20, 19)); // below the bar
    EXPECT_EQ(FPanel.State(), psExpanded);
    Click(FPanel, QPoint(20, 9), Qt::RightButton);
    EXPECT_EQ(FPanel.State(), psExpanded);

    // Collapsed sideways anywhere on it.
    FPanel.SetAlign(alRight);
    Click(FPanel, QPoint(20, 9));
    ASSERT_EQ(FPanel.State(), psCollapsed);
    Click(FPanel, QPoint(5, 150));
    EXPECT_EQ(FPanel.State(), psExpanded);
    EXPECT_EQ(FPanel.width(), 300);
}

TEST_F(TAdvCaptionPanelTest, ChildrenArePlacedInTheClientArea)
{
    FPanel.resize(300, 200);
    auto* layout = new QVBoxLayout(&FPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* child = new QLabel(&FPanel);
    layout->addWidget(child);
    layout->activate();
    EXPECT_EQ(child->geometry(), QRect(4, 20, 292, 176));
}

TEST_F(TAdvCaptionPanelTest, HeldDownButtonShowsTheDownPictureOrElseTheNormalOne)
{
    FPanel.resize(300, 200);
    FPanel.SetExpandable(true);
    TPanelPicture expand;
    expand.Assign(SolidImage(12, Qt::green));
    TPanelPicture collapse;
    collapse.Assign(SolidImage(12, Qt::blue));
    FPanel.SetPictureExpand(expand);
    FPanel.SetPictureCollapse(collapse);
    const QPoint button(291, 9);
    EXPECT_EQ(At(Render(FPanel), button.x(), button.y()), HexColor(0x0000FF));

    FPanel.SetState(psCollapsed);
    Press(FPanel, button);
    ASSERT_TRUE(FPanel.Down());
    EXPECT_EQ(At(Render(FPanel), button.x(), button.y()), HexColor(0x00FF00));
    TPanelPicture down;
    down.Assign(SolidImage(12, Qt::red));
    FPanel.SetPictureExpandDown(down);
    EXPECT_EQ(At(Render(FPanel), button.x(), button.y()), HexColor(0xFF0000));
    Release(FPanel, button);
    EXPECT_FALSE(FPanel.Down());
    EXPECT_EQ(FPanel.State(), psExpanded);

    // A press beside the button does not hold it.
    Press(FPanel, QPoint(280, 9));
    EXPECT_FALSE(FPanel.Down());
}

TEST_F(TAdvCaptionPanelTest, PaintsBarBodyAndBorder)
{
    FPanel.resize(200, 100);
    FPanel.SetColor(HexColor(0x336699));
    QImage image = Render(FPanel);
    EXPECT_EQ(At(image, 100, 5), MainPalette().Caption);
    EXPECT_EQ(At(image, 100, 17), MainPalette().Caption);
    EXPECT_EQ(At(image, 100, 18), HexColor(0x336699));
    EXPECT_EQ(At(image, 0, 50), HexColor(0x336699));

    FPanel.SetDrawBorder(true);
    image = Render(FPanel);
    EXPECT_EQ(At(image, 0, 50), MainPalette().Caption);
    EXPECT_EQ(At(image, 199, 50), MainPalette().Caption);
    EXPECT_EQ(At(image, 100, 99), MainPalette().Caption);
    EXPECT_EQ(At(image, 1, 50), HexColor(0x336699));
}

TEST_F(TAdvCaptionPanelTest, SidewaysCaptionRunsAlongTheBar)
{
    FPanel.resize(300, 200);
    FPanel.SetCaption(QStringLiteral("Channels"));
    FPanel.SetAlign(alLeft);
    FPanel.SetState(psCollapsed);
    const QImage image = Render(FPanel);
    ASSERT_EQ(image.width(), 18);
    EXPECT_EQ(At(image, 17, 5), MainPalette().Caption);
    // The light caption glyphs occupy many rows of the narrow bar, none above the text.
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool light = false;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            light = light || (c.red() > 200 && c.green() > 200 && c.blue() > 200);
        }
        if (light) {
            EXPECT_GE(y, 18);
            ++rows;
        }
    }
    EXPECT_GE(rows, 25);
}

TEST_F(TAdvCaptionPanelTest, FormScalingScalesTheCaptionHeightButNotTheInsets)
{
    QWidget form;
    auto* panel = new TAdvCaptionPanel(&form);
    panel->setGeometry(10, 10, 200, 100);
    velmora::core::ScaleControl(panel, 144, 96, false);
    EXPECT_EQ(panel->CaptionHeight(), 27);
    EXPECT_EQ(panel->geometry(), QRect(15, 15, 300, 150));
    EXPECT_EQ(panel->contentsMargins(), QMargins(4, 29, 4, 4));
}

TEST(SpeedButtonRules, FlatOnlyFromWindows11)
{
    struct TCase {
        const char* Name;
        TWindowsVersion Version;
        bool Down, Enabled, Current;
        bool Expected;
    };
    const TCase cases[] = {
        {"Windows 10 keeps flat", {10, 19045}, true, true, false, false},
        {"Windows 10 keeps not flat", {10, 19045}, false, true, true, true},
        {"Windows 11 pressed", {10, 22000}, true, true, false, true},
        {"Windows 11 pressed and disabled", {10, 22631}, true, false, true, false},
        {"Windows 11 up", {10, 22000}, false, true, true, false},
        {"major 6 with a high build", {6, 22000}, true, true, false, false},
        {"another system", {0, 0}, true, true, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SpeedButtonFlat(c.Version, c.Down, c.Enabled, c.Current), c.Expected);
    }
}

class TKVSpeedButtonTest : public TOwnerDrawnTest {
protected:
    void SetUp() override
    {
        TOwnerDrawnTest::SetUp();
        FVersion = SpeedButtonWindowsVersion();
        SetSpeedButtonWindowsVersion({10, 22000});
        for (auto*& button : FButtons) {
            button = new TKVSpeedButton(&FParent);
            button->resize(20, 20);
            button->SetGroupIndex(1);
        }
    }
    void TearDown() override
    {
        SetSpeedButtonWindowsVersion(FVersion);
        TOwnerDrawnTest::TearDown();
    }

    TWindowsVersion FVersion;
    QWidget FParent;
    TKVSpeedButton* FButtons[3] = {};
};

TEST_F(TKVSpeedButtonTest, PressingAGroupedButtonReleasesTheOtherAndFlatFollows)
{
    FButtons[0]->SetPressed(true);
    EXPECT_TRUE(FButtons[0]->Pressed());
    EXPECT_TRUE(FButtons[0]->Flat());

    Click(*FButtons[1], QPoint(5, 5));
    EXPECT_TRUE(FButtons[1]->Pressed());
    EXPECT_FALSE(FButtons[0]->Pressed());
    EXPECT_TRUE(FButtons[1]->Flat());
    EXPECT_FALSE(FButtons[0]->Flat());

    // A down button of a group stays down unless all may be up.
    Click(*FButtons[1], QPoint(5, 5));
    EXPECT_TRUE(FButtons[1]->Pressed());
    FButtons[1]->SetAllowAllUp(true);
    Click(*FButtons[1], QPoint(5, 5));
    EXPECT_FALSE(FButtons[1]->Pressed());
    EXPECT_FALSE(FButtons[1]->Flat());
}

TEST_F(TKVSpeedButtonTest, DisabledPressedButtonIsNotFlatAndGroupZeroCannotBeDown)
{
    FButtons[2]->setEnabled(false);
    FButtons[2]->SetPressed(true);
    EXPECT_TRUE(FButtons[2]->Pressed());
    EXPECT_FALSE(FButtons[2]->Flat());

    SetSpeedButtonWindowsVersion({10, 19045});
    FButtons[0]->SetFlat(true);
    FButtons[0]->SetPressed(false);
    EXPECT_TRUE(FButtons[0]->Flat());

    TKVSpeedButton single;
    single.SetPressed(true);
    EXPECT_FALSE(single.Pressed());
}

TEST_F(TKVSpeedButtonTest, FormScalingKeepsTheGlyphOfTheLibrarysOwnButton)
{
    velmora::core::SetScreenPixelsPerInch(144);
    QPixmap glyph(16, 16);
    glyph.fill(Qt::black);
    auto* plain = new QToolButton(&FParent);
    for (QToolButton* button : {static_cast<QToolButton*>(FButtons[0]), plain}) {
        button->setIcon(QIcon(glyph));
        button->setIconSize(QSize(16, 16));
    }
    velmora::core::ScaleControl(&FParent, 144, 96, false);
    EXPECT_EQ(plain->iconSize(), QSize(24, 24));
    EXPECT_EQ(FButtons[0]->iconSize(), QSize(16, 16));
    EXPECT_EQ(FButtons[0]->size(), QSize(30, 30));
}

class TKVPageControlTest : public TOwnerDrawnTest {
protected:
    void SetUp() override
    {
        TOwnerDrawnTest::SetUp();
        FPages.resize(300, 200);
        FPages.addTab(new QLabel(QStringLiteral("one")), QStringLiteral("One"));
        FPages.addTab(new QLabel(QStringLiteral("two")), QStringLiteral("Two"));
        FPages.show();
    }

    TKVPageControl FPages;
};

TEST_F(TKVPageControlTest, PagesFillTheControlBelowTheTabsWithoutAFrame)
{
    EXPECT_TRUE(FPages.tabBar()->isVisible());
    const QRect page = FPages.PageRect();
    EXPECT_EQ(page.left(), 0);
    EXPECT_EQ(page.width(), 300);
    EXPECT_EQ(page.bottom(), 199);
    EXPECT_EQ(page.top(), FPages.tabBar()->geometry().bottom() + 1);
}

TEST_F(TKVPageControlTest, HiddenTabsAtRunTimeButAllTabsAtDesignTime)
{
    FPages.SetTabsVisible(false);
    EXPECT_FALSE(FPages.tabBar()->isVisible());
    EXPECT_FALSE(FPages.isTabVisible(0));
    EXPECT_EQ(FPages.PageRect(), QRect(0, 0, 300, 200));
    FPages.setCurrentIndex(1);
    EXPECT_FALSE(FPages.isTabVisible(1));
    FPages.addTab(new QLabel(QStringLiteral("three")), QStringLiteral("Three"));
    EXPECT_FALSE(FPages.isTabVisible(2));

    FPages.SetDesigning(true);
    EXPECT_TRUE(FPages.tabBar()->isVisible());
    for (int i = 0; i < FPages.count(); ++i)
        EXPECT_TRUE(FPages.isTabVisible(i));
}

TEST_F(TKVPageControlTest, HidingOrShowingTheTabsKeepsTheCurrentPageInView)
{
    FPages.SetTabsVisible(false);
    EXPECT_TRUE(FPages.widget(0)->isVisible());
    EXPECT_FALSE(FPages.widget(1)->isVisible());
    // Switched by the program, as a side menu does.
    FPages.setCurrentIndex(1);
    EXPECT_EQ(FPages.currentIndex(), 1);
    EXPECT_FALSE(FPages.widget(0)->isVisible());
    EXPECT_TRUE(FPages.widget(1)->isVisible());
    // Showing the tabs again keeps the page.
    FPages.SetTabsVisible(true);
    EXPECT_EQ(FPages.currentIndex(), 1);
    EXPECT_TRUE(FPages.widget(1)->isVisible());
    FPages.SetTabsVisible(false);
    FPages.setCurrentIndex(0);
    EXPECT_TRUE(FPages.widget(0)->isVisible());
    EXPECT_FALSE(FPages.widget(1)->isVisible());
}

TEST_F(TKVPageControlTest, ContextMenuRequestsAreSwallowedWhileIgnored)
{
    EXPECT_TRUE(FPages.IgnoreContextPopup());
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), FPages.mapToGlobal(QPoint(10, 10)));
    event.ignore();
    QApplication::sendEvent(&FPages, &event);
    EXPECT_TRUE(event.isAccepted());

    FPages.SetIgnoreContextPopup(false);
    QContextMenuEvent passed(QContextMenuEvent::Mouse, QPoint(10, 10), FPages.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&FPages, &passed);
    EXPECT_FALSE(passed.isAccepted());
}
