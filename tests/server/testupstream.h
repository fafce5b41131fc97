// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

// A stand-in for the weather services: an HTTP/1.1 server on a loopback port (or HTTPS, given
// a key and certificate) that answers each path with a made-up response, one request per
// connection, and records what it was asked and when.
class TestUpstream : public QTcpServer
{
    Q_OBJECT

public:
    struct Response {
        enum class Fault {
            None,
            Junk,       // bytes that are no HTTP at all
            Truncated,  // a Content-Length larger than the body sent, then the close
            Silent,     // reads the request and never answers
        };
        int status = 200;
        QByteArray body{};
        QList<std::pair<QByteArray, QByteArray>> headers{};
        Fault fault = Fault::None;
        int delayMs = 0;
        bool sendLength = true;  // false: the body ends where the connection does
        // Larger than the body: spaces follow it up to this size, made a piece at a time as
        // the peer takes them, so that a huge reply costs the tests no memory.
        qint64 paddedTo = 0;
    };
    struct Request {
        QByteArray method;
        QByteArray target;                      // path and query
        QHash<QByteArray, QByteArray> headers;  // names in lower case
        qint64 arrivedMs = 0;                   // on the upstream's clock, started with it
    };
    using Handler = std::function<Response(const Request &request)>;

    TestUpstream() { m_clock.start(); }

    /// Serves TLS with key and certificate from now on.
    void useTls(const QSslKey &key, const QSslCertificate &certificate)
    {
        m_key = key;
        m_certificate = certificate;
    }

    bool start() { return listen(QHostAddress::LocalHost, 0); }

    /// The URL of path on this upstream.
    QUrl url(const QString &path = QString()) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(m_certificate.isNull() ? u"http" : u"https")
                        .arg(serverPort())
                        .arg(path));
    }

    /// The response for requests of target (path and query), replacing any earlier one.
    void serve(const QByteArray &target, const Response &response)
    {
        m_handlers.insert(target, [response](const Request &) { return response; });
    }
    void serve(const QByteArray &target, Handler handler)
    {
        m_handlers.insert(target, std::move(handler));
    }

    /// Answers the requests of target with responses in turn; the last one repeats.
    void serveInTurn(const QByteArray &target, QList<Response> responses)
    {
        auto asked = std::make_shared<qsizetype>(0);
        m_handlers.insert(target, [responses, asked](const Request &) {
            return responses.value(std::min((*asked)++, responses.size() - 1));
        });
    }

    /// A problem document as the NWS sends with its failures (application/problem+json).
    static Response problem(int status, const QByteArray &type, const QByteArray &title,
                            const QByteArray &detail = {})
    {
        return {status,
                "{\"type\": \"https://api.weather.test/problems/" + type + "\", \"title\": \"" +
                    title + "\", \"status\": " + QByteArray::number(status) + ", \"detail\": \"" +
                    detail + "\"}",
                {{"Content-Type", "application/problem+json"}}};
    }

    /// The response for requests of targets that have none of their own.
    void serveOthers(Handler handler) { m_others = std::move(handler); }

    /// The requests for target received so far.
    QList<Request> requestsFor(const QByteArray &target) const
    {
        QList<Request> out;
        for (const Request &r : requests)
            if (r.target == target)
                out << r;
        return out;
    }

    QList<Request> requests;
    int answering = 0;   // requests read whose connection is still open
    int mostAtOnce = 0;  // the most there were at one time
    int handshakeFailures = 0;
    int cutShort = 0;  // padded replies whose peer hung up before they ended

signals:
    void requested(const QByteArray &target);

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket *socket = nullptr;
        if (m_certificate.isNull()) {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        } else {
            auto *tls = new QSslSocket(this);
            tls->setSocketDescriptor(descriptor);
            tls->setPrivateKey(m_key);
            tls->setLocalCertificate(m_certificate);
            connect(tls, &QSslSocket::sslErrors, this, [this] { ++handshakeFailures; });
            connect(tls, &QSslSocket::errorOccurred, this, [this, tls] {
                if (!tls->isEncrypted())
                    ++handshakeFailures;
            });
            tls->startServerEncryption();
            socket = tls;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // One request per connection: what follows is not read.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            handle(socket, buffer->left(end));
        });
    }

private:
    void handle(QTcpSocket *socket, const QByteArray &head)
    {
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray &line : lines)
            line = line.trimmed();
        const QList<QByteArray> first = lines.value(0).split(' ');
        Request request;
        request.method = first.value(0);
        request.target = first.value(1);
        request.arrivedMs = m_clock.msecsSinceReference() + m_clock.elapsed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        requests << request;
        mostAtOnce = std::max(mostAtOnce, ++answering);
        // Over once answered, or when the peer hangs up first.
        auto over = std::make_shared<bool>(false);
        const auto end = [this, over] {
            if (!std::exchange(*over, true))
                --answering;
        };
        connect(socket, &QTcpSocket::disconnected, this, end);
        emit requested(request.target);

        const auto it = m_handlers.constFind(request.target);
        Response response;
        if (it == m_handlers.cend() && m_others) {
            response = m_others(request);
        } else if (it == m_handlers.cend()) {
            response.status = 404;
            response.body = "{\"title\": \"Not Found\"}";
        } else {
            response = (*it)(request);
        }
        QPointer<QTcpSocket> guard(socket);
        const auto send = [this, guard, response, end] {
            if (!guard)
                return;
            if (response.fault != Response::Fault::Silent)
                end();
            write(guard, response);
        };
        if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, this, send);
        else
            send();
    }

    void write(QTcpSocket *socket, const Response &response)
    {
        using Fault = Response::Fault;
        if (response.fault == Fault::Silent)
            return;
        if (response.fault == Fault::Junk) {
            socket->write("\x16\x03\x01 this is not HTTP \xff\xfe\r\n\r\n" + response.body);
            socket->disconnectFromHost();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        const qint64 size = std::max<qint64>(response.body.size(), response.paddedTo);
        const qint64 length = size * (response.fault == Fault::Truncated ? 2 : 1);
        if (response.sendLength && response.status != 304)
            out += "Content-Length: " + QByteArray::number(length) + "\r\n";
        out += "Connection: close\r\n";
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        out += "\r\n";
        if (response.status != 304)
            out += response.body;
        socket->write(out);
        const qint64 padding = response.status != 304 ? size - response.body.size() : 0;
        if (padding == 0) {
            socket->disconnectFromHost();
            return;
        }
        const auto left = std::make_shared<qint64>(padding);
        const auto more = [this, socket, left] {
            constexpr qint64 kPiece = 256 * 1024;
            // A piece or two ahead of the socket, however fast it drains.
            while (*left > 0 && socket->bytesToWrite() < 2 * kPiece) {
                const qint64 piece = std::min(*left, kPiece);
                socket->write(QByteArray(piece, ' '));
                *left -= piece;
            }
            if (*left == 0) {
                disconnect(socket, &QTcpSocket::bytesWritten, socket, nullptr);
                socket->disconnectFromHost();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        connect(socket, &QTcpSocket::disconnected, this, [this, left] {
            if (*left > 0)
                ++cutShort;
        });
        more();
    }

    QHash<QByteArray, Handler> m_handlers;
    Handler m_others;
    QElapsedTimer m_clock;
    QSslKey m_key;
    QSslCertificate m_certificate;
};
