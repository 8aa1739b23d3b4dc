// The upgrade engine over a device layer of test ports whose slaves carry scripted updaters: the
// states and selections that binding gives, the scan's quick connect and restore, the priority
// order of the item threads, the action handshake and the run's overall result.
#include "firmware/FirmwareUpgrade.h"

#include "firmware/AutomatedFWUpgrade.h"

#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "ethercat/SlaveLibraryUnit.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/ScriptedDeviceLayer.h"
#include "support/ZipFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora::firmware {
namespace {

using devices::TKVDaqFWUpdater;
using namespace velmora::firmware::firmwaretests;

class FirmwareUpgrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPreviousFolder = QDir::currentPath();
        // "GlobalSettings.xml" lies in the current folder.
        QDir::setCurrent(FDir.path());
        FController = std::make_unique<devices::TKVDaqController>();
        auto transport = std::make_unique<TScriptedInterface>();
        FInterface = transport.get();
        FController->DaqInterfaces().AddKVDaqInterface(std::move(transport));
        FEngine = std::make_unique<TFirmwareUpgrade>(FDir.filePath(QStringLiteral("extract")));
        FEngine->SetKVDaqController(FController.get());
    }
    void TearDown() override
    {
        FEngine.reset();
        FController.reset();
        QDir::setCurrent(FPreviousFolder);
    }

    // A connected port with one slave whose updater accepts AType.
    TScriptedSlave& AddDevice(const QString& AName, const QString& AType, const QString& AVersion, std::int32_t APriority = 0)
    {
        auto created = FInterface->CreatePort(AName, nullptr);
        auto* port = static_cast<TScriptedPort*>(created.get());
        FInterface->AddPort(std::move(created));
        port->Open();
        TScriptedSlave& slave = port->Slave(0);
        slave.Updater().Name = AName;
        slave.Updater().SerialNumber = AName + QStringLiteral("-SN");
        slave.Updater().Types = AType.isEmpty() ? QStringList() : QStringList{AType};
        slave.Updater().Version = AVersion;
        slave.Updater().Priority = APriority;
        slave.Updater().Journal = &FJournal;
        return slave;
    }

    // Loads a package whose items are (type, version) pairs, each with one file.
    void LoadPackage(const std::vector<std::pair<QString, QString>>& AItems)
    {
        QByteArray manifest = "<updates><firmwares>";
        std::vector<testsupport::TZipFixtureEntry> entries;
        for (const auto& [type, version] : AItems) {
            manifest += QStringLiteral("<item id=\"%1\" name=\"%1\"><versions stage=\"release\"><v version=\"%2\"><files>"
                                       "<file ind=\"0\">fw.bin</file></files></v></versions></item>")
                            .arg(type, version)
                            .toUtf8();
            entries.push_back({QStringLiteral("updates/firmwares/%1/%2/fw.bin").arg(type, version), version.toUtf8()});
        }
        manifest += "</firmwares></updates>";
        entries.insert(entries.begin(), {QStringLiteral("updates.xml"), manifest});
        const QString file = FDir.filePath(QStringLiteral("package%1.vzu").arg(++FPackages));
        QString error;
        ASSERT_TRUE(testsupport::MakeZipFixture(file, entries, error)) << error.toStdString();
        ASSERT_TRUE(FEngine->LoadFirmwarePackage(file));
    }

    TFWUpgradeDevice* Item(const QString& AName)
    {
        for (int i = 0; i < FEngine->UpgradeList().Count(); ++i)
            if (FEngine->UpgradeList().Items(i)->Name() == AName)
                return FEngine->UpgradeList().Items(i);
        ADD_FAILURE() << "no item " << AName.toStdString();
        return nullptr;
    }

    QTemporaryDir FDir;
    QString FPreviousFolder;
    core::TManualDispatcher FDispatcher;
    core::TMainThreadServices FServices{&FDispatcher};
    std::unique_ptr<devices::TKVDaqController> FController;
    TScriptedInterface* FInterface = nullptr;
    std::unique_ptr<TFirmwareUpgrade> FEngine;
    TUpgradeJournal FJournal;
    int FPackages = 0;
};

TEST_F(FirmwareUpgrade, BindingGivesStateAndSelection)
{
    struct TCase {
        const char* Name;
        const char* Type;
        const char* DeviceVersion;
        TFWUpgradeStatus Status;
        bool Selected;
    };
    const TCase cases[] = {
        {"older", "A", "1.2.3", usUpgrade, true},     {"newer", "B", "1.2.5", usDowngrade, false},
        {"same", "A", "1.2.4", usUpToDate, false},    {"blank", "A", "", usNotProgrammed, false},
        {"untyped", "", "1.0", usNotSupported, false}, {"unknown", "Z", "1.0", usUnknown, false},
    };
    for (const TCase& c : cases)
        AddDevice(QString::fromLatin1(c.Name), QString::fromLatin1(c.Type), QString::fromLatin1(c.DeviceVersion));
    LoadPackage({{QStringLiteral("A"), QStringLiteral("1.2.4")}, {QStringLiteral("B"), QStringLiteral("1.2.4")}});
    FEngine->BuildUpgradeList();
    // The untyped device supports nothing and is no group: it is not listed.
    EXPECT_EQ(FEngine->UpgradeList().Count(), 5);
    for (const TCase& c : cases) {
        if (QString::fromLatin1(c.Type).isEmpty())
            continue;
        SCOPED_TRACE(c.Name);
        TFWUpgradeDevice* item = Item(QString::fromLatin1(c.Name));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->UpgradeDeviceStatus(), c.Status);
        EXPECT_EQ(item->Selected(), c.Selected);
    }
    EXPECT_EQ(Item(QStringLiteral("older"))->LongName(), QStringLiteral("older (older-SN)"));
    EXPECT_EQ(Item(QStringLiteral("older"))->FWPackageVersion(), QStringLiteral("1.2.4"));
    EXPECT_EQ(FEngine->NoOfItemsSelected(), 1);
    EXPECT_TRUE(FEngine->IsAnyItemNotProgrammed());
}

TEST_F(FirmwareUpgrade, UserChoicesRebind)
{
    AddDevice(QStringLiteral("dev"), QStringLiteral("A"), QStringLiteral("1.5"));
    LoadPackage({{QStringLiteral("A"), QStringLiteral("1.4")}, {QStringLiteral("A"), QStringLiteral("1.6")}});
    FEngine->BuildUpgradeList();
    TFWUpgradeDevice* item = Item(QStringLiteral("dev"));
    ASSERT_EQ(item->DevicePackages().size(), 2U);
    EXPECT_EQ(item->UpgradeDeviceStatus(), usUpgrade);
    EXPECT_TRUE(item->Selected());

    // An older version from the list is kept; the selection stays as it was.
    item->SetDevicePackage(item->DevicePackages()[0]);
    EXPECT_EQ(item->FWPackageVersion(), QStringLiteral("1.4"));
    EXPECT_EQ(item->UpgradeDeviceStatus(), usDowngrade);
    EXPECT_TRUE(item->Selected());

    // A type without entries binds nothing: unknown and deselected.
    item->SetXMLDeviceType(QStringLiteral("NONE"));
    EXPECT_EQ(item->DevicePackage(), nullptr);
    EXPECT_EQ(item->UpgradeDeviceStatus(), usUnknown);
    EXPECT_FALSE(item->Selected());

    // A failed load leaves the package empty: unknown, deselected.
    item->SetXMLDeviceType(QStringLiteral("A"));
    EXPECT_TRUE(item->Selected());
    EXPECT_FALSE(FEngine->LoadFirmwarePackage(FDir.filePath(QStringLiteral("missing.vzu"))));
    EXPECT_EQ(item->UpgradeDeviceStatus(), usUnknown);
    EXPECT_FALSE(item->Selected());
}

TEST_F(FirmwareUpgrade, EqualVersionsCompareTheSlaveInformationRevision)
{
    // The revision sits at byte 24 of the slave-information file, little-endian.
    QByteArray sii(32, '\0');
    sii[24] = 7;
    const QByteArray manifest = R"(<updates><firmwares>
  <item id="ECAT_AB"><versions stage="release"><v version="1.0"><files>
    <file ind="0">fw.efw</file><esi ind="1">ecat_ab.sii</esi></files></v></versions></item>
  <item id="ECAT_CD"><versions stage="release"><v version="1.0"><files><file ind="0">fw.efw</file></files></v></versions></item>
</firmwares></updates>)";
    const QString file = FDir.filePath(QStringLiteral("ecat.vzu"));
    QString error;
    ASSERT_TRUE(testsupport::MakeZipFixture(file,
                                            {{QStringLiteral("updates.xml"), manifest},
                                             {QStringLiteral("updates/firmwares/ECAT_AB/1.0/fw.efw"), "ab"},
                                             {QStringLiteral("updates/firmwares/ECAT_AB/1.0/ecat_ab.sii"), sii},
                                             {QStringLiteral("updates/firmwares/ECAT_CD/1.0/fw.efw"), "cd"}},
                                            error))
        << error.toStdString();
    ethercat::TSlave slave;
    for (const char* type : {"ECAT_AB", "ECAT_CD"}) {
        TScriptedUpdater& updater =
            AddDevice(QString::fromLatin1(type), QString::fromLatin1(type), QStringLiteral("1.0")).Updater();
        updater.Slave = &slave;
        updater.SlaveFullName = QStringLiteral("Marokin ") + QString::fromLatin1(type);
        updater.Revision = QStringLiteral("5");
    }
    ASSERT_TRUE(FEngine->LoadFirmwarePackage(file));
    FEngine->BuildUpgradeList();
    EXPECT_EQ(Item(QStringLiteral("ECAT_AB"))->PackageRevisionNumber(), QStringLiteral("7"));
    EXPECT_EQ(Item(QStringLiteral("ECAT_AB"))->UpgradeDeviceStatus(), usUpgrade);
    EXPECT_TRUE(Item(QStringLiteral("ECAT_AB"))->Selected());
    EXPECT_TRUE(Item(QStringLiteral("ECAT_CD"))->PackageRevisionNumber().isEmpty());
    EXPECT_EQ(Item(QStringLiteral("ECAT_CD"))->UpgradeDeviceStatus(), usUpToDate);
    EXPECT_TRUE(FEngine->IsEEPROMUpgradePossible());
}

TEST_F(FirmwareUpgrade, ReadOnlyItemsStayUnselected)
{
    AddDevice(QStringLiteral("locked"), QStringLiteral("A"), QStringLiteral("1.0")).Updater().ReadOnly = true;
    LoadPackage({{QStringLiteral("A"), QStringLiteral("2.0")}});
    FEngine->BuildUpgradeList();
    TFWUpgradeDevice* item = Item(QStringLiteral("locked"));
    EXPECT_EQ(item->UpgradeDeviceStatus(), usUpgrade);
    item->SetSelected(true);
    EXPECT_FALSE(item->Selected());
}

TEST_F(FirmwareUpgrade, AnUnconnectedPortIsQuickConnectedForTheScanAndRestored)
{
    TScriptedSlave& closed = AddDevice(QStringLiteral("closed"), QStringLiteral("A"), QStringLiteral("1.0"));
    auto* closedPort = static_cast<TScriptedPort*>(closed.InterfacePort());
    closedPort->Disconnect();
    closedPort->Calls.clear();
    // A connected port on which one visible slave does not answer.
    TScriptedSlave& open = AddDevice(QStringLiteral("open"), QStringLiteral("A"), QStringLiteral("1.0"));
    auto* openPort = static_cast<TScriptedPort*>(open.InterfacePort());
    openPort->AddSlave(4, QStringLiteral("second"), 1);
    static_cast<TScriptedSlave&>(*openPort->Slaves(1)).Unreachable = true;
    TScriptedSlave& steady = AddDevice(QStringLiteral("steady"), QStringLiteral("A"), QStringLiteral("1.0"));
    auto* steadyPort = static_cast<TScriptedPort*>(steady.InterfacePort());

    FEngine->BuildUpgradeList();
    EXPECT_EQ(closedPort->Calls, (QStringList{QStringLiteral("quick"), QStringLiteral("disconnect")}));
    EXPECT_FALSE(closedPort->Connected());
    EXPECT_EQ(openPort->Calls, (QStringList{QStringLiteral("disconnect"), QStringLiteral("quick"), QStringLiteral("disconnect"),
                                            QStringLiteral("connect")}));
    EXPECT_TRUE(openPort->Connected());
    EXPECT_TRUE(steadyPort->Calls.isEmpty());
    EXPECT_NE(Item(QStringLiteral("closed")), nullptr);
    EXPECT_NE(Item(QStringLiteral("open")), nullptr);
}

TEST_F(FirmwareUpgrade, ModulesRunTogetherAndTheirDeviceAfterBothEvenAfterAFailure)
{
    // Each module waits until the other has started, so they must run at the same time.
    auto together = [this](const QString& AOther, std::int32_t AResult) {
        return [this, AOther, AResult](TScriptedUpdater&) {
            return FJournal.WaitFor(AOther + QStringLiteral(" start")) ? AResult : 99;
        };
    };
    AddDevice(QStringLiteral("device"), QStringLiteral("DEV"), QStringLiteral("1.0"), 0);
    AddDevice(QStringLiteral("module1"), QStringLiteral("MOD"), QStringLiteral("1.0"), 1).Updater().Run =
        together(QStringLiteral("module2"), 0);
    AddDevice(QStringLiteral("module2"), QStringLiteral("MOD"), QStringLiteral("1.0"), 1).Updater().Run =
        together(QStringLiteral("module1"), devices::ur_FlashWrite);
    AddDevice(QStringLiteral("other port"), QStringLiteral("DEV"), QStringLiteral("1.0"), 0);
    LoadPackage({{QStringLiteral("DEV"), QStringLiteral("2.0")}, {QStringLiteral("MOD"), QStringLiteral("2.0")}});
    FEngine->BuildUpgradeList();
    ASSERT_EQ(FEngine->NoOfItemsSelected(), 4);

    FEngine->StartUpgradeDevices();
    EXPECT_FALSE(FEngine->StopUpgradeDevices());
    EXPECT_FALSE(FEngine->IsUpgrading());
    const QStringList events = FJournal.Snapshot();
    ASSERT_EQ(events.size(), 8) << events.join(QStringLiteral(", ")).toStdString();
    for (const QString& device : {QStringLiteral("device"), QStringLiteral("other port")})
        for (const QString& module : {QStringLiteral("module1"), QStringLiteral("module2")})
            EXPECT_GT(events.indexOf(device + QStringLiteral(" start")), events.indexOf(module + QStringLiteral(" end")))
                << events.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(Item(QStringLiteral("module1"))->UpgradingResult(), 0);
    EXPECT_EQ(Item(QStringLiteral("module2"))->UpgradingResult(), devices::ur_FlashWrite);
    EXPECT_EQ(Item(QStringLiteral("device"))->UpgradingResult(), 0);
    EXPECT_EQ(Item(QStringLiteral("device"))->UpgradeDeviceStatus(), usProcessing);
    const TScriptedUpdater& updater =
        static_cast<TScriptedUpdater&>(*Item(QStringLiteral("device"))->FWUpdater());
    EXPECT_EQ(updater.Files, QStringList{FEngine->ExtractionDir() + QStringLiteral("/updates/firmwares/DEV/2.0/fw.bin")});
    EXPECT_EQ(updater.PackageVersion, QStringLiteral("2.0"));
}

TEST_F(FirmwareUpgrade, AnActionBlocksOnlyItsItem)
{
    TScriptedSlave& asking = AddDevice(QStringLiteral("asking"), QStringLiteral("A"), QStringLiteral("1.0"));
    asking.Updater().Run = [](TScriptedUpdater& AUpdater) {
        AUpdater.UpdateStatus(devices::ps_Erasing);
        return AUpdater.DoUpdateAction(devices::ua_FlashAllImage) ? 0 : devices::ur_Canceled;
    };
    AddDevice(QStringLiteral("quiet"), QStringLiteral("A"), QStringLiteral("1.0"));
    LoadPackage({{QStringLiteral("A"), QStringLiteral("2.0")}});
    FEngine->BuildUpgradeList();
    FEngine->StartUpgradeDevices();
    TFWUpgradeDevice* item = Item(QStringLiteral("asking"));
    ASSERT_TRUE(FJournal.WaitFor(QStringLiteral("quiet end")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!item->DoUpgradingAction() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(item->DoUpgradingAction());
    EXPECT_EQ(item->UpgradingAction(), devices::ua_FlashAllImage);
    EXPECT_EQ(item->UpgradingStatus(), devices::ps_Erasing);
    EXPECT_TRUE(item->IsUpgrading());
    // The other item's thread ends while the question is still open.
    while (Item(QStringLiteral("quiet"))->IsUpgrading() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(Item(QStringLiteral("quiet"))->IsUpgrading());
    EXPECT_TRUE(item->IsUpgrading());
    item->AnswerUpgradingAction(false);
    EXPECT_FALSE(FEngine->StopUpgradeDevices());
    EXPECT_EQ(item->UpgradingResult(), devices::ur_Canceled);
    EXPECT_EQ(item->UpgradingResultDescription(), QStringLiteral("Canceled"));
}

TEST_F(FirmwareUpgrade, RunResults)
{
    struct TCase {
        const char* Name;
        std::function<std::int32_t(TScriptedUpdater&)> Run;
        bool StopResult;
        std::int32_t ItemResult;
    };
    const TCase cases[] = {
        {"all fine", [](TScriptedUpdater&) { return 0; }, true, 0},
        {"reconnect failed", [](TScriptedUpdater&) { return devices::ur_ConnectionFailed; }, false, 9},
        {"raises", [](TScriptedUpdater&) -> std::int32_t { throw std::runtime_error("broken"); }, false, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        AddDevice(QString::fromLatin1(c.Name), QStringLiteral("A"), QStringLiteral("1.0")).Updater().Run = c.Run;
        LoadPackage({{QStringLiteral("A"), QStringLiteral("2.0")}});
        FEngine->BuildUpgradeList();
        for (int i = 0; i < FEngine->UpgradeList().Count(); ++i)
            FEngine->UpgradeList().Items(i)->SetSelected(FEngine->UpgradeList().Items(i)->Name() == QString::fromLatin1(c.Name));
        FEngine->StartUpgradeDevices();
        EXPECT_EQ(FEngine->StopUpgradeDevices(), c.StopResult);
        EXPECT_EQ(Item(QString::fromLatin1(c.Name))->UpgradingResult(), c.ItemResult);
    }
    // Nothing selected: nothing runs, and nothing failed.
    for (int i = 0; i < FEngine->UpgradeList().Count(); ++i)
        FEngine->UpgradeList().Items(i)->SetSelected(false);
    FEngine->StartUpgradeDevices();
    EXPECT_FALSE(FEngine->IsUpgrading());
    EXPECT_TRUE(FEngine->StopUpgradeDevices());
}

TEST_F(FirmwareUpgrade, ASelectedItemWithoutAnEntryIsNotStarted)
{
    AddDevice(QStringLiteral("orphan"), QStringLiteral("NONE"), QStringLiteral("1.0"));
    LoadPackage({{QStringLiteral("A"), QStringLiteral("2.0")}});
    FEngine->BuildUpgradeList();
    TFWUpgradeDevice* item = Item(QStringLiteral("orphan"));
    item->SetSelected(true);
    ASSERT_TRUE(item->Selected());
    FEngine->StartUpgradeDevices();
    EXPECT_FALSE(FEngine->StopUpgradeDevices());
    EXPECT_TRUE(item->NotStarted());
    EXPECT_EQ(item->UpgradingResult(), devices::ur_FilesNotFound);
    EXPECT_TRUE(FJournal.Snapshot().isEmpty());
}

TEST_F(FirmwareUpgrade, TheTotalPercentageRoundsHalvesToEven)
{
    struct TCase {
        std::int32_t First, Second;
        std::int32_t Total;
    };
    // Two selected items of four: the sum is divided by four, halves go to the even neighbour.
    const TCase cases[] = {{1, 1, 0}, {3, 3, 2}, {5, 5, 2}, {25, 25, 12}, {100, 50, 38}, {100, 100, 50}};
    for (int i = 0; i < 4; ++i)
        AddDevice(QStringLiteral("item%1").arg(i), QStringLiteral("A"), QStringLiteral("1.0"));
    LoadPackage({{QStringLiteral("A"), QStringLiteral("2.0")}});
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.First << " " << c.Second);
        FEngine->BuildUpgradeList();
        ASSERT_EQ(FEngine->UpgradeList().Count(), 4);
        const std::int32_t percents[] = {c.First, c.Second};
        for (int i = 0; i < 2; ++i)
            static_cast<TScriptedUpdater&>(*FEngine->UpgradeList().Items(i)->FWUpdater()).Run =
                [percent = percents[i]](TScriptedUpdater& AUpdater) {
                    AUpdater.SetFilesSize(100);
                    AUpdater.SetProgress(percent);
                    return 0;
                };
        FEngine->UpgradeList().Items(2)->SetSelected(false);
        FEngine->UpgradeList().Items(3)->SetSelected(false);
        FEngine->StartUpgradeDevices();
        FEngine->StopUpgradeDevices();
        EXPECT_EQ(TAutomatedFWUpgradeProcedure::TotalPercent(FEngine->UpgradeList()), c.Total);
    }
}

TEST_F(FirmwareUpgrade, TheLastLoadedPackageIsRemembered)
{
    LoadPackage({{QStringLiteral("A"), QStringLiteral("2.0")}});
    const QString loaded = FEngine->SelectedFWPackageName();
    EXPECT_TRUE(loaded.endsWith(QStringLiteral("package1.vzu")));
    FEngine.reset();
    TFirmwareUpgrade again(FDir.filePath(QStringLiteral("extract")));
    EXPECT_EQ(again.SelectedFWPackageName(), loaded);
}

} // namespace
} // namespace velmora::firmware
