/*
 * Lists a page's fields for reading and writing and builds its key.
 */
#include "Vector/ZebWbVecSwitchPage.h"

#include "Common/ZWBFields.h"

using namespace Qt::StringLiterals;

QString ZebWbVecSwitchPage::pageInfo() const
{
    // The separator keeps keys distinct: board 4, page 21 gives "4_21", board 42, page 1 gives
    // "42_1".
    return QString::number(WBID) + u'_' + QString::number(curPage);
}

void ZebWbVecSwitchPage::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbBaseVector::visitFields(visitor);
    visitor.field("WBID"_L1, WBID);
    visitor.field("resource"_L1, resource);
    visitor.field("url"_L1, url);
    visitor.field("curPage"_L1, curPage);
    visitor.field("totalPage"_L1, totalPage);
    visitor.field("imageMode"_L1, imageMode);
    visitor.field("w"_L1, w);
    visitor.field("h"_L1, h);
}
