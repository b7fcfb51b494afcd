// SPDX-License-Identifier: GPL-3.0-or-later
// A web server on 127.0.0.1 (Python's http.server) for the online-service
// tests: plain HTTP, HTTPS with a throwaway certificate made by openssl, or
// a server that accepts and never answers. It ends with the object (or with
// the test process: it exits when its standard input closes).
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class LocalWebServer {
public:
    enum class Mode { Http, Https, Hang };

    // certificateNames: the subjectAltName of the certificate (Https).
    explicit LocalWebServer(Mode mode, const QString& certificateNames = QStringLiteral("IP:127.0.0.1")) {
        if (!root_.isValid()) return;
        QStringList arguments{Script(), mode == Mode::Http ? QStringLiteral("http")
                                        : mode == Mode::Https ? QStringLiteral("https")
                                                              : QStringLiteral("hang")};
        if (mode != Mode::Hang) arguments << root_.path();
        if (mode == Mode::Https) {
            certificate_ = root_.filePath(QStringLiteral("cert.pem"));
            const QString key = root_.filePath(QStringLiteral("key.pem"));
            const int made = QProcess::execute(
                QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Vormand test"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + certificateNames,
                 QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate_});
            if (made != 0) return;
            // The files are served from the same folder, so they move aside.
            QDir(root_.path()).mkdir(QStringLiteral("tls"));
            const QString tlsCert = root_.filePath(QStringLiteral("tls/cert.pem"));
            const QString tlsKey = root_.filePath(QStringLiteral("tls/key.pem"));
            QFile::rename(certificate_, tlsCert);
            QFile::rename(key, tlsKey);
            certificate_ = tlsCert;
            arguments << tlsCert << tlsKey;
        }
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!process_.waitForStarted(10000) || !process_.waitForReadyRead(10000)) return;
        port_ = process_.readLine().trimmed().toInt();
        scheme_ = mode == Mode::Https ? QStringLiteral("https") : QStringLiteral("http");
    }
    ~LocalWebServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    bool Ok() const { return port_ > 0; }
    QUrl Url(const QString& path) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme_).arg(port_).arg(path));
    }
    // The certificate to give the client as its only authority.
    const QString& Certificate() const { return certificate_; }
    // Puts a file into the served folder.
    void Serve(const QString& name, const QByteArray& bytes) const {
        QFile file(root_.filePath(name));
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    }

    static QString Script() {
        const QByteArray source = qgetenv("KOLVEX_SOURCE_DIR");
        return QString::fromLocal8Bit(source) + QStringLiteral("/tests/core/local_web_server.py");
    }

    // Text as the servers write it: UTF-16 little-endian with a mark.
    static QByteArray Utf16File(const QString& text) {
        QByteArray bytes("\xff\xfe", 2);
        for (const QChar c : text) {
            bytes.append(static_cast<char>(c.unicode() & 0xff));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
        return bytes;
    }

private:
    QTemporaryDir root_;
    QProcess process_;
    QString certificate_;
    QString scheme_;
    int port_ = 0;
};
