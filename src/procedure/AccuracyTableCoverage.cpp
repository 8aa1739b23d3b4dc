// The accuracy-table rows a procedure will miss, collected from its tests before the run.
#include "procedure/AccuracyTableCoverage.h"

#include "instruments/uncertainty/ExtDevicesUncertainties.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/FilterTestsUnit.h"

namespace velmora::procedure {

namespace {

QString CoverageQuantity(double AValue, const char* AUnit)
{
    return QString::number(AValue, 'g', 8) + QLatin1Char(' ') + QLatin1String(AUnit);
}

// The scale of a point's unit to volts; 0 for a unit that is no voltage.
double CoverageVoltScale(const QString& AUnit)
{
    if (AUnit == QLatin1String("V"))
        return 1;
    if (AUnit == QLatin1String("mV"))
        return 1e-3;
    return 0;
}

} // namespace

QStringList MissingAccuracyRows(const TTestDevice& ADevice, const instruments::TSignalGeneratorUncertainties* ACalibrator,
                                const instruments::TDMMUncertainties* AMultimeter)
{
    QStringList missing;
    const auto add = [&](const QString& ATable, const QString& ARow) {
        const QString line = ATable + QStringLiteral(": ") + ARow;
        if (!missing.contains(line))
            missing << line;
    };
    for (const auto& module : ADevice.Modules()) {
        for (const auto& single : module->Tests()) {
            if (const auto* ai = dynamic_cast<const TAITest*>(single.get())) {
                // The calibrator's DC voltage at every set point.
                const double scale = CoverageVoltScale(ai->MeasGroup().AUnit);
                if (ACalibrator == nullptr || ai->HasACStimulus() || ai->HasMultimeterReference || scale == 0)
                    continue;
                for (const TASingleMeasurement& point : ai->MeasGroup().SingleMeasurements) {
                    const double volts = point.Reference * scale;
                    if (!ACalibrator->HasDCVoltageRow(volts))
                        add(ACalibrator->TableName(), QStringLiteral("DC voltage ") + CoverageQuantity(volts, "V"));
                }
            } else if (const auto* lowPass = dynamic_cast<const TLPFilterTest*>(single.get())) {
                if (lowPass->Input != fiVoltage)
                    continue;
                for (std::int32_t i = 0; i < lowPass->FilterPointCount(); ++i) {
                    const double frequency = lowPass->FilterPoint(i).Frequency;
                    const QString at = CoverageQuantity(lowPass->InV, "V") + QStringLiteral(" at ") +
                                       CoverageQuantity(frequency, "Hz");
                    if (lowPass->UseMultimeter) {
                        // The multimeter reads the amplitude on a range at least as high as it
                        // (autoranging may take the range below for a value up to 20 % above it).
                        if (AMultimeter != nullptr && !AMultimeter->HasACVoltageRow(lowPass->InV, frequency))
                            add(AMultimeter->TableName(), QStringLiteral("AC voltage range ") + at);
                    } else if (ACalibrator != nullptr && !ACalibrator->HasACVoltageRow(lowPass->InV, frequency)) {
                        add(ACalibrator->TableName(), QStringLiteral("AC voltage ") + at);
                    }
                    if (ACalibrator != nullptr && !ACalibrator->HasACFreqRow(lowPass->InV, frequency))
                        add(ACalibrator->TableName(), QStringLiteral("AC frequency ") + at);
                }
            }
        }
    }
    return missing;
}

} // namespace velmora::procedure
