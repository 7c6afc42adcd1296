#pragma once

#include "Common/ZNModel.h"

#include <optional>

// The values of "Corporation.Employee.Add": a new teacher of the organisation.
struct ZebPlayerEmployee : ZNModel<ZebPlayerEmployee> {
    std::optional<QString> classroomID;
    std::optional<QString> mobile;
    std::optional<QString> name;
    QString avatar = QStringLiteral("0");

    static const ZNModelTable<ZebPlayerEmployee> &modelTable();
};
