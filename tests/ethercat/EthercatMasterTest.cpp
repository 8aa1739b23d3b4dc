// The master over the simulated chain: connection and bring-up, the ready wait on a stepped
// clock, identification, and the device command channel in PreOp and (the test acting as the
// cyclic thread) in Op.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include "core/runtime/Exception.h"
#include "devices/ET1100Module.h"
#include "devices/KVDadezFpgaModule.h"
#include "platform/station/usb/SimulatedFpga.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

// Sync-manager types that give a slave four process-data managers, so that it takes commands
// through the shared command group.
void EcmtGiveCommandManagers(TSimulatedEthercatSlave& ASlave)
{
    // QByteArray(1, 6) is one byte holding 6, the number of managers that the sub-entries 1 to 6
    // then describe.
    ASlave.SetEntryValue(0x1C00, 0, QStringLiteral("count"), CoeTypeUnsigned8, QByteArray(1, 6));
    // Types 1 and 2 are the two mailbox directions. The outputs (3) and inputs (4) follow twice,
    // and that second pair makes up the four process-data managers.
    const char types[6] = {1, 2, 3, 4, 3, 4};
    for (int sub = 1; sub <= 6; ++sub)
        ASlave.SetEntryValue(0x1C00, static_cast<std::uint8_t>(sub), QString(), CoeTypeUnsigned8, QByteArray(1, types[sub - 1]));
}

// Gives upper-case bytes parted by blanks, so an expected record can be written as "07 00 8E" and
// a failing comparison prints readable text.
QByteArray EcmtHex(const QByteArray& ABytes) { return ABytes.toHex(' ').toUpper(); }

// Fixture that joins one simulated chain, the library that serves it and one master, with FNowNs
// as the common time of slaves and master. A test adds its slaves first, then calls
// ConnectAndInit, and from then on changes slave entries or public master fields to set up a case.
// Nothing waits in real time while the stepped clock is in place, because a sleep just advances
// FNowNs.
class TEthercatMasterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitSoemLibrary(QString())); }
    void TearDown() override
    {
        // The master goes first, while the library it was connected through is still loaded.
        FMaster.reset();
        // The list of supported adapters is static, so a test that narrowed it would otherwise
        // change how the next test connects.
        TSimulatedSoemLibrary::SetSupportedNics(std::nullopt);
        UnloadSoemLibrary();
    }
    // Slaves have to be added before ConnectAndInit, which finds them on the chain. With ACommands
    // false the slave gets neither the four process-data managers nor a reply handler, so the
    // master treats it as one that takes no commands. The reference lets a test go on shaping the
    // slave.
    TSimulatedEthercatSlave& Add(std::uint32_t AId, bool ACommands = true)
    {
        TSimulatedEthercatSlave& slave = FChain.AddSlave(MarokinSlaveIdentity(AId), [this] { return FNowNs.load(); });
        // The id becomes the last version part, so slave 100 reports "1.2.100" and a version read
        // from the wrong slave shows.
        slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), CoeTypeVisibleString, QByteArray("1.2.") + QByteArray::number(AId));
        slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), CoeTypeVisibleString, QByteArray("3.4"));
        if (ACommands) {
            EcmtGiveCommandManagers(slave);
            slave.SetDeviceCommandHandler(TSimulatedEthercatSlave::ZeroDataHandler());
        }
        return slave;
    }
    // A master on the stepped clock; each of its sleeps moves the clock on.
    TEthercatMaster& Master()
    {
        // Created on first use, so a test that resets FMaster gets a fresh master on the same
        // clock at its next call.
        if (!FMaster) {
            FMaster = std::make_unique<TEthercatMaster>();
            FMaster->SetClock([this] { return FNowNs.load(); },
                              [this](int AMs) {
                                  // The master's threads sleep through it too, beside the test's.
                                  const std::lock_guard<std::mutex> lock(FSleepsLock);
                                  FSleeps.push_back(AMs);
                                  // Milliseconds to nanoseconds: a sleep of 50 moves the clock by
                                  // 50000000. FNowNs is atomic because slaves read it without
                                  // taking FSleepsLock.
                                  FNowNs += std::int64_t(AMs) * 1000000;
                              });
        }
        return *FMaster;
    }
    // Connect reports through FConnected, so a failed connection is turned into -1 here. That
    // keeps it apart from the results of InitConnection that the tests look for, 0 and 6.
    int ConnectAndInit()
    {
        Master().Connect(QStringLiteral("sim0"), QString());
        if (!Master().FConnected)
            return -1;
        return Master().InitConnection();
    }
    std::uint16_t Id(int ASlave) { return Master().SendCommandID(ASlave); }

    // The order of these members matters: FLoader holds the address of FLibrary, and the clock
    // functions given to slaves and master read FNowNs. Members are destroyed in reverse, so
    // FMaster, declared last, goes before what it uses.
    TSimulatedSoemLibrary FLibrary;
    velmora::platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    TSimulatedEthercatChain FChain{QStringLiteral("sim0")};
    TEthercatLogCapture FLog;
    std::atomic<std::int64_t> FNowNs{0};
    std::mutex FSleepsLock;
    std::vector<int> FSleeps;
    std::unique_ptr<TEthercatMaster> FMaster;
};

} // namespace

// ---- connection and bring-up -----------------------------------------------------------------------

TEST_F(TEthercatMasterTest, ThreeSlavesReachPreOpWithIdsVersionsAndDcBehindTheFirstDcSlave)
{
    Add(164); // no DC of its own, ahead of the first DC slave
    Add(100).SetEntryValue(0x8000, 1, QStringLiteral("interface"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0x0102));
    Add(208); // no DC of its own, behind it
    ASSERT_EQ(ConnectAndInit(), 0);
    TEthercatMaster& m = Master();
    EXPECT_EQ(m.FSlavesState, 2);
    ASSERT_EQ(m.FDetectedSlaves.size(), 3u);
    const std::uint32_t ids[3] = {164, 100, 208};
    // The library's flag and the master's own view differ for slave 208: behind the first DC slave
    // its hasdc is set, while HasDC in FDetectedSlaves stays false, as checked below.
    const bool libraryDc[3] = {false, true, true};
    for (int i = 0; i < 3; ++i) {
        const TSlave& s = *m.FDetectedSlaves[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.Index, i);
        EXPECT_EQ(s.SlaveId, ids[i]);
        EXPECT_EQ(s.Name, QStringLiteral("Device%1").arg(ids[i]));
        // ec_slave counts slaves from 1, with entry 0 standing for the master, whereas
        // FDetectedSlaves counts from 0. Hence the i + 1.
        EXPECT_EQ(m.ec_slave[static_cast<std::size_t>(i + 1)].hasdc != 0, libraryDc[i]) << i;
        EXPECT_EQ(m.ec_slave[static_cast<std::size_t>(i + 1)].hascmd, 255) << i;
        // Command ids start at 1 after the bring-up. An id of 0 would look like an empty slot.
        EXPECT_EQ(m.SendCommandID(i), 1);
    }
    EXPECT_FALSE(m.FDetectedSlaves[0]->HasDC);
    EXPECT_TRUE(m.FDetectedSlaves[1]->HasDC);
    EXPECT_FALSE(m.FDetectedSlaves[2]->HasDC);
    // Versions are read for the maker's slaves except the excluded ids (208).
    EXPECT_EQ(m.FDetectedSlaves[1]->FWVersion, QStringLiteral("1.2.100"));
    EXPECT_EQ(m.FDetectedSlaves[1]->HWVersion, QStringLiteral("3.4"));
    EXPECT_TRUE(m.FDetectedSlaves[2]->FWVersion.isEmpty());
    EXPECT_EQ(m.FDetectedSlaves[1]->DeviceInterface, 0x0102);
    EXPECT_EQ(m.FFirstECATDataSlave, 1);
    EXPECT_EQ(m.GetCmdSlaveCount(), 3);

    m.Disconnect();
    EXPECT_FALSE(m.FConnected);
    // Disconnect keeps the slave objects and marks them offline, so they can still be read
    // afterwards, but it drops the events that command replies are waited on with.
    EXPECT_TRUE(m.FDetectedSlaves[0]->Offline);
    EXPECT_TRUE(m.FCmdRcvEvent.empty());
    m.Disconnect(); // not connected: nothing happens
}

// Probes both sides of the limit. With 64 slaves the chain reaches PreOp; with 65 InitConnection
// gives 6, the state stays Init (1) and no slave is listed, although Connect itself succeeded.
TEST_F(TEthercatMasterTest, SixtyFourSlavesConnectSixtyFiveAreRefused)
{
    for (const int count : {64, 65}) {
        SCOPED_TRACE(count);
        TSimulatedEthercatChain chain(QStringLiteral("big%1").arg(count));
        for (int i = 0; i < count; ++i)
            chain.AddSlave(MarokinSlaveIdentity(100));
        TEthercatMaster master;
        master.Connect(chain.AdapterName(), QString());
        ASSERT_TRUE(master.FConnected);
        EXPECT_EQ(master.InitConnection(), count == 64 ? 0 : 6);
        EXPECT_EQ(master.FSlavesState, count == 64 ? 2 : 1);
        EXPECT_EQ(static_cast<int>(master.FDetectedSlaves.size()), count == 64 ? 64 : 0);
        master.Disconnect();
    }
    const QStringList lines = FLog.LinesContaining(QStringLiteral("Too many Slaves"));
    // One line for both rounds together: the chain of 64 must not log it.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("TEthercatMaster.UpdateSlavesInfo")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Too many Slaves (>64) in single EtherCAT chain!"))) << lines[0].toStdString();
}

// The list of supported names is matched as a part of the adapter name, so "other-adapter" refuses
// "sim0" while "im" accepts it. The same master object is used for both attempts, which shows that
// a refused connection leaves it able to connect again.
TEST_F(TEthercatMasterTest, CaptureDriverWithAnUnsupportedAdapterDoesNotConnectAndClosesTheLibrary)
{
    Add(100);
    TSimulatedSoemLibrary::SetSupportedNics(QStringList{QStringLiteral("other-adapter")});
    Master().Connect(QStringLiteral("sim0"), QString());
    EXPECT_EQ(Master().FSoemDriver, 0);
    EXPECT_FALSE(Master().FConnected);
    EXPECT_EQ(Master().ecx_context.port, nullptr); // soem_fini ran

    // A supported name found inside the adapter name connects.
    TSimulatedSoemLibrary::SetSupportedNics(QStringList{QStringLiteral("im")});
    Master().Connect(QStringLiteral("sim0"), QString());
    EXPECT_TRUE(Master().FConnected);
    EXPECT_NE(Master().ecx_context.port, nullptr);
    EXPECT_EQ(Master().FSoemDriverVersion, QStringLiteral("0.0"));
}

TEST_F(TEthercatMasterTest, AChainNeverReachingPreOpIsTriedFourTimesAndLogsEachSlaveWithItsCode)
{
    Add(100).SetALStatusCodeFault(0x001E);
    Add(103).SetALStatusCodeFault(0x001E);
    // Bring-up still returns 0 when the slaves stay in Init; a caller has to look at FSlavesState
    // to learn that PreOp was not reached.
    ASSERT_EQ(ConnectAndInit(), 0);
    EXPECT_EQ(Master().FSlavesState, 1);
    int acknowledges = 0;
    // Register 0x0120 is the AL control register, and 0x12 is the PreOp request (2) with the error
    // acknowledge bit (0x10). Each try writes it once per slave, so four tries on two slaves give
    // 8.
    for (const auto& t : FChain.Journal(QStringLiteral("ecds_FPWR")))
        acknowledges += t.Address == 0x0120 && t.Bytes == QByteArray(1, 0x12) ? 1 : 0;
    EXPECT_EQ(acknowledges, 4 * 2);
    const QStringList lines = FLog.LinesContaining(QStringLiteral("failed to change state to PRE_OP"));
    // One line per slave although there were four tries. The number in the text counts from 1 and
    // the code is in hex, so 0x001E reads "1E".
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Ethercat Slave: 1 failed to change state to PRE_OP: ErrorCode: 1E")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Ethercat Slave: 2 failed")));
}

TEST_F(TEthercatMasterTest, ALockedDeviceStopsTheConnectionAndCheckLockReadsTheLock)
{
    Add(100).SetAccessLocked(true);
    EXPECT_EQ(ConnectAndInit(), 6);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("EtherCAT devices are locked! Please repower the devices!")).size(), 1);
    EXPECT_EQ(Master().FSlavesState, 1);

    // The refused bring-up is simply repeated on the same master once the lock is open.
    FChain.Slave(0).SetAccessLocked(false);
    ASSERT_EQ(ConnectAndInit(), 0);
    EXPECT_FALSE(Master().CheckLock(0));
    FChain.Slave(0).SetAccessLocked(true); // closed while in PreOp
    EXPECT_TRUE(Master().CheckLock(0));
    // An empty optional means the device gives no reply. Together with the long echo delay,
    // CheckLock gets nothing to judge by, and that counts as not locked.
    FChain.Slave(0).SetDeviceCommandHandler([](const QByteArray&) { return std::optional<QByteArray>(); });
    FChain.Slave(0).SetAccessLocked(false);
    FChain.Slave(0).SetDeviceCommandEchoDelay(1000000); // a silent module
    EXPECT_FALSE(Master().CheckLock(0));
}

// ---- the ready wait on a stepped clock ---------------------------------------------------------------

TEST_F(TEthercatMasterTest, ReadyWaitRoundsFollowTheDevicesReadiness)
{
    struct Case {
        const char* Name;
        std::uint32_t Id;
        std::uint32_t ReadyCode;
        bool TimeUnanswered;
        int Sleeps;
    };
    // Sleeps is the number of 50 ms rounds. Giving up takes 181 and not 9000 / 50 = 180, because
    // after 180 rounds exactly 9000 ms have passed and one more round is needed to go beyond the
    // limit.
    const Case cases[] = {
        {"no 102/110/252: one round", 100, 0, false, 1},
        {"102 with ready code 100: ready at once", 102, 100, false, 1},
        {"102 never answering its time: given up after 9000 ms", 102, 0, true, 181},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimulatedEthercatChain chain(QStringLiteral("wait0"));
        TSimulatedEthercatSlave& slave = chain.AddSlave(MarokinSlaveIdentity(c.Id), [this] { return FNowNs.load(); });
        slave.SetRegisters(EscReadyCode, LittleBytes(c.ReadyCode));
        slave.SetRegisterUnanswered(EscDcSystemTime, c.TimeUnanswered);
        // The master of the previous case must be gone before the list is cleared, because its
        // threads sleep through the same function and could add entries to the new count.
        FMaster.reset();
        FSleeps.clear();
        Master().Connect(QStringLiteral("wait0"), QString());
        ASSERT_TRUE(Master().FConnected);
        Master().WaitForDevices(1);
        std::vector<int> sleeps;
        {
            // Copied under the lock since the master's own threads may still be adding sleeps
            // while the test reads.
            const std::lock_guard<std::mutex> lock(FSleepsLock);
            sleeps = FSleeps;
        }
        EXPECT_EQ(static_cast<int>(sleeps.size()), c.Sleeps);
        EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.end(), [](int AMs) { return AMs == 50; }));
        // The chain belongs to this round of the loop, so the master lets go of it before it is
        // destroyed.
        Master().Disconnect();
    }
    EXPECT_TRUE(FLog.Lines().filter(QStringLiteral("Wait")).isEmpty());
}

// ---- identification ------------------------------------------------------------------------------------

TEST_F(TEthercatMasterTest, VersionPartsAndComparisons)
{
    // One character counts as a digit beyond 9 where needed, so "b" and "B" are 11. Two characters
    // give 36 plus their number: "52" is 36 + 52 = 88, and "x1", which is no number, is 36 + 0.
    // Three characters or none give 0.
    const std::pair<const char*, int> parts[] = {{"7", 7}, {"b", 11}, {"B", 11}, {"52", 88}, {"100", 0}, {"", 0}, {"x1", 36}};
    for (const auto& [part, value] : parts)
        EXPECT_EQ(TEthercatMaster::VersionPartToInt(QString::fromLatin1(part)), value) << part;
    // The first version must be at least the second, part by part: 1 equals 1, then "52" is 88 and
    // "9" is 9, so 1.52 supports 1.9 and not the other way round. Equal versions pass.
    EXPECT_TRUE(TEthercatMaster::Supports(QStringLiteral("1.52"), QStringLiteral("1.9")));
    EXPECT_FALSE(TEthercatMaster::Supports(QStringLiteral("1.9"), QStringLiteral("1.52")));
    EXPECT_TRUE(TEthercatMaster::Supports(QStringLiteral("0.20.4"), QStringLiteral("0.20.4")));
    EXPECT_EQ(TEthercatMaster::GetVersionNumberAtPosition(QStringLiteral("1.2.3"), 0), QStringLiteral("1"));
    EXPECT_TRUE(TEthercatMaster::GetVersionNumberAtPosition(QStringLiteral("1.2.3"), 3).isEmpty());
}

TEST_F(TEthercatMasterTest, FormattedModuleFirmwareQuickSerialAndGroupTypes)
{
    Add(109);
    Add(100);
    // The serial number is shown in hex without its leading zeros, while zeros inside stay:
    // 0x0000001200ABCDEF becomes "1200ABCDEF".
    FChain.Slave(1).SetRegisters(EscQuickSerialNumber, LittleBytes<std::uint64_t>(0x0000001200ABCDEFull));
    ASSERT_EQ(ConnectAndInit(), 0);
    TEthercatMaster& m = Master();
    // The format depends on the slave at that index. For the 109 the value 0x0312 splits into 3, 1
    // and 2, the low byte giving two digits. For the 100 each byte is a part, and the flag chooses
    // between all four and the lower two.
    EXPECT_EQ(m.GetFormatedModuleFW(0, 0x0312, false), QStringLiteral("3.1.2"));
    EXPECT_EQ(m.GetFormatedModuleFW(1, 0x01020304, true), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(m.GetFormatedModuleFW(1, 0x01020304, false), QStringLiteral("3.4"));
    EXPECT_THROW(m.GetFormatedModuleFW(2, 0, false), velmora::core::ERangeError);
    EXPECT_EQ(m.GetQuickSerialNumber(1), QStringLiteral("1200ABCDEF"));

    // 31 distinct combinations: the 31st slave's is dropped.
    for (int i = 0; i < 29; ++i)
        m.FDetectedSlaves.push_back(std::make_unique<TSlave>());
    // The two real slaves and the 29 added ones get rates 1000 to 1030, so no two share a
    // combination whatever their ids. Types 0 to 29 fill the table and slave 30 is left with -1.
    std::vector<int> rates;
    for (int i = 0; i < 31; ++i)
        rates.push_back(1000 + i);
    m.BuildGroupTypes(rates);
    EXPECT_EQ(m.FGroupTypes.size(), 30u);
    EXPECT_EQ(m.FDetectedSlaves[29]->GroupType, 29);
    EXPECT_EQ(m.FDetectedSlaves[30]->GroupType, -1);
    rates[30] = 1000; // same combination as slave 0 when the id matches
    m.FDetectedSlaves[30]->SlaveId = 109;
    // Building again starts from the new rates. Slave 30 now equals slave 0 in id and rate, so it
    // takes type 0 and needs no place of its own in the table.
    m.BuildGroupTypes(rates);
    EXPECT_EQ(m.FDetectedSlaves[30]->GroupType, 0);
}

TEST_F(TEthercatMasterTest, MasterQueries)
{
    Add(109);
    Add(100);
    FChain.Slave(0).SetEntryValue(0x9001, 2, QStringLiteral("hw"), CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0x00020005));
    FChain.Slave(1).SetEntryValue(0x9001, 2, QStringLiteral("hw"), CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0x01020304));
    const std::pair<const char*, bool> names[] = {{"Raw Values", true}, {"Uncalibrated data", true}, {"", false}, {"Gain", false}};
    ASSERT_EQ(ConnectAndInit(), 0);
    TEthercatMaster& m = Master();
    EXPECT_EQ(m.GetModuleHW(0, 1), QStringLiteral("2.5"));
    EXPECT_EQ(m.GetModuleHW(1, 1), QStringLiteral("1.2.3.4"));
    EXPECT_THROW(m.GetModuleHW(2, 1), velmora::core::ERangeError);
    for (const auto& [name, raw] : names) {
        // It is the name of the entry, not its value, that decides. The entry is replaced while
        // the master stays connected, so the query has to read the name from the slave each time.
        FChain.Slave(1).SetEntryValue(0x8020, 3, QString::fromLatin1(name), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0));
        EXPECT_EQ(m.SlaveSupportsRawValues(*m.FDetectedSlaves[1]), raw) << name;
    }

    // A missing part gives -1, which keeps it apart from a part whose value is 0.
    EXPECT_EQ(TEthercatMaster::GetVersionPartInt(QStringLiteral("1.10.3"), 3), -1);
    // Two digits again count from 36, so "10" is 36 + 10 = 46.
    EXPECT_EQ(TEthercatMaster::GetVersionPartInt(QStringLiteral("1.10.3"), 1), 46);
    // Blanks separate parts as the dots do, and double quotes group.
    EXPECT_EQ(TEthercatMaster::GetVersionPartInt(QStringLiteral("1.2 3"), 2), 3);
    EXPECT_EQ(TEthercatMaster::GetVersionPartInt(QStringLiteral("1.2 3"), 3), -1);
    // The quoted "1.2" is one part at position 0, which puts the 3 at position 1.
    EXPECT_EQ(TEthercatMaster::GetVersionPartInt(QStringLiteral("\"1.2\".3"), 1), 3);
    EXPECT_THROW(TEthercatMaster::GetVersionPartInt(QStringLiteral("1.2"), -1), velmora::core::ERangeError);
    EXPECT_EQ(m.GetMajorFWVersion(1), 1); // "1.2.100"
    EXPECT_EQ(m.GetMajorHWVersion(1), 3); // "3.4"
    // An index past the end of the chain gives 0, but a negative one is a range error.
    EXPECT_EQ(m.GetHWVersionInt(5, 0), 0);
    EXPECT_THROW(m.GetHWVersionInt(-1, 0), velmora::core::ERangeError);

    m.FSoemDriverVersion = QStringLiteral("2.4");
    m.FSoemDriver = 0;
    EXPECT_EQ(m.GetDriverName(), QStringLiteral("dadiREZ 2.4"));
    m.FSoemDriver = -1;
    EXPECT_TRUE(m.GetDriverName().isEmpty());
}

TEST_F(TEthercatMasterTest, TemperaturesBySdoCountOnlyInTheirRange)
{
    Add(100);
    ASSERT_EQ(ConnectAndInit(), 0);
    TEthercatMaster& m = Master();
    // The entry is declared unsigned but holds the bytes of a signed value. The master must read
    // it as signed, or -5 would come back as 65531 and fall outside the range.
    auto put = [this](std::uint8_t ASub, std::int16_t AValue) {
        FChain.Slave(0).SetEntryValue(0x8000, ASub, QString(), CoeTypeUnsigned16, LittleBytes(AValue));
    };
    float t = 99;
    EXPECT_FALSE(m.GetMbCpuTemperature(t, 0)); // no entry
    put(2, -5);
    EXPECT_TRUE(m.GetMbCpuTemperature(t, 0));
    EXPECT_EQ(t, -5.0f);
    // Just too hot to count, whereas -40 below is still accepted. A value out of range is reported
    // through the result.
    put(2, 121);
    EXPECT_FALSE(m.GetMbCpuTemperature(t, 0));
    put(2, -40);
    EXPECT_TRUE(m.GetMbCpuTemperature(t, 0));
    float t1 = 99, t2 = 99;
    put(3, 0);
    put(4, 0);
    // Two zeros together are taken as no measurement. With one sensor at 31 the pair counts, even
    // though the other still reads 0.
    EXPECT_FALSE(m.GetMbPcbTemperature(t1, t2, 0)); // both read, both exactly 0
    put(4, 31);
    EXPECT_TRUE(m.GetMbPcbTemperature(t1, t2, 0));
    EXPECT_EQ(t2, 31.0f);
    put(1, 0x1234);
    EXPECT_EQ(m.GetDeviceInterface(0), 0x1234);
}

TEST_F(TEthercatMasterTest, TemperaturesByCommandFollowTheFlagByte)
{
    Add(100);
    ASSERT_EQ(ConnectAndInit(), 0);
    TEthercatMaster& m = Master();
    std::uint8_t flags = 0;
    // The handler keeps the first four bytes of the command, adds two values in hundredths of a
    // degree (2550 is 25.5, -125 is -1.25) and overwrites byte 0 with the flags. It holds flags by
    // reference, so the loop below changes the reply without a new handler.
    FChain.Slave(0).SetDeviceCommandHandler([&flags](const QByteArray& ARecord) {
        QByteArray reply = ARecord.left(4) + LittleBytes<std::int32_t>(2550) + LittleBytes<std::int32_t>(-125);
        reply[0] = static_cast<char>(flags);
        return std::optional<QByteArray>(reply);
    });
    struct Case {
        std::uint8_t Flags;
        bool Pcb;
        float T1, T2;
        bool Cpu;
    };
    // Bit 0 makes the CPU value valid and bit 1 the second board value; either of them makes the
    // first board value valid. With no flag, T1 becomes 0 while T2 keeps the caller's 7. With flag
    // 1 alone, T2 is set to 0.
    const Case cases[] = {{0, false, 0, 7, false}, {1, true, 25.5f, 0, true}, {2, true, 25.5f, -1.25f, false}, {3, true, 25.5f, -1.25f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Flags);
        flags = c.Flags;
        float t1 = 9, t2 = 7, cpu = 9;
        EXPECT_EQ(m.GetMbPcbTemperatureCmd(t1, t2, 0), c.Pcb);
        EXPECT_EQ(t1, c.T1);
        EXPECT_EQ(t2, c.T2);
        EXPECT_EQ(m.GetMbCpuTemperatureCmd(cpu, 0), c.Cpu);
        EXPECT_EQ(cpu, c.Cpu ? 25.5f : 0.0f);
    }
    // Each round sends the board command and then the CPU command, so the last record is the CPU
    // one of the final round.
    const auto record = FChain.Slave(0).DeviceCommands().back();
    EXPECT_EQ(EcmtHex(record), QByteArray("00 10 95 00 00 00 00 00 00 00 00 00"));
}

TEST_F(TEthercatMasterTest, ChannelNumberAbove255IsARangeErrorOnACommandAndAnObjectBySdo)
{
    Add(100);
    ASSERT_EQ(ConnectAndInit(), 0);
    TEthercatMaster& m = Master();
    const float gain = 1.25f;
    FChain.Slave(0).SetEntryValue(0x8140, 18, QString(), CoeTypeReal32, LittleBytes(gain));
    // By SDO the channel is added to the object index, 0x8040 + 256 = 0x8140, so 256 is an
    // ordinary channel here.
    EXPECT_EQ(m.GetACCDaqGain(0, 256), 1.25f); // PreOp: object 0x8040 + 256
    FChain.ClearJournal();
    // The state is set by hand to make the master choose the command path. A command record has
    // one byte for the channel, so 256 has to be refused before anything is sent, which the empty
    // journal proves.
    m.FSlavesState = 8;
    EXPECT_THROW(m.GetACCDaqGain(0, 256), velmora::core::ERangeError);
    EXPECT_TRUE(FChain.Journal().empty());
    m.FSlavesState = 1; // Init: the channel refuses, the value of an all-zero reply
    EXPECT_EQ(m.GetACCDaqGain(0, 3), 0.0f);
}

TEST_F(TEthercatMasterTest, SetActiveDevicesMovesSlavesOutAndBackInChainOrder)
{
    for (int i = 0; i < 4; ++i)
        Add(100);
    ASSERT_EQ(ConnectAndInit(), 0);
    TEthercatMaster& m = Master();
    auto indices = [&m] {
        std::vector<int> out;
        for (const auto& s : m.FDetectedSlaves)
            out.push_back(s->Index);
        return out;
    };
    // Kept as a raw pointer to prove later that the slave object was moved between the two lists
    // and not built anew.
    const TSlave* two = m.FDetectedSlaves[2].get();
    // The status list is indexed by chain position and not by place in FDetectedSlaves, which is
    // why entry 2 can bring slave 2 back while it is out of that list.
    m.FConnectionStatus.CurrentSlavesStatus[2] = 0;
    m.FConnectionStatus.CurrentSlavesStatus[0] = 0;
    m.SetActiveDevices();
    EXPECT_EQ(indices(), (std::vector<int>{1, 3}));
    ASSERT_EQ(m.FInactiveSlaves.size(), 2u);
    m.FConnectionStatus.CurrentSlavesStatus[2] = 1;
    m.SetActiveDevices();
    EXPECT_EQ(indices(), (std::vector<int>{1, 2, 3})); // between 1 and 3
    EXPECT_EQ(m.FDetectedSlaves[1].get(), two);        // the same object comes back
    m.FConnectionStatus.CurrentSlavesStatus[0] = 1;
    m.SetActiveDevices();
    EXPECT_EQ(indices(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(m.FInactiveSlaves.empty());
}

TEST_F(TEthercatMasterTest, MessageDelaysOfSlavesAndGroups)
{
    Add(103);
    Add(250);
    Add(102, false);
    ASSERT_EQ(ConnectAndInit(), 0);
    TEthercatMaster& m = Master();
    EXPECT_EQ(m.GetSlaveMsgDelay(102, 15000, 2), 500);
    EXPECT_EQ(m.GetSlaveMsgDelay(102, 20000, 2), 320);
    // The delay for the same id and rate depends on the firmware of the slave at the index: 3.10
    // gives 1190 and 2.10 gives 640. The id is passed in separately and need not match that slave,
    // which here is a 103.
    m.FDetectedSlaves[0]->FWVersion = QStringLiteral("3.10");
    EXPECT_EQ(m.GetSlaveMsgDelay(100, 1000, 0), 1190);
    m.FDetectedSlaves[0]->FWVersion = QStringLiteral("2.10");
    EXPECT_EQ(m.GetSlaveMsgDelay(100, 1000, 0), 640);
    for (std::size_t i = 0; i < 3; ++i)
        m.FDetectedSlaves[i]->Group = 1;
    const std::vector<int> rates = {1000, 1000, 20000};
    EXPECT_EQ(m.GetGroupMsgDelay(31, rates), 500); // the two command slaves 103 and 250
    EXPECT_EQ(m.GetGroupMsgDelay(1, rates), 500);
    // No slave belongs to group 2, and an empty group is an assertion. A rate list shorter than
    // the chain fails as out of range instead of reading past its end.
    EXPECT_THROW(m.GetGroupMsgDelay(2, rates), velmora::core::EAssertionFailed);
    EXPECT_THROW(m.GetGroupMsgDelay(1, {1000}), std::out_of_range);
}

TEST_F(TEthercatMasterTest, CablingChecksWarnOrInformByPortLayout)
{
    Add(100);
    Add(101);
    Add(103);
    ASSERT_EQ(ConnectAndInit(), 0);
    TEthercatMaster& m = Master();
    // Slave 0: two internal ports only (fields 2, 2, 0, 0) and first in the chain.
    m.FDetectedSlaves[0]->HWConnectionInfo = {0x0A, 2, 3, 0, 0, 0, 0};
    // Slave 1: a foreign slave with two external ports only, connected on its out port.
    m.FDetectedSlaves[1]->VendorId = 0x1234;
    // The first field holds the port kinds in pairs of bits from the lowest up: 0x0F is 3, 3, 0,
    // 0, two external ports, as 0x0A above is 2, 2, 0, 0, two internal ones.
    m.FDetectedSlaves[1]->HWConnectionInfo = {0x0F, 2, 2, 0, 0, 0, 0};
    // Slave 2: the maker's again, external ports only, one port in use (but last: no message).
    m.FDetectedSlaves[2]->HWConnectionInfo = {0x0F, 1, 2, 0, 0, 0, 0};
    FChain.ClearJournal();
    m.DetectWronglyConnectedSlaves();
    const QStringList lines = FLog.LinesContaining(QStringLiteral("DetectWronglyConnectedSlaves"));
    const QStringList first = lines.filter(QStringLiteral("can not be 1st in chain!"));
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first[0].contains(QStringLiteral("Slave[1]: Device101 ("))) << first[0].toStdString();
    // The text about the out port must appear, but not at warning level: none of its lines
    // contains "Warning", and the next check counts two lines in all.
    EXPECT_EQ(lines.filter(QStringLiteral("Warning")).filter(QStringLiteral("out port instead of IN! Check")).size(), 0)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("out port instead of IN! Check")).size(), 2);
}

// ---- the command channel in PreOp ----------------------------------------------------------------------

TEST_F(TEthercatMasterTest, PreOpCommandTravelsAsItsSlotAndComesBackWithTheEchoedId)
{
    Add(100);
    ASSERT_EQ(ConnectAndInit(), 0);
    TEthercatMaster& m = Master();
    m.SetSendCommandID(0, 7);
    FChain.ClearJournal();
    std::uint8_t reply[12];
    // Filled with a pattern so that the comparison below shows all twelve reply bytes were
    // written, zeros included.
    std::memset(reply, 0xEE, sizeof(reply));
    std::uint32_t size = 0;
    EXPECT_EQ(m.EthercatDeviceSendCommand(0, 2, 142, 0, 0, nullptr, 0, reply, size, 2000), 0);
    EXPECT_EQ(size, 12u);
    const auto writes = FChain.Journal(QStringLiteral("ecx_SDOwrite"));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].Address, 0x7020);
    EXPECT_EQ(writes[0].SubIndex, 1);
    // A slot is the id in two bytes, low byte first, followed by the twelve-byte record. In the
    // record the command is byte 2 (142 is 0x8E) and the channel byte 3. The reply is handed back
    // without the id.
    EXPECT_EQ(EcmtHex(writes[0].Bytes), QByteArray("07 00 00 00 8E 02 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(EcmtHex(QByteArray(reinterpret_cast<char*>(reply), 12)), QByteArray("00 00 8E 02 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(Id(0), 8);

    // 255 is followed by 1.
    m.SetSendCommandID(0, 255);
    EXPECT_EQ(m.EthercatDeviceSendCommand(0, 0, 1, 0, 0, nullptr, 0, nullptr, size, 2000), 0);
    EXPECT_EQ(Id(0), 1);

    // An echo after a few uploads is still taken.
    FChain.Slave(0).SetDeviceCommandEchoDelay(3);
    EXPECT_EQ(m.EthercatDeviceSendCommand(0, 0, 1, 0, 0, nullptr, 0, nullptr, size, 2000), 0);
}

TEST_F(TEthercatMasterTest, PreOpFailuresAndTheWrappersSentinels)
{
    Add(100);
    Add(100, false); // takes no commands
    ASSERT_EQ(ConnectAndInit(), 0);
    TEthercatMaster& m = Master();
    std::uint8_t command[12] = {};
    std::uint8_t reply[12] = {};
    std::uint32_t size = 0;

    // No echo: 1460 once the time-out is over, one line, the id one step on.
    FChain.Slave(0).SetDeviceCommandHandler([](const QByteArray&) { return std::optional<QByteArray>(); });
    FNowNs = 0;
    // Time moves only by being read, so the wait ends without real delay: after the first reading
    // the next three are 40, 80 and 120 ms later, and the last is past the 100 ms time-out.
    const auto stepping = [this] { return FNowNs += 40000000; }; // each reading 40 ms later
    m.SetClock(stepping, {});
    EXPECT_EQ(m.EthercatSendCommand(0, command, 12, reply, size, 100), 1460);
    // Empty functions put the real clock back for the calls that follow.
    m.SetClock({}, {});
    const QStringList failed = FLog.LinesContaining(QStringLiteral("TEthercatMaster.EthercatSendCommandPreOp"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].endsWith(QStringLiteral("Ethercat send message failed in PREOP! Slave: 0")));
    // The id moves on after a failure too, so a late echo of command 1 cannot be taken for the
    // reply to the next command.
    EXPECT_EQ(Id(0), 2);
    EXPECT_EQ(m.EthercatDeviceSendCommand(0, 3, 0x22, 4, 0, nullptr, 0, reply, size, 0), 1460);
    // The log line writes command and sub-command in hex without a prefix: 0x22 as "22" and 4 as
    // "04".
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("SlaveID: 100 SlaveNo: 0 Ch: 3  cmd: 22 sub: 04   TIMEOUT  ")).size(), 1);

    // Sentinels become 50 and 0 with zero replies.
    struct Sentinel {
        std::uint64_t Word;
        int Result;
    };
    // The device fills both 32-bit words of the reply with the marker. The first marker becomes
    // result 50, the second counts as success, and in both cases the caller sees twelve zero bytes
    // instead of the marker.
    for (const Sentinel s : {Sentinel{0x7FFFFFFF7FFFFFFFull, 50}, Sentinel{0x6FFFFFFF6FFFFFFFull, 0}}) {
        FChain.Slave(0).SetDeviceCommandHandler(
            [s](const QByteArray& ARecord) { return std::optional<QByteArray>(ARecord.left(4) + LittleBytes(s.Word)); });
        std::memset(reply, 0xEE, sizeof(reply));
        EXPECT_EQ(m.EthercatDeviceSendCommand(0, 1, 0x30, 2, 0, nullptr, 0, reply, size, 2000), s.Result);
        EXPECT_EQ(QByteArray(reinterpret_cast<char*>(reply), 12), QByteArray(12, '\0'));
    }
    // One line for the two markers: the one that gives 0 is not logged.
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("SlaveID: 100 SlaveNo: 0 Ch: 1  cmd: 30 sub: 02   NOT SUPPORTED  ")).size(), 1);

    // Init, a slave without commands, a slave number beyond the chain: 6, nothing sent, id kept.
    const std::uint16_t id = Id(0);
    FChain.ClearJournal();
    m.FSlavesState = 1;
    EXPECT_EQ(m.EthercatSendCommand(0, command, 12, reply, size, 100), 6);
    m.FSlavesState = 2;
    EXPECT_EQ(m.EthercatSendCommand(1, command, 12, reply, size, 100), 6);
    EXPECT_EQ(m.EthercatSendCommand(2, command, 12, reply, size, 100), 6);
    EXPECT_TRUE(FChain.Journal(QStringLiteral("ecx_SDOwrite")).empty());
    EXPECT_EQ(Id(0), id);

    // A wrong command size is a programming error that names the size; nothing is sent.
    for (const std::uint32_t bad : {11u, 13u}) {
        // Caught by hand because the message is checked as well; ADD_FAILURE is reached when
        // nothing was thrown.
        try {
            m.EthercatSendCommand(0, command, bad, reply, size, 100);
            ADD_FAILURE() << "no assertion for " << bad;
        } catch (const velmora::core::EAssertionFailed& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Ethercat CommandSize size should be 12 but is: %1").arg(bad));
        }
    }
    EXPECT_TRUE(FChain.Journal(QStringLiteral("ecx_SDOwrite")).empty());
}

TEST_F(TEthercatMasterTest, AnFpgaModuleRoutedToTheMasterReadsTheSimulatedDevicesFirmwareVersion)
{
    TSimulatedFpga fpga;
    fpga.SetFirmwareVersion(7, 3, 13, 200);
    Add(102).SetDeviceCommandHandler(TSimulatedEthercatSlave::FpgaHandler(fpga));
    // Ready code 100 lets the wait for a 102 end at once during the bring-up.
    FChain.Slave(0).SetRegisters(EscReadyCode, LittleBytes<std::uint32_t>(100));
    ASSERT_EQ(ConnectAndInit(), 0);
    velmora::devices::TET1100Module et1100;
    // The module talks to et1100, which passes its commands on to slave 0 of the master, where the
    // handler answers from fpga. The version therefore makes the whole trip through the PreOp
    // command channel.
    et1100.RouteToMaster(&Master(), 0);
    velmora::devices::TKVDadezFpgaModule module;
    module.SetEt1100(&et1100);
    module.SetDeviceID(102);
    QString version;
    ASSERT_EQ(module.GETFPGAVersion(version), 0);
    EXPECT_EQ(version, QStringLiteral("7.3.13.200"));
}

// ---- the command channel in Op, the test as the cyclic thread ------------------------------------------

namespace {

// A cyclic thread: copies pending slots into the images and, when it answers, puts the reply
// (the command record with data byte 4 incremented) into the reply area of the slot before
// CollectCmd runs.
class TEcmtCyclic {
public:
    TEcmtCyclic(TEthercatMaster& AMaster, bool AAnswer) : FMaster(AMaster), FAnswer(AAnswer)
    {
        // Started in the constructor body, when all members are set, because Run uses them at
        // once.
        FThread = std::thread([this] { Run(); });
    }
    // Stops and joins the thread, so the end of the enclosing block is the point from which the
    // test may touch the images alone. The master has to outlive this object.
    ~TEcmtCyclic()
    {
        FStop = true;
        FThread.join();
    }

private:
    void Run()
    {
        // Read once at the start: the command slaves must not change while the thread runs.
        const int n = FMaster.GetCmdSlaveCount();
        const int p = std::min(n, 51);
        while (!FStop) {
            // The order of a cycle matters: pending slots reach the images first, then the reply
            // is placed, then CollectCmd looks for it. A command is thus answered in the cycle
            // that sent it.
            FMaster.CopyPendingCommandSlots();
            if (FAnswer)
                for (int s = 0; s < n; ++s) {
                    const int group = s < 51 ? CmdGroup1 : CmdGroup2;
                    std::uint8_t* send = FMaster.IOmaps.Group(group) + (s < 51 ? s : s - 51) * CmdSlotSize;
                    // Each group holds its send slots first and its reply slots after them. With 3
                    // slaves, slave 0 sends in slot 0 and is answered in slot 3. With 52, slave 51
                    // is the one slave of the second group: it sends in slot 0 and is answered in
                    // slot (52 - 51) + 0 = 1.
                    std::uint8_t* reply = FMaster.IOmaps.Group(group) + (s < 51 ? p + s : (n - p) + (s - 51)) * CmdSlotSize;
                    // An id of 0 means that no command is waiting in this slot.
                    if (send[0] == 0 && send[1] == 0)
                        continue;
                    // Copying the whole slot also copies the id, which is what CollectCmd matches
                    // the reply by.
                    std::memcpy(reply, send, CmdSlotSize);
                    // Data byte 4 of the record sits at 6 in the slot, behind the two id bytes.
                    // The change proves that a caller got a reply and not its own command back.
                    reply[6] = static_cast<std::uint8_t>(reply[6] + 1);
                }
            FMaster.CollectCmd();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    TEthercatMaster& FMaster;
    bool FAnswer;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace

// Adds the Op state to the fixture without moving the simulated slaves there: the bring-up ends in
// PreOp, then the state and the command groups are set by hand. The tests supply the cyclic
// exchange themselves, through TEcmtCyclic or by calling CollectCmd directly.
class TEthercatMasterOpTest : public TEthercatMasterTest {
protected:
    void Bring(int ASlaves)
    {
        for (int i = 0; i < ASlaves; ++i)
            Add(100);
        ASSERT_EQ(ConnectAndInit(), 0);
        // From here on a caller and the cyclic thread wait for each other in real time, so the
        // stepped clock has to go.
        Master().SetClock({}, {});
        Master().FSlavesState = 8;
        for (int i = 0; i < ASlaves; ++i)
            Master().FDetectedSlaves[static_cast<std::size_t>(i)]->CmdGroup = i < 51 ? CmdGroup1 : CmdGroup2;
    }
    int Send(int ASlave, std::uint8_t AData, int ATimeout, std::uint8_t* AReply)
    {
        const std::uint8_t data[1] = {AData};
        std::uint32_t size = 0;
        const int result = Master().EthercatDeviceSendCommand(ASlave, 1, 0x40, 0, 0, data, 1, AReply, size, ATimeout);
        // The size is taken in a local variable because several threads may call Send at once; the
        // atomic just keeps the last one.
        FLastSize = size;
        return result;
    }
    std::atomic<std::uint32_t> FLastSize{0};
};

TEST_F(TEthercatMasterOpTest, AnsweredSilentAndZeroTimeoutCommands)
{
    Bring(1);
    std::uint8_t reply[12] = {};
    {
        TEcmtCyclic cyclic(Master(), true);
        EXPECT_EQ(Send(0, 0x41, 2000, reply), 0);
    }
    EXPECT_EQ(FLastSize, 12u);
    EXPECT_EQ(EcmtHex(QByteArray(reinterpret_cast<char*>(reply), 12)), QByteArray("00 00 40 01 42 00 00 00 00 00 00 00"));
    // An answered command moves the id two steps, from 1 to 3: CollectCmd takes one when it
    // accepts the reply, and the sender takes the other.
    EXPECT_EQ(Id(0), 3);

    {
        TEcmtCyclic cyclic(Master(), false);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Send(0, 1, 150, reply), 1460);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // A silent slave costs two waits of 150 ms, about 300 in all. The upper bound is where a
        // third wait would end, and the lower one leaves a little room for timer rounding.
        EXPECT_GE(ms, 295);
        EXPECT_LT(ms, 450);
    }
    // Each of the two waits used up an id, from 3 to 5. The zero time-out below tries once and
    // uses one.
    EXPECT_EQ(Id(0), 5);
    // The pending slot is cleared on giving up, so the cyclic thread does not go on sending an
    // abandoned command.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(Master().SendCmdGroupSlot(0)), CmdSlotSize), QByteArray(CmdSlotSize, '\0'));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(0, 1, 0, reply), 1460);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(Id(0), 6);

    // A disconnecting master gives up without waiting.
    Master().FDisconnecting = true;
    EXPECT_EQ(Send(0, 1, 2000, reply), 1460);
    Master().FDisconnecting = false;
}

TEST_F(TEthercatMasterOpTest, TheFiftySecondCommandSlaveUsesTheFirstSlotOfTheSecondGroup)
{
    Bring(52);
    TEthercatMaster& m = Master();
    ASSERT_EQ(m.GetCmdSlaveCount(), 52);
    // The slot number runs on across both groups, although slave 51 uses the first slot of the
    // second one.
    EXPECT_EQ(m.GetCmdGroupSlot(51), 52);
    std::uint8_t reply[12] = {};
    {
        TEcmtCyclic cyclic(m, true);
        EXPECT_EQ(Send(51, 0x10, 2000, reply), 0);
    }
    EXPECT_EQ(reply[4], 0x11);
    // Group 30 never saw the command.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(m.IOmaps.Group(CmdGroup1)), 51 * CmdSlotSize), QByteArray(51 * CmdSlotSize, '\0'));

    // CollectCmd clears the send area at the first slot of group 31 on a matching reply; a reply
    // slot with an old id is not taken.
    std::uint8_t* send = m.IOmaps.Group(CmdGroup2);
    std::uint8_t* area = m.IOmaps.Group(CmdGroup2) + 1 * CmdSlotSize; // (n - p) reply slots after
    // The cyclic thread has ended, so the test may write to the images and call CollectCmd itself.
    // The pattern in the send slot shows whether a call cleared it.
    std::memset(send, 0x5A, CmdSlotSize);
    const std::uint16_t id = m.SendCommandID(51);
    area[0] = static_cast<std::uint8_t>(id - 1);
    m.CollectCmd();
    EXPECT_EQ(m.SendCommandID(51), id);
    EXPECT_EQ(send[0], 0x5A);
    area[0] = static_cast<std::uint8_t>(id);
    // A marker in the reply slot, found again at the same offset in the receive slot once the
    // reply is accepted.
    area[5] = 0x77;
    m.CollectCmd();
    EXPECT_EQ(m.SendCommandID(51), TEthercatMaster::NextCommandID(id));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(send), CmdSlotSize), QByteArray(CmdSlotSize, '\0'));
    EXPECT_EQ(m.RcvCmdGroupSlot(51)[5], 0x77);
}

// Both threads running: every command gets its own reply while the cyclic thread copies slots
// and collects replies (run under the sanitizers, repeatedly).
TEST_F(TEthercatMasterOpTest, ConcurrentCommandsEachGetTheirOwnReply)
{
    // Every slave has its own caller, so commands overlap between slaves but follow one another on
    // each. With two id steps per answered command, 150 commands take 300 steps, which also
    // carries each id past 255 and round to 1.
    Bring(3);
    TEcmtCyclic cyclic(Master(), true);
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int slave = 0; slave < 3; ++slave)
        callers.emplace_back([&, slave] {
            for (int k = 0; k < 150; ++k) {
                std::uint8_t reply[12] = {};
                // Slaves differ for the same k, for example 30, 31 and 32 at k = 10, so a reply
                // handed to the wrong caller shows. The value wraps at 256, and the expected reply
                // is cut to a byte in the same way, so 255 is answered by 0.
                const auto data = static_cast<std::uint8_t>(k * 3 + slave);
                if (Send(slave, data, 2000, reply) != 0 || reply[4] != static_cast<std::uint8_t>(data + 1))
                    ++wrong;
            }
        });
    // The callers are joined before cyclic is destroyed, so their last commands are still
    // answered.
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
