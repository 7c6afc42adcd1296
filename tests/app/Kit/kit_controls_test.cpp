/*
 * Checks the small widgets and button helpers through what a user would see: the width of a
 * progress bar, title colours and fonts, the pointer over a button, typed text and a drawn
 * placeholder. The key tests send simulated key events through a filter that the caller installs,
 * and compare the resulting text with what the filter saw or returned. The placeholder test counts
 * dark pixels in a grabbed picture, because the hint is not part of the widget's text.
 */
#include "TestEnv.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Kit/Buttons/ZebButtonCursorExtension.h"
#include "Kit/ZebProgressView.h"
#include "Kit/ZebSecureTextField.h"
#include "Kit/ZebTextField.h"
#include "Kit/ZebTextView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

TEST(ProgressView, BarIsTheValuesShareOfTheRangeClamped)
{
    ZebProgressView progress;
    progress.resize(200, 6);
    progress.show();
    // Reads the width afresh at each call, so every check sees the current bar.
    const auto bar = [&] { return progress.tintView()->width(); };
    EXPECT_EQ(bar(), 0);
    progress.setDoubleValue(50);
    // Half of the starting range of 0 to 100 is half of the 200 pixels.
    EXPECT_EQ(bar(), 100);
    // A new range shows at the next value.
    progress.setMaxValue(200);
    // The value 50 would now be a quarter, or 50 pixels, but the bar keeps its width until a value
    // is set.
    EXPECT_EQ(bar(), 100);
    progress.setDoubleValue(100);
    EXPECT_EQ(bar(), 100);

    const struct {
        double min, max, value;
        int width;
    } cases[] = {
        {20, 120, 70, 100},  // measured from the minimum
        {0, 100, 150, 200},  // never wider than the view
        {0, 100, -10, 0},    // never negative
        {50, 50, 50, 0},     // an empty range shows nothing
        {0, 100, 100, 200},
    };
    for (const auto &c : cases) {
        progress.setMinValue(c.min);
        progress.setMaxValue(c.max);
        progress.setDoubleValue(c.value + 1); // a change, so that the bar follows
        // The share is (value - min) / (max - min): for 70 in 20 to 120 that is 50 / 100, so 100
        // of 200 pixels. The empty range would divide by zero and has to give 0.
        progress.setDoubleValue(c.value);
        EXPECT_EQ(bar(), c.width) << c.min << ".." << c.max << " at " << c.value;
    }
    progress.resize(400, 6);
    // The last case left the value at its maximum, so the bar has to fill the new width without
    // another value being set.
    EXPECT_EQ(bar(), 400);
}

TEST(ButtonTitles, DefaultsColoursFontsAndUnderline)
{
    QPushButton plain;
    // A button whose title was never set reports no colour, which is different from the black that
    // setTitle falls back on.
    EXPECT_FALSE(titleColor(&plain).has_value());
    setTitle(&plain, QStringLiteral("登录 🎉"));
    EXPECT_EQ(plain.text(), QStringLiteral("登录 🎉"));
    EXPECT_EQ(titleColor(&plain), QColor(Qt::black));
    EXPECT_EQ(plain.font().pixelSize(), 14);
    EXPECT_FALSE(plain.font().underline());

    // The colour stays when only the text changes; no colour changes nothing.
    setTitleColor(&plain, QColor(0x30, 0x30, 0x33));
    setTitleColor(&plain, std::nullopt);
    setTitle(&plain, QStringLiteral("注册"), std::nullopt, std::nullopt, true);
    EXPECT_EQ(titleColor(&plain), QColor(0x30, 0x30, 0x33));
    // The palette has to carry the colour as well, since that is what a style paints the button
    // text with.
    EXPECT_EQ(plain.palette().color(QPalette::ButtonText), QColor(0x30, 0x30, 0x33));
    EXPECT_TRUE(plain.font().underline());

    // A font set on the button is kept when none is given.
    QPushButton styled;
    QFont big;
    big.setPixelSize(20);
    styled.setFont(big);
    setTitle(&styled, QStringLiteral("x"), std::nullopt, QColor(Qt::red));
    EXPECT_EQ(styled.font().pixelSize(), 20);
    EXPECT_EQ(titleColor(&styled), QColor(Qt::red));
    styled.setText(QString());
    // With the text gone there is no title left to have a colour, although red was set before.
    EXPECT_FALSE(titleColor(&styled).has_value());
}

TEST(ButtonCursor, EnabledButtonsShowThePointingHand)
{
    // The test sets no cursor itself, so the hand seen below can come only from this extension.
    ZebButtonCursorExtension::install();
    QWidget window;
    auto *button = new ZebActionButton(QStringLiteral("开始直播"), &window);
    button->setActionType(3);
    window.show();
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    button->setEnabled(false);
    // The hand has to follow the enabled state both ways, so it is checked after disabling and
    // again after enabling.
    EXPECT_NE(button->cursor().shape(), Qt::PointingHandCursor);
    button->setEnabled(true);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button->actionType().toInt(), 3);
}

TEST(KeyFilters, PassSwallowOrReplaceKeys)
{
    ZebTextView view;
    view.show();
    QTest::keyClicks(&view, QStringLiteral("ab"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("ab"));

    // The filter decides by what it returns: the same event passes, null drops it, and a new event
    // takes its place.
    view.setKeyboardOverrideTranslute([](QKeyEvent *e) -> QKeyEvent * {
        if (e->key() == Qt::Key_Return)
            return nullptr; // swallowed
        if (e->key() == Qt::Key_A)
            return new QKeyEvent(e->type(), Qt::Key_Z, e->modifiers(), QStringLiteral("z"));
        return e;
    });
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClicks(&view, QStringLiteral("ac"));
    // Return added no line break, a arrived as z and c passed unchanged, so "zc" follows the
    // earlier "ab".
    EXPECT_EQ(view.toPlainText(), QStringLiteral("abzc"));

    // The one-line fields filter key releases.
    ZebTextField field;
    field.show();
    QList<int> released;
    field.setKeyboardOverrideTranslute([&](QKeyEvent *e) {
        // Only releases are recorded, so the list below holds one entry for each typed key.
        if (e->type() == QEvent::KeyRelease)
            released << e->key();
        return e;
    });
    QTest::keyClicks(&field, QStringLiteral("13"));
    EXPECT_EQ(field.stringValue(), QStringLiteral("13"));
    EXPECT_EQ(released, (QList<int>{Qt::Key_1, Qt::Key_3}));

    // The password field hands its key releases to the filter too, and never shows its text.
    ZebSecureTextField password;
    password.show();
    int seen = 0;
    // Drops everything it is given, yet the text still arrives: characters are entered on the key
    // press, and this filter gets the releases only. Two keys therefore make two calls.
    password.setKeyboardOverrideTranslute([&](QKeyEvent *) -> QKeyEvent * {
        ++seen;
        return nullptr;
    });
    QTest::keyClicks(&password, QStringLiteral("pw"));
    EXPECT_EQ(password.stringValue(), QStringLiteral("pw"));
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(password.echoMode(), QLineEdit::Password);
}

TEST(TextViewPlaceholder, DrawnWhileEmptyInAFadedTextColour)
{
    // A given text colour is kept and only its opacity falls to a third; without one, the
    // placeholder is light grey.
    EXPECT_EQ(ZebTextView::placeholderColor(QColor(Qt::red)), QColor::fromRgbF(1, 0, 0, 1.0f / 3.0f));
    EXPECT_EQ(ZebTextView::placeholderColor(std::nullopt), QColor(Qt::lightGray));

    ZebTextView view;
    view.resize(200, 60);
    view.setZebTextColor(QColor(Qt::black));
    view.setPlaceholderString(QStringLiteral("说点什么吧"));
    view.show();
    // Counts pixels in the top left part, where the first line is drawn. Black at a third of its
    // opacity over white gives a grey of about 170, so the threshold of 200 catches the faded text
    // but not the background.
    const auto darkPixels = [&] {
        const QImage image = view.viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 120; ++x)
                n += qGray(image.pixel(x, y)) < 200;
        return n;
    };
    EXPECT_GT(darkPixels(), 10);
    // A space makes the view non-empty but draws nothing itself, so a count of zero proves that
    // the placeholder is gone.
    view.setPlainText(QStringLiteral(" "));
    EXPECT_EQ(darkPixels(), 0);
    view.clear();
    EXPECT_GT(darkPixels(), 10);
}
