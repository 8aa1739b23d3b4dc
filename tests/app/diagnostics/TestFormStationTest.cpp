// The diagnostics window's commands against the assembled station: each row edits texts, runs a
// command and compares what reached the test board (its frames, against the same operations
// called on the board directly), the calibrator, the function generator and the DAQ
// application, with the result line and its colour.
#include "TestFormFixtures.h"

#include "core/runtime/SysUtils.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "support/QtPrinters.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QGuiApplication>
#include <QThread>

#include <cmath>

namespace velmora::app::diagnosticstests {
namespace {

const QColor TestFormRed(255, 0, 0);
const QColor TestFormGreen(0, 128, 0);

class TestFormOnStation : public TTestFormStation {
protected:
    // The frames sent to the board since the last call (identifier and data).
    QList<QPair<int, QByteArray>> TakeFrames()
    {
        QList<QPair<int, QByteArray>> frames;
        for (const auto& request : FStation->TestBoard().ReceivedCommands())
            frames.append({request.Id, request.Data});
        FStation->TestBoard().ClearReceivedCommands();
        return frames;
    }
};

TEST_F(TestFormOnStation, BoardCommandsSendWhatTheirOperationsSendOrReportTheText)
{
    using TBoard = instruments::TDuvEziTestBoard;
    struct TCase {
        const char* Name;
        const char* Edit;
        QString Text;
        std::function<void(TTestForm&)> Command;
        // the board operations the command stands for; empty: nothing may be sent
        std::function<void(TBoard&)> Expected;
        QString Result;
        QColor Colour;
    };
    const TCase cases[] = {
        {"Enable AO, x", "EditCBAOChannel", QStringLiteral("x"), [](TTestForm& F) { F.ButtonCBAOEnableClick(); }, {},
         QStringLiteral("FAILED: x is not a number."), TestFormRed},
        {"Enable AO, 3", "EditCBAOChannel", QStringLiteral("3"), [](TTestForm& F) { F.ButtonCBAOEnableClick(); },
         [](TBoard& B) {
             B.SetMode(instruments::tbmAOMulti);
             for (int i = 0; i < 8; ++i)
                 B.DisableChannel(i);
             B.EnableChannel(2);
             B.Apply();
         },
         {}, {}},
        {"Set bridge, x counts as 1", "EditCBBRChannel", QStringLiteral("x"), [](TTestForm& F) { F.ButtonCBBRSetClick(); },
         [](TBoard& B) {
             B.SetMode(instruments::tbmBridge);
             B.SetBridgeMode(instruments::bmFull, instruments::bstNormal);
             B.EnableChannel(0);
             B.Apply();
         },
         {}, {}},
        {"RTD Voltage, 9", "EditCBRTDChannel", QStringLiteral("9"), [](TTestForm& F) { F.ButtonCBRTDVoltageClick(); }, {},
         QStringLiteral("FAILED: 9 is not a valid channel index."), TestFormRed},
        {"RTD Voltage, 0", "EditCBRTDChannel", QStringLiteral("0"), [](TTestForm& F) { F.ButtonCBRTDVoltageClick(); }, {},
         QStringLiteral("FAILED: 0 is not a valid channel index."), TestFormRed},
        {"Status Set mode quotes its own edit", "EditStatusChannel", QStringLiteral("12"),
         [](TTestForm& F) { F.ButtonStatusSetSensorStatusModeClick(); }, {},
         QStringLiteral("FAILED: 12 is not a valid channel index."), TestFormRed},
        {"RTD Resistance, 4-wire", "EditCBRTDChannel", QStringLiteral("8"),
         [](TTestForm& F) { F.ButtonCBRTDResistanceClick(); },
         [](TBoard& B) {
             B.Reset();
             B.SetMode(instruments::tbmResistance4Wire);
             B.EnableChannel(7);
             B.Apply();
         },
         {}, {}},
        {"Echo", nullptr, {}, [](TTestForm& F) { F.ButtonCBEchoClick(); }, [](TBoard& B) { B.EchoTest(); },
         QStringLiteral("SUCCESS: Echo received!"), TestFormGreen},
        {"Short all channels", nullptr, {}, [](TTestForm& F) { F.ButtonCBShortAllChannelsClick(); },
         [](TBoard& B) {
             B.SetMode(instruments::tbmAI);
             for (int i = 0; i < 8; ++i)
                 B.EnableChannel(i);
             B.ShortAllChannels(instruments::stStandard);
             B.ShortHVChannels();
             B.Apply();
         },
         {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedTestForm form(nullptr, nullptr);
        form.SetResultText(QStringLiteral("before"), rtNormal);
        if (c.Edit)
            SetEditText(form, c.Edit, c.Text);
        Board().Reset();
        TakeFrames();
        c.Command(form);
        const auto frames = TakeFrames();
        if (c.Expected) {
            Board().Reset();
            TakeFrames();
            c.Expected(Board());
            EXPECT_EQ(frames, TakeFrames());
            EXPECT_FALSE(frames.isEmpty());
        } else {
            EXPECT_TRUE(frames.isEmpty()) << "nothing sent";
        }
        if (!c.Result.isEmpty()) {
            EXPECT_EQ(form.ResultText(), c.Result);
            EXPECT_EQ(ResultColour(form), c.Colour);
        } else {
            EXPECT_EQ(form.ResultText(), QStringLiteral("before")) << "no result text";
        }
    }
}

TEST_F(TestFormOnStation, SerialNumberAndHardwareVersionAreReadAndCheckedBeforeWriting)
{
    struct TCase {
        const char* Name;
        bool SerialNumber;
        QString Entry;
        QString Result;
        QColor Colour;
        bool Written;
    };
    const TCase cases[] = {
        {"serial number in hexadecimal", true, QStringLiteral("1A"), QStringLiteral("SUCCESS: DUV-EZI serial number is 1A."),
         TestFormGreen, true},
        {"serial number that does not convert", true, QStringLiteral("zz"), QStringLiteral("before"), {}, false},
        {"three parts", false, QStringLiteral("1.2.3"), QStringLiteral("FAILED: Invalid HW version (1.2.3)."), TestFormRed,
         false},
        {"a part that is no number", false, QStringLiteral("1.2.x.4"), QStringLiteral("FAILED: Invalid HW version (x)."),
         TestFormRed, false},
        {"a part above 255", false, QStringLiteral("1.2.300.4"), QStringLiteral("FAILED: Invalid HW version (300)."),
         TestFormRed, false},
        {"a negative part", false, QStringLiteral("1.-2.3.4"), QStringLiteral("FAILED: Invalid HW version (-2)."),
         TestFormRed, false},
        {"four bytes", false, QStringLiteral("2.5.0.255"), QStringLiteral("SUCCESS: DUV-EZI HW version is 2.5.0.255."),
         TestFormGreen, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedTestForm form(nullptr, nullptr);
        form.SetResultText(QStringLiteral("before"), rtNormal);
        form.Answers.push_back({true, c.Entry});
        TakeFrames();
        if (c.SerialNumber)
            form.MenuItemCBWriteSerialNumberClick();
        else
            form.MenuItemCBWriteHWVersionClick();
        EXPECT_EQ(form.Prompts, QStringList{c.SerialNumber ? QStringLiteral("Serial number: ") : QStringLiteral("HW version: ")});
        EXPECT_EQ(form.ResultText(), c.Result);
        if (c.Colour.isValid()) {
            EXPECT_EQ(ResultColour(form), c.Colour);
        }
        EXPECT_EQ(!TakeFrames().isEmpty(), c.Written);
    }
    ASSERT_TRUE(Board().ReadInfo());
    EXPECT_EQ(Board().SerialNumber(), QStringLiteral("1A"));
    EXPECT_EQ(Board().HWVersion(), QStringLiteral("2.5.0.255"));
}

TEST_F(TestFormOnStation, CalibratorVoltageWarnsOnceAboveTwoHundredVolts)
{
    TScriptedTestForm form(nullptr, nullptr);
    SetEditText(form, "EditSigGenVoltage", QStringLiteral("250"));
    FStation->Calibrator().ClearReceivedCommands();
    form.ButtonSigGenSetVoltageClick();
    ASSERT_EQ(FDialogs.Messages.size(), 1);
    EXPECT_TRUE(FDialogs.Messages[0].contains(QStringLiteral("more than 200 V ")));
    EXPECT_TRUE(FDialogs.Messages[0].startsWith(QStringLiteral("WARNING !\r\n")));
    EXPECT_TRUE(FDialogs.Messages[0].endsWith(QStringLiteral("\r\n\r\nYou have been warned !")));
    EXPECT_EQ(FDialogs.Types[0], core::mtWarning);
    EXPECT_TRUE(FStation->Calibrator().ReceivedCommands().isEmpty()) << "nothing set at the first press";

    form.ButtonSigGenSetVoltageClick();
    EXPECT_EQ(form.ResultText(), QStringLiteral("Set 250 V."));
    EXPECT_EQ(FStation->Calibrator().Output().Value, 250.0);
    EXPECT_EQ(FDialogs.Messages.size(), 1);

    TScriptedTestForm cleared(nullptr, nullptr);
    cleared.MenuItemClearWarningsClick();
    SetEditText(cleared, "EditSigGenVoltage", QStringLiteral("-210"));
    cleared.ButtonSigGenSetVoltageClick();
    EXPECT_EQ(cleared.ResultText(), QStringLiteral("Set -210 V.")) << "after Clear warnings at once";
    EXPECT_EQ(FStation->Calibrator().Output().Value, -210.0);
    EXPECT_EQ(FDialogs.Messages.size(), 1);

    SetEditText(cleared, "EditSigGenVoltage", QStringLiteral("1,5"));
    cleared.ButtonSigGenSetVoltageClick();
    EXPECT_EQ(cleared.ResultText(), QStringLiteral("FAILED: 1,5 is not a number."));
}

TEST_F(TestFormOnStation, CalibratorTemperatureAndFunctionGeneratorLoad)
{
    TScriptedTestForm form(nullptr, nullptr);
    EXPECT_EQ(form.TemperatureType(), 0);
    auto* types = form.findChild<QComboBox*>(QStringLiteral("ComboBoxSigGenTCType"));
    EXPECT_EQ(types->currentText(), QStringLiteral("T"));
    types->setCurrentText(QStringLiteral("Z"));
    SetEditText(form, "EditSigGenTemperature", QStringLiteral("1000"));
    form.ButtonSigGenSetTemperatureClick();
    EXPECT_EQ(form.ResultText(), QStringLiteral("Set 1000 °C of type Z."));
    const platform::station::TSimCalibratorOutput output = FStation->Calibrator().Output();
    EXPECT_EQ(output.Function, platform::station::scfTemperature);
    // the window sets a thousandth for type Z (1 mV per degree), which the driver sends scaled
    // back: the calibrator is set to 1000, not to 1000000
    EXPECT_DOUBLE_EQ(output.Value, 1000.0);
    EXPECT_EQ(output.ThermocoupleType, QStringLiteral("Z"));

    form.UpdateTemperatureControls(1);
    form.UpdateTemperatureControls(0);
    EXPECT_EQ(types->currentText(), QStringLiteral("T")) << "the thermocouple list comes back";
    EXPECT_EQ(form.findChild<QComboBox*>(QStringLiteral("ComboBoxSigGenCompensation"))->currentIndex(), 0);

    SetEditText(form, "EditFuncGenTerminationLoad", QString());
    form.ButtonFuncGenTerminationLoadClick();
    EXPECT_EQ(form.ResultText(), QStringLiteral("Set termination load to Infinity Ohm."));
    for (int wait = 0; wait < 100 && !std::isinf(FStation->FunctionGenerator().Channel().Load); ++wait)
        QThread::msleep(10);
    EXPECT_TRUE(std::isinf(FStation->FunctionGenerator().Channel().Load));
}

TEST(TestFormTedsComparison, MarksMissingAndDifferingCharacters)
{
    struct TCase {
        QByteArray Reading;
        QByteArray Pattern;
        QString Expected;
    };
    const TCase cases[] = {
        {"ABC", "ABCD", QStringLiteral("ABC!D")},
        {"", "AB", QStringLiteral("!A!B")},
        {"AXC", "ABC", QStringLiteral("A<B=X>C")},
        {"ABCDE", "ABC", QStringLiteral("ABC")},
        {"\xE9", "\xE9", QStringLiteral("\u00E9")},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TTestForm::CompareTedsWithPattern(c.Reading, c.Pattern), c.Expected) << c.Reading.toStdString();
}

TEST_F(TestFormOnStation, TedsReadingShortOfThePatternIsComparedAndShown)
{
    const QByteArray pattern = instruments::TTestBoardConsts::GetTedsCalibrationPattern().toLatin1();
    // the application hands the memory's bytes over as hexadecimal text, 32 bytes a line
    const QByteArray memory = QByteArray::fromHex(QByteArray(pattern).replace("\r\n", ""));
    ASSERT_EQ(memory.size(), 16 * 32);
    FStation->App()->AmplifierSlots().at(0)->SetTeds(memory.left(memory.size() - 1));
    TScriptedTestForm form(nullptr, nullptr);
    form.ButtonCBTEDSReadClick();
    const QString comparison = QGuiApplication::clipboard()->text();
    const QString tail = QStringLiteral("!") + QChar(uchar(pattern.at(pattern.size() - 2))) + QStringLiteral("!") +
                         QChar(uchar(pattern.back()));
    EXPECT_TRUE(comparison.endsWith(tail)) << comparison.right(8).toStdString();
    EXPECT_EQ(form.ResultText(), QStringLiteral("TEDS: ") + QString::fromLatin1(pattern.left(pattern.size() - 2)));
    EXPECT_EQ(FDialogs.Messages, QStringList{form.ResultText()});
    EXPECT_EQ(FDialogs.Types.back(), core::mtInformation);

    FStation->App()->AmplifierSlots().at(0)->SetTeds(memory);
    form.ButtonCBTEDSReadClick();
    EXPECT_EQ(form.ResultText(), QStringLiteral("PASSED: Calibration pattern recognized."));
    EXPECT_EQ(ResultColour(form), TestFormGreen);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(pattern));
}

TEST_F(TestFormOnStation, DaqApplicationCommandsOfTheDevicePages)
{
    TScriptedTestForm form(nullptr, nullptr);
    // the high-current set's application was never started
    form.ButtonSkeldaReadAIClick();
    EXPECT_EQ(FDialogs.Messages, QStringList{QStringLiteral("Marokin not initialized!")});
    EXPECT_EQ(FDialogs.Types.back(), core::mtError);

    FStation->App()->AmplifierSlots().at(1)->SetTeds(QByteArray("\x01\x02", 2),
                                                      QStringLiteral("%Manufacturer\t\t12\t%SerialNum\t\t7\t"));
    SetEditText(form, "EditZED200Channel", QStringLiteral("2"));
    form.SetResultText(QStringLiteral("before"), rtSuccess);
    form.ButtonZED200ReadTEDSClick();
    EXPECT_EQ(form.ResultText(), QStringLiteral("Sensitivity:  V/Pa"));
    EXPECT_EQ(ResultColour(form), TestFormGreen) << "the colour stays";
    FStation->App()->AmplifierSlots().at(1)->SetTeds(QByteArray("\x01", 1),
                                                      QStringLiteral("%Model\t4\t%Sens@Ref\t0.0501\t%X\t1\t"));
    form.ButtonZED200ReadTEDSClick();
    EXPECT_EQ(form.ResultText(), QStringLiteral("Sensitivity: 0.0501 V/Pa"));

    SetEditText(form, "EditKVITHUChannel", QStringLiteral("99"));
    form.KVITHUCommandClick(TTestForm::thuGetRange);
    EXPECT_EQ(form.ResultText(), QStringLiteral("Amplifier not found."));
    EXPECT_EQ(ResultColour(form), TestFormRed);
    EXPECT_EQ(form.THUHelpersCreated, 0);
    SetEditText(form, "EditKVITHUChannel", QStringLiteral("1"));
    form.KVITHUCommandClick(TTestForm::thuGetRange);
    EXPECT_EQ(form.THUHelpersCreated, 1);
    // The station's amplifier echoes the request; its first byte (1) reads as adapter range 0.
    EXPECT_EQ(form.ResultText(), QStringLiteral("KVI-TH-UNI get range: RangeIndex=0"));

    SetEditText(form, "EditModuleChannel", QStringLiteral("2"));
    form.ButtonModuleEnableClick(true);
    EXPECT_EQ(form.ResultText(), QStringLiteral("Module is disabled."));
    auto& amplifier = FStation->App()->AmplifierSlots().at(1)->Amplifier();
    EXPECT_TRUE(amplifier.Setting(217).toBool());
    EXPECT_GE(amplifier.UpdateCount(), 1);
}

TEST_F(TestFormOnStation, CanPortSettingsListEveryPortOfTheApplicationWithItsMode)
{
    TScriptedTestForm form(nullptr, nullptr);
    const auto& ports = FStation->App()->CANPortList();
    ASSERT_FALSE(ports.empty());
    QStringList expected;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ports[i]->SetBaudRate(i == 0 ? 125000 : 1000000);
        ports[i]->SetListenOnly(i == 0);
        expected << QStringLiteral("Port %1: Baud rate = %2, Mode = %3")
                        .arg(i)
                        .arg(i == 0 ? 125000 : 1000000)
                        .arg(i == 0 ? QStringLiteral("ReadOnly") : QStringLiteral("ReadAck"));
    }
    form.SetResultText(QStringLiteral("before"), rtError);
    form.MenuItemListCANPortSettingsClick();
    EXPECT_EQ(form.ResultText(), QStringLiteral("INFO: ") + expected.join(QStringLiteral(" | ")));
    EXPECT_EQ(ResultColour(form), QPalette().color(QPalette::WindowText));
    EXPECT_TRUE(TakeFrames().isEmpty()) << "listing sends nothing to the board";
}

TEST_F(TestFormOnStation, OpenMarokinStartsWithTheBoxesProjectAndSetupAndCloseStopsIt)
{
    FStandard.Marokin().StopMarokin();
    ASSERT_FALSE(FStandard.Marokin().Initialized());
    for (const char* name : {"CalibratorProject.vzp", "Empty.vzs"}) {
        QFile file(TemplatesFolder() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n<MarokinProject Version=\"3\"><ProjectSetup/></MarokinProject>\n");
    }
    TScriptedTestForm form(nullptr, nullptr);
    auto* preset = form.findChild<QComboBox*>(QStringLiteral("ComboBoxKVMode"));
    preset->setCurrentIndex(3);
    form.ComboBoxKVModeSelect();
    form.ButtonMKOpenClick();
    EXPECT_TRUE(FDialogs.Messages.isEmpty()) << FDialogs.Messages.join(QStringLiteral(" | ")).toStdString();
    daq::TMarokin& marokin = FStandard.Marokin();
    EXPECT_TRUE(marokin.Initialized());
    EXPECT_TRUE(marokin.CalibrationMode());
    EXPECT_TRUE(marokin.VCXOCalibrationMode());
    EXPECT_TRUE(marokin.HWDebugChannels());
    EXPECT_FALSE(marokin.UncalibratedMode());
    EXPECT_EQ(marokin.LastProject(), QStringLiteral("CalibratorProject.vzp"));
    EXPECT_TRUE(QFileInfo::exists(marokin.LastProjectFilename())) << "copied into the application's folder";
    EXPECT_EQ(FStandard.LastMarokinSetup(), QStringLiteral("Empty"));

    form.ButtonMKCloseClick();
    EXPECT_FALSE(marokin.Initialized());
}

} // namespace
} // namespace velmora::app::diagnosticstests
