// Reading a result file into the report model: the header and its lines, the sections in file
// order, the group connections sorted by sort index, and the certificate number and calibration
// date as the certificates print them.
#include "reports/ReportDataUnit.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/settings/ExtDevice.h"
#include "procedure/CustomSerialNumbersDict.h"
#include "procedure/ISOCalibrationDescriptionsUnit.h"
#include "reports/OverviewReportHelperUnit.h"

#include <algorithm>
#include <cmath>

namespace velmora::reports {
namespace {

// Turns a result file into the data that certificates, workbooks and overviews print. InitReport
// loads the XML, checks its root and hands it to ReadReport, which fills the header, then the
// motherboard and channel sections, then the connections that tie groups of one name together
// across sections; the header lines come last, from the finished header. The connections hold
// plain pointers into the sections, so they are cleared before them and rebuilt after them. The
// overview's InitReport works without XML: it copies values from a helper, which must be set
// first, and from an optional instrument list.
QString ReportReadText(core::TXMLSetup& AXml, core::TVzNode* AParent, const QString& AName,
                       const QString& ADefault = QString())
{
    QString value;
    AXml.ReadString(AParent, AName, value, ADefault);
    return value;
}

// A date and time as the result files store it ("dd.mm.yyyy hh:nn:ss").
QString ReportDateDMY(core::TDateTime AValue)
{
    return core::FormatDateTime(QStringLiteral("dd.mm.yyyy"), AValue, core::DMYFormatSettings());
}

// Tells of a failed parse by returning false, so that callers can keep the stored text. It shares
// its settings with ReportDateDMY, so day and month cannot change places between reading and
// printing.
bool ReportTryDateTime(const QString& AText, core::TDateTime& AValue)
{
    return core::TryStrToDateTime(AText, AValue, core::DMYFormatSettings());
}

} // namespace

// --- lines

void TExtDeviceDesc::ReadXML(core::TXMLSetup& AXml, core::TVzNode* ANode)
{
    Company = ReportReadText(AXml, ANode, QStringLiteral("DeviceCompany"));
    Name = ReportReadText(AXml, ANode, QStringLiteral("DeviceName"));
    Description = ReportReadText(AXml, ANode, QStringLiteral("DeviceDescription"));
    SerialNumber = ReportReadText(AXml, ANode, QStringLiteral("DeviceSerial"));
    // The "/" marks a missing value in these two fields; the fields above are left empty instead.
    CertificateNo = ReportReadText(AXml, ANode, QStringLiteral("CertificateNo"), QStringLiteral("/"));
    DueDate = ReportReadText(AXml, ANode, QStringLiteral("DueDate"), QStringLiteral("/"));
}

void THeaderEnteries::AddEntry(const QString& AName, const QString& AValue)
{
    // Lines without a value are dropped, so an entry has no fixed index and Count() can be lower
    // than the number of calls. Add, in contrast, keeps a line with an empty value.
    if (!AValue.isEmpty())
        FItems.push_back(std::make_unique<THeaderLine>(AName, AValue));
}

// With customer number "C7" on the list for serial "1234" the result is "C7 (1234)".
QString SerialNumberDisplayText(const QString& ASerialNumber)
{
    // An empty serial has to stay empty: AddEntry then leaves out the whole line.
    if (ASerialNumber.isEmpty())
        return QString();
    const procedure::TCustomSerialNumbersDict& list = procedure::CustomSerialNumbers();
    if (list.HasCustomSerialNumber(ASerialNumber))
        return list.GetCustomSerialNumber(ASerialNumber) + QStringLiteral(" (") + ASerialNumber + QLatin1Char(')');
    return ASerialNumber;
}

// --- header

THeaderSection::THeaderSection()
    : ProtocolName(procedure::TISO17025Descriptions::GetCalProtocolName(procedure::cpUndefined)),
      FCertificateNo(QStringLiteral("/")), FCalibrationDateFormat(QStringLiteral("%dd.%mm.%yyyy %hh:%nn:%ss"))
{
}

// When the dictionary gives "C7" for the serial, a stored "1234-2024-07" becomes "C7-2024-07". The
// text is worked out on each call, so a later change of SerialNumber or of the ISO flag takes
// effect at once.
QString THeaderSection::CertificateNo() const
{
    if (IsISO17025Calibration || FCertificateNo.isEmpty())
        return FCertificateNo;
    const QStringList parts = FCertificateNo.split(QLatin1Char('-'));
    QString result = procedure::CustomSerialNumbers().GetCustomSerialNumber(SerialNumber);
    // Starts at 1 because part 0 is the one the serial replaces. A number without a "-", such as
    // the default "/", has just that part, and the result is then the serial alone.
    for (qsizetype i = 1; i < parts.size(); ++i)
        result += QLatin1Char('-') + parts.at(i);
    return result;
}

// ReadHeader has already put the date through the file's own template, so it is parsed a second
// time here. "05.03.2024 14:30:00" gives "05.03.2024"; a text that does not parse comes back as
// stored.
QString THeaderSection::CalibrationDate() const
{
    core::TDateTime moment = 0;
    if (IsISO17025Calibration && ReportTryDateTime(FCalibrationDate, moment))
        return ReportDateDMY(moment);
    return FCalibrationDate;
}

// TCertificateDataSets::HeaderFontColor compares this text with its own "PASS", so a change of
// wording has to be made in both places.
QString THeaderSection::CalibrationStatus() const
{
    return CalibrationPass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

// Overwrites the fields and rebuilds the two lists ExtDevices and CustomFields. HeaderEntries is
// not touched: BuildHeaderEntries makes it afterwards.
void THeaderSection::ReadHeader(core::TXMLSetup& AXml, core::TVzNode* AHeaderNode)
{
    core::TVzNode* general = AXml.FindNode(AHeaderNode, QStringLiteral("General"));
    Temperature = ReportReadText(AXml, general, QStringLiteral("Temperature"));
    Humidity = ReportReadText(AXml, general, QStringLiteral("Humidity"));
    FCalibrationDate = ReportReadText(AXml, general, QStringLiteral("Time"));
    FCalibrationDateFormat =
        ReportReadText(AXml, general, QStringLiteral("CalibrationDateFormat"), QStringLiteral("%dd.%mm.%yyyy %hh:%nn:%ss"));
    core::TDateTime moment = 0;
    // The stored time is printed anew with the template from the file, so the template has to be
    // read before this step. A time that does not parse is kept as read.
    if (ReportTryDateTime(FCalibrationDate, moment))
        FCalibrationDate = core::ExpandDateTemplate(FCalibrationDateFormat, moment, true);
    FCertificateNo = ReportReadText(AXml, general, QStringLiteral("CertificateNo"), QStringLiteral("/"));
    VLMCalVer = ReportReadText(AXml, general, QStringLiteral("Version"));

    core::TVzNode* user = AXml.FindNode(AHeaderNode, QStringLiteral("User"));
    PerformedBy = ReportReadText(AXml, user, QStringLiteral("CalibratedBy"));
    PreparedBy = ReportReadText(AXml, user, QStringLiteral("PreparedBy"));
    Location = ReportReadText(AXml, user, QStringLiteral("Location"));
    DBUser = ReportReadText(AXml, user, QStringLiteral("DBUser"));

    core::TVzNode* procedureNode = AXml.FindNode(AHeaderNode, QStringLiteral("Procedure"));
    ProcedureName = ReportReadText(AXml, procedureNode, QStringLiteral("Name"));
    ProcedureVersion = ReportReadText(AXml, procedureNode, QStringLiteral("Version"));
    ConfidenceLevel = ReportReadText(AXml, procedureNode, QStringLiteral("ConfLevel"));
    FoundLeft = ReportReadText(AXml, procedureNode, QStringLiteral("FoundLeft"));
    UserComment = ReportReadText(AXml, procedureNode, QStringLiteral("UserComment"));
    ProtocolName = ReportReadText(AXml, procedureNode, QStringLiteral("ProtocolName"),
                                  procedure::TISO17025Descriptions::GetCalProtocolName(procedure::cpUndefined));
    std::int32_t isoVersion = 0;
    AXml.ReadInteger(procedureNode, QStringLiteral("ISO17025CalibrationVersion"), isoVersion, 0);
    // Only the value 1 marks an ISO 17025 calibration; a missing value reads as 0 and gives false,
    // and so would 2. CertificateNo() and CalibrationDate() both branch on this flag.
    IsISO17025Calibration = isoVersion == 1;

    core::TVzNode* module = AXml.FindNode(AHeaderNode, QStringLiteral("Module"));
    ModuleName = ReportReadText(AXml, module, QStringLiteral("Name"));
    DeviceName = ReportReadText(AXml, module, QStringLiteral("DeviceName"));
    FullDeviceName = ReportReadText(AXml, module, QStringLiteral("FullDeviceName"));
    // A file without this flag counts as failed, so incomplete data does not print as PASS.
    AXml.ReadBoolean(module, QStringLiteral("CalibrationPass"), CalibrationPass, false);
    AXml.ReadInteger(module, QStringLiteral("NumOfChannels"), NumOfChannels, 1);
    AXml.ReadBoolean(module, QStringLiteral("HasBivane"), HasBivane, false);
    SerialNumber = ReportReadText(AXml, module, QStringLiteral("SN"));
    MotherboardSN = ReportReadText(AXml, module, QStringLiteral("MotherboardSN"));
    SystemSN = ReportReadText(AXml, module, QStringLiteral("SystemSN"));
    Slot = ReportReadText(AXml, module, QStringLiteral("Slot"));
    HWVersion = ReportReadText(AXml, module, QStringLiteral("HWVersion"));
    FWVersion = ReportReadText(AXml, module, QStringLiteral("FWVersion"));
    AdjustmentDate = ReportReadText(AXml, module, QStringLiteral("AdjustmentDate"));
    AXml.ReadInteger(module, QStringLiteral("DeviceID"), DeviceID, 0);

    // Cleared even when the element is missing, so that a second reading does not keep the
    // instruments of the file before.
    ExtDevices.clear();
    if (core::TVzNode* devices = AXml.FindNode(AHeaderNode, QStringLiteral("ExternalDevices"))) {
        for (std::int32_t i = 0; i < AXml.GetChildCount(devices); ++i) {
            auto device = std::make_unique<TExtDeviceDesc>();
            // Each child is taken as an instrument, whatever its node name.
            device->ReadXML(AXml, AXml.GetChild(devices, i));
            ExtDevices.push_back(std::move(device));
        }
    }
    CustomFields.Clear();
    if (core::TVzNode* custom = AXml.FindNode(AHeaderNode, QStringLiteral("Custom"))) {
        for (std::int32_t i = 0; i < AXml.GetChildCount(custom); ++i) {
            core::TVzNode* field = AXml.GetChild(custom, i);
            // Add keeps a field whose value is empty, so CustomFields mirrors the file. Such a
            // field is dropped later, when BuildHeaderEntries passes it through AddEntry.
            CustomFields.Add(std::make_unique<THeaderLine>(ReportReadText(AXml, field, QStringLiteral("Name")),
                                                           ReportReadText(AXml, field, QStringLiteral("Value"))));
        }
    }
}

// --- groups and sections

void TTestGroup::PrepareColumns()
{
    // Starting from an empty list lets the same group be prepared again for another printing
    // without doubling its captions.
    Columns.clear();
    if (Tests.empty())
        return;
    // The first row speaks for the whole group: its captions and units head the values of the
    // other rows too.
    const TTestData& first = *Tests.front();
    // Asks for indexes 0 to 10, so there are at most 11 captions. An empty caption is passed over
    // and does not end the search.
    for (int i = 0; i <= 10; ++i) {
        QString caption = first.GetRealHeaderString(i);
        if (caption.isEmpty())
            continue;
        const QString unit = first.GetRealUnitString(i);
        if (!unit.isEmpty())
            caption += QStringLiteral(" [") + unit + QLatin1Char(']');
        Columns.append(caption);
    }
}

void TTestGroup::Sort()
{
    // A stable sort: the comparer's tolerance on numbers is not a strict weak order in every case,
    // and a merge sort never leaves the range on such input.
    const TTestComparer comparer;
    std::stable_sort(Tests.begin(), Tests.end(),
                     [&comparer](const std::unique_ptr<TTestData>& ALeft, const std::unique_ptr<TTestData>& ARight) {
                         // Rows that compare as equal give false both ways round and so keep the
                         // order they had.
                         return comparer.Compare(*ALeft, *ARight) < 0;
                     });
}

// The pointer belongs to the section. It stays valid when more groups are added, since the vector
// holds them through unique_ptr and moves only those.
TTestGroup* TChannelSection::FindGroupByName(const QString& AGroupName) const
{
    for (const auto& group : TestGroups)
        if (group->Name == AGroupName)
            return group.get();
    return nullptr;
}

TTestGroup& TChannelSection::AddGroup(const QString& AName, std::int32_t ASortIndex)
{
    // Groups are looked up by name everywhere, and FindGroupByName stops at the first hit, so the
    // rows of a second group with the same name would never be reached.
    if (FindGroupByName(AName))
        throw core::Exception(QStringLiteral("Group already exists!"));
    TestGroups.push_back(std::make_unique<TTestGroup>(AName, ASortIndex));
    return *TestGroups.back();
}

void TChannelSection::RemoveEmptyGroups()
{
    // This destroys the empty groups, so a pointer to one of them from FindGroupByName must not be
    // used afterwards.
    std::erase_if(TestGroups, [](const std::unique_ptr<TTestGroup>& AGroup) { return AGroup->Tests.empty(); });
}

void TGroupChannelConnectionList::AddConnection(const QString& AGroupName, TChannelSection* AChannel,
                                                std::int32_t ASortIndex)
{
    // A null channel or a section without the group is ignored, so each channel that enters a
    // connection has a group of that name at this moment.
    if (!AChannel || !AChannel->FindGroupByName(AGroupName))
        return;
    TGroupChannelConnection* connection = nullptr;
    for (const auto& item : FItems)
        if (item->GroupName == AGroupName) {
            connection = item.get();
            break;
        }
    // Only the first section with this name sets the sort index: with 100 from the first and 200
    // from the second, 100 stays.
    if (!connection) {
        FItems.push_back(std::make_unique<TGroupChannelConnection>());
        connection = FItems.back().get();
        connection->GroupName = AGroupName;
        connection->SortIndex = ASortIndex;
    }
    // A channel listed twice would have its rows printed twice under the group.
    if (std::find(connection->Channels.begin(), connection->Channels.end(), AChannel) == connection->Channels.end())
        connection->Channels.push_back(AChannel);
}

void TGroupChannelConnectionList::Sort()
{
    // Stable, so groups that share a sort index keep the order in which they were first seen.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const std::unique_ptr<TGroupChannelConnection>& ALeft,
                        const std::unique_ptr<TGroupChannelConnection>& ARight) {
                         return ALeft->SortIndex < ARight->SortIndex;
                     });
}

// --- the report

TDeviceReport::TDeviceReport() = default;

TDeviceReport::~TDeviceReport()
{
    // The connections point into the sections: drop them first.
    TestGroups.Clear();
}

void TDeviceReport::InitReport()
{
    core::TXMLSetup xml;
    xml.LoadXMLDocument(FXMLFileName);
    core::TVzNode* root = xml.StartNode();
    // This check and the version check come before ReadReport clears anything, so a foreign file
    // leaves the former data in place.
    if (!root || xml.GetNodeName(root) != QLatin1String("Velmora"))
        return;
    if (xml.GetAttr(root, QStringLiteral("Version")).toString() != QLatin1String("1.0"))
        return;
    ReadReport(xml, root);
    // Comes last because the lines are made from the finished header. A direct call of ReadReport
    // leaves the former lines standing.
    BuildHeaderEntries();
}

void TDeviceReport::ReadReport(core::TXMLSetup& AXml, core::TVzNode* AStartNode)
{
    // The connections refer to the sections: both go together, so that a reading that fails
    // half-way leaves no connection to a freed section.
    TestGroups.Clear();
    Channels.clear();
    // Has to be read before the channels, which take HasBivane from it.
    Header.ReadHeader(AXml, AXml.FindNode(AStartNode, QStringLiteral("Header")));
    // The motherboard section goes first, wherever its element stands in the file, so its sort
    // index wins for a group name it shares with a channel.
    if (core::TVzNode* motherboard = AXml.FindNode(AStartNode, QStringLiteral("Motherboard"))) {
        auto section = std::make_unique<TChannelSection>();
        section->ChannelName = QStringLiteral("Motherboard");
        section->ReadXML(AXml, motherboard);
        Channels.push_back(std::move(section));
    }
    for (std::int32_t i = 0; i < AXml.GetChildCount(AStartNode); ++i) {
        core::TVzNode* node = AXml.GetChild(AStartNode, i);
        if (AXml.GetNodeName(node) != QLatin1String("Channel"))
            continue;
        auto section = std::make_unique<TChannelSection>();
        // Without a "Name" attribute, an "Index" of 3 gives "Channel 3".
        section->ChannelName = AXml.HasAttr(node, QStringLiteral("Name"))
                                   ? AXml.GetAttr(node, QStringLiteral("Name")).toString()
                                   : QStringLiteral("Channel ") + AXml.GetAttr(node, QStringLiteral("Index")).toString();
        section->HasBivane = Header.HasBivane;
        section->ReadXML(AXml, node);
        Channels.push_back(std::move(section));
    }
    BuildGroupConnections();
}

void TDeviceReport::BuildGroupConnections()
{
    TestGroups.Clear();
    // The order of the sections becomes the order of the channels within each connection, and so
    // the order in which a group prints them.
    for (const auto& section : Channels)
        for (const auto& group : section->TestGroups)
            TestGroups.AddConnection(group->Name, section.get(), group->SortIndex);
    TestGroups.Sort();
}

void TDeviceReport::BuildHeaderEntries()
{
    // The order of these calls is the order of the printed lines, apart from those left out for an
    // empty value.
    THeaderEnteries& entries = Header.HeaderEntries;
    entries.Clear();
    entries.AddEntry(QStringLiteral("Unit under test"), Header.ModuleName);
    entries.AddEntry(QStringLiteral("Serial number"), SerialNumberDisplayText(Header.SerialNumber));
    entries.AddEntry(QStringLiteral("Hardware version"), Header.HWVersion);
    entries.AddEntry(QStringLiteral("Firmware version"), Header.FWVersion);
    entries.AddEntry(QStringLiteral("System SN"), SerialNumberDisplayText(Header.SystemSN));
    entries.AddEntry(QStringLiteral("Motherboard number"), SerialNumberDisplayText(Header.MotherboardSN));
    entries.AddEntry(QStringLiteral("Slot"), Header.Slot);
    entries.AddEntry(QStringLiteral("Procedure name"), Header.ProcedureName);
    entries.AddEntry(QStringLiteral("Procedure version"), Header.ProcedureVersion);
    entries.AddEntry(QStringLiteral("Confidence level"), Header.ConfidenceLevel);
    entries.AddEntry(QStringLiteral("Temperature"), Header.Temperature);
    entries.AddEntry(QStringLiteral("Humidity"), Header.Humidity);
    entries.AddEntry(QStringLiteral("Performed by"), Header.PerformedBy);
    entries.AddEntry(QStringLiteral("Tray prepared by"), Header.PreparedBy);
    entries.AddEntry(QStringLiteral("Location"), Header.Location);
    entries.AddEntry(QStringLiteral("Calibration date"), Header.CalibrationDate());
    // The certificate finds this line by its exact name in order to colour it, so the words must
    // match CertificateStatusName.
    entries.AddEntry(QStringLiteral("Calibration status"), Header.CalibrationStatus());
    entries.AddEntry(QStringLiteral("State"), Header.FoundLeft);
    for (const auto& field : Header.CustomFields)
        entries.AddEntry(field->Name, field->Value);
}

// --- the overview's first page

void TOverviewReportDesc::ParseFileProp(const TFileProp& AFileProp)
{
    ModuleName = AFileProp.ModuleName();
    SerialNumber = AFileProp.SerialNumber();
    CertificateNumber = AFileProp.CertificateNumber();
    CalDate = ReportDateDMY(AFileProp.HeaderData().CalDate());
    // OverviewReportColors compares this text with "PASS"; with another spelling, passed lines
    // would print in red.
    CalStatus = AFileProp.HeaderData().CalPass() ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

TOverviewReport::TOverviewReport() = default;

TOverviewReport::~TOverviewReport() = default;

// The file lines are appended without clearing OverviewReportData, which is why the object has to
// be fresh: a second call would list the files again.
void TOverviewReport::InitReport()
{
    if (!FOverviewReportHelper)
        throw core::Exception(QStringLiteral("OverviewReportHelper is not assigned."));
    TOverviewReportXMLFilesDict& files = FOverviewReportHelper->Files();
    const std::int32_t count = files.Count();
    // Looking the keys up one by one gives ascending key order whatever order the container has.
    // Keys from 0 to Count() are tried, and gaps or null entries are skipped.
    for (std::int32_t key = 0; key <= count; ++key) {
        const auto found = files.Items().find(key);
        if (found == files.Items().end() || !found->second)
            continue;
        const TFileProp& file = *found->second;
        if (!file.MergeFile() || !file.HasData())
            continue;
        auto line = std::make_unique<TOverviewReportDesc>();
        line->ParseFileProp(file);
        OverviewReportData.push_back(std::move(line));
    }

    const TOverviewReportHeader& header = FOverviewReportHelper->OverviewReportHeader();
    HeaderEntries.Clear();
    // With several system numbers no single one holds for the whole overview, so the line is left
    // out.
    if (!header.MultipleSystemSN())
        HeaderEntries.AddEntry(QStringLiteral("System SN"), SerialNumberDisplayText(header.SystemSN()));
    HeaderEntries.AddEntry(QStringLiteral("Confidence level"), header.ConfidenceLevel());
    HeaderEntries.AddEntry(QStringLiteral("Temperature"), header.TempString());
    HeaderEntries.AddEntry(QStringLiteral("Humidity"), header.HumidityString());
    HeaderEntries.AddEntry(QStringLiteral("Performed by"), header.PerformedBy());
    HeaderEntries.AddEntry(QStringLiteral("Location"), header.Location());
    HeaderEntries.AddEntry(QStringLiteral("Calibration date"), header.CalDateString());
    HeaderEntries.AddEntry(QStringLiteral("Calibration status"),
                           header.CalPass() ? QStringLiteral("PASS") : QStringLiteral("FAIL"));

    ExtDevicesDesc.clear();
    if (!FExternalDevices)
        return;
    for (const auto& device : *FExternalDevices) {
        auto line = std::make_unique<TExtDeviceDesc>();
        line->Company = device->Company();
        line->Name = device->Name();
        line->Description = device->Description();
        line->SerialNumber = device->Serial();
        line->CertificateNo = device->CertificateNo();
        // A day number of zero, within a small tolerance for rounding, means that there is no
        // expiry date. It prints as "/", since formatting it would show the first day of the
        // calendar count as if it were a real date.
        line->DueDate = std::fabs(device->CalExpDate()) <= 1e-12 ? QStringLiteral("/") : ReportDateDMY(device->CalExpDate());
        ExtDevicesDesc.push_back(std::move(line));
    }
}

} // namespace velmora::reports
