// A device family for the tests of the procedure start: installed in the USB slot of the factory
// chain for the life of the object, it recognises the device-list test units and builds a device
// of scripted modules (two unless told) whose tests the test sets per calibration step; scripted
// groups fail. A build can be made to fail (the factory then raises with the status text). One at
// a time.
#pragma once

#include "app/devicelist/DeviceListFixture.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/TestDeviceFactoryUnit.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace velmora::testsupport {

// A module that needs no instrument unless told, on a test-board channel of its own (one pass).
class TFamilyModule : public procedure::proceduretests::TFakeModule {
public:
    TFamilyModule(const QString& AName, std::int32_t ATestBoardChannel)
        : TFakeModule(AName, nullptr, 1, ATestBoardChannel)
    {
        NeedsCalibrator = false;
        NeedsBoard = false;
    }
    bool GetNeedsMultimeter() const override { return NeedsMultimeter; }
    // The tests of FailGroups end failed once measured.
    void FinishCurrentTest() override
    {
        TFakeModule::FinishCurrentTest();
        for (const auto& test : Tests())
            if (test->TestStatus() == procedure::tsDone && FailGroups.count(test->TestGroupType()) != 0 &&
                test->TestResult() != procedure::trFail)
                test->FinishTestFailed();
    }
    bool NeedsMultimeter = false;
    std::set<procedure::TTestGroupType> FailGroups;
};

// A device that is ready to run (its procedure prepares and ends without an instrument).
class TFamilyDevice : public procedure::proceduretests::TFakeDevice {
public:
    bool PrepareProcedure() override { return true; }
    bool EndProcedure() override { return true; }
};

struct TTestDeviceFamilyScript {
    // Tests per module of the n-th build (from 0); builds beyond the list get one.
    std::vector<int> TestsPerBuild;
    int FailBuild = -1; // this build (from 0) answers "not present"
    // The two modules' calibrator needs and grounding (a mix asks the grounding question).
    bool NeedsCalibrator = false;
    bool SecondGrounded = true;
    int Modules = 2;
    // Shapes each module after its tests are added: (module, build from 0, module position).
    std::function<void(TFamilyModule&, int, int)> OnModule;
    int Builds = 0;
};

class TTestDeviceFamily {
public:
    TTestDeviceFamily()
    {
        Current() = this;
        procedure::TTestDeviceFactory::SetTestDeviceFactoryClass(
            procedure::tfsUSB, procedure::TTestDeviceFactoryClass::Of<TFactory>(QStringLiteral("TTestDeviceFamilyFactory")));
    }
    ~TTestDeviceFamily()
    {
        procedure::TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        Current() = nullptr;
    }
    TTestDeviceFamily(const TTestDeviceFamily&) = delete;
    TTestDeviceFamily& operator=(const TTestDeviceFamily&) = delete;

    TTestDeviceFamilyScript Script;

private:
    static TTestDeviceFamily*& Current()
    {
        static TTestDeviceFamily* current = nullptr;
        return current;
    }

    class TFactory : public procedure::TTestDeviceFactory {
    public:
        static bool CanBuild(devices::TUnitUnderTest& AUUT)
        {
            return Current() != nullptr && dynamic_cast<app::devicelisttest::TFrameTestUnit*>(&AUUT) != nullptr;
        }
        std::unique_ptr<procedure::TTestDevice> CreateTestDevice(devices::TUnitUnderTest* AUUT) override
        {
            TTestDeviceFactory::CreateTestDevice(AUUT);
            return std::make_unique<TFamilyDevice>();
        }
        procedure::TTestDeviceBuildStatus BuildModules(procedure::TTestDevice& ADevice) override
        {
            TTestDeviceFamilyScript& script = Current()->Script;
            const int build = script.Builds++;
            if (build == script.FailBuild)
                return procedure::dbsDeviceNotPresent;
            auto& device = static_cast<procedure::proceduretests::TFakeDevice&>(ADevice);
            for (int m = 0; m < script.Modules; ++m) {
                auto module = std::make_unique<TFamilyModule>(QStringLiteral("AI %1").arg(m + 1), m);
                module->NeedsCalibrator = script.NeedsCalibrator;
                module->Grounded = m == 0 || script.SecondGrounded;
                const int tests =
                    build < int(script.TestsPerBuild.size()) ? script.TestsPerBuild[std::size_t(build)] : 1;
                for (int t = 0; t < tests; ++t)
                    module->AddFakeTest(procedure::tgAI, 0, QStringLiteral("T%1").arg(t + 1));
                module->SetModuleIndex(m);
                if (script.OnModule)
                    script.OnModule(*module, build, m);
                device.AddModule(std::move(module));
            }
            return procedure::dbsValid;
        }
    };
};

} // namespace velmora::testsupport
