// The program's application object: an exception that escapes an event handler is shown to the
// operator as an error message (and logged) and the event loop goes on.
#pragma once

#include <QApplication>

#include <functional>

namespace velmora::app {

class TVelmoraApplication : public QApplication {
public:
    TVelmoraApplication(int& AArgc, char** AArgv);
    bool notify(QObject* AReceiver, QEvent* AEvent) override;

    // Runs ADeliver; an exception out of it becomes an error message with its text (logged with
    // the receiver's class) and the answer false.
    static bool DeliverShowingErrors(QObject* AReceiver, const std::function<bool()>& ADeliver);
};

} // namespace velmora::app
