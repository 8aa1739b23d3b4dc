// Verdict texts, tolerance widening, excitation current and file elements of the bridge kinds.
#include "procedure/BridgeTestsUnit.h"

#include "core/VelmoraUtils.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "procedure/TestKindTexts.h"

#include <QVariant>

namespace velmora::procedure {

namespace {

// Turns strain-gauge test objects into verdict texts and into XML for the result and
// specifications files, and works out the excitation current. A bridge test owns its sub tests,
// and its Measure flags decide which of them appear in the failure text and in the files. Each
// WriteXML and WriteSpecsXML lets the parent class write first and then adds its own part to the
// same node, so the monitoring kind stacks three layers: min-max, bridge resistance, monitoring.
// The kinds share one mode-to-name mapping, while the test group decides whether a resistance
// result carries a bridge mode at all.
const QChar BridgeOhmSign(0x03A9);

// Two-wire and four-wire modes both count here, unlike in the report description, which adds a
// resistance only for the two-wire modes.
bool IsQuarterBridge120(instruments::TBridgeMode AMode)
{
    return AMode == instruments::bmQ120 || AMode == instruments::bmQ120_4wire;
}

bool IsQuarterBridge350(instruments::TBridgeMode AMode)
{
    return AMode == instruments::bmQ350 || AMode == instruments::bmQ350_4wire;
}

// The result file names only the full, half and two-wire quarter bridges of a bridge-resistance
// test; readers of older files expect an empty attribute for the other modes.
QString BridgeResistanceResultModeName(instruments::TBridgeMode AMode)
{
    switch (AMode) {
    case instruments::bmFull:
    case instruments::bmHalf:
    case instruments::bmQ120:
    case instruments::bmQ350:
        return TBridgeTest::BridgeModeToName(AMode);
    default:
        return QString();
    }
}

} // namespace

// The four fixed sub tests exist from construction on, so the accessors and writers can
// dereference them without a null check. The shunt list starts empty and grows through
// AddShuntTest.
TBridgeTest::TBridgeTest()
    : FVoltageTest(std::make_unique<TMinMaxTest>()), FBalancedTest(std::make_unique<TMinMaxTest>()),
      FDebalancedTest(std::make_unique<TMinMaxTest>()), FShortTest(std::make_unique<TMinMaxTest>())
{
    FXMLName = QStringLiteral("BridgeTest");
    FTestGroupType = tgBridge;
}

TBridgeTest::~TBridgeTest() = default;

QString TBridgeTest::BridgeModeToName(instruments::TBridgeMode AValue)
{
    switch (AValue) {
    case instruments::bmFull:
        return QStringLiteral("Full bridge");
    case instruments::bmHalf:
        return QStringLiteral("Half bridge");
    // 120 and 350 ohm bridges share one name, so a text or file that has to tell them apart must
    // add the resistance separately.
    case instruments::bmQ120:
    case instruments::bmQ350:
        return QStringLiteral("Quarter bridge");
    case instruments::bmQ120_4wire:
    case instruments::bmQ350_4wire:
        return QStringLiteral("Quarter bridge 4-wire");
    case instruments::bmResistance120:
    case instruments::bmResistance350:
    case instruments::bmResistance240:
        return QStringLiteral("Bridge");
    }
    return QString();
}

QString TBridgeTest::GetDescription() const
{
    QString description = TSingleTest::GetDescription();
    const QString separator = QStringLiteral(", ");
    core::AppendWithSeparator(description, BridgeModeToName(BridgeMode), separator);
    // The resistance shown here is the nominal value implied by the mode, not the BridgeResistance
    // field.
    if (IsQuarterBridge120(BridgeMode))
        core::AppendWithSeparator(description, QStringLiteral("120 ") + BridgeOhmSign, separator);
    else if (IsQuarterBridge350(BridgeMode))
        core::AppendWithSeparator(description, QStringLiteral("350 ") + BridgeOhmSign, separator);
    return description;
}

QString TBridgeTest::GetDetailString() const
{
    QString failed;
    QString warned;
    const QString separator = QStringLiteral(", ");
    // Sorts one sub test into the failed or the warned list, never both. A disabled sub test is
    // passed over whatever its verdict, and one with neither verdict leaves no text. With Voltage
    // failed and the second shunt warned, the parts added are "Failed: Voltage" and "Warning:
    // Shunt 2".
    auto note = [&](bool AEnabled, const TMinMaxTest& ASubTest, const QString& AName) {
        if (!AEnabled)
            return;
        if (ASubTest.TestResult() == trFail)
            core::AppendWithSeparator(failed, AName, separator);
        else if (ASubTest.TestResult() == trWarn)
            core::AppendWithSeparator(warned, AName, separator);
    };
    note(MeasureVoltage, *FVoltageTest, QStringLiteral("Voltage"));
    note(MeasureBalanced, *FBalancedTest, QStringLiteral("Balanced"));
    note(MeasureDebalanced, *FDebalancedTest, QStringLiteral("Debalanced"));
    note(MeasureShorts, *FShortTest, QStringLiteral("Short"));
    // Names count from 1 for the reader, while the Index written to the files counts from 0, so
    // "Shunt 2" here is Index 1 there.
    for (std::size_t i = 0; i < FShuntsTest.size(); ++i)
        note(MeasureShunts, *FShuntsTest[i], QStringLiteral("Shunt ") + QString::number(i + 1));

    QString detail = TSingleTest::GetDetailString();
    if (!failed.isEmpty())
        core::AppendWithSeparator(detail, QStringLiteral("Failed: ") + failed, QStringLiteral("; "));
    if (!warned.isEmpty())
        core::AppendWithSeparator(detail, QStringLiteral("Warning: ") + warned, QStringLiteral("; "));
    return detail;
}

// Disabled sub tests are widened too, so switching a Measure flag on afterwards does not bring
// back a narrower band.
void TBridgeTest::IncreaseTolerance(double AFactor)
{
    FVoltageTest->IncreaseTolerance(AFactor);
    FBalancedTest->IncreaseTolerance(AFactor);
    FDebalancedTest->IncreaseTolerance(AFactor);
    // Reaches only the shunts present now; one appended by a later AddShuntTest keeps the
    // tolerance it is given.
    for (const std::unique_ptr<TMinMaxTest>& shunt : FShuntsTest)
        shunt->IncreaseTolerance(AFactor);
    FShortTest->IncreaseTolerance(AFactor);
}

void TBridgeTest::FillBridgeReportDescription()
{
    // A text already set wins. This also means the first write fixes the description: changing
    // BridgeMode between two writes does not change it.
    if (!FReportDescription.isEmpty())
        return;
    QString description = BridgeModeToName(BridgeMode);
    // The resistance comes from the field, rounded to a whole number: bmQ350 with 349.8 gives
    // "Quarter bridge 350 Ohm".
    if (BridgeMode == instruments::bmQ120 || BridgeMode == instruments::bmQ350)
        description += QLatin1Char(' ') + QString::number(core::Round(BridgeResistance)) + QStringLiteral(" Ohm");
    FReportDescription = description;
}

// Shared by both files so that their node names and order stay the same; ASpecs only selects which
// writer each sub test uses.
void TBridgeTest::WriteBridgeSubTests(core::TXMLSetup& AXML, core::TVzNode* ANode, bool ASpecs)
{
    auto write = [&](TMinMaxTest& ASubTest, core::TVzNode* ASubNode) {
        if (ASpecs)
            ASubTest.WriteSpecsXML(AXML, ASubNode);
        else
            ASubTest.WriteXML(AXML, ASubNode);
    };
    AXML.SetAttr(ANode, QStringLiteral("BridgeMode"), BridgeModeToName(BridgeMode));
    AXML.SetAttr(ANode, QStringLiteral("Resistance"), BridgeResistance);
    if (MeasureVoltage)
        write(*FVoltageTest, AXML.CreateNode(ANode, QStringLiteral("Voltage")));
    if (MeasureBalanced)
        write(*FBalancedTest, AXML.CreateNode(ANode, QStringLiteral("Balanced")));
    if (MeasureDebalanced)
        write(*FDebalancedTest, AXML.CreateNode(ANode, QStringLiteral("Debalanced")));
    // With no shunts in the list the Shunts node is left out altogether, even when MeasureShunts
    // is set.
    if (MeasureShunts && !FShuntsTest.empty()) {
        core::TVzNode* shunts = AXML.CreateNode(ANode, QStringLiteral("Shunts"));
        for (std::size_t i = 0; i < FShuntsTest.size(); ++i)
            write(*FShuntsTest[i], AXML.CreateIndexNode(shunts, QStringLiteral("Shunt"), QStringLiteral("Index"),
                                                        QString::number(i), true));
    }
    if (MeasureShorts)
        write(*FShortTest, AXML.CreateNode(ANode, QStringLiteral("Short")));
}

void TBridgeTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    // The base part writes the report description as Description.
    FillBridgeReportDescription();
    TSingleTest::WriteXML(AXML, ANode);
    WriteBridgeSubTests(AXML, ANode, false);
}

void TBridgeTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    // Must run before the parent's part, as in WriteXML. Whichever file is written first fills the
    // text, and the other reuses it.
    FillBridgeReportDescription();
    TSingleTest::WriteSpecsXML(AXML, ANode);
    WriteBridgeSubTests(AXML, ANode, true);
}

TBridgeTest& TBridgeTest::WithBridgeSubType(instruments::TBridgeSubType AValue)
{
    BridgeSubType = AValue;
    return *this;
}

// Position 0 is a real position; passing a negative value to WithBridgeLegPosition clears it
// again.
bool TBridgeTest::HasBridgeLegPosition() const { return BridgeLegPosition >= 0; }

TBridgeTest& TBridgeTest::WithBridgeLegPosition(std::int32_t AValue)
{
    BridgeLegPosition = AValue;
    return *this;
}

// The result is in the unit of AExcitation: 10 V gives 10 x 0.2 / 200 = 0.01 V.
float TBridgeTest::TestboardWireResistanceError(float AExcitation) const
{
    return static_cast<float>(AExcitation * 0.2 / 200);
}

// The test keeps ownership. The returned reference survives further AddShuntTest calls, because
// growing the list moves the pointers and not the sub tests they own.
TMinMaxTest& TBridgeTest::AddShuntTest()
{
    FShuntsTest.push_back(std::make_unique<TMinMaxTest>());
    return *FShuntsTest.back();
}

// ---------------------------------------------------------------------------------------------

TBridgeResistanceTest::TBridgeResistanceTest()
{
    FXMLName = QStringLiteral("BridgeResistanceTest");
    FTestGroupType = tgBridge;
}

void TBridgeResistanceTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TMinMaxTest::WriteXML(AXML, ANode);
    // The group is checked because a derived kind may change it: TExcitationMonitoringTest moves
    // to tgExcitation, so its result file gets no BridgeMode attribute from here.
    if (FTestGroupType == tgBridge)
        AXML.SetAttr(ANode, QStringLiteral("BridgeMode"), BridgeResistanceResultModeName(BridgeMode));
    AXML.SetAttr(ANode, QStringLiteral("DuvEziResistance"), DuvEziResistance);
    AXML.WriteDouble(ANode, QStringLiteral("ExcitationV"), ExcitationV, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MeasuredExcitationV"), MeasuredExcV, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MeasuredCurrent"), MeasuredCurrent, 0);
}

void TBridgeResistanceTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TMinMaxTest::WriteSpecsXML(AXML, ANode);
    // Written for any group and with the full mapping, so a four-wire quarter bridge is named here
    // although the result file leaves its mode empty.
    AXML.SetAttr(ANode, QStringLiteral("BridgeMode"), TBridgeTest::BridgeModeToName(BridgeMode));
    AXML.SetAttr(ANode, QStringLiteral("DuvEziResistance"), DuvEziResistance);
    AXML.WriteDouble(ANode, QStringLiteral("ExcitationV"), ExcitationV, 0);
}

TBridgeResistanceTest& TBridgeResistanceTest::WithBridgeSubType(instruments::TBridgeSubType AValue)
{
    BridgeSubType = AValue;
    return *this;
}

// Only computes and returns; storing the value in MeasuredCurrent is left to the caller.
// DuvEziResistance starts at 0 and MeasuredExcV too, so both must be set first.
double TBridgeResistanceTest::CalculateRealCurrent(std::int32_t AInternalExcResistance) const
{
    double resistance = DuvEziResistance;
    if (AInternalExcResistance > 0) {
        // Each channel carries its share of the internal load. With 1400 over 4 channels internal
        // is 350, and in parallel with a DuvEziResistance of 350 this leaves 175 ohm. The cast
        // keeps the fraction when the load does not divide evenly. NoOfChannels must not be 0.
        const double internal = static_cast<double>(AInternalExcResistance) / NoOfChannels;
        resistance = DuvEziResistance * internal / (DuvEziResistance + internal);
    }
    return MeasuredExcV / resistance * 1000 + MeasuredExcV / 200;
}

// ---------------------------------------------------------------------------------------------

TExcitationMonitoringTest::TExcitationMonitoringTest()
{
    NoOfChannels = 1;
    // The parent constructor has already run and set its own name and group, so these assignments
    // replace them. The group also steers what the parent's WriteXML emits.
    FXMLName = QStringLiteral("ExcitationMonitoringTest");
    FTestGroupType = tgExcitation;
    BridgeSubType = instruments::bstNormal;
}

QString TExcitationMonitoringTest::GetDescription() const
{
    QString description = TBridgeResistanceTest::GetDescription();
    const QString separator = QStringLiteral(", ");
    core::AppendWithSeparator(description, QStringLiteral("Excitation: ") + KindTextGeneral15(ExcitationV) +
                                               QLatin1Char('V'),
                              separator);
    core::AppendWithSeparator(description, QStringLiteral("Resistance: ") + KindTextGeneral15(DuvEziResistance) +
                                               BridgeOhmSign,
                              separator);
    return description;
}

// Holds the settings common to both files; the callers run it after the parent's part on the same
// node.
void TExcitationMonitoringTest::WriteMonitoringSettings(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    AXML.WriteString(ANode, QStringLiteral("Name"), Name, QString());
    if (ExcitationSense != esDefault)
        AXML.SetAttr(ANode, QStringLiteral("ExcitationSense"),
                     TExcitationVoltageTest::ExcitationSenseToName(ExcitationSense));
}

void TExcitationMonitoringTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TBridgeResistanceTest::WriteXML(AXML, ANode);
    WriteMonitoringSettings(AXML, ANode);
    // A measured value, hence absent from the specifications file.
    AXML.WriteDouble(ANode, QStringLiteral("MeasuredExcSenseVoltage"), MeasuredExcSenseVoltage, 0);
}

void TExcitationMonitoringTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TBridgeResistanceTest::WriteSpecsXML(AXML, ANode);
    WriteMonitoringSettings(AXML, ANode);
}

bool TExcitationMonitoringTest::HasInputTypeIndex() const { return InputTypeIndex >= 0; }

TExcitationMonitoringTest& TExcitationMonitoringTest::WithInputTypeIndex(std::int32_t AValue)
{
    InputTypeIndex = AValue;
    return *this;
}

// etDefault doubles as "not set", so passing it to WithExcitationType clears an earlier choice.
bool TExcitationMonitoringTest::HasExcitationType() const { return ExcitationType != etDefault; }

TExcitationMonitoringTest& TExcitationMonitoringTest::WithExcitationType(TExcitationType AValue)
{
    ExcitationType = AValue;
    return *this;
}

} // namespace velmora::procedure
