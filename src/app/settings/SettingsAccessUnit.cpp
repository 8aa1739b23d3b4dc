/*
 * Supplies the codes that open four gated switches and the two reveal letters, each from the
 * installation's own value or a built-in one. Load asks a lookup given by the caller and stores
 * the outcome in a TSettingsAccess. CheckCode works on that copy alone, so a changed deployment
 * value takes effect only after another Load. The gate's number indexes the hash table, the name
 * table and CodeHashes alike.
 */
#include "app/settings/SettingsAccessUnit.h"

#include "core/options/CalOptionsUnit.h"

namespace velmora::app {

namespace {

// The delivered codes, hashed (pbkdf2-sha256, 100000 iterations); the texts are not kept here.
const char* const KSettingsAccessDeliveredHashes[4] = {
    "pbkdf2-sha256$100000$XqkXWl3UUG86TUkD3kRC9Q==$mAXzhaZGhRx5T8iDWM3QHfx9dlfRDrnxupWZIpDg5UA=",
    "pbkdf2-sha256$100000$9hqHdUgEBL765LaRHIrPWw==$DPBKGJZ/Ue7DXOQueyGhy5h0R8t4cGKzHON2SmozfxA=",
    "pbkdf2-sha256$100000$3AVPK6gAKpsUJXd7Ir+bxg==$vDCf3n0lDYvOzrHUWoav/E9qcz4egri/odCrkyStML4=",
    "pbkdf2-sha256$100000$Zz3lWO58higxnZLQPELpOQ==$8OMaSgnWcQiENNr8gGoqpD4cGpM3aePzzGihjhcICCM=",
};
// Same order as TSettingsGate: sgISO17025 is 2 and picks "ISO17025AccessCode". Reordering one
// table alone would pair a gate with another gate's code.
const char* const KSettingsAccessEntryNames[4] = {"InternalModeAccessCode", "AutomationModeAccessCode",
                                                  "ISO17025AccessCode", "ImprovedUncertaintyAccessCode"};

// " k " gives 'K'; an empty text, "KV", "7" or a letter outside Latin-1, whose toLatin1 is 0,
// gives ADefault.
QChar SettingsRevealLetter(const QString& AValue, QChar ADefault)
{
    const QString text = AValue.trimmed();
    if (text.size() == 1 && text.at(0).isLetter() && text.at(0).toLatin1() != 0)
        return text.at(0).toUpper();
    return ADefault;
}

} // namespace

QString TSettingsAccess::CodeEntryName(TSettingsGate AGate)
{
    return QString::fromLatin1(KSettingsAccessEntryNames[AGate]);
}

QString TSettingsAccess::DeliveredCodeHash(TSettingsGate AGate)
{
    return QString::fromLatin1(KSettingsAccessDeliveredHashes[AGate]);
}

TSettingsAccess TSettingsAccess::Load(const std::function<QString(const QString& AName)>& ADeploymentValue)
{
    TSettingsAccess access;
    for (int gate = sgInternalMode; gate <= sgImprovedUncertainty; ++gate) {
        const auto g = static_cast<TSettingsGate>(gate);
        // An empty std::function would throw when called, so without a lookup the value stays
        // empty and the delivered hash applies.
        const QString value = ADeploymentValue ? ADeploymentValue(CodeEntryName(g)).trimmed() : QString();
        // A non-empty value that is not a hash is still stored, so CheckCode refuses that gate
        // instead of falling back to the delivered code.
        access.CodeHashes[gate] = value.isEmpty() ? DeliveredCodeHash(g) : value;
    }
    access.RevealFirst =
        SettingsRevealLetter(ADeploymentValue ? ADeploymentValue(RevealFirstEntryName()) : QString(), QLatin1Char('K'));
    access.RevealSecond = SettingsRevealLetter(ADeploymentValue ? ADeploymentValue(RevealSecondEntryName()) : QString(),
                                               QLatin1Char('V'));
    return access;
}

bool TSettingsAccess::CheckCode(TSettingsGate AGate, const QString& AEntered) const
{
    const QString& stored = CodeHashes[AGate];
    // Only a hash is accepted: the verification would compare any other stored text as the code.
    if (AEntered.isEmpty() || !core::TCalOptions::IsSettingsPasswordHash(stored))
        return false;
    return core::TCalOptions::VerifySettingsPasswordText(stored, AEntered);
}

} // namespace velmora::app
