// The simulated DAQ application's external devices: listed under their serial numbers after the
// device's own inputs, measured through the installed external acquisition (measure mode starts
// it with the used devices, their ranges and the rate; setup mode, a stop, a new rate or range
// end or restart it), and a reading that gets no samples fails instead of making one up.
#include "platform/station/daqapp/ExternalAcquisition.h"
#include "platform/station/daqapp/SimulatedMarokin.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <mutex>

namespace velmora::platform::station {
namespace {

// Delivers ADelivered samples of every started device: channel c's sample i is 100 c + i / 1000.
class TFakeExternalAcquisition : public IExternalAcquisition {
public:
    bool Start(const std::vector<TExternalDevice>& ADevices, double ASampleRate, QString& AError) override
    {
        std::lock_guard lock(FLock);
        Starts.push_back({ADevices, ASampleRate});
        if (!Refusal.isEmpty()) {
            AError = Refusal;
            return false;
        }
        Delivered = 0;
        return true;
    }
    std::optional<TExternalWindow> Window(const QString& ASerial, std::int64_t AFirst, std::int32_t ACount) override
    {
        std::lock_guard lock(FLock);
        ++Windows;
        if (Starts.empty() || AFirst + ACount > Delivered)
            return std::nullopt;
        const std::vector<TExternalDevice>& devices = Starts.back().first;
        const auto device = std::find_if(devices.begin(), devices.end(),
                                         [&ASerial](const TExternalDevice& ADevice) { return ADevice.Serial == ASerial; });
        if (device == devices.end())
            return std::nullopt;
        TExternalWindow window(device->FullScales.size());
        for (std::size_t c = 0; c < window.size(); ++c)
            for (std::int64_t i = AFirst; i < AFirst + ACount; ++i)
                window[c].push_back(100.0 * double(c) + double(i) / 1000);
        return window;
    }
    void Stop() override
    {
        std::lock_guard lock(FLock);
        ++Stops;
    }

    std::mutex FLock;
    std::vector<std::pair<std::vector<TExternalDevice>, double>> Starts;
    std::int64_t RetransmittedSamples(const QString& ASerial) override
    {
        return ASerial == QLatin1String("E70000102") ? Resent.load() : 0;
    }

    std::optional<std::int64_t> SamplingSinceNs() override { return Since; }

    std::atomic<std::int64_t> Delivered{0};
    std::atomic<std::int64_t> Resent{0};
    // When the devices began to sample (steady ns); none: the fake cannot tell.
    std::optional<std::int64_t> Since;
    QString Refusal;
    int Stops = 0;
    int Windows = 0;
};

class TSimulatedMarokinExternalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPrevious = InstallExternalAcquisition(FFake);
        TSimMarokinLayout layout;
        layout.AnalogInputs = 2;
        FApp = TSimulatedMarokin::Create(layout, TSimMarokinVersion(), [this] { return FNow.load(); }, 1);
        FApp->SetExternalTimeSource([this] { return FNow.load(); });
        FInputs = FApp->AddExternalDevice(QStringLiteral("E70000102"), 3);
        FApp->SetAcquisitionSampleRate(1000);
    }
    void TearDown() override
    {
        FApp.reset();
        InstallExternalAcquisition(FPrevious);
    }
    // The amplifier of external input AInput (from 0).
    TSimulatedAmplifier& Amplifier(std::size_t AInput) { return FApp->AmplifierSlots()[2 + AInput]->Amplifier(); }
    void SetRange(std::size_t AInput, std::int32_t ARange)
    {
        QVariant out;
        Amplifier(AInput).IOControl(113, ARange, out);
        Amplifier(AInput).IOControl(10000, QVariant(), out);
    }

    std::shared_ptr<TFakeExternalAcquisition> FFake = std::make_shared<TFakeExternalAcquisition>();
    IExternalAcquisitionPtr FPrevious;
    std::atomic<std::int64_t> FNow{5000};
    TSimulatedMarokinPtr FApp;
    std::vector<TSimulatedChannelPtr> FInputs;
};

TEST_F(TSimulatedMarokinExternalTest, MeasureModeReadsTheUsedDevicesThroughTheExternalAcquisition)
{
    // Listed under the serial number, after the device's own inputs, unused at first.
    daqapp::IChannelListExPtr list;
    FApp->FillChannelList(QStringLiteral("E70000102"), sgAnalogInput, list);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Item(0)->Name(), QStringLiteral("E70000102/AI 1"));
    ASSERT_EQ(FApp->AnalogInputChannels()->Count(), 5);
    EXPECT_EQ(FApp->AnalogInputChannels()->Item(2), FInputs[0]);
    EXPECT_FALSE(FInputs[0]->Used());
    FApp->EnterMeasureMode();
    EXPECT_TRUE(FFake->Starts.empty()) << "no input of the device is used";

    // Setup mode starts nothing; measure mode starts the device with its ranges at the rate.
    FInputs[1]->SetUsed(true);
    SetRange(1, 2);
    FApp->EnterSetupMode();
    EXPECT_EQ(FFake->Starts.size(), 0u);
    FApp->EnterMeasureMode();
    ASSERT_EQ(FFake->Starts.size(), 1u);
    ASSERT_EQ(FFake->Starts[0].first.size(), 1u);
    EXPECT_EQ(FFake->Starts[0].first[0].Serial, QStringLiteral("E70000102"));
    EXPECT_EQ(FFake->Starts[0].first[0].FullScales, (std::vector<double>{10, 2.5, 10}));
    EXPECT_EQ(FFake->Starts[0].second, 1000);
    EXPECT_TRUE(FApp->ExternalAcquisitionRunning());

    // 100 ms later 100 samples are due; once they arrived the newest ten are channel 1's.
    FNow += 100;
    EXPECT_EQ(FInputs[1]->DataCount(), 100);
    FFake->Delivered = 100;
    const std::optional<std::vector<double>> samples = FInputs[1]->ReadSamples(90, 10);
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 10u);
    EXPECT_DOUBLE_EQ(samples->front(), 100.090);
    EXPECT_DOUBLE_EQ(samples->back(), 100.099);
    // The device's own inputs keep their own signal.
    EXPECT_EQ(FApp->AnalogInputs()[0]->DataCount(), 100);

    // A new range of a taking-part input, a new rate: each starts it again and the count with it.
    SetRange(1, 3);
    ASSERT_EQ(FFake->Starts.size(), 2u);
    EXPECT_EQ(FFake->Starts[1].first[0].FullScales[1], 1.25);
    EXPECT_EQ(FInputs[1]->DataCount(), 0);
    SetRange(1, 3);
    EXPECT_EQ(FFake->Starts.size(), 2u) << "the same range again changes nothing";
    FApp->SetAcquisitionSampleRate(20000);
    ASSERT_EQ(FFake->Starts.size(), 3u);
    EXPECT_EQ(FFake->Starts[2].second, 20000);
    EXPECT_EQ(FFake->Stops, 2);

    // Setup mode and a stop end it, once.
    FApp->EnterSetupMode();
    EXPECT_EQ(FFake->Stops, 3);
    EXPECT_FALSE(FApp->ExternalAcquisitionRunning());
    FApp->StopAcquisition();
    EXPECT_EQ(FFake->Stops, 3);
}

TEST_F(TSimulatedMarokinExternalTest, AReadingWithoutItsSamplesFailsAndNeverMakesOneUp)
{
    FInputs[0]->SetUsed(true);
    FApp->SetExternalWaitMs(200);

    // Samples due but not arrived: the reading waits the external wait and fails.
    FApp->EnterMeasureMode();
    FNow += 100;
    FFake->Delivered = 50;
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(FInputs[0]->ReadSamples(90, 10));
    EXPECT_GE(waited.elapsed(), 200);
    EXPECT_LT(waited.elapsed(), 2000);
    EXPECT_GT(FFake->Windows, 1) << "it asks again while it waits";
    // What did arrive reads.
    EXPECT_TRUE(FInputs[0]->ReadSamples(40, 10));

    // A refused start: the reason is kept and a reading fails at once.
    FFake->Refusal = QStringLiteral("Device E70000102 is on no connected EtherCAT chain.");
    FApp->EnterMeasureMode();
    EXPECT_FALSE(FApp->ExternalAcquisitionRunning());
    EXPECT_EQ(FApp->ExternalAcquisitionError(), FFake->Refusal);
    FNow += 100;
    waited.restart();
    EXPECT_EQ(FInputs[0]->DataCount(), 0);
    EXPECT_FALSE(FInputs[0]->ReadSamples(0, 1));
    EXPECT_LT(waited.elapsed(), 150);

    // Nothing installed: the same.
    InstallExternalAcquisition(nullptr);
    FApp->EnterMeasureMode();
    EXPECT_FALSE(FApp->ExternalAcquisitionRunning());
    EXPECT_EQ(FApp->ExternalAcquisitionError(), QStringLiteral("No external acquisition is installed."));

    // An unplugged device takes no part and its channels answer as gone.
    InstallExternalAcquisition(FFake);
    FFake->Refusal.clear();
    FApp->SetDeviceConnected(QStringLiteral("E70000102"), false);
    const std::size_t starts = FFake->Starts.size();
    FApp->EnterMeasureMode();
    EXPECT_EQ(FFake->Starts.size(), starts);
    EXPECT_THROW(FInputs[0]->DataCount(), daqapp::EOleException);
}

// The application's clock may run ahead of the device's (a wait that passes faster than real
// time): a reading then gets the device's newest samples for the application's newest, and after
// such a wait only samples the device sent since, never those of the input before it settled.
TEST_F(TSimulatedMarokinExternalTest, AfterTheApplicationsClockWentAheadAReadingTakesOnlyLaterSamples)
{
    std::atomic<std::int64_t> real{0};
    FApp->SetExternalTimeSource([&real] { return real.load(); });
    FInputs[0]->SetUsed(true);
    FApp->EnterMeasureMode();
    FApp->SetExternalWaitMs(200);
    // Both clocks 100 ms on: the counts agree.
    FNow += 100;
    real += 100;
    FFake->Delivered = 100;
    std::optional<std::vector<double>> samples = FInputs[0]->ReadSamples(90, 10);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->front(), 0.090);

    // A settle wait of one second passes in no real time: the application counts 1100 samples,
    // the device sent 100 (all before the wait), and the newest ten of the reading are the ten
    // the device sends from the next millisecond of its whole-ms clock on (the wait ended
    // somewhere in the 100th).
    FNow += 1000;
    ASSERT_EQ(FInputs[0]->DataCount(), 1100);
    FFake->Delivered = 110;
    EXPECT_FALSE(FInputs[0]->ReadSamples(1090, 10)) << "sample 100 may have been made before the wait ended";
    FFake->Delivered = 111;
    samples = FInputs[0]->ReadSamples(1090, 10);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->front(), 0.101);
    EXPECT_DOUBLE_EQ(samples->back(), 0.110);

    // No wait since: the newest samples the device sent, whatever the application's count.
    real += 60;
    FFake->Delivered = 160;
    samples = FInputs[0]->ReadSamples(1090, 10);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->front(), 0.150);

    // Another wait: the samples sent before it are not taken even when they are all there; the
    // reading waits for later ones and fails when they do not come.
    FNow += 500;
    FFake->Delivered = 160;
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(FInputs[0]->ReadSamples(1590, 10));
    EXPECT_GE(waited.elapsed(), 200);
}

// With the station's count of input changes, a wait after which the inputs are as they were keeps
// the samples sent before it (the next channel of a reading group needs no new ones); a wait after
// a change drops them, and so does the first wait after a start.
TEST_F(TSimulatedMarokinExternalTest, AWaitDropsTheSamplesSentBeforeItOnlyAfterTheInputsChanged)
{
    std::atomic<std::int64_t> real{0};
    std::atomic<std::uint64_t> changes{7};
    FApp->SetExternalTimeSource([&real] { return real.load(); });
    FApp->SetExternalChangeCount([&changes] { return changes.load(); });
    FInputs[0]->SetUsed(true);
    FApp->EnterMeasureMode();
    FApp->SetExternalWaitMs(200);
    const auto readAfterWait = [&](std::int64_t AWaitMs) {
        FNow += AWaitMs;
        const std::int64_t count = FInputs[0]->DataCount();
        return FInputs[0]->ReadSamples(std::int32_t(std::min<std::int64_t>(count, 10000)) - 10, 10);
    };
    // The first wait after the start: only samples sent after it.
    FFake->Delivered = 100;
    real += 100;
    FNow += 100;
    std::optional<std::vector<double>> samples = readAfterWait(1000);
    EXPECT_FALSE(samples) << "the samples sent before the first wait are not taken";
    FFake->Delivered = 111;
    real += 11;
    samples = FInputs[0]->ReadSamples(std::int32_t(FInputs[0]->DataCount()) - 10, 10);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->front(), 0.101);

    // A wait with the inputs unchanged: the newest samples already sent serve at once.
    samples = readAfterWait(400);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->back(), 0.110);

    // An input changed, then a wait: the samples sent before it are not taken.
    ++changes;
    EXPECT_FALSE(readAfterWait(500));
    FFake->Delivered = 126;
    real += 15;
    samples = FInputs[0]->ReadSamples(std::int32_t(FInputs[0]->DataCount()) - 10, 10);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->front(), 0.116);
}

// With the time of the inputs' last change, a reading after a change takes no sample made before
// it, also where the application's clock did not go ahead of the device's (a busy machine whose
// own work between two readings took as long as the hurried wait saved); with the inputs as they
// were since, the newest samples serve again.
TEST_F(TSimulatedMarokinExternalTest, AReadingAfterAChangeTakesNoSampleMadeBeforeItWhateverTheClocksDid)
{
    std::atomic<std::int64_t> real{0};
    std::atomic<std::uint64_t> changes{7};
    std::atomic<std::int64_t> changedAt{0};
    FApp->SetExternalTimeSource([&real] { return real.load(); });
    FApp->SetExternalChangeCount([&changes] { return changes.load(); });
    FApp->SetExternalChangeTime([&changedAt] { return changedAt.load(); });
    FInputs[0]->SetUsed(true);
    FApp->EnterMeasureMode(); // both clocks at the start: 5000 and 0 ms
    FApp->SetExternalWaitMs(200);
    const auto newest = [&](std::int32_t ACount) {
        return FInputs[0]->ReadSamples(std::int32_t(FInputs[0]->DataCount()) - ACount, ACount);
    };
    // Two seconds on both clocks: the newest samples serve at once.
    FNow += 2000;
    real += 2000;
    FFake->Delivered = 2000;
    std::optional<std::vector<double>> samples = newest(100);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->back(), 1.999);

    // The input changes at 2.0 s; a settle wait of 200 ms passes at once, but the program's own
    // work took 200 ms of real time too: both clocks moved alike.
    changedAt = 2000;
    ++changes;
    FNow += 200;
    real += 200;
    FFake->Delivered = 2200;
    EXPECT_FALSE(newest(500)) << "half a second back reaches before the change: not yet sent";
    // The samples the device made from the change on.
    FFake->Delivered = 2502;
    real += 302;
    samples = newest(500);
    ASSERT_TRUE(samples);
    EXPECT_GE(samples->front(), 2.001);

    // Nothing changed since: the newest samples again, at once.
    FNow += 100;
    real += 100;
    FFake->Delivered = 2602;
    samples = newest(500);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->back(), 2.601);
}

// While a filter's response to the input's last change is in progress the device sends it at its
// samples' own spacing from the change on: a reading after a hurried wait takes the samples that
// lie as far after the change on the device's clock as its window lies on the application's (they
// may all have been sent, or it waits for them), and once the response has settled it takes the
// newest again.
TEST_F(TSimulatedMarokinExternalTest, DuringAFiltersResponseAReadingTakesTheSamplesAsFarAfterTheChange)
{
    std::atomic<std::int64_t> real{0};
    std::atomic<std::uint64_t> changes{7};
    std::optional<TExternalResponse> response;
    FApp->SetExternalTimeSource([&real] { return real.load(); });
    FApp->SetExternalChangeCount([&changes] { return changes.load(); });
    FInputs[0]->SetExternalResponse([&response] { return response; });
    FInputs[0]->SetUsed(true);
    FApp->EnterMeasureMode(); // both clocks at the start: 5000 and 0 ms
    FApp->SetExternalWaitMs(200);
    FNow += 100;
    real += 100;
    // The step at 100 ms on both clocks; a settle wait of 4 s passes in 2.1 s.
    response = TExternalResponse{5100, 100, 10000};
    ++changes;
    FNow += 4000;
    real += 2100;
    FFake->Delivered = 2200;
    // The second from 1 s after the step: the samples the device sent from 1.1 s to 2.1 s after
    // its start, not its newest.
    std::optional<std::vector<double>> samples = FInputs[0]->ReadSamples(1100, 1000);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->front(), 1.100);
    EXPECT_DOUBLE_EQ(samples->back(), 2.099);
    // A window from before the step keeps what the device sent before it (no wait came between
    // the start and the step): the sample counted at the step may well be one made after it.
    samples = FInputs[0]->ReadSamples(50, 200);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->front(), 0.050);

    // Past the settled response (10 s after the step) the newest samples again.
    FNow += 20000;
    real += 11;
    FFake->Delivered = 2211;
    samples = FInputs[0]->ReadSamples(std::int32_t(FInputs[0]->DataCount()) - 10, 10);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->back(), 2.210);
}

// A wait before a change bounds a response's window: the samples the device sent before that
// wait (of an input that had no time to settle) are not taken, those after it are, also before
// the change.
TEST_F(TSimulatedMarokinExternalTest, AResponsesWindowReachesBackBeforeItsChangeNoFurtherThanTheWaitBefore)
{
    std::atomic<std::int64_t> real{0};
    std::atomic<std::uint64_t> changes{7};
    std::optional<TExternalResponse> response;
    FApp->SetExternalTimeSource([&real] { return real.load(); });
    FApp->SetExternalChangeCount([&changes] { return changes.load(); });
    FInputs[0]->SetExternalResponse([&response] { return response; });
    FInputs[0]->SetUsed(true);
    FApp->EnterMeasureMode(); // both clocks at the start: 5000 and 0 ms
    FApp->SetExternalWaitMs(200);
    // A change, a wait of 1 s that passes in 100 ms, seen by a reading.
    ++changes;
    FNow += 1000;
    real += 100;
    FFake->Delivered = 150;
    EXPECT_TRUE(FInputs[0]->ReadSamples(0, 1));
    // 200 ms on both clocks later the step, then a settle wait of 400 ms that passes in 100 ms.
    FNow += 200;
    real += 200;
    response = TExternalResponse{6200, 300, 10000};
    ++changes;
    FNow += 400;
    real += 100;
    FFake->Delivered = 800;
    // The application's window from 300 ms before the step: the device's samples from the first
    // it made after the wait (101 ms after its start), not those before.
    const std::optional<std::vector<double>> samples = FInputs[0]->ReadSamples(900, 600);
    ASSERT_TRUE(samples);
    EXPECT_DOUBLE_EQ(samples->front(), 0.101);
}

// An acquisition whose devices can tell when they began to sample is reported started only once
// their first samples have come (a step applied before them would lie before every sample).
TEST_F(TSimulatedMarokinExternalTest, AnAcquisitionIsStartedOnceTheDevicesFirstSamplesHaveCome)
{
    FFake->Since = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    FInputs[0]->SetUsed(true);
    FApp->EnterMeasureMode();
    FNow += 1000;
    std::int32_t status1 = -1;
    std::int32_t status2 = -1;
    FApp->DataObject()->AcquisitionStatus(status1, status2);
    EXPECT_EQ(status1, 0);
    EXPECT_EQ(status2, 0);
    FFake->Delivered = 1;
    FApp->DataObject()->AcquisitionStatus(status1, status2);
    EXPECT_EQ(status1, 1);
    EXPECT_EQ(status2, 1);
    // Once started it stays so without asking the devices again.
    const int windows = FFake->Windows;
    FApp->DataObject()->AcquisitionStatus(status1, status2);
    EXPECT_EQ(status1, 1);
    EXPECT_EQ(FFake->Windows, windows);
}

// The layout keeps places for a device where the device list has it: the device's inputs take
// them in order (the rest follow all channels), and its "Retransmitted Samples" channel reads what
// the external acquisition counted for it.
TEST_F(TSimulatedMarokinExternalTest, ADeviceTakesThePlacesKeptForItAndReadsItsResentSamples)
{
    TSimMarokinLayout layout;
    layout.AnalogInputs = 5;
    layout.InputSerials = {{2, QStringLiteral("650000104")}, {3, QStringLiteral("650000104")}, {4, QStringLiteral("SYS1")}};
    const TSimulatedMarokinPtr app = TSimulatedMarokin::Create(layout, TSimMarokinVersion(), [this] { return FNow.load(); }, 1);
    const std::vector<TSimulatedChannelPtr> inputs = app->AddExternalDevice(QStringLiteral("650000104"), 3);
    ASSERT_EQ(inputs.size(), 3u);
    const daqapp::IChannelsPtr all = app->AnalogInputChannels();
    ASSERT_EQ(all->Count(), 6);
    EXPECT_EQ(all->Item(2), inputs[0]);
    EXPECT_EQ(all->Item(3), inputs[1]);
    EXPECT_EQ(all->Item(5), inputs[2]);
    EXPECT_EQ(inputs[1]->Name(), QStringLiteral("650000104/AI 2"));
    EXPECT_TRUE(inputs[0]->External());
    EXPECT_FALSE(static_cast<TSimulatedChannel&>(*all->Item(4)).External()) << "another device's place";

    // The first device's counter, read while it is measured.
    daqapp::IChannelListExPtr list;
    FApp->FillChannelList(QStringLiteral("E70000102"), sgRetransmit, list);
    ASSERT_EQ(list->Count(), 1);
    const daqapp::IChannelPtr resent = list->Item(0);
    EXPECT_EQ(resent->Name(), QStringLiteral("Retransmitted Samples"));
    FInputs[0]->SetUsed(true);
    FApp->EnterMeasureMode();
    FFake->Resent = 3;
    FNow += 100;
    ASSERT_GT(resent->DataCount(), 1);
    const std::optional<std::vector<double>> samples = resent->ReadSamples(0, 1);
    ASSERT_TRUE(samples.has_value());
    EXPECT_EQ(samples->front(), 3.0);
}

} // namespace
} // namespace velmora::platform::station
