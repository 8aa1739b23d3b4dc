// TInitProcedureReportFrame: the lower half of the procedure dialog. For a factory procedure it
// sets which reports are made and uploaded, whether calibration dates are updated and as which
// calibration user the procedure runs; for an ISO 17025 calibration it shows the applicant and
// owner of the certificate (name and a choice of the partner's addresses, read from the ERP) and
// the users who perform and approve it (the deployment's default approver proposed). ApplySettings
// writes the choices into the options.
//
// Threads: user-interface thread.
#pragma once

#include "core/options/CalOptionsUnit.h"
#include "erp/ERPPartner.h"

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

namespace velmora::controls {
class TSearchComboBox;
}

namespace velmora::app {

// An ERP partner record as a name, a list of addresses and their address texts.
class TERPPartnerAddressList {
public:
    // A record of that id, not read yet (valid when the id is not empty).
    void SetId(const QString& AId);
    void Clear() { FERPPartner.Clear(); }
    int Count() const { return int(FERPPartner.Addresses().size()); }
    const erp::TERPPartner& Partner() const { return FERPPartner; }
    erp::TERPPartner& Partner() { return FERPPartner; }
    // The long name of a valid record, else "/".
    QString GetName() const;
    // The address text; the empty address outside the list.
    QString GetAddress(int AIndex) const;
    QString GetAddress(const erp::TERPPartnerAddress* AAddress) const;
    // "/" three times, CR LF between.
    static QString GetEmptyAddress();
    // The present parts: Address1, Address2 and Post each on a line, " " City, Country on a line,
    // " (" CountryId ")"; blanks and line breaks around the whole removed.
    static QString PrepareAddress(const erp::TERPPartnerAddress& AAddress);
    // Which field tells the addresses apart: 0 none (or one address), 1 Address1, 2 Address2,
    // 3 City, 4 Country, taken at the first neighbouring pair that differs.
    int GetUniqueAddressParameter() const;
    // Reads the record of its id from AERP; false (and the record invalid) on an ERP failure or
    // an id the ERP does not know.
    bool Update(erp::TMarokinERP* AERP);

private:
    erp::TERPPartner FERPPartner;
};

class TInitProcedureReportFrame : public QWidget {
public:
    explicit TInitProcedureReportFrame(QWidget* AParent = nullptr);

    void SetApplicantId(const QString& AId) { FApplicant.SetId(AId); }
    void SetOwnerId(const QString& AId) { FOwner.SetId(AId); }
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
    controls::TSearchComboBox* SearchComboBoxApplicant() const { return FApplicantAddresses; }
    controls::TSearchComboBox* SearchComboBoxOwner() const { return FOwnerAddresses; }
    QPlainTextEdit* MemoApplicant() const { return FApplicantMemo; }
    QPlainTextEdit* MemoOwner() const { return FOwnerMemo; }
    const TERPPartnerAddressList& Applicant() const { return FApplicant; }
    const TERPPartnerAddressList& Owner() const { return FOwner; }
    QLineEdit* EditPerformedBy() const { return FPerformedBy; }
    QComboBox* ComboBoxApprovedBy() const { return FApprovedBy; }
    core::TCalUser* CalUser() const { return FCalUser; }

    // "/" three times, CR LF between.
    static QString EmptyAddress();

private:
    void FillAddresses(const TERPPartnerAddressList& AList, controls::TSearchComboBox& ABox, QLineEdit& AName,
                       QPlainTextEdit& AMemo);
    void FillApprovedBy();
    void CalibrateAsChanged();
    bool ERPUserLoggedIn() const;

    core::TCalOptions* FOptions = nullptr;
    erp::TMarokinERP* FERP = nullptr;
    core::TCalUsersList FCalUsers;
    core::TCalUser* FCalUser = nullptr;
    core::TISO17025UserData FApplicantData;
    core::TISO17025UserData FOwnerData;
    TERPPartnerAddressList FApplicant;
    TERPPartnerAddressList FOwner;
    bool FFilling = false;

    QStackedWidget* FPages = nullptr;
    QCheckBox* FDisableReports = nullptr;
    QCheckBox* FDisableCalDate = nullptr;
    QCheckBox* FDontUpload = nullptr;
    QLabel* FCalibrateAsLabel = nullptr;
    QComboBox* FCalibrateAs = nullptr;
    QLabel* FReportStatus = nullptr;
    QLineEdit* FApplicantName = nullptr;
    controls::TSearchComboBox* FApplicantAddresses = nullptr;
    QPlainTextEdit* FApplicantMemo = nullptr;
    QLineEdit* FOwnerName = nullptr;
    controls::TSearchComboBox* FOwnerAddresses = nullptr;
    QPlainTextEdit* FOwnerMemo = nullptr;
    QLineEdit* FPerformedBy = nullptr;
    QComboBox* FApprovedBy = nullptr;
    QCheckBox* FAddSpecifications = nullptr;
};

} // namespace velmora::app
