#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class ZebImageLoader;

// How the course materials reach page images by address: a lookup of an image already held
// under a key, a download, and handing an image over to be held under a key. The
// application's image loader stands behind it; tests may put a recording layer between.
class PageImageSource
{
public:
    using Completion = std::function<void(std::optional<QImage> image)>;

    virtual ~PageImageSource() = default;

    // The image held under `key`, without waiting; none when nothing is held.
    virtual std::optional<QImage> cachedImage(const QString &key) = 0;
    // Fetches the image at `url`. `completion` runs once, on the GUI thread and never within
    // this call, unless `context` is gone by then: the image, or none on any failure.
    // Several fetches for one context may run at once.
    virtual void download(const QUrl &url, QObject *context, Completion completion) = 0;
    // Keeps `image` under `key` for later lookups.
    virtual void storeImage(const QImage &image, const QString &key) = 0;

    // The source the materials use unless they are handed another one: the application's
    // image loader.
    static std::shared_ptr<PageImageSource> shared();
};

// Page images through the application image loader (memory, disk, then network).
class LoaderPageImageSource final : public PageImageSource
{
public:
    explicit LoaderPageImageSource(ZebImageLoader &loader);

    std::optional<QImage> cachedImage(const QString &key) override;
    void download(const QUrl &url, QObject *context, Completion completion) override;
    void storeImage(const QImage &image, const QString &key) override;

private:
    ZebImageLoader &m_loader;
};
