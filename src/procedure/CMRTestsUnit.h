// The common-mode rejection kinds of differential inputs: the search of the trim setting that
// balances an input, by a straight line through the readings at both ends of the setting range or
// by a coarse scan, a parabola fitted around its minimum and a step-by-step descent over the
// neighbouring settings; and the check of the rejection reached, in dB. Used on the procedure
// thread.
#pragma once

#include "procedure/SingleTestUnit.h"

#include <QString>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace velmora::procedure {

// The AC reading at one trim setting.
class TCMRSetMeasurement {
public:
    explicit TCMRSetMeasurement(std::int32_t AReference) : Reference(AReference) {}

    std::int32_t Reference;                                         // trim setting
    double Measurement = std::numeric_limits<double>::quiet_NaN(); // NaN until read
};

// The readings of a trim search, ordered by ascending setting without duplicates, with the range
// of settings that may be tried.
class TCMRSetMeasurements {
public:
    using TReferenceWindow = std::array<std::int32_t, 3>;

    static constexpr std::int32_t InvalidReference = std::numeric_limits<std::int32_t>::max();
    static constexpr double InvalidMeasurement = std::numeric_limits<double>::quiet_NaN();

    TCMRSetMeasurements();
    ~TCMRSetMeasurements();
    TCMRSetMeasurements(const TCMRSetMeasurements&) = delete;
    TCMRSetMeasurements& operator=(const TCMRSetMeasurements&) = delete;

    // The measurement of AReference: the one in the list, else a new one (not read) at its place.
    TCMRSetMeasurement& Add(std::int32_t AReference);
    // The position of AReference, else InvalidReference.
    std::int32_t GetIndex(std::int32_t AReference) const;
    // The lowest reading (the first among equal ones; a reading below NaN replaces it); false
    // for an empty list.
    bool FindMinimum(std::int32_t& AMinimumReference, double& AMinimumMeasurement) const;
    // The minimum in the middle, the highest setting at least ADifference below it and the lowest
    // at least ADifference above it, each reached over readings above the minimum from the ends
    // of the list; false (window invalid) when one of them is missing.
    bool FindPolynomialMinimumFittingWindow(TReferenceWindow& AReferenceWindow, std::int32_t ADifference) const;
    // The minimum of the parabola through the window of difference 25, else 127.
    std::int32_t FindPolynomialMinimumReference() const;
    // The setting of the allowed range where the parabola through the three readings of the
    // window is lowest (-1 when none is). Writes its figures to the procedure log, also when it
    // fails: a setting that was not read raises core::ERangeError, settings that coincide
    // core::EInvalidOp.
    std::int32_t FitMinimumValue(const TReferenceWindow& AReferenceWindow) const;
    // Whether the search is complete: AReference was read, the lowest reading lies there and both
    // neighbours inside the range were read higher. Otherwise AReference becomes the setting to
    // read next (unchanged when it has not been read yet).
    bool FindFinalValue(std::int32_t& AReference) const;
    // A SingleMeasurement element with Reference and Measurement per reading.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const;
    // "Point, Value" and one "<setting>, <reading>" line per reading, each ending in CR LF.
    QString ToCSV() const;

    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // Raises core::ERangeError outside the list.
    TCMRSetMeasurement& Item(std::int32_t AIndex) const;

    std::int32_t MinReference = 0;
    std::int32_t MaxReference = 0;

private:
    std::vector<std::unique_ptr<TCMRSetMeasurement>> FItems;
};

// The trim setting by a straight line through the readings at PotMin and PotMax.
class TCMRSetTest : public TSRRangeTest {
public:
    TCMRSetTest();

    // Attribute Index, ValZero (when not 0), PotMin, ValMin, PotMax, ValMax, ValDefault (when not
    // 0), PotValue and InputVoltage.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Attribute Index, PotMin, PotMax and InputVoltage.
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // In the prepare group, with another setting test of the same input voltage, sample rate and
    // trim index.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    TCMRSetTest& InitCMRTest(std::int32_t ARangeIdx, std::int32_t ASampleRate, const QString& ARange,
                             double AInputVoltage, std::int32_t APotMin, std::int32_t APotMax);
    // Stores the setting found and passes when it lies within PotMin .. PotMax.
    virtual void FinishCMRTest();
    // The setting where the line through (PotMin, MeasMin) and (PotMax, MeasMax) reaches MeasZero,
    // rounded (ties to even); 127 when that cannot be calculated.
    virtual std::int32_t FindAdjustedValue() const;

    std::uint8_t Index() const { return FIndex; }
    void SetIndex(std::uint8_t AValue) { FIndex = AValue; }

    std::int32_t PotValue = 0;
    double InV = 0;       // common-mode voltage
    double Frequency = 0; // Hz
    double MeasMin = 0;   // with the trim at PotMin
    double MeasMax = 0;   // with the trim at PotMax
    double MeasZero = 0;  // the reading the trim is to reproduce
    double MeasApproximation = 0;
    std::uint16_t PotMin = 0;
    std::uint16_t PotMax = 0;
    std::uint16_t PotApproximated = 0;

private:
    std::uint8_t FIndex = 0; // which trim of the channel
};

// The trim setting by a coarse scan, a parabola fit and a descent over neighbouring settings.
class TCMRPolynomialSetTest : public TCMRSetTest {
public:
    TCMRPolynomialSetTest();
    ~TCMRPolynomialSetTest() override;

    // The elements of the linear search, then the readings.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Stores PotApproximated and passes when it lies within PotMin .. PotMax.
    void FinishCMRTest() override;

    TCMRPolynomialSetTest& InitCMRTest(std::int32_t ARangeIdx, std::int32_t ASampleRate, const QString& ARange,
                                       double AInputVoltage, double AFrequency);

    TCMRSetMeasurements& Measurements() const { return *FMeasurements; }
    // Takes ownership.
    void SetMeasurements(std::unique_ptr<TCMRSetMeasurements> AValue);

private:
    std::unique_ptr<TCMRSetMeasurements> FMeasurements;
};

// The common-mode rejection reached, judged against a typical value.
class TCMRCheckTest : public TSRRangeTest {
public:
    TCMRCheckTest();

    // For a warning or a fail: "Measured: <cmr> dB, expected: <typical>+-<max> dB".
    QString GetDetailString() const override;
    void IncreaseTolerance(double AFactor) override;
    // Typical, MaxErr, Measured, InputVoltage, Frequency, MeasuredACRMS and MaxCMR.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Typical, MaxErr, InputVoltage, Frequency and MaxCMR.
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // In the prepare group, with another check of the same input voltage, frequency and sample
    // rate.
    bool SharesSetupWith(const TSingleTest& AExample) const override;
    // Whether the reading gave an AC RMS value (a reading without samples gives none).
    bool HasMeasuredValue() const override;

    TCMRCheckTest& InitCMRTest(std::int32_t ARangeIdx, std::int32_t ASampleRate, const QString& ARange,
                               double AInputVoltage, double AFrequency);
    // The rejection 20 log10(InV / AMeasuredACRMS) (NaN for a reading that is no finite number,
    // about zero or of the other sign), its uncertainty, and the verdict: 0 % at or above
    // TypicalCMR, 100 % one MaxErr below it.
    void FinishCMRCheck(double AMeasuredACRMS);
    // 0 outside check runs; with the improved calculation the filter budget of the reading, else
    // the instruments' uncertainty.
    double CalculateUncertainty() const;
    // 20 log10(AInputVoltage / ADivider / AMinVoltage) for a positive input voltage, else 0.
    static double GetMaxMeasurableCMR(double AInputVoltage, double ADivider, double AMinVoltage);

    double MeasuredCMR() const { return FMeasuredCMR; } // dB
    void SetDCOffset(double AValue) { FDCOffset = AValue; }

    double InV = 7.0;
    double Frequency = 0; // Hz
    double MeasuredACRMS = 0;
    double TypicalCMR = 0; // dB
    double MaxCMR = 0;     // dB, the most the set-up can show
    double MaxErr = 0;     // dB

private:
    double FMeasuredCMR = 0;
};

} // namespace velmora::procedure
