#pragma once

#include "TestEnv.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Manager/ZWBToolManager.h"
#include "Storage/ZWBVectorStorage.h"
#include "Live/ZebCoursePublishVCDelegate.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindow.h"
#include "Materials/ZebCourseResourceManager.h"
#include "Manager/ZebWbVectorManager.h"
#include "Board/ZebWhiteBoardView.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// A stand-in for the live session: records what the screen tells it and answers the close
// question as told.
class RecordingPublishDelegate : public ZebCoursePublishVCDelegate
{
public:
    QStringList calls;
    bool allowClose = true;
    QList<ZebCoursePublishButtonAction> actions;

    void viewDidLoad() override { calls << QStringLiteral("viewDidLoad"); }
    void viewWillAppear() override { calls << QStringLiteral("viewWillAppear"); }
    void viewDidAppear() override { calls << QStringLiteral("viewDidAppear"); }
    void viewWillDisappear() override { calls << QStringLiteral("viewWillDisappear"); }
    void viewDidDisappear() override { calls << QStringLiteral("viewDidDisappear"); }
    void removeFromMemory() override { calls << QStringLiteral("removeFromMemory"); }
    void clickControlButton(ZebCoursePublishButtonAction action) override
    {
        calls << QStringLiteral("clickControlButton");
        actions << action;
    }
    bool shouldCloseWindow() override
    {
        calls << QStringLiteral("shouldCloseWindow");
        return allowClose;
    }
    void publishWindowDidResize() override { calls << QStringLiteral("publishWindowDidResize"); }
    void publishWindowWillMiniaturize() override { calls << QStringLiteral("publishWindowWillMiniaturize"); }
};

// A live window on a real stage, page store and resource store for one course, wired to a
// recording delegate as the live session would wire it.
class LiveWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto user = std::make_shared<ZebUserInfoModel>();
        user->uID = QStringLiteral("501");
        user->classroom = QStringLiteral("9");
        ZNUserInfoMgr::getInstance().setUserInfo(user);
        course = std::make_shared<ZebCourseModel>();
        course->roomID = 4455;
        course->addtime = 1700000000;
        course->title = QStringLiteral("Physics");
        delegate = std::make_shared<RecordingPublishDelegate>();
    }
    void TearDown() override
    {
        window.reset();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    }

    // Builds the window the way the window controller does, without showing it.
    ZebCoursePublishViewController *makeScreen()
    {
        window = std::make_unique<ZebCoursePublishWindow>();
        auto *screen = new ZebCoursePublishViewController;
        screen->setCourse(course);
        screen->setResourceManager(new ZebCourseResourceManager(*course));
        screen->setDelegate(delegate);
        window->setCentralWidget(screen);
        window->resize(1408, 796);
        screen->loadViewIfNeeded();
        return screen;
    }

    ZebCourseModelPtr course;
    std::shared_ptr<RecordingPublishDelegate> delegate;
    std::unique_ptr<ZebCoursePublishWindow> window;
};
