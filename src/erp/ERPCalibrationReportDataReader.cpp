// The header of a result XML through the settings framework; element names are those the result
// file writer uses ("Header" / "General", "Procedure", "User", "Module").
#include "erp/ERPCalibrationReportDataReader.h"

#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"

namespace velmora::erp {

// Turns the header of one result XML into plain fields that a caller reads through the getters.
// Load is the way in: it clears what an earlier file left, keeps the file name and lets ReadHeader
// fill the rest, turning a refusal or a caught exception into false. The same object can therefore
// be used for file after file. The fields count only while Loaded is true, since a read that stops
// halfway keeps what it had gathered.
void TERPCalibrationReportDataReader::Clear()
{
    FFileNameXml.clear();
    FLoaded = false;
    FSerialNumber.clear();
    FSystemSerialNumber.clear();
    FCertificateNumber.clear();
    FCalibrationDate = 0;
    FModuleName.clear();
    FReportType = ecrtUndefined;
    FReportResult = ecrrUndefined;
    FFoundLeftStatus = ecrfUndefined;
    FTemperature.clear();
    FHumidity.clear();
    FConfidenceLevel.clear();
    FPerformedBy.clear();
    FPerformedByAccount.clear();
    FApprovedBy.clear();
    FNotes.clear();
    FLocation.clear();
}

bool TERPCalibrationReportDataReader::Load(const QString& AFileNameXml)
{
    Clear();
    // Must follow Clear, which empties the name, and precede ReadHeader, which opens this file and
    // may take the procedure type from its name.
    FFileNameXml = AFileNameXml;
    try {
        FLoaded = ReadHeader();
    } catch (const std::exception&) {
        FLoaded = false;
    }
    return FLoaded;
}

bool TERPCalibrationReportDataReader::ReadHeader()
{
    core::TXMLSetup xml;
    xml.LoadXMLDocument(FFileNameXml);
    const core::PVzNode root = xml.StartNode();
    // The root is tested for null before its name and version are asked for. A missing Version
    // reads as the empty default and is refused like a wrong one.
    if (!root || xml.GetNodeName(root) != QLatin1String("Velmora") ||
        xml.ReadNodePropStr(root, QStringLiteral("Version"), QString()) != QLatin1String("1.0"))
        return false;
    const core::PVzNode header = xml.FindNode(root, QStringLiteral("Header"));

    const core::PVzNode general = xml.FindNode(header, QStringLiteral("General"));
    QString time;
    xml.ReadString(general, QStringLiteral("Time"), time, QStringLiteral("0"));
    // "0" is the default of a file without a time: no date.
    if (time.trimmed() != QLatin1String("0")) {
        core::TDateTime date = 0;
        // The time is read ahead of the other fields, so a refusal here leaves only the file name
        // filled.
        if (!core::TryStrToDateTime(time, date, core::DMYFormatSettings()))
            return false;
        FCalibrationDate = date;
    }
    xml.ReadString(general, QStringLiteral("CertificateNo"), FCertificateNumber, QString());
    xml.ReadString(general, QStringLiteral("Temperature"), FTemperature, QString());
    xml.ReadString(general, QStringLiteral("Humidity"), FHumidity, QString());

    const core::PVzNode procedure = xml.FindNode(header, QStringLiteral("Procedure"));
    xml.ReadString(procedure, QStringLiteral("ConfLevel"), FConfidenceLevel, QString());
    xml.ReadString(procedure, QStringLiteral("UserComment"), FNotes, QString());
    QString foundLeft;
    xml.ReadString(procedure, QStringLiteral("FoundLeft"), foundLeft, QString());
    // A missing or empty text becomes ecrfNone, not ecrfUndefined; only an unknown text gives the
    // undefined value.
    FFoundLeftStatus = TERPCalibrationReportUploadRequest::GetFoundLeftStatus(foundLeft);
    std::int32_t isoVersion = 0;
    xml.ReadInteger(procedure, QStringLiteral("ISO17025CalibrationVersion"), isoVersion, 0);
    QString procedureType;
    // Without the element the type comes from the file name as it was passed, directories included
    // and case respected.
    if (xml.NodeExists(procedure, QStringLiteral("ProcedureType")))
        xml.ReadString(procedure, QStringLiteral("ProcedureType"), procedureType, QString());
    else
        procedureType = FFileNameXml.contains(QLatin1String("Adjust")) ? QStringLiteral("Adjustment")
                                                                       : QStringLiteral("Check");
    // The order decides: an adjustment stays one even with version 1, while "Check" gives
    // ecrtISO17025Calibration with version 1 and ecrtCalibration with 0 or 2.
    if (procedureType.startsWith(QLatin1String("Adjustment")))
        FReportType = ecrtAdjustment;
    else if (isoVersion == 1)
        FReportType = ecrtISO17025Calibration;
    else if (procedureType.startsWith(QLatin1String("Check")))
        FReportType = ecrtCalibration;
    else
        FReportType = ecrtUndefined;

    const core::PVzNode user = xml.FindNode(header, QStringLiteral("User"));
    xml.ReadString(user, QStringLiteral("CalibratedBy"), FPerformedBy, QString());
    xml.ReadString(user, QStringLiteral("DBUser"), FPerformedByAccount, QString());
    xml.ReadString(user, QStringLiteral("Location"), FLocation, QString());
    // A PerformedBy node takes precedence over the two values read above. Its reads default to
    // empty, not to those earlier values.
    if (const core::PVzNode performedBy = xml.FindNode(user, QStringLiteral("PerformedBy"))) {
        xml.ReadString(performedBy, QStringLiteral("UserName"), FPerformedBy, QString());
        xml.ReadString(performedBy, QStringLiteral("DBUser"), FPerformedByAccount, QString());
    }
    if (const core::PVzNode approvedBy = xml.FindNode(user, QStringLiteral("ApprovedBy")))
        xml.ReadString(approvedBy, QStringLiteral("UserName"), FApprovedBy, QString());

    const core::PVzNode module = xml.FindNode(header, QStringLiteral("Module"));
    xml.ReadString(module, QStringLiteral("SN"), FSerialNumber, QString());
    xml.ReadString(module, QStringLiteral("Name"), FModuleName, QString());
    xml.ReadString(module, QStringLiteral("SystemSN"), FSystemSerialNumber, QString());
    bool pass = false;
    xml.ReadBoolean(module, QStringLiteral("CalibrationPass"), pass, false);
    // A missing flag counts as a fail, so a header read to the end never leaves ecrrUndefined.
    FReportResult = pass ? ecrrPass : ecrrFail;
    return true;
}

} // namespace velmora::erp
