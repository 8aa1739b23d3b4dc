// The operator's firmware road on the default station: from "Firmware upgrade..." the operator
// picks a package made at test time (zip by Python, HEX files by objcopy) for the USB rack with its
// slice and its two amplifier modules and for the EtherCAT rack's universal module; the grid offers the new versions, the upgrade is confirmed, the modules
// are programmed before their device, the progress window ends with success, and the rescanned
// grid and the devices themselves then hold the package's versions.
#include "e2e/E2EFixture.h"

#include "controls/grid/KVDrawGrid.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "core/FirmwareFolders.h"
#include "core/MessageDialogUnit.h"
#include "firmware/FirmwareUpgrade.h"
#include "firmware/ui/FWUpgradeFormUnit.h"
#include "firmware/ui/FirmwareUpgradingFormUnit.h"
#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "support/FirmwareFiles.h"
#include "support/ZipFixtures.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <mutex>

namespace velmora::e2etests {
namespace {

// What happened on the station, in order, across the upgrade threads.
struct TE2EDialogJournal {
    std::mutex Lock;
    QStringList Events;
    void Add(const QString& AEvent)
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (!Events.contains(AEvent))
            Events << AEvent;
    }
    QStringList Snapshot()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Events;
    }
};

class E2EFirmwareDialogRoad : public E2EProgram {
protected:
    void SetUp() override
    {
        if (!testsupport::HasObjcopy())
            GTEST_SKIP() << "objcopy (binutils) is not installed";
        FPreviousFolder = QDir::currentPath();
        QDir::setCurrent(FDir.path()); // "GlobalSettings.xml" lies in the current folder
        // The dialog extracts into the user's cache location.
        qputenv("XDG_CACHE_HOME", FDir.filePath(QStringLiteral("cache")).toUtf8());
        E2EProgram::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(WritePackage());
    }
    void TearDown() override
    {
        E2EProgram::TearDown();
        qunsetenv("XDG_CACHE_HOME");
        if (!FPreviousFolder.isEmpty())
            QDir::setCurrent(FPreviousFolder);
    }

    // A new bitstream with its boot image for the rack (device id 4 with an Artix-7), new firmware
    // for its IEPE and LV modules, and for the EtherCAT rack's universal module (1.30 on the
    // station).
    void WritePackage()
    {
        const QByteArray boot = testsupport::FirmwareImage(1024, 51);
        const QByteArray bitstream = testsupport::FirmwareImage(5000, 52, QStringLiteral("7.3.14.200"));
        const auto hex = [this](const QString& AName, const QByteArray& AImage) {
            const QString path = FDir.filePath(AName);
            EXPECT_TRUE(testsupport::WriteIntelHex(QByteArray(1536, '\0') + AImage, path + QStringLiteral(".bin"),
                                                   path + QStringLiteral(".hex")));
            QFile file(path + QStringLiteral(".hex"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray manifest =
            "<updates><firmwares>"
            "<item id=\"ORBEN-CDA\" name=\"ORBEN-CDA\"><versions stage=\"release\"><v version=\"7.3.14.200\">"
            "<changelog>changes.txt</changelog><files>"
            "<file ind=\"0\">fx2.iic</file><file ind=\"1\">fpga.bit</file></files></v></versions></item>"
            "<item id=\"ORBEN-MODULE-IEPE\" name=\"IEPE module\"><versions stage=\"release\"><v version=\"2.1\"><files>"
            "<file ind=\"0\">iepe.hex</file></files></v></versions></item>"
            "<item id=\"ORBEN-MODULE-LV\" name=\"LV module\"><versions stage=\"release\"><v version=\"2.2\"><files>"
            "<file ind=\"0\">lv.hex</file></files></v></versions></item>"
            "<item id=\"PELMIR-4xUNI\" name=\"PELMIR-4xUNI\"><versions stage=\"release\"><v version=\"1.31\"><files>"
            "<file ind=\"0\">uni4.fwu</file></files></v></versions></item>"
            "</firmwares></updates>";
        FPackage = FDir.filePath(QStringLiteral("OperatorFirmware.vzu"));
        QString error;
        ASSERT_TRUE(testsupport::MakeZipFixture(
            FPackage,
            {{QStringLiteral("updates.xml"), manifest},
             {QStringLiteral("updates/firmwares/ORBEN-CDA/changes.txt"), QByteArray("7.3.14.200: faster start-up\n")},
             {QStringLiteral("updates/firmwares/ORBEN-CDA/7.3.14.200/fx2.iic"), boot},
             {QStringLiteral("updates/firmwares/ORBEN-CDA/7.3.14.200/fpga.bit"), bitstream},
             {QStringLiteral("updates/firmwares/ORBEN-MODULE-IEPE/2.1/iepe.hex"), hex(QStringLiteral("iepe"), testsupport::FirmwareImage(16384, 53, QStringLiteral("2.1")))},
             {QStringLiteral("updates/firmwares/ORBEN-MODULE-LV/2.2/lv.hex"), hex(QStringLiteral("lv"), testsupport::FirmwareImage(16384, 54, QStringLiteral("2.2")))},
             {QStringLiteral("updates/firmwares/PELMIR-4xUNI/1.31/uni4.fwu"), testsupport::FirmwareImage(3000, 55, QStringLiteral("1.31"))}},
            error))
            << error.toStdString();
    }

    static QStringList Column(firmware::ui::TFirmwareUpgradeFrame& AFrame, int AColumn)
    {
        QStringList texts;
        for (int row = 1; row < AFrame.DevicesKVGrid()->StaticRowCount(); ++row)
            texts << AFrame.CellText(AColumn, row);
        return texts;
    }

    QString FPreviousFolder;
    QString FPackage;
};

TEST_F(E2EFirmwareDialogRoad, TheOperatorPicksAPackageUpgradesModulesFirstAndTheRescannedGridIsUpToDate)
{
    using namespace firmware::ui;
    platform::station::TSimulatedUsbDevice& rack = *Station().Devices()[0];
    platform::station::TSimulatedAmplBus& bus = rack.Fpga().AmplBus();
    TE2EDialogJournal journal;
    const int moduleListener = bus.MemoryListeners().Add([&journal, &bus](std::int32_t ASlot) {
        const auto module = bus.Module(ASlot);
        if (module && (module->FWVersion == 0x0201 || module->FWVersion == 0x0202))
            journal.Add(QStringLiteral("module %1 runs %2").arg(ASlot).arg(module->FWVersion, 4, 16, QLatin1Char('0')));
    });
    const QByteArray bootBefore = rack.Eeprom().Read(0, 1024);
    const int eepromListener = rack.Eeprom().ChangeListeners().Add([&journal, &rack, bootBefore]() {
        if (rack.Eeprom().Read(0, 1024) != bootBefore)
            journal.Add(QStringLiteral("rack boot image written"));
    });

    QStringList questions;
    auto sink = std::make_unique<core::TMessageBoxSink>();
    sink->SetOnMessageBox([&](core::TMessageBoxSinks&, const QString& AText, const QString&, int, int&) { questions << AText; });
    core::TMessageBoxSink* added = core::MessageBoxSinks()->Add(std::move(sink));

    QStringList before, after, offered, versionsAfter, progressRows;
    QString progressLabel, packageShown, pickedTitle;
    bool scanningDuring = true;
    QStringList listedBefore;
    int ticksWhileScanning = 0;
    RunProgram([&](app::TMainForm& AForm) {
        AForm.SetMenuModalRunner([&](QDialog& ADialog) -> int {
            auto* form = dynamic_cast<TFWUpgradeForm*>(&ADialog);
            if (form == nullptr)
                return ADialog.exec();
            form->show();
            scanningDuring = AForm.UUTController().AutoScanEnabled();
            TFirmwareUpgradeFrame& frame = *form->FirmwareUpgradeFrame();
            // The devices are listed before a package is chosen.
            listedBefore = Column(frame, fgcName);
            frame.SetOpenFileDialog([&](const QString& ATitle, const QString&, const QString&) {
                pickedTitle = ATitle;
                return FPackage;
            });
            frame.SelectFileButtonButtonClick();
            before = Column(frame, fgcStatus);
            offered = Column(frame, fgcNewVersion);
            packageShown = frame.SelectFileButton()->Description();
            Shoot(*form, QStringLiteral("firmware-dialog-new-versions"));
            // The progress window is closed once its run is over.
            auto* timer = new QTimer(form);
            timer->setInterval(50);
            QObject::connect(timer, &QTimer::timeout, form, [&, timer] {
                TFirmwareUpgradingForm* window = frame.UpgradingForm();
                if (window == nullptr || !window->CloseButton()->isEnabled())
                    return;
                window->RefreshTimerTimer();
                progressLabel = window->UpgradingStatusLabel()->text();
                for (const auto* row : window->Rows())
                    progressRows << row->Text() + QStringLiteral(": ") + row->Description();
                Shoot(*window, QStringLiteral("firmware-progress-succeeded"));
                window->done(QDialog::Rejected);
                timer->deleteLater();
            });
            timer->start();
            // After the run the devices are found off the user-interface thread: a timer of it
            // ticks while the station is scanned.
            QTimer ticker;
            ticker.setInterval(10);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                if (frame.Rescanning() && AForm.UUTController().Rescanning())
                    ++ticksWhileScanning;
            });
            ticker.start();
            frame.UpgradeButtonClick();
            ticker.stop();
            after = Column(frame, fgcStatus);
            versionsAfter = Column(frame, fgcFWVersion);
            Shoot(*form, QStringLiteral("firmware-dialog-up-to-date"));
            form->hide();
            return QDialog::Rejected;
        });
        QAction* item = AForm.MenuItem(QStringLiteral("Firmware upgrade..."));
        ASSERT_NE(item, nullptr);
        item->trigger();
        EXPECT_TRUE(AForm.UUTController().AutoScanEnabled());
        EXPECT_EQ(AForm.CalOptions().FirmwarePackageFile(), FPackage);
    });
    core::MessageBoxSinks()->Remove(added);
    bus.MemoryListeners().Remove(moduleListener);
    rack.Eeprom().ChangeListeners().Remove(eepromListener);

    EXPECT_FALSE(scanningDuring);
    EXPECT_EQ(listedBefore.size(), after.size());
    EXPECT_TRUE(listedBefore.contains(QStringLiteral("MARO-43-A"))) << listedBefore.join(QStringLiteral(", ")).toStdString();
    EXPECT_GT(ticksWhileScanning, 0);
    EXPECT_EQ(pickedTitle, QStringLiteral("Select firmware package file..."));
    EXPECT_EQ(packageShown, FPackage);
    // The rack, its slice, its two modules, the adapter carrier, the clamp carrier and its modules
    // get firmware from the package;
    // the single box, the adapter carrier's modules, the EtherCAT rack's modules and the network device
    // have none in it and show no state.
    ASSERT_EQ(before.size(), offered.size());
    QStringList offeredVersions = offered;
    offeredVersions.removeAll(QString());
    offeredVersions.sort();
    // The clamp carrier and its eight type-6 modules too.
    QStringList expectedOffers{QStringLiteral("1.31"), QStringLiteral("2.1")};
    for (int i = 0; i < 1 + 8; ++i)
        expectedOffers << QStringLiteral("2.2");
    for (int i = 0; i < 4; ++i)
        expectedOffers << QStringLiteral("7.3.14.200");
    EXPECT_EQ(offeredVersions, expectedOffers)
        << offered.join(QStringLiteral(", ")).toStdString();
    ASSERT_GE(offered.count(QString()), 1) << offered.join(QStringLiteral(", ")).toStdString();
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i], offered[i].isEmpty() ? QString() : QStringLiteral("New version available")) << i;
    ASSERT_FALSE(questions.isEmpty());
    EXPECT_EQ(questions.front(), QStringLiteral("Device(s) will be upgraded.\r\nWould you like to continue?"));
    EXPECT_EQ(progressLabel, QStringLiteral("Upgrade succeeded.")) << progressRows.join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], offered[i].isEmpty() ? QString() : QStringLiteral("Up to date"))
            << i << ": " << versionsAfter.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(versionsAfter.contains(QStringLiteral("7.3.14.200"))) << versionsAfter.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(versionsAfter.contains(QStringLiteral("2.1")));
    EXPECT_TRUE(versionsAfter.contains(QStringLiteral("2.2")));
    EXPECT_TRUE(versionsAfter.contains(QStringLiteral("1.31")));

    // Both modules started their new firmware before the rack's own upgrade began, and the
    // devices hold the new versions.
    const QStringList events = journal.Snapshot();
    ASSERT_EQ(events.size(), 3) << events.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(events.last(), QStringLiteral("rack boot image written"));
    for (const auto& device : Station().Devices())
        EXPECT_EQ(device->Fpga().FirmwareVersion(), 0x07030EC8u);
    QStringList moduleVersions;
    for (std::int32_t slot : {0, 1}) {
        const auto module = bus.Module(slot);
        ASSERT_TRUE(module);
        moduleVersions << QString::number(module->FWVersion, 16);
    }
    moduleVersions.sort();
    EXPECT_EQ(moduleVersions, (QStringList{QStringLiteral("201"), QStringLiteral("202")}));
    // The EtherCAT rack's universal module took its image over file transfer and runs it after
    // its restart; the gate, the LV-BAN module and the first family's voltage module were left alone.
    platform::station::TSimulatedEthercatChain* chain = Station().EthercatChain();
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->SlaveCount(), 4);
    EXPECT_EQ(chain->Slave(1).FoeWrites(), QStringList{QStringLiteral("Tavren.fwu")});
    EXPECT_EQ(chain->Slave(1).EntryValue(0x100A, 0), QByteArray("1.31"));
    EXPECT_TRUE(chain->Slave(0).FoeWrites().isEmpty());
    EXPECT_TRUE(chain->Slave(2).FoeWrites().isEmpty());
    EXPECT_TRUE(chain->Slave(3).FoeWrites().isEmpty());
}

// The rack's gate upgraded from the dialog with a package that carries, besides its image, the
// slave-information files of both its buses: the image goes over file transfer, the file of bus 1
// into its information EEPROM, and the rescanned grid shows the package's version and revision.
class E2EFirmwareGateRoad : public E2EFirmwareDialogRoad {
protected:
    // The slave-information image of the gate with revision ARevision: the configuration area
    // with its checksum (CRC-8, polynomial 0x07, start 0xFF, over words 0-6), the identity, and
    // a pattern standing for the categories, 1024 bytes as the EEPROM image takes them.
    static QByteArray GateEsi(std::uint32_t AVendorId, std::uint32_t ARevision)
    {
        QByteArray image(1024, '\0');
        const auto put32 = [&image](int AByte, std::uint32_t AValue) {
            for (int i = 0; i < 4; ++i)
                image[AByte + i] = char((AValue >> (8 * i)) & 0xFF);
        };
        image[0] = char(0x05); // PDI: SPI slave
        image[1] = char(0x0E);
        image[8] = char(0x88); // sync impulse length
        std::uint8_t crc = 0xFF;
        for (int i = 0; i < 14; ++i) {
            crc ^= std::uint8_t(image[i]);
            for (int bit = 0; bit < 8; ++bit)
                crc = std::uint8_t((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }
        image[14] = char(crc);
        put32(16, AVendorId);
        put32(20, 250);
        put32(24, ARevision);
        for (int i = 128; i < image.size(); ++i)
            image[i] = char((i * 7 + 3) & 0xFF);
        return image;
    }

    void WriteGatePackage(std::uint32_t AVendorId)
    {
        const QByteArray manifest =
            "<updates><firmwares>"
            "<item id=\"PELMIR-GATE\" name=\"PELMIR-GATE\"><versions stage=\"release\"><v version=\"1.31\"><files>"
            "<file ind=\"0\">gate.fwu</file><esi ind=\"1\">PELMIR_GATE_bus2.sii</esi>"
            "<esi ind=\"2\">PELMIR_GATE_bus1.sii</esi></files></v></versions></item>"
            "</firmwares></updates>";
        FBus1Esi = GateEsi(AVendorId, 0x00010003);
        const QByteArray bus2 = GateEsi(AVendorId, 0x00020003);
        FGatePackage = FDir.filePath(QStringLiteral("GateFirmware.vzu"));
        QString error;
        ASSERT_TRUE(testsupport::MakeZipFixture(
            FGatePackage,
            {{QStringLiteral("updates.xml"), manifest},
             {QStringLiteral("updates/firmwares/PELMIR-GATE/1.31/gate.fwu"), testsupport::FirmwareImage(4000, 56, QStringLiteral("1.31"))},
             {QStringLiteral("updates/firmwares/PELMIR-GATE/1.31/PELMIR_GATE_bus2.sii"), bus2},
             {QStringLiteral("updates/firmwares/PELMIR-GATE/1.31/PELMIR_GATE_bus1.sii"), FBus1Esi}},
            error))
            << error.toStdString();
    }

    QByteArray FBus1Esi;
    QString FGatePackage;
};

TEST_F(E2EFirmwareGateRoad, TheGateTakesItsImageAndItsBusOneInformationFileAndTheRescannedGridShowsTheRevision)
{
    using namespace firmware::ui;
    platform::station::TSimulatedEthercatChain* chain = Station().EthercatChain();
    ASSERT_NE(chain, nullptr);
    platform::station::TSimulatedEthercatSlave& gate = chain->Slave(0);
    ASSERT_EQ(gate.Identity().DeviceId, 250u);
    ASSERT_NO_FATAL_FAILURE(WriteGatePackage(gate.Identity().VendorId));
    std::vector<std::uint16_t> vendorWords;
    for (std::uint16_t w = 0x200; w < 0x220; ++w)
        vendorWords.push_back(gate.SiiWord(w));

    QStringList questions;
    auto sink = std::make_unique<core::TMessageBoxSink>();
    sink->SetOnMessageBox([&](core::TMessageBoxSinks&, const QString& AText, const QString&, int, int&) { questions << AText; });
    core::TMessageBoxSink* added = core::MessageBoxSinks()->Add(std::move(sink));
    struct TGateRow {
        QString Name, Status, Version, NewVersion, Revision, NewRevision;
    };
    const auto gateRow = [](TFirmwareUpgradeFrame& AFrame) {
        TGateRow row;
        for (int r = 1; r < AFrame.DevicesKVGrid()->StaticRowCount(); ++r)
            if (AFrame.CellText(fgcName, r).contains(QStringLiteral("GATE")))
                row = {AFrame.CellText(fgcName, r),        AFrame.CellText(fgcStatus, r),   AFrame.CellText(fgcFWVersion, r),
                       AFrame.CellText(fgcNewVersion, r), AFrame.CellText(fgcRevision, r), AFrame.CellText(fgcNewRevision, r)};
        return row;
    };
    TGateRow before, after;
    QStringList statusBefore, progressRows;
    QString progressLabel;
    RunProgram([&](app::TMainForm& AForm) {
        AForm.SetMenuModalRunner([&](QDialog& ADialog) -> int {
            auto* form = dynamic_cast<TFWUpgradeForm*>(&ADialog);
            if (form == nullptr)
                return ADialog.exec();
            form->show();
            TFirmwareUpgradeFrame& frame = *form->FirmwareUpgradeFrame();
            frame.SetOpenFileDialog([&](const QString&, const QString&, const QString&) { return FGatePackage; });
            frame.SelectFileButtonButtonClick();
            before = gateRow(frame);
            statusBefore = Column(frame, fgcStatus);
            auto* timer = new QTimer(form);
            timer->setInterval(50);
            QObject::connect(timer, &QTimer::timeout, form, [&, timer] {
                TFirmwareUpgradingForm* window = frame.UpgradingForm();
                if (window == nullptr || !window->CloseButton()->isEnabled())
                    return;
                window->RefreshTimerTimer();
                progressLabel = window->UpgradingStatusLabel()->text();
                for (const auto* row : window->Rows())
                    progressRows << row->Text() + QStringLiteral(": ") + row->Description();
                window->done(QDialog::Rejected);
                timer->deleteLater();
            });
            timer->start();
            frame.UpgradeButtonClick();
            after = gateRow(frame);
            Shoot(*form, QStringLiteral("firmware-dialog-gate-up-to-date"));
            form->hide();
            return QDialog::Rejected;
        });
        QAction* item = AForm.MenuItem(QStringLiteral("Firmware upgrade..."));
        ASSERT_NE(item, nullptr);
        item->trigger();
    });
    core::MessageBoxSinks()->Remove(added);

    // The gate alone is offered the package, with the revision of its bus-1 file.
    ASSERT_FALSE(before.Name.isEmpty()) << statusBefore.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(statusBefore.count(QStringLiteral("New version available")), 1) << statusBefore.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(before.Status, QStringLiteral("New version available"));
    EXPECT_EQ(before.Version, QStringLiteral("1.30"));
    EXPECT_EQ(before.NewVersion, QStringLiteral("1.31"));
    EXPECT_EQ(before.Revision, QString::number(0x00010002));
    EXPECT_EQ(before.NewRevision, QString::number(0x00010003));
    ASSERT_FALSE(questions.isEmpty());
    EXPECT_EQ(progressLabel, QStringLiteral("Upgrade succeeded.")) << progressRows.join(QStringLiteral(" | ")).toStdString();
    // Found again, the gate reports the new version and the revision its EEPROM now holds.
    EXPECT_EQ(after.Status, QStringLiteral("Up to date")) << after.Version.toStdString() << " " << after.Revision.toStdString();
    EXPECT_EQ(after.Version, QStringLiteral("1.31"));
    EXPECT_EQ(after.Revision, QString::number(0x00010003));

    // The image went over file transfer; the EEPROM holds the bus-1 file word for word, and the
    // vendor words beyond it (channels, sub type, flags, serial number) are as they were.
    EXPECT_EQ(gate.FoeWrites(), QStringList{QStringLiteral("Tavren.fwu")});
    EXPECT_EQ(gate.EntryValue(0x100A, 0), QByteArray("1.31"));
    QByteArray held;
    for (std::uint16_t w = 0; w < 512; ++w) {
        const std::uint16_t word = gate.SiiWord(w);
        held.append(char(word & 0xFF));
        held.append(char(word >> 8));
    }
    EXPECT_EQ(held, FBus1Esi);
    for (std::uint16_t w = 0x200; w < 0x220; ++w)
        EXPECT_EQ(gate.SiiWord(w), vendorWords[w - 0x200]) << w;
    // The modules behind the gate were left alone.
    for (int i = 1; i < chain->SlaveCount(); ++i)
        EXPECT_TRUE(chain->Slave(i).FoeWrites().isEmpty()) << i;
}

} // namespace
} // namespace velmora::e2etests
