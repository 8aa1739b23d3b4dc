// The test kinds that judge one measured value inside a reference plus or minus a relative and an
// absolute error: the base, the excitation current and voltage family with the polarization
// voltage adjustment, and the supply kinds (single-box supply lines, CAN ports, shunt resistor,
// IEPE, tacho and ratiometric supplies). Used on the procedure thread.
#pragma once

#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/SingleTestUnit.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace velmora::procedure {

enum TExcitationType : std::uint8_t { etDefault, etUnipolar, etBipolar, etDC, etAC };
enum TExcitationSense : std::uint8_t { esDefault, esInternal, esExternal };

// A value inside Reference +- (|Reference| x RelErr / 100 + AbsErr). Without a group of its own: it
// serves as the internal check of an excitation voltage test, and builders assign the group.
class TAbsRelTest : public TSingleTest {
public:
    TAbsRelTest();

    // The parent's text, then "Measured: <m>, expected: <r>+-<max> <unit>", whatever the verdict.
    QString GetDetailString() const override;
    void IncreaseTolerance(double AFactor) override;
    // Attributes Reference and Unit (when not empty), elements AbsErr, RelErr and Measured.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // The same without Measured.
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // The arguments in this order: reference, relative error, absolute error.
    void InitAbsRelTest(double AReference, double ARelError, double AAbsError);
    double MaxError() const;
    // Stores the value and judges it inside the band Reference +- MaxError.
    void FinishAbsRelTest(double AMeasValue);

    double AbsErr = 0; // in the unit of the test
    double RelErr = 0; // percent of the reference
    double Reference = 0;
    double MeasuredValue = 0;
    QString AUnit;

protected:
    // The elements both files share.
    void WriteAbsRelLimits(core::TXMLSetup& AXML, core::TVzNode* ANode) const;
};

class TExcitationCurrentTest : public TAbsRelTest {
public:
    TExcitationCurrentTest();

    // Two excitation current tests with the same reference, wait time and warm-up.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    bool HasWarmUp() const { return WarmUpTime > 0; }
    void InitWarmUp(std::int32_t AWaitTime, std::int32_t AWarmUpTime, float AWarmUpCurrent);
    void InitWarmUp(std::int32_t AWarmupTime, float AWarmUpCurrent);
    TExcitationCurrentTest& WithEnableResistanceMode(bool AValue);

    std::int32_t WaitTime = 1000;  // ms
    std::int32_t WarmUpTime = 0;   // ms
    float WarmUpCurrent = 0;
    float NPLC = 10.0f;            // multimeter integration time in power-line cycles
    bool UseAutoRange = false;
    std::int32_t InputTypeIndex = -1;
    bool EnableResistanceMode = true;
};

class TExcitationVoltageTest : public TAbsRelTest {
public:
    TExcitationVoltageTest();
    ~TExcitationVoltageTest() override;

    // The parent's description, then "Type: <friendly type name>" unless the type is the default.
    QString GetDescription() const override;
    // The test's limits and those of its internal check.
    void IncreaseTolerance(double AFactor) override;
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // The perform step connects a load when true.
    virtual bool NeedsLoad() const;

    // The device's own read-back is judged too: around the test's reference, in its unit.
    void InitInternalCheck(double AAbsErr, double ARelErr);
    void FinishInternalCheck(double AMeasuredVal);
    // 0 outside check runs; the analog-input uncertainty of the reference with the improved
    // calculation, else the instruments' uncertainty.
    double CalculateUncertainty() const;

    // Empty for the defaults; "Unsupported excitation type" for a value beyond the enumeration.
    static QString ExcitationTypeToName(TExcitationType AValue);
    static QString ExcitationSenseToName(TExcitationSense AValue);
    // Empty for the defaults and for values beyond the enumeration.
    static QString ExcitationTypeToFriendlyName(TExcitationType AValue);
    static QString ExcitationSenseToFriendlyName(TExcitationSense AValue);

    TAbsRelTest& InternalCheck() const { return *FInternalCheck; }

    TExcitationType ExcitationType = etDefault;
    TExcitationSense ExcitationSense = esDefault;
    bool InternalCheckEnabled = false;
    std::int32_t InputTypeIndex = -1; // -1: leave the input type
    instruments::TTestBoardMode TestBoardMode = instruments::tbmExcVoltage;
    std::int32_t AdditionalWaitTime = 0; // ms
    std::int32_t MeasurementIdx = 0;
    double Range = 0; // 0: none
    bool HasMultimeterReference = false;
    bool HasMeasurementTypeIndex = false;
    double Samplerate = 0; // of the read-back

protected:
    // The attributes and the internal check both files carry after the limits.
    void WriteExcitationSettings(core::TXMLSetup& AXML, core::TVzNode* ANode, bool ASpecs);
    // "<range><unit>", e.g. "2.5V", in the invariant format.
    QString RangeText() const;

private:
    std::unique_ptr<TAbsRelTest> FInternalCheck;
};

class TExcitationVoltageLoadTest : public TExcitationVoltageTest {
public:
    TExcitationVoltageLoadTest();
    bool NeedsLoad() const override;
};

class TACExcitationCheckTest : public TExcitationVoltageTest {
public:
    TACExcitationCheckTest();
};

class TExcitationSenseTest : public TExcitationVoltageTest {
public:
    TExcitationSenseTest();
};

// Its Range attribute also names the excitation type ("5V Bipolar").
class TExcitationReferenceTest : public TExcitationVoltageTest {
public:
    TExcitationReferenceTest();
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

private:
    void RewriteRangeAttr(core::TXMLSetup& AXML, core::TVzNode* ANode) const;
};

// Judges the adjustment factor Reference / corrected measured value inside the expected window,
// also in an adjustment run.
class TPolarizationVoltageAdjustTest : public TExcitationVoltageTest {
public:
    TPolarizationVoltageAdjustTest();

    bool GetAdjustmentCheckSupported() const override;
    // The limits text, then "Adjustment factor differs from standard value!" on a fail or warning.
    QString GetDetailString() const override;
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    void SetExpectedAdjustmentGain(float AGainMin, float AGainMax);
    double CalculateGain() const;
    // Corrects the value for the divider of the module's impedance and the standard multimeter's
    // input impedance, then judges the factor. Raises when the standard set has no multimeter.
    void FinishAdjustmentTest(double AValue);

    double ModuleImpedance = 0; // ohm
    float ExpectedAdjustmentGainMin = 0;
    float ExpectedAdjustmentGainMax = 0;
    double CorrectedMeasuredValue = 0;
};

// One supply line of a single-box instrument; a device-level test.
class TMaro43SupplyVoltageTest : public TAbsRelTest {
public:
    TMaro43SupplyVoltageTest();
};

// The supply voltage of a CAN port; a device-level test.
class TCANExcitationTest : public TAbsRelTest {
public:
    TCANExcitationTest();
    // Attribute PortIndex "1" or "2"; none for the board-channel modes.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    instruments::TTestBoardCANSupply CANExcitationMode = instruments::tbcsNone;
};

// The supply voltage of a module's board channels.
class TCANExcitationModuleTest : public TCANExcitationTest {
public:
    TCANExcitationModuleTest();
};

// The shunt resistance from the voltages with positive and negative excitation and the current.
class TShuntResistorTest : public TAbsRelTest {
public:
    TShuntResistorTest();
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // Judges (APosVoltage - ANegVoltage) / IMeas / 2; IMeas is set beforehand.
    void FinishShuntResTest(double APosVoltage, double ANegVoltage);

    double UPos = 0;
    double UNeg = 0;
    double IMeas = 0;
};

class TIEPETest : public TAbsRelTest {
public:
    TIEPETest();
    // Attribute ExcitationIndex in both files.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    std::int32_t MeasurementIndex = 1;
    std::int32_t ExcitationIndex = 0;
};

class TIEPECurrentTest : public TIEPETest {
public:
    TIEPECurrentTest();

    std::int32_t AdditionalWaitTime = 0; // ms
};

class TIEPEVoltageTest : public TIEPETest {
public:
    TIEPEVoltageTest();
};

class TTachoSupplyTest : public TAbsRelTest {
public:
    TTachoSupplyTest();
};

class TRatiometricSupplyTest : public TAbsRelTest {
public:
    TRatiometricSupplyTest();
};

} // namespace velmora::procedure
