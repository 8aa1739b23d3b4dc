// The instrument accuracy tables: row files through the settings framework, row selection in file
// order and the conversion between confidence levels.
#include "instruments/uncertainty/ExtDevicesUncertainties.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/xml/XMLSetupUnit.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace velmora::instruments {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double LevelFactor(TConfidenceLevel AInput, TConfidenceLevel AOutput)
{
    return CoverageFactor(AOutput) / CoverageFactor(AInput);
}

// Reads a table (every child of the category, whatever its name, is a row) or writes it (one new
// "Uncertainty" element per row).
template <typename TRow>
void UpdateTable(core::TXMLSetup& ASetup, core::PVzNode ANode, const QString& ACategory, TUncertaintyList<TRow>& ATable)
{
    if (ASetup.Write()) {
        core::PVzNode category = ASetup.CreateNode(ANode, ACategory);
        for (const auto& row : ATable)
            row->UpdateXML(ASetup, ASetup.CreateNode(category, QStringLiteral("Uncertainty"), true));
        return;
    }
    ATable.clear();
    core::PVzNode category = ASetup.FindNode(ANode, ACategory);
    const int count = ASetup.GetChildCount(category);
    for (int i = 0; i < count; ++i) {
        auto row = std::make_unique<TRow>();
        row->UpdateXML(ASetup, ASetup.GetChild(category, i));
        ATable.push_back(std::move(row));
    }
}

template <typename TRow>
void SetRowCount(TUncertaintyList<TRow>& ATable, int ACount)
{
    const auto count = static_cast<std::size_t>(std::max(ACount, 0));
    while (ATable.size() < count)
        ATable.push_back(std::make_unique<TRow>());
    ATable.resize(count);
}

// A value with its unit for the log ("9.8 V", "95000 Hz").
QString MissingRowQuantity(double AValue, const QString& AUnit)
{
    return QString::number(AValue, 'g', 8) + QLatin1Char(' ') + AUnit;
}

template <typename TRow, typename TPredicate>
const TRow* FirstRow(const TUncertaintyList<TRow>& ATable, TPredicate ACovers)
{
    for (const auto& row : ATable)
        if (ACovers(*row))
            return row.get();
    return nullptr;
}

} // namespace

double CoverageFactor(TConfidenceLevel ALevel)
{
    switch (ALevel) {
    case cl95: return 1.95996398454005;
    case cl99: return 2.5758293035489;
    case cl95_5: return 2.0046544617651;
    case cl99_7: return 2.96773792534177;
    case cl100_rectangular: return std::sqrt(3.0);
    case clStandard: return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Rows

TUncertainty::TUncertainty(const QString& ARangeUnit) : RangeUnit(ARangeUnit) {}

TUncertainty::~TUncertainty() = default;

void TUncertainty::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    ASetup.UpdateDouble(ANode, QStringLiteral("MaxRange"), MaxRange, 0);
    ASetup.UpdateDouble(ANode, QStringLiteral("AbsUncert"), AbsUncert, 0);
    ASetup.UpdateDouble(ANode, QStringLiteral("RelUncert"), RelUncert, 0);
    // The coefficients are written only when set, even in files that keep defaults.
    if (!ASetup.Write() || TempCoefficientRel != 0)
        ASetup.UpdateDouble(ANode, QStringLiteral("TempCoefficientRel"), TempCoefficientRel, 0);
    if (!ASetup.Write() || TempCoefficientAbs != 0)
        ASetup.UpdateDouble(ANode, QStringLiteral("TempCoefficientAbs"), TempCoefficientAbs, 0);
}

double TUncertainty::CalculateSigGenUncertainty(double AValue, TConfidenceLevel AInput,
                                                TConfidenceLevel AOutput) const
{
    const double f = LevelFactor(AInput, AOutput);
    return std::fabs(AValue) * RelUncert * f + AbsUncert * f;
}

double TUncertainty::CalculateDMMUncertainty(double AValue, double ARange, TConfidenceLevel AInput,
                                             TConfidenceLevel AOutput) const
{
    const double f = LevelFactor(AInput, AOutput);
    const double x = std::fabs(AValue);
    return x * RelUncert * f / 100 + AbsUncert * f / 100 * ARange + x * TempCoefficientRel * f / 100
           + TempCoefficientAbs * f / 100 * ARange;
}

TTemperatureUncertainty::TTemperatureUncertainty() : TUncertainty(QStringLiteral("°C")) {}

void TTemperatureUncertainty::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    TUncertainty::UpdateXML(ASetup, ANode);
    ASetup.UpdateString(ANode, QStringLiteral("TCType"), TCType, QString());
}

TACUncertainty::TACUncertainty(const QString& ARangeUnit) : TUncertainty(ARangeUnit) {}

void TACUncertainty::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    TUncertainty::UpdateXML(ASetup, ANode);
    ASetup.UpdateDouble(ANode, QStringLiteral("MaxFrequency"), MaxFrequency, 0);
}

// ---------------------------------------------------------------------------------------------
// TExtDevicesUncertainties

TExtDevicesUncertainties::TExtDevicesUncertainties() = default;

TExtDevicesUncertainties::~TExtDevicesUncertainties() = default;

double TExtDevicesUncertainties::GetThermocoupleCableUncertainty() const { return 0.5; }

void TExtDevicesUncertainties::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    std::int32_t level = FInputConfidenceLevel;
    ASetup.UpdateInteger(ANode, QStringLiteral("ConfidenceLevel"), level, 0);
    FInputConfidenceLevel = static_cast<TConfidenceLevel>(level);
}

QString TExtDevicesUncertainties::TableName() const
{
    return FFilename.isEmpty() ? QStringLiteral("(no file)") : QFileInfo(FFilename).completeBaseName();
}

double TExtDevicesUncertainties::MissingRow(const QString& AFunction, const QString& AWhat) const
{
    const QString text = QStringLiteral("No row in the accuracy table \"%1\" for %2 %3").arg(TableName(), AFunction, AWhat);
    bool first = false;
    {
        std::lock_guard lock(FMissingLock);
        first = FReportedMissing.insert(text).second;
    }
    if (first)
        core::LogProcedureWarn(
            core::TExtendedLogData::Create(QStringLiteral("ExtDevicesUncertainties"), QStringLiteral("TExtDevicesUncertainties"),
                                           QStringLiteral("MissingRow")),
            text);
    return kNaN;
}

void TExtDevicesUncertainties::LoadSettings(const QString& AFileName)
{
    {
        std::lock_guard lock(FMissingLock);
        FReportedMissing.clear();
    }
    FFilename = AFileName;
    if (!QFileInfo(AFileName).isFile()) {
        ClearUncertainties();
        return;
    }
    core::TXMLSetup setup;
    setup.LoadXMLDocument(AFileName);
    setup.SetWrite(false);
    UpdateXML(setup, setup.StartNode());
}

void TExtDevicesUncertainties::SaveSettings(const QString& ARootName)
{
    if (FFilename.isEmpty())
        return;
    core::TXMLSetup setup;
    setup.CreateXmlDocument(ARootName, 1);
    setup.SetZipped(false);
    setup.SetWriteDefault(true);
    UpdateXML(setup, setup.StartNode());
    setup.SaveToFile(FFilename, true);
}

// ---------------------------------------------------------------------------------------------
// TSignalGeneratorUncertainties

TSignalGeneratorUncertainties::TSignalGeneratorUncertainties() = default;

TSignalGeneratorUncertainties::~TSignalGeneratorUncertainties() = default;

void TSignalGeneratorUncertainties::ClearUncertainties()
{
    FDCVoltageUncert.clear();
    FACVoltageUncert.clear();
    FACFreqUnvert.clear();
    FResistanceUncert.clear();
    FTemperatureUncert.clear();
    FDCCurrentUncert.clear();
    FACCurrentUncert.clear();
}

void TSignalGeneratorUncertainties::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    TExtDevicesUncertainties::UpdateXML(ASetup, ANode);
    UpdateTable(ASetup, ANode, QStringLiteral("DCVoltage"), FDCVoltageUncert);
    UpdateTable(ASetup, ANode, QStringLiteral("ACVoltage"), FACVoltageUncert);
    UpdateTable(ASetup, ANode, QStringLiteral("ACFreq"), FACFreqUnvert);
    UpdateTable(ASetup, ANode, QStringLiteral("Resistance"), FResistanceUncert);
    UpdateTable(ASetup, ANode, QStringLiteral("Temperature"), FTemperatureUncert);
    UpdateTable(ASetup, ANode, QStringLiteral("DCCurrent"), FDCCurrentUncert);
    UpdateTable(ASetup, ANode, QStringLiteral("ACCurrent"), FACCurrentUncert);
}

double TSignalGeneratorUncertainties::GetDCVoltageUncert(double AValue) const
{
    return GetDCVoltageUncert(AValue, FInputConfidenceLevel, FOutputConfidenceLevel);
}

double TSignalGeneratorUncertainties::GetDCVoltageUncert(double AValue, TConfidenceLevel AInput,
                                                         TConfidenceLevel AOutput) const
{
    const auto* row = FirstRow(FDCVoltageUncert, [&](const TUncertainty& r) { return r.MaxRange > std::fabs(AValue); });
    return row ? row->CalculateSigGenUncertainty(AValue, AInput, AOutput)
               : MissingRow(QStringLiteral("DC voltage"), MissingRowQuantity(AValue, QStringLiteral("V")));
}

bool TSignalGeneratorUncertainties::HasDCVoltageRow(double AValue) const
{
    return FirstRow(FDCVoltageUncert, [&](const TUncertainty& r) { return r.MaxRange > std::fabs(AValue); }) != nullptr;
}

bool TSignalGeneratorUncertainties::HasACVoltageRow(double AValue, double AFrequency) const
{
    return FirstRow(FACVoltageUncert, [&](const TACUncertainty& r) {
               return r.MaxRange >= std::fabs(AValue) && AFrequency <= r.MaxFrequency;
           }) != nullptr;
}

bool TSignalGeneratorUncertainties::HasACFreqRow(double AVoltage, double AFrequency) const
{
    return FirstRow(FACFreqUnvert, [&](const TACUncertainty& r) {
               return r.MaxRange >= std::fabs(AVoltage) && AFrequency <= r.MaxFrequency;
           }) != nullptr;
}

double TSignalGeneratorUncertainties::GetDCCurrentUncert(double AValue) const
{
    return GetDCCurrentUncert(AValue, FInputConfidenceLevel, FOutputConfidenceLevel);
}

double TSignalGeneratorUncertainties::GetDCCurrentUncert(double AValue, TConfidenceLevel AInput,
                                                         TConfidenceLevel AOutput) const
{
    const auto* row = FirstRow(FDCCurrentUncert, [&](const TUncertainty& r) { return r.MaxRange > std::fabs(AValue); });
    return row ? row->CalculateSigGenUncertainty(AValue, AInput, AOutput)
               : MissingRow(QStringLiteral("DC current"), MissingRowQuantity(AValue, QStringLiteral("A")));
}

double TSignalGeneratorUncertainties::GetResistanceUncert(double AValue) const
{
    return GetResistanceUncert(AValue, FInputConfidenceLevel, FOutputConfidenceLevel);
}

double TSignalGeneratorUncertainties::GetResistanceUncert(double AValue, TConfidenceLevel AInput,
                                                          TConfidenceLevel AOutput) const
{
    const auto* row = FirstRow(FResistanceUncert, [&](const TUncertainty& r) { return r.MaxRange >= std::fabs(AValue); });
    return row ? row->CalculateSigGenUncertainty(AValue, AInput, AOutput)
               : MissingRow(QStringLiteral("resistance"), MissingRowQuantity(AValue, QStringLiteral("Ohm")));
}

double TSignalGeneratorUncertainties::GetACVoltageUncert(double AValue, double AFrequency) const
{
    return GetACVoltageUncert(AValue, AFrequency, FInputConfidenceLevel, FOutputConfidenceLevel);
}

double TSignalGeneratorUncertainties::GetACVoltageUncert(double AValue, double AFrequency, TConfidenceLevel AInput,
                                                         TConfidenceLevel AOutput) const
{
    const auto* row = FirstRow(FACVoltageUncert, [&](const TACUncertainty& r) {
        return r.MaxRange >= std::fabs(AValue) && AFrequency <= r.MaxFrequency;
    });
    return row ? row->CalculateSigGenUncertainty(AValue, AInput, AOutput)
               : MissingRow(QStringLiteral("AC voltage"), MissingRowQuantity(AValue, QStringLiteral("V")) +
                                                              QStringLiteral(" at ") +
                                                              MissingRowQuantity(AFrequency, QStringLiteral("Hz")));
}

double TSignalGeneratorUncertainties::GetACCurrentUncert(double AValue, double AFrequency) const
{
    return GetACCurrentUncert(AValue, AFrequency, FInputConfidenceLevel, FOutputConfidenceLevel);
}

double TSignalGeneratorUncertainties::GetACCurrentUncert(double AValue, double AFrequency, TConfidenceLevel AInput,
                                                         TConfidenceLevel AOutput) const
{
    const auto* row = FirstRow(FACCurrentUncert, [&](const TACUncertainty& r) {
        return r.MaxRange >= std::fabs(AValue) && AFrequency <= r.MaxFrequency;
    });
    return row ? row->CalculateSigGenUncertainty(AValue, AInput, AOutput)
               : MissingRow(QStringLiteral("AC current"), MissingRowQuantity(AValue, QStringLiteral("A")) +
                                                              QStringLiteral(" at ") +
                                                              MissingRowQuantity(AFrequency, QStringLiteral("Hz")));
}

double TSignalGeneratorUncertainties::GetACFreqUncert(double AVoltage, double AFrequency) const
{
    const auto* row = FirstRow(FACFreqUnvert, [&](const TACUncertainty& r) {
        return r.MaxRange >= std::fabs(AVoltage) && AFrequency <= r.MaxFrequency;
    });
    return row ? row->CalculateSigGenUncertainty(AFrequency, FInputConfidenceLevel, FOutputConfidenceLevel)
               : MissingRow(QStringLiteral("AC frequency"), MissingRowQuantity(AFrequency, QStringLiteral("Hz")) +
                                                                QStringLiteral(" at ") +
                                                                MissingRowQuantity(AVoltage, QStringLiteral("V")));
}

double TSignalGeneratorUncertainties::GetTemperatureUncert(double ATemperature, const QString& AType) const
{
    return GetTemperatureUncert(ATemperature, AType, FInputConfidenceLevel, FOutputConfidenceLevel);
}

double TSignalGeneratorUncertainties::GetTemperatureUncert(double ATemperature, const QString& AType,
                                                           TConfidenceLevel AInput, TConfidenceLevel AOutput) const
{
    const auto* row = FirstRow(FTemperatureUncert, [&](const TTemperatureUncertainty& r) {
        return r.TCType == AType && r.MaxRange >= ATemperature;
    });
    return row ? row->CalculateSigGenUncertainty(ATemperature, AInput, AOutput)
               : MissingRow(QStringLiteral("temperature"), QStringLiteral("type \"%1\" ").arg(AType) +
                                                               MissingRowQuantity(ATemperature, QStringLiteral("°C")));
}

void TSignalGeneratorUncertainties::SetNumOfDCVoltageUncert(int ACount) { SetRowCount(FDCVoltageUncert, ACount); }
void TSignalGeneratorUncertainties::SetNumOfACVoltageUncert(int ACount) { SetRowCount(FACVoltageUncert, ACount); }
void TSignalGeneratorUncertainties::SetNumOfACFreqUncert(int ACount) { SetRowCount(FACFreqUnvert, ACount); }
void TSignalGeneratorUncertainties::SetNumOfResistanceUncert(int ACount) { SetRowCount(FResistanceUncert, ACount); }
void TSignalGeneratorUncertainties::SetNumOfTemperatureUncert(int ACount) { SetRowCount(FTemperatureUncert, ACount); }
void TSignalGeneratorUncertainties::SetNumOfDCCurrentUncert(int ACount) { SetRowCount(FDCCurrentUncert, ACount); }
void TSignalGeneratorUncertainties::SetNumOfACCurrentUncert(int ACount) { SetRowCount(FACCurrentUncert, ACount); }

// ---------------------------------------------------------------------------------------------
// TDMMUncertainties

TDMMUncertainties::TDMMUncertainties() = default;

TDMMUncertainties::~TDMMUncertainties() = default;

void TDMMUncertainties::ClearUncertainties()
{
    FDCCurrentUncert.clear();
    FResistanceUncert.clear();
    FACVoltageUncert.clear();
    FDCVoltageUncert.clear();
    FACCurrentUncert.clear();
}

void TDMMUncertainties::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    TExtDevicesUncertainties::UpdateXML(ASetup, ANode);
    if (!ASetup.Write() || FHasTemperatureCompensation)
        ASetup.UpdateBoolean(ANode, QStringLiteral("HasTemperatureCompensation"), FHasTemperatureCompensation, false);
    UpdateTable(ASetup, ANode, QStringLiteral("DCVoltage"), FDCVoltageUncert);
    UpdateTable(ASetup, ANode, QStringLiteral("ACVoltage"), FACVoltageUncert);
    UpdateTable(ASetup, ANode, QStringLiteral("Resistance"), FResistanceUncert);
    UpdateTable(ASetup, ANode, QStringLiteral("DCCurrent"), FDCCurrentUncert);
    UpdateTable(ASetup, ANode, QStringLiteral("ACCurrent"), FACCurrentUncert);
}

double TDMMUncertainties::GetDCVoltageUncert(double ARange, double AVoltage) const
{
    return GetDCVoltageUncert(ARange, AVoltage, FInputConfidenceLevel, FOutputConfidenceLevel);
}

double TDMMUncertainties::GetDCVoltageUncert(double ARange, double AVoltage, TConfidenceLevel AInput,
                                             TConfidenceLevel AOutput) const
{
    const auto* row = FirstRow(FDCVoltageUncert, [&](const TUncertainty& r) { return r.MaxRange >= std::fabs(ARange); });
    return row ? row->CalculateDMMUncertainty(AVoltage, row->MaxRange, AInput, AOutput)
               : MissingRow(QStringLiteral("DC voltage"), MissingRowQuantity(AVoltage, QStringLiteral("V")) +
                                                              QStringLiteral(" in range ") +
                                                              MissingRowQuantity(ARange, QStringLiteral("V")));
}

bool TDMMUncertainties::HasDCVoltageRow(double ARange) const
{
    return FirstRow(FDCVoltageUncert, [&](const TUncertainty& r) { return r.MaxRange >= std::fabs(ARange); }) != nullptr;
}

bool TDMMUncertainties::HasACVoltageRow(double ARange, double AFrequency) const
{
    return FirstRow(FACVoltageUncert, [&](const TACUncertainty& r) {
               return r.MaxRange >= std::fabs(ARange) && AFrequency <= r.MaxFrequency;
           }) != nullptr;
}

double TDMMUncertainties::GetDCCurrentUncert(double ARange, double ACurrent) const
{
    const auto* row = FirstRow(FDCCurrentUncert, [&](const TUncertainty& r) { return r.MaxRange >= std::fabs(ARange); });
    return row ? row->CalculateDMMUncertainty(ACurrent, row->MaxRange, FInputConfidenceLevel, FOutputConfidenceLevel)
               : MissingRow(QStringLiteral("DC current"), MissingRowQuantity(ACurrent, QStringLiteral("A")) +
                                                              QStringLiteral(" in range ") +
                                                              MissingRowQuantity(ARange, QStringLiteral("A")));
}

double TDMMUncertainties::GetResistanceUncert(double ARange, double AResistance) const
{
    const auto* row = FirstRow(FResistanceUncert, [&](const TUncertainty& r) { return r.MaxRange >= std::fabs(ARange); });
    return row ? row->CalculateDMMUncertainty(AResistance, row->MaxRange, FInputConfidenceLevel,
                                              FOutputConfidenceLevel)
               : MissingRow(QStringLiteral("resistance"), MissingRowQuantity(AResistance, QStringLiteral("Ohm")) +
                                                              QStringLiteral(" in range ") +
                                                              MissingRowQuantity(ARange, QStringLiteral("Ohm")));
}

double TDMMUncertainties::GetACVoltageUncert(double ARange, double AVoltage, double AFrequency) const
{
    const auto* row = FirstRow(FACVoltageUncert, [&](const TACUncertainty& r) {
        return r.MaxRange >= std::fabs(ARange) && AFrequency <= r.MaxFrequency;
    });
    return row ? row->CalculateDMMUncertainty(AVoltage, ARange, FInputConfidenceLevel, FOutputConfidenceLevel)
               : MissingRow(QStringLiteral("AC voltage"), MissingRowQuantity(AVoltage, QStringLiteral("V")) +
                                                              QStringLiteral(" at ") +
                                                              MissingRowQuantity(AFrequency, QStringLiteral("Hz")) +
                                                              QStringLiteral(" in range ") +
                                                              MissingRowQuantity(ARange, QStringLiteral("V")));
}

double TDMMUncertainties::GetACCurrentUncert(double ARange, double ACurrent, double AFrequency) const
{
    const auto* row = FirstRow(FACCurrentUncert, [&](const TACUncertainty& r) {
        return r.MaxRange >= std::fabs(ARange) && AFrequency <= r.MaxFrequency;
    });
    return row ? row->CalculateDMMUncertainty(ACurrent, ARange, FInputConfidenceLevel, FOutputConfidenceLevel)
               : MissingRow(QStringLiteral("AC current"), MissingRowQuantity(ACurrent, QStringLiteral("A")) +
                                                              QStringLiteral(" at ") +
                                                              MissingRowQuantity(AFrequency, QStringLiteral("Hz")) +
                                                              QStringLiteral(" in range ") +
                                                              MissingRowQuantity(ARange, QStringLiteral("A")));
}

void TDMMUncertainties::SetNumOfDCVoltageUncert(int ACount) { SetRowCount(FDCVoltageUncert, ACount); }
void TDMMUncertainties::SetNumOfACVoltageUncert(int ACount) { SetRowCount(FACVoltageUncert, ACount); }
void TDMMUncertainties::SetNumOfResistanceUncert(int ACount) { SetRowCount(FResistanceUncert, ACount); }
void TDMMUncertainties::SetNumOfDCCurrentUncert(int ACount) { SetRowCount(FDCCurrentUncert, ACount); }
void TDMMUncertainties::SetNumOfACCurrentUncert(int ACount) { SetRowCount(FACCurrentUncert, ACount); }

} // namespace velmora::instruments
