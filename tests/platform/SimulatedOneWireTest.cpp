// The simulated 1-Wire line on its own: ROM codes with the CRC-8 of the published example, the
// Read Memory stream that runs on until the next reset, the copy that needs the strong pull-up,
// the EPROM's CRC before its data, and the adapter's controller under its fixed ROM code.
#include "platform/station/usb/SimulatedOneWire.h"

#include <gtest/gtest.h>

namespace velmora::platform::station {
namespace {

QByteArray OneWireTestBytes(std::initializer_list<int> AValues)
{
    QByteArray result;
    for (int v : AValues)
        result.append(static_cast<char>(v));
    return result;
}

TEST(SimulatedOneWire, RomCodeCarriesTheCrc8OfThePublishedExample)
{
    // The application note's example: family 02, serial 00 00 00 01 B8 1C, CRC A2.
    TSimOneWireLine line;
    line.SetChip(std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(0x02, {0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00})));
    ASSERT_TRUE(line.Reset());
    line.Write(OneWireTestBytes({0x33}));
    EXPECT_EQ(line.Read(8), OneWireTestBytes({0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2}));
    line.SetFaults(sowNoPresence);
    EXPECT_FALSE(line.Reset());
    TSimOneWireLine empty;
    EXPECT_FALSE(empty.Reset());
}

TEST(SimulatedOneWire, ReadMemoryRunsOnUntilTheNextReset)
{
    TSimOneWireLine line;
    auto chip = std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(0x2D, {1, 2, 3, 4, 5, 6}));
    for (int i = 0; i < chip->Memory.size(); ++i)
        chip->Memory[i] = static_cast<char>(i);
    line.SetChip(chip);
    ASSERT_TRUE(line.Reset());
    line.Write(OneWireTestBytes({0xCC, 0xF0, 0x7E, 0x00}));
    EXPECT_EQ(line.Read(2), OneWireTestBytes({0x7E, 0x7F}));
    EXPECT_EQ(line.Read(2), OneWireTestBytes({0x80, 0x81}));
    line.Read(6);
    EXPECT_EQ(line.Read(2), OneWireTestBytes({0xFF, 0xFF})); // past the address map
    ASSERT_TRUE(line.Reset());
    EXPECT_EQ(line.Read(1), OneWireTestBytes({0xFF})); // no stream after a reset
}

TEST(SimulatedOneWire, CopyScratchpadNeedsTheAuthorisationAndTheStrongPullUp)
{
    const struct {
        const char* Name;
        int ES;
        bool Strong;
        bool Copied;
    } cases[] = {
        {"authorised with pull-up", 0x07, true, true},
        {"without pull-up", 0x07, false, false},
        {"wrong ending offset", 0x06, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimOneWireLine line;
        line.SetChip(std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(0x2D, {1, 2, 3, 4, 5, 6})));
        ASSERT_TRUE(line.Reset());
        line.Write(OneWireTestBytes({0xCC, 0x0F, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}));
        line.Read(2);
        ASSERT_TRUE(line.Reset());
        line.Write(OneWireTestBytes({0xCC, 0xAA}));
        EXPECT_EQ(line.Read(3), OneWireTestBytes({0x08, 0x00, 0x07}));
        ASSERT_TRUE(line.Reset());
        line.Write(OneWireTestBytes({0xCC, 0x55, 0x08, 0x00}));
        line.Write(OneWireTestBytes({c.ES}), c.Strong);
        EXPECT_EQ(line.Read(1), OneWireTestBytes({c.Copied ? 0xAA : 0xFF}));
        EXPECT_EQ(line.ChipState().Memory.mid(8, 8),
                  c.Copied ? OneWireTestBytes({1, 2, 3, 4, 5, 6, 7, 8}) : QByteArray(8, char(0xFF)));
        ASSERT_TRUE(line.Reset());
        line.Write(OneWireTestBytes({0xCC, 0xAA}));
        EXPECT_EQ(line.Read(3), OneWireTestBytes({0x08, 0x00, c.Copied ? 0x87 : 0x07}));
    }
}

TEST(SimulatedOneWire, EpromSendsTheCrcOfCommandAndAddressBeforeItsData)
{
    TSimOneWireLine line;
    auto chip = std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(0x09, {1, 2, 3, 4, 5, 6}));
    chip->Memory[0] = 0x42;
    line.SetChip(chip);
    ASSERT_TRUE(line.Reset());
    line.Write(OneWireTestBytes({0xCC, 0xF0, 0x00, 0x00}));
    // 0x8D: the 1-Wire CRC-8 of F0 00 00 (the same routine gives A2 for the example ROM above).
    EXPECT_EQ(line.Read(2), OneWireTestBytes({0x8D, 0x42}));
    EXPECT_FALSE(line.WriteBlock(0, OneWireTestBytes({1})));
}

TEST(SimulatedOneWire, AdapterControllerAnswersUnderItsRomCode)
{
    TSimOneWireLine line;
    auto adapter = std::make_shared<TSimOneWireAdapter>();
    adapter->Status = 0x04;
    adapter->BiasVoltage = 0x1234;
    line.SetAdapter(adapter);
    const QByteArray match = OneWireTestBytes({0x55, 0xFF, 'K', 'V', 'I', 'A', 'C', 'C', 0x9B});
    ASSERT_TRUE(line.Reset());
    line.Write(match + OneWireTestBytes({'S'}));
    EXPECT_EQ(line.Read(2), OneWireTestBytes({0x12, 0x34}));
    ASSERT_TRUE(line.Reset());
    line.Write(OneWireTestBytes({0x55, 0xFF, 'K', 'V', 'I', 'A', 'C', 'C', 0x9C, '?'}));
    EXPECT_EQ(line.Read(1), OneWireTestBytes({0xFF})); // another ROM code: nobody answers
}

} // namespace
} // namespace velmora::platform::station
