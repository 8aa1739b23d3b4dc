// The OrbenVOV motherboard's VCXO search over a clock model (linear, flat, out of reach), the
// write-back of a found value into the station's device with its adjustment date, and the whole
// VCXO test on the station: the DAQ application restarted in its VCXO mode reading the clock of the
// network device's oscillator, which follows the values the motherboard sets over SSH.
#include "OrbenVovStation.h"

#include "core/MessageDialogUnit.h"
#include "families/network/OrbenVovMotherboard.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/MarokinRoutineStation.h"

#include <QFile>

#include <cmath>

namespace velmora::families::network::networktests {
namespace {

using Motherboard = TOrbenVovMotherboard;

TEST(OrbenVovVCXOSearch, ALinearClockIsFoundWithOneTrialAfterTheTwoCalibrationPoints)
{
    // 0.01 Hz per step, on 150 MHz at 2800000.
    const auto clock = [](std::uint32_t AValue) { return 150000000.0 + (double(AValue) - 2800000.0) * 0.01; };
    const Motherboard::TVCXOSearch search = Motherboard::SearchVCXO(clock);
    EXPECT_TRUE(search.Found);
    EXPECT_EQ(search.Value, 2800000u);
    EXPECT_NEAR(search.PPM, 0.0, 1e-9);
    EXPECT_EQ(search.Trials, (std::vector<std::uint32_t>{1500000, 4000000, 2800000}));
}

TEST(OrbenVovVCXOSearch, ABentClockNeedsCorrectionsWithinTenRounds)
{
    // A slope that grows with the value: the two-point estimate misses and is corrected.
    const auto clock = [](std::uint32_t AValue) {
        const double x = (double(AValue) - 2500000.0) / 1000000.0;
        return 150000000.0 + 20000.0 * x + 3000.0 * x * x;
    };
    const Motherboard::TVCXOSearch search = Motherboard::SearchVCXO(clock);
    ASSERT_TRUE(search.Found);
    EXPECT_GT(search.Trials.size(), 3u);
    EXPECT_LE(search.Trials.size(), 12u);
    EXPECT_LE(std::fabs(clock(search.Value) - 150000000.0), 1.0);
    EXPECT_NEAR(search.PPM, (clock(search.Value) - 150000000.0) / 150.0, 1e-9);
}

TEST(OrbenVovVCXOSearch, EqualReadingsOrAnEstimateOutOfReachEndTheSearchWithoutATrial)
{
    const Motherboard::TVCXOSearch flat = Motherboard::SearchVCXO([](std::uint32_t) { return 149999000.0; });
    EXPECT_FALSE(flat.Found);
    EXPECT_EQ(flat.Value, Motherboard::NotFoundValue);
    EXPECT_EQ(flat.Trials.size(), 2u);
    // 1e-5 Hz per step, 50 Hz low at the lowest value: the estimate is 6500000.
    const Motherboard::TVCXOSearch far = Motherboard::SearchVCXO(
        [](std::uint32_t AValue) { return 150000000.0 - 50 + (double(AValue) - 1500000.0) * 1e-5; });
    EXPECT_FALSE(far.Found);
    EXPECT_EQ(far.Trials.size(), 2u);
}

class OrbenVovMotherboardOnDevice : public OrbenVovStationFixture {};

TEST_F(OrbenVovMotherboardOnDevice, AFoundValueIsStoredReadBackAndDated)
{
    StartUnit({});
    QStringList dialogs;
    core::SetMessageDialogHook([&](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                   core::TModalResult, core::TSoundFile) {
        dialogs << AMessage;
        return core::mrOk;
    });
    TOrbenVovMotherboard motherboard(FUnit.get());
    motherboard.SetModuleIndex(-1);
    motherboard.PrepareAdjustment();
    ASSERT_EQ(motherboard.Tests().size(), 1u);
    auto& test = dynamic_cast<procedure::TVCXOTest&>(*motherboard.Tests()[0]);
    const QByteArray before = FDevice->Device().ToolValue(QStringLiteral("device"), QStringLiteral("vcxovalue"));

    // A search without result leaves the stored value.
    test.FinishVCXOTest(9999);
    motherboard.AdjustModule();
    EXPECT_EQ(FDevice->Device().ToolValue(QStringLiteral("device"), QStringLiteral("vcxovalue")), before);

    test.VCXOValue = 2800001;
    test.FinishVCXOTest(0.01);
    motherboard.AdjustModule();
    EXPECT_EQ(FDevice->Device().ToolValue(QStringLiteral("device"), QStringLiteral("vcxovalue")), QByteArray("2800001"));
    EXPECT_NE(FDevice->Device().ToolValue(QStringLiteral("device"), QStringLiteral("adjustmentdate")),
              QByteArray("15.03.2024"));
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(QLatin1Char('|')).toStdString();
    core::SetMessageDialogHook(nullptr);
}

// The DAQ-application station with the default network device behind its SSH server and a
// connected unit; the application lists the device's VCXO channel at the motherboard's address
// (device index 4), following the value the device's oscillator runs on through AModel.
class OrbenVovMotherboardOnStation
    : public procedure::proceduretests::TMarokinRoutineStation<procedure::proceduretests::TMarokinBenchClock, 10000> {
protected:
    static constexpr std::int32_t DeviceIndex = 4;

    void SetUp() override
    {
        TMarokinRoutineStation::SetUp();
        if (HasFatalFailure())
            return;
        velmora::network::SetSshKnownHostsFileName(FDir.filePath(QStringLiteral("known_hosts")));
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs << AMessage;
            return ADefault == core::mrNone ? core::mrOk : ADefault;
        });
        // The projects the test restarts the application with.
        for (const char* project : {"CalibratorProject.vzp", "MarokinRTProject.vzp"}) {
            QFile file(FDir.filePath(QStringLiteral("Templates/") + QLatin1String(project)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<project/>");
        }
        FOptions.SetFrequencyTestsEnabled(true);
    }
    void TearDown() override
    {
        FUnit.reset();
        FNetworkDevice.reset();
        core::SetMessageDialogHook(nullptr);
        velmora::network::SetSshKnownHostsFileName(QString());
        TMarokinRoutineStation::TearDown();
    }

    // Starts the device (AChange edits its model), wires its clock and connects the unit.
    void StartDevice(const platform::station::TSimVCXOModel& AModel,
                     const std::function<void(TStationNetworkDeviceModel&)>& AChange = {})
    {
        TStationNetworkDeviceModel model = platform::station::TDefaultStation::DefaultNetworkDeviceModel();
        if (AChange)
            AChange(model);
        // Every device started shows a new host key: a known-hosts file of its own.
        velmora::network::SetSshKnownHostsFileName(FDir.filePath(QStringLiteral("known_hosts_%1").arg(++FStarts)));
        FNetworkDevice = std::make_unique<TSimulatedNetworkDevice>(std::move(model), StationUnitPassword);
        ASSERT_TRUE(FNetworkDevice->Start());
        platform::station::TSimVCXOChannel vcxo;
        vcxo.DeviceIndex = DeviceIndex;
        vcxo.Address = platform::station::TDefaultStation::NetworkVCXOAddress(DeviceIndex);
        vcxo.Model = AModel;
        // Channels of earlier devices stay listed (at an address replaced since): they read 0.
        vcxo.PulseWidth = [this]() -> std::uint32_t {
            return FNetworkDevice ? FNetworkDevice->Device().RunningVCXOValue() : 0;
        };
        FStation->AddVCXOChannel(vcxo);
        // An instance started from now on lists it: the device's project, as its test device loads it.
        Marokin().StopMarokin();
        Marokin().CopyProject(QStringLiteral("CalibratorProject.vzp"));
        ASSERT_TRUE(Marokin().PrepareProject());
        ASSERT_TRUE(Marokin().StartMarokin());
        FNetworkUnit = devices::TUnitUnderTest::Create<velmora::network::TKVRTUnitUnderTest>();
        FNetworkUnit->RTLinux().SSHClient().SetPassword(QString::fromUtf8(StationUnitPassword));
        FNetworkUnit->RTLinux().SetTempFolder(FDir.path());
        FNetworkUnit->SetIPAddress(QStringLiteral("192.168.10.1"));
        ASSERT_TRUE(FNetworkUnit->Connect());
    }

    // A new motherboard with the plan of AAdjustment; its VCXO test run through the engine's steps.
    procedure::TVCXOTest& RunVCXOTest(bool AAdjustment)
    {
        FMotherboard = std::make_unique<TOrbenVovMotherboard>(FNetworkUnit.get());
        FMotherboard->SetModuleIndex(-1);
        FMotherboard->DeviceIndex = DeviceIndex;
        if (AAdjustment)
            FMotherboard->PrepareAdjustment();
        else
            FMotherboard->PrepareCheck();
        EXPECT_EQ(FMotherboard->Tests().size(), 1u);
        auto& test = dynamic_cast<procedure::TVCXOTest&>(*FMotherboard->Tests().at(0));
        EXPECT_EQ(RunSteps(*FMotherboard, test), 1) << FDialogs.join(QLatin1Char('|')).toStdString();
        return test;
    }

    // The "-s" commands of the device's tool on the VCXO, oldest first ("vcxovalue_volatile=1500000").
    QStringList VCXOWrites() const
    {
        QStringList writes;
        const QStringList lines = FNetworkDevice->Device().CommandLines();
        for (const QString& line : lines) {
            const auto at = line.indexOf(QStringLiteral("-s vcxovalue"));
            if (at >= 0)
                writes << line.mid(at + 3).replace(QStringLiteral(" -v "), QStringLiteral("=")).remove(QLatin1Char('"'));
        }
        return writes;
    }

    std::unique_ptr<TSimulatedNetworkDevice> FNetworkDevice;
    std::unique_ptr<velmora::network::TKVRTUnitUnderTest> FNetworkUnit;
    std::unique_ptr<TOrbenVovMotherboard> FMotherboard;
    QStringList FDialogs;
    int FStarts = 0;
};

TEST_F(OrbenVovMotherboardOnStation, TheAdjustmentFindsTheLinearClockStoresItAndTheCheckReadsItBack)
{
    const platform::station::TSimVCXOModel clock = platform::station::TDefaultStation::NetworkVCXOModel(
        QStringLiteral("VOV0001023"));
    ASSERT_NO_FATAL_FAILURE(StartDevice(clock));
    const procedure::TVCXOTest& adjustment = RunVCXOTest(true);
    const std::int64_t found = adjustment.VCXOValue;
    ASSERT_NE(found, 0);
    EXPECT_LE(std::fabs(clock.FrequencyAt(double(adjustment.VCXOValue)) - 150000000.0), 1.0);
    EXPECT_EQ(adjustment.TestResult(), procedure::trPass);
    const QStringList trials = VCXOWrites();
    ASSERT_GE(trials.size(), 3);
    EXPECT_EQ(trials.at(0), QStringLiteral("vcxovalue_volatile=1500000"));
    EXPECT_EQ(trials.at(1), QStringLiteral("vcxovalue_volatile=4000000"));
    EXPECT_FALSE(trials.join(QLatin1Char(' ')).contains(QStringLiteral("vcxovalue=")))
        << "nothing stored before the write-back";

    FMotherboard->AdjustModule();
    EXPECT_EQ(FNetworkDevice->Device().ToolValue(QStringLiteral("device"), QStringLiteral("vcxovalue")),
              QByteArray::number(found));
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();

    // The check sets the stored value and measures the clock's deviation with it.
    FNetworkDevice->Device().ClearCommandLines();
    const procedure::TVCXOTest& check = RunVCXOTest(false);
    EXPECT_EQ(check.VCXOValue, found);
    EXPECT_NEAR(check.MeasuredValue, (clock.FrequencyAt(double(found)) - 150000000.0) / 150.0, 1e-6);
    EXPECT_LE(std::fabs(check.MeasuredValue), 1.0 / 150.0);
    EXPECT_EQ(check.TestResult(), procedure::trPass);
    EXPECT_EQ(VCXOWrites(), QStringList{QStringLiteral("vcxovalue_volatile=%1").arg(found)});
}

TEST_F(OrbenVovMotherboardOnStation, AFlatClockGives9999PpmAndAnEstimateOutOfReachStopsBeforeAnyWrite)
{
    const struct {
        const char* Name;
        platform::station::TSimVCXOModel Clock;
    } cases[] = {
        {"flat", [] {
             platform::station::TSimVCXOModel model;
             model.Response = platform::station::svrConstant;
             model.Frequency = 149999000.0;
             return model;
         }()},
        {"150 MHz at 6000000", [] {
             platform::station::TSimVCXOModel model;
             model.Frequency = 150000000.0;
             model.CentrePulseWidth = 6000000.0;
             model.HzPerStep = 0.012;
             return model;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(StartDevice(c.Clock));
        const procedure::TVCXOTest& test = RunVCXOTest(true);
        EXPECT_EQ(test.MeasuredValue, 9999.0);
        EXPECT_EQ(test.TestResult(), procedure::trFail);
        EXPECT_EQ(test.VCXOValue, 0) << "no value found";
        EXPECT_EQ(VCXOWrites(), (QStringList{QStringLiteral("vcxovalue_volatile=1500000"),
                                             QStringLiteral("vcxovalue_volatile=4000000")}))
            << "the two calibration points only";
        FMotherboard->AdjustModule();
        EXPECT_EQ(FNetworkDevice->Device().ToolValue(QStringLiteral("device"), QStringLiteral("vcxovalue")),
                  QByteArray("3355443"));
        FMotherboard.reset();
        FNetworkUnit.reset();
        FNetworkDevice.reset();
    }
}

} // namespace
} // namespace velmora::families::network::networktests
