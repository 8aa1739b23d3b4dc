// The file names of the slave-information (ESI/SII) files of a firmware package: family, device
// name, bus, revision, description and "latest" mark parsed from the parts of the name, and the
// choice of the one file of a package that belongs to a device.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace velmora::ethercat {

class TSIIFileDescription {
public:
    TSIIFileDescription() = default;

    const QString& FileName() const { return FFileName; }
    // Stores the name and parses it; names that follow no pattern leave the items invalid.
    void SetFileName(const QString& AFileName);
    // The name without folder and without any occurrence of its extension.
    QString PlainFileName() const;
    // " family device Bus:n Rev:0x######## Desc:d [Latest]" of the valid items, trimmed; the plain
    // file name when none is valid.
    QString ItemDescription() const;

    bool DeviceFamilyValid() const { return FDeviceFamilyValid; }
    const QString& DeviceFamily() const { return FDeviceFamily; }
    bool DeviceNameValid() const { return FDeviceNameValid; }
    const QString& DeviceName() const { return FDeviceName; }
    bool BusNumberValid() const { return FBusNumberValid; }
    int BusNumber() const { return FBusNumber; }
    bool RevisionValid() const { return FRevisionValid; }
    std::uint32_t Revision() const { return FRevision; }
    bool DescriptionValid() const { return FDescriptionValid; }
    const QString& Description() const { return FDescription; }
    bool LatestValid() const { return FLatestValid; }
    bool Latest() const { return FLatest; }

    // The single name of the list that belongs to the device on that bus; empty when none or more
    // than one match (the latter logged as an error).
    static QString GetMatchedEsiFilename(const QStringList& AFullESIFileNames, const QString& ADeviceFullName, int ABus,
                                         const QString& ADeviceType);

    static bool MatchesBus(int AWanted, int AParsed);
    static bool MatchesName(const QString& AFullName, const QString& ADeviceName);
    static bool MatchesDeviceType(const QString& ADeviceType, const QString& APlainName);
    static bool MatchesFamily(QString AFullName, QString AFamily);

private:
    QString FFileName;
    bool FDeviceFamilyValid = false;
    QString FDeviceFamily;
    bool FDeviceNameValid = false;
    QString FDeviceName;
    bool FBusNumberValid = false;
    int FBusNumber = 0;
    bool FRevisionValid = false;
    std::uint32_t FRevision = 0;
    bool FDescriptionValid = false;
    QString FDescription;
    bool FLatestValid = false;
    bool FLatest = false;
};

} // namespace velmora::ethercat
