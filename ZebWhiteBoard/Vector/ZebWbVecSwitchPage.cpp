#include "ZebWbVecSwitchPage.h"

#include "ZWBFields.h"

using namespace Qt::StringLiterals;

QString ZebWbVecSwitchPage::pageInfo() const
{
    return QString::number(WBID) + u'_' + QString::number(curPage);
}

void ZebWbVecSwitchPage::readFields(const QVariantMap &record)
{
    ZebWbBaseVector::readFields(record);
    ZWBFields::read(record, "WBID"_L1, WBID);
    ZWBFields::read(record, "resource"_L1, resource);
    ZWBFields::read(record, "url"_L1, url);
    ZWBFields::read(record, "curPage"_L1, curPage);
    ZWBFields::read(record, "totalPage"_L1, totalPage);
    ZWBFields::read(record, "imageMode"_L1, imageMode);
    ZWBFields::read(record, "w"_L1, w);
    ZWBFields::read(record, "h"_L1, h);
}

void ZebWbVecSwitchPage::writeFields(QVariantMap &record) const
{
    ZebWbBaseVector::writeFields(record);
    record.insert(u"WBID"_s, WBID);
    record.insert(u"resource"_s, resource);
    ZWBFields::write(record, "url"_L1, url);
    record.insert(u"curPage"_s, curPage);
    record.insert(u"totalPage"_s, totalPage);
    record.insert(u"imageMode"_s, imageMode);
    record.insert(u"w"_s, w);
    record.insert(u"h"_s, h);
}
