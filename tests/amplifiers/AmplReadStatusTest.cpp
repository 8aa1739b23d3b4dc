// The complete status read against the simulated module: unknown types, the second channel,
// failing steps with their numbers, the range and filter tables and their codings, the
// corrections sent after the read; the firmware query; the diagnostic reads; the bootloader.
#include "AmplifierStation.h"

#include "core/runtime/Exception.h"
#include "devices/KVDaqConst.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace velmora::amplifiers {
namespace {

using namespace ampltests;
using station::TSimAmplFrame;
using TFrames = std::vector<TSimAmplFrame>;

// Builds a bus with a single module in slot 0. The module must be complete before Init, because
// building the bus already reads it and may send corrections to it; tests that look at a later
// read therefore judge the module's state after that first one. ASetUp may be null and runs after
// the defaults, so it can override each of them.
void PlugReadModule(TAmplBusStation& AStation, std::uint8_t AType, std::uint16_t AFWVersion,
                    const std::function<void(station::TSimAmplModule&)>& ASetUp)
{
    station::TSimAmplModule module;
    module.ModuleType = AType;
    module.FWVersion = AFWVersion;
    module.Serial = 0x4711;
    if (ASetUp)
        ASetUp(module);
    AStation.Sim().Plug(0, module);
    AStation.Init();
}

// Collects the distinct command codes sent to slot 0 since the frame log was last cleared. Order
// and repeats are lost, so it suits questions such as "was this code sent at all"; tests that care
// about order use Frames directly.
std::set<int> ReadStatusSentCodes(TAmplBusStation& AStation)
{
    std::set<int> result;
    for (const auto& frame : AStation.Sim().Frames(0))
        result.insert(frame.Cmd);
    return result;
}

TEST(AmplReadStatus, UnknownTypesAndTypeHundredStopAfterTheTypeQuery)
{
    for (std::uint8_t type : {30, 100}) {
        SCOPED_TRACE(int(type));
        TAmplBusStation station;
        PlugReadModule(station, type, 0x0100, nullptr);
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        // Stopping early counts as success: the read returns 0 and records no serial number,
        // although the module has one.
        EXPECT_EQ(entry.ReadStatus(false), 0);
        EXPECT_EQ(station.Sim().Frames(0), (TFrames{Frame(167)}));
        // The two types end alike on the bus but not in the record: the unknown type 30 is
        // replaced by 0, while 100 is kept.
        EXPECT_EQ(entry.AmplStruc().ModuleType, type == 30 ? 0 : 100);
        EXPECT_EQ(entry.AmplStruc().SerialNumber1, 0u);
    }
}

TEST(AmplReadStatus, TheSecondChannelTakesTheMastersIdentityAndTables)
{
    TAmplBusStation station;
    PlugReadModule(station, 9, 0x0100, [](station::TSimAmplModule& m) {
        m.Memory.Ranges = {10, 5, 0xFFF6};
        // Gives sub-channel 1 a base mode of its own. It is the value that must not be copied from
        // the first channel, hence 2 against 1 at the end of the test.
        m.Settings[1][177] = AmplBytes({2});
    });
    TKVAmplStatus& first = *station.Bus.AmplList()[0];
    TKVAmplStatus& second = *station.Bus.AmplList()[1];
    ASSERT_EQ(second.SubChannelIndex(), 1);
    EXPECT_EQ(first.AmplStruc().SerialNumber1, 0x4711u);
    // Has to hold before the tables are compared below; two tables that were both left at their
    // defaults would be equal too.
    ASSERT_EQ(first.AmplStruc().NoOfRanges, 3);
    ASSERT_EQ(first.ReadStatus(false), 0); // leaves sub-channel 0 active
    // The log must hold the second channel's read alone, since the first channel's read does send
    // the identity and table queries that are excluded below.
    station.Sim().ClearFrames();
    ASSERT_EQ(second.ReadStatus(false), 0);
    const std::set<int> sent = ReadStatusSentCodes(station);
    for (int code : {167, 230, 163, 170, 166, 154, 155, 156, 157, 158, 187})
        EXPECT_EQ(sent.count(code), 0u) << code;
    // Sub-channel 0 is still active, so the second channel has to select itself before its first
    // query; otherwise the answers would belong to the wrong channel.
    EXPECT_EQ(station.Sim().Frames(0).front(), Frame(229, {1}));
    // The base mode is a setting of the channel and is still asked for, unlike the identity and
    // the tables.
    EXPECT_EQ(sent.count(178), 1u);
    EXPECT_EQ(second.AmplStruc().SerialNumber1, 0x4711u);
    EXPECT_EQ(second.AmplStruc().FWVersion, 0x0100u);
    EXPECT_EQ(second.AmplStruc().Ranges, first.AmplStruc().Ranges);
    EXPECT_EQ(second.BaseMode(), 2);
    EXPECT_EQ(first.BaseMode(), 1);
}

TEST(AmplReadStatus, FailingStepsClearTheRecordAndNameTheStep)
{
    using M = station::TSimAmplModule;
    // Result is the return value of the read and Step the number left in GetLastErrorID. A refused
    // command gives 13 and a table count outside the permitted limits 1064, so the same result can
    // come from several steps and only the step number tells them apart.
    const struct {
        const char* Name;
        std::uint8_t Type;
        std::uint16_t FWVersion;
        std::function<void(M&)> SetUp;
        std::int32_t Result;
        std::int32_t Step;
    } cases[] = {
        {"base mode 0", 1, 0x0100, [](M& m) { m.Settings[0][177] = AmplBytes({0}); }, 11, 6},
        {"no ranges", 1, 0x0100, [](M& m) { m.Memory.Ranges.clear(); }, 1064, 10},
        {"sixteen ranges", 1, 0x0100, [](M& m) { m.Memory.Ranges.assign(16, 10); }, 1064, 10},
        {"five ranges, page 1 refused", 1, 0x0100,
         [](M& m) {
             m.Memory.Ranges.assign(5, 10);
             // Refuses code 156 only when its data is 1. Page 0 is still answered, so the read
             // breaks off with half of the range table already fetched.
             m.Memory.RefusedFrames.push_back({156, AmplBytes({1})});
         },
         13, 10},
        {"refused serial number", 1, 0x0100, [](M& m) { m.Memory.Refused.insert(163); }, 13, 3},
        {"five low-pass filters", 8, 0x0100, [](M& m) { m.Memory.LowPass.assign(5, 100); }, 1064, 12},
        {"nine high-pass filters", 22, 0x0100, [](M& m) { m.Memory.HighPass.assign(9, 1); }, 1064, 9},
        {"refused base mode", 1, 0x0100, [](M& m) { m.Memory.Refused.insert(178); }, 13, 6},
        {"refused input single", 16, 0x0100, [](M& m) { m.Memory.Refused.insert(202); }, 13, 19},
        {"refused self check", 16, 0x0100, [](M& m) { m.Memory.Refused.insert(246); }, 13, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TAmplBusStation station;
        PlugReadModule(station, c.Type, c.FWVersion, c.SetUp);
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        // The bus build has already read this module once; the read is repeated here to get its
        // return value.
        EXPECT_EQ(entry.ReadStatus(false), c.Result);
        EXPECT_EQ(entry.GetLastErrorID(), c.Step);
        // The type query had succeeded in each of these cases, yet the type is gone: a failure at
        // a late step such as 29 also discards all that was read before it.
        EXPECT_EQ(entry.AmplStruc().ModuleType, 0);
        EXPECT_EQ(entry.AmplStruc().SerialNumber1, 0u);
    }
}

TEST(AmplReadStatus, RangePagesAndCodes)
{
    TAmplBusStation station;
    PlugReadModule(station, 1, 0x0100, [](station::TSimAmplModule& m) {
        // The words are signed 16-bit numbers. Positive ones are the range itself, negative ones
        // hundredths of it: 0xFFF6 is -10 and gives 0.1, 0x8000 is -32768 and gives 327.68. The
        // latter needs a wider type, as +32768 does not fit into 16 bits. 0x7FFF is the largest
        // positive value and stays 32767.
        m.Memory.Ranges = {0xFFF6, 0x8000, 0x7FFF, 10, 1};
    });
    TKVAmplStatus& entry = *station.Bus.AmplList()[0];
    station.Sim().ClearFrames();
    ASSERT_EQ(entry.ReadStatus(false), 0);
    TFrames pages;
    for (const auto& frame : station.Sim().Frames(0))
        if (frame.Cmd == 156)
            pages.push_back(frame);
    // Five ranges do not fit on one page, so exactly two pages are requested, in ascending order.
    EXPECT_EQ(pages, (TFrames{Frame(156, {0}), Frame(156, {1})}));
    const devices::TKVAmplStatusStruc r = entry.AmplStruc();
    EXPECT_EQ(r.NoOfRanges, 5);
    EXPECT_FLOAT_EQ(r.Ranges[0], 0.1f);
    EXPECT_FLOAT_EQ(r.Ranges[1], 327.68f);
    EXPECT_EQ(r.Ranges[2], 32767.0f);
    EXPECT_EQ(r.Ranges[4], 1.0f);
    EXPECT_EQ(r.Ranges[5], 1.0f); // page 1's values are past the count
}

TEST(AmplReadStatus, FiltersAndTheCorrectionsSentAfterTheRead)
{
    {
        SCOPED_TRACE("filter index past the list: corrected to 0 and sent");
        TAmplBusStation station;
        PlugReadModule(station, 8, 0x0100, [](station::TSimAmplModule& m) {
            m.Memory.LowPass = {1000, 0xFFFF};
            // The module counts its filters from 1, the record from 0. A stored 3 therefore means
            // index 2, which lies past a list of two filters.
            m.Settings[0][200] = AmplBytes({3});
        });
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        // The bus build read the module and sent the correction.
        EXPECT_EQ(entry.AmplStrucOnModule().FilterIndex, 0);
        EXPECT_EQ(entry.AmplStruc().FilterRanges[1], -1);
        // Index 0 goes out as 1, again because of the different counting.
        EXPECT_EQ(station.Sim().Module(0)->Settings[0].at(200), AmplBytes({1}));
        // What the module holds now reads back unchanged: nothing more to send.
        station.Sim().ClearFrames();
        // The correction has to settle: a second read must find a valid index and send no 200
        // again, or each read would write to the module.
        ASSERT_EQ(entry.ReadStatus(false), 0);
        const auto again = station.Sim().Frames(0);
        EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const TSimAmplFrame& f) { return f.Cmd == 200; }), 0);
    }
    {
        SCOPED_TRACE("high-pass codes");
        TAmplBusStation station;
        PlugReadModule(station, 22, 0x0100, [](station::TSimAmplModule& m) {
            // High-pass codes are scaled the other way round from the ranges: positive values are
            // multiplied by 100, so 10 becomes 1000, and negative ones give their plain amount, so
            // -5 becomes 5. Zero stays zero, and the places after the sixth keep 0.
            m.Memory.HighPass = {-5, 10, 0, -1, 7, 3};
        });
        const devices::TKVAmplStatusStruc r = station.Bus.AmplList()[0]->AmplStruc();
        EXPECT_EQ(r.NrHPFilters, 6);
        const std::array<std::int32_t, 8> expected{5, 1000, 0, 1, 700, 300, 0, 0};
        EXPECT_EQ(r.HPFilterRanges, expected);
    }
    {
        SCOPED_TRACE("type 42: one custom filter against two of the module");
        TAmplBusStation station;
        station::TSimAmplEepromRecord record;
        record.ModuleType = 42;
        PlugReadModule(station, 42, 0x0100, [&](station::TSimAmplModule& m) {
            m.Memory.Eeprom = station::MakeSimAmplEeprom(record, station::TSimAmplEepromState::Adjusted);
            // The EEPROM record supplies one custom filter, so a module list of two does not match
            // it. The read fails with the same result and step as a high-pass list that is too
            // long.
            m.Memory.HighPass = {10, 100};
        });
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        EXPECT_EQ(entry.ReadStatus(false), 1064);
        EXPECT_EQ(entry.GetLastErrorID(), 9);
    }
    {
        SCOPED_TRACE("type 42: the custom filter replaces the first of one");
        TAmplBusStation station;
        station::TSimAmplEepromRecord record;
        record.ModuleType = 42;
        PlugReadModule(station, 42, 0x0100, [&](station::TSimAmplModule& m) {
            m.Memory.Eeprom = station::MakeSimAmplEeprom(record, station::TSimAmplEepromState::Adjusted);
        });
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        // 160 is also the value that the offline data gives for type 42.
        EXPECT_EQ(entry.AmplStruc().HPFilterRanges[0], 160);
    }
    {
        SCOPED_TRACE("charge filters: 215 refused, 192 answers");
        TAmplBusStation station;
        PlugReadModule(station, 12, 0x0201, [](station::TSimAmplModule& m) {
            // The list query 215 is optional: its refusal leaves the count at 0 and the read still
            // returns 0. The index is kept at 1 all the same, so it is not checked against the
            // count as the low-pass index is.
            m.Memory.Refused.insert(215);
            m.Settings[0][207] = AmplBytes({1});
        });
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        EXPECT_EQ(entry.ReadStatus(false), 0);
        EXPECT_EQ(entry.AmplStruc().CHGNrHPFilters, 0);
        EXPECT_EQ(entry.AmplStruc().CHGHPFilterIndex, 1);
    }
    {
        SCOPED_TRACE("the disabled probe refused");
        TAmplBusStation station;
        PlugReadModule(station, 1, 0x0100, [](station::TSimAmplModule& m) { m.Memory.Refused.insert(129); });
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        EXPECT_EQ(entry.ReadStatus(false), 0);
        EXPECT_FALSE(entry.SupportsDisabledFlag());
        EXPECT_EQ(entry.AmplStruc().Disabled, 0);
        // A refused 129 only means that the module has no such flag. The refusal must not remain
        // as the last error, or a successful read would look like a failed one.
        EXPECT_EQ(entry.GetLastErrorID(), 0);
    }
    {
        SCOPED_TRACE("type 38: an excitation of 100 is corrected to 0 and sent");
        TAmplBusStation station;
        PlugReadModule(station, 38, 0x0100,
                       [](station::TSimAmplModule& m) { m.Settings[0][185] = AmplBytes({100, 0}); });
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        // Checks the module's own setting, which shows that the correction was really sent and not
        // just made in the record.
        EXPECT_EQ(station.Sim().Module(0)->Settings[0].at(185), AmplBytes({0, 0}));
        EXPECT_EQ(entry.STG_Voltage(), 0);
    }
}

TEST(AmplReadStatus, NewFirmwareNeededBelow21OnChargeModules)
{
    // The high byte is the major and the low byte the minor number, so 0x0201 is 2.1 and the first
    // that suffices for type 12. Type 2 has no such limit and accepts even 1.0.
    const struct {
        std::uint8_t Type;
        std::uint16_t FWVersion;
        bool Needed;
    } cases[] = {{12, 0x0200, true}, {12, 0x0201, false}, {19, 0x0105, true}, {2, 0x0100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Type) << " " << c.FWVersion);
        TAmplBusStation station;
        PlugReadModule(station, c.Type, c.FWVersion, nullptr);
        EXPECT_EQ(station.Bus.AmplList()[0]->NewFwNeeded(), c.Needed);
    }
}

TEST(AmplReadStatus, InitConnectionFillsEveryRecord)
{
    TAmplBusStation station;
    PlugReadModule(station, 16, 0x0105, [](station::TSimAmplModule& m) {
        m.HWVersion = 0x02010304;
        m.Memory.Ranges = {0xFFF6, 1, 10};
    });
    TKVAmplStatus& entry = *station.Bus.AmplList()[0];
    EXPECT_EQ(entry.AmplStruc().SerialNumber1, 0x4711u);
    EXPECT_EQ(entry.FWVersion(), QStringLiteral("1.5"));
    EXPECT_EQ(entry.HWVersion(), QStringLiteral("2.1.3.4"));
    EXPECT_EQ(entry.AmplStruc().NoOfRanges, 3);
    // Nothing may be pending after the build: the wanted status and the status known to be on the
    // module agree.
    EXPECT_TRUE(entry.SameStatus(entry.AmplStrucOnModule()));
}

TEST(AmplDiagnostics, OneCommandQueries)
{
    TAmplBusStation station;
    PlugReadModule(station, 42, 0x0100, nullptr);
    TKVAmplStatus& entry = *station.Bus.AmplList()[0];
    // Plugs a changed copy of the current module back into slot 0 while the bus and the entry stay
    // as they are. Changes add up, because each copy starts from the previous one; the refusal of
    // 244, for example, lasts until the end of the test.
    auto setMemory = [&](const std::function<void(station::TSimAmplModuleMemory&)>& AChange) {
        auto module = *station.Sim().Module(0);
        AChange(module.Memory);
        station.Sim().Plug(0, module);
    };

    station.Sim().ClearFrames();
    EXPECT_EQ(entry.ReadEcho(AmplBytes({1, 2, 3})), 0);
    // The echo data is preceded by its length, here 3.
    EXPECT_EQ(station.Sim().Frames(0), (TFrames{Frame(85, {3, 1, 2, 3})}));
    setMemory([](auto& m) { m.EchoReply = AmplBytes({1, 2}); });
    EXPECT_EQ(entry.ReadEcho(AmplBytes({1, 2, 3})), 13);
    station.Sim().ClearFrames();
    // Empty data is rejected before anything is sent, as the empty frame log shows.
    EXPECT_THROW(entry.ReadEcho(QByteArray()), core::ERangeError);
    EXPECT_TRUE(station.Sim().Frames(0).empty());

    EXPECT_EQ(entry.ReadUpTime(), QStringLiteral("300:5:7"));
    setMemory([](auto& m) { m.Refused.insert(244); });
    // This query returns text and no error code, so a refusal appears as an empty string.
    EXPECT_EQ(entry.ReadUpTime(), QString());

    std::int32_t teds = -5, power = -5;
    // The length of the reply decides how it is read. With three bytes the results are 1 and 0,
    // not the leading 4 and 9; with two bytes those same values are taken directly.
    setMemory([](auto& m) { m.InputStatus = AmplBytes({4, 9, 1}); });
    EXPECT_EQ(entry.ReadInputStatus(teds, power), 0);
    EXPECT_EQ(teds, 1);
    EXPECT_EQ(power, 0);
    setMemory([](auto& m) { m.InputStatus = AmplBytes({4, 9}); });
    EXPECT_EQ(entry.ReadInputStatus(teds, power), 0);
    EXPECT_EQ(teds, 4);
    EXPECT_EQ(power, 9);

    std::int32_t status = 0;
    setMemory([](auto& m) { m.InputStatus = AmplBytes({6}); });
    EXPECT_EQ(entry.ReadPowerTesterStatus(status), 0);
    EXPECT_EQ(status, 6);

    bool valid = false;
    float bias = 0.0f;
    EXPECT_EQ(entry.ReadBiasVoltage(valid, bias), 0);
    EXPECT_TRUE(valid);
    // 151 / 151.19 is about 0.9987 and 1 / 1.39 about 0.7194, together 1.718. The narrow tolerance
    // checks the formula, the next line its rounded result.
    EXPECT_NEAR(bias, 151 / 151.19 + 1 / 1.39, 1e-6);
    EXPECT_NEAR(bias, 1.718, 0.001);

    std::uint16_t volts = 1, current = 2;
    EXPECT_EQ(entry.ReadBRVolCurrent(volts, current), 0);
    EXPECT_EQ(volts, 10000);
    EXPECT_EQ(current, 100);
    setMemory([](auto& m) { m.BridgeVolCurrent = AmplBytes({1, 2}); });
    volts = 1;
    EXPECT_EQ(entry.ReadBRVolCurrent(volts, current), 13);
    // A reply that is too short leaves the caller's value alone: volts keeps the 1 set just
    // before. The power tester query below behaves differently and sets its result to -1 on
    // failure.
    EXPECT_EQ(volts, 1);

    // A transport time-out is 13 too (last: the FPGA stays silent).
    station.Slave.Device->InjectFault({station::sfFpgaSilent, -1, 20});
    EXPECT_EQ(entry.ReadPowerTesterStatus(status), 13);
    EXPECT_EQ(status, -1);

    TAmplBusStation other;
    PlugReadModule(other, 14, 0x0100, nullptr);
    other.Sim().ClearFrames();
    // Set to true so that the call has to write false. For type 14 the query succeeds without
    // sending anything, so callers must look at the flag and not only at the return value.
    valid = true;
    EXPECT_EQ(other.Bus.AmplList()[0]->ReadBiasVoltage(valid, bias), 0);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(other.Sim().Frames(0).empty());
}

TEST(AmplBootloader, EntryByVariantBlocksAndReturn)
{
    for (std::uint8_t variant : {0, 3}) {
        SCOPED_TRACE(int(variant));
        TAmplBusStation station;
        PlugReadModule(station, 1, 0x0100, [&](station::TSimAmplModule& m) { m.Memory.HardwareVariant = variant; });
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        for (std::uint8_t cmd : {84, 87, 88}) {
            // Maps a command to the variant it belongs to: 84 to 0, 87 to 1 and 88 to 2. Commands
            // of a different variant must be refused with 1, and the matching one is left out here
            // because it would start the bootloader too early.
            if (cmd - (cmd == 84 ? 84 : 86) != variant) {
                EXPECT_EQ(entry.SendCmd(cmd, QByteArray(), 50, false), 1) << int(cmd);
            }
        }
        const std::uint8_t entryCmd = variant == 0 ? 84 : 89;
        if (variant == 3) {
            EXPECT_EQ(entry.SendCmd(84, QByteArray(), 50, false), 1);
        }
        ASSERT_EQ(entry.SendCmd(entryCmd, QByteArray(), 50, false), 0);
        QByteArray reply;
        EXPECT_NE(entry.SendReadCmd(167, reply, QByteArray(), 0, false), 0); // the application is not running

        // Running XOR over the 64 data bytes; the two leading bytes of each block are not
        // included.
        std::uint8_t expected = 0;
        for (int block = 0; block < 8; ++block) {
            // The second byte is the block's start in the flash, from 0 up to 56 for the last
            // block.
            QByteArray data = AmplBytes({0, block * 8});
            for (int i = 0; i < 8; ++i) {
                const auto b = static_cast<std::uint8_t>(block * 31 + i * 7 + 1);
                data.append(static_cast<char>(b));
                expected ^= b;
            }
            if (block < 7) {
                EXPECT_EQ(entry.SendCmd(80, data, 0, true), 0);
            } else {
                // Only the last block is sent with a reply being read; it carries the checksum of
                // all eight blocks, not just of this one.
                ASSERT_EQ(entry.SendReadCmd(80, reply, data, 100, false), 0);
                EXPECT_EQ(reply, AmplBytes({expected}));
            }
        }
        const auto flash = station.Sim().Module(0)->Memory.Flash;
        EXPECT_EQ(flash[0], 1);
        // Block 7, byte 7 lands at 56 + 7 = 63. Its value 217 + 49 + 1 = 267 wraps to 11 in a
        // byte, hence the cast.
        EXPECT_EQ(flash[63], static_cast<std::uint8_t>(7 * 31 + 7 * 7 + 1));

        ASSERT_EQ(entry.SendCmd(83, QByteArray(), 50, false), 0);
        // The type query failed while the bootloader ran; that it answers 1 again proves the
        // return to the application.
        ASSERT_EQ(entry.SendReadCmd(167, reply, QByteArray(), 0, false), 0);
        EXPECT_EQ(reply, AmplBytes({1}));
    }
}

} // namespace
} // namespace velmora::amplifiers
