// The entries of the procedure overview and the overview file with its day folder.
#include "procedure/ProcedureXMLOverviewReportUnit.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/ProcedureXMLFile.h"

#include <QDir>
#include <QFileInfo>

namespace velmora::procedure {

// Collects the report file names per module and calibration step and writes them as one XML
// overview. Entries are found or created on request, modules by serial number and steps by their
// type, so repeated calls return the same entry and the output follows the order of first request.
// WriteReport lets each module write its steps and each step its file names, then saves the text
// in a day folder under a free number. Entries stay until Clear, so a later WriteReport writes
// them again to another file.
void TProcedureOverviewStep::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    const struct {
        const char* Name;
        const QString& FileName;
    } files[] = {{"XML", XMLReportFileName}, {"PDF", PDFReportFileName}, {"Excel", ExcelReportFileName}};
    for (const auto& file : files) {
        // A step with only a PDF name yields a single PDF element; the other two are left out, not
        // written empty.
        if (!file.FileName.isEmpty())
            AXML.WriteString(ANode, QString::fromLatin1(file.Name), file.FileName, QString());
    }
}

TProcedureOverviewStep& TProcedureOverviewModule::FindOrCreateStep(TCalibrationStep AStep)
{
    for (const auto& step : FSteps) {
        if (step->Step == AStep)
            return *step;
    }
    // Each step is a separate heap object, so references returned earlier stay valid when the
    // vector grows.
    FSteps.push_back(std::make_unique<TProcedureOverviewStep>(AStep));
    return *FSteps.back();
}

void TProcedureOverviewModule::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    AXML.WriteString(ANode, QStringLiteral("ModuleName"), ModuleName, QString());
    AXML.WriteString(ANode, QStringLiteral("SerialNumber"), SerialNumber, QString());
    core::TVzNode* steps = AXML.CreateNode(ANode, QStringLiteral("Steps"), true);
    for (const auto& step : FSteps) {
        core::TVzNode* node = AXML.CreateNode(steps, QStringLiteral("Step"), true);
        AXML.SetAttr(node, QStringLiteral("Type"), CalibrationStepToString(step->Step));
        step->WriteXML(AXML, node);
    }
}

TProcedureXMLOverviewReport::TProcedureXMLOverviewReport() = default;

TProcedureXMLOverviewReport::~TProcedureXMLOverviewReport() = default;

void TProcedureXMLOverviewReport::Clear()
{
    // The system serial number is not reset here and still applies to the next report.
    FFileName.clear();
    FModules.clear();
}

TProcedureOverviewModule& TProcedureXMLOverviewReport::FindOrCreateModule(const TDeviceModule& AModule)
{
    const QString serial = AModule.GetSerialNumber();
    for (const auto& module : FModules) {
        // A match returns the entry as it stands: index and name are taken only when it is
        // created.
        if (module->SerialNumber == serial)
            return *module;
    }
    auto module = std::make_unique<TProcedureOverviewModule>();
    module->ModuleIndex = AModule.GetReportModuleIndex();
    module->ModuleName = AModule.ModuleName();
    module->SerialNumber = serial;
    FModules.push_back(std::move(module));
    return *FModules.back();
}

TProcedureOverviewStep& TProcedureXMLOverviewReport::FindOrCreateStep(const TDeviceModule& AModule,
                                                                      TCalibrationStep AStep)
{
    return FindOrCreateModule(AModule).FindOrCreateStep(AStep);
}

void TProcedureXMLOverviewReport::WriteReport(const QString& ARootPath)
{
    core::TXMLSetup xml;
    xml.CreateXmlDocument(QStringLiteral("VelmoraProcedure"), 1);
    xml.SetWrite(true);
    xml.SetZipped(false);
    xml.SetWriteDefault(true);
    core::TVzNode* root = xml.StartNode();
    xml.SetAttr(root, QStringLiteral("Version"), QStringLiteral("1.0"));
    core::TVzNode* system = xml.CreateNode(root, QStringLiteral("System"), true);
    if (!FSystemSerialNumber.isEmpty())
        xml.WriteString(system, QStringLiteral("SystemSerialNumber"), FSystemSerialNumber, QString());
    core::TVzNode* modules = xml.CreateNode(root, QStringLiteral("Modules"), true);
    for (const auto& module : FModules) {
        core::TVzNode* node = xml.CreateNode(modules, QStringLiteral("Module"), true);
        xml.SetAttr(node, QStringLiteral("Index"), module->ModuleIndex);
        module->WriteXML(xml, node);
    }
    const QByteArray text = ProcedureXMLText(xml);

    // Read once for both the folder and the file name, so the two dates agree even around
    // midnight.
    const core::TDateTime today = core::Now();
    const QString folder = core::IncludeTrailingPathDelimiter(ARootPath) + FSystemSerialNumber + QLatin1Char('/')
                           + core::FormatDateTime(QStringLiteral("yyyy_mm_dd"), today);
    // mkpath also succeeds when the folder already exists, as for the second report of a day.
    if (!QDir().mkpath(folder))
        throw core::EStreamError(QStringLiteral("Cannot create directory \"%1\".").arg(folder));
    const QString base = core::IncludeTrailingPathDelimiter(folder) + FSystemSerialNumber + QLatin1Char('_')
                         + core::FormatDateTime(QStringLiteral("ddmmyy"), today) + QLatin1Char('_');
    std::int32_t index = 1;
    // Takes the lowest free number: with 1 and 2 present the new file gets 3, with 1 and 3 present
    // it gets 2.
    while (QFileInfo::exists(base + QString::number(index) + QStringLiteral(".xml")))
        ++index;
    FFileName = base + QString::number(index) + QStringLiteral(".xml");
    TProcedureXMLFile file(FFileName);
    file.Commit(text);
}

} // namespace velmora::procedure
