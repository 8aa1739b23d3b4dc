// The robot of the remote road: curl over TLS on 127.0.0.1 against the program's remote-control
// server, checking the server's certificate against the test CA. Several requests may go in one
// curl run (one connection, "--next" between them); the main thread is served meanwhile, since
// every request is executed there.
#pragma once

#include "app/services/RemoteServerFixtures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace velmora::e2etests {

struct TE2ERemoteExchange {
    int HttpStatus = 0; // 0: no HTTP answer
    app::remotetests::TRemoteReply Reply;
};

class TE2ERemoteRobot {
public:
    // AServeUntil serves the main thread until its condition holds (false after AMs of real time).
    using TServeUntil = std::function<bool(const std::function<bool()>& ACondition, int AMs)>;

    TE2ERemoteRobot(QString ACaFile, QString AUrl, QString AFolder, TServeUntil AServeUntil)
        : FCaFile(std::move(ACaFile)), FUrl(std::move(AUrl)), FFolder(std::move(AFolder)),
          FServeUntil(std::move(AServeUntil))
    {
        QDir().mkpath(FFolder);
    }

    // Every body in one curl run, the answers in the same order.
    std::vector<TE2ERemoteExchange> Send(const std::vector<QByteArray>& ABodies)
    {
        QStringList arguments;
        QStringList outs;
        for (const QByteArray& body : ABodies) {
            const QString name = QDir(FFolder).filePath(QStringLiteral("robot-%1").arg(++FCount));
            QFile file(name + QStringLiteral(".xml"));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(body);
            file.close();
            QFile::remove(name + QStringLiteral(".out"));
            if (!arguments.isEmpty())
                arguments << QStringLiteral("--next");
            arguments << QStringLiteral("-s") << QStringLiteral("--cacert") << FCaFile << QStringLiteral("--data-binary")
                      << QLatin1Char('@') + name + QStringLiteral(".xml") << QStringLiteral("-o")
                      << name + QStringLiteral(".out") << QStringLiteral("-w") << QStringLiteral("%{http_code}\\n")
                      << FUrl;
            outs << name + QStringLiteral(".out");
        }
        QByteArray written;
        std::atomic<bool> done{false};
        std::thread client([&]() {
            QProcess curl;
            curl.start(QStringLiteral("curl"), arguments);
            curl.waitForFinished(120000);
            written = curl.readAllStandardOutput();
            done.store(true);
        });
        FServeUntil([&]() { return done.load(); }, 130000);
        client.join();
        const QList<QByteArray> codes = written.split('\n');
        std::vector<TE2ERemoteExchange> answers;
        for (int i = 0; i < outs.size(); ++i) {
            TE2ERemoteExchange answer;
            answer.HttpStatus = i < codes.size() ? codes.at(i).trimmed().toInt() : 0;
            QFile out(outs.at(i));
            if (out.open(QIODevice::ReadOnly))
                answer.Reply = app::remotetests::ParseRemoteReply(out.readAll());
            answers.push_back(answer);
        }
        return answers;
    }

    TE2ERemoteExchange Ask(const QString& AId, const QString& AParameters = QString(), const QString& AToken = QString())
    {
        return Send({app::remotetests::RemoteRequest(AId, AParameters, AToken)}).front();
    }

    const QString& Url() const { return FUrl; }

private:
    QString FCaFile;
    QString FUrl;
    QString FFolder;
    TServeUntil FServeUntil;
    int FCount = 0;
};

} // namespace velmora::e2etests
