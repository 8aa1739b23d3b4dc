#include "ethercat/SIIDefinitionParserUnit.h"

#include "core/i18n/GNUGetText.h"
#include "core/logs/MKDebugUnit.h"

namespace velmora::ethercat {

namespace {

const QString SiiGenericDeviceName = QStringLiteral("Generic Marokin device");

// The first part that begins with APrefix with every APrefix removed; false when none does.
bool SiiPrefixedPart(const QStringList& AParts, const QString& APrefix, QString& ARest)
{
    for (const QString& part : AParts)
        if (part.startsWith(APrefix)) {
            ARest = part;
            ARest.remove(APrefix);
            return true;
        }
    return false;
}

// Deletes the 7th character of AText when its lower-case copy contains AWord.
void SiiCorrectFamilyWord(QString& AText, const char* AWord)
{
    if (AText.toLower().contains(QLatin1String(AWord)) && AText.size() >= 7)
        AText.remove(6, 1);
}

} // namespace

void TSIIFileDescription::SetFileName(const QString& AFileName)
{
    *this = TSIIFileDescription();
    FFileName = AFileName;
    const QStringList parts = PlainFileName().split(QLatin1Char('_'));
    if (parts.size() >= 2) {
        FDeviceFamily = parts[0];
        FDeviceName = parts[1];
        FDeviceFamilyValid = true;
        FDeviceNameValid = true;
    }
    QString rest;
    if (SiiPrefixedPart(parts, QStringLiteral("bus"), rest)) {
        bool ok = false;
        const int bus = rest.toInt(&ok);
        if (ok) {
            FBusNumber = bus;
            FBusNumberValid = true;
        }
    }
    if (SiiPrefixedPart(parts, QStringLiteral("rev"), rest)) {
        bool ok = false;
        qulonglong value = 0;
        if (rest.startsWith(QLatin1String("0x")))
            value = rest.remove(QStringLiteral("0x")).toULongLong(&ok, 16);
        else
            value = rest.toULongLong(&ok, 10);
        if (ok && value <= 0xFFFFFFFFull) {
            FRevision = static_cast<std::uint32_t>(value);
            FRevisionValid = true;
        }
    }
    if (SiiPrefixedPart(parts, QStringLiteral("desc"), rest)) {
        FDescription = rest;
        FDescriptionValid = true;
    }
    if (parts.size() >= 3) {
        FLatestValid = true;
        FLatest = parts.last() == QLatin1String("latest");
    }
}

QString TSIIFileDescription::PlainFileName() const
{
    QString name = FFileName;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString extension = name.mid(dot);
        name.remove(extension);
    }
    return name;
}

QString TSIIFileDescription::ItemDescription() const
{
    QString text;
    if (FDeviceFamilyValid)
        text += QLatin1Char(' ') + FDeviceFamily;
    if (FDeviceNameValid)
        text += QLatin1Char(' ') + FDeviceName;
    if (FBusNumberValid)
        text += QStringLiteral(" Bus:") + QString::number(FBusNumber);
    if (FRevisionValid)
        text += QStringLiteral(" Rev:0x") + QString::number(FRevision, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    if (FDescriptionValid)
        text += QStringLiteral(" Desc:") + FDescription;
    if (FLatestValid && FLatest)
        text += QStringLiteral(" [Latest]");
    text = text.trimmed();
    return text.isEmpty() ? PlainFileName() : text;
}

bool TSIIFileDescription::MatchesBus(int AWanted, int AParsed) { return AWanted == AParsed || (AWanted == 1 && AParsed == 0); }

bool TSIIFileDescription::MatchesName(const QString& AFullName, const QString& ADeviceName)
{
    return !ADeviceName.isEmpty() && AFullName.toLower().contains(ADeviceName.toLower());
}

bool TSIIFileDescription::MatchesDeviceType(const QString& ADeviceType, const QString& APlainName)
{
    if (ADeviceType.isEmpty())
        return false;
    const QString type = QString(ADeviceType).replace(QLatin1Char('-'), QLatin1Char('_')).toLower();
    const QString plain = QString(APlainName).replace(QLatin1Char('-'), QLatin1Char('_')).toLower();
    if (plain.contains(type))
        return true;
    const QStringList typeParts = type.split(QLatin1Char('_'));
    const QStringList plainParts = plain.split(QLatin1Char('_'));
    return typeParts.size() >= 2 && typeParts[0].size() > 3 && !typeParts[1].isEmpty() && plainParts.size() >= 2
           && typeParts[0] == plainParts[0] && typeParts[1] == plainParts[1];
}

bool TSIIFileDescription::MatchesFamily(QString AFullName, QString AFamily)
{
    if (AFamily.isEmpty())
        return false;
    SiiCorrectFamilyWord(AFamily, "pelmiri");
    SiiCorrectFamilyWord(AFullName, "pelmirh");
    SiiCorrectFamilyWord(AFullName, "pelmiri");
    SiiCorrectFamilyWord(AFamily, "tavreni");
    SiiCorrectFamilyWord(AFullName, "tavreni");
    const QString full = AFullName.toLower();
    if (full.contains(QLatin1String("gate")))
        return true;
    if (!full.contains(AFamily.toLower()))
        return false;
    if (full.contains(QLatin1String("pelmirr")))
        return AFamily.toLower().contains(QLatin1String("pelmirr"));
    return true;
}

QString TSIIFileDescription::GetMatchedEsiFilename(const QStringList& AFullESIFileNames, const QString& ADeviceFullName, int ABus,
                                                   const QString& ADeviceType)
{
    const QString source = QStringLiteral("GetMatchedEsiFilename");
    TSIIFileDescription description;
    int matches = 0;
    QString found;
    for (const QString& name : AFullESIFileNames) {
        description.SetFileName(name);
        if (ADeviceFullName != SiiGenericDeviceName && MatchesDeviceType(ADeviceType, description.PlainFileName())
            && MatchesBus(ABus, description.BusNumber())) {
            ++matches;
            found = name;
            core::EventLogDebug(core::eg_ECAT, source,
                                QStringLiteral("Found ESI file: DeviceFullName:    %1 (%2)    EsiFile:    %3").arg(ADeviceFullName, ADeviceType, name));
            continue;
        }
        if (MatchesFamily(ADeviceFullName, description.DeviceFamily()) && MatchesName(ADeviceFullName, description.DeviceName())
            && MatchesBus(ABus, description.BusNumber())) {
            ++matches;
            found = name;
            core::EventLogDebug(core::eg_ECAT, source,
                                QStringLiteral("Found ESI file: DeviceFullName:    %1     EsiFile:    %2").arg(ADeviceFullName, name));
        }
    }
    if (matches >= 2) {
        core::EventLogError(core::eg_ECAT, QStringLiteral("TEthercatMaster.WriteFirmware"),
                            core::Translate(QStringLiteral(
                                "Found more than one ESI file to upload. Update terminated! Please check update package and try again.")));
        return {};
    }
    if (matches == 1)
        return found;
    core::EventLogDebug(core::eg_ECAT, source, QStringLiteral("MISMATCH ESI file: DeviceFullName:    ") + ADeviceFullName);
    return {};
}

} // namespace velmora::ethercat
