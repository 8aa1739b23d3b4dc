/*
 * Builds a two-page settings form for the standard and the high-current instrument sets, fills it
 * from them and the program options, and copies the rows back on request. The constructor creates
 * the rows, InitFrame loads the stored values, FrameEnter picks the page for the calibration mode,
 * and ApplyChanges stores the result, so editing alone does not alter the stored settings. Each
 * page has a Marokin group held in a TMarokinSettingsRows, and one set of handlers serves both
 * groups. RefreshMarokinRows works out the three states of a group, which the form displays and
 * CheckCanClose asks about.
 */
#include "app/settings/ExternalDevicesSettingsFrameUnit.h"

#include "app/settings/SettingsRows.h"
#include "controls/KVButton.h"
#include "controls/KVEdit.h"
#include "controls/KVMenu.h"
#include "controls/KVPageControl.h"
#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/runtime/SysUtils.h"
#include "core/threads/NotificationWindowUnit.h"
#include "daq/ControllerUnit.h"
#include "daq/MarokinUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>

namespace velmora::app {

using instruments::TDuvEziType;

namespace {

// Written with backslashes, as a stored Windows path. ExtDevSettingsLocalPath turns it into
// "../Marokin/Marokin.exe" before it is used to look for the file.
const QString KExtDevSettingsDefaultExecutable = QStringLiteral("..\\Marokin\\Marokin.exe");

// Test-board rows in list order and the type each stands for.
const TDuvEziType KExtDevSettingsBoardTypes[4] = {instruments::cbtDuvEzi1v1, instruments::cbtDuvEzi1v3,
                                                  instruments::cbtDuvEzi2, instruments::cbtDuvEzi3};

// The reverse of the table above, used to select the list row for a stored type: cbtDuvEzi2 gives
// 2, and a type that is not in the table gives 0.
int ExtDevSettingsBoardRow(TDuvEziType AType)
{
    for (int i = 0; i < 4; ++i)
        if (KExtDevSettingsBoardTypes[i] == AType)
            return i;
    return 0;
}

QString ExtDevSettingsShortNumber(double AValue)
{
    return core::FloatToStr(AValue);
}

// The path as this system writes it: "\" of a stored Windows path taken as "/".
QString ExtDevSettingsLocalPath(const QString& APath)
{
    QString path = APath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// Compares the text of the paths, without looking at the disk: "C:\Tools\..\Marokin\Marokin.exe"
// and "c:/marokin/Marokin.exe" are the same file here. A relative path is not made absolute, so
// pass full paths on both sides. Two empty paths also count as equal.
bool ExtDevSettingsSameFile(const QString& A, const QString& B)
{
    return QDir::cleanPath(ExtDevSettingsLocalPath(A))
               .compare(QDir::cleanPath(ExtDevSettingsLocalPath(B)), Qt::CaseInsensitive) == 0;
}

} // namespace

// The texts have no closing full stop because AskMarokinState adds one when it builds its question
// from them.
QString MarokinSettingsStateText(TMarokinSettingsState AState)
{
    switch (AState) {
    case mssOK:
        return QStringLiteral("OK");
    case mssExecutableMissing:
        return QStringLiteral("Marokin executable is undefined or does not exist");
    case mssRegistrationRequired:
        return QStringLiteral("COM server registration is required");
    case mssInstallationMissing:
        return QStringLiteral("Marokin installation is missing");
    }
    // Reached just for a value outside the cases above. A new state needs its own case, or its row
    // and its question would show no text.
    return QString();
}

TExternalDevicesSettingsFrame::TExternalDevicesSettingsFrame(core::TCalOptions& AOptions,
                                                             instruments::TStandardExternalDevices& AStandard,
                                                             instruments::THighCurrentExternalDevices& AHighCurrent,
                                                             QWidget* AOwner)
    : QWidget(AOwner), FOptions(AOptions), FStandard(AStandard), FHighCurrent(AHighCurrent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Menu = new controls::TKVMenu(this);
    Menu->setFixedWidth(150);
    MenuStandard = new controls::TKVMenuItem(Menu);
    MenuStandard->SetCaption(QStringLiteral("Standard"));
    // These indexes have to match the order in which the loop below adds the pages: 0 for
    // standard, 1 for high current. AddNumberRow and FrameEnter rely on the same numbers.
    MenuStandard->SetPageControlIndex(0);
    MenuStandard->SetPositionIndex(0);
    MenuHighCurrent = new controls::TKVMenuItem(Menu);
    MenuHighCurrent->SetCaption(QStringLiteral("High current"));
    MenuHighCurrent->SetPageControlIndex(1);
    MenuHighCurrent->SetPositionIndex(1);
    auto* pages = new controls::TKVPageControl(this);
    // With the tabs hidden, the user changes pages through Menu, and code does it through
    // setCurrentIndex.
    pages->SetTabsVisible(false);
    Pages = pages;
    Menu->SetPageControl(Pages);
    layout->addWidget(Menu);
    layout->addWidget(Pages, 1);
    for (int i = 0; i < 2; ++i) {
        // The box and the page are created without a parent; setWidget hands the page to the box,
        // and addTab hands the box to the page control.
        auto* box = new controls::TKVScrollBox;
        auto* page = new controls::TKVLayoutPanel;
        if (i == 0)
            BuildStandardPage(page);
        else
            BuildHighCurrentPage(page);
        box->setWidget(page);
        Pages->addTab(box, i == 0 ? QStringLiteral("Standard") : QStringLiteral("High current"));
    }
    // The number rows can be registered only now, because the build methods in the loop assign
    // these pointers. The last argument is the index of the page that holds the row.
    AddNumberRow(TimingUncertainty, core::TimingSourceUncertaintyField(), 0);
    AddNumberRow(DueDateWarningDays, core::DueDateWarningDaysField(), 0);
    AddNumberRow(NolvoShunt, core::ReferenceShuntField(), 1);
    AddNumberRow(NolvoOffset, core::ReferenceOffsetField(), 1);
}

// Ties an edit row to the limits of its field and to two callbacks, then lists it in FNumberRows,
// where NumberRowValue finds it. A number row that is not registered here would not have its input
// stored.
void TExternalDevicesSettingsFrame::AddNumberRow(controls::TKVEditPropertyItem* ARow, const core::TNumberField& AField,
                                                 int APage)
{
    TSettingsNumberRow row;
    row.Row = ARow;
    row.Field = AField;
    // The row counts as editable only while the menu entry of its page is visible, which
    // FrameEnter decides. In plain standard mode, for example, the Nolvo shunt is not editable,
    // whatever its own state. The captures are by value because the callback outlives this call.
    row.Editable = [this, ARow, APage]() {
        return (APage == 0 ? MenuStandard : MenuHighCurrent)->Visible() && IsSettingsRowEditable(ARow);
    };
    // Brings the page of the row to the front. The menu selection and the page index are set
    // together so that the two agree.
    row.Reveal = [this, APage]() {
        Menu->SetSelectedItem(APage == 0 ? MenuStandard : MenuHighCurrent);
        Pages->setCurrentIndex(APage);
    };
    WatchSettingsNumberRow(row);
    FNumberRows.push_back(row);
}

// AKeep is the value to fall back on, normally the stored one. It is returned for a row that was
// never registered, and it is handed to SettingsNumberRowValue for a text that cannot be used.
double TExternalDevicesSettingsFrame::NumberRowValue(const controls::TKVEditPropertyItem* ARow, double AKeep) const
{
    for (const TSettingsNumberRow& row : FNumberRows)
        if (row.Row == ARow)
            return SettingsNumberRowValue(row, AKeep);
    return AKeep;
}

TExternalDevicesSettingsFrame::~TExternalDevicesSettingsFrame() = default;

void TExternalDevicesSettingsFrame::BuildStandardPage(controls::TKVLayoutPanel* APage)
{
    controls::TKVPropertyGroup* group = NewSettingsGroup(APage, 0, QStringLiteral("Signal generator"));
    // The port lists start empty; FillSettingsPortRow fills them in InitFrame, together with the
    // stored port.
    SigGenPort = NewSettingsListRow(group, QStringLiteral("Com port"), {});
    SigGenDueDate = NewSettingsDateRow(group, QStringLiteral("Due date"));
    SigGenCertificate = NewSettingsPrintedRow(group, QStringLiteral("Certificate number"));

    group = NewSettingsGroup(APage, 1, QStringLiteral("Multimeter"));
    // The order of the entries carries meaning: index 1 is the 34401A for InitFrame,
    // MultimeterTypeChange and ApplyChanges, and any other index is treated as the LAN meter.
    MultimeterType =
        NewSettingsListRow(group, QStringLiteral("Type"), {QStringLiteral("34410A, 34465A"), QStringLiteral("34401A")});
    MultimeterDueDate = NewSettingsDateRow(group, QStringLiteral("Due date"));
    MultimeterCertificate = NewSettingsPrintedRow(group, QStringLiteral("Certificate number"));
    MultimeterIP = NewSettingsEditRow(group, QStringLiteral("IP address"));
    MultimeterPort = NewSettingsListRow(group, QStringLiteral("Com port"), {});
    MultimeterSerial = NewSettingsPrintedRow(group, QStringLiteral("Serial number"));
    // QComboBox raises activated when the user picks an entry, not when code sets the index.
    // InitFrame therefore has to call the change handlers itself.
    connect(MultimeterType->ComboBox(), &QComboBox::activated, this, [this](int) { MultimeterTypeChange(); });

    group = NewSettingsGroup(APage, 2, QStringLiteral("Calibration box"));
    // The four captions must stay in the order of KExtDevSettingsBoardTypes, since the row number
    // is the index into that table in both directions.
    DuvEziType = NewSettingsListRow(group, QStringLiteral("Type"),
                                    {QStringLiteral("VO-REZ 1 (v1 - without VCXO connector)"),
                                     QStringLiteral("VO-REZ 1 (v3 - with VCXO connector)"), QStringLiteral("RI-ZOZ 2"),
                                     QStringLiteral("ZA-DEZ 3")});
    FrequencyTest = NewSettingsCheckRow(group, QStringLiteral("Enable frequency test (PPS signal needed)"));
    DuvEziPort = NewSettingsListRow(group, QStringLiteral("Com port"), {});
    DuvEziSerial = NewSettingsPrintedRow(group, QStringLiteral("Serial number"));
    // Index 1 stands for catRevision2 when filling and when applying; index 0 is revision 1.
    ChargeAdapterType =
        NewSettingsListRow(group, QStringLiteral("QRN-PEL adapter type"),
                           {QStringLiteral("Revision 1 (1 nF, 100 nF)"), QStringLiteral("Revision 2 (10 nF)")});
    connect(DuvEziType->ComboBox(), &QComboBox::activated, this, [this](int) { DuvEziTypeChange(); });
    FrequencyTest->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        FrequencyTestClick();
    };

    // The rows of this group are enabled and disabled by the FrequencyTest check in the
    // calibration box group, through FrequencyTestClick.
    GroupTimingSource = NewSettingsGroup(APage, 3, QStringLiteral("PPS timing source"));
    NewSettingsLabelRow(GroupTimingSource, QStringLiteral("WARNING! PPS timing source properties will only be added to "
                                                          "report if the below fields are filled."));
    TimingDueDate = NewSettingsDateRow(GroupTimingSource, QStringLiteral("Due date"));
    TimingCertificate = NewSettingsPrintedRow(GroupTimingSource, QStringLiteral("Certificate number"));
    TimingCompany = NewSettingsPrintedRow(GroupTimingSource, QStringLiteral("Company"));
    TimingName = NewSettingsPrintedRow(GroupTimingSource, QStringLiteral("Name"));
    TimingSerial = NewSettingsPrintedRow(GroupTimingSource, QStringLiteral("Serial number"));
    TimingUncertainty = NewSettingsEditRow(GroupTimingSource, QStringLiteral("Uncertainty"));

    group = NewSettingsGroup(APage, 4, QStringLiteral("Function generator"));
    FuncGenUsed = NewSettingsCheckRow(group, QStringLiteral("Used"));
    FuncGenDueDate = NewSettingsDateRow(group, QStringLiteral("Due date"));
    FuncGenCertificate = NewSettingsPrintedRow(group, QStringLiteral("Certificate number"));
    FuncGenIP = NewSettingsEditRow(group, QStringLiteral("IP address"));

    // Devices links the group to its instrument set. RefreshMarokinStatus skips a group while this
    // pointer is null, but FillMarokin and ApplyMarokin use it without a test.
    StandardMarokin.Devices = &FStandard;
    BuildMarokinGroup(APage, 5, StandardMarokin);

    group = NewSettingsGroup(APage, 6, QStringLiteral("Inclination reference"));
    InclinometerType = NewSettingsListRow(group, QStringLiteral("Type"),
                                          {QStringLiteral("Precision level"), QStringLiteral("Static inclinometer")});
    InclinometerManufacturer = NewSettingsPrintedRow(group, QStringLiteral("Manufacturer"));
    InclinometerModel = NewSettingsPrintedRow(group, QStringLiteral("Model"));
    InclinometerSerial = NewSettingsPrintedRow(group, QStringLiteral("Serial number"));
    InclinometerDueDate = NewSettingsDateRow(group, QStringLiteral("Due date"));
    InclinometerCertificate = NewSettingsPrintedRow(group, QStringLiteral("Certificate number"));

    group = NewSettingsGroup(APage, 7, QStringLiteral("Due date warning"));
    DueDateWarningDays = NewSettingsEditRow(group, QStringLiteral("Days remaining to due date"));
}

// Creates the rows of the second page; the values come later, from InitFrame. The positions
// restart at 0 because they count within this page.
void TExternalDevicesSettingsFrame::BuildHighCurrentPage(controls::TKVLayoutPanel* APage)
{
    controls::TKVPropertyGroup* group = NewSettingsGroup(APage, 0, QStringLiteral("Chroma signal generator"));
    ChromaUsed = NewSettingsCheckRow(group, QStringLiteral("Used"));
    ChromaPort = NewSettingsListRow(group, QStringLiteral("Com port"), {});
    ChromaDueDate = NewSettingsDateRow(group, QStringLiteral("Due date"));
    ChromaCertificate = NewSettingsPrintedRow(group, QStringLiteral("Certificate number"));

    group = NewSettingsGroup(APage, 1, QStringLiteral("1. TDK lambda signal generator"));
    TDKMainUsed = NewSettingsCheckRow(group, QStringLiteral("Used"));
    TDKMainPort = NewSettingsListRow(group, QStringLiteral("Com port"), {});
    // For the second supply the form edits the serial number alone; its other properties are not
    // touched by ApplyChanges.
    group = NewSettingsGroup(APage, 2, QStringLiteral("2. TDK lambda signal generator"));
    TDKHelperSerial = NewSettingsPrintedRow(group, QStringLiteral("Serial number"));

    group = NewSettingsGroup(APage, 3, QStringLiteral("Reference multimeter"));
    RefDmmUsed = NewSettingsCheckRow(group, QStringLiteral("Used"));
    RefDmmDueDate = NewSettingsDateRow(group, QStringLiteral("Due date"));
    RefDmmCertificate = NewSettingsPrintedRow(group, QStringLiteral("Certificate number"));
    RefDmmIP = NewSettingsEditRow(group, QStringLiteral("IP address"));
    group = NewSettingsGroup(APage, 4, QStringLiteral("UUT multimeter"));
    UUTDmmUsed = NewSettingsCheckRow(group, QStringLiteral("Used"));
    UUTDmmDueDate = NewSettingsDateRow(group, QStringLiteral("Due date"));
    UUTDmmCertificate = NewSettingsPrintedRow(group, QStringLiteral("Certificate number"));
    UUTDmmIP = NewSettingsEditRow(group, QStringLiteral("IP address"));

    group = NewSettingsGroup(APage, 5, QStringLiteral("Reference Nolvo"));
    NolvoUsed = NewSettingsCheckRow(group, QStringLiteral("Used"));
    NolvoType = NewSettingsListRow(group, QStringLiteral("Type"), {QStringLiteral("IN 2000-S")});
    // With a single entry there is nothing to choose. InitFrame selects row 0, and ApplyChanges
    // does not read this list.
    NolvoType->SetEnabled(false);
    NolvoCertificate = NewSettingsPrintedRow(group, QStringLiteral("Certificate number"));
    NolvoCompany = NewSettingsPrintedRow(group, QStringLiteral("Company"));
    NolvoSerial = NewSettingsPrintedRow(group, QStringLiteral("Serial number"));
    NolvoDueDate = NewSettingsDateRow(group, QStringLiteral("Due date"));
    NolvoShunt = NewSettingsEditRow(group, QStringLiteral("Shunt"));
    NolvoOffset = NewSettingsEditRow(group, QStringLiteral("Offset [V]"));

    // The DAQ device whose analog output 0 triggers both multimeters of a clamp's high-current check.
    group = NewSettingsGroup(APage, 6, QStringLiteral("Current clamps"));
    ClampTriggerSerial = NewSettingsEditRow(group, QStringLiteral("Trigger device serial number"));

    HighCurrentMarokin.Devices = &FHighCurrent;
    BuildMarokinGroup(APage, 7, HighCurrentMarokin);
}

// Creates the rows of one Marokin group, stores their pointers in ARows and connects the handlers.
// ARows has to stay at the same address for as long as the rows exist, because the handlers keep a
// pointer to it.
void TExternalDevicesSettingsFrame::BuildMarokinGroup(controls::TKVLayoutPanel* APage, int APosition,
                                                      TMarokinSettingsRows& ARows)
{
    controls::TKVPropertyGroup* group = NewSettingsGroup(APage, APosition, QStringLiteral("Marokin"));
    ARows.Visible = NewSettingsCheckRow(group, QStringLiteral("Visible"));
    ARows.FolderPathType = NewSettingsListRow(group, QStringLiteral("Folder path type"),
                                              {QStringLiteral("Default"), QStringLiteral("Custom")});
    ARows.Executable = NewSettingsEditRow(group, QStringLiteral("Executable"), true);
    ARows.RelativePath = NewSettingsCheckRow(group, QStringLiteral("Relative path"));
    NewSettingsLabelRow(group, QStringLiteral("Status and executable information"));
    ARows.UsedExecutable = NewSettingsLabelRow(group, QStringLiteral("Used executable"));
    ARows.COMExecutable = NewSettingsLabelRow(group, QStringLiteral("COM server executable"));
    ARows.InstalledExecutable = NewSettingsLabelRow(group, QStringLiteral("Installed executable"));
    ARows.RegisterCOM = NewSettingsButtonRow(
        group, QStringLiteral("Perform COM server registration"), QStringLiteral("Register"),
        QStringLiteral("It is requested automatically when required. Requires administrative privileges."));
    // The lambdas capture this pointer by value, so each handler works on the group it was built
    // for after this method has returned.
    TMarokinSettingsRows* rows = &ARows;
    connect(ARows.FolderPathType->ComboBox(), &QComboBox::activated, this,
            [this, rows](int) { FolderPathTypeChange(*rows); });
    ARows.RelativePath->OnButtonClick = [this, rows](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        RelativePathClick(*rows);
    };
    // QLineEdit raises textEdited for typing, not for text set by code, so the methods that write
    // this row refresh the status themselves. Every keystroke repeats the file checks of both
    // groups.
    connect(ARows.Executable->Edit(), &QLineEdit::textEdited, this, [this](const QString&) { RefreshMarokinStatus(); });
    ARows.Executable->OnButtonClick = [this, rows](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        const QString start = QFileInfo(UsedExecutable(*rows)).absolutePath();
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select Marokin.exe"), start,
                                                          QStringLiteral("Marokin.exe (Marokin.exe)"));
        // A cancelled dialog returns an empty name, and the row keeps its text.
        if (file.isEmpty())
            return;
        // The chosen file is written in the form that the check asks for. With the program in
        // "C:/Velmora", "C:/Marokin/Marokin.exe" becomes "../Marokin/Marokin.exe" when Relative
        // path is checked, and stays as it is otherwise.
        SetSettingsRowText(rows->Executable, SettingsRowChecked(rows->RelativePath)
                                                 ? QDir(core::ProgramFolder()).relativeFilePath(file)
                                                 : file);
        RefreshMarokinStatus();
    };
    connect(ARows.RegisterCOM->Button(), &QPushButton::clicked, this, [this, rows]() { RegisterCOMClick(*rows); });
}

std::int32_t TExternalDevicesSettingsFrame::DuvEziTypeRow() const
{
    return DuvEziType->ComboBox()->ItemIndex();
}

// Answers from the list as it stands in the form, which can differ from the stored type until
// ApplyChanges runs.
bool TExternalDevicesSettingsFrame::IsDuvEzi2Selected() const
{
    const int row = DuvEziTypeRow();
    // The range test comes first because the index is -1 when nothing is selected; that case gives
    // false.
    return row >= 0 && row < 4 && KExtDevSettingsBoardTypes[row] == instruments::cbtDuvEzi2;
}

void TExternalDevicesSettingsFrame::SetDatePickerFormat(const QString& AFormat)
{
    // Lists the date rows of both pages by hand, so a new date row has to be added here to follow
    // the configured format. An empty format leaves the pickers with the one they have.
    for (TSettingsDateRow* row : {SigGenDueDate, MultimeterDueDate, TimingDueDate, FuncGenDueDate, InclinometerDueDate,
                                  ChromaDueDate, RefDmmDueDate, UUTDmmDueDate, NolvoDueDate}) {
        if (!AFormat.isEmpty())
            row->DatePicker()->setDisplayFormat(AFormat);
    }
}

// Loads the stored values into the rows of both pages, whatever the calibration mode. The change
// handlers run after the values they depend on, since they read the rows and not the instrument
// sets.
void TExternalDevicesSettingsFrame::InitFrame()
{
    SetDatePickerFormat(FOptions.DateTimePickerFormat());
    // Standard page
    FillSettingsPortRow(SigGenPort, FStandard.SigGenProps().ComPort());
    SigGenDueDate->SetDate(FStandard.SigGenProps().DueDate());
    SetSettingsRowText(SigGenCertificate, FStandard.SigGenProps().CertificateNumber());
    const instruments::TMultimeterProps& dmm = FStandard.MultimeterProps();
    MultimeterType->ComboBox()->SetItemIndex(dmm.MultimeterType() == instruments::mtAgilent34401A ? 1 : 0);
    MultimeterDueDate->SetDate(dmm.DueDate());
    SetSettingsRowText(MultimeterCertificate, dmm.CertificateNumber());
    SetSettingsRowText(MultimeterIP, dmm.IPAddress());
    FillSettingsPortRow(MultimeterPort, dmm.ComPort());
    SetSettingsRowText(MultimeterSerial, dmm.SerialNumber());
    const instruments::TDuvEziProps& board = FStandard.DuvEziProps();
    DuvEziType->ComboBox()->SetItemIndex(ExtDevSettingsBoardRow(board.DuvEziType()));
    // This check belongs to the program options, not to the board, although it is displayed in the
    // group of the board.
    SetSettingsRowChecked(FrequencyTest, FOptions.FrequencyTestsEnabled());
    FillSettingsPortRow(DuvEziPort, board.ComPort());
    SetSettingsRowText(DuvEziSerial, board.SerialNumber());
    ChargeAdapterType->ComboBox()->SetItemIndex(board.ChargeAdapterType() == instruments::catRevision2 ? 1 : 0);
    const instruments::TTimingSourceProps& timing = FStandard.TimingSourceProps();
    TimingDueDate->SetDate(timing.DueDate());
    SetSettingsRowText(TimingCertificate, timing.CertificateNumber());
    SetSettingsRowText(TimingCompany, timing.Company());
    SetSettingsRowText(TimingName, timing.Name());
    SetSettingsRowText(TimingSerial, timing.SerialNumber());
    SetSettingsRowText(TimingUncertainty, ExtDevSettingsShortNumber(timing.Uncertainty()));
    const instruments::TFunctionGeneratorProps& funcGen = FStandard.FuncGenProps();
    SetSettingsRowChecked(FuncGenUsed, funcGen.Used());
    FuncGenDueDate->SetDate(funcGen.DueDate());
    SetSettingsRowText(FuncGenCertificate, funcGen.CertificateNumber());
    SetSettingsRowText(FuncGenIP, funcGen.IPAddress());
    FillMarokin(StandardMarokin);
    const instruments::TInclinometerProps& inclinometer = FStandard.InclinometerProps();
    InclinometerType->ComboBox()->SetItemIndex(
        inclinometer.InclinometerType() == instruments::itStaticInclinometer ? 1 : 0);
    SetSettingsRowText(InclinometerManufacturer, inclinometer.Manufacturer());
    SetSettingsRowText(InclinometerModel, inclinometer.Model());
    SetSettingsRowText(InclinometerSerial, inclinometer.SerialNumber());
    InclinometerDueDate->SetDate(inclinometer.DueDate());
    SetSettingsRowText(InclinometerCertificate, inclinometer.CertificateNumber());
    SetSettingsRowText(DueDateWarningDays, QString::number(FStandard.DueDateWarningDays()));
    // Setting the rows in code does not run these handlers, so they are called here to bring
    // visibility, enabled states and the Marokin status into line with the loaded values.
    MultimeterTypeChange();
    FolderPathTypeChange(StandardMarokin);
    DuvEziTypeChange();
    FrequencyTestClick();

    // High-current page
    const instruments::TSignalGeneratorProps& chroma = FHighCurrent.ChromaSigGenProps();
    SetSettingsRowChecked(ChromaUsed, chroma.Used());
    FillSettingsPortRow(ChromaPort, chroma.ComPort());
    ChromaDueDate->SetDate(chroma.DueDate());
    SetSettingsRowText(ChromaCertificate, chroma.CertificateNumber());
    SetSettingsRowChecked(TDKMainUsed, FHighCurrent.TDKLambdaMainSigGenProps().Used());
    FillSettingsPortRow(TDKMainPort, FHighCurrent.TDKLambdaMainSigGenProps().ComPort());
    SetSettingsRowText(TDKHelperSerial, FHighCurrent.TDKLambdaHelperSigGenProps().Serial());
    const instruments::TMultimeterProps& ref = FHighCurrent.RefMultimeterProps();
    SetSettingsRowChecked(RefDmmUsed, ref.Used());
    RefDmmDueDate->SetDate(ref.DueDate());
    SetSettingsRowText(RefDmmCertificate, ref.CertificateNumber());
    SetSettingsRowText(RefDmmIP, ref.IPAddress());
    const instruments::TMultimeterProps& uut = FHighCurrent.UUTMultimeterProps();
    SetSettingsRowChecked(UUTDmmUsed, uut.Used());
    UUTDmmDueDate->SetDate(uut.DueDate());
    SetSettingsRowText(UUTDmmCertificate, uut.CertificateNumber());
    SetSettingsRowText(UUTDmmIP, uut.IPAddress());
    const instruments::TReferenceNolvo& nolvo = FHighCurrent.ReferenceNolvo();
    SetSettingsRowChecked(NolvoUsed, nolvo.Used());
    NolvoType->ComboBox()->SetItemIndex(0);
    SetSettingsRowText(NolvoCertificate, nolvo.CertNumber());
    SetSettingsRowText(NolvoCompany, nolvo.Company());
    SetSettingsRowText(NolvoSerial, nolvo.SerialNumber());
    NolvoDueDate->SetDate(nolvo.DueDate());
    SetSettingsRowText(NolvoShunt, ExtDevSettingsShortNumber(nolvo.Shunt()));
    SetSettingsRowText(NolvoOffset, ExtDevSettingsShortNumber(nolvo.Offset()));
    SetSettingsRowText(ClampTriggerSerial, FHighCurrent.ClampTriggerDeviceSerial());
    FillMarokin(HighCurrentMarokin);
    // This call refreshes the status of both groups again. The earlier call for the standard group
    // also looked at the high-current rows, but before FillMarokin had filled them.
    FolderPathTypeChange(HighCurrentMarokin);
}

// Copies the stored values only. The caller has to follow with FolderPathTypeChange, which enables
// or disables the rows and, for the default path type, replaces the file name and the relative
// flag just loaded.
void TExternalDevicesSettingsFrame::FillMarokin(TMarokinSettingsRows& ARows)
{
    SetSettingsRowChecked(ARows.Visible, ARows.Devices->MarokinVisible());
    ARows.FolderPathType->ComboBox()->SetItemIndex(ARows.Devices->MarokinDefaultPath() ? 0 : 1);
    SetSettingsRowText(ARows.Executable, ARows.Devices->MarokinFilename());
    SetSettingsRowChecked(ARows.RelativePath, ARows.Devices->MarokinRelativePath());
}

void TExternalDevicesSettingsFrame::MultimeterTypeChange()
{
    // Every index except 1 counts as LAN, including -1 for no selection. The meter on the network
    // needs an IP address; the 34401A shows a port and a serial number instead. Hidden rows keep
    // their text.
    const bool lan = MultimeterType->ComboBox()->ItemIndex() != 1;
    MultimeterIP->setVisible(lan);
    MultimeterPort->setVisible(!lan);
    MultimeterSerial->setVisible(!lan);
}

// Shows the identification rows that fit the selected board. Row 0 shows the serial number, rows 2
// and 3 show the port, and row 1 (cbtDuvEzi1v3) shows neither.
void TExternalDevicesSettingsFrame::DuvEziTypeChange()
{
    const int row = DuvEziTypeRow();
    // An index outside the table is treated as the first board type, so the serial number row is
    // shown.
    const TDuvEziType type = row >= 0 && row < 4 ? KExtDevSettingsBoardTypes[row] : instruments::cbtDuvEzi1v1;
    DuvEziSerial->setVisible(type == instruments::cbtDuvEzi1v1);
    DuvEziPort->setVisible(type == instruments::cbtDuvEzi2 || type == instruments::cbtDuvEzi3);
}

void TExternalDevicesSettingsFrame::FrequencyTestClick()
{
    const bool enabled = SettingsRowChecked(FrequencyTest);
    // The element type is spelled out because the rows are of different classes, and a plain
    // braced list of them would not compile. Disabling a row leaves its content, so checking the
    // box again brings the same values back into use.
    for (controls::TKVCustomPropertyItem* row : std::initializer_list<controls::TKVCustomPropertyItem*>{
             TimingDueDate, TimingCertificate, TimingCompany, TimingName, TimingSerial, TimingUncertainty})
        row->SetEnabled(enabled);
}

// Applies the choice between the default and a custom path. Choosing Default overwrites the file
// name and the relative flag, so going back to Custom starts from the default path and not from
// the earlier custom one.
void TExternalDevicesSettingsFrame::FolderPathTypeChange(TMarokinSettingsRows& ARows)
{
    const bool custom = ARows.FolderPathType->ComboBox()->ItemIndex() == 1;
    if (!custom) {
        SetSettingsRowChecked(ARows.RelativePath, true);
        SetSettingsRowText(ARows.Executable, KExtDevSettingsDefaultExecutable);
    }
    ARows.Executable->SetEnabled(custom);
    ARows.RelativePath->SetEnabled(custom);
    // Comes last because the status is worked out from the text of the Executable row, which may
    // just have been replaced.
    RefreshMarokinStatus();
}

void TExternalDevicesSettingsFrame::RelativePathClick(TMarokinSettingsRows& ARows)
{
    // Read before the branch, because both branches rewrite the row that UsedExecutable takes its
    // text from.
    const QString absolute = UsedExecutable(ARows);
    if (SettingsRowChecked(ARows.RelativePath))
        SetSettingsRowText(ARows.Executable, QDir(core::ProgramFolder()).relativeFilePath(absolute));
    else
        SetSettingsRowText(ARows.Executable, absolute);
    RefreshMarokinStatus();
}

QString TExternalDevicesSettingsFrame::UsedExecutable(const TMarokinSettingsRows& ARows)
{
    const QString text = SettingsRowText(ARows.Executable);
    // An empty row must stay empty: absoluteFilePath would turn it into the path of a folder, and
    // the callers test for an empty result to recognise that no executable is set.
    if (text.isEmpty())
        return QString();
    return QDir::cleanPath(QDir::current().absoluteFilePath(ExtDevSettingsLocalPath(text)));
}

// Works out the three states of one group and displays them. Index 0 is the executable in use, 1
// the COM server and 2 the installation; States, the row array and the descriptions share this
// order, and AskMarokinState asks in it.
void TExternalDevicesSettingsFrame::RefreshMarokinRows(TMarokinSettingsRows& ARows)
{
    daq::TController& controller = ARows.Devices->Marokin().Controller();
    const QString used = UsedExecutable(ARows);
    // isFile also rejects a path that names an existing folder.
    const bool usedExists = !used.isEmpty() && QFileInfo(used).isFile();
    ARows.States[0] = usedExists ? mssOK : mssExecutableMissing;
    const QString registered = controller.MarokinCOMRegisteredExecutable();
    // Registration is needed when no server is registered, and also when the registered one is a
    // different file from the executable in use.
    const bool registrationRequired =
        !controller.IsMarokinCOMServerRegistered() || !ExtDevSettingsSameFile(registered, used);
    // Reported only if the executable exists, so a missing file raises one complaint and not two.
    // If "C:/Marokin/Marokin.exe" exists but "C:/Old/Marokin.exe" is registered, state 0 is OK and
    // state 1 asks for registration.
    ARows.States[1] = usedExists && registrationRequired ? mssRegistrationRequired : mssOK;
    const QString installed = controller.MarokinInstalledExecutable();
    // An installation that is recorded but whose file is gone counts as missing, just like one
    // that is not recorded.
    ARows.States[2] =
        !installed.isEmpty() && QFileInfo(ExtDevSettingsLocalPath(installed)).isFile() ? mssOK : mssInstallationMissing;
    controls::TKVLabelPropertyItem* rows[3] = {ARows.UsedExecutable, ARows.COMExecutable, ARows.InstalledExecutable};
    const QString descriptions[3] = {used, registered, installed};
    for (int i = 0; i < 3; ++i) {
        rows[i]->SetDescription(descriptions[i]);
        rows[i]->SetRightText(MarokinSettingsStateText(ARows.States[i]));
        rows[i]->SetInvalid(ARows.States[i] != mssOK);
    }
}

// Refreshes both groups, whichever one was changed. The null tests let it run while a page has not
// been built yet.
void TExternalDevicesSettingsFrame::RefreshMarokinStatus()
{
    if (StandardMarokin.Devices)
        RefreshMarokinRows(StandardMarokin);
    if (HighCurrentMarokin.Devices)
        RefreshMarokinRows(HighCurrentMarokin);
}

// Registers the executable of one group as the COM server and then updates the status of both
// groups. The notification window is optional, and every use of it is guarded.
void TExternalDevicesSettingsFrame::RegisterCOMClick(TMarokinSettingsRows& ARows)
{
    const QString used = UsedExecutable(ARows);
    // Looks at the disk again instead of trusting States, since the file may have gone after the
    // last refresh.
    if (used.isEmpty() || !QFileInfo(used).isFile()) {
        core::ShowMessageDialog(QStringLiteral("Executable does not exist: \r\n\"") + used + QLatin1Char('"'),
                                core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
        return;
    }
    daq::TController& controller = ARows.Devices->Marokin().Controller();
    // The id names this one notification, so that Hide closes the right one. The 0 used without a
    // window is never passed on, because both Hide calls make the same test.
    const std::int32_t id =
        FNotificationWindow ? FNotificationWindow->Show(QStringLiteral("Performing COM server registration...")) : 0;
    std::int32_t result = 0;
    try {
        controller.KillMarokin();
        result = controller.RegisterMarokinCOMServer(used);
    } catch (...) {
        // The notification has to be closed on an exception too, or it would stay on the screen;
        // the exception then goes on to the caller.
        if (FNotificationWindow)
            FNotificationWindow->Hide(id);
        throw;
    }
    // Closed before the result is reported, so that the progress text does not stand beside the
    // message dialog.
    if (FNotificationWindow)
        FNotificationWindow->Hide(id);
    if (result != 0)
        core::ShowMessageDialog(QStringLiteral("COM server registration failed with error %1.").arg(result),
                                core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
    else
        core::ShowMessageDialog(QStringLiteral("COM server registration successful."), core::mtInformation,
                                core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
    // Both controllers look for the executables again, after a failed registration as well,
    // because RefreshMarokinStatus reads the paths from them. Refreshing first would show the
    // situation before the registration.
    FStandard.Marokin().Controller().DetectMarokinExecutables();
    FHighCurrent.Marokin().Controller().DetectMarokinExecutables();
    RefreshMarokinStatus();
}

// Asks one question for each state that is not OK, until the user declines. With the states OK,
// registration required and installation missing there are up to two questions; Cancel on the
// first skips the second and gives false. If AAllowed is already false on entry, nothing is asked.
bool TExternalDevicesSettingsFrame::AskMarokinState(const TMarokinSettingsRows& ARows, bool& AAllowed)
{
    for (TMarokinSettingsState state : ARows.States) {
        if (!AAllowed || state == mssOK)
            continue;
        const core::TModalResult answer = core::ShowMessageDialog(
            QStringLiteral("%1.\r\n\r\nDo you want to continue?").arg(MarokinSettingsStateText(state)), core::mtWarning,
            core::mbOKCancel, core::mrOk, core::sfNone);
        if (answer != core::mrOk)
            AAllowed = false;
    }
    return AAllowed;
}

bool TExternalDevicesSettingsFrame::CheckCanClose()
{
    // The states date from the last refresh, and files may have changed since, so they are worked
    // out anew before the questions.
    RefreshMarokinStatus();
    bool allowed = true;
    // Only the group of the current calibration mode is asked about, even in internal mode, where
    // the user can reach both pages.
    return AskMarokinState(FCalibrationMode == core::cmHighCurrent ? HighCurrentMarokin : StandardMarokin, allowed);
}

// Sets up the navigation for the current mode, so FCalibrationMode and FInternalCalMode must be
// set before this call. The visibility of the menu entries also decides which number rows count as
// editable.
void TExternalDevicesSettingsFrame::FrameEnter()
{
    Menu->setVisible(FInternalCalMode);
    MenuStandard->setVisible(FCalibrationMode == core::cmStandard || FInternalCalMode);
    MenuHighCurrent->setVisible(FCalibrationMode == core::cmHighCurrent || FInternalCalMode);
    // The high-current page opens first only in plain high-current mode. Internal mode makes both
    // entries visible and starts on Standard, even when the calibration mode is high current.
    if (MenuHighCurrent->Visible() && !FInternalCalMode)
        Menu->SetSelectedItem(MenuHighCurrent);
    else
        Menu->SetSelectedItem(MenuStandard);
    Pages->setCurrentIndex(Menu->SelectedItem() == MenuHighCurrent ? 1 : 0);
}

// The counterpart of FillMarokin. For the default path type, the file name and relative flag
// stored are the ones that FolderPathTypeChange put into the rows. A list without a selection is
// stored as the default type.
void TExternalDevicesSettingsFrame::ApplyMarokin(TMarokinSettingsRows& ARows)
{
    ARows.Devices->SetMarokinVisible(SettingsRowChecked(ARows.Visible));
    ARows.Devices->SetMarokinRelativePath(SettingsRowChecked(ARows.RelativePath));
    ARows.Devices->SetMarokinFilename(SettingsRowText(ARows.Executable));
    ARows.Devices->SetMarokinDefaultPath(ARows.FolderPathType->ComboBox()->ItemIndex() != 1);
}

// Copies the rows of both pages into the instrument sets and the options, including rows that are
// hidden or disabled. With the LAN meter selected, for example, the port and serial number of the
// multimeter are stored as well, so they are still there when the type is changed back.
void TExternalDevicesSettingsFrame::ApplyChanges()
{
    instruments::TSignalGeneratorProps& sigGen = FStandard.SigGenProps();
    sigGen.SetComPort(SettingsPortRowText(SigGenPort));
    sigGen.SetDueDate(SigGenDueDate->Date());
    sigGen.SetCertificateNumber(SettingsRowText(SigGenCertificate));
    instruments::TMultimeterProps& dmm = FStandard.MultimeterProps();
    dmm.SetMultimeterType(MultimeterType->ComboBox()->ItemIndex() == 1 ? instruments::mtAgilent34401A
                                                                       : instruments::mtAgilent34410A);
    dmm.SetDueDate(MultimeterDueDate->Date());
    dmm.SetCertificateNumber(SettingsRowText(MultimeterCertificate));
    dmm.SetIPAddress(SettingsRowText(MultimeterIP));
    dmm.SetComPort(SettingsPortRowText(MultimeterPort));
    dmm.SetSerialNumber(SettingsRowText(MultimeterSerial));
    instruments::TDuvEziProps& board = FStandard.DuvEziProps();
    const int boardRow = DuvEziTypeRow();
    // Without a valid selection the board keeps its stored type.
    board.SetDuvEziType(boardRow >= 0 && boardRow < 4 ? KExtDevSettingsBoardTypes[boardRow] : board.DuvEziType());
    board.SetComPort(SettingsPortRowText(DuvEziPort));
    FOptions.SetFrequencyTestsEnabled(SettingsRowChecked(FrequencyTest));
    board.SetSerialNumber(SettingsRowText(DuvEziSerial));
    board.SetChargeAdapterType(ChargeAdapterType->ComboBox()->ItemIndex() == 1 ? instruments::catRevision2
                                                                               : instruments::catRevision1);
    instruments::TTimingSourceProps& timing = FStandard.TimingSourceProps();
    // The frequency test check is stored twice, in the program options above and here as the Used
    // flag of the timing source. InitFrame reads it back from the options, so the two must be set
    // from the same row.
    timing.SetUsed(SettingsRowChecked(FrequencyTest));
    timing.SetDueDate(TimingDueDate->Date());
    timing.SetCertificateNumber(SettingsRowText(TimingCertificate));
    timing.SetSerialNumber(SettingsRowText(TimingSerial));
    timing.SetName(SettingsRowText(TimingName));
    timing.SetCompany(SettingsRowText(TimingCompany));
    // The stored value is passed as the fallback: with 0.5 stored and a text that fails its check,
    // 0.5 is written back.
    timing.SetUncertainty(NumberRowValue(TimingUncertainty, timing.Uncertainty()));
    instruments::TFunctionGeneratorProps& funcGen = FStandard.FuncGenProps();
    funcGen.SetUsed(SettingsRowChecked(FuncGenUsed));
    funcGen.SetDueDate(FuncGenDueDate->Date());
    funcGen.SetCertificateNumber(SettingsRowText(FuncGenCertificate));
    funcGen.SetIPAddress(SettingsRowText(FuncGenIP));
    instruments::TInclinometerProps& inclinometer = FStandard.InclinometerProps();
    inclinometer.SetInclinometerType(InclinometerType->ComboBox()->ItemIndex() == 1 ? instruments::itStaticInclinometer
                                                                                    : instruments::itPrecisionLevel);
    inclinometer.SetDueDate(InclinometerDueDate->Date());
    inclinometer.SetCertificateNumber(SettingsRowText(InclinometerCertificate));
    inclinometer.SetManufacturer(SettingsRowText(InclinometerManufacturer));
    inclinometer.SetModel(SettingsRowText(InclinometerModel));
    inclinometer.SetSerialNumber(SettingsRowText(InclinometerSerial));
    ApplyMarokin(StandardMarokin);
    // A row that does not pass its check was not reachable on OK: the set keeps its value.
    FStandard.SetDueDateWarningDays(
        static_cast<std::uint8_t>(NumberRowValue(DueDateWarningDays, FStandard.DueDateWarningDays())));

    // The high-current set is stored in every mode. If its page was not reachable, the rows still
    // hold what InitFrame loaded.
    instruments::TSignalGeneratorProps& chroma = FHighCurrent.ChromaSigGenProps();
    chroma.SetUsed(SettingsRowChecked(ChromaUsed));
    chroma.SetComPort(SettingsPortRowText(ChromaPort));
    chroma.SetDueDate(ChromaDueDate->Date());
    chroma.SetCertificateNumber(SettingsRowText(ChromaCertificate));
    FHighCurrent.TDKLambdaMainSigGenProps().SetUsed(SettingsRowChecked(TDKMainUsed));
    FHighCurrent.TDKLambdaMainSigGenProps().SetComPort(SettingsPortRowText(TDKMainPort));
    FHighCurrent.TDKLambdaHelperSigGenProps().SetSerial(SettingsRowText(TDKHelperSerial));
    instruments::TMultimeterProps& ref = FHighCurrent.RefMultimeterProps();
    ref.SetUsed(SettingsRowChecked(RefDmmUsed));
    ref.SetDueDate(RefDmmDueDate->Date());
    ref.SetCertificateNumber(SettingsRowText(RefDmmCertificate));
    ref.SetIPAddress(SettingsRowText(RefDmmIP));
    instruments::TMultimeterProps& uut = FHighCurrent.UUTMultimeterProps();
    uut.SetUsed(SettingsRowChecked(UUTDmmUsed));
    uut.SetDueDate(UUTDmmDueDate->Date());
    uut.SetCertificateNumber(SettingsRowText(UUTDmmCertificate));
    uut.SetIPAddress(SettingsRowText(UUTDmmIP));
    instruments::TReferenceNolvo& nolvo = FHighCurrent.ReferenceNolvo();
    nolvo.SetUsed(SettingsRowChecked(NolvoUsed));
    // The one offered type keeps the stored model (the list shows the model as its only row).
    nolvo.SetCertNumber(SettingsRowText(NolvoCertificate));
    nolvo.SetCompany(SettingsRowText(NolvoCompany));
    nolvo.SetSerialNumber(SettingsRowText(NolvoSerial));
    nolvo.SetDueDate(NolvoDueDate->Date());
    nolvo.SetShunt(NumberRowValue(NolvoShunt, nolvo.Shunt()));
    nolvo.SetOffset(NumberRowValue(NolvoOffset, nolvo.Offset()));
    // Blanks around the typed serial number are dropped, so " 123 " is stored as "123"; inner
    // blanks stay.
    FHighCurrent.SetClampTriggerDeviceSerial(SettingsRowText(ClampTriggerSerial).trimmed());
    ApplyMarokin(HighCurrentMarokin);
}

} // namespace velmora::app
