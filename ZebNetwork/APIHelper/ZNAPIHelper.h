/*
 * Turns typed C++ calls into named service commands, covering accounts, classrooms, live rooms,
 * courses, materials, replays and billing. Everything is static, so no instance is needed, and the
 * clock is the one setting callers can replace; it must be in place before a builder dates
 * something with it. Answers come back only through the two blocks, so a command that needs a
 * value from an earlier answer has to be started from that command's complete block. Whatever the
 * blocks capture must live until one of them has run. Overloads are told apart by argument count.
 * The same kind of ID is text in some builders and an integer in others.
 */
#pragma once

#include "WebSocketMgr/ZNRequestItem.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Kind of a billing report of replay viewing.
enum class ZebBillingType : int { live = 1, vod = 2 };

// The catalogue of service commands: one builder per command. Each builder fills the
// command's parameter object `v`, creates a request item with the caller's callables and
// hands it to the shared connection manager; it returns nothing and reports only through
// `completeBlock` (item, success, whole answer) or `timeoutBlock` (item).
//
// Text arguments passed as a null QString count as none: "as passed" keys are then left
// out, "text or empty" keys are sent as "". Builders check nothing themselves; the service
// answers bad values with a non-zero `ret` and an `err` text. Builders may be called from
// any thread.
class ZNAPIHelper
{
public:
    using CompleteBlock = ZNRequestItem::CompleteBlock;
    using TimeoutBlock = ZNRequestItem::TimeoutBlock;
    using Clock = std::function<QDateTime()>;

    // The clock that dates "now" in course parameters (start time, update time); tests
    // replace it. An empty clock restores the system clock.
    static void setClock(Clock clock);

    // Any command with the caller's values as `v`.
    static void requestWithCommand(const QString &command, const QVariantMap &values, CompleteBlock completeBlock,
                                   TimeoutBlock timeoutBlock);

    // ---- Account and session ----
    // "User.Post.Login" with the password: only its MD5 digest leaves the machine.
    static void loginWithMobilePassword(const QString &phone, const QString &password, CompleteBlock completeBlock,
                                        TimeoutBlock timeoutBlock);
    // "User.Post.Login" with an SMS code.
    static void loginWithMobileCode(const QString &phone, const QString &code, CompleteBlock completeBlock,
                                    TimeoutBlock timeoutBlock);
    // Signs in with an existing session instead of a password or code. Both arguments are text, so
    // the compiler accepts them in either order; the user ID comes first.
    static void loginWithSession(const QString &uID, const QString &token, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock);
    // Eight texts in a row, so the compiler can't catch a shifted argument; check each call
    // against this list. `sex` is text here, while changeGender takes an integer.
    static void thirdLoginWithOpenID(const QString &openID, const QString &unionID, const QString &token,
                                     const QString &nickName, const QString &sex, const QString &type,
                                     const QString &avatar, const QString &uid, CompleteBlock completeBlock,
                                     TimeoutBlock timeoutBlock);
    // `type` is a bare integer that goes out unchecked; a wrong one shows up only as a non-zero
    // `ret` in the answer.
    static void getVerificationCodeWithType(qint64 type, const QString &phoneNumber, CompleteBlock completeBlock,
                                            TimeoutBlock timeoutBlock);
    // Unlike getVerificationCodeWithType, this leaves the caller no `type` to choose.
    static void getNewPhoneCodeWithPhoneNumber(const QString &phoneNumber, CompleteBlock completeBlock,
                                               TimeoutBlock timeoutBlock);
    // If changing the number depends on this check, start changePhoneNumber from the complete
    // block after looking at the success flag; code placed after this call runs without knowing
    // the outcome.
    static void validateOldPhoneNumber(const QString &phone, const QString &scode, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock);
    // `token` follows `scode` directly here. Both are text, so swapping them still compiles.
    static void changePhoneNumber(const QString &phone, const QString &scode, const QString &token,
                                  CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // `type` stands between `scode` and `token`, unlike in changePhoneNumber. As a QString doesn't
    // convert to qint64, a call that forgets `type` fails to compile.
    static void bindPhone(const QString &phone, const QString &scode, qint64 type, const QString &token,
                          CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Expects the digest, not the password: only loginWithMobilePassword does the hashing for its
    // caller. The order is phone, code, nickname, hash; resetPasswordWithPhoneNum puts the hash
    // before the code.
    static void registerWithPhoneNum(const QString &phone, const QString &scode, const QString &nickName,
                                     const QString &passwordHash, CompleteBlock completeBlock,
                                     TimeoutBlock timeoutBlock);
    // The hash comes second and the code third, the reverse of registerWithPhoneNum. Copying an
    // argument list from one to the other compiles but sends the code as the hash.
    static void resetPasswordWithPhoneNum(const QString &phone, const QString &passwordHash, const QString &scode,
                                          CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Old hash first, new hash second. Both must already be digests, made the same way as at
    // registration, or the old one can't match.
    static void changePasswordWithOldPasswordHash(const QString &oldPasswordHash, const QString &newPasswordHash,
                                                  CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Leaves out any device argument, so the caller can't single out one device to sign out.
    static void logoutOtherDeviceWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // The call returns before the service has answered. Local clean-up that should follow only a
    // confirmed logout belongs in the complete block, and the time-out block needs its own
    // decision.
    static void logoutWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void changeNickName(const QString &nick, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // `gender` is an integer, whereas thirdLoginWithOpenID takes `sex` as text; the two can't be
    // passed on to each other without a conversion.
    static void changeGender(qint64 gender, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Carries an ID only, no file content, so the bytes have to be transferred by other means
    // before this is called.
    static void uploadFinishWithFileID(const QString &fileID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void reportWithType(const QString &type, const QString &content, CompleteBlock completeBlock,
                               TimeoutBlock timeoutBlock);
    static void getUploadAuthWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // The map's keys are not checked by the compiler; a misspelt key is noticed, if at all, only
    // in the service's answer. The variant without parameters is getUploadAuthWithCompleteBlock.
    static void getUploadAuthWithParameters(const QVariantMap &parameters, CompleteBlock completeBlock,
                                            TimeoutBlock timeoutBlock);
    // `size` is unsigned, so a size of -1, often used to mean unknown, would turn into
    // 18446744073709551615. Test for a negative value before calling.
    static void getAliyunSTSType(const QString &type, const QString &name, quint64 size, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock);
    static void loginGetWechatWebLoginInfoComplete(CompleteBlock completeBlock, TimeoutBlock timeoutBlock);

    // ---- Settings ----
    static void enableWeiXinLoginCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getCategoryWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // `isEnglish` is a plain flag, so a caller can choose between two languages at most.
    static void getParameters(const QString &cateID, bool isEnglish, CompleteBlock completeBlock,
                              TimeoutBlock timeoutBlock);

    // ---- Organisation and classroom ----
    static void classroomInfoGetItemsCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Takes the classroom as text; getMyCourseWithStart takes its classroom ID as qint64, so one
    // value may need converting between them.
    static void classroomPostChange(const QString &classroomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void corporationCreate(const QString &title, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // `start` and `limit` are signed and not range-checked, here as in the other list builders; a
    // negative or zero value is left for the service to judge.
    static void getRewardList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                              TimeoutBlock timeoutBlock);
    // The temporary token comes first and the user ID second, the reverse of loginWithSession,
    // which takes the ID before the token.
    static void corporationBind(const QString &corpTempToken, const QString &uID, CompleteBlock completeBlock,
                                TimeoutBlock timeoutBlock);
    static void createCourseRoomWithTitle(const QString &title, const QString &description, const QString &phone,
                                          const QString &code, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getCourseRoomInfoWithClassroomID(const QString &classroomID, CompleteBlock completeBlock,
                                                 TimeoutBlock timeoutBlock);
    // Has no classroom argument, so a caller can't pick the target through this call. For the
    // texts, null and "" are different requests wherever a key is sent as passed: null leaves the
    // key out, "" sends an empty value.
    static void updateCourseRoomWithTitle(const QString &title, const QString &headMediaId, const QString &bgMediaId,
                                          const QString &description, CompleteBlock completeBlock,
                                          TimeoutBlock timeoutBlock);

    // ---- Live room ----
    static void createRoomWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Room first, title second; setRoomTitle takes the same two texts the other way round.
    static void startLiveWithRoomID(const QString &roomID, const QString &title, CompleteBlock completeBlock,
                                    TimeoutBlock timeoutBlock);
    static void stopLiveWithRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Title first, room second, the reverse of startLiveWithRoomID. Both are text, so a call with
    // the wrong order compiles and would send the title as the room ID.
    static void setRoomTitle(const QString &title, const QString &roomID, CompleteBlock completeBlock,
                             TimeoutBlock timeoutBlock);
    static void getLiveStreamInfo(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getLiveStatWithRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getLiveStatusWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getLiveWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getVendorItemsWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // `status` is text, not a number or flag, and comes after the two IDs; none of the three is
    // checked before sending.
    static void publishLiveWithRoomID(const QString &roomID, const QString &vendorID, const QString &status,
                                      CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void vendorUnbind(const QString &vendorID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Returns no handle. The matching leaveLiveRoom call is tied to this one only by the same room
    // ID, so the caller has to keep that ID.
    static void enterRoomWithRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void leaveLiveRoom(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Acts on one user in one room, with the room first. There is no on/off argument, so this call
    // offers no way to ask for the opposite.
    static void liveRoomForbid(const QString &roomID, const QString &uID, CompleteBlock completeBlock,
                               TimeoutBlock timeoutBlock);
    static void getReplayCourseList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                    TimeoutBlock timeoutBlock);

    // ---- Course lists and course information ----
    // The argument is not sent.
    static void getCourseList(const QString &unused, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // The four-argument form: paging only. A call with one more integer selects the next overload,
    // so an extra number changes the request instead of failing to compile.
    static void getMyCourseWithStart(qint64 start, qint64 limit, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Five arguments, with `courseStatus` third. In the eight-argument form the third place is
    // `classroomID` and the status moves to the end, so extending a call means reordering it.
    static void getMyCourseWithStart(qint64 start, qint64 limit, qint64 courseStatus, CompleteBlock completeBlock,
                                     TimeoutBlock timeoutBlock);
    // Mixes integers with a bool, and C++ converts silently between them. Shifting the list by one
    // compiles: a user ID of 57 landing on `containTest` becomes true. Count the places when
    // adding or removing an argument.
    static void getMyCourseWithStart(qint64 start, qint64 limit, qint64 classroomID, qint64 uID, bool containTest,
                                     qint64 courseStatus, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // `liveType` comes before the paging pair, so the two integers after the classroom are not
    // `start` and `limit`. The classroom is text here.
    static void courseGetItems(const QString &classroomID, qint64 liveType, qint64 start, qint64 limit, bool draft,
                               CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // The two dates are sent only when both are valid.
    static void filterCourseWithClassroomID(const QString &classroomID, qint64 liveType, qint64 start, qint64 limit,
                                            bool draft, qint64 uID, const QString &keyword, const QDateTime &toTime,
                                            const QDateTime &fromTime, CompleteBlock completeBlock,
                                            TimeoutBlock timeoutBlock);
    static void myCourseWithStart(qint64 start, qint64 limit, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Lists by room with paging, the same shape as getReplayCourseList; courseFollow is the call
    // that takes a follow `type`.
    static void getMyfollow(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                            TimeoutBlock timeoutBlock);
    // One builder takes the follow `type` as an integer instead of there being a separate unfollow
    // call, so the value passed decides what is asked for.
    static void courseFollow(const QString &roomID, qint64 type, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void courseEnroll(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getCourseInfo(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getCourseSharecard(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getCourseIncome(qint64 start, qint64 limit, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getRoomCountRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getWallMessageListRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getDiscussMessageListRoomID(const QString &roomID, qint64 start, qint64 limit,
                                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Content first, room second; coursePostWall starts with the room.
    static void livePostBarrage(const QString &content, const QString &roomID, CompleteBlock completeBlock,
                                TimeoutBlock timeoutBlock);
    // Five texts, where an unused one such as `photoID` should be passed as a null QString rather
    // than "". Null counts as none, while "" is a real, empty value for a key that is sent as
    // passed.
    static void coursePostWall(const QString &roomID, const QString &commentID, const QString &content,
                               const QString &mediaId, const QString &photoID, CompleteBlock completeBlock,
                               TimeoutBlock timeoutBlock);
    // Takes the ID of the wall entry alone, not that of the room, unlike the wall builders around
    // it.
    static void courseWallLike(const QString &wallID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Needs both IDs, room before comment.
    static void courseCommentDelete(const QString &roomID, const QString &commentID, CompleteBlock completeBlock,
                                    TimeoutBlock timeoutBlock);
    static void getCourseEnrollList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                    TimeoutBlock timeoutBlock);
    // The room is qint64 here but text in getCourseEnrollList. When converting with
    // QString::toLongLong, check its `ok` result: text that isn't a number gives 0, which would go
    // out as a room ID.
    static void getCourseEnrolmentColumn(qint64 roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Room 0 sends nothing: the time-out block runs at once, on the calling thread, with an
    // empty item.
    static void courseGetMiniPragmQrcodeWithRoomID(quint64 roomID, double width, CompleteBlock completeBlock,
                                                   TimeoutBlock timeoutBlock);

    // ---- Course control and co-teachers ----
    static void coursePlayLive(const QString &roomID, qint64 command, CompleteBlock completeBlock,
                               TimeoutBlock timeoutBlock);
    // `value` comes before `type`, and both are qint64, so the compiler can't tell them apart.
    static void coursePlayProgress(const QString &roomID, qint64 value, qint64 type, CompleteBlock completeBlock,
                                   TimeoutBlock timeoutBlock);
    // The page number isn't compared with the length of the presentation, so the caller has to
    // keep it in range.
    static void coursePlayPpt(const QString &roomID, qint64 page, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void courseFinish(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getCourseTeacherInvite(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // `role` comes before `teacherID`. With role 2 and teacher 57 the call is (room, 2, 57);
    // reversed it would compile and ask for role 57 on teacher 2.
    static void changeCourseTeacherRole(const QString &roomID, qint64 role, qint64 teacherID,
                                        CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void courseTeacherDelete(const QString &roomID, qint64 teacherID, CompleteBlock completeBlock,
                                    TimeoutBlock timeoutBlock);
    // Classroom first, course room second: two different kinds of ID that share the type QString.
    static void getTeacherListOfClassroom(const QString &classroomID, const QString &roomID,
                                          CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // The caller supplies the command's fields as a map, so the names of its keys matter and the
    // compiler can't check them.
    static void multiPlayerTeacherControl(const QVariantMap &values, CompleteBlock completeBlock,
                                          TimeoutBlock timeoutBlock);

    // ---- Creating, changing and deleting courses ----
    static void createCourseWithTitle(const QString &title, qint64 courseType, double coursePrice,
                                      const QString &startTime, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Adds `enrollcols` as the fifth argument. A plain list can be empty but can't be marked as
    // not given; the overload with std::optional can express both.
    static void createCourseWithTitle(const QString &title, qint64 courseType, double coursePrice,
                                      const QString &startTime, const QVariantList &enrollcols,
                                      CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Has no `courseType`, so the price moves up to second place. `enrollcols` separates two
    // cases: std::nullopt means no list was given, while an empty QVariantList is a list without
    // entries. Passing a plain list converts to a filled optional, even when the list is empty.
    // The four IDs at the end are all qint64, with the whiteboard data before the mp3.
    static void createCourseWithTitle(const QString &title, double coursePrice, const QString &startTime,
                                      const std::optional<QVariantList> &enrollcols, const QString &imgIntro,
                                      const QString &intro, qint64 videoID, qint64 classroomID,
                                      qint64 whiteboardDataID, qint64 whiteboardMp3ID, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock);
    // The caller names the fields itself, so nothing in the signature shows which ones a course
    // needs; bad or absent values come back as a non-zero `ret`.
    static void createCourseWithInfo(const QVariantMap &info, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // A live course. `startTime` in seconds since 1970, 0 for none (the current time is
    // sent); `chargeType` 2 charges `price`; `registeInfo` 1 or 2 asks for name and phone
    // (phone verified with 1). Texts that are null are left out.
    static void createLiveCourseWithTitle(const QString &title, quint64 startTime, quint64 chargeType, double price,
                                          quint64 registeInfo, const QString &coverURL, const QString &teacher,
                                          const QString &teacher2, const QString &teacherIntro,
                                          const QString &courseIntro, bool isTest, bool solvaOpen,
                                          CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Takes the values of createLiveCourseWithTitle in the same order behind the room ID. Use
    // QDateTime::toSecsSinceEpoch for `startTime`: one hour after 1970 is 3600, not the 3600000
    // that the millisecond function gives. The number is unsigned, so a time before 1970 would
    // wrap to a huge value.
    static void updateLiveCourseWithRoomID(qint64 roomID, const QString &title, quint64 startTime, quint64 chargeType,
                                           double price, quint64 registeInfo, const QString &coverURL,
                                           const QString &teacher, const QString &teacher2,
                                           const QString &teacherIntro, const QString &courseIntro, bool isTest,
                                           bool solvaOpen, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Course type -1 sends neither `courseType` nor `coursePrice`.
    static void coursePostUpdate(const QString &roomID, const QString &title, qint64 courseType, double coursePrice,
                                 const QString &startTime, const QString &teacher, const QString &teacherIntro,
                                 const QString &intro, const QString &coverMediaId, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock);
    // Puts two arguments between the cover and the blocks. `enrollTableEnable` is an integer
    // rather than a bool; a bool passed here arrives as 0 or 1.
    static void coursePostUpdate(const QString &roomID, const QString &title, qint64 courseType, double coursePrice,
                                 const QString &startTime, const QString &teacher, const QString &teacherIntro,
                                 const QString &intro, const QString &coverMediaId, qint64 enrollTableEnable,
                                 const QVariantList &enrollcols, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Changes the cover only. The second text is the cover ID here but the title in the longer
    // overloads, so adding arguments to such a call changes what the second one means.
    static void coursePostUpdate(const QString &roomID, const QString &coverMdiaId, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock);
    // The mp3 ID comes before the data ID, and both are text. The long createCourseWithTitle has
    // them the other way round, as integers, so don't carry the order over when a course is
    // created with one and submitted with the other.
    static void coursePostUpdateSubmit(const QString &roomID, const QString &whiteboardMp3ID,
                                       const QString &whiteboardDataID, double duration, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock);
    // Sets a cover with integer IDs, whereas the short coursePostUpdate takes room and cover as
    // text. Room first: two integers in the wrong order compile.
    static void updateLiveCourse(qint64 roomID, qint64 coverMediaId, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock);
    static void coursePostDelete(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);

    // ---- Course materials ----
    static void getCourseMaterialItems(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getCourseMaterialItems(const QString &roomID, const QString &courseID, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock);
    // The file is referred to by ID, so it has to be uploaded already. The overload below adds
    // `images` as one text, not a list.
    static void uploadCourseMeterialItems(const QString &roomID, const QString &fileID, const QString &title,
                                          CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void uploadCourseMeterialItems(const QString &roomID, const QString &fileID, const QString &title,
                                          const QString &images, CompleteBlock completeBlock,
                                          TimeoutBlock timeoutBlock);
    // The ID is unsigned: a "not found" marker of -1 would be sent as 18446744073709551615, so
    // filter it out before calling.
    static void deleteCourseMeterialItemsWithID(quint64 materialID, CompleteBlock completeBlock,
                                                TimeoutBlock timeoutBlock);

    // ---- Replays and billing ----
    static void getAllReplayCourseList(qint64 start, qint64 limit, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock);
    static void getReplayVideoList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                   TimeoutBlock timeoutBlock);
    // Has the same signature as deleteReplayWithReplayID, so the compiler won't notice if one is
    // used in place of the other.
    static void deleteCourseReplayWithReplayID(const QString &replayID, CompleteBlock completeBlock,
                                               TimeoutBlock timeoutBlock);
    static void updateCourseTitleWithReplayID(const QString &replayID, const QString &title,
                                              CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // Takes a file ID where updateCourseTitleWithReplayID takes the title; the shapes are
    // identical, so only the name keeps a title from being sent as a cover.
    static void updateCourseCoverWithReplayID(const QString &replayID, const QString &fileID,
                                              CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    static void getMusicianReplayList(const QString &uID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock);
    static void deleteReplayWithReplayID(const QString &replayID, CompleteBlock completeBlock,
                                         TimeoutBlock timeoutBlock);
    static void viewReplayWithReplayID(const QString &replayID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
    // `type` live sends "live", vod "vod", any other value no `type`.
    static void courseBillingStartWithRoomID(qint64 roomID, ZebBillingType type, CompleteBlock completeBlock,
                                             TimeoutBlock timeoutBlock);
    // Start hands back no billing handle, so pass the same room and type to both calls. Ending a
    // report on every way out of playback is up to the caller.
    static void courseBillingStopWithRoomID(qint64 roomID, ZebBillingType type, CompleteBlock completeBlock,
                                            TimeoutBlock timeoutBlock);

private:
    // Has the parameters of updateLiveCourseWithRoomID plus `isCreateCourse`, which tells creation
    // from update. createLiveCourseWithTitle has no room ID to offer, so `roomID` has a caller's
    // value only for an update. The new flag stands before `isTest` and `solvaOpen`: three bools
    // in a row, where a wrong order compiles and could turn an update into a creation. A parameter
    // added to the public pair has to be added here at the same place.
    static void _updateLiveCourseWithRoomID(qint64 roomID, const QString &title, quint64 startTime,
                                            quint64 chargeType, double price, quint64 registeInfo,
                                            const QString &coverURL, const QString &teacher, const QString &teacher2,
                                            const QString &teacherIntro, const QString &courseIntro,
                                            bool isCreateCourse, bool isTest, bool solvaOpen,
                                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock);
};
