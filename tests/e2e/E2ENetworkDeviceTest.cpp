// The main window on the default station finds the station's network device at 192.168.10.1 over
// a real SSH wire (the deployment's root password on both sides): the device list names it, and
// chosen, its modules grid lists its two LV modules as the device describes them. Taken off the
// station, it leaves the list at the next refresh. In the advanced mode the modules grid's menu
// shows a module's calibration record as the device keeps it (one of a version it does not know as
// read, a failed checksum named) and refuses to enter one by hand for a module kind whose record
// has no such entry; the devices' records and settings files stay as they were. A device at the
// address whose host key is not the one on file (another unit put in its place) is refused before
// the log-in: it is not listed, runs no command, and the general log names both keys.
#include "e2e/E2EFixture.h"
#include "e2e/E2EModuleMenu.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "platform/station/network/SimulatedNetworkDevice.h"
#include "platform/station/network/StationSshServer.h"
#include "support/ExternalTools.h"

#include <QDirIterator>
#include <QRegularExpression>

namespace velmora::e2etests {
namespace {

using E2ENetworkDevice = E2EProgram;

TEST_F(E2ENetworkDevice, TheStationsDeviceIsListedWithItsTwoModulesAndLeavesWhenRemoved)
{
    QStringList before;
    QStringList after;
    std::vector<QStringList> rows;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        before = DeviceEntries(AForm);
        QComboBox* combo = DeviceCombo(AForm);
        ASSERT_NE(combo, nullptr);
        const int index = before.indexOf(QRegularExpression(QStringLiteral(".*OrbenVOV \\(VOV0001023\\).*")));
        ASSERT_GE(index, 0) << before.join(QStringLiteral(" | ")).toStdString();
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
        auto* grid = AForm.findChild<controls::TKVDrawGrid*>(QStringLiteral("ModulesGrid"));
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(grid->isVisible());
        for (int row = 1; row <= 3; ++row) {
            QStringList cells;
            for (int col = 0; col <= 6; ++col)
                cells << grid->FillCellProps(col, row).Text();
            rows.push_back(cells);
        }
        Shoot(AForm, QStringLiteral("network-device"));

        ASSERT_TRUE(Station().SetNetworkDevicePresent(false));
        AForm.MKUSBDeviceFrame()->ButtonRefreshClick();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 60000));
        after = DeviceEntries(AForm);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(rows.size(), 3u);
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const QStringList& cells = rows[std::size_t(slot)];
        EXPECT_EQ(cells[0], QStringLiteral("Ch %1").arg(slot + 1));
        EXPECT_EQ(cells[1], QStringLiteral("LV")) << cells.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(cells[2].contains(QStringLiteral("LV350010%1").arg(slot + 1))) << cells[2].toStdString();
        EXPECT_TRUE(cells[3].contains(QStringLiteral("2024"))) << cells[3].toStdString();
        EXPECT_EQ(cells[4], QStringLiteral("35.0.1.0"));
        EXPECT_EQ(cells[5], QStringLiteral("1.3.0.0"));
        EXPECT_EQ(cells[6], QStringLiteral("2.4.1"));
    }
    EXPECT_EQ(rows[2][1], QStringLiteral("/")) << "the device has two modules";
    EXPECT_EQ(after.size(), before.size() - 1) << after.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(after.filter(QStringLiteral("VOV0001023")).isEmpty()) << after.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

// The SHA-256 fingerprint OpenSSH's tool gives a public key line; empty without the tool.
QString E2EKeyFingerprint(const QString& AFolder, const QByteArray& APublicKeyLine)
{
    const QString file = QDir(AFolder).filePath(QStringLiteral("fingerprinted.pub"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    out.write(APublicKeyLine.trimmed() + '\n');
    out.close();
    const std::optional<QString> line =
        testsupport::InstalledToolOutput(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                                                       QStringLiteral("-f"), file});
    return line ? line->split(QLatin1Char(' ')).value(1) : QString();
}

TEST_F(E2ENetworkDevice, ADeviceWhoseHostKeyIsNotTheOneOnFileIsRefusedBeforeTheLogInAndNamedInTheLog)
{
    // The key of the unit that stood at the address before, as the program kept it.
    const QString otherKey = FDir.filePath(QStringLiteral("other_key"));
    const std::optional<QString> keygen = testsupport::InstalledToolOutput(
        QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                                       QString(), QStringLiteral("-f"), otherKey});
    if (!keygen)
        GTEST_SKIP() << "ssh-keygen is not installed";
    QFile publicKey(otherKey + QStringLiteral(".pub"));
    ASSERT_TRUE(publicKey.open(QIODevice::ReadOnly));
    const QList<QByteArray> other = publicKey.readAll().trimmed().split(' ');
    ASSERT_GE(other.size(), 2);
    QFile knownHosts(FDir.filePath(QStringLiteral("ssh_known_hosts")));
    ASSERT_TRUE(knownHosts.open(QIODevice::WriteOnly | QIODevice::Append));
    knownHosts.write("192.168.10.1 " + other[0] + ' ' + other[1] + '\n');
    knownHosts.close();

    ASSERT_NE(Station().NetworkDevice(), nullptr);
    platform::station::network::TSimulatedNetworkDevice& device = *Station().NetworkDevice();
    ASSERT_NE(device.Server(), nullptr);
    const QByteArray offeredLine = device.Server()->PublicKeyLine();
    device.Device().ClearCommandLines();
    QStringList entries;
    QStringList commands;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        entries = DeviceEntries(AForm);
        commands = device.Device().CommandLines();
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(entries.isEmpty());
    EXPECT_TRUE(entries.filter(QStringLiteral("VOV0001023")).isEmpty()) << entries.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(commands.isEmpty()) << commands.join('\n').toStdString();

    QString log;
    QDirIterator logs(FDir.filePath(QStringLiteral("Logs")), {QStringLiteral("Velmora_*.log")}, QDir::Files);
    while (logs.hasNext()) {
        QFile file(logs.next());
        if (file.open(QIODevice::ReadOnly))
            log += QString::fromUtf8(file.readAll());
    }
    const QString offered = E2EKeyFingerprint(FDir.path(), offeredLine);
    const QString onFile = E2EKeyFingerprint(FDir.path(), other[0] + ' ' + other[1]);
    ASSERT_TRUE(offered.startsWith(QLatin1String("SHA256:")) && onFile.startsWith(QLatin1String("SHA256:")));
    EXPECT_NE(offered, onFile);
    EXPECT_TRUE(log.contains(QStringLiteral("The host key of the network device 192.168.10.1 has changed: it offers %1, the "
                                            "key on file is %2. The connection is refused and no password was sent.")
                                 .arg(offered, onFile)))
        << log.toStdString();
}

class E2ENetworkModuleMenu : public E2EProgram {
protected:
    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EProgram::ApplyLaboratorySettings(AForm);
        AForm.CalOptions().SetAdvancedModeEnabled(true);
        AForm.CalOptions().SetInternalModeEnabled(true);
    }
    // The record's bytes as rows of 16 upper-case hex pairs, each followed by a blank.
    static QStringList HexRows(const QByteArray& ABytes)
    {
        QStringList rows;
        for (qsizetype at = 0; at < ABytes.size(); at += 16)
            rows << QString::fromLatin1(ABytes.mid(at, 16).toHex(' ').toUpper()) + QLatin1Char(' ');
        return rows;
    }
};

TEST_F(E2ENetworkModuleMenu, AModulesRecordIsShownAsTheDeviceKeepsItAndIsNotEnteredByHand)
{
    // What the module's memory holds: its record as made, one of a version byte this program does
    // not know (so its checksum fails too), or one whose checksum's last byte has changed.
    enum TKept { kAsMade, kUnknownVersion, kBadChecksum };
    struct TCase {
        const char* Device;
        bool Rack;
        int Slot;
        TKept Kept;
    };
    const TCase cases[] = {{".*OrbenVOV \\(VOV0001023\\).*", false, 0, kUnknownVersion},
                           {".*OrbenVOV \\(VOV0001023\\).*", false, 1, kAsMade},
                           {".*PelmirX \\(PLX0002047\\).*", true, 0, kAsMade},
                           {".*PelmirX \\(PLX0002047\\).*", true, 1, kBadChecksum}};
    const auto device = [this](bool ARack) -> platform::station::network::TStationNetworkDevice& {
        return (ARack ? Station().NetworkRack() : Station().NetworkDevice())->Device();
    };
    std::vector<QByteArray> records;
    for (const TCase& c : cases) {
        QByteArray record = device(c.Rack).ModuleRecord(c.Slot);
        ASSERT_GT(record.size(), 8);
        if (c.Kept == kUnknownVersion)
            record[0] = 9;
        else if (c.Kept == kBadChecksum)
            record[record.size() - 1] = char(record.back() ^ 0x5A);
        if (c.Kept != kAsMade)
            device(c.Rack).SetToolValue(QString::number(c.Slot), QStringLiteral("calibration"), record);
        records.push_back(record);
    }
    const QByteArray settings[] = {device(false).SystemSettingsBytes(), device(true).SystemSettingsBytes()};
    std::vector<QStringList> shown;
    RunProgram([&](app::TMainForm& AForm) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Device);
            QMenu* menu = E2EOpenModuleMenu(AForm, QString::fromLatin1(c.Device), c.Slot);
            ASSERT_NE(menu, nullptr);
            auto* view = AForm.findChild<QAction*>(QStringLiteral("MenuItemViewCalibrationData"));
            auto* enter = AForm.findChild<QAction*>(QStringLiteral("MenuItemViewModuleEnterCalibrationDataManually"));
            ASSERT_TRUE(view && enter);
            EXPECT_TRUE(view->isVisible());
            EXPECT_TRUE(enter->isVisible());
            menu->close();
            shown.push_back(E2EShownLines(*view));
            enter->trigger();
        }
    });
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(QStringLiteral("%1 slot %2").arg(QString::fromLatin1(c.Device)).arg(c.Slot).toStdString());
        const QStringList& lines = shown[i];
        ASSERT_GE(lines.size(), 3) << lines.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("-- Channel %1 --").arg(c.Slot + 1));
        EXPECT_EQ(lines[1], QStringLiteral("----- Formatted -----"));
        const qsizetype raw = lines.indexOf(QStringLiteral("----- Raw -----"));
        ASSERT_GT(raw, 2);
        const QStringList formatted = lines.mid(2, raw - 2);
        QStringList rawLines = lines.mid(raw + 1);
        const QString all = lines.join(QStringLiteral(" | "));
        switch (c.Kept) {
        case kAsMade:
            EXPECT_TRUE(formatted.contains(QStringLiteral("RecordVersion := 1;"))) << all.toStdString();
            EXPECT_FALSE(lines.contains(QStringLiteral("CRC check failed"))) << all.toStdString();
            // The raw part is the record the device keeps, byte for byte.
            EXPECT_EQ(rawLines, HexRows(records[i]));
            break;
        case kUnknownVersion:
            // Shown as read, nothing made of it.
            EXPECT_EQ(formatted, (QStringList{QStringLiteral("RecordVersion := 9;"),
                                              QStringLiteral("Record version 9 is unknown to this program: the record is shown as read"),
                                              QStringLiteral("CRC check failed")}));
            EXPECT_EQ(rawLines, HexRows(records[i]) << QStringLiteral("CRC check failed"));
            break;
        case kBadChecksum:
            EXPECT_TRUE(formatted.contains(QStringLiteral("RecordVersion := 1;"))) << all.toStdString();
            ASSERT_FALSE(rawLines.isEmpty());
            EXPECT_EQ(rawLines.takeLast(), QStringLiteral("CRC check failed"));
            EXPECT_EQ(rawLines.size(), HexRows(records[i]).size());
            break;
        }
        EXPECT_EQ(device(c.Rack).ModuleRecord(c.Slot), records[i]) << "nothing was written";
    }
    // Connecting downloads each device's settings file and edits only the local copy.
    EXPECT_TRUE(settings[0].contains("\nControlMode = ")) << settings[0].toStdString();
    EXPECT_EQ(device(false).SystemSettingsBytes(), settings[0]);
    EXPECT_EQ(device(true).SystemSettingsBytes(), settings[1]);
    EXPECT_EQ(Dialogs(), QStringList(std::size(cases), QStringLiteral("Operation has failed or is not supported on this module.")));
}

} // namespace
} // namespace velmora::e2etests
