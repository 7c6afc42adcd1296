/*
 * Provides the process-wide source of page images and its default form, which fetches them over
 * the network. The default is created on first demand unless another source was set before. A
 * download checks the address, sends the request and ends in one finished handler that decodes the
 * bytes. Refusals, transfer errors and undecodable data all reach the caller as an empty image.
 */
#include "PageImageSource.h"

#include "CourseMaterialsLog.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <mutex>

namespace {

constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;
constexpr int kTimeoutMs = 60 * 1000;

std::mutex sharedMutex;
std::shared_ptr<PageImageSource> sharedSource;

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

std::shared_ptr<PageImageSource> PageImageSource::shared()
{
    std::lock_guard lock(sharedMutex);
    if (!sharedSource)
        sharedSource = std::make_shared<NetworkPageImageSource>();
    return sharedSource;
}

void PageImageSource::setShared(std::shared_ptr<PageImageSource> source)
{
    std::lock_guard lock(sharedMutex);
    // Holders of the previous source keep it alive through their own pointers. Setting null makes
    // the next shared() create the default.
    sharedSource = std::move(source);
}

NetworkPageImageSource::NetworkPageImageSource() = default;
NetworkPageImageSource::~NetworkPageImageSource() = default;

std::optional<QImage> NetworkPageImageSource::cachedImage(const QString &) { return std::nullopt; }

void NetworkPageImageSource::storeImage(const QImage &, const QString &) {}

bool NetworkPageImageSource::isAllowed(const QUrl &url)
{
    // A relative address has no host and is refused here.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url.host()));
}

void NetworkPageImageSource::download(const QUrl &url, QObject *context, Completion completion)
{
    // The context may be destroyed while the request runs; the guard then reads null and the
    // completion is skipped.
    QPointer<QObject> guard(context);
    auto finish = [guard, completion = std::move(completion)](std::optional<QImage> image) {
        if (guard && completion)
            completion(std::move(image));
    };
    if (!isAllowed(url)) {
        qCWarning(lcCourseMaterials) << "page image address refused:" << url.scheme() << url.host();
        // Even a refusal is reported from the event loop, so the completion does not run inside
        // download().
        QTimer::singleShot(0, context, [finish] { finish(std::nullopt); });
        return;
    }
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the received bytes are checked too.
        // abort() also leads to the finished handler, which reports the failure.
        if (received > kMaxImageBytes || total > kMaxImageBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finish] {
        // The reply is still emitting its signal, so its deletion is left to the event loop.
        reply->deleteLater();
        // Without an HTTP status the attribute converts to 0, which the range check below rejects.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
            finish(std::nullopt);
            return;
        }
        QImage image;
        if (!image.loadFromData(reply->readAll()) || image.isNull()) {
            finish(std::nullopt);
            return;
        }
        finish(std::move(image));
    });
}
