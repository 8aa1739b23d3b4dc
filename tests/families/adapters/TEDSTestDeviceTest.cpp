// The sensor-adapter test device's end of run: which adapters are dated and written, how a failed
// TEDS write is reported, and the device's serial number and test-board mode.
#include "families/adapters/TEDSTestDeviceUnit.h"

#include "amplifiers/TedsHelper.h"
#include "families/adapters/KVIAccModule.h"
#include "families/adapters/KVIVoltageCurrentModules.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "teds/AmplProps.h"
#include "teds/SensorProps.h"
#include "teds/Teds.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velmora::families::adapters {
namespace {

class TEDSTestDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetKVIAdapterTypes(teds::LoadJWQTypes(QDir::cleanPath(
            QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/TEDS/AdapterTypes.txt"))));
    }
    static void TearDownTestSuite() { SetKVIAdapterTypes({}); }

    // An adapter module on AInput with its own TEDS; with AFinished one finished test. A ticked
    // module is in the run's list of enabled modules, as the procedure dialog leaves it.
    template <class TModule>
    TModule& AddAdapter(const char* AModelName, std::int32_t AInput, bool AFinished, bool AFailed = false,
                        bool ATicked = true)
    {
        auto& tedsModel = *FTeds.emplace_back(std::make_unique<teds::TTeds>());
        EXPECT_TRUE(tedsModel.KVI_JWQCreate(AModelName, KVIAdapterTypes()));
        auto owned = std::make_unique<TModule>(nullptr);
        TModule& module = *owned;
        module.SetTeds(&tedsModel);
        module.SetTedsHelper(&FHelper);
        module.SetModuleIndex(AInput);
        module.PrepareAdjustment();
        if (AFinished && !module.Tests().empty()) {
            procedure::TSingleTest& test = *module.Tests().front();
            if (AFailed)
                test.FinishTest(false);
            test.SetTestStatus(procedure::tsDone);
        }
        FDevice.AddModule(std::move(owned));
        if (ATicked)
            FDevice.EnabledModules().push_back(&module);
        return module;
    }

    static QString InitialsOf(TKVIModule& AModule) { return AModule.Teds()->AmplProps().CalInitials(); }

    std::vector<std::unique_ptr<teds::TTeds>> FTeds;
    amplifiers::TTedsHelper FHelper; // no memory module: every write fails
    TTEDSTestDevice FDevice{nullptr};
};

TEST_F(TEDSTestDeviceTest, AnAdjustmentDatesAndWritesOnlyAdaptersThatWereMeasured)
{
    FDevice.SetTedsHelper(&FHelper);
    auto& divider = AddAdapter<TKVI_V200Module>("KVI-V-200", 0, true);
    auto& accelerometer = AddAdapter<TKVI_AccModule>("KVI-ACC", 1, false);
    auto& low = AddAdapter<TKVI_V20Module>("KVI-V-20", 2, true);
    // Measured in an earlier run but unticked in this one: not this run's to date.
    auto& unticked = AddAdapter<TKVI_V20Module>("KVI-V-20", 3, true, false, false);
    FDevice.AdjustDevice();

    EXPECT_EQ(InitialsOf(divider), QStringLiteral("KV"));
    EXPECT_EQ(divider.Teds()->AmplProps().CalPeriod(), 730);
    EXPECT_EQ(InitialsOf(low), QStringLiteral("KV"));
    // No test on the accelerometer adapter in an adjustment: its TEDS keeps its date.
    EXPECT_NE(InitialsOf(accelerometer), QStringLiteral("KV"));
    EXPECT_NE(InitialsOf(unticked), QStringLiteral("KV"));
    // Both writes failed (no memory behind the helper); each is reported with its input, and the
    // failure of the first did not stop the second.
    EXPECT_EQ(FDevice.ErrorList(), (QStringList{QStringLiteral("Writing the TEDS of the adapter on input 1 failed."),
                                                QStringLiteral("Writing the TEDS of the adapter on input 3 failed.")}));
}

TEST_F(TEDSTestDeviceTest, ACheckDatesAdaptersWithoutAFailedTest)
{
    auto& passed = AddAdapter<TKVI_V200Module>("KVI-V-200", 0, true);
    auto& failed = AddAdapter<TKVI_V20Module>("KVI-V-20", 1, true, true);
    ASSERT_TRUE(failed.TestProcedureFailed());
    FDevice.FixCalibrationDate();
    EXPECT_EQ(InitialsOf(passed), QStringLiteral("KV"));
    EXPECT_NE(InitialsOf(failed), QStringLiteral("KV"));
}

TEST_F(TEDSTestDeviceTest, SerialNumberAndVoltageMode)
{
    QString serial;
    FDevice.GetDeviceSerialNumber(serial);
    EXPECT_EQ(serial, QStringLiteral("KVI"));
    EXPECT_EQ(FDevice.GetTestBoardVoltageMode(), instruments::tbmKVI_ACC);

    auto& divider = AddAdapter<TKVI_V200Module>("KVI-V-200", 0, false);
    divider.Teds()->SensorProps().SetSerialNr(QStringLiteral("123456"));
    FDevice.GetDeviceSerialNumber(serial);
    EXPECT_EQ(serial, divider.GetSerialNumber());
    EXPECT_EQ(FDevice.GetTestBoardVoltageMode(), instruments::tbmKVI_HV);

    AddAdapter<TKVI_AccModule>("KVI-ACC", 1, false);
    FDevice.GetDeviceSerialNumber(serial);
    EXPECT_EQ(serial, QStringLiteral("KVI"));
    EXPECT_EQ(FDevice.GetDefaultProject(), QStringLiteral("CalibratorProject.vzp"));
    EXPECT_EQ(FDevice.GetDefaultSetup(), QStringLiteral("Testboard"));
}

} // namespace
} // namespace velmora::families::adapters
