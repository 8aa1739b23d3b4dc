// TInitProcedureReportFrame: the lower half of the procedure dialog. For a factory procedure it
// sets which reports are made and uploaded, whether calibration dates are updated and as which
// calibration user the procedure runs; for an ISO 17025 calibration it shows the applicant and
// owner of the certificate and the users who perform and approve it. ApplySettings writes the
// choices into the options.
//
// Threads: user-interface thread.
#pragma once

#include "core/options/CalOptionsUnit.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace velmora::erp {
class TMarokinERP;
}

namespace velmora::app {

class TInitProcedureReportFrame : public QWidget {
public:
    explicit TInitProcedureReportFrame(QWidget* AParent = nullptr);

    void SetApplicantId(const QString& AId) { FApplicantId = AId; }
    void SetOwnerId(const QString& AId) { FOwnerId = AId; }
    // Fills the frame from the options and the ERP user (nullptr or logged out: nobody).
    void InitFrame(core::TCalOptions& AOptions, erp::TMarokinERP* AERP);
    void ApplySettings();
    // Empty when report generation is disabled; else the "Generate: " line and, unless upload is
    // off, LF CR and the "Upload: " line.
    QString ReportStatusText() const;
    void UpdateReportControls();

    QCheckBox* CheckBoxDisableReports() const { return FDisableReports; }
    QCheckBox* CheckBoxDisableCalDate() const { return FDisableCalDate; }
    QCheckBox* CheckBoxDontUpload() const { return FDontUpload; }
    QComboBox* ComboBoxCalibrateAs() const { return FCalibrateAs; }
    QLabel* LabelReportStatus() const { return FReportStatus; }
    QLineEdit* EditApplicantName() const { return FApplicantName; }
    QLineEdit* EditOwnerName() const { return FOwnerName; }
    QLineEdit* EditPerformedBy() const { return FPerformedBy; }
    QComboBox* ComboBoxApprovedBy() const { return FApprovedBy; }
    core::TCalUser* CalUser() const { return FCalUser; }

    // "/" three times, CR LF between.
    static QString EmptyAddress();

private:
    void CalibrateAsChanged();
    bool ERPUserLoggedIn() const;

    core::TCalOptions* FOptions = nullptr;
    erp::TMarokinERP* FERP = nullptr;
    core::TCalUsersList FCalUsers;
    core::TCalUser* FCalUser = nullptr;
    core::TISO17025UserData FApplicantData;
    core::TISO17025UserData FOwnerData;
    QString FApplicantId;
    QString FOwnerId;
    bool FFilling = false;

    QStackedWidget* FPages = nullptr;
    QCheckBox* FDisableReports = nullptr;
    QCheckBox* FDisableCalDate = nullptr;
    QCheckBox* FDontUpload = nullptr;
    QLabel* FCalibrateAsLabel = nullptr;
    QComboBox* FCalibrateAs = nullptr;
    QLabel* FReportStatus = nullptr;
    QLineEdit* FApplicantName = nullptr;
    QPlainTextEdit* FApplicantMemo = nullptr;
    QLineEdit* FOwnerName = nullptr;
    QPlainTextEdit* FOwnerMemo = nullptr;
    QLineEdit* FPerformedBy = nullptr;
    QComboBox* FApprovedBy = nullptr;
    QCheckBox* FAddSpecifications = nullptr;
};

} // namespace velmora::app
