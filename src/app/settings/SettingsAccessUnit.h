// The access codes of the settings dialog's four gated switches and the two letters of its
// reveal sequence. Codes are known only as PBKDF2 hashes in the settings password's form: an
// installation gives its own in "Deployment.xml", otherwise the delivered code's hash below
// applies. An entered code is checked through the options' password verification, never
// compared as text. User-interface thread only.
#pragma once

#include <QString>

#include <functional>

namespace velmora::app {

enum TSettingsGate : int { sgInternalMode, sgAutomationMode, sgISO17025, sgImprovedUncertainty };

struct TSettingsAccess {
    // One stored hash per gate, in TSettingsGate order. A stored text that is not a hash opens
    // nothing: an installation that wrote a code in clear has to hash it first.
    QString CodeHashes[4];
    // The two reveal letters, upper case ('A'..'Z').
    QChar RevealFirst;
    QChar RevealSecond;

    // The deployment entry that holds each code's hash and each reveal letter.
    static QString CodeEntryName(TSettingsGate AGate);
    static QString RevealFirstEntryName() { return QStringLiteral("SettingsRevealFirstKey"); }
    static QString RevealSecondEntryName() { return QStringLiteral("SettingsRevealSecondKey"); }
    // The delivered hash of a gate's code.
    static QString DeliveredCodeHash(TSettingsGate AGate);

    // The deployment values where present (empty: absent), else the delivered ones. A reveal
    // entry counts when it is one letter.
    static TSettingsAccess Load(const std::function<QString(const QString& AName)>& ADeploymentValue);

    // The entered text is the gate's code, as a whole and with its letter case.
    bool CheckCode(TSettingsGate AGate, const QString& AEntered) const;
};

} // namespace velmora::app
