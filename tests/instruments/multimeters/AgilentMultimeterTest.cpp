// The multimeter drivers against the station's multimeters (34465A on a loopback TCP port, 34401A
// on a pseudo-terminal), the range and bandwidth choices and the parsing of sampled readings.
#include "instruments/multimeters/AgilentMultimeter.h"
#include "instruments/multimeters/SimulatedMultimeter.h"

#include "core/measurement/MeasurementListUnit.h"
#include "core/runtime/Exception.h"
#include "instruments/InstrumentDriverFixtures.h"
#include "platform/station/instruments/InstrumentHost.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cmath>

namespace velmora::instruments {
namespace {

namespace station = platform::station;

// The pairs straddle the two switch points: 19 still gives 3 while 20 gives 20, and 199 still
// gives 20 while 200 gives 200. The result is the largest of 3, 20 and 200 that does not exceed
// the frequency, and 0 falls back to 3.
TEST(AgilentChoices, AcBandwidthAtItsEdges)
{
    const std::pair<int, int> cases[] = {{0, 3}, {19, 3}, {20, 20}, {199, 20}, {200, 200}, {100000, 200}};
    for (const auto& [frequency, bandwidth] : cases) {
        SCOPED_TRACE(frequency);
        EXPECT_EQ(AgilentACBandwidth(frequency), bandwidth);
    }
}

TEST(AgilentChoices, DcCurrentRangeByModelAndExpectedValue)
{
    struct TCase {
        double Expected;
        TMultimeterSubType SubType;
        double Range;
    };
    // A small expected value shows the model difference: 5e-7 A selects 1e-6 on the 34465A and
    // 34470A, but 1e-4 on the 34410A. An upper limit belongs to its range, so 1e-3 selects 1e-3
    // and 3 selects 3. The 5 A case returns 0 without throwing.
    const TCase cases[] = {
        {5e-5, mst34410A, 1e-4}, {5e-5, mst34465A, 1e-4}, {5e-7, mst34465A, 1e-6}, {5e-7, mst34470A, 1e-6},
        {5e-7, mst34410A, 1e-4}, {1e-3, mst34401A, 1e-3}, {3, mst34410A, 3},      {5, mst34410A, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(AgilentDCCurrentRange(c.Expected, c.SubType), c.Range);
    }
    // Zero, negative values and 7 A throw, unlike the 5 A case above, which only returns 0, so a
    // caller has to deal with both outcomes.
    for (const double outside : {0.0, -1e-3, 7.0}) {
        try {
            AgilentDCCurrentRange(outside, mst34410A);
            // ADD_FAILURE records the missing exception and lets the loop go on to the next value,
            // where FAIL would leave the test.
            ADD_FAILURE() << outside;
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Expected current out of range."));
        }
    }
}

TEST(AgilentChoices, ReadingsLoseTheBlockHeaderOnlyOnTheFirstValue)
{
    // In "#231" the 2 announces two length digits and 31 is the length, which covers the first two
    // values and their comma (15 + 1 + 15). The text after that is still parsed, and a field that
    // is not a number becomes NaN instead of being dropped.
    const QList<double> values = ParseAgilentReadings(QStringLiteral("#231+1.00000000E+00,+5.00000000E-01,junk"));
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values.at(0), 1.0);
    EXPECT_EQ(values.at(1), 0.5);
    EXPECT_TRUE(std::isnan(values.at(2)));
    EXPECT_EQ(ParseAgilentReadings(QStringLiteral("+2.5E-01")), QList<double>{0.25});
}

// Members are destroyed in reverse order, so the driver goes first, while the endpoint can still
// take its last commands, and the endpoint goes before the meter that answers for it.
class Agilent34465AOnStation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The answer function is in place before the endpoint starts, so the first command already
        // finds the meter. Connecting is left to the tests, because one of them has to write its
        // table file first.
        FEndpoint.SetAnswerFunction(FMeter.AnswerFunction());
        ASSERT_TRUE(FEndpoint.Start());
        FDriver.DeviceInterface()->SetIPAddress(FEndpoint.Address());
        FDriver.DeviceInterface()->SetPort(FEndpoint.Port());
    }
    drivertests::TScratchTemplates FTemplates;
    std::shared_ptr<drivertests::TAtomicSteppingClock> FClock = std::make_shared<drivertests::TAtomicSteppingClock>();
    core::TScopedClock FScopedClock{FClock};
    // The meter samples on the program's clock, as the station's meters do.
    station::TSimulatedAgilentMultimeter FMeter{station::smm34465A, [] { return core::NowMs(); }};
    station::TTcpInstrumentEndpoint FEndpoint;
    TAgilent34410A FDriver;
};

TEST_F(Agilent34465AOnStation, IdentifiesLoadsItsTableAndReadsDcVoltageWithTheTabledUncertainty)
{
    // 0.0015 % of the reading + 0.0004 % of the 10 V range, quoted at 95 %: for 5 V the standard
    // uncertainty is (5 * 0.0015 / 100 + 0.0004 / 100 * 10) / 1.95996398454005 = 5.867e-5 V
    FTemplates.WriteTable(QStringLiteral("Keysight34465A.xml"),
                          "<DMMUncertainties><ConfidenceLevel>0</ConfidenceLevel><DCVoltage>"
                          "<Uncertainty><MaxRange>1</MaxRange><AbsUncert>1</AbsUncert><RelUncert>1</RelUncert></Uncertainty>"
                          "<Uncertainty><MaxRange>10</MaxRange><AbsUncert>0.0004</AbsUncert><RelUncert>0.0015</RelUncert></Uncertainty>"
                          "</DCVoltage></DMMUncertainties>");
    ASSERT_TRUE(FDriver.Connect());
    EXPECT_EQ(FDriver.MultimeterSubType(), mst34465A);
    EXPECT_EQ(FDriver.Company(), QStringLiteral("Keysight Technologies"));
    EXPECT_EQ(FDriver.SerialNumber(), QStringLiteral("MY54500001"));
    EXPECT_EQ(QFileInfo(FDriver.Uncertainties().FileName()).fileName(), QStringLiteral("Keysight34465A.xml"));
    EXPECT_EQ(FDriver.GetMaxSamples(), 50000);
    EXPECT_FALSE(FDriver.SupportsRawVoltageMeasurement());

    FDriver.Uncertainties().SetOutputConfidenceLevel(clStandard);
    FMeter.SetMeasuredValue(station::smfDCVoltage, 5);
    // Connecting can leave commands on the way that need no reply. Clearing the list before they
    // arrive would let them slip into the exact comparison below.
    drivertests::LetTheWireCatchUp();
    FMeter.ClearReceivedCommands();
    EXPECT_DOUBLE_EQ(FDriver.GetDCValue(), 5.0);
    EXPECT_EQ(FMeter.ReceivedCommands(),
              (QStringList{"CONF:VOLT:DC", "VOLT:IMP:AUTO ON", "VOLT:DC:NPLC 10", "READ?", "SENS:VOLT:DC:RANG?"}));
    EXPECT_TRUE(FMeter.State().InputImpedanceAuto);
    EXPECT_EQ(FDriver.Range(), 10.0);
    // The range answered by the meter selects the table row. The row for 1 V would give (5 * 0.01
    // + 1 * 0.01) / 1.96, about 0.03 V, so a wrong row cannot pass the tolerance.
    EXPECT_NEAR(FDriver.LastUncertainty(), 5.867e-5, 1e-8);

    FDriver.SetVoltageInputImpedance(QStringLiteral("10M"));
    FDriver.GetDCValue();
    EXPECT_FALSE(FMeter.State().InputImpedanceAuto);
    // The list was not cleared after the first reading, so it holds the commands of both; the
    // single OFF comes from the reading after the impedance change.
    EXPECT_EQ(FMeter.ReceivedCommands().count(QStringLiteral("VOLT:IMP:AUTO OFF")), 1);
}

TEST_F(Agilent34465AOnStation, DcCurrentOnAFixedRangeAndTheErrorsOfTheExpectedValue)
{
    ASSERT_TRUE(FDriver.Connect());
    FMeter.SetMeasuredValue(station::smfDCCurrent, 5e-7);
    drivertests::LetTheWireCatchUp();
    FMeter.ClearReceivedCommands();
    // The expected value, not the meter, chooses the range here: 5e-7 A leads to 1e-6 in the CONF
    // command, and the query after the reading confirms it.
    EXPECT_DOUBLE_EQ(FDriver.GetDCAValue(5e-7, false), 5e-7);
    EXPECT_EQ(FMeter.ReceivedCommands(), (QStringList{"CONF:CURR:DC 1E-6", "CURR:DC:NPLC 10", "READ?", "CURR:DC:RANG?"}));
    EXPECT_EQ(FDriver.Range(), 1e-6);
    EXPECT_TRUE(std::isnan(FDriver.LastUncertainty())) << "no table file: every look-up is NaN";

    FMeter.ClearReceivedCommands();
    // For 5 A there is no CONF and no READ?, just the range query, and the result is NaN. At 7 A
    // the call throws instead.
    EXPECT_TRUE(std::isnan(FDriver.GetDCAValue(5, false)));
    EXPECT_EQ(FMeter.ReceivedCommands(), QStringList{"CURR:DC:RANG?"}) << "above 3 A nothing is measured";
    EXPECT_THROW(FDriver.GetDCAValue(7, false), core::Exception);
}

TEST_F(Agilent34465AOnStation, DecaySamplesComeBackWithoutTheBlockHeader)
{
    ASSERT_TRUE(FDriver.Connect());
    // The value changes with the clock but stays between 0 and 6, so a NaN in the list can only
    // come from the transfer or the parsing.
    FMeter.SetMeasuredValueSource([](station::TSimMultimeterFunction, std::int64_t ANowMs) {
        return static_cast<double>(ANowMs % 7);
    });
    // 50001 ms at 1 ms spacing asks for 50001 samples, one more than the 50000 this model reports
    // as its maximum.
    EXPECT_THROW(FDriver.ConfigureVoltageDecayMeasurement(10, 50001, 1), core::Exception);
    FDriver.ConfigureVoltageDecayMeasurement(10, 30, 10); // 3 samples 10 ms apart
    drivertests::LetTheWireCatchUp();
    EXPECT_EQ(FMeter.State().SampleCount, 3);
    EXPECT_DOUBLE_EQ(FMeter.State().SampleInterval, 0.01);
    FDriver.StartDecayMeasurement();
    // The caller waits out the decay; R? then hands over the samples taken so far.
    drivertests::LetTheWireCatchUp();
    core::SleepMs(30);
    // The list's spacing is in seconds and matches the 10 ms configured above.
    core::TMeasurementList list(0.01);
    FDriver.EndDecayMeasurement(list);
    ASSERT_EQ(list.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(std::isnan(list[i])) << i;
    drivertests::LetTheWireCatchUp();
    EXPECT_EQ(FMeter.ReceivedCommands().mid(FMeter.ReceivedCommands().size() - 2), (QStringList{"ABOR", "*RST"}));
}

TEST(Agilent34401AOnStation, SerialModelIdentifiesAndUsesItsOwnCommandForms)
{
    // the serial poll loops need a clock that does not outrun the wire
    core::TScopedClock scoped(std::make_shared<drivertests::TCompressedClock>());
    station::TSimulatedAgilentMultimeter meter(station::smm34401A);
    station::TPtyInstrumentEndpoint endpoint;
    endpoint.SetAnswerFunction(meter.AnswerFunction());
    ASSERT_TRUE(endpoint.Start());
    {
        // The driver lives in its own block so that its destructor runs while the meter and the
        // endpoint still exist and can be checked afterwards.
        TAgilent34401A driver;
        driver.DeviceInterface()->SetSerialPort(endpoint.PortName());
        // This serial number survives the connect, whereas the 34465A replaces its own with the
        // one from the meter.
        driver.SetSerialNumber(QStringLiteral("from settings"));
        ASSERT_TRUE(driver.Connect());
        EXPECT_EQ(driver.MultimeterSubType(), mst34401A);
        EXPECT_EQ(driver.Company(), QStringLiteral("Agilent"));
        EXPECT_EQ(driver.Model(), QStringLiteral("34401A"));
        EXPECT_EQ(driver.SerialNumber(), QStringLiteral("from settings"));
        EXPECT_TRUE(driver.IsConnected());
        drivertests::LetTheWireCatchUp();
        EXPECT_TRUE(meter.State().Remote);

        meter.SetMeasuredValue(station::smfACVoltage, 0.5);
        meter.ClearReceivedCommands();
        EXPECT_DOUBLE_EQ(driver.GetACValue(50), 0.5);
        // 50 Hz lies between 20 and 199, so the bandwidth command carries 20.
        EXPECT_EQ(meter.ReceivedCommands(), (QStringList{"CONF:VOLT:AC", "DET:BAND 20", "READ?", "SENS:VOLT:AC:RANG?"}));
        EXPECT_EQ(driver.Range(), 1.0);
        EXPECT_EQ(driver.Frequency(), 50.0);
    }
    drivertests::LetTheWireCatchUp();
    EXPECT_FALSE(meter.State().Remote) << "destroying the driver returns the meter to local";
}

TEST(SimulatedMultimeter, ConnectsAtOnceAndReadsZero)
{
    TSimulatedMultimeter meter;
    ASSERT_TRUE(meter.Connect());
    EXPECT_TRUE(meter.IsConnected());
    EXPECT_EQ(meter.Model(), QStringLiteral("Simulator"));
    // One sum covers seven readings, and a NaN in any of them would make the sum NaN and fail the
    // comparison.
    EXPECT_EQ(meter.GetDCValue() + meter.GetACValue(50) + meter.GetDCAValue(1, false) + meter.GetACAValue(50) +
                  meter.GetResistance() + meter.GetRawSample() + meter.LastUncertainty(),
              0.0);
    EXPECT_TRUE(std::isnan(meter.GetExtTriggeredDCValue()));
}

} // namespace
} // namespace velmora::instruments
