// The stand-in adapter helpers: no adapter answers.
#include "app/standin/KVIStatusHelpers.h"

#include "core/runtime/Exception.h"

namespace velmora::app {

namespace {

// Since this is marked [[noreturn]], the methods below that promise a value can end in this call
// without a return statement.
[[noreturn]] void RaiseKVITHUNotAvailable()
{
    throw core::Exception(QStringLiteral("KVI-TH-UNI adapter commands are not available."));
}

} // namespace

TKVIStatusCHGHelper::TKVIStatusCHGHelper() = default;
TKVIStatusCHGHelper::~TKVIStatusCHGHelper() = default;

bool TKVIStatusCHGHelper::ReadConfig(const platform::daqapp::IAmplifierPtr&)
{
    // Range and filter index keep their previous values, so a caller must look at the result or
    // Valid() before using them.
    FValid = false;
    FResponse = false;
    return false;
}

bool TKVIStatusCHGHelper::WriteConfig(const platform::daqapp::IAmplifierPtr&)
{
    // Valid() stays as it was; only Response() is cleared by a write.
    FResponse = false;
    return false;
}

bool TKVIStatusCHGHelper::ChargeReset(const platform::daqapp::IAmplifierPtr&)
{
    return false;
}

TKVIStatusTHUHelper::TKVIStatusTHUHelper() = default;
TKVIStatusTHUHelper::~TKVIStatusTHUHelper() = default;

// The temperature methods signal failure by exception, not by result, so callers need a handler
// for core::Exception around them.
bool TKVIStatusTHUHelper::SetRangeIndex(const platform::daqapp::IAmplifierPtr&, std::int32_t)
{
    RaiseKVITHUNotAvailable();
}

std::int32_t TKVIStatusTHUHelper::GetRangeIndex(const platform::daqapp::IAmplifierPtr&)
{
    RaiseKVITHUNotAvailable();
}

bool TKVIStatusTHUHelper::SetCalibrationValue(const platform::daqapp::IAmplifierPtr&, TCalibrationMode, double)
{
    RaiseKVITHUNotAvailable();
}

double TKVIStatusTHUHelper::GetCalibrationValue(const platform::daqapp::IAmplifierPtr&, TCalibrationMode)
{
    RaiseKVITHUNotAvailable();
}

bool TKVIStatusTHUHelper::ResetCalibrationValues(const platform::daqapp::IAmplifierPtr&)
{
    RaiseKVITHUNotAvailable();
}

} // namespace velmora::app
