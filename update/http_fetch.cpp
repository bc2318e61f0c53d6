#include "update/http_fetch.h"

#include "platform/failure.h"
#include "platform/messages.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <limits>
#include <memory>
#include <optional>

namespace {

std::int32_t as_int32(qint64 value)
{
    return static_cast<std::int32_t>(std::clamp<qint64>(value, 0, std::numeric_limits<std::int32_t>::max()));
}

QNetworkRequest make_request(const QByteArray& url, int transfer_timeout_ms)
{
    QNetworkRequest request(QUrl::fromEncoded(url));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    // Asked for explicitly, the body is not decoded: what arrives is what is stored.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(transfer_timeout_ms);
    return request;
}

// The status line as the server sent it, for responses outside 200-299.
std::optional<QString> refused_status(const QNetworkReply& reply)
{
    const QVariant code = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return std::nullopt;
    const int status = code.toInt();
    if (status >= 200 && status <= 299)
        return std::nullopt;
    QString line = QStringLiteral("HTTP/1.1 %1").arg(status);
    const QByteArray reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    if (!reason.isEmpty())
        line += u' ' + QString::fromLatin1(reason);
    return line;
}

QString too_large(qint64 max_size)
{
    return QStringLiteral("Die Antwort des Servers ist größer als erlaubt (höchstens %1 Bytes)").arg(max_size);
}

// One request from start to end. Failures are collected here and thrown once
// the local event loop has returned: nothing may be thrown through Qt's loop.
class Transfer {
public:
    Transfer(QNetworkReply* reply, qint64 max_size, int deadline_ms,
             const std::function<void(const QByteArray&)>& sink, HttpFetch& fetch)
        : reply_(reply), max_size_(max_size), sink_(sink), fetch_(fetch)
    {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { headers_arrived(); });
        QObject::connect(reply, &QIODevice::readyRead, reply, [this] { data_arrived(); });
        QObject::connect(reply, &QNetworkReply::finished, &loop_, &QEventLoop::quit);
        // The transfer time-out only notices silence; a server that sends a
        // byte now and then is stopped by this limit on the whole request.
        deadline_.setSingleShot(true);
        QObject::connect(&deadline_, &QTimer::timeout, reply, [this] {
            if (!failure_ && !reply_->isFinished())
                stop(QStringLiteral("Zeitüberschreitung: Die Übertragung dauert zu lange"));
        });
        deadline_.start(deadline_ms);
    }

    void wait()
    {
        if (!reply_->isFinished())
            loop_.exec();
        if (!reply_->isFinished()) {
            // The loop was ended from outside (the program is ending).
            failure_ = QStringLiteral("Die Übertragung wurde abgebrochen");
        } else if (!failure_ && reply_->error() == QNetworkReply::NoError) {
            headers_arrived();
            data_arrived();
        }
        if (failure_)
            throw Failure(*failure_);
        // A server that closes before the declared end shows either as Qt's
        // "closed" error or as a short body, depending on when the close is
        // read; both are the same cut, told the same way.
        if (cut_short())
            throw Failure(QStringLiteral("Die Verbindung wurde vor dem Ende der Datei getrennt"));
        if (reply_->error() != QNetworkReply::NoError) {
            const bool timed_out = reply_->error() == QNetworkReply::OperationCanceledError ||
                                   reply_->error() == QNetworkReply::TimeoutError;
            throw Failure(timed_out ? QStringLiteral("Zeitüberschreitung: Der Server sendet keine Daten mehr")
                                    : reply_->errorString());
        }
    }

private:
    bool cut_short() const
    {
        const QNetworkReply::NetworkError error = reply_->error();
        if (error != QNetworkReply::NoError && error != QNetworkReply::RemoteHostClosedError)
            return false;
        const QVariant declared = reply_->header(QNetworkRequest::ContentLengthHeader);
        return began_ && declared.isValid() && received_ < declared.toLongLong();
    }

    void headers_arrived()
    {
        if (failure_ || began_)
            return;
        if (const auto status = refused_status(*reply_)) {
            stop(*status);
            return;
        }
        if (!reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;  // no response yet
        began_ = true;
        const QVariant declared = reply_->header(QNetworkRequest::ContentLengthHeader);
        const qint64 length = declared.isValid() ? declared.toLongLong() : 0;
        if (length > max_size_) {
            stop(too_large(max_size_));
            return;
        }
        if (fetch_.on_work_begin)
            fetch_.on_work_begin(as_int32(length));
    }

    void data_arrived()
    {
        headers_arrived();
        if (failure_ || !began_)
            return;
        const QByteArray data = reply_->readAll();
        if (data.isEmpty())
            return;
        received_ += data.size();
        if (received_ > max_size_) {
            stop(too_large(max_size_));
            return;
        }
        try {
            sink_(data);
        } catch (const Failure& failure) {
            stop(failure.text());
            return;
        }
        if (fetch_.on_work)
            fetch_.on_work(as_int32(received_));
    }

    // Aborting from inside the reply's own signal makes it report twice; the
    // abort waits for the event loop, and nothing is taken in meanwhile.
    void stop(const QString& text)
    {
        failure_ = text;
        QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QNetworkReply* reply_;
    qint64 max_size_;
    const std::function<void(const QByteArray&)>& sink_;
    HttpFetch& fetch_;
    QEventLoop loop_;
    QTimer deadline_;
    std::optional<QString> failure_;
    bool began_ = false;
    qint64 received_ = 0;
};

}  // namespace

HttpFetch::HttpFetch(int transfer_timeout_ms) : transfer_timeout_ms_(transfer_timeout_ms)
{
    manager_.setProxy(QNetworkProxy::NoProxy);
}

void HttpFetch::fetch(const QByteArray& url, qint64 max_size, int deadline_ms,
                      const std::function<void(const QByteArray&)>& sink)
{
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        manager_.get(make_request(url, transfer_timeout_ms_)), [](QNetworkReply* r) {
            r->disconnect();
            r->abort();
            r->deleteLater();
        });
    Transfer(reply.get(), max_size, deadline_ms, sink, *this).wait();
}

QByteArray HttpFetch::get(const QByteArray& url, qint64 max_size, int deadline_ms)
{
    QByteArray body;
    fetch(url, max_size, deadline_ms, [&body](const QByteArray& data) { body += data; });
    return body;
}

void HttpFetch::download(const QByteArray& url, QIODevice& out, qint64 max_size, int deadline_ms)
{
    fetch(url, max_size, deadline_ms, [&out](const QByteArray& data) {
        if (out.write(data) != data.size())
            throw Failure(messages::stream_write_error);
    });
}
