#include "platform/system/CtrlState.h"

#include <QGuiApplication>

#include <mutex>

namespace velmora::platform {

ICtrlState::~ICtrlState() = default;

namespace {

class TQtCtrlState : public ICtrlState {
public:
    bool IsCtrlHeld() override
    {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return false;
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    }
};

std::mutex GCtrlStateLock;
std::shared_ptr<ICtrlState> GCtrlState; // guarded by GCtrlStateLock

} // namespace

ICtrlState& CtrlState()
{
    std::lock_guard<std::mutex> lock(GCtrlStateLock);
    if (!GCtrlState)
        GCtrlState = std::make_shared<TQtCtrlState>();
    return *GCtrlState;
}

std::shared_ptr<ICtrlState> SetCtrlState(std::shared_ptr<ICtrlState> AState)
{
    std::lock_guard<std::mutex> lock(GCtrlStateLock);
    std::shared_ptr<ICtrlState> previous = std::move(GCtrlState);
    GCtrlState = std::move(AState);
    return previous;
}

} // namespace velmora::platform
