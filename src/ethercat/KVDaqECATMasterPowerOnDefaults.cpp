// The module's power-on defaults: the file "SPoDSettings" read and written whole over FoE as opaque
// bytes, with no progress hook; failures are logged and end in an empty read or a false write.
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"

#include <exception>

namespace velmora::ethercat {

namespace {

const char* const EcpFileName = "SPoDSettings";
constexpr int EcpReadBuffer = 2048;
constexpr std::int32_t EcpTimeout = 2000000; // µs

std::uint16_t EcpPosition(int ASlaveIndex)
{
    const long long position = static_cast<long long>(ASlaveIndex) + 1;
    if (position < 0 || position > 0xFFFF)
        throw core::ERangeError(QStringLiteral("Range check error"));
    return static_cast<std::uint16_t>(position);
}

QString EcpSlaveText(int ASlaveIndex) { return QStringLiteral("Slave Idx: %1").arg(ASlaveIndex); }

} // namespace

QByteArray TEthercatMaster::FOEReadPowerOnDefaultBytes(int ASlaveIndex)
{
    const QString source = QStringLiteral("TEthercatMaster.FOEReadPowerOnDefaultBytes");
    try {
        const std::uint16_t position = EcpPosition(ASlaveIndex);
        ecx_FOEdefinehook(&ecx_context, {nullptr, nullptr});
        QByteArray buffer(EcpReadBuffer, '\0');
        std::int32_t size = EcpReadBuffer;
        const std::int32_t r = ecx_FOEread(&ecx_context, position, EcpFileName, 0, &size, buffer.data(), EcpTimeout);
        if (r <= 0) { // negative: the module's refusal; 0: no answer in time
            core::EventLogWarning(core::eg_ECAT, source,
                                  EcpSlaveText(ASlaveIndex) + QStringLiteral(" Data read failed, file: ") + QString::fromLatin1(EcpFileName)
                                      + QStringLiteral(" FOEReadState: ") + QString::number(r));
            return {};
        }
        if (size <= 0)
            return {};
        if (size >= EcpReadBuffer)
            // The buffer is the limit of a read: a longer file comes back cut at its end.
            core::EventLogWarning(core::eg_ECAT, source,
                                  EcpSlaveText(ASlaveIndex) + QStringLiteral(" Data read filled the %1-byte buffer, file: ").arg(EcpReadBuffer)
                                      + QString::fromLatin1(EcpFileName) + QStringLiteral(" may be longer"));
        buffer.truncate(std::min(size, EcpReadBuffer));
        return buffer;
    } catch (const core::Exception& e) {
        core::EventLogWarning(core::eg_ECAT, source, QStringLiteral("Exception: ") + e.Message());
    } catch (const std::exception& e) {
        core::EventLogWarning(core::eg_ECAT, source, QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what()));
    }
    return {};
}

bool TEthercatMaster::FOEWritePowerOnDefaultBytes(const QByteArray& AData, int ASlaveIndex)
{
    const QString source = QStringLiteral("TEthercatMaster.FOEWritePowerOnDefaultBytes");
    try {
        if (AData.size() > 0x7FFFFFFF)
            throw core::ERangeError(QStringLiteral("Range check error"));
        if (AData.isEmpty()) {
            core::EventLogDebug(core::eg_ECAT, source, QStringLiteral("No data to upload"));
            return false;
        }
        const std::uint16_t position = EcpPosition(ASlaveIndex);
        ecx_FOEdefinehook(&ecx_context, {nullptr, nullptr});
        const std::int32_t r = ecx_FOEwrite(&ecx_context, position, EcpFileName, 0, static_cast<std::int32_t>(AData.size()),
                                            AData.constData(), EcpTimeout);
        if (r <= 0) { // negative: the module's refusal; 0: no answer in time
            core::EventLogWarning(core::eg_ECAT, source,
                                  EcpSlaveText(ASlaveIndex) + QStringLiteral(" Data upload failed, file: ") + QString::fromLatin1(EcpFileName)
                                      + QStringLiteral(" FOEWriteState: ") + QString::number(r));
            return false;
        }
        return true;
    } catch (const core::Exception& e) {
        core::EventLogWarning(core::eg_ECAT, source, QStringLiteral("Exception: ") + e.Message());
    } catch (const std::exception& e) {
        core::EventLogWarning(core::eg_ECAT, source, QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace velmora::ethercat
