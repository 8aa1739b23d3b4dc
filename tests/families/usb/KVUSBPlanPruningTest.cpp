// What the USB device and module take from and write into the descriptor memory: the plan of a
// device that samples at most 50 kHz and the warranty flag. A simulated USB device of the device
// layer, found by the controller, is the interface slave.
#include "families/usb/OrbenTestDeviceUnit.h"

#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "devices/KVDadezFx2Module.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "erp/ERPSerial.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/MarokinFakes.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TestKindsUnit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::families::usb {
namespace {

using namespace velmora::procedure;

// Mixes rates at and above 50000 in three groups, plus one filter test above it, so that what
// PrepareDevice leaves shows which groups the limit touches. Names() turns the remaining tests
// into text for the comparison.
class TPruningModule : public TKVUSBDeviceModule {
public:
    using TKVUSBDeviceModule::TKVUSBDeviceModule;
    QString GetSerialNumber() const override { return QStringLiteral("P1"); }
    void PrepareCheck() override
    {
        // The pair 100000 and 50000 tests the boundary: a rate equal to the limit has to stay. The
        // high-voltage group gets only 200000, so it can vanish altogether, while the filter test
        // at 100000 shows that the rate alone does not decide.
        Add<TAITest>(tgAI, 100000);
        Add<TAITest>(tgAI, 50000);
        Add<TAIHVTest>(tgAIHV, 200000);
        Add<TNoiseFloorTest>(tgNoiseFloor, 50000);
        Add<TNoiseFloorTest>(tgNoiseFloor, 100000);
        Add<TLPFilterTest>(tgFilters, 100000);
    }
    // Keeps the order of Tests(), so comparing the lists also checks that pruning does not reorder
    // what it keeps. A group other than the three named is shown as "LP".
    QStringList Names() const
    {
        QStringList names;
        for (const auto& test : Tests()) {
            // The cast is to a reference, so a test that is not a TSRRangeTest throws
            // std::bad_cast instead of being left out of the list.
            const auto& range = dynamic_cast<const TSRRangeTest&>(*test);
            const char* group = test->TestGroupType() == tgAI     ? "AI"
                                : test->TestGroupType() == tgAIHV ? "HV"
                                : test->TestGroupType() == tgNoiseFloor ? "Noise"
                                                                        : "LP";
            names << QStringLiteral("%1 %2").arg(QLatin1String(group)).arg(range.SampleRate());
        }
        return names;
    }

private:
    // Rate and group are set before the move, because afterwards the list owns the test and the
    // local pointer is null.
    template <class T>
    void Add(TTestGroupType AGroup, std::int32_t ARate)
    {
        auto test = std::make_unique<T>();
        test->WithSampleRate(ARate);
        test->SetTestGroupType(AGroup);
        AddTest(std::move(test));
    }
};

class TPruningDevice : public TKVUSBTestDevice {
public:
    using TKVUSBTestDevice::TKVUSBTestDevice;
    QString GetDefaultProject() const override { return QStringLiteral("CalibratorProject.vzp"); }
    QString GetDefaultSetup() const override { return QStringLiteral("Testboard"); }
    void GetDeviceSerialNumber(QString& ASerialNumber) override { ASerialNumber = QStringLiteral("P"); }
};

class USBDescriptorDevice : public proceduretests::ProcedureOptionsFixture {
protected:
    // ASSERT_TRUE returns from SetUp at once, so an invalid temporary directory leaves logging
    // uninstalled.
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("USB"));
    }
    // Reads the file anew at each call, so a later call also sees entries written since. A file
    // that cannot be opened gives an empty text.
    QString ProcedureLogText() const
    {
        QFile file(FLogging->ProcedureLog().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The slave of a simulated device with the descriptor properties AProperties.
    devices::TKVDaqInterfaceSlave* FindSlave(std::uint32_t AProperties)
    {
        devices::devicetests::TDeviceIdentity identity;
        identity.Properties = AProperties;
        FUsbDevice = FLayer.AddDevice(1, identity);
        FController = std::make_unique<devices::TKVDaqController>();
        // Autodetection is off only while the queued work is pumped; the search itself is the
        // explicit Rescan and Update below.
        FController->DaqInterfaces().SetDisableAutodetection(true);
        FLayer.Dispatcher.Pump();
        FController->DaqInterfaces().SetDisableAutodetection(false);
        FController->Rescan();
        FController->Update();
        // Null tells the caller that no slave was found. The pointer comes from the controller's
        // list, so it must not be used once FController is reset.
        return FController->Slaves().empty() ? nullptr : FController->Slaves().front();
    }
    // The controller goes before the last pump, and the global logging pointer is cleared while
    // FLogging still exists, since members are destroyed only after TearDown.
    void TearDown() override
    {
        FController.reset();
        FLayer.Dispatcher.Pump();
        core::SetLogging(nullptr);
        ProcedureOptionsFixture::TearDown();
    }

    // Declaration order matters: FProgramFolder is initialised from FDir's path, and members are
    // destroyed in reverse, so the directory outlives the objects declared below it.
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();

    devices::devicetests::TDeviceLayerStation FLayer;
    std::shared_ptr<platform::station::TSimulatedUsbDevice> FUsbDevice;
    std::unique_ptr<devices::TKVDaqController> FController;
    std::unique_ptr<proceduretests::TMarokinFakeUnit> FUnit = proceduretests::MakeMarokinFakeUnit();
};

TEST_F(USBDescriptorDevice, ADeviceOf50kHzLosesItsFasterAIHVAndNoiseFloorTestsAndKeepsTheOthers)
{
    // Of the six tests the 50 kHz case loses AI 100000, HV 200000 and Noise 100000, which leaves
    // three. With no property set all six stay, which shows that the descriptor causes the loss.
    const struct {
        const char* Name;
        std::uint32_t Properties;
        QStringList Kept;
    } cases[] = {
        {"50 kHz", devices::PropMaxSR50kHz, {"AI 50000", "Noise 50000", "LP 100000"}},
        {"full rate", 0, {"AI 100000", "AI 50000", "HV 200000", "Noise 50000", "Noise 100000", "LP 100000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        devices::TKVDaqInterfaceSlave* slave = FindSlave(c.Properties);
        ASSERT_NE(slave, nullptr);
        ASSERT_NE(slave->MemoryModule(), nullptr);
        // Confirms that the property reached the memory module; otherwise a wrong list below could
        // not be told from a wrongly read descriptor.
        ASSERT_EQ(slave->MemoryModule()->IsMaxSR50kHz(), c.Properties != 0);
        TPruningDevice device(FUnit.get());
        device.SetInterfaceSlave(slave);
        auto& module = static_cast<TPruningModule&>(device.AddModule(std::make_unique<TPruningModule>(FUnit.get())));
        // The slave has to be set and the module added before this call, since the plan depends on
        // both.
        device.PrepareDevice(csCheck);
        EXPECT_EQ(module.Names(), c.Kept);
        // Losing tests must not cost the module its place: it still has some, so it stays enabled.
        ASSERT_EQ(device.EnabledModules().size(), 1u);
        // Ends this case's controller before FindSlave makes the next one; its assignment alone
        // would construct the new controller while the old one still lived.
        FController.reset();
        FLayer.Dispatcher.Pump();
    }
}

TEST_F(USBDescriptorDevice, TheWarrantyFlagFollowsTheERPAnswerAndAFailedStoreIsOnlyLogged)
{
    devices::TKVDaqInterfaceSlave* slave = FindSlave(0);
    ASSERT_NE(slave, nullptr);
    devices::TKVDadezMemoryModule* memory = slave->MemoryModule();
    ASSERT_NE(memory, nullptr);
    // The flag has to start false, or the check without a slave and the first store of true would
    // prove nothing.
    ASSERT_FALSE(memory->Has7YearWarranty());
    TPruningModule module(FUnit.get());
    erp::TERPSerial serial;
    module.SetERPSerial(&serial);

    // Without an interface slave nothing is written.
    serial.WithIsInWarranty(true);
    module.UpdateUnderWarrantyFlag();
    EXPECT_FALSE(memory->Has7YearWarranty());

    module.SetInterfaceSlave(slave);
    // Goes through setting, clearing and setting again, so both directions are stored. It ends on
    // true, which makes the false sent later a real change.
    for (const bool inWarranty : {true, false, true}) {
        SCOPED_TRACE(inWarranty);
        serial.WithIsInWarranty(inWarranty);
        module.UpdateUnderWarrantyFlag();
        memory->InitConnection(false); // read the record back from the device
        EXPECT_EQ(memory->Has7YearWarranty(), inWarranty);
    }
    // Has to come before the fault is injected, because the log accumulates and will then hold the
    // failure message.
    EXPECT_FALSE(ProcedureLogText().contains(QStringLiteral("warranty flag")));

    // The device refuses the write: the run goes on and the failure is in the procedure log.
    FUsbDevice->InjectFault({platform::station::sfTransportError, devices::fx2EEPROMWrite, -1, -1, 31});
    serial.WithIsInWarranty(false);
    EXPECT_NO_THROW(module.UpdateUnderWarrantyFlag());
    FUsbDevice->Faults().Clear();
    const QString log = ProcedureLogText();
    // Both texts are required, so the entry must name the method as well as the failure; the whole
    // log is printed if either is absent.
    EXPECT_TRUE(log.contains(QStringLiteral("TKVUSBDeviceModule.UpdateUnderWarrantyFlag")) &&
                log.contains(QStringLiteral("Storing the warranty flag failed")))
        << log.toStdString();
}

} // namespace
} // namespace velmora::families::usb
