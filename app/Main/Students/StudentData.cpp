/*
 * Maps the "list" and "course" JSON keys to the page's two fields.
 */
#include "Main/Students/StudentData.h"

const ZNModelTable<StudentData> &StudentData::modelTable()
{
    static const auto table =
        ZNModelTable<StudentData>().field("list", &StudentData::list).field("course", &StudentData::course);
    return table;
}
