// The amplifier-module updater against the simulated module's bootloader, with HEX files written
// by objcopy: the image in groups of eight blocks with the trailing empty group, the bootloader
// variant and its file, the group check, HEX records checked before anything is sent, the data
// stream read without its addresses, and the module running the new firmware afterwards.
#include "AmplifierStation.h"

#include "amplifiers/KVDaqAmplFWUpdater.h"
#include "core/runtime/Exception.h"
#include "support/FirmwareFiles.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::amplifiers {
namespace {

using namespace ampltests;
using devices::TKVDaqFWUpdater;

// Statuses and Percents grow together, one element per progress report, so the same index in both
// belongs to one report. Result begins at -1, a value that none of the tests expects from the
// updater.
struct TAmplUpgradeRun {
    std::int32_t Result = -1;
    std::vector<std::int32_t> Statuses;
    std::vector<std::int32_t> Percents;
};

// A new fixture is built for each test, so nothing is carried from one test to the next. Within a
// test, Module() makes the entry, Hex() or Text() the files, and Upgrade() runs one upgrade whose
// frames are read afterwards.
class AmplFWUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::HasObjcopy())
            GTEST_SKIP() << "objcopy (binutils) is not installed";
    }

    // Plugs a module of AType whose bootloader is of AVariant into slot 0 and builds the bus.
    TKVAmplStatus& Module(std::uint8_t AType, std::uint8_t AVariant = 0)
    {
        station::TSimAmplModule module;
        module.ModuleType = AType;
        module.Serial = 0x00A1B2C3;
        // High byte major, low byte minor: 0x0104 is the version the updater gives as "1.4".
        module.FWVersion = 0x0104;
        module.Memory.HardwareVariant = AVariant;
        // Plugged before Init(), so that the bus built there finds the module. A second call in
        // the same test plugs slot 0 anew and runs Init() again; callers take the returned
        // reference anew as well.
        FStation.Sim().Plug(0, module);
        FStation.Init();
        return *FStation.Bus.MasterAmplList().at(0);
    }

    // A HEX file of ABinary made by objcopy.
    QString Hex(const QString& AName, const QByteArray& ABinary)
    {
        const QString hex = QDir(FFolder.path()).filePath(AName + QStringLiteral(".hex"));
        EXPECT_TRUE(testsupport::WriteIntelHex(ABinary, QDir(FFolder.path()).filePath(AName + QStringLiteral(".bin")), hex));
        return hex;
    }
    QString Text(const QString& AName, const QByteArray& AText)
    {
        const QString path = QDir(FFolder.path()).filePath(AName);
        QFile file(path);
        // Opened without text translation, so the bytes reach the disk as given, and truncating,
        // so the next case can write "bad.hex" again. The file is closed on return, before the
        // updater reads it.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AText);
        return path;
    }
    static QByteArray ReadAll(const QString& APath)
    {
        QFile file(APath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The frame record is cleared first, so only the frames of this one upgrade are counted
    // afterwards. The callback holds run by reference and is valid only until this function
    // returns. Exceptions of the updater pass through to the test, which the missing-file case
    // relies on.
    TAmplUpgradeRun Upgrade(TKVAmplStatus& AEntry, const QStringList& AFiles)
    {
        TAmplUpgradeRun run;
        FStation.Sim().ClearFrames();
        run.Result = AEntry.FWUpdater()->UpgradeFirmware(
            AEntry.FWUpdater()->GetFirmwareDeviceType(), AFiles, QStringLiteral("1.0"),
            [&run](TKVDaqFWUpdater*, std::int32_t AStatus, std::int32_t APercent) {
                run.Statuses.push_back(AStatus);
                run.Percents.push_back(APercent);
            },
            {}, false);
        return run;
    }
    std::vector<station::TSimAmplFrame> Frames(std::uint8_t ACmd)
    {
        std::vector<station::TSimAmplFrame> result;
        for (const station::TSimAmplFrame& frame : FStation.Sim().Frames(0))
            if (frame.Cmd == ACmd)
                result.push_back(frame);
        return result;
    }
    // Keeps the four commands in the order they were sent, so a test can compare the whole
    // sequence of attempts; Frames() looks at one command and would lose that order.
    std::vector<int> EntryCommands()
    {
        std::vector<int> result;
        for (const station::TSimAmplFrame& frame : FStation.Sim().Frames(0))
            if (frame.Cmd == 84 || frame.Cmd == 87 || frame.Cmd == 88 || frame.Cmd == 89)
                result.push_back(frame.Cmd);
        return result;
    }
    QByteArray Flash(std::size_t AStart, std::size_t ASize)
    {
        // The caller keeps AStart + ASize within the flash. The returned array has its own copy of
        // the bytes, so it outlives the local vector.
        const std::vector<std::uint8_t> flash = FStation.Sim().Module(0)->Memory.Flash;
        return QByteArray(reinterpret_cast<const char*>(flash.data() + AStart), static_cast<qsizetype>(ASize));
    }

    TAmplBusStation FStation;
    QTemporaryDir FFolder;
};

TEST_F(AmplFWUpdaterTest, QueriesFollowTheDetectedModule)
{
    TKVAmplStatus& entry = Module(12);
    TKVDaqFWUpdater& updater = *entry.FWUpdater();
    EXPECT_EQ(updater.Priority(), 1);
    EXPECT_EQ(updater.SupportsDeviceTypes(), QStringList{QStringLiteral("ORBEN-MODULE-CHG")});
    EXPECT_EQ(updater.GetFirmwareDeviceType(), QStringLiteral("ORBEN-MODULE-CHG"));
    EXPECT_EQ(updater.GetDeviceSN(), entry.SerialNumber());
    EXPECT_EQ(updater.GetFWVersion(), QStringLiteral("1.4"));
    EXPECT_EQ(updater.GetDeviceName(), entry.GetDisplayName(false, false));
    // At 8 bytes a block, these sizes make the 4096 blocks the type 12 test expects and the 2048
    // blocks of the type 1 tests.
    EXPECT_EQ(TKVDaqAmplFWUpdater::ImageSizeOf(12), 32768);
    EXPECT_EQ(TKVDaqAmplFWUpdater::ImageSizeOf(1), 16384);
    EXPECT_TRUE(TKVDaqAmplFWUpdater::FirmwareTypeOf(30).isEmpty());

    TKVAmplStatus empty(&FStation.Bus, 5);
    EXPECT_TRUE(empty.FWUpdater()->SupportsDeviceTypes().isEmpty());
    EXPECT_FALSE(empty.FWUpdater()->SupportsFirmwareUpgrade());
    EXPECT_TRUE(empty.FWUpdater()->GetDeviceName().isEmpty());
    EXPECT_TRUE(empty.FWUpdater()->GetFWVersion().isEmpty());
}

TEST_F(AmplFWUpdaterTest, Type12GetsItsWholeImageInGroupsAndRunsTheNewFirmware)
{
    TKVAmplStatus& entry = Module(12);
    const QByteArray image = testsupport::FirmwareImage(32768, 1, QStringLiteral("2.5"), 300);
    // The 1536 bytes of 0x42 in front must not reach the module: the first block is expected at
    // address 1536 with the first bytes of the image, so a prefix that was sent would show up in
    // the loop below.
    const TAmplUpgradeRun run = Upgrade(entry, {Hex(QStringLiteral("chg"), QByteArray(1536, '\x42') + image)});
    ASSERT_EQ(run.Result, 0);

    // 4096 blocks of the image, then one group of eight empty blocks past it.
    const std::vector<station::TSimAmplFrame> blocks = Frames(80);
    ASSERT_EQ(blocks.size(), 4096u + 8u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const QByteArray& data = blocks[i].Data;
        ASSERT_EQ(data.size(), 10);
        // Address high byte first. The casts keep a byte of 0x80 or more from turning negative
        // where char is signed: the last empty block, i = 4103, lies at 1536 + 32824 = 34360,
        // which is 0x8638, and its first byte would otherwise spoil the result.
        const int address = (static_cast<std::uint8_t>(data[0]) << 8) | static_cast<std::uint8_t>(data[1]);
        ASSERT_EQ(address, 1536 + 8 * int(i)) << i;
        if (i < 4096)
            ASSERT_EQ(data.mid(2), image.mid(qsizetype(8 * i), 8)) << i;
        else
            ASSERT_EQ(data.mid(2), QByteArray(8, '\0')) << i;
    }
    EXPECT_EQ(EntryCommands(), (std::vector<int>{84}));
    EXPECT_EQ(Frames(83).size(), 1u);
    EXPECT_EQ(Flash(1536, 32768), image);
    // The trailing group is 8 * 8 = 64 zero bytes, right behind the image at 34304.
    EXPECT_EQ(Flash(1536 + 32768, 64), QByteArray(64, '\0'));
    EXPECT_FALSE(FStation.Sim().Module(0)->Memory.InBootloader);

    // The status stays "started"; the progress ends at 100 %.
    EXPECT_TRUE(std::all_of(run.Statuses.begin(), run.Statuses.end(), [](std::int32_t s) { return s == 1; }));
    EXPECT_EQ(run.Percents.back(), 100);
    // Counts image bytes only: neither the 1536 skipped bytes nor the 64 of the trailing group are
    // in it.
    EXPECT_EQ(entry.FWUpdater()->FilesPos(), 32768);

    // The module now runs the firmware it was given.
    ASSERT_EQ(entry.ReadStatus(false), 0);
    EXPECT_EQ(entry.FWVersion(), QStringLiteral("2.5"));
    EXPECT_EQ(entry.FWUpdater()->GetFWVersion(), QStringLiteral("2.5"));
}

TEST_F(AmplFWUpdaterTest, TheBootloaderVariantChoosesTheFile)
{
    struct TCase {
        const char* Name;
        std::uint8_t Variant;
        int Files;
        std::int32_t Result;
        // The updater tries one entry command after another until the bootloader answers, and each
        // attempt needs a file of its own: with three files 89 is not sent, so variant 3 ends with
        // result 9 after 84, 87 and 88.
        std::vector<int> Entries;
        const char* Version; // of the file taken
    };
    const TCase cases[] = {
        {"variant 0 takes the first of four", 0, 4, 0, {84}, "3.0"},
        {"variant 2 with three files", 2, 3, 0, {84, 87, 88}, "3.2"},
        {"variant 3 takes the fourth", 3, 4, 0, {84, 87, 88, 89}, "3.3"},
        {"only 89 answers but three files", 3, 3, 9, {84, 87, 88}, ""},
        {"variant 1 with one file", 1, 1, 9, {84}, ""},
    };
    // File i holds the bytes its variant's bootloader skips, then a 16384-byte image of version 3.i.
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        // The bootloader of variant 3 has its image start at 2048 and not at 1536, so its file has
        // 512 bytes more in front.
        const int skip = i == 3 ? 2048 : 1536;
        // Each file is made with its own number, 10 to 13, and its own version, so the flash
        // comparison below also shows which of the files was taken.
        files << Hex(QStringLiteral("v%1").arg(i),
                     QByteArray(skip, '\x11') + testsupport::FirmwareImage(16384, 10 + i, QStringLiteral("3.%1").arg(i)));
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKVAmplStatus& entry = Module(1, c.Variant);
        const TAmplUpgradeRun run = Upgrade(entry, files.mid(0, c.Files));
        EXPECT_EQ(run.Result, c.Result);
        EXPECT_EQ(EntryCommands(), c.Entries);
        if (c.Result != 0) {
            EXPECT_TRUE(Frames(80).empty());
            continue;
        }
        EXPECT_EQ(Frames(80).size(), 2048u + 8u);
        const std::size_t start = c.Variant == 3 ? 2048 : 1536;
        EXPECT_EQ(Flash(start, 16384), testsupport::FirmwareImage(16384, 10 + c.Variant, QString::fromLatin1(c.Version)));
        ASSERT_EQ(entry.ReadStatus(false), 0);
        EXPECT_EQ(entry.FWVersion(), QString::fromLatin1(c.Version));
    }
}

TEST_F(AmplFWUpdaterTest, FileCountsOutsideOneToFourSendNothing)
{
    TKVAmplStatus& entry = Module(1);
    const QString file = Hex(QStringLiteral("one"), QByteArray(1536 + 16384, '\x01'));
    for (const QStringList& files : {QStringList{}, QStringList{file, file, file, file, file}}) {
        SCOPED_TRACE(files.size());
        EXPECT_EQ(Upgrade(entry, files).Result, 3);
        EXPECT_TRUE(FStation.Sim().Frames(0).empty());
    }
}

TEST_F(AmplFWUpdaterTest, AWrongCheckByteEndsTheUploadAtOnceInTheBootloader)
{
    TKVAmplStatus& entry = Module(1);
    const QString file = Hex(QStringLiteral("img"), QByteArray(1536, '\0') + testsupport::FirmwareImage(16384, 3));
    // A bit of the third block of the first group is changed on the way.
    station::TSimAmplFault fault;
    fault.Kind = station::safCorruptData;
    fault.Address = 0;
    fault.Cmd = 80;
    fault.Count = 1;
    std::int32_t result = -1;
    // The fault applies to the next frame of command 80: the third block.
    FStation.Sim().ClearFrames();
    TKVDaqFWUpdater& updater = *entry.FWUpdater();
    int blocks = 0;
    result = updater.UpgradeFirmware(
        QString(), {file}, QString(),
        [&](TKVDaqFWUpdater*, std::int32_t, std::int32_t) {
            // Two reports belong to the start, so the fourth one follows block two. Counting on
            // past 4 keeps the fault from being added a second time.
            if (++blocks == 4) // the reports of the start, then of blocks one and two
                FStation.Sim().AddFault(fault);
        },
        {}, false);
    EXPECT_EQ(result, 11);
    // All eight blocks of the group went out, the damage being noticed only at the check after
    // them; neither a second try nor the next group follows.
    EXPECT_EQ(Frames(80).size(), 8u);
    EXPECT_TRUE(Frames(83).empty());
    EXPECT_TRUE(FStation.Sim().Module(0)->Memory.InBootloader);
}

TEST_F(AmplFWUpdaterTest, ABadRecordIsFoundBeforeTheBootloaderIsEntered)
{
    TKVAmplStatus& entry = Module(1);
    const QString good = Hex(QStringLiteral("good"), QByteArray(1536 + 16384, '\x5A'));
    QByteArray hex = ReadAll(good);
    struct TCase {
        const char* Name;
        QByteArray Text;
    };
    // The checksum of the third record, one too high; a data byte that is no hex digit; a record
    // one byte short of its count.
    QList<QByteArray> lines = hex.split('\n');
    QByteArray wrongSum = lines[2];
    wrongSum[wrongSum.size() - 1] = wrongSum.back() == 'F' ? '0' : char(wrongSum.back() + 1);
    QByteArray notHex = lines[2];
    // A record is a colon, two count digits, four address digits, two type digits and then the
    // data from index 9 on, so index 12 is the second digit of the second data byte.
    notHex[12] = 'G';
    QByteArray shortRecord = lines[2];
    // Takes out the two digits of the first data byte while the count stays as it was.
    shortRecord.remove(9, 2);
    const TCase cases[] = {
        {"a wrong checksum", [&] { auto l = lines; l[2] = wrongSum; return l.join('\n'); }()},
        {"not hexadecimal", [&] { auto l = lines; l[2] = notHex; return l.join('\n'); }()},
        {"shorter than its count", [&] { auto l = lines; l[2] = shortRecord; return l.join('\n'); }()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The bad file is the second: the first alone would be taken by variant 0.
        const TAmplUpgradeRun run = Upgrade(entry, {good, Text(QStringLiteral("bad.hex"), c.Text)});
        EXPECT_EQ(run.Result, 5);
        // All files are read before the first frame is sent, so a bad file stops the upgrade even
        // when the module would not have taken it.
        EXPECT_TRUE(FStation.Sim().Frames(0).empty());
    }
    EXPECT_EQ(Upgrade(entry, {good}).Result, 0);
}

TEST_F(AmplFWUpdaterTest, AnExtendedAddressOfZeroChangesNothingAndAShortFileLeavesZeros)
{
    TKVAmplStatus& entry = Module(1);
    // An extended linear address record of 0 first, then 1536 + 1000 data bytes: the image is the
    // 1000 bytes followed by zeros, and is still sent whole.
    const QByteArray data = testsupport::FirmwareImage(1000, 7);
    // The first record has count 2, address 0, type 4 and data 0000; 02 + 04 = 06, and its two's
    // complement is the checksum FA.
    const QByteArray hex = ":020000040000FA\n" + ReadAll(Hex(QStringLiteral("short"), QByteArray(1536, '\x77') + data));
    const TAmplUpgradeRun run = Upgrade(entry, {Text(QStringLiteral("ext.hex"), hex)});
    ASSERT_EQ(run.Result, 0);
    EXPECT_EQ(Frames(80).size(), 2048u + 8u);
    EXPECT_EQ(Flash(1536, 16384), data + QByteArray(16384 - 1000, '\0'));
}

TEST_F(AmplFWUpdaterTest, AFileThatDoesNotFitTheImageIsRefusedBeforeTheBootloader)
{
    TKVAmplStatus& entry = Module(1);
    EXPECT_THROW(Upgrade(entry, {QDir(FFolder.path()).filePath(QStringLiteral("missing.hex"))}), core::Exception);
    EXPECT_TRUE(FStation.Sim().Frames(0).empty());
    struct TCase {
        const char* Name;
        QString File;
    };
    // In the big file 1536 + 16385 = 17921 bytes are one more than fit. The cut file holds 2048
    // bytes, 512 of them image, so only its missing end is wrong. In the last case both checksums
    // are right, as 01 + 06 + 01 = 08 gives F8 and 01 + 06 + 02 = 09 gives F7, so they are not the
    // reason for the refusal.
    const TCase cases[] = {
        {"one byte beyond the image", Hex(QStringLiteral("big"), QByteArray(1536 + 16385, '\x01'))},
        {"an empty line", Text(QStringLiteral("gap.hex"), "\n:00000001FF\n")},
        {"no data", Text(QStringLiteral("none.hex"), ":00000001FF\n")},
        {"only the bootloader's area", Hex(QStringLiteral("boot"), QByteArray(1536, '\x01'))},
        {"no end record", Text(QStringLiteral("cut.hex"), ReadAll(Hex(QStringLiteral("full"), QByteArray(2048, '\x01'))).chopped(13))},
        {"one address twice", Text(QStringLiteral("twice.hex"), ":0106000001F8\n:0106000002F7\n:00000001FF\n")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Upgrade(entry, {c.File}).Result, 5);
        EXPECT_TRUE(EntryCommands().empty());
        EXPECT_FALSE(FStation.Sim().Module(0)->Memory.InBootloader);
    }
}

TEST_F(AmplFWUpdaterTest, AModuleThatIsGoneCannotBeUpgraded)
{
    TKVAmplStatus& entry = Module(1);
    const QString file = Hex(QStringLiteral("img"), QByteArray(1536 + 16384, '\x01'));
    FStation.Sim().Unplug(0);
    // With its record emptied too, the entry itself no longer knows of a module. The upgrade then
    // ends with 9 before any entry command is sent, unlike the variant cases, where 9 follows
    // unanswered commands.
    entry.ClearStatus();
    EXPECT_EQ(Upgrade(entry, {file}).Result, 9);
    EXPECT_TRUE(Frames(80).empty());
    EXPECT_TRUE(EntryCommands().empty());
}

} // namespace
} // namespace velmora::amplifiers
