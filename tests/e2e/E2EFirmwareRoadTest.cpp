// The firmware road on the default station: a robot with curl over TLS on 127.0.0.1 has the
// station upgraded with a package made at test time (zip by Python, HEX files by objcopy): the
// status is 308 while the run goes on and 300 once the devices are listed again, the rack's two
// amplifier modules are programmed before their device, and the list and the devices themselves
// then show and hold the new firmware.
#include "e2e/E2EFixture.h"
#include "e2e/E2ERemoteRobot.h"

#include "app/services/RemoteServerUnit.h"
#include "core/FirmwareFolders.h"
#include "core/options/AuthKeyUnit.h"
#include "platform/station/usb/SimulatedFirmwareHeader.h"
#include "support/FirmwareFiles.h"
#include "support/ZipFixtures.h"

#include <QDomElement>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>

#include <map>
#include <mutex>

namespace velmora::e2etests {
namespace {

// The settings hold only this key's digest, while the robot sends the key itself in LOG_IN, so
// both places have to use this constant.
const QString KE2EFirmwareRobotKey = QStringLiteral("firmware-robot-key-4K");

// A device of the remote device list: its firmware and that of its modules by module name.
struct TE2EListedDevice {
    QString FWVersion;
    // Keyed by module name, so two modules of the same name would collapse into one entry; the
    // size checks of 2 in the test therefore also require the names to differ.
    std::map<QString, QString> Modules;
};

// Turns a DEVICE_LIST reply into a map keyed by motherboard serial number. A reply without a
// "devices" element gives an empty map, since Qt returns null elements and the loop never starts.
// A missing child element reads as an empty string, and a repeated serial number overwrites the
// earlier firmware version and merges the modules.
std::map<QString, TE2EListedDevice> E2EFirmwareListedDevices(const app::remotetests::TRemoteReply& AReply)
{
    std::map<QString, TE2EListedDevice> result;
    const QDomElement devicesNode = AReply.Data().firstChildElement(QStringLiteral("devices"));
    for (QDomElement device = devicesNode.firstChildElement(QStringLiteral("device")); !device.isNull();
         device = device.nextSiblingElement(QStringLiteral("device"))) {
        // The reference stays valid while the modules are filled in, because std::map does not
        // move its entries.
        TE2EListedDevice& listed =
            result[device.firstChildElement(QStringLiteral("motherboardserialnumber")).text()];
        listed.FWVersion = device.firstChildElement(QStringLiteral("fwversion")).text();
        const QDomElement modules = device.firstChildElement(QStringLiteral("modules"));
        for (QDomElement module = modules.firstChildElement(QStringLiteral("module")); !module.isNull();
             module = module.nextSiblingElement(QStringLiteral("module")))
            listed.Modules[module.firstChildElement(QStringLiteral("name")).text()] =
                module.firstChildElement(QStringLiteral("fwversion")).text();
    }
    return result;
}

// Mirrors the bits within each byte and leaves the byte order alone: the lowest bit is taken first
// and pushed up by the later shifts, so 0xB0 (10110000) becomes 0x0D (00001101). The parameter is
// a copy, so the caller's image stays as it was for later comparisons.
QByteArray E2EFirmwareBitReversed(QByteArray ABytes)
{
    for (char& byte : ABytes) {
        const auto value = static_cast<std::uint8_t>(byte);
        std::uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            reversed = static_cast<std::uint8_t>((reversed << 1) | ((value >> bit) & 1u));
        byte = static_cast<char>(reversed);
    }
    return ABytes;
}

// What happened on the station, in order, across the upgrade threads.
struct TE2EFirmwareJournal {
    // Guards Events: both Add and Snapshot take it, so a listener may add from another thread
    // while the list is read.
    std::mutex Lock;
    QStringList Events;
    // Keeps only the first occurrence of an event, at its original position. Listeners can fire
    // many times for one upgrade, and the test relies on one entry per event to check both count
    // and order.
    void Add(const QString& AEvent)
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (!Events.contains(AEvent))
            Events << AEvent;
    }
    // Returns a copy made under the lock, so the caller can go through it without holding the
    // lock.
    QStringList Snapshot()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Events;
    }
};

class E2EFirmwareRoad : public E2EProgram {
protected:
    // The folder and the firmware override are set before the base class sets up. GoogleTest runs
    // TearDown even after a skip or a fatal failure here, so TearDown has to cope with a SetUp
    // that stopped early.
    void SetUp() override
    {
        if (!testsupport::HasObjcopy())
            GTEST_SKIP() << "objcopy (binutils) is not installed";
        FPreviousFolder = QDir::currentPath();
        QDir::setCurrent(FDir.path()); // "GlobalSettings.xml" lies in the current folder
        core::SetFirmwareWorkingFolderOverride(FDir.filePath(QStringLiteral("FirmwareWork")));
        E2EProgram::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(testsupport::WriteServerPemFile(FTls, FDir.filePath(QStringLiteral("certificate.pem"))));
        // Sets FPackage, which ApplyLaboratorySettings passes to the options, so the package must
        // exist before those settings are applied.
        ASSERT_NO_FATAL_FAILURE(WritePackage());
    }

    void TearDown() override
    {
        E2EProgram::TearDown();
        core::SetFirmwareWorkingFolderOverride(QString());
        // The folder is empty when SetUp skipped before saving it; then the current folder was
        // never changed and there is nothing to restore.
        if (!FPreviousFolder.isEmpty())
            QDir::setCurrent(FPreviousFolder);
    }

    void ApplyLaboratorySettings(app::TMainForm& AForm) override
    {
        E2EProgram::ApplyLaboratorySettings(AForm);
        core::TCalOptions& options = AForm.CalOptions();
        options.SetLocation(QStringLiteral("Calibration laboratory 2"));
        options.SetRemoteServerEnabled(true);
        // Port 0 lets the system choose a free port; Robot() asks the running server which one it
        // got.
        options.SetRemoteServerPort(0);
        options.RemoteServerAuthKeys().AddKey(core::TAuthKeyUtils::KeyDigest(KE2EFirmwareRobotKey), QStringLiteral("robot"));
        // The package of the laboratory's last download; only what is newer is installed.
        options.SetFirmwarePackageCheckForUpdates(false);
        options.SetFirmwarePackageFile(FPackage);
        options.SetFirmwareUpgradeMode(core::fumUpgradeOnly);
    }

    // The package: a new bitstream with its boot image for the USB devices (device id 4 with an
    // Artix-7), new firmware for the rack's IEPE and LV modules.
    void WritePackage()
    {
        // The images stay in fields because the test compares them byte for byte with what the
        // devices hold at the end.
        FBootImage = testsupport::FirmwareImage(1024, 41);
        FBitstream = testsupport::FirmwareImage(5000, 42, QStringLiteral("7.3.14.200"));
        FIepeImage = testsupport::FirmwareImage(16384, 43, QStringLiteral("2.1"));
        FLvImage = testsupport::FirmwareImage(16384, 44, QStringLiteral("2.2"));
        // Puts 1536 zero bytes in front of the image so that it starts at flash offset 1536, where
        // the test later looks for it. The lambda returns a value, so it can only use EXPECT; a
        // file that cannot be read gives an empty array.
        const auto hex = [this](const QString& AName, const QByteArray& AImage) {
            const QString path = FDir.filePath(AName);
            EXPECT_TRUE(testsupport::WriteIntelHex(QByteArray(1536, '\0') + AImage, path + QStringLiteral(".bin"),
                                                   path + QStringLiteral(".hex")));
            QFile file(path + QStringLiteral(".hex"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Ids, versions and file names here have to agree with the paths in the zip below, which
        // follow updates/firmwares/id/version/file.
        const QByteArray manifest =
            "<updates><firmwares>"
            "<item id=\"ORBEN-CDA\" name=\"ORBEN-CDA\"><versions stage=\"release\"><v version=\"7.3.14.200\"><files>"
            "<file ind=\"0\">fx2.iic</file><file ind=\"1\">fpga.bit</file></files></v></versions></item>"
            "<item id=\"ORBEN-MODULE-IEPE\" name=\"IEPE module\"><versions stage=\"release\"><v version=\"2.1\"><files>"
            "<file ind=\"0\">iepe.hex</file></files></v></versions></item>"
            "<item id=\"ORBEN-MODULE-LV\" name=\"LV module\"><versions stage=\"release\"><v version=\"2.2\"><files>"
            "<file ind=\"0\">lv.hex</file></files></v></versions></item>"
            "</firmwares></updates>";
        FPackage = FDir.filePath(QStringLiteral("StationFirmware.vzu"));
        QString error;
        ASSERT_TRUE(testsupport::MakeZipFixture(
            FPackage,
            {{QStringLiteral("updates.xml"), manifest},
             {QStringLiteral("updates/firmwares/ORBEN-CDA/7.3.14.200/fx2.iic"), FBootImage},
             {QStringLiteral("updates/firmwares/ORBEN-CDA/7.3.14.200/fpga.bit"), FBitstream},
             {QStringLiteral("updates/firmwares/ORBEN-MODULE-IEPE/2.1/iepe.hex"), hex(QStringLiteral("iepe"), FIepeImage)},
             {QStringLiteral("updates/firmwares/ORBEN-MODULE-LV/2.2/lv.hex"), hex(QStringLiteral("lv"), FLvImage)}},
            error))
            << error.toStdString();
    }


    // Call this from within RunProgram, as the address needs the port of the server that is
    // already listening.
    TE2ERemoteRobot Robot(app::TMainForm& AForm)
    {
        EXPECT_TRUE(AForm.RemoteServer().Active());
        return TE2ERemoteRobot(FTls.CaCertFile,
                               QStringLiteral("https://127.0.0.1:%1/").arg(AForm.RemoteServer().ListeningPort()),
                               FDir.filePath(QStringLiteral("robot")), &E2EFirmwareRoad::ServeMainThreadUntil);
    }

    QString FPreviousFolder;
    QString FPackage;
    QByteArray FBootImage, FBitstream, FIepeImage, FLvImage;
};

TEST_F(E2EFirmwareRoad, ARobotHasTheStationUpgradedModulesFirstAndTheListShowsTheNewFirmware)
{
    platform::station::TSimulatedUsbDevice& rack = *Station().Devices()[0];
    platform::station::TSimulatedAmplBus& bus = rack.Fpga().AmplBus();
    // The remote list is looked up by serial number in upper-case hexadecimal, so the numbers are
    // written that way here.
    const QString rackSerial = QString::number(app::StationDeviceSerial[0], 16).toUpper();
    const QString sliceSerial = QString::number(app::StationDeviceSerial[1], 16).toUpper();
    // The order of what the station sees: a module starting new firmware, the rack's boot EEPROM
    // being written.
    TE2EFirmwareJournal journal;
    // Filters for the two package versions, 2.1 as 0x0201 and 2.2 as 0x0202, so memory changes
    // under the old firmware leave no entry. Slot 0 with 2.1 gives "module 0 runs 0201".
    const int moduleListener = bus.MemoryListeners().Add([&journal, &bus](std::int32_t ASlot) {
        const auto module = bus.Module(ASlot);
        if (module && (module->FWVersion == 0x0201 || module->FWVersion == 0x0202))
            journal.Add(QStringLiteral("module %1 runs %2").arg(ASlot).arg(module->FWVersion, 4, 16, QLatin1Char('0')));
    });
    // Copied before the program starts, so the listener can tell a changed boot area from writes
    // that leave these 1024 bytes as they were. The first differing byte already counts, which
    // marks the start of the write rather than its end.
    const QByteArray bootBefore = rack.Eeprom().Read(0, 1024);
    const int eepromListener = rack.Eeprom().ChangeListeners().Add([&journal, &rack, bootBefore]() {
        if (rack.Eeprom().Read(0, 1024) != bootBefore)
            journal.Add(QStringLiteral("rack boot image written"));
    });

    RunProgram([&](app::TMainForm& AForm) {
        TE2ERemoteRobot robot = Robot(AForm);
        const QString token =
            robot.Ask(QStringLiteral("LOG_IN"), QStringLiteral("<key>%1</key>").arg(KE2EFirmwareRobotKey))
                .Reply.DataText(QStringLiteral("auth/token"));
        // A failed ASSERT leaves only this lambda; the code after RunProgram, including the
        // removal of the listeners, still runs.
        ASSERT_EQ(token.size(), 32);
        EXPECT_EQ(robot.Ask(QStringLiteral("DEVICE_REFRESH"), QString(), token).Reply.Code(), app::rcSuccess);
        std::map<QString, TE2EListedDevice> before =
            E2EFirmwareListedDevices(robot.Ask(QStringLiteral("DEVICE_LIST"), QString(), token).Reply);
        // Checked before indexing, because operator[] would quietly insert an empty device for an
        // unknown serial number.
        ASSERT_EQ(before.count(rackSerial), 1u);
        EXPECT_EQ(before[rackSerial].FWVersion, QStringLiteral("7.3.13.200"));
        ASSERT_EQ(before[rackSerial].Modules.size(), 2u);
        for (const auto& [name, version] : before[rackSerial].Modules)
            EXPECT_EQ(version, QStringLiteral("2.0")) << name.toStdString();

        EXPECT_EQ(robot.Ask(QStringLiteral("FW_UPGRADE"), QString(), token).Reply.Code(), app::rcSuccess);
        // 308 while the run goes on, 300 once the devices are listed again (at most 300 s).
        bool seenRunning = false;
        int status = 0;
        QElapsedTimer timer;
        timer.start();
        // A 300 ends the wait only after a 308 was seen, so a reading taken before the run starts
        // is not mistaken for its end. If 308 never shows up, the loop lasts the full 300 s and
        // the check on seenRunning fails.
        while (timer.elapsed() < 300000) {
            status = robot.Ask(QStringLiteral("GET_VELMORA_STATUS"), QString(), token).Reply.Code();
            seenRunning = seenRunning || status == 308;
            if (seenRunning && status == 300)
                break;
            // The condition is never true, so this waits about 200 ms between polls while still
            // serving the main thread.
            ServeMainThreadUntil([]() { return false; }, 200);
        }
        EXPECT_TRUE(seenRunning);
        ASSERT_EQ(status, 300) << AForm.LabelErr()->text().toStdString();
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));

        std::map<QString, TE2EListedDevice> after =
            E2EFirmwareListedDevices(robot.Ask(QStringLiteral("DEVICE_LIST"), QString(), token).Reply);
        ASSERT_EQ(after.count(rackSerial), 1u);
        EXPECT_EQ(after[rackSerial].FWVersion, QStringLiteral("7.3.14.200"));
        ASSERT_EQ(after[rackSerial].Modules.size(), 2u);
        QStringList moduleVersions;
        for (const auto& [name, version] : after[rackSerial].Modules)
            moduleVersions << version;
        // The map is ordered by module name, not by version, so the versions are sorted before
        // comparing.
        moduleVersions.sort();
        EXPECT_EQ(moduleVersions, (QStringList{QStringLiteral("2.1"), QStringLiteral("2.2")}));
        // The second device's entry is optional here; its contents are checked directly on the
        // simulated device further down.
        if (after.count(sliceSerial) == 1) {
            EXPECT_EQ(after[sliceSerial].FWVersion, QStringLiteral("7.3.14.200"));
        }
    }, {QStringLiteral("--mode=automation")});
    // The listeners hold references to the local journal, which ends with this test body, so they
    // must be gone before then.
    bus.MemoryListeners().Remove(moduleListener);
    rack.Eeprom().ChangeListeners().Remove(eepromListener);

    // Both modules started their new firmware before the rack's own upgrade began.
    const QStringList events = journal.Snapshot();
    // One entry for each of the two modules and one for the rack. With exactly three, the rack
    // being last proves both modules came before it, whichever module was first.
    ASSERT_EQ(events.size(), 3) << events.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(events.last(), QStringLiteral("rack boot image written")) << events.join(QStringLiteral(", ")).toStdString();

    // The devices hold the files: boot image and bit-reversed bitstream in both USB devices, each
    // module's image behind its bootloader.
    for (const auto& device : Station().Devices()) {
        EXPECT_EQ(device->Eeprom().Read(0, 1024), FBootImage);
        EXPECT_EQ(device->BridgeChip().FlashRead(0, std::uint32_t(FBitstream.size())), E2EFirmwareBitReversed(FBitstream));
        EXPECT_EQ(device->Fpga().FirmwareVersion(), 0x07030EC8u);
    }
    for (std::int32_t slot : {0, 1}) {
        const auto module = bus.Module(slot);
        ASSERT_TRUE(module);
        // The image is chosen by the module's type rather than its slot, type 1 taking the IEPE
        // image and the other the LV image.
        const QByteArray expected = module->ModuleType == 1 ? FIepeImage : FLvImage;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(module->Memory.Flash.data() + 1536), expected.size()), expected)
            << "slot " << slot;
    }
    // The run is driven by the robot alone, so no dialog may have come up along the way.
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace velmora::e2etests
