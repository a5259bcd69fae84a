// The cloud client's messages are the program's string table's: each id
// names the text the client shows with it.
#include <gtest/gtest.h>

#include "cloud/CloudMessages.h"
#include "res/StringTable.h"

TEST(CloudMessages, EachIdNamesItsTextInTheStringTable)
{
    using namespace cloud;
    for (const SCloudMessage& message :
         {kMsgSharedDeleteFailed, kMsgNeedsInternet, kMsgActivationResent, kMsgActivationFailed, kMsgHintSent,
          kMsgNoHint, kMsgHintFailed, kMsgTwoFactorResent, kMsgTwoFactorInvalid, kMsgTwoFactorNetwork,
          kMsgShareFailed, kMsgShareSent, kMsgServerError, kMsgSharedFetchFailed, kMsgRekeyedItemsWaiting,
          kMsgForeignItemsWaiting}) {
        EXPECT_NE(message.id, 0) << message.text;
        EXPECT_EQ(CStringTable::Get(message.id), QString::fromUtf8(message.text)) << message.id;
    }
}
