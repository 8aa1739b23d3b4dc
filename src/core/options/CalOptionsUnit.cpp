/*
 * Holds the program's calibration options and moves them between memory and an XML setup file.
 * UpdateXML runs one sequence of calls for both reading and writing, and ValidateSettings corrects
 * the values before a write and after a read. Internal mode depends on a key rebuilt from the
 * location and the computer name, so those fields, the key rule and the stored key have to agree.
 * That key and the settings password share the same salted hash format and the same verification.
 * The environment methods fetch temperature and humidity over TCP into the option fields and
 * compare them with the ISO 17025 limits.
 */
#include "core/options/CalOptionsUnit.h"

#include "core/ProgramFolder.h"
#include "core/runtime/Clock.h"
#include "core/options/ERPLink.h"
#include "core/options/OptionFieldChecks.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/options/VersionUnit.h"
#include "core/xml/XMLSetupUnit.h"

#include <QDir>
#include <QSysInfo>
#include <QTcpSocket>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

// The lower-case name of the maker's home country: a Location naming it beside the maker names the
// maker's own site. A setting of the build.
#ifndef VELMORA_MAKER_HOME_COUNTRY
#define VELMORA_MAKER_HOME_COUNTRY "arvenia"
#endif

namespace velmora::core {

namespace {

// A plain pointer without ownership: storing another object or nullptr here deletes nothing, so
// whoever created the options must keep them alive while CalOptions() is in use. The atomic
// protects the pointer itself, not the fields of the object behind it.
std::atomic<TCalOptions*> GCalOptions{nullptr};

// Serves both as the default location and as the default internal-mode key. The text is compared
// exactly, so changing it would make locations already stored under the old wording count as
// defined.
const QString KNotDefined = QStringLiteral("Not defined");
const QString KDefaultDateFormat = QStringLiteral("%dd.%mm.%yyyy <%hh:%nn:%ss>");
const QString KDefaultOverviewFormat = QStringLiteral("%systemSN-%yy%mm%dd-%counter");
const QString KDefaultTemperatureUnit = QStringLiteral("\u00B0C");
const QString KDefaultServerHost = QStringLiteral("localhost");

constexpr int KEnvironmentConnectTimeoutMs = 500;
constexpr int KEnvironmentReadTimeoutMs = 500;
constexpr int KEnvironmentAnswerWaitMs = 100;

// Settings password hashing.
const QString KPasswordScheme = QStringLiteral("pbkdf2-sha256");
constexpr int KPasswordIterations = 100000;
constexpr int KMaxPasswordIterations = 10000000; // a file cannot make a check take minutes
// Applies to new hashes; ParsePasswordHash accepts a salt of any length above zero. The hash
// length below is fixed in both directions, so changing it would make stored hashes unreadable as
// hashes.
constexpr int KPasswordSaltLength = 16;
constexpr int KPasswordHashLength = 32;

// An enumeration passes through an integer; the value read is clamped to the enumeration's range.
template <typename E>
void UpdateClampedEnum(TXMLSetup& ASetup, PVzNode ANode, const QString& AName, E& AValue, int AMax)
{
    // The stored number is clamped after the call, so a value outside the range goes to the
    // nearest end and not to the default: -5 becomes 0, and AMax + 3 becomes AMax. A missing entry
    // gets 0.
    std::int32_t value = static_cast<std::int32_t>(AValue);
    ASetup.UpdateInteger(ANode, AName, value, 0);
    AValue = static_cast<E>(std::clamp(value, 0, AMax));
}

// Derives KPasswordHashLength bytes from the password. A failure in OpenSSL throws, so a caller
// cannot mistake the zero-filled buffer for a real hash.
QByteArray Pbkdf2(const QByteArray& APassword, const QByteArray& ASalt, int AIterations)
{
    QByteArray hash(KPasswordHashLength, '\0');
    if (PKCS5_PBKDF2_HMAC(APassword.constData(), static_cast<int>(APassword.size()),
                          reinterpret_cast<const unsigned char*>(ASalt.constData()), static_cast<int>(ASalt.size()),
                          AIterations, EVP_sha256(), KPasswordHashLength,
                          reinterpret_cast<unsigned char*>(hash.data())) != 1)
        throw Exception(QStringLiteral("Password hashing failed"));
    return hash;
}

// Splits a stored text of the form scheme$iterations$salt$hash, with salt and hash in Base64. The
// Base64 alphabet has no '$', so a well-formed text gives exactly four parts. The output arguments
// are set only when every check has passed; on false they keep what the caller put in.
bool ParsePasswordHash(const QString& AStored, int& AIterations, QByteArray& ASalt, QByteArray& AHash)
{
    const QStringList parts = AStored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != KPasswordScheme)
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    if (!ok || iterations < 1 || iterations > KMaxPasswordIterations)
        return false;
    // Aborting on errors matters here: by default Qt skips characters outside the alphabet, and a
    // damaged text would then decode to some other salt or hash instead of being refused.
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != KPasswordHashLength)
        return false;
    AIterations = iterations;
    ASalt = salt.decoded;
    AHash = hash.decoded;
    return true;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, so the duration does not
// tell how many leading bytes matched. Different lengths return at once, and two empty arrays are
// equal.
bool SameBytes(const QByteArray& A, const QByteArray& B)
{
    return A.size() == B.size() &&
           (A.isEmpty() || CRYPTO_memcmp(A.constData(), B.constData(), static_cast<size_t>(A.size())) == 0);
}

} // namespace

QString DefaultDatabasePath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Velmora");
#else
    return QDir(ProgramFolder()).filePath(QStringLiteral("Database"));
#endif
}

// ---------------------------------------------------------------------------------------------
// The global object

TCalOptions& CalOptions()
{
    // The pointer is loaded once, so the null check and the returned reference concern the same
    // object even if another thread replaces it in between. Code that may run before the options
    // exist should ask IsCalOptionsAssigned() first, since this throws.
    TCalOptions* options = GCalOptions.load();
    if (options == nullptr)
        throw EAssertionFailed(QStringLiteral("CalOptions object is not assigned."));
    return *options;
}

// Passing nullptr withdraws the object, after which CalOptions() throws. References handed out
// earlier are not affected and must not outlive the object they name.
void SetCalOptions(TCalOptions* AOptions)
{
    GCalOptions.store(AOptions);
}

bool IsCalOptionsAssigned()
{
    return GCalOptions.load() != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Creation

TCalOptions::TCalOptions()
    : FISO17025Calibration(std::make_unique<TISO17025CalibrationData>()),
      FCalUsers(std::make_unique<TCalUsersList>()),
      FRemoteServerAuthKeys(std::make_unique<TRemoteServerAuthKeysList>()),
      FTolerances(std::make_unique<TToleranceFactors>()),
      FCustomFields(std::make_unique<TCustomFieldsList>()),
      FComputerName(QSysInfo::machineHostName().left(15)),
      FLocation(KNotDefined),
      FInternalModeKey(KNotDefined),
#ifdef Q_OS_WIN
      FDatabasePath(QStringLiteral("C:/Velmora")),
#else
      FDatabasePath(DefaultDatabasePath()),
#endif
      FOverviewPDFReportFormat(KDefaultOverviewFormat),
      FTemperatureUnit(KDefaultTemperatureUnit),
      FEnvironmentServerHost(KDefaultServerHost)
{
    // Built in the body because all members are initialised by then; in the initialiser list the
    // result would depend on the order in which the members are declared.
    FOverviewPDFReportFolder = IncludeTrailingPathDelimiter(FDatabasePath) + QStringLiteral("OverviewReports");
    FOverviewArchiveReportFolder = IncludeTrailingPathDelimiter(FDatabasePath) + QStringLiteral("ReportsArchive");
    // Goes through the setter so that the picker format is derived along with the date format.
    SetCalibrationDateFormat(KDefaultDateFormat);
}

TCalOptions::~TCalOptions() = default;

// ---------------------------------------------------------------------------------------------
// Reading and writing

void TCalOptions::UpdateXML(TXMLSetup& ASetup, TVzNode* ANode)
{
    // Every Update call below takes the field by reference together with its default, and ASetup
    // decides the direction. When writing, the corrections have to come first, or the file would
    // receive values that the next read changes again.
    if (ASetup.Write())
        ValidateSettings();

    // Numbers outside what the dialogs allow are read as their defaults, with a log line naming this class.
    const QString owner = QStringLiteral("TCalOptions");
    // The order of the nodes and values is the order of the elements in a new file.
    PVzNode main = ASetup.UpdateNode(ANode, QStringLiteral("Main"));
    PVzNode database = ASetup.UpdateNode(ANode, QStringLiteral("Database"));
    PVzNode user = ASetup.UpdateNode(ANode, QStringLiteral("User"));
    PVzNode users = ASetup.UpdateNode(ANode, QStringLiteral("Users"));
    PVzNode environment = ASetup.UpdateNode(ANode, QStringLiteral("Environment"));
    PVzNode advanced = ASetup.UpdateNode(ANode, QStringLiteral("Advanced"));
    PVzNode authKeys = ASetup.UpdateNode(ANode, QStringLiteral("RemoteServerAuthKeys"));
    PVzNode automation = ASetup.UpdateNode(ANode, QStringLiteral("AutomationMode"));
    PVzNode tolerances = ASetup.UpdateNode(ANode, QStringLiteral("Tolerances"));
    PVzNode customFields = ASetup.UpdateNode(ANode, QStringLiteral("CustomFields"));
    PVzNode features = ASetup.UpdateNode(ANode, QStringLiteral("Features"));

    ASetup.UpdateBoolean(main, QStringLiteral("EnableFoundLeftComment"), FFoundLeftEnabled, false);
    ASetup.UpdateBoolean(main, QStringLiteral("UseCustomSN"), FCustomSerialNumbersEnabled, false);
    ASetup.UpdateBoolean(main, QStringLiteral("SoundEnabled"), FSoundEnabled, false);
    ASetup.UpdateString(user, QStringLiteral("Location"), FLocation, KNotDefined);
    ASetup.UpdateBoolean(main, QStringLiteral("InternalCalMode"), FInternalModeEnabled, false);
    // The internal-mode key is stored hashed like the settings password; a key held in clear
    // (switched on now, or read from a file written without hashing) is hashed before it is written.
    if (ASetup.Write() && !FInternalModeKey.isEmpty() && FInternalModeKey != KNotDefined &&
        !IsSettingsPasswordHash(FInternalModeKey))
        FInternalModeKey = HashSettingsPassword(FInternalModeKey);
    // In spite of its name, the element Password holds the internal-mode key; the settings
    // password has its own element, SettingsPassword.
    ASetup.UpdateString(user, QStringLiteral("Password"), FInternalModeKey, KNotDefined);
    {
        // The constants of the internal-mode key rule; files keep them only where they differ.
        const TInternalModeKeyRule defaults;
        // BuildInternalModeKey works with these values, so a change to any of them can give a
        // different key, and a key stored under the old rule then no longer matches.
        TInternalModeKeyRule& rule = FInternalModeKeyRule;
        ASetup.UpdateString(user, QStringLiteral("InternalModeKeyLeadLetter"), rule.LeadLetter, defaults.LeadLetter);
        ASetup.UpdateInteger(user, QStringLiteral("InternalModeKeyCharFactor"), rule.CharFactor, defaults.CharFactor);
        ASetup.UpdateInteger(user, QStringLiteral("InternalModeKeyNameFactor"), rule.NameFactor, defaults.NameFactor);
        ASetup.UpdateInteger(user, QStringLiteral("InternalModeKeyPositionFactor"), rule.PositionFactor,
                             defaults.PositionFactor);
        ASetup.UpdateInteger(user, QStringLiteral("InternalModeKeyOffset"), rule.Offset, defaults.Offset);
    }
    ASetup.UpdateBoolean(user, QStringLiteral("ProtectSettings"), FProtectedSettingsEnabled, false);
    // A password read from a file written without hashing is stored hashed from now on.
    if (ASetup.Write() && !FProtectedSettingsPassword.isEmpty() && !IsSettingsPasswordHash(FProtectedSettingsPassword))
        FProtectedSettingsPassword = HashSettingsPassword(FProtectedSettingsPassword);
    ASetup.UpdateString(user, QStringLiteral("SettingsPassword"), FProtectedSettingsPassword, QString());
    ASetup.UpdateString(main, QStringLiteral("ProgramCaption"), FProgramCaption, QString());
    // The last argument is the highest value kept. If a mode with a higher value is added to the
    // enumeration, it must be named here, or it will come back as cmHighCurrent after a read. The
    // same holds for the other enumerations passed this way.
    UpdateClampedEnum(ASetup, main, QStringLiteral("CalibrationMode"), FCalibrationMode, cmHighCurrent);
    ASetup.UpdateBoolean(main, QStringLiteral("ISO17025CalibrationEnabled"), FISO17025CalibrationEnabled, false);
    ASetup.UpdateBoolean(database, QStringLiteral("ISO17025ReportAddUserDefinedProps"), FISO17025SpecificationsEnabled,
                         false);
    UpdateClampedEnum(ASetup, user, QStringLiteral("UserSignatureType"), FUserSignatureType, ustAlways);

    FCalUsers->UpdateXML(ASetup, users);

    ASetup.UpdateBoolean(main, QStringLiteral("FrequencyTest"), FFrequencyTestsEnabled, true);
    ASetup.UpdateBoolean(database, QStringLiteral("PDFReports"), FGeneratePDFReportsEnabled, false);
    ASetup.UpdateBoolean(database, QStringLiteral("ExcelReports"), FGenerateExcelReportsEnabled, false);
    ASetup.UpdateString(database, QStringLiteral("LocalDBPath"), FDatabasePath, DefaultDatabasePath());
    ASetup.UpdateBoolean(database, QStringLiteral("OverviewReportEnabled"), FOverviewXMLReportEnabled, false);
    ASetup.UpdateString(database, QStringLiteral("OverviewReportRun"), FOverviewXMLReportRun, QString());
    ASetup.UpdateBoolean(database, QStringLiteral("PDFOverviewReportEnabled"), FOverviewPDFReportEnabled, false);
    ASetup.UpdateBoolean(main, QStringLiteral("UseFailSuffix"), FUseFailSuffixForPDFReports, false);
    ASetup.UpdateString(database, QStringLiteral("CalibrationDateFormat"), FCalibrationDateFormat, KDefaultDateFormat);
    // The picker format is not stored in the file. It has to be derived again here, right after a
    // read may have replaced the date format.
    UpdateDateTimePickerFormat();
    ASetup.UpdateBoolean(database, QStringLiteral("UploadToDatabase"), FOnlineMode, false);
    ASetup.UpdateString(database, QStringLiteral("OverviewReportFormat"), FOverviewPDFReportFormat,
                        KDefaultOverviewFormat);
    ASetup.UpdateString(database, QStringLiteral("OverviewReportFilePrefix"), FOverviewPDFReportFilePrefix, QString());
    // Taken after LocalDBPath has been handled, because the defaults of the two overview folders
    // depend on it: with the database path D:/Cal they are the folders OverviewReports and
    // ReportsArchive below D:/Cal. Moving this above that call would base them on the previous
    // path.
    const QString databaseFolder = IncludeTrailingPathDelimiter(FDatabasePath);
    ASetup.UpdateString(database, QStringLiteral("OverviewPDFReportFileLocation"), FOverviewPDFReportFolder,
                        databaseFolder + QStringLiteral("OverviewReports"));
    ASetup.UpdateString(database, QStringLiteral("OverviewZIPReportFileLocation"), FOverviewArchiveReportFolder,
                        databaseFolder + QStringLiteral("ReportsArchive"));

    UpdateRangedDouble(ASetup, environment, QStringLiteral("Temperature"), FTemperature, 23.0, TemperatureField(), owner);
    ASetup.UpdateString(environment, QStringLiteral("TempUnit"), FTemperatureUnit, KDefaultTemperatureUnit);
    UpdateRangedDouble(ASetup, environment, QStringLiteral("Humidity"), FHumidity, 45.0, HumidityField(), owner);
    ASetup.UpdateBoolean(environment, QStringLiteral("Server"), FEnvironmentServerEnabled, false);
    ASetup.UpdateString(environment, QStringLiteral("ServerHost"), FEnvironmentServerHost, KDefaultServerHost);
    UpdateRangedInteger(ASetup, environment, QStringLiteral("ServerPort"), FEnvironmentServerPort, 5001,
                        EnvironmentServerPortField(), owner);
    UpdateRangedDouble(ASetup, environment, QStringLiteral("ISO17025TemperatureAverage"), FISO17025TemperatureAverage,
                       23.0, TemperatureField(), owner);
    UpdateRangedDouble(ASetup, environment, QStringLiteral("ISO17025TemperatureTolerance"), FISO17025TemperatureTolerance,
                       2.5, ISO17025TemperatureToleranceField(), owner);
    UpdateRangedDouble(ASetup, environment, QStringLiteral("ISO17025HumidityAverage"), FISO17025HumidityAverage, 45.0,
                       HumidityField(), owner);
    UpdateRangedDouble(ASetup, environment, QStringLiteral("ISO17025HumidityTolerance"), FISO17025HumidityTolerance,
                       33.0, ISO17025HumidityToleranceField(), owner);
    ASetup.UpdateBoolean(environment, QStringLiteral("WarmupEnabled"), FWarmupEnabled, false);
    // Unlike the ranged values above, this one is limited later in ValidateSettings, which moves
    // it to the nearest limit and not to the default: 4000 in the file ends as 3600, not 300.
    ASetup.UpdateWord(environment, QStringLiteral("WarmupTimeLimit"), FWarmupTimeLimit, 300);
    ASetup.UpdateSingle(environment, QStringLiteral("WarmupTemperatureLimit"), FWarmupTemperatureLimit, 30.0f);

    ASetup.UpdateBoolean(advanced, QStringLiteral("CheckForFWUpgradePackageOnline"), FFirmwarePackageCheckForUpdates,
                         false);
    ASetup.UpdateString(main, QStringLiteral("FWUpdatePackageFile"), FFirmwarePackageFile, QString());
    UpdateClampedEnum(ASetup, advanced, QStringLiteral("AutomationFWUpgradeMode"), FFirmwareUpgradeMode,
                      fumUpgradeOnly);
    ASetup.UpdateBoolean(advanced, QStringLiteral("RemoteServerEnabled"), FRemoteServerEnabled, false);
    {
        // A stored 0 lets the server take any free port (a station set up by a script); only the
        // dialog asks for a fixed one.
        TNumberField storedPort = RemoteServerPortField();
        storedPort.Min = 0;
        UpdateRangedWord(ASetup, advanced, QStringLiteral("RemoteServerPort"), FRemoteServerPort, 3239, storedPort,
                         owner);
    }
    FRemoteServerAuthKeys->UpdateXML(ASetup, authKeys);
    ASetup.UpdateBoolean(main, QStringLiteral("AutomationMode"), FAutomationModeEnabled, false);
    ASetup.UpdateBoolean(automation, QStringLiteral("EnablePreparedByField"), FPreparedByFieldEnabled, false);
    UpdateClampedEnum(ASetup, main, QStringLiteral("SpecialCheck"), FSpecialCheck, scCHGTest);
    ASetup.UpdateBoolean(advanced, QStringLiteral("MemsTestEnabled"), FMEMSTestEnabled, false);
    ASetup.UpdateBoolean(advanced, QStringLiteral("MemsOneRangeAdjustEnbled"), FMEMSTestOneRangeAdjust, false);
    UpdateRangedDouble(ASetup, main, QStringLiteral("WarningLimit"), FToleranceWarningLimit, 70.0,
                       ToleranceWarningLimitField(), owner);
    FTolerances->UpdateXML(ASetup, tolerances);
    ASetup.UpdateString(user, QStringLiteral("LogoFilename"), FCustomLogoFilename, QString());
    FCustomFields->UpdateXML(ASetup, customFields);

    ASetup.UpdateBoolean(main, QStringLiteral("AdvancedMode"), FAdvancedModeEnabled, false);
    ASetup.UpdateBoolean(main, QStringLiteral("IgnoreHW"), FSimulationEnabled, false);
    ASetup.UpdateBoolean(main, QStringLiteral("LogEnabled"), FLoggingEnabled, false);
    ASetup.UpdateBoolean(main, QStringLiteral("StoreMarokinData"), FMeasurementStoringEnabled, false);
    ASetup.UpdateBoolean(main, QStringLiteral("ColorByPercents"), FColorByPercentsEnabled, false);
    ASetup.UpdateBoolean(features, QStringLiteral("CalibrationProcedureProfilingEnabled"),
                         FCalibrationProcedureProfilingEnabled, false);
    ASetup.UpdateBoolean(main, QStringLiteral("CheckSerialNumbers"), FVerifySerialNumbersEnabled, false);
    ASetup.UpdateBoolean(main, QStringLiteral("UncertaintyCalcCheckEnabled"), FUncertaintyCalculationLoggingEnabled,
                         false);
    ASetup.UpdateBoolean(main, QStringLiteral("ISO17025DMMTestEnabled"), FISO17025MultimeterTestEnabled, false);
    ASetup.UpdateBoolean(features, QStringLiteral("VOVHighSRCalibration"), FHighSampleRateCalibrationEnabled, true);
    ASetup.UpdateBoolean(main, QStringLiteral("AdditionalUncertaintyCalcEnabled"),
                         FImprovedUncertaintyCalculationEnabled, false);
    ASetup.UpdateBoolean(features, QStringLiteral("CurrentClampCalibration"), FCurrentClampCalibrationEnabled, false);
    ASetup.UpdateBoolean(features, QStringLiteral("MarokinRestartEnabled"), FMarokinRestartEnabled, false);
    ASetup.UpdateBoolean(features, QStringLiteral("AutoRestartAcquisitionEnabled"), FAutoRestartAcquisitionEnabled,
                         true);

    // After a read the check has to wait until the end, because it needs the location, the
    // internal-mode switch, the key and the key rule together. Run earlier, it would judge a new
    // location by an old key.
    if (!ASetup.Write())
        ValidateSettings();
}

void TCalOptions::ValidateSettings()
{
    // A restricted location is kept only while internal mode is verified, not merely switched on.
    // The location test stands first, so the possibly slow key check runs just for such locations.
    // Resetting the location also changes the key that InternalModeEnabled() computes from then
    // on.
    if (IsRestrictedLocation(FLocation) && !InternalModeEnabled())
        FLocation = KNotDefined;
    // Only the upper end is limited; 0 passes unchanged.
    FWarmupTimeLimit = std::min<std::uint16_t>(FWarmupTimeLimit, 3600);
    // Written so that a NaN read from a file also ends at the lower limit.
    if (!(FWarmupTemperatureLimit >= 20.0f))
        FWarmupTemperatureLimit = 20.0f;
    else if (FWarmupTemperatureLimit > 60.0f)
        FWarmupTemperatureLimit = 60.0f;
}

// ---------------------------------------------------------------------------------------------
// Texts and paths

QString TCalOptions::GetProgramTitle(bool ALongTitle) const
{
    // The short title is the bare program name. The long one adds the version in brackets and, if
    // a caption is set, a dash and the caption.
    QString title = QStringLiteral("Velmora");
    if (ALongTitle) {
        title += QStringLiteral(" (") + TVersionInformation::GetVelmoraVersion(true) + QLatin1Char(')');
        if (!FProgramCaption.isEmpty())
            title += QStringLiteral(" - ") + FProgramCaption;
    }
    return title;
}

QString TCalOptions::GetFormattedTemperature() const
{
    // The unit is appended as text and nothing is converted: a stored 23.0 shown with another unit
    // keeps the number 23.0.
    return FloatToStrF(FTemperature, ffFixed, 15, 1) + QLatin1Char(' ') + FTemperatureUnit;
}

QString TCalOptions::GetFormattedHumidity() const
{
    // Shown as a whole number, so 45.4 reads 45%. The field itself keeps its fraction, and the
    // range check uses that full value.
    return IntToStr(Round(FHumidity)) + QLatin1Char('%');
}

QString TCalOptions::GetDeviceReportFilePath() const
{
    // Computed from the database path on each call, so this folder follows a changed path at once,
    // as the ISO 17025 one below does. The overview folders are fields of their own and stay as
    // they are.
    return IncludeTrailingPathDelimiter(FDatabasePath) + QStringLiteral("Reports");
}

QString TCalOptions::GetISO17025ReportFilePath() const
{
    return IncludeTrailingPathDelimiter(FDatabasePath) + QStringLiteral("ReportsISO17025");
}

bool TCalOptions::GetIsUndefinedLocation() const
{
    // An empty location and the placeholder text both count as undefined. The comparison is exact,
    // so the placeholder in other capitals counts as a real location.
    return FLocation.isEmpty() || FLocation == KNotDefined;
}

bool TCalOptions::IsRestrictedLocation(const QString& ALocation)
{
    // Both words must occur, in any order, any case and anywhere in the text. With the default
    // country, "Arvenia, Marokin lab" is restricted while "Marokin lab" is not. Only the location
    // is lowered, so a country name set with capitals in the build would find no match.
    const QString text = AnsiLowerCase(ALocation);
    return text.contains(QLatin1String("marokin")) && text.contains(QLatin1String(VELMORA_MAKER_HOME_COUNTRY));
}

int TCalOptions::GetManufacturerID() const
{
    // Depends on the verified state, so a switched-on mode whose key does not match still gives 1.
    return InternalModeEnabled() ? 0 : 1;
}

bool TCalOptions::CheckERPConnection() const
{
    // Without online mode the answer is true and no connection is tried, so true means that
    // nothing stands in the way, not that the ERP was reached.
    return FOnlineMode ? TestERPConnection() : true;
}

void TCalOptions::UpdateDateTimePickerFormat()
{
    // Must run after each change of FCalibrationDateFormat; a direct assignment to that field
    // leaves the picker on the old format.
    FDateTimePickerFormat = DateTemplateToPickerFormat(FCalibrationDateFormat, false);
}

void TCalOptions::SetCalibrationDateFormat(const QString& AValue)
{
    FCalibrationDateFormat = AValue;
    UpdateDateTimePickerFormat();
}

void TCalOptions::SetCalibrationMode(TCalibrationMode AValue)
{
    // While the internal-mode switch is off, any requested mode silently becomes cmStandard.
    // Switch internal mode on before setting another mode; in the reverse order the request is
    // lost.
    FCalibrationMode = FInternalModeEnabled ? AValue : cmStandard;
}

// ---------------------------------------------------------------------------------------------
// Internal mode

QString TCalOptions::BuildInternalModeKey(const TInternalModeKeyRule& ARule, const QString& AComputerName,
                                          const QString& ALocation)
{
    // The same 15-character limit as in the constructor, so a longer name passed in directly gives
    // the same key as its shortened form.
    const QString name = AComputerName.left(15);
    // Anything other than a single letter from a to z, such as an empty text or a capital read
    // from the file, is replaced by the default lead letter. The key therefore has at least one
    // character and starts with a lower-case letter.
    QString lead = ARule.LeadLetter;
    if (lead.size() != 1 || lead.at(0) < QLatin1Char('a') || lead.at(0) > QLatin1Char('z'))
        lead = TInternalModeKeyRule().LeadLetter;
    QString key = lead;
    for (qsizetype i = 0; i < ALocation.size(); ++i) {
        const std::int64_t c = ALocation.at(i).unicode();
        // A name shorter than the location is repeated from its start: with a name of 3
        // characters, location index 4 uses name index 1. The test for an empty name also avoids a
        // modulo by zero.
        const std::int64_t n = name.isEmpty() ? 0 : name.at(i % name.size()).unicode();
        // Each location character gives one letter. With all three factors at 1 and the offset at
        // 0, 'A' (65) and 'B' (66) at the first position give 65 + 66 + 1 = 132; 132 mod 26 is 2,
        // hence 'c'. The 64-bit operands keep the products from being computed in plain int.
        const std::int64_t mix = c * ARule.CharFactor + n * ARule.NameFactor +
                                 static_cast<std::int64_t>(i + 1) * ARule.PositionFactor + ARule.Offset;
        // In C++ the remainder takes the sign of the dividend, and a negative factor or offset can
        // make mix negative. For mix = -3 the first remainder is -3, and adding 26 gives 23, the
        // letter 'x'; without that step the result would fall below 'a'.
        const std::int64_t letter = ((mix % 26) + 26) % 26;
        key += QChar(static_cast<char16_t>(u'a' + letter));
    }
    return key;
}

bool TCalOptions::InternalModeEnabled() const
{
    if (!FInternalModeEnabled)
        return false;
    // The key is rebuilt from the current values on every call, so a new location, computer name
    // or rule takes effect without any notification and can end internal mode.
    const QString key = BuildInternalModeKey(FInternalModeKeyRule, FComputerName, FLocation);
    // This covers a key switched on since the last write, which is still in clear. An empty key
    // and "Not defined" also come here and cannot match, because a built key starts with a
    // lower-case letter.
    if (!IsSettingsPasswordHash(FInternalModeKey))
        return FInternalModeKey == key;
    // Hashing takes a noticeable time by design: the answer is kept until the hash or the key change.
    std::lock_guard<std::mutex> lock(FInternalModeCheckLock);
    // Either side can change alone: the stored hash on a switch or a read, the built key with the
    // location. The lock guards the three remembered values and is held during the hashing, so a
    // second thread waits for the answer instead of computing it again. If hashing throws, the old
    // entries stay and the next call tries again.
    if (FInternalModeCheckedHash != FInternalModeKey || FInternalModeCheckedKey != key) {
        FInternalModeCheckResult = VerifySettingsPasswordText(FInternalModeKey, key);
        FInternalModeCheckedHash = FInternalModeKey;
        FInternalModeCheckedKey = key;
    }
    return FInternalModeCheckResult;
}

// The key is made for the location of this moment, so the location must be set before the mode is
// switched on; a later change normally leaves the key without a match. Switching off clears the
// key.
void TCalOptions::SetInternalModeEnabled(bool AValue)
{
    FInternalModeEnabled = AValue;
    FInternalModeKey = AValue ? BuildInternalModeKey(FInternalModeKeyRule, FComputerName, FLocation) : QString();
}

// ---------------------------------------------------------------------------------------------
// Settings password

QString TCalOptions::HashSettingsPassword(const QString& APassword)
{
    // An empty result stands for no password, and VerifySettingsPasswordText treats an empty
    // stored text in that way.
    if (APassword.isEmpty())
        return QString();
    // A fresh salt makes each call return a different text for the same password, so two results
    // cannot be compared directly; use VerifySettingsPasswordText. Without random bytes the method
    // throws, since the buffer would otherwise serve as an all-zero salt.
    QByteArray salt(KPasswordSaltLength, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), KPasswordSaltLength) != 1)
        throw Exception(QStringLiteral("No random salt for the settings password"));
    const QByteArray hash = Pbkdf2(APassword.toUtf8(), salt, KPasswordIterations);
    // The iteration count is part of the text, so a later change of KPasswordIterations leaves
    // existing hashes verifiable. With the present constants the text has 90 characters: 13 for
    // the scheme, 6 for the count, 24 for the salt, 44 for the hash and 3 separators.
    return KPasswordScheme + QLatin1Char('$') + QString::number(KPasswordIterations) + QLatin1Char('$') +
           QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(hash.toBase64());
}

bool TCalOptions::IsSettingsPasswordHash(const QString& AStored)
{
    // The parsed parts are thrown away; only the form is judged. No hashing takes place, which
    // keeps this cheap enough for every call of InternalModeEnabled().
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
    return ParsePasswordHash(AStored, iterations, salt, hash);
}

bool TCalOptions::VerifySettingsPasswordText(const QString& AStored, const QString& AEntered)
{
    if (AStored.isEmpty())
        return AEntered.isEmpty();
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
    // Uses the count and salt from the stored text, not the current constants. The entered text
    // must be encoded as UTF-8 exactly as in HashSettingsPassword, or passwords with non-ASCII
    // characters would stop matching.
    if (ParsePasswordHash(AStored, iterations, salt, hash))
        return SameBytes(Pbkdf2(AEntered.toUtf8(), salt, iterations), hash);
    // A file written without hashing holds the password itself.
    return SameBytes(AStored.toUtf8(), AEntered.toUtf8());
}

void TCalOptions::SetProtectedSettingsPassword(const QString& APassword)
{
    // Replaces the stored password without asking for the old one, so callers have to verify that
    // beforehand. An empty text removes the password but leaves the ProtectSettings switch as it
    // is.
    FProtectedSettingsPassword = HashSettingsPassword(APassword);
}

bool TCalOptions::VerifySettingsPassword(const QString& AEntered) const
{
    return VerifySettingsPasswordText(FProtectedSettingsPassword, AEntered);
}

// ---------------------------------------------------------------------------------------------
// Environment server

QString TCalOptions::ParseEnvironmentInfo(const QString& AText, double& ATemperature, double& AHumidity)
{
    // Strict splitting makes the colon the sole separator, so blanks do not create extra parts.
    // "23.4:45.1" gives 23.4 and 45.1, while "23.4" and "23.4:45:1" are refused for their number
    // of parts. The invariant settings keep the decimal point independent of the system's
    // language.
    TStringList parts;
    parts.SetDelimiter(QLatin1Char(':'));
    parts.SetStrictDelimiter(true);
    parts.SetDelimitedText(AText);
    // Parsed into locals first, so a valid temperature followed by an unreadable humidity changes
    // neither output.
    double temperature = 0;
    double humidity = 0;
    if (parts.Count() == 2 && TryStrToFloat(parts[0], temperature, InvariantFormatSettings()) &&
        TryStrToFloat(parts[1], humidity, InvariantFormatSettings())) {
        ATemperature = temperature;
        AHumidity = humidity;
        return QString();
    }
    return QStringLiteral("Invalid data received (\"") + AText + QStringLiteral("\")");
}

QString TCalOptions::GetEnvironmentInfo(const QString& AHost, int APort, double& ATemperature, double& AHumidity)
{
    // An empty result means success; any other text is the error, and the outputs then keep their
    // values. The call blocks: 500 ms to connect, 100 ms of waiting, 500 ms to read and 500 ms to
    // disconnect add up to a nominal 1.6 s in the worst case.
    QString error;
    QByteArray received;
    try {
        // Checked before the cast to 16 bits, which would silently turn 65537 into port 1.
        if (APort < 0 || APort > 65535)
            return QStringLiteral("Invalid port %1").arg(APort);
        QTcpSocket socket;
        socket.connectToHost(AHost, static_cast<quint16>(APort));
        if (!socket.waitForConnected(KEnvironmentConnectTimeoutMs)) {
            error = socket.errorString();
            socket.abort();
            return error;
        }
        // The server pushes its reading when a client connects; nothing is sent. A reading that
        // has not arrived after the wait (a loaded machine, a program clock that runs ahead of real
        // time) is waited for up to the read time-out before the server counts as silent.
        SleepMs(KEnvironmentAnswerWaitMs);
        // Waits only if nothing is buffered. waitForReadyRead() waits for new data, so calling it
        // with the whole reading already received would use up the full time-out.
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(KEnvironmentReadTimeoutMs);
        // Collects pieces that have already arrived, without waiting for more, so that a reading
        // split over several packets is less likely to be cut short.
        while (socket.waitForReadyRead(0)) {
        }
        received = socket.readAll();
        socket.disconnectFromHost();
        // The socket may have closed at once, and Qt does not allow waitForDisconnected() on an
        // unconnected socket.
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(KEnvironmentReadTimeoutMs);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    if (received.isEmpty())
        return QStringLiteral("No data received");
    return ParseEnvironmentInfo(QString::fromLatin1(received), ATemperature, AHumidity);
}

bool TCalOptions::GetEnvironmentInfo()
{
    // False covers both a disabled server and a failed query; the fields then keep their earlier
    // values. A successful query overwrites the temperature and humidity options, so the next
    // write stores the measured values.
    if (!FEnvironmentServerEnabled)
        return false;
    return GetEnvironmentInfo(FEnvironmentServerHost, FEnvironmentServerPort, FTemperature, FHumidity).isEmpty();
}

bool TCalOptions::IsISO17025EnvironmentInfoInRange()
{
    // Queries the server anew on each call, so it can block and can change the stored readings.
    // False may therefore mean that no reading was available, not just that a value was out of
    // range.
    if (!GetEnvironmentInfo())
        return false;
    const double t = FTemperature;
    const double h = FHumidity;
    // The limits themselves count as in range. With the defaults from UpdateXML, 23 and 2.5 allow
    // 20.5 to 25.5, and 45 and 33 allow 12 to 78. A NaN reading fails the comparisons and gives
    // false.
    return FISO17025TemperatureAverage - FISO17025TemperatureTolerance <= t &&
           t <= FISO17025TemperatureAverage + FISO17025TemperatureTolerance &&
           FISO17025HumidityAverage - FISO17025HumidityTolerance <= h &&
           h <= FISO17025HumidityAverage + FISO17025HumidityTolerance;
}

QString TCalOptions::GetEnvironmentInfoOutOfRangeErrorString() const
{
    // The text names the permitted range, not the measured values, for example 23 °C ± 2.5 °C. The
    // invariant settings give a decimal point on every system, and the no-break spaces keep a
    // number and its unit on one line.
    const TFormatSettings& fs = InvariantFormatSettings();
    const QString nbsp = QStringLiteral("\u00A0");
    return QStringLiteral("Environmental conditions out of range!\r\n") + QStringLiteral("Temperature: ") +
           FloatToStr(FISO17025TemperatureAverage, fs) + nbsp + QStringLiteral("\u00B0C \u00B1 ") +
           FloatToStr(FISO17025TemperatureTolerance, fs) + nbsp + QStringLiteral("\u00B0C\r\n") +
           QStringLiteral("Humidity: ") + FloatToStr(FISO17025HumidityAverage, fs) + nbsp +
           QStringLiteral("% \u00B1 ") + FloatToStr(FISO17025HumidityTolerance, fs) + nbsp + QLatin1Char('%');
}

} // namespace velmora::core
