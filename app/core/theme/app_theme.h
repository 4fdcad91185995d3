#pragma once
// The one visual theme: dark, cyan-blue accent, Montserrat. Values live in
// ThemeData (built by AppTheme::dark) and reach QML through the Theme
// singleton.
#include <QColor>
#include <QFont>
#include <QObject>
#include <QQmlEngine>

namespace orvo {

struct TextStyle {
    int size;
    int weight;   // CSS-style weight: 400, 500, 600, 700
    QColor color;
    bool operator==(const TextStyle &) const = default;
};

struct ThemeData {
    // Colour roles.
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface,
        surfaceVariant, onSurfaceVariant, background, onBackground, scaffoldBackground;
    QString fontFamily;
    TextStyle headlineLarge, headlineMedium, titleLarge, bodyLarge, bodyMedium, labelLarge;
    // Top bar.
    QColor appBarBackground, appBarForeground;
    int appBarElevation;
    bool appBarCenterTitle;
    TextStyle appBarTitle;
    // Text fields.
    QColor inputFill, inputLabel, inputEnabledBorder, inputFocusedBorder, inputErrorBorder;
    int inputRadius, inputEnabledBorderWidth, inputFocusedBorderWidth, inputErrorBorderWidth;
    // Raised buttons.
    QColor buttonBackground, buttonForeground;
    int buttonPaddingH, buttonPaddingV, buttonRadius;
    TextStyle buttonLabel;
    int legacyButtonMinWidth, legacyButtonHeight;
    // What the television-device flag changes (transparent when the flag is false).
    QColor focusOverlay, pressHighlight, legacyButtonFocus;
    bool pressHighlightIsDefault, legacyButtonFocusIsDefault;

    bool operator==(const ThemeData &) const = default;
};

class AppTheme
{
public:
    static ThemeData dark(bool isTelevisionDevice);
    static QString fontFamily() { return QStringLiteral("Montserrat"); }
    static QString iconFontFamily() { return QStringLiteral("Material Icons"); }
    // Registers the bundled fonts; false when one of them is missing.
    static bool loadFonts();
};

// QML face of the theme: `Theme.primary`, `Theme.font(…)`.
class ThemeSingleton : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor scaffoldBackground READ scaffoldBackground CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString iconFont READ iconFont CONSTANT)
    Q_PROPERTY(QColor focusOverlay READ focusOverlay CONSTANT)
public:
    explicit ThemeSingleton(bool isTelevisionDevice, QObject *parent = nullptr);
    // QML makes one per engine, for the television-device flag of the engine's provider scope.
    static ThemeSingleton *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QColor primary() const { return m_data.primary; }
    QColor onPrimary() const { return m_data.onPrimary; }
    QColor error() const { return m_data.error; }
    QColor surface() const { return m_data.surface; }
    QColor surfaceVariant() const { return m_data.surfaceVariant; }
    QColor onSurfaceVariant() const { return m_data.onSurfaceVariant; }
    QColor background() const { return m_data.background; }
    QColor scaffoldBackground() const { return m_data.scaffoldBackground; }
    QString fontFamily() const { return m_data.fontFamily; }
    QString iconFont() const { return AppTheme::iconFontFamily(); }
    QColor focusOverlay() const { return m_data.focusOverlay; }

    // A Montserrat font of the named style: "headlineLarge", "headlineMedium",
    // "titleLarge", "bodyLarge", "bodyMedium", "labelLarge", "appBarTitle",
    // "buttonLabel".
    Q_INVOKABLE QFont font(const QString &style) const;

private:
    static int fontWeight(int cssWeight); // CSS weight to QFont::Weight
    const TextStyle *style(const QString &name) const;
    ThemeData m_data;
};

} // namespace orvo
