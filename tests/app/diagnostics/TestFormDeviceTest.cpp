// The device commands of the diagnostics window against a device stood in behind the window's
// device access: the CMR trim of an amplifier module, the adapter's status byte and the sync
// junction's clock mode.
#include "TestFormFixtures.h"

#include "ethercat/calibration/SyncJunctionCalib.h"
#include "support/QtPrinters.h"

#include <QSpinBox>

#include <optional>

namespace velmora::app::diagnosticstests {
namespace {

struct TFakeDeviceState {
    bool HasSlave = true;
    bool HD = false;
    int Modules = 8;
    std::vector<std::pair<int, int>> CMRCalls;
    bool HasTEDS = true;
    std::int32_t StatusCode = 0;
    std::uint8_t Status = 0;
    std::vector<std::int32_t> StatusChannels;
    bool SyncJunction = true;
    std::uint16_t ClockMode = 3;
    std::vector<std::uint16_t> ClockModesWritten;
    int PortHeld = 0;
};

class TFakeFlywheel : public ethercat::calibration::TFlywheelCalibration {
public:
    explicit TFakeFlywheel(TFakeDeviceState& AState) : TFlywheelCalibration(nullptr), FState(AState) {}
    std::uint16_t ClockMode() override { return FState.ClockMode; }
    void SetClockMode(std::uint16_t AValue) override
    {
        EXPECT_EQ(FState.PortHeld, 1) << "under the port mutex";
        FState.ClockModesWritten.push_back(AValue);
    }

private:
    TFakeDeviceState& FState;
};

class TFakeSyncJunction : public ethercat::calibration::TSyncJunctionCalib {
public:
    explicit TFakeSyncJunction(TFakeDeviceState& AState) : TSyncJunctionCalib(nullptr)
    {
        FFlywheelCalibration = std::make_unique<TFakeFlywheel>(AState);
    }
    bool SupportsFlywheelCalibration(std::int32_t ASlaveNo) override { return ASlaveNo == 2; }
};

class TFakeDeviceAccess : public TTestFormDeviceAccess {
public:
    explicit TFakeDeviceAccess(TFakeDeviceState& AState) : TTestFormDeviceAccess(nullptr), FState(AState) {}
    bool HasSlave() override { return FState.HasSlave; }
    bool IsHD() override { return FState.HD; }
    int AmplifierCount() override { return FState.Modules; }
    std::int32_t SetCMR(int AIndex, std::uint8_t AValue) override
    {
        FState.CMRCalls.emplace_back(AIndex, AValue);
        return 0;
    }
    bool HasTEDSModule() override { return FState.HasTEDS; }
    std::int32_t KVITedsGetStatus(std::int32_t AChIdx, std::uint8_t& AStatus) override
    {
        FState.StatusChannels.push_back(AChIdx);
        AStatus = FState.Status;
        return FState.StatusCode;
    }
    std::unique_ptr<ethercat::calibration::TSyncJunctionCalib> CreateSyncJunctionCalib() override
    {
        if (!FState.SyncJunction)
            return nullptr;
        return std::make_unique<TFakeSyncJunction>(FState);
    }
    std::int32_t SlaveNo() override { return 2; }
    void AcquirePort() override { ++FState.PortHeld; }
    void ReleasePort() override { --FState.PortHeld; }

private:
    TFakeDeviceState& FState;
};

class TestFormDevice : public TTestFormSets {
protected:
    void SetUp() override
    {
        TTestFormSets::SetUp();
        FForm = std::make_unique<TScriptedTestForm>(nullptr, nullptr);
        FForm->SetDeviceAccess(std::make_unique<TFakeDeviceAccess>(FState));
    }
    void TearDown() override
    {
        FForm.reset();
        TTestFormSets::TearDown();
    }
    void SetCMRTexts(const QString& AChannel, const QString& AValue)
    {
        SetEditText(*FForm, "EditCBCMRChannel", AChannel);
        // the spin edit's own text, as typed
        auto* spin = FForm->findChild<QSpinBox*>(QStringLiteral("SpinEditCBCMRValue"));
        spin->findChild<QLineEdit*>()->setText(AValue);
    }

    TFakeDeviceState FState;
    std::unique_ptr<TScriptedTestForm> FForm;
};

TEST_F(TestFormDevice, CMRTrimClampsChannelAndValueAndChecksTheModuleList)
{
    struct TCase {
        const char* Name;
        bool HD;
        int Modules;
        QString Channel;
        QString Value;
        std::optional<std::pair<int, int>> Sent;
        QString Result;
    };
    const TCase cases[] = {
        {"value above the range", false, 8, QStringLiteral("1"), QStringLiteral("300"), std::pair{0, 250},
         QStringLiteral("Set CMR on module 1, value 250.")},
        {"value below the range", false, 8, QStringLiteral("2"), QStringLiteral("1"), std::pair{1, 5},
         QStringLiteral("Set CMR on module 2, value 5.")},
        {"value that is no number", false, 8, QStringLiteral("2"), QStringLiteral("abc"), std::pair{1, 127},
         QStringLiteral("Set CMR on module 2, value 127.")},
        {"channel 20 without high-density modules", false, 8, QStringLiteral("20"), QStringLiteral("127"),
         std::pair{7, 127}, QStringLiteral("Set CMR on module 8, value 127.")},
        {"channel 20 with high-density modules", true, 16, QStringLiteral("20"), QStringLiteral("100"),
         std::pair{15, 100}, QStringLiteral("Set CMR on module 16, value 100.")},
        {"channel beyond the module list", false, 4, QStringLiteral("6"), QStringLiteral("127"), std::nullopt,
         QStringLiteral("FAILED: 6 is not a valid channel index.")},
        {"device without amplifiers", false, 0, QStringLiteral("1"), QStringLiteral("127"), std::nullopt,
         QStringLiteral("FAILED: 1 is not a valid channel index.")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FState.HD = c.HD;
        FState.Modules = c.Modules;
        FState.CMRCalls.clear();
        SetCMRTexts(c.Channel, c.Value);
        FState.CMRCalls.clear();
        FForm->ButtonCBCMRSetClick();
        if (c.Sent) {
            ASSERT_EQ(FState.CMRCalls.size(), 1u);
            EXPECT_EQ(FState.CMRCalls[0], *c.Sent);
            EXPECT_EQ(ResultColour(*FForm), QColor(0, 128, 0));
        } else {
            EXPECT_TRUE(FState.CMRCalls.empty()) << "nothing sent";
            EXPECT_EQ(ResultColour(*FForm), QColor(255, 0, 0));
        }
        EXPECT_EQ(FForm->ResultText(), c.Result);
    }
    FState.HasSlave = false;
    FState.CMRCalls.clear();
    FForm->ButtonCBCMRSetClick();
    EXPECT_TRUE(FState.CMRCalls.empty()) << "without a selected device nothing happens";
}

TEST_F(TestFormDevice, AdapterStatusByteIsNamedByItsTwoStatusBits)
{
    struct TCase {
        std::uint8_t Status;
        std::int32_t Code;
        QString Result;
        QColor Colour;
    };
    const TCase cases[] = {
        {0x04, 0, QStringLiteral("Status byte = SENSOR"), QColor(0, 128, 0)},
        {0x0C, 0, QStringLiteral("Status byte = UNKNOWN - 3"), QColor(0, 128, 0)},
        {0xF3, 0, QStringLiteral("Status byte = CLOSED"), QColor(0, 128, 0)},
        {0x08, 0, QStringLiteral("Status byte = OPEN"), QColor(0, 128, 0)},
        {0x04, 13, QStringLiteral("Error reading status byte: ERROR_CODE = 13"), QColor(255, 0, 0)},
    };
    SetEditText(*FForm, "EditKVIChannel", QStringLiteral("3"));
    for (const TCase& c : cases) {
        FState.Status = c.Status;
        FState.StatusCode = c.Code;
        FForm->ButtonKVIExcStatusClick();
        EXPECT_EQ(FForm->ResultText(), c.Result) << int(c.Status);
        EXPECT_EQ(ResultColour(*FForm), c.Colour);
    }
    EXPECT_EQ(FState.StatusChannels.front(), 2) << "channel typed from 1";
    FState.HasTEDS = false;
    FForm->ButtonKVIExcStatusClick();
    EXPECT_EQ(FForm->ResultText(), QStringLiteral("No TEDS modules found"));
}

TEST_F(TestFormDevice, ClockModeAnswerIsClampedOrSixWhenNoNumber)
{
    struct TCase {
        bool Ok;
        QString Answer;
        std::uint16_t Written;
    };
    const TCase cases[] = {
        {true, QStringLiteral("40"), 22},
        {true, QStringLiteral("abc"), 6},
        {true, QStringLiteral("-1"), 0},
        {true, QStringLiteral("9"), 9},
        {false, QString(), 3},
    };
    for (const TCase& c : cases)
        FForm->Answers.push_back({c.Ok, c.Answer});
    for (const TCase& c : cases) {
        FState.ClockModesWritten.clear();
        FForm->ButtonSJModeClick();
        EXPECT_EQ(FState.ClockModesWritten, std::vector<std::uint16_t>{c.Written}) << c.Answer.toStdString();
        EXPECT_EQ(FState.PortHeld, 0) << "the port mutex is released";
    }
    EXPECT_EQ(FForm->Prompts.front(), QStringLiteral("Enter new clock mode:"));

    FState.SyncJunction = false;
    FForm->ButtonSJModeClick();
    EXPECT_TRUE(FForm->Answers.empty()) << "a device without sync junction asks nothing";
}

} // namespace
} // namespace velmora::app::diagnosticstests
