// Physical units: the catalogue, value and scaling conversions checked against the textbook
// formulas (K = °C + 273.15, °F = °C x 9/5 + 32), unit-system orders, the combo-box filling and
// the stored unit list.
#include "core/measurement/PhysicalQuantitiesUnit.h"

#include "core/CoreTestHelpers.h"
#include "core/xml/XMLSetupUnit.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

using namespace velmora::core;

namespace {

// The catalogue, built once per test.
class TUnitListTest : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture anew for each test, so a test may add, remove or reorder
    // units without affecting the next one.
    TUnitListTest() { FUnits.BuildBasicUnits(); }

    // Looks a unit up and records a failure if it is absent. ASSERT_NE cannot be used in a
    // function that returns a value, so the caller still receives the null pointer. The unit
    // belongs to FUnits and must not be deleted by the test.
    TSIUnitX* Unit(const char* APhysicalQuantity, const char* ALabel)
    {
        TSIUnitX* unit = FUnits.FindUserUnitByLabel(QString::fromLatin1(APhysicalQuantity), Q(ALabel));
        EXPECT_NE(unit, nullptr) << APhysicalQuantity << " " << ALabel;
        return unit;
    }

    // The labels of a quantity in the order FindUserUnitByMeasurand delivers them for ASystem,
    // which makes the order comparable as plain text.
    QStringList Labels(const char* APhysicalQuantity, int ASystem)
    {
        // The list must not own its entries, because they are the catalogue's units and outlive
        // this call.
        TSIUnitListX list(false);
        FUnits.FindUserUnitByMeasurand(QString::fromLatin1(APhysicalQuantity), ASystem, list);
        QStringList labels;
        for (int i = 0; i < list.Count(); ++i)
            labels << list[i]->LabelU;
        return labels;
    }

    TSIUnitListX FUnits;
};

// Records what BuildPQCBox does to a combo box, without any widget. As in a real box, AddItem
// returns the index of the new entry, and -1 means that nothing is selected.
class TFakeComboBox : public IUnitComboBox {
public:
    int AddItem(const QString& AText) override
    {
        Items << AText;
        return static_cast<int>(Items.size()) - 1;
    }
    void SetItemIndex(int AIndex) override { ItemIndex = AIndex; }

    QStringList Items;
    int ItemIndex = -1;
};

} // namespace

TEST_F(TUnitListTest, CatalogueHoldsTheBuiltInUnits)
{
    // Later counts build on this number: three added units make 121, and reading one new stored
    // unit makes 119.
    EXPECT_EQ(FUnits.Count(), 118);
    for (int i = 0; i < FUnits.Count(); ++i) {
        EXPECT_FALSE(FUnits[i]->EditEnable) << i;
        EXPECT_EQ(FUnits[i]->Offset, 0.0) << i;
    }
    const TSIUnitX* celsius = Unit("TEMPERATURE", "°C");
    EXPECT_EQ(celsius->OperatorU, 1);
    EXPECT_EQ(celsius->Reference, -273.15);
    // The positions are in the order metric, imperial, custom. Celsius comes first in the metric
    // and custom orders, but at position 2 in the imperial one, behind the two Fahrenheit labels.
    EXPECT_EQ(celsius->UnitSystemOrder, (std::array<std::int32_t, 3>{0, 2, 0}));
    EXPECT_EQ(Unit("SOUND_PRESSURE", "Pa")->OperatorU, 3);
    EXPECT_EQ(Unit("SOUND_PRESSURE", "Pa")->Reference, 2e-05);
    // Scale is how many of the unit make one base unit: one second is 1/3600 hour. It is a factor
    // from the base unit, not to it.
    EXPECT_EQ(Unit("TIME", "h")->Scale, 1.0 / 3600);
    // Micro sign in the strain alias, Greek mu in the displacement alias.
    EXPECT_NE(Unit("STRAIN", "\u00B5m/m"), nullptr);
    EXPECT_NE(Unit("DISPLACEMENT", "\u03BCm"), nullptr);
    // The two characters look alike but are different code points, and labels are compared by code
    // point. A label typed with the other one is therefore not found.
    EXPECT_FALSE(FUnits.IsUnit(QStringLiteral("DISPLACEMENT"), QString::fromUtf8("\u00B5m")));
    EXPECT_NE(Unit("RESISTANCE", "\u03A9"), nullptr);
    EXPECT_NE(Unit("STRESS", "N/mm\u00B2"), nullptr);
    // The same label in two quantities is two units.
    EXPECT_NE(Unit("MASS", "g"), Unit("ACCELERATION", "g"));
    EXPECT_EQ(Unit("MASS", "g")->Scale, 1000);
}

TEST_F(TUnitListTest, TransformValueFollowsTheTemperatureFormulas)
{
    struct {
        const char* Quantity;
        const char* From;
        const char* To;
        float In;
        float Expected; // textbook value
    } const cases[] = {
        {"TEMPERATURE", "°C", "K", 25.0f, 298.15f},          // K = °C + 273.15
        {"TEMPERATURE", "K", "°F", 298.15f, 77.0f},          // °F = K x 9/5 - 459.67
        {"TEMPERATURE", "°C", "°F", 25.0f, 77.0f},           // °F = °C x 9/5 + 32
        {"TEMPERATURE", "°C", "°F", -40.0f, -40.0f},
        {"TEMPERATURE", "°C", "°F", 100.0f, 212.0f},
        {"TEMPERATURE", "deg.F", "degC", 32.0f, 0.0f},
        {"TEMPERATURE", "°F", "K", 32.0f, 273.15f},
        {"TEMPERATURE", "K", "°R", 100.0f, 180.0f},
        {"VOLTAGE", "V", "mV", 1.0f, 1000.0f},
        {"FORCE", "kN", "N", 2.5f, 2500.0f},
        {"PRESSURE", "bar", "kPa", 1.0f, 100.0f},
        {"PRESSURE", "psig", "Pa", 0.0f, 101325.0f},        // gauge zero is one atmosphere
        {"PRESSURE", "bar", "psig", 1.01325f, 0.0f},
        {"PRESSURE", "psia", "psig", 100.0f, 85.30405f},    // 100 psi - 14.69595 psi
        {"TIME", "h", "min", 1.5f, 90.0f},
        {"STRAIN", "ue", "um/m", 5.0f, 0.0f},                // a relative target unit gives 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.From) + " -> " + c.To);
        // The source reference is taken off, the scales are applied and the target reference is
        // added: 25 °C is 298.15 K, times 1.8 is 536.67, less 459.67 is 77 °F.
        const float value = TSIUnitListX::TransformValue(c.In, false, Unit(c.Quantity, c.From), Unit(c.Quantity, c.To));
        // Single precision, with references of some hundreds taken off and added back.
        EXPECT_NEAR(value, c.Expected, 2e-7 * (std::fabs(c.Expected) + 500));
    }
    // A null unit is refused with an exception, not treated as a unit without conversion.
    EXPECT_THROW(TSIUnitListX::TransformValue(1.0f, false, nullptr, Unit("VOLTAGE", "V")), EAssertionFailed);
}

TEST_F(TUnitListTest, TransformValueExReExpressesALinearScaling)
{
    struct {
        const char* Quantity;
        const char* From;
        const char* To;
        // The scaling is y = Scale * x + Offset, with y in the From unit before the call and in
        // the To unit after it, for the same x.
        double Scale, Offset;
        double ExpectedScale, ExpectedOffset;
    } const cases[] = {
        // y °C = 1 x  ->  y °F = 1.8 x + 32
        {"TEMPERATURE", "°C", "°F", 1, 0, 1.8, 32},
        {"TEMPERATURE", "°C", "°F", 2, 0, 3.6, 32},
        // y °C = 2 x + 10  ->  y °F = 9/5 (2 x + 10) + 32 = 3.6 x + 50
        {"TEMPERATURE", "°C", "°F", 2, 10, 3.6, 50},
        // y °F = x + 32  ->  y °C = x / 1.8
        {"TEMPERATURE", "°F", "°C", 1, 32, 1 / 1.8, 0},
        {"TEMPERATURE", "°C", "K", 0.5, 1, 0.5, 274.15},
        {"DISPLACEMENT", "mm", "in", 1, 0, 1 / 25.4, 0}, // 1 in = 25.4 mm exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.From) + " -> " + c.To);
        // Scale and offset are changed in place, so each case works on its own copies.
        double scale = c.Scale;
        double offset = c.Offset;
        TSIUnitListX::TransformValueEx(Unit(c.Quantity, c.From), Unit(c.Quantity, c.To), scale, offset);
        EXPECT_NEAR(scale, c.ExpectedScale, 1e-12);
        // A reference difference goes into the offset only. For °C to K with 0.5 x + 1, the scale
        // stays 0.5 and the offset becomes 1 + 273.15 = 274.15.
        EXPECT_NEAR(offset, c.ExpectedOffset, 1e-12);
    }
    // A remainder below 1e-13 becomes 0.
    double tinyScale = 0.002;
    // The limit applies to the converted offset: 1e-17 V becomes 1e-14 mV and is dropped, while
    // 1e-15 V below becomes 1e-12 mV and stays, although the input itself was under 1e-13.
    double tinyOffset = 1e-17;
    TSIUnitListX::TransformValueEx(Unit("VOLTAGE", "V"), Unit("VOLTAGE", "mV"), tinyScale, tinyOffset);
    EXPECT_DOUBLE_EQ(tinyScale, 2);
    EXPECT_EQ(tinyOffset, 0.0);
    tinyOffset = 1e-15;
    TSIUnitListX::TransformValueEx(Unit("VOLTAGE", "V"), Unit("VOLTAGE", "mV"), tinyScale, tinyOffset);
    EXPECT_DOUBLE_EQ(tinyOffset, 1e-12);

    // A unit without a scale counts as scale 1; InVal is not used.
    TSIUnitX bare;
    double scale = 3;
    double offset = 1;
    // With the missing scale taken as 1, both numbers are simply multiplied by the 1000 of mV: 3
    // becomes 3000 and 1 becomes 1000.
    TSIUnitListX::TransformValueEx(123.0f, &bare, Unit("VOLTAGE", "mV"), scale, offset);
    EXPECT_DOUBLE_EQ(scale, 3000);
    EXPECT_DOUBLE_EQ(offset, 1000);
}

// The imperial and angular units against their exact definitions (NIST SP 811, appendix B):
// 1 in = 0.0254 m, 1 ft = 0.3048 m, 1 mil = 0.001 in, 1 lbf = 1 lb (0.45359237 kg) under standard
// gravity (9.80665 m/s2), 1 psi = 1 lbf/in2, 1 ksi = 1000 psi, 1 Hz = 2 pi rad/s. Scale is how
// many of the unit make one base unit, so Scale x (the unit in base units) is 1.
TEST_F(TUnitListTest, ImperialAndAngularUnitsFollowTheirExactDefinitions)
{
    // About 4.448 N for one pound-force and about 6894.76 Pa for one psi, derived here from the
    // definitions so that a rounded constant in the catalogue would show.
    const double poundForce = 0.45359237 * 9.80665; // N
    const double psi = poundForce / (0.0254 * 0.0254); // Pa
    struct {
        const char* Quantity;
        const char* Label;
        double InBaseUnits;
    } const cases[] = {
        {"FORCE", "lbf", poundForce},
        {"DISPLACEMENT", "in", 0.0254},
        {"DISPLACEMENT", "mil", 0.0254e-3},
        {"DISPLACEMENT", "ft", 0.3048},
        {"VELOCITY", "ips", 0.0254},
        {"VELOCITY", "ft/s", 0.3048},
        {"STRESS", "psi", psi},
        {"STRESS", "ksi", 1000 * psi},
        {"PRESSURE", "psi", psi},
        {"PRESSURE", "psia", psi},
        {"SOUND_PRESSURE", "psi", psi},
        {"FREQUENCY", "rad/s", 1 / (2 * std::numbers::pi)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Quantity) + " " + c.Label);
        // For the inch, about 39.37 per metre times 0.0254 m is 1. The tolerance is only a few
        // rounding steps of a double, so a scale given to six or seven digits would fail.
        EXPECT_NEAR(Unit(c.Quantity, c.Label)->Scale * c.InBaseUnits, 1.0, 1e-15);
    }
    // One psi, whatever it measures.
    EXPECT_EQ(Unit("STRESS", "psi")->Scale, Unit("PRESSURE", "psi")->Scale);
    EXPECT_EQ(Unit("SOUND_PRESSURE", "psi")->Scale, Unit("PRESSURE", "psi")->Scale);
    // The value passes through single precision, hence the wider limit of 1e-6.
    EXPECT_NEAR(TSIUnitListX::TransformValue(1000.0f, false, Unit("STRESS", "psi"), Unit("STRESS", "ksi")), 1.0f, 1e-6);
}

TEST_F(TUnitListTest, UnitsOfAQuantityInTheOrderOfAUnitSystem)
{
    // Only the leading pairs change places between the two systems. Each spelled-out label stays
    // directly behind its degree-sign twin, and K and °R remain at the end.
    EXPECT_EQ(Labels("TEMPERATURE", KImperialUnitSystem),
              (QStringList{Q("°F"), Q("deg.F"), Q("°C"), Q("deg.C"), Q("K"), Q("°R")}));
    EXPECT_EQ(Labels("TEMPERATURE", KMetricUnitSystem),
              (QStringList{Q("°C"), Q("deg.C"), Q("°F"), Q("deg.F"), Q("K"), Q("°R")}));
    EXPECT_EQ(Labels("SOUND_PRESSURE", KCustomUnitSystem), (QStringList{Q("Pa"), Q("psi")}));
    EXPECT_EQ(Labels("FORCE", KImperialUnitSystem), (QStringList{Q("lbf"), Q("N"), Q("kN"), Q("kgf")}));
    // An unknown quantity is no error; the result is just empty.
    EXPECT_TRUE(Labels("NO_SUCH_QUANTITY", KMetricUnitSystem).isEmpty());

    TSIUnitListX owning(true);
    // The results are pointers to units the catalogue keeps, so a list that deletes its entries is
    // refused as a target.
    EXPECT_THROW(FUnits.FindUserUnitByMeasurand(QStringLiteral("VOLTAGE"), 0, owning), EAssertionFailed);
    TSIUnitListX borrowed(false);
    // The unit system is an index into the three positions of a unit, so 2 is the last one
    // allowed.
    EXPECT_THROW(FUnits.FindUserUnitByMeasurand(QStringLiteral("VOLTAGE"), 3, borrowed), EAssertionFailed);
}

TEST_F(TUnitListTest, ComboBoxGetsTheLabelsAndTheSelection)
{
    TFakeComboBox box;
    // An entry that is already there shows that the labels are appended and the box is not cleared
    // first.
    box.AddItem(QStringLiteral("(none)"));
    FUnits.BuildPQCBox(QStringLiteral("TEMPERATURE"), QStringLiteral("K"), KImperialUnitSystem, box);
    EXPECT_EQ(box.Items, (QStringList{QStringLiteral("(none)"), Q("°F"), Q("deg.F"), Q("°C"), Q("deg.C"),
                                      Q("K"), Q("°R")}));
    // K is at position 4 among the temperature labels; the entry before them moves it to 5. The
    // selection must use the box's index, not the position in the unit list.
    EXPECT_EQ(box.ItemIndex, 5);

    TFakeComboBox other;
    // A start value other than -1 makes it visible that the selection is left alone, and not
    // reset, when no label matches.
    other.ItemIndex = 7;
    FUnits.BuildPQCBox(QStringLiteral("VOLTAGE"), QStringLiteral("mv"), KMetricUnitSystem, other);
    EXPECT_EQ(other.Items.size(), 5);
    EXPECT_EQ(other.ItemIndex, 7); // labels are compared with their letter case: nothing selected
}

TEST_F(TUnitListTest, AddRemoveAndFindUserUnits)
{
    // The new unit goes one past the largest position of its quantity in each system: the five
    // voltage units take 0 to 4, so it gets 5 everywhere.
    TSIUnitX* atEnd = FUnits.AddUserUnitAtEnd(QStringLiteral("nV"), 1e9, 0, 0, QStringLiteral("VOLTAGE"), true);
    EXPECT_EQ(atEnd->UnitSystemOrder, (std::array<std::int32_t, 3>{5, 5, 5}));
    // Hidden aliases (-1) do not count; the largest position does.
    EXPECT_EQ(FUnits.AddUserUnitAtEnd(QStringLiteral("mK"), 1000, 0, 0, QStringLiteral("TEMPERATURE"), true)
                  ->UnitSystemOrder,
              (std::array<std::int32_t, 3>{6, 6, 6}));
    // A quantity without any units starts at position 0.
    TSIUnitX* fresh = FUnits.AddUserUnitAtEnd(QStringLiteral("lx"), 1, 0, 0, QStringLiteral("ILLUMINANCE"), true);
    EXPECT_EQ(fresh->UnitSystemOrder, (std::array<std::int32_t, 3>{0, 0, 0}));
    // 118 built-in units and three added ones; new units go to the end of the list, so the last is
    // at index 120.
    EXPECT_EQ(FUnits.Count(), 121);
    EXPECT_EQ(FUnits[120], fresh);

    // Only one position is given; the other two become 0. In the next call the fourth of four
    // positions is dropped.
    TSIUnitX* partial = FUnits.AddUserUnit(QStringLiteral("x"), {4}, 2, 1, 5, QStringLiteral("CUSTOM"), true);
    EXPECT_EQ(partial->UnitSystemOrder, (std::array<std::int32_t, 3>{4, 0, 0}));
    EXPECT_EQ(partial->Scale, 2);
    EXPECT_EQ(partial->OperatorU, 1);
    EXPECT_EQ(partial->Reference, 5);
    EXPECT_EQ(FUnits.AddUserUnit(QStringLiteral("x"), {1, 2, 3, 4}, 3, 0, 0, QStringLiteral("CUSTOM"), true)
                  ->UnitSystemOrder,
              (std::array<std::int32_t, 3>{1, 2, 3}));

    // Two units with one label: the search gives the last, removal takes the first.
    EXPECT_EQ(FUnits.FindUserUnitByLabel(QStringLiteral("CUSTOM"), QStringLiteral("x"))->Scale, 3);
    // The unit with scale 2 goes and the one with scale 3 stays, so the partial pointer must not
    // be used after this line.
    FUnits.RemoveUserInit(QStringLiteral("CUSTOM"), QStringLiteral("x"));
    EXPECT_EQ(FUnits.FindUserUnitByLabel(QStringLiteral("CUSTOM"), QStringLiteral("x"))->Scale, 3);
    FUnits.RemoveUserInit(QStringLiteral("CUSTOM"), QStringLiteral("x"));
    EXPECT_FALSE(FUnits.IsUnit(QStringLiteral("CUSTOM"), QStringLiteral("x")));
    FUnits.RemoveUserInit(QStringLiteral("CUSTOM"), QStringLiteral("x")); // nothing left: no effect
    // Quantity names are compared with their letter case too: mV exists, but under VOLTAGE.
    EXPECT_FALSE(FUnits.IsUnit(QStringLiteral("voltage"), QStringLiteral("mV")));
    // Starts as a valid pointer, so the null found afterwards can only have been written by the
    // search.
    TSIUnitX* out = atEnd;
    FUnits.FindUserUnitByLabel(QStringLiteral("VOLTAGE"), QStringLiteral("pV"), out);
    EXPECT_EQ(out, nullptr);
}

TEST_F(TUnitListTest, CopyAndSwitchUnits)
{
    TSIUnitX copy;
    // Copies the values into a unit the caller owns; the copy is not part of the catalogue.
    TSIUnitListX::CopyUserUnit(Unit("TEMPERATURE", "°F"), &copy);
    EXPECT_EQ(copy.LabelU, Q("°F"));
    EXPECT_EQ(copy.PhysicalQuantity, QStringLiteral("TEMPERATURE"));
    EXPECT_EQ(copy.Scale, 1.8);
    EXPECT_EQ(copy.Reference, -459.67);
    EXPECT_EQ(copy.OperatorU, 1);
    EXPECT_EQ(copy.UnitSystemOrder, (std::array<std::int32_t, 3>{2, 0, 2}));
    // A null on either side makes the call do nothing, so the copy still holds °F afterwards.
    TSIUnitListX::CopyUserUnit(nullptr, &copy);
    TSIUnitListX::CopyUserUnit(&copy, nullptr);
    EXPECT_EQ(copy.LabelU, Q("°F"));

    // Only the imperial positions of the two units are exchanged: kV moves to the front and V
    // takes its old place between uV and MV. The metric order still begins with V.
    TSIUnitListX::SwitchUnitSystemOrder(Unit("VOLTAGE", "V"), Unit("VOLTAGE", "kV"), KImperialUnitSystem);
    EXPECT_EQ(Labels("VOLTAGE", KImperialUnitSystem),
              (QStringList{QStringLiteral("kV"), QStringLiteral("mV"), QStringLiteral("uV"), QStringLiteral("V"),
                           QStringLiteral("MV")}));
    EXPECT_EQ(Labels("VOLTAGE", KMetricUnitSystem).first(), QStringLiteral("V"));
    // With a null unit there is nothing to exchange, and the call must simply return.
    TSIUnitListX::SwitchUnitSystemOrder(nullptr, Unit("VOLTAGE", "V"), KImperialUnitSystem);
}

TEST(TSIUnitListX, CheckUnitSystemOrderMakesPositionsDistinctInTheirOrder)
{
    TSIUnitListX list;
    // Units a to d share one quantity and collide in different ways in each system; the units of R
    // and S show that each quantity is numbered on its own.
    list.AddUserUnit(QStringLiteral("a"), {0, 5, -1}, 1, 0, 0, QStringLiteral("Q"), true);
    list.AddUserUnit(QStringLiteral("b"), {0, 5, -1}, 1, 0, 0, QStringLiteral("Q"), true);
    list.AddUserUnit(QStringLiteral("c"), {0, 1, 3}, 1, 0, 0, QStringLiteral("Q"), true);
    list.AddUserUnit(QStringLiteral("d"), {1, 1, 3}, 1, 0, 0, QStringLiteral("Q"), true);
    list.AddUserUnit(QStringLiteral("other"), {0, 0, 0}, 1, 0, 0, QStringLiteral("R"), true);
    list.AddUserUnit(QStringLiteral("other2"), {0, 0, 0}, 1, 0, 0, QStringLiteral("R"), true);
    list.AddUserUnit(QStringLiteral("alone"), {2, 2, 2}, 1, 0, 0, QStringLiteral("S"), true);
    list[0]->SortIndex = 2;
    list.CheckUnitSystemOrder();
    // A position moves only if it is not above the one before it. Metric 0, 0, 0, 1 becomes 0, 1,
    // 2, 3. Imperial 5, 5, 1, 1 is sorted first, so c and d get 1 and 2, a and b get 5 and 6, and
    // the gap stays. Hidden units keep -1 even when several share it, and the single unit of S
    // keeps its 2.
    const std::array<std::int32_t, 3> expected[] = {{0, 5, -1}, {1, 6, -1}, {2, 1, 3}, {3, 2, 4},
                                                     {0, 0, 0},  {1, 1, 1},  {2, 2, 2}};
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list[i]->UnitSystemOrder, expected[i]) << qPrintable(list[i]->LabelU);
    // The quantity's working sort field goes back to what its first unit had.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list[i]->SortIndex, 2) << i;
}

TEST(TSIUnitListX, ListThatDoesNotOwnFreesOnlyWhatItCreated)
{
    // Lives on the stack, so a list that tried to delete it would fail at once under the
    // sanitizer.
    TSIUnitX borrowed;
    {
        TSIUnitListX list(false);
        list.Add(&borrowed);
        list.AddUserUnit(QStringLiteral("own"), {0}, 1, 0, 0, QStringLiteral("Q"), true);
        EXPECT_EQ(list.IndexOf(&borrowed), 0);
        // This unit was created by the list, so deleting its entry must free it. The next one is
        // left for the list's destructor, which covers the second way out.
        list.Delete(1);
        list.AddUserUnit(QStringLiteral("own2"), {0}, 1, 0, 0, QStringLiteral("Q"), true);
    } // the sanitizer reports a leak or a bad free here if ownership is wrong
    // Reading a field after the list is gone checks that the borrowed unit was left intact;
    // VOLTAGE is what a new unit starts with.
    EXPECT_EQ(borrowed.PhysicalQuantity, QStringLiteral("VOLTAGE"));
    EXPECT_THROW(TSIUnitListX().Items(0), EAssertionFailed);
}

namespace {

// The saved document as one line, so that it can be compared with a literal whatever line breaks
// the writer puts between elements.
QString WrittenUnits(TXMLSetup& ASetup)
{
    QString text;
    ASetup.SaveToString(text, false);
    // The declaration has to go first: its pattern includes the line break that the next call
    // removes everywhere.
    text.remove(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    text.remove(QStringLiteral("\r\n"));
    return text;
}

} // namespace

TEST(TSIUnitListX, WritesBuiltInUnitsWithoutTheirConversion)
{
    TSIUnitListX list;
    list.AddUserUnit(QStringLiteral("V"), {0, 0, 0}, 1, 0, 0, QStringLiteral("VOLTAGE"), false);
    // The custom position 999 does not appear in the expected text, while a position of 0 does.
    // EditEnable is likewise written only for the built-in unit, as False.
    list.AddUserUnit(QStringLiteral("nV"), {5, 6, 999}, 1e9, 1, -2.5, QStringLiteral("VOLTAGE"), true);
    TXMLSetup setup;
    // The old Unit element must disappear and the foreign Keep element must survive; the new units
    // are then appended behind it.
    ASSERT_TRUE(setup.LoadFromString(QStringLiteral("<R><Units><Unit Name=\"old\"/><Keep/></Units></R>"), false));
    // UpdateXML serves both directions, and this switch makes it write the list into the document.
    // The reading tests leave it off.
    setup.SetWrite(true);
    PVzNode units = setup.FindNode(setup.StartNode(), QStringLiteral("Units"));
    list.UpdateXML(setup, units);
    const QString expected = QStringLiteral(
        "<R><Units><Keep></Keep>"
        "<Unit Name=\"V\"><Label>V</Label><PhysicalQuantity>VOLTAGE</PhysicalQuantity><MetricPos>0</MetricPos>"
        "<ImperialPos>0</ImperialPos><CustomPos>0</CustomPos><EditEnable>False</EditEnable></Unit>"
        "<Unit Name=\"nV\"><Label>nV</Label><PhysicalQuantity>VOLTAGE</PhysicalQuantity><MetricPos>5</MetricPos>"
        "<ImperialPos>6</ImperialPos><Scale>1000000000</Scale><Operator>1</Operator><Reference>-2.5</Reference>"
        "</Unit></Units></R>");
    EXPECT_EQ(WrittenUnits(setup), expected);
    // Saving again replaces the elements instead of adding to them.
    list.UpdateXML(setup, units);
    // The same node is used for both saves, so writing must empty it of units without replacing
    // the node itself.
    EXPECT_EQ(WrittenUnits(setup), expected);
}

TEST(TSIUnitListX, ReadingMergesStoredUnitsIntoTheCatalogue)
{
    // Stored by hand: a user unit, a user unit that repeats a catalogue label, orders of built-in
    // units (two of them on the same metric position), an unknown built-in unit.
    const char* xml =
        "<R><Units>"
        "<Unit Name=\"nV\"><Label>nV</Label><PhysicalQuantity>VOLTAGE</PhysicalQuantity><MetricPos>1</MetricPos>"
        "<ImperialPos>9</ImperialPos><CustomPos>2</CustomPos><Scale>1E9</Scale><Operator>1</Operator>"
        "<Reference>0.5</Reference></Unit>"
        "<Unit Name=\"mV\"><Label>mV</Label><PhysicalQuantity>VOLTAGE</PhysicalQuantity><Scale>7</Scale></Unit>"
        "<Unit Name=\"K\"><Label>K</Label><PhysicalQuantity>TEMPERATURE</PhysicalQuantity><MetricPos>0</MetricPos>"
        "<ImperialPos>-1</ImperialPos><EditEnable>False</EditEnable></Unit>"
        "<Unit Name=\"x\"><Label>x</Label><PhysicalQuantity>TEMPERATURE</PhysicalQuantity>"
        "<EditEnable>False</EditEnable></Unit>"
        "</Units></R>";
    // The catalogue has to be there before reading, because stored built-in units only adjust
    // existing ones and are matched by quantity and label.
    TSIUnitListX list;
    list.BuildBasicUnits();
    TXMLSetup setup;
    ASSERT_TRUE(setup.LoadFromString(QString::fromUtf8(xml), false));
    list.UpdateXML(setup, setup.FindNode(setup.StartNode(), QStringLiteral("Units")));

    // 118 built-in units plus nV. The stored mV repeats a catalogue label, K only changes its
    // order, and x is marked as built-in but is unknown, so none of these adds a unit.
    ASSERT_EQ(list.Count(), 119);
    const TSIUnitX* nanovolt = list.FindUserUnitByLabel(QStringLiteral("VOLTAGE"), QStringLiteral("nV"));
    ASSERT_NE(nanovolt, nullptr);
    // The stored nV has no EditEnable element; its absence means a user unit.
    EXPECT_TRUE(nanovolt->EditEnable);
    EXPECT_EQ(nanovolt->Scale, 1e9);
    EXPECT_EQ(nanovolt->OperatorU, 1);
    EXPECT_EQ(nanovolt->Reference, 0.5);
    // The catalogue keeps its 1000; the stored 7 must not replace the conversion of a built-in
    // unit.
    EXPECT_EQ(list.FindUserUnitByLabel(QStringLiteral("VOLTAGE"), QStringLiteral("mV"))->Scale, 1000); // ignored

    // nV took metric position 1 after mV: the later one moves on, and so do the ones behind.
    TSIUnitListX metric(false);
    list.FindUserUnitByMeasurand(QStringLiteral("VOLTAGE"), KMetricUnitSystem, metric);
    QStringList labels;
    for (int i = 0; i < metric.Count(); ++i)
        labels << QStringLiteral("%1=%2").arg(metric[i]->LabelU).arg(metric[i]->UnitSystemOrder[0]);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("V=0"), QStringLiteral("mV=1"), QStringLiteral("nV=2"),
                                   QStringLiteral("uV=3"), QStringLiteral("kV=4"), QStringLiteral("MV=5")}));

    // K now shares metric position 0 with °C and comes right after it; its imperial position -1
    // was not taken over.
    const TSIUnitX* kelvin = list.FindUserUnitByLabel(QStringLiteral("TEMPERATURE"), QStringLiteral("K"));
    const TSIUnitX* celsius = list.FindUserUnitByLabel(QStringLiteral("TEMPERATURE"), Q("°C"));
    EXPECT_EQ(celsius->UnitSystemOrder[0], 0);
    EXPECT_EQ(kelvin->UnitSystemOrder[0], 1);
    EXPECT_EQ(kelvin->UnitSystemOrder[1], 4);
    // The spelled-out alias gives way to K: °C is at 0, K at 1 and deg.C at 2.
    EXPECT_EQ(list.FindUserUnitByLabel(QStringLiteral("TEMPERATURE"), QStringLiteral("deg.C"))->UnitSystemOrder[0], 2);
    EXPECT_FALSE(list.IsUnit(QStringLiteral("TEMPERATURE"), QStringLiteral("x")));
}

TEST(TSIUnitListX, StoredListReadsBackIntoAFreshCatalogue)
{
    TSIUnitListX out;
    out.BuildBasicUnits();
    out.AddUserUnitAtEnd(QStringLiteral("klbf"), 0.0002248, 0, 0, QStringLiteral("FORCE"), true);
    out.CheckUnitSystemOrder(); // the catalogue itself has shared positions (sound pressure, imperial)
    // An order that a fresh catalogue does not have, so the comparison below can succeed only if
    // the positions really come from the stored text. It is changed after the check, when the
    // positions are already distinct and reading has no collisions to resolve.
    TSIUnitListX::SwitchUnitSystemOrder(out.FindUserUnitByLabel(QStringLiteral("FORCE"), QStringLiteral("N")),
                                        out.FindUserUnitByLabel(QStringLiteral("FORCE"), QStringLiteral("kgf")),
                                        KCustomUnitSystem);
    QString xml;
    {
        TXMLSetup setup;
        setup.CreateXmlDocument(QStringLiteral("Units"), 1);
        // The root element of the new document is itself the unit list, so the units are written
        // directly beneath it, and reading starts at the same node.
        out.UpdateXML(setup, setup.StartNode());
        setup.SaveToString(xml, true);
    }
    TSIUnitListX in;
    in.BuildBasicUnits();
    TXMLSetup setup;
    ASSERT_TRUE(setup.LoadFromString(xml, false));
    in.UpdateXML(setup, setup.StartNode());
    // The loop indexes both lists with one counter, so a different count has to end the test here.
    ASSERT_EQ(in.Count(), out.Count());
    for (int i = 0; i < in.Count(); ++i) {
        SCOPED_TRACE(in[i]->LabelU.toStdString());
        // Comparing index by index works because both lists begin with the same catalogue, and the
        // user unit is appended behind it in both.
        EXPECT_EQ(in[i]->LabelU, out[i]->LabelU);
        EXPECT_EQ(in[i]->UnitSystemOrder, out[i]->UnitSystemOrder);
        // Scales are compared exactly: the 0.0002248 of klbf must survive the way through text,
        // and the built-in scales come from the fresh catalogue because they are not stored.
        EXPECT_EQ(in[i]->Scale, out[i]->Scale);
    }
}
