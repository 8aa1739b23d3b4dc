// The station's EtherCAT slave model and its library: the AL state machine with its faults and
// error acknowledge, the system time on the station's time source, the EEPROM interface of the
// ESC, the SII identity words, the chain registry by adapter name, and where the simulated library
// file is found.
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedSoemLibrary.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace velmora::platform;
using namespace velmora::platform::station;

namespace {

TSimulatedSlaveIdentity EthercatSlaveTestIdentity()
{
    TSimulatedSlaveIdentity id;
    id.VendorId = 0x00000A5B;
    id.DeviceId = 0x000067;
    id.SubId = 3;
    id.Revision = 0x00020001;
    id.SerialNumber = 0x12345678;
    id.Name = QStringLiteral("Slave");
    return id;
}

std::uint16_t EscWord(TSimulatedEthercatSlave& ASlave, std::uint16_t ARegister)
{
    std::uint8_t bytes[2] = {};
    EXPECT_TRUE(ASlave.ReadRegisters(ARegister, 2, bytes));
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

} // namespace

TEST(SimulatedEthercatSlave, StateRequestsFollowTheFaultsAndTheAcknowledge)
{
    struct TStep {
        std::uint16_t Request;
        std::uint16_t NeverReached;
        std::uint16_t CodeFault;
        std::uint16_t State;
        bool Error;
        std::uint16_t Code;
    };
    const TStep steps[] = {
        {2, 0, 0, 2, false, 0},
        {4, 4, 0, 2, false, 0},          // never reaches SafeOp: stays, no error
        {4, 0, 0x001D, 2, true, 0x001D}, // refused with its code
        {8, 0, 0, 2, true, 0x001D},      // an unacknowledged error holds the slave
        {0x14, 0, 0, 4, false, 0},       // acknowledged and reached
        {8, 0, 0, 8, false, 0},
        {5, 0, 0, 8, true, 0x0011},      // no such state
        {0x11, 0, 0, 1, false, 0},
    };
    TSimulatedEthercatSlave slave(EthercatSlaveTestIdentity());
    EXPECT_EQ(slave.State(), 1);
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.Request);
        slave.SetStateNeverReached(s.NeverReached);
        slave.SetALStatusCodeFault(s.CodeFault);
        slave.RequestState(s.Request);
        EXPECT_EQ(slave.State(), s.State);
        EXPECT_EQ(slave.ErrorFlag(), s.Error);
        EXPECT_EQ(slave.ALStatusCode(), s.Code);
        EXPECT_EQ(EscWord(slave, 0x0130), s.State | (s.Error ? 0x10 : 0));
        EXPECT_EQ(EscWord(slave, 0x0134), s.Code);
    }
    // A request through AL control does the same.
    const std::uint8_t request[2] = {2, 0};
    EXPECT_TRUE(slave.WriteRegisters(0x0120, 2, request));
    EXPECT_EQ(slave.State(), 2);
}

TEST(SimulatedEthercatSlave, SystemTimeCountsFromPowerUpOnTheTimeSourcePlusTheOffset)
{
    std::int64_t now = 5000;
    TSimulatedEthercatSlave slave(EthercatSlaveTestIdentity(), [&now] { return now; });
    now += 1234567;
    EXPECT_EQ(slave.SystemTime(), 1234567);
    const std::int64_t offset = 3000000000;
    slave.SetRegisters(0x0920, QByteArray(reinterpret_cast<const char*>(&offset), 8));
    EXPECT_EQ(slave.SystemTime(), 3001234567);
    // The master cannot set the time itself.
    const std::int64_t other = 99;
    EXPECT_TRUE(slave.WriteRegisters(0x0910, 8, reinterpret_cast<const std::uint8_t*>(&other)));
    EXPECT_EQ(slave.SystemTime(), 3001234567);
}

TEST(SimulatedEthercatSlave, TheEepromInterfaceReadsTwoWordsAfterItsBusyTime)
{
    TSimulatedEthercatSlave slave(EthercatSlaveTestIdentity());
    // The identity in the SII words, product code = device id + sub id × 2^24.
    EXPECT_EQ(slave.ProductCode(), 0x03000067u);
    EXPECT_EQ(slave.SiiWord(0x0008), 0x0A5B);
    EXPECT_EQ(slave.SiiWord(0x000A), 0x0067);
    EXPECT_EQ(slave.SiiWord(0x000B), 0x0300);
    EXPECT_EQ(slave.SiiWord(0x000E), 0x5678);

    slave.SetEepromBusyPolls(2);
    const std::uint8_t read[6] = {0x00, 0x01, 0x0A, 0x00, 0, 0};
    ASSERT_TRUE(slave.WriteRegisters(0x0502, 6, read));
    EXPECT_EQ(EscWord(slave, 0x0502) & 0x8000, 0x8000);
    // Writes while busy are ignored.
    const std::uint8_t other[6] = {0x00, 0x01, 0x08, 0x00, 0, 0};
    ASSERT_TRUE(slave.WriteRegisters(0x0502, 6, other));
    EXPECT_EQ(EscWord(slave, 0x0502) & 0x8000, 0x8000);
    EXPECT_EQ(EscWord(slave, 0x0502) & 0x8000, 0);
    std::uint8_t data[4] = {};
    ASSERT_TRUE(slave.ReadRegisters(0x0508, 4, data));
    std::uint32_t value = 0;
    std::memcpy(&value, data, 4);
    EXPECT_EQ(value, 0x03000067u);

    // A word the EEPROM does not acknowledge: a write sets the error bit, a read is unanswered.
    slave.SetEepromBusyPolls(0);
    slave.SetEepromWordUnanswered(0x0040);
    const std::uint8_t write[6] = {0x00, 0x02, 0x40, 0x00, 0, 0};
    ASSERT_TRUE(slave.WriteRegisters(0x0502, 6, write));
    EXPECT_EQ(EscWord(slave, 0x0502) & 0x7800, 0x2000);
    const std::uint8_t readBad[6] = {0x00, 0x01, 0x40, 0x00, 0, 0};
    ASSERT_TRUE(slave.WriteRegisters(0x0502, 6, readBad));
    EXPECT_EQ(EscWord(slave, 0x0502) & 0x7800, 0);
    EXPECT_FALSE(slave.ReadRegisters(0x0508, 4, data));

    slave.SetOffRing(true);
    EXPECT_FALSE(slave.ReadRegisters(0x0130, 2, data));
}

TEST(SimulatedEthercatChain, ChainsAreFoundByAdapterNameWhileTheyLive)
{
    {
        TSimulatedEthercatChain chain(QStringLiteral("simA"));
        chain.AddSlave(EthercatSlaveTestIdentity());
        chain.AddSlave(EthercatSlaveTestIdentity()).SetOffRing(true);
        chain.AddSlave(EthercatSlaveTestIdentity());
        EXPECT_EQ(TSimulatedEthercatChain::Find(QStringLiteral("simA")), &chain);
        EXPECT_TRUE(TSimulatedEthercatChain::AdapterNames().contains(QStringLiteral("simA")));
        EXPECT_EQ(chain.OnRing().size(), 2u);
        EXPECT_EQ(chain.AtPosition(1), &chain.Slave(2)); // the off-ring slave takes no position
    }
    EXPECT_EQ(TSimulatedEthercatChain::Find(QStringLiteral("simA")), nullptr);
}

// A datagram's slave by configured address or ring position: the first on the ring that holds it;
// each look asks every slave whether it is on the ring, so a restarting slave comes back after
// its count of looks whichever look-up made them.
TEST(SimulatedEthercatChain, LookUpsFindTheFirstSlaveOnTheRingAndCountAsLooksOfEverySlave)
{
    TSimulatedEthercatChain chain(QStringLiteral("simB"));
    const auto address = [](TSimulatedEthercatSlave& ASlave, std::uint16_t AAddress) {
        const std::uint8_t bytes[2] = {std::uint8_t(AAddress & 0xFF), std::uint8_t(AAddress >> 8)};
        ASSERT_TRUE(ASlave.WriteRegisters(0x0010, 2, bytes));
        ASSERT_EQ(ASlave.ConfiguredAddress(), AAddress);
    };
    TSimulatedEthercatSlave& first = chain.AddSlave(EthercatSlaveTestIdentity());
    TSimulatedEthercatSlave& restarting = chain.AddSlave(EthercatSlaveTestIdentity());
    TSimulatedEthercatSlave& last = chain.AddSlave(EthercatSlaveTestIdentity());
    ASSERT_NO_FATAL_FAILURE(address(first, 0x1001));
    ASSERT_NO_FATAL_FAILURE(address(restarting, 0x1002));
    ASSERT_NO_FATAL_FAILURE(address(last, 0x1002));
    EXPECT_EQ(chain.AtAddress(0), nullptr);
    EXPECT_EQ(chain.AtAddress(0x1001), &first);
    EXPECT_EQ(chain.AtAddress(0x1002), &restarting);
    EXPECT_EQ(chain.AtAddress(0x1003), nullptr);
    EXPECT_EQ(chain.AtPosition(2), &last);
    EXPECT_EQ(chain.AtPosition(3), nullptr);
    EXPECT_EQ(chain.AtPosition(-1), nullptr);

    // Restarting with three polls: off the ring for two looks, back at the third, whichever
    // look-up makes them.
    restarting.SetRestartPolls(3);
    restarting.StartRestart();
    EXPECT_EQ(chain.AtAddress(0x1001), &first);
    EXPECT_EQ(chain.AtPosition(1), &last);
    EXPECT_EQ(chain.AtPosition(1), &restarting);
    EXPECT_EQ(chain.OnRing().size(), 3u);
}

TEST(SimulatedSoemLibrary, TheFileIsFoundOnTheSearchPathOrOnlyInItsFolder)
{
    TSimulatedSoemLibrary library;
    EXPECT_NE(library.Open(QStringLiteral("soem64.dll")), nullptr);
    EXPECT_EQ(library.Open(QStringLiteral("/opt/lib/soem64.dll")), nullptr);
    EXPECT_EQ(library.Open(QStringLiteral("other.dll")), nullptr);
    library.SetFolder(QStringLiteral("/opt/lib"));
    EXPECT_EQ(library.Open(QStringLiteral("soem64.dll")), nullptr);
    EXPECT_NE(library.Open(QStringLiteral("/opt/lib/soem64.dll")), nullptr);
    EXPECT_EQ(library.Open(QStringLiteral("/opt/other/soem64.dll")), nullptr);
    EXPECT_FALSE(library.IsUnsupportedSystem());
    EXPECT_EQ(library.OpenAttempts().size(), 6);

    EXPECT_EQ(TSimulatedSoemLibrary::ExportNames().size(), 37);
    library.SetMissingExports({QStringLiteral("soem_get_version")});
    const auto module = library.Open(QStringLiteral("/opt/lib/soem64.dll"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->Resolve("soem_get_version"), nullptr);
    EXPECT_NE(module->Resolve("ecx_SDOread"), nullptr);
    EXPECT_EQ(module->Resolve("ecx_config"), nullptr); // not offered by this library
}
