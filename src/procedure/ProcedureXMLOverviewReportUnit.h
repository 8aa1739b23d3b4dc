// The procedure overview: after a procedure on a whole unit, one file lists every module with the
// result files (XML, PDF, spreadsheet) written for each step, for an outside overview program. The
// result writer and the report phase record the files; the main window clears the overview before
// a procedure and writes it afterwards. Used on the user interface thread only; no lock.
#pragma once

#include "procedure/SingleTestUnit.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::procedure {

class TDeviceModule;

// The files of one step of a module; a name stays empty until its file is written.
class TProcedureOverviewStep {
public:
    explicit TProcedureOverviewStep(TCalibrationStep AStep) : Step(AStep) {}

    // "XML", "PDF" and "Excel" under ANode (the step's element), each only when its name is set.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const;

    TCalibrationStep Step;
    QString XMLReportFileName;
    QString PDFReportFileName;
    QString ExcelReportFileName;
};

class TProcedureOverviewModule {
public:
    using TStepList = std::vector<std::unique_ptr<TProcedureOverviewStep>>;

    // The entry of AStep, appended when there is none yet.
    TProcedureOverviewStep& FindOrCreateStep(TCalibrationStep AStep);
    // "ModuleName", "SerialNumber" and "Steps" with one "Step" (attribute "Type": "None",
    // "Adjustment" or "Check") per entry in the order of first recording, under ANode (the
    // module's element).
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const;

    const TStepList& Steps() const { return FSteps; }

    std::int32_t ModuleIndex = 0;
    QString ModuleName;
    QString SerialNumber;

private:
    TStepList FSteps;
};

class TProcedureXMLOverviewReport {
public:
    using TModuleList = std::vector<std::unique_ptr<TProcedureOverviewModule>>;

    TProcedureXMLOverviewReport();
    ~TProcedureXMLOverviewReport();
    TProcedureXMLOverviewReport(const TProcedureXMLOverviewReport&) = delete;
    TProcedureXMLOverviewReport& operator=(const TProcedureXMLOverviewReport&) = delete;

    // Empties FileName and the module list; the system serial number stays.
    void Clear();
    // The entry with AModule's serial number; else a new one with the module's report index, name
    // and serial number, appended. Modules that share a serial number share the first one's entry.
    TProcedureOverviewModule& FindOrCreateModule(const TDeviceModule& AModule);
    TProcedureOverviewStep& FindOrCreateStep(const TDeviceModule& AModule, TCalibrationStep AStep);
    // Writes ARootPath/<system serial>/<yyyy_mm_dd>/<system serial>_<ddmmyy>_<n>.xml with the
    // smallest n from 1 that is free, creating the folders, and keeps that name in FileName.
    // Errors (a folder or the file that cannot be made) raise core::EStreamError; the file then
    // does not exist.
    void WriteReport(const QString& ARootPath);

    // The file the last WriteReport wrote.
    const QString& FileName() const { return FFileName; }
    const QString& SystemSerialNumber() const { return FSystemSerialNumber; }
    void SetSystemSerialNumber(const QString& AValue) { FSystemSerialNumber = AValue; }
    const TModuleList& Modules() const { return FModules; }

private:
    QString FFileName;
    QString FSystemSerialNumber;
    TModuleList FModules;
};

} // namespace velmora::procedure
