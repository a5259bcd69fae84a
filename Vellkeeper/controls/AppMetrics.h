// Screen metrics and fonts every window shares: the scale factors by which
// pixel sizes are multiplied (dots per inch integer-divided by 96) and the
// fixed "Open Sans" fonts. The application object sets them at start-up;
// until then they are read from the primary screen.
#pragma once

#include <QFont>

class CAppMetrics {
public:
    static CAppMetrics& Instance();

    int DpiX() const { return m_nDpiX; }
    int DpiY() const { return m_nDpiY; }
    double ScaleX() const { return m_dScaleX; }
    double ScaleY() const { return m_dScaleY; }
    void SetDpi(int dpiX, int dpiY);

    // n pixels times a scale factor, truncated.
    static int ScaledX(double pixels) { return static_cast<int>(pixels * Instance().m_dScaleX); }
    static int ScaledY(double pixels) { return static_cast<int>(pixels * Instance().m_dScaleY); }

    // "Open Sans" at `points` (regular unless asked).
    static QFont AppFont(double points, QFont::Weight weight = QFont::Normal);
    static QString AppFontFamily();

private:
    CAppMetrics();
    int m_nDpiX = 96;
    int m_nDpiY = 96;
    double m_dScaleX = 1.0;
    double m_dScaleY = 1.0;
};
