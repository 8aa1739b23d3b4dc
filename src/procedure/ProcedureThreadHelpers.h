// What the procedure engine's threads share: work handed to the user interface thread whose
// exception comes back to the thread that handed it over (the synchroniser itself keeps such
// exceptions to the application's handler), and the message text of any caught exception.
#pragma once

#include "core/runtime/Exception.h"
#include "core/threads/ThreadEx.h"

#include <QString>

#include <exception>
#include <functional>

namespace velmora::procedure {

// Runs AWork on the user interface thread, waits for it and raises its exception again here.
inline void SynchronizeAndRethrow(core::TThreadEx& AThread, const std::function<void()>& AWork)
{
    std::exception_ptr error;
    AThread.Synchronize([&]() {
        try {
            AWork();
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error)
        std::rethrow_exception(error);
}

// The message of the exception being handled: the program's own text, what() of any other
// standard exception, "Unknown exception" for anything else. Call it inside a catch block.
inline QString CurrentExceptionMessage()
{
    try {
        throw;
    } catch (const core::Exception& error) {
        return error.Message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

} // namespace velmora::procedure
