// The first family's three-axis MEMS module on a rack of its own behind the gate, driven from the
// main window, the operator laying the module as each prompt asks: a check before any adjustment,
// the adjustment with the dialog's defaults (each axis's inclination and its three ranges at +1 g
// and -1 g, every pair and angle written into the module's dictionary), the check with the
// dialog's defaults that passes every inclination and acceleration test, and one axis's gain of
// one range raised 1 % in the dictionary that fails exactly that axis and range.
#include "e2e/E2EPelmirRackRoad.h"

#include "platform/station/ethercat/SimulatedMemsModule.h"

#include <atomic>

namespace velmora::e2etests {
namespace {

// Its plans have each axis's inclination ("MEMS Angle") and its accelerations on three ranges
// ("MEMS"): the station models them both.
const TE2ERackModule E2ERackMems = {.Entry = "TAVREN-3xMEMS-ACC (D80000162)", .Serial = "D80000162", .Slave = 1,
                                    .Channels = 3, .Ranges = {2.048, 4.096, 8.192}, .RangeCount = 3,
                                    .Scale = platform::station::StationMemsSensitivity, .Defaults = true};

class E2ETavrenMemsRoad : public E2EPelmirOtherRackRoad {
protected:
    void SetUp() override
    {
        E2EPelmirOtherRackRoad::SetUp();
        if (HasFatalFailure())
            return;
        // The ERP knows the module by its serial number.
        FErp->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                     R"([{"id":62,"serial_number":"D80000162","is_in_warranty":true}])");
        FErp->Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/62"), 200, R"({"id":62})");
        // The operator lays the module as each prompt asks: flat (Z up), standing on X, or with
        // the axis named up (+1 g) or down (-1 g); for the 0 g point of X and Y flat, of Z
        // standing on X.
        FPlatform.OnShow = [this] {
            const QStringList shown = Dialogs();
            const QString prompt = shown.isEmpty() ? QString() : shown.back();
            static const QRegularExpression axisPrompt(QStringLiteral(R"re(^Prepare orientation - Range: \w+, Ch: ([XYZ]), Ref: ([-+]?\dg)$)re"));
            std::array<double, 3> gravity{0, 0, 1};
            if (prompt == QStringLiteral("Prepare orientation - standing (X = -1g)")) {
                gravity = {-1, 0, 0};
            } else if (const QRegularExpressionMatch match = axisPrompt.match(prompt); match.hasMatch()) {
                const int axis = match.captured(1).at(0).unicode() - 'X';
                const QString reference = match.captured(2);
                gravity = {0, 0, 0};
                if (reference == QStringLiteral("0g"))
                    gravity = axis == 2 ? std::array<double, 3>{-1, 0, 0} : std::array<double, 3>{0, 0, 1};
                else
                    gravity[std::size_t(axis)] = reference == QStringLiteral("+1g") ? 1 : -1;
            } else if (prompt != QStringLiteral("Prepare orientation - flat (Z = +1g)")) {
                return;
            }
            ++FLayings;
            Station().EthercatMemsMount()->SetGravity(gravity);
        };
    }
    std::vector<std::uint32_t> StationRackModules() const override { return {platform::station::StationMemsDeviceId}; }
    bool WantsEthercatVoltageModule() const override { return false; }

    QStringList Checks() const
    {
        return Files(QStringLiteral("Database"), QStringLiteral("*.xml"))
            .filter(QString::fromLatin1(E2ERackMems.Serial))
            .filter(QStringLiteral("/Report_"));
    }
    // A check from the main window with the dialog's defaults (AKeep empty) or with only the
    // groups AKeep ticked; its result file.
    QString MemsCheck(app::TMainForm& AForm, const QStringList& AKeep = {})
    {
        const QStringList before = Checks();
        EXPECT_NE(ChooseModule(AForm, E2ERackMems), nullptr);
        if (AKeep.isEmpty())
            Start(AForm, 1, {}, nullptr, E2ERackPreviewSeconds);
        else
            CheckKeeping(AForm, AKeep);
        for (const QString& file : Checks())
            if (!before.contains(file))
                return file;
        ADD_FAILURE() << "no new result file";
        return QString();
    }
    // The float32 channel AAxis keeps at sub-index ASub of its object.
    float Kept(int AAxis, std::uint8_t ASub)
    {
        const QByteArray bytes = Slave(E2ERackMems).EntryValue(static_cast<std::uint16_t>(0x8040 + AAxis), ASub);
        float value = std::nanf("");
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.constData(), 4);
        return value;
    }

    std::atomic<int> FLayings{0};
};

// The acceleration tests of a result file that did not pass, "axis range" (the axis counted from
// 1, the range by its name), and in ACount how many it holds.
QSet<QString> E2EMemsFailedTests(const QString& AXml, int* ACount = nullptr)
{
    QSet<QString> failed;
    static const QRegularExpression channel(QStringLiteral(R"re(<Channel Index="(\d+)"[^>]*>(.*?)</Channel>)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression test(QStringLiteral(R"re(<MemsAcc [^>]*Range="([^"]+)"[^>]*>(.*?)</MemsAcc>)re"),
                                         QRegularExpression::DotMatchesEverythingOption);
    int count = 0;
    for (auto c = channel.globalMatch(AXml); c.hasNext();) {
        const QRegularExpressionMatch one = c.next();
        for (auto t = test.globalMatch(one.captured(2)); t.hasNext();) {
            const QRegularExpressionMatch found = t.next();
            ++count;
            if (found.captured(2).contains(QStringLiteral("<Pass>False</Pass>")))
                failed.insert(QStringLiteral("%1 %2").arg(one.captured(1), found.captured(1)));
        }
    }
    if (ACount != nullptr)
        *ACount = count;
    return failed;
}

// Never adjusted, every axis's acceleration test on every range fails (its sensor reads 2 % low)
// and so does every inclination (its sensor's tilt in the case); the adjustment with the dialog's
// defaults writes, for each axis and range, a pair that undoes the sensor's reading and hidden
// errors, and for each axis the angle that undoes its tilt; the check with the dialog's defaults
// passes its three inclination and nine acceleration tests (27 points) and dates the module; and
// with axis Y's gain of its 4 g range raised 1 % in the dictionary a check of the accelerations
// fails exactly that axis and range.
TEST_F(E2ETavrenMemsRoad, TheMemsModuleIsAdjustedAndCheckedAsTheOperatorLaysIt)
{
    const TE2ERackModule& module = E2ERackMems;
    const QString serial = QString::fromLatin1(module.Serial);
    QString never;
    QString passing;
    QString raised;
    RunProgram([&](app::TMainForm& AForm) {
        ExpectListed(AForm, {&module});
        ASSERT_NE(Station().EthercatMemsMount(), nullptr);
        const QString neverFile = MemsCheck(AForm);
        ASSERT_FALSE(neverFile.isEmpty());
        never = QString::fromUtf8(FileBytes(neverFile));
        // Its files go, so that the files of the check after the adjustment stand alone.
        QFile::remove(neverFile);
        for (const QString& pdf : Files(QStringLiteral("Database"), QStringLiteral("*.pdf")).filter(serial))
            QFile::remove(pdf);

        // The adjustment with the dialog's defaults.
        ASSERT_NE(ChooseModule(AForm, module), nullptr);
        Start(AForm, 0, {}, nullptr, E2ERackPreviewSeconds);
        EXPECT_EQ(KeptDate(module, true), QDate::currentDate()) << "the adjustment dates the module";
        for (int axis = 0; axis < module.Channels; ++axis)
            for (int r = 0; r < module.RangeCount; ++r) {
                SCOPED_TRACE(QStringLiteral("axis %1 range %2").arg(axis).arg(r).toStdString());
                // (sensed + offset counts x 2 x full scale / 2^20) x gain within 0.05 % and 0.2 mg
                // of the acceleration at -1, 0 and +1 g.
                const double gain = Kept(axis, static_cast<std::uint8_t>(7 + 2 * r));
                const double offset = Kept(axis, static_cast<std::uint8_t>(6 + 2 * r)) * 2 * module.Ranges[std::size_t(r)] / 1048576;
                EXPECT_NE(gain, 1.0) << "the adjustment wrote this range";
                const platform::station::TStationChannelErrors hidden = platform::station::StationRackInputErrors(serial, axis, r);
                for (const double x : {-1.0, 0.0, 1.0}) {
                    const double read = (module.Scale * (1 + hidden.GainError) * x + hidden.Offset + offset) * gain;
                    EXPECT_LE(std::fabs(read - x), 0.0005 * std::fabs(x) + 0.0002) << "at " << x;
                }
            }
        for (int axis = 0; axis < module.Channels; ++axis)
            EXPECT_NE(Kept(axis, 12), 0.0f) << "axis " << axis << "'s angle";

        passing = MemsCheck(AForm);
        ASSERT_FALSE(passing.isEmpty());
        EXPECT_EQ(KeptDate(module, false), QDate::currentDate()) << "a full check dates the module";
        CheckTheCheckFiles(module);

        // The fault: axis Y's gain of its 4 g range raised 1 %, in the module's memory.
        const auto index = static_cast<std::uint16_t>(0x8040 + 1);
        platform::station::TSimulatedCoeEntry entry = Slave(module).Dictionary()[index].Entries[9];
        ASSERT_EQ(entry.Value.size(), 4);
        float gain = Kept(1, 9) * 1.01f;
        entry.Value = QByteArray(reinterpret_cast<const char*>(&gain), 4);
        Slave(module).SetEntry(index, 9, entry);
        raised = MemsCheck(AForm, {QStringLiteral("MEMS")});
    });
    EXPECT_GT(FLayings.load(), 100) << "the operator laid the module for every point";

    ASSERT_FALSE(never.isEmpty());
    int tests = 0;
    EXPECT_EQ(E2EMemsFailedTests(never, &tests).size(), 9u) << never.toStdString();
    EXPECT_EQ(tests, 9);
    EXPECT_EQ(E2ERackFailedTests(never, QStringLiteral("MemsInclination"), &tests).size(), 3u) << never.toStdString();
    EXPECT_EQ(tests, 3);

    ASSERT_FALSE(passing.isEmpty());
    const QString xml = QString::fromUtf8(FileBytes(passing));
    EXPECT_EQ(xml.count(QStringLiteral("<Pass>False</Pass>")), 0) << E2EFailedEntries(passing).toStdString();
    EXPECT_TRUE(E2EMemsFailedTests(xml, &tests).isEmpty());
    EXPECT_EQ(tests, 9);
    EXPECT_TRUE(E2ERackFailedTests(xml, QStringLiteral("MemsInclination"), &tests).isEmpty());
    EXPECT_EQ(tests, 3);

    ASSERT_FALSE(raised.isEmpty());
    const QString raisedXml = QString::fromUtf8(FileBytes(raised));
    EXPECT_EQ(E2EMemsFailedTests(raisedXml, &tests), (QSet<QString>{QStringLiteral("2 4 g")})) << E2EFailedEntries(raised).toStdString();
    EXPECT_EQ(tests, 9);
}

} // namespace
} // namespace velmora::e2etests
