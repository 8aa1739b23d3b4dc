// The module-type table of the specifications files, the classes the families install into it,
// and the writing of every family's files with the progress on the overlay.
#include "procedure/AllDevicesSpecsGeneratorUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/threads/NotificationWindowUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/ProcedureThreadHelpers.h"

#include <QDir>
#include <QHash>

#include <array>

namespace velmora::procedure {

namespace {

// Writes the specifications XML files of a fixed range of module types in one run. The constant
// table is turned once into rows, and callers install a creator per class name in a registry that
// all generators share. The constructor walks the rows, creates the modules and files them into
// one dictionary per family, so classes must be installed before a generator is built.
// GenerateSpecs goes through the dictionaries, takes each module out, lets it write its file and
// releases it, so a generator's modules serve one run. Progress goes to an optional overlay.
struct TSpecsGeneratorTableRow {
    TSpecsModuleFamily Family;
    // Names the XML file and is also set on the created module as its name.
    const char* ModuleName;
    // The key into the registry of installed classes. Several rows may share one, as the seven
    // thermocouple adapters do.
    const char* ClassName;
    std::int32_t ChCount;
    // -1 except for the thermocouple adapters, whose rows differ only in this value and the module
    // name.
    std::int32_t SensorScalingType;
    // Set for "ORBEN_STGM" alone; it reaches the class's Create as part of the row.
    bool HasAOExtension;
};

// The order is the order of the files and of the overlay's count. Two rows of one name write one
// file, the later row's: "PELMIR_ACC" twice with the same class, "ORBEN_AO" first from the older
// and then from the newer module class.
constexpr std::array<TSpecsGeneratorTableRow, 91> SpecsGeneratorTable{{
    {smfTavren, "TAVREN_LA", "TTavrenLATestModule", 8, -1, false},
    {smfTavren, "TAVREN_LV", "TTavrenLVTestModule", 8, -1, false},
    {smfTavren, "TAVREN_LVv2", "TTavrenLV2TestModule", 8, -1, false},
    {smfTavren, "TAVREN_TH", "TTavrenTHTestModule", 8, -1, false},
    {smfTavren, "TAVREN_TH-HS", "TTavrenTH_HSTestModule", 8, -1, false},
    {smfTavren, "TAVREN_STG", "TTavrenSTGTestModule", 3, -1, false},
    {smfTavren, "TAVREN_STGv2", "TTavrenSTG2TestModule", 3, -1, false},
    {smfTavren, "TAVREN_1xLV-BNC", "TTavrenLV1_BNCTestModule", 1, -1, false},
    {smfTavren, "TAVREN_RTD", "TTavrenRTDTestModule", 8, -1, false},
    {smfTavren, "TAVREN_RTD-HS", "TTavrenRTD_HSTestModule", 8, -1, false},
    {smfTavren, "TAVREN_1xAO", "TTavrenAO1TestModule", 1, -1, false},
    {smfTavren, "TAVREN_1xACC", "TTavrenACC1TestModule", 1, -1, false},
    {smfTavren, "TAVREN_ACC", "TTavrenACCTestModule", 8, -1, false},
    {smfTavren, "TAVREN_1xSTG", "TTavrenSTG1TestModule", 1, -1, false},
    {smfTavren, "TAVREN_1xHV", "TTavrenHV1TestModule", 1, -1, false},
    {smfTavren, "TAVREN_1xCNT", "TTavrenCNT1TestModule", 1, -1, false},
    {smfTavren, "TAVREN_1xCAN", "TTavrenCAN1TestModule", 1, -1, false},
    {smfTavren, "TAVREN_1xTH-HV", "TTavrenTH1_HVTestModule", 1, -1, false},
    {smfTavren, "TAVREN_1xCAN-FD", "TTavrenCANFD1TestModule", 1, -1, false},
    {smfTavren, "TAVREN_ASI", "TTavrenASITestModule", 2, -1, false},
    {smfTavren, "TAVREN_CNT", "TTavrenCNT4TestModule", 4, -1, false},

    {smfPelmir, "PELMIR_TH", "TPelmirTHTestModule", 8, -1, false},
    {smfPelmir, "PELMIR_TH-HS", "TPelmirTH_HSTestModule", 8, -1, false},
    {smfPelmir, "PELMIR_STG", "TPelmirSTGTestModule", 6, -1, false},
    {smfPelmir, "PELMIR_RTDp", "TPelmirRTDpTestModule", 8, -1, false},
    {smfPelmir, "PELMIR_RTD", "TPelmirRTDTestModule", 8, -1, false},
    {smfPelmir, "PELMIR_RTD-HS", "TPelmirRTD_HSTestModule", 8, -1, false},
    {smfPelmir, "PELMIR_LA", "TPelmirLATestModule", 8, -1, false},
    {smfPelmir, "PELMIR_8xLV", "TPelmirLV8TestModule", 8, -1, false},
    {smfPelmir, "PELMIR_16xLV", "TPelmirLV16TestModule", 16, -1, false},
    {smfPelmir, "PELMIR_AO", "TPelmirAO16TestModule", 16, -1, false},
    {smfPelmir, "PELMIR_CNT", "TPelmirCNT4TestModule", 4, -1, false},
    {smfPelmir, "PELMIR_STGS", "TPelmirSTGSTestModule", 8, -1, false},
    {smfPelmir, "PELMIR_4xUNI", "TPelmirUNI4TestModule", 4, -1, false},
    {smfPelmir, "PELMIR_ACC", "TPelmirACC8TestModule", 8, -1, false},
    {smfPelmir, "PELMIR_HV", "TPelmirHV4TestModule", 4, -1, false},
    {smfPelmir, "PELMIR_ACC", "TPelmirACC8TestModule", 8, -1, false},
    {smfPelmir, "PELMIR_4xCAN-FD", "TPelmirCANFD4TestModule", 4, -1, false},
    {smfPelmir, "PELMIR_16xLA", "TPelmirLA16TestModule", 16, -1, false},
    {smfPelmir, "PELMIR_LVe", "TPelmirLVe8TestModule", 8, -1, false},
    {smfPelmir, "PELMIR_TH-HV", "TPelmirTH_HV4TestModule", 4, -1, false},
    {smfPelmir, "PELMIR_8xUNI", "TPelmirUNI8TestModule", 8, -1, false},

    {smfOrben, "ORBEN_ACC", "TOrbenAccModule", 1, -1, false},
    {smfOrben, "ORBEN_ACC+", "TOrbenAccPlusModule", 1, -1, false},
    {smfOrben, "ORBEN_STGM", "TOrbenSTGMModule", 1, -1, true},
    {smfOrben, "ORBEN_STGMv2", "TOrbenSTGM2Module", 1, -1, false},
    {smfOrben, "ORBEN_STG", "TOrbenSTGModule", 1, -1, false},
    {smfOrben, "ORBEN_HV", "TOrbenHVModule", 1, -1, false},
    {smfOrben, "ORBEN_AO", "TOrbenAOModule", 1, -1, false},
    {smfOrben, "ORBEN_HS-ACC", "TOrbenHSAccModule", 1, -1, false},
    {smfOrben, "ORBEN_HS-ACC+", "TOrbenHSAccPlusModule", 1, -1, false},
    {smfOrben, "ORBEN_HS-HV", "TOrbenHSHVModule", 1, -1, false},
    {smfOrben, "ORBEN_HS-LV", "TOrbenHSLVModule", 1, -1, false},
    {smfOrben, "ORBEN_HD-STGS", "TOrbenHDSTGSModule", 1, -1, false},
    {smfOrben, "ORBEN_HD-LV", "TOrbenHDLVModule", 1, -1, false},
    {smfOrben, "ORBEN_CHG", "TOrbenCHGModule", 1, -1, false},
    {smfOrben, "ORBEN_LV", "TOrbenLVModule", 1, -1, false},
    {smfOrben, "ORBEN_LVv2", "TOrbenLV2Module", 1, -1, false},
    {smfOrben, "ORBEN_STGv2", "TOrbenSTG2Module", 1, -1, false},
    {smfOrben, "ORBEN_STGv3", "TOrbenSTG3Module", 1, -1, false},
    {smfOrben, "ORBEN_HS-STG", "TOrbenHSSTGModule", 1, -1, false},
    {smfOrben, "ORBEN_HS-CHG", "TOrbenHSCHGModule", 1, -1, false},
    {smfOrben, "ORBEN_HD-ACC", "TOrbenHDAccModule", 1, -1, false},
    {smfOrben, "ORBEN_STGMv3", "TOrbenSTGM3Module", 1, -1, false},
    {smfOrben, "ORBEN_ACCv2", "TOrbenAcc2Module", 1, -1, false},
    {smfOrben, "ORBEN_AO", "TOrbenAO1Module", 1, -1, false},
    {smfOrben, "ORBEN_ZED200", "TOrbenZED200Module", 1, -1, false},
    {smfOrben, "ORBEN_UNI", "TOrbenUNIModule", 1, -1, false},

    {smfKVI, "KVI_V-200", "TKVI_V200Module", 1, -1, false},
    {smfKVI, "KVI_V-20", "TKVI_V20Module", 1, -1, false},
    {smfKVI, "KVI_CHG-DC", "TKVI_CHG_DC_Module", 1, -1, false},
    {smfKVI, "KVI_CHG-50", "TKVI_CHG50", 1, -1, false},
    {smfKVI, "KVI_CHG-100", "TKVI_CHG100", 1, -1, false},
    {smfKVI, "KVI_CHG-DIFF", "TKVI_CHG_DIFF", 1, -1, false},
    {smfKVI, "KVI_NOLVO", "TKVI_NOLVOModule", 1, -1, false},
    {smfKVI, "KVI_ACC", "TKVI_AccModule", 1, -1, false},
    {smfKVI, "KVI_TH-UNI", "TKVI_THUModule", 1, -1, false},
    {smfKVI, "KVI_RTD", "TKVI_RTDModule", 1, -1, false},
    {smfKVI, "KVI_5A", "TKVI_5AModule", 1, -1, false},
    {smfKVI, "KVI_10A", "TKVI_10AModule", 1, -1, false},
    {smfKVI, "KVI_20A", "TKVI_20AModule", 1, -1, false},
    {smfKVI, "KVI_20mA", "TKVI_20mAModule", 1, -1, false},
    {smfKVI, "KVI_ODU_20mA", "TKVI_20mAModule", 1, -1, false},
    // The name is spelt so in the files the laboratory already keeps.
    {smfKVI, "KIV_QUORVEL", "TChargeCalibrationAdapterModule", 1, -1, false},
    // The thermocouple adapters: one class, the scaling type of the thermocouple of the name
    // (0 K, 1 J, 2 T, 3 E, 4 R, 5 S, 9 C).
    {smfKVI, "KVI_TH-K", "TKVI_THModule", 1, 0, false},
    {smfKVI, "KVI_TH-J", "TKVI_THModule", 1, 1, false},
    {smfKVI, "KVI_TH-T", "TKVI_THModule", 1, 2, false},
    {smfKVI, "KVI_TH-R", "TKVI_THModule", 1, 4, false},
    {smfKVI, "KVI_TH-S", "TKVI_THModule", 1, 5, false},
    {smfKVI, "KVI_TH-E", "TKVI_THModule", 1, 3, false},
    {smfKVI, "KVI_TH-C", "TKVI_THModule", 1, 9, false},
}};

std::vector<TSpecsModuleRow> MakeSpecsGeneratorRows()
{
    std::vector<TSpecsModuleRow> rows;
    rows.reserve(SpecsGeneratorTable.size());
    // The array length is written by hand, so removing a table row means lowering it too;
    // otherwise a zeroed row with null names would come through here.
    for (const TSpecsGeneratorTableRow& row : SpecsGeneratorTable)
        rows.push_back({row.Family, QString::fromLatin1(row.ModuleName), QString::fromLatin1(row.ClassName),
                        row.ChCount, row.SensorScalingType, row.HasAOExtension});
    return rows;
}

QHash<QString, TSpecsModuleClass>& SpecsGeneratorClasses()
{
    // Created on the first call, so a class can be installed even during the static initialisation
    // of another unit. The map has no lock, so installing and looking up must not overlap on
    // different threads.
    static QHash<QString, TSpecsModuleClass> classes;
    return classes;
}

core::TExtendedLogData SpecsGeneratorLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("AllDevicesSpecsGeneratorUnit"),
                                          QStringLiteral("TAllDevicesSpecsGenerator"), AMethod);
}

// The program's overlay thread behind the generator's overlay calls.
class TSpecsNotificationWindowOverlay : public ISpecsProgressOverlay {
public:
    explicit TSpecsNotificationWindowOverlay(core::TNotificationWindowThread& AWindow) : FWindow(AWindow) {}
    std::int32_t Show(const QString& AText, double APercents) override { return FWindow.Show(AText, APercents); }
    void Update(std::int32_t AID, double APercents, const QString& AText) override
    {
        FWindow.Update(AID, APercents, AText);
    }
    void Hide(std::int32_t AID) override { FWindow.Hide(AID); }

private:
    // Borrowed: the window thread must outlive this adapter.
    core::TNotificationWindowThread& FWindow;
};

// Removes the overlay text when the writing ends, however it ends.
class TSpecsOverlayTextGuard {
public:
    // AID must come from a Show already made on AOverlay. A null overlay is allowed and makes the
    // guard do nothing.
    TSpecsOverlayTextGuard(ISpecsProgressOverlay* AOverlay, std::int32_t AID) : FOverlay(AOverlay), FID(AID) {}
    ~TSpecsOverlayTextGuard()
    {
        if (FOverlay)
            FOverlay->Hide(FID);
    }
    // A copy would hide the same text twice.
    TSpecsOverlayTextGuard(const TSpecsOverlayTextGuard&) = delete;
    TSpecsOverlayTextGuard& operator=(const TSpecsOverlayTextGuard&) = delete;

private:
    ISpecsProgressOverlay* FOverlay;
    std::int32_t FID;
};

} // namespace

ISpecsProgressOverlay::~ISpecsProgressOverlay() = default;

// ---------------------------------------------------------------------------------------------

TModuleProp::TModuleProp(std::unique_ptr<TDeviceModule> AModule, const QString& AModuleName, std::int32_t AChCount,
                         const QString& AClassName)
    : FModule(std::move(AModule)), FChCount(AChCount), FModuleName(AModuleName), FClassName(AClassName)
{
    // A row whose class is not installed arrives with a null module and still becomes an entry.
    if (FModule)
        FModule->SetModuleName(AModuleName);
}

TModuleProp::~TModuleProp() = default;

// Moving out leaves FModule null, so a second call on the same entry gives null.
std::unique_ptr<TDeviceModule> TModuleProp::TakeModule() { return std::move(FModule); }

TModulesDict::TModulesDict() = default;

TModulesDict::~TModulesDict() = default;

void TModulesDict::AddElement(std::unique_ptr<TDeviceModule> AModule, const QString& AModuleName,
                              std::int32_t AChCount, const QString& AClassName)
{
    // Names are not compared: both "ORBEN_AO" rows become entries of their own. Appending keeps
    // the table's order, which decides whose file remains.
    FItems.push_back(std::make_unique<TModuleProp>(std::move(AModule), AModuleName, AChCount, AClassName));
}

// ---------------------------------------------------------------------------------------------

TAllDevicesSpecsGenerator::TAllDevicesSpecsGenerator()
{
    for (const TSpecsModuleRow& row : ModuleRows()) {
        std::unique_ptr<TDeviceModule> module;
        // The registry is asked only here, so installing or removing a class later does not change
        // an existing generator. Create receives the whole row, which lets one class serve
        // "KVI_TH-K" with scaling type 0 and "KVI_TH-J" with 1.
        if (const TSpecsModuleClass* moduleClass = SpecsModuleClass(row.ClassName))
            module = moduleClass->Create(row);
        FamilyModulesDict(row.Family).AddElement(std::move(module), row.ModuleName, row.ChCount, row.ClassName);
    }
    // Counts entries, not modules: all 91 rows are included, even those for which no class was
    // installed.
    FAllModulesCount =
        FTavrenModulesDict.Count() + FPelmirModulesDict.Count() + FOrbenModulesDict.Count() + FKVIModulesDict.Count();
}

TAllDevicesSpecsGenerator::~TAllDevicesSpecsGenerator() = default;

void TAllDevicesSpecsGenerator::SetNotificationWindow(core::TNotificationWindowThread* AValue)
{
    FNotificationWindow = AValue;
    // This assignment destroys the previous adapter, so FOverlay, which may still point to it, has
    // to be set again right after. A null window leaves no overlay at all.
    FNotificationWindowOverlay =
        AValue ? std::make_unique<TSpecsNotificationWindowOverlay>(*AValue) : std::unique_ptr<ISpecsProgressOverlay>();
    FOverlay = FNotificationWindowOverlay.get();
}

// The overlay stays the caller's and must live as long as it is set here. Neither setter may be
// called while GenerateSpecs runs, because its text guard keeps the overlay pointer it started
// with.
void TAllDevicesSpecsGenerator::SetProgressOverlay(ISpecsProgressOverlay* AValue)
{
    FNotificationWindow = nullptr;
    FNotificationWindowOverlay.reset();
    FOverlay = AValue;
}

const TModulesDict& TAllDevicesSpecsGenerator::ModulesDict(TSpecsModuleFamily AFamily) const
{
    // The cast lets the family switch be written once; the result is handed out as const again.
    return const_cast<TAllDevicesSpecsGenerator*>(this)->FamilyModulesDict(AFamily);
}

TModulesDict& TAllDevicesSpecsGenerator::FamilyModulesDict(TSpecsModuleFamily AFamily)
{
    switch (AFamily) {
    case smfTavren:
        return FTavrenModulesDict;
    case smfPelmir:
        return FPelmirModulesDict;
    case smfOrben:
        return FOrbenModulesDict;
    case smfKVI:
        break;
    }
    return FKVIModulesDict;
}

bool TAllDevicesSpecsGenerator::AskBaseFolder(QString& AFolder)
{
    // Without a handler the answer is false, and the run ends before any folder is made.
    return FOnAskBaseFolder && FOnAskBaseFolder(AFolder);
}

// With the base folder "D", a check without ISO 17025 puts the file of "PELMIR_TH" at
// "D/Check/PELMIR/PELMIR_TH.xml". The step folder keeps the results of adjustment and both kinds
// of check apart.
void TAllDevicesSpecsGenerator::GenerateSpecs(TCalibrationStep ACalibrationStep)
{
    QString baseFolder;
    if (!AskBaseFolder(baseFolder))
        return;
    QString stepName;
    // The ISO 17025 flag does not change the folder of an adjustment, though the modules still
    // receive it.
    if (ACalibrationStep == csAdjustment)
        stepName = QStringLiteral("Adjustment");
    else
        stepName = FIsISO17025Calibration ? QStringLiteral("CheckISO17025") : QStringLiteral("Check");
    const QString stepFolder = QDir(baseFolder).filePath(stepName);
    QDir().mkpath(stepFolder);

    FNotificationWindowID = FOverlay ? FOverlay->Show(QStringLiteral("Generating specifications..."), -1) : 0;
    // Made after Show, whose ID it needs, and before the loop, so that an exception leaving the
    // loop removes the text too.
    const TSpecsOverlayTextGuard overlayText(FOverlay, FNotificationWindowID);
    FStep = 0;
    for (const TSpecsModuleFamily family : {smfTavren, smfPelmir, smfOrben, smfKVI}) {
        const QString familyFolder = QDir(stepFolder).filePath(FamilyFolderName(family));
        QDir().mkpath(familyFolder);
        const TModulesDict& dict = ModulesDict(family);
        for (std::int32_t key = 0; key < dict.Count(); ++key)
            GenerateModuleSpecs(dict.Items(key), familyFolder, ACalibrationStep);
    }
}

// One entry's failure stays its own: an exception while preparing or writing is caught and shown
// in a dialog, and the caller's loop goes on with the next entry.
void TAllDevicesSpecsGenerator::GenerateModuleSpecs(TModuleProp& AModuleProp, const QString& AFolder,
                                                    TCalibrationStep ACalibrationStep)
{
    // Released when this entry's turn ends, whatever happens in it.
    const std::unique_ptr<TDeviceModule> module = AModuleProp.TakeModule();
    // Null when no class was installed for the row, or when an earlier run already took the
    // module. The log alone hears of it, and the progress does not move.
    if (!module) {
        core::LogWarn(SpecsGeneratorLogData(QStringLiteral("GenerateModuleSpecs")),
                      QStringLiteral("Specs XML generation skipped for \"%1\": no \"%2\" module object.")
                          .arg(AModuleProp.ModuleName(), AModuleProp.ClassName()));
        return;
    }
    QString error;
    try {
        // Preparation has to come first: the step and the ISO 17025 flag reach the module here,
        // while WriteSpecsXML is given only the file path.
        module->WriteSpecsPrepareModule(ACalibrationStep, 1, FIsISO17025Calibration);
        module->WriteSpecsXML(QDir(AFolder).filePath(AModuleProp.ModuleName() + QStringLiteral(".xml")));
        UpdateProgress();
        return;
    } catch (...) {
        // The text is taken inside the handler, while the exception is still the current one; the
        // dialog follows after the handler has ended.
        error = CurrentExceptionMessage();
    }
    core::ShowMessageDialog(QStringLiteral("Specs XML generation failed for \"") + AModuleProp.ClassName()
                                + QStringLiteral("\" module.\r\n\r\nError: ") + error,
                            core::mtWarning, {core::mbOK}, core::mrOk, core::sfNone);
}

// Called after a successful write. With 91 entries the first call shows "1/91" at 0 %, the 46th
// "46/91" at about 49.5 % and the 91st "91/91" at about 98.9 %: the text counts the file just
// written, the percentage only those before it.
void TAllDevicesSpecsGenerator::UpdateProgress()
{
    if (FOverlay)
        FOverlay->Update(FNotificationWindowID, static_cast<double>(FStep) / FAllModulesCount * 100,
                         QStringLiteral("Generating specifications: %1/%2...").arg(FStep + 1).arg(FAllModulesCount));
    ++FStep;
}

// ---------------------------------------------------------------------------------------------

const std::vector<TSpecsModuleRow>& TAllDevicesSpecsGenerator::ModuleRows()
{
    // Built on first use and unchanged afterwards, so references to the rows stay valid while the
    // program runs.
    static const std::vector<TSpecsModuleRow> rows = MakeSpecsGeneratorRows();
    return rows;
}

QString TAllDevicesSpecsGenerator::FamilyFolderName(TSpecsModuleFamily AFamily)
{
    switch (AFamily) {
    case smfTavren:
        return QStringLiteral("TAVREN");
    case smfPelmir:
        return QStringLiteral("PELMIR");
    case smfOrben:
        return QStringLiteral("ORBEN");
    case smfKVI:
        break;
    }
    return QStringLiteral("KVI");
}

// Installs, replaces or removes a class: a filled Create is stored under the class name, an empty
// one takes the name out of the registry. A name that no table row uses is refused with false, so
// a misspelt class shows up at installation and not later as a skipped file.
bool TAllDevicesSpecsGenerator::SetSpecsModuleClass(TSpecsModuleClass AClass)
{
    bool named = false;
    for (const TSpecsModuleRow& row : ModuleRows())
        named = named || row.ClassName == AClass.ClassName;
    if (!named)
        return false;
    // Copied first, because the insert below gives AClass away together with its name.
    const QString className = AClass.ClassName;
    if (AClass.Create)
        SpecsGeneratorClasses().insert(className, std::move(AClass));
    else
        SpecsGeneratorClasses().remove(className);
    return true;
}

// Affects generators built afterwards; modules already created stay with their generator.
void TAllDevicesSpecsGenerator::ResetSpecsModuleClasses() { SpecsGeneratorClasses().clear(); }

// The pointer leads into the shared map and holds only until the next install, removal or reset.
// The constructor uses it at once and does not keep it.
const TSpecsModuleClass* TAllDevicesSpecsGenerator::SpecsModuleClass(const QString& AClassName)
{
    const auto found = SpecsGeneratorClasses().constFind(AClassName);
    return found == SpecsGeneratorClasses().constEnd() ? nullptr : &found.value();
}

} // namespace velmora::procedure
