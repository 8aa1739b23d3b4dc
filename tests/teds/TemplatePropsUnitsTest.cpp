// Tests of the input type, measurement, quantity and unit properties over templates built by
// their definitions: the input-type codes written and read back, the measurement of each
// standard kind, the unit of every physical measurand against the unit list, the unit lists by
// kind, the unit object with the built-in catalogue's factors, the electrical unit and the
// polarisation voltage.
#include "teds/Template.h"

#include "core/measurement/PhysicalQuantitiesUnit.h"
#include "teds/TedsConstUnit.h"

#include "TedsPropsFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora::teds;
using velmora::teds::tedstest::TPropsTemplateFixture;

namespace {

class UnitsProps : public ::testing::Test, public TPropsTemplateFixture {
protected:
    void New(int ATID, int AMID = 0) { ASSERT_EQ(Tmpl.AddEmptyTemplate(ATID, AMID, 0), 0) << ATID; }
    std::int64_t Integer(const char* AID)
    {
        std::int64_t value = -1;
        EXPECT_TRUE(Tmpl.GetRecordInteger(AID, value)) << AID;
        return value;
    }
};

} // namespace

TEST_F(UnitsProps, InputTypeCodesOfTheStandardTemplatesReadBack)
{
    struct TCase {
        int TID;
        const char* Written;
        const char* Read;
    };
    const TCase cases[] = {
        {31, "CURRSHUNTLOOP", "CURRSHUNTLOOP"},
        {31, "CURRSHUNT", "CURRSHUNT"},
        {31, "anything", "CURRSHUNT"},
        // The standard bridge type knows one quarter bridge.
        {33, "BRQUARTER4W", "BRQUARTER3W"},
        {33, "BRHALF", "BRHALF"},
        {35, "BRFULL", "BRFULL"},
        {35, "DIFF", "BRQUARTER3W"}, // an unlisted code leaves the new template's type 0
        {37, "PT100", "PT100"},
        {37, "PT1000", "PT1000"},
        {37, "PT200", "PT200"},
        {37, "PT500", "PT500"},
        {37, "PT2000", "PT2000"},
        {37, "PT120", ""},
        {30, "BRFULL", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.TID << " " << c.Written);
        New(c.TID);
        Tmpl.SetInputType(c.Written);
        EXPECT_EQ(Tmpl.InputType(), c.Read);
    }

    New(37);
    Tmpl.SetInputType("PT500");
    EXPECT_EQ(Integer("SELECTCASE:R0 resistance"), 3);
    EXPECT_EQ(Integer("SELECTCASE:RTDCurve"), 1);
    // 120 ohm, by its case or as the value of the free R0, is no code.
    ASSERT_TRUE(Tmpl.SetRecordDouble("%RTDCoef_R0", 120));
    EXPECT_EQ(Tmpl.InputType(), "");
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:R0 resistance", 1));
    EXPECT_EQ(Tmpl.InputType(), "");
    // Another curve than alpha 0.00385 is no platinum code either.
    Tmpl.SetInputType("PT100");
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:RTDCurve", 0));
    EXPECT_EQ(Tmpl.InputType(), "");
}

TEST_F(UnitsProps, MeasurementOfEachStandardKind)
{
    const std::pair<int, const char*> cases[] = {
        {0, "IEPE"},     {25, "IEPE"},       {28, "IEPE"},        {26, "VOLTAGE"},     {30, "VOLTAGE"},
        {43, "VOLTAGE"}, {31, "CURRENT"},    {32, "RESISTANCE"},  {33, "BRIDGE"},      {35, "BRIDGE"},
        {36, "TEMPERATURE"}, {38, "TEMPERATURE"}, {39, "POTENTIOMETER"}, {40, ""},    {42, ""},
    };
    for (const auto& [tid, measurement] : cases) {
        SCOPED_TRACE(tid);
        New(tid);
        EXPECT_EQ(Tmpl.Measurement(), measurement);
        Tmpl.SetMeasurement("CURRENT"); // written on the maker's amplifier template only
        EXPECT_EQ(Tmpl.Measurement(), measurement);
    }
    // A microphone on 200 V is driven as a voltage input, one pre-polarised as IEPE.
    New(27);
    const std::pair<int, std::pair<const char*, TPolarizationVoltage>> polarisations[] = {
        {0, {"IEPE", pvPrepolarized}}, {1, {"IEPE", pv28V}}, {2, {"VOLTAGE", pv200V}}};
    for (const auto& [refPol, expected] : polarisations) {
        SCOPED_TRACE(refPol);
        ASSERT_TRUE(Tmpl.SetRecordInteger("%RefPol", refPol));
        EXPECT_EQ(Tmpl.Measurement(), expected.first);
        EXPECT_EQ(Tmpl.PolarizationVoltage(), expected.second);
    }
    New(24);
    EXPECT_EQ(Tmpl.PolarizationVoltage(), pvNone);
}

// The records of every measurand carry the unit text of the standard's table; the unit list of the
// property answers the same unit, with "strain" and "microstrain" in their SI spelling.
TEST_F(UnitsProps, UnitOfEveryMeasurandMatchesTheUnitList)
{
    for (const int tid : {30, 32, 39}) {
        New(tid);
        ASSERT_EQ(Tmpl.PhysUnitCount(), 46);
        for (int measurand = 0; measurand < 46; ++measurand) {
            SCOPED_TRACE(testing::Message() << tid << " measurand " << measurand);
            Tmpl.SetPhysUnitIndex(measurand);
            ASSERT_EQ(Tmpl.PhysUnitIndex(), measurand);
            EXPECT_EQ(Tmpl.PhysUnit(), Tmpl.PhysUnitAt(measurand));
            EXPECT_EQ(Tmpl.MeasuredQuantity(), Tmpl.PhysicalQuantityAt(measurand));
        }
    }
    New(30);
    Tmpl.SetPhysUnitIndex(3);
    EXPECT_EQ(Tmpl.PhysUnit(), "um/m");
    Tmpl.SetPhysUnitIndex(2);
    EXPECT_EQ(Tmpl.PhysUnit(), "m/m");
    Tmpl.SetPhysUnitIndex(13);
    EXPECT_EQ(Tmpl.MeasuredQuantity(), "PRESSURE");
    // A measurand without records: the electrical unit.
    Tmpl.SetPhysUnitIndex(50);
    EXPECT_EQ(Tmpl.PhysUnit(), "V");
}

TEST_F(UnitsProps, PhysUnitOfSensitivityAndOfTheMaximumValue)
{
    const std::pair<int, const char*> cases[] = {
        {24, "m/s2"}, // "V/(m/s2)"
        {12, "Pa"},   // "V/Pa"
        {35, "m/m"},  // "strain"
        {36, "\u00B0C"},
        {40, ""},
        {41, ""},
    };
    for (const auto& [tid, unit] : cases) {
        SCOPED_TRACE(tid);
        New(tid);
        EXPECT_EQ(Tmpl.PhysUnit(), QString::fromUtf8(unit));
    }
    New(24);
    Tmpl.SetPhysUnit("N"); // written on the maker's sensor template only
    EXPECT_EQ(Tmpl.PhysUnit(), "m/s2");
}

TEST_F(UnitsProps, UnitListsByKind)
{
    struct TCase {
        int Index, MID, TID;
        const char* Unit;
        const char* Quantity;
    };
    const TCase cases[] = {
        {0, 0, 0, "m/s2", "ACCELERATION"},
        {5, 0, 24, "m/s2", "ACCELERATION"}, // one entry answers every index
        {1, 0, 25, "N", "FORCE"},
        {2, 0, 25, "", "CUSTOM"},
        {0, 0, 26, "C", "CUSTOM"},
        {2, 0, 28, "Pa", "SOUND_PRESSURE"},
        {0, 0, 28, "dB", "CUSTOM"},
        {45, 0, 31, "W", "POWER"},
        {46, 0, 31, "", "CUSTOM"},
        {-1, 0, 33, "", "CUSTOM"},
        {3, 0, 34, "rad", "ANGLE"}, // beyond its count of one
        {4, 0, 34, "deg", "ANGLE"},
        {0, 0, 37, "\u00B0C", "TEMPERATURE"},
        {1, 0, 43, "N", "CUSTOM"},
        {1, 0, 13, "", "FORCE"},
        {0, 0, 13, "", "CUSTOM"},
        {0, 23, 1, "N", "FORCE"},
        {0, 31, 3, "", "CUSTOM"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Index << " " << c.MID << " " << c.TID);
        EXPECT_EQ(Tmpl.GetPhysicalUnitAtEx(c.Index, c.MID, c.TID), QString::fromUtf8(c.Unit));
        EXPECT_EQ(Tmpl.GetPhysicalQuantityAtEx(c.Index, c.MID, c.TID), c.Quantity);
    }
    const std::pair<std::pair<int, int>, int> counts[] = {{{0, 34}, 1},  {{0, 25}, 2}, {{0, 28}, 3}, {{0, 39}, 46},
                                                          {{0, 13}, 0},  {{0, 40}, 0}, {{23, 1}, 1}, {{31, 3}, 0}};
    for (const auto& [kind, count] : counts)
        EXPECT_EQ(Tmpl.GetPhysicalUnitCountEx(kind.first, kind.second), count) << kind.first << " " << kind.second;
}

TEST_F(UnitsProps, UnitObjectTakesTheCatalogueFactors)
{
    New(30);
    // 0 degC is 273.15 K; 1 psi is 6894.757 Pa (the pound-force of 0.45359237 kg times g_n).
    velmora::core::TSIUnitX* unit = Tmpl.PhysSIUnitAt(1);
    EXPECT_EQ(unit->LabelU, QString::fromUtf8("\u00B0C"));
    EXPECT_EQ(unit->PhysicalQuantity, "TEMPERATURE");
    EXPECT_EQ(unit->Scale, 1);
    EXPECT_DOUBLE_EQ(unit->Reference, -273.15);
    EXPECT_EQ(unit->OperatorU, 0);
    EXPECT_EQ(Tmpl.PhysSIUnitAt(13), unit); // one object, overwritten
    EXPECT_NEAR(1 / unit->Scale, 6894.757, 1e-3);
    EXPECT_EQ(unit->Reference, 0);
    // A unit the catalogue lacks keeps scale 1.
    unit = Tmpl.PhysSIUnitAt(11);
    EXPECT_EQ(unit->LabelU, "oz-in");
    EXPECT_EQ(unit->Scale, 1);
    EXPECT_EQ(unit->Reference, 0);
}

TEST_F(UnitsProps, ElectricalUnitByKind)
{
    const std::pair<int, const char*> cases[] = {
        {24, "V"},  // from the sensitivity
        {31, "mA"}, // the 4 to 20 mA case
        {33, "V/V"}, {35, "V/V"}, {37, "Ohm"}, {36, "V"}, {40, ""}, {43, "V"},
    };
    for (const auto& [tid, unit] : cases) {
        SCOPED_TRACE(tid);
        New(tid);
        EXPECT_EQ(Tmpl.ElectricalUnit(), unit);
    }
    New(31);
    ASSERT_TRUE(Tmpl.SetRecordInteger("SELECTCASE:Full Scale Electrical Value Precision", 1));
    EXPECT_EQ(Tmpl.ElectricalUnit(), "A");
}
