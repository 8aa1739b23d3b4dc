/*
 * Edits one accuracy table at a time, taken from the calibrator set or the multimeter set
 * according to FManufacturer. The selected tab picks the table, and a list of column descriptions
 * says which member of a row each grid column shows and by what factor it is scaled. Drawing and
 * input both go through that list, so a value is multiplied on its way to the screen and divided
 * on its way back. Choosing a model saves the set in use, loads the new model's file into it and
 * rebuilds the grid, in that order. FFilling keeps the model and confidence handlers quiet while
 * code, not the operator, changes those boxes.
 */
#include "app/tools/ExtDevicesUncertaintiesFormUnit.h"

#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/UserDialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <vector>

namespace velmora::app {
namespace {

// The values are tab positions in ModeSelect and also indexes into KUncertFormTabNames, so the
// order here, the names and the tabs must change together.
enum TUncertFormTab : int { uftDCV, uftACV, uftACFreq, uftRes, uftTemp, uftDCI, uftACI };

// One name for each TUncertFormTab value, in the same order. They caption the tabs and the prompt
// of NumOfUncertaintiesButtonClick.
const char* const KUncertFormTabNames[] = {"DC Voltage",  "AC Voltage", "AC Frequency", "Resistance",
                                           "Temperature", "DC Current", "AC Current"};

// The model names double as file names: ComboBoxModelChange appends ".xml" to the chosen text.
// Changing a spelling here makes the editor look for a different file.
const char* const KUncertFormFlukeModels[] = {"Fluke5500A", "Fluke5502E", "Fluke5520A", "Fluke5522A",
                                              "Fluke5530A", "Fluke5540A", "Fluke5550A", "Fluke5560A",
                                              "Fluke5700A", "Fluke5720A", "Fluke5730A"};
const char* const KUncertFormKeysightModels[] = {"Keysight34410A", "Keysight34401A", "Keysight34465A",
                                                 "Keysight34470A"};

// The position in this list is cast to TConfidenceLevel and back, so the order must follow that
// enumeration.
const char* const KUncertFormConfidenceNames[] = {
    "Confidence level 95% (normal distribution)", "Confidence level 99% (normal distribution)",
    "Confidence level 95.5% (normal distribution)", "Confidence level 99.7% (normal distribution)",
    "Confidence level 100% (rectangular distribution)"};

// Tells the cell handlers which member of a row a column stands for. Two columns may share a
// field, as the PPM and percent columns do.
enum TUncertFormField : std::uint8_t { uffMaxRange, uffMaxFreq, uffTCType, uffAbs, uffRel, uffTempRel, uffTempAbs };

// Describes one grid column. With a factor of 1e6 a stored 0.00005 V is shown as 50 uV, and a
// typed 50 is divided back to 0.00005.
struct TUncertFormColumn {
    QString Name;
    QString Key;
    TUncertFormField Field;
    double Factor; // shown = stored * Factor
};

// Builds the calibrator columns of a tab in display order. A column's position is its grid column
// index, so the cell handlers must build the same list as RefreshGrid. Frequency appears only on
// the three AC tabs and the thermocouple type only on the temperature tab.
std::vector<TUncertFormColumn> UncertFormSigGenColumns(int ATab)
{
    const auto range = [](const char* AUnit) {
        return TUncertFormColumn{QStringLiteral("Range max [%1]").arg(QString::fromUtf8(AUnit)),
                                 QStringLiteral("RangeMax"), uffMaxRange, 1};
    };
    const TUncertFormColumn freq{QStringLiteral("Frequency max [Hz]"), QStringLiteral("FreqMax"), uffMaxFreq, 1};
    // Small quantities are shown in millionths of the base unit (factor 1e6), while resistance and
    // temperature stay in the base unit (factor 1).
    const auto abs = [](const char* AUnit, double AFactor) {
        return TUncertFormColumn{QStringLiteral("Abs uncertainty [%1]").arg(QString::fromUtf8(AUnit)),
                                 QStringLiteral("AbsUncert"), uffAbs, AFactor};
    };
    // This column and the percent column are two views of the same RelUncert. A stored 0.0001
    // shows as 100 PPM and as 0.01 %, and editing either changes both.
    const TUncertFormColumn ppm{QStringLiteral("Rel uncertainty [PPM]"), QStringLiteral("RelUncertPPM"), uffRel, 1e6};
    const TUncertFormColumn perc{QStringLiteral("Rel uncertainty [%]"), QStringLiteral("RelUncertPerc"), uffRel, 100};
    switch (ATab) {
    case uftACV: return {range("V"), freq, abs("uV", 1e6), ppm, perc};
    case uftACFreq: return {range("V"), freq, abs("uHz", 1e6), ppm, perc};
    case uftRes: return {range("Ohm"), abs("Ohm", 1), ppm, perc};
    case uftTemp:
        return {range("°C"), {QStringLiteral("TC Type"), QStringLiteral("RCType"), uffTCType, 1}, abs("°C", 1), ppm,
                perc};
    case uftDCI: return {range("A"), abs("uA", 1e6), ppm, perc};
    case uftACI: return {range("A"), freq, abs("uA", 1e6), ppm, perc};
    // Catches DC voltage and also an index of -1, which a tab bar reports when no tab is current.
    // Row and SetTableLength fall back the same way.
    default: return {range("V"), abs("uV", 1e6), ppm, perc};
    }
}

// The multimeter quantity of a tab: the four named ones, DC voltage for every other.
int UncertFormDMMQuantity(int ATab)
{
    // AC frequency and temperature have no multimeter table. Columns, rows, table length and
    // prompt caption all pass through this mapping, so they agree on one table whichever tab is
    // current.
    return ATab == uftACV || ATab == uftRes || ATab == uftDCI || ATab == uftACI ? ATab : uftDCV;
}

// Builds the multimeter columns. Temperature columns depend on the loaded model, so the list can
// change with the model even when the tab stays the same.
std::vector<TUncertFormColumn> UncertFormDMMColumns(int AQuantity, bool ATempCompensation)
{
    const auto range = [](const char* AUnit) {
        return TUncertFormColumn{QStringLiteral("Range max [%1]").arg(QString::fromUtf8(AUnit)),
                                 QStringLiteral("RangeMax"), uffMaxRange, 1};
    };
    const TUncertFormColumn freq{QStringLiteral("Frequency max [Hz]"), QStringLiteral("FreqMax"), uffMaxFreq, 1};
    // The range and reading errors reuse AbsUncert and RelUncert, the members the calibrator
    // columns show, but with factor 1: the stored number is the percentage itself, not a fraction.
    const TUncertFormColumn rangeErr{QStringLiteral("Error of range [%]"), QStringLiteral("RangeErr"), uffAbs, 1};
    const TUncertFormColumn readingErr{QStringLiteral("Error of reading [%]"), QStringLiteral("ReadingErr"), uffRel, 1};
    const TUncertFormColumn tempRange{QStringLiteral("Temp. error of range [%]"), QStringLiteral("TempRangeErr"),
                                      uffTempAbs, 1};
    const TUncertFormColumn tempReading{QStringLiteral("Temp. error of reading [%]"),
                                        QStringLiteral("TempReadingErr"), uffTempRel, 1};
    std::vector<TUncertFormColumn> columns;
    switch (AQuantity) {
    case uftACV: columns = {range("V"), freq, rangeErr, readingErr}; break;
    case uftRes: columns = {range("Ohm"), rangeErr, readingErr}; break;
    case uftDCI: columns = {range("A"), rangeErr, readingErr}; break;
    case uftACI: columns = {range("A"), freq, rangeErr, readingErr}; break;
    default: columns = {range("V"), rangeErr, readingErr}; break;
    }
    // Appended last, so the columns before them keep their indexes whether or not the model has
    // temperature compensation.
    if (ATempCompensation && (AQuantity == uftDCV || AQuantity == uftRes)) {
        columns.push_back(tempRange);
        columns.push_back(tempReading);
    }
    return columns;
}

// The tables hold different row types behind owning pointers, and this reduces them to the common
// base. The caller does not own the result. An index outside the table gives null, which
// TableLength needs to find the end.
template <typename TList>
instruments::TUncertainty* UncertFormRowOf(TList& AList, int AIndex)
{
    return AIndex >= 0 && AIndex < static_cast<int>(AList.size()) ? AList[static_cast<std::size_t>(AIndex)].get()
                                                                  : nullptr;
}

} // namespace

// Builds the widgets, fills the lists, loads the first model's table and only then connects the
// signals, so nothing reacts to a half-built form.
TExtDevicesUncertaintiesForm::TExtDevicesUncertaintiesForm(QWidget* AOwner)
    : QDialog(AOwner),
      FSigGenUncert(std::make_unique<instruments::TSignalGeneratorUncertainties>()),
      FDMMUncert(std::make_unique<instruments::TDMMUncertainties>())
{
    setWindowTitle(QStringLiteral("Signal generator uncertainties"));
    resize(1114, 544);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    ComboBoxManufacturer = new QComboBox(this);
    ComboBoxModel = new QComboBox(this);
    LockedButton = new QPushButton(QStringLiteral("Unlock"), this);
    LockedButton->setIcon(QIcon::fromTheme(QStringLiteral("object-locked")));
    top->addWidget(ComboBoxManufacturer);
    top->addWidget(ComboBoxModel);
    top->addStretch();
    top->addWidget(LockedButton);
    layout->addLayout(top);
    // Tabs are added in the order of TUncertFormTab, because the current index is later used
    // directly as such a value.
    ModeSelect = new QTabBar(this);
    for (const char* name : KUncertFormTabNames)
        ModeSelect->addTab(QString::fromUtf8(name));
    layout->addWidget(ModeSelect);
    Grid = new controls::TKVDrawGrid(this);
    Grid->SetFixedColumn(false);
    // The grid asks for each cell's content through these callbacks, so a change to a table
    // becomes visible by invalidating the grid.
    Grid->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellProps& AProps) {
        GridCellGetProps(ACol, ARow, AProps);
    };
    Grid->OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellInput& AInput) {
        GridCellInput(ACol, ARow, AInput);
    };
    layout->addWidget(Grid, 1);
    auto* bottom = new QHBoxLayout;
    NumOfUncertaintiesButton = new QPushButton(QStringLiteral("Set number of uncertainties"), this);
    ConfidenceCombo = new QComboBox(this);
    bottom->addWidget(NumOfUncertaintiesButton);
    bottom->addWidget(ConfidenceCombo);
    bottom->addStretch();
    layout->addLayout(bottom);

    // FormCreate
    FFilling = true;
    for (const char* name : KUncertFormConfidenceNames)
        ConfidenceCombo->addItem(QString::fromUtf8(name));
    ComboBoxManufacturer->addItems({QStringLiteral("FLUKE"), QStringLiteral("Keysight")});
    ComboBoxManufacturer->setCurrentIndex(0);
    FFilling = false;
    // Needs the buttons, the confidence box and the grid to exist, since it updates all of them.
    SetLocked(true);
    // No signal is connected yet, so the handler is called directly. It fills the model list and
    // loads the first model.
    ComboBoxManufacturerChange();

    connect(ComboBoxManufacturer, &QComboBox::currentIndexChanged, this, [this]() { ComboBoxManufacturerChange(); });
    // Refilling the model list changes its index several times. Without the guard, clearing it
    // would run a save and then a load of a file named just ".xml".
    connect(ComboBoxModel, &QComboBox::currentIndexChanged, this, [this]() {
        if (!FFilling)
            ComboBoxModelChange();
    });
    connect(ModeSelect, &QTabBar::currentChanged, this, [this]() { ModeSelectChange(); });
    // RefreshGrid sets this box from the loaded tables; the guard keeps that from being taken as
    // the operator's choice and written back.
    connect(ConfidenceCombo, &QComboBox::currentIndexChanged, this, [this]() {
        if (!FFilling)
            ConfidenceComboChange();
    });
    connect(LockedButton, &QPushButton::clicked, this, [this]() { LockedButtonClick(); });
    connect(NumOfUncertaintiesButton, &QPushButton::clicked, this, [this]() { NumOfUncertaintiesButtonClick(); });
}

// Both sets are written, whichever is shown, because the hidden one may still hold edits made
// before the manufacturer was switched.
TExtDevicesUncertaintiesForm::~TExtDevicesUncertaintiesForm()
{
    try {
        FDMMUncert->SaveSettings(QStringLiteral("DMMUncertainties"));
        FSigGenUncert->SaveSettings(QStringLiteral("SigGenUncertainties"));
    } catch (const std::exception&) {
        // A destructor cannot report; the table sets log their own failures.
    }
}

// Gives the set in use through its common base, for loading and for the confidence level. It
// follows FManufacturer rather than the combo box, so that field must be updated first.
instruments::TExtDevicesUncertainties& TExtDevicesUncertaintiesForm::Shown()
{
    if (FManufacturer == edmKeysight)
        return *FDMMUncert;
    return *FSigGenUncert;
}

// Saves only the set in use. The two sets are stored under different names, so the call cannot
// simply go through Shown().
void TExtDevicesUncertaintiesForm::SaveShown()
{
    if (FManufacturer == edmKeysight)
        FDMMUncert->SaveSettings(QStringLiteral("DMMUncertainties"));
    else
        FSigGenUncert->SaveSettings(QStringLiteral("SigGenUncertainties"));
}

// Switches to the other set and offers its models. Edits in the set being left stay in memory;
// they are written when that set is next used or when the form is destroyed.
void TExtDevicesUncertaintiesForm::ComboBoxManufacturerChange()
{
    // Set before anything else, since the model list, the visible tabs, Shown and the grid all
    // depend on it. An index of -1 counts as Fluke.
    FManufacturer = ComboBoxManufacturer->currentIndex() == 1 ? edmKeysight : edmFluke;
    FFilling = true;
    ComboBoxModel->clear();
    if (FManufacturer == edmKeysight)
        for (const char* model : KUncertFormKeysightModels)
            ComboBoxModel->addItem(QString::fromLatin1(model));
    else
        for (const char* model : KUncertFormFlukeModels)
            ComboBoxModel->addItem(QString::fromLatin1(model));
    ComboBoxModel->setCurrentIndex(0);
    FFilling = false;
    // The tabs are hidden rather than removed, so the indexes of the others do not shift and still
    // match TUncertFormTab.
    ModeSelect->setTabVisible(uftACFreq, FManufacturer != edmKeysight);
    ModeSelect->setTabVisible(uftTemp, FManufacturer != edmKeysight);
    // Called once by hand, because the index changes made while refilling the list were
    // suppressed.
    ComboBoxModelChange();
}

// Loads the chosen model into the set in use. The save must come first, as the load reuses the
// same object and unsaved edits would be lost.
void TExtDevicesUncertaintiesForm::ComboBoxModelChange()
{
    SaveShown();
    // The first Fluke entry, for example, gives the accuracy folder followed by "Fluke5500A.xml".
    Shown().LoadSettings(core::GetExtDeviceUncertaintiesFolder() + ComboBoxModel->currentText() +
                         QStringLiteral(".xml"));
    RefreshGrid();
}

void TExtDevicesUncertaintiesForm::ModeSelectChange() { RefreshGrid(); }

// Rebuilds the grid for the current tab, model and table length. It must run after each change to
// one of these, otherwise the grid's columns no longer match those the cell handlers compute.
void TExtDevicesUncertaintiesForm::RefreshGrid()
{
    const int tab = ModeSelect->currentIndex();
    const std::vector<TUncertFormColumn> columns =
        FManufacturer == edmKeysight
            ? UncertFormDMMColumns(UncertFormDMMQuantity(tab), FDMMUncert->HasTemperatureCompensation())
            : UncertFormSigGenColumns(tab);
    // Row 0 is the header, so a table of three entries needs four grid rows and entry i is drawn
    // in row i + 1.
    Grid->SetGridSize(TableLength() + 1, static_cast<int>(columns.size()));
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const TUncertFormColumn& column = columns[static_cast<std::size_t>(i)];
        // The thermocouple type is the only text column. These are the unlocked, editable kinds;
        // GridCellGetProps turns them into read-only ones cell by cell while the form is locked.
        Grid->SetColumn(i, column.Name, column.Field == uffTCType ? controls::ctEditText : controls::ctEditNumber,
                        true, 200, column.Key);
        controls::TKVGridColumn& gridColumn = Grid->Columns()[static_cast<std::size_t>(i)];
        gridColumn.NumberFormat = controls::cfCustomFormat;
        gridColumn.CustomFormatStr = QStringLiteral("%g");
        gridColumn.DefaultFormatStr = QStringLiteral("%g");
    }
    FFilling = true;
    // Shows the level that came with the loaded tables, under FFilling so that
    // ConfidenceComboChange does not store it again.
    ConfidenceCombo->setCurrentIndex(Shown().InputConfidenceLevel());
    FFilling = false;
    Grid->ApplyColumns();
    Grid->SetRowCount(TableLength() + 1);
    Grid->InvalidateGrid();
}

// Finds a row of the current table, or null when the index is out of range. SetTableLength
// switches over the same tabs, so a new quantity has to be added to both. The cell handlers look
// the row up on each call instead of keeping the pointer across a resize or load.
instruments::TUncertainty* TExtDevicesUncertaintiesForm::Row(int AIndex)
{
    const int tab = ModeSelect->currentIndex();
    if (FManufacturer == edmKeysight) {
        switch (UncertFormDMMQuantity(tab)) {
        case uftACV: return UncertFormRowOf(FDMMUncert->ACVoltageUncert(), AIndex);
        case uftRes: return UncertFormRowOf(FDMMUncert->ResistanceUncert(), AIndex);
        case uftDCI: return UncertFormRowOf(FDMMUncert->DCCurrentUncert(), AIndex);
        case uftACI: return UncertFormRowOf(FDMMUncert->ACCurrentUncert(), AIndex);
        default: return UncertFormRowOf(FDMMUncert->DCVoltageUncert(), AIndex);
        }
    }
    switch (tab) {
    case uftACV: return UncertFormRowOf(FSigGenUncert->ACVoltageUncert(), AIndex);
    case uftACFreq: return UncertFormRowOf(FSigGenUncert->ACFreqUncert(), AIndex);
    case uftRes: return UncertFormRowOf(FSigGenUncert->ResistanceUncert(), AIndex);
    case uftTemp: return UncertFormRowOf(FSigGenUncert->TemperatureUncert(), AIndex);
    case uftDCI: return UncertFormRowOf(FSigGenUncert->DCCurrentUncert(), AIndex);
    case uftACI: return UncertFormRowOf(FSigGenUncert->ACCurrentUncert(), AIndex);
    default: return UncertFormRowOf(FSigGenUncert->DCVoltageUncert(), AIndex);
    }
}

// Counts by asking Row for successive indexes until it answers null, which avoids a third switch
// over the tables. With three entries, Row(0) to Row(2) succeed and Row(3) ends the count.
int TExtDevicesUncertaintiesForm::TableLength()
{
    int count = 0;
    while (Row(count) != nullptr)
        ++count;
    return count;
}

// Resizes the table that Row reads from. It neither checks the count nor redraws: the caller
// passes zero or more and calls RefreshGrid afterwards.
void TExtDevicesUncertaintiesForm::SetTableLength(int ACount)
{
    const int tab = ModeSelect->currentIndex();
    if (FManufacturer == edmKeysight) {
        switch (UncertFormDMMQuantity(tab)) {
        case uftACV: FDMMUncert->SetNumOfACVoltageUncert(ACount); break;
        case uftRes: FDMMUncert->SetNumOfResistanceUncert(ACount); break;
        case uftDCI: FDMMUncert->SetNumOfDCCurrentUncert(ACount); break;
        case uftACI: FDMMUncert->SetNumOfACCurrentUncert(ACount); break;
        default: FDMMUncert->SetNumOfDCVoltageUncert(ACount); break;
        }
        return;
    }
    switch (tab) {
    case uftACV: FSigGenUncert->SetNumOfACVoltageUncert(ACount); break;
    case uftACFreq: FSigGenUncert->SetNumOfACFreqUncert(ACount); break;
    case uftRes: FSigGenUncert->SetNumOfResistanceUncert(ACount); break;
    case uftTemp: FSigGenUncert->SetNumOfTemperatureUncert(ACount); break;
    case uftDCI: FSigGenUncert->SetNumOfDCCurrentUncert(ACount); break;
    case uftACI: FSigGenUncert->SetNumOfACCurrentUncert(ACount); break;
    default: FSigGenUncert->SetNumOfDCVoltageUncert(ACount); break;
    }
}

// Supplies the kind and value of one cell. Header cells and cells without a row or column keep
// what the grid already put into AProps.
void TExtDevicesUncertaintiesForm::GridCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    if (ARow < 1)
        return;
    // Only the cell's own kind is changed, not the column's, so locking or unlocking needs just a
    // repaint and no column rebuild.
    if (FLocked) {
        if (AProps.KVGridColType() == controls::ctEditText)
            AProps.SetKVGridColType(controls::ctText);
        else if (AProps.KVGridColType() == controls::ctEditNumber)
            AProps.SetKVGridColType(controls::ctNumber);
    }
    instruments::TUncertainty* row = Row(ARow - 1);
    const int tab = ModeSelect->currentIndex();
    // Must be built exactly as in RefreshGrid, because ACol is an index into that list.
    const std::vector<TUncertFormColumn> columns =
        FManufacturer == edmKeysight
            ? UncertFormDMMColumns(UncertFormDMMQuantity(tab), FDMMUncert->HasTemperatureCompensation())
            : UncertFormSigGenColumns(tab);
    if (row == nullptr || ACol < 0 || ACol >= static_cast<int>(columns.size()))
        return;
    const TUncertFormColumn& column = columns[static_cast<std::size_t>(ACol)];
    // Only some row types have a frequency or a thermocouple type. For others the cast gives null
    // and the cell shows 0 or empty text.
    auto* ac = dynamic_cast<instruments::TACUncertainty*>(row);
    auto* temperature = dynamic_cast<instruments::TTemperatureUncertainty*>(row);
    switch (column.Field) {
    case uffMaxRange: AProps.SetNumber(row->MaxRange); break;
    case uffMaxFreq: AProps.SetNumber(ac ? ac->MaxFrequency : 0); break;
    case uffTCType: AProps.SetText(temperature ? temperature->TCType : QString()); break;
    // A stored 0.00005 with factor 1e6 is shown as 50. The range, frequency and
    // temperature-coefficient cells skip the factor, since theirs is 1.
    case uffAbs: AProps.SetNumber(row->AbsUncert * column.Factor); break;
    case uffRel: AProps.SetNumber(row->RelUncert * column.Factor); break;
    case uffTempRel: AProps.SetNumber(row->TempCoefficientRel); break;
    case uffTempAbs: AProps.SetNumber(row->TempCoefficientAbs); break;
    }
}

// Takes a typed value into the row in memory; the file is written later, by SaveShown or the
// destructor. The lock is tested here too, so input is refused even if a cell was still drawn as
// editable.
void TExtDevicesUncertaintiesForm::GridCellInput(int ACol, int ARow, controls::TKVCellInput& AInput)
{
    if (FLocked || ARow < 1)
        return;
    instruments::TUncertainty* row = Row(ARow - 1);
    const int tab = ModeSelect->currentIndex();
    const std::vector<TUncertFormColumn> columns =
        FManufacturer == edmKeysight
            ? UncertFormDMMColumns(UncertFormDMMQuantity(tab), FDMMUncert->HasTemperatureCompensation())
            : UncertFormSigGenColumns(tab);
    if (row == nullptr || ACol < 0 || ACol >= static_cast<int>(columns.size()))
        return;
    const TUncertFormColumn& column = columns[static_cast<std::size_t>(ACol)];
    // Handled before the number is parsed, because a thermocouple type is text and would be
    // refused as a number.
    if (column.Field == uffTCType) {
        if (auto* temperature = dynamic_cast<instruments::TTemperatureUncertainty*>(row))
            temperature->TCType = AInput.Text();
        Grid->InvalidateGrid();
        return;
    }
    double value = 0;
    if (!core::TryStrToFloat(AInput.Text(), value)) {
        // Refused: the cell keeps its value, and the operator hears why.
        const QString typed = AInput.Text().trimmed();
        // Keeps the quoted text to 40 characters: a 41-character entry becomes its first 37
        // followed by three dots.
        const QString shown = typed.size() <= 40 ? typed : typed.left(37) + QStringLiteral("...");
        core::ShowMessageDialog(
            QStringLiteral("%1: \"%2\" is not a number; the cell keeps its value.").arg(column.Name, shown),
            core::mtWarning, {core::mbOK}, core::mrOk, core::sfNone);
        return;
    }
    // Undoes the display scaling before storing: 250 typed in the PPM column becomes 0.00025, and
    // 0.025 in the percent column gives the same.
    value /= column.Factor;
    switch (column.Field) {
    case uffMaxRange: row->MaxRange = value; break;
    case uffMaxFreq:
        if (auto* ac = dynamic_cast<instruments::TACUncertainty*>(row))
            ac->MaxFrequency = value;
        break;
    case uffAbs: row->AbsUncert = value; break;
    case uffRel: row->RelUncert = value; break;
    case uffTempRel: row->TempCoefficientRel = value; break;
    case uffTempAbs: row->TempCoefficientAbs = value; break;
    case uffTCType: break;
    }
    // Repaints the whole grid, since another column may show the same member, as PPM and percent
    // do.
    Grid->InvalidateGrid();
}

// Asks for a new length of the current table. The button is disabled while locked, but the method
// is public and so tests the lock itself.
void TExtDevicesUncertaintiesForm::NumOfUncertaintiesButtonClick()
{
    if (FLocked)
        return;
    // For a multimeter the prompt must name the table that will really be resized, hence the same
    // mapping as in Row and SetTableLength.
    const int tab = FManufacturer == edmKeysight ? UncertFormDMMQuantity(ModeSelect->currentIndex())
                                                 : ModeSelect->currentIndex();
    QString value = QString::number(TableLength());
    if (core::UserDialogs().InputText(QStringLiteral("Number of uncertainties"),
                                      QString::fromUtf8(KUncertFormTabNames[tab]), value)) {
        std::int32_t count = 0;
        // Text that is not an integer leaves the length alone, and a negative number is taken as
        // zero, so -3 empties the table.
        if (core::TryStrToInt(value, count))
            SetTableLength(count < 0 ? 0 : count);
    }
    RefreshGrid();
}

// Stores the choice in the set in use. The index is -1 when nothing is selected, which would not
// be a valid level.
void TExtDevicesUncertaintiesForm::ConfidenceComboChange()
{
    if (ConfidenceCombo->currentIndex() >= 0)
        Shown().SetInputConfidenceLevel(static_cast<instruments::TConfidenceLevel>(ConfidenceCombo->currentIndex()));
}

// Sets the flag and brings the controls into line with it. The repaint is needed because the
// cells' editable or read-only kind is decided while they are drawn.
void TExtDevicesUncertaintiesForm::SetLocked(bool AValue)
{
    FLocked = AValue;
    LockedButton->setText(FLocked ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
    NumOfUncertaintiesButton->setEnabled(!FLocked);
    ConfidenceCombo->setEnabled(!FLocked);
    Grid->InvalidateGrid();
}

// Locking takes effect at once; unlocking asks the operator first.
void TExtDevicesUncertaintiesForm::LockedButtonClick()
{
    if (!FLocked) {
        SetLocked(true);
        return;
    }
    if (core::ShowMessageDialog(QStringLiteral("Are you sure you want to unlock uncertainty settings?"),
                                core::mtConfirmation, core::mbYesNo, core::mrYes, core::sfNone) != core::mrNo)
        SetLocked(false);
}

} // namespace velmora::app
