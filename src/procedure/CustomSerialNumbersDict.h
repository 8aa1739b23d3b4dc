// The customer serial numbers: one program-wide list from a device serial number to the number a
// customer wants on its certificates. Report texts, certificate numbers and file names ask
// GetCustomSerialNumber, which answers the customer number only while the option
// CustomSerialNumbersEnabled is on. The list editor works on a copy, imports and exports it as an
// XML list file and copies it back with Assign.
//
// Threads: report generation reads the program-wide list from the procedure and batch-report threads
// while the editor may replace it on the user-interface thread. Every operation takes the list's
// lock: readers share it, Assign, ImportXML and the other changes hold it alone. Entries never leave
// the list by reference; lookups hand out copies.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <shared_mutex>

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::procedure {

// One entry; the key (the device serial number) is held by the list.
class TCustomSerialNumberProp {
public:
    TCustomSerialNumberProp() = default;

    const QString& DeviceName() const { return FDeviceName; }
    void SetDeviceName(const QString& AValue) { FDeviceName = AValue; }
    const QString& CustomSerialNumber() const { return FCustomSerialNumber; }
    void SetCustomSerialNumber(const QString& AValue) { FCustomSerialNumber = AValue; }

    void Assign(const TCustomSerialNumberProp& AFrom);
    static void Assign(const TCustomSerialNumberProp& AFrom, TCustomSerialNumberProp& ATo);
    // Writes or reads (by ASetup's write mode) "DeviceName" and "CustomSerialNumber" of ANode;
    // empty texts are not written.
    void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);

    bool operator==(const TCustomSerialNumberProp&) const = default;

private:
    QString FDeviceName;
    QString FCustomSerialNumber;
};

// Device serial number (exact, case-sensitive) to entry. The list owns its entries.
class TCustomSerialNumbersDict {
public:
    TCustomSerialNumbersDict() = default;
    TCustomSerialNumbersDict(const TCustomSerialNumbersDict&) = delete;
    TCustomSerialNumbersDict& operator=(const TCustomSerialNumbersDict&) = delete;

    // --- the generic operations the editor uses
    void AddOrSetValue(const QString& ASerialNumber, const TCustomSerialNumberProp& AEntry);
    bool Remove(const QString& ASerialNumber);
    bool ContainsKey(const QString& ASerialNumber) const;
    // A copy of the entry, or none.
    std::optional<TCustomSerialNumberProp> TryGetValue(const QString& ASerialNumber) const;
    void Clear();
    int Count() const;
    // The keys in the list's own order (neither sorted nor in insertion order).
    QStringList Keys() const;

    // Replaces the content by copies of AFrom's entries, in one step for every reader.
    void Assign(const TCustomSerialNumbersDict& AFrom);
    static void Assign(const TCustomSerialNumbersDict& AFrom, TCustomSerialNumbersDict& ATo);

    // The customer number when the option is on, the list has an entry for ASerialNumber and its
    // customer number is not empty; otherwise ASerialNumber. The option is read at every call.
    QString GetCustomSerialNumber(const QString& ASerialNumber) const;
    bool HasCustomSerialNumber(const QString& ASerialNumber) const;

    // Writes a list file with the entries named in AList (in its order; texts that are not keys are
    // skipped), or every entry when AList is empty. False when the file cannot be written.
    bool ExportXML(const QStringList& AList, const QString& AFileName) const;
    // Merges a list file: entries it names get its device name and customer number, others stay.
    // False (list unchanged) for a missing file or one without a version-1 list; a parse error
    // reaches the caller with the list unchanged.
    bool ImportXML(const QString& AFileName);

private:
    mutable std::shared_mutex FLock; // guards FItems
    QHash<QString, TCustomSerialNumberProp> FItems;
};

// The program-wide list: empty at every program start, never stored in the settings.
TCustomSerialNumbersDict& CustomSerialNumbers();

} // namespace velmora::procedure
