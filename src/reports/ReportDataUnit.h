// The report model read back from a module's result file: the header with its instrument and
// name/value lines, one section per channel (and the motherboard) with its named test groups and
// rows, and the connections that gather the groups of one name across channels. Certificates,
// workbooks and overview pages are drawn from it. A report object is used by the one thread that
// generates its report; the customer serial numbers are only read.
#pragma once

#include "reports/ReportRows.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::instruments {
class TExtDevice;
} // namespace velmora::instruments

namespace velmora::reports {

// One reference instrument line.
class TExtDeviceDesc {
public:
    QString Company;
    QString Name;
    QString Description;
    QString SerialNumber;
    QString CertificateNo;
    QString DueDate;

    void ReadXML(core::TXMLSetup& AXml, core::TVzNode* ANode);
};

class THeaderLine {
public:
    THeaderLine() = default;
    THeaderLine(const QString& AName, const QString& AValue) : Name(AName), Value(AValue) {}

    QString Name;
    QString Value;
};

// An owning list of name/value lines.
class THeaderEnteries {
public:
    using TItems = std::vector<std::unique_ptr<THeaderLine>>;

    // Appends a line unless AValue is empty.
    void AddEntry(const QString& AName, const QString& AValue);
    void Add(std::unique_ptr<THeaderLine> ALine) { FItems.push_back(std::move(ALine)); }
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const THeaderLine& operator[](int AIndex) const { return *FItems.at(static_cast<std::size_t>(AIndex)); }
    TItems::const_iterator begin() const { return FItems.begin(); }
    TItems::const_iterator end() const { return FItems.end(); }

private:
    TItems FItems;
};

class THeaderSection {
public:
    THeaderSection();

    // For an ISO 17025 calibration the stored number; otherwise the customer serial number of
    // SerialNumber in place of the number's first "-" part.
    QString CertificateNo() const;
    void SetCertificateNo(const QString& AValue) { FCertificateNo = AValue; }
    // For an ISO 17025 calibration only the date part ("dd.mm.yyyy") of a date-time text.
    QString CalibrationDate() const;
    void SetCalibrationDate(const QString& AValue) { FCalibrationDate = AValue; }
    const QString& CalibrationDateFormat() const { return FCalibrationDateFormat; }
    // "PASS" or "FAIL".
    QString CalibrationStatus() const;

    // Every field from its element, or its default when the element (or AHeaderNode) is missing.
    void ReadHeader(core::TXMLSetup& AXml, core::TVzNode* AHeaderNode);

    bool CalibrationPass = false;
    QString ModuleName;
    QString DeviceName;
    QString FullDeviceName;
    QString SerialNumber;
    QString HWVersion;
    QString FWVersion;
    QString AdjustmentDate;
    QString Temperature;
    QString Humidity;
    QString PerformedBy;
    QString PreparedBy;
    QString Location;
    QString ConfidenceLevel;
    QString ProtocolName;
    QString ProcedureName;
    QString ProcedureVersion;
    QString SystemSN;
    QString MotherboardSN;
    QString Slot;
    QString FoundLeft;
    QString UserComment;
    QString DBUser;
    std::int32_t DeviceID = 0;
    std::int32_t NumOfChannels = 1;
    bool HasBivane = false;
    bool IsISO17025Calibration = false;
    std::vector<std::unique_ptr<TExtDeviceDesc>> ExtDevices;
    THeaderEnteries HeaderEntries; // built by the report after reading
    THeaderEnteries CustomFields;
    QString VLMCalVer;

private:
    QString FCertificateNo;
    QString FCalibrationDateFormat;
    QString FCalibrationDate;
};

// The serial-number text of the reports: the customer number followed by the serial in
// parentheses when the customer list has one, else the serial itself.
QString SerialNumberDisplayText(const QString& ASerialNumber);

class TTestGroup {
public:
    using TTests = std::vector<std::unique_ptr<TTestData>>;

    TTestGroup(const QString& AName, std::int32_t ASortIndex) : SortIndex(ASortIndex), Name(AName) {}

    std::int32_t SortIndex = 0;
    QString Name;
    TTests Tests;
    QStringList Columns;

    // The captions of the first row's columns, "caption [unit]" where there is a unit.
    void PrepareColumns();
    // Orders the rows by TTestComparer.
    void Sort();
};

class TChannelSection {
public:
    using TGroups = std::vector<std::unique_ptr<TTestGroup>>;

    bool HasBivane = false;
    QString ChannelName;
    bool IsISO17025Calibration = false;
    TGroups TestGroups;

    // Reads the test groups of a "Channel" or "Motherboard" element; conversion failures of
    // attributes that must hold numbers raise core::EConvertError.
    void ReadXML(core::TXMLSetup& AXml, core::TVzNode* AChNode);
    // Exact, case-sensitive name; nullptr when there is none.
    TTestGroup* FindGroupByName(const QString& AGroupName) const;
    // core::Exception "Group already exists!" when the section has a group of that name.
    TTestGroup& AddGroup(const QString& AName, std::int32_t ASortIndex);
    void RemoveEmptyGroups();

private:
    void ReadAITests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadHighCurrentTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadTemperatureTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadShuntResistanceTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadMEMSTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadChargeTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadResistanceTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadNoiseFloorTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadCMRTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadFilterTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadExcitationTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadAOTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadBridgeTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadFreqAccuracyTest(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadFunctionalityTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
    void ReadVariableTriggerTests(core::TXMLSetup& AXml, core::TVzNode* AChNode, std::int32_t ABaseSortIndex);
};

// The sections that have a group of one name; the sections belong to the report.
class TGroupChannelConnection {
public:
    QString GroupName;
    std::int32_t SortIndex = 0; // of the first group seen with that name
    std::vector<TChannelSection*> Channels;
};

class TGroupChannelConnectionList {
public:
    using TItems = std::vector<std::unique_ptr<TGroupChannelConnection>>;

    // Adds AChannel to the connection of AGroupName (made with ASortIndex when it is new) when the
    // section has a group of that name and is not in the connection yet.
    void AddConnection(const QString& AGroupName, TChannelSection* AChannel, std::int32_t ASortIndex);
    // Ascending sort index.
    void Sort();
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TGroupChannelConnection& operator[](int AIndex) const { return *FItems.at(static_cast<std::size_t>(AIndex)); }
    TItems::const_iterator begin() const { return FItems.begin(); }
    TItems::const_iterator end() const { return FItems.end(); }

private:
    TItems FItems;
};

// The report of one result file.
class TDeviceReport {
public:
    using TChannels = std::vector<std::unique_ptr<TChannelSection>>;

    TDeviceReport();
    ~TDeviceReport();
    TDeviceReport(const TDeviceReport&) = delete;
    TDeviceReport& operator=(const TDeviceReport&) = delete;

    const QString& XMLFileName() const { return FXMLFileName; }
    void SetXMLFileName(const QString& AValue) { FXMLFileName = AValue; }
    const QString& SignatureFileName() const { return FSignatureFileName; }
    void SetSignatureFileName(const QString& AValue) { FSignatureFileName = AValue; }

    // Reads XMLFileName. A file that does not parse raises core::EXMLError and leaves the report
    // as it was; a root other than "Velmora" or a "Version" other than "1.0" is ignored silently.
    // A conversion failure in a channel raises; the sections read before it stay, the failing one
    // is dropped and TestGroups is left empty.
    void InitReport();
    void ReadReport(core::TXMLSetup& AXml, core::TVzNode* AStartNode);

    THeaderSection Header;
    TChannels Channels;
    TGroupChannelConnectionList TestGroups;

private:
    void BuildHeaderEntries();
    void BuildGroupConnections();

    QString FXMLFileName;
    QString FSignatureFileName;
};

class TFileProp;
class TOverviewReportHelper;

// One line of an overview's first page: a merged result file.
class TOverviewReportDesc {
public:
    QString ModuleName;
    QString SerialNumber;
    QString CalDate; // "dd.mm.yyyy"
    QString CalStatus;
    QString CertificateNumber;

    void ParseFileProp(const TFileProp& AFileProp);
};

// The data of an overview's first page, filled from the overview selection. The generator sets
// the helper, the instruments, the merged result and the certificate number, then calls InitReport
// once on a fresh object.
class TOverviewReport {
public:
    using TInstruments = std::vector<std::unique_ptr<instruments::TExtDevice>>;

    TOverviewReport();
    ~TOverviewReport();
    TOverviewReport(const TOverviewReport&) = delete;
    TOverviewReport& operator=(const TOverviewReport&) = delete;

    bool MergedReportCalPass() const { return FMergedReportCalPass; }
    void SetMergedReportCalPass(bool AValue) { FMergedReportCalPass = AValue; }
    const QString& CertificateNumber() const { return FCertificateNumber; }
    void SetCertificateNumber(const QString& AValue) { FCertificateNumber = AValue; }
    // Not owned; none gives no instrument lines.
    const TInstruments* ExternalDevices() const { return FExternalDevices; }
    void SetExternalDevices(const TInstruments* AValue) { FExternalDevices = AValue; }
    // Not owned; must be set before InitReport (core::Exception otherwise).
    TOverviewReportHelper* OverviewReportHelper() const { return FOverviewReportHelper; }
    void SetOverviewReportHelper(TOverviewReportHelper* AValue) { FOverviewReportHelper = AValue; }

    // One line per file marked for merging that was read as a result file, in key order; the
    // merged header's lines; one instrument line per instrument.
    void InitReport();

    std::vector<std::unique_ptr<TExtDeviceDesc>> ExtDevicesDesc;
    THeaderEnteries HeaderEntries;
    std::vector<std::unique_ptr<TOverviewReportDesc>> OverviewReportData;

private:
    bool FMergedReportCalPass = false;
    QString FCertificateNumber;
    const TInstruments* FExternalDevices = nullptr;
    TOverviewReportHelper* FOverviewReportHelper = nullptr;
};

} // namespace velmora::reports
