// Verdicts, texts and file elements of the board, counter, digital output and status test kinds.
#include "procedure/BoardStatusTestsUnit.h"

#include "core/VelmoraUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/Measurement.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

namespace velmora::procedure {

// The group tgMotherboard goes with a channel index of -1 here and in the other motherboard kinds
// below. The digital output, counter, analog input, excitation and TEDS kinds set just a name and
// a group, and keep the channel index the base gave them.
TCANTest::TCANTest()
{
    FXMLName = QStringLiteral("CANData");
    FTestGroupType = tgMotherboard;
    FModuleChIndex = -1;
}

// Index 0 is a valid channel, so the test is for 0 or more; the default of -1 means that no
// channel was chosen.
bool TCANTest::HasCANChannelIndex() const { return FCANChannelIndex >= 0; }

// The value is stored without a range check. A negative one makes HasCANChannelIndex answer false
// again. Returning the object itself lets the setters be chained in one expression.
TCANTest& TCANTest::WithCANChannelIndex(std::int32_t AValue)
{
    FCANChannelIndex = AValue;
    return *this;
}

// The reset channel is kept apart from the test channel and has its own -1 default, so either can
// be set without the other.
bool TCANTest::HasCANChannelResetIndex() const { return FCANChannelResetIndex >= 0; }

TCANTest& TCANTest::WithCANChannelResetIndex(std::int32_t AValue)
{
    FCANChannelResetIndex = AValue;
    return *this;
}

// Unlike the two indexes, 0 counts as not set here, because a wait of 0 ms is no wait. Negative
// values count as not set too.
bool TCANTest::HasWaitTime() const { return FWaitTime > 0; }

TCANTest& TCANTest::WithWaitTime(std::int32_t AValue)
{
    FWaitTime = AValue;
    return *this;
}

// ---------------------------------------------------------------------------------------------

TCANDataTest::TCANDataTest()
{
    FXMLName = QStringLiteral("CANData");
    FTestGroupType = tgMotherboard;
    FModuleChIndex = -1;
}

// The array index is one less than the port number in the element name: CANData[0] becomes
// CAN1Data and CANData[1] becomes CAN2Data.
void TCANDataTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    AXML.WriteBoolean(ANode, QStringLiteral("CAN1Data"), CANData[0], false);
    AXML.WriteBoolean(ANode, QStringLiteral("CAN2Data"), CANData[1], false);
}

// ---------------------------------------------------------------------------------------------

void TSyncPin::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    AXML.SetAttr(ANode, QStringLiteral("Connector"), ConnectorIdx);
    AXML.SetAttr(ANode, QStringLiteral("PinName"), PinName);
    AXML.WriteBoolean(ANode, QStringLiteral("Pass"), Pass, false);
}

TSyncTest::TSyncTest()
{
    FXMLName = QStringLiteral("Sync");
    FTestGroupType = tgMotherboard;
    FModuleChIndex = -1;
}

// The Input and Output nodes are created before their loops, so a reader finds both even when no
// pin was added. Pins are written in the order in which AddPin received them.
void TSyncTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    core::TVzNode* input = AXML.CreateNode(ANode, QStringLiteral("Input"));
    // All pins of a direction share the element name Pin under one parent. These are the calls
    // that pass true to CreateNode; the Input and Output nodes, which occur once each, are created
    // without it.
    for (const auto& pin : FInputPins)
        pin->WriteXML(AXML, AXML.CreateNode(input, QStringLiteral("Pin"), true));
    core::TVzNode* output = AXML.CreateNode(ANode, QStringLiteral("Output"));
    for (const auto& pin : FOutputPins)
        pin->WriteXML(AXML, AXML.CreateNode(output, QStringLiteral("Pin"), true));
}

// Nothing checks for duplicates: adding the same connector and pin name twice gives two entries
// and two Pin elements. The test owns the pin, and the returned reference lets the caller go on
// changing it.
TSyncPin& TSyncTest::AddPin(bool AInput, std::int32_t AConnectorIdx, const QString& APinName, bool APinPass)
{
    auto pin = std::make_unique<TSyncPin>();
    pin->ConnectorIdx = AConnectorIdx;
    pin->PinName = APinName;
    pin->Pass = APinPass;
    // A reference, not a copy, so that the push below reaches the member list of the chosen
    // direction.
    std::vector<std::unique_ptr<TSyncPin>>& pins = AInput ? FInputPins : FOutputPins;
    pins.push_back(std::move(pin));
    // The local pointer is empty after the move, so the pin is reached through the list. The list
    // holds pointers, so the returned reference stays valid when later pins make the vector grow.
    return *pins.back();
}

QString TSyncTest::SyncPinName(std::int32_t APinIdx)
{
    switch (APinIdx) {
    case 0:
        return QStringLiteral("Trig");
    case 1:
        return QStringLiteral("Clk");
    case 2:
        return QStringLiteral("Res");
    default:
        return QStringLiteral("Unknown");
    }
}

// ---------------------------------------------------------------------------------------------

TVCXOTest::TVCXOTest()
{
    AUnit = QStringLiteral("PPM");
    FXMLName = QStringLiteral("FreqAccuracy");
    FTestGroupType = tgMotherboard;
    FModuleChIndex = -1;
}

// TSyncJunctionTest inherits this method and the name FreqAccuracy unchanged. Its ClockMode is
// therefore not among the values written here.
void TVCXOTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TMinMaxTest::WriteXML(AXML, ANode);
    AXML.WriteInt64(ANode, QStringLiteral("VCXOValue"), VCXOValue, 0);
}

// Two separate settings decide about the uncertainty. With Adjustment set, FUncertainty keeps the
// value it had. With Adjustment clear it is overwritten, and outside the check step it is
// overwritten with 0, because CalculateUncertainty returns that there.
void TVCXOTest::FinishVCXOTest(double AMeasuredValue)
{
    if (!Adjustment)
        FUncertainty = CalculateUncertainty();
    // This comes last so that FUncertainty already belongs to this measurement when the base
    // finishes the test.
    FinishMinMaxTest(AMeasuredValue);
}

// Reads FTypeAUncertainty, FSamplesCount and CounterTimebase, so all three must be filled in
// before FinishVCXOTest is called. The object itself is not changed.
double TVCXOTest::CalculateUncertainty() const
{
    if (FCalibrationStep != csCheck)
        return 0;
    instruments::TMeasurement measurement;
    // The type A uncertainty is handed over as the standard deviation, together with the number of
    // samples it came from.
    measurement.WithStandardDeviation(FTypeAUncertainty).WithSamplesCount(FSamplesCount);
    return UncertaintyCalcHelper().CalcVCXOUncertainty(measurement, CounterTimebase);
}

// ---------------------------------------------------------------------------------------------

TECATRetransmitTest::TECATRetransmitTest()
{
    FXMLName = QStringLiteral("ECATRetransmitTest");
    FTestGroupType = tgMotherboard;
    FModuleChIndex = -1;
}

// RetransmittedSamplesCount is a result, so it is written here and not by WriteSpecsXML. The
// sample rate and the measurement time describe the test and appear in both.
void TECATRetransmitTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    // A rate of 0, the default, means that none was set, so the attribute is left out instead of
    // giving 0 as a real rate.
    if (Samplerate > 0)
        AXML.SetAttr(ANode, QStringLiteral("Samplerate"), Samplerate);
    AXML.WriteInteger(ANode, QStringLiteral("RetransmittedSamplesCount"), RetransmittedSamplesCount, 0);
    AXML.WriteInteger(ANode, QStringLiteral("MeasurementTestInMs"), FMeasurementTime, 0);
}

void TECATRetransmitTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteSpecsXML(AXML, ANode);
    if (Samplerate > 0)
        AXML.SetAttr(ANode, QStringLiteral("Samplerate"), Samplerate);
    AXML.WriteInteger(ANode, QStringLiteral("MeasurementTestInMs"), FMeasurementTime, 0);
}

// There is no tolerance: a single retransmitted sample fails the test, and so does a negative
// count, since only exactly 0 passes. The count is stored first, so it is in place when the base
// finishes the test.
void TECATRetransmitTest::FinishRetransmitTest(std::int32_t AMeasuredValue)
{
    RetransmittedSamplesCount = AMeasuredValue;
    FinishTest(AMeasuredValue == 0);
}

// ---------------------------------------------------------------------------------------------

TCounterDigitalOutPinTest::TCounterDigitalOutPinTest()
{
    FXMLName = QStringLiteral("Alarm");
    FTestGroupType = tgDO;
}

// The elements use alarm wording for the member names: NoAlarm stands for the disabled level and
// Alarm for the enabled one.
void TCounterDigitalOutPinTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    // The connector variant is stored as its number: pttNone 0, pttStandard 1, pttDSUB25 2,
    // pttDSUB15 3. Reordering the enumeration or inserting a value in the middle would change the
    // meaning of files already written.
    AXML.SetAttr(ANode, QStringLiteral("TestType"), static_cast<int>(TestType));
    AXML.WriteDouble(ANode, QStringLiteral("NoAlarmReference"), DisabledReference, 0);
    AXML.WriteDouble(ANode, QStringLiteral("NoAlarmMeasuredValue"), DisabledMeasured, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AlarmReference"), EnabledReference, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AlarmMeasuredValue"), EnabledMeasured, 0);
    AXML.WriteDouble(ANode, QStringLiteral("RelativeError"), RelativeError, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AbsoluteError"), AbsoluteError, 0);
    AXML.WriteBoolean(ANode, QStringLiteral("PullUpCheckEnabled"), PullUpCheckEnabled, false);
    AXML.WriteBoolean(ANode, QStringLiteral("PullUpEnabled"), PullUpEnabled, false);
    AXML.WriteDouble(ANode, QStringLiteral("PullUpReference"), PullUpReference, 0);
    AXML.WriteDouble(ANode, QStringLiteral("PullUpMeasured"), PullUpMeasured, 0);
}

// Carries the references and error limits but none of the outcomes: both measured levels,
// PullUpEnabled and PullUpMeasured are left to WriteXML. A new member has to be sorted the same
// way.
void TCounterDigitalOutPinTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteSpecsXML(AXML, ANode);
    AXML.SetAttr(ANode, QStringLiteral("TestType"), static_cast<int>(TestType));
    AXML.WriteDouble(ANode, QStringLiteral("NoAlarmReference"), DisabledReference, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AlarmReference"), EnabledReference, 0);
    AXML.WriteDouble(ANode, QStringLiteral("RelativeError"), RelativeError, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AbsoluteError"), AbsoluteError, 0);
    AXML.WriteBoolean(ANode, QStringLiteral("PullUpCheckEnabled"), PullUpCheckEnabled, false);
    AXML.WriteDouble(ANode, QStringLiteral("PullUpReference"), PullUpReference, 0);
}

// Compares the connector variant only; references, tolerances and TestBoardMode may differ between
// tests that share a setup. The group checked is that of this test, not that of the example.
bool TCounterDigitalOutPinTest::SharesSetupWith(const TSingleTest& AExample) const
{
    if (FTestGroupType != tgDO)
        return false;
    // The pointer form of the cast gives null for another kind of test, which the next line turns
    // into false.
    const auto* example = dynamic_cast<const TCounterDigitalOutPinTest*>(&AExample);
    return example && TestType == example->TestType;
}

bool TCounterDigitalOutPinTest::HasTestBoardMode() const { return TestBoardMode != instruments::tbmNone; }

// This setter and those after it only store a value and return the test for chaining. They neither
// judge nor check anything; the verdict is formed in FinishCounterDigitalOutPinTest.
TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithTestType(TCounterDigitalOutPinTestType AValue)
{
    TestType = AValue;
    return *this;
}

TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithTestBoardMode(instruments::TTestBoardMode AValue)
{
    TestBoardMode = AValue;
    return *this;
}

TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithDisabledReference(double AValue)
{
    DisabledReference = AValue;
    return *this;
}

TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithDisabledMeasured(double AValue)
{
    DisabledMeasured = AValue;
    return *this;
}

TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithEnabledReference(double AValue)
{
    EnabledReference = AValue;
    return *this;
}

TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithEnabledMeasured(double AValue)
{
    EnabledMeasured = AValue;
    return *this;
}

TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithRelativeError(double AValue)
{
    RelativeError = AValue;
    return *this;
}

TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithAbsoluteError(double AValue)
{
    AbsoluteError = AValue;
    return *this;
}

TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithPullUpCheckEnabled(bool AValue)
{
    PullUpCheckEnabled = AValue;
    return *this;
}

TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithPullUpEnabled(bool AValue)
{
    PullUpEnabled = AValue;
    return *this;
}

TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithPullUpReference(double AValue)
{
    PullUpReference = AValue;
    return *this;
}

TCounterDigitalOutPinTest& TCounterDigitalOutPinTest::WithPullUpMeasured(double AValue)
{
    PullUpMeasured = AValue;
    return *this;
}

// The absolute values make the band equally wide for positive and negative references. With a
// reference of -5, RelativeError 2 and AbsoluteError 0.1 the tolerance is 5 x 2 / 100 + 0.1 = 0.2.
// For a reference of 0 only the absolute part is left.
double TCounterDigitalOutPinTest::DigitalOutPinTolerance(double AReference) const
{
    return std::fabs(AReference) * RelativeError / 100 + std::fabs(AbsoluteError);
}

// Values exactly on a limit are still inside the band. With PullUpReference 5 and a tolerance of
// 0.2, a measured 4.7 gives true and 5.1 gives false. PullUpCheckEnabled is not consulted, so the
// caller has to look at it, and PullUpMeasured must be stored beforehand.
bool TCounterDigitalOutPinTest::NeedsPullUp() const
{
    const double tolerance = DigitalOutPinTolerance(PullUpReference);
    return PullUpMeasured < PullUpReference - tolerance || PullUpMeasured > PullUpReference + tolerance;
}

// The references, both error limits and TestType must be set before the call, because the bands
// are computed from them here. Only the worse of the two levels counts: 40 percent for the
// disabled and 70 percent for the enabled level finish the test with 70.
void TCounterDigitalOutPinTest::FinishCounterDigitalOutPinTest(double ADisabledMeasured, double AEnabledMeasured)
{
    DisabledMeasured = ADisabledMeasured;
    const double disabledTolerance = DigitalOutPinTolerance(DisabledReference);
    double percent = instruments::TPercentOfToleranceHelper::PercOfErrorFromMinMax(
        ADisabledMeasured, DisabledReference - disabledTolerance, DisabledReference + disabledTolerance);
    EnabledMeasured = AEnabledMeasured;
    // On every connector but the DSUB25 the enabled level has a band of its own, and the larger
    // percentage is kept.
    if (TestType != pttDSUB25) {
        const double enabledTolerance = DigitalOutPinTolerance(EnabledReference);
        percent = std::max(percent, instruments::TPercentOfToleranceHelper::PercOfErrorFromMinMax(
                                        AEnabledMeasured, EnabledReference - enabledTolerance,
                                        EnabledReference + enabledTolerance));
    } else if (AEnabledMeasured < EnabledReference) {
        // Here the enabled reference is a lower limit without a tolerance. With a reference of 4,
        // a measured 3.9 sets the percentage to 100, while 4 or 9 leaves the percentage of the
        // disabled level as it was.
        percent = 100;
    }
    FinishTest(percent);
}

// ---------------------------------------------------------------------------------------------

TTachoInputTest::TTachoInputTest()
{
    FXMLName = QStringLiteral("TachoInputTest");
    FTestGroupType = tgCounters;
}

void TTachoInputTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("TestFrequency"), TestFrequency, 0);
    AXML.WriteDouble(ANode, QStringLiteral("TachoPeriod"), TachoPeriod, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxRelError"), MaxPeriodRelErr, 0);
}

// The measured period is a result and is left out here. TestAmplitude and TestDCOffset are written
// by neither of the two methods.
void TTachoInputTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteSpecsXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("TestFrequency"), TestFrequency, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxRelError"), MaxPeriodRelErr, 0);
}

// AMaxRelTol is a fraction, not a percentage. With a reference of 100 Hz and a period of 0.0101 s,
// the measured frequency is about 99.01 Hz, the ratio 0.9901 and the deviation 0.0099, which
// passes at 0.01 and fails at 0.005. FinishTest is not called here.
void TTachoInputTest::FinishInputTest(double ARefFrequency, double AMeasPeriod, double AMaxRelTol)
{
    // Clearing the flag first means that a repeated test cannot keep an earlier pass when
    // TachoPeriod is 0.
    TachoPass = false;
    if (TachoPeriod != 0)
        TachoPass = AMaxRelTol >= std::fabs(1 / AMeasPeriod / ARefFrequency - 1);
}

// ---------------------------------------------------------------------------------------------

TInputTypeTest::TInputTypeTest()
{
    FXMLName = QStringLiteral("InputTypeTest");
    FTestGroupType = tgAI;
}

// The failing parts are worked out from the resistances and limits, not from the stored test
// result. A test not yet measured therefore already names Differential when its limit is 0 or
// more.
QString TInputTypeTest::GetDetailString() const
{
    QString detail = TSingleTest::GetDetailString();
    const QString separator = QStringLiteral(", ");
    QString failed;
    if (CheckSingleEnded && !SingleEndedPass())
        core::AppendWithSeparator(failed, QStringLiteral("Single ended"), separator);
    if (!DifferentialPass())
        core::AppendWithSeparator(failed, QStringLiteral("Differential"), separator);
    // Without this check a test with no failing part would get the word failed with no name before
    // it. The word is added once, after all the names.
    if (!failed.isEmpty())
        core::AppendWithSeparator(detail, failed + QStringLiteral(" failed"), separator);
    return detail;
}

void TInputTypeTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    // SingleEndedPass answers true when the check is off. Writing it regardless would record a
    // pass for a check that was not made.
    if (CheckSingleEnded) {
        AXML.WriteBoolean(ANode, QStringLiteral("SingleEnded"), SingleEndedPass(), false);
        AXML.WriteDouble(ANode, QStringLiteral("SEResistance"), SingleEndedResistance, 0);
        AXML.WriteDouble(ANode, QStringLiteral("SEResistanceLimit"), SingleEndedResistanceLimit, 0);
    }
    AXML.WriteBoolean(ANode, QStringLiteral("Differential"), DifferentialPass(), false);
    AXML.WriteDouble(ANode, QStringLiteral("DiffResistance"), DiffResistance, 0);
    AXML.WriteDouble(ANode, QStringLiteral("DiffResistanceLimit"), DiffResistanceLimit, 0);
}

// The differential limit comes before the single-ended one, and both are doubles, so swapped
// arguments would compile unnoticed. The measured resistances are not reset.
void TInputTypeTest::InitInputTypeTest(bool ACheckSE, double ADiffResLimit, double ASEResLimit)
{
    CheckSingleEnded = ACheckSE;
    DiffResistanceLimit = ADiffResLimit;
    SingleEndedResistanceLimit = ASEResLimit;
}

// A resistance equal to the limit does not pass. The -1 of an unmeasured value fails for any limit
// of 0 or more.
bool TInputTypeTest::DifferentialPass() const { return DiffResistance > DiffResistanceLimit; }

bool TInputTypeTest::SingleEndedPass() const
{
    if (!CheckSingleEnded)
        return true;
    // The lower bound keeps the -1 of an unmeasured value from passing as a small resistance, and
    // it rejects 0 as well. With a limit of 100, 99.9 passes and 100 fails.
    return SingleEndedResistance > 0 && SingleEndedResistance < SingleEndedResistanceLimit;
}

// ---------------------------------------------------------------------------------------------

TExcitationStatusTest::TExcitationStatusTest()
{
    FXMLName = QStringLiteral("ExcitationStatus");
    FTestGroupType = tgExcitation;
}

// Depends on FTestResult, so the names appear only after the test was finished as failed. With the
// open check passed, the present check disabled and the short check failed, only Short is named.
QString TExcitationStatusTest::GetDetailString() const
{
    QString detail = TSingleTest::GetDetailString();
    if (FTestResult != trFail)
        return detail;
    const QString separator = QStringLiteral(", ");
    QString failed;
    if (!OpenTestPass)
        core::AppendWithSeparator(failed, QStringLiteral("Open"), separator);
    // A disabled present check leaves PresentTestPass at its default of false, so the flag may be
    // read only together with PresentTestEnabled.
    if (PresentTestEnabled && !PresentTestPass)
        core::AppendWithSeparator(failed, QStringLiteral("Present"), separator);
    if (!ShortTestPass)
        core::AppendWithSeparator(failed, QStringLiteral("Short"), separator);
    core::AppendWithSeparator(detail, failed + QStringLiteral(" failed"), separator);
    return detail;
}

void TExcitationStatusTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    AXML.WriteBoolean(ANode, QStringLiteral("Open"), OpenTestPass, false);
    // Shorted holds the outcome of the short check: true says that the check passed, not that the
    // excitation is shorted.
    AXML.WriteBoolean(ANode, QStringLiteral("Shorted"), ShortTestPass, false);
    if (PresentTestEnabled)
        AXML.WriteBoolean(ANode, QStringLiteral("Present"), PresentTestPass, false);
}

// Only the kind of test is compared. MeasurementMode, Excitation and TestBoardMode may differ, so
// they have to be applied for each test even when the setup is shared.
bool TExcitationStatusTest::SharesSetupWith(const TSingleTest& AExample) const
{
    return FTestGroupType == tgExcitation && dynamic_cast<const TExcitationStatusTest*>(&AExample) != nullptr;
}

// ---------------------------------------------------------------------------------------------

TCurrentClampIndicationTest::TCurrentClampIndicationTest()
{
    FXMLName = QStringLiteral("StatusInput");
    FTestGroupType = tgAI;
}

// Each missing check adds its own word, so a clamp that failed both ends in OPEN failed CLOSED
// failed. The order is fixed here and does not follow the argument order of
// FinishCurrentClampIndicationTest.
QString TCurrentClampIndicationTest::GetDetailString() const
{
    QString detail = TSingleTest::GetDetailString();
    if (FTestResult != trFail)
        return detail;
    QString text = QStringLiteral("Status input (current clamp indication):");
    if (!OpenCheck)
        text += QStringLiteral(" OPEN failed");
    if (!CloseCheck)
        text += QStringLiteral(" CLOSED failed");
    core::AppendWithSeparator(detail, text, QStringLiteral(", "));
    return detail;
}

void TCurrentClampIndicationTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("Excitation"), Excitation, 0);
    // The type is stored as its friendly name, not as a number like TestType of the pin test.
    // Changing that text changes the file content, while reordering the enumeration does not.
    AXML.WriteString(ANode, QStringLiteral("ExcitationType"),
                     TExcitationVoltageTest::ExcitationTypeToFriendlyName(ExcitationType), QString());
    AXML.WriteBoolean(ANode, QStringLiteral("CloseCheck"), CloseCheck, false);
    AXML.WriteBoolean(ANode, QStringLiteral("OpenCheck"), OpenCheck, false);
}

void TCurrentClampIndicationTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteSpecsXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("Excitation"), Excitation, 0);
    AXML.WriteString(ANode, QStringLiteral("ExcitationType"),
                     TExcitationVoltageTest::ExcitationTypeToFriendlyName(ExcitationType), QString());
}

// Both analog input groups are accepted although the constructor sets tgAI, since the group can be
// changed afterwards. The excitation settings are not compared.
bool TCurrentClampIndicationTest::SharesSetupWith(const TSingleTest& AExample) const
{
    return (FTestGroupType == tgAI || FTestGroupType == tgAIHV)
           && dynamic_cast<const TCurrentClampIndicationTest*>(&AExample) != nullptr;
}

bool TCurrentClampIndicationTest::HasTestBoardMode() const { return TestBoardMode != instruments::tbmNone; }

TCurrentClampIndicationTest& TCurrentClampIndicationTest::WithTestBoardMode(instruments::TTestBoardMode AValue)
{
    TestBoardMode = AValue;
    return *this;
}

TCurrentClampIndicationTest& TCurrentClampIndicationTest::WithExcitation(double AValue)
{
    Excitation = AValue;
    return *this;
}

TCurrentClampIndicationTest& TCurrentClampIndicationTest::WithExcitationType(TExcitationType AValue)
{
    ExcitationType = AValue;
    return *this;
}

// The closed check comes first and the open one second; both are bool, so a swap would compile and
// only show in the detail text and the file. The flags are stored before FinishTest so that they
// already match the result from which GetDetailString builds its text.
void TCurrentClampIndicationTest::FinishCurrentClampIndicationTest(bool ACloseCheck, bool AOpenCheck)
{
    CloseCheck = ACloseCheck;
    OpenCheck = AOpenCheck;
    FinishTest(ACloseCheck && AOpenCheck);
}

// ---------------------------------------------------------------------------------------------

TI2CSensorMemTest::TI2CSensorMemTest()
{
    FXMLName = QStringLiteral("I2CSensor");
    FTestGroupType = tgTEDS;
}

// This kind keeps no data of its own, so the text is the same for every failed test, whatever led
// to it. It is added behind the base text, which stays unchanged for any other result.
QString TI2CSensorMemTest::GetDetailString() const
{
    QString detail = TSingleTest::GetDetailString();
    if (FTestResult == trFail)
        core::AppendWithSeparator(detail, QStringLiteral("I2C sensor read failed - Cal data mismatch"),
                                  QStringLiteral(", "));
    return detail;
}

} // namespace velmora::procedure
