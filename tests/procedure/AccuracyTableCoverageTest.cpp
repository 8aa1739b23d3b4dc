// Before a run: the accuracy-table rows a device's analog input and low-pass tests will look up
// and the calibrator's or multimeter's table lacks, named once each.
#include "procedure/AccuracyTableCoverage.h"

#include "instruments/uncertainty/ExtDevicesUncertainties.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/FilterTestsUnit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::procedure::proceduretests {
namespace {

template <typename TRow>
TRow& CoverageRow(instruments::TUncertaintyList<TRow>& ATable, double AMaxRange, double AMaxFrequency = 0)
{
    ATable.push_back(std::make_unique<TRow>());
    ATable.back()->MaxRange = AMaxRange;
    if constexpr (std::is_base_of_v<instruments::TACUncertainty, TRow>)
        ATable.back()->MaxFrequency = AMaxFrequency;
    return *ATable.back();
}

TEST(AccuracyTableCoverage, NamesEachRowTheTestsWillMissOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Named tables, as their drivers load them (the files need not exist).
    instruments::TSignalGeneratorUncertainties calibrator;
    calibrator.LoadSettings(dir.filePath(QStringLiteral("Fluke5520A.xml")));
    CoverageRow(calibrator.DCVoltageUncert(), 3.3);
    CoverageRow(calibrator.ACFreqUncert(), 1020, 2e6);
    instruments::TDMMUncertainties multimeter;
    multimeter.LoadSettings(dir.filePath(QStringLiteral("Keysight34401A.xml")));
    CoverageRow(multimeter.ACVoltageUncert(), 10, 20000);

    TFakeDevice device;
    TFakeModule& module = device.AddFakeModule(QStringLiteral("AI"), 2);
    module.AddTest(MakeFakeAITest(0, 1, 10000));   // +-1 V and 0: covered
    module.AddTest(MakeFakeAITest(0, 9.8, 10000)); // +-9.8 V: above the 3.3 V row
    module.AddTest(MakeFakeAITest(1, 9.8, 10000)); // the same points on another channel
    auto& lowPass = module.AddTest(std::make_unique<TLPFilterTest>());
    lowPass.InV = 3.5;
    lowPass.AddFilterPoint(10000, 0, 1);
    lowPass.AddFilterPoint(95000, -9.2, 2);
    auto& sourced = module.AddTest(std::make_unique<TLPFilterTest>());
    sourced.InV = 3.5;
    sourced.UseMultimeter = false;
    sourced.AddFilterPoint(1000, 0, 1);

    EXPECT_EQ(MissingAccuracyRows(device, &calibrator, &multimeter),
              (QStringList{"Fluke5520A: DC voltage 9.8 V", "Fluke5520A: DC voltage -9.8 V",
                           "Keysight34401A: AC voltage range 3.5 V at 95000 Hz",
                           "Fluke5520A: AC voltage 3.5 V at 1000 Hz"}));
    EXPECT_EQ(MissingAccuracyRows(device, nullptr, nullptr), QStringList()) << "no table, nothing asked";

    // With the rows added, nothing is missing.
    CoverageRow(calibrator.DCVoltageUncert(), 33);
    CoverageRow(multimeter.ACVoltageUncert(), 10, 100000);
    CoverageRow(calibrator.ACVoltageUncert(), 33, 10000);
    EXPECT_EQ(MissingAccuracyRows(device, &calibrator, &multimeter), QStringList());
}

} // namespace
} // namespace velmora::procedure::proceduretests
