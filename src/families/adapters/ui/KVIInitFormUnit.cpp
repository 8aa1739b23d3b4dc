// The adapter initialisation dialog: catalogue, hardware-version rule, rows and their validation.
#include "families/adapters/ui/KVIInitFormUnit.h"

#include "core/runtime/SysUtils.h"
#include "families/adapters/KVIModuleUnit.h"
#include "teds/MaroJWQAmplConstUnit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora::families::adapters {

// ---- TAdapterEntry -------------------------------------------------------------------------------

TAdapterEntry& TAdapterEntry::WithIndex(std::int32_t AValue)
{
    FIndex = AValue;
    return *this;
}

TAdapterEntry& TAdapterEntry::WithId(std::int32_t AValue)
{
    FId = AValue;
    return *this;
}

TAdapterEntry& TAdapterEntry::WithName(const QString& AValue)
{
    FName = AValue;
    return *this;
}

TAdapterEntry& TAdapterEntry::WithHWVersion(const QString& AValue)
{
    FHWVersion = AValue;
    return *this;
}

TAdapterEntry& TAdapterEntry::WithHWVersions(const QString& AValue)
{
    if (!FHWVersions.contains(AValue))
        FHWVersions << AValue;
    return *this;
}

TAdapterEntry& TAdapterEntry::WithHWVersions(const std::vector<QString>& AValues)
{
    for (const QString& value : AValues)
        WithHWVersions(value);
    return *this;
}

TAdapterEntry& TAdapterEntry::WithHWVersions(const QStringList& AValues)
{
    for (const QString& value : AValues)
        WithHWVersions(value);
    return *this;
}

// ---- TKVIInitForm --------------------------------------------------------------------------------

namespace {

// The hardware version offered for an adapter type number of the current line.
QString KVIInitOfferedVersion(std::int32_t AType)
{
    switch (AType) {
    case 6:
    case 15:
    case 43:
        return QStringLiteral("2-B-1");
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 16:
    case 21:
    case 31:
    case 44:
        return QStringLiteral("2-A-1");
    case 26:
        return QStringLiteral("1-B-1");
    default:
        return QStringLiteral("1-A-1");
    }
}

bool KVIInitNumberIn(const QString& AText, double AMin, double AMax, double& AValue)
{
    double value = 0;
    if (!core::TryStrToFloat(AText.trimmed(), value) || !(value >= AMin && value <= AMax))
        return false;
    AValue = value;
    return true;
}

const QString KVIInitCustomA = QStringLiteral("KVI-NOLVO-CUSTOM");
const QString KVIInitCustomV = QStringLiteral("KVI-NOLVO-CUSTOM-VA");

} // namespace

TKVIInitForm::TKVIInitForm(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("KVI module initialization"));
    BuildCatalogue();
    BuildView();
}

TKVIInitForm::~TKVIInitForm() = default;

bool TKVIInitForm::GetHardwareVersion(const QString& AText, std::int32_t& AModelNumber, char& AVersionLetter,
                                      std::int32_t& AVersionNumber)
{
    const QStringList parts = AText.split(QLatin1Char('-'));
    if (parts.size() != 3)
        return false;
    bool modelOk = false, numberOk = false;
    const int model = parts[0].toInt(&modelOk);
    const int number = parts[2].toInt(&numberOk);
    const QString& letter = parts[1];
    if (!modelOk || model < 0 || model >= 32768 || !numberOk || number < 0 || number >= 64 || letter.size() != 1 ||
        letter[0] < QLatin1Char('A') || letter[0] > QLatin1Char('Z'))
        return false;
    AModelNumber = model;
    AVersionLetter = letter[0].toLatin1();
    AVersionNumber = number;
    return true;
}

QString TKVIInitForm::GetHardwareVersion(std::int32_t AModelNumber, char AVersionLetter, std::int32_t AVersionNumber)
{
    return QString::number(AModelNumber) + QLatin1Char('-') + QChar::fromLatin1(AVersionLetter) + QLatin1Char('-') +
           QString::number(AVersionNumber);
}

bool TKVIInitForm::IsNOLVOCustomA() const { return FAdapter && FAdapter->Name() == KVIInitCustomA; }

bool TKVIInitForm::IsNOLVOCustomV() const { return FAdapter && FAdapter->Name() == KVIInitCustomV; }

void TKVIInitForm::BuildCatalogue()
{
    auto add = [this](std::int32_t AId, const QString& AName, const QString& AVersion) {
        auto entry = std::make_unique<TAdapterEntry>();
        entry->WithIndex(std::int32_t(FAdapters.size())).WithId(AId).WithName(AName).WithHWVersions(AVersion);
        entry->WithHWVersion(entry->HWVersions().front());
        FAdapters.push_back(std::move(entry));
    };
    add(-1, QStringLiteral("QRN-PEL-ADAPTER1-1nF"), QStringLiteral("1-A-1"));
    add(-1, QStringLiteral("QRN-PEL-ADAPTER1-100nF"), QStringLiteral("1-A-1"));
    add(-1, QStringLiteral("QRN-PEL-ADAPTER2-10nF"), QStringLiteral("2-A-1"));
    const std::vector<teds::TJWQType>& table = KVIAdapterTypes();
    // The table is indexed from -1: vector position i is row i - 1.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].JWQTypeNew > 0)
            add(std::int32_t(i) - 1, core::AnsiToUnicode(table[i].ModelName),
                KVIInitOfferedVersion(table[i].JWQTypeNew));
}

void TKVIInitForm::BuildView()
{
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* groups = new QVBoxLayout(content);

    auto* adapterGroup = new QGroupBox(QStringLiteral("Adapter"), content);
    adapterGroup->setObjectName(QStringLiteral("GroupAdapter"));
    auto* adapterGrid = new QGridLayout(adapterGroup);
    auto* warning =
        new QLabel(QStringLiteral("Warning! All connected adapters will be initialized to the selected type."));
    warning->setStyleSheet(QStringLiteral("color: red;"));
    warning->setAlignment(Qt::AlignCenter);
    adapterGrid->addWidget(warning, 0, 0, 1, 3);
    adapterGrid->addWidget(new QLabel(QStringLiteral("Adapter type")), 1, 0);
    FAdapterCombo = new QComboBox(adapterGroup);
    FAdapterCombo->setObjectName(QStringLiteral("ComboAdapterType"));
    adapterGrid->addWidget(FAdapterCombo, 1, 1, 1, 2);
    groups->addWidget(adapterGroup);

    FPropertiesGroup = new QGroupBox(QStringLiteral("Properties"), content);
    FPropertiesGroup->setObjectName(QStringLiteral("GroupProperties"));
    auto* grid = new QGridLayout(FPropertiesGroup);
    grid->addWidget(new QLabel(QStringLiteral("Hardware version")), 0, 0);
    FHWVersionCombo = new QComboBox(FPropertiesGroup);
    FHWVersionCombo->setObjectName(QStringLiteral("ComboHardwareVersion"));
    FHWVersionCombo->setEditable(true);
    grid->addWidget(FHWVersionCombo, 0, 1);

    const struct {
        TRowKind Kind;
        const char* Caption;
        const char* Name;
        bool List;
    } rows[] = {
        {rkUserModelName, "User model name", "EditUserModelName", false},
        {rkShuntResistor, "Nominal shunt resistor", "EditNominalShuntResistor", false},
        {rkNominalRange, "Transducer nominal range", "EditTransducerNominalRange", false},
        {rkConversionRatio, "Transducer conversion ratio", "EditTransducerConversionRatio", false},
        {rkPeakRangeFactor, "Transducer peak range factor", "EditTransducerPeakRangeFactor", false},
        {rkResponseTime, "Transducer response time", "EditTransducerResponseTime", false},
        {rkShuntPower, "Nominal shunt power", "EditNominalShuntPower", false},
        {rkExcitation, "Nominal excitation", "EditNominalExcitation", false},
        {rkExcitationType, "Excitation type", "ComboExcitationType", true},
        {rkInterlock, "Interlock status", "ComboInterlockStatus", true},
    };
    static const char* const units[rkRowCount] = {"", "Ohm", "A", "", "", "s", "W", "V", "", ""};
    int line = 1;
    for (const auto& row : rows) {
        TRow& target = FRows[row.Kind];
        target.Label = new QLabel(QLatin1String(row.Caption), FPropertiesGroup);
        if (row.List) {
            auto* combo = new QComboBox(FPropertiesGroup);
            if (row.Kind == rkExcitationType)
                combo->addItems({QStringLiteral("Unipolar DC"), QStringLiteral("Bipolar DC")});
            else
                combo->addItems(
                    {QStringLiteral("Disabled"), QStringLiteral("Enabled"), QStringLiteral("Enabled (inverted)")});
            connect(combo, &QComboBox::currentIndexChanged, this, [this, kind = row.Kind] { ValidateRow(kind); });
            target.Field = combo;
        } else {
            auto* edit = new QLineEdit(FPropertiesGroup);
            connect(edit, &QLineEdit::textChanged, this, [this, kind = row.Kind] { ValidateRow(kind); });
            target.Field = edit;
        }
        target.Field->setObjectName(QLatin1String(row.Name));
        target.Unit = new QLabel(QLatin1String(units[row.Kind]), FPropertiesGroup);
        grid->addWidget(target.Label, line, 0);
        grid->addWidget(target.Field, line, 1);
        grid->addWidget(target.Unit, line, 2);
        ++line;
    }
    groups->addWidget(FPropertiesGroup);
    groups->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    FOKButton = new QPushButton(QStringLiteral("OK"), this);
    FOKButton->setObjectName(QStringLiteral("ButtonOK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addWidget(FOKButton);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    connect(FOKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FAdapterCombo, &QComboBox::currentIndexChanged, this, [this](int AIndex) {
        if (!FUpdating)
            SelectAdapter(AIndex);
    });
    connect(FHWVersionCombo, &QComboBox::currentTextChanged, this, [this] {
        if (!FUpdating) {
            ValidateHWVersion();
            UpdateOK();
        }
    });
}

void TKVIInitForm::showEvent(QShowEvent* AEvent)
{
    FillAdapterChoice();
    RefreshView(true);
    QDialog::showEvent(AEvent);
}

void TKVIInitForm::FillAdapterChoice()
{
    FUpdating = true;
    FAdapterCombo->clear();
    for (const auto& entry : FAdapters) {
        FAdapterCombo->addItem(entry->Name());
        // The texts the operator can search for.
        FAdapterCombo->setItemData(FAdapterCombo->count() - 1,
                                   QStringList{QStringLiteral("Index: ") + QString::number(entry->Index()),
                                               QStringLiteral("Id: ") + QString::number(entry->Id()),
                                               QStringLiteral("Name: ") + entry->Name(),
                                               QStringLiteral("Hardware version: ") + entry->HWVersion()},
                                   Qt::ToolTipRole);
    }
    FUpdating = false;
    FAdapterCombo->setCurrentIndex(0);
    SelectAdapter(0);
}

void TKVIInitForm::SelectAdapter(std::int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= std::int32_t(FAdapters.size()))
        return;
    FAdapter = FAdapters[std::size_t(AIndex)].get();
    if (FAdapterCombo->currentIndex() != AIndex) {
        FUpdating = true;
        FAdapterCombo->setCurrentIndex(AIndex);
        FUpdating = false;
    }
    GetHardwareVersion(FAdapter->HWVersion(), FModelNumber, FVersionLetter, FVersionNumber);
    RefillHWVersions();
    RefreshView(false);
}

void TKVIInitForm::RefillHWVersions()
{
    FUpdating = true;
    FHWVersionCombo->clear();
    if (FAdapter)
        FHWVersionCombo->addItems(FAdapter->HWVersions());
    const QString current = GetHardwareVersion(FModelNumber, FVersionLetter, FVersionNumber);
    const int found = FHWVersionCombo->findText(current);
    if (found >= 0)
        FHWVersionCombo->setCurrentIndex(found);
    else
        FHWVersionCombo->setEditText(current);
    FUpdating = false;
    ValidateHWVersion();
}

void TKVIInitForm::RefreshView(bool ALoadValues)
{
    const bool customA = IsNOLVOCustomA();
    const bool customV = IsNOLVOCustomV();
    if (ALoadValues) {
        FUpdating = true;
        auto edit = [this](TRowKind AKind) { return static_cast<QLineEdit*>(FRows[AKind].Field); };
        edit(rkUserModelName)->setText(FUserModelName);
        edit(rkShuntResistor)->setText(core::FloatToStr(FNominalShuntResistor));
        edit(rkNominalRange)->setText(QString::number(FTransducerNominalRange));
        edit(rkConversionRatio)->setText(core::FloatToStr(FTransducerConversionRatio));
        edit(rkPeakRangeFactor)->setText(core::FloatToStr(FTransducerPeakRangeFactor));
        edit(rkResponseTime)->setText(std::isnan(FTransducerResponseTime) ? QString()
                                                                           : core::FloatToStr(FTransducerResponseTime));
        edit(rkShuntPower)->setText(core::FloatToStr(FNominalShuntPower));
        edit(rkExcitation)->setText(core::FloatToStr(FNominalExcitation));
        auto list = [this](TRowKind AKind) { return static_cast<QComboBox*>(FRows[AKind].Field); };
        list(rkExcitationType)->setCurrentIndex(std::clamp(FExcitationType, -1, list(rkExcitationType)->count() - 1));
        list(rkInterlock)->setCurrentIndex(std::clamp(FInterlockStatus, -1, list(rkInterlock)->count() - 1));
        FUpdating = false;
    }
    for (int kind = 0; kind < rkRowCount; ++kind) {
        const bool visible = kind < rkShuntPower ? customA || customV : customV;
        FRows[kind].Label->setVisible(visible);
        FRows[kind].Field->setVisible(visible);
        FRows[kind].Unit->setVisible(visible);
    }
    FRows[rkNominalRange].Unit->setText(customV ? QStringLiteral("V") : QStringLiteral("A"));
    FRows[rkConversionRatio].Unit->setText(customV ? QStringLiteral("V/mA") : QString());
    if (customA || customV)
        for (int kind = 0; kind < rkRowCount; ++kind)
            ValidateRow(TRowKind(kind));
    UpdateOK();
    FPropertiesGroup->adjustSize();
}

void TKVIInitForm::SetRowValid(QWidget* AField, bool AValid, bool& AFlag)
{
    AFlag = AValid;
    AField->setProperty("invalid", !AValid);
    AField->setStyleSheet(AValid ? QString() : QStringLiteral("background-color: #ffc0c0;"));
}

void TKVIInitForm::ValidateHWVersion()
{
    const bool valid = GetHardwareVersion(FHWVersionCombo->currentText(), FModelNumber, FVersionLetter, FVersionNumber);
    SetRowValid(FHWVersionCombo, valid, FHWVersionValid);
}

void TKVIInitForm::ValidateRow(TRowKind AKind)
{
    if (FUpdating)
        return;
    TRow& row = FRows[AKind];
    const QString text = AKind == rkExcitationType || AKind == rkInterlock
                             ? QString()
                             : static_cast<QLineEdit*>(row.Field)->text();
    const bool customA = IsNOLVOCustomA();
    const bool customV = IsNOLVOCustomV();
    double value = 0;
    bool valid = false;
    switch (AKind) {
    case rkUserModelName:
        FUserModelName = text;
        valid = true;
        break;
    case rkShuntResistor:
        if ((valid = KVIInitNumberIn(text, 0.01, 150, value)))
            FNominalShuntResistor = float(value);
        break;
    case rkShuntPower:
        if ((valid = KVIInitNumberIn(text, 0.01, 10, value)))
            FNominalShuntPower = float(value);
        break;
    case rkNominalRange: {
        std::int32_t range = 0;
        valid = core::TryStrToInt(text.trimmed(), range) && range >= 1 && range <= 15000;
        if (valid)
            FTransducerNominalRange = range;
        break;
    }
    case rkConversionRatio:
        valid = (customA || customV) && KVIInitNumberIn(text, 1, customV ? 1500 : 15000, value);
        if (valid)
            FTransducerConversionRatio = float(value);
        break;
    case rkPeakRangeFactor:
        valid = (customA || customV) && KVIInitNumberIn(text, 1, customV ? 10 : 25, value);
        if (valid)
            FTransducerPeakRangeFactor = float(value);
        break;
    case rkResponseTime:
        if (text.trimmed().isEmpty()) {
            valid = true;
            FTransducerResponseTime = std::numeric_limits<float>::quiet_NaN();
        } else if ((valid = KVIInitNumberIn(text, 1e-8, 7, value))) {
            FTransducerResponseTime = float(value);
        }
        break;
    case rkExcitation:
        if (text.trimmed().isEmpty()) {
            valid = true;
            FNominalExcitation = 0;
        } else if ((valid = KVIInitNumberIn(text, 0, 60, value))) {
            FNominalExcitation = float(value);
        }
        break;
    case rkExcitationType:
    case rkInterlock: {
        const int index = static_cast<QComboBox*>(row.Field)->currentIndex();
        valid = index >= 0;
        if (valid)
            (AKind == rkExcitationType ? FExcitationType : FInterlockStatus) = index;
        break;
    }
    case rkRowCount:
        break;
    }
    SetRowValid(row.Field, valid, row.Valid);
    UpdateOK();
}

void TKVIInitForm::UpdateOK()
{
    bool ok = FHWVersionValid;
    if (IsNOLVOCustomA() || IsNOLVOCustomV()) {
        for (TRowKind kind : {rkShuntResistor, rkNominalRange, rkConversionRatio, rkPeakRangeFactor, rkResponseTime})
            ok = ok && FRows[kind].Valid;
        if (IsNOLVOCustomV())
            for (TRowKind kind : {rkShuntPower, rkExcitation, rkExcitationType, rkInterlock})
                ok = ok && FRows[kind].Valid;
    }
    FOKButton->setEnabled(ok);
}

} // namespace velmora::families::adapters
