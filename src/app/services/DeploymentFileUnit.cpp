/*
 * Looks up named text values in an XML file beside the executable, reading the file at the first
 * request and answering later ones from memory. DeploymentValue drives the work: it loads through
 * TDeploymentFile and, when the file is damaged, logs a warning and either shows it or keeps it
 * for TakeDeferredDeploymentWarning. One mutex guards the shared state. Deferral has to be set
 * before the first request, since the warning is raised during that request.
 */
#include "app/services/DeploymentFileUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <mutex>
#include <utility>

namespace velmora::app {

namespace {

std::mutex GDeploymentLock;
bool GDeploymentLoaded = false;       // guarded by GDeploymentLock
QString GDeploymentFileOverride;      // guarded by GDeploymentLock
TDeploymentFile GDeploymentValues;    // guarded by GDeploymentLock
bool GDeploymentWarningDeferred = false; // guarded by GDeploymentLock
QString GDeferredDeploymentWarning;      // guarded by GDeploymentLock

} // namespace

// False with an empty AError means the file does not exist, false with a text means it could not
// be read; DeploymentValue relies on the difference. Values are collected locally and moved in at
// the end, so an error halfway leaves none.
bool TDeploymentFile::Load(const QString& AFileName, QString& AError)
{
    FValues.clear();
    AError.clear();
    QFile file(AFileName);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        AError = file.errorString();
        return false;
    }
    QXmlStreamReader reader(&file);
    QHash<QString, QString> values;
    int depth = 0;
    QString name;
    QString text;
    while (!reader.atEnd()) {
        // Depth 1 is the document element and depth 2 a value; text nested deeper is ignored. For
        // a CaFile element holding " a.pem ", the end at depth 2 stores "a.pem" before the depth
        // drops back to 1.
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            // raiseError makes atEnd true, so the loop ends and the error is reported below it.
            if (depth == 1 && reader.name() != QLatin1String("Deployment"))
                reader.raiseError(QStringLiteral("the document element is not \"Deployment\""));
            else if (depth == 2) {
                name = reader.name().toString();
                text.clear();
            }
            break;
        // The reader may deliver one text in several pieces, so they are joined.
        case QXmlStreamReader::Characters:
            if (depth == 2)
                text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            // A name that occurs twice keeps its last value.
            if (depth == 2)
                values.insert(name, text.trimmed());
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        AError = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        return false;
    }
    FValues = std::move(values);
    return true;
}

QString GetDeploymentFileName()
{
    return QDir(core::ProgramFolder()).filePath(QStringLiteral("Deployment.xml"));
}

QString DeploymentValue(const QString& AName)
{
    QString fileName;
    {
        std::lock_guard<std::mutex> lock(GDeploymentLock);
        if (GDeploymentLoaded)
            return GDeploymentValues.Value(AName);
        // Set before the load, so a damaged file is read and reported once and not at every
        // request.
        GDeploymentLoaded = true;
        fileName = GDeploymentFileOverride.isEmpty() ? GetDeploymentFileName() : GDeploymentFileOverride;
        QString error;
        if (GDeploymentValues.Load(fileName, error) || error.isEmpty())
            return GDeploymentValues.Value(AName);
        const QString message = QStringLiteral("The deployment file \"%1\" could not be read (%2); its values are not used.")
                                    .arg(QDir::toNativeSeparators(fileName), error);
        core::LogWarn(core::TExtendedLogData::CreateForClass(QStringLiteral("TDeploymentFile"),
                                                            QStringLiteral("DeploymentValue")),
                      message);
        if (GDeploymentWarningDeferred) {
            GDeferredDeploymentWarning = message;
            return QString();
        }
        // From here on fileName carries the message out of the locked block.
        fileName = message;
    }
    // Outside the lock: the dialog may run a nested event loop in which another value is read.
    core::ShowMessageDialog(fileName, core::mtWarning, {core::mbOK}, core::mrOk, core::sfNone);
    return QString();
}

void ResetDeploymentValues(const QString& AFileName)
{
    std::lock_guard<std::mutex> lock(GDeploymentLock);
    GDeploymentLoaded = false;
    GDeploymentFileOverride = AFileName;
    GDeploymentValues = TDeploymentFile();
    GDeferredDeploymentWarning.clear();
}

void SetDeploymentWarningDeferred(bool AValue)
{
    std::lock_guard<std::mutex> lock(GDeploymentLock);
    GDeploymentWarningDeferred = AValue;
}

QString TakeDeferredDeploymentWarning()
{
    std::lock_guard<std::mutex> lock(GDeploymentLock);
    return std::exchange(GDeferredDeploymentWarning, QString());
}

} // namespace velmora::app
