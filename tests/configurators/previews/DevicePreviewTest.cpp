// The picture base on small pictures of its own and on the compiled-in ones: scaling, turning,
// hit tests, outlines, the overlay, the resources and the missing-device picture.
#include "configurators/previews/DevicePreviewInstall.h"
#include "configurators/previews/DevicePreviewUnit.h"
#include "configurators/previews/KVBoxPreviews.h"
#include "configurators/previews/PreviewLayoutTable.h"

#include "support/QtPrinters.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace velmora::configurators::previews {
namespace {

// A picture of 201 x 101 in a box of the same size, its areas set by the test.
class TTestPreview : public TDevicePreview {
public:
    // An area as the test wants it, in unscaled pixels. BuildImages copies it into the list of the
    // base class.
    struct TArea {
        TDevicePreviewType View;
        TInterestType Kind;
        std::int32_t ID;
        QRect Rect;
        TInterestPointShape Shape = itsRect;
    };
    // Both this list and Fill are read while the picture is being built, so a test sets them
    // before PreparePreview.
    std::vector<TArea> Areas;
    QColor Fill = Qt::black;
    // The odd sizes are deliberate inputs: at scale 0.5 they fall exactly on a half, 50.5 and
    // 100.5, and so reveal the rounding rule.
    std::int32_t GetUnscaledHeight() const override { return 101; }
    std::int32_t GetUnscaledWidth() const override { return 201; }

protected:
    // Adds the areas in the order of the list, which matters because the hit test and
    // ToggleInterestPoint prefer the first match.
    void BuildImages() override
    {
        FImage = QImage(201, 101, QImage::Format_RGB32);
        FImage.fill(Fill);
        for (const TArea& a : Areas)
            FInterestPoints.AddInterestPoint(a.View, a.Kind, a.ID, a.Rect).Shape = a.Shape;
    }
};

// Fills the picture at once, because a newly made QImage holds undefined pixels and comparisons
// would otherwise be random.
QImage Canvas(int AWidth, int AHeight, const QColor& AColor = Qt::white)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(AColor);
    return image;
}

// Draws onto a white canvas that leaves a margin of AAt on each side. The painter is ended before
// the canvas is returned, so nothing still paints on it when it is compared.
QImage Drawn(TDevicePreview& APreview, const QPoint& AAt = QPoint())
{
    QImage canvas = Canvas(APreview.Width() + 2 * AAt.x(), APreview.Height() + 2 * AAt.y());
    QPainter painter(&canvas);
    APreview.DrawDevice(painter, AAt);
    painter.end();
    return canvas;
}

// The colour DrawDevice uses for the frame of a visible area.
constexpr QRgb Outline = qRgb(239, 114, 70);

TEST(DevicePreview, ScalingRoundsSizesAndAreasHalvesToEven)
{
    TTestPreview preview;
    preview.Areas = {{dptDefault, itAIChannel, 0, LtrbRect(45, 45, 135, 75)}};
    preview.PreparePreview(1.0, dptDefault);
    EXPECT_EQ(preview.Width(), 201);
    EXPECT_EQ(preview.Height(), 101);
    EXPECT_EQ(preview.InterestPoints(0).BoundsRect, LtrbRect(45, 45, 135, 75));

    // Rounding halves up would give 101 and 51 here, and 23 for the left edge of the area.
    preview.PreparePreview(0.5, dptDefault);
    EXPECT_EQ(preview.Width(), 100);  // 100.5
    EXPECT_EQ(preview.Height(), 50);  // 50.5
    EXPECT_EQ(preview.Image().size(), QSize(100, 50));
    // 22.5 -> 22, 67.5 -> 68, 37.5 -> 38
    EXPECT_EQ(preview.InterestPoints(0).BoundsRect, LtrbRect(22, 22, 68, 38));

    // Turning swaps the reported sizes without a new PreparePreview.
    preview.SetRotated(true);
    EXPECT_EQ(preview.Width(), 50);
    EXPECT_EQ(preview.Height(), 100);
    // Unscaled mode answers the sizes at scale 1, still swapped by the rotation: 101 x 201 and not
    // 201 x 101.
    preview.SetUnscaledMode(true);
    EXPECT_EQ(preview.Width(), 101);
    EXPECT_EQ(preview.Height(), 201);
    // There is a single area, so index 1 is the first one out of range.
    EXPECT_THROW(preview.InterestPoints(1), core::ERangeError);
}

TEST(DevicePreview, HitTestPrefersTheFirstContainingAreaThenTheNearestCentreWithin100Pixels)
{
    TTestPreview preview;
    // Centres: (20, 20) and (150, 20); the second area overlaps the first one's right part.
    preview.Areas = {{dptDefault, itAIChannel, 3, LtrbRect(10, 10, 30, 30)},
                     {dptDefault, itCNTChannel, 5, LtrbRect(25, 10, 275, 30)},
                     {dptBack, itPower, 0, LtrbRect(300, 200, 400, 300)},
                     {dptSide, itData, 0, LtrbRect(300, 200, 400, 300)}};
    preview.PreparePreview(1.0, dptDefault);
    // The offset belongs to the type of area. It is returned beside the ID and not added to it, so
    // the hit still reports ID 5 with an offset of 16.
    preview.InterestPointsOffset[itCNTChannel] = 16;
    // The picture's position in the window. The mouse point is shifted by the same amount, so the
    // cases can be read in picture coordinates.
    const QPoint device(7, 3);
    // Containment beats distance: (40, 20) is only 20 pixels from the first centre and 110 from
    // the second, yet the second area wins because the point lies inside it. Distance decides only
    // when no front area contains the point, and it has to be below 100.
    const struct {
        QPoint Mouse;
        std::int32_t ID;
        TInterestType Kind;
    } cases[] = {
        {{27, 15}, 3, itAIChannel},    // inside both: the first added
        {{40, 20}, 5, itCNTChannel},   // inside the second only
        {{20, 119}, 3, itAIChannel},   // 99 below the first centre, outside every front area
        {{20, 120}, -1, itAIChannel},  // 100 below: nothing
        {{350, 250}, -1, itAIChannel}, // inside the back and side areas only: nothing
    };
    for (const auto& c : cases) {
        const TInterestPointRec hit = preview.FindInterestPoint(c.Mouse + device, device);
        EXPECT_EQ(hit.ID, c.ID) << c.Mouse.x() << "," << c.Mouse.y();
        // After a miss only the ID of -1 has a meaning, so the type and the offset are left
        // unchecked.
        if (c.ID >= 0) {
            EXPECT_EQ(hit.InterestType, c.Kind);
            EXPECT_EQ(hit.IDOffset, c.Kind == itCNTChannel ? 16 : 0);
        }
    }
}

TEST(DevicePreview, OnlyVisibleFrontAreasAreOutlinedAndToggleChangesTheFirstMatch)
{
    TTestPreview preview;
    // On a white picture every pixel that is not outlined must stay exactly white.
    preview.Fill = Qt::white;
    preview.Areas = {{dptDefault, itAIChannel, 1, LtrbRect(10, 10, 40, 40)},
                     {dptDefault, itAIChannel, 1, LtrbRect(60, 10, 90, 40)},
                     {dptBack, itPower, 0, LtrbRect(110, 10, 140, 40)},
                     {dptSide, itData, 0, LtrbRect(160, 10, 190, 40)}};
    preview.PreparePreview(1.0, dptDefault);
    // Drawing must not change the state of the picture, as the comparisons below rely on that.
    EXPECT_EQ(Drawn(preview), Drawn(preview)); // stable
    for (int i = 0; i < preview.NumOfInterestPoints(); ++i)
        preview.InterestPoints(i).Visible = i >= 2; // the back and side areas shown
    // Two areas share this type and ID, and only the first in the list is switched.
    preview.ToggleInterestPoint(itAIChannel, 1, true);
    EXPECT_TRUE(preview.InterestPoints(0).Visible);
    EXPECT_FALSE(preview.InterestPoints(1).Visible);
    preview.ToggleInterestPoint(itCNTChannel, 1, true); // no such area: nothing happens

    const QImage image = Drawn(preview);
    // The left and top edges carry the colour while the centre does not, so the area is framed and
    // not filled.
    EXPECT_EQ(image.pixel(10, 25), Outline);
    EXPECT_EQ(image.pixel(25, 10), Outline);
    EXPECT_NE(image.pixel(25, 25), Outline);
    // One column for each reason not to draw: at 60 a front area that is hidden, at 110 and 160 a
    // back and a side area that are visible but do not belong to the front.
    for (const int x : {60, 110, 160})
        EXPECT_EQ(image.pixel(x, 25), qRgb(255, 255, 255)) << x;

    preview.HideInterestPoints();
    EXPECT_NE(Drawn(preview).pixel(10, 25), Outline);
}

TEST(DevicePreview, TheOverlayDimsThePictureAndPrintsItsTextInUpperCase)
{
    TTestPreview preview;
    preview.PreparePreview(1.0, dptDefault);
    EXPECT_EQ(Drawn(preview).pixel(5, 95), qRgb(0, 0, 0));

    // Black at 136/255 over white: 255 - 136 = 119.
    preview.SetOverlayText(QStringLiteral("busy"));
    const QImage lower = Drawn(preview);
    // The picture is black and the canvas white, so 119 is the canvas shining through the dimmed
    // picture. One step of tolerance allows for rounding in the blend.
    EXPECT_NEAR(qRed(lower.pixel(5, 95)), 119, 1);
    EXPECT_NEAR(qGreen(lower.pixel(5, 95)), 119, 1);
    // The same text in upper case must give the same pixels. The different text below then shows
    // that the equality does not come from a text that is never drawn.
    preview.SetOverlayText(QStringLiteral("BUSY"));
    EXPECT_EQ(Drawn(preview), lower);
    preview.SetOverlayText(QStringLiteral("IDLE"));
    EXPECT_NE(Drawn(preview), lower);
}

TEST(DevicePreview, AnUnpreparedPictureDrawsNothing)
{
    TTestPreview preview;
    QImage canvas = Canvas(300, 200);
    const QImage before = canvas;
    QPainter painter(&canvas);
    preview.DrawDevice(painter, QPoint(10, 10));
    painter.end();
    EXPECT_EQ(canvas, before);
    // Without PreparePreview there are no areas either, so the hit test answers -1 at any point.
    EXPECT_EQ(preview.FindInterestPoint(QPoint(10, 10), QPoint()).ID, -1);
}

TEST(PreviewResources, EveryTablePictureIsCompiledInAtItsSizeAndNamesIgnoreCase)
{
    const QStringList names = TPreviewResourceIndex::Instance().Names();
    EXPECT_EQ(names.size(), 107);
    EXPECT_EQ(PictureLayouts().size(), 107u);
    // The layout table and the compiled-in pictures are kept separately, so each row is checked
    // against the real size of its picture.
    for (const TPictureLayout& row : PictureLayouts()) {
        const QImage image = TDevicePreview::GetBitmap(QLatin1String(row.Name), Qt::white);
        EXPECT_EQ(image.size(), QSize(row.Width, row.Height)) << row.Name;
    }
    // The same lookup raises for an unknown name, so a null picture is not how a missing one shows
    // itself.
    EXPECT_FALSE(TDevicePreview::GetBitmap(QStringLiteral("kviadapter"), Qt::white).isNull());
    EXPECT_THROW(TDevicePreview::GetBitmap(QStringLiteral("NO_SUCH_PICTURE"), Qt::white), EResourceNotFound);
}

TEST(PreviewResources, ALostPictureRaisesOutOfPrepareAndLeavesNoBitmapNorAreas)
{
    TKVMK43DevicePreview preview;
    // A first, successful pass gives the picture a bitmap and 16 areas, so the failing pass below
    // has something to leave behind if it does not clear up.
    preview.PreparePreview(1.0, dptDefault);
    ASSERT_FALSE(preview.Image().isNull());
    ASSERT_EQ(preview.NumOfInterestPoints(), 16);

    TPreviewResourceIndex::Instance().Forget(QStringLiteral("ri43"));
    EXPECT_THROW(preview.PreparePreview(1.0, dptDefault), EResourceNotFound);
    // The index is one shared instance. It is restored right after the failure, before any check,
    // so the other tests find RI43 again.
    TPreviewResourceIndex::Instance().Reload();
    EXPECT_TRUE(preview.Image().isNull());
    EXPECT_EQ(preview.NumOfInterestPoints(), 0);
    // The sizes can still be asked for after the failure, and drawing leaves the white canvas
    // untouched.
    const QImage canvas = Canvas(preview.Width(), preview.Height());
    EXPECT_EQ(Drawn(preview), canvas);
}

TEST(MissingDevicePreview, AFramedWhiteBoxWithTheNameOnTheBackground)
{
    TMissingDevicePreview preview;
    preview.DeviceName = QStringLiteral("RUVARED-X");
    preview.SetBackColor(QColor(10, 20, 30));
    preview.PreparePreview(1.0, dptDefault);
    EXPECT_EQ(preview.Width(), 500);
    EXPECT_EQ(preview.Height(), 100);
    EXPECT_EQ(preview.NumOfInterestPoints(), 0);
    const QImage image = Drawn(preview);
    // The box leaves a margin of the background colour: its border runs from x 50 to 449 and
    // starts at y 20.
    EXPECT_EQ(image.pixel(5, 5), qRgb(10, 20, 30));
    EXPECT_EQ(image.pixel(50, 50), qRgb(0, 0, 0));   // left border
    EXPECT_EQ(image.pixel(449, 50), qRgb(0, 0, 0));  // right border
    EXPECT_EQ(image.pixel(250, 20), qRgb(0, 0, 0));  // top border
    EXPECT_EQ(image.pixel(60, 30), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(455, 50), qRgb(10, 20, 30));
    // The name stands in the middle of the box: dark pixels there, none near the box's ends.
    int dark = 0;
    int darkAtEnds = 0;
    // The scan stays two pixels inside the border, x 52 to 447 and y 22 to 77, so the black frame
    // is not counted as text. Pixels left of 150 or right of 350 count as the ends.
    for (int y = 22; y < 78; ++y)
        for (int x = 52; x < 448; ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++(x < 150 || x > 350 ? darkAtEnds : dark);
    // A loose lower limit, since the exact number of dark pixels depends on the font.
    EXPECT_GT(dark, 20);
    EXPECT_EQ(darkAtEnds, 0);
}

TEST(BoxPreview, TheRI43FrontHoldsEightAnalogueAndEightCounterInputsInEveryViewButTheSide)
{
    TKVMK43DevicePreview preview;
    // The front and the back view give the same picture and the same areas. The side view has a
    // test of its own.
    for (const TDevicePreviewType view : {dptDefault, dptBack}) {
        preview.PreparePreview(1.0, view);
        ASSERT_EQ(preview.NumOfInterestPoints(), 16);
        EXPECT_EQ(preview.Image(), TDevicePreview::GetBitmap(QStringLiteral("RI43"), preview.BackColor()));
        // The distance between neighbours varies between 46 and 47 pixels, so the left edges are
        // listed and not computed.
        const int lefts[] = {41, 87, 134, 181, 227, 273, 320, 367};
        for (int i = 0; i < 8; ++i) {
            const TInterestPoint& ai = preview.InterestPoints(i);
            EXPECT_EQ(ai.BoundsRect, LtrbRect(lefts[i], 58, lefts[i] + 22, 100)) << i;
            EXPECT_EQ(ai.InterestType, itAIChannel);
            EXPECT_EQ(ai.ID, i);
            EXPECT_EQ(ai.Shape, itsRect);
            const TInterestPoint& cnt = preview.InterestPoints(8 + i);
            // The round socket is 42 pixels square and begins 9 pixels left of the analogue input
            // above it: 32 to 74 under 41 to 63 for the first pair.
            EXPECT_EQ(cnt.BoundsRect, LtrbRect(lefts[i] - 9, 130, lefts[i] + 33, 172)) << i;
            EXPECT_EQ(cnt.InterestType, itCNTChannel);
            EXPECT_EQ(cnt.Shape, itsRound);
        }
    }
}

TEST(BoxPreview, TheSideViewIsCentredAndItsSocketsAreNeverOutlinedNorHit)
{
    TKVMK43DevicePreview preview;
    EXPECT_TRUE(preview.HasSideView());
    preview.PreparePreview(1.0, dptSide);
    // The preview keeps the width of the front, while the side picture itself is only 225 pixels
    // wide. This is what makes the centring necessary.
    EXPECT_EQ(preview.Width(), 542);
    EXPECT_EQ(preview.Image().size(), QSize(225, 145));
    ASSERT_EQ(preview.NumOfInterestPoints(), 2);
    EXPECT_EQ(preview.InterestPoints(0).InterestType, itPower);
    // Side areas are given relative to the side picture, not to the preview it is centred in.
    EXPECT_EQ(preview.InterestPoints(0).BoundsRect, LtrbRect(84, 48, 117, 81));
    EXPECT_EQ(preview.InterestPoints(1).InterestType, itData);
    EXPECT_EQ(preview.InterestPoints(1).BoundsRect, LtrbRect(155, 70, 177, 81));
    const QImage plain = Drawn(preview);
    // The picture stands at ((542 - 225) / 2, (199 - 145) / 2) = (158, 27).
    EXPECT_EQ(plain.copy(158, 27, 225, 145), preview.Image());
    // Both sockets are now marked visible, and the drawing must still equal the one made before.
    preview.ToggleInterestPoint(itPower, 0, true);
    preview.ToggleInterestPoint(itData, 0, true);
    EXPECT_EQ(Drawn(preview), plain);
    // This is the point (100, 64) of the side picture, well inside the power socket, and it still
    // gives no hit.
    EXPECT_EQ(preview.FindInterestPoint(QPoint(158 + 100, 27 + 64), QPoint()).ID, -1);
}

TEST(PreviewHook, TheInstalledHookTurnsAUnitsRequestIntoItsPicture)
{
    devices::TDevicePreviewRequest request;
    request.ClassName = QStringLiteral("TKVIDevicePreview");
    // Before the installation the device layer has no hook to ask, so the answer is null.
    EXPECT_EQ(devices::CreateDevicePreviewFor(request), nullptr);
    InstallDevicePreviews();
    std::unique_ptr<devices::IDevicePreview> adapter = devices::CreateDevicePreviewFor(request);
    ASSERT_NE(dynamic_cast<TKVIDevicePreview*>(adapter.get()), nullptr);
    adapter->PreparePreview(1.0, dptDefault);
    EXPECT_EQ(adapter->Width(), 290);
    EXPECT_EQ(adapter->Height(), 120);
    EXPECT_EQ(static_cast<TDevicePreview&>(*adapter).NumOfInterestPoints(), 0);

    request.ClassName = QStringLiteral("TMissingDevicePreview");
    request.DeviceName = QStringLiteral("Unknown box");
    // Calls the function of this namespace directly and not through the hook. Its result must
    // carry the name given in the request.
    auto missing = CreateDevicePreview(request);
    ASSERT_NE(dynamic_cast<TMissingDevicePreview*>(missing.get()), nullptr);
    EXPECT_EQ(static_cast<TMissingDevicePreview&>(*missing).DeviceName, QStringLiteral("Unknown box"));
    request.ClassName = QStringLiteral("TNoSuchPreview");
    EXPECT_EQ(devices::CreateDevicePreviewFor(request), nullptr);
    // Removes the hook again, so it does not stay installed for other tests, and a class known a
    // moment ago is null once more.
    UninstallDevicePreviews();
    request.ClassName = QStringLiteral("TKVIDevicePreview");
    EXPECT_EQ(devices::CreateDevicePreviewFor(request), nullptr);
}

} // namespace
} // namespace velmora::configurators::previews
