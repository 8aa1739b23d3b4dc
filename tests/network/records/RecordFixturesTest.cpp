// Every record class against files packed by an independent writer (Python's struct from the
// published layouts, crcmod's CRC-32/MPEG-2): each value read at its offset, the listings as the
// writer expects them, and the file saved back byte for byte.
#include "network/records/CalibrationRecordClasses.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "network/records/PelmirXCalibrationStructUnit.h"
#include "platform/station/StationChannel.h"
#include "platform/station/usb/SimulatedStationModules.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>
#include <memory>

namespace velmora::network {
namespace {

// Debian's python3, which has crcmod from the distribution; else the first on the path.
QString RecordFixturePython()
{
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

QByteArray RecordFixtureBytes(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

struct TRecordFixtureCase {
    const char* File;
    int ModuleType;
    int Size;
    std::function<std::unique_ptr<TRTDeviceCalibration>()> Create;
};

template <typename T>
std::unique_ptr<TRTDeviceCalibration> MakeRecord()
{
    return std::make_unique<T>();
}

const TRecordFixtureCase RecordFixtureCases[] = {
    {"OrbenVovLV_v1", 35, 117, MakeRecord<TOrbenVovLVTestModuleCalibration>},
    {"OrbenVovHV_v1", 36, 69, MakeRecord<TOrbenVovHVTestModuleCalibration>},
    {"OrbenVovHV_v2", 36, 45, MakeRecord<TOrbenVovHVTestModuleCalibration>},
    {"OrbenVovDCCT_v1", 37, 53, MakeRecord<TOrbenVovDCCTTestModuleCalibration>},
    {"OrbenVovDCCT_v2", 37, 45, MakeRecord<TOrbenVovDCCTTestModuleCalibration>},
    {"OrbenVovACC_v1", 39, 61, MakeRecord<TOrbenVovACCTestModuleCalibration>},
    {"OrbenVovUNI_v1", 41, 429, MakeRecord<TOrbenVovUNITestModuleCalibration>},
    {"OrbenVovCHG_v1", 43, 341, MakeRecord<TOrbenVovCHGTestModuleCalibration>},
    {"PelmirXLV16_v1", 203, 272, MakeRecord<TPelmirXLV16TestModuleCalibration>},
    {"PelmirXACC8_v1", 204, 304, MakeRecord<TPelmirXACC8TestModuleCalibration>},
    {"TavrenXACC6_v1", 207, 232, MakeRecord<TTavrenXACC6TestModuleCalibration>},
    {"PelmirXLVE8_v1", 205, 368, MakeRecord<TPelmirXLVE8TestModuleCalibration>},
    {"PelmirXSTGS8_v1", 206, 336, MakeRecord<TPelmirXSTGS8TestModuleCalibration>},
    {"PelmirXUNI8_v2", 208, 960, MakeRecord<TPelmirXUNI8TestModuleCalibration>},
    {"PelmirXUNI8_v1", 208, 896, MakeRecord<TPelmirXUNI8TestModuleCalibration>},
    {"PelmirXUNI4_v1", 211, 456, MakeRecord<TPelmirXUNI4TestModuleCalibration>},
    {"PelmirXCANFD4_v1", 209, 16, MakeRecord<TPelmirXCANFD4TestModuleCalibration>},
};

// The module type picks the record class; types without a record give none.
TEST(RecordClasses, ModuleTypeCreatesItsRecordClass)
{
    for (const TRecordFixtureCase& fixture : RecordFixtureCases) {
        SCOPED_TRACE(fixture.File);
        const std::unique_ptr<TRTDeviceCalibration> created = CreateCalibrationRecord(fixture.ModuleType);
        ASSERT_NE(created, nullptr);
        const std::unique_ptr<TRTDeviceCalibration> expected = fixture.Create();
        EXPECT_EQ(typeid(*created), typeid(*expected));
    }
    for (const int type : {0, 38, 40, 42, 202, 210, 212})
        EXPECT_EQ(CreateCalibrationRecord(type), nullptr) << type;
}

// What the station's inputs read through: a record with a fast sample-rate correction gives each
// channel its own factor for the converter's fast mode; a record without one gives 1.
TEST(RecordClasses, StationReadsEachChannelsFastCorrectionFromTheRecord)
{
    const auto bytes = [](TRTDeviceCalibration& ARecord) {
        ARecord.RecalculateCRC();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(ARecord.SaveToStream(buffer));
        return buffer.data();
    };
    TPelmirXACC8TestModuleCalibration acc;
    acc.ResetCalibrationData();
    acc.SetAnalogInFastSRCorr(3, 1.004f);
    const QByteArray accBytes = bytes(acc);
    EXPECT_EQ(ReadStationModuleRecord(204, 3, accBytes).FastRateGain, double(1.004f));
    EXPECT_EQ(ReadStationModuleRecord(204, 2, accBytes).FastRateGain, 1.0);
    TPelmirXLV16TestModuleCalibration lv;
    lv.ResetCalibrationData();
    EXPECT_EQ(ReadStationModuleRecord(203, 3, bytes(lv)).FastRateGain, 1.0);
}

// The OrbenVOV universal module's record keeps an analog-input table per converter clock and
// filter: a channel reads each rate through the table of its clock (the rates 15 MHz divides and
// 10 MHz does not, or the others) with the filter in or out, and the excitation through the
// record's voltage pairs per type and current pairs per range.
TEST(RecordClasses, StationReadsTheOrbenVovUniversalRecordsFourTablesByClockAndFilter)
{
    TOrbenVovUNITestModuleCalibration record;
    record.ResetCalibrationData();
    for (int path = 0; path < 4; ++path)
        record.SetAnalogIn(3, path >= 2, path % 2 == 1, TSingleGainOffset{1.1f + 0.01f * float(path), 2.0f * float(path)});
    record.SetExcitationVoltageBipolar(TSingleGainOffset{0.99f, 0.5f});
    record.SetExcitationCurrent(1, TSingleGainOffset{1.02f, -0.25f});
    record.RecalculateCRC();
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && record.SaveToStream(buffer));
    const platform::station::TStationModuleCorrections corrections = ReadStationModuleRecord(41, 0, buffer.data());
    ASSERT_EQ(corrections.Coefficients.count({3, false}), 1u);
    const platform::station::TStationCoefficients& range = corrections.Coefficients.at({3, false});
    EXPECT_TRUE(range.ByClockAndFilter);
    for (std::size_t path = 0; path < 4; ++path) {
        const double gain = double(1.1f + 0.01f * float(path));
        EXPECT_DOUBLE_EQ(range.ClockFilterPairs[path].first, gain) << path;
        EXPECT_NEAR(range.ClockFilterPairs[path].second, gain * 2.0 * double(path) / 1000, 1e-12) << path;
    }
    // A range the adjustment did not touch reads through the neutral pair in every table.
    EXPECT_EQ(corrections.Coefficients.at({10, false}).ClockFilterPairs[3], (std::pair<double, double>{1, 0}));
    EXPECT_NEAR(corrections.Excitation.at(QStringLiteral("BIPOLAR")).Gain, 0.99, 1e-6);
    EXPECT_NEAR(corrections.Excitation.at(QStringLiteral("BIPOLAR")).Offset, 0.99 * 0.5, 1e-6);
    EXPECT_NEAR(corrections.Excitation.at(QStringLiteral("CURRENT1")).Offset, 1.02 * -0.25, 1e-6);
}

// A universal module's excitation current, fitted at each range's two points as the write-back
// fits them (gain (R1 - R0) / (M1 - M0), offset (R0 / gain - M0) x gain) and read back through the
// record the station reads: every current the program sets is driven exactly, each through the
// pair of the smallest range that holds it; a channel whose pairs are neutral keeps its errors.
TEST(RecordClasses, StationDrivesAUniversalChannelsExcitationCurrentThroughThePairOfItsRange)
{
    using platform::station::TStationChannel;
    std::recursive_mutex lock;
    const auto input = [&lock] {
        auto channel = std::make_unique<TStationChannel>(lock, [] { return std::int64_t(0); }, 7);
        platform::station::TStationAmplifierModel model = channel->Model();
        model.ExcitationCurrentRanges = {100, 20, 1};
        channel->SetModel(model);
        channel->SetExcitationError(QLatin1String(platform::station::StationExcitationCurrentType), {0.003, 0.004});
        channel->SetExcitationError(QStringLiteral("UNIPOLAR"), {-0.002, 0.006});
        return channel;
    };
    const std::unique_ptr<TStationChannel> channel = input();
    const auto drive = [&](double AValue, const char* AUnit, const char* AType = "UNIPOLAR") {
        platform::station::TStationAmplifierState amplifier = channel->Amplifier();
        amplifier.ExcitationType = QString::fromLatin1(AType);
        amplifier.ExcitationUnit = QString::fromLatin1(AUnit);
        amplifier.Excitation = AValue;
        channel->SetAmplifier(amplifier);
        return channel->ExcitationOutput();
    };
    // The current source errs as its own type, whatever voltage type is in force.
    EXPECT_NEAR(drive(10, "mA"), 10 * 1.003 + 0.004, 1e-12);
    EXPECT_NEAR(drive(10, "V"), 10 * 0.998 + 0.006, 1e-12);

    TPelmirXUNI4TestModuleCalibration record;
    record.ResetCalibrationData();
    constexpr double points[3][2] = {{26, 95}, {2, 18}, {0.015, 0.95}};
    for (int range = 0; range < 3; ++range) {
        const double m0 = drive(points[range][0], "mA");
        const double m1 = drive(points[range][1], "mA");
        const double gain = (points[range][1] - points[range][0]) / (m1 - m0);
        const double base = points[range][0] / gain - m0;
        // Range 2 of channel 2 a tenth high, to tell the ranges apart.
        record.SetExcitationCurrent(2, range, TSingleGainOffset{float(gain * (range == 2 ? 1.1 : 1)), float(base * gain)});
    }
    record.RecalculateCRC();
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && record.SaveToStream(buffer));
    const auto follow = [&buffer](TStationChannel& AChannel, std::int32_t AModuleChannel) {
        for (const auto& [type, pair] : ReadStationModuleRecord(211, AModuleChannel, buffer.data()).Excitation)
            AChannel.SetExcitationCoefficients(type, pair);
    };
    follow(*channel, 2);
    for (const double current : {95.0, 50.0, 20.0, 10.0, 2.0, 1.5})
        EXPECT_NEAR(drive(current, "mA"), current, 2e-5 * current) << current;
    // (set x 1.1 g - o g) through (1 + e): the pair undoes the offset, the gain reads a tenth high.
    EXPECT_NEAR(drive(0.5, "mA"), 0.55, 1e-5) << "range 2's pair";
    EXPECT_NEAR(drive(10, "V"), 10 * 0.998 + 0.006, 1e-6) << "the voltage excitation is not the current's";

    const std::unique_ptr<TStationChannel> other = input();
    follow(*other, 1);
    platform::station::TStationAmplifierState amplifier = other->Amplifier();
    amplifier.ExcitationUnit = QStringLiteral("mA");
    amplifier.Excitation = 10;
    other->SetAmplifier(amplifier);
    EXPECT_NEAR(other->ExcitationOutput(), 10 * 1.003 + 0.004, 1e-6);
}

class RecordFixturesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FFolder = std::make_unique<QTemporaryDir>();
        const QString python = RecordFixturePython();
        if (python.isEmpty())
            return;
        QProcess generator;
        generator.start(python, {QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR
                                                                "/../network/records/make_record_fixtures.py")),
                                 FFolder->path()});
        FGenerated = generator.waitForFinished(60000) && generator.exitStatus() == QProcess::NormalExit &&
                     generator.exitCode() == 0;
        FGeneratorErrors = QString::fromUtf8(generator.readAllStandardError());
    }
    static void TearDownTestSuite() { FFolder.reset(); }

    void SetUp() override
    {
        if (RecordFixturePython().isEmpty())
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(FGenerated) << FGeneratorErrors.toStdString();
    }

    static QString Path(const char* ABase, const char* AExtension)
    {
        return FFolder->filePath(QString::fromLatin1(ABase) + QString::fromLatin1(AExtension));
    }

    static inline std::unique_ptr<QTemporaryDir> FFolder;
    static inline bool FGenerated = false;
    static inline QString FGeneratorErrors;
};

TEST_F(RecordFixturesTest, EveryClassAndVersionLoadsListsAndSavesBackByteIdentical)
{
    for (const TRecordFixtureCase& fixture : RecordFixtureCases) {
        SCOPED_TRACE(fixture.File);
        const QByteArray stored = RecordFixtureBytes(Path(fixture.File, ".bin"));
        ASSERT_EQ(stored.size(), fixture.Size);
        QStringList expected = QString::fromLatin1(RecordFixtureBytes(Path(fixture.File, ".txt")))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);

        const std::unique_ptr<TRTDeviceCalibration> record = fixture.Create();
        ASSERT_TRUE(record->LoadFromFile(Path(fixture.File, ".bin")));
        EXPECT_TRUE(record->StoredCRCValid());
        EXPECT_TRUE(record->StoredVersionKnown());

        QStringList listed;
        ASSERT_TRUE(record->ListCalibrationData(listed, cdrFormatted));
        ASSERT_TRUE(record->ListCalibrationData(listed, cdrRaw));
        // The raw dump's lines end with a blank that the text file keeps.
        EXPECT_EQ(listed, expected);

        const QString copy = FFolder->filePath(QStringLiteral("copy.bin"));
        ASSERT_TRUE(record->SaveToFile(copy));
        EXPECT_EQ(RecordFixtureBytes(copy), stored);
    }
}

// A record the program made from scratch: version 1, Reserved1 $8000, date 0, then crcmod's CRC of
// those twelve bytes, least significant byte first.
TEST_F(RecordFixturesTest, NewCanFdRecordIsHeaderAndCrcmodCrcLeastSignificantByteFirst)
{
    TPelmirXCANFD4TestModuleCalibration record;
    const QString name = FFolder->filePath(QStringLiteral("new.bin"));
    ASSERT_TRUE(record.SaveToFile(name));
    const QByteArray saved = RecordFixtureBytes(name);
    ASSERT_EQ(saved.size(), 16);
    EXPECT_EQ(saved.left(12).toHex(), QByteArray("010000800000000000000000"));

    QProcess crcmod;
    crcmod.start(RecordFixturePython(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, crcmod.predefined; "
                                 "print('%08x' % crcmod.predefined.mkCrcFun('crc-32-mpeg')(bytes.fromhex(sys.argv[1])))"),
                  QString::fromLatin1(saved.left(12).toHex())});
    ASSERT_TRUE(crcmod.waitForFinished(30000));
    const QByteArray bigEndian = QByteArray::fromHex(crcmod.readAllStandardOutput().trimmed());
    ASSERT_EQ(bigEndian.size(), 4);
    QByteArray leastFirst;
    for (int i = 3; i >= 0; --i)
        leastFirst.append(bigEndian[i]);
    EXPECT_EQ(saved.mid(12), leastFirst);
}

} // namespace
} // namespace velmora::network
