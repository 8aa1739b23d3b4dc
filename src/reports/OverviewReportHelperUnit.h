// The selection of result files that make up one overview report and the merge of their headers:
// one header for the overview's first page, the union of the reference instruments used, the
// all-pass flag and the consistency warnings shown before an overview is made; also the newest
// result file of a device's report folder. Files that were not read as result files (the overview
// PDF itself, a damaged file) stay in the selection but take part in no merge, and empty header
// values are ignored. The overview generator writes the outputs of a selection: the overview PDF
// and the zip archive of the files marked for merging, named by the settings' name pattern. User
// interface thread only.
#pragma once

#include "core/runtime/DateTime.h"
#include "instruments/settings/ExtDevice.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::reports {

enum TWarningType : std::uint8_t {
    wtCalDateInterval,
    wtCalDatesMismatch,
    wtLocationsMismatch,
    wtUsersMismatch,
    wtCalStatus,
    wtConfLevelMismatch,
    wtTemperatureMismatch,
    wtHumidityMismatch,
    wtPerformedByUsersMismatch,
    wtApprovedByUsersMismatch
};

using TExtDeviceList = std::vector<std::unique_ptr<instruments::TExtDevice>>;

// The header values of one result file. The virtual setters store; the merged header overrides
// them to merge.
class THeaderData {
public:
    THeaderData() = default;
    virtual ~THeaderData();
    THeaderData(const THeaderData&) = delete;
    THeaderData& operator=(const THeaderData&) = delete;

    const QString& SystemSN() const { return FSystemSN; }
    virtual void SetSystemSN(const QString& AValue) { FSystemSN = AValue; }
    const QString& Humidity() const { return FHumidity; }
    virtual void SetHumidity(const QString& AValue) { FHumidity = AValue; }
    const QString& Location() const { return FLocation; }
    virtual void SetLocation(const QString& AValue) { FLocation = AValue; }
    const QString& User() const { return FUser; }
    virtual void SetUser(const QString& AValue) { FUser = AValue; }
    const QString& Temperature() const { return FTemperature; }
    virtual void SetTemperature(const QString& AValue) { FTemperature = AValue; }
    core::TDateTime CalDate() const { return FCalDate; }
    virtual void SetCalDate(core::TDateTime AValue) { FCalDate = AValue; }
    const QString& ApprovedBy() const { return FApprovedBy; }
    virtual void SetApprovedBy(const QString& AValue) { FApprovedBy = AValue; }
    const QString& PerformedBy() const { return FPerformedBy; }
    virtual void SetPerformedBy(const QString& AValue) { FPerformedBy = AValue; }

    const QString& ConfidenceLevel() const { return FConfidenceLevel; }
    void SetConfidenceLevel(const QString& AValue) { FConfidenceLevel = AValue; }
    bool CalPass() const { return FCalPass; }
    void SetCalPass(bool AValue) { FCalPass = AValue; }

    // Reads the values of the result file's "Header" element. A "Time" that is present but is no
    // day.month.year date and time raises core::EConvertError; a missing one gives 0.
    void ReadXMLData(core::TXMLSetup& AXML, core::TVzNode* AHeaderNode);

protected:
    QString FSystemSN;
    QString FConfidenceLevel;
    QString FTemperature;
    QString FHumidity;
    QString FUser;
    QString FPerformedBy;
    QString FApprovedBy;
    QString FLocation;
    bool FCalPass = false;
    core::TDateTime FCalDate = 0;
};

// The merged header of an overview. Texts collect the different values joined by ", " (a value
// already contained in the merged text counts as present; the system serial keeps its first two
// values), temperature and humidity keep their range, the date its earliest and latest day. An
// empty text or a date of 0 changes nothing.
class TOverviewReportHeader : public THeaderData {
public:
    TOverviewReportHeader();

    void SetSystemSN(const QString& AValue) override;
    void SetHumidity(const QString& AValue) override;
    void SetLocation(const QString& AValue) override;
    void SetUser(const QString& AValue) override;
    void SetTemperature(const QString& AValue) override;
    void SetCalDate(core::TDateTime AValue) override;
    void SetApprovedBy(const QString& AValue) override;
    void SetPerformedBy(const QString& AValue) override;
    // The same text rule for the confidence level; hides the storing setter of the base, which is
    // not virtual.
    void SetConfidenceLevel(const QString& AValue);

    // Empties every text and flag; the earliest date becomes now, the latest 0, the ranges empty.
    void Clear();
    // While no date is merged the earliest date is the time of the last Clear; this makes it now,
    // as a Clear and the same merges again would.
    void RestartEarliestDate();

    bool MultipleSystemSN() const { return FMultipleSystemSN; }
    bool MultipleConfLevels() const { return FMultipleConfLevels; }
    bool MultipleUsers() const { return FMultipleUsers; }
    bool MultipleLocations() const { return FMultipleLocations; }
    bool MultipleTemps() const { return FMultipleTemps; }
    bool MultipleHumidity() const { return FMultipleHumidity; }
    bool MultipleCalDates() const { return FMultipleCalDates; }
    bool MultiplePerformedByUsers() const { return FMultiplePerformedByUsers; }
    bool MultipleApprovedByUsers() const { return FMultipleApprovedByUsers; }
    core::TDateTime MinCalDate() const { return FMinCalDate; }
    core::TDateTime MaxCalDate() const { return FMaxCalDate; }
    double MinTemp() const { return FMinTemp; }
    double MaxTemp() const { return FMaxTemp; }
    std::int32_t MinHumidity() const { return FMinHumidity; }
    std::int32_t MaxHumidity() const { return FMaxHumidity; }

    // "dd.mm.yyyy" of the earliest date, with " - " and the latest one when they differ in day.
    QString CalDateString() const;
    // "23 - 23.5 °C" (regional decimal separator); empty when no temperature was merged.
    QString TempString() const;
    // "45 %" or "40 - 45 %"; empty when no humidity was merged.
    QString HumidityString() const;

private:
    core::TDateTime FMinCalDate = 0;
    core::TDateTime FMaxCalDate = 0;
    bool FMultipleSystemSN = false;
    bool FMultipleConfLevels = false;
    bool FMultipleUsers = false;
    bool FMultipleLocations = false;
    bool FMultipleTemps = false;
    bool FMultipleHumidity = false;
    bool FMultipleCalDates = false;
    std::int32_t FMaxHumidity = 0;
    std::int32_t FMinHumidity = 0;
    double FMaxTemp = 0;
    double FMinTemp = 0;
    bool FMultiplePerformedByUsers = false;
    bool FMultipleApprovedByUsers = false;
    bool FHasTemp = false;
    bool FHasHumidity = false;
    bool FHasCalDate = false;
};

// One selected file.
class TFileProp {
public:
    TFileProp();
    ~TFileProp();
    TFileProp(const TFileProp&) = delete;
    TFileProp& operator=(const TFileProp&) = delete;

    // Loads the file; only a root "Velmora" with "Version" "1.0" is read, and only then HasData is
    // set. Any failure leaves the file without data and is not reported.
    void ReadXML(const QString& AFileName);
    void ReadXMLData(core::TXMLSetup& AXML, core::TVzNode* AHeaderNode);

    const QString& FilePath() const { return FFilePath; }
    void SetFilePath(const QString& AValue) { FFilePath = AValue; }
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& AValue) { FFileName = AValue; }
    bool HasData() const { return FHasData; }
    void SetHasData(bool AValue) { FHasData = AValue; }
    const QString& SerialNumber() const { return FSerialNumber; }
    void SetSerialNumber(const QString& AValue) { FSerialNumber = AValue; }
    const QString& ModuleName() const { return FModuleName; }
    void SetModuleName(const QString& AValue) { FModuleName = AValue; }
    const QString& CertificateNumber() const { return FCertificateNumber; }
    void SetCertificateNumber(const QString& AValue) { FCertificateNumber = AValue; }
    const QString& FoundLeftSatus() const { return FFoundLeftSatus; }
    void SetFoundLeftSatus(const QString& AValue) { FFoundLeftSatus = AValue; }
    const QString& ProcedureType() const { return FProcedureType; }
    void SetProcedureType(const QString& AValue) { FProcedureType = AValue; }
    bool MergeFile() const { return FMergeFile; }
    void SetMergeFile(bool AValue) { FMergeFile = AValue; }
    bool IsISO17025Calibration() const { return FIsISO17025Calibration; }
    void SetIsISO17025Calibration(bool AValue) { FIsISO17025Calibration = AValue; }
    THeaderData& HeaderData() { return *FHeaderData; }
    const THeaderData& HeaderData() const { return *FHeaderData; }
    TExtDeviceList& ExtDevices() { return FExtDevices; }
    const TExtDeviceList& ExtDevices() const { return FExtDevices; }

private:
    QString FFilePath;
    QString FFileName;
    bool FHasData = false;
    QString FSerialNumber;
    QString FModuleName;
    QString FCertificateNumber;
    QString FFoundLeftSatus;
    QString FProcedureType;
    bool FMergeFile = false;
    bool FIsISO17025Calibration = false;
    std::unique_ptr<THeaderData> FHeaderData;
    TExtDeviceList FExtDevices;
};

// The selection: keys 1 .. count without gaps, in the order of the overview's pages.
class TOverviewReportXMLFilesDict {
public:
    using TMap = std::map<std::int32_t, std::unique_ptr<TFileProp>>;

    // Adds AFileName under the next key (read when its extension is ".xml"); nullptr when a file
    // of the same name (folder ignored, letter case kept) is selected already.
    TFileProp* AddElement(const QString& AFileName);
    bool FileNameExists(const QString& AValue) const;
    // The largest key, -1 when empty.
    std::int32_t GetMaxKey() const;
    void SwitchElements(std::int32_t AKey1, std::int32_t AKey2);
    void SetMergeAllFiles();
    // Over the considered files: with ACheckOnlyFilesToMerge those marked for merging, else all;
    // in both cases only files that were read as result files.
    bool AllReportsCalPass(bool ACheckOnlyFilesToMerge) const;
    bool AllCalDatesInInterval(bool ACheckOnlyFilesToMerge) const;
    // Files marked for merging, with data or not.
    std::int32_t MergeFilesCount() const;
    bool IsConsidered(const TFileProp& AFile, bool ACheckOnlyFilesToMerge) const;

    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    TMap& Items() { return FItems; }
    const TMap& Items() const { return FItems; }

private:
    TMap FItems;
    // The selected names, for the duplicate check; rebuilt when a removal through Items() left it
    // behind.
    mutable QSet<QString> FNames;
};

class TOverviewReportHelper {
public:
    TOverviewReportHelper();
    ~TOverviewReportHelper();
    TOverviewReportHelper(const TOverviewReportHelper&) = delete;
    TOverviewReportHelper& operator=(const TOverviewReportHelper&) = delete;

    // Adds the file and rebuilds the merged header over the whole selection; nullptr when a file of
    // that name is selected already.
    TFileProp* AddDictElement(const QString& AFileName);
    void RemoveDictElement(std::int32_t AKey);
    // After a removal at AKey: every key above it moves down by one.
    void UpdateDictKeys(std::int32_t AKey);
    void SwitchDictElements(std::int32_t AKey1, std::int32_t AKey2);
    void ClearDict();
    std::int32_t DictElementsCount() const;
    bool GetElement(std::int32_t AKey, TFileProp*& AFileProp) const;
    bool GetElementFromSN(const QString& ASerialNumber, TFileProp*& AFileProp) const;
    void SetMergeAllFiles();
    bool HasXmlFilesToMerge() const;
    bool AllReportsCalPass(bool ACheckOnlyFilesToMerge) const;
    // Rebuilds the merged header and the warnings. A temperature or humidity whose first piece is
    // no number raises core::EConvertError.
    void UpdateOverviewReportHeader(bool ACheckOnlyFilesToMerge);
    // Rebuilds over the files marked for merging; "- " + long text + CR LF per warning.
    QString GetWarnings();
    static QString GetWarningText(TWarningType AWarningType);
    static QString GetWarningShortText(TWarningType AWarningType);
    // Asks the operator when the selection is unfit; true: do not make the overview.
    bool CancelMerge();
    // Rebuilds the union of the instruments of every selected file, sorted.
    const TExtDeviceList& ExtDevicesUnion();
    // The newest result file ("Report..." or, with ISO 17025 on, "ReportISO17025...") of the
    // newest entry of ADirectory, as "<entry>/<file>"; empty when there is none.
    QString GetLastModifiedFileName(const QString& ADirectory) const;

    TOverviewReportHeader& OverviewReportHeader() { return *FOverviewReportHeader; }
    const std::vector<TWarningType>& WarningsList() const { return FWarningsList; }
    // Changes made through the selection itself are not followed: the next addition merges the
    // whole selection again.
    TOverviewReportXMLFilesDict& Files()
    {
        FMerged.Valid = false;
        return *FOverviewReportXMLFilesDict;
    }

private:
    // What the merged header was built from. While it holds the merge of every file (not only those
    // marked for merging) of keys 1 .. Count in key order, an addition merges the new file alone.
    struct TMergedState {
        bool Valid = false;
        std::int32_t Count = 0;
        const TFileProp* Last = nullptr;
        bool AllPass = true;
        bool HasCalDate = false;
        core::TDateTime OldestCalDate = 0;
    };

    void MergeIntoHeader(const TFileProp& AFile);
    void FinishHeader();
    void RebuildWarnings();

    TMergedState FMerged;

    TExtDeviceList FExtDevicesUnion;
    std::unique_ptr<TOverviewReportHeader> FOverviewReportHeader;
    std::unique_ptr<TOverviewReportXMLFilesDict> FOverviewReportXMLFilesDict;
    std::vector<TWarningType> FWarningsList;
    instruments::TExtDeviceDataComparer FExcDevicesComparer;
};

enum TOverviewReportType : std::uint8_t { ortPDF, ortArchive, ortCombinedArchive };

// The outputs of an overview. Init copies the settings; the name is set per output. Operations
// given ortCombinedArchive (or any type but ortPDF and ortArchive) raise core::Exception
// "Invalid Overview report type.".
class TOverviewReportGenerator {
public:
    TOverviewReportGenerator();
    ~TOverviewReportGenerator();
    TOverviewReportGenerator(const TOverviewReportGenerator&) = delete;
    TOverviewReportGenerator& operator=(const TOverviewReportGenerator&) = delete;

    TOverviewReportHelper& OverviewReportHelper() { return *FOverviewReportHelper; }

    // Copies the name prefix and pattern and the PDF and archive folders from the options.
    void Init();
    QString GetFileLocation(TOverviewReportType AOverviewReportType) const;
    void SetFileLocation(TOverviewReportType AOverviewReportType, const QString& AFileLocation);
    const QString& FileName() const { return FOverviewReportName; }
    void SetFileName(const QString& AFileName) { FOverviewReportName = AFileName; }
    const QString& OverviewReportPrefixFileName() const { return FOverviewReportPrefixFileName; }
    void SetOverviewReportPrefixFileName(const QString& AValue) { FOverviewReportPrefixFileName = AValue; }
    const QString& OverviewReportFormat() const { return FOverviewReportFormat; }
    void SetOverviewReportFormat(const QString& AValue) { FOverviewReportFormat = AValue; }
    void SetMergeAllFiles();

    // The pattern with its tokens replaced from today's date and the merged serial (sanitised as a
    // file name), and the first counter that names no overview PDF or archive (with or without
    // "_fail") in AFileLocation; neither folder nor extension.
    QString GetNextOverviewReportFileName(const QString& AFileLocation, bool AIncludeCounter) const;
    // "_fail" when the option asks for it and a file marked for merging failed; else empty.
    QString FailSuffix() const;
    // The type's folder / name + fail suffix + ".pdf" or ".zip": the file that will be written.
    QString OverviewReportFilePath(TOverviewReportType AOverviewReportType) const;
    // Creates a missing folder; an error dialog when the folder setting is empty; asks before an
    // existing file of the name that will be written is replaced. True: go ahead.
    bool CheckFilePathAndNameValid(TOverviewReportType AOverviewReportType);
    // The overview first page and the device page of every file marked for merging that has data,
    // into AFileSaveLocation / name + fail suffix + ".pdf".
    void CreatePDFOverviewReportFile(const QString& AFileSaveLocation, core::TDateTime& AStartTime);
    // Adds the overview PDF of the PDF folder to the selection, marked for merging.
    void AddPDFOverviewToDict();
    // The archive of every file marked for merging, entries at the top level, replacing an
    // existing archive of that name. core::Exception when a file cannot be added or written.
    void CreateArchiveOverviewFile(core::TDateTime& AStartTime);

private:
    // The free counter of ANamePattern (a name with its "%counter" tokens) in AFileLocation.
    std::int32_t FreeOverviewReportCounter(const QString& AFileLocation, const QString& ANamePattern) const;

    std::unique_ptr<TOverviewReportHelper> FOverviewReportHelper;
    QString FOverviewPDFReportLocation;
    QString FOverviewArchiveReportLocation;
    QString FOverviewReportName;
    QString FOverviewReportPrefixFileName;
    QString FOverviewReportFormat;
};

} // namespace velmora::reports
