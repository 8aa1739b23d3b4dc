// The network unit under test: its flag mask, and the unit connected to the sshd fixture whose
// description, tools and module definitions are the fixture's files (types by sub type, hardware
// version parts, modules named by their definitions, channel counts, options from the tool).
#include "network/KVRTUnitUnderTest.h"

#include "core/runtime/Exception.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "network/KVRTLinuxClient.h"
#include "network/NetworkUnitInstall.h"
#include "network/SshdTestFixture.h"
#include "support/QtPrinters.h"
#include "support/net/TestSshd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::network {
namespace {

using devices::TUnitUnderTestType;

TEST(KVRTFlagsMask, BitLayoutPerDeviceLine)
{
    // PelmirX: bit 0 is cleared at creation, bit 1 waterproof.
    const TKVRTUnitUnderTestFlagsMask pelmir(ftPelmirX, 3);
    EXPECT_EQ(pelmir.FMask, 2u);
    EXPECT_TRUE(pelmir.IsWaterproof());
    EXPECT_FALSE(pelmir.IsFanless());
    EXPECT_FALSE(pelmir.IsRugged());

    // Grenwit keeps bit 0 (waterproof); mask 0 reads fanless.
    TKVRTUnitUnderTestFlagsMask grenwit(ftGrenwit, 1);
    EXPECT_EQ(grenwit.FMask, 1u);
    EXPECT_TRUE(grenwit.IsWaterproof());
    EXPECT_TRUE(grenwit.IsFanless());
    grenwit.SetIsFanless(false);
    EXPECT_EQ(grenwit.FMask, 5u);
    grenwit.SetIsFanless(true);
    EXPECT_EQ(grenwit.FMask, 1u);
    grenwit.SetIsIsolated(true); // no such bit on this line
    EXPECT_EQ(grenwit.FMask, 1u);
    EXPECT_FALSE(grenwit.IsIsolated());

    struct TBitCase {
        TKVRTUnitUnderTestFlagsType Type;
        void (TKVRTUnitUnderTestFlagsMask::*Setter)(bool);
        bool (TKVRTUnitUnderTestFlagsMask::*Getter)() const;
        std::uint64_t Mask;
    };
    using M = TKVRTUnitUnderTestFlagsMask;
    const TBitCase cases[] = {
        {ftGrenwit, &M::SetIsRugged, &M::IsRugged, 0x02},
        {ftGrenwit, &M::SetIsRack, &M::IsRack, 0x08},
        {ftGrenwit, &M::SetHasGPS, &M::HasGPS, 0x10},
        {ftGrenwit, &M::SetIsDemo, &M::IsDemo, 0x20},
        {ftGrenwit, &M::SetHasExtendedWarranty, &M::HasExtendedWarranty, 0x40},
        {ftOrbenX, &M::SetIsWaterproof, &M::IsWaterproof, 0x02},
        {ftOrbenX, &M::SetIsIsolated, &M::IsIsolated, 0x04},
        {ftTavrenX, &M::SetIsHighIsolated, &M::IsHighIsolated, 0x08},
        {ftPelmirX, &M::SetIsExplosionProof, &M::IsExplosionProof, 0x10},
        {ftPelmirX, &M::SetIsRack, &M::IsRack, 0},
        {ftUnknown, &M::SetIsWaterproof, &M::IsWaterproof, 0},
        {ftUnknown, &M::SetIsFanless, &M::IsFanless, 0},
    };
    int row = 0;
    for (const TBitCase& c : cases) {
        SCOPED_TRACE(row++);
        TKVRTUnitUnderTestFlagsMask mask(c.Type, 0);
        (mask.*c.Setter)(true);
        EXPECT_EQ(mask.FMask, c.Mask);
        EXPECT_EQ((mask.*c.Getter)(), c.Mask != 0);
        (mask.*c.Setter)(false);
        EXPECT_EQ(mask.FMask, c.Type == ftGrenwit && c.Setter == &M::SetIsFanless ? 4u : 0u);
    }
    EXPECT_FALSE(TKVRTUnitUnderTestFlagsMask(ftUnknown, ~0ull).IsFanless());
}

TEST(KVRTUnitUnderTestTypes, SubTypesAndHardwareVersions)
{
    struct TSubTypeCase {
        std::int32_t SubType;
        TUnitUnderTestType Type;
        TKVRTUnitUnderTestFlagsType Flags;
    };
    const TSubTypeCase cases[] = {
        {0, devices::ddtOrbenVOV, ftUnknown},  {2, devices::ddtOrbenVOV, ftUnknown}, {3, devices::ddtRT, ftUnknown},
        {100, devices::ddtPelmirX, ftPelmirX}, {102, devices::ddtPelmirX, ftPelmirX}, {101, devices::ddtOrbenX, ftOrbenX},
        {103, devices::ddtOrbenX, ftOrbenX},   {106, devices::ddtTavrenX, ftTavrenX}, {200, devices::ddtGrenwit, ftGrenwit},
        {104, devices::ddtRT, ftUnknown},      {-1, devices::ddtRT, ftUnknown},
    };
    for (const TSubTypeCase& c : cases) {
        SCOPED_TRACE(c.SubType);
        EXPECT_EQ(TKVRTUnitUnderTest::UnitUnderTestTypeOfSubType(c.SubType), c.Type);
        EXPECT_EQ(TKVRTUnitUnderTest::FlagsTypeOfSubType(c.SubType), c.Flags);
    }

    std::int32_t parts[4] = {9, 9, 9, 9};
    EXPECT_TRUE(ParseKVRTHardwareVersion(QStringLiteral("3.7.1.2"), parts));
    EXPECT_EQ(std::vector<std::int32_t>(parts, parts + 4), (std::vector<std::int32_t>{3, 7, 1, 2}));
    for (const char* text : {"3.7.1", "3.7.1.2.5", "3.7.x.2", "", "3.7. 1.2"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseKVRTHardwareVersion(QString::fromUtf8(text), parts));
        EXPECT_EQ(std::vector<std::int32_t>(parts, parts + 4), (std::vector<std::int32_t>{0, 0, 0, 0}));
    }
}

TEST(KVRTUnitUnderTestOffline, NeverConnectsWithoutAnAnswer)
{
    auto unit = devices::TUnitUnderTest::Create<TKVRTUnitUnderTest>();
    EXPECT_FALSE(unit->Connect()); // no address
    unit->SetIPAddress(QStringLiteral("192.168.250.77")); // nothing answers there
    EXPECT_FALSE(unit->Connect());
    EXPECT_FALSE(unit->IsReady());
    EXPECT_EQ(unit->UnitUnderTestType(), devices::ddtRT);
    EXPECT_EQ(unit->DeviceId(), 300);
    EXPECT_EQ(unit->Modules().Count(), 0);
    EXPECT_EQ(unit->HWMajorVersion(), 0);
    EXPECT_TRUE(unit->SupportsSystemSerialNumber());
    EXPECT_FALSE(unit->Properties().SupportsSyncFlag());

    const devices::TUnitUnderTestProperties& properties = unit->Properties();
    for (std::int64_t value : {0LL, 3355442LL, 4294967295LL})
        EXPECT_FALSE(properties.GetIsValidVCXOPulseWidth(value)) << value;
    for (std::int64_t value : {1LL, 3355443LL, 4294967294LL, 4294967296LL})
        EXPECT_TRUE(properties.GetIsValidVCXOPulseWidth(value)) << value;
}

TEST(KVRTUnitUnderTestFactory, TheNetworkSlotBuildsThisUnit)
{
    InstallNetworkUnitUnderTest();
    const devices::TNetworkUnitUnderTestClass& networkClass = devices::TUnitUnderTestFactory::NetworkUnitUnderTestClass();
    ASSERT_TRUE(networkClass.Create);
    const std::unique_ptr<devices::TUnitUnderTest> unit = networkClass.Create(QStringLiteral("192.168.250.78"));
    auto* rtUnit = dynamic_cast<TKVRTUnitUnderTest*>(unit.get());
    ASSERT_NE(rtUnit, nullptr);
    EXPECT_EQ(rtUnit->IPAddress(), QStringLiteral("192.168.250.78"));
    // Nothing answers at that address: the factory keeps no unit.
    EXPECT_EQ(devices::TUnitUnderTestFactory::CreateMarokinRTUnitUnderTest(QStringLiteral("192.168.250.78")), nullptr);
    devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
}

// --- on the sshd fixture

void ClearUnitHostFolder(const QString& APath)
{
    QDir dir(APath);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

QByteArray UnitSystemXml(int ASubType, const char* AHardwareVersion, const QList<QByteArray>& AModuleIds)
{
    QByteArray xml = "<system><general><id>" + QByteArray::number(ASubType) + "</id><model>Unit</model>"
                     "<modeldisplayname>Unit Display</modeldisplayname><serialNumber>D77</serialNumber>"
                     "<systemserialnumber>S77</systemserialnumber><version>2023.4.1.7</version>"
                     "<hardwareversion>" + QByteArray(AHardwareVersion) + "</hardwareversion>"
                     "<structversion>4</structversion></general><amplifiers>";
    for (int i = 0; i < AModuleIds.size(); ++i)
        xml += "<amplifier index=\"" + QByteArray::number(i) + "\"><id>" + AModuleIds[i] + "</id><serialnumber>M" +
               QByteArray::number(i) + "</serialnumber><hwversion>1.2.3.4</hwversion></amplifier>";
    return xml + "</amplifiers></system>";
}

class TKVRTUnitUnderTestOnSshd : public networktests::TSshdTestSuite {
protected:
    void SetUp() override
    {
        TSshdTestSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* folder : {"/opt", "/app", "/tmp", "/fakedevice/reply", "/fakedevice/log"})
            ClearUnitHostFolder(Sshd().HostPath(QString::fromLatin1(folder)));
        QDir(Sshd().HostPath(QStringLiteral("/fakedevice/data"))).removeRecursively();
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/.keep"), {}));
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/log/.keep"), {}));
        for (const char* script : {"platform_control.sh", "network_control.sh", "wlan_control.sh"})
            ASSERT_TRUE(Sshd().InstallFake(QString::fromLatin1(script), QStringLiteral("/opt/marokin/scripts/") + QLatin1String(script)));
        ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh@info"), "OK:booted"));
        ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("deviceinfo"), QStringLiteral("/opt/marokin/software/tools/deviceinfo")));
        ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("deviceinfo@version"), "1.2.3\n"));
    }

    std::unique_ptr<TKVRTUnitUnderTest> NewUnit(const QString& AAddress = networktests::SshdTestDevice)
    {
        auto unit = devices::TUnitUnderTest::Create<TKVRTUnitUnderTest>();
        unit->RTLinux().SSHClient().SetPassword(Sshd().Password());
        unit->RTLinux().SetTempFolder(FLocal.path());
        unit->SetIPAddress(AAddress);
        return unit;
    }

    static bool WriteDescription(int ASubType, const char* AHardwareVersion, const QList<QByteArray>& AModuleIds)
    {
        return Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/scripts/system.xml"), UnitSystemXml(ASubType, AHardwareVersion, AModuleIds));
    }

    static bool SetToolValue(const char* AKey, const QByteArray& AValue)
    {
        return Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/device/") + QLatin1String(AKey), AValue);
    }
};

TEST_F(TKVRTUnitUnderTestOnSshd, OrbenVovWithTwoNamedModules)
{
    ASSERT_TRUE(WriteDescription(0, "3.7.1.2", {"35.0.1.0", "35.0.1.0", "99.1.2.3"}));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/software/app/amplifiers/lv.json"),
                                       R"({"properties":{"ModuleName":{"defaultValue":"","readOnlyValue":"LV-8"},)"
                                       R"("AmplifierID":{"defaultValue":"35.0.1.0"}}})"));
    ASSERT_TRUE(SetToolValue("syncconnector", "1"));
    ASSERT_TRUE(SetToolValue("flagsmask", "7"));
    auto unit = NewUnit();
    ASSERT_TRUE(unit->Connect());
    EXPECT_EQ(unit->UnitUnderTestType(), devices::ddtOrbenVOV);
    EXPECT_EQ(unit->DeviceName(), QStringLiteral("Unit Display"));
    EXPECT_EQ(unit->SerialNumber(), QStringLiteral("D77"));
    EXPECT_EQ(unit->SystemSerialNumber(), QStringLiteral("S77"));
    EXPECT_EQ((std::vector<std::int32_t>{unit->HWMajorVersion(), unit->HWPCBVersion(), unit->HWAssemblyVersion(), unit->HWFrontVersion()}),
              (std::vector<std::int32_t>{3, 7, 1, 2}));

    ASSERT_EQ(unit->Modules().Count(), 3);
    auto* first = dynamic_cast<TKVRTUnitUnderTestModule*>(unit->Modules().GetModule(0));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsValid());
    EXPECT_EQ(first->ModuleName(), QStringLiteral("LV-8"));
    EXPECT_EQ(first->ModuleType(), 35);
    EXPECT_EQ(first->FWCapabilities(), 1);
    EXPECT_EQ(first->SerialNumber(), QStringLiteral("M0"));
    EXPECT_EQ(first->PCBVersion(), 2);
    // Without a definition the module is named by its id.
    EXPECT_EQ(unit->Modules().GetModule(2)->ModuleName(), QStringLiteral("99.1.2.3"));
    EXPECT_EQ(unit->Modules().GetModule(2)->ConnectorName(), QString());
    // One analog input per module of this line.
    EXPECT_EQ(unit->ChannelsCount().AICount(), 3);

    // Options: sync from the tool, no flag mask for this line, the sample rate by structure version.
    EXPECT_TRUE(unit->Properties().HasSync());
    EXPECT_TRUE(unit->Properties().SupportsMaxSampleRate());
    EXPECT_FALSE(unit->Properties().IsWaterproof());
    EXPECT_EQ(dynamic_cast<TKVRTUnitUnderTestProperties&>(unit->Properties()).Flags().FMask, 0u);
    // PCB 7 and tool 1.2.3.
    EXPECT_TRUE(unit->Properties().SupportsVCXOPulseWidth());

    EXPECT_THROW(first->GetCmrSetting(65536, 0, false, *std::make_unique<std::uint16_t>()), core::ERangeError);
    std::uint16_t value = 0;
    EXPECT_THROW(first->SetCmrSetting(0, 256, false, value), core::ERangeError);

    unit->Disconnect();
    EXPECT_EQ(unit->UnitUnderTestType(), devices::ddtRT);
    EXPECT_EQ(unit->HWMajorVersion(), 0);

    // Connected again to a device that lost a module: the list follows the description.
    ASSERT_TRUE(WriteDescription(0, "3.7.1.2", {"35.0.1.0", "35.0.1.0"}));
    ASSERT_TRUE(unit->Connect());
    EXPECT_EQ(unit->Modules().Count(), 2);
    EXPECT_EQ(unit->ChannelsCount().AICount(), 2);
}

TEST_F(TKVRTUnitUnderTestOnSshd, PelmirXSubTypesAndFlags)
{
    ASSERT_TRUE(WriteDescription(102, "3.7.1", {"203.0.0.0"}));
    ASSERT_TRUE(SetToolValue("flagsmask", "3"));
    auto unit = NewUnit();
    ASSERT_TRUE(unit->Connect());
    EXPECT_EQ(unit->UnitUnderTestType(), devices::ddtPelmirX);
    // Sub type 102 modules have no channels; three version parts read as zeros.
    ASSERT_EQ(unit->Modules().Count(), 1);
    EXPECT_EQ(unit->ChannelsCount().AICount(), 0);
    EXPECT_EQ((std::vector<std::int32_t>{unit->HWMajorVersion(), unit->HWPCBVersion(), unit->HWAssemblyVersion(), unit->HWFrontVersion()}),
              (std::vector<std::int32_t>{0, 0, 0, 0}));
    auto& properties = dynamic_cast<TKVRTUnitUnderTestProperties&>(unit->Properties());
    EXPECT_EQ(properties.Flags().FType, ftPelmirX);
    // The device's mask is taken as it stands, bit 0 included.
    EXPECT_EQ(properties.Flags().FMask, 3u);
    EXPECT_TRUE(properties.IsWaterproof());
    EXPECT_TRUE(properties.SupportsWaterproofFlag());
    EXPECT_FALSE(properties.SupportsAutodetect());
    EXPECT_FALSE(properties.SupportsSyncFlag());

    // Sub type 100: the 16-channel module counts.
    ASSERT_TRUE(WriteDescription(100, "1.0.0.0", {"203.0.0.0", "209.0.0.0", "208.1.0.0"}));
    auto second = NewUnit();
    ASSERT_TRUE(second->Connect());
    EXPECT_EQ(second->ChannelsCount().AICount(), 24);
    EXPECT_EQ(second->ChannelsCount().CANCount(), 4);
}

TEST_F(TKVRTUnitUnderTestOnSshd, AutodetectByAddressForOrbenVov)
{
    ASSERT_TRUE(WriteDescription(0, "1.0.0.0", {}));
    const struct {
        const char* Address;
        bool Autodetect;
    } cases[] = {{"192.168.130.1", true}, {"10.0.20.1", true}, {"10.0.21.1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Address);
        ASSERT_TRUE(Sshd().AddToStation(QString::fromLatin1(c.Address)));
        auto unit = NewUnit(QString::fromLatin1(c.Address));
        ASSERT_TRUE(unit->Connect());
        EXPECT_EQ(unit->UnitUnderTestType(), devices::ddtOrbenVOV);
        EXPECT_EQ(unit->Properties().SupportsAutodetect(), c.Autodetect);
        EXPECT_EQ(unit->Modules().Count(), 0);
    }
}

// The record files of Python's struct and crcmod, packed by the records' fixture generator.
QString GenerateUnitRecordFixtures(const QString& AFolder)
{
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                   : QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return QStringLiteral("python3 is not installed");
    QProcess generator;
    generator.start(python, {QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../network/records/make_record_fixtures.py")), AFolder});
    if (!generator.waitForFinished(60000) || generator.exitStatus() != QProcess::NormalExit || generator.exitCode() != 0)
        return QStringLiteral("generator failed: ") + QString::fromUtf8(generator.readAllStandardError());
    return {};
}

QSet<QString> UnitTemporaryFiles()
{
    const QStringList names = QDir(QDir::tempPath()).entryList({QStringLiteral("tmp??????")}, QDir::Files | QDir::Hidden);
    return QSet<QString>(names.begin(), names.end());
}

QByteArray UnitFileBytes(const QString& APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(TKVRTUnitUnderTestOnSshd, ModuleRecordsAreListedWithTheirChannelAndNotLeftBehind)
{
    QTemporaryDir fixtures;
    const QString problem = GenerateUnitRecordFixtures(fixtures.path());
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_TRUE(WriteDescription(0, "3.7.1.2", {"35.0.1.0", "35.0.1.0", "35.0.1.0", "99.0.0.0"}));
    const QByteArray record = UnitFileBytes(fixtures.filePath(QStringLiteral("OrbenVovLV_v1.bin")));
    ASSERT_EQ(record.size(), 117);
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/2/calibration"), record));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/3/calibration"), record));
    auto unit = NewUnit();
    ASSERT_TRUE(unit->Connect());
    ASSERT_EQ(unit->Modules().Count(), 4);

    // The unit's scratch files go to a folder of this test's own, so that other programs' files
    // in the shared temporary folder are not counted as left behind.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QByteArray oldTemp = qgetenv("TMPDIR");
    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    struct TRestoreTemp {
        QByteArray Value;
        bool Had;
        ~TRestoreTemp() { Had ? qputenv("TMPDIR", Value) : qunsetenv("TMPDIR"); }
    } restore{oldTemp, hadTemp};
    ASSERT_EQ(QDir::tempPath(), QDir(scratch.path()).canonicalPath());
    const QSet<QString> before = UnitTemporaryFiles();
    QStringList listed;
    ASSERT_TRUE(unit->Modules().GetModule(2)->ListCalibrationData(listed));
    const QStringList reference = QString::fromLatin1(UnitFileBytes(fixtures.filePath(QStringLiteral("OrbenVovLV_v1.txt"))))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(reference.size(), 8);
    // 117 bytes dump as 8 lines of 16.
    QStringList expected{QStringLiteral("-- Channel 3 --"), QStringLiteral("----- Formatted -----")};
    expected += reference.mid(0, reference.size() - 8);
    expected += QStringLiteral("----- Raw -----");
    expected += reference.mid(reference.size() - 8);
    EXPECT_EQ(listed, expected);

    // No record class for the type, no record on the device: nothing is listed.
    QStringList nothing;
    EXPECT_FALSE(unit->Modules().GetModule(3)->ListCalibrationData(nothing));
    EXPECT_FALSE(unit->Modules().GetModule(1)->ListCalibrationData(nothing));
    EXPECT_TRUE(nothing.isEmpty());
    // Only the DCCT record offers a manual entry: nothing goes back to the device.
    EXPECT_FALSE(unit->Modules().GetModule(2)->EnterCalibrationDataManually());
    EXPECT_EQ(UnitFileBytes(Sshd().HostPath(QStringLiteral("/fakedevice/data/2/calibration"))), record);
    EXPECT_EQ(UnitTemporaryFiles() - before, QSet<QString>());
}

} // namespace
} // namespace velmora::network
