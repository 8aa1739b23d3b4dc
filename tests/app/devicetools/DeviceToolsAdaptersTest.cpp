// The sensor-adapter commands of the device tools menu on two inputs whose chips on the simulated
// station hold real adapter TEDS: the calibration date (set, reset, refused), the serial-number
// purge and the hardware version letter, with writes failing on one
// input; and the ERP checks of the initialisations.
#include "app/devicetools/DeviceToolsUnit.h"

#include "amplifiers/AmplifierStation.h"
#include "amplifiers/KVTEDSModule.h"
#include "amplifiers/TedsHelper.h"
#include "app/devicelist/DeviceListFixture.h"
#include "app/standin/KVIInitFormStandIn.h"
#include "core/runtime/DateTime.h"
#include "core/ui/UserDialogs.h"
#include "platform/station/usb/SimulatedOneWire.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QLocale>

#include <cmath>

namespace velmora::app {
namespace {

namespace sim = velmora::platform::station;
using devicelisttest::DeviceListFrameTest;
using devicelisttest::TFrameTestUnit;

class DeviceToolsAdapterTest : public DeviceListFrameTest {
protected:
    void SetUp() override
    {
        DeviceListFrameTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // short dates dd.MM.yy
        FPreviousDialogs = core::SetUserDialogs(FDialogs);
        FTeds.SetDeviceID(2);
        FTeds.SetFPGA(&FStation.Slave.Fpga);
        for (std::uint32_t ch = 0; ch < 2; ++ch)
            FStation.Fpga().TedsLine(ch)->SetChip(std::make_shared<sim::TSimOneWireChip>(
                sim::MakeSimOneWireChip(0x2D, {0x01, 0x02, 0x03, 0x04, std::uint8_t(0x05 + ch), 0x06})));
        FHelper.SetTedsModule(&FTeds);
        FHelper.SetCount(2);
        FHelper.ScanTeds();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(FHelper.ChangeAdapterType(i, -1, QStringLiteral("KVI-ACC"), 1, 'A', 1));
            First(i).SetSerialNr(QString::number(1000 + i));
            ASSERT_TRUE(FHelper.WriteTeds(i));
        }
        FHelper.ScanTeds();
        TFrameTestUnit* unit = AddUnit();
        InstallUnits(unit);
        MakeFrame();
        FFrame->DeviceTools().SetTedsHelperOf([this](devices::TKVInterfaceSlaveUnitUnderTest*) { return &FHelper; });
    }
    void TearDown() override
    {
        core::SetUserDialogs(FPreviousDialogs);
        QLocale::setDefault(QLocale::c());
        DeviceListFrameTest::TearDown();
    }
    teds::TTemplate& First(int AIndex) { return *FHelper.Teds(AIndex)->TemplateArray().Items(0); }
    // What the chips hold now.
    void Rescan() { FHelper.ScanTeds(); }
    QString Days(int AOffset) const { return QDate::currentDate().addDays(AOffset).toString(QStringLiteral("dd.MM.yyyy")); }
    // Refuses every write of a page to the chip of input AIndex.
    void FailWritesOn(std::uint32_t AIndex) { FStation.Fpga().TedsLine(AIndex)->SetFaults(sim::sowWrongEcho); }
    double DayOf(int AIndex) { return std::floor(First(AIndex).CalDate()); }

    amplifiers::ampltests::TAmplBusStation FStation{2};
    amplifiers::TKVTEDSModule FTeds;
    amplifiers::TTedsHelper FHelper;
    std::shared_ptr<core::TRecordingUserDialogs> FDialogs = std::make_shared<core::TRecordingUserDialogs>();
    std::shared_ptr<core::IUserDialogs> FPreviousDialogs;
};

TEST_F(DeviceToolsAdapterTest, OneDateForAllInputsIsWrittenWithPeriodAndInitials)
{
    // "No": one entry for all inputs (the hook answers the question with its default, so answer No
    // through a hook of our own).
    core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                      core::TModalResult ADefault, core::TSoundFile) {
        FMessages.push_back({AMessage, AType});
        return AMessage.startsWith(QLatin1String("Read calibration date")) ? core::mrNo : ADefault;
    });
    FDialogs->Answer(true, {Days(7)});
    FFrame->DeviceTools().MenuItemSetResetCalibrationDateClick();
    ASSERT_EQ(FDialogs->Requests.size(), 1u);
    EXPECT_EQ(FDialogs->Requests[0].Caption, QStringLiteral("Velmora"));
    EXPECT_EQ(FDialogs->Requests[0].Prompts.value(0), QStringLiteral("Enter date of calibration (0 to reset):"));
    EXPECT_EQ(FDialogs->Requests[0].Values.value(0), Days(0));
    Rescan();
    const double expected = core::QDateTimeToDateTime(QDateTime(QDate::currentDate().addDays(7), QTime(0, 0)));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DayOf(i), expected);
        EXPECT_EQ(First(i).CalPeriod(), 730);
        // The initials field holds three characters.
        EXPECT_EQ(First(i).CalInitials().trimmed(), core::AnsiString("KV"));
    }
    EXPECT_EQ(MessageTexts(), QStringList({"Read calibration date from adapter(s)?"}));
}

TEST_F(DeviceToolsAdapterTest, RefusedOrCancelledDateEntriesWriteNothing)
{
    const double before0 = DayOf(0);
    const struct {
        const char* Name;
        QString Entry;
        bool Accepted;
        const char* Message; // the last message, or nullptr for only the question
    } cases[] = {
        {"eight days ahead", Days(8), true, "Not allowed to write calibration date more than one week in the future."},
        {"not a date", QStringLiteral("x"), true, "Invalid date and/or time. Please try again."},
        {"cancelled", Days(0), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.clear();
        FDialogs->Answer(c.Accepted, {c.Entry});
        FFrame->DeviceTools().MenuItemSetResetCalibrationDateClick();
        Rescan();
        EXPECT_EQ(DayOf(0), before0);
        if (c.Message)
            EXPECT_EQ(MessageTexts().value(MessageTexts().size() - 1), QString::fromLatin1(c.Message));
        else
            EXPECT_EQ(FMessages.size(), 1u);
    }
}

TEST_F(DeviceToolsAdapterTest, ZeroResetsTheDateOnOKAndWritesNothingOnCancel)
{
    FDialogs->Answer(true, {Days(-3)});
    FDialogs->Answer(true, {Days(-3)});
    FFrame->DeviceTools().MenuItemSetResetCalibrationDateClick();
    Rescan();
    const double written = DayOf(0);
    // Per input ("Yes" is the default): the entry is pre-filled with the stored date.
    ASSERT_EQ(FDialogs->Requests.size(), 2u);

    core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                      core::TModalResult ADefault, core::TSoundFile) {
        FMessages.push_back({AMessage, AType});
        return AMessage == QLatin1String("Calibration date will be reset.") ? core::mrCancel : ADefault;
    });
    FDialogs->Requests.clear();
    FDialogs->Answer(true, {QStringLiteral("0")});
    FFrame->DeviceTools().MenuItemSetResetCalibrationDateClick();
    EXPECT_EQ(FDialogs->Requests[0].Values.value(0), Days(-3));
    Rescan();
    EXPECT_EQ(DayOf(0), written);

    core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                      core::TModalResult ADefault, core::TSoundFile) {
        FMessages.push_back({AMessage, AType});
        return ADefault;
    });
    FDialogs->Answer(true, {QStringLiteral("0")});
    FDialogs->Answer(true, {QStringLiteral("0")});
    FFrame->DeviceTools().MenuItemSetResetCalibrationDateClick();
    Rescan();
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(DayOf(i), written) << i;
}

TEST_F(DeviceToolsAdapterTest, PurgeLeavesSerialZeroOnEveryAdapter)
{
    FFrame->DeviceTools().MenuItemPurgeSerialNumbersClick();
    Rescan();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(FHelper.Teds(i)->Header().SerialNr(), 0) << i;
        EXPECT_EQ(First(i).SerialNr(), QStringLiteral("0")) << i;
        EXPECT_EQ(FHelper.SerialNumber(i), QStringLiteral("0")) << i;
    }
}

TEST_F(DeviceToolsAdapterTest, HWVersionEntryWritesItsFirstLetterUpperCasedAndEmptyWritesNothing)
{
    FDialogs->Answer(true, {QStringLiteral("b")});
    FFrame->DeviceTools().MenuItemChangeKVIModuleHWVersionClick();
    ASSERT_EQ(FDialogs->Requests.size(), 1u);
    EXPECT_EQ(FDialogs->Requests[0].Prompts.value(0), QStringLiteral("Change HW version to:"));
    EXPECT_EQ(FDialogs->Requests[0].Values.value(0), QStringLiteral("A"));
    Rescan();
    EXPECT_EQ(FHelper.Teds(0)->Header().VersionLetter(), 'B');
    EXPECT_EQ(FHelper.Teds(1)->Header().VersionLetter(), 'B');
    EXPECT_EQ(MessageTexts(), QStringList({"HW version changed on modules:\r\n1\r\n2"}));

    FMessages.clear();
    FDialogs->Answer(true, {QString()});
    FFrame->DeviceTools().MenuItemChangeKVIModuleHWVersionClick();
    Rescan();
    EXPECT_EQ(FHelper.Teds(0)->Header().VersionLetter(), 'B');
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(DeviceToolsAdapterTest, AWriteFailingOnOneInputIsListedAsFailed)
{
    FailWritesOn(1);
    const struct {
        const char* Name;
        void (TDeviceTools::*Command)();
        QStringList Entries;
        const char* Last;
    } cases[] = {
        {"HW version", &TDeviceTools::MenuItemChangeKVIModuleHWVersionClick, {QStringLiteral("c")},
         "HW version changed on modules:\r\n1\r\nFailed:\r\n2"},
        {"calibration date", &TDeviceTools::MenuItemSetResetCalibrationDateClick, {Days(0), Days(0)}, "Failed:\r\n2"},
        {"purge", &TDeviceTools::MenuItemPurgeSerialNumbersClick, {}, "Failed:\r\n2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.clear();
        for (const QString& entry : c.Entries)
            FDialogs->Answer(true, {entry});
        (FFrame->DeviceTools().*c.Command)();
        ASSERT_FALSE(FMessages.empty());
        EXPECT_EQ(FMessages.back().Text, QString::fromLatin1(c.Last));
        EXPECT_EQ(FMessages.back().Type, core::mtError);
    }
}

TEST_F(DeviceToolsAdapterTest, ChangingAdaptersKeepsSerialsAndListsAFailedWrite)
{
    const struct {
        const char* Name;
        bool Ok;
        bool FailSecond;
        const char* Message; // nullptr: none
        core::TMsgDlgType Type;
    } cases[] = {
        {"cancel", false, false, nullptr, core::mtInformation},
        {"both written", true, false, "Adapters changed:\r\n1000\r\n1001", core::mtInformation},
        {"second fails", true, true, "Adapters changed:\r\n1000\r\nFailed:\r\n2", core::mtError},
    };
    char letter = 'B';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.clear();
        if (c.FailSecond)
            FailWritesOn(1);
        ++letter;
        FFrame->DeviceTools().SetShowKVIInitForm([&](TKVIInitForm& AForm) {
            AForm.Adapter = {-1, QStringLiteral("KVI-X")};
            AForm.ModelNumber = 2;
            AForm.VersionLetter = letter;
            AForm.VersionNumber = 3;
            return c.Ok ? QDialog::Accepted : QDialog::Rejected;
        });
        FFrame->DeviceTools().MenuItemChangeKVIAdaptersClick();
        if (c.Message) {
            ASSERT_EQ(FMessages.size(), 1u);
            EXPECT_EQ(FMessages[0].Text, QString::fromLatin1(c.Message));
            EXPECT_EQ(FMessages[0].Type, c.Type);
        } else {
            EXPECT_TRUE(FMessages.empty());
        }
        Rescan();
        EXPECT_EQ(FHelper.SerialNumber(0), QStringLiteral("1000"));
        EXPECT_EQ(FHelper.Teds(0)->Header().VersionLetter(), c.Ok ? letter : 'A');
        EXPECT_EQ(FHelper.Teds(0)->Header().ModelNumber(), c.Ok ? 2 : 1);
    }
}

TEST_F(DeviceToolsAdapterTest, InitializationsNeedALoggedInERPUser)
{
    FFrame->DeviceTools().MenuItemInitializeKVIAdaptersClick();
    FFrame->DeviceTools().MenuItemInitializeCurrentClampClick();
    EXPECT_EQ(MessageTexts(), QStringList({"User must be authenticated to perform this action.",
                                           "User must be authenticated to perform this action."}));
}

} // namespace
} // namespace velmora::app
