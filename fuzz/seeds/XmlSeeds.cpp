// Seeds of the XML wallet target: files made by our own writer from a small
// wallet, with the information element the handheld puts in front.
#include "seeds/HandheldSeeds.h"

#include <string>
#include <vector>

#include <QString>

#include "FuzzSupport.h"
#include "core/Bytes.h"
#include "core/CategoryItem.h"
#include "core/MasterPwdMgr.h"
#include "core/PasswordKey.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "core/Utilities.h"
#include "devicesync/MergePolicies.h"
#include "devicesync/XmlDeviceDatabase.h"

namespace {

// Two capital digits per byte, high half first: 0x3C becomes "3C". Empty input gives an empty
// text.
std::string HexOf(const Bytes& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < bytes.Length(); ++i) {
        text += kDigits[bytes.Data()[i] >> 4];
        text += kDigits[bytes.Data()[i] & 15];
    }
    return text;
}

// The file with the handheld's information element put first.
std::string WithInfo(const std::string& file, const std::string& info)
{
    // The element goes right behind the opening root tag, ahead of the items. If that exact tag is
    // not found, as when an empty root is written in its short form, a new root holding only the
    // element is returned.
    const std::string root = "<Vellkeep5>";
    const std::size_t at = file.find(root);
    if (at != std::string::npos)
        return file.substr(0, at + root.size()) + info + file.substr(at + root.size());
    return "<Vellkeep5>" + info + "</Vellkeep5>";  // the empty element form
}

// Both arguments are pasted in unescaped, so they must already be valid inside a quoted XML
// attribute; hex digits and the addresses used here are.
std::string Info(const std::string& crib, const std::string& mailId)
{
    return "<DBInfo DatabaseName=\"Handheld\" Version=\"9\" DatabaseVersion=\"9\" PasswordCrib=\"" + crib +
           "\" Password=\"\" DateCreated=\"1330905600.25\" UserName=\"Ann\" UserID=\"3\" UserMailID=\"" + mailId +
           "\"/>";
}

}  // namespace

void XmlDeviceSeeds(const SeedSink& seed, const QString& password)
{
    // In force while the items are made and written; the last line of the function takes it away
    // again.
    CMasterPwdMgr::GetInstance()->SetPassword(PasswordKeyBytes(password));
    Bytes verifier;
    // Goes into PasswordCrib as hex, so the seeds carry a verifier made from the same password as
    // the key set above.
    CUtilities::GetInstance()->MakePasswordVerifier(password, verifier);
    const std::string info = Info(HexOf(verifier), "ann@example.com");
    const std::string folder = vkfuzz::Sandbox() + "/xml-seeds";
    vkfuzz::ResetFolder(folder);
    const QString path = QString::fromStdString(folder + "/wallet.xml");

    // Owns the objects created below. The raw pointers stay good while pool lives, which covers
    // both writers.
    CMergeItems pool;
    auto* category = static_cast<CCategoryItem*>(pool.Own(std::make_unique<CCategoryItem>()));
    category->SetUID(CUID::New());
    category->SetName(UserBytes("Travel"));
    category->SetTimeStamp(100);
    auto* type = static_cast<CTypeItem*>(pool.Own(std::make_unique<CTypeItem>()));
    type->SetUID(CUID::New());
    type->SetName(UserBytes("Web Logins"));
    type->SetIconID(21);
    type->SetMask(2);
    type->SetFieldLabel(0, UserBytes("Description"));
    type->SetFieldLabel(1, UserBytes("Username"));
    type->SetTimeStamp(200);
    auto* login = static_cast<CRecord*>(pool.Own(std::make_unique<CRecord>()));
    login->SetDUID(0x1A);
    // Type and category are linked differently: the type by pointer, the category by its UID. Both
    // must therefore be set up before this record.
    login->SetType(type);
    login->SetCategoryUID(category->GetUID());
    login->SetValue(0, UserBytes("Ferry portal"));
    login->SetValue(9, UserBytes("March 05, 2012"));
    login->SetNotes(UserBytes("line one\nline two"));
    login->SetAttachmentName(UserBytes("ticket.pdf"));
    login->SetAttachmentKey(UserBytes("k3y"));
    login->SetTimeStamp(300);
    auto* own = static_cast<CRecord*>(pool.Own(std::make_unique<CRecord>()));
    own->SetDUID(0x1B);
    own->SetType(type);
    // Shares the login's type but has its own icon, 7 against the type's 21, and its own label for
    // field 0.
    own->SetCustom(1);
    own->SetIconID(7);
    own->SetOwnLabel(0, UserBytes("PIN"));
    own->SetValue(0, UserBytes("Bank card"));
    auto* unfiled = static_cast<CRecord*>(pool.Own(std::make_unique<CRecord>()));
    // The edge case among the three: id -1 and neither type nor category.
    unfiled->SetDUID(-1);
    unfiled->SetValue(0, UserBytes("no type"));
    {
        // The block ends the writer's life before the file is read back.
        CXmlDeviceWriter writer(path, true);
        writer.WriteCategories({category});
        writer.WriteTypes({type});
        // The types go along with the records, though the third record has none.
        writer.WriteRecords({login, own, unfiled}, {type});
        writer.Save();
    }
    // Kept in memory because the next writer uses the same path; two later seeds are still cut
    // from it.
    const std::string wallet = vkfuzz::ReadFile(folder + "/wallet.xml");
    seed("xml_device_database", "wallet.xml", WithInfo(wallet, info));
    {
        // Saved without any items, which gives WithInfo a root with nothing in it.
        CXmlDeviceWriter writer(path, true);
        writer.Save();
    }
    seed("xml_device_database", "empty.xml", WithInfo(vkfuzz::ReadFile(folder + "/wallet.xml"), info));
    // What the reader must refuse to use as a folder name.
    seed("xml_device_database", "mail_id_up.xml", WithInfo(wallet, Info(HexOf(verifier), "../../up")));
    // The selections look anywhere in the document.
    const std::size_t begin = wallet.find("<Category"), end = wallet.rfind("</Vellkeep5>");
    // Both marks must be found, in this order, or substr would get a meaningless range; otherwise
    // the seed is left out. The content then sits two levels deep under a foreign root, behind an
    // information element with another mail id.
    if (begin != std::string::npos && end != std::string::npos && end > begin)
        seed("xml_device_database", "nested.xml",
             "<Other><A>" + Info("", "b@example.com") + "<B>" + wallet.substr(begin, end - begin) + "</B></A></Other>");
    // The manager is a single shared object, so the password would otherwise stay set for whatever
    // runs next.
    CMasterPwdMgr::GetInstance()->SetPassword({});
}
