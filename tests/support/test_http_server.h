#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the update tests: each path gets a
// scripted response, which may stop early, stall or close the connection.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

class TestHttpServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        QByteArray status_line = "HTTP/1.1 200 OK";  // empty: never answer
        QList<QByteArray> headers;     // "Name: value"
        QByteArray body;
        qint64 declared_length = -1;   // Content-Length; -1: the body's size
        qint64 sent_length = -1;       // body bytes sent; -1: all
        bool stall = false;            // after sending, keep the connection open and silent
    };
    struct Request {
        QByteArray request_line;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;  // names lower-cased
    };

    TestHttpServer();
    QByteArray base_address() const;
    void serve(const QByteArray& path, const Response& response);
    // The body in `pieces` parts, one every interval_ms: never idle for long,
    // yet slow.
    void serve_trickling(const QByteArray& path, const QByteArray& body, int pieces, int interval_ms);
    // Every file below dir, under its path relative to dir.
    void serve_folder(const QString& dir);
    const QList<Request>& requests() const { return requests_; }
    bool requested(const QByteArray& path) const;

    static Response ok(const QByteArray& body) { return Response{"HTTP/1.1 200 OK", {}, body, -1, -1, false}; }
    static Response status(const QByteArray& line, const QList<QByteArray>& headers = {})
    {
        return Response{line, headers, "<html>" + line + "</html>", -1, -1, false};
    }

private:
    struct Trickle {
        int pieces = 1;
        int interval_ms = 0;
    };

    void accept_connection();
    void read_request(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Response& response, const Trickle& trickle);

    QTcpServer server_;
    QHash<QByteArray, Response> routes_;
    QHash<QByteArray, Trickle> trickles_;
    QList<Request> requests_;
};
