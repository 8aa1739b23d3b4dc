/*
 * Puts a catch-all around Qt's event delivery: each event goes through notify(), which passes the
 * base class's delivery as a callable to the static DeliverShowingErrors(), and what that throws
 * is logged under the receiver's class name and then shown in a dialog. Being static and taking a
 * callable, the helper also serves code that is not an event handler.
 */
#include "app/main/VelmoraApplication.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Exception.h"

#include <exception>

namespace velmora::app {

namespace {

void VelmoraApplicationShowError(QObject* AReceiver, const QString& AText)
{
    const QString receiver = AReceiver && AReceiver->metaObject() ? QString::fromLatin1(AReceiver->metaObject()->className())
                                                                  : QStringLiteral("?");
    // Logged before the dialog, so the entry exists even when showing the dialog fails.
    core::LogError(core::TExtendedLogData::CreateForClass(QStringLiteral("TVelmoraApplication"), QStringLiteral("notify")),
                   receiver + QStringLiteral(": ") + AText);
    try {
        core::ShowMessageDialog(AText, core::mtError, {core::mbOK}, core::mrOk, core::sfNone);
    } catch (...) {
        // A failing error dialog must not end the event loop either.
    }
}

} // namespace

TVelmoraApplication::TVelmoraApplication(int& AArgc, char** AArgv) : QApplication(AArgc, AArgv) {}

bool TVelmoraApplication::notify(QObject* AReceiver, QEvent* AEvent)
{
    return DeliverShowingErrors(AReceiver, [&]() { return QApplication::notify(AReceiver, AEvent); });
}

bool TVelmoraApplication::DeliverShowingErrors(QObject* AReceiver, const std::function<bool()>& ADeliver)
{
    try {
        return ADeliver();
    } catch (const core::Exception& error) {
        VelmoraApplicationShowError(AReceiver, error.Message());
    } catch (const std::exception& error) {
        VelmoraApplicationShowError(AReceiver, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        VelmoraApplicationShowError(AReceiver, QStringLiteral("Unknown exception"));
    }
    // Reached only after an exception; Qt sees an event that was not handled.
    return false;
}

} // namespace velmora::app
