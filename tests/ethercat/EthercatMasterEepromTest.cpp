// The slave information EEPROM through the master over the simulated chain: the vendor words and
// their encodings, bulk writes with progress and the overwrite warning, unanswered reads, the ESI
// image file, and the serial numbers and flags of the object dictionary.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include "core/runtime/Exception.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

// Drives the master's EEPROM and dictionary methods against simulated slaves. Bring connects a
// chain of the given device ids, and a slave's index is its place in that list. Tests then set or
// inspect a device's memory directly through Sim and call the master with S or the index, so each
// side checks the other. EEPROM addresses count 16-bit words, not bytes. The journal shows how
// many word writes a call attempted, which tells a refused call from one that failed on the way.
class TEthercatEepromTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitSoemLibrary(QString())); }
    void TearDown() override
    {
        // Destroyed here because the member destructors run only after TearDown, when the library
        // is already unloaded.
        FMaster.reset();
        UnloadSoemLibrary();
    }
    // The chain of the device ids in PreOp; the master sleeps on a stepped clock.
    void Bring(std::initializer_list<std::uint32_t> AIds)
    {
        for (std::uint32_t id : AIds) {
            TSimulatedEthercatSlave& slave = FChain.AddSlave(MarokinSlaveIdentity(id), [this] { return FNowNs.load(); });
            slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), CoeTypeVisibleString, QByteArray("1.2.3"));
            slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), CoeTypeVisibleString, QByteArray("3.4"));
        }
        FMaster = std::make_unique<TEthercatMaster>();
        // A sleep only moves the counter on, so waits and timeouts of the master pass at once in
        // real time. The widening keeps the product from overflowing an int, which it would from
        // 2148 ms on.
        FMaster->SetClock([this] { return FNowNs.load(); }, [this](int AMs) { FNowNs += std::int64_t(AMs) * 1000000; });
        FMaster->Connect(QStringLiteral("sim0"), QString());
        ASSERT_TRUE(FMaster->FConnected);
        ASSERT_EQ(FMaster->InitConnection(), 0);
        // Removes the calls made while connecting, so EepromWrites starts at 0 for the test.
        FChain.ClearJournal();
    }
    TSlave& S(int AIndex) { return *FMaster->FDetectedSlaves[static_cast<std::size_t>(AIndex)]; }
    TSimulatedEthercatSlave& Sim(int AIndex) { return FChain.Slave(AIndex); }
    // Counts calls, not successes: each call carries one 16-bit word, and a word the device leaves
    // unanswered is counted too.
    int EepromWrites() { return static_cast<int>(FChain.Journal(QStringLiteral("ecx_writeeeprom")).size()); }

    TSimulatedSoemLibrary FLibrary;
    velmora::platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    TSimulatedEthercatChain FChain{QStringLiteral("sim0")};
    TEthercatLogCapture FLog;
    std::atomic<std::int64_t> FNowNs{0};
    std::unique_ptr<TEthercatMaster> FMaster;
};

// Puts the flags in the order of the Want columns, so one comparison covers all eight.
// HasExtendedWarranty is left out because it is not kept in the EEPROM; tests check it separately.
std::vector<bool> EetFlagVector(const TDeviceFlags& AFlags)
{
    return {AFlags.IsIsolated, AFlags.IsFanless, AFlags.IsWaterproof, AFlags.IsEtherCAT,
            AFlags.IsMini,     AFlags.HasGPS,    AFlags.ExternalPPS,  AFlags.IsDemo};
}

} // namespace

TEST_F(TEthercatEepromTest, FlagsWordReadsByPolarityOfTheDeviceAndTheDemoMark)
{
    Bring({100, 102});
    struct TCase {
        int Slave;
        std::uint16_t Flags;
        std::uint16_t Demo;
        std::vector<bool> Want; // isolated, fanless, waterproof, ethercat, mini, gps, pps, demo
    };
    // Bits 0 to 6 hold the first seven flags. In 0x0001 only bit 0 is set, so the six others read
    // as true, and isolation is true for device 100 but false for 102. The demo flag has its own
    // word and needs exactly 100: neither 99 nor the erased value 0xFFFF counts.
    const TCase cases[] = {
        {0, 0x0001, 0, {true, true, true, true, true, true, true, false}},       // 100: isolation active-high
        {1, 0x0001, 0, {false, true, true, true, true, true, true, false}},      // 102: every flag active-low
        {1, 0x007F, 100, {false, false, false, false, false, false, false, true}},
        {1, 0x007E, 99, {true, false, false, false, false, false, false, false}},
        {1, 0x007F, 0xFFFF, {false, false, false, false, false, false, false, false}},
    };
    for (const TCase& c : cases) {
        Sim(c.Slave).SetSiiWord(0x204, c.Flags);
        Sim(c.Slave).SetSiiWord(0x206, c.Demo);
        // Set before reading, because the result has to carry over what the slave's record already
        // holds for this flag.
        S(c.Slave).DeviceFlags.HasExtendedWarranty = true;
        const TDeviceFlags flags = FMaster->ReadEEPROMDeviceFlags(S(c.Slave));
        EXPECT_EQ(EetFlagVector(flags), c.Want) << c.Slave << " " << c.Flags << " " << c.Demo;
        EXPECT_TRUE(flags.HasExtendedWarranty); // not an EEPROM item: kept
    }
}

TEST_F(TEthercatEepromTest, WritingFlagsStoresTheActiveLowWordAndTheDemoWord)
{
    Bring({100, 102});
    struct TCase {
        int Slave;
        TDeviceFlags Flags;
        std::uint16_t WantFlags, WantDemo;
    };
    TDeviceFlags isolatedDemo;
    isolatedDemo.IsIsolated = true;
    isolatedDemo.IsDemo = true;
    // Filled by position, so the order of the members in TDeviceFlags matters here. The seven true
    // values are the flags that have a bit in the flags word.
    TDeviceFlags all{true, true, true, true, true, true, true, false, false, false};
    // With no flag set, device 102 gets all seven bits, 0x007F; isolation clears bit 0 and gives
    // 0x007E. For device 100 bit 0 works the other way round, so all seven flags leave just that
    // bit, 0x0001.
    const TCase cases[] = {
        {1, TDeviceFlags{}, 0x007F, 0},
        {1, isolatedDemo, 0x007E, 100},
        {0, isolatedDemo, 0x007F, 100}, // 100: isolated is bit 0 set
        {0, all, 0x0001, 0},
    };
    for (const TCase& c : cases) {
        EXPECT_TRUE(FMaster->WriteEEPROMDeviceFlags(S(c.Slave), c.Flags));
        EXPECT_EQ(Sim(c.Slave).SiiWord(0x204), c.WantFlags);
        EXPECT_EQ(Sim(c.Slave).SiiWord(0x206), c.WantDemo);
        EXPECT_EQ(EetFlagVector(FMaster->ReadEEPROMDeviceFlags(S(c.Slave))), EetFlagVector(c.Flags));
    }
    // Both writes are attempted when the first is not answered.
    Sim(1).SetEepromWordUnanswered(0x204);
    // 7 is neither of the values the master stores, so finding 100 afterwards proves that the
    // second write took place.
    Sim(1).SetSiiWord(0x206, 7);
    FChain.ClearJournal();
    EXPECT_FALSE(FMaster->WriteEEPROMDeviceFlags(S(1), isolatedDemo));
    EXPECT_EQ(EepromWrites(), 2);
    EXPECT_EQ(Sim(1).SiiWord(0x206), 100);
}

TEST_F(TEthercatEepromTest, UnansweredWordsReadAsZeroWithAWarning)
{
    Bring({102});
    Sim(0).SetSiiWord(0x204, 0x0000); // every flag set if it were read
    // The stored numbers differ from 0, so a result of 0 can only come from the missing answer.
    Sim(0).SetSiiWord(0x200, 8);
    Sim(0).SetSiiWord(0x202, 3);
    Sim(0).SetSiiWord(0x208, 5);
    // 0x212 is the third of the four serial number words: one word without an answer makes the
    // whole number 0, and the index with it.
    for (std::uint16_t w : {0x200, 0x202, 0x204, 0x208, 0x212})
        Sim(0).SetEepromWordUnanswered(w);
    // A missing flags word does not go through the active-low decoding, where 0 would mean that
    // every flag is set.
    EXPECT_EQ(EetFlagVector(FMaster->ReadEEPROMDeviceFlags(S(0))), std::vector<bool>(8, false));
    EXPECT_EQ(FMaster->ReadEEPROMChNum(S(0)), 0);
    EXPECT_EQ(FMaster->ReadEEPROMDeviceSubType(0), 0);
    EXPECT_EQ(FMaster->ReadEEPROMDeviceLogicalID(0), 0);
    // Starts at 9 so that the reset to 0 is visible.
    std::uint16_t index = 9;
    EXPECT_EQ(FMaster->ReadEEPROMSerialNumber(0, index), 0u);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("EEPROM word 0x0204 not answered")).size(), 1);
    // One warning for each of the five unanswered words.
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("not answered")).size(), 5);

    // A bulk read fails on its first unanswered step.
    std::uint8_t data[8] = {};
    Sim(0).SetSiiWord(0x210, 0x1111);
    // Eight bytes cover words 0x210 to 0x213 and run into the unanswered 0x212. The four bytes of
    // the next read end at 0x211 and succeed.
    EXPECT_FALSE(FMaster->ReadEEPROM(data, 8, 0x210, S(0)));
    EXPECT_TRUE(FMaster->ReadEEPROM(data, 4, 0x210, S(0)));
    EXPECT_EQ(data[0], 0x11);
    // The record of words 0-1 counts as invalid and is cleared.
    Sim(0).SetSiiWord(0, 0xFAF3);
    Sim(0).SetSiiWord(1, 12);
    // With this value in word 0 the record is accepted: the result is 0 and word 1 becomes the
    // logical id.
    EXPECT_EQ(FMaster->ReadEEPROMStruc(S(0)), 0);
    EXPECT_EQ(S(0).EEPROMData.LogicalID, 12);
    Sim(0).SetEepromWordUnanswered(0);
    EXPECT_EQ(FMaster->ReadEEPROMStruc(S(0)), 13);
    EXPECT_EQ(S(0).EEPROMData.Key, 0);
    // Word 1 still holds 12 on the device, so the 0 shows that the record in memory was cleared
    // and not left from the read before.
    EXPECT_EQ(S(0).EEPROMData.LogicalID, 0);
}

TEST_F(TEthercatEepromTest, SubTypeLogicalIdChannelCountAndSerialNumber)
{
    Bring({102});
    struct TCase {
        std::uint16_t Stored;
        int Want;
    };
    // 0xFFFF is what an erased word holds; sub-type and logical id report it as 0. The order of
    // the cases matters, because the second one leaves 7 as the logical id for the check further
    // down.
    for (const TCase& c : {TCase{0xFFFF, 0}, TCase{0x0007, 7}}) {
        Sim(0).SetSiiWord(0x202, c.Stored);
        Sim(0).SetSiiWord(0x208, c.Stored);
        Sim(0).SetSiiWord(0x200, c.Stored);
        EXPECT_EQ(FMaster->ReadEEPROMDeviceSubType(0), c.Want);
        EXPECT_EQ(FMaster->ReadEEPROMDeviceLogicalID(0), c.Want);
        EXPECT_EQ(FMaster->ReadEEPROMChNum(S(0)), c.Stored); // the channel count has no erased value
    }
    EXPECT_TRUE(FMaster->WriteEEPROMDeviceSubType(0, 4));
    EXPECT_EQ(Sim(0).SiiWord(0x202), 4);
    // The chain has a single slave, so index 1 is already out of range.
    EXPECT_THROW(FMaster->WriteEEPROMDeviceSubType(1, 4), velmora::core::ERangeError);
    EXPECT_TRUE(FMaster->WriteEEPROMChNum(S(0), 16));
    EXPECT_EQ(Sim(0).SiiWord(0x200), 16);

    // An equal logical id writes nothing.
    FChain.ClearJournal();
    EXPECT_TRUE(FMaster->WriteEEPROMDeviceLogicalID(0, 7));
    EXPECT_EQ(EepromWrites(), 0);
    EXPECT_TRUE(FMaster->WriteEEPROMDeviceLogicalID(0, 9));
    EXPECT_EQ(Sim(0).SiiWord(0x208), 9);

    // The most significant word goes to the lowest address, 0x210, and the index follows the four
    // serial words at 0x214.
    EXPECT_TRUE(FMaster->WriteEEPROMSerialNumber(0, 0, 0x0123456789ABCDEFull, 3));
    const std::uint16_t words[] = {0x0123, 0x4567, 0x89AB, 0xCDEF, 3};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Sim(0).SiiWord(static_cast<std::uint16_t>(0x210 + i)), words[i]);
    std::uint16_t index = 0;
    EXPECT_EQ(FMaster->ReadEEPROMSerialNumber(0, index), 0x0123456789ABCDEFull);
    EXPECT_EQ(index, 3);
    FChain.ClearJournal();
    // The index has to fit one word. It is checked before the first write, so a refused call
    // leaves the old serial number whole.
    EXPECT_THROW(FMaster->WriteEEPROMSerialNumber(0, 0, 1, 0x10000), velmora::core::ERangeError);
    EXPECT_EQ(EepromWrites(), 0);
    // All five writes are attempted.
    Sim(0).SetEepromWordUnanswered(0x211);
    // The second word fails, yet the remaining ones are still written, so a false result can leave
    // a number mixed from old and new words.
    EXPECT_FALSE(FMaster->WriteEEPROMSerialNumber(0, 0, 0x1111222233334444ull, 1));
    EXPECT_EQ(EepromWrites(), 5);
    EXPECT_EQ(Sim(0).SiiWord(0x213), 0x4444);
}

TEST_F(TEthercatEepromTest, BulkWritesReportProgressAndWarnWhenReachingTheVendorWords)
{
    Bring({102});
    std::vector<int> progress;
    // Packs both values into one number for easy comparison: status 22 at 50 percent becomes
    // 22050.
    auto status = [&](void*, int AStatus, int APercent) { progress.push_back(AStatus * 1000 + APercent); };
    const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(FMaster->WriteEEPROM(eight, 8, 0x40, 0, status));
    // Data goes out in steps of four bytes with a report after each, so eight bytes give 50 and
    // 100.
    EXPECT_EQ(progress, (std::vector<int>{22050, 22100}));
    // The first byte of each pair is the low one: 1 and 2 make 0x0201.
    EXPECT_EQ(Sim(0).SiiWord(0x40), 0x0201);
    EXPECT_EQ(Sim(0).SiiWord(0x43), 0x0807);

    // Bulk access works in double words: the start has to be an even word address and the length a
    // multiple of four. 0x41 breaks the first rule, 6 bytes the second.
    EXPECT_THROW(FMaster->WriteEEPROM(eight, 8, 0x41, 0), velmora::core::EAssertionFailed);
    EXPECT_THROW(FMaster->WriteEEPROM(eight, 6, 0x40, 0), velmora::core::EAssertionFailed);
    EXPECT_THROW(FMaster->ReadEEPROM(const_cast<std::uint8_t*>(eight), 6, 0x40, S(0)), velmora::core::EAssertionFailed);
    EXPECT_TRUE(FLog.LinesContaining(QStringLiteral("ESI file overwrites")).isEmpty());

    // 1028 bytes from word 0 reach word 0x200.
    std::vector<std::uint8_t> image(1028, 0x5A);
    EXPECT_TRUE(FMaster->WriteEEPROM(image.data(), 1028, 0, 0));
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("WARNING: ESI file overwrites channel number Address:0 Datalength:1028!")).size(), 1);
    EXPECT_EQ(Sim(0).SiiWord(0x201), 0x5A5A);
    // Exactly 1024 bytes do not.
    EXPECT_TRUE(FMaster->WriteEEPROM(image.data(), 1024, 0, 0));
    // The log still holds the earlier warning, so a count of 1 means that no new one came: 1024
    // bytes end at word 0x1FF.
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("ESI file overwrites")).size(), 1);

    // A write stops at the first unanswered word.
    Sim(0).SetEepromWordUnanswered(0x51);
    FChain.ClearJournal();
    // The 16 bytes would take eight writes. Words 0x4E, 0x4F and 0x50 succeed, and 0x51 is the
    // fourth and last attempt.
    EXPECT_FALSE(FMaster->WriteEEPROM(image.data(), 16, 0x4E, 0));
    EXPECT_EQ(EepromWrites(), 4);
}

TEST_F(TEthercatEepromTest, EsiImageFilesAndTheRecordOfTheFirstTwoWords)
{
    Bring({102});
    QTemporaryDir dir;
    // Byte i is the low byte of i * 7. As 7 is odd, the values differ within any run of 256 bytes,
    // so shifted data would be noticed.
    auto write = [&](const char* AName, int ASize) {
        QFile file(dir.filePath(QString::fromLatin1(AName)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(ASize, '\0');
        for (int i = 0; i < ASize; ++i)
            bytes[i] = static_cast<char>(i * 7);
        file.write(bytes);
        return file.fileName();
    };
    FChain.ClearJournal();
    EXPECT_FALSE(FMaster->WriteEEPROMFile(S(0), write("empty.sii", 0)));
    EXPECT_EQ(EepromWrites(), 0);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("is empty")).size(), 1);
    // A missing ESI file is logged and returned as false; the exception does not reach the caller.
    EXPECT_FALSE(FMaster->WriteEEPROMFile(S(0), dir.filePath(QStringLiteral("missing.sii"))));
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Exception: ")).size(), 1);

    EXPECT_TRUE(FMaster->WriteEEPROMFile(S(0), write("whole.sii", 1030)));
    EXPECT_EQ(EepromWrites(), 512); // the first 1024 bytes
    // 1022 * 7 ends in 0xF2 and 1023 * 7 in 0xF9, so the last word is 0xF9F2.
    EXPECT_EQ(Sim(0).SiiWord(511), static_cast<std::uint16_t>((1022 * 7 & 0xFF) | ((1023 * 7 & 0xFF) << 8)));
    // Reads back through the master. The result is indexed by byte, not by word as on the
    // simulated device.
    const TEEPROM read = FMaster->ReadEEPROMComplete(S(0));
    EXPECT_EQ(read[1022], static_cast<std::uint8_t>(1022 * 7));
    EXPECT_EQ(read[5], static_cast<std::uint8_t>(5 * 7));

    // Words 0-1 stay as they are.
    Sim(0).SetSiiWord(0, 0x1234);
    FChain.ClearJournal();
    // Changes the record so that there would be something to store; the call still writes nothing
    // and answers 29.
    S(0).EEPROMData.LogicalID = 5;
    EXPECT_EQ(FMaster->WriteEEPROMStruc(S(0)), 29);
    EXPECT_EQ(EepromWrites(), 0);
    EXPECT_EQ(Sim(0).SiiWord(0), 0x1234);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("CRC-guarded configuration area")).size(), 1);
}

// A slave-information image shorter than the EEPROM, as tools build them (made by
// make_sii_image.py), goes over what the EEPROM holds: every word beyond it stays.
TEST_F(TEthercatEepromTest, AShortSlaveInformationImageKeepsTheWordsBeyondIt)
{
    // Debian's python3 has crcmod (python3-crcmod).
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The image is built by a Python script, so without an interpreter the test is skipped and not
    // counted as failed.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    Bring({102});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("module.sii"));
    QProcess maker;
    maker.start(python, {QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../ethercat/make_sii_image.py")), file});
    ASSERT_TRUE(maker.waitForFinished(30000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray image = read.readAll();
    // The test depends on such a size: with whole double words nothing would have to be completed
    // from the EEPROM.
    ASSERT_EQ(image.size() % 4, 2) << "the image ends inside a double word";
    ASSERT_LT(image.size(), 1024);

    // Each word gets a value of its own, so a word that was overwritten or moved can be told from
    // one that stayed.
    for (std::uint16_t word = 0; word < 512; ++word)
        Sim(0).SetSiiWord(word, static_cast<std::uint16_t>(0xA000 + word));
    FChain.ClearJournal();
    ASSERT_TRUE(FMaster->WriteEEPROMFile(S(0), file));
    const auto imageWords = static_cast<std::uint16_t>(image.size() / 2);
    // The casts to an unsigned byte matter where char is signed: a byte such as 0x80 would
    // otherwise be extended with ones and spoil the high half of the word.
    for (std::uint16_t word = 0; word < imageWords; ++word)
        ASSERT_EQ(Sim(0).SiiWord(word), static_cast<std::uint8_t>(image[2 * word]) | (static_cast<std::uint8_t>(image[2 * word + 1]) << 8))
            << "word " << word;
    for (std::uint16_t word = imageWords; word < 512; ++word)
        ASSERT_EQ(Sim(0).SiiWord(word), 0xA000 + word) << "word " << word;
    // An image of 602 bytes, for example, is 301 words and takes 302 writes; the extra one puts
    // back the value that was there.
    EXPECT_EQ(EepromWrites(), imageWords + 1); // the last double word is completed from the EEPROM

    // An EEPROM that does not answer is not written.
    Sim(0).SetEepromWordUnanswered(0x100);
    FChain.ClearJournal();
    EXPECT_FALSE(FMaster->WriteEEPROMFile(S(0), file));
    // Not a single write was tried, so the EEPROM is read before the first word is changed and a
    // failed read leaves it untouched.
    EXPECT_EQ(EepromWrites(), 0);
}

TEST_F(TEthercatEepromTest, SystemSerialNumberSerialNumbersAndExtendedWarrantyInTheDictionary)
{
    Bring({245, 102, 208});
    struct TCase {
        std::uint64_t Value;
        const char* Want;
    };
    // The number is shown in upper-case hexadecimal with at least nine digits: DEADBEEF gets one
    // leading zero, while longer values keep all their digits.
    for (const TCase& c : {TCase{0x00000000DEADBEEFull, "0DEADBEEF"}, TCase{0x0000000100000002ull, "100000002"},
                           TCase{0xABCDEF0100ABCDEFull, "ABCDEF0100ABCDEF"}}) {
        Sim(0).SetEntryValue(0x8000, 8, QStringLiteral("system serial"), CoeTypeUnsigned64, LittleBytes(c.Value));
        EXPECT_EQ(FMaster->ReadSystemSerialNumber(0), QString::fromLatin1(c.Want));
    }
    Sim(0).SetEntryUnanswered(0x8000, 8);
    EXPECT_EQ(FMaster->ReadSystemSerialNumber(0), QString());
    // Lets the entry answer again, so that the write below can reach it.
    Sim(0).SetEntryUnanswered(0x8000, 8, false);
    FMaster->WriteSystemSerialNumber(0, 0x1122334455667788ull);
    EXPECT_EQ(Sim(0).EntryValue(0x8000, 8), LittleBytes(std::uint64_t(0x1122334455667788ull)));
    // Device 102 keeps none: nothing read, nothing written.
    Sim(1).SetEntryValue(0x8000, 8, QStringLiteral("system serial"), CoeTypeUnsigned64, LittleBytes(std::uint64_t(5)));
    EXPECT_EQ(FMaster->ReadSystemSerialNumber(1), QString());
    FMaster->WriteSystemSerialNumber(1, 9);
    EXPECT_EQ(Sim(1).EntryValue(0x8000, 8), LittleBytes(std::uint64_t(5)));
    // Three slaves have the indices 0 to 2.
    EXPECT_THROW(FMaster->ReadSystemSerialNumber(3), velmora::core::ERangeError);

    // Device 208 keeps its serial number in the EEPROM with its ordinal, 102 by SDO.
    FMaster->WriteSerialNumber(2, 208, 0x0001000200030004ull, 6);
    EXPECT_EQ(Sim(2).SiiWord(0x213), 4);
    EXPECT_EQ(Sim(2).SiiWord(0x214), 6);
    FChain.ClearJournal();
    FMaster->WriteSerialNumber(1, 102, 77, 6);
    EXPECT_EQ(EepromWrites(), 0);
    EXPECT_FALSE(FChain.Journal(QStringLiteral("ecx_SDOwrite")).empty());

    // Extended warranty: bit 0 of 0x8000:7 of a slave with calibration information.
    Sim(0).SetEntryValue(0x8000, 7, QStringLiteral("calibration info"), CoeTypeUnsigned16, LittleBytes(std::uint16_t(0x0006)));
    S(0).SupportsCalibrationInfo = true;
    TDeviceFlags flags;
    flags.HasExtendedWarranty = true;
    FMaster->WriteSDODeviceFlags(S(0), flags);
    EXPECT_EQ(Sim(0).EntryValue(0x8000, 7), LittleBytes(std::uint16_t(0x0007)));
    TDeviceFlags read;
    // Set beforehand to check that reading fills in the warranty flag and keeps the others.
    read.IsMini = true;
    FMaster->ReadSDODeviceFlags(S(0), read);
    EXPECT_TRUE(read.HasExtendedWarranty);
    EXPECT_TRUE(read.IsMini);
    FMaster->SetExtendedWarranty(0, false);
    EXPECT_EQ(Sim(0).EntryValue(0x8000, 7), LittleBytes(std::uint16_t(0x0006)));
    // Without calibration information neither call touches the bus. The read still has to clear
    // the warranty flag, which is true from the read above.
    S(0).SupportsCalibrationInfo = false;
    FChain.ClearJournal();
    FMaster->SetExtendedWarranty(0, true);
    FMaster->ReadSDODeviceFlags(S(0), read);
    EXPECT_FALSE(read.HasExtendedWarranty);
    EXPECT_TRUE(FChain.Journal().empty());
}
