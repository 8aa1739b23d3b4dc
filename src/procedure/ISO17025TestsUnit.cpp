// Amplitude limits, results columns, step sharing and the description elements of the ISO 17025
// analog input kinds.
#include "procedure/ISO17025TestsUnit.h"

#include "core/VelmoraUtils.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"

#include <cmath>
#include <cstdint>

namespace velmora::procedure {

namespace {

// "Header"/"ISO17025CalDescriptions" of the document, or none when the module writer left it out.
core::TVzNode* ISO17025TestsDescriptionsNode(core::TXMLSetup& AXML)
{
    // The search begins at the document's start node, so the result does not depend on the node a
    // test is being written under. Nothing is created here: a document without the header elements
    // stays without them.
    core::TVzNode* header = AXML.FindNode(AXML.StartNode(), QStringLiteral("Header"));
    return AXML.FindNode(header, QStringLiteral("ISO17025CalDescriptions"));
}

} // namespace

// FTestType still holds its initial ttNone here, which has an empty element name. A derived
// constructor therefore has to set its test type and then look the name up again; setting the type
// alone would leave FXMLName empty.
TISO17025Test::TISO17025Test() : FTUncertCalcHelper(std::make_unique<instruments::TISO17025UncertaintyHelper>())
{
    FXMLName = TISO17025Descriptions::GetCalTestTypeXMLName(FTestType);
}

// Defined here because the header only forward-declares the uncertainty helper, and the unique_ptr
// needs the complete type to delete it.
TISO17025Test::~TISO17025Test() = default;

void TISO17025Test::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAnalogMeasurementGroupTest::WriteXML(AXML, ANode);
    // A virtual call: for the DC kinds it also writes the results columns. The descriptions go
    // into the document's header, not under ANode.
    WriteISO17025Descriptions(AXML);
}

void TISO17025Test::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAnalogMeasurementGroupTest::WriteSpecsXML(AXML, ANode);
    WriteISO17025Descriptions(AXML);
}

// Each of the three parents is looked up on its own, so a missing one drops only its own texts and
// the others are still written.
void TISO17025Test::WriteISO17025Descriptions(core::TXMLSetup& AXML)
{
    core::TVzNode* descriptions = ISO17025TestsDescriptionsNode(AXML);
    if (!descriptions)
        return;
    if (core::TVzNode* procedures = AXML.FindNode(descriptions, QStringLiteral("ProcedureDescription"))) {
        core::TVzNode* test = AXML.CreateNode(procedures, FXMLName);
        AXML.WriteString(test, QStringLiteral("Description"), TISO17025Descriptions::GetCalProcedureDesc(FTestType),
                         QString());
    }
    if (core::TVzNode* measurements = AXML.FindNode(descriptions, QStringLiteral("MeasurementDescription"))) {
        core::TVzNode* test = AXML.CreateNode(measurements, FXMLName);
        // The stored number is the enumeration's ordinal, 1 for ttAIDCTest. A high-voltage test
        // writes 1 too, under the same element name, because it keeps the low-voltage type.
        AXML.WriteInteger(test, QStringLiteral("TestType"), static_cast<std::int32_t>(FTestType), 0);
        AXML.WriteString(test, QStringLiteral("Description"),
                         TISO17025Descriptions::GetCalMeasurementDesc(FTestType), QString());
    }
    // These three texts do not depend on the test type, so each test that gets here writes the
    // same values to the one shared node.
    if (core::TVzNode* report = AXML.FindNode(descriptions, QStringLiteral("ReportHeaderDescriptions"))) {
        AXML.WriteString(report, QStringLiteral("CalMethodDesc"), TISO17025Descriptions::GetCalibrationMethodDesc(),
                         QString());
        // The only one of the three report texts that contains a CR LF, hence the conversion
        // before it is written.
        AXML.WriteString(report, QStringLiteral("EnvConditionsDesc"),
                         core::CRLFToPipe(TISO17025Descriptions::GetEnvironmentalConditionsDesc()), QString());
        AXML.WriteString(report, QStringLiteral("UncertaintyDesc"), TISO17025Descriptions::GetUncertaintyDesc(),
                         QString());
    }
}

// ---------------------------------------------------------------------------------------------

TISO17025AIDCTest::TISO17025AIDCTest()
{
    FTestType = ttAIDCTest;
    FXMLName = TISO17025Descriptions::GetCalTestTypeXMLName(FTestType);
}

void TISO17025AIDCTest::CheckReferenceOutput(double AReference, const QString& AUnit)
{
    // The limit applies to the magnitude and includes the end value: 200 and -200 pass, -200.5
    // raises. A unit written " v " counts as volts.
    if (AUnit.trimmed().toUpper() == QStringLiteral("V") && std::fabs(AReference) > 200)
        throw core::Exception(QStringLiteral("More than 200 V on LV output is not allowed."));
}

void TISO17025AIDCTest::FillCalParameterTypes()
{
    // The whole list is assigned anew, so repeated calls neither add duplicates nor keep an
    // earlier removal. Its order is the order in which the column elements are created and differs
    // from the ordinals: ptAbsMeasError (6) stands before ptMaxTol (5).
    FCalParameterTypeList = {ptMeasured, ptReference, ptRange,       ptSR,      ptAbsMeasError,
                             ptMaxTol,   ptPercOfTol, ptUncertainty, ptPassFail};
    if (core::CalOptions().ISO17025SpecificationsEnabled())
        return;
    // The three columns that need an error limit go, which leaves six of the nine: measured,
    // reference, range, sample rate, error and uncertainty.
    std::erase_if(FCalParameterTypeList, [](TISO17025CalParameterType AType) {
        return AType == ptMaxTol || AType == ptPercOfTol || AType == ptPassFail;
    });
}

void TISO17025AIDCTest::WriteISO17025Descriptions(core::TXMLSetup& AXML)
{
    TISO17025Test::WriteISO17025Descriptions(AXML);
    core::TVzNode* descriptions = ISO17025TestsDescriptionsNode(AXML);
    if (!descriptions)
        return;
    // Refilled at each write, so a change of the specifications option takes effect with the next
    // file. This happens before the parent is looked up, so the list is current even when no
    // column element can be written.
    FillCalParameterTypes();
    core::TVzNode* parameters = AXML.FindNode(descriptions, QStringLiteral("ParameterDescription"));
    if (!parameters)
        return;
    for (TISO17025CalParameterType type : FCalParameterTypeList) {
        // The element name comes from the description table and can differ from the enumerator:
        // ptUncertainty gives "Uncert" with ParamType 8.
        core::TVzNode* parameter = AXML.CreateNode(parameters, TISO17025Descriptions::GetCalParameterXMLName(type));
        AXML.WriteInteger(parameter, QStringLiteral("ParamType"), static_cast<std::int32_t>(type), 0);
        AXML.WriteString(parameter, QStringLiteral("Description"),
                         core::CRLFToPipe(TISO17025Descriptions::GetCalParameterDesc(type)), QString());
    }
}

// The checks run from cheap to detailed. The cast also accepts the high-voltage kind, which
// derives from this class, and gives null for a test of another kind.
bool TISO17025AIDCTest::SharesSetupWith(const TSingleTest& AExample) const
{
    if (FTestGroupType != tgAI && FTestGroupType != tgAIHV)
        return false;
    const auto* example = dynamic_cast<const TISO17025AIDCTest*>(&AExample);
    if (example == nullptr || !AllowGroupTests || !example->AllowGroupTests)
        return false;
    const TAnalogMeasGroup& group = MeasGroup();
    const TAnalogMeasGroup& exampleGroup = example->MeasGroup();
    if (FSampleRate != example->SampleRate() || FShortType != example->ShortType()
        || group.NumOfMeasurements() != exampleGroup.NumOfMeasurements()
        || group.IsStandardGroup() != exampleGroup.IsStandardGroup())
        return false;
    // Only the first point's reference is compared; the later points are represented by the equal
    // count and group shape. References of 10 and 10.00005 share a step, 10 and 10.001 do not. The
    // empty check comes first because front() needs an element.
    return group.SingleMeasurements.empty()
           || std::abs(group.SingleMeasurements.front().Reference - exampleGroup.SingleMeasurements.front().Reference)
                  <= 1e-4;
}

// ---------------------------------------------------------------------------------------------

TISO17025AIHVDCTest::TISO17025AIHVDCTest()
{
    // The base constructor has already set ttAIDCTest, so this gives "ISO17025AIDCTest" again.
    // Only the test group and the board mode below set this kind apart from the low-voltage one.
    FXMLName = TISO17025Descriptions::GetCalTestTypeXMLName(FTestType);
    FTestGroupType = tgAIHV;
    FTestBoardMode = instruments::tbmAIHV;
}

// Replaces the low-voltage check and does not call it, so the 200 V limit does not apply here.
// Exactly 1000 of either sign passes.
void TISO17025AIHVDCTest::CheckReferenceOutput(double AReference, const QString& /*AUnit*/)
{
    if (std::fabs(AReference) > 1000)
        throw core::Exception(QStringLiteral("More than 1000 V on HV output is not allowed."));
}

} // namespace velmora::procedure
