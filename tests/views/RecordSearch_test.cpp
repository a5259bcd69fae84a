// The record list's search against a plain scan of the same records: every
// record's values and notes decrypted, joined by U+0001, case-folded and
// searched for the folded text. Tricky texts (case folding beyond ASCII,
// surrogate pairs, the break between values, the seam between two records)
// on enough records that the copies are made by several workers, searched
// through both ways the copies are looked at (one scan of all, and a few
// candidates one by one), and typed into the pane a key at a time.
#include <QTest>
#include <algorithm>

#include "controls/UnlockGate.h"
#include "core/RecordList.h"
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
    QStringLiteral(" aba"),      QStringLiteral("ab\x01"),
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

    // The plain scan.
    static bool Holds(const CRecord& record, const QString& text)
    {
        QString all;
        for (int v = 0; v < CRecord::kValueCount; ++v)
            all += record.GetValueText(v) + QChar(1);
        all += record.GetNotesText();
        return all.toCaseFolded().contains(text.toCaseFolded(), Qt::CaseSensitive);
    }
    std::vector<CUID> Scan(const std::vector<CUID>& candidates, const QString& text)
    {
        std::vector<CUID> found;
        for (const CUID& uid : candidates)
            if (const CRecord* r = Find(uid); r && Holds(*r, text))
                found.push_back(uid);
        return found;
    }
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
        return texts.Search(candidates, text.toCaseFolded());
    }
};

TEST_F(RecordSearchTest, FindsWhatAPlainScanFindsInTheCandidatesOrder)
{
    CRecordSearchTexts texts;
    const std::vector<CUID> all = AllRecords();
    std::vector<CUID> reversed(all.rbegin(), all.rend());
    std::vector<CUID> few;  // few enough to be looked at one by one
    for (std::size_t i = 0; i < all.size(); i += 53)
        few.push_back(all[i]);
    std::vector<CUID> withStrangers = few;
    withStrangers.insert(withStrangers.begin() + 2, CUID::New());
    withStrangers.push_back(CUID());

    for (const QString& query : kQueries) {
        SCOPED_TRACE(query.toStdString());
        const std::vector<CUID> expected = Scan(all, query);
        EXPECT_EQ(Search(texts, all, query), expected);
        EXPECT_EQ(Search(texts, reversed, query), Scan(reversed, query));
        EXPECT_EQ(Search(texts, few, query), Scan(few, query));
        EXPECT_EQ(Search(texts, withStrangers, query), Scan(few, query)) << "unknown records are left out";
    }
    // The table finds some records and not all, or it would prove little.
    for (const QString& query : {QStringLiteral("ß"), QStringLiteral("σ"), QStringLiteral("😀"), QStringLiteral("\x01")}) {
        const std::size_t found = Scan(all, query).size();
        EXPECT_GT(found, 0u) << query.toStdString();
        EXPECT_LT(found, query == QStringLiteral("\x01") ? all.size() + 1 : all.size()) << query.toStdString();
    }
    EXPECT_TRUE(Scan(all, QStringLiteral(" aba")).empty()) << "two records' texts are never joined";
    // Not even by a text that holds what stands between two copies.
    const QString seam = QStringLiteral(" ab") + QChar(0) + QStringLiteral("a");
    EXPECT_EQ(Search(texts, all, seam), std::vector<CUID>());
}

// Before every copy is made a search reads the records still without one:
// the same records are found, and no copy is left behind by it.
TEST_F(RecordSearchTest, RecordsWithoutACopyYetAreFoundAlike)
{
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
            EXPECT_EQ(texts.Search(all, kQueries[q].toCaseFolded()), inAll[q]);
            EXPECT_EQ(texts.Search(few, kQueries[q].toCaseFolded()), inFew[q]);
        }
        EXPECT_EQ(texts.Missing(), all.size() - made);
        EXPECT_EQ(texts.IsEmpty(), made == 0);
        EXPECT_TRUE(texts.Make(list));
        EXPECT_EQ(texts.Search(all, kQueries[2].toCaseFolded()), inAll[2]);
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
    EXPECT_EQ(model.Rows(), Scan(listed, QStringLiteral("Café")));
    waitUntilMade();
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
    for (const QString& query : {QStringLiteral("tulip"), QStringLiteral("straße"), QStringLiteral("😀")})
        EXPECT_EQ(Search(texts, AllRecords(), query), Scan(AllRecords(), query)) << query.toStdString();
    std::unique_ptr<CBaseItem> removed(wallet->GetRecordList().RemoveItem(uid));
    EXPECT_TRUE(Search(texts, AllRecords(), QStringLiteral("tulip")).empty());
    EXPECT_TRUE(Search(texts, {uid}, QStringLiteral("tulip")).empty()) << "a record not in the list";

    texts.Wipe();
    EXPECT_TRUE(texts.IsEmpty());
    EXPECT_EQ(Search(texts, AllRecords(), QStringLiteral("straße")), Scan(AllRecords(), QStringLiteral("straße")));
}

TEST_F(RecordSearchTest, TypingOnAndBackspaceListWhatAPlainScanFinds)
{
    auto pane = std::make_unique<CRecordListPane>(host, wallet);
    pane->InitList();
    pane->resize(320, 480);
    pane->show();
    const std::vector<CUID> listed = pane->ListedRecords();
    ASSERT_GT(listed.size(), static_cast<std::size_t>(kRecords));

    const QString typed = QStringLiteral("STRAße 1");
    QStringList steps;
    for (int n = 1; n <= typed.size(); ++n)
        steps << typed.left(n);
    for (int n = typed.size() - 1; n >= 1; --n)
        steps << typed.left(n);
    steps << QStringLiteral("ΣΊ") << QStringLiteral("σίσ") << QStringLiteral("😀") << QStringLiteral("😀 t")
          << QStringLiteral("notes 2") << QStringLiteral("notes 29") << QStringLiteral("notes 2");
    for (const QString& text : steps) {
        SCOPED_TRACE(text.toStdString());
        pane->SearchBox()->setText(text);
        EXPECT_EQ(pane->Model()->Rows(), Scan(listed, text));
    }
    pane->SearchBox()->setText(QString());
    EXPECT_EQ(pane->Model()->Rows(), listed);
    EXPECT_TRUE(pane->Model()->HasSearchTexts());
    pane->ForgetSearchTexts();
    EXPECT_FALSE(pane->Model()->HasSearchTexts());
}

} // namespace
