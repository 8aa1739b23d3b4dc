// The procedure dialog on a scripted device: caption, test groups and modules with the select-all
// rule, the measurement conditions from the station's environment server (answering and silent),
// the report status, the conditions refused with a message naming field and range, what Start
// copies into a procedure, and the layout of every kind of the dialog at 96 and 192 dpi.
#include "app/main/MainFormFixtures.h"

#include "app/WheelProbe.h"

#include "app/procedure/ReportParametersFrameUnit.h"
#include "app/procedure/TProcedureInitFormUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/ScaleUnit.h"
#include "app/station/StationSettings.h"
#include "platform/station/DefaultStation.h"
#include "platform/station/SimulatedEnvironmentServer.h"
#include "procedure/CalProcedureUnit.h"
#include "procedure/FakeDeviceModules.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QLocale>
#include <QPixmap>

namespace velmora::app::maintests {
namespace {

using procedure::proceduretests::TFakeDevice;
using procedure::proceduretests::TFakeModule;

// Each test builds a TProcedureInitForm on the fixture's options, hands it a procedure through
// Init, works the widgets directly and compares texts, check states and stored options. SetUp
// supplies three fake modules and one procedure that points at their device, and the layout test
// builds its own pair for each kind. Options, locale, font and screen resolution outlive a dialog,
// so a test sets them before constructing the form. Init has to run before the lists and edits are
// read, and ApplyInitToProcedure carries the final choice back to the procedure.
class ProcedureDialog : public MainFormFixture {
protected:
    // The main form comes first because Options() reads from it. The device is filled and prepared
    // before the procedure receives it.
    void SetUp() override
    {
        MainFormFixture::SetUp();
        CreateForm();
        // Start with an empty message list: the refusal test compares the whole list, not just its
        // last entry.
        FPlatform.Clear();
        // Modules "AI 1" (AI tests), "AI 2" (AI and bridge tests) and "Empty" (no tests).
        FDevice = std::make_unique<TFakeDevice>();
        TFakeModule& first = FDevice->AddFakeModule(QStringLiteral("AI 1"));
        first.AddFakeTest(procedure::tgAI, 0, QStringLiteral("A1"));
        TFakeModule& second = FDevice->AddFakeModule(QStringLiteral("AI 2"));
        second.AddFakeTest(procedure::tgAI, 0, QStringLiteral("A2"));
        second.AddFakeTest(procedure::tgBridge, 0, QStringLiteral("B2"));
        FDevice->AddFakeModule(QStringLiteral("Empty"));
        FDevice->PrepareDevice(procedure::csCheck);
        FProcedure = core::TThreadEx::Create<procedure::TTestProcedure>(true);
        // The procedure gets a bare pointer while FDevice keeps ownership, so the device must
        // outlive the procedure.
        FProcedure->SetTestDevice(FDevice.get());
    }
    // Release the procedure before the device it points at. The locale is reset because two of the
    // tests change it for the whole process.
    void TearDown() override
    {
        FProcedure.reset();
        FDevice.reset();
        MainFormFixture::TearDown();
        core::ResetUserLocale();
    }
    core::TCalOptions& Options() { return FForm->CalOptions(); }
    // Returns the texts in row order, so a comparison with a literal list checks the order as well
    // as the content.
    static QStringList Checked(QListWidget* AList)
    {
        QStringList items;
        for (int i = 0; i < AList->count(); ++i)
            if (AList->item(i)->checkState() == Qt::Checked)
                items << AList->item(i)->text();
        return items;
    }
    // Looks only at the enabled flag. An item's check state is independent of it, which is why
    // tests query both lists.
    static QStringList Enabled(QListWidget* AList)
    {
        QStringList items;
        for (int i = 0; i < AList->count(); ++i)
            if (AList->item(i)->flags() & Qt::ItemIsEnabled)
                items << AList->item(i)->text();
        return items;
    }

    std::unique_ptr<TFakeDevice> FDevice;
    core::TThreadExPtr<procedure::TTestProcedure> FProcedure;
};

TEST_F(ProcedureDialog, ACheckListsOnlyTheDevicesGroupsAndTheModulesWithTests)
{
    TProcedureInitForm form(Options(), nullptr);
    form.Init(*FProcedure, false);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Prepare check"));
    // The list has a row for groups the device lacks too; those rows are disabled instead of left
    // out.
    ASSERT_EQ(form.TestGroupList()->count(), 19);
    const QString ai = procedure::TestGroupTypeToString(procedure::tgAI);
    const QString bridge = procedure::TestGroupTypeToString(procedure::tgBridge);
    const QString teds = procedure::TestGroupTypeToString(procedure::tgTEDS);
    EXPECT_EQ(Enabled(form.TestGroupList()), (QStringList{ai, bridge}));
    EXPECT_EQ(Checked(form.TestGroupList()), (QStringList{ai, bridge}));
    // The row number equals the group's enum value, which lets tests reach a group's item with
    // int(tg...).
    EXPECT_EQ(form.TestGroupList()->item(int(procedure::tgTEDS))->text(), teds);
    EXPECT_EQ(form.ModulesList()->count(), 3);
    EXPECT_EQ(form.ModulesList()->item(0)->text(), QStringLiteral("AI 1 [AI 1]"));
    // Three modules are listed but only two can be chosen: "Empty" has no tests, so its row is
    // disabled and unchecked.
    EXPECT_EQ(Enabled(form.ModulesList()).size(), 2);
    EXPECT_EQ(Checked(form.ModulesList()).size(), 2);

    // "Select all" off and on again: the disabled items stay unchecked.
    form.CBSelectGroups()->click();
    // One click clears the whole list, because Init had left "select all" checked.
    EXPECT_TRUE(Checked(form.TestGroupList()).isEmpty());
    form.CBSelectGroups()->click();
    EXPECT_EQ(Checked(form.TestGroupList()), (QStringList{ai, bridge}));
    // A list with an unchecked item never shows "Select all" checked.
    form.ModulesList()->item(0)->setCheckState(Qt::Unchecked);
    // Changing a single item feeds back into the "select all" box, so the link works in both
    // directions.
    EXPECT_FALSE(form.CBSelectModules()->isChecked());
}

TEST_F(ProcedureDialog, AnAdjustmentFollowedByACheckOffersAndChecksAllNineteenGroups)
{
    TProcedureInitForm form(Options(), nullptr);
    // The second argument opens every group, although the fake device has tests for just two of
    // them. With false, the same device offers only AI and bridge.
    form.Init(*FProcedure, true);
    EXPECT_EQ(Enabled(form.TestGroupList()).size(), 19);
    EXPECT_EQ(Checked(form.TestGroupList()).size(), 19);
}

TEST_F(ProcedureDialog, StartRemovesTheModulesWithoutTestsOrWithoutACheckedGroup)
{
    TProcedureInitForm form(Options(), nullptr);
    form.Init(*FProcedure, false);
    form.ButtonStartClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // Bridge unchecked: "AI 1" keeps its AI tests, "AI 2" too; the empty module goes.
    form.TestGroupList()->item(int(procedure::tgBridge))->setCheckState(Qt::Unchecked);
    // The lists are read at this call, not when Start was clicked: the bridge group unchecked
    // after Start is still left out of the procedure.
    form.ApplyInitToProcedure(*FProcedure);
    QStringList names;
    for (const procedure::TDeviceModule* module : FDevice->EnabledModules())
        names << module->ModuleName();
    // "AI 2" has an AI and a bridge test. One checked group is enough to keep a module, so losing
    // bridge does not drop it.
    EXPECT_EQ(names, (QStringList{QStringLiteral("AI 1"), QStringLiteral("AI 2")}));
    EXPECT_FALSE(FProcedure->TestGroupEnabled(procedure::tgBridge));
    EXPECT_TRUE(FProcedure->TestGroupEnabled(procedure::tgAI));
    // Dropping a module only disables it. The device still owns all three, while EnabledModules
    // returns two.
    EXPECT_EQ(FDevice->Modules().size(), 3u);
}

TEST_F(ProcedureDialog, TheEnvironmentServerFillsReadOnlyEditsInTheLocalesFormatOrLeavesThemEditable)
{
    // French writes a decimal comma, so a text built with a fixed point would show up as "23.5"
    // and fail.
    core::SetUserLocale(QLocale(QLocale::French, QLocale::France));
    platform::station::TSimulatedEnvironmentServer server;
    // The reading must be in place before Init, which is when the dialog asks the server.
    server.SetReading(23.50, 41.00);
    Options().SetEnvironmentServerEnabled(true);
    Options().SetEnvironmentServerHost(QStringLiteral("127.0.0.1"));
    Options().SetEnvironmentServerPort(server.Port());
    {
        TProcedureInitForm form(Options(), nullptr);
        form.Init(*FProcedure, false);
        // Trailing zeros are dropped: 23.50 becomes "23,5" and 41.00 becomes "41".
        EXPECT_EQ(form.TemperatureEdit()->text(), QStringLiteral("23,5"));
        EXPECT_EQ(form.HumidityEdit()->text(), QStringLiteral("41"));
        EXPECT_FALSE(form.TemperatureEdit()->isEnabled());
        EXPECT_FALSE(form.HumidityEdit()->isEnabled());
        EXPECT_FALSE(form.LabelWarning()->text().contains(QStringLiteral("Could not get environment info")));
    }
    // The server object stays alive but now refuses, and a new dialog is needed because the values
    // are fetched during Init.
    server.SetMode(platform::station::TSimulatedEnvironmentServer::emRefuse);
    {
        TProcedureInitForm form(Options(), nullptr);
        form.Init(*FProcedure, false);
        EXPECT_TRUE(form.TemperatureEdit()->isEnabled());
        EXPECT_TRUE(form.HumidityEdit()->isEnabled());
        // The label can hold several warnings, one per line. Splitting it demands an exact line,
        // whatever other warnings stand beside it.
        EXPECT_TRUE(form.LabelWarning()->text().split(QLatin1Char('\n')).contains(
            QStringLiteral("Could not get environment info - check server!")));
        // This form never got a reading, yet it shows the earlier one: the value was kept outside
        // the first dialog and serves as an editable starting point.
        EXPECT_EQ(form.TemperatureEdit()->text(), QStringLiteral("23,5"));
    }
}

TEST_F(ProcedureDialog, AWheelNotchOverAnUnfocusedBoxOfTheCertificatesLeavesItsChoice)
{
    Options().ISO17025Calibration().Enabled = true;
    // Several users give the user boxes more than one choice, so a wheel notch would have
    // somewhere to move.
    for (const char* name : {"Ada Byron", "Grace Hopper", "Linus Pauling"})
        Options().CalUsers().CreateUser(QString::fromLatin1(name), QString(), QString(), QString(), true);
    TProcedureInitForm form(Options(), nullptr);
    form.Init(*FProcedure, false);
    form.show();
    form.activateWindow();
    // Focus is only meaningful in an active window, so the test stops here if the window does not
    // become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const QList<QWidget*> boxes = apptests::WheelableBoxes(&form);
    QStringList names;
    for (QWidget* box : boxes)
        names << box->objectName();
    // "Approved by" among them.
    ASSERT_TRUE(boxes.contains(form.ReportParametersFrame()->ComboBoxApprovedBy())) << names.join(u' ').toStdString();
    for (QWidget* box : boxes) {
        const QString before = apptests::WheelBoxValue(box);
        // WheelNotchOver returns the box's value after the notch, which must equal the value read
        // just before it.
        EXPECT_EQ(apptests::WheelNotchOver(box), before) << box->objectName().toStdString();
        // The wheel must not hand the box the focus either, or the following notch would count as
        // one over a focused box.
        EXPECT_FALSE(box->hasFocus()) << box->objectName().toStdString();
    }
}

TEST_F(ProcedureDialog, TheReportStatusListsTheGeneratedKindsAndIsEmptyWithoutReports)
{
    Options().SetGeneratePDFReportsEnabled(true);
    Options().SetGenerateExcelReportsEnabled(true);
    TProcedureInitForm form(Options(), nullptr);
    form.Init(*FProcedure, false);
    TInitProcedureReportFrame& frame = *form.ReportParametersFrame();
    // Nobody is logged in to the ERP: nothing is uploaded.
    EXPECT_TRUE(frame.CheckBoxDontUpload()->isChecked());
    // XML is listed although this test switches on only PDF and Excel.
    EXPECT_EQ(frame.LabelReportStatus()->text(), QStringLiteral("Generate: XML, PDF, Excel"));
    frame.CheckBoxDisableReports()->click();
    EXPECT_EQ(frame.LabelReportStatus()->text(), QString());
    // Disabling the reports also forces the calibration date option on and locks it, together with
    // the upload option, so neither can be changed separately.
    EXPECT_TRUE(frame.CheckBoxDisableCalDate()->isChecked());
    EXPECT_FALSE(frame.CheckBoxDisableCalDate()->isEnabled());
    EXPECT_FALSE(frame.CheckBoxDontUpload()->isEnabled());
}

TEST_F(ProcedureDialog, StartRefusesAConditionThatDoesNotReadOrLiesOutsideItsRangeAndNamesIt)
{
    Options().SetTemperature(21.0);
    Options().SetHumidity(40.0);
    struct TConditionCase {
        const char* Name;
        bool Iso;
        QLocale::Language Language;
        const char* Temperature;
        const char* Humidity;
        const char* Error; // empty: Start closes the dialog
        // The values the options must hold after Start. For a refused case these are the starting
        // 21.0 and 40.0, even for the field that was valid.
        double StoredTemperature;
        double StoredHumidity;
    };
    const QLocale::Language en = QLocale::English;
    const QLocale::Language de = QLocale::German;
    // The limits themselves are accepted, as 0 and 100 show, and surrounding blanks are ignored in
    // " 0 ". A refusal stores nothing: with "abc" and "45" the humidity stays 40.0 although 45 is
    // in range. When both fields are wrong, one message names temperature first, then humidity.
    const TConditionCase cases[] = {
        {"temperature abc", false, en, "abc", "45", "Temperature: \"abc\" is not a number. Allowed: 0 to 50 \u00B0C.",
         21.0, 40.0},
        {"humidity 200", false, en, "23", "200", "Humidity: \"200\" is out of range. Allowed: 0 to 100 %.", 21.0, 40.0},
        {"humidity empty in ISO 17025", true, en, "23.5", "",
         "Humidity: a value is required. Allowed: 0 to 100 %.", 21.0, 40.0},
        {"both wrong: both named", false, en, "-5", "x",
         "Temperature: \"-5\" is out of range. Allowed: 0 to 50 \u00B0C.\r\n"
         "Humidity: \"x\" is not a number. Allowed: 0 to 100 %.",
         21.0, 40.0},
        {"the English separator on a German computer", false, de, "23.5", "45",
         "Temperature: \"23.5\" is not a number in this computer's format (decimal separator \",\"). "
         "Allowed: 0 to 50 \u00B0C.",
         21.0, 40.0},
        {"German numbers on a German computer", false, de, "23,5", "100", "", 23.5, 100.0},
        {"English numbers on an English computer", false, en, " 0 ", "45.5", "", 0.0, 45.5},
    };
    for (const TConditionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set before the form is built, since the same text reads differently by locale: "23.5" is
        // a number in the United States and refused in Germany.
        core::SetUserLocale(QLocale(c.Language, c.Language == de ? QLocale::Germany : QLocale::UnitedStates));
        Options().ISO17025Calibration().Enabled = c.Iso;
        // An accepted case overwrites the options, for example with 23.5 and 100.0, so each case
        // starts again from known values.
        Options().SetTemperature(21.0);
        Options().SetHumidity(40.0);
        FPlatform.Clear();
        TProcedureInitForm form(Options(), nullptr);
        form.Init(*FProcedure, false);
        // Setting the text already triggers the check, so the mark and hint can be examined before
        // Start is clicked.
        form.TemperatureEdit()->setText(QString::fromUtf8(c.Temperature));
        form.HumidityEdit()->setText(QString::fromUtf8(c.Humidity));
        const QString error = QString::fromUtf8(c.Error);
        // Marked as typed: the field that is wrong carries its message as hint.
        const bool temperatureWrong = error.startsWith(QLatin1String("Temperature"));
        // An error that concerns humidity alone must leave the temperature field unmarked.
        EXPECT_EQ(form.TemperatureEdit()->property("invalid").toBool(), temperatureWrong);
        if (temperatureWrong) {
            // With both fields wrong the message has two lines, and the temperature hint is only
            // the first of them.
            EXPECT_EQ(form.TemperatureEdit()->toolTip(), error.section(QStringLiteral("\r\n"), 0, 0));
        }
        form.ButtonStartClick();
        if (error.isEmpty()) {
            EXPECT_TRUE(FPlatform.Messages().isEmpty()) << FPlatform.Messages().join(QLatin1Char('|')).toStdString();
            if (!c.Iso) {
                EXPECT_EQ(form.result(), QDialog::Accepted);
            }
        } else {
            // Exactly one message is shown, even when it reports two fields.
            EXPECT_EQ(FPlatform.Messages(), QStringList{error});
            EXPECT_EQ(form.result(), 0); // still open
        }
        EXPECT_EQ(Options().Temperature(), c.StoredTemperature);
        EXPECT_EQ(Options().Humidity(), c.StoredHumidity);
    }
}

// The procedure dialog of each kind, at 96 dpi and as a 192-dpi screen draws it (text and the
// control library's pixel sizes twice as large): the group lists, the measurement conditions and
// the report options never overlap, none is squeezed below the height it needs, and the pictures
// are written to build/<preset>/screenshots/procedure-dialog-<kind>-<dpi>.png.
TEST_F(ProcedureDialog, NoBoxIsDrawnOverTheGroupListsInAnyKindAtNinetySixAndOneHundredNinetyTwoDpi)
{
    struct TKindCase {
        const char* Name;
        procedure::TCalibrationStep Step;
        // Passed to Init as its second argument; it separates a plain adjustment from one followed
        // by a check.
        bool AllowAllGroups;
        bool Iso;
    };
    const TKindCase kinds[] = {{"adjustment", procedure::csAdjustment, false, false},
                               {"check", procedure::csCheck, false, false},
                               {"adjust-and-check", procedure::csAdjustment, true, false},
                               {"iso17025-check", procedure::csCheck, false, true}};
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    // Font and resolution are global to the application, so both are saved here and put back after
    // the loops.
    const QFont normalFont = QApplication::font();
    const int normalDpi = core::ScreenPixelsPerInch();
    Options().SetSpecialCheck(core::scCHGTest); // a warning line in the picture
    for (const int dpi : {96, 192}) {
        // Each pass scales the saved font, not the current one, so the factors do not multiply up.
        QFont font = normalFont;
        // A font is sized in pixels or in points, and pixelSize() is -1 for the latter. At 192 the
        // factor is 2, so 9 points become 18.
        if (font.pixelSize() > 0)
            font.setPixelSize(font.pixelSize() * dpi / 96);
        else
            font.setPointSizeF(font.pointSizeF() * dpi / 96);
        QApplication::setFont(font);
        // Must precede the form's construction, so that the dialog is built at the resolution
        // under test.
        core::SetScreenPixelsPerInch(dpi);
        for (const TKindCase& kind : kinds) {
            SCOPED_TRACE(std::string(kind.Name) + " at " + std::to_string(dpi));
            // Each kind prepares its own device for its own step. It is declared before the
            // procedure and therefore destroyed after it.
            TFakeDevice device;
            TFakeModule& module = device.AddFakeModule(QStringLiteral("AI 1"));
            module.AddFakeTest(procedure::tgAI, 0, QStringLiteral("A1"));
            device.PrepareDevice(kind.Step);
            auto procedure = core::TThreadEx::Create<procedure::TTestProcedure>(true);
            procedure->SetTestDevice(&device);
            Options().ISO17025Calibration().Enabled = kind.Iso;
            TProcedureInitForm form(Options(), nullptr);
            form.Init(*procedure, kind.AllowAllGroups);
            form.show();
            // Lets pending layout and show events run, so the sizes measured below are the final
            // ones.
            QCoreApplication::processEvents();
            EXPECT_GE(form.width(), 438);
            EXPECT_GE(form.height(), 640);

            std::vector<QWidget*> lists = {form.TestGroupList(), form.ModulesList()};
            std::vector<QWidget*> boxes = {form.findChild<QWidget*>(QStringLiteral("PanelMeasConditions"))};
            for (QGroupBox* box : form.ReportParametersFrame()->findChildren<QGroupBox*>())
                if (box->isVisible())
                    boxes.push_back(box);
            // The conditions panel counts as one, so ISO 17025 shows two report boxes and the
            // other kinds show one. The count also guards against checking too few boxes.
            ASSERT_EQ(boxes.size(), kind.Iso ? 3u : 2u) << "conditions and the visible report boxes";
            // The widgets have different parents, so their positions are converted to form
            // coordinates before rectangles are compared.
            auto inForm = [&form](const QWidget* AWidget) {
                return QRect(AWidget->mapTo(&form, QPoint(0, 0)), AWidget->size());
            };
            for (QWidget* widget : lists)
                for (QWidget* box : boxes)
                    EXPECT_FALSE(inForm(widget).intersects(inForm(box)))
                        << widget->objectName().toStdString() << " and " << box->objectName().toStdString();
            std::vector<QWidget*> all = lists;
            all.insert(all.end(), boxes.begin(), boxes.end());
            all.push_back(form.LabelWarning());
            for (QWidget* widget : all) {
                // A widget reaching past the form's edge would be cut off even if it overlapped
                // nothing.
                EXPECT_TRUE(form.rect().contains(inForm(widget))) << widget->objectName().toStdString();
                // The larger of the two minimums applies: minimumSizeHint() is -1 for a widget
                // without a layout or a hint of its own, and then the explicit minimum decides.
                EXPECT_GE(widget->height(), std::max(widget->minimumSizeHint().height(), widget->minimumHeight()))
                    << widget->objectName().toStdString();
            }
            for (std::size_t i = 0; i < boxes.size(); ++i)
                for (std::size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(inForm(boxes[i]).intersects(inForm(boxes[j])));

            // The image is sized in device pixels: a form 500 wide gives 500 pixels at 96 dpi and
            // 1000 at 192.
            QImage picture(form.size() * dpi / 96, QImage::Format_ARGB32);
            // With a ratio of 2.0 at 192 dpi, render() paints in the form's own coordinates and
            // still fills the larger image.
            picture.setDevicePixelRatio(dpi / 96.0);
            // A new QImage holds undefined pixels until it is filled.
            picture.fill(Qt::white);
            form.render(&picture);
            const QString file = dir.absoluteFilePath(
                QStringLiteral("procedure-dialog-%1-%2.png").arg(QLatin1String(kind.Name)).arg(dpi));
            EXPECT_TRUE(picture.save(file)) << file.toStdString();
            // Reading the file back proves that it can be decoded and kept its full pixel size.
            EXPECT_EQ(QImage(file).size(), form.size() * dpi / 96);
            form.hide();
        }
    }
    QApplication::setFont(normalFont);
    core::SetScreenPixelsPerInch(normalDpi);
}

TEST_F(ProcedureDialog, TheDefaultStationRunsItsEnvironmentServerWhileStarted)
{
    platform::station::TDefaultStationOptions options;
    options.InstallFolder = FDir.filePath(QStringLiteral("Station/Marokin"));
    options.WriteDeviceMemory = &WriteStationDeviceMemory;
    platform::station::TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    // Both values are exact in binary, so they can be compared for equality after the trip through
    // the server.
    station.EnvironmentServer().SetReading(22.25, 38.5);
    // Remembered now because the same port is asked again after the station has stopped.
    const int port = station.EnvironmentServer().Port();
    double temperature = 0;
    double humidity = 0;
    // The returned text is the error and is empty on success; the reading arrives through the two
    // reference arguments.
    EXPECT_EQ(core::TCalOptions::GetEnvironmentInfo(QStringLiteral("127.0.0.1"), port, temperature, humidity), QString());
    EXPECT_EQ(temperature, 22.25);
    EXPECT_EQ(humidity, 38.5);
    station.Stop();
    // The same request must now fail, which shows that stopping the station also ends its
    // environment server.
    EXPECT_NE(core::TCalOptions::GetEnvironmentInfo(QStringLiteral("127.0.0.1"), port, temperature, humidity), QString());
}

} // namespace
} // namespace velmora::app::maintests
