// The module EEPROM against the simulated module: the writer's address sequence by module type,
// the counter, a run interrupted at every write, the virtual-range block; the reads of the
// header and blocks, the map checked against images the station builds from its own table, and
// the validation of the values read.
#include "AmplifierStation.h"

#include "amplifiers/AmplStationMemory.h"
#include "amplifiers/KVAmplEEPROMImage.h"

#include "devices/KVDaqConst.h"
#include "platform/station/usb/SimulatedStationOutputs.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace velmora::amplifiers {
namespace {

using namespace ampltests;
using station::TSimAmplEepromRecord;
using station::TSimAmplEepromState;

// A module of AType whose EEPROM holds AImage, on slot 0, with its bus built.
void PlugEepromModule(TAmplBusStation& AStation, std::uint8_t AType, const std::array<std::uint8_t, 256>& AImage,
                      std::uint16_t AFWVersion = 0x0100,
                      const std::function<void(station::TSimAmplModule&)>& ASetUp = nullptr)
{
    // The module is made complete before it is plugged, because Init connects the bus and already
    // reads the EEPROM. ASetUp runs last and can therefore override the values set here, for
    // instance to shorten or refuse a read.
    station::TSimAmplModule module;
    module.ModuleType = AType;
    module.FWVersion = AFWVersion;
    module.Serial = 0x1000;
    module.Memory.Eeprom = AImage;
    if (ASetUp)
        ASetUp(module);
    AStation.Sim().Plug(0, module);
    AStation.Init();
}

// Builds an image through the station's own address table, which makes it independent of the
// reader under test. AChange runs after the type and version are set and before the bytes are laid
// out, so it changes fields by name and needs no addresses.
std::array<std::uint8_t, 256> EepromImage(std::uint8_t AType, std::uint8_t AVersion,
                                          TSimAmplEepromState AState = TSimAmplEepromState::Adjusted,
                                          const std::function<void(TSimAmplEepromRecord&)>& AChange = nullptr)
{
    TSimAmplEepromRecord record;
    record.ModuleType = AType;
    record.Version = AVersion;
    if (AChange)
        AChange(record);
    return station::MakeSimAmplEeprom(record, AState);
}

// Stores a float low byte first: 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F. It writes
// into a finished image, which lets a test place values such as NaN or an excessive offset at a
// chosen address.
void AmplEepPutSingle(std::array<std::uint8_t, 256>& AImage, int AAddress, float AValue)
{
    const auto bits = std::bit_cast<std::uint32_t>(AValue);
    for (int i = 0; i < 4; ++i)
        AImage[static_cast<std::size_t>(AAddress + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The writes as "address/length" for 153, the bare code for 161 and 164.
std::vector<QString> EepromWrites(TAmplBusStation& AStation)
{
    // Keeps the order of the frames and drops all other commands, so the result can be compared
    // with a whole expected sequence. The casts keep the bytes between 0 and 255, so address 204
    // prints as 204 whatever the sign of the frame's byte type.
    std::vector<QString> result;
    for (const auto& frame : AStation.Sim().Frames(0)) {
        if (frame.Cmd == 153)
            result.push_back(QStringLiteral("%1/%2")
                                 .arg(static_cast<std::uint8_t>(frame.Data[0]))
                                 .arg(static_cast<std::uint8_t>(frame.Data[1])));
        else if (frame.Cmd == 161 || frame.Cmd == 164)
            result.push_back(QString::number(frame.Cmd));
    }
    return result;
}

// The EEPROM reads as "address/length".
std::vector<QString> EepromReads(TAmplBusStation& AStation)
{
    // The length is the one asked for, not the one answered. A read that is refused is listed as
    // well, since the frame was sent.
    std::vector<QString> result;
    for (const auto& frame : AStation.Sim().Frames(0))
        if (frame.Cmd == 154)
            result.push_back(QStringLiteral("%1/%2")
                                 .arg(static_cast<std::uint8_t>(frame.Data[0]))
                                 .arg(static_cast<std::uint8_t>(frame.Data[1])));
    return result;
}

// Turns an expected sequence, written as one line of text, into the form the two functions above
// return. Empty parts are dropped, so a doubled space where two literals join does no harm.
std::vector<QString> AmplEepSplit(const char* AText)
{
    std::vector<QString> result;
    for (const QString& part : QString::fromLatin1(AText).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        result.push_back(part);
    return result;
}

TEST(AmplEEPROM, TheWriterStoresTheBlocksOfTheModuleTypeBetweenTwoHeaders)
{
    // Expected from the address map: the header as not adjusted first, every single-field writer
    // with its counter write before it, the header as adjusted last.
    const struct {
        // The type decides both which blocks exist and where they lie. Types 16 and 42 keep the
        // bridge resistors at 19/5, while type 9 uses 19/8 for its second channel's excitation
        // pair and moves the resistors to 206/5. Type 38 has no blocks at 121 and 137.
        std::uint8_t Type;
        const char* Writes;
    } cases[] = {
        {16, "32/5 3/1 37/4 27/1 2/1 27/1 41/16 57/16 105/16 121/16 137/16 153/8 27/1 161/13 174/6 180/8 188/4 "
             "196/4 27/1 12/7 27/1 204/2 27/1 19/5 161 28/4 27/1 164 32/5"},
        {42, "32/5 37/4 27/1 2/1 27/1 41/16 57/16 73/16 89/16 105/16 121/16 137/16 153/8 27/1 161/13 174/6 180/8 "
             "188/4 196/4 27/1 12/7 27/1 204/2 27/1 19/5 161 28/4 27/1 164 32/5"},
        {9, "32/5 37/4 27/1 2/1 27/1 19/8 3/16 41/16 57/16 73/16 89/16 105/16 121/16 137/16 153/8 27/1 161/13 174/6 "
            "180/8 188/4 192/4 196/4 200/4 27/1 204/2 27/1 206/5 161 28/4 27/1 164 32/5"},
        {7, "32/5 37/4 27/1 2/1 27/1 41/16 57/16 73/16 89/16 105/16 121/16 137/16 153/16 169/1 27/1 204/2 161 28/4 "
            "27/1 164 32/5"},
        {13, "32/5 37/4 27/1 2/1 27/1 3/16 41/16 57/16 73/16 89/16 105/16 121/16 137/16 153/8 174/6 27/1 204/2 161 "
             "28/4 27/1 164 32/5"},
        {38, "32/5 37/4 27/1 2/1 27/1 41/16 57/16 105/16 174/6 27/1 204/2 161 28/4 27/1 164 32/5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Type);
        TAmplBusStation station;
        // The module starts out erased, so what the checks below find in the header must come from
        // this run.
        PlugEepromModule(station, c.Type, station::TSimAmplModuleMemory::MakeErased());
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        station.Sim().ClearFrames();
        EXPECT_EQ(entry.WriteEEPROMValues(), 0);
        EXPECT_EQ(EepromWrites(station), AmplEepSplit(c.Writes));
        const auto eeprom = station.Sim().Module(0)->Memory.Eeprom;
        // The key is stored low byte first at 32 and 33. 0xA28A marks an adjusted module and
        // 0xA38A one that is not, so this value shows that the closing header replaced the opening
        // one. The record version is at 36.
        EXPECT_EQ(eeprom[32] | (eeprom[33] << 8), 0xA28A);
        EXPECT_EQ(eeprom[36], 27);
    }
}

TEST(AmplEEPROM, OneRunRaisesTheCounterByOneAndReadsBack)
{
    TAmplBusStation station;
    PlugEepromModule(station, 42, station::TSimAmplModuleMemory::MakeErased());
    TKVAmplStatus& entry = *station.Bus.AmplList()[0];
    devices::TKVAmplStatusStruc& s = *entry.AmplStrucPtr();
    // 255 is the counter's last value: one more no longer fits the byte and is stored as 0.
    s.UpdateCnt = 255;
    s.RFactor[3][1] = 1.25f;
    s.ROffset[2][0] = -0.5f;
    s.ExcIEPEmAFactor[1][1] = 0.75f;
    s.ExcIEPEmAOffset[0][1] = 0.125f;
    s.RSRDif[1] = 1.5f;
    s.BRVolFactor[0] = 1234;
    s.CalDay = 9;
    s.CalMonth = 11;
    s.CalYear = 2026;
    s.CalManufacturerID = 4;
    s.CalDateOffset = 730;
    s.SerialNumber2 = 0x0102;
    s.NoOfIntShunts = 2;
    s.IntShunts = {59.88f, 100.0f, 1.0f};
    s.BROhms = {350, 1000};
    s.NoOfVirtualRanges = 2;
    s.VirtualRanges = {0.05f, 3.0f};
    s.VirtualRangesProps = {0x21, 0x10};
    s.SerialNumber1 = 0x0A0B0C0D;
    s.HWVersion = 0x02010304;
    ASSERT_EQ(entry.WriteEEPROMValues(), 0);
    // The run writes the counter before each single field, several times in all, yet the result is
    // 255 + 1 = 0 in a byte. Each of those writes therefore stores the record's counter plus one,
    // which works because the record's own counter stays as it was.
    EXPECT_EQ(station.Sim().Module(0)->Memory.Eeprom[27], 0);
    EXPECT_EQ(station.Sim().Module(0)->Serial, 0x0A0B0C0Du); // sent most significant byte first
    EXPECT_EQ(station.Sim().Module(0)->HWVersion, 0x02010304u);
    EXPECT_EQ(entry.AmplStruc().UpdateCnt, 255); // the record's counter is not changed

    // Reading the status again refills the record from the module, so the checks below see what
    // went through the EEPROM and not the values assigned above.
    ASSERT_EQ(entry.ReadStatus(false), 0);
    const devices::TKVAmplStatusStruc r = entry.AmplStruc();
    EXPECT_EQ(static_cast<std::uint32_t>(r.Key), 0xA28Au);
    EXPECT_EQ(r.Version, 27);
    EXPECT_EQ(r.UpdateCnt, 0);
    EXPECT_EQ(r.RFactor[3][1], 1.25f);
    EXPECT_EQ(r.ROffset[2][0], -0.5f);
    // Both fields are filled from the factor at address 41, so they must agree after a read.
    EXPECT_EQ(r.SlowFactor[0], r.RFactor[0][0]);
    EXPECT_EQ(r.ExcIEPEmAFactor[1][1], 0.75f);
    EXPECT_EQ(r.ExcIEPEmAOffset[0][1], 0.125f);
    EXPECT_EQ(r.RSRDif[1], 1.5f);
    EXPECT_EQ(r.BRVolFactor[0], 1234);
    EXPECT_EQ(r.CalDay, 9);
    EXPECT_EQ(r.CalMonth, 11);
    EXPECT_EQ(r.CalYear, 2026);
    EXPECT_EQ(r.CalManufacturerID, 4);
    EXPECT_EQ(r.CalDateOffset, 730);
    EXPECT_EQ(r.SerialNumber2, 0x0102u);
    // The second word comes first in hexadecimal without leading zeros, then the first word with
    // eight digits: 102 followed by 0A0B0C0D.
    EXPECT_EQ(entry.SerialNumber(), QStringLiteral("1020A0B0C0D")); // both words read back
    EXPECT_EQ(r.NoOfIntShunts, 2);
    EXPECT_EQ(r.IntShunts[0], 59.88f);
    EXPECT_EQ(r.BROhms[1], 1000);
    EXPECT_EQ(r.NoOfVirtualRanges, 2);
    EXPECT_EQ(r.VirtualRanges[0], 0.05f); // stored as the code -5
    EXPECT_EQ(r.VirtualRanges[1], 3.0f);
    EXPECT_EQ(r.VirtualRangesProps[0], 0x21);
    EXPECT_FALSE(entry.FoundCalErrors());
    const auto eeprom = station.Sim().Module(0)->Memory.Eeprom;
    // A range below 1 is stored as a negative count of hundredths: 0.05 becomes -5, which is
    // 0xFFFB in two bytes at 177 and 178. The second range has the single byte at 179 and is
    // stored as the whole number 3.
    EXPECT_EQ(eeprom[177], 0xFB); // -5, low byte first
    EXPECT_EQ(eeprom[178], 0xFF);
    EXPECT_EQ(eeprom[179], 3);
}

// The writer first marks the module as not adjusted and restores the mark with its last write. The
// test stops the run after each possible number of writes and checks that a reader sees the old
// values, the neutral ones or the complete new ones, but no mixture.
TEST(AmplEEPROM, AnInterruptedRunReadsAsTheOldImageOrAsNotAdjusted)
{
    const auto oldImage = EepromImage(16, 27);
    std::size_t writes = 0;
    {
        TAmplBusStation station;
        PlugEepromModule(station, 16, oldImage);
        station.Sim().ClearFrames();
        ASSERT_EQ(station.Bus.AmplList()[0]->WriteEEPROMValues(), 0);
        // A first run without interruption counts the writes, so the loop below follows the writer
        // if its sequence changes.
        writes = EepromWrites(station).size();
    }
    // Guards the loop against a run that wrote little or nothing. The sequence listed for type 16
    // further up has 29 steps.
    ASSERT_GT(writes, 20u);
    // The upper limit is included on purpose: with as many writes allowed as the run needs, it
    // completes, and that is the case with the new values.
    for (std::size_t failing = 0; failing <= writes; ++failing) {
        SCOPED_TRACE(failing);
        TAmplBusStation station;
        PlugEepromModule(station, 16, oldImage);
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        // Makes sure the old factor at 57 was really read, so that the 2.0 set next is a change
        // that can be told apart from it.
        ASSERT_EQ(entry.AmplStruc().RFactor[1][0], station::SimAmplEepromFactor(57));
        entry.AmplStrucPtr()->RFactor[1][0] = 2.0f;
        entry.AmplStrucPtr()->NoOfIntShunts = 1;
        auto module = *station.Sim().Module(0);
        // The module is copied, given its allowance of writes and plugged again. The copy is taken
        // after the connect and carries the EEPROM contents along; -1 further down lifts the limit
        // again for the check.
        module.Memory.WritesLeft = static_cast<std::int32_t>(failing);
        station.Sim().Plug(0, module);
        EXPECT_EQ(entry.WriteEEPROMValues(), failing < writes ? 1 : 0);

        station.Sim().ClearFaults();
        module = *station.Sim().Module(0);
        module.Memory.WritesLeft = -1;
        station.Sim().Plug(0, module);
        ASSERT_EQ(entry.ReadStatus(false), 0);
        const devices::TKVAmplStatusStruc r = entry.AmplStruc();
        // With no write done, the old header and values are untouched. From the first write on,
        // the key reads 0xA38A and the factor falls back to 1.0, even when just the closing header
        // is missing and all new data is in place. The new factor of 2.0 counts only after the
        // last write.
        if (failing == 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(r.Key), 0xA28Au);
            EXPECT_EQ(r.RFactor[1][0], station::SimAmplEepromFactor(57));
        } else if (failing < writes) {
            EXPECT_EQ(static_cast<std::uint32_t>(r.Key), 0xA38Au);
            EXPECT_EQ(r.RFactor[1][0], 1.0f);
        } else {
            EXPECT_EQ(static_cast<std::uint32_t>(r.Key), 0xA28Au);
            EXPECT_EQ(r.RFactor[1][0], 2.0f);
            EXPECT_EQ(r.NoOfIntShunts, 1);
        }
    }
}

// The second range has one byte and no code for fractions. 255 is the largest value that fits, 300
// is too large, and 0.05 would need a negative code; both are refused with 13. With a count of 1
// the second value is not checked, so 300 does no harm there.
TEST(AmplEEPROM, TheSecondVirtualRangeMustFitItsByte)
{
    const struct {
        float Second;
        std::uint8_t Count;
        std::int32_t Result;
    } cases[] = {{300.0f, 2, 13}, {255.0f, 2, 0}, {0.05f, 2, 13}, {300.0f, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Second);
        TAmplBusStation station;
        PlugEepromModule(station, 1, station::TSimAmplModuleMemory::MakeErased());
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        entry.AmplStrucPtr()->NoOfVirtualRanges = c.Count;
        entry.AmplStrucPtr()->VirtualRanges = {1.0f, c.Second};
        station.Sim().ClearFrames();
        EXPECT_EQ(entry.WriteEEPROMValues(), c.Result);
        if (c.Result != 0) {
            // The range is checked before the first frame. A refusal after the opening header
            // would leave the module marked as not adjusted.
            EXPECT_TRUE(station.Sim().Frames(0).empty());
            continue;
        }
        ASSERT_EQ(entry.ReadStatus(false), 0);
        // With a count of 1 the 300 does not come back: the second range reads as 44.
        EXPECT_EQ(entry.AmplStruc().VirtualRanges[1], c.Count == 2 ? c.Second : 44.0f);
    }
}

TEST(AmplEEPROM, SingleFieldWritersCheckBeforeTheyWrite)
{
    TAmplBusStation station;
    PlugEepromModule(station, 1, station::TSimAmplModuleMemory::MakeErased());
    TKVAmplStatus& entry = *station.Bus.AmplList()[0];
    station.Sim().ClearFrames();
    EXPECT_EQ(entry.WriteEEPROM_IntShunt(), 12);   // type 1 has no shunts
    EXPECT_EQ(entry.WriteEEPROM_BrOhms(), 12);
    // The calibrating party belongs to the record from version 11 on, so version 10 is refused
    // with 50. The counter has gone out by then, unlike with the refusals above, which send
    // nothing.
    entry.AmplStrucPtr()->Version = 10;
    EXPECT_EQ(entry.WriteEEPROM_CalManufacturerID(), 50); // after its counter
    EXPECT_EQ(EepromWrites(station), AmplEepSplit("27/1"));
    entry.AmplStrucPtr()->Version = 13;
    // Two custom filters are more than the one high-pass filter the record allows, which gives 13.
    entry.AmplStrucPtr()->NoOfCustHPFilters = 2;
    entry.AmplStrucPtr()->NrHPFilters = 1;
    EXPECT_EQ(entry.WriteEEPROM_CustomHPFilters(), 13);
    entry.AmplStrucPtr()->NoOfCustHPFilters = 1;
    entry.AmplStrucPtr()->CustHPFilters = {0x0003E8, 0};
    station.Sim().ClearFrames();
    EXPECT_EQ(entry.WriteEEPROM_CustomHPFilters(), 0);
    const auto frames = station.Sim().Frames(0);
    ASSERT_EQ(frames.size(), 2u);
    // The frame holds address 196, length 7, the count, and then three bytes per filter, high byte
    // first: 0x0003E8, which is 1000, becomes 00 03 E8. The unused second filter is filled with
    // zeros. The other of the two frames is the counter write that goes ahead of it.
    EXPECT_EQ(frames[1].Data, AmplBytes({196, 7, 1, 0x00, 0x03, 0xE8, 0, 0, 0}));

    TAmplBusStation empty;
    empty.Init();
    // An empty slot still has an entry, and its writer must answer with an error code instead of
    // sending.
    EXPECT_EQ(empty.Bus.AmplList()[0]->WriteEEPROM_SetPowerOnDefault(), 190);
}

TEST(AmplEEPROM, HeaderReads)
{
    {
        SCOPED_TRACE("unprogrammed");
        TAmplBusStation station;
        PlugEepromModule(station, 16, station::TSimAmplModuleMemory::MakeErased());
        station.Sim().ClearFrames();
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        ASSERT_EQ(entry.ReadStatus(false), 0);
        // An unprogrammed module is recognised by a key of all ones. Its version is reported as 0,
        // and reading ends after the two header reads, so no calibration block is taken from
        // erased memory.
        EXPECT_EQ(static_cast<std::uint32_t>(entry.AmplStruc().Key), 0xFFFFFFFFu);
        EXPECT_EQ(entry.AmplStruc().Version, 0);
        EXPECT_EQ(EepromReads(station), AmplEepSplit("32/9 27/5"));
    }
    // Version 6 is the first whose second serial number is read. At version 5 the same bytes are
    // in the image but the field stays 0, while the counter is read in both.
    for (std::uint8_t version : {5, 6}) {
        SCOPED_TRACE(version);
        TAmplBusStation station;
        PlugEepromModule(station, 1,
                         EepromImage(1, version, TSimAmplEepromState::NotAdjusted, [](TSimAmplEepromRecord& r) {
                             r.UpdateCnt = 17;
                             r.SerialNumber2 = 0x12345678;
                         }));
        const devices::TKVAmplStatusStruc r = station.Bus.AmplList()[0]->AmplStruc();
        EXPECT_EQ(r.UpdateCnt, 17);
        EXPECT_EQ(r.SerialNumber2, version == 6 ? 0x12345678u : 0u);
    }
    {
        SCOPED_TRACE("not adjusted: the shunts only");
        TAmplBusStation station;
        PlugEepromModule(station, 16,
                         EepromImage(16, 27, TSimAmplEepromState::NotAdjusted, [](TSimAmplEepromRecord& r) {
                             r.NoOfIntShunts = 3;
                             r.IntShunts = {59.88f, 100.0f, 200.0f};
                         }));
        station.Sim().ClearFrames();
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        ASSERT_EQ(entry.ReadStatus(false), 0);
        // The shunts do not depend on the adjusted mark, unlike the factors, which stay at 1.0.
        // The 13 bytes written as one block come back in two reads: the count and the first value
        // in 5 bytes, the other two values in 8.
        EXPECT_EQ(EepromReads(station), AmplEepSplit("32/9 27/5 161/5 166/8"));
        EXPECT_EQ(entry.AmplStruc().IntShunts[2], 200.0f);
        EXPECT_EQ(entry.AmplStruc().RFactor[0][0], 1.0f);
    }
}

TEST(AmplEEPROM, BlockReadsByVersionAndType)
{
    // Pairs of cases mark where a field begins: the calibrating party is skipped at version 10 and
    // read at 11. The bridge resistors of type 9 are not yet read at version 20, nor the IEPE
    // blocks of type 42 at 24. Where a value alone could not show that a block was left out, the
    // list of reads is checked too.
    const struct {
        const char* Name;
        std::uint8_t Type;
        std::uint8_t Version;
        // Patches the finished image by address, after the station's builder has filled it. Each
        // of the three functions may be left null, and the loop then skips it.
        std::function<void(std::array<std::uint8_t, 256>&)> Patch;
        std::function<void(const devices::TKVAmplStatusStruc&)> Check;
        std::function<void(const std::vector<QString>&)> Reads;
    } cases[] = {
        {"version 10: no calibrating party read", 1, 10,
         [](auto& e) { e[2] = 7; },
         [](const auto& r) { EXPECT_EQ(r.CalManufacturerID, 0); },
         [](const auto& reads) { EXPECT_EQ(std::count(reads.begin(), reads.end(), QStringLiteral("2/1")), 0); }},
        {"version 11: the calibrating party", 1, 11, [](auto& e) { e[2] = 7; },
         [](const auto& r) { EXPECT_EQ(r.CalManufacturerID, 7); }, nullptr},
        {"type 16 version 30, 255 at 3: the default structure version", 16, 30, [](auto& e) { e[3] = 255; },
         [](const auto& r) { EXPECT_EQ(r.CalStructVersion, 1); }, nullptr},
        {"virtual ranges 0.1 and 5", 1, 27,
         [](auto& e) {
             // The count is 2, followed by the two property bytes. F6 FF is -10, low byte first,
             // which stands for 10 hundredths or 0.1, and the last byte is the second range, 5.
             const std::uint8_t block[] = {2, 0x21, 0x00, 0xF6, 0xFF, 0x05};
             std::copy(std::begin(block), std::end(block), e.begin() + 174);
         },
         [](const auto& r) {
             EXPECT_EQ(r.NoOfVirtualRanges, 2);
             EXPECT_EQ(r.VirtualRangesProps[0], 0x21);
             EXPECT_EQ(r.VirtualRangesProps[1], 0x00);
             EXPECT_FLOAT_EQ(r.VirtualRanges[0], 0.1f);
             EXPECT_EQ(r.VirtualRanges[1], 5.0f);
         },
         nullptr},
        {"one custom high-pass filter", 16, 27,
         [](auto& e) {
             // The count is at 12 and the first filter in the three bytes after it, high byte
             // first: 00 03 E8 is 1000. The block has room for two filters, which is why a count
             // of 3 is taken as none in the next case.
             e[12] = 1;
             e[13] = 0x00;
             e[14] = 0x03;
             e[15] = 0xE8;
         },
         [](const auto& r) {
             EXPECT_EQ(r.NoOfCustHPFilters, 1);
             EXPECT_EQ(r.CustHPFilters[0], 1000);
         },
         nullptr},
        {"a custom count of 3 is none", 16, 27, [](auto& e) { e[12] = 3; },
         [](const auto& r) { EXPECT_EQ(r.NoOfCustHPFilters, 0); }, nullptr},
        {"type 9 version 20: no bridge resistors", 9, 20, nullptr, nullptr,
         [](const auto& reads) { EXPECT_EQ(std::count(reads.begin(), reads.end(), QStringLiteral("206/5")), 0); }},
        {"type 42 version 24: no IEPE blocks", 42, 24, nullptr,
         [](const auto& r) { EXPECT_EQ(r.ExcIEPEmAFactor[0][0], 1.0f); },
         [](const auto& reads) { EXPECT_EQ(std::count(reads.begin(), reads.end(), QStringLiteral("73/8")), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto image = EepromImage(c.Type, c.Version);
        if (c.Patch)
            c.Patch(image);
        TAmplBusStation station;
        PlugEepromModule(station, c.Type, image);
        // The connect has already read the EEPROM once. Clearing the frames here leaves just the
        // reads of the ReadStatus below for the count.
        station.Sim().ClearFrames();
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        ASSERT_EQ(entry.ReadStatus(false), 0);
        if (c.Check)
            c.Check(entry.AmplStruc());
        if (c.Reads)
            c.Reads(EepromReads(station));
    }
}

// The map: every field the reader fills comes from the address the station's own table gives.
TEST(AmplEEPROM, CalibrationValuesComeFromTheirAddresses)
{
    using S = devices::TKVAmplStatusStruc;
    // These give the factor and the offset that the station's builder puts at an address. The
    // table can then say from which address a field must come, without repeating the stored
    // numbers.
    const auto F = station::SimAmplEepromFactor;
    const auto O = station::SimAmplEepromOffset;
    // An expected 1.0 marks a factor that this type or version does not read and that keeps its
    // neutral value. The addresses follow from the block layout. For type 14 the third column has
    // a pair of 8 bytes per range from 73 on, so the offset of range 3 is at 77 + 3 x 8 = 101. For
    // type 7 each output takes 16 bytes from 41 on, so the fast offset of output 7 is at 53 + 7 x
    // 16 = 165.
    const struct {
        std::uint8_t Type;
        std::uint8_t Version;
        std::vector<std::pair<std::function<float(const S&)>, float>> Values;
    } cases[] = {
        {9, 27,
         {{[](const S& s) { return s.ExcmAFactor[1][1]; }, F(7)},
          {[](const S& s) { return s.ExcmAOffset[1][0]; }, O(11)},
          {[](const S& s) { return s.ExcVFactor[1]; }, F(19)},
          {[](const S& s) { return s.ExcVOffset[1]; }, O(23)},
          {[](const S& s) { return s.DACFastOffset[1]; }, O(101)},
          {[](const S& s) { return s.ExcVFactor[0]; }, F(105)},
          {[](const S& s) { return s.ExcmAOffset[0][0]; }, O(117)},
          {[](const S& s) { return s.RFactor[3][1]; }, F(141)},
          {[](const S& s) { return s.RSRDif[1]; }, F(157)},
          {[](const S& s) { return s.ExcmAOffset[0][1]; }, O(184)},
          {[](const S& s) { return float(s.BRCurrentFactor[1]); }, 10192.0f},
          {[](const S& s) { return float(s.BRVolOffset[1]); }, 202.0f}}},
        {13, 27,
         {{[](const S& s) { return s.ExcUnFactor[1]; }, F(7)},
          {[](const S& s) { return s.ExcBiVOffset[1]; }, O(11)},
          {[](const S& s) { return s.ExcBiFactor[0]; }, F(105)},
          {[](const S& s) { return s.ExcUnVOffset[0]; }, O(117)},
          {[](const S& s) { return s.ExcmAFactor[0][1]; }, 1.0f}}}, // group X leaves type 13 out
        {14, 27,
         {{[](const S& s) { return s.RFactor[0][2]; }, F(73)},
          {[](const S& s) { return s.ROffset[3][2]; }, O(101)},
          {[](const S& s) { return s.DACSlowFactor[0]; }, 1.0f},
          {[](const S& s) { return s.BRDACOffsetFactor[1]; }, F(200)}}},
        {42, 25,
         {{[](const S& s) { return s.ExcIEPEmAFactor[0][1]; }, F(81)},
          {[](const S& s) { return s.ExcIEPEmAOffset[1][1]; }, O(101)}}},
        {7, 27,
         {{[](const S& s) { return s.ExDACSlowFactor[0]; }, F(41)},
          {[](const S& s) { return s.ExDACFastOffset[7]; }, O(165)},
          {[](const S& s) { return s.ExDACFastFactor[4]; }, F(109)}}},
        {1, 1,
         {{[](const S& s) { return s.FastFactor[0]; }, F(45)},
          {[](const S& s) { return s.SlowOffset[1]; }, O(65)},
          {[](const S& s) { return s.RFactor[0][0]; }, 1.0f},
          {[](const S& s) { return s.RFactor[2][0]; }, 1.0f}}},
        {1, 2,
         {{[](const S& s) { return s.RFactor[0][1]; }, F(45)},
          {[](const S& s) { return s.SlowFactor[0]; }, F(41)},
          {[](const S& s) { return s.FastFactor[0]; }, 1.0f},
          {[](const S& s) { return s.ROffset[2][1]; }, O(133)}}},
        {38, 27,
         {{[](const S& s) { return s.SlowFactor[1]; }, F(57)},
          {[](const S& s) { return s.ExcmAFactor[0][0]; }, 1.0f}}}, // written for 38, not read back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " version " << int(c.Version));
        TAmplBusStation station;
        PlugEepromModule(station, c.Type, EepromImage(c.Type, c.Version));
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        ASSERT_EQ(entry.ModuleType(), c.Type);
        // The bus has read the module while connecting, so no further read is needed before the
        // values are compared.
        const S s = entry.AmplStruc();
        for (std::size_t i = 0; i < c.Values.size(); ++i)
            EXPECT_EQ(c.Values[i].first(s), c.Values[i].second) << "value " << i;
        // None of the stored values may have been replaced as invalid, or a field could agree for
        // the wrong reason.
        EXPECT_FALSE(entry.FoundCalErrors());
    }
}

// A bad factor becomes 1 and a bad offset 0, each by itself, so its neighbours in the same block
// survive. Zero, NaN and 1e-6 are refused as factors. An offset of 2e6 is out of range, while -1e6
// lies exactly on the limit and is kept.
TEST(AmplEEPROM, InvalidValuesAreReplacedAndShortRepliesSkipped)
{
    auto image = EepromImage(16, 27);
    AmplEepPutSingle(image, 41, 0.0f);
    AmplEepPutSingle(image, 45, std::numeric_limits<float>::quiet_NaN());
    AmplEepPutSingle(image, 49, 2e6f);
    AmplEepPutSingle(image, 53, -1e6f); // at the limit: kept
    AmplEepPutSingle(image, 57, 1e-6f);
    TAmplBusStation station;
    PlugEepromModule(station, 16, image, 0x0100,
                     [](station::TSimAmplModule& m) { m.Memory.EepromReadLength[121] = 7; });
    TKVAmplStatus& entry = *station.Bus.AmplList()[0];
    const devices::TKVAmplStatusStruc r = entry.AmplStruc();
    EXPECT_EQ(r.RFactor[0][0], 1.0f);
    EXPECT_EQ(r.RFactor[0][1], 1.0f);
    EXPECT_EQ(r.ROffset[0][0], 0.0f);
    EXPECT_EQ(r.ROffset[0][1], -1e6f);
    EXPECT_EQ(r.RFactor[1][0], 1.0f);
    // The replacement is not silent: the entry remembers that calibration values were unusable.
    EXPECT_TRUE(entry.FoundCalErrors());
    EXPECT_EQ(r.RFactor[2][0], 1.0f);                                 // 7-byte reply: skipped
    EXPECT_EQ(r.ROffset[2][0], station::SimAmplEepromOffset(129)); // the next block is read
}

TEST(AmplEEPROM, AnImageDecodesToTheCalibrationValuesTheStatusReadTakesFromTheModule)
{
    // One factor and one offset are spoilt, so that the decoder has to make the same replacements
    // as the status read. A NaN left in place would fail the comparison, because NaN is not equal
    // to itself.
    auto spoilt = EepromImage(16, 27);
    AmplEepPutSingle(spoilt, 45, std::numeric_limits<float>::quiet_NaN());
    AmplEepPutSingle(spoilt, 53, 2e6f);
    const struct {
        const char* Name;
        std::uint8_t Type;
        std::array<std::uint8_t, 256> Image;
    } cases[] = {
        {"type 4", 4, EepromImage(4, 27)},
        {"type 16 with bad values", 16, spoilt},
        {"type 1, record version 1", 1, EepromImage(1, 1)},
        {"type 6", 6, EepromImage(6, 27)},
        {"type 14", 14, EepromImage(14, 27)},
        {"type 4 never adjusted", 4, EepromImage(4, 27, TSimAmplEepromState::NotAdjusted)},
        {"type 4 unprogrammed", 4, EepromImage(4, 27, TSimAmplEepromState::Unprogrammed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TAmplBusStation station;
        PlugEepromModule(station, c.Type, c.Image);
        const devices::TKVAmplStatusStruc read = station.Bus.AmplList()[0]->AmplStruc();
        // The decoder gets just the type and the bytes, with no bus or station, so it must take
        // the record version and the adjusted mark from the image. The last two cases check that
        // it falls back to the same neutral values as the status read.
        const devices::TKVAmplStatusStruc decoded = AmplEepromImageCalValues(c.Type, c.Image);
        EXPECT_EQ(decoded.RFactor, read.RFactor);
        EXPECT_EQ(decoded.ROffset, read.ROffset);
        EXPECT_EQ(decoded.SlowFactor, read.SlowFactor);
        EXPECT_EQ(decoded.SlowOffset, read.SlowOffset);
        EXPECT_EQ(decoded.FastFactor, read.FastFactor);
        EXPECT_EQ(decoded.RSRDif, read.RSRDif);
    }
}

TEST(AmplEEPROM, TheStationsModuleReaderTakesEachRangeAndPathFromItsCell)
{
    const auto F = station::SimAmplEepromFactor;
    const auto O = station::SimAmplEepromOffset;
    // On most two-path types the main path takes column 1 of a range's row and the second path
    // column 0. Types 14 and 19 run on through the columns instead: range 5 is row 5 % 4 = 1,
    // column 5 / 4 = 1, and range 8 is row 0, column 2. Type 1 starts its range 0 at row 1.
    const struct {
        const char* Name;
        std::uint8_t Type;
        std::int32_t Range;
        bool SecondPath;
        int FactorAddress; // where the builder put the factor and the offset (mV) the entry takes
        int OffsetAddress;
    } cases[] = {
        {"two paths, range 0, main path: RFactor[0][1]", 4, 0, false, 45, 53},
        {"two paths, range 0, second path: RFactor[0][0]", 4, 0, true, 41, 49},
        {"two paths, range 2, main path: RFactor[2][1]", 16, 2, false, 125, 133},
        {"two paths, range 3, second path: RFactor[3][0]", 16, 3, true, 137, 145},
        {"multi-function bridge module, range 3, main path: RFactor[3][1]", 2, 3, false, 141, 149},
        {"its second kind, range 1, main path: RFactor[1][1]", 8, 1, false, 61, 69},
        {"its third kind, range 3, second path: RFactor[3][0]", 21, 3, true, 137, 145},
        {"two-path low-voltage module, range 1, main path: RFactor[1][1]", 18, 1, false, 61, 69},
        {"two-path low-voltage module, range 2, second path: RFactor[2][0]", 18, 2, true, 121, 129},
        {"single path, range 2: RFactor[2][0]", 14, 2, false, 121, 129},
        {"single path, range 5: RFactor[1][1]", 14, 5, false, 61, 69},
        {"single path, range 8: RFactor[0][2]", 14, 8, false, 73, 77},
        {"IEPE module, range 0, main path: RFactor[1][1]", 1, 0, false, 61, 69},
        {"IEPE module, range 1: RFactor[1][0]", 1, 1, false, 57, 65},
        {"IEPE module, range 0, second path: RFactor[1][0]", 1, 0, true, 57, 65},
        {"voltage module, range 0: the slow pair 1", 6, 0, false, 57, 65},
        {"voltage module, range 1: the slow pair 0", 6, 1, false, 41, 49},
        {"high-voltage module, range 0: the slow pair 1", 3, 0, false, 57, 65},
        {"high-density voltage module, first channel, range 2: RFactor[2][0]", 13, 2, false, 121, 129},
        {"high-density IEPE module, first channel, range 3: RFactor[3][0]", 20, 3, false, 137, 145},
        {"high-density bridge module, first channel, range 1: RFactor[1][0]", 9, 1, false, 57, 65},
        {"charge module, range 0, main path: RFactor[0][1]", 12, 0, false, 45, 53},
        {"charge module, range 1: RFactor[0][0]", 12, 1, false, 41, 49},
        {"charge module, range 0, second path: RFactor[0][0]", 12, 0, true, 41, 49},
        {"high-speed charge module, range 3: RFactor[3][0]", 19, 3, false, 137, 145},
        {"high-speed charge module, range 6: RFactor[2][1]", 19, 6, false, 125, 133},
        {"microphone module, range 0, main path: the slow pair 1", 38, 0, false, 57, 65},
        {"microphone module, range 1, main path: the slow pair 1", 38, 1, false, 57, 65},
        {"microphone module, range 1, second path: the slow pair 0", 38, 1, true, 41, 49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const station::TStationModuleCorrections corrections = ReadStationModuleMemory(c.Type, EepromImage(c.Type, 27));
        EXPECT_EQ(corrections.TwoPaths,
                  c.Type == 1 || c.Type == 2 || c.Type == 4 || c.Type == 8 || c.Type == 12 || c.Type == 16
                      || c.Type == 18 || c.Type == 21 || c.Type == 38);
        // The coefficients are keyed by range and path. The assertion after the lookup ends the
        // test on a missing entry, before the iterator is used.
        const auto it = corrections.Coefficients.find({c.Range, c.SecondPath});
        ASSERT_NE(it, corrections.Coefficients.end());
        // reading = (raw + offset / 1000) x factor
        EXPECT_DOUBLE_EQ(it->second.Gain, double(F(c.FactorAddress)));
        // The reader keeps the correction as raw x gain + offset, so the offset is already
        // multiplied by the factor and turned from millivolts into volts. A stored offset of 2 mV
        // with a factor of 1.5 would become 0.003.
        EXPECT_NEAR(it->second.Offset, double(O(c.OffsetAddress)) / 1000 * double(F(c.FactorAddress)), 1e-12);
    }
    // The high-density voltage, IEPE and bridge modules' second channel takes column 1 of each
    // range's row.
    const struct {
        // The rows of ranges 0 to 3 start at 41, 57, 121 and 137. Column 1 is 4 bytes further for
        // the factor and 12 for the offset, so range 2 has 121 + 4 = 125 and 121 + 12 = 133.
        std::int32_t Range;
        int FactorAddress;
        int OffsetAddress;
    } secondChannel[] = {{0, 45, 53}, {1, 61, 69}, {2, 125, 133}, {3, 141, 149}};
    for (const std::uint8_t type : {9, 13, 20}) {
        const station::TStationModuleCorrections highDensity = ReadStationModuleMemory(type, EepromImage(type, 27));
        ASSERT_EQ(highDensity.SecondChannel.size(), 4u) << int(type);
        for (const auto& c : secondChannel) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << " range " << c.Range);
            EXPECT_DOUBLE_EQ(highDensity.SecondChannel.at(c.Range).Gain, double(F(c.FactorAddress)));
            EXPECT_NEAR(highDensity.SecondChannel.at(c.Range).Offset,
                        double(O(c.OffsetAddress)) / 1000 * double(F(c.FactorAddress)), 1e-12);
        }
    }
    // The voltage module's fast pairs serve the readings above 4999 S/s.
    const station::TStationCoefficients lv = ReadStationModuleMemory(6, EepromImage(6, 27)).Coefficients.at({0, false});
    // 4999 is the last rate that still uses the slow pair. Range 0 has its slow pair at 57 and 65,
    // and the fast one lies 4 bytes after each, at 61 and 69.
    EXPECT_EQ(lv.FastAboveRate, 4999);
    EXPECT_DOUBLE_EQ(lv.FastGain, double(F(61)));
    EXPECT_NEAR(lv.FastOffset, double(O(69)) / 1000 * double(F(61)), 1e-12);
    // The microphone module's fast pairs serve the readings above 1000 S/s (the second path's
    // FastFactor[0] at 45), and its polarization output follows ExcVFactor[0] (at 105).
    const station::TStationModuleCorrections microphone = ReadStationModuleMemory(38, EepromImage(38, 27));
    const station::TStationCoefficients second = microphone.Coefficients.at({0, true});
    EXPECT_EQ(second.FastAboveRate, 1000);
    EXPECT_DOUBLE_EQ(second.FastGain, double(F(45)));
    EXPECT_NEAR(second.FastOffset, double(O(53)) / 1000 * double(F(45)), 1e-12);
    ASSERT_EQ(microphone.Excitation.count(QString()), 1u);
    EXPECT_DOUBLE_EQ(microphone.Excitation.at(QString()).Gain, double(F(105)));
    EXPECT_EQ(microphone.Excitation.at(QString()).Offset, 0.0);
    // The charge module's charge ranges read through their charge factor (RFactor[2][0] and
    // RFactor[3][0]) times the 10 V core's factor (RFactor[0][1]) and rate ratio (RSRDif[1]), on
    // either path, with no offset.
    const station::TStationModuleCorrections charge = ReadStationModuleMemory(12, EepromImage(12, 27));
    // The charge ranges are filed under numbers that start at StationChargeRangePath, so charge
    // range 0 does not collide with voltage range 0. Range 0 has the gain F(121) x F(45) x F(157),
    // and the same product is expected on both paths.
    for (const auto& [range, address] : {std::pair{0, 121}, std::pair{1, 137}})
        for (const bool second : {false, true}) {
            SCOPED_TRACE(testing::Message() << "charge range " << range << (second ? ", second path" : ""));
            const auto it = charge.Coefficients.find({station::StationChargeRangePath + range, second});
            ASSERT_NE(it, charge.Coefficients.end());
            EXPECT_NEAR(it->second.Gain, double(F(address)) * double(F(45)) * double(F(157)), 1e-12);
            EXPECT_EQ(it->second.Offset, 0.0);
        }
    // The high-speed charge module's 100000 pC range reads through the factor after its seven
    // voltage ranges (index 7: RFactor[3][1]), its other charge ranges through the next (index 8:
    // RFactor[0][2], in the block at 73), each times range 0's factor (RFactor[0][0]), with no
    // offset.
    const station::TStationModuleCorrections highSpeedCharge = ReadStationModuleMemory(19, EepromImage(19, 27));
    // Index 7 is row 7 % 4 = 3, column 7 / 4 = 1, at address 141; index 8 is row 0, column 2, at
    // 73. Ranges 1, 3 and 6 stand for the group that shares the factor at 73.
    for (const auto& [range, address] : {std::pair{0, 141}, std::pair{1, 73}, std::pair{3, 73}, std::pair{6, 73}}) {
        SCOPED_TRACE(testing::Message() << "high-speed charge range " << range);
        const auto it = highSpeedCharge.Coefficients.find({station::StationChargeRangePath + range, false});
        ASSERT_NE(it, highSpeedCharge.Coefficients.end());
        EXPECT_NEAR(it->second.Gain, double(F(address)) * double(F(41)), 1e-12);
        EXPECT_EQ(it->second.Offset, 0.0);
    }
    // The two-path low-voltage module's pairs serve up to 4999 S/s; above, each path's pair times
    // that path's rate ratio (RSRDif[1] at 157 the main path's, RSRDif[0] at 153 the second's).
    const station::TStationModuleCorrections lv2 = ReadStationModuleMemory(18, EepromImage(18, 27));
    // The three addresses are those of the factor, the offset and the rate ratio. For range 1 on
    // the main path the fast gain is F(61) x F(157), and the fast offset carries the ratio too,
    // because it is multiplied by the whole gain.
    for (const auto& [place, addresses] : {std::pair{std::pair{1, false}, std::array{61, 69, 157}},
                                           std::pair{std::pair{3, true}, std::array{137, 145, 153}}}) {
        SCOPED_TRACE(testing::Message() << "two-path low-voltage range " << place.first << (place.second ? ", second path" : ""));
        const auto it = lv2.Coefficients.find(place);
        ASSERT_NE(it, lv2.Coefficients.end());
        const double factor = double(F(addresses[0]));
        const double ratio = double(F(addresses[2]));
        EXPECT_EQ(it->second.FastAboveRate, 4999);
        EXPECT_NEAR(it->second.FastGain, factor * ratio, 1e-12);
        EXPECT_NEAR(it->second.FastOffset, double(O(addresses[1])) / 1000 * factor * ratio, 1e-12);
    }
    // Never adjusted (its ratios 1), it reads as set at every rate.
    for (const auto& [key, coefficients] :
         ReadStationModuleMemory(18, EepromImage(18, 27, TSimAmplEepromState::NotAdjusted)).Coefficients) {
        EXPECT_EQ(coefficients.FastGain, 1.0) << key.first << " " << key.second;
        EXPECT_EQ(coefficients.FastOffset, 0.0) << key.first << " " << key.second;
    }
    // A module that was never adjusted corrects nothing.
    const station::TStationModuleCorrections fresh =
        ReadStationModuleMemory(4, EepromImage(4, 27, TSimAmplEepromState::NotAdjusted));
    for (const auto& [key, coefficients] : fresh.Coefficients) {
        EXPECT_EQ(coefficients.Gain, 1.0) << key.first << " " << key.second;
        EXPECT_EQ(coefficients.Offset, 0.0) << key.first << " " << key.second;
    }
}

// The eight-output module's EEPROM keeps per output k its slow and fast factor at 41 + 16 k and
// 45 + 16 k, its slow and fast offset (volts) at 49 + 16 k and 53 + 16 k; the single-output
// module its one output's in the first DAC entry, at 73, 77, 81 and 85. The fast pair serves the
// rates of the converter's fast mode. Never adjusted, every output puts out the value set.
TEST(AmplEEPROM, TheStationsModuleReaderTakesEachOutputsPairsFromItsBlocks)
{
    const auto F = station::SimAmplEepromFactor;
    const auto O = station::SimAmplEepromOffset;
    // Type 7 has eight blocks from 41 on and type 40 a single one at 73, so the same steps within
    // a block serve both.
    const struct {
        std::uint8_t Type;
        std::size_t Outputs;
        int FirstBlock;
    } cases[] = {{7, 8, 41}, {40, 1, 73}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Type));
        const station::TStationModuleCorrections corrections = ReadStationModuleMemory(c.Type, EepromImage(c.Type, 27));
        ASSERT_EQ(corrections.Outputs.size(), c.Outputs);
        // A module that puts out signals has no readings to correct, so its pairs are in the
        // outputs list alone.
        EXPECT_TRUE(corrections.Coefficients.empty());
        for (int k = 0; k < int(c.Outputs); ++k) {
            SCOPED_TRACE(k);
            // For output 7 of type 7 the block starts at 41 + 16 x 7 = 153, with the fast factor
            // at 157 and the offsets at 161 and 165.
            const int block = c.FirstBlock + 16 * k;
            const station::TStationCoefficients& pair = corrections.Outputs[std::size_t(k)];
            EXPECT_DOUBLE_EQ(pair.Gain, double(F(block)));
            EXPECT_DOUBLE_EQ(pair.FastGain, double(F(block + 4)));
            // Unlike the offsets of the readings, an output's offset is taken as stored: it is
            // already in volts and is not multiplied by the factor.
            EXPECT_DOUBLE_EQ(pair.Offset, double(O(block + 8)));
            EXPECT_DOUBLE_EQ(pair.FastOffset, double(O(block + 12)));
            EXPECT_EQ(pair.FastAboveRate, station::StationOutputFastAboveRate);
        }
        const station::TStationModuleCorrections fresh =
            ReadStationModuleMemory(c.Type, EepromImage(c.Type, 27, TSimAmplEepromState::NotAdjusted));
        // A module that was never adjusted still lists all its outputs, with gain 1 and offset 0.
        // The excitation pairs in the tests below behave differently: there the list is empty.
        ASSERT_EQ(fresh.Outputs.size(), c.Outputs);
        for (const station::TStationCoefficients& pair : fresh.Outputs) {
            EXPECT_EQ(pair.Gain, 1.0);
            EXPECT_EQ(pair.Offset, 0.0);
            EXPECT_EQ(pair.FastGain, 1.0);
            EXPECT_EQ(pair.FastOffset, 0.0);
        }
    }
}

// The high-speed bridge module (type 14) keeps its pairs where the strain-gauge module does.
TEST(AmplEEPROM, TheStationsStrainGaugeModuleDrivesItsExcitationThroughItsPairs)
{
    const auto F = station::SimAmplEepromFactor;
    const auto O = station::SimAmplEepromOffset;
    for (const std::uint8_t type : {4, 14}) {
        SCOPED_TRACE(int(type));
        const station::TStationModuleCorrections corrections = ReadStationModuleMemory(type, EepromImage(type, 27));
        const QString current = QLatin1String(station::StationExcitationCurrentType);
        // The voltage pair is filed under two names and must be found under both. The current
        // pairs are filed under the current's name with the range digit appended. The size check
        // below makes these four the complete list.
        const struct {
            QString Type;
            int FactorAddress; // where the builder put the factor and the offset the pair takes
            int OffsetAddress;
            double Scale;      // range 0 of the current keeps its factor per 10 mA
        } cases[] = {
            {QString(), 105, 109, 1},
            {QStringLiteral("DC"), 105, 109, 1},
            {current + QLatin1Char('0'), 113, 117, 10},
            {current + QLatin1Char('1'), 180, 184, 1},
        };
        EXPECT_EQ(corrections.Excitation.size(), std::size(cases));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Type.toStdString());
            const auto it = corrections.Excitation.find(c.Type);
            ASSERT_NE(it, corrections.Excitation.end());
            // driven = (set + offset) x factor (x 10 for range 0 of the current)
            const double gain = double(F(c.FactorAddress)) * c.Scale;
            // The scale is part of the gain, and the offset is multiplied by that gain, so for
            // range 0 of the current both come out ten times larger. There is no division by 1000
            // here, in contrast to the offsets of the readings.
            EXPECT_DOUBLE_EQ(it->second.Gain, gain);
            EXPECT_NEAR(it->second.Offset, double(O(c.OffsetAddress)) * gain, 1e-9);
        }
        // Never adjusted, the output is driven as set.
        EXPECT_TRUE(ReadStationModuleMemory(type, EepromImage(type, 27, TSimAmplEepromState::NotAdjusted)).Excitation.empty());
    }
    // The multi-function bridge module (each of its kinds) keeps the voltage pair alone (it has no
    // current source).
    for (const std::uint8_t kind : {2, 8, 21}) {
        SCOPED_TRACE(testing::Message() << "module type " << int(kind));
        const station::TStationModuleCorrections multi = ReadStationModuleMemory(kind, EepromImage(kind, 27));
        // Two entries are the one voltage pair under its two names. A larger count would mean that
        // a current pair had been taken from bytes that hold none on these types.
        EXPECT_EQ(multi.Excitation.size(), 2u);
        for (const QString& type : {QString(), QStringLiteral("DC")}) {
            const auto it = multi.Excitation.find(type);
            ASSERT_NE(it, multi.Excitation.end());
            EXPECT_DOUBLE_EQ(it->second.Gain, double(F(105)));
            EXPECT_NEAR(it->second.Offset, double(O(109)) * double(F(105)), 1e-9);
        }
    }
    // Other types keep no excitation pairs here.
    EXPECT_TRUE(ReadStationModuleMemory(16, EepromImage(16, 27)).Excitation.empty());
}

// The high-density bridge module keeps the excitation voltage pair of each of its two channels:
// the first channel's at 105 and 109, the second channel's at 19 and 23. It has no current pairs.
TEST(AmplEEPROM, TheStationsHighDensityBridgeModuleDrivesEachChannelsExcitationThroughItsOwnPair)
{
    const auto F = station::SimAmplEepromFactor;
    const auto O = station::SimAmplEepromOffset;
    const station::TStationModuleCorrections corrections = ReadStationModuleMemory(9, EepromImage(9, 27));
    const struct {
        const char* Name;
        // A reference into the corrections read above, so those must outlive this table. The two
        // channels can then share one set of checks.
        const std::map<QString, station::TStationCoefficients>& Pairs;
        int FactorAddress;
        int OffsetAddress;
    } cases[] = {
        {"first channel", corrections.Excitation, 105, 109},
        {"second channel", corrections.SecondChannelExcitation, 19, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each channel has its voltage pair under two names and nothing else, so a current pair in
        // either map would fail here.
        ASSERT_EQ(c.Pairs.size(), 2u);
        for (const QString& type : {QString(), QStringLiteral("DC")}) {
            const auto it = c.Pairs.find(type);
            ASSERT_NE(it, c.Pairs.end()) << type.toStdString();
            EXPECT_DOUBLE_EQ(it->second.Gain, double(F(c.FactorAddress)));
            EXPECT_NEAR(it->second.Offset, double(O(c.OffsetAddress)) * double(F(c.FactorAddress)), 1e-9);
        }
    }
    const station::TStationModuleCorrections fresh =
        ReadStationModuleMemory(9, EepromImage(9, 27, TSimAmplEepromState::NotAdjusted));
    EXPECT_TRUE(fresh.Excitation.empty());
    EXPECT_TRUE(fresh.SecondChannelExcitation.empty());
}

TEST(AmplEEPROM, TheStationsUniversalModuleDrivesItsIEPESourceThroughItsPair)
{
    const auto F = station::SimAmplEepromFactor;
    const auto O = station::SimAmplEepromOffset;
    const station::TStationModuleCorrections corrections = ReadStationModuleMemory(42, EepromImage(42, 27));
    // The IEPE pair of the first block (factor at 73, offset in mA at 77): (set + offset) x factor.
    const auto it = corrections.Excitation.find(QLatin1String(station::StationIEPECurrentType));
    ASSERT_NE(it, corrections.Excitation.end());
    EXPECT_DOUBLE_EQ(it->second.Gain, double(F(73)));
    EXPECT_NEAR(it->second.Offset, double(O(77)) * double(F(73)), 1e-9);
    // Its excitation voltage and both current ranges as the strain-gauge module's.
    const QString current = QLatin1String(station::StationExcitationCurrentType);
    // Just the presence of these entries is checked. Their values are worked out for types 4 and
    // 14 in the strain-gauge test above.
    for (const QString& type : {QString(), current + QLatin1Char('0'), current + QLatin1Char('1')})
        EXPECT_EQ(corrections.Excitation.count(type), 1u) << type.toStdString();
    EXPECT_TRUE(corrections.TwoPaths);
    EXPECT_TRUE(ReadStationModuleMemory(42, EepromImage(42, 27, TSimAmplEepromState::NotAdjusted)).Excitation.empty());
}

TEST(AmplEEPROM, ReadFailuresEndTheSequenceWithStep31)
{
    {
        SCOPED_TRACE("one bridge resistor");
        auto image = EepromImage(16, 27);
        // The byte at 19 is the number of bridge resistors, and a count of 1 is not accepted. The
        // read then fails as a whole with 1064 instead of going on without the resistors.
        image[19] = 1;
        TAmplBusStation station;
        PlugEepromModule(station, 16, image);
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        EXPECT_EQ(entry.ReadStatus(false), 1064);
        EXPECT_EQ(entry.GetLastErrorID(), 31);
        // A failed read clears the module type, so the entry looks like an empty slot and not like
        // a module with half its values.
        EXPECT_EQ(entry.AmplStruc().ModuleType, 0);
    }
    {
        SCOPED_TRACE("a refused block");
        TAmplBusStation station;
        PlugEepromModule(station, 16, EepromImage(16, 27), 0x0100, [](station::TSimAmplModule& m) {
            // The refusal is tied to one exact request, 8 bytes at 105, so the header and the
            // blocks before it are still read normally.
            m.Memory.RefusedFrames.push_back({154, AmplBytes({105, 8})});
        });
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        station.Sim().ClearFrames();
        EXPECT_EQ(entry.ReadStatus(false), 13); // a read refused: no data
        EXPECT_EQ(entry.GetLastErrorID(), 31);
        const auto reads = EepromReads(station);
        // The last element is looked at next, which needs a list that is not empty.
        ASSERT_FALSE(reads.empty());
        // The refused request is the last one sent, so the blocks that follow it, such as those at
        // 121 and 137, were not asked for.
        EXPECT_EQ(reads.back(), QStringLiteral("105/8"));
    }
}

} // namespace
} // namespace velmora::amplifiers
