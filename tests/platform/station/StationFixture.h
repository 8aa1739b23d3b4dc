// A started station on a hand-moved clock with one application instance in measure mode, driven
// as the program drives it: relays through the board's frames, the calibrator, generator and
// multimeter through their command lines, settings and samples through the automation interface.
#pragma once

#include "platform/daqapp/MarokinAutomation.h"
#include "platform/station/Station.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace velmora::platform::station::stationtests {

// Main and module bytes of a first- or second-generation board from relay names: "A1" .. "A12",
// "B1", "B2", "D1" .. "D3", "E1" .. "E8", "F1" .. "F16", "H1" .. "H16", "I1" .. "I5" and per channel
// "IN1" .., "OUT1" .., "BR1" .. (the board's layout: A1-A8 byte 0, A9-A12 and B1-B2 byte 1, E byte 2,
// F byte 3 and 4,
// H1-H8 byte 5, H9-H12 and H14-H16 byte 6, I1-I4, D1-D3 and I5 byte 7; module inputs byte 0,
// outputs byte 1, bridge byte 2).
inline void SetRelay(QByteArray& AMain, QByteArray& AModule, const QString& AName)
{
    const auto set = [](QByteArray& ABytes, int AByte, int ABit) { ABytes[AByte] = char(ABytes.at(AByte) | (1 << ABit)); };
    qsizetype letters = 0;
    while (letters < AName.size() && AName.at(letters).isLetter())
        ++letters;
    const QString group = AName.left(letters);
    const int number = AName.mid(letters).toInt();
    if (group == QLatin1String("IN"))
        set(AModule, 0, number - 1);
    else if (group == QLatin1String("OUT"))
        set(AModule, 1, number - 1);
    else if (group == QLatin1String("BR"))
        set(AModule, 2, number - 1);
    else if (group == QLatin1String("A"))
        number <= 8 ? set(AMain, 0, number - 1) : set(AMain, 1, number - 9);
    else if (group == QLatin1String("B"))
        set(AMain, 1, 3 + number);
    else if (group == QLatin1String("E"))
        set(AMain, 2, number - 1);
    else if (group == QLatin1String("F"))
        number <= 8 ? set(AMain, 3, number - 1) : set(AMain, 4, number - 9);
    else if (group == QLatin1String("H"))
        number <= 8 ? set(AMain, 5, number - 1) : set(AMain, 6, number - 9); // H13 does not exist
    else if (group == QLatin1String("D"))
        set(AMain, 7, 3 + number);
    else if (group == QLatin1String("I"))
        number <= 4 ? set(AMain, 7, number - 1) : set(AMain, 7, 7);
    else
        ADD_FAILURE() << "no relay " << AName.toStdString();
}

// The calibrator on input 1 as the analog-input mode routes it (A1, A8, B1 and the input relay),
// and input 1 on the shorting bars as the board shorts its inputs.
inline const std::vector<const char*> CalibratorOnInput1{"A1", "A8", "B1", "IN1"};
inline const std::vector<const char*> ShortedInput1{"H10", "H11", "A3", "A4", "IN1"};

class TStationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        TStationOptions options;
        options.InstallFolder = FDir.path() + QStringLiteral("/Marokin");
        options.TimeSource = [this] { return FNow.load(); };
        options.InstallSeams = false;
        options.MarokinInitDurationMs = 0;
        options.Layout.SampleRate = 10000;
        FStation = std::make_unique<TStation>(options);
        ASSERT_TRUE(FStation->Start());
        StartApp();
    }
    // A new instance of the application (the previous one ends), in measure mode.
    void StartApp()
    {
        if (FApp)
            FApp->Crash();
        FApp = std::dynamic_pointer_cast<TSimulatedMarokin>(FStation->Host()->CreateApp());
        ASSERT_TRUE(FApp);
        FApp->SetAcquisitionStartDelayMs(0);
        FApp->EnterMeasureMode();
    }
    void Advance(std::int64_t AMs) { FNow += AMs; }

    // Sends the relays as the board's three frames (switch state, module state, apply).
    void Relays(const std::vector<const char*>& ANames)
    {
        QByteArray main(8, '\0');
        QByteArray module(4, '\0');
        for (const char* name : ANames)
            SetRelay(main, module, QString::fromLatin1(name));
        TSimulatedTestBoard& board = FStation->TestBoard();
        board.Execute(TSimulatedTestBoard::IdSetupSwitchState, main);
        board.Execute(TSimulatedTestBoard::IdSetupModuleState, module + main.mid(4, 4));
        board.Execute(TSimulatedTestBoard::IdApplyState, QByteArray(8, '\0'));
    }
    void Calibrator(const char* ALine) { FStation->Calibrator().ReceiveLine(QString::fromLatin1(ALine)); }
    void Generator(const char* ALine) { FStation->FunctionGenerator().ReceiveLine(QString::fromLatin1(ALine)); }
    // "CONF:<AFunction>" and one reading.
    double Meter(const char* AFunction)
    {
        TSimulatedAgilentMultimeter& meter = FStation->Multimeter();
        meter.ReceiveLine(QStringLiteral("CONF:") + QString::fromLatin1(AFunction));
        return QString::fromLatin1(meter.ReceiveLine(QStringLiteral("READ?"))).trimmed().toDouble();
    }

    // Amplifier calls of input AInput through the automation interface.
    std::int32_t Control(int AInput, std::int32_t ACode, const QVariant& AIn = QVariant())
    {
        QVariant out;
        return FApp->Amplifiers()->Item(AInput)->Item(0)->IOControl(ACode, AIn, out);
    }
    QVariant Get(int AInput, std::int32_t ACode, const QVariant& AIn = QVariant::fromValue<uchar>(0))
    {
        QVariant out;
        EXPECT_EQ(FApp->Amplifiers()->Item(AInput)->Item(0)->IOControl(ACode, AIn, out), 0) << ACode;
        return out;
    }
    void Update(int AInput) { Control(AInput, 10000); }

    // The newest ACount samples of AChannel before the one being written, as the wrapper reads them.
    std::vector<double> Newest(const daqapp::IChannelPtr& AChannel, int ACount)
    {
        const std::int32_t available = AChannel->DataCount() - 1;
        EXPECT_GE(available, ACount);
        return AChannel->ReadSamples(available - ACount, ACount).value_or(std::vector<double>());
    }
    std::vector<double> Newest(int AInput, int ACount) { return Newest(FApp->AnalogInputChannels()->Item(AInput), ACount); }
    static double Mean(const std::vector<double>& AValues)
    {
        return AValues.empty() ? NAN : std::accumulate(AValues.begin(), AValues.end(), 0.0) / double(AValues.size());
    }
    static double AcRms(const std::vector<double>& AValues)
    {
        const double mean = Mean(AValues);
        double sum = 0;
        for (const double value : AValues)
            sum += (value - mean) * (value - mean);
        return std::sqrt(sum / double(AValues.size()));
    }
    // The sample of AInput at AMs after the acquisition started (the clock must have passed it).
    double SampleAtMs(int AInput, double AMs)
    {
        const auto channel = FApp->AnalogInputChannels()->Item(AInput);
        const std::int32_t index = std::int32_t(std::llround(AMs * FApp->AcquisitionSampleRate() / 1000));
        return channel->ReadSamples(index, 1).value_or(std::vector<double>{NAN}).front();
    }
    double SinceStartMs() const { return double(FNow.load() - FApp->AcquisitionStartMs()); }

    void WriteGlobalSettings(const QByteArray& AXml)
    {
        QFile file(FDir.path() + QStringLiteral("/Marokin/System/GlobalSettings.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(AXml);
    }

    QTemporaryDir FDir;
    std::atomic<std::int64_t> FNow{5000};
    std::unique_ptr<TStation> FStation;
    TSimulatedMarokinPtr FApp;
};

} // namespace velmora::platform::station::stationtests
