/*
 * Splits a list of vectors into blocks of kBlock entries, grows the last one on append and joins
 * them again on request.
 */
#include "Storage/ZWBVectorLog.h"

ZWBVectorLog::ZWBVectorLog(const ZebWbVectorList &vectors)
{
    // Rounds up: 2500 entries need (2500 + 1023) / 1024 = 3 blocks.
    m_blocks.reserve((vectors.size() + kBlock - 1) / kBlock);
    for (qsizetype from = 0; from < vectors.size(); from += kBlock) {
        ZebWbVectorList block;
        block.reserve(kBlock);
        block.append(vectors.mid(from, kBlock));
        m_blocks.append(std::move(block));
    }
    m_size = vectors.size();
}

void ZWBVectorLog::append(const ZebWbVectorPtr &vector)
{
    // The remainder is 0 for an empty log and for a full last block, so last() below has a block
    // with room.
    if (m_size % kBlock == 0) {
        ZebWbVectorList block;
        block.reserve(kBlock);
        m_blocks.append(std::move(block));
    }
    // Detaches from a snapshot only the list of blocks and the last block.
    m_blocks.last().append(vector);
    ++m_size;
}

ZebWbVectorList ZWBVectorLog::toList() const
{
    ZebWbVectorList all;
    all.reserve(m_size);
    for (const ZebWbVectorList &block : m_blocks)
        all.append(block);
    return all;
}
