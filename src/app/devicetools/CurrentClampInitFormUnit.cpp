/*
 * Builds a dialog that offers a list of clamp models and a text field for a hardware version, and
 * keeps the last version that parsed. The first show fills the list and loads the default version
 * of entry 0; picking another entry loads that model's version over whatever was typed. Each edit
 * is parsed at once, so the stored version follows the text while it is valid, and the row is
 * marked invalid while it is not. Closing parses once more but does not refuse bad text, so a
 * caller has to read the stored version and not the field.
 */
#include "app/devicetools/CurrentClampInitFormUnit.h"

#include "controls/KVButton.h"
#include "controls/KVEdit.h"
#include "controls/properties/KVCustomControl.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "controls/search/SearchComboUnit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

// A whole number of decimal digits only, below ALimit.
bool ClampInitFormNumberBelow(const QString& AText, std::int32_t ALimit, std::int32_t& AValue)
{
    // Six digits at most keep toInt far from overflow, so its result needs no check. Leading zeros
    // count: "000012" gives 12, "0000012" is refused.
    if (AText.isEmpty() || AText.size() > 6)
        return false;
    // A sign or a blank is refused here, so the value cannot be negative.
    for (QChar c : AText)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // AValue is written even when the limit then refuses it: "64" with a limit of 64 leaves 64
    // there and returns false. Use it only after true.
    AValue = AText.toInt();
    return AValue < ALimit;
}

} // namespace

TCurrentClampInitForm::TCurrentClampInitForm(QWidget* AOwner) : QDialog(AOwner)
{
    using namespace controls;
    setObjectName(QStringLiteral("CurrentClampInitForm"));
    setWindowTitle(QStringLiteral("Current clamp initialization"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(439, 236);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* panelMain = new QWidget(this);
    panelMain->setObjectName(QStringLiteral("PanelMain"));
    auto* mainLayout = new QVBoxLayout(panelMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new TKVScrollBox(panelMain);
    scroll->setObjectName(QStringLiteral("ScrollBoxLayoutPanel"));
    auto* page = new TKVLayoutPanel;
    page->setObjectName(QStringLiteral("KVLayoutPanel"));

    FCurrentClampGroup = new TKVPropertyGroup(page);
    FCurrentClampGroup->setObjectName(QStringLiteral("KVPropertyGroupCurrentClamp"));
    FCurrentClampGroup->SetCaption(QStringLiteral("Current clamp"));
    FCurrentClampGroup->SetPositionIndex(0);
    auto* warningPanel = new TKVCustomPropertyItem(FCurrentClampGroup);
    warningPanel->setObjectName(QStringLiteral("KVPanelAdapterWarning"));
    warningPanel->SetPositionIndex(0);
    auto* warningLayout = new QHBoxLayout(warningPanel);
    warningLayout->setContentsMargins(4, 0, 4, 0);
    warningPanel->setMinimumHeight(24);
    FLabelAdapterWarning =
        new QLabel(QStringLiteral("Warning! All connected adapters will be initialized to the selected type."),
                   warningPanel);
    FLabelAdapterWarning->setObjectName(QStringLiteral("LabelAdapterWarning"));
    FLabelAdapterWarning->setAlignment(Qt::AlignCenter);
    FLabelAdapterWarning->setStyleSheet(QStringLiteral("color: red;"));
    QFont warningFont = FLabelAdapterWarning->font();
    warningFont.setPointSizeF(warningFont.pointSizeF() * 0.9);
    FLabelAdapterWarning->setFont(warningFont);
    warningLayout->addWidget(FLabelAdapterWarning);
    FCurrentClampRow = new TKVSearchComboPropertyItem(FCurrentClampGroup);
    FCurrentClampRow->setObjectName(QStringLiteral("KVSearchComboPropertyItemCurrentClamp"));
    FCurrentClampRow->SetText(QStringLiteral("Type"));
    FCurrentClampRow->SetPositionIndex(1);
    FCurrentClampRow->SearchCombo()->SetStyle(ssDropDownList);
    // The item index is passed on, not the text, because it doubles as the position in
    // FAllCurrentClampsList.
    FCurrentClampRow->SearchCombo()->OnDropDownItemSelected = [this](TSearchComboBox* ASender, const QString&,
                                                                     TSearchItem*) {
        KVSearchComboPropertyItemCurrentClampSearchComboDropDownItemSelected(ASender->ItemIndex());
    };

    FPropertiesGroup = new TKVPropertyGroup(page);
    FPropertiesGroup->setObjectName(QStringLiteral("KVPropertyGroupProperties"));
    FPropertiesGroup->SetCaption(QStringLiteral("Properties"));
    FPropertiesGroup->SetPositionIndex(1);
    FHWVersionRow = new TKVEditPropertyItem(FPropertiesGroup);
    FHWVersionRow->setObjectName(QStringLiteral("KVEditPropertyItemHWVersion"));
    FHWVersionRow->SetText(QStringLiteral("Hardware version"));
    FHWVersionRow->SetPositionIndex(0);
    // textEdited fires for typing only, not for setText, so loading a model's version does not run
    // this handler.
    connect(FHWVersionRow->Edit(), &QLineEdit::textEdited, this, [this] { KVEditPropertyItemHWVersionEditChange(); });

    scroll->setWidget(page);
    mainLayout->addWidget(scroll);
    layout->addWidget(panelMain, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("PanelBottom"));
    bottom->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(8, 6, 8, 6);
    buttons->addStretch(1);
    FButtonOk = new TKVButton(QStringLiteral("OK"), bottom);
    FButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    FButtonOk->setDefault(true);
    FButtonCancel = new TKVButton(QStringLiteral("Cancel"), bottom);
    FButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addWidget(FButtonOk);
    buttons->addWidget(FButtonCancel);
    layout->addWidget(bottom);
    connect(FButtonOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(FButtonCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

TCurrentClampInitForm::~TCurrentClampInitForm() = default;

void TCurrentClampInitForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // A window can get more than one show event. Filling again would put the combo back to entry 0
    // and overwrite a typed version, so it happens once per dialog.
    if (!FShown) {
        FShown = true;
        if (parentWidget())
            move(parentWidget()->window()->geometry().center() - rect().center());
        FormShow();
    }
}

void TCurrentClampInitForm::FormShow()
{
    // The list has to be filled first: the next call looks up FCurrentClampIdx in it and does
    // nothing while it is empty.
    FillCurrentClampList();
    ApplySelectedCurrentClamp();
}

void TCurrentClampInitForm::FillCurrentClampList()
{
    TCurrentClamp::GetCurrentClampList(&FAllCurrentClampsList);
    controls::TSearchComboBox* combo = FCurrentClampRow->SearchCombo();
    combo->ClearItems();
    // An item's index is its list position.
    for (const TCurrentClampRecord& record : FAllCurrentClampsList)
        combo->AddItem(record.Name);
    // Agrees with the initial FCurrentClampIdx of 0, so the entry shown and the version loaded
    // next belong to the same model.
    combo->SetItemIndex(0);
}

void TCurrentClampInitForm::ApplySelectedCurrentClamp()
{
    // Covers an empty list and an index of -1; the stored version and the text then stay as they
    // are.
    if (FCurrentClampIdx < 0 || std::size_t(FCurrentClampIdx) >= FAllCurrentClampsList.size())
        return;
    const TCurrentClampRecord& record = FAllCurrentClampsList[std::size_t(FCurrentClampIdx)];
    // The clamp object lives only for this call, to be asked for its hardware version. A record
    // that yields no object changes nothing.
    std::unique_ptr<TCurrentClamp> clamp = record.ClassItem ? record.ClassItem->CreateCurrentClamp() : nullptr;
    if (!clamp)
        return;
    clamp->GetHWVersion(FProductHWVersion);
    FHWVersionRow->Edit()->setText(FProductHWVersion.FormatToString());
    // setText does not emit textEdited, so a mark left by earlier bad typing has to be cleared
    // here.
    FHWVersionRow->SetInvalid(false);
}

void TCurrentClampInitForm::KVSearchComboPropertyItemCurrentClampSearchComboDropDownItemSelected(
    std::int32_t AItemValue)
{
    FCurrentClampIdx = AItemValue;
    ApplySelectedCurrentClamp();
}

void TCurrentClampInitForm::KVEditPropertyItemHWVersionEditChange() { FHWVersionRow->SetInvalid(!IsHWVersionValid()); }

// Not a pure test: a valid text is also stored. Cutting "12-B-3" to "12-B-" returns false and
// keeps 12-B-3 as the stored version.
bool TCurrentClampInitForm::IsHWVersionValid() { return ParseHWVersion(FHWVersionRow->Edit()->text()); }

bool TCurrentClampInitForm::ParseHWVersion(const QString& AText)
{
    if (AText.isEmpty())
        return false;
    // Empty parts are kept so that surplus dashes are noticed: "12-B-3-" gives four parts and
    // fails here, "12--3" gives three and fails at the letter.
    const QStringList parts = AText.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return false;
    std::int32_t model = 0;
    std::int32_t version = 0;
    if (!ClampInitFormNumberBelow(parts[0], 32768, model) || !ClampInitFormNumberBelow(parts[2], 64, version))
        return false;
    if (parts[1].size() != 1 || parts[1][0] < QLatin1Char('A') || parts[1][0] > QLatin1Char('Z'))
        return false;
    // The setters run only after all three parts passed, so a refused text cannot leave a
    // half-changed version.
    FProductHWVersion.SetModelNumber(model);
    FProductHWVersion.SetVersionLetter(parts[1][0].toLatin1());
    FProductHWVersion.SetVersionNumber(version);
    return true;
}

// QDialog routes accept and reject, and so the Escape key, through done as well. The parse picks
// up text that was set without a textEdited signal; its result is ignored, so with "12-B" in the
// field the dialog still closes and the last valid version stands.
void TCurrentClampInitForm::done(int AResult)
{
    ParseHWVersion(FHWVersionRow->Edit()->text());
    QDialog::done(AResult);
}

} // namespace velmora::app
