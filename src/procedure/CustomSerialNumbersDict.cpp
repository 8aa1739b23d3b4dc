/*
 * Maps device serial numbers to customer entries in a hash behind a reader-writer lock, and moves
 * that hash to and from an XML list file. Lookups lock shared and changes lock exclusively; no
 * method calls another locking method of the same list while it holds the lock, because the lock
 * is not recursive. Export and import both pass each entry through its UpdateXML, whose direction
 * follows the write mode of the XML object, so SetWrite has to come first. The two customer number
 * queries also obey the program option, while the plain dictionary operations and the file
 * transfer ignore it.
 */
#include "procedure/CustomSerialNumbersDict.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"

#include <QFileInfo>

#include <mutex>

namespace velmora::procedure {

namespace {

// These three names are the file format shared by ExportXML and ImportXML. Changing one makes
// lists exported earlier unreadable.
const QString CustomSNListElement = QStringLiteral("CustomSerialNumbersList");
const QString CustomSNEntryElement = QStringLiteral("CustomSNProp");
const QString CustomSNKeyElement = QStringLiteral("MKSerialNumber");

// Appends one "CustomSNProp" element for ASerialNumber below AListNode.
void WriteCustomSNEntry(core::TXMLSetup& ASetup, core::PVzNode AListNode, const QString& ASerialNumber,
                        TCustomSerialNumberProp AEntry)
{
    // The entry arrives by value because UpdateXML is not const: the same method fills the fields
    // when the setup reads. The key is written apart, since the entry does not hold it.
    core::PVzNode node = ASetup.CreateNode(AListNode, CustomSNEntryElement, true);
    ASetup.WriteString(node, CustomSNKeyElement, ASerialNumber, QString());
    AEntry.UpdateXML(ASetup, node);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TCustomSerialNumberProp

void TCustomSerialNumberProp::Assign(const TCustomSerialNumberProp& AFrom)
{
    FDeviceName = AFrom.FDeviceName;
    FCustomSerialNumber = AFrom.FCustomSerialNumber;
}

void TCustomSerialNumberProp::Assign(const TCustomSerialNumberProp& AFrom, TCustomSerialNumberProp& ATo)
{
    ATo.Assign(AFrom);
}

void TCustomSerialNumberProp::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    ASetup.UpdateString(ANode, QStringLiteral("DeviceName"), FDeviceName, QString());
    ASetup.UpdateString(ANode, QStringLiteral("CustomSerialNumber"), FCustomSerialNumber, QString());
}

// ---------------------------------------------------------------------------------------------
// TCustomSerialNumbersDict

void TCustomSerialNumbersDict::AddOrSetValue(const QString& ASerialNumber,
                                             const TCustomSerialNumberProp& AEntry)
{
    std::unique_lock lock(FLock);
    // An entry already stored under this serial number is replaced.
    FItems.insert(ASerialNumber, AEntry);
}

bool TCustomSerialNumbersDict::Remove(const QString& ASerialNumber)
{
    std::unique_lock lock(FLock);
    return FItems.remove(ASerialNumber);
}

bool TCustomSerialNumbersDict::ContainsKey(const QString& ASerialNumber) const
{
    std::shared_lock lock(FLock);
    return FItems.contains(ASerialNumber);
}

std::optional<TCustomSerialNumberProp> TCustomSerialNumbersDict::TryGetValue(const QString& ASerialNumber) const
{
    std::shared_lock lock(FLock);
    const auto it = FItems.constFind(ASerialNumber);
    if (it == FItems.cend())
        return std::nullopt;
    // The copy is built before the lock is released, so a later change to the list cannot touch
    // it.
    return *it;
}

void TCustomSerialNumbersDict::Clear()
{
    std::unique_lock lock(FLock);
    FItems.clear();
}

int TCustomSerialNumbersDict::Count() const
{
    std::shared_lock lock(FLock);
    return static_cast<int>(FItems.size());
}

QStringList TCustomSerialNumbersDict::Keys() const
{
    std::shared_lock lock(FLock);
    // The keys are a snapshot. An entry may be gone before the caller looks it up, so TryGetValue
    // can still answer none.
    return FItems.keys();
}

void TCustomSerialNumbersDict::Assign(const TCustomSerialNumbersDict& AFrom)
{
    if (&AFrom == this)
        return;
    // Copy under the source's shared lock, then swap in under this list's lock: the two locks are
    // never held together, so two lists assigned into each other cannot deadlock.
    QHash<QString, TCustomSerialNumberProp> copy;
    {
        std::shared_lock lock(AFrom.FLock);
        for (auto it = AFrom.FItems.cbegin(); it != AFrom.FItems.cend(); ++it) {
            TCustomSerialNumberProp entry;
            entry.Assign(it.value());
            copy.insert(it.key(), entry);
        }
    }
    std::unique_lock lock(FLock);
    // After the swap the old entries sit in the local copy, which is destroyed after the lock, so
    // readers do not wait for them to be freed.
    FItems.swap(copy);
}

void TCustomSerialNumbersDict::Assign(const TCustomSerialNumbersDict& AFrom, TCustomSerialNumbersDict& ATo)
{
    ATo.Assign(AFrom);
}

QString TCustomSerialNumbersDict::GetCustomSerialNumber(const QString& ASerialNumber) const
{
    if (!core::CalOptions().CustomSerialNumbersEnabled())
        return ASerialNumber;
    std::shared_lock lock(FLock);
    const auto it = FItems.constFind(ASerialNumber);
    // An entry that has only a device name counts as no customer number, so the device serial
    // number comes back.
    if (it == FItems.cend() || it->CustomSerialNumber().isEmpty())
        return ASerialNumber;
    return it->CustomSerialNumber();
}

bool TCustomSerialNumbersDict::HasCustomSerialNumber(const QString& ASerialNumber) const
{
    if (!core::CalOptions().CustomSerialNumbersEnabled())
        return false;
    // The lock ends with this call, so a true answer does not bind a later GetCustomSerialNumber.
    std::shared_lock lock(FLock);
    const auto it = FItems.constFind(ASerialNumber);
    return it != FItems.cend() && !it->CustomSerialNumber().isEmpty();
}

bool TCustomSerialNumbersDict::ExportXML(const QStringList& AList, const QString& AFileName) const
{
    core::TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("Velmora"), 0);
    setup.SetWrite(true);
    core::PVzNode listNode = setup.CreateNode(setup.StartNode(), CustomSNListElement, true);
    setup.SetAttr(listNode, QStringLiteral("Version"), QStringLiteral("1"));
    {
        // The lock covers only the building of the document. The file is saved after its release,
        // so slow storage does not hold up changes to the list.
        std::shared_lock lock(FLock);
        if (!AList.isEmpty()) {
            for (const QString& serial : AList) {
                const auto it = FItems.constFind(serial);
                if (it != FItems.cend())
                    WriteCustomSNEntry(setup, listNode, serial, it.value());
            }
        } else {
            setup.ClearChildNodes(listNode);
            for (auto it = FItems.cbegin(); it != FItems.cend(); ++it)
                WriteCustomSNEntry(setup, listNode, it.key(), it.value());
        }
    }
    try {
        // A document in which none of the requested serial numbers had an entry is still saved and
        // counts as success.
        setup.SaveToFile(AFileName, true);
    } catch (const core::Exception&) {
        return false;
    }
    return true;
}

bool TCustomSerialNumbersDict::ImportXML(const QString& AFileName)
{
    if (!QFileInfo(AFileName).isFile())
        return false;
    // The file is parsed before the lock is taken; a parse error leaves the list as it was.
    core::TXMLSetup setup;
    setup.LoadXMLDocument(AFileName);
    // Switches UpdateXML below to reading; in write mode it would put the entries' texts into the
    // document instead.
    setup.SetWrite(false);
    core::PVzNode listNode = setup.FindIndexNode(setup.StartNode(), CustomSNListElement,
                                                 QStringLiteral("Version"), QStringLiteral("1"));
    if (!listNode)
        return false;

    // Held for the whole merge, so readers see the list either before the import or with every
    // entry merged.
    std::unique_lock lock(FLock);
    const std::int32_t count = setup.GetChildCount(listNode);
    for (std::int32_t i = 0; i < count; ++i) {
        core::PVzNode node = setup.GetChild(listNode, i);
        if (setup.GetNodeName(node) != CustomSNEntryElement)
            continue;
        QString serial;
        setup.ReadString(node, CustomSNKeyElement, serial, QString());
        // The index operator creates a missing entry and otherwise updates the stored one. If the
        // file names a serial number twice, the second element is applied to the same entry.
        FItems[serial].UpdateXML(setup, node);
    }
    return true;
}

TCustomSerialNumbersDict& CustomSerialNumbers()
{
    static TCustomSerialNumbersDict list;
    return list;
}

} // namespace velmora::procedure
