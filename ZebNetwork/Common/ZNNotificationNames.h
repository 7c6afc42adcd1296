#pragma once

#include <QLatin1String>

// Names of the notifications the service connection library posts on
// NotificationCenter::defaultCenter(), and the keys of their details. Each value is the
// constant's own name.

#define ZN_DECLARE_NAME(name) inline constexpr QLatin1String name{#name};

// Connection manager
ZN_DECLARE_NAME(ZNNotificationReachabilityStatusChange)
ZN_DECLARE_NAME(ZNNotificationDidOpen)
ZN_DECLARE_NAME(ZNNotificationDidFailWithError)
ZN_DECLARE_NAME(ZNNotificationDidAutoReconnectFailed)
ZN_DECLARE_NAME(ZNNotificationDidCloseWithCode)
ZN_DECLARE_NAME(ZNNotificationDidReceivePong)
ZN_DECLARE_NAME(ZNNotificationPushZebMessage)
ZN_DECLARE_NAME(ZNNotificationLogoutByOtherUser)
ZN_DECLARE_NAME(ZNNotificationSystemUploadLog)

// Signed-in user
ZN_DECLARE_NAME(ZNNotificationDidChangeUserInfo)
ZN_DECLARE_NAME(ZNNotificationDidChangeClassroom)
ZN_DECLARE_NAME(ZNNotificationUserInfoInvalidate)
ZN_DECLARE_NAME(ZNNotificationOtherUserLoggedIn)

// Course cache
ZN_DECLARE_NAME(ZNNotificationCourseListChanged)

// Declared for callers; the library does not post them.
ZN_DECLARE_NAME(ZNNotificationDidLogin)
ZN_DECLARE_NAME(ZNNotificationPushUnread)
ZN_DECLARE_NAME(ZNNotificationPushRoomEnter)
ZN_DECLARE_NAME(ZNNotificationPushRoomClose)
ZN_DECLARE_NAME(ZNNotificationPushRoomAttention)
ZN_DECLARE_NAME(ZNNotificationPushRoomShare)
ZN_DECLARE_NAME(ZNNotificationPushRoomGift)
ZN_DECLARE_NAME(ZNNotificationPushRoomReward)
ZN_DECLARE_NAME(ZNNotificationPushRoomComment)
ZN_DECLARE_NAME(ZNNotificationPushBackend)

// Keys of the details
ZN_DECLARE_NAME(ZNNotificationKey_Msg)
ZN_DECLARE_NAME(WNNetworkNotificationKey_Status)
ZN_DECLARE_NAME(ZNNotificationKey_Command)
ZN_DECLARE_NAME(ZNNotificationKey_Values)

#undef ZN_DECLARE_NAME
