// The station's instrument data: the accuracy table files completed from what the simulated
// instruments state (the shipped rows kept, the missing ones added at their place and at the
// file's confidence level), and the first start's due dates.
#include "app/station/StationInstrumentData.h"

#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ExtDevicesUncertainties.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "platform/station/instruments/SimulatedInstrumentAccuracy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::app::maintests {
namespace {

// Completes accuracy table files in a temporary directory from the simulators' statements, loads
// them again and compares the uncertainties with values worked out in the test.
// CompleteAccuracyTableFile gives a positive count when it adds rows, 0 when the table is already
// complete and -1 when the file does not read; file hashes show that the last two leave the
// content alone. The remaining tests need no files: they check that the simulators' statements
// cover what they offer, and how the first start sets due dates.
const QString KStationDataShippedTables =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/ExtDeviceUncertainties"));

// A file that cannot be opened gives an empty array, while an existing empty file still gives a
// 32-byte digest.
QByteArray StationDataFileHash(const QString& AFile)
{
    QFile file(AFile);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

class StationAccuracyTables : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with paths in a
    // directory that was not created.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    // Tests change only the copy, never the shipped table. QFile::copy does not overwrite, so a
    // name can be copied once per test. The check is EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    QString Copy(const char* AShipped)
    {
        const QString target = FDir.filePath(QString::fromLatin1(AShipped));
        EXPECT_TRUE(QFile::copy(KStationDataShippedTables + u'/' + QLatin1String(AShipped), target));
        return target;
    }
    QTemporaryDir FDir;
};

TEST_F(StationAccuracyTables, TheShippedCalibratorTableKeepsItsRowsAndGainsTheStationsRanges)
{
    const QString file = Copy("Fluke5520A.xml");
    instruments::TSignalGeneratorUncertainties before;
    before.LoadSettings(file);
    before.SetOutputConfidenceLevel(instruments::clStandard);
    // NaN is the table's answer when no row covers the value; the checks below rely on that as
    // well.
    ASSERT_TRUE(std::isnan(before.GetDCVoltageUncert(9.8))) << "the shipped table ends at 3.3 V";
    // Read before the file is completed, as the reference for the shipped row.
    const double shipped = before.GetDCVoltageUncert(1);

    const int added = CompleteAccuracyTableFile(file, platform::station::SimulatedCalibratorAccuracy());
    EXPECT_GT(added, 0);
    instruments::TSignalGeneratorUncertainties after;
    after.LoadSettings(file);
    after.SetOutputConfidenceLevel(instruments::clStandard);
    // The added rows must not change the level the file quotes, since the shipped rows are stated
    // at it too.
    EXPECT_EQ(after.InputConfidenceLevel(), instruments::cl99);
    EXPECT_DOUBLE_EQ(after.GetDCVoltageUncert(1), shipped) << "a row the file had stays as it was";
    // 9.8 V on the 33 V range: 10 ppm of the value + 20 uV, quoted at 99 %.
    EXPECT_NEAR(after.GetDCVoltageUncert(9.8), (9.8 * 10e-6 + 20e-6) / 2.5758293035489, 1e-12);
    // The row is found by magnitude, so the sign makes no difference: 98 uV + 20 uV = 118 uV at 99
    // %, about 45.8 uV at the standard level.
    EXPECT_NEAR(after.GetDCVoltageUncert(-9.8), (9.8 * 10e-6 + 20e-6) / 2.5758293035489, 1e-12);
    // Rows stay in ascending order, so the first covering row is the narrowest one.
    for (std::size_t i = 1; i < after.DCVoltageUncert().size(); ++i)
        EXPECT_LT(after.DCVoltageUncert()[i - 1]->MaxRange, after.DCVoltageUncert()[i]->MaxRange);
    // The low-pass points: 3.5 V at 95 kHz falls in the 33 V range's 100 kHz band, not the 30 kHz one.
    EXPECT_NEAR(after.GetACVoltageUncert(3.5, 95000), (3.5 * 8e-4 + 3e-3) / 2.5758293035489, 1e-12);
    // The same voltage in the lower band: 1.05 mV + 1.5 mV = 2.55 mV, about 0.99 mV standard. At
    // 95 kHz it is 2.8 mV + 3 mV = 5.8 mV, about 2.25 mV standard.
    EXPECT_NEAR(after.GetACVoltageUncert(3.5, 20000), (3.5 * 3e-4 + 1.5e-3) / 2.5758293035489, 1e-12);
    EXPECT_TRUE(std::isnan(after.GetACVoltageUncert(3.5, 200000))) << "beyond the calibrator's stated bands";
    // For the other quantities it is enough that some row covers the point; the figures themselves
    // are not compared.
    EXPECT_FALSE(std::isnan(after.GetResistanceUncert(350)));
    EXPECT_FALSE(std::isnan(after.GetDCCurrentUncert(0.02)));
    EXPECT_FALSE(std::isnan(after.GetACCurrentUncert(0.02, 1000)));
    EXPECT_FALSE(std::isnan(after.GetACFreqUncert(1, 1000)));
    EXPECT_FALSE(std::isnan(after.GetTemperatureUncert(100, QStringLiteral("K"))));
    EXPECT_FALSE(std::isnan(after.GetTemperatureUncert(100, QStringLiteral("PT385"))));

    const QByteArray completed = StationDataFileHash(file);
    // The second run has to recognise the rows added by the first one as present, or the table
    // would grow with each run.
    EXPECT_EQ(CompleteAccuracyTableFile(file, platform::station::SimulatedCalibratorAccuracy()), 0);
    EXPECT_EQ(StationDataFileHash(file), completed) << "a complete table is not written again";
}

TEST_F(StationAccuracyTables, AddedRowsFollowTheLevelTheFileQuotes)
{
    // The same statement into a file quoted at the standard level and into a missing file (made
    // at the statement's 99 %): both give the same standard uncertainty.
    const QString standard = FDir.filePath(QStringLiteral("Standard.xml"));
    QFile out(standard);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The voltage list is empty, so the value read back can only come from an added row. That row
    // has to be converted from 99 % to the file's level: stored as stated, it would read 118 uV
    // instead of about 45.8 uV.
    out.write("<SigGenUncertainties><ConfidenceLevel>5</ConfidenceLevel><DCVoltage/></SigGenUncertainties>");
    out.close();
    // The directory "New" does not exist yet, so completing the table has to create it along with
    // the file.
    const QString fresh = FDir.filePath(QStringLiteral("New/Fresh.xml"));
    for (const QString& file : {standard, fresh}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_GT(CompleteAccuracyTableFile(file, platform::station::SimulatedCalibratorAccuracy()), 0);
        instruments::TSignalGeneratorUncertainties table;
        table.LoadSettings(file);
        table.SetOutputConfidenceLevel(instruments::clStandard);
        EXPECT_NEAR(table.GetDCVoltageUncert(9.8), (9.8 * 10e-6 + 20e-6) / 2.5758293035489, 1e-12);
    }

    // Multimeter rows in percent of reading and of range: 10 V range, 5 V, at 95 %.
    const QString dmm = Copy("Keysight34401A.xml");
    EXPECT_GT(CompleteAccuracyTableFile(dmm, platform::station::SimulatedMultimeter34401AAccuracy()), 0);
    instruments::TDMMUncertainties table;
    table.LoadSettings(dmm);
    table.SetOutputConfidenceLevel(instruments::clStandard);
    // The first argument is the range and the second the reading, here 5 V on the 10 V range.
    EXPECT_NEAR(table.GetDCVoltageUncert(10, 5), 5.867e-5, 5e-9) << "the shipped 10 V row stays";
    // An added row: 12 V on the 100 V range gives 540 uV of reading + 600 uV of range = 1.14 mV at
    // 95 %, about 0.58 mV standard.
    EXPECT_NEAR(table.GetDCVoltageUncert(100, 12), (12 * 0.0045 / 100 + 0.0006 / 100 * 100) / 1.95996398454005, 1e-12);
}

TEST_F(StationAccuracyTables, AFileThatDoesNotReadIsLeftAlone)
{
    const QString file = FDir.filePath(QStringLiteral("Broken.xml"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The elements are never closed, so this is not well-formed XML.
    out.write("<SigGenUncertainties><DCVoltage>");
    out.close();
    const QByteArray before = StationDataFileHash(file);
    // Unlike a missing file, which is created, a damaged one is reported and kept, so its content
    // is not replaced by a fresh table.
    EXPECT_EQ(CompleteAccuracyTableFile(file, platform::station::SimulatedCalibratorAccuracy()), -1);
    EXPECT_EQ(StationDataFileHash(file), before);
}

// What each simulator states covers what it offers: every range of every multimeter function,
// and the calibrator on the station's model.
TEST(StationAccuracyStatements, EveryMultimeterRangeHasARow)
{
    using namespace platform::station;
    // Pairs the multimeter's function with the one its accuracy rows use; they are separate enums,
    // so the match is spelled out.
    const struct {
        TSimMultimeterFunction Function;
        TSimAccuracyFunction Row;
    } functions[] = {{smfDCVoltage, safDCVoltage}, {smfACVoltage, safACVoltage}, {smfDCCurrent, safDCCurrent},
                     {smfACCurrent, safACCurrent}, {smfResistance, safResistance}};
    for (const TSimMultimeterModel model : {smm34410A, smm34465A, smm34470A, smm34401A}) {
        const TSimulatedAgilentMultimeter multimeter(model);
        for (const auto& function : functions)
            for (const double range : multimeter.Ranges(function.Function)) {
                SCOPED_TRACE(::testing::Message() << "model " << int(model) << " function " << int(function.Function)
                                                << " range " << range);
                bool covered = false;
                // The row's MaxRange must equal the range exactly. A row for a wider range does
                // not count, even though it would include the same values.
                for (const TSimAccuracyRow& row : multimeter.StatedAccuracy().Rows)
                    covered = covered || (row.Function == function.Row && row.MaxRange == range);
                EXPECT_TRUE(covered);
            }
    }
    const TSimulatedFlukeCalibrator calibrator;
    // Fatal, because the loop below dereferences the pointer.
    ASSERT_NE(calibrator.StatedAccuracy(), nullptr);
    for (const TSimAccuracyFunction function :
         {safDCVoltage, safACVoltage, safACFrequency, safResistance, safTemperature, safDCCurrent, safACCurrent})
        EXPECT_TRUE(calibrator.StatedAccuracy()->Covers(function)) << int(function);
    // A calibrator of another model states no accuracy, so callers have to allow for a null
    // pointer.
    EXPECT_EQ(TSimulatedFlukeCalibrator(QStringLiteral("5720A")).StatedAccuracy(), nullptr);
}

TEST(StationDueDates, AFirstStartDatesEveryInstrumentAYearAheadAndKeepsADateSet)
{
    instruments::TStandardExternalDevices standard;
    instruments::THighCurrentExternalDevices highCurrent;
    const core::TDateTime kept = core::EncodeDate(2027, 3, 1);
    standard.MultimeterProps().SetDueDate(kept);
    // 29 February: a year later is 28 February.
    DateInstrumentsFromFirstStart(core::EncodeDate(2028, 2, 29) + 0.75, standard, highCurrent);
    // The start was at 18:00, a fraction of 0.75 of the day, and the due date is a whole day
    // without it.
    EXPECT_EQ(standard.SigGenProps().DueDate(), core::EncodeDate(2029, 2, 28));
    EXPECT_EQ(standard.DuvEziProps().DueDate(), core::EncodeDate(2029, 2, 28));
    EXPECT_EQ(standard.FuncGenProps().DueDate(), core::EncodeDate(2029, 2, 28));
    EXPECT_EQ(highCurrent.ChromaSigGenProps().DueDate(), core::EncodeDate(2029, 2, 28));
    EXPECT_EQ(highCurrent.TDKLambdaHelperSigGenProps().CalExpDate(), core::EncodeDate(2029, 2, 28));
    // The kept date lies before the first start, so even a date that has already passed is not
    // replaced.
    EXPECT_EQ(standard.MultimeterProps().DueDate(), kept);
}

} // namespace
} // namespace velmora::app::maintests
