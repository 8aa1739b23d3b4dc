// The repair of the configuration area on a simulated slave: words 0-1 and the checksum byte of
// word 7 written together, the rest kept. The expected checksums were computed apart from this
// code (a bitwise CRC-8, polynomial 0x07, initial 0xFF, in Python) over the words shown.
#include "ethercat/transport/EthercatSlaveEeprom.h"

#include "ethercat/EthercatMasterFixture.h"

#include <gtest/gtest.h>

namespace velmora::ethercat::transport::transporttests {

class EthercatSlaveEepromTest : public ethercattests::TEthercatMasterChainTest {};

TEST_F(EthercatSlaveEepromTest, WordsZeroAndOneAreFixedWithTheChecksumOfWordSeven)
{
    struct Case {
        std::uint32_t DeviceId;
        std::uint16_t Word1;
        std::uint8_t Checksum;
    };
    // words 2-6: 0x1234 0x0000 0x00C8 0x0000 0x0000
    for (const Case c : {Case{153, 0x0400, 0x62}, Case{101, 0x4400, 0xB7}}) {
        SCOPED_TRACE(c.DeviceId);
        if (!FMaster)
            Bring(c.DeviceId);
        const std::uint16_t rest[5] = {0x1234, 0x0000, 0x00C8, 0x0000, 0x0000};
        Sim().SetSiiWord(0, 0xFFFF);
        Sim().SetSiiWord(1, 0xFFFF);
        for (std::uint16_t w = 0; w < 5; ++w)
            Sim().SetSiiWord(static_cast<std::uint16_t>(2 + w), rest[w]);
        Sim().SetSiiWord(7, 0xAB00);
        FChain.ClearJournal();
        ASSERT_TRUE(FixEEPROMsettings(*FMaster, 0, static_cast<std::int32_t>(c.DeviceId)));
        EXPECT_EQ(Sim().SiiWord(0), 0x0C05);
        EXPECT_EQ(Sim().SiiWord(1), c.Word1);
        for (std::uint16_t w = 0; w < 5; ++w)
            EXPECT_EQ(Sim().SiiWord(static_cast<std::uint16_t>(2 + w)), rest[w]);
        EXPECT_EQ(Sim().SiiWord(7), 0xAB00 | c.Checksum);
    }
}

TEST(SiiConfigurationChecksum, MatchesTheReferenceCrc)
{
    const std::uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(SiiConfigurationChecksum(text, sizeof(text)), 0xFB);
    EXPECT_EQ(SiiConfigurationChecksum(nullptr, 0), 0xFF);
}

TEST_F(EthercatSlaveEepromTest, AnUnreadableAreaIsNotWritten)
{
    Bring(101);
    Sim().SetSiiWord(0, 0x1111);
    Sim().SetEepromWordUnanswered(4);
    EXPECT_FALSE(FixEEPROMsettings(*FMaster, 0, 101));
    EXPECT_EQ(Sim().SiiWord(0), 0x1111);
    EXPECT_THROW(FixEEPROMsettings(*FMaster, 1, 101), core::ERangeError);
}

} // namespace velmora::ethercat::transport::transporttests
