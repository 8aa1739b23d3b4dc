// The calibrator driver against the station's calibrator on a pseudo-terminal: identification and
// accuracy table, the operate rules, load compensation, thermocouples, the read-backs and a
// calibrator that does not take a setting.
#include "instruments/generators/FlukeSignalGenerator.h"

#include "instruments/InstrumentDriverFixtures.h"
#include "platform/station/instruments/InstrumentHost.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <mutex>

namespace velmora::instruments {
namespace {

namespace station = platform::station;

// Lines travel from the driver through the pseudo-terminal to the answer function, which hands
// them to the simulated calibrator. A test can therefore check both ends: what the driver reports
// and what the calibrator received and applied. Each test begins with Start or
// ConnectAndInitialize, because the pointers are empty until then.
class FlukeOnStation : public ::testing::Test {
protected:
    // Builds the chain from the instrument outwards and stops short of connecting, so a test can
    // still change the calibrator's identity before Connect asks for it. A second call in the same
    // test replaces all three objects, which is how one test goes through several models.
    void Start(const QString& AModel)
    {
        FCalibrator = std::make_unique<station::TSimulatedFlukeCalibrator>(AModel);
        FCalibrator->SetSettlingTimeMs(20);
        FEndpoint = std::make_unique<station::TPtyInstrumentEndpoint>();
        // The calibrator's own answer function is captured by value, while the garbled answer is
        // looked up again for each line, so a test can switch it on and off without restarting the
        // endpoint. Only the exact line "OUT?" is replaced: a setting such as "OUT 100OHM" still
        // reaches the calibrator.
        FEndpoint->SetAnswerFunction([this, answer = FCalibrator->AnswerFunction()](const QByteArray& ALine) {
            std::lock_guard lock(FGarbleLock);
            if (!FGarbledOutAnswer.isEmpty() && ALine == "OUT?")
                return station::ReplyNow(FGarbledOutAnswer);
            return answer(ALine);
        });
        ASSERT_TRUE(FEndpoint->Start());
        FDriver = std::make_unique<TFlukeSignalGenerator>();
        // The port name is taken from the endpoint once it has started, so the driver opens the
        // pseudo-terminal of this very test.
        FDriver->DeviceInterface()->SetSerialPort(FEndpoint->PortName());
    }
    void ConnectAndInitialize(const QString& AModel)
    {
        Start(AModel);
        ASSERT_TRUE(FDriver->Connect());
        FDriver->Initialize();
        // Drops the commands of identification and initialization, so that Commands().first() in a
        // test is the first command of the setter under test.
        FCalibrator->ClearReceivedCommands();
    }
    void TearDown() override
    {
        // The driver goes first, while its port still exists, and then the endpoint. Leaving this
        // to the destructor would not do: members die in reverse order of declaration, so
        // FGarbleLock and FGarbledOutAnswer would be gone while the endpoint's answer function
        // could still use them.
        FDriver.reset();
        FEndpoint.reset();
    }
    QStringList Commands() const { return FCalibrator->ReceivedCommands(); }
    // What the calibrator sends to "OUT?" in place of its own answer; empty for its own answer.
    void GarbleOutAnswer(const QByteArray& AAnswer)
    {
        // Takes the same lock as the answer function, so the byte array is not replaced while a
        // line is being answered.
        std::lock_guard lock(FGarbleLock);
        FGarbledOutAnswer = AAnswer;
    }

    drivertests::TScratchTemplates FTemplates;
    drivertests::TDialogRecorder FDialogs;
    std::unique_ptr<station::TSimulatedFlukeCalibrator> FCalibrator;
    std::unique_ptr<station::TPtyInstrumentEndpoint> FEndpoint;
    std::unique_ptr<TFlukeSignalGenerator> FDriver;
    std::mutex FGarbleLock;
    QByteArray FGarbledOutAnswer;
};

TEST_F(FlukeOnStation, IdentificationSelectsSubtypeTableAndCurrentTerminals)
{
    // The last two columns pin down where the high-current terminals take over. With true at 3.0 A
    // the limit is inclusive, the 5540A changes over only above 3.0 A, and the 5720A and 5730A do
    // not change over at either value.
    struct TCase {
        const char* Model;
        TFlukeSubType SubType;
        const char* Table;
        bool HighAt3A;
        bool HighAt3_1A;
    };
    const TCase cases[] = {
        {"5520A", fst5520, "Fluke5520A.xml", true, true},
        {"5502E", fst5502, "Fluke5502E.xml", true, true},
        {"5540A", fst5540, "Fluke5540A.xml", false, true},
        {"5720A", fst5720, "Fluke5720A.xml", false, false},
        {"5730A", fst5730, "Fluke5730A.xml", false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Model);
        Start(QLatin1String(c.Model));
        ASSERT_TRUE(FDriver->Connect());
        EXPECT_EQ(FDriver->FlukeSubType(), c.SubType);
        EXPECT_EQ(FDriver->Company(), QStringLiteral("FLUKE"));
        EXPECT_EQ(FDriver->Model(), QLatin1String(c.Model));
        EXPECT_EQ(FDriver->SerialNumber(), QStringLiteral("9100123"));
        EXPECT_EQ(FDriver->Description(), QStringLiteral("Calibrator"));
        EXPECT_EQ(QFileInfo(FDriver->Uncertainties().FileName()).fileName(), QLatin1String(c.Table));
        EXPECT_TRUE(FDriver->IsConnected());
        // Just below the limit no model in the table uses the high-current terminals, so together
        // with the next check this brackets the switch between 2.99 A and 3.0 A.
        EXPECT_FALSE(FDriver->NeedsHighCurrentOutput(2.99, 0));
        EXPECT_EQ(FDriver->NeedsHighCurrentOutput(3.0, 0), c.HighAt3A);
        // The negative current shows that the magnitude decides: a signed comparison would put
        // -3.1 A below any positive limit and give false for the 5520A.
        EXPECT_EQ(FDriver->NeedsHighCurrentOutput(-3.1, 0), c.HighAt3_1A);
    }
    EXPECT_TRUE(FDialogs.Messages().isEmpty());
}

TEST_F(FlukeOnStation, UnsupportedModelFailsWithOneDialogAndTheUnknownTable)
{
    Start(QStringLiteral("5520A"));
    // The identity has to change between Start and Connect, because Connect reads it. The company
    // stays FLUKE, so it is the model number 9100 alone that is refused.
    FCalibrator->SetIdentity(QStringLiteral("FLUKE"), QStringLiteral("9100"), QStringLiteral("1"), QStringLiteral("1.0"));
    EXPECT_FALSE(FDriver->Connect());
    EXPECT_EQ(FDialogs.Messages(), QStringList{QStringLiteral("Unsupported FLUKE model: 9100")});
    // A table is selected even though the connect failed, so Uncertainties() still names a file
    // afterwards.
    EXPECT_EQ(QFileInfo(FDriver->Uncertainties().FileName()).fileName(), QStringLiteral("Unknown.xml"));
    EXPECT_FALSE(FDriver->DeviceInterface()->IsConnected()) << "the port is closed after the failed connect";
}

TEST_F(FlukeOnStation, InitializeLeavesTheCalibratorRemoteAtZeroVoltsInOperate)
{
    Start(QStringLiteral("5520A"));
    ASSERT_TRUE(FDriver->Connect());
    FCalibrator->ClearReceivedCommands();
    FDriver->Initialize();
    const QStringList commands = Commands();
    ASSERT_GE(commands.size(), 7);
    // The opening six commands are compared with their order, and so are the closing two. What is
    // sent between them is left open, so a change to how the output is brought to zero does not
    // break this test.
    EXPECT_EQ(commands.mid(0, 6), (QStringList{"REMOTE", "*RST", "*CLS", "TEMP_STD ITS_90", "EARTH OPEN", "*OPC?"}));
    EXPECT_EQ(commands.mid(commands.size() - 2), (QStringList{"OPER", "*OPC?"}));
    EXPECT_TRUE(FCalibrator->IsOperate());
    EXPECT_EQ(FCalibrator->AppliedValue(), 0.0);
}

// 5520: 40 V at 1 kHz after 10 V DC crosses the 33 V threshold and switches DC to AC: the
// calibrator drops to standby, and the driver sends "OPER" once the output has settled.
TEST_F(FlukeOnStation, AcVoltageAboveThresholdAfterDcReturnsToOperateAfterSettling)
{
    ConnectAndInitialize(QStringLiteral("5520A"));
    // Leaves the calibrator in operate at 10 V DC, so the standby that follows can only come from
    // the AC setting.
    FDriver->SetVoltage(10);
    EXPECT_TRUE(FCalibrator->IsOperate());
    FCalibrator->ClearReceivedCommands();

    FDriver->SetACVoltage(40, 1000);
    const QStringList commands = Commands();
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_EQ(commands.first(), QStringLiteral("OUT 40V, 1000HZ"));
    // The last "ISR?" marks the end of the wait for settling. Looking for the last one matters
    // because the query is repeated; an "OPER" sent between two queries would be too early.
    const qsizetype lastIsr = commands.lastIndexOf(QStringLiteral("ISR?"));
    const qsizetype oper = commands.indexOf(QStringLiteral("OPER"));
    ASSERT_GE(lastIsr, 0);
    // A missing "OPER" fails here as well: indexOf then gives -1, which is not greater than an
    // index of at least 0.
    EXPECT_GT(oper, lastIsr) << commands.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(commands.count(QStringLiteral("OPER")), 1);
    double frequency = 0;
    EXPECT_EQ(FCalibrator->AppliedValue(&frequency), 40.0);
    EXPECT_EQ(frequency, 1000.0);
    EXPECT_EQ(FDriver->Voltage(), 40.0);
    EXPECT_EQ(FDriver->Frequency(), 1000.0);
}

// 5720: the threshold is 22 V.
TEST_F(FlukeOnStation, VoltageEntersOperateOnlyWhenCrossingTheModelsThreshold)
{
    ConnectAndInitialize(QStringLiteral("5720A"));
    struct TCase {
        double Volts;
        bool SendsOper;
    };
    // The order of the cases matters, since each starts from the voltage the previous one left.
    // From 0 V, 20 stays below 22 V; 25 crosses it and needs "OPER"; 30 stays above; 5 comes back
    // down without "OPER"; and 22 crosses again, which shows that the threshold itself already
    // counts as above.
    const TCase cases[] = {{20, false}, {25, true}, {30, false}, {5, false}, {22, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Volts);
        FCalibrator->ClearReceivedCommands();
        FDriver->SetVoltage(c.Volts);
        EXPECT_EQ(Commands().contains(QStringLiteral("OPER")), c.SendsOper);
        // Holds for the cases without "OPER" too: on those the calibrator has stayed in operate by
        // itself.
        EXPECT_TRUE(FCalibrator->IsOperate());
        EXPECT_EQ(FCalibrator->AppliedValue(), c.Volts);
    }
    EXPECT_FALSE(Commands().contains(QStringLiteral("EARTH OPEN")));
}

TEST_F(FlukeOnStation, LoadCompensationOnlyWhereTheModelOffersItForCurrentAndFrequency)
{
    ConnectAndInitialize(QStringLiteral("5522A"));
    FDriver->SetACCurrent(0.5, 500, true); // 0.5 A needs f <= 440 Hz
    EXPECT_EQ(Commands().first(), QStringLiteral("OUT 0.5A, 500HZ"));
    // The request for compensation is dropped without an error. The current is still set, and both
    // the calibrator and the driver report compensation as off.
    EXPECT_FALSE(Commands().contains(QStringLiteral("LCOMP ON")));
    EXPECT_FALSE(FCalibrator->Output().LoadCompensation);
    EXPECT_FALSE(FDriver->LoadCompensation());

    FCalibrator->ClearReceivedCommands();
    // The same 500 Hz is accepted at 0.1 A, so the frequency limit depends on the current. The
    // command follows directly after the output setting.
    FDriver->SetACCurrent(0.1, 500, true);
    EXPECT_EQ(Commands().mid(0, 2), (QStringList{"OUT 0.1A, 500HZ", "LCOMP ON"}));
    EXPECT_TRUE(FCalibrator->Output().LoadCompensation);
    EXPECT_TRUE(FDriver->LoadCompensation()) << "the value field after the echo";

    FDriver->SetLoadCompensation(false);
    EXPECT_FALSE(FCalibrator->Output().LoadCompensation);
    EXPECT_FALSE(FDriver->LoadCompensation());

    // 5720: no load compensation at all, the setter sends nothing
    ConnectAndInitialize(QStringLiteral("5720A"));
    FDriver->SetACCurrent(0.1, 500, true);
    // Cleared only after the current is set, so the empty list below speaks for
    // SetLoadCompensation alone.
    FCalibrator->ClearReceivedCommands();
    FDriver->SetLoadCompensation(true);
    EXPECT_TRUE(Commands().isEmpty());
}

TEST_F(FlukeOnStation, ThermocoupleOutputScalingReadBackAndMeasuring)
{
    ConnectAndInitialize(QStringLiteral("5520A"));
    FDriver->SetThermocoupleType(QStringLiteral("X"));
    FCalibrator->ClearReceivedCommands();
    // For type X the value is sent multiplied by 100000: 100 becomes 10000000. For type K further
    // down the same 100 is sent unchanged, so the scale depends on the type selected before the
    // temperature is set.
    FDriver->SetTemperature(100);
    EXPECT_EQ(Commands().first(), QStringLiteral("OUT 10000000CEL"));

    FDriver->SetThermocoupleType(QStringLiteral("K"));
    EXPECT_EQ(FCalibrator->Output().ThermocoupleType, QStringLiteral("K"));
    FCalibrator->ClearReceivedCommands();
    FDriver->SetTemperature(100);
    EXPECT_EQ(Commands().first(), QStringLiteral("OUT 100CEL"));
    EXPECT_TRUE(FCalibrator->IsOperate());
    EXPECT_DOUBLE_EQ(FDriver->Temperature(), 100.0) << "the value field after the echo";

    FDriver->SetTCMeasure();
    FCalibrator->SetMeasuredTemperature(23.5);
    // Starts at a value the calibrator does not supply, so a measurement that leaves the variable
    // untouched is noticed.
    double temperature = -1;
    EXPECT_TRUE(FDriver->MeasureTCTemperature(temperature));
    EXPECT_DOUBLE_EQ(temperature, 23.5);
    FCalibrator->SetThermocoupleOpen(true);
    EXPECT_FALSE(FDriver->MeasureTCTemperature(temperature));
    // A failed measurement overwrites the variable with 0 instead of leaving the earlier 23.5 in
    // place, so callers must go by the return value and not by the number.
    EXPECT_EQ(temperature, 0.0);
}

TEST_F(FlukeOnStation, ResistanceReadBackAndFrequencyOutsideVoltageAndCurrentSendsNothing)
{
    ConnectAndInitialize(QStringLiteral("5520A"));
    // 99.6 goes out as 100 ohms, and the read-back below gives 100 as well: Resistance() reports
    // what the calibrator has taken, not what the caller asked for.
    FDriver->SetResistance(99.6);
    EXPECT_EQ(Commands().first(), QStringLiteral("OUT 100OHM"));
    EXPECT_TRUE(FCalibrator->IsOperate()) << "entering resistance from voltage needs operate";
    EXPECT_DOUBLE_EQ(FDriver->Resistance(), 100.0);
    FCalibrator->ClearReceivedCommands();
    // The output is a resistance at this point, so a frequency has nothing to act on: no command
    // goes out and Frequency() reads 0.
    FDriver->SetFrequency(50);
    EXPECT_TRUE(Commands().isEmpty());
    EXPECT_EQ(FDriver->Frequency(), 0.0);
}

// Answers that end with the prompt but carry no number where the value belongs: the read-backs
// fail with the driver's own error, as they do when the calibrator does not answer.
TEST_F(FlukeOnStation, GarbledReadBackOfResistanceAndTemperatureRaisesTheDriversError)
{
    // Each entry ends with the prompt, so the driver receives a complete answer and must reject
    // its content. In the second one the readable start "1.0E+0" must not be accepted as a number
    // when a stray character follows it.
    const QByteArray garbled[] = {
        "OUT?\r\n#?!,OHM,+0.0E+00,0,+0.0E+00\r\n>", // line noise in the value field
        "OUT?\r\n1.0E+0Z,CEL\r\n>",                 // a number cut by a bad byte
        "OUT?\r\n>",                                 // no value field at all
        "\xff\xfe\x80>",                               // no echo, no lines
    };
    ConnectAndInitialize(QStringLiteral("5520A"));
    FDriver->SetResistance(100);
    for (const QByteArray& answer : garbled) {
        SCOPED_TRACE(answer.toStdString());
        GarbleOutAnswer(answer);
        EXPECT_THROW(FDriver->Resistance(), ESignalGeneratorError);
    }
    // An empty answer lets "OUT?" through to the calibrator again. The output was not touched in
    // between, so the 100 ohms set before the loop must come back.
    GarbleOutAnswer({});
    EXPECT_DOUBLE_EQ(FDriver->Resistance(), 100.0) << "a good answer still reads back";

    FDriver->SetThermocoupleType(QStringLiteral("K"));
    FDriver->SetTemperature(100);
    for (const QByteArray& answer : garbled) {
        SCOPED_TRACE(answer.toStdString());
        // The same answers are used for temperature, including the one that carries the matching
        // unit CEL: a correct unit does not make up for a bad number.
        GarbleOutAnswer(answer);
        EXPECT_THROW(FDriver->Temperature(), ESignalGeneratorError);
    }
    GarbleOutAnswer({});
    EXPECT_DOUBLE_EQ(FDriver->Temperature(), 100.0);
}

TEST_F(FlukeOnStation, UncertaintyOfTheOutputFollowsTheTableFormula)
{
    // 5e-6 V + 1e-5 of the value, quoted at 99 %: at 1 V the standard uncertainty is
    // (1e-5 + 5e-6) / 2.5758293035489 = 5.8234e-6 V
    FTemplates.WriteTable(QStringLiteral("Fluke5520A.xml"),
                          "<SigGenUncertainties><ConfidenceLevel>1</ConfidenceLevel><DCVoltage>"
                          "<Uncertainty><MaxRange>0.33</MaxRange><AbsUncert>1</AbsUncert><RelUncert>1</RelUncert></Uncertainty>"
                          "<Uncertainty><MaxRange>3.3</MaxRange><AbsUncert>5e-6</AbsUncert><RelUncert>1e-5</RelUncert></Uncertainty>"
                          "</DCVoltage></SigGenUncertainties>");
    // Connecting selects the table by model, so the file has to be written before this call. Its
    // first row is deliberately coarse: taken for 1 V, it would give about 0.78 V and miss the
    // expected value by far.
    ConnectAndInitialize(QStringLiteral("5520A"));
    FDriver->Uncertainties().SetOutputConfidenceLevel(clStandard);
    FDriver->SetVoltage(1);
    EXPECT_NEAR(FDriver->LastUncertainty(), 5.8234e-6, 1e-10);
    FDriver->SetVoltage(5); // no row above 3.3 V
    // NaN compares unequal even to itself, so an equality check could not express this result.
    EXPECT_TRUE(std::isnan(FDriver->LastUncertainty()));
}

TEST_F(FlukeOnStation, ACalibratorThatNeverAnswersMakesTheSetterFail)
{
    ConnectAndInitialize(QStringLiteral("5520A"));
    // Sets a known value while the calibrator still answers, so the check after the failure can
    // tell the old 1 V from the refused 2 V.
    FDriver->SetVoltage(1);
    auto clock = std::make_shared<drivertests::TAtomicSteppingClock>();
    // Installed after the normal connect, so only the waits for the silent calibrator run on the
    // stepping clock and their timeouts pass without real waiting.
    core::TScopedClock scoped(clock);
    FCalibrator->SetSilent(true);
    EXPECT_THROW(FDriver->SetVoltage(2), ESignalGeneratorError);
    EXPECT_EQ(FDriver->Voltage(), 1.0) << "the driver does not record a setting that was not taken";
    EXPECT_THROW(FDriver->SetACCurrent(0.1, 50, false), ESignalGeneratorError);
    EXPECT_THROW(FDriver->EnterOperateMode(), ESignalGeneratorError);
}

TEST_F(FlukeOnStation, AnOutputThatNeverSettlesMakesTheSetterFailAfter101Queries)
{
    ConnectAndInitialize(QStringLiteral("5520A"));
    // Switched on only after initialization, which has to complete normally first.
    FCalibrator->SetNeverSettles(true);
    try {
        FDriver->SetVoltage(2);
        // Reached only if the setter returns. The test catches the exception by hand because it
        // also compares the message, which EXPECT_THROW cannot do.
        ADD_FAILURE() << "no exception";
    } catch (const ESignalGeneratorError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Calibrator output did not settle"));
    }
    // The list was cleared at the end of ConnectAndInitialize and not since, so all 101 queries
    // belong to this one SetVoltage.
    EXPECT_EQ(Commands().count(QStringLiteral("ISR?")), 101);
}

TEST(FlukeAnswers, ParsersTakeTheFieldsAfterTheEcho)
{
    // The value is the text after the echoed command line up to the first comma, with its sign and
    // exponent unchanged. Without a comma, as in the next check, the whole line is the value.
    EXPECT_EQ(FlukeValueField(QStringLiteral("OUT?\r\n+1.00000000E+02,CEL,+0.0E+00,0,+0.0E+00\r\n>")),
              QStringLiteral("+1.00000000E+02"));
    EXPECT_EQ(FlukeValueField(QStringLiteral("LCOMP?\r\nON\r\n>")), QStringLiteral("ON"));
    EXPECT_EQ(FlukeValueField(QString()), QString());
    EXPECT_EQ(FlukeStatusOfAnswer(QStringLiteral("ISR?\r\n4097\r\n>")), 4097);
    // An answer without a status gives 0, just like an empty one, so the result does not tell a
    // missing status from a status of 0.
    EXPECT_EQ(FlukeStatusOfAnswer(QStringLiteral("ISR?\r\n>")), 0);
    EXPECT_EQ(FlukeStatusOfAnswer(QString()), 0);
    EXPECT_TRUE(FlukeOperationComplete(QStringLiteral("*OPC?\r\n1\r\n>")));
    // An echo without the "1" does not count as completed.
    EXPECT_FALSE(FlukeOperationComplete(QStringLiteral("*OPC?\r\n>")));
    EXPECT_EQ(FlukeSubTypeOfModel(QStringLiteral("5502E")), fst5502);
    EXPECT_EQ(FlukeSubTypeOfModel(QStringLiteral("5500A")), fst5500);
    EXPECT_EQ(FlukeSubTypeOfModel(QStringLiteral("9100")), fstUnknown);
}

} // namespace
} // namespace velmora::instruments
