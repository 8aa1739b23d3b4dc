// The certificate generator's own window with its single button.
#include "reports/ui/ReportGenerator2FormUnit.h"

#include "core/MessageDialogUnit.h"
#include "reports/ReportDataUnit.h"
#include "reports/ReportGeneratorUnit2.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace velmora::reports {

TReportGenerator2Form::TReportGenerator2Form(QWidget* AParent) : QDialog(AParent)
{
    setWindowTitle(QStringLiteral("Report generator"));
    auto* layout = new QVBoxLayout(this);
    FButton1 = new QPushButton(QStringLiteral("Button1"), this);
    layout->addWidget(FButton1);
    connect(FButton1, &QPushButton::clicked, this, [this]() { Button1Click(); });
}

TReportGenerator2Form::~TReportGenerator2Form() = default;

void TReportGenerator2Form::Button1Click()
{
    // A click comes from the event loop, which an exception must not cross: it is shown instead.
    try {
        TReportGenerator2 generator;
        generator.DeviceReport().SetXMLFileName(FXMLFileName);
        generator.CreateAndExportPDF(FReportFolder);
        FPDFFileName = generator.PDFFileName();
    } catch (const std::exception& AError) {
        core::ShowMessageDialog(QString::fromUtf8(AError.what()), core::mtError, core::TMsgDlgButtons{core::mbOK},
                                core::mrOk, core::sfNone);
    }
}

} // namespace velmora::reports
