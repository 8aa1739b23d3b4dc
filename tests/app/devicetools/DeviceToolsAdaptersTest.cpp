// The sensor-adapter commands of the device tools menu on two inputs whose chips on the simulated
// station hold real adapter TEDS: the calibration date (set, reset, refused), the serial-number
// purge and the hardware version letter, with writes failing on one
// input; the ERP checks of the initialisations; and the adapter and clamp initialisations with
// scanned serial numbers registered in the fake ERP on 127.0.0.1.
#include "app/devicetools/DeviceToolsUnit.h"

#include "amplifiers/AmplifierStation.h"
#include "amplifiers/KVTEDSModule.h"
#include "amplifiers/TedsHelper.h"
#include "app/devicelist/DeviceListFixture.h"
#include "app/devicetools/CurrentClampInitFormUnit.h"
#include "families/adapters/ui/CurrentClampFrames.h"
#include "families/adapters/CurrentClampHelper.h"
#include "families/adapters/SerialNumberProviders.h"
#include "families/adapters/ui/KVIInitFormUnit.h"
#include "controls/KVTabControl.h"
#include "core/runtime/DateTime.h"
#include "core/ui/UserDialogs.h"
#include "platform/station/usb/SimulatedOneWire.h"
#include "reports/ReportsErpFixture.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSpinBox>

#include <cmath>

namespace velmora::app {
namespace {

namespace sim = velmora::platform::station;
using devicelisttest::DeviceListFrameTest;
using devicelisttest::TFrameTestMessage;
using devicelisttest::TFrameTestUnit;

// What the operator does in the dialog: chooses the adapter AName and types the hardware version.
void ChooseInInitForm(TKVIInitForm& AForm, const QString& AName, const QString& AHWVersion)
{
    // The entry is looked up by name and selected by its own index. An unknown name leaves the
    // selection as it was, which the asserts below turn into a failure.
    for (const auto& entry : AForm.Adapters())
        if (entry->Name() == AName)
            AForm.SelectAdapter(entry->Index());
    ASSERT_NE(AForm.Adapter(), nullptr) << "no catalogue entry " << AName.toStdString();
    ASSERT_EQ(AForm.Adapter()->Name(), AName);
    auto* version = AForm.findChild<QComboBox*>(QStringLiteral("ComboHardwareVersion"));
    ASSERT_NE(version, nullptr);
    version->setEditText(AHWVersion);
    // Builds the text again from the three parts the form took from the entry. "2-C-3" must have
    // become model 2, letter C and version 3, otherwise the tests would go on with a version
    // nobody typed.
    ASSERT_EQ(TKVIInitForm::GetHardwareVersion(AForm.ModelNumber(), AForm.VersionLetter(), AForm.VersionNumber()),
              AHWVersion);
}

// Two inputs on a simulated station, each holding an adapter TEDS that SetUp writes. The commands
// get FHelper through the hook set at the end of SetUp, so commands and tests work on the same
// helper. After a command a test calls Rescan before it looks at the TEDS; without that it would
// see what the command left in the helper's memory, even if the chip had refused the write.
class DeviceToolsAdapterTest : public DeviceListFrameTest {
protected:
    void SetUp() override
    {
        DeviceListFrameTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // short dates dd.MM.yy
        // The setter returns the dialogs that were installed before, and TearDown puts them back.
        // From here on FDialogs answers the prompts from its queue and records each request.
        FPreviousDialogs = core::SetUserDialogs(FDialogs);
        // Sends the serial number prompt to the same recording dialogs, so scanned serials come
        // from the same answer queue as dates and version letters.
        families::adapters::SetSerialNumberPrompt([](const QString& ACaption, const QString& APrompt, QString& AText) {
            return core::UserDialogs().InputText(ACaption, APrompt, AText);
        });
        FTeds.SetDeviceID(2);
        FTeds.SetFPGA(&FStation.Slave.Fpga);
        // The two chips differ only in the fifth byte of the list, 0x05 for input 0 and 0x06 for
        // input 1, so they are two distinct chips.
        for (std::uint32_t ch = 0; ch < 2; ++ch)
            FStation.Fpga().TedsLine(ch)->SetChip(std::make_shared<sim::TSimOneWireChip>(
                sim::MakeSimOneWireChip(0x2D, {0x01, 0x02, 0x03, 0x04, std::uint8_t(0x05 + ch), 0x06})));
        FHelper.SetTedsModule(&FTeds);
        FHelper.SetCount(2);
        FHelper.ScanTeds();
        for (int i = 0; i < 2; ++i) {
            // Model 1, letter A and version 1 are the starting values that later tests compare
            // with to show that an input was left alone.
            ASSERT_TRUE(FHelper.ChangeAdapterType(i, -1, QStringLiteral("KVI-ACC"), 1, 'A', 1));
            // The serial is set after the adapter type and before the write, so that it reaches
            // the chip together with the new type: 1000 for input 0 and 1001 for input 1.
            First(i).SetSerialNr(QString::number(1000 + i));
            ASSERT_TRUE(FHelper.WriteTeds(i));
        }
        // Reads the TEDS back, so that each test starts from what the chips hold.
        FHelper.ScanTeds();
        TFrameTestUnit* unit = AddUnit();
        InstallUnits(unit);
        MakeFrame();
        // Needs the frame, so it follows MakeFrame. The unit passed in is ignored: whichever one
        // the command works on, it gets this helper.
        FFrame->DeviceTools().SetTedsHelperOf([this](devices::TKVInterfaceSlaveUnitUnderTest*) { return &FHelper; });
    }
    void TearDown() override
    {
        // Prompt, dialogs and default locale are set outside the fixture object and would carry
        // over into the next test, so each is put back here.
        families::adapters::SetSerialNumberPrompt({});
        core::SetUserDialogs(FPreviousDialogs);
        QLocale::setDefault(QLocale::c());
        DeviceListFrameTest::TearDown();
    }
    // Refers into the helper's TEDS and checks nothing: the input must have a TEDS with at least
    // one template. The tests fetch it anew after a scan instead of keeping the reference.
    teds::TTemplate& First(int AIndex) { return *FHelper.Teds(AIndex)->TemplateArray().Items(0); }
    // Both chips back to the adapter TEDS the fixture starts with (serials 1000 and 1001).
    void RestoreAdapters()
    {
        // The same steps as in SetUp. The writes must succeed, so this cannot be used on an input
        // after FailWritesOn.
        FHelper.ScanTeds();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(FHelper.ChangeAdapterType(i, -1, QStringLiteral("KVI-ACC"), 1, 'A', 1));
            First(i).SetSerialNr(QString::number(1000 + i));
            ASSERT_TRUE(FHelper.WriteTeds(i));
        }
        FHelper.ScanTeds();
    }
    // What the chips hold now.
    void Rescan() { FHelper.ScanTeds(); }
    // A negative offset gives a past day. The format matches the German locale set in SetUp, and
    // the same text is expected back as the pre-filled value of the prompt.
    QString Days(int AOffset) const { return QDate::currentDate().addDays(AOffset).toString(QStringLiteral("dd.MM.yyyy")); }
    // Refuses every write of a page to the chip of input AIndex.
    void FailWritesOn(std::uint32_t AIndex) { FStation.Fpga().TedsLine(AIndex)->SetFaults(sim::sowWrongEcho); }
    // The date is a day count with the time of day as its fraction. Dropping the fraction lets
    // dates be compared whatever time was stored with them.
    double DayOf(int AIndex) { return std::floor(First(AIndex).CalDate()); }

    // The order of these members matters: FTeds uses the station's FPGA and FHelper uses FTeds.
    // Members are destroyed in reverse order, so each user goes before what it points to.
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
        // This hook takes the place of the fixture's own, so it has to record the message itself;
        // the check of the message texts at the end depends on it.
        FMessages.push_back({AMessage, AType});
        return AMessage.startsWith(QLatin1String("Read calibration date")) ? core::mrNo : ADefault;
    });
    // Seven days ahead is the last day that is accepted; the next test has eight days refused.
    FDialogs->Answer(true, {Days(7)});
    FFrame->DeviceTools().MenuItemSetResetCalibrationDateClick();
    // A single request for two inputs shows that the one entry was used for both.
    ASSERT_EQ(FDialogs->Requests.size(), 1u);
    EXPECT_EQ(FDialogs->Requests[0].Caption, QStringLiteral("Velmora"));
    EXPECT_EQ(FDialogs->Requests[0].Prompts.value(0), QStringLiteral("Enter date of calibration (0 to reset):"));
    EXPECT_EQ(FDialogs->Requests[0].Values.value(0), Days(0));
    Rescan();
    // Midnight of the entered day as a day count, which has no fraction and so can be compared
    // exactly with the rounded-down stored date.
    const double expected = core::QDateTimeToDateTime(QDateTime(QDate::currentDate().addDays(7), QTime(0, 0)));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DayOf(i), expected);
        EXPECT_EQ(First(i).CalPeriod(), 730);
        // The initials field holds three characters.
        EXPECT_EQ(First(i).CalInitials().trimmed(), core::AnsiString("KV"));
    }
    // Only the question is recorded: when every write succeeds, this command reports nothing.
    EXPECT_EQ(MessageTexts(), QStringList({"Read calibration date from adapter(s)?"}));
}

TEST_F(DeviceToolsAdapterTest, RefusedOrCancelledDateEntriesWriteNothing)
{
    // The date the fixture's TEDS starts with. No case may change it, so one value serves for all
    // three.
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
        // Cleared for each case, because the cancelled case counts the messages and expects
        // nothing but the question.
        FMessages.clear();
        FDialogs->Answer(c.Accepted, {c.Entry});
        FFrame->DeviceTools().MenuItemSetResetCalibrationDateClick();
        Rescan();
        EXPECT_EQ(DayOf(0), before0);
        // The refusal comes after the question, so the last text is the one compared. With no
        // messages at all the index would be -1, for which value() gives an empty text, so the
        // check fails without a crash.
        if (c.Message)
            EXPECT_EQ(MessageTexts().value(MessageTexts().size() - 1), QString::fromLatin1(c.Message));
        else
            EXPECT_EQ(FMessages.size(), 1u);
    }
}

TEST_F(DeviceToolsAdapterTest, ZeroResetsTheDateOnOKAndWritesNothingOnCancel)
{
    // Two answers are queued because the question is left at its default here, which asks for a
    // date per input.
    FDialogs->Answer(true, {Days(-3)});
    FDialogs->Answer(true, {Days(-3)});
    FFrame->DeviceTools().MenuItemSetResetCalibrationDateClick();
    Rescan();
    // The stored day, three days back, is the reference for both halves of the test: it must
    // survive the cancelled reset and be gone after the confirmed one.
    const double written = DayOf(0);
    // Per input ("Yes" is the default): the entry is pre-filled with the stored date.
    ASSERT_EQ(FDialogs->Requests.size(), 2u);

    // Cancels only the reset confirmation. The question about reading the date keeps its default,
    // so the command still gets as far as the entry of "0".
    core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                      core::TModalResult ADefault, core::TSoundFile) {
        FMessages.push_back({AMessage, AType});
        return AMessage == QLatin1String("Calibration date will be reset.") ? core::mrCancel : ADefault;
    });
    // Emptied so that Requests[0] below is the first prompt of the next command and not one from
    // the writing above.
    FDialogs->Requests.clear();
    FDialogs->Answer(true, {QStringLiteral("0")});
    FFrame->DeviceTools().MenuItemSetResetCalibrationDateClick();
    EXPECT_EQ(FDialogs->Requests[0].Values.value(0), Days(-3));
    Rescan();
    EXPECT_EQ(DayOf(0), written);

    // Answers each question with its default again, so that this time the reset is confirmed.
    core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                      core::TModalResult ADefault, core::TSoundFile) {
        FMessages.push_back({AMessage, AType});
        return ADefault;
    });
    FDialogs->Answer(true, {QStringLiteral("0")});
    FDialogs->Answer(true, {QStringLiteral("0")});
    FFrame->DeviceTools().MenuItemSetResetCalibrationDateClick();
    Rescan();
    // Only a change from the written day is required; the test does not fix which value stands for
    // a reset date.
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(DayOf(i), written) << i;
}

TEST_F(DeviceToolsAdapterTest, PurgeLeavesSerialZeroOnEveryAdapter)
{
    FFrame->DeviceTools().MenuItemPurgeSerialNumbersClick();
    Rescan();
    for (int i = 0; i < 2; ++i) {
        // The serial is held in the TEDS header and in the template, and the helper gives its own
        // answer as well. All three must be zero, as a purge of only one place would leave the old
        // number readable in another.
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
    // The prompt is pre-filled with the letter stored at present, the A from SetUp.
    EXPECT_EQ(FDialogs->Requests[0].Values.value(0), QStringLiteral("A"));
    Rescan();
    EXPECT_EQ(FHelper.Teds(0)->Header().VersionLetter(), 'B');
    EXPECT_EQ(FHelper.Teds(1)->Header().VersionLetter(), 'B');
    // Inputs are numbered from one in messages, so indices 0 and 1 appear as 1 and 2.
    EXPECT_EQ(MessageTexts(), QStringList({"HW version changed on modules:\r\n1\r\n2"}));

    FMessages.clear();
    // The entry is confirmed but empty, which is different from a cancelled prompt. It must leave
    // the B from above and give no message.
    FDialogs->Answer(true, {QString()});
    FFrame->DeviceTools().MenuItemChangeKVIModuleHWVersionClick();
    Rescan();
    EXPECT_EQ(FHelper.Teds(0)->Header().VersionLetter(), 'B');
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(DeviceToolsAdapterTest, AWriteFailingOnOneInputIsListedAsFailed)
{
    // The fault is never taken back, so it holds for all three commands. Index 1 is the input that
    // the messages call 2.
    FailWritesOn(1);
    // Each command needs its own number of entries: the version letter is asked for once, the date
    // once per input, and the purge asks for nothing. Only the version command also lists the
    // inputs that succeeded.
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
        // The last message is the one that counts, because the date command has already recorded
        // its question by then.
        EXPECT_EQ(FMessages.back().Text, QString::fromLatin1(c.Last));
        EXPECT_EQ(FMessages.back().Type, core::mtError);
    }
}

TEST_F(DeviceToolsAdapterTest, ChangingAdaptersKeepsSerialsAndListsAFailedWrite)
{
    // The message names a changed adapter by its serial but a failed one by its input number,
    // hence "1000" beside "2".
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
    // Raised before it is used, so the cases enter C, D and E. With a new letter each time, a
    // letter left by an earlier case cannot pass for a successful write.
    char letter = 'B';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.clear();
        // The fault stays once it is set, so the failing case has to come last in the table.
        if (c.FailSecond)
            FailWritesOn(1);
        ++letter;
        // Stands in for showing the dialog: it fills in the form and returns the button. It
        // captures the loop variables by reference, which works because the command calls it
        // within the same pass.
        FFrame->DeviceTools().SetShowKVIInitForm([&](TKVIInitForm& AForm) {
            ChooseInInitForm(AForm, QStringLiteral("QRN-PEL-ADAPTER1-1nF"), QStringLiteral("2-%1-3").arg(QChar::fromLatin1(letter)));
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
        // The chips are not restored between cases. The cancelled case can expect letter A and
        // model 1 only because it runs first.
        EXPECT_EQ(FHelper.Teds(0)->Header().VersionLetter(), c.Ok ? letter : 'A');
        EXPECT_EQ(FHelper.Teds(0)->Header().ModelNumber(), c.Ok ? 2 : 1);
    }
}

TEST_F(DeviceToolsAdapterTest, InitializationsNeedALoggedInERPUser)
{
    // This fixture gives the frame no ERP client, so both commands must stop with the message. No
    // form handler is set and no scan is queued.
    FFrame->DeviceTools().MenuItemInitializeKVIAdaptersClick();
    FFrame->DeviceTools().MenuItemInitializeCurrentClampClick();
    EXPECT_EQ(MessageTexts(), QStringList({"User must be authenticated to perform this action.",
                                           "User must be authenticated to perform this action."}));
}


// The initialisations against the fake ERP with a logged-in user holding APermissions.
class DeviceToolsInitTest : public DeviceToolsAdapterTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns only from that function. The macro stops this
        // one too, so it does not go on with a frame that may not exist.
        ASSERT_NO_FATAL_FAILURE(DeviceToolsAdapterTest::SetUp());
        FOptions.SetOnlineMode(true);
        LogIn({QStringLiteral("view-serials"), QStringLiteral("update-serials"), QStringLiteral("create-serials")});
        // The default for the adapter tests: another adapter and version 2-C-3. Both differ from
        // what the chips hold, so an initialised input can be told from a skipped one.
        FFrame->DeviceTools().SetShowKVIInitForm([](TKVIInitForm& AForm) {
            ChooseInInitForm(AForm, QStringLiteral("QRN-PEL-ADAPTER2-10nF"), QStringLiteral("2-C-3"));
            return QDialog::Accepted;
        });
    }
    void TearDown() override
    {
        // The frame holds a pointer to the client inside FErp, so it is detached before FErp goes.
        // The frame can be null here if SetUp stopped early.
        if (FFrame)
            FFrame->SetMarokinERP(nullptr);
        FErp.reset();
        DeviceToolsAdapterTest::TearDown();
    }
    void LogIn(const QStringList& APermissions)
    {
        // Can be called again within a test to change the permissions. The frame lets go of the
        // old client first, as in TearDown.
        if (FFrame)
            FFrame->SetMarokinERP(nullptr);
        // Destroys the old login before the new one is made. Assignment alone would build the new
        // one first, and both would exist at once on the same directory.
        FErp.reset();
        FErp = std::make_unique<reports::reporttests::TReportsLoggedInErp>(FDir.path(), APermissions, false);
        FFrame->SetMarokinERP(&FErp->Client());
        // Unknown serial numbers by default; a new serial is answered with its id.
        Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200, "[]");
        // Each creation gets this same answer, whatever serial was sent. That is why the tests
        // look at the bodies of the requests and not at the answers.
        Server().Answer(QStringLiteral("POST"), QStringLiteral("/v1/serials"), 201,
                        R"({"id":55,"serial_number":"DA17000001"})");
        Server().Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/7"), 200,
                        R"({"id":7,"serial_number":"DA17000001"})");
    }
    testsupport::TFakeErpServer& Server() { return FErp->Server(); }
    static testsupport::TFakeErpAnswer ErpAnswer(int AStatus, const QByteArray& ABody)
    {
        testsupport::TFakeErpAnswer answer;
        answer.Status = AStatus;
        answer.Body = ABody;
        return answer;
    }
    // The JSON bodies sent with AMethod, in order.
    QList<QJsonObject> Bodies(const QString& AMethod) const
    {
        QList<QJsonObject> bodies;
        // The list covers all requests since the last LogIn, so counts add up over several
        // commands in a test.
        for (const testsupport::TFakeErpRequest& request : FErp->Server().Requests())
            if (request.Method == AMethod)
                bodies << QJsonDocument::fromJson(request.Body).object();
        return bodies;
    }
    // The scan prompt answers, one per input.
    void Scan(const QStringList& ASerials)
    {
        // A null text cancels the prompt, while an empty but non-null text would be confirmed as
        // an empty entry. Write QString() for a cancelled scan.
        for (const QString& serial : ASerials)
            FDialogs->Answer(!serial.isNull(), {serial});
    }
    // Messages other than the request-error reports of the ERP client.
    std::vector<TFrameTestMessage> Shown() const
    {
        // Leaving out the client's own reports lets the tests compare the commands' messages
        // exactly, even when a request was made to fail.
        std::vector<TFrameTestMessage> shown;
        for (const TFrameTestMessage& message : FMessages)
            if (!message.Text.startsWith(QLatin1String("ERP Request failed:")))
                shown.push_back(message);
        return shown;
    }

    std::unique_ptr<reports::reporttests::TReportsLoggedInErp> FErp;
};

TEST_F(DeviceToolsInitTest, NewSerialsAreCreatedWithDeviceId142AndWrittenIntoTheAdapters)
{
    // The answers are used in the order of the inputs: the first serial goes to input 0, the
    // second to input 1.
    Scan({QStringLiteral("DA17000001"), QStringLiteral("DA17000002")});
    FFrame->DeviceTools().MenuItemInitializeKVIAdaptersClick();
    ASSERT_EQ(FDialogs->Requests.size(), 2u);
    EXPECT_EQ(FDialogs->Requests[0].Caption, QStringLiteral("Serial number"));
    EXPECT_EQ(FDialogs->Requests[0].Prompts.value(0), QStringLiteral("Enter (scan) serial number:"));
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].Text, QStringLiteral("Adapters initialized:\r\nDA17000001\r\nDA17000002"));
    EXPECT_EQ(Shown()[0].Type, core::mtInformation);

    const QList<QJsonObject> created = Bodies(QStringLiteral("POST"));
    ASSERT_EQ(created.size(), 2);
    EXPECT_EQ(created[0].value(QLatin1String("serial_number")).toString(), QStringLiteral("DA17000001"));
    EXPECT_EQ(created[1].value(QLatin1String("serial_number")).toString(), QStringLiteral("DA17000002"));
    const QJsonObject data = created[0].value(QLatin1String("data")).toObject();
    EXPECT_EQ(data.value(QLatin1String("device_id")).toString(), QStringLiteral("142"));
    EXPECT_EQ(data.value(QLatin1String("hw_version")).toString(), QStringLiteral("2-C-3"));
    // The search finds neither serial, so both are created and none is updated.
    EXPECT_TRUE(Bodies(QStringLiteral("PATCH")).isEmpty());

    Rescan();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(First(i).SerialNr(), QStringLiteral("DA1700000%1").arg(i + 1));
        EXPECT_EQ(FHelper.Teds(i)->Header().ModelNumber(), 2);
        EXPECT_EQ(FHelper.Teds(i)->Header().VersionLetter(), 'C');
        EXPECT_EQ(FHelper.Teds(i)->Header().VersionNumber(), 3);
    }
}

TEST_F(DeviceToolsInitTest, AKnownSerialIsUpdatedWithTheHWTextAndTheAdapterName)
{
    // Replaces the empty search result for the rest of the test. The record has an old device_id
    // and a key the command does not set, to show that the first is overwritten and the second is
    // kept.
    Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                    R"([{"id":7,"serial_number":"DA17000001","data":{"device_id":"9","colour":"red"}}])");
    // The scan for the second input is cancelled, so exactly one update is expected.
    Scan({QStringLiteral("DA17000001"), QString()});
    FFrame->DeviceTools().MenuItemInitializeKVIAdaptersClick();
    const QList<QJsonObject> updated = Bodies(QStringLiteral("PATCH"));
    ASSERT_EQ(updated.size(), 1);
    const QJsonObject data = updated[0].value(QLatin1String("data")).toObject();
    EXPECT_EQ(data.value(QLatin1String("device_id")).toString(), QStringLiteral("142"));
    EXPECT_EQ(data.value(QLatin1String("hw_version")).toString(), QStringLiteral("2-C-3"));
    EXPECT_EQ(data.value(QLatin1String("modul_name")).toString(), QStringLiteral("QRN-PEL-ADAPTER2-10nF"));
    EXPECT_EQ(data.value(QLatin1String("colour")).toString(), QStringLiteral("red"));
    EXPECT_TRUE(Bodies(QStringLiteral("POST")).isEmpty());
}

TEST_F(DeviceToolsInitTest, AnAbortedScanOrAFailingERPRequestSkipsThatInputOnly)
{
    // One number encodes which request fails: 500 makes the search answer 500, -422 makes the
    // creation answer 422, and 0 lets both succeed.
    const struct {
        const char* Name;
        QStringList Serials;      // a null text cancels the prompt
        int FailingStatus;        // of the first search (0: none), else of the first creation (< 0)
        const char* Result;
    } cases[] = {
        {"aborted scan", {QString(), QStringLiteral("DA17000002")}, 0, "Adapters initialized:\r\nDA17000002"},
        {"failing search", {QStringLiteral("DA17000001"), QStringLiteral("DA17000002")}, 500,
         "Adapters initialized:\r\nDA17000002"},
        {"failing creation", {QStringLiteral("DA17000001"), QStringLiteral("DA17000002")}, -422,
         "Adapters initialized:\r\nDA17000002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FDialogs->Requests.clear();
        FMessages.clear();
        // Answers only the next such request this way, which belongs to the first input. The
        // second input gets the standard answers again and must be initialised as usual.
        if (c.FailingStatus > 0)
            Server().AnswerOnce(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"),
                                ErpAnswer(c.FailingStatus, R"({"message":"down"})"));
        else if (c.FailingStatus < 0)
            Server().AnswerOnce(QStringLiteral("POST"), QStringLiteral("/v1/serials"),
                                ErpAnswer(-c.FailingStatus, R"({"message":"refused"})"));
        Scan(c.Serials);
        FFrame->DeviceTools().MenuItemInitializeKVIAdaptersClick();
        QStringList texts;
        for (const TFrameTestMessage& message : Shown())
            texts << message.Text;
        // The error is shown when its input is reached and the summary once at the end, hence this
        // order.
        if (c.FailingStatus != 0) {
            EXPECT_EQ(texts, QStringList({QStringLiteral("Failed to initialize adapter due to ERP error."),
                                          QString::fromLatin1(c.Result)}));
        } else {
            EXPECT_EQ(texts, QStringList({QString::fromLatin1(c.Result)}));
        }
        Rescan();
        EXPECT_EQ(First(0).SerialNr(), QStringLiteral("1000")) << "the skipped input keeps its TEDS";
        EXPECT_EQ(FHelper.Teds(0)->Header().VersionLetter(), 'A');
        EXPECT_EQ(First(1).SerialNr(), QStringLiteral("DA17000002"));
        EXPECT_EQ(FHelper.Teds(1)->Header().VersionLetter(), 'C');
        // Without this, input 2 would still hold DA17000002 and letter C from this case, and the
        // next case would pass its checks without writing anything.
        RestoreAdapters();
    }
}

TEST_F(DeviceToolsInitTest, AnInvalidSerialIsAskedForAgain)
{
    // The first two answers are both for input 1, the refused serial and its replacement. The
    // third cancels input 2, which is why the summary names only one adapter.
    Scan({QStringLiteral("DA16FFFFFF"), QStringLiteral("DA17000001"), QString()});
    FFrame->DeviceTools().MenuItemInitializeKVIAdaptersClick();
    ASSERT_EQ(FDialogs->Requests.size(), 3u);
    EXPECT_EQ(FDialogs->Requests[1].Values.value(0), QStringLiteral("DA16FFFFFF")) << "the prompt keeps the entry";
    ASSERT_EQ(Shown().size(), 2u);
    EXPECT_EQ(Shown()[0].Text, QStringLiteral("Invalid serial number."));
    EXPECT_EQ(Shown()[0].Type, core::mtError);
    EXPECT_EQ(Shown()[1].Text, QStringLiteral("Adapters initialized:\r\nDA17000001"));
}

TEST_F(DeviceToolsInitTest, AWriteFailingOnOneInputIsListedAsFailed)
{
    FailWritesOn(1);
    Scan({QStringLiteral("DA17000001"), QStringLiteral("DA17000002")});
    FFrame->DeviceTools().MenuItemInitializeKVIAdaptersClick();
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].Text, QStringLiteral("Adapters initialized:\r\nDA17000001\r\nFailed:\r\n2"));
    // One failed input is enough to make the summary an error, although the other adapter was
    // written.
    EXPECT_EQ(Shown()[0].Type, core::mtError);
}

TEST_F(DeviceToolsInitTest, InitializationsNeedEveryOneOfTheThreeSerialPermissions)
{
    // Each pass takes away one permission and keeps the other two, so a command that checked only
    // some of them would fail here.
    for (const char* missing : {"view-serials", "update-serials", "create-serials"}) {
        SCOPED_TRACE(missing);
        QStringList permissions{QStringLiteral("view-serials"), QStringLiteral("update-serials"),
                                QStringLiteral("create-serials")};
        permissions.removeAll(QString::fromLatin1(missing));
        LogIn(permissions);
        FMessages.clear();
        // Both form handlers set this flag. It must stay false, which shows that the permissions
        // are checked before a form opens.
        bool shown = false;
        FFrame->DeviceTools().SetShowKVIInitForm([&shown](TKVIInitForm&) {
            shown = true;
            return QDialog::Rejected;
        });
        FFrame->DeviceTools().SetShowCurrentClampInitForm([&shown](TCurrentClampInitForm&) {
            shown = true;
            return QDialog::Rejected;
        });
        FFrame->DeviceTools().MenuItemInitializeKVIAdaptersClick();
        FFrame->DeviceTools().MenuItemInitializeCurrentClampClick();
        EXPECT_EQ(MessageTexts(), QStringList({"Logged-in user does not have sufficient permissions!",
                                               "Logged-in user does not have sufficient permissions!"}));
        EXPECT_FALSE(shown);
    }
    // The user from the last pass still lacks create-serials, yet the message is about
    // authentication: offline mode is checked before the permissions.
    FOptions.SetOnlineMode(false);
    FMessages.clear();
    FFrame->DeviceTools().MenuItemInitializeKVIAdaptersClick();
    EXPECT_EQ(MessageTexts(), QStringList({"User must be authenticated to perform this action."}));
}


// Clamps of two models with clamp TEDS (the standard template and the maker's amplifier and sensor
// templates) on both inputs, initialised against the fake ERP.
class DeviceToolsClampTest : public DeviceToolsInitTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DeviceToolsInitTest::SetUp());
        // Two different models, so that a clamp written to the wrong input shows up by its name.
        const char* const names[] = {"KV-CLAMP-20DC", "KV-CLAMP-30DC"};
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<TCurrentClamp> clamp = TCurrentClamp::CreateCurrentClamp(QString::fromLatin1(names[i]));
            ASSERT_NE(clamp, nullptr);
            // WriteProps only fills the helper's TEDS for the input, in place of the adapter;
            // WriteTeds then brings it to the chip.
            clamp->WriteProps(*FHelper.Teds(i));
            ASSERT_TRUE(FHelper.WriteTeds(i));
        }
        Rescan();
        // Confirms that what the chips now hold is recognised as a clamp. HWVersion and CalPeriod
        // use the result of Clamp without checking it for null.
        for (int i = 0; i < 2; ++i)
            ASSERT_NE(Clamp(i), nullptr) << i;
        // The text and the result are read when the form would be shown, so a test can still
        // change both fields after SetUp.
        FFrame->DeviceTools().SetShowCurrentClampInitForm([this](TCurrentClampInitForm& AForm) {
            EXPECT_TRUE(AForm.ParseHWVersion(FHWText));
            return FClampFormResult;
        });
    }
    // The clamp the chip of input AIndex holds now.
    std::unique_ptr<TCurrentClamp> Clamp(int AIndex)
    {
        // Builds a new clamp from the helper's TEDS on each call, so it shows the state of the
        // last scan; call Rescan first after a command. It is null when the TEDS holds no clamp.
        return TCurrentClamp::CreateCurrentClamp(*FHelper.Teds(AIndex));
    }
    // The calibration period of the clamp's standard template.
    std::int32_t CalPeriod(int AIndex) { return Clamp(AIndex)->Teds().TemplateArray().Items(0)->CalPeriod(); }
    THWVersionData HWVersion(int AIndex)
    {
        THWVersionData version;
        Clamp(AIndex)->GetHWVersion(version);
        return version;
    }
    // The single-clamp frame of the "Current clamps" mode in standard calibration.
    TCurrentClampFrame* ShowSingleClampFrame()
    {
        // The options and the unit's KVI flag are set before the refresh, so that the device is
        // shown again with them in force.
        FOptions.SetCurrentClampCalibrationEnabled(true);
        FOptions.SetCalibrationMode(core::cmStandard);
        static_cast<TFrameTestUnit*>(FController->SelectedUUT())->A.KVI = true;
        FFrame->RefreshSelectedDevice();
        auto* tabs = Find<controls::TKVTabControl>("ModeTabControl");
        tabs->SetTabIndex(devices::cdmCurrentClamps);
        // Calls the change handler directly, so the switch to the clamp mode does not depend on
        // whether setting the index already does so.
        tabs->OnChange(tabs);
        // Null when there is no such widget or it is of another type, so the caller has to check
        // the result.
        return dynamic_cast<TCurrentClampFrame*>(FFrame->findChild<QWidget*>(QStringLiteral("CurrentClampFrame")));
    }

    QString FHWText = QStringLiteral("12-B-3");
    int FClampFormResult = QDialog::Accepted;
};

// The helper answers whether the memory took the write, not merely that it tried.
TEST_F(DeviceToolsClampTest, TheHelperAnswersWhetherTheMemoryTookTheWrite)
{
    // Used directly, without the menu command, because the command gives only messages and the
    // return values are what matters here.
    families::adapters::TCurrentClampHelper clamps;
    clamps.TedsHelper = &FHelper;
    clamps.MarokinERP = &FErp->Client();
    // The order is fixed: the fault cannot be taken back, so the pass with working writes has to
    // come first.
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        if (fail)
            FailWritesOn(0);
        std::unique_ptr<TCurrentClamp> clamp = Clamp(0);
        ASSERT_NE(clamp, nullptr);
        EXPECT_EQ(clamps.InitializeCalibrationData(0, clamp.get()), !fail);
        Scan({QStringLiteral("DA17000001")});
        EXPECT_EQ(clamps.InitializeTEDS(0, clamp.get(), nullptr), !fail);
        // The count runs over both passes: one creation after the first, two after the second. The
        // record is thus made even when the memory then refuses the data.
        EXPECT_EQ(Bodies(QStringLiteral("POST")).size(), fail ? 2 : 1) << "the ERP record is made either way";
    }
}

// A serial the ERP knows is updated, not created; an update the ERP refuses leaves the chip as it
// was; eight digits are refused by the scan prompt, which asks again.
TEST_F(DeviceToolsClampTest, AKnownSerialIsUpdatedARefusedUpdateWritesNothingAndEightDigitsAreAskedAgain)
{
    Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                    R"([{"id":7,"serial_number":"DA17000001","data":{"colour":"red"}}])");
    families::adapters::TCurrentClampHelper clamps;
    clamps.TedsHelper = &FHelper;
    clamps.MarokinERP = &FErp->Client();
    std::unique_ptr<TCurrentClamp> clamp = Clamp(0);
    ASSERT_NE(clamp, nullptr);
    // Both answers serve one call: the eight digits are refused, and the second text answers the
    // repeated prompt.
    Scan({QStringLiteral("12345678"), QStringLiteral("DA17000001")});
    EXPECT_TRUE(clamps.InitializeTEDS(0, clamp.get(), nullptr));
    ASSERT_EQ(FDialogs->Requests.size(), 2u) << "the eight digits are asked for again";
    EXPECT_EQ(FDialogs->Requests[1].Values.value(0), QStringLiteral("12345678"));
    ASSERT_FALSE(Shown().empty());
    EXPECT_EQ(Shown()[0].Text, QStringLiteral("Invalid serial number."));
    const QList<QJsonObject> updated = Bodies(QStringLiteral("PATCH"));
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0].value(QLatin1String("data")).toObject().value(QLatin1String("modul_name")).toString(),
              QStringLiteral("KV-CLAMP-20DC"));
    EXPECT_EQ(updated[0].value(QLatin1String("data")).toObject().value(QLatin1String("colour")).toString(),
              QStringLiteral("red"));
    EXPECT_TRUE(Bodies(QStringLiteral("POST")).isEmpty());
    Rescan();
    EXPECT_EQ(Clamp(0)->SerialNumber(), QStringLiteral("DA17000001"));

    // Only the next update is refused. The first one above has already been answered, so this hits
    // the call for input 1.
    Server().AnswerOnce(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/7"), ErpAnswer(422, R"({"message":"refused"})"));
    std::unique_ptr<TCurrentClamp> other = Clamp(1);
    ASSERT_NE(other, nullptr);
    // The same serial again, because the ERP knows it; that leads to the update, which is now
    // refused, and not to a creation.
    Scan({QStringLiteral("DA17000001")});
    EXPECT_FALSE(clamps.InitializeTEDS(1, other.get(), nullptr));
    // Two in all: the successful update from the first half and the refused one. The refusal must
    // not lead to a creation instead.
    EXPECT_EQ(Bodies(QStringLiteral("PATCH")).size(), 2);
    EXPECT_TRUE(Bodies(QStringLiteral("POST")).isEmpty());
    Rescan();
    // The clamps from SetUp have no serial, so an empty text shows that the chip was not written.
    EXPECT_TRUE(Clamp(1)->SerialNumber().isEmpty()) << "nothing written after the refused update";
    EXPECT_EQ(Clamp(1)->Name(), QStringLiteral("KV-CLAMP-30DC"));
}

TEST_F(DeviceToolsClampTest, ClampsGetTheScannedSerialAndTheDialogsHWVersion)
{
    const QString name0 = Clamp(0)->Name();
    Scan({QStringLiteral("DA17000001"), QStringLiteral("DA17000002")});
    FFrame->DeviceTools().MenuItemInitializeCurrentClampClick();
    // Unlike the adapter command, this one shows no summary when every clamp was written.
    EXPECT_TRUE(Shown().empty());
    const QList<QJsonObject> created = Bodies(QStringLiteral("POST"));
    ASSERT_EQ(created.size(), 2);
    EXPECT_EQ(created[1].value(QLatin1String("serial_number")).toString(), QStringLiteral("DA17000002"));
    EXPECT_EQ(created[0].value(QLatin1String("data")).toObject().value(QLatin1String("hw_version")).toString(),
              QStringLiteral("12-B-3"));
    Rescan();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const THWVersionData version = HWVersion(i);
        EXPECT_EQ(version.ModelNumber(), 12);
        EXPECT_EQ(version.VersionLetter(), 'B');
        EXPECT_EQ(version.VersionNumber(), 3);
        EXPECT_EQ(Clamp(i)->SerialNumber(), QStringLiteral("DA1700000%1").arg(i + 1));
        // The header keeps the longest tail that fits its 24 bits, read as decimal: 7000001.
        EXPECT_EQ(FHelper.Teds(i)->Header().SerialNr(), 7000001 + i);
    }
    EXPECT_EQ(Clamp(0)->Name(), name0) << "the clamp's own content stays";
}

TEST_F(DeviceToolsClampTest, AFailingSearchOrAnAbortedScanLeavesThatClampAlone)
{
    const struct {
        const char* Name;
        QStringList Serials;
        bool FailSearch;
    } cases[] = {
        {"aborted scan", {QString(), QStringLiteral("DA17000002")}, false},
        {"failing search", {QStringLiteral("DA17000001"), QStringLiteral("DA17000002")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.clear();
        if (c.FailSearch)
            Server().AnswerOnce(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"),
                                ErpAnswer(500, R"({"message":"down"})"));
        // Input 1 is left alone in both cases, so it has its original version and no serial at the
        // start of each.
        const THWVersionData before = HWVersion(0);
        Scan(c.Serials);
        FFrame->DeviceTools().MenuItemInitializeCurrentClampClick();
        QStringList texts;
        for (const TFrameTestMessage& message : Shown())
            texts << message.Text;
        // An aborted scan gives no message at all, while a failed search gives its error and no
        // list of inputs.
        EXPECT_EQ(texts, c.FailSearch ? QStringList({QStringLiteral("Failed to initialize TEDS due to ERP error")})
                                      : QStringList());
        Rescan();
        EXPECT_EQ(HWVersion(0).ModelNumber(), before.ModelNumber());
        EXPECT_TRUE(Clamp(0)->SerialNumber().isEmpty());
        EXPECT_EQ(HWVersion(1).ModelNumber(), 12);
        EXPECT_EQ(Clamp(1)->SerialNumber(), QStringLiteral("DA17000002"));
    }
}

TEST_F(DeviceToolsClampTest, CancelOrAnInputWithoutClampWritesNoClamp)
{
    // Takes effect at once, because the form handler reads this field when it is called.
    FClampFormResult = QDialog::Rejected;
    FFrame->DeviceTools().MenuItemInitializeCurrentClampClick();
    EXPECT_TRUE(FDialogs->Requests.empty()) << "no scan after Cancel";
    EXPECT_TRUE(Bodies(QStringLiteral("POST")).isEmpty());

    // A TEDS with the standard template alone holds no clamp: input 2 is not asked for.
    FClampFormResult = QDialog::Accepted;
    // Replaces the clamp with a TEDS of a single template. It reaches the chip in two steps,
    // WriteTData on the TEDS and then WriteTeds for the input.
    teds::TTeds& other = *FHelper.Teds(1);
    other.ClearAllArrays();
    other.Header().InitKVProps();
    other.TemplateArray().AddEmptyTemplate(30, 0, 0);
    other.WriteTData();
    ASSERT_TRUE(FHelper.WriteTeds(1));
    Rescan();
    // The TEDS must be found and yet give no clamp. Otherwise the input could be skipped merely
    // because nothing was read from it.
    ASSERT_TRUE(FHelper.Found(1));
    ASSERT_EQ(Clamp(1), nullptr);
    Scan({QStringLiteral("DA17000001")});
    FFrame->DeviceTools().MenuItemInitializeCurrentClampClick();
    // One scan for two inputs. The cancelled run above asked for nothing, so this request belongs
    // to the second run.
    EXPECT_EQ(FDialogs->Requests.size(), 1u);
    EXPECT_EQ(Bodies(QStringLiteral("POST")).size(), 1);
    Rescan();
    EXPECT_EQ(Clamp(0)->SerialNumber(), QStringLiteral("DA17000001"));
}

TEST_F(DeviceToolsClampTest, CalibrationDataGoesToTheClampOnTheFramesInput)
{
    // Without the single-clamp frame nothing is written.
    FFrame->DeviceTools().MenuItemInitializeCurrentClampCalibrationDataClick();
    Rescan();
    // 720 is the period the clamp carries from SetUp. The command writes 730, so the two values
    // tell an untouched clamp from a written one.
    EXPECT_EQ(CalPeriod(1), 720);

    TCurrentClampFrame* frame = ShowSingleClampFrame();
    ASSERT_NE(frame, nullptr);
    // The frame counts channels from one, so 2 selects the input with index 1.
    frame->SpinChannelNumber()->setValue(2);
    FFrame->DeviceTools().MenuItemInitializeCurrentClampCalibrationDataClick();
    Rescan();
    // Kept in a variable because the template below is a reference into this clamp's TEDS and
    // would dangle if the clamp were a temporary.
    const std::unique_ptr<TCurrentClamp> clamp1 = Clamp(1);
    const teds::TTemplate& standard1 = *clamp1->Teds().TemplateArray().Items(0);
    EXPECT_EQ(std::floor(clamp1->CalDate()), std::floor(core::Date()));
    EXPECT_EQ(standard1.CalPeriod(), 730);
    EXPECT_EQ(standard1.CalInitials().trimmed(), core::AnsiString("KV"));
    EXPECT_EQ(CalPeriod(0), 720) << "the other input stays";
}


TEST_F(DeviceToolsClampTest, AWriteFailingOnOneInputIsListedAsFailed)
{
    FailWritesOn(1);
    Scan({QStringLiteral("DA17000001"), QStringLiteral("DA17000002")});
    FFrame->DeviceTools().MenuItemInitializeCurrentClampClick();
    ASSERT_EQ(Shown().size(), 1u);
    // Only the failed input is listed. That the first clamp was written shows only in its chip,
    // which is read below.
    EXPECT_EQ(Shown()[0].Text, QStringLiteral("Failed:\r\n2"));
    EXPECT_EQ(Shown()[0].Type, core::mtError);
    Rescan();
    EXPECT_EQ(Clamp(0)->SerialNumber(), QStringLiteral("DA17000001"));
}

} // namespace
} // namespace velmora::app
