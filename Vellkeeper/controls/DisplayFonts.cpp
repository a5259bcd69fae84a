/*
 * Holds one shared set of three fonts built from a face and a point size. Loading the preferences
 * and choosing a new font both settle those two values first, then call CreateDisplayFonts, which
 * rebuilds the fonts and announces them. An empty face or a size that is not positive is replaced
 * before it is stored.
 */
#include "controls/DisplayFonts.h"

#include "controls/AppMetrics.h"
#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"

CDisplayFonts& CDisplayFonts::Instance()
{
    static CDisplayFonts fonts;
    return fonts;
}

CDisplayFonts::CDisplayFonts() : m_face(CAppMetrics::AppFontFamily())
{
    CreateDisplayFonts();
}

void CDisplayFonts::LoadFromPreferences()
{
    QString face;
    int size = 0;
    SDisplayFont stored;
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetDisplayFont(stored)) {
        size = stored.lfHeight;
        int length = 0;
        // A face name may fill all 32 units with no terminator, so the length is bounded here.
        while (length < 32 && stored.lfFaceName[length])
            ++length;
        face = QString::fromUtf16(stored.lfFaceName, length);
    }
    // Nothing stored (or a height no font can have): the program's own font.
    if (size <= 0) {
        size = kDefaultSize;
        face.clear();
    }
    m_face = face.isEmpty() ? CAppMetrics::AppFontFamily() : face;
    m_nSize = size;
    CreateDisplayFonts();
}

void CDisplayFonts::SetDisplayFont(const QString& face, int points)
{
    m_face = face.isEmpty() ? CAppMetrics::AppFontFamily() : face;
    m_nSize = points > 0 ? points : kDefaultSize;
    CreateDisplayFonts();
}

QFont CDisplayFonts::Make(const QString& face, int tenths)
{
    QFont font(face);
    font.setPointSizeF(tenths / 10.0);
    return font;
}

void CDisplayFonts::CreateDisplayFonts()
{
    // For size 12 the tenths are 100, 120 and 150.
    m_small = Make(m_face, SmallTenths(m_nSize));
    m_normal = Make(m_face, m_nSize * 10);
    m_large = Make(m_face, LargeTenths(m_nSize));
    // Every other text of the program follows from the one choice.
    CAppMetrics::SetFontChoice(m_face, m_nSize);
    emit changed();
}
