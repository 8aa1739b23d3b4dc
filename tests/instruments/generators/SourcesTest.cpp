// The AC source, the DC supply and the function generator against the station's instruments, the
// simulated calibrator of the simulation option and the reference transducer's settings record.
#include "instruments/generators/KeysightFunctionGenerator.h"
#include "instruments/generators/PowerSourceSignalGenerator.h"
#include "instruments/generators/SimulatedSignalGenerator.h"
#include "instruments/InstrumentTestHelpers.h"
#include "instruments/settings/ReferenceNolvo.h"

#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/InstrumentDriverFixtures.h"
#include "platform/station/instruments/InstrumentHost.h"
#include "platform/station/instruments/SimulatedChromaSource.h"
#include "platform/station/instruments/SimulatedKeysightFunctionGenerator.h"
#include "platform/station/instruments/SimulatedTDKLambdaSupply.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::instruments {
namespace {

namespace station = platform::station;

// Plain commands of these sources are followed by fixed pauses of up to 10 s: a compressed clock
// shortens them, and the tests let the wire catch up before they look at the instrument.
class SourceOnStation : public ::testing::Test {
protected:
    std::shared_ptr<drivertests::TCompressedClock> FClock = std::make_shared<drivertests::TCompressedClock>();
    // Must stay below FClock: members are initialized in order of declaration, and this one needs
    // the finished clock. Drivers that are local to a test are destroyed before the fixture, so
    // they run on the compressed clock to their end.
    core::TScopedClock FScopedClock{FClock};
    drivertests::TDialogRecorder FDialogs;
};

TEST_F(SourceOnStation, AcSourceIdentifiesSetsItsOutputAndReadsItBack)
{
    station::TSimulatedChromaSource source;
    station::TPtyInstrumentEndpoint endpoint;
    endpoint.SetAnswerFunction(source.AnswerFunction());
    ASSERT_TRUE(endpoint.Start());
    // Declared after the source and the endpoint, so it is destroyed before them and its port
    // still exists while it shuts down.
    TChroma61505SignalGenerator driver;
    driver.DeviceInterface()->SetSerialPort(endpoint.PortName());
    ASSERT_TRUE(driver.Connect());
    EXPECT_EQ(driver.Company(), QStringLiteral("Chroma ATE"));
    // The simulated source reports model and serial number separately, and the driver joins them:
    // 61505 followed by 000123.
    EXPECT_EQ(driver.SerialNumber(), QStringLiteral("61505000123")) << "the model in front of the serial field";
    EXPECT_TRUE(driver.IsConnected());

    driver.Initialize();
    driver.SetACVoltage(230, 50);
    drivertests::LetTheWireCatchUp();
    EXPECT_TRUE(source.IsRemote());
    EXPECT_TRUE(source.IsOutputOn());
    EXPECT_EQ(source.AppliedVoltage(), 230.0);
    EXPECT_EQ(source.Frequency(), 50.0);
    EXPECT_DOUBLE_EQ(driver.Voltage(), 230.0);
    EXPECT_DOUBLE_EQ(driver.Frequency(), 50.0);

    // Disconnecting does more than close the port: it switches the output off and returns the
    // source to local control. These commands also need time on the wire before the source is
    // checked.
    driver.Disconnect();
    drivertests::LetTheWireCatchUp();
    EXPECT_FALSE(source.IsOutputOn());
    EXPECT_FALSE(source.IsRemote());
}

TEST_F(SourceOnStation, AcSourceWithAnEmptyIdentificationConnectsButIsNotConnected)
{
    station::TSimulatedChromaSource source;
    station::TPtyInstrumentEndpoint endpoint;
    endpoint.SetAnswerFunction(source.AnswerFunction());
    ASSERT_TRUE(endpoint.Start());
    {
        // nothing answers: a stepping clock lets the identification's 10 s pass at once
        core::TScopedClock stepping(std::make_shared<drivertests::TAtomicSteppingClock>());
        source.SetSilent(true);
        TChroma61505SignalGenerator driver;
        driver.DeviceInterface()->SetSerialPort(endpoint.PortName());
        // Silence is not treated as a wrong instrument: Connect succeeds without a dialog, and
        // only IsConnected tells that nothing was identified. Callers that need a real source must
        // ask both.
        EXPECT_TRUE(driver.Connect());
        EXPECT_FALSE(driver.IsConnected());
        EXPECT_TRUE(FDialogs.Messages().isEmpty());
    }
    source.SetSilent(false);
    // Now the source answers, but with another model. This is the opposite case: Connect itself
    // fails, reports the model in a dialog and closes the port. The first driver and the stepping
    // clock ended with the block above, so the port is free again.
    source.SetIdentity(QStringLiteral("Chroma ATE"), QStringLiteral("61702"), QStringLiteral("1"), QStringLiteral("1"));
    TChroma61505SignalGenerator other;
    other.DeviceInterface()->SetSerialPort(endpoint.PortName());
    EXPECT_FALSE(other.Connect());
    EXPECT_EQ(FDialogs.Messages(), QStringList{QStringLiteral("Unsupported CHROMA model: 61702")});
    EXPECT_FALSE(other.DeviceInterface()->IsConnected());
}

TEST_F(SourceOnStation, DcSupplyConnectsAddressedRemoteAndWithItsOutputOff)
{
    station::TSimulatedTDKLambdaSupply supply;
    station::TPtyInstrumentEndpoint endpoint;
    endpoint.SetAnswerFunction(supply.AnswerFunction());
    ASSERT_TRUE(endpoint.Start());
    TTDKLambdaGS10_1000SignalGenerator driver;
    driver.DeviceInterface()->SetSerialPort(endpoint.PortName());
    ASSERT_TRUE(driver.Connect());
    EXPECT_EQ(driver.Model(), QStringLiteral("GS10-1000"));
    EXPECT_EQ(driver.SerialNumber(), QStringLiteral("1A2345-0001"));
    // The checks before this point use what the driver already holds, while the next ones look at
    // the supply itself and must wait for the last commands to arrive.
    drivertests::LetTheWireCatchUp();
    EXPECT_TRUE(supply.IsAddressed());
    EXPECT_TRUE(supply.IsRemote());
    EXPECT_FALSE(supply.IsOutputOn());

    driver.SetVoltage(1);
    driver.SetCurrent(500);
    // Connecting leaves the output off, so the voltage and current set above take effect at the
    // output only with this call.
    driver.EnterOperateMode();
    drivertests::LetTheWireCatchUp();
    EXPECT_EQ(supply.OutputCurrent(), 500.0);
    EXPECT_DOUBLE_EQ(driver.Current(), 500.0);
    EXPECT_DOUBLE_EQ(driver.Voltage(), 1.0);
}

TEST_F(SourceOnStation, FunctionGeneratorKeepsItsLimitsAndSendsTheValueInForce)
{
    station::TSimulatedKeysightFunctionGenerator generator;
    station::TTcpInstrumentEndpoint endpoint;
    endpoint.SetAnswerFunction(generator.AnswerFunction());
    ASSERT_TRUE(endpoint.Start());
    TKeysight33500FunctionGenerator driver;
    driver.DeviceInterface()->SetIPAddress(endpoint.Address());
    driver.DeviceInterface()->SetPort(endpoint.Port());
    ASSERT_TRUE(driver.Connect());
    EXPECT_EQ(driver.SubType(), kfgs33509B);
    EXPECT_EQ(driver.Description(), QStringLiteral("Function generator"));

    driver.SetFrequency(1000);
    generator.ClearReceivedCommands();
    // 30 MHz is beyond the limit and is not taken. The driver keeps 1000 Hz and sends that value
    // again, so exactly one command is expected, and it carries the old frequency.
    driver.SetFrequency(3e7);
    EXPECT_EQ(driver.Frequency(), 1000.0);
    EXPECT_EQ(generator.ReceivedCommands(), QStringList{QStringLiteral("SOUR1:FREQ 1000")});
    driver.SetTerminationLoad(std::numeric_limits<double>::infinity());
    driver.SetFunctionShape(TSignalGenerator::fsSquare);
    // A second channel is not accepted: the driver stays on channel 1, and the load command
    // checked at the end is therefore addressed to OUTP1.
    driver.SetChannel(2);
    EXPECT_EQ(driver.Channel(), 1);
    driver.EnterOperateMode();
    drivertests::LetTheWireCatchUp();
    // Taken once after the wire has caught up, so the checks below look at one and the same state.
    const station::TSimFunctionGeneratorChannel channel = generator.Channel();
    EXPECT_EQ(channel.Frequency, 1000.0);
    EXPECT_TRUE(std::isinf(channel.Load));
    EXPECT_EQ(channel.Function, QStringLiteral("SQU"));
    EXPECT_TRUE(channel.OutputOn);
    EXPECT_TRUE(generator.ReceivedCommands().contains(QStringLiteral("OUTP1:LOAD INF")));
}

TEST(SimulatedSignalGenerator, ConnectsAtOnceAsTheSimulator)
{
    TSimulatedSignalGenerator generator;
    ASSERT_TRUE(generator.Connect());
    EXPECT_EQ(generator.Model(), QStringLiteral("Simulator"));
    EXPECT_EQ(generator.Description(), QStringLiteral("Calibrator"));
    // The setter has no effect on the read-back, which stays at 0. Code running against the
    // simulator cannot expect its settings to come back.
    generator.SetVoltage(10);
    EXPECT_EQ(generator.Voltage(), 0.0);
    EXPECT_TRUE(generator.Grounded());
    EXPECT_TRUE(generator.SupportsThermocouple());
    EXPECT_FALSE(generator.SupportsResistance());
    // Starts at 1 so that the reset to 0 by the failed measurement can be seen.
    double value = 1;
    EXPECT_FALSE(generator.MeasureTCTemperature(value));
    EXPECT_EQ(value, 0.0);
}

TEST(ReferenceNolvo, TypeIsClampedAndTheDueDateSurvivesALocaleChange)
{
    const core::TDateTime due = core::EncodeDate(2027, 3, 1);
    QString text;
    {
        // The record is written under German settings and read back further down under US
        // settings. The string declared outside this block carries the XML from one to the other.
        TScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
        TReferenceNolvo nolvo;
        nolvo.SetDueDate(due);
        nolvo.SetModelType(TReferenceNolvo::ModelTypeSimulated);
        core::TXMLSetup setup;
        setup.CreateXmlDocument(QStringLiteral("Nolvo"), 1);
        setup.SetWriteDefault(true);
        // UpdateXML works in both directions: here it writes the record into the document, and
        // after SetWrite(false) the same call reads it.
        nolvo.UpdateXML(setup, setup.StartNode());
        QStringList names;
        for (int i = 0; i < setup.GetChildCount(setup.StartNode()); ++i)
            names << setup.GetNodeName(setup.GetChild(setup.StartNode(), i));
        // Compares the order as well as the names, so a renamed, moved or added element fails
        // here.
        EXPECT_EQ(names, (QStringList{"Used", "DueDate", "Type", "DeviceCompany", "DeviceSerial", "CertificateNo", "Shunt",
                                      "Offset", "DeviceName", "DeviceDescription", "TransformerRation"}));
        EXPECT_EQ(setup.GetNodeText(setup.FindNode(setup.StartNode(), QStringLiteral("DueDate"))), QStringLiteral("01.03.2027"));
        EXPECT_EQ(setup.GetNodeText(setup.FindNode(setup.StartNode(), QStringLiteral("Type"))), QStringLiteral("-1"));
        setup.SaveToString(text, false);
    }
    TScopedLocale us(QLocale(QLocale::English, QLocale::UnitedStates));
    struct TCase {
        QString Xml;
        std::uint8_t Model;
        int Ratio;
    };
    // The first case reads back the document written above. In the last one -7 lies below the
    // valid types and ends at the simulated type with ratio 1, while type 5 gives ratio 2000.
    const TCase cases[] = {
        {text, TReferenceNolvo::ModelTypeSimulated, 1},
        {QStringLiteral("<N><Type>5</Type></N>"), TReferenceNolvo::ModelType2000N, 2000},
        {QStringLiteral("<N><Type>-7</Type></N>"), TReferenceNolvo::ModelTypeSimulated, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Xml.toStdString());
        core::TXMLSetup setup;
        ASSERT_TRUE(setup.LoadFromString(c.Xml, true));
        setup.SetWrite(false);
        TReferenceNolvo back;
        back.UpdateXML(setup, setup.StartNode());
        EXPECT_EQ(back.ModelType(), c.Model);
        EXPECT_EQ(back.TransformerRation(), c.Ratio);
    }
    core::TXMLSetup setup;
    ASSERT_TRUE(setup.LoadFromString(text, true));
    setup.SetWrite(false);
    TReferenceNolvo back;
    back.UpdateXML(setup, setup.StartNode());
    // The day and month are chosen so that a mix-up shows: "01.03.2027" read in the US order would
    // be 3 January and not 1 March.
    EXPECT_EQ(back.DueDate(), due);
    // The test never sets a device name, so this one goes with the simulated type.
    EXPECT_EQ(back.DeviceName(), QStringLiteral("NOLVO-simulated"));
}

} // namespace
} // namespace velmora::instruments
