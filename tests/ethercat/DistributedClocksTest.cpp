// Distributed clocks: SYNC cycle times by device, the common start time from the reference slave
// and each device's correction, the registers written, the alignment of system-time offsets, and
// the validation of the sync-junction device's external/internal time pairs.
#include "EthercatTestSupport.h"

#include "core/runtime/Clock.h"
#include "ethercat/AdditionalSoemFunctions.h"
#include "platform/station/ethercat/SimulatedSyncJunction.h"
#include "support/QtPrinters.h"
#include "support/SteppingClock.h"

#include <deque>

using namespace velmora;
using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

// In nanoseconds, and chosen to lie on neither a whole second nor a whole tenth, so that each rule
// for the start time gives a different result.
constexpr std::int64_t DcReferenceTime = 12345600000; // 12.3456 s

class TDistributedClocks : public TEthercatChainTest {
protected:
    // A slave whose clock stands still, so that 0x0910 reads exactly its 0x0920.
    TSimulatedEthercatSlave& AddFrozenSlave(std::uint32_t ADeviceId, std::int64_t ASystemTime)
    {
        TSimulatedEthercatSlave& slave = FChain.AddSlave(MarokinSlaveIdentity(ADeviceId), [] { return std::int64_t(42); });
        // The time is written as eight bytes, lowest first, the order in which the registers are
        // read back below.
        slave.SetRegisters(0x0920, LittleBytes(ASystemTime));
        return slave;
    }
    // The bytes are copied as they are, which gives the right number on a little-endian host,
    // since EtherCAT registers are little-endian as well.
    std::int64_t Register64(int APosition, std::uint16_t ARegister)
    {
        std::int64_t value = 0;
        std::memcpy(&value, Slave(APosition).Registers(ARegister, 8).constData(), 8);
        return value;
    }
    std::uint32_t Register32(int APosition, std::uint16_t ARegister)
    {
        std::uint32_t value = 0;
        std::memcpy(&value, Slave(APosition).Registers(ARegister, 4).constData(), 4);
        return value;
    }
    // Held beside the scope that installs it, so that a test can read the time that has passed on
    // it. It must be declared before that scope.
    std::shared_ptr<testsupport::TSteppingClock> FClockImpl = std::make_shared<testsupport::TSteppingClock>();
    core::TScopedClock FClock{FClockImpl};
    TEthercatLogCapture FLog;
};

} // namespace

TEST(DistributedClockRates, FilterRateAndCycleTimesByDevice)
{
    // This is no plain clamp: 1 and 20 both become 80, 200 becomes 100, but 50, which is below 80,
    // stays as it is.
    EXPECT_EQ(FilterDCRate(20), 80);
    EXPECT_EQ(FilterDCRate(200), 100);
    EXPECT_EQ(FilterDCRate(50), 50);
    EXPECT_EQ(FilterDCRate(1), 80);
}

TEST_F(TDistributedClocks, CycleTimesFollowTheDeviceTable)
{
    struct TCase {
        std::uint32_t Device;
        // A rate of 0, as in the last row for device 103, must give two zero times instead of a
        // division by zero.
        int Rate;
        int Major;
        bool Filter;
        // Both times are in nanoseconds. For device 100 they add up to one sample period: 500000 +
        // 500000 at 1000 S/s, and 500000 + 12000000 = 12500000 at the filter rate 80. For device
        // 105 at 3 S/s they add up to one second: 333333333 + 666666667.
        std::uint32_t CT0;
        std::uint32_t CT1;
    };
    // Worked by hand from the rows: e.g. 101 at 1000 S/s, major 2: 1e9 / 16000 = 62500.
    const TCase cases[] = {
        {100, 1000, 0, false, 500000, 500000},   {100, 20, 0, true, 500000, 12000000}, // filter rate 80
        {253, 1000, 0, false, 1000, 999000},     {101, 1000, 3, true, 1000, 999999000},
        {101, 1000, 1, false, 125000, 999875000}, {150, 1000, 2, false, 62500, 999937500},
        {102, 1000, 0, false, 125000, 999875000}, {103, 1000, 0, false, 1000000, 999000000},
        {250, 10, 0, false, 10000000, 990000000}, {104, 1000, 2, false, 1000, 999999000},
        {104, 1000, 1, false, 62500, 999937500},  {105, 3, 0, false, 333333333, 666666667},
        {153, 1000, 0, false, 1000, 999999000},   {236, 1000, 0, false, 1000, 999999000},
        {170, 1000, 0, false, 1000, 100000},      {246, 500, 0, false, 2000000, 998000000},
        {120, 1000, 0, false, 0, 0},              {103, 0, 0, false, 0, 0},
    };
    // One slave is added per row, in the order of the table, so the index of a row is also the
    // slave's position in the chain.
    for (const TCase& c : cases)
        FChain.AddSlave(MarokinSlaveIdentity(c.Device));
    ASSERT_EQ(Configure(), static_cast<int>(std::size(cases)));
    TAdditionalSlaveInfo info;
    std::vector<int> rates;
    // The rate, major version and filter flag are separate lists read by chain position; each
    // needs an entry for every slave.
    for (const TCase& c : cases) {
        rates.push_back(c.Rate);
        info.MajorVersion.push_back(c.Major);
        info.HasFilterDCTimings.push_back(c.Filter);
    }
    const std::vector<TDCCyclTime> times = GetDCCycleTimes(Context(), rates, info);
    // The lengths are compared first because the loop uses one index for both the results and the
    // rows.
    ASSERT_EQ(times.size(), std::size(cases));
    for (std::size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "device " << cases[i].Device << " at " << cases[i].Rate);
        EXPECT_EQ(times[i].CyclTime0, cases[i].CT0);
        EXPECT_EQ(times[i].CyclTime1, cases[i].CT1);
    }
}

TEST_F(TDistributedClocks, TheBaseIsTheNextSecondOrTheNextTenthPlusThreeTenthsOrTheReferenceTimeInSetup)
{
    AddFrozenSlave(120, DcReferenceTime); // a device with no correction: it starts at the base
    ASSERT_EQ(Configure(), 1);
    struct TCase {
        const char* Name;
        bool Fast;
        bool InSetup;
        std::int64_t Start;
    };
    // From 12.3456 s the normal start is the next whole second, 13 s. The fast start is 12.6 s,
    // which is 12.3 s plus three tenths. In setup the reference time is taken unchanged.
    const TCase cases[] = {
        {"next second", false, false, 13000000000},
        {"fast start", true, false, 12600000000},
        {"in setup", false, true, DcReferenceTime},
    };
    // One slave serves all three cases: its clock stands still, so every case starts from the same
    // reference time.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAdditionalSlaveInfo info;
        info.SoftSyncFastStart.Enabled = c.Fast;
        // Starts below any possible time, so that a value left untouched would be noticed.
        std::int64_t maxStart = -1;
        SetDCSync01(Context(), {{0, 0}}, true, 0, maxStart, info, c.InSetup, {1000});
        EXPECT_EQ(Register64(0, 0x0990), c.Start);
        EXPECT_EQ(maxStart, c.Start);
        // The start time is kept in the information only when the fast start is enabled; otherwise
        // it stays at 0.
        EXPECT_EQ(info.SoftSyncFastStart.StartTime, c.Fast ? c.Start : 0);
    }
}

TEST_F(TDistributedClocks, ASyncJunctionAtOneThousandSamplesStartsCyclicUnitAndSyncZero)
{
    AddFrozenSlave(103, DcReferenceTime);
    ASSERT_EQ(Configure(), 1);
    TAdditionalSlaveInfo info;
    const std::vector<int> rates = {1000};
    const std::vector<TDCCyclTime> times = GetDCCycleTimes(Context(), rates, info);
    std::int64_t maxStart = 0;
    // Clears what the configuration wrote, so that the first and last entries below belong to the
    // SYNC set-up alone.
    FChain.ClearJournal();
    SetDCSync01(Context(), times, true, 0, maxStart, info, false, rates);
    // The value 3 sets the bits for the cyclic unit and SYNC0; the bit for SYNC1 stays clear for
    // this device.
    EXPECT_EQ(Slave(0).Registers(0x0981, 1), QByteArray(1, '\3'));
    EXPECT_EQ(Slave(0).Registers(0x0980, 1), QByteArray(1, '\0'));
    EXPECT_EQ(Register32(0, 0x09A0), 1000000u);
    EXPECT_EQ(Register32(0, 0x09A4), 999000000u);
    // The base of 13 s, two seconds on top, and one CT0 of 1 ms: 15001000000 ns.
    EXPECT_EQ(Register64(0, 0x0990), 13000000000 + 2000000000 + 1000000);
    // SYNC off first, activation last.
    const auto writes = Journal("ecds_FPWR");
    // The order matters: SYNC is switched off before the cycle and start times change, and the
    // activation comes after them, so the device never runs with half of the new values.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front().Address, 0x0981);
    EXPECT_EQ(writes.front().Bytes, QByteArray(1, '\0'));
    EXPECT_EQ(writes.back().Address, 0x0981);
    EXPECT_EQ(writes.back().Bytes, QByteArray(1, '\3'));

    // The same call with the switch off leaves the activation register at 0, whatever cycle times
    // are passed.
    SetDCSync01(Context(), times, false, 0, maxStart, info, false, rates);
    EXPECT_EQ(Slave(0).Registers(0x0981, 1), QByteArray(1, '\0'));
}

TEST_F(TDistributedClocks, StartTimesCarryEachDevicesCorrection)
{
    AddFrozenSlave(101, DcReferenceTime); // the reference
    AddFrozenSlave(104, DcReferenceTime);
    AddFrozenSlave(100, DcReferenceTime);
    AddFrozenSlave(105, DcReferenceTime);
    ASSERT_EQ(Configure(), 4);
    TAdditionalSlaveInfo info;
    // By chain position: the 101 and the 104 have major version 1, which selects CT0 values of
    // 125000 and 62500 for them.
    info.MajorVersion = {1, 1, 0, 0};
    const std::vector<int> rates = {1000, 1000, 10, 1000};
    const std::vector<TDCCyclTime> times = GetDCCycleTimes(Context(), rates, info);
    std::int64_t maxStart = 0;
    SetDCSync01(Context(), times, true, 0, maxStart, info, false, rates);
    const std::int64_t base = 13000000000;
    // 308 × 125000 is 38500000; less 692500 this leaves 37807500, so the 101 starts at 13037807500
    // ns.
    EXPECT_EQ(Register64(0, 0x0990), base + 308 * 125000 - 692500);
    // 104, major 1: CT0 62500; base + Round(5.5 × 62500) + 616 × 62500, minus 629500, plus 8000
    EXPECT_EQ(Register64(1, 0x0990), base + 343750 + 38500000 - 629500 + 8000);
    // 100 at 10 S/s: CT0 500000, CT1 99500000; base − 2 × 1e8 + 2e9, then 10 Hz shifts 19.72 ms
    EXPECT_EQ(Register64(2, 0x0990), base - 200000000 + 2000000000 - 19720000);
    EXPECT_EQ(Register64(3, 0x0990), base + 2000000000);
    // The greatest of the four start times is handed back. Here it is that of the 105, at 15 s,
    // while the 100 starts a little earlier.
    EXPECT_EQ(maxStart, base + 2000000000);
    // The value 7 adds the SYNC1 bit to the two that the 103 gets in the test above.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(Slave(p).Registers(0x0981, 1), QByteArray(1, '\7')) << p;
}

TEST_F(TDistributedClocks, SlavesBehindTheReferenceGetItsTimeAsOffset)
{
    AddFrozenSlave(103, 7000000000);
    AddFrozenSlave(101, 5000000000); // the reference
    AddFrozenSlave(104, 1000000000);
    ASSERT_EQ(Configure(), 3);
    TAdditionalSlaveInfo info;
    // Makes the second slave the reference. The first is 2 s ahead of it and the third 4 s behind,
    // and only the third is expected to change.
    info.DCPosition = 1;
    AlignSystemTimeOffsets(Context(), info);
    EXPECT_EQ(Register64(0, 0x0920), 7000000000); // before the reference: untouched
    EXPECT_EQ(Register64(1, 0x0920), 5000000000);
    // 1 s + (5 s − 1 s) + the counter's time between the reads, generous for a loaded machine
    EXPECT_GE(Register64(2, 0x0920), 5000000000);
    EXPECT_LT(Register64(2, 0x0920), 5000000000 + 200000000);
}

TEST_F(TDistributedClocks, TimeRegulationFiltersResetBySpeedCounterMode)
{
    AddSlaves({120, 103});
    ASSERT_EQ(Configure(), 2);
    struct TCase {
        bool NTP;
        int JBMode;
        std::uint16_t Speed;
    };
    // The speed 0x2500 needs both NTP and mode 24; the other two rows drop one condition each and
    // fall back to 0x2000.
    const TCase cases[] = {{true, 24, 0x2500}, {false, 24, 0x2000}, {true, 23, 0x2000}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Speed);
        // Filled with something other than zero before each case, so that the zeros read
        // afterwards must come from the reset.
        Slave(1).SetRegisters(0x0934, QByteArray(2, '\x7'));
        TAdditionalSlaveInfo info;
        info.TimeRegulationDevicePosition = 1;
        info.NTP = c.NTP;
        info.JBMode = c.JBMode;
        ResetTimeRegulationFilters(Context(), info);
        EXPECT_EQ(Slave(1).Registers(0x0930, 2), LittleBytes(c.Speed));
        EXPECT_EQ(Slave(1).Registers(0x0934, 2), QByteArray(2, '\0'));
    }
}

namespace {

// Values handed out in order, the last one repeated.
struct TDcTimeScript {
    // Must hold at least one value, since the first is read without a check.
    std::deque<std::int64_t> Values;
    QByteArray Next()
    {
        const std::int64_t v = Values.front();
        if (Values.size() > 1)
            Values.pop_front();
        return LittleBytes(v);
    }
};

} // namespace

TEST_F(TDistributedClocks, TheClockOffsetIsWrittenOnlyForAValidatedTimePair)
{
    // 800 s in nanoseconds, with I2 20 ms later as the internal time of a second pair.
    constexpr std::int64_t I = 800000000000;
    constexpr std::int64_t I2 = I + 20000000;
    struct TCase {
        const char* Name;
        // In the confirmed case the first pair gives 150 ms, too much to be taken from one pair.
        // The third external value belongs to the second pair and gives 150.5 ms; the two agree
        // closely, and the later one is written.
        std::vector<std::int64_t> Externals;
        std::vector<std::int64_t> Internals;
        // False where no pair can be used: the internal time reads 0, or the external time differs
        // before and after the internal read, as with the rising numbers of the last row, where no
        // two reads agree.
        bool Written;
        std::int64_t Offset;
    };
    // The external and internal times in the order they are read (the last value repeats):
    // a pair is read as external, internal, external.
    const TCase cases[] = {
        {"small offset", {I + 5000000}, {I}, true, 5000000},
        {"150 ms confirmed by 150.5 ms",
         {I + 150000000, I + 150000000, I2 + 150500000},
         {I, I2},
         true,
         150500000},
        {"phantom, then a small offset",
         {I + 150000000, I + 150000000, I2 + 300000000, I2 + 300000000, I + 2000000},
         {I, I2, I},
         true,
         2000000},
        {"internal time zero", {I}, {0}, false, 0},
        {"tick crossed in all five attempts",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {I},
         false,
         0},
    };
    AddSlaves({120, 103});
    ASSERT_EQ(Configure(), 2);
    Slave(1).AddObject(0x6000, QStringLiteral("Time regulation"));
    // Subindexes 2 and 4 are one byte and 8 and 9 are eight bytes long. They start at zero; 8 and
    // 9 then get readers that follow the script of each case.
    for (std::uint8_t sub : {2, 4, 8, 9})
        Slave(1).SetEntryValue(0x6000, sub, QString(), sub < 8 ? CoeTypeUnsigned8 : CoeTypeUnsigned64,
                               QByteArray(sub < 8 ? 1 : 8, '\0'));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The script is shared with the reader that captures it, because the reader stays
        // installed on the slave after this round of the loop has ended.
        auto externals = std::make_shared<TDcTimeScript>();
        externals->Values.assign(c.Externals.begin(), c.Externals.end());
        auto internals = std::make_shared<TDcTimeScript>();
        internals->Values.assign(c.Internals.begin(), c.Internals.end());
        Slave(1).SetEntryReader(0x6000, 9, [externals] { return externals->Next(); });
        Slave(1).SetEntryReader(0x6000, 8, [internals] { return internals->Next(); });
        // A start value other than zero shows that the offset is added to the register: 7 +
        // 5000000 in the first case, and still 7 where nothing may be written.
        Slave(1).SetRegisters(0x0920, LittleBytes<std::int64_t>(7));
        // The log is not cleared between the cases, so the lines are compared by their increase.
        const int warningsBefore = FLog.LinesContaining(QStringLiteral("DC offset NOT written")).size();
        FChain.ClearJournal();

        TAdditionalSlaveInfo info;
        info.TimeRegulationDevicePosition = 1;
        SyncInternalClockToExternal(Context(), info);

        // The journal is searched as well, because rewriting the old value would leave the
        // register looking untouched.
        bool wroteOffset = false;
        for (const auto& w : Journal("ecds_FPWR"))
            wroteOffset = wroteOffset || w.Address == 0x0920;
        EXPECT_EQ(wroteOffset, c.Written);
        EXPECT_EQ(Register64(1, 0x0920), c.Written ? 7 + c.Offset : 7);
        // A refused offset must leave exactly one line in the log, and a written one none.
        EXPECT_EQ(FLog.LinesContaining(QStringLiteral("DC offset NOT written")).size() - warningsBefore, c.Written ? 0 : 1);
    }
}

TEST_F(TDistributedClocks, AKnownGpsTimeGivesTheOffsetWithoutReadPairs)
{
    AddSlaves({120, 103});
    ASSERT_EQ(Configure(), 2);
    Slave(1).SetEntryValue(0x6000, 8, QString(), CoeTypeUnsigned64, LittleBytes<std::int64_t>(86400000000000)); // one day
    TAdditionalSlaveInfo info;
    info.TimeRegulationDevicePosition = 1;
    info.InternalGPSAbsTime = 36528.0; // 2000-01-03
    // Taken directly before the call. Only whole seconds since this counter are added, so the
    // expected value is exact as long as less than a second passes in between.
    info.InternalGpsAbsTimeCounter = PerformanceCounterNs();
    SyncInternalClockToExternal(Context(), info);
    // two days after 2000-01-01 minus the internal one day, whole seconds since the counter: 0
    EXPECT_EQ(Register64(1, 0x0920), 86400000000000);
    // Subindex 9 holds the external time. With the absolute time already known it must not be read
    // at all.
    for (const auto& r : Journal("ecx_SDOread"))
        EXPECT_NE(r.SubIndex, 9);
}

// A simulated gate on its time reference: its clock, counting from its power-up, is years off the
// reference's time; the offset between the two times it latched at the reference's last tick is
// confirmed by a second pair and written, so that its clock then reads the reference's time. With
// the reference pulled its status flag is up, its external time reads 0 and nothing is written.
TEST_F(TDistributedClocks, TheGatesTimeReferenceSetsItsClockAndItsAbsenceLeavesItAlone)
{
    AddSlaves({120, 250});
    ASSERT_EQ(Configure(), 2);
    const std::shared_ptr<TSimulatedSyncJunction> gate = TSimulatedSyncJunction::Install(Slave(1));
    constexpr std::int64_t Utc = 851212800000000000; // 2026-12-22 as ns since 2000-01-01
    // The reference advances with the steady clock from this moment, so the gate's clock is
    // compared with a moving time and not with a constant.
    const std::int64_t since = SteadyNowNs();
    const auto reference = [since] { return Utc + (SteadyNowNs() - since); };
    gate->SetTimeReference(reference);
    EXPECT_EQ(Slave(1).EntryValue(0x6000, 2), QByteArray(1, '\0')) << "status flag down";
    TAdditionalSlaveInfo info;
    info.TimeRegulationDevicePosition = 1;
    SyncInternalClockToExternal(Context(), info);
    // Within 1 ms. The subtraction is done in whole nanoseconds first, because a double cannot
    // hold times of this size to the nanosecond.
    EXPECT_NEAR(static_cast<double>(Slave(1).SystemTime() - reference()), 0.0, 1e6);
    EXPECT_TRUE(FLog.LinesContaining(QStringLiteral("DC offset NOT written")).isEmpty());

    // An empty function stands for the reference being pulled out.
    gate->SetTimeReference({});
    EXPECT_EQ(Slave(1).EntryValue(0x6000, 2), QByteArray(1, '\1')) << "status flag up";
    // Remembered after the successful synchronisation; the second call has to leave exactly this
    // value in place.
    const std::int64_t offset = Register64(1, 0x0920);
    SyncInternalClockToExternal(Context(), info);
    EXPECT_EQ(Register64(1, 0x0920), offset);
    // The log had no such line before the reference was pulled, so the one found comes from the
    // second call.
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("DC offset NOT written")).size(), 1);
}

TEST_F(TDistributedClocks, TheExternalStartWaitsForBothFlagsAtMostFifteenSeconds)
{
    AddSlaves({120, 103});
    ASSERT_EQ(Configure(), 2);
    // Both flags are up and nothing in the test lowers them during the call, so the wait can end
    // only at its limit.
    Slave(1).SetEntryValue(0x6000, 2, QString(), CoeTypeUnsigned8, QByteArray(1, '\1'));
    Slave(1).SetEntryValue(0x6000, 4, QString(), CoeTypeUnsigned8, QByteArray(1, '\1'));
    Slave(1).SetEntryValue(0x6000, 8, QString(), CoeTypeUnsigned64, LittleBytes<std::int64_t>(5));
    Slave(1).SetEntryValue(0x6000, 9, QString(), CoeTypeUnsigned64, LittleBytes<std::int64_t>(5));
    TAdditionalSlaveInfo info;
    info.TimeRegulationDevicePosition = 1;
    info.SyncJunctionExternalTiming = true;
    info.UsesFlagsForStart = true;
    info.NTP = true; // no clock synchronisation afterwards
    // The duration is measured on the fixture's installed clock, with 100 ms allowed above the
    // limit for the last round of the loop.
    const std::int64_t before = FClockImpl->NowMs();
    WaitForExternalStart(Context(), info);
    EXPECT_GE(FClockImpl->NowMs() - before, 15000);
    EXPECT_LT(FClockImpl->NowMs() - before, 15100);
    // Running into the limit is reported once, although the external time itself reads 5 and not
    // 0.
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral(
                      "AdditionalSoemFunction.ChangeStateToSafeOp Sync Junction: external time read failed"))
                  .size(),
              1);

    // Both flags down at once: one round; an external time of 0 without flag use is a failure too.
    Slave(1).SetEntryValue(0x6000, 2, QString(), CoeTypeUnsigned8, QByteArray(1, '\0'));
    Slave(1).SetEntryValue(0x6000, 4, QString(), CoeTypeUnsigned8, QByteArray(1, '\0'));
    Slave(1).SetEntryValue(0x6000, 9, QString(), CoeTypeUnsigned64, LittleBytes<std::int64_t>(0));
    // Without the use of flags the external time decides alone, and its 0 must be reported like
    // the expired wait before.
    info.UsesFlagsForStart = false;
    FChain.ClearJournal();
    WaitForExternalStart(Context(), info);
    // Four object reads in all show that the loop went round once and did not wait for a better
    // answer.
    EXPECT_EQ(Journal("ecx_SDOread").size(), 4u);
    // The log covers both calls: one line from the expired wait and one from the external time of
    // 0.
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Sync Junction: external time read failed")).size(), 2);
}
