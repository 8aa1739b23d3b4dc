// The first family's single-channel analog-output module, its single-port CAN and CAN-FD modules
// and its single-channel and 4-channel counter modules, driven from the main window on two racks
// (the modules of one rack share none of the board's lines: the output on board channel 1, the
// CAN port on the board's CAN connector, the counters on the board's counter lines and the supply
// lines of the board channels of their numbers). The output puts out its value through a hidden
// gain and offset, corrected by the pair the module keeps: never adjusted its check fails, the
// adjustment with the dialog's defaults writes the pair, the check then passes, and the gain
// raised 1 % in the module's dictionary fails exactly that test. The CAN and counter modules keep
// dates only and have nothing to adjust: their checks with the dialog's defaults pass and date
// them, and a supply out of its tolerance or a counter losing pulses fails exactly that test.
#include "e2e/E2EPelmirRackRoad.h"

#include "platform/station/ethercat/SimulatedCanFdModule.h"

#include <map>

namespace velmora::e2etests {
namespace {

const TE2ERackModule E2ETavrenAo1 = {"TAVREN-1xAO (D80000153)", "D80000153", 1, 1, {10}, 1};
const TE2ERackModule E2ETavrenCan1 = {"TAVREN-1xCAN (D80000154)", "D80000154", 2, 1, {}, 0};
const TE2ERackModule E2ETavrenCnt1 = {"TAVREN-1xCNT (D80000159)", "D80000159", 3, 1, {}, 0};
// The module keeps no serial number of its own: the program reads it where the module keeps its
// adjustment date, which stays 0 (nothing adjusts the module).
const TE2ERackModule E2ETavrenCanFd1 = {"TAVREN-1xCAN-FD (000000000)", "000000000", 1, 1, {}, 0};
const TE2ERackModule E2ETavrenCnt4 = {"TAVREN-4xCNT (D80000107)", "D80000107", 2, 4, {}, 0};

// The tests of one element in a check's result file: "channel reference" (the channel counted
// from 1, 0 for a test of no channel) and what was measured; AFailed gets those that did not pass.
std::map<QString, double> E2ETavrenMeasured(const QString& AXml, const QString& AElement, QSet<QString>* AFailed = nullptr)
{
    std::map<QString, double> measured;
    static const QRegularExpression channel(QStringLiteral(R"re(<Channel Index="(\d+)"[^>]*>(.*?)</Channel>)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression test(QStringLiteral(R"re(<%1[ >](.*?)</%1>)re").arg(AElement),
                                  QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression reference(QStringLiteral(R"re(Reference[=">]+([-0-9.eE+]+))re"));
    static const QRegularExpression value(QStringLiteral(R"re(<Measured>([^<]*)</Measured>)re"));
    const auto take = [&](const QString& AChannel, const QString& ABody) {
        for (auto t = test.globalMatch(ABody); t.hasNext();) {
            const QString body = t.next().captured(0);
            const QString key = QStringLiteral("%1 %2").arg(AChannel, reference.match(body).captured(1));
            measured[key] = value.match(body).captured(1).toDouble();
            if (AFailed != nullptr && body.contains(QStringLiteral("<Pass>False</Pass>")))
                AFailed->insert(key);
        }
    };
    QString outside = AXml;
    for (auto c = channel.globalMatch(AXml); c.hasNext();) {
        const QRegularExpressionMatch one = c.next();
        take(one.captured(1), one.captured(2));
        outside.replace(one.captured(0), QString());
    }
    take(QStringLiteral("0"), outside);
    return measured;
}

class E2ETavrenBusRoad : public E2EPelmirOtherRackRoad {
protected:
    // The rack's modules, in their order behind the gate, each with the number the options name
    // it by.
    virtual std::vector<std::pair<const TE2ERackModule*, std::uint32_t>> Modules() const = 0;

    void SetUp() override
    {
        E2EPelmirOtherRackRoad::SetUp();
        if (HasFatalFailure())
            return;
        QStringList serials;
        int id = 70;
        for (const auto& [module, option] : Modules()) {
            serials << QStringLiteral(R"({"id":%1,"serial_number":"%2","is_in_warranty":true})")
                           .arg(id)
                           .arg(QString::fromLatin1(module->Serial));
            FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/%1").arg(id), 200,
                         QStringLiteral(R"({"id":%1})").arg(id).toUtf8());
            ++id;
        }
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     (QLatin1Char('[') + serials.join(QLatin1Char(',')) + QLatin1Char(']')).toUtf8());
    }
    std::vector<std::uint32_t> StationRackModules() const override
    {
        std::vector<std::uint32_t> options;
        for (const auto& [module, option] : Modules())
            options.push_back(option);
        return options;
    }
    bool WantsEthercatVoltageModule() const override { return false; }

    // The module's check result files so far.
    QStringList Checks(const TE2ERackModule& AModule) const
    {
        return Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
            .filter(QString::fromLatin1(AModule.Serial))
            .filter(QStringLiteral("/Report_"));
    }
    // A check of the module from the main window with the dialog's defaults (or only the groups
    // AKeep ticked): its new result file.
    QString CheckModule(app::TMainForm& AForm, const TE2ERackModule& AModule, const QStringList& AKeep = {})
    {
        const QStringList before = Checks(AModule);
        EXPECT_NE(ChooseModule(AForm, AModule), nullptr);
        if (AKeep.isEmpty())
            Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        else
            CheckKeeping(AForm, AKeep);
        for (const QString& file : Checks(AModule))
            if (!before.contains(file)) {
                // The report's reader needs the running program's options.
                reports::TDeviceReport report;
                report.SetXMLFileName(file);
                report.InitReport();
                FPassed[file] = report.Header.CalibrationPass;
                return file;
            }
        ADD_FAILURE() << "no new result file of " << AModule.Serial;
        return QString();
    }
    // Asked for an adjustment of a module that keeps nothing to adjust, the main window says so,
    // starts nothing and leaves its adjustment date as it was.
    void ExpectNoAdjustment(app::TMainForm& AForm, const TE2ERackModule& AModule)
    {
        platform::station::TSimulatedCoefficientLayout layout;
        ASSERT_TRUE(platform::station::SimulatedCoefficientLayout(Slave(AModule).Identity().DeviceId, layout));
        const QByteArray adjusted = Slave(AModule).EntryValue(0x8020, layout.AdjustDateSub);
        const QStringList dialogs = Dialogs();
        ASSERT_NE(ChooseModule(AForm, AModule), nullptr);
        {
            TE2EPreviewWatcher watcher(nullptr, 10);
            AForm.ButtonStartProcedureClick(0);
            EXPECT_EQ(watcher.Previews(), 0);
        }
        EXPECT_EQ(Dialogs().mid(dialogs.size()), QStringList{QStringLiteral("This device cannot be adjusted.")});
        EXPECT_EQ(Slave(AModule).EntryValue(0x8020, layout.AdjustDateSub), adjusted);
    }
    // Whether the header of a result file CheckModule found says the check failed.
    bool Failed(const QString& AFile) const
    {
        const auto found = FPassed.find(AFile);
        return found != FPassed.end() && !found->second;
    }
    // The module's result files and certificate go, so that a later check's stand alone.
    void RemoveChecks(const TE2ERackModule& AModule)
    {
        for (const QString& file : Checks(AModule))
            QFile::remove(file);
        for (const QString& pdf : Files(QStringLiteral("Database"), QStringLiteral("*.pdf")).filter(QString::fromLatin1(AModule.Serial)))
            QFile::remove(pdf);
    }
    // The only dialogs of the road are those AExpected begins with, the warranty's and a failed
    // check's.
    void ExpectOnlyDialogs(const QStringList& AExpected)
    {
        for (const QString& dialog : Dialogs()) {
            bool known = dialog.startsWith(QStringLiteral("Device warranty"))
                         || dialog.startsWith(QStringLiteral("The unit under calibration did not pass"));
            for (const QString& expected : AExpected)
                known = known || dialog.startsWith(expected);
            EXPECT_TRUE(known) << Dialogs().join(QStringLiteral(" | ")).toStdString();
        }
    }

    std::map<QString, bool> FPassed;
};

// The output module, the CAN module and the single-channel counter module on one rack.
class E2ETavrenBusRackRoad : public E2ETavrenBusRoad {
protected:
    std::vector<std::pair<const TE2ERackModule*, std::uint32_t>> Modules() const override
    {
        return {{&E2ETavrenAo1, platform::station::StationTavrenAO1DeviceId},
                {&E2ETavrenCan1, platform::station::StationTavrenCAN1DeviceId},
                {&E2ETavrenCnt1, platform::station::StationTavrenCNT1DeviceId}};
    }

    // The float32 the output module keeps at sub-index ASub of its channel object; NaN without one.
    float Kept(std::uint8_t ASub)
    {
        const QByteArray bytes = Slave(E2ETavrenAo1).EntryValue(0x8040, ASub);
        float value = std::nanf("");
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    }
};

// The CAN-FD module and the 4-channel counter module on the other.
class E2ETavrenBusOtherRackRoad : public E2ETavrenBusRoad {
protected:
    std::vector<std::pair<const TE2ERackModule*, std::uint32_t>> Modules() const override
    {
        return {{&E2ETavrenCanFd1, platform::station::StationTavrenCANFD1DeviceId},
                {&E2ETavrenCnt4, platform::station::StationTavrenCNT4DeviceId}};
    }
};

// The output module: never adjusted, its one output test fails; the adjustment with the dialog's
// defaults dates the module and writes the pair that brings the output within the check's 0.1 mV
// of the value at -10, 0 and 10 V through the output's hidden errors; the check with the defaults
// measures +10, -10 and 0 V, passes and dates the module; with the gain raised 1 % in the
// module's dictionary the next check fails. The CAN and counter modules cannot be adjusted (the
// main window says so and leaves their dates); their checks with the defaults pass and date them:
// the CAN port's 5.3 V and 12.0 V supplies read on the board's CAN connector, its communication
// over the board's CAN line, the counter's 5.0 V and 12.0 V supplies on board channel 1's supply
// lines and its count of the board's pulses on both lines. Then the CAN port's 5 V supply reads
// 5.55 V (beyond 5.3 V +- 0.2 V) and its 12 V supply 10.9 V (within 12.0 V +- 10 %): the next
// check fails exactly the 5.3 V test; and the counter input loses two pulses of each burst: the
// next check fails exactly the counter test.
TEST_F(E2ETavrenBusRackRoad, TheOutputModuleIsAdjustedAndTheOutputCanAndCounterModulesAreCheckedFromTheMainWindow)
{
    QString aoNever; // its content
    QString aoPassing;
    QString aoFaulty;
    QString canPassing;
    QString canFaulty;
    QString cntPassing;
    QString cntFaulty;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&E2ETavrenAo1, &E2ETavrenCan1, &E2ETavrenCnt1});
        ASSERT_NO_FATAL_FAILURE(LookAtApplication([](platform::station::TSimulatedMarokin& AApp) {
            EXPECT_NE(AApp.ChannelNamed(QStringLiteral("D80000153/AO 1")), nullptr);
            EXPECT_NE(AApp.ChannelNamed(QStringLiteral("D80000159/CNT 1")), nullptr);
        }));

        const QString never = CheckModule(AForm, E2ETavrenAo1);
        ASSERT_FALSE(never.isEmpty());
        EXPECT_TRUE(Failed(never));
        aoNever = QString::fromUtf8(FileBytes(never));
        RemoveChecks(E2ETavrenAo1);

        ASSERT_NE(ChooseModule(AForm, E2ETavrenAo1), nullptr);
        Start(AForm, 0, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(E2ETavrenAo1, true), QDate::currentDate()) << "the adjustment dates the module";
        const double offset = Kept(2);
        const double gain = Kept(3);
        ASSERT_TRUE(std::isfinite(offset) && std::isfinite(gain));
        EXPECT_NE(gain, 1.0) << "the adjustment wrote the gain";
        const platform::station::TStationChannelErrors hidden =
            platform::station::StationRackInputErrors(QString::fromLatin1(E2ETavrenAo1.Serial), 0, 0);
        for (const double x : {-10.0, 0.0, 10.0})
            EXPECT_NEAR((1 + hidden.GainError) * gain * (x + offset / 1000) + hidden.Offset, x, 0.0001) << "at " << x;

        aoPassing = CheckModule(AForm, E2ETavrenAo1);
        EXPECT_EQ(KeptDate(E2ETavrenAo1, false), QDate::currentDate()) << "a full check dates the module";
        CheckTheCheckFiles(E2ETavrenAo1);

        // The fault: the output's gain (sub 3 of its object) raised 1 %, in the module's memory.
        platform::station::TSimulatedCoeEntry entry = Slave(E2ETavrenAo1).Dictionary()[0x8040].Entries[3];
        ASSERT_EQ(entry.Value.size(), 4);
        const float raised = Kept(3) * 1.01f;
        entry.Value = QByteArray(reinterpret_cast<const char*>(&raised), 4);
        Slave(E2ETavrenAo1).SetEntry(0x8040, 3, entry);
        aoFaulty = CheckModule(AForm, E2ETavrenAo1);

        for (const TE2ERackModule* module : {&E2ETavrenCan1, &E2ETavrenCnt1}) {
            SCOPED_TRACE(module->Serial);
            ASSERT_NO_FATAL_FAILURE(ExpectNoAdjustment(AForm, *module));
            EXPECT_FALSE(KeptDate(*module, false).isValid()) << "never checked";
            (module == &E2ETavrenCan1 ? canPassing : cntPassing) = CheckModule(AForm, *module);
            EXPECT_EQ(KeptDate(*module, false), QDate::currentDate()) << "a full check dates the module";
            EXPECT_FALSE(KeptDate(*module, true).isValid()) << "nothing adjusted it";
            CheckTheCheckFiles(*module);
        }

        // The faults, on the station's side of the modules' cables.
        Station().Station().Routing().SetCanSupplyVoltages(0, 5.55, 10.9);
        canFaulty = CheckModule(AForm, E2ETavrenCan1);
        const std::vector<std::int32_t> counters = Station().EthercatRackCounterInputs();
        ASSERT_EQ(counters.size(), 1u);
        platform::station::TStationCounterFaults faults;
        faults.MissedPulses = 2;
        Station().Station().Routing().SetCounterFaults(counters[0], faults);
        cntFaulty = CheckModule(AForm, E2ETavrenCnt1);
    });
    ExpectOnlyDialogs({QStringLiteral("This device cannot be adjusted.")});

    // The output module: never adjusted, its one output test failed.
    int tests = 0;
    EXPECT_EQ(E2ERackFailedTests(aoNever, QStringLiteral("AOTest"), &tests), QSet<QString>{QStringLiteral("1")});
    EXPECT_EQ(tests, 1);
    // Adjusted, its check passed its one test of +10, -10 and 0 V, and nothing else.
    ASSERT_FALSE(aoPassing.isEmpty());
    const QString aoXml = QString::fromUtf8(FileBytes(aoPassing));
    EXPECT_TRUE(E2ERackFailedTests(aoXml, QStringLiteral("AOTest"), &tests).isEmpty()) << E2EFailedEntries(aoPassing).toStdString();
    EXPECT_EQ(tests, 1);
    static const QRegularExpression point(QStringLiteral(R"re(<SingleMeasurement>\s*<Reference>([^<]+)</Reference>)re"));
    QStringList points;
    for (auto m = point.globalMatch(aoXml); m.hasNext();)
        points << m.next().captured(1);
    EXPECT_EQ(points, (QStringList{QStringLiteral("-10"), QStringLiteral("0"), QStringLiteral("10")}));
    EXPECT_EQ(aoXml.count(QStringLiteral("<Pass>False</Pass>")), 0);
    // The raised gain failed it.
    ASSERT_FALSE(aoFaulty.isEmpty());
    EXPECT_TRUE(Failed(aoFaulty));
    EXPECT_EQ(E2ERackFailedTests(QString::fromUtf8(FileBytes(aoFaulty)), QStringLiteral("AOTest"), &tests),
              QSet<QString>{QStringLiteral("1")});

    // The CAN module: its supplies read what its port gives them (the multimeter within 0.1 mV),
    // and its communication passed.
    ASSERT_FALSE(canPassing.isEmpty() || canFaulty.isEmpty());
    const QString canXml = QString::fromUtf8(FileBytes(canPassing));
    const std::map<QString, double> can = E2ETavrenMeasured(canXml, QStringLiteral("CANExcitation"));
    const platform::station::TStationRackCounterSupplies port =
        platform::station::StationCanFdSupplies(QString::fromLatin1(E2ETavrenCan1.Serial), 0);
    ASSERT_EQ(can.size(), 2u) << canXml.toStdString();
    EXPECT_NEAR(can.at(QStringLiteral("0 5.3")), port.FiveVolt, 1e-4);
    EXPECT_NEAR(can.at(QStringLiteral("0 12")), port.TwelveVolt, 1e-4);
    EXPECT_NE(can.at(QStringLiteral("0 5.3")), 5.3) << "the supply's hidden error";
    EXPECT_EQ(canXml.count(QStringLiteral("<CANData>")), 1);
    EXPECT_EQ(canXml.count(QStringLiteral("<Pass>False</Pass>")), 0);
    QSet<QString> failed;
    const QString canFaultyXml = QString::fromUtf8(FileBytes(canFaulty));
    EXPECT_TRUE(Failed(canFaulty));
    EXPECT_EQ(E2ETavrenMeasured(canFaultyXml, QStringLiteral("CANExcitation"), &failed).size(), 2u);
    EXPECT_EQ(failed, QSet<QString>{QStringLiteral("0 5.3")}) << E2EFailedEntries(canFaulty).toStdString();
    EXPECT_EQ(canFaultyXml.count(QStringLiteral("<Pass>False</Pass>")), 1) << E2EFailedEntries(canFaulty).toStdString();

    // The counter module: its supplies read what its channel gives them, and the counter counted
    // both lines and decoded the encoder.
    ASSERT_FALSE(cntPassing.isEmpty() || cntFaulty.isEmpty());
    const QString cntXml = QString::fromUtf8(FileBytes(cntPassing));
    const std::map<QString, double> supplies = E2ETavrenMeasured(cntXml, QStringLiteral("CounterExc"));
    const platform::station::TStationRackCounterSupplies given = platform::station::StationRackCounterSupplies(
        QString::fromLatin1(E2ETavrenCnt1.Serial), 0, platform::station::StationTavrenCounterSupplyFive,
        platform::station::StationTavrenCounterSupplyTwelve);
    ASSERT_EQ(supplies.size(), 2u) << cntXml.toStdString();
    EXPECT_NEAR(supplies.at(QStringLiteral("1 5")), given.FiveVolt, 1e-4);
    EXPECT_NEAR(supplies.at(QStringLiteral("1 12")), given.TwelveVolt, 1e-4);
    EXPECT_TRUE(E2ERackFailedTests(cntXml, QStringLiteral("CounterTest"), &tests).isEmpty());
    EXPECT_EQ(tests, 1);
    EXPECT_TRUE(cntXml.contains(QStringLiteral("<CountA>1000</CountA>")) && cntXml.contains(QStringLiteral("<CountB>1000</CountB>"))
                && cntXml.contains(QStringLiteral("<EncoderPass>True</EncoderPass>")))
        << cntXml.toStdString();
    EXPECT_EQ(cntXml.count(QStringLiteral("<Pass>False</Pass>")), 0);
    const QString cntFaultyXml = QString::fromUtf8(FileBytes(cntFaulty));
    EXPECT_TRUE(Failed(cntFaulty));
    EXPECT_EQ(E2ERackFailedTests(cntFaultyXml, QStringLiteral("CounterTest"), &tests), QSet<QString>{QStringLiteral("1")})
        << E2EFailedEntries(cntFaulty).toStdString();
    EXPECT_EQ(cntFaultyXml.count(QStringLiteral("<Pass>False</Pass>")), 1) << E2EFailedEntries(cntFaulty).toStdString();
    EXPECT_TRUE(cntFaultyXml.contains(QStringLiteral("<CountA>998</CountA>"))) << E2EFailedEntries(cntFaulty).toStdString();
}

// The CAN-FD module and the 4-channel counter module cannot be adjusted; their checks with the
// dialog's defaults pass and date them (the CAN-FD module at its own place of the date): the
// CAN-FD port's two supplies on the board's CAN connector, each counter channel's 5.1 V and
// 12.1 V supplies on the supply lines of the board channel of its number and its count. Then the
// CAN-FD port's 5 V supply reads 5.45 V (within 5.3 V +- 0.2 V) and its 12 V supply 13.3 V
// (beyond 12.0 V +- 10 %): the next check fails exactly the 12.0 V test. And counter 3 loses two
// pulses of each burst, channel 2's 12 V supply reads 11.45 V (beyond 12.1 V +- 5 %) and channel
// 4's 5 V supply 5.6 V (within 5.1 V +- 10 %): the next check fails exactly counter 3's test and
// channel 2's 12.1 V test.
TEST_F(E2ETavrenBusOtherRackRoad, TheCanFdAndFourChannelCounterModulesAreCheckedFromTheMainWindow)
{
    QString canPassing;
    QString canFaulty;
    QString cntPassing;
    QString cntFaulty;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&E2ETavrenCanFd1, &E2ETavrenCnt4});
        for (const TE2ERackModule* module : {&E2ETavrenCanFd1, &E2ETavrenCnt4}) {
            SCOPED_TRACE(module->Serial);
            ASSERT_NO_FATAL_FAILURE(ExpectNoAdjustment(AForm, *module));
            (module == &E2ETavrenCanFd1 ? canPassing : cntPassing) = CheckModule(AForm, *module);
            EXPECT_EQ(KeptDate(*module, false), QDate::currentDate()) << "a full check dates the module";
            EXPECT_FALSE(KeptDate(*module, true).isValid()) << "nothing adjusted it";
            CheckTheCheckFiles(*module);
        }

        platform::station::TStationRouting& routing = Station().Station().Routing();
        routing.SetCanSupplyVoltages(0, 5.45, 13.3);
        canFaulty = CheckModule(AForm, E2ETavrenCanFd1);
        const std::vector<std::int32_t> counters = Station().EthercatRackCounterInputs();
        ASSERT_EQ(counters.size(), 4u);
        platform::station::TStationCounterFaults faults;
        faults.MissedPulses = 2;
        routing.SetCounterFaults(counters[2], faults);
        const QString serial = QString::fromLatin1(E2ETavrenCnt4.Serial);
        routing.SetBoardChannelSupplyVoltages(1, platform::station::StationRackCounterSupplies(serial, 1).FiveVolt, 11.45);
        routing.SetBoardChannelSupplyVoltages(3, 5.6, platform::station::StationRackCounterSupplies(serial, 3).TwelveVolt);
        cntFaulty = CheckModule(AForm, E2ETavrenCnt4);
    });
    ExpectOnlyDialogs({QStringLiteral("This device cannot be adjusted.")});

    // The CAN-FD module: its supplies read what its port gives them; it has no communication test.
    ASSERT_FALSE(canPassing.isEmpty() || canFaulty.isEmpty());
    const QString canXml = QString::fromUtf8(FileBytes(canPassing));
    const std::map<QString, double> can = E2ETavrenMeasured(canXml, QStringLiteral("CANExcitation"));
    // The station fixes its hidden errors by the serial number it was built with.
    const platform::station::TStationRackCounterSupplies port = platform::station::StationCanFdSupplies(QStringLiteral("D80000163"), 0);
    ASSERT_EQ(can.size(), 2u) << canXml.toStdString();
    EXPECT_NEAR(can.at(QStringLiteral("0 5.3")), port.FiveVolt, 1e-4);
    EXPECT_NEAR(can.at(QStringLiteral("0 12")), port.TwelveVolt, 1e-4);
    EXPECT_EQ(canXml.count(QStringLiteral("<CANData>")), 0);
    EXPECT_EQ(canXml.count(QStringLiteral("<Pass>False</Pass>")), 0);
    QSet<QString> failed;
    EXPECT_TRUE(Failed(canFaulty));
    EXPECT_EQ(E2ETavrenMeasured(QString::fromUtf8(FileBytes(canFaulty)), QStringLiteral("CANExcitation"), &failed).size(), 2u);
    EXPECT_EQ(failed, QSet<QString>{QStringLiteral("0 12")}) << E2EFailedEntries(canFaulty).toStdString();

    // The counter module: every channel's supplies read what the module gives them, every counter
    // counted both lines and decoded the encoder.
    ASSERT_FALSE(cntPassing.isEmpty() || cntFaulty.isEmpty());
    const QString cntXml = QString::fromUtf8(FileBytes(cntPassing));
    const std::map<QString, double> supplies = E2ETavrenMeasured(cntXml, QStringLiteral("CounterExc"));
    EXPECT_EQ(supplies.size(), 8u) << cntXml.toStdString();
    for (int ch = 0; ch < E2ETavrenCnt4.Channels; ++ch) {
        const platform::station::TStationRackCounterSupplies given =
            platform::station::StationRackCounterSupplies(QString::fromLatin1(E2ETavrenCnt4.Serial), ch);
        const auto five = supplies.find(QStringLiteral("%1 5.1").arg(ch + 1));
        const auto twelve = supplies.find(QStringLiteral("%1 12.1").arg(ch + 1));
        ASSERT_TRUE(five != supplies.end() && twelve != supplies.end()) << "channel " << ch + 1;
        EXPECT_NEAR(five->second, given.FiveVolt, 1e-4) << "channel " << ch + 1;
        EXPECT_NEAR(twelve->second, given.TwelveVolt, 1e-4) << "channel " << ch + 1;
    }
    int tests = 0;
    EXPECT_TRUE(E2ERackFailedTests(cntXml, QStringLiteral("CounterTest"), &tests).isEmpty());
    EXPECT_EQ(tests, 4);
    EXPECT_EQ(cntXml.count(QStringLiteral("<CountA>1000</CountA>")), 4);
    EXPECT_EQ(cntXml.count(QStringLiteral("<CountB>1000</CountB>")), 4);
    EXPECT_EQ(cntXml.count(QStringLiteral("<EncoderPass>True</EncoderPass>")), 4);
    EXPECT_EQ(cntXml.count(QStringLiteral("<Pass>False</Pass>")), 0);
    const QString cntFaultyXml = QString::fromUtf8(FileBytes(cntFaulty));
    EXPECT_TRUE(Failed(cntFaulty));
    EXPECT_EQ(E2ERackFailedTests(cntFaultyXml, QStringLiteral("CounterTest"), &tests), QSet<QString>{QStringLiteral("3")})
        << E2EFailedEntries(cntFaulty).toStdString();
    failed.clear();
    EXPECT_EQ(E2ETavrenMeasured(cntFaultyXml, QStringLiteral("CounterExc"), &failed).size(), 8u);
    EXPECT_EQ(failed, QSet<QString>{QStringLiteral("2 12.1")}) << E2EFailedEntries(cntFaulty).toStdString();
}

} // namespace
} // namespace velmora::e2etests
