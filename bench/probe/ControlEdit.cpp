// The control beside the shipped program: a bare Qt line edit over a stock
// table view of the same records (one column, rows of one height), nothing
// else. Each text typed narrows the
// result of the text it extends (one memmem a record over the floor's
// lower-cased texts), a text taken back gives back the result kept for it,
// and the view shows the rows by a model reset. bench_program_start loads the
// same probe into it (VK_PROBE_CONTROL) and types the same keys the same way,
// back to back and after pauses, in the same run as the program: what the
// control pays for a pause is what Qt, the window system and the machine
// make any program pay, and the rest of the program's is its own.
// The records' texts come from the memory file VK_PROBE_FLOOR_FD; without
// it the list is empty, and the control's idle memory is what a bare Qt
// Widgets window holds here.
#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/FloorScan.h"

namespace {

class CControlModel : public QAbstractTableModel
{
public:
    explicit CControlModel(const vkbench::SFloorTexts& floor) : m_floor(floor) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || index.row() >= rowCount())
            return {};
        const std::uint32_t record = m_rows[static_cast<std::size_t>(index.row())];
        const std::size_t begin = m_floor.starts[record], end = m_floor.starts[record + 1];
        return QString::fromUtf8(m_floor.texts + begin, static_cast<qsizetype>(std::min<std::size_t>(end - begin, 80)));
    }
    void SetRows(const std::vector<std::uint32_t>& rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }

private:
    vkbench::SFloorTexts m_floor;
    std::vector<std::uint32_t> m_rows;
};

class CControlSearch
{
public:
    explicit CControlSearch(const vkbench::SFloorTexts& floor) : m_floor(floor)
    {
        m_all.resize(floor.records);
        for (std::size_t r = 0; r < floor.records; ++r)
            m_all[r] = static_cast<std::uint32_t>(r);
    }

    const std::vector<std::uint32_t>& All() const { return m_all; }

    // The records holding `text`.
    const std::vector<std::uint32_t>& Find(const QString& text)
    {
        std::string query;
        vkbench::AppendFloorBytes(text.toLower(), query);
        while (!m_kept.empty() && query.compare(0, m_kept.back().first.size(), m_kept.back().first) != 0)
            m_kept.pop_back();
        if (query.empty())
            return m_all;
        if (!m_kept.empty() && m_kept.back().first == query)
            return m_kept.back().second;
        const std::vector<std::uint32_t>& candidates = m_kept.empty() ? m_all : m_kept.back().second;
        std::vector<std::uint32_t> found;
        for (const std::uint32_t r : candidates) {
            const std::size_t begin = m_floor.starts[r], end = m_floor.starts[r + 1];
            if (::memmem(m_floor.texts + begin, end - begin, query.data(), query.size()))
                found.push_back(r);
        }
        m_kept.emplace_back(std::move(query), std::move(found));
        return m_kept.back().second;
    }

private:
    vkbench::SFloorTexts m_floor;
    std::vector<std::uint32_t> m_all;
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> m_kept; // each text typed on, its result
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const vkbench::SFloorTexts floor =
        vkbench::MapFloorTexts(qEnvironmentVariableIsSet("VK_PROBE_FLOOR_FD")
                                   ? std::atoi(qgetenv("VK_PROBE_FLOOR_FD").constData())
                                   : -1);
    // Without records (no floor given) it is the bare program whose memory
    // is the least any Qt Widgets window here holds.
    CControlSearch search(floor);
    CControlModel model(floor);
    model.SetRows(search.All());
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* box = new QLineEdit;
    box->setObjectName(QStringLiteral("vkControlSearch"));
    // One column, rows of one fixed height, as a list of records is shown.
    auto* view = new QTableView;
    view->setModel(&model);
    view->horizontalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    column->addWidget(box);
    column->addWidget(view, 1);
    QObject::connect(box, &QLineEdit::textChanged, &model,
                     [&](const QString& text) { model.SetRows(search.Find(text)); });
    window.resize(1024, 720);
    window.show();
    return QApplication::exec();
}
