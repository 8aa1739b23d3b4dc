// The laboratory multimeter as a unit under test: identity from the borrowed driver, the fixed
// answers of a unit without modules, versions or adjustment date, and connection through the
// driver.
#include "families/adapters/DMMUnitUnderTestUnit.h"

#include "instruments/multimeters/SimulatedMultimeter.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora::families::adapters {
namespace {

// A simulated multimeter with the model and serial number of a real one, counting its connects.
class TDMMUnitTestMeter : public instruments::TSimulatedMultimeter {
public:
    QString Model() const override { return QStringLiteral("34465A"); }
    QString SerialNumber() const override { return QStringLiteral("MY12345678"); }
    bool Connect() override
    {
        ++Connects;
        return TSimulatedMultimeter::Connect();
    }
    int Connects = 0;
};

TEST(DMMUnitUnderTest, AnswersFromItsMultimeterAndHasNoModulesVersionsOrAdjustmentDate)
{
    TDMMUnitTestMeter meter;
    auto unit = devices::TUnitUnderTest::Create<TDMMUnitUnderTest>();
    unit->SetMultimeter(&meter);
    unit->SetMultimeterCalDate(45000.0);
    EXPECT_EQ(unit->DeviceName(), QStringLiteral("34465A"));
    EXPECT_EQ(unit->SerialNumber(), QStringLiteral("MY12345678"));
    EXPECT_EQ(unit->SerialOrSystemSerialNumber(), QStringLiteral("MY12345678"));
    EXPECT_EQ(unit->DeviceId(), 0);
    EXPECT_TRUE(unit->SystemSerialNumber().isEmpty());
    EXPECT_TRUE(unit->HWVersion().isEmpty());
    EXPECT_TRUE(unit->FWVersion().isEmpty());
    EXPECT_EQ(unit->AdjustmentDate(), 0.0);
    EXPECT_EQ(unit->CalibrationDate(), 45000.0);
    EXPECT_EQ(unit->UnitUnderTestType(), devices::ddtDMM);
    EXPECT_EQ(unit->MaxModulesCount(), 0);
    EXPECT_EQ(unit->Modules().Count(), 0);
    EXPECT_EQ(unit->DeviceIndex(), -1);
    QStringList lines{QStringLiteral("kept")};
    EXPECT_TRUE(unit->ListCalibrationData(lines));
    EXPECT_EQ(lines, QStringList{QStringLiteral("kept")});
}

TEST(DMMUnitUnderTest, IsReadyOnceItsMultimeterIsConnected)
{
    TDMMUnitTestMeter meter;
    auto unit = devices::TUnitUnderTest::Create<TDMMUnitUnderTest>();
    unit->SetMultimeter(&meter);
    EXPECT_FALSE(unit->IsReady());
    EXPECT_TRUE(unit->Connect());
    EXPECT_EQ(meter.Connects, 1);
    EXPECT_TRUE(unit->IsReady());
    meter.Disconnect();
    EXPECT_FALSE(unit->IsReady()) << "the state is the multimeter's, not remembered by the unit";
}

TEST(DMMUnitUnderTest, WithASourceItFollowsTheDriverTheInstrumentSetHoldsNow)
{
    // The instrument set makes its drivers anew when its settings are applied.
    auto first = std::make_unique<TDMMUnitTestMeter>();
    auto unit = devices::TUnitUnderTest::Create<TDMMUnitUnderTest>();
    TDMMUnitTestMeter* current = first.get();
    unit->SetMultimeterSource([&current]() -> instruments::TMultimeter* { return current; });
    EXPECT_TRUE(unit->Connect());
    first.reset();
    TDMMUnitTestMeter second;
    current = &second;
    EXPECT_EQ(unit->Multimeter(), &second);
    EXPECT_FALSE(unit->IsReady()) << "the new driver is not connected yet";
    EXPECT_EQ(unit->SerialNumber(), QStringLiteral("MY12345678"));
    EXPECT_TRUE(unit->Connect());
    EXPECT_EQ(second.Connects, 1);
}

} // namespace
} // namespace velmora::families::adapters
