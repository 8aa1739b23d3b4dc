// The ISO 17025 certificate texts byte for byte as UTF-8 (no-break spaces where a number meets its
// unit), the test-type and parameter tables with the values beyond them, the exact group-name
// look-up and the protocol names.
#include "procedure/ISOCalibrationDescriptionsUnit.h"

#include "core/runtime/Exception.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <functional>

// U+00A0 as UTF-8, spelled out so that the expected bytes do not depend on how the program's own
// source writes it.
#define ISO_DESC_TEST_NBSP "\xC2\xA0"

namespace velmora::procedure {
namespace {

using ISODescs = TISO17025Descriptions;

// The ordinals are stored in the result files.
static_assert(ttAIHVDCTest == 2 && ptPassFail == 9 && ptUncertainty == 8 && cpZUZ_10_3 == 1);

// Each row pairs a text function with its expected bytes. Functions without arguments go in as
// plain function pointers, while the two texts that depend on the test type are wrapped in lambdas
// that fix ttAIDCTest, so one loop can check both forms.
TEST(ISOCalibrationDescriptions, FixedTextsByteForByte)
{
    struct Case {
        const char* Name;
        // Called only inside the loop, after SCOPED_TRACE, so a failure is reported together with
        // the name of its row.
        std::function<QString()> Text;
        const char* Utf8;
    };
    const Case cases[] = {
        {"calibration method", &ISODescs::GetCalibrationMethodDesc,
         "Calibration was carried out by comparison of values indicated, or set, on the unit under "
         "calibration, with values of measurands, realized with measurement standards. Detailed "
         "descriptions, where necessary, are given along with measurement results."},
        {"environmental conditions", &ISODescs::GetEnvironmentalConditionsDesc,
         "Temperature: 23" ISO_DESC_TEST_NBSP "°C ± 3" ISO_DESC_TEST_NBSP "°C\r\n"
         "Humidity: 45" ISO_DESC_TEST_NBSP "% ± 33" ISO_DESC_TEST_NBSP "%"},
        {"uncertainty", &ISODescs::GetUncertaintyDesc,
         "The reported expanded uncertainty of measurement is stated as the standard uncertainty of "
         "measurement multiplied by the coverage factor k" ISO_DESC_TEST_NBSP "=" ISO_DESC_TEST_NBSP
         "2, which in normal distribution corresponds to a coverage probability of approximately "
         "95" ISO_DESC_TEST_NBSP "%. The standard uncertainty of measurement has been determined in "
         "accordance with EA Publication EA-4/02."},
        {"direct-voltage procedure", [] { return ISODescs::GetCalProcedureDesc(ttAIDCTest); },
         "Direct voltage was calibrated by comparison of values indicated, or set, on the unit under "
         "calibration, with values of measures, realized with measurement standards."},
        {"direct-voltage measurement", [] { return ISODescs::GetCalMeasurementDesc(ttAIDCTest); },
         "A signal generator is connected to the VO-REZ test board and the VO-REZ test board is then "
         "connected to all inputs of the unit under test. Sample rate and range are set in Marokin for "
         "all input channels. The value is measured in Marokin for each channel and compared to the "
         "reference value set to the signal generator."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Compared as UTF-8 bytes, not as displayed text: a no-break space (C2 A0) and a blank
        // (20) look alike on the page but differ here.
        EXPECT_EQ(c.Text().toUtf8(), QByteArray(c.Utf8));
    }
    // An ordinary blank in place of any no-break space would be another certificate text.
    EXPECT_EQ(ISODescs::GetEnvironmentalConditionsDesc().count(QChar(0x00A0)), 4);
    // Two stand around the equals sign of the coverage factor and one between 95 and the percent
    // sign.
    EXPECT_EQ(ISODescs::GetUncertaintyDesc().count(QChar(0x00A0)), 3);
    // The one break separates temperature from humidity; the text does not end in another.
    EXPECT_EQ(ISODescs::GetEnvironmentalConditionsDesc().count(QStringLiteral("\r\n")), 1);
}

// For each ordinal the element name, the group name and the presence of the two texts are checked
// independently, because a type can have one without the others. Values outside the table must
// give empty strings and not an error, unlike the protocol names further down.
TEST(ISOCalibrationDescriptions, TestTypeTableAndValuesBeyondIt)
{
    struct Case {
        // A plain int, so that rows can hold 3 and 255, which are cast to the enumeration in the
        // loop.
        int Type;
        const char* XMLName;
        const char* GroupName;
        bool HasDescriptions;
    };
    const Case cases[] = {
        {ttNone, "", "", false},
        {ttAIDCTest, "ISO17025AIDCTest", "Analog input - direct voltage", true},
        {ttAIHVDCTest, "ISO17025AIHVDCTest", "", false}, // named, but without group or texts
        {3, "", "", false},
        {255, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        const auto type = static_cast<TISO17025CalTestType>(c.Type);
        EXPECT_EQ(ISODescs::GetCalTestTypeXMLName(type), QString::fromUtf8(c.XMLName));
        EXPECT_EQ(ISODescs::GetCalTestTypeGroupName(type), QString::fromUtf8(c.GroupName));
        // Only presence is compared here: for ttAIDCTest isEmpty() is false and so is
        // !HasDescriptions, for the other rows both are true. The wording itself is checked in
        // FixedTextsByteForByte.
        EXPECT_EQ(ISODescs::GetCalProcedureDesc(type).isEmpty(), !c.HasDescriptions);
        EXPECT_EQ(ISODescs::GetCalMeasurementDesc(type).isEmpty(), !c.HasDescriptions);
    }
}

// The look-up is the reverse of GetCalTestTypeGroupName, and whatever does not match gives ttNone.
// Differences in case, a trailing blank and a mere beginning of the name all count as no match, so
// the input is neither trimmed nor folded. The empty name must also give ttNone, although
// ttAIHVDCTest has an empty group name too.
TEST(ISOCalibrationDescriptions, GroupNameLookupIsExactAndCaseSensitive)
{
    struct Case {
        const char* GroupName;
        TISO17025CalTestType Expected;
    };
    const Case cases[] = {
        {"Analog input - direct voltage", ttAIDCTest},
        {"analog input - direct voltage", ttNone},
        {"ANALOG INPUT - DIRECT VOLTAGE", ttNone},
        {"Analog Input - Direct Voltage", ttNone},
        {"Analog input - direct voltage ", ttNone},
        {"Analog input", ttNone},
        {"ISO17025AIDCTest", ttNone}, // the element name is not a group name
        {"", ttNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.GroupName);
        EXPECT_EQ(ISODescs::GetTestTypeFromGroupName(QString::fromUtf8(c.GroupName)), c.Expected);
    }
}

// Checks the three strings of each parameter: the displayed name, the element name and the
// description. The first two can differ, as in "Max lim." and MaxTol, so neither may be derived
// from the other. Ordinals past ptPassFail (9) give empty strings for all three.
TEST(ISOCalibrationDescriptions, ParameterTableAndValuesBeyondIt)
{
    struct Case {
        int Type;
        const char* Name;
        const char* XMLName;
        const char* Desc; // nullptr for the two composed rows, checked below
    };
    const Case cases[] = {
        {ptNone, "", "", ""},
        {ptMeasured, "Measured", "Measured", "represents values indicated or set on the calibrated unit."},
        {ptReference, "Reference", "Reference", "represents the \"true\" value of the measurement."},
        {ptRange, "Range", "Range", "represents the nominal value of the measurement range."},
        {ptSR, "SR", "SR", "sampling frequency."},
        {ptMaxTol, "Max lim.", "MaxTol", "limit of error, factory specification."},
        {ptAbsMeasError, "Error", "AbsMeasError", nullptr},
        {ptPercOfTol, "% of lim.", "PercOfTol", nullptr},
        {ptUncertainty, "Uncert.", "Uncert", "expanded standard uncertainty."},
        {ptPassFail, "P/F", "PassFail",
         "calibration status. PASS indicates percent of limit is less than 100% and FAIL indicates "
         "percent of limit is equal or greater than 100%."},
        {10, "", "", ""},
        {200, "", "", ""},
        {255, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        const auto type = static_cast<TISO17025CalParameterType>(c.Type);
        EXPECT_EQ(ISODescs::GetCalParameterName(type).toUtf8(), QByteArray(c.Name));
        EXPECT_EQ(ISODescs::GetCalParameterXMLName(type).toUtf8(), QByteArray(c.XMLName));
        // Only nullptr skips the description. A row with "" is still checked and demands an empty
        // text, and the names of the two formula rows have already been compared above.
        if (c.Desc) {
            EXPECT_EQ(ISODescs::GetCalParameterDesc(type).toUtf8(), QByteArray(c.Desc));
        }
    }
}

// These two descriptions consist of a sentence, a CR LF and a formula. The formulas use the
// displayed parameter names from the table above, such as "Max lim." and "Uncert.", so a change to
// one of those names has to be made in the formula too.
TEST(ISOCalibrationDescriptions, FormulaRowsEndInTheirFormulaAfterOneLineBreak)
{
    const QString error = ISODescs::GetCalParameterDesc(ptAbsMeasError);
    EXPECT_EQ(error.toUtf8(), QByteArray("error of measurement of unit under calibration.\r\n"
                                         "Error = Measured - Reference"));
    // The formula takes the uncertainty off the limit before dividing. With Measured 10.05,
    // Reference 10, Max lim. 0.11 and Uncert. 0.01 it gives 0.05 / 0.10 * 100 = 50 %.
    const QString percent = ISODescs::GetCalParameterDesc(ptPercOfTol);
    EXPECT_EQ(percent.toUtf8(),
              QByteArray("error of measurement of unit under calibration expressed as percent of limit.\r\n"
                         "% of lim. = (Abs(Measured - Reference) / (Max lim. - Uncert.)) * 100"));
    EXPECT_EQ(error.count(QStringLiteral("\r\n")), 1);
    EXPECT_EQ(percent.count(QStringLiteral("\r\n")), 1);
}

// The undefined protocol still has a name of its own, while a value outside the enumeration raises
// an exception instead of returning an empty string.
TEST(ISOCalibrationDescriptions, ProtocolNamesAndUndefinedValue)
{
    EXPECT_EQ(ISODescs::GetCalProtocolName(cpUndefined), QStringLiteral("VO-Rez manual"));
    EXPECT_EQ(ISODescs::GetCalProtocolName(cpZUZ_10_3), QStringLiteral("ZUZ 10.3 Calibration instruction with DUV-EZI"));
    // 2 is the first value after cpZUZ_10_3, which is 1, so an off-by-one in the range check would
    // show here.
    for (int value : {2, 255}) {
        SCOPED_TRACE(value);
        // Caught by hand because the message is checked as well as the type. Another kind of
        // exception passes this handler and is reported by the test framework.
        try {
            ISODescs::GetCalProtocolName(static_cast<TISO17025CalProtocolName>(value));
            // Reached only if the call returned. It is a non-fatal failure, so the loop still goes
            // on to the next value.
            ADD_FAILURE() << "no error";
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Undefined calibration protocol name"));
        }
    }
}

} // namespace
} // namespace velmora::procedure

#undef ISO_DESC_TEST_NBSP
