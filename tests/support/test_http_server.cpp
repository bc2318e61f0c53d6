#include "tests/support/test_http_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

TestHttpServer::TestHttpServer()
{
    // No port is given, so the system picks a free one; base_address reads it back.
    if (!server_.listen(QHostAddress::LocalHost))
        qFatal("test server cannot listen");
    connect(&server_, &QTcpServer::newConnection, this, &TestHttpServer::accept_connection);
}

QByteArray TestHttpServer::base_address() const
{
    return "http://127.0.0.1:" + QByteArray::number(server_.serverPort());
}

void TestHttpServer::serve(const QByteArray& path, const Response& response)
{
    routes_.insert(path, response);
}

void TestHttpServer::serve_trickling(const QByteArray& path, const QByteArray& body, int pieces, int interval_ms)
{
    // A trickling route serves the whole body with a 200; only the way it is sent differs.
    routes_.insert(path, ok(body));
    trickles_.insert(path, Trickle{pieces, interval_ms});
}

void TestHttpServer::serve_folder(const QString& dir)
{
    QDirIterator files(dir, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(file.fileName()));
        // Routes are keyed as '/' plus the path relative to dir: dir/sub/a.bin is served at
        // "/sub/a.bin".
        serve('/' + QDir(dir).relativeFilePath(file.fileName()).toUtf8(), ok(file.readAll()));
    }
}

bool TestHttpServer::requested(const QByteArray& path) const
{
    for (const Request& request : requests_) {
        if (request.path == path)
            return true;
    }
    return false;
}

void TestHttpServer::accept_connection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Parented to the server object, so sockets still open are deleted with it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_request(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::read_request(QTcpSocket* socket)
{
    // Bytes that do not yet complete the headers are kept on the socket between readyRead signals.
    QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
    // Only the request line and headers are parsed; any request body is ignored.
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("pending", pending);
        return;
    }
    socket->setProperty("pending", QByteArray());
    // Splitting on '\n' leaves a '\r' on each line, which the trimmed() calls below remove.
    const QList<QByteArray> lines = pending.left(end).split('\n');
    Request request;
    request.request_line = lines.value(0).trimmed();
    // The path is the second word of the request line as sent, query included: "GET /x?y HTTP/1.1"
    // gives "/x?y".
    request.path = request.request_line.split(' ').value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // colon > 0 skips lines with no colon and lines that start with one, which have no header
        // name.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    requests_.append(request);
    // An unknown path gets a 404 whose body wraps the status line in html. A path with no trickle
    // gets the default Trickle of one piece, so it is sent at once.
    respond(socket, routes_.value(request.path, status("HTTP/1.1 404 Not Found")), trickles_.value(request.path));
}

void TestHttpServer::respond(QTcpSocket* socket, const Response& response, const Trickle& trickle)
{
    // An empty status line writes nothing and leaves the socket open, so the client waits until it
    // gives up.
    if (response.status_line.isEmpty())
        return;
    // The declared length may differ from the bytes actually sent, so truncated or overlong bodies
    // can be scripted.
    const qint64 declared = response.declared_length < 0 ? response.body.size() : response.declared_length;
    QByteArray head = response.status_line + "\r\nContent-Length: " + QByteArray::number(declared) +
                      "\r\nConnection: close\r\n";
    for (const QByteArray& header : response.headers)
        head += header + "\r\n";
    socket->write(head + "\r\n");
    // sent_length cuts the body that goes out; the declared length above stays independent of it.
    const QByteArray body = response.sent_length < 0 ? response.body : response.body.left(response.sent_length);
    if (trickle.pieces > 1) {
        auto* timer = new QTimer(socket);
        // Rounds up so the pieces cover the body: 10 bytes in 3 pieces gives 4, 4 and 2.
        const qsizetype piece = (body.size() + trickle.pieces - 1) / trickle.pieces;
        const bool stall = response.stall;
        // The timer is a child of the socket, so it dies with it. `sent` lives in the mutable
        // lambda and advances by one piece per tick. The headers went out at once, but the first
        // piece waits one interval.
        connect(timer, &QTimer::timeout, socket, [socket, timer, body, piece, stall, sent = qsizetype(0)]() mutable {
            socket->write(body.mid(sent, piece));
            sent += piece;
            if (sent >= body.size()) {
                // After the last piece the timer stops, and the socket is closed unless the
                // response stalls.
                timer->stop();
                if (!stall)
                    socket->disconnectFromHost();
            }
        });
        timer->start(trickle.interval_ms);
        return;
    }
    socket->write(body);
    if (!response.stall)
        socket->disconnectFromHost();
}
