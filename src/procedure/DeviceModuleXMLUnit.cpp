// The XML files of a device module: the result file of a run (header, module, instruments,
// timing, software versions and one element per started test) and the specifications file of a
// plan. Both hold the channel, group and parent elements of their tests in the same layout.
#include "procedure/DeviceModuleUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/options/VersionUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/MkXMLUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "daq/ControllerUnit.h"
#include "daq/MarokinUnit.h"
#include "erp/ERPSerial.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/CalProcedureProfilerUnit.h"
#include "procedure/ISOCalibrationDescriptionsUnit.h"
#include "procedure/ProcedureXMLFile.h"
#include "procedure/ProcedureXMLOverviewReportUnit.h"

#include <QFile>

#include <exception>

namespace velmora::procedure {

namespace {

// A new document for one of the module's files: written, not compressed, every value written even
// when it equals its default, "Version" "1.0" on the root and its "Header" element.
core::TVzNode* StartModuleXMLDocument(core::TXMLSetup& AXML, const QString& ARootName)
{
    AXML.CreateXmlDocument(ARootName, 1);
    // Because defaults are written too, the last argument of the Write calls in this unit never
    // drops an element: a restart count of 0 or an empty comment still appears in the file.
    AXML.SetWrite(true);
    AXML.SetZipped(false);
    AXML.SetWriteDefault(true);
    // The callers hang General, Procedure, Module and the other blocks on the returned header,
    // while the channels and the motherboard group go on the root, beside "Header".
    core::TVzNode* header = AXML.CreateNode(AXML.StartNode(), QStringLiteral("Header"));
    AXML.SetAttr(AXML.StartNode(), QStringLiteral("Version"), QStringLiteral("1.0"));
    return header;
}

// "Time" (now as "dd.mm.yyyy hh:nn:ss", the time separator of the regional settings) and "Version".
void WriteModuleXMLTimeAndVersion(core::TXMLSetup& AXML, core::TVzNode* AGeneral)
{
    // The time is taken while the document is being built, so it tells when the file was composed,
    // not when a test ran.
    AXML.WriteString(AGeneral, QStringLiteral("Time"),
                     core::FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), core::Now(), core::DMYFormatSettings()),
                     QString());
    AXML.WriteString(AGeneral, QStringLiteral("Version"), core::TVersionInformation::GetVelmoraVersion(true),
                     QString());
}

// The ISO 17025 additions to the existing "Procedure" element.
void WriteModuleXMLISOProcedure(core::TXMLSetup& AXML, core::TVzNode* AHeader)
{
    // "Procedure" is asked for by name only, without the third argument that makes a new element,
    // so the two values join the name and version that both callers have already written there.
    // Call this after they have created the element.
    core::TVzNode* procedure = AXML.CreateNode(AHeader, QStringLiteral("Procedure"));
    AXML.WriteString(procedure, QStringLiteral("ProtocolName"), TISO17025Descriptions::GetCalProtocolName(cpZUZ_10_3),
                     QString());
    AXML.WriteInteger(procedure, QStringLiteral("ISO17025CalibrationVersion"), 1, 0);
}

// The four description elements, empty: the ISO 17025 tests and reports fill them.
void WriteModuleXMLISODescriptions(core::TXMLSetup& AXML, core::TVzNode* AHeader)
{
    core::TVzNode* descriptions = AXML.CreateNode(AHeader, QStringLiteral("ISO17025CalDescriptions"));
    for (const char* name :
         {"ProcedureDescription", "MeasurementDescription", "ParameterDescription", "ReportHeaderDescriptions"})
        AXML.CreateNode(descriptions, QString::fromLatin1(name));
}

// Writes "User" in one of two shapes. With ISO 17025 enabled the names stand one level deeper,
// under "PerformedBy" and "ApprovedBy"; otherwise "Location", "CalibratedBy" and "DBUser" lie
// directly under "User". Whatever reads the file must look in both places. AERPSerial may be null
// and is used only in the second shape.
void WriteModuleXMLUsers(core::TXMLSetup& AXML, core::TVzNode* AHeader, const erp::TERPSerial* AERPSerial)
{
    core::TCalOptions& options = core::CalOptions();
    core::TVzNode* user = AXML.CreateNode(AHeader, QStringLiteral("User"));
    if (options.ISO17025Calibration().Enabled) {
        core::TVzNode* performedBy = AXML.CreateNode(user, QStringLiteral("PerformedBy"));
        AXML.WriteString(performedBy, QStringLiteral("Location"), options.Location(), QString());
        AXML.WriteString(performedBy, QStringLiteral("UserName"),
                         options.ISO17025Calibration().PerformedBy().DisplayName, QString());
        AXML.WriteString(performedBy, QStringLiteral("DBUser"), options.ISO17025Calibration().PerformedBy().DBUsername,
                         QString());
        // The approver gets no "DBUser" element, unlike the performer above.
        core::TVzNode* approvedBy = AXML.CreateNode(user, QStringLiteral("ApprovedBy"));
        AXML.WriteString(approvedBy, QStringLiteral("Location"), options.Location(), QString());
        AXML.WriteString(approvedBy, QStringLiteral("UserName"), options.ISO17025Calibration().ApprovedBy().DisplayName,
                         QString());
        // Leaving here keeps the flat elements out of an ISO file, so the two shapes never mix.
        return;
    }
    // No user may be selected. The elements are then written empty rather than left out, so the
    // layout stays the same.
    const core::TCalUser* calibratedBy = options.CalUsers().SelectedCalUser();
    AXML.WriteString(user, QStringLiteral("Location"), options.Location(), QString());
    AXML.WriteString(user, QStringLiteral("CalibratedBy"), calibratedBy ? calibratedBy->DisplayName : QString(),
                     QString());
    AXML.WriteString(user, QStringLiteral("DBUser"), calibratedBy ? calibratedBy->DBUsername : QString(), QString());
    // "PreparedBy" depends on the option alone: with the option on and no serial the element is
    // present but empty, with the option off it is missing.
    if (options.PreparedByFieldEnabled())
        AXML.WriteString(user, QStringLiteral("PreparedBy"),
                         AERPSerial ? AERPSerial->CalibrationTrayPreparedByUser() : QString(), QString());
}

// Writes the custom fields of the options in list order, each as a "Field" with "Name" and
// "Value". With no fields defined, an empty "Custom" element remains.
void WriteModuleXMLCustomFields(core::TXMLSetup& AXML, core::TVzNode* AHeader)
{
    core::TCustomFieldsList& fields = core::CalOptions().CustomFields();
    core::TVzNode* custom = AXML.CreateNode(AHeader, QStringLiteral("Custom"));
    for (int i = 0; i < fields.Count(); ++i) {
        // The third argument asks for a new element each time; without it the second field would
        // land in the element of the first.
        core::TVzNode* field = AXML.CreateNode(custom, QStringLiteral("Field"), true);
        AXML.WriteString(field, QStringLiteral("Name"), fields.Items(i)->Name, QString());
        AXML.WriteString(field, QStringLiteral("Value"), fields.Items(i)->Value, QString());
    }
}

// Owner and applicant come from the calibration options as they stand at the time of writing, not
// from the module. Only the result file of an ISO run has this block; the specifications file
// leaves it out.
void WriteModuleXMLClients(core::TXMLSetup& AXML, core::TVzNode* AHeader)
{
    core::TISO17025CalibrationData& iso = core::CalOptions().ISO17025Calibration();
    core::TVzNode* clients = AXML.CreateNode(AHeader, QStringLiteral("Clients"));
    iso.Owner().UpdateXml(AXML, AXML.CreateNode(clients, QStringLiteral("Owner")));
    iso.Applicant().UpdateXml(AXML, AXML.CreateNode(clients, QStringLiteral("Applicant")));
}

// The profiler's block (when a profiler is registered) and the restarts of the DAQ application of
// the instrument set in use.
void WriteModuleXMLProfiling(core::TXMLSetup& AXML, core::TVzNode* AHeader)
{
    core::TVzNode* profiling = AXML.CreateNode(AHeader, QStringLiteral("Profiling"));
    if (TCalProcedureProfiler* profiler = GetCalProcedureProfiler())
        profiler->WriteProcedureXml(AXML, profiling);
    // WriteXML picks the instrument set for "ExternalDevices" by the same mode. Keep both choices
    // alike, or the restart count would belong to another set than the one listed in the file.
    const bool highCurrent = core::CalOptions().CalibrationMode() == core::cmHighCurrent;
    daq::TMarokin& marokin = highCurrent ? instruments::HighCurrentExternalDevices().Marokin()
                                         : instruments::StandardExternalDevices().Marokin();
    AXML.WriteInteger(profiling, QStringLiteral("MarokinRestartCount"), marokin.Controller().RestartCount(), 0);
}

} // namespace

// Gives the element name under which the tests of a group are filed. The names are part of the
// file layout and need not follow the enumerators: tgPrepare becomes "Init" and tgTC becomes
// "Temperature". Changing one moves the tests of that group to another element in both files.
QString TestGroupTypeToXMLName(TTestGroupType AGroup)
{
    switch (AGroup) {
    case tgMotherboard:
        return QStringLiteral("Motherboard");
    case tgPrepare:
        return QStringLiteral("Init");
    case tgRatiometricSupply:
        return QStringLiteral("RatiometricSupply");
    // Both groups share one name, so tests of tgAI and tgAIHV on the same channel are filed under
    // "AI" alike.
    case tgAI:
    case tgAIHV:
        return QStringLiteral("AI");
    case tgTC:
        return QStringLiteral("Temperature");
    case tgResistance:
        return QStringLiteral("Resistance");
    case tgNoiseFloor:
        return QStringLiteral("NoiseFloor");
    case tgFilters:
        return QStringLiteral("Filter");
    case tgAO:
        return QStringLiteral("AO");
    case tgTEDS:
        return QStringLiteral("TEDS");
    case tgExcitation:
        return QStringLiteral("Excitation");
    case tgBridge:
        return QStringLiteral("Bridge");
    case tgCharge:
        return QStringLiteral("Charge");
    case tgCounters:
        return QStringLiteral("Counter");
    case tgDO:
        return QStringLiteral("DO");
    case tgHC:
        return QStringLiteral("HC");
    case tgMEMSAngle:
        return QStringLiteral("MEMSAngle");
    case tgMEMS:
        return QStringLiteral("MEMS");
    }
    // Reached by a value that has no case above. There is no default label, so a compiler with
    // switch warnings on can point out a new group that still lacks its name.
    return QStringLiteral("Unknown");
}

// Returns the element that holds the tests of one group. A test of tgFilters on channel index 0
// goes to "Channel" with "Index" 1, then "Filter". Motherboard tests belong to no channel: their
// element sits directly under the root, and the index and name passed in are ignored.
core::TVzNode* TDeviceModule::CreateTestGroupNode(core::TXMLSetup& AXML, std::int32_t AChannelIndex,
                                                  const QString& AChannelName, TTestGroupType AGroup) const
{
    core::TVzNode* parent = AXML.StartNode();
    if (AGroup != tgMotherboard) {
        // The index counts from 0 in the program and from 1 in the file. It is widened to 64 bits
        // before the addition, so even the largest 32-bit index cannot overflow.
        parent = AXML.CreateIndexNode(parent, QStringLiteral("Channel"), QStringLiteral("Index"),
                                      QString::number(static_cast<std::int64_t>(AChannelIndex) + 1));
        // An empty name sets no "Name" attribute at all, rather than an empty one.
        if (!AChannelName.isEmpty())
            AXML.SetAttr(parent, QStringLiteral("Name"), AChannelName);
    }
    return AXML.CreateNode(parent, TestGroupTypeToXMLName(AGroup));
}

// Puts a test one level deeper when it names a parent element, and otherwise returns the group
// element itself. ATestIndex must be a position in FTests: at() throws std::out_of_range for
// others, including a negative index, which turns into a huge one in the cast.
core::TVzNode* TDeviceModule::GetParentXMLNode(core::TXMLSetup& AXML, std::int32_t ATestIndex,
                                               core::TVzNode* AGroupNode) const
{
    const QString& parentName = FTests.at(static_cast<std::size_t>(ATestIndex))->ParentXMLName();
    return parentName.isEmpty() ? AGroupNode : AXML.CreateNode(AGroupNode, parentName);
}

namespace {

// Empties the values in ANode and everything below it, attributes included, that hold no usable
// number. It changes the document in memory, so it has to run after the test has written its
// element and before the text is made.
void ClearUnknownNumbers(core::TVzNode* ANode)
{
    if (ANode == nullptr)
        return;
    // The whole trimmed value has to match, in capitals: " NAN " is emptied, while a text such as
    // "INFO" stays.
    const QByteArray value = ANode->Value.trimmed();
    if (value == "NAN" || value == "INF" || value == "-INF")
        ANode->Value = QByteArray();
    // A node without this block has neither children nor attributes to visit, which ends the
    // recursion.
    if (!ANode->ExtInfo)
        return;
    // Either list may be null. The loop stops at the smaller of Count and the real vector size, so
    // no entry outside the vector is read; a null entry is caught by the check at the top of the
    // next call.
    for (core::TVzNodeList* list : {ANode->ExtInfo->Children.get(), ANode->ExtInfo->Attributes.get()})
        if (list != nullptr)
            for (std::int32_t i = 0; i < list->Count && i < static_cast<std::int32_t>(list->List.size()); ++i)
                ClearUnknownNumbers(list->List[static_cast<std::size_t>(i)].get());
}

} // namespace

// Writes the module block of the result file. FERPSerial may be null: the full device name is then
// empty and the warranty flag false, so a reader cannot tell "no serial" from "out of warranty" by
// the flag alone.
void TDeviceModule::WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    AXML.WriteString(ANode, QStringLiteral("Name"), FModuleName, QString());
    AXML.WriteString(ANode, QStringLiteral("DeviceName"), FDeviceName, QString());
    AXML.WriteString(ANode, QStringLiteral("FullDeviceName"), FERPSerial ? FERPSerial->ShortName() : QString(),
                     QString());
    AXML.WriteBoolean(ANode, QStringLiteral("UnderWarranty"), FERPSerial && FERPSerial->IsInWarranty(), false);
    AXML.WriteBoolean(ANode, QStringLiteral("CalibrationPass"), !TestProcedureFailed(), true);
    AXML.WriteInteger(ANode, QStringLiteral("NumOfChannels"), static_cast<std::int32_t>(FModuleChannels.size()), 0);
    AXML.WriteBoolean(ANode, QStringLiteral("HasBivane"), FHasBivane, false);
}

// Builds the whole document in memory and only then opens the file. Returns true once the text is
// committed, and false after a message to the user when that fails. Exceptions raised while the
// document is built, or when the file cannot be created, are not caught here and reach the caller.
bool TDeviceModule::WriteXML(const QString& AFileName)
{
    core::TCalOptions& options = core::CalOptions();
    const bool iso = options.ISO17025Calibration().Enabled;
    core::TXMLSetup xml;
    core::TVzNode* header = StartModuleXMLDocument(xml, QStringLiteral("Velmora"));

    core::TVzNode* general = xml.CreateNode(header, QStringLiteral("General"));
    WriteModuleXMLTimeAndVersion(xml, general);
    // The only element of "General" that may be missing; the others are written even when empty.
    if (!FCertificateNumber.isEmpty())
        xml.WriteString(general, QStringLiteral("CertificateNo"), FCertificateNumber, QString());
    xml.WriteString(general, QStringLiteral("Temperature"), options.GetFormattedTemperature(), QString());
    xml.WriteString(general, QStringLiteral("Humidity"), options.GetFormattedHumidity(), QString());
    xml.WriteString(general, QStringLiteral("CalibrationDateFormat"), options.CalibrationDateFormat(), QString());

    WriteModuleXMLUsers(xml, header, FERPSerial);

    // Has to come before the ISO block below, which adds its values to this same element.
    core::TVzNode* procedure = xml.CreateNode(header, QStringLiteral("Procedure"));
    xml.WriteString(procedure, QStringLiteral("Name"), FProcedureName, QString());
    xml.WriteString(procedure, QStringLiteral("Version"), FProcedureVersion, QString());
    xml.WriteString(procedure, QStringLiteral("XLSTemplate"), FXLSTemplate, QString());
    xml.WriteString(procedure, QStringLiteral("ConfLevel"), QStringLiteral("95% (sigma 2)"), QString());
    xml.WriteString(procedure, QStringLiteral("FoundLeft"), FFoundLeftString, QString());
    xml.WriteString(procedure, QStringLiteral("UserComment"), FUserComment, QString());
    xml.WriteString(procedure, QStringLiteral("ProcedureType"), CalibrationStepToString(FCalibrationStep), QString());

    WriteModuleXMLCustomFields(xml, header);
    if (iso) {
        WriteModuleXMLISOProcedure(xml, header);
        WriteModuleXMLClients(xml, header);
        WriteModuleXMLISODescriptions(xml, header);
    }

    core::TVzNode* module = xml.CreateNode(header, QStringLiteral("Module"));
    WriteXMLModuleHeader(xml, module);
    // With no temperatures recorded the element is left out altogether, not written empty.
    if (!FTemperatureList.empty()) {
        core::TVzNode* temperatures = xml.CreateNode(module, QStringLiteral("Temperatures"));
        for (const TTemperature& temperature : FTemperatureList) {
            core::TVzNode* node = xml.CreateNode(temperatures, QStringLiteral("Temperature"), true);
            xml.SetAttr(node, QStringLiteral("Index"), temperature.Index);
            // The type is stored as the number of its enumerator, so reordering that enumeration
            // would change the meaning of files already written.
            xml.SetAttr(node, QStringLiteral("Type"), static_cast<int>(temperature.Type));
            // The value is written for invalid readings too; "Valid" tells whether it may be used.
            xml.WriteBoolean(node, QStringLiteral("Valid"), temperature.Valid, false);
            xml.WriteSingle(node, QStringLiteral("Value"), temperature.Temperature, 0);
        }
    }

    core::TVzNode* externalDevices = xml.CreateNode(header, QStringLiteral("ExternalDevices"));
    // The standard set is told which kinds of instrument the module needs, the high current set
    // takes no such flags.
    if (options.CalibrationMode() == core::cmHighCurrent)
        instruments::HighCurrentExternalDevices().WriteXML(xml, externalDevices);
    else
        instruments::StandardExternalDevices().WriteXML(xml, externalDevices, GetNeedsDuvEzi(), GetNeedsCalibrator(),
                                                        GetNeedsMultimeter(), GetNeedsFunctionGenerator(),
                                                        GetNeedsTimingSource(), GetNeedsInclinometer());
    // The module's own devices follow those of the set under the same parent, each in a new
    // "Device" element.
    for (const auto& device : FModuleExtDevices)
        device->UpdateXML(xml, xml.CreateNode(externalDevices, QStringLiteral("Device"), true));
    WriteModuleXMLProfiling(xml, header);
    core::TVersionInformation::GetCalibrationReportVersionInformation(
        xml, xml.CreateNode(header, QStringLiteral("Software")));

    // Counts by index because GetParentXMLNode looks the test up in FTests again by its position.
    for (std::size_t i = 0; i < FTests.size(); ++i) {
        TSingleTest& test = *FTests[i];
        // Skipped before any element is created, so a channel whose tests are all still waiting
        // does not show up in the file.
        if (test.TestStatus() == tsWaiting)
            continue;
        core::TVzNode* group =
            CreateTestGroupNode(xml, test.ModuleChIndex(), test.ModuleChName(), test.TestGroupType());
        core::TVzNode* parent = GetParentXMLNode(xml, static_cast<std::int32_t>(i), group);
        // A new element per test: two tests with the same name under one parent would otherwise
        // write into each other.
        core::TVzNode* node = xml.CreateNode(parent, test.XMLName(), true);
        test.WriteXML(xml, node);
        // A test whose reading gave no samples has no measured values: they stay empty rather
        // than read as a number the program could not compute.
        if (test.NoSamples())
            ClearUnknownNumbers(node);
    }

    // A file that cannot be created reaches the caller; from here on a failure leaves no file.
    TProcedureXMLFile file(AFileName);
    try {
        // The text is made inside the try block, so a failure to produce it ends in the handler
        // below just like a failed write.
        file.Commit(ProcedureXMLText(xml));
        // The overview learns the file name only after the commit, so it does not point to a file
        // that failed to be written. An exception thrown here also leads to the handler, which
        // removes the file.
        if (FOverviewReport)
            FOverviewReport->FindOrCreateStep(*this, FCalibrationStep).XMLReportFileName = AFileName;
        return true;
    } catch (const std::exception&) {
        // Whatever stood under the name before is not this run's result: it must not be taken
        // for it (the old writer truncated it anyway).
        if (QFile::exists(AFileName))
            QFile::remove(AFileName);
        core::ShowMessageDialog(QStringLiteral("Failed to create file: ") + AFileName, core::mtError,
                                core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
        return false;
    }
}

// Writes the plan: what will be tested and within which limits. Users, clients, temperatures,
// instruments and profiling belong to a run and are left out. Nothing is caught here, so every
// failure reaches the caller, whereas WriteXML reports a failed commit itself.
void TDeviceModule::WriteSpecsXML(const QString& AFileName)
{
    const bool iso = core::CalOptions().ISO17025CalibrationEnabled();
    core::TXMLSetup xml;
    core::TVzNode* header = StartModuleXMLDocument(xml, QStringLiteral("VelmoraSpecs"));
    WriteModuleXMLTimeAndVersion(xml, xml.CreateNode(header, QStringLiteral("General")));
    core::TVzNode* procedure = xml.CreateNode(header, QStringLiteral("Procedure"));
    xml.WriteString(procedure, QStringLiteral("Name"), FProcedureName, QString());
    xml.WriteString(procedure, QStringLiteral("Version"), FProcedureVersion, QString());
    xml.WriteString(procedure, QStringLiteral("ProcedureType"), CalibrationStepToString(FCalibrationStep), QString());
    if (iso) {
        WriteModuleXMLISOProcedure(xml, header);
        WriteModuleXMLISODescriptions(xml, header);
    }
    core::TVzNode* module = xml.CreateNode(header, QStringLiteral("Module"));
    xml.WriteString(module, QStringLiteral("Name"), FModuleName, QString());
    // Without a serial the flag is missing here, while the result file writes it as false.
    if (FERPSerial)
        xml.WriteBoolean(module, QStringLiteral("UnderWarranty"), FERPSerial->IsInWarranty(), false);
    core::TVersionInformation::GetCalibrationReportVersionInformation(
        xml, xml.CreateNode(header, QStringLiteral("Software")));

    // Tests are taken whatever their status, including those still waiting, which WriteXML skips.
    for (std::size_t i = 0; i < FTests.size(); ++i) {
        TSingleTest& test = *FTests[i];
        core::TVzNode* group =
            CreateTestGroupNode(xml, test.ModuleChIndex(), test.ModuleChName(), test.TestGroupType());
        core::TVzNode* parent = GetParentXMLNode(xml, static_cast<std::int32_t>(i), group);
        test.WriteSpecsXML(xml, xml.CreateNode(parent, test.XMLName(), true));
    }
    // Made before the file is opened, so if the text cannot be produced, a file already standing
    // under that name is not touched.
    const QByteArray text = ProcedureXMLText(xml);
    TProcedureXMLFile file(AFileName);
    file.Commit(text);
}

} // namespace velmora::procedure
