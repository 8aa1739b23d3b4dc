// The family pictures against the connector layouts of their plates: the composed Orben slices,
// the Pelmir rack modules and the Tavren line.
#include "configurators/previews/DevicePreviewInstall.h"
#include "configurators/previews/KVOrbenPreview.h"
#include "configurators/previews/KVPelmirPreview.h"
#include "configurators/previews/KVTavrenPreview.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::configurators::previews {
namespace {

// Fills the slots from 0 on without gaps. Index is the position in the slice, from which the
// picture derives the column of a module and, in some layouts, its stagger.
std::vector<TKVOrbenModulePreview> OrbenModules(int ACount, std::int32_t AType, std::int32_t ASubType = 0, bool AHD = false)
{
    std::vector<TKVOrbenModulePreview> modules(static_cast<std::size_t>(ACount));
    for (int i = 0; i < ACount; ++i) {
        modules[std::size_t(i)].Index = i;
        modules[std::size_t(i)].ModuleType = AType;
        modules[std::size_t(i)].SubModuleType = ASubType;
        modules[std::size_t(i)].IsHD = AHD;
    }
    return modules;
}

// The areas of one kind, in list order.
std::vector<TInterestPoint> Areas(TDevicePreview& APreview, TInterestType AKind)
{
    // Holds copies, so the result does not depend on what later happens to the preview's own list.
    std::vector<TInterestPoint> areas;
    for (int i = 0; i < APreview.NumOfInterestPoints(); ++i)
        if (APreview.InterestPoints(i).InterestType == AKind)
            areas.push_back(APreview.InterestPoints(i));
    return areas;
}

// Sockets are centred by the size of their picture, so the expected positions take it from the
// resource and not from a fixed number.
QSize PictureSize(const char* AName) { return TDevicePreview::GetBitmap(QLatin1String(AName), Qt::white).size(); }

// Builds a preview the way a unit requests it, by class name and connector variant, but without
// installing the hook. Scale 1.0 lets the tests state positions in picture pixels. An unknown
// class name gives null, which callers can test for.
std::unique_ptr<TDevicePreview> Prepared(const char* AClassName, std::int32_t AConnectorType = 0,
                                         TDevicePreviewType AView = dptDefault)
{
    devices::TDevicePreviewRequest request;
    request.ClassName = QLatin1String(AClassName);
    request.ConnectorType = AConnectorType;
    std::unique_ptr<TDevicePreview> preview = CreateDevicePreview(request);
    if (preview)
        preview->PreparePreview(1.0, AView);
    return preview;
}

// Loads the expected picture on the preview's own background colour, since the two are compared
// pixel by pixel.
bool Shows(TDevicePreview& APreview, const char* APicture)
{
    return APreview.Image() == TDevicePreview::GetBitmap(QLatin1String(APicture), APreview.BackColor());
}

TEST(OrbenPreview, EightBNCModulesStandInColumnsOf61PixelsFromX100)
{
    TKVOrbenDevicePreview slice; // a single slice: both covers, top offset 24
    slice.Modules = OrbenModules(8, 1);
    slice.PreparePreview(1.0, dptDefault);
    const std::vector<TInterestPoint> ai = Areas(slice, itAIChannel);
    ASSERT_EQ(ai.size(), 8u);
    const int columns[] = {100, 161, 222, 283, 344, 405, 466, 527};
    // The top cover takes 24 pixels and the centre line of the sockets lies 42 below it. The first
    // socket is therefore centred at (130, 66) and reaches from 109 to 151 and from 45 to 87.
    const int y0 = 24 + 42;
    for (int i = 0; i < 8; ++i) {
        // 30 into the column, less half the 42-pixel socket.
        EXPECT_EQ(ai[std::size_t(i)].BoundsRect, LtrbRect(columns[i] + 9, y0 - 21, columns[i] + 51, y0 + 21)) << i;
        EXPECT_EQ(ai[std::size_t(i)].Shape, itsRound);
        EXPECT_EQ(ai[std::size_t(i)].ID, i);
    }
    EXPECT_TRUE(Areas(slice, itCNTChannel).empty());
    // The bottom slice's back sockets are back-view areas: never hit from the front.
    EXPECT_EQ(slice.FindInterestPoint(QPoint(130, y0), QPoint()).ID, 0);
    // The power socket is in the list although this is the front view. It is the hit test that
    // leaves it out.
    EXPECT_EQ(Areas(slice, itPower).size(), 1u);
    // Without modules just the two back sockets of the bottom slice remain. The point asked for
    // below lies inside the power socket's rectangle, but the front view does not answer it.
    TKVOrbenDevicePreview bare;
    bare.PreparePreview(1.0, dptDefault);
    ASSERT_EQ(bare.NumOfInterestPoints(), 2);
    EXPECT_EQ(bare.FindInterestPoint(QPoint(550, 24 + 20), QPoint()).ID, -1);
}

// At a pitch of 35 the sockets, 42 pixels wide, would overlap side by side, so neighbours are
// moved apart vertically. The first one stands at x 35 and y 38 to 80, the second at x 70 and y 4
// to 46.
TEST(OrbenPreview, HighDensityBNCModulesStaggerAtPitch35From38)
{
    TKVOrbenDevicePreview slice;
    slice.IsTopSlice = false;
    slice.IsBottomSlice = false;
    slice.IsHD = true;
    slice.Modules = OrbenModules(4, 1, 0, true);
    slice.PreparePreview(1.0, dptDefault);
    const std::vector<TInterestPoint> ai = Areas(slice, itAIChannel);
    ASSERT_EQ(ai.size(), 4u);
    // Without the top cover nothing is added to the centre line.
    const int y0 = 42;
    for (int i = 0; i < 4; ++i) {
        const int left = 38 + 35 * i + 18 - 21;
        const int dy = i % 2 == 0 ? 17 : -17; // even slots low, odd slots high
        EXPECT_EQ(ai[std::size_t(i)].BoundsRect, LtrbRect(left, y0 - 21 + dy, left + 42, y0 + 21 + dy)) << i;
    }
}

TEST(OrbenPreview, SubType20PlacesBothConnectorsByThePositionsParity)
{
    TKVOrbenDevicePreview slice;
    slice.IsTopSlice = false;
    slice.IsBottomSlice = false;
    slice.Modules = OrbenModules(2, 9, 20);
    slice.PreparePreview(1.0, dptDefault);
    const QSize dsub = PictureSize("CONNECTOR_DSUB9_VERT");
    const QSize lemo = PictureSize("CONNECTOR_LEMO7");
    const std::vector<TInterestPoint> ai = Areas(slice, itAIChannel);
    const std::vector<TInterestPoint> cnt = Areas(slice, itCNTChannel);
    ASSERT_EQ(ai.size(), 2u);
    ASSERT_EQ(cnt.size(), 2u);
    // Offsets from the centred position, 30 pixels into the column. At an even position the
    // counter socket sits to the upper right of the analogue one, at an odd position to the lower
    // left.
    const struct {
        int Column;
        QPoint AIOffset;
        QPoint CNTOffset;
    } expected[] = {{100, {-3, 0}, {42, -22}}, {161, {23, 0}, {-20, 22}}};
    for (int i = 0; i < 2; ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(ai[std::size_t(i)].BoundsRect.topLeft(),
                  QPoint(e.Column + 30 - dsub.width() / 2, 42 - dsub.height() / 2) + e.AIOffset) << i;
        EXPECT_EQ(cnt[std::size_t(i)].BoundsRect.topLeft(),
                  QPoint(e.Column + 30 - lemo.width() / 2, 42 - lemo.height() / 2) + e.CNTOffset) << i;
    }
}

TEST(OrbenPreview, TheSliceHeightFollowsItsCoversAndWideBody)
{
    // The body is 86 pixels high, the two covers add 48 and the wide body 44: 86 + 48 = 134, 86 +
    // 44 = 130, and with both 178.
    const struct {
        bool Top, Bottom, Wide;
        int Height;
    } cases[] = {{true, true, false, 134}, {false, false, false, 86}, {false, false, true, 130}, {true, true, true, 178}};
    for (const auto& c : cases) {
        TKVOrbenDevicePreview slice;
        slice.IsTopSlice = c.Top;
        slice.IsBottomSlice = c.Bottom;
        // Sub type 24 is what makes the body wide. No property of the slice has to be set for it.
        slice.Modules = OrbenModules(2, 1, c.Wide ? 24 : 0);
        slice.PreparePreview(1.0, dptDefault);
        EXPECT_EQ(slice.Height(), c.Height);
        EXPECT_EQ(slice.Image().height(), c.Height);
        EXPECT_EQ(slice.Width(), 634);
    }
}

// A rack slice with one area at (100, 30, 140, 70) before it is turned.
class TMarkedRackSlice : public TKVOrbenRackSlicePreview {
protected:
    // Adds the area while the front is being composed, before the slice is turned, so the turn has
    // to move the area together with the pixels.
    QImage GetFrontBitmap() override
    {
        FInterestPoints.AddInterestPoint(dptDefault, itAIChannel, 0, LtrbRect(100, 30, 140, 70));
        return TKVOrbenRackSlicePreview::GetFrontBitmap();
    }
};

TEST(OrbenPreview, AVerticalRackSliceIsTurnedAQuarterClockwiseWithItsAreas)
{
    TMarkedRackSlice rack;
    rack.IsVRack = true;
    rack.PreparePreview(1.0, dptDefault);
    EXPECT_EQ(rack.Width(), 99);
    EXPECT_EQ(rack.Height(), 623);
    EXPECT_EQ(rack.Image().size(), QSize(99, 623));
    ASSERT_EQ(rack.NumOfInterestPoints(), 1);
    // A quarter turn clockwise maps x to 99 - y and y to x. The area's 30 to 70 from the top thus
    // becomes 29 to 69 from the left, and its 100 to 140 from the left becomes 100 to 140 from the
    // top.
    EXPECT_EQ(rack.InterestPoints(0).BoundsRect, LtrbRect(29, 100, 69, 140));
    // The picture's top left corner went to the top right.
    const QImage flat = TDevicePreview::GetBitmap(QStringLiteral("RACK_SLICE"), rack.BackColor());
    // Single pixels use 98, the last column of 99: row 50 of the flat picture becomes column 48.
    EXPECT_EQ(rack.Image().pixel(98 - 50, 300), flat.pixel(300, 50));

    // The same slice without IsVRack keeps its width and leaves the area where it was added.
    TMarkedRackSlice horizontal;
    horizontal.PreparePreview(1.0, dptDefault);
    EXPECT_EQ(horizontal.Width(), 623);
    EXPECT_EQ(horizontal.InterestPoints(0).BoundsRect, LtrbRect(100, 30, 140, 70));
}

TEST(OrbenPreview, OnlyTheBottomSliceHasBackSocketsAndTheFullBackPicture)
{
    for (const bool bottom : {false, true}) {
        TKVOrbenDevicePreview slice;
        slice.IsTopSlice = true;
        slice.IsBottomSlice = bottom;
        slice.Modules = OrbenModules(3, 1);
        slice.PreparePreview(1.0, dptBack);
        const QImage back = TDevicePreview::GetBitmap(
            bottom ? QStringLiteral("ORBEN_STANDARD_SLICE_BACK") : QStringLiteral("ORBEN_STANDARD_SLICE_BACK_CANONLY"),
            slice.BackColor());
        // The back picture starts below the top cover, which both slices have here, hence the copy
        // from y 24.
        EXPECT_EQ(slice.Image().copy(0, 24, back.width(), back.height()), back) << bottom;
        // The three modules have front sockets, but a slice prepared for the back view lists none
        // of them.
        EXPECT_TRUE(Areas(slice, itAIChannel).empty());
        const std::vector<TInterestPoint> power = Areas(slice, itPower);
        const std::vector<TInterestPoint> data = Areas(slice, itData);
        ASSERT_EQ(power.size(), bottom ? 1u : 0u);
        ASSERT_EQ(data.size(), bottom ? 1u : 0u);
        if (bottom) {
            EXPECT_EQ(power[0].BoundsRect, LtrbRect(516, 30, 592, 63));
            EXPECT_EQ(power[0].PreviewType, dptBack);
            EXPECT_EQ(data[0].BoundsRect, LtrbRect(188, 36, 216, 54));
        }
    }
}

TEST(OrbenPreview, ConnectorRulesOfTheModuleTypes)
{
    // The type chooses the connector, and for some types the sub type or the HD flag refines it:
    // type 2 goes from a diagonal DSUB15 to a vertical DSUB9 with HD. A type or sub type the table
    // of the class does not know, such as 99, gives no connector at all.
    const struct {
        std::int32_t Type, SubType;
        bool HD;
        TConnectorType AI, CNT;
    } cases[] = {
        {1, 0, false, ctBNC, ctNone},           {5, 0, false, ctBNC, ctLemo7},
        {2, 0, false, ctDSUB15Diag, ctNone},    {2, 0, true, ctDSUB9Vert, ctNone},
        {3, 17, false, ctHV, ctNone},           {4, 17, false, ctLV, ctNone},
        {6, 4, false, ctDSUB9Diag, ctLemo7},    {6, 32, false, ctLemo0B7, ctNone},
        {6, 99, false, ctNone, ctNone},         {99, 0, false, ctNone, ctNone},
    };
    for (const auto& c : cases) {
        TKVOrbenModulePreview module;
        module.ModuleType = c.Type;
        module.SubModuleType = c.SubType;
        module.IsHD = c.HD;
        EXPECT_EQ(module.AIConnectorType(), c.AI) << c.Type << "/" << c.SubType;
        EXPECT_EQ(module.CNTConnectorType(), c.CNT) << c.Type << "/" << c.SubType;
    }
    EXPECT_EQ(TKVOrbenModulePreview::GetConnectorShape(ctBNC), itsRound);
    EXPECT_EQ(TKVOrbenModulePreview::GetConnectorShape(ctDSUB9Vert), itsRect);

    // A slice without modules is the bare body.
    TKVOrbenDevicePreview bare;
    // Unlike the bare slice in the first test, this one has no bottom cover and so lacks the two
    // back sockets as well.
    bare.IsBottomSlice = false;
    bare.PreparePreview(1.0, dptDefault);
    EXPECT_EQ(bare.NumOfInterestPoints(), 0);
}

TEST(PelmirPreview, TheCurrentModuleWithTerminalsAndFuseShowsEightStaggeredRectangles)
{
    // Connector type 2 selects the variant with terminals and fuse.
    std::unique_ptr<TDevicePreview> la8 = Prepared("TKVPelmirLA8DevicePreview", 2);
    ASSERT_TRUE(la8);
    EXPECT_TRUE(Shows(*la8, "PELMIR_LA8_TB_T3A2F"));
    ASSERT_EQ(la8->NumOfInterestPoints(), 8);
    for (int i = 0; i < 8; ++i) {
        // The channels alternate between two columns and move down by 33 pixels each. Channels 4
        // and 6 sit three pixels lower than that rule gives: channel 4 starts at 33 + 132 = 165
        // and not at 162.
        const int left = i % 2 == 0 ? 16 : 48;
        const int top = (i == 4 || i == 6) ? 33 + 33 * i : 30 + 33 * i;
        EXPECT_EQ(la8->InterestPoints(i).BoundsRect, LtrbRect(left, top, left + 21, top + 40)) << i;
        EXPECT_EQ(la8->InterestPoints(i).Shape, itsRect);
    }
    // A variant the model does not know: no picture, no areas, nothing drawn.
    std::unique_ptr<TDevicePreview> unknown = Prepared("TKVPelmirLA8DevicePreview", 5);
    EXPECT_TRUE(unknown->Image().isNull());
    EXPECT_EQ(unknown->NumOfInterestPoints(), 0);
    EXPECT_EQ(unknown->FindInterestPoint(QPoint(20, 40), QPoint()).ID, -1);
}

TEST(PelmirPreview, TheTwoVoltage16PicturesShareTheirSixteenRectangles)
{
    std::unique_ptr<TDevicePreview> plain = Prepared("TKVPelmirLV16DevicePreview");
    std::unique_ptr<TDevicePreview> tenVolt = Prepared("TKVPelmirLV16_10VDevicePreview");
    EXPECT_TRUE(Shows(*plain, "PELMIR_LV16"));
    EXPECT_TRUE(Shows(*tenVolt, "PELMIR_LV16_10V"));
    // The plates differ by two pixels in height, yet the channel rectangles must match one by one.
    EXPECT_EQ(QSize(plain->Width(), plain->Height()), QSize(81, 347));
    EXPECT_EQ(QSize(tenVolt->Width(), tenVolt->Height()), QSize(81, 345));
    ASSERT_EQ(plain->NumOfInterestPoints(), 16);
    ASSERT_EQ(tenVolt->NumOfInterestPoints(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(plain->InterestPoints(i).BoundsRect, tenVolt->InterestPoints(i).BoundsRect);
    EXPECT_EQ(plain->InterestPoints(0).BoundsRect, LtrbRect(25, 52, 46, 65));
    EXPECT_EQ(plain->InterestPoints(4).BoundsRect, LtrbRect(25, 119, 46, 132)); // the second group
}

TEST(PelmirPreview, TruncatedRowsOfTheThermocoupleAndVoltagePlates)
{
    std::unique_ptr<TDevicePreview> th8 = Prepared("TKVPelmirTH8DevicePreview");
    // The sum of 76.5 is cut to 76. The size is added after that, so the height stays at 26.
    EXPECT_EQ(th8->InterestPoints(1).BoundsRect, LtrbRect(30, 76, 79, 102)); // 44 + 32.5
    std::unique_ptr<TDevicePreview> lv8 = Prepared("TKVPelmirLV8DevicePreview");
    EXPECT_EQ(lv8->InterestPoints(4).BoundsRect, LtrbRect(5, 167, 39, 201)); // 30 + 137.32
    EXPECT_EQ(lv8->InterestPoints(4).Shape, itsRound);
    // Every view shows the front.
    std::unique_ptr<TDevicePreview> back = Prepared("TKVPelmirLV8DevicePreview", 0, dptBack);
    EXPECT_EQ(back->Image(), lv8->Image());
    EXPECT_EQ(back->NumOfInterestPoints(), 8);
}

TEST(PelmirPreview, ASharedConnectorAnswersItsLowestChannel)
{
    // Several channels can share one connector and then have areas in the same place. A click
    // there answers the lowest of them, the first of four or eight. The connector variant can move
    // the groups, so LA16 is asked in two variants.
    const struct {
        const char* ClassName;
        std::int32_t Connector;
        QPoint Click;
        std::int32_t ID;
    } cases[] = {
        {"TKVPelmirSTGS8DevicePreview", 0, {20, 150}, 0},  {"TKVPelmirSTGS8DevicePreview", 0, {60, 150}, 4},
        {"TKVPelmirLVe8DevicePreview", 0, {60, 100}, 4},   {"TKVPelmirLA16DevicePreview", 0, {40, 200}, 0},
        {"TKVPelmirLA16DevicePreview", 1, {40, 250}, 8},   {"TKVPelmirTHHV4DevicePreview", 0, {40, 170}, 0},
        {"TKVPelmirRTD8NTCpDevicePreview", 0, {40, 200}, 4}, {"TKVPelmirUNI8DevicePreview", 0, {60, 200}, 4},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TDevicePreview> preview = Prepared(c.ClassName, c.Connector);
        EXPECT_EQ(preview->FindInterestPoint(c.Click, QPoint()).ID, c.ID) << c.ClassName;
    }
}

TEST(PelmirPreview, ModelsWithoutInputsNeverAnswerAHit)
{
    // These classes have a picture but no measuring inputs. The point is one where other Pelmir
    // plates do answer, and a miss must come back as -1.
    for (const char* name : {"TKVPelmirGateDevicePreview", "TKVPelmirDI32DevicePreview", "TKVPelmirCNT4DevicePreview",
                             "TKVPelmirAODevicePreview", "TKVPelmir4xCANFDDevicePreview", "TKVPelmirBlankDevicePreview"}) {
        std::unique_ptr<TDevicePreview> preview = Prepared(name);
        ASSERT_TRUE(preview) << name;
        EXPECT_FALSE(preview->Image().isNull()) << name;
        EXPECT_EQ(preview->NumOfInterestPoints(), 0) << name;
        EXPECT_EQ(preview->FindInterestPoint(QPoint(40, 170), QPoint()).ID, -1) << name;
    }
    // Connector type 1 selects another picture for the gate, and the preview takes its width from
    // that variant.
    std::unique_ptr<TDevicePreview> gate = Prepared("TKVPelmirGateDevicePreview", 1);
    EXPECT_TRUE(Shows(*gate, "PELMIR_GATE_L"));
    EXPECT_EQ(gate->Width(), 164);
}

TEST(TavrenPreview, TheVoltageModuleByConnectorVariant)
{
    std::unique_ptr<TDevicePreview> db25 = Prepared("TKVTavrenLV8DevicePreview", 2);
    EXPECT_TRUE(Shows(*db25, "TAVREN_LV8_DB25"));
    EXPECT_EQ(db25->NumOfInterestPoints(), 0);
    // Samples the whole plate on a grid of 12 rows and 29 columns. ASSERT stops at the first hit,
    // so a failure does not flood the log with hundreds of lines.
    for (int y = 0; y < 144; y += 12)
        for (int x = 0; x < 573; x += 20)
            ASSERT_EQ(db25->FindInterestPoint(QPoint(x, y), QPoint()).ID, -1);

    std::unique_ptr<TDevicePreview> l1t2m = Prepared("TKVTavrenLV8DevicePreview", 3);
    EXPECT_TRUE(Shows(*l1t2m, "TAVREN_LV8_L1T2M"));
    ASSERT_EQ(l1t2m->NumOfInterestPoints(), 8);
    // The sockets stand in four pairs: the even channel in the upper row at y 32, the odd one 19
    // pixels further right in the lower row at y 78. In this variant the place in the list equals
    // the channel.
    const int lefts[] = {173, 192, 263, 282, 354, 373, 445, 464};
    for (int i = 0; i < 8; ++i) {
        const TInterestPoint& p = l1t2m->InterestPoints(i);
        EXPECT_EQ(p.ID, i);
        EXPECT_EQ(p.BoundsRect, LtrbRect(lefts[i], i % 2 == 0 ? 32 : 78, lefts[i] + 38, (i % 2 == 0 ? 32 : 78) + 38)) << i;
        EXPECT_EQ(p.Shape, itsRound);
    }
    // A variant without a picture of its own shows the standard plate.
    std::unique_ptr<TDevicePreview> other = Prepared("TKVTavrenLV8DevicePreview", 7);
    EXPECT_TRUE(Shows(*other, "TAVREN_LV8"));
    EXPECT_EQ(other->NumOfInterestPoints(), 8);
    // On the standard plate the place in the list is not the channel: the fifth entry is channel
    // 1. Code that needs the channel must read ID.
    EXPECT_EQ(other->InterestPoints(4).ID, 1); // upper row first
}

TEST(TavrenPreview, TwoRowPlatesAnswerTheirChannels)
{
    std::unique_ptr<TDevicePreview> th16 = Prepared("TKVTavrenTH16DevicePreview");
    ASSERT_EQ(th16->NumOfInterestPoints(), 16);
    // The third column starts at 151 + round(90.84) = 242; its lower connector is channel 10.
    EXPECT_EQ(th16->FindInterestPoint(QPoint(260, 100), QPoint()).ID, 10);
    // The same column in the upper row is channel 2, so the lower row continues the count eight
    // higher.
    EXPECT_EQ(th16->FindInterestPoint(QPoint(260, 45), QPoint()).ID, 2);

    std::unique_ptr<TDevicePreview> rtd8 = Prepared("TKVTavrenRTD8DevicePreview");
    EXPECT_EQ(rtd8->InterestPoints(0).BoundsRect, LtrbRect(157, 44, 194, 81));
    EXPECT_EQ(rtd8->InterestPoints(0).ID, 0);
    // Again the list runs by rows and the channels by columns: entry 4 stands right beside entry 0
    // and is channel 1.
    EXPECT_EQ(rtd8->InterestPoints(4).BoundsRect, LtrbRect(204, 30, 241, 67));
    EXPECT_EQ(rtd8->InterestPoints(4).ID, 1);

    std::unique_ptr<TDevicePreview> cnt1 = Prepared("TKVTavrenCNT1DevicePreview");
    // This module measures no analogue value, so its one input has to answer as a counter channel.
    const TInterestPointRec hit = cnt1->FindInterestPoint(QPoint(80, 47), QPoint());
    EXPECT_EQ(hit.ID, 0);
    EXPECT_EQ(hit.InterestType, itCNTChannel);
}

TEST(TavrenPreview, EveryModelClassIsKnownToTheHookWithItsBoxSize)
{
    // The sizes hold at scale 1.0. A count of 0 is a valid expectation: such a plate has its
    // picture but nothing to click.
    const struct {
        const char* ClassName;
        int Width, Height, Points;
    } cases[] = {
        {"TKVTavrenTH8DevicePreview", 580, 101, 8},       {"TKVTavrenLV4DevicePreview", 580, 105, 4},
        {"TKVSyncJunctionGPSDevicePreview", 580, 102, 0}, {"TKVTavrenSTG6DevicePreview", 573, 144, 6},
        {"TKVTavrenCNT4DevicePreview", 569, 105, 0},      {"TKVTavrenACC4DevicePreview", 580, 105, 4},
        {"TKVSkeldaACC1DevicePreview", 162, 72, 1},       {"TKVSkeldaMEMSWDevicePreview", 205, 96, 3},
        {"TKVPELMIRdMEMSDevicePreview", 162, 57, 3},      {"TKVPELMIRdMEMS_TWDevicePreview", 205, 103, 4},
        {"TKVPELMIRdASI2DevicePreview", 162, 72, 2},      {"TKVTavrenHV1DevicePreview", 161, 111, 1},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TDevicePreview> preview = Prepared(c.ClassName);
        ASSERT_TRUE(preview) << c.ClassName;
        EXPECT_EQ(QSize(preview->Width(), preview->Height()), QSize(c.Width, c.Height)) << c.ClassName;
        EXPECT_EQ(preview->NumOfInterestPoints(), c.Points) << c.ClassName;
    }
    // The picture made for this name does not derive from TKVTavrenDevicePreview, so the cast
    // gives null. The temporary pointer lives until the end of the statement, long enough for the
    // cast.
    EXPECT_EQ(dynamic_cast<TKVTavrenDevicePreview*>(Prepared("TKVSyncJunctionDevicePreview").get()), nullptr);
}

} // namespace
} // namespace velmora::configurators::previews
