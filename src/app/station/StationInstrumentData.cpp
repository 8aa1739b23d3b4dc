// The calibration data of the default station's instruments: accuracy table files completed from
// the simulators' statements, due dates a year after the first start.
#include "app/station/StationInstrumentData.h"

#include "core/runtime/Exception.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/multimeters/AgilentMultimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/ExtDevicesUncertainties.h"
#include "platform/station/Station.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "platform/station/instruments/SimulatedInstrumentAccuracy.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>

namespace velmora::app {

namespace {

namespace stationdatasim = platform::station;

bool StationAccuracySame(double ALeft, double ARight)
{
    return std::fabs(ALeft - ARight) <= std::max(std::min(std::fabs(ALeft), std::fabs(ARight)) * 1e-9, 1e-15);
}

// The band of a row: its top frequency for AC rows, 0 otherwise.
template <typename TRow>
double StationAccuracyBand(const TRow& ARow)
{
    // The member is named only for row types derived from TACUncertainty; the other branch is
    // discarded at compile time, so rows without a frequency still compile. Their 0 is compared
    // with the statement's MaxFrequency, which must therefore be 0 in rows that are not AC.
    if constexpr (std::is_base_of_v<instruments::TACUncertainty, TRow>)
        return ARow.MaxFrequency;
    else
        return 0;
}

// The sensor type of a temperature row and an empty text for other rows, which lets
// StationAccuracyMerge use one comparison and one ordering for every row type.
template <typename TRow>
QString StationAccuracySensor(const TRow& ARow)
{
    if constexpr (std::is_same_v<TRow, instruments::TTemperatureUncertainty>)
        return ARow.TCType;
    else
        return QString();
}

// Adds the statement's rows of AFunction that AList lacks; AScale converts its figures to the
// file's confidence level. The rows added.
template <typename TRow>
int StationAccuracyMerge(instruments::TUncertaintyList<TRow>& AList, const stationdatasim::TSimAccuracyTable& AStatement,
                         stationdatasim::TSimAccuracyFunction AFunction, double AScale)
{
    int added = 0;
    for (const stationdatasim::TSimAccuracyRow& row : AStatement.Rows) {
        if (row.Function != AFunction)
            continue;
        const QString sensor = QString::fromLatin1(row.SensorType);
        const auto same = [&](const std::unique_ptr<TRow>& AExisting) {
            return StationAccuracySensor(*AExisting) == sensor && StationAccuracySame(AExisting->MaxRange, row.MaxRange) &&
                   StationAccuracySame(StationAccuracyBand(*AExisting), row.MaxFrequency);
        };
        // The search covers rows inserted earlier in this call as well, so a row the statement
        // repeats is added once. A match leaves the file's own figures alone, even where they
        // differ from the statement's.
        if (std::any_of(AList.begin(), AList.end(), same))
            continue;
        auto created = std::make_unique<TRow>();
        created->MaxRange = row.MaxRange;
        created->AbsUncert = row.AbsUncert * AScale;
        created->RelUncert = row.RelUncert * AScale;
        if constexpr (std::is_base_of_v<instruments::TACUncertainty, TRow>)
            created->MaxFrequency = row.MaxFrequency;
        if constexpr (std::is_same_v<TRow, instruments::TTemperatureUncertainty>)
            created->TCType = sensor;
        // Before the first row of the same sensor that lies above it (range, then band); else
        // after the last row of that sensor; else at the end.
        auto place = AList.end();
        // Relies on the rows of a sensor already being in ascending order, since it stops at the
        // first one above. With ranges 1 and 10 in the list and 3 to add, the row 1 moves the
        // place behind itself, then 10 is above and the place becomes the one before it: 1, 3, 10.
        // At equal ranges the band decides in the same way.
        for (auto it = AList.begin(); it != AList.end(); ++it) {
            if (StationAccuracySensor(**it) != sensor)
                continue;
            const bool above = (*it)->MaxRange > row.MaxRange ||
                               (StationAccuracySame((*it)->MaxRange, row.MaxRange) &&
                                StationAccuracyBand(**it) > row.MaxFrequency);
            if (above) {
                place = it;
                break;
            }
            place = std::next(it);
        }
        // The place is looked up afresh for each row, so no iterator is used after an insertion
        // has changed the list.
        AList.insert(place, std::move(created));
        ++added;
    }
    return added;
}

// The accuracy table name of the station's calibrator and multimeter, as their drivers name it.
QString StationCalibratorTableName(const QString& AModel)
{
    return QString::fromLatin1(instruments::FlukeModelTraits(instruments::FlukeSubTypeOfModel(AModel)).TableName);
}

QString StationMultimeterTableName(stationdatasim::TSimMultimeterModel AModel)
{
    // The 34410A leaves the switch and takes the return below, which also gives a value outside
    // the enumeration a table name.
    switch (AModel) {
    case stationdatasim::smm34401A: return instruments::AgilentUncertaintyTableName(instruments::mst34401A);
    case stationdatasim::smm34465A: return instruments::AgilentUncertaintyTableName(instruments::mst34465A);
    case stationdatasim::smm34470A: return instruments::AgilentUncertaintyTableName(instruments::mst34470A);
    case stationdatasim::smm34410A: break;
    }
    return instruments::AgilentUncertaintyTableName(instruments::mst34410A);
}

} // namespace

// Loads the file into the table type its owner needs, merges the statement function by function
// and saves only when something was added. The two concrete tables are both created; the base
// reference picks the one to load and save, while the merge needs the concrete type for its lists.
int CompleteAccuracyTableFile(const QString& AFileName, const stationdatasim::TSimAccuracyTable& AStatement)
{
    // Has to be asked before loading and saving: it decides whether the confidence level comes
    // from the statement or stays as the file has it.
    const bool existed = QFileInfo(AFileName).isFile();
    instruments::TSignalGeneratorUncertainties source;
    instruments::TDMMUncertainties multimeter;
    // The cast gives both branches the common base type; without it the conditional has two
    // unrelated classes and does not compile.
    instruments::TExtDevicesUncertainties& table =
        AStatement.Owner == stationdatasim::saoSource ? static_cast<instruments::TExtDevicesUncertainties&>(source) : multimeter;
    try {
        table.LoadSettings(AFileName);
    } catch (const std::exception&) {
        return -1; // a file the user broke is not ours to overwrite
    }
    const auto statementLevel = static_cast<instruments::TConfidenceLevel>(AStatement.ConfidenceLevel);
    if (!existed)
        table.SetInputConfidenceLevel(statementLevel);
    const double statementK = instruments::CoverageFactor(statementLevel);
    const double fileK = instruments::CoverageFactor(table.InputConfidenceLevel());
    // Figures grow with the coverage factor, so they are converted by the ratio of the two. A
    // statement at factor 2 merged into a file at factor 1 gives a scale of 0.5, and an
    // uncertainty of 0.004 is stored as 0.002. A factor that is not positive leaves the figures
    // unscaled and avoids a division by zero.
    const double scale = statementK > 0 && fileK > 0 ? fileK / statementK : 1;
    int added = 0;
    if (AStatement.Owner == stationdatasim::saoSource) {
        added += StationAccuracyMerge(source.DCVoltageUncert(), AStatement, stationdatasim::safDCVoltage, scale);
        added += StationAccuracyMerge(source.ACVoltageUncert(), AStatement, stationdatasim::safACVoltage, scale);
        added += StationAccuracyMerge(source.ACFreqUncert(), AStatement, stationdatasim::safACFrequency, scale);
        added += StationAccuracyMerge(source.ResistanceUncert(), AStatement, stationdatasim::safResistance, scale);
        added += StationAccuracyMerge(source.TemperatureUncert(), AStatement, stationdatasim::safTemperature, scale);
        added += StationAccuracyMerge(source.DCCurrentUncert(), AStatement, stationdatasim::safDCCurrent, scale);
        added += StationAccuracyMerge(source.ACCurrentUncert(), AStatement, stationdatasim::safACCurrent, scale);
    } else {
        // The multimeter's table is given no frequency or temperature rows; a statement row of
        // those functions is passed over and not counted.
        added += StationAccuracyMerge(multimeter.DCVoltageUncert(), AStatement, stationdatasim::safDCVoltage, scale);
        added += StationAccuracyMerge(multimeter.ACVoltageUncert(), AStatement, stationdatasim::safACVoltage, scale);
        added += StationAccuracyMerge(multimeter.ResistanceUncert(), AStatement, stationdatasim::safResistance, scale);
        added += StationAccuracyMerge(multimeter.DCCurrentUncert(), AStatement, stationdatasim::safDCCurrent, scale);
        added += StationAccuracyMerge(multimeter.ACCurrentUncert(), AStatement, stationdatasim::safACCurrent, scale);
    }
    // A complete file is not rewritten. A missing file with nothing to add is not created either,
    // and that counts as success.
    if (added == 0)
        return 0;
    if (!QDir().mkpath(QFileInfo(AFileName).absolutePath()))
        return -1;
    try {
        table.SaveSettings(AStatement.Owner == stationdatasim::saoSource ? QStringLiteral("SigGenUncertainties")
                                                             : QStringLiteral("DMMUncertainties"));
    } catch (const std::exception&) {
        return -1;
    }
    // The file must exist after saving, so a save that wrote nothing without throwing is still
    // reported as a failure.
    return QFileInfo(AFileName).isFile() ? added : -1;
}

bool CompleteStationAccuracyTables(stationdatasim::TStation& AStation, const QString& AFolder)
{
    const QDir folder(AFolder);
    bool complete = true;
    // A calibrator that states no accuracy is skipped and does not make the result false.
    if (const stationdatasim::TSimAccuracyTable* calibrator = AStation.Calibrator().StatedAccuracy()) {
        const QString name = StationCalibratorTableName(AStation.Calibrator().Model());
        complete = CompleteAccuracyTableFile(folder.filePath(name + QStringLiteral(".xml")), *calibrator) >= 0 && complete;
    }
    const stationdatasim::TSimulatedAgilentMultimeter& multimeter = AStation.Multimeter();
    const QString name = StationMultimeterTableName(multimeter.Model());
    // The call stands left of the && so that it runs even after the calibrator's table failed; the
    // other way round, short-circuiting would skip the multimeter.
    complete = CompleteAccuracyTableFile(folder.filePath(name + QStringLiteral(".xml")), multimeter.StatedAccuracy()) >= 0 &&
               complete;
    return complete;
}

void DateInstrumentsFromFirstStart(core::TDateTime AToday, instruments::TStandardExternalDevices& AStandard,
                                   instruments::THighCurrentExternalDevices& AHighCurrent)
{
    // addYears keeps the date valid: 29 February 2024 becomes 28 February 2025.
    const QDate due = core::DateTimeToQDateTime(AToday).date().addYears(1);
    const core::TDateTime dueDate = core::EncodeDate(due.year(), due.month(), due.day());
    // Pointers are listed because the properties must be changed in place. A due date of 0 means
    // not set; other dates stay, so a repeated call changes nothing that is already dated.
    for (instruments::TExtDeviceProps* props : std::initializer_list<instruments::TExtDeviceProps*>{
             &AStandard.SigGenProps(), &AStandard.MultimeterProps(), &AStandard.DuvEziProps(),
             &AStandard.FuncGenProps(), &AStandard.TimingSourceProps(), &AStandard.InclinometerProps(),
             &AHighCurrent.ChromaSigGenProps(), &AHighCurrent.TDKLambdaMainSigGenProps(),
             &AHighCurrent.RefMultimeterProps(), &AHighCurrent.UUTMultimeterProps()})
        if (props->DueDate() == 0)
            props->SetDueDate(dueDate);
    // Handled apart from the list because this supply keeps its date under CalExpDate instead of
    // DueDate.
    if (AHighCurrent.TDKLambdaHelperSigGenProps().CalExpDate() == 0)
        AHighCurrent.TDKLambdaHelperSigGenProps().SetCalExpDate(dueDate);
}

} // namespace velmora::app
