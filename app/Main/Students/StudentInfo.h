#pragma once

#include "Common/ZNModel.h"

#include <QString>

#include <optional>

// One student enrolled in a course, as the enrolment list describes them. Numbers are read
// from a number or a decimal text; texts only from JSON strings. A value that cannot be
// read leaves the field at its default; "none" texts stay none when their key is missing.
struct StudentInfo : ZNModel<StudentInfo> {
    qint64 gender = 0;
    std::optional<QString> nick;
    QString city;
    QString userpic; // avatar address
    qint64 pictureID = 0;
    qint64 uID = 0;
    qint64 onlineTime = 0;
    qint64 liveViewDuration = 0; // seconds watched live
    qint64 vodViewDuration = 0;  // seconds of replays watched
    qint64 extra = 0;
    QString province;
    std::optional<QString> name; // the name given at enrolment
    std::optional<QString> phone;
    std::optional<QString> department;

    static const ZNModelTable<StudentInfo> &modelTable();
};
