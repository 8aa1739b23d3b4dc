// The rack's gate as its time base, driven from the main window: the operator sets the gate's clock
// mode in the diagnostics window, and the check of the module behind it that follows starts the
// chain on the gate's time reference. With the reference the gate's clock, which counts from its
// power-up, and the module's after it end up on UTC; with the reference pulled the gate shows its
// warning, the log tells that the clocks were not set, and they keep their offsets.
#include "e2e/E2EPelmirRackRoad.h"

#include "app/diagnostics/TestFormUnit.h"
#include "platform/station/ethercat/SimulatedSyncJunction.h"

#include <QAction>
#include <QDateTime>
#include <QDirIterator>
#include <QPushButton>

#include <cstdlib>

namespace velmora::e2etests {
namespace {

using platform::station::TSimulatedEthercatSlave;
using platform::station::TSimulatedSyncJunction;

const TE2ERackModule E2ETimedLvBan = {.Entry = "PELMIRr-4xLV-BAN (E20000103)", .Serial = "E20000103", .Slave = 1,
                                      .Filters = true, .Defaults = true, .LowPassTests = 1};
const TE2ERackModule E2ETimedGate = {"PELMIRr-GATE (FA0000100)", "FA0000101", 0, 0, {}, 0};

// A clock more than a year from UTC still counts from its power-up.
constexpr std::int64_t E2EYearNs = 365LL * 86400 * 1000000000;

class E2EPelmirRackTimeReference : public E2EPelmirOneModuleRackRoad {
protected:
    const TE2ERackModule& RackModule() const override { return E2ETimedLvBan; }
    std::uint32_t RackModuleOption() const override { return 226; }
    int RackModuleErpId() const override { return 23; }
    // The diagnostics window's menu item shows in the advanced mode.
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EPelmirOneModuleRackRoad::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetAdvancedModeEnabled(true);
    }

    TSimulatedEthercatSlave& Gate() { return Station().EthercatChain()->Slave(0); }

    // The operator chooses the gate, opens "Test form...", types AMode as its new clock mode and
    // asks for its status: the status line the window shows.
    QString SetGateClockMode(app::TMainForm& AForm, int AMode)
    {
        if (ChooseModule(AForm, E2ETimedGate) == nullptr)
            return QString();
        QString status;
        bool opened = false;
        AForm.SetMenuModalRunner([&](QDialog& ADialog) {
            auto* form = dynamic_cast<app::TTestForm*>(&ADialog);
            if (form == nullptr)
                return int(QDialog::Rejected);
            opened = true;
            form->show();
            QCoreApplication::processEvents();
            for (const char* button : {"ButtonSJMode", "ButtonSJStatus"}) {
                auto* press = form->findChild<QPushButton*>(QLatin1String(button));
                EXPECT_NE(press, nullptr) << button;
                if (press == nullptr)
                    break;
                FUserDialogs->Answer(true, {QString::number(AMode)});
                press->click();
                QCoreApplication::processEvents();
            }
            status = form->ResultText();
            form->reject();
            return int(QDialog::Rejected);
        });
        QAction* item = AForm.MenuItem(QStringLiteral("Test form..."));
        EXPECT_NE(item, nullptr);
        if (item != nullptr)
            item->trigger();
        AForm.SetMenuModalRunner({});
        EXPECT_TRUE(opened);
        return status;
    }

    // How far the slave's distributed clock is from UTC now (ns), UTC from this computer's clock
    // and the clocks' epoch 2000-01-01 as Qt dates it.
    static std::int64_t FromUtc(TSimulatedEthercatSlave& ASlave)
    {
        static const qint64 epoch = QDateTime::fromString(QStringLiteral("2000-01-01T00:00:00Z"), Qt::ISODate).toMSecsSinceEpoch();
        const std::int64_t clock = ASlave.SystemTime();
        const std::int64_t utc = (QDateTime::currentMSecsSinceEpoch() - epoch) * 1000000;
        return clock - utc;
    }

    // The lines of the program's logs that hold AText.
    QStringList LoggedLines(const QString& AText) const
    {
        QStringList lines;
        QDirIterator it(FDir.path(), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            for (const QString& line : QString::fromUtf8(FileBytes(it.next())).split(QLatin1Char('\n')))
                if (line.contains(AText))
                    lines << line;
        return lines;
    }

    // The module chosen and its analog inputs checked: the run's one acquisition start.
    void CheckTheModule(app::TMainForm& AForm)
    {
        ASSERT_NO_FATAL_FAILURE(SelectModule(AForm, E2ETimedLvBan));
        CheckKeeping(AForm, {QStringLiteral("Analog IN")});
        EXPECT_EQ(ModuleChecks().size(), 1);
    }
};

// In clock mode 2 the gate takes its time from its reference: the check's start waits for the
// reference's start and status flags, sets the gate's clock from the time latched at the
// reference's last tick (the offset of years confirmed by a second pair of reads) and the
// module's after it; both end within a millisecond of UTC.
TEST_F(E2EPelmirRackTimeReference, DISABLED_InAnExternalClockModeTheChecksStartSetsTheRacksClocksToTheGatesReference)
{
    RunProgram([&](app::TMainForm& AForm) {
        TSimulatedEthercatSlave& module = Station().EthercatChain()->Slave(E2ETimedLvBan.Slave);
        EXPECT_GT(std::llabs(FromUtc(Gate())), E2EYearNs) << "the gate counts from its power-up";
        EXPECT_EQ(SetGateClockMode(AForm, 2), QStringLiteral("Sync Junction status: Mode=2, Locked=True, Warning=False, Error=False"));
        EXPECT_EQ(TSimulatedSyncJunction::Of(Gate())->ClockMode(), 2);
        ASSERT_NO_FATAL_FAILURE(CheckTheModule(AForm));
        EXPECT_LE(std::llabs(FromUtc(Gate())), 2000000) << FromUtc(Gate());
        EXPECT_LE(std::llabs(FromUtc(module)), 2000000) << FromUtc(module);
        EXPECT_TRUE(LoggedLines(QStringLiteral("DC offset NOT written")).isEmpty());
        EXPECT_TRUE(LoggedLines(QStringLiteral("external time read failed")).isEmpty());
    });
}

// With the reference pulled the gate raises its warning; in clock mode 5 (its own clock timing
// the chain) each acquisition start of the check finds no external time in five attempts and logs
// that the clock was not set, and the gate's and the module's clocks keep counting from their
// power-up.
TEST_F(E2EPelmirRackTimeReference, DISABLED_WithoutItsReferenceTheGateWarnsAndTheChecksStartLeavesTheClocksUnset)
{
    RunProgram([&](app::TMainForm& AForm) {
        TSimulatedSyncJunction::Of(Gate())->SetTimeReference({});
        EXPECT_EQ(SetGateClockMode(AForm, 5), QStringLiteral("Sync Junction status: Mode=5, Locked=True, Warning=True, Error=False"));
        ASSERT_NO_FATAL_FAILURE(CheckTheModule(AForm));
        EXPECT_GT(std::llabs(FromUtc(Gate())), E2EYearNs);
        EXPECT_GT(std::llabs(FromUtc(Station().EthercatChain()->Slave(E2ETimedLvBan.Slave))), E2EYearNs);
        const QStringList warned = LoggedLines(
            QStringLiteral("AdditionalSoemFunc.SyncInternalClockToExternal No validated external/internal time pair - DC offset NOT written"));
        EXPECT_FALSE(warned.isEmpty()) << LoggedLines(QStringLiteral("Ethercat")).join(QLatin1Char('\n')).toStdString();
    });
}

} // namespace
} // namespace velmora::e2etests
