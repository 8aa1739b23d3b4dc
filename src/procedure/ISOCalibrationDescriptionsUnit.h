// The fixed texts of an ISO 17025 certificate (calibration method, environment, uncertainty
// statement, the procedure and measurement of each test type, the meaning of every results column)
// with the column, element, group and protocol names that go with them. The result files carry the
// texts, so a certificate shows those current at measurement time. Stateless: any thread may call.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::procedure {

// The ordinals of the test and parameter types are stored in the result files ("TestType",
// "ParamType"): append new values at the end only.
enum TISO17025CalTestType : std::uint8_t { ttNone, ttAIDCTest, ttAIHVDCTest };
enum TISO17025CalParameterType : std::uint8_t {
    ptNone, ptMeasured, ptReference, ptRange, ptSR, ptMaxTol, ptAbsMeasError, ptPercOfTol, ptUncertainty,
    ptPassFail
};
enum TISO17025CalProtocolName : std::uint8_t { cpUndefined, cpZUZ_10_3 };

// Every look-up by test or parameter type answers the empty text for a value without an entry
// (ttNone, ptNone and values beyond the enumerations included).
class TISO17025Descriptions {
public:
    TISO17025Descriptions() = delete;

    static QString GetCalibrationMethodDesc();
    // Temperature and humidity, two lines joined by CR LF; fixed, not the laboratory's settings.
    static QString GetEnvironmentalConditionsDesc();
    static QString GetUncertaintyDesc();

    static QString GetCalProcedureDesc(TISO17025CalTestType ATestType);
    static QString GetCalMeasurementDesc(TISO17025CalTestType ATestType);
    static QString GetCalTestTypeGroupName(TISO17025CalTestType ATestType);
    static QString GetCalTestTypeXMLName(TISO17025CalTestType ATestType);
    // The first type in ordinal order whose group name equals AGroupName exactly (letter case
    // counts); ttNone when none does.
    static TISO17025CalTestType GetTestTypeFromGroupName(const QString& AGroupName);

    // The column header on the certificate.
    static QString GetCalParameterName(TISO17025CalParameterType AParameterType);
    // The element name in the result files.
    static QString GetCalParameterXMLName(TISO17025CalParameterType AParameterType);
    // The column's meaning; the error and percent-of-limit rows end in their formula, built from
    // the column headers after a CR LF.
    static QString GetCalParameterDesc(TISO17025CalParameterType AParameterType);

    // Raises core::Exception "Undefined calibration protocol name" beyond the enumeration.
    static QString GetCalProtocolName(TISO17025CalProtocolName ACalProtocolName);
};

} // namespace velmora::procedure
