// The records printer's page: which records go on it, their bands, rows and
// word-wrapped notes.
#include "shell/PrintView.h"

#include "shell/PrintCanvas.h"

#include <QColor>
#include <algorithm>

namespace {

const QColor kBandColour(235, 235, 235);
const QColor kLineColour(200, 200, 200);
// Between the label column and the value column, and below each line.
constexpr qreal kColumnGap = 10;
constexpr qreal kBelowLine = 5;

bool IsNotesSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// A line ends at CR LF, at a CR alone or at an LF alone: notes typed here
// break lines with LF only.
int CountLineBreaks(const QString& text, qsizetype from, qsizetype to)
{
    int breaks = 0;
    for (qsizetype i = from; i < to; ++i) {
        if (text.at(i) == u'\r') {
            ++breaks;
            if (i + 1 < to && text.at(i + 1) == u'\n')
                ++i;
        } else if (text.at(i) == u'\n') {
            ++breaks;
        }
    }
    return breaks;
}

} // namespace

qreal CPrintView::TextWidth(const QString& text) const
{
    return m_metrics->horizontalAdvance(text);
}

qreal CPrintView::EstimateRecordHeight(const SPrintRecord& record) const
{
    return m_lineHeight * static_cast<qreal>(4 + record.fields.size());
}

qreal CPrintView::GetLabelColumnWidth(const SPrintRecord& record) const
{
    // "Category" and "Notes" are labels of the column too; left out, a
    // column of short labels would cut them.
    qreal width = TextWidth(QStringLiteral("Category:"));
    if (record.hasAttachment)
        width = std::max(width, TextWidth(QStringLiteral("Attachments")));
    if (!record.notes.isEmpty())
        width = std::max(width, TextWidth(QStringLiteral("Notes:")));
    for (const SPrintRecord::SField& field : record.fields)
        width = std::max(width, TextWidth(field.label + u':'));
    return std::min(width, m_pageWidth / 2);
}

qreal CPrintView::ValueColumnLeft(const SPrintRecord& record) const
{
    return m_leftMargin + GetLabelColumnWidth(record) + kColumnGap * m_unit;
}

bool CPrintView::PrintPage(IPrintCanvas& canvas)
{
    m_y = m_lineHeight; // the top margin
    bool pageEmpty = true;
    while (m_next < m_records.size()) {
        const SPrintRecord& record = m_records[m_next];
        if (m_notesFrom >= 0) {
            // Notes that did not fit the last page go on at the top of this one.
            if (!DrawNotes(canvas, record, pageEmpty))
                return true;
        } else {
            // A record taller than a whole page still goes on a page of its
            // own, cut at the bottom; waiting for a page it fits would never end.
            if (!pageEmpty && EstimateRecordHeight(record) >= m_pageHeight - m_y)
                return true;
            DrawRecordHeader(canvas, record);
            if (!DrawRecordBody(canvas, record))
                return true;
        }
        m_notesFrom = -1;
        m_y += m_lineHeight / 2;
        ++m_next;
        pageEmpty = false;
    }
    return false;
}

void CPrintView::DrawRecordHeader(IPrintCanvas& canvas, const SPrintRecord& record)
{
    const qreal half = m_lineHeight / 2;
    const qreal left = m_leftMargin - half;
    const qreal right = m_pageWidth - m_leftMargin;
    canvas.FillRect(QRectF(left, m_y, right - left, m_lineHeight), kBandColour);
    canvas.DrawText(QRectF(m_leftMargin, m_y, right - m_leftMargin, m_lineHeight), record.description, true);
    m_y += m_lineHeight + half;
}

bool CPrintView::DrawRecordBody(IPrintCanvas& canvas, const SPrintRecord& record)
{
    const qreal labelWidth = GetLabelColumnWidth(record);
    const qreal valueLeft = m_leftMargin + labelWidth + kColumnGap * m_unit;
    const qreal valueRight = m_pageWidth - m_leftMargin;
    const auto row = [&](const QString& label, const QString& text) {
        canvas.DrawText(QRectF(m_leftMargin, m_y, labelWidth, m_lineHeight), label, true);
        canvas.DrawText(QRectF(valueLeft, m_y, valueRight - valueLeft, m_lineHeight), text, true);
        m_y += m_lineHeight;
        canvas.DrawLine(m_leftMargin - m_lineHeight / 2, valueRight, m_y, kLineColour);
        m_y += kBelowLine * m_unit;
    };
    row(QStringLiteral("Category"), record.category);
    for (const SPrintRecord::SField& field : record.fields)
        row(field.label, field.text);
    if (record.notes.isEmpty())
        return true;
    m_notesFrom = 0;
    m_bNotesLabelDrawn = false;
    return DrawNotes(canvas, record, false);
}

bool CPrintView::DrawNotes(IPrintCanvas& canvas, const SPrintRecord& record, bool mustProgress)
{
    const QString& notes = record.notes;
    const qreal left = ValueColumnLeft(record);
    const qreal right = m_pageWidth - m_leftMargin;
    const qreal columnWidth = std::max<qreal>(right - left, 1);
    qreal x = left;
    qreal y = m_y;
    const qreal firstLine = y;
    // The line at y may be drawn: its bottom stays on the page, or it is the
    // first line of a page that must take some of the notes.
    const auto lineFits = [&] {
        return y + m_lineHeight <= m_pageHeight || (mustProgress && y == firstLine);
    };
    const auto draw = [&](const QString& text, qreal width) {
        canvas.DrawText(QRectF(x, y, width, m_lineHeight), text, false);
    };

    if (!m_bNotesLabelDrawn) {
        if (!lineFits())
            return false;
        canvas.DrawText(QRectF(m_leftMargin, y, GetLabelColumnWidth(record), m_lineHeight),
                        QStringLiteral("Notes"), false);
        m_bNotesLabelDrawn = true;
    }
    qsizetype pos = m_notesFrom;
    const qsizetype size = notes.size();
    while (pos < size) {
        const bool space = IsNotesSpace(notes.at(pos));
        qsizetype end = pos + 1;
        while (end < size && IsNotesSpace(notes.at(end)) == space)
            ++end;

        if (space) {
            if (const int breaks = CountLineBreaks(notes, pos, end); breaks > 0) {
                y += m_lineHeight * breaks;
                x = left;
            } else if (const qreal width = TextWidth(notes.mid(pos, end - pos)); x + width <= right) {
                x += width;
            } // else the blanks are dropped at the end of the line
            pos = end;
            continue;
        }

        const QString word = notes.mid(pos, end - pos);
        const qreal width = TextWidth(word);
        if (x + width <= right || width <= columnWidth) {
            if (x + width > right) {
                y += m_lineHeight;
                x = left;
            }
            if (!lineFits()) {
                m_notesFrom = pos;
                return false;
            }
            draw(word, width);
            x += width;
            pos = end;
            continue;
        }

        // A word wider than the column: as many characters as fit on each
        // line, starting on a line of its own.
        if (x > left) {
            y += m_lineHeight;
            x = left;
        }
        while (pos < end) {
            if (!lineFits()) {
                m_notesFrom = pos;
                return false;
            }
            // The longest piece narrower than the column; one character at
            // least, and never half of a surrogate pair.
            qsizetype low = 1, high = end - pos;
            while (low < high) {
                const qsizetype mid = (low + high + 1) / 2;
                if (TextWidth(notes.mid(pos, mid)) < columnWidth)
                    low = mid;
                else
                    high = mid - 1;
            }
            qsizetype take = low;
            if (pos + take < end && notes.at(pos + take - 1).isHighSurrogate())
                take = take > 1 ? take - 1 : take + 1;
            const QString piece = notes.mid(pos, take);
            const qreal pieceWidth = TextWidth(piece);
            draw(piece, pieceWidth);
            pos += take;
            if (pos < end) {
                y += m_lineHeight;
            } else {
                x = left + pieceWidth;
            }
        }
    }
    m_y = y + m_lineHeight;
    return true;
}
