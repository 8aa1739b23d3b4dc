// The device description "system.xml" and the system settings file "system.ini".
#include "network/KVRTSystemProperties.h"
#include "network/SystemSettings.h"
#include "network/TomlFile.h"
#include "network/VersionInfo.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::network {
namespace {

class SystemDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString Write(const QString& AName, const QByteArray& AContent)
    {
        const QString name = FDir.filePath(AName);
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(AContent);
        return name;
    }

    QByteArray Content(const QString& AName)
    {
        QFile file(AName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FDir;
};

const QByteArray FullSystemXml = R"(<?xml version="1.0"?>
<system>
  <general>
    <id>17</id>
    <model>ORBENir-VOV</model>
    <updatepackagename>ORBENir-VOV</updatepackagename>
    <serialNumber>D0123456</serialNumber>
    <serialnumber>wrong case</serialnumber>
    <systemserialnumber>S99</systemserialnumber>
    <adjustmentdate>05.03.2025</adjustmentdate>
    <calibrationdate>06.03.2025 14:30:05</calibrationdate>
    <version>2024.1.0.15</version>
    <hardwareversion>3</hardwareversion>
    <vcxovalue>5000000000</vcxovalue>
    <structkey>not a number</structkey>
    <structversion>4</structversion>
    <extCalRef>true</extCalRef>
  </general>
  <firmware>
    <bitstream><version>b1</version></bitstream>
    <uboot><version>u2</version></uboot>
    <image><platformversion>p3</platformversion><version>l4</version></image>
    <ipboard><hwversion>rev B</hwversion><fwversion>fw 9</fwversion></ipboard>
  </firmware>
  <application><version>a5</version><commit_branch>main</commit_branch><commit_hash>abc</commit_hash><commit_date>d</commit_date></application>
  <boot><device>emmc</device></boot>
  <directories><data>/data</data></directories>
  <supports><option id="3">Wifi</option><option id="7">Gps</option></supports>
  <amplifiers>
    <amplifier index="0"><id>12.3.1</id><serialnumber>M1</serialnumber><calibrationdate>01.02.2024</calibrationdate></amplifier>
    <amplifier index="1"><id>X.5</id><calibrationdate>never</calibrationdate></amplifier>
  </amplifiers>
  <ipboard><serialnumber>IP7</serialnumber><hwversion>2</hwversion><calibrationdate>07.03.2025</calibrationdate></ipboard>
</system>
)";

TEST_F(SystemDescriptionTest, ReadsEveryPartOfTheDescription)
{
    TKVRTSystemProperties properties;
    properties.ReadSystemProperties(Write(QStringLiteral("system.xml"), FullSystemXml));
    EXPECT_EQ(properties.DeviceId(), 17);
    EXPECT_EQ(properties.DeviceName(), QStringLiteral("ORBENir-VOV"));
    EXPECT_EQ(properties.DeviceDisplayName(), QStringLiteral("ORBENir-VOV")); // no modeldisplayname
    EXPECT_EQ(properties.UpdatePackageName(), QStringLiteral("ORBEN-VOV"));
    EXPECT_EQ(properties.SerialNumber(), QStringLiteral("D0123456"));
    EXPECT_EQ(properties.SystemSerialNumber(), QStringLiteral("S99"));
    EXPECT_EQ(properties.AdjustmentDate(), core::EncodeDate(2025, 3, 5));
    EXPECT_EQ(properties.CalibrationDate(), core::EncodeDateTime(2025, 3, 6, 14, 30, 5, 0));
    EXPECT_EQ(properties.KVVersion(), 2024);
    EXPECT_EQ(properties.BundleBuild(), 15);
    ASSERT_NE(properties.BundleVersion(), nullptr);
    EXPECT_EQ(properties.BundleVersion()->ToString(), QStringLiteral("2024.1.0"));
    EXPECT_EQ(properties.VCXOValue(), 5000000000u);
    EXPECT_EQ(properties.StructKey(), 0u);
    EXPECT_EQ(properties.StructVersion(), 4u);
    EXPECT_TRUE(properties.ExtCalRef());
    EXPECT_EQ(properties.BitstreamVersion(), QStringLiteral("b1"));
    EXPECT_EQ(properties.UbootVersion(), QStringLiteral("u2"));
    EXPECT_EQ(properties.PlatformVersion(), QStringLiteral("p3"));
    EXPECT_EQ(properties.LinuxVersion(), QStringLiteral("l4"));
    EXPECT_EQ(properties.ApplicationVersion(), QStringLiteral("a5"));
    EXPECT_EQ(properties.VzuCommit(), QStringLiteral("abc"));
    EXPECT_EQ(properties.BootType(), QStringLiteral("emmc"));
    EXPECT_EQ(properties.Directories(), QStringLiteral("/data"));
    EXPECT_TRUE(properties.SupportsOption(7));
    EXPECT_FALSE(properties.SupportsOption(4));
    EXPECT_TRUE(properties.SupportsOption(QStringLiteral("Wifi")));
    EXPECT_FALSE(properties.SupportsOption(QStringLiteral("wifi")));

    const TKVRTAmplifierPropertiesList& amplifiers = properties.AmplifiersList();
    ASSERT_EQ(amplifiers.Count(), 2);
    EXPECT_EQ(amplifiers[0].ModuleId(), 12);
    EXPECT_EQ(amplifiers[0].ModuleHWCapabilities(), 3);
    EXPECT_EQ(amplifiers[0].ModuleFWCapabilities(), 1);
    EXPECT_EQ(amplifiers[0].ModuleConnectorType(), 0);
    EXPECT_EQ(amplifiers[0].CalibrationDate(), core::EncodeDate(2024, 2, 1));
    EXPECT_EQ(amplifiers[1].Index(), 1);
    EXPECT_EQ(amplifiers[1].ModuleId(), 0);
    EXPECT_EQ(amplifiers[1].ModuleHWCapabilities(), 5);
    EXPECT_EQ(amplifiers[1].CalibrationDate(), 0.0);

    const TKVRTIpBoardProperties& ipboard = properties.IpBoardProperties();
    EXPECT_EQ(ipboard.SerialNumber(), QStringLiteral("IP7"));
    EXPECT_EQ(ipboard.HWVersion(), QStringLiteral("2"));
    EXPECT_EQ(ipboard.HWRevision(), QStringLiteral("rev B"));
    EXPECT_EQ(ipboard.FWVersion(), QStringLiteral("fw 9"));
    EXPECT_EQ(ipboard.CalibrationDate(), core::EncodeDate(2025, 3, 7));

    properties.SetAsSimulator();
    EXPECT_EQ(properties.DeviceDisplayName(), QStringLiteral("Simulator"));
    EXPECT_EQ(properties.Version(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(properties.DeviceName(), QStringLiteral("ORBENir-VOV"));
}

TEST_F(SystemDescriptionTest, ARefillClearsListsAndKeepsWhatAMissingPartHeld)
{
    TKVRTSystemProperties properties;
    properties.ReadSystemProperties(Write(QStringLiteral("full.xml"), FullSystemXml));
    properties.ReadSystemProperties(Write(QStringLiteral("lean.xml"), "<system><general><model>PelmirX</model>"
                                                                      "<modeldisplayname>Pelmir X</modeldisplayname>"
                                                                      "<version>1.2.3.4</version></general></system>"));
    EXPECT_EQ(properties.DeviceName(), QStringLiteral("PelmirX"));
    EXPECT_EQ(properties.DeviceDisplayName(), QStringLiteral("Pelmir X"));
    EXPECT_EQ(properties.UpdatePackageName(), QStringLiteral("PelmirX"));
    EXPECT_EQ(properties.SerialNumber(), QString());
    EXPECT_EQ(properties.LinuxVersion(), QStringLiteral("l4")); // no firmware part this time
    EXPECT_EQ(properties.AmplifiersList().Count(), 0);
    EXPECT_FALSE(properties.SupportsOption(7));

    // A missing file or another root reads nothing.
    properties.ReadSystemProperties(FDir.filePath(QStringLiteral("missing.xml")));
    properties.ReadSystemProperties(Write(QStringLiteral("other.xml"), "<device><general><model>x</model></general></device>"));
    EXPECT_EQ(properties.DeviceName(), QStringLiteral("PelmirX"));
}

TEST_F(SystemDescriptionTest, BadVersionsAndAttributesRaise)
{
    struct Case {
        const char* Name;
        QByteArray Xml;
        bool Assertion;
    };
    const Case cases[] = {
        {"three parts", "<system><general><version>1.2.3</version></general></system>", true},
        {"no version", "<system><general><model>m</model></general></system>", true},
        {"letter part", "<system><general><version>1.x.3.4</version></general></system>", false},
        {"option id", "<system><general><version>1.2.3.4</version></general><supports><o>a</o></supports></system>", false},
        {"module index", "<system><general><version>1.2.3.4</version></general><amplifiers><a index=\"q\"/></amplifiers></system>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TKVRTSystemProperties properties;
        const QString name = Write(QStringLiteral("bad.xml"), c.Xml);
        if (c.Assertion)
            EXPECT_THROW(properties.ReadSystemProperties(name), core::EAssertionFailed);
        else
            EXPECT_THROW(properties.ReadSystemProperties(name), core::EConvertError);
    }
    TKVRTSystemProperties properties;
    EXPECT_THROW(properties.ReadSystemProperties(Write(QStringLiteral("broken.xml"), "<system><general>")), core::Exception);
}

TEST_F(SystemDescriptionTest, SystemSettingsKeysAndDefaults)
{
    const QString name = Write(QStringLiteral("system.ini"), "[Settings]\n"
                                                             "ControlMode = \"Remote\"\n"
                                                             "LogLevel = \"warn\"\n"
                                                             "GroupLogicalID = 12\n"
                                                             "[Servers.Load]\n"
                                                             "Web = true\n");
    TSystemSettings settings(std::make_unique<TTomlFile>(name));
    EXPECT_FALSE(Content(name).contains("ControlMode"));
    EXPECT_EQ(settings.FileName(), name);
    EXPECT_EQ(settings.LogLevel(), llWarn);
    EXPECT_EQ(settings.GroupLogicalID(), 12u);
    EXPECT_EQ(settings.DeviceBehaviour(), dbMarokinDAQ);
    EXPECT_EQ(settings.DisplayName(), QString());
    EXPECT_TRUE(settings.Servers().IsEnabled(QStringLiteral("TarvikNativeStreaming")));
    EXPECT_FALSE(settings.Servers().IsEnabled(QStringLiteral("Other")));
    EXPECT_TRUE(settings.Servers().IsEnabled(QStringLiteral("Web")));
    EXPECT_FALSE(settings.EtherCAT().ExternalMaster());

    settings.SetLogLevel(llDefault);
    EXPECT_FALSE(Content(name).contains("LogLevel"));
    EXPECT_EQ(settings.LogLevel(), llDefault);
    settings.SetDeviceBehaviour(dbEtherCATSlave);
    EXPECT_TRUE(settings.EtherCAT().ExternalMaster());
    settings.SetDeviceBehaviour(dbStandalone);
    EXPECT_FALSE(settings.EtherCAT().ExternalMaster());
    settings.SetGroupLogicalID(4000000000u);
    settings.SetDisplayName(QStringLiteral("Bench \"A\""));
    settings.Servers().Enable(QStringLiteral("TarvikNativeStreaming"), false);
    const QByteArray content = Content(name);
    EXPECT_TRUE(content.contains("DeviceBehaviour=\"Standalone\"\n")) << content.constData();
    EXPECT_TRUE(content.contains("GroupLogicalID = 4000000000\n")) << content.constData();
    EXPECT_TRUE(content.contains("DisplayName=\"Bench \\\"A\\\"\"\n")) << content.constData();
    EXPECT_TRUE(content.contains("[Ethercat]\nExternalMaster=false\n")) << content.constData();
    EXPECT_EQ(settings.GroupLogicalID(), 4000000000u);
    EXPECT_EQ(settings.DisplayName(), QStringLiteral("Bench \"A\""));
    EXPECT_FALSE(settings.Servers().IsEnabled(QStringLiteral("TarvikNativeStreaming")));

    Write(QStringLiteral("system.ini"), "[Settings]\nGroupLogicalID = 4294967296\n");
    EXPECT_THROW(settings.GroupLogicalID(), core::ERangeError);
}

TEST(SystemSettingsNames, LogLevelsAndBehaviours)
{
    EXPECT_EQ(LogLevelToStr(llCritical), QStringLiteral("Critical"));
    EXPECT_EQ(LogLevelToStr(static_cast<TLogLevel>(8)), QStringLiteral("Unknown"));
    EXPECT_EQ(StrToLogLevel(QStringLiteral("TRACE")), llTrace);
    EXPECT_EQ(StrToLogLevel(QStringLiteral("verbose")), llDefault);
    EXPECT_EQ(DeviceBehaviourToStr(dbEtherCATSlave), QStringLiteral("EtherCAT Slave"));
    EXPECT_EQ(DeviceBehaviourToStr(static_cast<TDeviceBehaviour>(9)), QStringLiteral("Unknown"));
    EXPECT_EQ(StrToDeviceBehaviour(QStringLiteral("EtherCAT slave")), dbEtherCATSlave);
    EXPECT_EQ(StrToDeviceBehaviour(QStringLiteral("MAROKINDAQ")), dbMarokinDAQ);
    EXPECT_EQ(StrToDeviceBehaviour(QStringLiteral("anything")), dbStandalone);
}

} // namespace
} // namespace velmora::network
