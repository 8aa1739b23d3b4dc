// The record operations of the network module base against the station's device: the read-back
// comparison block by block, the 16-bit module index, the record version the device asks for; and
// the OrbenVOV base's small answers (project by sub type, firmware rule, rate gate, bridge limits).
#include "OrbenVovStation.h"

#include "core/runtime/Exception.h"
#include "core/runtime/RangeCheck.h"
#include "core/xml/XMLSetupUnit.h"
#include "families/network/OrbenVovSensorModules.h"
#include "families/network/OrbenVovTestDevice.h"
#include "families/network/OrbenVovVoltageModules.h"
#include "procedure/BridgeTestsUnit.h"

#include <QFile>
#include <QXmlStreamReader>

namespace velmora::families::network::networktests {
namespace {

// Returns the full path inside ADir. The QFile closes when the function returns, so the data is on
// disk before a caller passes the path on. A failed open is recorded as a test failure, but the
// path is still returned.
QString WriteLocal(const QTemporaryDir& ADir, const QString& AName, const QByteArray& AData)
{
    const QString path = ADir.filePath(AName);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AData);
    return path;
}

class RTLinuxTestModule : public OrbenVovStationFixture {};

TEST_F(RTLinuxTestModule, VerifyComparesTheReadBackRecordByteForByte)
{
    // The pattern i * 7 cut to one byte runs through all 256 byte values, zero included; i = 37
    // gives 259, stored as 3.
    QByteArray big(8192, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    StartUnit({{QStringLiteral("35.0.1.0"), big}});
    auto module = Module<TOrbenVovLVModule>(0);
    QByteArray lastDiffers = big;
    // Flipping the lowest bit of the final byte keeps the size equal, so a comparison that stops
    // before offset 8191 would wrongly report a match.
    lastDiffers[8191] = static_cast<char>(lastDiffers[8191] ^ 1);
    EXPECT_TRUE(module->VerifyCalibrationRecord(WriteLocal(FLocal, QStringLiteral("same.bin"), big)));
    EXPECT_FALSE(module->VerifyCalibrationRecord(WriteLocal(FLocal, QStringLiteral("last.bin"), lastDiffers)));
    // The first 4096 bytes agree with the record, so only the missing second half can make this
    // fail. The absent file below must give false as well, not an exception.
    EXPECT_FALSE(module->VerifyCalibrationRecord(WriteLocal(FLocal, QStringLiteral("short.bin"), big.left(4096))));
    EXPECT_FALSE(module->VerifyCalibrationRecord(FLocal.filePath(QStringLiteral("missing.bin"))));
}

// A module whose read-back gives an empty file.
class TEmptyReadBackModule : public TOrbenVovLVModule {
public:
    using TOrbenVovLVModule::TOrbenVovLVModule;
    // Opening with WriteOnly creates or truncates the file and nothing is written, so the
    // read-back succeeds with zero bytes. Folder must be set before the call, because it is
    // dereferenced without a check.
    bool ReadCalibrationRecord(QString& AFileName) override
    {
        AFileName = Folder->filePath(QStringLiteral("readback.bin"));
        QFile file(AFileName);
        return file.open(QIODevice::WriteOnly);
    }
    // Borrowed from the test, which declares the directory before the module so that the directory
    // outlives it.
    QTemporaryDir* Folder = nullptr;
};

TEST(RTLinuxVerify, TwoEmptyFilesAreEqual)
{
    QTemporaryDir dir;
    TEmptyReadBackModule module(nullptr);
    module.Folder = &dir;
    EXPECT_TRUE(module.VerifyCalibrationRecord(WriteLocal(dir, QStringLiteral("empty.bin"), QByteArray())));
    // One byte against an empty read-back: the lengths differ although there is no common data to
    // compare.
    EXPECT_FALSE(module.VerifyCalibrationRecord(WriteLocal(dir, QStringLiteral("one.bin"), QByteArray(1, 'x'))));
}

TEST_F(RTLinuxTestModule, AModuleIndexBeyondSixteenBitsRaisesBeforeAnyCommand)
{
    StartUnit({{QStringLiteral("35.0.1.0"), FreshRecord(35)}});
    // 65536 is the first value that does not fit in 16 bits. Cut to 16 bits it would become 0 and
    // address the module that really exists there.
    auto module = Module<TOrbenVovLVModule>(65536);
    // Cleared after the start-up and the module creation, so that the final check counts only
    // commands sent by the three calls below.
    FDevice->Device().ClearCommandLines();
    QString file;
    EXPECT_THROW(module->ReadCalibrationRecord(file), core::ERangeError);
    EXPECT_THROW(module->WriteCalibrationRecord(FLocal.filePath(QStringLiteral("x"))), core::ERangeError);
    EXPECT_THROW(module->AdjustModule(), core::ERangeError);
    EXPECT_TRUE(FDevice->Device().CommandLines().isEmpty()) << FDevice->Device().CommandLines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(RTLinuxTestModule, AnHVRecordIsWrittenInTheVersionTheDeviceAsksForWhenTheClassKnowsIt)
{
    // Header 9 bytes and CRC 4; version 1 holds seven gain/offset pairs, version 2 four.
    const struct {
        const char* Answer;
        int Size;
    } cases[] = {{"1", 9 + 7 * 8 + 4}, {"2", 9 + 4 * 8 + 4}, {"3", 9 + 4 * 8 + 4}, {"none", 9 + 4 * 8 + 4}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Answer);
        StartUnit({{QStringLiteral("36.0.1.0"), FreshRecord(36)}});
        // Fixes the starting size, so the 69 bytes expected for answer "1" prove that AdjustModule
        // stored a record of another layout.
        ASSERT_EQ(StoredRecord(0).size(), 45);
        FDevice->Device().SetToolValue(QStringLiteral("0"), QStringLiteral("calibrationversion"), row.Answer);
        auto module = Module<TOrbenVovHVModule>(0);
        module->AdjustModule();
        EXPECT_EQ(StoredRecord(0).size(), row.Size);
        // Unit and device are dropped at the end of each turn, so the next answer meets a newly
        // started station and a fresh record.
        FUnit.reset();
        FDevice.reset();
    }
}

TEST_F(RTLinuxTestModule, TheDefaultProjectFollowsTheSubType)
{
    for (const auto& [subType, project] :
         {std::pair{0, "CalibratorProject.vzp"}, std::pair{1, "MarokinRTProject.vzp"}, std::pair{2, "OrbenVovRack.vzp"}}) {
        SCOPED_TRACE(subType);
        StartUnit({}, subType);
        TOrbenVovTestDevice device(FUnit.get());
        EXPECT_EQ(device.GetDefaultProject(), QString::fromLatin1(project));
        // The setup name stays the same for each sub type; only the project changes.
        EXPECT_EQ(device.GetDefaultSetup(), QStringLiteral("Testboard"));
        FUnit.reset();
        FDevice.reset();
    }
}

TEST_F(RTLinuxTestModule, TheModuleHeaderNamesTheSlotFromOneAndTheSystem)
{
    // Three modules are needed so that index 2 exists and is the HV one; zero-based index 2 must
    // then appear as slot 3.
    StartUnit({{QStringLiteral("35.0.1.0"), FreshRecord(35)},
               {QStringLiteral("35.0.1.0"), FreshRecord(35)},
               {QStringLiteral("36.0.1.0"), FreshRecord(36)}});
    auto module = Module<TOrbenVovHVModule>(2);
    core::TXMLSetup xml;
    xml.CreateXmlDocument(QStringLiteral("Velmora"), 1);
    xml.SetWrite(true);
    xml.SetZipped(false);
    xml.SetWriteDefault(true);
    core::TVzNode* node = xml.CreateNode(xml.CreateNode(xml.StartNode(), QStringLiteral("Header")), QStringLiteral("Module"));
    module->WriteXMLModuleHeader(xml, node);
    QString text;
    xml.SaveToString(text, false);
    // Qt's reader: the leaf elements with their texts.
    QXmlStreamReader reader(text);
    QStringList lines;
    QString name;
    QString value;
    // Collects only leaves: each start tag replaces the remembered name, and an end tag clears it.
    // In Module holding Slot with text 3, the end of Slot adds "Slot=3", and the end of Module
    // finds an empty name and adds nothing. Text is appended because the reader may deliver it in
    // pieces.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            name = reader.name().toString();
            value.clear();
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            value += reader.text().toString();
        } else if (reader.isEndElement() && !name.isEmpty()) {
            lines << name + QLatin1Char('=') + value;
            name.clear();
        }
    }
    // A parse error also ends the loop above, so it has to be ruled out before the collected lines
    // mean anything.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Slot=3"))) << lines.join(QLatin1Char(' ')).toStdString();
    // The list matches whole entries, so the SystemSN and MotherboardSN lines cannot satisfy this
    // check.
    EXPECT_TRUE(lines.contains(QStringLiteral("SN=SN3"))) << lines.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("SystemSN=SYS0001023"))) << lines.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("MotherboardSN=VOV0001023"))) << lines.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("LastCalibrationDate=15.03.2024"))) << lines.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("15000000"))) << text.toStdString();
}

TEST(OrbenVovModuleBase, NewFirmwareNeedsTwoPartsAndAMajorAboveZero)
{
    // The three refusals differ in cause: a major of zero, a single part, and a major that is not
    // a number.
    EXPECT_FALSE(TOrbenVovTestModule::IsNewFirmwareVersion(QStringLiteral("0.9.1")));
    EXPECT_FALSE(TOrbenVovTestModule::IsNewFirmwareVersion(QStringLiteral("1")));
    EXPECT_FALSE(TOrbenVovTestModule::IsNewFirmwareVersion(QStringLiteral("x.1")));
    EXPECT_TRUE(TOrbenVovTestModule::IsNewFirmwareVersion(QStringLiteral("2.0")));
    EXPECT_TRUE(TOrbenVovTestModule::IsNewFirmwareVersion(QStringLiteral("2023.4.1.7")));
}

TEST(OrbenVovModuleBase, HighRatesNeedTheOption)
{
    core::TCalOptions options;
    // The options are registered by pointer to a local object, so the pointer is set back to null
    // at the end, before that object goes out of scope.
    core::SetCalOptions(&options);
    TOrbenVovLVModule lv(nullptr);
    TOrbenVovPwrHVModule powered(nullptr);
    options.SetHighSampleRateCalibrationEnabled(false);
    EXPECT_FALSE(lv.IsSampleRateEnabled(15000000));
    // The limit itself already counts as high: 2000000 is refused and 1999999 accepted. The
    // powered HV module accepts 15000000 even with the option off.
    EXPECT_FALSE(lv.IsSampleRateEnabled(2000000));
    EXPECT_TRUE(lv.IsSampleRateEnabled(1999999));
    EXPECT_TRUE(lv.IsSampleRateEnabled(1000000));
    EXPECT_TRUE(powered.IsSampleRateEnabled(15000000));
    options.SetHighSampleRateCalibrationEnabled(true);
    EXPECT_TRUE(lv.IsSampleRateEnabled(15000000));
    core::SetCalOptions(nullptr);
}

TEST(OrbenVovModuleBase, BridgeLimitsOfTheShuntedArms)
{
    TOrbenVovUNIModule uni(nullptr);
    auto& test = uni.AddVovBridgeTest(7, instruments::bmFull, instruments::bstNormal, 120, 1.0);
    // 30 kOhm across one arm of a 120 Ohm bridge.
    const double rp = 120.0 * 30000 / 30120;
    const double debalance = (rp / (120 + rp) - 0.5) * 1000;
    // Checks the hand calculation before it serves as the expected value: 119.522 / 239.522 - 0.5,
    // times 1000, is about -0.998, so the limits are about -1.098 and -0.898.
    EXPECT_NEAR(debalance, -0.998, 0.0005);
    EXPECT_NEAR(test.DebalancedTest().MinVal, debalance - 0.1, 1e-9);
    EXPECT_NEAR(test.DebalancedTest().MaxVal, debalance + 0.1, 1e-9);
    EXPECT_EQ(test.BridgeTypeIdx, 0);
    // Stops the test here if the count is wrong, since the first element is accessed below.
    ASSERT_EQ(test.ShuntsTest().size(), 4u);
    // 59880 Ohm without connector type 2.
    const double rs = 120.0 * 59880 / (120 + 59880);
    // rs is 119.76 Ohm. The unshunted arm is the numerator here, so the result is positive: 120 /
    // 239.76 gives about 0.5005, and the lower limit is about 0.4505.
    EXPECT_NEAR(test.ShuntsTest()[0]->MinVal, (120 / (rs + 120) - 0.5) * 1000 - 0.05, 1e-9);
    // 2.5 V +- (0.05 % of 2.5 V + 2 mV).
    EXPECT_NEAR(test.VoltageTest().MaxVal, 2.5 + 0.00125 + 0.002, 1e-12);
}

} // namespace
} // namespace velmora::families::network::networktests
