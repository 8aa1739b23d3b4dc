// The certificate generator's own window: a developer's check that renders one fixed result file
// into the certificate PDF. Its only control, "Button1", sets the device report's result file
// (XMLFileName, by default "c:\Report.xml") and makes and exports the PDF under ReportFolder (by
// default "c:"); a failure is shown to the operator and the window stays. Each click uses a fresh
// generator. User interface thread only.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

namespace velmora::reports {

class TReportGenerator2Form : public QDialog {
public:
    explicit TReportGenerator2Form(QWidget* AParent = nullptr);
    ~TReportGenerator2Form() override;

    void Button1Click();

    const QString& XMLFileName() const { return FXMLFileName; }
    void SetXMLFileName(const QString& AValue) { FXMLFileName = AValue; }
    const QString& ReportFolder() const { return FReportFolder; }
    void SetReportFolder(const QString& AValue) { FReportFolder = AValue; }
    // The certificate written by the last successful click; empty before.
    const QString& PDFFileName() const { return FPDFFileName; }
    QPushButton* Button1() const { return FButton1; }

private:
    QString FXMLFileName = QStringLiteral("c:\\Report.xml");
    QString FReportFolder = QStringLiteral("c:");
    QString FPDFFileName;
    QPushButton* FButton1 = nullptr;
};

} // namespace velmora::reports
