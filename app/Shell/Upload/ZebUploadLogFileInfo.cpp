/*
 * Pairs each key of the service's upload target with the member that holds it. The table is built
 * on the first call and shared by later ones; a new member needs its own row here.
 */
#include "Shell/Upload/ZebUploadLogFileInfo.h"

const ZNModelTable<ZebUploadLogFileInfo> &ZebUploadLogFileInfo::modelTable()
{
    using M = ZebUploadLogFileInfo;
    static const auto table = ZNModelTable<M>()
                                  .field("bucket", &M::bucket)
                                  .field("endpoint", &M::endpoint)
                                  .field("fileUrl", &M::fileUrl)
                                  .field("fileID", &M::fileID)
                                  .field("name", &M::name)
                                  .field("path", &M::path)
                                  .field("sts", &M::sts);
    return table;
}
