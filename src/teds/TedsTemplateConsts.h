// Names and small enumerations of the TEDS template description language: the names of the
// record data types as TDL lines carry them and the polarisation voltages of microphone templates.
// Constant data; thread-safe.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::teds {

// The record data types, by their TDL code.
enum TTedsDataType : std::uint8_t {
    tdtDate = 1,
    tdtUnInt = 2,
    tdtChr5 = 3,
    tdtASCII = 4,
    tdtUnicode = 5,
    tdtString5 = 6,
    tdtString7 = 7,
    tdtString16 = 8,
    tdtConRelRes = 9,
    tdtConRes = 10,
    tdtSingle = 11,
    tdtEnumerate = 12,
    tdtBitBin = 13
};

enum TPolarizationVoltage : std::uint8_t { pvNone, pvPrepolarized, pv28V, pv200V };

// "Date", "UnInt", ... "e" for the enumeration type 12, "BitBin" for 13; the empty text for any
// other code.
QString DataTypeName(std::uint8_t ADataType);

} // namespace velmora::teds
