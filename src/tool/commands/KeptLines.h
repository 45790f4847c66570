#pragma once

// Lines made one after another on one thread and kept to be written later, in another order, in blocks that
// never move: `outstanding` makes each loan's line on the thread that read it and writes them once the order
// is known.

#include "store/exchange/Output.h"

#include <QByteArrayView>

#include <cstdio>
#include <memory>
#include <vector>

class KeptLines {
public:
    // Where the next line goes.
    Output& next() {
        if (m_blocks.empty() || m_blocks.back()->written().size() > blockSize - longestLine)
            m_blocks.push_back(std::make_unique<Output>(stdout, Output::Writing::WhenAsked, size_t(blockSize)));
        Output& block = *m_blocks.back();
        m_lines.push_back({quint32(m_blocks.size() - 1), quint32(block.written().size())});
        return block;
    }
    QByteArrayView line(quint32 index) const {
        const Line& line = m_lines[index];
        const QByteArrayView block = m_blocks[line.block]->written();
        const bool lastOfBlock = index + 1 == m_lines.size() || m_lines[index + 1].block != line.block;
        return block.sliced(line.start, (lastOfBlock ? block.size() : m_lines[index + 1].start) - line.start);
    }

private:
    static constexpr qsizetype blockSize = qsizetype(4) << 20;
    static constexpr qsizetype longestLine = 64 * 1024;
    struct Line {
        quint32 block;
        quint32 start;
    };
    std::vector<std::unique_ptr<Output>> m_blocks;
    std::vector<Line> m_lines;
};
