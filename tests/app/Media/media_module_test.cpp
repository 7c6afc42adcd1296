// The media module as the program loads it: the real module file next to the test program (the
// tests otherwise use the media code linked into them), files that are not the module, and what
// each feature does when the module cannot be loaded.
#include "Media/AudioDeviceProvider.h"
#include "Media/CameraSource.h"
#include "Media/MediaModule.h"
#include "Replays/Player/MediaPlayback.h"
#include "Materials/PdfDocumentPages.h"
#include "../Materials/PdfTestKit.h"
#include "TestEnv.h"
#include "Materials/ZebWBPdfTransformObject.h"

#include <QLabel>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QString dataPath(const QString &name) { return TestEnv::dataDir() + QLatin1Char('/') + name; }

} // namespace

TEST(MediaModule, OnlyTheModuleFileLoads)
{
    // Carries the module's own file name but holds plain text, so a matching name is not enough to
    // load.
    const QString notALibrary = dataPath(QStringLiteral("orvalis-media.so"));
    ASSERT_TRUE(PdfTestKit::writeBytes(notALibrary, "not a library\n"));
    struct Case {
        const char *what;
        QString path;
        bool loads;
    };
    // The real module comes last, so it must still load after three failed attempts in the same
    // process.
    const Case cases[] = {
        {"missing", dataPath(QStringLiteral("missing/orvalis-media.so")), false},
        {"not a library", notALibrary, false},
        {"a library without the entry point",
         QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6"), false},
        {"the module", MediaModule::defaultPath(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        const MediaModule::Factories *factories = MediaModule::load(c.path, &error);
        EXPECT_EQ(factories != nullptr, c.loads) << qPrintable(error);
        if (!c.loads) {
            // The message must name the file that was tried; a successful load leaves the message
            // unchecked.
            EXPECT_TRUE(error.contains(c.path)) << qPrintable(error);
        }
    }
}

TEST(MediaModule, TheModuleFileReadsPdfPagesAndMakesVideoOutputs)
{
    QString error;
    const MediaModule::Factories *module = MediaModule::load(MediaModule::defaultPath(), &error);
    ASSERT_NE(module, nullptr) << qPrintable(error);

    const QString path = dataPath(QStringLiteral("two pages.pdf"));
    // The pages differ in both shape and colour, so a mixed-up page index shows in the size and in
    // the pixels.
    ASSERT_TRUE(PdfTestKit::writePdf(path, {{QSizeF(400, 300), Qt::blue}, {QSizeF(300, 400), Qt::red}}));
    const std::unique_ptr<PdfDocumentPages> document = module->pdfDocument();
    ASSERT_EQ(document->load(path), PdfDocumentPages::LoadError::none);
    ASSERT_EQ(document->pageCount(), 2);
    // Pages count from 0: index 1 is the second page, 300 by 400 and red.
    EXPECT_EQ(document->pagePointSize(1).toSize(), QSize(300, 400));
    const QImage page = document->render(1, QSize(300, 400));
    ASSERT_FALSE(page.isNull());
    const QColor left = page.pixelColor(40, 200);
    // High red with low blue rules out the blue first page as well as swapped colour channels.
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
    // Loads into a document that already holds a file; the earlier success must not hide the
    // missing one.
    EXPECT_EQ(document->load(dataPath(QStringLiteral("absent.pdf"))), PdfDocumentPages::LoadError::fileNotFound);

    QWidget parent;
    QWidget *output = module->videoOutput(&parent);
    ASSERT_NE(output, nullptr);
    // Asks by class name, so the test needs no header of the video widget. The parent deletes the
    // output.
    EXPECT_TRUE(output->inherits("QVideoWidget"));
    EXPECT_EQ(output->parentWidget(), &parent);
}

TEST(MediaModule, WithoutTheModuleEachFeatureSaysWhy)
{
    const QString missing = dataPath(QStringLiteral("gone/orvalis-media.so"));
    MediaModule::useFile(missing);
    // The choice of module is shared by the whole process. The guard puts the linked one back even
    // when an ASSERT leaves the test early, or later tests would run without a module.
    auto restore = qScopeGuard([] { MediaModule::useLinked(orvalis_media_module()); });
    ASSERT_EQ(MediaModule::factories(), nullptr);
    // An empty reason would make every contains(reason) check below pass, so the test stops here
    // instead.
    ASSERT_FALSE(MediaModule::errorString().isEmpty());
    const QString reason = MediaModule::errorString();

    // A material's PDF does not open, and says why.
    const QString pdfPath = dataPath(QStringLiteral("slides.pdf"));
    // The PDF really exists, so the failure to open it cannot come from a missing file.
    ASSERT_TRUE(PdfTestKit::writePdf(pdfPath, {{QSizeF(400, 300)}}));
    ZebWBPdfTransformObject pdf;
    EXPECT_FALSE(pdf.open(pdfPath));
    EXPECT_TRUE(pdf.errorString().contains(reason)) << qPrintable(pdf.errorString());
    EXPECT_EQ(pdf.pageCount(), 0);

    // A player fails its source as players do, with the reason.
    QObject owner;
    // A playback object is expected even without the module; the failure arrives through its
    // signal.
    MediaPlayback *playback = MediaModule::mediaPlayback(&owner);
    QSignalSpy failed(playback, &MediaPlayback::errorOccurred);
    playback->setSource(QUrl::fromLocalFile(dataPath(QStringLiteral("replay.mp4"))));
    // wait() counts only signals that arrive while it runs, so the error has to come from the
    // event loop after setSource() has returned, not from inside it.
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_TRUE(failed.first().first().toString().contains(reason));

    // The picture area shows the reason as plain text.
    QWidget parent;
    // A label stands in for the video widget; the cast gives null for any other kind of widget.
    auto *output = qobject_cast<QLabel *>(MediaModule::videoOutput(&parent));
    ASSERT_NE(output, nullptr);
    // Plain text keeps a path or message that looks like markup from being rendered as such.
    EXPECT_EQ(output->textFormat(), Qt::PlainText);
    EXPECT_TRUE(output->text().contains(reason));

    // No cameras or microphones; a camera asked for anyway refuses with the reason.
    const std::unique_ptr<CameraSource> camera = MediaModule::cameraSource();
    EXPECT_TRUE(camera->devices().isEmpty());
    QString cameraError;
    // A default device is enough here, since the refusal must carry the module's reason whichever
    // camera is named.
    EXPECT_FALSE(camera->open(CameraDeviceInfo{}, std::nullopt, {}, &cameraError));
    EXPECT_TRUE(cameraError.contains(reason));
    const std::unique_ptr<AudioDeviceProvider> microphones = MediaModule::audioDevices();
    EXPECT_TRUE(microphones->audioDevices().isEmpty());
    EXPECT_FALSE(microphones->defaultAudioDevice().has_value());
    // createInput() must still return an object, as start() is called on it at once; the refusal
    // is start() returning false.
    EXPECT_FALSE(microphones->createInput(AudioDeviceInfo{})->start(48000, {}));
}
