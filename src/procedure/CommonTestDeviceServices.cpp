// The test device's services around the test loop: instrument needs, operator warnings and checks
// before a run, the preparation's error text, the group details and the remote current-test reply.
#include "procedure/CommonTestDeviceUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/options/CalOptionsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/CustomSerialNumbersDict.h"
#include "procedure/DeviceModuleUnit.h"

#include <algorithm>

namespace velmora::procedure {

namespace {

// Answers what the test loop and its callers ask about the modules before, during and after a run.
// Instrument needs and supported types are worked out from the enabled modules, while warnings,
// hardware version changes and the group details go over all modules the device owns. The operator
// checks collect one message for the whole device and ask at most once. The remote reply reads the
// state that PublishCurrentTest stored, under the same mutex, and does not touch the running test
// itself.
const QString ServicesCRLF = QStringLiteral("\r\n");

// Takes the query as a member function pointer, so the instrument questions below share one loop.
// The search stops at the first module that answers true, and an empty list gives false.
bool AnyEnabledModuleNeeds(const std::vector<TDeviceModule*>& AModules, bool (TDeviceModule::*ANeed)() const)
{
    return std::any_of(AModules.begin(), AModules.end(), [ANeed](const TDeviceModule* AModule) {
        return (AModule->*ANeed)();
    });
}

// The words are part of the remote reply, so changing one changes what the remote side receives. A
// value outside the three cases gives a null string.
QString TestStatusReplyText(TTestStatus AStatus)
{
    switch (AStatus) {
    case tsWaiting:
        return QStringLiteral("WAITING");
    case tsWorking:
        return QStringLiteral("WORKING");
    case tsDone:
        return QStringLiteral("DONE");
    }
    return QString();
}

QString TestResultReplyText(TTestResult AResult)
{
    switch (AResult) {
    case trNone:
        return QStringLiteral("NONE");
    case trPass:
        return QStringLiteral("PASS");
    case trFail:
        return QStringLiteral("FAIL");
    case trWarn:
        return QStringLiteral("WARNING");
    }
    return QString();
}

// Each text is seven characters wide, with the blanks for trNone matching " Passed" and "WARNING",
// so the columns after it in the details list stay aligned. Keep that width when a text changes.
QString TestResultDetailsText(TTestResult AResult)
{
    switch (AResult) {
    case trPass:
        return QStringLiteral(" Passed");
    case trFail:
        return QStringLiteral(" FAILED");
    case trWarn:
        return QStringLiteral("WARNING");
    case trNone:
        break;
    }
    return QString(7, QLatin1Char(' '));
}

} // namespace

bool TTestDevice::NeedsDuvEzi() const { return AnyEnabledModuleNeeds(FEnabledModules, &TDeviceModule::NeedsDuvEzi); }

bool TTestDevice::NeedsSigGen() const { return AnyEnabledModuleNeeds(FEnabledModules, &TDeviceModule::NeedsSigGen); }

bool TTestDevice::NeedsMultimeter() const
{
    return AnyEnabledModuleNeeds(FEnabledModules, &TDeviceModule::NeedsMultimeter);
}

bool TTestDevice::NeedsChromaSigGen() const
{
    return AnyEnabledModuleNeeds(FEnabledModules, &TDeviceModule::NeedsChromaSigGen);
}

bool TTestDevice::NeedsTDKSigGen() const
{
    return AnyEnabledModuleNeeds(FEnabledModules, &TDeviceModule::NeedsTDKSigGen);
}

bool TTestDevice::NeedsRefMultimeter() const
{
    return AnyEnabledModuleNeeds(FEnabledModules, &TDeviceModule::NeedsRefMultimeter);
}

bool TTestDevice::NeedsUUTMultimeter() const
{
    return AnyEnabledModuleNeeds(FEnabledModules, &TDeviceModule::NeedsUUTMultimeter);
}

// The first enabled module that needs an adapter decides. With answers catNone, X, Y in list order
// the result is X, and Y is never asked for.
instruments::TChargeAdapterType TTestDevice::NeedsChargeAdapterType() const
{
    for (const TDeviceModule* module : FEnabledModules) {
        const instruments::TChargeAdapterType type = module->NeedsChargeAdapterType();
        if (type != instruments::catNone)
            return type;
    }
    return instruments::catNone;
}

// One unsupporting module is enough for a refusal, since the same board type has to suit all
// enabled modules. With no enabled modules the answer is true.
bool TTestDevice::SupportsDuvEziType(instruments::TDuvEziType AType) const
{
    return std::all_of(FEnabledModules.begin(), FEnabledModules.end(), [AType](const TDeviceModule* AModule) {
        std::vector<instruments::TDuvEziType> types;
        AModule->GetSupportedDuvEziTypes(types);
        return std::find(types.begin(), types.end(), AType) != types.end();
    });
}

bool TTestDevice::SupportsFlukeSigGenType(instruments::TFlukeSubType AType) const
{
    // In simulation the subtype lists of the modules are not consulted, and any type is accepted.
    if (core::CalOptions().SimulationEnabled())
        return true;
    return std::all_of(FEnabledModules.begin(), FEnabledModules.end(), [AType](const TDeviceModule* AModule) {
        std::vector<instruments::TFlukeSubType> types;
        AModule->GetSupportedFlukeSubTypes(types);
        return std::find(types.begin(), types.end(), AType) != types.end();
    });
}

void TTestDevice::UpdateChargeAdapterMode(TTestGroupType AGroup)
{
    // Without a module that needs an adapter the board is left untouched, so its mode is not
    // switched for devices that have no use for it.
    if (NeedsChargeAdapterType() == instruments::catNone)
        return;
    // Any group other than tgCharge selects the bypass, so calling this for each group also
    // switches the adapter back out after the charge tests. A missing board is skipped silently.
    if (instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard())
        board->EnableChargeAdapterMode(AGroup == tgCharge ? instruments::caCharge : instruments::caBypass);
}

// Returns true when the run should not go on, that is when the dialog ends with anything but
// Ignore. No warnings means no dialog and false. Note that CheckSupportedVersion uses the opposite
// sense, where true means continue.
bool TTestDevice::DisplayUserWarnings()
{
    QString message;
    for (const auto& module : FModules) {
        QStringList warnings;
        module->GetUserWarnings(warnings);
        if (warnings.isEmpty())
            continue;
        core::AppendWithSeparator(message, QStringLiteral("Module ") + module->ModuleName() + QLatin1Char(':'),
                                  QStringLiteral("\r\r\n"));
        for (const QString& warning : warnings)
            core::AppendWithSeparator(message, warning, ServicesCRLF);
    }
    if (message.isEmpty())
        return false;
    return core::ShowMessageDialog(message, core::mtWarning, {core::mbAbort, core::mbIgnore}, core::mrIgnore,
                                   core::sfNone)
           != core::mrIgnore;
}

// Reports a conflict between modules that share the signal generator but need different output
// settings. The text is empty when they agree. Modules A and B grounded with C not grounded give
// "Grounded: A, B" and "Not grounded: C".
QString TTestDevice::CheckGroundedSignalGenerator() const
{
    QString grounded;
    QString notGrounded;
    for (const TDeviceModule* module : FEnabledModules) {
        // A module that does not use the generator has no say in its output setting and must not
        // cause a conflict.
        if (!module->NeedsSigGen())
            continue;
        core::AppendWithSeparator(module->NeedsGroundedCalibrator() ? grounded : notGrounded, module->ModuleName(),
                                  QStringLiteral(", "));
    }
    if (grounded.isEmpty() || notGrounded.isEmpty())
        return QString();
    return QStringLiteral("Modules require different signal generator output setting:") + ServicesCRLF
           + QStringLiteral(" - Grounded: ") + grounded + ServicesCRLF + QStringLiteral(" - Not grounded: ")
           + notGrounded + ServicesCRLF + ServicesCRLF
           + QStringLiteral("It is recommended that those groups of modules are connected and calibrated seperately.")
           + ServicesCRLF;
}

// Works in two rounds over the same module call: the first passes false and gathers the texts for
// the question, the second passes true after the operator has agreed. Returns true when nothing
// needs changing or the changes were accepted, and false when the operator declined.
bool TTestDevice::CheckSupportedVersion()
{
    QString message;
    bool changes = false;
    for (std::size_t i = 0; i < FModules.size(); ++i) {
        QString text;
        if (!FModules[i]->GetHWVersionChangeNeeded(text, false))
            continue;
        changes = true;
        if (!message.isEmpty())
            message += ServicesCRLF + ServicesCRLF;
        // Module numbers shown to the operator start at one, so index 0 appears as "Module 1".
        message += QStringLiteral("-- Module %1 (%2) --").arg(i + 1).arg(FModules[i]->ModuleName()) + ServicesCRLF
                   + text;
    }
    if (!changes)
        return true;
    message += ServicesCRLF + ServicesCRLF + QStringLiteral("Perform required changes?");
    if (core::ShowMessageDialog(message, core::mtWarning, core::mbYesNo, core::mrYes, core::sfNone) != core::mrYes)
        return false;
    // The second round visits all modules again, including those that reported no change. The
    // texts were already shown, so they are dropped here.
    for (const auto& module : FModules) {
        QString text;
        module->GetHWVersionChangeNeeded(text, true);
    }
    return true;
}

// Joins the collected errors one per line. The fallback makes sure a caller always has something
// to show, even when a failure left no text behind.
QString TTestDevice::ErrorStr() const
{
    const QString text = FErrorList.join(ServicesCRLF);
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

// Builds one block per module: a header with index, name and serial number, a line for each shown
// test of the group, and a dashed rule. Modules without a shown test leave no trace in the list.
QStringList TTestDevice::GetTestGroupDetails(TTestGroupType AGroup) const
{
    const bool byPercents = core::CalOptions().ColorByPercentsEnabled();
    QStringList lines;
    for (const auto& module : FModules) {
        lines << module->LongIdx() + QStringLiteral(": ") + module->ModuleName() + QStringLiteral(" (")
                     + CustomSerialNumbers().GetCustomSerialNumber(module->SerialNumber()) + QLatin1Char(')');
        const auto channelCount = static_cast<std::int32_t>(module->ModuleChannels().size());
        bool added = false;
        for (const auto& test : module->Tests()) {
            const TTestResult result = test->TestResult();
            // Colouring by percents lists passed tests too, as their tolerance use is of interest.
            // Otherwise just failures and warnings appear. A test with result trNone is left out
            // in both modes.
            const bool shown = byPercents ? result != trNone : (result == trFail || result == trWarn);
            if (test->TestGroupType() != AGroup || !shown)
                continue;
            // Twelve blanks indent the line below the module header. A percentage adds a
            // ten-character number and " %", so 87.4 is shown as "87 %" ending in column 24.
            QString line(12, QLatin1Char(' '));
            if (test->HasPercentOfTolerance())
                line += QString::asprintf("%10.0f", test->PercentOfTolerance()) + QStringLiteral(" %");
            core::AppendWithSeparator(line, TestResultDetailsText(result), QStringLiteral(" "));
            // The channel is named when the module has more than one. Index 0 of four channels
            // reads "CH: 1/4".
            if (channelCount > 1)
                core::AppendWithSeparator(
                    line, QStringLiteral("- CH: %1/%2").arg(test->ModuleChIndex() + 1).arg(channelCount),
                    QStringLiteral(" "));
            core::AppendWithSeparator(line, QStringLiteral("- ") + test->XMLName(), QStringLiteral(" "));
            const QString description = test->Description();
            if (!description.isEmpty())
                core::AppendWithSeparator(line, QStringLiteral("| ") + description, QStringLiteral(" "));
            const QString detail = test->ResultDetail();
            if (!detail.isEmpty())
                core::AppendWithSeparator(line, QStringLiteral("| ") + detail, QStringLiteral(" "));
            lines << line;
            added = true;
        }
        // When no test was added, the last entry is still the header written above, so removing it
        // drops the whole block. This holds as long as the header stays a single list entry.
        if (added)
            lines << QString(53, QLatin1Char('-'));
        else
            lines.removeLast();
    }
    return lines;
}

// Fills the reply document that the caller has already started. If the response node is missing,
// nothing is written.
void TTestDevice::GetCurrentTestInfo(core::TXMLSetup& AReply) const
{
    core::PVzNode protocol = AReply.FindNode(AReply.StartNode(), QStringLiteral("Velmora"));
    core::PVzNode response = AReply.FindNode(protocol, QStringLiteral("response"));
    if (response == nullptr)
        return;
    // Both nodes are created before the state is looked at, so a reply without a current test
    // still contains an empty test node.
    core::PVzNode data = AReply.CreateNode(response, QStringLiteral("data"));
    core::PVzNode test = AReply.CreateNode(data, QStringLiteral("test"), true);

    // The lock is held for all the writes, so the values in one reply belong to the same published
    // state and cannot mix two tests.
    const std::lock_guard<std::mutex> lock(FSync);
    const TCurrentTestState& state = FCurrentTestState;
    if (!state.Assigned)
        return;
    AReply.WriteString(test, QStringLiteral("name"), state.Name, QString());
    AReply.WriteString(test, QStringLiteral("status"), TestStatusReplyText(state.Status), QString());
    AReply.WriteString(test, QStringLiteral("result"), TestResultReplyText(state.Result), QString());
    // The fields below describe a range test. For other tests the reply ends with name, status and
    // result.
    if (!state.IsRangeTest)
        return;
    // Optional settings are written when their Has flag is set. A missing element therefore means
    // that the test has no such setting, not that its index is zero.
    if (state.HasMeasurementType)
        AReply.WriteInteger(test, QStringLiteral("measurement_idx"), state.MeasurementTypeIndex, -1);
    AReply.WriteString(test, QStringLiteral("range"), state.Range, QString());
    AReply.WriteInteger(test, QStringLiteral("samplerate"), state.SampleRate, -1);
    if (state.HasInputType)
        AReply.WriteInteger(test, QStringLiteral("input_type_idx"), state.InputTypeIndex, -1);
    if (state.HasLPFilter)
        AReply.WriteInteger(test, QStringLiteral("LP_filter_idx"), state.LPFilterIndex, -1);
    if (state.HasHPFilter)
        AReply.WriteInteger(test, QStringLiteral("HP_filter_idx"), state.HPFilterIndex, -1);
    if (state.HasBivane)
        AReply.WriteString(test, QStringLiteral("bivane"),
                           state.Bivane ? QStringLiteral("Enabled") : QStringLiteral("Disabled"), QString());
}

} // namespace velmora::procedure
