// The chain of family factories: which slot builds a unit by its class (and the network ones by
// the calibration mode), the first yes winning, empty slots, a failed build that leaves no device
// behind, and the ISO 17025 rule of the families.
#include "procedure/TestDeviceFactoryUnit.h"

#include "core/runtime/Exception.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/ProcedureTestUSBUnit.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;
using proceduretests::TFakeDevice;
using proceduretests::TFakeModule;

// A unit under test of a class no family knows.
class TUnknownFamilyUnit : public devices::TKVInterfaceSlaveUnitUnderTest {
public:
    core::TDateTime AdjustmentDate() override { return 0; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return true; }
};

// The network families recognise their units by this class here (the program's network unit
// belongs to the network library, which these tests do not link).
class TNetworkFamilyUnit : public devices::TKVInterfaceSlaveUnitUnderTest {
public:
    core::TDateTime AdjustmentDate() override { return 0; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return true; }
};

// A module whose ISO 17025 calibration is valid or not.
class TISO17025FactoryModule : public TFakeModule {
public:
    TISO17025FactoryModule(bool ASupports, bool AValid) : TFakeModule(QStringLiteral("ISO")), FValid(AValid)
    {
        SupportsISO = ASupports;
    }
    bool GetISO17025CalibrationValid() const override { return FValid; }

private:
    bool FValid;
};

// The device a family builds: it names its family and counts the devices alive.
class TFamilyDevice : public TFakeDevice {
public:
    explicit TFamilyDevice(const QString& AFamily) : Family(AFamily) { ++Alive; }
    ~TFamilyDevice() override { --Alive; }
    QString Family;
    devices::TUnitUnderTest* Unit = nullptr;
    static inline int Alive = 0;
};

// What the scripted families do in BuildModules.
struct TFamilyScript {
    TTestDeviceBuildStatus Status = dbsValid;
    bool CreatesDevice = true;
    bool ModuleSupportsISO = false;
    bool ModuleISOValid = false;
};

class TFamilyFactory : public TTestDeviceFactory {
public:
    TFamilyFactory(QString AFamily, const TFamilyScript& AScript) : FFamily(std::move(AFamily)), FScript(AScript) {}
    std::unique_ptr<TTestDevice> CreateTestDevice(devices::TUnitUnderTest* AUUT) override
    {
        TTestDeviceFactory::CreateTestDevice(AUUT);
        if (!FScript.CreatesDevice)
            return nullptr;
        auto device = std::make_unique<TFamilyDevice>(FFamily);
        device->Unit = UUT();
        return device;
    }
    TTestDeviceBuildStatus BuildModules(TTestDevice& ADevice) override
    {
        ADevice.AddModule(std::make_unique<TISO17025FactoryModule>(FScript.ModuleSupportsISO, FScript.ModuleISOValid));
        return ApplyISO17025Rule(ADevice, FScript.Status);
    }

private:
    QString FFamily;
    const TFamilyScript& FScript;
};

class TestDeviceFactory : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        TFamilyDevice::Alive = 0;
        // The families as they recognise their units; the EtherCAT and multimeter slots stay empty.
        Install(tfsUSB, QStringLiteral("USB"), [](devices::TUnitUnderTest& AUUT) {
            return dynamic_cast<proceduretests::TProcedureTestUSBUnit*>(&AUUT) != nullptr;
        });
        Install(tfsNetwork, QStringLiteral("Network"), [](devices::TUnitUnderTest& AUUT) {
            return dynamic_cast<TNetworkFamilyUnit*>(&AUUT) != nullptr
                   && core::CalOptions().CalibrationMode() == core::cmStandard;
        });
        Install(tfsHighCurrent, QStringLiteral("HighCurrent"), [](devices::TUnitUnderTest& AUUT) {
            return dynamic_cast<TNetworkFamilyUnit*>(&AUUT) != nullptr
                   && core::CalOptions().CalibrationMode() == core::cmHighCurrent;
        });
    }
    void TearDown() override
    {
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        EXPECT_EQ(TFamilyDevice::Alive, 0);
        ProcedureOptionsFixture::TearDown();
    }
    void Install(TTestDeviceFactorySlot ASlot, const QString& AFamily,
                 std::function<bool(devices::TUnitUnderTest&)> ACanBuild)
    {
        TTestDeviceFactory::SetTestDeviceFactoryClass(
            ASlot, {AFamily + QStringLiteral("Factory"), std::move(ACanBuild), [this, AFamily]() {
                        return std::make_unique<TFamilyFactory>(AFamily, FScript);
                    }});
    }
    // The family of the built device, "nil" when none was built, or the exception's message.
    QString Build(devices::TUnitUnderTest* AUUT)
    {
        try {
            std::unique_ptr<TTestDevice> device = TTestDeviceFactory::CreateAndBuildTestDevice(AUUT);
            if (!device)
                return QStringLiteral("nil");
            auto* family = dynamic_cast<TFamilyDevice*>(device.get());
            EXPECT_NE(family, nullptr);
            EXPECT_EQ(family->Unit, AUUT);
            EXPECT_EQ(family->Modules().size(), 1U);
            return family->Family;
        } catch (const core::Exception& error) {
            return error.Message();
        }
    }

    TFamilyScript FScript;
    std::unique_ptr<proceduretests::TProcedureTestUSBUnit> FUSBUnit = devices::TUnitUnderTest::Create<proceduretests::TProcedureTestUSBUnit>();
    std::unique_ptr<TNetworkFamilyUnit> FRTUnit = devices::TUnitUnderTest::Create<TNetworkFamilyUnit>();
    std::unique_ptr<TUnknownFamilyUnit> FUnknownUnit = devices::TUnitUnderTest::Create<TUnknownFamilyUnit>();
};

TEST_F(TestDeviceFactory, TheFirstFamilyThatRecognisesTheUnitBuildsIt)
{
    std::vector<TTestDeviceFactoryClass> classes;
    TTestDeviceFactory::GetClasses(classes);
    QStringList names;
    for (const auto& factoryClass : classes)
        names << factoryClass.ClassName;
    EXPECT_EQ(names, (QStringList{"USBFactory", "TKVECATTestDeviceFactory", "NetworkFactory", "HighCurrentFactory",
                                  "TSpecialTestDeviceFactory"}));

    EXPECT_EQ(Build(FUSBUnit.get()), QStringLiteral("USB"));
    EXPECT_EQ(Build(FRTUnit.get()), QStringLiteral("Network"));
    FOptions.SetInternalModeEnabled(true); // the high-current mode is internal
    FOptions.SetCalibrationMode(core::cmHighCurrent);
    ASSERT_EQ(FOptions.CalibrationMode(), core::cmHighCurrent);
    EXPECT_EQ(Build(FRTUnit.get()), QStringLiteral("HighCurrent"));
    EXPECT_EQ(Build(FUnknownUnit.get()), QStringLiteral("nil"));
    EXPECT_EQ(Build(nullptr), QStringLiteral("nil"));

    // A family that takes every unit, installed last, only gets what nobody before it took.
    Install(tfsMultimeter, QStringLiteral("Multimeter"), [](devices::TUnitUnderTest&) { return true; });
    EXPECT_EQ(Build(FUSBUnit.get()), QStringLiteral("USB"));
    EXPECT_EQ(Build(FUnknownUnit.get()), QStringLiteral("Multimeter"));

    // A family that recognises the unit but creates no device.
    FScript.CreatesDevice = false;
    EXPECT_EQ(Build(FUSBUnit.get()), QStringLiteral("nil"));

    // Emptied slots are never asked.
    TTestDeviceFactory::ResetTestDeviceFactoryClasses();
    EXPECT_EQ(Build(FUSBUnit.get()), QStringLiteral("nil"));
}

TEST_F(TestDeviceFactory, AFailedBuildRaisesItsMessageAndLeavesNoDevice)
{
    struct TCase {
        TTestDeviceBuildStatus Status;
        const char* Message;
    };
    const TCase cases[] = {
        {dbsDeviceNotSupported, "Device not supported."},
        {dbsDeviceNotPresent, "Device not present."},
        {dbsISO17025NotSupported, "ISO 17025 calibration not supported."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        FScript.Status = c.Status;
        EXPECT_EQ(Build(FUSBUnit.get()), QString::fromUtf8(c.Message));
        EXPECT_EQ(TFamilyDevice::Alive, 0);
        EXPECT_EQ(TTestDeviceFactory::GetTestDeviceBuildStatusString(c.Status), QString::fromUtf8(c.Message));
    }
    EXPECT_TRUE(TTestDeviceFactory::GetTestDeviceBuildStatusString(dbsValid).isEmpty());
    EXPECT_TRUE(TTestDeviceFactory::GetTestDeviceBuildStatusString(static_cast<TTestDeviceBuildStatus>(9)).isEmpty());

    // The base factory adds nothing and supports nothing.
    TTestDeviceFactory base;
    TFakeDevice device;
    EXPECT_FALSE(base.CreateTestDevice(FUSBUnit.get()));
    EXPECT_EQ(base.BuildModules(device), dbsDeviceNotSupported);
    EXPECT_FALSE(TTestDeviceFactory::CanBuild(*FUSBUnit));
}

TEST_F(TestDeviceFactory, WithISO17025OnlyADeviceWithAValidISO17025ModuleIsBuilt)
{
    // ISOEnabled is the run's ISO 17025 switch; Settings the laboratory's.
    struct TCase {
        const char* Name;
        bool ISOEnabled;
        bool Settings;
        bool Simulation;
        bool Supports;
        bool Valid;
        const char* Result;
    };
    const TCase cases[] = {
        {"ISOOff", false, false, true, false, false, "USB"},
        {"APlainRunOfAnISOLaboratory", false, true, false, false, false, "USB"},
        {"ValidModule", true, true, false, true, true, "USB"},
        {"InSimulation", true, true, true, true, true, "ISO 17025 calibration not supported."},
        {"NotSupported", true, true, false, false, true, "ISO 17025 calibration not supported."},
        {"NoValidCalibration", true, true, false, true, false, "ISO 17025 calibration not supported."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FOptions.SetISO17025CalibrationEnabled(c.Settings);
        FOptions.ISO17025Calibration().Enabled = c.ISOEnabled;
        FOptions.SetSimulationEnabled(c.Simulation);
        FScript.ModuleSupportsISO = c.Supports;
        FScript.ModuleISOValid = c.Valid;
        EXPECT_EQ(Build(FUSBUnit.get()), QString::fromUtf8(c.Result));
        EXPECT_EQ(TFamilyDevice::Alive, 0);
    }
}

} // namespace
} // namespace velmora::procedure
