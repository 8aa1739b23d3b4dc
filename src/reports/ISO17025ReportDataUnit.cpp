// Reading one ISO 17025 result file into the certificate's data, and the helper that checks a
// selection of such files, makes their certificate and uploads it with retries on demand.
#include "reports/ISO17025ReportDataUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/logs/LogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "erp/ERPCalibrationReportUploadRequest.h"
#include "erp/MarokinERP.h"
#include "reports/ISO17025CalReportGeneratorFormUnit.h"
#include "reports/OverviewReportHelperUnit.h"

#include <cmath>
#include <exception>

namespace velmora::reports {
namespace {

// Line separator inside multi-line values. The generator counts text lines by CR LF parts, so
// joined texts must use this pair and not a lone LF.
const QString KISOReportCRLF = QStringLiteral("\r\n");

// Returns the text stored under AName below AParent, with an empty string as the default, so
// callers can use the result directly inside larger expressions.
QString ISOReportText(core::TXMLSetup& AXml, core::TVzNode* AParent, const QString& AName)
{
    QString value;
    AXml.ReadString(AParent, AName, value, QString());
    return value;
}

// Name, CR LF, address (its "|" back to CR LF) of "Clients"/<AParty>.
QString ISOReportParty(core::TXMLSetup& AXml, core::TVzNode* AClients, const QString& AParty)
{
    // With the name "N" and the address "A|B" the result is "N", "A" and "B" on three lines. The
    // CR LF after the name is added even when the address is empty.
    core::TVzNode* party = AXml.FindNode(AClients, AParty);
    return ISOReportText(AXml, party, QStringLiteral("Name")) + KISOReportCRLF
           + core::PipeToCRLF(ISOReportText(AXml, party, QStringLiteral("Address")));
}

// Fixes the unit name so that log entries from this file differ only in class and method.
core::TExtendedLogData ISOReportLog(const QString& AClass, const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("ISO17025ReportDataUnit"), AClass, AMethod);
}

// Removes the overlay text however the upload ends.
class TISOUploadOverlayText {
public:
    // AWindow may be null, in which case every member does nothing. The window is not owned and
    // must outlive this object. FID keeps the handle that Show returns, which the destructor needs
    // to remove this very text.
    TISOUploadOverlayText(core::TNotificationWindowThread* AWindow, const QString& AText) : FWindow(AWindow)
    {
        if (FWindow)
            FID = FWindow->Show(AText, -1);
    }
    ~TISOUploadOverlayText()
    {
        // Runs on every way out of the upload, including an exception, so no return path has to
        // hide the text itself.
        if (FWindow)
            FWindow->Hide(FID);
    }
    // A copy would hold the same FID and hide the text a second time, or while the original still
    // needs it.
    TISOUploadOverlayText(const TISOUploadOverlayText&) = delete;
    TISOUploadOverlayText& operator=(const TISOUploadOverlayText&) = delete;
    // Switches the visibility of the notification window without giving up the text: FID stays
    // valid and the text can be shown again.
    void SetVisible(bool AVisible)
    {
        if (FWindow)
            FWindow->SetVisible(AVisible);
    }

private:
    core::TNotificationWindowThread* FWindow;
    std::int32_t FID = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TISO17025Report

TISO17025Report::TISO17025Report() = default;

// TestGroups holds raw pointers to the sections that Channels owns. Clearing it here makes the
// result independent of the order in which the members are destroyed.
TISO17025Report::~TISO17025Report()
{
    // The connections point into the sections: drop them first.
    TestGroups.Clear();
}

// Loads XMLFileName, which the caller sets beforehand, and rebuilds all report data from it. The
// root check comes before the first change to a member, so a refused file leaves the data of the
// previous one in place. Once ReadReport has started, an exception can leave the data partly
// replaced.
bool TISO17025Report::InitReport(bool AIsFirstPage)
{
    core::TXMLSetup xml;
    xml.LoadXMLDocument(XMLFileName);
    core::TVzNode* root = xml.StartNode();
    // The root is tested for null first, as the name and version are read from it. The version is
    // compared as text, so "1" or "1.00" is refused just as a missing attribute is.
    if (!root || xml.GetNodeName(root) != QLatin1String("Velmora")
        || xml.ReadNodePropStr(root, QStringLiteral("Version"), QString()) != QLatin1String("1.0")) {
        core::LogWarn(ISOReportLog(QStringLiteral("TISO17025Report"), QStringLiteral("InitReport")),
                      QStringLiteral("Skipped \"%1\": not a result file of version 1.0.").arg(XMLFileName));
        return false;
    }
    // The order matters: BuildHeaderEntries reads FIsFirstPage and the texts that ReadReport
    // stores, and BuildGroupConnections walks the sections that ReadReport creates.
    FIsFirstPage = AIsFirstPage;
    ReadReport(xml, root);
    BuildGroupConnections();
    BuildHeaderEntries();
    return true;
}

// Decided from the module name in the header last read, so the answer is meaningful only after
// ReadReport. The match is case-sensitive and finds the family name anywhere in the text.
bool TISO17025Report::IsModularDevice() const
{
    return Header.ModuleName.contains(QLatin1String("ORBEN")) || Header.ModuleName.contains(QLatin1String("VOV"));
}

// Maps the group name to its test type and looks that up among the descriptions of the current
// file. It uses find, so a type without a description gives an empty string and adds no entry to
// the map.
QString TISO17025Report::GetMeasurementDescription(const QString& AGroupName) const
{
    const auto found = MeasurementDescriptions.find(procedure::TISO17025Descriptions::GetTestTypeFromGroupName(AGroupName));
    return found == MeasurementDescriptions.end() ? QString() : found->second->Value;
}

// Returns the first family whose name occurs in ADeviceName, so the order of the list decides when
// several match. A name holding both "ORBEN" and "VOV" gives "ORBEN-VOV", one with only "ORBEN"
// gives "ORBEN", and one with no match gives an empty string.
QString TISO17025Report::GetFamilyName(const QString& ADeviceName)
{
    // "VOV" before "ORBEN": the network family's names contain both.
    for (const char* family : {"TAVREN", "PELMIR", "VOV", "ORBEN"})
        if (ADeviceName.contains(QLatin1String(family)))
            return qstrcmp(family, "VOV") == 0 ? QStringLiteral("ORBEN-VOV") : QString::fromLatin1(family);
    return QString();
}

// Replaces sections, header, descriptions and party texts with those of the file under ARoot. It
// leaves the group connections empty; BuildGroupConnections has to run afterwards to link the new
// sections.
void TISO17025Report::ReadReport(core::TXMLSetup& AXml, core::TVzNode* ARoot)
{
    // Connections and sections go together, so that a reading that fails half-way leaves no
    // connection to a freed section.
    TestGroups.Clear();
    Channels.clear();
    core::TVzNode* header = AXml.FindNode(ARoot, QStringLiteral("Header"));
    // The header must be read before the channels, because each channel section takes HasBivane
    // and IsISO17025Calibration from it.
    Header.ReadHeader(AXml, header);
    ReadDescriptions(AXml, header);

    core::TVzNode* user = AXml.FindNode(header, QStringLiteral("User"));
    PerformedByUsername = ISOReportText(AXml, AXml.FindNode(user, QStringLiteral("PerformedBy")), QStringLiteral("UserName"));
    ApprovedByUsername = ISOReportText(AXml, AXml.FindNode(user, QStringLiteral("ApprovedBy")), QStringLiteral("UserName"));
    core::TVzNode* clients = AXml.FindNode(header, QStringLiteral("Clients"));
    FOwnerNameAddress = ISOReportParty(AXml, clients, QStringLiteral("Owner"));
    FApplicantNameAddress = ISOReportParty(AXml, clients, QStringLiteral("Applicant"));

    // The motherboard is an optional section and goes in first, ahead of the channels, so its
    // groups are also the first to be connected.
    if (core::TVzNode* motherboard = AXml.FindNode(ARoot, QStringLiteral("Motherboard"))) {
        auto section = std::make_unique<TChannelSection>();
        section->ChannelName = QStringLiteral("Motherboard");
        section->ReadXML(AXml, motherboard);
        Channels.push_back(std::move(section));
    }
    for (std::int32_t i = 0; i < AXml.GetChildCount(ARoot); ++i) {
        core::TVzNode* node = AXml.GetChild(ARoot, i);
        // The root also holds nodes such as "Header" and "Motherboard", so only children named
        // "Channel" become sections, in document order.
        if (AXml.GetNodeName(node) != QLatin1String("Channel"))
            continue;
        auto section = std::make_unique<TChannelSection>();
        // The caption comes from the Index attribute and not from the position in the file:
        // Index="2" gives "Channel 2" even if that node is the first one.
        section->ChannelName = QStringLiteral("Channel ") + AXml.GetAttr(node, QStringLiteral("Index")).toString();
        // Both flags are set before ReadXML so that they are in place while the section reads its
        // content.
        section->HasBivane = Header.HasBivane;
        section->IsISO17025Calibration = Header.IsISO17025Calibration;
        section->ReadXML(AXml, node);
        Channels.push_back(std::move(section));
    }
}

void TISO17025Report::ReadDescriptions(core::TXMLSetup& AXml, core::TVzNode* AHeaderNode)
{
    // The three lists are emptied before the early return, so a file without descriptions does not
    // show the entries of the file read before it.
    ProcedureDescriptions.Clear();
    MeasurementDescriptions.clear();
    ParameterDescriptions.Clear();
    core::TVzNode* descriptions = AXml.FindNode(AHeaderNode, QStringLiteral("ISO17025CalDescriptions"));
    if (!descriptions)
        return;
    const QString description = QStringLiteral("Description");
    if (core::TVzNode* procedures = AXml.FindNode(descriptions, QStringLiteral("ProcedureDescription")))
        for (std::int32_t i = 0; i < AXml.GetChildCount(procedures); ++i) {
            core::TVzNode* child = AXml.GetChild(procedures, i);
            ProcedureDescriptions.Add(
                std::make_unique<THeaderLine>(AXml.GetNodeName(child), ISOReportText(AXml, child, description)));
        }
    if (core::TVzNode* measurements = AXml.FindNode(descriptions, QStringLiteral("MeasurementDescription")))
        for (std::int32_t i = 0; i < AXml.GetChildCount(measurements); ++i) {
            core::TVzNode* child = AXml.GetChild(measurements, i);
            std::int32_t type = 0;
            AXml.ReadInteger(child, QStringLiteral("TestType"), type, 0);
            // The map has one entry per test type: if two children carry the same TestType, the
            // later one replaces the earlier. A child without a TestType is stored under the
            // default, 0.
            MeasurementDescriptions[static_cast<procedure::TISO17025CalTestType>(type)] =
                std::make_unique<THeaderLine>(AXml.GetNodeName(child), ISOReportText(AXml, child, description));
        }
    if (core::TVzNode* parameters = AXml.FindNode(descriptions, QStringLiteral("ParameterDescription")))
        for (std::int32_t i = 0; i < AXml.GetChildCount(parameters); ++i) {
            core::TVzNode* child = AXml.GetChild(parameters, i);
            std::int32_t type = 0;
            AXml.ReadInteger(child, QStringLiteral("ParamType"), type, 0);
            // The current column name, not the stored element name: the certificate's columns
            // carry today's captions.
            ParameterDescriptions.Add(std::make_unique<THeaderLine>(
                procedure::TISO17025Descriptions::GetCalParameterName(static_cast<procedure::TISO17025CalParameterType>(type)),
                core::PipeToCRLF(ISOReportText(AXml, child, description))));
        }
    if (core::TVzNode* report = AXml.FindNode(descriptions, QStringLiteral("ReportHeaderDescriptions"))) {
        CalibrationMethodDesc = ISOReportText(AXml, report, QStringLiteral("CalMethodDesc"));
        EnvironmentalConditionsDesc = core::PipeToCRLF(ISOReportText(AXml, report, QStringLiteral("EnvConditionsDesc")));
        UncertaintyDesc = ISOReportText(AXml, report, QStringLiteral("UncertaintyDesc"));
    }
}

// Regroups the data from "sections with their groups" to "groups with their sections", registering
// each section under the name of every test group it has. The connections receive raw section
// pointers, so they have to be rebuilt whenever Channels changes.
void TISO17025Report::BuildGroupConnections()
{
    TestGroups.Clear();
    for (const auto& section : Channels)
        for (const auto& group : section->TestGroups)
            TestGroups.AddConnection(group->Name, section.get(), group->SortIndex);
    // Sorting waits until all sections are registered, since the groups arrive in section order
    // and not by their SortIndex.
    TestGroups.Sort();
}

// Builds the caption and value rows of the certificate in the order of the AddEntry calls, so
// moving a call moves the row. The first page gets extra rows at the start, in the middle and at
// the end. A modular device also fills a second list that describes the single module.
void TISO17025Report::BuildHeaderEntries()
{
    THeaderEnteries& entries = Header.HeaderEntries;
    const bool modular = IsModularDevice();
    const QString manufacturer = QStringLiteral("Marokin");
    entries.Clear();
    if (FIsFirstPage) {
        entries.AddEntry(QStringLiteral("Applicant"), FApplicantNameAddress);
        entries.AddEntry(QStringLiteral("Owner"), FOwnerNameAddress);
    }
    entries.AddEntry(QStringLiteral("Instrument"), GetFamilyName(Header.DeviceName));
    entries.AddEntry(QStringLiteral("Manufacturer"), manufacturer);
    // Shared by both lists so that the module rows keep the same captions and order. The target is
    // a parameter because a modular device may need these rows in its own list only.
    const auto addModuleRows = [this](THeaderEnteries& ATarget) {
        ATarget.AddEntry(QStringLiteral("Serial number"), SerialNumberDisplayText(Header.SerialNumber));
        ATarget.AddEntry(QStringLiteral("Hardware version"), Header.HWVersion);
        ATarget.AddEntry(QStringLiteral("Firmware version"), Header.FWVersion);
        ATarget.AddEntry(QStringLiteral("System SN"), SerialNumberDisplayText(Header.SystemSN));
        ATarget.AddEntry(QStringLiteral("Motherboard number"), SerialNumberDisplayText(Header.MotherboardSN));
        ATarget.AddEntry(QStringLiteral("Slot"), Header.Slot);
    };
    entries.AddEntry(QStringLiteral("Type"), Header.FullDeviceName);
    // The first page of a modular device stands for the whole system, so it names the system and
    // motherboard once and then lists the modules, one line per file that was read. The details of
    // the single module go to ModularDeviceHeaderEnteries below. Without a ReportHelper the
    // "Modules" row stays empty.
    if (modular && FIsFirstPage) {
        entries.AddEntry(QStringLiteral("System SN"), SerialNumberDisplayText(Header.SystemSN));
        entries.AddEntry(QStringLiteral("Motherboard number"), SerialNumberDisplayText(Header.MotherboardSN));
        QStringList modules;
        if (ReportHelper)
            for (const auto& item : ReportHelper->Files().Items()) {
                // A file that was not read as a result file names no module.
                if (!item.second->HasData())
                    continue;
                modules << item.second->ModuleName() + QStringLiteral(" - ")
                               + SerialNumberDisplayText(item.second->SerialNumber());
            }
        entries.AddEntry(QStringLiteral("Modules"), modules.join(KISOReportCRLF));
    } else {
        addModuleRows(entries);
    }
    if (FIsFirstPage) {
        entries.AddEntry(QStringLiteral("State"), Header.FoundLeft);
        entries.AddEntry(QStringLiteral("Measurement results"),
                         QStringLiteral("are given on the following pages and valid only for calibrated serial numbers."));
    }

    // Cleared for every file, also for a device that is not modular, so that no module rows of an
    // earlier file remain.
    ModularDeviceHeaderEnteries.Clear();
    if (modular) {
        // The family is taken from the module name here, whereas the "Instrument" row of the main
        // list takes it from the device name.
        ModularDeviceHeaderEnteries.AddEntry(QStringLiteral("Instrument"), GetFamilyName(Header.ModuleName));
        ModularDeviceHeaderEnteries.AddEntry(QStringLiteral("Manufacturer"), manufacturer);
        ModularDeviceHeaderEnteries.AddEntry(QStringLiteral("Type"), Header.ModuleName);
        addModuleRows(ModularDeviceHeaderEnteries);
        for (const auto& field : Header.CustomFields)
            ModularDeviceHeaderEnteries.AddEntry(field->Name, field->Value);
    }

    if (FIsFirstPage) {
        entries.AddEntry(QStringLiteral("Calibration method"), CalibrationMethodDesc);
        entries.AddEntry(QStringLiteral("Environmental conditions"), EnvironmentalConditionsDesc);
        entries.AddEntry(QStringLiteral("Uncertainty"), UncertaintyDesc);
    }
}

// ---------------------------------------------------------------------------------------------
// TISO17025ReportGeneratorHelper

TISO17025ReportGeneratorHelper::TISO17025ReportGeneratorHelper()
    : FReportHelper(std::make_unique<TOverviewReportHelper>())
{
}

TISO17025ReportGeneratorHelper::~TISO17025ReportGeneratorHelper() = default;

// Runs the whole job: checks the selection, builds one PDF from all readable files and, if
// ARequest is given, fills it in and uploads the result. With a null ARequest the work ends once
// the PDF is written. Errors raised while reading or exporting pass through to the caller.
void TISO17025ReportGeneratorHelper::CreateReport(const QString& AFoundLeft,
                                                  erp::TERPCalibrationReportUploadRequest* ARequest)
{
    // Cleared first, so that after a cancelled check, an empty selection or an exception the name
    // is empty and does not point to an earlier certificate.
    FPDFFileName.clear();
    FReportHelper->SetMergeAllFiles();
    if (!ConfirmValidCalibrations(AFoundLeft))
        return;
    core::TCalOptions& options = core::CalOptions();
    TISO17025CalReportGenerator generator;
    // Must be set before the first file is added: BuildHeaderEntries reads the module list of the
    // first page through this pointer. FReportHelper keeps ownership and outlives the local
    // generator.
    generator.Report().ReportHelper = FReportHelper.get();

    // The merged header is that of the check above.
    const TOverviewReportHeader& header = FReportHelper->OverviewReportHeader();
    // For other signature settings both file names are left as they are. The same holds for a user
    // name that the options do not know, because the lookup then gives null.
    const bool signatures = options.UserSignatureType() == core::ustISO17025 || options.UserSignatureType() == core::ustAlways;
    if (signatures) {
        if (const core::TCalUser* user = options.CalUsers().GetUserFromUsername(header.PerformedBy()))
            generator.Report().PerformedBySigFileName = user->SignatureFileName;
        if (const core::TCalUser* user = options.CalUsers().GetUserFromUsername(header.ApprovedBy()))
            generator.Report().ApprovedBySigFileName = user->SignatureFileName;
    }
    generator.SetLogoFileName(options.CustomLogoFilename());

    // The first file that is read opens the document; a file that is not read is skipped (the
    // report data logged it), so it neither opens the document nor repeats another file's pages.
    const QString reportFolder = options.GetISO17025ReportFilePath();
    // Doubles as the "document is open" flag: while it is null, the next file is tried as the
    // opening one. With three files of which the first is refused, the second opens the document
    // and the third is appended.
    const TFileProp* firstFile = nullptr;
    for (const auto& item : FReportHelper->Files().Items()) {
        const TFileProp& file = *item.second;
        const QString fileName = core::IncludeTrailingPathDelimiter(file.FilePath()) + file.FileName();
        bool added = false;
        // Files from several systems have no common system to describe, so the first file then
        // opens with its ordinary device report. Otherwise the modular first page is used.
        if (!firstFile)
            added = header.MultipleSystemSN() ? generator.AddDeviceReportToPDF(reportFolder, fileName, true)
                                              : generator.AddFirstPageModularDeviceToPDF(reportFolder, fileName);
        else
            added = generator.AddDeviceReportToPDF(reportFolder, fileName, false);
        if (added && !firstFile)
            firstFile = &file;
    }
    // Nothing was added, so there are no pages to export and no firstFile to take the upload data
    // from.
    if (!firstFile) {
        core::LogWarn(ISOReportLog(QStringLiteral("TISO17025ReportGeneratorHelper"), QStringLiteral("CreateReport")),
                      QStringLiteral("No result file to make an ISO 17025 certificate of."));
        return;
    }
    generator.ExportPDF();
    FPDFFileName = generator.PDFFileName();
    if (!ARequest)
        return;

    using TUpload = erp::TERPCalibrationReportUploadRequest;
    // The request describes the certificate as a whole: the pass result covers all reports, while
    // certificate number and calibration date come from the file that opened the document. The
    // serial number is that of the system, or of the first file if the merged header has none.
    ARequest->WithReportResult(FReportHelper->AllReportsCalPass(true) ? erp::ecrrPass : erp::ecrrFail)
        .WithSerialNumber(!header.SystemSN().isEmpty() ? header.SystemSN() : firstFile->SerialNumber())
        .WithFileNameXml(QString())
        .WithFileNamePdf(generator.PDFFileName())
        .WithCertificateNumber(firstFile->CertificateNumber())
        .WithCalibrationDate(firstFile->HeaderData().CalDate())
        .WithReportType(erp::ecrtISO17025Calibration)
        .WithFoundLeftStatus(TUpload::GetFoundLeftStatus(AFoundLeft))
        .WithPerformedByAccount(header.PerformedBy())
        .WithUploadedByAccount(erp::GetMarokinERP().UserEmail());
    UploadReportToERP(*ARequest);
}

// Returns true without asking when there are no warnings and every module in FAllModules has a
// valid calibration; otherwise the user decides, and only Ignore continues. Serial numbers are
// removed from FAllModules itself, so afterwards it holds just the modules without a valid file.
bool TISO17025ReportGeneratorHelper::ConfirmValidCalibrations(const QString& AFoundLeft)
{
    QString message;
    const QString warnings = FReportHelper->GetWarnings();
    const bool hasWarnings = !FReportHelper->WarningsList().empty();
    if (hasWarnings)
        message = QStringLiteral("At least one unit:") + KISOReportCRLF + warnings;

    // The time of day is cut off so that whole days are compared. With today = 45000, a
    // calibration at 45000.6 is valid (45000 < 45001), while one at 44999.6 is not (45000 < 45000
    // fails).
    const core::TDateTime today = core::DateOf(core::Now());
    for (const auto& item : FReportHelper->Files().Items()) {
        const TFileProp& file = *item.second;
        // Calibrated today (or on a later date): today is before the day after the calibration.
        const bool valid = file.FoundLeftSatus() == AFoundLeft
                           && today < std::floor(file.HeaderData().CalDate()) + 1;
        // Removes one occurrence per valid file, so a serial number listed twice needs two valid
        // files to disappear.
        if (valid)
            FAllModules.removeOne(file.SerialNumber());
    }
    if (!FAllModules.isEmpty()) {
        message += KISOReportCRLF + QStringLiteral("No valid calibration found for modules:") + KISOReportCRLF;
        for (const QString& serial : FAllModules)
            message += serial + KISOReportCRLF;
    }
    if (FAllModules.isEmpty() && !hasWarnings)
        return true;
    return core::ShowMessageDialog(message, core::mtWarning, core::TMsgDlgButtons{core::mbAbort, core::mbIgnore},
                                   core::mrIgnore, core::sfNone)
           == core::mrIgnore;
}

// Sends the request until the ERP accepts it or the user declines to retry, and returns false only
// in the second case. There is no limit on the number of attempts. The overlay text stays
// registered for the whole call.
bool TISO17025ReportGeneratorHelper::UploadReportToERP(erp::TERPCalibrationReportUploadRequest& ARequest)
{
    TISOUploadOverlayText overlay(FNotificationWindow, QStringLiteral("Uploading ISO 17025 calibration reports..."));
    // What is still to send: the caller's request keeps naming every file.
    erp::TERPCalibrationReportUploadRequest pending = ARequest;
    for (;;) {
        // Declared inside the loop so that each attempt starts with an empty list and names
        // refused earlier cannot affect the next decision.
        QStringList refused;
        if (erp::GetMarokinERP().UploadFile(pending, &refused))
            return true;
        // Only what the ERP did not take is named and sent again: a file it accepted would be
        // stored twice.
        if (!refused.isEmpty() && !refused.contains(pending.FileNameXml()))
            pending.WithFileNameXml(QString());
        // An empty refused list says nothing about single files, so both names are kept and the
        // next attempt sends everything again. If only the PDF is listed, the XML name is cleared
        // above and the PDF alone is retried.
        if (!refused.isEmpty() && !refused.contains(pending.FileNamePdf()))
            pending.WithFileNamePdf(QString());
        QString message = QStringLiteral("Failed to upload ISO 17025 calibration report(s):") + KISOReportCRLF;
        if (pending.HasFileNameXml())
            message += QStringLiteral("- ") + core::ExtractFileName(pending.FileNameXml()) + KISOReportCRLF;
        if (pending.HasFileNamePdf())
            message += QStringLiteral("- ") + core::ExtractFileName(pending.FileNamePdf()) + KISOReportCRLF;
        message += KISOReportCRLF + QStringLiteral("Do you want to retry?");
        // The overlay is hidden while the question is open and shown again afterwards, before the
        // answer is evaluated. If the user cancels, the destructor then removes the text.
        overlay.SetVisible(false);
        const core::TModalResult answer = core::ShowMessageDialog(
            message, core::mtWarning, core::TMsgDlgButtons{core::mbCancel, core::mbRetry}, core::mrCancel, core::sfNone);
        overlay.SetVisible(true);
        if (answer != core::mrRetry)
            return false;
    }
}

} // namespace velmora::reports
