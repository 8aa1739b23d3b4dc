// A module entry's commands against the simulated bus: the sub-channel selection before a
// command, UpdateStatus sending exactly the changed settings in their command forms and stopping
// at the first failure, the common-mode trim with its EEPROM write, the direct settings.
#include "AmplifierStation.h"

#include "core/runtime/Exception.h"
#include "devices/KVDaqConst.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::amplifiers {
namespace {

using namespace ampltests;
using station::TSimAmplFrame;
using TFrames = std::vector<TSimAmplFrame>;

// Both entries of a slot share the module's active sub-channel. Of the three commands, the first
// and the third need a selection; the second goes to the sub-channel already active, so five
// frames are sent in all.
TEST(AmplCommands, ACommandToTheOtherSubChannelSelectsItFirst)
{
    TAmplBusStation station;
    station.Plug(0, 9);
    station.Init();
    TKVAmplStatus& first = *station.Bus.AmplList()[0];
    TKVAmplStatus& second = *station.Bus.AmplList()[1];
    ASSERT_EQ(second.SubChannelIndex(), 1);
    // The second channel's read left its sub-channel active: start from the first.
    ASSERT_EQ(first.UpdateSubChannel(), 0);
    station.Sim().ClearFrames();
    EXPECT_EQ(second.SendCmd(200, AmplBytes({1}), 0, false), 0);
    EXPECT_EQ(second.SendCmd(200, AmplBytes({2}), 0, false), 0);
    // The second entry made the selection, but it is read through the first, which shows that the
    // state is common to the pair.
    EXPECT_EQ(first.ActiveSubChannel(), 1);
    EXPECT_EQ(first.SendCmd(200, AmplBytes({3}), 0, false), 0);
    EXPECT_EQ(station.Sim().Frames(0), (TFrames{Frame(229, {1}), Frame(200, {1}), Frame(200, {2}), Frame(229, {0}),
                                               Frame(200, {3})}));
    const auto module = station.Sim().Module(0);
    EXPECT_EQ(module->Settings[1].at(200), AmplBytes({2}));
    EXPECT_EQ(module->Settings[0].at(200), AmplBytes({3}));

    // A refused selection ends the command before it is sent.
    station.Sim().ClearFrames();
    station.Sim().AddFault({station::safStatus, 0, 229});
    EXPECT_EQ(second.SendCmd(200, AmplBytes({4}), 0, false), 1);
    EXPECT_EQ(station.Sim().Frames(0), (TFrames{Frame(229, {1})}));
    // After a refused selection the noted sub-channel stays at 0. Were it set to 1 anyway, the
    // next command of the second entry would skip the selection and reach the wrong channel.
    EXPECT_EQ(first.ActiveSubChannel(), 0);
}

// One run of UpdateStatus. Before sets up what the entry and the module agree on, Change then
// alters the entry alone, and the remaining fields say what that difference must cause.
struct TUpdateCase {
    const char* Name;
    std::uint8_t Type; // 0: the slot stays empty
    // The major number is in the high byte and the minor in the low one, so 0x0104 is firmware 1.4
    // and falls before the 1.5 limit of the type 4 case.
    std::uint16_t FWVersion;
    std::function<void(TKVAmplStatus&)> Before; // on both records
    std::function<void(TKVAmplStatus&)> Change;
    std::int32_t Result;
    TFrames Frames;
    // The waits in milliseconds during UpdateStatus alone, since the clock's list is emptied just
    // before the call.
    std::vector<std::int64_t> Sleeps;
};

TEST(AmplCommands, UpdateStatusSendsTheChangedSettings)
{
    auto none = [](TKVAmplStatus&) {};
    // The expected bytes show the command forms. A filter index goes out one higher, 3 as 4. Words
    // go low byte first: voltage 0x0201 and current 0x0403 become 1, 2, 3, 4, and type 14 adds the
    // current mode as a fifth byte. Settings follow the table's order, not the order of the
    // setters, so 195 and 207 precede 200 although the filter was set first.
    const std::vector<TUpdateCase> cases = {
        {"no difference", 8, 0x0100, none, none, 0, {}, {}},
        {"filter index 3 on type 8", 8, 0x0100, none, [](TKVAmplStatus& E) { E.SetFilterIndex(3); }, 0,
         {Frame(200, {4})}, {}},
        {"base mode on type 12 waits 50 ms", 12, 0x0100, none, [](TKVAmplStatus& E) { E.SetBaseMode(2); }, 0,
         {Frame(177, {2})}, {50}},
        {"excitation current on type 38: the voltage only", 38, 0x0100,
         [](TKVAmplStatus& E) { E.SetSTG_Voltage(0x1234); }, [](TKVAmplStatus& E) { E.SetSTG_Current(7); }, 0,
         {Frame(185, {0x34, 0x12})}, {10}},
        {"excitation on type 14: five bytes", 14, 0x0100,
         [](TKVAmplStatus& E) { E.SetSTG_Current(0x0403); E.SetSTG_Curr_Mode(5); },
         [](TKVAmplStatus& E) { E.SetSTG_Voltage(0x0201); }, 0, {Frame(185, {1, 2, 3, 4, 5})}, {60}},
        {"excitation on type 4 before firmware 1.5: four bytes", 4, 0x0104,
         [](TKVAmplStatus& E) { E.SetSTG_Current(0x0403); }, [](TKVAmplStatus& E) { E.SetSTG_Voltage(0x0201); }, 0,
         {Frame(185, {1, 2, 3, 4})}, {10}},
        {"rows in table order", 12, 0x0201, none,
         [](TKVAmplStatus& E) { E.SetFilterIndex(1); E.SetInputCoupling(1); E.SetCHGHPFilterIndex(3); }, 0,
         {Frame(195, {1}), Frame(207, {3}), Frame(200, {2})}, {}},
        {"a setting the type does not have", 1, 0x0100, none, [](TKVAmplStatus& E) { E.SetBridgeShunt(1); }, 0, {},
         {}},
        {"no module", 0, 0x0100, none, [](TKVAmplStatus& E) { E.SetFilterIndex(3); }, 21, {}, {}},
    };
    for (const TUpdateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAmplBusStation station;
        if (c.Type != 0)
            station.Plug(0, c.Type);
        station.Init();
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        // The version is put into the entry's record after the connect has read the module,
        // because the form of some commands depends on it.
        entry.AmplStrucPtr()->FWVersion = c.FWVersion;
        c.Before(entry);
        // This brings the module's record level with the entry, so that what Before set does not
        // count as a change and only the effect of Change is sent.
        TAmplBusStation::InLine(entry);
        c.Change(entry);
        station.Clock->ClearSleeps();
        EXPECT_EQ(entry.UpdateStatus(), c.Result);
        EXPECT_EQ(station.Sim().Frames(0), c.Frames);
        EXPECT_EQ(station.Clock->Sleeps(), c.Sleeps);
        // After a success the two records must agree, even for a setting the type lacks, which is
        // settled without a frame. With no module the result is 21 and the difference stays.
        EXPECT_EQ(entry.SameStatus(entry.AmplStrucOnModule()), c.Result == 0);
    }
}

TEST(AmplCommands, UpdateStatusStopsAtTheFirstFailure)
{
    {
        SCOPED_TRACE("row 3 times out");
        TAmplBusStation station;
        station.Plug(0, 12);
        station.Init();
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        entry.AmplStrucPtr()->FWVersion = 0x0201;
        TAmplBusStation::InLine(entry);
        entry.SetInputCoupling(1);
        entry.SetCHGHPFilterIndex(3);
        entry.SetFilterIndex(1);
        station.Slave.Device->InjectFault({station::sfFpgaSilent, -1, 20});
        EXPECT_EQ(entry.UpdateStatus(), devices::DaqResultTimeout);
        // Command 195 is sent, repeated once, and then given up. The changes to 207 and 200 are
        // not attempted, although they differ as well.
        EXPECT_EQ(station.Sim().Frames(0), (TFrames{Frame(195, {1}), Frame(195, {1})}));
        // The record of the module keeps the value read at connect, so the next UpdateStatus still
        // sees the difference and tries again.
        EXPECT_EQ(entry.AmplStrucOnModule().InputCoupling, 2); // as read
    }
    {
        SCOPED_TRACE("a refused bridge completion is an assertion failure");
        TAmplBusStation station;
        station.Plug(0, 8);
        station.Init();
        TKVAmplStatus& entry = *station.Bus.AmplList()[0];
        TAmplBusStation::InLine(entry);
        entry.SetBridgeCompl(1);
        // The shunt is a second pending change. Its frame must be missing below, since the refused
        // completion ends the update first.
        entry.SetBridgeShunt(1);
        station.Sim().AddFault({station::safStatus, 0, 179});
        try {
            entry.UpdateStatus();
            // Without this line a normal return would pass the test unnoticed, because the checks
            // on the exception sit in the handler.
            ADD_FAILURE() << "no assertion failure";
        } catch (const core::EAssertionFailed& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Assertion failure ("))) << e.what();
        }
        EXPECT_EQ(station.Sim().Frames(0), (TFrames{Frame(179, {1})}));
        EXPECT_EQ(entry.AmplStrucOnModule().BridgeCompl, 0);
        // The bus lock was released: another thread gets through.
        std::thread other([&] { EXPECT_EQ(entry.SetADCMode(1), 0); });
        // A second thread is needed because the bus lock is recursive: this thread could take it
        // again even if it were still held. A lock left behind would show as a join that does not
        // return.
        other.join();
    }
}

// The trim ends by setting the active sub-channel again, whatever failed before it, and reports
// the first error. A refused trim with status 1 followed by a failing selection with 29 therefore
// gives 1. The frames also show that a refused command is not repeated, while one answered with a
// wrong start is sent a second time.
TEST(AmplCommands, CommonModeTrimReportsTheFirstFailure)
{
    const struct {
        const char* Name;
        std::uint8_t Type;
        // The index into the entry list. With the two-channel type 9 on slot 0, entry 1 is that
        // slot's second channel.
        std::size_t Entry;
        bool WriteToEEPROM;
        std::vector<station::TSimAmplFault> Faults;
        std::int32_t Result;
        TFrames Frames;
    } cases[] = {
        {"trim only", 1, 0, false, {}, 0, {Frame(234, {7}), Frame(229, {0})}},
        {"trim and EEPROM", 1, 0, true, {}, 0, {Frame(234, {7}), Frame(236, {7}), Frame(229, {0})}},
        {"refused EEPROM write", 1, 0, true, {{station::safStatus, 0, 236}}, 1,
         {Frame(234, {7}), Frame(236, {7}), Frame(229, {0})}},
        // 1 and 29 or-ed together would read as 29.
        {"refused trim, failing selection", 1, 0, false,
         {{station::safStatus, 0, 234}, {station::safWrongStart, 0, 229}}, 1,
         {Frame(234, {7}), Frame(229, {0}), Frame(229, {0})}},
        {"second channel: the active one read and restored", 9, 1, false, {}, 0,
         {Frame(229, {1}), Frame(230), Frame(234, {7}), Frame(229, {1})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TAmplBusStation station;
        station.Plug(0, c.Type);
        station.Init();
        // The reads leave the first sub-channel active.
        ASSERT_EQ(station.Bus.AmplList()[0]->UpdateSubChannel(), 0);
        station.Sim().ClearFrames();
        // The faults are added after the connect and the selection above, so they can strike only
        // the frames of SetCMR.
        for (const auto& f : c.Faults)
            station.Sim().AddFault(f);
        EXPECT_EQ(station.Bus.AmplList()[c.Entry]->SetCMR(7, c.WriteToEEPROM), c.Result);
        EXPECT_EQ(station.Sim().Frames(0), c.Frames);
    }
}

TEST(AmplCommands, DirectSettingsSendOnlyWhatDiffers)
{
    TAmplBusStation station;
    station.Plug(0, 2);
    station.Init();
    TKVAmplStatus& entry = *station.Bus.AmplList()[0];
    // The cleared record already holds filter 1 and DAC mode 255, so these two calls find no
    // difference and succeed without a frame.
    EXPECT_EQ(entry.SetAOFilter(1), 0) << "the cleared record's filter";
    EXPECT_EQ(entry.SetDACMode(255), 0);
    EXPECT_TRUE(station.Sim().Frames(0).empty());
    EXPECT_EQ(entry.SetAOFilter(2), 0);
    EXPECT_EQ(entry.SetDACMode(3), 0);
    EXPECT_EQ(station.Clock->Sleeps(), (std::vector<std::int64_t>{10}));
    EXPECT_EQ(entry.AmplStrucPtr()->AOFilter, 2);
    EXPECT_EQ(entry.AmplStrucPtr()->DACMode, 3);
    // Setting the level sends two frames: the level with its inversion as 224, then the alarm
    // command 199 with 0.
    EXPECT_EQ(entry.SetDoLevel(true, true), 0);
    EXPECT_EQ(entry.DOLevelInvert(), 1);
    EXPECT_EQ(station.Sim().Frames(0),
              (TFrames{Frame(190, {2}), Frame(198, {3}), Frame(224, {1, 1}), Frame(199, {0})}));

    // A refused command leaves the record as it was.
    station.Sim().AddFault({station::safStatus, 0, 198});
    EXPECT_EQ(entry.SetDACMode(4), 1);
    // Because the record still says 3, a second attempt to set 4 would count as a change and be
    // sent.
    EXPECT_EQ(entry.AmplStrucPtr()->DACMode, 3);

    // The alarm is queued only when it changes or is forced.
    station.Sim().ClearFrames();
    EXPECT_EQ(entry.SetAlarm(1, false), 0);
    // The first alarm has to leave the queue before the counts below are taken, or it would be
    // counted with them.
    ASSERT_TRUE(WaitUntil([&] { return station.Sim().Frames(0).size() == 1; }));
    {
        // Holding the bus lock keeps the sending thread from transmitting, so a queued command
        // stays countable. The lock is recursive, so SetAlarm can still be called from this
        // thread.
        std::lock_guard<std::recursive_mutex> hold(station.Bus.AmplSync());
        EXPECT_EQ(entry.SetAlarm(1, false), 0);
        EXPECT_EQ(station.Bus.AsyncAmplSendThread().QueuedCount(), 0);
        EXPECT_EQ(entry.SetAlarm(1, true), 0);
        EXPECT_EQ(station.Bus.AsyncAmplSendThread().QueuedCount(), 1);
    }
    ASSERT_TRUE(WaitUntil([&] { return station.Sim().Frames(0).size() == 2; }));
    EXPECT_EQ(station.Sim().Frames(0), (TFrames{Frame(199, {1}), Frame(199, {1})}));
}

} // namespace
} // namespace velmora::amplifiers
