// The ISO 17025 texts and names, one row per test type and per parameter type.
//
// The blanks between a number and its unit and around the "=" after k are no-break spaces
// (U+00A0), so that the certificate never breaks a line inside a quantity; the result files carry
// the texts as they are, so replacing them by ordinary blanks changes every certificate made later.
#include "procedure/ISOCalibrationDescriptionsUnit.h"

#include "core/runtime/Exception.h"

#include <array>
#include <cstddef>

namespace velmora::procedure {

namespace {

// The fields point to string literals, which live as long as the program, so the table can be a
// compile-time constant and owns nothing. A QString is built only when a text is asked for.
struct TISOTestTypeRow {
    const char16_t* XMLName;
    const char16_t* GroupName;
    const char16_t* ProcedureDesc;
    const char16_t* MeasurementDesc;
};

// Indexed by TISO17025CalTestType. Both analog-input ISO tests report themselves as ttAIDCTest,
// so the high-voltage row names an element that no test writes yet.
constexpr std::array<TISOTestTypeRow, 3> ISOTestTypeRows{{
    {u"", u"", u"", u""},
    {u"ISO17025AIDCTest", u"Analog input - direct voltage",
     u"Direct voltage was calibrated by comparison of values indicated, or set, on the unit under "
     u"calibration, with values of measures, realized with measurement standards.",
     u"A signal generator is connected to the VO-REZ test board and the VO-REZ test board is then "
     u"connected to all inputs of the unit under test. Sample rate and range are set in Marokin for all "
     u"input channels. The value is measured in Marokin for each channel and compared to the reference "
     u"value set to the signal generator."},
    {u"ISO17025AIHVDCTest", u"", u"", u""},
}};

// Name is the column header for the reader and also a term in the formulas; XMLName is what the
// result files use. The two may differ, as in "Max lim." and "MaxTol", so one cannot stand in for
// the other.
struct TISOParameterRow {
    const char16_t* Name;
    const char16_t* XMLName;
    const char16_t* Desc; // the sentence only for the two rows that end in a formula
};

// Indexed by TISO17025CalParameterType.
constexpr std::array<TISOParameterRow, 10> ISOParameterRows{{
    {u"", u"", u""},
    {u"Measured", u"Measured", u"represents values indicated or set on the calibrated unit."},
    {u"Reference", u"Reference", u"represents the \"true\" value of the measurement."},
    {u"Range", u"Range", u"represents the nominal value of the measurement range."},
    {u"SR", u"SR", u"sampling frequency."},
    {u"Max lim.", u"MaxTol", u"limit of error, factory specification."},
    {u"Error", u"AbsMeasError", u"error of measurement of unit under calibration."},
    {u"% of lim.", u"PercOfTol",
     u"error of measurement of unit under calibration expressed as percent of limit."},
    {u"Uncert.", u"Uncert", u"expanded standard uncertainty."},
    {u"P/F", u"PassFail",
     u"calibration status. PASS indicates percent of limit is less than 100% and FAIL indicates "
     u"percent of limit is equal or greater than 100%."},
}};

// The ordinal is the row index, so a new type needs its row at the same position. With three rows,
// 0 to 2 find one and 3 gives null, which the callers turn into the empty text. The enumeration is
// unsigned, so the upper bound is the only check needed.
const TISOTestTypeRow* ISOTestTypeRowOf(TISO17025CalTestType ATestType)
{
    const std::size_t index = static_cast<std::size_t>(ATestType);
    return index < ISOTestTypeRows.size() ? &ISOTestTypeRows[index] : nullptr;
}

// The same for the ten column rows, ordinals 0 to 9. The pointer refers to the constant table and
// stays valid.
const TISOParameterRow* ISOParameterRowOf(TISO17025CalParameterType AParameterType)
{
    const std::size_t index = static_cast<std::size_t>(AParameterType);
    return index < ISOParameterRows.size() ? &ISOParameterRows[index] : nullptr;
}

// Reads up to the terminating zero and copies the characters into the QString. A row's empty
// literal and a null pointer both give an empty string.
QString ISODescriptionText(const char16_t* AText) { return AText ? QString::fromUtf16(AText) : QString(); }

} // namespace

QString TISO17025Descriptions::GetCalibrationMethodDesc()
{
    return QStringLiteral("Calibration was carried out by comparison of values indicated, or set, on the "
                          "unit under calibration, with values of measurands, realized with measurement "
                          "standards. Detailed descriptions, where necessary, are given along with "
                          "measurement results.");
}

QString TISO17025Descriptions::GetEnvironmentalConditionsDesc()
{
    // The ranges this text states are 20 to 26 degrees and 12 to 78 percent. The CR LF separates
    // the two lines; the ISO test converts it before writing the text to a file. The degree,
    // plus-minus and no-break characters are written as escapes, so they stay visible in the
    // source.
    return QString::fromUtf16(u"Temperature: 23\u00A0\u00B0C \u00B1 3\u00A0\u00B0C\r\n"
                              u"Humidity: 45\u00A0% \u00B1 33\u00A0%");
}

QString TISO17025Descriptions::GetUncertaintyDesc()
{
    // The factor 2 is fixed wording: a standard uncertainty of 0.5 mV is reported as 1.0 mV.
    // Nothing links this sentence to the calculation, so a different coverage factor there would
    // need a change here as well.
    return QString::fromUtf16(
        u"The reported expanded uncertainty of measurement is stated as the standard uncertainty of "
        u"measurement multiplied by the coverage factor k\u00A0=\u00A02, which in normal distribution "
        u"corresponds to a coverage probability of approximately 95\u00A0%. The standard uncertainty of "
        u"measurement has been determined in accordance with EA Publication EA-4/02.");
}

QString TISO17025Descriptions::GetCalProcedureDesc(TISO17025CalTestType ATestType)
{
    const TISOTestTypeRow* row = ISOTestTypeRowOf(ATestType);
    return row ? ISODescriptionText(row->ProcedureDesc) : QString();
}

QString TISO17025Descriptions::GetCalMeasurementDesc(TISO17025CalTestType ATestType)
{
    const TISOTestTypeRow* row = ISOTestTypeRowOf(ATestType);
    return row ? ISODescriptionText(row->MeasurementDesc) : QString();
}

// Also empty for ttAIHVDCTest, whose row has only an element name.
QString TISO17025Descriptions::GetCalTestTypeGroupName(TISO17025CalTestType ATestType)
{
    const TISOTestTypeRow* row = ISOTestTypeRowOf(ATestType);
    return row ? ISODescriptionText(row->GroupName) : QString();
}

// The ISO tests take their element name from here in their constructors, so changing an XMLName in
// the table renames the element in files written afterwards.
QString TISO17025Descriptions::GetCalTestTypeXMLName(TISO17025CalTestType ATestType)
{
    const TISOTestTypeRow* row = ISOTestTypeRowOf(ATestType);
    return row ? ISODescriptionText(row->XMLName) : QString();
}

// Goes through the rows in order and compares whole texts: "Analog input - direct voltage" matches
// at index 1 and gives ttAIDCTest. The high-voltage row is never the answer, because its empty
// group name is already matched by ttNone at index 0.
TISO17025CalTestType TISO17025Descriptions::GetTestTypeFromGroupName(const QString& AGroupName)
{
    // ttNone's empty group name comes first, so the empty text is ttNone as well.
    for (std::size_t i = 0; i < ISOTestTypeRows.size(); ++i) {
        const auto type = static_cast<TISO17025CalTestType>(i);
        if (GetCalTestTypeGroupName(type) == AGroupName)
            return type;
    }
    // An unknown name gives the same answer as an empty one, so a caller cannot tell the two apart
    // by the result.
    return ttNone;
}

QString TISO17025Descriptions::GetCalParameterName(TISO17025CalParameterType AParameterType)
{
    const TISOParameterRow* row = ISOParameterRowOf(AParameterType);
    return row ? ISODescriptionText(row->Name) : QString();
}

QString TISO17025Descriptions::GetCalParameterXMLName(TISO17025CalParameterType AParameterType)
{
    const TISOParameterRow* row = ISOParameterRowOf(AParameterType);
    return row ? ISODescriptionText(row->XMLName) : QString();
}

// Starts from the row's sentence and adds a formula for two of the columns. The CR LF stays in the
// result, so a caller that needs a single line has to convert it.
QString TISO17025Descriptions::GetCalParameterDesc(TISO17025CalParameterType AParameterType)
{
    const TISOParameterRow* row = ISOParameterRowOf(AParameterType);
    if (!row)
        return QString();
    QString desc = ISODescriptionText(row->Desc);
    // The formulas name the column headers, so a renamed column renames its formula terms too.
    if (AParameterType == ptAbsMeasError) {
        // Gives the line "Error = Measured - Reference", so the error is signed: a reading of
        // 9.998 against 10 is -0.002.
        desc += QStringLiteral("\r\n")
                + QStringLiteral("%1 = %2 - %3")
                      .arg(GetCalParameterName(ptAbsMeasError), GetCalParameterName(ptMeasured),
                           GetCalParameterName(ptReference));
    } else if (AParameterType == ptPercOfTol) {
        // Gives "% of lim. = (Abs(Measured - Reference) / (Max lim. - Uncert.)) * 100". By that
        // text an error of 0.003 with a limit of 0.005 and an uncertainty of 0.001 is 0.003 /
        // 0.004, or 75 percent. All five names go into one arg call, which replaces the markers in
        // a single pass, so the percent sign in a header is not taken for a marker.
        desc += QStringLiteral("\r\n")
                + QStringLiteral("%1 = (Abs(%2 - %3) / (%4 - %5)) * 100")
                      .arg(GetCalParameterName(ptPercOfTol), GetCalParameterName(ptMeasured),
                           GetCalParameterName(ptReference), GetCalParameterName(ptMaxTol),
                           GetCalParameterName(ptUncertainty));
    }
    return desc;
}

// Unlike the look-ups above, an unknown value raises here instead of giving an empty text.
// cpUndefined is a regular value with its own name and does not raise.
QString TISO17025Descriptions::GetCalProtocolName(TISO17025CalProtocolName ACalProtocolName)
{
    switch (ACalProtocolName) {
    case cpUndefined:
        return QStringLiteral("VO-Rez manual");
    case cpZUZ_10_3:
        return QStringLiteral("ZUZ 10.3 Calibration instruction with DUV-EZI");
    }
    // Reached only by a value outside the two enumerators, such as a 2 cast to the type.
    throw core::Exception(QStringLiteral("Undefined calibration protocol name"));
}

} // namespace velmora::procedure
