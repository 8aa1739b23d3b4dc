// The type table of the older sensor-interface adapters: it turns the identification found in an
// adapter's TEDS into the adapter's model and default scaling. Rows 0 (the charge calibration
// adapter) and 1 (the not-found row) are built in; the maker's further rows are read once from
// "TEDS/AdapterTypes.txt" in the templates folder. Read-only after the first use; thread-safe.
#pragma once

#include "core/runtime/SysUtils.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace velmora::teds {

using core::AnsiString;

// One row of the adapter type table.
struct TJWQType {
    std::int32_t ManID = 0;
    std::int32_t Nr = 0;
    AnsiString VerChr;
    std::int32_t VerNr = 0;
    AnsiString ModelName;
    AnsiString MUnit;
    float DefScaleX1 = 0;
    float DefScaleX2 = 0;
    float ScaleY1 = 0;
    float ScaleY2 = 0;
    float DefExc = 0;
    float MinExc = 0;
    float MaxExc = 0;
    float MinRange = 0;
    float MaxRange = 0;
    double ACCoupling = 0;
    float Bandwidth = 0;
    AnsiString Measurement;
    bool ShowOffline = false;
    std::int32_t JWQTypeNew = 0;
    float ExtShuntRes = 0;
    float ExtShuntPow = 0;
};

// The identification to look up.
struct TJWQHeader {
    std::int32_t TemplateID = 0;
    std::int32_t HeaderManID = 0;
    std::int32_t TemplateManID = 0;
    std::int32_t Nr = 0;
    AnsiString VerChr;
    std::int32_t VerNr = 0;
    std::int32_t JWQTypeNew = 0;
};

// The table holds at most this many rows (0 to 116).
constexpr int KJWQTypeRowsMax = 117;
// The row answered when nothing matches.
constexpr int KJWQTypeNotFoundRow = 1;

// The two built-in rows.
std::vector<TJWQType> BuiltInJWQTypes();
// Rows of the data file: one row a line, the fields of TJWQType in order separated by tabs (the
// Boolean as 0 or 1, numbers with "."); empty lines and lines starting with "#" are skipped.
// Throws core::Exception "<file>: line <n>: <reason>" for a malformed line.
std::vector<TJWQType> ParseJWQTypeRows(const QString& AText, const QString& AFileName);
// The built-in rows followed by the rows of the file (none when it does not exist), at most
// KJWQTypeRowsMax rows.
std::vector<TJWQType> LoadJWQTypes(const QString& AFileName);
// The process-wide table, loaded from the templates folder on first use.
const std::vector<TJWQType>& JWQTypes();

// A copy of the first row matching the identification by the rule of its template ID (30, 8, 9,
// 10; any other never matches), else the not-found row.
TJWQType FindJWQType(const TJWQHeader& AHeader);
TJWQType FindJWQType(const TJWQHeader& AHeader, const std::vector<TJWQType>& ATable);

} // namespace velmora::teds
