// Tests of scaling, ranges and calibration tables over templates the definitions build: the
// sensitivity and two-point scalings of the standard templates, the RTD template's fixed scale,
// the defaults where a template holds no range, the dB view of the frequency response and the
// element records of the calibration table and curve.
#include "teds/Template.h"

#include "teds/TemplatePropsShared.h"

#include "TedsPropsFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora::teds;
using velmora::teds::tedstest::TPropsTemplateFixture;

namespace {

class TemplatePropsScale : public ::testing::Test {
protected:
    TPropsTemplateFixture Fx;
    // This reference is bound to a member of Fx, so Fx has to stay declared before it: members are
    // initialised in declaration order.
    TTemplate& Tmpl = Fx.Tmpl;

    // Each call rebuilds the same template object, so a test can move from one template to
    // another. A failed ASSERT leaves only this helper, and the calling test runs on.
    void Make(std::int32_t ATemplateID)
    {
        ASSERT_EQ(Tmpl.AddEmptyTemplate(ATemplateID, 0, 0), 0) << ATemplateID;
    }
    double Real(const char* AID)
    {
        // Starting from NaN makes a failed read fail the caller's numeric comparison too, since
        // NaN equals nothing. EXPECT is used because the ASSERT macros cannot stand in a function
        // that returns a value.
        double value = std::nan("");
        EXPECT_TRUE(Tmpl.GetRecordNumber(AID, value)) << AID;
        return value;
    }
};

} // namespace

TEST_F(TemplatePropsScale, SensitivityScalesByItsReciprocalWithTheSign)
{
    // Magnitude and sign live in separate records. Writing -0.002 stores about 0.002 with sign 1
    // and reads back as 1 / 0.002 = 500 with the sign applied, -500.
    struct {
        double Written;
        double Sensitivity; // read back (the reciprocal)
        std::int64_t Sign;
    } const cases[] = {{0.01, 100, 0}, {-0.01, -100, 1}, {-0.002, -500, 1}, {0.002, 500, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Written);
        Make(25);
        Tmpl.SetSensitivity(c.Written);
        EXPECT_NEAR(Real("%Sens@Ref"), std::fabs(c.Written), std::fabs(c.Written) * 3e-4); // on the coding's grid
        EXPECT_EQ(static_cast<std::int64_t>(Real("%Sign")), c.Sign);
        EXPECT_EQ(Tmpl.ScalingType(), 1);
        EXPECT_NEAR(Tmpl.Sensitivity(), c.Sensitivity, std::fabs(c.Sensitivity) * 3e-4);
        EXPECT_NEAR(Tmpl.Scaling(), c.Sensitivity, std::fabs(c.Sensitivity) * 3e-4);
        // The stored magnitude is used here instead of the written one, so the rounding of the
        // coding drops out and a tight comparison is possible.
        EXPECT_DOUBLE_EQ(Tmpl.Scaling(), 1.0 / Real("%Sens@Ref") * (c.Sign ? -1 : 1));
        // Offset: no range points on template 25.
        EXPECT_EQ(Tmpl.Offset(), 0);
    }
}

TEST_F(TemplatePropsScale, TinySensitivityIsItsOwnScaleButReadsAsOne)
{
    Make(25);
    const int index = Tmpl.IndexOfRecord("%Sens@Ref");
    ASSERT_GE(index, 0);
    Tmpl.GetItem(index)->Value = 1e-8; // below any coding's grid: set the record's value itself
    // A reciprocal would be 1e8. For so small a value the scale is the stored number itself, while
    // the sensitivity reads as 1.
    EXPECT_EQ(Tmpl.Scaling(), 1e-8);
    EXPECT_EQ(Tmpl.Sensitivity(), 1);
}

TEST_F(TemplatePropsScale, TwoRangePointsScaleAndOffset)
{
    // Slope is the physical span over the electrical span, and offset is PhysMax - slope *
    // ElecMax. For -5..5 and -100..100 that is 200 / 10 = 20 and 100 - 20 * 5 = 0.
    struct {
        int ElecCase; // template 30: 0 the fixed 0..10 V, 3 single-precision values
        double ElecMin, ElecMax, PhysMin, PhysMax;
        double Scaling, Offset;
    } const cases[] = {
        {0, 0, 10, 0, 500, 50, 0},
        {3, 2, 10, 0, 500, 62.5, -125},
        {3, -5, 5, -100, 100, 20, 0},
        {3, 1, 1, 0, 500, 1, 499}, // no electrical span: the standard template's 1, offset 500 - 1 * 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ElecMin << ".." << c.ElecMax);
        Make(30);
        Tmpl.SetFullScalePrec(static_cast<std::uint8_t>(c.ElecCase));
        ASSERT_EQ(Tmpl.FullScalePrec(), c.ElecCase);
        // Case 0 is only read back, to confirm its fixed limits of 0 and 10; the electrical
        // setters are used where the case has records for them.
        if (c.ElecCase == 3) {
            Tmpl.SetElecValMin(c.ElecMin);
            Tmpl.SetElecValMax(c.ElecMax);
        }
        Tmpl.SetPhysValMin(c.PhysMin);
        Tmpl.SetPhysValMax(c.PhysMax);
        EXPECT_EQ(Tmpl.ElecValMin(), c.ElecMin);
        EXPECT_EQ(Tmpl.ElecValMax(), c.ElecMax);
        EXPECT_EQ(Tmpl.PhysValMax(), c.PhysMax);
        EXPECT_EQ(Tmpl.ScalingType(), 3);
        // A scale taken from two range points has no sensitivity, so the undefined marker is
        // expected and not the slope.
        EXPECT_EQ(Tmpl.Sensitivity(), KTedsUndefReal);
        EXPECT_DOUBLE_EQ(Tmpl.Scaling(), c.Scaling);
        EXPECT_DOUBLE_EQ(Tmpl.Offset(), c.Offset);
    }
}

TEST_F(TemplatePropsScale, RtdTemplateHasFixedScaleAndTemplatesWithoutScalingDefaults)
{
    Make(37);
    // These points would give a slope of 1000 / 380, about 2.63. They are written to show that
    // template 37 ignores them and keeps scale 1 and offset 0.
    Tmpl.SetPhysValMin(-200);
    Tmpl.SetPhysValMax(800);
    Tmpl.SetElecValMin(20);
    Tmpl.SetElecValMax(400);
    EXPECT_EQ(Tmpl.ScalingType(), 6);
    EXPECT_EQ(Tmpl.Scaling(), 1);
    EXPECT_EQ(Tmpl.Offset(), 0);

    Make(40); // neither sensitivity nor range points
    EXPECT_EQ(Tmpl.ScalingType(), 0);
    EXPECT_EQ(Tmpl.Scaling(), 1);
    EXPECT_EQ(Tmpl.Offset(), 0);
    EXPECT_EQ(Tmpl.PhysValMin(), 0);
    EXPECT_EQ(Tmpl.PhysValMax(), 1);
    EXPECT_EQ(Tmpl.ElecValMin(), 0);
    EXPECT_EQ(Tmpl.ElecValMax(), 1);
    EXPECT_EQ(Tmpl.JWQ_ElecValMax(), 1);
    EXPECT_EQ(Tmpl.KVIPhyMax(0), 0);
    EXPECT_EQ(Tmpl.FullScalePrec(), 0);
    EXPECT_EQ(Tmpl.SensorMaxLimit(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Tmpl.SensorMinLimit(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(Tmpl.StrainScaling(), KTedsUndefReal);
    EXPECT_FALSE(Tmpl.UseSensorLimits());
    EXPECT_FALSE(Tmpl.UseCustomScaleDefined());
    EXPECT_FALSE(Tmpl.UseCustomOffsetDefined());
    EXPECT_EQ(Tmpl.UseCustomScaleVal(), KTedsUndefReal);
    // The record text is captured before the setters run, so the comparison after them shows that
    // writing a property this template lacks changes no record.
    const QString before = Tmpl.RecordDataAsString();
    Tmpl.SetScaling(5);
    Tmpl.SetOffset(5);
    Tmpl.SetScalingType(5);
    Tmpl.SetUseCustomScaleVal(2);
    EXPECT_EQ(Tmpl.RecordDataAsString(), before);
}

TEST_F(TemplatePropsScale, FrequencyResponseAmplitudeReadsAndWritesDecibels)
{
    Make(42);
    // The count comes first because it creates the numbered point records that the loop below
    // writes.
    Tmpl.SetTransferCurveItemCnt(3);
    ASSERT_EQ(Tmpl.TransferCurveItemCnt(), 3);
    EXPECT_EQ(Tmpl.TransferCurveItemCntMax(), 127);
    // Half amplitude is 20 * log10(0.5), about -6.02 dB. Zero percent has no finite logarithm and
    // reads as -280, which is the value for a ratio of 1e-14.
    struct {
        int Index;
        double Percent;
        double DB; // 20 log10(percent / 100)
    } const cases[] = {{0, 50, -6.020599913279624}, {1, 100, 0}, {2, 0, -280}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Percent);
        // The property counts points from 0 and the record names count from 1, so index 2
        // addresses "%TF_Table_Ampl3".
        const AnsiString id = "%TF_Table_Ampl" + AnsiString::number(c.Index + 1);
        ASSERT_TRUE(Tmpl.SetRecordDouble(id, c.Percent));
        EXPECT_NEAR(Tmpl.TransferCurveAmplDB(c.Index), c.DB, 1e-9);
    }
    Tmpl.SetTransferCurveAmplDB(0, -6.0206);
    EXPECT_NEAR(Real("%TF_Table_Ampl1"), 50, 0.0001); // within the record's step
    Tmpl.SetTransferCurveFreq(1, 1000);
    EXPECT_NEAR(Tmpl.TransferCurveFreq(1), 1000, 1000 * 5e-4);
    EXPECT_EQ(Tmpl.TransferCurveAmplDB(3), 0); // no such point
    EXPECT_EQ(Tmpl.TransferCurvePhase(0), 0);  // the standard table has no phase
}

TEST_F(TemplatePropsScale, CalibrationTableAndCurveElementsAreNumberedFromOne)
{
    Make(40);
    EXPECT_EQ(Tmpl.TableScaleItemCntMax(), 127);
    Tmpl.SetTableScaleItemCnt(5);
    EXPECT_EQ(Tmpl.TableScaleItemCnt(), 5);
    for (int i = 0; i < 5; ++i) {
        Tmpl.SetTableScaleDomain(i, 10.0 * i);
        Tmpl.SetTableScaleRange(i, 0.5);
    }
    // Five points create records 1 to 5. The sixth is absent, and the getters below answer 0 for
    // index 5.
    EXPECT_EQ(Tmpl.IndexOfRecord("%CalPoint_DomainValue6"), -1);
    EXPECT_NEAR(Real("%CalPoint_DomainValue5"), 40, 0.01);
    EXPECT_NEAR(Tmpl.TableScaleDomain(4), 40, 0.01);
    EXPECT_NEAR(Tmpl.TableScaleRange(4), 0.5, 0.01);
    EXPECT_EQ(Tmpl.TableScaleDomain(5), 0);
    EXPECT_EQ(Tmpl.TableScaleRange(5), 0);
    Tmpl.SetTableScaleDomainType(7); // any other value than 0 is "Physical"
    EXPECT_EQ(Tmpl.TableScaleDomainType(), 1);

    Make(41);
    // The order matters: the sections must exist before section 1 gets its item count, and that
    // count must be set before its coefficients can be addressed.
    Tmpl.SetPolyScaleSectionItemCnt(2);
    Tmpl.SetPolyScaleItemCnt(1, 3);
    EXPECT_EQ(Tmpl.PolyScaleSectionItemCnt(), 2);
    EXPECT_EQ(Tmpl.PolyScaleItemCnt(1), 3);
    EXPECT_EQ(Tmpl.PolyScaleItemCnt(0), 0);
    // Both numbers in the name count from 1, first the section and then the element, so "Coef2_3"
    // is read back as section 1, coefficient 2.
    ASSERT_TRUE(Tmpl.SetRecordDouble("%CalCurve_Coef2_3", 1.5));
    EXPECT_EQ(Tmpl.PolyScaleCoeff(1, 2), 1.5);
    Tmpl.SetPolyScaleCoeff(1, 0, -2.25);
    EXPECT_EQ(Real("%CalCurve_Coef2_1"), -2.25);
    Tmpl.SetPolyScaleDomainPower(1, 2, 2);
    EXPECT_EQ(Real("%CalCurve_Power2_3"), 2);
    EXPECT_EQ(Tmpl.PolyScaleDomainPower(1, 2), 2);
    Tmpl.SetPolyScaleDomainStart(1, 50);
    EXPECT_NEAR(Tmpl.PolyScaleDomainStart(1), 50, 0.0123);
    // The curve's getters are the table's zeros elsewhere, and the table's on the curve.
    EXPECT_EQ(Tmpl.TableScaleItemCnt(), 0);
    Make(40);
    EXPECT_EQ(Tmpl.PolyScaleSectionItemCnt(), 0);
}
