/*
 * Lets the operator set who a calibration is done for and by, and what happens to its reports. The
 * frame has two pages, a plain report page and an ISO 17025 page, and the Enabled flag of the
 * options' ISO 17025 data picks the one shown. InitFrame has to run first: it stores the options
 * and the ERP, reads the two partners again and fills the boxes. From then on the edit handlers
 * keep the applicant and owner data in step with the fields, and UpdateReportControls derives the
 * state of the check boxes. ApplySettings finally writes the choices back to the options, by the
 * branch for the same Enabled flag.
 */
#include "app/procedure/ReportParametersFrameUnit.h"

#include "app/services/DeploymentFileUnit.h"
#include "controls/search/SearchComboUnit.h"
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
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace velmora::app {

namespace {

// Address text is kept with CRLF line ends. A memo gives its text back with plain line feeds, so
// the memo handlers in the constructor turn them into CRLF again.
const QString KReportFrameLineBreak = QStringLiteral("\r\n");

// The item text of an address in the address box, by the field that tells the addresses apart.
QString ReportFrameAddressItemText(const erp::TERPPartnerAddress& AAddress, int AUniqueParameter)
{
    // The numbers are those of GetUniqueAddressParameter. Its 0, for addresses that do not differ,
    // falls to the default and shows the first address line, as 1 does.
    switch (AUniqueParameter) {
    case 2:
        return AAddress.Address2();
    case 3:
        return AAddress.City();
    case 4:
        return AAddress.Country();
    default:
        return AAddress.Address1();
    }
}

} // namespace

void TERPPartnerAddressList::SetId(const QString& AId)
{
    // Sets just the id on an emptied record. The name and addresses come with Update, which
    // InitFrame calls for a valid record.
    FERPPartner.Clear();
    FERPPartner.WithId(AId);
}

QString TERPPartnerAddressList::GetName() const
{
    return FERPPartner.IsValid() ? FERPPartner.LongName() : QStringLiteral("/");
}

QString TERPPartnerAddressList::GetAddress(int AIndex) const
{
    // An index out of range, such as the -1 that FillAddresses passes when there is no address,
    // gives the "/" placeholder instead of reading past the list.
    if (AIndex < 0 || AIndex >= Count())
        return GetEmptyAddress();
    return PrepareAddress(*FERPPartner.Addresses()[std::size_t(AIndex)]);
}

QString TERPPartnerAddressList::GetAddress(const erp::TERPPartnerAddress* AAddress) const
{
    // The pointer is compared with the record's own addresses and is not followed itself. A null
    // pointer, from a box with no item chosen, or one that belongs to another record therefore
    // ends in the placeholder.
    for (const auto& address : FERPPartner.Addresses())
        if (address.get() == AAddress)
            return PrepareAddress(*address);
    return GetEmptyAddress();
}

QString TERPPartnerAddressList::GetEmptyAddress()
{
    return QStringLiteral("/") + KReportFrameLineBreak + QStringLiteral("/") + KReportFrameLineBreak +
           QStringLiteral("/");
}

// Joins the present parts into the text of the memo, each part with its own separator before it.
// With Address1 "Main St 1", Post "1010", City "Wien", Country "Austria" and country id "AT" the
// result is the three lines "Main St 1", "1010 Wien" and "Austria (AT)".
QString TERPPartnerAddressList::PrepareAddress(const erp::TERPPartnerAddress& AAddress)
{
    QString text;
    const auto add = [&text](bool APresent, const QString& ASeparator, const QString& APart) {
        if (!APresent)
            return;
        // The separator goes in only when there is text before the part, so a missing first part
        // leaves no empty line or blank at the start.
        if (!text.isEmpty())
            text += ASeparator;
        text += APart;
    };
    const QString blank = QStringLiteral(" ");
    add(AAddress.HasAddress1(), KReportFrameLineBreak, AAddress.Address1());
    add(AAddress.HasAddress2(), KReportFrameLineBreak, AAddress.Address2());
    add(AAddress.HasPost(), KReportFrameLineBreak, AAddress.Post());
    add(AAddress.HasCity(), blank, AAddress.City());
    add(AAddress.HasCountry(), KReportFrameLineBreak, AAddress.Country());
    add(AAddress.HasCountryId(), blank, QLatin1Char('(') + AAddress.CountryId() + QLatin1Char(')'));
    const auto trimmed = [](QChar AChar) {
        return AChar == QLatin1Char(' ') || AChar == QLatin1Char('\r') || AChar == QLatin1Char('\n');
    };
    // Parts can themselves begin or end with blanks or line breaks, so both ends of the joined
    // text are trimmed. If nothing else is left, first meets last and the result is empty.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && trimmed(text[first]))
        ++first;
    while (last > first && trimmed(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

// Finds the field by which the address box can tell the addresses apart. Neighbours are compared
// in list order, and the first pair that differs decides by its first differing field. Two
// addresses with equal Address1 and Address2 but the cities "Graz" and "Wien" give 3, so the items
// show the city. Fewer than two addresses, or no difference in these four fields, give 0.
int TERPPartnerAddressList::GetUniqueAddressParameter() const
{
    const auto& addresses = FERPPartner.Addresses();
    for (std::size_t i = 1; i < addresses.size(); ++i) {
        const erp::TERPPartnerAddress& previous = *addresses[i - 1];
        const erp::TERPPartnerAddress& current = *addresses[i];
        if (current.Address1() != previous.Address1())
            return 1;
        if (current.Address2() != previous.Address2())
            return 2;
        if (current.City() != previous.City())
            return 3;
        if (current.Country() != previous.Country())
            return 4;
    }
    return 0;
}

bool TERPPartnerAddressList::Update(erp::TMarokinERP* AERP)
{
    // The id is taken out first because the same record is the target of the read below.
    const QString id = FERPPartner.Id();
    // Without an ERP connection the record is cleared, so the frame does not go on showing partner
    // data that could not be read again.
    if (AERP == nullptr || !AERP->IsAvailable()) {
        FERPPartner.Clear();
        return false;
    }
    return AERP->GetPartnerById(id, FERPPartner) && FERPPartner.IsValid();
}

// Builds both pages and connects the handlers, but fills in no data; that needs the options and
// waits for InitFrame. The order of the addWidget calls on FPages matters: the report page is
// index 0 and the ISO page index 1, and InitFrame selects them by these numbers.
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
    // Builds one party's column and hands the widgets back through the references to the member
    // pointers. The party's name goes into the object names: "Applicant" gives EditApplicantName,
    // SearchComboBoxApplicant and MemoApplicant.
    auto column = [client, clientLayout](QLineEdit*& AName, controls::TSearchComboBox*& ABox, QPlainTextEdit*& AMemo,
                                         const QString& AParty) {
        auto* box = new QVBoxLayout();
        AName = new QLineEdit(client);
        AName->setObjectName(QStringLiteral("Edit") + AParty + QStringLiteral("Name"));
        ABox = new controls::TSearchComboBox(client);
        ABox->setObjectName(QStringLiteral("SearchComboBox") + AParty);
        AMemo = new QPlainTextEdit(client);
        AMemo->setObjectName(QStringLiteral("Memo") + AParty);
        box->addWidget(AName);
        box->addWidget(ABox);
        box->addWidget(AMemo);
        clientLayout->addLayout(box);
    };
    column(FApplicantName, FApplicantAddresses, FApplicantMemo, QStringLiteral("Applicant"));
    column(FOwnerName, FOwnerAddresses, FOwnerMemo, QStringLiteral("Owner"));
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

    // The check boxes are connected by clicked, which setChecked does not emit.
    // UpdateReportControls can therefore set the ticks itself without being called again from
    // within.
    connect(FDisableReports, &QCheckBox::clicked, this, [this]() { UpdateReportControls(); });
    connect(FDisableCalDate, &QCheckBox::clicked, this, [this]() { UpdateReportControls(); });
    // A click here refreshes just the status text. UpdateReportControls would work the tick out
    // anew and so undo what the operator has just chosen.
    connect(FDontUpload, &QCheckBox::clicked, this, [this]() { FReportStatus->setText(ReportStatusText()); });
    connect(FCalibrateAs, qOverload<int>(&QComboBox::currentIndexChanged), this, [this]() { CalibrateAsChanged(); });
    // These handlers also run when FillAddresses sets the fields from code, so the data follows
    // both the ERP's values and what the operator types over them.
    connect(FApplicantName, &QLineEdit::textChanged, this, [this](const QString& AText) { FApplicantData.Name = AText; });
    connect(FOwnerName, &QLineEdit::textChanged, this, [this](const QString& AText) { FOwnerData.Name = AText; });
    connect(FApplicantMemo, &QPlainTextEdit::textChanged, this,
            [this]() { FApplicantData.Address = FApplicantMemo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")); });
    connect(FOwnerMemo, &QPlainTextEdit::textChanged, this,
            [this]() { FOwnerData.Address = FOwnerMemo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")); });
    // An address chosen in a box: the memo shows its text.
    FApplicantAddresses->OnDropDownItemSelected = [this](controls::TSearchComboBox*, const QString&,
                                                         controls::TSearchItem* AItem) {
        // AObject is the address pointer FillAddresses stored in the item. Setting the memo's text
        // triggers its textChanged handler, which carries the address on into the applicant's
        // data.
        FApplicantMemo->setPlainText(
            FApplicant.GetAddress(AItem ? static_cast<const erp::TERPPartnerAddress*>(AItem->AObject) : nullptr));
    };
    FOwnerAddresses->OnDropDownItemSelected = [this](controls::TSearchComboBox*, const QString&,
                                                     controls::TSearchItem* AItem) {
        FOwnerMemo->setPlainText(
            FOwner.GetAddress(AItem ? static_cast<const erp::TERPPartnerAddress*>(AItem->AObject) : nullptr));
    };
    // The tick goes to the options at once; ApplySettings does not handle it.
    connect(FAddSpecifications, &QCheckBox::clicked, this, [this](bool AChecked) {
        if (FOptions)
            FOptions->ISO17025Calibration().SpecificationsEnabled = AChecked;
    });
}

QString TInitProcedureReportFrame::EmptyAddress() { return TERPPartnerAddressList::GetEmptyAddress(); }

bool TInitProcedureReportFrame::ERPUserLoggedIn() const
{
    return FERP != nullptr && FERP->IsAvailable() && FERP->IsUserAuthenticated();
}

// Can be called again for another start: the boxes are refilled and keep their positions where the
// new lists allow it. The options and the ERP are held as plain pointers, so both must outlive the
// use of the frame; AERP may be null.
void TInitProcedureReportFrame::InitFrame(core::TCalOptions& AOptions, erp::TMarokinERP* AERP)
{
    FOptions = &AOptions;
    FERP = AERP;
    // Clearing and refilling the "Calibrate as" box emits currentIndexChanged. Without this flag
    // CalibrateAsChanged would take the passing index, clamped to 0, and replace FCalUser with the
    // first user before its position is looked up below.
    FFilling = true;
    // A record that has an id is read again from the ERP; an unknown id leaves "/".
    for (TERPPartnerAddressList* party : {&FApplicant, &FOwner})
        if (party->Partner().IsValid())
            party->Update(AERP);
    // The data is set directly as well, since a line edit emits no textChanged when it is given
    // the text it already shows.
    FApplicantData.Name = FApplicant.GetName();
    FApplicantData.Address = FApplicant.GetAddress(0);
    FOwnerData.Name = FOwner.GetName();
    FOwnerData.Address = FOwner.GetAddress(0);

    // Taken before a missing entry for the logged-in account is added to the options' list below.
    // "Approved by" is filled from this list, and ApplySettings must be ready not to find that
    // account in it.
    FCalUsers.Assign(AOptions.CalUsers());
    FillAddresses(FApplicant, *FApplicantAddresses, *FApplicantName, *FApplicantMemo);
    FillAddresses(FOwner, *FOwnerAddresses, *FOwnerName, *FOwnerMemo);
    FPerformedBy->setText(ERPUserLoggedIn() ? FERP->UserEmail() : QString());
    FillApprovedBy();
    // The tick starts from the general option at each filling; a click later changes just the
    // value of this calibration.
    AOptions.ISO17025Calibration().SpecificationsEnabled = AOptions.ISO17025SpecificationsEnabled();
    FAddSpecifications->setChecked(AOptions.ISO17025Calibration().SpecificationsEnabled);

    // The calibration user: the ERP user's own entry (added when missing), else the selection.
    core::TCalUsersList& users = AOptions.CalUsers();
    if (ERPUserLoggedIn()) {
        // The logged-in account is looked up by its e-mail address. A new entry is made with
        // upload switched on, which UpdateReportControls needs to offer the upload, and it joins
        // the options' list here, not first in ApplySettings.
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
    // The empty list is handled apart because std::clamp needs a lower bound not above the upper
    // one, and Count() - 1 would be -1. A negative index otherwise becomes the first user.
    FCalibrateAs->setCurrentIndex(users.Count() == 0 ? -1 : std::clamp(index, 0, users.Count() - 1));
    const bool several = users.Count() >= 2;
    FCalibrateAs->setVisible(several);
    FCalibrateAsLabel->setVisible(several);
    // With a log-in the account decides the user, so the box just shows it.
    FCalibrateAs->setEnabled(!ERPUserLoggedIn());
    FFilling = false;
    // Comes after the filling, as it depends on FCalUser and sets the ticks from which the status
    // text is made.
    UpdateReportControls();
    FPages->setCurrentIndex(AOptions.ISO17025Calibration().Enabled ? 1 : 0);
    // The frame is as high as the page it shows: the hidden page's size does not count, so the
    // report page does not leave the dialog a gap the height of the ISO page.
    for (int i = 0; i < FPages->count(); ++i)
        FPages->widget(i)->setSizePolicy(i == FPages->currentIndex() ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                                                     : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    FPages->updateGeometry();
}

void TInitProcedureReportFrame::FillAddresses(const TERPPartnerAddressList& AList, controls::TSearchComboBox& ABox,
                                              QLineEdit& AName, QPlainTextEdit& AMemo)
{
    // Read before the items go, as clearing the box loses the position.
    const int remembered = ABox.ItemIndex();
    ABox.ClearItems();
    const int unique = AList.GetUniqueAddressParameter();
    const auto& addresses = AList.Partner().Addresses();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const erp::TERPPartnerAddress& address = *addresses[i];
        auto lines = std::make_unique<controls::TSearchItemDescriptors>();
        lines->Add(QStringLiteral("Index: ") + QString::number(i));
        lines->Add(QStringLiteral("Primary: ") + (address.IsPrimary() ? QStringLiteral("Yes") : QStringLiteral("No")));
        const auto line = [&lines](bool APresent, const char* ALabel, const QString& AValue) {
            if (APresent)
                lines->Add(QString::fromLatin1(ALabel) + AValue);
        };
        line(address.HasAddress1(), "Address1: ", address.Address1());
        line(address.HasAddress2(), "Address2: ", address.Address2());
        line(address.HasPost(), "Post: ", address.Post());
        line(address.HasCity(), "City: ", address.City());
        line(address.HasCountryId(), "Country Id: ", address.CountryId());
        line(address.HasCountry(), "Country: ", address.Country());
        // The item points into the partner's record and owns no address. After the record is read
        // again the box has to be refilled before an item is used, as InitFrame does.
        ABox.AddItem(ReportFrameAddressItemText(address, unique),
                     new controls::TSearchItem(const_cast<erp::TERPPartnerAddress*>(&address), std::move(lines)));
    }
    const int count = ABox.ItemCount();
    ABox.setEnabled(count >= 2);
    // Keeps the old position as far as the new list reaches: position 3 with two addresses becomes
    // 1, and -1 from a box not yet used becomes 0. An empty list gives -1, for which GetAddress
    // returns the placeholder.
    const int index = count == 0 ? -1 : std::clamp(remembered, 0, count - 1);
    ABox.SetIndexWithoutChange(index);
    AName.setText(AList.GetName());
    AMemo.setPlainText(AList.GetAddress(index));
}

// The box proposes the deployment's default approver when the users hold one, else keeps its
// position.
void TInitProcedureReportFrame::FillApprovedBy()
{
    // The present position is the fallback and is read before the box is cleared. On the first
    // filling it is -1, which the clamp at the end turns into the first user.
    int index = FApprovedBy->currentIndex();
    const QString approver = DeploymentValue(QString::fromLatin1(DeploymentDefaultApprover));
    if (!approver.isEmpty())
        for (int i = 0; i < FCalUsers.Count(); ++i)
            if (FCalUsers.Items(i)->DisplayName == approver) {
                index = i;
                break;
            }
    const QSignalBlocker blocker(FApprovedBy);
    FApprovedBy->clear();
    for (int i = 0; i < FCalUsers.Count(); ++i)
        FApprovedBy->addItem(FCalUsers.Items(i)->DisplayName);
    FApprovedBy->setCurrentIndex(FCalUsers.Count() == 0 ? -1 : std::clamp(index, 0, FCalUsers.Count() - 1));
}

void TInitProcedureReportFrame::CalibrateAsChanged()
{
    // Ignores the signals of InitFrame's own filling and those that come before the options are
    // known.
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

// Works out which report controls are shown, enabled and ticked, from the options, the calibration
// user and the log-in. It has to run after each change of one of these; InitFrame,
// CalibrateAsChanged and the two upper check boxes call it.
void TInitProcedureReportFrame::UpdateReportControls()
{
    if (FOptions == nullptr)
        return;
    const bool disabled = FDisableReports->isChecked();
    const bool upload = FCalUser != nullptr && FCalUser->DBUpload;
    // Shown in online mode, except when the one and only user has no upload right, as there would
    // be nothing to choose. With two users the box stays visible and is merely disabled for the
    // one without upload.
    FDontUpload->setVisible(FOptions->OnlineMode() && !(FOptions->CalUsers().Count() == 1 && !upload));
    FDisableCalDate->setEnabled(!disabled);
    // An upload needs a report, a user with upload, a log-in and an updated calibration date; if
    // one is missing, the choice is locked.
    FDontUpload->setEnabled(!disabled && upload && ERPUserLoggedIn() && !FDisableCalDate->isChecked());
    // A box the operator cannot use is ticked, which means no upload, and a usable one starts
    // unticked. isVisibleTo leaves out whether the frame itself is on screen yet, since InitFrame
    // may run before it is shown.
    FDontUpload->setChecked(!(FDontUpload->isEnabled() && FDontUpload->isVisibleTo(this)));
    // Without a report the calibration date is not updated either. Setting this after the upload
    // box is harmless, as disabled alone has already locked that one.
    if (disabled)
        FDisableCalDate->setChecked(true);
    FReportStatus->setText(ReportStatusText());
}

// Reads the ticks as they stand, so it must be called after they are set. With PDF on, Excel off
// and upload allowed it names XML and PDF for both generation and upload. Excel files are listed
// as generated but not as uploaded.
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

// Writes the operator's choices to the options. A plain calibration changes just the selected
// user; an ISO 17025 one fills in applicant, owner, performer and approver as well.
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
    // Takes the data the edit handlers kept, so text typed over the ERP's name or address is what
    // counts.
    iso.Applicant().Assign(&FApplicantData);
    iso.Owner().Assign(&FOwnerData);
    const QString email = ERPUserLoggedIn() ? FERP->UserEmail() : QString();
    if (core::TCalUser* copy = FCalUsers.GetUserFromDBUsername(email)) {
        iso.PerformedBy().Assign(*copy);
    } else {
        // Reached when the account is not in the frame's own list, for example because InitFrame
        // has just added it to the options. The performer is then put together from the log-in
        // itself.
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
    // The box was filled from FCalUsers in the same order, so its index fits that list. With no
    // users the index is -1 and the approver stays as it was.
    const int approved = FApprovedBy->currentIndex();
    if (approved >= 0 && approved < FCalUsers.Count())
        iso.ApprovedBy().Assign(*FCalUsers.Items(approved));
}

} // namespace velmora::app
