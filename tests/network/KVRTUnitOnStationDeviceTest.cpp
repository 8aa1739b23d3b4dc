// The network unit under test against the station's simulated network device (its in-process SSH
// server and device model): the default station's OrbenVOV with its two LV modules named by the
// definitions it carries, sub types and hardware versions, autodetection by address, module
// records listed under their channel, tools under the application root, and a device that boots
// or is taken away.
#include "network/KVRTUnitUnderTest.h"

#include "core/runtime/Clock.h"
#include "network/KVRTLinuxClient.h"
#include "network/KVRTSshClient.h"
#include "network/records/CalibrationRecordClasses.h"
#include "platform/station/DefaultStation.h"
#include "platform/station/network/SimulatedNetworkDevice.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::network {
namespace {

using platform::station::network::TSimulatedNetworkDevice;
using platform::station::network::TStationNetworkDeviceModel;

// Both ends use this one password: StartDevice gives it to the simulated device and NewUnit sets
// it on the unit's SSH client, so a change here reaches both and they stay in agreement.
const QByteArray StationUnitPassword = "Unit-Pass-77-abcd";

// Builds the bytes of a freshly reset calibration record for the given module type by saving it to
// an in-memory buffer. A failed save gives an empty array, not an error.
QByteArray NeutralRecord(int AModuleType)
{
    std::unique_ptr<TRTDeviceCalibration> record = CreateCalibrationRecord(AModuleType);
    record->ResetCalibrationData();
    // Computed after the reset, so that the checksum matches the final content;
    // ModuleRecordsListUnderTheirChannel expects a listing without a CRC failure.
    record->RecalculateCRC();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return record->SaveToStream(buffer) ? buffer.data() : QByteArray();
}

// Each test gets its own fixture object, and so its own temporary folder and device list. Tests
// call StartDevice first, adjust the running device if needed, then connect a unit from NewUnit.
// Units are locals of the test body, so they are gone before the fixture destroys the devices.
class KVRTUnitOnStationDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FLocal.isValid());
        // Keeps the known hosts file in this test's own folder, so that entries do not carry over
        // from one test to the next.
        SetSshKnownHostsFileName(FLocal.filePath(QStringLiteral("known_hosts")));
    }
    // The file name is set through a free function and would outlive the fixture, so it is
    // replaced here, before FLocal removes the folder it points into.
    void TearDown() override { SetSshKnownHostsFileName(QString()); }

    // The default station's device model, changed by AChange, started.
    TSimulatedNetworkDevice& StartDevice(const std::function<void(TStationNetworkDeviceModel&)>& AChange = {})
    {
        TStationNetworkDeviceModel model = platform::station::TDefaultStation::DefaultNetworkDeviceModel();
        // Records are filled in before AChange runs, so a callback that copies a module copies its
        // record too, and a callback may also replace a record.
        for (auto& module : model.Modules)
            module.Record = NeutralRecord(35);
        if (AChange)
            AChange(model);
        FDevices.push_back(std::make_unique<TSimulatedNetworkDevice>(std::move(model), StationUnitPassword));
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(FDevices.back()->Start());
        return *FDevices.back();
    }

    // Returns a configured unit that is not yet connected. The address has to be the one the
    // device model carries, so tests that change the model's Address pass the same address here.
    std::unique_ptr<TKVRTUnitUnderTest> NewUnit(const QString& AAddress = QStringLiteral("192.168.10.1"))
    {
        auto unit = devices::TUnitUnderTest::Create<TKVRTUnitUnderTest>();
        unit->RTLinux().SSHClient().SetPassword(QString::fromUtf8(StationUnitPassword));
        unit->RTLinux().SetTempFolder(FLocal.path());
        unit->SetIPAddress(AAddress);
        return unit;
    }

    static std::vector<std::int32_t> HardwareVersion(TKVRTUnitUnderTest& AUnit)
    {
        return {AUnit.HWMajorVersion(), AUnit.HWPCBVersion(), AUnit.HWAssemblyVersion(), AUnit.HWFrontVersion()};
    }

    QTemporaryDir FLocal;
    // Held by pointer, so the references StartDevice returns stay valid as the vector grows.
    // Devices started in earlier loop passes live on until the fixture ends.
    std::vector<std::unique_ptr<TSimulatedNetworkDevice>> FDevices;
};

TEST_F(KVRTUnitOnStationDevice, TheDefaultStationsOrbenVovWithItsTwoLvModules)
{
    TSimulatedNetworkDevice& device = StartDevice();
    auto unit = NewUnit();
    ASSERT_TRUE(unit->Connect());
    EXPECT_EQ(unit->UnitUnderTestType(), devices::ddtOrbenVOV);
    EXPECT_EQ(unit->SubType(), 0);
    EXPECT_EQ(unit->DeviceName(), QStringLiteral("OrbenVOV"));
    EXPECT_EQ(unit->SerialNumber(), QStringLiteral("VOV0001023"));
    EXPECT_EQ(HardwareVersion(*unit), (std::vector<std::int32_t>{3, 7, 1, 2}));
    ASSERT_EQ(unit->Modules().Count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto* module = unit->Modules().GetModule(i);
        EXPECT_TRUE(module->IsValid());
        EXPECT_EQ(module->ModuleType(), 35);
        // Named by the definition file the device carries.
        EXPECT_EQ(module->ModuleName(), QStringLiteral("LV"));
        // The index is zero based and the serial numbers count from one: i = 0 expects LV3500101
        // and i = 1 expects LV3500102.
        EXPECT_EQ(module->SerialNumber(), QStringLiteral("LV350010%1").arg(i + 1));
    }
    EXPECT_EQ(unit->ChannelsCount().AICount(), 2);
    EXPECT_TRUE(unit->Properties().HasSync());
    EXPECT_TRUE(unit->Properties().SupportsVCXOPulseWidth());
    EXPECT_FALSE(unit->Properties().IsTarvik());
    EXPECT_TRUE(device.Device().CommandLines().contains(QStringLiteral("sh /opt/marokin/scripts/platform_control.sh info booting")));

    unit->Disconnect();
    EXPECT_EQ(unit->UnitUnderTestType(), devices::ddtRT);

    // Off the station, the same unit does not connect again.
    device.Stop();
    EXPECT_FALSE(unit->Connect());
}

TEST_F(KVRTUnitOnStationDevice, SubTypesAndHardwareVersions)
{
    // The second case has a version of three parts, "3.7.1", and expects all four numbers to be
    // zero rather than {3, 7, 1, 0}. The last two cases expect no AI channels even though their
    // two modules are still counted.
    const struct {
        const char* Address;
        std::int32_t SubType;
        const char* Hardware;
        devices::TUnitUnderTestType Type;
        std::vector<std::int32_t> Parts;
        std::int32_t Channels;
    } cases[] = {
        {"192.168.77.11", 0, "3.7.1.2", devices::ddtOrbenVOV, {3, 7, 1, 2}, 2},
        {"192.168.77.12", 102, "3.7.1", devices::ddtPelmirX, {0, 0, 0, 0}, 0},
        {"192.168.77.13", 200, "1.0.0.0", devices::ddtGrenwit, {1, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SubType);
        TSimulatedNetworkDevice& device = StartDevice([&c](TStationNetworkDeviceModel& AModel) {
            AModel.Address = QString::fromLatin1(c.Address);
            AModel.SubType = c.SubType;
            AModel.HardwareVersion = QString::fromLatin1(c.Hardware);
        });
        // Set before Connect, so the value is in place when the unit queries the device.
        device.Device().SetToolValue(QStringLiteral("device"), QStringLiteral("flagsmask"), "3");
        auto unit = NewUnit(QString::fromLatin1(c.Address));
        ASSERT_TRUE(unit->Connect());
        EXPECT_EQ(unit->UnitUnderTestType(), c.Type);
        // The device's mask as it stands (bit 0 included) for the lines that have one.
        const auto& flags = dynamic_cast<TKVRTUnitUnderTestProperties&>(unit->Properties()).Flags();
        // The tool answers 3 in all three cases, but sub type 0 expects a mask of 0, while 102 and
        // 200 keep both bits.
        EXPECT_EQ(flags.FMask, c.SubType == 0 ? 0u : 3u);
        EXPECT_EQ(flags.FType, TKVRTUnitUnderTest::FlagsTypeOfSubType(c.SubType));
        EXPECT_EQ(HardwareVersion(*unit), c.Parts);
        EXPECT_EQ(unit->Modules().Count(), 2);
        EXPECT_EQ(unit->ChannelsCount().AICount(), c.Channels);
    }
}

TEST_F(KVRTUnitOnStationDevice, AutodetectByAddress)
{
    // The last two addresses differ only in their third number, 20 against 21, and only the first
    // of them supports autodetection.
    const struct {
        const char* Address;
        bool Autodetect;
    } cases[] = {{"192.168.130.1", true}, {"10.0.20.1", true}, {"10.0.21.1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Address);
        StartDevice([&c](TStationNetworkDeviceModel& AModel) { AModel.Address = QString::fromLatin1(c.Address); });
        auto unit = NewUnit(QString::fromLatin1(c.Address));
        ASSERT_TRUE(unit->Connect());
        EXPECT_EQ(unit->UnitUnderTestType(), devices::ddtOrbenVOV);
        EXPECT_EQ(unit->Properties().SupportsAutodetect(), c.Autodetect);
    }
}

TEST_F(KVRTUnitOnStationDevice, ModuleRecordsListUnderTheirChannel)
{
    StartDevice([](TStationNetworkDeviceModel& AModel) {
        // The copy brings along the neutral record StartDevice has already stored; only the serial
        // number is then changed, to tell the third module apart.
        AModel.Modules.push_back(AModel.Modules.front());
        AModel.Modules.back().SerialNumber = QStringLiteral("LV3500103");
    });
    auto unit = NewUnit();
    ASSERT_TRUE(unit->Connect());
    ASSERT_EQ(unit->Modules().Count(), 3);
    QStringList listed;
    ASSERT_TRUE(unit->Modules().GetModule(2)->ListCalibrationData(listed));
    // Fatal, because the lines below index into the list.
    ASSERT_GE(listed.size(), 3);
    EXPECT_EQ(listed[0], QStringLiteral("-- Channel 3 --"));
    EXPECT_EQ(listed[1], QStringLiteral("----- Formatted -----"));
    EXPECT_TRUE(listed.contains(QStringLiteral("RecordVersion := 1;"))) << listed.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(listed.join(QLatin1Char('\n')).contains(QStringLiteral("CRC check failed")));
    // 117 bytes: 8 raw lines after the marker.
    EXPECT_EQ(listed.size() - listed.indexOf(QStringLiteral("----- Raw -----")) - 1, 8);
}

TEST_F(KVRTUnitOnStationDevice, ToolsUnderTheApplicationRootRunThroughChroot)
{
    TSimulatedNetworkDevice& device = StartDevice();
    device.Device().SetToolsUnderAppRoot(true);
    auto unit = NewUnit();
    ASSERT_TRUE(unit->Connect());
    EXPECT_TRUE(unit->Properties().HasSync());
    // The expected line shows the tool path, itself under /app, being run through chroot; HasSync
    // above shows that its answer still reaches the unit.
    EXPECT_TRUE(device.Device().CommandLines().contains(QStringLiteral("chroot /app /app/tools/deviceinfo -p device -g syncconnector")))
        << device.Device().CommandLines().join(QStringLiteral(" | ")).toStdString();
}

// The booting check waits on the program's clock: a device that keeps booting is connected after
// the check's 10 s, not booted.
class TStationUnitClock final : public core::IClock {
public:
    // Time stands still between sleeps, so the booting wait depends on the number of polls and not
    // on real time. From 1000 ms, ten sleeps reach 11000.
    std::int64_t NowMs() override { return FNow.load(); }
    // Each of the check's waits passes a second: ten polls fill its 10 s.
    void SleepMs(std::int64_t) override { FNow += 1000; }

private:
    std::atomic<std::int64_t> FNow{1000};
};

TEST_F(KVRTUnitOnStationDevice, ABootingDeviceIsConnectedButNotBooted)
{
    TSimulatedNetworkDevice& device = StartDevice();
    device.Device().SetBooting(true);
    // Declared before the unit, so the replacement clock is still installed when the unit is
    // destroyed.
    core::TScopedClock clock(std::make_shared<TStationUnitClock>());
    auto unit = NewUnit();
    ASSERT_TRUE(unit->Connect());
    EXPECT_FALSE(unit->RTLinux().BootingDone());
    // A lower bound well under the ten possible polls: it proves that the check was repeated
    // without fixing the exact count.
    EXPECT_GE(device.Device().CommandLines().filter(QStringLiteral("info booting")).size(), 5);
    EXPECT_EQ(unit->Modules().Count(), 2);
}

} // namespace
} // namespace velmora::network
