/*
 * Sends GET requests to the camera and turns each outcome into one JSON object and one error for
 * the callback. send() checks the route, starts the request and sets limits on time and size;
 * complete() classifies the finished reply. outstanding_ holds the replies not yet completed, and
 * removal from it ensures that each is answered once. Callbacks do not run inside send(): refusals
 * and early finishes go through the event loop.
 */
#include "camera/gopro/gopro_http_client.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace vexo::camera::gopro {

namespace {

// Both limits end a reply with abort(), which by itself does not tell them apart. These properties
// carry the reason to complete().
const char* const deadlineExpiredProperty = "deadlineExpired";
const char* const bodyTooLargeProperty = "bodyTooLarge";

// An "error" member counts as set when it is a non-zero number, true, or any other non-null
// value whose text is not "0".
bool errorMemberSet(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return false;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // toInteger() gives 0 for a number that is not whole, so 0.5 is caught only by the second
        // test.
        return value.toInteger() != 0 || value.toDouble() != 0.0;
    case QJsonValue::String:
        return value.toString() != QLatin1String("0");
    default:
        return true;
    }
}

} // namespace

GoProHttpClient::GoProHttpClient(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                                 QObject* parent, int requestTimeoutMs)
    : QObject(parent), enumerator_(std::move(enumerator)), manager_(new QNetworkAccessManager(this)),
      requestTimeoutMs_(requestTimeoutMs)
{
    // Requests must go straight to the camera's address on the USB link, whatever proxy the
    // application uses.
    manager_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

GoProHttpClient::~GoProHttpClient()
{
    // Replies die with the access manager; cut them off first so that none of them can finish
    // into a callback while the client is half destroyed.
    for (QNetworkReply* reply : std::as_const(outstanding_))
        reply->disconnect(this);
    outstanding_.clear();
    delete manager_;
    manager_ = nullptr;
}

void GoProHttpClient::send(const UsbEndpoint& endpoint, int kind, GoProResponseCallback callback, int a, int b)
{
    const CameraError route = enumerator_ ? enumerator_->validateRoute(endpoint)
                                          : CameraError::make(CameraErrorCode::RouteMismatch,
                                                              QStringLiteral("Invalid USB endpoint"));
    if (!route.ok()) {
        // Deferred so that the caller does not get its callback before send() returns. With this
        // client as context, the call is dropped if the client is destroyed first.
        QTimer::singleShot(0, this, [callback = std::move(callback), route] { callback(QJsonObject{}, route); });
        return;
    }

    const GoProRequestTarget target = goProRequestTarget(kind, a, b);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(endpoint.address.toString());
    url.setPort(endpoint.port);
    url.setPath(target.path);
    if (!target.query.isEmpty()) {
        QUrlQuery query;
        query.setQueryItems(target.query);
        url.setQuery(query);
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs_);
    // A redirect is not followed to another address: a 302 reaches complete() as a status outside
    // 200 to 299 and is reported as rejected.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A cached answer would show an old camera state.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The camera speaks HTTP/1.1; no upgrade negotiation.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("User-Agent", "VEXO-Vidizi/OpenGoPro");

    ++sendDepth_;
    QNetworkReply* reply = manager_->get(request);
    const qint64 bodyLimit = maximumBodyBytesFor(kind);
    // One byte above the limit, because with a buffer of exactly bodyLimit the count of waiting
    // bytes could not exceed it and the size check would not fire.
    reply->setReadBufferSize(bodyLimit + 1);
    outstanding_.insert(reply);

    // The transfer timeout starts again whenever data moves, so a slowly trickling answer could
    // outlast it. This timer bounds the whole request, and as a child of the reply it goes away
    // with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        reply->setProperty(deadlineExpiredProperty, true);
        reply->abort();
    });
    deadline->start(requestTimeoutMs_);

    connect(reply, &QNetworkReply::readyRead, this, [reply, bodyLimit] {
        if (reply->bytesAvailable() > bodyLimit) {
            reply->setProperty(bodyTooLargeProperty, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, mutating = target.mutating, callback = std::move(callback)] {
                if (sendDepth_ > 0) {
                    // Finished while still inside send(): answer from the event loop instead.
                    QPointer<QNetworkReply> guard(reply);
                    QTimer::singleShot(0, this, [this, guard, mutating, callback] {
                        if (guard)
                            complete(guard, mutating, callback);
                    });
                    return;
                }
                complete(reply, mutating, callback);
            });
    --sendDepth_;
}

qint64 GoProHttpClient::maximumBodyBytesFor(int kind)
{
    return kind == static_cast<int>(GoProRequestKind::MediaList) ? maximumMediaListBodyBytes : maximumBodyBytes;
}

void GoProHttpClient::abortAll()
{
    // abort() can finish a reply at once and run its callback, which may change outstanding_. The
    // loop therefore uses a copy and checks each pointer against the live set before touching it.
    // Requests that callbacks send meanwhile are not aborted.
    const QList<QNetworkReply*> replies(outstanding_.cbegin(), outstanding_.cend());
    for (QNetworkReply* reply : replies) {
        if (outstanding_.contains(reply))
            reply->abort();
    }
}

void GoProHttpClient::complete(QNetworkReply* reply, bool mutating, const GoProResponseCallback& callback)
{
    // A reply can arrive here twice, for example directly through an abort while a deferred call
    // is still queued.
    if (!outstanding_.remove(reply))
        return; // already completed
    reply->disconnect(this);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply may already be closed and can no longer be read.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    const QNetworkReply::NetworkError networkError = reply->error();
    const bool deadlineExpired = reply->property(deadlineExpiredProperty).toBool();
    const bool bodyTooLarge = reply->property(bodyTooLargeProperty).toBool();
    // Qt ends a chunked body at a chunk size it cannot read, as if it were the last chunk, and
    // reports no error; the camera never answers with an empty chunked body.
    const bool brokenChunkedBody =
        body.isEmpty() && reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");

    QJsonObject answer;
    CameraError error;
    // A status of 0 means that no HTTP status arrived, which counts as lost transport. Any status
    // outside 200 to 299 counts as rejected, and so does a transfer that breaks after its status
    // came in.
    if (networkError != QNetworkReply::NoError || status < 200 || status > 299) {
        error.code = static_cast<int>(status != 0 ? CameraErrorCode::HttpRejected : CameraErrorCode::TransportLost);
        error.httpStatus = status;
        error.nativeCode = static_cast<int>(networkError);
        error.detail = reply->errorString();
        if (!body.isEmpty())
            error.detail += QStringLiteral("; response=") + QString::fromUtf8(body.left(2048));
        // Only for commands does it matter whether the camera acted. A 404 is a clear refusal,
        // while a 503, a missing status or an expired deadline leaves the outcome open.
        if (mutating) {
            // An aborted oversized 2xx answer means the camera has already carried the command out.
            error.outcomeUnknown = status == 0 || status >= 500 || deadlineExpired
                                   || (bodyTooLarge && status >= 200 && status <= 299);
        }
    } else {
        QJsonParseError parseError;
        // An empty body is read as an empty object, so a command answered with a bare 200
        // succeeds.
        const QJsonDocument document =
            QJsonDocument::fromJson(body.isEmpty() ? QByteArrayLiteral("{}") : body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject() || bodyTooLarge
            || brokenChunkedBody) {
            error = CameraError::make(CameraErrorCode::InvalidResponse,
                                      QStringLiteral("Invalid or oversized JSON response"), status, 0, mutating);
        } else {
            answer = document.object();
            // The camera can report a failure inside a 2xx answer. The parsed object is still
            // handed over along with the error.
            if (errorMemberSet(answer.value(QLatin1String("error"))))
                error = CameraError::make(CameraErrorCode::HttpRejected, QString::fromUtf8(body.left(256)), status);
        }
    }
    // Deferred, because this may run inside the reply's own finished signal.
    reply->deleteLater();
    // Comes last, since the callback may call send() or abortAll(); no member is used after it.
    callback(answer, error);
}

} // namespace vexo::camera::gopro
