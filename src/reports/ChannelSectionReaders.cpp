// The readers that turn the test elements of one channel (or the motherboard) of a result file into
// named groups of report rows, with the tolerance, error and percent of tolerance the certificates
// print. Elements are found ignoring letter case; the test elements a reader walks are matched
// exactly. Unknown elements are ignored; attributes that must hold numbers raise a conversion error.
#include "reports/ReportDataUnit.h"

#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/Measurement.h"
#include "procedure/ISOCalibrationDescriptionsUnit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace velmora::reports {
namespace {

using TSectionTolerance = instruments::TPercentOfToleranceHelper;

// Wraps ReadDouble's out parameter as a return value, so a reader can fill a row field or a
// constant in one expression. ADefault goes straight to ReadDouble; most readers leave it at 0, so
// a row with a tolerance of 0 may just mean that the element was not in the file.
double SectionDouble(core::TXMLSetup& AXml, core::TVzNode* ANode, const QString& AName, double ADefault = 0)
{
    double value = 0;
    AXml.ReadDouble(ANode, AName, value, ADefault);
    return value;
}

// The integer twin of SectionDouble. A caller that must tell a missing element from a stored 0
// passes a default outside the expected values, as ReadHighCurrentTests does with -1 for the
// polarity.
std::int32_t SectionInteger(core::TXMLSetup& AXml, core::TVzNode* ANode, const QString& AName, std::int32_t ADefault = 0)
{
    std::int32_t value = 0;
    AXml.ReadInteger(ANode, AName, value, ADefault);
    return value;
}

// The default is false, so a test without its Pass element is reported as failed rather than
// passed.
bool SectionBoolean(core::TXMLSetup& AXml, core::TVzNode* ANode, const QString& AName, bool ADefault = false)
{
    bool value = false;
    AXml.ReadBoolean(ANode, AName, value, ADefault);
    return value;
}

// Here the fallback text matters: the charge readers pass a unit such as "pC/s" and the monitoring
// test passes a row name, while the others accept an empty text and test for it.
QString SectionText(core::TXMLSetup& AXml, core::TVzNode* ANode, const QString& AName,
                    const QString& ADefault = QString())
{
    QString value;
    AXml.ReadString(ANode, AName, value, ADefault);
    return value;
}

// Reads an attribute, not a child element, and gives an empty text when there is none. Callers use
// that emptiness as their test, for instance to fall back from one description to another. The
// result files mix both storage forms, so check which one a field uses before swapping this for
// SectionText.
QString SectionAttrText(core::TXMLSetup& AXml, core::TVzNode* ANode, const QString& AName)
{
    return AXml.ReadNodePropStr(ANode, AName, QString());
}

// The description texts of a test: the attribute when the element has one, else the element of that
// name, which is how every test's own fields are stored.
QString SectionDescriptionText(core::TXMLSetup& AXml, core::TVzNode* ANode, const QString& AName)
{
    // Presence decides, not content: an attribute that is there but empty still wins over a filled
    // child element of the same name. The callers that then see an empty description use the range
    // instead.
    if (AXml.HasAttr(ANode, AName))
        return SectionAttrText(AXml, ANode, AName);
    return SectionText(AXml, ANode, AName);
}

// An integer attribute converted only when the element has it.
std::int32_t SectionAttrIntWhenPresent(core::TXMLSetup& AXml, core::TVzNode* ANode, const QString& AName)
{
    // The check comes first because GetAttrInteger expects the attribute to be there. After this
    // call a missing attribute and a stored 0 look the same, so use it only for fields where 0 may
    // stand for "not given".
    return AXml.HasAttr(ANode, AName) ? AXml.GetAttrInteger(ANode, AName) : 0;
}

// A number attribute that an integer field takes: rounded, ties to even. A missing attribute or
// text that is no number raises as before; so does a value beyond the field.
std::int32_t SectionAttrRoundedInt(core::TXMLSetup& AXml, core::TVzNode* ANode, const QString& AName)
{
    const double value = AXml.GetAttrDouble(ANode, AName);
    // The finite test has to stand beside the range tests: a NaN compares false with both limits
    // and would otherwise reach the cast to an integer.
    if (!std::isfinite(value) || value > std::numeric_limits<std::int32_t>::max() + 0.5
        || value < std::numeric_limits<std::int32_t>::min() - 0.5)
        throw core::EConvertError(QStringLiteral("'%1' is not a valid integer value")
                                      .arg(AXml.GetAttr(ANode, AName).toString()));
    // With ties to even, 12.5 becomes 12 while 13.5 becomes 14, so a stored half hertz does not
    // always move up.
    return static_cast<std::int32_t>(core::Round(value));
}

// The leading space belongs to the suffix, so callers append it to a range or description without
// adding a separator, and a test that is not bivane leaves the text unchanged.
QString SectionBivaneSuffix(bool ABivane) { return ABivane ? QStringLiteral(" Bivane") : QString(); }

// The Bivane attribute counts only in sections whose module has the feature.
bool SectionBivane(bool AHasBivane, core::TXMLSetup& AXml, core::TVzNode* ANode)
{
    // The module flag is tested first, so the attribute is not even read for modules without the
    // feature. The value is compared ignoring case: "enabled" counts, while "1", "True" or a
    // missing attribute does not.
    return AHasBivane && core::SameText(SectionAttrText(AXml, ANode, QStringLiteral("Bivane")), QStringLiteral("Enabled"));
}

// Compares the exact name, letter case included, unlike the lookups through FindNode. It runs for
// each child the readers walk, which is why the common case works on the stored bytes; a null node
// or a name with characters beyond ASCII takes the decoding path at the end.
bool IsSectionNodeNamed(core::TXMLSetup& AXml, core::TVzNode* ANode, const QString& AName)
{
    // An ASCII name equals the text of exactly its own bytes: those are compared, no text made.
    if (ANode && std::all_of(AName.cbegin(), AName.cend(), [](QChar AChar) { return AChar.unicode() < 0x80; })) {
        const QByteArray& name = ANode->Name;
        // Equal lengths are required before the loop, so that one index can walk both strings, and
        // so that a longer name with the same start, such as "Output_V" against "Output", is
        // refused.
        if (name.size() != AName.size())
            return false;
        // The cast to char loses nothing here, because the branch is entered only when all
        // characters of AName are below 0x80.
        for (qsizetype i = 0; i < name.size(); ++i)
            if (name.at(i) != static_cast<char>(AName.at(i).unicode()))
                return false;
        return true;
    }
    return AXml.GetNodeName(ANode) == AName;
}

// Every child of AParent (none when it is missing), in document order.
template <typename F>
void ForEachSectionChild(core::TXMLSetup& AXml, core::TVzNode* AParent, F AFunction)
{
    // Accepting a null parent lets callers pass the result of FindNode directly; a section that is
    // not in the file then simply yields no rows.
    if (!AParent)
        return;
    // No reader changes the children it walks.
    const std::int32_t count = AXml.GetChildCount(AParent);
    // Walking by index keeps the order of the file, and since rows are appended as they are met,
    // the rows of a group start out in that order too.
    for (std::int32_t i = 0; i < count; ++i)
        AFunction(AXml.GetChild(AParent, i));
}

// The children of AParent named AName exactly.
template <typename F>
void ForEachSectionChildNamed(core::TXMLSetup& AXml, core::TVzNode* AParent, const QString& AName, F AFunction)
{
    // A return inside AFunction leaves only the current child and the walk goes on with the next
    // one; ReadHighCurrentTests uses this to skip single points.
    ForEachSectionChild(AXml, AParent, [&](core::TVzNode* AChild) {
        if (IsSectionNodeNamed(AXml, AChild, AName))
            AFunction(AChild);
    });
}

// The elements of one measured point that the analog readers take, each the first child of that
// name ignoring letter case (as FindNode finds it), gathered in one pass over the point's children
// instead of a search per field.
struct TSectionPoint {
    // A slot stays null when the point has no such child. The choice between the "_V" elements and
    // the plain ones depends on that null, so a slot must not be given a placeholder node.
    core::TVzNode* OutputV = nullptr;
    core::TVzNode* Output = nullptr;
    core::TVzNode* ReferenceV = nullptr;
    core::TVzNode* Reference = nullptr;
    core::TVzNode* TypicalValue = nullptr;
    core::TVzNode* Uncertainty = nullptr;
    core::TVzNode* Pass = nullptr;
};

// Each child is tried against the table and claims the first free slot whose name matches.
// Children with other names fall through the table without effect, so a point may carry extra
// elements.
TSectionPoint SectionPointOf(core::TXMLSetup& AXml, core::TVzNode* APoint)
{
    // One table row ties an element name to the member it fills. Length is the number of bytes of
    // Name without the closing NUL and is kept by hand, so it has to change together with the
    // text.
    struct TField {
        const char* Name;
        std::int32_t Length;
        // A pointer to member, so that the loop below can address a different field of the point
        // for each table row without a chain of comparisons.
        core::TVzNode* TSectionPoint::*Slot;
    };
    // The length is only a quick filter: "Reference_V" and "Uncertainty" both have 11 bytes, so a
    // child of that length is tested against both names in full. A new field needs a slot in
    // TSectionPoint, a row here and the array size raised.
    static constexpr std::array<TField, 7> KFields = {{
        {"Output_V", 8, &TSectionPoint::OutputV},
        {"Output", 6, &TSectionPoint::Output},
        {"Reference_V", 11, &TSectionPoint::ReferenceV},
        {"Reference", 9, &TSectionPoint::Reference},
        {"TypicalValue", 12, &TSectionPoint::TypicalValue},
        {"Uncertainty", 11, &TSectionPoint::Uncertainty},
        {"Pass", 4, &TSectionPoint::Pass},
    }};
    TSectionPoint point;
    ForEachSectionChild(AXml, APoint, [&](core::TVzNode* AChild) {
        const QByteArray& name = AChild->Name;
        for (const TField& field : KFields) {
            // Only a name of the field's length, or a longer one that ends there with a NUL byte,
            // can be the field's; NodeNameIs decides.
            if (name.size() != field.Length && (name.size() < field.Length || name.at(field.Length) != '\0'))
                continue;
            // A reference to the member inside point, not a copy of the pointer, so the assignment
            // below stores the child in the result.
            core::TVzNode*& slot = point.*field.Slot;
            // The test for an empty slot makes the first child of a name win. With two "Output"
            // children the second finds the slot taken, matches none of the remaining names and is
            // dropped.
            if (!slot && core::NodeNameIs(AChild, field.Name, field.Length)) {
                slot = AChild;
                // A child can fill one slot at most, so the rest of the table need not be searched
                // for it.
                break;
            }
        }
    });
    return point;
}

// Takes an element that was already found by SectionPointOf, which may be null, and hands it to
// ReadDoubleOf with 0 as the default. It avoids the search by name that SectionDouble makes.
double SectionDoubleOf(core::TXMLSetup& AXml, core::TVzNode* AElement)
{
    double value = 0;
    AXml.ReadDoubleOf(AElement, value, 0);
    return value;
}

// Like SectionDoubleOf, with false as the default, so a point that has no Pass element counts as
// failed.
bool SectionBooleanOf(core::TXMLSetup& AXml, core::TVzNode* AElement)
{
    bool value = false;
    AXml.ReadBooleanOf(AElement, value, false);
    return value;
}

// The point's "Output_V" when it has one, else "Output"; the same for the reference.
double SectionOutputOf(core::TXMLSetup& AXml, const TSectionPoint& APoint)
{
    // The element's presence decides, not its value: with an "Output_V" of 0 and an "Output" of 5
    // the result is 0.
    return SectionDoubleOf(AXml, APoint.OutputV ? APoint.OutputV : APoint.Output);
}

double SectionReferenceOf(core::TXMLSetup& AXml, const TSectionPoint& APoint)
{
    // The reference is chosen independently of the output. A point with "Output_V" but only a
    // plain "Reference" uses exactly these two, so the file has to store both in the same unit for
    // the error to make sense.
    return SectionDoubleOf(AXml, APoint.ReferenceV ? APoint.ReferenceV : APoint.Reference);
}

// A table-driven reader: the groups are made first, in table order with sort index base +
// position; then the children of each parent (nullptr names the channel element itself) whose
// names are in the table go to their entry's group.
struct TSectionTableEntry {
    // Group is the title under which the rows are reported, Test the element name that leads to
    // it. Titles can be reworded freely as far as this reading goes, but Test has to match the
    // file to the letter.
    QString Group;
    QString Test;
};

// Shared by the analog input, high current, MEMS and excitation readers. AReadTest receives the
// group, the test element and its name, and decides itself whether the test gives one row or one
// row per measured point.
template <typename F>
void ReadSectionTable(TChannelSection& ASection, core::TXMLSetup& AXml, core::TVzNode* AChNode,
                      std::int32_t ABaseSortIndex, const std::vector<TSectionTableEntry>& AEntries,
                      const std::vector<const char*>& AParents, F AReadTest)
{
    // These pointers are kept while further groups are added, so the table relies on AddGroup
    // returning references that stay valid when the section grows.
    std::vector<TTestGroup*> groups;
    // The position in the table sets the order in the report. With base 60 the first excitation
    // entry gets 60 and the ninth 68; since the next reader starts at 70, a table there can hold
    // ten entries before its numbers run into that reader's.
    for (std::size_t i = 0; i < AEntries.size(); ++i)
        groups.push_back(&ASection.AddGroup(AEntries[i].Group, ABaseSortIndex + static_cast<std::int32_t>(i)));
    for (const char* parentName : AParents) {
        // A null name stands for the channel element, so tests stored directly below the channel
        // are found as well as those inside a section element. Rows follow the order of AParents:
        // with {"AI", nullptr} the tests inside "AI" come before those directly below the channel.
        core::TVzNode* parent = parentName ? AXml.FindNode(AChNode, QString::fromLatin1(parentName)) : AChNode;
        ForEachSectionChild(AXml, parent, [&](core::TVzNode* AChild) {
            // The name is decoded once per child and then passed on, so a callback that treats one
            // test differently, as the AC case in ReadAITests, need not read it again.
            const QString name = AXml.GetNodeName(AChild);
            for (std::size_t i = 0; i < AEntries.size(); ++i)
                if (name == AEntries[i].Test) {
                    AReadTest(*groups[i], AChild, name);
                    // The first matching entry takes the test, so an element name listed twice in
                    // a table would leave the later group without rows.
                    break;
                }
        });
    }
}

// Adds the row to the group first and lets the caller fill it afterwards. If a conversion error is
// raised while it is being filled, the partly filled row therefore stays in the group.
template <typename T>
T& AddSectionRow(TTestGroup& AGroup)
{
    auto row = std::make_unique<T>();
    // The reference is taken before the move. Moving the unique_ptr changes the owner but not the
    // address of the row, so the reference stays valid, also when Tests grows later.
    T& result = *row;
    AGroup.Tests.push_back(std::move(row));
    return result;
}

// Turns the stored type into its printed form; the comparison is exact, so "Dc" is unknown. An
// unknown type gives an empty text, which ReadFunctionalityTests uses to decide whether to add the
// type in brackets.
QString ExcitationTypeText(const QString& AType)
{
    if (AType == QLatin1String("UNIPOLAR"))
        return QStringLiteral("Unipolar");
    if (AType == QLatin1String("BIPOLAR"))
        return QStringLiteral("Bipolar");
    if (AType == QLatin1String("DC"))
        return QStringLiteral("DC");
    if (AType == QLatin1String("AC"))
        return QStringLiteral("AC");
    return QString();
}

// Must know the same types as ExcitationTypeText. It sets the order unipolar, bipolar, DC, AC,
// with 0 for a type that neither of them knows.
std::int32_t ExcitationTypeSortIndex(const QString& AType)
{
    if (AType == QLatin1String("UNIPOLAR"))
        return 1;
    if (AType == QLatin1String("BIPOLAR"))
        return 2;
    if (AType == QLatin1String("DC"))
        return 3;
    if (AType == QLatin1String("AC"))
        return 4;
    return 0;
}

} // namespace

// Runs the readers one after the other, each adding its own groups to this section. HasBivane and
// IsISO17025Calibration are consulted during the reading, so they must be set before this call.
// The numbers are base sort indexes: the first five readers share the range below 10, where
// numbers may coincide, and from 10 on each reader has ten to itself.
void TChannelSection::ReadXML(core::TXMLSetup& AXml, core::TVzNode* AChNode)
{
    ReadAITests(AXml, AChNode, 0);
    ReadHighCurrentTests(AXml, AChNode, 0);
    ReadTemperatureTests(AXml, AChNode, 1);
    ReadShuntResistanceTests(AXml, AChNode, 2);
    ReadMEMSTests(AXml, AChNode, 3);
    ReadChargeTests(AXml, AChNode, 10);
    ReadResistanceTests(AXml, AChNode, 20);
    ReadNoiseFloorTests(AXml, AChNode, 30);
    ReadCMRTests(AXml, AChNode, 40);
    ReadFilterTests(AXml, AChNode, 50);
    ReadExcitationTests(AXml, AChNode, 60);
    ReadAOTests(AXml, AChNode, 70);
    ReadBridgeTests(AXml, AChNode, 80);
    ReadFreqAccuracyTest(AXml, AChNode, 90);
    ReadFunctionalityTests(AXml, AChNode, 100);
    ReadVariableTriggerTests(AXml, AChNode, 110);
    // Must come last: most readers add their groups as soon as the section element, or just the
    // table, is known, before any row is found. A file with only low pass tests, for example,
    // still gets an empty "High pass filter" group until this call.
    RemoveEmptyGroups();
}

// Values that belong to the whole test are read once and then copied into the row of each measured
// point, so a test with five points gives five rows with the same range and tolerances but their
// own readings.
void TChannelSection::ReadAITests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    // The element names are matched exactly and the AC and ISO names are compared again further
    // down, so a renamed test has to change in both places. The ISO title is taken from the
    // calibration descriptions instead of being repeated here.
    const std::vector<TSectionTableEntry> entries = {
        {QStringLiteral("Analog input accuracy"), QStringLiteral("AITest")},
        {QStringLiteral("Analog input linearity"), QStringLiteral("LinearityTest")},
        {QStringLiteral("Voltage (AC) accuracy"), QStringLiteral("AIACTest")},
        {procedure::TISO17025Descriptions::GetCalTestTypeGroupName(procedure::ttAIDCTest),
         QStringLiteral("ISO17025AIDCTest")},
        {QStringLiteral("Voltage sense accuracy"), QStringLiteral("AISenseTest")},
    };
    ReadSectionTable(*this, AXml, AChNode, ABaseSortIndex, entries, {"AI", nullptr},
                     [&](TTestGroup& AGroup, core::TVzNode* ATest, const QString& AName) {
        const bool bivane = SectionBivane(HasBivane, AXml, ATest);
        const QString columnName = SectionDescriptionText(AXml, ATest, QStringLiteral("DescriptionColName"));
        QString description = SectionDescriptionText(AXml, ATest, QStringLiteral("Description"));
        // The suffix is added only after this fallback, so it also reaches a description taken
        // from the range: "10 V" on a bivane test becomes "10 V Bivane". Added earlier, it would
        // make the text non-empty and the range would never be used.
        if (description.isEmpty())
            description = SectionAttrText(AXml, ATest, QStringLiteral("Range"));
        description += SectionBivaneSuffix(bivane);
        // The sample rate and the two indexes further down are attributes, while the tolerances,
        // the range index, the unit and the frequency are child elements, hence the different
        // helpers.
        const std::int32_t sampleRate = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("Samplerate"));
        const double absTol = SectionDouble(AXml, ATest, QStringLiteral("AbsErr"));
        const double relTol = SectionDouble(AXml, ATest, QStringLiteral("RelErr"));
        const QString range = SectionAttrText(AXml, ATest, QStringLiteral("Range"));
        const std::int32_t rangeIdx = SectionInteger(AXml, ATest, QStringLiteral("RangeIdx"));
        const QString unit = SectionText(AXml, ATest, QStringLiteral("Unit"));
        const std::int32_t measurementIdx = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("MeasurementIdx"));
        const std::int32_t inputTypeIdx = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("InputTypeIdx"));
        const std::int32_t frequency = SectionInteger(AXml, ATest, QStringLiteral("Frequency"));
        const bool isAC = AName == QLatin1String("AIACTest");
        const bool isISO = AName == QLatin1String("ISO17025AIDCTest");
        ForEachSectionChildNamed(AXml, ATest, QStringLiteral("SingleMeasurement"), [&](core::TVzNode* APoint) {
            auto& row = AddSectionRow<TAnalogTestData>(AGroup);
            // Assigned only when the file gives a heading, so that otherwise the row keeps the one
            // it was created with.
            if (!columnName.isEmpty())
                row.DescriptionColumnName = columnName;
            row.Description = description;
            row.Bivane = bivane;
            row.SR = sampleRate;
            row.AbsTol = absTol;
            row.RelTol = relTol;
            row.Range = range;
            row.RangeIdx = rangeIdx;
            row.UnitStr = unit;
            row.MeasurementIdx = measurementIdx;
            row.InputTypeIdx = inputTypeIdx;
            row.Frequency = frequency;
            row.IsAIACTest = isAC;
            row.IsISO17025AITest = isISO;
            // The point's children are walked once here, and the readings below are taken from the
            // gathered elements.
            const TSectionPoint point = SectionPointOf(AXml, APoint);
            row.Measured = SectionOutputOf(AXml, point);
            row.Reference = SectionReferenceOf(AXml, point);
            // Signed, measured minus reference: 9.998 against 10.000 gives -0.002. The sign shows
            // the direction of the error.
            row.AbsMeasurementError = row.Measured - row.Reference;
            row.TypicalValue = SectionDoubleOf(AXml, point.TypicalValue);
            row.Uncertainty = SectionDoubleOf(AXml, point.Uncertainty);
            row.Pass = SectionBooleanOf(AXml, point.Pass);
            // For "dBuV" the relative tolerance is used directly as the limit in decibels.
            // CalcMaxTolerance, which works from the reference value, is used for the other units
            // only.
            const bool decibels = row.UnitStr == QLatin1String("dBuV");
            row.MaxTol = decibels ? row.RelTol : TSectionTolerance::CalcMaxTolerance(row.Reference, row.AbsTol, row.RelTol);
            // The order of the cases matters. Decibel values are judged against the typical value,
            // even in an ISO calibration. Next, an ISO calibration passes the uncertainty on as
            // well. What remains is judged without the uncertainty, with the typical value as the
            // target for the AC test and the reference for the others.
            if (decibels)
                row.PercOfTol = TSectionTolerance::PercOfErrorFromTypicalIndB(row.Measured, row.TypicalValue, row.MaxTol);
            else if (IsISO17025Calibration)
                row.PercOfTol = TSectionTolerance::PercOfErrorFromAbsRel(row.Measured, row.Reference, row.AbsTol, row.RelTol,
                                                                  row.Uncertainty);
            else
                row.PercOfTol = TSectionTolerance::PercOfErrorFromAbsRel(row.Measured, isAC ? row.TypicalValue : row.Reference,
                                                                  row.AbsTol, row.RelTol);
        });
    });
}

// Follows the pattern of ReadAITests, with one row per point, but drops certain zero points and
// takes the reference from "CurrentReference".
void TChannelSection::ReadHighCurrentTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    const std::vector<TSectionTableEntry> entries = {
        {QStringLiteral("Current (DC) accuracy"), QStringLiteral("HighCurrentTest")}};
    ReadSectionTable(*this, AXml, AChNode, ABaseSortIndex, entries, {"HC", nullptr},
                     [&](TTestGroup& AGroup, core::TVzNode* ATest, const QString&) {
        const QString columnName = SectionDescriptionText(AXml, ATest, QStringLiteral("DescriptionColName"));
        QString description = SectionDescriptionText(AXml, ATest, QStringLiteral("Description"));
        if (description.isEmpty())
            description = SectionAttrText(AXml, ATest, QStringLiteral("Range"));
        const QString range = SectionAttrText(AXml, ATest, QStringLiteral("Range"));
        const std::int32_t measurementIdx = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("MeasurementIdx"));
        const std::int32_t inputTypeIdx = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("InputTypeIdx"));
        const std::int32_t sampleRate = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("Samplerate"));
        const double absTol = SectionDouble(AXml, ATest, QStringLiteral("AbsErr"));
        const double relTol = SectionDouble(AXml, ATest, QStringLiteral("RelErr"));
        const std::int32_t rangeIdx = SectionInteger(AXml, ATest, QStringLiteral("RangeIdx"));
        const QString unit = SectionText(AXml, ATest, QStringLiteral("Unit"));
        ForEachSectionChildNamed(AXml, ATest, QStringLiteral("SingleMeasurement"), [&](core::TVzNode* APoint) {
            // -1 stands for a point without a polarity; a file that stores -1 itself is treated
            // the same way.
            const std::int32_t polarity = SectionInteger(AXml, APoint, QStringLiteral("Polarity"), -1);
            // A zero measurement is left out only when the point has no polarity. A point that has
            // both a polarity such as 1 and the zero mark is kept. The test comes before
            // AddSectionRow, because a row cannot be taken back here once it is in the group.
            if (polarity == -1 && SectionBoolean(AXml, APoint, QStringLiteral("IsZeroMeasurement")))
                return;
            auto& row = AddSectionRow<THighCurrentTestData>(AGroup);
            if (!columnName.isEmpty())
                row.DescriptionColumnName = columnName;
            row.Description = description;
            row.SampleRate = sampleRate;
            row.AbsTol = absTol;
            row.RelTol = relTol;
            row.Range = range;
            row.RangeIdx = rangeIdx;
            row.UnitStr = unit;
            row.MeasurementIdx = measurementIdx;
            row.InputTypeIdx = inputTypeIdx;
            row.Measured = SectionDouble(AXml, APoint, QStringLiteral("Output"));
            row.Reference = SectionDouble(AXml, APoint, QStringLiteral("CurrentReference"));
            row.Pass = SectionBoolean(AXml, APoint, QStringLiteral("Pass"));
            row.MaxTol = TSectionTolerance::CalcMaxTolerance(row.Reference, row.AbsTol, row.RelTol);
            row.PercOfTol = TSectionTolerance::PercOfErrorFromAbsRel(row.Measured, row.Reference, row.AbsTol, row.RelTol);
        });
    });
}

void TChannelSection::ReadTemperatureTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    // The section and the tests inside it have the same name. This finds the section below the
    // channel, and the walk then takes its children named "Temperature", each of which holds the
    // measured points.
    core::TVzNode* parent = AXml.FindNode(AChNode, QStringLiteral("Temperature"));
    if (!parent)
        return;
    TTestGroup& group = AddGroup(QStringLiteral("Temperature input accuracy"), ABaseSortIndex);
    ForEachSectionChildNamed(AXml, parent, QStringLiteral("Temperature"), [&](core::TVzNode* ATest) {
        const QString range = SectionAttrText(AXml, ATest, QStringLiteral("Range"));
        const std::int32_t rangeIdx = SectionInteger(AXml, ATest, QStringLiteral("RangeIdx"));
        const std::int32_t sampleRate = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("Samplerate"));
        const bool bivane = SectionBivane(HasBivane, AXml, ATest);
        ForEachSectionChildNamed(AXml, ATest, QStringLiteral("SingleMeasurement"), [&](core::TVzNode* APoint) {
            auto& row = AddSectionRow<TAnalogTestData>(group);
            // The range is put into the description, suffix included; row.Range itself is not set
            // by this reader.
            row.Description = range + SectionBivaneSuffix(bivane);
            row.Bivane = bivane;
            row.SR = sampleRate;
            row.RangeIdx = rangeIdx;
            row.UnitStr = QStringLiteral("\u00B0C");
            // Here the tolerances belong to the measured point and not to the test, so they are
            // read inside the point loop and can differ from row to row.
            row.AbsTol = SectionDouble(AXml, APoint, QStringLiteral("AbsErr"));
            row.RelTol = SectionDouble(AXml, APoint, QStringLiteral("RelErr"));
            row.Measured = SectionDouble(AXml, APoint, QStringLiteral("Output"));
            row.Reference = SectionDouble(AXml, APoint, QStringLiteral("Reference"));
            row.Uncertainty = SectionDouble(AXml, APoint, QStringLiteral("Uncertainty"));
            row.Pass = SectionBoolean(AXml, APoint, QStringLiteral("Pass"));
            row.MaxTol = TSectionTolerance::CalcMaxTolerance(row.Reference, row.AbsTol, row.RelTol);
            row.PercOfTol = TSectionTolerance::PercOfErrorFromAbsRel(row.Measured, row.Reference, row.AbsTol, row.RelTol);
        });
    });
}

void TChannelSection::ReadShuntResistanceTests(core::TXMLSetup& AXml, core::TVzNode* AChNode,
                                               std::int32_t ABaseSortIndex)
{
    // The shunt values lie in the same "Bridge" section that ReadBridgeTests and
    // ReadFunctionalityTests read. Each reader picks its own element names there, so the sections
    // overlap but the rows do not.
    core::TVzNode* parent = AXml.FindNode(AChNode, QStringLiteral("Bridge"));
    if (!parent)
        return;
    TTestGroup& group = AddGroup(QStringLiteral("Resistance"), ABaseSortIndex);
    ForEachSectionChildNamed(AXml, parent, QStringLiteral("ShuntResistance"), [&](core::TVzNode* ATest) {
        // There is no level of points below this test: each "ShuntResistance" element is one row
        // and its values are read from the element itself.
        auto& row = AddSectionRow<TAnalogTestData>(group);
        row.UnitStr = QStringLiteral("Ohm");
        row.AbsTol = SectionDouble(AXml, ATest, QStringLiteral("AbsErr"));
        row.RelTol = SectionDouble(AXml, ATest, QStringLiteral("RelErr"));
        row.Measured = SectionDouble(AXml, ATest, QStringLiteral("Measured"));
        // The reference is an attribute here while the other values are child elements, and it is
        // read without a presence check: an element without it raises an error instead of being
        // compared with 0.
        row.Reference = AXml.GetAttrDouble(ATest, QStringLiteral("Reference"));
        row.Uncertainty = SectionDouble(AXml, ATest, QStringLiteral("Uncertainty"));
        row.Pass = SectionBoolean(AXml, ATest, QStringLiteral("Pass"));
        row.MaxTol = TSectionTolerance::CalcMaxTolerance(row.Reference, row.AbsTol, row.RelTol);
        row.PercOfTol = TSectionTolerance::PercOfErrorFromAbsRel(row.Measured, row.Reference, row.AbsTol, row.RelTol);
    });
}

void TChannelSection::ReadMEMSTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    const std::vector<TSectionTableEntry> entries = {
        {QStringLiteral("Static acceleration"), QStringLiteral("MemsAcc")},
        {QStringLiteral("Static inclination about axis"), QStringLiteral("MemsInclination")},
    };
    // Accelerations and inclinations may lie in either section element or directly below the
    // channel. The element name alone picks the group, so an inclination found inside "MEMS" still
    // goes to the inclination group.
    ReadSectionTable(*this, AXml, AChNode, ABaseSortIndex, entries, {"MEMS", "MEMSAngle", nullptr},
                     [&](TTestGroup& AGroup, core::TVzNode* ATest, const QString&) {
        const QString columnName = SectionDescriptionText(AXml, ATest, QStringLiteral("DescriptionColName"));
        QString description = SectionDescriptionText(AXml, ATest, QStringLiteral("Description"));
        if (description.isEmpty())
            description = SectionAttrText(AXml, ATest, QStringLiteral("Range"));
        const std::int32_t sampleRate = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("Samplerate"));
        const double absTol = SectionDouble(AXml, ATest, QStringLiteral("AbsErr"));
        const double relTol = SectionDouble(AXml, ATest, QStringLiteral("RelErr"));
        const QString range = SectionAttrText(AXml, ATest, QStringLiteral("Range"));
        const std::int32_t rangeIdx = SectionInteger(AXml, ATest, QStringLiteral("RangeIdx"));
        const QString unit = SectionText(AXml, ATest, QStringLiteral("Unit"));
        const std::int32_t measurementIdx = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("MeasurementIdx"));
        ForEachSectionChildNamed(AXml, ATest, QStringLiteral("SingleMeasurement"), [&](core::TVzNode* APoint) {
            auto& row = AddSectionRow<TAnalogTestData>(AGroup);
            if (!columnName.isEmpty())
                row.DescriptionColumnName = columnName;
            row.Description = description;
            row.SR = sampleRate;
            row.AbsTol = absTol;
            row.RelTol = relTol;
            row.Range = range;
            row.RangeIdx = rangeIdx;
            row.UnitStr = unit;
            row.MeasurementIdx = measurementIdx;
            const TSectionPoint point = SectionPointOf(AXml, APoint);
            row.Measured = SectionOutputOf(AXml, point);
            row.Reference = SectionReferenceOf(AXml, point);
            // The typical value is only carried along in the row; the percentage below is measured
            // against the reference.
            row.TypicalValue = SectionDoubleOf(AXml, point.TypicalValue);
            row.Uncertainty = SectionDoubleOf(AXml, point.Uncertainty);
            row.Pass = SectionBooleanOf(AXml, point.Pass);
            row.MaxTol = TSectionTolerance::CalcMaxTolerance(row.Reference, row.AbsTol, row.RelTol);
            row.PercOfTol = TSectionTolerance::PercOfErrorFromAbsRel(row.Measured, row.Reference, row.AbsTol, row.RelTol);
        });
    });
}

// Each kind of charge test has its own group and its own set of fields. The loop reads what they
// share, the switch adds what differs, and the tolerance is worked out at the end for all of them.
void TChannelSection::ReadChargeTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    core::TVzNode* parent = AXml.FindNode(AChNode, QStringLiteral("Charge"));
    if (!parent)
        return;
    enum TChargeKind : std::uint8_t { ckAccuracy, ckInjection, ckOffset, ckDrift, ckCapacitance };
    struct TChargeEntry {
        const char* Test;
        const char* Group;
        // Added to the base sort index. The numbers need not be unique: with base 10, charge
        // injection and capacitance both get 11.
        std::int32_t Offset;
        TChargeKind Kind;
    };
    static constexpr std::array<TChargeEntry, 5> kEntries = {{
        {"Charge", "Charge accuracy", 0, ckAccuracy},
        {"ChargeInjection", "Charge injection", 1, ckInjection},
        {"ChargeOffset", "Charge offset", 2, ckOffset},
        {"ChargeDrift", "Charge drift", 3, ckDrift},
        {"ChargeAdapterTest", "Capacitance", 1, ckCapacitance},
    }};
    // The children are walked once per table entry, so each group is made even when the file has
    // no test for it. The empty ones are removed at the end of ReadXML.
    for (const TChargeEntry& entry : kEntries) {
        TTestGroup& group = AddGroup(QString::fromLatin1(entry.Group), ABaseSortIndex + entry.Offset);
        ForEachSectionChildNamed(AXml, parent, QString::fromLatin1(entry.Test), [&](core::TVzNode* ATest) {
            auto& row = AddSectionRow<TChargeTestData>(group);
            row.Range = SectionAttrText(AXml, ATest, QStringLiteral("Range"));
            // The injection test's builder sets no sample rate, so its element carries none.
            row.SR = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("Samplerate"));
            row.HPFilterIdx = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("HPFilterIndex"));
            row.Bivane = SectionBivane(HasBivane, AXml, ATest);
            row.AbsTol = SectionDouble(AXml, ATest, QStringLiteral("AbsErr"));
            row.RelTol = SectionDouble(AXml, ATest, QStringLiteral("RelErr"));
            row.RangeIdx = SectionInteger(AXml, ATest, QStringLiteral("RangeIdx"));
            row.Pass = SectionBoolean(AXml, ATest, QStringLiteral("Pass"));
            // A field that a kind does not store keeps the value the row was created with; the
            // offset and drift cases, for instance, set no reference. A new kind needs a case
            // here, otherwise its row would have neither a unit nor a measured value.
            switch (entry.Kind) {
            case ckAccuracy:
                row.UnitStr = QStringLiteral("pC");
                row.Measured = SectionDouble(AXml, ATest, QStringLiteral("Measured"));
                // The reference is preferred when the element exists, whatever its value;
                // "Expected" serves files that have no such element.
                row.Reference = AXml.NodeExists(ATest, QStringLiteral("Reference"))
                                    ? SectionDouble(AXml, ATest, QStringLiteral("Reference"))
                                    : SectionDouble(AXml, ATest, QStringLiteral("Expected"));
                row.Uncertainty = SectionDouble(AXml, ATest, QStringLiteral("Uncertainty"));
                break;
            case ckInjection:
                row.UnitStr = QStringLiteral("pC");
                row.Measured = SectionDouble(AXml, ATest, QStringLiteral("Measured"));
                row.Reference = SectionDouble(AXml, ATest, QStringLiteral("Expected"));
                break;
            case ckOffset:
                row.Description = SectionText(AXml, ATest, QStringLiteral("Description"));
                row.UnitStr = QStringLiteral("pC");
                row.Measured = SectionDouble(AXml, ATest, QStringLiteral("Measured"));
                row.Uncertainty = SectionDouble(AXml, ATest, QStringLiteral("Uncertainty"));
                break;
            case ckDrift:
                row.Description = SectionText(AXml, ATest, QStringLiteral("Description"));
                row.UnitStr = SectionText(AXml, ATest, QStringLiteral("Unit"), QStringLiteral("pC/s"));
                // The drift is stored under "Measurement", while the other kinds use "Measured".
                row.Measured = SectionDouble(AXml, ATest, QStringLiteral("Measurement"));
                break;
            // The unit comes from the file when given and is otherwise "pF", so the tolerance and
            // both values must be in that same unit.
            case ckCapacitance:
                row.Description = SectionText(AXml, ATest, QStringLiteral("Description"));
                row.UnitStr = SectionText(AXml, ATest, QStringLiteral("Unit"), QStringLiteral("pF"));
                row.Measured = SectionDouble(AXml, ATest, QStringLiteral("Measured"));
                row.Reference = SectionDouble(AXml, ATest, QStringLiteral("Expected"));
                break;
            }
            // Has to follow the switch, since the reference and the measured value are set there.
            row.MaxTol = TSectionTolerance::CalcMaxTolerance(row.Reference, row.AbsTol, row.RelTol);
            row.PercOfTol = TSectionTolerance::PercOfErrorFromAbsRel(row.Measured, row.Reference, row.AbsTol, row.RelTol);
        });
    }
}

void TChannelSection::ReadResistanceTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    core::TVzNode* parent = AXml.FindNode(AChNode, QStringLiteral("Resistance"));
    if (!parent)
        return;
    // The titles "Resistance input accuracy" here and "Resistance" in ReadShuntResistanceTests are
    // separate groups with separate sort positions.
    TTestGroup& group = AddGroup(QStringLiteral("Resistance input accuracy"), ABaseSortIndex);
    ForEachSectionChildNamed(AXml, parent, QStringLiteral("ResistanceTest"), [&](core::TVzNode* ATest) {
        const QString range = SectionAttrText(AXml, ATest, QStringLiteral("Range"));
        const std::int32_t sampleRate = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("Samplerate"));
        const bool bivane = SectionBivane(HasBivane, AXml, ATest);
        const double absTol = SectionDouble(AXml, ATest, QStringLiteral("AbsErr"));
        const double relTol = SectionDouble(AXml, ATest, QStringLiteral("RelErr"));
        const std::int32_t rangeIdx = SectionInteger(AXml, ATest, QStringLiteral("RangeIdx"));
        QString description = range + SectionBivaneSuffix(bivane);
        // There are three outcomes: without the element nothing is added, with a true value " (AC
        // exc.)" and with a false one " (DC exc.)". Reading the value alone would label older
        // tests without the element as DC. The full text can read "1 kOhm Bivane (AC exc.)".
        if (AXml.NodeExists(ATest, QStringLiteral("ACExcitationEnabled")))
            description += SectionBoolean(AXml, ATest, QStringLiteral("ACExcitationEnabled"))
                               ? QStringLiteral(" (AC exc.)")
                               : QStringLiteral(" (DC exc.)");
        ForEachSectionChildNamed(AXml, ATest, QStringLiteral("SingleMeasurement"), [&](core::TVzNode* APoint) {
            auto& row = AddSectionRow<TAnalogTestData>(group);
            row.Description = description;
            row.Bivane = bivane;
            row.SR = sampleRate;
            row.AbsTol = absTol;
            row.RelTol = relTol;
            row.RangeIdx = rangeIdx;
            row.UnitStr = QStringLiteral("Ohm");
            // Takes "Output_V" and "Reference_V" before the plain elements, as for the analog
            // inputs, although the unit of the row is always ohm.
            const TSectionPoint point = SectionPointOf(AXml, APoint);
            row.Measured = SectionOutputOf(AXml, point);
            row.Reference = SectionReferenceOf(AXml, point);
            row.Uncertainty = SectionDoubleOf(AXml, point.Uncertainty);
            row.Pass = SectionBooleanOf(AXml, point.Pass);
            row.MaxTol = TSectionTolerance::CalcMaxTolerance(row.Reference, row.AbsTol, row.RelTol);
            row.PercOfTol = TSectionTolerance::PercOfErrorFromAbsRel(row.Measured, row.Reference, row.AbsTol, row.RelTol);
        });
    });
}

void TChannelSection::ReadNoiseFloorTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    core::TVzNode* parent = AXml.FindNode(AChNode, QStringLiteral("NoiseFloor"));
    // The "SNR" section is tried only when there is no "NoiseFloor" element at all. A "NoiseFloor"
    // element without tests is still used, and the other section is then not read.
    if (!parent)
        parent = AXml.FindNode(AChNode, QStringLiteral("SNR"));
    if (!parent)
        return;
    TTestGroup& group = AddGroup(QStringLiteral("Noise floor"), ABaseSortIndex);
    ForEachSectionChild(AXml, parent, [&](core::TVzNode* ATest) {
        // Both test names are accepted in whichever section was found, so the name of the section
        // does not limit the name of the test.
        if (!IsSectionNodeNamed(AXml, ATest, QStringLiteral("NoiseFloorTest"))
            && !IsSectionNodeNamed(AXml, ATest, QStringLiteral("SNRTest")))
            return;
        auto& row = AddSectionRow<TNoiseFloorTestData>(group);
        // Read without a presence check, unlike in most readers: a noise test without its sample
        // rate raises an error rather than giving a row with 0.
        row.SR = AXml.GetAttrInteger(ATest, QStringLiteral("Samplerate"));
        row.Bivane = SectionBivane(HasBivane, AXml, ATest);
        // Uses the row's own Bivane flag, so that flag must be set first.
        row.Range = SectionAttrText(AXml, ATest, QStringLiteral("Range")) + SectionBivaneSuffix(row.Bivane);
        row.LPFilterIdx = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("LPFilterIndex"));
        row.RangeIdx = SectionInteger(AXml, ATest, QStringLiteral("RangeIdx"));
        row.DescriptionColumnName = SectionText(AXml, ATest, QStringLiteral("DescriptionColName"));
        row.Description = SectionText(AXml, ATest, QStringLiteral("Description"));
        row.Typical = SectionDouble(AXml, ATest, QStringLiteral("Typical"));
        // The limit is stored ready for use in the file, so no CalcMaxTolerance call is needed.
        // The percentage below is worked out from the typical value and this limit.
        row.MaxTol = SectionDouble(AXml, ATest, QStringLiteral("MaxErr"));
        row.Measured = SectionDouble(AXml, ATest, QStringLiteral("Measured"));
        row.Uncertainty = SectionDouble(AXml, ATest, QStringLiteral("Uncertainty"));
        row.Pass = SectionBoolean(AXml, ATest, QStringLiteral("Pass"));
        row.PercOfTol = TSectionTolerance::PercOfErrorFromTypical(row.Measured, row.Typical, row.MaxTol);
    });
}

void TChannelSection::ReadCMRTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    // The common mode tests are stored in the "Init" section; its other children are passed over.
    core::TVzNode* parent = AXml.FindNode(AChNode, QStringLiteral("Init"));
    if (!parent)
        return;
    TTestGroup& group = AddGroup(QStringLiteral("Common mode rejection"), ABaseSortIndex);
    ForEachSectionChildNamed(AXml, parent, QStringLiteral("CMR"), [&](core::TVzNode* ATest) {
        auto& row = AddSectionRow<TCMRTestData>(group);
        row.SR = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("Samplerate"));
        row.Bivane = SectionBivane(HasBivane, AXml, ATest);
        row.Range = SectionAttrText(AXml, ATest, QStringLiteral("Range")) + SectionBivaneSuffix(row.Bivane);
        // Kept as a floating point value, while the analog inputs read theirs as an integer.
        row.Frequency = SectionDouble(AXml, ATest, QStringLiteral("Frequency"));
        row.RangeIdx = SectionInteger(AXml, ATest, QStringLiteral("RangeIdx"));
        row.Typical = SectionDouble(AXml, ATest, QStringLiteral("Typical"));
        row.MaxTol = SectionDouble(AXml, ATest, QStringLiteral("MaxErr"));
        row.Measured = SectionDouble(AXml, ATest, QStringLiteral("Measured"));
        row.Pass = SectionBoolean(AXml, ATest, QStringLiteral("Pass"));
        row.MaxCMR = SectionDouble(AXml, ATest, QStringLiteral("MaxCMR"));
        row.Uncertainty = SectionDouble(AXml, ATest, QStringLiteral("Uncertainty"));
        row.PercOfTol = TSectionTolerance::PercOfErrorFromTypical(row.Measured, row.Typical, row.MaxTol);
    });
}

// The two filter kinds differ in depth. A low pass test holds several frequency points and gives
// one row for each, while a high pass test is itself the single row.
void TChannelSection::ReadFilterTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    core::TVzNode* parent = AXml.FindNode(AChNode, QStringLiteral("Filter"));
    if (!parent)
        return;
    // Both groups are made before the walk, so the low pass group keeps the lower sort index even
    // when the file starts with a high pass test. This reference must survive the second AddGroup
    // call.
    TTestGroup& lowPass = AddGroup(QStringLiteral("Low pass filter"), ABaseSortIndex);
    TTestGroup& highPass = AddGroup(QStringLiteral("High pass filter"), ABaseSortIndex + 1);
    ForEachSectionChild(AXml, parent, [&](core::TVzNode* ATest) {
        if (IsSectionNodeNamed(AXml, ATest, QStringLiteral("LPFilter"))) {
            const std::int32_t sampleRate = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("Samplerate"));
            const std::int32_t rangeIdx = SectionInteger(AXml, ATest, QStringLiteral("RangeIdx"));
            const bool bivane = SectionBivane(HasBivane, AXml, ATest);
            const QString range = SectionAttrText(AXml, ATest, QStringLiteral("Range")) + SectionBivaneSuffix(bivane);
            const QString filterName = SectionAttrText(AXml, ATest, QStringLiteral("FilterName"));
            ForEachSectionChildNamed(AXml, ATest, QStringLiteral("FilterPoint"), [&](core::TVzNode* APoint) {
                auto& row = AddSectionRow<TLPFilterTestData>(lowPass);
                row.Range = range;
                row.RangeIdx = rangeIdx;
                row.Bivane = bivane;
                row.FilterName = filterName;
                row.SR = sampleRate;
                row.Measured = SectionDouble(AXml, APoint, QStringLiteral("Measured"));
                row.Typical = SectionDouble(AXml, APoint, QStringLiteral("Expected"));
                // The point's own uncertainty is preferred. Without one, the value of the whole
                // test applies to the point, and that is 0 when the test has none either.
                row.AmplUncertainty = AXml.NodeExists(APoint, QStringLiteral("AmplUncertaintyDB"))
                                          ? SectionDouble(AXml, APoint, QStringLiteral("AmplUncertaintyDB"))
                                          : SectionDouble(AXml, ATest, QStringLiteral("AmplUncertaintyDB"));
                row.MaxTol = SectionDouble(AXml, APoint, QStringLiteral("MaxErr"));
                // Points below 1 kHz may lie between whole hertz (12.5 Hz).
                row.Freq = SectionAttrRoundedInt(AXml, APoint, QStringLiteral("Frequency"));
                row.Pass = SectionBoolean(AXml, APoint, QStringLiteral("Pass"));
                // The limit is taken on both sides of the expected value: -3 dB with a limit of
                // 0.5 dB gives the range from -3.5 to -2.5 dB for the measured value.
                row.PercOfTol =
                    TSectionTolerance::PercOfErrorFromMinMax(row.Measured, row.Typical - row.MaxTol, row.Typical + row.MaxTol);
            });
        } else if (IsSectionNodeNamed(AXml, ATest, QStringLiteral("HPFilter"))) {
            // Here the values come from the test element, so the row is created directly and not
            // in a loop over points.
            auto& row = AddSectionRow<THPFilterTestData>(highPass);
            row.SR = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("Samplerate"));
            row.Bivane = SectionBivane(HasBivane, AXml, ATest);
            row.Range = SectionAttrText(AXml, ATest, QStringLiteral("Range")) + SectionBivaneSuffix(row.Bivane);
            row.RangeIdx = SectionInteger(AXml, ATest, QStringLiteral("RangeIdx"));
            row.FilterName = SectionAttrText(AXml, ATest, QStringLiteral("FilterName"));
            row.Measured = SectionDouble(AXml, ATest, QStringLiteral("Measured"));
            row.Typical = SectionDouble(AXml, ATest, QStringLiteral("Expected"));
            row.MaxTol = SectionDouble(AXml, ATest, QStringLiteral("MaxErr"));
            row.Pass = SectionBoolean(AXml, ATest, QStringLiteral("Pass"));
            row.Uncertainty = SectionDouble(AXml, ATest, QStringLiteral("Uncertainty"));
            // Works with the same two-sided range as the low pass points, so Typical and MaxTol
            // must be set before it.
            row.PercOfTol =
                TSectionTolerance::PercOfErrorFromMinMax(row.Measured, row.Typical - row.MaxTol, row.Typical + row.MaxTol);
        }
    });
}

void TChannelSection::ReadExcitationTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    const std::vector<TSectionTableEntry> entries = {
        {QStringLiteral("Excitation voltage"), QStringLiteral("ExcVoltage")},
        {QStringLiteral("Excitation current"), QStringLiteral("ExcCurrent")},
        {QStringLiteral("IEPE current excitation"), QStringLiteral("IEPECurrent")},
        {QStringLiteral("IEPE compliance voltage excitation"), QStringLiteral("IEPEVoltage")},
        {QStringLiteral("Counter excitation"), QStringLiteral("CounterExc")},
        {QStringLiteral("CAN excitation"), QStringLiteral("CANExcitation")},
        {QStringLiteral("Excitation sense"), QStringLiteral("ExcitationSenseTest")},
        {QStringLiteral("Ratiometric sensor supply"), QStringLiteral("RatiometricSupplyVoltage")},
        {QStringLiteral("Tacho sensor supply"), QStringLiteral("TachoSupplyVoltage")},
    };
    // Supplies may be stored in any of these sections or directly below the channel; as the
    // element name picks the group, moving a test between the sections does not change where it is
    // printed.
    ReadSectionTable(*this, AXml, AChNode, ABaseSortIndex, entries,
                     {"Excitation", "Counter", "RatiometricSupply", nullptr},
                     [&](TTestGroup& AGroup, core::TVzNode* ATest, const QString&) {
        auto& row = AddSectionRow<TAnalogTestData>(AGroup);
        // The row has one description, so the attributes compete for it. The excitation type comes
        // before the port index, and a range, checked afterwards, replaces either of them.
        if (AXml.HasAttr(ATest, QStringLiteral("ExcitationType"))) {
            const QString type = SectionAttrText(AXml, ATest, QStringLiteral("ExcitationType"));
            row.DescriptionColumnName = QStringLiteral("Exc. type");
            row.Description = ExcitationTypeText(type);
            // Stays set when a range replaces the description: a DC test with the range "5 V"
            // prints "5 V" under "Range" but still carries the sort index 3.
            row.CustomSortIdx = ExcitationTypeSortIndex(type);
        } else if (AXml.HasAttr(ATest, QStringLiteral("PortIndex"))) {
            row.DescriptionColumnName = QStringLiteral("Port index");
            row.Description = SectionAttrText(AXml, ATest, QStringLiteral("PortIndex"));
        }
        if (AXml.HasAttr(ATest, QStringLiteral("Range"))) {
            row.DescriptionColumnName = QStringLiteral("Range");
            row.Description = SectionAttrText(AXml, ATest, QStringLiteral("Range"));
        }
        // In these tests the unit is an attribute, whereas the analog input and MEMS tests store
        // it as an element. Without it the row is in volts.
        row.UnitStr = AXml.HasAttr(ATest, QStringLiteral("Unit")) ? SectionAttrText(AXml, ATest, QStringLiteral("Unit"))
                                                                  : QStringLiteral("V");
        row.SR = SectionAttrIntWhenPresent(AXml, ATest, QStringLiteral("Samplerate"));
        row.AbsTol = SectionDouble(AXml, ATest, QStringLiteral("AbsErr"));
        row.RelTol = SectionDouble(AXml, ATest, QStringLiteral("RelErr"));
        row.Measured = SectionDouble(AXml, ATest, QStringLiteral("Measured"));
        // A required attribute, as with the shunt resistances: without it the reading stops with
        // an error.
        row.Reference = AXml.GetAttrDouble(ATest, QStringLiteral("Reference"));
        row.Uncertainty = SectionDouble(AXml, ATest, QStringLiteral("Uncertainty"));
        row.Pass = SectionBoolean(AXml, ATest, QStringLiteral("Pass"));
        row.MaxTol = TSectionTolerance::CalcMaxTolerance(row.Reference, row.AbsTol, row.RelTol);
        row.PercOfTol = TSectionTolerance::PercOfErrorFromAbsRel(row.Measured, row.Reference, row.AbsTol, row.RelTol);
    });
}

void TChannelSection::ReadAOTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    core::TVzNode* parent = AXml.FindNode(AChNode, QStringLiteral("AO"));
    if (!parent)
        return;
    TTestGroup& group = AddGroup(QStringLiteral("Analog output accuracy"), ABaseSortIndex);
    ForEachSectionChildNamed(AXml, parent, QStringLiteral("AOTest"), [&](core::TVzNode* ATest) {
        // Required as well, and read before any point, so a test without it raises an error even
        // when it contains no points.
        const std::int32_t sampleRate = AXml.GetAttrInteger(ATest, QStringLiteral("Samplerate"));
        const double absTol = SectionDouble(AXml, ATest, QStringLiteral("AbsErr"));
        const double relTol = SectionDouble(AXml, ATest, QStringLiteral("RelErr"));
        ForEachSectionChildNamed(AXml, ATest, QStringLiteral("SingleMeasurement"), [&](core::TVzNode* APoint) {
            // Output rows get neither a description nor a range; they are told apart by sample
            // rate and values.
            auto& row = AddSectionRow<TAnalogTestData>(group);
            row.SR = sampleRate;
            row.AbsTol = absTol;
            row.RelTol = relTol;
            row.UnitStr = QStringLiteral("V");
            const TSectionPoint point = SectionPointOf(AXml, APoint);
            row.Measured = SectionOutputOf(AXml, point);
            row.Reference = SectionReferenceOf(AXml, point);
            row.Uncertainty = SectionDoubleOf(AXml, point.Uncertainty);
            row.Pass = SectionBooleanOf(AXml, point.Pass);
            row.MaxTol = TSectionTolerance::CalcMaxTolerance(row.Reference, row.AbsTol, row.RelTol);
            row.PercOfTol = TSectionTolerance::PercOfErrorFromAbsRel(row.Measured, row.Reference, row.AbsTol, row.RelTol);
        });
    });
}

void TChannelSection::ReadBridgeTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    core::TVzNode* parent = AXml.FindNode(AChNode, QStringLiteral("Bridge"));
    if (!parent)
        return;
    TTestGroup& group = AddGroup(QStringLiteral("Bridge"), ABaseSortIndex);
    ForEachSectionChildNamed(AXml, parent, QStringLiteral("BridgeTest"), [&](core::TVzNode* ATest) {
        auto& row = AddSectionRow<TBridgeTestData>(group);
        // A ready description is preferred. Otherwise the text is composed, but only when both
        // attributes are there: "Full" and "350" give "Full 350Ohm". With neither form the mode
        // stays as the row was created.
        if (AXml.NodeExists(ATest, QStringLiteral("Description")))
            row.BridgeMode = SectionText(AXml, ATest, QStringLiteral("Description"));
        else if (AXml.HasAttr(ATest, QStringLiteral("BridgeMode")) && AXml.HasAttr(ATest, QStringLiteral("Resistance")))
            row.BridgeMode = SectionAttrText(AXml, ATest, QStringLiteral("BridgeMode")) + QLatin1Char(' ')
                             + SectionAttrText(AXml, ATest, QStringLiteral("Resistance")) + QStringLiteral("Ohm");
        // The overall result is taken from the file as stored; it is not derived from the partial
        // results below and may differ from them.
        row.Pass = SectionBoolean(AXml, ATest, QStringLiteral("Pass"));
        // Keeps three states apart: "-" when the partial test is not in the file, otherwise "PASS"
        // or "FAIL". An element without a result inside counts as failed.
        const auto subResult = [&](const QString& AName) {
            core::TVzNode* sub = AXml.FindNode(ATest, AName);
            if (!sub)
                return QStringLiteral("-");
            return SectionBoolean(AXml, sub, QStringLiteral("PASS")) ? QStringLiteral("PASS") : QStringLiteral("FAIL");
        };
        row.VoltageTest = subResult(QStringLiteral("Voltage"));
        row.BalancedTest = subResult(QStringLiteral("Balanced"));
        row.DebalancedTest = subResult(QStringLiteral("Debalanced"));
        row.ShortTest = subResult(QStringLiteral("Short"));
        if (core::TVzNode* shunts = AXml.FindNode(ATest, QStringLiteral("Shunts"))) {
            // Starts as true and is cleared by the first shunt that did not pass, after which the
            // others are no longer read. A "Shunts" element without children therefore reports
            // "PASS", while a missing one reports "-".
            bool all = true;
            ForEachSectionChild(AXml, shunts, [&](core::TVzNode* AShunt) {
                all = all && SectionBoolean(AXml, AShunt, QStringLiteral("Pass"));
            });
            row.ShuntsTest = all ? QStringLiteral("PASS") : QStringLiteral("FAIL");
        } else {
            row.ShuntsTest = QStringLiteral("-");
        }
    });
}

void TChannelSection::ReadFreqAccuracyTest(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex)
{
    // A channel has a single frequency test, so the element found is the row and there is no loop.
    core::TVzNode* test = AXml.FindNode(AChNode, QStringLiteral("FreqAccuracy"));
    if (!test)
        return;
    TTestGroup& group = AddGroup(QStringLiteral("Frequency accuracy"), ABaseSortIndex);
    auto& row = AddSectionRow<TFreqAccuracyTestData>(group);
    row.Pass = SectionBoolean(AXml, test, QStringLiteral("Pass"));
    row.MaxTol = SectionDouble(AXml, test, QStringLiteral("Max"));
    row.FreqError = SectionDouble(AXml, test, QStringLiteral("Measured"));
    row.Uncertainty = SectionDouble(AXml, test, QStringLiteral("Uncertainty"));
    // The limit applies in both directions: with a maximum of 5 the error is judged within -5 to
    // 5. No reference is needed, as the stored value already is the error.
    row.PercOfTol = TSectionTolerance::PercOfErrorFromMinMax(row.FreqError, -row.MaxTol, row.MaxTol);
}

// Collects simple pass or fail checks from many sections into one group, in the order of the calls
// below, which is therefore the order of the rows. The group is made without knowing whether any
// check exists, and ReadXML removes it if none does.
void TChannelSection::ReadFunctionalityTests(core::TXMLSetup& AXml, core::TVzNode* AChNode,
                                             std::int32_t ABaseSortIndex)
{
    TTestGroup& group = AddGroup(QStringLiteral("Functionality tests"), ABaseSortIndex);
    // Each row has only a name and a result; there are no values or tolerances here, and the names
    // are the only thing that identifies the checks in the report.
    const auto addRow = [&](const QString& AName, bool APass) {
        auto& row = AddSectionRow<TFuncTestData>(group);
        row.Name = AName;
        row.Pass = APass;
    };
    const auto passOf = [&](core::TVzNode* ANode) { return SectionBoolean(AXml, ANode, QStringLiteral("Pass")); };
    // The first element of that name below AParentName (nullptr: the channel element), as a row.
    const auto addElementRow = [&](const char* AParentName, const QString& AElement, const QString& ARowName) {
        // The parent may be missing and is passed on unchecked, so this relies on FindNode
        // accepting a null parent. Nothing is added when the element is absent, so a missing check
        // is left out and not shown as failed.
        core::TVzNode* parent = AParentName ? AXml.FindNode(AChNode, QString::fromLatin1(AParentName)) : AChNode;
        if (core::TVzNode* node = AXml.FindNode(parent, AElement))
            addRow(ARowName, passOf(node));
    };

    core::TVzNode* ai = AXml.FindNode(AChNode, QStringLiteral("AI"));
    addElementRow("AI", QStringLiteral("OverloadIndication"), QStringLiteral("Analog input overload indication"));
    // The existence of "SingleEnded" selects the name of the row, not its value; the result is
    // that of the whole input type test.
    if (core::TVzNode* inputType = AXml.FindNode(ai, QStringLiteral("InputTypeTest")))
        addRow(AXml.NodeExists(inputType, QStringLiteral("SingleEnded")) ? QStringLiteral("Single ended/differential mode")
                                                                         : QStringLiteral("Differential mode"),
               passOf(inputType));
    addElementRow("AI", QStringLiteral("StatusInput"), QStringLiteral("Status input pin"));

    core::TVzNode* excitation = AXml.FindNode(AChNode, QStringLiteral("Excitation"));
    addElementRow("Excitation", QStringLiteral("ExcitationStatus"), QStringLiteral("Excitation status"));
    // Walks all children instead of using addElementRow, because each of these tests may occur
    // several times, for instance once per range, and each occurrence gets its own row.
    ForEachSectionChild(AXml, excitation, [&](core::TVzNode* AChild) {
        if (IsSectionNodeNamed(AXml, AChild, QStringLiteral("ExcVoltageLoad"))) {
            const QString typeText = ExcitationTypeText(SectionAttrText(AXml, AChild, QStringLiteral("ExcitationType")));
            // The attribute is converted only when it exists, since a missing one means that no
            // multimeter was used.
            const bool multimeter = AXml.HasAttr(AChild, QStringLiteral("HasMultimeterReference"))
                                    && AXml.GetAttrBoolean(AChild, QStringLiteral("HasMultimeterReference"));
            const QString range = SectionAttrText(AXml, AChild, QStringLiteral("Range"));
            QString name = QStringLiteral("Excitation voltage load");
            // The type has priority, so a DC test reads "Excitation voltage load (DC)" even when
            // it has a range. The range is shown only for tests with a multimeter reference; the
            // others keep the plain name.
            if (!typeText.isEmpty())
                name += QStringLiteral(" (") + typeText + QLatin1Char(')');
            else if (multimeter && !range.isEmpty())
                name += QStringLiteral(" (") + range + QLatin1Char(')');
            addRow(name, passOf(AChild));
        } else if (IsSectionNodeNamed(AXml, AChild, QStringLiteral("ExcitationReferenceTest"))) {
            addRow(AXml.HasAttr(AChild, QStringLiteral("Range"))
                       ? QStringLiteral("Excitation voltage (") + SectionAttrText(AXml, AChild, QStringLiteral("Range"))
                             + QLatin1Char(')')
                       : QStringLiteral("Excitation voltage"),
                   passOf(AChild));
        } else if (IsSectionNodeNamed(AXml, AChild, QStringLiteral("ExcitationMonitoringTest"))) {
            // A name stored in the file is used as it is, without a bracketed addition; the fixed
            // text serves when there is none.
            addRow(SectionText(AXml, AChild, QStringLiteral("Name"), QStringLiteral("Excitation sense monitoring")),
                   passOf(AChild));
        }
    });
    addElementRow("Excitation", QStringLiteral("PolarizationVoltage"), QStringLiteral("Polarization voltage"));
    addElementRow("Excitation", QStringLiteral("ACExcCheck"), QStringLiteral("AC excitation"));

    // The section and its tests share the name "TEDS", as with the temperatures: the first is
    // looked up and the second are its children.
    ForEachSectionChild(AXml, AXml.FindNode(AChNode, QStringLiteral("TEDS")), [&](core::TVzNode* AChild) {
        if (IsSectionNodeNamed(AXml, AChild, QStringLiteral("TEDS"))) {
            const QString description = SectionText(AXml, AChild, QStringLiteral("Description"));
            addRow(description.isEmpty() ? QStringLiteral("TEDS") : QStringLiteral("TEDS (") + description + QLatin1Char(')'),
                   passOf(AChild));
        } else if (IsSectionNodeNamed(AXml, AChild, QStringLiteral("I2CSensor"))) {
            addRow(QStringLiteral("I2C sensor interface"), passOf(AChild));
        }
    });

    // "EncoderPass" only changes the name of the row by being there. Its value is not read; the
    // result comes from "Pass" alone.
    if (core::TVzNode* counter = AXml.FindNode(AXml.FindNode(AChNode, QStringLiteral("Counter")), QStringLiteral("CounterTest")))
        addRow(AXml.NodeExists(counter, QStringLiteral("EncoderPass")) ? QStringLiteral("Counter test, encoder test")
                                                                       : QStringLiteral("Counter test"),
               passOf(counter));
    addElementRow("Counter", QStringLiteral("TachoInputTest"), QStringLiteral("Tacho input test"));
    addElementRow("DO", QStringLiteral("Alarm"), QStringLiteral("Alarm (digital out)"));

    // All children of one name as one row that passes when each of them passes.
    const auto addAllRow = [&](const char* AParentName, const QString& AElement, const QString& ARowName) {
        // Separates "no such element" from "all passed". Without it, a channel that never had the
        // check would get a passed row, because all starts as true.
        bool any = false;
        bool all = true;
        ForEachSectionChildNamed(AXml, AXml.FindNode(AChNode, QString::fromLatin1(AParentName)), AElement,
                                 [&](core::TVzNode* AChild) {
            any = true;
            // Once one element has failed the result stays false, whatever the later ones hold.
            all = all && passOf(AChild);
        });
        if (any)
            addRow(ARowName, all);
    };
    addAllRow("Bridge", QStringLiteral("BridgeResistanceTest"), QStringLiteral("Bridge resistance indication"));
    addAllRow("Resistance", QStringLiteral("Resistance3WireCheck"), QStringLiteral("3-wire resistance check"));

    // These three lie directly below the channel element, hence the null parent name.
    addElementRow(nullptr, QStringLiteral("CANData"), QStringLiteral("CAN port(s) read/write"));
    addElementRow(nullptr, QStringLiteral("Sync"), QStringLiteral("Sync connector(s) in/out"));
    addElementRow(nullptr, QStringLiteral("ECATRetransmitTest"), QStringLiteral("Connection (retransmit) test"));
}

void TChannelSection::ReadVariableTriggerTests(core::TXMLSetup& AXml, core::TVzNode* AChNode,
                                               std::int32_t ABaseSortIndex)
{
    core::TVzNode* parent =
        AXml.FindNode(AXml.FindNode(AChNode, QStringLiteral("Counter")), QStringLiteral("VariableTriggerCounterTest"));
    if (!parent)
        return;
    TTestGroup& group = AddGroup(QStringLiteral("Variable trigger accuracy"), ABaseSortIndex);
    // All children are taken, whatever their name, so anything placed in this element becomes a
    // row of the report.
    ForEachSectionChild(AXml, parent, [&](core::TVzNode* ATest) {
        auto& row = AddSectionRow<TVariableTrigTestData>(group);
        row.SetChannelName(SectionText(AXml, ATest, QStringLiteral("ChannelName")));
        row.SetPinName(SectionText(AXml, ATest, QStringLiteral("PinName")));
        row.SetLevelType(SectionText(AXml, ATest, QStringLiteral("LevelType")));
        row.SetTriggerAt(SectionDouble(AXml, ATest, QStringLiteral("Measured")));
        row.SetSetTrigger(SectionDouble(AXml, ATest, QStringLiteral("Reference")));
        // The one number here with a default other than 0: a test without a stored limit gets 100.
        row.SetLimit(SectionDouble(AXml, ATest, QStringLiteral("ToleranceLimit"), 100.0));
        // Read from the file as stored, whereas the other readers of measured values work the
        // percentage out here.
        row.SetPercOfTol(SectionDouble(AXml, ATest, QStringLiteral("PercOfTolerance")));
        row.SetUncertainty(SectionDouble(AXml, ATest, QStringLiteral("Uncertainty")));
        row.SetUnitVoltage(SectionText(AXml, ATest, QStringLiteral("Unit")));
        row.Pass = SectionBoolean(AXml, ATest, QStringLiteral("Pass"));
        // Must follow the two setters above, as it reads their values back. A trigger at 2.52 with
        // a set level of 2.50 gives an error of 0.02; one that comes too low gives a negative
        // error.
        row.SetError(row.TriggerAt() - row.SetTrigger());
    });
}

} // namespace velmora::reports
