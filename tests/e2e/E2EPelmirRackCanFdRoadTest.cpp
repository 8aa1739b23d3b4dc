// The rack's 4-port CAN-FD module on a rack of its own behind the gate, driven from the main
// window: it has nothing to adjust (the main window says so and leaves it as it was); its check
// with the dialog's defaults measures each port's two sensor supplies on the board channel of its
// number and dates the module; with one port's 5 V supply line sagging on the station's side the
// next check fails exactly that supply's test.
#include "e2e/E2EPelmirRackRoad.h"

#include "platform/station/ethercat/SimulatedCanFdModule.h"

#include <map>

namespace velmora::e2etests {
namespace {

// Its plan has its ports' sensor supplies ("Excitation") and no adjustment.
const TE2ERackModule E2ERackCanFd4 = {"PELMIRr-4xCAN-FD (EF0000236)", "EF0000236", 1, 4, {}, 0};

class E2EPelmirRackCanFdRoad : public E2EPelmirOtherRackRoad {
protected:
    void SetUp() override
    {
        E2EPelmirOtherRackRoad::SetUp();
        if (HasFatalFailure())
            return;
        // The ERP knows the module by its serial number.
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":36,"serial_number":"EF0000236","is_in_warranty":true}])");
        FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/36"), 200, R"({"id":36})");
    }
    std::vector<std::uint32_t> StationRackModules() const override { return {platform::station::StationCanFdDeviceId}; }
    bool WantsEthercatVoltageModule() const override { return false; }

    // The module's check files so far.
    QStringList Checks() const
    {
        return Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
            .filter(QString::fromLatin1(E2ERackCanFd4.Serial))
            .filter(QStringLiteral("/Report_"));
    }
    // A check from the main window with the dialog's defaults; its result file.
    QString CheckWithTheDefaults(app::TMainForm& AForm)
    {
        const QStringList before = Checks();
        EXPECT_NE(ChooseModule(AForm, E2ERackCanFd4), nullptr);
        Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        for (const QString& file : Checks())
            if (!before.contains(file))
                return file;
        ADD_FAILURE() << "no new result file";
        return QString();
    }
};

// The supply tests of a check's result file: "port reference" (the port counted from 1) and what
// was measured; AFailed gets those that did not pass.
std::map<QString, double> E2ERackCanSupplies(const QString& AXml, QSet<QString>* AFailed = nullptr)
{
    std::map<QString, double> measured;
    static const QRegularExpression channel(QStringLiteral(R"re(<Channel Index="(\d+)"[^>]*>(.*?)</Channel>)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression test(QStringLiteral(R"re(<CANExcitation[ >](.*?)</CANExcitation>)re"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression reference(QStringLiteral(R"re(Reference[=">]+([-0-9.eE+]+))re"));
    static const QRegularExpression value(QStringLiteral(R"re(<Measured>([^<]*)</Measured>)re"));
    for (auto c = channel.globalMatch(AXml); c.hasNext();) {
        const QRegularExpressionMatch one = c.next();
        for (auto t = test.globalMatch(one.captured(2)); t.hasNext();) {
            const QString body = t.next().captured(0);
            const QString key = QStringLiteral("%1 %2").arg(one.captured(1), reference.match(body).captured(1));
            measured[key] = value.match(body).captured(1).toDouble();
            if (AFailed != nullptr && body.contains(QStringLiteral("<Pass>False</Pass>")))
                AFailed->insert(key);
        }
    }
    return measured;
}

// Asked for an adjustment, the main window answers that the module cannot be adjusted and starts
// nothing. The DAQ application lists the module's four ports as its CAN ports. The check with the
// dialog's defaults passes its eight supply tests: each port's 5.3 V and 12.0 V sensor supplies,
// read by the multimeter on the board channel of its number, are what the module's hidden errors
// make of them; the check dates the module and its files are sound. Then port 4's 5 V supply line
// sags 6 % on the station's side: the next check fails exactly that port's 5.3 V test.
TEST_F(E2EPelmirRackCanFdRoad, TheCanFdModulesSuppliesAreCheckedFromTheMainWindowAndASaggingSupplyFailsExactlyItsTest)
{
    const QString serial = QString::fromLatin1(E2ERackCanFd4.Serial);
    QString passing;
    QString faulty;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&E2ERackCanFd4});
        EXPECT_FALSE(KeptDate(E2ERackCanFd4, false).isValid()) << "never checked";
        const QByteArray adjusted = Slave(E2ERackCanFd4).EntryValue(0x8020, 5);
        ASSERT_NE(ChooseModule(AForm, E2ERackCanFd4), nullptr);
        {
            TE2EPreviewWatcher watcher(nullptr, 10);
            AForm.ButtonStartProcedureClick(0);
            EXPECT_EQ(watcher.Previews(), 0);
        }
        EXPECT_EQ(Dialogs(), QStringList{QStringLiteral("This device cannot be adjusted.")});
        EXPECT_EQ(Slave(E2ERackCanFd4).EntryValue(0x8020, 5), adjusted);
        ASSERT_NO_FATAL_FAILURE(LookAtApplication([](platform::station::TSimulatedMarokin& AApp) {
            EXPECT_EQ(AApp.CANPorts()->Count(), 4);
        }));

        passing = CheckWithTheDefaults(AForm);
        ASSERT_FALSE(passing.isEmpty());
        EXPECT_EQ(KeptDate(E2ERackCanFd4, false), QDate::currentDate()) << "a full check dates the module";
        EXPECT_FALSE(KeptDate(E2ERackCanFd4, true).isValid()) << "nothing adjusted it";
        CheckTheCheckFiles(E2ERackCanFd4);

        // The fault: on the station's side of port 4's cable (board channel 3).
        const platform::station::TStationRackCounterSupplies supplies = platform::station::StationCanFdSupplies(serial, 3);
        Station().Station().Routing().SetBoardChannelSupplyVoltages(3, supplies.FiveVolt * 0.94, supplies.TwelveVolt);
        faulty = CheckWithTheDefaults(AForm);
        ASSERT_FALSE(faulty.isEmpty());
        reports::TDeviceReport report;
        report.SetXMLFileName(faulty);
        report.InitReport();
        EXPECT_FALSE(report.Header.CalibrationPass);
    });
    for (const QString& dialog : Dialogs().mid(1))
        EXPECT_TRUE(dialog.startsWith(QStringLiteral("Device warranty")) || dialog.startsWith(QStringLiteral("The unit under calibration did not pass")))
            << Dialogs().join(QStringLiteral(" | ")).toStdString();
    ASSERT_FALSE(passing.isEmpty());
    const QString xml = QString::fromUtf8(FileBytes(passing));
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << E2EFailedEntries(passing).toStdString();
    // Every port's supplies read what the module gives them (the multimeter within 0.1 mV), and
    // the plan has no other test.
    const std::map<QString, double> measured = E2ERackCanSupplies(xml);
    EXPECT_EQ(measured.size(), 8u) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>")), 8) << xml.toStdString();
    for (int port = 0; port < E2ERackCanFd4.Channels; ++port) {
        const platform::station::TStationRackCounterSupplies given = platform::station::StationCanFdSupplies(serial, port);
        const auto five = measured.find(QStringLiteral("%1 5.3").arg(port + 1));
        const auto twelve = measured.find(QStringLiteral("%1 12").arg(port + 1));
        ASSERT_TRUE(five != measured.end() && twelve != measured.end()) << "port " << port + 1 << "\n" << xml.toStdString();
        EXPECT_NEAR(five->second, given.FiveVolt, 1e-4) << "port " << port + 1;
        EXPECT_NEAR(twelve->second, given.TwelveVolt, 1e-4) << "port " << port + 1;
        EXPECT_NE(five->second, 5.3) << "the supply's hidden error";
    }

    ASSERT_FALSE(faulty.isEmpty());
    const QString faultyXml = QString::fromUtf8(FileBytes(faulty));
    QSet<QString> failed;
    EXPECT_EQ(E2ERackCanSupplies(faultyXml, &failed).size(), 8u);
    EXPECT_EQ(failed, (QSet<QString>{QStringLiteral("4 5.3")})) << E2EFailedEntries(faulty).toStdString();
}

} // namespace
} // namespace velmora::e2etests
