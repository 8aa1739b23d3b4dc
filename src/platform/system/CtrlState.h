// Whether the Ctrl key is held at this moment (asked of the window system, not taken from the last
// input event). The default asks Qt; tests install the recording fake. Thread-safe to install;
// the Qt query belongs to the user-interface thread.
#pragma once

#include <memory>

namespace velmora::platform {

class ICtrlState {
public:
    virtual ~ICtrlState();
    virtual bool IsCtrlHeld() = 0;
};

// Answers Held and counts the questions.
class TRecordingCtrlState : public ICtrlState {
public:
    bool IsCtrlHeld() override
    {
        ++Queries;
        return Held;
    }
    bool Held = false;
    int Queries = 0;
};

// The installed state; Qt's keyboard query until something else is installed.
ICtrlState& CtrlState();
// Installs AState (nullptr restores Qt's); returns the previous one.
std::shared_ptr<ICtrlState> SetCtrlState(std::shared_ptr<ICtrlState> AState);

} // namespace velmora::platform
