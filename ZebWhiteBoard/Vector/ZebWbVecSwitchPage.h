#pragma once

#include "Vector/ZebWbBaseVector.h"

// A page of the board and the act of showing it.
class ZebWbVecSwitchPage : public ZebWbBaseVector
{
    ZWB_VECTOR_CLASS(ZebWbVecSwitchPage, ZebWbBaseVector)
public:
    qint64 WBID = 0; // the board (one per resource shown)
    qint64 resource = 0; // file identifier of the resource; 0 for a blank board
    QString url; // background picture of the page; empty for none
    quint64 curPage = 0; // counted from 1
    quint64 totalPage = 0;
    bool imageMode = false;
    double w = 0;
    double h = 0;

    // The page key "<WBID>_<curPage>", e.g. "42_3"; the page store names its files with it.
    QString pageInfo() const;

    void visitFields(ZWBFieldVisitor &visitor) override;
};
