// The adapter modules without a carrier: the scaling and range formulas, the adjustments that write
// the TEDS model (read back through the check's scaling), and the plans the specifications
// generator also builds. Adapter TEDS are made by the TEDS model from the shipped adapter table.
#include "families/adapters/ChargeCalibrationAdapterModule.h"

#include "amplifiers/ChargeAdapterTemplate.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "procedure/ChargeTestsUnit.h"
#include "families/adapters/KVIAccModule.h"
#include "families/adapters/KVIChargeModules.h"
#include "families/adapters/KVITemperatureModules.h"
#include "families/adapters/KVIVoltageCurrentModules.h"
#include "families/adapters/SensorAdapterClasses.h"
#include "families/adapters/MaroKVIStatusHelperUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "core/runtime/Exception.h"
#include "procedure/AllDevicesSpecsGeneratorUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"
#include "teds/AmplProps.h"
#include "teds/SensorProps.h"
#include "teds/TemplateArray.h"
#include "teds/Teds.h"

#include <QDate>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace velmora::families::adapters {
namespace {

using procedure::csAdjustment;
using procedure::csCheck;

// The shipped adapter table for every test of this file.
class KVIModulesTest : public ::testing::Test {
protected:
    // The adapter table is process-wide state, loaded once per suite. A fixture derived from this
    // one inherits both static hooks, so its suite loads and clears the table as well.
    static void SetUpTestSuite()
    {
        SetKVIAdapterTypes(teds::LoadJWQTypes(QDir::cleanPath(
            QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/AdapterTypes.txt"))));
    }
    // An empty table is put back so that suites running later do not depend on the shipped rows.
    static void TearDownTestSuite() { SetKVIAdapterTypes({}); }

    // Makes a new TEDS of the named model from the loaded table and returns a reference the test
    // may keep. A model the table cannot create fails the expectation but still returns the
    // object, so the test body runs on.
    teds::TTeds& AdapterTeds(const char* AModelName)
    {
        auto& tedsModel = *FTeds.emplace_back(std::make_unique<teds::TTeds>());
        EXPECT_TRUE(tedsModel.KVI_JWQCreate(AModelName, KVIAdapterTypes())) << AModelName;
        return tedsModel;
    }

    // Owns the TEDS for the length of a test. The modules hold them by raw pointer, so this list
    // has to outlive them; the unique_ptr elements keep earlier references valid when the vector
    // grows.
    std::vector<std::unique_ptr<teds::TTeds>> FTeds;
};

// A finished group test whose points read AMeasured (in plan order).
void KVIFinish(procedure::TAnalogMeasurementGroupTest& ATest, std::initializer_list<double> AMeasured)
{
    // Values go to the points by position. More values than points make at() throw, while fewer
    // leave the remaining points as the plan built them.
    std::size_t i = 0;
    for (double value : AMeasured)
        ATest.MeasGroup().SingleMeasurements.at(i++).MeasuredValue = value;
    // The status is set last, once the readings are in place, so the adjustment that follows finds
    // a finished test.
    ATest.SetTestStatus(procedure::tsDone);
}

TEST(KVIFormulas, ScalingAndElectricalRanges)
{
    // The factor is physical span over electrical span, 400 / 20 = 20, and both ranges are centred
    // on zero, so no offset remains.
    const TKVIScaling twenty = KVIScalingFromRanges(-200, 200, -10, 10);
    EXPECT_DOUBLE_EQ(twenty.Factor, 20);
    EXPECT_DOUBLE_EQ(twenty.Offset, 0);
    // Equal limits would divide by a zero span, and NaN or infinity would spread into every later
    // reading. These ranges must give the neutral scaling of factor 1 and offset 0.
    for (const auto& [min, max] : {std::pair{1.0, 1.0}, std::pair{double(NAN), 1.0}, std::pair{0.0, double(INFINITY)}}) {
        const TKVIScaling neutral = KVIScalingFromRanges(-200, 200, min, max);
        EXPECT_EQ(neutral.Factor, 1);
        EXPECT_EQ(neutral.Offset, 0);
    }

    // The physical limits are divided by the gain and the offset is then subtracted: -200 / 20 -
    // 0.001 = -10.001 and 200 / 20 - 0.001 = 9.999. A gain of zero or NaN cannot be divided by, so
    // the physical limits come back unchanged.
    const struct {
        const char* Name;
        double Gain, Offset, Min, Max;
    } voltage[] = {
        {"gain 20, offset 1 mV", 20, 0.001, -10.001, 9.999},
        {"zero gain keeps the physical range", 0, 0.001, -200, 200},
        {"no number keeps the physical range", NAN, 0, -200, 200},
    };
    for (const auto& c : voltage) {
        SCOPED_TRACE(c.Name);
        double min = 0, max = 0;
        KVIGainOffsetRange(-200, 200, c.Gain, c.Offset, min, max);
        EXPECT_NEAR(min, c.Min, 1e-12);
        EXPECT_NEAR(max, c.Max, 1e-12);
    }

    double min = 0, max = 0;
    // 0.2 V for 10000 pC with 1 mV offset on a 50000 pC adapter.
    KVIChargeRange(0.2, 10000, 0.001, 50000, -5, 5, min, max);
    // 0.2 V / 10000 pC * 50000 pC gives 1 V at full range. Here the offset is added to both ends,
    // unlike in the gain and offset formula above, which subtracts it.
    EXPECT_NEAR(min, -0.999, 1e-12);
    EXPECT_NEAR(max, 1.001, 1e-12);
    // The DC-coupled adapter's group 1: 0.2 V for 20000 pC, no offset.
    KVIChargeRange(0.2, 20000, 0, TKVIStatusCHGHelper::GetMaxFullRange(1), -5, 5, min, max);
    // 0.2 V / 20000 pC times the full range has to give 0.5 V, so this also pins the full range of
    // group 1 at 50000 pC.
    EXPECT_NEAR(min, -0.5, 1e-12);
    EXPECT_NEAR(max, 0.5, 1e-12);
    // A reference charge of zero gives no sensitivity to scale with, so the default limits of -5
    // and 5 are returned.
    KVIChargeRange(0.2, 0, 0, 50000, -5, 5, min, max);
    EXPECT_EQ(min, -5);
    EXPECT_EQ(max, 5);

    // In group 0 the step voltage runs inversely to the capacitance so that the charge stays at
    // 250000 pC: 2.5 V at 100000 pF, and 250000 / 95000 = 2.6316 V at 95000 pF.
    EXPECT_DOUBLE_EQ(KVICHGDCStepVoltage(0, 100000), 2.5);
    EXPECT_NEAR(KVICHGDCStepVoltage(0, 95000), 2.6316, 1e-4);
    // Without a capacitance there is nothing to divide by, and the result falls back to 0.1 V.
    // Group 3 gives the same 0.1 V although its capacitance is valid.
    EXPECT_EQ(KVICHGDCStepVoltage(0, 0), 0.1);
    EXPECT_EQ(KVICHGDCStepVoltage(3, 100000), 0.1);

    // The certificate is the serial number, a dash and the date as day, month and two-digit year.
    // The time of 14:30 leaves no trace in it.
    EXPECT_EQ(KVIChargeAdapterCertificate(QStringLiteral("A123"), core::QDateTimeToDateTime(QDateTime(
                                                                       QDate(2024, 3, 5), QTime(14, 30)))),
              QStringLiteral("A123-050324"));
    EXPECT_EQ(KVIChargeAdapterRevision(instruments::catRevision2), 2);
    EXPECT_EQ(KVIChargeAdapterRevision(instruments::catRevision1), 1);
    // A try block is used instead of EXPECT_THROW because the message text is checked too. If
    // nothing is thrown, ADD_FAILURE reports it.
    try {
        KVIChargeAdapterRevision(instruments::catNone);
        ADD_FAILURE() << "catNone was accepted";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unsupported revision"));
    }
}

TEST(KVIFormulas, ShuntCurrentAndCapacitorWindows)
{
    // A null carrier is enough here, since the current is worked out from the two shunt values
    // alone.
    TKVI_NOLVOModule nolvo(nullptr);
    const struct {
        // The expected currents stay within the shunt's power rating: 0.3 A in 0.1 ohm is 9 mW,
        // 0.1 A in 10 ohm is 100 mW, and 0.1 A in 2 ohm is 20 mW against 0.2 W. A resistance of
        // zero must give no current instead of a division by zero.
        double Ohm, Watt, Current;
    } shunts[] = {{0.1, 1, 0.3}, {10, 1, 0.1}, {0, 1, 0}, {2, 0.2, 0.1}};
    for (const auto& c : shunts) {
        nolvo.SetShuntResistance(c.Ohm);
        nolvo.SetShuntPower(c.Watt);
        EXPECT_NEAR(nolvo.MeasurementCurrent(), c.Current, 1e-12) << c.Ohm << " ohm";
    }

    TKVI_CHG50 chg50(nullptr);
    // The window lies around the nominal 1000 pF. 950 is 5 % below and still accepted, while 1051
    // is just over 5 % above and refused.
    EXPECT_TRUE(chg50.IsValidCapacitance(1049));
    EXPECT_TRUE(chg50.IsValidCapacitance(950));
    EXPECT_FALSE(chg50.IsValidCapacitance(1051));
    TKVI_CHG_DC_Module dc(nullptr);
    // Both edges of the 5 % window around 100000 pF belong to it; a single picofarad more is
    // refused.
    EXPECT_TRUE(dc.IsValidCapacitance(95000));
    EXPECT_TRUE(dc.IsValidCapacitance(105000));
    EXPECT_FALSE(dc.IsValidCapacitance(105001));
    EXPECT_EQ(TKVI_CHG_DC_Module::GetRangeGroup(0), 0);
    EXPECT_EQ(TKVI_CHG_DC_Module::GetRangeGroup(3), 1);
}

TEST(KVIFormulas, CurrentLeadPromptOncePerChangeWithThePostsOfTheCalibrator)
{
    const struct {
        // Before and Now tell whether the high current output was and is needed. A prompt is due
        // when they differ, and its direction follows Now.
        bool Before, Now;
        instruments::TFlukeSubType Type;
        const char* Text; // empty: no prompt
    } cases[] = {
        {false, false, instruments::fst5522, ""},
        {true, true, instruments::fst5730, ""},
        {false, true, instruments::fst5522,
         "Connection change is required to continue!\r\n\r\nConnect the current input to the calibrator 20A and "
         "AUX LO posts (HIGH current output)."},
        {true, false, instruments::fst5502,
         "Connection change is required to continue!\r\n\r\nConnect the current input to the calibrator AUX HI and "
         "AUX LO posts (LOW current output)."},
        {false, true, instruments::fst5560,
         "Connection change is required to continue!\r\n\r\nConnect the current input to the calibrator 30A and "
         "OUTPUT LO posts (HIGH current output)."},
        {true, false, instruments::fst5540,
         "Connection change is required to continue!\r\n\r\nConnect the current input to the calibrator VI-AUX and "
         "OUTPUT LO posts (LOW current output)."},
        {false, true, instruments::fst5720, "Please make a connection to HIGH current output."},
        {true, false, instruments::fstUnknown, "Please make a connection to LOW current output."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVICurrentConnectionPrompt(c.Before, c.Now, c.Type), QLatin1String(c.Text)) << c.Text;
}

TEST_F(KVIModulesTest, VoltageAdjustmentIsUndoneByTheCheckScaling)
{
    teds::TTeds& tedsModel = AdapterTeds("KVI-V-200");
    TKVI_V200Module module(nullptr);
    module.SetTeds(&tedsModel);
    // The readings below are made for a 200 V range. If the table row changes, the test stops here
    // instead of failing later with numbers that are hard to trace.
    ASSERT_EQ(module.GetAdapterType().ScaleY2, 200.0f);
    // This call builds the test list, so the plan can be read and filled only after it.
    module.PrepareAdjustment();
    auto& test = dynamic_cast<procedure::TAIHVTest&>(*module.Tests().at(0));
    // +150 V, -150 V and 0 V through a divider of 20 with 0.5 mV offset.
    KVIFinish(test, {7.5005, -7.4995, 0.0005});
    module.AdjustModule();

    // To read the points back, the check needs factor 20 and offset -0.01: 7.5005 * 20 - 0.01 =
    // 150 and 0.0005 * 20 - 0.01 = 0. The tolerance of 0.01 V leaves room for the resolution of
    // the stored range.
    module.InitAIScaling(csCheck);
    for (const auto& [reading, volts] : {std::pair{7.5005, 150.0}, std::pair{-7.4995, -150.0}, std::pair{0.0005, 0.0}})
        EXPECT_NEAR(reading * module.AIFactor() + module.AIOffset(), volts, 0.01) << volts;
    // An adjustment has to see raw readings. If the scaling just stored were applied, the next
    // adjustment would correct values that are already corrected.
    module.InitAIScaling(csAdjustment);
    EXPECT_EQ(module.AIFactor(), 1);
    EXPECT_EQ(module.AIOffset(), 0);
}

// The physical range of a current-line adapter comes from its model data, as a new TEDS of the
// model holds them (the adapter template's fixed limits): also where the minimum lies below the
// TEDS model's "not given" marker -9999.
TEST_F(KVIModulesTest, TheAdapterTypeTakesThePhysicalRangeOfItsModel)
{
    // The charge and accelerometer rows have minima below -9999, which a plain comparison with the
    // marker would take for a missing value. The 200 V row is the ordinary case beside them.
    const struct {
        const char* Model;
        float PhysMin, PhysMax;
    } cases[] = {
        {"KVI-V-200", -200, 200},          {"KVI-CHG-50", -50000, 50000}, {"KVI-CHG-100", -100000, 100000},
        {"KVI-CHG-DIFF", -50000, 50000}, {"KVI-ACC", -10000, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Model);
        TKVI_V200Module module(nullptr); // any adapter class: the row is the TEDS model's
        module.SetTeds(&AdapterTeds(c.Model));
        const teds::TJWQType row = module.GetAdapterType();
        EXPECT_EQ(row.ScaleY1, c.PhysMin);
        EXPECT_EQ(row.ScaleY2, c.PhysMax);
    }
}

// A 50000 pC adapter that put out 0.2 V for 10 V through 1 nF (10000 pC) with 1 mV offset: the
// check's scaling reads that output as 10000 pC, and the offset as no charge.
TEST_F(KVIModulesTest, ChargeAdjustmentIsUndoneByTheCheckScaling)
{
    teds::TTeds& tedsModel = AdapterTeds("KVI-CHG-50");
    TKVI_CHG50 module(nullptr);
    module.SetTeds(&tedsModel);
    instruments::TChargeAdapterProps capacitor;
    capacitor.SetSerialNumber(QStringLiteral("C1"));
    capacitor.SetCapacitorValue(1000);
    // The capacitor is assigned before the plan is built. The assertion on the reference charge
    // then confirms that it was used: 10 V * 1000 pF = 10000 pC.
    module.Adapter().Assign(capacitor);
    module.PrepareAdjustment();
    ASSERT_EQ(module.Tests().size(), 1u);
    auto& test = dynamic_cast<procedure::TChargeTest&>(*module.Tests().at(0));
    ASSERT_EQ(test.ReferenceCharge(), 10000);
    core::TCalOptions options;
    // The options are reached through a global pointer to this local object. It is set for the
    // evaluation of the charge test and cleared again before the object goes out of scope.
    core::SetCalOptions(&options);
    // The offset is handed over before FinishChargeTest, which closes the measurement with the 0.2
    // V output.
    test.SetMeasuredOffset(0.001);
    test.FinishChargeTest(0.2);
    core::SetCalOptions(nullptr);
    test.SetTestStatus(procedure::tsDone);
    module.AdjustModule();

    module.InitAIScaling(csCheck);
    EXPECT_NEAR(0.2 * module.AIFactor(), 10000, 1e-6) << "an AC reading takes the factor alone";
    // The stored range is -0.999 V to 1.001 V for -50000 pC to 50000 pC, so the factor is 50000
    // and the offset -50. That gives 0.001 * 50000 - 50 = 0 here, and -0.499 * 50000 - 50 = -25000
    // on the next line.
    EXPECT_NEAR(0.001 * module.AIFactor() + module.AIOffset(), 0, 1e-6);
    EXPECT_NEAR(-0.499 * module.AIFactor() + module.AIOffset(), -25000, 1e-6);
}

TEST_F(KVIModulesTest, ResultHeaderReportFolderAndDateStamp)
{
    teds::TTeds& tedsModel = AdapterTeds("KVI-V-200");
    tedsModel.SensorProps().SetSerialNr(QStringLiteral("4711"));
    TKVI_V200Module module(nullptr);
    module.SetTeds(&tedsModel);
    // Writes the module header into a new document, switches the same document to reading and
    // returns serial number and date. The default "?" tells a missing entry apart from one written
    // empty, which matters for the date checks below.
    auto header = [&module]() {
        core::TXMLSetup xml;
        xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
        xml.SetWrite(true);
        xml.SetWriteDefault(true);
        core::TVzNode* node = xml.CreateNode(xml.StartNode(), QStringLiteral("Module"), true);
        module.WriteXMLModuleHeader(xml, node);
        QString sn, date;
        xml.SetWrite(false);
        xml.ReadString(node, QStringLiteral("SN"), sn, QStringLiteral("?"));
        xml.ReadString(node, QStringLiteral("LastCalibrationDate"), date, QStringLiteral("?"));
        return std::pair{sn, date};
    };
    EXPECT_EQ(header().first, module.GetSerialNumber());
    EXPECT_EQ(header().second, QString()) << "a TEDS without calibration date";
    // The adapter initialisation stores date 0, which the TEDS keeps as its first day.
    tedsModel.AmplProps().SetCalDate(0);
    EXPECT_EQ(core::DateToStrDMY(tedsModel.AmplProps().CalDate()), QStringLiteral("01.01.1998"));
    EXPECT_EQ(header().second, QString()) << "an initialised adapter that was never calibrated";
    // The stamp turns the empty date into today's and also writes the initials and a period of 730
    // days, two years.
    module.FixCalibrationDate();
    EXPECT_EQ(header().second, core::DateToStrDMY(core::Date()));
    EXPECT_EQ(tedsModel.AmplProps().CalInitials(), QByteArray("KV"));
    EXPECT_EQ(tedsModel.AmplProps().CalPeriod(), 730);

    EXPECT_EQ(module.GetReportFolder(), QStringLiteral("KVI/KVI-V-200/") + module.GetSerialNumber());
    // The line of the module decides the top folder of the report path; the model folder below it
    // stays the same.
    module.SetModType(mtJWQ);
    EXPECT_TRUE(module.GetReportFolder().startsWith(QLatin1String("JWQ/KVI-V-200/")));
    // A name the table does not hold: the not-found row, whose excitation is not positive.
    teds::TTeds unknown;
    TKVI_V200Module stranger(nullptr);
    stranger.SetTeds(&unknown);
    EXPECT_EQ(stranger.GetAdapterType().ModelName, QByteArray("JWQ-NOT-FOUND"));
    EXPECT_EQ(stranger.GetAdapterExcitation(), 0.0f);
}

TEST_F(KVIModulesTest, CurrentAdjustments)
{
    // 5 A: the reading at 5 A gives a symmetric range.
    teds::TTeds& fiveAmps = AdapterTeds("KVI-5A");
    TKVI_5AModule five(nullptr);
    five.SetTeds(&fiveAmps);
    five.PrepareAdjustment();
    // The plan has a single point at 5 A. Its reading of 2.5 becomes the upper limit and is
    // mirrored for the lower one.
    KVIFinish(dynamic_cast<procedure::TKVIDCCurrentTest&>(*five.Tests().at(0)), {2.5});
    five.AdjustModule();
    EXPECT_NEAR(fiveAmps.AmplProps().JWQ_ElecValMin(), -2.5, 1e-4);
    EXPECT_NEAR(fiveAmps.AmplProps().JWQ_ElecValMax(), 2.5, 1e-4);

    // 10 A without a finished AC test: gain 1, the DC offset alone shifts the physical range.
    teds::TTeds& tenAmps = AdapterTeds("KVIi-10A");
    TKVI_10AModule ten(nullptr);
    ten.SetTeds(&tenAmps);
    ten.PrepareAdjustment();
    ASSERT_EQ(ten.Tests().size(), 2u);
    // The readings at both polarities and at zero agree on the offset: (0.626 - 0.624) / 2 =
    // 0.001. The second test is left unfinished on purpose, so no measured gain enters the result.
    KVIFinish(dynamic_cast<procedure::TKVIDCCurrentTest&>(*ten.Tests().at(0)), {0.626, -0.624, 0.001});
    ten.AdjustModule();
    const teds::TJWQType row = ten.GetAdapterType();
    EXPECT_NEAR(tenAmps.AmplProps().JWQ_ElecValMin(), row.ScaleY1 + 0.001, 1e-4);
    EXPECT_NEAR(tenAmps.AmplProps().JWQ_ElecValMax(), row.ScaleY2 + 0.001, 1e-4);
}

TEST_F(KVIModulesTest, ThermocoupleAdjustmentShiftsTheRangeByTheOffsetAtZero)
{
    teds::TTeds& tedsModel = AdapterTeds("KVI-TH-K");
    TKVI_THModule module(nullptr);
    module.SetTeds(&tedsModel);
    // Derives the thermocouple type from the model and sets the sensor scaling; it is called
    // before the plan is built.
    module.PrepareAdapter();
    EXPECT_EQ(module.SensorScaling().ScalingType(), instruments::sstTypeK);
    module.PrepareAdjustment();
    auto& test = dynamic_cast<procedure::TTemperatureTest&>(*module.Tests().at(0));
    test.MeasPoint(0).RawValue = -0.0004;
    test.SetTestStatus(procedure::tsDone);
    // The row gives the default electrical limits. The expected range is these limits moved by the
    // raw reading of -0.0004 at the zero point.
    const teds::TJWQType row = module.GetAdapterType();
    module.AdjustModule();
    EXPECT_NEAR(tedsModel.AmplProps().JWQ_ElecValMin(), row.DefScaleX1 - 0.0004, 2e-6);
    EXPECT_NEAR(tedsModel.AmplProps().JWQ_ElecValMax(), row.DefScaleX2 - 0.0004, 2e-6);
    // The following check adds the offset back to each raw reading.
    module.InitAIScaling(csCheck);
    // The sign turns round between storing and checking: the range moved by -0.0004, so the check
    // adds 0.0004 and the raw reading at zero comes out as 0 again.
    EXPECT_NEAR(module.AIOffset(), 0.0004, 2e-6);

    // The name holds two type codes, and K is the one expected. A code without a supported type,
    // such as N, gives sstNone instead of a guess.
    EXPECT_EQ(KVIThermocoupleTypeOf(QStringLiteral("KVI-TH-K-TH-J")), instruments::sstTypeK);
    EXPECT_EQ(KVIThermocoupleTypeOf(QStringLiteral("KVI-TH-N")), instruments::sstNone);
    TKVI_THUModule universal(nullptr);
    universal.SetTeds(&AdapterTeds("KVI-TH-UNI"));
    universal.PrepareAdapter();
    EXPECT_EQ(universal.SensorScaling().ScalingType(), instruments::sstTypeT);
}

TEST_F(KVIModulesTest, CheckPlansByLineAndModel)
{
    TKVI_V200Module older(nullptr);
    // The line has to be chosen before PrepareCheck, because the plan is built from it. No TEDS is
    // set, so this plan must not need one.
    older.SetModType(mtJWQ);
    older.PrepareCheck();
    TKVI_V200Module current(nullptr);
    current.PrepareCheck();
    // Collects the reference values of one voltage test in plan order. The cast to a reference
    // throws if the test at that index is of another kind.
    auto references = [](const TKVIModule& AModule, std::size_t AIndex) {
        std::vector<double> result;
        const auto& test = dynamic_cast<const procedure::TAIHVTest&>(*AModule.Tests().at(AIndex));
        for (const auto& point : test.MeasGroup().SingleMeasurements)
            result.push_back(point.Reference);
        return result;
    };
    // The older line checks the range ends in one test and 70 % of the range with zero in a second
    // one. The current line has five evenly spaced points in a single test.
    EXPECT_EQ(references(older, 0), (std::vector<double>{-200, 200}));
    EXPECT_EQ(references(older, 1), (std::vector<double>{-140, 0, 140}));
    EXPECT_EQ(dynamic_cast<const procedure::TAIHVTest&>(*older.Tests().at(0)).MeasGroup().RelErr, 2.0);
    EXPECT_EQ(references(current, 0), (std::vector<double>{-200, -100, 0, 100, 200}));
    // The cast of a pointer gives null for another kind of test, which shows that the second test
    // is no further voltage test. at() still demands that it exists.
    EXPECT_EQ(dynamic_cast<const procedure::TAIHVTest*>(current.Tests().at(1).get()), nullptr);

    // The older accelerometer line: IEPE voltage 25 V and 4 mA, nothing else.
    TKVI_AccModule olderAcc(nullptr);
    olderAcc.SetModType(mtJWQ);
    olderAcc.SetTeds(&AdapterTeds("KVI-ACC"));
    olderAcc.PrepareCheck();
    ASSERT_EQ(olderAcc.Tests().size(), 2u);
    EXPECT_EQ(dynamic_cast<const procedure::TIEPEVoltageTest&>(*olderAcc.Tests().at(0)).Reference, 25.0);
    EXPECT_EQ(dynamic_cast<const procedure::TIEPECurrentTest&>(*olderAcc.Tests().at(1)).Reference, 4.0);

    // A loop-powered adapter of model number 1 expects 21.5 V and 20 mA +- 15 %.
    teds::TTeds& loop = AdapterTeds("KVI-ACC-20mA");
    // The model number is set before PrepareCheck, because the references of the tests are fixed
    // when the plan is built.
    loop.Header().SetModelNumber(1);
    TKVI_AccModule loopAcc(nullptr);
    loopAcc.SetTeds(&loop);
    loopAcc.PrepareCheck();
    EXPECT_EQ(dynamic_cast<const procedure::TIEPEVoltageTest&>(*loopAcc.Tests().at(0)).Reference, 21.5);
    const auto& loopCurrent = dynamic_cast<const procedure::TIEPECurrentTest&>(*loopAcc.Tests().at(1));
    EXPECT_EQ(loopCurrent.Reference, 20.0);
    EXPECT_EQ(loopCurrent.RelErr, 15.0);
    // The expected voltage follows the model number in the TEDS at the time of the call, 23.5 V
    // for number 2, without the plan being built again.
    loop.Header().SetModelNumber(2);
    EXPECT_EQ(loopAcc.GetExpectedIEPEVoltage(), 23.5);
    const auto& hp = dynamic_cast<const procedure::THPFilterTest&>(*loopAcc.Tests().at(2));
    const double f = hp.ExpectedFrequency();
    EXPECT_GT(f, 0);
    EXPECT_NEAR(hp.MaxError(), f < 0.2 ? f * 0.2 : f * 0.1, 1e-12);
    EXPECT_TRUE(hp.NeedsImpedanceCorrection());

    // The high-pass corner is the model's stated one; below 0.2 Hz a fifth of it is allowed,
    // above a tenth; the decay waits 2500 time constants of it in ms, at most 15 s.
    const struct {
        // For 0.8 Hz: error 0.8 * 0.1 = 0.08 and delay 2500 / (2 * pi * 0.8) = 497 ms. For 0.16
        // Hz: error 0.16 * 0.2 = 0.032 and delay 2500 / (2 * pi * 0.16) = 2487 ms. Both delays are
        // far below the 15 s limit.
        const char* Model;
        double Corner, MaxError;
        std::int32_t Delay;
    } corners[] = {{"KVI-ACC", 0.8, 0.08, 497}, {"KVI-ACC-0.16Hz", 0.16, 0.032, 2487}};
    for (const auto& c : corners) {
        SCOPED_TRACE(c.Model);
        TKVI_AccModule acc(nullptr);
        acc.SetTeds(&AdapterTeds(c.Model));
        acc.PrepareCheck();
        // The filter test is looked up by its type, so the loop does not rely on its place in the
        // plan. The first match is taken.
        const procedure::THPFilterTest* filter = nullptr;
        for (const auto& test : acc.Tests())
            if (!filter)
                filter = dynamic_cast<const procedure::THPFilterTest*>(test.get());
        ASSERT_NE(filter, nullptr);
        EXPECT_NEAR(filter->ExpectedFrequency(), c.Corner, 1e-6);
        EXPECT_NEAR(filter->MaxError(), c.MaxError, 1e-6);
        EXPECT_EQ(filter->DecayDelayTime(), c.Delay);
    }
}

TEST_F(KVIModulesTest, TheSpecificationsGeneratorBuildsEveryAdapterPlanWithoutCarrier)
{
    // Registers the adapter classes with the generator. This has to come before the generator is
    // used, or the dictionary would have no modules for the rows.
    InstallSensorAdapterClasses();
    procedure::TAllDevicesSpecsGenerator generator;
    const procedure::TModulesDict& adapters = generator.ModulesDict(procedure::smfKVI);
    ASSERT_GT(adapters.Count(), 0);
    for (std::int32_t i = 0; i < adapters.Count(); ++i) {
        procedure::TModuleProp& entry = adapters.Items(i);
        SCOPED_TRACE(entry.ModuleName().toStdString());
        ASSERT_NE(entry.Module(), nullptr);
        EXPECT_NO_THROW(entry.Module()->WriteSpecsPrepareModule(csAdjustment, 1, false));
        // The check is prepared after the adjustment, so the plan read further down is that of the
        // check.
        EXPECT_NO_THROW(entry.Module()->WriteSpecsPrepareModule(csCheck, 1, false));
        // The rules below hold for the thermocouple adapters with a fixed type; the universal one
        // and the other adapters have passed once both plans are built.
        if (!entry.ModuleName().startsWith(QLatin1String("KVI_TH-")) || entry.ModuleName() == "KVI_TH-UNI")
            continue;
        auto& thermo = dynamic_cast<TKVI_THModule&>(*entry.Module());
        const auto& check = dynamic_cast<const procedure::TTemperatureTest&>(*thermo.Tests().back());
        const double first = check.MeasPoint(0).Reference;
        const double last = check.MeasPoint(check.MeasPointCount() - 1).Reference;
        // The start and end points follow the usable range of the thermocouple type: R and S begin
        // at 0, C is looked at by its upper end of 2300, and the remaining types begin at -150.
        if (entry.ModuleName() == "KVI_TH-R" || entry.ModuleName() == "KVI_TH-S") {
            EXPECT_EQ(first, 0);
            EXPECT_EQ(thermo.ProcedureVersion(), QStringLiteral("1.0"));
        } else if (entry.ModuleName() == "KVI_TH-C") {
            EXPECT_EQ(last, 2300);
            EXPECT_EQ(check.MeasPoint(check.MeasPointCount() - 1).AbsErr, 2);
        } else {
            EXPECT_EQ(first, -150);
        }
    }

    // The generator's own road: one file per adapter row in the "KVI" folder of the check.
    core::TCalOptions options;
    core::SetCalOptions(&options);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    procedure::TAllDevicesSpecsGenerator writer;
    // Answers the generator's question for a base folder with the temporary one. Returning true
    // stands for a confirmed choice.
    writer.SetOnAskBaseFolder([&folder](QString& AFolder) {
        AFolder = folder.path();
        return true;
    });
    // A module that fails is reported in a dialog: none may.
    QStringList failures;
    // The hook replaces the dialogs, which would otherwise wait for a user, and keeps their texts
    // for the check at the end.
    core::SetMessageDialogHook([&failures](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                           core::TModalResult, core::TSoundFile) {
        failures << AMessage;
        return core::mrOk;
    });
    // The expected file names come from the dictionary itself, so a new adapter row is covered
    // without a change here.
    QSet<QString> names;
    for (std::int32_t i = 0; i < writer.ModulesDict(procedure::smfKVI).Count(); ++i)
        names.insert(writer.ModulesDict(procedure::smfKVI).Items(i).ModuleName() + QStringLiteral(".xml"));
    // An exception is turned into a failure on the spot, so the lines below still release the hook
    // and the options, both of which refer to local objects.
    try {
        writer.GenerateSpecs(csCheck);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    const QStringList written = QDir(folder.filePath(QStringLiteral("Check/KVI"))).entryList(QDir::Files);
    core::SetMessageDialogHook(nullptr);
    core::SetCalOptions(nullptr);
    // Carriage returns and line feeds become spaces to keep the failure text on one line. value(0)
    // gives an empty string when there is no failure.
    EXPECT_TRUE(failures.isEmpty()) << failures.value(0).replace(QLatin1Char(0x0d), QLatin1Char(0x20)).replace(QLatin1Char(0x0a), QLatin1Char(0x20)).toStdString();
    // The comparison works in both directions: a missing file fails it as well as an unexpected
    // one. Sets are used because the order has no meaning.
    EXPECT_EQ(QSet<QString>(written.begin(), written.end()), names);
    // The registered classes are static, so they are removed again for the tests that follow.
    procedure::TAllDevicesSpecsGenerator::ResetSpecsModuleClasses();
}

} // namespace
} // namespace velmora::families::adapters

namespace velmora::families::adapters {
namespace {

// A charge calibration adapter of revision 1 holding ANanoFarads in its TEDS, a station set with
// the reference capacitor of ARefPicoFarads assigned to input 1.
class ChargeCalibrationAdapterTest : public KVIModulesTest {
protected:
    void SetUp() override
    {
        // Options and device set are reached through global pointers to members of this fixture,
        // which therefore have to be released in TearDown before the fixture is destroyed.
        core::SetCalOptions(&FOptions);
        FDevices.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi2);
        instruments::SetStandardExternalDevices(&FDevices);
    }
    void TearDown() override
    {
        // A test's hook may capture its local variables, which no longer exist at this point, so
        // it is removed first.
        core::SetMessageDialogHook(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        core::SetCalOptions(nullptr);
    }

    // Builds station and adapter anew and replaces FModule, so a reference returned by an earlier
    // call must not be used afterwards. ARevision is the revision of the station; the adapter
    // itself stays at model number 1. Note the units: nanofarads for the adapter, picofarads for
    // the reference.
    TChargeCalibrationAdapterModule& Adapter(double ANanoFarads, double ARefPicoFarads, std::uint8_t ARevision)
    {
        FDevices.DuvEziProps().SetChargeAdapterType(ARevision);
        instruments::TChargeAdapterPropsList& list = FDevices.ChargeAdapters();
        // Repeated calls in one test would otherwise pile up references with the same serial
        // number.
        list.Clear();
        auto reference = std::make_unique<instruments::TChargeAdapterProps>();
        reference->SetSerialNumber(QStringLiteral("REF1"));
        reference->SetCapacitorValue(ARefPicoFarads);
        reference->SetInitialized(true);
        list.Add(std::move(reference));
        // Assignments name the capacitor by its serial number, and the first entry belongs to
        // input 1.
        list.Assignments() = QStringList{QStringLiteral("REF1")};

        teds::TTeds& tedsModel = AdapterTeds("QRN-PEL-ADAPTER");
        tedsModel.Header().SetModelNumber(1);
        instruments::TChargeAdapterProps own;
        own.SetSerialNumber(QStringLiteral("A123"));
        own.SetCapacitorValue(ANanoFarads);
        own.SetInitialized(true);
        // The view gives access to the first template of the TEDS, so WriteProps stores the
        // capacitor record there. This happens before the module receives the TEDS.
        amplifiers::TTedsTemplateView view(*tedsModel.TemplateArray().GetItem(0));
        own.WriteProps(view);
        FModule = std::make_unique<TChargeCalibrationAdapterModule>(nullptr);
        FModule->SetTeds(&tedsModel);
        return *FModule;
    }

    core::TCalOptions FOptions;
    instruments::TStandardExternalDevices FDevices;
    // Holds a raw pointer to a TEDS owned by the base fixture. Members of the derived class are
    // destroyed first, so the module goes before its TEDS.
    std::unique_ptr<TChargeCalibrationAdapterModule> FModule;
};

TEST_F(ChargeCalibrationAdapterTest, ReferenceCapacitorWindowAndFrequency)
{
    const struct {
        const char* Name;
        // A 10.3 nF adapter counts as 10 nF. The 9500 pF reference is 5 % off that and accepted,
        // while 8500 pF is 15 % off and leaves the plan empty. The plan is also empty when the
        // station's revision differs from the adapter's or is 0.
        double AdapterNF, ReferencePF;
        std::uint8_t Revision;
        double Frequency; // 0: no test
    } cases[] = {
        {"10.3 nF against 9.5 nF", 10.3, 9500, 1, 1000},
        {"10.3 nF against 8.5 nF", 10.3, 8500, 1, 0},
        {"100 nF adapter", 101, 100000, 1, 100},
        {"station revision 2, adapter revision 1", 10.3, 9500, 2, 0},
        {"station without charge adapters", 10.3, 9500, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TChargeCalibrationAdapterModule& module = Adapter(c.AdapterNF, c.ReferencePF, c.Revision);
        module.PrepareAdjustment();
        if (c.Frequency == 0) {
            EXPECT_TRUE(module.Tests().empty());
            continue;
        }
        ASSERT_EQ(module.Tests().size(), 1u);
        const auto& test = dynamic_cast<const procedure::TChargeAdapterTest&>(*module.Tests().front());
        EXPECT_EQ(test.Frequency(), c.Frequency);
        // The test works against the nominal value, not the stored one: 10 nF * 1000 = 10000 pF,
        // although the record says 10.3 nF. The factor converts nanofarads to picofarads.
        EXPECT_NEAR(test.ReferenceCapacitance(), module.GetNominalCapacitance() * 1000, 1e-9);
        EXPECT_NEAR(test.ReferenceCapacitorCapacitance(), c.ReferencePF, 1e-9);
    }
    TChargeCalibrationAdapterModule& ten = Adapter(10.3, 9500, 1);
    // No plan is prepared here, so the record has to be read explicitly before the nominal value
    // is asked for.
    ten.ReadAdapterProps();
    EXPECT_EQ(ten.GetNominalCapacitance(), 10);
}

TEST_F(ChargeCalibrationAdapterTest, AdjustmentAndDateStampWriteTheCapacitorRecordAndRevision)
{
    TChargeCalibrationAdapterModule& module = Adapter(10.3, 9500, 2);
    // Station revision 2, adapter of revision 1: no test; the stamp still writes revision 2.
    module.FixCalibrationDate();
    EXPECT_EQ(module.Teds()->Header().ModelNumber(), 2);
    instruments::TChargeAdapterProps record;
    // The record is read back from the TEDS itself, which proves that the stamp was written there
    // and not just kept in the module.
    amplifiers::TTedsTemplateView view(*module.Teds()->TemplateArray().GetItem(0));
    record.ReadProps(view);
    EXPECT_EQ(record.CertNumber(), KVIChargeAdapterCertificate(QStringLiteral("A123"), core::Now()));
    EXPECT_EQ(record.CalPeriod(), 365);

    // This call destroys the module used above; its reference is not touched again.
    TChargeCalibrationAdapterModule& none = Adapter(10.3, 9500, 0);
    // With station revision 0 there is no revision to write. The exception has to come before the
    // model number is changed, which the next line confirms.
    EXPECT_THROW(none.FixCalibrationDate(), core::Exception);
    EXPECT_EQ(none.Teds()->Header().ModelNumber(), 1) << "the model number keeps its value";
}

TEST_F(ChargeCalibrationAdapterTest, AFirstGenerationBoardNeedsTheDAQApplicationAndWithoutItNothingChanges)
{
    QStringList dialogs;
    core::SetMessageDialogHook([&dialogs](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
        dialogs << AMessage;
        // Answers a dialog with its own default button, so the sequence runs through without a
        // user.
        return ADefault;
    });
    FDevices.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi1v3);
    // A path that does not exist makes the start of the application fail in a predictable way.
    FDevices.SetMarokinFilename(QStringLiteral("/nonexistent/Marokin"));
    TChargeCalibrationAdapterModule& module = Adapter(10.3, 9500, 2);
    module.FixCalibrationDate();
    // last() must not be called on an empty list, so the test stops here if no dialog came up.
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_EQ(dialogs.last(), QStringLiteral("Marokin failed to start.")) << dialogs.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(module.Teds()->Header().ModelNumber(), 1) << "the date stamp did not run";
    instruments::TChargeAdapterProps record;
    amplifiers::TTedsTemplateView view(*module.Teds()->TemplateArray().GetItem(0));
    record.ReadProps(view);
    // A completed stamp would have written exactly this certificate, as the test before shows. A
    // different one means that the record in the TEDS was left alone.
    EXPECT_NE(record.CertNumber(), KVIChargeAdapterCertificate(QStringLiteral("A123"), core::Now()));
}

} // namespace
} // namespace velmora::families::adapters
