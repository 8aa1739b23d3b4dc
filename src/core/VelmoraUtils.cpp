#include "core/VelmoraUtils.h"

#include "core/runtime/Exception.h"
#include "core/ProgramFolder.h"
#include "core/runtime/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace velmora::core {

namespace {

constexpr qsizetype ScrambleKeyLength = 32;
constexpr const char* ScrambleKeyVariable = "VELMORA_SCRAMBLE_KEY";

int HexTextDigit(QChar AChar)
{
    const char16_t c = AChar.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

QByteArray ReadKeyFile(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the password scrambling key \"%1\": %2")
                            .arg(QDir::toNativeSeparators(AFileName), file.errorString()));
    const QByteArray key = file.readAll();
    if (key.size() != ScrambleKeyLength)
        throw Exception(QStringLiteral("The password scrambling key \"%1\" does not hold %2 bytes.")
                            .arg(QDir::toNativeSeparators(AFileName))
                            .arg(ScrambleKeyLength));
    return key;
}

// Writes a new random key under a temporary name and moves it to AFileName; the move never
// replaces a file, so when two processes create the key at once both end up with the one that
// arrived first.
QByteArray CreateKeyFile(const QString& AFileName)
{
    const QFileInfo target(AFileName);
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/ScrambleKey.XXXXXX.tmp"));
    if (!temporary.open())
        throw Exception(QStringLiteral("Cannot create the password scrambling key \"%1\": %2")
                            .arg(QDir::toNativeSeparators(AFileName), temporary.errorString()));
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QByteArray key(ScrambleKeyLength, '\0');
    QRandomGenerator::system()->generate(key.begin(), key.end());
    if (temporary.write(key) != key.size() || !temporary.flush())
        throw Exception(QStringLiteral("Cannot write the password scrambling key \"%1\": %2")
                            .arg(QDir::toNativeSeparators(AFileName), temporary.errorString()));
    if (temporary.rename(AFileName)) {
        temporary.setAutoRemove(false);
        return key;
    }
    if (QFileInfo::exists(AFileName))
        return ReadKeyFile(AFileName);
    throw Exception(QStringLiteral("Cannot create the password scrambling key \"%1\": %2")
                        .arg(QDir::toNativeSeparators(AFileName), temporary.errorString()));
}

QByteArray ToUtf16LE(const QString& AText)
{
    QByteArray bytes;
    bytes.reserve(AText.size() * 2);
    for (const QChar c : AText) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

QString FromUtf16LE(const QByteArray& ABytes)
{
    QString text;
    text.reserve(ABytes.size() / 2);
    for (qsizetype i = 0; i + 1 < ABytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(ABytes.at(i));
        const auto high = static_cast<unsigned char>(ABytes.at(i + 1));
        text.append(QChar(static_cast<char16_t>(low | (high << 8))));
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Folders and files

QString GetTemplatesFolder()
{
    const QString programFolder = ProgramFolder();
    const QString beside = programFolder + QStringLiteral("/Templates");
    if (QFileInfo(beside).isDir())
        return beside;
    return QDir::cleanPath(QDir(programFolder).absoluteFilePath(QStringLiteral("../Templates")));
}

QString GetExtDeviceUncertaintiesFolder()
{
    const QString templates = IncludeTrailingPathDelimiter(GetTemplatesFolder());
    const QString folder = templates + QStringLiteral("ExtDeviceUncertainties");
    if (QFileInfo(folder).isDir())
        return IncludeTrailingPathDelimiter(folder);
    return templates;
}

std::int64_t GetFileSizeByName(const QString& AFileName)
{
    const QFileInfo info(AFileName);
    const QString name = info.fileName();
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        return info.isFile() ? info.size() : -1;
    const QFileInfoList matches = QDir(info.absolutePath())
                                      .entryInfoList({name}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    return matches.isEmpty() ? -1 : matches.first().size();
}

void RunAsAdministrator(const QString& AFileName, const QString& AParameters, const QString& AFolder)
{
    QProcess process;
    process.setProgram(AFileName);
    process.setArguments(QProcess::splitCommand(AParameters));
    process.setWorkingDirectory(AFolder);
    if (!process.startDetached())
        throw Exception(QStringLiteral("Cannot start \"%1\": %2").arg(QDir::toNativeSeparators(AFileName), process.errorString()));
}

// ---------------------------------------------------------------------------------------------
// Versions

int CompareVersionStrings(const QString& A, const QString& B)
{
    if (A.isEmpty() || B.isEmpty())
        return -1;
    const QStringList partsA = A.split(QLatin1Char('.'));
    const QStringList partsB = B.split(QLatin1Char('.'));
    if (partsA.size() != partsB.size())
        return -1;
    for (qsizetype i = 0; i < partsA.size(); ++i) {
        std::int32_t numberA = 0;
        std::int32_t numberB = 0;
        if (TryStrToInt(partsA.at(i), numberA) && TryStrToInt(partsB.at(i), numberB)) {
            if (numberA < numberB)
                return 1;
            if (numberA > numberB)
                return -1;
        } else if (partsA.at(i) != partsB.at(i)) {
            return -1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Password scrambling

QString ScramblePassword(const QString& AText)
{
    if (AText.isEmpty())
        return QString();
    return BytesToLowerHex(XorBytesWithKey(GetPasswordScrambleKey(), ToUtf16LE(AText)));
}

QString UnscramblePassword(const QString& AHexText)
{
    return FromUtf16LE(XorBytesWithKey(GetPasswordScrambleKey(), HexToBytes(AHexText)));
}

QByteArray GetPasswordScrambleKey()
{
    const QString variable = qEnvironmentVariable(ScrambleKeyVariable);
    if (!variable.isEmpty()) {
        const QString text = variable.trimmed();
        bool allHex = text.size() == ScrambleKeyLength * 2;
        for (const QChar c : text)
            allHex = allHex && HexTextDigit(c) >= 0;
        if (!allHex)
            throw Exception(QStringLiteral("The environment variable %1 must hold %2 hexadecimal digits.")
                                .arg(QLatin1String(ScrambleKeyVariable))
                                .arg(ScrambleKeyLength * 2));
        return HexToBytes(text);
    }
    const QString fileName = ProgramFolder() + QStringLiteral("/ScrambleKey.bin");
    if (QFileInfo::exists(fileName))
        return ReadKeyFile(fileName);
    return CreateKeyFile(fileName);
}

QByteArray XorBytesWithKey(const QByteArray& AKey, const QByteArray& AData)
{
    if (AKey.isEmpty())
        return AData;
    QByteArray result(AData.size(), '\0');
    for (qsizetype i = 0; i < AData.size(); ++i)
        result[i] = static_cast<char>(AData.at(i) ^ AKey.at(i % AKey.size()));
    return result;
}

QString BytesToLowerHex(const QByteArray& ABytes)
{
    return QString::fromLatin1(ABytes.toHex());
}

QByteArray HexToBytes(const QString& AText)
{
    QByteArray result(AText.size() / 2, '\0');
    for (qsizetype i = 0; i < result.size(); ++i) {
        const int high = HexTextDigit(AText.at(2 * i));
        const int low = HexTextDigit(AText.at(2 * i + 1));
        result[i] = (high < 0 || low < 0) ? '\0' : static_cast<char>(high * 16 + low);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Measurement helpers

int SampleRateDelayMs(int ASampleRate)
{
    if (ASampleRate <= 0)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(Round(60000.0 / ASampleRate), 600));
}

double RMSToPeakPeak(double AValue)
{
    return AValue * 2.0 * std::sqrt(2.0);
}

double ToDecibel(double AValue)
{
    return AValue == 0.0 ? 0.0 : 20.0 * std::log10(AValue);
}

double ToDecibelMicro(double AValue)
{
    return AValue == 0.0 ? 0.0 : 20.0 * std::log10(AValue * 1000000.0);
}

double FromDecibelMicro(double AValue)
{
    return std::pow(10.0, AValue / 20.0) * 1e-6;
}

void CalcParabolaCoefficients(std::span<const double> AX, std::span<const double> AY, std::span<double> AC)
{
    VELMORA_ASSERT(AX.size() == 3 && AY.size() == 3 && AC.size() == 3);
    const double x0 = AX[0], x1 = AX[1], x2 = AX[2];
    const double y0 = AY[0], y1 = AY[1], y2 = AY[2];
    AC[0] = (x0 * (y2 - y1) + x1 * (y0 - y2) + x2 * (y1 - y0)) / ((x0 - x1) * (x0 - x2) * (x1 - x2));
    AC[1] = (y1 - y0) / (x1 - x0) - AC[0] * (x0 + x1);
    AC[2] = y0 - AC[0] * x0 * x0 - AC[1] * x0;
}

// ---------------------------------------------------------------------------------------------
// Text helpers

void SetDelimitedText(QChar ADelimiter, const QString& AText, TStringList& AList, bool AStrict)
{
    AList.Clear();
    AList.SetDelimiter(ADelimiter);
    AList.SetStrictDelimiter(AStrict);
    AList.SetDelimitedText(AText);
}

void AppendWithSeparator(QString& AText, const QString& AValue, const QString& ASeparator)
{
    if (!AText.isEmpty() && !AValue.isEmpty())
        AText += ASeparator + AValue;
    else
        AText = AValue;
}

QString CRLFToPipe(const QString& AText)
{
    QString text = AText;
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
}

QString PipeToCRLF(const QString& AText)
{
    QString text = AText;
    return text.replace(QStringLiteral("|"), QStringLiteral("\r\n"));
}

QString RemoveLineBreaks(const QString& AText)
{
    QString text = AText;
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

QString UnescapeControlChars(const QString& AText)
{
    QString text = AText;
    text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    text.replace(QStringLiteral("\\r"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    return text;
}

} // namespace velmora::core
