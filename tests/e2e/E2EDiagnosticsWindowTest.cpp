// The diagnostics window opened from the main window's menu on the default station: the operator
// types into its fields and presses its buttons, and each instrument of the station is read back
// for what the button should have done to it (the calibrator's output, grounding, sense and
// temperature modes, the function generator's channel, the test board's routing of the inputs,
// its TEDS lines and the meter bus, the multimeter's function and readings, the board's CAN port).
#include "e2e/E2EFixture.h"

#include "app/diagnostics/TestBoardGeekFormUnit.h"
#include "app/diagnostics/TestFormUnit.h"
#include "instruments/testboard/DuvEziSwitchUnit.h"
#include "platform/station/StationAdapters.h"
#include "platform/station/StationRouting.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/StationBoardRoute.h"
#include "platform/station/StationHighCurrentBench.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedUsbDevice.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedSyncJunction.h"
#include "platform/station/instruments/SimulatedTDKLambdaSupply.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "platform/station/instruments/SimulatedKeysightFunctionGenerator.h"
#include "platform/station/instruments/SimulatedTestBoard.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>

#include <array>
#include <bit>
#include <cmath>

namespace velmora::e2etests {
namespace {

using namespace platform::station;

class E2EDiagnosticsWindow : public E2EProgram {
protected:
    // The diagnostics window's menu item shows in the advanced mode.
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EProgram::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetAdvancedModeEnabled(true);
    }
    // Opens "Test form..." from the main menu and runs ADrive on the shown window.
    void WithDiagnosticsWindow(app::TMainForm& AForm, const std::function<void(app::TTestForm&)>& ADrive)
    {
        bool opened = false;
        AForm.SetMenuModalRunner([&](QDialog& ADialog) {
            auto* form = dynamic_cast<app::TTestForm*>(&ADialog);
            if (form == nullptr)
                return int(QDialog::Rejected);
            opened = true;
            form->show();
            QCoreApplication::processEvents();
            EXPECT_FALSE(AForm.isVisible()) << "the main window hides behind the diagnostics window";
            ADrive(*form);
            form->reject();
            return int(QDialog::Rejected);
        });
        QAction* item = AForm.MenuItem(QStringLiteral("Test form..."));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isVisible());
        item->trigger();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(AForm.isVisible()) << "the main window is back";
        AForm.SetMenuModalRunner({});
    }
    static void Type(app::TTestForm& AForm, const char* AEdit, const QString& AText)
    {
        auto* edit = AForm.findChild<QLineEdit*>(QLatin1String(AEdit));
        ASSERT_NE(edit, nullptr) << AEdit;
        edit->setText(AText);
    }
    static void Press(app::TTestForm& AForm, const char* AButton)
    {
        auto* button = AForm.findChild<QPushButton*>(QLatin1String(AButton));
        ASSERT_NE(button, nullptr) << AButton;
        button->click();
        QCoreApplication::processEvents();
    }
    static void Choose(app::TTestForm& AForm, const QString& AMenuItem)
    {
        for (QAction* action : AForm.findChildren<QAction*>())
            if (action->text() == AMenuItem) {
                action->trigger();
                QCoreApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no menu item " << AMenuItem.toStdString();
    }
    // The number in a result line such as "Measured: 1.50000 V DC."; NaN without one.
    static double NumberIn(const QString& AText)
    {
        const QStringList words = AText.split(QLatin1Char(' '));
        for (const QString& word : words) {
            bool ok = false;
            const double value = word.toDouble(&ok);
            if (ok)
                return value;
        }
        return std::nan("");
    }
    // Clicks the check box (the click toggles it, as the mouse does).
    static void Tick(app::TTestForm& AForm, const char* ABox)
    {
        auto* box = AForm.findChild<QCheckBox*>(QLatin1String(ABox));
        ASSERT_NE(box, nullptr) << ABox;
        box->click();
        QCoreApplication::processEvents();
    }
    // Picks item AIndex of the combo as the operator does (the combo's select handler runs).
    static void Pick(app::TTestForm& AForm, const char* ACombo, int AIndex)
    {
        auto* combo = AForm.findChild<QComboBox*>(QLatin1String(ACombo));
        ASSERT_NE(combo, nullptr) << ACombo;
        combo->setCurrentIndex(AIndex);
        Q_EMIT combo->activated(AIndex);
        QCoreApplication::processEvents();
    }
    // Drives the next modal dialog named AName once it shows (the command that opened it waits in
    // its exec meanwhile); the returned flag tells whether it showed within 10 s of real time.
    static std::shared_ptr<bool> WhenModalShows(const QString& AName, std::function<void(QDialog&)> ADrive)
    {
        auto shown = std::make_shared<bool>(false);
        auto* timer = new QTimer;
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QObject::connect(timer, &QTimer::timeout, [timer, shown, clock, AName, ADrive] {
            auto* dialog = dynamic_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || dialog->objectName() != AName) {
                if (clock->elapsed() > 10000)
                    timer->deleteLater();
                return;
            }
            timer->stop();
            timer->deleteLater();
            *shown = true;
            ADrive(*dialog);
        });
        timer->start(5);
        return shown;
    }
    // The running DAQ application of the station (after "Open Marokin").
    std::shared_ptr<TSimulatedMarokin> Application()
    {
        return Station().Station().Host()->App();
    }
    // The amplifier of the application's analog input AIndex (from 0).
    TSimulatedAmplifier& Amplifier(int AIndex)
    {
        return Application()->AmplifierSlots().at(std::size_t(AIndex))->Amplifier();
    }
    TSimulatedFlukeCalibrator& Calibrator() { return Station().Station().Calibrator(); }
    TStationBoardRoute Route() { return Station().Station().Routing().BoardRoute(); }
    // The kinds of what reaches the inputs of board channels 1 to 8.
    std::vector<TStationInputKind> InputKinds()
    {
        std::vector<TStationInputKind> kinds;
        for (const TStationInputRoute& input : Route().Inputs)
            kinds.push_back(input.Kind);
        kinds.resize(8, sikOpen);
        return kinds;
    }
};

TEST_F(E2EDiagnosticsWindow, CalibratorButtonsSetTheCalibratorsOutput)
{
    struct TCase {
        const char* Button;
        std::vector<std::pair<const char*, QString>> Edits;
        TSimCalibratorFunction Function;
        double Value;
        double Frequency; // NaN: not checked
    };
    const double any = std::nan("");
    const TCase cases[] = {
        {"ButtonSigGenSetVoltage", {{"EditSigGenVoltage", QStringLiteral("1.5")}}, scfDCVoltage, 1.5, any},
        {"ButtonSigGenSetCurrent", {{"EditSigGenCurrent", QStringLiteral("0.02")}}, scfDCCurrent, 0.02, any},
        {"ButtonSigGenSetResistance", {{"EditSigGenResistance", QStringLiteral("100")}}, scfResistance, 100, any},
        {"ButtonSigGenSetVoltageFrequency",
         {{"EditSigGenVoltage", QStringLiteral("2")}, {"EditSigGenFrequency", QStringLiteral("1000")}}, scfACVoltage, 2, 1000},
        {"ButtonSigGenSetFrequency", {{"EditSigGenFrequency", QStringLiteral("400")}}, scfACVoltage, 2, 400},
        // a current alone keeps the frequency the calibrator has, as the instrument does
        {"ButtonSigGenSetCurrent", {{"EditSigGenCurrent", QStringLiteral("0.01")}}, scfACCurrent, 0.01, 400},
        {"ButtonSigGenCurrentFrequency",
         {{"EditSigGenCurrent", QStringLiteral("0.03")}, {"EditSigGenFrequency", QStringLiteral("60")}}, scfACCurrent, 0.03, 60},
    };
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            for (const TCase& c : cases) {
                SCOPED_TRACE(c.Button);
                for (const auto& [edit, text] : c.Edits)
                    Type(AWindow, edit, text);
                Press(AWindow, c.Button);
                const TSimCalibratorOutput output = Calibrator().Output();
                EXPECT_EQ(int(output.Function), int(c.Function)) << AWindow.ResultText().toStdString();
                EXPECT_NEAR(output.Value, c.Value, 1e-9);
                if (!std::isnan(c.Frequency)) {
                    EXPECT_NEAR(output.Frequency, c.Frequency, 1e-9);
                }
                EXPECT_FALSE(AWindow.ResultText().startsWith(QStringLiteral("FAILED"))) << AWindow.ResultText().toStdString();
            }
            Press(AWindow, "ButtonSigGenOp");
            EXPECT_TRUE(Calibrator().IsOperate());
            Press(AWindow, "ButtonSigGenStby");
            EXPECT_FALSE(Calibrator().IsOperate());
        });
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(E2EDiagnosticsWindow, BoardButtonsRouteTheInputsAndTheMeterBus)
{
    const std::vector<TStationInputKind> allCalibrator(8, sikCalibrator);
    const std::vector<TStationInputKind> allShort(8, sikShort);
    const std::vector<TStationInputKind> allCommon(8, sikCommonMode);
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            struct TCase {
                const char* Button; // or a menu item's text
                std::function<void()> Before;
                std::function<void()> Check;
            };
            const TCase cases[] = {
                {"ButtonCBAllChannelsToFluke", {}, [&] { EXPECT_EQ(InputKinds(), allCalibrator); }},
                {"ButtonCBShortAllChannels", {}, [&] { EXPECT_EQ(InputKinds(), allShort); }},
                {"ButtonCBShortAllChannelsNoGND", {}, [&] { EXPECT_EQ(InputKinds(), allShort); }},
                {"CMR Mode", {}, [&] { EXPECT_EQ(InputKinds(), allCommon); }},
                // the calibrator in series with the function generator on every input, ground
                // left off (the low side sits on the excitation's middle)
                {"CMR Mode (No GND, Mid. Exc.)", {},
                 [&] {
                     EXPECT_EQ(InputKinds(), allCalibrator);
                     for (const TStationInputRoute& input : Route().Inputs)
                         EXPECT_TRUE(input.FunctionGenerator);
                 }},
                {"ButtonCBExcitationSet", [&] { Type(AWindow, "EditCBExcitationChannel", QStringLiteral("3")); },
                 [&] {
                     EXPECT_EQ(Route().Meter.Kind, smrExcitationVoltage);
                     EXPECT_EQ(Route().Meter.Channel, 2);
                 }},
                {"ButtonCBExcitationMultimeterToExc", [&] { Type(AWindow, "EditCBExcitationChannel", QStringLiteral("5")); },
                 [&] {
                     EXPECT_EQ(Route().Meter.Kind, smrExcitationCurrent);
                     EXPECT_EQ(Route().Meter.Channel, 4);
                 }},
                {"ButtonCBBRSet", [&] { Type(AWindow, "EditCBBRChannel", QStringLiteral("2")); },
                 [&] {
                     EXPECT_EQ(InputKinds()[1], sikBridge);
                     EXPECT_FALSE(Route().Debalance);
                 }},
                {"ButtonCBBRAddDebalance", {}, [&] { EXPECT_TRUE(Route().Debalance); }},
                {"ButtonCBBRRemoveDebalance", {}, [&] { EXPECT_FALSE(Route().Debalance); }},
                {"ButtonCBInternalShuntAICurrent", [&] { Type(AWindow, "EditCBInternalShuntChannel", QStringLiteral("4")); },
                 [&] { EXPECT_EQ(InputKinds()[3], sikCalibrator); }},
                {"ButtonCBOnlyHVChannelsToFluke", {}, [&] { EXPECT_EQ(InputKinds(), allCalibrator); }},
                {"ButtonCBShortAllChannelsNoGNDMidExc", {}, [&] { EXPECT_EQ(InputKinds(), allShort); }},
                // the board's TEDS chip on input 3's TEDS line, then as the sensor behind an adapter
                {"ButtonCBTEDSEnableMulti", [&] { Type(AWindow, "EditCBTEDSChannel", QStringLiteral("3")); },
                 [&] {
                     EXPECT_TRUE(Route().Inputs.at(2).Teds);
                     EXPECT_FALSE(Route().Inputs.at(2).SensorTeds);
                 }},
                {"ButtonCBTEDSEnableIEPE", {}, [&] { EXPECT_TRUE(Route().Inputs.at(2).SensorTeds); }},
                // the meter on analog output 2, and back on the calibrator
                {"ButtonCBAOEnable", [&] { Type(AWindow, "EditCBAOChannel", QStringLiteral("2")); },
                 [&] {
                     EXPECT_EQ(Route().Meter.Kind, smrAnalogOutput);
                     EXPECT_EQ(Route().Meter.Channel, 1);
                 }},
                {"ButtonCBAODisable", {}, [&] { EXPECT_EQ(Route().Meter.Kind, smrCalibrator); }},
                // RTD input 4: the calibrator's resistance on it, its short, the short of every input
                {"ButtonCBRTDResistance", [&] { Type(AWindow, "EditCBRTDChannel", QStringLiteral("4")); },
                 [&] { EXPECT_EQ(InputKinds()[3], sikCalibrator); }},
                {"ButtonCBRTDVoltage", {}, [&] { EXPECT_EQ(InputKinds()[3], sikCalibrator); }},
                {"Short GND", {},
                 [&] {
                     EXPECT_EQ(InputKinds()[3], sikShort);
                     EXPECT_EQ(InputKinds()[2], sikOpen);
                 }},
                {"Short GND and exc.", {}, [&] { EXPECT_EQ(InputKinds(), allShort); }},
                // the calibrator's current into IN- of input 4 (the path to ground)
                {"ButtonCBInternalShuntAICurrentAux", [&] { Type(AWindow, "EditCBInternalShuntChannel", QStringLiteral("4")); },
                 [&] {
                     EXPECT_EQ(InputKinds()[3], sikCalibrator);
                     EXPECT_TRUE(Route().Inputs.at(3).CurrentReversed);
                 }},
                // the excitation sense of input 3 after a reset: no input on the calibrator's bus (the
                // station does not model the sense lines themselves)
                {"ButtonCBExcSense", [&] { Type(AWindow, "EditCBExcSenseChannel", QStringLiteral("3")); },
                 [&] {
                     EXPECT_EQ(InputKinds(), std::vector<TStationInputKind>(8, sikOpen));
                     EXPECT_EQ(Route().Meter.Kind, smrCalibrator);
                 }},
                // a sensor's load on input 4 for its status mode
                {"ButtonStatusSetSensorStatusMode", [&] { Type(AWindow, "EditStatusChannel", QStringLiteral("4")); },
                 [&] { EXPECT_EQ(InputKinds()[3], sikLoad); }},
                {"ButtonCBReset", {}, [&] { EXPECT_EQ(InputKinds(), std::vector<TStationInputKind>(8, sikOpen)); }},
            };
            for (const TCase& c : cases) {
                SCOPED_TRACE(c.Button);
                const int applied = Station().Station().TestBoard().ApplyCount();
                if (c.Before)
                    c.Before();
                if (QByteArray(c.Button).startsWith("Button"))
                    Press(AWindow, c.Button);
                else
                    Choose(AWindow, QString::fromLatin1(c.Button));
                EXPECT_FALSE(AWindow.ResultText().startsWith(QStringLiteral("FAILED"))) << AWindow.ResultText().toStdString();
                if (QByteArray(c.Button) != "ButtonCBReset" && QByteArray(c.Button) != "ButtonCBAODisable") {
                    EXPECT_GT(Station().Station().TestBoard().ApplyCount(), applied);
                }
                c.Check();
            }
        });
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(E2EDiagnosticsWindow, BoardQueriesAnswerFromTheBoardAndItsTedsChipIsReadThroughTheApplication)
{
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            Press(AWindow, "ButtonCBEcho");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("SUCCESS: Echo received!"));
            Press(AWindow, "ButtonCBReadInfo");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("INFO: RI-ZOZ 2, HW: 2.0.1.0, FW: 3.2, SN: D00000200562."));
            // Nothing drives the sync cable; then port 1's reset and trigger pins are high.
            TSimulatedTestBoard& board = Station().Station().TestBoard();
            Press(AWindow, "ButtonCBReadSync");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Read sync: Port 0: CLK=False, TRIG=False, RES=False; "
                                                           "Port 1: CLK=False, TRIG=False, RES=False."));
            board.SetSyncPins(1, true, false, true);
            Press(AWindow, "ButtonCBReadSync");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Read sync: Port 0: CLK=False, TRIG=False, RES=False; "
                                                           "Port 1: CLK=False, TRIG=True, RES=True."));
            board.SetSyncPins(1, false, false, false);
            // The counter test runs on the board; the encoder test starts and stops with its button.
            const int counterTests = board.CounterTestCount();
            Press(AWindow, "ButtonCBCounterTest");
            EXPECT_EQ(board.CounterTestCount(), counterTests + 1);
            auto* encoder = AWindow.findChild<QPushButton*>(QStringLiteral("ButtonCBEncoderTest"));
            ASSERT_NE(encoder, nullptr);
            Press(AWindow, "ButtonCBEncoderTest");
            EXPECT_TRUE(board.EncoderTestEnabled());
            EXPECT_EQ(encoder->text(), QStringLiteral("Stop encoder test"));
            Press(AWindow, "ButtonCBEncoderTest");
            EXPECT_FALSE(board.EncoderTestEnabled());
            EXPECT_EQ(encoder->text(), QStringLiteral("Start encoder test"));
            const int applied = board.ApplyCount();
            Press(AWindow, "ButtonCBEnablePPSSync");
            EXPECT_EQ(board.ApplyCount(), applied + 1);
            // Without the DAQ application the TEDS read refuses; with it, the board's calibration
            // chip on input 1 is read through the single box's first input.
            Type(AWindow, "EditCBTEDSChannel", QStringLiteral("1"));
            Press(AWindow, "ButtonCBTEDSEnableMulti");
            Press(AWindow, "ButtonCBTEDSRead");
            EXPECT_EQ(Dialogs().filter(QStringLiteral("Marokin is not initialized.")).size(), 1)
                << Dialogs().join(QStringLiteral(" | ")).toStdString();
            Press(AWindow, "ButtonMKOpen");
            Press(AWindow, "ButtonCBTEDSEnableMulti");
            Press(AWindow, "ButtonCBTEDSRead");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("PASSED: Calibration pattern recognized."))
                << Dialogs().join(QStringLiteral(" | ")).toStdString();
            Press(AWindow, "ButtonMKClose");
        });
    });
}

// The station's multimeter in either of its forms: the 34410A on the LAN (the station's own) and
// the 34401A on a serial port (a station option).
class E2EDiagnosticsWindowMultimeter : public E2EDiagnosticsWindow, public ::testing::WithParamInterface<bool> {
protected:
    bool WantsSerialMultimeter() const override { return GetParam(); }
};

TEST_P(E2EDiagnosticsWindowMultimeter, MeasuresTheCalibratorAndTakesCommands)
{
    // What "Reconnect" names: the 34410A's serial number comes with its identification, the
    // 34401A's from the settings, where the first start entered the one on its label.
    const QString identity = GetParam() ? QStringLiteral("INFO: Type: Agilent, 34401A, Multimeter, SN: MY41000001")
                                        : QStringLiteral("INFO: Type: Agilent Technologies, 34410A, Multimeter, SN: MY47000001");
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            // The meter sits on the calibrator's terminals: 1.5 V DC in operate.
            Press(AWindow, "ButtonCBReset");
            Type(AWindow, "EditSigGenVoltage", QStringLiteral("1.5"));
            Press(AWindow, "ButtonSigGenSetVoltage");
            Press(AWindow, "ButtonSigGenOp");
            ASSERT_EQ(Route().Meter.Kind, smrCalibrator);
            Press(AWindow, "ButtonDMMMeasureDCV");
            ASSERT_TRUE(AWindow.ResultText().startsWith(QStringLiteral("Measured: "))) << AWindow.ResultText().toStdString();
            EXPECT_TRUE(AWindow.ResultText().endsWith(QStringLiteral(" V DC.")));
            // the meter's own error is a few parts per million, the calibrator's a few more
            EXPECT_NEAR(NumberIn(AWindow.ResultText()), 1.5, 1.5 * 50e-6) << AWindow.ResultText().toStdString();
            // Each function on what the calibrator puts out: DC current (after a DC voltage), AC
            // voltage and current, resistance; the meter's function follows the button.
            struct TCase {
                const char* SourceButton;
                std::vector<std::pair<const char*, QString>> Edits;
                const char* MeterButton;
                TSimMultimeterFunction Function;
                double Value;
                const char* Unit;
            };
            const TCase cases[] = {
                {"ButtonSigGenSetCurrent", {{"EditSigGenCurrent", QStringLiteral("0.02")}}, "ButtonDMMMeasureDCA",
                 smfDCCurrent, 0.02, " A DC."},
                {"ButtonSigGenSetVoltageFrequency",
                 {{"EditSigGenVoltage", QStringLiteral("2")}, {"EditSigGenFrequency", QStringLiteral("1000")}},
                 "ButtonDMMMeasureACV", smfACVoltage, 2, " V AC."},
                {"ButtonSigGenCurrentFrequency",
                 {{"EditSigGenCurrent", QStringLiteral("0.03")}, {"EditSigGenFrequency", QStringLiteral("400")}},
                 "ButtonDMMMeasureACA", smfACCurrent, 0.03, " A AC."},
                {"ButtonSigGenSetResistance", {{"EditSigGenResistance", QStringLiteral("100")}},
                 "ButtonDMMMeasureResistance", smfResistance, 100, " \u03a9."},
            };
            for (const TCase& c : cases) {
                SCOPED_TRACE(c.MeterButton);
                for (const auto& [edit, text] : c.Edits)
                    Type(AWindow, edit, text);
                Press(AWindow, c.SourceButton);
                Press(AWindow, c.MeterButton);
                EXPECT_EQ(int(Station().Station().Multimeter().State().Function), int(c.Function));
                const QString result = AWindow.ResultText();
                EXPECT_TRUE(result.startsWith(QStringLiteral("Measured: ")) && result.endsWith(QString::fromUtf8(c.Unit)))
                    << result.toStdString();
                EXPECT_NEAR(NumberIn(result), c.Value, c.Value * 100e-6) << result.toStdString();
            }
            Press(AWindow, "ButtonSigGenStby");
            // "Reconnect" connects again and names the meter.
            Press(AWindow, "ButtonDMMReconnect");
            EXPECT_EQ(AWindow.ResultText(), identity);
            EXPECT_EQ(Station().Station().Multimeter().State().Function, smfDCVoltage) << "the reset on connecting";

            // "Command" sends what the operator types; "Query?" shows the answer.
            FUserDialogs->Answer(true, {QStringLiteral("CONF:RES")});
            Press(AWindow, "ButtonDMMCommand");
            ASSERT_EQ(FUserDialogs->Requests.size(), 1u);
            EXPECT_EQ(FUserDialogs->Requests[0].Values, QStringList{QStringLiteral("*RST")}) << "the prompt's start text";
            EXPECT_EQ(Station().Station().Multimeter().State().Function, smfResistance);
            FUserDialogs->Answer(true, {QStringLiteral("*IDN?")});
            Press(AWindow, "ButtonDMMQuery");
            EXPECT_TRUE(AWindow.ResultText().startsWith(QStringLiteral("Multimeter returned: "))) << AWindow.ResultText().toStdString();
            EXPECT_GT(AWindow.ResultText().size(), QStringLiteral("Multimeter returned: ").size() + 3);
            // Cancel sends nothing.
            const int commands = Station().Station().Multimeter().ReceivedCommands().size();
            Press(AWindow, "ButtonDMMCommand");
            EXPECT_EQ(Station().Station().Multimeter().ReceivedCommands().size(), commands);

            // "Auto cal.": the 34410A calibrates itself, the 34401A has no such command; the meter
            // answers the next query with its own answer.
            Station().Station().Multimeter().ClearReceivedCommands();
            Press(AWindow, "AutoCalBtn");
            EXPECT_EQ(Station().Station().Multimeter().ReceivedCommands().contains(QStringLiteral("*CAL?")), !GetParam());
            FUserDialogs->Answer(true, {QStringLiteral("*IDN?")});
            Press(AWindow, "ButtonDMMQuery");
            EXPECT_TRUE(AWindow.ResultText().contains(GetParam() ? QStringLiteral("34401A") : QStringLiteral("34410A")))
                << AWindow.ResultText().toStdString();

        });
    });
}

INSTANTIATE_TEST_SUITE_P(StationMultimeter, E2EDiagnosticsWindowMultimeter, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                             return std::string(AInfo.param ? "Serial34401A" : "Lan34410A");
                         });

TEST_F(E2EDiagnosticsWindow, TheBoardsCanPortChangesToAnotherPortOfTheApplication)
{
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            Press(AWindow, "ButtonMKOpen");
            FUserDialogs->Answer(true, {QStringLiteral("7")});
            Choose(AWindow, QStringLiteral("Change DUV-EZI CAN port..."));
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("FAILED: 7 is not a valid CAN port index."));
            FUserDialogs->Answer(true, {QStringLiteral("1")});
            Choose(AWindow, QStringLiteral("Change DUV-EZI CAN port..."));
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("SUCCESS: Test board CAN port successfully changed."));
            // the board answers on its new port
            Station().Station().TestBoard().ClearReceivedCommands();
            Press(AWindow, "ButtonCBAllChannelsToFluke");
            EXPECT_EQ(InputKinds(), std::vector<TStationInputKind>(8, sikCalibrator));
            FUserDialogs->Answer(true, {QStringLiteral("0")});
            Choose(AWindow, QStringLiteral("Change DUV-EZI CAN port..."));
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("SUCCESS: Test board CAN port successfully changed."));
            Press(AWindow, "ButtonMKClose");
        });
    });
}

TEST_F(E2EDiagnosticsWindow, CalibratorInfoQueryGroundSenseTemperatureAndShapeReachTheCalibrator)
{
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            Press(AWindow, "ButtonSigGenDeinit");
            Press(AWindow, "ButtonSigGenInit");
            Press(AWindow, "ButtonSigGenReadInfo");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("INFO: Type: FLUKE, 5520A, Calibrator, SN: 9100123."));
            // The query is sent with its question mark added, as the calibrator's queries are; the
            // answer is shown as the calibrator gave it (with the echo of the command line).
            FUserDialogs->Answer(true, {QStringLiteral("*IDN")});
            Press(AWindow, "ButtonSigGenQuery");
            EXPECT_TRUE(AWindow.ResultText().startsWith(QStringLiteral("Query: ")));
            EXPECT_TRUE(AWindow.ResultText().contains(QStringLiteral("FLUKE,5520A,9100123,")))
                << AWindow.ResultText().toStdString();
            EXPECT_TRUE(Calibrator().ReceivedCommands().contains(QStringLiteral("*IDN?")));

            const std::pair<const char*, std::function<bool(const TSimCalibratorOutput&)>> switches[] = {
                {"ButtonSigGenGrounded", [](const TSimCalibratorOutput& AOut) { return AOut.EarthTied; }},
                {"ButtonSigGenUngrounded", [](const TSimCalibratorOutput& AOut) { return !AOut.EarthTied; }},
                {"ButtonSigGenEnableExtSense", [](const TSimCalibratorOutput& AOut) { return AOut.ExternalSense; }},
                {"ButtonSigGenDisableExtSense", [](const TSimCalibratorOutput& AOut) { return !AOut.ExternalSense; }},
            };
            for (const auto& [button, holds] : switches) {
                Press(AWindow, button);
                EXPECT_TRUE(holds(Calibrator().Output())) << button;
            }

            // A thermocouple of the type in the list (T) simulated at 100 degrees C; then the
            // calibrator as a thermometer: its reading of the temperature and the voltage.
            Type(AWindow, "EditSigGenTemperature", QStringLiteral("100"));
            Press(AWindow, "ButtonSigGenSetTemperature");
            TSimCalibratorOutput output = Calibrator().Output();
            EXPECT_EQ(int(output.Function), int(scfTemperature));
            EXPECT_DOUBLE_EQ(output.Value, 100);
            EXPECT_EQ(output.SensorType, QStringLiteral("TC"));
            EXPECT_EQ(output.ThermocoupleType, QStringLiteral("T"));
            Calibrator().SetMeasuredTemperature(21.5);
            Calibrator().SetMeasuredThermocoupleVoltage(0.001);
            Press(AWindow, "ButtonSigGenSetMeas");
            EXPECT_EQ(int(Calibrator().Output().Function), int(scfTCMeasure));
            Press(AWindow, "ButtonSigGenMeasTemperature");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("TC Measure temperature: 21.5 \u00b0C"));
            Press(AWindow, "ButtonSigGenMeasVoltage");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("TC Measure voltage: 0.001 V"));

            // The AC waveform from the shape list.
            Type(AWindow, "EditSigGenVoltage", QStringLiteral("2"));
            Type(AWindow, "EditSigGenFrequency", QStringLiteral("1000"));
            Press(AWindow, "ButtonSigGenSetVoltageFrequency");
            auto* shape = AWindow.findChild<QComboBox*>(QStringLiteral("ComboBoxSigGenShape"));
            ASSERT_NE(shape, nullptr);
            for (const auto& [index, waveform] : {std::pair{1, "SQUARE"}, std::pair{2, "TRI"}, std::pair{0, "SINE"}}) {
                shape->setCurrentIndex(index);
                Q_EMIT shape->activated(index);
                QCoreApplication::processEvents();
                EXPECT_EQ(Calibrator().Output().Waveform, QLatin1String(waveform));
            }
            EXPECT_EQ(int(Calibrator().Output().Function), int(scfACVoltage));
        });
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(E2EDiagnosticsWindow, FunctionGeneratorButtonsSetItsChannel)
{
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            TSimulatedKeysightFunctionGenerator& generator = Station().Station().FunctionGenerator();
            Press(AWindow, "ButtonFuncGenInit");
            Press(AWindow, "ButtonFuncGenReadInfo");
            EXPECT_EQ(AWindow.ResultText(),
                      QStringLiteral("INFO: Type: Keysight Technologies, 33509B, Function generator, SN: MY52300001."));
            auto* shapes = AWindow.findChild<QComboBox*>(QStringLiteral("ComboBoxFuncGenShape"));
            ASSERT_NE(shapes, nullptr);
            ASSERT_EQ(shapes->count(), 5);
            const char* const functions[] = {"SIN", "SQU", "TRI", "RAMP", "DC"};
            for (int index = 0; index < 5; ++index) {
                shapes->setCurrentIndex(index);
                Press(AWindow, "ButtonFuncGenFuncShape");
                EXPECT_EQ(generator.Channel().Function, QLatin1String(functions[index])) << shapes->itemText(index).toStdString();
                EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Set function shape to %1.").arg(shapes->itemText(index)));
            }
            shapes->setCurrentIndex(0);
            Press(AWindow, "ButtonFuncGenFuncShape");
            Type(AWindow, "EditFuncGenAmplitude", QStringLiteral("2.5"));
            Press(AWindow, "ButtonFuncGenAmplitude");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Set amplitude to 2.5 Vpp."));
            Type(AWindow, "EditFuncGenFrequency", QStringLiteral("440"));
            Press(AWindow, "ButtonFuncGenFrequency");
            Type(AWindow, "EditFuncGenOffset", QStringLiteral("0.25"));
            Press(AWindow, "ButtonFuncGenOffset");
            Type(AWindow, "EditFuncGenTerminationLoad", QStringLiteral("600"));
            Press(AWindow, "ButtonFuncGenTerminationLoad");
            TSimFunctionGeneratorChannel channel = generator.Channel();
            EXPECT_DOUBLE_EQ(channel.Amplitude, 2.5);
            EXPECT_DOUBLE_EQ(channel.Frequency, 440);
            EXPECT_DOUBLE_EQ(channel.Offset, 0.25);
            EXPECT_DOUBLE_EQ(channel.Load, 600);
            // a load that is no number is the high-impedance input
            Type(AWindow, "EditFuncGenTerminationLoad", QStringLiteral("HiZ"));
            Press(AWindow, "ButtonFuncGenTerminationLoad");
            EXPECT_TRUE(std::isinf(generator.Channel().Load));
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Set termination load to Infinity Ohm."));
            EXPECT_FALSE(generator.Channel().OutputOn);
            Press(AWindow, "ButtonFuncGenOp");
            EXPECT_TRUE(generator.Channel().OutputOn);
            Press(AWindow, "ButtonFuncGenStby");
            EXPECT_FALSE(generator.Channel().OutputOn);
            // letting it go resets it
            Press(AWindow, "ButtonFuncGenDeinit");
            channel = generator.Channel();
            EXPECT_EQ(channel.Function, QStringLiteral("SIN"));
            EXPECT_DOUBLE_EQ(channel.Load, 50);
        });
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// With the rack's gate chosen in the device list, the device page's sync-junction commands act on
// its flywheel: the status, the clock mode the operator types, and the adjustment that stores the
// flywheel value its 30 ppm clock error asks for, read back from the gate.
TEST_F(E2EDiagnosticsWindow, SyncJunctionCommandsReadAndAdjustTheGatesFlywheel)
{
    RunProgram([&](app::TMainForm& AForm) {
        const std::shared_ptr<TSimulatedSyncJunction> junction =
            TSimulatedSyncJunction::Of(Station().EthercatChain()->Slave(0));
        ASSERT_NE(junction, nullptr);
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".* - PELMIRr-GATE \\(FA0000100\\)")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        DeviceCombo(AForm)->setCurrentIndex(index);
        Q_EMIT DeviceCombo(AForm)->activated(index);
        QCoreApplication::processEvents();
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            Press(AWindow, "ButtonSJStatus");
            EXPECT_TRUE(AWindow.ResultText().startsWith(QStringLiteral("Sync Junction status: Mode=%1, ").arg(junction->ClockMode())))
                << AWindow.ResultText().toStdString();
            const std::uint16_t mode = junction->ClockMode();
            FUserDialogs->Answer(true, {QStringLiteral("7")});
            Press(AWindow, "ButtonSJMode");
            EXPECT_EQ(junction->ClockMode(), 7);
            FUserDialogs->Answer(true, {QString::number(mode)});
            Press(AWindow, "ButtonSJMode");
            EXPECT_EQ(junction->ClockMode(), mode);

            auto* action = AWindow.findChild<QComboBox*>(QStringLiteral("ComboBoxSJAction"));
            ASSERT_NE(action, nullptr);
            const auto perform = [&](int AAction) {
                action->setCurrentIndex(AAction);
                Press(AWindow, "ButtonSJPerform");
                return AWindow.ResultText();
            };
            EXPECT_EQ(junction->AdjustedFlywheel(), 0) << "factory-fresh";
            EXPECT_EQ(perform(1), QStringLiteral("Sync Junction adjustment succeeded."));
            EXPECT_NE(junction->AdjustedFlywheel(), 0);
            EXPECT_EQ(junction->AdjustedFlywheel(), junction->CurrentFlywheel());
            EXPECT_EQ(perform(3), QStringLiteral("Sync Junction: FlywheelValue=%1").arg(junction->AdjustedFlywheel()));
            const QString check = perform(2);
            EXPECT_TRUE(check.startsWith(QStringLiteral("Sync Junction check succeeded. FlywheelValue=%1, DiffInPPM=")
                                             .arg(junction->AdjustedFlywheel())))
                << check.toStdString();
            EXPECT_NEAR(check.section(QStringLiteral("DiffInPPM="), 1).toDouble(), 0, 0.01) << check.toStdString();
            EXPECT_EQ(perform(0), QStringLiteral("Sync Junction calibration reset."));
            EXPECT_EQ(junction->AdjustedFlywheel(), 0);
        });
    });
}

// With the adapter carrier chosen in the device list, "Read exc status" reads an adapter's status
// byte, which follows what the test board puts on the adapter's input: open, then shorted.
TEST_F(E2EDiagnosticsWindow, TheAdaptersStatusByteFollowsTheBoardsInput)
{
    RunProgram([&](app::TMainForm& AForm) {
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".* - ORBEN-CDA \\(D00000C45B03\\).*")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        DeviceCombo(AForm)->setCurrentIndex(index);
        Q_EMIT DeviceCombo(AForm)->activated(index);
        QCoreApplication::processEvents();
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            Type(AWindow, "EditKVIChannel", QStringLiteral("2"));
            Press(AWindow, "ButtonCBReset");
            Press(AWindow, "ButtonKVIExcStatus");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Status byte = OPEN"));
            Press(AWindow, "ButtonCBShortAllChannels");
            Press(AWindow, "ButtonKVIExcStatus");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Status byte = CLOSED"));
            Press(AWindow, "ButtonCBReset");
        });
    });
}

// With the first rack chosen in the device list, the device page's CMR setting reaches the
// amplifier module it names (its volatile trim) and no other.
TEST_F(E2EDiagnosticsWindow, TheCmrSettingReachesTheRacksModule)
{
    RunProgram([&](app::TMainForm& AForm) {
        const QStringList entries = DeviceEntries(AForm);
        const int index = entries.indexOf(QRegularExpression(QStringLiteral(".* - ORBEN-CDA \\(D00000C45B01\\).*")));
        ASSERT_GE(index, 0) << entries.join(QStringLiteral(" | ")).toStdString();
        DeviceCombo(AForm)->setCurrentIndex(index);
        Q_EMIT DeviceCombo(AForm)->activated(index);
        QCoreApplication::processEvents();
        platform::station::TSimulatedAmplBus& bus = Station().Devices().front()->Fpga().AmplBus();
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            auto* value = AWindow.findChild<QSpinBox*>(QStringLiteral("SpinEditCBCMRValue"));
            ASSERT_NE(value, nullptr);
            Type(AWindow, "EditCBCMRChannel", QStringLiteral("2"));
            value->setValue(200);
            Press(AWindow, "ButtonCBCMRSet");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Set CMR on module 2, value 200."));
            const std::optional<platform::station::TSimAmplModule> module = bus.Module(1);
            ASSERT_TRUE(module.has_value());
            const auto trim = module->Settings[0].find(234);
            ASSERT_NE(trim, module->Settings[0].end());
            ASSERT_FALSE(trim->second.isEmpty());
            EXPECT_EQ(std::uint8_t(trim->second.at(0)), 200);
            // the other module keeps its trim
            const std::optional<platform::station::TSimAmplModule> other = bus.Module(0);
            ASSERT_TRUE(other.has_value());
            const auto otherTrim = other->Settings[0].find(234);
            EXPECT_TRUE(otherTrim == other->Settings[0].end() || otherTrim->second.isEmpty() ||
                        std::uint8_t(otherTrim->second.at(0)) != 200);
        });
    });
}

// The station's 34410A records a decay.
TEST_F(E2EDiagnosticsWindow, MultimeterRecordsADecayOntoTheClipboard)
{
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            // A decay of 200 ms in steps of 10 ms: configured, started, its samples on the clipboard.
            Type(AWindow, "EditDMMDecayRange", QStringLiteral("10"));
            Type(AWindow, "EditDMMDecayTime", QStringLiteral("200"));
            Type(AWindow, "EditDMMDecayInterval", QStringLiteral("10"));
            Press(AWindow, "ButtonDMMConfDecay");
            Press(AWindow, "ButtonDMMStartDecay");
            const TSimMultimeterState state = Station().Station().Multimeter().State();
            EXPECT_EQ(state.Function, smfDCVoltage);
            EXPECT_EQ(state.SampleCount, 20);
            EXPECT_TRUE(state.TimerSampling);
            EXPECT_NEAR(state.SampleInterval, 0.01, 1e-12);
            const QStringList shown = Dialogs();
            ASSERT_FALSE(shown.isEmpty());
            EXPECT_TRUE(shown.last().contains(QStringLiteral("Wait for 200 ms"))) << shown.last().toStdString();
            Press(AWindow, "ButtonDMMDecayEnd");
            const QString result = AWindow.ResultText();
            EXPECT_TRUE(result.endsWith(QStringLiteral(" measurements copied to clipboard."))) << result.toStdString();
            const int count = result.section(QLatin1Char(' '), 0, 0).toInt();
            EXPECT_EQ(count, 20) << result.toStdString();
            EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed().split(QLatin1Char('\n')).size(), 20)
                << QGuiApplication::clipboard()->text().toStdString();
            // the end resets the meter
            EXPECT_EQ(Station().Station().Multimeter().State().SampleCount, 1);
        });
    });
}

// The charge adapter's revision and modes reach the board's counter pins A, B and Z, which switch
// the adapter: the first revision holds its pins, the second latches on a pulse of A or B, after
// which only Z keeps its level. Nothing else is applied.
TEST_F(E2EDiagnosticsWindow, ChargeAdapterButtonsSetTheBoardsCounterPinsForEachRevision)
{
    struct TCase {
        int Revision; // item of the revision combo
        const char* Button;
        std::vector<std::array<bool, 3>> Sent; // A, B, Z of each pin command, in order
    };
    const TCase cases[] = {
        {0, "ButtonCBCABypass", {{true, false, true}}},
        {0, "ButtonCBCATEDS", {{false, true, true}}},
        {0, "ButtonCBCACharge", {{false, false, false}}},
        {1, "ButtonCBCABypass", {{false, true, false}, {false, false, false}}},
        {1, "ButtonCBCATEDS", {{false, true, true}, {false, false, true}}},
        {1, "ButtonCBCACharge", {{true, false, false}, {false, false, false}}},
    };
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            TSimulatedTestBoard& board = Station().Station().TestBoard();
            for (const TCase& c : cases) {
                SCOPED_TRACE(std::string(c.Button) + (c.Revision == 1 ? " (revision 2)" : " (revision 1)"));
                Pick(AWindow, "ComboBoxCBCARevision", c.Revision);
                board.ClearReceivedCommands();
                const int applied = board.ApplyCount();
                Press(AWindow, c.Button);
                std::vector<std::array<bool, 3>> sent;
                for (const TSimTestBoardRequest& request : board.ReceivedCommands()) {
                    EXPECT_EQ(request.Id, TSimulatedTestBoard::IdCounterSet) << "only the pins change";
                    if (request.Id == TSimulatedTestBoard::IdCounterSet && request.Data.size() >= 3)
                        sent.push_back({request.Data[0] != 0, request.Data[1] != 0, request.Data[2] != 0});
                }
                EXPECT_EQ(sent, c.Sent);
                EXPECT_EQ(board.CounterPins(), c.Sent.back());
                EXPECT_EQ(board.ApplyCount(), applied);
            }
        });
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// The board's "Advanced..." menu: the echo over the device's CAN line, the application's CAN
// ports, and the serial number and hardware version written into the board's EEPROM, with the
// entries that must not reach it.
TEST_F(E2EDiagnosticsWindow, TheBoardsAdvancedMenuEchoesOnCanListsThePortsAndWritesItsIdentity)
{
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            TSimulatedTestBoard& board = Station().Station().TestBoard();
            Press(AWindow, "ButtonMKOpen");
            Choose(AWindow, QStringLiteral("Perform CAN echo"));
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("SUCCESS: CAN echo received!"));
            board.SetSilent(true);
            Choose(AWindow, QStringLiteral("Perform CAN echo"));
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("FAILED: No CAN echo response!"));
            board.SetSilent(false);

            // One entry per port of the running application, as it has them.
            QStringList ports;
            const std::vector<TSimulatedCANPortPtr> list = Application()->CANPortList();
            ASSERT_FALSE(list.empty());
            for (std::size_t i = 0; i < list.size(); ++i)
                ports << QStringLiteral("Port %1: Baud rate = %2, Mode = %3")
                             .arg(i)
                             .arg(list[i]->BaudRate())
                             .arg(list[i]->ListenOnly() ? QStringLiteral("ReadOnly") : QStringLiteral("ReadAck"));
            Choose(AWindow, QStringLiteral("List CAN port settings"));
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("INFO: ") + ports.join(QStringLiteral(" | ")));

            // The serial number is entered in hexadecimal: 1A is 26, least significant byte first
            // at EEPROM 4.
            Press(AWindow, "ButtonCBReadInfo");
            FUserDialogs->Requests.clear();
            FUserDialogs->Answer(true, {QStringLiteral("1A")});
            Choose(AWindow, QStringLiteral("Write serial number..."));
            ASSERT_EQ(FUserDialogs->Requests.size(), 1u);
            EXPECT_EQ(FUserDialogs->Requests[0].Values, QStringList{QStringLiteral("D00000200562")}) << "the board's serial number";
            EXPECT_EQ(board.Eeprom().mid(4, 8), QByteArray::fromHex("1a00000000000000"));
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("SUCCESS: DUV-EZI serial number is 1A."));
            // The hardware version's parts are its bytes, the first the most significant, at 0.
            FUserDialogs->Answer(true, {QStringLiteral("3.1.0.7")});
            Choose(AWindow, QStringLiteral("Write HW version..."));
            EXPECT_EQ(board.Eeprom().left(4), QByteArray::fromHex("03010007"));
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("SUCCESS: DUV-EZI HW version is 3.1.0.7."));

            // Entries that write nothing: what each shows.
            const QByteArray eeprom = board.Eeprom();
            const std::pair<const char*, QString> refused[] = {
                {"1.2.3", QStringLiteral("FAILED: Invalid HW version (1.2.3).")},
                {"1.2.x.4", QStringLiteral("FAILED: Invalid HW version (x).")},
                {"1.2.256.4", QStringLiteral("FAILED: Invalid HW version (256).")},
                {"1.-1.0.4", QStringLiteral("FAILED: Invalid HW version (-1).")},
            };
            for (const auto& [entry, result] : refused) {
                FUserDialogs->Answer(true, {QLatin1String(entry)});
                Choose(AWindow, QStringLiteral("Write HW version..."));
                EXPECT_EQ(AWindow.ResultText(), result) << entry;
            }
            AWindow.SetResultText(QString(), app::rtNormal);
            FUserDialogs->Answer(true, {QStringLiteral("xyz")}); // no hexadecimal number: silently nothing
            Choose(AWindow, QStringLiteral("Write serial number..."));
            FUserDialogs->Answer(false, {QStringLiteral("42")});
            Choose(AWindow, QStringLiteral("Write serial number..."));
            FUserDialogs->Answer(false, {QStringLiteral("1.2.3.4")});
            Choose(AWindow, QStringLiteral("Write HW version..."));
            EXPECT_EQ(AWindow.ResultText(), QString());
            EXPECT_EQ(board.Eeprom(), eeprom);
            Press(AWindow, "ButtonMKClose");
        });
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// The switch editor behind a one-time warning: the first "Geek mode..." warns and opens nothing;
// then the editor shows the board's relays, Cancel leaves the board alone and OK switches exactly
// the relay ticked. "Clear warnings" in the top panel's menu lets the next window open it at once;
// closing that window brings the main window back.
TEST_F(E2EDiagnosticsWindow, GeekModeWarnsOnceThenSwitchesTheRelaysTickedInTheEditor)
{
    const auto relaysOn = [&] {
        int count = 0;
        for (const QByteArray& bytes : {Station().Station().TestBoard().MainSwitches(),
                                        Station().Station().TestBoard().ModuleSwitches()})
            for (const char byte : bytes)
                count += std::popcount(std::uint8_t(byte));
        return count;
    };
    RunProgram([&](app::TMainForm& AForm) {
        TSimulatedTestBoard& board = Station().Station().TestBoard();
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            Press(AWindow, "ButtonCBReset");
            ASSERT_EQ(relaysOn(), 0);
            const int applied = board.ApplyCount();
            std::shared_ptr<bool> shown = WhenModalShows(QStringLiteral("TestBoardGeekForm"), [](QDialog& ADialog) { ADialog.reject(); });
            Choose(AWindow, QStringLiteral("Geek mode..."));
            ASSERT_EQ(Dialogs().size(), 1);
            EXPECT_TRUE(Dialogs().last().startsWith(QStringLiteral("WARNING !\r\nUsing the geek mode to set the switch state manually")))
                << Dialogs().last().toStdString();
            EXPECT_TRUE(Dialogs().last().endsWith(QStringLiteral("You have been warned !")));
            EXPECT_FALSE(*shown) << "the warning opens no editor";

            // Cancel (the watch set above is still waiting): nothing reaches the board.
            Choose(AWindow, QStringLiteral("Geek mode..."));
            EXPECT_TRUE(*shown);
            EXPECT_EQ(board.ApplyCount(), applied);
            // OK after ticking the first relay of the first group: the board switches it alone.
            QString ticked;
            shown = WhenModalShows(QStringLiteral("TestBoardGeekForm"), [&](QDialog& ADialog) {
                auto& editor = dynamic_cast<app::TTestBoardGeekForm&>(ADialog);
                QListWidget* group = editor.CheckListBox(instruments::swMainA);
                if (group == nullptr || group->count() == 0 || group->isHidden()) {
                    ADialog.reject();
                    return;
                }
                for (int i = 0; i < group->count(); ++i)
                    EXPECT_EQ(group->item(i)->checkState(), Qt::Unchecked) << "the board was reset";
                group->item(0)->setCheckState(Qt::Checked);
                ticked = group->item(0)->text();
                auto* ok = ADialog.findChild<QPushButton*>(QStringLiteral("ButtonOk"));
                ASSERT_NE(ok, nullptr);
                ok->click();
            });
            Choose(AWindow, QStringLiteral("Geek mode..."));
            ASSERT_TRUE(*shown);
            ASSERT_FALSE(ticked.isEmpty());
            EXPECT_EQ(board.ApplyCount(), applied + 1);
            EXPECT_EQ(relaysOn(), 1) << ticked.toStdString();
            // the editor opens on what the board holds now
            shown = WhenModalShows(QStringLiteral("TestBoardGeekForm"), [&](QDialog& ADialog) {
                QListWidget* group = dynamic_cast<app::TTestBoardGeekForm&>(ADialog).CheckListBox(instruments::swMainA);
                ASSERT_NE(group, nullptr);
                EXPECT_EQ(group->item(0)->checkState(), Qt::Checked);
                ADialog.reject();
            });
            Choose(AWindow, QStringLiteral("Geek mode..."));
            EXPECT_TRUE(*shown);
            // "Invert selection" from a list's context menu, then OK: the first group's relays
            // but the one ticked before.
            int groupSize = 0;
            shown = WhenModalShows(QStringLiteral("TestBoardGeekForm"), [&](QDialog& ADialog) {
                auto& editor = dynamic_cast<app::TTestBoardGeekForm&>(ADialog);
                QListWidget* group = editor.CheckListBox(instruments::swMainA);
                ASSERT_NE(group, nullptr);
                groupSize = group->count();
                Q_EMIT group->customContextMenuRequested(QPoint(5, 5));
                QCoreApplication::processEvents();
                QMenu* menu = editor.PopupMenuCheckListBox();
                ASSERT_NE(menu, nullptr);
                EXPECT_TRUE(menu->isVisible());
                for (QAction* action : menu->actions())
                    if (action->text() == QStringLiteral("Invert selection"))
                        action->trigger();
                menu->hide();
                ADialog.findChild<QPushButton*>(QStringLiteral("ButtonOk"))->click();
            });
            Choose(AWindow, QStringLiteral("Geek mode..."));
            ASSERT_TRUE(*shown);
            EXPECT_EQ(relaysOn(), groupSize - 1);
            Press(AWindow, "ButtonCBReset");
        });
        // A new window warns again, unless its warnings were cleared from the top panel's menu.
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            auto* top = AWindow.findChild<QWidget*>(QStringLiteral("PanelTop"));
            auto* menu = AWindow.findChild<QMenu*>(QStringLiteral("PopupMenuTop"));
            ASSERT_NE(top, nullptr);
            ASSERT_NE(menu, nullptr);
            Q_EMIT top->customContextMenuRequested(QPoint(10, 10));
            QCoreApplication::processEvents();
            EXPECT_TRUE(menu->isVisible());
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Clear warnings"));
            menu->actions().front()->trigger();
            menu->hide();
            const qsizetype warnings = Dialogs().size();
            std::shared_ptr<bool> shown = WhenModalShows(QStringLiteral("TestBoardGeekForm"), [](QDialog& ADialog) { ADialog.reject(); });
            Choose(AWindow, QStringLiteral("Geek mode..."));
            EXPECT_TRUE(*shown);
            EXPECT_EQ(Dialogs().size(), warnings);
            // and the high-voltage warning is gone too: 250 V is set at the first press
            Type(AWindow, "EditSigGenVoltage", QStringLiteral("250"));
            Press(AWindow, "ButtonSigGenSetVoltage");
            EXPECT_EQ(Dialogs().size(), warnings);
            EXPECT_DOUBLE_EQ(Calibrator().Output().Value, 250);
            Press(AWindow, "ButtonSigGenStby");
            Type(AWindow, "EditSigGenVoltage", QStringLiteral("0"));
            Press(AWindow, "ButtonSigGenSetVoltage");
            // the window's close button
            AWindow.close();
            EXPECT_TRUE(AForm.isVisible());
        });
    });
    EXPECT_EQ(Dialogs().size(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// The page "Marokin" and the amplifier commands on the station's DAQ application: the presets of
// the mode boxes, the setups of the templates folder, the manual amplifier settings, a channel
// switched off and on, and the sensor status the board's input gives.
TEST_F(E2EDiagnosticsWindow, MarokinPageAndAmplifierCommandsReachTheApplicationsAmplifiers)
{
    // two setups beside the program
    for (const char* setup : {"Empty.vzs", "Second.vzs"}) {
        QFile file(FDir.filePath(QStringLiteral("Templates/") + QLatin1String(setup)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            // Presets: calibration, uncalibrated, adapters, VCXO, debug channels; the variable
            // counter box keeps what the operator set.
            const char* const boxes[] = {"CheckBoxKVCalibrationMode", "CheckBoxKVUncalibratedMode",
                                         "CheckBoxKVKVIAdapters", "CheckBoxKVVCXOCalibrationMode",
                                         "CheckBoxKVHWDebugChannels"};
            const std::pair<int, std::array<bool, 5>> presets[] = {
                {0, {false, false, true, false, false}},
                {1, {true, true, false, false, false}},
                {3, {true, false, false, true, true}},
                {2, {true, false, false, false, false}},
            };
            Tick(AWindow, "CheckBoxVariableCntCalibrationMode");
            for (const auto& [preset, states] : presets) {
                Pick(AWindow, "ComboBoxKVMode", preset);
                for (std::size_t i = 0; i < 5; ++i)
                    EXPECT_EQ(AWindow.findChild<QCheckBox*>(QLatin1String(boxes[i]))->isChecked(), states[i])
                        << "preset " << preset << ", " << boxes[i];
                EXPECT_TRUE(AWindow.findChild<QCheckBox*>(QStringLiteral("CheckBoxVariableCntCalibrationMode"))->isChecked());
            }
            Tick(AWindow, "CheckBoxVariableCntCalibrationMode");

            // "Open Marokin" loads the setup "Empty"; "Load selected setup" the one chosen.
            auto* setups = AWindow.findChild<QComboBox*>(QStringLiteral("ComboBoxKVSetup"));
            ASSERT_NE(setups, nullptr);
            EXPECT_EQ(setups->currentText(), QStringLiteral("Empty"));
            Press(AWindow, "ButtonMKOpen");
            ASSERT_NE(Application(), nullptr);
            EXPECT_TRUE(Application()->LoadedSetup().endsWith(QStringLiteral("/Empty.vzs"))) << Application()->LoadedSetup().toStdString();
            setups->setCurrentIndex(setups->findText(QStringLiteral("Second")));
            Press(AWindow, "ButtonCBLoadSetup");
            EXPECT_TRUE(Application()->LoadedSetup().endsWith(QStringLiteral("/Second.vzs"))) << Application()->LoadedSetup().toStdString();

            // "Setup amplifier...": one field per setting; the channel index goes to the
            // application as it stands.
            const QStringList values = {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                        QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"),
                                        QStringLiteral("1")};
            const auto fill = [](const QStringList& AValues) {
                return [AValues](QDialog& ADialog) {
                    EXPECT_EQ(ADialog.windowTitle(), QStringLiteral("Apply amplifier settings"));
                    for (int i = 0; i < AValues.size(); ++i) {
                        auto* edit = ADialog.findChild<QLineEdit*>(QStringLiteral("EditAmplifierSetting%1").arg(i));
                        ASSERT_NE(edit, nullptr) << i;
                        edit->setText(AValues[i]);
                    }
                    ADialog.accept();
                };
            };
            const int updates = Amplifier(2).UpdateCount();
            std::shared_ptr<bool> shown = WhenModalShows(QStringLiteral("AmplifierSettingsDialog"), [](QDialog& ADialog) {
                const QStringList prompts = {QStringLiteral("Channel index"), QStringLiteral("Measurement type index"),
                                             QStringLiteral("Range index"), QStringLiteral("Input type index"),
                                             QStringLiteral("HP filter index"), QStringLiteral("LP filter index"),
                                             QStringLiteral("Perform UpdateAmplifier")};
                QStringList labels;
                for (QLabel* label : ADialog.findChildren<QLabel*>())
                    labels << label->text();
                EXPECT_EQ(labels, prompts);
                EXPECT_EQ(ADialog.findChild<QLineEdit*>(QStringLiteral("EditAmplifierSetting0"))->text(), QStringLiteral("1"));
                ADialog.reject();
            });
            Press(AWindow, "ButtonMarokinIOControl");
            ASSERT_TRUE(*shown);
            EXPECT_EQ(Amplifier(1).ReceivedCodes().size(), 0u) << "Cancel sends nothing";
            shown = WhenModalShows(QStringLiteral("AmplifierSettingsDialog"), fill(values));
            Press(AWindow, "ButtonMarokinIOControl");
            ASSERT_TRUE(*shown);
            TSimulatedAmplifier& amplifier = Amplifier(2);
            EXPECT_EQ(amplifier.Setting(104).toInt(), 3); // measurement mode
            EXPECT_EQ(amplifier.Setting(113).toInt(), 4); // range
            EXPECT_EQ(amplifier.Setting(144).toInt(), 1); // input type
            EXPECT_EQ(amplifier.Setting(134).toInt(), 2); // high-pass filter
            EXPECT_EQ(amplifier.Setting(124).toInt(), 5); // low-pass filter
            EXPECT_EQ(amplifier.UpdateCount(), updates + 1);
            // a value that is no number sends nothing and is named
            const std::size_t received = amplifier.ReceivedCodes().size();
            QStringList bad = values;
            bad[3] = QStringLiteral("abc");
            shown = WhenModalShows(QStringLiteral("AmplifierSettingsDialog"), fill(bad));
            Press(AWindow, "ButtonMarokinIOControl");
            ASSERT_TRUE(*shown);
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("FAILED: abc is not a number."));
            EXPECT_EQ(amplifier.ReceivedCodes().size(), received);

            // The page "Module": input 2 switched off and on again (then updated).
            Type(AWindow, "EditModuleChannel", QStringLiteral("2"));
            const int channelUpdates = Amplifier(1).UpdateCount();
            Press(AWindow, "ButtonModuleDisable");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Module is disabled."));
            EXPECT_TRUE(Amplifier(1).Setting(217).toBool());
            Press(AWindow, "ButtonModuleEnable");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Module is enabled."));
            EXPECT_FALSE(Amplifier(1).Setting(217).toBool());
            EXPECT_EQ(Amplifier(1).UpdateCount(), channelUpdates + 2);
            Type(AWindow, "EditModuleChannel", QString());
            Press(AWindow, "ButtonModuleDisable");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("FAILED:  is not a number."));
            EXPECT_FALSE(Amplifier(1).Setting(217).toBool());

            // The sensor status of input 4 follows the board: open, shorted, a sensor's load.
            Type(AWindow, "EditStatusChannel", QStringLiteral("4"));
            const std::pair<const char*, int> statuses[] = {
                {"ButtonCBReset", 1}, {"ButtonCBShortAllChannels", 2}, {"ButtonStatusSetSensorStatusMode", 0}};
            for (const auto& [button, status] : statuses) {
                Press(AWindow, button);
                Press(AWindow, "ButtonStatusReadSensorStatus");
                EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Sensor status: %1").arg(status)) << button;
            }
            Press(AWindow, "ButtonCBReset");
            Press(AWindow, "ButtonMKClose");
        });
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// The adapter commands of the page "Custom2" on the adapters of the station's adapter carrier, as
// the DAQ application lists them: the KVI-CHG-DC's configuration byte and the KVI-TH-UNI's range
// and stored calibration values, read back from the adapters' controllers.
TEST_F(E2EDiagnosticsWindow, AdapterCommandsConfigureTheCarriersChargeAndTemperatureAdapters)
{
    RunProgram([&](app::TMainForm& AForm) {
        const std::int32_t first = Station().AdapterCarrierFirstInput();
        ASSERT_GE(first, 0);
        const std::shared_ptr<TStationAdapter> charge = Station().Station().Routing().BoardAdapter(4);
        const std::shared_ptr<TStationAdapter> temperature = Station().Station().Routing().BoardAdapter(5);
        ASSERT_NE(charge, nullptr);
        ASSERT_NE(temperature, nullptr);
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            Press(AWindow, "ButtonMKOpen");
            // KVI-CHG-DC: range in bits 6-5 and filter in bits 4-2 of its configuration byte.
            Type(AWindow, "EditKVICHGDCChannel", QString::number(first + 4 + 1));
            FUserDialogs->Answer(true, {QStringLiteral("1")});
            FUserDialogs->Answer(true, {QStringLiteral("3")});
            Press(AWindow, "ButtonKVICHGDCWriteConfig");
            EXPECT_EQ((charge->ChargeConfig() >> 5) & 0x03, 1);
            EXPECT_EQ((charge->ChargeConfig() >> 2) & 0x07, 3);
            EXPECT_EQ(AWindow.ResultText(),
                      QStringLiteral("KVI-CHG-DC write config: Valid=True, Response=True, RangeIndex=1, FilterIndex=3"));
            Press(AWindow, "ButtonKVICHGDCReadConfig");
            EXPECT_EQ(AWindow.ResultText(),
                      QStringLiteral("KVI-CHG-DC read config: Valid=True, Response=True, RangeIndex=1, FilterIndex=3"));
            // the charge reset ends on the filter it found
            AWindow.SetResultText(QString(), app::rtNormal);
            Press(AWindow, "ButtonKVICHGDCResetCharge");
            EXPECT_EQ(AWindow.ResultText(), QString());
            EXPECT_EQ((charge->ChargeConfig() >> 2) & 0x07, 3);

            // KVI-TH-UNI: the range code (K is 1) and the values it keeps, in thousandths.
            Type(AWindow, "EditKVITHUChannel", QString::number(first + 5 + 1));
            const auto kept = [&](int AOffset) {
                const QByteArray image = temperature->KeptImage();
                return int(std::uint8_t(image.at(AOffset))) | int(std::uint8_t(image.at(AOffset + 1))) << 8;
            };
            Pick(AWindow, "ComboBoxKVITHURange", 1); // J
            Press(AWindow, "KVITHUSetRangeButton");
            EXPECT_EQ(temperature->TemperatureRangeCode(), 2);
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("KVI-TH-UNI set range: RangeIndex=1"));
            Press(AWindow, "KVITHUGetRangeButton");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("KVI-TH-UNI get range: RangeIndex=1"));
            Type(AWindow, "EditKVITHUTempCalValue", QStringLiteral("12.5"));
            Press(AWindow, "KVITHUSetTempCalValueButton");
            EXPECT_EQ(kept(7), 12500);
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("KVI-TH-UNI set calibration value: CalibrationValue=12.5 \u00b0C"));
            Type(AWindow, "EditKVITHUVCalValue", QStringLiteral("1.25"));
            Press(AWindow, "KVITHUSetVCalValueButton");
            EXPECT_EQ(kept(9), 1250);
            EXPECT_EQ(AWindow.ResultText(),
                      QStringLiteral("KVI-TH-UNI set voltage calibration value: CalibrationValue=1.25 mV"));
            Press(AWindow, "KVITHUGetTempCalValButton");
            EXPECT_EQ(AWindow.ResultText(),
                      QStringLiteral("KVI-TH-UNI get temperature calibration value: CalibrationValue=12.5 \u00b0C"));
            Press(AWindow, "KVITHUGetVCalValueButton");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("KVI-TH-UNI get voltage calibration value CalibrationValue=1.25 mV"));
            Press(AWindow, "KVITHUResetCalValuesButton");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("KVI-TH-UNI reset calibration values"));
            EXPECT_EQ(kept(7), 0);
            EXPECT_EQ(kept(9), 0);
            // a value that is no number is not sent; a channel the application does not have
            // finds no amplifier
            Type(AWindow, "EditKVITHUTempCalValue", QStringLiteral("abc"));
            Press(AWindow, "KVITHUSetTempCalValueButton");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("FAILED: abc is not a number."));
            EXPECT_EQ(kept(7), 0);
            Type(AWindow, "EditKVITHUChannel", QStringLiteral("999"));
            Press(AWindow, "KVITHUGetRangeButton");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Amplifier not found."));
            Pick(AWindow, "ComboBoxKVITHURange", 0);
            Type(AWindow, "EditKVITHUChannel", QString::number(first + 5 + 1));
            Press(AWindow, "KVITHUSetRangeButton");
            EXPECT_EQ(temperature->TemperatureRangeCode(), 1);

            // The charge adapter set up on board input 1 and the application's input 1: the
            // board in the adapter mode, the input's excitation 15 V.
            const int applied = Station().Station().TestBoard().ApplyCount();
            const int updates = Amplifier(0).UpdateCount();
            Type(AWindow, "EditKVICHGDCChannel", QStringLiteral("1"));
            Press(AWindow, "ButtonKVICHGDCSetup");
            EXPECT_EQ(Station().Station().TestBoard().ApplyCount(), applied + 1);
            EXPECT_TRUE(Route().AdapterMode);
            EXPECT_DOUBLE_EQ(Amplifier(0).Setting(176).toDouble(), 15.0);
            EXPECT_EQ(Amplifier(0).Setting(184).toString(), QStringLiteral("V"));
            EXPECT_EQ(Amplifier(0).UpdateCount(), updates + 1);
            // A failure of the application inside the adapter's request: its message in the result
            // line, the adapter untouched.
            Type(AWindow, "EditKVICHGDCChannel", QString::number(first + 4 + 1));
            Application()->InjectFault({smfRpcFailure, QStringLiteral("IAmplifier.IOControl"), 1, 0});
            FUserDialogs->Answer(true, {QStringLiteral("2")});
            FUserDialogs->Answer(true, {QStringLiteral("1")});
            Press(AWindow, "ButtonKVICHGDCWriteConfig");
            EXPECT_TRUE(AWindow.ResultText().contains(QStringLiteral("The remote procedure call failed")))
                << AWindow.ResultText().toStdString();
            EXPECT_EQ((charge->ChargeConfig() >> 2) & 0x07, 3);
            // A channel the application does not have: each command says so and sends nothing
            // (reading through the missing amplifier once ended the program).
            Type(AWindow, "EditKVICHGDCChannel", QStringLiteral("999"));
            const std::uint8_t config = charge->ChargeConfig();
            for (const char* button : {"ButtonKVICHGDCReadConfig", "ButtonKVICHGDCWriteConfig", "ButtonKVICHGDCResetCharge"}) {
                AWindow.SetResultText(QString(), app::rtNormal);
                Press(AWindow, button);
                EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Amplifier not found.")) << button;
            }
            EXPECT_EQ(charge->ChargeConfig(), config);
            Press(AWindow, "ButtonCBReset");
            Press(AWindow, "ButtonMKClose");
        });
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// The calibrator's check boxes and its temperature type: "Force OPR" off lets the calibrator
// drop to standby where a voltage crosses its high-voltage threshold, on brings it back to
// operate; "Load compensation" reaches an AC current; the RTD type sets the RTD curve and 4-wire
// compensation, and the thermocouple type comes back with type T.
TEST_F(E2EDiagnosticsWindow, CalibratorCheckBoxesAndTemperatureTypeReachTheCalibrator)
{
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            const auto setVoltage = [&](const char* AVolts) {
                Type(AWindow, "EditSigGenVoltage", QLatin1String(AVolts));
                Press(AWindow, "ButtonSigGenSetVoltage");
            };
            setVoltage("1");
            Press(AWindow, "ButtonSigGenOp");
            ASSERT_TRUE(Calibrator().IsOperate());
            Tick(AWindow, "CheckBoxSigGenForceOp");
            setVoltage("50");
            EXPECT_DOUBLE_EQ(Calibrator().Output().Value, 50);
            EXPECT_FALSE(Calibrator().IsOperate()) << "the calibrator's own standby stays";
            setVoltage("1");
            Press(AWindow, "ButtonSigGenOp");
            Tick(AWindow, "CheckBoxSigGenForceOp");
            setVoltage("50");
            EXPECT_TRUE(Calibrator().IsOperate());
            Press(AWindow, "ButtonSigGenStby");
            setVoltage("0");

            Type(AWindow, "EditSigGenCurrent", QStringLiteral("0.1"));
            Type(AWindow, "EditSigGenFrequency", QStringLiteral("100"));
            Press(AWindow, "ButtonSigGenCurrentFrequency");
            ASSERT_EQ(int(Calibrator().Output().Function), int(scfACCurrent));
            EXPECT_FALSE(Calibrator().Output().LoadCompensation);
            Tick(AWindow, "CheckboxSigGenLoadCompensation");
            EXPECT_TRUE(Calibrator().Output().LoadCompensation);
            Tick(AWindow, "CheckboxSigGenLoadCompensation");
            EXPECT_FALSE(Calibrator().Output().LoadCompensation);

            auto* types = AWindow.findChild<QComboBox*>(QStringLiteral("ComboBoxSigGenTCType"));
            auto* compensation = AWindow.findChild<QComboBox*>(QStringLiteral("ComboBoxSigGenCompensation"));
            ASSERT_NE(types, nullptr);
            ASSERT_NE(compensation, nullptr);
            Pick(AWindow, "ComboBoxSigGenTemperatureType", 1);
            EXPECT_EQ(AWindow.findChild<QLabel*>(QStringLiteral("LabelSigGenTCType"))->text(), QStringLiteral("Resistance:"));
            EXPECT_EQ(types->currentText(), QStringLiteral("PT385"));
            EXPECT_EQ(compensation->currentText(), QStringLiteral("4-wire"));
            EXPECT_FALSE(AWindow.findChild<QPushButton*>(QStringLiteral("ButtonSigGenSetMeas"))->isEnabled());
            Type(AWindow, "EditSigGenTemperature", QStringLiteral("50"));
            Press(AWindow, "ButtonSigGenSetTemperature");
            TSimCalibratorOutput output = Calibrator().Output();
            EXPECT_EQ(int(output.Function), int(scfTemperature));
            EXPECT_EQ(output.SensorType, QStringLiteral("RTD"));
            EXPECT_EQ(output.RTDType, QStringLiteral("PT385"));
            EXPECT_EQ(output.ImpedanceCompensation, QStringLiteral("WIRE4"));
            EXPECT_DOUBLE_EQ(output.Value, 50);
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Set 50 \u00b0C of type PT385, compensation 4-wire."));
            Pick(AWindow, "ComboBoxSigGenTemperatureType", 0);
            EXPECT_EQ(types->currentText(), QStringLiteral("T"));
            EXPECT_EQ(compensation->currentText(), QStringLiteral("None"));
            EXPECT_TRUE(AWindow.findChild<QPushButton*>(QStringLiteral("ButtonSigGenSetMeas"))->isEnabled());
            Press(AWindow, "ButtonSigGenSetTemperature");
            EXPECT_EQ(Calibrator().Output().SensorType, QStringLiteral("TC"));
            EXPECT_EQ(Calibrator().Output().ThermocoupleType, QStringLiteral("T"));
            Press(AWindow, "ButtonSigGenStby");
        });
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// Commands that need what the default station does not have or has not started: the microphone
// TEDS without a microphone and before the DAQ application runs.
TEST_F(E2EDiagnosticsWindow, MicrophoneTedsNeedsTheApplicationAndFindsNoSensitivityWithoutAMicrophone)
{
    RunProgram([&](app::TMainForm& AForm) {
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            Press(AWindow, "ButtonZED200ReadTEDS");
            EXPECT_EQ(Dialogs(), QStringList{QStringLiteral("Marokin not initialized!")});
            Press(AWindow, "ButtonMKOpen");
            Press(AWindow, "ButtonZED200ReadTEDS");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("Sensitivity:  V/Pa"));
            Press(AWindow, "ButtonMKClose");
        });
    });
    EXPECT_EQ(Dialogs().size(), 1) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// The station's settings in the high-current calibration mode: the bench's instruments.
class E2EDiagnosticsWindowHighCurrent : public E2EDiagnosticsWindow {
protected:
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EDiagnosticsWindow::ApplyLaboratorySettings(AForm);
        // the high-current mode is one of the internal station's
        AForm.CalOptions().SetInternalModeEnabled(true);
        AForm.CalOptions().SetCalibrationMode(core::cmHighCurrent);
    }
};

TEST_F(E2EDiagnosticsWindowHighCurrent, BenchButtonsDriveItsSupplyHBridgeAndOutputs)
{
    RunProgram([&](app::TMainForm& AForm) {
        TStationHighCurrentBench* bench = Station().HighCurrentBench();
        ASSERT_NE(bench, nullptr);
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            Press(AWindow, "ButtonMKOpen");
            auto* bridge = AWindow.findChild<QComboBox*>(QStringLiteral("ComboBoxSkeldaHBridge"));
            ASSERT_NE(bridge, nullptr);
            const std::pair<int, TStationBridgeState> patterns[] = {{1, sbsPositive}, {2, sbsNegative}, {0, sbsOff}};
            for (const auto& [index, state] : patterns) {
                bridge->setCurrentIndex(index);
                Press(AWindow, "ButtonSkeldaSetHBridge");
                EXPECT_EQ(int(bench->BridgeState()), int(state)) << bridge->currentText().toStdString();
            }
            // one relay output by name
            const int writes = bench->RelayWrites();
            Type(AWindow, "EditSkeldaChannelName", QStringLiteral("1-DO1"));
            Type(AWindow, "EditSkeldaDOValue", QStringLiteral("1"));
            Press(AWindow, "ButtonSkeldaSetDO");
            EXPECT_EQ(bench->RelayWrites(), writes + 1);

            // The DC supply's identity, and its set points as the supply answers them back.
            Press(AWindow, "BtnTDKLambdaSigGenInit");
            Press(AWindow, "BtnTDKLambdaSigGenReadInfo");
            EXPECT_TRUE(AWindow.ResultText().startsWith(QStringLiteral("INFO: Type: TDK-LAMBDA, GS10-1000, ")))
                << AWindow.ResultText().toStdString();
            Type(AWindow, "EditTDKLambdaSigGenVoltage", QStringLiteral("6"));
            Press(AWindow, "BtnTDKLambdaSigGenSetV");
            EXPECT_DOUBLE_EQ(bench->Supply().VoltageSetPoint(), 6.0);
            EXPECT_TRUE(AWindow.ResultText().startsWith(QStringLiteral("Set 6"))) << AWindow.ResultText().toStdString();
            Type(AWindow, "EditTDKLambdaSigGenCurrent", QStringLiteral("12"));
            Press(AWindow, "BtnTDKSigGenSetI");
            EXPECT_DOUBLE_EQ(bench->Supply().CurrentSetPoint(), 12.0);
            EXPECT_TRUE(AWindow.ResultText().endsWith(QStringLiteral(" A."))) << AWindow.ResultText().toStdString();
            EXPECT_EQ(bench->BridgeChangesInOperate(), 0);
            // A query (sent with its question mark added) and the output switch.
            FUserDialogs->Answer(true, {QStringLiteral("VOLT")});
            Press(AWindow, "BtnTDKLambdaSigGenQuery");
            EXPECT_TRUE(AWindow.ResultText().startsWith(QStringLiteral("Query: 6"))) << AWindow.ResultText().toStdString();
            Press(AWindow, "BtnTDKLambdaSigGenOPR");
            EXPECT_TRUE(bench->Supply().IsOutputOn());
            Press(AWindow, "BtnTDKLambdaSigGenSTBY");
            EXPECT_FALSE(bench->Supply().IsOutputOn());
            Press(AWindow, "ButtonMKClose");
        });
    });
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}



TEST_F(E2EDiagnosticsWindowHighCurrent, TheBenchsTwoMultimetersMeasureEachFunctionAndTakeCommands)
{
    RunProgram([&](app::TMainForm& AForm) {
        TStationHighCurrentBench* bench = Station().HighCurrentBench();
        ASSERT_NE(bench, nullptr);
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            const std::pair<const char*, TSimulatedAgilentMultimeter*> meters[] = {
                {"ButtonRefDMM", &bench->ReferenceMultimeter()}, {"ButtonUUTDMM", &bench->UUTMultimeter()}};
            const std::tuple<const char*, TSimMultimeterFunction, const char*> functions[] = {
                {"MeasureDCV", smfDCVoltage, " V DC."},
                {"MeasureACV", smfACVoltage, " V AC."},
                {"MeasureACC", smfACCurrent, " A AC."},
            };
            for (const auto& [prefix, meter] : meters) {
                SCOPED_TRACE(prefix);
                // The bus carries no current: each function reads (about) nothing.
                for (const auto& [name, function, unit] : functions) {
                    Press(AWindow, (QByteArray(prefix) + name).constData());
                    EXPECT_EQ(int(meter->State().Function), int(function)) << name;
                    const QString result = AWindow.ResultText();
                    EXPECT_TRUE(result.startsWith(QStringLiteral("Measured: ")) && result.endsWith(QLatin1String(unit)))
                        << result.toStdString();
                    EXPECT_NEAR(NumberIn(result), 0, 1e-3) << result.toStdString();
                }
                // A bench meter's DC current takes a fixed range for the expected current, and the
                // button expects none: the meter refuses and keeps its function.
                const qsizetype shown = Dialogs().size();
                Press(AWindow, (QByteArray(prefix) + "MeasureDCC").constData());
                EXPECT_EQ(Dialogs().mid(shown), QStringList{QStringLiteral("Expected current out of range.")});
                EXPECT_EQ(meter->State().Function, smfACCurrent);
                FUserDialogs->Answer(true, {QStringLiteral("CONF:RES")});
                Press(AWindow, (QByteArray(prefix) + "Command").constData());
                EXPECT_EQ(meter->State().Function, smfResistance);
                FUserDialogs->Answer(true, {QStringLiteral("*IDN?")});
                Press(AWindow, (QByteArray(prefix) + "Query").constData());
                EXPECT_TRUE(AWindow.ResultText().startsWith(QStringLiteral("Multimeter returned: ")))
                    << AWindow.ResultText().toStdString();
                EXPECT_TRUE(AWindow.ResultText().contains(QStringLiteral("34410A"))) << AWindow.ResultText().toStdString();
            }
        });
    });
    EXPECT_EQ(Dialogs().size(), 2) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// The AC source is no instrument of the default station: its buttons say so and change nothing.
// The bench's analog and digital inputs are read through the DAQ application once it runs; the
// supply's "Deinit" leaves it with its output off.
TEST_F(E2EDiagnosticsWindowHighCurrent, AcSourceButtonsWithoutTheSourceAndTheBenchsInputs)
{
    RunProgram([&](app::TMainForm& AForm) {
        TStationHighCurrentBench* bench = Station().HighCurrentBench();
        ASSERT_NE(bench, nullptr);
        WithDiagnosticsWindow(AForm, [&](app::TTestForm& AWindow) {
            Type(AWindow, "EditChromaSigGenVoltage", QStringLiteral("230"));
            Type(AWindow, "EditChromaSigGenFrequency", QStringLiteral("50"));
            for (const char* button : {"BtnChromaSigGenSetV", "BtnChromaSigGenSetFreq", "BtnChromaSigGenSetACV"}) {
                const qsizetype shown = Dialogs().size();
                AWindow.SetResultText(QString(), app::rtNormal);
                Press(AWindow, button);
                EXPECT_EQ(Dialogs().mid(shown), QStringList{QStringLiteral("The signal generator is not connected.")})
                    << button << ": " << Dialogs().join(QStringLiteral(" | ")).toStdString();
                EXPECT_EQ(AWindow.ResultText(), QString()) << button;
            }
            Type(AWindow, "EditChromaSigGenFrequency", QString());
            Press(AWindow, "BtnChromaSigGenSetACV");
            EXPECT_EQ(AWindow.ResultText(), QStringLiteral("FAILED: (230, ) is not a number."));

            const qsizetype before = Dialogs().size();
            Press(AWindow, "ButtonSkeldaReadAI");
            Press(AWindow, "ButtonSkeldaReadDI");
            EXPECT_EQ(Dialogs().mid(before), QStringList(2, QStringLiteral("Marokin not initialized!")));
            // The bench has no input "1-V1" (the page's default); its trigger output "1-AO1" gives
            // no samples while nothing measures, and a reading without samples says so (it once
            // showed "Read NAN V.").
            for (const char* button : {"ButtonSkeldaReadAI", "ButtonSkeldaReadDI"}) {
                SCOPED_TRACE(button);
                Press(AWindow, "ButtonMKOpen");
                const qsizetype shown = Dialogs().size();
                Type(AWindow, "EditSkeldaChannelName", QStringLiteral("1-V1"));
                Press(AWindow, button);
                EXPECT_EQ(Dialogs().mid(shown), QStringList{QStringLiteral("Channel is not assigned.")});
                Press(AWindow, "ButtonMKOpen");
                Type(AWindow, "EditSkeldaChannelName", QStringLiteral("1-AO1"));
                AWindow.SetResultText(QString(), app::rtNormal);
                Press(AWindow, button);
                EXPECT_EQ(AWindow.ResultText(), QStringLiteral("FAILED: No value read from 1-AO1."))
                    << Dialogs().join(QStringLiteral(" | ")).toStdString();
            }

            Press(AWindow, "BtnTDKLambdaSigGenInit");
            Press(AWindow, "BtnTDKLambdaSigGenOPR");
            ASSERT_TRUE(bench->Supply().IsOutputOn());
            Press(AWindow, "BtnTDKLambdaSigGenDeinit");
            EXPECT_FALSE(bench->Supply().IsOutputOn());
            Press(AWindow, "ButtonMKClose");
        });
    });
}

} // namespace
} // namespace velmora::e2etests
