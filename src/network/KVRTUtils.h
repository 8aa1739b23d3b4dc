// Class operations under the network-device layer: the reachability test, address forms, the
// MurmurHash2 hash of files and folders with its build-hash INI file, polling with a time-out,
// local folder helpers and the warning filter for device-runtime errors. All thread-safe.
#pragma once

#include "core/logs/MKDebugUnit.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>

namespace velmora::network {

class ERTException;

// The published 32-bit MurmurHash2 (m = 0x5BD1E995, r = 24).
std::uint32_t MurmurHash2(QByteArrayView AData, std::uint32_t ASeed);

class TKVRTUtils {
public:
    TKVRTUtils() = delete;

    // Seed of the file hashes.
    static constexpr std::uint32_t FileHashSeed = 0x9747B28C;
    // What ReadHashBuildCode gives when the file or the key is missing.
    static constexpr std::int32_t NoHashBuildCode = 2147483647;

    // One echo (2000 ms, 32 bytes); true when a reply came, false on any error, an invalid
    // address included.
    static bool Ping(const QString& AIPAddress);
    // The text before the first ":" (the whole text when there is none).
    static QString ToHostAddress(const QString& AIPAddress);
    static QString ToClientAddress(const QString& AIPAddress);
    // MurmurHash2 of the file's bytes; raises core::EStreamError when the file cannot be opened.
    static std::uint32_t CalcFileHash(const QString& AFileName);
    // The exclusive or of the hashes of every file of the folder and of every sub-folder's hash.
    static std::uint32_t CalcDirHash(const QString& APath);
    // Section "Build", key "BuildHashCode" of the INI file; NoHashBuildCode when missing.
    static std::int32_t ReadHashBuildCode(const QString& AIniFileName);
    // Raises core::EStreamError when the file cannot be written.
    static void WriteHashBuildCode(const QString& AIniFileName, std::int32_t AHashCode);
    // Calls AFunc until it returns true or ATimeoutInMs have passed since the first call, with
    // 50 ms between calls (through the program's clock); AFunc's last result.
    static bool WaitFor(const std::function<bool()>& AFunc, std::int64_t ATimeoutInMs);
    // Copies the folder with all its content into ADestPath (created when missing).
    static void CopyFiles(const QString& ASourcePath, const QString& ADestPath);
    // Files (not folders) directly in the folder.
    static std::int32_t CountFilesInFolder(const QString& APath);
    // Deletes the files directly in the folder except hidden ones; sub-folders stay.
    static void DeleteFilesInFolder(const QString& APath);
    // Deletes the folder with its content when it exists.
    static void DeleteFolder(const QString& APath);
    // A warning of AGroup (the callers pass the DAQ group) with ASource and AMsg, unless AEx carries the code of a
    // disconnected device (0x80090004).
    static void ReportNonDisconnectWarning(const ERTException& AEx, core::TEventLogGroup AGroup, const QString& ASource,
                                           const QString& AMsg);
};

} // namespace velmora::network
