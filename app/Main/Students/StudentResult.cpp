/*
 * Maps the "total" and "data" JSON keys to the answer's two fields.
 */
#include "Main/Students/StudentResult.h"

const ZNModelTable<StudentResult> &StudentResult::modelTable()
{
    static const auto table =
        ZNModelTable<StudentResult>().field("total", &StudentResult::total).field("data", &StudentResult::data);
    return table;
}
