/*
 * Lists the fields of an upload target under the names used for them in the service's data.
 */
#include "Shell/Upload/ZebUploadFileInfo.h"

const ZNModelTable<ZebUploadFileInfo> &ZebUploadFileInfo::modelTable()
{
    using M = ZebUploadFileInfo;
    // Built on the first call, once even if threads race for it; the reference stays good until
    // the program ends.
    static const auto table = ZNModelTable<M>()
                                  .field("accessid", &M::accessid)
                                  .field("dir", &M::dir)
                                  .field("expire", &M::expire)
                                  .field("fileID", &M::fileID)
                                  .field("host", &M::host)
                                  .field("iconUrl", &M::iconUrl)
                                  .field("name", &M::name)
                                  .field("policy", &M::policy)
                                  .field("signature", &M::signature);
    return table;
}
