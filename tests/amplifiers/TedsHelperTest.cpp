// The channel TEDS scan and write against simulated memory chips: a caller's transport over one
// simulated 1-Wire line (so single exchanges can be made to fail), the FPGA route for several
// channels, and the images the TEDS model itself encodes.
#include "AmplifierStation.h"

#include "amplifiers/KVTEDSModule.h"
#include "amplifiers/TedsHelper.h"
#include "core/runtime/DateTime.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "platform/station/usb/SimulatedOneWire.h"
#include "teds/AmplProps.h"
#include "teds/MaroJWQAmplConstUnit.h"
#include "teds/Teds.h"
#include "teds/TedsConstUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include "support/QtPrinters.h"
#include "support/SteppingClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace velmora::amplifiers {
namespace {

namespace sim = velmora::platform::station;

// Log entries are ints and a byte on the line is at most 0xFF, so 0x100 marks a reset without
// clashing with any byte sent.
constexpr int TedsHelperTestReset = 0x100;

std::shared_ptr<sim::TSimOneWireChip> TedsHelperTestChip(std::uint8_t AFamily)
{
    // The chip is shared between the test and the line, so a test can change its memory or lock
    // its register after plugging it in. The ROM serial is the same on each call; a test that
    // needs a different chip must build one itself.
    return std::make_shared<sim::TSimOneWireChip>(sim::MakeSimOneWireChip(AFamily, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
}

// A TEDS of the maker's amplifier template with a user text of AChars characters, encoded.
std::unique_ptr<teds::TTeds> TedsHelperTestImage(int AChars, std::int32_t ASerial = 4711)
{
    auto result = std::make_unique<teds::TTeds>();
    // The order matters: KVProps_Create sets up the template that the serial number and the user
    // text go into, and WriteTData then encodes them. A value set after WriteTData would be
    // missing from the bits, and DataBitPos would not count it.
    result->KVProps_Create();
    result->Header().SetSerialNr(ASerial);
    result->TemplateArray().SetUserdata(core::AnsiString(AChars, 'u'));
    result->WriteTData();
    return result;
}

// The number of user text characters that makes an image of about ABits bits.
int TedsHelperTestCharsFor(int ABits)
{
    // The base is the length of an image without text, and each character adds 7 bits. The
    // division rounds down, so a request for 400 bits gives an image of 394 to 400 bits. When the
    // base alone is longer than ABits, the result is 0 and the image exceeds the request.
    const int base = TedsHelperTestImage(0)->DataBitPos();
    return std::max(0, (ABits - base) / 7);
}

// One channel: the TEDS module reaches one simulated line through a caller's transport; every
// finalize is counted and a written byte string can be refused.
class TTedsHelperLine {
public:
    // The callbacks return 0 for success and 1 for failure. They capture this, and the module
    // keeps a pointer to Proxy, so an object of this class must stay where it was built.
    TTedsHelperLine()
    {
        Teds.SetDeviceID(96);
        Proxy.ResetTedsCustom = [this] { return Line.Reset() ? 0 : 1; };
        Proxy.WriteTedsCustom = [this](const QByteArray& AData) {
            // The hook is tested before it is called because calling an empty std::function
            // throws. A refused write returns before it reaches the line, so it leaves no trace in
            // the log or in the chip.
            if (RefuseWrite && RefuseWrite(AData))
                return 1;
            Line.Write(AData, true); // like a module, the strong pull-up after every byte
            return 0;
        };
        Proxy.ReadTedsCustom = [this](std::int32_t ALen, QByteArray& AData) {
            // A read reports success even with no chip on the line, so the code under test has to
            // recognise a missing answer from the reset or from the data.
            AData = Line.Read(ALen);
            return 0;
        };
        Proxy.FinalizeTedsCustom = [this] {
            ++Finalizes;
            return 0;
        };
        Teds.SetTedsCommandsProxy(&Proxy);
    }
    // The commands (first byte after a Skip ROM) sent since the last ClearLog.
    std::vector<int> Functions() const
    {
        // A window of three entries slides over the log. The entries 0x100, 0xCC, 0x0F yield 0x0F,
        // the command that follows the reset and Skip ROM. Writing the bound as i + 2 < size
        // avoids the unsigned wraparound that size - 2 would cause on a short log.
        const std::vector<int> log = Line.Log();
        std::vector<int> result;
        for (std::size_t i = 0; i + 2 < log.size(); ++i)
            if (log[i] == TedsHelperTestReset && log[i + 1] == 0xCC)
                result.push_back(log[i + 2]);
        return result;
    }
    // The Read Memory commands with their start addresses.
    std::vector<int> ReadAddresses() const
    {
        // The match is Skip ROM, Read Memory and two address bytes, of which only the low one is
        // kept: a read from 0x0020 is listed as 0x20. Pages that are read by continuing a stream
        // send no new command and so do not appear.
        const std::vector<int> log = Line.Log();
        std::vector<int> result;
        for (std::size_t i = 0; i + 3 < log.size(); ++i)
            if (log[i] == 0xCC && log[i + 1] == 0xF0)
                result.push_back(log[i + 2]);
        return result;
    }

    // Members are built in this order and destroyed in reverse. The clock must exist before Scoped
    // installs it, and it stays installed until the line, the proxy and the module are gone. Teds
    // comes after Proxy because it holds a pointer to it.
    std::shared_ptr<testsupport::TSteppingClock> Clock = std::make_shared<testsupport::TSteppingClock>();
    core::TScopedClock Scoped{Clock};
    sim::TSimOneWireLine Line;
    TKVTedsCommandsProxy Proxy;
    TKVTEDSModule Teds;
    int Finalizes = 0;
    std::function<bool(const QByteArray&)> RefuseWrite;
};

bool TedsHelperTestSameImage(const teds::TTeds& AWritten, const teds::TTeds& ARead)
{
    // The written image sets the length, so erased or padded bits behind it do not count. The text
    // must also be non-empty, otherwise a model that decoded no text could match an image without
    // any. Images compared here therefore need at least one character.
    const std::int32_t bits = AWritten.DataBitPos();
    return AWritten.BinDataToStr(1, bits) == ARead.BinDataToStr(1, bits) && ARead.TemplateArray().Found() &&
           ARead.GetUserData() == AWritten.GetUserData() && !ARead.GetUserData().isEmpty();
}

// ---- scan ----------------------------------------------------------------------------------------

TEST(TedsHelperScan, ChipsWithoutDataEndTheScanEarly)
{
    // Found and the result code are independent: a chip of an unknown family is found although the
    // scan returns -2, and a chip with only a serial number is a success with nothing more to
    // read.
    const struct {
        const char* Name;
        std::uint8_t Family; // 0: no chip
        std::int32_t Result;
        bool Found;
    } cases[] = {
        {"no chip", 0, -1, false},
        {"serial number only", 0x01, 0, true},
        {"family not in the chip table", 0x3A, -2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTedsHelperLine s;
        TTedsHelper helper;
        helper.SetTedsModule(&s.Teds);
        helper.SetCount(1);
        // A model only replaces the one of a found channel.
        helper.SetTeds(0, TedsHelperTestImage(3));
        EXPECT_EQ(helper.Teds(0), nullptr);
        // SetTeds takes a model only for a found channel, so a plain chip is scanned first to open
        // the channel for the prepared model.
        s.Line.SetChip(TedsHelperTestChip(0x01));
        helper.ScanTeds();
        ASSERT_TRUE(helper.Found(0));
        // A model that held something before: a failed basic read leaves nothing of it.
        auto old = TedsHelperTestImage(3);
        old->TedsDevProps = teds::GetTedsChipProps(0x2D);
        // The found state goes with the model, not with the helper: the static TedsScan below
        // changes it through the model alone. The result of the basic read is therefore carried
        // over, or the channel would stop counting as found once the old model is swapped in.
        old->BasicReadDevProps = helper.Teds(0)->BasicReadDevProps;
        helper.SetTeds(0, std::move(old));
        // The reference stays usable after a scan without a chip. The helper then returns null for
        // the channel, but it still owns the model, whose emptied state is checked below.
        teds::TTeds& model = *helper.Teds(0);
        ASSERT_TRUE(model.TemplateArray().Found());
        s.Line.SetChip(c.Family != 0 ? TedsHelperTestChip(c.Family) : nullptr);
        s.Line.ClearLog();
        // The preparing ScanTeds has already finalized once, so the counter restarts to show what
        // this scan does by itself.
        s.Finalizes = 0;
        EXPECT_EQ(TTedsHelper::TedsScan(s.Teds, 0, model, true, false, 0), c.Result);
        EXPECT_EQ(helper.Found(0), c.Found);
        // Even a scan that ends early must finalize, and exactly once.
        EXPECT_EQ(s.Finalizes, 1);
        EXPECT_TRUE(s.ReadAddresses().empty());
        if (c.Family == 0) {
            EXPECT_EQ(model.TedsDevProps.FamilyCode, -1);
            EXPECT_FALSE(model.TemplateArray().Found());
            EXPECT_EQ(helper.Teds(0), nullptr);
        }
    }
}

TEST(TedsHelperScan, ReadsOnlyThePagesTheImageNeedsAndOnlyTheRomWhenNothingChanged)
{
    TTedsHelperLine s;
    auto chip = TedsHelperTestChip(0x2D);
    s.Line.SetChip(chip);
    auto image = TedsHelperTestImage(TedsHelperTestCharsFor(400));
    // A page holds 32 bytes, one of them the checksum, which leaves 31 * 8 = 248 image bits. An
    // image of more than 248 and at most 496 bits needs exactly two pages.
    ASSERT_GT(image->DataBitPos(), 248);
    ASSERT_LE(image->DataBitPos(), 496);
    ASSERT_EQ(TTedsHelper::TedsWrite(s.Teds, 0, *image, false, false, 0), 0);
    // Only the two pages with image bits were written; the others are still erased.
    EXPECT_EQ(s.Line.ChipState().Memory.mid(64, 64), QByteArray(64, char(0xFF)));

    teds::TTeds model;
    s.Line.ClearLog();
    EXPECT_EQ(TTedsHelper::TedsScan(s.Teds, 0, model, true, false, 0), 0);
    EXPECT_EQ(s.ReadAddresses(), (std::vector<int>{0x00})); // page 1 continues the stream of page 0
    // The checksum byte is stripped: 31 of the page's 32 bytes are kept.
    EXPECT_EQ(model.TedsDevProps.PageData[1].size(), 31);
    EXPECT_TRUE(model.TedsDevProps.PageData[2].isEmpty());
    EXPECT_TRUE(TedsHelperTestSameImage(*image, model));
    EXPECT_EQ(model.Header().SerialNr(), 4711);

    s.Line.ClearLog();
    // With false as the fourth argument the scan may keep what it has. It sends a reset and Read
    // ROM (0x33), sees the same serial number and leaves the decoded model untouched.
    EXPECT_EQ(TTedsHelper::TedsScan(s.Teds, 0, model, false, false, 0), 0);
    EXPECT_EQ(s.Line.Log(), (std::vector<int>{TedsHelperTestReset, 0x33}));
    EXPECT_TRUE(TedsHelperTestSameImage(*image, model));

    // Another chip with the same data is read again.
    auto other = std::make_shared<sim::TSimOneWireChip>(sim::MakeSimOneWireChip(0x2D, {9, 9, 9, 9, 9, 9}));
    other->Memory = chip->Memory;
    // The memory is identical and only the ROM serial differs, so a new read shows that the
    // decision rests on the chip's identity and not on its contents.
    s.Line.SetChip(other);
    s.Line.ClearLog();
    EXPECT_EQ(TTedsHelper::TedsScan(s.Teds, 0, model, false, false, 0), 0);
    EXPECT_FALSE(s.ReadAddresses().empty());
    // One write and three scans, each finalized once, including the scan that read only the ROM.
    EXPECT_EQ(s.Finalizes, 4);
}

TEST(TedsHelperScan, DamagedPagesGiveTheirCodes)
{
    // The image spans two pages, so damage to page 1 is noticed only after page 0 has been read
    // correctly. Byte 32 is the first byte of page 1, and one flipped bit there gives -5. With
    // tsfNoChecksum the same damage passes and the image still decodes, since the flipped bit lies
    // in the checksum and not in the data.
    auto image = TedsHelperTestImage(TedsHelperTestCharsFor(400));
    const struct {
        const char* Name;
        std::function<void(QByteArray&)> Damage;
        std::uint8_t DebugState;
        std::int32_t Result;
        bool DecodedKept;
    } cases[] = {
        {"checksum of page 1", [](QByteArray& m) { m[32] = char(m[32] ^ 0x01); }, 0, -5, false},
        {"checksum of page 1 without check", [](QByteArray& m) { m[32] = char(m[32] ^ 0x01); }, tsfNoChecksum, 0, true},
        {"erased", [](QByteArray& m) { m.fill(char(0xFF)); }, 0, -6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTedsHelperLine s;
        auto chip = TedsHelperTestChip(0x2D);
        s.Line.SetChip(chip);
        ASSERT_EQ(TTedsHelper::TedsWrite(s.Teds, 0, *image, false, false, 0), 0);
        // The damage is done after the write, through the shared chip object that the line also
        // uses; the write itself must have succeeded first.
        c.Damage(chip->Memory);
        teds::TTeds model;
        EXPECT_EQ(TTedsHelper::TedsScan(s.Teds, 0, model, true, false, c.DebugState), c.Result);
        EXPECT_EQ(model.TemplateArray().Found(), c.DecodedKept);
        EXPECT_EQ(s.Finalizes, 2);
    }
}

TEST(TedsHelperScan, CountAndScanTedsVisitEveryChannelInOrder)
{
    ampltests::TAmplBusStation station(2);
    TKVTEDSModule teds;
    teds.SetDeviceID(2);
    // With an FPGA set instead of a commands proxy, the module reaches a separate line for each
    // channel.
    teds.SetFPGA(&station.Slave.Fpga);
    for (std::uint32_t ch = 0; ch < 3; ++ch)
        station.Fpga().TedsLine(ch)->SetChip(TedsHelperTestChip(0x01));
    TTedsHelper helper;
    helper.SetTedsModule(&teds);
    helper.SetCount(3);
    EXPECT_EQ(helper.Count(), 3);
    // Commands received up to here are dropped, so the list below holds only those of the scan.
    station.Fpga().ClearReceivedCommands();
    helper.ScanTeds();
    std::vector<std::uint32_t> channels;
    // Word 1 of this command is the channel number. The expected list 0, 1, 2 shows that each
    // channel is addressed once and in ascending order.
    for (const auto& command : station.Fpga().ReceivedCommands(116))
        channels.push_back(command[1]);
    EXPECT_EQ(channels, (std::vector<std::uint32_t>{0, 1, 2}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(helper.Found(i)) << i;
    EXPECT_FALSE(helper.Found(3));
    EXPECT_FALSE(helper.Found(-1));
    // A chip that carries only its ROM serial is found but has no TEDS serial, which reads as 0.
    // An index outside the count is treated differently by the two calls: Found returns false,
    // while SerialNumber throws.
    EXPECT_EQ(helper.SerialNumber(1), QStringLiteral("0"));
    EXPECT_THROW(helper.SerialNumber(3), core::ERangeError);
    helper.SetCount(1);
    EXPECT_EQ(helper.Count(), 1);
}

TEST(TedsHelperScan, AnotherConversationOnTheDeviceNeverComesBetweenTheReadsOfAScan)
{
    // Page 1 continues the read stream of page 0: a reset between them would break it.
    TTedsHelperLine s;
    s.Line.SetChip(TedsHelperTestChip(0x2D));
    auto image = TedsHelperTestImage(TedsHelperTestCharsFor(400));
    ASSERT_EQ(TTedsHelper::TedsWrite(s.Teds, 0, *image, false, false, 0), 0);
    std::atomic<bool> stop{false};
    std::thread other([&] {
        // Spins for the lock so that it gets in wherever the scan lets it go.
        while (!stop) {
            // try_lock in a loop takes the lock at the first gap the scan leaves, where a blocking
            // lock might be woken too late to hit it. The basic read resets the line, which is
            // exactly what would break a read stream in progress.
            if (!s.Teds.TedsSync().try_lock())
                continue;
            std::int16_t family = 0;
            QString sn;
            s.Teds.TedsReadBasics_Adv(0, family, sn);
            s.Teds.TedsSync().unlock();
            std::this_thread::yield();
        }
    });
    // Failures are counted rather than asserted. A fatal assertion in the loop would return while
    // the other thread is still joinable, and destroying a joinable std::thread terminates the
    // program.
    int failures = 0;
    for (int i = 0; i < 300; ++i) {
        teds::TTeds model;
        if (TTedsHelper::TedsScan(s.Teds, 0, model, true, false, 0) != 0 || !TedsHelperTestSameImage(*image, model))
            ++failures;
        std::this_thread::yield();
    }
    // The flag must be set before join, since the other thread loops until it sees it.
    stop = true;
    other.join();
    EXPECT_EQ(failures, 0);
}

// ---- write ---------------------------------------------------------------------------------------

class TedsHelperWrite : public ::testing::Test {
protected:
    // The DS2432 accepts a write only with a MAC computed from its secret, so the module needs a
    // file holding one. The 16 hex digits make the 8 bytes such a secret has. The file is closed
    // before its path is handed over, so its contents are on disk.
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        const QString secretFile = QDir(Folder.path()).filePath(QStringLiteral("secret"));
        QFile file(secretFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0123456789ABCDEF\n");
        file.close();
        ASSERT_TRUE(QFile::setPermissions(secretFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        S.Teds.SetChipSecretFile(secretFile);
    }
    // The folder is declared before the line and so outlives the module that was given a path
    // inside it; QTemporaryDir deletes the folder when it is destroyed.
    QTemporaryDir Folder;
    TTedsHelperLine S;
};

TEST_F(TedsHelperWrite, WhatIsWrittenScansBackOnEveryWritableChip)
{
    // The sizes make the larger chips use many pages: on a DS2431, 900 bits need all four, since
    // three hold 744 and four hold 992.
    const struct {
        const char* Name;
        std::uint8_t Family;
        int Bits;
        bool LockedRegister;
    } cases[] = {
        {"DS2431", 0x2D, 900, false},
        {"DS2433", 0x23, 3000, false},
        {"DS28EC20", 0x43, 12000, false},
        {"DS2432 with the MAC", 0x33, 600, false},
        {"DS2430A", 0x14, 200, false},
        {"DS2430A with a locked register", 0x14, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto chip = TedsHelperTestChip(c.Family);
        // The family is added to the serial number, so 0x2D gives 1045 and 0x14 gives 1020. A
        // model left over from a chip of another family could not pass.
        auto image = TedsHelperTestImage(TedsHelperTestCharsFor(c.Bits), 1000 + c.Family);
        // A locked register can no longer be written, so the image fits only if the register
        // already holds its first 64 bits. Those 8 bytes are put there beforehand, and the write
        // must accept the match and store the rest.
        if (c.LockedRegister) {
            const QByteArray header = image->BinDataToStr(1, 64);
            std::copy(header.begin(), header.end(), chip->AppRegister.begin());
            chip->AppLocked = true;
        }
        S.Line.SetChip(chip);
        ASSERT_EQ(TTedsHelper::TedsWrite(S.Teds, 0, *image, false, false, 0), 0);
        // After a successful write the image remembers the chip it went to as its previous one.
        EXPECT_EQ(image->PrevTedsDevProps.SN, image->TedsDevProps.SN);
        teds::TTeds model;
        EXPECT_EQ(TTedsHelper::TedsScan(S.Teds, 0, model, true, false, 0), 0);
        EXPECT_TRUE(TedsHelperTestSameImage(*image, model));
        EXPECT_EQ(model.Header().SerialNr(), 1000 + c.Family);
        EXPECT_EQ(model.TedsDevProps.OTPLocked, c.LockedRegister);
        EXPECT_EQ(S.Finalizes, 2);
        // The fixture's line serves all cases, so the count of one write and one scan is cleared
        // for the next one.
        S.Finalizes = 0;
    }
}

TEST_F(TedsHelperWrite, FailuresBeforeAnyPageLeaveTheChipAsItWas)
{
    // A recognisable pattern fills the first page, so a stray write or an erase would show up in
    // the comparison.
    const QByteArray old(32, char(0x5C));
    const struct {
        const char* Name;
        std::uint8_t Family;
        int Bits;
        bool LockedRegister;
        bool RefuseRegisterWrite;
        std::int32_t Result;
    } cases[] = {
        // The register write failed: nothing else is written and the caller learns it.
        {"register write refused", 0x14, 200, false, true, -4},
        // 300 bits do not fit a DS2430A, locked or not: found before anything is written.
        {"300 bits on a locked DS2430A", 0x14, 300, true, false, -6},
        {"300 bits on a DS2430A", 0x14, 300, false, false, -6},
        {"1100 bits on a DS2431", 0x2D, 1100, false, false, -6},
        {"serial number only", 0x01, 100, false, false, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto chip = TedsHelperTestChip(c.Family);
        chip->Memory.replace(0, 32, old);
        chip->AppLocked = c.LockedRegister;
        S.Line.SetChip(chip);
        // Only a write starting with Skip ROM and 0x99, the register's scratchpad command, is
        // refused. The explicit length makes the prefix exactly these two bytes. In the other
        // cases the hook lets everything through.
        S.RefuseWrite = [&c](const QByteArray& AData) {
            return c.RefuseRegisterWrite && AData.startsWith(QByteArray("\xCC\x99", 2));
        };
        auto image = TedsHelperTestImage(TedsHelperTestCharsFor(c.Bits));
        // This is a copy of the chip's state, not a reference, so it keeps the contents from
        // before the write.
        const sim::TSimOneWireChip before = S.Line.ChipState();
        S.Line.ClearLog();
        EXPECT_EQ(TTedsHelper::TedsWrite(S.Teds, 0, *image, false, false, 0), c.Result);
        const sim::TSimOneWireChip after = S.Line.ChipState();
        EXPECT_EQ(after.Memory, before.Memory);
        EXPECT_EQ(after.AppRegister, before.AppRegister);
        for (int function : S.Functions()) {
            EXPECT_NE(function, 0x0F); // Write Scratchpad
            // An image that is too long must be found before even the register's scratchpad is
            // touched. In the refused case the attempt itself is expected, so it is not forbidden
            // there.
            if (c.Result == -6) {
                EXPECT_NE(function, 0x99); // the register's scratchpad
            }
        }
        EXPECT_EQ(S.Finalizes, 1);
        S.Finalizes = 0;
    }
}

TEST_F(TedsHelperWrite, NoChipAndWriteTedsOfAChannelNotFound)
{
    auto image = TedsHelperTestImage(10);
    // Without a chip the write returns -1, but the line is still finalized once.
    EXPECT_EQ(TTedsHelper::TedsWrite(S.Teds, 0, *image, false, false, 0), -1);
    EXPECT_EQ(S.Finalizes, 1);

    TTedsHelper helper;
    helper.SetTedsModule(&S.Teds);
    helper.SetCount(1);
    EXPECT_FALSE(helper.WriteTeds(0));
    auto chip = TedsHelperTestChip(0x2D);
    S.Line.SetChip(chip);
    helper.ScanTeds(); // an erased chip: found, no template
    ASSERT_TRUE(helper.Found(0));
    helper.Teds(0)->KVProps_Create();
    helper.Teds(0)->Header().SetSerialNr(321);
    // Unlike the prepared images, this model was never passed through WriteTData by the test.
    // WriteTeds has to encode it, or the new serial number would not come back.
    EXPECT_TRUE(helper.WriteTeds(0));
    helper.ScanTeds();
    EXPECT_EQ(helper.SerialNumber(0), QStringLiteral("321"));
}

// ---- the adapter's sensor and adapter types -----------------------------------------------------

TEST(TedsHelperAdapter, SensorMemoryBehindTheAdapterAsHexLines)
{
    TTedsHelperLine s;
    auto adapter = std::make_shared<sim::TSimOneWireAdapter>();
    auto sensor = TedsHelperTestChip(0x2D);
    // Each byte holds its own address, so a shifted or repeated read is visible in the dump. The
    // 128 bytes give four lines of 32, separated by CR LF, which is why the first line ends in a
    // carriage return and the last does not.
    for (int i = 0; i < sensor->Memory.size(); ++i)
        sensor->Memory[i] = char(i);
    adapter->SensorChip = sensor;
    s.Line.SetAdapter(adapter);
    TTedsHelper helper;
    helper.SetTedsModule(&s.Teds);
    helper.SetCount(1);
    const core::AnsiString dump = helper.ReadSubTEDS(0);
    const QList<QByteArray> lines = dump.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QByteArray("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\r"));
    EXPECT_EQ(lines[3], QByteArray("606162636465666768696A6B6C6D6E6F707172737475767778797A7B7C7D7E7F"));
    EXPECT_EQ(s.Finalizes, 1);
    EXPECT_EQ(s.Line.Log().back(), 0x49);

    // An adapter that does not answer its init: nothing read, the adapter still finalized.
    TTedsHelperLine quiet;
    // The helper is pointed at a second line that has no adapter. Here the adapter's own finalize
    // command goes out, but the transport's finalize is not called, whereas the successful read
    // above calls it once.
    helper.SetTedsModule(&quiet.Teds);
    quiet.Line.ClearLog();
    EXPECT_TRUE(helper.ReadSubTEDS(0).isEmpty());
    // The adapter's finalize command (0x49 behind its ROM code) still went out, and nothing was read.
    const std::vector<int> log = quiet.Line.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), 0x49);
    EXPECT_TRUE(quiet.ReadAddresses().empty());
    EXPECT_EQ(quiet.Finalizes, 0);
}

TEST(TedsHelperAdapter, AdapterTypesAreTableRowsFromMinusOne)
{
    // The row is the type plus one: -1 maps to row 0 and 115 to row 116. The valid types therefore
    // run from -1 to 115, and the values just outside on both sides are refused.
    const struct {
        std::int32_t Type;
        bool Ok;
        std::int32_t Row;
    } cases[] = {{-2, false, 0}, {-1, true, 0}, {0, true, 1}, {115, true, 116}, {116, false, 0}};
    for (const auto& c : cases) {
        std::int32_t row = 0;
        EXPECT_EQ(TTedsHelper::AdapterTypeRow(c.Type, row), c.Ok) << c.Type;
        if (c.Ok) {
            EXPECT_EQ(row, c.Row) << c.Type;
        }
    }
}

TEST(TedsHelperAdapter, OtherAdapterTypesTakeTheRowsScaleAndResetTheCalibration)
{
    TTedsHelperLine s;
    s.Line.SetChip(TedsHelperTestChip(0x2D));
    TTedsHelper helper;
    helper.SetTedsModule(&s.Teds);
    helper.SetCount(1);
    helper.ScanTeds();
    const std::vector<teds::TJWQType>& table = teds::JWQTypes();
    // Type 0 uses row 1, so the table needs at least two rows. The type size - 1 would map to row
    // size, one past the last.
    ASSERT_GE(table.size(), 2u);
    // A type beyond the rows the table holds changes nothing.
    EXPECT_FALSE(helper.ChangeAdapterType(0, static_cast<std::int32_t>(table.size()) - 1, QStringLiteral("X"), 1, 'A', 1));
    ASSERT_TRUE(helper.ChangeAdapterType(0, 0, QStringLiteral("VOLTAGE ADAPTER"), 7, 'C', 2));
    teds::TTeds& model = *helper.Teds(0);
    const teds::TJWQType& row = table[1];
    // The row decides what is stored: a row with a new type of at least 1 and a shunt resistance
    // sets the shunt, and any other sets the two scale values. The test follows the same condition
    // so that it holds for whatever row 1 contains.
    if (row.JWQTypeNew >= 1 && row.ExtShuntRes > 0) {
        EXPECT_EQ(model.AmplProps().CurrentShuntCustRes(), row.ExtShuntRes);
    } else {
        // The table holds floats, so the model's values are narrowed before the comparison;
        // otherwise rounding alone could make them differ.
        EXPECT_FLOAT_EQ(float(model.AmplProps().JWQ_ElecValMin()), row.DefScaleX1);
        EXPECT_FLOAT_EQ(float(model.AmplProps().JWQ_ElecValMax()), row.DefScaleX2);
    }
    EXPECT_EQ(model.AmplProps().CalPeriod(), 730);
    // Date 0 is stored as the first day the TEDS date coding holds (days from 1 January 1998).
    EXPECT_EQ(model.AmplProps().CalDate(), core::EncodeDate(1998, 1, 1));
    EXPECT_EQ(model.Header().ModelNumber(), 7);
    EXPECT_EQ(model.Header().VersionLetter(), 'C');
}

TEST(TedsHelperAdapter, ChargeCalibrationAdapterCapacitanceFromTheName)
{
    // The capacitance is the number before nF at the end of the name, not the digit after ADAPTER:
    // QRN-PEL-ADAPTER2-10nF gives 10. A name without that ending gives 0.
    const struct {
        const char* Name;
        double Capacitance;
    } cases[] = {{"QRN-PEL-ADAPTER2-10nF", 10}, {"QRN-PEL-ADAPTER1-1nF", 1}, {"QRN-PEL-ADAPTER1-100nF", 100}, {"QRN-PEL-ADAPTER", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTedsHelperLine s;
        s.Line.SetChip(TedsHelperTestChip(0x2D));
        TTedsHelper helper;
        helper.SetTedsModule(&s.Teds);
        helper.SetCount(1);
        // Before the scan the channel is not found, so the change is refused. The same call
        // succeeds once the chip has been scanned.
        EXPECT_FALSE(helper.ChangeAdapterType(0, -1, QString::fromLatin1(c.Name), 2, 'B', 3));
        helper.ScanTeds();
        ASSERT_TRUE(helper.ChangeAdapterType(0, -1, QString::fromLatin1(c.Name), 2, 'B', 3));
        teds::TTeds& model = *helper.Teds(0);
        ASSERT_TRUE(model.TemplateArray().Found());
        EXPECT_EQ(model.TemplateArray().Items(0)->ChargeAdapterCapacitance(), c.Capacitance);
        EXPECT_EQ(model.Header().ModelNumber(), 2);
        EXPECT_EQ(model.Header().VersionLetter(), 'B');
        EXPECT_EQ(model.Header().VersionNumber(), 3);
    }
}

TEST(TedsHelperAdapter, ChargeAdapterRecordGoesThroughTheChip)
{
    TTedsHelperLine s;
    s.Line.SetChip(TedsHelperTestChip(0x2D));
    TTedsHelper helper;
    helper.SetTedsModule(&s.Teds);
    helper.SetCount(1);
    instruments::TChargeAdapterProps props;
    // The value 99 is a marker: a call that finds no adapter returns false and must leave the
    // caller's variable as it was.
    std::uint8_t type = 99;
    EXPECT_FALSE(helper.GetIsChargeCalibrationAdapter(0, type));
    EXPECT_FALSE(helper.ReadChargeAdapterProps(0, props));
    EXPECT_FALSE(props.Initialized());
    helper.ScanTeds();
    EXPECT_EQ(helper.FindChargeAdapterTemplate(0), -1); // an erased chip
    EXPECT_FALSE(helper.GetIsChargeCalibrationAdapter(0, type));
    EXPECT_EQ(type, 99);

    // Changing the type alters only the model in memory; WriteTeds is what carries it to the chip,
    // so both must succeed before the next scan.
    ASSERT_TRUE(helper.ChangeAdapterType(0, -1, QStringLiteral("QRN-PEL-ADAPTER2-10nF"), 2, 'A', 1));
    ASSERT_TRUE(helper.WriteTeds(0));
    helper.ScanTeds();
    EXPECT_EQ(helper.FindChargeAdapterTemplate(0), 0);
    EXPECT_TRUE(helper.GetIsChargeCalibrationAdapter(0, type));
    EXPECT_EQ(type, instruments::catRevision2);
    ASSERT_TRUE(helper.ReadChargeAdapterProps(0, props));
    EXPECT_TRUE(props.Initialized());

    props.SetSerialNumber(QStringLiteral("4711"));
    props.SetCertNumber(QStringLiteral("C17"));
    props.SetCalPeriod(400);
    props.SetCalDate(core::EncodeDate(2024, 5, 17));
    // No separate WriteTeds follows: the record is read back after just this call and a new scan,
    // into a fresh object that cannot hold old values.
    ASSERT_TRUE(helper.WriteChargeAdapterProps(0, props));
    helper.ScanTeds();
    instruments::TChargeAdapterProps back;
    ASSERT_TRUE(helper.ReadChargeAdapterProps(0, back));
    EXPECT_EQ(back.SerialNumber(), QStringLiteral("4711"));
    EXPECT_EQ(back.CertNumber(), QStringLiteral("C17"));
    EXPECT_EQ(back.CalPeriod(), 400);
    EXPECT_EQ(back.CalDate(), core::EncodeDate(2024, 5, 17));
    // The expiry date is not set by the test but follows from the two other fields: 17 May 2024
    // plus 400 days is 21 June 2025.
    EXPECT_EQ(back.ExpDate(), core::EncodeDate(2024, 5, 17) + 400);

    // Properties that were never filled are refused, so an empty record cannot replace the one in
    // the TEDS.
    instruments::TChargeAdapterProps unset;
    EXPECT_FALSE(helper.WriteChargeAdapterProps(0, unset));
}

} // namespace
} // namespace velmora::amplifiers
