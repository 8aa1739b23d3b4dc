// Fuzz target ssh_replies: the input is the replies of a network device's tools over SSH, pieces
// between the bytes 0xFF. A "version" reply either gives three numbers, or is refused as having
// another count of parts, or raises the error the reader documents; three numbers it gives read
// back the same from their own text. The OK check of a reply answers without a fault.
#include "FuzzSupport.h"

#include "network/KVRTLinux.h"
#include "network/KVRTLinuxClient.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    return velmora::fuzz::RunInput([&] {
        const QByteArray input(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
        for (const QByteArray& piece : velmora::fuzz::SplitAtFF(input)) {
            const QString reply = QString::fromUtf8(piece);
            (void)velmora::network::IsOkReply(reply);
            velmora::network::TToolVersion version;
            bool parsed = false;
            try {
                parsed = velmora::network::ParseToolVersion(reply, version);
            } catch (const velmora::core::Exception&) {
                continue; // EConvertError, ERangeError: documented
            }
            if (!parsed)
                continue;
            const QString text = QStringLiteral("%1.%2.%3").arg(version.Maj).arg(version.Min).arg(version.Patch);
            velmora::network::TToolVersion again;
            VELMORA_FUZZ_CHECK_MSG(velmora::network::ParseToolVersion(text, again), text);
            VELMORA_FUZZ_CHECK_MSG(again.Maj == version.Maj && again.Min == version.Min && again.Patch == version.Patch,
                                   velmora::fuzz::Visible(reply));
        }
    });
}
