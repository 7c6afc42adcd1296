/*
 * Holds the process-wide flag object, created on first use.
 */
#include "Shell/ZebAppleCommentManager.h"

ZebAppleCommentManager &ZebAppleCommentManager::shared()
{
    static ZebAppleCommentManager instance;
    return instance;
}
