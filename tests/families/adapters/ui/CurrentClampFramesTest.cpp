// The clamp frames offscreen on the station's rack, whose first three inputs carry TEDS chips: what
// the single-clamp frame shows for a detected, an empty, an unknown and a missing clamp, the
// calibration date's colour, the date stamp written into the chip (and a refused one reported);
// what the clamps grid keeps of each input, which serials it marks, and when a record is replaced.
#include "families/adapters/ui/CurrentClampFrames.h"

#include "families/adapters/CurrentClampUnit.h"
#include "families/adapters/KVIModuleUnit.h"

#include "amplifiers/TedsHelper.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "controls/search/SearchComboUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "families/usb/USBRackAmplStation.h"
#include "platform/station/usb/SimulatedOneWire.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace velmora::families::adapters {
namespace {

namespace sim = velmora::platform::station;

// Fixture with a simulated USB rack whose first three inputs have a TEDS chip each. Tests put
// content on a chip through the helper, let a frame read it, and look at the frame's widgets or
// cells. Input 0 starts with a listed clamp, inputs 1 and 2 with empty chips, and the remaining
// inputs have no chip.
class CurrentClampFramesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetKVIAdapterTypes(teds::LoadJWQTypes(QDir::cleanPath(
            QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/AdapterTypes.txt"))));
    }
    // The adapter types are shared by the whole program, so the list is emptied again for the
    // suites that follow.
    static void TearDownTestSuite() { SetKVIAdapterTypes({}); }

    void SetUp() override
    {
        core::SetCalOptions(&FOptions);
        // Records each message and answers with the dialog's default button, so a test never waits
        // for a user.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FMessages.append(AMessage);
            return ADefault;
        });
        // The clamp records live outside the frames and survive them, so one test's clamps would
        // show up in the next without this.
        ClampDataByChannel().clear();
        usb::usbtests::TUSBRackAmplStation::TSetup setup;
        // A module in each of the first three slots, each with a TEDS chip on its input.
        setup.BeforeConnect = [this](sim::TSimulatedUsbDevice& ADevice) {
            for (std::int32_t slot = 0; slot < 3; ++slot) {
                sim::TSimAmplModule module = usb::usbtests::USBRackModule(1, 0, std::uint32_t(slot + 1));
                // The line is held both here and in the module, which lets a test pull the chip or
                // inject a fault while the rack is running.
                FLines[std::size_t(slot)] = std::make_shared<sim::TSimOneWireLine>();
                // One byte differs from slot to slot (0x65, 0x66, 0x67), so that no two chips are
                // alike.
                FLines[std::size_t(slot)]->SetChip(std::make_shared<sim::TSimOneWireChip>(sim::MakeSimOneWireChip(
                    0x23, {0x21, 0x32, 0x43, 0x54, std::uint8_t(0x65 + slot), 0x76})));
                module.TedsLines[0] = FLines[std::size_t(slot)];
                ADevice.Fpga().AmplBus().Plug(slot, module);
            }
        };
        // The modules are plugged by the BeforeConnect step, so the chips are in place by the time
        // the unit connects.
        FRack = std::make_unique<usb::usbtests::TUSBRackAmplStation>(setup);
        FRack->Unit->Connect();
        // Borrowed from the rack's unit, not owned. Frames that hold it are locals of the tests
        // and are gone before TearDown ends the rack.
        FHelper = amplifiers::TedsHelperOf(*FRack->Unit);
        ASSERT_NE(FHelper, nullptr);
        // The helper needs its TEDS module and the number of inputs before it can scan them.
        FHelper->SetDeviceTedsModule(FRack->Slave->TEDSModule());
        FHelper->SetCount(8);
        FHelper->ScanTeds();
        WriteClamp(0, "KV-CLAMP-20DC", QStringLiteral("4711"));
    }
    void TearDown() override
    {
        ClampDataByChannel().clear();
        FRack.reset();
        // Puts the normal time source back even when the test that replaced it stopped halfway.
        core::SetNowSource({});
        core::SetMessageDialogHook({});
        core::SetCalOptions(nullptr);
    }

    sim::TSimOneWireLine& Line(std::uint32_t AInput) { return *FLines.at(AInput); }
    // The model's TEDS content with ASerial (and AName in place of the model's) on the chip.
    void WriteClamp(std::int32_t AInput, const char* AModel, const QString& ASerial, const char* AName = nullptr)
    {
        // WriteProps changes only the helper's copy of the input's TEDS, and WriteTeds then puts
        // that copy on the chip. Scanning first makes the copy start from what the chip holds now.
        FHelper->ScanTeds();
        std::unique_ptr<TCurrentClamp> clamp = TCurrentClamp::CreateCurrentClamp(QString::fromLatin1(AModel));
        ASSERT_NE(clamp, nullptr);
        clamp->SetSerialNumber(ASerial);
        // Without AName the model's own name stays. With it, the chip carries an otherwise
        // ordinary clamp under a name that is in no list.
        if (AName)
            clamp->SetName(QString::fromLatin1(AName));
        clamp->WriteProps(*FHelper->Teds(AInput));
        // A failed ASSERT ends only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(FHelper->WriteTeds(AInput));
    }
    void WriteAdapter(std::int32_t AInput, const QString& ASerial)
    {
        FHelper->ScanTeds();
        teds::TTeds adapter;
        ASSERT_TRUE(adapter.KVI_JWQCreate("KVI-NOLVO-1000", KVIAdapterTypes()));
        // The serial is set before WriteTData, so that the data made there and copied into the
        // helper's TEDS carries it.
        adapter.TemplateArray().Items(0)->SetSerialNr(ASerial);
        adapter.WriteTData();
        teds::TTeds::CopyTeds(adapter, *FHelper->Teds(AInput));
        ASSERT_TRUE(FHelper->WriteTeds(AInput));
    }
    // The frame is wired to the rack but not refreshed; a test does that itself with RefreshDevice
    // or by changing the channel.
    template <class TFrame>
    std::unique_ptr<TFrame> MakeFrame()
    {
        auto frame = std::make_unique<TFrame>();
        frame->SetInterfaceSlave(FRack->Slave);
        frame->SetTedsHelper(FHelper);
        return frame;
    }
    // The chip of AInput read on its own.
    std::unique_ptr<TCurrentClamp> OnChip(std::int32_t AInput)
    {
        // The scan replaces what a frame left in the helper's memory, so the clamp returned
        // reflects the chip and not an unsaved change.
        FHelper->ScanTeds();
        return TCurrentClamp::CreateCurrentClamp(*FHelper->Teds(AInput));
    }
    // Asks the grid's own callback for the cell, without painting. Rows count inputs from 1.
    // Column 0 is the input number, 1 the model, 2 the clamp's serial and 3 the adapter's serial.
    static QString Cell(const TCurrentClampsFrame& AFrame, int ACol, int ARow, bool* AError = nullptr)
    {
        controls::TKVCellProps props;
        AFrame.CurrentClampsGridCellGetProps(ACol, ARow, props);
        if (AError)
            *AError = props.CellState() == controls::csError;
        return props.Text();
    }
    static void Enter(TCurrentClampsFrame& AFrame, int ACol, int ARow, const QString& AText)
    {
        controls::TKVCellInput input;
        input.SetText(AText);
        AFrame.CurrentClampsGridCellInput(ACol, ARow, input);
    }

    core::TCalOptions FOptions;
    QStringList FMessages;
    std::unique_ptr<usb::usbtests::TUSBRackAmplStation> FRack;
    amplifiers::TTedsHelper* FHelper = nullptr;
    std::array<std::shared_ptr<sim::TSimOneWireLine>, 3> FLines;
};

TEST_F(CurrentClampFramesTest, TheSingleFrameShowsWhatTheChosenInputHolds)
{
    // Makes the third chip the unlisted clamp. With input 0 from SetUp, the empty chip on input 1
    // and the bare input 3, each status has its own channel.
    WriteClamp(2, "KV-CLAMP-20DC", QStringLiteral("77"), "XYZ-CLAMP-9");
    auto frame = MakeFrame<TCurrentClampFrame>();
    const struct {
        const char* Name;
        int Channel;
        TCurrentClampTEDSStatus Status;
        const char* Text;
        const char* Combo; // what the combo shows
        bool ComboEnabled;
    } cases[] = {
        {"a clamp of the list", 1, tsDetected, "Detected", "KV-CLAMP-20DC", false},
        {"an empty chip", 2, tsNotInitialized, "TEDS NOT INITIALIZED", "", true},
        {"a clamp of no listed model", 3, tsUnsupportedTEDS, "Unsupported TEDS device", "", true},
        {"no chip", 4, tsNotSupported, "No TEDS supported", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears the combo without firing its change handler, so the text checked below comes from
        // this case's refresh and not from the case before.
        frame->ComboCurrentClamp()->SetIndexWithoutChange(-1);
        frame->SpinChannelNumber()->setValue(c.Channel); // the change refreshes
        // A spin box signals only a real change. It already stands at 1 in the first case, so
        // setting 1 triggers nothing and the refresh has to be asked for.
        if (c.Channel == 1)
            frame->RefreshDevice();
        EXPECT_EQ(frame->Status(), c.Status);
        EXPECT_EQ(frame->LabelTEDSStatus()->text(), QString::fromLatin1(c.Text));
        EXPECT_EQ(frame->ComboCurrentClamp()->text(), QString::fromLatin1(c.Combo));
        EXPECT_EQ(frame->ComboCurrentClamp()->isEnabled(), c.ComboEnabled);
    }
    frame->SpinChannelNumber()->setValue(1);
    EXPECT_EQ(frame->EditCurrentClampSN()->text(), QStringLiteral("4711"));
    EXPECT_FALSE(frame->EditCurrentClampSN()->isEnabled()) << "a stored serial is not edited here";
    // The frame is never shown, so isVisible() would be false for any of its widgets; isHidden()
    // tells whether this one was hidden on purpose.
    EXPECT_TRUE(frame->EditKVINOLVOSerialNumber()->isHidden());
    // The detected clamp's serial goes with it; a serial typed for a clamp without TEDS stays.
    frame->SpinChannelNumber()->setValue(4);
    EXPECT_EQ(frame->EditCurrentClampSN()->text(), QString());
    EXPECT_TRUE(frame->EditCurrentClampSN()->isEnabled());
    frame->EditCurrentClampSN()->setText(QStringLiteral("D1234567"));
    frame->RefreshDevice();
    EXPECT_EQ(frame->EditCurrentClampSN()->text(), QStringLiteral("D1234567"));

    // A carrier without clamp inputs reads "No TEDS supported" on every input.
    FRack->Slave->SetDeviceID(2);
    // The chips on these three inputs are still plugged and readable, so the text can only come
    // from the carrier's device id.
    for (int channel = 1; channel <= 3; ++channel) {
        SCOPED_TRACE(channel);
        frame->SpinChannelNumber()->setValue(channel);
        frame->RefreshDevice();
        EXPECT_EQ(frame->LabelTEDSStatus()->text(), QStringLiteral("No TEDS supported"));
    }
}

TEST_F(CurrentClampFramesTest, TheCalibrationDateTurnsRedOnTheDayItFallsDue)
{
    // 2024 is a leap year, so day 730 after this date is 31 December 2025, which is not yet
    // overdue. 1 January 2026, day 731, is the first that is.
    const core::TDateTime calibrated = core::EncodeDate(2024, 1, 1);
    const struct {
        core::TDateTime Today;
        bool Overdue;
    } cases[] = {
        {core::EncodeDate(2025, 6, 1), false},
        {core::EncodeDate(2025, 12, 31), false},
        {core::EncodeDate(2026, 1, 1), true},
        {core::EncodeDate(2026, 3, 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(core::DateToStr(c.Today).toStdString());
        // The added fractions are times of day, 18:00 and noon. They must affect neither the date
        // shown nor the verdict.
        const TCurrentClampCalDateText shown = CurrentClampCalDateText(calibrated + 0.75, 730, c.Today + 0.5);
        EXPECT_EQ(shown.Text, core::DateToStr(calibrated)) << "the locale's short date";
        EXPECT_EQ(shown.Overdue, c.Overdue);
    }
    // A date as old as 1999 and a zero date both count as no calibration and show a slash.
    EXPECT_EQ(CurrentClampCalDateText(core::EncodeDate(1999, 1, 1), 730, calibrated).Text, QStringLiteral("/"));
    EXPECT_EQ(CurrentClampCalDateText(0, 730, calibrated).Text, QStringLiteral("/"));

    // The label takes the colour.
    auto frame = MakeFrame<TCurrentClampFrame>();
    // UpdateCalDate takes no date for today, so the time source is replaced to choose the day.
    core::SetNowSource([] { return core::EncodeDate(2026, 1, 1) + 0.5; });
    frame->UpdateCalDate(calibrated, 730);
    EXPECT_EQ(frame->LabelCurrentClampCalDate()->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Noon of day 730, that is 730.5 days after the calibration, and still not red: only whole
    // days count.
    core::SetNowSource([] { return core::EncodeDate(2025, 12, 31) + 0.5; });
    frame->UpdateCalDate(calibrated, 730);
    EXPECT_NE(frame->LabelCurrentClampCalDate()->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST_F(CurrentClampFramesTest, CalibrationDataIsWrittenIntoTheChosenClampAndARefusalNamesTheChannel)
{
    WriteClamp(1, "KV-CLAMP-30DC", QStringLiteral("815"));
    auto frame = MakeFrame<TCurrentClampFrame>();
    // Channel 2 on the spin box is input 1 of the helper. The change also makes the frame read the
    // clamp just written.
    frame->SpinChannelNumber()->setValue(2);
    ASSERT_EQ(frame->Status(), tsDetected);
    frame->InitializeCalibrationData();
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('|')).toStdString();
    const auto written = OnChip(1);
    ASSERT_NE(written, nullptr);
    // Only the day is compared, because a stored date may carry a time of day.
    EXPECT_EQ(std::floor(written->CalDate()), std::floor(core::Date()));
    EXPECT_EQ(written->CalPeriod(), 730);
    EXPECT_EQ(written->CalInitials(), QStringLiteral("KV"));
    EXPECT_EQ(written->SerialNumber(), QStringLiteral("815"));
    // The stamp writes 730, so the clamp's own 720 shows that input 0 was not touched.
    EXPECT_EQ(OnChip(0)->CalPeriod(), 720) << "the other input stays";
    EXPECT_EQ(frame->LabelCurrentClampCalDate()->text(), core::DateToStr(core::Date())) << "refreshed";

    // The fault makes the chip's echo differ from what was sent, so the write is refused. No
    // message came before, which is why the whole list must equal this single one, with the
    // channel counted from 1.
    Line(0).SetFaults(sim::sowWrongEcho);
    frame->SpinChannelNumber()->setValue(1);
    frame->InitializeCalibrationData();
    EXPECT_EQ(FMessages, QStringList{QStringLiteral("Writing the TEDS of the current clamp on channel 1 failed.")});
}

TEST_F(CurrentClampFramesTest, TheGridKeepsEachInputsClampAndMarksInvalidSerials)
{
    // Input 1 gets an adapter, which has a serial of its own but says nothing of the transducer
    // behind it. Input 2 keeps its empty chip.
    WriteAdapter(1, QStringLiteral("NV1234"));
    auto frame = MakeFrame<TCurrentClampsFrame>();
    frame->RefreshDevice();
    ASSERT_EQ(ClampDataByChannel().size(), 2u) << "input 3 holds no clamp";
    EXPECT_EQ(Cell(*frame, 0, 1), QStringLiteral("1"));
    EXPECT_EQ(Cell(*frame, 1, 1), QStringLiteral("KV-CLAMP-20DC"));
    EXPECT_EQ(Cell(*frame, 2, 1), QStringLiteral("4711"));
    // Empty because this clamp carries its own TEDS; the column is filled only for an adapter, as
    // in the next row.
    EXPECT_EQ(Cell(*frame, 3, 1), QString());
    EXPECT_EQ(Cell(*frame, 5, 1), QStringLiteral("150-E-1"));
    EXPECT_EQ(Cell(*frame, 3, 2), QStringLiteral("NV1234"));
    EXPECT_EQ(Cell(*frame, 2, 2), QString()) << "the transducer's serial is entered by the operator";
    // An input without a clamp keeps its row, with a slash for the model, although it has no
    // record.
    EXPECT_EQ(Cell(*frame, 0, 3), QStringLiteral("3"));
    EXPECT_EQ(Cell(*frame, 1, 3), QStringLiteral("/"));

    // Only an input with a chip offers the models.
    controls::TKVCellComboItems items;
    frame->CurrentClampsGridCellGetComboItems(1, 2, items);
    ASSERT_EQ(items.Count(), 29);
    EXPECT_EQ(items.Item(0).Name, QStringLiteral("/"));
    EXPECT_EQ(items.Item(28).Name, QStringLiteral("KV-CT-1000I"));
    controls::TKVCellComboItems none;
    // Row 4 is the first input without a chip, so its list stays empty, without even the slash.
    frame->CurrentClampsGridCellGetComboItems(1, 4, none);
    EXPECT_EQ(none.Count(), 0);

    Enter(*frame, 1, 2, QStringLiteral("KV-CT-1000I"));
    // The choice goes straight into the shared record. Its key counts from 0, so row 2 is key 1.
    EXPECT_EQ(ClampDataByChannel().at(1)->Name(), QStringLiteral("KV-CT-1000I"));
    const struct {
        const char* Serial;
        bool Marked;
    } serials[] = {
        {"D123456789", false}, {"DA17000001", false}, {"C123456789", true}, {"d123456789", true}, {"D1234567", true},
    };
    for (const auto& c : serials) {
        SCOPED_TRACE(c.Serial);
        // An invalid serial is kept and shown as typed; it is only marked. Among these cases a
        // wrong first letter, a lower-case d and a serial of eight characters are marked.
        Enter(*frame, 2, 2, QString::fromLatin1(c.Serial));
        bool error = false;
        EXPECT_EQ(Cell(*frame, 2, 2, &error), QString::fromLatin1(c.Serial));
        EXPECT_EQ(error, c.Marked);
    }
}

TEST_F(CurrentClampFramesTest, AnotherClampReplacesTheRecordWhileUnpluggingKeepsIt)
{
    WriteAdapter(1, QStringLiteral("NV1234"));
    auto frame = MakeFrame<TCurrentClampsFrame>();
    frame->RefreshDevice();
    // Entries are made after the refresh, because that is what creates the record they go into.
    Enter(*frame, 1, 2, QStringLiteral("KV-CT-1000I"));
    Enter(*frame, 2, 2, QStringLiteral("DA17000001"));

    // The same transducer: the operator's entries stay.
    frame->RefreshDevice();
    // A refresh that finds the same adapter serial must not rebuild the record, or the operator's
    // model and serial would be lost each time.
    EXPECT_EQ(Cell(*frame, 1, 2), QStringLiteral("KV-CT-1000I"));
    EXPECT_EQ(Cell(*frame, 2, 2), QStringLiteral("DA17000001"));

    // Another adapter on input 2, another clamp on input 1: both are reported as themselves.
    WriteAdapter(1, QStringLiteral("NV9999"));
    WriteClamp(0, "KV-CLAMP-20DC", QStringLiteral("4712"));
    frame->RefreshDevice();
    EXPECT_EQ(Cell(*frame, 3, 2), QStringLiteral("NV9999"));
    EXPECT_EQ(Cell(*frame, 2, 2), QString()) << "the old transducer's serial is not carried over";
    // The model chosen for the old transducer must go as well; what takes its place is left open
    // here.
    EXPECT_NE(Cell(*frame, 1, 2), QStringLiteral("KV-CT-1000I"));
    // The model is the same as before and only the serial changed from 4711 to 4712, which is
    // enough to replace the record.
    EXPECT_EQ(Cell(*frame, 2, 1), QStringLiteral("4712"));

    // Unplugged: the record stays.
    Line(1).SetChip(nullptr);
    // With no chip on the line, the refresh finds nothing to compare and must leave the record
    // alone.
    frame->RefreshDevice();
    EXPECT_EQ(Cell(*frame, 3, 2), QStringLiteral("NV9999"));

    // A carrier without clamp inputs adds nothing.
    ClampDataByChannel().clear();
    // The clamp on input 0 is still plugged, so the records stay empty because of the carrier and
    // not for lack of a chip.
    FRack->Slave->SetDeviceID(2);
    frame->RefreshDevice();
    EXPECT_TRUE(ClampDataByChannel().empty());
}

} // namespace
} // namespace velmora::families::adapters
