// The DAQ application's external acquisition over the program's master: a connected port
// registers its master, measure mode takes the chain through the stage hooks to Op, a universal
// module's known inputs come out of the simulated application's readings in volts, a reading whose
// frames never come fails, and setup mode or a lost port ends the transfer without touching a
// master that is gone.
#include "ethercat/transport/EthercatAcquisitionLink.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"

#include "ethercat/KVDaqECATMasterModule.h"

#include "ethercat/EthercatMasterFixture.h"

#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "platform/network/NetworkAdapters.h"
#include "platform/station/StationChannel.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/ethercat/SimulatedEthercatCyclic.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

namespace velmora::ethercat::transport::transporttests {

namespace net = platform::network;
namespace station = platform::station;
using ethercattests::LittleBytes;
using ethercattests::MarokinSlaveIdentity;

namespace {

const QString LinkChainGuid = QStringLiteral("{5A0E1C00-0000-4E11-8E2F-0000000EC073}");
const QString UniSerial = QStringLiteral("E70000102");
// What the board puts on the universal module's four inputs (V); the module reads 10 V full scale.
const double UniInputs[4] = {2.5, -3.3, 0.125, 9.0};

class EthercatAcquisitionLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        FAdapters.AddAdapter({LinkChainGuid, "Wired", net::AdapterTypeEthernet, net::AdapterMedium802_3, true,
                              net::AdapterStatusOperational});
        AddModule(250, 0x0FA0000101ULL, 0);
        station::TSimulatedEthercatSlave& uni = AddModule(231, 0x0E70000102ULL, 4);
        // A second universal module whose channels no reading uses.
        AddModule(231, 0x0E70000103ULL, 4);
        for (int k = 0; k < 4; ++k) {
            FInputs.push_back(std::make_unique<station::TStationChannel>(FInputLock, station::SteadyNowMs, 11 + k));
            station::TStationChannelInput input;
            input.Kind = station::sikCalibrator;
            input.Bus.Dc = UniInputs[k];
            FInputs.back()->SetInput(input);
            // The slave's clock is the steady one too (in ns).
            uni.ProcessData().SetSampleSource(k, station::StationInputSampleSource(*FInputs.back(), 10.0));
        }
        FPrevious = station::InstallExternalAcquisition(FLink);
        station::TSimMarokinLayout layout;
        layout.AnalogInputs = 0;
        // The application's clock is the steady one, but for what a test's hurried waits put it ahead.
        FApp = station::TSimulatedMarokin::Create(
            layout, station::TSimMarokinVersion(), [this] { return station::SteadyNowMs() + FAppAhead.load(); }, 1);
        FUni = FApp->AddExternalDevice(UniSerial, 4);
        for (const auto& channel : FUni)
            channel->SetUsed(true);
        FApp->SetAcquisitionSampleRate(1000);

        FInterface = std::make_unique<TKVDaqEtherCATInterface>();
        FInterface->AfterCreate();
        FInterface->StopMonitor();
        std::unique_ptr<devices::TKVDaqInterfacePort> port =
            FInterface->CreatePort(net::TSimulatedNetworkAdapters::LinkName(LinkChainGuid), nullptr);
        FPort = static_cast<TKVDaqEtherCATInterfacePort*>(port.get());
        FInterface->AddPort(std::move(port));
        FPort->Connect();
        ASSERT_TRUE(FPort->Connected());
    }
    void TearDown() override
    {
        FApp.reset();
        station::InstallExternalAcquisition(FPrevious);
        FLink->Stop();
        FInterface.reset();
        FDispatcher.Pump();
        FServices.reset();
        if (SoemLibraryLoaded())
            UnloadSoemLibrary();
    }
    station::TSimulatedEthercatSlave& AddModule(std::uint32_t ADeviceId, std::uint64_t ASerial, std::uint16_t AChannels)
    {
        station::TSimulatedEthercatSlave& slave = FChain.AddSlave(MarokinSlaveIdentity(ADeviceId));
        // As the station's rack modules: up to sixteen samples a message.
        station::WidenRackModuleMessages(slave);
        slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), station::CoeTypeVisibleString, QByteArray("1.30"));
        slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), station::CoeTypeVisibleString, QByteArray("1.0.0.1"));
        slave.SetEntryValue(0x8020, ADeviceId == 250 ? 8 : 4, QStringLiteral("serial"), station::CoeTypeUnsigned64,
                            LittleBytes(ASerial));
        slave.SetSiiWord(0x200, AChannels);
        slave.SetSiiWord(0x204, 0xFFFF);
        ethercattests::GiveCommandManagers(slave);
        slave.SetDeviceCommandHandler(station::TSimulatedEthercatSlave::NotSupportedHandler());
        return slave;
    }
    // The newest ACount samples of a module channel as the program's wrapper reads them: the
    // newest held sample is still being written.
    std::optional<std::vector<double>> Newest(std::size_t AChannel, std::int32_t ACount)
    {
        const std::int32_t available = FUni[AChannel]->DataCount() - 1;
        if (available < ACount)
            return std::nullopt;
        return FUni[AChannel]->ReadSamples(available - ACount, ACount);
    }
    static void SleepRealMs(int AMs) { std::this_thread::sleep_for(std::chrono::milliseconds(AMs)); }

    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
    net::TSimulatedNetworkAdapters FAdapters;
    net::TScopedNetworkAdapters FScopedAdapters{FAdapters};
    station::TSimulatedSoemLibrary FLibrary;
    platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    station::TSimulatedEthercatChain FChain{net::TSimulatedNetworkAdapters::LinkName(LinkChainGuid)};
    ethercattests::TEthercatLogCapture FLog;
    std::atomic<std::int64_t> FAppAhead{0};
    std::recursive_mutex FInputLock;
    std::vector<std::unique_ptr<station::TStationChannel>> FInputs;
    std::shared_ptr<TEthercatAcquisitionLink> FLink = std::make_shared<TEthercatAcquisitionLink>();
    station::IExternalAcquisitionPtr FPrevious;
    station::TSimulatedMarokinPtr FApp;
    std::vector<station::TSimulatedChannelPtr> FUni;
    std::unique_ptr<TKVDaqEtherCATInterface> FInterface;
    TKVDaqEtherCATInterfacePort* FPort = nullptr;
};

// The link as a busy machine runs it: the start returns only some time after the loop began, as
// when the starting thread loses the processor right after it started the loop.
class TLateStartReturn : public station::IExternalAcquisition {
public:
    TLateStartReturn(std::shared_ptr<TEthercatAcquisitionLink> ALink, int ALateMs) : FLink(std::move(ALink)), FLateMs(ALateMs) {}
    bool Start(const std::vector<station::TExternalDevice>& ADevices, double ASampleRate, QString& AError) override
    {
        const bool started = FLink->Start(ADevices, ASampleRate, AError);
        std::this_thread::sleep_for(std::chrono::milliseconds(FLateMs));
        return started;
    }
    std::optional<station::TExternalWindow> Window(const QString& ASerial, std::int64_t AFirst, std::int32_t ACount) override
    {
        return FLink->Window(ASerial, AFirst, ACount);
    }
    void Stop() override { FLink->Stop(); }
    std::optional<std::int64_t> SamplingSinceNs() override { return FLink->SamplingSinceNs(); }

private:
    std::shared_ptr<TEthercatAcquisitionLink> FLink;
    int FLateMs;
};

} // namespace

TEST_F(EthercatAcquisitionLinkTest, TheModulesKnownInputsReachTheApplicationsReadingsInVolts)
{
    const std::vector<TEthercatMaster*> registered = RegisteredAcquisitionMasters();
    EXPECT_NE(std::find(registered.begin(), registered.end(), FPort->Master()), registered.end());

    for (const double rate : {1000.0, 20000.0}) {
        SCOPED_TRACE(rate);
        FApp->SetAcquisitionSampleRate(rate);
        FApp->EnterMeasureMode();
        ASSERT_TRUE(FApp->ExternalAcquisitionRunning()) << FApp->ExternalAcquisitionError().toStdString();
        EXPECT_EQ(FPort->Master()->FSlavesState, 8);
        EXPECT_EQ(FChain.Slave(1).State(), 8);
        SleepRealMs(400);
        EXPECT_EQ(FChain.Slave(1).ProcessData().SampleRate(), int(rate));
        // The module no reading uses idles.
        EXPECT_EQ(FChain.Slave(2).ProcessData().SampleRate(), 1000);
        // A tenth of a second of every channel: each sample is the input within one code (1.2 µV).
        for (std::size_t c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            const std::optional<std::vector<double>> samples = Newest(c, std::int32_t(rate / 10));
            ASSERT_TRUE(samples);
            for (const double value : *samples)
                ASSERT_NEAR(value, UniInputs[c], 1.3e-6);
        }
        FApp->EnterSetupMode();
    }
}

// A settle wait on a hurried clock right after an input changed: every sample of the reading that
// follows shows the new input, also when the start returned well after the loop began, so that
// the module's first samples were due before the application's own start.
TEST_F(EthercatAcquisitionLinkTest, AReadingAfterASettleWaitShowsOnlyTheChangedInput)
{
    station::InstallExternalAcquisition(std::make_shared<TLateStartReturn>(FLink, 80));
    for (const double rate : {1000.0, 20000.0}) {
        SCOPED_TRACE(rate);
        FApp->SetAcquisitionSampleRate(rate);
        FApp->EnterMeasureMode();
        ASSERT_TRUE(FApp->ExternalAcquisitionRunning()) << FApp->ExternalAcquisitionError().toStdString();
        SleepRealMs(20);
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            station::TStationChannelInput input = FInputs[0]->Input();
            input.Bus.Dc = 1.0 + step;
            FInputs[0]->SetInput(input);
            FAppAhead += 1000; // the settle wait
            const std::optional<std::vector<double>> samples = Newest(0, std::int32_t(rate / 20));
            ASSERT_TRUE(samples);
            std::size_t stale = 0;
            for (const double value : *samples)
                stale += std::fabs(value - input.Bus.Dc) > 1.3e-6 ? 1 : 0;
            EXPECT_EQ(stale, 0u) << "of " << samples->size() << ", the first " << samples->front();
        }
        FApp->EnterSetupMode();
    }
}

TEST_F(EthercatAcquisitionLinkTest, WithTheSlavesFramesWithheldAReadingFailsInsteadOfGivingAValue)
{
    FApp->SetExternalWaitMs(300);
    FApp->EnterMeasureMode();
    ASSERT_TRUE(FApp->ExternalAcquisitionRunning()) << FApp->ExternalAcquisitionError().toStdString();
    SleepRealMs(200);
    ASSERT_TRUE(Newest(0, 50));
    // The module leaves the ring: nothing it sent later comes, and the newest window never does.
    FChain.Slave(1).SetOffRing(true);
    SleepRealMs(100);
    const std::int64_t received = FLink->ReceivedSamples(UniSerial);
    SleepRealMs(200);
    EXPECT_FALSE(Newest(0, 50));
    EXPECT_EQ(FLink->ReceivedSamples(UniSerial), received);
    // What came before the loss still reads.
    ASSERT_GT(received, 60);
    const auto early = FUni[0]->ReadSamples(10, 50);
    ASSERT_TRUE(early);
    EXPECT_NEAR(std::accumulate(early->begin(), early->end(), 0.0) / 50, UniInputs[0], 1.3e-6);
}

TEST_F(EthercatAcquisitionLinkTest, AFrameLostOnTheWireIsResentAndCountedOnTheRetransmitChannel)
{
    platform::daqapp::IChannelListExPtr list;
    FApp->FillChannelList(UniSerial, station::sgRetransmit, list);
    ASSERT_EQ(list->Count(), 1);
    const platform::daqapp::IChannelPtr resent = list->Item(0);
    EXPECT_EQ(resent->Name(), QStringLiteral("Retransmitted Samples"));

    // A clean run counts nothing.
    FApp->EnterMeasureMode();
    ASSERT_TRUE(FApp->ExternalAcquisitionRunning()) << FApp->ExternalAcquisitionError().toStdString();
    SleepRealMs(300);
    std::optional<std::vector<double>> counts = resent->ReadSamples(resent->DataCount() - 10, 10);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->back(), 0.0);

    // A frame some 300 samples ahead is lost (ahead of what has come and of what the module has
    // made, however long the clean run took on a loaded machine; armed again further on should the
    // module have made it meanwhile): the master has the module send it again, the channel counts
    // what was resent, and the samples around it read the input.
    std::uint32_t lost = 0;
    bool armed = false;
    for (int attempt = 0; attempt < 5 && !armed; ++attempt) {
        const std::int64_t ahead = std::max<std::int64_t>(FLink->ReceivedSamples(UniSerial),
                                                          FChain.Slave(1).ProcessData().SamplesMade());
        lost = static_cast<std::uint32_t>(ahead + 300);
        FChain.Slave(1).ProcessData().DropFrameWithSample(lost);
        armed = FChain.Slave(1).ProcessData().SamplesMade() <= lost;
    }
    ASSERT_TRUE(armed) << "the drop was armed ahead of the module";
    for (int wait = 0; wait < 50 && FLink->ReceivedSamples(UniSerial) < std::int64_t(lost) + 200; ++wait)
        SleepRealMs(100);
    SleepRealMs(200);
    counts = resent->ReadSamples(resent->DataCount() - 10, 10);
    ASSERT_TRUE(counts);
    EXPECT_GT(counts->back(), 0.0);
    EXPECT_EQ(counts->back(), double(FChain.Slave(1).ProcessData().ResentSamples()));
    const auto around = FUni[1]->ReadSamples(lost - 50, 100);
    ASSERT_TRUE(around);
    for (const double value : *around)
        ASSERT_NEAR(value, UniInputs[1], 1.3e-6);
}

TEST_F(EthercatAcquisitionLinkTest, SetupModeAndALostPortEndTheTransfer)
{
    // Setup mode stops the loop and brings the chain back to PreOp; the samples stay readable.
    FApp->EnterMeasureMode();
    ASSERT_TRUE(FApp->ExternalAcquisitionRunning());
    SleepRealMs(200);
    FApp->EnterSetupMode();
    EXPECT_FALSE(FApp->ExternalAcquisitionRunning());
    EXPECT_EQ(FPort->Master()->FSlavesState, 2);
    EXPECT_EQ(FChain.Slave(1).State(), 2);
    const std::uint32_t made = FChain.Slave(1).ProcessData().SamplesMade();
    SleepRealMs(100);
    EXPECT_EQ(FChain.Slave(1).ProcessData().SamplesMade(), made);
    EXPECT_TRUE(FLink->Window(UniSerial, 0, 100));

    // A device on no connected chain: the start fails with the reason, the reading at once.
    FApp->AddExternalDevice(QStringLiteral("E99999999"), 1).front()->SetUsed(true);
    FApp->EnterMeasureMode();
    EXPECT_FALSE(FApp->ExternalAcquisitionRunning());
    EXPECT_EQ(FApp->ExternalAcquisitionError(), QStringLiteral("Device E99999999 is on no connected EtherCAT chain."));
    EXPECT_EQ(FPort->Master()->FSlavesState, 2) << "nothing was started";
    FApp->EnterSetupMode();
    FApp->AnalogInputs().back()->SetUsed(false);

    // The port goes while the loop runs: its master leaves the registry, the stop that follows
    // touches none of it, and measuring again finds the module on no chain.
    FApp->EnterMeasureMode();
    ASSERT_TRUE(FApp->ExternalAcquisitionRunning());
    SleepRealMs(100);
    FPort->Disconnect();
    EXPECT_TRUE(RegisteredAcquisitionMasters().empty());
    FInterface.reset();
    FApp->EnterSetupMode();
    FApp->EnterMeasureMode();
    EXPECT_EQ(FApp->ExternalAcquisitionError(), QStringLiteral("Device E70000102 is on no connected EtherCAT chain."));
}

} // namespace velmora::ethercat::transport::transporttests
