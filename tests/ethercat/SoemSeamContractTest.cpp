// What the program relies on from each library function it calls, checked against the station's
// chain through the loaded binding: connection and adapters, raw datagrams by position, station
// address and broadcast, states, configuration, CoE with complete access and the dictionary,
// EEPROM, file access with its progress hook, the error ring and the cyclic calls; and many
// threads sharing one context.
#include "EthercatTestSupport.h"

#include "ethercat/AdditionalSoemFunctions.h"
#include "platform/station/ethercat/SimulatedEthercatCyclic.h"
#include "support/QtPrinters.h"

#include <thread>

using namespace velmora;
using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;
namespace psoem = velmora::platform::soem;

namespace {

// Adds nothing to the base fixture; its own type only gives these tests a suite name. Two
// numberings meet in them: Slave(n) counts the simulated slaves from 0, while FMaster.Slaves[n]
// and the library's slave arguments count from 1, with 0 standing for all slaves. Slave(1) and
// FMaster.Slaves[2] are therefore the same device.
class TSoemSeamContract : public TEthercatChainTest {};

} // namespace

TEST_F(TSoemSeamContract, ConnectionBindsByAdapterNameAndListsTheAdapters)
{
    // A second context keeps the failed connection away from the fixture's own, which must stay
    // bound for the calls that follow.
    TMasterArrays other;
    EXPECT_EQ(soem_init(&other.Context, "no-such-adapter", nullptr, 0, nullptr), 0);
    EXPECT_EQ(other.Context.port, nullptr);
    EXPECT_EQ(soem_get_driver(Context()), 0);

    char16_t names[psoem::SupportedNicNames][psoem::SupportedNicNameChars] = {};
    // Starts at a value no listing can give, so a call that returned 0 without writing the count
    // would stop at the next check.
    std::int32_t count = -1;
    EXPECT_EQ(soem_get_supported_NIC(names, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(QString::fromUtf16(names[0]), QStringLiteral("sim0"));

    // Non-zero starting values show that the zeros below are written by the call and not left
    // over.
    std::uint8_t major = 9, minor = 9;
    soem_get_dadirez_version(&major, &minor);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
}

TEST_F(TSoemSeamContract, EachContextReachesTheChainOfItsAdapterUntilItIsClosed)
{
    AddSlaves({103, 101});
    // The second chain differs from the first in both length and device ID, so a context reaching
    // the wrong chain would show in the count as well as in the record.
    TSimulatedEthercatChain second(QStringLiteral("sim1"));
    second.AddSlave(MarokinSlaveIdentity(104));
    TMasterArrays other;
    ASSERT_EQ(soem_init(&other.Context, "sim1", nullptr, 0, nullptr), 1);
    EXPECT_EQ(ecx_config_init(&other.Context, 0), 1);
    EXPECT_EQ(GetDeviceID(other.Slaves[1]), 104);
    // Configured after the other context on purpose: the count of 2 shows that the scan of sim1
    // did not redirect the fixture's context.
    EXPECT_EQ(Configure(), 2);
    EXPECT_EQ(GetDeviceID(FMaster.Slaves[2]), 101);
    // Each chain keeps its own journal, so one entry in each means neither scan touched the other
    // adapter.
    EXPECT_EQ(second.Journal(QStringLiteral("ecx_config_init")).size(), 1u);
    EXPECT_EQ(Journal("ecx_config_init").size(), 1u);

    soem_fini(&other.Context);
    EXPECT_EQ(other.Context.port, nullptr);
    // The chain on sim1 still has its slave; the result is 0 because the context lost its port,
    // not because the ring is empty.
    EXPECT_EQ(ecx_config_init(&other.Context, 0), 0);
}

TEST_F(TSoemSeamContract, RawDatagramsReachSlavesByPositionAddressAndBroadcast)
{
    AddSlaves({103, 101, 104});
    ASSERT_EQ(Configure(), 3);
    // Only this register of the second slave goes silent. Its other registers must keep answering,
    // which the broadcasts below depend on.
    Slave(1).SetRegisterUnanswered(0x0FFC);

    std::uint16_t al = 0;
    // The result is the number of slaves that answered, not a success flag, so three slaves give 3
    // and a caller has to compare it with the count it expects.
    EXPECT_EQ(ecds_BRD(Context()->port, 0, 0, 0x0130, 2, &al, 200000), 3);
    EXPECT_EQ(al, 2); // every slave in PreOp after the configuration

    std::uint32_t code = 0xA1B2C3D4;
    // Written by ring position and read back by station address to show both reach one slave:
    // position 2 is the third slave, and addresses start at 0x1001, so it has 0x1003.
    EXPECT_EQ(ecds_APWR(Context()->port, 2, 0, 0x0FFC, 4, &code, 200000), 1);
    std::uint32_t back = 0;
    EXPECT_EQ(ecds_FPRD(Context()->port, 0, 0x1003, 0x0FFC, 4, &back, 200000), 1);
    EXPECT_EQ(back, 0xA1B2C3D4);
    EXPECT_EQ(ecds_APRD(Context()->port, 1, 0, 0x0FFC, 4, &back, 200000), 0); // the unanswered register
    EXPECT_EQ(ecds_FPWR(Context()->port, 0, 0x7777, 0x0FFC, 4, &code, 200000), 0); // no such station
    EXPECT_EQ(ecds_APRD(Context()->port, 3, 0, 0x0130, 2, &al, 200000), 0);        // beyond the ring

    std::uint8_t zeros[16] = {};
    EXPECT_EQ(ecds_BWR(Context()->port, 0, 0, 0x0810, 16, zeros, 200000), 3); // slave 1 refuses only 0x0FFC
    Slave(2).SetOffRing(true);
    // A slave off the ring just drops out of the count: the broadcast still succeeds for the other
    // two and returns 2 instead of 3.
    EXPECT_EQ(ecds_BRD(Context()->port, 0, 0, 0x0130, 2, &al, 200000), 2);

    // The journal is kept by function name, so the refused and misaddressed calls above, made
    // through other functions, do not appear here.
    const auto journal = Journal("ecds_FPRD");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].Address, 0x0FFC);
    EXPECT_EQ(journal[0].Bytes, LittleBytes<std::uint32_t>(0xA1B2C3D4));
}

TEST_F(TSoemSeamContract, ConfigurationFillsTheSlaveRecordsAndTheCount)
{
    // The second argument ends up in the top byte of the product code. The three slaves differ on
    // purpose: one with that byte set, one without a distributed clock, one with a propagation
    // delay.
    FChain.AddSlave(MarokinSlaveIdentity(103, 2));
    TSimulatedSlaveIdentity plain = MarokinSlaveIdentity(101);
    plain.HasDC = false;
    plain.PropagationDelay = 0;
    FChain.AddSlave(plain);
    TSimulatedSlaveIdentity second = MarokinSlaveIdentity(104);
    second.PropagationDelay = 250;
    FChain.AddSlave(second);
    FMaster.SlaveCount[1] = 0x55; // the 4 bytes after the count are cleared as well
    ASSERT_EQ(Configure(), 3);
    EXPECT_EQ(SlaveCount(Context()), 3);
    const TEC_Slave& first = FMaster.Slaves[1];
    EXPECT_EQ(first.configadr, 0x1001);
    EXPECT_EQ(first.eep_man, MarokinVendorIds[0]);
    // The whole product code is kept in the record: 103 + 2 * 0x1000000 = 0x02000067. GetDeviceID
    // gives 103, so it leaves the top byte out.
    EXPECT_EQ(first.eep_id, 103u + 2u * 0x1000000u);
    EXPECT_EQ(GetDeviceID(first), 103);
    EXPECT_EQ(first.state, 2);
    EXPECT_STREQ(first.name, "Device103");
    EXPECT_EQ(FMaster.Slaves[0].state, 0); // entry 0 holds no state before the first all-slaves request

    // Must follow the configuration, since it works on the slave records filled there. The clock
    // flag and the delay checked next come from the identities set up above.
    EXPECT_EQ(ecx_configdc(Context()), 1);
    EXPECT_EQ(FMaster.Slaves[2].hasdc, 0);
    EXPECT_EQ(FMaster.Slaves[3].pdelay, 250);
    // Overrides what the scan found: slave 2 was just shown with hasdc 0 and now counts as having
    // a clock.
    EXPECT_EQ(ecx_sethasdc(Context(), 2, 0xFF), 0xFF);
    EXPECT_EQ(FMaster.Slaves[2].hasdc, 0xFF);

    // Each slave's areas follow from the PDO assignment in its dictionary: the 101 maps 8 control
    // bytes out and 12 status and 8 x 4 channel bytes in; the 103 maps none, the 104 is in group 1.
    FMaster.Slaves[3].group = 1;
    TIOMaps maps;
    // The result is the bytes used by the whole group: 8 out + 12 + 8 * 4 in = 52. Slave 3 adds
    // nothing because it was moved to group 1 before the call; the group must be set before
    // mapping.
    EXPECT_EQ(ecx_config_map_group_marokin(Context(), maps.Group(0), 0, 0), 52);
    EXPECT_EQ(FMaster.Groups[0].Obytes, 8u);
    EXPECT_EQ(FMaster.Groups[0].Ibytes, 44u);
    EXPECT_EQ(FMaster.Slaves[2].Ibytes, 44u);
    EXPECT_EQ(FMaster.Slaves[2].outputs, maps.Group(0));
    // Within the group's image the inputs start straight after the outputs, here at byte 8.
    EXPECT_EQ(FMaster.Slaves[2].inputs, maps.Group(0) + 8);
    // Slave 1 belongs to the group too, but maps nothing and gets no pointer. Code that walks a
    // group must expect null here.
    EXPECT_EQ(FMaster.Slaves[1].inputs, nullptr);
    const auto mapped = Journal("ecx_config_map_group_marokin");
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped[0].Address, 0);
}

TEST_F(TSoemSeamContract, StatesFollowRequestsAndFaults)
{
    AddSlaves({103, 101});
    ASSERT_EQ(Configure(), 2);
    // Makes the second slave refuse the state change with this status code, while the first goes
    // through.
    Slave(1).SetALStatusCodeFault(0x001D);

    // The requested state is passed in the record, not as an argument: entry 0 is filled first,
    // then written with slave number 0 to reach every slave. The result 2 is the number of slaves
    // reached, not a sign that they changed state.
    FMaster.Slaves[0].state = 4;
    EXPECT_EQ(ecx_writestate(Context(), 0), 2);
    EXPECT_EQ(ecx_statecheck(Context(), 1, 4, 2000000), 4);
    // The error flag is 0x10, so 0x02 + 0x10 = 0x12. Comparing the result with a plain state
    // number would miss a slave in error.
    EXPECT_EQ(ecx_statecheck(Context(), 2, 4, 2000000), 0x12); // PreOp with the error flag
    EXPECT_EQ(FMaster.Slaves[2].ALstatuscode, 0x001D);
    EXPECT_EQ(ecx_statecheck(Context(), 0, 4, 2000000), 0x12); // the lowest state, with the error flag
    // Checking slave 0 also stores the combined state in entry 0, replacing the 4 requested there.
    EXPECT_EQ(FMaster.Slaves[0].state, 0x12);

    // The cause has to go before the acknowledge, or the slave would meet the same fault on its
    // next request.
    Slave(1).SetALStatusCodeFault(0);
    FMaster.Slaves[2].state = 0x14; // SafeOp with error acknowledge
    EXPECT_EQ(ecx_writestate(Context(), 2), 1);
    EXPECT_EQ(ecx_statecheck(Context(), 2, 4, 2000000), 4);
    EXPECT_EQ(FMaster.Slaves[2].ALstatuscode, 0);
    // The slave receives 0x14 unchanged, so the acknowledge bit travels with the request itself.
    EXPECT_EQ(Slave(1).StateRequests().back(), 0x14);
}

TEST_F(TSoemSeamContract, SdoTransfersWithCompleteAccessAndAbortsInTheErrorRing)
{
    AddSlaves({103});
    ASSERT_EQ(Configure(), 1);
    TSimulatedEthercatSlave& slave = Slave(0);
    // The object is built entry by entry: subindex 0 holds the number of mappings as a single
    // byte, and each mapping is 4 bytes.
    slave.AddObject(0x1A00, QStringLiteral("TxPDO map"));
    slave.SetEntryValue(0x1A00, 0, QStringLiteral("count"), CoeTypeUnsigned8, QByteArray(1, '\2'));
    slave.SetEntryValue(0x1A00, 1, QStringLiteral("e1"), CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0x60000110));
    slave.SetEntryValue(0x1A00, 2, QStringLiteral("e2"), CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0x60000220));

    std::uint8_t buffer[16] = {};
    // The size works both ways: the buffer's capacity on the way in, the bytes received on the way
    // out. It has to be set again before each read.
    std::int32_t size = sizeof(buffer);
    EXPECT_EQ(ecx_SDOread(Context(), 1, 0x1A00, 0, 1, &size, buffer, 700000), 1);
    EXPECT_EQ(size, 10);
    // Complete access pads subindex 0 to two bytes, so 2 + 4 + 4 = 10. The bytes are 02 00 for the
    // count, then 10 01 00 60 for 0x60000110 and 20 02 00 60 for 0x60000220.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), size),
              QByteArray::fromHex("0200100100602002006" "0"));

    size = 4;
    EXPECT_EQ(ecx_SDOread(Context(), 1, 0x1A00, 2, 0, &size, buffer, 700000), 1);
    EXPECT_EQ(size, 4);

    // The same layout for a write: count 1, one padding byte, then 0x70000108 with its low byte
    // first, 6 bytes in all. The slave must drop the padding again, as the one-byte count below
    // shows.
    const std::uint8_t ca[] = {1, 0, 0x08, 0x01, 0x00, 0x70};
    EXPECT_EQ(ecx_SDOwrite(Context(), 1, 0x1A00, 0, 1, sizeof(ca), ca, 700000), 1);
    EXPECT_EQ(slave.EntryValue(0x1A00, 0), QByteArray(1, '\1'));
    EXPECT_EQ(slave.EntryValue(0x1A00, 1), LittleBytes<std::uint32_t>(0x70000108));

    EXPECT_EQ(ecx_iserror(Context()), 0);
    size = 4;
    // Object 0x2000 was not added to the slave, so the read is aborted. The result is 0, as for
    // any failed read; the reason is only in the error ring.
    EXPECT_EQ(ecx_SDOread(Context(), 1, 0x2000, 1, 0, &size, buffer, 500000), 0);
    EXPECT_EQ(ecx_iserror(Context()), 1);
    EXPECT_EQ(FMaster.EcatError, 1);
    psoem::TEC_Error error{};
    // Popping removes the entry. With the ring empty, both ecx_iserror and the EcatError flag fall
    // back to 0.
    EXPECT_EQ(ecx_poperror(Context(), &error), 1);
    EXPECT_EQ(error.Slave, 1);
    EXPECT_EQ(error.Index, 0x2000);
    EXPECT_EQ(error.SubIdx, 1);
    EXPECT_EQ(error.Etype, psoem::EcErrTypeSdoError);
    EXPECT_EQ(error.AbortCode, 0x06020000);
    EXPECT_EQ(ecx_iserror(Context()), 0);
    EXPECT_EQ(FMaster.EcatError, 0);

    slave.SetEntryUnanswered(0x1A00, 1);
    size = 4;
    // Same result 0 as the abort, but nothing enters the ring. A caller can tell a silent slave
    // from a refusing one only by asking ecx_iserror.
    EXPECT_EQ(ecx_SDOread(Context(), 1, 0x1A00, 1, 0, &size, buffer, 500000), 0);
    EXPECT_EQ(ecx_iserror(Context()), 0); // a time-out, not an abort
    // Failed reads are recorded as well: the complete read, the single entry, the abort and the
    // time-out make four.
    const auto reads = Journal("ecx_SDOread");
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].Bytes.size(), 10);
    EXPECT_EQ(reads[3].Wkc, 0);
}

TEST_F(TSoemSeamContract, TheObjectDictionaryGivesIndicesDescriptionsAndEntries)
{
    AddSlaves({103});
    ASSERT_EQ(Configure(), 1);
    TSimulatedEthercatSlave& slave = Slave(0);
    slave.AddObject(0x1000, QStringLiteral("Device type"), 7);
    slave.SetEntryValue(0x1000, 0, QStringLiteral("Device type"), CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0));
    slave.AddObject(0x8000, QStringLiteral("Device info"));
    slave.SetEntryValue(0x8000, 0, QStringLiteral("SubIndex 000"), CoeTypeUnsigned8, QByteArray(1, '\x0B'));
    // Subindices 1 to 8 stay undefined, leaving a gap that the entry count and the highest
    // subindex must treat differently.
    slave.SetEntryValue(0x8000, 9, QStringLiteral("HW ext marker"), CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0xA55A));

    auto od = std::make_unique<TEC_ODlist>();
    auto oe = std::make_unique<TEC_OElist>();
    // The reads build on each other: the list supplies the slave and the indices, the description
    // adds names and highest subindices per list item, and the entry read uses both.
    EXPECT_EQ(ecx_readODlist(Context(), 1, od.get()), 1);
    EXPECT_EQ(od->Slave, 1);
    ASSERT_EQ(od->Entries, 2);
    EXPECT_EQ(od->Index[1], 0x8000);
    EXPECT_EQ(ecx_readODdescription(Context(), 1, od.get()), 1);
    // The highest subindex follows the entries that exist, 9, and not the value stored in subindex
    // 0, which is 0x0B = 11.
    EXPECT_EQ(od->MaxSub[1], 9);
    EXPECT_STREQ(od->Name[1], "Device info");
    // The second argument is the item's place in the list, not an object index: 1 means
    // od->Index[1], object 0x8000.
    EXPECT_EQ(ecx_readOE(Context(), 1, od.get(), oe.get()), 1);
    // Entries counts what was found, here 2, while the arrays are indexed by subindex. A loop up
    // to Entries would miss subindex 9, so callers have to go up to MaxSub.
    EXPECT_EQ(oe->Entries, 2);
    EXPECT_STREQ(oe->Name[9], "HW ext marker");
    EXPECT_EQ(oe->BitLength[9], 16);
    EXPECT_EQ(oe->DataType[9], CoeTypeUnsigned16);

    // Cleared so that the count checked below comes from the single read alone.
    oe->Entries = 0;
    // Overwriting item 0 shows that the single read takes its object from the list at call time,
    // so a caller can fill in an index without reading the whole list again.
    od->Index[0] = 0x8000;
    EXPECT_EQ(ecx_readOEsingle(Context(), 0, 9, od.get(), oe.get()), 1);
    EXPECT_EQ(oe->Entries, 1);
    EXPECT_EQ(ecx_readOEsingle(Context(), 0, 3, od.get(), oe.get()), 0);
}

TEST_F(TSoemSeamContract, EepromWordsReadAndWriteThroughTheSlaveNumberWithAnAnsweredFlag)
{
    AddSlaves({103, 101});
    ASSERT_EQ(Configure(), 2);
    Slave(1).SetEepromWordUnanswered(0x0020);
    // Keeps the first slave's EEPROM busy for three polls, so the read below has to wait it out
    // within its time-out instead of taking the first reply.
    Slave(0).SetEepromBusyPolls(3);

    std::uint8_t answered = 0;
    // A read takes two calls: the first starts it, the second waits for the EEPROM and fetches the
    // value. Word 0x000A holds the product code, 103 for this slave.
    ecx_readeeprom1(Context(), 1, 0x000A);
    EXPECT_EQ(ecx_readeeprom2(Context(), 1, 20000, &answered), 103u);
    EXPECT_EQ(answered, 1);

    EXPECT_EQ(ecx_writeeeprom(Context(), 2, 0x0030, 0xBEEF, 20000), 1);
    EXPECT_EQ(Slave(1).SiiWord(0x0030), 0xBEEF);
    EXPECT_EQ(ecx_writeeeprom(Context(), 2, 0x0020, 0x1234, 20000), 0);

    ecx_readeeprom1(Context(), 2, 0x0020);
    // An unanswered word gives 0, which could also be a stored value; only the flag tells them
    // apart. It was 1 from the earlier read, so the call must clear it itself.
    EXPECT_EQ(ecx_readeeprom2(Context(), 2, 20000, &answered), 0u);
    EXPECT_EQ(answered, 0);
}

namespace {

// Collects what the hook receives: for each packet its number, the bytes still to send and the
// whole size, plus the last hook context.
struct TFoeProgress {
    std::vector<std::array<std::uint32_t, 3>> Calls;
    void* Context = nullptr;
};

// Called by the library during a transfer. AObject is the pointer registered along with the
// function, whereas AHookContext comes from the context's HookContext; the two are separate and
// both are checked.
std::int32_t RecordFoeProgress(void* AObject, void* AHookContext, std::uint16_t, std::uint32_t APacket,
                               std::uint32_t ADataSize, std::uint32_t ATotal)
{
    auto* progress = static_cast<TFoeProgress*>(AObject);
    progress->Context = AHookContext;
    progress->Calls.push_back({APacket, ADataSize, ATotal});
    return 0;
}

} // namespace

TEST_F(TSoemSeamContract, FileAccessMovesTheFileAndReportsEachPacket)
{
    AddSlaves({103});
    ASSERT_EQ(Configure(), 1);
    TFoeProgress progress;
    int hookContext = 0;
    FMaster.Context.HookContext = &hookContext;
    EXPECT_EQ(ecx_FOEdefinehook(Context(), {&RecordFoeProgress, &progress}), 1);

    const QByteArray firmware(1200, 'f');
    EXPECT_EQ(ecx_FOEwrite(Context(), 1, "app.bin", 0, 4, firmware.constData(), 1000000), -5); // only in Bootstrap
    EXPECT_TRUE(progress.Calls.empty());
    // The state is set on the slave directly, without a request from the master. State 3 is
    // Bootstrap, in which the same write is accepted.
    Slave(0).RequestState(3);
    EXPECT_EQ(ecx_FOEwrite(Context(), 1, "app.bin", 0, static_cast<std::int32_t>(firmware.size()), firmware.constData(),
                           1000000),
              1);
    EXPECT_EQ(Slave(0).File(QStringLiteral("app.bin")), firmware);
    // Packets carry 512 bytes of data: 1200 = 512 + 512 + 176, hence three calls.
    ASSERT_EQ(progress.Calls.size(), 3u);
    // Each packet reports the bytes still to send and the whole size.
    EXPECT_EQ(progress.Calls.front(), (std::array<std::uint32_t, 3>{1, 1200 - 512, 1200}));
    EXPECT_EQ(progress.Calls.back(), (std::array<std::uint32_t, 3>{3, 0, 1200}));
    EXPECT_EQ(progress.Context, &hookContext);

    std::vector<char> buffer(2000);
    std::int32_t size = static_cast<std::int32_t>(buffer.size());
    EXPECT_EQ(ecx_FOEread(Context(), 1, "app.bin", 0, &size, buffer.data(), 1000000), 1);
    EXPECT_EQ(size, 1200);
    // A file the slave does not have fails with the FoE error, one longer than the buffer as too long
    // after the whole packets that fit.
    size = 2000;
    EXPECT_EQ(ecx_FOEread(Context(), 1, "none.bin", 0, &size, buffer.data(), 1000000), -5);
    EXPECT_EQ(ecx_iserror(Context()), 1);
    // Two whole packets, 1024 bytes, fit into 1100; the third would need 1200. The read then fails
    // with -6 but reports the 1024 bytes already received.
    size = 1100;
    EXPECT_EQ(ecx_FOEread(Context(), 1, "app.bin", 0, &size, buffer.data(), 1000000), -6);
    EXPECT_EQ(size, 1024);

    // Registering an empty function removes the hook. The recorded calls are cleared next, since
    // the transfers above have filled them.
    EXPECT_EQ(ecx_FOEdefinehook(Context(), {nullptr, nullptr}), 1);
    progress.Calls.clear();
    size = 2000;
    ecx_FOEread(Context(), 1, "app.bin", 0, &size, buffer.data(), 1000000);
    EXPECT_TRUE(progress.Calls.empty());
}

TEST_F(TSoemSeamContract, CyclicCallsCountTheSlavesAndALostSlaveIsAnError)
{
    AddSlaves({103, 101});
    ASSERT_EQ(Configure(), 2);
    // Both structures stay all zero: no samples asked for and no buffered outputs, so only the
    // return values and the frame capacity are under test.
    psoem::TEC_MarokinMsgInfo info{};
    psoem::TEC_MarokinMsgOutputInfo output{};
    std::uint32_t value = 7;
    EXPECT_EQ(soem_send_processdata(Context(), &info, &output, &value), 2);
    EXPECT_EQ(value, 2000u); // the frames the library can still take in this cycle
    EXPECT_EQ(soem_send_processdata_single(Context(), &info, &output), 2);
    std::uint8_t packet[64];
    psoem::TEC_PdoPacketDesc desc{};
    // No group has been mapped here, and the receive call reports 0, meaning no packet, rather
    // than an error.
    EXPECT_EQ(soem_recv_pdo_packet(Context(), packet, &desc), 0);
    std::uint32_t code = 9;
    EXPECT_EQ(soem_check_error(Context(), &code), 0);
    Slave(1).SetOffRing(true);
    // Losing a slave turns the result from 0 to 1 and replaces the 9 in code.
    EXPECT_EQ(soem_check_error(Context(), &code), 1);
    EXPECT_EQ(code, 2u);
    soem_reset_pdo_buffers(Context()->port);
    EXPECT_EQ(Journal("soem_reset_pdo_buffers").size(), 1u);
}

TEST_F(TSoemSeamContract, FramesCarryBufferedOutputsFirstAndReportASlaveLeavingAndComingBack)
{
    // The module's clock stands still, so its first message is the only one due however long the
    // frames below take on a loaded machine.
    FChain.AddSlave(MarokinSlaveIdentity(153), [] { return std::int64_t(1'000'000'000); });
    ASSERT_EQ(Configure(), 1);
    // The group must be set before mapping; the image, the sample counts and the received packets
    // below are all looked up by group 1.
    FMaster.Slaves[1].group = 1;
    TIOMaps maps;
    // The analogue output module: 8 control bytes and its output out, 12 status bytes and the
    // read-back in.
    ASSERT_EQ(ecx_config_map_group_marokin(Context(), maps.Group(1), 1, 0), 12 + 16);
    Slave(0).RequestState(4);
    std::memset(maps.Group(1), 0x11, 12); // the image's own outputs
    // Room for 80 prepared frames, each in its own block of IOMapGroupBytes. Frame n starts at n *
    // IOMapGroupBytes, and the marks 0xA0 and 0xA1 in the first two show which were sent and in
    // what order.
    std::vector<std::uint8_t> buffers(80 * IOMapGroupBytes, 0);
    buffers[0] = 0xA0;
    buffers[IOMapGroupBytes] = 0xA1;
    std::uint32_t current = 0;
    std::uint32_t prepared = 2;
    std::uint8_t outputGroup = 1;
    // The counters are passed by pointer because sending advances them: current goes from 0 to
    // prepared as buffered frames leave. All the pointed-to variables must outlive the send calls.
    psoem::TEC_MarokinMsgOutputInfo output{1, &current, &prepared, &outputGroup, buffers.data()};
    psoem::TEC_MarokinMsgInfo info{};
    // Three frames for group 1 with only two prepared: the first two take the buffers, the third
    // falls back to the outputs in the image.
    info.NumOfSamples[1] = 3;
    info.TakeTimeSample[1] = 1;
    std::uint32_t capacity = 0;
    ASSERT_EQ(soem_send_processdata(Context(), &info, &output, &capacity), 1);
    EXPECT_EQ(current, 2u); // both prepared frames went
    const std::vector<QByteArray> sent = Slave(0).ProcessData().BufferedOutputs();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(static_cast<std::uint8_t>(sent[0][0]), 0xA0);
    EXPECT_EQ(static_cast<std::uint8_t>(sent[1][0]), 0xA1);
    EXPECT_EQ(Slave(0).ProcessData().LastOutputs(), QByteArray(12, 0x11)); // the third frame: the image
    std::array<std::uint8_t, IOMapGroupBytes> payload{};
    psoem::TEC_PdoPacketDesc desc{};
    std::vector<int> flags;
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(soem_recv_pdo_packet(Context(), payload.data(), &desc), 1);
        EXPECT_EQ(desc.Group, 1);
        // Each packet carries outputs and inputs together: 12 + 16 = 28 bytes.
        EXPECT_EQ(desc.Length, 28);
        EXPECT_EQ(desc.SlavesAnswered, 1);
        EXPECT_EQ(desc.SlavePosition, 0);
        flags.push_back(desc.StartFlag);
    }
    EXPECT_EQ(flags, (std::vector<int>{0, 1, 0})); // the frame TakeTimeSample names
    // Inputs follow the 12 output bytes, so payload[12] is the first input byte. The payload is
    // that of the last frame received.
    EXPECT_EQ(payload[12], 4); // the module's first message: toggle bit set
    EXPECT_EQ(soem_recv_pdo_packet(Context(), payload.data(), &desc), 0);

    // Off the ring and back: each change is reported in the next frame's description.
    info.NumOfSamples[1] = 1;
    for (const bool off : {true, false}) {
        Slave(0).SetOffRing(off);
        soem_send_processdata_single(Context(), &info, &output);
        ASSERT_EQ(soem_recv_pdo_packet(Context(), payload.data(), &desc), 1);
        // SlavePosition names the slave that changed, counting from 1, so 0 is free to mean that
        // nothing changed.
        EXPECT_EQ(desc.SlavePosition, 1) << off;
        // A lost slave is reported with state 0. Back on the ring it reports 4, the SafeOp it was
        // in before.
        EXPECT_EQ(desc.SlaveState, off ? 0 : 4) << off;
        EXPECT_EQ(desc.SlavesAnswered, off ? 0 : 1) << off;
    }
    // Another frame without a change has position 0 again, so each change is reported once and a
    // receiver that skips a packet would miss it.
    soem_send_processdata_single(Context(), &info, &output);
    ASSERT_EQ(soem_recv_pdo_packet(Context(), payload.data(), &desc), 1);
    EXPECT_EQ(desc.SlavePosition, 0);
}

// The chain is never configured here: reading by position needs no station addresses or slave
// records.
TEST_F(TSoemSeamContract, SixtyFourThreadsReadingSiiWordTenByPositionEachGetTheirProductCode)
{
    constexpr int Slaves = 64;
    for (int i = 0; i < Slaves; ++i)
        FChain.AddSlave(MarokinSlaveIdentity(static_cast<std::uint32_t>(100 + i), static_cast<std::uint32_t>(i % 4)));
    // Each thread writes only its own element, so the array needs no lock; the joins below make
    // the values visible to the checking loop.
    std::array<std::uint32_t, Slaves> codes{};
    std::vector<std::thread> threads;
    for (int i = 0; i < Slaves; ++i)
        threads.emplace_back([this, i, &codes] {
            // Starting and fetching are separate datagrams, so those of other threads can come in
            // between; a mixed-up reply would show as another position's code. A failed start
            // leaves 0, which no slave has.
            if (EepromStartReadAP(Context(), i, 0x000A) > 0)
                codes[static_cast<std::size_t>(i)] = EepromReadDataAP(Context(), i, 200000);
        });
    for (std::thread& t : threads)
        t.join();
    // At position 5, for example, the code is 105 + (1 << 24) = 0x01000069.
    for (int i = 0; i < Slaves; ++i)
        EXPECT_EQ(codes[static_cast<std::size_t>(i)], static_cast<std::uint32_t>(100 + i) + (static_cast<std::uint32_t>(i % 4) << 24))
            << "position " << i;
}
