// Tests of the sensor identity view (names from the templates or the basic header, the axis
// suffix of the serial text, writes into the header or the sensor template, limits) and of the
// channel-setting view (markers without the channel template, writes only into it, InitKV).
#include "teds/ChProps.h"
#include "teds/SensorProps.h"

#include "TedsViewsFixture.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace velmora::teds;
using namespace velmora::teds::viewstest;

namespace {

constexpr std::int32_t KSensorChTestMaker = 106;
// Stands for "no limit": the upper limits answer with it and the lower ones with its negative.
constexpr double KSensorChTestInf = std::numeric_limits<double>::infinity();

} // namespace

// ---------------------------------------------------------------------------------------------
// Sensor identity

TEST(TedsSensorProps, HeaderAnswersWhenNoTemplateHoldsAName)
{
    // Template 30 holds neither a model name nor a serial number, so both answers are put together
    // from the header fields.
    TViewsChain c;
    c.Add(30);
    c.Header.SetModelNumber(1234);
    c.Header.SetVersionLetter('B');
    c.Header.SetVersionNumber(2);
    c.Header.SetSerialNr(5678);
    TSensorProps view(&c.Chain);
    EXPECT_EQ(view.ModelName(), QStringLiteral("1234-B-2"));
    EXPECT_EQ(view.SerialNr(), QStringLiteral("5678"));
    EXPECT_EQ(view.ManufacturerName(), c.Header.ManufacturerName());
    // No sensor template: the limit defaults, no password, and writing one adds nothing.
    EXPECT_FALSE(view.SensorLimitsDefined());
    EXPECT_EQ(view.SensorMaxLimit(), KSensorChTestInf);
    EXPECT_EQ(view.SensorMinLimit(), -KSensorChTestInf);
    // Dropped silently, since the password has its place in the sensor template and this setter
    // does not append one. SetSerialNr does append it.
    view.SetLockPassword(QStringLiteral("secret"));
    EXPECT_TRUE(view.LockPassword().isEmpty());
    EXPECT_EQ(c.UsedCount(), 1);
}

TEST(TedsSensorProps, AnEmptyModelNameRecordStopsTheSearch)
{
    TViewsChain c;
    // The header could answer with this number, which makes the empty result below meaningful.
    c.Header.SetModelNumber(1234);
    TTemplate& sensor = c.Add(7, KSensorChTestMaker);
    // Case 1 gives the template a model name record that is still empty. The existence of the
    // record ends the search, not its content, so the view returns an empty name and does not turn
    // to the header.
    ViewsSetCase(sensor, "KV_SELECTCASE:User Model Name", 1);
    ASSERT_TRUE(sensor.ModelNameExists());
    ASSERT_TRUE(sensor.ModelName().isEmpty());
    TSensorProps view(&c.Chain);
    EXPECT_TRUE(view.ModelName().isEmpty());
}

TEST(TedsSensorProps, SerialNumberTakesTheAxisSuffixOfTheDirection)
{
    struct TCase {
        std::int32_t Direction;
        const char* Expected;
    };
    // Directions 1 and 2 add "_Y" and "_Z" to the header's number; direction 0 leaves it bare.
    for (const TCase& tc : {TCase{1, "5678_Y"}, TCase{2, "5678_Z"}, TCase{0, "5678"}}) {
        TViewsChain c;
        c.Header.SetSerialNr(5678);
        TTemplate& accel = c.Add(25);
        accel.SetDirection(tc.Direction);
        // Makes sure the template took the direction, so a wrong suffix afterwards is down to the
        // view.
        ASSERT_EQ(accel.Direction(), tc.Direction);
        EXPECT_EQ(TSensorProps(&c.Chain).SerialNr(), QString::fromLatin1(tc.Expected));
    }
}

TEST(TedsSensorProps, WritesGoToTheHeaderWhenItCanHoldThemElseToTheSensorTemplate)
{
    TViewsChain c;
    c.Add(30);
    c.Header.SetSerialNr(5678);
    TSensorProps view(&c.Chain);
    // Position -1 means there is no sensor template yet. The first write that needs one appends it
    // behind template 30, at position 1.
    ASSERT_EQ(view.FindSensorTemplate(false), -1);

    // A serial text always goes to the sensor template, appended behind the chain.
    view.SetSerialNr(QStringLiteral("AB-77"));
    ASSERT_EQ(c.UsedCount(), 2);
    EXPECT_EQ(view.FindSensorTemplate(false), 1);
    EXPECT_EQ(view.SerialNr(), QStringLiteral("AB-77"));
    // The header keeps its number; the view shows the text because it reads the template first.
    EXPECT_EQ(c.Header.SerialNr(), 5678);

    // A model name the header can hold stays out of the templates.
    view.SetModelName(QStringLiteral("150-E-1"));
    EXPECT_EQ(c.Header.ModelNumber(), 150);
    // Passes when the record is missing and also when it is there but empty: either way the name
    // did not go to the template.
    EXPECT_FALSE(c.At(1).ModelNameExists() && !c.At(1).ModelName().isEmpty());
    EXPECT_EQ(view.ModelName(), QStringLiteral("150-E-1"));
    // This text does not fit the number-letter-number form of the header, so it goes to the
    // template, which is then read ahead of the header.
    view.SetModelName(QStringLiteral("Load cell X"));
    EXPECT_EQ(c.At(1).ModelName(), QStringLiteral("Load cell X"));
    EXPECT_EQ(view.ModelName(), QStringLiteral("Load cell X"));

    // The manufacturer: a name the header knows changes only the header; a template that still
    // holds another name is read first.
    view.SetManufacturerName(QStringLiteral("Someone Else Ltd"));
    EXPECT_EQ(view.ManufacturerName(), QStringLiteral("Someone Else Ltd"));
    // Taking the name the header has now guarantees that the next write is one it knows, without
    // tying the test to a certain maker.
    const QString known = c.Header.ManufacturerName();
    view.SetManufacturerName(known);
    EXPECT_EQ(c.At(1).ManufacturerName(), QStringLiteral("Someone Else Ltd"));
    EXPECT_EQ(view.ManufacturerName(), QStringLiteral("Someone Else Ltd"));
    // The later writes went into the template appended for the serial number; no further one was
    // added.
    EXPECT_EQ(c.UsedCount(), 2);

    view.SetLockPassword(QStringLiteral("pw1"));
    EXPECT_EQ(view.LockPassword(), QStringLiteral("pw1"));
}

TEST(TedsSensorProps, LimitsOfTheSensorTemplate)
{
    TViewsChain c;
    c.Add(30);
    c.Add(6, KSensorChTestMaker);
    TTemplate& sensor = c.Add(7, KSensorChTestMaker);
    sensor.SetUseSensorLimits(true);
    sensor.SetSensorMinLimit(-5);
    TSensorProps view(&c.Chain);
    EXPECT_TRUE(view.SensorLimitsDefined());
    EXPECT_EQ(view.SensorMinLimit(), -5);
    // Not set: the record holds NaN.
    ViewsSetReal(sensor, "%MDEF_PhysMax", std::numeric_limits<double>::quiet_NaN());
    // NaN marks a limit that was never set and reads as unlimited, just as if there were no sensor
    // template.
    EXPECT_EQ(view.SensorMaxLimit(), KSensorChTestInf);
}

// ---------------------------------------------------------------------------------------------
// Channel settings

namespace {

// Every property of the view with its marker.
struct TChMarkerCase {
    const char* Name;
    // True when the property reads as it does without a channel template.
    std::function<bool(const TChProps&)> IsMarker;
};

// Markers depend on the kind of property: false for flags, empty for texts, -9999 for numbers and
// an infinity for warning limits and hysteresis. A property added to the view needs its own row
// here, or the test will not notice it.
std::vector<TChMarkerCase> ChTestMarkerCases()
{
    // The marker of a flag is false, so a flag that was never set and one that was cleared look
    // the same.
    auto f = [](bool v) { return !v; };
    return {
        {"ChannelLocked", [f](const TChProps& p) { return f(p.ChannelLocked()); }},
        {"ChName", [](const TChProps& p) { return p.ChName().isEmpty(); }},
        {"ChNameLocked", [f](const TChProps& p) { return f(p.ChNameLocked()); }},
        {"ChDescr", [](const TChProps& p) { return p.ChDescr().isEmpty(); }},
        {"ChSR_Hz", [](const TChProps& p) { return p.ChSR_Hz() == -9999; }},
        {"ChSR_Div", [](const TChProps& p) { return p.ChSR_Div() == -9999; }},
        {"ChUsed", [f](const TChProps& p) { return f(p.ChUsed()); }},
        {"ChStored", [f](const TChProps& p) { return f(p.ChStored()); }},
        {"ChGroup", [](const TChProps& p) { return p.ChGroup() == -9999; }},
        {"ChDecimals", [](const TChProps& p) { return p.ChDecimals() == -9999; }},
        {"ChColor", [](const TChProps& p) { return p.ChColor() == -9999; }},
        {"ChWarnLow", [](const TChProps& p) { return p.ChWarnLow() == -KSensorChTestInf; }},
        {"ChWarnHigh", [](const TChProps& p) { return p.ChWarnHigh() == KSensorChTestInf; }},
        {"ChCriticalLow", [](const TChProps& p) { return p.ChCriticalLow() == -KSensorChTestInf; }},
        {"ChCriticalHigh", [](const TChProps& p) { return p.ChCriticalHigh() == KSensorChTestInf; }},
        {"ChHysteresis", [](const TChProps& p) { return p.ChHysteresis() == KSensorChTestInf; }},
        {"ChHoldTime", [](const TChProps& p) { return p.ChHoldTime() == -9999; }},
    };
}

} // namespace

TEST(TedsChProps, WithoutTheChannelTemplateEveryPropertyIsItsMarkerAndWritesAreDropped)
{
    TViewsChain c;
    c.Add(30);
    c.Add(6, KSensorChTestMaker);
    c.Add(7, KSensorChTestMaker);
    TChProps view(&c.Chain);
    // The setters do not append a channel template, so these three values are lost and the chain
    // keeps its three templates. Only InitKV adds one.
    view.SetChName(QStringLiteral("Force 1"));
    view.SetChWarnHigh(10);
    view.SetChHoldTime(2);
    for (const TChMarkerCase& tc : ChTestMarkerCases())
        EXPECT_TRUE(tc.IsMarker(view)) << tc.Name;
    EXPECT_FALSE(view.ChTemplateFound());
    EXPECT_EQ(c.UsedCount(), 3);

    TViewsChain empty;
    // The hold time has two markers: infinity for an empty chain, -9999 for a chain that has
    // templates but not this one. Callers have to allow for both.
    EXPECT_EQ(TChProps(&empty.Chain).ChHoldTime(), KSensorChTestInf);
}

TEST(TedsChProps, ChannelTemplateAtPositionZeroWorksButIsNotFound)
{
    TViewsChain c;
    c.Add(11, KSensorChTestMaker);
    TChProps view(&c.Chain);
    view.SetChName(QStringLiteral("Force 1"));
    view.SetChWarnHigh(10);
    view.SetChUsed(true);
    EXPECT_EQ(view.ChName(), QStringLiteral("Force 1"));
    EXPECT_NEAR(view.ChWarnHigh(), 10, 1e-6);
    EXPECT_TRUE(view.ChUsed());
    // The template is in use, yet it is reported as not found at position 0; behind other
    // templates, as in the InitKV test, it is found. The answer therefore does not tell whether a
    // write will be kept.
    EXPECT_FALSE(view.ChTemplateFound());
}

TEST(TedsChProps, InitKVWritesOnlyWhatIsGiven)
{
    {
        // A lock flag alone is nothing to write.
        TViewsChain c;
        c.Add(30);
        TInitProps props = ViewsNoneInitProps();
        props.ChNameLocked = true;
        TChProps view(&c.Chain);
        // 0 is returned here with nothing written and also below after a full write, so it says
        // nothing about whether a template was added.
        EXPECT_EQ(view.InitKV(props), 0);
        EXPECT_EQ(c.UsedCount(), 1);
        EXPECT_FALSE(view.ChNameLocked());
    }
    {
        // The rate in Hz wins over the divider; the template is appended behind the chain.
        TViewsChain c;
        c.Add(30);
        c.Add(6, KSensorChTestMaker);
        TInitProps props = ViewsNoneInitProps();
        props.ChName = QStringLiteral("Force 1");
        props.ChNameLocked = true;
        // Both rates are given to test which one wins: the Hz value is stored and the divider
        // keeps its marker.
        props.ChSR_Hz = 1000;
        props.ChSR_Div = 4;
        props.ChCriticalHigh = 50;
        TChProps view(&c.Chain);
        EXPECT_EQ(view.InitKV(props), 0);
        EXPECT_EQ(c.UsedCount(), 3);
        EXPECT_TRUE(view.ChTemplateFound());
        EXPECT_EQ(view.ChName(), QStringLiteral("Force 1"));
        EXPECT_TRUE(view.ChNameLocked());
        EXPECT_EQ(view.ChSR_Hz(), 1000);
        EXPECT_EQ(view.ChSR_Div(), -9999);
        EXPECT_NEAR(view.ChCriticalHigh(), 50, 1e-6);
        // None values handed on read back as none.
        EXPECT_EQ(view.ChWarnHigh(), KSensorChTestInf);
        // With the template in place a hold time that was not given reads as infinity, not as the
        // -9999 of a missing template.
        EXPECT_EQ(view.ChHoldTime(), KSensorChTestInf);

        // A second run writes into the same template.
        props.ChName = QStringLiteral("Force 2");
        EXPECT_EQ(view.InitKV(props), 0);
        EXPECT_EQ(c.UsedCount(), 3);
        EXPECT_EQ(view.ChName(), QStringLiteral("Force 2"));
    }
}
