// What the settings dialog's tests share: a scratch program folder, fresh options and instrument
// sets, recorded dialogs answered from a script (the default once the script is used up), access
// codes of the test's own (their hashes made once), a scripted code prompt and a recording sleeper,
// and clicks on check rows and list rows as the operator makes them.
#pragma once

#include "app/settings/ExternalDevicesSettingsFrameUnit.h"
#include "app/settings/SettingsRows.h"
#include "app/settings/SettingsUnit.h"
#include "app/services/SettingsFileUpdate.h"
#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/options/CalOptionsUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "support/QtPrinters.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::app::settingstests {

// The test's access codes, one per gate in gate order.
inline const QString SettingsTestCodes[4] = {QStringLiteral("Inner-Gate7"), QStringLiteral("Robot-Gate7"),
                                             QStringLiteral("Iso-Gate7"), QStringLiteral("Better-Gate7")};

// The loader answers by entry name, so the order in which Load asks does not matter, and a name it
// does not know gets a null string. The object is built on the first call and then shared by the
// tests of the process, so it must stay constant.
inline const TSettingsAccess& SettingsTestAccess()
{
    static const TSettingsAccess access = TSettingsAccess::Load([](const QString& AName) {
        // The gate value is also the index into SettingsTestCodes, so the gates must run from 0 to
        // 3 without a gap; one more gate needs one more code.
        for (int gate = sgInternalMode; gate <= sgImprovedUncertainty; ++gate)
            if (AName == TSettingsAccess::CodeEntryName(static_cast<TSettingsGate>(gate)))
                return core::TCalOptions::HashSettingsPassword(SettingsTestCodes[gate]);
        // Written small on purpose: the first test reads this letter back as 'Q'.
        if (AName == TSettingsAccess::RevealFirstEntryName())
            return QStringLiteral("q");
        if (AName == TSettingsAccess::RevealSecondEntryName())
            return QStringLiteral("W");
        return QString();
    });
    return access;
}

struct TSettingsTestDialog {
    QString Message;
    core::TMsgDlgType Type = core::mtCustom;
};

// A file read through FileTargets() and an OK through FormTargets() both change these members, so
// the object must outlive a form opened on it.
struct TSettingsTestObjects {
    core::TCalOptions Options;
    instruments::TStandardExternalDevices Standard;
    instruments::THighCurrentExternalDevices HighCurrent;

    TSettingsFileTargets FileTargets() { return TSettingsFileTargets{Standard, HighCurrent, Options, {}}; }
    TSettingsFormTargets FormTargets() { return TSettingsFormTargets{Options, Standard, HighCurrent}; }
};

class SettingsFormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The options are reached through a global pointer as well, so this has to point at the
        // same set the form edits.
        core::SetCalOptions(&FObjects->Options);
        // With an empty location OK raises a warning dialog, which would disturb tests that are
        // about something else. Internal mode also depends on this name and the computer's.
        FObjects->Options.SetLocation(QStringLiteral("Lab 3"));
        FObjects->Options.SetComputerName(QStringLiteral("BENCH-07"));
        // The hook holds this fixture's address, which is why TearDown must remove it.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs.push_back({AMessage, AType});
            if (FAnswers.empty())
                return ADefault;
            const core::TModalResult answer = FAnswers.front();
            FAnswers.pop_front();
            return answer;
        });
    }
    void TearDown() override
    {
        // The form goes first, while the options and the dialog hook it may use are still in
        // place.
        FForm.reset();
        core::SetMessageDialogHook({});
        core::SetCalOptions(nullptr);
    }

    TSettingsForm& OpenForm()
    {
        // A second call replaces the form, so a reference returned by an earlier call is dead from
        // here on.
        FForm = std::make_unique<TSettingsForm>(FObjects->FormTargets(), SettingsTestAccess());
        FForm->FCodePrompt = [this](QString& AEntered) {
            ++FPrompts;
            // An empty queue and a queued nullopt both act as Cancel; the nullopt is used up, and
            // the prompt is counted in either case.
            if (FCodes.empty() || !FCodes.front()) {
                if (!FCodes.empty())
                    FCodes.pop_front();
                return false;
            }
            AEntered = *FCodes.front();
            FCodes.pop_front();
            return true;
        };
        FForm->FSleeper = [this](int AMilliseconds) { FSleeps.push_back(AMilliseconds); };
        FForm->FLoginUser = [this](QString& AEmail, QString& ADisplayName) {
            if (FLoginEmail.isEmpty())
                return false;
            AEmail = FLoginEmail;
            ADisplayName = FLoginName;
            return true;
        };
        // The hooks are set before this call, so whatever the opening triggers already meets the
        // scripted ones.
        FForm->InitForm();
        return *FForm;
    }

    // A click on a check row: the switch flips, then its handler runs.
    static void Click(controls::TKVButtonPropertyItem* ARow)
    {
        // The handler looks at the new state and may turn it back, as it does after a wrong code.
        // Neither step asks whether the row is visible, so hidden rows can be clicked too.
        ARow->DefaultButton()->Toggle();
        if (ARow->OnButtonClick)
            ARow->OnButtonClick(ARow, ARow->DefaultButton());
    }
    // The operator picks a row of a list.
    static void Choose(controls::TKVComboBoxPropertyItem* ARow, int AIndex)
    {
        ARow->ComboBox()->SetItemIndex(AIndex);
        // Qt sends activated for a user's pick but not for an index set in code, so it is emitted
        // by hand.
        Q_EMIT ARow->ComboBox()->activated(AIndex);
    }
    static bool Checked(const controls::TKVButtonPropertyItem* ARow) { return SettingsRowChecked(ARow); }
    static QString Text(const controls::TKVEditPropertyItem* ARow) { return SettingsRowText(ARow); }
    static void Type(controls::TKVEditPropertyItem* ARow, const QString& AText) { SetSettingsRowText(ARow, AText); }

    QString SettingsFile() const { return FDir.filePath(QStringLiteral("Settings.xml")); }
    QByteArray FileBytes() const
    {
        QFile file(SettingsFile());
        // The marker keeps a file that cannot be opened apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    bool WriteFile(TSettingsTestObjects& AObjects)
    {
        return UpdateSettingsFile(true, SettingsFile(), AObjects.FileTargets());
    }
    bool ReadFile(TSettingsTestObjects& AObjects)
    {
        return UpdateSettingsFile(false, SettingsFile(), AObjects.FileTargets());
    }
    QStringList Messages() const
    {
        QStringList messages;
        for (const TSettingsTestDialog& dialog : FDialogs)
            messages << dialog.Message;
        return messages;
    }
    // Internal mode on for this computer and location (the options' own rule).
    void SwitchInternalModeOn() { FObjects->Options.SetInternalModeEnabled(true); }

    QTemporaryDir FDir;
    // Needs FDir declared above it for the path; destruction runs the other way round, so the
    // directory is removed last.
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<TSettingsTestObjects> FObjects = std::make_unique<TSettingsTestObjects>();
    std::unique_ptr<TSettingsForm> FForm;
    std::vector<TSettingsTestDialog> FDialogs;
    std::deque<core::TModalResult> FAnswers;
    std::deque<std::optional<QString>> FCodes; // nullopt: Cancel
    int FPrompts = 0;
    std::vector<int> FSleeps;
    QString FLoginEmail;
    QString FLoginName;
};

} // namespace velmora::app::settingstests
