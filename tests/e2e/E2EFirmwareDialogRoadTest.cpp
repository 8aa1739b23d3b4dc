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
    // The slave-information image of a module of device id ADeviceId with revision ARevision: the
    // configuration area with its checksum (CRC-8, polynomial 0x07, start 0xFF, over words 0-6),
    // the identity, and a pattern standing for the categories, ASize bytes (1024 as the EEPROM
    // image takes them).
    static QByteArray ModuleEsi(std::uint32_t AVendorId, std::uint32_t ADeviceId, std::uint32_t ARevision, int ASize = 1024)
    {
        QByteArray image(ASize, '\0');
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
        put32(20, ADeviceId);
        put32(24, ARevision);
        for (int i = 128; i < image.size(); ++i)
            image[i] = char((i * 7 + 3) & 0xFF);
        return image;
    }
    static QByteArray GateEsi(std::uint32_t AVendorId, std::uint32_t ARevision) { return ModuleEsi(AVendorId, 250, ARevision); }

    // The grid row whose name contains ANamePart.
    struct TGridRow {
        QString Name, Status, Version, NewVersion, Revision, NewRevision;
    };
    static TGridRow GridRow(firmware::ui::TFirmwareUpgradeFrame& AFrame, const QString& ANamePart)
    {
        using namespace firmware::ui;
        TGridRow row;
        for (int r = 1; r < AFrame.DevicesKVGrid()->StaticRowCount(); ++r)
            if (AFrame.CellText(fgcName, r).contains(ANamePart))
                row = {AFrame.CellText(fgcName, r),        AFrame.CellText(fgcStatus, r),   AFrame.CellText(fgcFWVersion, r),
                       AFrame.CellText(fgcNewVersion, r), AFrame.CellText(fgcRevision, r), AFrame.CellText(fgcNewRevision, r)};
        return row;
    }

    // The first ABytes bytes of the slave's information EEPROM, word by word.
    static QByteArray SiiBytes(platform::station::TSimulatedEthercatSlave& ASlave, int ABytes = 1024)
    {
        QByteArray held;
        for (std::uint16_t w = 0; w < ABytes / 2; ++w) {
            const std::uint16_t word = ASlave.SiiWord(w);
            held.append(char(word & 0xFF));
            held.append(char(word >> 8));
        }
        return held;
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
    const auto gateRow = [](TFirmwareUpgradeFrame& AFrame) { return GridRow(AFrame, QStringLiteral("GATE")); };
    TGridRow before, after;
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
    EXPECT_EQ(SiiBytes(gate), FBus1Esi);
    for (std::uint16_t w = 0x200; w < 0x220; ++w)
        EXPECT_EQ(gate.SiiWord(w), vendorWords[w - 0x200]) << w;
    // The modules behind the gate were left alone.
    for (int i = 1; i < chain->SlaveCount(); ++i)
        EXPECT_TRUE(chain->Slave(i).FoeWrites().isEmpty()) << i;
}

// The rack's universal module upgraded from the dialog twice. Its first package carries the main
// image, the two images of its sub-modules and three slave-information files (its own for bus 1 and
// bus 2 and one of the eight-channel module): the images go over file transfer in the module's own
// order, each followed by its restart, its bus-1 file (the configuration and identity words alone)
// goes over the EEPROM's first words, the categories after them kept, and the rescanned grid shows
// the new version and revision. Its second package holds only the other module's information
// file: the module takes the image, the EEPROM is left as it is, and the progress window says
// that the upgrade failed.
class E2EFirmwareUniversalRoad : public E2EFirmwareGateRoad {
protected:
    struct TUniversalRun {
        TGridRow Before, After;
        QString ProgressLabel;
        QStringList ProgressRows;
    };

    static TGridRow UniversalRow(firmware::ui::TFirmwareUpgradeFrame& AFrame)
    {
        return GridRow(AFrame, QStringLiteral("4xUNI"));
    }

    // Opens "Firmware upgrade...", picks APackage, upgrades and closes the progress window once
    // its run is over.
    TUniversalRun UpgradeFromDialog(app::TMainForm& AForm, const QString& APackage)
    {
        using namespace firmware::ui;
        TUniversalRun run;
        AForm.SetMenuModalRunner([&](QDialog& ADialog) -> int {
            auto* form = dynamic_cast<TFWUpgradeForm*>(&ADialog);
            if (form == nullptr)
                return ADialog.exec();
            form->show();
            TFirmwareUpgradeFrame& frame = *form->FirmwareUpgradeFrame();
            frame.SetOpenFileDialog([&](const QString&, const QString&, const QString&) { return APackage; });
            frame.SelectFileButtonButtonClick();
            run.Before = UniversalRow(frame);
            auto* timer = new QTimer(form);
            timer->setInterval(50);
            QObject::connect(timer, &QTimer::timeout, form, [&, timer] {
                TFirmwareUpgradingForm* window = frame.UpgradingForm();
                if (window == nullptr || !window->CloseButton()->isEnabled())
                    return;
                window->RefreshTimerTimer();
                run.ProgressLabel = window->UpgradingStatusLabel()->text();
                for (const auto* row : window->Rows())
                    run.ProgressRows << row->Text() + QStringLiteral(": ") + row->Description() + QStringLiteral(" ") +
                                            row->RightText();
                window->done(QDialog::Rejected);
                timer->deleteLater();
            });
            timer->start();
            frame.UpgradeButtonClick();
            run.After = UniversalRow(frame);
            form->hide();
            return QDialog::Rejected;
        });
        QAction* item = AForm.MenuItem(QStringLiteral("Firmware upgrade..."));
        EXPECT_NE(item, nullptr);
        if (item != nullptr)
            item->trigger();
        // The runner above holds this call's locals.
        AForm.SetMenuModalRunner([](QDialog&) { return int(QDialog::Rejected); });
        return run;
    }

    void WriteUniversalPackages(std::uint32_t AVendorId)
    {
        FMainImage = testsupport::FirmwareImage(3000, 61, QStringLiteral("1.31"));
        // The sub-modules' images carry versions of their own, which the module does not report.
        FSubImage = testsupport::FirmwareImage(1500, 62, QStringLiteral("0.9"));
        FSubImage2 = testsupport::FirmwareImage(1200, 63, QStringLiteral("0.8"));
        FBus1Esi = ModuleEsi(AVendorId, 231, 0x00010003, 128);
        const QByteArray manifest =
            "<updates><firmwares>"
            "<item id=\"PELMIR-4xUNI\" name=\"PELMIR-4xUNI\"><versions stage=\"release\"><v version=\"1.31\"><files>"
            "<file ind=\"0\">uni4.fwu</file><file ind=\"1\">uni4sub.fwu</file><file ind=\"2\">uni4sub2.fwu</file>"
            "<esi ind=\"3\">PELMIR_8xUNI_bus1.sii</esi><esi ind=\"4\">PELMIR_4xUNI_bus2.sii</esi>"
            "<esi ind=\"5\">PELMIR_4xUNI_bus1.sii</esi></files></v></versions></item>"
            "</firmwares></updates>";
        FPackage = FDir.filePath(QStringLiteral("UniversalFirmware.vzu"));
        QString error;
        const QString folder = QStringLiteral("updates/firmwares/PELMIR-4xUNI/1.31/");
        ASSERT_TRUE(testsupport::MakeZipFixture(
            FPackage,
            {{QStringLiteral("updates.xml"), manifest},
             {folder + QStringLiteral("uni4.fwu"), FMainImage},
             {folder + QStringLiteral("uni4sub.fwu"), FSubImage},
             {folder + QStringLiteral("uni4sub2.fwu"), FSubImage2},
             {folder + QStringLiteral("PELMIR_8xUNI_bus1.sii"), ModuleEsi(AVendorId, 229, 0x00010004, 128)},
             {folder + QStringLiteral("PELMIR_4xUNI_bus2.sii"), ModuleEsi(AVendorId, 231, 0x00020003, 128)},
             {folder + QStringLiteral("PELMIR_4xUNI_bus1.sii"), FBus1Esi}},
            error))
            << error.toStdString();
        const QByteArray otherManifest =
            "<updates><firmwares>"
            "<item id=\"PELMIR-4xUNI\" name=\"PELMIR-4xUNI\"><versions stage=\"release\"><v version=\"1.32\"><files>"
            "<file ind=\"0\">uni4.fwu</file><esi ind=\"1\">PELMIR_8xUNI_bus1.sii</esi></files></v></versions></item>"
            "</firmwares></updates>";
        FOtherPackage = FDir.filePath(QStringLiteral("OtherModuleFile.vzu"));
        const QString otherFolder = QStringLiteral("updates/firmwares/PELMIR-4xUNI/1.32/");
        ASSERT_TRUE(testsupport::MakeZipFixture(
            FOtherPackage,
            {{QStringLiteral("updates.xml"), otherManifest},
             {otherFolder + QStringLiteral("uni4.fwu"), testsupport::FirmwareImage(3000, 64, QStringLiteral("1.32"))},
             {otherFolder + QStringLiteral("PELMIR_8xUNI_bus1.sii"), ModuleEsi(AVendorId, 229, 0x00010005, 128)}},
            error))
            << error.toStdString();
    }

    QByteArray FMainImage, FSubImage, FSubImage2;
    QString FOtherPackage;
};

TEST_F(E2EFirmwareUniversalRoad, TheModuleTakesItsImagesAndItsOwnBusOneFileAndRefusesAnotherModulesFile)
{
    platform::station::TSimulatedEthercatChain* chain = Station().EthercatChain();
    ASSERT_NE(chain, nullptr);
    platform::station::TSimulatedEthercatSlave& universal = chain->Slave(1);
    ASSERT_EQ(universal.Identity().DeviceId, 231u);
    ASSERT_NO_FATAL_FAILURE(WriteUniversalPackages(universal.Identity().VendorId));
    const QByteArray siiBefore = SiiBytes(universal);

    QStringList questions;
    auto sink = std::make_unique<core::TMessageBoxSink>();
    sink->SetOnMessageBox([&](core::TMessageBoxSinks&, const QString& AText, const QString&, int, int&) { questions << AText; });
    core::TMessageBoxSink* added = core::MessageBoxSinks()->Add(std::move(sink));
    TUniversalRun good, other;
    QByteArray siiAfterGood;
    QStringList writesAfterGood;
    std::vector<QByteArray> filesAfterGood;
    const QStringList uploadNames{QStringLiteral("Tavren.fwu"), QStringLiteral("PLMR4UNIuFW.fwu"), QStringLiteral("PLMR4UNIcuFW.fwu")};
    RunProgram([&](app::TMainForm& AForm) {
        good = UpgradeFromDialog(AForm, FPackage);
        siiAfterGood = SiiBytes(universal);
        writesAfterGood = universal.FoeWrites();
        for (const QString& name : uploadNames)
            filesAfterGood.push_back(universal.File(name));
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
        other = UpgradeFromDialog(AForm, FOtherPackage);
    });
    core::MessageBoxSinks()->Remove(added);

    // The package is offered to the module with the revision of its own bus-1 file.
    EXPECT_EQ(good.Before.Status, QStringLiteral("New version available")) << good.Before.Name.toStdString();
    EXPECT_EQ(good.Before.Version, QStringLiteral("1.30"));
    EXPECT_EQ(good.Before.NewVersion, QStringLiteral("1.31"));
    EXPECT_EQ(good.Before.Revision, QString::number(0x00010002));
    EXPECT_EQ(good.Before.NewRevision, QString::number(0x00010003));
    EXPECT_EQ(good.ProgressLabel, QStringLiteral("Upgrade succeeded.")) << good.ProgressRows.join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(good.ProgressRows.size(), 1) << good.ProgressRows.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(good.ProgressRows.front().endsWith(QStringLiteral(": Upgrade succeeded 100%"))) << good.ProgressRows.front().toStdString();
    EXPECT_EQ(good.After.Status, QStringLiteral("Up to date")) << good.After.Version.toStdString();
    EXPECT_EQ(good.After.Version, QStringLiteral("1.31"));
    EXPECT_EQ(good.After.Revision, QString::number(0x00010003));

    // The images landed under the module's upload names, the main one first; the module runs the
    // main image's version. The EEPROM holds the bus-1 file over its first words and what it held
    // beyond them.
    EXPECT_EQ(writesAfterGood, uploadNames);
    EXPECT_TRUE(filesAfterGood == (std::vector<QByteArray>{FMainImage, FSubImage, FSubImage2}));
    EXPECT_EQ(siiAfterGood.left(FBus1Esi.size()), FBus1Esi);
    EXPECT_EQ(siiAfterGood.mid(FBus1Esi.size()), siiBefore.mid(FBus1Esi.size()));
    EXPECT_TRUE(siiAfterGood.mid(FBus1Esi.size()).contains("PELMIRr-4xUNI"));
    for (int i = 0; i < chain->SlaveCount(); ++i)
        EXPECT_TRUE(i == 1 || chain->Slave(i).FoeWrites().isEmpty()) << i;

    // The second package has no information file of this module: the image goes, the EEPROM
    // phase finds nothing to write and the run fails.
    EXPECT_EQ(other.Before.Status, QStringLiteral("New version available")) << other.Before.Name.toStdString();
    EXPECT_EQ(other.Before.Version, QStringLiteral("1.31"));
    EXPECT_EQ(other.Before.NewVersion, QStringLiteral("1.32"));
    EXPECT_EQ(other.Before.NewRevision, QString());
    EXPECT_EQ(other.ProgressLabel, QStringLiteral("Upgrade failed")) << other.ProgressRows.join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(other.ProgressRows.size(), 1);
    EXPECT_TRUE(other.ProgressRows.front().contains(QStringLiteral(": Upgrade failed with error code: 2 [Unknown error]")))
        << other.ProgressRows.front().toStdString();
    EXPECT_EQ(universal.FoeWrites(), writesAfterGood + QStringList{QStringLiteral("Tavren.fwu")});
    EXPECT_EQ(other.After.Version, QStringLiteral("1.32"));
    EXPECT_EQ(SiiBytes(universal), siiAfterGood);
    EXPECT_EQ(other.After.Revision, QString::number(0x00010003));
}

} // namespace
} // namespace velmora::e2etests
