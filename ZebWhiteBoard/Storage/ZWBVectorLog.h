#pragma once

#include "Vector/ZebWbBaseVector.h"

#include <QList>

// A page's log: every vector received on the page, oldest first, only ever appended to.
//
// The entries are kept in blocks of a fixed size. A copy of the log shares its blocks, so it
// is a snapshot that costs one pointer per block; appending to a log whose blocks are shared
// copies the last block only (every other block is full and never changes again). The page
// store hands such snapshots to its writer: saving a long log costs the interface thread a
// few hundred pointer copies, not one per entry.
class ZWBVectorLog
{
public:
    ZWBVectorLog() = default;
    explicit ZWBVectorLog(const ZebWbVectorList &vectors);

    void append(const ZebWbVectorPtr &vector);
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const ZebWbVectorPtr &at(qsizetype i) const { return m_blocks.at(i / kBlock).at(i % kBlock); }
    // The entries as one list.
    ZebWbVectorList toList() const;

    // Entries per block.
    static constexpr qsizetype kBlock = 1024;

private:
    QList<ZebWbVectorList> m_blocks; // each full but the last
    qsizetype m_size = 0;
};
