// Qt's own dialogs and buttons in the application's language, as the start-up installs them.

#include "Shell/QtTranslations.h"
#include "TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A button's text without its shortcut mark ("打开(&O)" and "&Open" read "打开" and "Open").
QString shown(QString text)
{
    // The first alternative removes a whole bracketed mark, but only at the end of the text; the
    // second removes a lone ampersand and keeps its letter. The bracket comes before the
    // ampersand, so the longer match wins where both could apply.
    static const QRegularExpression mark(QStringLiteral("\\(&.\\)$|&"));
    return text.remove(mark);
}

// One character between U+4E00 and U+9FFF is enough, so mixed text passes, while empty text or
// Chinese punctuation alone does not.
bool hasChinese(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

TEST(QtTranslations, StandardButtonsAndTheFileChooserSpeakChinese)
{
    // Done before any dialog is built, so that their standard texts are looked up with the
    // translation in place.
    ASSERT_TRUE(QtTranslations::install(qApp)) << qPrintable(QtTranslations::folder());
    EXPECT_TRUE(QtTranslations::install(qApp)) << "a second call keeps the one installed";

    // The standard buttons of a message box.
    QMessageBox box(QMessageBox::Question, QStringLiteral("删除"), QStringLiteral("确定？"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Open);
    struct Case {
        QMessageBox::StandardButton button;
        QString text;
    };
    for (const Case &c : {Case{QMessageBox::Ok, QStringLiteral("确定")}, Case{QMessageBox::Cancel, QStringLiteral("取消")},
                          Case{QMessageBox::Open, QStringLiteral("打开")}}) {
        ASSERT_TRUE(box.button(c.button));
        EXPECT_EQ(shown(box.button(c.button)->text()), c.text);
    }

    // Qt's own file chooser, as a teacher sees it when choosing a file.
    QFileDialog chooser(nullptr, QStringLiteral("选择文件"), TestEnv::downloadDir());
    // A native dialog would have none of the Qt child widgets searched for below.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.resize(720, 480);
    chooser.show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return chooser.isVisible(); }));
    EXPECT_TRUE(chooser.grab().save(TestEnv::artifactsDir() + QStringLiteral("/qt_file_chooser_zh.png")));
    // These are the object names Qt gives the parts of its own file dialog; findChild returns null
    // if one is absent, hence the check before use.
    auto *lookIn = chooser.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    auto *fileName = chooser.findChild<QLabel *>(QStringLiteral("fileNameLabel"));
    auto *buttons = chooser.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(lookIn && fileName && buttons);
    // The labels need only contain Chinese, which leaves their exact wording to Qt's translation.
    for (QLabel *label : {lookIn, fileName}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_TRUE(hasChinese(label->text())) << qPrintable(label->text());
    }
    ASSERT_TRUE(buttons->button(QDialogButtonBox::Cancel));
    EXPECT_EQ(shown(buttons->button(QDialogButtonBox::Cancel)->text()), QStringLiteral("取消"));
    ASSERT_TRUE(buttons->button(QDialogButtonBox::Open));
    EXPECT_EQ(shown(buttons->button(QDialogButtonBox::Open)->text()), QStringLiteral("打开"));
    chooser.close();
}

} // namespace
