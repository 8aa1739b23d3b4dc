// Feeding the ISO 17025 template: datasets over the report data of the current file, variables
// as plain values, the pictures, page visibility, and the layout steps run before each band
// prints (row heights, channel lines, the columns shown with and without specifications, the
// description blocks).
#include "reports/ISO17025CalReportGeneratorFormUnit.h"

#include "core/VelmoraUtils.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/SysUtils.h"
#include "platform/report/Report.h"
#include "reports/ReportGeneratorUnit2.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <exception>

namespace velmora::reports {
namespace {

namespace isorpt = platform::report;

// Joins the lines of the texts built here, and EstimateLineCount splits on the same pair. A text
// broken by a bare line feed would therefore be counted as one line, and the height reserved for
// it would be too small.
const QString KISOGenCRLF = QStringLiteral("\r\n");
const QColor KISOGenWhite(255, 255, 255);
const QColor KISOGenLightGrey(240, 240, 240);
const QColor KISOGenBlack(0, 0, 0);
const QColor KISOGenRed(255, 0, 0);

// Variables of our own that carry the texts the layout steps put into the description memos, so
// that they print as plain values.
const QString KISOGenCalParametersVar = QStringLiteral("ISOCalibratedParameters");
const QString KISOGenProcDescriptionsVar = QStringLiteral("ISOProcedureDescriptions");
const QString KISOGenMeasDescVar = QStringLiteral("MeasDescText");

// Turns a column field such as "3" into its number. Converting the number back and comparing
// refuses other spellings, so "03", "+3" and "Name" all give false. AIndex is written even then,
// so callers use it only after true. There is no upper bound here; whoever looks up the column has
// to cope with a large index.
bool ISOGenColumnIndex(const QString& AField, int& AIndex)
{
    bool ok = false;
    AIndex = AField.toInt(&ok);
    return ok && AIndex >= 0 && AField == QString::number(AIndex);
}

// The pointer leads into the list itself and holds only until the report data is read again. A row
// outside the list, including a negative record number, gives null, which callers treat as an
// empty line.
const THeaderLine* ISOGenLineAt(const THeaderEnteries& AEntries, int ARow)
{
    return ARow >= 0 && ARow < AEntries.Count() ? &AEntries[ARow] : nullptr;
}

} // namespace

// The report object has to exist before the datasets are wired, because their handlers keep the
// addresses of its header lists. FReport must therefore stay the same object for the generator's
// lifetime; new files are read into it rather than into a replacement. The handlers also hold
// this, so they depend on the generator staying where it is.
TISO17025CalReportGenerator::TISO17025CalReportGenerator(const QString& ATemplateFileName)
    : FEngine(std::make_unique<isorpt::TReport>()), FReport(std::make_unique<TISO17025Report>())
{
    // The layout steps measure text in the template's default face at 10 points (13 pixels).
    FCanvasFont = QFont(isorpt::TReport::DefaultFontFamily());
    FCanvasFont.setPixelSize(13);
    FEngine->LoadFromFile(ATemplateFileName.isEmpty() ? DefaultTemplateFileName() : ATemplateFileName);
    WireDataSets();
    // Layout steps run only while the device page exists and is visible. ShowReportPages switches
    // it on before each preparation, so a template without a page of that name prints with its own
    // sizes and positions.
    FEngine->OnBeforePrint = [this](isorpt::TReportObject& AObject) {
        const auto* page = FEngine->Find<isorpt::TReportPage>(QStringLiteral("DeviceReportPage"));
        if (page && page->Visible())
            BeforePrintObject(AObject);
    };
}

TISO17025CalReportGenerator::~TISO17025CalReportGenerator() = default;

QString TISO17025CalReportGenerator::DefaultTemplateFileName()
{
    return core::IncludeTrailingPathDelimiter(core::GetTemplatesFolder())
           + QStringLiteral("Reports/ISO17025Certificate.json");
}

// --- datasets

void TISO17025CalReportGenerator::WireDataSets()
{
    // The numbered fields "0" to "9" are declared as text here and turned back into indexes by
    // ISOGenColumnIndex when the engine asks for a value. Adding a column means extending this
    // loop together with the loops in LayoutGroupColumns and SetDataRowColors, which build the
    // memo names from the same range.
    const QStringList nameValue{QStringLiteral("Name"), QStringLiteral("Value")};
    QStringList columns{QStringLiteral("Name")};
    QStringList data{QStringLiteral("Pass")};
    for (int i = 0; i <= 9; ++i) {
        columns << QString::number(i);
        data << QString::number(i);
    }

    // The header rows of both kinds: the value, then the row's colour on its two memos.
    const auto wireHeader = [this](isorpt::TUserDataSet& ADataSet, const THeaderEnteries* AEntries,
                                   const QString& ANameMemo, const QString& AValueMemo) {
        // The list is held by pointer and counted on opening, not on wiring: it is filled by
        // InitReport long after the constructor has run.
        ADataSet.OnOpen = [AEntries](isorpt::TUserDataSet& ASet) { ASet.SetRowCount(AEntries->Count()); };
        ADataSet.OnGetValue = [this, &ADataSet, AEntries, ANameMemo, AValueMemo](const QString& AField) {
            const THeaderLine* line = ISOGenLineAt(*AEntries, ADataSet.RecNo());
            QString value;
            if (line && AField == QLatin1String("Name"))
                value = line->Name;
            else if (line && AField == QLatin1String("Value"))
                value = line->Value;
            // Only the exact text "PASS" counts as passed, so "Pass" or an empty status prints
            // red. The colour is set on every read of a field, in both directions; otherwise the
            // rows after a failed status line would stay red.
            const bool red = line && line->Name == QLatin1String("Calibration status") && line->Value != QLatin1String("PASS");
            for (const QString& memo : {ANameMemo, AValueMemo})
                if (auto* view = FEngine->Find<isorpt::TMemoView>(memo))
                    view->SetFontColor(red ? KISOGenRed : KISOGenBlack);
            return value;
        };
    };
    FDSHeaderData = &FEngine->AddDataSet(QStringLiteral("DSHeaderData"), nameValue);
    wireHeader(*FDSHeaderData, &FReport->Header.HeaderEntries, QStringLiteral("HeaderNameMemo"),
               QStringLiteral("HeaderValueMemo"));
    FDSModularDeviceHeaderData = &FEngine->AddDataSet(QStringLiteral("DSModularDeviceHeaderData"), nameValue);
    wireHeader(*FDSModularDeviceHeaderData, &FReport->ModularDeviceHeaderEnteries,
               QStringLiteral("ModularDeviceHeaderNameMemo"), QStringLiteral("ModularDeviceHeaderValueMemo"));

    FDSParameters = &FEngine->AddDataSet(QStringLiteral("DSParameters"), nameValue);
    FDSParameters->OnOpen = [this](isorpt::TUserDataSet& ASet) { ASet.SetRowCount(FReport->ParameterDescriptions.Count()); };
    FDSParameters->OnGetValue = [this](const QString& AField) {
        const THeaderLine* line = ISOGenLineAt(FReport->ParameterDescriptions, FDSParameters->RecNo());
        if (!line)
            return QString();
        return AField == QLatin1String("Name") ? line->Name : AField == QLatin1String("Value") ? line->Value : QString();
    };

    FDSExtDevices = &FEngine->AddDataSet(QStringLiteral("DSExtDevices"),
                                         {QStringLiteral("Company"), QStringLiteral("Name"), QStringLiteral("Description"),
                                          QStringLiteral("SN"), QStringLiteral("CertNo"), QStringLiteral("DueDate")});
    FDSExtDevices->OnOpen = [this](isorpt::TUserDataSet& ASet) {
        ASet.SetRowCount(static_cast<int>(FReport->Header.ExtDevices.size()));
    };
    FDSExtDevices->OnGetValue = [this](const QString& AField) {
        const int row = FDSExtDevices->RecNo();
        // The record number indexes the device list directly, so it is checked against the current
        // size before the element is dereferenced.
        if (row < 0 || row >= static_cast<int>(FReport->Header.ExtDevices.size()))
            return QString();
        const TExtDeviceDesc& device = *FReport->Header.ExtDevices[static_cast<std::size_t>(row)];
        if (AField == QLatin1String("Company"))
            return device.Company;
        if (AField == QLatin1String("Name"))
            return device.Name;
        if (AField == QLatin1String("Description"))
            return device.Description;
        if (AField == QLatin1String("SN"))
            return device.SerialNumber;
        if (AField == QLatin1String("CertNo"))
            return device.CertificateNo;
        if (AField == QLatin1String("DueDate"))
            return device.DueDate;
        return QString();
    };

    // Test groups, channels and test data form a chain. Each inner dataset finds its rows through
    // the current record numbers of the outer ones, by way of the GetCurrent methods, so opening
    // or moving an outer dataset changes what the inner ones return.
    FDSTestGroup = &FEngine->AddDataSet(QStringLiteral("DSTestGroup"), columns);
    FDSTestGroup->OnOpen = [this](isorpt::TUserDataSet& ASet) { ASet.SetRowCount(FReport->TestGroups.Count()); };
    FDSTestGroup->OnGetValue = [this](const QString& AField) {
        const TGroupChannelConnection* connection = GetCurrentConnection();
        int index = 0;
        // The name is taken from the connection and not from the test group, because the
        // connection is known from the group row alone, while GetCurrentTestGroup also needs a
        // current channel.
        if (AField == QLatin1String("Name"))
            return connection ? connection->GroupName : QString();
        if (ISOGenColumnIndex(AField, index)) {
            const TTestGroup* group = GetCurrentTestGroup();
            // A group with fewer columns than the template gives an empty heading for the rest,
            // since value() returns a default for an index past the end.
            return group ? group->Columns.value(index) : QString();
        }
        // A field that is neither the name nor a plain column number prints a question mark, which
        // makes a misspelt template field show up on the page.
        return QStringLiteral("?");
    };

    FDSChannels = &FEngine->AddDataSet(QStringLiteral("DSChannels"), {QStringLiteral("ChannelName")});
    // The channel line depends only on the group and is set once per opening. The columns depend
    // on the channel as well, so they are laid out here and again on each step to the next
    // channel.
    FDSChannels->OnOpen = [this](isorpt::TUserDataSet& ASet) {
        const TGroupChannelConnection* connection = GetCurrentConnection();
        ASet.SetRowCount(connection ? static_cast<int>(connection->Channels.size()) : 0);
        UpdateChannelNameBand();
        LayoutGroupColumns();
    };
    // Each channel has its own test group with its own columns and rows, so visibility, widths and
    // sorting have to be redone before that channel's data is read.
    FDSChannels->OnNext = [this](isorpt::TUserDataSet&) { LayoutGroupColumns(); };
    FDSChannels->OnGetValue = [this](const QString& AField) {
        const TChannelSection* section = GetCurrentChannelSection();
        return section && AField == QLatin1String("ChannelName") ? section->ChannelName : QString();
    };

    FDSTestData = &FEngine->AddDataSet(QStringLiteral("DSTestData"), data);
    // A channel that has no group of the current name opens with no rows.
    FDSTestData->OnOpen = [this](isorpt::TUserDataSet& ASet) {
        const TTestGroup* group = GetCurrentTestGroup();
        ASet.SetRowCount(group ? static_cast<int>(group->Tests.size()) : 0);
    };
    FDSTestData->OnGetValue = [this](const QString& AField) {
        const TTestGroup* group = GetCurrentTestGroup();
        const int row = FDSTestData->RecNo();
        if (!group || row < 0 || row >= static_cast<int>(group->Tests.size()))
            return QString();
        const TTestData& test = *group->Tests[static_cast<std::size_t>(row)];
        int index = 0;
        if (AField == QLatin1String("Pass"))
            return test.PassString();
        if (ISOGenColumnIndex(AField, index)) {
            // Colouring hangs on the read of column 0, so it happens once per row instead of once
            // per cell. A template that no longer reads field "0" would leave the memos in the
            // colours they had before.
            if (index == 0)
                SetDataRowColors(row);
            return test.GetRealDataString(index);
        }
        return QStringLiteral("?");
    };
}

// Null stands for a group row outside the list. The methods below build on this check and do not
// repeat it.
TGroupChannelConnection* TISO17025CalReportGenerator::GetCurrentConnection() const
{
    const int row = FDSTestGroup->RecNo();
    return row >= 0 && row < FReport->TestGroups.Count() ? &FReport->TestGroups[row] : nullptr;
}

TChannelSection* TISO17025CalReportGenerator::GetCurrentChannelSection() const
{
    const TGroupChannelConnection* connection = GetCurrentConnection();
    const int row = FDSChannels->RecNo();
    if (!connection || row < 0 || row >= static_cast<int>(connection->Channels.size()))
        return nullptr;
    return connection->Channels[static_cast<std::size_t>(row)];
}

// A channel section holds several test groups, and the one wanted is matched by the connection's
// group name, not by position. The result is null when there is no current group or channel or
// when the name is not found, so every caller tests it.
TTestGroup* TISO17025CalReportGenerator::GetCurrentTestGroup() const
{
    const TGroupChannelConnection* connection = GetCurrentConnection();
    const TChannelSection* section = GetCurrentChannelSection();
    return connection && section ? section->FindGroupByName(connection->GroupName) : nullptr;
}

// --- adding a file

bool TISO17025CalReportGenerator::AddDeviceReportToPDF(const QString& AReportFolder, const QString& AXMLFilename,
                                                       bool AClearLastReport)
{
    FReport->XMLFileName = AXMLFilename;
    // A file that is not read must not print the previous file's content again.
    if (!FReport->InitReport(AClearLastReport))
        return false;
    // True starts a new certificate, with its title pages and its file name; false adds a device
    // to the one begun before, which keeps both. The flag has to be set before ShowReportPages
    // reads it, and data and page visibility have to be settled before PrepareReport builds the
    // pages.
    FIsFirstPage = AClearLastReport;
    PrepareReportData();
    ShowReportPages();
    if (AClearLastReport) {
        // The old certificate stays until the new one replaces it whole (ExportPDF).
        FPDFFileName = BuildReportFileName(AReportFolder, QStringLiteral("pdf"));
    }
    FEngine->SetVariable(QStringLiteral("CertNo"), FReport->Header.CertificateNo());
    FEngine->PrepareReport(AClearLastReport);
    return true;
}

bool TISO17025CalReportGenerator::AddFirstPageModularDeviceToPDF(const QString& AReportFolder,
                                                                 const QString& AXMLFilename)
{
    return AddDeviceReportToPDF(AReportFolder, AXMLFilename, true);
}

void TISO17025CalReportGenerator::PrepareReportData()
{
    // The same logo goes into three picture objects. An empty or missing file name leaves the
    // template's own images in place.
    if (!FLogoFileName.isEmpty() && QFileInfo::exists(FLogoFileName))
        for (const char* name : {"Picture1", "Picture2", "Picture3"})
            LoadPicture(QString::fromLatin1(name), FLogoFileName);
    SetReportVariables();
    if (!FReport->PerformedBySigFileName.isEmpty() && QFileInfo::exists(FReport->PerformedBySigFileName))
        LoadPicture(QStringLiteral("PerformedBySigPic"), FReport->PerformedBySigFileName);
    if (!FReport->ApprovedBySigFileName.isEmpty() && QFileInfo::exists(FReport->ApprovedBySigFileName))
        LoadPicture(QStringLiteral("ApprovedBySigPic"), FReport->ApprovedBySigFileName);
    // The module rows and their procedure footer belong to modular devices. Set here as well as
    // before the band prints: a band that is hidden is not offered to the before-print handler.
    const bool modular = FReport->IsModularDevice();
    for (const char* name : {"ModularDeviceHeaderData", "ModularDeviceCalDesc"})
        if (isorpt::TReportObject* band = FEngine->FindObject(QString::fromLatin1(name)))
            band->SetVisible(modular);
}

void TISO17025CalReportGenerator::LoadPicture(const QString& APictureName, const QString& AFileName)
{
    // A template without this picture object is accepted, and the file is then not opened.
    auto* picture = FEngine->Find<isorpt::TPictureView>(APictureName);
    if (!picture)
        return;
    try {
        picture->LoadFromFile(AFileName);
    } catch (const std::exception&) {
        // A picture that cannot be read keeps its image.
    }
}

// Every variable is set for each added file, even when its value is empty, so that a device
// without a system serial number does not print the one of the device before it.
void TISO17025CalReportGenerator::SetReportVariables()
{
    const THeaderSection& header = FReport->Header;
    // Plain values: the engine never evaluates a variable's text, so quotes and brackets print as
    // they stand.
    FEngine->SetVariable(QStringLiteral("CertNo"), header.CertificateNo());
    FEngine->SetVariable(QStringLiteral("ProtocolName"), header.ProtocolName);
    FEngine->SetVariable(QStringLiteral("ProcName"), header.ProcedureName);
    FEngine->SetVariable(QStringLiteral("ProcVersion"), header.ProcedureVersion);
    FEngine->SetVariable(QStringLiteral("PerformedBy"), FReport->PerformedByUsername);
    FEngine->SetVariable(QStringLiteral("ApprovedBy"), FReport->ApprovedByUsername);
    FEngine->SetVariable(QStringLiteral("DeviceSN"), header.SerialNumber);
    FEngine->SetVariable(QStringLiteral("SystemSN"), header.SystemSN);
    FEngine->SetVariable(QStringLiteral("CalDate"), header.CalibrationDate());
}

// The two opening pages belong to the start of a certificate and are hidden for devices added
// later. The device page is shown for each of them, which also lets the before-print handler work.
void TISO17025CalReportGenerator::ShowReportPages()
{
    for (const char* name : {"FirstPage", "SecondPage"})
        if (auto* page = FEngine->Find<isorpt::TReportPage>(QString::fromLatin1(name)))
            page->SetVisible(FIsFirstPage);
    if (auto* page = FEngine->Find<isorpt::TReportPage>(QStringLiteral("DeviceReportPage")))
        page->SetVisible(true);
}

QString TISO17025CalReportGenerator::BuildReportFileName(const QString& AFolder, const QString& AExtension) const
{
    const THeaderSection& header = FReport->Header;
    // The system serial number names the folder of a modular system only; otherwise the
    // motherboard's, else the module's.
    QString serial;
    // With system number S1, motherboard number M1 and module number D1, a modular device is filed
    // under S1 and any other device under M1. D1 is used only when the earlier choices do not
    // apply.
    if (!header.SystemSN.isEmpty() && FReport->IsModularDevice())
        serial = header.SystemSN;
    else if (!header.MotherboardSN.isEmpty())
        serial = header.MotherboardSN;
    else
        serial = header.SerialNumber;
    // The certificates' one file-name rule (customer serial, unsafe characters replaced, "." and
    // ".." refused, "_fail" by option) over a header holding just the names chosen here.
    THeaderSection names;
    names.IsISO17025Calibration = true; // the certificate number as stored
    // A field that is not copied here keeps its default. If the shared file-name rule comes to
    // read another header field, that field has to be copied as well.
    names.SetCertificateNo(header.CertificateNo());
    names.SerialNumber = serial;
    names.CalibrationPass = header.CalibrationPass;
    return BuildCertificateFileName(names, AFolder, AExtension);
}

// Needs an earlier AddDeviceReportToPDF that cleared the last report and succeeded, because only
// that call sets the file name. Missing folders on the path are created first.
void TISO17025CalReportGenerator::ExportPDF()
{
    QDir().mkpath(QFileInfo(FPDFFileName).absolutePath());
    FEngine->ExportPDF(FPDFFileName);
}

// Each part between line breaks counts as one line, plus the rounded ratio of its width to AWidth
// once it passes 99 percent of AWidth. At AWidth 200, a part 190 wide stays at 1 line, one of 199
// gives 1 + 1 = 2, and one of 340 gives 1 + 2 = 3. Empty text still counts as one line, and an
// AWidth of 0 turns the wrapping estimate off.
int TISO17025CalReportGenerator::EstimateLineCount(const QString& AText, double AWidth) const
{
    int lines = 0;
    for (const QString& part : AText.split(KISOGenCRLF)) {
        ++lines;
        const double width = isorpt::TReport::TextWidth(FCanvasFont, part);
        if (AWidth > 0 && width > 0.99 * AWidth)
            lines += static_cast<int>(std::nearbyint(width / AWidth));
    }
    return lines;
}

// --- layout while printing

void TISO17025CalReportGenerator::BeforePrintObject(isorpt::TReportObject& AObject)
{
    // Bands are recognised by their names in the template, so renaming one there silently ends its
    // layout step. The row being printed is the current record of the band's dataset.
    const QString& name = AObject.Name();
    if (name == QLatin1String("HeaderData")) {
        const THeaderLine* line = ISOGenLineAt(FReport->Header.HeaderEntries, FDSHeaderData->RecNo());
        LayoutHeaderRow(AObject, line ? line->Value : QString());
    } else if (name == QLatin1String("ModularDeviceHeaderData")) {
        const THeaderLine* line = ISOGenLineAt(FReport->ModularDeviceHeaderEnteries, FDSModularDeviceHeaderData->RecNo());
        LayoutHeaderRow(AObject, line ? line->Value : QString());
    } else if (name == QLatin1String("TestGroupMasterData")) {
        LayoutMeasurementDescription(AObject);
    } else if (name == QLatin1String("HeaderCalDesc")) {
        LayoutCalibrationDescription(AObject);
    } else if (name == QLatin1String("MasterDataReportParam")) {
        const THeaderLine* line = ISOGenLineAt(FReport->ParameterDescriptions, FDSParameters->RecNo());
        LayoutHeaderRow(AObject, line ? line->Value : QString());
    }
    if (name == QLatin1String("ModularDeviceHeaderData")) {
        const bool modular = FReport->IsModularDevice();
        AObject.SetVisible(modular);
        if (isorpt::TReportObject* footer = FEngine->FindObject(QStringLiteral("ModularDeviceCalDesc")))
            footer->SetVisible(modular);
    }
}

// The height follows the value text alone, measured against the full width of the band. Two lines
// at a line height of 16 give 2 * 16 + 8 = 40; an empty value still gets one line.
void TISO17025CalReportGenerator::LayoutHeaderRow(isorpt::TReportObject& ABand, const QString& AValue)
{
    const int lines = EstimateLineCount(AValue, ABand.Width());
    ABand.SetHeight(lines * isorpt::TReport::LineHeight(FCanvasFont) + 8);
}

void TISO17025CalReportGenerator::LayoutMeasurementDescription(isorpt::TReportObject& ABand)
{
    const TGroupChannelConnection* connection = GetCurrentConnection();
    if (!connection)
        return;
    auto* title = FEngine->Find<isorpt::TMemoView>(QStringLiteral("TestGroupMemo"));
    auto* description = FEngine->Find<isorpt::TMemoView>(QStringLiteral("MeasDescMemo"));
    if (!title || !description)
        return;
    // Every group after the first keeps a gap above its title.
    if (FShouldReorderConstrols && FReport->TestGroups.Count() > 0
        && connection->GroupName != FReport->TestGroups[0].GroupName) {
        // The 50 is added to the title's current top, so it must be applied only once. From a top
        // of 10 the second group moves it to 60; without the flag a third group could push it on
        // to 110.
        title->SetTop(title->Top() + 50);
        FShouldReorderConstrols = false;
    }
    const QString text =
        QStringLiteral("Measurement method:") + KISOGenCRLF + FReport->GetMeasurementDescription(connection->GroupName);
    // The description goes into a variable and the memo gets only the bracketed name, so brackets
    // or quotes within the description are not taken for expressions.
    FEngine->SetVariable(KISOGenMeasDescVar, text);
    description->SetTop(title->Bottom());
    description->SetText(QLatin1Char('[') + KISOGenMeasDescVar + QLatin1Char(']'));
    // The lines are counted in the text itself, because the memo holds nothing but the short
    // placeholder. The height has to be set before the band takes the memo's bottom edge as its
    // own.
    description->SetHeight(EstimateLineCount(text, description->Width()) * isorpt::TReport::LineHeight(FCanvasFont));
    ABand.SetHeight(description->Bottom());
}

// Stacks four memos from top to bottom, each placed from the bottom edge of the one above, so the
// order of the steps matters. If one of the four is missing from the template, the whole block
// keeps its template layout.
void TISO17025CalReportGenerator::LayoutCalibrationDescription(isorpt::TReportObject& ABand)
{
    auto* parameters = FEngine->Find<isorpt::TMemoView>(QStringLiteral("MemoCalParameters"));
    auto* procedure = FEngine->Find<isorpt::TMemoView>(QStringLiteral("MemoCalProcedure"));
    auto* procedures = FEngine->Find<isorpt::TMemoView>(QStringLiteral("MemoCalProcDescription"));
    auto* abbreviations = FEngine->Find<isorpt::TMemoView>(QStringLiteral("MemoCalParamDesc"));
    if (!parameters || !procedure || !procedures || !abbreviations)
        return;
    const bool modular = FReport->IsModularDevice();

    QStringList groups;
    for (const auto& connection : FReport->TestGroups)
        groups << QStringLiteral("- ") + connection->GroupName;
    FEngine->SetVariable(KISOGenCalParametersVar, groups.join(KISOGenCRLF));
    // One line of 15 for the heading and one for each group: three groups give 4 * 15 = 60.
    parameters->SetHeight((FReport->TestGroups.Count() + 1) * 15);
    parameters->SetText(QStringLiteral("<b>Calibrated parameters</b>") + KISOGenCRLF + QLatin1Char('[')
                        + KISOGenCalParametersVar + QLatin1Char(']'));

    procedure->SetVisible(!modular);
    procedure->SetTop(parameters->Bottom() + 10);
    // Hiding the memo alone would leave its space empty. With height 0 its bottom equals its top,
    // so with the parameters ending at 60 it sits at 70 and the descriptions start at 80.
    if (modular)
        procedure->SetHeight(0);

    QStringList descriptions;
    for (const auto& line : FReport->ProcedureDescriptions)
        descriptions << line->Value;
    FEngine->SetVariable(KISOGenProcDescriptionsVar, descriptions.join(KISOGenCRLF));
    procedures->SetTop(procedure->Bottom() + 10);
    // Each description gets a fixed 45, whatever its length. Two of them starting at 80 end at
    // 170; none at all gives height 0, and the next memo starts at the same place.
    procedures->SetHeight(45.0 * FReport->ProcedureDescriptions.Count());
    procedures->SetText(QLatin1Char('[') + KISOGenProcDescriptionsVar + QLatin1Char(']'));

    abbreviations->SetTop(procedures->Bottom());
    // The block ends 20 below the top of the last memo, and the parameter rows start 15 below
    // that. With the last memo at 170, the band is 190 high and the rows go to 205.
    ABand.SetHeight(abbreviations->Top() + 20);
    if (isorpt::TReportObject* parameterRows = FEngine->FindObject(QStringLiteral("MasterDataReportParam")))
        parameterRows->SetTop(ABand.Height() + 15);
}

void TISO17025CalReportGenerator::UpdateChannelNameBand()
{
    auto* memo = FEngine->Find<isorpt::TMemoView>(QStringLiteral("MemoChannelName"));
    isorpt::TReportObject* band = FEngine->FindObject(QStringLiteral("DetailChannelName"));
    const TGroupChannelConnection* connection = GetCurrentConnection();
    if (!memo || !band || !connection)
        return;
    // A group measured on one channel prints no channel line.
    if (connection->Channels.size() >= 2) {
        // With the memo at top 4 and 18 high, the band is 22 high for two or more channels.
        // Otherwise it shrinks to 4, which keeps the gap above the memo but not the line. Both
        // branches set height and visibility, because the next group may need the other case.
        memo->SetVisible(true);
        band->SetHeight(memo->Top() + memo->Height());
    } else {
        band->SetHeight(memo->Top());
        memo->SetVisible(false);
    }
}

void TISO17025CalReportGenerator::LayoutGroupColumns()
{
    TTestGroup* group = GetCurrentTestGroup();
    if (!group)
        return;
    // The columns have to be prepared before their number is read below. Sorting changes the order
    // of the group's tests in place, so it has to come before the data rows are fetched: their
    // record numbers index the sorted list.
    group->PrepareColumns();
    group->Sort();
    const bool specifications = core::CalOptions().ISO17025SpecificationsEnabled();
    auto* headerPass = FEngine->Find<isorpt::TMemoView>(QStringLiteral("MemoHeaderPass"));
    auto* dataPass = FEngine->Find<isorpt::TMemoView>(QStringLiteral("MemoDataPass"));
    auto* data0 = FEngine->Find<isorpt::TMemoView>(QStringLiteral("MemoData0"));
    if (!headerPass || !dataPass || !data0)
        return;
    headerPass->SetVisible(specifications);
    dataPass->SetVisible(specifications);
    // A view packed against the band's right edge keeps its template left edge; where it prints
    // follows from the band's width.
    const double passLeft = headerPass->Align() == isorpt::alRight && headerPass->Band()
                                ? headerPass->Band()->Width() - headerPass->Width()
                                : headerPass->Left();
    // The space to share runs from the first data column to the Pass column, and takes in the Pass
    // column when that is hidden. With the first column at 100 and Pass at 700 and 60 wide, 600 is
    // shared with specifications and 660 without.
    double width = passLeft - data0->Left();
    if (!specifications)
        width += dataPass->Width();
    // Without specifications columns 3 and 6 drop out, so 8 shares become 6. In the example above
    // a column is 600 / 8 = 75 or 660 / 6 = 110 wide. The divisor does not follow the group's own
    // column count, so groups with different numbers of columns still line up on the page.
    const double divisor = specifications ? 8 : 6;
    for (int i = 0; i <= 9; ++i) {
        // Columns 3 and 6 are the limit and the percent of the limit: factory limits that only a
        // laboratory publishing specifications shows.
        const bool visible = i == 3 || i == 6 ? specifications : i < group->Columns.size();
        for (const QString& name : {QStringLiteral("MemoHeader%1").arg(i), QStringLiteral("MemoData%1").arg(i)})
            if (auto* memo = FEngine->Find<isorpt::TMemoView>(name)) {
                // Heading and data memo get the same visibility and width, which keeps the values
                // under their headings.
                memo->SetVisible(visible);
                memo->SetWidth(width / divisor);
            }
    }
}

// Rows alternate from white at row 0 to grey at row 1, and a failed test prints its whole row in
// red, Pass memo included. The memos are shared by all rows, so both colours are set each time. A
// row without a test counts as failed.
void TISO17025CalReportGenerator::SetDataRowColors(int ARow)
{
    const TTestGroup* group = GetCurrentTestGroup();
    const bool pass = group && ARow >= 0 && ARow < static_cast<int>(group->Tests.size())
                      && group->Tests[static_cast<std::size_t>(ARow)]->Pass;
    QStringList names;
    for (int i = 0; i <= 9; ++i)
        names << QStringLiteral("MemoData%1").arg(i);
    names << QStringLiteral("MemoDataPass");
    for (const QString& name : names)
        if (auto* memo = FEngine->Find<isorpt::TMemoView>(name)) {
            memo->SetFillColor(ARow % 2 == 1 ? KISOGenLightGrey : KISOGenWhite);
            memo->SetFontColor(pass ? KISOGenBlack : KISOGenRed);
        }
}

} // namespace velmora::reports
