// The assembled station driven as a calibration routine drives it: the DAQ wrapper started on the
// station's application, the calibrator, second-generation test board and multimeter through
// their drivers and transports. Board modes route the inputs as the routines rely on; a DC check
// shows a hidden gain error by its size and an adjustment's coefficients remove it; a high-pass
// corner comes out of the attenuation formula and out of a measured decay; a low-pass point and
// the CMR trim show in the AC RMS; the counter counts the board's burst and the encoder turns.
#include "core/VelmoraUtils.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "instruments/InstrumentDriverFixtures.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/multimeters/AgilentMultimeter.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardInterfaceUnit.h"
#include "instruments/transports/ExternalDeviceInterface.h"
#include "platform/station/Station.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace velmora::instruments {
namespace {

namespace station = platform::station;

// Each test gets its own simulated station with the DAQ wrapper and the three drivers already
// connected to it. A test sets errors on the station side through FStation, works the instruments
// through the drivers, and compares what FMarokin or FMeter reads with the value worked out from
// those errors.
class StationThroughDrivers : public ::testing::Test {
protected:
    // The order matters: the station has to run before the wrapper and the drivers can ask it for
    // its executable, ports and address. A failed ASSERT ends SetUp and skips the test body, but
    // TearDown still runs, so it has to cope with a half-built fixture.
    void SetUp() override
    {
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
        FPreviousDebugHook = daq::SetMarokinDebugOutputHook([this](const QString& AText) { FDebug << AText; });

        station::TStationOptions options;
        options.InstallFolder = QDir(core::GetTemplatesFolder()).absoluteFilePath(QStringLiteral("../Marokin"));
        // The station takes its time from the same clock the drivers sleep on, so a SleepMs in a
        // test moves the simulated signals and the calibrator's settling by the full amount while
        // costing at most about 15 ms of real sleep.
        options.TimeSource = [] { return core::NowMs(); };
        options.Layout.SampleRate = 10000;
        options.CalibratorSettlingMs = 20;
        FStation = std::make_unique<station::TStation>(options);
        ASSERT_TRUE(FStation->Start());

        FMarokin = std::make_unique<daq::TMarokin>();
        FMarokin->Init(FStation->MarokinExecutable(), false, 7);
        ASSERT_TRUE(FMarokin->CheckMarokinSysFolder());
        ASSERT_TRUE(FMarokin->StartMarokin());

        FSigGen.DeviceInterface()->SetSerialPort(FStation->CalibratorPort());
        ASSERT_TRUE(FSigGen.Connect());
        FSigGen.Initialize();
        FBoard.Interface().SetSerialPort(FStation->TestBoardPort());
        ASSERT_TRUE(FBoard.Connect());
        FMeter.DeviceInterface()->SetIPAddress(FStation->MultimeterAddress());
        FMeter.DeviceInterface()->SetPort(FStation->MultimeterTcpPort());
        ASSERT_TRUE(FMeter.Connect());
    }
    void TearDown() override
    {
        // The wrapper goes first, while the station application it works with still exists, then
        // the global application reference, then the station. The debug hook and the logging
        // pointer refer to members of this fixture, so both are put back before those members are
        // destroyed.
        FMarokin.reset();
        daq::SetMarokinAppReference(nullptr);
        FStation.reset();
        daq::SetMarokinDebugOutputHook(FPreviousDebugHook);
        core::SetLogging(nullptr);
    }

    // Board channel 0 in AMode, applied.
    void Route(TTestBoardMode AMode)
    {
        // ASSERT in a helper returns only from the helper: the failure is recorded, but the
        // calling test goes on with its next line.
        ASSERT_TRUE(FBoard.SetMode(AMode));
        FBoard.EnableChannel(0);
        ASSERT_TRUE(FBoard.Apply());
    }
    // The application restarted, as the procedure does, with the wrapper's calibration flags.
    void RestartMarokin(bool AUncalibrated)
    {
        // The flag is changed and the project copied and prepared between the stop and the new
        // start. The caller must have written Calibration.mxp to the templates folder beforehand.
        FMarokin->Stop();
        ASSERT_TRUE(FMarokin->StopMarokin());
        FMarokin->SetUncalibratedMode(AUncalibrated);
        FMarokin->CopyProject(QStringLiteral("Calibration.mxp"));
        // On failure the message carries the lines the debug hook has gathered so far.
        ASSERT_TRUE(FMarokin->PrepareProject()) << FDebug.join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(FMarokin->StartMarokin());
    }
    double Mean(double ASeconds)
    {
        // NAN as the starting value makes a read that delivers nothing fail the caller's
        // EXPECT_NEAR too, since no comparison with NaN holds. The check on the next lines is an
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        double mean = NAN;
        double typeA = NAN;
        std::int32_t count = 0;
        EXPECT_TRUE(FMarokin->GetMeanValueAndTypeAUncert(0, ASeconds, mean, typeA, count));
        return mean;
    }
    double AcRms(double ASeconds)
    {
        double mean = NAN;
        double acRms = NAN;
        double typeA = NAN;
        std::int32_t count = 0;
        EXPECT_TRUE(FMarokin->GetACRMSAndTypeAUncert(0, ASeconds, mean, acRms, typeA, count));
        return acRms;
    }

    // Members are built in this order and destroyed in reverse: the scratch folder, the dialog
    // recorder and the clock are in place before the station and drivers exist and outlast them.
    drivertests::TScratchTemplates FTemplates;
    drivertests::TDialogRecorder FDialogs;
    core::TScopedClock FClock{std::make_shared<drivertests::TCompressedClock>()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    daq::TMarokinDebugOutputHook FPreviousDebugHook;
    QStringList FDebug;
    std::unique_ptr<station::TStation> FStation;
    std::unique_ptr<daq::TMarokin> FMarokin;
    TFlukeSignalGenerator FSigGen;
    TDuvEziV2 FBoard;
    TAgilent34410A FMeter;
};

// One row of the routing test: Set programs the board without applying it, Input and Meter are the
// routes expected on the station after Apply.
struct TRouteCase {
    const char* Name;
    std::function<void(TDuvEziV2&)> Set;
    station::TStationInputKind Input;
    station::TStationMeterKind Meter;
};

TEST_F(StationThroughDrivers, BoardModesRouteTheFirstChannel)
{
    // Builds the usual Set function. Both arguments are captured by value, so the returned
    // function stays valid after this call; AThen runs last, once the mode and channel are chosen,
    // and is skipped when null.
    const auto mode = [](TTestBoardMode AMode, std::function<void(TDuvEziV2&)> AThen = nullptr) {
        return [AMode, AThen](TDuvEziV2& ABoard) {
            ABoard.SetMode(AMode);
            ABoard.EnableChannel(0);
            if (AThen)
                AThen(ABoard);
        };
    };
    const TRouteCase cases[] = {
        {"analog input", mode(tbmAI), station::sikCalibrator, station::smrCalibrator},
        {"analog input, multimeter on", mode(tbmAI, [](TDuvEziV2& B) { B.EnableMultimeter(true); }),
         station::sikCalibrator, station::smrCalibrator},
        {"inputs shorted by the board", mode(tbmAI, [](TDuvEziV2& B) { B.ShortAllChannels(stStandard); }),
         station::sikShort, station::smrCalibrator},
        {"high-voltage channels shorted", mode(tbmAI, [](TDuvEziV2& B) { B.ShortHVChannels(); }), station::sikShort,
         station::smrCalibrator},
        {"high voltage", mode(tbmAIHV), station::sikCalibrator, station::smrCalibrator},
        {"common mode", mode(tbmCMR), station::sikCommonMode, station::smrCalibrator},
        {"bridge",
         [](TDuvEziV2& B) {
             // Written out in full because the bridge mode is set between the board mode and the
             // channel, where AThen would come too late.
             B.SetMode(tbmBridge);
             B.SetBridgeMode(bmQ350, bstNormal);
             B.EnableChannel(0);
         },
         station::sikBridge, station::smrBridgeExcitation},
        {"excitation voltage", mode(tbmExcVoltage), station::sikOpen, station::smrExcitationVoltage},
        {"excitation current", mode(tbmExcCurrent), station::sikOpen, station::smrExcitationCurrent},
        {"excitation current through the calibrator", mode(tbmExcFlukeCurrent), station::sikOpen,
         station::smrExcitationIntoCalibrator},
        {"analog output", mode(tbmAO), station::sikOpen, station::smrAnalogOutput},
        {"counter supply 5 V", mode(tbmCounterExc5V), station::sikOpen, station::smrSupply5V},
        {"counter supply 12 V", mode(tbmCounterExc12V), station::sikOpen, station::smrSupply12V},
        {"sensor status", mode(tbmIEPEExcStatus), station::sikLoad, station::smrCalibrator},
        {"no mode", mode(tbmNone), station::sikOpen, station::smrCalibrator},
    };
    for (const TRouteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Without the reset, a short or an enabled multimeter from one row could carry over into
        // the next.
        ASSERT_TRUE(FBoard.PerformStateReset());
        c.Set(FBoard);
        ASSERT_TRUE(FBoard.Apply());
        const station::TStationBoardRoute route = FStation->Routing().BoardRoute();
        EXPECT_EQ(FStation->Channel(0).Input().Kind, c.Input);
        EXPECT_EQ(route.Meter.Kind, c.Meter);
        // The calibrator and the two counter supplies are not tied to a board channel, so the
        // meter's channel is compared only for the other routes.
        if (c.Meter != station::smrCalibrator && c.Meter != station::smrSupply5V && c.Meter != station::smrSupply12V) {
            EXPECT_EQ(route.Meter.Channel, 0);
        }
    }
    ASSERT_TRUE(FBoard.SetMode(tbmBridge));
    FBoard.SetBridgeMode(bmQ120, bstGM);
    FBoard.EnableChannel(0);
    FBoard.EnableDebalance(true);
    ASSERT_TRUE(FBoard.Apply());
    const station::TStationBoardRoute route = FStation->Routing().BoardRoute();
    EXPECT_TRUE(route.Debalance);
    EXPECT_TRUE(route.InvertedBridge);
    EXPECT_EQ(route.CompletionOhm, 120);
    EXPECT_EQ(route.ExcitationLoadOhm, 120);

    // The arms of each completion and what it puts across the excitation: the half bridge's two
    // 350 ohm arms in series, 700 ohm (what a sensor supply's monitoring at that load expects);
    // the full bridge's four 120 ohm arms, 120 ohm.
    const struct {
        TBridgeMode Mode;
        double Arm;
        double Load;
    } completions[] = {{bmFull, 120, 120}, {bmHalf, 350, 700}, {bmQ350, 350, 350}, {bmResistance240, 240, 240}};
    for (const auto& c : completions) {
        SCOPED_TRACE(int(c.Mode));
        ASSERT_TRUE(FBoard.PerformStateReset());
        ASSERT_TRUE(FBoard.SetMode(tbmBridge));
        FBoard.SetBridgeMode(c.Mode, bstNormal);
        FBoard.EnableChannel(0);
        ASSERT_TRUE(FBoard.Apply());
        EXPECT_EQ(FStation->Routing().BoardRoute().CompletionOhm, c.Arm);
        EXPECT_EQ(FStation->Routing().BoardRoute().ExcitationLoadOhm, c.Load);
    }
}

TEST_F(StationThroughDrivers, DcCheckShowsTheGainErrorAndAnAdjustmentRemovesIt)
{
    // With these errors an applied 5 V reads 5 * 1.003 + 0.002 = 5.017 V. The multimeter is routed
    // to the calibrator, so it does not see them.
    station::TStationChannelErrors errors;
    errors.GainError = 0.003;
    errors.Offset = 0.002;
    FStation->Channel(0).SetErrors(errors);
    // RestartMarokin copies this project by name, so it has to exist before the first restart.
    QFile project(core::GetTemplatesFolder() + QStringLiteral("/Calibration.mxp"));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write("<MarokinProject/>");
    project.close();

    Route(tbmAI);
    FSigGen.SetVoltage(5);
    FMarokin->MeasureMode();
    core::SleepMs(1000);
    EXPECT_NEAR(Mean(0.5), 5 * 1.003 + 0.002, 1e-9);
    EXPECT_NEAR(FMeter.GetDCValue(), 5, 5e-5) << "the multimeter reads the calibrator within its own error";

    // The adjustment: two points read uncalibrated, the line through them written to the device.
    RestartMarokin(true);
    // With the errors above, 1 V reads 1.005 and 9 V reads 9.029.
    double readings[2] = {};
    const double points[2] = {1, 9};
    for (int i = 0; i < 2; ++i) {
        FSigGen.SetVoltage(points[i]);
        FMarokin->MeasureMode();
        core::SleepMs(1000);
        readings[i] = Mean(0.5);
    }
    // The line maps readings back to applied values: gain = 8 / 8.024 = 0.99701 and offset = 1 -
    // 1.005 * 0.99701 = -0.00199, so 5.017 comes back as 5.
    const double gain = (points[1] - points[0]) / (readings[1] - readings[0]);
    FStation->Channel(0).SetCoefficients(0, {gain, points[0] - readings[0] * gain});

    // The check after it, calibrated again.
    RestartMarokin(false);
    // 5 V was not one of the two fitted points, so this checks the line between them and not just
    // the points themselves.
    FSigGen.SetVoltage(5);
    FMarokin->MeasureMode();
    core::SleepMs(1000);
    EXPECT_NEAR(Mean(0.5), 5, 1e-9);
}

TEST_F(StationThroughDrivers, HighPassCornerFromAttenuationAndFromDecay)
{
    // High-pass index 5 is 10 Hz and index 3 is 1 Hz; this input's corners are 4 % high.
    station::TStationChannelErrors errors;
    errors.HighPassCornerError = 0.04;
    FStation->Channel(0).SetErrors(errors);

    // Attenuation: a sine at the nominal corner; g is the measured RMS over the applied RMS.
    FMarokin->ChSetupMode();
    // The filter is chosen in channel setup mode, and UpdateAmplifier follows each change of
    // filter before measuring starts.
    FMarokin->SetHPFilter(0, 5);
    FMarokin->UpdateAmplifier(0);
    Route(tbmAI);
    FSigGen.SetACVoltage(1, 10);
    FMarokin->MeasureMode();
    core::SleepMs(2000);
    double peakPeak = NAN;
    double typeA = NAN;
    std::int32_t count = 0;
    ASSERT_TRUE(FMarokin->GetPeakPeakValue(0, 1, peakPeak, typeA, count));
    // A sine's peak-to-peak value is 2 * sqrt(2) times its RMS. With 1 V RMS applied and a corner
    // at 10.4 Hz, g is 1 / sqrt(1 + 1.04 * 1.04) = 0.693, a peak-to-peak value of about 1.96 V.
    const double g = peakPeak / (1 * 2 * std::numbers::sqrt2);
    // Solves g = 1 / sqrt(1 + (fc / f)^2) for the corner fc at f = 10 Hz.
    EXPECT_NEAR(10 * std::sqrt(1 / (g * g) - 1), 10.4, 0.01);

    // Decay: settle on the short with the reset filter, switch to the filter, apply a step and
    // time its fall from 90 % to 0.36788 of that.
    const double input = 5;
    FSigGen.SetACVoltage(0, 0); // back to DC: an amplitude alone keeps the frequency
    FMarokin->ChSetupMode();
    FBoard.PerformStateReset();
    FSigGen.SetVoltage(input);
    FBoard.SetMode(tbmAI);
    FBoard.EnableChannel(0);
    FMarokin->SetHPFilter(0, 0);
    FMarokin->UpdateAmplifier(0);
    // The board keeps the short until the PerformStateReset below, so the channel starts measuring
    // from zero input.
    FBoard.ShortAllChannels(stStandard);
    FBoard.Apply();
    FMarokin->MeasureMode();
    FBoard.PerformStateReset();
    FMarokin->SetHPFilter(0, 3);
    FMarokin->UpdateAmplifier(0);
    core::SleepMs(1000);
    FBoard.SetMode(tbmAI);
    FBoard.EnableChannel(0);
    // Apply is the moment of the step: the calibrator has been at 5 V since before the short, and
    // only now does the board connect it to the input.
    FBoard.Apply();
    const int decayDelayMs = 2000;
    core::SleepMs(decayDelayMs);
    const double start = input * 0.9;
    double end = start * 0.36788;
    double decay = NAN;
    // The window reaches back 2 + 1 = 3 s, past the step made 2 s ago. The fall from 4.5 V to
    // 1.655 V lies just after that step, so a window of only the waiting time could miss it.
    ASSERT_TRUE(FMarokin->MeasureDecay(0, decayDelayMs / 1000.0 + 1, start, end, decay, typeA, count));
    // Keeps the division below from running on a zero or negative time.
    ASSERT_GT(decay, 0);
    // For a first-order decay the corner is ln(start / end) / (2 * pi * time). The logarithm is 1
    // here, so a 1.04 Hz corner shows as a fall of about 0.153 s.
    EXPECT_NEAR(std::log(start / end) / (decay * 2 * std::numbers::pi), 1.04, 0.002);
}

TEST_F(StationThroughDrivers, LowPassPointAndCmrTrimShowInTheAcRms)
{
    station::TStationChannel& channel = FStation->Channel(0);
    station::TStationChannelErrors errors;
    errors.LowPassCornerError = -0.02; // low-pass index 3: 98 Hz in place of 100 Hz
    errors.CmrSlope = 1e-4;
    errors.CmrFloor = 1e-6;
    channel.SetErrors(errors);
    // The common-mode error grows with the distance of the trim setting from this optimum, by
    // CmrSlope per step, and combines with CmrFloor as a root sum of squares.
    channel.SetCmrOptimum(0, 140);

    FMarokin->SetLPFilter(0, 3);
    FMarokin->UpdateAmplifier(0);
    Route(tbmAI);
    FSigGen.SetACVoltage(2, 100);
    FMarokin->MeasureMode();
    core::SleepMs(1500);
    // At 100 Hz with a 98 Hz corner, 2 V RMS falls to about 1.40 V; the nominal corner would give
    // 1.414 V, far outside the tolerance.
    EXPECT_NEAR(AcRms(1), 2 / std::sqrt(1 + (100 / 98.0) * (100 / 98.0)), 1e-6);

    // The filter is changed back first, because the expected common-mode values below have no
    // low-pass term.
    FMarokin->SetLPFilter(0, 0);
    FMarokin->UpdateAmplifier(0);
    Route(tbmCMR);
    FSigGen.SetACVoltage(7, 50);
    // 40 steps from the optimum: 40 * 1e-4 = 4e-3 of the applied 7 V, about 28 mV, beside which
    // the floor hardly counts.
    channel.WriteCmrSetting(0, true, 100);
    core::SleepMs(1500);
    EXPECT_NEAR(AcRms(1), 7 * std::hypot(40e-4, 1e-6), 1e-7);
    channel.WriteCmrSetting(0, true, 140);
    // Waiting longer than the 1 s that AcRms averages keeps samples taken at the previous setting
    // out of the result.
    core::SleepMs(1500);
    const double best = AcRms(1);
    // At the optimum only the floor is left: 7 V * 1e-6 = 7 uV, a ratio of 1e6 or 120 dB.
    EXPECT_NEAR(20 * std::log10(7 / best), 120, 0.01) << "the rejection at the best setting";
}

TEST_F(StationThroughDrivers, CounterCountsTheBurstAndTheEncoderTurns)
{
    // Measuring starts before the burst, so the counter is already running when the pulses arrive.
    FMarokin->MeasureMode();
    ASSERT_TRUE(FBoard.PerformCounterTest());
    ASSERT_TRUE(FBoard.EnableEncoderTest(true));
    core::SleepMs(1000);
    daq::TChannelListHelper& channels = FMarokin->Channels();
    // The channel list is filled and its channels are used between Acquire and Release.
    channels.Acquire();
    channels.Fill(FStation->App()->AnalogInputs().front()->DeviceSerial(), 6);
    double count = NAN;
    ASSERT_TRUE(FMarokin->GetMeanValue(channels.GetChannel(0), 0.5, count));
    // The mean is a floating-point number, so it is rounded before being compared with the whole
    // count.
    EXPECT_EQ(std::lround(count), 1000);
    double minimum = NAN;
    double maximum = NAN;
    // The extremes of the encoder's counter are channels of their own, found by name; over full
    // turns they must span 0 to 360.
    ASSERT_TRUE(FMarokin->GetMeanValue(channels.GetChannelFromName(QStringLiteral("CNT 1/MIN")), 0.5, minimum));
    ASSERT_TRUE(FMarokin->GetMeanValue(channels.GetChannelFromName(QStringLiteral("CNT 1/MAX")), 0.5, maximum));
    EXPECT_EQ(std::lround(minimum), 0);
    EXPECT_EQ(std::lround(maximum), 360);
    channels.Release();
}

} // namespace
} // namespace velmora::instruments
