// The state transitions of a chain and the register diagnostics: retries and their log lines,
// which slaves a wait checks, the transitions with no slave, the SafeOp set-up, the EEPROM read by
// position through the ESC's EEPROM interface, and the error ring drained one entry per call.
#include "EthercatTestSupport.h"

#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "ethercat/AdditionalSoemFunctions.h"
#include "support/QtPrinters.h"
#include "support/SteppingClock.h"

using namespace velmora;
using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

// Runs the state helpers against the simulated chain with a stepping clock installed and the log
// captured, so a test can check both how long a wait took and which lines the retries wrote.
class TStateHelpers : public TEthercatChainTest {
protected:
    // Marks the first ACount slaves as online. The flags count from 0, so flag i belongs to slave
    // position i + 1; with 0 no slave is online.
    TConnectionStatus AllOnline(int ACount)
    {
        TConnectionStatus status;
        for (int i = 0; i < ACount; ++i)
            status.CurrentSlavesStatus[static_cast<std::size_t>(i)] = 1;
        status.NumOfSlavesOnline = ACount;
        return status;
    }
    // Must stay declared before FClock: members are initialised in declaration order, and FClock
    // is built from this pointer.
    std::shared_ptr<testsupport::TSteppingClock> FClockImpl = std::make_shared<testsupport::TSteppingClock>();
    core::TScopedClock FClock{FClockImpl};
    TEthercatLogCapture FLog;
};

} // namespace

TEST_F(TStateHelpers, ASlaveAnsweringPreOpForSafeOpIsAskedSixTimesAndFails)
{
    AddSlaves({103, 101});
    ASSERT_EQ(Configure(), 2);
    // The slave keeps answering PreOp instead of going silent, which is why each retry line below
    // ends with the returned state 2.
    Slave(1).SetStateNeverReached(4);
    EXPECT_FALSE(TryChangeState(Context(), 2, 4));
    const QStringList retries = FLog.LinesContaining(QStringLiteral("re-try"));
    ASSERT_EQ(retries.size(), 6);
    EXPECT_EQ(retries[0], QStringLiteral("Ethercat TEthercatMaster.TryChangeState SlavePosition: 2 re-try state change "
                                         "to 4! Returned state from device: 2"));
    const QStringList failed = FLog.LinesContaining(QStringLiteral("FAILED!"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0], QStringLiteral("Ethercat TEthercatMaster.TryChangeState SlavePosition: 2 state change to 4 FAILED!"));
    EXPECT_EQ(Slave(1).StateRequests().size(), 2u + 6u); // two of the configuration, six of the retries

    EXPECT_TRUE(TryChangeState(Context(), 1, 4));
    // Still the six retries and one failure from slave 2: a change that succeeds at once adds no
    // line.
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("TryChangeState")).size(), 7);
}

TEST_F(TStateHelpers, WithoutSlavesNoStateIsRequestedAndNoWaitSucceeds)
{
    // 0xFFFF marks a chain without slaves, so it cannot be mistaken for a real state.
    EXPECT_EQ(GetCommonState(Context()), 0xFFFF);
    TIOMaps maps;
    std::array<bool, 32> used{};
    used[0] = true;
    // Stays true when the set-up is turned down, as checked below, so the pending reset is kept
    // for a later attempt that succeeds.
    bool reset = true;
    std::int64_t maxStart = 5;
    TAdditionalSlaveInfo info;
    const TConnectionStatus status = AllOnline(0);
    EXPECT_FALSE(ChangeStateToSafeOp(Context(), maps, {}, 0, used, reset, maxStart, info, false, status));
    EXPECT_FALSE(ChangeStateToOp(Context(), status));
    EXPECT_FALSE(WaitForState(Context(), 2, status));
    EXPECT_TRUE(Journal("ecx_writestate").empty());
    EXPECT_TRUE(reset);
    // With no slave yet PreOp discovers the chain, which has none.
    EXPECT_FALSE(ChangeStateToPreOp(Context(), {}, 0, info, status));
    EXPECT_EQ(Journal("ecx_config_init").size(), 1u);
}

TEST_F(TStateHelpers, WaitForStateChecksOnlyTheOnlineSlavesOnceEntryZeroHoldsAState)
{
    AddSlaves({103, 101, 104});
    ASSERT_EQ(Configure(), 3);
    // The middle slave is held at PreOp. A wait that includes it must fail, and one that leaves it
    // out can succeed.
    Slave(1).SetStateNeverReached(4);
    for (int p : {1, 3}) {
        ASSERT_TRUE(TryChangeState(Context(), p, 4));
    }
    TConnectionStatus status;
    // Flags 0 and 2 are slave positions 1 and 3; position 2 is left offline.
    status.CurrentSlavesStatus[0] = 1;
    status.CurrentSlavesStatus[2] = 1;

    // Before the first all-slaves request (entry 0 without state) every slave is checked.
    FMaster.Slaves[0].state = 0;
    FChain.ClearJournal();
    // Fails although the offline slave is the only one missing the state, because entry 0 holds no
    // state yet.
    EXPECT_FALSE(WaitForState(Context(), 4, status));

    // Set by hand to stand for an earlier request to all slaves; from here on the online flags
    // decide who is checked.
    FMaster.Slaves[0].state = 4;
    FChain.ClearJournal();
    EXPECT_TRUE(WaitForState(Context(), 4, status));
    std::vector<int> checked;
    for (const auto& t : Journal("ecx_statecheck"))
        checked.push_back(t.Slave);
    EXPECT_EQ(checked, (std::vector<int>{1, 3}));

    // With no slave online the wait reports failure instead of counting an empty check as success.
    status = TConnectionStatus{};
    EXPECT_FALSE(WaitForState(Context(), 4, status)); // none checked
}

TEST_F(TStateHelpers, TheChainGoesThroughPreOpSafeOpAndOp)
{
    AddSlaves({103, 101});
    ASSERT_EQ(Configure(), 2);
    const TConnectionStatus status = AllOnline(2);
    TAdditionalSlaveInfo info;
    // One version and one rate for each slave, in chain order.
    info.MajorVersion = {1, 1};
    const std::vector<int> rates = {1000, 1000};
    EXPECT_TRUE(ChangeStateToPreOp(Context(), rates, 0, info, status));
    EXPECT_EQ(GetCommonState(Context()), 2);

    TIOMaps maps;
    std::array<bool, 32> used{};
    // Only the first and the last group are in use, so exactly two mapping calls are expected and
    // the 30 groups between them must be skipped.
    used[0] = used[31] = true;
    bool reset = true;
    std::int64_t maxStart = 0;
    info.TimeRegulationDevicePosition = 0;
    EXPECT_TRUE(ChangeStateToSafeOp(Context(), maps, rates, 0, used, reset, maxStart, info, false, status));
    // The set-up clears the flag once it has reset the buffers; the single soem_reset_pdo_buffers
    // call below is its counterpart.
    EXPECT_FALSE(reset);
    const auto groups = Journal("ecx_config_map_group_marokin");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].Address, 0);
    EXPECT_EQ(groups[0].SubIndex, 0);
    EXPECT_EQ(groups[1].Address, 31);
    EXPECT_EQ(groups[1].SubIndex, 255);
    EXPECT_EQ(Journal("ecx_configdc").size(), 1u);
    EXPECT_EQ(Journal("soem_reset_pdo_buffers").size(), 1u);
    EXPECT_EQ(Slave(0).Registers(0x0930, 2), LittleBytes<std::uint16_t>(0x2000)); // filters reset
    // Began at 0, so a positive value shows that the set-up filled it in.
    EXPECT_GT(maxStart, 0);
    EXPECT_EQ(Slave(0).Registers(0x0981, 1), QByteArray(1, '\3'));

    EXPECT_TRUE(ChangeStateToOp(Context(), status));
    EXPECT_EQ(GetCommonState(Context()), 8);
    EXPECT_TRUE(FLog.LinesContaining(QStringLiteral("OP retry")).isEmpty());

    // From Op, SafeOp only steps back.
    FChain.ClearJournal();
    EXPECT_TRUE(ChangeStateToSafeOp(Context(), maps, rates, 0, used, reset, maxStart, info, false, status));
    // Mapping again would rebuild the image under the running groups, so the way back from Op must
    // leave it alone.
    EXPECT_TRUE(Journal("ecx_config_map_group_marokin").empty());
    EXPECT_EQ(GetCommonState(Context()), 4);

    EXPECT_TRUE(ChangeStateToInit(Context()));
    // Going to Init forgets the slave records, so the chain has to be configured again before it
    // can be used.
    EXPECT_EQ(SlaveCount(Context()), 0);
    EXPECT_EQ(Slave(0).State(), 1);
}

TEST_F(TStateHelpers, AChainThatNeverReachesOpLogsFourRetryRoundsCountingDown)
{
    AddSlaves({103});
    ASSERT_EQ(Configure(), 1);
    // Position 0 addresses the whole chain. It has to be in SafeOp first, so that the failure
    // below comes from the step to Op alone.
    ASSERT_TRUE(TryChangeState(Context(), 0, 4));
    Slave(0).SetStateNeverReached(8);
    EXPECT_FALSE(ChangeStateToOp(Context(), AllOnline(1)));
    const QStringList lines = FLog.LinesContaining(QStringLiteral("OP retry"));
    // Compares the whole list, so both the number of rounds and their order from 4 down to 1 are
    // fixed.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Ethercat AdditionalSoemFunc/ChangeStateToOp OP retry: 4"),
                                  QStringLiteral("Ethercat AdditionalSoemFunc/ChangeStateToOp OP retry: 3"),
                                  QStringLiteral("Ethercat AdditionalSoemFunc/ChangeStateToOp OP retry: 2"),
                                  QStringLiteral("Ethercat AdditionalSoemFunc/ChangeStateToOp OP retry: 1")}));
}

TEST_F(TStateHelpers, RegisterDiagnosticsReadTheirRegisters)
{
    AddSlaves({103, 101, 104});
    ASSERT_EQ(Configure(), 3);
    EXPECT_EQ(BRDSlaveCount(Context()), 3);
    Slave(2).SetOffRing(true);
    // Counted on the ring at the moment of the call, so it drops to 2 while the configured count
    // stays as it was.
    EXPECT_EQ(BRDSlaveCount(Context()), 2);
    Slave(2).SetOffRing(false);

    std::array<std::uint8_t, 8> serial{};
    // These reads take the ring position, counting from 0, so 1 is the second slave.
    EXPECT_EQ(APRDQuickSerialNumber(Context(), 1, serial), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(serial.data()), 8), Slave(1).Registers(0x0F80, 8));
    Slave(2).SetRegisters(0x0FFC, LittleBytes<std::uint32_t>(0x600DC0DE));
    std::uint32_t code = 0;
    EXPECT_EQ(APRDReadyCode(Context(), 2, code), 1);
    EXPECT_EQ(code, 0x600DC0DEu);
    // A position of 256 is refused with an exception instead of being cut down to a small number
    // that would read another slave.
    EXPECT_THROW(APRDReadyCode(Context(), 256, code), core::ERangeError);

    Slave(1).SetRegisters(0x0810, QByteArray(16, '\x5A'));
    Slave(2).SetRegisters(0x0810, QByteArray(16, '\x5A'));
    // Here the argument is a slave number counting from 1: 2 clears Slave(1) and leaves Slave(2)
    // with its 0x5A bytes.
    ClearProcessDataSyncManagers(Context(), 2);
    EXPECT_EQ(Slave(1).Registers(0x0810, 16), QByteArray(16, '\0'));
    EXPECT_EQ(Slave(2).Registers(0x0810, 16), QByteArray(16, '\x5A'));
    // Slave number 0 clears the whole chain with one broadcast write instead of one write per
    // slave.
    ClearProcessDataSyncManagers(Context(), 0);
    EXPECT_EQ(Journal("ecds_BWR").size(), 1u);
    EXPECT_EQ(Slave(2).Registers(0x0810, 16), QByteArray(16, '\0'));

    EXPECT_TRUE(SetSlaveHasDC(Context(), 1, true));
    EXPECT_EQ(FMaster.Slaves[1].hasdc, 0xFF);
    // The result is the new setting and not a success flag, so false is the expected answer to
    // switching the clock off.
    EXPECT_FALSE(SetSlaveHasDC(Context(), 1, false));
}

TEST_F(TStateHelpers, EepromByPositionWaitsWhileBusyAndClearsAnError)
{
    AddSlaves({103, 101});
    // Starts with all bits set, so the 0 checked below must have come from the slave.
    std::uint16_t status = 0xFFFF;
    EXPECT_TRUE(EepromWaitNotBusyAP(Context(), 0, status, 100000));
    EXPECT_EQ(Journal("ecds_APRD").size(), 1u); // an idle EEPROM: one poll
    EXPECT_EQ(status, 0);

    // The start has to wait through three busy polls, and must then clear the old error before it
    // gives its command.
    Slave(1).SetEepromBusyPolls(3);
    Slave(1).SetRegisters(0x0502, LittleBytes<std::uint16_t>(0x2000)); // a previous command failed
    FChain.ClearJournal();
    ASSERT_EQ(EepromStartReadAP(Context(), 1, 0x000A), 1);
    const auto writes = Journal("ecds_APWR");
    ASSERT_EQ(writes.size(), 4u); // 0x500 := 2 and 0, clear the error, the command
    EXPECT_EQ(writes[0].Bytes, QByteArray(1, '\2'));
    EXPECT_EQ(writes[1].Bytes, QByteArray(1, '\0'));
    EXPECT_EQ(writes[2].Address, 0x0502);
    EXPECT_EQ(writes[2].Bytes, QByteArray(2, '\0'));
    // Six bytes written together: the read command 0x0100 as 00 01, then the word address
    // 0x0000000A as 0a 00 00 00, low bytes first.
    EXPECT_EQ(writes[3].Bytes, QByteArray::fromHex("00010a000000"));
    EXPECT_EQ(EepromReadDataAP(Context(), 1, 100000), 101u);
    EXPECT_GE(Journal("ecds_APRD").size(), 4u); // polled while busy

    // A word that is never answered reads 0 after four tries.
    Slave(1).SetEepromBusyPolls(0);
    Slave(1).SetEepromWordUnanswered(0x0040);
    ASSERT_EQ(EepromStartReadAP(Context(), 1, 0x0040), 1);
    // Cleared after the start, so that only the polls of the fetch are counted: one for the busy
    // check and four tries for the data.
    FChain.ClearJournal();
    EXPECT_EQ(EepromReadDataAP(Context(), 1, 100000), 0u);
    EXPECT_EQ(Journal("ecds_APRD").size(), 1u + 4u);

    // A slave that never answers: the wait ends at its time-out and fails, and no read starts.
    Slave(1).SetOffRing(true);
    const std::int64_t before = FClockImpl->NowMs();
    // The time-out is in microseconds, the clock in milliseconds: 50000 is 50 ms. The upper limit
    // of 60 leaves room for the last step to run past the end.
    EXPECT_FALSE(EepromWaitNotBusyAP(Context(), 1, status, 50000));
    EXPECT_GE(FClockImpl->NowMs() - before, 50);
    EXPECT_LE(FClockImpl->NowMs() - before, 60);
    FChain.ClearJournal();
    EXPECT_EQ(EepromStartReadAP(Context(), 1, 0x000A), 0);
    for (const auto& write : Journal("ecds_APWR"))
        EXPECT_NE(write.Address, 0x0502) << "only the hand-over to the master, no read command";
}

TEST_F(TStateHelpers, PopLibraryErrorLogsOneEntryPerCall)
{
    AddSlaves({103});
    ASSERT_EQ(Configure(), 1);
    std::int32_t size = 4;
    std::uint32_t value = 0;
    // Two aborted reads with different indices put two entries in the ring, so the log shows which
    // one each call takes.
    ecx_SDOread(Context(), 1, 0x2001, 3, 0, &size, &value, 500000); // aborted with 0x06020000, no such object
    ecx_SDOread(Context(), 1, 0x2002, 4, 0, &size, &value, 500000);
    PopLibraryError(Context());
    QStringList lines = FLog.LinesContaining(QStringLiteral("Ethercat Soem "));
    ASSERT_EQ(lines.size(), 1);
    // The index is printed in hexadecimal but the abort code in decimal: 0x06020000 = 100794368.
    // Only the start of the line is compared, because the thread ID differs from run to run.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(
        "Ethercat Soem Slave: 1 Index: 2001 SubIdx: 0003 Etype: 1 AbortCode: 100794368 Reserved: 0 ThreadID: ")))
        << lines[0].toStdString();
    PopLibraryError(Context());
    PopLibraryError(Context()); // the ring is empty now
    lines = FLog.LinesContaining(QStringLiteral("Ethercat Soem "));
    // Three calls for two entries give two lines: the oldest entry goes first, and a call on an
    // empty ring logs nothing.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Index: 2002 SubIdx: 0004")));
}
