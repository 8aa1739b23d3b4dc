// The picture table (see the header). Each row's areas follow the connector layout of its model:
// fixed rectangles, or a formula over the channel number where the plate has a regular row.
#include "configurators/previews/PreviewLayoutTable.h"

#include <QString>

#include <array>
#include <cmath>
#include <functional>

namespace velmora::configurators::previews {

// Ties go to the even neighbour: 46.5 gives 46 and 139.5 gives 140, where std::round would give 47
// and 140. Areas built from half-pixel steps depend on this. The rounded value must fit in 32
// bits, as the cast does not check it.
std::int32_t RoundHalfEven(double AValue)
{
    return static_cast<std::int32_t>(std::nearbyint(AValue)); // the default rounding mode: to even
}

namespace {

using TPoints = std::vector<TLayoutPoint>;

// Takes the right and bottom edges, not a width and height as Box does; mixing the two up still
// compiles. With the last two arguments left out, the area is an analog channel in the default
// view.
TLayoutPoint Area(std::int32_t AID, TInterestPointShape AShape, std::int32_t ALeft, std::int32_t ATop,
                  std::int32_t ARight, std::int32_t ABottom, TInterestType AKind = itAIChannel,
                  TDevicePreviewType AView = dptDefault)
{
    // The values are matched to the fields by position, so this order has to follow the
    // declaration of TLayoutPoint.
    return TLayoutPoint{AView, AKind, AID, AShape, ALeft, ATop, ARight, ABottom};
}

// ACount areas in ID order, the rectangle of channel i from AAt (left, top, right, bottom).
TPoints Channels(int ACount, TInterestPointShape AShape, const std::function<TLayoutPoint(int)>& AAt)
{
    // Whatever ID and shape the callback returns are overwritten here, which is why the callbacks
    // can use Box with its placeholder ID 0 and itsRect. Type and view are kept from the callback.
    // A count of zero or less gives an empty list.
    TPoints points;
    for (int i = 0; i < ACount; ++i) {
        TLayoutPoint point = AAt(i);
        point.ID = i;
        point.Shape = AShape;
        points.push_back(point);
    }
    return points;
}

// Turns a size into edges: Box(4, 47, 33, 85) runs from 4, 47 to 37, 132. ID and shape are fillers
// until Channels sets them.
TLayoutPoint Box(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth, std::int32_t AHeight)
{
    return TLayoutPoint{dptDefault, itAIChannel, 0, itsRect, ALeft, ATop, ALeft + AWidth, ATop + AHeight};
}

// Two staggered rows of round connectors of size ASize: channels 2k at (AEvenLeft(k), AEvenTop),
// channels 2k + 1 at (AOddLeft(k), AOddTop); the even channels are appended first.
TPoints Staggered(int ACount, std::int32_t ASize, std::int32_t AEvenTop, const std::function<std::int32_t(int)>& AEvenLeft,
                  std::int32_t AOddTop, const std::function<std::int32_t(int)>& AOddLeft)
{
    // For eight channels the list holds the IDs 0, 2, 4, 6, 1, 3, 5, 7, so an index into it is not
    // a channel number. Both callbacks receive the position within their row: i / 2 makes 2 for
    // channel 4 and also for channel 5.
    TPoints points;
    for (int i = 0; i < ACount; i += 2)
        points.push_back(Area(i, itsRound, AEvenLeft(i / 2), AEvenTop, AEvenLeft(i / 2) + ASize, AEvenTop + ASize));
    for (int i = 1; i < ACount; i += 2)
        points.push_back(Area(i, itsRound, AOddLeft(i / 2), AOddTop, AOddLeft(i / 2) + ASize, AOddTop + ASize));
    return points;
}

int EvenOdd(int AChannel, int AEven, int AOdd) { return AChannel % 2 == 0 ? AEven : AOdd; }

// The rack modules' plates, 81 pixels wide and about 347 high.
void AddPelmir(std::vector<TPictureLayout>& ARows)
{
    // Two columns filled row by row: i / 2 is the row and the parity picks the column. Channel 3
    // is in row 1, right column, and runs from 44, 134 to 77, 219. The step of 87 leaves two
    // pixels between rows.
    const TPoints stg6 = Channels(6, itsRect, [](int i) { return Box(EvenOdd(i, 4, 44), 47 + 87 * (i / 2), 33, 85); });
    const TPoints uni6 = Channels(6, itsRect, [](int i) { return Box(EvenOdd(i, 4, 44), 44 + 87 * (i / 2), 33, 87); });
    const TPoints th8 = Channels(8, itsRect, [](int i) {
        // Truncates on purpose of the grid, unlike the Tavren rows: channel 3 gives 141.5 and so
        // 141, where RoundHalfEven would give 142.
        const auto t = static_cast<std::int32_t>(std::trunc(44 + 32.5 * i));
        return Box(30, t, 49, 26);
    });
    const TPoints rtd8 = Channels(8, itsRound, [](int i) { return Box(15, 41 + 34 * i, 34, 34); });
    const TPoints rtd8Tb = Channels(8, itsRect, [](int i) { return Box(24, 46 + 32 * i, 23, 32); });
    // A zigzag: the parity picks the column while the top grows with each channel. Channel 3 comes
    // to 132.99 and is cut to 132, not rounded to 133.
    const TPoints lv8 = Channels(8, itsRound, [](int i) {
        return Box(EvenOdd(i, 5, 44), static_cast<std::int32_t>(std::trunc(30 + 34.33 * i)), 34, 34);
    });
    const TPoints tb8 = Channels(8, itsRect, [](int i) { return Box(18, 46 + 35 * i, 28, 24); });
    // Channels 4 and 6 sit three pixels lower than the even step would put them: channel 4 starts
    // at 165 instead of 162.
    const TPoints t3a2f = Channels(8, itsRect, [](int i) {
        return Box(EvenOdd(i, 16, 48), (i == 4 || i == 6) ? 33 + 33 * i : 30 + 33 * i, 21, 40);
    });
    // The columns overlap by three pixels, 8 to 42 and 39 to 73, but the step down equals the
    // height of 34, so neighbouring channels touch without covering each other.
    const TPoints la8 = Channels(8, itsRound, [](int i) { return Box(EvenOdd(i, 8, 39), 28 + 34 * i, 34, 34); });
    // The integer division i / 4 adds 12 pixels after each block of four. Channel 3 starts at 93
    // and channel 4 at 119, a step of 26 instead of about 14.
    const TPoints lv16 = Channels(16, itsRect, [](int i) {
        return Box(25, static_cast<std::int32_t>(std::trunc(52 + 12 * (i / 4) + 13.75 * i)), 21, 13);
    });
    // One connector carries four channels: each channel gets the connector's rectangle.
    const TPoints shared8 = Channels(8, itsRect, [](int i) { return i < 4 ? Box(4, 72, 33, 198) : Box(44, 72, 33, 198); });
    const TPoints tbPairs8 = Channels(8, itsRect, [](int i) { return Box(EvenOdd(i, 16, 41), 40 + 66 * (i / 2), 25, 66); });
    // All sixteen channels get the same rectangle, so a point inside it matches every ID; the
    // position alone cannot tell which channel is meant.
    const TPoints la16 = Channels(16, itsRect, [](int) { return Box(24, 72, 35, 205); });
    // Channels 0 to 7 share the upper block and 8 to 15 the lower one; the blocks meet at 197.
    const TPoints la16Tb = Channels(16, itsRect, [](int i) { return i < 8 ? Box(27, 92, 30, 105) : Box(27, 197, 30, 105); });
    const TPoints four = Channels(4, itsRect, [](int i) { return Box(2, 30 + 68 * i, 76, 80); });
    const TPoints thhv4 = Channels(4, itsRound, [](int) { return Box(12, 143, 57, 58); });
    const TPoints uni4Lemo = Channels(4, itsRound, [](int i) { return Box(14, 53 + 65 * i, 56, 52); });
    const TPoints uni4Redel = Channels(4, itsRound, [](int i) { return Box(14, 50 + 64 * i, 55, 53); });
    // The parity picks the column and i < 2 the row: channel 2 is lower left, from 3, 200 to 37,
    // 289.
    const TPoints uni4Dsub = Channels(4, itsRect, [](int i) { return Box(EvenOdd(i, 3, 45), i < 2 ? 58 : 200, 34, 89); });
    const TPoints ntcp = Channels(8, itsRect, [](int i) { return i < 4 ? Box(28, 45, 31, 132) : Box(28, 180, 31, 132); });
    const TPoints uni8 = Channels(8, itsRect, [](int i) { return i < 4 ? Box(4, 93, 34, 159) : Box(44, 93, 34, 159); });

    // Each row is name, width, height, areas. An empty list means the picture exists but has no
    // marked areas, which differs from a name that is not found. Several models share one list,
    // such as tb8 or shared8, so editing a list above moves the areas of each row that names it.
    const std::vector<TPictureLayout> rows = {
        {"PELMIR_GATE", 164, 347, {}},
        {"PELMIR_GATE_L", 164, 347, {}},
        {"PELMIR_STG6", 81, 347, stg6},
        {"PELMIR_TH8", 81, 347, th8},
        {"PELMIR_RTD8", 81, 347, rtd8},
        {"PELMIR_RTD8_TB", 81, 347, rtd8Tb},
        {"PELMIR_LV8", 81, 347, lv8},
        {"PELMIR_LV8_TB", 81, 347, tb8},
        {"PELMIR_LV8_TB_T3A2F", 81, 347, t3a2f},
        {"PELMIR_LA8", 81, 347, la8},
        {"PELMIR_LA8_TB", 81, 347, tb8},
        {"PELMIR_LA8_TB_T3A2F", 81, 347, t3a2f},
        {"PELMIR_DI32", 81, 347, {}},
        {"PELMIR_CNT4", 81, 347, {}},
        {"PELMIR_AO16", 81, 347, {}},
        {"PELMIR_LV16", 81, 347, lv16},
        {"PELMIR_LV16_10V", 81, 345, lv16},
        {"PELMIR_STGS8", 81, 347, shared8},
        {"PELMIR_STGS8_TB", 81, 347, tbPairs8},
        {"PELMIR_LA16", 81, 346, la16},
        {"PELMIR_LA16_TB", 81, 346, la16Tb},
        {"PELMIR_ACC8", 82, 347, la8},
        {"PELMIR_HV4", 82, 349, four},
        {"PELMIR_LVE8", 81, 345, shared8},
        {"PELMIR_LVE8_TB", 81, 345, tbPairs8},
        {"PELMIR_CAN-FD4", 81, 343, {}},
        {"PELMIR_THHV4", 81, 346, thhv4},
        {"PELMIR_UNI4_LEMO_2T10F", 81, 348, uni4Lemo},
        {"PELMIR_UNI4_REDEL_2P", 81, 348, uni4Redel},
        {"PELMIR_UNI4_DSUB9", 81, 348, uni4Dsub},
        {"PELMIR_RTD8_NTCP_TB", 81, 346, ntcp},
        {"PELMIR_UNI8_DSUB37", 81, 346, uni8},
        {"PELMIR_EMPTY_SLOT", 80, 346, {}},
        {"PELMIR_LV4_BAN", 81, 346, four},
        {"PELMIR_UNI6", 81, 345, uni6},
    };
    // Appends behind the rows already there, so the groups can be added one after another to the
    // same vector.
    ARows.insert(ARows.end(), rows.begin(), rows.end());
}

// The wide, low plates of the Tavren line and the small single-channel modules.
void AddTavren(std::vector<TPictureLayout>& ARows)
{
    const TPoints th8 = Channels(8, itsRect, [](int i) { return Box(152 + RoundHalfEven(45.42 * i), 35, 45, 26); });
    // Each pass adds channel k and the channel below it, k + 8, so the list runs 0, 8, 1, 9 and so
    // on. Readers have to go by ID. For k = 1 the offset 45.42 rounds to 45 and both areas start
    // at 196.
    TPoints th16;
    for (int k = 0; k < 8; ++k) {
        const std::int32_t left = 151 + RoundHalfEven(45.42 * k);
        th16.push_back(Area(k, itsRect, left, 35, left + 45, 61));
        th16.push_back(Area(k + 8, itsRect, left, 89, left + 45, 115));
    }
    // Here the whole sum is rounded, while lv4Lemo rounds only the offset. Channel 3 gives 466.65
    // and so 467; moving the start out of the rounding could shift areas by a pixel.
    const TPoints lv4 = Channels(4, itsRound, [](int i) { return Box(RoundHalfEven(189.66 + 92.33 * i), 35, 37, 37); });
    const TPoints lv4Lemo = Channels(4, itsRound, [](int i) { return Box(177 + RoundHalfEven(92.66 * i), 31, 37, 37); });
    // Channel 7 is the odd channel with k = 3: 198.66 + 258.99 = 457.65, rounded to 458, so it
    // runs from 458, 81 to 495, 118.
    const TPoints lv8 = Staggered(8, 37, 30, [](int k) { return RoundHalfEven(156.66 + 86.33 * k); },
                                  81, [](int k) { return RoundHalfEven(198.66 + 86.33 * k); });
    const TPoints lv8Lemo = Staggered(8, 37, 31, [](int k) { return 157 + 87 * k; }, 81, [](int k) { return 199 + 87 * k; });
    // Built with Channels, so this staggered layout stays in ID order, unlike those from
    // Staggered. Each pair shares a base, and its odd channel moves 18.8 to the right and down to
    // 78: channel 3 gives 282.23 and starts at 282.
    const TPoints lv8L1t2m = Channels(8, itsRound, [](int i) {
        const std::int32_t left = RoundHalfEven(172.7 + 90.73 * (i / 2) + (i % 2 == 1 ? 18.8 : 0.0));
        return Box(left, i % 2 == 0 ? 32 : 78, 38, 38);
    });
    const TPoints acc8L1b2f = Staggered(8, 42, 31, [](int k) { return 165 + 93 * k; }, 78, [](int k) { return 184 + 93 * k; });
    // Here the even channels form the lower row, at 44 against 30. The two rows overlap in height,
    // but the columns keep the areas apart: channel 0 ends at 194 and channel 1 starts at 204.
    const TPoints rtd8 = Staggered(8, 37, 44, [](int k) { return 157 + 92 * k; }, 30, [](int k) { return 204 + 92 * k; });
    const TPoints rtd8L1s304 = Channels(8, itsRound, [](int i) { return Box(150 + 47 * i, 25, 44, 44); });
    const TPoints rtdHs8 = Staggered(8, 37, 46, [](int k) { return 155 + 95 * k; }, 27, [](int k) { return 201 + 95 * k; });
    const TPoints stg3 = Channels(3, itsRect, [](int i) { return Box(172 + 120 * i, 35, 88, 38); });
    const TPoints stg3L2b10f = Channels(3, itsRound, [](int i) { return Box(188 + 120 * i, 20, 62, 62); });
    const TPoints stg6 = Channels(6, itsRect, [](int i) { return Box(168 + 58 * i, 30, 35, 88); });
    // The bounding squares of neighbours overlap, yet the circles do not: the centres of channels
    // 0 and 1 are 59 and 22 pixels apart, about 63 in a straight line, against a diameter of 62.
    // Small shifts can make them collide.
    const TPoints stg6L2b10f = Staggered(6, 62, 36, [](int k) { return 149 + 121 * k; }, 58, [](int k) { return 208 + 121 * k; });
    // The half-pixel products go to the even number: channel 1 gives 57.5 and so 58, channel 3
    // gives 172.5 and so 172. The steps therefore vary between 57 and 58.
    const TPoints stg6L1b7f = Channels(6, itsRound, [](int i) { return Box(162 + RoundHalfEven(57.5 * i), 45, 56, 56); });
    // For plates with one connector: a single area with ID 0, given by its edges and not by its
    // size.
    const auto one = [](TInterestPointShape AShape, std::int32_t ALeft, std::int32_t ATop, std::int32_t ARight,
                        std::int32_t ABottom, TInterestType AKind = itAIChannel) {
        return TPoints{Area(0, AShape, ALeft, ATop, ARight, ABottom, AKind)};
    };
    // The place in the argument list becomes the ID, so reordering the rectangles in a row below
    // renumbers its channels. Each one is left, top, right, bottom.
    const auto round = [](std::initializer_list<std::array<std::int32_t, 4>> ARects) {
        TPoints points;
        std::int32_t id = 0;
        for (const auto& r : ARects)
            points.push_back(Area(id++, itsRound, r[0], r[1], r[2], r[3]));
        return points;
    };

    // A connector variant has its own full name and row, and nothing links it to the standard row:
    // TAVREN_LV8_LEMO repeats the size of TAVREN_LV8. TAVREN_ACC4 and TAVREN_ACC8 borrow the lists
    // lv4 and lv8.
    const std::vector<TPictureLayout> rows = {
        {"TAVREN_TH8", 580, 101, th8},
        {"TAVREN_TH16", 580, 142, th16},
        {"TAVREN_LV4", 580, 105, lv4},
        {"TAVREN_LV4_LEMO", 580, 105, lv4Lemo},
        {"TAVREN_LV8", 573, 144, lv8},
        {"TAVREN_LV8_LEMO", 573, 144, lv8Lemo},
        {"TAVREN_LV8_DB25", 573, 144, {}},
        {"TAVREN_LV8_L1T2M", 573, 144, lv8L1t2m},
        {"TAVREN_SYNC_JUNCTION", 580, 102, {}},
        {"TAVREN_SYNC_JUNCTION_GPS", 580, 102, {}},
        {"TAVREN_STG3", 580, 102, stg3},
        {"TAVREN_STG3_L2B10F", 580, 102, stg3L2b10f},
        {"TAVREN_STG6", 573, 144, stg6},
        {"TAVREN_STG6_L2B10F", 573, 144, stg6L2b10f},
        {"TAVREN_STG6_L1B7F", 573, 144, stg6L1b7f},
        {"TAVREN_RTD8", 580, 105, rtd8},
        {"TAVREN_RTD8_L1S304", 580, 105, rtd8L1s304},
        {"TAVREN_CNT4", 569, 105, {}},
        {"TAVREN_ACC4", 580, 105, lv4},
        {"TAVREN_ACC8", 573, 144, lv8},
        {"TAVREN_ACC8_L1B2F", 573, 144, acc8L1b2f},
        {"TAVREN_RTD_HS8", 580, 106, rtdHs8},
        {"TAVREN_HV1", 161, 111, one(itsRect, 39, 20, 121, 86)},
        {"TAVREN_ACC1", 161, 93, one(itsRound, 65, 31, 97, 63)},
        {"SKELDA_ACC1", 162, 72, one(itsRound, 66, 19, 95, 48)},
        {"TAVREN_CAN1", 161, 93, {}},
        {"TAVREN_STG1", 161, 93, one(itsRect, 42, 32, 119, 60)},
        {"SKELDA_STG1", 162, 72, one(itsRect, 45, 20, 117, 48)},
        {"TAVREN_CNT1", 161, 93, one(itsRound, 58, 25, 102, 69, itCNTChannel)},
        {"TAVREN_TH1_HV", 161, 111, one(itsRound, 52, 25, 108, 80)},
        {"TAVREN_LV1_BNC", 161, 93, one(itsRound, 60, 26, 101, 67)},
        {"SKELDA_MEMS", 162, 61, round({{114, 20, 128, 35}, {96, 20, 110, 35}, {115, 38, 129, 53}})},
        {"SKELDA_MEMS_W", 205, 96, round({{39, 62, 57, 83}, {65, 64, 83, 85}, {39, 37, 57, 58}})},
        {"PELMIR_MEMS", 162, 57, round({{106, 18, 118, 31}, {84, 19, 97, 32}, {106, 34, 118, 47}})},
        {"PELMIR_MEMS_W", 205, 93, round({{43, 52, 57, 68}, {65, 53, 80, 69}, {43, 29, 57, 45}})},
        {"TAVREN_CANFD1", 161, 93, {}},
        {"SKELDA_ASI2", 162, 72, round({{37, 21, 60, 44}, {70, 21, 93, 44}})},
        {"PELMIR_ASI2", 162, 72, round({{37, 21, 60, 44}, {70, 21, 93, 44}})},
        {"PELMIR_MEMS_S", 162, 83, round({{116, 13, 130, 29}, {92, 14, 106, 30}, {116, 30, 130, 46}})},
        {"PELMIR_MEMS_S_W", 205, 111, round({{41, 61, 55, 77}, {65, 62, 80, 78}, {41, 36, 55, 52}})},
        {"PELMIR_MEMS_T", 162, 72,
         round({{108, 16, 120, 29}, {87, 16, 99, 30}, {108, 31, 120, 44}, {69, 26, 93, 50}})},
        {"PELMIR_MEMS_T_W", 205, 103,
         round({{56, 75, 70, 91}, {77, 76, 92, 92}, {56, 52, 70, 68}, {91, 43, 114, 67}})},
    };
    ARows.insert(ARows.end(), rows.begin(), rows.end());
}

// The slice bodies and the connector parts composed onto them. A part's single area covers the
// whole part and carries the outline shape of its connector.
void AddOrben(std::vector<TPictureLayout>& ARows)
{
    // The size serves twice, as the picture's extent and as the right and bottom edge of the area,
    // so the two cannot drift apart. The area gets ID 0 and Area's default type and view.
    const auto part = [](const char* AName, std::int32_t AWidth, std::int32_t AHeight, TInterestPointShape AShape) {
        return TPictureLayout{AName, AWidth, AHeight, {Area(0, AShape, 0, 0, AWidth, AHeight)}};
    };
    // Both sockets have ID 0; the type, itPower or itData, tells them apart. The back view is set
    // on the areas themselves, so a reader that filters by the default view skips them.
    const TPoints backSockets = {Area(0, itsRect, 516, 6, 592, 39, itPower, dptBack),
                                 Area(0, itsRect, 188, 12, 216, 30, itData, dptBack)};
    const TPoints miniSockets = {Area(0, itsRect, 61, 52, 87, 66, itPower, dptBack),
                                 Area(0, itsRect, 110, 52, 135, 66, itData, dptBack)};
    const std::vector<TPictureLayout> rows = {
        part("CONNECTOR_BNC", 42, 42, itsRound),
        part("CONNECTOR_BNC2", 40, 40, itsRound),
        part("CONNECTOR_HV", 36, 50, itsRect),
        part("CONNECTOR_DSUB9_DIAG", 36, 44, itsRect),
        part("CONNECTOR_DSUB9_VERT", 24, 44, itsRect),
        part("CONNECTOR_DSUB15_DIAG", 40, 50, itsRect),
        part("CONNECTOR_LEMO7", 34, 34, itsRound),
        part("CONNECTOR_LEMO_1B8", 34, 34, itsRound),
        part("CONNECTOR_LEMO_2B8", 38, 38, itsRound),
        part("CONNECTOR_LEMO10_B1", 34, 34, itsRound),
        part("CONNECTOR_LEMO10_B2", 38, 38, itsRound),
        part("CONNECTOR_LV", 30, 40, itsRect),
        part("CONNECTOR_DSUB9_VERT_BLACK", 24, 44, itsRect),
        part("CONNECTOR_ODU10", 36, 36, itsRound),
        part("CONNECTOR_LEMO9", 34, 34, itsRound),
        part("CONNECTOR_ST", 24, 40, itsRect),
        part("CONNECTOR_DIO_DB", 120, 30, itsRect),
        {"ORBEN_STANDARD_SLICE", 634, 86, {}},
        {"ORBEN_STANDARD_HD_SLICE", 634, 86, {}},
        {"ORBEN_STANDARD_WIDE_EXT", 634, 46, {}},
        {"ORBEN_STANDARD_TOP", 634, 24, {}},
        {"ORBEN_STANDARD_BOTTOM", 634, 24, {}},
        {"ORBEN_STANDARD_SLICE_BACK", 634, 86, backSockets},
        {"ORBEN_STANDARD_SLICE_BACK_CANONLY", 634, 86, {}},
        {"RACK_SLICE", 623, 99, {}},
        {"ORBEN_MINI_0", 349, 134, {}},
        {"ORBEN_MINI_1", 349, 134, miniSockets},
    };
    ARows.insert(ARows.end(), rows.begin(), rows.end());
}

// The box with its side view and the sensor-interface adapter.
void AddBoxes(std::vector<TPictureLayout>& ARows)
{
    // The list holds each ID from 0 to 7 twice, first as a rectangular analog area and then as a
    // round counter area. A search has to compare type and ID together.
    TPoints front;
    for (int i = 0; i < 8; ++i) {
        // Products with half pixels round to the even number: channel 1 moves by 46 and channel 3
        // by 140, so their rectangles start at 87 and 181. The second loop uses the same offsets,
        // which keeps each counter under its analog channel.
        const std::int32_t d = RoundHalfEven(46.5 * i);
        front.push_back(Area(i, itsRect, 41 + d, 58, 63 + d, 100));
    }
    for (int i = 0; i < 8; ++i) {
        const std::int32_t d = RoundHalfEven(46.5 * i);
        front.push_back(Area(i, itsRound, 32 + d, 130, 74 + d, 172, itCNTChannel));
    }
    ARows.push_back({"RI43", 542, 199, front});
    // The side view is a row with its own name and size, and its areas also carry dptSide. Power
    // and data both have ID 0 here and differ by type.
    ARows.push_back({"RI43_SIDE", 225, 145,
                     {Area(0, itsRound, 84, 48, 117, 81, itPower, dptSide), Area(0, itsRect, 155, 70, 177, 81, itData, dptSide)}});
    ARows.push_back({"KVIAdapter", 290, 120, {}});
}

} // namespace

// The table is built on the first call and then kept until the program ends, so the reference, and
// pointers to its rows, stay valid between calls.
const std::vector<TPictureLayout>& PictureLayouts()
{
    // The initialiser of a local static runs once, even if several threads make the first call
    // together. The const keeps the vector from growing later, which would move its rows.
    static const std::vector<TPictureLayout> rows = [] {
        std::vector<TPictureLayout> all;
        AddOrben(all);
        AddPelmir(all);
        AddTavren(all);
        AddBoxes(all);
        return all;
    }();
    return rows;
}

// Searches the rows in order, ignoring case, so "tavren_th8" finds TAVREN_TH8. The whole name has
// to match: an unknown suffix does not fall back to the standard row. The result points into the
// shared table and must not be deleted.
const TPictureLayout* FindPictureLayout(const QString& AName)
{
    // The first match wins, so a second row whose name differs only in case would never be
    // returned.
    for (const TPictureLayout& row : PictureLayouts())
        if (AName.compare(QLatin1String(row.Name), Qt::CaseInsensitive) == 0)
            return &row;
    // Null stands for an unknown name, and an empty name also ends here because no row has one.
    // Callers must test for it before they read the size or the areas.
    return nullptr;
}

} // namespace velmora::configurators::previews
