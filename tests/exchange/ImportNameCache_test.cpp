// The look-ups an import keeps between rows answer what the list would.
#include <gtest/gtest.h>

#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/ImportNameCache.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "support/WalletFixture.h"

namespace {

class ImportNameCacheTest : public vktest::WalletTest
{
protected:
    CTypeItem* AddType(const QString& name)
    {
        auto* type = new CTypeItem();
        type->SetNameText(name);
        m_types.AddItem(type);
        return type;
    }

    CTypesList m_types;
    CImportNameCache m_names;
};

TEST_F(ImportNameCacheTest, AnswersAsTheListDoesWhenItemsChangeBetweenRows)
{
    CTypeItem* boats = AddType("Boats");
    EXPECT_EQ(m_names.FindByName(m_types, "boats"), boats) << "without regard to case";
    EXPECT_EQ(m_names.FindByName(m_types, "BOATS"), boats);
    EXPECT_EQ(m_names.FindByName(m_types, "Kayaks"), nullptr);

    // Renamed: the old name finds nothing, the new one finds it.
    boats->SetNameText("Ships");
    EXPECT_EQ(m_names.FindByName(m_types, "Boats"), nullptr);
    EXPECT_EQ(m_names.FindByName(m_types, "ships"), boats);

    // Deleted, then another of that name: the other one.
    boats->SetDeleted(true);
    EXPECT_EQ(m_names.FindByName(m_types, "Ships"), nullptr);
    CTypeItem* ships = AddType("Ships");
    EXPECT_EQ(m_names.FindByName(m_types, "Ships"), ships);

    // Taken out of the list altogether.
    delete m_types.RemoveItem(ships->GetUID());
    EXPECT_EQ(m_names.FindByName(m_types, "Ships"), nullptr);

    // An item made by the import is known at once; lists keep apart.
    CTypeItem* canoes = AddType("Canoes");
    m_names.Remember(m_types, "Canoes", *canoes);
    EXPECT_EQ(m_names.FindByName(m_types, "CANOES"), canoes);
    CCategoryList categories;
    EXPECT_EQ(m_names.FindByName(categories, "Canoes"), nullptr);
}

}  // namespace
