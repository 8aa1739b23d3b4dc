// Tests of the amplifier-setting view over a template chain: which template answers a setting
// (last defined, first defined, template 0), where writes go, the chain's scaling and offset with
// the strain factor, the calibration period, the shunt calibration target, the filter test and
// the unit the sensor template adds to a unit list.
#include "teds/AmplProps.h"

#include "teds/TemplatePropsShared.h"

#include "TedsViewsFixture.h"

#include "core/measurement/PhysicalQuantitiesUnit.h"
#include "core/runtime/Exception.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora::teds;
using namespace velmora::teds::viewstest;
using velmora::core::TSIUnitListX;

namespace {

constexpr std::int32_t KAmplTestMaker = 106;

// The maker's additional-properties template measuring a bridge, with a user scale (case 1:
// scale; case 2: scale and offset) and, with AStrain, the strain records.
void AmplTestBridgeAddProps(TTemplate& ATemplate, std::int64_t AUserScale, double AScale, double AOffset,
                            bool AStrain = true)
{
    ViewsSetCase(ATemplate, "KV_SELECTCASE:%MDEF_Measurement", 6);
    ViewsSetCase(ATemplate, "KV_SELECTCASE:User Scale", AUserScale);
    ViewsSetReal(ATemplate, "%MDEF_Scale", AScale);
    if (AUserScale == 2)
        ViewsSetReal(ATemplate, "%MDEF_Offset", AOffset);
    if (AStrain)
        ViewsSetCase(ATemplate, "KV_SELECTCASE:Use Strain", 1);
}

} // namespace

TEST(TedsAmplProps, LastDefinedReadsTheHighestUsedPositionAndWritesReachEveryHolder)
{
    TViewsChain c;
    c.Add(7, KAmplTestMaker).SetBridgeFactor(1.5);
    c.Add(6, KAmplTestMaker);
    c.Add(7, KAmplTestMaker).SetBridgeFactor(2.5);
    TAmplProps view(&c.Chain);
    EXPECT_NEAR(view.BridgeFactor(), 2.5, 1e-6);

    view.SetBridgeFactor(3.25);
    EXPECT_NEAR(c.At(0).BridgeFactor(), 3.25, 1e-6);
    EXPECT_NEAR(c.At(2).BridgeFactor(), 3.25, 1e-6);

    // A template that leaves the chain (no records built any more) is not read.
    c.At(2).SetBridgeFactor(9);
    c.At(2).SetRecordPos(0);
    EXPECT_NEAR(view.BridgeFactor(), 3.25, 1e-6);
    view.SetBridgeFactor(4);
    c.At(2).SetRecordPos(c.At(2).Count()); // back in: it kept its own value
    EXPECT_NE(c.At(2).BridgeFactor(), 4);
}

TEST(TedsAmplProps, MarkersAndDefaultsOfTheDefinedRules)
{
    {
        // Template 0 holds FORCE, the last template the "CUSTOM" marker.
        TViewsChain c;
        c.Add(25).SetPhysUnitIndex(1);
        c.Add(6, KAmplTestMaker);
        TTemplate& sensor = c.Add(7, KAmplTestMaker);
        ViewsSetCase(sensor, "KV_SELECTCASE:%MDEF_Physical measurand", 1);
        TemplateWriteText(sensor, "KV_SELECTCASE:User custom physical measurand", "%MDEF_UserCustomPhysMeasurement",
                          QStringLiteral("CUSTOM"));
        ASSERT_EQ(c.At(2).MeasuredQuantity(), QStringLiteral("CUSTOM"));
        TAmplProps view(&c.Chain);
        EXPECT_EQ(view.MeasuredQuantity(), QStringLiteral("FORCE"));
        // Nobody defines the two-path mode, the clamp status or the filter.
        EXPECT_TRUE(view.Bivane());
        EXPECT_EQ(view.ClampErrorStatus(), -1);
        EXPECT_TRUE(view.BridgeActiveLegPos());
        EXPECT_FALSE(view.BridgeShuntCalAuto());
    }
    {
        // The last defining template's 0 wins over an earlier 1.
        TViewsChain c;
        c.Add(30);
        // The two-path mode is held beside a wanted range.
        for (const std::int8_t mode : {1, 0}) {
            TTemplate& ampl = c.Add(6, KAmplTestMaker);
            ampl.SetWantedRangeStr(QStringLiteral("10 V"));
            ampl.SetBivane(mode);
            ASSERT_EQ(ampl.Bivane(), mode);
        }
        c.Add(7, KAmplTestMaker);
        TAmplProps view(&c.Chain);
        EXPECT_FALSE(view.Bivane());
        view.SetBivane(true);
        EXPECT_EQ(c.At(1).Bivane(), 1);
        EXPECT_EQ(c.At(2).Bivane(), 1);
        EXPECT_TRUE(view.Bivane());
        c.At(3).SetClampErrorStatus(0);
        EXPECT_EQ(view.ClampErrorStatus(), 0);
    }
    {
        // An empty chain: markers and defaults, scaling 1 and offset 0.
        TViewsChain c;
        TAmplProps view(&c.Chain);
        EXPECT_EQ(view.MeasuredQuantity(), QStringLiteral("CUSTOM"));
        EXPECT_EQ(view.BridgeFactor(), -9999);
        EXPECT_EQ(view.BridgeWires(), -9999);
        EXPECT_TRUE(view.PhysUnit().isEmpty());
        EXPECT_TRUE(view.Bivane());
        EXPECT_EQ(view.Scaling(), 1);
        EXPECT_EQ(view.Offset(), 0);
        EXPECT_EQ(view.ScalePropFirstX(), -9999);
    }
}

TEST(TedsAmplProps, CalPeriodRoundsHalfDaysToEven)
{
    // 1 January 2025 as a day number (days since 30 December 1899).
    const double jan1 = 45658;
    struct TCase {
        double Days;
        std::int32_t Expected;
    };
    for (const TCase& tc : {TCase{365.5, 366}, TCase{366.5, 366}, TCase{364.4, 364}, TCase{-0.5, 0}}) {
        SCOPED_TRACE(tc.Days);
        EXPECT_EQ(TAmplProps::CalPeriodFromDates(jan1, jan1 + tc.Days), tc.Expected);
    }
    EXPECT_THROW(TAmplProps::CalPeriodFromDates(0, 3e9), velmora::core::ERangeError);

    // Through template 0: the period written is the period read.
    TViewsChain c;
    c.Add(30);
    c.Add(6, KAmplTestMaker);
    TAmplProps view(&c.Chain);
    view.SetCalDate(jan1);
    view.SetCalPeriod(200);
    EXPECT_NEAR(view.CalDate(), jan1, 1e-9);
    EXPECT_EQ(view.CalPeriod(), 200);
}

TEST(TedsAmplProps, ShuntCalTargetIsScaledOnlyInTheAdditionalPropertiesTemplate)
{
    {
        TViewsChain c;
        c.Add(30);
        TTemplate& addProps = c.Add(3, KAmplTestMaker);
        AmplTestBridgeAddProps(addProps, 1, 2, 0, false);
        ViewsSetCase(addProps, "KV_SELECTCASE:User Shunt cal", 1);
        ViewsSetReal(addProps, "%MDEF_BridgeShuntCalTarget", 0.5);
        ViewsSetReal(addProps, "%MDEF_BridgeWireCompensation", 1);
        TAmplProps view(&c.Chain);
        ASSERT_NEAR(view.Scaling(), 2, 1e-9);
        EXPECT_NEAR(view.BridgeShuntCalTarget(), 1.0, 1e-9);
    }
    {
        TViewsChain c;
        c.Add(30);
        c.Add(6, KAmplTestMaker);
        TTemplate& sensor = c.Add(7, KAmplTestMaker);
        sensor.SetScalingType(4);
        sensor.SetScaling(2);
        ViewsSetCase(sensor, "KV_SELECTCASE:Additional Bridge props", 1);
        ViewsSetCase(sensor, "KV_SELECTCASE:User Shunt cal", 1);
        ViewsSetReal(sensor, "%MDEF_BridgeShuntCalTarget", 0.5);
        TAmplProps view(&c.Chain);
        ASSERT_NEAR(view.Scaling(), 2, 1e-9);
        EXPECT_NEAR(view.BridgeShuntCalTarget(), 0.5, 1e-9);
    }
}

// A gauge factor without a bridge factor (a NaN record reads as undefined) must leave the chain's
// scaling and offset as they are without strain, not multiply them by -9999 / 4000.
TEST(TedsAmplProps, StrainFactorNeedsBothGaugeAndBridgeFactor)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        double BridgeFactor;
        double Scaling; // of [30, 106/3 scale 2]
        double Offset;  // of [106/3 scale 2 offset 0.5]
    };
    // With both: 2 x 2 x 3 / 4000 and 0.5 x 2 x 3 / 4000.
    for (const TCase& tc : {TCase{nan, 2, 0.5}, TCase{3, 0.003, 0.00075}}) {
        SCOPED_TRACE(tc.BridgeFactor);
        TViewsChain scaled;
        scaled.Add(30);
        TTemplate& last = scaled.Add(3, KAmplTestMaker);
        AmplTestBridgeAddProps(last, 1, 2, 0);
        ViewsSetReal(last, "%MDEF_Bridge_Kfactor", 2);
        last.SetRecordDouble("%MDEF_BrigdeFactor", tc.BridgeFactor);
        TAmplProps scaledView(&scaled.Chain);
        ASSERT_NEAR(scaledView.BridgeK_Factor(), 2, 1e-3);
        ASSERT_EQ(std::isnan(tc.BridgeFactor), scaledView.BridgeFactor() == -9999);
        EXPECT_NEAR(scaledView.Scaling(), tc.Scaling, 1e-6);

        TViewsChain offset;
        TTemplate& first = offset.Add(3, KAmplTestMaker);
        AmplTestBridgeAddProps(first, 2, 2, 0.5);
        ViewsSetReal(first, "%MDEF_Bridge_Kfactor", 2);
        first.SetRecordDouble("%MDEF_BrigdeFactor", tc.BridgeFactor);
        TAmplProps offsetView(&offset.Chain);
        EXPECT_NEAR(offsetView.Offset(), tc.Offset, 1e-6);
    }
}

TEST(TedsAmplProps, OffsetBelowTheThresholdReadsZero)
{
    TViewsChain c;
    TTemplate& first = c.Add(3, KAmplTestMaker);
    ViewsSetCase(first, "KV_SELECTCASE:%MDEF_Measurement", 0);
    ViewsSetCase(first, "KV_SELECTCASE:User Scale", 2);
    ViewsSetReal(first, "%MDEF_Scale", 3);
    ViewsSetReal(first, "%MDEF_Offset", 1e-12);
    ASSERT_NE(first.Offset(), 0);
    TAmplProps view(&c.Chain);
    EXPECT_EQ(view.Offset(), 0);
    ViewsSetReal(first, "%MDEF_Offset", 1e-9);
    EXPECT_NEAR(view.Offset(), 1e-9, 1e-15);
}

TEST(TedsAmplProps, FilterIsDefinedByATypeOrASpecialCode)
{
    struct TCase {
        const char* Type;
        double Value;
        bool Defined;
    };
    TViewsChain c;
    c.Add(30);
    TTemplate& ampl = c.Add(6, KAmplTestMaker);
    TAmplProps view(&c.Chain);
    for (const TCase& tc : {TCase{"", 1000, false}, TCase{"", -9998, true}, TCase{"", -9996, true},
                            TCase{"BU", 1000, true}}) {
        SCOPED_TRACE(tc.Value);
        ampl.SetLPFilterType(tc.Type);
        ampl.SetLPFilterVal(tc.Value);
        ASSERT_EQ(view.LPFilterType(), AnsiString(tc.Type));
        EXPECT_EQ(view.IsLPFilterDefined(), tc.Defined);
    }
}

TEST(TedsAmplProps, CheckAndAddPhysUnitAddsTheSensorUnitOnce)
{
    struct TCase {
        std::uint8_t ScalingType;
        double Scale;
        double Offset;
        std::int32_t Operator;
        double Reference;
    };
    // Newton is the force base unit (scale 1, no reference): the user unit is the sensor's
    // conversion itself.
    for (const TCase& tc : {TCase{4, 2.5, 0, 0, 0}, TCase{5, 2.5, 7, 1, 7}}) {
        SCOPED_TRACE(int(tc.ScalingType));
        TViewsChain c;
        c.Add(30).SetPhysUnitIndex(4); // "N", FORCE
        c.Add(6, KAmplTestMaker);
        TTemplate& sensor = c.Add(7, KAmplTestMaker);
        sensor.SetScalingType(tc.ScalingType);
        sensor.SetScaling(tc.Scale);
        sensor.SetOffset(tc.Offset);
        sensor.SetPhysUnit(QStringLiteral("kN2"));
        TAmplProps view(&c.Chain);
        ASSERT_EQ(view.MeasuredQuantity(), QStringLiteral("FORCE"));
        ASSERT_EQ(view.PhysUnit(), QStringLiteral("kN2"));

        TSIUnitListX units;
        units.BuildBasicUnits();
        const int before = units.Count();
        EXPECT_FALSE(view.CheckAndAddPhysUnit(units));
        ASSERT_EQ(units.Count(), before + 1);
        const auto* added = units.Items(before);
        EXPECT_EQ(added->LabelU, QStringLiteral("kN2"));
        EXPECT_EQ(added->PhysicalQuantity, QStringLiteral("FORCE"));
        EXPECT_NEAR(added->Scale, tc.Scale, 1e-6);
        EXPECT_EQ(added->OperatorU, tc.Operator);
        EXPECT_NEAR(added->Reference, tc.Reference, 1e-6);
        EXPECT_TRUE(added->EditEnable);
        // Present now: nothing more.
        EXPECT_FALSE(view.CheckAndAddPhysUnit(units));
        EXPECT_EQ(units.Count(), before + 1);
    }
    {
        // The sensor template leading the chain adds nothing.
        TViewsChain c;
        TTemplate& sensor = c.Add(7, KAmplTestMaker);
        sensor.SetMeasuredQuantity(QStringLiteral("FORCE"));
        sensor.SetScalingType(4);
        sensor.SetScaling(2.5);
        sensor.SetPhysUnit(QStringLiteral("kN2"));
        c.Add(6, KAmplTestMaker);
        TSIUnitListX units;
        units.BuildBasicUnits();
        const int before = units.Count();
        EXPECT_FALSE(TAmplProps(&c.Chain).CheckAndAddPhysUnit(units));
        EXPECT_EQ(units.Count(), before);
    }
}

// A quarter bridge gives k x strain / 4 per unit of excitation: with bridge factor 1 and k = 2 a
// strain of 1 um/m is 0.5e-6 V/V, so the chain scales 2e6 um/m per V/V; a falling standard
// template turns the sign.
TEST(TedsAmplProps, StrainChainScalesByTheGaugeFactorOfTheSensorTemplate)
{
    struct TCase {
        double PhysMin;
        double PhysMax;
        double Expected;
    };
    for (const TCase& tc : {TCase{0, 1000, 2e6}, TCase{1000, 0, -2e6}}) {
        SCOPED_TRACE(tc.Expected);
        TViewsChain c;
        TTemplate& bridge = c.Add(33);
        bridge.SetPhysUnitIndex(3); // "um/m", STRAIN
        bridge.SetPhysValMin(tc.PhysMin);
        bridge.SetPhysValMax(tc.PhysMax);
        bridge.SetElecValMin(0);
        bridge.SetElecValMax(0.01);
        ASSERT_EQ(bridge.Scaling() < 0, tc.Expected < 0);
        ASSERT_EQ(bridge.MeasuredQuantity(), QStringLiteral("STRAIN"));
        ASSERT_EQ(bridge.ElectricalUnit(), QStringLiteral("V/V"));
        c.Add(6, KAmplTestMaker);
        TTemplate& sensor = c.Add(7, KAmplTestMaker);
        sensor.SetMeasuredQuantity(QStringLiteral("STRAIN"));
        sensor.SetBridgeK_Factor(2);
        sensor.SetBridgeFactor(1);
        TAmplProps view(&c.Chain);
        EXPECT_NEAR(view.Scaling(), tc.Expected, std::fabs(tc.Expected) * 1e-6);
    }
}
