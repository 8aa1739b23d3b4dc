// The rack modules' adjustment write-back where a finished test's reading got no samples: a point
// without a measured value gives no gain, so that range and path keep what the amplifier record
// holds (never a value that is not a number), the other ranges are written, and the procedure log
// names the channel and range. One case for the shared readings of the strain-gauge lines, one for
// the low-voltage module's own factor table.
#include "families/usb/OrbenLVModules.h"
#include "families/usb/OrbenSTGModules.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/ProcedureTestHelpers.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace velmora::families::usb {
namespace {

using namespace procedure;

// Row (range) and column (path) of a 1000 S/s test in the record's factor table.
using TEntryOf = std::pair<std::size_t, std::size_t> (*)(const TAITest&);

std::pair<std::size_t, std::size_t> OrbenPathEntry(const TAITest& ATest)
{
    return {static_cast<std::size_t>(ATest.RangeIndex()), ATest.Bivane() ? 0u : 1u};
}

std::pair<std::size_t, std::size_t> OrbenFactorIdxsEntry(const TAITest& ATest)
{
    std::int32_t row = 0;
    std::int32_t column = 0;
    ATest.GetFactorIdxs(row, column);
    return {static_cast<std::size_t>(row), static_cast<std::size_t>(column)};
}

class OrbenAdjustmentWithoutSamplesTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

TEST_F(OrbenAdjustmentWithoutSamplesTest, ARangeWhoseReadingGotNoSamplesKeepsItsStoredFactors)
{
    struct TCase {
        const char* Name;
        std::uint8_t Type;
        std::uint8_t Front;
        std::unique_ptr<TOrbenModule> (*Make)(usbtests::TUSBRackAmplStation&);
        TEntryOf Entry;
        std::int32_t StarvedRange; // of the main path at 1000 S/s
    };
    const TCase cases[] = {
        {"strain gauge, range 1", 4, 0,
         [](usbtests::TUSBRackAmplStation& ARack) -> std::unique_ptr<TOrbenModule> {
             return ARack.NewModule<TOrbenSTGModule>(0);
         },
         &OrbenPathEntry, 1},
        {"strain gauge, range 0 (the rate gain's base)", 4, 0,
         [](usbtests::TUSBRackAmplStation& ARack) -> std::unique_ptr<TOrbenModule> {
             return ARack.NewModule<TOrbenSTGModule>(0);
         },
         &OrbenPathEntry, 0},
        {"low voltage, range 1", 18, 4,
         [](usbtests::TUSBRackAmplStation& ARack) -> std::unique_ptr<TOrbenModule> {
             return ARack.NewModule<TOrbenLV2Module>(0);
         },
         &OrbenFactorIdxsEntry, 1},
        {"low voltage, range 0 (the rate gain's base)", 18, 4,
         [](usbtests::TUSBRackAmplStation& ARack) -> std::unique_ptr<TOrbenModule> {
             return ARack.NewModule<TOrbenLV2Module>(0);
         },
         &OrbenFactorIdxsEntry, 0},
    };
    constexpr float keptFactor = 0.75f;
    constexpr float keptOffset = 0.125f;
    constexpr float keptRate = 0.5f;
    constexpr double gain = 1.25;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const core::TScopedProgramFolder folder(dir.path());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        core::TVelmoraLogging logging;
        core::SetLogging(&logging);
        logging.ProcedureLog().SetEnabled(true);
        logging.ProcedureLog().StartLog(QStringLiteral("NoSamples"));
        FRack.reset(); // the stations share the bus factory: one at a time
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots = {{0, usbtests::USBRackModule(c.Type, c.Front, 1)}};
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        FRack->Unit->UpdateModules();
        devices::TKVAmplStatusStruc& record = *FRack->AmplBus()->MasterAmplList()[0]->AmplStrucPtr();
        record.NoOfRanges = 2;
        record.Ranges[0] = 100;
        record.Ranges[1] = 10;
        record.Gain = 10;
        for (auto& row : record.RFactor)
            row.fill(keptFactor);
        for (auto& row : record.ROffset)
            row.fill(keptOffset);
        record.RSRDif.fill(keptRate);
        std::unique_ptr<TOrbenModule> module = c.Make(*FRack);
        module->PrepareModule(csAdjustment);

        // Every AI test finishes with the gain; the main path's 1000 S/s test of the starved range
        // has a point without a value, as a reading that got no samples leaves it.
        TAITest* starved = nullptr;
        TAITest* other = nullptr;
        for (const auto& item : module->Tests()) {
            auto* test = dynamic_cast<TAITest*>(item.get());
            if (test == nullptr)
                continue;
            const bool mainAt1000 = !test->Bivane() && test->SampleRate() == 1000;
            for (auto& point : test->MeasGroup().SingleMeasurements)
                point.MeasuredValue = point.Reference / gain;
            if (mainAt1000 && test->RangeIndex() == c.StarvedRange && starved == nullptr) {
                starved = test;
                test->MeasGroup().SingleMeasurements.back().MeasuredValue = std::numeric_limits<double>::quiet_NaN();
                test->MeasGroup().SingleMeasurements.back().SamplesCount = -1;
            } else if (mainAt1000 && test->RangeIndex() != c.StarvedRange && other == nullptr) {
                other = test;
            }
            test->SetTestStatus(tsDone);
            test->SetTestResult(trPass);
        }
        ASSERT_NE(starved, nullptr);
        ASSERT_NE(other, nullptr);

        EXPECT_NO_THROW(module->StoreAdjustmentResults());

        const auto [row, column] = c.Entry(*starved);
        EXPECT_EQ(record.RFactor[row][column], keptFactor);
        EXPECT_EQ(record.ROffset[row][column], keptOffset);
        const auto [otherRow, otherColumn] = c.Entry(*other);
        EXPECT_NEAR(record.RFactor[otherRow][otherColumn], gain, 1e-6) << "another range is written";
        for (const float dif : record.RSRDif)
            EXPECT_TRUE(std::isfinite(dif));
        if (c.StarvedRange == 0) {
            EXPECT_EQ(record.RSRDif[column], keptRate);
        }
        QFile file(logging.ProcedureLog().FileName());
        const QString log = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        EXPECT_TRUE(log.contains(QStringLiteral("%1 channel %2 range %3: no valid gain; the stored values are kept.")
                                     .arg(module->SerialNumber())
                                     .arg(starved->ModuleChIndex() + 1)
                                     .arg(c.StarvedRange)))
            << log.toStdString();
        core::SetLogging(nullptr);
        module.reset();
    }
}

} // namespace
} // namespace velmora::families::usb
