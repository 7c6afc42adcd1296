#pragma once

// Board page vectors for tests of the whiteboard and its views.

#include "Manager/ZWBToolManager.h"
#include "Vector/ZebWbVecSwitchPage.h"
#include "Vector/ZebWbVectorDefines.h"

#include <memory>

namespace TestBoardPages {

// The page-switch vector of page `number` of board `board`, drawn at time `ts`.
inline std::shared_ptr<ZebWbVecSwitchPage> switchPage(qint64 board, quint64 number, double ts)
{
    auto page = std::dynamic_pointer_cast<ZebWbVecSwitchPage>(
        ZWBToolManager::genVectorWithType(int(ZebWbVectorType::switchPage)));
    page->WBID = board;
    page->curPage = number;
    page->resource = 7;
    page->ts = ts;
    return page;
}

} // namespace TestBoardPages
