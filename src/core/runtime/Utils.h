// Small helpers the whole program shares: clipboard access with retries, IP address checks,
// decimal-separator normalisation, file helpers and the machine type of an executable, numbers
// as 8-bit texts, allocation-free writers of numbers and formatted text into caller buffers, and
// a little arithmetic. Thread-safe, except the clipboard helpers (the clipboard's own thread rule).
#pragma once

#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>

namespace velmora::core {

class TStringList;

// A file that is not a valid executable.
class EInvalidPE : public Exception {
public:
    using Exception::Exception;
};

// The machine an executable file is built for (GetPEMachineKind).
enum TPEMachineKind : std::uint8_t {
    pmkX86 = 0,   // 32-bit x86
    pmk64Bit = 1, // x64 or Itanium
    pmkOther = 2
};

// ---------------------------------------------------------------------------------------------
// Clipboard and files

// Waits between two tries of a busy clipboard (AMilliseconds).
using TClipboardRetrySleeper = std::function<void(std::int64_t AMilliseconds)>;
// Clears the clipboard and puts the text on it; a busy clipboard is tried AAttempts times in all
// (at least once), with ASleeper(AIntervalMs) between two tries (the program's clock, SleepMs,
// when ASleeper is empty). True when the text was put, false when the clipboard stayed busy;
// other errors pass at once, without a wait.
bool TrySetClipboardText(const QString& AText, int AAttempts, std::int64_t AIntervalMs,
                         const TClipboardRetrySleeper& ASleeper = {});
// Clears the clipboard and puts the text on it. A busy clipboard is tried five times in all,
// 200 ms apart, then Exception "Cannot write to clipboard"; other errors pass at once.
void SetClipboardText(const QString& AText);
// The clipboard's text, with the same attempts; then Exception "Cannot access clipboard".
QString GetClipboardText();

// ASize: the size in bytes, 0 when the file cannot be read; AAge: the last-write local time as a
// packed DOS date and time, -1 when it cannot be read or lies outside 1980..2107.
void GetFileSizeAndAge(const QString& AFileName, std::int64_t& ASize, std::int32_t& AAge);
// False when the file does not exist; otherwise the whole file in ABytes and true. Errors come
// as Exception "Utils.ReadFileToByteArray~<message>".
bool ReadFileToByteArray(const QString& AFileName, QByteArray& ABytes);

// The machine of a PE executable. EInvalidPE "Invalid PE format" for a file that is not one,
// EStreamError when the file cannot be opened or is too short for the headers.
TPEMachineKind GetPEMachineKind(const QString& AFileName);
// True for a 64-bit executable; false for anything else, errors included. Never raises.
bool IsPE64File(const QString& AFileName);

// Raises Exception with the message AContext + "~" + the message of AException.
[[noreturn]] void RaiseWithContext(const std::exception& AException, const QString& AContext);

// ---------------------------------------------------------------------------------------------
// Texts and addresses

// False for the empty text; else IsValidIPv4Address or IsValidIPv6Address.
bool IsValidIPAddress(const QString& AText);
// Four dotted decimal groups 0..255 without leading zeros, optionally ":" and a port 0..65535.
bool IsValidIPv4Address(const QString& AText);
// Eight hexadecimal groups, or a "::" abbreviation, or the IPv4-mapped form "::ffff:a.b.c.d";
// square brackets are ignored and a numeric zone may follow "%".
bool IsValidIPv6Address(const QString& AText);

// Every "." and "," becomes the decimal separator of the process format settings.
QString ChangeComma(const QString& AText);
// Each run of carriage returns and line feeds becomes one blank.
QString LineBreaksToSpaces(const QString& AText);
// Fills AList (cleared first) with the parts of AText between occurrences of ADelimiter; empty
// parts count, so k delimiters give k + 1 parts. ADelimiter must not be empty.
void SplitToStrings(TStringList& AList, const QString& AText, const QString& ADelimiter);

// ---------------------------------------------------------------------------------------------
// Numbers and 8-bit texts

AnsiString IntToAnsiStr(std::int32_t AValue);
AnsiString Int64ToAnsiStr(std::int64_t AValue);
// Upper-case hexadecimal of the 32-bit pattern, padded with "0" to ADigits.
AnsiString IntToHexAnsi(std::int32_t AValue, int ADigits);
// Upper-case hexadecimal, "0" added in front up to AWidth; never cut.
AnsiString UInt64ToHexAnsi(std::uint64_t AValue, int AWidth);
// StrToInt of the text; EConvertError when it is not a number.
std::int32_t AnsiStrToInt(const AnsiString& AText);
// FloatToStr with the process format settings.
AnsiString FloatToAnsiStr(double AValue);
// Leading blanks, optional sign, decimal digits or hexadecimal after "0x", "0X", "$", "x", "X"
// (at most eight digits, taken as the 32-bit pattern); the whole text must be read and at
// least one digit present. Never raises.
bool TryPWideCharToInt(const char16_t* AText, std::int32_t& AValue);

// ---------------------------------------------------------------------------------------------
// Buffer writers
//
// Each writes UTF-16 characters into ABuffer, which holds ACapacity units (room for the
// terminating zero included), and ends them with a zero. They never write beyond the capacity:
// a text that does not fit is cut to ACapacity - 1 characters. They return the position of the
// terminating zero, so that writers can be chained, or nullptr (writing nothing) when ABuffer
// is nullptr or ACapacity is 0. No text objects are created.

char16_t* IntToBuffer(char16_t* ABuffer, std::size_t ACapacity, std::int32_t AValue);
char16_t* Int64ToPWideChar(char16_t* ABuffer, std::size_t ACapacity, std::int64_t AValue);
char16_t* UInt64ToBuffer(char16_t* ABuffer, std::size_t ACapacity, std::uint64_t AValue);
// Upper-case hexadecimal digits, padded in front with "0" to AMinDigits.
char16_t* HexToBuffer(char16_t* ABuffer, std::size_t ACapacity, std::uint64_t AValue, int AMinDigits);
// The character alone.
char16_t* CharToBuffer(char16_t* ABuffer, std::size_t ACapacity, char16_t AChar);
// The character after the zero-terminated text already in the buffer; nothing is added when
// the buffer is full. A buffer without a zero inside its capacity is terminated at its end.
char16_t* AppendCharToBuffer(char16_t* ABuffer, std::size_t ACapacity, char16_t AChar);
// A zero at APosition (at the last unit when APosition lies beyond the capacity).
char16_t* TerminateBuffer(char16_t* ABuffer, std::size_t ACapacity, std::size_t APosition);

// Format into the buffer (see FormatToBufferFS in SysUtils.h, which takes the arguments as a
// span): these return ABuffer, or nullptr when ABuffer or AFormat is nullptr or ACapacity is 0.
char16_t* FormatToBufferFS(char16_t* ABuffer, std::size_t ACapacity, const char16_t* AFormat,
                           std::initializer_list<TVarRec> AArgs, const TFormatSettings& AFormatSettings);
// With the process format settings.
char16_t* FormatToBuffer(char16_t* ABuffer, std::size_t ACapacity, const char16_t* AFormat, TFormatArgs AArgs);
char16_t* FormatToBuffer(char16_t* ABuffer, std::size_t ACapacity, const char16_t* AFormat,
                         std::initializer_list<TVarRec> AArgs);

// ---------------------------------------------------------------------------------------------
// Arithmetic

// Euclid's algorithm with the larger argument first.
std::int32_t GreatestCommonDivisor(std::int32_t A, std::int32_t B);
// A * B / GreatestCommonDivisor(A, B); ERangeError when it leaves the 32-bit range,
// EDivByZero when both are 0.
std::int32_t LeastCommonMultiple(std::int32_t A, std::int32_t B);
// Reverses the four bytes of AValue in place and returns the new value.
std::uint32_t SwapEndian32(std::uint32_t& AValue);
// Swaps the two when AMin is greater than AMax.
void OrderMinMax(double& AMin, double& AMax);
// AValue * 10^ADecimals truncated toward zero and divided by the same power (held in single
// precision).
double TruncateDecimals(double AValue, int ADecimals);
// AValue truncated toward zero, plus 1 when the dropped fraction is at least 1 - ATolerance.
// EInvalidOp for NaN, ERangeError when the result leaves the 32-bit range.
std::int32_t TruncWithTolerance(double AValue, double ATolerance);

} // namespace velmora::core
