/*
 * Pairs the service's credential keys with their members, in a table built once on first use. The
 * keys keep the service's mixed spelling: four are capitalised, "status" is not.
 */
#include "Shell/Upload/ZebUploadLogFileSts.h"

const ZNModelTable<ZebUploadLogFileSts> &ZebUploadLogFileSts::modelTable()
{
    using M = ZebUploadLogFileSts;
    static const auto table = ZNModelTable<M>()
                                  .field("AccessKeyId", &M::AccessKeyId)
                                  .field("AccessKeySecret", &M::AccessKeySecret)
                                  .field("Expiration", &M::Expiration)
                                  .field("SecurityToken", &M::SecurityToken)
                                  .field("status", &M::status);
    return table;
}
