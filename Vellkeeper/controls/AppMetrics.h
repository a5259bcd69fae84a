// Screen metrics and fonts every window shares: the scale factors by which
// pixel sizes are multiplied (dots per inch integer-divided by 96) and the
// program's fonts. The application object sets the metrics at start-up;
// until then they are read from the primary screen. The fonts follow the
// user's display font: its face, and its size against the default 12 points
// as a scale for every size the program names; a widget given its font by
// UseAppFont takes a new choice at once, and so does every text that keeps
// the application's font.
#pragma once

#include <QFont>

class QWidget;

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

    // The program's face at `points` times the display font's scale
    // (regular unless asked).
    static QFont AppFont(double points, QFont::Weight weight = QFont::Normal);
    // "Open Sans": the program's own face, the display font's default.
    static QString AppFontFamily();
    // AppFont given to the widget now and again whenever the choice changes.
    static void UseAppFont(QWidget* widget, double points, QFont::Weight weight = QFont::Normal);
    // The display font's face and size (by CDisplayFonts): every widget of
    // UseAppFont and the application's font follow.
    static void SetFontChoice(const QString& face, int points);
    static double FontScale();

private:
    CAppMetrics();
    int m_nDpiX = 96;
    int m_nDpiY = 96;
    double m_dScaleX = 1.0;
    double m_dScaleY = 1.0;
    QString m_fontFace;
    double m_dFontScale = 1.0;
};
