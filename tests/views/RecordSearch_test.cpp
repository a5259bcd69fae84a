// The record list's search against a reference that compares as a record's
// search is defined: each of the ten values, and the notes, on its own,
// lower-cased, holds the lower-cased text. Tricky texts (lower-casing beyond
// ASCII where case folding differs, surrogate pairs, the break between
// values, the seam between two records) on enough records that the copies
// are made by several workers, searched through both ways the copies are
// looked at (one scan of all, and a few candidates one by one), and typed
// into the pane a key at a time.
#include <QApplication>
#include <QAbstractItemView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "controls/UnlockGate.h"
#include "core/RecordList.h"
#include "controls/IconListCtrl.h"
#include "support/RecordViewsFixture.h"
#include "views/RecordListModel.h"
#include "views/RecordListPane.h"
#include "views/RecordSearchTexts.h"
#include "views/SearchEdit.h"

namespace {

constexpr int kRecords = 3000;  // several workers' worth

// Texts the records are made of; a record takes a few of them.
const QString kTexts[] = {
    QStringLiteral("Straße 12"),       QStringLiteral("STRASSE"),         QStringLiteral("ΣΊΣΥΦΟΣ"),
    QStringLiteral("σίσυφος"),         QStringLiteral("İstanbul"),        QStringLiteral("istanbul"),
    QStringLiteral("Café Noir"),       QStringLiteral("CAFÉ"),            QStringLiteral("Ǆemal"),
    QStringLiteral("ﬁle ﬂow"),         QStringLiteral("Smile 😀 twice 😀"), QStringLiteral("漢字かな"),
    QStringLiteral("user@example.org"), QStringLiteral("Kelvin K sign"),   QStringLiteral("a"),
    QStringLiteral("ab"),              QStringLiteral("abcdefghijklmnopq"), QString(),
    QStringLiteral("5 µm MICRO"),      QStringLiteral("ΜΈΤΡΟ μ"),         QStringLiteral("Meſſe"),
    QStringLiteral("Über à la CARTE"), QStringLiteral("Grüße 漢"),          QStringLiteral("ŸES × ÷"),
};
constexpr int kTextCount = static_cast<int>(sizeof kTexts / sizeof kTexts[0]);

const QString kQueries[] = {
    QStringLiteral("a"),         QStringLiteral("A"),        QStringLiteral("straße"),  QStringLiteral("STRASSE"),
    QStringLiteral("ss"),        QStringLiteral("ß"),        QStringLiteral("σ"),       QStringLiteral("Σ"),
    QStringLiteral("ς"),         QStringLiteral("İ"),        QStringLiteral("i̇"),       QStringLiteral("é"),
    QStringLiteral("É"),         QStringLiteral("ǆ"),        QStringLiteral("Ǆ"),       QStringLiteral("fi"),
    QStringLiteral("ﬁ"),         QStringLiteral("😀"),       QStringLiteral("😀 TWICE"), QStringLiteral("\xD83D"),
    QStringLiteral("漢字"),      QStringLiteral("k"),        QStringLiteral("K"),       QStringLiteral("@EXAMPLE."),
    QStringLiteral("\x01"),      QStringLiteral("12\x01"),   QStringLiteral("q\x01"),   QStringLiteral("noir\x01"),
    QStringLiteral("opq"),       QStringLiteral("notes 29"), QStringLiteral("29 "),     QStringLiteral("record 2999"),
    QStringLiteral("abcdefghijklmnopqabcdefghijklmnopq"),    QStringLiteral("zzz-none"), QStringLiteral(" "),
    QStringLiteral(" aba"),      QStringLiteral("ab\x01"),   QStringLiteral("µ"),       QStringLiteral("μ"),
    QStringLiteral("Μ"),         QStringLiteral("ſ"),        QStringLiteral("s"),       QStringLiteral("i"),
    QStringLiteral("İstanbul"),  QStringLiteral("i̇stanbul"), QStringLiteral("ς"),       QStringLiteral("12") + QChar(0),
    QStringLiteral("0"),         QStringLiteral("9"),        QStringLiteral("q"),       QStringLiteral("Z"),
    QStringLiteral("w"),         QStringLiteral("@"),        QStringLiteral("漢"),      QStringLiteral("9 "),
    QStringLiteral("ü"),         QStringLiteral("Ü"),        QStringLiteral("à"),       QStringLiteral("À"),
    QStringLiteral("ÿ"),         QStringLiteral("Ÿ"),        QStringLiteral("×"),       QStringLiteral("÷"),
    QStringLiteral("üß"),        QStringLiteral("ä"),
};

class RecordSearchTest : public vktest::RecordViewsTest
{
protected:
    void SetUp() override
    {
        RecordViewsTest::SetUp();
        for (int i = 0; i < kRecords; ++i) {
            auto* r = new CRecord;
            r->SetType(logins);
            for (int v = 0; v < CRecord::kValueCount; ++v)
                r->SetValueText(v, kTexts[(i * 7 + v * 3) % kTextCount] + (v == 1 ? QString::number(i) : QString()));
            // Notes end with a text the next record's title starts with:
            // no search may find the two joined.
            r->SetNotesText(QStringLiteral("notes %1").arg(i % 97) + (i % 2 ? QStringLiteral(" ab") : QString()));
            if (i % 11 == 0)
                r->SetValueText(0, QString());
            wallet->GetRecordList().AddItem(r);
        }
    }

    // The reference: a value, else the notes, holds the text, both
    // lower-cased (no case folding, no text joined to another).
    static QStringList LoweredTexts(const CRecord& record)
    {
        QStringList texts;
        for (int v = 0; v < CRecord::kValueCount; ++v)
            texts << record.GetValueText(v).toLower();
        return texts << record.GetNotesText().toLower();
    }
    static bool Holds(const QStringList& lowered, const QString& text)
    {
        const QString l = text.toLower();
        return std::any_of(lowered.begin(), lowered.end(),
                           [&l](const QString& t) { return t.contains(l, Qt::CaseSensitive); });
    }
    std::vector<CUID> Scan(const std::vector<CUID>& candidates, const QString& text)
    {
        std::vector<CUID> found;
        for (const CUID& uid : candidates) {
            if (const auto kept = m_lowered.find(uid); kept != m_lowered.end()) {
                if (Holds(kept->second, text))
                    found.push_back(uid);
            } else if (const CRecord* r = Find(uid); r && Holds(LoweredTexts(*r), text)) {
                found.push_back(uid);
            }
        }
        return found;
    }
    // Keeps every record's lowered texts for the scans that follow, for a
    // test that changes no record.
    void KeepTexts()
    {
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(wallet->GetRecordList().GetAt(i));
            m_lowered.emplace(r->GetUID(), LoweredTexts(*r));
        }
    }
    std::unordered_map<CUID, QStringList, CUIDHash> m_lowered;
    std::vector<CUID> AllRecords()
    {
        std::vector<CUID> all;
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
            all.push_back(wallet->GetRecordList().GetAt(i)->GetUID());
        return all;
    }
    std::vector<CUID> Search(CRecordSearchTexts& texts, const std::vector<CUID>& candidates, const QString& text)
    {
        auto lock = wallet->LockItems();
        texts.Update(wallet->GetRecordList());
        return texts.Search(candidates, text);
    }
    // A shown pane over records whose notes all hold `held`: the few of the
    // fixture that lack it get `added` at the end of their notes. The texts
    // are kept for the scans.
    std::unique_ptr<CRecordListPane> PaneWhereEveryNoteHolds(const QString& held, const QString& added)
    {
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i) {
            auto* r = static_cast<CRecord*>(wallet->GetRecordList().GetAt(i));
            if (!r->GetNotesText().contains(held))
                r->SetNotesText(r->GetNotesText() + added);
        }
        auto pane = std::make_unique<CRecordListPane>(host, wallet);
        pane->InitList();
        pane->resize(320, 480);
        pane->show();
        KeepTexts();
        return pane;
    }
};

TEST_F(RecordSearchTest, FindsWhatAPlainScanFindsInTheCandidatesOrder)
{
    KeepTexts();
    CRecordSearchTexts texts;
    const std::vector<CUID> all = AllRecords();
    std::vector<CUID> reversed(all.rbegin(), all.rend());
    std::vector<CUID> few;  // few enough to be looked at one by one
    for (std::size_t i = 0; i < all.size(); i += 53)
        few.push_back(all[i]);
    std::vector<CUID> withStrangers = few;
    withStrangers.insert(withStrangers.begin() + 2, CUID::New());
    withStrangers.push_back(CUID());
    std::vector<CUID> kept(all.size() + 5, CUID::New());
    std::vector<int> keptAt(all.size() + 5, -7);

    for (const QString& query : kQueries) {
        SCOPED_TRACE(query.toStdString());
        const std::vector<CUID> expected = Scan(all, query);
        EXPECT_EQ(Search(texts, all, query), expected);
        EXPECT_EQ(Search(texts, reversed, query), Scan(reversed, query));
        EXPECT_EQ(Search(texts, few, query), Scan(few, query));
        EXPECT_EQ(Search(texts, withStrangers, query), Scan(few, query)) << "unknown records are left out";
        // Written over the last results' memory, as a keystroke does: the
        // same records, each with its place in the list.
        {
            auto lock = wallet->LockItems();
            texts.SearchInto(withStrangers, query, {}, kept, &keptAt);
            EXPECT_EQ(kept, Scan(few, query));
            texts.SearchInto(all, query, {}, kept, &keptAt);
        }
        EXPECT_EQ(kept, expected);
        ASSERT_EQ(keptAt.size(), kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k)
            EXPECT_EQ(all[static_cast<std::size_t>(keptAt[k])], kept[k]);
    }
    // The table finds some records and not all, or it would prove little.
    for (const QString& query : {QStringLiteral("ß"), QStringLiteral("σ"), QStringLiteral("😀"), QStringLiteral("µ"),
                                 QStringLiteral("ſ"), QStringLiteral("i"), QStringLiteral("ü"), QStringLiteral("à"),
                                 QStringLiteral("ÿ")}) {
        const std::size_t found = Scan(all, query).size();
        EXPECT_GT(found, 0u) << query.toStdString();
        EXPECT_LT(found, all.size()) << query.toStdString();
    }
    EXPECT_TRUE(Scan(all, QStringLiteral(" aba")).empty()) << "two records' texts are never joined";
    // Not even by a text that holds what stands between two copies.
    const QString seam = QStringLiteral(" ab") + QChar(0) + QStringLiteral("a");
    EXPECT_EQ(Search(texts, all, seam), std::vector<CUID>());
}

// Each value and the notes are lower-cased on their own, as QString::toLower
// does: where that parts from case folding ("µ" and "μ", "ς" and "σ", "ſ"
// and "s", "İ" and "i") the search follows it, and no match joins the end of
// one value to the start of the next.
TEST_F(RecordSearchTest, LowerCasesEachValueOnItsOwn)
{
    const QStringList values[] = {{QStringLiteral("İstanbul")}, {QStringLiteral("5 µm")},
                                  {QStringLiteral("μέτρο")},    {QStringLiteral("σίσυφος")},
                                  {QStringLiteral("σοφία")},    {QStringLiteral("Meſſe")},
                                  {QStringLiteral("Mass"), QStringLiteral("age")}};
    std::vector<CUID> records;
    for (const QStringList& texts : values) {
        auto* r = new CRecord;
        r->SetType(logins);
        for (int v = 0; v < texts.size(); ++v)
            r->SetValueText(v, texts[v]);
        wallet->GetRecordList().AddItem(r);
        records.push_back(r->GetUID());
    }
    const struct
    {
        QString query;
        std::vector<int> found;
    } cases[] = {
        {QStringLiteral("i"), {0}},        {QStringLiteral("İSTANBUL"), {0}}, {QStringLiteral("µ"), {1}},
        {QStringLiteral("μ"), {2}},        {QStringLiteral("Μ"), {2}},        {QStringLiteral("ς"), {3}},
        {QStringLiteral("σ"), {3, 4}},     {QStringLiteral("ſ"), {5}},        {QStringLiteral("s"), {0, 6}},
        {QStringLiteral("MASS"), {6}},     {QStringLiteral("ssa"), {}},       {QStringLiteral("ss\x01a"), {}},
        {QStringLiteral("ss") + QChar(0) + QStringLiteral("a"), {}},
    };
    CRecordSearchTexts texts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        std::vector<CUID> expected;
        for (const int i : c.found)
            expected.push_back(records[static_cast<std::size_t>(i)]);
        EXPECT_EQ(Search(texts, records, c.query), expected);
        EXPECT_EQ(Scan(records, c.query), expected) << "the reference agrees";
        // The same through one scan of every copy.
        std::vector<CUID> ours;
        for (const CUID& uid : Search(texts, AllRecords(), c.query))
            if (std::find(records.begin(), records.end(), uid) != records.end())
                ours.push_back(uid);
        EXPECT_EQ(ours, expected);
    }
}

// Before every copy is made a search reads the records still without one:
// the same records are found, and no copy is left behind by it.
TEST_F(RecordSearchTest, RecordsWithoutACopyYetAreFoundAlike)
{
    KeepTexts();
    const std::vector<CUID> all = AllRecords();
    std::vector<CUID> few;
    for (std::size_t i = 0; i < all.size(); i += 41)
        few.push_back(all[i]);
    std::vector<std::vector<CUID>> inAll, inFew;
    for (const QString& query : kQueries) {
        inAll.push_back(Scan(all, query));
        inFew.push_back(Scan(few, query));
    }
    for (const std::size_t made : {std::size_t{0}, std::size_t{1}, std::size_t{1700}}) {
        SCOPED_TRACE(made);
        CRecordSearchTexts texts;
        auto lock = wallet->LockItems();
        const CRecordList& list = wallet->GetRecordList();
        texts.Sync(list);
        if (made > 0) {
            EXPECT_FALSE(texts.Make(list, made));
        }
        EXPECT_EQ(texts.Missing(), all.size() - made);
        for (std::size_t q = 0; q < std::size(kQueries); ++q) {
            SCOPED_TRACE(kQueries[q].toStdString());
            EXPECT_EQ(texts.Search(all, kQueries[q]), inAll[q]);
            EXPECT_EQ(texts.Search(few, kQueries[q]), inFew[q]);
        }
        EXPECT_EQ(texts.Missing(), all.size() - made);
        EXPECT_EQ(texts.IsEmpty(), made == 0);
        EXPECT_TRUE(texts.Make(list));
        EXPECT_EQ(texts.Search(all, kQueries[2]), inAll[2]);
    }
}

// A list large enough that its slots are made, and its identifiers checked,
// over several threads finds what a plain scan finds, with no copy yet and
// with every copy made.
TEST_F(RecordSearchTest, ALargeListFindsAlikeBeforeAndAfterItsCopies)
{
    for (int i = 0; i < 37000; ++i) {
        auto* r = new CRecord;
        r->SetType(logins);
        r->SetValueText(0, QStringLiteral("Bulk %1").arg(i));
        wallet->GetRecordList().AddItem(r);
    }
    // The plain scan looks each record up by its identifier: kept once, not
    // looked for in the whole list 40,000 times a query.
    KeepTexts();
    const std::vector<CUID> all = AllRecords();
    std::vector<CUID> few;
    for (std::size_t i = 0; i < all.size(); i += 997)
        few.push_back(all[i]);
    const QString queries[] = {QStringLiteral("bulk 36999"), QStringLiteral("straße"), QStringLiteral("k 1234"),
                               QStringLiteral("9")};
    CRecordSearchTexts texts;
    auto lock = wallet->LockItems();
    const CRecordList& list = wallet->GetRecordList();
    for (const bool made : {false, true}) {
        SCOPED_TRACE(made);
        texts.Sync(list);
        if (made) {
            EXPECT_TRUE(texts.Make(list));
        }
        EXPECT_EQ(texts.Missing(), made ? 0u : all.size());
        for (const QString& query : queries) {
            SCOPED_TRACE(query.toStdString());
            EXPECT_EQ(texts.Search(all, query), Scan(all, query));
            EXPECT_EQ(texts.Search(few, query), Scan(few, query));
        }
    }
}

// While the interface is locked nothing decrypted for the search is kept:
// a search there still lists what it finds, but leaves no copy.
TEST_F(RecordSearchTest, ASearchWhileLockedKeepsNoCopy)
{
    auto pane = std::make_unique<CRecordListPane>(host, wallet);
    pane->InitList();
    const std::vector<CUID> listed = pane->ListedRecords();
    vk::SetInterfaceLocked(true);
    pane->SearchBox()->setText(QStringLiteral("straße"));
    const std::vector<CUID> found = pane->Model()->Rows();
    const bool copies = pane->Model()->HasSearchTexts();
    QTest::qWait(20);
    const bool copiesLater = pane->Model()->HasSearchTexts();
    vk::SetInterfaceLocked(false);
    EXPECT_EQ(found, Scan(listed, QStringLiteral("straße")));
    EXPECT_FALSE(copies);
    EXPECT_FALSE(copiesLater);
}

// A list shown has its copies made between events; a lock wipes them and
// stops that until the list is refilled after the unlock.
TEST_F(RecordSearchTest, AShownListMakesItsCopiesBetweenEventsUntilALock)
{
    auto pane = std::make_unique<CRecordListPane>(host, wallet);
    CRecordListModel& model = *pane->Model();
    model.SetMostMadeBySearch(100);  // this list is then a large one
    pane->InitList();
    pane->resize(320, 480);
    pane->show();
    const std::vector<CUID> listed = pane->ListedRecords();
    const auto waitUntilMade = [&model] {
        for (int i = 0; i < 5000 && model.IsPreparingSearch(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    EXPECT_TRUE(model.IsPreparingSearch());
    pane->SearchBox()->setText(QStringLiteral("Café"));
    waitUntilMade();
    for (int i = 0; i < 5000 && !pane->IsSearchWhole(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(model.Rows(), Scan(listed, QStringLiteral("Café")));
    EXPECT_FALSE(model.IsPreparingSearch());
    EXPECT_TRUE(model.HasSearchTexts());
    pane->SearchBox()->setText(QStringLiteral("Σ"));
    EXPECT_EQ(model.Rows(), Scan(listed, QStringLiteral("Σ")));

    // The lock.
    pane->SearchBox()->setText(QString());
    pane->ForgetSearchTexts();
    EXPECT_FALSE(model.IsPreparingSearch());
    vk::SetInterfaceLocked(true);
    pane->RefillAndSelect(CUID());
    pane->SearchBox()->setText(QStringLiteral("ss"));
    const std::vector<CUID> whileLocked = model.Rows();
    QTest::qWait(30);
    const bool copiesWhileLocked = model.HasSearchTexts();
    vk::SetInterfaceLocked(false);
    EXPECT_EQ(whileLocked, Scan(listed, QStringLiteral("ss")));
    EXPECT_FALSE(copiesWhileLocked);

    // The unlock refills the list.
    pane->SearchBox()->setText(QString());
    pane->RefillAndSelect(CUID());
    EXPECT_TRUE(model.IsPreparingSearch());
    waitUntilMade();
    EXPECT_TRUE(model.HasSearchTexts());
    pane->SearchBox()->setText(QStringLiteral("😀"));
    EXPECT_EQ(model.Rows(), Scan(listed, QStringLiteral("😀")));
}

// A list shown for the first time is painted before any slice of copies is
// made, and they are made after it; a list never painted has them made all
// the same.
// A key typed into a large list before its copies are made lists at once
// what the first records listed hold, and the rest of the result is added
// between events, the rows shown and the current record staying. Keys typed
// in between search all the records again (a result of the first rows only
// narrows nothing); a refill is never cut short.
TEST_F(RecordSearchTest, AKeyBeforeTheCopiesShowsTheFirstRowsAtOnceAndTheWholeResultAfter)
{
    auto pane = std::make_unique<CRecordListPane>(host, wallet);
    CRecordListModel& model = *pane->Model();
    constexpr std::size_t kFirst = 100;
    model.SetMostMadeBySearch(kFirst);
    pane->InitList();
    pane->resize(320, 480);
    pane->show();
    KeepTexts();
    const std::vector<CUID> listed = pane->ListedRecords();
    const std::vector<CUID> first(listed.begin(), listed.begin() + kFirst);
    const auto waitUntilWhole = [&pane] {
        for (int i = 0; i < 5000 && !pane->IsSearchWhole(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    const auto waitUntilMade = [&model] {
        for (int i = 0; i < 5000 && model.IsPreparingSearch(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    const auto isFirstOf = [](const std::vector<CUID>& shown, const std::vector<CUID>& whole) {
        return shown.size() < whole.size() && std::equal(shown.begin(), shown.end(), whole.begin());
    };
    const QString word = QStringLiteral("straße"), longer = QStringLiteral("straße 1");

    pane->SearchBox()->setText(word);
    EXPECT_EQ(model.Rows(), Scan(first, word));
    EXPECT_TRUE(isFirstOf(model.Rows(), Scan(listed, word)));
    EXPECT_FALSE(pane->IsSearchWhole());
    EXPECT_EQ(pane->GetCurrentRecord(), model.UIDAt(0));
    // A longer text typed before the rest came searches every record again.
    pane->SearchBox()->setText(longer);
    EXPECT_EQ(model.Rows(), Scan(first, longer));
    ASSERT_GT(model.rowCount(), 2);
    pane->ListCtrl()->setCurrentIndex(model.index(2));
    const CUID chosen = model.UIDAt(2);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    waitUntilWhole();
    EXPECT_TRUE(pane->IsSearchWhole());
    EXPECT_EQ(model.Rows(), Scan(listed, longer));
    EXPECT_EQ(reset.count(), 0) << "the rest is added after the rows shown";
    EXPECT_EQ(pane->GetCurrentRecord(), chosen);
    // Once the copies are made, the whole result narrows and is given back
    // as any other.
    waitUntilMade();
    pane->SearchBox()->setText(longer + QStringLiteral("2"));
    EXPECT_EQ(model.Rows(), Scan(listed, longer + QStringLiteral("2")));
    pane->SearchBox()->setText(longer);
    EXPECT_EQ(model.Rows(), Scan(listed, longer));
    pane->SearchBox()->setText(word);
    EXPECT_EQ(model.Rows(), Scan(listed, word));

    // Copies to be made again (every record's, as after a large import): a
    // refill under the search lists the whole result at once.
    pane->ForgetSearchTexts();
    pane->RefillAndSelect(CUID());
    EXPECT_TRUE(pane->IsSearchWhole());
    EXPECT_EQ(model.Rows(), Scan(listed, word));
    pane->SearchBox()->setText(QString());
    EXPECT_EQ(model.Rows(), listed);
}

TEST_F(RecordSearchTest, AListIsPaintedBeforeItsFirstCopiesAreMade)
{
    struct SFirstPaint : QObject
    {
        CRecordListModel* model = nullptr;
        int paints = 0;
        bool copiesAtFirstPaint = false;
        bool eventFilter(QObject* /*watched*/, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && paints++ == 0)
                copiesAtFirstPaint = model->HasSearchTexts();
            return false;
        }
    };
    const auto waitUntilMade = [](CRecordListModel& model) {
        for (int i = 0; i < 1000 && model.IsPreparingSearch(); ++i)
            QTest::qWait(5);
    };
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        auto pane = std::make_unique<CRecordListPane>(host, wallet);
        CRecordListModel& model = *pane->Model();
        SFirstPaint spy;
        spy.model = &model;
        pane->ListCtrl()->viewport()->installEventFilter(&spy);
        pane->InitList();
        EXPECT_TRUE(model.IsPreparingSearch());
        if (shown) {
            pane->resize(320, 480);
            pane->show();
        }
        waitUntilMade(model);
        EXPECT_EQ(spy.paints > 0, shown);
        EXPECT_FALSE(spy.copiesAtFirstPaint);
        EXPECT_FALSE(model.IsPreparingSearch());
        EXPECT_TRUE(model.HasSearchTexts());
    }
}

TEST_F(RecordSearchTest, CopiesFollowEditsMovesRemovalsAndForgetting)
{
    CRecordSearchTexts texts;
    const QString word = QStringLiteral("Marigold");
    EXPECT_TRUE(Search(texts, AllRecords(), word).empty());

    CRecord* edited = static_cast<CRecord*>(wallet->GetRecordList().GetAt(1234));
    const CUID uid = edited->GetUID();
    // An edit that moves the time stamp is seen at once.
    edited->SetNotesText(QStringLiteral("a marigold in the notes"));
    edited->SetTimeStamp(edited->GetTimeStamp() + 5);
    EXPECT_EQ(Search(texts, AllRecords(), word), std::vector<CUID>{uid});

    // One that does not is seen once the record is forgotten.
    edited->SetValueText(3, QStringLiteral("Tulip"));
    texts.Forget(uid);
    EXPECT_EQ(Search(texts, AllRecords(), QStringLiteral("tulip")), std::vector<CUID>{uid});

    // A new order of the list, and a record taken out of it.
    {
        auto lock = wallet->LockItems();
        wallet->GetRecordList().Sort(CRecordList::kSortName, true);
    }
    // Letters and digits the marks answer alone, beside the dropped copies.
    for (const QString& query : {QStringLiteral("tulip"), QStringLiteral("straße"), QStringLiteral("😀"),
                                 QStringLiteral("t"), QStringLiteral("9")})
        EXPECT_EQ(Search(texts, AllRecords(), query), Scan(AllRecords(), query)) << query.toStdString();
    std::unique_ptr<CBaseItem> removed(wallet->GetRecordList().RemoveItem(uid));
    EXPECT_TRUE(Search(texts, AllRecords(), QStringLiteral("tulip")).empty());
    EXPECT_TRUE(Search(texts, {uid}, QStringLiteral("tulip")).empty()) << "a record not in the list";

    texts.Wipe();
    EXPECT_TRUE(texts.IsEmpty());
    EXPECT_EQ(Search(texts, AllRecords(), QStringLiteral("straße")), Scan(AllRecords(), QStringLiteral("straße")));
}

// A keystroke that lists the rows shown (every record holds the text) ends as
// one with new rows: the first row current, selected alone, shown and scrolled
// to; the view keeps its rows rather than taking them anew.
TEST_F(RecordSearchTest, ATextEveryRecordHoldsSelectsAndShowsTheFirstRowAsNewRowsDo)
{
    auto pane = PaneWhereEveryNoteHolds(QStringLiteral("notes"), QStringLiteral(" notes"));
    const std::vector<CUID> listed = pane->ListedRecords();
    ASSERT_EQ(Scan(listed, QStringLiteral("n")), listed) << "every record's notes hold it";
    QAbstractItemView* view = pane->ListCtrl();
    view->setCurrentIndex(pane->Model()->index(400));
    view->scrollTo(pane->Model()->index(400));
    ASSERT_EQ(host.LastShown(), listed[400]);
    ASSERT_GT(view->verticalScrollBar()->value(), 0);
    const auto expectOnly = [&](int row) {
        EXPECT_EQ(view->currentIndex().row(), row);
        const QModelIndexList selected = view->selectionModel()->selectedIndexes();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0].row(), row);
        EXPECT_EQ(host.LastShown(), listed[static_cast<std::size_t>(row)]);
    };

    QSignalSpy resets(pane->Model(), &QAbstractItemModel::modelReset);
    pane->SearchBox()->setText(QStringLiteral("N"));
    pane->ShowPendingRecord(); // the pause in the typing
    EXPECT_EQ(pane->Model()->Rows(), listed);
    expectOnly(0);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    view->setCurrentIndex(pane->Model()->index(7));
    pane->SearchBox()->setText(QStringLiteral("No"));
    pane->ShowPendingRecord(); // the pause in the typing
    expectOnly(0);
    EXPECT_EQ(resets.count(), 0);
    // A deleted letter changes the text as a typed one does: the first row again.
    view->setCurrentIndex(pane->Model()->index(7));
    pane->SearchBox()->setText(QStringLiteral("N"));
    pane->ShowPendingRecord(); // the pause in the typing
    expectOnly(0);

    // Fewer rows, then the empty box, which follows the record shown.
    pane->SearchBox()->setText(QStringLiteral("Notes 29"));
    pane->ShowPendingRecord(); // the pause in the typing
    const std::vector<CUID> found = Scan(listed, QStringLiteral("notes 29"));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(pane->Model()->Rows(), found);
    EXPECT_EQ(host.LastShown(), found[0]);
    pane->SearchBox()->setText(QString());
    pane->ShowPendingRecord(); // the pause in the typing
    EXPECT_EQ(pane->Model()->Rows(), listed);
    const auto at = std::find(listed.begin(), listed.end(), found[0]) - listed.begin();
    expectOnly(static_cast<int>(at));
}

// A keystroke with new rows while the list is scrolled far down shows the
// first of them, at the top, with every row in place at once.
TEST_F(RecordSearchTest, NewRowsTypedWhileScrolledDownPlaceTheirFirstRowsAtOnce)
{
    KeepTexts();
    auto pane = std::make_unique<CRecordListPane>(host, wallet);
    pane->InitList();
    pane->resize(320, 480);
    pane->show();
    const std::vector<CUID> listed = pane->ListedRecords();
    const std::vector<CUID> found = Scan(listed, QStringLiteral("a"));
    ASSERT_GT(found.size(), 1000u);
    ASSERT_LT(found.size(), listed.size());
    QAbstractItemView* view = pane->ListCtrl();
    QTest::qWait(50);
    view->setCurrentIndex(pane->Model()->index(2500));
    view->scrollTo(pane->Model()->index(2500));
    QTest::qWait(50);
    ASSERT_GT(view->verticalScrollBar()->value(), 0);

    pane->SearchBox()->setText(QStringLiteral("A"));
    pane->ShowPendingRecord(); // the pause in the typing
    EXPECT_EQ(pane->Model()->Rows(), found);
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_EQ(host.LastShown(), found[0]);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(view->visualRect(pane->Model()->index(0)).intersects(view->viewport()->rect()));
    // The last row is placed at the keystroke, and the scroll bar spans
    // every row; the event loop changes neither.
    const QModelIndex last = pane->Model()->index(static_cast<int>(found.size()) - 1);
    EXPECT_TRUE(view->visualRect(last).isValid());
    const int range = view->verticalScrollBar()->maximum();
    EXPECT_GE(range, static_cast<int>(found.size()) - view->viewport()->height());
    QTest::qWait(50);
    EXPECT_EQ(view->verticalScrollBar()->maximum(), range);
    // Every row is there to go to.
    view->scrollTo(last);
    EXPECT_TRUE(view->visualRect(last).intersects(view->viewport()->rect()));
}

// A text no record holds empties the list at the keystroke, however far down
// it was scrolled: no row, no scroll bar range, the viewport at the width it
// keeps, all before anything paints, so the key's paint is the list's last
// and the event loop changes none of it.
TEST_F(RecordSearchTest, ATextNoRecordHoldsEmptiesTheListAtOnce)
{
    KeepTexts();
    auto pane = std::make_unique<CRecordListPane>(host, wallet);
    pane->InitList();
    pane->resize(320, 480);
    pane->show();
    const std::vector<CUID> listed = pane->ListedRecords();
    ASSERT_TRUE(Scan(listed, QStringLiteral("zzz-none")).empty());
    auto* view = qobject_cast<QAbstractScrollArea*>(pane->ListCtrl());
    QTest::qWait(50);
    pane->ListCtrl()->scrollTo(pane->Model()->index(2500));
    QTest::qWait(50);
    ASSERT_GT(view->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    const int narrower = view->viewport()->width();

    pane->SearchBox()->setText(QStringLiteral("zzz-none"));
    EXPECT_EQ(pane->Model()->rowCount(), 0);
    const QScrollBar* bar = view->verticalScrollBar();
    const auto state = [&] {
        return std::tuple{bar->maximum(), bar->value(), bar->isVisible(), view->viewport()->width()};
    };
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_GT(view->viewport()->width(), narrower);
    const auto atKey = state();
    QTest::qWait(50);
    EXPECT_EQ(state(), atKey);

    // The emptied box gives every row back, with their scroll bar at once.
    pane->SearchBox()->setText(QString());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(view->viewport()->width(), narrower);
    pane->ShowPendingRecord(); // the pause in the typing
    EXPECT_EQ(pane->Model()->Rows(), listed);
}

TEST_F(RecordSearchTest, TypingOnAndBackspaceListWhatAPlainScanFinds)
{
    auto pane = std::make_unique<CRecordListPane>(host, wallet);
    pane->InitList();
    pane->resize(320, 480);
    pane->show();
    const std::vector<CUID> listed = pane->ListedRecords();
    ASSERT_GT(listed.size(), static_cast<std::size_t>(kRecords));
    KeepTexts();

    // How many records each text's search may look through: every listed
    // one, fewer (a shorter text's result narrowed), or none at all (a
    // deleted letter gives back the result kept of that shorter text).
    enum EReads { kAll, kFewer, kNone };
    std::vector<std::pair<QString, EReads>> steps;
    const QString typed = QStringLiteral("STRAße 1");
    for (int n = 1; n <= typed.size(); ++n)
        steps.emplace_back(typed.left(n), n == 1 ? kAll : kFewer);
    for (int n = typed.size() - 1; n >= 1; --n)
        steps.emplace_back(typed.left(n), kNone);
    steps.insert(steps.end(),
                 {{QStringLiteral("ΣΊ"), kAll}, {QStringLiteral("σίσ"), kFewer}, {QStringLiteral("😀"), kAll},
                  {QStringLiteral("😀 t"), kFewer}, {QStringLiteral("notes 2"), kAll},
                  {QStringLiteral("notes 29"), kFewer},
                  // Letters put in and taken out inside the text narrow the
                  // longest shorter text it still holds.
                  {QStringLiteral("notes 2x9"), kFewer}, {QStringLiteral("notes 29"), kFewer},
                  {QStringLiteral("NOTES 2"), kNone}, {QStringLiteral("notes 2"), kFewer},
                  // A text that holds the last one only as case folding sees it.
                  {QStringLiteral("µ"), kAll}, {QStringLiteral("μ"), kAll}, {QStringLiteral("ſ"), kAll},
                  {QStringLiteral("ss"), kAll}});
    for (const auto& [text, reads] : steps) {
        SCOPED_TRACE(text.toStdString());
        const std::size_t before = pane->Model()->RecordsSearched();
        pane->SearchBox()->setText(text);
        EXPECT_EQ(pane->Model()->Rows(), Scan(listed, text));
        const std::size_t read = pane->Model()->RecordsSearched() - before;
        if (reads == kAll)
            EXPECT_EQ(read, listed.size());
        else if (reads == kFewer)
            EXPECT_LT(read, listed.size());
        else
            EXPECT_EQ(read, 0u);
    }
    pane->SearchBox()->setText(QString());
    EXPECT_EQ(pane->Model()->Rows(), listed);
    EXPECT_TRUE(pane->Model()->HasSearchTexts());
    pane->ForgetSearchTexts();
    EXPECT_FALSE(pane->Model()->HasSearchTexts());
}

// Typing on through a word every record holds keeps every row at each
// letter: the shorter texts then keep no rows of their own but stand for
// the longer one's, and a deleted letter, an edit inside the text and a
// text the last one does not hold must each still find what a scan finds,
// reading no record where a shorter text's result is kept.
TEST_F(RecordSearchTest, TextsThatKeepEveryRowGiveThemBackAfterBackspacesAndEdits)
{
    auto pane = PaneWhereEveryNoteHolds(QStringLiteral("notes "), QStringLiteral(" notes 1"));
    const std::vector<CUID> listed = pane->ListedRecords();
    ASSERT_EQ(Scan(listed, QStringLiteral("notes ")), listed) << "every record's notes hold it";
    ASSERT_LT(Scan(listed, QStringLiteral("notes 2")).size(), listed.size());

    // Each text typed, and the text whose rows its search looks through
    // (the empty text: every listed record; none: a kept result is given
    // back).
    const std::pair<QString, std::optional<QString>> steps[] = {
        {QStringLiteral("N"), QString()},
        {QStringLiteral("No"), QStringLiteral("n")},
        {QStringLiteral("Not"), QStringLiteral("no")},
        {QStringLiteral("Note"), QStringLiteral("not")},
        {QStringLiteral("Notes"), QStringLiteral("note")},
        {QStringLiteral("Notes "), QStringLiteral("notes")},
        {QStringLiteral("Notes 2"), QStringLiteral("notes ")},
        {QStringLiteral("Notes 29"), QStringLiteral("notes 2")},
        {QStringLiteral("Notes 2"), std::nullopt},
        {QStringLiteral("Notes "), std::nullopt},
        {QStringLiteral("Notes"), std::nullopt},
        // Not holding the last text: narrows the longest kept text's rows,
        // which were the last text's own.
        {QStringLiteral("Notez"), QStringLiteral("note")},
        {QStringLiteral("Note"), std::nullopt},
        {QStringLiteral("Notes"), QStringLiteral("note")},
        {QStringLiteral("Notes "), QStringLiteral("notes")},
        {QStringLiteral("Notes 2"), QStringLiteral("notes ")},
        // Drops "notes " and "notes 2": the rows of "notes " now stand for
        // "notes", which kept them all.
        {QStringLiteral("Notesx"), QStringLiteral("notes")},
        {QStringLiteral("Notes"), std::nullopt},
        {QStringLiteral("No"), std::nullopt},
        {QStringLiteral("N"), std::nullopt},
    };
    for (const auto& [text, narrowed] : steps) {
        SCOPED_TRACE(text.toStdString());
        const std::size_t before = pane->Model()->RecordsSearched();
        pane->SearchBox()->setText(text);
        EXPECT_EQ(pane->Model()->Rows(), Scan(listed, text));
        const std::size_t read = pane->Model()->RecordsSearched() - before;
        EXPECT_EQ(read, narrowed ? Scan(listed, *narrowed).size() : 0u);
    }
    pane->SearchBox()->setText(QString());
    EXPECT_EQ(pane->Model()->Rows(), listed);
}

// The results kept of shorter texts hold for the records as they were: a
// refill (a sync's changes, a save) drops them.
TEST_F(RecordSearchTest, ALetterDeletedAfterARefillFindsTheRecordsAsTheyAreNow)
{
    auto pane = std::make_unique<CRecordListPane>(host, wallet);
    pane->InitList();
    pane->resize(320, 480);
    pane->show();
    const std::vector<CUID> listed = pane->ListedRecords();
    pane->SearchBox()->setText(QStringLiteral("notes 2"));
    pane->SearchBox()->setText(QStringLiteral("notes 29"));
    const std::vector<CUID> before = Scan(listed, QStringLiteral("notes 2"));
    // A record that did not hold "notes 2" now does.
    CRecord* changed = nullptr;
    for (const CUID& uid : listed)
        if (std::find(before.begin(), before.end(), uid) == before.end()) {
            changed = Find(uid);
            break;
        }
    ASSERT_TRUE(changed);
    changed->SetNotesText(QStringLiteral("notes 2 now"));
    changed->SetTimeStamp(changed->GetTimeStamp() + 60);
    pane->RefillAndSelect(CUID());

    pane->SearchBox()->setText(QStringLiteral("notes 2"));
    const std::vector<CUID> now = Scan(pane->ListedRecords(), QStringLiteral("notes 2"));
    ASSERT_EQ(now.size(), before.size() + 1);
    EXPECT_EQ(pane->Model()->Rows(), now);
}

} // namespace
