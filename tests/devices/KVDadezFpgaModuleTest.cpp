// The FPGA command channel: connect sequence and its failures, firmware version and family, byte
// order on the I2C and EtherCAT paths, time-outs, the changed-value sends, and the queue thread
// with its coalescing, its back-pressure and its behaviour after a failed send.
#include "SimulatedUsbSlave.h"

#include "core/runtime/Exception.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::devices {
namespace {

using namespace devicetests;
using station::TSimFaultRule;

// Three "booting" answers to the status command cost one recorded wait of 500 ms each, and the
// fourth read ends the loop. That is why four commands 8 arrive but only three sleeps are listed.
// The bridge chip has to be connected first, because the FPGA's commands travel through it.
TEST(TKVDadezFpgaModule, InitConnectionReadsTheFirmwareVersionAndTheFamily)
{
    TSimulatedUsbSlave slave;
    auto clock = std::make_shared<TSteppingClock>();
    core::TScopedClock scoped(clock);
    slave.Device->Fpga().SetBootStatusReads(3);

    ASSERT_EQ(slave.Fx2.InitConnection(false), DaqResultOk);
    ASSERT_EQ(slave.Fpga.InitConnection(), DaqResultOk);
    // The last group of the version decides the family: 200 makes this an Artix 7.
    // VersionNumbersAndFamilies below covers the other endings.
    EXPECT_EQ(slave.Fpga.FWVersion(), QStringLiteral("7.3.13.200"));
    EXPECT_TRUE(slave.Fpga.IsArtix7());
    EXPECT_TRUE(slave.Fpga.IsSpartan6OrArtix());
    EXPECT_FALSE(slave.Fpga.IsSpartan3() || slave.Fpga.IsSpartan6S() || slave.Fpga.IsSpartan6B());
    EXPECT_TRUE(slave.Fpga.SupportsLocking());
    EXPECT_FALSE(slave.Fpga.GetLock());
    // The interrupt was armed for the FPGA, three status reads said "booting", then one did not.
    EXPECT_EQ(slave.Packets(fx2SetI2CInterrupt).front(), Bytes({0xB0, 0x3F, 12}));
    EXPECT_EQ(slave.Device->Fpga().ReceivedCommands(8).size(), 4u);
    EXPECT_EQ(clock->Sleeps(), (std::vector<std::int64_t>{500, 500, 500}));
    EXPECT_EQ(slave.Fpga.RUVARED_FPGAStatus().Booting, 0);
    EXPECT_TRUE(slave.Reports.Warnings().empty());
}

TEST(TKVDadezFpgaModule, ConnectFailuresOfTheBridgeChipAndTheFpga)
{
    const QString fpgaReset = QStringLiteral("FPGA reset");
    const QString locked = QStringLiteral("Device is locked. Please unlock or repower device!");
    // Each row lists the faults present before connecting and the results of the two connects in
    // their order. A rule names the fault, the bridge-chip packet, the FPGA command, how often it
    // strikes and a value such as an error code. A -1 matches any packet or command, and as a
    // count it lasts until the fault is cleared. So {sfFpgaNoPong, -1, 6, 1} spoils only the first
    // ping (command 6), and the ping after the power cycle gets through.
    const struct {
        const char* Name;
        std::int32_t DeviceId;
        std::vector<TSimFaultRule> Faults;
        std::int32_t Fx2Result;
        std::int32_t FpgaResult; // of the FPGA's connect after a successful bridge-chip connect
        QString Warning;
        // With a counter that starts at 0 and a limit of 20, the reads 0 to 21 make 22 commands.
        // The 42 reads of device 3 fit a limit of 40 in the same way. Without a pong the connect
        // ends before the first status read, hence the 0.
        std::size_t StatusReads; // FPGA status commands
    } cases[] = {
        {"bridge chip never boots", 4, {{station::sfFx2NeverBoots}}, DevErrFx2Booting, 0, {}, 0},
        {"bridge chip status unanswered", 4, {{station::sfNoAnswer, fx2ReadStatus}}, DevErrFx2Communication, 0, {}, 0},
        {"bridge chip firmware not running", 4, {{station::sfFx2BadVersion}}, DevErrFx2Communication, 0, {}, 0},
        // No pong before and after the power cycle.
        {"FPGA silent", 4, {{station::sfFpgaSilent}}, DaqResultOk, DevErrCommunication, {}, 0},
        // The power cycle brings it back.
        {"FPGA answers after a power cycle", 4, {{station::sfFpgaNoPong, -1, 6, 1}}, DaqResultOk, DaqResultOk,
         fpgaReset, 1},
        // limit 20: the read with counter 21 ends the wait.
        {"FPGA never boots", 4, {{station::sfFpgaNeverBoots}}, DaqResultOk, DevErrFpgaBooting, {}, 22},
        {"FPGA of device 3 never boots", 3, {{station::sfFpgaNeverBoots}}, DaqResultOk, DevErrFpgaBooting, {}, 42},
        {"locked device", 4, {{station::sfFpgaLocked}}, DaqResultOk, DevErrDeviceLocked, locked, 1},
        // Only device id 4 knows locking.
        {"locked device of id 2", 2, {{station::sfFpgaLocked}}, DaqResultOk, DaqResultOk, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimulatedUsbSlave slave(c.DeviceId);
        core::TScopedClock scoped(std::make_shared<TSteppingClock>());
        for (const auto& fault : c.Faults)
            slave.Device->InjectFault(fault);
        const std::int32_t fx2 = slave.Fx2.InitConnection(false);
        EXPECT_EQ(fx2, c.Fx2Result);
        // The FPGA is not tried behind a failed bridge-chip connect, so the last three columns of
        // those rows are fillers that nothing checks.
        if (fx2 != DaqResultOk)
            continue;
        EXPECT_EQ(slave.Fpga.InitConnection(), c.FpgaResult);
        std::vector<TReport> warnings;
        // An unanswered ping logs its own time-out in the bridge-chip module. Left in the list, it
        // would upset the checks below for no warning or exactly one, which are about the connect
        // itself.
        for (const TReport& w : slave.Reports.Warnings())
            if (w.Source != QStringLiteral("TKVDadezFx2Module.GetI2CInterrupt")) // the pings' time-outs
                warnings.push_back(w);
        if (c.Warning.isEmpty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].Source, QStringLiteral("TKVDadezFpgaModule.InitConnection"));
            EXPECT_EQ(warnings[0].Msg, c.Warning);
        }
        EXPECT_EQ(slave.Device->Fpga().ReceivedCommands(8).size(), c.StatusReads);
    }
}

// The fault has no count and keeps the FPGA silent for both pings. The second missing pong must
// end the connect instead of starting another cycle, which the single pair of power packets,
// argument 0 and then 1, shows.
TEST(TKVDadezFpgaModule, NoPongPowerCyclesTheDeviceOnceWithItsWaits)
{
    TSimulatedUsbSlave slave;
    auto clock = std::make_shared<TSteppingClock>();
    core::TScopedClock scoped(clock);
    slave.Device->InjectFault({station::sfFpgaSilent});
    ASSERT_EQ(slave.Fx2.InitConnection(true), DaqResultOk);
    EXPECT_EQ(slave.Fpga.InitConnection(), DevErrCommunication);
    EXPECT_EQ(slave.Packets(fx2PowerOnOff), (std::vector<QByteArray>{Bytes({0xAF, 0}), Bytes({0xAF, 1})}));
    // The list may hold waits of other steps as well, so the test looks for the 1000 ms and 5000
    // ms entries and does not compare the whole list.
    const auto sleeps = clock->Sleeps();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 1000), sleeps.end());
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 5000), sleeps.end());
    // The interrupt is armed again after the power cycle.
    EXPECT_EQ(slave.Packets(fx2SetI2CInterrupt).size(), 2u);
}

// On the I2C path a missing pong leads to a power cycle and a second ping. Here the first missing
// pong already ends the connect, so exactly one frame reaches the wire.
TEST(TKVDadezFpgaModule, EtherCATSlavesDoNotPowerCycle)
{
    TFakeEthercatMaster master;
    // The slave counts as connected although it has no power. Otherwise the send would stop with
    // DaqResultModuleNotConnected and the wire would stay empty, which is a different failure from
    // a missing answer.
    master.Connected[3] = true;
    master.Slaves[3].SetPowered(false); // never answers
    TET1100Module et1100;
    et1100.RouteToMaster(&master, 3);
    TKVDadezFpgaModule fpga;
    fpga.SetEt1100(&et1100);
    fpga.SetDeviceID(110);
    core::TScopedClock scoped(std::make_shared<TSteppingClock>());
    EXPECT_EQ(fpga.InitConnection(), DevErrCommunication);
    EXPECT_EQ(master.Wire.size(), 1u); // the one ping
}

// On I2C each 32-bit word goes high byte first, behind a header of 0xAD, the address 0x3F and the
// length 12. On EtherCAT the same twelve bytes go low byte first and without a header. So reg1 =
// 0x01020304 appears as 01 02 03 04 on one path and as 04 03 02 01 on the other. Registers made of
// four different bytes let any swap show.
TEST(TKVDadezFpgaModule, TheSameCommandTravelsBigEndianOnI2CAndLittleEndianOnEtherCAT)
{
    const std::uint32_t code = 0x80000022; // bit 31 set: passed unchanged on both paths
    const std::uint32_t reg1 = 0x01020304, reg2 = 0xA0B0C0D0;

    TSimulatedUsbSlave slave(2);
    // Device id 2 gets its answers through the interrupt, so it must be armed before the first
    // command. Without it the send below would end in a time-out.
    ASSERT_EQ(slave.Fx2.SetI2CInterrupt(0x3F), DaqResultOk);
    ASSERT_EQ(slave.Fpga.SendFPGACmd(code, reg1, reg2), DaqResultOk);
    EXPECT_EQ(slave.Packets(fx2I2CWrite).back(),
              Bytes({0xAD, 0x3F, 12, 0x80, 0x00, 0x00, 0x22, 0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0}));

    TFakeEthercatMaster master;
    master.Connected[0] = true;
    TET1100Module et1100;
    et1100.RouteToMaster(&master, 0);
    TKVDadezFpgaModule fpga;
    fpga.SetEt1100(&et1100);
    fpga.SetDeviceID(102);
    // The time-out is given in seconds and reaches the master in milliseconds: 0.25 becomes 250.
    ASSERT_EQ(fpga.SendFPGACmd(code, reg1, reg2, 0.25), DaqResultOk);
    ASSERT_EQ(master.Wire.size(), 1u);
    EXPECT_EQ(master.Wire[0], Bytes({0x22, 0x00, 0x00, 0x80, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0}));
    EXPECT_EQ(master.Timeouts[0], 250u);

    // Both FPGAs saw the same words, and the answer words come back the same on both paths.
    EXPECT_EQ(slave.Device->Fpga().LastCommand(code), (station::TFpgaWords{code, reg1, reg2}));
    EXPECT_EQ(master.Slaves[0].LastCommand(code), (station::TFpgaWords{code, reg1, reg2}));
    slave.Device->Fpga().SetEcatProductAndRevision(0x0012AB34, 0xC0DE0007);
    master.Slaves[0].SetEcatProductAndRevision(0x0012AB34, 0xC0DE0007);
    for (TKVDadezFpgaModule* module : {&slave.Fpga, &fpga}) {
        QString product, revision;
        ASSERT_EQ(module->ReadEcatProductNoAndRevision(product, revision), DaqResultOk);
        // The values come back as eight hex digits with the leading zeros kept, so 0x0012AB34 must
        // not shrink to "12AB34".
        EXPECT_EQ(product, QStringLiteral("0012AB34"));
        EXPECT_EQ(revision, QStringLiteral("C0DE0007"));
    }
}

// EtherCAT is taken only if an ET1100 module is set and the device id is an EtherCAT one such as
// 110. Either condition alone leaves the command on I2C. A changed id takes effect at the next
// send, without a new connect.
TEST(TKVDadezFpgaModule, ThePathFollowsTheModulesAndTheDeviceId)
{
    TFakeEthercatMaster master;
    master.Connected[0] = true;
    TET1100Module et1100;
    et1100.RouteToMaster(&master, 0);

    core::TScopedClock scoped(std::make_shared<TSteppingClock>());
    // Device 102 without an ET1100 module talks I2C.
    TSimulatedUsbSlave slave(102);
    slave.Fpga.SetEt1100(nullptr);
    // The time-out itself shows the route: the packet went out over USB, and only the answer,
    // which needs the armed interrupt, is missing.
    EXPECT_EQ(slave.Fpga.SendFPGACmd(10, 1, FpgaUnusedParam), DaqResultTimeout); // interrupt not armed
    EXPECT_EQ(slave.Packets(fx2I2CWrite).size(), 1u);
    // Device 4 with one still talks I2C; device 110 with one talks EtherCAT.
    slave.Fpga.SetEt1100(&et1100);
    slave.Fpga.SetDeviceID(4);
    EXPECT_TRUE(slave.Fpga.IsConnected());
    EXPECT_EQ(slave.Fpga.SendFPGACmd(10, 1, FpgaUnusedParam), DaqResultTimeout);
    EXPECT_TRUE(master.Wire.empty());
    slave.Fpga.SetDeviceID(110);
    EXPECT_EQ(slave.Fpga.SendFPGACmd(10, 1, FpgaUnusedParam), DaqResultOk);
    EXPECT_EQ(master.Wire.size(), 1u);
}

// The connection is checked before anything is sent, on both paths. The caller's output word keeps
// its 0x55, so a caller must look at the result before using the word.
TEST(TKVDadezFpgaModule, NotConnectedSendsNothing)
{
    TSimulatedUsbSlave slave(4);
    slave.Handle->Close();
    std::uint32_t out = 0x55;
    EXPECT_EQ(slave.Fpga.SendFPGACmdOut(1, out, FpgaUnusedParam, FpgaUnusedParam), DaqResultModuleNotConnected);
    EXPECT_EQ(out, 0x55u);
    EXPECT_TRUE(slave.Device->ReceivedPackets().empty());
    EXPECT_FALSE(slave.Fpga.IsConnected());

    TFakeEthercatMaster master;
    TET1100Module et1100;
    // Slave 5 is routed but was not marked as connected, so having a route is not enough for a
    // send.
    et1100.RouteToMaster(&master, 5);
    TKVDadezFpgaModule fpga;
    fpga.SetEt1100(&et1100);
    fpga.SetDeviceID(102);
    EXPECT_EQ(fpga.SendFPGACmd(1, 0, 0), DaqResultModuleNotConnected);
    EXPECT_TRUE(master.Wire.empty());
    // A module with neither path does nothing and reports success.
    TKVDadezFpgaModule bare;
    EXPECT_EQ(bare.SendFPGACmd(1, 0, 0), DaqResultOk);
}

// The output words are written only from a real answer, so 7, 8 and 9 survive the time-out. The
// source of the warning depends on the path: on I2C the bridge-chip module does the waiting and
// reports it, on EtherCAT the FPGA module reports it itself.
TEST(TKVDadezFpgaModule, AnUnansweredCommandEndsIn1460WithItsWarningAndKeepsTheOutputs)
{
    TSimulatedUsbSlave slave(4);
    core::TScopedClock scoped(std::make_shared<TSteppingClock>());
    ASSERT_EQ(slave.Fx2.SetI2CInterrupt(0x3F), DaqResultOk);
    slave.Device->InjectFault({station::sfFpgaSilent, -1, 12, 1});
    std::uint32_t w0 = 7, w1 = 8, w2 = 9;
    EXPECT_EQ(slave.Fpga.SendFPGACmdOut2(12, w0, w1, w2, 0, FpgaUnusedParam), DaqResultTimeout);
    EXPECT_EQ((std::vector<std::uint32_t>{w0, w1, w2}), (std::vector<std::uint32_t>{7, 8, 9}));
    auto warnings = slave.Reports.Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].Source, QStringLiteral("TKVDadezFx2Module.GetI2CInterrupt"));
    EXPECT_EQ(warnings[0].Msg, QStringLiteral("FPGA timeout=500ms; Cmd=12"));

    // On EtherCAT the master's time-out carries the channel's own source.
    TFakeEthercatMaster master;
    master.Connected[1] = true;
    master.Slaves[1].SetPowered(false);
    TET1100Module et1100;
    et1100.RouteToMaster(&master, 1);
    TKVDadezFpgaModule fpga;
    TReportLog reports;
    reports.Attach(fpga);
    fpga.SetEt1100(&et1100);
    fpga.SetDeviceID(110);
    // StartAcq sends command 2 and allows 3000 ms, six times the 500 ms of the I2C command above.
    // The warning text must carry the limit that was really used.
    EXPECT_EQ(fpga.StartAcq(0), DaqResultTimeout);
    warnings = reports.Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].Source, QStringLiteral("TKVDadezFpgaModule.SendFPGACommand"));
    EXPECT_EQ(warnings[0].Msg, QStringLiteral("FPGA timeout=3000ms; Cmd=2"));
}

// Device id 1 sleeps a fixed 10 ms and then fetches the answer with an I2C read, so it needs no
// armed interrupt. Device id 2 polls the interrupt data, which already contain the answer, and
// sends no read at all.
TEST(TKVDadezFpgaModule, DeviceId1ReadsTheAnswerAfter10msAndDeviceId2WaitsOnTheInterrupt)
{
    auto clock = std::make_shared<TSteppingClock>();
    core::TScopedClock scoped(clock);
    TSimulatedUsbSlave first(1);
    EXPECT_EQ(first.Fpga.Ping(), QStringLiteral("pong"));
    EXPECT_EQ(clock->Sleeps(), (std::vector<std::int64_t>{10}));
    EXPECT_TRUE(first.Packets(fx2GetI2CInterrupt).empty());
    EXPECT_EQ(first.Packets(fx2I2CRead).size(), 1u);

    TSimulatedUsbSlave second(2);
    ASSERT_EQ(second.Fx2.SetI2CInterrupt(0x3F), DaqResultOk);
    EXPECT_EQ(second.Fpga.Ping(), QStringLiteral("pong"));
    EXPECT_TRUE(second.Packets(fx2I2CRead).empty());
    EXPECT_EQ(second.Packets(fx2GetI2CInterrupt).size(), 1u);
    // Without an answer it waits the full time-out.
    second.Device->InjectFault({station::sfFpgaSilent, -1, 6, 1});
    const std::int64_t start = clock->NowMs();
    // Ping returns text and no result code, so a lost answer shows only as an empty string.
    EXPECT_EQ(second.Fpga.Ping(), QString());
    EXPECT_GE(clock->NowMs() - start, 500);
}

// The last values belong to the caller and are changed only after a successful send. Equal values
// send nothing and still report success. If a failed send stored them too, the retry would look
// unchanged and the setting would be lost.
TEST(TKVDadezFpgaModule, SendFPGACmdChangedSendsOnlyChangesAndRetriesAfterAFailure)
{
    TSimulatedUsbSlave slave(2);
    ASSERT_EQ(slave.Fx2.SetI2CInterrupt(0x3F), DaqResultOk);
    auto& fpga = slave.Device->Fpga();
    std::uint32_t last1 = 0, last2 = 0;
    EXPECT_EQ(slave.Fpga.SendFPGACmdChanged(10, 0, last1, 0, last2), DaqResultOk);
    EXPECT_TRUE(fpga.ReceivedCommands(10).empty());

    // The write error 31 comes back to the caller unchanged. The refused command does not reach
    // the FPGA, so the count of one further down is the retry alone.
    slave.Device->InjectFault({station::sfTransportError, fx2I2CWrite, 10, 1, 31});
    EXPECT_EQ(slave.Fpga.SendFPGACmdChanged(10, 5, last1, 6, last2), 31);
    EXPECT_EQ(last1, 0u);
    EXPECT_EQ(slave.Fpga.SendFPGACmdChanged(10, 5, last1, 6, last2), DaqResultOk);
    EXPECT_EQ((std::vector<std::uint32_t>{last1, last2}), (std::vector<std::uint32_t>{5, 6}));
    EXPECT_EQ(fpga.ReceivedCommands(10).size(), 1u);

    // Only Reg2 decides; the one-parameter form sends -1 as Reg2.
    std::uint32_t lastReg2 = 6;
    // Reg1 = 99 is new, but Reg2 = 6 equals lastReg2, so this form sends nothing. A caller who
    // needs a changed Reg1 to go out has to use the form with both last values.
    EXPECT_EQ(slave.Fpga.SendFPGACmdChanged(10, 99, 6, lastReg2), DaqResultOk);
    EXPECT_EQ(fpga.ReceivedCommands(10).size(), 1u);
    std::uint32_t lastReg1 = 0;
    EXPECT_EQ(slave.Fpga.SendFPGACmdChanged(10, 3, lastReg1), DaqResultOk);
    EXPECT_EQ(fpga.LastCommand(10), (station::TFpgaWords{10, 3, FpgaUnusedParam}));
}

TEST(TKVDadezFpgaModule, VersionNumbersAndFamilies)
{
    const struct {
        const char* Firmware;
        const char* Wanted;
        bool Supported;
    } versions[] = {
        {"6.6.4.75", "6.6.4.75", true},
        {"6.6.4.100", "6.6.4.75", true},
        {"6.6.3.200", "6.6.4.75", true}, // 200 carries into the group before it
        {"6.6.4.74", "6.6.4.75", false},
        {"6.6", "6.6.4.75", false}, // two groups give a much smaller number
        {"", "6.6.4.75", false},
        {"", "", true},
        {"7.3.x.200", "7.3.0.200", true}, // an unreadable group counts 0
        {"1.2.3.4.5.6.7.8.9", "1.2.3.4.5.6.7.8", true}, // the ninth group is ignored
        {"1.2.3.4.5.6.7.7", "1.2.3.4.5.6.7.8", false},
    };
    TKVDadezFpgaModule fpga;
    for (const auto& v : versions) {
        SCOPED_TRACE(std::string(v.Firmware) + " >= " + v.Wanted);
        fpga.SetFWVersion(QString::fromLatin1(v.Firmware));
        EXPECT_EQ(fpga.SupportInVersion(QString::fromLatin1(v.Wanted)), v.Supported);
    }
    // 7 * 1000000 + 3 * 10000 + 13 * 100 + 200 = 7031500; the last group is added whole, even
    // above 99.
    EXPECT_EQ(TKVDadezFpgaModule::VersionNumber(QStringLiteral("7.3.13.200")), 7031500);

    // The three 7.3.13 rows differ only in their last group, so 75, 150 and 200 alone separate the
    // two Spartan 6 kinds from the Artix 7. At most one family is true per row, and a version
    // without a family must answer false to all of them.
    const struct {
        const char* Firmware;
        bool S3, S6S, S6B, A7, NewADC;
    } families[] = {
        {"5.1.2.16", true, false, false, false, false},
        {"7.3.13.75", false, true, false, false, true},
        {"7.3.13.150", false, false, true, false, true},
        {"7.3.13.200", false, false, false, true, true},
        {"200", false, false, false, false, false}, // too short for a family
        {"", false, false, false, false, false},
    };
    for (const auto& f : families) {
        SCOPED_TRACE(f.Firmware);
        fpga.SetFWVersion(QString::fromLatin1(f.Firmware));
        EXPECT_EQ(fpga.IsSpartan3(), f.S3);
        EXPECT_EQ(fpga.IsSpartan6S(), f.S6S);
        EXPECT_EQ(fpga.IsSpartan6B(), f.S6B);
        EXPECT_EQ(fpga.IsArtix7(), f.A7);
        EXPECT_EQ(fpga.IsNewADCSRConcept(), f.NewADC);
    }

    // For device id 4 the endings 75 and 150 need 7.3.13 or later, shown by the pairs on either
    // side of that limit. The ending 200 supports locking even in 1.0.0.200. Device id 2 does not
    // support it, whatever its firmware.
    const struct {
        std::int32_t DeviceId;
        const char* Firmware;
        bool Locking;
    } locking[] = {
        {4, "7.3.13.75", true},  {4, "7.3.12.75", false}, {4, "7.3.13.150", true},
        {4, "7.3.12.150", false}, {4, "1.0.0.200", true}, {2, "7.3.13.200", false},
    };
    for (const auto& l : locking) {
        SCOPED_TRACE(l.Firmware);
        fpga.SetDeviceID(l.DeviceId);
        fpga.SetFWVersion(QString::fromLatin1(l.Firmware));
        EXPECT_EQ(fpga.SupportsLocking(), l.Locking);
    }
}

TEST(TKVDadezFpgaModule, LockAndUnlock)
{
    TSimulatedUsbSlave slave(4);
    ASSERT_EQ(slave.Fx2.SetI2CInterrupt(0x3F), DaqResultOk);
    EXPECT_EQ(slave.Fpga.SetLock("abc", true), DaqResultBadLength);
    // The code must be four 7-bit characters because bit 31 carries the lock request. "abcd" is
    // 0x64636261 and becomes 0xE4636261 when locking. A fourth character of 0x80 would set that
    // bit by itself, and lock and unlock could not be told apart.
    EXPECT_EQ(slave.Fpga.SetLock(QByteArray("abc\x80", 4), true), DaqResultBadFormat);
    ASSERT_EQ(slave.Fpga.SetLock("abcd", true), DaqResultOk);
    // The code travels as a little-endian value with bit 31 set to lock.
    EXPECT_EQ(slave.Device->Fpga().LastCommand(32), (station::TFpgaWords{32, 0xE4636261, FpgaUnusedParam}));
    EXPECT_TRUE(slave.Fpga.GetLock());
    // A wrong code is refused and the device stays locked, so the right code still works
    // afterwards.
    EXPECT_EQ(slave.Fpga.SetLock("abce", false), DaqResultLockFailed);
    EXPECT_EQ(slave.Fpga.SetLock("abcd", false), DaqResultOk);
    EXPECT_FALSE(slave.Fpga.GetLock());
}

// ---- queue --------------------------------------------------------------------------------------

// A slave whose queue thread is held inside a send of command 99 until Release, so that the
// commands queued meanwhile stay in the queue.
class TBlockedQueue {
public:
    // The interrupt is armed first so that 99 and its followers can be answered. Then this thread
    // takes the port mutex and queues 99, which the queue thread removes and tries to send. A
    // count of 0 means that 99 has left the queue, and anything queued from then on stays there
    // until Release.
    explicit TBlockedQueue(std::int32_t ADeviceId = 2) : Slave(ADeviceId)
    {
        EXPECT_EQ(Slave.Fx2.SetI2CInterrupt(0x3F), DaqResultOk);
        Slave.PortMutex.lock();
        Slave.Fpga.SendAsyncFPGACmdSafe(99, 0, 0, 1);
        EXPECT_TRUE(WaitUntil([this]() { return Slave.Fpga.AsyncThread().QueuedCount() == 0; }));
    }
    // The mutex has to be free before Slave is destroyed, since the queue thread may still be
    // waiting for it. This also covers a test that stops early at a failed ASSERT.
    ~TBlockedQueue() { Release(); }
    void Release()
    {
        // Tests call Release themselves and the destructor calls it again, so the flag prevents a
        // second unlock. It must run on the thread that built the object, because that thread
        // holds the mutex.
        if (FHeld)
            Slave.PortMutex.unlock();
        FHeld = false;
    }
    std::vector<station::TFpgaWords> Sent(std::uint32_t ACode) { return Slave.Device->Fpga().ReceivedCommands(ACode); }

    TSimulatedUsbSlave Slave;

private:
    bool FHeld = true;
};

// Returns each entry as command code, Reg1 and Reg2, oldest first. CmdLen is left out, so a test
// that depends on it has to look at the entries themselves.
std::vector<std::vector<std::uint32_t>> Queued(TKVDadezFpgaModule& AFpga)
{
    std::vector<std::vector<std::uint32_t>> result;
    for (const TAsyncFPGACmd& c : AFpga.AsyncThread().QueuedCommands())
        result.push_back({c.Reg0, c.Reg1, c.Reg2});
    return result;
}

// The last argument, CmdLen, says how many leading words must match for an overwrite: 1 compares
// the command code, 2 the code and Reg1. The overwritten entry keeps its place, so 31/2/200 still
// goes out ahead of 40.
TEST(TAsyncSendThread, RepeatedSettingsOfOneCommandCollapseIntoTheNewest)
{
    TBlockedQueue q;
    auto& fpga = q.Slave.Fpga;
    fpga.SendAsyncFPGACmd(31, 1, 100, 1);
    fpga.SendAsyncFPGACmd(40, 0, 0, 1);
    fpga.SendAsyncFPGACmd(31, 2, 200, 1); // overwrites the first in place
    fpga.SendAsyncFPGACmd(41, 7, 1, 2);
    fpga.SendAsyncFPGACmd(41, 8, 2, 2);   // Reg1 differs: appended
    fpga.SendAsyncFPGACmd(41, 8, 3, 2);   // overwrites the newest 41/8
    fpga.SendAsyncFPGACmd(42, 0, 0, 4);   // no CmdLen 4: never coalesces
    fpga.SendAsyncFPGACmd(42, 0, 0, 4);
    EXPECT_EQ(Queued(fpga), (std::vector<std::vector<std::uint32_t>>{
                                {31, 2, 200}, {40, 0, 0}, {41, 7, 1}, {41, 8, 3}, {42, 0, 0}, {42, 0, 0}}));
    q.Release();
    // Command 42 is last in the queue, so once its second copy has arrived, everything before it
    // has been sent and the counts below are final.
    ASSERT_TRUE(WaitUntil([&]() { return q.Sent(42).size() == 2; }));
    EXPECT_EQ(q.Sent(31), (std::vector<station::TFpgaWords>{{31, 2, 200}}));
    EXPECT_EQ(q.Slave.Device->Fpga().ReceivedCommands().size(), 7u); // 99 and the six queued
}

// The same two settings with CmdLen 1 would collapse under SendAsyncFPGACmd. The safe form appends
// every time, for commands where each step matters.
TEST(TAsyncSendThread, SafeQueueingSendsEveryCommandInOrder)
{
    TBlockedQueue q;
    q.Slave.Fpga.SendAsyncFPGACmdSafe(31, 1, 100, 1);
    q.Slave.Fpga.SendAsyncFPGACmdSafe(31, 2, 200, 1);
    EXPECT_EQ(q.Slave.Fpga.AsyncThread().QueuedCount(), 2);
    q.Release();
    ASSERT_TRUE(WaitUntil([&]() { return q.Sent(31).size() == 2; }));
    EXPECT_EQ(q.Sent(31), (std::vector<station::TFpgaWords>{{31, 1, 100}, {31, 2, 200}}));
}

TEST(TAsyncSendThread, DigitalOutputsCollapseOnlyRepeatsOfTheSameWordAndWatchdogSettingsCollapse)
{
    TBlockedQueue q;
    auto& fpga = q.Slave.Fpga;
    fpga.SetDigOut(0xA, false);
    fpga.SetDigOut(0xA, false); // the very same word: collapses
    fpga.SetDigOut(0xB, false);
    // Only the newest queued output is compared. If the older 0xA counted as a repeat, this call
    // would be dropped and the outputs would end at 0xB instead of 0xA.
    fpga.SetDigOut(0xA, false); // differs from the newest queued output: appended
    fpga.SetDigOut(0xA, true);  // forced: appended
    fpga.SetWatchdog(true, 1000, 1, -1);
    // The second setting replaces the first although all its values differ, since the command code
    // alone decides. Its time sits in the upper half of Reg2, as 2000 << 16.
    fpga.SetWatchdog(true, 2000, 2, 3);
    const std::uint32_t U = FpgaUnusedParam;
    EXPECT_EQ(Queued(fpga), (std::vector<std::vector<std::uint32_t>>{
                                {13, 0xA, U}, {13, 0xB, U}, {13, 0xA, U}, {13, 0xA, U}, {31, 4 | 12, 2000u << 16}}));
    q.Release();
    ASSERT_TRUE(WaitUntil([&]() { return q.Sent(31).size() == 1; }));
    // The watchdog command was queued last and has arrived, so the outputs have reached their
    // final state by now.
    EXPECT_EQ(q.Slave.Device->Fpga().DigOut(), 0xAu);
    EXPECT_EQ(q.Sent(13).size(), 4u);
}

// A command leaves the queue for good only after a successful send. The 31 could be sent, but it
// must not overtake the refused 13 in front of it, or the device would see the settings out of
// order.
TEST(TAsyncSendThread, AFailedSendLeavesItAndTheRestQueuedAndReportsTheFailure)
{
    TBlockedQueue q;
    auto& fpga = q.Slave.Fpga;
    fpga.SendAsyncFPGACmdSafe(13, 1, FpgaUnusedParam, 1);
    fpga.SendAsyncFPGACmdSafe(31, 2, 0x03E80000, 1);
    fpga.SendAsyncFPGACmdSafe(13, 3, FpgaUnusedParam, 1);
    // The device refuses the digital-output command until the fault is cleared.
    q.Slave.Device->InjectFault({station::sfTransportError, fx2I2CWrite, 13, -1, 1167});
    q.Release();
    // The round that sent 99 stops at the first 13; the signals given while 99 was out start one
    // more round, which stops there again. Then the thread waits.
    ASSERT_TRUE(WaitUntil([&]() { return q.Slave.Reports.Errors().size() == 2; }));
    // A real pause, to give a thread that wrongly kept retrying the time to log a third error
    // before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto errors = q.Slave.Reports.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].Source, QStringLiteral("TAsyncSendThread.Execute"));
    // The count of 3 includes the failed command itself.
    EXPECT_EQ(errors[0].Msg, QStringLiteral("Queued FPGA command 13 failed with result 1167; 3 command(s) stay queued"));
    const std::uint32_t U = FpgaUnusedParam;
    EXPECT_EQ(Queued(fpga), (std::vector<std::vector<std::uint32_t>>{{13, 1, U}, {31, 2, 0x03E80000}, {13, 3, U}}));
    EXPECT_TRUE(q.Sent(13).empty());
    EXPECT_TRUE(q.Sent(31).empty());

    // The next command signals the thread, which sends everything, in order.
    q.Slave.Device->Faults().Clear();
    fpga.SendAsyncFPGACmdSafe(10, 4, U, 1);
    ASSERT_TRUE(WaitUntil([&]() { return q.Sent(10).size() == 1; }));
    // The queued commands carry 1 to 4 in Reg1, in the order of queueing, so that word gives the
    // sending order across different command codes. Command 99 has 0 there and is listed by its
    // code.
    std::vector<std::uint32_t> order;
    for (const auto& c : q.Slave.Device->Fpga().ReceivedCommands())
        order.push_back(c[0] == 99 ? 99 : c[1]);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{99, 1, 2, 3, 4}));
    EXPECT_EQ(fpga.AsyncThread().QueuedCount(), 0);
    EXPECT_EQ(q.Slave.Device->Fpga().DigOut(), 3u);
}

TEST(TAsyncSendThread, AProducerWaitsWhileTheQueueIsFullAndFailsAfterHalfASecond)
{
    // The clock outlives the queue thread, which polls it while it sends.
    auto clock = std::make_shared<TSteppingClock>();
    core::TScopedClock scoped(clock);
    TBlockedQueue q;
    // One hundred entries fit without any wait; the next one is the first to find the queue too
    // full.
    for (std::uint32_t i = 0; i < 100; ++i)
        q.Slave.Fpga.SendAsyncFPGACmdSafe(10, i, 0, 1);
    EXPECT_EQ(clock->Slept(), 0);
    try {
        // The command is appended before the wait, so the exception does not mean it was dropped.
        // All 101 commands reach the FPGA after Release, and a caller that queued it again would
        // send it twice.
        q.Slave.Fpga.SendAsyncFPGACmdSafe(10, 100, 0, 1);
        FAIL() << "no exception";
    } catch (const core::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TAsyncSendThread TimeOut"));
    }
    EXPECT_EQ(clock->Slept(), 500); // fifty waits of 10 ms
    EXPECT_EQ(q.Slave.Fpga.AsyncThread().QueuedCount(), 101); // the command itself was queued
    q.Release();
    ASSERT_TRUE(WaitUntil([&]() { return q.Sent(10).size() == 101; }));
}

TEST(TAsyncSendThread, ConnectingDropsWhatIsStillQueuedAndGetCmdOnAnEmptyQueueAnswers18)
{
    TBlockedQueue q;
    q.Slave.Fpga.SendAsyncFPGACmdSafe(10, 1, 0, 1);
    std::uint32_t a = 0, b = 0, c = 0;
    // GetCmd removes the oldest entry and hands out its three words. The queue thread is held
    // inside 99, so it cannot take the entry first, and the second call surely meets an empty
    // queue.
    ASSERT_EQ(q.Slave.Fpga.AsyncThread().GetCmd(a, b, c), DaqResultOk);
    EXPECT_EQ((std::vector<std::uint32_t>{a, b, c}), (std::vector<std::uint32_t>{10, 1, 0}));
    EXPECT_EQ(q.Slave.Fpga.AsyncThread().GetCmd(a, b, c), DaqResultNoMoreEntries);
    q.Slave.Fpga.SendAsyncFPGACmdSafe(10, 2, 0, 1);
    q.Release();
    // (the queue thread may already have sent it; either way nothing remains queued)
    ASSERT_TRUE(WaitUntil([&]() { return q.Slave.Fpga.AsyncThread().QueuedCount() == 0; }));
}

} // namespace
} // namespace velmora::devices
