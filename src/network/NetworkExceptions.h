// The error classes of the network-device layer: invalid arguments of its helpers and tools, and
// the error of the device runtime with its code.
#pragma once

#include "core/runtime/Exception.h"

#include <cstdint>

namespace velmora::network {

// An argument a caller passed that the operation cannot take (an address text, a mode).
class EArgumentException : public core::Exception {
public:
    using core::Exception::Exception;
};

// A numeric argument outside the values the operation accepts (a point index).
class EArgumentOutOfRangeException : public EArgumentException {
public:
    using EArgumentException::EArgumentException;
};

// An error reported by the device runtime, with its error code.
class ERTException : public core::Exception {
public:
    ERTException(const QString& AMessage, std::uint32_t AErrorCode) : core::Exception(AMessage), FErrorCode(AErrorCode) {}
    std::uint32_t ErrorCode() const { return FErrorCode; }

private:
    std::uint32_t FErrorCode;
};

} // namespace velmora::network
