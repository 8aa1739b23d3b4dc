// Geographic positions: the accepted and rejected texts, output units, the three display forms,
// round trips through them, the user's number format and altitudes.
#include "core/measurement/GeoPosConverterUnit.h"

#include "core/CoreTestHelpers.h"
#include "core/runtime/SysUtils.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>

using namespace velmora::core;

namespace {

constexpr double KPi = std::numbers::pi;

enum TAxis { Lat, Long };

// One input text with its outcome. Degrees already has the sign of the hemisphere, so south and
// west are negative.
struct TParseCase {
    TAxis Axis;
    const char* Text;
    bool Ok;
    double Degrees; // expected value in degrees when Ok
};

TGeoPosConverterResult ParseAxis(TAxis AAxis, const QString& AText, TGeoPosAngularUnit AUnit)
{
    return AAxis == Lat ? TGeoPosConverter::LatitudeFromString(AText, AUnit)
                        : TGeoPosConverter::LongitudeFromString(AText, AUnit);
}

QString Format(TAxis AAxis, double AValue, TGeoPosAngularUnit AUnit, TGeoPosDisplayType AType)
{
    return AAxis == Lat ? TGeoPosConverter::LatitudeToString(AValue, AUnit, AType)
                        : TGeoPosConverter::LongitudeToString(AValue, AUnit, AType);
}

} // namespace

// Expected degrees worked out by hand: 48° 51' 23.76" = 48 + 51/60 + 23.76/3600 = 48.8566.
TEST(TGeoPosConverter, ParsesTheOperatorTexts)
{
    // Only the last component may have a fraction. Minutes and seconds may be exactly 60 but no
    // more: 48°51'60" is 48 + 51/60 + 60/3600 = 48 + 52/60. A leading minus applies to the whole
    // sum, so -48°30' is -48.5 and not -47.5. The limit is checked on the sum, which is why 90°1'
    // fails.
    const TParseCase cases[] = {
        {Lat, "48.8566", true, 48.8566},
        {Lat, "-48.8566", true, -48.8566},
        {Lat, "48.8566N", true, 48.8566},
        {Lat, "48.8566 S", true, -48.8566},
        {Lat, "48°51.396'N", true, 48.8566},
        {Lat, "48°51'23.76\"N", true, 48.8566},
        {Lat, "  48 ° 51 ' 23.76 \" S ", true, -48.8566},
        {Lat, "48°51'", true, 48.85},
        {Lat, "48°N", true, 48},
        {Lat, "-48°30'", true, -48.5},
        {Lat, "48°51'60\"N", true, 48 + 52.0 / 60},
        {Lat, "48°60'", true, 49},
        {Lat, "°30'", true, 0.5}, // an empty component is 0
        {Lat, "0", true, 0},
        {Lat, "90N", true, 90},
        {Lat, "-90", true, -90},
        {Long, "180W", true, -180},
        {Long, "180", true, 180},
        {Long, "122°25'9.84\"W", true, -(122 + 25.0 / 60 + 9.84 / 3600)},
        {Long, "2.3522E", true, 2.3522},
        // rejected
        {Lat, "", false, 0},
        {Lat, "   ", false, 0},
        {Lat, "-48.8566S", false, 0},          // minus together with a hemisphere letter
        {Lat, "48.5°51'", false, 0},           // decimal degrees before minutes
        {Lat, "48°51.5'30\"", false, 0},       // decimal minutes before seconds
        {Lat, "48°51'23.76\"X", false, 0},     // a trailing letter that is no hemisphere
        {Lat, "48°51'23.76\"n", false, 0},     // hemisphere letters are upper case
        {Lat, "48.8566n", false, 0},
        {Lat, "91N", false, 0},
        {Lat, "90.0001N", false, 0},
        {Lat, "90°1'", false, 0},              // components in range, sum beyond 90
        {Lat, "48°61'N", false, 0},
        {Lat, "48°51'60.01\"N", false, 0},
        {Lat, "48'30\"", false, 0},            // minutes without degrees
        {Lat, "48°30\"", false, 0},            // seconds without minutes
        {Lat, "48°°", false, 0},
        {Lat, "48E", false, 0},                // a longitude letter
        {Lat, "N48", false, 0},
        {Lat, "abc", false, 0},
        {Lat, "NAN", false, 0},
        {Lat, "INF", false, 0},
        {Long, "180.0001E", false, 0},
        {Long, "48N", false, 0},
        {Long, "-", false, 0},
    };
    for (const TParseCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const TGeoPosConverterResult result = ParseAxis(c.Axis, Q(c.Text), gpauDegrees);
        EXPECT_EQ(result.IsConversionOK, c.Ok);
        // The tolerance covers only the rounding of the sum. A rejected text must return exactly
        // 0, so callers have to look at IsConversionOK to tell it from a real zero.
        if (c.Ok)
            EXPECT_NEAR(result.Value, c.Degrees, 1e-12);
        else
            EXPECT_EQ(result.Value, 0.0);
    }
}

TEST(TGeoPosConverter, OutputUnits)
{
    const QString text = Q("48°51.396'N");
    // The text means 48 + 51.396/60 = 48.8566 degrees, about 0.8527 radians or 2931.396 minutes of
    // arc.
    EXPECT_NEAR(TGeoPosConverter::LatitudeFromString(text, gpauRadians).Value, 48.8566 * KPi / 180, 1e-15);
    EXPECT_NEAR(TGeoPosConverter::LatitudeFromString(text, gpauMinutes).Value, 48.8566 * 60, 1e-9);
    // The end of the range is exactly pi.
    const TGeoPosConverterResult west = TGeoPosConverter::LongitudeFromString(QStringLiteral("180W"), gpauRadians);
    EXPECT_TRUE(west.IsConversionOK);
    // Compared exactly on purpose: a tolerance would hide a last-digit error that puts the value
    // just beyond the limit.
    EXPECT_EQ(west.Value, -3.141592653589793);
    EXPECT_EQ(TGeoPosConverter::LatitudeFromString(QStringLiteral("90N"), gpauRadians).Value, KPi / 2);
}

TEST(TGeoPosConverter, ParsesWithTheUserDecimalSeparator)
{
    // Before the German locale is set, the comma is no decimal separator and the text is rejected.
    EXPECT_FALSE(TGeoPosConverter::LatitudeFromString(QStringLiteral("48,8566N"), gpauDegrees).IsConversionOK);
    // Stays in force to the end of the test, so the checks below all run with the comma.
    TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
    const TGeoPosConverterResult comma = TGeoPosConverter::LatitudeFromString(QStringLiteral("48,8566N"), gpauDegrees);
    EXPECT_TRUE(comma.IsConversionOK);
    EXPECT_NEAR(comma.Value, 48.8566, 1e-12);
    // Only the user's separator is accepted; the point is not kept as a second form.
    EXPECT_FALSE(TGeoPosConverter::LatitudeFromString(QStringLiteral("48.8566N"), gpauDegrees).IsConversionOK);
    EXPECT_TRUE(TGeoPosConverter::LatitudeFromString(Q("48°51,396'N"), gpauDegrees).IsConversionOK);
}

TEST(TGeoPosConverter, FormatsTheThreeDisplayForms)
{
    // The unit describes Value, while the text is in degrees whatever the unit: 2931.396 in
    // minutes of arc prints as 48° 51.396000'. Degrees get eight decimals, minutes six and seconds
    // four, without padding in front. Values out of range and NaN print as zero with the positive
    // letter. In the last case the rest is 59 minutes and 59.999964 seconds; rounding gives
    // 60.0000 with no carry into the minutes, a form the parser accepts.
    struct {
        TAxis Axis;
        double Value;
        TGeoPosAngularUnit Unit;
        TGeoPosDisplayType Type;
        const char* Expected;
    } const cases[] = {
        {Lat, 48.8566, gpauDegrees, gpdtDegreesHemisphere, "48.85660000° N"},
        {Lat, 48.8566, gpauDegrees, gpdtDegreesMinutesHemisphere, "48° 51.396000' N"},
        {Lat, 48.8566, gpauDegrees, gpdtDegreesMinutesSecondsHemisphere, "48° 51' 23.7600\" N"},
        {Lat, -48.8566, gpauDegrees, gpdtDegreesHemisphere, "48.85660000° S"},
        {Lat, 48.8566 * KPi / 180, gpauRadians, gpdtDegreesHemisphere, "48.85660000° N"},
        {Lat, 48.8566 * 60, gpauMinutes, gpdtDegreesMinutesHemisphere, "48° 51.396000' N"},
        {Long, -122.4194, gpauDegrees, gpdtDegreesMinutesSecondsHemisphere, "122° 25' 9.8400\" W"},
        {Long, 179.123456789, gpauDegrees, gpdtDegreesHemisphere, "179.12345679° E"},
        {Long, 180, gpauDegrees, gpdtDegreesHemisphere, "180.00000000° E"},
        {Lat, 0, gpauDegrees, gpdtDegreesHemisphere, "0.00000000° N"},
        {Long, 0, gpauRadians, gpdtDegreesMinutesSecondsHemisphere, "0° 0' 0.0000\" E"},
        {Lat, 100, gpauDegrees, gpdtDegreesHemisphere, "0.00000000° N"},     // out of range
        {Long, -181, gpauDegrees, gpdtDegreesHemisphere, "0.00000000° E"},
        {Lat, std::nan(""), gpauDegrees, gpdtDegreesHemisphere, "0.00000000° N"},
        {Lat, KPi / 2 * (1 + 1e-13), gpauRadians, gpdtDegreesHemisphere, "90.00000000° N"}, // tolerant
        {Lat, -1e-13, gpauRadians, gpdtDegreesHemisphere, "0.00000000° N"},                   // tolerant 0
        {Lat, 10.99999999, gpauDegrees, gpdtDegreesMinutesSecondsHemisphere, "10° 59' 60.0000\" N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(Format(c.Axis, c.Value, c.Unit, c.Type), Q(c.Expected));
    }
    // Set only after the loop, because the expected texts of the table use the decimal point.
    TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TGeoPosConverter::LatitudeToString(48.8566, gpauDegrees, gpdtDegreesMinutesHemisphere),
              Q("48° 51,396000' N"));
}

TEST(TGeoPosConverter, FormattedTextsParseBack)
{
    // The allowed error follows from the printed digits: eight decimals of a degree give 1e-8, six
    // of a minute 1e-6 / 60 (about 1.7e-8 degrees), four of a second 1e-4 / 3600 (about 2.8e-8).
    struct {
        TGeoPosDisplayType Type;
        double Resolution; // degrees: half a unit of the last printed digit, and some
    } const types[] = {
        {gpdtDegreesHemisphere, 1e-8},
        {gpdtDegreesMinutesHemisphere, 1e-6 / 60},
        {gpdtDegreesMinutesSecondsHemisphere, 1e-4 / 3600},
    };
    // The ends of the ranges are included, as rounding in the text must not push them out of what
    // the parser accepts.
    const double latitudes[] = {0, 1e-6, 48.8566, -33.868820, 89.999999, -90, 12.5};
    // -0.1275 prints as 0° 7' 39.0000" W. Its degrees are 0, so only the letter carries the sign
    // back.
    const double longitudes[] = {0, -0.1275, 151.209290, -179.999, 180, -122.4194};
    for (const auto& t : types) {
        for (TAxis axis : {Lat, Long}) {
            // The arrays differ in length, so both are turned into a span to give the conditional
            // one type. The spans only refer to the arrays, which outlive the loop.
            for (double degrees : axis == Lat ? std::span<const double>(latitudes) : std::span<const double>(longitudes)) {
                const QString text = Format(axis, degrees, gpauDegrees, t.Type);
                SCOPED_TRACE(text.toStdString());
                const TGeoPosConverterResult back = ParseAxis(axis, text, gpauDegrees);
                EXPECT_TRUE(back.IsConversionOK);
                EXPECT_NEAR(back.Value, degrees, t.Resolution);
            }
        }
    }
}

TEST(TGeoPosConverter, Altitudes)
{
    // Spaces around the number are ignored and a minus is allowed, but a unit after the number, as
    // in "12 m" below, makes the text invalid.
    const TGeoPosConverterResult ok = TGeoPosConverter::AltitudeFromString(QStringLiteral("  -12.5 "));
    EXPECT_TRUE(ok.IsConversionOK);
    EXPECT_EQ(ok.Value, -12.5);
    EXPECT_EQ(TGeoPosConverter::AltitudeFromString(QStringLiteral("1e6")).Value, 1e6); // no range check
    const TGeoPosConverterResult bad = TGeoPosConverter::AltitudeFromString(QStringLiteral("12 m"));
    EXPECT_FALSE(bad.IsConversionOK);
    EXPECT_EQ(bad.Value, 0.0);
    EXPECT_FALSE(TGeoPosConverter::AltitudeFromString(QString()).IsConversionOK);
    // Three decimals are printed, rounded: 123.4567 becomes 123.457.
    EXPECT_EQ(TGeoPosConverter::AltitudeToString(123.4567), QStringLiteral("123.457"));
    EXPECT_EQ(TGeoPosConverter::AltitudeToString(-0.5), QStringLiteral("-0.500"));

    TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
    // The decimal separator follows the locale, but no thousands separator is inserted, so the
    // text can be parsed again as in the next line.
    EXPECT_EQ(TGeoPosConverter::AltitudeToString(1234.5), QStringLiteral("1234,500"));
    EXPECT_EQ(TGeoPosConverter::AltitudeFromString(QStringLiteral("1234,5")).Value, 1234.5);
    EXPECT_FALSE(TGeoPosConverter::AltitudeFromString(QStringLiteral("1234.5")).IsConversionOK);
}
