// The station's memory folder: what each kind of simulated memory keeps comes back in a new
// station on the same folder (through the memories' own change notices, as the device's protocol
// writes), a damaged file leaves the device factory-fresh with one warning, a serial number never
// reaches outside the folder, and a writer killed with SIGKILL leaves the old file or the new one.
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/StationMemories.h"
#include "platform/station/StationMemoryStore.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedBatteryPack.h"
#include "platform/station/usb/SimulatedEeprom.h"
#include "platform/station/usb/SimulatedFpga.h"
#include "platform/station/usb/SimulatedOneWire.h"
#include "support/ChildTestProcess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

#include <sys/stat.h>

namespace velmora::platform::station::stationtests {
namespace {

// The warnings logged while it lives.
class TStationMemoryWarnings {
public:
    TStationMemoryWarnings() { FPrevious = qInstallMessageHandler(&TStationMemoryWarnings::Handle); }
    ~TStationMemoryWarnings() { qInstallMessageHandler(FPrevious); }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    static void Handle(QtMsgType AType, const QMessageLogContext&, const QString& AText)
    {
        if (AType == QtWarningMsg)
            Lines() << AText;
    }
    QtMessageHandler FPrevious = nullptr;
};

// One module's frames on the FPGA's bus (command 19 word by word, slot powered).
void StationMemoryBusWrite(TSimulatedFpga& AFpga, std::uint32_t AAddress, std::initializer_list<std::uint32_t> AWords)
{
    TFpgaWords answer{};
    AFpga.Execute({21, 0xFF, 0xFFFFFFFF}, answer);
    for (const std::uint32_t word : AWords)
        ASSERT_TRUE(AFpga.Execute({19, AAddress, word}, answer));
}

TSimAmplModule StationMemoryModule()
{
    TSimAmplModule module;
    module.ModuleType = 1;
    module.Serial = 0x00C45B11;
    module.TedsLines[0] = std::make_shared<TSimOneWireLine>();
    module.TedsLines[0]->SetChip(std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(0x2D, {0x11, 0x5B, 0xC4, 0, 0, 0})));
    return module;
}

// A station's lifetime of the memories of one USB device, one rack module with a TEDS chip and
// one battery pack: the devices' own write paths change them, and a second lifetime on the same
// folder starts with what the first one left.
TEST(TStationMemories, EveryKindOfMemoryComesBackInTheNextStationOnTheSameFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray descriptor = QByteArrayLiteral("RUVARED2 adjusted 2026");
    {
        // The devices outlive the memories' listeners.
        TSimulatedEeprom eeprom;
        TSimulatedFpga fpga;
        TSimulatedBatteryPack pack(sbkBatteryV3);
        TStationMemories memories(dir.path());
        EXPECT_FALSE(memories.KeepEeprom(QStringLiteral("D00000C45B00"), eeprom));
        memories.KeepAmplBus(fpga.AmplBus());
        fpga.AmplBus().Plug(0, StationMemoryModule());
        memories.KeepBatteryPack(QStringLiteral("B-7"), pack);

        eeprom.WritePage(0x100, descriptor);
        // 153 [41, 4, 11 22 33 44]: four EEPROM bytes; 161: the serial number becomes 0x00C45B99.
        StationMemoryBusWrite(fpga, 0, {0xA5079929, 0x04112233, 0x445A0000});
        StationMemoryBusWrite(fpga, 0, {0xA505A100, 0xC45B995A});
        ASSERT_EQ(fpga.AmplBus().Module(0)->Serial, 0x00C45B99u);
        ASSERT_TRUE(fpga.AmplBus().TedsLine(0)->WriteBlock(0, QByteArrayLiteral("TEDS page")));
        const std::uint8_t eepromReport[] = {0x64, 0xAA, 10, 3, 'a', 'b', 'c'};
        ASSERT_EQ(pack.SendFeatureReport(eepromReport, sizeof eepromReport), 7);
    }
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 4) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(files.mid(0, 3), (QStringList{QStringLiteral("Battery-B-7.memory"), QStringLiteral("D00000C45B00.memory"),
                                            QStringLiteral("Module-00C45B11.memory")}));
    // The chip by its ROM code: family, serial bytes, CRC-8.
    EXPECT_TRUE(files[3].startsWith(QStringLiteral("TEDS-2D115BC4000000"))) << files[3].toStdString();

    TSimulatedEeprom eeprom;
    TSimulatedFpga fpga;
    TSimulatedBatteryPack pack(sbkBatteryV3);
    TSimulatedEeprom other;
    TStationMemories memories(dir.path());
    EXPECT_TRUE(memories.KeepEeprom(QStringLiteral("D00000C45B00"), eeprom));
    EXPECT_EQ(eeprom.Read(0x100, std::uint32_t(descriptor.size())), descriptor);
    EXPECT_EQ(eeprom.Read(0, 4), QByteArray(4, '\xFF'));
    memories.KeepAmplBus(fpga.AmplBus());
    fpga.AmplBus().Plug(3, StationMemoryModule()); // the same module, now in another slot
    const TSimAmplModule module = *fpga.AmplBus().Module(3);
    EXPECT_EQ(module.Serial, 0x00C45B99u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(module.Memory.Eeprom.data()) + 40, 6),
              QByteArray::fromHex("ff11223344ff"));
    EXPECT_EQ(fpga.AmplBus().TedsLine(3)->ChipState().Memory.left(9), QByteArrayLiteral("TEDS page"));
    memories.KeepBatteryPack(QStringLiteral("B-7"), pack);
    EXPECT_EQ(pack.Eeprom()[10], 'a');
    EXPECT_EQ(pack.Eeprom()[12], 'c');
    // Another device's file is not this one's.
    EXPECT_FALSE(memories.KeepEeprom(QStringLiteral("D00000C45B01"), other));
    EXPECT_EQ(other.Image(), QByteArray(int(TSimulatedEeprom::DefaultSize), '\xFF'));
}

// A file that is not whole (cut, a byte changed, foreign, of a later format, empty) counts as no
// file: the device starts factory-fresh, and the log says why in one line.
TEST(TStationMemoryStore, ADamagedFileLeavesTheDeviceFactoryFreshWithOneWarning)
{
    TStationMemorySections sections{{QStringLiteral("Descriptor"), QByteArray(64, '\x42')}};
    const QByteArray good = TStationMemoryStore::Encode(sections);
    QByteArray flipped = good;
    flipped[40] = char(flipped[40] ^ 0x01);
    // Format version 2 with a correct checksum.
    QByteArray later = good.left(good.size() - 32);
    later[8] = 2;
    later.append(QCryptographicHash::hash(later, QCryptographicHash::Sha256));
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Reason;
    } cases[] = {
        {"cut", good.left(good.size() - 5), "checksum mismatch"},
        {"flipped", flipped, "checksum mismatch"},
        {"foreign", QByteArray(200, 'x'), "not a device memory file"},
        {"later format", later, "unknown format version"},
        {"empty", QByteArray(), "too short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        TStationMemoryStore store(dir.path());
        QFile file(store.FileName(QStringLiteral("D1")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.Bytes);
        file.close();
        TStationMemoryWarnings::Lines().clear();
        TStationMemoryWarnings warnings;
        TSimulatedEeprom eeprom;
        TStationMemories memories(dir.path());
        EXPECT_FALSE(memories.KeepEeprom(QStringLiteral("D1"), eeprom));
        EXPECT_EQ(eeprom.Image(), QByteArray(int(TSimulatedEeprom::DefaultSize), '\xFF'));
        ASSERT_EQ(TStationMemoryWarnings::Lines().size(), 1);
        EXPECT_TRUE(TStationMemoryWarnings::Lines()[0].contains(QString::fromLatin1(c.Reason)))
            << TStationMemoryWarnings::Lines()[0].toStdString();
        // The next change writes a whole file again.
        eeprom.Write(0, QByteArrayLiteral("new"));
        ASSERT_TRUE(store.Load(QStringLiteral("D1")).has_value());
    }
    EXPECT_EQ(TStationMemoryStore::Decode(good), sections);
}

// A serial number names a file in the folder and nothing else.
TEST(TStationMemoryStore, ASerialThatWouldLeaveTheFolderNamesNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TStationMemoryStore store(dir.filePath(QStringLiteral("Devices")));
    TStationMemoryWarnings warnings;
    for (const QString& serial : {QStringLiteral("../Outside"), QStringLiteral("a/b"), QString(), QStringLiteral("C:\\x"),
                                 QStringLiteral("x.memory"), QString(65, QLatin1Char('A'))}) {
        SCOPED_TRACE(serial.toStdString());
        EXPECT_TRUE(store.FileName(serial).isEmpty());
        EXPECT_FALSE(store.Save(serial, {{QStringLiteral("S"), QByteArray("x")}}));
        EXPECT_FALSE(store.Load(serial).has_value());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Outside.memory"))));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("Devices"))).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(store.Save(QStringLiteral("D00000C45B00"), {}));
}

// Saving what the file already holds leaves the file alone (no new file renamed over it);
// saving something else replaces it, and the next load gives the new sections.
TEST(TStationMemoryStore, SavingTheSameSectionsAgainLeavesTheFileAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TStationMemoryStore store(dir.filePath(QStringLiteral("Devices")));
    const QString serial = QStringLiteral("D00000C45B00");
    const QByteArray fileName = QFile::encodeName(store.FileName(serial));
    const auto inode = [&]() {
        struct stat status {};
        return ::stat(fileName.constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    const TStationMemorySections first{{QStringLiteral("S"), QByteArray("one")}};
    ASSERT_TRUE(store.Save(serial, first));
    const ino_t written = inode();
    ASSERT_NE(written, ino_t(0));
    EXPECT_TRUE(store.Save(serial, first));
    EXPECT_EQ(inode(), written);

    const TStationMemorySections second{{QStringLiteral("S"), QByteArray("two")}};
    EXPECT_TRUE(store.Save(serial, second));
    EXPECT_NE(inode(), written);
    EXPECT_EQ(store.Load(serial), second);
}

// The child of the kill test, run only by it (disabled in a normal run): the station's descriptor
// memory of one device, written over and over with images that are each one byte value
// throughout, until it is killed.
TEST(TStationMemoriesWriter, DISABLED_WritesUntilKilled)
{
    const QString folder = qEnvironmentVariable("VELMORA_STATION_WRITER_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "the child of TStationMemories.AKilledWriterLeavesTheOldOrTheNewFileWhole";
    TSimulatedEeprom eeprom;
    TStationMemories memories(folder);
    memories.KeepEeprom(QStringLiteral("D00000C45B00"), eeprom);
    for (int i = 0;; ++i)
        eeprom.Fill(QByteArray(int(eeprom.Size()), char('A' + i % 26)));
}

TEST(TStationMemories, AKilledWriterLeavesTheOldOrTheNewFileWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TStationMemoryStore store(dir.path());
    const QString fileName = store.FileName(QStringLiteral("D00000C45B00"));
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        QProcessEnvironment environment = testsupport::ChildTestEnvironment();
        environment.insert(QStringLiteral("VELMORA_STATION_WRITER_FOLDER"), dir.path());
        writer.setProcessEnvironment(environment);
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=TStationMemoriesWriter.DISABLED_WritesUntilKilled"),
                      QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(writer.waitForStarted(10000));
        // Killed at a moment of its own in the middle of its writes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!QFile::exists(fileName) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(20000, 80000)));
        ASSERT_EQ(::kill(pid_t(writer.processId()), SIGKILL), 0);
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
        const std::optional<TStationMemorySections> sections = store.Load(QStringLiteral("D00000C45B00"));
        ASSERT_TRUE(sections.has_value());
        const QByteArray image = sections->at(QStringLiteral("Descriptor"));
        ASSERT_EQ(image.size(), int(TSimulatedEeprom::DefaultSize));
        EXPECT_EQ(image, QByteArray(image.size(), image[0])) << "a file of two writes";
    }
}

// The same serial number gives the same errors in every run; another one other errors, all of
// them within the stated bounds.
TEST(StationHiddenErrors, AreFixedBySerialNumberAndInputWithinTheirBounds)
{
    const QString serials[] = {QStringLiteral("D00000C45B00"), QStringLiteral("D00000C45B01")};
    std::vector<double> gains;
    for (const QString& serial : serials) {
        for (std::int32_t input = 0; input < 8; ++input) {
            const TStationChannelErrors errors = StationHiddenErrors(serial, input);
            EXPECT_EQ(errors.GainError, StationHiddenErrors(serial, input).GainError);
            EXPECT_EQ(errors.Offset, StationHiddenErrors(serial, input).Offset);
            EXPECT_GE(std::abs(errors.GainError), 0.001);
            EXPECT_LE(std::abs(errors.GainError), 0.004);
            EXPECT_GE(std::abs(errors.Offset), 0.00005);
            EXPECT_LE(std::abs(errors.Offset), 0.0003);
            EXPECT_EQ(errors.Noise, 0);
            gains.push_back(errors.GainError);
            // A network module's input errs as well in its filter corners, its noise and each
            // excitation output: beyond what a check of a 24 V excitation allows (0.1 % + 5 mV).
            const TStationNetworkInputErrors network = StationHiddenNetworkInputErrors(serial, input);
            EXPECT_EQ(network.Errors.GainError, errors.GainError);
            EXPECT_EQ(network.Errors.Offset, errors.Offset);
            for (const double corner : {network.Errors.LowPassCornerError, network.Errors.HighPassCornerError}) {
                EXPECT_GE(std::abs(corner), 0.005);
                EXPECT_LE(std::abs(corner), 0.02);
            }
            EXPECT_GE(network.NoiseFactor, 0.8);
            EXPECT_LE(network.NoiseFactor, 1.1);
            for (const TStationExcitationError& output : {network.Unipolar, network.Bipolar}) {
                EXPECT_GT(std::abs(24 * output.GainError + output.Offset), 0.024 + 0.005);
                EXPECT_LE(std::abs(output.GainError), 0.006);
                EXPECT_LE(std::abs(output.Offset), 0.008);
            }
            EXPECT_NE(network.Unipolar.GainError, network.Bipolar.GainError);
        }
    }
    std::sort(gains.begin(), gains.end());
    EXPECT_EQ(std::unique(gains.begin(), gains.end()), gains.end()) << "two inputs with one error";
    EXPECT_LT(gains.front(), 0);
    EXPECT_GT(gains.back(), 0);
}

} // namespace
} // namespace velmora::platform::station::stationtests
