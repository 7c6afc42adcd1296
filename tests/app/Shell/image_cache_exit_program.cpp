// A program that ends while the image cache is still writing a large picture to disk, as the
// application does when it quits right after a cover or a QR code was stored. The shared
// objects test runs it many times.
//
//   image_cache_exit_program shared-objects KEY
//     makes the shared objects as the program's own start does, stores a large picture under
//     KEY and lets the shared objects and then the application object go at once.
//   image_cache_exit_program loader-only KEY
//     the same with only the shared image loader, as the test programs use it.
//
// The data root is ORVALIS_DATA_DIR. Exit codes: 0 the program ended, 64 bad arguments.
#include "MemoryCredentialStore.h"
#include "Kit/ZebImageLoader.h"
#include "Shell/SharedObjects.h"

#include <QApplication>
#include <QImage>
#include <QRandomGenerator>

#include <memory>

namespace {

// Noise does not compress: writing it as PNG takes a while.
QImage largePicture()
{
    QImage image(2400, 2400, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        random.fillRange(line, image.width());
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 64;
    const QByteArray mode = argv[1];
    if (mode != "shared-objects" && mode != "loader-only")
        return 64;
    QApplication app(argc, argv);
    const QString key = QString::fromUtf8(argv[2]);
    if (mode == "shared-objects") {
        SharedObjects::Options options;
        options.credentialStore = std::make_shared<MemoryCredentialStore>();
        SharedObjects objects(options);
        ZebImageLoader::shared().storeImage(largePicture(), key);
        // The shared objects go here, the application object at the end of main.
    } else {
        ZebImageLoader::shared().storeImage(largePicture(), key);
    }
    return 0;
}
