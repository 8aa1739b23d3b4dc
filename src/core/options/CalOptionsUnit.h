// TCalOptions: the one options object of the program (folders, online mode, users, laboratory
// conditions and the environment server, warm-up limits, firmware and remote-server options,
// automation mode, tolerances, custom fields, feature switches, ISO 17025 data) with its five
// companions, each reading and writing itself under the "CalOptions" element of the settings file.
// No lock: changed on the user-interface thread only, read from any thread (as the program has it).
#pragma once

#include "core/options/AuthKeyUnit.h"
#include "core/runtime/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::core {

class TXMLSetup;
struct TVzNode;

enum TCalibrationMode : std::uint8_t { cmStandard, cmHighCurrent };
enum TSpecialCheck : std::uint8_t {
    scDisabled,
    scGainOverSamplerate,
    scGainOverSamplerateUncalibrated,
    scNoiseFloorProblemTest,
    scCHGTest
};
enum TUserSignatureType : std::uint8_t { ustNever, ustFactory, ustISO17025, ustAlways };
enum TFirmwareUpgradeMode : std::uint8_t { fumUpgradeAndDowngrade, fumUpgradeOnly };
enum TToleranceMode : std::uint8_t { tmProduction, tmHardSpec, tmCustom };
enum TCustomFieldType : std::uint8_t { cfPredefined, cfBeforeCalibration, cfAfterCalibration };

// A list that owns its items; items keep their addresses while they are in the list.
template <typename T>
class TOwningList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    T* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)).get(); }
    int IndexOf(const T* AItem) const
    {
        for (std::size_t i = 0; i < FItems.size(); ++i) {
            if (FItems[i].get() == AItem)
                return static_cast<int>(i);
        }
        return -1;
    }
    T* Add(std::unique_ptr<T> AItem)
    {
        FItems.push_back(std::move(AItem));
        return FItems.back().get();
    }

protected:
    std::vector<std::unique_ptr<T>> FItems;
};

// ---------------------------------------------------------------------------------------------
// Tolerance factors: scale the tolerances of the tests of each test group.

class TToleranceFactors {
public:
    TToleranceFactors();

    TToleranceMode ToleranceMode() const { return FToleranceMode; }
    // Applies the mode's preset: production all 1.0; hard spec AI, AO and excitation 1.0, the
    // others 2.0; custom keeps the values.
    void SetToleranceMode(TToleranceMode AValue);

    double CMRToleranceFactor() const { return FCMRToleranceFactor; }
    double BridgeToleranceFactor() const { return FBridgeToleranceFactor; }
    double ExcToleranceFactor() const { return FExcToleranceFactor; }
    double FiltersToleranceFactor() const { return FFiltersToleranceFactor; }
    double AIToleranceFactor() const { return FAIToleranceFactor; }
    double AOToleranceFactor() const { return FAOToleranceFactor; }
    double NoiseFloorToleranceFactor() const { return FNoiseFloorToleranceFactor; }
    // Each setter stores the value only in custom mode.
    void SetCMRToleranceFactor(double AValue);
    void SetBridgeToleranceFactor(double AValue);
    void SetExcToleranceFactor(double AValue);
    void SetFiltersToleranceFactor(double AValue);
    void SetAIToleranceFactor(double AValue);
    void SetAOToleranceFactor(double AValue);
    void SetNoiseFloorToleranceFactor(double AValue);

    void UpdateXML(TXMLSetup& ASetup, TVzNode* ANode);

private:
    void SetFactor(double& AField, double AValue);

    TToleranceMode FToleranceMode = tmProduction;
    double FCMRToleranceFactor = 1.0;
    double FBridgeToleranceFactor = 1.0;
    double FExcToleranceFactor = 1.0;
    double FFiltersToleranceFactor = 1.0;
    double FAIToleranceFactor = 1.0;
    double FAOToleranceFactor = 1.0;
    double FNoiseFloorToleranceFactor = 1.0;
};

// ---------------------------------------------------------------------------------------------
// Custom report fields

class TCustomField {
public:
    QString Name;
    QString Value;
    TCustomFieldType CFType = cfPredefined;

    // "Predefined", "Before calibration" or "After calibration".
    QString CFTypeName() const;
};

class TCustomFieldsList : public TOwningList<TCustomField> {
public:
    TCustomField* AddField(const QString& AName, const QString& AValue, TCustomFieldType AType);
    void Delete(int AIndex);
    void Clear();
    void UpdateXML(TXMLSetup& ASetup, TVzNode* ANode);
};

// ---------------------------------------------------------------------------------------------
// Calibration users

class TCalUser {
public:
    QString DisplayName;
    QString SignatureFileName; // picture of the signature
    bool DBUpload = false;     // the user's upload switch
    QString DBUsername;        // ERP account
    // Held in memory only: the settings file never receives it (the user logs in to the ERP
    // through its browser log-in instead).
    QString DBPassword;

    void Assign(const TCalUser& ACalUser);
};

class TCalUsersList : public TOwningList<TCalUser> {
public:
    TCalUsersList();

    TCalUser* CreateUser(const QString& AUsername, const QString& ASignatureFileName, const QString& ADBUsername,
                         const QString& ADBPassword, bool ADBUpload);
    // Replaces the list by copies of AFrom's users and selects the copy of AFrom's selected user.
    void Assign(const TCalUsersList& AFrom);
    // The first user whose display name (ERP user name) equals the text exactly; nullptr when none.
    TCalUser* GetUserFromUsername(const QString& AUsername) const;
    TCalUser* GetUserFromDBUsername(const QString& AUsername) const;
    // Removing the selected user selects the first remaining one.
    void Delete(int AIndex);
    void Clear();

    // A member of the list once it has been read; nullptr for an empty list.
    TCalUser* SelectedCalUser() const { return FSelectedCalUser; }
    // A user that is not in the list selects the first user; ERangeError on an empty list.
    void SetSelectedCalUser(TCalUser* AValue);
    // The distinct non-empty ERP user names in list order; rebuilt on each call.
    const QStringList& UsersList();

    void UpdateXML(TXMLSetup& ASetup, TVzNode* ANode);

private:
    TCalUser* FSelectedCalUser = nullptr;
    QStringList FUsersList;
};

// ---------------------------------------------------------------------------------------------
// ISO 17025 data

class TISO17025UserData {
public:
    QString Name;
    QString Address; // may hold several lines (CR LF)

    // Copies Name and Address; nothing happens for nullptr.
    void Assign(const TISO17025UserData* AFrom);
    TISO17025UserData& WithName(const QString& AName);
    TISO17025UserData& WithAddress(const QString& AAddress);
    // "Name" as is and "Address" with each CR LF stored as "|".
    void UpdateXml(TXMLSetup& AXml, TVzNode* ANode);
};

class TISO17025CalibrationData {
public:
    TISO17025CalibrationData();
    ~TISO17025CalibrationData();

    bool Enabled = false;
    bool SpecificationsEnabled = false;

    TISO17025UserData& Owner() { return *FOwner; }
    TISO17025UserData& Applicant() { return *FApplicant; }
    TCalUser& PerformedBy() { return *FPerformedBy; }
    TCalUser& ApprovedBy() { return *FApprovedBy; }

private:
    std::unique_ptr<TISO17025UserData> FOwner;
    std::unique_ptr<TISO17025UserData> FApplicant;
    std::unique_ptr<TCalUser> FPerformedBy;
    std::unique_ptr<TCalUser> FApprovedBy;
};

// ---------------------------------------------------------------------------------------------
// Remote-server access keys

class TAuthKeyField {
public:
    TAuthKeyField(); // LastChange := now

    QByteArray Key; // the SHA-512 digest of the key text (TAuthKeyUtils::KeyDigest)
    QString Description;
    TDateTime LastChange = 0;
};

class TRemoteServerAuthKeysList : public TOwningList<TAuthKeyField> {
public:
    TAuthKeyField* AddKey(const QByteArray& AKey, const QString& ADescription);
    void Delete(int AIndex);
    void Clear();
    // A copy of each key's bytes, in list order.
    TArrayOfBytes GetKeys() const;
    // "Key" holds the key bytes in standard base64 (RFC 4648).
    void UpdateXML(TXMLSetup& ASetup, TVzNode* ANode);
};

// ---------------------------------------------------------------------------------------------
// The program options

// The rule that binds the internal-mode key to a computer and a location: a leading letter,
// then one lower-case letter per character of the location, mixed from that character, a
// character of the computer name (taken cyclically) and the position. The constants are
// settings of the installation; the defaults give the program's original keys.
struct TInternalModeKeyRule {
    QString LeadLetter = QStringLiteral("v"); // one of "a".."z"; anything else counts as the default
    std::int32_t CharFactor = 7;
    std::int32_t NameFactor = 11;
    std::int32_t PositionFactor = 5;
    std::int32_t Offset = 3;

    bool operator==(const TInternalModeKeyRule&) const = default;
};

// The default data folder: "C:\Velmora" on Windows, elsewhere "Database" in the program's folder
// (the folder of results, certificates and overview reports on a fresh installation).
QString DefaultDatabasePath();

class TCalOptions {
public:
    TCalOptions();
    ~TCalOptions();
    TCalOptions(const TCalOptions&) = delete;
    TCalOptions& operator=(const TCalOptions&) = delete;

    // Reads or writes every option under ANode (the "CalOptions" element), by ASetup.Write().
    void UpdateXML(TXMLSetup& ASetup, TVzNode* ANode);
    // A restricted location without internal mode becomes "Not defined"; the warm-up limits are
    // clamped to 0..3600 s and 20.0..60.0 degrees Celsius.
    void ValidateSettings();

    // "Velmora"; the long form adds " (" version, platform and configuration ")" and " - " caption.
    QString GetProgramTitle(bool ALongTitle) const;
    // "23.0 °C" (one decimal, the user's locale) and "45%".
    QString GetFormattedTemperature() const;
    QString GetFormattedHumidity() const;
    QString GetDeviceReportFilePath() const;
    QString GetISO17025ReportFilePath() const;
    bool GetIsUndefinedLocation() const;
    // The location names the maker's own site: it holds "marokin" and the maker's home country.
    static bool IsRestrictedLocation(const QString& ALocation);
    // 0 in internal mode, else 1.
    int GetManufacturerID() const;
    // With online mode on, the ERP client's connection test (ERPLink.h); otherwise true.
    bool CheckERPConnection() const;

    // Asks the environment server at AHost:APort (it pushes "temperature:humidity" when a client
    // connects). Returns an empty text and both values on success, else the error text; the two
    // values are changed together or not at all. Blocks for up to 500 ms to connect, 100 ms of
    // waiting for the reading and the disconnect.
    static QString GetEnvironmentInfo(const QString& AHost, int APort, double& ATemperature, double& AHumidity);
    // The parse of a received text: exactly two parts separated by ":", both invariant numbers.
    static QString ParseEnvironmentInfo(const QString& AText, double& ATemperature, double& AHumidity);
    // False when the environment server is off (no connection is made); otherwise reads
    // Temperature and Humidity from it and tells whether that worked.
    bool GetEnvironmentInfo();
    bool IsISO17025EnvironmentInfoInRange();
    QString GetEnvironmentInfoOutOfRangeErrorString() const;
    void UpdateDateTimePickerFormat();

    // --- internal mode
    // True only when the stored flag is set and InternalModeKey is the key built now for this
    // computer and Location (checked against its hash once it is stored hashed).
    bool InternalModeEnabled() const;
    // True stores the flag and the key for this computer and Location; false clears both.
    void SetInternalModeEnabled(bool AValue);
    // The key is written hashed in the settings password's form: a key set here, or read in clear
    // from an old file, is held in clear until the next write stores it hashed.
    const QString& InternalModeKey() const { return FInternalModeKey; }
    void SetInternalModeKey(const QString& AValue) { FInternalModeKey = AValue; }
    const TInternalModeKeyRule& InternalModeKeyRule() const { return FInternalModeKeyRule; }
    void SetInternalModeKeyRule(const TInternalModeKeyRule& AValue) { FInternalModeKeyRule = AValue; }
    // The computer the key is bound to: the operating system's computer name (at most 15
    // characters) unless set otherwise.
    const QString& ComputerName() const { return FComputerName; }
    void SetComputerName(const QString& AValue) { FComputerName = AValue.left(15); }
    static QString BuildInternalModeKey(const TInternalModeKeyRule& ARule, const QString& AComputerName,
                                        const QString& ALocation);

    // --- settings password, kept as "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>"
    // Hashes APassword with a new salt; an empty text removes the password.
    void SetProtectedSettingsPassword(const QString& APassword);
    // The stored form: a hash, empty, or (read from an old file) the password itself until the
    // next write stores it hashed.
    const QString& ProtectedSettingsPasswordStored() const { return FProtectedSettingsPassword; }
    // The check of the settings dialog: the entry's hash against the stored one (a stored text
    // that is no hash is compared as the password itself; no stored password accepts the empty entry).
    bool VerifySettingsPassword(const QString& AEntered) const;
    static QString HashSettingsPassword(const QString& APassword);
    static bool IsSettingsPasswordHash(const QString& AStored);
    static bool VerifySettingsPasswordText(const QString& AStored, const QString& AEntered);

    // --- owned companions
    TISO17025CalibrationData& ISO17025Calibration() { return *FISO17025Calibration; }
    TCalUsersList& CalUsers() { return *FCalUsers; }
    TRemoteServerAuthKeysList& RemoteServerAuthKeys() { return *FRemoteServerAuthKeys; }
    TToleranceFactors& Tolerances() { return *FTolerances; }
    TCustomFieldsList& CustomFields() { return *FCustomFields; }

    // --- options with behaviour
    TCalibrationMode CalibrationMode() const { return FCalibrationMode; }
    // Stores the value only when the stored internal-mode flag is set, else cmStandard.
    void SetCalibrationMode(TCalibrationMode AValue);
    // The stored flag or RunInAutomationMode.
    bool AutomationModeEnabled() const { return FAutomationModeEnabled || FRunInAutomationMode; }
    // Stores the value unless the program runs in command-line automation mode (then false).
    void SetAutomationModeEnabled(bool AValue) { FAutomationModeEnabled = FRunInAutomationMode ? false : AValue; }
    bool RunInAutomationMode() const { return FRunInAutomationMode; }
    void SetRunInAutomationMode(bool AValue) { FRunInAutomationMode = AValue; }
    const QString& CalibrationDateFormat() const { return FCalibrationDateFormat; }
    // Also rebuilds DateTimePickerFormat.
    void SetCalibrationDateFormat(const QString& AValue);
    const QString& DateTimePickerFormat() const { return FDateTimePickerFormat; }

    // --- plain options
    bool FoundLeftEnabled() const { return FFoundLeftEnabled; }
    void SetFoundLeftEnabled(bool AValue) { FFoundLeftEnabled = AValue; }
    bool SoundEnabled() const { return FSoundEnabled; }
    void SetSoundEnabled(bool AValue) { FSoundEnabled = AValue; }
    bool CustomSerialNumbersEnabled() const { return FCustomSerialNumbersEnabled; }
    void SetCustomSerialNumbersEnabled(bool AValue) { FCustomSerialNumbersEnabled = AValue; }
    const QString& Location() const { return FLocation; }
    void SetLocation(const QString& AValue) { FLocation = AValue; }
    bool ProtectedSettingsEnabled() const { return FProtectedSettingsEnabled; }
    void SetProtectedSettingsEnabled(bool AValue) { FProtectedSettingsEnabled = AValue; }
    const QString& ProgramCaption() const { return FProgramCaption; }
    void SetProgramCaption(const QString& AValue) { FProgramCaption = AValue; }
    bool ISO17025CalibrationEnabled() const { return FISO17025CalibrationEnabled; }
    void SetISO17025CalibrationEnabled(bool AValue) { FISO17025CalibrationEnabled = AValue; }
    bool ISO17025SpecificationsEnabled() const { return FISO17025SpecificationsEnabled; }
    void SetISO17025SpecificationsEnabled(bool AValue) { FISO17025SpecificationsEnabled = AValue; }
    TUserSignatureType UserSignatureType() const { return FUserSignatureType; }
    void SetUserSignatureType(TUserSignatureType AValue) { FUserSignatureType = AValue; }
    bool FrequencyTestsEnabled() const { return FFrequencyTestsEnabled; }
    void SetFrequencyTestsEnabled(bool AValue) { FFrequencyTestsEnabled = AValue; }
    bool GeneratePDFReportsEnabled() const { return FGeneratePDFReportsEnabled; }
    void SetGeneratePDFReportsEnabled(bool AValue) { FGeneratePDFReportsEnabled = AValue; }
    bool GenerateExcelReportsEnabled() const { return FGenerateExcelReportsEnabled; }
    void SetGenerateExcelReportsEnabled(bool AValue) { FGenerateExcelReportsEnabled = AValue; }
    const QString& DatabasePath() const { return FDatabasePath; }
    void SetDatabasePath(const QString& AValue) { FDatabasePath = AValue; }
    bool OverviewXMLReportEnabled() const { return FOverviewXMLReportEnabled; }
    void SetOverviewXMLReportEnabled(bool AValue) { FOverviewXMLReportEnabled = AValue; }
    const QString& OverviewXMLReportRun() const { return FOverviewXMLReportRun; }
    void SetOverviewXMLReportRun(const QString& AValue) { FOverviewXMLReportRun = AValue; }
    bool OverviewPDFReportEnabled() const { return FOverviewPDFReportEnabled; }
    void SetOverviewPDFReportEnabled(bool AValue) { FOverviewPDFReportEnabled = AValue; }
    bool UseFailSuffixForPDFReports() const { return FUseFailSuffixForPDFReports; }
    void SetUseFailSuffixForPDFReports(bool AValue) { FUseFailSuffixForPDFReports = AValue; }
    bool OnlineMode() const { return FOnlineMode; }
    void SetOnlineMode(bool AValue) { FOnlineMode = AValue; }
    const QString& OverviewPDFReportFormat() const { return FOverviewPDFReportFormat; }
    void SetOverviewPDFReportFormat(const QString& AValue) { FOverviewPDFReportFormat = AValue; }
    const QString& OverviewPDFReportFilePrefix() const { return FOverviewPDFReportFilePrefix; }
    void SetOverviewPDFReportFilePrefix(const QString& AValue) { FOverviewPDFReportFilePrefix = AValue; }
    const QString& OverviewPDFReportFolder() const { return FOverviewPDFReportFolder; }
    void SetOverviewPDFReportFolder(const QString& AValue) { FOverviewPDFReportFolder = AValue; }
    const QString& OverviewArchiveReportFolder() const { return FOverviewArchiveReportFolder; }
    void SetOverviewArchiveReportFolder(const QString& AValue) { FOverviewArchiveReportFolder = AValue; }
    double Temperature() const { return FTemperature; }
    void SetTemperature(double AValue) { FTemperature = AValue; }
    const QString& TemperatureUnit() const { return FTemperatureUnit; }
    void SetTemperatureUnit(const QString& AValue) { FTemperatureUnit = AValue; }
    double Humidity() const { return FHumidity; }
    void SetHumidity(double AValue) { FHumidity = AValue; }
    bool EnvironmentServerEnabled() const { return FEnvironmentServerEnabled; }
    void SetEnvironmentServerEnabled(bool AValue) { FEnvironmentServerEnabled = AValue; }
    const QString& EnvironmentServerHost() const { return FEnvironmentServerHost; }
    void SetEnvironmentServerHost(const QString& AValue) { FEnvironmentServerHost = AValue; }
    std::int32_t EnvironmentServerPort() const { return FEnvironmentServerPort; }
    void SetEnvironmentServerPort(std::int32_t AValue) { FEnvironmentServerPort = AValue; }
    double ISO17025TemperatureAverage() const { return FISO17025TemperatureAverage; }
    void SetISO17025TemperatureAverage(double AValue) { FISO17025TemperatureAverage = AValue; }
    double ISO17025TemperatureTolerance() const { return FISO17025TemperatureTolerance; }
    void SetISO17025TemperatureTolerance(double AValue) { FISO17025TemperatureTolerance = AValue; }
    double ISO17025HumidityAverage() const { return FISO17025HumidityAverage; }
    void SetISO17025HumidityAverage(double AValue) { FISO17025HumidityAverage = AValue; }
    double ISO17025HumidityTolerance() const { return FISO17025HumidityTolerance; }
    void SetISO17025HumidityTolerance(double AValue) { FISO17025HumidityTolerance = AValue; }
    bool WarmupEnabled() const { return FWarmupEnabled; }
    void SetWarmupEnabled(bool AValue) { FWarmupEnabled = AValue; }
    std::uint16_t WarmupTimeLimit() const { return FWarmupTimeLimit; } // seconds
    void SetWarmupTimeLimit(std::uint16_t AValue) { FWarmupTimeLimit = AValue; }
    float WarmupTemperatureLimit() const { return FWarmupTemperatureLimit; } // degrees Celsius
    void SetWarmupTemperatureLimit(float AValue) { FWarmupTemperatureLimit = AValue; }
    bool FirmwarePackageCheckForUpdates() const { return FFirmwarePackageCheckForUpdates; }
    void SetFirmwarePackageCheckForUpdates(bool AValue) { FFirmwarePackageCheckForUpdates = AValue; }
    const QString& FirmwarePackageFile() const { return FFirmwarePackageFile; }
    void SetFirmwarePackageFile(const QString& AValue) { FFirmwarePackageFile = AValue; }
    TFirmwareUpgradeMode FirmwareUpgradeMode() const { return FFirmwareUpgradeMode; }
    void SetFirmwareUpgradeMode(TFirmwareUpgradeMode AValue) { FFirmwareUpgradeMode = AValue; }
    bool RemoteServerEnabled() const { return FRemoteServerEnabled; }
    void SetRemoteServerEnabled(bool AValue) { FRemoteServerEnabled = AValue; }
    std::uint16_t RemoteServerPort() const { return FRemoteServerPort; }
    void SetRemoteServerPort(std::uint16_t AValue) { FRemoteServerPort = AValue; }
    bool PreparedByFieldEnabled() const { return FPreparedByFieldEnabled; }
    void SetPreparedByFieldEnabled(bool AValue) { FPreparedByFieldEnabled = AValue; }
    TSpecialCheck SpecialCheck() const { return FSpecialCheck; }
    void SetSpecialCheck(TSpecialCheck AValue) { FSpecialCheck = AValue; }
    bool MEMSTestEnabled() const { return FMEMSTestEnabled; }
    void SetMEMSTestEnabled(bool AValue) { FMEMSTestEnabled = AValue; }
    bool MEMSTestOneRangeAdjust() const { return FMEMSTestOneRangeAdjust; }
    void SetMEMSTestOneRangeAdjust(bool AValue) { FMEMSTestOneRangeAdjust = AValue; }
    double ToleranceWarningLimit() const { return FToleranceWarningLimit; } // percent of the tolerance
    void SetToleranceWarningLimit(double AValue) { FToleranceWarningLimit = AValue; }
    const QString& CustomLogoFilename() const { return FCustomLogoFilename; }
    void SetCustomLogoFilename(const QString& AValue) { FCustomLogoFilename = AValue; }
    bool AdvancedModeEnabled() const { return FAdvancedModeEnabled; }
    void SetAdvancedModeEnabled(bool AValue) { FAdvancedModeEnabled = AValue; }
    bool SimulationEnabled() const { return FSimulationEnabled; }
    void SetSimulationEnabled(bool AValue) { FSimulationEnabled = AValue; }
    bool LoggingEnabled() const { return FLoggingEnabled; }
    void SetLoggingEnabled(bool AValue) { FLoggingEnabled = AValue; }
    bool MeasurementStoringEnabled() const { return FMeasurementStoringEnabled; }
    void SetMeasurementStoringEnabled(bool AValue) { FMeasurementStoringEnabled = AValue; }
    bool ColorByPercentsEnabled() const { return FColorByPercentsEnabled; }
    void SetColorByPercentsEnabled(bool AValue) { FColorByPercentsEnabled = AValue; }
    bool CalibrationProcedureProfilingEnabled() const { return FCalibrationProcedureProfilingEnabled; }
    void SetCalibrationProcedureProfilingEnabled(bool AValue) { FCalibrationProcedureProfilingEnabled = AValue; }
    bool VerifySerialNumbersEnabled() const { return FVerifySerialNumbersEnabled; }
    void SetVerifySerialNumbersEnabled(bool AValue) { FVerifySerialNumbersEnabled = AValue; }
    bool UncertaintyCalculationLoggingEnabled() const { return FUncertaintyCalculationLoggingEnabled; }
    void SetUncertaintyCalculationLoggingEnabled(bool AValue) { FUncertaintyCalculationLoggingEnabled = AValue; }
    bool ISO17025MultimeterTestEnabled() const { return FISO17025MultimeterTestEnabled; }
    void SetISO17025MultimeterTestEnabled(bool AValue) { FISO17025MultimeterTestEnabled = AValue; }
    bool HighSampleRateCalibrationEnabled() const { return FHighSampleRateCalibrationEnabled; }
    void SetHighSampleRateCalibrationEnabled(bool AValue) { FHighSampleRateCalibrationEnabled = AValue; }
    bool ImprovedUncertaintyCalculationEnabled() const { return FImprovedUncertaintyCalculationEnabled; }
    void SetImprovedUncertaintyCalculationEnabled(bool AValue) { FImprovedUncertaintyCalculationEnabled = AValue; }
    bool CurrentClampCalibrationEnabled() const { return FCurrentClampCalibrationEnabled; }
    void SetCurrentClampCalibrationEnabled(bool AValue) { FCurrentClampCalibrationEnabled = AValue; }
    bool MarokinRestartEnabled() const { return FMarokinRestartEnabled; }
    void SetMarokinRestartEnabled(bool AValue) { FMarokinRestartEnabled = AValue; }
    bool AutoRestartAcquisitionEnabled() const { return FAutoRestartAcquisitionEnabled; }
    void SetAutoRestartAcquisitionEnabled(bool AValue) { FAutoRestartAcquisitionEnabled = AValue; }

private:
    std::unique_ptr<TISO17025CalibrationData> FISO17025Calibration;
    std::unique_ptr<TCalUsersList> FCalUsers;
    std::unique_ptr<TRemoteServerAuthKeysList> FRemoteServerAuthKeys;
    std::unique_ptr<TToleranceFactors> FTolerances;
    std::unique_ptr<TCustomFieldsList> FCustomFields;

    QString FComputerName;
    TInternalModeKeyRule FInternalModeKeyRule;

    bool FFoundLeftEnabled = false;
    bool FSoundEnabled = false;
    bool FCustomSerialNumbersEnabled = false;
    QString FLocation;
    bool FInternalModeEnabled = false;
    QString FInternalModeKey;
    // The last check of a hashed key: the stored hash, the key built then, and the answer.
    mutable std::mutex FInternalModeCheckLock;
    mutable QString FInternalModeCheckedHash;
    mutable QString FInternalModeCheckedKey;
    mutable bool FInternalModeCheckResult = false;
    bool FProtectedSettingsEnabled = false;
    QString FProtectedSettingsPassword;
    QString FProgramCaption;
    TCalibrationMode FCalibrationMode = cmStandard;
    bool FISO17025CalibrationEnabled = false;
    bool FISO17025SpecificationsEnabled = false;
    TUserSignatureType FUserSignatureType = ustNever;
    bool FFrequencyTestsEnabled = true;
    bool FGeneratePDFReportsEnabled = false;
    bool FGenerateExcelReportsEnabled = false;
    QString FDatabasePath;
    bool FOverviewXMLReportEnabled = false;
    QString FOverviewXMLReportRun;
    bool FOverviewPDFReportEnabled = false;
    bool FUseFailSuffixForPDFReports = false;
    QString FCalibrationDateFormat;
    QString FDateTimePickerFormat;
    bool FOnlineMode = false;
    QString FOverviewPDFReportFormat;
    QString FOverviewPDFReportFilePrefix;
    QString FOverviewPDFReportFolder;
    QString FOverviewArchiveReportFolder;
    double FTemperature = 23.0;
    QString FTemperatureUnit;
    double FHumidity = 45.0;
    bool FEnvironmentServerEnabled = false;
    QString FEnvironmentServerHost;
    std::int32_t FEnvironmentServerPort = 5001;
    double FISO17025TemperatureAverage = 23.0;
    double FISO17025TemperatureTolerance = 2.5;
    double FISO17025HumidityAverage = 45.0;
    double FISO17025HumidityTolerance = 33.0;
    bool FWarmupEnabled = false;
    std::uint16_t FWarmupTimeLimit = 300;
    float FWarmupTemperatureLimit = 30.0f;
    bool FFirmwarePackageCheckForUpdates = false;
    QString FFirmwarePackageFile;
    TFirmwareUpgradeMode FFirmwareUpgradeMode = fumUpgradeAndDowngrade;
    bool FRemoteServerEnabled = false;
    std::uint16_t FRemoteServerPort = 3239;
    bool FAutomationModeEnabled = false;
    bool FRunInAutomationMode = false;
    bool FPreparedByFieldEnabled = false;
    TSpecialCheck FSpecialCheck = scDisabled;
    bool FMEMSTestEnabled = false;
    bool FMEMSTestOneRangeAdjust = false;
    double FToleranceWarningLimit = 70.0;
    QString FCustomLogoFilename;
    bool FAdvancedModeEnabled = false;
    bool FSimulationEnabled = false;
    bool FLoggingEnabled = false;
    bool FMeasurementStoringEnabled = false;
    bool FColorByPercentsEnabled = false;
    bool FCalibrationProcedureProfilingEnabled = false;
    bool FVerifySerialNumbersEnabled = false;
    bool FUncertaintyCalculationLoggingEnabled = false;
    bool FISO17025MultimeterTestEnabled = false;
    bool FHighSampleRateCalibrationEnabled = true;
    bool FImprovedUncertaintyCalculationEnabled = false;
    bool FCurrentClampCalibrationEnabled = false;
    bool FMarokinRestartEnabled = false;
    bool FAutoRestartAcquisitionEnabled = true;
};

// The registered options object; EAssertionFailed "CalOptions object is not assigned." when none is.
TCalOptions& CalOptions();
// Registers the options object (nullptr clears the registration); the owner keeps it alive.
void SetCalOptions(TCalOptions* AOptions);
bool IsCalOptionsAssigned();

} // namespace velmora::core
