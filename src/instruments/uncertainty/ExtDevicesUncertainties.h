// The accuracy tables of the reference instruments: per function a list of rows, one per range,
// read from and written to one XML file per model in the folder "ExtDeviceUncertainties".
// Look-ups take the first row in file order that covers the value and convert the quoted
// confidence level to the one asked for; no matching row gives NaN, and the procedure log names
// the missing row (table, function, value and range) once per loaded table. One thread at a time
// for loading and editing; look-ups may come from any thread.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::instruments {

enum TConfidenceLevel : std::uint8_t { cl95, cl99, cl95_5, cl99_7, cl100_rectangular, clStandard };

// The coverage factor k of the level (1.95996398454005, 2.5758293035489, 2.0046544617651,
// 2.96773792534177, sqrt(3), 1); 0 for any other value.
double CoverageFactor(TConfidenceLevel ALevel);

// One row: the range it covers and its absolute and relative parts.
class TUncertainty {
public:
    explicit TUncertainty(const QString& ARangeUnit);
    virtual ~TUncertainty();

    // Reads or writes "MaxRange", "AbsUncert", "RelUncert" and, when not 0, "TempCoefficientRel"
    // and "TempCoefficientAbs" (descendants append their own elements).
    virtual void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);

    // Calibrator meaning: |x| * RelUncert * f + AbsUncert * f, f = k(out) / k(in).
    double CalculateSigGenUncertainty(double AValue, TConfidenceLevel AInput, TConfidenceLevel AOutput) const;
    // Multimeter meaning (percent of reading and of range ARange): |x| * RelUncert * f / 100 +
    // AbsUncert * f / 100 * R + |x| * TempCoefficientRel * f / 100 + TempCoefficientAbs * f / 100 * R.
    double CalculateDMMUncertainty(double AValue, double ARange, TConfidenceLevel AInput,
                                   TConfidenceLevel AOutput) const;

    QString RangeUnit;
    double AbsUncert = 0;
    double RelUncert = 0;
    double MaxRange = 0;
    double TempCoefficientRel = 0;
    double TempCoefficientAbs = 0;
};

class TDCVoltageUncertainty : public TUncertainty {
public:
    TDCVoltageUncertainty() : TUncertainty(QStringLiteral("V")) {}
};
class TDCCurrentUncertainty : public TUncertainty {
public:
    TDCCurrentUncertainty() : TUncertainty(QStringLiteral("A")) {}
};
class TResistanceUncertainty : public TUncertainty {
public:
    TResistanceUncertainty() : TUncertainty(QStringLiteral("Ohm")) {}
};
// A row valid for one thermocouple or sensor type.
class TTemperatureUncertainty : public TUncertainty {
public:
    TTemperatureUncertainty();
    void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode) override;
    QString TCType;
};
// A row that also covers frequencies up to MaxFrequency.
class TACUncertainty : public TUncertainty {
public:
    explicit TACUncertainty(const QString& ARangeUnit);
    void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode) override;
    double MaxFrequency = 0;
    QString FreqUnit = QStringLiteral("Hz");
};
class TACVoltageUncertainty : public TACUncertainty {
public:
    TACVoltageUncertainty() : TACUncertainty(QStringLiteral("V")) {}
};
class TACFreqUncertainty : public TACUncertainty {
public:
    TACFreqUncertainty() : TACUncertainty(QStringLiteral("V")) {}
};
class TACCurrentUncertainty : public TACUncertainty {
public:
    TACCurrentUncertainty() : TACUncertainty(QStringLiteral("A")) {}
};

template <typename TRow>
using TUncertaintyList = std::vector<std::unique_ptr<TRow>>;

class TExtDevicesUncertainties {
public:
    TExtDevicesUncertainties();
    virtual ~TExtDevicesUncertainties();
    TExtDevicesUncertainties(const TExtDevicesUncertainties&) = delete;
    TExtDevicesUncertainties& operator=(const TExtDevicesUncertainties&) = delete;

    virtual void ClearUncertainties() = 0;
    // The contribution of a thermocouple cable: 0.5.
    virtual double GetThermocoupleCableUncertainty() const;
    // "ConfidenceLevel", then the tables (descendants).
    virtual void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);

    // Remembers the file; reads it when it exists, else clears every table. A file that does not
    // parse raises the settings framework's EXMLError.
    void LoadSettings(const QString& AFileName);
    // Nothing without a remembered file; else writes a new document with root ARootName
    // ("SigGenUncertainties", "DMMUncertainties"), unzipped and with defaults written.
    void SaveSettings(const QString& ARootName);

    const QString& FileName() const { return FFilename; }
    // The table's name: its file's base name ("Fluke5520A"), "(no file)" without a file.
    QString TableName() const;
    TConfidenceLevel InputConfidenceLevel() const { return FInputConfidenceLevel; }
    void SetInputConfidenceLevel(TConfidenceLevel AValue) { FInputConfidenceLevel = AValue; }
    TConfidenceLevel OutputConfidenceLevel() const { return FOutputConfidenceLevel; }
    void SetOutputConfidenceLevel(TConfidenceLevel AValue) { FOutputConfidenceLevel = AValue; }

protected:
    // A look-up that found no row: the warning "No row in the accuracy table "<table>" for
    // <function> <what>" in the procedure log, the first time since the table was loaded; NaN.
    double MissingRow(const QString& AFunction, const QString& AWhat) const;

    QString FFilename;
    TConfidenceLevel FOutputConfidenceLevel = cl95_5;
    TConfidenceLevel FInputConfidenceLevel = cl95;

private:
    mutable std::mutex FMissingLock;
    mutable std::set<QString> FReportedMissing; // guarded by FMissingLock
};

// The table of a calibrator, source or generator: absolute parts in the unit, relative parts as
// fractions of the value.
class TSignalGeneratorUncertainties : public TExtDevicesUncertainties {
public:
    TSignalGeneratorUncertainties();
    ~TSignalGeneratorUncertainties() override;

    void ClearUncertainties() override;
    void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode) override;

    // First row with MaxRange > |value| (strictly).
    double GetDCVoltageUncert(double AValue) const;
    double GetDCVoltageUncert(double AValue, TConfidenceLevel AInput, TConfidenceLevel AOutput) const;
    double GetDCCurrentUncert(double AValue) const;
    double GetDCCurrentUncert(double AValue, TConfidenceLevel AInput, TConfidenceLevel AOutput) const;
    // First row with MaxRange >= |value|.
    double GetResistanceUncert(double AValue) const;
    double GetResistanceUncert(double AValue, TConfidenceLevel AInput, TConfidenceLevel AOutput) const;
    // First row with MaxRange >= |value| and frequency <= MaxFrequency.
    double GetACVoltageUncert(double AValue, double AFrequency) const;
    double GetACVoltageUncert(double AValue, double AFrequency, TConfidenceLevel AInput,
                              TConfidenceLevel AOutput) const;
    double GetACCurrentUncert(double AValue, double AFrequency) const;
    double GetACCurrentUncert(double AValue, double AFrequency, TConfidenceLevel AInput,
                              TConfidenceLevel AOutput) const;
    // The uncertainty of the frequency (computed from the frequency) of the row for AVoltage.
    double GetACFreqUncert(double AVoltage, double AFrequency) const;
    // First row of exactly that type (case-sensitive) with MaxRange >= the signed temperature.
    double GetTemperatureUncert(double ATemperature, const QString& AType) const;

    // Whether the look-ups above find a row, asked before a procedure; they log nothing.
    bool HasDCVoltageRow(double AValue) const;
    bool HasACVoltageRow(double AValue, double AFrequency) const;
    bool HasACFreqRow(double AVoltage, double AFrequency) const;
    double GetTemperatureUncert(double ATemperature, const QString& AType, TConfidenceLevel AInput,
                                TConfidenceLevel AOutput) const;

    // Grow with zero rows or shrink from the end to ACount rows (the editor).
    void SetNumOfDCVoltageUncert(int ACount);
    void SetNumOfACVoltageUncert(int ACount);
    void SetNumOfACFreqUncert(int ACount);
    void SetNumOfResistanceUncert(int ACount);
    void SetNumOfTemperatureUncert(int ACount);
    void SetNumOfDCCurrentUncert(int ACount);
    void SetNumOfACCurrentUncert(int ACount);

    TUncertaintyList<TDCVoltageUncertainty>& DCVoltageUncert() { return FDCVoltageUncert; }
    TUncertaintyList<TACVoltageUncertainty>& ACVoltageUncert() { return FACVoltageUncert; }
    TUncertaintyList<TACFreqUncertainty>& ACFreqUncert() { return FACFreqUnvert; }
    TUncertaintyList<TResistanceUncertainty>& ResistanceUncert() { return FResistanceUncert; }
    TUncertaintyList<TTemperatureUncertainty>& TemperatureUncert() { return FTemperatureUncert; }
    TUncertaintyList<TDCCurrentUncertainty>& DCCurrentUncert() { return FDCCurrentUncert; }
    TUncertaintyList<TACCurrentUncertainty>& ACCurrentUncert() { return FACCurrentUncert; }

private:
    TUncertaintyList<TDCVoltageUncertainty> FDCVoltageUncert;
    TUncertaintyList<TACVoltageUncertainty> FACVoltageUncert;
    TUncertaintyList<TACFreqUncertainty> FACFreqUnvert;
    TUncertaintyList<TResistanceUncertainty> FResistanceUncert;
    TUncertaintyList<TTemperatureUncertainty> FTemperatureUncert;
    TUncertaintyList<TDCCurrentUncertainty> FDCCurrentUncert;
    TUncertaintyList<TACCurrentUncertainty> FACCurrentUncert;
};

// The table of a multimeter: relative parts in percent of the reading, absolute parts in percent
// of the range. ARange is the multimeter's selected range.
class TDMMUncertainties : public TExtDevicesUncertainties {
public:
    TDMMUncertainties();
    ~TDMMUncertainties() override;

    void ClearUncertainties() override;
    void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode) override;

    // First row with MaxRange >= |range|; R is the row's MaxRange.
    double GetDCVoltageUncert(double ARange, double AVoltage) const;
    double GetDCVoltageUncert(double ARange, double AVoltage, TConfidenceLevel AInput,
                              TConfidenceLevel AOutput) const;
    double GetDCCurrentUncert(double ARange, double ACurrent) const;
    double GetResistanceUncert(double ARange, double AResistance) const;
    // First row with MaxRange >= |range| and frequency <= MaxFrequency; R is ARange.
    double GetACVoltageUncert(double ARange, double AVoltage, double AFrequency) const;
    double GetACCurrentUncert(double ARange, double ACurrent, double AFrequency) const;

    // Whether the look-ups above find a row, asked before a procedure; they log nothing.
    bool HasDCVoltageRow(double ARange) const;
    bool HasACVoltageRow(double ARange, double AFrequency) const;

    void SetNumOfDCVoltageUncert(int ACount);
    void SetNumOfACVoltageUncert(int ACount);
    void SetNumOfResistanceUncert(int ACount);
    void SetNumOfDCCurrentUncert(int ACount);
    void SetNumOfACCurrentUncert(int ACount);

    bool HasTemperatureCompensation() const { return FHasTemperatureCompensation; }
    void SetHasTemperatureCompensation(bool AValue) { FHasTemperatureCompensation = AValue; }

    TUncertaintyList<TDCCurrentUncertainty>& DCCurrentUncert() { return FDCCurrentUncert; }
    TUncertaintyList<TResistanceUncertainty>& ResistanceUncert() { return FResistanceUncert; }
    TUncertaintyList<TACVoltageUncertainty>& ACVoltageUncert() { return FACVoltageUncert; }
    TUncertaintyList<TDCVoltageUncertainty>& DCVoltageUncert() { return FDCVoltageUncert; }
    TUncertaintyList<TACCurrentUncertainty>& ACCurrentUncert() { return FACCurrentUncert; }

private:
    TUncertaintyList<TDCCurrentUncertainty> FDCCurrentUncert;
    TUncertaintyList<TResistanceUncertainty> FResistanceUncert;
    TUncertaintyList<TACVoltageUncertainty> FACVoltageUncert;
    TUncertaintyList<TDCVoltageUncertainty> FDCVoltageUncert;
    TUncertaintyList<TACCurrentUncertainty> FACCurrentUncert;
    bool FHasTemperatureCompensation = false;
};

} // namespace velmora::instruments
