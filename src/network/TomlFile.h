// An INI-structured file whose values follow TOML's value syntax: strings in double quotes with
// TOML's escapes, true and false, integers in decimal, hexadecimal, octal or binary with "_"
// between digits, floats, ISO dates and times. The network devices keep their system settings in
// such a file; the program edits a local copy through this class. Every read and write goes
// straight to the file through the profile-string layer. Not thread-safe: one object per thread.
#pragma once

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace velmora::platform::system {
class TProfileIniFile;
}

namespace velmora::network {

// A write the file did not take: "Unable to write to <file>".
class EIniFileException : public core::Exception {
public:
    using core::Exception::Exception;
};

// A TOML basic string: the text in double quotes with '"', '\' and control characters escaped.
QString TomlQuotedString(const QString& AText);
// The text of a stored value: a basic string decoded, a literal string ('...') taken as it is,
// anything else with a trailing "# comment" removed.
QString TomlValueText(const QString& ARawValue);

class TTomlFile {
public:
    explicit TTomlFile(const QString& AFileName);
    virtual ~TTomlFile();
    TTomlFile(const TTomlFile&) = delete;
    TTomlFile& operator=(const TTomlFile&) = delete;

    const QString& FileName() const { return FFileName; }

    // --- texts
    // The stored text, decoded (see TomlValueText), at most 2047 characters; ADefault when missing.
    virtual QString ReadString(const QString& ASection, const QString& AIdent, const QString& ADefault) const;
    // AValue as a quoted TOML string.
    virtual void WriteString(const QString& ASection, const QString& AIdent, const QString& AValue);
    // AValue unchanged (no quotes); every other write goes through here.
    void WriteRawString(const QString& ASection, const QString& AIdent, const QString& AValue);

    // --- integers
    // ReadInt64; ERangeError outside the signed 32-bit range.
    virtual std::int32_t ReadInteger(const QString& ASection, const QString& AIdent, std::int32_t ADefault) const;
    // Decimal, "0x" hexadecimal (64 bits, two's complement), "0o" octal, "0b" binary, "_" between
    // digits; unreadable text gives ADefault. An octal or binary value beyond the signed 64-bit
    // range raises ERangeError, beyond 64 bits EIntOverflow.
    virtual std::int64_t ReadInt64(const QString& ASection, const QString& AIdent, std::int64_t ADefault) const;
    // As ReadInt64 but unsigned, and "_" is not taken as a digit separator.
    std::uint64_t ReadUInt64(const QString& ASection, const QString& AIdent, std::uint64_t ADefault) const;
    // Decimal text, unquoted.
    void WriteInteger(const QString& ASection, const QString& AIdent, std::int64_t AValue);
    void WriteInt64(const QString& ASection, const QString& AIdent, std::int64_t AValue);
    // Decimal digits grouped by three with "_" after the sign: -123_456.
    void WriteReadableInteger(const QString& ASection, const QString& AIdent, std::int64_t AValue);
    // "0x" and 16 upper-case hexadecimal digits.
    void WriteHexadecimal(const QString& ASection, const QString& AIdent, std::int64_t AValue);
    // "0o" and the octal digits.
    void WriteOctal(const QString& ASection, const QString& AIdent, std::uint64_t AValue);
    // "0b" and the significant bits, most significant first.
    void WriteBinaryInteger(const QString& ASection, const QString& AIdent, std::int64_t AValue);
    void WriteBinaryInteger(const QString& ASection, const QString& AIdent, std::uint64_t AValue);

    // --- Booleans
    // true and false in any letter case, or a number (non-zero is true); other text raises
    // EConvertError.
    virtual bool ReadBool(const QString& ASection, const QString& AIdent, bool ADefault) const;
    virtual void WriteBool(const QString& ASection, const QString& AIdent, bool AValue);

    // --- floats, dates and times
    // Empty or unreadable text gives ADefault.
    virtual double ReadFloat(const QString& ASection, const QString& AName, double ADefault) const;
    // Up to 15 significant digits, "." as separator, always with a "." or an exponent.
    virtual void WriteFloat(const QString& ASection, const QString& AName, double AValue);
    // yyyy-mm-dd; empty or unreadable text gives ADefault.
    virtual core::TDateTime ReadDate(const QString& ASection, const QString& AName, core::TDateTime ADefault) const;
    virtual void WriteDate(const QString& ASection, const QString& AName, core::TDateTime AValue);
    // hh:nn:ss; empty text gives ADefault, unreadable text raises EConvertError.
    virtual core::TDateTime ReadTime(const QString& ASection, const QString& AName, core::TDateTime ADefault) const;
    virtual void WriteTime(const QString& ASection, const QString& AName, core::TDateTime AValue);
    // ISO 8601, returned as local time (a text without offset is local time); empty text gives
    // ADefault, unreadable text raises EConvertError.
    virtual core::TDateTime ReadDateTime(const QString& ASection, const QString& AName, core::TDateTime ADefault) const;
    // AValue taken as local time, written with the local offset.
    virtual void WriteDateTime(const QString& ASection, const QString& AName, core::TDateTime AValue);
    core::TDateTime ReadDateTimeUTC(const QString& ASection, const QString& AName, core::TDateTime ADefault) const;
    // AValue taken as UTC, written with "Z".
    void WriteDateTimeUTC(const QString& ASection, const QString& AName, core::TDateTime AValue);

    // --- keys and sections
    void DeleteKey(const QString& ASection, const QString& AIdent);
    void EraseSection(const QString& ASection);
    bool SectionExists(const QString& ASection) const;
    bool ValueExists(const QString& ASection, const QString& AIdent) const;
    QStringList ReadSection(const QString& ASection) const;
    QStringList ReadSections() const;

private:
    QString FFileName;
    std::unique_ptr<platform::system::TProfileIniFile> FIni;
    core::TFormatSettings FFormatSettings;
};

} // namespace velmora::network
