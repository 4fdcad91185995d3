/*
 * Builds the single theme's values and serves them to QML. AppTheme::dark fills a ThemeData with
 * fixed values; only the focus and press fields depend on the television flag.
 * ThemeSingleton::create reads that flag from the engine's provider scope and keeps the built data
 * for the singleton's life. font() looks up a TextStyle by name and maps its CSS weight to a QFont
 * weight. loadFonts registers the bundled font files from the Qt resources.
 */
#include "core/theme/app_theme.h"

#include "core/providers/platform_providers.h"

#include <QFontDatabase>

namespace orvo {

// Returns a new value on every call; ThemeData's defaulted == lets two builds be compared field by
// field.
ThemeData AppTheme::dark(bool isTelevisionDevice)
{
    const QColor white(Qt::white), black(Qt::black);
    ThemeData t;
    // fromRgba reads each literal as ARGB, so the leading byte is the alpha.
    t.primary = QColor::fromRgba(0xFF00A8FF);
    t.onPrimary = black;
    t.secondary = QColor::fromRgba(0xFF03DAC6);
    t.onSecondary = black;
    t.error = QColor::fromRgba(0xFFE53935);
    t.onError = white;
    t.surface = QColor::fromRgba(0xFF0D0D0D);
    t.onSurface = white;
    t.surfaceVariant = QColor::fromRgba(0xFF1A1A1A);
    t.onSurfaceVariant = QColor::fromRgba(0xFFB0B0B0);
    t.background = QColor::fromRgba(0xFF121212);
    t.onBackground = white;
    t.scaffoldBackground = black;
    t.fontFamily = fontFamily();
    // One grey is shared by bodyMedium and inputLabel.
    const QColor bodyGrey = QColor::fromRgba(0xFFB0B0B0);
    t.headlineLarge = {28, 700, white};
    t.headlineMedium = {22, 600, white};
    t.titleLarge = {18, 600, white};
    t.bodyLarge = {16, 400, white};
    t.bodyMedium = {14, 400, bodyGrey};
    t.labelLarge = {14, 500, white};
    t.appBarBackground = QColor::fromRgba(0xFF0D0D0D);
    t.appBarForeground = white;
    t.appBarElevation = 0;
    t.appBarCenterTitle = true;
    t.appBarTitle = {20, 600, white};
    t.inputFill = QColor::fromRgba(0xFF1A1A1A);
    t.inputLabel = bodyGrey;
    t.inputEnabledBorder = QColor::fromRgba(0xFF1A1A1A);
    t.inputFocusedBorder = QColor::fromRgba(0xFF00A8FF);
    t.inputErrorBorder = QColor::fromRgba(0xFFE53935);
    t.inputRadius = 12;
    t.inputEnabledBorderWidth = 1;
    t.inputFocusedBorderWidth = 2;
    t.inputErrorBorderWidth = 1;
    t.buttonBackground = QColor::fromRgba(0xFF00A8FF);
    t.buttonForeground = black;
    t.buttonPaddingH = 24;
    t.buttonPaddingV = 14;
    t.buttonRadius = 12;
    t.buttonLabel = {16, 600, black};
    t.legacyButtonMinWidth = 88;
    t.legacyButtonHeight = 36;
    // On a television the overlay is a translucent colour, and the other two colours stay invalid
    // QColor() values with their IsDefault flags set. Elsewhere all three are transparent and both
    // flags are false.
    if (isTelevisionDevice) {
        QColor blue = QColor::fromRgba(0xFF2196F3);
        // An alpha of 0.2 is about 51 out of 255.
        blue.setAlphaF(0.2f);
        t.focusOverlay = blue;
        t.pressHighlightIsDefault = true;
        t.legacyButtonFocusIsDefault = true;
        t.pressHighlight = QColor();
        t.legacyButtonFocus = QColor();
    } else {
        t.focusOverlay = Qt::transparent;
        t.pressHighlight = Qt::transparent;
        t.legacyButtonFocus = Qt::transparent;
        t.pressHighlightIsDefault = false;
        t.legacyButtonFocusIsDefault = false;
    }
    return t;
}

// Every file is tried even after a failure. addApplicationFont returns a negative id for a file it
// cannot load, so one missing file makes the result false.
bool AppTheme::loadFonts()
{
    bool ok = true;
    for (const char *file : {"Montserrat-Regular.ttf", "Montserrat-Medium.ttf", "Montserrat-SemiBold.ttf",
                             "Montserrat-Bold.ttf", "MaterialIcons-Regular.ttf"}) {
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/Orvo/assets/fonts/") + QLatin1String(file)) < 0)
            ok = false;
    }
    return ok;
}

ThemeSingleton::ThemeSingleton(bool isTelevisionDevice, QObject *parent)
    : QObject(parent), m_data(AppTheme::dark(isTelevisionDevice))
{
}

ThemeSingleton *ThemeSingleton::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    ProviderScope *scope = ProviderScope::of(qmlEngine);
    // With no scope attached to the engine, the && short-circuits and the non-television theme is
    // built without reading any provider.
    return new ThemeSingleton(scope && scope->read(isTelevisionDeviceProvider));
}

// Thresholds round down: 650 gives DemiBold, 450 gives Normal, and 900 gives Bold.
int ThemeSingleton::fontWeight(int css)
{
    if (css >= 700) return QFont::Bold;
    if (css >= 600) return QFont::DemiBold;
    if (css >= 500) return QFont::Medium;
    return QFont::Normal;
}

// Returns null for any unknown name, which font() treats as "no style".
const TextStyle *ThemeSingleton::style(const QString &name) const
{
    if (name == QLatin1String("headlineLarge")) return &m_data.headlineLarge;
    if (name == QLatin1String("headlineMedium")) return &m_data.headlineMedium;
    if (name == QLatin1String("titleLarge")) return &m_data.titleLarge;
    if (name == QLatin1String("bodyLarge")) return &m_data.bodyLarge;
    if (name == QLatin1String("bodyMedium")) return &m_data.bodyMedium;
    if (name == QLatin1String("labelLarge")) return &m_data.labelLarge;
    if (name == QLatin1String("appBarTitle")) return &m_data.appBarTitle;
    if (name == QLatin1String("buttonLabel")) return &m_data.buttonLabel;
    return nullptr;
}

// For an unknown style name, the font keeps only the family, with Qt's default size and weight.
// The style's colour is never part of the font.
QFont ThemeSingleton::font(const QString &styleName) const
{
    QFont f(m_data.fontFamily);
    if (const TextStyle *s = style(styleName)) {
        f.setPixelSize(s->size);
        f.setWeight(QFont::Weight(fontWeight(s->weight)));
    }
    return f;
}

} // namespace orvo
