#pragma once
// The update's HTTP client: plain GET requests on the GUI thread that keep
// the windows responsive while they wait (a local event loop runs meanwhile).
#include <QByteArray>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QString>

#include <cstdint>
#include <functional>

inline constexpr qint64 version_file_limit = 64 * 1024;
inline constexpr qint64 release_limit = 256LL * 1024 * 1024;
inline constexpr int default_transfer_timeout_ms = 30000;

// HTTP/1.1 GET with the headers Accept "text/html, */*" and User-Agent
// "Mozilla/3.0 (compatible; Indy Library)", no proxy, redirects not followed,
// the body taken byte for byte (no content encoding). One instance keeps its
// cookies for as long as it lives: create it once per run.
class HttpFetch {
public:
    explicit HttpFetch(int transfer_timeout_ms = default_transfer_timeout_ms);

    // A transfer starts: its declared length (0 when undeclared), 32-bit signed.
    std::function<void(std::int32_t)> on_work_begin;
    // Bytes of the current transfer so far, 32-bit signed.
    std::function<void(std::int32_t)> on_work;

    // The response body. Throws Failure: a status outside 200-299 (redirects
    // included) with the status line "HTTP/1.1 <code> <reason>", a connection
    // failure with the network layer's text, a body larger than max_size, a
    // transfer that sent nothing for the time-out, a request not done within
    // deadline_ms as a whole.
    QByteArray get(const QByteArray& url, qint64 max_size, int deadline_ms);
    // The same, with the body written to `out` as it arrives.
    void download(const QByteArray& url, QIODevice& out, qint64 max_size, int deadline_ms);

private:
    void fetch(const QByteArray& url, qint64 max_size, int deadline_ms,
               const std::function<void(const QByteArray&)>& sink);

    QNetworkAccessManager manager_;
    int transfer_timeout_ms_;
};
