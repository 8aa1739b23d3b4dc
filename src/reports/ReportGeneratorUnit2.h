// The Excel certificate of a device report: a "Header" sheet with the certificate's name/value
// lines, an "External devices" sheet with the reference instruments and one sheet per test group
// with a row per measurement of every channel, numbers with "." as decimal separator. Written on
// the thread that makes the certificate; the writer keeps no state between workbooks.
#pragma once

#include <QString>

namespace velmora::reports {

class TDeviceReport;

class TExcelReportGenerator {
public:
    // Writes the workbook of AReport to AFilename, creating its folder when missing. Sheet titles
    // are cut to 31 characters; EExcelError when a title is refused or the file cannot be written.
    void CreateExcel(const QString& AFilename, const TDeviceReport& AReport);
};

} // namespace velmora::reports
