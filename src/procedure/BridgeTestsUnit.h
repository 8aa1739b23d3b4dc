// The strain-gauge test kinds: the bridge test that bundles the excitation voltage, balanced,
// debalanced, shunt and short checks of one bridge configuration and takes the worst of them, the
// excitation current into the test board's completion resistance, and the excitation monitoring
// with the sense voltage. Used on the procedure thread.
#pragma once

#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/SingleTestUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::procedure {

// A bridge configuration judged by five kinds of min-max sub test. The perform step finishes the
// enabled sub tests and then this test with the largest percentage among them.
class TBridgeTest : public TSingleTest {
public:
    TBridgeTest();
    ~TBridgeTest() override;

    // The parent's text, the bridge-mode name and, for the 120 and 350 ohm quarter bridges, the
    // resistance ("Quarter bridge, 350 Ω").
    QString GetDescription() const override;
    // The parent's text, then "Failed: <names>" and "Warning: <names>" of the enabled sub tests,
    // joined by "; " (names "Voltage", "Balanced", "Debalanced", "Short", "Shunt <n>" from 1).
    QString GetDetailString() const override;
    // Widens every sub test, each shunt included.
    void IncreaseTolerance(double AFactor) override;
    // Both files: a report description from the bridge mode when none is set, the parent's part,
    // attributes BridgeMode and Resistance, then the enabled sub tests as children Voltage,
    // Balanced, Debalanced, Shunts (one Shunt per shunt, Index from 0) and Short.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    virtual TBridgeTest& WithBridgeSubType(instruments::TBridgeSubType AValue);
    virtual bool HasBridgeLegPosition() const;
    virtual TBridgeTest& WithBridgeLegPosition(std::int32_t AValue);

    // The share of the excitation lost on the test board's wiring: Excitation x 0.2 / 200.
    float TestboardWireResistanceError(float AExcitation) const;

    // "Full bridge", "Half bridge", "Quarter bridge", "Quarter bridge 4-wire" or "Bridge" for the
    // resistance modes; empty for a value beyond the enumeration.
    static QString BridgeModeToName(instruments::TBridgeMode AValue);

    TMinMaxTest& VoltageTest() const { return *FVoltageTest; }
    TMinMaxTest& BalancedTest() const { return *FBalancedTest; }
    TMinMaxTest& DebalancedTest() const { return *FDebalancedTest; }
    TMinMaxTest& ShortTest() const { return *FShortTest; }
    // One sub test per shunt resistor, in the order of the shunts; owned by the test.
    std::vector<std::unique_ptr<TMinMaxTest>>& ShuntsTest() { return FShuntsTest; }
    const std::vector<std::unique_ptr<TMinMaxTest>>& ShuntsTest() const { return FShuntsTest; }
    // Appends a new shunt sub test and returns it.
    TMinMaxTest& AddShuntTest();

    instruments::TBridgeSubType BridgeSubType = instruments::bstNormal;
    std::int32_t BridgeLegPosition = -1; // -1: none
    std::int32_t MeasurementIndex = 1;
    double ExcitationV = 0;
    QString ExcitationType; // the excitation type text of the device setup
    std::int32_t RangeIdx = 0;
    instruments::TBridgeMode BridgeMode = instruments::bmFull;
    std::int32_t BridgeTypeIdx = 0;
    std::int32_t BridgeWireIdx = 0;
    double BridgeResistance = 0; // ohm
    bool MeasureVoltage = true;
    bool MeasureBalanced = true;
    bool MeasureDebalanced = true;
    bool MeasureShunts = true;
    bool MeasureShorts = true;
    std::int32_t LPFilterIdx = -1; // -1: leave the filter
    bool HasMultimeterReference = false;
    std::int32_t ExcReference = 0;

private:
    void FillBridgeReportDescription();
    void WriteBridgeSubTests(core::TXMLSetup& AXML, core::TVzNode* ANode, bool ASpecs);

    std::unique_ptr<TMinMaxTest> FVoltageTest;
    std::unique_ptr<TMinMaxTest> FBalancedTest;
    std::unique_ptr<TMinMaxTest> FDebalancedTest;
    std::vector<std::unique_ptr<TMinMaxTest>> FShuntsTest;
    std::unique_ptr<TMinMaxTest> FShortTest;
};

// The excitation current delivered into the test board's completion resistance, in mA, judged
// inside [MinVal, MaxVal].
class TBridgeResistanceTest : public TMinMaxTest {
public:
    TBridgeResistanceTest();

    // Result file: the min-max part; in the bridge group attribute BridgeMode (full, half and the
    // two-wire quarter bridges, else empty); attribute DuvEziResistance; elements ExcitationV,
    // MeasuredExcitationV and MeasuredCurrent.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Specifications file: the min-max part, attributes BridgeMode and DuvEziResistance, element
    // ExcitationV.
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    virtual TBridgeResistanceTest& WithBridgeSubType(instruments::TBridgeSubType AValue);
    // MeasuredExcV over the completion resistance (in parallel with the module's internal load
    // AInternalExcResistance shared by the channels, when above 0), in mA, plus the 200 ohm
    // share of the test board's sense path.
    virtual double CalculateRealCurrent(std::int32_t AInternalExcResistance) const;

    instruments::TBridgeSubType BridgeSubType = instruments::bstNormal;
    double ExcitationV = 0;
    std::int32_t RangeIdx = 0;
    instruments::TBridgeMode BridgeMode = instruments::bmFull;
    double DuvEziResistance = 0; // ohm
    std::int32_t NoOfChannels = 1;
    double MeasuredExcV = 0;
    double MeasuredCurrent = 0; // mA
    bool IsRealSTG = false;     // a strain-gauge module with its own bridge completion
};

// The excitation as the amplifier monitors it: judged on the bridge resistance it reports, inside
// a band around DuvEziResistance.
class TExcitationMonitoringTest : public TBridgeResistanceTest {
public:
    TExcitationMonitoringTest();

    // The parent's text, then "Excitation: <V>V" and "Resistance: <R>Ω".
    QString GetDescription() const override;
    // Both files: the parent's part, element Name, attribute ExcitationSense unless the default;
    // the result file also element MeasuredExcSenseVoltage.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    virtual bool HasInputTypeIndex() const;
    virtual TExcitationMonitoringTest& WithInputTypeIndex(std::int32_t AValue);
    virtual bool HasExcitationType() const;
    virtual TExcitationMonitoringTest& WithExcitationType(TExcitationType AValue);

    TExcitationSense ExcitationSense = esDefault;
    double MeasuredExcSenseVoltage = 0;
    instruments::TBridgeMode ResistanceMode = instruments::bmFull;
    QString Name;
    std::int32_t InputTypeIndex = 0;
    TExcitationType ExcitationType = etDefault;

private:
    void WriteMonitoringSettings(core::TXMLSetup& AXML, core::TVzNode* ANode);
};

} // namespace velmora::procedure
