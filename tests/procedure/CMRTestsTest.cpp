// The common-mode kinds: the linear trim setting with its fallbacks, the reading list (order,
// minimum, fitting window, parabola fit with its log line, the final descent and a whole search
// over simulated readings), the polynomial setting, the rejection check with its verdict,
// uncertainty and texts, which tests share a step, and the elements both files hold.
#include "procedure/CMRTestsUnit.h"

#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/Exception.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/KindTestHelpers.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TemperatureCMRGolden.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;
using proceduretests::TKindScopedLocale;
using proceduretests::TKindXmlFile;

// Stands for a missing reading. It compares unequal to everything, itself included, so the checks
// below go through std::isnan.
constexpr double CMRTestNaN = std::numeric_limits<double>::quiet_NaN();

// The coarse scan of the usual builders: j x 31.875 truncated, j = 0 .. 8.
const std::vector<std::int32_t> CMRCoarseSettings = {0, 31, 63, 95, 127, 159, 191, 223, 255};

// A list of the coarse settings with the readings of AReading.
std::unique_ptr<TCMRSetMeasurements> CMRCoarseScan(const std::function<double(std::int32_t)>& AReading)
{
    // The list is handed out by unique_ptr so that a test can take ownership of it, as the golden
    // fragment test does through SetMeasurements.
    auto list = std::make_unique<TCMRSetMeasurements>();
    // The range bounds the fit and the final descent, so it has to be set before either of them
    // runs.
    list->MinReference = 0;
    list->MaxReference = 255;
    // Add creates an entry without a reading and returns a reference to it, through which the
    // reading is then stored.
    for (std::int32_t setting : CMRCoarseSettings)
        list->Add(setting).Measurement = AReading(setting);
    return list;
}

// The perform step's search after the coarse scan: the fitted setting, then each setting the
// final descent asks for, at most ALimit readings.
std::int32_t CMRSearchAfterScan(TCMRSetMeasurements& AList, const std::function<double(std::int32_t)>& AReading,
                                int ALimit = 300)
{
    // The start comes from the parabola, or from the middle setting 127 when the scan gives no
    // usable window.
    std::int32_t setting = AList.FindPolynomialMinimumReference();
    // FindFinalValue changes the setting it is given: on false it holds the next one to read, on
    // true the final one. The limit is tested first and keeps a search that never completes from
    // hanging; 300 is more than the 256 settings of the range.
    for (int i = 0; i < ALimit && !AList.FindFinalValue(setting); ++i)
        AList.Add(setting).Measurement = AReading(setting);
    // This is the final setting only if the search completed. When the limit runs out, it is the
    // last setting asked for.
    return setting;
}

// --- linear setting

class CMRSetKind : public ProcedureOptionsFixture {};

// The setting lies on the line through both end readings: PotMin + (zero - MeasMin) x (PotMax -
// PotMin) / (MeasMax - MeasMin). In the first row that is 5 + 2.5 x 245 / 5 = 127.5.
TEST_F(CMRSetKind, LinearSettingThroughBothEnds)
{
    struct Case {
        const char* name; int potMin; int potMax; double measMin; double measMax; double measZero;
        std::int32_t setting; TTestResult result;
    };
    // Where the line gives no usable setting, 127 is taken: with equal end readings, equal range
    // ends, a value beyond 32 bits or a missing reading. The verdict then depends on the range
    // alone: 127 lies within 5 to 250 and passes, but not within 100 to 100.
    const Case cases[] = {
        {"127.5 rounds to 128", 5, 250, -2, 3, 0.5, 128, trPass},
        {"falling readings", 5, 250, 3, -2, 0.5, 128, trPass},
        {"a tie rounds to even", 0, 10, 0, 10, 2.5, 2, trPass},
        {"the other tie", 0, 10, 0, 10, 3.5, 4, trPass},
        {"on the lower end", 5, 250, -2, 3, -2, 5, trPass},
        {"beyond the upper end", 5, 250, -2, 3, 4, 299, trFail},
        {"equal readings at both ends", 5, 250, 1, 1, 0.5, 127, trPass},
        {"equal ends of the range", 100, 100, -2, 3, 0.5, 127, trFail},
        {"beyond the 32-bit range", 5, 250, -2, 3, 1e9, 127, trPass},
        {"no reading", 5, 250, -2, CMRTestNaN, 0.5, 127, trPass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCMRSetTest test;
        test.InitCMRTest(0, 50000, QStringLiteral("10 V"), 5, c.potMin, c.potMax);
        test.SetCalibrationStep(csCheck);
        test.MeasMin = c.measMin;
        test.MeasMax = c.measMax;
        test.MeasZero = c.measZero;
        // The setting isn't cut to the range. For the zero reading 4 it is 5 + 6 x 49 = 299, which
        // lies above 250 and makes the check fail.
        EXPECT_EQ(test.FindAdjustedValue(), c.setting);
        test.StartTest();
        test.FinishCMRTest();
        EXPECT_EQ(test.PotValue, c.setting);
        EXPECT_EQ(test.TestResult(), c.result);
        // The adjustment run, where the search runs, keeps the setting and does not judge it.
        test.SetCalibrationStep(csAdjustment);
        test.FinishCMRTest();
        EXPECT_EQ(test.PotValue, c.setting);
        EXPECT_EQ(test.TestResult(), trPass);
    }
}

TEST_F(CMRSetKind, InitialisedBySetAndRangeValues)
{
    TCMRSetTest test;
    EXPECT_EQ(test.Index(), 0);
    EXPECT_EQ(test.TestBoardMode(), instruments::tbmNone);
    // The call returns the test as its range base type for chaining; the address shows that it is
    // the same object.
    TSRRangeTest& same = test.InitCMRTest(2, 1000, QStringLiteral("1 V"), 7.5, 5, 250);
    EXPECT_EQ(&same, &test);
    EXPECT_EQ(test.RangeIndex(), 2);
    EXPECT_EQ(test.SampleRate(), 1000);
    EXPECT_EQ(test.Range(), QStringLiteral("1 V"));
    EXPECT_EQ(test.InV, 7.5);
    EXPECT_EQ(test.PotMin, 5);
    EXPECT_EQ(test.PotMax, 250);

    // The polynomial kind brings its own range of 0 to 255, held both by the test and by its
    // reading list. Its InitCMRTest takes a frequency where the linear kind takes the two ends.
    TCMRPolynomialSetTest polynomial;
    EXPECT_EQ(polynomial.PotMin, 0);
    EXPECT_EQ(polynomial.PotMax, 255);
    EXPECT_EQ(polynomial.Measurements().MinReference, 0);
    EXPECT_EQ(polynomial.Measurements().MaxReference, 255);
    EXPECT_EQ(polynomial.Measurements().Count(), 0);
    polynomial.InitCMRTest(1, 50000, QStringLiteral("10 V"), 7, 400);
    EXPECT_EQ(polynomial.InV, 7);
    EXPECT_EQ(polynomial.Frequency, 400);
    EXPECT_EQ(polynomial.SampleRate(), 50000);
    EXPECT_EQ(polynomial.PotMax, 255) << "the settings range stays";
}

TEST_F(CMRSetKind, PolynomialSettingIsTheApproximatedOne)
{
    struct Case { std::uint16_t approximated; TTestResult result; };
    // 255 is the last allowed setting and 256 the first one beyond it. The 16-bit field can hold
    // 256, so the range has to be judged when the test is finished.
    for (const Case& c : {Case{140, trPass}, Case{0, trPass}, Case{255, trPass}, Case{256, trFail}}) {
        TCMRPolynomialSetTest test;
        test.SetCalibrationStep(csCheck);
        test.MeasMin = -2; // the line of the linear search plays no part
        test.MeasMax = 3;
        test.PotApproximated = c.approximated;
        test.FinishCMRTest();
        EXPECT_EQ(test.PotValue, c.approximated);
        EXPECT_EQ(test.TestResult(), c.result) << c.approximated;
    }
}

TEST_F(CMRSetKind, ResultAndSpecificationElements)
{
    TCMRSetTest test;
    test.InitCMRTest(0, 50000, QStringLiteral("10 V"), 5, 5, 250);
    test.SetIndex(3);
    test.MeasMin = -2;
    test.MeasMax = 3;
    test.SetCalibrationStep(csAdjustment);
    // With no zero reading set, the line is taken at 0: 5 + 2 x 245 / 5 = 103, the PotValue
    // expected below.
    test.FinishCMRTest();
    TKindXmlFile file;
    file.Write(test, false);
    const QString e = QStringLiteral("/Velmora/CMR/");
    // The zero reading and the default reading are left out while they are not set, so they are
    // counted instead of read.
    EXPECT_EQ(file.Values({e + "@Index", "count(" + e + "ValZero)", e + "PotMin", e + "ValMin", e + "PotMax",
                           e + "ValMax", "count(" + e + "ValDefault)", e + "PotValue", e + "InputVoltage"}),
              (QStringList{"3", "0", "5", "-2", "250", "3", "0", "103", "5"}));
    // The two optional readings are set after the finish and still reach the file, as they are
    // taken from the fields when it is written.
    test.MeasZero = 0.25;
    test.MeasApproximation = -1e-6;
    file.Write(test, false);
    EXPECT_EQ(file.Values({e + "ValZero", e + "ValDefault"}), (QStringList{"0.25", "-1E-6"}));

    file.Write(test, true);
    // The specifications hold what is known before a run: the index, the settings range and the
    // input voltage, but no reading and no setting found.
    EXPECT_EQ(file.Values({e + "@Index", e + "PotMin", e + "PotMax", e + "InputVoltage", "count(" + e + "ValMin)",
                           "count(" + e + "ValZero)", "count(" + e + "PotValue)"}),
              (QStringList{"3", "5", "250", "5", "0", "0", "0"}));
}

TEST_F(CMRSetKind, PolynomialResultMatchesItsGoldenFragment)
{
    TCMRPolynomialSetTest test;
    test.InitCMRTest(1, 50000, QStringLiteral("10 V"), 7, 400);
    test.SetIndex(1);
    test.SetCalibrationStep(csAdjustment);
    // A parabola with its lowest reading, 0.001, at setting 140, which is not among the coarse
    // settings, so it has to come from the fit.
    const auto reading = [](std::int32_t ASetting) { return (ASetting - 140) * (ASetting - 140) * 1e-6 + 0.001; };
    test.SetMeasurements(CMRCoarseScan(reading));
    // The list must be in the test before the search, because the search adds its readings to the
    // list the test holds, and these appear in the written fragment.
    test.PotApproximated = static_cast<std::uint16_t>(CMRSearchAfterScan(test.Measurements(), reading));
    test.MeasApproximation = reading(test.PotApproximated);
    test.StartTest();
    test.FinishCMRTest();
    // An assertion, so that a search ending elsewhere shows up as such and not as a long
    // difference between two XML texts.
    ASSERT_EQ(test.PotValue, 140);

    // These names select the elements of this kind for the comparison, so an element added to the
    // kind must be added here as well as to the golden file.
    const QStringList ownElements = {"ValZero",  "PotMin",       "ValMin",           "PotMax", "ValMax",
                                     "ValDefault", "PotValue", "InputVoltage", "SingleMeasurement"};
    EXPECT_EQ(proceduretests::TempCMRKindFragment(test, false, {QStringLiteral("Index")}, ownElements),
              proceduretests::TempCMRGoldenFile(QStringLiteral("CMRPolynomialSetResult.xml")));
    // The specifications are those of the linear search, without the readings.
    TKindXmlFile file;
    file.Write(test, true);
    EXPECT_EQ(file.Values({"/Velmora/CMR/@Index", "/Velmora/CMR/PotMax", "count(/Velmora/CMR/SingleMeasurement)"}),
              (QStringList{"1", "255", "0"}));
}

// --- reading list

TEST(CMRSetMeasurements, KeptInAscendingOrderOfTheSettings)
{
    TCMRSetMeasurements list;
    // The settings are added out of order on purpose; the list itself has to sort them.
    for (std::int32_t setting : {20, 40, 10})
        list.Add(setting).Measurement = setting / 10.0;
    TCMRSetMeasurement& added = list.Add(30);
    // A new entry has no reading until one is stored, and it stays in the list in that state.
    EXPECT_TRUE(std::isnan(added.Measurement));
    added.Measurement = 3;
    // Adding a setting twice makes no second entry, so each setting is found at one index. The
    // reading 2 stored earlier is kept.
    EXPECT_EQ(&list.Add(20), &list.Item(1)) << "the existing reading";
    EXPECT_EQ(list.Item(1).Measurement, 2);
    ASSERT_EQ(list.Count(), 4);
    for (std::int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(list.Item(i).Reference, (i + 1) * 10);
    // -5 goes to the front and moves the other entries up by one: setting 30 goes from index 2 to
    // 3. An index is therefore not valid across an Add.
    list.Add(-5);
    list.Add(50);
    EXPECT_EQ(list.GetIndex(-5), 0);
    EXPECT_EQ(list.GetIndex(30), 3);
    EXPECT_EQ(list.GetIndex(50), 5);
    // A setting that isn't in the list gives the largest 32-bit number and not -1, so callers must
    // compare with InvalidReference.
    EXPECT_EQ(list.GetIndex(35), TCMRSetMeasurements::InvalidReference);
    EXPECT_EQ(TCMRSetMeasurements::InvalidReference, 2147483647);
    EXPECT_TRUE(std::isnan(TCMRSetMeasurements::InvalidMeasurement));
    // The list holds six entries by now, so 6 is the first index past its end.
    EXPECT_THROW(list.Item(6), core::ERangeError);

    // A missing reading is written as NAN, and each line ends in a carriage return and a line
    // feed, the last one too.
    EXPECT_EQ(list.ToCSV(), QStringLiteral("Point, Value\r\n-5, NAN\r\n10, 1\r\n20, 2\r\n30, 3\r\n40, 4\r\n50, NAN\r\n"));
    TKindScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    // Index 1 is setting 10 now that -5 stands first. The reading is written with the decimal
    // separator of the locale in use.
    list.Item(1).Measurement = 0.5;
    EXPECT_TRUE(list.ToCSV().contains(QStringLiteral("\r\n10, 0,5\r\n")));
}

TEST(CMRSetMeasurements, MinimumIsTheFirstLowestReading)
{
    // The settings are 10, 20 and 30 in the order of the readings. Any comparison with NaN is
    // false, so a missing first reading taken as the start value would never be replaced; this is
    // why it has a row of its own.
    struct Case { const char* name; std::vector<double> readings; std::int32_t reference; double value; };
    const Case cases[] = {
        {"plain", {3, 1, 2}, 20, 1},
        {"the first of equal readings", {3, 1, 1}, 20, 1},
        {"a missing first reading is replaced", {CMRTestNaN, 2, 3}, 20, 2},
        {"a missing later reading is passed over", {2, CMRTestNaN, 3}, 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCMRSetMeasurements list;
        for (std::size_t i = 0; i < c.readings.size(); ++i)
            list.Add(static_cast<std::int32_t>(i + 1) * 10).Measurement = c.readings[i];
        std::int32_t reference = 0;
        double value = 0;
        EXPECT_TRUE(list.FindMinimum(reference, value));
        EXPECT_EQ(reference, c.reference);
        EXPECT_EQ(value, c.value);
    }
    TCMRSetMeasurements empty;
    std::int32_t reference = 0;
    double value = 0;
    // On an empty list the outputs are still written, with the invalid markers, so the zeros set
    // above don't survive.
    EXPECT_FALSE(empty.FindMinimum(reference, value));
    EXPECT_EQ(reference, TCMRSetMeasurements::InvalidReference);
    EXPECT_TRUE(std::isnan(value));
}

TEST(CMRSetMeasurements, FittingWindowAroundTheCoarseMinimum)
{
    // The lowest reading, 0.01, is at 127, and the two sides rise alike, so 95 and 159 read the
    // same.
    const auto vShape = [](std::int32_t ASetting) { return std::abs(ASetting - 127) * 0.001 + 0.01; };
    using TWindow = TCMRSetMeasurements::TReferenceWindow;
    const std::int32_t invalid = TCMRSetMeasurements::InvalidReference;
    // The window holds a lower setting, the setting with the lowest reading and an upper one. The
    // outer two must lie at least a given distance from the middle to give the parabola a usable
    // span.
    struct Case { const char* name; std::function<double(std::int32_t)> reading; bool found; TWindow window; };
    // The ends are sought from the outside inwards: upwards from 0 and downwards from 255. A
    // missing reading stops the walk, so without 95 the lower end stays at 63. With two equal
    // lowest readings the middle is 95, and the upper end stays at 159 although 127 is 32 away.
    const Case cases[] = {
        {"lowest at 127", vShape, true, {95, 127, 159}},
        {"no reading at 95 stops the upward walk", [&](std::int32_t s) { return s == 95 ? CMRTestNaN : vShape(s); },
         true, {63, 127, 159}},
        {"no reading at 159 stops the downward walk",
         [&](std::int32_t s) { return s == 159 ? CMRTestNaN : vShape(s); }, true, {95, 127, 191}},
        {"two lowest readings alike: the first is the middle",
         [&](std::int32_t s) { return s == 95 ? vShape(127) : vShape(s); }, true, {63, 95, 159}},
        {"no reading at 255", [&](std::int32_t s) { return s == 255 ? CMRTestNaN : vShape(s); }, false,
         {95, 127, invalid}},
        {"no reading at 0", [&](std::int32_t s) { return s == 0 ? CMRTestNaN : vShape(s); }, false,
         {invalid, 127, invalid}},
        {"lowest at 0", [](std::int32_t s) { return s * 0.001; }, false, {invalid, 0, invalid}},
        {"lowest at 255", [](std::int32_t s) { return (255 - s) * 0.001; }, false, {223, 255, invalid}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<TCMRSetMeasurements> list = CMRCoarseScan(c.reading);
        TWindow window{};
        // With a distance of 25 the direct neighbours of 127 qualify, being 32 away. The window is
        // compared even when none was found, as the parts that could be filled in are part of the
        // result.
        EXPECT_EQ(list->FindPolynomialMinimumFittingWindow(window, 25), c.found);
        EXPECT_EQ(window, c.window);
        if (!c.found) {
            // Without a window there is no fit, and the search starts from 127, the middle of the
            // range, even where the lowest reading is at one end.
            EXPECT_EQ(list->FindPolynomialMinimumReference(), 127);
        }
    }
    const std::unique_ptr<TCMRSetMeasurements> list = CMRCoarseScan(vShape);
    TWindow window{};
    EXPECT_TRUE(list->FindPolynomialMinimumFittingWindow(window, 32));
    EXPECT_EQ(window, (TWindow{95, 127, 159})) << "exactly the difference away still counts";
    // 95 and 159 are 32 away and now too near, so the ends move one coarse step out, to 63 and
    // 191.
    EXPECT_TRUE(list->FindPolynomialMinimumFittingWindow(window, 33));
    EXPECT_EQ(window, (TWindow{63, 127, 191}));
    // The farthest lower setting, 0, is 127 away from the middle, so a distance of 128 can't be
    // met.
    EXPECT_FALSE(list->FindPolynomialMinimumFittingWindow(window, 128));
    TCMRSetMeasurements empty;
    EXPECT_FALSE(empty.FindPolynomialMinimumFittingWindow(window, 25));
    // The window still held settings from the calls above; an empty list overwrites all three with
    // the invalid marker.
    EXPECT_EQ(window, (TWindow{invalid, invalid, invalid}));
    EXPECT_EQ(empty.FindPolynomialMinimumReference(), 127);
}

// The parabola fit writes its figures to an open procedure log.
class CMRParabolaFit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The global logging gets a plain pointer while the fixture keeps ownership.
        core::SetLogging(FLogging.get());
        // The log is enabled and then started, so that it is open when the fit writes to it.
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("CMRTest"));
    }
    // The global pointer has to be cleared here, before the members are destroyed; otherwise it
    // would point at a logging object that no longer exists.
    void TearDown() override { core::SetLogging(nullptr); }
    QString ProcedureLogText() const
    {
        // A file that can't be opened gives an empty text, so the checks on its content fail
        // instead of crashing.
        QFile file(FLogging->ProcedureLog().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The order of these members matters. The program folder needs the path of the directory, and
    // as members are destroyed in reverse, the logging goes first and the directory last.
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
};

TEST_F(CMRParabolaFit, LowestSettingOfTheParabolaThroughTheWindow)
{
    // Readings on a parabola with its vertex at 140: the fit finds it from three coarse readings.
    const std::unique_ptr<TCMRSetMeasurements> list =
        CMRCoarseScan([](std::int32_t s) { return (s - 140) * (s - 140) * 1e-6 + 0.001; });
    EXPECT_EQ(list->FindPolynomialMinimumReference(), 140);
    // The figures can be checked by hand: at 95 the reading is 45 x 45 x 1e-6 + 0.001 = 0.003025,
    // and the constant coefficient is 140 x 140 x 1e-6 + 0.001 = 0.0206. The number of decimals is
    // part of the expected text.
    EXPECT_TRUE(ProcedureLogText().contains(QStringLiteral(
        "MinRef=95 ApproxRef=127 MaxRef=159 MinMeas=0.0030250000 ApproxMeas=0.0011690000 MaxMeas=0.0013610000 "
        "Coefficients=[0.0000010000, -0.0002800000, 0.0206000000], FitMinimum=[140, 0.0010000000]")))
        << ProcedureLogText().toStdString();

    // The search keeps to the allowed range: the vertex lies beyond it.
    list->MaxReference = 130;
    // The parabola falls all the way up to 140, so within 0 to 130 its lowest point is the upper
    // end. The range bounds the result, not the window: 159 is still used for the fit.
    EXPECT_EQ(list->FitMinimumValue({95, 127, 159}), 130);
    list->MinReference = 150;
    list->MaxReference = 200;
    // From 150 to 200 the parabola rises, so the lower end wins.
    EXPECT_EQ(list->FitMinimumValue({95, 127, 159}), 150);
    list->MaxReference = 149;
    // The lower end 150 is now above the upper end 149, so there is no setting to try. The answer
    // is -1, not the InvalidReference used elsewhere.
    EXPECT_EQ(list->FitMinimumValue({95, 127, 159}), -1) << "an empty range";
}

TEST_F(CMRParabolaFit, AFailedFitIsLoggedAndRaised)
{
    // The shape of the readings plays no part here: both calls fail because of the settings they
    // are given.
    const std::unique_ptr<TCMRSetMeasurements> list = CMRCoarseScan([](std::int32_t s) { return s * 0.001 + 1; });
    EXPECT_THROW(list->FitMinimumValue({95, 127, 160}), core::ERangeError) << "160 was not read";
    // The settings reach the log although the fit throws, so a failed run can still be traced.
    EXPECT_TRUE(ProcedureLogText().contains(QStringLiteral("MinRef=95 ApproxRef=127 MaxRef=160 ")))
        << ProcedureLogText().toStdString();
    // Three points with two settings alike don't determine a parabola. The type of the exception
    // differs from the one for a setting that was not read.
    EXPECT_THROW(list->FitMinimumValue({95, 95, 159}), core::EInvalidOp) << "two settings alike";
    EXPECT_TRUE(ProcedureLogText().contains(QStringLiteral("MinRef=95 ApproxRef=95 MaxRef=159 ")));
}

// The call works from the lowest reading, not from the setting passed in. If a neighbour of it is
// unread, that one is asked for, the upper before the lower; once both are read, the search is
// complete on the lowest.
TEST(CMRSetMeasurements, FinalValueMovesToTheNextSettingToRead)
{
    struct Case {
        const char* name; std::vector<std::pair<std::int32_t, double>> readings; std::int32_t start;
        bool complete; std::int32_t next;
    };
    // A neighbour with an equal reading counts as higher, so the search ends on a flat stretch
    // instead of walking along it. At the ends of the range the neighbour outside is not asked
    // for: 255 is complete with 254 alone.
    const Case cases[] = {
        {"to the upper neighbour of the lowest reading", {{125, 1.0}, {130, 2.0}}, 130, false, 126},
        {"to the lower one when the upper reads higher", {{125, 1.0}, {126, 1.5}, {130, 2.0}}, 130, false, 124},
        {"to a lower upper neighbour", {{125, 1.0}, {126, 0.5}}, 125, false, 127},
        {"complete when both neighbours read higher", {{124, 1.5}, {125, 1.0}, {126, 1.5}}, 126, true, 125},
        {"a neighbour reading alike counts as higher", {{124, 1.5}, {125, 1.0}, {126, 1.0}}, 126, true, 125},
        {"the setting asked was not read", {{125, 1.0}}, 126, false, 126},
        {"at the top of the range", {{254, 1.5}, {255, 1.0}}, 255, true, 255},
        {"at the bottom of the range", {{0, 1.0}}, 0, false, 1},
        {"at the bottom with its neighbour read", {{0, 1.0}, {1, 1.2}}, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCMRSetMeasurements list;
        list.MinReference = 0;
        list.MaxReference = 255;
        for (const auto& [setting, value] : c.readings)
            list.Add(setting).Measurement = value;
        std::int32_t setting = c.start;
        // The setting goes in as the one last asked for and comes out changed. If it has no
        // reading yet, as with 126 in the sixth row, it comes back unchanged and the search is not
        // complete.
        EXPECT_EQ(list.FindFinalValue(setting), c.complete);
        EXPECT_EQ(setting, c.next);
    }
}

TEST(CMRSetMeasurements, SearchEndsOnTheLowestSetting)
{
    // A negative number of readings means that the count isn't checked. The 12 of the first row
    // are the nine coarse readings and the three of the descent.
    struct Case { const char* name; std::function<double(std::int32_t)> reading; std::int32_t setting; int readings; };
    const Case cases[] = {
        // The fit lands on 137; the descent reads 137, 138 and 136.
        {"readings on a parabola", [](std::int32_t s) { return (s - 137.3) * (s - 137.3) + 5; }, 137, 12},
        // The fit misses the point of a V; the descent walks there setting by setting.
        {"readings on a V", [](std::int32_t s) { return std::abs(s - 150) * 0.01 + 0.1; }, 150, -1},
        // No fitting window: the descent starts in the middle.
        {"lowest at the bottom", [](std::int32_t s) { return s * 0.01 + 0.1; }, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<TCMRSetMeasurements> list = CMRCoarseScan(c.reading);
        EXPECT_EQ(CMRSearchAfterScan(*list, c.reading), c.setting);
        if (c.readings >= 0) {
            EXPECT_EQ(list->Count(), c.readings);
        }
        // Asking again with the final setting must give the same answer, which shows that the
        // search ended by completing and not by running into its limit.
        std::int32_t setting = c.setting;
        EXPECT_TRUE(list->FindFinalValue(setting)) << "both neighbours read";
    }
}

// --- rejection check

class CMRCheckKind : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        // The limit is a percentage of the allowed shortfall: with 70 the check at 50 % below
        // passes without a warning.
        FOptions.SetToleranceWarningLimit(70);
        FTest.InitCMRTest(0, 50000, QStringLiteral("10 V"), 7, 400);
        // With a typical value of 60 dB and an allowed shortfall of 10 dB, the check fails once
        // the rejection is down to 50 dB.
        FTest.TypicalCMR = 60;
        FTest.MaxErr = 10;
        FTest.SetCalibrationStep(csCheck);
    }
    TCMRCheckTest FTest;
};

TEST_F(CMRCheckKind, RejectionInDecibelsAgainstTheTypicalValue)
{
    EXPECT_EQ(TCMRCheckTest().InV, 7.0);
    EXPECT_EQ(FTest.TestBoardMode(), instruments::tbmCMR);
    // The rejection is 20 log10(InV / reading): 7 V over 7 mV is a ratio of 1000, so 60 dB. The
    // percentage is the shortfall against the typical value over MaxErr, (60 - 55) / 10 = 50 %,
    // and stays at 0 when the rejection is better than typical.
    struct Case { const char* name; double acRms; double decibels; double percent; TTestResult result; };
    // A reading of zero, below the noise, of the other sign or not finite gives no rejection at
    // all and counts as 100 %, so it fails. Taken at face value, 1e-13 V would look like an
    // excellent 277 dB.
    const Case cases[] = {
        {"7 mV of 7 V", 0.007, 60, 0, trPass},
        {"above the typical value", 0.0007, 80, 0, trPass},
        {"half the allowed shortfall", 7 * std::pow(10.0, -55 / 20.0), 55, 50, trPass},
        {"the whole shortfall", 7 * std::pow(10.0, -50 / 20.0), 50, 100, trFail},
        {"no reading", 0, CMRTestNaN, 100, trFail},
        {"below the noise", 1e-13, CMRTestNaN, 100, trFail},
        {"other sign", -0.007, CMRTestNaN, 100, trFail},
        {"NaN", CMRTestNaN, CMRTestNaN, 100, trFail},
        {"infinite", std::numeric_limits<double>::infinity(), CMRTestNaN, 100, trFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCMRCheckTest test;
        test.InitCMRTest(0, 50000, QStringLiteral("10 V"), 7, 400);
        test.TypicalCMR = 60;
        test.MaxErr = 10;
        test.SetCalibrationStep(csCheck);
        test.StartTest();
        test.FinishCMRCheck(c.acRms);
        // The raw reading is kept even when no rejection can be worked out from it. NaN needs its
        // own branch because it is unequal to itself.
        EXPECT_TRUE(test.MeasuredACRMS == c.acRms || (std::isnan(c.acRms) && std::isnan(test.MeasuredACRMS)));
        if (std::isnan(c.decibels)) {
            EXPECT_TRUE(std::isnan(test.MeasuredCMR())) << test.MeasuredCMR();
        } else {
            EXPECT_NEAR(test.MeasuredCMR(), c.decibels, 1e-9);
        }
        EXPECT_NEAR(test.PercentOfTolerance(), c.percent, 1e-9);
        EXPECT_EQ(test.TestResult(), c.result);
    }
    // Both negative: the same rejection.
    FTest.InV = -7;
    // What counts is the ratio of the two voltages, and with both signs negative it is positive
    // again.
    FTest.FinishCMRCheck(-0.007);
    EXPECT_NEAR(FTest.MeasuredCMR(), 60, 1e-9);
    FTest.InV = 0;
    FTest.FinishCMRCheck(0.007);
    EXPECT_TRUE(std::isnan(FTest.MeasuredCMR())) << "no common-mode voltage";
}

TEST_F(CMRCheckKind, UncertaintyOfTheReading)
{
    // The filter budget of reference InV (7 V) and the reading 7 mV with deviation 1e-5.
    const double filterBudget = 2 * std::sqrt(std::pow(0.01 * -20 / 7, 2) + std::pow(1e-5 * 20 / 0.007, 2));
    // The two terms of the filter budget are equal here, 0.01 x 20 / 7 = 1e-5 x 20 / 0.007 =
    // 0.02857, so neither can be lost unnoticed; the result is about 0.0808. An adjustment run
    // gives 0 even with the improved calculation switched on.
    struct Case { const char* name; TCalibrationStep step; bool improved; double uncertainty; };
    const Case cases[] = {
        {"the instruments' uncertainty", csCheck, false, 0.01},
        {"the filter budget", csCheck, true, filterBudget},
        {"adjustment", csAdjustment, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FOptions.SetImprovedUncertaintyCalculationEnabled(c.improved);
        FTest.SetCalibrationStep(c.step);
        // The inputs must be in place before FinishCMRCheck, which works out the uncertainty and
        // stores it. The number of samples does not enter the expected figures.
        FTest.UncertaintyCalcHelper().SetExternalDevicesUncertainty(0.01);
        FTest.SetTypeAUncertainty(1e-5);
        FTest.SetSamplesCount(5000);
        FTest.FinishCMRCheck(0.007);
        EXPECT_NEAR(FTest.Uncertainty(), c.uncertainty, 1e-12);
        // Calculating again after the finish gives the stored value, so the call can be repeated
        // without adding up.
        EXPECT_NEAR(FTest.CalculateUncertainty(), c.uncertainty, 1e-12);
    }
}

TEST_F(CMRCheckKind, DetailOnlyForAWarningOrAFail)
{
    FTest.FinishCMRCheck(7 * std::pow(10.0, -55 / 20.0)); // 50 %
    EXPECT_EQ(FTest.TestResult(), trPass);
    EXPECT_EQ(FTest.GetDetailString(), QString());
    // Lowering the limit to 40 % doesn't change the verdict already given; the same reading has to
    // be finished again to become a warning.
    FOptions.SetToleranceWarningLimit(40);
    FTest.FinishCMRCheck(7 * std::pow(10.0, -55 / 20.0));
    EXPECT_EQ(FTest.TestResult(), trWarn);
    // The measured value and the tolerance have two decimals, while the typical value is written
    // with as many as it needs: 60 here and 62.5 below.
    EXPECT_EQ(FTest.GetDetailString(), QStringLiteral("Measured: 55.00 dB, expected: 60+-10.00 dB"));
    FTest.TypicalCMR = 62.5;
    FTest.FinishCMRCheck(0);
    EXPECT_EQ(FTest.TestResult(), trFail);
    EXPECT_EQ(FTest.GetDetailString(), QStringLiteral("Measured: NAN dB, expected: 62.5+-10.00 dB"));
    TKindScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    // 7 V over 0.07 V is 40 dB, which is 22.5 dB short of 62.5 and fails, so the text is written,
    // here with decimal commas.
    FTest.FinishCMRCheck(0.07);
    EXPECT_EQ(FTest.GetDetailString(), QStringLiteral("Measured: 40,00 dB, expected: 62,5+-10,00 dB"));

    // The factor widens the allowed shortfall from 10 to 15 dB and leaves the typical value alone.
    FTest.IncreaseTolerance(1.5);
    EXPECT_EQ(FTest.MaxErr, 15);
    EXPECT_EQ(FTest.TypicalCMR, 62.5);
}

TEST(CMRCheckLimit, MaximumMeasurableRejection)
{
    // 100 V through a 1:50 divider against 1 mV: 20 log10(2000) = 60 + 20 log10(2) dB.
    EXPECT_NEAR(TCMRCheckTest::GetMaxMeasurableCMR(100, 50, 0.001), 66.0206, 1e-4);
    // 7 V over 7 microvolts is a ratio of one million, so 120 dB with a divider of 1.
    EXPECT_NEAR(TCMRCheckTest::GetMaxMeasurableCMR(7, 1, 0.000007), 120, 1e-9);
    // Zero and negative voltages have no logarithm and give 0 here, whereas MeasuredCMR gives NaN
    // for an unusable ratio.
    EXPECT_EQ(TCMRCheckTest::GetMaxMeasurableCMR(0, 50, 0.001), 0);
    EXPECT_EQ(TCMRCheckTest::GetMaxMeasurableCMR(-100, 50, 0.001), 0);
}

TEST_F(CMRCheckKind, ResultAndSpecificationElements)
{
    FTest.MaxCMR = 96.5;
    FTest.SetDCOffset(0.5);
    EXPECT_EQ(FTest.DCOffset(), 0.5);
    // 7 V over 0.7 mV is a ratio of 10000, the 80 dB expected in the Measured element.
    FTest.FinishCMRCheck(0.0007);
    TKindXmlFile file;
    file.Write(FTest, false);
    const QString e = QStringLiteral("/Velmora/CMR/");
    EXPECT_EQ(file.Values({e + "Typical", e + "MaxErr", e + "Measured", e + "InputVoltage", e + "Frequency",
                           e + "MeasuredACRMS", e + "MaxCMR"}),
              (QStringList{"60", "10", "80", "7", "400", "0.0007", "96.5"}));
    // An unusable reading still writes its Measured element, with the text NAN, so a reader of the
    // file must be ready for a value that is not a number.
    FTest.FinishCMRCheck(0);
    file.Write(FTest, false);
    EXPECT_EQ(file.Value(e + "Measured"), QStringLiteral("NAN"));
    file.Write(FTest, true);
    EXPECT_EQ(file.Values({e + "Typical", e + "MaxErr", e + "InputVoltage", e + "Frequency", e + "MaxCMR",
                           "count(" + e + "Measured)", "count(" + e + "MeasuredACRMS)"}),
              (QStringList{"60", "10", "7", "400", "96.5", "0", "0"}));
}

// --- shared steps

TEST(CMRSharedStep, SettingsByVoltageRateAndIndexChecksByVoltageFrequencyAndRate)
{
    // The builders differ in the arguments that decide about sharing; the settings range of 5 to
    // 250 is the same for every linear setting built here.
    auto setting = [](double AVoltage, std::int32_t ARate, std::uint8_t AIndex) {
        auto test = std::make_unique<TCMRSetTest>();
        test->InitCMRTest(0, ARate, QStringLiteral("10 V"), AVoltage, 5, 250);
        test->SetIndex(AIndex);
        return test;
    };
    auto polynomial = [](double AVoltage, std::int32_t ARate, std::uint8_t AIndex) {
        auto test = std::make_unique<TCMRPolynomialSetTest>();
        test->InitCMRTest(0, ARate, QStringLiteral("10 V"), AVoltage, 400);
        test->SetIndex(AIndex);
        return test;
    };
    auto check = [](double AVoltage, double AFrequency, std::int32_t ARate) {
        auto test = std::make_unique<TCMRCheckTest>();
        test->InitCMRTest(0, ARate, QStringLiteral("10 V"), AVoltage, AFrequency);
        return test;
    };
    // The unique_ptr members make a case movable but not copyable, so the vector is filled by
    // push_back and not from an initializer list, which would copy.
    struct Case { const char* name; std::unique_ptr<TSingleTest> test; std::unique_ptr<TSingleTest> example; bool shares; };
    std::vector<Case> cases;
    cases.push_back({"settings alike", setting(5, 1000, 0), setting(5, 1000, 0), true});
    {
        auto other = setting(5, 1000, 0);
        // PotMin and the range index are changed after building, while voltage, rate and index
        // stay alike, so the step is still shared.
        other->PotMin = 0;
        other->WithRangeIndex(2);
        cases.push_back({"setting range and input range do not matter", setting(5, 1000, 0), std::move(other), true});
    }
    cases.push_back({"setting voltage", setting(5, 1000, 0), setting(7, 1000, 0), false});
    cases.push_back({"setting rate", setting(5, 1000, 0), setting(5, 500, 0), false});
    cases.push_back({"setting index", setting(5, 1000, 0), setting(5, 1000, 1), false});
    cases.push_back({"polynomial settings alike", polynomial(7, 50000, 1), polynomial(7, 50000, 1), true});
    // The example is built in place because the builder above fixes the frequency at 400. A
    // polynomial setting has a frequency but doesn't compare it.
    cases.push_back({"polynomial settings, other frequency", polynomial(7, 50000, 1),
                     [] { auto t = std::make_unique<TCMRPolynomialSetTest>(); t->InitCMRTest(0, 50000, QString(), 7, 1000);
                          t->SetIndex(1); return t; }(),
                     true});
    // A linear setting is accepted as the example for a polynomial one when voltage, rate and
    // index agree.
    cases.push_back({"both are setting tests", polynomial(7, 50000, 1), setting(7, 50000, 1), true});
    // Voltage and rate agree, so the refusal comes from the kind of test. The opposite direction
    // has its own row below.
    cases.push_back({"a check example", setting(7, 50000, 0), check(7, 0, 50000), false});
    cases.push_back({"checks alike", check(7, 400, 50000), check(7, 400, 50000), true});
    {
        auto other = check(7, 400, 50000);
        // The typical value and its tolerance affect the verdict and not the measurement, so they
        // don't keep two checks from sharing.
        other->TypicalCMR = 70;
        other->MaxErr = 3;
        cases.push_back({"check limits do not matter", check(7, 400, 50000), std::move(other), true});
    }
    cases.push_back({"check voltage", check(7, 400, 50000), check(10, 400, 50000), false});
    cases.push_back({"check frequency", check(7, 400, 50000), check(7, 1000, 50000), false});
    cases.push_back({"check rate", check(7, 400, 50000), check(7, 400, 10000), false});
    cases.push_back({"a setting example", check(7, 0, 50000), setting(7, 50000, 0), false});
    {
        // Apart from the group the two tests are alike, so the group alone stops the sharing. It
        // is the asking test that has been moved, not the example.
        auto outside = check(7, 400, 50000);
        outside->SetTestGroupType(tgAI);
        cases.push_back({"check outside the prepare group", std::move(outside), check(7, 400, 50000), false});
        auto outsideSetting = setting(5, 1000, 0);
        outsideSetting->SetTestGroupType(tgAI);
        cases.push_back({"setting outside the prepare group", std::move(outsideSetting), setting(5, 1000, 0), false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The question is asked in one direction, from the test to its example, so a pair that
        // should hold both ways needs two rows.
        EXPECT_EQ(c.test->SharesSetupWith(*c.example), c.shares);
    }
}

} // namespace
} // namespace velmora::procedure
