#include "app/procedure/ReportParametersFrameUnit.h"

#include "erp/ERPPartner.h"
#include "erp/MarokinERP.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::app {

namespace {

// The partner's long name, or "/" when the ERP does not know the id (or cannot be asked).
QString ReportFramePartnerName(erp::TMarokinERP* AERP, const QString& AId)
{
    if (AId.isEmpty() || AERP == nullptr || !AERP->IsAvailable())
        return QStringLiteral("/");
    erp::TERPPartner partner;
    if (!AERP->GetPartnerById(AId, partner) || !partner.IsValid())
        return QStringLiteral("/");
    return partner.LongName();
}

} // namespace

TInitProcedureReportFrame::TInitProcedureReportFrame(QWidget* AParent) : QWidget(AParent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FPages = new QStackedWidget(this);
    layout->addWidget(FPages);

    auto* reportPage = new QWidget(FPages);
    auto* reportLayout = new QVBoxLayout(reportPage);
    auto* generation = new QGroupBox(QStringLiteral("Report generation"), reportPage);
    auto* generationLayout = new QVBoxLayout(generation);
    FDisableReports = new QCheckBox(QStringLiteral("Disable report generation"), generation);
    FDisableReports->setObjectName(QStringLiteral("CheckBoxDisableReports"));
    FDisableCalDate = new QCheckBox(QStringLiteral("Don't update calibration date"), generation);
    FDisableCalDate->setObjectName(QStringLiteral("CheckBoxDisableCalDate"));
    FDontUpload = new QCheckBox(QStringLiteral("Don't upload to database"), generation);
    FDontUpload->setObjectName(QStringLiteral("CheckBoxDontUpload"));
    generationLayout->addWidget(FDisableReports);
    generationLayout->addWidget(FDisableCalDate);
    generationLayout->addWidget(FDontUpload);
    auto* calibrateAs = new QHBoxLayout();
    FCalibrateAsLabel = new QLabel(QStringLiteral("Calibrate as"), generation);
    FCalibrateAs = new QComboBox(generation);
    FCalibrateAs->setObjectName(QStringLiteral("ComboBoxCalibrateAs"));
    calibrateAs->addWidget(FCalibrateAsLabel);
    calibrateAs->addWidget(FCalibrateAs, 1);
    generationLayout->addLayout(calibrateAs);
    FReportStatus = new QLabel(generation);
    FReportStatus->setObjectName(QStringLiteral("LabelReportStatus"));
    QFont bold = FReportStatus->font();
    bold.setBold(true);
    FReportStatus->setFont(bold);
    FReportStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FReportStatus->setWordWrap(true);
    generationLayout->addWidget(FReportStatus);
    reportLayout->addWidget(generation);
    reportLayout->addStretch();
    FPages->addWidget(reportPage);

    auto* isoPage = new QWidget(FPages);
    auto* isoLayout = new QVBoxLayout(isoPage);
    auto* client = new QGroupBox(QStringLiteral("Client"), isoPage);
    auto* clientLayout = new QHBoxLayout(client);
    auto column = [client, clientLayout](QLineEdit*& AName, QPlainTextEdit*& AMemo, const char* AEditName) {
        auto* box = new QVBoxLayout();
        AName = new QLineEdit(client);
        AName->setObjectName(QString::fromLatin1(AEditName));
        AMemo = new QPlainTextEdit(client);
        box->addWidget(AName);
        box->addWidget(AMemo);
        clientLayout->addLayout(box);
    };
    column(FApplicantName, FApplicantMemo, "EditApplicantName");
    column(FOwnerName, FOwnerMemo, "EditOwnerName");
    isoLayout->addWidget(client);
    auto* users = new QGroupBox(QStringLiteral("Users"), isoPage);
    auto* usersLayout = new QFormLayout(users);
    FPerformedBy = new QLineEdit(users);
    FPerformedBy->setObjectName(QStringLiteral("EditPerformedBy"));
    FPerformedBy->setReadOnly(true);
    FApprovedBy = new QComboBox(users);
    FApprovedBy->setObjectName(QStringLiteral("SearchComboBoxApprovedBy"));
    FAddSpecifications = new QCheckBox(QStringLiteral("Add specifications and cal. result to certificate"), users);
    usersLayout->addRow(QStringLiteral("Performed by"), FPerformedBy);
    usersLayout->addRow(QStringLiteral("Approved by"), FApprovedBy);
    usersLayout->addRow(FAddSpecifications);
    isoLayout->addWidget(users);
    FPages->addWidget(isoPage);

    connect(FDisableReports, &QCheckBox::clicked, this, [this]() { UpdateReportControls(); });
    connect(FDisableCalDate, &QCheckBox::clicked, this, [this]() { UpdateReportControls(); });
    connect(FDontUpload, &QCheckBox::clicked, this, [this]() { FReportStatus->setText(ReportStatusText()); });
    connect(FCalibrateAs, qOverload<int>(&QComboBox::currentIndexChanged), this, [this]() { CalibrateAsChanged(); });
    connect(FApplicantName, &QLineEdit::textChanged, this, [this](const QString& AText) { FApplicantData.Name = AText; });
    connect(FOwnerName, &QLineEdit::textChanged, this, [this](const QString& AText) { FOwnerData.Name = AText; });
    connect(FApplicantMemo, &QPlainTextEdit::textChanged, this,
            [this]() { FApplicantData.Address = FApplicantMemo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")); });
    connect(FOwnerMemo, &QPlainTextEdit::textChanged, this,
            [this]() { FOwnerData.Address = FOwnerMemo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")); });
    connect(FAddSpecifications, &QCheckBox::clicked, this, [this](bool AChecked) {
        if (FOptions)
            FOptions->ISO17025Calibration().SpecificationsEnabled = AChecked;
    });
}

QString TInitProcedureReportFrame::EmptyAddress() { return QStringLiteral("/\r\n/\r\n/"); }

bool TInitProcedureReportFrame::ERPUserLoggedIn() const
{
    return FERP != nullptr && FERP->IsAvailable() && FERP->IsUserAuthenticated();
}

void TInitProcedureReportFrame::InitFrame(core::TCalOptions& AOptions, erp::TMarokinERP* AERP)
{
    FOptions = &AOptions;
    FERP = AERP;
    FFilling = true;
    FApplicantData.Name = ReportFramePartnerName(AERP, FApplicantId);
    FApplicantData.Address = EmptyAddress();
    FOwnerData.Name = ReportFramePartnerName(AERP, FOwnerId);
    FOwnerData.Address = EmptyAddress();
    FApplicantName->setText(FApplicantData.Name);
    FApplicantMemo->setPlainText(FApplicantData.Address);
    FOwnerName->setText(FOwnerData.Name);
    FOwnerMemo->setPlainText(FOwnerData.Address);

    FCalUsers.Assign(AOptions.CalUsers());
    FPerformedBy->setText(ERPUserLoggedIn() ? FERP->UserEmail() : QString());
    FApprovedBy->clear();
    for (int i = 0; i < FCalUsers.Count(); ++i)
        FApprovedBy->addItem(FCalUsers.Items(i)->DisplayName);
    FApprovedBy->setCurrentIndex(FCalUsers.Count() > 0 ? 0 : -1);
    AOptions.ISO17025Calibration().SpecificationsEnabled = AOptions.ISO17025SpecificationsEnabled();
    FAddSpecifications->setChecked(AOptions.ISO17025Calibration().SpecificationsEnabled);

    // The calibration user: the ERP user's own entry (added when missing), else the selection.
    core::TCalUsersList& users = AOptions.CalUsers();
    if (ERPUserLoggedIn()) {
        FCalUser = users.GetUserFromDBUsername(FERP->UserEmail());
        if (FCalUser == nullptr)
            FCalUser = users.CreateUser(FERP->UserDisplayName(), QString(), FERP->UserEmail(), QString(), true);
    } else {
        FCalUser = users.SelectedCalUser();
    }
    FCalibrateAs->clear();
    for (int i = 0; i < users.Count(); ++i)
        FCalibrateAs->addItem(users.Items(i)->DisplayName);
    const int index = users.IndexOf(FCalUser);
    FCalibrateAs->setCurrentIndex(users.Count() == 0 ? -1 : std::clamp(index, 0, users.Count() - 1));
    const bool several = users.Count() >= 2;
    FCalibrateAs->setVisible(several);
    FCalibrateAsLabel->setVisible(several);
    FCalibrateAs->setEnabled(!ERPUserLoggedIn());
    FFilling = false;
    UpdateReportControls();
    FPages->setCurrentIndex(AOptions.ISO17025Calibration().Enabled ? 1 : 0);
}

void TInitProcedureReportFrame::CalibrateAsChanged()
{
    if (FFilling || FOptions == nullptr)
        return;
    core::TCalUsersList& users = FOptions->CalUsers();
    if (users.Count() == 0)
        return;
    core::TCalUser* user = users.Items(std::clamp(FCalibrateAs->currentIndex(), 0, users.Count() - 1));
    if (user == FCalUser)
        return;
    FCalUser = user;
    UpdateReportControls();
}

void TInitProcedureReportFrame::UpdateReportControls()
{
    if (FOptions == nullptr)
        return;
    const bool disabled = FDisableReports->isChecked();
    const bool upload = FCalUser != nullptr && FCalUser->DBUpload;
    FDontUpload->setVisible(FOptions->OnlineMode() && !(FOptions->CalUsers().Count() == 1 && !upload));
    FDisableCalDate->setEnabled(!disabled);
    FDontUpload->setEnabled(!disabled && upload && ERPUserLoggedIn() && !FDisableCalDate->isChecked());
    FDontUpload->setChecked(!(FDontUpload->isEnabled() && FDontUpload->isVisibleTo(this)));
    if (disabled)
        FDisableCalDate->setChecked(true);
    FReportStatus->setText(ReportStatusText());
}

QString TInitProcedureReportFrame::ReportStatusText() const
{
    if (FOptions == nullptr || FDisableReports->isChecked())
        return QString();
    QStringList generate{QStringLiteral("XML")};
    if (FOptions->GeneratePDFReportsEnabled())
        generate << QStringLiteral("PDF");
    if (FOptions->GenerateExcelReportsEnabled())
        generate << QStringLiteral("Excel");
    QString text = QStringLiteral("Generate: ") + generate.join(QStringLiteral(", "));
    if (!FDontUpload->isChecked()) {
        QStringList upload{QStringLiteral("XML")};
        if (FOptions->GeneratePDFReportsEnabled())
            upload << QStringLiteral("PDF");
        text += QStringLiteral("\n\r") + QStringLiteral("Upload: ") + upload.join(QStringLiteral(", "));
    }
    return text;
}

void TInitProcedureReportFrame::ApplySettings()
{
    if (FOptions == nullptr)
        return;
    core::TCalOptions& options = *FOptions;
    core::TCalUsersList& users = options.CalUsers();
    if (!options.ISO17025Calibration().Enabled) {
        if (users.Count() > 0)
            users.SetSelectedCalUser(users.Items(std::clamp(FCalibrateAs->currentIndex(), 0, users.Count() - 1)));
        return;
    }
    core::TISO17025CalibrationData& iso = options.ISO17025Calibration();
    iso.Applicant().Assign(&FApplicantData);
    iso.Owner().Assign(&FOwnerData);
    const QString email = ERPUserLoggedIn() ? FERP->UserEmail() : QString();
    if (core::TCalUser* copy = FCalUsers.GetUserFromDBUsername(email)) {
        iso.PerformedBy().Assign(*copy);
    } else {
        iso.PerformedBy().DisplayName = ERPUserLoggedIn() ? FERP->UserDisplayName() : QString();
        iso.PerformedBy().DBUsername = email;
        iso.PerformedBy().DBUpload = true;
    }
    // The selection follows the performed-by user: the entry of that account is selected (added
    // when missing); no other entry is overwritten.
    if (users.SelectedCalUser() != nullptr && !email.isEmpty()) {
        core::TCalUser* own = users.GetUserFromDBUsername(email);
        if (own == nullptr)
            own = users.CreateUser(iso.PerformedBy().DisplayName, QString(), email, QString(),
                                   iso.PerformedBy().DBUpload);
        users.SetSelectedCalUser(own);
    }
    const int approved = FApprovedBy->currentIndex();
    if (approved >= 0 && approved < FCalUsers.Count())
        iso.ApprovedBy().Assign(*FCalUsers.Items(approved));
}

} // namespace velmora::app
