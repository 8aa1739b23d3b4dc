// Profile-string files: sections in square brackets and "key=value" lines, read and written one
// value at a time straight in the file, as the operating system's profile-string functions do.
// Writes edit the file's lines in place: line endings, comments, blank lines and lines without "="
// stay as they are. Files are UTF-8. Not thread-safe: one object per thread.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora::platform::system {

class TProfileIniFile {
public:
    explicit TProfileIniFile(QString AFileName);

    const QString& FileName() const { return FFileName; }

    // The value text of the first line "key = value" of the first section of that name (names
    // compared without regard to ASCII letter case), blanks around it removed; false when the
    // file, the section or the key is missing. Nothing else is done to the text.
    bool ReadRawValue(const QString& ASection, const QString& AKey, QString& AValue) const;
    // What the profile-string reader gives: the raw value with one pair of enclosing double or
    // single quotes removed, cut to MaxValueLength characters; ADefault when missing.
    QString ReadString(const QString& ASection, const QString& AKey, const QString& ADefault) const;

    // Replaces the value of the first matching line, keeping its key, its blanks around "=" and
    // its line end; a missing key is added after the section's last value line, a missing
    // section at the end of the file (the file is created when missing). False when the file
    // cannot be written.
    bool WriteString(const QString& ASection, const QString& AKey, const QString& AValue);
    // Removes every line of the key in the section. True also when there was none; false when the
    // file cannot be written.
    bool DeleteKey(const QString& ASection, const QString& AKey);
    // Removes the section with all its lines.
    bool EraseSection(const QString& ASection);

    bool SectionExists(const QString& ASection) const;
    bool ValueExists(const QString& ASection, const QString& AKey) const;
    // The keys of the section in file order (the first of duplicates only).
    QStringList ReadSection(const QString& ASection) const;
    // The section names in file order.
    QStringList ReadSections() const;

    // The reader's buffer: longer values are cut.
    static constexpr int MaxValueLength = 2047;

private:
    QString FFileName;
};

} // namespace velmora::platform::system
