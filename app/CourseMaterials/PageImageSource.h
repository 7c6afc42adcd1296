#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QObject;

// How the course materials reach page images by address: a lookup of an image already held
// under a key, a download, and handing an image over to be held under a key. The
// application's image loader stands behind it; the materials never keep images themselves.
class PageImageSource
{
public:
    using Completion = std::function<void(std::optional<QImage> image)>;

    virtual ~PageImageSource() = default;

    // The image held under `key`, without waiting; none when nothing is held.
    virtual std::optional<QImage> cachedImage(const QString &key) = 0;
    // Downloads the image at `url`. `completion` runs once, on the GUI thread, unless
    // `context` is gone by then: the image, or none on any failure.
    virtual void download(const QUrl &url, QObject *context, Completion completion) = 0;
    // Keeps `image` under `key` for later lookups.
    virtual void storeImage(const QImage &image, const QString &key) = 0;

    // The source the materials use unless they are handed another one; set once at start-up
    // (before any store or upload exists). Until set, a plain downloader that keeps nothing.
    static std::shared_ptr<PageImageSource> shared();
    static void setShared(std::shared_ptr<PageImageSource> source);
};

// Downloads over https (http only from loopback hosts), at most 32 MB and 60 s per image;
// holds nothing. Lives on the GUI thread.
class NetworkPageImageSource final : public PageImageSource
{
public:
    NetworkPageImageSource();
    ~NetworkPageImageSource() override;

    std::optional<QImage> cachedImage(const QString &key) override;
    void download(const QUrl &url, QObject *context, Completion completion) override;
    void storeImage(const QImage &image, const QString &key) override;

    // Whether an address may be fetched at all.
    static bool isAllowed(const QUrl &url);

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
};
