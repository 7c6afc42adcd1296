#include "Materials/PageImageSource.h"

#include "Kit/ZebImageLoader.h"

#include <QPointer>

std::shared_ptr<PageImageSource> PageImageSource::shared()
{
    return std::make_shared<LoaderPageImageSource>(ZebImageLoader::shared());
}

LoaderPageImageSource::LoaderPageImageSource(ZebImageLoader &loader) : m_loader(loader) {}

std::optional<QImage> LoaderPageImageSource::cachedImage(const QString &key) { return m_loader.cachedImage(key); }

void LoaderPageImageSource::storeImage(const QImage &image, const QString &key) { m_loader.storeImage(image, key); }

void LoaderPageImageSource::download(const QUrl &url, QObject *context, Completion completion)
{
    // The loader keeps one pending answer per context (a newer load supersedes an older
    // one), while a store runs size look-ups and a prefetch at once: load without a context
    // and check the owner here instead.
    const QPointer<QObject> guard(context);
    m_loader.load(url.toString(), nullptr, [guard, completion](const ZebImageLoader::Result &result) {
        if (!guard || !completion)
            return;
        completion(result.ok() ? std::optional<QImage>(result.image) : std::nullopt);
    });
}
