// The overview selection: reading the header of each selected result file, merging the headers of
// the files that were read, the warnings, the union of instruments and the newest result file of a
// device folder.
#include "reports/OverviewReportHelperUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "procedure/CustomSerialNumbersDict.h"
#include "reports/ReportDataUnit.h"
#include "reports/ReportGeneratorUnit2.h"

#include <zip.h>

#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <limits>

namespace velmora::reports {

namespace {

// A value that differs from the merged text is joined with this, so the locations "Lab 1" and "Lab
// 2" become "Lab 1, Lab 2" in the header.
const QString OverviewMergeSeparator = QStringLiteral(", ");

// The text merge: the first non-empty text is taken; a later one that is neither equal to the
// merged text nor contained in it is appended and marks the field as having several values.
void MergeOverviewText(QString& AMerged, const QString& AValue, bool& AMultiple)
{
    // An empty text counts as "not given". It leaves the several-values flag alone, so one file
    // without a location raises no location mismatch among files that agree.
    if (AValue.isEmpty())
        return;
    if (AMerged.isEmpty()) {
        AMerged = AValue;
        return;
    }
    if (AValue != AMerged && !AMerged.contains(AValue)) {
        AMerged += OverviewMergeSeparator + AValue;
        // The flag is raised here and not lowered again by a later merge; it takes
        // TOverviewReportHeader::Clear to reset it.
        AMultiple = true;
    }
}

// The number at the start of an environment text such as "23,5 °C" or "45%": the text up to the
// first blank or delimiter, with decimal commas read as points. EConvertError when that is no number.
double OverviewLeadingNumber(const QString& AText, QChar ADelimiter)
{
    // "23,5 °C" stops at the blank with end = 4 and gives 23.5; "45%" has no blank and stops at
    // the delimiter with end = 2, giving 45. The comma becomes a point because the conversion
    // below uses fixed settings and not those of the machine.
    qsizetype end = 0;
    while (end < AText.size() && AText.at(end) != QLatin1Char(' ') && AText.at(end) != ADelimiter)
        ++end;
    QString piece = AText.left(end);
    piece.replace(QLatin1Char(','), QLatin1Char('.'));
    return core::StrToFloat(piece, core::InvariantFormatSettings());
}

// The same day one calendar month later; the day is cut to the length of that month.
core::TDateTime OverviewDayOneMonthLater(core::TDateTime AValue)
{
    int year = 0;
    int month = 0;
    int day = 0;
    core::DecodeDate(AValue, year, month, day);
    // December rolls over into January of the next year before the month length is looked up, so
    // EncodeDate does not get a month 13.
    if (++month > 12) {
        month = 1;
        ++year;
    }
    // 31 January in a year that is not a leap year gives min(31, 28), that is 28 February. The
    // time of day is dropped, so callers compare whole days.
    return core::EncodeDate(year, month, std::min(day, core::DaysInAMonth(year, month)));
}

core::TVzNode* OverviewChild(core::TXMLSetup& AXML, core::TVzNode* AParent, const char* AName)
{
    return AXML.FindNode(AParent, QLatin1String(AName));
}

QString OverviewString(core::TXMLSetup& AXML, core::TVzNode* AParent, const char* AName)
{
    QString value;
    AXML.ReadString(AParent, QLatin1String(AName), value, QString());
    return value;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// THeaderData

THeaderData::~THeaderData() = default;

// Fills the header values of a single file, which MergeIntoHeader later folds into the header of
// the whole selection. An exception raised while reading ends in the catch of TFileProp::ReadXML,
// and the file then counts as having no data.
void THeaderData::ReadXMLData(core::TXMLSetup& AXML, core::TVzNode* AHeaderNode)
{
    core::TVzNode* general = OverviewChild(AXML, AHeaderNode, "General");
    core::TVzNode* procedure = OverviewChild(AXML, AHeaderNode, "Procedure");
    core::TVzNode* user = OverviewChild(AXML, AHeaderNode, "User");
    core::TVzNode* module = OverviewChild(AXML, AHeaderNode, "Module");

    SetTemperature(OverviewString(AXML, general, "Temperature"));
    SetHumidity(OverviewString(AXML, general, "Humidity"));
    const QString time = OverviewString(AXML, general, "Time");
    // 0 stands for "no calibration date": SetCalDate of the merged header, MergeIntoHeader and
    // AllCalDatesInInterval all skip it. The text is read with the day-month-year settings,
    // whatever the machine uses.
    SetCalDate(time.isEmpty() ? 0 : core::StrToDateTime(time, core::DMYFormatSettings()));
    SetConfidenceLevel(OverviewString(AXML, procedure, "ConfLevel"));
    SetUser(OverviewString(AXML, user, "CalibratedBy"));
    SetLocation(OverviewString(AXML, user, "Location"));
    // The node is tested first because the user name sits one level deeper. Without the node the
    // setter is not called and the field keeps what it held.
    if (core::TVzNode* performedBy = OverviewChild(AXML, user, "PerformedBy"))
        SetPerformedBy(OverviewString(AXML, performedBy, "UserName"));
    if (core::TVzNode* approvedBy = OverviewChild(AXML, user, "ApprovedBy"))
        SetApprovedBy(OverviewString(AXML, approvedBy, "UserName"));
    // A file that does not state its verdict counts as failed, because both the start value and
    // the default are false.
    bool pass = false;
    AXML.ReadBoolean(module, QStringLiteral("CalibrationPass"), pass, false);
    SetCalPass(pass);
    SetSystemSN(OverviewString(AXML, module, "SystemSN"));
}

// ---------------------------------------------------------------------------------------------
// TOverviewReportHeader

TOverviewReportHeader::TOverviewReportHeader() { Clear(); }

// The earliest date starts at the present and the latest at 0, so that the plain min and max in
// SetCalDate accept a first date in the past. Temperature and humidity cannot start like that,
// since 0 is a possible reading; their FHas flags tell the first value from the later ones.
void TOverviewReportHeader::Clear()
{
    FSystemSN.clear();
    FConfidenceLevel.clear();
    FTemperature.clear();
    FHumidity.clear();
    FUser.clear();
    FPerformedBy.clear();
    FApprovedBy.clear();
    FLocation.clear();
    FCalPass = false;
    FCalDate = 0;
    FMultipleSystemSN = false;
    FMultipleConfLevels = false;
    FMultipleUsers = false;
    FMultipleLocations = false;
    FMultipleTemps = false;
    FMultipleHumidity = false;
    FMultipleCalDates = false;
    FMultiplePerformedByUsers = false;
    FMultipleApprovedByUsers = false;
    FMinCalDate = core::Now();
    FMaxCalDate = 0;
    FMinTemp = 0;
    FMaxTemp = 0;
    FMinHumidity = 0;
    FMaxHumidity = 0;
    FHasTemp = false;
    FHasHumidity = false;
    FHasCalDate = false;
}

// Moves the starting value of the earliest date up to the present before a file is added to a
// header that was cleared some time ago. Header cleared at 9:00, file calibrated at 10:00 and
// added at 10:05: without this the earliest date would stay at 9:00, a time no file contains. Once
// a real date has been merged, nothing changes.
void TOverviewReportHeader::RestartEarliestDate()
{
    if (!FHasCalDate)
        FMinCalDate = core::Now();
}

void TOverviewReportHeader::SetSystemSN(const QString& AValue)
{
    // Unlike the other texts, the system serial stops growing at the second different value: after
    // "A" and "B" it stays "A, B" when "C" arrives. The flag then tells
    // GetNextOverviewReportFileName not to use it in a file name.
    if (!FMultipleSystemSN)
        MergeOverviewText(FSystemSN, AValue, FMultipleSystemSN);
}

void TOverviewReportHeader::SetUser(const QString& AValue) { MergeOverviewText(FUser, AValue, FMultipleUsers); }

void TOverviewReportHeader::SetLocation(const QString& AValue)
{
    MergeOverviewText(FLocation, AValue, FMultipleLocations);
}

void TOverviewReportHeader::SetPerformedBy(const QString& AValue)
{
    MergeOverviewText(FPerformedBy, AValue, FMultiplePerformedByUsers);
}

void TOverviewReportHeader::SetApprovedBy(const QString& AValue)
{
    MergeOverviewText(FApprovedBy, AValue, FMultipleApprovedByUsers);
}

void TOverviewReportHeader::SetConfidenceLevel(const QString& AValue)
{
    MergeOverviewText(FConfidenceLevel, AValue, FMultipleConfLevels);
}

void TOverviewReportHeader::SetTemperature(const QString& AValue)
{
    // A missing temperature must leave the range alone; parsed as a number it would either raise
    // or distort the minimum.
    if (AValue.isEmpty())
        return;
    // Parsed before a field is assigned, so a text that raises leaves the temperature fields as
    // they were. The degree sign is the delimiter for texts without a blank, such as "23°C".
    const double value = OverviewLeadingNumber(AValue, QChar(0x00B0));
    FTemperature = AValue;
    // The first value sets both ends of the range and later ones widen it: 23.5 and then 22 give
    // 22 to 23.5, which sets the several-values flag. FTemperature keeps just the last text;
    // TempString works from the range.
    FMinTemp = FHasTemp ? std::min(FMinTemp, value) : value;
    FMaxTemp = FHasTemp ? std::max(FMaxTemp, value) : value;
    FHasTemp = true;
    FMultipleTemps = FMinTemp != FMaxTemp;
}

void TOverviewReportHeader::SetHumidity(const QString& AValue)
{
    if (AValue.isEmpty())
        return;
    // Humidity is compared in whole percent: "45,2 %" and "45,9 %" both become 45 and raise no
    // mismatch, while 45 and 46 do.
    const auto value = static_cast<std::int32_t>(core::Trunc(OverviewLeadingNumber(AValue, QLatin1Char('%'))));
    FHumidity = AValue;
    FMinHumidity = FHasHumidity ? std::min(FMinHumidity, value) : value;
    FMaxHumidity = FHasHumidity ? std::max(FMaxHumidity, value) : value;
    FHasHumidity = true;
    FMultipleHumidity = FMinHumidity != FMaxHumidity;
}

void TOverviewReportHeader::SetCalDate(core::TDateTime AValue)
{
    // 0 means that the file has no date. Let through, it would become the earliest date and mark
    // the selection as having different dates.
    if (AValue == 0)
        return;
    FCalDate = AValue;
    FHasCalDate = true;
    FMinCalDate = std::min(FMinCalDate, AValue);
    FMaxCalDate = std::max(FMaxCalDate, AValue);
    // Compared by day, so modules calibrated at 8:00 and at 16:00 of one day count as having the
    // same date. FCalDate is simply the last date given; the range is in the minimum and maximum.
    FMultipleCalDates = core::DateOf(FMinCalDate) != core::DateOf(FMaxCalDate);
}

QString TOverviewReportHeader::CalDateString() const
{
    const QString format = QStringLiteral("dd.mm.yyyy");
    // When no dated file was merged, this is still the starting value set by Clear or
    // RestartEarliestDate, so the text shows that day and is not empty.
    QString text = core::FormatDateTime(format, FMinCalDate, core::DMYFormatSettings());
    if (FMultipleCalDates)
        text += QStringLiteral(" - ") + core::FormatDateTime(format, FMaxCalDate, core::DMYFormatSettings());
    return text;
}

QString TOverviewReportHeader::TempString() const
{
    // Without this test a selection with no temperature would print the initial 0 as if it were a
    // reading. With readings of 21 and 23 the text is "21 - 23 °C", with equal readings a single
    // number.
    if (!FHasTemp)
        return QString();
    QString text = core::FloatToStr(FMinTemp);
    if (FMultipleTemps)
        text += QStringLiteral(" - ") + core::FloatToStr(FMaxTemp);
    return text + QStringLiteral(" \u00B0C");
}

QString TOverviewReportHeader::HumidityString() const
{
    // As for the temperature, no reading gives an empty text and not "0 %". Readings of 40 and 45
    // give "40 - 45 %".
    if (!FHasHumidity)
        return QString();
    QString text = QString::number(FMinHumidity);
    if (FMultipleHumidity)
        text += QStringLiteral(" - ") + QString::number(FMaxHumidity);
    return text + QStringLiteral(" %");
}

// ---------------------------------------------------------------------------------------------
// TFileProp

TFileProp::TFileProp() : FHeaderData(std::make_unique<THeaderData>()) {}

TFileProp::~TFileProp() = default;

// Reads one file and lets no standard exception out, so a damaged file does not stop a selection
// from being built. When reading breaks off halfway, some fields may already be filled; HasData
// decides whether they may be used.
void TFileProp::ReadXML(const QString& AFileName)
{
    FHasData = false;
    try {
        core::TXMLSetup xml;
        xml.LoadXMLDocument(AFileName);
        core::TVzNode* root = xml.StartNode();
        if (root && xml.GetNodeName(root) == QLatin1String("Velmora")
            && xml.ReadNodePropStr(root, QStringLiteral("Version"), QString()) == QLatin1String("1.0")) {
            ReadXMLData(xml, xml.FindNode(root, QStringLiteral("Header")));
            // Set after the whole header has been read, not before, so an exception in ReadXMLData
            // cannot leave a half-read file looking complete.
            FHasData = true;
        }
    } catch (const std::exception&) {
        // A file that does not read stays in the selection without data.
        FHasData = false;
    }
    // Reading takes the file out of the merge, whether it succeeded or not. A merge mark therefore
    // has to be set after the file was read, by SetMergeAllFiles or SetMergeFile.
    FMergeFile = false;
}

void TFileProp::ReadXMLData(core::TXMLSetup& AXML, core::TVzNode* AHeaderNode)
{
    core::TVzNode* general = OverviewChild(AXML, AHeaderNode, "General");
    core::TVzNode* module = OverviewChild(AXML, AHeaderNode, "Module");
    core::TVzNode* procedure = OverviewChild(AXML, AHeaderNode, "Procedure");

    FCertificateNumber = OverviewString(AXML, general, "CertificateNo");
    FModuleName = OverviewString(AXML, module, "Name");
    // Stored after the lookup in the custom serial numbers, so GetElementFromSN has to be asked
    // with the serial the lookup returns, not with the raw text of the file.
    FSerialNumber = procedure::CustomSerialNumbers().GetCustomSerialNumber(OverviewString(AXML, module, "SN"));
    FFoundLeftSatus = OverviewString(AXML, procedure, "FoundLeft");
    std::int32_t isoVersion = 0;
    AXML.ReadInteger(procedure, QStringLiteral("ISO17025CalibrationVersion"), isoVersion, 0);
    // A missing node reads as 0, and a value other than 1 gives false as well, so a file has to
    // state version 1 to count as an ISO 17025 calibration.
    FIsISO17025Calibration = isoVersion == 1;
    // Without the node the file name decides: one containing "Adjust" is an adjustment, any other
    // a check. FFileName must therefore be set before the file is read, as AddElement does.
    if (AXML.NodeExists(procedure, QStringLiteral("ProcedureType")))
        FProcedureType = OverviewString(AXML, procedure, "ProcedureType");
    else
        FProcedureType = FFileName.contains(QLatin1String("Adjust")) ? QStringLiteral("Adjustment")
                                                                     : QStringLiteral("Check");

    FHeaderData->ReadXMLData(AXML, AHeaderNode);

    // Emptied first so that reading the same object again does not list its instruments twice.
    FExtDevices.clear();
    core::TVzNode* devices = OverviewChild(AXML, AHeaderNode, "ExternalDevices");
    const std::int32_t count = devices ? AXML.GetChildCount(devices) : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        auto device = std::make_unique<instruments::TExtDevice>();
        device->UpdateXML(AXML, AXML.GetChild(devices, i));
        FExtDevices.push_back(std::move(device));
    }
}

// ---------------------------------------------------------------------------------------------
// TOverviewReportXMLFilesDict

TFileProp* TOverviewReportXMLFilesDict::AddElement(const QString& AFileName)
{
    // The name is compared without its folder: a second "a.xml" from another folder is refused
    // with a null result. The archive relies on this, because its entries are stored under the
    // bare file name.
    if (FileNameExists(core::ExtractFileName(AFileName)))
        return nullptr;
    auto file = std::make_unique<TFileProp>();
    file->SetFileName(core::ExtractFileName(AFileName));
    file->SetFilePath(core::ExtractFilePath(AFileName));
    // Files with another extension, such as the overview PDF, enter the selection unread. They
    // have no data, so they are left out of the merged header but can still be packed into the
    // archive.
    if (core::ExtractFileExt(AFileName).toLower() == QLatin1String(".xml"))
        file->ReadXML(AFileName);
    TFileProp* result = file.get();
    // Keys run from 1 to Count() without gaps, and this line depends on it. With keys 1 and 3 the
    // count is 2 and the new file would take key 3, destroying the one already there;
    // UpdateDictKeys closes such a gap after a removal.
    FItems[Count() + 1] = std::move(file);
    FNames.insert(result->FileName());
    return result;
}

bool TOverviewReportXMLFilesDict::FileNameExists(const QString& AValue) const
{
    // FNames is a lookup cache of the file names. TOverviewReportHelper erases and clears through
    // Items() without touching it, so a difference in size is the sign that it has to be rebuilt.
    if (FNames.size() != static_cast<qsizetype>(FItems.size())) {
        FNames.clear();
        for (const auto& item : FItems)
            FNames.insert(item.second->FileName());
    }
    return FNames.contains(AValue);
}

// std::map keeps its keys sorted, so the last one is the highest. The -1 for an empty selection
// keeps the loop in UpdateDictKeys from running.
std::int32_t TOverviewReportXMLFilesDict::GetMaxKey() const { return FItems.empty() ? -1 : FItems.rbegin()->first; }

// Exchanges the files and leaves the keys in place, so the numbering stays free of gaps. If one of
// the keys does not exist, nothing happens.
void TOverviewReportXMLFilesDict::SwitchElements(std::int32_t AKey1, std::int32_t AKey2)
{
    const auto first = FItems.find(AKey1);
    const auto second = FItems.find(AKey2);
    if (first != FItems.end() && second != FItems.end())
        std::swap(first->second, second->second);
}

void TOverviewReportXMLFilesDict::SetMergeAllFiles()
{
    for (auto& item : FItems)
        item.second->SetMergeFile(true);
}

bool TOverviewReportXMLFilesDict::IsConsidered(const TFileProp& AFile, bool ACheckOnlyFilesToMerge) const
{
    // A file that was not read as a result file (the overview PDF, a damaged file) has no header:
    // merging its empty values would add empty names, a date of 0 and a failed verdict.
    return AFile.HasData() && (!ACheckOnlyFilesToMerge || AFile.MergeFile());
}

bool TOverviewReportXMLFilesDict::AllReportsCalPass(bool ACheckOnlyFilesToMerge) const
{
    // Files that are not considered do not count against the verdict, so a selection in which no
    // file is considered passes. Callers that need a real result must also check that there is
    // data.
    return std::all_of(FItems.cbegin(), FItems.cend(), [&](const auto& AItem) {
        return !IsConsidered(*AItem.second, ACheckOnlyFilesToMerge) || AItem.second->HeaderData().CalPass();
    });
}

bool TOverviewReportXMLFilesDict::AllCalDatesInInterval(bool ACheckOnlyFilesToMerge) const
{
    const core::TDateTime today = core::DateOf(core::Now());
    for (const auto& item : FItems) {
        if (!IsConsidered(*item.second, ACheckOnlyFilesToMerge))
            continue;
        const core::TDateTime calDate = item.second->HeaderData().CalDate();
        // A calibration of 15 March is accepted up to and including 15 April and is too old from
        // 16 April on. A file without a date is not held against the selection.
        if (calDate != 0 && OverviewDayOneMonthLater(core::DateOf(calDate)) < today)
            return false;
    }
    return true;
}

// Counts marks alone, so a marked PDF or unreadable file is included. HasXmlFilesToMerge is the
// stricter question, as it also asks for data.
std::int32_t TOverviewReportXMLFilesDict::MergeFilesCount() const
{
    return static_cast<std::int32_t>(
        std::count_if(FItems.cbegin(), FItems.cend(), [](const auto& AItem) { return AItem.second->MergeFile(); }));
}

// ---------------------------------------------------------------------------------------------
// TOverviewReportHelper

TOverviewReportHelper::TOverviewReportHelper()
    : FOverviewReportHeader(std::make_unique<TOverviewReportHeader>()),
      FOverviewReportXMLFilesDict(std::make_unique<TOverviewReportXMLFilesDict>())
{
}

TOverviewReportHelper::~TOverviewReportHelper() = default;

// Adds a file and brings header and warnings up to date. When the header already holds exactly the
// files present, just the new one is merged: adding 100 files one by one takes 100 merges, where a
// full rebuild after each would take 5050. The answer is null for a name already in the selection,
// and nothing changes then.
TFileProp* TOverviewReportHelper::AddDictElement(const QString& AFileName)
{
    const auto& items = FOverviewReportXMLFilesDict->Items();
    // Taken before AddElement, because the test below compares the merged state with the selection
    // as it was. Count, highest key and last file must all match; if one differs, the header is
    // rebuilt from the start.
    const std::int32_t count = FOverviewReportXMLFilesDict->Count();
    // The header holds the merge of keys 1 .. count: the new file (key count + 1) merges alone.
    const bool mergeAlone = FMerged.Valid && FMerged.Count == count
                            && (count == 0 ? items.empty() : FOverviewReportXMLFilesDict->GetMaxKey() == count
                                                                 && items.at(count).get() == FMerged.Last);
    TFileProp* file = FOverviewReportXMLFilesDict->AddElement(AFileName);
    if (!file)
        return nullptr;
    if (!mergeAlone) {
        UpdateOverviewReportHeader(false);
        return file;
    }
    FOverviewReportHeader->RestartEarliestDate();
    // Invalid while the merge runs: a temperature or humidity text that is no number can raise in
    // the middle and leave the header partly merged. The next addition then rebuilds it and does
    // not build on the partial result.
    FMerged.Valid = false;
    if (FOverviewReportXMLFilesDict->IsConsidered(*file, false))
        MergeIntoHeader(*file);
    FMerged.Valid = true;
    // The count moves on even when the file had no data and was not merged, since it now holds a
    // key and the next addition has to find the state matching.
    FMerged.Count = count + 1;
    FMerged.Last = file;
    FinishHeader();
    return file;
}

// Leaves a gap at AKey and does not refresh the header. UpdateDictKeys with the same key has to
// follow before the next addition or header update, because both expect keys without gaps.
void TOverviewReportHelper::RemoveDictElement(std::int32_t AKey)
{
    FMerged.Valid = false;
    FOverviewReportXMLFilesDict->Items().erase(AKey);
}

// Moves the files above AKey down by one: with 3 removed from 1 to 5, keys 4 and 5 become 3 and 4.
// AKey must be the key just freed, since a file still held there would be replaced.
void TOverviewReportHelper::UpdateDictKeys(std::int32_t AKey)
{
    FMerged.Valid = false;
    auto& items = FOverviewReportXMLFilesDict->Items();
    const std::int32_t maxKey = FOverviewReportXMLFilesDict->GetMaxKey();
    // Upwards, so that each target key has been vacated by the step before. Downwards, file 5
    // would overwrite file 4 before that one had moved.
    for (std::int32_t key = AKey + 1; key <= maxKey; ++key) {
        // extract takes the entry out of the map without destroying the file, so pointers handed
        // out by GetElement remain usable. A missing key gives an empty node and is skipped.
        auto node = items.extract(key);
        if (!node.empty())
            items[key - 1] = std::move(node.mapped());
    }
}

void TOverviewReportHelper::SwitchDictElements(std::int32_t AKey1, std::int32_t AKey2)
{
    // The merged texts are joined in key order and FMerged.Last names the file with the highest
    // key, so a swap can invalidate both.
    FMerged.Valid = false;
    FOverviewReportXMLFilesDict->SwitchElements(AKey1, AKey2);
}

void TOverviewReportHelper::ClearDict()
{
    // The header keeps the values of the removed files until the next addition or update; the
    // invalid state makes an addition start with a full rebuild.
    FMerged.Valid = false;
    FOverviewReportXMLFilesDict->Items().clear();
}

std::int32_t TOverviewReportHelper::DictElementsCount() const { return FOverviewReportXMLFilesDict->Count(); }

// AFileProp is always assigned, with null when the key is missing. The selection keeps ownership,
// so the pointer ends with the removal of its file.
bool TOverviewReportHelper::GetElement(std::int32_t AKey, TFileProp*& AFileProp) const
{
    const auto& items = FOverviewReportXMLFilesDict->Items();
    const auto it = items.find(AKey);
    AFileProp = it == items.end() ? nullptr : it->second.get();
    return AFileProp != nullptr;
}

// If several files share a serial, the one with the lowest key is found. AFileProp is null when
// the answer is false.
bool TOverviewReportHelper::GetElementFromSN(const QString& ASerialNumber, TFileProp*& AFileProp) const
{
    AFileProp = nullptr;
    for (const auto& item : FOverviewReportXMLFilesDict->Items()) {
        if (item.second->SerialNumber() == ASerialNumber) {
            AFileProp = item.second.get();
            return true;
        }
    }
    return false;
}

void TOverviewReportHelper::SetMergeAllFiles() { FOverviewReportXMLFilesDict->SetMergeAllFiles(); }

bool TOverviewReportHelper::HasXmlFilesToMerge() const
{
    TFileProp* file = nullptr;
    // Asks for the keys 1 to count one after the other, so it depends on the numbering without
    // gaps. A marked overview PDF does not count here, because it has no data.
    for (std::int32_t key = 1; key <= DictElementsCount(); ++key) {
        if (GetElement(key, file) && file->MergeFile() && file->HasData())
            return true;
    }
    return false;
}

bool TOverviewReportHelper::AllReportsCalPass(bool ACheckOnlyFilesToMerge) const
{
    return FOverviewReportXMLFilesDict->AllReportsCalPass(ACheckOnlyFilesToMerge);
}

// Rebuilds the header from nothing, over the readable files or just those of them marked for
// merging. The result stays in place: after a call with true, header and warnings describe the
// marked files until the next update or addition.
void TOverviewReportHelper::UpdateOverviewReportHeader(bool ACheckOnlyFilesToMerge)
{
    FOverviewReportHeader->Clear();
    FMerged = TMergedState{};
    for (const auto& item : FOverviewReportXMLFilesDict->Items()) {
        const TFileProp& file = *item.second;
        if (FOverviewReportXMLFilesDict->IsConsidered(file, ACheckOnlyFilesToMerge))
            MergeIntoHeader(file);
    }
    // Only the merge of every file in key order can be continued by an addition.
    const auto& items = FOverviewReportXMLFilesDict->Items();
    const std::int32_t count = FOverviewReportXMLFilesDict->Count();
    // A merge limited to marked files may lack some of the present ones, so AddDictElement must
    // not continue it and rebuilds instead.
    FMerged.Valid = !ACheckOnlyFilesToMerge && (count == 0 || FOverviewReportXMLFilesDict->GetMaxKey() == count);
    FMerged.Count = count;
    FMerged.Last = count == 0 ? nullptr : items.at(count).get();
    FinishHeader();
}

void TOverviewReportHelper::MergeIntoHeader(const TFileProp& AFile)
{
    TOverviewReportHeader& header = *FOverviewReportHeader;
    const THeaderData& data = AFile.HeaderData();
    // THeaderData holds the serial as it stands in the file; it is translated here so that the
    // header compares and shows the customer's form.
    header.SetSystemSN(procedure::CustomSerialNumbers().GetCustomSerialNumber(data.SystemSN()));
    header.SetUser(data.User());
    header.SetLocation(data.Location());
    header.SetPerformedBy(data.PerformedBy());
    header.SetApprovedBy(data.ApprovedBy());
    header.SetConfidenceLevel(data.ConfidenceLevel());
    header.SetTemperature(data.Temperature());
    header.SetHumidity(data.Humidity());
    header.SetCalDate(data.CalDate());
    // One failed file turns this false for the rest of the merge. It is gathered in FMerged
    // because the header takes the verdict once, in FinishHeader.
    FMerged.AllPass = FMerged.AllPass && data.CalPass();
    const core::TDateTime calDate = data.CalDate();
    if (calDate != 0) {
        // Kept apart from the header's earliest date, which starts at the present and so cannot
        // tell "no date" from "today". RebuildWarnings takes the age of the selection from this
        // one.
        FMerged.OldestCalDate = FMerged.HasCalDate ? std::min(FMerged.OldestCalDate, calDate) : calDate;
        FMerged.HasCalDate = true;
    }
}

void TOverviewReportHelper::FinishHeader()
{
    // The verdict has to be in the header before the warnings are built, since the
    // failed-calibration warning is read from there.
    FOverviewReportHeader->SetCalPass(FMerged.AllPass);
    RebuildWarnings();
}

void TOverviewReportHelper::RebuildWarnings()
{
    FWarningsList.clear();
    // An empty selection has nothing to warn about, whatever the cleared header says; its verdict,
    // for one, starts as false in Clear.
    if (DictElementsCount() == 0)
        return;
    const TOverviewReportHeader& header = *FOverviewReportHeader;
    const auto add = [this](bool ACondition, TWarningType AType) {
        if (ACondition && std::find(FWarningsList.cbegin(), FWarningsList.cend(), AType) == FWarningsList.cend())
            FWarningsList.push_back(AType);
    };
    // A month after a day grows with the day, so the oldest date decides for all of them.
    const bool allInInterval = !FMerged.HasCalDate
                               || OverviewDayOneMonthLater(core::DateOf(FMerged.OldestCalDate)) >= core::DateOf(core::Now());
    // The order of these calls is the order in which GetWarnings lists the texts.
    add(!header.CalPass(), wtCalStatus);
    add(header.MultipleUsers(), wtUsersMismatch);
    add(header.MultipleLocations(), wtLocationsMismatch);
    add(header.MultipleConfLevels(), wtConfLevelMismatch);
    add(header.MultipleTemps(), wtTemperatureMismatch);
    add(header.MultipleHumidity(), wtHumidityMismatch);
    add(header.MultipleCalDates(), wtCalDatesMismatch);
    add(!allInInterval, wtCalDateInterval);
    add(header.MultiplePerformedByUsers(), wtPerformedByUsersMismatch);
    add(header.MultipleApprovedByUsers(), wtApprovedByUsersMismatch);
}

// Not a plain getter: it rebuilds header and warnings for the marked files first, so FWarningsList
// matches the returned text afterwards. Each warning gives one line, for example "- did not pass
// calibration.", and no warnings give an empty text.
QString TOverviewReportHelper::GetWarnings()
{
    UpdateOverviewReportHeader(true);
    QString text;
    for (TWarningType warning : FWarningsList)
        text += QStringLiteral("- ") + GetWarningText(warning) + QStringLiteral("\r\n");
    return text;
}

// These texts continue the words "At least one unit" that CancelMerge puts in front of the list,
// so a new one must read on from there. A value without a case gives an empty text.
QString TOverviewReportHelper::GetWarningText(TWarningType AWarningType)
{
    switch (AWarningType) {
    case wtCalDateInterval: return QStringLiteral("has calibration date older than a month.");
    case wtCalDatesMismatch: return QStringLiteral("has different calibration date.");
    case wtLocationsMismatch: return QStringLiteral("was calibrated at a different location.");
    case wtUsersMismatch: return QStringLiteral("calibration was performed by a different user.");
    case wtCalStatus: return QStringLiteral("did not pass calibration.");
    case wtConfLevelMismatch: return QStringLiteral("has a different confidence level.");
    case wtTemperatureMismatch: return QStringLiteral("has a different temperature.");
    case wtHumidityMismatch: return QStringLiteral("has a different humidity.");
    case wtPerformedByUsersMismatch: return QStringLiteral("calibration was performed by a different user.");
    case wtApprovedByUsersMismatch: return QStringLiteral("calibration was approved by a different user.");
    }
    return QString();
}

// Short forms that stand on their own, without the leading words the long texts need. A new
// warning type needs an entry in both functions.
QString TOverviewReportHelper::GetWarningShortText(TWarningType AWarningType)
{
    switch (AWarningType) {
    case wtCalDateInterval: return QStringLiteral("calibration older than a month");
    case wtCalDatesMismatch: return QStringLiteral("calibration dates mismatch");
    case wtLocationsMismatch: return QStringLiteral("locations mismatch");
    case wtUsersMismatch: return QStringLiteral("users mismatch");
    case wtCalStatus: return QStringLiteral("calibration fail");
    case wtConfLevelMismatch: return QStringLiteral("confidence level mismatch");
    case wtTemperatureMismatch: return QStringLiteral("temperature mismatch");
    case wtHumidityMismatch: return QStringLiteral("humidity mismatch");
    case wtPerformedByUsersMismatch: return QStringLiteral("performed by users mismatch");
    case wtApprovedByUsersMismatch: return QStringLiteral("approved by users mismatch");
    }
    return QString();
}

// True means that the merge must not go on: nothing is marked, or the operator did not choose
// Ignore at the warnings. Without warnings it answers false and shows no dialog.
bool TOverviewReportHelper::CancelMerge()
{
    if (FOverviewReportXMLFilesDict->MergeFilesCount() == 0) {
        core::ShowMessageDialog(QStringLiteral("No files selected for merging."), core::mtWarning,
                                core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
        return true;
    }
    // Must come before the test of FWarningsList, because this call rebuilds the list for the
    // marked files; before it, the list may describe the whole selection.
    const QString warnings = GetWarnings();
    if (!FWarningsList.empty())
        return core::ShowMessageDialog(QStringLiteral("At least one unit\r\n") + warnings, core::mtWarning,
                                       core::TMsgDlgButtons{core::mbAbort, core::mbIgnore}, core::mrIgnore,
                                       core::sfNone)
               != core::mrIgnore;
    return false;
}

// Gathers the instruments of the whole selection, marked or not, each once. The list is a member
// that is emptied and refilled here, so a reference from an earlier call shows the new content and
// pointers to its devices become invalid.
const TExtDeviceList& TOverviewReportHelper::ExtDevicesUnion()
{
    FExtDevicesUnion.clear();
    for (const auto& item : FOverviewReportXMLFilesDict->Items()) {
        for (const auto& device : item.second->ExtDevices()) {
            const bool known = std::any_of(FExtDevicesUnion.cbegin(), FExtDevicesUnion.cend(), [&](const auto& AKnown) {
                return instruments::TExtDeviceDataComparer::Compare(*AKnown, *device) == 0;
            });
            if (known)
                continue;
            auto copy = std::make_unique<instruments::TExtDevice>();
            copy->Assign(*device);
            // The firmware and hardware versions are set one by one after Assign, so the copy has
            // them without depending on what Assign covers.
            copy->SetFWVer(device->FWVer());
            copy->SetHWVer(device->HWVer());
            FExtDevicesUnion.push_back(std::move(copy));
        }
    }
    // Stable, so instruments that the comparer ranks equal stay in the order in which the files
    // brought them.
    std::stable_sort(FExtDevicesUnion.begin(), FExtDevicesUnion.end(),
                     [this](const auto& ALeft, const auto& ARight) { return FExcDevicesComparer(*ALeft, *ARight); });
    return FExtDevicesUnion;
}

// Works in two steps: the newest entry of the directory, then the newest matching result file
// inside it. If that entry has no such file, the answer is empty; older folders are not tried. The
// result is relative to ADirectory, in the form "folder/file.xml".
QString TOverviewReportHelper::GetLastModifiedFileName(const QString& ADirectory) const
{
    const QDir directory(ADirectory);
    QFileInfo newestEntry;
    for (const QFileInfo& entry :
         directory.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        // A default QFileInfo does not exist, which marks "none yet". With equal times the first
        // by name stays, because a later entry has to be strictly newer.
        if (!newestEntry.exists() || entry.lastModified() > newestEntry.lastModified())
            newestEntry = entry;
    }
    if (!newestEntry.exists())
        return QString();
    // The shorter prefix also matches names containing "ReportISO17025", so with the option off
    // both kinds of file can be chosen.
    const QString prefix = core::CalOptions().ISO17025CalibrationEnabled() ? QStringLiteral("ReportISO17025")
                                                                         : QStringLiteral("Report");
    QFileInfo newestFile;
    for (const QFileInfo& file : QDir(newestEntry.filePath())
                                     .entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        if (file.fileName().contains(prefix)
            && (!newestFile.exists() || file.lastModified() > newestFile.lastModified()))
            newestFile = file;
    }
    if (!newestFile.exists())
        return QString();
    return newestEntry.fileName() + QLatin1Char('/') + newestFile.fileName();
}

// ---------------------------------------------------------------------------------------------
// The overview outputs

namespace {

const QString OverviewCounterToken = QStringLiteral("%counter");
// Has to be removed before the plain token: "Report-%counter" then becomes "Report", where the
// other order would leave "Report-".
const QString OverviewDashCounterToken = QStringLiteral("-%counter");

[[noreturn]] void RaiseInvalidOverviewReportType()
{
    throw core::Exception(QStringLiteral("Invalid Overview report type."));
}

QString OverviewReportExtension(TOverviewReportType AOverviewReportType)
{
    switch (AOverviewReportType) {
    case ortPDF:
        return QStringLiteral(".pdf");
    case ortArchive:
        return QStringLiteral(".zip");
    default:
        RaiseInvalidOverviewReportType();
    }
}

QString OverviewJoinPath(const QString& AFolder, const QString& AName)
{
    return core::IncludeTrailingPathDelimiter(AFolder) + AName;
}

// Closes an open archive without writing it when the archive was not closed on purpose.
class TOverviewZipArchive {
public:
    explicit TOverviewZipArchive(const QString& AFileName) : FFileName(AFileName)
    {
        int error = 0;
        // An archive already at this path is started empty and not added to. libzip writes the
        // file on closing, so up to Close the old one is still on the disk.
        FArchive = zip_open(QFile::encodeName(AFileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!FArchive) {
            zip_error_t zipError;
            zip_error_init_with_code(&zipError, error);
            // Copied into a QString before zip_error_fini, which releases the text it points to.
            const QString reason = QString::fromUtf8(zip_error_strerror(&zipError));
            zip_error_fini(&zipError);
            throw core::Exception(QStringLiteral("Cannot create the archive ") + AFileName + QStringLiteral(": ") + reason);
        }
    }
    ~TOverviewZipArchive()
    {
        // Reached when an exception left the archive open, or when Close failed. Discarding drops
        // the pending entries, so a broken run does not write a partial archive.
        if (FArchive)
            zip_discard(FArchive);
    }
    // A copy would hold the same handle, and both destructors would discard it.
    TOverviewZipArchive(const TOverviewZipArchive&) = delete;
    TOverviewZipArchive& operator=(const TOverviewZipArchive&) = delete;

    void AddFile(const QString& ASourceFile, const QString& AEntryName)
    {
        // Start 0 and length -1 take the file up to its end. The content is read when the archive
        // is closed, so the source file must stay in place until then, and a read error can appear
        // as late as in Close.
        zip_source_t* source = zip_source_file(FArchive, QFile::encodeName(ASourceFile).constData(), 0, -1);
        if (!source)
            Raise(QStringLiteral("Cannot add ") + ASourceFile);
        if (zip_file_add(FArchive, AEntryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // After a successful add the archive owns the source and releases it; only when the
            // add fails is it still ours to free.
            zip_source_free(source);
            Raise(QStringLiteral("Cannot add ") + ASourceFile);
        }
    }
    void Close()
    {
        // A failed zip_close leaves the archive open, so the pointer is kept on that path and the
        // destructor discards it. After success the handle is gone, and the null below keeps the
        // destructor away from it.
        if (zip_close(FArchive) < 0)
            Raise(QStringLiteral("Cannot write the archive ") + FFileName);
        FArchive = nullptr;
    }

private:
    [[noreturn]] void Raise(const QString& AText) const
    {
        // The reason is the last error stored in the archive, so this has to run while the archive
        // is still open.
        throw core::Exception(AText + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(FArchive)));
    }

    QString FFileName;
    zip_t* FArchive = nullptr;
};

} // namespace

TOverviewReportGenerator::TOverviewReportGenerator() : FOverviewReportHelper(std::make_unique<TOverviewReportHelper>())
{
}

TOverviewReportGenerator::~TOverviewReportGenerator() = default;

// Copies prefix, format and both folders from the options. Later changes to the options are not
// seen until the next call, and folders set with SetFileLocation are overwritten by it.
void TOverviewReportGenerator::Init()
{
    const core::TCalOptions& options = core::CalOptions();
    FOverviewReportPrefixFileName = options.OverviewPDFReportFilePrefix();
    FOverviewReportFormat = options.OverviewPDFReportFormat();
    FOverviewPDFReportLocation = options.OverviewPDFReportFolder();
    FOverviewArchiveReportLocation = options.OverviewArchiveReportFolder();
}

QString TOverviewReportGenerator::GetFileLocation(TOverviewReportType AOverviewReportType) const
{
    switch (AOverviewReportType) {
    case ortPDF:
        return FOverviewPDFReportLocation;
    case ortArchive:
        return FOverviewArchiveReportLocation;
    default:
        RaiseInvalidOverviewReportType();
    }
}

void TOverviewReportGenerator::SetFileLocation(TOverviewReportType AOverviewReportType, const QString& AFileLocation)
{
    switch (AOverviewReportType) {
    case ortPDF:
        FOverviewPDFReportLocation = AFileLocation;
        break;
    case ortArchive:
        FOverviewArchiveReportLocation = AFileLocation;
        break;
    default:
        RaiseInvalidOverviewReportType();
    }
}

void TOverviewReportGenerator::SetMergeAllFiles() { FOverviewReportHelper->SetMergeAllFiles(); }

// Finds the lowest counter whose name is free in the folder; 0 means that the name without a
// counter is free. With "Report-%counter", an existing "Report.pdf" leads to 1, and
// "Report-1_fail.zip" beside it leads to 2.
std::int32_t TOverviewReportGenerator::FreeOverviewReportCounter(const QString& AFileLocation,
                                                                 const QString& ANamePattern) const
{
    QString candidate = ANamePattern;
    candidate.remove(OverviewDashCounterToken);
    // A "%counter" without a dash before it stands for nothing while no counter is needed.
    candidate.remove(OverviewCounterToken);
    const QDir folder(AFileLocation);
    const auto taken = [&folder](const QString& AName) {
        // PDF and archive, passed or failed, share one numbering. A number used by one of the four
        // is skipped, so the two outputs of a run can bear the same name.
        for (const char* ending : {".pdf", "_fail.pdf", ".zip", "_fail.zip"}) {
            if (QFileInfo::exists(folder.filePath(AName + QLatin1String(ending))))
                return true;
        }
        return false;
    };
    std::int32_t counter = 0;
    while (taken(candidate)) {
        ++counter;
        candidate = ANamePattern;
        candidate.replace(OverviewCounterToken, QString::number(counter));
    }
    return counter;
}

QString TOverviewReportGenerator::GetNextOverviewReportFileName(const QString& AFileLocation,
                                                                bool AIncludeCounter) const
{
    const QString prefix =
        FOverviewReportPrefixFileName.isEmpty() ? QStringLiteral("OverviewReport") : FOverviewReportPrefixFileName;
    const QString filePrefixToken = QStringLiteral("%filePrefix");
    const QString systemSNToken = QStringLiteral("%systemSN");
    QString name = FOverviewReportFormat;
    // A format made of date parts alone would not show what the file is, so the prefix goes in
    // front: the format "%yyyy" with the prefix "Overview" becomes "Overview-%yyyy".
    if (!name.contains(filePrefixToken, Qt::CaseInsensitive) && !name.contains(systemSNToken, Qt::CaseInsensitive))
        name = prefix + QLatin1Char('-') + name;

    name.replace(filePrefixToken, prefix);
    TOverviewReportHeader& header = FOverviewReportHelper->OverviewReportHeader();
    // The prefix also stands in for the serial when the selection has no system serial or several,
    // since a joined "A, B" would not name one system.
    QString serial = prefix;
    if (!header.SystemSN().isEmpty() && !header.MultipleSystemSN()) {
        // The serial comes from the result files: it names a file, so it may not name a folder.
        serial = TReportGenerator2::ConvertUnsafeFileNameCharacters(
            procedure::CustomSerialNumbers().GetCustomSerialNumber(header.SystemSN()));
    }
    name.replace(systemSNToken, serial);
    const core::TDateTime now = core::Now();
    // The four-digit year goes first. Replacing "%yy" first would also hit the start of "%yyyy"
    // and leave a stray "yy" behind the two digits.
    for (const char* token : {"%yyyy", "%yy", "%mm", "%dd"})
        name.replace(QLatin1String(token), core::ExpandDateTemplate(QLatin1String(token), now, true));

    if (name.contains(OverviewCounterToken, Qt::CaseInsensitive)) {
        // Asked last, because the search compares with real files and needs prefix, serial and
        // date already filled in.
        const std::int32_t counter = FreeOverviewReportCounter(AFileLocation, name);
        if (!AIncludeCounter) {
            name.remove(OverviewCounterToken);
        } else if (counter > 0) {
            name.replace(OverviewCounterToken, QString::number(counter));
        } else {
            name.remove(OverviewDashCounterToken);
            name.remove(OverviewCounterToken);
        }
    }
    return name;
}

QString TOverviewReportGenerator::FailSuffix() const
{
    // The verdict covers the marked files alone. The overview PDF added later has no data and does
    // not change it, so the name stays the same between writing the PDF, adding it and writing the
    // archive as long as the marks are left alone.
    if (core::CalOptions().UseFailSuffixForPDFReports() && !FOverviewReportHelper->AllReportsCalPass(true))
        return QStringLiteral("_fail");
    return QString();
}

QString TOverviewReportGenerator::OverviewReportFilePath(TOverviewReportType AOverviewReportType) const
{
    const QString extension = OverviewReportExtension(AOverviewReportType);
    return OverviewJoinPath(GetFileLocation(AOverviewReportType), FOverviewReportName + FailSuffix() + extension);
}

bool TOverviewReportGenerator::CheckFilePathAndNameValid(TOverviewReportType AOverviewReportType)
{
    // The name that will be written, "_fail" included, so that an earlier failed overview of
    // that name is not replaced unasked.
    const QString path = OverviewReportFilePath(AOverviewReportType);
    const QString folder = QFileInfo(path).absolutePath();
    // The location itself is tested, because an absolute folder is obtained even from an empty
    // one. Without this the overview could land in a folder nobody chose.
    if (QFileInfo(folder).isDir() && GetFileLocation(AOverviewReportType).isEmpty()) {
        core::ShowMessageDialog(QStringLiteral("The file path is empty."), core::mtError, core::TMsgDlgButtons{core::mbOK},
                                core::mrOk, core::sfNone);
        return false;
    }
    // The folder is created during the check, before the operator has answered the overwrite
    // question below.
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    if (QFileInfo::exists(path)) {
        return core::ShowMessageDialog(QStringLiteral("File with this name already exists. Do you want to overwrite it?"),
                                       core::mtWarning, core::mbYesNo, core::mrYes, core::sfNone)
               == core::mrYes;
    }
    return true;
}

// Builds one document from the overview page and the report of each marked result file. AStartTime
// is set first, so the caller can measure the whole run.
void TOverviewReportGenerator::CreatePDFOverviewReportFile(const QString& AFileSaveLocation, core::TDateTime& AStartTime)
{
    AStartTime = core::Now();
    auto generator = std::make_unique<TReportGenerator2>();
    const QString target = OverviewJoinPath(AFileSaveLocation, FOverviewReportName + FailSuffix() + QStringLiteral(".pdf"));

    TOverviewReport& overview = generator->OverviewReport();
    overview.SetOverviewReportHelper(FOverviewReportHelper.get());
    overview.SetMergedReportCalPass(FOverviewReportHelper->AllReportsCalPass(true));
    overview.SetCertificateNumber(FOverviewReportName);
    // Hands over the address of the helper's own list and not a copy, so ExtDevicesUnion should
    // not be called again before the export is done.
    overview.SetExternalDevices(&FOverviewReportHelper->ExtDevicesUnion());
    // The overview page comes before the loop because the device reports are to follow it in the
    // document.
    generator->CreateFirstPageOverviewPDF(target);

    core::TCalOptions& options = core::CalOptions();
    const core::TCalUser* user = options.CalUsers().SelectedCalUser();
    for (const auto& item : FOverviewReportHelper->Files().Items()) {
        const TFileProp& file = *item.second;
        // A mark is not enough here: an overview PDF from an earlier run can be marked too, but
        // has no result data to print.
        if (!file.MergeFile() || !file.HasData())
            continue;
        // One generator serves the whole loop; file, signature and logo are set anew before each
        // report. Without a selected user the signature name is emptied.
        generator->DeviceReport().SetXMLFileName(file.FilePath() + file.FileName());
        generator->DeviceReport().SetSignatureFileName(user ? user->SignatureFileName : QString());
        generator->SetLogoFileName(options.CustomLogoFilename());
        generator->CreateDeviceReportPDF(AFileSaveLocation, false);
    }
    // Exported once, after the loop, so that the pages gathered before end up in a single
    // document.
    generator->ExportPDF();
}

void TOverviewReportGenerator::AddPDFOverviewToDict()
{
    const QString path = OverviewJoinPath(FOverviewPDFReportLocation, FOverviewReportName + FailSuffix() + QStringLiteral(".pdf"));
    // The mark makes CreateArchiveOverviewFile pack the PDF, so this step belongs between writing
    // the PDF and writing the archive. If the name is already in the selection, AddDictElement
    // gives null and the existing entry keeps its mark.
    if (TFileProp* file = FOverviewReportHelper->AddDictElement(path))
        file->SetMergeFile(true);
}

void TOverviewReportGenerator::CreateArchiveOverviewFile(core::TDateTime& AStartTime)
{
    AStartTime = core::Now();
    const QString path =
        OverviewJoinPath(FOverviewArchiveReportLocation, FOverviewReportName + FailSuffix() + QStringLiteral(".zip"));
    TOverviewZipArchive archive(path);
    for (const auto& item : FOverviewReportHelper->Files().Items()) {
        const TFileProp& file = *item.second;
        // Data is not required here, unlike in the PDF: a marked overview PDF or unreadable result
        // file is packed as it is.
        if (file.MergeFile())
            archive.AddFile(file.FilePath() + file.FileName(), file.FileName());
    }
    // This is where the archive gets written. If an exception leaves the loop earlier, the
    // destructor discards the entries instead.
    archive.Close();
}

} // namespace velmora::reports
